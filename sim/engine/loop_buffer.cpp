// The loop buffer. A loop start switches the core into SPLOOP mode: the body is fetched once and
// recorded row by row (one row per cycle of the iteration interval), and from then on issued from
// the buffer every ii cycles, later stages of earlier iterations beside the first stage of the
// next. The drain lets the iterations in flight finish; a reload starts a new pass of the loop
// from the buffer.
//
// Rows hold the records of the instruction store, so issuing from the buffer needs no lookup; an
// entry whose record has since been taken by another PC is decoded into it again.
#include "sim/engine/loop_buffer.h"

#include <cstdio>
#include <cstdlib>

#include "sim/engine/run_steps.h"

using namespace run_steps;

namespace {

// ---------------------------------------------------------------------------------------------
// Fatal stops of the loop buffer (exit status -1)
// ---------------------------------------------------------------------------------------------

[[noreturn]] void loop_buffer_stop() {
  std::fflush(nullptr);
  std::exit(-1);
}

// A row holds one execute packet's worth: eight entries.
[[noreturn]] void row_overflow(uint32_t row) {
  std::fflush(stdout);
  std::fprintf(stderr, "SPLOOP [%08x]: more than %u instructions in loop buffer row %u\n", sploop.loop_pc,
               SPLOOP_ROW_ENTRIES, row);
  loop_buffer_stop();
}

// The body has been recorded for as long as a body can be without SPKERNEL or SPKERNELR.
[[noreturn]] void body_without_end() {
  std::fflush(stdout);
  std::fprintf(stderr, "SPLOOP [%08x]: no SPKERNEL within %u cycles of the loop body\n", sploop.loop_pc,
               sploop.load_cycle);
  loop_buffer_stop();
}

// A reload that would need a second drain before the running one ends.
[[noreturn]] void exception_a(uint32_t time_to_drain) {
  std::fflush(stdout);
  std::fprintf(stderr, "SPLOOP [%08x]: Draining while draining exception A\n", sploop.loop_pc);
  std::fprintf(stderr, "time_to_drain %u > (%u * (%u + 1))\n", time_to_drain, sploop.ii, sploop.iterations);
  loop_buffer_stop();
}

// A reload with no iteration while a drain runs.
[[noreturn]] void exception_b() {
  std::fflush(stdout);
  std::fprintf(stderr, "SPLOOP [%08x]: Draining while draining exception B\n", sploop.loop_pc);
  loop_buffer_stop();
}

// The length of a body before SPKERNEL sets it.
constexpr uint32_t kOpenLength = 0x7FFF;
constexpr uint32_t kNoPoint = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Issue
// ---------------------------------------------------------------------------------------------

// An instruction fetched from program memory and issued at once (masked, not bufferable, or
// fetched while nothing is recorded). Its NOP count becomes the core's; a cross-path hit stalls
// the next cycle.
template <bool Profiling>
void fetched_issue(uint32_t& conflicts) {
  cur_insn->handler();
  const PredecodedInstruction& r = *cur_insn;
  if (r.nop_cycles) nop_counter = r.nop_cycles;
  account_fetched<Profiling>(r, conflicts);
}

// An instruction issued from the buffer. Units masked by SPMASK in this cycle do not issue; a
// cross-path hit marks IERR instead of stalling; the NOP count is not taken. Answers whether the
// handler ran.
template <bool Profiling>
bool buffered_issue(const SploopEntry& e, uint32_t& conflicts) {
  cur_insn = e.insn;
  if (cur_insn->pc != e.pc) decode_instruction(e.pc, 1);
  if (cur_insn->unit_bits & sploop.spmask) return false;
  cur_insn->handler();
  const PredecodedInstruction& r = *cur_insn;
  previous_pc = e.pc;
  const uint32_t hit = book_units(r);
  if (hit) creg.IERR |= 0x80;
  ++insts_executed;
  ++loop_buffer_insts;
  join_packet(r, conflicts);
  if (PcStats* s = counting<Profiling>(&r)) {
    s->executions++;
    s->cross_path_stalls += hit;
  }
  return true;
}

// The instructions a fetch step hands to the recording step (at most one fetch packet's worth of
// execute packet: 8 words, or 14 compact halves): each one's PC and store entry. The PC is kept
// apart: a later instruction of the packet may take the same entry (a small store), and the
// buffer decodes the PC into it again when it issues.
struct RecordList {
  uint32_t pc[16];
  PredecodedInstruction* insn[16];
  uint32_t count;
};

// Fetch step: the execute packet at PC, or one cycle of the NOP count.
template <bool Profiling, bool Intervals>
void fetch_step(RecordList& list, uint32_t& conflicts) {
  SploopState& s = sploop;
  if (nop_counter) {
    --nop_counter;
  } else {
    PredecodedInstruction* r;
    do {
      r = insn_store_entry(PC);
      cur_insn = r;
      if (r->pc != PC) decode_instruction(PC, 1);
      note_record<Profiling>(*r);
      // -time_prof without a program cache: each fetched instruction is a fetch.
      profile_cycle_fetch<Intervals>();
      if (r->unit_bits & s.spmask) {
        // SPMASK: issued from memory, never recorded; after a restart it ran before the interrupt.
        if (!s.restarted) {
          fetched_issue<Profiling>(conflicts);
          r = cur_insn;
        }
      } else if (!r->loop_buffer_ok || !s.loading) {
        fetched_issue<Profiling>(conflicts);
        r = cur_insn;
      } else {
        if (list.count == sizeof list.insn / sizeof list.insn[0]) row_overflow(s.row);
        list.pc[list.count] = PC;
        list.insn[list.count++] = r;
        if (r->nop_cycles) nop_counter = r->nop_cycles;
      }
      // Every fetched instruction, issued, recorded or passed over, is a fetch of its line.
      if (Profiling && prof_enabled) conflict_graph_step();
      PC += r->length;
    } while (r->p_bit);
  }
  if (s.restarted) s.spmask = 0;
}

// Recording step: the listed records go into the current row; the cycle that reaches the body's
// length completes it.
void record_step(const RecordList& list) {
  SploopState& s = sploop;
  const uint32_t row = s.row;
  uint32_t n = s.entry_count[row];
  if (n + list.count > SPLOOP_ROW_ENTRIES) row_overflow(row);
  for (uint32_t i = 0; i < list.count; ++i) {
    SploopEntry& e = s.entries[row][n + i];
    e.stamp = s.load_cycle;
    e.pc = list.pc[i];
    e.insn = list.insn[i];
    e.enabled = s.enable_value;
  }
  s.entry_count[row] = n + list.count;
  s.load_cycle += 1;
  if (s.length == kOpenLength && s.load_cycle >= kOpenLength) body_without_end();
  if (s.load_cycle == s.length) {
    s.restarted = 0;
    s.loading = 0;
    s.fetching = 0;
    s.phase = 1;
    s.first_cycle = 0;
    s.sploop_next_state = SPLOOP_KERNEL;
  }
}

// Reload step: the entries of the current row recorded up to this cycle of the body may issue
// again; the cycle that reaches the length of the pass completes the reload.
void reload_step() {
  SploopState& s = sploop;
  const uint32_t row = s.row;
  const uint32_t n = s.entry_count[row];
  uint32_t i = s.reload_index[row];
  while (i < n && s.entries[row][i].stamp <= s.load_cycle) s.entries[row][i++].enabled = s.enable_value;
  s.reload_index[row] = i;
  s.load_cycle += 1;
  if (s.load_cycle == s.reload_length) {
    s.length = s.load_cycle;
    s.reload_done = 1;
    s.phase = 1;
    s.first_cycle = 0;
    s.sploop_next_state = SPLOOP_KERNEL;
    s.post_fetching = 0;
    s.reloading = 0;
    s.restarted = 0;
  }
}

// Drain step: in the row it visits, the stages that have ended retire (and are disabled when the
// drain disables); the later ones issue until a disabled entry.
template <bool Profiling>
void drain_step(uint32_t& conflicts) {
  SploopState& s = sploop;
  const uint32_t row = s.drain_row;
  const uint32_t n = s.entry_count[row];
  uint32_t i = s.drain_index[row];
  for (; i < n && s.entries[row][i].stamp <= s.drain_cycle; ++i)
    if (s.drain_disables) s.entries[row][i].enabled = 0;
  s.drain_index[row] = i;
  for (; i < n; ++i) {
    const SploopEntry& e = s.entries[row][i];
    if (e.stamp <= s.drain_cycle) continue;
    if (!e.enabled) break;
    buffered_issue<Profiling>(e, conflicts);
  }
  s.drain_row = s.drain_row + 1 == s.ii ? 0 : s.drain_row + 1;
  s.drain_cycle += 1;
  if (s.drain_cycle >= s.length - s.ii) {
    for (uint32_t r = 0; r < s.ii; ++r) {
      if (s.drain_disables) {
        for (uint32_t k = s.drain_index[r]; k < s.entry_count[r]; ++k)
          if (s.entries[r][k].stamp <= s.length) s.entries[r][k].enabled = 0;
      }
      s.drain_index[r] = 0;
    }
    s.draining = 0;
    s.drain_row = 0;
    s.drain_disables = 0;
  }
}

// Kernel step: the enabled entries of the current row recorded before this cycle's end issue in
// order. A halt request above 1 seen right after a handler makes the run loop return.
template <bool Profiling>
bool kernel_step(uint32_t& conflicts) {
  SploopState& s = sploop;
  const uint32_t row = s.row;
  const uint32_t n = s.entry_count[row];
  const uint32_t stamp_limit = s.load_cycle;
  for (uint32_t k = 0; k < n; ++k) {
    const SploopEntry& e = s.entries[row][k];
    if (e.stamp >= stamp_limit || !e.enabled) break;
    if (!buffered_issue<Profiling>(e, conflicts)) continue;
    if (halt_request > 1) {
      halt_request = 1;
      return true;
    }
    halt_request = 0;
  }
  return false;
}

}  // namespace

