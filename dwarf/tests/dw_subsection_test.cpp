// Splitting DWARF into subsections: per code or data section, base types and types per file, with
// line, macro and frame subsections; refused when subsections exist, a section has several units
// or the file is a linked ELF file.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/DEBUG/debug_options.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/tests/dw_fixtures.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_section.h"

using namespace DWE;

namespace {

std::string program(const char* folder, const char* name) {
  return std::string(KORRIN_SHARED_DIR) + "/programs/" + folder + "/" + name;
}

// Subprograms with code: name to (low, high, file, line).
std::map<std::string, std::tuple<uint64_t, uint64_t, std::string, uint32_t>> functions(DWARF_EDITOR* editor) {
  std::map<std::string, std::tuple<uint64_t, uint64_t, std::string, uint32_t>> out;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    if (d->tag() != DW_TAG_subprogram || !d->has_attr(DW_AT_low_pc)) return;
    const PSN p = d->position(true);
    const std::string name = d->name(false);
    out[name] = std::make_tuple(d->low_pc(), d->high_pc(), std::string(p.file ? p.file : ""), p.line);
  });
  return out;
}

// A shared program converted to VX-COFF, whose DWARF references name their sections by
// relocation ("" when there is no converter or no program).
std::string vxcoff_program(const char* folder, const char* name) {
#ifdef KORRIN_ELF2VXCOFF
  const std::string elf = program(folder, name);
  if (!oftest::file_exists(elf)) return "";
  const std::string vx = oftest::temp_dir() + "/" + folder + "_" + name + ".vx";
  int st = 0;
  EXPECT_EQ(oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + elf + " " + vx, &st), "");
  return st == 0 ? vx : "";
#else
  (void)folder;
  (void)name;
  return "";
#endif
}

// The names of a file's sections.
std::set<std::string> section_names(OFE::OBJECT_FILE* of) {
  std::set<std::string> names;
  OFE::OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i)
    if (OFE::OF_SECTION* s = t->section(i)) names.insert(s->name());
  return names;
}

TEST(Subsections, ProgramSplitPerSectionAndTypeFile) {
  const std::string path = vxcoff_program("k3000-be", "sort.out");
  if (path.empty()) GTEST_SKIP() << "no shared programs or no VX-COFF converter";
  dwtest::OPENED before(path);
  const auto original = functions(before.editor);
  std::set<std::string> original_names;
  for (uint32_t i = 0; i < before.editor->pubnamenum(); ++i) original_names.insert(before.editor->pubname(i)->name);

  dwtest::OPENED f(path);
  DWARF_EDITOR* ed = f.editor;
  EXPECT_EQ(ed->make_subsections(), 0);  // not enabled: nothing changes
  EXPECT_EQ(ed->infonum(), 1u);
  ed->set_subsections_enabled(true);
  ASSERT_EQ(ed->make_subsections(), 0) << ed->error_msg();
  EXPECT_TRUE(ed->subsections_made());
  std::set<std::string> names;
  for (unsigned i = 0; i < ed->infonum(); ++i) names.insert(ed->section(DWK_INFO, i)->name());
  EXPECT_TRUE(names.count(".debug_info:/src/sort.c"));
  EXPECT_TRUE(names.count(".debug_info:.text"));
  EXPECT_TRUE(names.count(".debug_info:$base_types"));
  EXPECT_TRUE(names.count(".debug_info:_stdint.h"));  // the types declared in one header
  // The .text subsection's root spans the section; every function lies in it.
  for (unsigned i = 0; i < ed->infonum(); ++i) {
    DW_INFO* info = ed->debug_info(i);
    if (std::string(info->section()->name()) != ".debug_info:.text") continue;
    DW_INFO_DIE* root = info->cu(0)->roots()[0];
    OFE::OF_SECTION* text = info->code_section();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(root->low_pc(), text->run_addr());
    EXPECT_EQ(root->high_pc(), text->run_addr() + text->size());
  }
  EXPECT_EQ(functions(ed), original);
  EXPECT_EQ(ed->linenum(), ed->infonum());
  // A second split is refused.
  EXPECT_EQ(ed->make_subsections(), 1);
  EXPECT_STREQ(ed->error_msg(), "calling DWARF_EDITOR::make_subsections() is illegal when subsections already exist");
  ed->clear_error();

  // Written back: one set of companion sections per subsection.
  ASSERT_EQ(ed->save(false), 0) << ed->error_msg();
  const std::string out = oftest::temp_dir() + "/subsections.out";
  ASSERT_EQ(f.ofile->save_obj(out.c_str()), 0);
  std::unique_ptr<OFE::OBJECT_FILE> back(OFE::OBJECT_FILE::new_OBJECT_FILE(out.c_str()));
  ASSERT_NE(back, nullptr);
  const std::set<std::string> sections = section_names(back.get());
  for (const char* name : {".debug_info:.text", ".debug_line:.text", ".debug_abbrev:.text", ".debug_frame:.text",
                           ".debug_aranges:.text", ".debug_pubnames:.text", ".debug_pubtypes:$base_types",
                           ".debug_info:$base_types"})
    EXPECT_EQ(sections.count(name), 1u) << name;
  EXPECT_EQ(sections.count(".debug_info"), 0u);
}

