// What edits leave behind: a new entry whose tag set_tag refused (tag 0) is never written, whatever
// error came before it and whether or not the error was cleared; and a DW_AT_decl_file that names
// no file of its unit's table keeps its value when the entries move into subsections with line
// programs of their own, and a position names no file for it, however wide it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// A tag no GNU unit takes: set_tag refuses it and leaves the entry with tag 0.
const uint16_t kVendorTag = 0x4088;

// A linked i386 program and a linked ARM program, built from the tests' C source.
std::vector<std::string> linked_programs() {
  std::vector<std::string> out;
  if (oftest::have_tool("gcc"))
    out.push_back(dwtest::build_file("kept_i386_dw3.elf", ".c", dwtest::c_source(), "gcc -m32 -O1 -gdwarf-3 -o %o %i"));
  out.push_back(dwtest::arm_program(dwtest::arm_programs()[0]));
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  return out;
}

// An i386 object of the tests' C source at DWARF `version` (2 or 3) and an ARM object.
std::vector<std::string> objects_at(int version) {
  std::vector<std::string> out;
  const std::string v = std::to_string(version);
  if (oftest::have_tool("gcc"))
    out.push_back(dwtest::build_file("kept_i386_dw" + v + ".o", ".c", dwtest::c_source(),
                                     "gcc -m32 -O0 -gdwarf-" + v + " -c -o %o %i"));
  out.push_back(dwtest::arm_object(dwtest::arm_builds()[0]));
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  return out;
}

// A row added behind the last row of the first unit's first sequence: add_lentry refuses it.
void add_row_going_back(DWARF_EDITOR* editor) {
  ASSERT_GT(editor->linenum(), 0u);
  editor->debug_line(0);
  DW_LINE_CU* lines = editor->debug_info(0)->cu(0)->debug_line();
  ASSERT_NE(lines, nullptr);
  ASSERT_FALSE(lines->sequences().empty());
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = lines->sequences().begin()->second;
  ASSERT_FALSE(seq->line_entries.empty());
  Dwarf32_LState row = seq->line_entries.back();
  row.address -= 1;
  row.end_sequence = 0;
  const size_t rows = seq->line_entries.size();
  lines->add_lentry(seq->code_section, row);
  EXPECT_EQ(seq->line_entries.size(), rows);
}

// A new entry under the first unit's root, given the vendor tag.
DW_INFO_DIE* add_entry_with_refused_tag(DWARF_EDITOR* editor) {
  DW_INFO_CU* cu = editor->debug_info(0)->cu(0);
  DW_INFO_DIE* d = cu->new_die(cu->cu_die());
  d->set_tag(kVendorTag);
  EXPECT_EQ(d->tag(), 0);
  d->new_attr(DW_AT_name, AV_STRING, 0, "refused_entry");
  return d;
}

// The tags of every abbreviation of every .debug_abbrev section.
std::vector<uint16_t> abbreviation_tags(const std::string& path) {
  dwtest::OPENED f(path);
  std::vector<uint16_t> tags;
  for (unsigned i = 0; f.editor && i < f.editor->abbrevnum(); ++i)
    if (DW_ABBREV* a = f.editor->debug_abbrev(i))
      for (uint32_t t = 0; t < a->tablenum(); ++t)
        for (uint32_t code = 1; code < a->table(t)->declnum(); ++code)
          if (DW_ABBREV_DECL* d = a->table(t)->decl(code)) tags.push_back(d->tag());
  return tags;
}

