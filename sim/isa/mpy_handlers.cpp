// Handlers of the .M unit multiplies: 16-bit halves, 16 x 32, packed lanes and dot products,
// 32 x 32 and complex products, double dot products and Galois-field products.
//
// Each reads its operands through cur_insn, computes with mpy_semantics.h and posts the result
// at the form's latency; a form that saturates records it for the .M unit of its side one cycle
// after its result. The predicated forms come with an `_always` variant for unconditional records
// (PREDICATED_MULTICYCLE_HANDLER: no result lands at the cycle's end). The forms of the Ferrin
// condition-0001 encodings always execute and call no predicate.
#include "sim/isa/mpy_handlers.h"

#include "sim/engine/engine_state.h"
#include "sim/isa/mpy_semantics.h"
#include "sim/isa/unconditional_variants.h"

#include <type_traits>

namespace {

using mpy::Half;

// LAT_16 serves the 16 x 16 forms, including those with a constant factor; every other form in the
// file posts at LAT_PACKED. The enum is unscoped with a uint32_t base, so its values pass without
// a cast both as the Latency template argument and as the latency parameter of the post functions.
enum : uint32_t { LAT_16 = 2, LAT_PACKED = 4 };

// Overload for products that carry no saturation flag. The type F returns picks between this and
// the mpy::Word overload, so changing a function's return type also changes whether its handler
// can record saturation.
inline void post_word(const PredecodedInstruction* in, uint32_t value, uint32_t latency) {
  post_delayed_write(in->dst, value, latency);
}

// The latency handed to record_saturation is the result's own; the extra cycle is not added here,
// so callers must not add it either. A result with sat clear records nothing at all, rather than
// recording a zero.
inline void post_word(const PredecodedInstruction* in, mpy::Word w, uint32_t latency) {
  post_delayed_write(in->dst, w.value, latency);
  if (w.sat) record_saturation(SAT_BASE_M, latency);
}

// The low word comes first, as in the little-endian lddw, so lo belongs to the even register and
// hi to the odd one. One flag covers both words, and it is tested for every pair function, so a
// function that cannot saturate must still return sat as false.
inline void post_pair(const PredecodedInstruction* in, mpy::Pair p, uint32_t latency) {
  post_delayed_write_pair(in->dst, p.lo, p.hi, latency);
  if (p.sat) record_saturation(SAT_BASE_M, latency);
}

// Predicated handler of a word or pair function of (src1, src2) at a fixed latency.
template <PredicateTest Test, typename R, R (*F)(uint32_t, uint32_t), uint32_t Latency>
void binary() {
  // F and Latency are template parameters, so the lambda captures nothing. The operands are read
  // inside it, when the record executes and only if the predicate holds; register changes during
  // the delay slots do not alter the posted product. The branch has to be if constexpr: post_word
  // has no overload for a Pair, so the arm that does not match R must be discarded. For example,
  // exec_mpy_M has R = uint32_t and ends in post_word(in, product, 2).
  return when_predicate_holds<Test>([](const PredecodedInstruction* in) {
    if constexpr (std::is_same_v<R, mpy::Pair>)
      post_pair(in, F(*in->src1, *in->src2), Latency);
    else
      post_word(in, F(*in->src1, *in->src2), Latency);
  });
}

// The same without a predicate (the condition-0001 forms).
template <typename R, R (*F)(uint32_t, uint32_t)>
void unconditional() {
  // No Test parameter exists here, so these handlers need no `_always` variant, and a predicate on
  // the record would be ignored. The latency is fixed at LAT_PACKED; a form with another latency
  // cannot use this template.
  const PredecodedInstruction* in = cur_insn;
  if constexpr (std::is_same_v<R, mpy::Pair>)
    post_pair(in, F(*in->src1, *in->src2), LAT_PACKED);
  else
    post_word(in, F(*in->src1, *in->src2), LAT_PACKED);
}

// Double dot products over the src1 pair (even word, odd word) and src2; no predicate.
template <typename R, R (*F)(uint32_t, uint32_t, uint32_t)>
void pair_source() {
  // src1 must point at the even register of the pair, with the odd one right after it in memory,
  // because src1[1] is read directly. F receives the even word first.
  const PredecodedInstruction* in = cur_insn;
  if constexpr (std::is_same_v<R, mpy::Pair>)
    post_pair(in, F(in->src1[0], in->src1[1], *in->src2), LAT_PACKED);
  else
    post_word(in, F(in->src1[0], in->src1[1], *in->src2), LAT_PACKED);
}

// A selects the half and signedness taken from src1, B those taken from src2, so their order
// matters. With src1 = 0x00030002 and src2 = 0x00050004, mpyhl (s_hi, s_lo) gives 3 * 4 = 12 and
// mpylh (s_lo, s_hi) gives 2 * 5 = 10.
template <PredicateTest Test, Half A, Half B>
void mpy16() { return binary<Test, uint32_t, mpy::mpy16<A, B>, LAT_16>(); }

// The result type is mpy::Word instead of uint32_t, which routes it to the post_word overload that
// records saturation. The product is doubled, so only -32768 * -32768 saturates: 0x40000000
// doubled does not fit a signed word.
template <PredicateTest Test, Half A, Half B>
void smpy16() { return binary<Test, mpy::Word, mpy::smpy16<A, B>, LAT_16>(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// 16 x 16

PREDICATED_MULTICYCLE_HANDLER(exec_mpy_M, mpy16<Test, Half::s_lo, Half::s_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyh_M, mpy16<Test, Half::s_hi, Half::s_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhl_M, mpy16<Test, Half::s_hi, Half::s_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpylh_M, mpy16<Test, Half::s_lo, Half::s_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyu_M, mpy16<Test, Half::u_lo, Half::u_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyus_M, mpy16<Test, Half::u_lo, Half::s_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpysu_M, mpy16<Test, Half::s_lo, Half::u_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhu_M, mpy16<Test, Half::u_hi, Half::u_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhus_M, mpy16<Test, Half::u_hi, Half::s_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhsu_M, mpy16<Test, Half::s_hi, Half::u_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhlu_M, mpy16<Test, Half::u_hi, Half::u_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhslu_M, mpy16<Test, Half::s_hi, Half::u_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhuls_M, mpy16<Test, Half::u_hi, Half::s_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpylhu_M, mpy16<Test, Half::u_lo, Half::u_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyluhs_M, mpy16<Test, Half::u_lo, Half::s_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpylshu_M, mpy16<Test, Half::s_lo, Half::u_hi>())

PREDICATED_MULTICYCLE_HANDLER(exec_smpy_M, smpy16<Test, Half::s_lo, Half::s_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_smpyh_M, smpy16<Test, Half::s_hi, Half::s_hi>())
PREDICATED_MULTICYCLE_HANDLER(exec_smpyhl_M, smpy16<Test, Half::s_hi, Half::s_lo>())
PREDICATED_MULTICYCLE_HANDLER(exec_smpylh_M, smpy16<Test, Half::s_lo, Half::s_hi>())

// The constant forms take their first factor from const2 (the sign-extended src1 field).
PREDICATED_MULTICYCLE_HANDLER(exec_mpy_i_M, when_predicate_holds<Test>([](const PredecodedInstruction* in) {
  // Not built on binary, which would read the first factor through src1. A constant of -1 and a
  // low half of 5 give -5, posted as 0xFFFFFFFB.
  post_word(in, mpy::mpy_i(in->const2, *in->src2), LAT_16);
}))

PREDICATED_MULTICYCLE_HANDLER(exec_mpysu_i_M, when_predicate_holds<Test>([](const PredecodedInstruction* in) {
  // The constant stays signed while the low half of src2 is unsigned: -1 with 0xFFFF gives -65535
  // (0xFFFF0001), where mpy_i gives 1.
  post_word(in, mpy::mpysu_i(in->const2, *in->src2), LAT_16);
}))

// ---------------------------------------------------------------------------------------------
// 16 x 32

PREDICATED_MULTICYCLE_HANDLER(exec_mpyhi_M, binary<Test, mpy::Pair, mpy::mpy16x32<Half::s_hi>, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyli_M, binary<Test, mpy::Pair, mpy::mpy16x32<Half::s_lo>, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyhir_M, binary<Test, uint32_t, mpy::mpy16x32_round<Half::s_hi>, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpylir_M, binary<Test, uint32_t, mpy::mpy16x32_round<Half::s_lo>, LAT_PACKED>())

// ---------------------------------------------------------------------------------------------
// Packed multiplies and dot products

PREDICATED_MULTICYCLE_HANDLER(exec_mpy2_M, binary<Test, mpy::Pair, mpy::mpy2, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_smpy2_M, binary<Test, mpy::Pair, mpy::smpy2, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpyu4_M, binary<Test, mpy::Pair, mpy::mpyu4, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpysu4_M, binary<Test, mpy::Pair, mpy::mpysu4, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotp2_M, binary<Test, uint32_t, mpy::dotp2, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotp2_l_M, binary<Test, mpy::Pair, mpy::dotp2_l, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotpn2_M, binary<Test, uint32_t, mpy::dotpn2, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotprsu2_M, binary<Test, uint32_t, mpy::dotprsu2_wrap, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotprsu2_M_nowrap, binary<Test, uint32_t, mpy::dotprsu2_exact, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotpnrsu2_M, binary<Test, uint32_t, mpy::dotpnrsu2_wrap, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotpnrsu2_M_nowrap, binary<Test, uint32_t, mpy::dotpnrsu2_exact, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotpsu4_M, binary<Test, uint32_t, mpy::dotpsu4, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_dotpu4_M, binary<Test, uint32_t, mpy::dotpu4, LAT_PACKED>())

// ---------------------------------------------------------------------------------------------
// 32 x 32 and complex

PREDICATED_MULTICYCLE_HANDLER(exec_mpy32_M, binary<Test, uint32_t, mpy::mpy32, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpy32_l_M, binary<Test, mpy::Pair, mpy::mpy32_l, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpy32u_l_M, binary<Test, mpy::Pair, mpy::mpy32u_l, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpy32us_l_M, binary<Test, mpy::Pair, mpy::mpy32us_l, LAT_PACKED>())
PREDICATED_MULTICYCLE_HANDLER(exec_mpy32su_l_M, binary<Test, mpy::Pair, mpy::mpy32su_l, LAT_PACKED>())
void exec_smpy32_M() { return unconditional<mpy::Word, mpy::smpy32>(); }
// Posts a register pair, while cmpyr and cmpyr1 below return a single Word and write one register.
void exec_cmpy_M() { return unconditional<mpy::Pair, mpy::cmpy>(); }
void exec_cmpyr_M() { return unconditional<mpy::Word, mpy::cmpyr>(); }
void exec_cmpyr1_M() { return unconditional<mpy::Word, mpy::cmpyr1>(); }
void exec_mpy2ir_M() { return unconditional<mpy::Pair, mpy::mpy2ir>(); }

// ---------------------------------------------------------------------------------------------
// Double dot products

void exec_ddotp4_M() { return unconditional<mpy::Pair, mpy::ddotp4>(); }
// The four pair_source forms need three source words, unlike ddotp4, which takes one word from
// each operand and so fits unconditional.
void exec_ddotph2_M() { return pair_source<mpy::Pair, mpy::ddotph2>(); }
void exec_ddotpl2_M() { return pair_source<mpy::Pair, mpy::ddotpl2>(); }
// The source is still a register pair, but the Word result writes a single destination register.
void exec_ddotph2r_M() { return pair_source<mpy::Word, mpy::ddotph2r>(); }
void exec_ddotpl2r_M() { return pair_source<mpy::Word, mpy::ddotpl2r>(); }

// ---------------------------------------------------------------------------------------------
// Galois field

PREDICATED_MULTICYCLE_HANDLER(exec_gmpy4_M, when_predicate_holds<Test>([](const PredecodedInstruction* in) {
  // GFPGFR is read when the record executes, so a later change to it does not affect a product
  // already posted. The third input is why binary does not fit.
  post_word(in, mpy::gmpy4(*in->src1, *in->src2, creg.GFPGFR), LAT_PACKED);
}))

void exec_gmpy_M() {
  const PredecodedInstruction* in = cur_insn;
  // Each side has its own polynomial register, whereas gmpy4 uses one GFPGFR for both. The mask
  // keeps the index at 0 or 1.
  post_word(in, mpy::gmpy(*in->src1, *in->src2, creg.GPLY[in->side & 1]), LAT_PACKED);
}

// Takes no polynomial from a control register, so the two-operand template suffices, and its plain
// uint32_t result never records saturation.
void exec_xormpy_M() { return unconditional<uint32_t, mpy::xormpy>(); }
