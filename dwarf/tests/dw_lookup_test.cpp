// The lookup sections and the line-number dumps: text and XML dumps of a real program against
// reviewed golden files, the dumps' edge cases on sections made in memory, and public names and
// address ranges generated from the entries and read back by readelf.
#include <gtest/gtest.h>

#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_section.h"

using namespace DWE;

namespace {

std::string golden(const char* name) {
  return oftest::read_file(std::string(KORRIN_SOURCE_DIR) + "/dwarf/tests/golden/" + name);
}

// What the XML dumps write, through XMLGEN, as one text.
std::string xml_text(const std::function<void(XMLGEN&)>& dump) {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* mem = open_memstream(&buffer, &length);
  {
    XMLGEN xml(mem);
    dump(xml);
  }
  std::fclose(mem);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

TEST(LookupDumps, HelloAgainstGoldenFiles) {
  const std::string path = std::string(KORRIN_SHARED_DIR) + "/programs/k3000-le/hello.out";
  if (!oftest::file_exists(path)) GTEST_SKIP() << "no shared programs";
  dwtest::OPENED f(path);
  DWARF_EDITOR* ed = f.editor;
  ASSERT_EQ(ed->pubnamesnum(), 1u);
  ASSERT_EQ(ed->arangesnum(), 1u);
  const std::string text = dwtest::dump_text([&](FHM_FILE* out) {
    ed->save_text_pubnames(ed->section_record(DWK_PUBNAMES, 0), out);
    ed->save_text_aranges(ed->section_record(DWK_ARANGES, 0), out);
    ed->debug_line(0)->save_text(out);
  });
  EXPECT_EQ(text, golden("lookup_hello_k3000le.txt"));
  auto xml_dump = [&](XMLGEN& xml) {
    ed->save_xml_pubnames(ed->section_record(DWK_PUBNAMES, 0), xml);
    ed->save_xml_aranges(ed->section_record(DWK_ARANGES, 0), xml);
    ed->debug_line(0)->save_xml(xml);
  };
  const std::string xml = xml_text(xml_dump);
  EXPECT_EQ(xml, golden("lookup_hello_k3000le.xml"));
  // Dumps read their sections from the start each time.
  EXPECT_EQ(xml_text(xml_dump), xml);
  // Well-formed, and the name table refers to the entry of main.
  const std::string file = oftest::temp_dir() + "/lookup.xml";
  oftest::write_file(file, "<dwarf>\n" + xml + "</dwarf>\n");
  int st = 0;
  const std::string lint = oftest::run("xmllint --noout " + file, &st);
  EXPECT_EQ(st, 0) << lint;
  EXPECT_NE(xml.find("<ref idref=\"0x" + dwtest::hex_id(ed->section(DWK_INFO, 0)->id()) + ":0x7a\"/>"),
            std::string::npos);
  EXPECT_EQ(ed->error_code(), 0);
}

TEST(LookupDumps, EdgeCases) {
  dwtest::MEMFILE f;
  // A name set without names; range sets with 8-byte addresses, no address size, and padding.
  f.add(".debug_pubnames", {14, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0});
  f.add(".debug_aranges", {
                              20, 0, 0, 0, 2, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,  // size 8
                              12, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // size 0
                              28, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0xee, 0xee, 0xee, 0xee,             // padding
                              0x00, 0x10, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          });
  DWARF_EDITOR ed(f.of.get());
  ed.load();
  std::string text = dwtest::dump_text([&](FHM_FILE* out) {
    EXPECT_EQ(ed.save_text_pubnames(ed.section_record(DWK_PUBNAMES, 0), out), 0);
  });
  EXPECT_NE(text.find("      name  compile unit offset\n      ----  -------------------\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("------------------- \n      "), std::string::npos) << text;  // no name rows
  int result = -1;
  text = dwtest::dump_text([&](FHM_FILE* out) { result = ed.save_text_aranges(ed.section_record(DWK_ARANGES, 0), out); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ed.error_code(), 4);
  EXPECT_STREQ(ed.error_msg(), "address size of zero found in .debug_aranges header; skipping this entry set");
  // Three sets: the 8-byte one has a header and an empty table, the zero one only a header, and
  // the third skips 4 bytes of padding (its header ends at 52, ranges start at 56).
  EXPECT_NE(text.find("Address Size:               8"), std::string::npos) << text;
  EXPECT_NE(text.find("Entry Set at Offset 00000028"), std::string::npos) << text;
  EXPECT_NE(text.find("0x00001000        32"), std::string::npos) << text;
  EXPECT_EQ(text.find("0x04030201"), std::string::npos) << text;
  const std::string xml = xml_text([&](XMLGEN& x) { ed.save_xml_aranges(ed.section_record(DWK_ARANGES, 0), x); });
  EXPECT_NE(xml.find("<initial_location>0x1000</initial_location>"), std::string::npos) << xml;
  // In a relocatable file without the relocation, a name refers to its entry offset alone.
  dwtest::MEMFILE g;
  g.add(".debug_pubnames", {18, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x0b, 0, 0, 0, 'f', 0, 0, 0, 0, 0});
  DWARF_EDITOR eg(g.of.get());
  eg.load();
  const std::string xg = xml_text([&](XMLGEN& x) { eg.save_xml_pubnames(eg.section_record(DWK_PUBNAMES, 0), x); });
  EXPECT_NE(xg.find("<ref idref=\"0xb\"/>"), std::string::npos) << xg;
}

// What readelf says of a program's segments (the program headers and the sections in each); a
// readelf that fails or says nothing fails the test.
std::string program_headers(const std::string& path) {
  int st = -1;
  const std::string text = oftest::run("readelf -W -l " + path, &st);
  EXPECT_EQ(st, 0) << text;
  EXPECT_NE(text.find("Program Headers:"), std::string::npos) << text;
  return text;
}

// Public names and address ranges made from the entries, written into a program whose own lookup
// sections were taken out, and read back by readelf.
TEST(LookupGeneration, ReadelfReadsWhatTheEditorWrites) {
  for (const char* folder : {"k3000-le", "k3000-be"}) {
    const std::string src = std::string(KORRIN_SHARED_DIR) + "/programs/" + folder + "/sort.out";
    if (!oftest::file_exists(src)) GTEST_SKIP() << "no shared programs";
    SCOPED_TRACE(folder);
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(src.c_str()));
    OFE::OF_SECTION_TABLE* table = of->section_table();
    for (const char* name : {".debug_pubnames", ".debug_pubtypes", ".debug_aranges"})
      if (OFE::OF_SECTION* s = table->section_name(name)) table->delete_section(s->id());
    table->purge_deleted_sections();
    DWARF_EDITOR ed(of.get());
    ed.load();
    EXPECT_EQ(ed.save_pubnames(), 0);
    EXPECT_EQ(ed.save_aranges(), 0);
    ASSERT_EQ(ed.pubnamesnum(), 1u);
    ASSERT_EQ(ed.pubtypesnum(), 1u);
    ASSERT_EQ(ed.arangesnum(), 1u);
    EXPECT_EQ(ed.error_code(), 0) << ed.error_msg();
    const std::string out = oftest::temp_dir() + "/generated_" + folder + ".out";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();

    std::vector<std::pair<uint32_t, std::string>> names, types;
    for (uint32_t i = 0; i < ed.pubnamenum(); ++i) names.emplace_back(ed.pubname(i)->die->offset(), ed.pubname(i)->name);
    for (uint32_t i = 0; i < ed.pubtypenum(); ++i) types.emplace_back(ed.pubtype(i)->die->offset(), ed.pubtype(i)->name);
    EXPECT_EQ(dwtest::readelf_pubnames(out), names);  // in the editor's order
    EXPECT_EQ(dwtest::readelf_pubnames(out, "pubtypes"), types);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    DW_INFO* info = ed.debug_info(0);
    for (uint32_t c = 0; c < info->cunum(); ++c)
      for (DW_ADDR_RANGE* r : info->cu(c)->aranges())
        if (r->length) ranges.emplace_back(r->low, r->length);
    EXPECT_EQ(dwtest::readelf_aranges(out), ranges);
    int st = 0;
    const std::string warnings = oftest::run("readelf -W --debug-dump=pubnames,pubtypes,aranges " + out + " 2>&1 >/dev/null", &st);
    EXPECT_EQ(warnings, "");
    // The program still runs: its program headers and the sections in its segments are as they were.
    EXPECT_EQ(program_headers(out), program_headers(src));
  }
}

}  // namespace
