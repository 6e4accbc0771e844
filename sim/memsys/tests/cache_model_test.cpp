// The cache objects, paths and maintenance operations case by case: victim choice, the no-allocate
// range, SRAM timing, write policies, conflict misses, the write-back ring, inclusion, the pair
// rule, the Quellan paths and their defects, whole-cache and range operations, the cache-control
// registers, the periodic invalidation with its random sequence and the power-down table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/memsys/tests/cache_fixture.h"

namespace {

class CacheTest : public CacheFixture {
 protected:
  // A line of a cache by set and way.
  static cache_line& line(cache* c, uint32_t set, uint32_t way) { return c->lines[(set << c->way_shift) + way]; }
  // Sets a line as if block `block` had been filled at time `when`.
  static void put(cache* c, uint32_t set, uint32_t way, uint32_t block, uint64_t when, uint32_t dirty = 0) {
    line(c, set, way) = cache_line{block, 1, dirty, when, 1};
  }
};

// ----- objects

TEST_F(CacheTest, CreationFillsTheGeometry) {
  cache* c = cache_create(16384, 32, 2, 1, 1, 1);
  EXPECT_EQ(c->set_mask, 255u);
  EXPECT_EQ(c->line_shift, 5u);
  EXPECT_EQ(c->way_shift, 1u);
  EXPECT_EQ(c->ways, 2u);
  EXPECT_EQ(c->fill_lines, 1u);
  EXPECT_EQ(c->snooped, 1u);
  EXPECT_EQ(cache_line_count(c), 512u);
  ASSERT_NE(c->lines, nullptr);
  cache* zero = cache_create(0, 4, 0, 1, 1, 1);
  EXPECT_EQ(zero->set_mask, 0u);
  EXPECT_EQ(zero->ways, 0u);
  EXPECT_EQ(cache_line_count(zero), 0u);
  cache* bare = cache_create(1024, 32, 4, 1, 1, 0);
  EXPECT_EQ(bare->lines, nullptr);
  cache_alloc_lines(&bare->lines, cache_line_count(bare));
  EXPECT_EQ(l1d_read_access(0x80000000, bare, 4), CACHE_MISS);
  EXPECT_EQ(l1d_read_access(0x80000000, bare, 4), CACHE_HIT);
  cache_set_fill_lines(c, 128);
  EXPECT_EQ(c->fill_lines, 4u);
  EXPECT_EQ(cache_log2(0), 0u);
  EXPECT_EQ(cache_log2(1), 0u);
  EXPECT_EQ(cache_log2(64), 6u);
  EXPECT_EQ(cache_log2(65), 6u);
}

TEST_F(CacheTest, GeometriesWithoutASetAreRefused) {
  struct Case {
    uint32_t size, line, ways;
    bool ok;
  } cases[] = {{0, 0, 0, true},    {0, 4, 0, true},    {1024, 0, 1, false}, {1024, 32, 0, false},
               {64, 32, 4, false}, {128, 32, 4, true}, {4096, 64, 2, true}};
  for (const Case& k : cases)
    EXPECT_EQ(cache_geometry_error(k.size, k.line, k.ways) == nullptr, k.ok) << k.size << " " << k.line << " " << k.ways;
}

TEST_F(CacheTest, RegionsGrowAndTheFirstThatHoldsWins) {
  cache* c = cache_create(1024, 32, 1, 1, 1, 1);
  for (uint32_t k = 0; k < 9; ++k) cache_add_region(c, 0x10000 * (k + 1), 0x100, k);
  cache_add_region(c, 0x10000, 0x1000, 99);
  EXPECT_EQ(c->region_count, 10u);
  EXPECT_EQ(l1d_read_access(0x10010, c, 4), 0u << CACHE_WAIT_SHIFT | CACHE_SRAM);
  EXPECT_EQ(l1d_read_access(0x10200, c, 4), 99u << CACHE_WAIT_SHIFT | CACHE_SRAM);
  EXPECT_EQ(l1d_read_access(0x900FF, c, 4), 8u << CACHE_WAIT_SHIFT | CACHE_SRAM);
  EXPECT_EQ(c->stats.sram_references, 3u);
  EXPECT_EQ(c->stats.references, 0u);
  EXPECT_EQ(cache_probe(0x10010, c), 2u);
  EXPECT_EQ(cache_probe(0x10010, nullptr), 0u);
}

// ----- victims and fills

TEST_F(CacheTest, EqualLastUseEvictsTheLowerWay) {
  cache* c = cache_create(64, 32, 2, 1, 1, 1);  // one set of two ways
  put(c, 0, 0, 0x100, 7);
  put(c, 0, 1, 0x101, 7);
  cycle_count = 10;
  EXPECT_EQ(l1d_read_access(0x102 << 5, c, 4), CACHE_MISS);
  EXPECT_EQ(line(c, 0, 0).tag, 0x102u);
  EXPECT_EQ(line(c, 0, 1).tag, 0x101u);
  EXPECT_EQ(c->stats.replacements, 1u);
  EXPECT_EQ(c->stats.residence_total, 3.0);
  EXPECT_EQ(c->stats.references_total, 1u);
}

TEST_F(CacheTest, AnInvalidLineInTheMiddleIsTakenFirst) {
  cache* c = cache_create(128, 32, 4, 1, 1, 1);  // one set of four ways
  put(c, 0, 0, 0x10, 5);
  put(c, 0, 1, 0x11, 1);
  put(c, 0, 3, 0x13, 0);
  cycle_count = 9;
  EXPECT_EQ(l1d_write_access(0x20 << 5, c, 4), CACHE_MISS);
  EXPECT_EQ(line(c, 0, 2).tag, 0x20u);
  EXPECT_EQ(line(c, 0, 2).dirty, 1u);
  EXPECT_EQ(line(c, 0, 3).tag, 0x13u);
  EXPECT_EQ(c->stats.replacements, 0u);
}

TEST_F(CacheTest, NoAllocateRangeCountsButNeverFills) {
  l1d_cache = cache_create(1024, 32, 1, 1, 1, 1);
  l2_cache = cache_create(4096, 64, 4, 1, 1, 1);
  EXPECT_EQ(l1d_read_access(0x01800000, l1d_cache, 4), CACHE_MISS);
  EXPECT_EQ(l1d_read_access(0x01800000, l1d_cache, 4), CACHE_MISS);
  EXPECT_EQ(l1d_cache->stats.references, 2u);
  EXPECT_EQ(l1d_cache->stats.read_misses, 2u);
  EXPECT_EQ(l1d_cache->stats.uncachable_read_misses, 2u);
  EXPECT_EQ(l2_result_word, 1u);
  EXPECT_EQ(l2_cache->stats.references, 0u);  // never reaches the second level
  EXPECT_EQ(cache_probe(0x01800000, l1d_cache), 0u);
  l2_cache = nullptr;
  l2_result_word = 7;
  l1d_read_access(0x0FFFFFFF, l1d_cache, 4);
  EXPECT_EQ(l2_result_word, 1u);
  l1d_read_access(0x10000000, l1d_cache, 4);
  EXPECT_EQ(l2_result_word, 0u);
  EXPECT_EQ(l1d_cache->stats.uncachable_read_misses, 3u);
  // The second level itself: a program access in the range counts and answers 1 without a fill.
  cache* l2 = cache_create(4096, 64, 4, 1, 1, 1);
  EXPECT_EQ(l2_program_access(0x01000040, l2, 32), CACHE_HIT);
  EXPECT_EQ(l2->stats.inst_references, 1u);
  EXPECT_EQ(l2->stats.inst_misses, 1u);
  EXPECT_EQ(cache_probe(0x01000040, l2), 0u);
}

TEST_F(CacheTest, ProgramFetchFromABusyRegionWaits) {
  l1p_cache = cache_create(1024, 32, 1, 0, 1, 1);
  cache_add_region(l1p_cache, 0x8000, 0x1000, 3);
  cycle_count = 100;
  EXPECT_EQ(l1p_fetch_access(0x8000, l1p_cache, 32), 3u << 8 | 2);
  EXPECT_EQ(l1p_cache->regions[0].busy_until, 104.0);
  cycle_count = 101;
  EXPECT_EQ(l1p_fetch_access(0x8020, l1p_cache, 32), 6u << 8 | 2);
  EXPECT_EQ(l1p_cache->regions[0].busy_until, 108.0);
  cycle_count = 200;
  EXPECT_EQ(l1p_fetch_access(0x8040, l1p_cache, 32), 3u << 8 | 2);
  // The Lumet path serves the region without a wait and leaves it idle.
  EXPECT_EQ(l1p_fetch_access_lumet(0x8040, l1p_cache, 32), CACHE_SRAM);
  EXPECT_EQ(l1p_cache->regions[0].busy_until, 204.0);
  EXPECT_EQ(l1p_cache->stats.sram_references, 4u);
}

TEST_F(CacheTest, LumetFetchFromADataCacheRegion) {
  l1p_cache = cache_create(1024, 32, 1, 0, 1, 1);
  l1d_cache = cache_create(1024, 32, 1, 1, 1, 1);
  l2_cache = cache_create(4096, 64, 4, 1, 1, 1);
  cache_add_region(l1d_cache, 0x00800000, 0x10000, 0);
  cache_config.lumet_memory = 1;
  l2_result_word = 55;
  EXPECT_EQ(l1p_fetch_access_lumet(0x00800020, l1p_cache, 32), CACHE_DATA_SRAM);
  EXPECT_EQ(l2_result_word, 55u);
  EXPECT_EQ(l2_cache->stats.inst_references, 0u);
  EXPECT_EQ(l1p_cache->stats.read_misses, 1u);
  // A no-allocate address still reaches the second level on this path and is not uncachable.
  EXPECT_EQ(l1p_fetch_access_lumet(0x01000000, l1p_cache, 32), CACHE_MISS);
  EXPECT_EQ(l1p_cache->stats.uncachable_read_misses, 0u);
  EXPECT_EQ(l2_cache->stats.inst_references, 1u);
  EXPECT_EQ(l1p_fetch_access(0x01000000, l1p_cache, 32), CACHE_MISS);
  EXPECT_EQ(l1p_cache->stats.uncachable_read_misses, 1u);
  EXPECT_EQ(l2_cache->stats.inst_references, 1u);
}

TEST_F(CacheTest, WriteWithoutAllocateThenReadMisses) {
  cache* c = cache_create(1024, 32, 2, 0, 1, 1);
  EXPECT_EQ(l1d_write_access(0x80000100, c, 4), CACHE_MISS);
  EXPECT_EQ(c->stats.write_misses, 1u);
  EXPECT_EQ(c->stats.writes, 1u);
  EXPECT_EQ(l1d_read_access(0x80000100, c, 4), CACHE_MISS);
  EXPECT_EQ(l1d_write_access(0x80000104, c, 4), CACHE_HIT);
  EXPECT_EQ(c->stats.write_hits, 1u);
  EXPECT_EQ(c->stats.read_misses, 1u);
  EXPECT_EQ(c->stats.references, 3u);
}

TEST_F(CacheTest, ConflictMissesNeedTheShadowToHit) {
  cache* c = cache_create(64, 32, 1, 1, 1, 1);  // two sets, direct mapped
  c->shadow = cache_create(64, 32, 2, 1, 0, 1);  // fully associative, same capacity
  l1d_read_access(0x000, c, 4);  // first references: no conflict
  l1d_read_access(0x040, c, 4);  // same set, evicts 0x000; the shadow keeps both
  EXPECT_EQ(c->stats.conflict_misses, 0u);
  l1d_read_access(0x000, c, 4);
  EXPECT_EQ(c->stats.conflict_misses, 1u);
  l1d_write_access(0x040, c, 4);
  EXPECT_EQ(c->stats.conflict_misses, 2u);
  EXPECT_EQ(c->stats.write_conflict_misses, 1u);
  EXPECT_EQ(c->shadow->stats.references, 4u);
  EXPECT_EQ(c->shadow->stats.read_misses, 2u);
  EXPECT_EQ(c->shadow->stats.conflict_misses, 0u);
}

TEST_F(CacheTest, DirtyDataVictimsGoToTheSecondLevelOrTheVictimList) {
  l1d_cache = cache_create(32, 32, 1, 1, 1, 1);
  l2_cache = cache_create(4096, 64, 4, 1, 1, 1);
  l1d_read_access(0x80000000, l1d_cache, 4);   // both fill clean
  l1d_write_access(0x80000000, l1d_cache, 4);  // hit: dirty in l1d only
  l1d_read_access(0x80000040, l1d_cache, 4);   // evicts the dirty line into l2
  EXPECT_EQ(l1d_cache->stats.dirty_replacements, 1u);
  EXPECT_EQ(cache_probe(0x80000000, l2_cache), 1u);
  uint32_t dirty_seen = 0;
  for (uint32_t i = 0; i < cache_line_count(l2_cache); ++i)
    if (l2_cache->lines[i].valid && l2_cache->lines[i].tag == (0x80000000u >> 6)) dirty_seen = l2_cache->lines[i].dirty;
  EXPECT_EQ(dirty_seen, 1u);
  cache_config.controller_model = 1;
  l1d_write_access(0x80000040, l1d_cache, 4);
  l1d_read_access(0x80000080, l1d_cache, 4);
  ASSERT_EQ(l1d_victim_count, 1u);
  EXPECT_EQ(l1d_victims[0], 0x80000040u);
}

// ----- second level

TEST_F(CacheTest, WriteBackRingEntriesRunFromTwo) {
  cache* l2 = cache_create(64, 64, 1, 1, 1, 1);  // one line: every new block evicts it
  l2_cache = l2;
  uint32_t block = 0;
  l2_write_access(block++ << 6, l2, 4);
  uint32_t entries[34];
  for (int k = 1; k <= 33; ++k) entries[k] = l2_write_access(block++ << 6, l2, 4) >> CACHE_WRITEBACK_SHIFT;
  EXPECT_EQ(entries[1], 2u);
  EXPECT_EQ(entries[31], 32u);
  EXPECT_EQ(entries[32], 1u);
  EXPECT_EQ(entries[33], 2u);
  EXPECT_EQ(l2_writeback_ring[2], 32u << 6);
  EXPECT_EQ(l2->stats.dirty_replacements, 33u);
  // A clean victim queues nothing.
  EXPECT_EQ(l2_read_access(block++ << 6, l2, 4), 3u << CACHE_WRITEBACK_SHIFT);
  EXPECT_EQ(l2_read_access(block++ << 6, l2, 4), CACHE_MISS);
}

TEST_F(CacheTest, WithAShadowDirtyVictimsAreNotQueued) {
  cache* l2 = cache_create(64, 64, 1, 1, 1, 1);
  l2->shadow = cache_create(64, 64, 1, 1, 0, 1);
  l2_write_access(0x000, l2, 4);
  EXPECT_EQ(l2_write_access(0x040, l2, 4), CACHE_MISS);
  EXPECT_EQ(l2->stats.dirty_replacements, 1u);
  EXPECT_EQ(l2_writeback_index, 0u);
  EXPECT_EQ(l2->shadow->stats.inst_references, 2u);  // the shadow is reached by the program path
}

TEST_F(CacheTest, PendingWriteBacksAreNeverOverwritten) {
  cache_config.controller_model = 1;
  cache* l2 = cache_create(64, 64, 1, 1, 1, 1);
  l2_write_access(0, l2, 4);
  for (uint32_t b = 1; b <= 32; ++b) {
    const uint32_t entry = l2_write_access(b << 6, l2, 4) >> CACHE_WRITEBACK_SHIFT;
    if (b == 1) {
      EXPECT_EQ(entry, 2u);
      EXPECT_EQ(l2_writeback_take(entry), 0u);  // the victim of block 0
    }
  }
  // Entry 2 was taken: the ring comes round to it once more and then finds entry 3 still pending.
  EXPECT_EQ(l2_write_access(33u << 6, l2, 4) >> CACHE_WRITEBACK_SHIFT, 2u);
  EXPECT_DEATH(l2_write_access(34u << 6, l2, 4), "write-back ring overflow");
  EXPECT_EQ(l2_writeback_take(0), 0u);
  EXPECT_EQ(l2_writeback_take(33), 0u);
}

TEST_F(CacheTest, EvictionInvalidatesTheFirstLevelCopies) {
  l1d_cache = cache_create(1024, 32, 1, 1, 1, 1);  // 32 sets, direct mapped
  l1p_cache = cache_create(1024, 32, 1, 0, 1, 1);
  l2_cache = cache_create(128, 64, 1, 1, 1, 1);    // two sets of one 64-byte line
  // Both halves of one second-level line dirty in the data cache (and, by the write path, in the
  // second level).
  l1d_write_access(0x80000000, l1d_cache, 4);
  l1d_write_access(0x80000020, l1d_cache, 4);
  // A read that evicts that line: both data-cache lines leave, written back.
  l1d_read_access(0x80000080, l1d_cache, 4);
  EXPECT_EQ(cache_probe(0x80000000, l1d_cache), 0u);
  EXPECT_EQ(cache_probe(0x80000020, l1d_cache), 0u);
  EXPECT_EQ(l1d_cache->stats.dirty_invalidates, 2u);
  EXPECT_EQ(l1d_cache->stats.dirty_writebacks, 2u);
  EXPECT_EQ(l1d_cache->stats.invalidates, 2u);
  EXPECT_EQ(l2_cache->stats.dirty_replacements, 1u);
  EXPECT_EQ(l2_result_word, 2u << CACHE_WRITEBACK_SHIFT);

  // A line clean in the second level but dirty in the data cache. The read path counts the victim
  // before the data cache writes it back: clean, nothing queued.
  l1d_read_access(0x90000000, l1d_cache, 4);
  l1d_write_access(0x90000000, l1d_cache, 4);  // hit: dirty in the data cache only
  l1d_read_access(0xA0000080, l1d_cache, 4);
  EXPECT_EQ(l2_cache->stats.dirty_replacements, 1u);
  EXPECT_EQ(l2_result_word, 0u);
  EXPECT_EQ(l1d_cache->stats.dirty_invalidates, 3u);
  // The write path lets the data cache write back first: the victim is counted dirty and queued.
  l1d_read_access(0xB0000000, l1d_cache, 4);
  l1d_write_access(0xB0000000, l1d_cache, 4);
  l1d_write_access(0xC0000080, l1d_cache, 4);
  EXPECT_EQ(l2_cache->stats.dirty_replacements, 2u);
  EXPECT_EQ(l2_result_word, 3u << CACHE_WRITEBACK_SHIFT);
  EXPECT_EQ(l2_writeback_ring[3], 0xB0000000u);

  // A first-level cache that is not snooped keeps its copy.
  l1p_cache->snooped = 0;
  l1p_fetch_access(0x00000100, l1p_cache, 32);
  l2_program_access(0x00000180, l2_cache, 32);  // same second-level set: evicts 0x100's line
  EXPECT_EQ(cache_probe(0x00000100, l2_cache), 0u);
  EXPECT_EQ(cache_probe(0x00000100, l1p_cache), 1u);
  l1p_cache->snooped = 1;
  l1p_fetch_access(0x00000200, l1p_cache, 32);
  l2_program_access(0x00000280, l2_cache, 32);
  EXPECT_EQ(cache_probe(0x00000200, l1p_cache), 0u);
}

TEST_F(CacheTest, PairRuleTakesTheOlderPair) {
  cache_config.pseudo_lru = 1;
  cache* l2 = cache_create(256, 64, 4, 1, 1, 1);  // one set of four
  const uint64_t uses[4] = {10, 20, 5, 7};
  for (uint32_t w = 0; w < 4; ++w) put(l2, 0, w, 0x10 + w, uses[w]);
  cycle_count = 30;
  l2_read_access(0x20 << 6, l2, 4);
  EXPECT_EQ(line(l2, 0, 2).tag, 0x20u);
  // Later uses 10, 20, 30, 7: A = 20 < B = 30, ways 0/1: way 0 (10) is older.
  cycle_count = 31;
  l2_read_access(0x21 << 6, l2, 4);
  EXPECT_EQ(line(l2, 0, 0).tag, 0x21u);
  // Now 31, 20, 30, 7: A = 31 >= B = 30, ways 2/3: way 3.
  cycle_count = 32;
  l2_read_access(0x22 << 6, l2, 4);
  EXPECT_EQ(line(l2, 0, 3).tag, 0x22u);
  // Equal later uses of the pairs (3 and 3) choose ways 2/3: way 3 (the first pair would give
  // way 1).
  const uint64_t tied[4] = {3, 1, 3, 2};
  for (uint32_t w = 0; w < 4; ++w) put(l2, 0, w, 0x30 + w, tied[w]);
  l2_read_access(0x40 << 6, l2, 4);
  EXPECT_EQ(line(l2, 0, 3).tag, 0x40u);
}

// ----- Quellan paths

class QuellanTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    cache_config.quellan_requested = 1;
    l2_cache = cache_create(16 * 64 * 4, 64, 4, 1, 1, 1);  // 16 sets of 4 ways
  }
  uint32_t state(uint32_t set) { return static_cast<uint32_t>(line(l2_cache, set, 0).last_use); }
  // Block number of way-independent address k in set s.
  uint32_t address(uint32_t set, uint32_t k) { return (k * 16 + set) << 6; }
};

