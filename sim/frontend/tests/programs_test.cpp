// The Korrin test programs, run whole by the simulator: each must print exactly its expected
// standard output and end with status 0, on every generation and byte order. bench (100 million
// instructions) runs with -fast: the cycle loops' speed on it is the Release benchmark's business
// (build/bin/sim_bench), and under the sanitizers the cycle loop would take most of a minute (the
// Ferrin generations, which refuse -fast, take that minute; their bench tests are labelled slow).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"

namespace {

using Program = std::tuple<const char*, const char*>;  // folder, name

// The statistics report a run prints after the program's output, against its golden file
// (sim/frontend/tests/golden/reports/KEY.txt): every count and cycle of every shared program is part
// of what the simulator must keep exact. KORRIN_UPDATE_GOLDEN=1 writes the files instead.
void expect_golden_report(const std::string& key, const std::string& report) {
  simtest::expect_golden_file(std::string(KORRIN_SOURCE_DIR) + "/sim/frontend/tests/golden/reports/" + key + ".txt",
                              report);
}

// Runs one program (with `options` before it) in an empty directory of its own (fileio creates
// and removes files there): exactly the expected output, status 0, and the report after it as
// its golden file `key` says.
void expect_expected_output(const std::string& folder, const std::string& name, std::vector<std::string> options,
                            const std::string& key, bool fast = true) {
  const std::string programs = std::string(KORRIN_SHARED_DIR) + "/programs/";
  const std::string expected = simtest::read_file(programs + "expected/" + name + ".stdout");
  ASSERT_FALSE(expected.empty());
  unsetenv("KORRIN_TEST_VALUE");
  const std::string dir = simtest::make_temp_dir();
  std::vector<std::string> args = {programs + folder + "/" + name + ".out"};
  if (name == "bench" && fast) args.insert(args.begin(), "-fast");
  args.insert(args.begin(), options.begin(), options.end());
  simtest::RunResult r = simtest::run_simulator(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The banner (the time and command line, then "simulating ... ISA") comes first and the report
  // ("Simulation done") last.
  const size_t isa_line = r.out.find("\nsimulating ");
  ASSERT_NE(isa_line, std::string::npos) << r.out;
  const size_t banner_end = r.out.find('\n', isa_line + 1) + 1;
  const size_t report = r.out.rfind("Simulation done");
  ASSERT_NE(report, std::string::npos) << r.out;
  ASSERT_LE(banner_end, report) << r.out;
  EXPECT_EQ(r.out.substr(banner_end, report - banner_end), expected) << r.err;
  expect_golden_report(key, r.out.substr(report));
  const std::string cleanup = "rm -rf " + dir;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

std::string report_key(const std::string& folder, const std::string& name, const std::string& variant = "") {
  return folder + "/" + name + (variant.empty() ? "" : "_" + variant);
}

class WholeProgram : public ::testing::TestWithParam<Program> {};

TEST_P(WholeProgram, PrintsItsExpectedOutput) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  expect_expected_output(folder, name, {}, report_key(folder, name));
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

// The floating-point generations: float runs on the single- and double-precision forms (its
// divisions on the reciprocal estimates) instead of the library's software arithmetic.
INSTANTIATE_TEST_SUITE_P(FloatingPointGenerations, WholeProgram,
                         ::testing::Combine(::testing::Values("k5000-le", "k5000plus-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env", "bench")),
                         test_name);

// The Ferrin generations: every program runs its loops through the loop buffer (SPLOOP), the FP
// one its floating point on the floating-point forms. -fast is refused for them, so bench runs on
// the cycle loop.
INSTANTIATE_TEST_SUITE_P(FerrinGenerations, WholeProgram,
                         ::testing::Combine(::testing::Values("k3000plus-le", "k7000-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env", "bench")),
                         test_name);

// bench on the cycle loop, where the other runs take -fast: its report is the cycle-exact record
// of a long run through the K3000 loop (slow under the sanitizers).
TEST(CycleLoop, k3000_le_bench) {
  expect_expected_output("k3000-le", "bench", {}, report_key("k3000-le", "bench", "cycle_loop"), false);
}

// The same programs with the caches: a program cache, a data cache, and small first-level caches
// in front of a second-level cache with conflict shadows. The caches change the timing, never
// what a program computes. bench runs once, on one folder, with all three caches, on the cycle loop
// (the fast loop models no cache; slow under the sanitizers).
const std::vector<std::string> kCacheOptions[] = {
    {"-icache", "4K", "32", "1"},
    {"-dcache", "4K", "32", "2", "wa"},
    {"-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "nwa", "-l2cache", "16K", "64", "4", "-conflict_miss"},
};
const char* const kCacheOptionNames[] = {"icache", "dcache", "l2cache"};

using CachedProgram = std::tuple<const char*, const char*, int>;  // folder, name, cache option set

class WholeProgramWithCaches : public ::testing::TestWithParam<CachedProgram> {};

TEST_P(WholeProgramWithCaches, PrintsItsExpectedOutput) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  const int set = std::get<2>(GetParam());
  expect_expected_output(folder, name, kCacheOptions[set], report_key(folder, name, kCacheOptionNames[set]), false);
}

std::string cached_test_name(const ::testing::TestParamInfo<CachedProgram>& info) {
  std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param) + "_" +
                  kCacheOptionNames[std::get<2>(info.param)];
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(CachePrograms, WholeProgramWithCaches,
                         ::testing::Combine(::testing::Values("k1000-le", "k3000-le", "k3000-be", "k5000-le",
                                                              "k5000plus-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env"),
                                            ::testing::Values(0, 1, 2)),
                         cached_test_name);
// The Ferrin loops step the program-fetch model in both modes (the loop buffer fetches the body
// once, then the code after the loop).
INSTANTIATE_TEST_SUITE_P(FerrinCachePrograms, WholeProgramWithCaches,
                         ::testing::Combine(::testing::Values("k3000plus-le", "k7000-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env"),
                                            ::testing::Values(0, 1, 2)),
                         cached_test_name);
INSTANTIATE_TEST_SUITE_P(CacheBench, WholeProgramWithCaches,
                         ::testing::Combine(::testing::Values("k3000-le"), ::testing::Values("bench"),
                                            ::testing::Values(2)),
                         cached_test_name);

// The function profile's instruction columns share out the report's instructions without NOPs and
// headers: the counts (#INST) add up to it exactly and the shares to 100% within their rounding
// (0.005 a row). The C I/O pseudo-instruction, counted with the NOPs, is left out of the rows.
class FunctionProfile : public ::testing::TestWithParam<Program> {};

TEST_P(FunctionProfile, InstructionSharesAddUpToTheWhole) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  const std::string dir = simtest::make_temp_dir();
  simtest::RunResult r = simtest::run_simulator(
      {"-prof", "-sim_stdout", "report.txt", simtest::shared_program(folder, name + ".out")}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = simtest::read_file(dir + "/report.txt");
  const std::string label = "Insts. executed (no nops & hdrs):";
  const size_t at = report.find(label);
  ASSERT_NE(at, std::string::npos) << report;
  const uint64_t whole = std::stoull(report.substr(at + label.size()));
  std::istringstream fprof(simtest::read_file(dir + "/" + name + ".fprof"));
  std::string line;
  std::getline(fprof, line);  // the header
  uint64_t counted = 0;
  double shares = 0;
  int rows = 0;
  for (; std::getline(fprof, line); ++rows) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 16u) << line;
    counted += std::stoull(cells[5]);
    shares += std::stod(cells[6]);
  }
  ASSERT_GT(rows, 1);
  EXPECT_EQ(counted, whole);
  EXPECT_NEAR(shares, 100.0, 0.005 * rows);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// What a run prints after its echo line (whose time stamp and arguments differ between runs).
std::string after_echo_line(const std::string& out) {
  const size_t end = out.find('\n');
  return end == std::string::npos ? out : out.substr(end + 1);
}

// -fast with an option it cannot serve (a profile, a cache, a statistics point): the warning, then
// exactly the run without -fast: the same output, report and files, byte for byte.
TEST(FastMode, GivesWayToWhatTheOtherOptionAsksFor) {
  const struct {
    std::vector<std::string> options;
    const char* warning;
  } cases[] = {
      {{"-prof"}, "Warning: Cannot profile in fast mode\n"},
      {{"-path_prof", "2"}, "Warning: Cannot profile in fast mode\n"},
      {{"-prof", "-conflict_graph"}, "Warning: Cannot profile in fast mode\n"},  // the graph needs a profile
      {{"-icache", "4K", "32", "1"}, "Warning: Cannot model caches in fast mode\n"},
      {{"-print_stats", "main"}, "Warning: Cannot collect statistics in fast mode\n"},
  };
  const std::string program = simtest::shared_program("k3000-le", "sort.out");
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& o : c.options) what += " " + o;
    SCOPED_TRACE(what);
    const std::string plain_dir = simtest::make_temp_dir(), fast_dir = simtest::make_temp_dir();
    std::vector<std::string> args = c.options;
    args.push_back(program);
    const simtest::RunResult plain = simtest::run_simulator(args, plain_dir);
    args.insert(args.begin(), "-fast");
    const simtest::RunResult fast = simtest::run_simulator(args, fast_dir);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(fast.err, std::string(c.warning) + "-- ignoring -fast\n" + plain.err);
    EXPECT_EQ(after_echo_line(fast.out), after_echo_line(plain.out));
    EXPECT_NE(fast.out.find("Simulation done:\n"), std::string::npos);
    const std::map<std::string, std::string> files = simtest::directory_files(plain_dir);
    EXPECT_EQ(simtest::directory_files(fast_dir), files);
    if (c.options[0] != "-icache" && c.options[0] != "-print_stats") {
      EXPECT_TRUE(files.count("sort.tprof"));
    }
    EXPECT_EQ(std::system(("rm -rf " + plain_dir + " " + fast_dir).c_str()), 0);
  }
}

