// Call-frame and line-number tables, the finalization steps and queries of
// entry trees, and the container's answers: the cases their rules single
// out, on sections and trees built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/tests/dw_test_util.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/dwarf2/demangle.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using dw_test::bytes_of;
using dw_test::section_with;

namespace {

// A file with code at 0x1000-0x1fff.
struct Program {
  Program() {
    text = file.new_section(".text");
    text->set_paddr(0x1000);
    text->set_vaddr(0x1000);
    text->set_flags(STYP_TEXT);
    std::vector<uint8_t> code(0x1000, 0);
    text->write_bytes(code.data(), code.size());
  }
  COFF_FILE file;
  COFF_SECTION* text;
};

// ---- frames -------------------------------------------------------------------------------

TEST(VarnelDwarfFrames, InterpreterCases) {
  Program p;
  // CIE at 0: code alignment 4, data alignment -4, return column 95.
  std::vector<uint8_t> cie = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 4, 0x7c, 95};
  cie[0] = static_cast<uint8_t>(cie.size() - 4);
  auto fde = [](uint32_t loc, uint32_t range, std::vector<uint8_t> ops) {
    std::vector<uint8_t> f = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(loc >> (8 * i)));
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(range >> (8 * i)));
    f.insert(f.end(), ops.begin(), ops.end());
    f[0] = static_cast<uint8_t>(f.size() - 4);
    return f;
  };
  std::vector<uint8_t> bytes = cie;
  // def_cfa r15+0, advance 2, def_cfa_offset 8, offset r3 at 1
  auto a = fde(0x1000, 0x20, {0x0c, 15, 0, 0x42, 0x0e, 8, 0x83, 1});
  // an unaligned start: kept as read
  auto b = fde(0x1102, 0x20, {0x41});
  // remember at L, advance, changes, restore: rules of L, location L + 8
  auto c = fde(0x1200, 0x40, {0x85, 2, 0x0a, 0x42, 0x0e, 32, 0xc5, 0x08, 7, 0x0b, 0x41});
  // undefined removes the saved rule as well
  auto d = fde(0x1300, 0x10, {0x86, 1, 0x08, 6, 0x07, 6, 0x41});
  // a register number beyond any target's: the rule is dropped, reported
  auto e = fde(0x1400, 0x10, {0x05, 0xff, 0xff, 0xff, 0xff, 0x0f, 1, 0x41});
  for (auto* f : {&a, &b, &c, &d, &e}) bytes.insert(bytes.end(), f->begin(), f->end());
  COFF_SECTION* s = section_with(p.file, ".debug_frame", bytes);
  DEBUG_FRAME frame(&p.file, nullptr);
  UmsgCapture cap;
  frame.read(s);
  ASSERT_EQ(frame.fdes.size(), 5u);
  EXPECT_TRUE(frame.fdes[4]->rows[0]->rules.empty());
  EXPECT_EQ(frame.max_register, 95u);
  EXPECT_NE(cap.err().find("call-frame register 4294967295 is out of range"), std::string::npos);
  // The row pushed at the advance, then the state the instructions after it reached.
  const CFA_FDE* fa = frame.fdes[0];
  ASSERT_EQ(fa->rows.size(), 2u);
  EXPECT_EQ(fa->rows[0]->location, 0x1000u);
  EXPECT_EQ(fa->rows[0]->cfa_register, 15u);
  EXPECT_EQ(fa->rows[0]->cfa_offset, 0);
  EXPECT_TRUE(fa->rows[0]->rules.empty());
  EXPECT_EQ(fa->rows[1]->location, 0x1008u);
  EXPECT_EQ(fa->rows[1]->cfa_register, 15u);
  EXPECT_EQ(fa->rows[1]->cfa_offset, 8);
  ASSERT_EQ(fa->rows[1]->rules.size(), 1u);
  EXPECT_EQ(fa->rows[1]->rules[0].reg, 3u);
  EXPECT_EQ(fa->rows[1]->rules[0].kind, RULE_OFFSET);
  EXPECT_EQ(fa->rows[1]->rules[0].value, 1);
  uint32_t size = 0;
  EXPECT_TRUE(frame.frame_size(0x1010, p.text, &size));
  EXPECT_EQ(size, 8u);
  // A state left after a last advance that only moves to the end is no row of its own.
  EXPECT_EQ(frame.fdes[1]->rows.size(), 1u);
  EXPECT_EQ(frame.fdes[1]->initial_location, 0x1102u);
  EXPECT_EQ(frame.fdes[1]->address_range, 0x20u);
  const CFA_FDE* fc = frame.fdes[2];
  ASSERT_EQ(fc->rows.size(), 2u);
  EXPECT_EQ(fc->rows[1]->location, 0x1208u);
  EXPECT_EQ(fc->rows[1]->cfa_offset, 0);
  ASSERT_EQ(fc->rows[1]->rules.size(), 1u);
  EXPECT_EQ(fc->rows[1]->rules[0].reg, 5u);
  EXPECT_TRUE(fc->rows[1]->same_value.empty());
  const CFA_FDE* fd = frame.fdes[3];
  EXPECT_TRUE(fd->rows[0]->rules.empty());
  EXPECT_TRUE(fd->rows[0]->same_value.empty());
}