// A row moved back and a new entry given a refused tag, in both orders: the save is refused, and
// refused again once the error is cleared (the entry still has tag 0). With the entry deleted the
// save writes DWARF that llvm-dwarfdump parses whole, with no abbreviation of tag 0 and no error
// --verify did not find in the input.
TEST(DwarfEditKept, AnEntryWhoseTagWasRefusedIsNeverWrittenWhateverTheOrderOfTheRefusals) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  const std::vector<std::string> programs = linked_programs();
  if (programs.empty()) GTEST_SKIP() << "no compiler";
  for (const std::string& program : programs) {
    for (bool row_first : {true, false}) {
      SCOPED_TRACE(program + (row_first ? ": the row first" : ": the entry first"));
      std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(program.c_str()));
      ASSERT_NE(of, nullptr);
      const std::string out = oftest::temp_dir() + "/kept_" + std::to_string(row_first) + "_" +
                              program.substr(program.rfind('/') + 1);
      {
        DWARF_EDITOR editor(of.get());
        editor.load();
        DW_INFO_DIE* entry = nullptr;
        if (row_first) add_row_going_back(&editor);
        entry = add_entry_with_refused_tag(&editor);
        if (!row_first) add_row_going_back(&editor);
        ASSERT_TRUE(editor.error_is_set());
        EXPECT_NE(editor.save(false), 0);
        editor.clear_error();
        EXPECT_NE(editor.save(false), 0) << "an entry of tag 0 was saved";
        EXPECT_NE(std::string(editor.error_msg()).find("has no tag (tag 0"), std::string::npos) << editor.error_msg();
        entry->debug_info()->delete_die_tree(entry);
        editor.clear_error();
        ASSERT_EQ(editor.save(false), 0) << editor.error_msg();
      }
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      const std::string dump = oftest::run("llvm-dwarfdump --debug-info " + out + " 2>&1 >/dev/null");
      EXPECT_EQ(dump, "") << "llvm-dwarfdump cannot parse every unit";
      EXPECT_EQ(dwtest::new_verify_errors(program, out), std::vector<std::string>());
      const std::vector<uint16_t> tags = abbreviation_tags(out);
      EXPECT_FALSE(tags.empty());
      EXPECT_EQ(std::count(tags.begin(), tags.end(), 0), 0) << "an abbreviation of tag 0";
      EXPECT_EQ(oftest::run("llvm-dwarfdump --debug-info --name=refused_entry " + out).find("DW_TAG"), std::string::npos)
          << "the entry is written";
    }
  }
}

// The DW_AT_decl_file of an entry, 0 when it has none.
uint64_t decl_file(DWARF_EDITOR* editor, uint16_t tag, const char* name, std::string* file_name = nullptr) {
  uint64_t value = 0;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    DW_INFO_DIE::ATTR* a = nullptr;
    if (d->tag() != tag || std::string(d->name(false)) != name || !d->has_attr(DW_AT_decl_file, &a)) return;
    value = a->value;
    if (file_name && d->cu()->debug_line()) *file_name = d->cu()->debug_line()->file_name(a->value, false);
  });
  return value;
}

void set_decl_file(DWARF_EDITOR* editor, uint16_t tag, const char* name, uint64_t value) {
  bool found = false;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    DW_INFO_DIE::ATTR* a = nullptr;
    if (found || d->tag() != tag || std::string(d->name(false)) != name || !d->has_attr(DW_AT_decl_file, &a)) return;
    a->value = value;
    d->set_modified();
    found = true;
  });
  EXPECT_TRUE(found) << name;
}

// Objects whose entries name a file past the unit's table (set by an edit; a value too wide for
// any table, or one whose low 32 bits name a file of it, too) and no file at all (index 0) are split
// into subsections: both values stay as they are, in the model and in the file saved, while an entry
// that names a file of the table names the same file through its new table.
TEST(DwarfEditKept, AFileNumberThatNamesNoFileKeepsItsValueThroughSubsections) {
  const std::vector<std::string> objects = objects_at(3);
  if (objects.empty()) GTEST_SKIP() << "no compiler";
  for (const std::string& object : objects) {
    for (const uint64_t past_the_table : {0x7575886ull, 0xb3ba0a73b3cb055aull, 0x100000001ull}) {
      SCOPED_TRACE(object + " DW_AT_decl_file " + std::to_string(past_the_table));
      std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(object.c_str()));
      ASSERT_NE(of, nullptr);
      const std::string out = oftest::temp_dir() + "/kept_files_" + object.substr(object.rfind('/') + 1);
      std::string helper_file;
      {
        DWARF_EDITOR editor(of.get());
        editor.load();
        editor.debug_line(0);
        ASSERT_NE(decl_file(&editor, DW_TAG_subprogram, "helper", &helper_file), 0u);
        set_decl_file(&editor, DW_TAG_subprogram, "walk", past_the_table);
        set_decl_file(&editor, DW_TAG_variable, "counter", 0);
        editor.set_subsections_enabled(true);
        ASSERT_EQ(editor.make_subsections(), 0) << editor.error_msg();
        EXPECT_EQ(decl_file(&editor, DW_TAG_subprogram, "walk"), past_the_table);
        EXPECT_EQ(decl_file(&editor, DW_TAG_variable, "counter"), 0u);
        std::string now;
        decl_file(&editor, DW_TAG_subprogram, "helper", &now);
        EXPECT_EQ(now, helper_file);
        ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
      }
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      dwtest::OPENED back(out);
      ASSERT_NE(back.editor, nullptr);
      for (unsigned i = 0; i < back.editor->linenum(); ++i) back.editor->debug_line(i);
      EXPECT_EQ(decl_file(back.editor, DW_TAG_subprogram, "walk"), past_the_table);
      EXPECT_EQ(decl_file(back.editor, DW_TAG_variable, "counter"), 0u);
      std::string read;
      decl_file(back.editor, DW_TAG_subprogram, "helper", &read);
      EXPECT_EQ(read, helper_file);
    }
  }
}

