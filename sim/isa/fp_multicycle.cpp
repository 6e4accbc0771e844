// The multi-cycle forms: double add, subtract and compare, the double products and the 32 x 32
// integer multiplies.
//
// They read their sources over several cycles. The issue stage latches the words read first (by
// unit group and side) and posts the next stage into the delayed-call ring one cycle ahead; each
// stage posts the following one the same way. The double add, subtract and compare forms and
// mpyspdp take their low words from the latches and their high words from the registers one cycle
// after issue. mpydp and the integer multiplies check that their source registers still hold what
// was latched while they read them; a source changed under them ends the run.
#include "sim/engine/sim_report.h"
#include "sim/isa/fp_handlers.h"
#include "sim/isa/fp_semantics.h"

uint32_t fp_src1_latch[FP_LATCH_COUNT];
uint32_t fp_src2_latch[FP_LATCH_COUNT];
uint32_t mpydp_src1_high_latch[2];
uint32_t mpydp_src2_high_latch[2];

namespace {

using Insn = PredecodedInstruction;

inline uint32_t latch_index(uint32_t group) { return group + cur_insn->side; }

// Latches the first words of both sources and schedules the next stage.
template <uint32_t Group, Handler Next>
void issue_two_sources() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  const uint32_t i = latch_index(Group);
  fp_src1_latch[i] = *in->src1;
  fp_src2_latch[i] = *in->src2;
  post_delayed_call(Next, 1);
}

// ---------------------------------------------------------------------------------------------
// Double add and subtract: FADCR and its rounding mode on both units; flags and low word at 5,
// high word at 6 of the finishing stage

template <uint32_t Group, uint32_t InvertX, uint32_t InvertY>
void add_dp_finish() {
  const Insn* in = cur_insn;
  const uint32_t i = latch_index(Group);
  const fp::Dp r = fp::adddp(in->src1[1] ^ InvertX, fp_src1_latch[i], in->src2[1] ^ InvertY, fp_src2_latch[i],
                             fp_rounding_mode(FpUnit::adder));
  post_fp_flags(FpUnit::adder, r.flags, 5);
  post_delayed_write(in->dst, r.lo, 5);
  post_delayed_write(in->dst + 1, r.hi, 6);
}

// ---------------------------------------------------------------------------------------------
// Double compares: FAUCR; result and flags at 1 of the finishing stage

template <fp::Compare C>
void compare_dp_finish() {
  const Insn* in = cur_insn;
  const uint32_t i = latch_index(FP_LATCH_S);
  const fp::Sp r = fp::cmpdp(in->src1[1], fp_src1_latch[i], in->src2[1], fp_src2_latch[i], C);
  post_fp_flags(FpUnit::auxiliary, r.flags, 1);
  post_delayed_write(in->dst, r.value, 1);
}

// ---------------------------------------------------------------------------------------------
// Double products: FMCR and its rounding mode

// Widening flags at 1, special-case flags at `special`, rounding flags at special + 1, the low word
// at `low` and the high word one cycle later.
void post_product(const Insn* in, const fp::DpProduct& p, uint32_t special, uint32_t low) {
  post_fp_flags(FpUnit::multiplier, p.widen_flags, 1);
  post_fp_flags(FpUnit::multiplier, p.special_flags, special);
  post_fp_flags(FpUnit::multiplier, p.round_flags, special + 1);
  post_delayed_write(in->dst, p.lo, low);
  post_delayed_write(in->dst + 1, p.hi, low + 1);
}

[[noreturn]] void source_changed(const char* message) { sim_error(message, cur_insn->pc); }

// ---------------------------------------------------------------------------------------------
// 32 x 32 integer multiplies: sources checked in cycles 1, 2 and 3; the product's low word (mpyi)
// or the whole 64-bit product (mpyid) posted at 6 (high word 7) of the third stage, cycle 9

