// Files written by the independent fixture writer, in all three format versions and both byte
// orders, read through the factory (every value where the format puts it) and written back: read,
// lock, format and save give the same bytes, again after reopening.
#include <gtest/gtest.h>

#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/vxcoff/tests/vxcoff_test_util.h"
#include "objfile/vxcoff/vxcoff_group.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;
using vxtest::CONFIG;

namespace {

// Each test of this fixture runs once per CONFIG, a format version together with a byte order. The
// list comes from configs() in the instantiation at the end, so a configuration added there is
// covered by every test here.
class VxcoffSample : public ::testing::TestWithParam<CONFIG> {};

TEST_P(VxcoffSample, ReadsEveryRecordWhereTheFormatPutsIt) {
  const CONFIG c = GetParam();
  VXCOFF_FILE* vx = vxtest::open(vxtest::sample_file(c));
  ASSERT_NE(vx, nullptr);
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  EXPECT_EQ(vx->format_version(), c.version);
  EXPECT_EQ(vx->control_endian(), c.big ? 2 : 1);
  // The sample gives headers and section contents the same byte order, so both queries must agree
  // with c.big.
  EXPECT_EQ(vx->machine_endian(), c.big ? 2 : 1);
  EXPECT_EQ(vx->machine(), OFM_KORRIN);
  EXPECT_EQ(vx->file_type(), 2);
  EXPECT_EQ(vx->vxcoff_magic(), c.version == 1 ? 0xc0 : c.version == 2 ? 0xc1 : 0xc2);
  EXPECT_TRUE(vx->has_entry_point());
  EXPECT_EQ(vx->entry_point(), 0x8000u);
  EXPECT_EQ(vx->time_stamp(), 0x5e0be100);
  EXPECT_EQ(vx->isa_version(), 6u);
  unsigned long major = 0, minor = 0;
  // The stamp 1234 is split in decimal: 1 * 1000 + 234.
  vx->vstamp_info(&major, &minor);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 234u);

