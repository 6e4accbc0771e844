// VX-COFF symbols, relocations, line numbers and groups: their mapping onto the model, the file's
// preparation for writing (ordering, scope links, stripping) and the renumbering of references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/DEBUG/debug_options.h"
#include "base/XML/xmlgen.h"
#include "objfile/vxcoff/tests/vxcoff_test_util.h"
#include "objfile/vxcoff/vxcoff_group.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;

namespace {

// Makes an empty file object for the one machine these tests use. The caller owns it and has to
// delete it; symbols, sections and tables obtained from it belong to it.
VXCOFF_FILE* new_file(int version = 3) {
  return OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, version, OFM_KORRIN)->VXCOFF_api();
}

// Appends a symbol through the setters, as a client of the library would. Without a section the
// symbol keeps the section number that new_symbol() gave it. Each auxiliary entry takes a slot of
// its own, so aux also decides the index of the next symbol added.
VXCOFF_SYMBOL* add(VXCOFF_FILE* vx, const char* name, int sclass, OF_SECTION* section = nullptr,
                   unsigned type = 0, unsigned aux = 0) {
  VXCOFF_SYMBOL* s = static_cast<VXCOFF_SYMBOL*>(vx->symbol_table()->new_symbol());
  s->set_name(name);
  s->set_storage_class(sclass);
  s->set_vxcoff_type(type);
  if (section) s->set_section(section);
  if (aux) s->set_auxnum(aux);
  return s;
}

// Lists the names in table order. Auxiliary entries occupy ids as well, so the walk goes through
// next_symbol_id(): after a symbol at 0 with one entry comes id 2. Ids that yield no symbol are
// skipped.
std::vector<std::string> names(OF_SYMBOL_TABLE* t) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < t->symnum(); i = t->next_symbol_id(i))
    if (OF_SYMBOL* s = t->symbol(i)) out.push_back(s->name());
  return out;
}

// ---------------------------------------------------------------- symbols

TEST(VxcoffSymbol, KindBindingAndTypeFromTheEntry) {
  VXCOFF_FILE* vx = new_file();
  OF_SECTION* text = vx->section_table()->new_section(".text");
  // With .text this makes four sections, so section number 5 in the table below names none. That
  // row must still be a defined symbol, because the kind depends on the number alone.
  for (int i = 0; i < 3; ++i) vx->section_table()->new_section(".x");
  VXCOFF_SYMBOL* s = add(vx, "s", C_EXT);
  // One symbol is reused for all rows. Number 0 means undefined, 0xffff absolute and 0xfffe debug;
  // other numbers refer to a section. The binding follows the storage class, and the type depends
  // on both.
  const struct {
    uint16_t scnum;
    int sclass;
    int kind, binding, type;
    bool refs;
  } rows[] = {
      {0xfffe, C_EXT, OFSK_DEBUG, OFSB_GLOBAL, OFST_NONE, false},
      {3, C_STAT, OFSK_DEFINED, OFSB_LOCAL, OFST_OBJECT, true},
      {3, C_LABEL, OFSK_DEFINED, OFSB_LOCAL, OFST_NONE, true},
      {0, C_EXTREF, OFSK_UNDEFINED, OFSB_GLOBAL, OFST_NONE, false},
      {0xffff, C_SYSTEM, OFSK_ABSOLUTE, OFSB_GLOBAL, OFST_NONE, false},
      {5, C_NULL, OFSK_DEFINED, OFSB_UNKNOWN, OFST_OBJECT, true},
      {0xfffe, C_FILE, OFSK_DEBUG, OFSB_LOCAL, OFST_FILE, false},
      {2, C_EMOG, OFSK_DEFINED, OFSB_GLOBAL, OFST_OBJECT, true},
  };
  for (const auto& r : rows) {
    // Written straight into the record because set_section() takes only an existing section, which
    // the special numbers and 5 do not have.
    s->syment().n_scnum = r.scnum;
    s->set_storage_class(r.sclass);
    EXPECT_EQ(s->kind(), r.kind) << r.scnum << " " << r.sclass;
    EXPECT_EQ(s->binding(), r.binding) << r.sclass;
    EXPECT_EQ(s->type(), r.type) << r.scnum << " " << r.sclass;
    EXPECT_EQ(s->refs_section(), r.refs);
  }
  // Back to the regular setter: it stores number 1 for the first section, which section_id()
  // reports as id 0.
  s->set_section(text);
  EXPECT_EQ(s->section_id(), 0u);
  EXPECT_EQ(s->section(), text);
  // A function is never of type function.
  s->set_storage_class(C_EXT);
  s->set_derived_type(1, DT_FCN);
  EXPECT_EQ(s->type(), OFST_OBJECT);
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  delete vx;
}

