// The unified second-level controller: a 128-slot time wheel stepped at half the CPU clock.
// Every other cycle (an accepting step) the wheel advances and takes at most one request, data
// before program; requests wait in their slot until the data head or the program head, which
// trail the tail by the latency, reach them. The cycles between (delivering steps) hand program
// responses back. Second-level misses can make the controller busy (no request taken) and stall
// the wheel (no advance). Also here: the controller trace, the installation of the controllers
// into the engine's hooks.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/engine/engine_state.h"
#include "sim/engine/fetch_models.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_controllers.h"

UmcConfig umc_config = {10, 0, 0, 0, 0, 0, 0, 3, 4, 16, 0, nullptr, "l2trace.txt"};
SecondLevelController umc;

namespace {

SecondLevelController& u = umc;
std::FILE* l2trace_file;

inline uint32_t wheel_next(uint32_t i) { return (i + 1) % UMC_WHEEL; }
inline uint32_t wheel_prev(uint32_t i) { return (i + UMC_WHEEL - 1) % UMC_WHEEL; }

// The tail's distance ahead of the data head: half the latency, inside the wheel.
inline uint32_t tail_start() {
  const uint32_t half = umc_config.l2latency / 2;
  return half < UMC_WHEEL ? half : UMC_WHEEL - 1;
}

void trace(const char* tag, uint32_t address) {
  if (umc_config.umc_trace) std::fprintf(umc_config.umc_trace, "%" PRIu64 "\t%s\t%08x\n", cycle_count, tag, address);
}

// The slot a request goes to: one step early for an SRAM request when that slot is free.
umc_slot& place(bool sram) {
  if (sram) {
    umc_slot& early = u.wheel[wheel_prev(u.tail)];
    if (!early.valid) {
      stats_block.sram_shortcut++;
      return early;
    }
    stats_block.sram_shortcut_failed++;
  }
  umc_slot& s = u.wheel[u.tail];
  if (s.valid) sim_error("UMC wheel slot already in use\n", current_record_pc());
  return s;
}

// One request of the dmc_l2 ring, if its head may be taken now.
bool accept_data() {
  dmc_l2_entry& e = dmc.ring[dmc.ring_head];
  if (!e.valid) return false;
  if (e.kind == DMC_VICTIM ? !(cycle_count > e.stamp) : (e.kind != DMC_FILL && e.kind != DMC_WRITE)) return false;
  const uint32_t kind = e.kind;
  dmc_l2_entry& behind = dmc.ring[(dmc.ring_head + 1) % DMC_L2_ENTRIES];
  if (behind.valid && behind.kind == DMC_VICTIM) behind.stamp = cycle_count;
  const uint32_t level = e.l2_result & 3;
  const bool l2_miss = level == CACHE_MISS;
  if (kind == DMC_VICTIM) {
    if (cache_probe(e.address, l2_cache)) cache_mark_dirty(e.address, l2_cache);
  } else if (kind == DMC_FILL) {
    umc_slot& s = place(level == CACHE_SRAM);
    s = {e.address, 1, UMC_DATA, e.record, e.slot, DMC_FILL, 1, 1};
    if (l2_miss) {
      s.rcv = s.rsp = 0;
      u.stall_count = umc_config.l2rstall / 2;
      u.busy = umc_config.l2rbusy / 2;
    }
    trace("DRD", e.address);
  } else {
    stats_block.umc_wb_requests++;
    if (l2_miss && umc_config.l2wstall) {
      umc_slot& s = place(false);
      s = {e.address, 1, UMC_DATA, e.record, e.slot, DMC_WRITE, 0, 0};
      u.stall_count = umc_config.l2wstall / 2;
      u.busy = umc_config.l2wbusy / 2;
    }
    trace("WRT", e.address);
  }
  dmc_l2_entry& head = dmc.ring[dmc.ring_head];
  if (!head.valid || head.kind != kind) sim_error("dmc_l2_ack mismatch", current_record_pc());
  if (kind == DMC_WRITE) {
    if (dmc.wb_count == 0) sim_error("dmc_wb_size == 0", current_record_pc());
    dmc.wb_count--;
  }
  head = dmc_l2_entry{};
  dmc.ring_head = (dmc.ring_head + 1) % DMC_L2_ENTRIES;
  return true;
}

void accept_program() {
  pmc_l2_entry& e = fetch_queue.ring[fetch_queue.ring_head];
  if (!e.valid) return;
  const uint32_t level = e.l2_result & 3;
  umc_slot& s = place(level == CACHE_SRAM);
  s = {e.address, 1, UMC_PROGRAM, e.index, 0, 0, 1, 1};
  if (level == CACHE_MISS) {
    u.stall_count = umc_config.l2pstall / 2;
    u.busy = umc_config.l2pbusy / 2;
  }
  trace("PRD", e.address);
  e = pmc_l2_entry{};
  fetch_queue.ring_head = (fetch_queue.ring_head + 1) % PMC_L2_ENTRIES;
}

void open_l2trace() {
  if (l2trace_file) return;
  l2trace_file = std::fopen(umc_config.l2trace_path, "w+");
  if (!l2trace_file) {
    std::fputs("Couldn't open l2 trace file!", stderr);
    std::exit(-1);
  }
}

// The operations of the L1P fetch model.
void queues_reset() {
  dmc_reset();
  umc_reset();
}
void enqueue_fetch(uint32_t address, cache* c) { umc_enqueue_fetch(address, c); }

void memsys_start() {
  umc_init();
  queues_reset();
  open_l2trace();
}

}  // namespace

