/*
 * Checks MZONE, an allocator that carves zeroed blocks out of larger pools and releases them
 * together on reset or destruction. The tests follow its byte counts, pool sizes, dependent
 * objects and text reports, and then the plain heap helpers ralloc and rrealloc. Totals, ids and
 * the list of live zones are shared by the process, so tests compare with values read beforehand
 * or restore what they change.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/ZALLOC/zalloc.h"

namespace {

// Builds the address text for the expected dumps by hand, because the output of %p differs between
// C libraries, notably for null.
std::string addr_text(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

bool all_zero(const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (c[i]) return false;
  return true;
}

TEST(Zone, CarvesBlocksOnMultiplesOfEight) {
  MZONE z(64, "test", 0);
  char* a = static_cast<char*>(z.alloc(10));
  // A block takes the next multiple of eight above its size: 10 uses 16 of the 64 bytes, while 16
  // uses 24 and leaves 24.
  EXPECT_EQ(z.avail(), 48u);
  char* b = static_cast<char*>(z.alloc(16));
  EXPECT_EQ(b, a + 16);
  EXPECT_EQ(z.avail(), 24u);
  char* c = static_cast<char*>(z.alloc(20));
  EXPECT_EQ(c, a + 40);
  EXPECT_EQ(z.avail(), 0u);
  // cur_size adds up the requested sizes, 10 + 16 + 20, without the rounding.
  EXPECT_EQ(z.cur_size(), 46u);
  EXPECT_EQ(z.pool_count(), 1);
  EXPECT_TRUE(all_zero(c, 20));
}

TEST(Zone, NewPoolSizes) {
  MZONE z(100, "test", 0);
  char* a = static_cast<char*>(z.alloc(60));  // pool of 100, 36 left
  EXPECT_EQ(z.avail(), 36u);
  // Larger than avail, smaller than min_alloc: a new pool of min_alloc bytes.
  char* b = static_cast<char*>(z.alloc(50));
  EXPECT_EQ(z.pool_count(), 2);
  EXPECT_EQ(z.pool()->size, 100u);
  EXPECT_EQ(b, z.pool()->mem);
  // a + 64 is where the block would start if it had been placed in the first pool.
  EXPECT_NE(b, a + 64);
  // Larger than min_alloc: a pool of exactly that size, filled completely.
  char* c = static_cast<char*>(z.alloc(300));
  EXPECT_EQ(z.pool()->size, 300u);
  EXPECT_EQ(c, z.pool()->mem);
  EXPECT_EQ(z.avail(), 0u);
  z.alloc(1);
  EXPECT_EQ(z.pool_count(), 4);
}

TEST(Zone, ResetKeepsNewestPoolAndClearsIt) {
  size_t base = cur_alloced;
  MZONE z(64, "test", 0);
  z.alloc(40);
  z.alloc(40);
  char* last = static_cast<char*>(z.alloc(40));
  std::memset(last, 0xAB, 40);
  EXPECT_EQ(z.pool_count(), 3);
  // A block of 40 uses 48 of 64 bytes, so each request needs its own pool: 3 * 64 = 192.
  EXPECT_EQ(cur_alloced, base + 192);
  size_t max_before = z.max_size();
  z.reset();
  EXPECT_EQ(z.pool_count(), 1);
  EXPECT_EQ(cur_alloced, base + 64);
  EXPECT_EQ(z.cur_size(), 0u);
  EXPECT_EQ(z.max_size(), max_before);
  // The kept pool is used again from its start. The 0xAB bytes written earlier would show here if
  // reset did not clear it.
  char* again = static_cast<char*>(z.alloc(40));
  EXPECT_EQ(again, last);
  EXPECT_TRUE(all_zero(again, 40));
}

// Writes its id to a log when destroyed, which makes the order of deletion visible. The log is not
// owned and must outlive the zone.
struct Tracked : DEPENDENT_OBJECT {
  std::vector<int>* log;
  int id;
  Tracked(std::vector<int>* l, int i) : log(l), id(i) {}
  ~Tracked() override { log->push_back(id); }
};

TEST(Zone, DependentsDeletedOldestFirstOnResetAndDestruction) {
  std::vector<int> log;
  {
    MZONE z(64, "test", 0);
    // The zone takes ownership of the object and deletes it. Reset must also forget those it
    // deleted, so that destruction adds only 3 to the log.
    z.add_dependent(new Tracked(&log, 1));
    z.add_dependent(new Tracked(&log, 2));
    z.reset();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    z.add_dependent(new Tracked(&log, 3));
  }
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(Zone, RegistryStaysConsistentAndGrowsBy64) {
  int before = zl_avail;
  std::vector<MZONE*> zones;
  for (int i = 0; i < 130; ++i) zones.push_back(new MZONE(16, "test", 0));
  EXPECT_EQ(zl_avail, before + 130);
  int first_id = zones[0]->id();
  EXPECT_EQ(zones[129]->id(), first_id + 129);
  // Destroy in a scrambled order and check the registry each time.
  for (size_t k = 0; k < zones.size(); ++k) {
    // 37 and 130 have no common factor, so the steps 0, 37, 74, 111, 18 and so on reach each index
    // once.
    size_t i = (k * 37) % zones.size();
    while (!zones[i]) i = (i + 1) % zones.size();
    delete zones[i];
    zones[i] = nullptr;
    int live = 0;
    for (MZONE* z : zones) live += z != nullptr;
    ASSERT_EQ(zl_avail, before + live);
    for (MZONE* z : zones) {
      if (!z) continue;
      bool found = false;
      // Searches the whole registry, because the test asks only that a live zone is listed, not at
      // which position.
      for (int j = 0; j < zl_avail; ++j) found |= zonelist[j] == z;
      ASSERT_TRUE(found);
    }
  }
}

TEST(Zone, IdsKeepRisingPastTwoToThe31) {
  int64_t saved = MZONE::next_id;
  // The counter is shared by all zones, so it is set just below the 32-bit limit and put back at
  // the end. The second zone needs a 64-bit id.
  MZONE::next_id = INT32_MAX;
  MZONE a(16, "test", 0);
  MZONE b(16, "test", 0);
  EXPECT_EQ(a.id(), INT32_MAX);
  EXPECT_EQ(b.id(), int64_t{1} << 31);
  EXPECT_GT(b.id(), a.id());
  MZONE::next_id = saved;
}

TEST(Zone, SizeTexts) {
  const struct {
    size_t n;
    // Units are decimal and the rest is cut off, not rounded: 999999 gives "999K" and 2500000
    // gives "2M".
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1K"}, {999999, "999K"}, {1000000, "1M"}, {2500000, "2M"}};
  for (const auto& c : cases) EXPECT_STREQ(zsize_text(c.n), c.text) << c.n;
}

TEST(Zone, DumpTexts) {
  MZONE idle(64, "CONTAINERS/kvtlist", 910);
  testing::internal::CaptureStdout();
  // A zone that has allocated nothing prints nothing, even when details are requested.
  idle.dump(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  MZONE z(64, "CONTAINERS/kvthash", 91);
  z.alloc(10);
  testing::internal::CaptureStdout();
  z.dump(false);
  std::string expect = "--> Zone " + addr_text(&z) + "\nsize   :  10 bytes\n# pools:  1\ncreated:  CONTAINERS/kvthash : 91\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);

  testing::internal::CaptureStdout();
  z.dump(true);
  // The detailed dump begins with the same summary, so the expected text is extended. Its avail is
  // 64 - 16 = 48, and the single pool ends the chain with a null next.
  expect += "       size:      64\n       avail:     48\n       pool:    " + addr_text(z.pool()) +
            "\n       cur_size:  10\n       max_size:  10\n...       size:  64\n          pool:" +
            addr_text(z.pool()->mem) + "\n          next:0x0\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);

  MZONE anon(64, "nowhere", 0);
  anon.alloc(2000);
  testing::internal::CaptureStdout();
  anon.dump(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--> Zone " + addr_text(&anon) + "\nsize   :  2K bytes\n# pools:  1\n");
}

TEST(Zone, ReportHeader) {
  testing::internal::CaptureStdout();
  zreport();
  std::string out = testing::internal::GetCapturedStdout();
  std::string head = "\nMemory zone usage\n-----------------\nMaximum allocated  :  ";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("\nCurrently allocated:  "), std::string::npos);
}

TEST(Zone, OperatorNewOnZone) {
  MZONE z(256, "test", 0);
  // This form of new sets no values for int, so the zeros come from the zone. Nothing is deleted
  // here, as the memory goes away with the zone.
  int* v = new (&z) int[10];
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], 0);
  double* d = new (&z) double(2.5);
  EXPECT_EQ(*d, 2.5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 8, 0u);
}

TEST(ZoneDeathTest, ZeroSize) {
  EXPECT_DEATH({ MZONE z(64, "t", 0); z.alloc(0); }, "size != 0");
}

TEST(ZoneDeathTest, OutOfMemory) {
  // The child is a fresh run of this program; let the sanitizer's allocator
  // answer a huge request with null so the zone code sees the failure.
  setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
  // The "threadsafe" style starts the program anew instead of only forking, so the variable set
  // above is there when the sanitizer starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ralloc(static_cast<size_t>(1) << 62), testing::ExitedWithCode(1),
              "OUT OF MEMORY - APPLICATION ABORTED");
}

TEST(Zone, RreallocKeepsContents) {
  // With a null pointer rrealloc acts as a first allocation and returns zeroed memory.
  char* p = static_cast<char*>(rrealloc(nullptr, 8));
  EXPECT_TRUE(all_zero(p, 8));
  std::strcpy(p, "abc");
  // Growing may move the block, so the old pointer must be replaced by the result.
  p = static_cast<char*>(rrealloc(p, 4096));
  EXPECT_STREQ(p, "abc");
  std::free(p);
}

}  // namespace
