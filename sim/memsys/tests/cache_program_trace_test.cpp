// A whole program through the caches: the simulator runs k3000-le/sort.out with a program cache,
// a data cache and a second-level cache in a child process that records every cache access
// (kind, address, cycle) and, at the end of the run, the counters of the three caches. The trace
// is then replayed through the independent model of cache_reference.h, which must count exactly
// the same.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/frontend/sim_init.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/tests/cache_reference.h"

namespace {

enum Kind : uint32_t { FETCH, READ, WRITE };
struct Access {
  uint32_t kind;
  uint32_t address;
  uint64_t cycle;
};

std::vector<Access>* trace;
CacheAccessFn real_fetch, real_read, real_write;
std::string dump_path;

uint32_t record_fetch(uint32_t a, cache* c, uint32_t b) {
  trace->push_back({FETCH, a, cycle_count});
  return real_fetch(a, c, b);
}
uint32_t record_read(uint32_t a, cache* c, uint32_t b) {
  trace->push_back({READ, a, cycle_count});
  return real_read(a, c, b);
}
uint32_t record_write(uint32_t a, cache* c, uint32_t b) {
  trace->push_back({WRITE, a, cycle_count});
  return real_write(a, c, b);
}

// At the end of the run: the counters of the three caches, then the trace.
void dump_at_exit() {
  std::FILE* f = std::fopen(dump_path.c_str(), "wb");
  if (!f) return;
  for (cache* c : {l1p_cache, l1d_cache, l2_cache}) std::fwrite(&c->stats, sizeof(cache_stats), 1, f);
  std::fwrite(trace->data(), sizeof(Access), trace->size(), f);
  std::fclose(f);
}

TEST(CacheProgramTrace, SortCountsAgreeWithTheIndependentModel) {
  const std::string program = std::string(KORRIN_SHARED_DIR) + "/programs/k3000-le/sort.out";
  char dir_pattern[] = "/tmp/ksim-cache-trace-XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const std::string dir = dir_pattern;
  dump_path = dir + "/dump";

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || !std::freopen((dir + "/stdout").c_str(), "w", stdout)) _exit(120);
    std::vector<std::string> args = {"simulator", "-icache", "16K", "32", "1", "-dcache", "8K", "32", "2", "wa",
                                     "-l2cache", "64K", "64", "4", program};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    sim_init(static_cast<int>(args.size()), argv.data());
    trace = new std::vector<Access>();
    trace->reserve(1 << 21);
    real_fetch = fetch_access_hook;
    real_read = data_read_hook;
    real_write = data_write_hook;
    fetch_access_hook = record_fetch;
    data_read_hook = record_read;
    data_write_hook = record_write;
    std::atexit(dump_at_exit);
    sim_reset();
    sim_run();
    _exit(121);  // the run ends inside the loop
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::FILE* f = std::fopen(dump_path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  cache_stats actual[3];
  ASSERT_EQ(std::fread(actual, sizeof(cache_stats), 3, f), 3u);
  std::vector<Access> accesses;
  Access a;
  while (std::fread(&a, sizeof a, 1, f) == 1) accesses.push_back(a);
  std::fclose(f);
  ASSERT_GT(accesses.size(), 100000u);

  // The program's output is the expected one.
  std::FILE* out = std::fopen((dir + "/stdout").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  std::fclose(out);
  EXPECT_NE(text.find("sorted=1 found=1"), std::string::npos);
  EXPECT_NE(text.find("L2 cache statistics:"), std::string::npos);

  // The same hierarchy in the model: a Korrin-3 program leaves the program cache out of
  // second-level inclusion (no c/nc given), the data cache in.
  cache_ref::Hierarchy ref;
  ref.l1p = std::make_unique<cache_ref::Cache>(16384, 32, 1, false, true);
  ref.l1d = std::make_unique<cache_ref::Cache>(8192, 32, 2, true, true);
  ref.l2 = std::make_unique<cache_ref::Cache>(65536, 64, 4, true, true);
  ref.l1p->snooped = false;
  for (const Access& x : accesses) {
    if (x.kind == FETCH)
      ref.fetch(x.address, x.cycle);
    else if (x.kind == READ)
      ref.read(x.address, x.cycle);
    else
      ref.write(x.address, x.cycle);
  }
  // Stall cycles are the fetch model's, not the cache's: the model has none of its own.
  EXPECT_GT(actual[0].stall_cycles, 0u);
  ref.l1p->n.stall_cycles = actual[0].stall_cycles;
  EXPECT_EQ(cache_ref::compare(ref.l1p->n, actual[0], "l1p") + cache_ref::compare(ref.l1d->n, actual[1], "l1d") +
                cache_ref::compare(ref.l2->n, actual[2], "l2"),
            "");
  EXPECT_GT(actual[0].read_misses, 0u);
  EXPECT_GT(actual[1].references, 0u);
  EXPECT_GT(actual[2].inst_references, 0u);
  const std::string cleanup = "rm -rf " + dir;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

// The same program from the command line: the expected output, a longer run than without caches
// (program-cache stalls), and the three cache sections.
TEST(CacheProgramTrace, SortWithCachesRunsLongerAndReportsEachCache) {
  const std::string programs = std::string(KORRIN_SHARED_DIR) + "/programs/";
  const std::string expected = simtest::read_file(programs + "expected/sort.stdout");
  auto total_cycles = [](const std::string& out) {
    const std::string label = "  Total cycles:";
    const size_t at = out.rfind(label);
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + label.size()));
  };
  const std::string dir = simtest::make_temp_dir();
  const simtest::RunResult plain = simtest::run_simulator({programs + "k3000-le/sort.out"}, dir);
  const simtest::RunResult cached = simtest::run_simulator(
      {"-icache", "16K", "32", "1", "-dcache", "8K", "32", "2", "wa", "-l2cache", "64K", "64", "4",
       programs + "k3000-le/sort.out"},
      dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(cached.status, 0) << cached.err;
  EXPECT_NE(cached.out.find(expected), std::string::npos);
  EXPECT_GT(total_cycles(cached.out), total_cycles(plain.out));
  EXPECT_GT(total_cycles(plain.out), 0.0);
  for (const char* section : {"  Instruction cache statistics:\n", "  Data cache statistics:\n", "  L2 cache statistics:\n"}) {
    EXPECT_NE(cached.out.find(section), std::string::npos) << section;
    EXPECT_EQ(plain.out.find(section), std::string::npos) << section;
  }
  const std::string cleanup = "rm -rf " + dir;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