TEST_F(QuellanTest, CreationInstallsTheQuellanSet) {
  EXPECT_EQ(cache_access_fns[L2_PROGRAM], l2_program_access_quellan);
  EXPECT_EQ(cache_access_fns[L2_READ], l2_read_access_quellan);
  EXPECT_EQ(cache_access_fns[L2_WRITE], l2_write_access_quellan);
  EXPECT_EQ(cache_quellan_error(l2_cache), nullptr);
  EXPECT_NE(cache_quellan_error(cache_create(16 * 64 * 2, 64, 2, 1, 1, 1)), nullptr);
  EXPECT_NE(cache_quellan_error(cache_create(2 * 64 * 4, 64, 4, 1, 1, 1)), nullptr);
  EXPECT_NE(cache_quellan_error(cache_create(0, 4, 0, 1, 1, 1)), nullptr);
}

TEST_F(QuellanTest, TreeStateChoosesVictims) {
  const uint32_t expected_victim[8] = {0, 2, 1, 2, 0, 3, 1, 3};
  const uint32_t after[4][8] = {
      {3, 3, 3, 3, 7, 7, 7, 7}, {1, 1, 1, 1, 5, 5, 5, 5}, {4, 4, 6, 6, 4, 4, 6, 6}, {0, 0, 2, 2, 0, 0, 2, 2}};
  for (uint32_t s = 0; s < 8; ++s)
    for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(plru_update(s, w), after[w][s]) << s << " " << w;
  EXPECT_EQ(plru_update(5, 4), 5u);
  for (uint32_t s = 0; s < 8; ++s) {
    cache_system_reset();
    cache_config.quellan_requested = 1;
    l2_cache = cache_create(16 * 64 * 4, 64, 4, 1, 1, 1);
    for (uint32_t k = 0; k < 4; ++k) l2_read_access_quellan(address(3, k), l2_cache, 4);  // fills ways 0-3
    line(l2_cache, 3, 0).last_use = s;
    l2_read_access_quellan(address(3, 9), l2_cache, 4);
    EXPECT_EQ(line(l2_cache, 3, expected_victim[s]).tag, address(3, 9) >> 6) << "state " << s;
  }
}

