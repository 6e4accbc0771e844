// Cache maintenance: invalidation and write-back of whole caches and of address ranges, the
// periodic random invalidation, the cache-control registers and the second-level power-down
// table. Every operation takes effect at once and costs no cycles; writing back moves no data
// (the caches hold none): it clears dirty state, counts, and from a first-level cache marks the
// block dirty in the second level.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/cache_sets.h"

using namespace cache_sets;

CacheControlRegisters cache_control;
uint32_t pd_count, pd_granule, pd_timeout, pd_penalty;
pd_entry* pd_table;
uint32_t pd_up_refs, pd_down_refs;

namespace {

// ---------------------------------------------------------------------------------------------
// Walks
// ---------------------------------------------------------------------------------------------

// Every valid line of a cache.
template <class Fn>
void for_each_valid_line(cache* c, Fn fn) {
  const uint32_t n = c->lines ? cache_line_count(c) : 0;
  for (uint32_t i = 0; i < n; ++i)
    if (c->lines[i].valid) fn(c->lines[i]);
}

// The valid line of each block visited by a range operation: the blocks holding address,
// address + line_size, ... below address + 4 * words.
template <class Fn>
void for_each_range_line(cache* c, uint32_t address, uint32_t words, Fn fn) {
  if (c->ways == 0 || !c->lines) return;
  const uint64_t end = uint64_t{address} + 4ull * words;
  for (uint64_t a = address; a < end; a += c->line_size)
    if (cache_line* line = find_line(c, block_of(c, static_cast<uint32_t>(a)))) fn(*line);
}

// Drops a line, counting it as invalidated (and as a dirty write-back when it was dirty).
inline void invalidate_line(cache* c, cache_line& line) {
  if (line.dirty) {
    c->stats.dirty_invalidates++;
    c->stats.dirty_writebacks++;
  }
  line.valid = 0;
  c->stats.invalidates++;
}

// The same, and the dirty block written back into the second level.
inline void writeback_invalidate_line(cache* c, cache_line& line) {
  if (line.dirty && l2_cache) cache_mark_dirty(block_address(c, line.tag), l2_cache);
  invalidate_line(c, line);
}

// ---------------------------------------------------------------------------------------------
// The random sequence: the additive feedback generator of the C library's rand (31 words,
// feedback distance 3), kept here so that a run gives the same invalidations on every host.
// ---------------------------------------------------------------------------------------------

struct RandomState {
  int32_t word[31];
  uint32_t front, rear;
};
RandomState random_state;

void seed_random(uint32_t seed) {
  RandomState& s = random_state;
  int32_t w = static_cast<int32_t>(seed ? seed : 1);
  s.word[0] = w;
  for (int i = 1; i < 31; ++i) {
    const int32_t hi = w / 127773;
    const int32_t lo = w % 127773;
    w = 16807 * lo - 2836 * hi;
    if (w < 0) w += 2147483647;
    s.word[i] = w;
  }
  s.front = 3;
  s.rear = 0;
  for (int i = 0; i < 310; ++i) cache_random_next();
}

// rand(X): 0 for X 0, else the next number modulo X.
inline uint32_t draw(uint32_t range) { return range ? cache_random_next() % range : 0; }

// The pollution step of one block: a full set loses its least recently used line (a dirty one
// is dropped without write-back).
void pollute_block(cache* c, uint32_t address) {
  if (c->ways == 0 || !c->lines) return;
  cache_line* set = set_of(c, block_of(c, address));
  if (free_line(set, c->ways)) return;
  cache_line& line = *oldest_line(set, c->ways);
  if (line.dirty) c->stats.dirty_invalidates++;
  line.valid = 0;
  c->stats.invalidates++;
}

}  // namespace

uint32_t cache_random_next() {
  RandomState& s = random_state;
  const uint32_t value = static_cast<uint32_t>(s.word[s.front]) + static_cast<uint32_t>(s.word[s.rear]);
  s.word[s.front] = static_cast<int32_t>(value);
  s.front = s.front + 1 == 31 ? 0 : s.front + 1;
  s.rear = s.rear + 1 == 31 ? 0 : s.rear + 1;
  return value >> 1;
}

