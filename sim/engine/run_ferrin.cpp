// The run loops of the two Ferrin generations. A cycle is a normal cycle (one execute packet, as
// in the other loops) while the loop buffer is idle and a SPLOOP-mode cycle (the loop buffer's
// issue and control) while a loop runs. Nothing stalls at once: cross-path hits and bank
// conflicts set stall reasons, and a cycle that begins with a stall reason issues nothing.
//
// The loops return to their caller only when the loop buffer's halt request fires; otherwise the
// run ends inside something they call, as in the other loops.
#include <cstdio>

#include "sim/engine/fetch_models.h"
#include "sim/engine/loop_buffer.h"
#include "sim/engine/run_steps.h"

using namespace run_steps;

namespace {

// -xortrace: the packet's PC and the exclusive OR of the 64 general registers.
void xor_trace_line() {
  uint32_t x = 0;
  for (uint32_t i = 0; i < REG_COUNT; ++i) x ^= reg_file[i];
  std::fprintf(stderr, "X:[%08x] %08x\n", PC, x);
}

// After an interrupt returned into a loop: only the loop start of the packet at PC executes.
// What stands before it is counted as issued, what follows it is passed over; no units, no
// cross-path test.
template <bool Profiling>
void restart_scan() {
  sploop_restart = 0;
  bool started = false;
  PredecodedInstruction* r;
  do {
    r = insn_store_entry(PC);
    cur_insn = r;
    if (r->pc != PC) decode_instruction(PC, 1);
    note_record<Profiling>(*r);
    if (!started) {
      if (is_loop_start(r->insn_id)) {
        r->handler();
        r = cur_insn;
        started = true;
      }
      ++insts_executed;
      previous_pc = PC;
      if (PcStats* s = counting<Profiling>(r)) {
        conflict_graph_step();
        s->executions++;
      }
      path_step<Profiling>(r);
    }
    PC += r->length;
  } while (r->p_bit);
}

// Packet end: the unit-conflict stop, the bank test of the eight 4-byte banks (a conflict stalls
// the next cycle, and counts for the record looked up last), the stores.
template <bool Profiling>
inline void close_packet(uint32_t conflicts) {
  if (conflicts && !engine_opts.noerror) unit_conflict_stop(conflicts);
  if (engine_opts.mem_banks && packet_data_accesses.count == 2 && k3000_bank_conflict()) {
    stall_status |= STALL_MEM;
    if (PcStats* s = last_record_counting<Profiling>()) s->bank_conflict_stalls++;
  }
  end_packet();
}

// Ring step: interrupt staging, the commit of the new slot, the unpack of the written control
// registers, saturation.
template <bool FloatingPoint>
inline void ring_step() {
  stage_interrupt_flags();
  clear_unit_use_row();
  drain_delayed_writes();
  unpack_dirty_control_registers<FloatingPoint ? CREG_ALL : (CREG_FIXED_POINT | CREG_TSR)>();
  advance_ssr_stages();
  commit_saturation();
}

// The end of every pass, stall cycles included.
template <bool Profiling>
inline void cycle_tail(bool dmc) {
  if (dmc) umc_stall_bits_hook();
  tick_cycles(1);
  cycle_count += 1;
  count_packet_cycles<Profiling>();
}

template <bool Profiling>
inline void normal_cycle_issue(PacketLink& link) {
  uint32_t conflicts = 0;
  issue_packet_records(link, [&](const PredecodedInstruction& i) { account_issued<Profiling>(i, conflicts); });
  close_packet<Profiling>(conflicts);
}

// The program-fetch step at the start of a pass (with a program cache): the controller's fetch
// step while a stall is pending; else the L1P model's advance, in SPLOOP mode only while the body
// or the code after the loop is being fetched.
inline void fetch_step(bool sploop_mode) {
  if (stall_status || (sploop_mode && !sploop.fetching && !sploop.post_fetching))
    umc_ops.fetch_step();
  else
    fetch_advance_l1p();
}

template <bool Profiling, bool Intervals, bool FloatingPoint, bool XorTrace>
int ferrin_cycles() {
  note_entry_record<Profiling>();
  packet_units = 0;
  const bool l1p = l1p_cache != nullptr;
  uint64_t interval_end = engine_opts.time_prof_interval;
  const bool dmc = l1d_cache != nullptr && dmc_service_hook != nullptr;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    if (l1p) fetch_step(!(sploop.sploop_state & SPLOOP_IDLE));
    if (stall_status) {
      stats_block.stall_cycles++;
      stats_block.stall_by_cause[stall_status & 0xFF]++;
      stall_status = 0;
      cycle_tail<Profiling>(dmc);
      continue;
    }

    if (sploop.sploop_state & SPLOOP_IDLE) {
      // Normal cycle.
      if (nop_counter) {
        --nop_counter;
      } else {
        branch_landed = 0;
        profile_cycle_fetch<Intervals>();
        if (tsr_fields.splx && sploop_restart) {
          restart_scan<Profiling>();
          close_packet<Profiling>(0);
        } else {
          if (XorTrace) xor_trace_line();
          normal_cycle_issue<Profiling>(link);
        }
      }
      if (dmc) dmc_service_hook();
      scheduled_cache_invalidation();
      stats_block.issue_histogram[packet_units & 0x7FF]++;
      packet_units = 0;
      ring_step<FloatingPoint>();
      take_pending_exceptions();
      core_cycle_count += 1;
      if (interrupt_block_count)
        --interrupt_block_count;
      else if (interrupt_due())
        interrupt_or_hold_off();
      record_register_history();
      if (FloatingPoint) drain_delayed_calls();
      if (branch_landed) sploop.sploop_next_state = SPLOOP_IDLE;  // a loop started now does not begin
      sploop.sploop_state = sploop.sploop_next_state;
      stats_block.stall_by_cause[0]++;
      end_path_branch_cycle<Profiling>();
      if (l1p) umc_ops.step();
      cycle_tail<Profiling>(dmc);
      continue;
    }

    // SPLOOP-mode cycle.
    uint32_t conflicts;
    if (sploop_issue<Profiling, Intervals>(conflicts)) return 0;
    if (conflicts && !engine_opts.noerror) unit_conflict_stop(conflicts);
    scheduled_cache_invalidation();
    stats_block.issue_histogram[packet_units & 0x7FF]++;
    packet_units = 0;
    close_packet<Profiling>(0);
    ring_step<FloatingPoint>();
    record_register_history();
    if (FloatingPoint) drain_delayed_calls();
    sploop_end_cycle();
    sploop.sploop_state = sploop.sploop_next_state;
    if (dmc) dmc_service_hook();
    if (interrupt_block_count) --interrupt_block_count;
    stats_block.stall_by_cause[0]++;
    core_cycle_count += 1;
    if (l1p && (sploop.fetching || sploop.post_fetching)) umc_ops.step();
    cycle_tail<Profiling>(dmc);
    if (sploop.sploop_state & SPLOOP_IDLE) sploop_leave();
  }
}

// The variant for the options of the run, chosen once.
template <bool FloatingPoint, bool XorTrace>
int ferrin_run() {
  const bool intervals = interval_profiling();
  if (engine_opts.prof_requested)
    return intervals ? ferrin_cycles<true, true, FloatingPoint, XorTrace>()
                     : ferrin_cycles<true, false, FloatingPoint, XorTrace>();
  return intervals ? ferrin_cycles<false, true, FloatingPoint, XorTrace>()
                   : ferrin_cycles<false, false, FloatingPoint, XorTrace>();
}

}  // namespace

int run_ferrin(int, int) {
  if (engine_opts.xortrace) return ferrin_run<false, true>();
  return ferrin_run<false, false>();
}

int run_ferrin_fp(int, int) { return ferrin_run<true, false>(); }