TEST_F(QuellanTest, FullSetSequence) {
  for (uint32_t k = 0; k < 4; ++k) l2_program_access_quellan(address(5, k), l2_cache, 32);
  EXPECT_EQ(state(5), 0u);  // free lines are taken without a state update
  EXPECT_EQ(l2_program_access_quellan(address(5, 4), l2_cache, 32), CACHE_MISS);
  EXPECT_EQ(line(l2_cache, 5, 0).tag, address(5, 4) >> 6);
  EXPECT_EQ(state(5), 3u);
  l2_program_access_quellan(address(5, 5), l2_cache, 32);
  EXPECT_EQ(line(l2_cache, 5, 2).tag, address(5, 5) >> 6);
  EXPECT_EQ(l2_cache->stats.inst_references, 6u);
  EXPECT_EQ(l2_cache->stats.inst_misses, 6u);
  EXPECT_EQ(l2_cache->stats.replacements, 2u);
  EXPECT_EQ(l2_cache->stats.residence_total, 0.0);
  // A hit updates the state for its way and counts; its last_use holds no time.
  EXPECT_EQ(l2_write_access_quellan(address(5, 1), l2_cache, 4), CACHE_HIT);
  EXPECT_EQ(state(5), plru_update(plru_update(3, 2), 1));
  EXPECT_EQ(line(l2_cache, 5, 1).dirty, 1u);
  EXPECT_EQ(l2_cache->stats.write_hits, 1u);
  EXPECT_EQ(line(l2_cache, 5, 1).use_count, 2u);
}