// The position of the named entry without its parents' help: its file ("" when there is no such
// entry) and its line.
std::pair<std::string, uint32_t> position_of(DWARF_EDITOR* editor, uint16_t tag, const char* name) {
  std::pair<std::string, uint32_t> out;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    if (d->tag() != tag || std::string(d->name(false)) != name) return;
    const PSN psn = d->position(false);
    out = {psn.file ? psn.file : "(null)", psn.line};
  });
  return out;
}

// Programs and objects (DWARF 2 and 3) whose function names file 0x100000001 or 0x100000000 (file
// 1 and file 0 of its table in their low 32 bits): its position names no file, keeps its line, and
// keeps both after a save and a fresh read, while another function still names its own file.
TEST(DwarfEditKept, AFileNumberPastThirtyTwoBitsNamesNoFileInPositions) {
  std::vector<std::string> inputs = linked_programs();
  for (int version : {2, 3})
    for (const std::string& o : objects_at(version)) inputs.push_back(o);
  if (inputs.empty()) GTEST_SKIP() << "no compiler";
  for (const std::string& in : inputs) {
    for (const uint64_t wide : {0x100000001ull, 0x100000000ull}) {
      SCOPED_TRACE(in + " DW_AT_decl_file " + std::to_string(wide));
      std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
      ASSERT_NE(of, nullptr);
      const std::string out = oftest::temp_dir() + "/wide_file_" + in.substr(in.rfind('/') + 1);
      std::pair<std::string, uint32_t> helper, walk;
      {
        DWARF_EDITOR editor(of.get());
        editor.load();
        helper = position_of(&editor, DW_TAG_subprogram, "helper");
        walk = position_of(&editor, DW_TAG_subprogram, "walk");
        ASSERT_NE(helper.first, "(unknown)");
        ASSERT_EQ(walk.first, helper.first) << "both in one file";
        ASSERT_NE(walk.second, 0u);
        set_decl_file(&editor, DW_TAG_subprogram, "walk", wide);
        EXPECT_EQ(position_of(&editor, DW_TAG_subprogram, "walk"), std::make_pair(std::string("(unknown)"), walk.second));
        EXPECT_EQ(position_of(&editor, DW_TAG_subprogram, "helper"), helper);
        ASSERT_EQ(editor.save(of->file_type() == 1), 0) << editor.error_msg();
        EXPECT_EQ(position_of(&editor, DW_TAG_subprogram, "walk"), std::make_pair(std::string("(unknown)"), walk.second))
            << "after the save";
      }
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      dwtest::OPENED back(out);
      ASSERT_NE(back.editor, nullptr);
      EXPECT_EQ(decl_file(back.editor, DW_TAG_subprogram, "walk"), wide);
      EXPECT_EQ(position_of(back.editor, DW_TAG_subprogram, "walk"), std::make_pair(std::string("(unknown)"), walk.second))
          << "read back";
      EXPECT_EQ(position_of(back.editor, DW_TAG_subprogram, "helper"), helper) << "read back";
    }
  }
}