// A linked ELF file names the sections its DWARF refers to by offset alone, in the first section of
// each kind: it is not split, and a save of one that holds several .debug_info sections is
// refused, its DWARF sections as they were.
TEST(Subsections, RefusedForLinkedElfFiles) {
  const std::string path = program("k3000-le", "sort.out");
  if (!oftest::file_exists(path)) GTEST_SKIP() << "no shared programs";
  {
    dwtest::OPENED f(path);
    f.editor->set_subsections_enabled(true);
    const auto before = dwtest::dwarf_snapshot(f.ofile);
    EXPECT_EQ(f.editor->make_subsections(), 1);
    EXPECT_STREQ(f.editor->error_msg(), "calling DWARF_EDITOR::make_subsections() is illegal for a linked ELF file, "
                                        "whose DWARF names the sections it refers to by offset alone");
    EXPECT_EQ(f.editor->infonum(), 1u);
    EXPECT_TRUE(dwtest::dwarf_snapshot(f.ofile) == before);
  }
  dwtest::OPENED f(path);
  ASSERT_NE(f.editor->new_debug_info("second"), nullptr);
  const auto before = dwtest::dwarf_snapshot(f.ofile);
  EXPECT_EQ(f.editor->save(false), 1);
  EXPECT_STREQ(f.editor->error_msg(), "a linked ELF file names its DWARF sections by offset alone, and this one holds "
                                      "2 .debug_info sections; the DWARF cannot be saved");
  EXPECT_TRUE(dwtest::dwarf_snapshot(f.ofile) == before);
}

TEST(Subsections, TypeSubsectionsCanBeSwitchedOff) {
  const std::string path = vxcoff_program("k3000-le", "sort.out");
  if (path.empty()) GTEST_SKIP() << "no shared programs or no VX-COFF converter";
  process_debug_option("disable:dwarf_comdat", 1);
  dwtest::OPENED f(path);
  f.editor->set_subsections_enabled(true);
  EXPECT_EQ(f.editor->make_subsections(), 0);
  process_debug_option("disable:dwarf_comdat", 0);
  for (unsigned i = 0; i < f.editor->infonum(); ++i)
    EXPECT_STRNE(f.editor->section(DWK_INFO, i)->name(), ".debug_info:$base_types");
}

TEST(Subsections, RefusedForSeveralUnits) {
  const std::string path = dwtest::assemble("vendor_le", dwtest::vendor_fixture());
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  dwtest::OPENED f(path);
  f.editor->set_subsections_enabled(true);
  EXPECT_EQ(f.editor->make_subsections(), 1);
  EXPECT_STREQ(f.editor->error_msg(),
               "calling DWARF_EDITOR::make_subsections() is illegal when DWARF section contain more than one compile unit");
  EXPECT_EQ(f.editor->infonum(), 1u);  // nothing changed
}

}  // namespace