TEST_F(QuellanTest, LruDefectWritesTheOtherSetsOfTheGroup) {
  cache_config.quellan_lru_bug = 1;
  for (uint32_t s = 4; s < 8; ++s) line(l2_cache, s, 0).last_use = 6;  // state 6 everywhere
  l2_read_access_quellan(address(5, 0), l2_cache, 4);  // fill, no state change
  l2_read_access_quellan(address(5, 0), l2_cache, 4);  // hit in way 0
  EXPECT_EQ(state(5), 6u);
  const uint32_t updated = plru_update(6, 0);
  EXPECT_EQ(state(4), updated);
  EXPECT_EQ(state(6), updated);
  EXPECT_EQ(state(7), updated);
  EXPECT_EQ(state(3), 0u);
  EXPECT_EQ(state(8), 0u);
}

TEST_F(QuellanTest, SramDefectTouchesTheTreeOfTheSet) {
  cache_add_region(l2_cache, 0x00F00000, 0x10000, 0);
  const uint32_t sram = 0x00F00000 + (9 << 6);  // set 9
  line(l2_cache, 9, 0).last_use = 4;
  EXPECT_EQ(l2_read_access_quellan(sram, l2_cache, 4), CACHE_SRAM);
  EXPECT_EQ(state(9), 4u);
  cache_config.quellan_sram_bug = 1;
  EXPECT_EQ(l2_write_access_quellan(sram, l2_cache, 4), CACHE_SRAM);
  EXPECT_EQ(state(9), plru_update(4, 0));
  EXPECT_EQ(l2_cache->stats.sram_references, 2u);
  EXPECT_EQ(l2_cache->stats.sram_writes, 1u);
  EXPECT_EQ(l2_cache->stats.references, 0u);
}

