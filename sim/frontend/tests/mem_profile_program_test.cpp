// Memory profiles of a whole program: k5000-le/sort.out with -mem_prof. The write counts of
// words of its int array and CRC table are checked against an independent count of the same
// run's stores to them: the memory-watch lines of a second run (a watch line per store touching
// the word). With a data cache every event's file is written, and the files agree with each
// other (ref = read + write, miss = rmiss + wmiss, each rate = its misses / its accesses).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"

namespace {

using simtest::read_file;
using simtest::run_simulator;
using simtest::shared_program;

using Profile = std::map<uint32_t, double>;

Profile read_profile(const std::string& path) {
  Profile p;
  std::istringstream in(read_file(path));
  uint32_t address = 0;
  double value = 0;
  while (in >> address >> value) {
    EXPECT_EQ(address % 4, 0u) << path;
    EXPECT_TRUE(p.emplace(address, value).second) << path << " repeats " << address;
  }
  return p;
}

double at(const Profile& p, uint32_t address) {
  auto it = p.find(address);
  return it == p.end() ? 0 : it->second;
}

// Words of sort.out: `v` (static int v[2000]) at 0x1c0c0 and the CRC `table` at 0x1e000.
constexpr uint32_t kWatched[] = {0x1c0c0, 0x1c0dc, 0x1c0c0 + 4 * 999, 0x1c0c0 + 4 * 1999, 0x1e000, 0x1e3fc};

TEST(MemProfileProgram, SortWriteCountsAgreeWithTheMemoryWatch) {
  const std::string dir = simtest::make_temp_dir();
  std::string watch;
  for (uint32_t a : kWatched) {
    char line[64];
    std::snprintf(line, sizeof line, "w%x 0x%x 4 %%u\n", a, a);
    watch += line;
  }
  simtest::write_file(dir + "/watch.txt", watch);
  const std::string program = shared_program("k5000-le", "sort.out");
  const auto watched = run_simulator({"-q", "-mem_watch", dir + "/watch.txt", program}, dir);
  ASSERT_EQ(watched.status, 0) << watched.err;
  const auto profiled = run_simulator({"-q", "-mem_prof", "write,read,ref", "-prefix", dir + "/sort", program}, dir);
  ASSERT_EQ(profiled.status, 0) << profiled.err;
  EXPECT_EQ(profiled.out, read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/sort.stdout"));

  const Profile writes = read_profile(dir + "/sort.writeprof");
  const Profile reads = read_profile(dir + "/sort.readprof");
  const Profile refs = read_profile(dir + "/sort.refprof");
  for (uint32_t a : kWatched) {
    char label[32];
    std::snprintf(label, sizeof label, "w%x ", a);
    size_t lines = 0;
    for (size_t p = watched.out.find(label); p != std::string::npos; p = watched.out.find(label, p + 1))
      if (p == 0 || watched.out[p - 1] == '\n') ++lines;
    EXPECT_GT(lines, 0u) << std::hex << a;
    EXPECT_EQ(at(writes, a), lines) << std::hex << a;
  }
  EXPECT_GT(reads.size(), 100u);
  for (const auto& [a, n] : refs) EXPECT_EQ(n, at(reads, a) + at(writes, a)) << a;
  for (const auto& [a, n] : reads) EXPECT_TRUE(refs.count(a)) << a;
  for (const auto& [a, n] : writes) EXPECT_TRUE(refs.count(a)) << a;
}

TEST(MemProfileProgram, EveryEventWithADataCache) {
  const std::string dir = simtest::make_temp_dir();
  const auto r = run_simulator({"-q", "-dcache", "1K", "32", "2", "wa", "-l2cache", "16K", "64", "4", "-mem_prof",
                                "ref,read,write,miss,rmiss,wmiss,l2miss,missrate,rmissrate,wmissrate", "-prefix",
                                dir + "/s", shared_program("k5000-le", "sort.out")},
                               dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, Profile> p;
  for (const char* e : {"ref", "read", "write", "miss", "rmiss", "wmiss", "l2miss", "missrate", "rmissrate", "wmissrate"})
    p[e] = read_profile(dir + "/s." + e + "prof");
  EXPECT_GT(p["rmiss"].size(), 10u);
  EXPECT_GT(p["wmiss"].size(), 0u);
  EXPECT_GT(p["l2miss"].size(), 10u);
  for (const auto& [a, n] : p["miss"]) EXPECT_EQ(n, at(p["rmiss"], a) + at(p["wmiss"], a)) << a;
  for (const auto& [a, n] : p["ref"]) EXPECT_EQ(n, at(p["read"], a) + at(p["write"], a)) << a;
  struct Rate {
    const char* rate;
    std::vector<const char*> misses, accesses;
  };
  for (const Rate& k : {Rate{"rmissrate", {"rmiss"}, {"read"}}, Rate{"wmissrate", {"wmiss"}, {"write"}},
                        Rate{"missrate", {"rmiss", "wmiss"}, {"read", "write"}}}) {
    for (const auto& [a, rate] : p[k.rate]) {
      double misses = 0, accesses = 0;
      for (const char* m : k.misses) misses += at(p[m], a);
      for (const char* c : k.accesses) accesses += at(p[c], a);
      ASSERT_GT(accesses, 0) << k.rate << " " << a;
      EXPECT_NEAR(rate, misses / accesses * 100.0, 0.006) << k.rate << " " << a;
    }
    size_t with_accesses = 0;
    for (const auto& [a, n] : p[k.accesses[0]]) with_accesses += n > 0;
    if (k.accesses.size() == 1) {
      EXPECT_EQ(p[k.rate].size(), with_accesses) << k.rate;
    }
  }
}

}  // namespace