// A saved register's offset from the CFA past 32 bits (a factored offset of 946921923 times a
// data alignment of -4) is shown wrapped to 32 bits in the XML dump.
TEST(VarnelDwarfFrames, XmlOffsetOfALargeRule) {
  Program p;
  std::vector<uint8_t> bytes = {9, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 4, 0x7c, 95};
  bytes.insert(bytes.end(), {20, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x10, 0, 0, 0, 0x83, 0xc3, 0xc3, 0xc3, 0xc3, 0x03,
                             0x41, 0});
  COFF_SECTION* s = section_with(p.file, ".debug_frame", bytes);
  DEBUG_FRAME frame(&p.file, nullptr);
  UmsgCapture cap;
  frame.read(s);
  ASSERT_EQ(frame.fdes.size(), 1u);
  ASSERT_EQ(frame.fdes[0]->rows.size(), 1u);
  EXPECT_EQ(frame.fdes[0]->rows[0]->rules[0].value, 946921923);
  std::string xml = coff_test::captured([&](FILE* fp) {
    XMLGEN x(fp);
    frame.xml(x);
  });
  EXPECT_NE(xml.find("<offset>0x1e3c78f4</offset>"), std::string::npos) << xml;
}

TEST(VarnelDwarfFrames, EncoderCases) {
  Program p;
  COFF_SECTION* s = p.file.new_section(".debug_frame");
  DEBUG_FRAME frame(&p.file, nullptr);
  CFA_CIE cie;
  cie.code_align = 4;
  frame.emit_advance(s, 4, 4, &cie);
  frame.emit_advance(s, 1024, 1028, &cie);
  frame.emit_advance(s, 0, 1028, &cie);
  EXPECT_EQ(bytes_of(s), std::vector<uint8_t>({0x41, 0x03, 0x00, 0x01}));

  COFF_SECTION* t = p.file.new_section(".debug_frame2");
  CFA_ROW prev, row;
  prev.cfa_register = 15;
  row.cfa_register = 14;
  row.cfa_offset = -4;
  frame.emit_row(nullptr, false, &prev, &cie);
  frame.emit_row(t, false, &row, &cie);
  EXPECT_EQ(bytes_of(t), std::vector<uint8_t>({0x0d, 14, 0x1d, 0x7c}));

  // A CIE with register 95 as the highest and no same-value rules: 96 undefined registers.
  DEBUG_FRAME f2(&p.file, nullptr);
  f2.max_register = 95;
  CFA_CIE* c = new CFA_CIE();
  c->code_align = 4;
  c->data_align = -4;
  c->ra_register = 95;
  f2.cies.push_back(c);
  COFF_SECTION* u = p.file.new_section(".debug_frame3");
  f2.write(u, false);
  std::vector<uint8_t> b = bytes_of(u);
  int undefined = 0;
  for (size_t i = 13; i + 1 < b.size(); i += 2)
    if (b[i] == DW_CFA_undefined) ++undefined;
  EXPECT_EQ(undefined, 96);
  delete c;
}

