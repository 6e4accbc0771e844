// The profiles of the Korrin test programs do not depend on the size of the instruction store:
// with -prof and a path profile (depth 3), with and without a program cache, stores of 16, 64, 256
// and 4096 entries write every profile file byte for byte as the default store does. In small
// stores the records of many PCs share an entry and a statistics slot, and the program cache's
// fetch model decodes ahead into the store: counts kept by record or by a node another PC takes
// would land on the wrong instruction. One test per program and generation; its runs go side by
// side. sort, the longest, is labelled slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"

namespace {

using Program = std::tuple<const char*, const char*>;  // folder, name

const char* const kProfileSuffixes[] = {".tprof", ".pprof", ".fprof", ".dprof"};
const char* const kStoreSizes[] = {"16", "64", "256", "4096"};

class ProfilesInAnyStore : public ::testing::TestWithParam<Program> {};

TEST_P(ProfilesInAnyStore, MatchTheDefaultStore) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  const std::string program = simtest::shared_program(folder, name + ".out");
  unsetenv("KORRIN_TEST_VALUE");
  const std::string root = simtest::make_temp_dir();

  // For each program-cache choice, the default store's run first, then one per size; each in a
  // directory of its own, where its profile files go.
  struct Run {
    bool icache;
    std::string size, dir;
  };
  std::vector<Run> runs;
  std::vector<simtest::RunRequest> requests;
  for (const bool icache : {false, true}) {
    std::vector<std::string> sizes = {""};
    sizes.insert(sizes.end(), std::begin(kStoreSizes), std::end(kStoreSizes));
    for (const std::string& size : sizes) {
      const std::string dir = root + "/" + (icache ? "icache_" : "plain_") + (size.empty() ? "default" : size);
      ASSERT_EQ(std::system(("mkdir " + dir).c_str()), 0);
      std::vector<std::string> args = {"-q", "-prof", "-path_prof", "3"};
      if (icache) args.insert(args.end(), {"-icache", "4K", "32", "1"});
      if (!size.empty()) args.insert(args.end(), {"-sim_cache_size", size});
      args.push_back(program);
      runs.push_back({icache, size, dir});
      requests.push_back({args, dir});
    }
  }
  const size_t at_once = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
  const std::vector<simtest::RunResult> results = simtest::run_simulators(requests, at_once);

  const Run* reference = nullptr;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE(name + (run.icache ? " -icache 4K 32 1" : "") +
                 (run.size.empty() ? " default store" : " -sim_cache_size " + run.size));
    EXPECT_EQ(results[i].status, 0) << results[i].err;
    if (run.size.empty()) {
      reference = &run;
      // The profiles say something: instructions were counted and branches profiled.
      EXPECT_NE(simtest::read_file(run.dir + "/" + name + ".tprof").find("\n0x"), std::string::npos);
      EXPECT_NE(simtest::read_file(run.dir + "/" + name + ".pprof").find("0x"), std::string::npos);
      continue;
    }
    for (const char* suffix : kProfileSuffixes) {
      const std::string file = "/" + name + suffix;
      const std::string expected = simtest::read_file(reference->dir + file);
      ASSERT_FALSE(expected.empty()) << reference->dir + file;
      EXPECT_TRUE(simtest::read_file(run.dir + file) == expected) << run.dir + file << " differs from " << reference->dir + file;
    }
  }
  if (!HasFailure()) {
    EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
  }
}

std::string test_name(const ::testing::TestParamInfo<Program>& info) {
  std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

const char* const kEveryFolder[] = {"k1000-le",     "k3000-le",     "k3000-be", "k5000-le",
                                    "k5000plus-le", "k3000plus-le", "k7000-le"};
INSTANTIATE_TEST_SUITE_P(Programs, ProfilesInAnyStore,
                         ::testing::Combine(::testing::ValuesIn(kEveryFolder),
                                            ::testing::Values("hello", "strings", "intmath", "sort")),
                         test_name);

}  // namespace
