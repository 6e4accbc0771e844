// The software-pipelined loop forms. None of them tests its own predicate: the loop starts keep
// theirs as a condition of the loop (the continue test of SPLOOPW, the reload test of SPLOOP and
// SPLOOPD), the others have no condition.
#include "sim/isa/sploop_handlers.h"

#include <cstdio>
#include <cstdlib>

#include "sim/engine/engine_state.h"

namespace {

// Every entry of every row empty (the enable flags stay as they were), every row count 0.
void clear_loop_buffer() {
  for (uint32_t r = 0; r < SPLOOP_ROWS; ++r) {
    for (SploopEntry& e : sploop.entries[r]) {
      e.stamp = 0xFFFFFFFFu;
      e.pc = 0;
      e.insn = nullptr;
    }
    sploop.entry_count[r] = 0;
  }
}

[[noreturn]] void loop_start_while_busy(const char* form, uint32_t pc) {
  std::fprintf(stdout, "Error: %s encountered while not in idle state\n", form);
  std::fflush(stdout);
  std::fprintf(stderr, "PC == %08x\n", pc);
  std::exit(1);
}

enum LoopKind : uint32_t { KIND_SPLOOP = 0, KIND_SPLOOPD = 1, KIND_SPLOOPW = 2 };

// What the three loop starts share. A loop start while a loop runs is fatal; so is an iteration
// interval outside the 32 rows the forms can name (a record not made by the decoder), which would
// divide by zero or reach past the rows.
void start_loop(const char* form, LoopKind kind) {
  const PredecodedInstruction& r = *cur_insn;
  clear_loop_buffer();
  if (!(sploop.sploop_state & SPLOOP_IDLE)) loop_start_while_busy(form, r.pc);
  const uint32_t ii = r.const0;
  if (ii < 1 || ii > 32) {
    std::fprintf(stdout, "Error: SPLOOP at %08x has II %u, not 1 to 32\n", r.pc, ii);
    std::fflush(stdout);
    std::exit(1);
  }
  SploopState& s = sploop;
  s.sploop_next_state = SPLOOP_LOADING;
  sploop_restart = 0;
  s.stop_request = 0;
  s.kernel_cycles = 0;
  s.first_cycle = 1;
  s.interrupt_pending = 0;
  s.restarted = tsr_fields.splx;
  s.reload_at_kernel_end = 0;
  s.loop_pc = r.pc;
  interrupt_block_count += 1;
  s.post_loop_armed = s.post_loop_point = 0xFFFF;
  s.spmask = 0;
  s.post_fetching = 0;
  s.fetching = 1;
  s.loading = 1;
  s.draining = 0;
  s.reloading = 0;
  s.row = 0;
  s.load_cycle = 0;
  s.terminating = 0;
  s.phase = 0;
  s.reload_now = 0;
  s.ii = ii;
  for (uint32_t row = 0; row < ii; ++row) s.drain_index[row] = s.entry_count[row] = s.reload_index[row] = 0;
  s.length = 0x7FFF;

  s.kind = kind;
  s.counted = kind != KIND_SPLOOPW;
  s.continue_test = kind == KIND_SPLOOPW ? r.predicate : pred_loop_iterations;
  s.reload_test = kind == KIND_SPLOOPW ? pred_never : r.predicate;
  if (kind == KIND_SPLOOP) {
    s.delay_count = 0;
    // ILC as it stood spl_delay - 1 core cycles back.
    s.iterations = register_history[(cur_ring_slot + 1) & 7].ILC;
    if (s.iterations) {
      s.iterations -= 1;
      s.enable_value = s.issuing = 1;
    } else {
      // No iteration: the body is recorded disabled and drained from its first cycle.
      s.enable_value = s.issuing = 0;
      s.terminating = 1;
      s.draining = 1;
      s.drain_disables = 1;
      s.drain_row = 0;
      s.drain_cycle = 0;
    }
  } else {
    s.delay_count = engine_opts.spl_delay - 1;
    s.enable_value = s.issuing = 1;
  }
}

// The body length from the cycles recorded so far; a body no longer than the interval is fatal.
void end_body(uint32_t pc) {
  sploop.length = sploop.load_cycle + 1;
  if (sploop.length <= sploop.ii) {
    std::fprintf(stdout, "Error: SPLOOP at %08x has dynamic length %u <= II %u\n", pc, sploop.length,
                 sploop.ii);
    std::fflush(stdout);
    std::exit(1);
  }
}

// The six-bit field with bit 0 as bit 5, bit 1 as bit 4, ...
uint32_t reverse6(uint32_t v) {
  uint32_t out = 0;
  for (unsigned b = 0; b < 6; ++b)
    if (v & (1u << b)) out |= 1u << (5 - b);
  return out;
}

void set_unit_mask() {
  sploop.spmask = cur_insn->const0 | (sploop.restarted ? 0x400u : 0u);
}

}  // namespace

void exec_sploop() {
  start_loop("sploop", KIND_SPLOOP);
}

void exec_sploopd() {
  // Re-entered after an interrupt: the count is taken at once, as SPLOOP does.
  if (tsr_fields.splx)
    start_loop("sploop", KIND_SPLOOP);
  else
    start_loop("sploopd", KIND_SPLOOPD);
}

void exec_sploopw() {
  start_loop("sploop", KIND_SPLOOPW);
}

void exec_spkernel() {
  // The field holds the cycle in its low bits (as many as a cycle below ii needs) and the stage,
  // bit-reversed, in the others.
  const uint32_t field = cur_insn->const0 & 63;
  uint32_t cycle_mask = 0;
  while (cycle_mask + 1 < sploop.ii) cycle_mask = cycle_mask << 1 | 1;
  sploop.post_loop_point = reverse6(field & ~cycle_mask) * sploop.ii + (field & cycle_mask);
  end_body(cur_insn->pc);
}

void exec_spkernelr() {
  end_body(cur_insn->pc);
  sploop.post_loop_point = 0;
  sploop.reload_at_kernel_end = 1;
}

void exec_spmask() {
  if (!(sploop.sploop_state & SPLOOP_IDLE)) set_unit_mask();
}

void exec_spmaskr() {
  if (sploop.sploop_state & SPLOOP_IDLE) return;
  set_unit_mask();
  if (sploop.reload_requested && !sploop.issuing && !sploop.loading) {
    sploop.reload_now = 1;
    sploop.reload_requested = 0;
  }
}
