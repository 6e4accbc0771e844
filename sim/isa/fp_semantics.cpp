// Floating-point arithmetic on bit patterns (see fp_semantics.h).
//
// The algorithms that single and double precision share (rounding and packing, addition, the
// compares, products, conversions to integer, absolute values) are written once over a format
// description and work on the value's bits in a 64-bit word; the public functions name the format
// and split or join the register words.
#include "sim/isa/fp_semantics.h"

namespace fp {

namespace {

// Wide enough for the exact product of two double mantissas, 53 x 53 = 106 bits, so multiply
// rounds only once.
__extension__ typedef unsigned __int128 u128;

// An IEEE 754 binary format with E exponent bits and F fraction bits, its bits held in a uint64_t.
template <unsigned E, unsigned F>
struct Format {
  static constexpr unsigned kFrac = F;
  static constexpr uint64_t kFracMask = (uint64_t{1} << F) - 1;
  static constexpr uint64_t kHidden = uint64_t{1} << F;
  // The exponent field with all bits set, 255 or 2047, marks infinities and NaNs; the largest
  // finite value has kExpMax - 1.
  static constexpr uint32_t kExpMax = (1u << E) - 1;
  static constexpr int32_t kBias = (1 << (E - 1)) - 1;
  static constexpr uint64_t kSign = uint64_t{1} << (E + F);
  // The top fraction bit separates the NaNs: set in a quiet one, clear in a signalling one.
  static constexpr uint64_t kQuiet = uint64_t{1} << (F - 1);
  // All exponent and fraction bits set: the NaN every form delivers.
  static constexpr uint64_t kDefaultNan = kSign - 1;

  static constexpr uint32_t sign(uint64_t b) { return static_cast<uint32_t>(b >> (E + F)) & 1; }
  static constexpr uint32_t exponent(uint64_t b) { return static_cast<uint32_t>(b >> F) & kExpMax; }
  static constexpr uint64_t fraction(uint64_t b) { return b & kFracMask; }
  static constexpr uint64_t magnitude(uint64_t b) { return b & (kSign - 1); }
  static constexpr bool nan(uint64_t b) { return exponent(b) == kExpMax && fraction(b) != 0; }
  static constexpr bool snan(uint64_t b) { return nan(b) && !(b & kQuiet); }
  static constexpr bool qnan(uint64_t b) { return nan(b) && (b & kQuiet); }
  static constexpr bool inf(uint64_t b) { return exponent(b) == kExpMax && fraction(b) == 0; }
  static constexpr bool denormal(uint64_t b) { return exponent(b) == 0 && fraction(b) != 0; }
  static constexpr bool zero(uint64_t b) { return magnitude(b) == 0; }

