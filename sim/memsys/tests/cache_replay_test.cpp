// Address traces replayed through the caches and through the independent model of
// cache_reference.h: every result word and, at the end, all 27 counters of each cache agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/memsys/tests/cache_fixture.h"
#include "sim/memsys/tests/cache_reference.h"

namespace {

// Drives two cache hierarchies in lockstep: the simulator's, held in globals such as l1p_cache,
// cycle_count and cache_config, and a reference object local to the test. A Config row supplies
// geometry and options to both, built through the paired helpers make and make_ref. TraceSource
// then yields pseudo-random addresses, time steps and access kinds, and both sides receive the
// same address at the same time. Results are compared after each access, counters once at the end.
// The setup order matters, since creating a cache depends on flags set beforehand.
struct Geometry {
  uint32_t size, line, ways;
};

// Bounds are in bytes. The size must be at least 1, because make_ref converts it to an inclusive
// last address.
struct RegionSpec {
  uint32_t base, size, wait;
};

// The second level's Quellan paths: off, on, or on with both of their defects.
enum class Quellan { Off, On, WithDefects };

struct Config {
  // Serves as the test's suffix and as the seed of its trace, so renaming a row also changes the
  // accesses it replays.
  const char* name;
  Geometry l1p, l1d;
  bool l1d_wa;
  // False leaves the second level out and ignores l2; true with an l2 size of 0 is a separate
  // case, where a cache object exists but holds nothing.
  bool has_l2;
  Geometry l2;
  bool pseudo_lru;
  bool shadows;
  bool l1p_snooped;
  std::vector<RegionSpec> l1p_regions, l1d_regions, l2_regions;
  uint32_t maintenance_every;  // 0: none; else a whole-cache operation every n accesses
  Quellan quellan;
};

// Addresses that keep hitting and conflicting: code and data in a few hot windows, some of them
// a cache size apart, now and then the no-allocate range and a region.
class TraceSource {
 public:
  explicit TraceSource(uint32_t seed) : rng_(seed) {}
  // Word-aligned, up to 0x1800 bytes from the window's start, so the first two windows overlap.
  // 0x4000 and 0x10000 are multiples of the cache sizes in kConfigs, so equal offsets there
  // compete with the first window for the same set.
  uint32_t code() {
    static const uint32_t kWindows[] = {0x00000000, 0x00000800, 0x00004000, 0x00010000};
    uint32_t w = kWindows[pick(4)];
    return w + pick(0x600) * 4;
  }
  // One roll splits the traffic: 2% to registers, 3% to the region range, 95% to the hot windows.
  uint32_t data() {
    static const uint32_t kWindows[] = {0x80000000, 0x80000400, 0x80002000, 0x80008000, 0x00020000};
    const uint32_t roll = pick(100);
    if (roll < 2) return 0x01800000 + pick(64) * 4;  // on-chip registers
    if (roll < 5) return 0x00F00000 + pick(256) * 4;  // a region in some configurations
    return kWindows[pick(5)] + pick(0x300) * 4;
  }
  // Uniform over 0 to n - 1. n must be at least 1, since for 0 the upper bound wraps to the
  // largest uint32_t.
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

