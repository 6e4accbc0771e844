// The data-memory controller: the loads and stores of each execute packet are recorded into one
// of 8 records (two slots each), submitted to the data cache once per cycle and retired in
// order. Read misses (and write misses with write allocation) become line fills, write misses
// without allocation go through the write buffer, which merges writes of one merge unit, and
// dirty data-cache victims become write-backs; all travel to the second-level controller
// through the dmc_l2 ring.
#include <cstdio>
#include <cstring>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_controllers.h"

DataController dmc;

namespace {

DataController& d = dmc;

// The data-cache accesses of the controller: the installed first-level paths, or under the
// Lumet model the miss forwards to the second level (chosen once at installation).
CacheAccessFn dmc_read_access = l1d_read_access;
CacheAccessFn dmc_write_access = l1d_write_access;

inline uint32_t pc() { return current_record_pc(); }

// A store's bytes in its merge unit, counted from the unit's top byte.
inline uint32_t store_mask(uint32_t address, uint32_t size) {
  return ((1u << size) - 1) << ((8 - size - (address & (d.wb_width - 1))) & 31);
}

inline bool same_unit(uint32_t a, uint32_t b) { return ((a ^ b) & ~(d.wb_width - 1)) == 0; }

// The newest ring entry, or null when the ring is empty.
dmc_l2_entry* newest() {
  if (d.ring_tail == d.ring_head) return nullptr;
  return &d.ring[(d.ring_tail + DMC_L2_ENTRIES - 1) % DMC_L2_ENTRIES];
}

void append(const dmc_l2_entry& e, const char* overflow) {
  d.ring[d.ring_tail] = e;
  d.ring_tail = (d.ring_tail + 1) % DMC_L2_ENTRIES;
  if (d.ring_tail == d.ring_head) sim_error(overflow, pc());
}

void record(uint32_t address, uint32_t size, uint32_t is_write) {
  if (d.next_slot > 1)
    sim_error(is_write ? "Too many data accesses -- internal error 2\n" : "Too many data accesses -- internal error 1\n",
              pc());
  dmc_slot& s = d.record[d.current].slot[d.next_slot];
  if (s.valid) sim_error(is_write ? "W Entry already valid\n" : "R Entry already valid\n", pc());
  s.address = address;
  s.is_write = is_write;
  s.valid = 1;
  s.submitted = 0;
  s.miss = 2;
  s.byte_mask = is_write ? store_mask(address, size) : 0;
  d.next_slot++;
}

// Buffered writes that a read miss now has to wait behind.
void count_flushed_writes() {
  const dmc_l2_entry* e = newest();
  if (!e || !e->valid || e->kind != DMC_WRITE) return;
  for (uint32_t i = (d.ring_tail + DMC_L2_ENTRIES - 1) % DMC_L2_ENTRIES; i != d.ring_head;
       i = (i + DMC_L2_ENTRIES - 1) % DMC_L2_ENTRIES) {
    if (!d.ring[i].valid || d.ring[i].kind != DMC_WRITE) break;
    stats_block.wb_flushed++;
  }
}

struct Collected {
  uint32_t address, l2_result, byte_mask;
};

void write_buffer_insert(Collected* s, uint32_t n) {
  d.wb_count += n;
  if (d.wb_count > umc_config.wb_size) stall_status |= STALL_WB;
  stats_block.wb_write_misses += n;
  bool merged_pair = false;
  if (n == 2 && same_unit(s[0].address, s[1].address) && (s[0].l2_result & s[1].l2_result & 3) == CACHE_SRAM &&
      (s[0].byte_mask & s[1].byte_mask) == 0) {
    s[0].byte_mask |= s[1].byte_mask;
    n = 1;
    d.wb_count--;
    stats_block.wb_merged_parallel++;
    merged_pair = true;
  }
  if (!merged_pair && n == 2 && d.wb_count > 3) {
    const dmc_l2_entry* e = newest();
    if (e && e->valid && e->kind == DMC_WRITE && (e->l2_result & 3) == CACHE_SRAM) {
      const uint32_t tried = (s[0].l2_result & 3) == CACHE_SRAM ? 0 : 1;
      if (same_unit(s[tried].address, e->address) && (s[tried].byte_mask & e->byte_mask) == 0) {
        if (tried == 0) s[0] = s[1];
        n = 1;
        d.wb_count--;
        stats_block.wb_merged++;
      }
    }
  }
  stats_block.wb_submitted += n;
  for (uint32_t i = 0; i < n; ++i) {
    if (d.ring[d.ring_tail].valid) sim_error("Consistency error in wb (0)\n", pc());
    append({s[i].address, 1, DMC_WRITE, 0, 0, s[i].l2_result, s[i].byte_mask, 0},
           i == 0 ? "dmc_l2 overflow 0\n" : "dmc_l2 overflow 1\n");
  }
}

void submit(uint32_t index) {
  dmc_record& r = d.record[index];
  const bool v0 = r.slot[0].valid, v1 = r.slot[1].valid;
  if (!v0 && !v1) return;
  if (r.slot[0].submitted) return;
  if (v0 && v1 && r.slot[1].submitted) return;
  Collected collected[2];
  uint32_t n = 0;
  for (uint32_t is_write = 0; is_write < 2; ++is_write) {
    for (uint32_t k = 2; k-- > 0;) {
      dmc_slot& s = r.slot[k];
      if (!s.valid || s.is_write != is_write) continue;
      const uint32_t hit = (is_write ? dmc_write_access : dmc_read_access)(s.address, l1d_cache, 0);
      const uint32_t l2_result = l2_result_word;
      umc_take_l2_writeback(l2_result);
      s.miss = hit ? 0 : 1;
      s.submitted = 1;
      if (hit) continue;
      if (!is_write) {
        if (!l1d_cache->write_allocate) count_flushed_writes();
        append({s.address, 1, DMC_FILL, index, k, l2_result, 0, 0}, "dmc_l2 overflow 2\n");
      } else if (l1d_cache->write_allocate) {
        append({s.address, 1, DMC_FILL, index, k, l2_result, 0, 0}, "dmc_l2 overflow 4\n");
      } else {
        collected[n++] = {s.address, l2_result, s.byte_mask};
        s.valid = 0;
      }
    }
  }
  if (n) write_buffer_insert(collected, n);
  for (uint32_t i = 0; i < l1d_victim_count; ++i)
    append({l1d_victims[i], 1, DMC_VICTIM, 0, 0, 0, 0, 0}, "dmc_l2 overflow 4\n");
  l1d_victim_count = 0;
}

bool waiting(const dmc_record& r) {
  for (const dmc_slot& s : r.slot)
    if (s.valid && s.miss) return true;
  return false;
}

}  // namespace

