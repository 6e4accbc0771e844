// Path profiling end to end: a counted loop closed by bdec runs under -path_prof with depths 1 and
// 2; the .pprof file holds the branch's outcome-pattern counts; -path_limit refuses a table that
// does not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/frontend/tests/peripheral_program.h"
#include "sim/frontend/tests/run_simulator.h"

namespace {

using namespace periph_test;
using simtest::run_simulator;

class PathProfile : public ProgramDirTest {};

// A4 = 3; bdec branches to itself while A4 is not negative: taken four times, then not.
Program loop_program(uint32_t* branch_pc) {
  Program p;
  p.message = "done\n";
  p.main.push_back(enc::mvk_s(0, 4, 3));
  *branch_pc = kText + 4 * static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::bdec(0, 4, static_cast<int32_t>(*branch_pc - (*branch_pc & ~0x1Fu)) / 4));
  p.main.push_back(enc::nop(5));
  p.cio_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  p.exit_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  return p;
}

TEST_F(PathProfile, CountsOfALoopClosedByBdec) {
  uint32_t pc = 0;
  const std::string path = dir_ + "/loop.out";
  ASSERT_TRUE(loop_program(&pc).write(path));
  // Depth 1: each outcome is counted at the next step under itself: four taken (the last,
  // not taken, has no later step). Depth 2: counted one step later under the two outcomes
  // before that step.
  const struct {
    const char* depth;
    const char* counts;
  } cases[] = {{"1", "\t0\t4"}, {"2", "\t0\t1\t0\t3"}};
  for (const auto& c : cases) {
    simtest::RunResult r = run_simulator({"-path_prof", c.depth, path}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("done\n"), std::string::npos) << r.out;
    char line[64];
    std::snprintf(line, sizeof line, "0x%08x%s\n", pc, c.counts);
    EXPECT_EQ(simtest::read_file(dir_ + "/loop.pprof"), line) << c.depth;
  }
}

TEST_F(PathProfile, ATableBeyondTheLimitEndsTheRun) {
  uint32_t pc = 0;
  const std::string path = dir_ + "/loop.out";
  ASSERT_TRUE(loop_program(&pc).write(path));
  simtest::RunResult r = run_simulator({"-path_prof", "4", "-path_limit", "63", path}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Exceeded space allowed for path profiling\n");
  r = run_simulator({"-path_prof", "4", "-path_limit", "64", path}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
