// Handlers of the fixed-point forms: add and subtract, address arithmetic, logical and bit-field
// forms, shifts, compares, saturating arithmetic, min/max/normalise/bit detection, packs and
// permutations, averages and variable shifts, dual arithmetic and the interrupt-enable forms.
//
// Every handler calls its predicate, reads its operands through the record, computes with the
// pure functions of int_ops.h and posts the result at latency 1 (+2 for the .M forms). Long and
// pair results are two entries in one slot, the even register first. The predicated forms come
// with an `_always` variant for unconditional records and a `_last` one for an unconditional
// packet's last record (PREDICATED_HANDLER; the .M forms PREDICATED_MULTICYCLE_HANDLER). The result
// helpers post through post_result, and each form reads every operand (addk its destination too)
// before it posts.
#include "sim/engine/engine_state.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/int_ops.h"
#include "sim/isa/unconditional_variants.h"

using namespace int_ops;

namespace {

using Insn = PredecodedInstruction;

// Also handed to record_saturation, so a saturation flag is given the same delay as the value that
// caused it.
constexpr uint32_t kLatency = 1;    // .L, .S and .D results
// The latency follows the handler's template argument, not its name: exec_bitr_S and exec_bitc4_S
// carry an _S suffix but post with this value.
constexpr uint32_t kLatencyM = 2;   // .M results

// A one-word result f(record) at the given latency, after a true predicate.
template <PredicateTest Test, uint32_t Latency = kLatency, typename F>
inline void word_result(F f) {
  // f runs as an argument of post_result, so its operand reads are finished before anything is
  // posted. It is captured by value; the lambdas passed in are stateless and work from the record
  // alone.
  return when_predicate_holds<Test>([f](const Insn* i) { post_result<Test, Latency>(i->dst, f(i)); });
}

// A 40-bit result f(record) (signed 64-bit form), after a true predicate.
template <PredicateTest Test, typename F>
inline void long_result(F f) {
  return when_predicate_holds<Test>([f](const Insn* i) {
    // The value is computed in 64 bits and split into register words afterwards. A 32-bit operand
    // combined with a 40-bit one needs at most 41 bits, so the int64_t arithmetic cannot overflow.
    int64_t v = f(i);
    // Low word first, matching the even-register-first order of a long in the register file and in
    // long2.
    post_result_pair<Test, kLatency>(i->dst, long40_lo(v), long40_hi(v));
  });
}

// A one-word result that may saturate; `unit` is the SSR base of the unit.
template <PredicateTest Test, uint32_t Unit, uint32_t Latency = kLatency, typename F>
inline void sat_word_result(F f) {
  return when_predicate_holds<Test>([f](const Insn* i) {
    // Starts false and goes to f by reference, so an f that finds nothing to clamp can leave it
    // alone.
    bool sat = false;
    uint32_t v = f(i, sat);
    post_result<Test, Latency>(i->dst, v);
    // Called only when something was clamped: a result that fits leaves the saturation state as it
    // was rather than clearing it. The flag uses the handler's own Latency, so the .M forms report
    // at 2 and the others at 1.
    if (sat) record_saturation(Unit, Latency);
  });
}

// The 40-bit counterpart of sat_word_result. It takes no Unit parameter because its users are all
// .L forms (exec_sadd_ll_L, exec_sadd_ill_L, exec_ssub_ill_L); a form of another unit would need
// the base passed in.
template <PredicateTest Test, typename F>
inline void sat_long_result(F f) {
  return when_predicate_holds<Test>([f](const Insn* i) {
    bool sat = false;
    // f must do its sum in 64 bits and clamp afterwards, since the overflow past 40 bits has to be
    // visible to be detected.
    int64_t v = f(i, sat);
    post_result_pair<Test, kLatency>(i->dst, long40_lo(v), long40_hi(v));
    // The base is fixed to .L here, unlike in sat_word_result.
    if (sat) record_saturation(SAT_BASE_L, kLatency);
  });
}

// A register pair result; the forms decoded only with condition 0001 call no predicate.
template <bool CallPredicate, PredicateTest Test = PREDICATE_TESTED, typename F>
inline void pair_result(F f) {
  // The body is shared by both paths below: it is either handed to the predicate wrapper or called
  // directly with the current record.
  auto post = [f](const Insn* i) {
    Pair p = f(i);
    post_result_pair<Test, kLatency>(i->dst, p.even, p.odd);
  };
  // An ordinary `if`, so both branches are compiled for every instantiation even though
  // CallPredicate is a constant. The return matters: without it a predicated form would go on to
  // post a second time, whatever its predicate said.
  if (CallPredicate) return when_predicate_holds<Test>(post);
  // No wrapper supplies the record on this path, so it is taken from cur_insn.
  post(cur_insn);
}

// Dereferences the record's pointer when called, so the value is the register's content while the
// handler runs. A handler that called this after posting would break the rule that operands are
// read first.
inline uint32_t s1(const Insn* i) { return *i->src1; }
inline uint32_t s2(const Insn* i) { return *i->src2; }
// A long operand occupies two adjacent words, low word at index 0, and comes from src2 in every
// form here. The value is sign-extended from bit 39: the pair FF:FFFFFFFF reads as -1.
inline int64_t long2(const Insn* i) { return long40_read(i->src2[0], i->src2[1]); }
// The zero-extended reading of the same pair: FF:FFFFFFFF gives 2^40 - 1 instead of -1. The value
// fits easily in int64_t, so the cast keeps it and the compares against zext32 stay free of mixed
// signedness.
inline int64_t ulong2(const Insn* i) { return static_cast<int64_t>(long40_read_u(i->src2[0], i->src2[1])); }
// The constants of the record: c0 unsigned (5-bit constants, shift amounts, field positions),
// c1 the second field position or a scaled offset, c2 the sign-extended constant.
inline uint32_t c0(const Insn* i) { return i->const0; }
inline uint32_t c1(const Insn* i) { return i->const1; }
// The sign extension is in the bits, but the type is unsigned: -1 arrives as 0xFFFFFFFF. Word adds
// can use it as it is; signed compares must wrap it in s32, and 40-bit forms in sext32, or it
// counts as a large positive number.
inline uint32_t c2(const Insn* i) { return i->const2; }
// A shift amount that is a 5-bit constant (const0, 0 to 31): masked, so that the compiler knows
// the word shifts need no test for amounts of 32 and more.
inline uint32_t shift5(const Insn* i) { return i->const0 & 31; }

// Address arithmetic: base (src2) plus or minus an offset inside the base register's circular
// block. The register forms scale src1, the constant forms add const1 (already scaled).
template <PredicateTest Test, int Sign, unsigned Shift, bool Constant>
inline void address_result() {
  return when_predicate_holds<Test>([](const Insn* i) {
    // In these forms const0 is an index into the circular-mask table, not an operand, which is why
    // the constant offset travels in const1.
    uint32_t mask = amr_circ_mask[i->const0];
    // The constant forms take const1 unshifted and are instantiated with Shift 0, because scaling
    // it again would multiply the offset twice. A register offset is scaled here: src1 = 3 with
    // Shift 2 gives 12 bytes. The unselected side is not evaluated, so a constant form never
    // follows src1.
    uint32_t offset = Constant ? i->const1 : *i->src1 << Shift;
    uint32_t base = *i->src2;
    // Plain modulo 2^32 arithmetic, with no regard for the block yet: base 0x10 minus 0x20 gives
    // 0xFFFFFFF0. Confining the result is left to circ_update.
    uint32_t sum = Sign > 0 ? base + offset : base - offset;
    // Raised inside the predicate's body, so a record whose predicate is false reports no stall.
    // Both conditions are needed: a fresh AMR write and a record marked with circ_reg. The bit is
    // ORed in to keep stall causes already noted, and the result is still posted below.
    if (amr_just_written && i->circ_reg) stall_status |= STALL_AMR;
    // circ_update receives the old base as well as the raw sum, because the address bits outside
    // the circular block have to come from the base.
    post_result<Test, kLatency>(i->dst, circ_update(base, sum, mask));
  });
}

// The Ferrin add-constant forms: no condition, no AMR.
inline void add_constant_result() {
  const Insn* i = cur_insn;
  // The three handlers that share this body apply no shift, so any scaling has to be in const0
  // already. There is no Test parameter here, hence the plain post_delayed_write with the latency
  // as an argument in place of post_result.
  post_delayed_write(i->dst, i->const0 + *i->src1, kLatency);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Add and subtract
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_add_L, word_result<Test>([](const Insn* i) { return s1(i) + s2(i); }))
PREDICATED_HANDLER(exec_add_S, word_result<Test>([](const Insn* i) { return s1(i) + s2(i); }))
PREDICATED_HANDLER(exec_add_D, word_result<Test>([](const Insn* i) { return s2(i) + s1(i); }))
PREDICATED_HANDLER(exec_add_e_D, word_result<Test>([](const Insn* i) { return s2(i) + s1(i); }))
PREDICATED_HANDLER(exec_add_i_L, word_result<Test>([](const Insn* i) { return s2(i) + c2(i); }))
PREDICATED_HANDLER(exec_add_i_S, word_result<Test>([](const Insn* i) { return s2(i) + c2(i); }))
PREDICATED_HANDLER(exec_add_i_e_D, word_result<Test>([](const Insn* i) { return s2(i) + c2(i); }))
PREDICATED_HANDLER(exec_add_u_D, word_result<Test>([](const Insn* i) { return s2(i) + c0(i); }))
PREDICATED_HANDLER(exec_addk_S, word_result<Test>([](const Insn* i) { return *i->dst + c2(i); }))
PREDICATED_HANDLER(exec_add_l_L, long_result<Test>([](const Insn* i) {
  // Both words are widened before the add, so the carry out of bit 31 survives: 0x7FFFFFFF + 1
  // gives +2147483648, where the word form exec_add_L would wrap to 0x80000000.
  return sext32(s1(i)) + sext32(s2(i));
}))
PREDICATED_HANDLER(exec_add_ll_L, long_result<Test>([](const Insn* i) { return sext32(s1(i)) + long2(i); }))
PREDICATED_HANDLER(exec_add_ill_L, long_result<Test>([](const Insn* i) { return sext32(c2(i)) + long2(i); }))
PREDICATED_HANDLER(exec_addu_l_L, long_result<Test>([](const Insn* i) {
  // Zero extension makes the operands unsigned: 0xFFFFFFFF + 1 gives 1:00000000. With sext32 the
  // same operands would be -1 + 1 and give 0.
  return zext32(s1(i)) + zext32(s2(i));
}))
PREDICATED_HANDLER(exec_addu_ll_L, long_result<Test>([](const Insn* i) { return zext32(s1(i)) + long2(i); }))
PREDICATED_HANDLER(exec_add2_S, word_result<Test>([](const Insn* i) { return add2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_add2_L, word_result<Test>([](const Insn* i) { return add2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_add2_D, word_result<Test>([](const Insn* i) { return add2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_add4_D, word_result<Test>([](const Insn* i) { return add4(s1(i), s2(i)); }))

PREDICATED_HANDLER(exec_sub_L, word_result<Test>([](const Insn* i) { return s1(i) - s2(i); }))
PREDICATED_HANDLER(exec_sub_x_L, word_result<Test>([](const Insn* i) { return s1(i) - s2(i); }))
PREDICATED_HANDLER(exec_sub_S, word_result<Test>([](const Insn* i) { return s1(i) - s2(i); }))
PREDICATED_HANDLER(exec_sub_r_S, word_result<Test>([](const Insn* i) { return s2(i) - s1(i); }))
PREDICATED_HANDLER(exec_sub_D, word_result<Test>([](const Insn* i) { return s2(i) - s1(i); }))
PREDICATED_HANDLER(exec_sub_r_D, word_result<Test>([](const Insn* i) { return s1(i) - s2(i); }))
PREDICATED_HANDLER(exec_sub_i_L, word_result<Test>([](const Insn* i) { return c2(i) - s2(i); }))
PREDICATED_HANDLER(exec_sub_i_S, word_result<Test>([](const Insn* i) { return c2(i) - s2(i); }))
PREDICATED_HANDLER(exec_sub_i_D, word_result<Test>([](const Insn* i) { return s2(i) - c0(i); }))
PREDICATED_HANDLER(exec_sub_l_L, long_result<Test>([](const Insn* i) {
  // Widened first so that a borrow is kept: 0x80000000 - 1 gives -2147483649, which a word cannot
  // hold but a 40-bit result can.
  return sext32(s1(i)) - sext32(s2(i));
}))
PREDICATED_HANDLER(exec_sub_xl_L, long_result<Test>([](const Insn* i) {
  // The same expression as exec_sub_l_L. Whatever separates the two forms does not reach this
  // code, which sees its operands only through the record's pointers.
  return sext32(s1(i)) - sext32(s2(i));
}))
PREDICATED_HANDLER(exec_sub_ill_L, long_result<Test>([](const Insn* i) { return sext32(c2(i)) - long2(i); }))
PREDICATED_HANDLER(exec_subu_l_L, long_result<Test>([](const Insn* i) {
  // The difference of two unsigned words may be negative: 0 - 1 gives -1, which is posted in two's
  // complement over the register pair.
  return zext32(s1(i)) - zext32(s2(i));
}))
PREDICATED_HANDLER(exec_subu_xl_L, long_result<Test>([](const Insn* i) {
  // Zero extension decides how a set bit 31 counts. With src1 = 0 and src2 = 0x80000000 this gives
  // -2^31, while the signed exec_sub_xl_L gives +2^31.
  return zext32(s1(i)) - zext32(s2(i));
}))
PREDICATED_HANDLER(exec_sub2_S, word_result<Test>([](const Insn* i) { return sub2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_sub2_L, word_result<Test>([](const Insn* i) { return sub2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_sub2_D, word_result<Test>([](const Insn* i) { return sub2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_sub4_L, word_result<Test>([](const Insn* i) { return sub4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_subc_L, word_result<Test>([](const Insn* i) { return subc(s1(i), s2(i)); }))

// ---------------------------------------------------------------------------------------------
// Address arithmetic
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_addab_D, address_result<Test, +1, 0, false>())
PREDICATED_HANDLER(exec_addah_D, address_result<Test, +1, 1, false>())
PREDICATED_HANDLER(exec_addaw_D, address_result<Test, +1, 2, false>())
PREDICATED_HANDLER(exec_addad_D, address_result<Test, +1, 3, false>())
PREDICATED_HANDLER(exec_addab_i_D, address_result<Test, +1, 0, true>())
PREDICATED_HANDLER(exec_addah_i_D, address_result<Test, +1, 0, true>())
PREDICATED_HANDLER(exec_addaw_i_D, address_result<Test, +1, 0, true>())
PREDICATED_HANDLER(exec_addad_i_D, address_result<Test, +1, 0, true>())
PREDICATED_HANDLER(exec_subab_D, address_result<Test, -1, 0, false>())
PREDICATED_HANDLER(exec_subah_D, address_result<Test, -1, 1, false>())
PREDICATED_HANDLER(exec_subaw_D, address_result<Test, -1, 2, false>())
PREDICATED_HANDLER(exec_subab_i_D, address_result<Test, -1, 0, true>())
PREDICATED_HANDLER(exec_subah_i_D, address_result<Test, -1, 0, true>())
PREDICATED_HANDLER(exec_subaw_i_D, address_result<Test, -1, 0, true>())
void exec_addkb_D() { return add_constant_result(); }
// Defined as a plain function rather than through PREDICATED_HANDLER: with no predicate to test
// there is nothing for the `_always` and `_last` variants to differ in.
void exec_addkh_D() { return add_constant_result(); }
// Identical to the two forms above at run time; a change to add_constant_result reaches all three.
void exec_addkw_D() { return add_constant_result(); }

// ---------------------------------------------------------------------------------------------
// Logical and bit-field forms
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_and_L, word_result<Test>([](const Insn* i) { return s1(i) & s2(i); }))
PREDICATED_HANDLER(exec_and_S, word_result<Test>([](const Insn* i) { return s1(i) & s2(i); }))
PREDICATED_HANDLER(exec_and_D, word_result<Test>([](const Insn* i) { return s1(i) & s2(i); }))
PREDICATED_HANDLER(exec_and_i_L, word_result<Test>([](const Insn* i) { return s2(i) & c2(i); }))
PREDICATED_HANDLER(exec_and_i_S, word_result<Test>([](const Insn* i) { return s2(i) & c2(i); }))
PREDICATED_HANDLER(exec_and_i_D, word_result<Test>([](const Insn* i) { return s2(i) & c2(i); }))
PREDICATED_HANDLER(exec_andn_L, word_result<Test>([](const Insn* i) { return s1(i) & ~s2(i); }))
PREDICATED_HANDLER(exec_andn_D, word_result<Test>([](const Insn* i) { return s1(i) & ~s2(i); }))
PREDICATED_HANDLER(exec_andn_S, word_result<Test>([](const Insn* i) { return s1(i) & ~s2(i); }))
PREDICATED_HANDLER(exec_or_L, word_result<Test>([](const Insn* i) { return s1(i) | s2(i); }))
PREDICATED_HANDLER(exec_or_S, word_result<Test>([](const Insn* i) { return s1(i) | s2(i); }))
PREDICATED_HANDLER(exec_or_D, word_result<Test>([](const Insn* i) { return s1(i) | s2(i); }))
PREDICATED_HANDLER(exec_or_i_L, word_result<Test>([](const Insn* i) { return s2(i) | c2(i); }))
PREDICATED_HANDLER(exec_or_i_S, word_result<Test>([](const Insn* i) { return s2(i) | c2(i); }))
PREDICATED_HANDLER(exec_or_i_D, word_result<Test>([](const Insn* i) { return s2(i) | c2(i); }))
PREDICATED_HANDLER(exec_xor_L, word_result<Test>([](const Insn* i) { return s1(i) ^ s2(i); }))
PREDICATED_HANDLER(exec_xor_S, word_result<Test>([](const Insn* i) { return s1(i) ^ s2(i); }))
PREDICATED_HANDLER(exec_xor_D, word_result<Test>([](const Insn* i) { return s1(i) ^ s2(i); }))
PREDICATED_HANDLER(exec_xor_i_L, word_result<Test>([](const Insn* i) { return s2(i) ^ c2(i); }))
PREDICATED_HANDLER(exec_xor_i_S, word_result<Test>([](const Insn* i) { return s2(i) ^ c2(i); }))
PREDICATED_HANDLER(exec_xor_i_D, word_result<Test>([](const Insn* i) { return s2(i) ^ c2(i); }))

PREDICATED_HANDLER(exec_set_S, word_result<Test>([](const Insn* i) {
  // The register form unpacks both field positions from the one word src1, while src2 is the value
  // being changed. The clear and extract forms below take their operands the same way.
  return set_field(s2(i), field_csta(s1(i)), field_cstb(s1(i)));
}))
PREDICATED_HANDLER(exec_set_i_S, word_result<Test>([](const Insn* i) {
  // The constant form has its two positions already separated in the record, so the field_csta and
  // field_cstb unpacking must not be applied to them.
  return set_field(s2(i), c0(i), c1(i));
}))
PREDICATED_HANDLER(exec_clr_S, word_result<Test>([](const Insn* i) {
  // The same two fields of src1 as in exec_set_S, so one control word selects the same operands
  // for setting and clearing.
  return clr_field(s2(i), field_csta(s1(i)), field_cstb(s1(i)));
}))
PREDICATED_HANDLER(exec_clr_i_S, word_result<Test>([](const Insn* i) {
  return clr_field(s2(i), c0(i), c1(i));
}))
PREDICATED_HANDLER(exec_extu_S, word_result<Test>([](const Insn* i) {
  // The unsigned extract; exec_ext_S differs from it in extending the field by its sign.
  return extu_field(s2(i), field_csta(s1(i)), field_cstb(s1(i)));
}))
PREDICATED_HANDLER(exec_extu_i_S, word_result<Test>([](const Insn* i) {
  return extu_field(s2(i), c0(i), c1(i));
}))
PREDICATED_HANDLER(exec_ext_S, word_result<Test>([](const Insn* i) {
  // Signed counterpart of exec_extu_S, with the same operands in the same order. The two agree
  // whenever the top bit of the extracted field is 0.
  return ext_field(s2(i), field_csta(s1(i)), field_cstb(s1(i)));
}))
PREDICATED_HANDLER(exec_ext_i_S, word_result<Test>([](const Insn* i) {
  return ext_field(s2(i), c0(i), c1(i));
}))

// ---------------------------------------------------------------------------------------------
// Shifts: register amounts use 6 bits of src1 (5 for the packed forms)
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_shl_S, word_result<Test>([](const Insn* i) { return shl32(s2(i), s1(i) & 63); }))
PREDICATED_HANDLER(exec_shl_i_S, word_result<Test>([](const Insn* i) { return shl32(s2(i), shift5(i)); }))
PREDICATED_HANDLER(exec_shl_l_S, long_result<Test>([](const Insn* i) {
  // The word source is zero-extended before the shift, so bits pushed past bit 31 reach the high
  // part: 0x80000000 shifted by 1 gives 1:00000000. The mask admits 0 to 63, so shl40 must also
  // cope with amounts of 40 and more; an amount of 64 becomes 0.
  return shl40(zext32(s2(i)), s1(i) & 63);
}))
PREDICATED_HANDLER(exec_shl_il_S, long_result<Test>([](const Insn* i) {
  // The constant goes in without a mask, unlike in the word forms, where shift5 exists to help the
  // compiler.
  return shl40(zext32(s2(i)), c0(i));
}))
PREDICATED_HANDLER(exec_shl_ll_S, long_result<Test>([](const Insn* i) {
  // Here the source is already a long in two registers, so nothing needs widening. For a left
  // shift the sign-extended copies above bit 39 do not matter, as they lie outside the 40-bit
  // result.
  return shl40(long2(i), s1(i) & 63);
}))
PREDICATED_HANDLER(exec_shl_ill_S, long_result<Test>([](const Insn* i) { return shl40(long2(i), c0(i)); }))
PREDICATED_HANDLER(exec_shr_S, word_result<Test>([](const Insn* i) { return shr32(s2(i), s1(i) & 63); }))
PREDICATED_HANDLER(exec_shr_i_S, word_result<Test>([](const Insn* i) { return shr32(s2(i), shift5(i)); }))
PREDICATED_HANDLER(exec_shr_ll_S, long_result<Test>([](const Insn* i) {
  // The signed reading is essential: copies of bit 39 must enter from the left. A long of -4
  // shifted by 1 gives -2; read through ulong2 it would become a large positive number.
  return shr40(long2(i), s1(i) & 63);
}))
PREDICATED_HANDLER(exec_shr_ill_S, long_result<Test>([](const Insn* i) { return shr40(long2(i), c0(i)); }))
PREDICATED_HANDLER(exec_shru_S, word_result<Test>([](const Insn* i) { return shru32(s2(i), s1(i) & 63); }))
PREDICATED_HANDLER(exec_shru_i_S, word_result<Test>([](const Insn* i) { return shru32(s2(i), shift5(i)); }))
PREDICATED_HANDLER(exec_shru_ll_S, long_result<Test>([](const Insn* i) {
  // The logical shift needs the zero-extended reading so that zeros enter above bit 39:
  // FF:FFFFFFFF shifted by 4 gives 0F:FFFFFFFF. With long2 the sign copies would move down into
  // the result.
  return shru40(static_cast<uint64_t>(ulong2(i)), s1(i) & 63);
}))
PREDICATED_HANDLER(exec_shru_ill_S, long_result<Test>([](const Insn* i) {
  // The same zero-extended source as the register form, so equal amounts give equal results.
  return shru40(static_cast<uint64_t>(ulong2(i)), c0(i));
}))
PREDICATED_HANDLER(exec_shr2_S, word_result<Test>([](const Insn* i) { return shr2(s2(i), s1(i) & 31); }))
PREDICATED_HANDLER(exec_shr2_i_S, word_result<Test>([](const Insn* i) { return shr2(s2(i), c0(i)); }))
PREDICATED_HANDLER(exec_shru2_S, word_result<Test>([](const Insn* i) { return shru2(s2(i), s1(i) & 31); }))
PREDICATED_HANDLER(exec_shru2_i_S, word_result<Test>([](const Insn* i) { return shru2(s2(i), c0(i)); }))
PREDICATED_HANDLER(exec_shlmb_S, word_result<Test>([](const Insn* i) { return shlmb(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_shlmb_L, word_result<Test>([](const Insn* i) { return shlmb(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_shrmb_S, word_result<Test>([](const Insn* i) { return shrmb(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_shrmb_L, word_result<Test>([](const Insn* i) { return shrmb(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_sshl_S, sat_word_result<Test, SAT_BASE_S>([](const Insn* i, bool& sat) {
  // The amount keeps 6 bits, so sshl can be asked for shifts beyond the word width and must decide
  // saturation there too. A clamp is reported under the .S base.
  return sshl(s2(i), s1(i) & 63, sat);
}))
PREDICATED_HANDLER(exec_sshl_i_S, sat_word_result<Test, SAT_BASE_S>([](const Insn* i, bool& sat) {
  return sshl(s2(i), c0(i), sat);
}))

// ---------------------------------------------------------------------------------------------
// Compares (result 0 or 1; the packed forms one bit per lane)
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_cmpeq_L, word_result<Test>([](const Insn* i) { return uint32_t{s1(i) == s2(i)}; }))
PREDICATED_HANDLER(exec_cmpeq_i_L, word_result<Test>([](const Insn* i) { return uint32_t{c2(i) == s2(i)}; }))
PREDICATED_HANDLER(exec_cmpeq_l_L, word_result<Test>([](const Insn* i) {
  // src1 is sign-extended to match the signed long: the word 0xFFFFFFFF equals the pair
  // FF:FFFFFFFF, not 00:FFFFFFFF. Brace initialisation from a bool yields exactly 0 or 1.
  return uint32_t{sext32(s1(i)) == long2(i)};
}))
PREDICATED_HANDLER(exec_cmpeq_il_L, word_result<Test>([](const Insn* i) {
  // The constant needs sext32 because c2 returns an unsigned word; without it -1 could never equal
  // a negative long.
  return uint32_t{sext32(c2(i)) == long2(i)};
}))
PREDICATED_HANDLER(exec_cmpgt_L, word_result<Test>([](const Insn* i) {
  // Registers are unsigned words, so the casts are what make this a signed compare: with src1 = 0
  // and src2 = 0xFFFFFFFF it gives 1 (0 > -1), whereas exec_cmpgtu_L gives 0.
  return uint32_t{s32(s1(i)) > s32(s2(i))};
}))
PREDICATED_HANDLER(exec_cmpgt_i_L, word_result<Test>([](const Insn* i) {
  // The constant is the left operand: the result is 1 when src2 is below it. With constant 5, src2
  // = 4 gives 1 and src2 = 5 gives 0.
  return uint32_t{s32(c2(i)) > s32(s2(i))};
}))
PREDICATED_HANDLER(exec_cmpgt_l_L, word_result<Test>([](const Insn* i) {
  // Both sides are signed 64-bit values here. src1 = 0 against the pair FF:00000000 gives 1, since
  // that long is -2^32.
  return uint32_t{sext32(s1(i)) > long2(i)};
}))
PREDICATED_HANDLER(exec_cmpgt_il_L, word_result<Test>([](const Insn* i) {
  return uint32_t{sext32(c2(i)) > long2(i)};
}))
PREDICATED_HANDLER(exec_cmpgtu_L, word_result<Test>([](const Insn* i) { return uint32_t{s1(i) > s2(i)}; }))
PREDICATED_HANDLER(exec_cmpgtu_i_L, word_result<Test>([](const Insn* i) { return uint32_t{c0(i) > s2(i)}; }))
PREDICATED_HANDLER(exec_cmpgtu_l_L, word_result<Test>([](const Insn* i) {
  // Both sides are zero-extended. src1 = 0 against FF:00000000 gives 0, the opposite of the signed
  // form, because the long now counts as a large positive number.
  return uint32_t{zext32(s1(i)) > ulong2(i)};
}))
PREDICATED_HANDLER(exec_cmpgtu_il_L, word_result<Test>([](const Insn* i) {
  // Takes c0, the unsigned constant, and not c2 as the signed forms do.
  return uint32_t{zext32(c0(i)) > ulong2(i)};
}))
PREDICATED_HANDLER(exec_cmplt_L, word_result<Test>([](const Insn* i) {
  // A separate handler with the operands in record order, not the negation of exec_cmpgt_L: equal
  // operands give 0 in both.
  return uint32_t{s32(s1(i)) < s32(s2(i))};
}))
PREDICATED_HANDLER(exec_cmplt_i_L, word_result<Test>([](const Insn* i) {
  // Again constant first: 1 means that src2 is greater than the constant.
  return uint32_t{s32(c2(i)) < s32(s2(i))};
}))
PREDICATED_HANDLER(exec_cmplt_l_L, word_result<Test>([](const Insn* i) {
  // Mixing extensions would break this for negative values: src1 = 0xFFFFFFFF must be -1 to
  // compare as less than a long of 0.
  return uint32_t{sext32(s1(i)) < long2(i)};
}))
PREDICATED_HANDLER(exec_cmplt_il_L, word_result<Test>([](const Insn* i) {
  return uint32_t{sext32(c2(i)) < long2(i)};
}))
PREDICATED_HANDLER(exec_cmpltu_L, word_result<Test>([](const Insn* i) { return uint32_t{s1(i) < s2(i)}; }))
PREDICATED_HANDLER(exec_cmpltu_i_L, word_result<Test>([](const Insn* i) { return uint32_t{c0(i) < s2(i)}; }))
PREDICATED_HANDLER(exec_cmpltu_l_L, word_result<Test>([](const Insn* i) {
  // Zero extension on both sides, so src1 = 0xFFFFFFFF is below the pair 01:00000000 by one and
  // the result is 1.
  return uint32_t{zext32(s1(i)) < ulong2(i)};
}))
PREDICATED_HANDLER(exec_cmpltu_il_L, word_result<Test>([](const Insn* i) {
  return uint32_t{zext32(c0(i)) < ulong2(i)};
}))
PREDICATED_HANDLER(exec_cmpeq2_L, word_result<Test>([](const Insn* i) { return cmpeq2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_cmpeq4_L, word_result<Test>([](const Insn* i) { return cmpeq4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_cmpgt2_L, word_result<Test>([](const Insn* i) { return cmpgt2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_cmpgtu4_L, word_result<Test>([](const Insn* i) { return cmpgtu4(s1(i), s2(i)); }))

// ---------------------------------------------------------------------------------------------
// Saturating arithmetic and absolute values
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_sadd_L, sat_word_result<Test, SAT_BASE_L>([](const Insn* i, bool& sat) {
  // For example 0x7FFFFFFF + 1 does not fit a signed word, so the result is held at 0x7FFFFFFF and
  // sat makes sat_word_result report it under the .L base.
  return sadd32(s1(i), s2(i), sat);
}))
PREDICATED_HANDLER(exec_sadd_i_L, sat_word_result<Test, SAT_BASE_L>([](const Insn* i, bool& sat) {
  return sadd32(c2(i), s2(i), sat);
}))
PREDICATED_HANDLER(exec_sadd_S, sat_word_result<Test, SAT_BASE_S>([](const Insn* i, bool& sat) {
  // The same arithmetic as exec_sadd_L, but the clamp is recorded for .S; the base in the template
  // argument must match the unit that runs the form.
  return sadd32(s1(i), s2(i), sat);
}))
PREDICATED_HANDLER(exec_ssub_L, sat_word_result<Test, SAT_BASE_L>([](const Insn* i, bool& sat) {
  return ssub32(s1(i), s2(i), sat);
}))
PREDICATED_HANDLER(exec_ssub_x_L, sat_word_result<Test, SAT_BASE_L>([](const Insn* i, bool& sat) {
  return ssub32(s1(i), s2(i), sat);
}))
PREDICATED_HANDLER(exec_ssub_i_L, sat_word_result<Test, SAT_BASE_L>([](const Insn* i, bool& sat) {
  // The constant is the minuend, so this computes constant minus src2 and cannot be replaced by a
  // saturating add of the negated constant.
  return ssub32(c2(i), s2(i), sat);
}))
PREDICATED_HANDLER(exec_sat_L, sat_word_result<Test, SAT_BASE_L>([](const Insn* i, bool& sat) {
  // Narrows a long to a signed word; a long of 2^31 is one past the largest word and is therefore
  // clamped.
  return sat_long(long2(i), sat);
}))
PREDICATED_HANDLER(exec_sadd_ll_L, sat_long_result<Test>([](const Insn* i, bool& sat) {
  // The sum is exact in 64 bits and sat40 clamps it afterwards: 2^39 - 1 plus 1 gives 2^39, one
  // above the signed 40-bit range, and raises sat.
  return sat40(sext32(s1(i)) + long2(i), sat);
}))
PREDICATED_HANDLER(exec_sadd_ill_L, sat_long_result<Test>([](const Insn* i, bool& sat) {
  return sat40(sext32(c2(i)) + long2(i), sat);
}))
PREDICATED_HANDLER(exec_ssub_ill_L, sat_long_result<Test>([](const Insn* i, bool& sat) {
  // The subtraction also saturates at the top: 0 minus -2^39 gives +2^39, which 40 signed bits
  // cannot hold.
  return sat40(sext32(c2(i)) - long2(i), sat);
}))
PREDICATED_HANDLER(exec_sadd2_S, word_result<Test>([](const Insn* i) { return sadd2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_saddu4_S, word_result<Test>([](const Insn* i) { return saddu4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_saddus2_S, word_result<Test>([](const Insn* i) { return saddus2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_abs_L, word_result<Test>([](const Insn* i) { return abs32(s2(i)); }))
PREDICATED_HANDLER(exec_abs2_L, word_result<Test>([](const Insn* i) { return abs2(s2(i)); }))
PREDICATED_HANDLER(exec_abs_l_L, long_result<Test>([](const Insn* i) { return abs40(long2(i)); }))

// ---------------------------------------------------------------------------------------------
// Min, max, normalise and bit detection
// ---------------------------------------------------------------------------------------------

PREDICATED_HANDLER(exec_lmbd_L, word_result<Test>([](const Insn* i) { return lmbd(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_lmbd_i_L, word_result<Test>([](const Insn* i) { return lmbd(c0(i), s2(i)); }))
PREDICATED_HANDLER(exec_max2_L, word_result<Test>([](const Insn* i) { return max2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_maxu4_L, word_result<Test>([](const Insn* i) { return maxu4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_min2_L, word_result<Test>([](const Insn* i) { return min2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_minu4_L, word_result<Test>([](const Insn* i) { return minu4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_norm_L, word_result<Test>([](const Insn* i) { return norm32(s2(i)); }))
PREDICATED_HANDLER(exec_norm_l_L, word_result<Test>([](const Insn* i) { return norm40(long2(i)); }))
PREDICATED_HANDLER(exec_subabs4_L, word_result<Test>([](const Insn* i) { return subabs4(s1(i), s2(i)); }))

// ---------------------------------------------------------------------------------------------
// Packs, unpacks and permutations
// ---------------------------------------------------------------------------------------------

PREDICATED_MULTICYCLE_HANDLER(exec_deal_M, word_result<Test, kLatencyM>([](const Insn* i) { return deal(s2(i)); }))
PREDICATED_MULTICYCLE_HANDLER(exec_shfl_M, word_result<Test, kLatencyM>([](const Insn* i) { return shfl(s2(i)); }))
PREDICATED_MULTICYCLE_HANDLER(exec_bitr_S, word_result<Test, kLatencyM>([](const Insn* i) { return bitr(s2(i)); }))
PREDICATED_MULTICYCLE_HANDLER(exec_bitc4_S, word_result<Test, kLatencyM>([](const Insn* i) { return bitc4(s2(i)); }))
PREDICATED_MULTICYCLE_HANDLER(exec_xpnd4_M, word_result<Test, kLatencyM>([](const Insn* i) { return xpnd4(s2(i)); }))
PREDICATED_MULTICYCLE_HANDLER(exec_xpnd2_M, word_result<Test, kLatencyM>([](const Insn* i) { return xpnd2(s2(i)); }))
PREDICATED_MULTICYCLE_HANDLER(exec_rotl_M, word_result<Test, kLatencyM>([](const Insn* i) {
  // The value is src2 and the amount src1, swapped against the record's order. The amount is
  // passed whole, so reducing it is up to rotl.
  return rotl(s2(i), s1(i));
}))
PREDICATED_MULTICYCLE_HANDLER(exec_rotl_i_M, word_result<Test, kLatencyM>([](const Insn* i) {
  return rotl(s2(i), c0(i));
}))
PREDICATED_HANDLER(exec_pack2_L, word_result<Test>([](const Insn* i) { return pack2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_pack2_S, word_result<Test>([](const Insn* i) { return pack2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packh2_L, word_result<Test>([](const Insn* i) { return packh2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packh2_S, word_result<Test>([](const Insn* i) { return packh2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packlh2_L, word_result<Test>([](const Insn* i) { return packlh2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packlh2_S, word_result<Test>([](const Insn* i) { return packlh2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packhl2_L, word_result<Test>([](const Insn* i) { return packhl2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packhl2_S, word_result<Test>([](const Insn* i) { return packhl2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packh4_L, word_result<Test>([](const Insn* i) { return packh4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_packl4_L, word_result<Test>([](const Insn* i) { return packl4(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_unpklu4_L, word_result<Test>([](const Insn* i) { return unpklu4(s2(i)); }))
PREDICATED_HANDLER(exec_unpklu4_S, word_result<Test>([](const Insn* i) { return unpklu4(s2(i)); }))
PREDICATED_HANDLER(exec_unpkhu4_L, word_result<Test>([](const Insn* i) { return unpkhu4(s2(i)); }))
PREDICATED_HANDLER(exec_unpkhu4_S, word_result<Test>([](const Insn* i) { return unpkhu4(s2(i)); }))
PREDICATED_HANDLER(exec_swap4_L, word_result<Test>([](const Insn* i) { return swap4(s2(i)); }))
PREDICATED_HANDLER(exec_spack2_S, word_result<Test>([](const Insn* i) { return spack2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_spacku4_S, word_result<Test>([](const Insn* i) { return spacku4(s1(i), s2(i)); }))

// ---------------------------------------------------------------------------------------------
// Averages and saturating variable shifts (.M)
// ---------------------------------------------------------------------------------------------

PREDICATED_MULTICYCLE_HANDLER(exec_avg2_M, word_result<Test, kLatencyM>([](const Insn* i) {
  // Nothing from this form reaches the saturation state: an average lies between its inputs, so it
  // always fits its lane.
  return avg2(s1(i), s2(i));
}))
PREDICATED_MULTICYCLE_HANDLER(exec_avgu4_M, word_result<Test, kLatencyM>([](const Insn* i) {
  return avgu4(s1(i), s2(i));
}))
PREDICATED_MULTICYCLE_HANDLER(exec_sshvl_M, sat_word_result<Test, SAT_BASE_M, kLatencyM>([](const Insn* i, bool& sat) {
  // src1 is passed unmasked, unlike the `& 63` of exec_sshl_S, so sshvl sees the whole word, its
  // sign included. A clamp is recorded under the .M base at latency 2, together with the result.
  return sshvl(s2(i), s1(i), sat);
}))
PREDICATED_MULTICYCLE_HANDLER(exec_sshvr_M, sat_word_result<Test, SAT_BASE_M, kLatencyM>([](const Insn* i, bool& sat) {
  // Operands, unit base and latency match exec_sshvl_M; the direction is the difference.
  return sshvr(s2(i), s1(i), sat);
}))

// ---------------------------------------------------------------------------------------------
// Dual arithmetic, pair packs and interrupt enable
// ---------------------------------------------------------------------------------------------

void exec_addsub_L() { return pair_result<false>([](const Insn* i) { return addsub(s1(i), s2(i)); }); }
// Passing false makes pair_result skip the predicate, so the two result words are posted on every
// execution.
void exec_addsub2_L() { return pair_result<false>([](const Insn* i) { return addsub2(s1(i), s2(i)); }); }
// This lane-wise form has no sat argument, so clamped lanes are not recorded, in contrast to the
// full-word exec_saddsub_L below.
void exec_saddsub2_L() { return pair_result<false>([](const Insn* i) { return saddsub2(s1(i), s2(i)); }); }
void exec_dpack2_L() { return pair_result<false>([](const Insn* i) { return dpack2(s1(i), s2(i)); }); }
void exec_dpackx2_L() { return pair_result<false>([](const Insn* i) { return dpackx2(s1(i), s2(i)); }); }
void exec_shfl3_L() { return pair_result<false>([](const Insn* i) { return shfl3(s1(i), s2(i)); }); }
// Among the users of pair_result this is the one that calls its predicate, so it passes Test on
// and gets the macro's variants. The sources are exchanged: src2 comes first in the pair and src1
// second.
PREDICATED_HANDLER(exec_dmv_S, pair_result<true, Test>([](const Insn* i) { return Pair{s2(i), s1(i)}; }))

void exec_saddsub_L() {
  // Written out by hand because pair_result has no path for saturation. Like the forms above it,
  // it runs without a predicate.
  const Insn* i = cur_insn;
  // Two flags because the halves saturate independently: 0x7FFFFFFF and 1 clamp the sum, while the
  // difference 0x7FFFFFFE fits.
  bool sat_sum = false, sat_diff = false;
  Pair p = saddsub(s1(i), s2(i), sat_sum, sat_diff);
  if (sat_sum) record_saturation(SAT_BASE_L, kLatency);
  // Recorded under the same base as the sum, so the saturation state does not tell which half was
  // clamped.
  if (sat_diff) record_saturation(SAT_BASE_L, kLatency);
  post_delayed_write_pair(i->dst, p.even, p.odd, kLatency);
}

// Goes through word_result and not sat_word_result, so a clamped lane leaves no trace in the
// saturation state; exec_sadd2_S, exec_saddu4_S and exec_saddus2_S behave alike.
PREDICATED_HANDLER(exec_ssub2_L, word_result<Test>([](const Insn* i) { return ssub2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_min2_S, word_result<Test>([](const Insn* i) { return min2(s1(i), s2(i)); }))
PREDICATED_HANDLER(exec_max2_S, word_result<Test>([](const Insn* i) { return max2(s1(i), s2(i)); }))

void exec_rpack2_S() {
  // Unconditional like the pair forms, but with a one-word result and a saturation flag, a
  // combination none of the helpers above covers without a predicate.
  const Insn* i = cur_insn;
  bool sat = false;
  // One flag serves the whole packed word, so it does not say which half was clamped.
  uint32_t v = rpack2(s1(i), s2(i), sat);
  post_delayed_write(i->dst, v, kLatency);
  if (sat) record_saturation(SAT_BASE_S, kLatency);
}

// Interrupt enable: the fields change at once (no unpack marking), the interrupt test's copy
// follows through the ring.
void exec_rint() {
  // Restores the enable bit that exec_dint saved. SGIE itself is left unchanged, so a repeated
  // call gives the same result.
  uint32_t sgie = tsr_fields.sgie;
  // Written together with CSR.GIE so that the copy used by the interrupt test and the
  // architectural bit agree at once.
  creg.gie_check = sgie;
  csr_fields.gie = sgie;
  // The ring repeats the immediate write of the same value one latency later; the next line does
  // so for the test's copy.
  post_delayed_write(&csr_fields.gie, sgie, kLatency);
  post_delayed_write(&creg.gie_check, tsr_fields.sgie, kLatency);
}

// Pairs with exec_rint: the current enable bit moves to SGIE and interrupts go off. Starting from
// GIE = 1 this leaves SGIE = 1 and GIE = 0, and exec_rint then brings GIE back to 1. There is one
// level of saving: a second call in a row stores 0 in SGIE.
void exec_dint() {
  creg.gie_check = 0;
  // Must come before GIE is cleared; in the other order SGIE would receive 0 and exec_rint could
  // not turn interrupts back on.
  tsr_fields.sgie = csr_fields.gie;
  csr_fields.gie = 0;
  // Repeats through the ring the 0 already written to the test's copy above.
  post_delayed_write(&creg.gie_check, 0, kLatency);
}