TEST(VarnelDwarfFrames, BadInstructionsEndTheProgram) {
  Program p;
  std::vector<uint8_t> cie = {9, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 4, 0x7c, 95};
  std::vector<uint8_t> restore = cie;
  restore.insert(restore.end(), {13, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 4, 0, 0, 0, 0x0b});
  COFF_SECTION* s = section_with(p.file, ".debug_frame", restore);
  DEBUG_FRAME frame(&p.file, nullptr);
  EXPECT_EXIT(frame.read(s), testing::ExitedWithCode(1), wrapped("DEBUG_FRAME::CFI_read: empty state stack"));
  std::vector<uint8_t> back = cie;
  back.insert(back.end(), {17, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 4, 0, 0, 0, 0x01, 0, 0, 0, 0});
  COFF_SECTION* t = section_with(p.file, ".debug_frame2", back);
  EXPECT_EXIT(frame.read(t), testing::ExitedWithCode(1), wrapped("address value cannot be decremented"));
  EXPECT_EXIT(cfa_instr_name(0x30), testing::ExitedWithCode(1), wrapped("unrecognized CFA instruction 0x30"));
  EXPECT_STREQ(cfa_instr_name(0x85), "DW_CFA_offset");
  EXPECT_STREQ(cfa_instr_name(0x1d), "DW_CFA_def_cfa_soffset");
}

// ---- lines --------------------------------------------------------------------------------

TEST(VarnelDwarfLines, StateMachineCases) {
  Program p;
  std::vector<uint8_t> program = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 1, 0, 10, 10, 0, 1, 1, 1, 1, 0, 0, 0, 1,
                                  0,                                   // no include directories
                                  'a', 0, 0, 0, 0, 0,                  // file "a"
                                  0, 5, 2, 0x00, 0x10, 0, 0,           // set_address 0x1000
                                  10,                                  // row 0x1000
                                  8, 1,                                // const_add_pc (96), copy: 0x1060
                                  9, 3, 0, 1,                          // fixed_advance_pc 3 (unscaled), copy: 0x1063
                                  2, 1, 1,                             // advance_pc 1 (4), copy: 0x1067
                                  0, 1, 1};
  program[0] = static_cast<uint8_t>(program.size() - 4);
  program[6] = 14;  // header length: from behind the field to the first opcode
  COFF_SECTION* s = section_with(p.file, ".debug_line", program);
  DEBUG_LINE line(&p.file);
  line.read(s);
  ASSERT_EQ(line.units.size(), 1u);
  LINE_CU* u = DEBUG_LINE::unit_of(line.units.begin());
  ASSERT_EQ(u->sequences.size(), 1u);
  std::string addrs;
  for (SLIST::NODE* n = LINE_CU::sequence_of(u->sequences.begin())->rows.begin(); n; n = n->next)
    addrs += std::to_string(LINE_SEQUENCE::row_of(n)->address - 0x1000) + " ";
  // Unaligned addresses stay as they are.
  EXPECT_EQ(addrs, "0 96 99 103 ");
  EXPECT_EQ(LINE_CU::sequence_of(u->sequences.begin())->section, p.text);
  EXPECT_STREQ(line.source_position(0x1063, p.text)->file, "a");
  EXPECT_EQ(line.program_offset(0x1063, p.text), 0);
  EXPECT_EQ(line.program_offset(0x1064, p.text), -1);
  EXPECT_TRUE(line.coverage_update(0x1060, p.text, 5));
  EXPECT_TRUE(line.coverage_update(0x1060, p.text, 2));
  EXPECT_TRUE(line.coverage_update(0x1000, p.text, 7));
  EXPECT_FALSE(line.coverage_update(0x1001, p.text, 7));
  EXPECT_EQ(coff_test::captured([&](FILE* fp) { line.print_coverage(fp); }), "a:1:7\na:1:2..5\na:1:0\na:1:0\n");

  // Written back, the rows are the same, the unaligned ones included.
  COFF_SECTION* out = p.file.new_section(".debug_line2");
  line.write(out, false);
  out->seek(0);
  DEBUG_LINE again(&p.file);
  again.read(out);
  std::string addrs2;
  for (SLIST::NODE* n = LINE_CU::sequence_of(DEBUG_LINE::unit_of(again.units.begin())->sequences.begin())->rows.begin(); n;
       n = n->next)
    addrs2 += std::to_string(LINE_SEQUENCE::row_of(n)->address - 0x1000) + " ";
  EXPECT_EQ(addrs2, addrs);
}

