// The cache object: the record of one cache (program, data or second level) with its lines, SRAM
// regions, shadow, statistics and periodic-invalidation settings. The memory system makes and
// serves caches (sim/memsys/cache.h); the engine's fetch models and the reports read them.
#pragma once

#include <cstdint>

struct cache_line {
  uint32_t tag;        // block number: address >> line_shift
  uint32_t valid;      // non-zero = valid
  uint32_t dirty;
  uint64_t last_use;   // cycle_count of the last access (the Quellan paths keep a tree state in
                       // the first line of each set instead)
  uint32_t use_count;  // accesses since the fill, 1 at the fill
};

// An address range that bypasses the cache.
struct cache_region {
  uint32_t first;
  uint32_t last;      // inclusive
  uint32_t wait;      // access latency in cycles
  uint64_t busy_until;  // program-fetch timing only
};

inline bool region_holds(const cache_region& r, uint32_t address) {
  return r.first <= address && address <= r.last;
}

// Counters of one cache, in the order of the statistics report.
struct cache_stats {
  uint32_t references;          // non-SRAM first-level accesses; second-level data accesses
  uint32_t inst_references;     // second level: program accesses
  uint32_t inst_hits;
  uint32_t inst_misses;
  uint32_t writes;
  uint32_t write_hits;
  uint32_t read_misses;         // program cache: every miss
  uint32_t write_misses;
  uint32_t replacements;        // a fill replaced a valid line
  uint32_t dirty_replacements;
  uint32_t uncachable_read_misses;   // first level, no-allocate range
  uint32_t uncachable_write_misses;
  uint32_t conflict_misses;     // misses that the shadow hits
  uint32_t write_conflict_misses;
  uint32_t inst_conflict_misses;
  uint32_t invalidates;
  uint32_t dirty_invalidates;
  uint32_t dirty_writebacks;
  uint32_t sram_references;
  uint32_t sram_inst_reads;
  uint32_t sram_writes;
  uint32_t stall_cycles;        // program cache: stall cycles the fetch models charged
  uint32_t reserved[3];
  int64_t residence_total;      // sum over replaced lines of cycle_count - last_use
  uint32_t references_total;    // sum over replaced lines of use_count
};

struct cache {
  cache_line* lines;       // size / line_size records, set after set; null without line storage
  uint32_t set_mask;       // sets - 1; 0 for size 0
  uint32_t line_shift;     // log2(line_size); 0 for size 0
  uint32_t way_shift;      // log2(ways); 0 for size 0
  uint32_t size;           // bytes; 0 = no cache (every access misses)
  uint32_t line_size;
  uint32_t fill_lines;
  uint32_t ways;           // 0 for size 0
  uint32_t write_allocate; // a write miss allocates (first-level data cache)
  uint32_t primary;        // 1 for caches made from options, 0 for conflict shadows
  uint32_t miss_penalty;   // program cache: read by the fetch models
  uint32_t access_cycles;  // program cache: 2
  uint32_t reserved[2];
  uint32_t region_count;
  uint32_t snooped;        // second-level evictions invalidate this cache's copy
  cache_region* regions;   // in order of addition
  cache* shadow;           // fully associative cache of the same capacity (-conflict_miss)
  cache_stats stats;
  uint32_t inv_enabled;    // periodic invalidation configured (-invalidate)
  uint64_t inv_next;       // core cycle of the next periodic invalidation
  uint32_t inv_base, inv_base_range;
  uint32_t inv_period, inv_period_range;
  uint32_t inv_blocks, inv_blocks_range;
  uint32_t inv_chunk, inv_chunk_range;
  uint32_t spare;
};

// Results of the access paths (low two bits); a program fetch from an SRAM region carries the
// wait in cycles from bit 8 up, a second-level miss that queued a dirty victim the ring entry
// from bit 16 up.
enum : uint32_t {
  CACHE_MISS = 0,
  CACHE_HIT = 1,
  CACHE_SRAM = 2,
  CACHE_DATA_SRAM = 3,  // Lumet: the fetch address lies in a data-cache region
  CACHE_WAIT_SHIFT = 8,
  CACHE_WRITEBACK_SHIFT = 16,
};
