// A Ferrin program made by the test encoder, run whole by the simulator on both Ferrin generations:
// header packets that mix 32-bit and compact instructions set up a software-pipelined loop (SPLOOP)
// that stores one letter per iteration into the C I/O buffer, which the program then writes to the
// standard output. The -xortrace lines of the same run follow the registers packet by packet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "sim/testsupport/compact_encoder.h"
#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"

namespace {

using enc::Half;

constexpr uint32_t kText = 0x1000, kCio = 0x3000, kCioSize = 13 + 1057;
constexpr uint32_t kData = kCio + 13;  // the request's data bytes
constexpr int32_t kLetters = 10;       // loop iterations
const uint32_t kCioPoint = kText + 0x18, kExitPoint = kText + 0x20;

// Packet 0x1000 (a header packet, byte stores):
//   mvk A4 = data || ~mvk B5 = '@' || ~mvk .L B0 = 10      32-bit word 0, compact word 1
//   ~mvc B0 -> ILC                                         compact word 2
//   ~nop 5
//   ~sploop 1                                              compact word 3
//   ~add 1 B5                     (body cycle 0)
//   ~stb B5 -> *A4++ || ~spkernel (body cycle 1)           compact word 4
//   ~nop 5
//   ~nop                                                   compact word 5
//   nop                           C$$IO$$                  32-bit word 6
// Packet 0x1020: nop at C$$EXIT.
std::vector<uint32_t> program_text() {
  const uint16_t mvk_b5 = Half(enc::C_MVK_S).s(1).src2(5).field(5, 2, 2);  // 0x40
  const uint16_t mvk_b0 = Half(enc::C_MVK_L).s(1).src2(0).scst5(kLetters);
  const uint16_t mvc_ilc = Half(enc::C_MVC_ILC).src2(0);
  const uint16_t sploop = Half(enc::C_SPLOOP);  // ii 1
  const uint16_t inc_b5 = Half(enc::C_INC_S).s(1).src2(5);
  // Byte store (data size 000, sz 1) of B5 (t = 1) through A4 (s = 0), post-increment by 1.
  const uint16_t stb = Half(enc::C_ST_STEP).field(9, 1, 1).dst(5).field(12, 1, 1);
  const uint16_t spkernel = Half(enc::C_SPKERNEL);
  std::vector<uint32_t> text = enc::HeaderPacket()
                                   .word(enc::mvk_s(0, 4, kData) | 1)
                                   .halves(mvk_b5, 1, mvk_b0, 0)
                                   .halves(mvc_ilc, 0, enc::c_nop(5), 0)
                                   .halves(sploop, 0, inc_b5, 0)
                                   .halves(stb, 1, spkernel, 0)
                                   .halves(enc::c_nop(5), 0, enc::c_nop(), 0)
                                   .word(enc::nop())
                                   .words();
  for (int i = 0; i < 8; ++i) text.push_back(enc::nop());
  return text;
}

std::string write_program(const std::string& dir, uint32_t isa_version) {
  elfw::ElfWriter elf(true, isa_version);
  const std::string tail = "\n";
  // The request: length, write command, target file 1 and the byte count as 16-bit parameters;
  // the letters come from the loop, the line end is already there.
  const uint32_t length = kLetters + 1;
  std::vector<uint8_t> request = elf.word_bytes(length);
  request.push_back(0xF3);
  const std::vector<uint8_t> params = {1, 0, static_cast<uint8_t>(length), 0, 0, 0, 0, 0};
  request.insert(request.end(), params.begin(), params.end());
  request.resize(13 + kLetters, '?');
  request.insert(request.end(), tail.begin(), tail.end());
  request.resize(kCioSize, 0);

  const uint32_t text = elf.add_code(".text", kText, program_text());
  const uint32_t cio = elf.add_data(".cio", kCio, request);
  elf.add_symbol("main", kText, text, 2, 0x40);
  elf.add_symbol("C$$IO$$", kCioPoint, text);
  elf.add_symbol("C$$EXIT", kExitPoint, text);
  elf.add_symbol("_CIOBUF_", kCio, cio, 1, kCioSize);
  elf.set_entry(kText);
  const std::string path = dir + "/ferrin.out";
  EXPECT_TRUE(elf.write(path));
  return path;
}

class FerrinProgram : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { dir_ = simtest::make_temp_dir(); }
  void TearDown() override {
    const std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

TEST_P(FerrinProgram, LoopStoresTheLettersThatCioPrints) {
  const std::string path = write_program(dir_, 7);
  const simtest::RunResult r = simtest::run_simulator({GetParam(), "-q", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("ABCDEFGHIJ\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("?"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, FerrinProgram, ::testing::Values("-mvferrin", "-mvferrinfp"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param + 3); });

std::vector<std::pair<uint32_t, uint32_t>> xor_lines(const std::string& err) {
  std::vector<std::pair<uint32_t, uint32_t>> lines;
  size_t at = 0;
  while ((at = err.find("X:[", at)) != std::string::npos) {
    unsigned pc = 0, x = 0;
    if (std::sscanf(err.c_str() + at, "X:[%8x] %8x", &pc, &x) == 2) lines.emplace_back(pc, x);
    at += 3;
  }
  return lines;
}

class FerrinXorTrace : public FerrinProgram {};

TEST_F(FerrinXorTrace, OneLinePerPacketIssuedInANormalCycle) {
  const std::string path = write_program(dir_, 7);
  const simtest::RunResult r = simtest::run_simulator({"-mvferrin", "-q", "-xortrace", path});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = xor_lines(r.err);
  ASSERT_GE(lines.size(), 5u) << r.err;
  // The set-up packet, the ILC move, the NOP (its five further cycles write nothing), SPLOOP.
  EXPECT_EQ(lines[0].first, kText);
  EXPECT_EQ(lines[1].first, kText + 0x8);
  EXPECT_EQ(lines[2].first, kText + 0xA);
  EXPECT_EQ(lines[3].first, kText + 0xC);
  // The set-up packet wrote A4, B5 and B0; the ILC move and the NOP no general register.
  EXPECT_EQ(lines[1].second, lines[0].second ^ kData ^ 0x40 ^ kLetters);
  EXPECT_EQ(lines[2].second, lines[1].second);
  EXPECT_EQ(lines[3].second, lines[2].second);
  // The loop body issues from the buffer, in SPLOOP-mode cycles: no line names it.
  for (const auto& l : lines) {
    EXPECT_NE(l.first, kText + 0xE);
    EXPECT_NE(l.first, kText + 0x10);
    EXPECT_NE(l.first, kText + 0x12);
  }
  // The last line is the exit packet, which starts at the header word (its parallel bit is 1, so
  // the NOP at C$$EXIT runs beside it); every register write of the loop is in it: B5 went from
  // '@' to 'J', A4 moved ten bytes.
  EXPECT_EQ(lines.back().first, kText + 0x1C);
  EXPECT_EQ(lines.back().second, lines[3].second ^ 0x40 ^ ('@' + kLetters) ^ kData ^ (kData + kLetters));
}

TEST_F(FerrinXorTrace, FloatingPointGenerationWritesNone) {
  const std::string path = write_program(dir_, 7);
  const simtest::RunResult r = simtest::run_simulator({"-mvferrinfp", "-q", "-xortrace", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("X:["), std::string::npos) << r.err;
}

}  // namespace
