// A small hand-encoded program through the memory controllers with every cache, and the
// controller trace it writes against its golden file (golden/loads.umc_trace). The Lumet and the
// Ferrin loops time it alike and write the same trace.
//
// Settings: second-level latency 10 (the default: a line fill is at the data head 5 accepting
// steps after it was taken, a program request at the program head after 4), a second-level SRAM
// region 0x3000-0x3fff, buffered writes that miss the second level stall the wheel for 6 steps
// (-l2wstall 12), at most 3 program requests in flight. The accepting steps fall on odd cycles.
//
//   0  PRD 1000, 1020, 1040  the fetch restart (its steps count no cycles), three requests
//  21  DRD 3000   the packet's two loads miss: the slot-1 load first; SRAM, one slot early
//  23  DRD 2000   its line fill is at the data head at 33, delivered at 36: the core stalls 23-37
//  25  PRD 1060   waiting since 21 (without the loads it is taken at 21): data go first
//  45  WRT 2040   the store (cycle 44) misses the data cache and the second level: the wheel
//                 stalls in cycles 46-57
//  59  PRD 1080   taken by the first accepting step after the stall (53 with -l2wstall 0)
//  65  DRD 3020   the SRAM load of cycle 64, one slot early: delivered at 76, two cycles
//                 sooner than as a second-level hit
//  83  DRD 2060   the load of cycle 82 (85 without the SRAM region)
// 103  PRD 10a0   the last prefetch; the run ends at 104 cycles (63 core cycles, 41 stalls)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

constexpr uint32_t kText = 0x1000, kData = 0x2000, kSram = 0x3000;
constexpr uint32_t kExitPoint = kText + 0x60;

// 0x1000: two constants, 20 NOP cycles, then two loads in one packet (cycle 21); 0x1020: a store
// that misses (cycle 44); 0x1040: a load from the SRAM region (cycle 64), a load from the data
// (cycle 82); 0x1060: C$$EXIT.
std::vector<uint32_t> program_text() {
  const uint32_t ldw_a = enc::ldst(enc::OP_LDW, 0, 0, 0, 5, 4, 0, 1);   // ldw .D1T1 *+A4[0], A5
  const uint32_t ldw_b = enc::ldst(enc::OP_LDW, 0, 1, 1, 5, 4, 0, 1);   // ldw .D2T2 *+B4[0], B5
  const uint32_t stw_a = enc::ldst(enc::OP_STW, 0, 0, 0, 5, 4, 16, 1);  // stw .D1T1 A5, *+A4[16]
  const uint32_t ldw_sram = enc::ldst(enc::OP_LDW, 0, 1, 1, 6, 4, 8, 1); // ldw .D2T2 *+B4[8], B6
  const uint32_t ldw_far = enc::ldst(enc::OP_LDW, 0, 0, 0, 6, 4, 24, 1); // ldw .D1T1 *+A4[24], A6
  std::vector<uint32_t> text = {
      enc::mvk_s(0, 4, kData) | 1, enc::mvk_s(1, 4, kSram),      // 0x1000
      enc::nop(5), enc::nop(5), enc::nop(5), enc::nop(5),
      ldw_a | 1, ldw_b,
      enc::nop(5), enc::nop(), enc::nop(), stw_a,                // 0x1020
      enc::nop(5), enc::nop(2), enc::nop(), enc::nop(),
      enc::nop(5), enc::nop(5), ldw_sram, enc::nop(5),           // 0x1040
      ldw_far, enc::nop(5), enc::nop(), enc::nop(),
  };
  for (int i = 0; i < 8; ++i) text.push_back(enc::nop());       // 0x1060: C$$EXIT
  return text;
}

std::string write_program(const std::string& dir) {
  elfw::ElfWriter elf(true, 6);
  const uint32_t text = elf.add_code(".text", kText, program_text());
  elf.add_data(".data", kData, std::vector<uint8_t>(128, 0x5A));
  elf.add_data(".sram", kSram, std::vector<uint8_t>(64, 0xA5));
  elf.add_symbol("main", kText, text, 2, 0x20);
  elf.add_symbol("C$$EXIT", kExitPoint, text);
  elf.set_entry(kText);
  const std::string path = dir + "/loads.out";
  EXPECT_TRUE(elf.write(path));
  return path;
}

class ControllerTrace : public ::testing::TestWithParam<const char*> {};

TEST_P(ControllerTrace, SmallProgramMatchesItsGoldenTrace) {
  const std::string dir = simtest::make_temp_dir();
  const std::string program = write_program(dir);
  const simtest::RunResult r = simtest::run_simulator(
      {GetParam(), "-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "nwa", "-l2cache", "16K", "64", "4",
       "0x3000:0x1000", "-l2wstall", "12", "-umc_trace", "-prefix", dir + "/run", program},
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
  simtest::expect_golden_file(std::string(KORRIN_SOURCE_DIR) + "/sim/memsys/tests/golden/loads.umc_trace",
                              simtest::read_file(dir + "/run.umc_trace"));
  for (const char* line : {"Total cycles:                              104\n",
                           "Core cycles (excl. stalls):                 63", "UMC busy:         10, stalled         12\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // Both SRAM fills found the slot before the tail free (the report shows this for Ferrin only).
  if (std::string(GetParam()) == "-mvferrin") {
    EXPECT_NE(r.out.find("SRAM shortcut:                    2  (100.00%)"), std::string::npos) << r.out;
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(LumetAndFerrin, ControllerTrace, ::testing::Values("-mvlumet", "-mvferrin"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param + 3); });

}  // namespace