TEST(VxcoffSymbol, SettersAndTheirRefusals) {
  VXCOFF_FILE* vx = new_file();
  VXCOFF_SYMBOL* s = add(vx, "s", C_STATLAB);
  // The binding has no field of its own; changing it replaces the storage class by its
  // counterpart. A static label becomes C_EXTLAB here, and C_EXT becomes C_STAT further down.
  s->set_binding(OFSB_GLOBAL);
  EXPECT_EQ(s->storage_class(), C_EXTLAB);
  s->set_storage_class(C_EXT);
  s->set_binding(OFSB_LOCAL);
  EXPECT_EQ(s->storage_class(), C_STAT);
  // A refused binding reports an error and leaves the storage class alone, which is checked after
  // both refusals. The error is cleared after each step so that the next text compared is the new
  // one.
  s->set_binding(OFSB_WEAK);
  EXPECT_STREQ(vx->error_text(), "Weak symbol binding not supported for VX-COFF");
  vx->clear_error();
  s->set_binding(9);
  EXPECT_STREQ(vx->error_text(), "Invalid symbol binding value 0x9");
  vx->clear_error();
  EXPECT_EQ(s->storage_class(), C_STAT);
  // The basic type has four bits: 17 is 0x11, and 0x11 & 0xf leaves 1. The value is stored
  // truncated and reported, not refused.
  s->set_basic_type(17);
  EXPECT_EQ(s->basic_type(), 1u);
  EXPECT_STREQ(vx->error_text(), "Fundamental type 17 truncated to four bits");
  vx->clear_error();
  s->set_vxcoff_type(0);
  // Above the four bits of the basic type each derived type takes two, so the second starts at bit
  // 6: DT_PTR is 1, and 1 << 6 = 0x40. The type was reset to 0 first to drop the 1 left from
  // above.
  s->set_derived_type(2, DT_PTR);
  EXPECT_EQ(s->vxcoff_type(), 0x40u);
  // A defined symbol needs a section, which a kind alone does not name, so this setter refuses it.
  s->set_kind(OFSK_DEFINED);
  EXPECT_NE(std::string(vx->error_text()).find("you must use set_section()"), std::string::npos);
  vx->clear_error();
  s->set_kind(OFSK_COMMON);
  EXPECT_STREQ(vx->error_text(), "Invalid symbol kind 4");
  vx->clear_error();
  s->set_kind(OFSK_ABSOLUTE);
  EXPECT_EQ(s->kind(), OFSK_ABSOLUTE);
  s->set_size(4);  // no auxiliary entry: no size field
  EXPECT_STREQ(vx->error_text(), "Cannot set size of symbols with storage class C_STAT");
  delete vx;
}

TEST(VxcoffSymbol, AuxiliaryKindOfAFileSymbolDependsOnTheVersion) {
  for (int version : {1, 2, 3}) {
    VXCOFF_FILE* vx = new_file(version);
    VXCOFF_SYMBOL* f = add(vx, ".file", C_FILE, nullptr, 0, 1);
    EXPECT_EQ(f->aux_type(), version == 3 ? AUX_SCN : AUX_FILE);
    VXCOFF_SYMBOL* label = add(vx, "l", C_LABEL, nullptr, 0, 1);
    // An entry may exist without a known kind: the label has one auxiliary slot, but its storage
    // class gives it no meaning.
    EXPECT_EQ(label->aux_type(), AUX_NONE);
    delete vx;
  }
}

// Names of exactly 8 characters stay inline without a NUL; longer and empty names go to the
// string table.
TEST(VxcoffSymbol, NamesInlineAndInTheStringTable) {
  VXCOFF_FILE* vx = new_file(1);
  add(vx, "eightchr", C_STAT);
  add(vx, "ninechars", C_STAT);
  add(vx, "", C_STAT);
  const std::string bytes = vxtest::save(vx, "symnames.out");
  delete vx;
  VXCOFF_FILE* back = vxtest::open(oftest::temp_dir() + "/symnames.out");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(names(back->symbol_table()), (std::vector<std::string>{"eightchr", "ninechars", ""}));
  // The table's position comes from the file read back, so the check does not rely on a fixed
  // layout of the headers.
  const size_t symbols = back->vx_symbol_table()->file_offset();
  EXPECT_EQ(bytes.substr(symbols, 8), "eightchr");
  // The string table is the end of the file. Its length counts itself: 4 bytes of length, 10 for
  // "ninechars" with its NUL and 1 for the empty name make 15, or 0x0f.
  EXPECT_EQ(bytes.substr(bytes.size() - 15), std::string("\x0f\0\0\0ninechars\0\0", 15));
  delete back;
}

// Every auxiliary entry of a symbol survives a rewrite, also after the first; so do a label's.
TEST(VxcoffSymbol, AuxiliaryEntriesAfterTheFirstAreKept) {
  for (int version : {1, 3})
    for (bool big : {false, true}) {
      vxfix::FILE_DESC d;
      d.version = version;
      d.big = big;
      // The first two parts have exactly 18 characters and fill their entries without a NUL, so a
      // long file name spreads over consecutive entries.
      vxfix::AUX part1(vxfix::A_FILE), part2(vxfix::A_FILE), part3(vxfix::A_FILE);
      part1.text = "a_very_long_source";
      part2.text = "_file_name_spread_";
      part3.text = "over_three.c";
      d.symbols = {vxfix::sym(".file", 0, 0xfffe, 0, C_FILE, {part1, part2, part3}),
                   vxfix::sym("lab", 4, 0xffff, 0, C_LABEL, {part1}), vxfix::sym("after", 8, 0xffff, 0, C_STAT)};
      const std::string original = vxfix::write_file(d);
      VXCOFF_FILE* vx = vxtest::open(vxtest::write_temp("multiaux.out", original));
      ASSERT_NE(vx, nullptr);
      VXCOFF_SYMBOL* f = vx->vx_symbol_table()->vx_symbol(0);
      ASSERT_EQ(f->auxnum(), 3u);
      // In version 3 the entries of a file symbol count as section entries, so only version 1 is
      // read as text. The byte comparison below covers both.
      if (version == 1) {
        EXPECT_EQ(std::string(f->aux(2)->file.x_fname, 12), "over_three.c");
      }
      // The walk has to step over all entries of a symbol: .file takes slots 0 to 3, lab 4 and 5,
      // and after 6.
      EXPECT_EQ(names(vx->symbol_table()), (std::vector<std::string>{".file", "lab", "after"}));
      const std::string saved = vxtest::save(vx, "multiaux_saved.out");
      EXPECT_TRUE(saved == original) << vxtest::first_difference(saved, original);
      delete vx;
    }
}

