// The program-memory controller: a ring of 32 fetch-packet entries moving through four stages
// (address, access, return, consume). The access stage looks the packet up in the program cache;
// misses travel to the second-level controller through the pmc_l2 ring, at most
// -max_pmc_requests at a time. Branches put their target into the address stage; the packets
// they overtake are discarded, and those already sent to the second level are remembered by the
// entry that replaced them until their late responses arrive.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/engine/fetch_models.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_controllers.h"

FetchQueue fetch_queue;

namespace {

FetchQueue& q = fetch_queue;

constexpr uint32_t kPacket = 32;
constexpr uint32_t kPacketMask = ~(kPacket - 1);
constexpr uint32_t kPredecodeEntries = 65536;
constexpr uint32_t kPredecodeEmpty = 0xFFFFFFFFu;  // no packet address has bits 1 to 4 set

// Packet address with the packet's parallel bit in bit 0, indexed by address bits 5 to 20.
uint32_t predecode_table[kPredecodeEntries];

inline uint32_t next(uint32_t i) { return (i + 1) % FQ_ENTRIES; }

inline fetch_queue_entry& at(uint32_t i) { return q.entry[i]; }

inline uint32_t distance_slot(const fetch_queue_entry& e) {
  return e.branch_forward * 32 + e.branch_distance;
}

void clear_dropped(fetch_queue_entry& e) {
  for (auto& d : e.dropped) d.valid = 0;
  e.dropped_count = 0;
}

void dump_ring() {
  std::fprintf(stderr, "pmc_l2_head == %2x\n", q.ring_tail);
  for (uint32_t i = 0; i < PMC_L2_ENTRIES; ++i) {
    const pmc_l2_entry& r = q.ring[i];
    std::fprintf(stderr, "%2x: %08x id: %2u v: %2u l2: %2u\n", i, r.address, r.index, r.valid, r.l2_result);
  }
}

// Hands a missing packet to the second-level controller.
void send_to_l2(uint32_t index) {
  fetch_queue_entry& e = at(index);
  e.phase = 3;
  if (e.branch_target) stats_block.branch_target_misses[distance_slot(e)]++;
  q.ring[q.ring_tail] = {e.address, 1, index, e.l2_result};
  q.outstanding++;
  q.ring_tail = (q.ring_tail + 1) % PMC_L2_ENTRIES;
  if (q.ring_tail == q.ring_head) {
    dump_ring();
    sim_error("pmc_l2 overflow 2\n", current_record_pc());
  }
}

inline bool may_send() { return q.outstanding < umc_config.max_pmc_requests; }

// One program-cache lookup of the access stage.
void access_program_cache(fetch_queue_entry& e) {
  const uint32_t result = fetch_access_hook(e.address, l1p_cache, kPacket);
  if (e.branch_target) stats_block.branch_target_refs[distance_slot(e)]++;
  e.l2_result = l2_result_word;
  umc_take_l2_writeback(l2_result_word);
  e.phase = 1;
  switch (result & 3) {
    case CACHE_MISS:
      e.pending = 1;
      break;
    case CACHE_HIT:
      e.pending = 0;
      break;
    case CACHE_SRAM:
      e.pending = 0;
      e.wait_limit = (result >> CACHE_WAIT_SHIFT) & 0xFFFF;
      break;
    default:
      // A data-cache region under the Lumet model: the packet comes from the data side at once
      // (nothing else would ever complete it and the CPU would wait forever).
      e.pending = 0;
      stats_block.pmc_dmc_accesses++;
      break;
  }
}

// A packet overtaken by a branch: remembered by the entry that replaces it when its
// second-level response is still due, then invalidated.
void discard(uint32_t index, fetch_queue_entry& owner, const char* overflow) {
  fetch_queue_entry& e = at(index);
  if (e.valid && e.pending && e.phase == 3) {
    if (owner.dropped_count >= FQ_DROPPED) sim_error(overflow, owner.address);
    for (auto& d : owner.dropped) {
      if (!d.valid) {
        d.address = e.address;
        d.valid = 1;
        break;
      }
    }
    owner.dropped_count++;
  }
  e.valid = 0;
}

// The address-stage entry joins the queue as the access stage; the next address stage follows.
void refill() {
  fetch_queue_entry& e = at(q.address);
  e.valid = 1;
  clear_dropped(e);
  e.phase = 0;
  e.pending = 2;
  q.access = q.address;
  q.next_address = e.address + kPacket;
  q.address = next(q.address);
}

void advance() {
  fetch_queue_entry& r = at(q.ret);
  r.pbit = r.pending == 0 ? umc_predecode_packet(r.address) : at(q.consume).pbit;
  q.consume = q.ret;
  q.ret = q.access;
}

bool take_dropped(fetch_queue_entry& owner, uint32_t address) {
  for (auto& d : owner.dropped) {
    if (d.valid && d.address == address) {
      d.valid = 0;
      owner.dropped_count--;
      return true;
    }
  }
  return false;
}

}  // namespace

