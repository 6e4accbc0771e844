// The editor's text and XML dumps: a real program against reviewed golden files, well-formed XML
// whose every idref names an id, the display flags, long texts, flags and statistics.
#include <gtest/gtest.h>

#include <set>

#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// Runs the editor's text and XML dumps and checks the captured output as plain strings. Helpers
// capture a dump, cut out its .debug_info part or collect attribute values; the tests then compare
// or search the result. Display flags and errors live in the editor and last from one dump to the
// next, so the order of dumps within a test matters, and a new editor is opened where a dump must
// start afresh. A test whose program or compiler is absent is skipped.
std::string golden(const char* name) {
  return oftest::read_file(std::string(KORRIN_SOURCE_DIR) + "/dwarf/tests/golden/" + name);
}

// A dump that does not return 0 is reported here as a failure, but the text written so far still
// goes back to the caller.
std::string text_dump(DWARF_EDITOR* editor) {
  return dwtest::dump_text([&](FHM_FILE* out) { EXPECT_EQ(editor->save_text(out), 0); });
}

// The .debug_info part of a text dump.
std::string info_part(const std::string& dump) {
  const size_t start = dump.find(" DWARF Debugging Information Entries");
  if (start == std::string::npos) return "";
  // The part runs to the next line that begins with " DWARF ", or to the end of the dump when no
  // other heading follows. The newline before this part's own heading lies ahead of start, so it
  // cannot match.
  const size_t end = dump.find("\n DWARF ", start + 1);
  return dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The values of an XML attribute (` id="..."`) in a text.
std::set<std::string> attribute_values(const std::string& xml, const std::string& attribute) {
  std::set<std::string> values;
  // The leading space and the =" tie the match to the whole name: "id" finds neither idref="..."
  // nor a longer name that ends in id.
  const std::string key = " " + attribute + "=\"";
  for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
    const size_t begin = at + key.size();
    values.insert(xml.substr(begin, xml.find('"', begin) - begin));
  }
  return values;
}

std::string xml_dump(DWARF_EDITOR* editor) {
  return dwtest::dump_text([&](FHM_FILE* out) { EXPECT_EQ(editor->save_xml(out), 0); });
}

TEST(DwarfDumps, HelloAgainstGoldenFiles) {
  const std::string path = std::string(KORRIN_SHARED_DIR) + "/programs/k3000-le/hello.out";
  if (!oftest::file_exists(path)) GTEST_SKIP() << "no shared programs";
  dwtest::OPENED f(path);
  EXPECT_EQ(text_dump(f.editor), golden("dwarf_hello_k3000le.txt"));
  // The XML dump gets an editor of its own, so no state left by the text dump can show in it.
  dwtest::OPENED g(path);
  EXPECT_EQ(xml_dump(g.editor), golden("dwarf_hello_k3000le.xml"));
  EXPECT_EQ(g.editor->error_code(), 0);
}

TEST(DwarfDumps, XmlIsWellFormedAndEveryIdrefHasItsId) {
  const bool xmllint = oftest::have_tool("xmllint");
  std::vector<std::string> files = dwtest::oracle_files();
  for (const dwtest::ARM_BUILD& b : dwtest::arm_programs()) files.push_back(dwtest::arm_program(b));
  for (const std::string& path : files) {
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    const std::string xml = xml_dump(f.editor);
    if (xmllint) {
      const std::string file = oftest::temp_dir() + "/dump.xml";
      oftest::write_file(file, xml);
      int st = 0;
      // With --noout, xmllint prints nothing for a well-formed file, so any output is a complaint
      // and shows in the failure message.
      EXPECT_EQ(oftest::run("xmllint --noout " + file, &st), "");
      EXPECT_EQ(st, 0);
    }
    const std::set<std::string> ids = attribute_values(xml, "id");
    const std::set<std::string> refs = attribute_values(xml, "idref");
    // Without this check, a dump that had lost all its references would pass the loop below with
    // nothing to test.
    EXPECT_FALSE(refs.empty());
    for (const std::string& r : refs) EXPECT_TRUE(ids.count(r)) << r;
  }
  // The skip comes last so that the id checks have already run for each file even where xmllint is
  // absent.
  if (!xmllint) GTEST_SKIP() << "no xmllint to read the dumps (every idref has its id)";
}

