// Steps of a cycle that the run loops share (sim/engine/run_loop.cpp, run_ferrin.cpp and the loop
// buffer): issue of one instruction, interrupt staging and test, the unit-conflict stop, per-PC
// counting and the bank test of the eight 4-byte banks.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "sim/engine/decoder.h"
#include "sim/engine/path_profile.h"
#include "sim/engine/run_loop.h"

namespace run_steps {

// Where the last issued packet left off: PC after it, and the store entry of that PC (its last
// record's `next`). A loop keeps one across its cycles: a packet that follows the last one in
// memory needs no store lookup; after a branch, an interrupt or anything else that moved PC, the
// entry of PC is looked up.
struct PacketLink {
  uint32_t pc;
  PredecodedInstruction* entry;
};
inline PacketLink packet_link_at_pc() { return {PC, insn_store_entry(PC)}; }

// How a packet's walk moves on from a record. `AnyLength`, right for every generation: PC by the
// record's length, and the next record read after the handler. `Words`, only for the generations
// without compact forms (the front end runs no Ferrin file elsewhere, -fast included): every record
// is one 32-bit word, so PC moves on by 4, and a record's `next` is the entry after its own
// whatever the entry holds (a handler that decodes another PC into its own entry leaves it as it
// was), so the walk reads it before the handler runs and the next record's entry is known early.
// The fast loop walks by words; the cycle loops measured slower so (one more register held across
// each handler call) and walk by any length.
enum class Walk { AnyLength, Words };

// Issues the execute packet at link.pc, where the last packet left PC (a loop that knows nothing
// moved PC since): each instruction up to the one without the parallel bit. Each record after the
// first is its predecessor's `next` (the entry of the following PC), and a record whose tag is not
// its PC (blank, empty, or taken by another PC) is decoded there first. Each handler runs with PC
// and cur_insn designating its instruction (a handler that looks at other records puts cur_insn
// back); then previous_pc is its PC and `account` sees its record. Leaves PC after the packet, and
// `link` there; answers the packet's last record.
template <Walk How, class Account>
inline PredecodedInstruction* issue_linked_packet(PacketLink& link, Account account) {
  constexpr bool kWords = How == Walk::Words;
  uint32_t pc = link.pc;
  PredecodedInstruction* r = link.entry;
  for (;;) {
    cur_insn = r;
    if (r->pc != pc) decode_instruction(pc, 1);
    PredecodedInstruction* const next_word = kWords ? r->next : nullptr;
    r->handler();
    assert(cur_insn == r);
    previous_pc = pc;
    account(*r);
    assert(!kWords || (r->length == 4 && r->next == next_word));
    pc += kWords ? 4 : r->length;
    PC = pc;
    PredecodedInstruction* const next = kWords ? next_word : r->next;
    if (!r->p_bit) {
      link = {pc, next};
      return r;
    }
    r = next;
  }
}

// The link follows PC when a branch, an interrupt or anything else moved it: the entry of PC.
inline void relink(PacketLink& link) {
  if (PC != link.pc) link = {PC, insn_store_slot(PC)};
}

// Issues the execute packet at PC (the link follows it first).
template <class Account>
inline PredecodedInstruction* issue_packet_records(PacketLink& link, Account account) {
  relink(link);
  return issue_linked_packet<Walk::AnyLength>(link, account);
}

inline void stage_interrupt_flags() {
  creg.IFR = (creg.IFR | creg.isr_stage2) & ~creg.icr_stage2;
  creg.isr_stage2 = creg.ISR;
  creg.ISR = 0;
  // ISR/ICR and their staged copies are neighbouring words of creg. Left alone, the compiler moves
  // each pair as one 8-byte word, and depending on where the linker puts creg that word straddles
  // a cache line or a page: the next cycle's reads of the staged words then wait for the store to
  // drain (on bench.out that was a quarter of the cycle loop's time). The fence keeps them separate
  // 4-byte accesses and emits no instruction.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  creg.icr_stage2 = creg.ICR;
  creg.ICR = 0;
}

// -pemmet: the periodic cache invalidation that is due (no hook without -pemmet).
inline void scheduled_cache_invalidation() {
  if (pemmet_invalidate_hook) pemmet_invalidate_hook();
}

// After a cycle that took the end-of-cycle steps: is any of them still due in the next cycle?
inline void refresh_work_due() {
  work_due = tick_active | creg.ISR | creg.ICR | creg.isr_stage2 | creg.icr_stage2 | creg.IFR |
             creg_dirty | creg_dirty_staged | sat_pending | (pemmet_invalidate_hook != nullptr);
}

// The drain of a cycle in which nothing was due: a commit may still bring unpack marks or the
// saturation flag (post_delayed_work). IFR is clear, so no interrupt can be due.
template <uint32_t Registers>
inline void drain_delayed_writes_quiet() {
  if (drain_delayed_writes() && work_due) {
    unpack_dirty_control_registers<Registers>();
    commit_saturation();
    refresh_work_due();
  }
}

// NOP cycles from the current one on, while nothing is due: each counts and commits the slot it
// enters, as the loops' quiet cycle does, with the counts and the ring slot kept in registers until
// the run ends: when the NOP cycles are over (counted down, or a branch landing wrote the counter),
// when a commit made work due (its unpack and saturation are taken here, as
// drain_delayed_writes_quiet takes them), or, with -time_prof, before a cycle that starts with an
// interval to close (the current cycle's check has been made). `leave(slot)` is the loop's step
// for the ring slot a cycle leaves. Answers the number of cycles run.
template <uint32_t Registers, bool Intervals, class LeaveSlot>
inline uint32_t run_quiet_nop_cycles(uint64_t interval_end, LeaveSlot leave) {
  uint32_t slot = cur_ring_slot;
  uint32_t left = nop_counter;  // NOP cycles left, the current one included until it ends
  uint32_t base = left;         // base - left: the cycles run
  // The end of the run, with the work a commit made due or without.
  const auto end = [&](bool due) {
    const uint32_t n = base - left;
    nop_counter = left;
    core_cycle_count += n;
    cycle_count += n;
    cur_ring_slot = slot;
    if (due) {
      unpack_dirty_control_registers<Registers>();
      commit_saturation();
      refresh_work_due();
    }
    return n;
  };
  for (;;) {
    leave(slot);
    slot = (slot + 1) & RING_SLOT_MASK;
    --left;
    if (!ring_slot_empty(slot)) {
      nop_counter = left;  // as this cycle leaves it: a branch landing writes 0
      commit_ring_slot(slot);
      base += nop_counter - left;  // the cycles run stay base - left
      left = nop_counter;
      if (work_due) return end(true);
    }
    if (left == 0 || (Intervals && cycle_count + (base - left) >= interval_end)) return end(false);
  }
}

inline bool interrupt_due() {
  const uint32_t ifr = creg.IFR;
  if (!ifr) return false;
  const uint32_t ier = creg.ier_effective;
  return (*interrupt_mask_ptr & ier & ifr) != 0 && (ier & 2) != 0 &&
         ((ifr & 2) != 0 || creg.gie_check != 0) && core_cycle_count > last_branch_cycle + 5;
}

[[noreturn]] inline void unit_conflict_stop(uint32_t conflicts) {
  report_unit_conflict(conflicts);
  std::fflush(nullptr);
  std::exit(1);
}

// Each loop comes in variants chosen once at entry (enter_cycles): with or without per-PC counting
// (engine_opts.prof_requested: prof_enabled, switched by the start and stop profiling hooks, can
// only become 1, and records only have statistics nodes, when profiling was requested), and with
// or without interval profiling (-time_prof). Answers the node to count into now, or null.
template <bool Profiling>
inline PcStats* counting(const PredecodedInstruction* r) {
  return Profiling && prof_enabled && r ? r->pc_stats : nullptr;
}

// -conflict_graph: the program-cache line of the instruction at PC, reported when it changes (a step
// of the per-PC counting; it reports nothing without the graph).
inline void conflict_graph_step() {
  const uint32_t line = PC & cgraph_line_mask;
  if (line != cgraph_last_line) {
    cgraph_last_line = line;
    cgraph_access_hook(line);
  }
}

// -time_prof: closes the interval that is due, one per check; `end` is the loop's end of the current
// interval. Nothing is left of it in the variants without interval profiling.
template <bool Intervals>
inline void close_due_interval(uint64_t& end) {
  if (Intervals && cycle_count >= end) {
    interval_close_hook();
    end += engine_opts.time_prof_interval;
  }
}

// -time_prof without a program cache: a fetch of the fetch packet that holds PC (the cycle loops
// record one at the start of each cycle they fetch in, the loop buffer's fetch step one for each
// instruction it fetches from memory).
template <bool Intervals>
inline void profile_cycle_fetch() {
  if (Intervals && interval_fetch_hook) interval_fetch_hook(PC & ~31u);
}
// The same in the fast loop, after the execute packet: the fetch packets that the packet issued
// from `first` up to PC came from.
template <bool Intervals>
inline void profile_fetch(uint32_t first) {
  if (Intervals && interval_fetch_hook)
    for (uint32_t a = first & ~31u; a < PC; a += 32) interval_fetch_hook(a);
}

inline bool interval_profiling() { return engine_opts.time_prof && interval_close_hook; }

// Enters the variant of a cycle loop for this run. `loop` is called with two std::bool_constant
// arguments (per-PC counting, interval profiling) and never returns.
template <class Loop>
[[noreturn]] void enter_cycles(Loop loop) {
  const bool intervals = interval_profiling();
  if (engine_opts.prof_requested) {
    if (intervals) loop(std::true_type{}, std::true_type{});
    loop(std::true_type{}, std::false_type{});
  }
  if (intervals) loop(std::false_type{}, std::true_type{});
  loop(std::false_type{}, std::false_type{});
  std::abort();  // the loops do not return
}

// A marked branch issued in the cycle of the last branch takes a path-profiling step while
// profiling is on (-start_prof and -stop_prof bound the path profile as they bound the others).
template <bool Profiling>
inline void path_step(const PredecodedInstruction* r) {
  if (Profiling && r->path_mark && engine_opts.path_depth && prof_enabled && last_branch_cycle == core_cycle_count)
    path_profile_step(r);
}

// The end of a cycle clears path_branch_flag for the next packet where it can be read: only the
// path profile reads it, and only the variants with per-PC counting step the profile (path_step).
// The others leave it as the last taken branch set it.
template <bool Profiling>
inline void end_path_branch_cycle() {
  if (Profiling) path_branch_flag = 0;
}

// The record just looked up is the one the cycle counts into (last_record_stats); at a loop's
// entry, the record cur_insn designates (the reset's choice), if any.
template <bool Profiling>
inline void note_record(const PredecodedInstruction& r) {
  if (Profiling) last_record_stats = r.pc_stats;
}
template <bool Profiling>
inline void note_entry_record() {
  if (Profiling) last_record_stats = cur_insn ? cur_insn->pc_stats : nullptr;
}
// The node to count the cycle's stalls and packet cycles into now, or null.
template <bool Profiling>
inline PcStats* last_record_counting() {
  return Profiling && prof_enabled ? last_record_stats : nullptr;
}
template <bool Profiling>
inline void count_packet_cycles(uint32_t n = 1) {
  if (PcStats* s = last_record_counting<Profiling>()) s->packet_cycles += n;
}

// Two data accesses of one packet in banks of 2^shift bytes: do their bank masks meet?
inline bool banks_meet(uint32_t shift, uint32_t mask) {
  const PacketDataAccesses& a = packet_data_accesses;
  return ((a.bank_mask[0] << ((a.address[0] >> shift) & mask)) &
          (a.bank_mask[1] << ((a.address[1] >> shift) & mask))) != 0;
}

// The bank test of the second fixed-point generation: eight 4-byte banks whose masks must meet;
// even then two loads of one word never conflict, and two stores into one doubleword only when
// their bytes overlap as well.
inline bool k3000_bank_conflict() {
  const PacketDataAccesses& a = packet_data_accesses;
  if (!banks_meet(2, 7)) return false;
  if (a.load_count == 2) return (a.address[0] >> 2) != (a.address[1] >> 2);
  if (a.load_count == 0 && (a.address[0] >> 3) == (a.address[1] >> 3))
    return ((a.byte_mask[0] << (a.address[0] & 7)) & (a.byte_mask[1] << (a.address[1] & 7))) != 0;
  return true;
}

// Clears the registers booked for the cycle of `slot`, which the ring is about to leave.
inline void clear_unit_use_row_of(uint32_t slot) {
  unit_use_table[slot][0] = 0;
  unit_use_table[slot][1] = 0;
}
inline void clear_unit_use_row() { clear_unit_use_row_of(cur_ring_slot); }

inline void clear_packet_accesses() {
  packet_data_accesses.count = 0;
  packet_data_accesses.load_count = 0;
}

// The end of an issued packet in the cycle loops: its stores reach memory, after its loads.
inline void end_packet() {
  clear_packet_accesses();
  mem_write_pending_stores();
  stats_block.execute_packets++;
}
// The same in the fast and K3000 loops, which leave the stores to the test that ends the cycle
// (cycle_steps_due).
inline void end_packet_but_stores() {
  clear_packet_accesses();
  stats_block.execute_packets++;
}

// The test that ends a cycle of the fast and K3000 loops, right after the packet (nothing of the
// cycle's end has happened yet): one load sees both work_due and the packet's stores. Writes the
// stores, if any, and answers whether the end-of-cycle steps are due (work_due, or `always`).
inline bool cycle_steps_due(bool always = false) {
  if (!(cycle_work_waiting() | always)) return false;
  mem_write_pending_stores();
  return work_due | always;
}

// What the end of a core cycle steps besides the counts: the tick; the scheduled cache invalidation
// of -pemmet and the tick; or nothing (a cycle in which nothing is due: work_due is clear).
enum CoreCycleSteps { STEP_TICK, STEP_INVALIDATE_AND_TICK, STEP_NOTHING_DUE };

// The end of a core cycle in which the clock moves at once (K3000 and K5000): the steps, both
// cycle counts, the issue histogram of the cycle's units and the per-PC packet cycle. A loop that
// ends its cycles in two ways counts the core cycle before it chooses (core_cycle_ends), then
// takes the rest (core_cycle_rest).
template <bool Profiling>
inline void core_cycle_ends() {
  end_path_branch_cycle<Profiling>();
  core_cycle_count += 1;
}
template <bool Profiling, CoreCycleSteps Steps = STEP_TICK>
inline void core_cycle_rest(uint32_t units) {
  if (Steps == STEP_INVALIDATE_AND_TICK) scheduled_cache_invalidation();
  if (Steps != STEP_NOTHING_DUE) tick_cycles(1);
  stats_block.issue_histogram[units & 0x7FF]++;
  cycle_count += 1;
  count_packet_cycles<Profiling>();
}
template <bool Profiling, CoreCycleSteps Steps = STEP_TICK>
inline void end_core_cycle(uint32_t units) {
  core_cycle_ends<Profiling>();
  core_cycle_rest<Profiling, Steps>(units);
}

// Books register writes into `word` of unit_use_table counted from the row of `slot` (a record's
// unit_use_word: the cycle they land in, and their side).
inline void book_writes_in(uint32_t slot, uint32_t word, uint32_t bits) {
  unit_use_words()[(slot * 4 + word) & (RING_SLOTS * 4 - 1)] |= bits;
}

// Books the record's register writes for the cycle they land in and tests its cross-path reads
// against the other side's writes landing now; answers the hit (0 or 1). `slot` is cur_ring_slot
// (a loop may read it once per packet: no handler moves the ring).
inline uint32_t book_units_in(const PredecodedInstruction& r, uint32_t slot) {
  assert(r.unit_use_word == unit_use_word_of(r));
  book_writes_in(slot, r.unit_use_word, r.write_bits);
  return r.cross_read_bits && (unit_use_words()[slot * 4 + (r.side ^ 1)] & r.cross_read_bits) != 0;
}
inline uint32_t book_units(const PredecodedInstruction& r) { return book_units_in(r, cur_ring_slot); }

// Adds the record's units to the cycle's; a unit used twice goes into the conflict bits.
inline void join_packet(const PredecodedInstruction& r, uint32_t& conflicts) {
  conflicts |= r.unit_bits & packet_units;
  packet_units |= r.unit_bits;
}

// The accounting of an instruction issued from program memory in the loops that stall in the
// following cycle (Lumet and Ferrin timing): counts, units, and a cross-path hit as the stall
// reason of the next cycle.
template <bool Profiling>
inline void account_issued(const PredecodedInstruction& r, uint32_t& conflicts) {
  note_record<Profiling>(r);
  const uint32_t hit = book_units(r);
  ++insts_executed;
  if (PcStats* s = counting<Profiling>(&r)) {
    conflict_graph_step();
    s->executions++;
    s->cross_path_stalls += hit;
  }
  path_step<Profiling>(&r);
  join_packet(r, conflicts);
  stall_status |= hit * STALL_XP;
}

// The same for an instruction issued at PC outside issue_packet_records (the loop buffer).
template <bool Profiling>
inline void account_fetched(const PredecodedInstruction& r, uint32_t& conflicts) {
  previous_pc = PC;
  account_issued<Profiling>(r, conflicts);
}

// Moves the pending exceptions into EFR and takes them, when exceptions are enabled. Bits 30 and
// 31 wait while the non-maskable interrupt is disabled; with nothing else pending there is nothing
// to take yet (an empty EFR would end the run as invalid).
inline void take_pending_exceptions() {
  if (!creg.pending_exceptions || !tsr_fields.gee) return;
  uint32_t efr = creg.pending_exceptions & 0x3;
  if (creg.ier_effective & 2) efr |= creg.pending_exceptions & 0xC0000000u;
  if (!efr) return;
  creg.EFR = efr;
  creg.pending_exceptions &= ~efr;
  exception_entry();
}

}  // namespace run_steps
