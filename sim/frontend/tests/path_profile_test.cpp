// Path profiling end to end: a counted loop closed by bdec, and a branch taken then not taken in
// every cycle loop, run under -path_prof with depths 1 and 2; the .pprof file holds the branch's
// outcome-pattern counts; -path_limit refuses a table that does not fit.
#include <gtest/gtest.h>

#include <dirent.h>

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

// The C I/O and exit words after a program's code.
Program& close_program(Program& p) {
  p.message = "done\n";
  p.cio_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  p.exit_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  return p;
}

// A4 = 3; bdec branches to itself while A4 is not negative: taken four times, then not.
Program loop_program(uint32_t* branch_pc) {
  Program p;
  p.main.push_back(enc::mvk_s(0, 4, 3));
  *branch_pc = kText + 4 * static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::bdec(0, 4, static_cast<int32_t>(*branch_pc - (*branch_pc & ~0x1Fu)) / 4));
  p.main.push_back(enc::nop(5));
  return close_program(p);
}

// A1 = 3; [A1] b to itself, A1 counted down in its first delay slot: taken three times, then not;
// then [A2] b with A2 = 0, not taken. The outcomes are taken, taken, taken, not, not.
Program taken_then_not_program(uint32_t* branch_pc) {
  Program p;
  p.main.push_back(enc::mvk_s(0, 1, 3));
  p.main.push_back(enc::mvk_s(0, 2, 0));
  *branch_pc = kText + 4 * static_cast<uint32_t>(p.main.size());
  p.main.push_back(branch(*branch_pc, *branch_pc, enc::A1));
  p.main.push_back(addk(0, 1, -1));
  p.main.push_back(enc::nop(4));
  const uint32_t second = kText + 4 * static_cast<uint32_t>(p.main.size());
  p.main.push_back(branch(second, second, enc::A2));
  p.main.push_back(enc::nop(5));
  return close_program(p);
}

// Runs `program` (written to loop.out) with `options`, then -path_prof and each case's depth:
// the .pprof file holds one line, the branch at pc with the case's counts.
struct DepthCase {
  const char* depth;
  const char* counts;
};
void expect_path_counts(const std::string& dir, const Program& program, uint32_t pc,
                        const std::vector<std::string>& options, const std::vector<DepthCase>& cases) {
  const std::string path = dir + "/loop.out";
  ASSERT_TRUE(program.write(path));
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(std::string("depth ") + c.depth);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-path_prof", c.depth, path});
    simtest::RunResult r = run_simulator(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("done\n"), std::string::npos) << r.out;
    char line[64];
    std::snprintf(line, sizeof line, "0x%08x%s\n", pc, c.counts);
    EXPECT_EQ(simtest::read_file(dir + "/loop.pprof"), line);
  }
}

TEST_F(PathProfile, CountsOfALoopClosedByBdec) {
  uint32_t pc = 0;
  const Program p = loop_program(&pc);
  // Depth 1: each outcome is counted at the next step under itself: four taken (the last,
  // not taken, has no later step). Depth 2: counted one step later under the two outcomes
  // before that step.
  expect_path_counts(dir_, p, pc, {}, {{"1", "\t0\t4"}, {"2", "\t0\t1\t0\t3"}});
}

// A branch not taken enters a 0 into the history even after taken ones: each cycle loop clears
// the packet's taken-branch flag when its cycle ends.
TEST_F(PathProfile, NotTakenAfterTakenCountsUnderItsOwnOutcomeInEveryLoop) {
  uint32_t pc = 0;
  const Program p = taken_then_not_program(&pc);
  // Each run of the first branch is counted at the next step under the outcomes up to its own
  // (the [A2] branch's run has no later step). Depth 1: three taken, one not. Depth 2: (none,
  // taken), (taken, taken) twice, (taken, not).
  for (const char* loop : {"-mvK1000", "-mvK3000", "-mvK5000", "-mvlumet", "-mvferrin"}) {
    SCOPED_TRACE(loop);
    expect_path_counts(dir_, p, pc, {loop}, {{"1", "\t1\t3"}, {"2", "\t0\t1\t1\t2"}});
  }
}

// A depth whose tables cannot fit this host for the program is refused before the run, whatever
// -path_limit says: nothing is printed on the standard output and no file is written.
TEST_F(PathProfile, ADepthBeyondTheHostIsRefusedBeforeTheRun) {
  const std::string hello = simtest::shared_program("k3000-le", "hello.out");
  for (const std::vector<std::string>& limit : {std::vector<std::string>{}, {"-path_limit", "0xFFFFFFFF"}}) {
    std::vector<std::string> args = limit;
    args.insert(args.end(), {"-path_prof", "31", hello});
    simtest::RunResult r = run_simulator(args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Not enough memory to perform path profiling\n       -path_prof 31: the count tables of "
                          "the program's ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    int files = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (const dirent* e = readdir(d)) files += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
      closedir(d);
    }
    EXPECT_EQ(files, 0);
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
