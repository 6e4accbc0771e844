// Cache objects and the first-level access paths: program fetch through the program cache, data
// reads and writes through the data cache, each continuing into the second level on a miss.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/cache_sets.h"
#include "sim/memsys/mem_model.h"

using namespace cache_sets;

cache* l2_mode_caches[L2_MODE_CACHES];
// The second-level result of the latest primary first-level miss. Hits and SRAM accesses do not
// reset it, so it has meaning only right after an access that returned CACHE_MISS.
uint32_t l2_result_word;
// Addresses of dirty data-cache victims, appended while the controller model is on. A full list is
// reported as an error.
uint32_t l1d_victims[L1D_VICTIM_CAPACITY];
uint32_t l1d_victim_count;
CacheConfig cache_config;

namespace {

[[noreturn]] void out_of_memory() {
  std::fflush(stdout);
  std::fputs("Internal memory allocation error file: sim/memsys/cache_model.cpp\n", stderr);
  std::exit(1);
}

// A count of 0 still asks for one element, because calloc may answer null for an empty request and
// that would look like exhausted memory.
void* zeroed(size_t count, size_t size) {
  void* p = std::calloc(count ? count : 1, size);
  if (!p) out_of_memory();
  return p;
}

// Every cache made since the last reset; cache_system_reset frees them.
cache** made_caches;
uint32_t made_count, made_capacity;

// The list grows by 16 pointers at a time. The first call passes a null list to realloc, which
// then allocates afresh.
void remember(cache* c) {
  if (made_count == made_capacity) {
    made_capacity += 16;
    void* grown = std::realloc(made_caches, made_capacity * sizeof(cache*));
    if (!grown) out_of_memory();
    made_caches = static_cast<cache**>(grown);
  }
  made_caches[made_count++] = c;
}

// Interval profiling of a primary cache's accesses; compiled out of the plain variants.
template <bool Prof>
inline void profile(void* p, uint32_t address, uint32_t kind) {
  // Prof is a compile-time constant, so the plain variants lose the test as well as the call.
  if (Prof && p) mem_interval_profile_hook(p, address, kind);
}

inline uint32_t insn_pc() { return cur_insn ? cur_insn->pc : PC; }

// The second-level result of a first-level miss.
inline uint32_t next_level(uint32_t which, uint32_t address, uint32_t bytes) {
  // An address that must not be allocated skips the second level entirely, and the answer
  // CACHE_HIT reports no further miss.
  if (no_allocate(address)) return CACHE_HIT;
  return l2_cache ? cache_access_fns[which](address, l2_cache, bytes) : CACHE_MISS;
}

// A dirty victim of the data cache: counted; a primary cache hands its address on, to the
// memory controllers while they are active, else into the second level.
void data_victim_dirty(cache* c, const cache_line& victim) {
  // Shadow victims are counted too, but only a primary cache passes the address on.
  c->stats.dirty_replacements++;
  if (!c->primary) return;
  const uint32_t address = block_address(c, victim.tag);
  if (cache_config.controller_model) {
    if (l1d_victim_count >= L1D_VICTIM_CAPACITY)
      sim_error("Data cache victim list overflow\n", insn_pc());
    l1d_victims[l1d_victim_count++] = address;
  } else if (l2_cache) {
    cache_mark_dirty(address, l2_cache);
  }
}

// Victim, bookkeeping and fill of a block that missed (a cache of size 0 fills nothing).
template <bool Data>
void allocate(cache* c, uint32_t block, uint32_t dirty) {
  // cache_create leaves ways at 0 for a cache of size 0, which has no set to choose a victim from.
  if (c->ways == 0) return;
  cache_line& victim = *lru_victim(set_of(c, block), c->ways);
  if (victim.valid) {
    count_replacement(c, victim);
    // Must run before fill_line, because the victim's address is rebuilt from its old tag.
    if (Data && victim.dirty) data_victim_dirty(c, victim);
  }
  fill_line(victim, block, dirty);
}

// SRAM timing of a program fetch: a region with a wait is busy for wait + 1 cycles per fetch.
uint32_t fetch_wait(cache_region& r) {
  // Example with a wait of 3: a fetch at cycle 100 waits 3 and keeps the region busy until 104.
  // Another at cycle 102 waits the remaining 2 plus its own 3, so 5, and moves the busy time to
  // 108.
  if (r.wait == 0) return CACHE_SRAM;
  const uint64_t now = cycle_count;
  uint32_t wait;
  if (r.busy_until <= now) {
    r.busy_until = now + r.wait + 1;
    wait = r.wait;
  } else {
    wait = static_cast<uint32_t>(r.busy_until - now) + r.wait;
    r.busy_until += r.wait + 1;
  }
  return wait << CACHE_WAIT_SHIFT | CACHE_SRAM;
}

// Lumet differs from Plain in four ways: SRAM fetches carry no wait, uncachable misses get no
// separate count, the second level is called without the no_allocate test, and a fetch from data
// SRAM can be recognised.
enum class FetchPath { Plain, Lumet };

template <FetchPath Path, bool Prof>
uint32_t fetch_access(uint32_t address, cache* c, uint32_t bytes) {
  if (cache_region* r = find_region(c, address)) {
    c->stats.sram_references++;
    profile<Prof>(cache_config.program_profile, address, 1);
    profile<Prof>(cache_config.pc_profile, address, 0x10);
    return Path == FetchPath::Lumet ? CACHE_SRAM : fetch_wait(*r);
  }
  // The shadow is accessed before the outcome here is known, so that it sees the full stream. It
  // runs the plain unprofiled path, which keeps its accesses out of the profiles.
  const bool shadow_hit = c->shadow && l1p_fetch_access(address, c->shadow, bytes) != CACHE_MISS;
  const uint32_t block = block_of(c, address);
  c->stats.references++;
  if (touch(c, block)) {
    if (c->primary) {
      profile<Prof>(cache_config.program_profile, address, 1);
      profile<Prof>(cache_config.pc_profile, address, 0x10);
    }
    return CACHE_HIT;
  }
  c->stats.read_misses++;
  if (!no_allocate(address))
    allocate<false>(c, block, 0);
  else if (Path == FetchPath::Plain)
    c->stats.uncachable_read_misses++;
  // A shadow stops here. Going on would access the second level twice for one fetch.
  if (!c->primary) return CACHE_MISS;

  if (shadow_hit) c->stats.conflict_misses++;
  // With a shadow attached, only conflict misses are recorded as kind 4; a miss that the shadow
  // shares is recorded as 1, like a hit. Without a shadow every miss is kind 4.
  profile<Prof>(cache_config.program_profile, address, shadow_hit || !c->shadow ? 4 : 1);
  profile<Prof>(cache_config.pc_profile, address, 0x10);
  if (!c->shadow && prof_enabled && pc_stats_table) get_pc_stats(address, 0)->icache_misses++;

  if (Path == FetchPath::Lumet) {
    // The fetch address lies in the data cache's SRAM, so the second level is not asked and
    // l2_result_word keeps its earlier value.
    if (cache_config.lumet_memory && l1d_cache && find_region(l1d_cache, address)) return CACHE_DATA_SRAM;
    l2_result_word = l2_cache ? cache_access_fns[L2_PROGRAM](address, l2_cache, bytes) : CACHE_MISS;
  } else {
    l2_result_word = next_level(L2_PROGRAM, address, bytes);
  }
  if (tracing_misses()) std::printf("i miss = %08x %10" PRIu64 "\n", address, stats_cycles());
  return CACHE_MISS;
}

// Miss bookkeeping of the data paths that is the same for reads and writes: conflict, profiles,
// memory profile, per-PC count, the second level and the trace.
template <bool Prof, bool Write>
void data_miss_tail(uint32_t address, cache* c, uint32_t bytes, bool shadow_hit) {
  if (shadow_hit) {
    c->stats.conflict_misses++;
    if (Write) c->stats.write_conflict_misses++;
  }
  // As for fetches, a miss that the shadow shares is recorded with the kind of a hit (1 for reads,
  // 2 for writes). Conflict misses, and all misses without a shadow, get 4 or 8.
  const uint32_t kind = shadow_hit || !c->shadow ? (Write ? 8 : 4) : (Write ? 2 : 1);
  profile<Prof>(cache_config.data_profile, address, kind);
  profile<Prof>(cache_config.pc_profile, insn_pc(), kind);
  if (mem_profiling_on) Write ? mem_count_store_miss(address) : mem_count_load_miss(address);
  if (PcStats* s = current_pc_stats()) s->dcache_misses++;
  l2_result_word = next_level(Write ? L2_WRITE : L2_READ, address, bytes);
  if (tracing_misses()) std::printf(Write ? "d w miss = %08x %10" PRIu64 "\n" : "d r miss = %08x %10" PRIu64 "\n", address,
                                    stats_cycles());
}

template <bool Prof>
uint32_t read_access(uint32_t address, cache* c, uint32_t bytes) {
  if (cache_region* r = find_region(c, address)) {
    c->stats.sram_references++;
    profile<Prof>(cache_config.data_profile, address, 1);
    profile<Prof>(cache_config.pc_profile, insn_pc(), 1);
    // The region's fixed wait is returned as it is; reads do not queue behind each other through
    // busy_until as fetches do in fetch_wait.
    return r->wait << CACHE_WAIT_SHIFT | CACHE_SRAM;
  }
  const bool shadow_hit = c->shadow && l1d_read_access(address, c->shadow, bytes) != CACHE_MISS;
  const uint32_t block = block_of(c, address);
  c->stats.references++;
  if (touch(c, block)) {
    if (c->primary) {
      profile<Prof>(cache_config.data_profile, address, 1);
      profile<Prof>(cache_config.pc_profile, insn_pc(), 1);
    }
    return CACHE_HIT;
  }
  c->stats.read_misses++;
  // Uncachable misses are counted in addition to read_misses, not instead of it.
  if (no_allocate(address))
    c->stats.uncachable_read_misses++;
  else
    allocate<true>(c, block, 0);
  if (!c->primary) return CACHE_MISS;
  data_miss_tail<Prof, false>(address, c, bytes, shadow_hit);
  return CACHE_MISS;
}

template <bool Prof>
uint32_t write_access(uint32_t address, cache* c, uint32_t bytes) {
  if (find_region(c, address)) {
    c->stats.sram_references++;
    c->stats.sram_writes++;
    profile<Prof>(cache_config.data_profile, address, 2);
    profile<Prof>(cache_config.pc_profile, insn_pc(), 2);
    return CACHE_SRAM;
  }
  const bool shadow_hit = c->shadow && l1d_write_access(address, c->shadow, bytes) != CACHE_MISS;
  const uint32_t block = block_of(c, address);
  c->stats.references++;
  c->stats.writes++;
  if (cache_line* line = touch(c, block)) {
    c->stats.write_hits++;
    line->dirty = 1;
    if (c->primary) {
      profile<Prof>(cache_config.data_profile, address, 2);
      profile<Prof>(cache_config.pc_profile, insn_pc(), 2);
    }
    return CACHE_HIT;
  }
  c->stats.write_misses++;
  // Without write_allocate a missing write changes no line here and only continues to the second
  // level. With it the new line starts dirty, since the written data is newer than the levels
  // below.
  if (no_allocate(address))
    c->stats.uncachable_write_misses++;
  else if (c->write_allocate)
    allocate<true>(c, block, 1);
  if (!c->primary) return CACHE_MISS;
  data_miss_tail<Prof, true>(address, c, bytes, shadow_hit);
  return CACHE_MISS;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

uint32_t cache_log2(uint32_t n) {
  // Rounds down: 64 gives 6, 48 gives 5, and both 0 and 1 give 0.
  uint32_t k = 0;
  while (n > 1) {
    n >>= 1;
    ++k;
  }
  return k;
}

const char* cache_geometry_error(uint32_t size, uint32_t line_size, uint32_t ways) {
  // Size 0 is a legal setting meaning no cached lines, so the other values are not examined.
  if (size == 0) return nullptr;
  if (line_size == 0) return "the line size must not be 0";
  if (ways == 0) return "the associativity must not be 0";
  // The product is formed in 64 bits, so that large values cannot wrap around and pass as a small
  // set.
  if (uint64_t{line_size} * ways > size) return "the size must hold at least one set (line size x associativity)";
  return nullptr;
}

// The divisions below rely on a geometry that cache_geometry_error accepts. The object belongs to
// the list of made caches and is released by cache_free_all, not by the caller.
cache* cache_create(uint32_t size, uint32_t line_size, uint32_t ways, uint32_t write_allocate, uint32_t primary,
                    uint32_t with_lines) {
  auto* c = static_cast<cache*>(zeroed(1, sizeof(cache)));
  remember(c);
  c->size = size;
  c->line_size = line_size;
  if (size) {
    c->ways = ways;
    // For 32768 bytes, 64-byte lines and 4 ways there are 128 sets, so the mask is 127, line_shift
    // is 6 and way_shift is 2.
    c->set_mask = size / (line_size * ways) - 1;
    c->line_shift = cache_log2(line_size);
    c->way_shift = cache_log2(ways);
  }
  // Without with_lines the pointer stays null, and the cache must be given lines before a path
  // that searches them is used.
  if (with_lines) c->lines = static_cast<cache_line*>(zeroed(cache_line_count(c), sizeof(cache_line)));
  c->fill_lines = 1;
  c->write_allocate = write_allocate;
  c->primary = primary;
  c->snooped = 1;
  // This changes the shared table, so it affects second-level accesses in general and not just the
  // cache being made.
  if (cache_config.quellan_requested) {
    cache_access_fns[L2_PROGRAM] = l2_program_access_quellan;
    cache_access_fns[L2_READ] = l2_read_access_quellan;
    cache_access_fns[L2_WRITE] = l2_write_access_quellan;
  }
  return c;
}

// Pointers to the caches, including the global ones, are left dangling and must be replaced before
// the next access. The list array itself is kept for reuse.
void cache_free_all() {
  for (uint32_t i = 0; i < made_count; ++i) {
    std::free(made_caches[i]->lines);
    std::free(made_caches[i]->regions);
    std::free(made_caches[i]);
  }
  made_count = 0;
}

void cache_alloc_lines(cache_line** out, uint32_t count) {
  *out = static_cast<cache_line*>(zeroed(count, sizeof(cache_line)));
}

void cache_set_fill_lines(cache* c, uint32_t bytes) {
  // A size below one line is ignored and keeps the earlier value, which starts at 1. For 32-byte
  // lines, 128 bytes gives 4.
  if (bytes >= c->line_size && c->line_size) c->fill_lines = bytes / c->line_size;
}

void cache_add_region(cache* c, uint32_t base, uint32_t size, uint32_t wait) {
  // Room is added four regions at a time, at counts 0, 4, 8 and so on. Growing may move the array,
  // so region pointers must not be held across this call.
  if (c->region_count % 4 == 0) {
    void* grown = std::realloc(c->regions, (c->region_count + 4) * sizeof(cache_region));
    if (!grown) out_of_memory();
    c->regions = static_cast<cache_region*>(grown);
  }
  // The stored end is inclusive: base 0x1000 with size 0x100 ends at 0x10ff. A region can thus
  // reach the top of the address space without its end wrapping to 0.
  c->regions[c->region_count++] = cache_region{base, base + size - 1, wait, 0};
}

// Records a first-level write-back. In a cached block it sets only the dirty flag, with no
// reference counted and no recency change, and a block that is not present is ignored.
void cache_mark_dirty(uint32_t address, cache* c) {
  if (find_region(c, address)) {
    c->stats.sram_references++;
    c->stats.sram_writes++;
    return;
  }
  if (c->ways == 0) return;
  const uint32_t block = block_of(c, address);
  cache_line* set = set_of(c, block);
  for (uint32_t w = 0; w < c->ways; ++w)
    if (set[w].valid && set[w].tag == block) set[w].dirty = 1;
}

// Answers 2 for an SRAM region, 1 for a cached block and 0 otherwise, including for a null cache.
// It counts no access.
uint32_t cache_probe(uint32_t address, const cache* c) {
  if (!c) return 0;
  if (find_region(c, address)) return 2;
  if (c->size == 0) return 0;
  return find_line(c, block_of(c, address)) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// First-level paths
// ---------------------------------------------------------------------------------------------

uint32_t l1p_fetch_access(uint32_t address, cache* c, uint32_t bytes) {
  return fetch_access<FetchPath::Plain, false>(address, c, bytes);
}
uint32_t l1p_fetch_access_lumet(uint32_t address, cache* c, uint32_t bytes) {
  return fetch_access<FetchPath::Lumet, false>(address, c, bytes);
}
uint32_t l1d_read_access(uint32_t address, cache* c, uint32_t bytes) { return read_access<false>(address, c, bytes); }
uint32_t l1d_write_access(uint32_t address, cache* c, uint32_t bytes) {
  return write_access<false>(address, c, bytes);
}

// The profile pointers are sampled here, so this must run again after profiling is switched on.
// One profile is enough to select all three profiled variants, which then test each pointer
// separately.
void cache_select_access_paths(uint32_t lumet_fetch) {
  const bool prof = cache_config.program_profile || cache_config.data_profile || cache_config.pc_profile;
  if (lumet_fetch)
    fetch_access_hook = prof ? fetch_access<FetchPath::Lumet, true> : l1p_fetch_access_lumet;
  else
    fetch_access_hook = prof ? fetch_access<FetchPath::Plain, true> : l1p_fetch_access;
  data_read_hook = prof ? read_access<true> : l1d_read_access;
  data_write_hook = prof ? write_access<true> : l1d_write_access;
}
