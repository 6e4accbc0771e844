// Floating-point semantics where the host cannot serve as an oracle: NaN operands and the NaN
// results, denormal operands and flushed results, infinities, the saturation of the conversions,
// the estimates and their tables, the compare checks, the word-pair helpers, and the named cases
// of each form.
#include "sim/isa/fp_semantics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace fp;

// Written as bit patterns so that a case fixes the exact encoding and no host arithmetic enters.
// The exponent field starts at bit 23 with a bias of 127, so 1.0 is 127 << 23 = 0x3F800000.
constexpr uint32_t kOne = 0x3F800000u, kTwo = 0x40000000u, kThree = 0x40400000u, kHalf = 0x3F000000u;
// The quiet bit is bit 22. kQNaN has it set; kSNaN has it clear and keeps one low fraction bit,
// because with an all-zero fraction the pattern would be kInf.
constexpr uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u, kQNaN = 0x7FC00000u, kSNaN = 0x7F800001u;
// kMaxSp and kInf are neighbouring encodings, and the rounding mode picks between them on
// overflow. kMinNormal plays the same part against zero when a result is flushed.
constexpr uint32_t kMaxSp = 0x7F7FFFFFu, kMinNormal = 0x00800000u, kNegZero = 0x80000000u;
// The NaN that most single-precision forms generate. It differs from kQNaN and kSNaN, so a form
// that merely passed its operand through would fail the value check.
constexpr uint32_t kDefaultNan = 0x7FFFFFFFu;

// Doubles as (hi, lo).
struct D {
  // hi holds the sign, the 11 exponent bits and the upper 20 fraction bits; lo holds the remaining
  // 32. Initialisers depend on this order.
  uint32_t hi, lo;
};
constexpr D dOne{0x3FF00000u, 0}, dTwo{0x40000000u, 0}, dZero{0, 0}, dNegZero{0x80000000u, 0};
// dSNaN has its only fraction bit in the low word. A NaN test that looked at the high word alone
// would take it for infinity.
constexpr D dInf{0x7FF00000u, 0}, dNegInf{0xFFF00000u, 0}, dQNaN{0x7FF80000u, 0}, dSNaN{0x7FF00000u, 1};
// dDen has the top fraction bit set under a zero exponent. dNan is the generated NaN, all ones
// except the sign, and so distinct from both NaN operands above.
constexpr D dDen{0x00080000u, 0}, dNan{0x7FFFFFFFu, 0xFFFFFFFFu};

// One row of a table. The call under test is the initialiser of got, so every call in a table has
// run before the first row is checked. value also carries integer results and the 0 or 1 of a
// compare, as raw 32-bit patterns.
struct SpCase {
  const char* what;
  Sp got;
  uint32_t value;
  // The complete flag set, compared for equality: a row fails on an extra flag just as on a
  // missing one.
  uint32_t flags;
};

// EXPECT rather than ASSERT, so a wrong value does not hide a wrong flag and the remaining rows
// still run. The label is needed because all rows of a table fail at the same source line.
void check(const SpCase& c) {
  EXPECT_EQ(c.got.value, c.value) << c.what;
  EXPECT_EQ(c.got.flags, c.flags) << c.what;
}

// Same scheme as SpCase, with the expected value split into words so that a failure shows which
// half is wrong.
struct DpCase {
  const char* what;
  Dp got;
  D value;
  uint32_t flags;
};

void check(const DpCase& c) {
  EXPECT_EQ(c.got.hi, c.value.hi) << c.what;
  EXPECT_EQ(c.got.lo, c.value.lo) << c.what;
  EXPECT_EQ(c.got.flags, c.flags) << c.what;
}

// ---------------------------------------------------------------------------------------------
// Rounding helpers

TEST(FpRounding, SpRoundPack) {
  // Arguments are sign, biased exponent, 24-bit significand with the hidden bit at bit 23, round
  // bit, sticky bit and mode. Example for a tie: 0x800001 with round 1 and sticky 0 lies halfway
  // and has an odd last bit, so it goes to 0x800002 and packs as 0x3F800002. INFO joins OVER only
  // where the result is infinity; where the mode stops at the largest finite value, OVER and INEX
  // stand alone.
  const SpCase cases[] = {
      {"carry into bit 24 overflows", sp_round_pack(0, 254, 0xFFFFFF, 1, 0, RM_NEAREST), kInf, INFO | OVER | INEX},
      {"no round-up toward zero", sp_round_pack(0, 254, 0xFFFFFF, 1, 0, RM_ZERO), kMaxSp, INEX},
      {"exact exponent 0 still flushes", sp_round_pack(0, 0, 0x800000, 0, 0, RM_NEAREST), 0, UNDER | INEX},
      {"flush up to the smallest normal", sp_round_pack(0, 0, 0x800000, 0, 0, RM_UP), kMinNormal, UNDER | INEX},
      {"flush down, negative", sp_round_pack(1, -5, 0x800000, 1, 1, RM_DOWN), 0x80800000u, UNDER | INEX},
      {"flush toward zero, negative, up", sp_round_pack(1, 0, 0xFFFFFF, 1, 1, RM_UP), kNegZero, UNDER | INEX},
      {"carry out of exponent 0 is normal", sp_round_pack(0, 0, 0xFFFFFF, 1, 0, RM_NEAREST), kMinNormal, INEX},
      {"overflow, down, negative", sp_round_pack(1, 300, 0x800000, 0, 0, RM_DOWN), kNegInf, INFO | OVER | INEX},
      {"overflow, down, positive", sp_round_pack(0, 300, 0x800000, 0, 0, RM_DOWN), kMaxSp, OVER | INEX},
      {"overflow, up, negative", sp_round_pack(1, 255, 0x800000, 0, 0, RM_UP), 0xFF7FFFFFu, OVER | INEX},
      {"tie to even stays", sp_round_pack(0, 127, 0x800000, 1, 0, RM_NEAREST), kOne, INEX},
      {"tie to even goes up", sp_round_pack(0, 127, 0x800001, 1, 0, RM_NEAREST), 0x3F800002u, INEX},
      {"exact", sp_round_pack(1, 128, 0xC00000, 0, 0, RM_UP), 0xC0400000u, 0},
  };
  // The rows for exponent 0 mark the underflow boundary. 0x800000 is flushed and flagged even with
  // no bits lost, whereas 0xFFFFFF with the round bit set carries out to exponent 1 and is an
  // ordinary inexact kMinNormal. Underflow is therefore judged after rounding here.
  for (const SpCase& c : cases) check(c);
}