// An entry deleted while another still names it stays in memory until the save refuses the
// reference: split into subsections, it names the unit that takes the whole unit's place (it named
// the unit that went, and a dump of the reference read freed memory); the dumps show the reference
// by its old offset, and the save still refuses it.
TEST(DwarfEditKept, AReferenceToADeletedEntryOutlivesTheSplitIntoSubsections) {
  const std::vector<std::string> objects = objects_at(3);
  if (objects.empty()) GTEST_SKIP() << "no compiler";
  for (const std::string& object : objects) {
    SCOPED_TRACE(object);
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(object.c_str()));
    ASSERT_NE(of, nullptr);
    DWARF_EDITOR editor(of.get());
    editor.load();
    // A base type and a reference to it.
    DW_INFO_DIE* type = nullptr;
    DW_INFO_DIE::ATTR* ref = nullptr;
    dwtest::walk_dies(&editor, [&](DW_INFO_DIE* d, int) {
      DW_INFO_DIE::ATTR* a = nullptr;
      if (!ref && d->has_attr(DW_AT_type, &a) && a->die() && a->die()->tag() == DW_TAG_base_type) {
        ref = a;
        type = a->die();
      }
    });
    ASSERT_NE(ref, nullptr);
    const uint32_t offset = type->offset();
    editor.debug_info(0)->delete_die_tree(type);
    editor.set_subsections_enabled(true);
    ASSERT_EQ(editor.make_subsections(), 0) << editor.error_msg();
    ASSERT_EQ(ref->die(), type);
    EXPECT_EQ(type->section(), editor.debug_info(0)->section());
    char old_place[64];
    std::snprintf(old_place, sizeof old_place, "+ 0x%x", offset);
    const std::string text = dwtest::dump_text([&](FHM_FILE* out) { EXPECT_EQ(editor.save_text(out), 0); });
    EXPECT_NE(text.find(std::string(editor.debug_info(0)->section()->name()) + "(" +
                        std::to_string(editor.debug_info(0)->section()->id()) + ") " + old_place),
              std::string::npos);
    EXPECT_EQ(editor.save_xml("/dev/null"), 0);
    EXPECT_NE(editor.save(true), 0);
    EXPECT_NE(std::string(editor.error_msg()).find("which is no longer in the DWARF"), std::string::npos) << editor.error_msg();
  }
}

// The subsections of a relocatable file name one another by relocations alone (a unit's
// abbreviations, its line program): a save without relocations is refused before anything
// changes, where it wrote units whose abbreviations no reader could find; saved with relocations,
// the file reads back whole.
TEST(DwarfEditKept, SubsectionsOfAnObjectAreNotSavedWithoutRelocations) {
  const std::vector<std::string> objects = objects_at(2);
  if (objects.empty()) GTEST_SKIP() << "no compiler";
  for (const std::string& object : objects) {
    SCOPED_TRACE(object);
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(object.c_str()));
    ASSERT_NE(of, nullptr);
    const std::string out = oftest::temp_dir() + "/split_" + object.substr(object.rfind('/') + 1);
    {
      DWARF_EDITOR editor(of.get());
      editor.load();
      editor.set_subsections_enabled(true);
      ASSERT_EQ(editor.make_subsections(), 0) << editor.error_msg();
      const unsigned units = editor.infonum();
      ASSERT_GT(units, 1u);
      // The unit-wide root kept no address: it describes no section, as a read of it finds.
      ASSERT_NE(editor.debug_info(0)->cu(0)->cu_die(), nullptr);
      EXPECT_EQ(editor.debug_info(0)->cu(0)->cu_die()->refd_section(), nullptr);
      EXPECT_NE(editor.save(false), 0);
      EXPECT_NE(std::string(editor.error_msg()).find("a save without relocations would drop"), std::string::npos)
          << editor.error_msg();
      EXPECT_EQ(editor.infonum(), units);
      editor.clear_error();
      ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
    }
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    dwtest::OPENED back(out);
    ASSERT_NE(back.editor, nullptr);
    unsigned entries = 0;
    dwtest::walk_dies(back.editor, [&](DW_INFO_DIE*, int) { ++entries; });
    EXPECT_GT(entries, 10u);
    EXPECT_FALSE(back.editor->error_is_set()) << back.editor->error_msg();
  }
}

}  // namespace
