// The space of the path-profile count tables: kept in 64 bits (a depth-30 table alone is 4 GiB),
// and refused once the tables together would take more than the host's memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/engine/path_profile.h"

namespace {

// Depth 2 (tables of 16 bytes) with the host's memory as given; marked branches at n records,
// each with its statistics node.
struct Branches {
  EngineOptions saved = engine_opts;
  std::vector<PcStats> stats;
  std::vector<PredecodedInstruction> records;
  explicit Branches(size_t n, uint64_t host_memory) : stats(n), records(n) {
    engine_opts = EngineOptions{};
    engine_opts.path_depth = 2;
    path_branch_flag = 0;
    path_profile_reset(host_memory);
    for (size_t i = 0; i < n; ++i) records[i].pc_stats = &stats[i];
  }
  ~Branches() {
    for (PcStats& s : stats) std::free(s.path_counts);
    engine_opts = saved;
    path_profile_reset(0);  // the ring held these records
  }
  // Steps each branch in turn, then two more steps: with depth 2 a branch is counted (its table
  // made) at the step after its own.
  void step_all() {
    for (PredecodedInstruction& r : records) path_profile_step(&r);
    path_profile_step(&records[0]);
  }
};

TEST(PathSpace, BookkeepingDoesNotWrapAt4GiB) {
  Branches b(2, 0);
  path_space_used = 0xFFFFFFF8u;
  b.step_all();
  ASSERT_NE(b.stats[0].path_counts, nullptr);
  ASSERT_NE(b.stats[1].path_counts, nullptr);
  EXPECT_EQ(path_space_used, uint64_t{0xFFFFFFF8u} + 2 * 16);
}

TEST(PathSpace, TablesBeyondTheHostsMemoryTogetherEndTheRun) {
  {
    Branches fits(3, 48);
    fits.step_all();
    EXPECT_EQ(path_space_used, 48u);
  }
  EXPECT_EXIT(
      {
        Branches b(4, 48);
        b.step_all();
      },
      ::testing::ExitedWithCode(1), "^Not enough memory to perform path profiling\n$");
}

}  // namespace
