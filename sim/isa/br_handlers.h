// Branches, control-register moves with side effects (power-down, hardware breakpoints), the
// software exceptions, event interrupts and the address-hook trampolines.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"

// ---------------------------------------------------------------------------------------------
// Branches: a taken branch lands after five delay slots (PC posted at latency 6). Each comes
// plain and as _l1p, which tells the program cache's fetch model; each of the two also as
// _unflagged, which leaves branch_landed out of the landing (for the loops that do not read it), as
// _unflagged_uncounted, which also leaves the taken-branch counts out (for the runs where nothing
// reads them), as _watched, which tells the PC trace and keeps the path words, and as _calls, which
// does that and discovers calls for the conflict graph (sim/isa/decode_rows.h).
// ---------------------------------------------------------------------------------------------

enum : uint32_t { BRANCH_LATENCY = 6 };

// What every taken branch and return posts besides its own work: PC and the end of pending NOP
// cycles for the cycle it lands in, and with Flag branch_landed (for the loops that read it,
// engine_opts.landing_flag_read).
template <bool Flag = true>
inline void post_branch_landing(uint32_t target) {
  DelayedWrite* const e = ring_append_writes(BRANCH_LATENCY, Flag ? 3 : 2);
  e[0] = {&PC, target};
  if (Flag) {
    e[1] = {&branch_landed, 1};
    e[2] = {&nop_counter, 0};
  } else {
    e[1] = {&nop_counter, 0};
  }
}

// The landing and the packet's taken-branch words at once (the path profile and the call-site
// hooks read them). The watched branches and the returns always post branch_landed: they are rare,
// and a loop that does not read the flag never reads it (a 1 left standing there is harmless; the
// loops that read it clear it at each issue cycle, and each run's loop is fixed at start-up).
inline void take_branch(uint32_t target) {
  post_branch_landing(target);
  path_branch_target = target;
  path_branch_flag = 1;
}

#define DECLARE_BRANCH_VARIANTS(h)                                                              \
  void h();                                                                                     \
  void h##_l1p();                                                                               \
  void h##_unflagged();                                                                         \
  void h##_l1p_unflagged();                                                                     \
  void h##_unflagged_uncounted();                                                               \
  void h##_l1p_unflagged_uncounted();                                                           \
  void h##_watched();                                                                           \
  void h##_l1p_watched();                                                                       \
  void h##_calls();                                                                             \
  void h##_l1p_calls()
DECLARE_BRANCH_VARIANTS(exec_b_S);
// b on a plain register condition: the register is src1 (set at decode), tested inline.
DECLARE_BRANCH_VARIANTS(exec_b_if_nonzero_S);
DECLARE_BRANCH_VARIANTS(exec_b_if_zero_S);
DECLARE_BRANCH_VARIANTS(exec_b_r_S);
DECLARE_BRANCH_VARIANTS(exec_bnop_S);
DECLARE_BRANCH_VARIANTS(exec_bnop_r_S);
DECLARE_BRANCH_VARIANTS(exec_bdec_S);
DECLARE_BRANCH_VARIANTS(exec_bpos_S);
DECLARE_BRANCH_VARIANTS(exec_callp_S);
#undef DECLARE_BRANCH_VARIANTS

// Services of the front end that the branches and hooks use; the defaults do nothing (answer 0).
// PC-trace transfers go through the engine's pc_trace_hook while pc_trace_on.
extern void (*pc_trace_restart_hook)();  // start hook: new cycle base of the trace
extern void (*pc_trace_flush_hook)();    // stop hook: write the pending transfer record
extern int (*program_is_function_entry_hook)(uint32_t address);
extern int (*program_same_function_hook)(uint32_t a, uint32_t b);
// Program-cache conflict graph: a reference to the target of a call.
extern void (*cgraph_reference_hook)(uint32_t target);

// Set when a displacement branch at pc is decoded: the displacement (const2) and the target it
// gives (const0: the displacement from the branch's fetch packet), which the handler takes as it
// stands.
inline void set_branch_displacement(PredecodedInstruction& r, uint32_t pc, uint32_t displacement) {
  r.const2 = displacement;
  r.const0 = (pc & ~0x1Fu) + displacement;
}

// The call mark of a displacement branch, set when it is decoded (after its displacement): 1 when
// its target enters a function.
inline uint8_t call_mark_of_target(const PredecodedInstruction& r) {
  return program_is_function_entry_hook(r.const0) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Control-register moves, power-down, breakpoints, event interrupts, software exceptions
// ---------------------------------------------------------------------------------------------

void exec_mvc_from_istp();
void exec_mvc_from_csr();
void exec_mvc_from_amr();
void exec_mvc_from_tsr();
void exec_mvc_from_fadcr();
void exec_mvc_from_fmcr();
void exec_mvc_from_faucr();
void exec_mvc_to_csr();
void exec_mvc_to_hwbp();
void exec_mvc_from_hwbp();

enum : uint32_t { HWBP_COUNT = 4 };
struct HwbpPoint {
  uint32_t address;
  uint32_t active;
};
extern uint32_t hwbp_enable;             // the common enable word HWBP
extern uint32_t hwbp_regs[HWBP_COUNT];
extern HwbpPoint hwbp_points[HWBP_COUNT];

void exec_swe_S();
void exec_swenr_S();

// ---------------------------------------------------------------------------------------------
// Address-hook trampolines (the front end puts them into the lists' hook fields)
// ---------------------------------------------------------------------------------------------

void hook_start_pc_trace();
void hook_stop_pc_trace();
void hook_call_site();
void hook_return_site();
void hook_call_return_site();