// Every program on one generation, and hello on each of the others (the Ferrins with their headers).
INSTANTIATE_TEST_SUITE_P(Programs, FunctionProfile,
                         ::testing::Combine(::testing::Values("k3000-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env")),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Generations, FunctionProfile,
                         ::testing::Combine(::testing::Values("k1000-le", "k3000-be", "k3000plus-le", "k5000-le",
                                                              "k5000plus-le", "k7000-le"),
                                            ::testing::Values("hello")),
                         test_name);

// The same programs with an instruction store of one and of eight entries, where the records of
// a packet, a loop, a call's return and a multi-cycle instruction's later stages take each
// other's entries all the time: each prints its expected output and the very report of the
// default store (golden file and all). sort also runs with program and data caches (and the
// second level in front of them), whose fetch model decodes ahead into the store.
using StoreProgram = std::tuple<const char*, const char*, int, bool>;  // folder, name, entries, caches

class WholeProgramInASmallStore : public ::testing::TestWithParam<StoreProgram> {};

TEST_P(WholeProgramInASmallStore, PrintsItsExpectedOutputAndReport) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  const bool caches = std::get<3>(GetParam());
  std::vector<std::string> options = {"-sim_cache_size", std::to_string(std::get<2>(GetParam()))};
  if (caches) options.insert(options.end(), kCacheOptions[2].begin(), kCacheOptions[2].end());
  expect_expected_output(folder, name, options, report_key(folder, name, caches ? kCacheOptionNames[2] : ""));
}

