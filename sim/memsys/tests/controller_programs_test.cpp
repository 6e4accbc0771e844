// The Korrin programs through the memory controllers of the Lumet memory system (-mvlumet): a
// fetch queue, a data-memory controller with its write buffer and a second-level controller in
// front of the caches. They must print exactly their expected output; the controllers add stall
// cycles, and their trace files are written beside the other output files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"

namespace {

const std::vector<std::string> kControllerOptions[] = {
    {"-icache", "4K", "32", "1", "-dcache", "4K", "32", "2", "nwa", "-l2cache", "32K", "64", "4"},
    {"-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "wa", "-l2cache", "16K", "64", "4", "-l2latency", "40",
     "-umc_wait_states", "3", "-l2pbusy", "4", "-l2rbusy", "6", "-l2wbusy", "2", "-l2pstall", "4", "-l2rstall", "4",
     "-l2wstall", "6", "-max_pmc_requests", "1", "-wb_size", "1", "-wb_width", "8"},
    {"-dcache", "2K", "32", "2", "nwa"},
    {"-icache", "2K", "32", "1"},
    // The bank model with data-cache regions on the top of the stack and on the far data.
    {"-mem", "-icache", "2K", "32", "1", "-dcache", "2K", "32", "2", "nwa", "0x200000:0x30000", "0x18000:0x8000",
     "-l2cache", "32K", "64", "4"},
};
const char* const kControllerOptionNames[] = {"all_caches", "slow_second_level", "dcache", "icache",
                                              "banks_and_regions"};

using ControlledProgram = std::tuple<const char*, int>;  // name, option set

class ControllerProgram : public ::testing::TestWithParam<ControlledProgram> {};

TEST_P(ControllerProgram, PrintsItsExpectedOutput) {
  const std::string name = std::get<0>(GetParam());
  const std::string programs = std::string(KORRIN_SHARED_DIR) + "/programs/";
  const std::string expected = simtest::read_file(programs + "expected/" + name + ".stdout");
  ASSERT_FALSE(expected.empty());
  unsetenv("KORRIN_TEST_VALUE");
  const std::string dir = simtest::make_temp_dir();
  std::vector<std::string> args = kControllerOptions[std::get<1>(GetParam())];
  const std::vector<std::string> tail = {"-umc_trace", "-prefix", dir + "/out/run", "-q", "-mvlumet",
                                         programs + "k5000-le/" + name + ".out"};
  args.insert(args.end(), tail.begin(), tail.end());
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/out").c_str()), 0);
  const simtest::RunResult r = simtest::run_simulator(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
  // One line per accepted request: the program's code comes through the queue at least once.
  const std::string trace = simtest::read_file(dir + "/out/run.umc_trace");
  EXPECT_TRUE(trace.find("\tPRD\t") != std::string::npos || trace.find("\tDRD\t") != std::string::npos);
  EXPECT_EQ(std::system(("test -f " + dir + "/out/l2trace.txt && test ! -e " + dir + "/l2trace.txt").c_str()), 0);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

std::string test_name(const ::testing::TestParamInfo<ControlledProgram>& info) {
  return std::string(std::get<0>(info.param)) + "_" + kControllerOptionNames[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(LumetControllers, ControllerProgram,
                         ::testing::Combine(::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env"),
                                            ::testing::Values(0, 1, 2, 3, 4)),
                         test_name);

// The report's cycles include the controllers' stalls: a slower second level costs more cycles,
// the core cycles stay those of the program.
TEST(ControllerProgramCycles, SlowerSecondLevelAddsStallCycles) {
  const std::string program = std::string(KORRIN_SHARED_DIR) + "/programs/k5000-le/intmath.out";
  auto cycles = [&](const char* latency) {
    const simtest::RunResult r = simtest::run_simulator(
        {"-mvlumet", "-icache", "4K", "32", "1", "-dcache", "4K", "32", "2", "nwa", "-l2cache", "32K", "64", "4",
         "-l2latency", latency, program},
        simtest::make_temp_dir());
    EXPECT_EQ(r.status, 0) << r.err;
    auto number = [&](const char* label) {
      const size_t at = r.out.find(label);
      EXPECT_NE(at, std::string::npos) << label;
      return at == std::string::npos ? 0.0 : std::atof(r.out.c_str() + at + std::string(label).size());
    };
    return std::make_tuple(number("Total cycles:"), number("Core cycles (excl. stalls):"), number("L1D :"),
                           number("L1P :"));
  };
  const auto fast = cycles("4"), slow = cycles("60");
  EXPECT_EQ(std::get<1>(fast), std::get<1>(slow));
  EXPECT_GT(std::get<0>(slow), std::get<0>(fast) + 1000);
  EXPECT_GT(std::get<2>(slow), std::get<2>(fast));
  EXPECT_GT(std::get<3>(slow), std::get<3>(fast));
  EXPECT_GT(std::get<2>(fast), 0);
  EXPECT_GT(std::get<0>(fast), std::get<1>(fast) + std::get<2>(fast));
}

// The bank test lets a packet through when a region of the data cache holds its first access and
// not its second. Every run issues the same packets, so without a data cache, and with one region
// that holds every address, sort meets in the banks as often; with a region on its stack, less.
TEST(ControllerProgramCycles, BankStallsSpareOnlyPacketsThatLeaveADataCacheRegion) {
  const std::string program = std::string(KORRIN_SHARED_DIR) + "/programs/k5000-le/sort.out";
  const std::string expected = simtest::read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/sort.stdout");
  auto bank_stalls = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-mvlumet", "-mem"});
    args.push_back(program);
    const std::string dir = simtest::make_temp_dir();
    const simtest::RunResult r = simtest::run_simulator(args, dir);
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos);
    const size_t at = r.out.find("MEM :");
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 5);
  };
  const int plain = bank_stalls({});
  EXPECT_GT(plain, 2);
  EXPECT_EQ(bank_stalls({"-dcache", "4K", "32", "2", "nwa", "0:0xFFFFFFFF"}), plain);
  const int stack = bank_stalls({"-dcache", "4K", "32", "2", "nwa", "0x11e000:0x101000"});
  EXPECT_GT(stack, 0);
  EXPECT_LT(stack, plain);
}

}  // namespace