// The significand comes as two words, with the hidden bit at bit 20 of the high one. Rounding must
// carry across both: 0x100000:FFFFFFFF becomes 0x100001:00000000, and 0x1FFFFF:FFFFFFFF spills
// into bit 21, which raises the exponent from 1023 to 1024 and gives 2.0.
TEST(FpRounding, DpRoundPack) {
  const DpCase cases[] = {
      {"carry into bit 21", dp_round_pack(0, 1023, 0x1FFFFF, 0xFFFFFFFF, 1, 0, RM_NEAREST), {0x40000000u, 0}, INEX},
      {"low word carries", dp_round_pack(0, 1023, 0x100000, 0xFFFFFFFF, 1, 1, RM_NEAREST), {0x3FF00001u, 0}, INEX},
      {"overflow", dp_round_pack(0, 2047, 0x100000, 0, 0, 0, RM_NEAREST), dInf, INFO | OVER | INEX},
      {"overflow toward zero", dp_round_pack(1, 2100, 0x100000, 0, 0, 0, RM_ZERO), {0xFFEFFFFFu, 0xFFFFFFFFu},
       OVER | INEX},
      {"underflow", dp_round_pack(1, 0, 0x100000, 0, 0, 0, RM_NEAREST), dNegZero, UNDER | INEX},
      {"underflow down", dp_round_pack(1, -3, 0x100000, 0, 0, 0, RM_DOWN), {0x80100000u, 0}, UNDER | INEX},
  };
  for (const DpCase& c : cases) check(c);
}

// Arguments are magnitude, sign, round bit, sticky bit and mode; the result is a two's complement
// integer. The range is lopsided: 0x7FFFFFFF rounded up to 0x80000000 saturates with OVER when
// positive, but is exactly -2^31 and merely inexact when negative. One more step, from 0x80000000
// negative, saturates as well.
TEST(FpRounding, RoundToInt) {
  // Directed modes act on the signed value, not the magnitude: -5 with a remainder becomes -6
  // going down and stays -5 going up. The remainder may sit in the round bit or in the sticky bit
  // alone, and either must trigger the step.
  const SpCase cases[] = {
      {"nearest at the top", round_to_int(0x7FFFFFFF, 0, 1, 1, RM_NEAREST), 0x7FFFFFFFu, INEX | OVER},
      {"nearest at the top, negative", round_to_int(0x7FFFFFFF, 1, 1, 1, RM_NEAREST), 0x80000000u, INEX},
      {"nearest below -2^31", round_to_int(0x80000000, 1, 1, 1, RM_NEAREST), 0x80000000u, INEX | OVER},
      {"down, negative", round_to_int(5, 1, 0, 1, RM_DOWN), static_cast<uint32_t>(-6), INEX},
      {"zero, negative", round_to_int(5, 1, 0, 1, RM_ZERO), static_cast<uint32_t>(-5), INEX},
      {"down at -2^31", round_to_int(0x80000000, 1, 0, 1, RM_DOWN), 0x80000000u, INEX | OVER},
      {"down, positive", round_to_int(5, 0, 1, 1, RM_DOWN), 5, INEX},
      {"up, positive", round_to_int(5, 0, 0, 1, RM_UP), 6, INEX},
      {"up at the top", round_to_int(0x7FFFFFFF, 0, 0, 1, RM_UP), 0x7FFFFFFFu, INEX | OVER},
      {"up, negative", round_to_int(5, 1, 1, 0, RM_UP), static_cast<uint32_t>(-5), INEX},
      {"nearest tie to even", round_to_int(2, 0, 1, 0, RM_NEAREST), 2, INEX},
      {"nearest tie up to even", round_to_int(3, 0, 1, 0, RM_NEAREST), 4, INEX},
      {"exact", round_to_int(7, 1, 0, 0, RM_DOWN), static_cast<uint32_t>(-7), 0},
  };
  for (const SpCase& c : cases) check(c);
}

