// Files the editor must survive: DWARF sections with bytes changed at random (errors, no crash,
// no read outside a section, no hang), and more entries than the editor keeps loaded at once.
#include <gtest/gtest.h>

#include <random>

#include "base/DIAG/diag.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "dwarf/tests/dw_fixtures.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_section.h"

using namespace DWE;

namespace {

// Asks everything of a file that its users would: every entry and its values, positions and names,
// line rows and file names, public names and ranges, and every dump.
// Answers whether the editor reported an error.
bool exercise(const std::string& path) {
  dwtest::OPENED f(path);
  if (!f.editor) return false;
  DWARF_EDITOR* ed = f.editor;
  dwtest::walk_dies(ed, [](DW_INFO_DIE* d, int) {
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) d->attr_position(a);
    d->name(true);
    d->position(true);
    d->contains_pc(d->low_pc() + 4);
    d->high_pc();
    d->is_global_sym();
    d->refd_section();
    d->tag_name(d->tag());
  });
  for (unsigned i = 0; i < ed->linenum(); ++i) {
    DW_LINE* line = ed->debug_line(i);
    for (uint32_t c = 0; c < line->cunum(); ++c) {
      DW_LINE_CU* cu = line->cu(c);
      for (uint32_t k = 0; k <= cu->filenum(); ++k) cu->file_name(k, true);
      for (const auto& s : cu->sequences())
        for (const Dwarf32_LState& r : s.second->line_entries) cu->find_lentry(r.address, s.first);
    }
  }
  for (unsigned i = 0; i < ed->infonum(); ++i) {
    ed->debug_info(i)->has_aranges();
    ed->debug_info(i)->has_pubtypes();
  }
  for (uint32_t i = 0; i < ed->pubnamenum(); ++i) ed->pubname(i)->die->low_pc();
  FHM_FILE* null = fhm_open("/dev/null", "w");
  XMLGEN xml(null->fp());
  for (unsigned i = 0; i < ed->abbrevnum(); ++i) ed->debug_abbrev(i)->save_text(null);
  for (unsigned i = 0; i < ed->linenum(); ++i) {
    ed->debug_line(i)->save_text(null);
    ed->debug_line(i)->save_xml(xml);
  }
  for (unsigned i = 0; i < ed->framenum(); ++i) {
    ed->debug_frame(i)->save_text(null);
    ed->debug_frame(i)->save_xml(xml);
  }
  for (unsigned i = 0; i < ed->macinfonum(); ++i) {
    ed->debug_macinfo(i)->save_text(null);
    ed->debug_macinfo(i)->save_xml(xml);
  }
  for (unsigned i = 0; i < ed->rangesnum(); ++i) {
    ed->debug_ranges(i)->save_text(null);
    ed->debug_ranges(i)->save_xml(xml);
  }
  for (unsigned i = 0; i < ed->locnum(); ++i) {
    ed->debug_loc(i)->save_text(null);
    ed->debug_loc(i)->save_xml(xml);
  }
  for (unsigned i = 0; i < ed->pubnamesnum(); ++i) {
    ed->save_text_pubnames(ed->section_record(DWK_PUBNAMES, i), null);
    ed->save_xml_pubnames(ed->section_record(DWK_PUBNAMES, i), xml);
  }
  for (unsigned i = 0; i < ed->arangesnum(); ++i) {
    ed->save_text_aranges(ed->section_record(DWK_ARANGES, i), null);
    ed->save_xml_aranges(ed->section_record(DWK_ARANGES, i), xml);
  }
  fhm_close(null);
  return ed->error_is_set();
}

// Changes bytes inside the file's DWARF sections `rounds` times, half of them near a section's
// start where the headers are.
void fuzz(const std::string& seed_file, int rounds, unsigned seed) {
  SCOPED_TRACE(seed_file);
  const std::string original = oftest::read_file(seed_file);
  std::vector<std::pair<size_t, size_t>> spans;  // file offset and size of each DWARF section
  {
    dwtest::OPENED f(seed_file);
    OFE::OF_SECTION_TABLE* t = f.ofile->section_table();
    for (unsigned i = 0; i < t->scnnum(); ++i) {
      OFE::OF_SECTION* s = t->section(i);
      if (s && s->is_dwarf() && s->size() > 0) spans.emplace_back(s->file_offset(), s->size());
    }
  }
  ASSERT_GE(spans.size(), 3u);
  std::mt19937 rng(seed);
  const std::string path = oftest::temp_dir() + "/dwarf_fuzz.o";
  const int errors_before = DIAGNOSTIC::get_error_count();
  int with_errors = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string data = original;
    const int n = 1 + rng() % 6;
    for (int k = 0; k < n; ++k) {
      const auto& span = spans[rng() % spans.size()];
      const size_t reach = round % 2 ? std::min<size_t>(span.second, 16) : span.second;
      const size_t pos = span.first + rng() % reach;
      const unsigned kind = rng() % 4;
      data[pos] = static_cast<char>(kind == 0 ? 0xff : kind == 1 ? 0x00 : kind == 2 ? data[pos] ^ (1 << (rng() % 8)) : rng());
    }
    oftest::write_file(path, data);
    SCOPED_TRACE(round);
    if (exercise(path)) ++with_errors;
    if (round % 3 == 0) {
      // The writers take whatever the readers made of the file.
      dwtest::OPENED g(path);
      if (g.editor) {
        g.editor->save(false);
        g.ofile->save_obj((path + ".saved").c_str());
      }
    }
  }
  EXPECT_GT(with_errors, rounds / 10);
  // The editor checked every length and offset itself: no byte stream had to report an overrun.
  EXPECT_EQ(DIAGNOSTIC::get_error_count(), errors_before);
}

