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
void exec_addsp_L();
void exec_subsp_L();
void exec_subsp_r_L();
void exec_addsp_S();
void exec_subsp_S();
void exec_subsp_r_S();

// .L conversions (FADCR).
void exec_sptrunc_L();
void exec_spint_L();
void exec_dptrunc_L();
void exec_dpint_L();
void exec_dpsp_L();
void exec_intsp_L();
void exec_intspu_L();
void exec_intdp_L();
void exec_intdpu_L();

// .S one-operand forms and single compares (FAUCR).
void exec_spdp_S();
void exec_rcpsp_S();
void exec_rsqrsp_S();
void exec_rcpdp_S();
void exec_rsqrdp_S();
void exec_abssp_S();
void exec_absdp_S();
void exec_cmpeqsp_S();
void exec_cmpltsp_S();
void exec_cmpgtsp_S();

// .M single-stage products (FMCR).
void exec_mpysp_M();
void exec_mpysp2dp_M();

// ---------------------------------------------------------------------------------------------
// Multi-cycle forms: issue stages

void exec_adddp_L();
void exec_subdp_L();
void exec_subdp_r_L();
void exec_adddp_S();
void exec_subdp_S();
void exec_subdp_r_S();
void exec_cmpeqdp_S();
void exec_cmpltdp_S();
void exec_cmpgtdp_S();
void exec_mpyspdp_M();
void exec_mpydp_M();
void exec_mpyi_M();
void exec_mpyi_i_M();
void exec_mpyid_M();
void exec_mpyid_i_M();

// Later stages, by the cycle after issue in which they run.
void adddp_L_finish();    // 1
void subdp_L_finish();    // 1
void subdp_r_L_finish();  // 1
void adddp_S_finish();    // 1
void subdp_S_finish();    // 1
void subdp_r_S_finish();  // 1
void cmpeqdp_finish();    // 1
void cmpltdp_finish();    // 1
void cmpgtdp_finish();    // 1
void mpyspdp_finish();    // 1
void mpydp_stage2();      // 1
void mpydp_stage3();      // 2
void mpydp_finish();      // 3
void mpyi_stage2();       // 1
void mpyi_stage3();       // 2
void mpyi_finish();       // 3
void mpyi_i_stage2();
void mpyi_i_stage3();
void mpyi_i_finish();
void mpyid_stage2();
void mpyid_stage3();
void mpyid_finish();
void mpyid_i_stage2();
void mpyid_i_stage3();
void mpyid_i_finish();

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