void cache_random_seed(uint32_t seed) { seed_random(seed); }

// ---------------------------------------------------------------------------------------------
// Whole caches and ranges
// ---------------------------------------------------------------------------------------------

void cache_invalidate_all(cache* c) {
  if (!c) return;
  for_each_valid_line(c, [c](cache_line& line) { invalidate_line(c, line); });
  if (c->primary && c->shadow) cache_invalidate_all(c->shadow);
}

void cache_writeback_invalidate_all(cache* c) {
  if (!c) return;
  for_each_valid_line(c, [c](cache_line& line) { writeback_invalidate_line(c, line); });
  if (c->primary && c->shadow) cache_invalidate_all(c->shadow);
}

void cache_invalidate_range(cache* c, uint32_t address, uint32_t words) {
  if (!c) return;
  if (c->shadow) cache_invalidate_range(c->shadow, address, words);
  for_each_range_line(c, address, words, [c](cache_line& line) { invalidate_line(c, line); });
}

void cache_writeback_invalidate_range(cache* c, uint32_t address, uint32_t words) {
  if (!c) return;
  if (c->shadow) cache_invalidate_range(c->shadow, address, words);
  for_each_range_line(c, address, words, [c](cache_line& line) { writeback_invalidate_line(c, line); });
}

void cache_writeback_range(cache* c, uint32_t address, uint32_t words) {
  if (!c) return;
  if (c->shadow) cache_writeback_range(c->shadow, address, words);
  for_each_range_line(c, address, words, [c](cache_line& line) {
    if (!line.dirty) return;
    line.dirty = 0;
    c->stats.dirty_writebacks++;
  });
}

namespace {
// A dirty data-cache line leaves the cache into the second level; clean lines stay.
inline void l1d_writeback_line(cache* c, cache_line& line) {
  if (!line.dirty) return;
  c->stats.dirty_writebacks++;
  line.dirty = 0;
  line.valid = 0;
  if (l2_cache) cache_mark_dirty(block_address(c, line.tag), l2_cache);
}
}  // namespace

void l1d_writeback_range(cache* c, uint32_t address, uint32_t words) {
  if (!c) return;
  if (c->shadow) cache_writeback_range(c->shadow, address, words);
  for_each_range_line(c, address, words, [c](cache_line& line) { l1d_writeback_line(c, line); });
}

void cache_writeback_all(cache* c) {
  if (!c) return;
  for_each_valid_line(c, [c](cache_line& line) {
    if (!line.dirty) return;
    c->stats.dirty_writebacks++;
    line.dirty = 0;
  });
}

void l1d_writeback_all(cache* c) {
  if (!c) return;
  for_each_valid_line(c, [c](cache_line& line) { l1d_writeback_line(c, line); });
}

// ---------------------------------------------------------------------------------------------
// Periodic invalidation
// ---------------------------------------------------------------------------------------------

void cache_pollute_range(cache* c, uint32_t first, uint32_t end) {
  if (!c || c->line_size == 0) return;
  if (c->shadow) cache_pollute_range(c->shadow, first, end);
  for (uint64_t a = first; a < end; a += c->line_size) pollute_block(c, static_cast<uint32_t>(a));
}