template <bool Profiling, bool Intervals>
bool sploop_issue(uint32_t& conflicts) {
  SploopState& s = sploop;
  tsr_fields.splx = 1;
  branch_landed = 0;
  s.spmask = 0;
  conflicts = 0;
  RecordList list;
  list.count = 0;

  if (s.fetching || s.post_fetching)
    fetch_step<Profiling, Intervals>(list, conflicts);
  else if (nop_counter)
    --nop_counter;
  if (s.loading) record_step(list);
  if (s.reloading) reload_step();

  PredecodedInstruction* const held = cur_insn;
  if (s.draining) drain_step<Profiling>(conflicts);
  if (s.issuing && kernel_step<Profiling>(conflicts)) return true;
  cur_insn = held;
  return false;
}

template bool sploop_issue<false, false>(uint32_t&);
template bool sploop_issue<false, true>(uint32_t&);
template bool sploop_issue<true, false>(uint32_t&);
template bool sploop_issue<true, true>(uint32_t&);

// ---------------------------------------------------------------------------------------------
// Control at the end of a SPLOOP-mode cycle
// ---------------------------------------------------------------------------------------------

namespace {

// The loop stops starting iterations; the drain begins with the next cycle.
void start_drain() {
  SploopState& s = sploop;
  s.terminating = 1;
  s.sploop_next_state = SPLOOP_DRAINING;
  s.draining = 1;
  s.drain_disables = 1;
  s.issuing = 0;
  s.drain_row = 0;
  s.drain_cycle = 0;
}

// The interrupt conditions of the normal cycle on a flag word p.
inline bool interrupt_wanted(uint32_t p) {
  const uint32_t ier = creg.ier_effective;
  return (ier & p) != 0 && (ier & 2) != 0 && core_cycle_count > last_branch_cycle + 5 &&
         ((p & 2) != 0 || creg.gie_check != 0);
}

// At an iteration boundary of a running loop: an interrupt whose flag the history shows is taken
// by draining the loop first, unless fewer iterations are left than the loop has stages (then the
// loop runs out first). Answers true when the interrupt drain starts.
bool boundary_interrupt() {
  SploopState& s = sploop;
  if (s.loading || s.reload_now || s.reloading || s.kernel_cycles < 2 || s.first_cycle) return false;
  if (!interrupt_wanted(register_history[cur_ring_slot & 7].IFR)) return false;
  if (s.counted && s.iterations < (s.ii + s.length - 1) / s.ii) return false;
  s.issuing = 0;
  s.interrupt_pending = 1;
  s.terminating = 1;
  s.draining = 1;
  s.drain_disables = 1;
  s.post_loop_armed = kNoPoint;
  s.drain_row = 0;
  s.drain_cycle = 0;
  s.phase = 2;
  return true;
}

// A new pass of the loop from the buffer, RILC iterations as the history shows it.
void start_reload() {
  SploopState& s = sploop;
  s.reload_now = 0;
  s.phase = 0;
  s.kernel_cycles = 0;
  s.row = 0;
  s.reloading = 1;
  s.reload_length = s.length;
  for (uint32_t r = 0; r < s.ii; ++r) s.reload_index[r] = 0;
  s.load_cycle = 0;
  const uint32_t n = register_history[cur_ring_slot & 7].RILC;
  if (n) {
    s.iterations = n - 1;
    s.enable_value = 1;
    s.terminating = 0;
    s.sploop_next_state = SPLOOP_LOADING;
    if (s.draining || s.issuing) {
      const uint32_t time_to_drain = s.reload_length - s.ii - (s.draining ? s.drain_cycle : 0);
      if ((s.iterations + 1) * s.ii < time_to_drain) exception_a(time_to_drain);
    }
    if (s.drain_cycle == 0) {
      // The epilog of the finished pass runs on beside the new one, disabling nothing.
      s.drain_disables = 0;
      s.draining = 1;
    }
    s.issuing = 1;
  } else {
    if (s.draining) exception_b();
    s.enable_value = 0;
    s.terminating = 1;
    s.draining = 1;
    s.drain_disables = 1;
    s.drain_row = 0;
    s.drain_cycle = 0;
    s.sploop_next_state = SPLOOP_DRAINING;
  }
}

void iteration_boundary() {
  SploopState& s = sploop;
  if (s.kind == 2 && s.delay_count == 0 && !s.continue_test()) s.stop_request |= 1;
  s.row = 0;
  if (s.stop_request) {
    if (s.stop_request == 1) {
      s.stop_request = 2;
      start_drain();
    }
    if (s.phase == 2) s.sploop_next_state = SPLOOP_IDLE;
  }
  if (s.delay_count) return;
  if (!s.terminating) {
    if (!s.continue_test()) {
      start_drain();
    } else if (!boundary_interrupt() && s.counted && s.iterations) {
      s.iterations -= 1;
    }
  }
  if (s.terminating && !s.counted && !s.continue_test()) s.stop_request |= 1;
}

}  // namespace

