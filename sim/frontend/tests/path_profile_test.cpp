// Path profiling end to end: a counted loop closed by bdec, and a branch taken then not taken in
// every cycle loop, run under -path_prof with depths 1 and 2; the .pprof file holds the branch's
// outcome-pattern counts; -stop_prof and -start_prof bound it; -path_limit refuses a table that
// does not fit.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The lines of a .pprof file: each branch's address and how many counts its line holds, and the sum
// of all counts (nearly every count of a deep profile is 0: runs of "\t0" are stepped over).
struct PathLines {
  std::vector<std::string> addresses;
  std::vector<uint64_t> fields;
  uint64_t total = 0;
};
PathLines read_path_lines(const std::string& path) {
  PathLines lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    lines.addresses.push_back(line.substr(0, 10));
    uint64_t fields = 0;
    for (const char* p = line.c_str() + 10; *p;) {
      const size_t zeros = std::strspn(p, "\t0");  // "\t0" a zero count; a last "\t" opens a count
      fields += (zeros + 1) / 2;
      p += zeros;
      if (*p) {
        char* end = nullptr;
        lines.total += std::strtoull(p, &end, 10);
        p = end;
      }
    }
    lines.fields.push_back(fields);
  }
  return lines;
}

// A depth whose tables fit for the branches the program holds runs: hello at depth 21 (a table of
// 8 MiB for each branch it meets) ends normally with its output and a line of 2^21 counts for each
// branch that depth 3 profiles. A branch is counted depth - 1 steps after its own, so the deep
// profile counts 18 steps fewer than depth 3's.
TEST_F(PathProfile, HelloAtDepth21RunsToItsNormalEnd) {
  const std::string hello = simtest::shared_program("k3000-le", "hello.out");
  const std::string expected =
      simtest::read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/hello.stdout");
  simtest::RunResult shallow = run_simulator({"-q", "-path_prof", "3", hello}, dir_);
  ASSERT_EQ(shallow.status, 0) << shallow.err;
  const PathLines three = read_path_lines(dir_ + "/hello.pprof");
  simtest::RunResult deep = run_simulator({"-q", "-path_prof", "21", hello}, dir_);
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(deep.err, "");
  EXPECT_EQ(deep.out, expected);
  const PathLines twenty_one = read_path_lines(dir_ + "/hello.pprof");
  std::remove((dir_ + "/hello.pprof").c_str());
  ASSERT_GT(three.addresses.size(), 100u);
  EXPECT_EQ(twenty_one.addresses, three.addresses);
  EXPECT_EQ(three.fields, std::vector<uint64_t>(three.addresses.size(), 8));
  EXPECT_EQ(twenty_one.fields, std::vector<uint64_t>(three.addresses.size(), uint64_t{1} << 21));
  EXPECT_EQ(twenty_one.total + 18, three.total);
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
                          "the program's 722 branches may take 6201932775424 bytes; this host has ",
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

// The instruction profile's line of pc in a .tprof file: its execution count, or -1 without a line.
long tprof_executions(const std::string& tprof, uint32_t pc) {
  char head[16];
  std::snprintf(head, sizeof head, "0x%08x\t", pc);
  const size_t at = tprof.find(head);
  if (at == std::string::npos) return -1;
  return std::stol(tprof.substr(at + 11));
}

// -stop_prof and -start_prof bound the path profile as they bound the instruction profile: three
// loops closed by bdec, the middle one between a stop and a start point. The .tprof file counts
// the first and the last loop's branches only, and so does the .pprof file: the middle loop takes
// no steps (its branch has no counts, and the first loop's last outcome is counted at the last
// loop's first step).
TEST_F(PathProfile, StartAndStopPointsBoundThePathProfileLikeTheInstructionProfile) {
  Program p;
  const auto here = [&p] { return kText + 4 * static_cast<uint32_t>(p.main.size()); };
  const auto loop = [&](int32_t count) {
    p.main.push_back(enc::mvk_s(0, 4, count));
    const uint32_t pc = here();
    p.main.push_back(enc::bdec(0, 4, static_cast<int32_t>(pc - (pc & ~0x1Fu)) / 4));
    p.main.push_back(enc::nop(5));
    return pc;
  };
  const uint32_t first = loop(3);  // taken 3 times, then not
  const uint32_t stop = here();
  const uint32_t middle = loop(2);
  const uint32_t start = here();
  const uint32_t last = loop(1);
  close_program(p);
  const std::string path = dir_ + "/loop.out";
  ASSERT_TRUE(p.write(path));
  char stop_at[16], start_at[16];
  std::snprintf(stop_at, sizeof stop_at, "0x%x", stop);
  std::snprintf(start_at, sizeof start_at, "0x%x", start);
  for (const char* generation : {"-mvK3000", "-mvferrin"}) {
    SCOPED_TRACE(generation);
    simtest::RunResult r =
        run_simulator({generation, "-path_prof", "1", "-stop_prof", stop_at, "-start_prof", start_at, path}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tprof = simtest::read_file(dir_ + "/loop.tprof");
    EXPECT_EQ(tprof_executions(tprof, first), 5) << tprof;
    EXPECT_EQ(tprof_executions(tprof, middle), 0) << tprof;
    EXPECT_EQ(tprof_executions(tprof, last), 3) << tprof;
    char lines[128];
    std::snprintf(lines, sizeof lines, "0x%08x\t1\t4\n0x%08x\t0\t2\n", first, last);
    EXPECT_EQ(simtest::read_file(dir_ + "/loop.pprof"), lines);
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