// Locals and defined functions, then the other globals (absolute and debug functions included),
// then the undefined ones; references follow.
TEST(VxcoffSymbol, SortKeepsEveryGroupInOrderAndRenumbersReferences) {
  VXCOFF_FILE* vx = new_file(2);
  OF_SECTION* text = vx->section_table()->new_section(".text");
  text->set_exec();
  const unsigned char code[16] = {};
  text->write_to_raw_data(code, 16, 0);
  add(vx, "L1", C_STAT, text);
  add(vx, "G1", C_EXT, text);
  VXCOFF_SYMBOL* u1 = add(vx, "U1", C_EXT);
  // F1 is global, but a function defined in a section, so it sorts with the locals. AF and DF
  // below are functions too; being absolute and debug, they stay with the other globals.
  add(vx, "F1", C_EXT, text, DT_FCN << 4, 0);
  VXCOFF_SYMBOL* absf = add(vx, "AF", C_EXTREF, nullptr, DT_FCN << 4);
  absf->set_kind(OFSK_ABSOLUTE);
  VXCOFF_SYMBOL* dbgf = add(vx, "DF", C_EXTREF, nullptr, DT_FCN << 4);
  dbgf->set_kind(OFSK_DEBUG);
  add(vx, "L2", C_STAT, text);
  OF_RELOC* r = text->new_reloc(false);
  r->set_type(vx->machine_reloc_type(17ul));  // R_RELLONG, symbol-relative
  r->set_offset(4);
  r->set_symbol(u1);
  vx->vx_symbol_table()->sort_symbols();
  // Within each group the order of creation is kept: L1, F1, L2, then G1, AF, DF, then U1.
  EXPECT_EQ(names(vx->symbol_table()), (std::vector<std::string>{"L1", "F1", "L2", "G1", "AF", "DF", "U1"}));
  // None of these symbols has auxiliary entries, so the index equals the position: U1 moved from 2
  // to 6, and the relocation must have followed it.
  EXPECT_EQ(r->sym_id(), 6u);
  EXPECT_EQ(r->symbol(), u1);
  delete vx;
}

// Scope links: a function and its .bf to the entry after .ef, a .bb to the entry after its .eb, a
// tag to the entry after its end of structure, which takes the tag's index, size and type.
TEST(VxcoffSymbol, ScopeLinksAndUnbalancedScopes) {
  VXCOFF_FILE* vx = new_file(3);
  OF_SECTION* text = vx->section_table()->new_section(".text");
  // Each symbol with an auxiliary entry takes two slots: f 0, .bf 2, .bb 4, .eb 6, .ef 8, st 10.
  // The member m has none and takes slot 12, .eos 13 and end 15. The links checked below follow
  // from these positions.
  VXCOFF_SYMBOL* f = add(vx, "f", C_EXT, text, DT_FCN << 4, 1);
  VXCOFF_SYMBOL* bf = add(vx, ".bf", C_FCN, text, 0, 1);
  VXCOFF_SYMBOL* bb = add(vx, ".bb", C_BLOCK, text, 0, 1);
  add(vx, ".eb", C_BLOCK, text, 0, 1);
  add(vx, ".ef", C_FCN, text, 0, 1);
  VXCOFF_SYMBOL* tag = add(vx, "st", C_STRTAG, nullptr, 8, 1);
  tag->set_size(96);
  add(vx, "m", 8);
  VXCOFF_SYMBOL* eos = add(vx, ".eos", C_EOS, nullptr, 0, 1);
  // Gives the tag's link a symbol to point at: .eos ends at slot 14, so the entry after it is 15.
  add(vx, "end", C_STAT);
  // Called directly here, without a save, so that the links can be inspected on the symbols that
  // were just built.
  vx->vx_symbol_table()->update_aux_entries();
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  EXPECT_EQ(*f->endndx(), 10u);
  EXPECT_EQ(*bf->endndx(), 10u);
  // The inner block links to the entry after its own .eb, 6 + 2 = 8, and not to the end of the
  // function.
  EXPECT_EQ(*bb->endndx(), 8u);
  EXPECT_EQ(*tag->endndx(), 15u);
  EXPECT_EQ(*eos->tagndx(), tag->id());
  EXPECT_EQ(eos->size(), 96u);
  EXPECT_EQ(eos->vxcoff_type(), 8u);
  delete vx;
  VXCOFF_FILE* bad = new_file(3);
  // A scope end without a matching .bf must be reported as unbalanced.
  add(bad, ".ef", C_FCN, nullptr, 0, 1);
  bad->vx_symbol_table()->update_aux_entries();
  EXPECT_STREQ(bad->error_text(), "debug symbols that delimit function and lexical block scopes are not balanced");
  delete bad;
}

