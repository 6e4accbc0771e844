// The three program fetch models: timing only, no instruction words.
#include "sim/engine/fetch_models.h"

#include <cstring>

#include "sim/engine/decoder.h"
#include "sim/engine/run_loop.h"
#include "sim/engine/cache_object.h"

FetchState fetch_state;
UmcFetchOps umc_ops;

namespace {

FetchState& f = fetch_state;

constexpr uint32_t kFetchPacket = 32;
constexpr uint32_t kPacketMask = ~(kFetchPacket - 1);

// One program-cache access of the fetch packet that holds the address: true on a miss (hits,
// SRAM regions and lines still being filled cost the model nothing here).
inline bool fetch_misses(uint32_t address) {
  return fetch_access_hook(address & kPacketMask, l1p_cache, kFetchPacket) == CACHE_MISS;
}

// Stall cycles of a step: into the program cache's statistics and the cycle counts, with
// everything outside the core advanced by as many cycles.
inline void charge(uint32_t s, bool count_cause) {
  if (s == 0) return;
  l1p_cache->stats.stall_cycles += s;
  tick_cycles(s);
  cycle_count += s;
  if (count_cause) stats_block.stall_by_cause[STALL_L1P] += s;
}

// ---------------------------------------------------------------------------------------------
// Packet scans
// ---------------------------------------------------------------------------------------------

struct Packet {
  uint32_t start, last, end, nops;
  uint32_t offset;  // K3000 scan: the byte offset reached
};

// The record of the instruction at pc, decoded on a tag miss (cur_insn is left as it was).
PredecodedInstruction& store_record(uint32_t pc) {
  PredecodedInstruction* r = insn_store_entry(pc);
  if (r->pc != pc) {
    PredecodedInstruction* saved = cur_insn;
    cur_insn = r;
    decode_instruction(pc, 0);
    cur_insn = saved;
  }
  return *r;
}

// An execute packet through the instruction store: up to the instruction without the parallel
// bit.
Packet scan_store(uint32_t address) {
  Packet p{address, address, address, 0, 0};
  for (;;) {
    const PredecodedInstruction& r = store_record(p.end);
    p.last = p.end;
    if (r.nop_cycles > p.nops) p.nops = r.nop_cycles;
    p.end += r.length;
    if (!r.p_bit) return p;
  }
}

// The K3000 decode-ahead: the same, counting the byte offset from the fetch-packet offset of the
// start; an unmapped word adds 4 and ends the packet, and so does passing offset 63.
Packet scan_ahead(uint32_t address) {
  Packet p{address, address, address, 0, address & 0x1E};
  for (;;) {
    if (!mem_fetch_pointer(p.end)) {
      p.end += 4;
      p.offset += 4;
      return p;
    }
    const PredecodedInstruction& r = store_record(p.end);
    p.last = p.end;
    if (r.nop_cycles > p.nops) p.nops = r.nop_cycles;
    p.end += r.length;
    p.offset += r.length;
    if (!r.p_bit || p.offset > 63) return p;
  }
}

// The first model scans raw words: a word whose parallel bit is clear, or an unmapped one, ends
// the packet.
void scan_raw() {
  for (;;) {
    const uint8_t* host = mem_fetch_pointer(f.decode_addr);
    f.decode_addr += 4;
    if (!host) return;
    uint32_t word;
    std::memcpy(&word, host, 4);
    if (!(word & f.pbit_mask)) return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// First model
// ---------------------------------------------------------------------------------------------

void fetch_restart_k1000() {
  f.pbit_mask = target_little_endian == 1 ? 1u : 0x01000000u;
  f.fetch_addr = PC & kPacketMask;
  for (uint32_t k = 0; k < 4; ++k) fetch_access_hook(f.fetch_addr + k * kFetchPacket, l1p_cache, kFetchPacket);
  f.fetch_addr += 3 * kFetchPacket;
  f.decode_addr = PC;
  scan_raw();
  if (f.decode_addr % kFetchPacket == 0) {
    f.fetch_addr += kFetchPacket;
    fetch_access_hook(f.fetch_addr, l1p_cache, kFetchPacket);
  }
  scan_raw();
  if (f.decode_addr % kFetchPacket == 0) {
    f.fetch_addr += kFetchPacket;
    f.fetch_due = 1;
  }
}

void fetch_branch_k1000(uint32_t target) {
  post_delayed_write(&f.fetch_addr, target & kPacketMask, 2);
  post_delayed_write(&f.decode_addr, target, 5);
  post_delayed_write(&f.fetch_due, 1, 5);
  post_delayed_write(&f.branch_start, 1, 2);
  post_delayed_write(&f.branch_end, 1, 5);
  post_delayed_write(&packet_done, 1, 5);
  post_delayed_write(&packet_done, 1, 6);
}

void fetch_cycle_k1000(uint32_t) {
  f.branches_in_flight += static_cast<int32_t>(f.branch_start) - static_cast<int32_t>(f.branch_end);
  uint32_t s = 0;
  if (packet_done) {
    if (f.fetch_due || f.branches_in_flight != 0) {
      s = fetch_misses(f.fetch_addr) ? 5 : 0;
      f.fetch_due = 0;
    }
    scan_raw();
    if (f.branches_in_flight != 0 || f.decode_addr % kFetchPacket == 0) {
      f.fetch_addr += kFetchPacket;
      f.fetch_due = 1;
    }
  } else if (f.branches_in_flight != 0) {
    s = fetch_misses(f.fetch_addr) ? 5 : 0;
    f.fetch_addr += kFetchPacket;
    f.fetch_due = 0;
  }
  charge(s, false);
  f.branch_start = f.branch_end = 0;
  packet_done = 0;
}

// ---------------------------------------------------------------------------------------------
// K3000 model
// ---------------------------------------------------------------------------------------------

void fetch_restart_k3000() {
  f.hold_cycles = f.next_hold_cycles = 10000;
  std::memset(f.fetch_slot, 0, sizeof f.fetch_slot);
  std::memset(f.slot_stall, 0, sizeof f.slot_stall);
  f.miss_window = 0;
  fetch_branch_hook(PC);
  for (int k = 0; k < 6; ++k) fetch_cycle_hook(0);
}

void fetch_branch_k3000(uint32_t target) { f.next_fetch = target | 1; }

void fetch_cycle_k3000(uint32_t) {
  if (f.miss_window > 0) --f.miss_window;

  // Decode-ahead.
  uint32_t hold;
  uint32_t d = f.fetch_slot[2];
  if (f.hold_cycles > 0) {
    --f.hold_cycles;
    hold = 1;
  } else {
    const Packet p = scan_ahead(d & ~1u);
    f.fetch_slot[2] = d = p.end;
    hold = p.offset <= 31 ? 1 : 0;
    f.hold_cycles = f.next_hold_cycles;
    f.next_hold_cycles = p.nops;
  }

  int top = -1;
  for (int k = 2; k >= 0; --k)
    if (f.fetch_slot[k] & 1) {
      top = k;
      break;
    }

  uint32_t s = 0;
  const bool idle = top == -1 && hold == 1;
  if (idle) {
    for (uint32_t& stall : f.slot_stall)
      if (stall > 0) --stall;
  } else {
    if (f.fetch_slot[1] & 1) {
      f.next_hold_cycles = 0;
      f.hold_cycles = f.hold_cycles != 0 ? 1 : 0;
      if (hold == 1) f.slot_stall[2] = 0;
      f.fetch_slot[1] &= ~1u;
    } else {
      f.fetch_slot[1] = d;
    }
    s = f.slot_stall[2];
    // Slots move one place up: all of them without hold; with hold only those from top down.
    const int from = hold == 0 ? 1 : (top > 1 ? 1 : top);
    for (int k = from; k >= 0; --k) {
      f.fetch_slot[k + 1] = f.fetch_slot[k];
      f.slot_stall[k + 1] = f.slot_stall[k];
    }
    f.slot_stall[0] = 0;
    for (int k = 1; k <= 2; ++k) f.slot_stall[k] = f.slot_stall[k] > s + 1 ? f.slot_stall[k] - (s + 1) : 0;
  }

  // Issue: the next sequential fetch packet, and the branch target itself when one is pending.
  if ((f.next_fetch & 1) || !idle) {
    f.fetch_slot[0] = f.next_fetch;
    uint32_t cost = 0;
    auto request = [&cost](uint32_t address) {
      if (!fetch_misses(address)) return;
      const uint32_t c = f.miss_window + l1p_cache->miss_penalty;
      f.miss_window += l1p_cache->access_cycles;
      if (c > cost) cost = c;
    };
    request((f.next_fetch + kFetchPacket) & kPacketMask);
    if (f.next_fetch & 1) request(f.next_fetch & kPacketMask);
    f.slot_stall[1] = cost;
    f.next_fetch = (f.next_fetch + kFetchPacket) & ~1u;
  }

  if (s > 0) f.miss_window = 0;
  charge(s, true);
}

// ---------------------------------------------------------------------------------------------
// L1P model
// ---------------------------------------------------------------------------------------------

namespace {

struct IssueEntry {
  uint8_t need, carry;
};
constexpr IssueEntry kSequential[2][8] = {
    {{1, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 1}},
    {{0, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 1}, {1, 1}, {0, 1}, {1, 1}},
};
constexpr IssueEntry kSpanning[2][4] = {
    {{1, 0}, {1, 1}, {1, 0}, {1, 1}},
    {{1, 0}, {0, 0}, {1, 0}, {1, 1}},
};

// Do two addresses lie in different fetch packets of a 128-byte run (bits 5 or 6)?
inline bool other_packet(uint32_t a, uint32_t b) { return ((a ^ b) & 0x60) != 0; }

}  // namespace

void fetch_restart_l1p() {
  umc_ops.init();
  umc_ops.queues_reset();
  umc_ops.trace_write();
  umc_ops.fetch_step();
  umc_ops.enqueue_fetch(PC, l1p_cache);
  for (int k = 0; k < 3; ++k) {
    if (k > 0) umc_ops.fetch_step();
    umc_ops.step();
    tick_cycles(1);
    stall_status = 0;
  }
  while (umc_ops.data_head_wait() == 0) {
    umc_ops.fetch_step();
    tick_cycles(1);
    stall_status = 0;
  }
  umc_ops.step();
  tick_cycles(1);
  f.decode_addr = PC;
  for (int warm = 0; warm < 2; ++warm) {
    for (;;) {
      if (stall_status != 0)
        umc_ops.fetch_step();
      else
        fetch_advance_l1p();
      if (stall_status == 0) umc_ops.step();
      tick_cycles(1);
      if (stall_status == 0) break;
      stall_status = 0;
    }
  }
}

void fetch_branch_l1p(uint32_t target) {
  umc_ops.enqueue_fetch(target, l1p_cache);
  post_delayed_write(&f.decode_addr, target, 4);
  post_delayed_write(&f.nop_hold, 0, 4);
  post_delayed_write(&f.fetch_idle, 0, 4);
}

void fetch_advance_l1p() {
  const uint32_t w = umc_ops.data_head_wait();
  const uint32_t flagged = umc_ops.data_head_flagged();
  const uint32_t h = umc_ops.data_head_word() & 1;
  const Packet p = scan_store(f.decode_addr);
  const uint32_t table = engine_opts.max_prefetch == 3 ? 1 : 0;  // -max_prefetch 3: the second tables
  IssueEntry e;
  if (flagged)
    e = {1, 0};
  else if (other_packet(p.start, p.last))
    e = kSpanning[table][h * 2 + f.prefetch_carry];
  else
    e = kSequential[table][h * 4 + f.prefetch_carry * 2 + (other_packet(p.last, p.end) ? 1 : 0)];

  if (w == 0 && e.need == 1) {
    f.fetch_idle = 1;
    stall_status |= STALL_L1P;
    umc_ops.fetch_step();
    if (f.wait_run < f.nop_hold) stats_block.wasted_nop_stalls++;
    f.wait_run++;
    return;
  }
  f.wait_run = 0;
  if (f.nop_hold > 0) {
    f.nop_hold--;
    f.fetch_idle = 1;
    umc_ops.fetch_step();
    return;
  }
  f.nop_hold = p.nops;
  f.prefetch_carry = e.carry;
  f.decode_addr = p.end;
  f.fetch_idle = 1 - e.need;
  umc_ops.fetch_step();
}

void fetch_cycle_l1p(uint32_t) {
  umc_ops.fetch_step();
  if (umc_ops.data_head_wait() == 0) {
    umc_ops.set_request_flag(0);
    stall_status |= STALL_L1P;
    return;
  }
  if (f.span_pending) {
    umc_ops.set_request_flag(1);
    f.span_pending = 0;
    return;
  }
  if (f.scan_nops > 0 && f.decode_addr == f.prescan_addr) {
    umc_ops.set_request_flag(0);
    f.scan_nops--;
    return;
  }
  f.nop_hold = f.scan_nops;
  bool spanning;
  if (f.decode_addr == f.prescan_addr) {
    f.decode_addr = f.next_packet_end;
    f.packet_last_pc = f.next_packet_last_pc;
    f.scan_nops = f.next_packet_nops;
    spanning = false;
  } else {
    const Packet p = scan_store(f.decode_addr);
    f.packet_start = p.start;
    f.decode_addr = p.end;
    f.packet_last_pc = p.last;
    f.scan_nops = p.nops;
    spanning = ((f.packet_last_pc ^ f.packet_start) & 0x20) != 0;
  }
  const Packet next = scan_store(f.decode_addr);
  f.prescan_addr = next.start;
  f.next_packet_end = next.end;
  f.next_packet_last_pc = next.last;
  f.next_packet_nops = next.nops;
  if (spanning) {
    f.span_pending = 1;
    umc_ops.set_request_flag(1);
    stall_status |= STALL_SPAN;
    return;
  }
  umc_ops.set_request_flag((f.next_packet_last_pc & kPacketMask) != (f.packet_last_pc & kPacketMask) ? 1 : 0);
}

void fetch_step_l1p() {
  if (stall_status != 0)
    umc_ops.fetch_step();
  else
    fetch_advance_l1p();
}

void fetch_models_reset() {
  f = FetchState{};
  f.prescan_addr = 0xFFFFFFFFu;
}
