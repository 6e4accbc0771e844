// Hand-written DWARF: the maker's extensions (producer, vendor names and legality, symbol names,
// begin-file positions, register tables, public names), line lookups across sequences, file names,
// and values that are kept whole or refused with an error.
#include <gtest/gtest.h>

#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "dwarf/tests/dw_fixtures.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

DW_INFO_DIE* named(DWARF_EDITOR* editor, const char* name) {
  DW_INFO_DIE* found = nullptr;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    if (!found && std::string(d->name(false)) == name) found = d;
  });
  return found;
}

class VendorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dwtest::assemble("vendor_le", dwtest::vendor_fixture());
    if (path_.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
    file_.reset(new dwtest::OPENED(path_));
    editor_ = file_->editor;
    info_ = editor_->debug_info(0);
    ASSERT_NE(info_, nullptr);
    ASSERT_EQ(info_->cunum(), 2u);
  }
  std::string path_;
  std::unique_ptr<dwtest::OPENED> file_;
  DWARF_EDITOR* editor_ = nullptr;
  DW_INFO* info_ = nullptr;
};

TEST_F(VendorFixture, ProducersDecideTheVendorLayer) {
  DW_INFO_CU* vx = info_->cu(0);
  DW_INFO_CU* gnu = info_->cu(1);
  EXPECT_EQ(vx->vendor(), DWV_VX);
  EXPECT_EQ(gnu->vendor(), DWV_GNU);
  DW_INFO_DIE* vx_die = vx->cu_die();
  DW_INFO_DIE* gnu_die = gnu->cu_die();
  const struct {
    uint16_t tag;
    const char* vx_name;
    const char* gnu_name;
    bool vx_legal;
  } tags[] = {
      {0x4088, "DW_TAG_VX_branch", "DW_TAG_user_0x4088", true},
      {0x4082, "DW_TAG_VX_assign_register", "DW_TAG_user_0x4082", true},
      {0x408A, "DW_TAG_user_0x408a", "DW_TAG_user_0x408a", false},
      {0x2E, "DW_TAG_subprogram", "DW_TAG_subprogram", true},
  };
  for (const auto& t : tags) {
    SCOPED_TRACE(t.tag);
    EXPECT_STREQ(vx_die->tag_name(t.tag), t.vx_name);
    EXPECT_STREQ(gnu_die->tag_name(t.tag), t.gnu_name);
    EXPECT_EQ(vx->legal_tag(t.tag), t.vx_legal);
  }
  EXPECT_FALSE(gnu->legal_tag(0x4088));
  EXPECT_STREQ(vx_die->attr_id_name(0x200A), "DW_AT_VX_call");
  EXPECT_STREQ(gnu_die->attr_id_name(0x200A), "DW_AT_user_0x200a");
  EXPECT_STREQ(vx_die->attr_form_name(0x81), "DW_FORM_VX_die_ref");
  EXPECT_STREQ(gnu_die->attr_form_name(0x81), "DW_FORM_user_0x81");
  EXPECT_STREQ(vx_die->aclass_name(0), "DW_ADDR_none");
  EXPECT_STREQ(vx_die->aclass_name(0x18), "DW_ADDR_VX_PTR24");
  EXPECT_STREQ(gnu_die->aclass_name(0), "DW_ADDR_user_0x0000");

  // Tags and attributes tied to the version being written, and to the unit's version.
  EXPECT_EQ(editor_->dwarf_version(), 3);  // raised by the first unit
  EXPECT_FALSE(vx->legal_attr(DW_AT_VX_trampoline));
  EXPECT_FALSE(vx->legal_tag(DW_TAG_VX_restrict_type));
  editor_->set_dwarf_version(2);
  EXPECT_TRUE(vx->legal_attr(DW_AT_VX_trampoline));
  EXPECT_TRUE(vx->legal_tag(DW_TAG_VX_restrict_type));
  EXPECT_TRUE(vx->legal_attr(0x55));    // DW_AT_ranges in a version 3 unit
  EXPECT_FALSE(gnu->legal_attr(0x55));  // ... not in version 2
  EXPECT_FALSE(gnu->legal_tag(0x37));   // DW_TAG_restrict_type
  EXPECT_TRUE(vx->legal_type_encoding(9));
  EXPECT_FALSE(gnu->legal_type_encoding(9));
  EXPECT_TRUE(gnu->legal_lang(10));
  EXPECT_FALSE(gnu->legal_lang(11));
}