void cache_random_invalidate(cache* c, uint64_t* next) {
  std::printf("Invalidation at cycle %10" PRIu64 "\n", core_cycle_count);
  const uint32_t blocks = c->inv_blocks + draw(c->inv_blocks_range);
  std::printf("  blocks %8u\n", blocks);
  const uint32_t line_mask = ~(c->line_size - 1);
  uint32_t base = (c->inv_base + draw(c->inv_base_range)) & line_mask;
  std::printf("  base   %8x\n", base);
  uint32_t remaining = blocks;
  for (;;) {
    uint32_t chunk = c->inv_chunk == 0 && c->inv_chunk_range == 0 ? remaining : c->inv_chunk + draw(c->inv_chunk_range);
    // A run length that can only be drawn as 0 (a run of 0 lines with a range of 1, as "random"
    // runs of a single block give) would never use the blocks up: such runs are one line long.
    if (chunk == 0 && c->inv_chunk == 0 && c->inv_chunk_range == 1) chunk = 1;
    if (chunk > remaining) chunk = remaining;
    remaining -= chunk;
    const uint32_t end = base + chunk * c->line_size;
    std::printf("    inv %08x - %08x\n", base, end - 1);
    cache_pollute_range(c, base, end);
    const uint32_t r = cache_random_next();
    if (remaining == 0) break;
    base = (c->size ? r % c->size : 0) & line_mask;
  }
  *next = core_cycle_count + c->inv_period + draw(c->inv_period_range);
}

void cache_pemmet_invalidate() {
  for (cache* c : {l1p_cache, l1d_cache})
    if (c && c->inv_enabled != 0 && core_cycle_count >= c->inv_next) cache_random_invalidate(c, &c->inv_next);
}

// ---------------------------------------------------------------------------------------------
// Second-level power-down table
// ---------------------------------------------------------------------------------------------

void l2_power_down_init(uint32_t count, uint32_t granule, uint32_t timeout, uint32_t penalty) {
  pd_count = count;
  pd_granule = granule;
  pd_timeout = timeout;
  pd_penalty = penalty;
  std::free(pd_table);
  pd_table = count ? static_cast<pd_entry*>(std::calloc(count, sizeof(pd_entry))) : nullptr;
  if (count && !pd_table) {
    std::fputs("Internal memory allocation error file: sim/memsys/cache_control.cpp\n", stderr);
    std::exit(1);
  }
}

uint32_t l2_power_down_access(uint32_t address) {
  if (pd_count == 0) return pd_penalty;
  const uint32_t block = address & ~(pd_granule - 1);
  for (uint32_t i = 0; i < pd_count; ++i) {
    pd_entry& e = pd_table[i];
    if (e.active && e.block == block && (pd_timeout == 0 || e.last_use + pd_timeout >= cycle_count)) {
      pd_up_refs++;
      e.last_use = cycle_count;
      return 0;
    }
  }
  pd_down_refs++;
  uint32_t victim = pd_count;
  for (uint32_t i = 0; i < pd_count; ++i)
    if (!pd_table[i].active) victim = i;
  if (victim == pd_count) {
    victim = 0;
    uint64_t oldest = cycle_count;
    for (uint32_t i = 0; i < pd_count; ++i)
      if (pd_table[i].last_use < oldest) {
        oldest = pd_table[i].last_use;
        victim = i;
      }
  }
  pd_table[victim] = pd_entry{block, 1, cycle_count};
  return pd_penalty;
}

// ---------------------------------------------------------------------------------------------
// Cache-control registers
// ---------------------------------------------------------------------------------------------

namespace {

void write_cache_mode(uint32_t value) {
  if (value & 0x100) cache_writeback_invalidate_all(l1d_cache);
  if (value & 0x200) cache_writeback_invalidate_all(l1p_cache);
  const uint32_t mode = value & 7;
  if (mode != (cache_control.cache_mode & 7)) {
    if (l2_mode_caches[mode]) {
      l2_cache = l2_mode_caches[mode];
    } else {
      char message[64];
      std::snprintf(message, sizeof message, "Unsupported L2MODE value (%x) - ignored\n", mode);
      sim_warning(message, current_record_pc());
    }
  }
  cache_control.cache_mode = value & 0xFFFFFC07u;
}

// Register words by address, for reads and for the base registers' plain stores.
struct RegisterSlot {
  uint32_t address;
  uint32_t CacheControlRegisters::*word;
};
constexpr RegisterSlot kRegisters[] = {
    {CACHE_MODE_REG, &CacheControlRegisters::cache_mode},
    {L2_WB_BASE_REG, &CacheControlRegisters::l2_wb_base},
    {L2_WB_COUNT_REG, &CacheControlRegisters::l2_wb_count},
    {L2_WBINV_BASE_REG, &CacheControlRegisters::l2_wbinv_base},
    {L2_WBINV_COUNT_REG, &CacheControlRegisters::l2_wbinv_count},
    {L1P_INV_BASE_REG, &CacheControlRegisters::l1p_inv_base},
    {L1P_INV_COUNT_REG, &CacheControlRegisters::l1p_inv_count},
    {L1D_WBINV_BASE_REG, &CacheControlRegisters::l1d_wbinv_base},
    {L1D_WBINV_COUNT_REG, &CacheControlRegisters::l1d_wbinv_count},
    {L2_WB_ALL_REG, &CacheControlRegisters::l2_wb_all},
    {L2_WBINV_ALL_REG, &CacheControlRegisters::l2_wbinv_all},
};

uint32_t* register_word(uint32_t address) {
  for (const RegisterSlot& r : kRegisters)
    if (r.address == address) return &(cache_control.*r.word);
  return nullptr;
}

}  // namespace

