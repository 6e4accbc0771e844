// The Korrin test programs, run whole by the simulator: each must print exactly its expected
// standard output and end with status 0, on every generation and byte order. bench (100 million
// instructions) runs with -fast: the cycle loops' speed on it is the Release benchmark's business
// (build/bin/sim_bench), and under the sanitizers the cycle loop would take most of a minute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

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
  std::vector<std::string> args = {"-q", programs + folder + "/" + name + ".out"};
  if (name == "bench") args.insert(args.begin(), "-fast");
  simtest::RunResult r = simtest::run_simulator(args, dir);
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

// The generations whose programs need no floating-point or loop-buffer forms.
INSTANTIATE_TEST_SUITE_P(Programs, WholeProgram,
                         ::testing::Combine(::testing::Values("k1000-le", "k3000-le", "k3000-be"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env", "bench")),
                         test_name);

// The floating-point generations run every program whose library needs no floating-point form.
INSTANTIATE_TEST_SUITE_P(FloatingPointGenerations, WholeProgram,
                         ::testing::Combine(::testing::Values("k5000-le", "k5000plus-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "fileio", "env",
                                                              "bench")),
                         test_name);

}  // namespace