TEST(VarnelDwarfLines, EncoderExample) {
  Program p;
  DEBUG_LINE line(&p.file);
  LINE_CU* u = line.new_unit();
  u->set_default_header();
  LINE_FILE* f = u->add_file("x.c", 0, 0, 0);
  LINE_SEQUENCE* seq = u->new_sequence();
  seq->start = 0x100;
  seq->end = 0x220;
  u->new_row(seq, f, 0x100, 1, 0);
  u->new_row(seq, f, 0x108, 3, 0);
  u->new_row(seq, f, 0x108, 3, 0);  // identical: written once
  u->new_row(seq, f, 0x200, 3, 0);
  u->sequences.append(seq);
  COFF_SECTION* s = p.file.new_section(".debug_line");
  line.write(s, false);
  std::vector<uint8_t> b = bytes_of(s);
  std::vector<uint8_t> body(b.begin() + 4 + 2 + 4 + 5 + 9 + 1 + 4 + 3 + 1, b.end());
  EXPECT_EQ(body, std::vector<uint8_t>({0, 5, 2, 0x00, 0x01, 0, 0, 10, 32, 2, 62, 10, 2, 8, 0, 1, 1}));
  EXPECT_EQ(b[0] | (b[1] << 8), static_cast<int>(b.size() - 4));
  EXPECT_EQ(b[6], 5 + 9 + 1 + 4 + 3 + 1);  // the header behind its length field
}

// The rows of every sequence of a section's first program: "address file:line:column".
std::string row_texts(const DEBUG_LINE& line) {
  std::string out;
  for (SLIST::NODE* q = DEBUG_LINE::unit_of(line.units.begin())->sequences.begin(); q; q = q->next)
    for (SLIST::NODE* n = LINE_CU::sequence_of(q)->rows.begin(); n; n = n->next) {
      const LINE_ROW* r = LINE_SEQUENCE::row_of(n);
      char b[96];
      std::snprintf(b, sizeof b, "%x %s:%u:%u\n", r->address, r->file ? r->file->name : "?", r->line, r->column);
      out += b;
    }
  return out;
}

// A program read with opcode_base 1 (no standard opcodes: its rows come from special opcodes) is
// written with opcode_base 10, so that the standard opcodes the writer uses are not taken for
// special opcodes: a row added with another file and column (DW_LNS_set_file, DW_LNS_set_column)
// and a line step no special opcode holds (DW_LNS_advance_line, DW_LNS_copy) reads back as it was.
TEST(VarnelDwarfLines, StandardOpcodesAreWrittenUnderAnOpcodeBaseThatHasThem) {
  Program p;
  std::vector<uint8_t> program = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 1, 0, 4, 1,
                                  0,                                   // no include directories
                                  'a', 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0,  // files "a" and "b"
                                  0, 5, 2, 0x00, 0x10, 0, 0,           // set_address 0x1000
                                  1,                                   // special: row 0x1000 line 1
                                  2 + 4 * 1 + 1,                       // special: row 0x1004 line 3
                                  0, 1, 1};
  program[0] = static_cast<uint8_t>(program.size() - 4);
  program[6] = 5 + 1 + 11;  // header length: from behind the field to the first opcode
  COFF_SECTION* s = section_with(p.file, ".debug_line", program);
  DEBUG_LINE line(&p.file);
  line.read(s);
  ASSERT_EQ(line.units.size(), 1u);
  LINE_CU* u = DEBUG_LINE::unit_of(line.units.begin());
  ASSERT_EQ(u->sequences.size(), 1u);
  EXPECT_EQ(row_texts(line), "1000 a:1:0\n1004 a:3:0\n");
  LINE_SEQUENCE* seq = LINE_CU::sequence_of(u->sequences.begin());
  u->new_row(seq, u->file_record(2), 0x1008, 40, 7);
  seq->end = 0x100c;
  const std::string rows = row_texts(line);

  COFF_SECTION* out = p.file.new_section(".debug_line2");
  ASSERT_TRUE(line.write(out, false));
  const std::vector<uint8_t> b = bytes_of(out);
  ASSERT_GT(b.size(), 25u);
  EXPECT_EQ(b[14], 10);  // opcode_base
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 15, b.begin() + 24), std::vector<uint8_t>({0, 1, 1, 1, 1, 0, 0, 0, 0}));
  out->seek(0);
  DEBUG_LINE again(&p.file);
  again.read(out);
  ASSERT_EQ(again.units.size(), 1u);
  EXPECT_EQ(row_texts(again), rows);
}

// ---- finalization steps and queries -------------------------------------------------------