// Imm: the first factor is the record's constant, and only src2 is read and checked.
template <bool Imm, bool Wide, Handler Stage2, Handler Stage3, Handler Finish>
struct IntegerMultiply {
  static constexpr const char* kChanged =
      Wide ? "mpyid source changed during read cycles\n" : "mpyi source changed during read cycles\n";

  static void issue() {
    const Insn* in = cur_insn;
    if (!predicate_holds(*in)) return;
    const uint32_t i = latch_index(FP_LATCH_M);
    if (!Imm) fp_src1_latch[i] = *in->src1;
    fp_src2_latch[i] = *in->src2;
    post_delayed_call(Stage2, 1);
  }

  static void check_sources() {
    const Insn* in = cur_insn;
    const uint32_t i = latch_index(FP_LATCH_M);
    if ((!Imm && *in->src1 != fp_src1_latch[i]) || *in->src2 != fp_src2_latch[i]) source_changed(kChanged);
  }

  static void stage2() {
    check_sources();
    post_delayed_call(Stage3, 1);
  }

  static void stage3() {
    check_sources();
    post_delayed_call(Finish, 1);
  }

  static void finish() {
    check_sources();
    const Insn* in = cur_insn;
    const uint32_t i = latch_index(FP_LATCH_M);
    const uint32_t a = Imm ? in->const2 : fp_src1_latch[i];
    const fp::WordPair p = fp::wide_mul_s32(static_cast<int32_t>(a), static_cast<int32_t>(fp_src2_latch[i]));
    post_delayed_write(in->dst, p.low, 6);
    if (Wide) post_delayed_write(in->dst + 1, p.high, 7);
  }
};

using Mpyi = IntegerMultiply<false, false, mpyi_stage2, mpyi_stage3, mpyi_finish>;
using MpyiImm = IntegerMultiply<true, false, mpyi_i_stage2, mpyi_i_stage3, mpyi_i_finish>;
using Mpyid = IntegerMultiply<false, true, mpyid_stage2, mpyid_stage3, mpyid_finish>;
using MpyidImm = IntegerMultiply<true, true, mpyid_i_stage2, mpyid_i_stage3, mpyid_i_finish>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Issue stages

void exec_adddp_L() { return issue_two_sources<FP_LATCH_L, adddp_L_finish>(); }
void exec_subdp_L() { return issue_two_sources<FP_LATCH_L, subdp_L_finish>(); }
void exec_subdp_r_L() { return issue_two_sources<FP_LATCH_L, subdp_r_L_finish>(); }
void exec_adddp_S() { return issue_two_sources<FP_LATCH_S, adddp_S_finish>(); }
void exec_subdp_S() { return issue_two_sources<FP_LATCH_S, subdp_S_finish>(); }
void exec_subdp_r_S() { return issue_two_sources<FP_LATCH_S, subdp_r_S_finish>(); }
void exec_cmpeqdp_S() { return issue_two_sources<FP_LATCH_S, cmpeqdp_finish>(); }
void exec_cmpltdp_S() { return issue_two_sources<FP_LATCH_S, cmpltdp_finish>(); }
void exec_cmpgtdp_S() { return issue_two_sources<FP_LATCH_S, cmpgtdp_finish>(); }
// The single first source whole, the low word of the double second source.
void exec_mpyspdp_M() { return issue_two_sources<FP_LATCH_M, mpyspdp_finish>(); }
void exec_mpydp_M() { return issue_two_sources<FP_LATCH_M, mpydp_stage2>(); }
void exec_mpyi_M() { return Mpyi::issue(); }
void exec_mpyi_i_M() { return MpyiImm::issue(); }
void exec_mpyid_M() { return Mpyid::issue(); }
void exec_mpyid_i_M() { return MpyidImm::issue(); }

// ---------------------------------------------------------------------------------------------
// Later stages

