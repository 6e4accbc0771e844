// The conversion of COFF symbolic debug information to DWARF on a hand-made
// symbol table: units, subprograms, blocks, variables of every storage
// class, types from COFF type words, lines and frames; then written as DWARF
// sections, read back, and the COFF debug records stripped.
#include <gtest/gtest.h>

#include <string>

#include "winbuild/coff/tests/coff_fixture.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using namespace coff_fixture;
using coff_test::TempDir;

namespace {

// Symbol indexes of the converted program.
enum : uint32_t {
  // A symbol with an auxiliary record takes two indexes and one without takes one: the file and
  // tag symbols fill 0 to 3, so CI_X is 4 and CI_Y is 5. The order and the auxiliary records in
  // converted_program() must keep to these numbers, because the line table and several auxiliary
  // records refer to symbols by index.
  CI_FILE = 0, CI_TAG = 2, CI_X = 4, CI_Y = 5, CI_EOS = 6, CI_F = 8, CI_BF = 10, CI_A = 12, CI_LOC = 13,
  CI_R4 = 14, CI_R40 = 15, CI_P = 16, CI_BB = 18, CI_INNER = 20, CI_EB = 21, CI_VA = 23, CI_L1 = 24,
  CI_EF = 25, CI_GS = 27, CI_EXT = 29, CI_TEXT = 31, CI_G2FILE = 33, CI_G = 35, CI_G_BF = 37, CI_G_EF = 39,
  CI_END = 41
};

// Two source files: conv.c with a struct tag, a function with every kind of
// local, a block, a label and globals; empty.c with one function without lines.
File converted_program() {
  File f;
  f.flags = 0x0100;
  Section text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x8000;
  text.flags = 0x20;
  // The size covers both functions: f takes 0x40 bytes from 0x8000 and g the 0x20 bytes from
  // 0x8040.
  text.data.assign(0x60, 0);
  text.lines = {{CI_F, 0}, {0x8000, 1}, {0x8004, 2}, {0x8008, 5}};
  Section data;
  data.name = ".data";
  data.paddr = data.vaddr = 0x9000;
  data.flags = 0x40;
  data.data.assign(16, 0);
  f.sections = {text, data};
  // Type 0x24 is a function (2 in the first derivation field) returning int (4). The auxiliary
  // record gives the size, 0x40, and the index of the first symbol after the function.
  Symbol fn = with_aux(symbol("_f", 0x8000, 1, 0x24, 2), aux_function(0, 0x40, CI_GS));
  fn.line_ptr_aux = true;
  // Bit n marks register n as saved in the frame. Registers 10, 15 and 30 come back as the three
  // offset rules of the frame row.
  uint32_t mask = (1u << 15) | (1u << 30) | (1u << 10);
  // int, then from outside in: array, array, pointer.
  uint16_t array_type = 4 | (3 << 4) | (3 << 6) | (1 << 8);
  // Member values are bit offsets, so _y is at 32, while the values of stack locals are byte
  // offsets and those of register variables are register numbers.
  f.symbols = {
      with_aux(symbol("conv.c", 0, -2, 0, 103), aux_file("conv.c")),
      with_aux(symbol("_S", 0, -2, 8, 10), aux_tag(64, CI_F)),
      symbol("_x", 0, -2, 4, 8),
      symbol("_y", 32, -2, 4, 8),
      with_aux(symbol(".eos", 64, -2, 0, 102), aux_eos(CI_TAG, 64)),
      fn,
      with_aux(symbol(".bf", 0x8000, 1, 0, 101), aux_bf(mask, 20, 3, 24, CI_EF + 2)),
      symbol("_a", 4, -2, 4, 9),
      symbol("_loc", 8, -2, 4, 1),
      symbol("_r4", 4, -2, 4, 4),
      symbol("_r40", 40, -2, 4, 4),
      with_aux(symbol("_p", 12, -2, array_type, 1), aux_array(0, 12 * 32, 3, 4)),
      with_aux(symbol(".bb", 0x8010, 1, 0, 100), aux_block(3, CI_VA)),
      symbol("_inner", 16, -2, 4, 1),
      with_aux(symbol(".eb", 0x8020, 1, 0, 100), aux_block(5, 0)),
      symbol("_va", 20, -2, 4, 27),
      symbol("L1", 0x8030, 1, 0, 6),
      with_aux(symbol(".ef", 0x803C, 1, 0, 101), aux_ef(9)),
      with_aux(symbol("_gs", 0x9000, 2, 8, 2), aux_typed(CI_TAG, 64)),
      with_aux(symbol("_ext", 0, 0, 4, 2), Aux()),
      with_aux(symbol(".text", 0x8000, 1, 0, 3), aux_section(0x60, 0, 3)),
      with_aux(symbol("empty.c", 0, -2, 0, 103), aux_file("empty.c")),
      with_aux(symbol("_g", 0x8040, 1, 0x20, 2), aux_function(0, 0x20, CI_END)),
      with_aux(symbol(".bf", 0x8040, 1, 0, 101), aux_bf(0, 30, 0, 8, CI_END)),
      with_aux(symbol(".ef", 0x805C, 1, 0, 101), aux_ef(1)),
      symbol("_end", 0x9010, -1, 0, 2),
  };
  return f;
}

// Looks at direct children only and returns the first match, or null. A local of a nested block
// has to be searched for from the block's own entry.
DW_DIE* child(DW_DIE* parent, const char* name) {
  for (DW_DIE* c = parent->first_child; c; c = c->sibling)
    if (std::string(c->attr_text(DW_AT_name)) == name) return c;
  return nullptr;
}

// Gives the location expression as hex bytes, each followed by a blank. An entry without a
// location block gives an empty string, since the loop stops at once on a null block.
std::string location(DW_DIE* d) {
  DW_BLOCK* b = d->find_attr(DW_AT_location) ? d->find_attr(DW_AT_location)->block() : nullptr;
  std::string t;
  for (uint32_t i = 0; b && i < b->length; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x ", b->data[i]);
    t += buf;
  }
  return t;
}

// An entry without a type gives an empty string, which is how a void function and a label show up
// in the checks.
std::string type_text(DW_DIE* d) {
  DW_DIE_ATTR* a = d->find_attr(DW_AT_type);
  return a && a->type_ref() ? to_text(a->type_ref(), false) : "";
}

TEST(VarnelCoffConversion, EntriesFromTheSymbolTable) {
  TempDir dir;
  UmsgCapture cap;
  std::string path = dir.file("conv.out");
  converted_program().write(path);
  COFF_FILE file;
  ASSERT_EQ(file.open(path.c_str(), true), 0);
  DWARF_DEBUG* d = file.dwarf();
  // The option belongs to the class, not to one file, so it is cleared once dwarf() has been
  // called and does not carry over to files opened later in the same process.
  DWARF_DEBUG::clear_debug_option(DEBUG_OPT_IMPORT_COFF_DEBUG);
  EXPECT_TRUE(d->converted);
  DEBUG_INFO* info = d->debug_info();
  ASSERT_EQ(info->units.size(), 2u);
  DW_DIE* cu = DEBUG_INFO::unit_of(info->units.begin())->cu_die();
  EXPECT_STREQ(cu->attr_text(DW_AT_name), "conv.c");
  EXPECT_EQ(cu->attr_number(DW_AT_language), 2u);
  EXPECT_EQ(cu->attr_number(DW_AT_coff_debug), 1u);
  EXPECT_EQ(cu->attr_number(DW_AT_VX_VERSION), 1u);
  EXPECT_TRUE(cu->has_attr(DW_AT_producer));

  DW_DIE* f = child(cu, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->tag, DW_TAG_subprogram);
  EXPECT_STREQ(f->attr_text(DW_AT_symbol_name), "_f");
  EXPECT_EQ(f->attr_number(DW_AT_low_pc), 0x8000u);
  // The end address is the first one past the function: 0x8000 plus the size 0x40.
  EXPECT_EQ(f->attr_number(DW_AT_high_pc), 0x8040u);
  EXPECT_TRUE(f->has_attr(DW_AT_external));
  EXPECT_EQ(type_text(f), "int");
  ASSERT_NE(f->find_attr(DW_AT_low_pc)->reloc, nullptr);
  // The address is relocated against the section's symbol, not against _f.
  EXPECT_STREQ(f->find_attr(DW_AT_low_pc)->reloc->symbol->name(), ".text");
  ASSERT_NE(f->range_relocs, nullptr);
  EXPECT_EQ(f->range_relocs->obj->type, RM_OBJ);
  EXPECT_EQ(f->range_relocs->range->type, RM_RANGE);

  // Expected locations are DWARF expressions. 8f is DW_OP_breg31 followed by an offset, so "8f 0c"
  // is stack pointer plus 12. 54 is DW_OP_reg4. The one-byte register forms end at 31, so register
  // 40 needs DW_OP_regx: "90 28".
  struct Case {
    const char* name;
    uint16_t tag;
    const char* loc;
    const char* type;
  } cases[] = {
      {"a", DW_TAG_formal_parameter, "8f 04 ", "int"},
      {"loc", DW_TAG_variable, "8f 08 ", "int"},
      {"r4", DW_TAG_variable, "54 ", "int"},
      {"r40", DW_TAG_variable, "90 28 ", "int"},
      {"p", DW_TAG_variable, "8f 0c ", "int *[3][4]"},
      {"va", DW_TAG_formal_parameter, "8f 14 ", "int"},
      {"L1", DW_TAG_label, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DW_DIE* e = child(f, c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tag, c.tag);
    EXPECT_EQ(location(e), c.loc);
    EXPECT_EQ(type_text(e), c.type);
  }
  // A label has its address in DW_AT_low_pc, so its location in the table above is empty.
  EXPECT_EQ(child(f, "L1")->attr_number(DW_AT_low_pc), 0x8030u);
  // The variadic parameter is followed by the unspecified parameters.
  EXPECT_EQ(child(f, "va")->sibling->tag, DW_TAG_unspecified_parameters);
  // The block holds its local; its end is the value of its closing record.
  DW_DIE* block = nullptr;
  // The block is found by its tag because it has no name to search for. The loop would keep the
  // last of several blocks, but this function has one.
  for (DW_DIE* c = f->first_child; c; c = c->sibling)
    if (c->tag == DW_TAG_lexical_block) block = c;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->attr_number(DW_AT_low_pc), 0x8010u);
  EXPECT_EQ(block->attr_number(DW_AT_high_pc), 0x8020u);
  EXPECT_EQ(location(child(block, "inner")), "8f 10 ");

  DW_DIE* gs = child(cu, "gs");
  ASSERT_NE(gs, nullptr);
  // DW_OP_addr (03) followed by the four address bytes of 0x9000, low byte first.
  EXPECT_EQ(location(gs), "03 00 90 00 00 ");
  // The tag keeps its leading underscore, while functions and variables lose theirs in DW_AT_name.
  EXPECT_EQ(type_text(gs), "struct _S");
  EXPECT_TRUE(gs->has_attr(DW_AT_external));
  DW_DIE* ext = child(cu, "ext");
  ASSERT_NE(ext, nullptr);
  // _ext has section number 0, so it is undefined here and becomes a declaration without an
  // address.
  EXPECT_FALSE(ext->has_attr(DW_AT_location));
  EXPECT_EQ(ext->attr_number(DW_AT_declaration), 1u);
  EXPECT_TRUE(ext->has_attr(DW_AT_external));
  EXPECT_EQ(child(cu, "S"), nullptr);  // the tag's members are not variables

  // The struct's members from the tag's records.
  TYPE* s = gs->find_attr(DW_AT_type)->type_ref();
  ASSERT_TRUE(s->is_csu());
  // Sizes and member offsets are in bits: two 32-bit ints make 64, with the second member at 32.
  EXPECT_EQ(s->size(), 64);
  EXPECT_EQ(s->data_members().count(), 2);
  EXPECT_EQ(s->data_members().head->next->bit_offset, 32);

  DW_DIE* cu2 = DEBUG_INFO::unit_of(info->units.begin()->next)->cu_die();
  EXPECT_STREQ(cu2->attr_text(DW_AT_name), "empty.c");
  EXPECT_NE(child(cu2, "g"), nullptr);
  EXPECT_EQ(type_text(child(cu2, "g")), "");  // void

  // Lines: the base line of .bf plus each entry's line, less one.
  SOURCE_POSITION* p = d->source_position(0x8008, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->file, "conv.c");
  EXPECT_EQ(p->line, 24u);
  EXPECT_EQ(d->source_position(0x8000, nullptr)->line, 20u);
  EXPECT_EQ(d->source_position(0x8004, nullptr)->line, 21u);

  // Frames: A15 at the CFA, DP at CFA - 4, A10 at CFA - 8; the return address in B3.
  ASSERT_EQ(d->frame->fdes.size(), 2u);
  CFA_FDE* fde = d->frame->fdes[0];
  ASSERT_EQ(fde->rows.size(), 1u);
  CFA_ROW* row = fde->rows[0];
  EXPECT_EQ(row->cfa_register, 31u);
  EXPECT_EQ(row->cfa_offset, 24);
  EXPECT_EQ(row->same_value.size(), 32u);
  std::string rules;
  for (const CFA_RULE& r : row->rules)
    rules += std::to_string(r.reg) + ":" + std::to_string(r.kind) + ":" + std::to_string(r.value) + " ";
  // Each rule reads register:kind:value. Values of kind 1 are multiplied by the data alignment of
  // -4: register 10 has 2, so it lies at CFA - 8, and with the CFA at SP + 24 that is the [SP]+16
  // in the dump below. Kind 2 names another register, here 19 for the return address, printed as
  // B3.
  EXPECT_EQ(rules, "10:1:2 15:1:0 30:1:1 95:2:19 ");
  EXPECT_EQ(fde->cie->code_align, 4u);
  EXPECT_EQ(fde->cie->data_align, -4);
  EXPECT_EQ(fde->cie->ra_register, 95);
  std::string dump = coff_test::captured([&](FILE* fp) { d->frame->dump(fp); });
  EXPECT_NE(dump.find("FDE ENTRY FOR FUNCTION f (0x00008000)\nReturn Reg:      CIE_RETA\n\n"
                      "0x00008000 A10 -> [SP]+16, A15 -> [SP]+24, DP -> [SP]+20, CIE_RETA -> B3\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(cap.errors(), 0) << cap.err();
}

TEST(VarnelCoffConversion, WrittenAsDwarfAndStripped) {
  TempDir dir;
  UmsgCapture cap;
  std::string path = dir.file("conv.out");
  converted_program().write(path);
  std::string out = dir.file("dwarf.out");
  {
    COFF_FILE file;
    ASSERT_EQ(file.open(path.c_str(), true), 0);
    // The DWARF sections have to be made before write_file() puts the program on disk. The import
    // option is cleared only after this step.
    file.dwarf()->write(true, true);
    DWARF_DEBUG::clear_debug_option(DEBUG_OPT_IMPORT_COFF_DEBUG);
    ASSERT_EQ(file.write_file(out.c_str()), 0);
  }
  COFF_FILE back;
  // Opened without the conversion, so what follows is read from the DWARF sections in the written
  // file.
  ASSERT_EQ(back.open(out.c_str(), false), 0);
  // Only run-time symbols are left, and no line numbers.
  std::string names;
  for (SLIST::NODE* n = back.symbol_table()->first(); n; n = n->next)
    names += std::string(COFF_SYMBOL_TABLE::symbol_of(n)->name()) + " ";
  // The tag and its members, the locals, the label and the .bf, .ef, .bb, .eb and .eos records are
  // gone. File, global and section symbols stay.
  EXPECT_EQ(names,
            "conv.c _f _gs _ext .text empty.c _g _end .data .debug_line .debug_abbrev .debug_info .debug_frame ");
  EXPECT_EQ(back.section_named(".text")->line_count(), 0u);
  EXPECT_NE(back.section_named(".debug_info")->reloc_count(), 0u);
  DWARF_DEBUG* d = back.dwarf();
  ASSERT_EQ(d->debug_info()->units.size(), 2u);
  DW_DIE* cu = DEBUG_INFO::unit_of(d->debug_info()->units.begin())->cu_die();
  DW_DIE* f = child(cu, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(type_text(child(f, "p")), "int *[3][4]");
  // The COFF line entries are gone by now, so this line number comes from the written line
  // program.
  EXPECT_EQ(d->source_position(0x8008, nullptr)->line, 24u);
  // The line program carries the unit's DW_AT_stmt_list, relocated against .debug_line.
  DW_DIE_ATTR* stmt = cu->find_attr(DW_AT_stmt_list);
  ASSERT_NE(stmt, nullptr);
  ASSERT_NE(stmt->reloc, nullptr);
  EXPECT_STREQ(stmt->reloc->reloc_symbol()->name(), ".debug_line");
  uint32_t size = 0;
  // The frame size, 24, was given in the .bf record and is now found through the written
  // .debug_frame. Starting from 0 keeps a failed lookup from passing the next check.
  EXPECT_TRUE(d->frame->frame_size(0x8000, back.section_named(".text"), &size));
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(cap.errors(), 0) << cap.err();
}

}  // namespace