// ----- maintenance

TEST_F(CacheTest, InvalidateAllCountsDirtyLines) {
  cache* c = cache_create(1024, 32, 2, 1, 1, 1);
  put(c, 1, 0, 0x21, 0);
  put(c, 1, 1, 0x41, 0, 1);
  put(c, 7, 0, 0x27, 0);
  cache_invalidate_all(c);
  EXPECT_EQ(c->stats.invalidates, 3u);
  EXPECT_EQ(c->stats.dirty_invalidates, 1u);
  EXPECT_EQ(c->stats.dirty_writebacks, 1u);
  EXPECT_EQ(line(c, 1, 1).dirty, 1u);  // the dirty word stays
  EXPECT_EQ(line(c, 1, 1).valid, 0u);
  cache_invalidate_all(nullptr);
}

TEST_F(CacheTest, RangeWalkVisitsBlocksFromTheAddress) {
  cache* c = cache_create(1024, 32, 1, 1, 1, 1);
  put(c, 0, 0, 0, 0);
  put(c, 1, 0, 1, 0);
  cache_invalidate_range(c, 0x10, 8);  // 0x10..0x2F: only the block at 0x00
  EXPECT_EQ(line(c, 0, 0).valid, 0u);
  EXPECT_EQ(line(c, 1, 0).valid, 1u);
  put(c, 2, 0, 2, 0);
  cache_invalidate_range(c, 0x30, 9);  // 0x30 and 0x50: blocks 1 and 2
  EXPECT_EQ(line(c, 1, 0).valid, 0u);
  EXPECT_EQ(line(c, 2, 0).valid, 0u);
  EXPECT_EQ(c->stats.invalidates, 3u);
  // An empty cache and a cache of size 0 have nothing to walk.
  cache_writeback_invalidate_range(cache_create(0, 0, 0, 1, 1, 1), 0, 100);
}