void umc_select_data_paths(uint32_t lumet) {
  dmc_read_access = lumet ? l1d_read_miss_forward : data_read_hook;
  dmc_write_access = lumet ? l1d_write_miss_forward : data_write_hook;
}

uint32_t dmc_record_read(uint32_t address, cache*, uint32_t size) {
  record(address, size, 0);
  return 0;
}

uint32_t dmc_record_write(uint32_t address, cache*, uint32_t size) {
  record(address, size, 1);
  return 0;
}

void dmc_step() {
  d.next_slot = 0;
  submit(d.current);
  dmc_record& oldest = d.record[d.oldest];
  if (waiting(oldest)) return;
  for (dmc_slot& s : oldest.slot) s.valid = 0;
  d.current = (d.current + 1) % DMC_RECORDS;
  d.oldest = (d.oldest + 1) % DMC_RECORDS;
}

void dmc_reset() {
  std::memset(&d, 0, sizeof d);
  l1d_victim_count = 0;
  d.current = 2;
  d.oldest = 0;
  d.wb_width = umc_config.wb_width ? umc_config.wb_width : 16;
}

void umc_update_stall_bits() {
  if (waiting(d.record[d.oldest]) || l1d_victim_count) stall_status |= STALL_L1D;
  if (d.wb_count > umc_config.wb_size) stall_status |= STALL_WB;
}

void l2_dmc_response(uint32_t address, uint32_t record_index, uint32_t slot_index) {
  dmc_slot& s = d.record[record_index % DMC_RECORDS].slot[slot_index & 1];
  if (s.valid && s.submitted && s.address == address && s.miss) {
    s.miss = 0;
    return;
  }
  std::fprintf(stderr,
               "DMC record:\n  valid =     %8u\n  submitted = %8u\n  address =   %08x vs %08x\n"
               "  miss =      %8u vs %8u\n",
               s.valid, s.submitted, s.address, address, s.miss, 1u);
  sim_error("Failed l2_dmc_response\n", pc());
}
