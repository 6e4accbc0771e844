// The editor's own services on small files made in memory: sorting sections by kind, subsection
// names, errors, string sections, shared helpers, location expressions and abbreviation tables.
#include <gtest/gtest.h>

#include <cstring>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/tests/diag_capture.h"
#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_str.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_section.h"

using namespace DWE;

namespace {

// ---------------------------------------------------------------- sections and names

TEST(Editor, SortsSectionsByKindAndChoosesTheSeparator) {
  // counts is indexed by the DWK_ kind, so a column names the same kind in each row: 0 is
  // .debug_abbrev, 1 is .debug_info, 2 is .debug_line. A new kind in the middle of that enum
  // shifts the columns. In the long third row .debug_types, .debug_frame_hdr and .text add to no
  // column.
  const struct {
    std::vector<const char*> sections;
    const char* separator;
    unsigned counts[DWK_COUNT];
  } cases[] = {
      {{".debug_info"}, ":", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{".debug_info", ".debug_info$$$main"}, "$$$", {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A kind's name counts alone or followed by the separator: .debug_info.text is no info section.
      {{".debug_info.text", ".debug_info:f"}, ":", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{".debug_pubtypes", ".debug_str", ".debug_types", ".debug_frame_hdr", ".text", ".debug_aranges",
        ".debug_abbrev", ".debug_macinfo", ".debug_loc", ".debug_ranges", ".debug_line", ".debug_pubnames"},
       ":",
       {1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1}},
      // The sections of later DWARF versions whose names begin with a kind's name are none of them.
      {{".debug_info", ".debug_info:f", ".debug_abbrev:f", ".debug_line", ".debug_line_str", ".debug_loc",
        ".debug_loclists", ".debug_ranges", ".debug_rnglists", ".debug_str", ".debug_str_offsets",
        ".debug_macinfo", ".debug_macro", ".debug_info_x"},
       ":",
       {1, 2, 1, 0, 1, 1, 0, 0, 0, 1, 1}},
      {{".debug_info$$$main", ".debug_line$$$main", ".debug_line:main"}, "$$$", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    dwtest::MEMFILE f;
    for (const char* name : c.sections) f.add(name);
    DWARF_EDITOR editor(f.of.get());
    // The separator is found by load(), from the section names of the whole file. Until then it is
    // null, and build_section_name() has nothing to join a suffix with, so it gives the bare kind
    // name even when a suffix is asked for.
    EXPECT_EQ(editor.subsection_separator(), nullptr);
    EXPECT_STREQ(editor.build_section_name(DWK_INFO, ".text"), ".debug_info");  // no separator yet
    editor.load();
    SCOPED_TRACE(c.sections[0]);
    EXPECT_STREQ(editor.subsection_separator(), c.separator);
    // A file has one separator for all its kinds. In the last row "$$$" wins, so .debug_line:main
    // is no line section and column 2 stays at 1, from .debug_line$$$main.
    for (int kind = 0; kind < DWK_COUNT; ++kind) EXPECT_EQ(editor.section_count(kind), c.counts[kind]) << kind;
    // The index one past the last section gives null. In the row without .debug_info the count is
    // 0, so even index 0 is past the end.
    EXPECT_EQ(editor.debug_info(editor.infonum()), nullptr);
    if (editor.infonum()) {
      // Both calls must give the same pointer: callers keep the DW_INFO and its entries, and a
      // second object for the same section would split edits between the two.
      EXPECT_EQ(editor.debug_info(0), editor.debug_info(0));
    }
  }
  // With just these two names the separator falls back to ":", since ".text" after .debug_info is
  // not joined by a separator. The suffix calls below take names as plain text: .debug_line need
  // not exist in the file.
  dwtest::MEMFILE f;
  f.add(".debug_info");
  f.add(".debug_info.text");
  DWARF_EDITOR editor(f.of.get());
  editor.load();
  // An empty suffix stands for four different inputs here: a name whose tail is not joined by the
  // separator, the bare kind name, a null name and, in the other direction, an empty suffix to
  // build with. The separator is added for a non-empty suffix, never left dangling.
  EXPECT_STREQ(editor.section_name_suffix(DWK_INFO, ".debug_info.text"), "");
  EXPECT_STREQ(editor.section_name_suffix(DWK_LINE, ".debug_line:.text"), ".text");
  EXPECT_STREQ(editor.section_name_suffix(DWK_LINE, ".debug_line"), "");
  EXPECT_STREQ(editor.section_name_suffix(DWK_LINE, nullptr), "");
  EXPECT_STREQ(editor.build_section_name(DWK_INFO, ".text"), ".debug_info:.text");
  EXPECT_STREQ(editor.build_section_name(DWK_INFO, ""), ".debug_info");
  EXPECT_STREQ(DWARF_EDITOR::kind_name(DWK_MACINFO), ".debug_macinfo");
  // DWK_COUNT and -1 lie just outside the table on either side; both give the placeholder name
  // instead of an element beyond its ends.
  EXPECT_STREQ(DWARF_EDITOR::kind_name(DWK_COUNT), ".debug_unknown");
  EXPECT_STREQ(DWARF_EDITOR::kind_name(-1), ".debug_unknown");
}

TEST(Editor, TheFirstErrorStays) {
  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  // The callback captures nothing, and a static local can be used without a capture. Being static
  // it also outlives one run of the test, hence the clear() before use: a repeated run would
  // otherwise count old calls.
  static std::vector<std::pair<int, std::string>> calls;
  calls.clear();
  editor.set_error_callback([](DWARF_EDITOR*, int code, const char* text) { calls.emplace_back(code, text); });
  EXPECT_FALSE(editor.error_is_set());
  editor.set_error(3, "first %d", 1);
  // A later error changes neither the code nor the text, and the callback does not hear of it. The
  // cause reported is thus the first failure, not one that followed from it.
  editor.set_error(4, "second");
  EXPECT_EQ(editor.error_code(), 3);
  EXPECT_STREQ(editor.error_msg(), "first 1");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(3, std::string("first 1")));
  // Without this the first error would still stand, the long message below would be ignored, and
  // the length read back would be the 7 of "first 1".
  editor.clear_error();
  // Messages are cut to 4094 characters.
  editor.set_error(5, "%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(std::strlen(editor.error_msg()), 4094u);
  const char* names[] = {"no error",       "file access error", "section not found", "illegal operation",
                         "syntax error",   "internal error",    "development issue", "unknown error"};
  // The names are indexed by error code, so the order is part of the contract: code 4, which the
  // abbreviation reader sets for bad input, is "syntax error". Code 7 and a negative code share
  // the last text.
  for (int code = 0; code < 8; ++code) EXPECT_STREQ(DWARF_EDITOR::error_code_name(code), names[code]);
  EXPECT_STREQ(DWARF_EDITOR::error_code_name(-1), "unknown error");
}

TEST(Editor, NullFileIsRefused) {
  // The capture has to exist before the editor, because the constructor itself gives the
  // diagnostic.
  DiagCapture capture;
  DWARF_EDITOR editor(nullptr);
  EXPECT_NE(capture.plain().find("A non-NULL OBJECT_FILE pointer must be specified to create a DWARF_EDITOR object"),
            std::string::npos)
      << capture.plain();
  // A refused file still leaves an object whose calls work: load() returns 0 and the section
  // counts stay at zero.
  EXPECT_EQ(editor.load(), 0);
  EXPECT_EQ(editor.infonum(), 0u);
}

TEST(Editor, SharedServices) {
  const struct {
    int64_t a, b;
    uint32_t gcd;
  } gcds[] = {{0, 0, 1}, {-12, 18, 6}, {0, 7, 7}, {7, 0, 7}, {510, 1020, 510}, {17, 5, 1}};
  // Signs are dropped (-12 and 18 give 6) and a single zero gives the other number. Two zeros give
  // 1, not 0, so the result can be divided by.
  for (const auto& g : gcds) EXPECT_EQ(DWARF_EDITOR::gcd(g.a, g.b), g.gcd) << g.a << " " << g.b;
  EXPECT_EQ(DWARF_EDITOR::alloc_string("same"), DWARF_EDITOR::alloc_string(std::string("same").c_str()));
  EXPECT_STREQ(DWARF_EDITOR::producer_prefix(), "__VX_DW");

  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  editor.load();
  editor.set_relocatable_output(true);
  EXPECT_FALSE(editor.make_marker_relocs());  // never for ELF files
  EXPECT_TRUE(editor.cu_relative_refs());

  // A new string section holds the empty text at offset 0.
  DW_STR* str = editor.new_debug_str(nullptr);
  ASSERT_NE(str, nullptr);
  EXPECT_STREQ(str->section()->name(), ".debug_str");
  EXPECT_STREQ(str->get_string(0), "");
  // The empty text takes one byte, its terminating zero at offset 0, so the first real string
  // starts at offset 1.
  EXPECT_EQ(str->add_string("abc"), 1u);
  EXPECT_EQ(editor.strnum(), 1u);

  // References from DWARF sections of a linked program never lead to DWARF sections.
  std::string program;
  // The loop leaves the last program of the list in the variable. With no programs the test ends
  // here and passes, having checked the services above.
  for (const std::string& p : oftest::korrin_programs()) program = p;
  if (program.empty()) return;
  dwtest::OPENED linked(program);
  OFE::OF_SECTION* info = linked.editor->section(DWK_INFO, 0);
  for (uint32_t off : {0u, 6u, 0x1au}) EXPECT_EQ(linked.editor->find_refd_dwarf_section(info, off), nullptr);
  // The same address, 0x8100, is asked for as code and then as data. It lies in .text, so the code
  // lookup finds that section and the data lookup must find none, rather than whatever section
  // covers the address.
  OFE::OF_SECTION* text = linked.editor->find_refd_code_section(info, 0, 0x8100);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->name(), ".text");
  EXPECT_EQ(linked.editor->find_refd_data_section(info, 0, 0x8100), nullptr);
}

// ---------------------------------------------------------------- location expressions

DATA_MAP expr(const std::vector<uint8_t>& bytes, bool big = false) {
  DATA_MAP m;
  m.set_endian(big ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  // The data() of an empty vector may be null, so an empty expression is made by writing nothing.
  if (!bytes.empty()) m.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  m.seek(0);
  return m;
}

TEST(LocationExpressions, Texts) {
  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  // Operands follow the opcode: after 0x91 the byte 0x78 is a signed LEB128, 0x78 - 0x80 = -8. In
  // hex a LEB128 operand shows 64 bits of two's complement, a one-byte constant 32. An unknown
  // opcode ends the text, since its operand length is unknown: after 0x04 the 0x55 is not shown.
  // DW_OP_const8u is not decoded but its eight bytes are stepped over, so the DW_OP_nop behind it
  // still appears.
  const struct {
    std::vector<uint8_t> bytes;
    const char* plain;
    const char* hex;
  } cases[] = {
      {{}, "", ""},
      {{0x55, 0x93, 0x04}, "DW_OP_reg5 DW_OP_piece 4", "DW_OP_reg5 DW_OP_piece 0x4"},
      {{0x04, 0x55}, "DW_OP_user_0x04 (unsupported operation)", "DW_OP_user_0x04 (unsupported operation)"},
      {{0x91, 0x78}, "DW_OP_fbreg -8", "DW_OP_fbreg 0xfffffffffffffff8"},
      {{0x03, 0x00, 0x10, 0x00, 0x00, 0x06}, "DW_OP_addr 0x00001000 DW_OP_deref", "DW_OP_addr 0x1000 DW_OP_deref"},
      {{0x09, 0xff, 0x0a, 0x34, 0x12}, "DW_OP_const1s -1 DW_OP_const2u 4660", "DW_OP_const1s 0xffffffff DW_OP_const2u 0x1234"},
      {{0x0e, 1, 2, 3, 4, 5, 6, 7, 8, 0x96},
       "DW_OP_const8u (8-bit unsigned data; not supported) DW_OP_nop",
       "DW_OP_const8u (8-bit unsigned data; not supported) DW_OP_nop"},
      {{0x94, 4, 0x06}, "DW_OP_deref_size (deref not supported) ...", "DW_OP_deref_size (deref not supported) ..."},
      {{0x98, 0x10, 0x00, 0x99, 0x20, 0, 0, 0}, "DW_OP_call2 DIE_REF(16) DW_OP_call4 DIE_REF(32)",
       "DW_OP_call2 DIE_REF(0x10) DW_OP_call4 DIE_REF(0x20)"},
      {{0x92, 3, 0x70}, "DW_OP_bregx 3 -16", "DW_OP_bregx 0x3 0xfffffffffffffff0"},
      {{0x03, 0x00}, "DW_OP_addr 0x00000000", "DW_OP_addr 0x0"},  // truncated operand reads as 0
      {{0x9c}, "DW_OP_user_0x9c (unsupported operation)", "DW_OP_user_0x9c (unsupported operation)"},
  };
  for (const auto& c : cases) {
    DATA_MAP m = expr(c.bytes);
    // The map is not rewound between the two calls, so expression() may not depend on where an
    // earlier reading left the position.
    EXPECT_STREQ(editor.expression(m, false), c.plain);
    EXPECT_STREQ(editor.expression(m, true), c.hex);
  }
  // Big-endian operands.
  DATA_MAP big = expr({0x03, 0x00, 0x00, 0x10, 0x00}, true);
  EXPECT_STREQ(editor.expression(big, true), "DW_OP_addr 0x1000");
}

TEST(LocationExpressions, TableNamesAndLegality) {
  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  int records = 0;
  for (int op = 0; op < 256; ++op)
    if (const DW_LOCOP* rec = DWARF_EDITOR::opnode_info(static_cast<uint8_t>(op))) {
      ++records;
      EXPECT_EQ(rec->code, op);
      EXPECT_STREQ(DWARF_EDITOR::op_name(static_cast<uint8_t>(op)), rec->name);
    }
  // The count agrees with opcodes 0x03 and 0x06 plus the unbroken run from 0x08 to 0x9a: 2 + 147 =
  // 149. Adding an operation to the table means changing this number.
  EXPECT_EQ(records, 149);
  EXPECT_STREQ(DWARF_EDITOR::op_name(0x30), "DW_OP_lit0");
  EXPECT_STREQ(DWARF_EDITOR::op_name(0x6f), "DW_OP_reg31");
  EXPECT_STREQ(DWARF_EDITOR::op_name(0x8f), "DW_OP_breg31");
  EXPECT_STREQ(DWARF_EDITOR::op_name(0x9a), "DW_OP_call_ref");
  EXPECT_STREQ(DWARF_EDITOR::op_name(0x07), "DW_OP_user_0x07");
  EXPECT_EQ(DWARF_EDITOR::opnode_info(0x04), nullptr);
  EXPECT_EQ(DWARF_EDITOR::opnode_info(0x9b), nullptr);
  // Operand kinds drive decoding, so they are pinned for two signed cases: the offset of
  // DW_OP_bregx and the two-byte displacement of DW_OP_bra. Read as unsigned, a negative offset or
  // a backward branch would turn into a large positive one.
  EXPECT_EQ(DWARF_EDITOR::opnode_info(0x92)->opnd2, OPND_SLEB);
  EXPECT_EQ(DWARF_EDITOR::opnode_info(0x28)->opnd1, OPND_S2);
  // Legality depends on the version set in the editor, while the name table does not:
  // DW_OP_push_object_address (0x97) has its record in both versions but is legal from 3 on.
  editor.set_dwarf_version(2);
  EXPECT_FALSE(editor.legal_locop(0x97));
  EXPECT_TRUE(editor.legal_locop(0x96));
  EXPECT_TRUE(editor.legal_locop(0x03));
  EXPECT_FALSE(editor.legal_locop(0x04));
  editor.set_dwarf_version(3);
  EXPECT_TRUE(editor.legal_locop(0x97));
  EXPECT_TRUE(editor.legal_locop(0x9a));
  EXPECT_FALSE(editor.legal_locop(0x9b));
}

TEST(LocationExpressions, AppendingAndFindingAddresses) {
  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  // Worked operands: 300 as unsigned LEB128 is 0x2c with the continuation bit, 0xac, then 300 >> 7
  // = 2. For -129 the low seven bits are 0x7f, written 0xff, and -129 >> 7 = -2 gives 0x7e, whose
  // sign bit ends it. DW_OP_const8u takes its two 32-bit halves from a and b, low half first.
  const struct {
    uint8_t op;
    int64_t a, b;
    bool big;
    std::vector<uint8_t> bytes;
  } appends[] = {
      {0x92, 3, -16, false, {0x92, 0x03, 0x70}},
      {0x03, 0x1000, 0, false, {0x03, 0x00, 0x10, 0x00, 0x00}},
      {0x03, 0x1000, 0, true, {0x03, 0x00, 0x00, 0x10, 0x00}},
      {0x0b, -2, 0, false, {0x0b, 0xfe, 0xff}},
      {0x0e, 1, 2, false, {0x0e, 1, 0, 0, 0, 2, 0, 0, 0}},
      {0x10, 300, 0, false, {0x10, 0xac, 0x02}},
      {0x11, -129, 0, false, {0x11, 0xff, 0x7e}},
      {0x06, 0, 0, false, {0x06}},
  };
  for (const auto& c : appends) {
    // The map already holds a DW_OP_nop and was rewound, so the comparison also shows that
    // new_locop() adds behind the existing bytes instead of writing over them.
    DATA_MAP m = expr({0x96}, c.big);
    editor.new_locop(m, c.op, c.a, c.b);
    std::vector<uint8_t> want = {0x96};
    want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(std::vector<uint8_t>(m.mempool(), m.mempool() + m.size()), want) << int(c.op);
  }
  // The offset counts from the start of the attribute's value, length field included: 1 byte for
  // block1, 2 for block2, a LEB128 for DW_FORM_block, none for data4. For block2 the address is at
  // byte 3 of the expression, so 3 + 2 = 5. An unknown opcode stops the search, as its operands
  // cannot be skipped: the 0x03 after 0x04 is not reached.
  const struct {
    uint8_t form;
    std::vector<uint8_t> bytes;
    bool found;
    uint32_t offset, value;
  } finds[] = {
      {DW_FORM_block1, {0x03, 0x00, 0x20, 0x00, 0x00}, true, 2, 0x2000},
      {DW_FORM_block1, {0x94, 0x04, 0x03, 0x00, 0x20, 0x00, 0x00}, true, 4, 0x2000},
      {DW_FORM_block2, {0x91, 0x78, 0x03, 0x04, 0x00, 0x00, 0x00}, true, 5, 4},
      {DW_FORM_block4, {0x99, 0x10, 0x00, 0x00, 0x00}, false, 0, 0},  // an entry reference, no address
      {DW_FORM_block1, {0x9f, 0xf3, 0x01, 0x50, 0x03, 0x10, 0, 0, 0}, true, 6, 0x10},  // after DWARF 3 and GNU ops
      {DW_FORM_block, {0x92, 0x83, 0x01, 0x7f, 0x03, 1, 0, 0, 0}, true, 6, 1},
      {DW_FORM_data4, {0x03, 8, 0, 0, 0}, true, 1, 8},
      {DW_FORM_block1, {0x91, 0x78, 0x06}, false, 0, 0},
      {DW_FORM_block1, {0x03, 0x00}, false, 0, 0},  // the address does not fit
      {DW_FORM_block1, {0x04, 0x03, 0, 0, 0, 0}, false, 0, 0},
  };
  for (const auto& c : finds) {
    DATA_MAP m = expr(c.bytes);
    uint32_t offset = 99, value = 0;
    EXPECT_EQ(editor.block_refs_addr(c.form, m, &offset, &value), c.found);
    // The outputs have a meaning when an address was found; what a failed search leaves in them is
    // not fixed here.
    if (c.found) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(value, c.value);
    }
  }
}

// An expression written anew whose typed operations name a base type that moved further (its
// unit offset 0x30 becomes 0x90, one byte of LEB128 more): the branches and skips over the grown
// operand, before and after it, and inside a nested expression, are aimed where their targets
// now lie; a branch to the end of its expression stays at the end. A branch into the middle of an
// operation has no place to go: the expression is not written.
TEST(LocationExpressions, BranchesFollowTheirTargetsWhenOperandsGrow) {
  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  // A displacement counts from the byte after its two-byte operand. In the first case 3 + 2 = 5 is
  // the 0x16; the operand 0x30 grows to 0x90 0x01, the target moves to 6 and the displacement
  // becomes 3. Backward, 6 - 6 = 0 becomes 7 - 7, hence 0xf9. In the nested case the inner length
  // also goes from 6 to 7, and the outer branch over it from 8 to 9. The last case shows that
  // targets are checked even when no byte moves.
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
    bool whole;
    std::vector<uint8_t> written;
  } cases[] = {
      {"forward over the operand", {0x28, 0x02, 0x00, 0xf7, 0x30, 0x16, 0x13}, true,
       {0x28, 0x03, 0x00, 0xf7, 0x90, 0x01, 0x16, 0x13}},
      {"backward over the operand", {0xf7, 0x30, 0x16, 0x2f, 0xfa, 0xff}, true,
       {0xf7, 0x90, 0x01, 0x16, 0x2f, 0xf9, 0xff}},
      {"not over it", {0xf7, 0x30, 0x28, 0x01, 0x00, 0x16, 0x13}, true, {0xf7, 0x90, 0x01, 0x28, 0x01, 0x00, 0x16, 0x13}},
      {"to the end", {0x28, 0x02, 0x00, 0xf7, 0x30}, true, {0x28, 0x03, 0x00, 0xf7, 0x90, 0x01}},
      {"inside an entry value, and over it",
       {0x28, 0x08, 0x00, 0xf3, 0x06, 0x28, 0x02, 0x00, 0xf7, 0x30, 0x16, 0x16}, true,
       {0x28, 0x09, 0x00, 0xf3, 0x07, 0x28, 0x03, 0x00, 0xf7, 0x90, 0x01, 0x16, 0x16}},
      {"typed constant then a skip back to the start",
       {0xf4, 0x30, 0x04, 1, 2, 3, 4, 0x2f, 0xf6, 0xff}, true, {0xf4, 0x90, 0x01, 0x04, 1, 2, 3, 4, 0x2f, 0xf5, 0xff}},
      {"into an operation", {0x28, 0x01, 0x00, 0xf7, 0x30, 0x16}, false, {}},
      {"before the expression", {0x28, 0xf0, 0xff, 0xf7, 0x30}, false, {}},
      {"into an operation, nothing grown", {0x28, 0x01, 0x00, 0x08, 0x01, 0x16}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DATA_MAP out;
    const bool whole = editor.transcode_expression(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &out,
                                                   [](const DW_EXPR_OPERAND& o) {
                                                     // The kind is tested along with the value: another
                                                     // operand that happens to be 0x30 is not a reference
                                                     // to a base type and has to pass unchanged.
                                                     return o.kind == EXPR_UNIT_REF_LEB && o.value == 0x30 ? 0x90 : o.value;
                                                   });
    EXPECT_EQ(whole, c.whole);
    if (whole) {
      EXPECT_EQ(std::vector<uint8_t>(out.mempool(), out.mempool() + out.size()), c.written);
    }
    // Walked without writing, every expression is read to its end.
    EXPECT_TRUE(editor.transcode_expression(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), nullptr,
                                            [](const DW_EXPR_OPERAND& o) { return o.value; }));
  }
}

// ---------------------------------------------------------------- abbreviation tables

std::string decls_of(DW_ABBREV_TABLE* t) {
  std::string s;
  // Code 0 marks the end of a table and is never a declaration, and declnum() is one past the
  // highest code. Codes read from a file may leave gaps, for which decl() gives null.
  for (uint32_t code = 1; code < t->declnum(); ++code) {
    DW_ABBREV_DECL* d = t->decl(code);
    if (!d) continue;
    EXPECT_EQ(d->abbrev_code(), code);
    char b[32];
    std::snprintf(b, sizeof b, "%u=%x%s", code, d->tag(), d->has_children() ? "+" : "");
    s += b;
    for (auto* a = d->attributes(); a; a = a->next) {
      std::snprintf(b, sizeof b, "(%x,%x)", a->attr_id, a->form);
      s += b;
    }
    s += " ";
  }
  return s;
}

DW_ABBREV_DECL* shape(DW_ABBREV_TABLE* t, uint16_t tag, uint8_t children,
                      std::vector<std::pair<uint16_t, uint8_t>> attrs = {}) {
  // The declaration is made by the table but is not in it until add_decl(); the tests use it both
  // as a new entry and as a mere search key.
  DW_ABBREV_DECL* d = t->new_decl();
  d->set_tag(tag);
  d->set_has_children(children);
  for (auto& a : attrs) d->add_attribute(a.first, a.second);
  return d;
}

TEST(Abbreviations, ReadingTables) {
  dwtest::MEMFILE f;
  OFE::OF_SECTION* s = f.add(".debug_abbrev", {
      1, 0x11, 1, 0x03, 0x08, 0x25, 0x0e, 0, 0, 0,       // table at 0: one declaration
      0, 0,                                              // padding belongs to the first table
      2, 0x24, 0, 0xc5, 0xe8, 0x04, 0x8b, 0x02, 0, 0, 0, // table at 12: code 2 only, attr/form kept in 16/8 bits
      0,                                                 // zeros after a table's end are its own
  });
  DWARF_EDITOR editor(f.of.get());
  editor.load();
  DW_ABBREV abbrev(&editor, s);
  ASSERT_EQ(abbrev.tablenum(), 2u);
  EXPECT_EQ(abbrev.table(0)->offset(), 0u);
  EXPECT_EQ(abbrev.table(1)->offset(), 12u);
  EXPECT_EQ(decls_of(abbrev.table(0)), "1=11+(3,8)(25,e) ");
  // The attribute 0xc5 0xe8 0x04 decodes to 0x13445 and is kept in 16 bits as 0x3445; the form
  // 0x8b 0x02 decodes to 0x10b and is kept in 8 bits as 0x0b.
  EXPECT_EQ(decls_of(abbrev.table(1)), "2=24(3445,b) ");
  // Code 1 is a gap below the one declaration and code 3 is past it; both give null.
  EXPECT_EQ(abbrev.table(1)->decl(1), nullptr);
  EXPECT_EQ(abbrev.table(1)->decl(3), nullptr);
  EXPECT_EQ(abbrev.table(2), nullptr);
  EXPECT_EQ(abbrev.table_offset(12), abbrev.table(1));
  // A table is found by its exact start. Offset 13 lies inside the second table and finds nothing.
  EXPECT_EQ(abbrev.table_offset(13), nullptr);
  // The index of tables by offset is made once: later tables are not in it.
  DW_ABBREV_TABLE* added = abbrev.new_table();
  EXPECT_EQ(added->offset(), 0u);
  EXPECT_EQ(abbrev.table_offset(0), abbrev.table(0));

  // Written back: each table ends with one zero, padding is not kept, codes stay as read (the new
  // empty table is its zero alone).
  abbrev.save();
  DATA_MAP& out = s->raw_data_map();
  // Without the two padding bytes the second table now starts at 10, not 12. Its attribute and
  // form are written from the narrowed values, 0xc5 0x68 and 0x0b, three bytes in place of the
  // five that were read.
  const std::vector<uint8_t> want = {1, 0x11, 1, 0x03, 0x08, 0x25, 0x0e, 0, 0, 0,
                                     2, 0x24, 0, 0xc5, 0x68, 0x0b, 0, 0, 0,
                                     0};
  EXPECT_EQ(std::vector<uint8_t>(out.mempool(), out.mempool() + out.size()), want);
  EXPECT_EQ(editor.error_code(), 0);
}

TEST(Abbreviations, OutOfRangeCodesAndTruncatedTables) {
  dwtest::MEMFILE f;
  // The first code is 0x7f + (0x7f << 7) + (0x7f << 14) + (0x0f << 21) = 33554431. That
  // declaration is dropped with an error, but it is read through to its end so that the next one,
  // code 1, is still found. The data stops after attribute 0x03, before its form.
  OFE::OF_SECTION* s = f.add(".debug_abbrev", {0xff, 0xff, 0xff, 0x0f, 0x11, 0, 0, 0, 1, 0x24, 0, 0x03});
  DWARF_EDITOR editor(f.of.get());
  editor.load();
  DW_ABBREV abbrev(&editor, s);
  ASSERT_EQ(abbrev.tablenum(), 1u);
  EXPECT_EQ(decls_of(abbrev.table(0)), "1=24 ");  // the cut specification is not kept
  EXPECT_EQ(editor.error_code(), 4);
  EXPECT_NE(std::string(editor.error_msg()).find("abbreviation code 33554431"), std::string::npos)
      << editor.error_msg();
}

TEST(Abbreviations, SharingSortingAndSearching) {
  dwtest::MEMFILE f;
  DWARF_EDITOR editor(f.of.get());
  editor.load();
  DW_ABBREV* abbrev = editor.new_debug_abbrev(nullptr);
  DW_ABBREV_TABLE* t = abbrev->new_table();
  EXPECT_EQ(t->decl_bsearch(shape(t, 0x2e, 0)), nullptr);  // an empty table finds nothing
  DW_ABBREV_DECL* sub = t->add_decl(shape(t, 0x2e, 1, {{0x03, 0x08}}));
  DW_ABBREV_DECL* cu = t->add_decl(shape(t, 0x11, 1));
  DW_ABBREV_DECL* base = t->add_decl(shape(t, 0x24, 0));
  // Three declarations and the unused code 0 make 4.
  EXPECT_EQ(t->declnum(), 4u);
  // Every search sorts, and sorting renumbers by shape.
  DW_ABBREV_DECL* probe = shape(t, 0x11, 1);
  // The declarations went in with tags 0x2e, 0x11, 0x24 and come out as codes 3, 1, 2. The
  // pointers stay good through the sort, but a code noted earlier does not: write codes after the
  // last search or sort.
  EXPECT_EQ(t->decl_bsearch(probe), cu);
  delete probe;
  EXPECT_EQ(cu->abbrev_code(), 1u);
  EXPECT_EQ(base->abbrev_code(), 2u);
  EXPECT_EQ(sub->abbrev_code(), 3u);
  // An equal shape gives back the declaration that is there.
  EXPECT_EQ(t->add_decl(shape(t, 0x2e, 1, {{0x03, 0x08}})), sub);
  EXPECT_EQ(t->declnum(), 4u);
  // Differences of children, of a form, and of length are different shapes; a prefix sorts first.
  DW_ABBREV_DECL* no_children = t->add_decl(shape(t, 0x2e, 0, {{0x03, 0x08}}));
  DW_ABBREV_DECL* other_form = t->add_decl(shape(t, 0x2e, 1, {{0x03, 0x0e}}));
  DW_ABBREV_DECL* longer = t->add_decl(shape(t, 0x2e, 1, {{0x03, 0x08}, {0x11, 0x01}}));
  EXPECT_EQ(t->declnum(), 7u);
  t->sort_decls();
  // The order is tag, then children, then the attribute and form pairs one by one. Length decides
  // when the shared pairs are equal: (3,8)(11,1) follows its prefix (3,8), yet comes before the
  // shorter (3,e) because form 8 is less than e.
  EXPECT_EQ(decls_of(t), "1=11+ 2=24 3=2e(3,8) 4=2e+(3,8) 5=2e+(3,8)(11,1) 6=2e+(3,e) ");
  EXPECT_EQ(no_children->abbrev_code(), 3u);
  EXPECT_EQ(longer->abbrev_code(), 5u);
  EXPECT_EQ(other_form->abbrev_code(), 6u);
  EXPECT_LT(DW_ABBREV_DECL::cmp(sub, longer), 0);
  EXPECT_EQ(DW_ABBREV_DECL::cmp(sub, sub), 0);
}

TEST(Abbreviations, NamesAndTextDump) {
  // These lookups are static and know no producer, so a vendor tag such as 0x4088 gets the generic
  // user name. Its number is printed without padding, 0x6, unlike the two digits of the
  // DW_OP_user_ names.
  EXPECT_STREQ(DW_ABBREV::tag_name(0x4088), "DW_TAG_user_0x4088");
  EXPECT_STREQ(DW_ABBREV::tag_name(0x3e), "DW_TAG_mutable_type");
  EXPECT_STREQ(DW_ABBREV::tag_name(0x2f), "DW_TAG_template_type_parameter");
  EXPECT_STREQ(DW_ABBREV::tag_name(0x06), "DW_TAG_user_0x6");
  EXPECT_STREQ(DW_ABBREV::attr_form_name(0x02), "DW_FORM_user_0x2");
  EXPECT_STREQ(DW_ABBREV::attr_form_name(0x16), "DW_FORM_indirect");
  EXPECT_STREQ(DW_ABBREV::attr_id_name(0x2e), "DW_AT_stride_size");
  EXPECT_STREQ(DW_ABBREV::attr_id_name(0x51), "DW_AT_stride");
  EXPECT_STREQ(DW_ABBREV::attr_id_name(0x53), "DW_AT_use_UTF8");
  EXPECT_STREQ(DW_ABBREV::attr_id_name(0x5a), "DW_AT_description");
  EXPECT_STREQ(DW_ABBREV::attr_id_name(0x5b), "DW_AT_user_0x5b");
  EXPECT_STREQ(DW_ABBREV::attr_id_name(0x04), "DW_AT_user_0x4");

  dwtest::MEMFILE f;
  OFE::OF_SECTION* s = f.add(".debug_abbrev", {1, 0x11, 1, 0x03, 0x08, 0x25, 0x0e, 0, 0,
                                               2, 0x2e, 0, 0x3f, 0x0c, 0, 0, 0, 0});
  DWARF_EDITOR editor(f.of.get());
  editor.load();
  DW_ABBREV abbrev(&editor, s);
  // The offset column is the position in the section: the first declaration takes three bytes, so
  // its attributes are at 3 and 5; two zeros end it at 7 and 8, and the next begins at 9. The
  // blanks at the line ends are part of the text, as tag rows are padded through the empty form
  // column.
  EXPECT_EQ(dwtest::dump_text([&](FHM_FILE* out) { abbrev.save_text(out); }),
            "\n DWARF Abbreviations Tables in Section " + std::to_string(s->id()) +
                " (\".debug_abbrev\")\n"
                "\n    --------------------------------------\n"
                "    Abbreviations Table at Offset 00000000\n"
                "    --------------------------------------\n\n"
                "    offset   code child tag/attribute       form          \n"
                "    -------- ---- ----- -------------       ----          \n"
                "    00000000    1 yes   DW_TAG_compile_unit               \n"
                "    00000003               DW_AT_name       DW_FORM_string\n"
                "    00000005               DW_AT_producer   DW_FORM_strp  \n"
                "    00000009    2 no    DW_TAG_subprogram                 \n"
                "    0000000c               DW_AT_external   DW_FORM_flag  \n");
}

}  // namespace