TEST_F(CacheTest, WriteBackOperations) {
  l1d_cache = cache_create(1024, 32, 1, 1, 1, 1);
  l2_cache = cache_create(4096, 64, 2, 1, 1, 1);
  l1d_write_access(0x80000000, l1d_cache, 4);  // l1d dirty; l2 holds it, clean
  l1d_read_access(0x80000020, l1d_cache, 4);   // l1d clean
  l1d_write_access(0x90000040, l1d_cache, 4);  // l1d dirty; l2 holds it dirty (write path)
  cache_writeback_range(l1d_cache, 0x80000000, 16);
  EXPECT_EQ(l1d_cache->stats.dirty_writebacks, 1u);
  EXPECT_EQ(cache_probe(0x80000000, l1d_cache), 1u);  // stays valid
  l1d_write_access(0x80000000, l1d_cache, 4);
  l1d_writeback_all(l1d_cache);
  EXPECT_EQ(cache_probe(0x80000000, l1d_cache), 0u);  // dirty lines leave
  EXPECT_EQ(cache_probe(0x90000040, l1d_cache), 0u);
  EXPECT_EQ(cache_probe(0x80000020, l1d_cache), 1u);  // clean lines stay
  EXPECT_EQ(l1d_cache->stats.dirty_writebacks, 3u);
  // A block absent from the second level is not allocated there.
  l2_cache = cache_create(4096, 64, 2, 1, 1, 1);
  l1d_write_access(0x80000020, l1d_cache, 4);
  l1d_writeback_range(l1d_cache, 0x80000020, 1);
  EXPECT_EQ(cache_probe(0x80000020, l2_cache), 0u);
  EXPECT_EQ(cache_probe(0x80000020, l1d_cache), 0u);
  cache_writeback_all(l2_cache);
}

