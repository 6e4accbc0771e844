// Set operations shared by the cache paths and the maintenance operations: region check, set
// index, lookup, least-recently-used victim and the replacement bookkeeping.
#pragma once

#include <cstdint>

#include "sim/memsys/cache.h"

namespace cache_sets {

inline bool no_allocate(uint32_t address) {
  return address >= NO_ALLOCATE_FIRST && address <= NO_ALLOCATE_LAST;
}

// The first region (in order of addition) that holds the address, or null.
inline cache_region* find_region(const cache* c, uint32_t address) {
  for (uint32_t i = 0; i < c->region_count; ++i) {
    cache_region& r = c->regions[i];
    if (region_holds(r, address)) return &r;
  }
  return nullptr;
}

inline uint32_t block_of(const cache* c, uint32_t address) { return address >> c->line_shift; }
inline uint32_t block_address(const cache* c, uint32_t block) { return block << c->line_shift; }

// First line of the set of a block (a cache with lines only).
inline cache_line* set_of(const cache* c, uint32_t block) {
  return c->lines + ((block & c->set_mask) << c->way_shift);
}

// The valid line that holds the block, or null; a cache of size 0 has empty sets.
inline cache_line* find_line(const cache* c, uint32_t block) {
  if (c->ways == 0) return nullptr;
  cache_line* set = set_of(c, block);
  for (uint32_t w = 0; w < c->ways; ++w)
    if (set[w].valid && set[w].tag == block) return &set[w];
  return nullptr;
}

// Lookup with the hit's bookkeeping.
inline cache_line* touch(const cache* c, uint32_t block) {
  cache_line* line = find_line(c, block);
  if (line) {
    line->last_use = cycle_count;
    line->use_count++;
  }
  return line;
}

// The least recently used line of a full set: smallest last_use, the lowest index on ties.
inline cache_line* oldest_line(cache_line* set, uint32_t ways) {
  cache_line* oldest = set;
  for (uint32_t w = 1; w < ways; ++w)
    if (set[w].last_use < oldest->last_use) oldest = &set[w];
  return oldest;
}

// The first invalid line of a set, or null.
inline cache_line* free_line(cache_line* set, uint32_t ways) {
  for (uint32_t w = 0; w < ways; ++w)
    if (!set[w].valid) return &set[w];
  return nullptr;
}

inline cache_line* lru_victim(cache_line* set, uint32_t ways) {
  cache_line* free = free_line(set, ways);
  return free ? free : oldest_line(set, ways);
}

// Per-PC statistics of the record being executed, when per-PC counting is on.
inline PcStats* current_pc_stats() { return prof_enabled && cur_insn ? cur_insn->pc_stats : nullptr; }

// -miss_trace prints misses while per-PC counting is on.
inline bool tracing_misses() { return cache_config.miss_trace && prof_enabled; }

// replacements, references_total and residence_total of a valid victim.
inline void count_replacement(cache* c, const cache_line& victim) {
  c->stats.replacements++;
  c->stats.references_total += victim.use_count;
  c->stats.residence_total += static_cast<int64_t>(cycle_count - victim.last_use);
}

inline void fill_line(cache_line& line, uint32_t block, uint32_t dirty) {
  line.tag = block;
  line.valid = 1;
  line.dirty = dirty;
  line.last_use = cycle_count;
  line.use_count = 1;
}

}  // namespace cache_sets