class VarnelDwarfTree : public testing::Test {
 protected:
  void SetUp() override {
    d = p.file.dwarf();
    info = d->debug_info();
    cu = info->new_unit();
    cu->add_string(DW_AT_name, "t.c");
  }
  DW_DIE* function(const char* name, uint32_t low, uint32_t high) {
    DW_DIE* f = cu->new_child(DW_TAG_subprogram);
    f->add_string(DW_AT_name, name);
    f->add_string(DW_AT_symbol_name, (std::string("_") + name).c_str());
    f->add_attribute(DW_AT_low_pc, low);
    f->add_attribute(DW_AT_high_pc, high);
    return f;
  }
  void collect() { DEBUG_INFO::unit_of(info->units.begin())->collect(); }
  Program p;
  DWARF_DEBUG* d = nullptr;
  DEBUG_INFO* info = nullptr;
  DW_DIE* cu = nullptr;
};

TEST_F(VarnelDwarfTree, ProducerAndLineTable) {
  DW_DIE* veneer = function("v", 0x1000, 0x1010);
  veneer->add_attribute(DW_AT_veneer, 1);
  function("f", 0x1100, 0x1200);
  // A line program at offset 0x40 of .debug_line with a row at 0x1100.
  d->line_section = p.file.new_section(".debug_line");
  LINE_CU* first = d->line->new_unit();
  LINE_CU* second = d->line->new_unit();
  second->line_offset = 0x40;
  LINE_SEQUENCE* seq = second->new_sequence();
  seq->section = p.text;
  second->new_row(seq, nullptr, 0x1100, 3, 0);
  second->sequences.append(seq);
  (void)first;
  cu->add_attribute(DW_AT_producer, DW_FORM_string, "old");
  cu->set_producer_attribute();
  DW_DIE_ATTR* stmt = cu->find_attr(DW_AT_stmt_list);
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->form, DW_FORM_data4);
  EXPECT_EQ(stmt->number(), 0x40u);
  ASSERT_NE(stmt->reloc, nullptr);
  EXPECT_EQ(stmt->reloc->type, R_RELLONG);
  EXPECT_STREQ(stmt->reloc->symbol->name(), ".debug_line");
  int producers = 0;
  for (SLIST::NODE* n = cu->attrs.begin(); n; n = n->next) producers += DW_DIE::attr_of(n)->attribute == DW_AT_producer;
  EXPECT_EQ(producers, 1);
  EXPECT_STRNE(cu->attr_text(DW_AT_producer), "old");
  EXPECT_EXIT(veneer->set_producer_attribute(), testing::ExitedWithCode(1), wrapped("DW_DIE::set_producer_attribute: expecting compile unit tag"));
}

TEST_F(VarnelDwarfTree, RegisterEntries) {
  INFO_CU* unit = DEBUG_INFO::unit_of(info->units.begin());
  unit->add_register(5, "A5");
  unit->add_register(40, "A19");
  DW_DIE* holder = unit->build_register_entries();
  std::vector<std::vector<uint8_t>> locations;
  for (DW_DIE* r = holder->first_child; r; r = r->sibling) {
    DW_BLOCK* b = r->find_attr(DW_AT_location)->block();
    locations.emplace_back(b->data, b->data + b->length);
  }
  EXPECT_EQ(locations, (std::vector<std::vector<uint8_t>>{{0x55}, {0x90, 0x28}}));
  // Read back into a table, the numbers come from the locations.
  cu->adopt_children(holder);
  INFO_CU fresh(info);
  cu->fill_register_table(&fresh);
  EXPECT_STREQ(fresh.register_name(40), "A19");
  EXPECT_STREQ(fresh.register_name(5), "A5");
}