TEST(VxcoffSymbol, DebugSymbolsAreStripped) {
  VXCOFF_FILE* vx = vxtest::open(vxtest::sample_file({3, false}));
  ASSERT_NE(vx, nullptr);
  VXCOFF_SYMBOL_TABLE* t = vx->vx_symbol_table();
  // Removes the symbols that only describe types and scopes, together with their auxiliary
  // entries; the names expected to be gone are listed below.
  t->delete_coff_debug();
  std::vector<std::string> left = names(t);
  for (const char* gone : {"point", "pt_t", ".bf", ".ef", ".bb", ".eb", ".eos", "x", "y"})
    EXPECT_EQ(std::count(left.begin(), left.end(), std::string(gone)), 0) << gone;
  // The symbols that stay lose their type details as well: just the plain types 0 and 4 remain,
  // and an auxiliary entry remains only if it describes a section.
  for (unsigned i = 0; i < t->symnum(); i = t->next_symbol_id(i)) {
    VXCOFF_SYMBOL* s = t->vx_symbol(i);
    EXPECT_TRUE(s->vxcoff_type() == 0 || s->vxcoff_type() == 4) << s->name();
    EXPECT_TRUE(s->auxnum() == 0 || s->aux_type() == AUX_SCN) << s->name();
  }
  // The relocation against the long-named global follows it.
  OF_RELOC* r = vx->section_table()->section(0)->reloc_table(0)->reloc(0);
  EXPECT_STREQ(r->sym_name(), "_global_data_long_name");
  delete vx;
}

TEST(VxcoffSymbol, ChangingTheAuxiliaryCountMovesTheFollowingSymbols) {
  VXCOFF_FILE* vx = new_file(3);
  OF_SECTION* text = vx->section_table()->new_section(".text");
  // With one auxiliary entry a covers slots 0 and 1, which puts b at 2.
  VXCOFF_SYMBOL* a = add(vx, "a", C_STAT, text, 0x24, 1);
  VXCOFF_SYMBOL* b = add(vx, "b", C_EXT, text);
  OF_RELOC* r = text->new_reloc(false);
  r->set_type(vx->machine_reloc_type(17ul));
  r->set_symbol(b);
  EXPECT_EQ(r->sym_id(), 2u);
  // The entries of a symbol follow it directly, so a second one pushes b from 2 to 3, and the
  // relocation's index moves along.
  a->set_auxnum(2);
  EXPECT_EQ(b->id(), 3u);
  EXPECT_EQ(r->sym_id(), 3u);
  // symnum() counts slots and not symbols: three for a and one for b.
  EXPECT_EQ(vx->symbol_table()->symnum(), 4u);
  b->set_auxnum(1);  // the last symbol: only the count grows
  EXPECT_EQ(vx->symbol_table()->symnum(), 5u);
  EXPECT_EQ(b->id(), 3u);
  // Shrinking works the same way: a keeps slot 0 alone, and b moves down to 1.
  a->set_auxnum(0);
  EXPECT_EQ(b->id(), 1u);
  EXPECT_EQ(r->sym_id(), 1u);
  delete vx;
}

// A null symbol stands for a deleted function up to the end of its .bf scope; a next-symbol index
// that does not lie beyond it removes the null symbol alone and the walk goes on.
TEST(VxcoffSymbol, NullSymbolsAreRemovedAndTheWalkAdvances) {
  // The slots are: null symbol 0, .bf 1 with its entry at 2, keep 3, second null symbol 4, kept 5.
  // The value under test is the next-symbol index in the entry of .bf: 4 lies beyond the scope,
  // while 0 and 1 do not.
  for (uint32_t next : {4u, 0u, 1u}) {
    vxfix::FILE_DESC d;
    d.version = 3;
    d.symbols = {vxfix::sym("", 0, 0xfffe, 0, C_NULL), vxfix::sym(".bf", 0, 0xfffe, 0, C_FCN,
                                                                 {vxfix::aux_block(0, 1, 0, 0, next)}),
                 vxfix::sym("keep", 0, 0xffff, 0, C_STAT), vxfix::sym("", 0, 0xffff, 0, C_NULL),
                 vxfix::sym("kept", 0, 0xffff, 0, C_STAT)};
    VXCOFF_FILE* vx = vxtest::open(vxtest::write_temp("nulls.out", vxfix::write_file(d)));
    ASSERT_NE(vx, nullptr);
    vx->vx_symbol_table()->delete_null_symbols();
    const std::vector<std::string> left = names(vx->symbol_table());
    // With 4, slots 0 to 3 go as one deleted function and the null symbol at 4 goes by itself,
    // leaving kept. With 0 all five symbols stay. With 1 the two null symbols are removed and the
    // rest remains.
    if (next == 4)
      EXPECT_EQ(left, (std::vector<std::string>{"kept"}));
    else if (next == 0)
      EXPECT_EQ(left, (std::vector<std::string>{"", ".bf", "keep", "", "kept"}));
    else
      EXPECT_EQ(left, (std::vector<std::string>{".bf", "keep", "kept"}));
    delete vx;
  }
}

// ---------------------------------------------------------------- relocations

