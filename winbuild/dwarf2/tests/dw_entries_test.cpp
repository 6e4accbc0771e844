// Names, abbreviation tables, entries and attributes, and .debug_info units:
// the cases their rules single out, on tables and entries built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/tests/dw_test_util.h"
#include "winbuild/dwarf2/abbrev_table.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using dw_test::bytes_of;
using dw_test::section_with;

namespace {

// An attribute with no block gives an empty vector, the same as a block of length zero. A test
// that must tell the two apart checks block() for null itself.
std::vector<uint8_t> block_bytes(DW_DIE_ATTR* a) {
  DW_BLOCK* b = a->block();
  return b ? std::vector<uint8_t>(b->data, b->data + b->length) : std::vector<uint8_t>();
}

// ---- names --------------------------------------------------------------------------------

TEST(VarnelDwarfNames, FallbackTextsAndDefaultForms) {
  // Fallback texts share one buffer per function: each is compared at once.
  EXPECT_STREQ(dw_at_name(0x200b), "DW_AT_VX_VERSION");
  // The standard keeps 0x2000 to 0x3fff for user attributes, so 0x2011 gets a text made from its
  // number, while 0x4000 is the first value past the range and is called invalid.
  EXPECT_STREQ(dw_at_name(0x2011), "DW_AT_user_2011");
  EXPECT_STREQ(dw_at_name(0x4000), "Invalid Attribute 0x00004000");
  EXPECT_STREQ(dw_at_name(0x49), "DW_AT_type");
  // Form 0x80 is the one under which the type package's TYPE pointers are held as attribute
  // values.
  EXPECT_STREQ(dw_form_name(0x80), "DW_FORM_type_ref");
  EXPECT_STREQ(dw_form_name(0x02), "Invalid Form 0x00000002");
  EXPECT_STREQ(dw_ac_name(9), "Invalid Address Class 0x00000009");
  EXPECT_STREQ(dw_ac_name(32), "DW_AC_PTR32");
  EXPECT_STREQ(dw_tag_name(0x4088), "DW_TAG_branch");
  // Unlike the attribute and form names, an unknown tag has no fallback text: the result is null,
  // and a caller that prints it has to test for that first.
  EXPECT_EQ(dw_tag_name(0x99), nullptr);
  // Types refer by section offset by default, which is also the form the reader turns
  // unit-relative references into.
  EXPECT_EQ(DW_DIE_ATTR::default_form(DW_AT_type), DW_FORM_ref_addr);
  EXPECT_EQ(DW_DIE_ATTR::default_form(DW_AT_location), DW_FORM_block1);
  EXPECT_EQ(DW_DIE_ATTR::default_form(DW_AT_VX_VERSION), DW_FORM_data1);
  EXPECT_FALSE(is_type_tag(DW_TAG_assign_register));
  EXPECT_TRUE(is_type_tag(DW_TAG_far_type));
  EXPECT_TRUE(is_type_tag(DW_TAG_volatile_type));
  EXPECT_FALSE(is_type_tag(DW_TAG_variable));
  EXPECT_TRUE(is_modifier_tag(DW_TAG_restrict_type));
  EXPECT_FALSE(is_modifier_tag(DW_TAG_pointer_type));
  // Asking for the form of an attribute outside the table ends the process. EXPECT_EXIT runs the
  // call in a child process, so the test itself goes on. The 1 in the message is the number of
  // DW_AT_sibling.
  EXPECT_EXIT(DW_DIE_ATTR::default_form(DW_AT_sibling), testing::ExitedWithCode(1), wrapped("internal error: DW_DIE_ATTR::default_form: Unsupported attribute 1\n"));
}

// ---- abbreviation tables ------------------------------------------------------------------

TEST(VarnelDwarfAbbrev, ReadingAndLookup) {
  COFF_FILE f;
  // Codes 1, 2 and 5 (the second 2 wins), then a tag beyond 16 bits.
  COFF_SECTION* s = section_with(f, ".debug_abbrev",
                                 {1, 0x11, 1, 0x03, 0x08, 0, 0,   //
                                  2, 0x2e, 0, 0, 0,               //
                                  5, 0x34, 0, 0x02, 0x0a, 0, 0,   //
                                  2, 0x24, 0, 0, 0,               //
                                  6, 0x81, 0x80, 0x04, 0, 0, 0,   // tag 0x10001
                                  0});
  // Each declaration is a code, a tag, a children flag and attribute/form pairs closed by 0, 0. A
  // code of 0 ends the table.
  ABBREV_TABLE t(s, 0);
  ASSERT_NE(t.find_decl(1), nullptr);
  EXPECT_EQ(t.find_decl(1)->tag, 0x11);
  EXPECT_TRUE(t.find_decl(1)->has_children);
  EXPECT_EQ(t.find_decl(2)->tag, 0x24);
  // Codes 3 and 4 are gaps below the largest code and 7 lies past it. All of them give null, not
  // an error, so the caller decides what an unknown code means.
  EXPECT_EQ(t.find_decl(3), nullptr);
  EXPECT_EQ(t.find_decl(4), nullptr);
  // The tag bytes 0x81 0x80 0x04 decode as 1 + (0 << 7) + (4 << 14) = 0x10001. Only the low 16
  // bits are kept, which leaves 0x0001.
  EXPECT_EQ(t.find_decl(6)->tag, 0x0001);
  EXPECT_EQ(t.find_decl(7), nullptr);
  EXPECT_EQ(t.find_decl(5)->attrs.size(), 1u);

  // A table with nothing but its terminator gets no lookup map, so a lookup in it is fatal, where
  // an unknown code in a filled table gives null.
  COFF_SECTION* empty = section_with(f, ".debug_abbrev", {0});
  ABBREV_TABLE e(empty, 0);
  EXPECT_EXIT(e.find_decl(1), testing::ExitedWithCode(1), wrapped("internal error: ABBREV_TABLE::find_decl: decl_map is not available\n"));
}

TEST(VarnelDwarfAbbrev, LargeCodesGetNoHugeMap) {
  // The capture has to exist before the tables do, because the messages come out while their
  // constructors read.
  UmsgCapture cap;
  COFF_FILE f;
  // Code 0xFFFFFFFF would ask for a map of four billion slots.
  COFF_SECTION* s = section_with(f, ".debug_abbrev", {0xff, 0xff, 0xff, 0xff, 0x0f, 0x11, 0, 0, 0, 1, 0x2e, 0, 0, 0, 0});
  // The five bytes ff ff ff ff 0f are the LEB128 form of 0xffffffff. That declaration is reported
  // and left out of the map, but its bytes are still read through, so code 1 after it is found.
  ABBREV_TABLE t(s, 0);
  EXPECT_EQ(t.find_decl(1)->tag, 0x2e);
  EXPECT_EQ(t.find_decl(0xFFFF), nullptr);
  EXPECT_NE(cap.err().find("abbreviation code 0xffffffff is larger than 0xffff"), std::string::npos);
  // An offset beyond the section reads nothing.
  ABBREV_TABLE beyond(s, 0x7fffffff);
  EXPECT_NE(cap.err().find("lies beyond"), std::string::npos);
}

TEST(VarnelDwarfAbbrev, BuildingSharesShapes) {
  ABBREV_TABLE t;
  // Even an empty table takes one byte, the 0 that ends it.
  EXPECT_EQ(t.size(), 1u);
  // Fills the pending declaration and adds it with true, which lets the table choose the code:
  // that of an equal declaration if there is one, otherwise the next free number. Equal means the
  // same tag, children flag and pairs in the same order.
  auto add = [&t](uint16_t tag, bool children, std::vector<std::pair<uint16_t, uint8_t>> specs) {
    ABBREV_DECL* d = t.new_decl();
    d->tag = tag;
    d->has_children = children;
    for (auto& p : specs) d->add_attr(p.first, p.second);
    return t.add_decl(true);
  };
  EXPECT_EQ(add(0x34, false, {{0x03, 0x08}, {0x49, 0x10}}), 1u);
  EXPECT_EQ(add(0x34, false, {{0x49, 0x10}, {0x03, 0x08}}), 2u);  // another order
  EXPECT_EQ(add(0x34, false, {{0x03, 0x08}, {0x49, 0x13}}), 3u);  // another form
  EXPECT_EQ(add(0x34, false, {{0x03, 0x08}, {0x49, 0x10}}), 1u);  // the first shape again
  EXPECT_EQ(add(0x34, true, {{0x03, 0x08}, {0x49, 0x10}}), 4u);   // with children
  // The pair was made when the shapes above were added, so both calls give the same object.
  // find_attr_spec only looks: for a pair nobody has added it returns null.
  EXPECT_EQ(t.find_attr_spec(0x03, 0x08), t.attr_spec(0x03, 0x08));
  EXPECT_EQ(t.find_attr_spec(0x03, 0x09), nullptr);

  ABBREV_TABLE one;
  ABBREV_DECL* d = one.new_decl();
  // With add_decl(false) the code set here is kept. 200 is chosen because it needs two LEB128
  // bytes, 0xc8 0x01, which the sizes below must count.
  d->code = 200;
  d->tag = 0x2e;
  d->has_children = 1;
  d->add_attr(0x03, 0x08);
  d->add_attr(0x11, 0x01);
  EXPECT_EQ(one.add_decl(false), 200u);
  // Two bytes of code, one of tag, one of children flag, two pairs of two bytes and the closing 0,
  // 0 make 10. The table adds its own terminator for 11.
  EXPECT_EQ(d->size(), 10u);
  EXPECT_EQ(one.size(), 11u);

  COFF_FILE f;
  COFF_SECTION* s = f.new_section(".debug_abbrev");
  ABBREV_TABLE empty;
  // Both tables go into one section. The empty one writes its single 0 at offset 0, so the next is
  // appended at 1 and remembers that as its offset, which is what a unit header has to refer to.
  empty.write(s);
  EXPECT_EQ(bytes_of(s), std::vector<uint8_t>({0}));
  one.write(s);
  EXPECT_EQ(one.offset(), 1u);
  EXPECT_EQ(bytes_of(s), std::vector<uint8_t>({0, 0xc8, 1, 0x2e, 1, 0x03, 0x08, 0x11, 0x01, 0, 0, 0}));
}

// ---- entries and attributes ---------------------------------------------------------------

class VarnelDwarfEntry : public testing::Test {
 protected:
  // Runs before each test on a fresh file, so units and offsets start from nothing. new_unit gives
  // the compile-unit entry itself, and the tests hang their entries below it.
  void SetUp() override {
    info = file.dwarf()->debug_info();
    cu = info->new_unit();
    cu->add_string(DW_AT_name, "t.c");
  }
  COFF_FILE file;
  DEBUG_INFO* info = nullptr;
  DW_DIE* cu = nullptr;
};

TEST_F(VarnelDwarfEntry, LocationExpressions) {
  DW_DIE* v = cu->new_child(DW_TAG_variable);
  // The cast picks the overload that takes a number: a bare 0 would convert equally well to the
  // one that takes a string pointer.
  DW_DIE_ATTR* loc = v->add_attribute(DW_AT_location, DW_FORM_block1, static_cast<uint64_t>(0));
  // The register is part of the opcode, 0x70 + 5 = 0x75, and the offset follows as signed LEB128,
  // where -8 is the single byte 0x78. The operand is passed as uint32_t, so its sign has to
  // survive the cast.
  loc->add_data(DW_OP_breg0 + 5, static_cast<uint32_t>(-8));
  EXPECT_EQ(block_bytes(loc), std::vector<uint8_t>({0x75, 0x78}));
  // A second call appends to the block. 200 is written unsigned as 0xc8 0x01, which brings the
  // length to 5.
  loc->add_data(DW_OP_plus_uconst, 200);
  EXPECT_EQ(block_bytes(loc), std::vector<uint8_t>({0x75, 0x78, 0x23, 0xc8, 0x01}));
  EXPECT_EQ(loc->block()->length, 5u);
  // The text covers only the first operation of the block, with its operand as 32-bit hex, so -8
  // shows as 0xfffffff8.
  EXPECT_STREQ(DW_DIE_ATTR::op_text(loc->block()), "DW_OP_breg5 0xfffffff8");

  struct Case {
    std::vector<std::pair<uint8_t, uint32_t>> ops;
    uint32_t value;
  } cases[] = {
      {{{DW_OP_reg0 + 7, 0}}, 7},
      {{{DW_OP_regx, 40}}, 40},
      {{{DW_OP_constu, 16}, {DW_OP_plus_uconst, 4}}, 20},
      {{{DW_OP_addr, 0x12345678}}, 0x12345678},
      {{}, 9},
  };
  for (const Case& c : cases) {
    // The same entry gets DW_AT_frame_base again for each case. Adding it anew replaces the value,
    // so operations of the case before do not carry over; the last case, with no operations,
    // depends on that.
    DW_DIE_ATTR* a = v->add_attribute(DW_AT_frame_base, DW_FORM_block1, static_cast<uint64_t>(0));
    for (auto& op : c.ops) a->add_data(op.first, op.second);
    // A register operation evaluates to the register's number, an address to itself, and 16 plus 4
    // to 20. The argument 9 comes back only for the empty expression.
    EXPECT_EQ(a->loc_expr(9), c.value);
  }
  EXPECT_EXIT(loc->add_data(0x91), testing::ExitedWithCode(1), wrapped("DW_DIE_ATTR::add_data: unsupported operation 0x91"));
  UmsgCapture cap;
  DW_DIE_ATTR* name = v->add_string(DW_AT_name, "v");
  // Adding an operation to an attribute that holds a string is reported and changes nothing,
  // whereas the unknown opcode above is fatal.
  name->add_data(DW_OP_reg0);
  EXPECT_NE(cap.err().find("Attempting to add data to a DW_AT_name attribute"), std::string::npos);
  EXPECT_EQ(name->block(), nullptr);
}

TEST_F(VarnelDwarfEntry, SizesOrderAndRelatives) {
  DW_DIE* s = cu->new_child(DW_TAG_structure_type);
  s->add_attribute(DW_AT_type, DW_FORM_ref4, 0x20);
  s->add_string(DW_AT_name, "pair");
  s->add_attribute(DW_AT_byte_size, DW_FORM_data1, 8);
  DW_DIE* m = s->new_child(DW_TAG_member);
  m->add_string(DW_AT_name, "a");
  EXPECT_EQ(m->tree_size(), m->own_size());
  // The code is 1 byte before codes are assigned.
  EXPECT_EQ(s->tree_size(), s->own_size() + m->own_size() + 1);
  // One byte of code, 4 for the ref4, 5 for "pair" with its terminator and 1 for the data1.
  EXPECT_EQ(s->own_size(), 1u + 4 + 5 + 1);
  // Finalizing sorts the attributes by number: they were added as type (0x49), name (0x03), byte
  // size (0x0b) and come out as 0x03, 0x0b, 0x49. Entries that differ only in the order of adding
  // can thus share an abbreviation.
  info->finalize(false);
  std::string order;
  for (SLIST::NODE* n = s->attrs.begin(); n; n = n->next) order += std::string(dw_at_name(DW_DIE::attr_of(n)->attribute)) + " ";
  EXPECT_EQ(order, "DW_AT_name DW_AT_byte_size DW_AT_type ");
  UmsgCapture cap;
  // create makes an entry without a parent, so removing it from the unit is an error that is
  // reported and otherwise ignored.
  DW_DIE* loose = DW_DIE::create(info, DW_TAG_member);
  cu->remove_child(loose);
  DW_DIE* a = DW_DIE::create(info, DW_TAG_member);
  DW_DIE* b = DW_DIE::create(info, DW_TAG_member);
  // A sibling already set means the entry looks as if it belongs to another list. add_child
  // reports that but still adds the entry as the last child.
  a->sibling = b;
  cu->add_child(a);
  EXPECT_EQ(cu->last_child, a);
  EXPECT_NE(cap.err().find("request to remove a child DIE that does not exist"), std::string::npos);
  EXPECT_NE(cap.err().find("DW_DIE::add_child():  Attempting to add a DIE"), std::string::npos);
  EXPECT_EQ(cap.errors(), 2);
}

TEST_F(VarnelDwarfEntry, ChecksWarnAndChangeNothing) {
  struct Case {
    uint16_t tag;
    std::vector<uint16_t> attrs;
    const char* warning;
  } cases[] = {
      {0x06, {DW_AT_name}, "unrecognized tag 0x6"},
      {0x4099, {DW_AT_name}, "unrecognized tag 0x4099"},
      {0x19, {DW_AT_name}, "unsupported tag 0x19"},
      {DW_TAG_variable, {}, "missing DW_AT_name attribute"},
      {DW_TAG_pointer_type, {}, "missing DW_AT_address_class attribute for DW_TAG_pointer_type"},
      {DW_TAG_structure_type, {DW_AT_declaration, DW_AT_byte_size}, "incomplete CSU with DW_AT_byte_size"},
      {DW_TAG_union_type, {}, "complete CSU with no DW_AT_byte_size"},
      {DW_TAG_enumeration_type, {}, "missing DW_AT_byte_size for enumeration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    UmsgCapture cap;
    DW_DIE* e = DW_DIE::create(info, c.tag);
    for (uint16_t a : c.attrs) {
      // A name needs a string; the other attributes take the number 1 in their default form, since
      // for most of these cases their presence is what counts.
      if (a == DW_AT_name)
        e->add_string(a, "n");
      else
        e->add_attribute(a, DW_DIE_ATTR::default_form(a), static_cast<uint64_t>(1));
    }
    e->check();
    // The text is searched for, not compared whole, so an entry may draw other warnings as well.
    EXPECT_NE(cap.err().find(std::string(">> warning: ") + c.warning), std::string::npos) << cap.err();
  }
  UmsgCapture cap;
  DW_DIE* arr = DW_DIE::create(info, DW_TAG_array_type);
  // The dimension has no DW_AT_byte_size, yet the exact text below holds no warning about that:
  // checking the array looks at the child's use as a dimension and does not run the child's own
  // check.
  arr->new_child(DW_TAG_enumeration_type);
  DW_DIE* e = DW_DIE::create(info, DW_TAG_enumeration_type);
  // Nine bytes is one more than the largest integral type of 8.
  e->add_attribute(DW_AT_byte_size, DW_FORM_data1, 9);
  arr->check();
  e->check();
  EXPECT_EQ(cap.err(),
            ">> warning: unsupported use of enumeration as array dimension\n"
            ">> warning: invalid array dimension tag 0x4\n"
            ">> warning: no integral type large enough for enumeration\n");
}

// ---- units --------------------------------------------------------------------------------

TEST_F(VarnelDwarfEntry, UnitsOffsetsLengthsAndRelocations) {
  DW_DIE* v = cu->new_child(DW_TAG_variable);
  v->add_string(DW_AT_name, "x");
  DW_DIE_ATTR* loc = v->add_attribute(DW_AT_location, DW_FORM_block1, static_cast<uint64_t>(0));
  loc->add_data(DW_OP_addr, 0x9000);
  COFF_SECTION* data = file.new_section(".data");
  COFF_RELOC r;
  r.type = R_RELLONG;
  r.set_symbol(data->symbol());
  // The relocation belongs to the address inside the block, not to the start of the attribute, so
  // writing has to place it past the block length and the opcode.
  v->attach_reloc(DW_AT_location, &r);
  DW_DIE* cu2 = info->new_unit();
  cu2->add_string(DW_AT_name, "u.c");
  INFO_CU* first = DEBUG_INFO::unit_of(info->units.begin());
  COFF_RELOC length;
  length.type = RM_DWARF_LENGTH;
  first->length_reloc = v->copy_reloc(&length);
  // Sizes depend on the assigned abbreviation codes, so asking before finalize is fatal.
  EXPECT_EXIT(info->size(), testing::ExitedWithCode(1), wrapped("DEBUG_INFO::size: you must finialize the DEBUG_INFO object"));
  info->finalize(false);
  info->finalize(false);  // a second finalization builds the table anew
  // The unit header takes 11 bytes: 4 of length, 2 of version, 4 of abbreviation offset and 1 of
  // address size. The entry offsets count from the start of the section, so the second unit's
  // include the whole first unit.
  EXPECT_EQ(cu->die_offset, 11u);
  EXPECT_EQ(cu2->die_offset, first->size() + 11);
  EXPECT_EQ(first->size(), first->root->tree_size() + 11);
  COFF_SECTION* out = file.new_section(".debug_info");
  COFF_SECTION* abbrev = file.new_section(".debug_abbrev");
  info->write(out, abbrev, true);
  EXPECT_EQ(out->data_size(), info->size());
  EXPECT_EQ(abbrev->data_size(), info->size_abbrev());
  std::vector<uint8_t> b = bytes_of(out);
  // The length field does not count its own 4 bytes, so it holds the tree plus 11 - 4 = 7.
  // Comparing the two low bytes is enough for a unit this small.
  EXPECT_EQ(b[0] | (b[1] << 8), static_cast<int>(first->root->tree_size() + 7));
  std::string relocs;
  // Lists the relocations in the order the section holds them, as address, type and symbol, with
  // "-" where there is no symbol.
  for (SLIST::NODE* n = out->relocs().begin(); n; n = n->next) {
    COFF_RELOC* x = static_cast<COFF_RELOC*>(n->item);
    relocs += std::to_string(x->vaddr) + ":" + reloc_type_name(x->type) + ":" +
              (x->symbol ? x->symbol->name() : "-") + (x->type == RM_DWARF_LENGTH ? ":" + std::to_string(x->value) : "") + " ";
  }
  uint32_t second = first->size();
  // The name was added first, but finalizing sorts DW_AT_location (0x02) ahead of DW_AT_name
  // (0x03).
  uint32_t addr_field = v->die_offset + 3;  // code, then the location first: block length and opcode
  // Offset 6 in each unit is the abbreviation table's offset, after 4 bytes of length and 2 of
  // version. Only the first unit was given a length relocation, so the second has none at its
  // start.
  EXPECT_EQ(relocs, "0:RM_DWARF_LENGTH:-:4 6:R_RELLONG:.debug_abbrev " + std::to_string(addr_field) + ":R_RELLONG:.data " +
                        std::to_string(second + 6) + ":R_RELLONG:.debug_abbrev ");
  // The address stays in the section's bytes beside its relocation.
  EXPECT_EQ(b[addr_field] | (b[addr_field + 1] << 8), 0x9000);
  // Registers of a unit with the default table.
  first->set_default_registers();
  EXPECT_STREQ(first->register_name(31), "SP");
  // A number without a register gives a text, while a name without a number, below, is fatal.
  EXPECT_STREQ(first->register_name(-1), "UNKNOWN");
  EXPECT_STREQ(first->register_name(95), "CIE_RETA");
  EXPECT_EQ(first->get_regid("B3"), 19);
  EXPECT_EXIT(first->get_regid("Q9"), testing::ExitedWithCode(1), wrapped("INFO_CU::get_regid: register Q9 not found"));
}

TEST(VarnelDwarfUnits, ReadDataOfOtherForms) {
  // The option is static and so shared by all tests of the process. With it off, type references
  // stay plain offsets that can be checked here. The last line turns it on again, and the checks
  // between are all EXPECT, which do not leave the test early when they fail.
  DWARF_DEBUG::clear_debug_option(DEBUG_OPT_TYPE_PACKAGE);
  COFF_FILE f;
  // One unit: a compile unit with an indirect data2 attribute, a data8 constant and a ref_udata.
  section_with(f, ".debug_abbrev", {1, 0x11, 1, 0x03, 0x08, 0x3e, 0x16, 0x1c, 0x07, 0, 0,  //
                                    2, 0x34, 0, 0x49, 0x15, 0x03, 0x08, 0, 0,             //
                                    3, 0x24, 0, 0x03, 0x08, 0, 0, 0});
  std::vector<uint8_t> info = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4,     // header, length below
                               1, 'c', 0, 0x05, 0x34, 0x12,         // name "c", indirect -> data2 0x1234
                               8, 7, 6, 5, 4, 3, 2, 1,              // data8
                               2, 0x1d, 'v', 0,                     // ref_udata: the base type at unit offset 0x1d
                               3, 'i', 0, 0};
  // The unit is 33 bytes long and its length field leaves out its own 4, giving 29, which fits the
  // lowest byte.
  info[0] = static_cast<uint8_t>(info.size() - 4);
  section_with(f, ".debug_info", info);
  UmsgCapture cap;
  DWARF_DEBUG d(&f);
  DW_DIE* cu = DEBUG_INFO::unit_of(d.info->units.begin())->cu_die();
  // With DW_FORM_indirect the real form stands in the entry's data, here 0x05, and the attribute
  // takes that form.
  EXPECT_EQ(cu->find_attr(DW_AT_encoding)->form, DW_FORM_data2);
  EXPECT_EQ(cu->attr_number(DW_AT_encoding), 0x1234u);
  // All eight bytes are kept, low byte first, although the reader also warns about the form.
  EXPECT_EQ(cu->find_attr(DW_AT_const_value)->value, 0x0102030405060708ull);
  DW_DIE* v = cu->first_child;
  // A unit-relative reference becomes a reference by section offset.
  EXPECT_EQ(v->find_attr(DW_AT_type)->form, DW_FORM_ref_addr);
  // The unit starts at offset 0 of the section, so the offset within the unit and the one within
  // the section are both 0x1d.
  EXPECT_EQ(v->attr_number(DW_AT_type), 0x1du);
  EXPECT_EQ(d.info->die_at(0x1d), v->sibling);
  EXPECT_NE(cap.err().find("DW_FORM_data8 not supported"), std::string::npos);
  d.write(false, false);
  // Reads the sections just written back from the same file, with a model of its own, so nothing
  // is carried over from the first one.
  DWARF_DEBUG again(&f);
  DW_DIE* cu2 = DEBUG_INFO::unit_of(again.info->units.begin())->cu_die();
  EXPECT_EQ(cu2->find_attr(DW_AT_encoding)->form, DW_FORM_data2);
  EXPECT_EQ(cu2->find_attr(DW_AT_const_value)->value, 0x0102030405060708ull);
  DW_DIE* v2 = cu2->first_child;
  // Forms changed in the rewrite can move the entries, so the reference is followed to its target
  // and not compared with 0x1d.
  EXPECT_EQ(again.info->die_at(v2->attr_number(DW_AT_type)), v2->sibling);
  DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE);
}

TEST(VarnelDwarfUnits, UnknownCodeEndsTheRead) {
  COFF_FILE f;
  section_with(f, ".debug_abbrev", {1, 0x11, 0, 0x03, 0x08, 0, 0, 0});
  // The length 9 covers the 7 header bytes after it and two bytes of entries. The first entry uses
  // code 7, while the table declares only code 1.
  section_with(f, ".debug_info", {9, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 7, 0});
  // The object is built inside the statement because its constructor does the reading and ends the
  // process. The pattern between the two messages allows other output, line breaks included.
  EXPECT_EXIT(DWARF_DEBUG d(&f), testing::ExitedWithCode(1),
              "cannot find abbreviation table entry for code 0x7\n(.|\n)*fatal error: errors occurred while "
              "processing DWARF information");
}

}  // namespace