// subdp_r on .L takes its reversed operands from the decoder and subtracts like subdp; on .S it
// reverses the subtraction itself.
void adddp_L_finish() { return add_dp_finish<FP_LATCH_L, 0, 0>(); }
void subdp_L_finish() { return add_dp_finish<FP_LATCH_L, 0, fp::SIGN>(); }
void subdp_r_L_finish() { return add_dp_finish<FP_LATCH_L, 0, fp::SIGN>(); }
void adddp_S_finish() { return add_dp_finish<FP_LATCH_S, 0, 0>(); }
void subdp_S_finish() { return add_dp_finish<FP_LATCH_S, 0, fp::SIGN>(); }
void subdp_r_S_finish() { return add_dp_finish<FP_LATCH_S, fp::SIGN, 0>(); }

void cmpeqdp_finish() { return compare_dp_finish<fp::Compare::eq>(); }
void cmpltdp_finish() { return compare_dp_finish<fp::Compare::lt>(); }
void cmpgtdp_finish() { return compare_dp_finish<fp::Compare::gt>(); }

// Cycle 1: special-case flags at 4, rounding flags and low word at 5, high word at 6.
void mpyspdp_finish() {
  const Insn* in = cur_insn;
  const uint32_t i = latch_index(FP_LATCH_M);
  const fp::DpProduct p =
      fp::mpyspdp(fp_src1_latch[i], in->src2[1], fp_src2_latch[i], fp_rounding_mode(FpUnit::multiplier));
  post_product(in, p, 4, 5);
}

// Cycle 1: the first source's low word must be unchanged; latch the second source's high word.
void mpydp_stage2() {
  const Insn* in = cur_insn;
  const uint32_t i = latch_index(FP_LATCH_M);
  if (in->src1[0] != fp_src1_latch[i]) source_changed("mpydp source changed during read cycles\n");
  mpydp_src2_high_latch[in->side] = in->src2[1];
  post_delayed_call(mpydp_stage3, 1);
}

// Cycle 2: latch the first source's high word; the second source's low word must be unchanged.
void mpydp_stage3() {
  const Insn* in = cur_insn;
  const uint32_t i = latch_index(FP_LATCH_M);
  mpydp_src1_high_latch[in->side] = in->src1[1];
  if (in->src2[0] != fp_src2_latch[i]) source_changed("mpydp source changed during read cycles\n");
  post_delayed_call(mpydp_finish, 1);
}

// Cycle 3: both high words must be unchanged. Special-case flags at 4, rounding flags at 5, the low
// word at 6 and the high word at 7.
void mpydp_finish() {
  const Insn* in = cur_insn;
  const uint32_t i = latch_index(FP_LATCH_M);
  const uint32_t side = in->side;
  if (in->src1[1] != mpydp_src1_high_latch[side] || in->src2[1] != mpydp_src2_high_latch[side])
    source_changed("mpydp source changed during read cycles\n");
  const fp::DpProduct p = fp::mpydp(mpydp_src1_high_latch[side], fp_src1_latch[i], mpydp_src2_high_latch[side],
                                    fp_src2_latch[i], fp_rounding_mode(FpUnit::multiplier));
  post_product(in, p, 4, 6);
}

void mpyi_stage2() { return Mpyi::stage2(); }
void mpyi_stage3() { return Mpyi::stage3(); }
void mpyi_finish() { return Mpyi::finish(); }
void mpyi_i_stage2() { return MpyiImm::stage2(); }
void mpyi_i_stage3() { return MpyiImm::stage3(); }
void mpyi_i_finish() { return MpyiImm::finish(); }
void mpyid_stage2() { return Mpyid::stage2(); }
void mpyid_stage3() { return Mpyid::stage3(); }
void mpyid_finish() { return Mpyid::finish(); }
void mpyid_i_stage2() { return MpyidImm::stage2(); }
void mpyid_i_stage3() { return MpyidImm::stage3(); }
void mpyid_i_finish() { return MpyidImm::finish(); }