 private:
  // Shared by all draws: adding or removing one pick shifts every later address, time step and
  // kind.
  std::mt19937 rng_;
};

class CacheReplay : public CacheFixture, public ::testing::WithParamInterface<Config> {
 protected:
  static cache* make(const Geometry& g, uint32_t wa, const std::vector<RegionSpec>& regions) {
    cache* c = cache_create(g.size, g.line, g.ways, wa, 1, 1);
    for (const RegionSpec& r : regions) cache_add_region(c, r.base, r.size, r.wait);
    return c;
  }
  static std::unique_ptr<cache_ref::Cache> make_ref(const Geometry& g, bool wa, const std::vector<RegionSpec>& regions) {
    auto c = std::make_unique<cache_ref::Cache>(g.size, g.line, g.ways, wa, true);
    // The model takes inclusive ends: base 0x4000 with size 0x400 becomes 0x4000 to 0x43FF.
    for (const RegionSpec& r : regions) c->regions.push_back({r.base, r.base + r.size - 1, r.wait});
    return c;
  }
};

TEST_P(CacheReplay, AgreesWithTheIndependentModel) {
  const Config& k = GetParam();
  const bool quellan = k.quellan != Quellan::Off;
  const bool defects = k.quellan == Quellan::WithDefects;
  cache_config.quellan_requested = quellan;  // cache_create installs the Quellan paths
  cache_config.quellan_lru_bug = defects;
  cache_config.quellan_sram_bug = defects;
  l1p_cache = make(k.l1p, 0, k.l1p_regions);
  l1d_cache = make(k.l1d, k.l1d_wa, k.l1d_regions);
  if (k.has_l2) l2_cache = make(k.l2, 1, k.l2_regions);
  l1p_cache->snooped = k.l1p_snooped;
  cache_config.pseudo_lru = k.pseudo_lru;

  cache_ref::Hierarchy ref;
  ref.l1p = make_ref(k.l1p, false, k.l1p_regions);
  ref.l1d = make_ref(k.l1d, k.l1d_wa, k.l1d_regions);
  if (k.has_l2) ref.l2 = make_ref(k.l2, true, k.l2_regions);
  ref.l1p->snooped = k.l1p_snooped;
  ref.pseudo_lru = k.pseudo_lru;
  ref.quellan = quellan;
  ref.quellan_lru_bug = ref.quellan_sram_bug = defects;
  // Confirms that the request took effect before any access is replayed.
  if (quellan) {
    ASSERT_EQ(cache_access_fns[L2_READ], l2_read_access_quellan);
  }
  // A shadow has the size and line of its cache but a single set: 512 bytes in 32-byte lines gives
  // 16 ways. Absent and zero-sized caches get none.
  if (k.shadows) {
    for (cache* c : {l1p_cache, l1d_cache, l2_cache})
      if (c && c->size) c->shadow = cache_create(c->size, c->line_size, c->size / c->line_size, c->write_allocate, 0, 1);
    for (cache_ref::Cache* c : {ref.l1p.get(), ref.l1d.get(), ref.l2.get()})
      if (c && c->size) c->add_shadow();
  }

  TraceSource trace(static_cast<uint32_t>(std::hash<std::string>{}(k.name)));
  double t = 0;
  for (int i = 0; i < 20000; ++i) {
    t += trace.pick(4);  // several accesses may share a cycle: ties of last use happen
    cycle_count = t;
    // 0 to 3 fetch, 4 to 7 read, 8 and 9 write: 40%, 40% and 20%.
    const uint32_t kind = trace.pick(10);
    uint32_t got, want;
    std::string what;
    if (kind < 4) {
      // Aligned to the 32 bytes fetched, so 0x82C becomes 0x820 and the fetch stays within one
      // 32-byte program-cache line.
      const uint32_t a = trace.code() & ~31u;
      got = fetch_access_hook(a, l1p_cache, 32);
      want = ref.fetch(a, t);
      what = "fetch";
    } else if (kind < 8) {
      const uint32_t a = trace.data();
      got = data_read_hook(a, l1d_cache, 4);
      want = ref.read(a, t);
      what = "read";
    } else {
      const uint32_t a = trace.data();
      got = data_write_hook(a, l1d_cache, 4);
      want = ref.write(a, t);
      what = "write";
    }
    // Stops at the first disagreement, because once the two states part, later mismatches are only
    // consequences.
    ASSERT_EQ(got, want) << what << " #" << i;
    if (got == CACHE_MISS) {
      ASSERT_EQ(l2_result_word, ref.l2_result) << what << " #" << i;
    }
    // The zero test must come first, as it guards the modulo. With 997 the operation follows
    // accesses 996, 1993 and so on, 20 times in all. The row that uses it has a second level,
    // which the default case needs.
    if (k.maintenance_every && i % k.maintenance_every == k.maintenance_every - 1) {
      switch (trace.pick(3)) {
        case 0:
          cache_writeback_invalidate_all(l1d_cache);
          ref.writeback_invalidate_all(ref.l1d.get());
          break;
        case 1:
          cache_writeback_invalidate_all(l1p_cache);
          ref.writeback_invalidate_all(ref.l1p.get());
          break;
        default:
          cache_invalidate_all(l2_cache);
          ref.invalidate_all(ref.l2.get());
          break;
      }
    }
  }
  std::string diff = cache_ref::compare(ref.l1p->n, l1p_cache->stats, "l1p") +
                     cache_ref::compare(ref.l1d->n, l1d_cache->stats, "l1d");
  if (k.has_l2) diff += cache_ref::compare(ref.l2->n, l2_cache->stats, "l2");
  EXPECT_EQ(diff, "");
  // The trace exercised what it is meant to.
  EXPECT_GT(l1d_cache->stats.references, 0u);
  // Agreement alone would also hold if both sides counted nothing, so these checks demand real
  // activity.
  if (l1d_cache->size) {  // lines leave by replacement or, under a small second level, by inclusion
    EXPECT_GT(l1d_cache->stats.replacements + l1d_cache->stats.invalidates, 0u);
  }
  if (k.shadows && l1d_cache->size) {
    EXPECT_GT(l1d_cache->stats.conflict_misses, 0u);
  }
}

// Must stay above kConfigs, whose initialisation copies it; order within a file is order of
// definition.
const std::vector<RegionSpec> kNone;

// Rows are positional, so a new Config field must be added at the same place in each.
const Config kConfigs[] = {
    {"direct_mapped_l1_four_way_l2", {1024, 32, 1}, {1024, 32, 2}, true, true, {4096, 64, 4}, false, false, true,
     kNone, kNone, kNone, 0, Quellan::Off},
    {"no_write_allocate", {512, 32, 2}, {512, 16, 4}, false, true, {2048, 32, 2}, false, false, true, kNone, kNone,
     kNone, 0, Quellan::Off},
    {"pair_rule_second_level", {1024, 32, 2}, {2048, 32, 2}, true, true, {2048, 64, 4}, true, false, true, kNone,
     kNone, kNone, 0, Quellan::Off},
    {"first_level_only_with_regions", {256, 32, 1}, {256, 32, 1}, true, false, {0, 0, 0}, false, false, true,
     {{0x00004000, 0x400, 2}, {0x00010000, 0x100, 0}}, {{0x00F00000, 0x400, 3}}, kNone, 0, Quellan::Off},
    {"second_level_of_size_zero", {1024, 32, 1}, {1024, 32, 2}, true, true, {0, 4, 0}, false, false, true, kNone,
     kNone, kNone, 0, Quellan::Off},
    {"conflict_shadows", {512, 32, 1}, {1024, 32, 1}, true, true, {4096, 64, 2}, false, true, true, kNone, kNone,
     kNone, 0, Quellan::Off},
    {"second_level_regions_program_cache_not_snooped", {1024, 32, 2}, {1024, 32, 2}, true, true, {2048, 32, 2},
     false, false, false, kNone, kNone, {{0x00F00000, 0x1000, 0}, {0x00010000, 0x800, 0}}, 0, Quellan::Off},
    {"maintenance_in_the_trace", {1024, 32, 2}, {1024, 32, 2}, true, true, {4096, 64, 4}, false, true, true, kNone,
     kNone, kNone, 997, Quellan::Off},
    {"small_second_level_evicts_first_level", {2048, 32, 2}, {2048, 32, 4}, true, true, {1024, 64, 2}, false,
     false, true, kNone, kNone, kNone, 0, Quellan::Off},
    {"quellan_second_level", {1024, 32, 2}, {1024, 32, 2}, true, true, {2048, 32, 4}, false, false, true, kNone,
     kNone, kNone, 0, Quellan::On},
    {"quellan_defects_with_regions", {512, 32, 1}, {1024, 32, 2}, true, true, {2048, 64, 4}, false, false, true,
     kNone, kNone, {{0x00F00000, 0x1000, 0}}, 0, Quellan::WithDefects},
};

// GoogleTest needs these suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Traces, CacheReplay, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