  // Doubles as the sign mask that infinity, smallest_normal and round_pack OR into a result.
  static constexpr uint64_t signed_zero(uint32_t s) { return s ? kSign : 0; }
  static constexpr uint64_t infinity(uint32_t s) { return signed_zero(s) | uint64_t{kExpMax} << F; }
  // Subtracting one from infinity borrows from the exponent field: for single, 0x7F800000 - 1 =
  // 0x7F7FFFFF, exponent 254 with a full fraction. The sign bit is untouched.
  static constexpr uint64_t largest(uint32_t s) { return infinity(s) - 1; }
  static constexpr uint64_t smallest_normal(uint32_t s) { return signed_zero(s) | kHidden; }
  // Sets the hidden bit whatever the exponent, so it is right for normal numbers only; add,
  // multiply and to_int deal with a zero exponent before calling it.
  static constexpr uint64_t mantissa(uint64_t b) { return fraction(b) | kHidden; }
};

using Single = Format<8, 23>;
using Double = Format<11, 52>;

// A value's bits and the flags raised on the way.
struct Bits {
  // A single occupies the low 32 bits, with its sign in bit 31; single() drops the upper half.
  uint64_t bits;
  uint32_t flags;
};

constexpr uint64_t join(uint32_t hi, uint32_t lo) { return uint64_t{hi} << 32 | lo; }
constexpr uint32_t high(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
constexpr uint32_t low(uint64_t v) { return static_cast<uint32_t>(v); }

Sp single(Bits b) { return {low(b.bits), b.flags}; }
Dp dual(Bits b) { return {low(b.bits), high(b.bits), b.flags}; }

// ---------------------------------------------------------------------------------------------
// Rounding

template <class Fm>
Bits underflow_result(uint32_t sign, uint32_t rmode) {
  // A directed mode that points away from zero for this sign gives the smallest normal number; the
  // others, nearest included, give a signed zero. rmode is compared unmasked, so callers pass it
  // reduced to 0..3.
  const bool away = (rmode == RM_UP && !sign) || (rmode == RM_DOWN && sign);
  return {away ? Fm::smallest_normal(sign) : Fm::signed_zero(sign), UNDER | INEX};
}

template <class Fm>
Bits overflow_result(uint32_t sign, uint32_t rmode) {
  // Nearest and the mode pointing away from zero go to infinity; the modes pointing towards zero
  // stop at the largest finite value and leave INFO clear. As in underflow_result, rmode must
  // already be reduced to 0..3.
  const bool to_infinity = rmode == RM_NEAREST || (rmode == RM_UP && !sign) || (rmode == RM_DOWN && sign);
  if (to_infinity) return {Fm::infinity(sign), INFO | OVER | INEX};
  return {Fm::largest(sign), OVER | INEX};
}

// `mantissa` holds kFrac + 1 bits with the leading one set.
template <class Fm>
Bits round_pack(uint32_t sign, int32_t exponent, uint64_t mantissa, bool round_bit, bool sticky, uint32_t rmode) {
  // round_bit is the first bit dropped below the mantissa, and sticky tells whether a one lies
  // anywhere below that.
  const bool inexact = round_bit || sticky;
  bool up = false;
  switch (rmode & 3) {
    // Ties go to even: with round_bit set and sticky clear, a mantissa ending in 101 goes up to
    // 110, while one ending in 100 stays.
    case RM_NEAREST: up = round_bit && (sticky || (mantissa & 1)); break;
    case RM_ZERO: break;
    case RM_UP: up = !sign && inexact; break;
    case RM_DOWN: up = sign && inexact; break;
  }
  // The increment is a side effect of the test and takes place whenever `up` is set. A carry out
  // of the top, for single 0xFFFFFF + 1 = 0x1000000, is shifted back to 0x800000 and moves the
  // exponent up by one.
  if (up && (++mantissa >> (Fm::kFrac + 1))) {
    mantissa >>= 1;
    ++exponent;
  }
  // The range is tested after rounding because the carry can change the exponent: 254 may become
  // 255 and overflow, and 0 may become 1 and so escape the flush.
  if (exponent >= static_cast<int32_t>(Fm::kExpMax)) return overflow_result<Fm>(sign, rmode & 3);
  // Below the normal range the result is flushed, exact or not.
  if (exponent <= 0) return underflow_result<Fm>(sign, rmode & 3);
  // The mask removes the hidden bit, which is implied by the nonzero exponent.
  return {Fm::signed_zero(sign) | static_cast<uint64_t>(exponent) << Fm::kFrac | (mantissa & Fm::kFracMask),
          inexact ? INEX : 0u};
}

// ---------------------------------------------------------------------------------------------
// Addition

// v shifted right by d, with bit 0 set when a one was shifted out.
constexpr uint64_t align_sticky(uint64_t v, uint32_t d) {
  // A shift by 64 or more is undefined in C++, and double exponents can differ by over 2000. The
  // result is then pure sticky, since add passes only mantissas with their hidden bit set. For a
  // smaller d, 10110 shifted by 3 gives 10, and the lost 110 sets bit 0, giving 11.
  if (d >= 64) return 1;
  return (v >> d) | ((v & ((uint64_t{1} << d) - 1)) != 0 ? 1 : 0);
}

// x + y with three guard bits below the mantissas.
template <class Fm>
Bits add(uint64_t x, uint64_t y, uint32_t rmode) {
  // The one adder for sums and differences: the double subtract forms flip a source's sign bit
  // before calling. Special operands are sorted out first, then the operand with the smaller
  // exponent is aligned to the other, and the sum is normalised and handed to round_pack.
  const uint32_t sx = Fm::sign(x), sy = Fm::sign(y);
  const uint32_t den_x = Fm::denormal(x) ? DEN1 : 0, den_y = Fm::denormal(y) ? DEN2 : 0;
  // The four NaN cases deliver the same pattern and differ only in flags. INVAL needs a signalling
  // NaN, so both operands are tested for one before the quiet cases. A denormal partner is
  // reported without INEX, as it has no part in the result.
  if (Fm::snan(x)) return {Fm::kDefaultNan, INVAL | NAN1 | (Fm::nan(y) ? NAN2 : 0) | den_y};
  if (Fm::snan(y)) return {Fm::kDefaultNan, INVAL | (Fm::qnan(x) ? NAN1 : 0) | NAN2 | den_x};
  if (Fm::qnan(x)) return {Fm::kDefaultNan, NAN1 | (Fm::qnan(y) ? NAN2 : 0) | den_y};
  if (Fm::qnan(y)) return {Fm::kDefaultNan, NAN2 | den_x};
  if (Fm::inf(x)) {
    // Infinities of opposite sign have no defined sum; with equal signs the infinity passes
    // through.
    if (Fm::inf(y) && sx != sy) return {Fm::kDefaultNan, INVAL};
    return {Fm::infinity(sx), INFO | den_y};
  }
  if (Fm::inf(y)) return {Fm::infinity(sy), INFO | den_x};

  // Finite: denormals count as zero.
  const uint32_t flags = (den_x ? DEN1 | INEX : 0) | (den_y ? DEN2 | INEX : 0);
  const uint32_t ex = Fm::exponent(x), ey = Fm::exponent(y);
  const uint64_t cancelled = rmode == RM_DOWN ? Fm::kSign : 0;  // an exact zero sum of opposite signs
  // With one operand zero or denormal the other is returned bit for bit, without rounding.
  if (ex == 0 && ey != 0) return {y, flags};
  if (ey == 0 && ex != 0) return {x, flags};
  // Two zeros of the same sign keep it, so -0 + -0 = -0; opposite signs give +0, or -0 in RM_DOWN.
  if (ex == 0) return {sx == sy ? Fm::signed_zero(sx) : cancelled, flags};

  // The three extra low bits become the round and sticky bits. Even after a carry the sum needs
  // just kFrac + 5 bits, 57 for double, so it fits the word.
  const uint64_t mx = Fm::mantissa(x) << 3, my = Fm::mantissa(y) << 3;
  uint64_t m;
  uint32_t sign;
  int32_t exponent;
  if (ey < ex) {
    // The operand with the larger exponent has the larger magnitude, so the difference is positive
    // and takes that operand's sign.
    const uint64_t a = align_sticky(my, ex - ey);
    m = sx == sy ? mx + a : mx - a;
    sign = sx;
    exponent = static_cast<int32_t>(ex);
  } else if (ex < ey) {
    const uint64_t a = align_sticky(mx, ey - ex);
    m = sx == sy ? my + a : my - a;
    sign = sy;
    exponent = static_cast<int32_t>(ey);
  } else {
    exponent = static_cast<int32_t>(ex);
    if (sx == sy) {
      m = mx + my;
      sign = sx;
    } else if (mx == my) {
      // This exit also keeps a zero m away from __builtin_clzll below, whose result is undefined
      // for zero.
      return {cancelled, 0};
    } else if (mx > my) {
      m = mx - my;
      sign = sx;
    } else {
      m = my - mx;
      sign = sy;
    }
  }

  // Normalise: one place right on a carry, else left until the leading one is back in place.
  constexpr unsigned kLead = Fm::kFrac + 3;
  bool round_bit, sticky;
  // After a carry the leading one is a place higher, so four bits are dropped instead of three:
  // bit 3 is the round bit and bits 0 to 2 are sticky.
  if (m >> (kLead + 1)) {
    round_bit = (m >> 3) & 1;
    sticky = (m & 7) != 0;
    m >>= 4;
    ++exponent;
  } else {
    // 63 - kLead is the leading-zero count of an m already in place. In single 1.5 - 1.25, m is
    // 0x200000 << 3 with 39 leading zeros against 37, so it moves left by 2 and the exponent goes
    // from 127 to 125: 0.25. A shift of more than one place needs exponents at most 1 apart, where
    // the guard bits lost nothing, so the sticky bit is not moved into the mantissa.
    const unsigned shift = static_cast<unsigned>(__builtin_clzll(m)) - (63 - kLead);
    m <<= shift;
    exponent -= static_cast<int32_t>(shift);
    round_bit = (m >> 2) & 1;
    sticky = (m & 3) != 0;
    m >>= 3;
  }
  Bits r = round_pack<Fm>(sign, exponent, m, round_bit, sticky, rmode);
  r.flags |= flags;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Compares

template <class Fm>
CompareCheck compare_check(uint64_t a, uint64_t b, uint32_t invalid, bool equal_form) {
  // decided_false tells the caller that the answer is 0 without looking at the values. UNORD is
  // raised once if either operand is a NaN; `invalid` is the caller's decision and adds INVAL.
  CompareCheck c{0, 0};
  if (Fm::nan(a)) {
    c.flags |= NAN1;
    c.decided_false = 1;
  }
  if (Fm::nan(b)) {
    c.flags |= NAN2 | UNORD;
    c.decided_false = 1;
  } else if (Fm::nan(a)) {
    c.flags |= UNORD;
  }
  if (invalid) {
    c.flags |= INVAL;
    c.decided_false = 1;
  }
  // The ordering compares give up on a denormal against positive zero or another denormal.
  if (Fm::denormal(a)) {
    c.flags |= DEN1;
    // Equality only records the denormals and leaves the decision to the caller, because a
    // denormal does equal a zero.
    if (equal_form) {
      if (Fm::denormal(b)) c.flags |= DEN2;
    } else {
      if (b == 0) c.decided_false = 1;
      if (Fm::denormal(b)) {
        c.flags |= DEN2;
        c.decided_false = 1;
      }
    }
  } else if (Fm::denormal(b)) {
    c.flags |= DEN2;
    if (!equal_form && a == 0) c.decided_false = 1;
  }
  return c;
}

template <class Fm>
Sp compare(uint64_t a, uint64_t b, Compare kind) {
  // Only the ordering compares raise INVAL, and they do so for quiet NaNs as well as signalling
  // ones.
  const uint32_t invalid = kind != Compare::eq && (Fm::nan(a) || Fm::nan(b)) ? 1 : 0;
  const CompareCheck c = compare_check<Fm>(a, b, invalid, kind == Compare::eq);
  if (c.decided_false) return {0, c.flags};
  // Zeros and denormals of either sign are all equal.
  if (Fm::exponent(a) == 0 && Fm::exponent(b) == 0) return {kind == Compare::eq ? 1u : 0u, c.flags};
  // Plain bit equality is enough, since NaNs and zero exponents have been dealt with above.
  if (kind == Compare::eq) return {a == b ? 1u : 0u, c.flags};
  const uint32_t sa = Fm::sign(a), sb = Fm::sign(b);
  // The bits below the sign order like integers, infinities included. With equal signs that order
  // is reversed for negatives: for -1 < -2, ma < mb holds, sa flips it, and the result is false.
  const uint64_t ma = Fm::magnitude(a), mb = Fm::magnitude(b);
  bool result;
  if (sa != sb)
    result = kind == Compare::lt ? sa != 0 : sa == 0;
  else if (ma == mb)
    result = false;
  else if (kind == Compare::lt)
    result = (ma < mb) != (sa != 0);
  else
    result = (ma > mb) != (sa != 0);
  return {result ? 1u : 0u, c.flags};
}

// ---------------------------------------------------------------------------------------------
// Products

struct Product {
  // The flags are kept in two sets because post_product posts them at different latencies. A
  // product fills at most one: special operands return with round_flags zero, and the rounded path
  // with special_flags zero.
  uint64_t bits;
  uint32_t special_flags;
  uint32_t round_flags;
};

// a (format A) times b (format B), rounded to format R. The NaN result carries the product's sign.
template <class A, class B, class R>
Product multiply(uint64_t a, uint64_t b, uint32_t rmode) {
  // Special operands are handled in order of precedence, NaN, infinity, denormal, zero; what
  // remains is two normal numbers, whose mantissas multiply exactly before a single rounding.
  const uint32_t sign = A::sign(a) ^ B::sign(b);
  const uint64_t nan = R::kDefaultNan | R::signed_zero(sign);
  if (A::nan(a) || B::nan(b)) {
    return {nan, (A::nan(a) ? NAN1 : 0) | (B::nan(b) ? NAN2 : 0) | (A::snan(a) || B::snan(b) ? INVAL : 0), 0};
  }
  const uint32_t den = (A::denormal(a) ? DEN1 : 0) | (B::denormal(b) ? DEN2 : 0);
  const bool a_nil = A::exponent(a) == 0, b_nil = B::exponent(b) == 0;  // zero or denormal
  // A denormal counts as zero, so infinity times a denormal is invalid too.
  if ((A::inf(a) && b_nil) || (B::inf(b) && a_nil)) return {nan, INVAL | den, 0};
  if (A::inf(a) || B::inf(b)) return {R::infinity(sign), INFO, 0};
  if (den) {
    // A denormal taken as zero is inexact unless the other factor is a true zero.
    uint32_t f = den;
    if (A::denormal(a) && !B::zero(b)) f |= INEX;
    if (B::denormal(b) && !A::zero(a)) f |= INEX;
    return {R::signed_zero(sign), f, 0};
  }
  if (a_nil || b_nil) return {R::signed_zero(sign), 0, 0};

  const u128 p = static_cast<u128>(A::mantissa(a)) * B::mantissa(b);
  // Removes both biases and adds that of R. The sum may fall outside R's range, below zero
  // included; round_pack turns that into underflow or overflow.
  int32_t exponent = static_cast<int32_t>(A::exponent(a)) - A::kBias + static_cast<int32_t>(B::exponent(b)) -
                     B::kBias + R::kBias;
  // Two mantissas in [1, 2) have a product in [1, 4), so the leading one is at this bit or the
  // next. For single 1.5 x 1.5 it is bit 47 instead of 46; the exponent becomes 128 and m
  // 0x900000, which is 2.25.
  unsigned lead = A::kFrac + B::kFrac;
  if (p >> (lead + 1)) {
    ++lead;
    ++exponent;
  }
  uint64_t m;
  bool round_bit = false, sticky = false;
  if (lead > R::kFrac) {
    // shift is at least 1, so the round bit at shift - 1 exists; the ones below it form the sticky
    // bit.
    const unsigned shift = lead - R::kFrac;
    m = static_cast<uint64_t>(p >> shift);
    round_bit = (p >> (shift - 1)) & 1;
    sticky = (p & ((static_cast<u128>(1) << (shift - 1)) - 1)) != 0;
  } else {
    // Reached when two singles are widened to double: the product has at most 48 bits, so nothing
    // is lost.
    m = static_cast<uint64_t>(p) << (R::kFrac - lead);
  }
  const Bits r = round_pack<R>(sign, exponent, m, round_bit, sticky, rmode);
  return {r.bits, 0, r.flags};
}

// ---------------------------------------------------------------------------------------------
// Conversions

// To a signed 32-bit integer, rounding in rmode (RM_ZERO truncates).
template <class Fm>
Sp to_int(uint64_t b, uint32_t rmode) {
  // Splits the value into an integer part, a round bit and a sticky bit, and leaves rounding and
  // the sign to round_to_int.
  const uint32_t s = Fm::sign(b);
  const uint32_t saturated = s ? 0x80000000u : 0x7FFFFFFFu;
  if (Fm::nan(b)) return {saturated, NAN2 | INVAL};
  const uint32_t e = Fm::exponent(b);
  const uint64_t f = Fm::fraction(b);
  // Denormals give 0 in every mode; even RM_UP does not lift one to 1.
  if (e == 0) return {0, f ? INEX | DEN2 : 0u};
  const int32_t unbiased = static_cast<int32_t>(e) - Fm::kBias;
  // Out of range: infinities and magnitudes of 2^31 and above, except -2^31 itself.
  if (e == Fm::kExpMax || unbiased > 31 || (unbiased == 31 && !(s && f == 0))) return {saturated, INEX | OVER};
  const uint64_t m = Fm::mantissa(b);
  uint32_t magnitude;
  bool round_bit, sticky;
  // Magnitudes below 1: the round bit means at least one half. 0.5 has round set and sticky clear,
  // a tie that goes to 0 in nearest; 0.75 sets both and goes to 1.
  if (unbiased < 0) {
    magnitude = 0;
    round_bit = unbiased == -1;
    sticky = unbiased < -1 || f != 0;
  } else if (unbiased <= static_cast<int32_t>(Fm::kFrac)) {
    // The fraction bits below the integer part. For single 2.5, dropped is 22, the magnitude is 2,
    // the round bit is set and sticky is clear, so nearest gives 2.
    const unsigned dropped = Fm::kFrac - static_cast<unsigned>(unbiased);
    magnitude = static_cast<uint32_t>(m >> dropped);
    round_bit = dropped != 0 && ((m >> (dropped - 1)) & 1);
    sticky = dropped > 1 && (m & ((uint64_t{1} << (dropped - 1)) - 1)) != 0;
  } else {
    // Only single gets this far, with exponents 24 to 31; the 24-bit mantissa moves left by at
    // most 8 and still fits 32 bits.
    magnitude = static_cast<uint32_t>(m << (static_cast<unsigned>(unbiased) - Fm::kFrac));
    round_bit = sticky = false;
  }
  return round_to_int(magnitude, s, round_bit ? 1 : 0, sticky ? 1 : 0, rmode);
}

// The absolute value of an integer (sign, magnitude) to single precision, rounded.
Sp integer_to_sp(uint32_t sign, uint32_t magnitude, uint32_t rmode) {
  // Zero has no leading one to normalise, and __builtin_clz is undefined for it.
  if (magnitude == 0) return {0, 0};
  const unsigned shift = static_cast<unsigned>(__builtin_clz(magnitude));
  const uint32_t n = magnitude << shift;  // leading one in bit 31
  // 158 is the bias 127 plus 31, the exponent of a one in bit 31. Magnitude 1 has shift 31 and so
  // exponent 127. The top 24 bits are kept, bit 7 rounds and the low 7 are sticky.
  return sp_round_pack(sign, 158 - static_cast<int32_t>(shift), n >> 8, (n >> 7) & 1, n & 0x7F, rmode);
}

// The same to double precision: always exact.
Dp integer_to_dp(uint32_t sign, uint32_t magnitude) {
  if (magnitude == 0) return {0, 0, 0};
  const unsigned shift = static_cast<unsigned>(__builtin_clz(magnitude));
  // Two shifts, because for magnitude 1 a single shift by shift + 1 would be by 32, which is
  // undefined.
  const uint32_t fraction = magnitude << shift << 1;  // the bits below the leading one
  // 1054 is 1023 + 31. The fraction's top 20 bits go to the high word and its low 12 to the top of
  // the low word: magnitude 3 gives high word 0x40080000 and low word 0.
  return {fraction << 20, sign << 31 | (1054 - shift) << 20 | fraction >> 12, 0};
}

template <class Fm>
Bits absolute(uint64_t b) {
  // A NaN loses its payload as well as its sign, and a denormal becomes +0.
  if (Fm::nan(b)) return {Fm::kDefaultNan, NAN2 | (Fm::snan(b) ? INVAL : 0)};
  if (Fm::denormal(b)) return {0, DEN2 | INEX};
  if (Fm::inf(b)) return {Fm::infinity(0), INFO};
  return {Fm::magnitude(b), 0};
}

// ---------------------------------------------------------------------------------------------
// Estimate tables, computed exactly in integers

// round(sqrt(n / d)) for results from 256 up: the smallest k with 4n < (2k + 1)^2 d.
constexpr uint32_t rounded_sqrt_ratio(uint64_t n, uint64_t d) {
  // Doubling both sides keeps the half of k + 1/2 in integers. The search starts at 256, so a
  // smaller root would be returned as 256.
  uint64_t k = 256;
  while ((2 * k + 1) * (2 * k + 1) * d <= 4 * n) ++k;
  return static_cast<uint32_t>(k);
}

// Entry i is the reciprocal's 8-bit fraction for the mantissa (256 + i) / 256. Entry 0 would be
// 512 - 256 = 256, which wraps to 0 in the byte; rcpsp and rcpdp make up for it by adding one to
// the exponent when i is 0.
constexpr std::array<uint8_t, 256> make_rcp_table() {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t d = 256 + i;  // round(131072 / d) - 256
    t[i] = static_cast<uint8_t>((2 * 131072 + d) / (2 * d) - 256);
  }
  return t;
}

// Indexed by the exponent's low bit followed by the top 8 fraction bits: even biased exponents use
// the first half, odd ones the second. Entry 256 comes out as 512 - 256 and wraps to 0, which
// rsqrsp and rsqrdp correct with one more in the exponent.
constexpr std::array<uint8_t, 512> make_rsqr_table() {
  std::array<uint8_t, 512> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    t[i] = static_cast<uint8_t>(rounded_sqrt_ratio(uint64_t{1} << 25, 256 + i) - 256);        // 256 sqrt(512 / d)
    t[256 + i] = static_cast<uint8_t>(rounded_sqrt_ratio(uint64_t{1} << 26, 256 + i) - 256);  // 512 sqrt(256 / d)
  }
  return t;
}

}  // namespace

const std::array<uint8_t, 256> rcp_table = make_rcp_table();
const std::array<uint8_t, 512> rsqr_table = make_rsqr_table();

// ---------------------------------------------------------------------------------------------
// Word pairs

WordPair wide_mul_s32(int32_t a, int32_t b) {
  // The 64-bit product of two 32-bit factors cannot overflow: the extreme, -2^31 squared, is 2^62.
  const uint64_t p = static_cast<uint64_t>(static_cast<int64_t>(a) * b);
  return {high(p), low(p)};
}

WordPair wide_add_sub(WordPair a, WordPair b, bool subtract) {
  // Joining the words lets the carry or borrow cross between them; the result wraps modulo 2^64.
  const uint64_t x = join(a.high, a.low), y = join(b.high, b.low);
  const uint64_t r = subtract ? x - y : x + y;
  return {high(r), low(r)};
}

WordPair wide_increment(WordPair a) { return wide_add_sub(a, {0, 1}, false); }

WordPair wide_negate(WordPair a) { return wide_add_sub({0, 0}, a, true); }

// The count is taken modulo 32, so 32 leaves the pair unchanged, whereas wide_shift_right takes it
// modulo 64 and fills with zeros.
WordPair wide_shift_left(WordPair a, uint32_t n) {
  const uint64_t r = join(a.high, a.low) << (n & 31);
  return {high(r), low(r)};
}

WordPair wide_shift_right(WordPair a, uint32_t n) {
  const uint64_t r = join(a.high, a.low) >> (n & 63);
  return {high(r), low(r)};
}

// Replaces sign and exponent by a one in bit 20 of the high word, bit 52 of the pair; right for
// normal numbers only.
WordPair dp_insert_hidden_bit(WordPair a) { return {(a.high & 0xFFFFFu) | 0x100000u, a.low}; }

// ---------------------------------------------------------------------------------------------
// Rounding helpers

Sp sp_round_pack(uint32_t sign, int32_t exponent, uint32_t mantissa, uint32_t round_bit, uint32_t sticky,
                 uint32_t rmode) {
  // The mantissa must arrive normalised, with its leading one in bit 23, and the exponent biased.
  return single(round_pack<Single>(sign & 1, exponent, mantissa, round_bit != 0, sticky != 0, rmode));
}

Dp dp_round_pack(uint32_t sign, int32_t exponent, uint32_t mantissa_high, uint32_t mantissa_low,
                 uint32_t round_bit, uint32_t sticky, uint32_t rmode) {
  return dual(round_pack<Double>(sign & 1, exponent, join(mantissa_high, mantissa_low), round_bit != 0,
                                 sticky != 0, rmode));
}

// Takes the truncated magnitude and rounds it by sign. Where the increment would leave the signed
// range, it is skipped and OVER is raised, so the result stays at 0x7FFFFFFF or 0x80000000.
Sp round_to_int(uint32_t magnitude, uint32_t sign, uint32_t round_bit, uint32_t sticky, uint32_t rmode) {
  const bool inexact = round_bit || sticky;
  uint32_t flags = inexact ? INEX : 0;
  switch (rmode & 3) {
    case RM_NEAREST:
      if (round_bit && (sticky || (magnitude & 1))) {
        if ((magnitude == 0x7FFFFFFFu && !sign) || (magnitude == 0x80000000u && sign))
          flags |= OVER;
        else
          ++magnitude;
      }
      break;
    case RM_ZERO:
      break;
    case RM_UP:
      if (!sign && inexact) {
        if (magnitude == 0x7FFFFFFFu)
          flags |= OVER;
        else
          ++magnitude;
      }
      break;
    case RM_DOWN:
      if (sign && inexact) {
        if (magnitude == 0x80000000u) return {0x80000000u, flags | OVER};
        // The complement negates and steps down in one go: -2.5 arrives as magnitude 2, and ~2 is
        // -3.
        return {~magnitude, flags};  // -(magnitude + 1)
      }
      break;
  }
  // Unsigned negation also handles magnitude 0x80000000, which maps to itself, the pattern of
  // -2^31.
  return {sign ? 0u - magnitude : magnitude, flags};
}

CompareCheck sp_compare_check(uint32_t a, uint32_t b, uint32_t invalid, bool equal_form) {
  return compare_check<Single>(a, b, invalid, equal_form);
}

CompareCheck dp_compare_check(uint32_t a_hi, uint32_t a_lo, uint32_t b_hi, uint32_t b_lo, uint32_t invalid,
                              bool equal_form) {
  return compare_check<Double>(join(a_hi, a_lo), join(b_hi, b_lo), invalid, equal_form);
}

// ---------------------------------------------------------------------------------------------
// Operations

Sp addsp(uint32_t x, uint32_t y, uint32_t rmode) { return single(add<Single>(x, y, rmode & 3)); }

Dp adddp(uint32_t x_hi, uint32_t x_lo, uint32_t y_hi, uint32_t y_lo, uint32_t rmode) {
  return dual(add<Double>(join(x_hi, x_lo), join(y_hi, y_lo), rmode & 3));
}

Sp cmpsp(uint32_t a, uint32_t b, Compare c) { return compare<Single>(a, b, c); }

Sp cmpdp(uint32_t a_hi, uint32_t a_lo, uint32_t b_hi, uint32_t b_lo, Compare c) {
  return compare<Double>(join(a_hi, a_lo), join(b_hi, b_lo), c);
}

Sp mpysp(uint32_t a, uint32_t b, uint32_t rmode) {
  const Product p = multiply<Single, Single, Single>(a, b, rmode);
  return {low(p.bits), p.special_flags | p.round_flags};
}

DpProduct mpysp2dp(uint32_t a, uint32_t b) {
  const Product p = multiply<Single, Single, Double>(a, b, RM_NEAREST);  // always exact
  // Widening an infinite single raises INFO on its own account, even if the product then turns out
  // to be a NaN.
  const uint32_t widen = sp_is_inf(a) || sp_is_inf(b) ? INFO : 0;
  return {low(p.bits), high(p.bits), widen, p.special_flags, p.round_flags};
}

DpProduct mpyspdp(uint32_t a, uint32_t b_hi, uint32_t b_lo, uint32_t rmode) {
  const Product p = multiply<Single, Double, Double>(a, join(b_hi, b_lo), rmode);
  return {low(p.bits), high(p.bits), sp_is_inf(a) ? INFO : 0u, p.special_flags, p.round_flags};
}

DpProduct mpydp(uint32_t a_hi, uint32_t a_lo, uint32_t b_hi, uint32_t b_lo, uint32_t rmode) {
  const Product p = multiply<Double, Double, Double>(join(a_hi, a_lo), join(b_hi, b_lo), rmode);
  return {low(p.bits), high(p.bits), 0, p.special_flags, p.round_flags};
}

Sp sptrunc(uint32_t x) { return to_int<Single>(x, RM_ZERO); }
Sp spint(uint32_t x, uint32_t rmode) { return to_int<Single>(x, rmode); }
Sp dptrunc(uint32_t hi, uint32_t lo) { return to_int<Double>(join(hi, lo), RM_ZERO); }
Sp dpint(uint32_t hi, uint32_t lo, uint32_t rmode) { return to_int<Double>(join(hi, lo), rmode); }

Sp dpsp(uint32_t hi, uint32_t lo, uint32_t rmode) {
  const uint64_t b = join(hi, lo);
  const uint32_t s = Double::sign(b);
  if (Double::nan(b)) return {0x7FFFFFFFu, NAN2 | (Double::snan(b) ? INVAL : 0)};
  if (Double::inf(b)) return {low(Single::infinity(s)), INFO};
  if (Double::denormal(b)) return {s << 31, INEX | DEN2};
  if (Double::zero(b)) return {s << 31, 0};
  const uint32_t e = Double::exponent(b);
  // Single exponents 1..254 are double exponents 897..1150; below that the result is flushed, even
  // where rounding would carry up to the smallest normal number.
  if (e <= 896) return single(underflow_result<Single>(s, rmode & 3));
  // The hidden bit, the 20 fraction bits of the high word and the top 3 of the low word make 24
  // bits. Bit 28 of the low word rounds and the 28 below are sticky.
  const uint32_t mantissa = 0x800000u | (hi & 0xFFFFFu) << 3 | lo >> 29;
  // 896 is the difference of the biases, 1023 - 127. Exponents too large for single come out at
  // 255 or more, and round_pack treats them as overflow.
  return sp_round_pack(s, static_cast<int32_t>(e) - 896, mantissa, (lo >> 28) & 1, lo & 0x0FFFFFFFu, rmode);
}

Dp spdp(uint32_t x) {
  const uint32_t s = x & SIGN;
  if (sp_is_nan(x)) return {0xFFFFFFFFu, 0x7FFFFFFFu, NAN2 | (sp_is_snan(x) ? INVAL : 0)};
  if (sp_is_denormal(x)) return {0, s, INEX | DEN2};
  if (sp_is_inf(x)) return {0, s | 0x7FF00000u, INFO};
  if (sp_is_zero(x)) return {0, s, 0};
  // Exact, so there is no rounding mode: the low 3 fraction bits move to the top of the low word.
  // 1.0 has exponent 127 + 896 = 1023, high word 0x3FF00000.
  return {x << 29, (sp_exponent(x) + 896) << 20 | s | (x & 0x7FFFFFu) >> 3, 0};
}

// Unsigned negation gives the right magnitude even for 0x80000000, which stays 2^31.
Sp intsp(uint32_t x, uint32_t rmode) { return integer_to_sp(x >> 31, x & SIGN ? 0u - x : x, rmode); }
Sp intspu(uint32_t x, uint32_t rmode) { return integer_to_sp(0, x, rmode); }
Dp intdp(uint32_t x) { return integer_to_dp(x >> 31, x & SIGN ? 0u - x : x); }
Dp intdpu(uint32_t x) { return integer_to_dp(0, x); }

Sp rcpsp(uint32_t x) {
  const uint32_t s = x & SIGN, e = sp_exponent(x), f = x & 0x7FFFFFu;
  if (sp_is_nan(x)) return {0x7FFFFFFFu, NAN2 | (sp_is_snan(x) ? INVAL : 0)};
  if (e == 0) return {s | 0x7F800000u, DIV0 | INFO | (f ? INEX | OVER | DEN2 : 0)};
  if (e == 255) return {s, 0};
  // Exponent 253 with a zero fraction is 2^126, whose reciprocal 2^-126 is still the smallest
  // normal number; anything larger is flushed to a signed zero.
  if (e >= 254 || (e == 253 && f)) return {s, INEX | UNDER};  // the reciprocal is below the normal range
  const uint32_t i = f >> 15;
  // 3.0 has e = 128 and i = 128, so the exponent is 125 and the table byte 341 - 256 = 85, about
  // 0.3330. For 2.0, i = 0 adds the one its table byte lost: exponent 126, exactly 0.5.
  return {s | (253 - e + (i == 0 ? 1 : 0)) << 23 | uint32_t{rcp_table[i]} << 15, f ? INEX : 0u};
}

Sp rsqrsp(uint32_t x) {
  const uint32_t e = sp_exponent(x), f = x & 0x7FFFFFu;
  if (sp_is_nan(x)) return {0x7FFFFFFFu, NAN2 | (sp_is_snan(x) ? INVAL : 0)};
  // Tested before the sign, so -0 and negative denormals give negative infinity with DIV0 and not
  // INVAL.
  if (e == 0) return {(x & SIGN) | 0x7F800000u, DIV0 | INFO | (f ? INEX | DEN2 : 0)};
  if (x & SIGN) return {0x7FFFFFFFu, INVAL};
  if (e == 255) return {0, 0};
  const uint32_t i = (x >> 15) & 0x1FF;
  // Halves the exponent, rounding up for odd ones. 4.0 has e = 129 and i = 256: half is 65 and the
  // exponent 190 - 65 + 1 = 126, giving 0.5. 2.0 has e = 128 and i = 0: exponent 126 and byte 106,
  // about 0.707.
  const uint32_t half = e & 1 ? (e + 1) / 2 : e / 2;
  const uint32_t exponent = 190 - half + (i == 256 ? 1 : 0);
  // Only even powers of two, odd biased exponent and no fraction, have an exact result.
  const uint32_t flags = (e & 1) && f == 0 ? 0 : INEX;
  return {exponent << 23 | uint32_t{rsqr_table[i]} << 15, flags};
}

Dp rcpdp(uint32_t hi, uint32_t lo) {
  const uint32_t s = hi & SIGN, e = dp_exponent(hi);
  const bool fraction = (hi & 0xFFFFFu) != 0 || lo != 0;
  if (dp_is_nan(hi, lo)) return {0xFFFFFFFFu, 0x7FFFFFFFu, NAN2 | (dp_is_snan(hi, lo) ? INVAL : 0)};
  if (dp_is_inf(hi, lo)) return {0, s, 0};
  if (e == 0) return {0, s | 0x7FF00000u, DIV0 | INFO | (fraction ? INEX | OVER | DEN2 : 0)};
  if (e > 2045 || (e == 2045 && fraction)) return {0, s, INEX | UNDER};
  const uint32_t i = (hi >> 12) & 0xFF;
  // As in rcpsp with the double bias: 1.0 gives 2045 - 1023 + 1 = 1023. The 8-bit estimate fits
  // the high word, so the low word is 0.
  return {0, s | (2045 - e + (i == 0 ? 1 : 0)) << 20 | uint32_t{rcp_table[i]} << 12, fraction ? INEX : 0u};
}

Dp rsqrdp(uint32_t hi, uint32_t lo) {
  const uint32_t e = dp_exponent(hi);
  const bool fraction = (hi & 0xFFFFFu) != 0 || lo != 0;
  if (dp_is_nan(hi, lo)) return {0xFFFFFFFFu, 0x7FFFFFFFu, NAN2 | (dp_is_snan(hi, lo) ? INVAL : 0)};
  if (e == 0) return {0, (hi & SIGN) | 0x7FF00000u, DIV0 | INFO | (fraction ? INEX | DEN2 : 0)};
  if (hi & SIGN) return {0xFFFFFFFFu, 0x7FFFFFFFu, INVAL};
  if (e == 2047) return {0, 0, 0};
  // Bit 20 of the high word, the exponent's low bit, becomes bit 8 of the index and selects the
  // table half.
  const uint32_t i = (hi >> 12) & 0x1FF;
  const uint32_t half = e & 1 ? (e + 1) / 2 : e / 2;
  const uint32_t exponent = (1534 - half + (i == 256 ? 1 : 0)) & 0x7FF;
  const uint32_t flags = (e & 1) && !fraction ? 0 : INEX;
  return {0, uint32_t{rsqr_table[i]} << 12 | exponent << 20, flags};
}

Sp abssp(uint32_t x) { return single(absolute<Single>(x)); }
Dp absdp(uint32_t hi, uint32_t lo) { return dual(absolute<Double>(join(hi, lo))); }

}  // namespace fp