TEST(DwarfDumps, DisplayFlags) {
  const std::string path = std::string(KORRIN_SHARED_DIR) + "/programs/k3000-be/sort.out";
  if (!oftest::file_exists(path)) GTEST_SKIP() << "no shared programs";
  // The first XML dump already has flags: a fresh editor dumps everything.
  dwtest::OPENED fresh(path);
  EXPECT_EQ(fresh.editor->disp_flags(), nullptr);
  const std::string first_xml = xml_dump(fresh.editor);
  EXPECT_NE(first_xml.find("<xml_version>0x5</xml_version>"), std::string::npos);
  EXPECT_NE(first_xml.find("<tag>DW_TAG_subprogram</tag>"), std::string::npos);

  dwtest::OPENED f(path);
  // This dump has to come before the set_flag calls below: a fresh editor's disp_flags() is null,
  // as checked above.
  const std::string all = text_dump(f.editor);
  EXPECT_FALSE(f.editor->disp_flag("dtypes"));  // never registered
  EXPECT_TRUE(f.editor->disp_flag("types"));
  EXPECT_NE(info_part(all).find("DW_TAG_base_type"), std::string::npos);
  EXPECT_NE(info_part(all).find("DW_AT_type"), std::string::npos);
  // Without types, type entries and the references to them go.
  f.editor->disp_flags()->set_flag("types", false);
  const std::string no_types = info_part(text_dump(f.editor));
  EXPECT_EQ(no_types.find("DW_TAG_base_type"), std::string::npos);
  EXPECT_EQ(no_types.find("DW_AT_type"), std::string::npos);
  EXPECT_NE(no_types.find("DW_TAG_subprogram"), std::string::npos);
  // Without dinfo, both dumps leave .debug_info out.
  f.editor->disp_flags()->set_flag("dinfo", false);
  EXPECT_EQ(text_dump(f.editor).find("DWARF Debugging Information Entries"), std::string::npos);
  EXPECT_EQ(xml_dump(f.editor).find("<die id="), std::string::npos);
  // An unopenable file is error 1 and -1.
  EXPECT_EQ(f.editor->save_text("/no/such/dir/x.txt"), -1);
  EXPECT_EQ(f.editor->error_code(), 1);
  // So is a full disk, in both forms, with the file and the system's reason.
  for (bool xml : {false, true}) {
    // Clears the error left by the failed save before, which also had code 1 and would otherwise
    // hide a save that sets none.
    f.editor->clear_error();
    // On Linux /dev/full opens normally and fails each write with ENOSPC, so this reaches the
    // writing error and not the opening error tested above.
    EXPECT_EQ(xml ? f.editor->save_xml("/dev/full") : f.editor->save_text("/dev/full"), -1);
    EXPECT_EQ(f.editor->error_code(), 1);
    EXPECT_STREQ(f.editor->error_msg(), "an error occurred while writing \"/dev/full\": No space left on device");
  }
}

TEST(DwarfDumps, LongTextsFlagsAndStatistics) {
  const std::string object = dwtest::arm_object(dwtest::arm_builds()[0]);
  if (object.empty()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  dwtest::OPENED f(object);
  DW_INFO_DIE* root = f.editor->debug_info(0)->cu(0)->cu_die();
  DW_INFO_DIE::ATTR* producer = nullptr;
  ASSERT_TRUE(root->has_attr(DW_AT_producer, &producer));
  const std::string text = producer->string();
  // Over 60 characters are needed for two full rows of 30 with more to follow; a shorter text
  // would not test the splitting.
  ASSERT_GT(text.size(), 60u);
  const std::string dump = text_dump(f.editor);
  // The producer in rows of 30 characters.
  size_t at = dump.find(text.substr(0, 30) + "\n");
  ASSERT_NE(at, std::string::npos) << dump.substr(0, 2000);
  // The search starts at the first row's position, so the second row must come after it.
  at = dump.find(text.substr(30, 30), at);
  EXPECT_NE(at, std::string::npos);

  // A flag attribute that is clear shows an empty value in XML.
  DW_INFO_DIE* d = root->children();
  ASSERT_NE(d->new_attr(DW_AT_external, AV_FLAG, 0), nullptr);
  d->set_attr_form(d->attrs());
  char* buffer = nullptr;
  size_t length = 0;
  FILE* mem = open_memstream(&buffer, &length);
  {
    // The generator lives in its own block so that it is destroyed before the stream it writes to
    // is closed.
    XMLGEN xml(mem);
    d->save_xml(xml);
  }
  // open_memstream brings buffer and length up to date on a flush or close, so they are read only
  // after this. The caller then owns the buffer and must free it.
  std::fclose(mem);
  const std::string xml(buffer, length);
  std::free(buffer);
  EXPECT_NE(xml.find("<type>DW_AT_external</type>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<flag>"), std::string::npos) << xml;

  // Statistics over the section's entries.
  int total = 0, children = 0;
  dwtest::walk_dies(f.editor, [&](DW_INFO_DIE* e, int) {
    ++total;
    children += e->children() != nullptr;
  });
  const std::string stats = dwtest::dump_text([&](FHM_FILE* out) { f.editor->debug_info(0)->stats(out); });
  char expect[128];
  std::snprintf(expect, sizeof expect, "   Total Dies:                  %4d\n", total);
  EXPECT_NE(stats.find(expect), std::string::npos) << stats;
  // The 100.0 makes the division a floating one: 1 entry with children out of 3 gives 33.33%,
  // where whole numbers would give 33.
  std::snprintf(expect, sizeof expect, "   Dies With Children:          %4d (%.2f%%)\n", children, children * 100.0 / total);
  EXPECT_NE(stats.find(expect), std::string::npos) << stats;
}

}  // namespace