TEST(VxcoffReloc, VersionOneSymbolIndexesAndForms) {
  vxfix::FILE_DESC d;
  d.version = 1;
  d.big = true;
  vxfix::SECTION text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x1000;
  text.flags = 0x20;
  text.raw = std::string(32, '\0');
  text.size = 32;
  auto sym_reloc = [](uint32_t addr, uint16_t type, uint32_t index) {
    vxfix::RELOC r(addr, type, vxfix::R_SYMBOL);
    r.symndx = index;
    return r;
  };
  // In big-endian order this value is ff ff 00 00, the same bytes as index 0xffff with
  // displacement 0 in the entry before it. Only the relocation type tells the two forms apart.
  vxfix::RELOC value(0x1004, 0x4013, vxfix::R_VALUE);
  value.value = 0xffff0000;
  vxfix::RELOC word(0x1008, 16, vxfix::R_SYMBOL);
  text.relocs = {sym_reloc(0x1000, 17, 0xffff), value, word, sym_reloc(0x100c, 17, 0x8000),
                 sym_reloc(0x1010, 9999, 0)};
  d.sections = {text};
  d.symbols = {vxfix::sym("s", 0, 1, 0, C_EXT)};
  VXCOFF_FILE* vx = vxtest::open(vxtest::write_temp("relocs_v1.out", vxfix::write_file(d)));
  ASSERT_NE(vx, nullptr);
  OF_RELOC_TABLE* t = vx->section_table()->section(0)->reloc_table(0);
  ASSERT_EQ(t->relnum(), 5u);
  EXPECT_TRUE(t->reloc(0)->is_internal());
  // Version 1 stores 16-bit indexes. 0xffff is widened to 0xffffffff, so "no symbol" has the same
  // value in all versions.
  EXPECT_EQ(t->reloc(0)->sym_id(), 0xfffffffful);
  EXPECT_EQ(t->reloc(0)->symbol(), nullptr);
  EXPECT_FALSE(t->reloc(1)->is_internal());  // the same bytes in the value form: a value
  EXPECT_EQ(static_cast<VXCOFF_RELOC*>(t->reloc(1))->uval(), 0xffff0000u);
  VXCOFF_RELOC* w = static_cast<VXCOFF_RELOC*>(t->reloc(2));  // R_RELWORD: from its template
  // The type of this entry has the symbol form, which has no room for field sizes, so they come
  // from what is known about the type.
  EXPECT_EQ(w->field_size(), 16u);
  EXPECT_EQ(w->field_offset(), 0u);
  EXPECT_EQ(w->container_size(), 16u);
  EXPECT_EQ(t->reloc(3)->sym_id(), 0xffff8000ul);  // widened with its sign
  EXPECT_EQ(t->reloc(3)->symbol(), nullptr);
  // A type without a known name is shown by its number in hex: 9999 is 0x270f.
  EXPECT_STREQ(t->reloc(4)->r_type_name(), "R_0x270f");
  // Section-relative offsets count from the load address.
  EXPECT_EQ(t->reloc(2)->scnrel_offset(), 8u);
  t->reloc(2)->set_scnrel_offset(0x20);
  EXPECT_EQ(t->reloc(2)->offset(), 0x1020u);
  // The lock drops the entry of an unknown type and orders the rest by address.
  vxtest::save(vx, "relocs_v1_saved.out");
  EXPECT_EQ(t->relnum(), 4u);
  // The count in the section header must follow the table, or the header would announce an entry
  // that is not written.
  EXPECT_EQ(static_cast<VXCOFF_SECTION*>(vx->section_table()->section(0))->section_header().nreloc(), 4u);
  std::vector<unsigned long> offsets;
  for (unsigned i = 0; i < t->relnum(); ++i) {
    offsets.push_back(t->reloc(i)->offset());
    // After sorting, the ids are renumbered to match the positions.
    EXPECT_EQ(t->reloc(i)->id(), i);
  }
  EXPECT_EQ(offsets, (std::vector<unsigned long>{0x1000, 0x1004, 0x100c, 0x1020}));
  delete vx;
}

TEST(VxcoffReloc, SettersRewriteTheImageOnceLocked) {
  VXCOFF_FILE* vx = new_file(2);
  OF_SECTION* text = vx->section_table()->new_section(".text");
  const unsigned char code[8] = {};
  text->write_to_raw_data(code, 8, 0);
  // Created in descending order on purpose: the lock has to sort them, so the entry at offset 0
  // comes first.
  for (unsigned long at : {4ul, 0ul}) {
    OF_RELOC* r = text->new_reloc(false);
    r->set_type(vx->machine_reloc_type(0x4013ul));
    r->set_offset(at);
  }
  // State 1 locks the file, which sorts the relocations and builds their raw image. From then on a
  // setter has to change the image too, or the written file would keep the old value.
  EXPECT_EQ(vx->set_state(1), 0);
  VXCOFF_RELOC_TABLE* t = static_cast<VXCOFF_RELOC_TABLE*>(text->reloc_table(0));
  EXPECT_EQ(t->reloc(0)->offset(), 0u);
  static_cast<VXCOFF_RELOC*>(t->reloc(1))->set_uval(0x1234);
  DATA_MAP* image = t->raw_data();
  // Entries have 12 bytes in this version. Entry 1 therefore starts at 12, and its value follows
  // the 4-byte address.
  image->seek(12 + 4);
  EXPECT_EQ(image->UINT32_read(), 0x1234u);
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  delete vx;
}

// ---------------------------------------------------------------- line numbers

struct LINE_FILE {
  // Owns the other two members; whoever calls line_file() deletes it.
  VXCOFF_FILE* vx;
  VXCOFF_SECTION* text;
  VXCOFF_LNNO_TABLE* lines;
};

