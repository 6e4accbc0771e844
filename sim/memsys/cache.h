// The caches: the program cache l1p_cache, the data cache l1d_cache and the second-level cache
// l2_cache. Each is a set-associative array of tag records without data: a cache decides hit or
// miss, keeps replacement and dirty state and counts statistics, while every byte lives in target
// memory. Also here: the SRAM regions that bypass a cache, the conflict-miss shadow caches, the
// first-level and second-level access paths, the write-back ring of the second level, cache
// maintenance (invalidate and write back, whole or by range), the periodic random invalidation,
// the cache-control registers and the second-level power-down table.
//
// Entry points for the memory controllers: cache_probe, cache_mark_dirty, l1d_read_miss_forward,
// l1d_write_miss_forward, l2_result_word, l1d_victims and l2_writeback_take. Entry points for the
// register map: cache_control_read and cache_control_write.
#pragma once

#include <cstdint>

#include "sim/engine/cache_object.h"
#include "sim/engine/engine_state.h"

// ---------------------------------------------------------------------------------------------
// Process-wide state (l1p_cache, l1d_cache and l2_cache are engine state)
// ---------------------------------------------------------------------------------------------

enum : uint32_t {
  L2_MODE_CACHES = 8,
  L2_WRITEBACK_ENTRIES = 32,
  L1D_VICTIM_CAPACITY = 64,
  NO_ALLOCATE_FIRST = 0x01000000,  // on-chip registers and internal memory: counted, never filled
  NO_ALLOCATE_LAST = 0x0FFFFFFF,
};

// Caches of -l2cache0 to -l2cache7; cache_mode switches l2_cache between them.
extern cache* l2_mode_caches[L2_MODE_CACHES];
// The second-level result of the most recent first-level miss.
extern uint32_t l2_result_word;
// Addresses of dirty data-cache victims while the memory-controller model is active; the
// data-memory controller drains them.
extern uint32_t l1d_victims[L1D_VICTIM_CAPACITY];
extern uint32_t l1d_victim_count;
// Dirty second-level victims, entries 1 to 32 (entry 0 unused); the second-level result word
// carries the entry number from bit 16 up.
extern uint32_t l2_writeback_ring[L2_WRITEBACK_ENTRIES + 1];
extern uint32_t l2_writeback_index;  // 0 to 31: the entry used last is index + 1
// Entries queued and not yet taken by the second-level controller (memory-controller model only).
extern uint32_t l2_writeback_pending[L2_WRITEBACK_ENTRIES + 1];

// What the cache paths read of the configuration (published by start-up).
struct CacheConfig {
  uint32_t miss_trace;          // -miss_trace: print misses (with per-PC profiling on)
  uint32_t pseudo_lru;          // -l2_pseudo_lru: pair rule for second-level victims
  uint32_t quellan_lru_bug;     // -quellan_l2_lru_bug
  uint32_t quellan_sram_bug;    // -quellan_l2_sram_bug
  uint32_t quellan_requested;   // either Quellan switch: cache_create installs the Quellan set
  uint32_t controller_model;    // the memory controllers time the accesses and take the data
                                // cache's victims and the write-backs (set when they are installed)
  uint32_t lumet_memory;        // the Lumet memory model: fetches from data-cache regions
  // Interval profiles of -time_prof (null without): program, data and PC profiles, recorded
  // through mem_interval_profile_hook.
  void* program_profile;
  void* data_profile;
  void* pc_profile;
};
extern CacheConfig cache_config;


// Frees every cache made so far and returns the access hooks, cache_access_fns, the write-back
// ring, the victims, the power-down table, the registers and the random sequence to their start
// values (start-up; tests).
void cache_system_reset();

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

// Geometry: powers of two; for a non-zero size a line size and ways of at least 1 and at least
// one set (cache_geometry_error tells the option checks what is wrong). With with_lines 0 the
// cache has no line storage until cache_alloc_lines gives it one.
cache* cache_create(uint32_t size, uint32_t line_size, uint32_t ways, uint32_t write_allocate,
                    uint32_t primary, uint32_t with_lines);
// Null when a cache of this geometry can be made, else what is wrong with it.
const char* cache_geometry_error(uint32_t size, uint32_t line_size, uint32_t ways);
// Lines of a cache: size / line_size (0 for size 0).
inline uint32_t cache_line_count(const cache* c) { return c->size ? c->size / c->line_size : 0; }
void cache_add_region(cache* c, uint32_t base, uint32_t size, uint32_t wait);
// Marks a block present in the cache dirty (allocates nothing); an SRAM address counts an SRAM
// write.
void cache_mark_dirty(uint32_t address, cache* c);
// 0 for no cache, 2 for an SRAM address, 1 when a valid line holds the block, else 0.
uint32_t cache_probe(uint32_t address, const cache* c);
// Halvings of n until it is at most 1.
uint32_t cache_log2(uint32_t n);
// A zeroed array of count lines (the mode caches' line storage).
void cache_alloc_lines(cache_line** out, uint32_t count);
void cache_set_fill_lines(cache* c, uint32_t bytes);
// Frees every cache made so far (cache_system_reset does; the pointers to them are then stale).
void cache_free_all();

// ---------------------------------------------------------------------------------------------
// Access paths: (address, cache, bytes) -> result
// ---------------------------------------------------------------------------------------------

