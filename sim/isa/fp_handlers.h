// Handlers of the floating-point forms and of the multi-cycle 32 x 32 multiplies (the decoder
// installs them), the later stages of the multi-cycle forms (run from the delayed-call ring), and
// the helpers they share to reach the floating-point control registers.
//
// Single-stage forms (fp_handlers.cpp) compute at issue and post their results and flags at their
// latencies. Multi-cycle forms (fp_multicycle.cpp) latch the source words read at issue and post
// their next stage one cycle ahead; stage k runs k - 1 cycles after issue with cur_insn set to the
// instruction's record, so what it posts at latency n lands n cycles after that stage.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

// ---------------------------------------------------------------------------------------------
// Single-stage forms

// .L unit and the Lumet .S forms in the .L encoding: single add and subtract (FADCR, latency 4).
int exec_addsp_L();
int exec_subsp_L();
int exec_subsp_r_L();
int exec_addsp_S();
int exec_subsp_S();
int exec_subsp_r_S();

// .L conversions (FADCR).
int exec_sptrunc_L();
int exec_spint_L();
int exec_dptrunc_L();
int exec_dpint_L();
int exec_dpsp_L();
int exec_intsp_L();
int exec_intspu_L();
int exec_intdp_L();
int exec_intdpu_L();

// .S one-operand forms and single compares (FAUCR).
int exec_spdp_S();
int exec_rcpsp_S();
int exec_rsqrsp_S();
int exec_rcpdp_S();
int exec_rsqrdp_S();
int exec_abssp_S();
int exec_absdp_S();
int exec_cmpeqsp_S();
int exec_cmpltsp_S();
int exec_cmpgtsp_S();

// .M single-stage products (FMCR).
int exec_mpysp_M();
int exec_mpysp2dp_M();

// ---------------------------------------------------------------------------------------------
// Multi-cycle forms: issue stages

int exec_adddp_L();
int exec_subdp_L();
int exec_subdp_r_L();
int exec_adddp_S();
int exec_subdp_S();
int exec_subdp_r_S();
int exec_cmpeqdp_S();
int exec_cmpltdp_S();
int exec_cmpgtdp_S();
int exec_mpyspdp_M();
int exec_mpydp_M();
int exec_mpyi_M();
int exec_mpyi_i_M();
int exec_mpyid_M();
int exec_mpyid_i_M();

// Later stages, by the cycle after issue in which they run.
int adddp_L_finish();    // 1
int subdp_L_finish();    // 1
int subdp_r_L_finish();  // 1
int adddp_S_finish();    // 1
int subdp_S_finish();    // 1
int subdp_r_S_finish();  // 1
int cmpeqdp_finish();    // 1
int cmpltdp_finish();    // 1
int cmpgtdp_finish();    // 1
int mpyspdp_finish();    // 1
int mpydp_stage2();      // 1
int mpydp_stage3();      // 2
int mpydp_finish();      // 3
int mpyi_stage2();       // 1
int mpyi_stage3();       // 2
int mpyi_finish();       // 3
int mpyi_i_stage2();
int mpyi_i_stage3();
int mpyi_i_finish();
int mpyid_stage2();
int mpyid_stage3();
int mpyid_finish();
int mpyid_i_stage2();
int mpyid_i_stage3();
int mpyid_i_finish();

// Source words latched by the issue stages, by unit group plus side.
enum : uint32_t { FP_LATCH_L = 0, FP_LATCH_M = 2, FP_LATCH_S = 4, FP_LATCH_COUNT = 6 };
extern uint32_t fp_src1_latch[FP_LATCH_COUNT];
extern uint32_t fp_src2_latch[FP_LATCH_COUNT];
// The high source words of mpydp, by side.
extern uint32_t mpydp_src1_high_latch[2];
extern uint32_t mpydp_src2_high_latch[2];

// ---------------------------------------------------------------------------------------------
// Status flags and rounding modes of the current instruction's side

// The floating-point control register a form reports to: FADCR (adder: the .L forms and every add
// and subtract), FMCR (multiplier) or FAUCR (the other .S forms).
enum class FpUnit { adder, multiplier, auxiliary };

// The rounding mode of FADCR or FMCR for the current instruction's side.
inline uint32_t fp_rounding_mode(FpUnit unit) {
  const uint32_t side = cur_insn->side;
  return unit == FpUnit::multiplier ? fmcr_fields[0][side] : fadcr_fields[0][side];
}

// Posts the value 1 into the unpacked field of each flag bit (fp_semantics.h numbering) of the
// current instruction's side, at the given latency. Flags are sticky: nothing here clears one.
inline void post_fp_flags(FpUnit unit, uint32_t flags, uint32_t latency) {
  const uint32_t side = cur_insn->side;
  if (unit == FpUnit::auxiliary) {
    for (uint32_t f = flags & 0x7FF; f; f &= f - 1)  // field k holds bit 10 - k
      post_delayed_write(&faucr_fields[10 - __builtin_ctz(f)][side], 1, latency);
    return;
  }
  uint32_t(*fields)[2] = unit == FpUnit::multiplier ? fmcr_fields : fadcr_fields;
  for (uint32_t f = flags & 0x1FF; f; f &= f - 1)  // field k (1..9) holds bit 9 - k; field 0 is RMODE
    post_delayed_write(&fields[9 - __builtin_ctz(f)][side], 1, latency);
}