void sploop_end_cycle() {
  SploopState& s = sploop;
  if (++s.row == s.ii) iteration_boundary();
  if (s.phase) s.kernel_cycles += 1;
  if (s.delay_count) {
    if (s.counted && s.delay_count == engine_opts.spl_delay - 1) s.iterations = creg.ILC;
    s.delay_count -= 1;
  }
  if (s.first_cycle) s.first_cycle -= 1;
  if (branch_landed) {
    if (!s.reloading && !s.reload_requested && !s.reload_done && !s.reload_now) {
      s.sploop_next_state = SPLOOP_IDLE;  // a branch leaves the loop
    } else {
      s.post_fetching = 0;
      if (s.reload_requested) {
        s.reload_now = 1;
        s.reload_requested = 0;
      }
    }
  }
  s.reload_done = 0;
  // End of the kernel: arm the post-loop fetch and ask whether the loop reloads.
  if (s.terminating && s.row == 0 && s.phase == 1) {
    s.post_loop_armed = s.post_loop_point;
    s.post_loop_row = s.post_loop_point % s.ii;
    s.reload_requested = s.reload_test();
    if (!s.counted) {
      s.sploop_next_state = SPLOOP_IDLE;  // SPLOOPW has no epilog
    } else if (s.reload_at_kernel_end && s.reload_requested) {
      s.reload_requested = 0;
      s.reload_now = 1;
    }
    s.phase = 2;
  }
  if (s.post_loop_armed != kNoPoint &&
      ((s.post_loop_armed <= s.drain_cycle && s.post_loop_row == s.row) || !s.draining)) {
    s.post_fetching = 1;
    s.post_loop_armed = kNoPoint;
  }
  if (s.reload_now) start_reload();
  if (!s.issuing && !s.loading && !s.reload_requested && !s.draining && s.phase == 2) {
    s.reloading = 0;
    s.sploop_next_state = SPLOOP_IDLE;
  }
}

