// The Korrin test programs, run whole by the simulator: each must print exactly its expected
// standard output and end with status 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "sim/frontend/tests/run_simulator.h"

namespace {

using Program = std::tuple<const char*, const char*>;  // folder, name

class WholeProgram : public ::testing::TestWithParam<Program> {};

TEST_P(WholeProgram, PrintsItsExpectedOutput) {
  const std::string folder = std::get<0>(GetParam());
  const std::string name = std::get<1>(GetParam());
  const std::string programs = std::string(KORRIN_SHARED_DIR) + "/programs/";
  const std::string expected = simtest::read_file(programs + "expected/" + name + ".stdout");
  ASSERT_FALSE(expected.empty());
  unsetenv("KORRIN_TEST_VALUE");
  // Each run in an empty directory of its own (fileio creates and removes files there).
  const std::string dir = simtest::make_temp_dir();
  simtest::RunResult r = simtest::run_simulator({"-q", programs + folder + "/" + name + ".out"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
  const std::string cleanup = "rm -rf " + dir;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

std::string test_name(const ::testing::TestParamInfo<Program>& info) {
  std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

// The programs that run whole today. Still to come (see the integration notes): every
// little-endian program (the C I/O parameters they build arrive byte-swapped), sort of k3000-be
// (wrong CRCs), and bench (tens of millions of instructions; measured by sim_bench instead).
INSTANTIATE_TEST_SUITE_P(Programs, WholeProgram,
                         ::testing::Combine(::testing::Values("k3000-be"),
                                            ::testing::Values("hello", "intmath", "strings", "float", "fileio",
                                                              "env")),
                         test_name);

}  // namespace