TEST_F(VarnelDwarfTree, CalleesStackSizesAndNames) {
  DW_DIE* f = function("main", 0x1000, 0x1100);
  auto branch = [](DW_DIE* parent, const char* name, bool call, bool indirect) {
    DW_DIE* b = parent->new_child(DW_TAG_branch);
    if (name) b->add_string(DW_AT_name, name);
    if (call) b->add_attribute(DW_AT_call, DW_FORM_flag, 1);
    if (indirect) b->add_attribute(DW_AT_indirect, DW_FORM_flag, 1);
    return b;
  };
  branch(f, "f", true, false);
  DW_DIE* block = f->new_child(DW_TAG_lexical_block);
  branch(block, "f", true, false);
  branch(block, "e", true, false);
  branch(f, nullptr, false, true);
  branch(f, "r", false, false);
  SLIST names(nullptr);
  cu->callees_at(0x1000, names);
  std::string got;
  for (SLIST::NODE* n = names.begin(); n; n = n->next) got += static_cast<const char*>(n->item) + std::string(" ");
  EXPECT_EQ(got, "e f %%INDIRECT_CALL ");

  DW_DIE_ATTR* base = f->add_attribute(DW_AT_frame_base, DW_FORM_block1, static_cast<uint64_t>(0));
  base->add_data(DW_OP_breg31, static_cast<uint32_t>(-24));
  uint32_t size = 0;
  EXPECT_TRUE(cu->max_stack_size(0x1000, &size));
  EXPECT_EQ(size, 24u);
  EXPECT_FALSE(cu->max_stack_size(0x1004, &size));
  EXPECT_EQ(size, 0u);
  // A frame base that is no register plus an offset says nothing of the stack size: unknown.
  // (DW_OP_reg3; DW_OP_call_frame_cfa, as compilers write it; DW_OP_regx 40; DW_OP_fbreg -8; none.)
  // DW_OP_bregx 31 -40 is one.
  struct {
    std::vector<uint8_t> expr;
    bool known;
    uint32_t size;
  } bases[] = {{{0x53}, false, 0}, {{0x9c}, false, 0}, {{0x90, 40}, false, 0}, {{0x91, 0x78}, false, 0},
               {{}, false, 0}, {{0x92, 31, 0x58}, true, 40}};
  uint32_t address = 0x1100;
  std::vector<DW_BLOCK> blocks(std::size(bases));
  for (size_t i = 0; i < std::size(bases); ++i, address += 0x10) {
    DW_DIE* g = function("g", address, address + 0x10);
    blocks[i] = DW_BLOCK{static_cast<uint32_t>(bases[i].expr.size()), bases[i].expr.data()};
    g->add_attribute(DW_AT_frame_base, DW_FORM_block1, static_cast<uint64_t>(0))->set_pointer(&blocks[i]);
    size = 99;
    EXPECT_EQ(cu->max_stack_size(address, &size), bases[i].known) << i;
    EXPECT_EQ(size, bases[i].size) << i;
  }

  EXPECT_STREQ(DW_DIE::simple_name("_$P$x", true), "$P$x");
  EXPECT_STREQ(DW_DIE::simple_name("$O$y", true), "$O$y");
  EXPECT_STREQ(DW_DIE::simple_name("_plain", true), "plain");
  EXPECT_STREQ(DW_DIE::simple_name("_a$b", true), "a");
  int scheme = mangling_scheme;
  mangling_scheme = 1;
  EXPECT_STREQ(DW_DIE::simple_name("__ZN2ns1fEi", true), "f");
  EXPECT_STREQ(DW_DIE::simple_name("__ZN2ns1fEi", false), "ns::f");
  mangling_scheme = scheme;
}

TEST_F(VarnelDwarfTree, SymbolsAndTheirAnswers) {
  DW_DIE* veneer = cu->new_child(DW_TAG_subprogram);
  veneer->add_string(DW_AT_name, "v");
  veneer->add_attribute(DW_AT_veneer, DW_FORM_flag, 1);
  DW_DIE* empty = function("e", 0x1100, 0x1100);
  DW_DIE* bad = function("b", 0x1200, 0x11f0);
  DW_DIE* var = cu->new_child(DW_TAG_variable);
  var->add_string(DW_AT_name, "x");
  var->add_attribute(DW_AT_location, DW_FORM_block1, static_cast<uint64_t>(0))->add_data(DW_OP_addr, 0x1800);
  var->add_attribute(DW_AT_type, DW_FORM_ref_addr, 0x20);
  DW_DIE* decl = cu->new_child(DW_TAG_variable);
  decl->add_string(DW_AT_name, "d");
  decl->add_attribute(DW_AT_declaration, DW_FORM_flag, 1);
  collect();
  UmsgCapture cap;
  DWARF_SYMBOL v(veneer), e(empty), b(bad), x(var);
  EXPECT_EQ(v.address(), 0u);
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(e.size(), 0u);
  EXPECT_EQ(x.address(), 0x1800u);
  EXPECT_EQ(x.section(), p.text);
  EXPECT_EQ(cap.out() + cap.err(), "");
  SLIST symbols(nullptr);
  d->collect_symbols(symbols);
  EXPECT_EQ(symbols.size(), 4u);  // not the declaration
  USER_MSG::set_streams(nullptr, nullptr);
  EXPECT_EXIT(b.size(), testing::ExitedWithCode(1), wrapped("DWARF_SYMBOL::size: DW_AT_low_pc is greater than DW_AT_high_pc for DW_TAG_subprogram"));
  EXPECT_EXIT(x.size(), testing::ExitedWithCode(1), wrapped("type information must be exported to the type package"));
  EXPECT_EXIT(DWARF_SYMBOL(decl).address(), testing::ExitedWithCode(1), wrapped("cannot take address of variable declaration"));
}

