// Handlers of the floating-point forms that finish at issue: single add and subtract, the
// conversions, the estimates, absolute values, single compares and the single-precision products.
//
// Each calls its predicate, reads its operands through cur_insn (a double operand is the register
// the record names and the word after it: low word first), computes with fp_semantics.h in the
// rounding mode of its unit and side, and posts its flags and results through the delayed-write
// ring. A double result posts its low word into dst and its high word into the register after it,
// one cycle apart.
#include "sim/isa/fp_handlers.h"

#include "sim/isa/fp_semantics.h"

namespace {

using Insn = PredecodedInstruction;

enum : uint32_t { LAT_ADD = 4, LAT_CONVERT = 4, LAT_ESTIMATE = 1, LAT_MPY = 4 };

inline void post_single(const Insn* in, FpUnit unit, fp::Sp r, uint32_t latency) {
  post_fp_flags(unit, r.flags, latency);
  post_delayed_write(in->dst, r.value, latency);
}

// Flags and the low word at `latency`, the high word one cycle later.
inline void post_double(const Insn* in, FpUnit unit, fp::Dp r, uint32_t latency) {
  post_fp_flags(unit, r.flags, latency);
  post_delayed_write(in->dst, r.lo, latency);
  post_delayed_write(in->dst + 1, r.hi, latency + 1);
}

// x + y with the sign of x and/or y inverted first (the subtract forms).
template <uint32_t InvertX, uint32_t InvertY>
void add_sp() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, FpUnit::adder, fp::addsp(*in->src1 ^ InvertX, *in->src2 ^ InvertY, fp_rounding_mode(FpUnit::adder)),
              LAT_ADD);
}

// One source word (src2) to one result word.
template <fp::Sp (*F)(uint32_t), FpUnit Unit, uint32_t Latency>
void word_to_word() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, Unit, F(*in->src2), Latency);
}

// The same, rounded in the FADCR mode.
template <fp::Sp (*F)(uint32_t, uint32_t)>
void word_to_word_rounded() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, FpUnit::adder, F(*in->src2, fp_rounding_mode(FpUnit::adder)), LAT_CONVERT);
}

// A double source (the src2 pair) to one word.
template <fp::Sp (*F)(uint32_t, uint32_t)>
void pair_to_word() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, FpUnit::adder, F(in->src2[1], in->src2[0]), LAT_CONVERT);
}

template <fp::Sp (*F)(uint32_t, uint32_t, uint32_t)>
void pair_to_word_rounded() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, FpUnit::adder, F(in->src2[1], in->src2[0], fp_rounding_mode(FpUnit::adder)), LAT_CONVERT);
}

template <fp::Dp (*F)(uint32_t), FpUnit Unit, uint32_t Latency>
void word_to_pair() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_double(in, Unit, F(*in->src2), Latency);
}

template <fp::Dp (*F)(uint32_t, uint32_t)>
void pair_to_pair() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_double(in, FpUnit::auxiliary, F(in->src2[1], in->src2[0]), LAT_ESTIMATE);
}

template <fp::Compare C>
void compare_sp() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, FpUnit::auxiliary, fp::cmpsp(*in->src1, *in->src2, C), LAT_ESTIMATE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single add and subtract: FADCR on both units

void exec_addsp_L() { return add_sp<0, 0>(); }
void exec_subsp_L() { return add_sp<0, fp::SIGN>(); }
// The reversed form differs from subsp only in which fields the decoder puts in src1 and src2.
void exec_subsp_r_L() { return add_sp<0, fp::SIGN>(); }
void exec_addsp_S() { return add_sp<0, 0>(); }
void exec_subsp_S() { return add_sp<0, fp::SIGN>(); }
void exec_subsp_r_S() { return add_sp<fp::SIGN, 0>(); }

// ---------------------------------------------------------------------------------------------
// Conversions of the .L unit

void exec_sptrunc_L() { return word_to_word<fp::sptrunc, FpUnit::adder, LAT_CONVERT>(); }
void exec_spint_L() { return word_to_word_rounded<fp::spint>(); }
void exec_intsp_L() { return word_to_word_rounded<fp::intsp>(); }
void exec_intspu_L() { return word_to_word_rounded<fp::intspu>(); }
void exec_dptrunc_L() { return pair_to_word<fp::dptrunc>(); }
void exec_dpint_L() { return pair_to_word_rounded<fp::dpint>(); }
void exec_dpsp_L() { return pair_to_word_rounded<fp::dpsp>(); }
void exec_intdp_L() { return word_to_pair<fp::intdp, FpUnit::adder, LAT_CONVERT>(); }
void exec_intdpu_L() { return word_to_pair<fp::intdpu, FpUnit::adder, LAT_CONVERT>(); }

// ---------------------------------------------------------------------------------------------
// .S one-operand forms and compares: FAUCR, latency 1 (a double's high word 2)

void exec_spdp_S() { return word_to_pair<fp::spdp, FpUnit::auxiliary, LAT_ESTIMATE>(); }
void exec_rcpsp_S() { return word_to_word<fp::rcpsp, FpUnit::auxiliary, LAT_ESTIMATE>(); }
void exec_rsqrsp_S() { return word_to_word<fp::rsqrsp, FpUnit::auxiliary, LAT_ESTIMATE>(); }
void exec_abssp_S() { return word_to_word<fp::abssp, FpUnit::auxiliary, LAT_ESTIMATE>(); }
void exec_rcpdp_S() { return pair_to_pair<fp::rcpdp>(); }
void exec_rsqrdp_S() { return pair_to_pair<fp::rsqrdp>(); }
void exec_absdp_S() { return pair_to_pair<fp::absdp>(); }
void exec_cmpeqsp_S() { return compare_sp<fp::Compare::eq>(); }
void exec_cmpltsp_S() { return compare_sp<fp::Compare::lt>(); }
void exec_cmpgtsp_S() { return compare_sp<fp::Compare::gt>(); }

// ---------------------------------------------------------------------------------------------
// Single-precision products: FMCR

void exec_mpysp_M() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  post_single(in, FpUnit::multiplier, fp::mpysp(*in->src1, *in->src2, fp_rounding_mode(FpUnit::multiplier)),
              LAT_MPY);
}

// Exact: an infinite source reports INFO while it is widened, the rest with the low word.
void exec_mpysp2dp_M() {
  const Insn* in = cur_insn;
  if (!predicate_holds(*in)) return;
  const fp::DpProduct p = fp::mpysp2dp(*in->src1, *in->src2);
  post_fp_flags(FpUnit::multiplier, p.widen_flags, 1);
  post_double(in, FpUnit::multiplier, {p.lo, p.hi, p.special_flags | p.round_flags}, LAT_MPY);
}
