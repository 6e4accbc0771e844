// Floating-point arithmetic of the .L, .S and .M units, as pure functions on IEEE 754 bit patterns.
//
// Everything here is integer arithmetic on the register words: no host floating point takes part,
// so results and flags never depend on the host's rounding mode or its handling of denormals. The
// handlers (fp_handlers.cpp, fp_multicycle.cpp) read their operands, call one of these with the
// rounding mode of their unit and side, and post the result words and the returned flags through
// the delayed-write ring at the form's latencies; the tests check these functions against the
// host's IEEE arithmetic where the two agree.
//
// Conventions of every form:
//   - denormal operands are used as zero of their sign and reported (DEN1/DEN2, mostly INEX);
//   - results below the normal range are flushed: zero, or the smallest normal number when the
//     rounding mode rounds away from zero in the result's direction, always with UNDER and INEX;
//   - a NaN result is the default NaN 0x7FFFFFFF (double 0x7FFFFFFF:FFFFFFFF); only the
//     multiplies give it the sign of the product.
// A double travels as its two register words: `hi` (sign, exponent, fraction bits 32-51) and `lo`
// (fraction bits 0-31).
#pragma once

#include <array>
#include <cstdint>

namespace fp {

// Flag bits, numbered as in the A-side half of FADCR, FMCR and FAUCR. UNORD and DIV0 exist only in
// FAUCR (in FADCR and FMCR bits 9-10 hold the rounding mode).
constexpr uint32_t NAN1 = 1u << 0;    // first operand is a NaN
constexpr uint32_t NAN2 = 1u << 1;    // second (or only) operand is a NaN
constexpr uint32_t DEN1 = 1u << 2;    // first operand is denormal
constexpr uint32_t DEN2 = 1u << 3;    // second (or only) operand is denormal
constexpr uint32_t INVAL = 1u << 4;   // invalid operation
constexpr uint32_t INFO = 1u << 5;    // the result is an infinity
constexpr uint32_t OVER = 1u << 6;    // overflow
constexpr uint32_t INEX = 1u << 7;    // inexact
constexpr uint32_t UNDER = 1u << 8;   // underflow
constexpr uint32_t UNORD = 1u << 9;   // a compare met a NaN
constexpr uint32_t DIV0 = 1u << 10;   // a reciprocal form met a zero

// Rounding modes (RMODE of FADCR and FMCR).
constexpr uint32_t RM_NEAREST = 0, RM_ZERO = 1, RM_UP = 2, RM_DOWN = 3;

constexpr uint32_t SIGN = 0x80000000u;

// A single-precision or integer result word with the flags it raises.
struct Sp {
  uint32_t value;
  uint32_t flags;
};

// A double result: `lo` for the even register, `hi` for the odd one.
struct Dp {
  uint32_t lo;
  uint32_t hi;
  uint32_t flags;
};

// A product with a double result. The three flag sets are posted at different latencies: those
// raised while the single-precision sources are widened, those of the special operands and those
// of the rounding.
struct DpProduct {
  uint32_t lo;
  uint32_t hi;
  uint32_t widen_flags;
  uint32_t special_flags;
  uint32_t round_flags;
};

// ---------------------------------------------------------------------------------------------
// Operand classes (exact bit tests; the sign takes no part in the NaN tests)

constexpr uint32_t sp_exponent(uint32_t x) { return (x >> 23) & 0xFF; }
constexpr bool sp_is_snan(uint32_t x) { return (x & 0x7FC00000u) == 0x7F800000u && (x & 0x3FFFFFu) != 0; }
constexpr bool sp_is_qnan(uint32_t x) { return (x & 0x7FC00000u) == 0x7FC00000u; }
constexpr bool sp_is_nan(uint32_t x) { return sp_is_snan(x) || sp_is_qnan(x); }
constexpr bool sp_is_inf(uint32_t x) { return (x & 0x7FFFFFFFu) == 0x7F800000u; }
constexpr bool sp_is_denormal(uint32_t x) { return sp_exponent(x) == 0 && (x & 0x7FFFFFu) != 0; }
constexpr bool sp_is_zero(uint32_t x) { return (x & 0x7FFFFFFFu) == 0; }

constexpr uint32_t dp_exponent(uint32_t hi) { return (hi >> 20) & 0x7FF; }
constexpr bool dp_is_snan(uint32_t hi, uint32_t lo) {
  return (hi & 0x7FF80000u) == 0x7FF00000u && ((hi & 0x7FFFFu) != 0 || lo != 0);
}
constexpr bool dp_is_qnan(uint32_t hi, uint32_t) { return (hi & 0x7FF80000u) == 0x7FF80000u; }
constexpr bool dp_is_nan(uint32_t hi, uint32_t lo) { return dp_is_snan(hi, lo) || dp_is_qnan(hi, lo); }
constexpr bool dp_is_inf(uint32_t hi, uint32_t lo) { return (hi & 0x7FFFFFFFu) == 0x7FF00000u && lo == 0; }
constexpr bool dp_is_denormal(uint32_t hi, uint32_t lo) {
  return dp_exponent(hi) == 0 && ((hi & 0xFFFFFu) != 0 || lo != 0);
}
constexpr bool dp_is_zero(uint32_t hi, uint32_t lo) { return (hi & 0x7FFFFFFFu) == 0 && lo == 0; }

// ---------------------------------------------------------------------------------------------
// Word pairs: 64-bit quantities as (high, low), modulo 2^64

struct WordPair {
  uint32_t high;
  uint32_t low;
};

constexpr bool operator==(WordPair a, WordPair b) { return a.high == b.high && a.low == b.low; }

// The exact signed product, formed from 16-bit halves.
WordPair wide_mul_s32(int32_t a, int32_t b);
// a - b when subtract is true, else a + b.
WordPair wide_add_sub(WordPair a, WordPair b, bool subtract);
WordPair wide_increment(WordPair a);
WordPair wide_negate(WordPair a);
// Shift left by n AND 31 (a count of 32 or more is taken modulo 32).
WordPair wide_shift_left(WordPair a, uint32_t n);
// Logical shift right by n AND 63.
WordPair wide_shift_right(WordPair a, uint32_t n);
// The 21-bit high mantissa of a normal double with its hidden bit, and its low word.
WordPair dp_insert_hidden_bit(WordPair a);

// ---------------------------------------------------------------------------------------------
// Rounding and packing

// Rounds a 24-bit mantissa (bit 23 set) with the bits below it (`round_bit` the first, `sticky`
// non-zero when any further one is set) in `rmode`, and packs it with `sign` and the biased
// `exponent`, which may lie outside 1..254 (overflow and underflow results). Flags: UNDER, INEX,
// OVER, INFO as they apply.
Sp sp_round_pack(uint32_t sign, int32_t exponent, uint32_t mantissa, uint32_t round_bit, uint32_t sticky,
                 uint32_t rmode);
// The same on a 53-bit mantissa: `mantissa_high` holds 21 bits (bit 20 set), `mantissa_low` 32.
Dp dp_round_pack(uint32_t sign, int32_t exponent, uint32_t mantissa_high, uint32_t mantissa_low,
                 uint32_t round_bit, uint32_t sticky, uint32_t rmode);
// Rounds the magnitude (at most 2^31) with `sign` to a signed 32-bit integer: INEX when bits were
// dropped, OVER (and the magnitude kept) when rounding would leave the integer range.
Sp round_to_int(uint32_t magnitude, uint32_t sign, uint32_t round_bit, uint32_t sticky, uint32_t rmode);

// The operand check of a compare: the NaN, unordered, invalid and denormal flags, and whether the
// compare must give 0 whatever the values are. `invalid` is what INVAL takes (the ordering compares
// pass 1 when an operand is a NaN); `equal_form` selects the rules of the compare-equal forms.
struct CompareCheck {
  uint32_t decided_false;
  uint32_t flags;
};
CompareCheck sp_compare_check(uint32_t a, uint32_t b, uint32_t invalid, bool equal_form);
CompareCheck dp_compare_check(uint32_t a_hi, uint32_t a_lo, uint32_t b_hi, uint32_t b_lo, uint32_t invalid,
                              bool equal_form);

// ---------------------------------------------------------------------------------------------
// Operations

// x + y; the subtract forms invert the sign bit of one operand first.
Sp addsp(uint32_t x, uint32_t y, uint32_t rmode);
Dp adddp(uint32_t x_hi, uint32_t x_lo, uint32_t y_hi, uint32_t y_lo, uint32_t rmode);

enum class Compare { eq, lt, gt };
// Result 1 or 0, flags for FAUCR.
Sp cmpsp(uint32_t a, uint32_t b, Compare c);
Sp cmpdp(uint32_t a_hi, uint32_t a_lo, uint32_t b_hi, uint32_t b_lo, Compare c);

Sp mpysp(uint32_t a, uint32_t b, uint32_t rmode);
// Single x single to double, exact; an infinite source raises INFO while it is widened.
DpProduct mpysp2dp(uint32_t a, uint32_t b);
// Single x double, rounded to double; an infinite single source raises INFO while it is widened.
DpProduct mpyspdp(uint32_t a, uint32_t b_hi, uint32_t b_lo, uint32_t rmode);
DpProduct mpydp(uint32_t a_hi, uint32_t a_lo, uint32_t b_hi, uint32_t b_lo, uint32_t rmode);

// To a signed 32-bit integer: truncated (whatever the rounding mode), or rounded in `rmode`.
// NaN and out-of-range sources saturate by their sign.
Sp sptrunc(uint32_t x);
Sp spint(uint32_t x, uint32_t rmode);
Sp dptrunc(uint32_t hi, uint32_t lo);
Sp dpint(uint32_t hi, uint32_t lo, uint32_t rmode);

Sp dpsp(uint32_t hi, uint32_t lo, uint32_t rmode);
Dp spdp(uint32_t x);
Sp intsp(uint32_t x, uint32_t rmode);
Sp intspu(uint32_t x, uint32_t rmode);
Dp intdp(uint32_t x);
Dp intdpu(uint32_t x);

// Estimates: 8 mantissa bits from the tables below.
Sp rcpsp(uint32_t x);
Sp rsqrsp(uint32_t x);
Dp rcpdp(uint32_t hi, uint32_t lo);
Dp rsqrdp(uint32_t hi, uint32_t lo);

Sp abssp(uint32_t x);
Dp absdp(uint32_t hi, uint32_t lo);

// Reciprocal estimates by the top 8 fraction bits: round(2 / (1 + i/256) * 256) - 256, modulo 256.
extern const std::array<uint8_t, 256> rcp_table;
// Reciprocal-square-root estimates by the lowest exponent bit and the top 8 fraction bits:
// i < 256 (even exponent) round(sqrt(2 / (1 + i/256)) * 256) - 256; 256 + j (odd exponent)
// round(2 / sqrt(1 + j/256) * 256) - 256, modulo 256.
extern const std::array<uint8_t, 512> rsqr_table;

}  // namespace fp