// First level: the defaults of fetch_access_hook, data_read_hook and data_write_hook.
uint32_t l1p_fetch_access(uint32_t address, cache* c, uint32_t bytes);
uint32_t l1p_fetch_access_lumet(uint32_t address, cache* c, uint32_t bytes);
uint32_t l1d_read_access(uint32_t address, cache* c, uint32_t bytes);
uint32_t l1d_write_access(uint32_t address, cache* c, uint32_t bytes);
// Installs the first-level paths into fetch_access_hook, data_read_hook and data_write_hook: the
// variants that record interval profiles when cache_config names a profile, and for program fetch
// the Lumet path when asked.
void cache_select_access_paths(uint32_t lumet_fetch);

// Second level, through cache_access_fns: [0] program, [1] read, [2] write.
enum : uint32_t { L2_PROGRAM = 0, L2_READ = 1, L2_WRITE = 2 };
extern CacheAccessFn cache_access_fns[3];
uint32_t l2_program_access(uint32_t address, cache* c, uint32_t bytes);
uint32_t l2_read_access(uint32_t address, cache* c, uint32_t bytes);
uint32_t l2_write_access(uint32_t address, cache* c, uint32_t bytes);
// The tree pseudo-LRU of the Quellan device, with its two defects behind their switches; they
// need 4 ways and at least 4 sets (cache_quellan_error).
uint32_t l2_program_access_quellan(uint32_t address, cache* c, uint32_t bytes);
uint32_t l2_read_access_quellan(uint32_t address, cache* c, uint32_t bytes);
uint32_t l2_write_access_quellan(uint32_t address, cache* c, uint32_t bytes);
// Null when the Quellan paths can serve this second-level cache, else what is wrong with it.
const char* cache_quellan_error(const cache* c);
// Tree state after an access to way 0 to 3 (other ways: unchanged).
uint32_t plru_update(uint32_t state, uint32_t way);

// The data-memory controller's misses: counted in the given data cache and forwarded to the
// second level (0, or 2 for an SRAM address).
uint32_t l1d_read_miss_forward(uint32_t address, cache* c, uint32_t bytes);
uint32_t l1d_write_miss_forward(uint32_t address, cache* c, uint32_t bytes);
// Second-level SRAM addresses only: clean (or also invalidate) the data cache's line; 1 when a
// line was found.
uint32_t l1d_snoop_clean(uint32_t address);
uint32_t l1d_snoop_invalidate(uint32_t address);

// The second-level controller takes the dirty victim of a ring entry (1 to 32). While the
// memory-controller model is active an entry stays pending until it is taken, and queuing into
// a pending entry ends the run instead of losing the write-back.
uint32_t l2_writeback_take(uint32_t entry);

// ---------------------------------------------------------------------------------------------
// Maintenance: at once, no cycles. A null cache is a no-op.
// ---------------------------------------------------------------------------------------------

void cache_invalidate_all(cache* c);
void cache_writeback_invalidate_all(cache* c);
void cache_invalidate_range(cache* c, uint32_t address, uint32_t words);
void cache_writeback_invalidate_range(cache* c, uint32_t address, uint32_t words);
void cache_writeback_range(cache* c, uint32_t address, uint32_t words);
void l1d_writeback_range(cache* c, uint32_t address, uint32_t words);
void cache_writeback_all(cache* c);
void l1d_writeback_all(cache* c);

// Periodic invalidation: one invalidation now, the next due core cycle into *next.
void cache_random_invalidate(cache* c, uint64_t* next);
// Drops the least recently used line of each full set that a block of [first, end) maps to.
void cache_pollute_range(cache* c, uint32_t first, uint32_t end);
// -pemmet: the invalidation of the program cache, then the data cache, when one is due.
void cache_pemmet_invalidate();
// The random sequence of the periodic invalidation: the same on every host, seeded as the C
// library's rand is before any srand.
uint32_t cache_random_next();
void cache_random_seed(uint32_t seed);

// Second-level power-down table (-l2_power_down).
struct pd_entry {
  uint32_t block;
  uint32_t active;
  uint64_t last_use;
};
extern uint32_t pd_count, pd_granule, pd_timeout, pd_penalty;
extern pd_entry* pd_table;
extern uint32_t pd_up_refs, pd_down_refs;
void l2_power_down_init(uint32_t count, uint32_t granule, uint32_t timeout, uint32_t penalty);
uint32_t l2_power_down_access(uint32_t address);

// ---------------------------------------------------------------------------------------------
// Cache-control registers
// ---------------------------------------------------------------------------------------------

enum : uint32_t {
  CACHE_MODE_REG = 0x01840000,
  L2_WB_BASE_REG = 0x01844000,
  L2_WB_COUNT_REG = 0x01844004,
  L2_WBINV_BASE_REG = 0x01844010,
  L2_WBINV_COUNT_REG = 0x01844014,
  L1P_INV_BASE_REG = 0x01844020,
  L1P_INV_COUNT_REG = 0x01844024,
  L1D_WBINV_BASE_REG = 0x01844030,
  L1D_WBINV_COUNT_REG = 0x01844034,
  L2_WB_ALL_REG = 0x01845000,
  L2_WBINV_ALL_REG = 0x01845004,
};
struct CacheControlRegisters {
  uint32_t cache_mode;
  uint32_t l2_wb_base, l2_wb_count;
  uint32_t l2_wbinv_base, l2_wbinv_count;
  uint32_t l1p_inv_base, l1p_inv_count;
  uint32_t l1d_wbinv_base, l1d_wbinv_count;
  uint32_t l2_wb_all, l2_wbinv_all;
};
extern CacheControlRegisters cache_control;
// A register write and its effect on the caches; false for an address that is no cache-control
// register.
bool cache_control_write(uint32_t address, uint32_t value);
// The register's value into *value; false for an address that is no cache-control register.
bool cache_control_read(uint32_t address, uint32_t* value);