bool cache_control_read(uint32_t address, uint32_t* value) {
  const uint32_t* word = register_word(address);
  if (!word) return false;
  *value = *word;
  return true;
}

bool cache_control_write(uint32_t address, uint32_t value) {
  uint32_t* word = register_word(address);
  if (!word) return false;
  CacheControlRegisters& r = cache_control;
  const uint32_t count = value & 0xFFFF;
  switch (address) {
    case CACHE_MODE_REG: write_cache_mode(value); break;
    case L2_WB_COUNT_REG:
      l1d_writeback_range(l1d_cache, r.l2_wb_base, count);
      cache_writeback_range(l2_cache, r.l2_wb_base, count);
      r.l2_wb_count = 0;
      break;
    case L2_WBINV_COUNT_REG:
      cache_writeback_invalidate_range(l1p_cache, r.l2_wbinv_base, count);
      cache_writeback_invalidate_range(l1d_cache, r.l2_wbinv_base, count);
      cache_invalidate_range(l2_cache, r.l2_wbinv_base, count);
      r.l2_wbinv_count = 0;
      break;
    case L1P_INV_COUNT_REG:
      cache_writeback_invalidate_range(l1p_cache, r.l1p_inv_base, count);
      r.l1p_inv_count = 0;
      break;
    case L1D_WBINV_COUNT_REG:
      cache_writeback_invalidate_range(l1d_cache, r.l1d_wbinv_base, count);
      r.l1d_wbinv_count = 0;
      break;
    case L2_WB_ALL_REG:
      if (value & 1) {
        l1d_writeback_all(l1d_cache);
        cache_writeback_all(l2_cache);
      }
      r.l2_wb_count = 0;
      r.l2_wb_all = value & ~1u;
      break;
    case L2_WBINV_ALL_REG:
      if (value & 1) {
        cache_writeback_invalidate_all(l1p_cache);
        cache_writeback_invalidate_all(l1d_cache);
        cache_invalidate_all(l2_cache);
      }
      r.l2_wbinv_count = 0;
      r.l2_wbinv_all = value & ~1u;
      break;
    default: *word = value; break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start of a run
// ---------------------------------------------------------------------------------------------

void cache_system_reset() {
  cache_free_all();
  l1p_cache = l1d_cache = l2_cache = nullptr;
  std::memset(l2_mode_caches, 0, sizeof l2_mode_caches);
  l2_result_word = 0;
  l1d_victim_count = 0;
  std::memset(l2_writeback_ring, 0, sizeof l2_writeback_ring);
  std::memset(l2_writeback_pending, 0, sizeof l2_writeback_pending);
  l2_writeback_index = 0;
  cache_config = CacheConfig{};
  cache_access_fns[L2_PROGRAM] = l2_program_access;
  cache_access_fns[L2_READ] = l2_read_access;
  cache_access_fns[L2_WRITE] = l2_write_access;
  cache_select_access_paths(0);
  cache_control = CacheControlRegisters{};
  l2_power_down_init(0, 0, 0, 0);
  pd_up_refs = pd_down_refs = 0;
  seed_random(1);
}
