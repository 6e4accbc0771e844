// Predicate functions and the four predicate tables, indexed by word >> 28 (selector * 2 + z).
#include <cstdio>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"

// Points at the plain group until another is chosen. The groups keep the registers at the same
// indexes, so switching the pointer changes how a condition is tested, not which register it
// names.
const Predicate* pred_table = pred_group_plain;

int pred_always() { return 1; }
int pred_true() { return 1; }
int pred_never() { return 0; }
int pred_loop_iterations() { return sploop.iterations != 0; }

namespace {

// Register words tested by condition indexes 2..13: B0, B1, B2, A1, A2, A0.
constexpr uint32_t kB0 = REG_B0 + 0, kB1 = REG_B0 + 1, kB2 = REG_B0 + 2, kA0 = 0, kA1 = 1, kA2 = 2;

template <uint32_t R>
int nonzero() { return reg_file[R] != 0; }
template <uint32_t R>
int zero() { return reg_file[R] == 0; }
// Bit 2 of sploop_state as 0 or 1: a state of 4 gives 1, a state of 3 gives 0.
int loading() { return (sploop.sploop_state >> 2) & 1; }

// Does not return, which is why pred_swbp1 can call it without giving a value of its own.
[[noreturn]] void breakpoint_1() {
  char text[48];
  std::snprintf(text, sizeof text, "sw breakpoint 1 (addr %08x)", current_record_pc());
  sim_fatal_unimplemented("%s not implemented\n", text);
}
int pred_swbp1() { breakpoint_1(); }
int pred_swbp3() { sim_fatal_unimplemented("%s not implemented\n", "sw breakpoint 3"); }
int pred_swbp4() { sim_fatal_unimplemented("%s not implemented\n", "sw breakpoint 4"); }

// Counting variants: a false condition is counted while profiling is active.
inline int count_false(int holds) {
  // A condition that holds leaves before any counter is touched; a record without a statistics
  // node passes uncounted.
  if (holds) return 1;
  if (prof_enabled && cur_insn->pc_stats) cur_insn->pc_stats->false_predicate++;
  return 0;
}
// P is a template argument, so each instantiation is a plain function without parameters and fits
// a Predicate table.
template <Predicate P>
int counting() { return count_false(P()); }

// Privileged variants: outside supervisor mode the instruction ends the run.
inline void check_mode() {
  if (tsr_fields.cxm != 0) sim_error("Invalid exception code\n", cur_insn->pc);
}
template <Predicate P>
int privileged() {
  // The mode test comes before P, so an instruction whose condition is false ends the run as well.
  check_mode();
  return P();
}

// History variants: the registers as recorded -spl_delay core cycles back.
inline const RegisterHistoryEntry& history() { return register_history[cur_ring_slot & 7]; }
template <uint32_t RegisterHistoryEntry::*F>
int hist_nonzero() { return history().*F != 0; }
template <uint32_t RegisterHistoryEntry::*F>
int hist_zero() { return history().*F == 0; }

}  // namespace

// The order follows the instruction word: 0x50000000 gives index 5, selector 2 with z set, hence
// zero<kB1>. plain_predicate_register depends on this order.
const Predicate pred_group_plain[16] = {
    pred_always,  pred_swbp1,   nonzero<kB0>, zero<kB0>, nonzero<kB1>, zero<kB1>,
    nonzero<kB2>, zero<kB2>,    nonzero<kA1>, zero<kA1>, nonzero<kA2>, zero<kA2>,
    nonzero<kA0>, zero<kA0>,    loading,      nullptr,
};

// Goes back from a predicate to the register it tests, so kTested must match pred_group_plain
// index by index. For zero<kB1> the search stops at 5, which is odd, so `zero` becomes true and
// the answer is B1's word.
uint32_t* plain_predicate_register(Predicate p, bool& zero) {
  static constexpr uint32_t kTested[16] = {0, 0, kB0, kB0, kB1, kB1, kB2, kB2,
                                           kA1, kA1, kA2, kA2, kA0, kA0, 0, 0};
  for (uint32_t i = 2; i < 14; ++i) {
    if (pred_group_plain[i] == p) {
      zero = (i & 1) != 0;
      return &reg_file[kTested[i]];
    }
  }
  // Unconditional, breakpoint and loading predicates end here, as do those of the other groups;
  // `zero` is left as the caller had it.
  return nullptr;
}

// Index 0 stays unwrapped because pred_always has no false outcome to count.
const Predicate pred_group_counting[16] = {
    pred_always,
    pred_swbp1,
    counting<nonzero<kB0>>,
    counting<zero<kB0>>,
    counting<nonzero<kB1>>,
    counting<zero<kB1>>,
    counting<nonzero<kB2>>,
    counting<zero<kB2>>,
    counting<nonzero<kA1>>,
    counting<zero<kA1>>,
    counting<nonzero<kA2>>,
    counting<zero<kA2>>,
    counting<nonzero<kA0>>,
    counting<zero<kA0>>,
    counting<loading>,
    nullptr,
};

// Index 0 is wrapped too, since an unconditional instruction must also pass the mode test.
const Predicate pred_group_privileged[16] = {
    privileged<pred_always>,
    pred_swbp4,
    privileged<nonzero<kB0>>,
    privileged<zero<kB0>>,
    privileged<nonzero<kB1>>,
    privileged<zero<kB1>>,
    privileged<nonzero<kB2>>,
    privileged<zero<kB2>>,
    privileged<nonzero<kA1>>,
    privileged<zero<kA1>>,
    privileged<nonzero<kA2>>,
    privileged<zero<kA2>>,
    privileged<nonzero<kA0>>,
    privileged<zero<kA0>>,
    privileged<loading>,
    nullptr,
};

// Index 0 is pred_never, so an unconditional instruction does not execute under this group.
const Predicate pred_group_history[16] = {
    pred_never,
    pred_swbp3,
    hist_nonzero<&RegisterHistoryEntry::B0>,
    hist_zero<&RegisterHistoryEntry::B0>,
    hist_nonzero<&RegisterHistoryEntry::B1>,
    hist_zero<&RegisterHistoryEntry::B1>,
    hist_nonzero<&RegisterHistoryEntry::B2>,
    hist_zero<&RegisterHistoryEntry::B2>,
    hist_nonzero<&RegisterHistoryEntry::A1>,
    hist_zero<&RegisterHistoryEntry::A1>,
    hist_nonzero<&RegisterHistoryEntry::A2>,
    hist_zero<&RegisterHistoryEntry::A2>,
    hist_nonzero<&RegisterHistoryEntry::A0>,
    hist_zero<&RegisterHistoryEntry::A0>,
    nullptr,
    nullptr,
};