// known_size answers the extent of a function or assembly range where size() takes it without
// ending the program, and false where size() would end it (no DW_AT_low_pc or DW_AT_high_pc, or an
// end below the start), as the loader asks before it lists a function. Nothing is reported.
TEST_F(VarnelDwarfTree, KnownSizesOfFunctionsAndRanges) {
  struct CASE {
    const char* label;
    uint16_t tag;
    bool low, high;  // DW_AT_low_pc 0x1200 and DW_AT_high_pc (high_pc as given) present
    uint32_t high_pc;
    bool veneer;
    bool known;
    uint32_t size;
  };
  const CASE cases[] = {
      {"function", DW_TAG_subprogram, true, true, 0x1240, false, true, 0x40},
      {"empty function", DW_TAG_subprogram, true, true, 0x1200, false, true, 0},
      {"assembly range", DW_TAG_asm_range, true, true, 0x1210, false, true, 0x10},
      {"end below the start", DW_TAG_subprogram, true, true, 0x11fc, false, false, 0},
      {"no end", DW_TAG_subprogram, true, false, 0, false, false, 0},
      {"no start", DW_TAG_subprogram, false, true, 0x1240, false, false, 0},
      {"range without an end", DW_TAG_asm_range, true, false, 0, false, false, 0},
      {"veneer without an extent", DW_TAG_subprogram, false, false, 0, true, true, 0},
      {"veneer with an end below the start", DW_TAG_subprogram, true, true, 0x11fc, true, true, 0},
      {"variable", DW_TAG_variable, false, false, 0, false, false, 0},
      {"label", DW_TAG_label, true, false, 0, false, false, 0},
  };
  UmsgCapture cap;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.label);
    DW_DIE* e = cu->new_child(c.tag);
    e->add_string(DW_AT_name, "f");
    if (c.low) e->add_attribute(DW_AT_low_pc, 0x1200u);
    if (c.high) e->add_attribute(DW_AT_high_pc, c.high_pc);
    if (c.veneer) e->add_attribute(DW_AT_veneer, DW_FORM_flag, 1);
    DWARF_SYMBOL s(e);
    uint32_t size = 0xdeadu;
    EXPECT_EQ(s.known_size(&size), c.known);
    if (c.known) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(s.size(), c.size);
    } else {
      EXPECT_EQ(size, 0xdeadu);
    }
  }
  EXPECT_EQ(cap.out() + cap.err(), "");
}

// An out-of-line copy of an inlined function names itself through DW_AT_abstract_origin, a
// definition made apart from its declaration through DW_AT_specification, also in a chain; a
// reference loop ends without a name, which the loader skips and name() reports.
TEST_F(VarnelDwarfTree, NamesThroughOriginAndSpecification) {
  auto refer = [](DW_DIE* from, uint16_t attribute, DW_DIE* to) {
    from->add_attribute(attribute, DW_FORM_die_ref, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(to)));
  };
  auto placed = [&](uint32_t low) {
    DW_DIE* f = cu->new_child(DW_TAG_subprogram);
    f->add_attribute(DW_AT_low_pc, low);
    f->add_attribute(DW_AT_high_pc, low + 0x10);
    return f;
  };
  DW_DIE* abstract = cu->new_child(DW_TAG_subprogram);
  abstract->add_string(DW_AT_name, "swap");
  DW_DIE* copy = placed(0x1000);
  refer(copy, DW_AT_abstract_origin, abstract);
  DW_DIE* declaration = cu->new_child(DW_TAG_subprogram);
  declaration->add_string(DW_AT_name, "method");
  declaration->add_attribute(DW_AT_declaration, DW_FORM_flag, 1);
  DW_DIE* definition = placed(0x1020);
  refer(definition, DW_AT_specification, declaration);
  DW_DIE* chained = placed(0x1040);
  refer(chained, DW_AT_specification, copy);
  DW_DIE* loop_a = placed(0x1060);
  DW_DIE* loop_b = placed(0x1080);
  refer(loop_a, DW_AT_abstract_origin, loop_b);
  refer(loop_b, DW_AT_abstract_origin, loop_a);
  DWARF_SYMBOL c(copy), def(definition), ch(chained), la(loop_a);
  EXPECT_STREQ(c.name(), "swap");
  EXPECT_STREQ(def.name(), "method");
  EXPECT_STREQ(ch.name(), "swap");
  EXPECT_TRUE(c.has_name());
  EXPECT_FALSE(la.has_name());
  USER_MSG::set_streams(nullptr, nullptr);
  EXPECT_EXIT(la.name(), testing::ExitedWithCode(1), wrapped("DWARF_SYMBOL::name: DW_AT_name not found for DW_TAG_subprogram"));
}

