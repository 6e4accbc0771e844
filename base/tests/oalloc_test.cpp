/*
 * Tests OALLOC, a base class that serves objects of one type from a pool, and RECORD_MAP, an array
 * that grows when indexed. The pool's counters are static members for each type, so tests that
 * expect absolute counts use a record type of their own. Objects are taken with plain new and
 * delete, and the tests then read the counters, the addresses or the statistics printed to stderr.
 * The map tests cover growth, shrinking, copying, reads past the end and indexes too large to
 * hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"
#include "base/CONTAINERS/record_map.h"

namespace {

struct Rec : OALLOC<Rec> {
  uint64_t a = 1, b = 2;
};
// Larger than Rec, so it could not fit in a slot of Rec's pool.
struct RecDerived : Rec {
  uint64_t extra[4] = {};
};
struct StatRec : OALLOC<StatRec> {
  void* p = nullptr;
};
// At 64 KiB each, a few hundred objects are enough to pass the 16 MiB mark.
struct BigRec : OALLOC<BigRec> {
  char bytes[64 * 1024];
};
struct ReuseRec : OALLOC<ReuseRec> {
  int v[4];
};
struct LongRunRec : OALLOC<LongRunRec> {
  void* p = nullptr;
};

TEST(Oalloc, BlocksGrowGeometricallyAndFreeListIsLifo) {
  std::vector<Rec*> live;
  live.push_back(new Rec);
  EXPECT_EQ(Rec::mempool_sz_m, 32 * sizeof(Rec));
  for (int i = 1; i < 32; ++i) live.push_back(new Rec);
  EXPECT_EQ(Rec::mempool_sz_m, 32 * sizeof(Rec));
  // Objects of the first block come out in address order.
  for (int i = 1; i < 32; ++i)
    EXPECT_EQ(reinterpret_cast<char*>(live[i]) - reinterpret_cast<char*>(live[i - 1]),
              static_cast<long>(sizeof(Rec)));
  live.push_back(new Rec);  // the 33rd takes a block of 33
  EXPECT_EQ(Rec::mempool_sz_m, (32 + 33) * sizeof(Rec));
  EXPECT_EQ(Rec::curr_alloc_cnt_m, 33);
  EXPECT_EQ(Rec::total_alloc_cnt_m, 33);
  EXPECT_EQ(live.back()->a, 1u);

  Rec* victim = live[5];
  delete victim;
  EXPECT_EQ(Rec::curr_alloc_cnt_m, 32);
  Rec* again = new Rec;
  // The slot released last is handed out first, so the same address returns.
  EXPECT_EQ(again, victim);
  live[5] = again;
  delete live[7];
  delete live[9];
  // 7 was released before 9, so 9 comes back first. The new objects have the addresses live
  // already holds, so the loop below still deletes each object once.
  EXPECT_EQ(new Rec, live[9]);
  EXPECT_EQ(new Rec, live[7]);
  // 33 first allocations, one reuse of slot 5 and two more reuses make 36; the total never goes
  // down on delete.
  EXPECT_EQ(Rec::total_alloc_cnt_m, 36);
  EXPECT_EQ(Rec::mempool_sz_m, (32 + 33) * sizeof(Rec));
  for (Rec* r : live) delete r;
  EXPECT_EQ(Rec::curr_alloc_cnt_m, 0);
}

TEST(Oalloc, DerivedClassGoesToGlobalHeap) {
  int32_t total = Rec::total_alloc_cnt_m, curr = Rec::curr_alloc_cnt_m;
  size_t pool = Rec::mempool_sz_m;
  Rec* d = new RecDerived;
  EXPECT_EQ(Rec::total_alloc_cnt_m, total);
  EXPECT_EQ(Rec::curr_alloc_cnt_m, curr);
  EXPECT_EQ(Rec::mempool_sz_m, pool);
  // Rec has no virtual destructor, so the object must be deleted through its real type.
  delete static_cast<RecDerived*>(d);
  EXPECT_EQ(Rec::curr_alloc_cnt_m, curr);
}

TEST(Oalloc, StatisticsLine) {
  StatRec::oa_stats_m = true;
  testing::internal::CaptureStderr();
  StatRec* r = new StatRec;
  std::string first = testing::internal::GetCapturedStderr();
  // The columns are live objects, total allocations and pool bytes. The pool still reads 0 because
  // the line is printed before the first block is counted.
  EXPECT_EQ(first, "(unnamed pool):         1:         1:         0\n");
  StatRec::oa_name_m = "StatRec";
  testing::internal::CaptureStderr();
  delete r;
  std::string second = testing::internal::GetCapturedStderr();
  // The delete prints a line as well, now with the block of 32 objects, right-aligned in ten
  // columns.
  EXPECT_EQ(second, "StatRec:         0:         1:" + std::string(10 - std::to_string(32 * sizeof(StatRec)).size(), ' ') +
                        std::to_string(32 * sizeof(StatRec)) + "\n");
  StatRec::oa_stats_m = false;
}

TEST(Oalloc, PoolPast16MiBGrowsBy16MiBBlocks) {
  std::vector<BigRec*> live;
  // Blocks of 32, 33, 66 and 132 objects of 64 KiB: 263 objects, past 16 MiB.
  for (int i = 0; i < 263; ++i) live.push_back(new BigRec);
  EXPECT_EQ(BigRec::mempool_sz_m, 263 * sizeof(BigRec));
  live.push_back(new BigRec);
  // 263 objects of 64 KiB exceed 16 MiB, so the next block is a flat 0x1000000 bytes, not another
  // doubling.
  EXPECT_EQ(BigRec::mempool_sz_m, 263 * sizeof(BigRec) + 0x1000000);
  for (BigRec* r : live) delete r;
}

TEST(Oalloc, RandomAllocReleaseKeepsObjectsDistinct) {
  std::vector<ReuseRec*> live;
  uint32_t seed = 12345;
  // Uses the upper 16 bits because the low bits of such a generator repeat in short cycles.
  auto rnd = [&] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
  for (int step = 0; step < 5000; ++step) {
    // Two draws in three allocate, so the set of live objects tends to grow while slots are still
    // being reused.
    if (live.empty() || rnd() % 3) {
      ReuseRec* r = new ReuseRec;
      for (int k = 0; k < 4; ++k) r->v[k] = step;
      live.push_back(r);
    } else {
      size_t i = rnd() % live.size();
      delete live[i];
      live.erase(live.begin() + i);
    }
  }
  EXPECT_EQ(ReuseRec::curr_alloc_cnt_m, static_cast<int32_t>(live.size()));
  std::vector<ReuseRec*> sorted = live;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, an address handed out twice would show up as two equal neighbours.
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
  for (ReuseRec* r : live) delete r;
}

TEST(RecordMap, IndexingGrowsAndSizeOperations) {
  RECORD_MAP<const char*> m;
  EXPECT_EQ(m.size(), 0u);
  // Indexing a non-const map past its end grows it to index + 1 entries, with the new ones set to
  // zero.
  EXPECT_EQ(m[9], nullptr);
  EXPECT_EQ(m.size(), 10u);
  for (const char* p : m) EXPECT_EQ(p, nullptr);
  // A minimum below the current size changes nothing, whereas set_size does shrink the map.
  m.set_min_size(5);
  EXPECT_EQ(m.size(), 10u);
  m[2] = "two";
  m.set_size(3);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_STREQ(m[2], "two");

  RECORD_MAP<unsigned long> n;
  n[4] = 7;
  RECORD_MAP<unsigned long> copy;
  copy = n;
  EXPECT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy[4], 7u);
  EXPECT_EQ(copy[0], 0u);
  const RECORD_MAP<unsigned long>& cref = copy;
  // Through a const reference a read past the end yields zero and must not grow the map.
  EXPECT_EQ(cref[100], 0u);
  EXPECT_EQ(copy.size(), 5u);
}

TEST(RecordMap, LargestIndexFailsWithoutTouchingTheTable) {
  // Index SIZE_MAX is one below 0 as an unsigned (an index 0 - 1 read from a
  // file): no table can reach it, and nothing before the array is written.
  RECORD_MAP<const char*> m;
  m[1] = "one";
  EXPECT_THROW(m[SIZE_MAX] = "bad", std::length_error);
  // For SIZE_MAX the needed size, index + 1, wraps to 0; for SIZE_MAX - 1 it is SIZE_MAX entries.
  // Both must throw and leave the two entries intact.
  EXPECT_THROW(m[SIZE_MAX - 1] = "bad", std::length_error);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], nullptr);
  EXPECT_STREQ(m[1], "one");
}

TEST(Oalloc, CountsGoPastTwoToThe31) {
  // A long run allocates a type more than 2^31 times; the total keeps counting.
  LongRunRec::total_alloc_cnt_m = INT32_MAX;
  LongRunRec* r = new LongRunRec;
  EXPECT_EQ(LongRunRec::total_alloc_cnt_m, int64_t{1} << 31);
  LongRunRec::oa_name_m = "LongRunRec";
  testing::internal::CaptureStderr();
  LongRunRec::oa_print_stats();
  std::string line = testing::internal::GetCapturedStderr();
  // The name with its colon and two ten-digit columns with theirs take 11 characters each, 33 in
  // all, so the pool size is left out.
  EXPECT_EQ(line.substr(0, 33), "LongRunRec:         1:2147483648:");
  delete r;
  EXPECT_EQ(LongRunRec::curr_alloc_cnt_m, 0);
}

}  // namespace