TEST_F(CacheTest, ControlRegisters) {
  l1d_cache = cache_create(1024, 32, 1, 1, 1, 1);
  l1p_cache = cache_create(1024, 32, 1, 0, 1, 1);
  l2_cache = cache_create(4096, 64, 2, 1, 1, 1);
  l1d_write_access(0x80000000, l1d_cache, 4);
  l1p_fetch_access(0x1000, l1p_cache, 32);
  uint32_t v = 0;
  // l2_wb_all with bit 0 clear changes no cache, clears l2_wb_count and stores the value.
  cache_control.l2_wb_count = 9;
  EXPECT_TRUE(cache_control_write(L2_WB_ALL_REG, 0x10));
  EXPECT_EQ(cache_control.l2_wb_count, 0u);
  EXPECT_EQ(cache_probe(0x80000000, l1d_cache), 1u);
  EXPECT_TRUE(cache_control_read(L2_WB_ALL_REG, &v));
  EXPECT_EQ(v, 0x10u);
  EXPECT_TRUE(cache_control_write(L2_WB_ALL_REG, 0x11));
  EXPECT_EQ(cache_probe(0x80000000, l1d_cache), 0u);
  EXPECT_TRUE(cache_control_read(L2_WB_ALL_REG, &v));
  EXPECT_EQ(v, 0x10u);
  // Base and count: a range operation, and the count reads back 0.
  l1p_fetch_access(0x1000, l1p_cache, 32);
  cache_control_write(L1P_INV_BASE_REG, 0x1000);
  cache_control_write(L1P_INV_COUNT_REG, 0x10008);  // count is the low 16 bits: 8 words
  EXPECT_EQ(cache_probe(0x1000, l1p_cache), 0u);
  EXPECT_TRUE(cache_control_read(L1P_INV_COUNT_REG, &v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(cache_control_read(L1P_INV_BASE_REG, &v));
  EXPECT_EQ(v, 0x1000u);
  EXPECT_FALSE(cache_control_write(0x01844008, 1));
  EXPECT_FALSE(cache_control_read(0x01846000, &v));
  // cache_mode: bits 8 and 9 write back and invalidate the data and program caches.
  l1d_write_access(0x80000040, l1d_cache, 4);
  l1p_fetch_access(0x2000, l1p_cache, 32);
  cache_control_write(CACHE_MODE_REG, 0x300);
  EXPECT_EQ(cache_probe(0x80000040, l1d_cache), 0u);
  EXPECT_EQ(cache_probe(0x2000, l1p_cache), 0u);
  EXPECT_TRUE(cache_control_read(CACHE_MODE_REG, &v));
  EXPECT_EQ(v, 0x000u);
}

TEST_F(CacheTest, SecondLevelModeSwitch) {
  cache* mode1 = cache_create(4096, 64, 2, 1, 1, 1);
  cache* mode0 = cache_create(0, 4, 0, 1, 1, 1);
  l2_mode_caches[0] = mode0;
  l2_mode_caches[1] = mode1;
  l2_cache = mode0;
  cache_control_write(CACHE_MODE_REG, 0xFFFFF001);
  EXPECT_EQ(l2_cache, mode1);
  uint32_t v = 0;
  cache_control_read(CACHE_MODE_REG, &v);
  EXPECT_EQ(v, 0xFFFFF001u & 0xFFFFFC07u);
  testing::internal::CaptureStderr();
  cache_control_write(CACHE_MODE_REG, 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(l2_cache, mode1);
  EXPECT_NE(err.find("Unsupported L2MODE value (3) - ignored"), std::string::npos) << err;
  cache_control_read(CACHE_MODE_REG, &v);
  EXPECT_EQ(v, 3u);
  cache_control_write(CACHE_MODE_REG, 0);
  EXPECT_EQ(l2_cache, mode0);
}

// ----- periodic invalidation

// The C library's rand before any srand is the sequence the invalidation draws by default.
TEST_F(CacheTest, RandomSequenceIsTheCLibrarysDefault) {
  std::srand(1);
  cache_random_seed(1);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(cache_random_next(), static_cast<uint32_t>(std::rand())) << i;
  std::srand(12345);
  cache_random_seed(12345);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(cache_random_next(), static_cast<uint32_t>(std::rand())) << i;
}

TEST_F(CacheTest, RandomInvalidationOfConsecutiveBlocks) {
  cache* c = cache_create(1024, 32, 1, 1, 1, 1);  // 32 sets, direct mapped
  for (uint32_t s = 0; s < 32; ++s) put(c, s, 0, s, 0);
  c->inv_enabled = 1;
  c->inv_period = 1000;
  c->inv_base_range = 1024;  // random base
  c->inv_blocks = 4;
  core_cycle_count = 7;
  cache_random_seed(1);
  const uint32_t r0 = cache_random_next();
  const uint32_t r1 = cache_random_next();
  cache_random_seed(1);
  testing::internal::CaptureStdout();
  uint64_t next = 0;
  cache_random_invalidate(c, &next);
  const std::string out = testing::internal::GetCapturedStdout();
  const uint32_t base = (r0 % 1024) & ~31u;
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "Invalidation at cycle %10.0f\n  blocks %8u\n  base   %8x\n    inv %08x - %08x\n", 7.0, 4u, base, base,
                base + 4 * 32 - 1);
  EXPECT_EQ(out, expected);
  (void)r1;  // drawn after the run: the next random number
  EXPECT_EQ(next, 1007.0);
  EXPECT_EQ(c->stats.invalidates, 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(line(c, ((base >> 5) + k) & 31, 0).valid, 0u);
  // A set with a free line loses nothing.
  cache_random_seed(1);
  testing::internal::CaptureStdout();
  cache_random_invalidate(c, &next);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c->stats.invalidates, 4u);
}

TEST_F(CacheTest, RandomInvalidationOfNoBlocksPrintsOneRun) {
  cache* c = cache_create(1024, 32, 2, 1, 1, 1);
  c->inv_base = 0x140;
  c->inv_period = 10;
  c->inv_period_range = 5;
  testing::internal::CaptureStdout();
  uint64_t next = 0;
  cache_random_invalidate(c, &next);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  blocks        0\n  base        140\n    inv 00000140 - 0000013f\n"), std::string::npos) << out;
  EXPECT_GE(next, 10.0);
  EXPECT_LT(next, 15.0);
  EXPECT_EQ(c->stats.invalidates, 0u);
}

// Runs whose length can only be drawn as 0 ("random" runs of one block: a run of 0 lines with a
// range of 1) are one line long; they used to draw forever.
TEST_F(CacheTest, RandomInvalidationRunsThatCanOnlyBeEmptyTakeOneLine) {
  cache* c = cache_create(1024, 32, 1, 1, 1, 1);
  for (uint32_t s = 0; s < 32; ++s) put(c, s, 0, s, 0);
  c->inv_enabled = 1;
  c->inv_period = 100;
  c->inv_base = 0x40;
  c->inv_blocks = 1;
  c->inv_chunk_range = 1;
  testing::internal::CaptureStdout();
  uint64_t next = 0;
  cache_random_invalidate(c, &next);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Invalidation at cycle          0\n  blocks        1\n  base         40\n    inv 00000040 - 0000005f\n");
  EXPECT_EQ(c->stats.invalidates, 1u);
  EXPECT_EQ(line(c, 2, 0).valid, 0u);
  EXPECT_EQ(next, 100.0);
}

TEST_F(CacheTest, PollutionDropsTheOldestLineOfFullSets) {
  cache* c = cache_create(128, 32, 2, 1, 1, 1);  // two sets of two
  put(c, 0, 0, 0x10, 5, 1);
  put(c, 0, 1, 0x12, 3, 1);
  put(c, 1, 0, 0x11, 1);
  cache_pollute_range(c, 0, 64);
  EXPECT_EQ(line(c, 0, 1).valid, 0u);  // the older of the full set
  EXPECT_EQ(line(c, 0, 0).valid, 1u);
  EXPECT_EQ(line(c, 1, 0).valid, 1u);  // set 1 has a free line
  EXPECT_EQ(c->stats.dirty_invalidates, 1u);
  EXPECT_EQ(c->stats.dirty_writebacks, 0u);
  EXPECT_EQ(c->stats.invalidates, 1u);
}

TEST_F(CacheTest, PemmetInvalidatesWhenDue) {
  l1d_cache = cache_create(1024, 32, 1, 1, 1, 1);
  l1p_cache = cache_create(1024, 32, 1, 0, 1, 1);
  l1d_cache->inv_enabled = 1;
  l1d_cache->inv_period = 100;
  testing::internal::CaptureStdout();
  core_cycle_count = 0;
  cache_pemmet_invalidate();  // due at 0
  EXPECT_EQ(l1d_cache->inv_next, 100.0);
  core_cycle_count = 99;
  cache_pemmet_invalidate();
  core_cycle_count = 100;
  cache_pemmet_invalidate();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(l1d_cache->inv_next, 200.0);
  size_t runs = 0;
  for (size_t at = out.find("Invalidation at"); at != std::string::npos; at = out.find("Invalidation at", at + 1)) ++runs;
  EXPECT_EQ(runs, 2u);
  EXPECT_EQ(l1p_cache->inv_next, 0.0);
}

// ----- power-down table

TEST_F(CacheTest, PowerDownTable) {
  EXPECT_EQ(l2_power_down_access(0x1234), 0u);  // no table: penalty 0
  l2_power_down_init(2, 0x1000, 10, 7);
  cycle_count = 1;
  EXPECT_EQ(l2_power_down_access(0x1234), 7u);  // powered down: the last inactive entry
  EXPECT_EQ(pd_table[1].block, 0x1000u);
  cycle_count = 5;
  EXPECT_EQ(l2_power_down_access(0x1FFC), 0u);
  EXPECT_EQ(pd_up_refs, 1u);
  EXPECT_EQ(l2_power_down_access(0x5000), 7u);
  EXPECT_EQ(pd_table[0].block, 0x5000u);
  cycle_count = 16;  // 0x1000 was last used at 5: 5 + 10 < 16
  EXPECT_EQ(l2_power_down_access(0x1000), 7u);
  EXPECT_EQ(pd_table[0].block, 0x1000u);  // both last used at 5: the lower entry
  EXPECT_EQ(pd_down_refs, 3u);
  l2_power_down_init(1, 0x100, 0, 3);  // timeout 0: never powers down
  cycle_count = 1000;
  l2_power_down_access(0);
  cycle_count = 1e9;
  EXPECT_EQ(l2_power_down_access(0x10), 0u);
}

}  // namespace