  OF_SECTION_TABLE* t = vx->section_table();
  // Five sections are common to all versions; version 3 adds .grptxt, .grp, $build.attributes and
  // .debug_info.
  ASSERT_EQ(t->scnnum(), c.version == 3 ? 9u : 5u);
  VXCOFF_SECTION* text = static_cast<VXCOFF_SECTION*>(t->section_name(".text"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->exec());
  EXPECT_EQ(text->align(), 32u);
  EXPECT_EQ(text->size(), 32u);
  // Section numbers in the file count from 1, so the first section has number 1 while its id is 0.
  EXPECT_EQ(text->sh_id(), 1u);
  DATA_MAP& code = text->raw_data();
  // The sample stores this word in machine byte order, as 01 00 00 00 or 00 00 00 01. Reading the
  // same value in both cases shows that the section's map was given the right order.
  code.seek(0);
  EXPECT_EQ(code.UINT32_read(), 0x01000000u);
  OF_SECTION* data = t->section_name(".data");
  ASSERT_NE(data, nullptr);
  // The header's paddr becomes the run address and its vaddr the load address. The sample makes
  // them differ for .data so that an exchange of the two is noticed.
  EXPECT_EQ(data->run_addr(), 0x9000u);
  EXPECT_EQ(data->load_addr(), 0xa000u);
  EXPECT_EQ(static_cast<VXCOFF_SECTION*>(data)->page(), 1u);
  OF_SECTION* bss = t->section_name(".bss");
  ASSERT_NE(bss, nullptr);
  // The next three sections differ in how they occupy memory: .bss is loaded without contents,
  // .noload is allocated but not loaded, and .cinit is not allocated at all.
  EXPECT_FALSE(bss->initialized());
  EXPECT_TRUE(bss->loaded());
  EXPECT_EQ(bss->size(), 0x40u);
  OF_SECTION* noload = t->section_name(".noload");
  ASSERT_NE(noload, nullptr);
  EXPECT_TRUE(noload->allocated());
  EXPECT_FALSE(noload->loaded());
  OF_SECTION* cinit = t->section_name(".cinit");
  ASSERT_NE(cinit, nullptr);
  EXPECT_FALSE(cinit->allocated());

  // Relocations in their three forms.
  OF_RELOC_TABLE* rt = text->reloc_table(0);
  ASSERT_NE(rt, nullptr);
  ASSERT_EQ(rt->relnum(), 8u);
  VXCOFF_RELOC* r0 = static_cast<VXCOFF_RELOC*>(rt->reloc(0));
  EXPECT_STREQ(r0->r_type_name(), "R_KRNLO16");
  EXPECT_EQ(r0->sym_id(), vxfix::S_GLOBAL);
  EXPECT_EQ(r0->disp(), 0x1234);
  EXPECT_STREQ(r0->sym_name(), "_global_data_long_name");
  // The file holds 0xffff as the index in version 1 and 0xffffffff in the others; both have to
  // mean a relocation without a symbol.
  EXPECT_TRUE(rt->reloc(1)->is_internal());
  EXPECT_EQ(rt->reloc(1)->symbol(), nullptr);
  VXCOFF_RELOC* fld = static_cast<VXCOFF_RELOC*>(rt->reloc(2));
  EXPECT_EQ(fld->field_offset(), 7u);
  EXPECT_EQ(fld->field_size(), 16u);
  EXPECT_EQ(fld->container_size(), 4u);
  EXPECT_EQ(static_cast<VXCOFF_RELOC*>(rt->reloc(3))->uval(), 0xdeadbeefu);
  EXPECT_EQ(static_cast<VXCOFF_RELOC*>(rt->reloc(5))->spc(), 0x8014u);
  // Checked by name because the index varies: the group signature at slot 36 moves _printf from 37
  // to 38 in version 3.
  EXPECT_STREQ(rt->reloc(7)->sym_name(), "_printf");

  // Line numbers.
  VXCOFF_LNNO_TABLE* lt = text->lnno_table();
  // The five entries are a function entry and two lines for _main, then a function entry and one
  // line for _helper. The count per function below leaves out the function entry, which gives 2
  // and 1.
  ASSERT_EQ(lt->lnnonum(), 5u);
  VXCOFF_SYMBOL_TABLE* st = vx->vx_symbol_table();
  OF_SYMBOL* main_fn = st->symbol(vxfix::S_MAIN);
  ASSERT_NE(main_fn, nullptr);
  EXPECT_STREQ(main_fn->name(), "_main");
  EXPECT_EQ(lt->lnnonum(main_fn), 2u);
  EXPECT_EQ(lt->lnnonum(st->symbol(vxfix::S_HELPER)), 1u);
  // The run of _helper starts at entry 3, and entries have 6 bytes: 3 * 6 = 18.
  EXPECT_EQ(lt->file_offset(st->symbol(vxfix::S_HELPER)), lt->file_offset() + 18);

  // Symbols and their auxiliary entries.
  EXPECT_EQ(st->symbol(1), nullptr);  // the auxiliary slot of ".file"
  EXPECT_EQ(st->symbol(vxfix::S_FILE)->type(), OFST_FILE);
  VXCOFF_SYMBOL* file = st->vx_symbol(vxfix::S_FILE);
  // The kind of an auxiliary entry is worked out from the symbol and the format version, as the
  // entry itself carries no tag. The sample writes the same file-name entry in all versions, yet
  // version 3 takes it for a section entry.
  EXPECT_EQ(file->aux_type(), c.version == 3 ? AUX_SCN : AUX_FILE);
  if (c.version != 3) {
    EXPECT_STREQ(file->aux(0)->file.x_fname, "main.c");
  }
  VXCOFF_SYMBOL* m = st->vx_symbol(vxfix::S_MAIN);
  EXPECT_EQ(m->aux_type(), AUX_FUNC);
  EXPECT_EQ(m->binding(), OFSB_GLOBAL);
  EXPECT_EQ(m->kind(), OFSK_DEFINED);
  // A function is reported as an object here; that it is a function shows in its auxiliary kind.
  EXPECT_EQ(m->type(), OFST_OBJECT);
  EXPECT_EQ(m->size(), 16u);
  EXPECT_EQ(*m->endndx(), vxfix::S_HELPER);
  EXPECT_EQ(st->vx_symbol(vxfix::S_MAIN_BF)->aux(0)->block.x_lnno, 10);
  EXPECT_EQ(st->vx_symbol(vxfix::S_POINT)->aux_type(), AUX_TAG);
  EXPECT_EQ(st->vx_symbol(vxfix::S_POINT)->size(), 64u);
  EXPECT_EQ(st->vx_symbol(vxfix::S_EOS)->aux_type(), AUX_EOS);
  EXPECT_EQ(*st->vx_symbol(vxfix::S_EOS)->tagndx(), vxfix::S_POINT);
  VXCOFF_SYMBOL* arr = st->vx_symbol(vxfix::S_ARR);
  EXPECT_EQ(arr->aux_type(), AUX_ARRAY);
  EXPECT_EQ(arr->aux(0)->array.x_dimen[0], 10);
  // The sample writes the same layout for this entry as for the end of structure; the storage
  // class of the symbol makes the difference.
  EXPECT_EQ(st->vx_symbol(vxfix::S_TYPEDEF)->aux_type(), AUX_SYM);
  VXCOFF_SYMBOL* scn = st->vx_symbol(vxfix::S_TEXT);
  EXPECT_EQ(scn->aux_type(), AUX_SCN);
  EXPECT_EQ(scn->type(), OFST_SECTION);
  EXPECT_EQ(scn->aux(0)->scn.x_nreloc, 8);
  EXPECT_EQ(st->symbol(vxfix::S_NONAME)->name()[0], '\0');
  EXPECT_STREQ(st->symbol(vxfix::S_GLOBAL)->name(), "_global_data_long_name");
  EXPECT_EQ(st->symbol(vxfix::S_ABS)->kind(), OFSK_ABSOLUTE);
  // The slots of the undefined symbols depend on the version, so they are looked up by name.
  EXPECT_NE(st->symbol_name("_printf"), nullptr);
  EXPECT_EQ(st->symbol_name("_printf")->kind(), OFSK_UNDEFINED);

  if (c.version == 3) {
    OF_SECTION* grp = t->section_name(".grp");
    ASSERT_NE(grp, nullptr);
    OF_GROUP_TABLE* g = grp->group_api();
    ASSERT_NE(g, nullptr);
    // The group's raw words are 1, the signature's index and 6: the flag, the symbol, and the
    // number of .grptxt, which is the sixth section.
    EXPECT_TRUE(g->comdat_flag());
    ASSERT_EQ(g->memnum(), 1u);
    EXPECT_STREQ(g->member(0)->name(), ".grptxt");
    ASSERT_NE(g->symbol(), nullptr);
    EXPECT_STREQ(g->symbol()->name(), "grp_sig");
    // Membership has to be visible from both sides: the group lists the section and the section
    // points back to the group.
    EXPECT_EQ(t->section_name(".grptxt")->group(), g);
    EXPECT_TRUE(vx->build_attributes_exist());
    EXPECT_STREQ(vx->producer_name(), "vxtest");
    EXPECT_NE(t->section_name(".debug_info"), nullptr);
  }
  // Asked again because the accessors used since the first check may have reported errors of their
  // own.
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  delete vx;
}

TEST_P(VxcoffSample, SavedUnchangedGivesTheSameBytes) {
  const CONFIG c = GetParam();
  const std::string path = vxtest::sample_file(c);
  const std::string original = oftest::read_file(path);
  VXCOFF_FILE* vx = vxtest::open(path);
  ASSERT_NE(vx, nullptr);
  // The configuration is part of the file name, so the runs for different parameters do not
  // overwrite each other's output.
  const std::string saved = vxtest::save(vx, "saved_" + vxtest::config_name(c) + ".out");
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  // Compared inside EXPECT_TRUE so that a failure prints the first difference and not two whole
  // binary files.
  EXPECT_TRUE(saved == original) << vxtest::first_difference(saved, original);
  // Reopened for editing and saved again: the same bytes once more.
  EXPECT_EQ(vx->reopen_for_editing(), 0);
  const std::string again = vxtest::save(vx, "again_" + vxtest::config_name(c) + ".out");
  EXPECT_TRUE(again == original) << vxtest::first_difference(again, original);
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  delete vx;
  // The written file reads back to the same bytes as well.
  VXCOFF_FILE* back = vxtest::open(oftest::temp_dir() + "/again_" + vxtest::config_name(c) + ".out");
  ASSERT_NE(back, nullptr);
  // Saving the reopened output a third time, from a fresh object, shows that the result does not
  // depend on state left in the first one.
  const std::string third = vxtest::save(back, "third_" + vxtest::config_name(c) + ".out");
  EXPECT_TRUE(third == original) << vxtest::first_difference(third, original);
  delete back;
}

// The generated names become part of the test names, which googletest requires to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, VxcoffSample, ::testing::ValuesIn(vxtest::configs()),
                         [](const ::testing::TestParamInfo<CONFIG>& info) { return vxtest::config_name(info.param); });

}  // namespace