TEST_F(VendorFixture, NamesPositionsAndRegisters) {
  DW_INFO_DIE* alpha = named(editor_, "alpha");
  DW_INFO_DIE* beta = named(editor_, "beta_sym");
  DW_INFO_DIE* gamma = named(editor_, "gamma");
  ASSERT_TRUE(alpha && beta && gamma);
  // A maker's entry without DW_AT_name is named by its symbol.
  EXPECT_FALSE(beta->has_attr(DW_AT_name));
  PSN p = alpha->position(true);
  EXPECT_STREQ(p.file, "vx.c");
  EXPECT_EQ(p.line, 10u);
  p = gamma->position(true);
  EXPECT_STREQ(p.file, "asm/gamma.asm");
  EXPECT_EQ(p.line, 77u);
  EXPECT_EQ(p.column, 3u);
  // Without a declaration position, the row at its address.
  p = beta->position(false);
  EXPECT_EQ(p.file, nullptr);
  // A function without a high address holds its low address only.
  EXPECT_EQ(beta->high_pc(), 0u);
  EXPECT_TRUE(beta->contains_pc(0x8060));
  EXPECT_FALSE(beta->contains_pc(0x8064));
  EXPECT_TRUE(alpha->contains_pc(0x803C));
  EXPECT_FALSE(alpha->contains_pc(0x8040));
  EXPECT_TRUE(alpha->is_global_sym());

  DW_INFO_CU* vx = info_->cu(0);
  EXPECT_STREQ(vx->reg_name(5), "AMR");
  EXPECT_STREQ(vx->reg_name(42), "CSR");
  const char* r7 = vx->reg_name(7);
  const char* r8 = vx->reg_name(8);
  const char* r9 = vx->reg_name(9);
  EXPECT_STREQ(r7, "R7");  // three formatted names stay valid at once
  EXPECT_STREQ(r8, "R8");
  EXPECT_STREQ(r9, "R9");
  EXPECT_STREQ(info_->cu(1)->reg_name(5), "R5");
  EXPECT_STREQ(vx->file_name(), "vx.c");

  // Public names: every named top-level entry but register assignments.
  std::vector<std::string> names;
  for (uint32_t i = 0; i < editor_->pubnamenum(); ++i) names.push_back(editor_->pubname(i)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta_sym", "gamma", "not_a_branch"}));
  EXPECT_EQ(editor_->pubtypenum(), 0u);
}

TEST_F(VendorFixture, LineRowsStayInTheirSequence) {
  ASSERT_EQ(editor_->linenum(), 1u);
  DW_LINE* line = editor_->debug_line(0);
  ASSERT_EQ(line->cunum(), 2u);  // both units name the same program
  DW_LINE_CU* cu = line->cu(0);
  const struct {
    uint64_t address;
    int line;  // 0: no row
    uint32_t file;
  } cases[] = {{0x8000, 1, 1}, {0x8004, 1, 1}, {0x8014, 3, 1}, {0x801C, 3, 1}, {0x8020, 0, 0}, {0x8030, 0, 0},
               {0x803C, 0, 0}, {0x8040, 1, 2}, {0x8054, 1, 2}, {0x806C, 1, 2}, {0x8070, 0, 0}, {0x7FFC, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const Dwarf32_LState* row = cu->find_lentry(c.address, nullptr);
    if (c.line == 0) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->line, c.line);
    EXPECT_EQ(row->file, c.file);
  }
  EXPECT_STREQ(cu->file_name(1, true), "/work/src/vx.c");
  EXPECT_STREQ(cu->file_name(2, true), "C:\\src\\b.c");
  EXPECT_STREQ(cu->file_name(2, false), "b.c");
  EXPECT_STREQ(cu->file_name(3, true), "/abs/c.c");
  EXPECT_STREQ(cu->file_name(0, true), "(unknown)");
  EXPECT_STREQ(cu->file_name(4, true), "(unknown)");
  EXPECT_STREQ(cu->dir_name(2), "(unknown)");
  EXPECT_EQ(cu->file_id("b.c"), 2u);
  EXPECT_EQ(cu->file_id("new.c"), 4u);
  EXPECT_EQ(cu->filenum(), 5u);

  // Rows added by editing may not go back in address.
  Dwarf32_LState row;
  row.address = 0x8060;
  cu->add_lentry(nullptr, row);
  EXPECT_EQ(editor_->error_code(), 4);
  EXPECT_STREQ(editor_->error_msg(),
               "address values within a line sequence may not decrease; ignoring request to add line number entry");
}

TEST(ValuesFixture, WideValuesAreKeptAndMissingStringsReported) {
  const std::string path = dwtest::assemble("values_le", dwtest::values_fixture());
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  dwtest::OPENED f(path);
  DW_INFO* info = f.editor->debug_info(0);
  // The last unit's header ends exactly at the end of the section: it is read, with no entries.
  ASSERT_EQ(info->cunum(), 3u);
  EXPECT_TRUE(info->cu(2)->roots().empty());
  EXPECT_EQ(info->cu(2)->end(), info->section()->size());
  EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();

  // A string offset outside .debug_str leaves the attribute without a text, and says so.
  DW_INFO_DIE* root = info->cu(0)->cu_die();
  DW_INFO_DIE::ATTR* name = nullptr;
  ASSERT_TRUE(root->has_attr(DW_AT_name, &name));
  EXPECT_EQ(name->value_class, AV_STRING);
  EXPECT_EQ(name->string(), nullptr);
  EXPECT_STREQ(root->name(false), "");
  EXPECT_EQ(f.editor->error_code(), 4);
  EXPECT_NE(std::string(f.editor->error_msg()).find("string offset 0x00000040"), std::string::npos)
      << f.editor->error_msg();

  // 64-bit constants and 8-byte addresses keep their values.
  DW_INFO_DIE* wide = root->children();
  ASSERT_NE(wide, nullptr);
  DW_INFO_DIE::ATTR* a = nullptr;
  ASSERT_TRUE(wide->has_attr(0x1c, &a));
  EXPECT_EQ(a->value_class, AV_UCONST);
  EXPECT_EQ(a->value, 0x123456789abcdef0ull);
  ASSERT_TRUE(wide->has_attr(0x1e, &a));
  EXPECT_EQ(a->sval(), -0x123456789ll);
  ASSERT_TRUE(wide->has_attr(DW_AT_external, &a));
  EXPECT_EQ(a->value, 1u);
  DW_INFO_DIE* root8 = info->cu(1)->cu_die();
  EXPECT_EQ(info->cu(1)->addr_size(), 8);
  EXPECT_STREQ(root8->name(false), "unit");
  EXPECT_EQ(root8->low_pc(), 0x100002000ull);
}

TEST(ValuesFixture, RenumberedEntriesAreFoundByTheirNewOffsets) {
  const std::string path = dwtest::assemble("values_le", dwtest::values_fixture());
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  dwtest::OPENED f(path);
  DW_INFO* info = f.editor->debug_info(0);
  DW_INFO_CU* cu = info->cu(0);
  DW_INFO_DIE* root = cu->cu_die();
  DW_INFO_DIE* wide = root->children();
  root->load();
  wide->load();
  const uint32_t old_root = root->offset(), old_wide = wide->offset();
  cu->update_offsets(0x100);
  EXPECT_EQ(root->offset(), 0x10Bu);
  EXPECT_EQ(wide->offset(), 0x10Bu + root->size());
  EXPECT_EQ(info->die(root->offset()), root);
  EXPECT_EQ(info->die(wide->offset()), wide);
  EXPECT_EQ(info->die(old_root), nullptr);
  EXPECT_EQ(info->die(old_wide), nullptr);
}

// Line and macro units that no compile unit names are kept, and written back.
TEST(OrphansFixture, UnitsNoCompileUnitNamesSurviveASave) {
  const std::string path = dwtest::assemble("orphans_le", dwtest::orphans_fixture());
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
  std::vector<std::string> before;
  {
    DWARF_EDITOR ed(of.get());
    ed.load();
    ASSERT_EQ(ed.linenum(), 1u);
    ASSERT_EQ(ed.debug_line(0)->cunum(), 1u);
    ASSERT_EQ(ed.debug_macinfo(0)->cunum(), 1u);
    before = dwtest::editor_signature(&ed);
    ASSERT_EQ(before.back(), "(unknown)/orphan.c:1@16392 end");  // no unit gives its directory
    EXPECT_EQ(ed.save(true), 0) << ed.error_msg();
  }
  const std::string out = oftest::temp_dir() + "/orphans.o";
  ASSERT_EQ(of->save_obj(out.c_str()), 0);
  dwtest::OPENED again(out);
  EXPECT_EQ(dwtest::editor_signature(again.editor), before);
  ASSERT_EQ(again.editor->macinfonum(), 1u);
  ASSERT_EQ(again.editor->debug_macinfo(0)->cunum(), 1u);
  EXPECT_EQ(again.editor->debug_macinfo(0)->cu(0)->entries()[0].text, "ORPHAN 1");
}

}  // namespace