TEST(DwarfFuzz, MutatedSharedProgram) {
  std::string seed_file;
  for (const std::string& p : oftest::korrin_programs())
    if (p.find("k3000-be/sort.out") != std::string::npos) seed_file = p;
  if (seed_file.empty()) GTEST_SKIP() << "no shared programs";
  fuzz(seed_file, 100, 2029);
}

TEST(DwarfFuzz, MutatedOptimisedArmObject) {
  const std::string seed_file = dwtest::arm_object(dwtest::arm_builds()[3]);
  if (seed_file.empty()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  fuzz(seed_file, 60, 4242);
}

TEST(DwarfFuzz, MutatedVendorFixture) {
  const std::string seed_file = dwtest::assemble("vendor_le", dwtest::vendor_fixture());
  if (seed_file.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  fuzz(seed_file, 150, 77);
}

// A unit with more entries than the editor keeps loaded: entries are dropped and read again, the
// unit's own entry and global symbols are kept longer, and answers stay the same.
TEST(MemoryBound, EntriesAreUnloadedAndReadAgain) {
  const int kTypes = 6000, kGlobals = 100;
  std::string text = R"(
  .section .debug_abbrev,"",%progbits
.Labbrev:
  .uleb128 1, 0x11
  .byte 1
  .uleb128 0x03, 0x08
  .byte 0, 0
  .uleb128 2, 0x24
  .byte 0
  .uleb128 0x03, 0x08, 0x0b, 0x0b
  .byte 0, 0
  .uleb128 3, 0x34
  .byte 0
  .uleb128 0x03, 0x08, 0x3f, 0x0c
  .byte 0, 0
  .byte 0
  .section .debug_info,"",%progbits
.Lcu:
  .4byte .Lcu_end - .Lcu - 4
  .2byte 3
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "many.c"
)";
  for (int i = 0; i < kTypes; ++i) {
    text += "  .uleb128 2\n  .asciz \"t" + std::to_string(i) + "\"\n  .byte " + std::to_string(i % 200) + "\n";
    if (i % (kTypes / kGlobals) == 0) text += "  .uleb128 3\n  .asciz \"g" + std::to_string(i) + "\"\n  .byte 1\n";
  }
  text += "  .byte 0\n.Lcu_end:\n";
  const std::string path = dwtest::assemble("many_entries", text);
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  dwtest::OPENED f(path);
  DW_INFO* info = f.editor->debug_info(0);
  DW_INFO_DIE* root = info->cu(0)->cu_die();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->name(false), "many.c");
  auto check_all = [&]() -> size_t {
    int i = 0;
    size_t most = 0;
    for (DW_INFO_DIE* d = root->children(); d; d = d->next_sib()) {
      if (d->tag() == 0x34) {
        EXPECT_EQ(std::string(d->name(false)), "g" + std::to_string(i - 1));
        continue;
      }
      DW_INFO_DIE::ATTR* size = nullptr;
      if (!d->has_attr(0x0b, &size)) {
        ADD_FAILURE() << "no size at " << i;
        return most;
      }
      EXPECT_EQ(size->value, static_cast<uint64_t>(i % 200));
      EXPECT_EQ(std::string(d->name(false)), "t" + std::to_string(i));
      most = std::max(most, f.editor->loaded_dies().size());
      ++i;
    }
    EXPECT_EQ(i, kTypes);
    return most;
  };
  const size_t most = check_all();
  EXPECT_LT(most, 5100u);  // the bound runs every hundred loads once 5000 are loaded
  EXPECT_FALSE(root->children()->is_loaded());  // an early type was dropped
  EXPECT_TRUE(root->is_loaded());               // the unit's own entry stays
  check_all();                                  // and everything reads again the same
  // Entries loaded and marked modified stay in memory.
  info->load_all_dies_into_mem();
  EXPECT_TRUE(root->children()->is_loaded());
  EXPECT_TRUE(root->children()->modified());
  check_all();
  EXPECT_TRUE(root->children()->is_loaded());
  EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
}

}  // namespace