uint32_t loop_start_lookahead() {
  if (nop_counter > 1) return 0;
  PredecodedInstruction* const saved_insn = cur_insn;
  uint32_t offset = nop_counter;
  uint32_t result = 0;
  uint32_t pc = PC;
  // Two packets at most; a packet of more instructions than an execute packet holds ends there.
  for (uint32_t in_packet = 1;; ++in_packet) {
    PredecodedInstruction* r = insn_store_entry(pc);
    cur_insn = r;
    if (r->pc != pc) decode_instruction(pc, 0);
    if (is_loop_start(r->insn_id)) result = offset + 1;
    offset += r->nop_cycles;
    pc += r->length;
    if (!r->p_bit || in_packet == 16) {
      offset += 1;
      in_packet = 0;
      if (offset > 1) break;
    }
  }
  cur_insn = saved_insn;
  return result;
}

void interrupt_or_hold_off() {
  if (const uint32_t wait = loop_start_lookahead())
    interrupt_block_count = wait;
  else
    interrupt_entry(PC);
}

void sploop_leave() {
  SploopState& s = sploop;
  s.first_cycle = 1;
  if (s.interrupt_pending) {
    s.interrupt_pending = 0;
    if (s.kind != 2) {
      // The loop starts again on return, with the iterations it had left.
      creg.ILC = s.iterations;
      interrupt_entry(s.loop_pc);
    } else if (s.stop_request == 0) {
      interrupt_entry(s.loop_pc);
    } else {
      tsr_fields.splx = 0;
      interrupt_or_hold_off();
    }
  } else if (interrupt_due()) {
    if (interrupt_block_count) {
      --interrupt_block_count;
    } else {
      tsr_fields.splx = 0;
      interrupt_or_hold_off();
    }
  }
  tsr_fields.splx = 0;
}