// Function a (value 0x200) and b (0x100), each with a function entry and line entries.
LINE_FILE line_file() {
  VXCOFF_FILE* vx = new_file(3);
  VXCOFF_SECTION* text = static_cast<VXCOFF_SECTION*>(vx->section_table()->new_section(".text"));
  // The function with the higher address is created first, so the order by address differs from
  // the order of creation.
  VXCOFF_SYMBOL* a = add(vx, "a", C_EXT, text, DT_FCN << 4, 1);
  a->set_value(0x200);
  // Scope symbols accompany each function so that its links can be filled in when the file is
  // saved.
  add(vx, ".bf", C_FCN, text, 0, 1);
  add(vx, ".ef", C_FCN, text, 0, 1);
  VXCOFF_SYMBOL* b = add(vx, "b", C_EXT, text, DT_FCN << 4, 1);
  b->set_value(0x100);
  add(vx, ".bf", C_FCN, text, 0, 1);
  add(vx, ".ef", C_FCN, text, 0, 1);
  VXCOFF_LNNO_TABLE* lines = text->lnno_table();
  auto entry = [lines](VXCOFF_SYMBOL* f, uint32_t addr, uint16_t line) {
    VXCOFF_LNNO* e = lines->new_lnno(f);
    if (line == 0)
      e->set_symndx(f->id());
    else
      e->record() = {addr, line};
  };
  entry(a, 0, 0);
  entry(a, 0x208, 2);
  entry(a, 0x80000000, 3);  // compared as a signed address: before 0x200
  entry(b, 0, 0);
  entry(b, 0x100, 1);
  return {vx, text, lines};
}

TEST(VxcoffLines, RunsSortByFunctionThenAddress) {
  LINE_FILE lf = line_file();
  OF_SYMBOL_TABLE* st = lf.vx->symbol_table();
  OF_SYMBOL* a = st->symbol_name("a");
  OF_SYMBOL* b = st->symbol_name("b");
  // A known base makes the offsets below easy to check. No sort is requested; the queries per
  // function have to see the sorted runs by themselves.
  lf.lines->set_file_offset(0x400);
  // Function entries are not counted: b has one line and a has two.
  EXPECT_EQ(lf.lines->lnnonum(b), 1u);
  EXPECT_EQ(lf.lines->file_offset(b), 0x400u);
  EXPECT_EQ(lf.lines->lnnonum(a), 2u);
  // The run of b comes first with two entries of 6 bytes, so the run of a starts 12 bytes later.
  EXPECT_EQ(lf.lines->file_offset(a), 0x400u + 12);
  // Entry 2 is the function entry of a. 0x80000000 is negative as a signed address, so it comes
  // before 0x208. The cast through int32_t keeps the sign where long has 64 bits.
  EXPECT_EQ(lf.lines->lnno(3)->paddr(), static_cast<long>(static_cast<int32_t>(0x80000000)));
  EXPECT_EQ(lf.lines->lnno(4)->paddr(), 0x208);
  OF_SYMBOL* none = lf.vx->symbol_table()->new_symbol();
  // A symbol without lines is no error: count and offset are both 0. An index past the last entry,
  // as below, gives null and an error.
  EXPECT_EQ(lf.lines->lnnonum(none), 0u);
  EXPECT_EQ(lf.lines->file_offset(none), 0u);
  EXPECT_EQ(lf.lines->lnno(5), nullptr);
  EXPECT_STREQ(lf.vx->error_text(), "request for line number entry 5 which does not exist");
  delete lf.vx;
}

// The caller holding the function or its entries may still read them (with the pools off, the
// sanitizer build sees any freed under their holder); edits of the entries reach no table.
TEST(VxcoffLines, RunOfADeletedFunctionGoes) {
  // In force before the file is built, so that its symbols and line entries come from the heap and
  // not from the pools.
  oftest::HEAP_ONLY<VXCOFF_LNNO> lnno_heap;
  oftest::HEAP_ONLY<VXCOFF_SYMBOL> symbol_heap;
  LINE_FILE lf = line_file();
  OF_SYMBOL* a = lf.vx->symbol_table()->symbol(0);
  ASSERT_STREQ(a->name(), "a");
  std::vector<std::pair<VXCOFF_LNNO*, unsigned>> held;
  // Entries 0 to 2 belong to a as long as the order of creation stands. Their line numbers are
  // remembered to compare them after the deletion.
  for (unsigned long i = 0; i < 3; ++i) held.emplace_back(lf.lines->lnno(i), lf.lines->lnno(i)->lnno());
  // Deleting only marks the symbol; the purge removes it with its line entries and renumbers the
  // rest.
  lf.vx->symbol_table()->delete_symbol(0);  // a
  lf.vx->symbol_table()->purge_deleted_symbols();
  // Of five entries the three of a are gone, and the function entry and line of b remain. The
  // section header's count must agree.
  EXPECT_EQ(lf.lines->lnnonum(), 2u);
  EXPECT_EQ(lf.text->section_header().nlnno(), 2u);
  OF_SYMBOL* b = lf.vx->symbol_table()->symbol_name("b");
  // a took two slots, so b moves from 6 to 4. The scope symbols of a are still there.
  EXPECT_EQ(b->id(), 4u);
  EXPECT_EQ(lf.lines->lnnonum(b), 1u);
  EXPECT_TRUE(a->retired());
  EXPECT_STREQ(a->name(), "a");
  for (const auto& h : held) {
    EXPECT_TRUE(h.first->retired());
    EXPECT_EQ(h.first->lnno(), h.second);
  }
  // A retired entry can still be edited, but pointing it at b must not add it to the run of b.
  held[0].first->set_symndx(b->id());
  EXPECT_EQ(lf.lines->lnnonum(b), 1u);
  delete lf.vx;
}