std::string store_test_name(const ::testing::TestParamInfo<StoreProgram>& info) {
  std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param) + "_" +
                  std::to_string(std::get<2>(info.param)) + (std::get<3>(info.param) ? "_caches" : "");
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

const char* const kEveryFolder[] = {"k1000-le",     "k3000-le",     "k3000-be", "k5000-le",
                                    "k5000plus-le", "k3000plus-le", "k7000-le"};
INSTANTIATE_TEST_SUITE_P(SmallStorePrograms, WholeProgramInASmallStore,
                         ::testing::Combine(::testing::ValuesIn(kEveryFolder),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env"),
                                            ::testing::Values(1, 8), ::testing::Values(false)),
                         store_test_name);
INSTANTIATE_TEST_SUITE_P(SmallStoreCachePrograms, WholeProgramInASmallStore,
                         ::testing::Combine(::testing::ValuesIn(kEveryFolder), ::testing::Values("sort"),
                                            ::testing::Values(1, 8), ::testing::Values(true)),
                         store_test_name);

}  // namespace

#ifdef KORRIN_ELF2VXCOFF
namespace {

// The same programs as VX-COFF executables, made from the ELF files by the object-file library's
// conversion tool: sections, symbols and entry point through the library, initialised data through
// .cinit records that the loader writes. Version 3 carries every program; versions 1 and 2 (short
// section names, no debug sections) carry one program that needs its initialised data.
using VxcoffProgram = std::tuple<const char*, const char*, int>;  // folder, name, format version

class WholeVxcoffProgram : public ::testing::TestWithParam<VxcoffProgram> {};

TEST_P(WholeVxcoffProgram, PrintsItsExpectedOutput) {
  const std::string folder = std::get<0>(GetParam());
  const std::string name = std::get<1>(GetParam());
  const int version = std::get<2>(GetParam());
  const std::string programs = std::string(KORRIN_SHARED_DIR) + "/programs/";
  const std::string expected = simtest::read_file(programs + "expected/" + name + ".stdout");
  ASSERT_FALSE(expected.empty());
  const std::string store = simtest::make_temp_dir();
  const std::string program = store + "/" + name + ".out";
  const std::string convert = std::string(KORRIN_ELF2VXCOFF) + " -v " + std::to_string(version) + " " + programs +
                              folder + "/" + name + ".out " + program;
  ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
  // A VX-COFF file: its first 16-bit word is the version's magic number or the target id (control
  // data of a file the library makes are in the host's byte order, little-endian here).
  const std::string head = simtest::read_file(program).substr(0, 2);
  const unsigned magic = static_cast<unsigned char>(head[0]);
  EXPECT_EQ(magic, version == 1 ? 0x99u : 0xc0u + version - 1);
  unsetenv("KORRIN_TEST_VALUE");
  const std::string dir = simtest::make_temp_dir();
  std::vector<std::string> args = {"-q", program};
  if (name == "bench") args.insert(args.begin(), "-fast");
  simtest::RunResult r = simtest::run_simulator(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
  const std::string cleanup = "rm -rf " + dir + " " + store;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

std::string vxcoff_test_name(const ::testing::TestParamInfo<VxcoffProgram>& info) {
  std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param) + "_v" +
                  std::to_string(std::get<2>(info.param));
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(VxcoffPrograms, WholeVxcoffProgram,
                         ::testing::Combine(::testing::Values("k1000-le", "k3000-le", "k3000-be"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env", "bench"),
                                            ::testing::Values(3)),
                         vxcoff_test_name);

INSTANTIATE_TEST_SUITE_P(VxcoffOlderVersions, WholeVxcoffProgram,
                         ::testing::Combine(::testing::Values("k1000-le", "k3000-le", "k3000-be"),
                                            ::testing::Values("strings"), ::testing::Values(1, 2)),
                         vxcoff_test_name);

}  // namespace
#endif