void l2_tick() {
  if (u.data_latch.pending) {
    u.data_latch.pending = 0;
    l2_dmc_response(u.data_latch.address, u.data_latch.record, u.data_latch.slot);
  }
  if (u.busy) stats_block.umc_busy++;
  stats_block.umc_stalled += u.stalled;
  if (u.phase == 1) {
    u.phase = 0;
    if (u.program_response.pending) {
      u.program_response.pending = 0;
      pmc_l2_response(u.program_response.address, u.program_response.index);
    }
    return;
  }
  u.phase = 1;
  if (u.data_response.pending) {
    u.data_latch = u.data_response;
    u.data_response.pending = 0;
  }
  if (!u.stalled) {
    u.head_d = wheel_next(u.head_d);
    u.head_p = wheel_next(u.head_p);
    u.tail = wheel_next(u.tail);
    if (!u.busy && !accept_data()) accept_program();
  }
  if (u.busy) u.busy--;
  if (u.stall_count) {
    u.stalled = 1;
    u.stall_count--;
  } else {
    u.stalled = 0;
  }
  umc_slot& d = u.wheel[u.head_d];
  if (d.valid && d.type == UMC_DATA) {
    u.busy++;
    if (d.kind == DMC_FILL) u.data_response = {1, d.address, d.id, d.slot};
    d.valid = 0;
  }
  umc_slot& p = u.wheel[u.head_p];
  if (p.valid && p.type == UMC_PROGRAM) {
    u.program_response = {1, p.address, p.id};
    p.valid = 0;
  }
}

void umc_reset() {
  std::memset(&u, 0, sizeof u);
  u.head_d = 0;
  u.head_p = 1;
  u.tail = tail_start();
  open_l2trace();
}

void umc_queue_dump() {
  std::printf("UMC Q  tail = %u, head_p = %u, head_d = %u\n", u.tail, u.head_p, u.head_d);
  uint32_t heads_met = 0;
  uint32_t i = u.tail;
  for (uint32_t walked = 0; walked < 32; ++walked, i = wheel_prev(i)) {
    const umc_slot& s = u.wheel[i];
    if (s.valid)
      std::printf("umc_q[%u] %08x %s rcv %u rsp %u\n", i, s.address, s.type == UMC_DATA ? "DMC" : "PMC", s.rcv,
                  s.rsp);
    heads_met += (i == u.head_p) + (i == u.head_d);
    if (heads_met >= 2) break;
  }
}

void umc_take_l2_writeback(uint32_t l2_result) {
  const uint32_t entry = l2_result >> CACHE_WRITEBACK_SHIFT;
  if (entry) l2_writeback_take(entry);
}

void umc_close_traces() {
  if (l2trace_file) std::fclose(l2trace_file);
  l2trace_file = nullptr;
}

void umc_install(bool program_cache, bool data_cache) {
  cache_config.controller_model = 1;
  if (program_cache) {
    umc_ops = UmcFetchOps{umc_init,           queues_reset,          open_l2trace,
                          umc_fetch_step,     umc_step,              enqueue_fetch,
                          umc_set_request_flag, fetch_packet_ready, fetch_packet_is_branch_target,
                          fetch_packet_pbit};
  }
  if (data_cache) {
    umc_select_data_paths(umc_config.lumet);
    data_read_hook = dmc_record_read;
    data_write_hook = dmc_record_write;
    dmc_service_hook = dmc_step;
    umc_stall_bits_hook = umc_update_stall_bits;
  }
  tick_l2_hook = l2_tick;
  memsys_start_hook = memsys_start;
}