TEST_F(VarnelDwarfTree, BranchesEntriesAndOptions) {
  DW_DIE* f = function("main", 0x1000, 0x1100);
  DW_DIE* callee = function("helper", 0x1100, 0x1200);
  (void)callee;
  auto branch = [&](uint32_t at, const char* name, bool call) {
    DW_DIE* b = f->new_child(DW_TAG_branch);
    b->add_attribute(DW_AT_low_pc, at);
    if (name) b->add_string(DW_AT_name, name);
    if (call) b->add_attribute(DW_AT_call, DW_FORM_flag, 1);
  };
  branch(0x1010, "_helper", true);
  branch(0x1008, "_nobody", true);
  branch(0x1004, nullptr, false);
  collect();
  SLIST branches(nullptr);
  d->collect_branches(branches);
  ASSERT_EQ(branches.size(), 3u);
  std::string got;
  for (SLIST::NODE* n = branches.begin(); n; n = n->next) {
    DWARF_BRANCH* b = static_cast<DWARF_BRANCH*>(n->item);
    got += std::to_string(b->address - 0x1000) + (b->get_callee() ? std::string(":") + b->get_callee()->name() : "") + " ";
  }
  EXPECT_EQ(got, "4 8 16:helper ");

  // Address entries: every entry with a low_pc (two functions, three branches),
  // sorted by section, then address.
  SLIST entries(nullptr);
  d->collect_address_entries(entries);
  ASSERT_EQ(entries.size(), 5u);
  DWARF_ADDRESS_ENTRY* first = static_cast<DWARF_ADDRESS_ENTRY*>(entries.begin()->item);
  EXPECT_EQ(coff_test::captured([&](FILE* fp) { first->print(fp); }),
            "0x00001000 0x00001100 0x00000100 DIE                  .text               \n");
  first->set_range(0x1000, 0x80);
  EXPECT_EQ(f->attr_number(DW_AT_high_pc), 0x1080u);
  first->set_range(0x1000, 0);  // a range made empty leaves the tree
  EXPECT_EQ(first->kind, DWARF_ADDRESS_ENTRY::VOID_ENTRY);
  for (DW_DIE* c = cu->first_child; c; c = c->sibling) EXPECT_NE(c, f);

  UmsgCapture cap;
  DWARF_DEBUG::set_debug_option(2);
  EXPECT_NE(cap.err().find("unknown debug option 0x2"), std::string::npos);
  EXPECT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  EXPECT_FALSE(DWARF_DEBUG::debug_option(DEBUG_OPT_IMPORT_COFF_DEBUG));
  // An address in no section has no file.
  EXPECT_EQ(d->source_position(0x9000, nullptr)->file, nullptr);
}

TEST(VarnelDwarfContainer, LaterSectionOfTheNameWins) {
  COFF_FILE f;
  section_with(f, ".debug_line", {1, 2, 3});
  COFF_SECTION* second = section_with(f, ".debug_line", {});
  DWARF_DEBUG d(&f);
  EXPECT_EQ(d.line_section, second);
  EXPECT_EQ(d.info_section, nullptr);
  UmsgCapture cap;
  d.write(false, true);
  EXPECT_EQ(cap.out(), ">>  remark: no DWARF information found; cannot check type information\n");
  EXPECT_FALSE(d.coverage_update(0, nullptr, 1));
}

}  // namespace
