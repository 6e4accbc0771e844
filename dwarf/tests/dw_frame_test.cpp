// Call-frame information on sections made in memory: the interpreter's cases, the writer's choices
// (alignment factors, merged CIEs, advances, negative offsets) and what survives a write and a read.
#include <gtest/gtest.h>

#include <algorithm>

#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_section.h"

using namespace DWE;
using FS = DW_FRAME::DW_FRAME_STATE;

namespace {

// Writes a 32-bit little-endian value at `at`.
void put32(uint8_t* at, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> 8 * i);
}

// Appends a 32-bit little-endian value.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  put32(&out[out.size() - 4], v);
}

// A record: its length, then its body.
std::vector<uint8_t> record(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(4 + body.size());
  put32(out.data(), static_cast<uint32_t>(body.size()));
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

// A CIE record: version, caf, daf (one byte each as LEB128), return register, instructions.
std::vector<uint8_t> cie(uint8_t version, std::vector<uint8_t> body, const char* augmentation = "") {
  std::vector<uint8_t> rec;
  put32(rec, 0xFFFFFFFF);
  rec.push_back(version);
  for (const char* p = augmentation; *p; ++p) rec.push_back(static_cast<uint8_t>(*p));
  rec.push_back(0);
  rec.insert(rec.end(), body.begin(), body.end());
  return record(rec);
}

std::vector<uint8_t> fde(uint32_t cie_offset, uint32_t location, uint32_t range, std::vector<uint8_t> insns) {
  std::vector<uint8_t> rec;
  for (uint32_t v : {cie_offset, location, range}) put32(rec, v);
  rec.insert(rec.end(), insns.begin(), insns.end());
  return record(rec);
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct FRAMES {
  dwtest::MEMFILE file;
  OFE::OF_SECTION* section;
  std::unique_ptr<DWARF_EDITOR> editor;
  std::unique_ptr<DW_FRAME> frame;
  explicit FRAMES(const std::vector<uint8_t>& bytes, uint16_t version = 3) {
    section = file.add(".debug_frame", bytes);
    editor.reset(new DWARF_EDITOR(file.of.get()));
    editor->load();
    editor->set_dwarf_version(version);
    frame.reset(new DW_FRAME(editor.get(), section));
  }
  // Writes the model and reads the section again.
  std::unique_ptr<DW_FRAME> save_and_reload() {
    EXPECT_EQ(frame->save(), 0);
    section->raw_data_map().seek(0);
    return std::unique_ptr<DW_FRAME>(new DW_FRAME(editor.get(), section));
  }
  std::vector<uint8_t> bytes() {
    DATA_MAP& d = section->raw_data_map();
    return std::vector<uint8_t>(d.mempool(), d.mempool() + d.size());
  }
};

TEST(Frames, Interpreter) {
  // The FDE comes before its CIE; the CIE is version 3 with a two-byte return register.
  const auto bytes = cat({
      fde(0x1d, 0x1000, 0x40,
          {0x0C, 13, 16,        // def_cfa r13+16
           0x84, 2,             // offset r4 at cfa+2*daf
           0x0A,                // remember
           0x44,                // advance 4 (caf 1)
           0x0E, 32,            // def_cfa_offset 32
           0x44,                // advance 4
           0x0B,                // restore_state: rules of the remembered state, address 0x1008
           0x1C,                // an unknown byte outside the maker's units is skipped alone
           0xC4}),              // restore r4 to the CIE's rule (none)
      cie(3, {1, 0x7C, 0x80, 0x01, 0x0C, 13, 0}),  // caf 1, daf -4, return register 128
  });
  FRAMES f(bytes);
  EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
  ASSERT_EQ(f.frame->cies().size(), 1u);
  ASSERT_EQ(f.frame->fdes().size(), 1u);
  const DW_FRAME::CIE* c = f.frame->cies()[0];
  EXPECT_EQ(c->offset, 0x1du);
  EXPECT_EQ(c->header.return_address_register, 128u);
  EXPECT_EQ(c->header.data_alignment_factor, -4);
  const DW_FRAME::FDE* d = f.frame->fdes()[0];
  ASSERT_EQ(d->table.size(), 3u);
  EXPECT_EQ(d->table[0].address, 0x1000u);
  EXPECT_EQ(d->table[0].cfa_offset, 16);
  EXPECT_EQ(d->table[0].loc(4).tp, DW_FRAME::RL_MEM);
  EXPECT_EQ(d->table[0].loc(4).scalar, -8);
  EXPECT_EQ(d->table[1].address, 0x1004u);
  EXPECT_EQ(d->table[1].cfa_offset, 32);
  EXPECT_EQ(d->table[2].address, 0x1008u);
  EXPECT_EQ(d->table[2].cfa_offset, 16);         // from the remembered state
  EXPECT_EQ(d->table[2].loc(4).tp, DW_FRAME::RL_UNINIT);  // restored to the CIE's
}

TEST(Frames, InterpreterReports) {
  const struct {
    std::vector<uint8_t> insns;
    uint16_t version;
    const char* message;
  } cases[] = {
      {{0x12, 13, 0x7E}, 2, "DW_CFA_def_cfa_sf is DWARF 3 specific; this DWARF information should only contain version 2 "
                            "instructions"},
      {{0x0B}, 3, "encountered a DW_CFA_restore_state instruction with no prior DW_CFA_remember_state instruction; "
                  "restoring the initial state (.debug_frame + 0x1d)"},
      {{0x01, 0, 0x0F, 0, 0}, 3, "address specified in DW_CFA_set_loc (0x00000f00) is less than the current address "
                                 "(0x00001000)"},
      {{0x15, 1, 2}, 3, "unrecognized call frame instruction 0x15; cannot read remainder of this section (.debug_frame + "
                        "0x1d)"},
  };
  for (const auto& c : cases) {
    FRAMES f(cat({cie(c.version == 2 ? 1 : 3, {1, 0x7C, 14}), fde(0, 0x1000, 0x10, c.insns)}), c.version);
    EXPECT_EQ(f.editor->error_code(), 4);
    EXPECT_STREQ(f.editor->error_msg(), c.message);
  }
  // def_cfa_sf still defines the CFA after its report.
  FRAMES f(cat({cie(1, {1, 0x7C, 14}), fde(0, 0x1000, 0x10, {0x12, 13, 0x7E})}), 2);
  EXPECT_EQ(f.frame->fdes()[0]->table.back().cfa_offset, 8);
}

TEST(Frames, AugmentedEntriesAreKeptAsTheyAre) {
  const auto augmented = cie(1, {1, 0x7C, 14, 1, 0x1B, 0x0C, 13, 0}, "zR");
  const auto described = fde(0, 0x2000, 0x20, {0, 0x41, 0x0E, 8});
  FRAMES f(cat({augmented, described}));
  EXPECT_EQ(f.editor->error_code(), 0);
  ASSERT_EQ(f.frame->fdes().size(), 1u);
  EXPECT_EQ(f.frame->save(), 0);
  EXPECT_EQ(f.bytes(), cat({augmented, described}));
}

TEST(Frames, WriterChoosesFactorsAndMergesCies) {
  dwtest::MEMFILE file;
  OFE::OF_SECTION* section = file.add(".debug_frame");
  DWARF_EDITOR editor(file.of.get());
  editor.load();
  editor.set_dwarf_version(3);
  DW_FRAME frame(&editor, section);
  DW_FRAME::CIE* a = frame.new_cie();
  DW_FRAME::CIE* b = frame.new_cie();  // equal to a: written once
  for (DW_FRAME::CIE* c : {a, b}) {
    c->header.return_address_register = 14;
    c->initial_state.cfa_reg = 15;
    c->initial_state.cfa_offset = -8;
  }
  DW_FRAME::FDE* f1 = frame.new_fde(a, 0x100);
  f1->header.address_range = 0x20;
  FS r0 = f1->initial_state, r1 = r0, r2 = r0;
  r1.address = 0x104;
  r1.set_loc(4, DW_FRAME::RL_MEM, -8);
  r2.address = 0x10C;
  r2.set_loc(4, DW_FRAME::RL_MEM, -8);
  r2.set_loc(5, DW_FRAME::RL_MEM, -12);
  f1->table = {r0, r1, r2};
  DW_FRAME::FDE* f2 = frame.new_fde(b, 0x200);
  f2->header.address_range = 70000 * 4 + 8;
  FS s0 = f2->initial_state, s1 = s0;
  s1.address = 0x200 + 70000 * 4;
  s1.cfa_is_expr = true;
  s1.cfa_expr = {0x7F, 0x10};  // breg15 16
  FS s2 = s1;
  s2.address += 4;
  s2.cfa_is_expr = false;  // back from an expression to the register rule
  s2.cfa_expr.clear();
  s2.set_loc(4, DW_FRAME::RL_MEM, 8);
  FS s3 = s2;
  s3.address += 4;
  s3.reg_locs.clear();  // the register loses its rule again
  f2->table = {s0, s1, s2, s3};
  ASSERT_EQ(frame.save(), 0);
  EXPECT_EQ(editor.error_code(), 0) << editor.error_msg();
  ASSERT_EQ(frame.cies().size(), 1u);
  EXPECT_EQ(frame.cies()[0]->header.code_alignment_factor, 4u);
  EXPECT_EQ(frame.cies()[0]->header.data_alignment_factor, -4);
  EXPECT_EQ(f1->cie, f2->cie);
  section->raw_data_map().seek(0);
  DW_FRAME again(&editor, section);
  ASSERT_EQ(again.cies().size(), 1u);
  ASSERT_EQ(again.fdes().size(), 2u);
  const DW_FRAME::FDE* g1 = again.fdes()[0];
  const DW_FRAME::FDE* g2 = again.fdes()[1];
  EXPECT_EQ(g1->cie, g2->cie);
  EXPECT_EQ(g1->initial_state.cfa_offset, -8);  // a negative CFA offset survives
  ASSERT_EQ(g1->table.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(g1->table[i] == f1->table[i]) << i;
  ASSERT_EQ(g2->table.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(g2->table[i] == f2->table[i]) << i;
  // The advance of 70000 units takes a 4-byte operand.
  const std::vector<uint8_t> written = std::vector<uint8_t>(section->raw_data_map().mempool(),
                                                            section->raw_data_map().mempool() +
                                                                section->raw_data_map().size());
  const uint8_t advance4[] = {0x04, 0x70, 0x11, 0x01, 0x00};
  EXPECT_NE(std::search(written.begin(), written.end(), std::begin(advance4), std::end(advance4)), written.end());
  // Every entry fills a whole number of 4-byte addresses, its end padded with DW_CFA_nop.
  size_t entries = 0;
  for (size_t at = 0; at + 4 <= written.size(); ++entries) {
    const uint32_t length = written[at] | written[at + 1] << 8 | written[at + 2] << 16 | uint32_t(written[at + 3]) << 24;
    EXPECT_EQ((length + 4) % 4, 0u) << "entry at " << at;
    at += 4 + length;
    ASSERT_LE(at, written.size());
  }
  EXPECT_EQ(entries, 3u);
}

TEST(Frames, VersionTwoNegativeOffsetsAndEmptyModels) {
  // Without FDEs nothing is written.
  FRAMES empty(cie(1, {1, 0x7C, 14}));
  EXPECT_EQ(empty.frame->save(), 0);
  EXPECT_TRUE(empty.bytes().empty());
  // A version 2 CIE with a negative CFA offset: register, then the maker's signed offset.
  FRAMES f(cat({cie(1, {1, 0x7C, 14, 0x0C, 15, 0}), fde(0, 0x1000, 0x10, {0x84, 1})}), 2);
  f.frame->cies()[0]->initial_state.cfa_offset = -8;
  EXPECT_EQ(f.frame->save(), 0);
  const auto b = f.bytes();
  const uint8_t v2[] = {0x0D, 15, 0x1D, 0x78};
  EXPECT_NE(std::search(b.begin(), b.end(), std::begin(v2), std::end(v2)), b.end());
}

TEST(Frames, TextDumpShowsChangedRegistersOnly) {
  FRAMES f(cat({cie(3, {1, 0x7C, 14, 0x0C, 13, 0}), fde(0, 0x1000, 0x10, {0x41, 0x84, 1, 0x41})}));
  const std::string text = dwtest::dump_text([&](FHM_FILE* out) { f.frame->save_text(out); });
  EXPECT_NE(text.find("Common Information Entry at Offset 00000000"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame Description Entry at Offset 00000010"), std::string::npos) << text;
  EXPECT_NE(text.find("      0x00001000            \n"), std::string::npos) << text;  // no register changed yet
  EXPECT_NE(text.find("0x00001001 R4->[R13]-4"), std::string::npos) << text;       // r4 at cfa-4
}

}  // namespace