// The third argument alone decides whether a NaN raises INVAL; the kind of NaN does not, as the
// kSNaN row with a 0 there shows. The fourth tells an equality compare from an ordering one.
TEST(FpRounding, CompareCheck) {
  // decided_false set to 1 means the compare is already known to be false. A 0 leaves the question
  // open and does not mean that the compare holds.
  struct Case {
    const char* what;
    CompareCheck got;
    uint32_t decided_false;
    uint32_t flags;
  };
  // Denormals count as zero. Two of them can be neither less nor greater, so an ordering is
  // settled as false, while equality must stay open because it will hold. A denormal against -0 is
  // also left open for an ordering, so the code that follows still has to treat the two as equal.
  const Case cases[] = {
      {"quiet NaN, invalid", sp_compare_check(kQNaN, kOne, 1, false), 1, NAN1 | UNORD | INVAL},
      {"quiet NaN, not invalid", sp_compare_check(kQNaN, kOne, 0, true), 1, NAN1 | UNORD},
      {"NaN second", sp_compare_check(kOne, kSNaN, 0, true), 1, NAN2 | UNORD},
      {"two NaNs", sp_compare_check(kSNaN, kQNaN, 1, false), 1, NAN1 | NAN2 | UNORD | INVAL},
      {"denormal against +0, ordering", sp_compare_check(0x00000001, 0, 0, false), 1, DEN1},
      {"denormal against +0, equal", sp_compare_check(0x00000001, 0, 0, true), 0, DEN1},
      {"denormal against -0, ordering", sp_compare_check(0x00000001, kNegZero, 0, false), 0, DEN1},
      {"two denormals, ordering", sp_compare_check(0x80000001, 0x00400000, 0, false), 1, DEN1 | DEN2},
      {"two denormals, equal", sp_compare_check(0x80000001, 0x00400000, 0, true), 0, DEN1 | DEN2},
      {"+0 against denormal, ordering", sp_compare_check(0, 0x00000002, 0, false), 1, DEN2},
      {"1.0 against denormal", sp_compare_check(kOne, 0x00000002, 0, false), 0, DEN2},
      {"double NaN", dp_compare_check(dQNaN.hi, dQNaN.lo, dOne.hi, dOne.lo, 1, false), 1, NAN1 | UNORD | INVAL},
      {"double denormal by its low word", dp_compare_check(0, 1, 0, 0, 0, false), 1, DEN1},
      {"double +0 against denormal", dp_compare_check(0, 0, dDen.hi, dDen.lo, 0, false), 1, DEN2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.decided_false, c.decided_false) << c.what;
    EXPECT_EQ(c.got.flags, c.flags) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Single-precision add

TEST(FpAddSp, NamedCases) {
  // An exact zero from operands of opposite sign is +0, except in RM_DOWN, where it is -0. A
  // denormal operand is replaced by a zero of its sign before the addition: 1 plus a denormal in
  // RM_UP stays 1.0, although 1 + 2^-40 in the same mode moves up to 0x3F800001. The replacement
  // still raises INEX, even when the other operand is a zero.
  const SpCase cases[] = {
      {"1 + -1", addsp(kOne, 0xBF800000u, RM_NEAREST), 0, 0},
      {"1 + -1, down", addsp(kOne, 0xBF800000u, RM_DOWN), kNegZero, 0},
      {"+0 + -0", addsp(0, kNegZero, RM_NEAREST), 0, 0},
      {"-0 + -0", addsp(kNegZero, kNegZero, RM_NEAREST), kNegZero, 0},
      {"+0 + -0, down", addsp(0, kNegZero, RM_DOWN), kNegZero, 0},
      {"denormal + 1", addsp(0x00400000u, kOne, RM_NEAREST), kOne, DEN1 | INEX},
      {"1 + denormal", addsp(kOne, 0x80000001u, RM_UP), kOne, DEN2 | INEX},
      {"denormal + -0", addsp(0x00400000u, kNegZero, RM_NEAREST), 0, DEN1 | INEX},
      {"two denormals, same sign", addsp(0x80400000u, 0x80000001u, RM_NEAREST), kNegZero, DEN1 | DEN2 | INEX},
      {"+inf + -inf", addsp(kInf, kNegInf, RM_NEAREST), kDefaultNan, INVAL},
      {"+inf + 1", addsp(kInf, kOne, RM_NEAREST), kInf, INFO},
      {"1 + -inf", addsp(kOne, kNegInf, RM_NEAREST), kNegInf, INFO},
      {"-inf + denormal", addsp(kNegInf, 0x00000003u, RM_NEAREST), kNegInf, INFO | DEN2},
      {"max + max", addsp(kMaxSp, kMaxSp, RM_NEAREST), kInf, INEX | OVER | INFO},
      {"max + max, toward zero", addsp(kMaxSp, kMaxSp, RM_ZERO), kMaxSp, INEX | OVER},
      {"signalling + quiet NaN", addsp(kSNaN, kQNaN, RM_NEAREST), kDefaultNan, INVAL | NAN1 | NAN2},
      {"signalling NaN + denormal", addsp(0xFF800001u, 0x00000001u, RM_NEAREST), kDefaultNan, INVAL | NAN1 | DEN2},
      {"quiet + signalling NaN", addsp(kQNaN, kSNaN, RM_NEAREST), kDefaultNan, INVAL | NAN1 | NAN2},
      {"denormal + signalling NaN", addsp(0x00000001u, kSNaN, RM_NEAREST), kDefaultNan, INVAL | NAN2 | DEN1},
      {"quiet NaN + denormal", addsp(0xFFC00000u, 0x00000001u, RM_NEAREST), kDefaultNan, NAN1 | DEN2},
      {"denormal + quiet NaN", addsp(0x00000001u, kQNaN, RM_NEAREST), kDefaultNan, NAN2 | DEN1},
      {"NaN + inf", addsp(kQNaN, kInf, RM_NEAREST), kDefaultNan, NAN1},
      {"1 + 2^-40", addsp(kOne, 0x2B800000u, RM_NEAREST), kOne, INEX},
      {"1 + 2^-40, up", addsp(kOne, 0x2B800000u, RM_UP), 0x3F800001u, INEX},
      {"below the normal range", addsp(0x00800000u, 0x80800001u, RM_NEAREST), kNegZero, UNDER | INEX},
      {"below the normal range, down", addsp(0x00800000u, 0x80800001u, RM_DOWN), 0x80800000u, UNDER | INEX},
  };
  // Any signalling NaN operand adds INVAL, a quiet one alone does not, and a denormal beside a NaN
  // keeps its DEN flag but raises no INEX. In the last two rows the exact difference is -2^-149,
  // which is flushed to -0, or in RM_DOWN to the negative smallest normal.
  for (const SpCase& c : cases) check(c);
}

// ---------------------------------------------------------------------------------------------
// Single-precision conversions, estimates, absolute value, compares

TEST(FpConvertSp, Truncation) {
  // The single operand is reported through NAN2 and DEN2, as if it were a second source.
  // Out-of-range input saturates by sign, NaNs included. A NaN raises INVAL even when quiet, while
  // infinity counts as plain overflow. The limits are uneven: -2^31 converts exactly without
  // flags, +2^31 saturates, and the float below it, 2^31 - 128, gives 0x7FFFFF80.
  const SpCase cases[] = {
      {"2.5", sptrunc(0x40200000u), 2, INEX},
      {"-2.5", sptrunc(0xC0200000u), static_cast<uint32_t>(-2), INEX},
      {"0.5", sptrunc(kHalf), 0, INEX},
      {"2^31", sptrunc(0x4F000000u), 0x7FFFFFFFu, INEX | OVER},
      {"-2^31", sptrunc(0xCF000000u), 0x80000000u, 0},
      {"below -2^31", sptrunc(0xCF000001u), 0x80000000u, INEX | OVER},
      {"largest below 2^31", sptrunc(0x4EFFFFFFu), 0x7FFFFF80u, 0},
      {"negative quiet NaN", sptrunc(0xFFC00000u), 0x80000000u, NAN2 | INVAL},
      {"positive signalling NaN", sptrunc(kSNaN), 0x7FFFFFFFu, NAN2 | INVAL},
      {"-inf", sptrunc(kNegInf), 0x80000000u, INEX | OVER},
      {"2^40", sptrunc(0x53800000u), 0x7FFFFFFFu, INEX | OVER},
      {"denormal", sptrunc(0x80000001u), 0, INEX | DEN2},
      {"-0", sptrunc(kNegZero), 0, 0},
  };
  for (const SpCase& c : cases) check(c);
}

// For integers wider than 24 bits the mode decides. 2^24 + 1 lies halfway between two floats and
// ties down to 2^24; its negative in RM_DOWN goes to -(2^24 + 2), which is 0xCB800001. Unsigned
// 0xFFFFFFFF rounds to 2^32, or down to 2^32 - 256.
TEST(FpConvertSp, RoundedConversions) {
  // 2.5 and 3.5 go to 2 and 4, so ties pick the even integer. In RM_UP 0.5 becomes 1 but a
  // denormal becomes 0, because it is taken as zero before the mode is applied.
  const SpCase cases[] = {
      {"spint 2.5", spint(0x40200000u, RM_NEAREST), 2, INEX},
      {"spint 3.5", spint(0x40600000u, RM_NEAREST), 4, INEX},
      {"spint 0.5 up", spint(kHalf, RM_UP), 1, INEX},
      {"spint -0.25 down", spint(0xBE800000u, RM_DOWN), 0xFFFFFFFFu, INEX},
      {"spint -2^31", spint(0xCF000000u, RM_NEAREST), 0x80000000u, 0},
      {"spint 2^31", spint(0x4F000000u, RM_NEAREST), 0x7FFFFFFFu, INEX | OVER},
      {"spint NaN", spint(0xFF800001u, RM_NEAREST), 0x80000000u, NAN2 | INVAL},
      {"spint denormal", spint(0x00000001u, RM_UP), 0, INEX | DEN2},
      {"intsp 0", intsp(0, RM_NEAREST), 0, 0},
      {"intsp -1", intsp(0xFFFFFFFFu, RM_NEAREST), 0xBF800000u, 0},
      {"intsp 0x80000000", intsp(0x80000000u, RM_NEAREST), 0xCF000000u, 0},
      {"intsp 2^24 + 1", intsp(0x01000001u, RM_NEAREST), 0x4B800000u, INEX},
      {"intsp -(2^24 + 1), down", intsp(static_cast<uint32_t>(-0x01000001), RM_DOWN), 0xCB800001u, INEX},
      {"intspu 0xFFFFFFFF", intspu(0xFFFFFFFFu, RM_NEAREST), 0x4F800000u, INEX},
      {"intspu 0xFFFFFFFF, down", intspu(0xFFFFFFFFu, RM_DOWN), 0x4F7FFFFFu, INEX},
      {"intspu 0xFFFFFFFF, up", intspu(0xFFFFFFFFu, RM_UP), 0x4F800000u, INEX},
  };
  for (const SpCase& c : cases) check(c);
}

// Widening needs no rounding mode: each normal single fits a double exactly. The exponent is
// rebiased by 1023 - 127 = 896, so field 1 becomes 0x381. The upper 20 fraction bits go to the
// high word and the last three to the top of the low word, which turns 0x7 into 0xE0000000. A NaN
// raises INVAL only when signalling, unlike in the conversions to integer.
TEST(FpConvertSp, ToDouble) {
  const DpCase cases[] = {
      {"1.0", spdp(kOne), dOne, 0},
      {"-0", spdp(kNegZero), dNegZero, 0},
      {"3 lowest fraction bits", spdp(0x3F800007u), {0x3FF00000u, 0xE0000000u}, 0},
      {"smallest normal", spdp(kMinNormal), {0x38100000u, 0}, 0},
      {"signalling NaN", spdp(kSNaN), dNan, INVAL | NAN2},
      {"quiet NaN", spdp(0xFFC00000u), dNan, NAN2},
      {"denormal", spdp(0x80000001u), dNegZero, INEX | DEN2},
      {"-inf", spdp(kNegInf), dNegInf, INFO},
  };
  for (const DpCase& c : cases) check(c);
}

// The top eight fraction bits index rcp_table, and the entry becomes the top eight fraction bits
// of the result. For 3.0 the index is 128 and the entry 85 = 0x55; shifted left by 15 it gives
// fraction 0x2A8000, and with exponent field 125 the result is 0x3EAA8000.
TEST(FpEstimate, Reciprocal) {
  // Only powers of two are exact. 2^126 still gives the smallest normal, but one unit above it the
  // true reciprocal falls below the normal range and is flushed to zero, even though the table
  // index is still 0. The range decision therefore has to use the whole fraction.
  const SpCase cases[] = {
      {"2.0", rcpsp(kTwo), kHalf, 0},
      {"3.0", rcpsp(kThree), 0x3EAA8000u, INEX},
      {"-3.0", rcpsp(0xC0400000u), 0xBEAA8000u, INEX},
      {"2^126", rcpsp(0x7E800000u), kMinNormal, 0},
      {"2^127", rcpsp(0x7F000000u), 0, INEX | UNDER},
      {"just above 2^126", rcpsp(0x7E800001u), 0, INEX | UNDER},
      {"+0", rcpsp(0), kInf, DIV0 | INFO},
      {"denormal", rcpsp(0x00400000u), kInf, DIV0 | INFO | INEX | OVER | DEN2},
      {"-0", rcpsp(kNegZero), kNegInf, DIV0 | INFO},
      {"-inf", rcpsp(kNegInf), kNegZero, 0},
      {"signalling NaN", rcpsp(kSNaN), kDefaultNan, NAN2 | INVAL},
      {"quiet NaN", rcpsp(0xFFC00001u), kDefaultNan, NAN2},
  };
  for (const SpCase& c : cases) check(c);
}

// Negative operands are invalid, -inf included, but -0 is a division by zero that keeps its sign
// and yields -inf. A denormal also counts as zero here, yet without the OVER that the reciprocal
// reports.
TEST(FpEstimate, ReciprocalSquareRoot) {
  // The parity of the exponent selects the half of rsqr_table. 2.0 has the even field 128 and
  // reads entry 0, which is 106 = 0x6A, giving fraction 0x350000. 1.0 has the odd field 127 and
  // reads entry 256, which is 0, giving exactly 1.0.
  const SpCase cases[] = {
      {"1.0", rsqrsp(kOne), kOne, 0},
      {"4.0", rsqrsp(0x40800000u), kHalf, 0},
      {"2.0", rsqrsp(kTwo), 0x3F350000u, INEX},
      {"3.0", rsqrsp(kThree), 0x3F140000u, INEX},
      {"-1.0", rsqrsp(0xBF800000u), kDefaultNan, INVAL},
      {"-inf", rsqrsp(kNegInf), kDefaultNan, INVAL},
      {"-0", rsqrsp(kNegZero), kNegInf, DIV0 | INFO},
      {"denormal", rsqrsp(0x00000001u), kInf, DIV0 | INFO | INEX | DEN2},
      {"+inf", rsqrsp(kInf), 0, 0},
      {"signalling NaN", rsqrsp(0xFF800001u), kDefaultNan, NAN2 | INVAL},
  };
  for (const SpCase& c : cases) check(c);
}

// The double forms give the same eight-bit estimates, placed at bit 12 of the high word: entry 85
// becomes 0x55000. The low word never reaches the index but still counts. A bit there makes the
// result inexact, and at 2^1022 it turns the smallest normal into a flushed zero.
TEST(FpEstimate, DoubleForms) {
  const DpCase cases[] = {
      {"rcpdp 2.0", rcpdp(dTwo.hi, dTwo.lo), {0x3FE00000u, 0}, 0},
      {"rcpdp 3.0", rcpdp(0x40080000u, 0), {0x3FD55000u, 0}, INEX},
      {"rcpdp fraction in the low word", rcpdp(0x40000000u, 1), {0x3FE00000u, 0}, INEX},
      {"rcpdp 0.0", rcpdp(0, 0), dInf, DIV0 | INFO},
      {"rcpdp -denormal", rcpdp(0x80000000u, 5), dNegInf, DIV0 | INFO | INEX | OVER | DEN2},
      {"rcpdp -inf", rcpdp(dNegInf.hi, dNegInf.lo), dNegZero, 0},
      {"rcpdp too large", rcpdp(0x7FD00000u, 1), dZero, INEX | UNDER},
      {"rcpdp 2^1022", rcpdp(0x7FD00000u, 0), {0x00100000u, 0}, 0},
      {"rcpdp signalling NaN", rcpdp(dSNaN.hi, dSNaN.lo), dNan, NAN2 | INVAL},
      {"rsqrdp 1.0", rsqrdp(dOne.hi, dOne.lo), dOne, 0},
      {"rsqrdp 4.0", rsqrdp(0x40100000u, 0), {0x3FE00000u, 0}, 0},
      {"rsqrdp 2.0", rsqrdp(dTwo.hi, dTwo.lo), {0x3FE6A000u, 0}, INEX},
      {"rsqrdp odd exponent, low fraction", rsqrdp(dOne.hi, 1), dOne, INEX},
      {"rsqrdp -1.0", rsqrdp(0xBFF00000u, 0), dNan, INVAL},
      {"rsqrdp -0", rsqrdp(dNegZero.hi, dNegZero.lo), dNegInf, DIV0 | INFO},
      {"rsqrdp denormal", rsqrdp(dDen.hi, dDen.lo), dInf, DIV0 | INFO | INEX | DEN2},
      {"rsqrdp +inf", rsqrdp(dInf.hi, dInf.lo), dZero, 0},
      {"rsqrdp quiet NaN", rsqrdp(dQNaN.hi, dQNaN.lo), dNan, NAN2},
  };
  for (const DpCase& c : cases) check(c);
}

// The tables from their formulas, evaluated in double precision (no entry is near a halfway point).
TEST(FpEstimate, TablesFollowTheirFormulas) {
  for (int i = 0; i < 256; ++i) {
    // At i = 0 the formula gives 256, which does not fit the eight-bit fraction; the modulus wraps
    // it to 0. The reciprocal is then an exact power of two and the exponent carries the
    // difference.
    const int rcp = static_cast<int>(std::lround((2.0 / (1.0 + i / 256.0) - 1.0) * 256.0)) % 256;
    EXPECT_EQ(rcp_table[i], rcp) << "rcp " << i;
    // The same entry by a second route, since (2 / (1 + i/256)) * 256 = 131072 / (256 + i). For i
    // = 128 that is 341.33, rounded to 341, less 256 = 85. Index 0 is set apart because it would
    // give 256.
    EXPECT_EQ(rcp_table[i], i == 0 ? 0 : static_cast<int>(std::floor(131072.0 / (256 + i) + 0.5)) - 256) << i;
    // First half of the table, for even exponent fields. The odd power of two left over puts
    // sqrt(2) in the numerator. The largest value is 106 at i = 0, so no wrap is needed.
    const int even = static_cast<int>(std::lround((std::sqrt(2.0) / std::sqrt(1.0 + i / 256.0) - 1.0) * 256.0));
    // Second half, for odd exponent fields. As with the reciprocal, i = 0 reaches 256 and wraps to
    // 0, while i = 1 gives 255.
    const int odd = static_cast<int>(std::lround((2.0 / std::sqrt(1.0 + i / 256.0) - 1.0) * 256.0)) % 256;
    EXPECT_EQ(rsqr_table[i], even) << "rsqr " << i;
    EXPECT_EQ(rsqr_table[256 + i], odd) << "rsqr " << 256 + i;
  }
  // Literal entries that do not depend on the host's math library or on the formulas above, taken
  // at both ends and around the middle.
  const std::pair<int, int> rcp_rows[] = {{0, 0}, {1, 254}, {2, 252}, {9, 239}, {127, 86}, {128, 85}, {254, 1}, {255, 1}};
  for (auto [i, v] : rcp_rows) EXPECT_EQ(rcp_table[i], v) << i;
  // These rows straddle the seam between the halves at 255 and 256. A table with its halves
  // swapped would fail at once, since entry 0 is 106 and entry 256 is 0.
  const std::pair<int, int> rsqr_rows[] = {{0, 106}, {1, 105}, {254, 1}, {255, 0}, {256, 0},
                                           {257, 255}, {384, 162}, {510, 107}, {511, 106}};
  for (auto [i, v] : rsqr_rows) EXPECT_EQ(rsqr_table[i], v) << i;
}

// More than clearing the sign bit: a denormal becomes +0 with INEX, infinity raises INFO, and a
// NaN is replaced by the default one.
TEST(FpAbs, SingleAndDouble) {
  const SpCase sp[] = {
      {"-1.5", abssp(0xBFC00000u), 0x3FC00000u, 0},
      {"-0", abssp(kNegZero), 0, 0},
      {"denormal", abssp(0x80000001u), 0, DEN2 | INEX},
      {"-inf", abssp(kNegInf), kInf, INFO},
      {"signalling NaN", abssp(0xFF800001u), kDefaultNan, NAN2 | INVAL},
      {"quiet NaN", abssp(0xFFC00000u), kDefaultNan, NAN2},
  };
  for (const SpCase& c : sp) check(c);
  // For an ordinary double the low word must pass through untouched; for a denormal it has to be
  // cleared, even where it holds the only set bit.
  const DpCase dp[] = {
      {"-2.0 keeps the low word", absdp(0xC0000000u, 0x12345678u), {0x40000000u, 0x12345678u}, 0},
      {"denormal", absdp(0x80000000u, 1), dZero, DEN2 | INEX},
      {"-inf", absdp(dNegInf.hi, dNegInf.lo), dInf, INFO},
      {"signalling NaN", absdp(0xFFF00000u, 1), dNan, NAN2 | INVAL},
  };
  for (const DpCase& c : dp) check(c);
}

// An ordering compare raises INVAL for any NaN, even a quiet one, while the equality compare of
// quiet NaNs reports only UNORD. Denormals equal zero and each other whatever their signs, so eq
// gives 1 and gt gives 0 for such pairs.
TEST(FpCompare, Single) {
  const SpCase cases[] = {
      {"eq +0 -0", cmpsp(0, kNegZero, Compare::eq), 1, 0},
      {"eq two denormals", cmpsp(0x00000001u, 0x80400000u, Compare::eq), 1, DEN1 | DEN2},
      {"eq NaN with itself", cmpsp(kQNaN, kQNaN, Compare::eq), 0, NAN1 | NAN2 | UNORD},
      {"lt quiet NaN, 1.0", cmpsp(kQNaN, kOne, Compare::lt), 0, NAN1 | UNORD | INVAL},
      {"gt 1.0, signalling NaN", cmpsp(kOne, kSNaN, Compare::gt), 0, NAN2 | UNORD | INVAL},
      {"lt -0 +0", cmpsp(kNegZero, 0, Compare::lt), 0, 0},
      {"lt -1.0, denormal", cmpsp(0xBF800000u, 0x00000001u, Compare::lt), 1, DEN2},
      {"lt denormal, 1.0", cmpsp(0x00000001u, kOne, Compare::lt), 1, DEN1},
      {"gt denormal, -denormal", cmpsp(0x00000001u, 0x80000001u, Compare::gt), 0, DEN1 | DEN2},
      {"gt +inf, max", cmpsp(kInf, kMaxSp, Compare::gt), 1, 0},
      {"gt equal values", cmpsp(kThree, kThree, Compare::gt), 0, 0},
      {"lt -2, -1", cmpsp(0xC0000000u, 0xBF800000u, Compare::lt), 1, 0},
      {"gt -2, -1", cmpsp(0xC0000000u, 0xBF800000u, Compare::gt), 0, 0},
      {"lt -inf, +inf", cmpsp(kNegInf, kInf, Compare::lt), 1, 0},
  };
  for (const SpCase& c : cases) check(c);
}

// Rows use SpCase because the result is still a 0 or 1. When the high words match, the low word
// decides, and for negative values the order reverses: the larger low word is the larger magnitude
// and so the smaller number.
TEST(FpCompare, Double) {
  const SpCase cases[] = {
      {"eq +0 -0", cmpdp(0, 0, dNegZero.hi, dNegZero.lo, Compare::eq), 1, 0},
      {"lt -0 +0", cmpdp(dNegZero.hi, dNegZero.lo, 0, 0, Compare::lt), 0, 0},
      {"lt quiet NaN", cmpdp(dQNaN.hi, dQNaN.lo, dOne.hi, dOne.lo, Compare::lt), 0, NAN1 | UNORD | INVAL},
      {"eq differs in the low word", cmpdp(dOne.hi, 1, dOne.hi, 0, Compare::eq), 0, 0},
      {"gt by the low word", cmpdp(dOne.hi, 1, dOne.hi, 0, Compare::gt), 1, 0},
      {"lt by the low word, negative", cmpdp(0xBFF00000u, 1, 0xBFF00000u, 0, Compare::lt), 1, 0},
  };
  for (const SpCase& c : cases) check(c);
}

// ---------------------------------------------------------------------------------------------
// Products and the double forms

TEST(FpMultiply, Single) {
  // A denormal counts as a signed zero, and infinity times a denormal is therefore as invalid as
  // infinity times zero. INEX appears only when the replacement changes the product: denormal x 3
  // has it, denormal x 0 does not.
  const SpCase cases[] = {
      {"2 x 3", mpysp(kTwo, kThree, RM_NEAREST), 0x40C00000u, 0},
      {"signalling NaN x 1", mpysp(kSNaN, kOne, RM_NEAREST), 0x7FFFFFFFu, NAN1 | INVAL},
      {"signalling NaN x -1", mpysp(kSNaN, 0xBF800000u, RM_NEAREST), 0xFFFFFFFFu, NAN1 | INVAL},
      {"1 x quiet NaN", mpysp(kOne, kQNaN, RM_NEAREST), 0x7FFFFFFFu, NAN2},
      {"two NaNs", mpysp(0xFFC00000u, kSNaN, RM_NEAREST), 0xFFFFFFFFu, NAN1 | NAN2 | INVAL},
      {"inf x denormal", mpysp(kInf, 0x00000001u, RM_NEAREST), 0x7FFFFFFFu, INVAL | DEN2},
      {"-0 x inf", mpysp(kNegZero, kInf, RM_NEAREST), 0xFFFFFFFFu, INVAL},
      {"inf x -2", mpysp(kInf, 0xC0000000u, RM_NEAREST), kNegInf, INFO},
      {"denormal x 3", mpysp(0x00000001u, kThree, RM_NEAREST), 0, DEN1 | INEX},
      {"-denormal x 0", mpysp(0x80000001u, 0, RM_NEAREST), kNegZero, DEN1},
      {"denormal x denormal", mpysp(0x00000001u, 0x80000002u, RM_NEAREST), kNegZero, DEN1 | DEN2 | INEX},
      {"-0 x 5", mpysp(kNegZero, 0x40A00000u, RM_NEAREST), kNegZero, 0},
      {"overflow", mpysp(kMaxSp, kTwo, RM_NEAREST), kInf, INFO | OVER | INEX},
      {"underflow", mpysp(kMinNormal, kHalf, RM_UP), kMinNormal, UNDER | INEX},
  };
  for (const SpCase& c : cases) check(c);
}

TEST(FpMultiply, DoubleResults) {
  // The flags come in three groups that must be checked apart, since a merged value would not show
  // which stage raised what. widen covers single operands brought to double, special covers NaN,
  // infinity and denormal handling, and round covers the final rounding.
  struct Case {
    const char* what;
    DpProduct got;
    D value;
    uint32_t widen, special, round;
  };
  // mpysp2dp takes no mode, because a 24 by 24 bit product has at most 48 bits and fits a double's
  // 53. In mpyspdp only the first operand is widened, so an infinite second one leaves widen at 0.
  // The rounded row computes 3 x (1 + 2^-52), which is 1.5 units above 3.0, and RM_UP takes it to
  // 2 units.
  const Case cases[] = {
      {"mpysp2dp 3 x 0.5", mpysp2dp(kThree, kHalf), {0x3FF80000u, 0}, 0, 0, 0},
      {"mpysp2dp max x max, exact", mpysp2dp(kMaxSp, kMaxSp), {0x4FEFFFFFu, 0xC0000020u}, 0, 0, 0},
      {"mpysp2dp inf x 0", mpysp2dp(kInf, 0), dNan, INFO, INVAL, 0},
      {"mpysp2dp -inf x 2", mpysp2dp(kNegInf, kTwo), {0xFFF00000u, 0}, INFO, INFO, 0},
      {"mpysp2dp NaN x -inf", mpysp2dp(kQNaN, kNegInf), {0xFFFFFFFFu, 0xFFFFFFFFu}, INFO, NAN1, 0},
      {"mpysp2dp denormal x 1", mpysp2dp(0x00000001u, kOne), dZero, 0, DEN1 | INEX, 0},
      {"mpyspdp 3 x 0.5", mpyspdp(kThree, 0x3FE00000u, 0, RM_NEAREST), {0x3FF80000u, 0}, 0, 0, 0},
      {"mpyspdp inf x 0", mpyspdp(kInf, 0, 0, RM_NEAREST), dNan, INFO, INVAL, 0},
      {"mpyspdp 1 x inf", mpyspdp(kOne, dInf.hi, dInf.lo, RM_NEAREST), dInf, 0, INFO, 0},
      {"mpyspdp rounded", mpyspdp(kThree, 0x3FF00000u, 1, RM_UP), {0x40080000u, 2}, 0, 0, INEX},
      {"mpydp 3 x 0.5", mpydp(0x40080000u, 0, 0x3FE00000u, 0, RM_NEAREST), {0x3FF80000u, 0}, 0, 0, 0},
      {"mpydp signalling NaN x -1", mpydp(dSNaN.hi, dSNaN.lo, 0xBFF00000u, 0, RM_NEAREST),
       {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, NAN1 | INVAL, 0},
      {"mpydp denormal x 1", mpydp(dDen.hi, dDen.lo, dOne.hi, dOne.lo, RM_NEAREST), dZero, 0, DEN1 | INEX, 0},
      {"mpydp overflow", mpydp(0x7FE00000u, 0, 0x40000000u, 0, RM_ZERO), {0x7FEFFFFFu, 0xFFFFFFFFu}, 0, 0,
       OVER | INEX},
      {"mpydp underflow", mpydp(0x00100000u, 0, 0x3FE00000u, 0, RM_DOWN), dZero, 0, 0, UNDER | INEX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.hi, c.value.hi) << c.what;
    EXPECT_EQ(c.got.lo, c.value.lo) << c.what;
    EXPECT_EQ(c.got.widen_flags, c.widen) << c.what;
    EXPECT_EQ(c.got.special_flags, c.special) << c.what;
    EXPECT_EQ(c.got.round_flags, c.round) << c.what;
  }
}

// The same rules as for addsp, with alignment and carries running across two words. 1 + 2^-60 in
// RM_UP must reach the lowest bit of the low word, though the addend lies entirely below it. The
// tiny difference is 2^-1074, which a denormal could hold, but it is flushed to zero with UNDER.
TEST(FpDouble, AddAndSubtract) {
  const DpCase cases[] = {
      {"1 + 2", adddp(dOne.hi, dOne.lo, dTwo.hi, dTwo.lo, RM_NEAREST), {0x40080000u, 0}, 0},
      {"x - x", adddp(0x40091EB8u, 0x51EB851Fu, 0xC0091EB8u, 0x51EB851Fu, RM_UP), dZero, 0},
      {"x - x, down", adddp(0x40091EB8u, 0x51EB851Fu, 0xC0091EB8u, 0x51EB851Fu, RM_DOWN), dNegZero, 0},
      {"+inf + -inf", adddp(dInf.hi, dInf.lo, dNegInf.hi, dNegInf.lo, RM_NEAREST), dNan, INVAL},
      {"-inf + 1", adddp(dNegInf.hi, dNegInf.lo, dOne.hi, dOne.lo, RM_NEAREST), dNegInf, INFO},
      {"signalling NaN + 1", adddp(dSNaN.hi, dSNaN.lo, dOne.hi, dOne.lo, RM_NEAREST), dNan, INVAL | NAN1},
      {"1 + quiet NaN", adddp(dOne.hi, dOne.lo, 0xFFF80000u, 0, RM_NEAREST), dNan, NAN2},
      {"denormal + 1", adddp(dDen.hi, dDen.lo, dOne.hi, dOne.lo, RM_NEAREST), dOne, DEN1 | INEX},
      {"-0 + -0", adddp(dNegZero.hi, dNegZero.lo, dNegZero.hi, dNegZero.lo, RM_NEAREST), dNegZero, 0},
      {"1 + 2^-60", adddp(dOne.hi, dOne.lo, 0x3C300000u, 0, RM_UP), {0x3FF00000u, 1}, INEX},
      {"max + max", adddp(0x7FEFFFFFu, 0xFFFFFFFFu, 0x7FEFFFFFu, 0xFFFFFFFFu, RM_NEAREST), dInf, INFO | OVER | INEX},
      {"tiny difference", adddp(0x00100000u, 1, 0x80100000u, 0, RM_NEAREST), dZero, UNDER | INEX},
  };
  for (const DpCase& c : cases) check(c);
}

TEST(FpDouble, Conversions) {
  // No rounding mode is needed, as 32 bits always fit a double. 0xFFFFFFFF has 31 ones after the
  // hidden bit: 20 fill the high word's fraction and 11 lead the low word, giving 0xFFE00000.
  const DpCase to_double[] = {
      {"intdpu 0xFFFFFFFF", intdpu(0xFFFFFFFFu), {0x41EFFFFFu, 0xFFE00000u}, 0},
      {"intdp 0x80000000", intdp(0x80000000u), {0xC1E00000u, 0}, 0},
      {"intdp -1", intdp(0xFFFFFFFFu), {0xBFF00000u, 0}, 0},
      {"intdp 0", intdp(0), dZero, 0},
      {"intdpu 1", intdpu(1), dOne, 0},
  };
  for (const DpCase& c : to_double) check(c);
  // dpsp judges underflow before rounding: the double just below 2^-126 goes to 0 in RM_NEAREST,
  // although rounding would have reached kMinNormal. dpint likewise saturates -2147483648.5 with
  // OVER in RM_ZERO, although cutting off the fraction would leave -2^31. At the upper end,
  // 2147483647.5 ties to the even 2^31 and no longer fits.
  const SpCase to_single[] = {
      {"dpsp 1e300", dpsp(0x7E37E43Cu, 0x8800759Cu, RM_NEAREST), kInf, INEX | OVER | INFO},
      {"dpsp 1e300, toward zero", dpsp(0x7E37E43Cu, 0x8800759Cu, RM_ZERO), kMaxSp, INEX | OVER},
      {"dpsp 1e-300, up", dpsp(0x01A56E1Fu, 0xC2F8F359u, RM_UP), kMinNormal, INEX | UNDER},
      {"dpsp 1e-300", dpsp(0x01A56E1Fu, 0xC2F8F359u, RM_NEAREST), 0, INEX | UNDER},
      {"dpsp just below the single range", dpsp(0x380FFFFFu, 0xFFFFFFFFu, RM_NEAREST), 0, INEX | UNDER},
      {"dpsp 1.0", dpsp(dOne.hi, dOne.lo, RM_NEAREST), kOne, 0},
      {"dpsp 1 + 2^-24, up", dpsp(0x3FF00000u, 0x10000000u, RM_UP), 0x3F800001u, INEX},
      {"dpsp -0", dpsp(dNegZero.hi, dNegZero.lo, RM_UP), kNegZero, 0},
      {"dpsp -denormal", dpsp(0x80000000u, 7, RM_NEAREST), kNegZero, INEX | DEN2},
      {"dpsp -inf", dpsp(dNegInf.hi, dNegInf.lo, RM_NEAREST), kNegInf, INFO},
      {"dpsp signalling NaN", dpsp(0xFFF00000u, 1, RM_NEAREST), kDefaultNan, NAN2 | INVAL},
      {"dpint 2.5", dpint(0x40040000u, 0, RM_NEAREST), 2, INEX},
      {"dpint 2147483647.5", dpint(0x41DFFFFFu, 0xFFE00000u, RM_NEAREST), 0x7FFFFFFFu, INEX | OVER},
      {"dpint -2147483648.5, toward zero", dpint(0xC1E00000u, 0x00100000u, RM_ZERO), 0x80000000u, INEX | OVER},
      {"dpint -2^31", dpint(0xC1E00000u, 0, RM_NEAREST), 0x80000000u, 0},
      {"dpint quiet NaN", dpint(dQNaN.hi, dQNaN.lo, RM_NEAREST), 0x7FFFFFFFu, NAN2 | INVAL},
      {"dptrunc -2.7", dptrunc(0xC0059999u, 0x9999999Au), static_cast<uint32_t>(-2), INEX},
      {"dptrunc +inf", dptrunc(dInf.hi, dInf.lo), 0x7FFFFFFFu, INEX | OVER},
      {"dptrunc denormal", dptrunc(dDen.hi, dDen.lo), 0, INEX | DEN2},
      {"dptrunc fraction only in the low word", dptrunc(0x41E00000u, 1), 0x7FFFFFFFu, INEX | OVER},
  };
  for (const SpCase& c : to_single) check(c);
}

// ---------------------------------------------------------------------------------------------
// Word pairs

TEST(FpWordPair, Helpers) {
  // The expected pair stands in parentheses because the preprocessor would otherwise split the
  // macro argument at the comma inside the braces. The product here is 2^62, the largest magnitude
  // two signed words can give.
  EXPECT_EQ(wide_mul_s32(INT32_MIN, INT32_MIN), (WordPair{0x40000000u, 0}));
  EXPECT_EQ(wide_mul_s32(-1, 0x7FFFFFFF), (WordPair{0xFFFFFFFFu, 0x80000001u}));
  // The product +2^31 does not fit a signed word, so the high word must be 0 rather than a copy of
  // the low word's top bit.
  EXPECT_EQ(wide_mul_s32(-1, INT32_MIN), (WordPair{0, 0x80000000u}));
  // The last argument selects subtraction. This pair of lines forces a carry out of the low word
  // and then a borrow from the high one.
  EXPECT_EQ(wide_add_sub({0, 0xFFFFFFFFu}, {0, 1}, false), (WordPair{1, 0}));
  EXPECT_EQ(wide_add_sub({1, 0}, {0, 1}, true), (WordPair{0, 0xFFFFFFFFu}));
  EXPECT_EQ(wide_negate({0, 1}), (WordPair{0xFFFFFFFFu, 0xFFFFFFFFu}));
  // With a zero low word, adding one to the complement carries into the high word. With a nonzero
  // one, as in the line before, it does not.
  EXPECT_EQ(wide_negate({1, 0}), (WordPair{0xFFFFFFFFu, 0}));
  // The left shift uses its count modulo 32: 32 leaves the pair unchanged and 36 shifts by 4.
  EXPECT_EQ(wide_shift_left({0x12345678u, 0x9ABCDEF0u}, 32), (WordPair{0x12345678u, 0x9ABCDEF0u}));
  EXPECT_EQ(wide_shift_left({0x12345678u, 0x9ABCDEF0u}, 36), (WordPair{0x23456789u, 0xABCDEF00u}));
  // The right shift differs: a count of 32 really moves a whole word, and only 64 comes back to no
  // shift. The two helpers cannot be given the same out-of-range counts.
  EXPECT_EQ(wide_shift_right({0x12345678u, 0x9ABCDEF0u}, 32), (WordPair{0, 0x12345678u}));
  EXPECT_EQ(wide_shift_right({0x12345678u, 0x9ABCDEF0u}, 64), (WordPair{0x12345678u, 0x9ABCDEF0u}));
  EXPECT_EQ(wide_shift_right({0x12345678u, 0x9ABCDEF0u}, 4), (WordPair{0x01234567u, 0x89ABCDEFu}));
  // The carry leaves the 21-bit significand for bit 21, the situation that dp_round_pack has to
  // renormalise.
  EXPECT_EQ(wide_increment({0x1FFFFFu, 0xFFFFFFFFu}), (WordPair{0x200000u, 0}));
  // Sign and exponent are cleared and bit 20 is set: 0xC0012345 keeps fraction 0x12345 and becomes
  // 0x112345. The low word is unchanged.
  EXPECT_EQ(dp_insert_hidden_bit({0xC0012345u, 7}), (WordPair{0x112345u, 7}));
}

// The signed product against an exact 64-bit reference over the extremes of both factors.
TEST(FpWordPair, ProductMatchesTheExactValue) {
  // Values next to zero, to the 16-bit boundaries and to both ends of the range, where sign
  // corrections and carries between partial products matter. All 144 ordered pairs run, so each
  // factor takes either side.
  const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -65537, -65536, -32768, -1, 0, 1, 32767, 65535, 65536, INT32_MAX};
  for (int32_t a : edges) {
    for (int32_t b : edges) {
      // One factor is widened before the multiplication; otherwise it would be done in 32 bits and
      // overflow. The 64-bit type holds even INT32_MIN squared.
      const int64_t p = static_cast<int64_t>(a) * b;
      const WordPair w = wide_mul_s32(a, b);
      // The cast to unsigned comes before the shift, so the high word is extracted from the bit
      // pattern without relying on how a negative value shifts.
      EXPECT_EQ(w.high, static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32)) << a << " " << b;
      EXPECT_EQ(w.low, static_cast<uint32_t>(p)) << a << " " << b;
    }
  }
}

}  // namespace