TEST(VxcoffLines, WrittenAndReadBackWithTheirFunctions) {
  LINE_FILE lf = line_file();
  vxtest::save(lf.vx, "lines.out");
  EXPECT_FALSE(lf.vx->error_is_set()) << lf.vx->error_text();
  delete lf.vx;
  VXCOFF_FILE* vx = vxtest::open(oftest::temp_dir() + "/lines.out");
  ASSERT_NE(vx, nullptr);
  VXCOFF_SECTION* text = vx->vx_section_table()->vx_section(0);
  VXCOFF_SYMBOL* a = static_cast<VXCOFF_SYMBOL*>(vx->symbol_table()->symbol_name("a"));
  EXPECT_EQ(text->lnno_table()->lnnonum(a), 2u);
  // The function's line pointer is where its run starts in the file.
  EXPECT_EQ(a->aux(0)->func.x_lnnoptr, text->lnno_table()->file_offset(a));
  // The run of b was sorted in front, two entries of 6 bytes, so a starts 12 bytes into the
  // section's line numbers.
  EXPECT_EQ(text->lnno_table()->file_offset(a), text->section_header().lnnoptr() + 12);
  delete vx;
}

TEST(VxcoffLines, XmlOfATableThatStartsWithALineEntry) {
  VXCOFF_FILE* vx = new_file(3);
  VXCOFF_SECTION* text = static_cast<VXCOFF_SECTION*>(vx->section_table()->new_section(".text"));
  VXCOFF_SYMBOL* f = add(vx, "f", C_EXT, text, DT_FCN << 4, 1);
  // The entry is attached to a function, but the table has no function entry in front of it, so
  // the output must not open or close a function element.
  text->lnno_table()->new_lnno(f)->record() = {0x10, 4};
  const std::string path = oftest::temp_dir() + "/lines.xml";
  FILE* out = std::fopen(path.c_str(), "w");
  XMLGEN xml(out);
  text->lnno_table()->save_xml(xml);
  // Closed before reading so that the buffered output has reached the file.
  std::fclose(out);
  const std::string text_xml = oftest::read_file(path);
  EXPECT_EQ(text_xml.find("<function>"), std::string::npos) << text_xml;
  EXPECT_NE(text_xml.find("<line_numbers>\n   <line_entry>"), std::string::npos) << text_xml;
  delete vx;
}

// ---------------------------------------------------------------- groups

TEST(VxcoffGroup, MembersSignatureAndLimits) {
  VXCOFF_FILE* vx = new_file(3);
  OF_SECTION_TABLE* t = vx->section_table();
  OF_SECTION* m1 = t->new_section(".m1");
  OF_SECTION* m2 = t->new_section(".m2");
  OF_GROUP_TABLE* g = t->new_group(".grp");
  ASSERT_NE(g, nullptr);
  VXCOFF_SECTION* gs = static_cast<VXCOFF_SECTION*>(g->section_api());
  // new_group() itself has to set the flags and the unit size that mark a section as a group;
  // nothing in the test does.
  EXPECT_TRUE(gs->is_group_flag());
  EXPECT_TRUE(gs->copy_flag());
  EXPECT_EQ(gs->obj_unit_size(), 8u);
  g->add_member(m1);
  g->add_member(m2);
  // Adding a member also marks the member's own section, so that membership can be told from its
  // header flags.
  EXPECT_TRUE(static_cast<VXCOFF_SECTION*>(m1)->in_group_flag());
  g->set_comdat_flag();
  add(vx, ".file", C_FILE);  // symbol index 0 means no symbol: the signature comes later
  // Locking without a signature symbol reports it and writes nothing.
  g->lock_group_table();
  EXPECT_STREQ(vx->error_text(), "a symbol has not been specified for the group section .grp");
  vx->clear_error();
  OF_SYMBOL* sig = add(vx, "sig", C_EXT, m1);
  g->set_symbol(sig);
  EXPECT_EQ(g->symbol(), sig);
  g->lock_group_table();
  DATA_MAP& raw = gs->raw_data_map();
  // The raw contents are 32-bit words: the COMDAT flag, the signature's symbol index, then one
  // section number per member. Here that is 1, 1, 1, 2, as the members have ids 0 and 1.
  raw.seek(0);
  EXPECT_EQ(raw.UINT32_read(), 1u);
  EXPECT_EQ(raw.UINT32_read(), 1u);  // the signature's index
  EXPECT_EQ(raw.UINT32_read(), 1u);  // section numbers: id + 1
  EXPECT_EQ(raw.UINT32_read(), 2u);
  delete vx;
}