void umc_init() {
  std::memset(&q, 0, sizeof q);
  for (uint32_t& w : predecode_table) w = kPredecodeEmpty;
  q.consume = 0;
  q.ret = 1;
  q.access = 2;
  q.address = 3;
}

uint32_t umc_enqueue_fetch(uint32_t address, cache*) {
  const uint32_t from = current_record_pc();
  q.next_address = (address & kPacketMask) + kPacket;
  fetch_queue_entry& e = at(q.address);
  e.address = address & kPacketMask;
  e.branch_forward = address >= from ? 1 : 0;
  const uint32_t words = (e.branch_forward ? address - from : from - address) / 4;
  e.branch_distance = words <= 1 ? 0 : cache_log2(words);
  e.branch_target = 1;
  e.valid = 1;
  e.pbit = 0;
  e.phase = 0;
  e.pending = 2;
  return 0;
}

void umc_fetch_step() {
  fetch_queue_entry& c = at(q.consume);
  if (c.valid && c.pending == 1 && c.phase == 2 && may_send()) send_to_l2(q.consume);

  fetch_queue_entry& r = at(q.ret);
  if (r.valid) {
    if (r.phase == 1) {
      r.phase = 2;
    } else if (r.phase == 2) {
      r.wait_count++;
      if (r.pending == 1 && may_send()) send_to_l2(q.ret);
    }
  }

  fetch_queue_entry& a = at(q.access);
  if (a.valid) {
    if (a.phase == 0) {
      access_program_cache(a);
    } else if (a.phase == 1) {
      a.wait_count++;
      if (a.pending == 1) a.phase = 2;
    }
  }

  fetch_queue_entry& n = at(q.address);
  n.address = q.next_address;
  n.branch_target = 0;
  n.valid = 0;
  clear_dropped(n);
  n.phase = 0;
  n.pending = 2;
  n.wait_count = 0;
}

void umc_step() {
  const uint32_t hold = fetch_state.fetch_idle;
  fetch_queue_entry& c = at(q.consume);
  if (!hold && c.valid && c.pending == 0 && c.wait_count >= c.wait_limit) {
    advance();
    refill();
    return;
  }
  c.wait_count++;
  if (!hold) {
    stall_status |= STALL_L1P;
    if (c.valid) return;
  }
  fetch_queue_entry& r = at(q.ret);
  if (r.valid && r.branch_target) {
    discard(q.consume, r, "Dropped overflow 1");
    advance();
    refill();
    return;
  }
  fetch_queue_entry& a = at(q.access);
  if (a.valid && a.branch_target) {
    discard(q.ret, a, "Dropped overflow 2");
    q.ret = q.access;
    refill();
    return;
  }
  fetch_queue_entry& n = at(q.address);
  if (n.valid && n.branch_target) {
    // The refill clears the dropped list of the entry it moves, so the discarded packet is
    // recorded after it: its late response must still be matched.
    const uint32_t old_access = q.access;
    refill();
    discard(old_access, n, "Dropped overflow 3");
  }
}

uint32_t fetch_packet_ready() {
  fetch_queue_entry& c = at(q.consume);
  if (!c.valid || c.pending != 0 || c.dropped_count != 0) return 0;
  if (c.wait_count >= c.wait_limit) return 1;
  c.wait_count++;
  return 0;
}

uint32_t fetch_packet_is_branch_target() {
  const fetch_queue_entry& c = at(q.consume);
  return c.valid && c.branch_target ? 1 : 0;
}

uint32_t fetch_packet_pbit() { return at(q.consume).pbit; }

void umc_set_request_flag(uint32_t flag) { q.request_flag = flag; }

uint32_t umc_predecode_packet(uint32_t address) {
  uint32_t& slot = predecode_table[(address >> 5) & (kPredecodeEntries - 1)];
  if (slot != kPredecodeEmpty && (slot & ~1u) == address) return slot & 1;
  uint32_t pbit = 0;
  if (instruction_store) {
    PredecodedInstruction* const saved = cur_insn;
    auto lookup = [](uint32_t pc) {
      PredecodedInstruction* r = insn_store_entry(pc);
      if (r->pc != pc) {
        cur_insn = r;  // the decoder fills the record cur_insn designates
        decode_instruction(pc, 0);
      }
      return r;
    };
    PredecodedInstruction* r = lookup(address);
    if (r->insn_id == INSN_COMPACT_HEADER) r = lookup(address - 4);
    if (r->length == 2) r = lookup(r->pc + 2);
    pbit = r->p_bit ? 1 : 0;
    cur_insn = saved;
  }
  slot = address | pbit;
  return pbit;
}

void pmc_l2_response(uint32_t address, uint32_t index) {
  fetch_queue_entry& e = at(index % FQ_ENTRIES);
  if (e.valid && e.phase != 0 && e.address == address && e.pending) {
    e.pending = 0;
    q.outstanding--;
    return;
  }
  if (q.outstanding == 0) sim_error("PMC request underflow!!\n", current_record_pc());
  for (uint32_t stage : {q.consume, q.ret, q.access})
    if (take_dropped(at(stage), address)) break;
  q.outstanding--;
}