// A member word of 0 names no section; a short group section has no symbol and no members.
TEST(VxcoffGroup, ReadFromRawData) {
  vxfix::FILE_DESC d;
  d.version = 3;
  vxfix::SECTION m;
  m.name = ".m";
  m.flags = 0x20;
  m.raw = "abcd";
  m.size = 4;
  vxfix::SECTION g;
  g.name = ".g";
  g.flags = 0x80010;
  g.mwidth = 8;
  // Flag 1, symbol index 0 for none, then the member words 0 and 1.
  g.raw = vxfix::words({1, 0, 0, 1}, false);
  g.size = 16;
  // Copied from the full group so that only name and contents differ; three bytes are less than a
  // single word.
  vxfix::SECTION shortg = g;
  shortg.name = ".short";
  shortg.raw = "abc";
  shortg.size = 3;
  d.sections = {m, g, shortg};
  VXCOFF_FILE* vx = vxtest::open(vxtest::write_temp("groups.out", vxfix::write_file(d)));
  ASSERT_NE(vx, nullptr);
  OF_GROUP_TABLE* gt = vx->section_table()->section(1)->group_api();
  ASSERT_NE(gt, nullptr);
  // Four words less the flag and the symbol leave two members.
  ASSERT_EQ(gt->memnum(), 2u);
  // A member word is a section number, so the id is the word minus 1; for 0 this wraps to
  // 0xffffffff, which belongs to no section.
  EXPECT_EQ(gt->member_id(0), 0xffffffffu);
  EXPECT_EQ(gt->member(0), nullptr);
  EXPECT_EQ(gt->member(1), vx->section_table()->section(0));
  EXPECT_EQ(gt->symbol(), nullptr);
  OF_GROUP_TABLE* st = vx->section_table()->section(2)->group_api();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->memnum(), 0u);
  EXPECT_EQ(st->symbol(), nullptr);
  delete vx;
}

// With "debug:mot" member words hold section ids: a round trip keeps the members, a file written
// with it and read without it shifts them by one.
TEST(VxcoffGroup, MemberWordsWithDebugMot) {
  // The option has to be set before the save, since it changes what is written into the member
  // words.
  register_option mot("debug:mot");
  mot = 1;
  VXCOFF_FILE* vx = new_file(3);
  OF_SECTION* m0 = vx->section_table()->new_section(".m0");
  OF_SECTION* m1 = vx->section_table()->new_section(".m1");
  OF_GROUP_TABLE* g = vx->section_table()->new_group(".grp");
  g->add_member(m1);
  // Takes symbol index 0, which would mean no signature.
  add(vx, ".file", C_FILE);
  g->set_symbol(add(vx, "sig", C_EXT, m0));
  vxtest::save(vx, "mot.out");
  delete vx;
  VXCOFF_FILE* back = vxtest::open(oftest::temp_dir() + "/mot.out");
  EXPECT_STREQ(back->section_table()->section(2)->group_api()->member(0)->name(), ".m1");
  delete back;
  // The file on disk stays as it is; only the reading changes. The member word is 1, the id of
  // .m1, and read as a section number it means id 0, which is .m0.
  mot = 0;
  VXCOFF_FILE* plain = vxtest::open(oftest::temp_dir() + "/mot.out");
  EXPECT_STREQ(plain->section_table()->section(2)->group_api()->member(0)->name(), ".m0");
  delete plain;
}

// A group whose members were all deleted is deleted at the lock; the sections after it move down
// and every reference follows. The caller holding the group may still read it.
TEST(VxcoffGroup, EmptyGroupIsDeletedAndReferencesFollow) {
  VXCOFF_FILE* vx = vxtest::open(vxtest::sample_file({3, false}));
  ASSERT_NE(vx, nullptr);
  OF_SECTION_TABLE* t = vx->section_table();
  OF_SECTION* grptxt = t->section_name(".grptxt");
  OF_GROUP_TABLE* g = t->section_name(".grp")->group_api();
  // Deletion has two steps: the member is marked first and leaves the list with the purge. The
  // section itself is still in the file and is deleted separately below.
  g->delete_member(grptxt);
  g->purge_deleted_members();
  EXPECT_EQ(g->memnum(), 0u);
  t->delete_section(grptxt->id());
  t->purge_deleted_sections();
  const std::string saved = vxtest::save(vx, "nogroup.out");
  // Nine sections less .grptxt, deleted above, and .grp, which the lock dropped because it had no
  // members left.
  EXPECT_EQ(t->scnnum(), 7u);
  EXPECT_EQ(t->section_name(".grp"), nullptr);
  EXPECT_EQ(g->memnum(), 0u);
  EXPECT_STREQ(g->section_api()->name(), ".grp");
  // The group's section is detached and has no position any more, but its name and table can still
  // be read through the pointer held here.
  EXPECT_EQ(g->section_api()->id(), 0xffffffffu);
  // Two sections in front of it are gone, so its id drops from 7 to 5, and the producer name must
  // still be found there.
  EXPECT_EQ(t->section_name("$build.attributes")->id(), 5u);
  EXPECT_STREQ(vx->producer_name(), "vxtest");
  // The signature was defined in the deleted .grptxt; it stays in the table as an undefined
  // symbol.
  EXPECT_EQ(vx->symbol_table()->symbol_name("grp_sig")->kind(), OFSK_UNDEFINED);
  EXPECT_NE(t->section_name(".debug_info"), nullptr);
  delete vx;
  VXCOFF_FILE* back = vxtest::open(oftest::temp_dir() + "/nogroup.out");
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->error_is_set()) << back->error_text();
  // The file read back must agree with the object in memory, including the section count and the
  // attributes.
  EXPECT_EQ(back->section_table()->scnnum(), 7u);
  EXPECT_STREQ(back->producer_name(), "vxtest");
  EXPECT_EQ(back->isa_version(), 6u);
  delete back;
}

}  // namespace
