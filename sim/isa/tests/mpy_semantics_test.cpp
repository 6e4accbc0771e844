// The .M multiply arithmetic against a short independent reference (exact integers in
// __int128, field arithmetic by the shift-and-add method), over random operands biased
// towards the lane extremes, plus the documented corner cases.
#include "sim/isa/mpy_semantics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using i128 = __int128;

// ---------------------------------------------------------------------------------------------
// Reference helpers

i128 floordiv(i128 v, i128 d) {
  i128 q = v / d;
  // Division truncates towards zero, so an inexact quotient with operands of opposite sign comes
  // out one too high. For -1 / 0x8000 it gives 0 with remainder -1, and the decrement makes it the
  // floor, -1. Exact quotients must stay as they are.
  if ((v % d != 0) && ((v < 0) != (d < 0))) --q;
  return q;
}
// `sat` is only ever set here, not cleared. Callers start it at false and may pass the same flag
// through several clamps, which leaves it as the OR of all of them.
i128 clamp(i128 v, i128 lo, i128 hi, bool& sat) {
  if (v > hi) { sat = true; return hi; }
  if (v < lo) { sat = true; return lo; }
  return v;
}
// Conversion to unsigned is modulo 2^128, so the mask picks the two's complement low bits of a
// negative value: -1 becomes 0xFFFFFFFF. No range check is made; a reference that has to saturate
// goes through clamp first.
uint32_t word(i128 v) { return static_cast<uint32_t>(static_cast<unsigned __int128>(v) & 0xFFFFFFFFu); }
uint32_t high(i128 v) { return static_cast<uint32_t>((static_cast<unsigned __int128>(v) >> 32) & 0xFFFFFFFFu); }

// Field of 16 bits at bit `pos`, signed or not.
i128 field(uint32_t w, unsigned pos, unsigned bits, bool is_signed) {
  // The mask is built in 64 bits because `sw` asks for a 32-bit field, and shifting a 32-bit one
  // by 32 would be undefined.
  uint64_t v = (w >> pos) & ((uint64_t{1} << bits) - 1);
  // A set top bit weighs -2^(bits-1) instead of +2^(bits-1), hence the subtraction of 2^bits:
  // 0x8000 reads as 32768 - 65536 = -32768.
  if (is_signed && (v >> (bits - 1))) return static_cast<i128>(v) - (i128{1} << bits);
  return static_cast<i128>(v);
}
i128 sh(uint32_t w, unsigned lane) { return field(w, 16 * lane, 16, true); }
i128 uh(uint32_t w, unsigned lane) { return field(w, 16 * lane, 16, false); }
i128 sb(uint32_t w, unsigned lane) { return field(w, 8 * lane, 8, true); }
i128 ub(uint32_t w, unsigned lane) { return field(w, 8 * lane, 8, false); }
i128 sw(uint32_t w) { return field(w, 0, 32, true); }
i128 uw(uint32_t w) { return w; }

constexpr i128 kMax32 = 0x7FFFFFFF;
constexpr i128 kMin32 = -i128{0x80000000LL};

// Operands: mostly random words, often with lanes taken from the extremes.
class Operands {
 public:
  // Each test passes its own fixed seed, so a failure can be reproduced and adding draws to one
  // test leaves the operands of the others alone.
  explicit Operands(uint32_t seed) : rng_(seed) {}
  uint32_t next() {
    static const uint16_t kHalves[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x4000, 0xC000};
    static const uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF};
    uint32_t w = static_cast<uint32_t>(rng_());
    // One draw in four is a plain random word, one has both halves from kHalves, one only the low
    // half, and one is assembled from four kBytes entries. The moduli 8 and 6 used below are the
    // table sizes and must follow any change to the tables.
    switch (rng_() % 4) {
      case 0: return w;
      case 1: return uint32_t{kHalves[rng_() % 8]} << 16 | kHalves[rng_() % 8];
      case 2: return (w & 0xFFFF0000u) | kHalves[rng_() % 8];
      default: {
        uint32_t r = 0;
        for (int k = 0; k < 4; ++k) r = r << 8 | kBytes[rng_() % 6];
        return r;
      }
    }
  }
  // Uniform words without the bias of next(). The Galois-field tests use it, since their
  // arithmetic has no signed extremes to aim for.
  uint32_t raw() { return static_cast<uint32_t>(rng_()); }

 private:
  std::mt19937 rng_;
};

constexpr int kRounds = 20000;

// ---------------------------------------------------------------------------------------------
// 16 x 16 multiplies

struct Mpy16Case {
  const char* name;
  uint32_t (*fn)(uint32_t, uint32_t);
  // These flags tell the reference at run time what the template arguments behind `fn` fix at
  // compile time. Both descriptions in a row have to agree, or the test compares different halves
  // or signs.
  bool a_signed, a_high, b_signed, b_high;
};

using mpy::Half;
// The 16 rows are the full cross product of four operand kinds (signed or unsigned, low or high
// half) for a and for b.
const Mpy16Case kMpy16[] = {
    {"mpy", mpy::mpy16<Half::s_lo, Half::s_lo>, true, false, true, false},
    {"mpyh", mpy::mpy16<Half::s_hi, Half::s_hi>, true, true, true, true},
    {"mpyhl", mpy::mpy16<Half::s_hi, Half::s_lo>, true, true, true, false},
    {"mpylh", mpy::mpy16<Half::s_lo, Half::s_hi>, true, false, true, true},
    {"mpyu", mpy::mpy16<Half::u_lo, Half::u_lo>, false, false, false, false},
    {"mpyus", mpy::mpy16<Half::u_lo, Half::s_lo>, false, false, true, false},
    {"mpysu", mpy::mpy16<Half::s_lo, Half::u_lo>, true, false, false, false},
    {"mpyhu", mpy::mpy16<Half::u_hi, Half::u_hi>, false, true, false, true},
    {"mpyhus", mpy::mpy16<Half::u_hi, Half::s_hi>, false, true, true, true},
    {"mpyhsu", mpy::mpy16<Half::s_hi, Half::u_hi>, true, true, false, true},
    {"mpyhlu", mpy::mpy16<Half::u_hi, Half::u_lo>, false, true, false, false},
    {"mpyhslu", mpy::mpy16<Half::s_hi, Half::u_lo>, true, true, false, false},
    {"mpyhuls", mpy::mpy16<Half::u_hi, Half::s_lo>, false, true, true, false},
    {"mpylhu", mpy::mpy16<Half::u_lo, Half::u_hi>, false, false, false, true},
    {"mpyluhs", mpy::mpy16<Half::u_lo, Half::s_hi>, false, false, true, true},
    {"mpylshu", mpy::mpy16<Half::s_lo, Half::u_hi>, true, false, false, true},
};

TEST(MpySemantics, SixteenBitProductsMatchReference) {
  Operands ops(1);
  for (const Mpy16Case& c : kMpy16) {
    for (int i = 0; i < kRounds; ++i) {
      const uint32_t a = ops.next(), b = ops.next();
      // The product is exact in 128 bits; only `word` reduces it to the 32 bits that the function
      // returns.
      const i128 ref = field(a, c.a_high ? 16 : 0, 16, c.a_signed) * field(b, c.b_high ? 16 : 0, 16, c.b_signed);
      ASSERT_EQ(c.fn(a, b), word(ref)) << c.name << std::hex << " a=" << a << " b=" << b;
    }
  }
}

struct Smpy16Case {
  const char* name;
  mpy::Word (*fn)(uint32_t, uint32_t);
  // No sign flags are needed as in Mpy16Case, because every row here multiplies signed halves.
  bool a_high, b_high;
};
const Smpy16Case kSmpy16[] = {
    {"smpy", mpy::smpy16<Half::s_lo, Half::s_lo>, false, false},
    {"smpyh", mpy::smpy16<Half::s_hi, Half::s_hi>, true, true},
    {"smpyhl", mpy::smpy16<Half::s_hi, Half::s_lo>, true, false},
    {"smpylh", mpy::smpy16<Half::s_lo, Half::s_hi>, false, true},
};

TEST(MpySemantics, SaturatingDoubledProductsMatchReference) {
  Operands ops(2);
  for (const Smpy16Case& c : kSmpy16) {
    int saturations = 0;
    for (int i = 0; i < kRounds; ++i) {
      const uint32_t a = ops.next(), b = ops.next();
      bool sat = false;
      // The bools serve as lane numbers 0 and 1. Only -32768 * -32768 leaves the range: doubled it
      // is 2^31, one above kMax32, so the result is 0x7FFFFFFF with the flag set.
      const i128 ref = clamp(2 * sh(a, c.a_high) * sh(b, c.b_high), kMin32, kMax32, sat);
      const mpy::Word got = c.fn(a, b);
      ASSERT_EQ(got.value, word(ref)) << c.name << std::hex << " a=" << a << " b=" << b;
      ASSERT_EQ(got.sat, sat) << c.name << std::hex << " a=" << a << " b=" << b;
      // Counting the hits proves that the comparison of `sat` has seen true as well as false for
      // this row.
      saturations += sat;
    }
    EXPECT_GT(saturations, 0) << c.name << ": the operands never reached the saturating case";
  }
}

TEST(MpySemantics, SixteenBitCornerCases) {
  using mpy::mpy16;
  EXPECT_EQ((mpy16<Half::s_lo, Half::s_lo>(0x8000, 0x8000)), 0x40000000u);
  EXPECT_EQ((mpy16<Half::u_lo, Half::u_lo>(0xFFFF, 0xFFFF)), 0xFFFE0001u);
  // Mixed signs: -1 * 65535 = -65535, which is 0xFFFF0001. The next line swaps the roles of the
  // operands and must give the same word.
  EXPECT_EQ((mpy16<Half::s_lo, Half::u_lo>(0xFFFF, 0xFFFF)), 0xFFFF0001u);
  EXPECT_EQ((mpy16<Half::u_lo, Half::s_lo>(0xFFFF, 0xFFFF)), 0xFFFF0001u);
  // The unused low halves hold 0xFFFF and 0x1234, so picking the wrong half would change the
  // result.
  EXPECT_EQ((mpy16<Half::s_hi, Half::s_hi>(0x8000FFFF, 0x80001234)), 0x40000000u);
  // The constant forms: -16 against a low half of 0x8000, signed and unsigned.
  EXPECT_EQ(mpy::mpy_i(0xFFFFFFF0u, 0x8000), 0x00080000u);
  // Read as unsigned, 0x8000 is 32768, and -16 * 32768 = -524288 = 0xFFF80000. The signed form
  // above sees -32768 and gives +524288.
  EXPECT_EQ(mpy::mpysu_i(0xFFFFFFF0u, 0x8000), 0xFFF80000u);

  const mpy::Word s1 = mpy::smpy16<Half::s_lo, Half::s_lo>(0x8000, 0x8000);
  EXPECT_EQ(s1.value, 0x7FFFFFFFu);
  EXPECT_TRUE(s1.sat);
  // The closest negative neighbour of the saturating case: 2 * -32768 * 32767 = -2147418112 still
  // fits, so the flag must stay clear.
  const mpy::Word s2 = mpy::smpy16<Half::s_lo, Half::s_lo>(0x8000, 0x7FFF);
  EXPECT_EQ(s2.value, 0x80010000u);
  EXPECT_FALSE(s2.sat);
  EXPECT_EQ((mpy::smpy16<Half::s_lo, Half::s_lo>(0x4000, 0x4000).value), 0x20000000u);
}

TEST(MpySemantics, ConstantFormsMatchReference) {
  Operands ops(3);
  for (int k = -16; k < 16; ++k) {
    // The constant is passed already sign-extended to 32 bits, so -16 arrives as 0xFFFFFFF0. It is
    // signed in both forms; they differ only in how the low half of b is read.
    const uint32_t kw = static_cast<uint32_t>(k);
    for (int i = 0; i < 2000; ++i) {
      const uint32_t b = ops.next();
      ASSERT_EQ(mpy::mpy_i(kw, b), word(k * sh(b, 0))) << k << std::hex << " b=" << b;
      ASSERT_EQ(mpy::mpysu_i(kw, b), word(k * uh(b, 0))) << k << std::hex << " b=" << b;
    }
  }
}

TEST(MpySemantics, SixteenByThirtyTwoMatchReference) {
  Operands ops(4);
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t a = ops.next(), b = ops.next();
    for (int hi = 0; hi < 2; ++hi) {
      const i128 p = sh(a, hi) * sw(b);
      // The half is a template argument, so the loop variable has to choose between two
      // instantiations.
      const mpy::Pair pair = hi ? mpy::mpy16x32<Half::s_hi>(a, b) : mpy::mpy16x32<Half::s_lo>(a, b);
      ASSERT_EQ(pair.lo, word(p));
      ASSERT_EQ(pair.hi, high(p));
      const uint32_t r = hi ? mpy::mpy16x32_round<Half::s_hi>(a, b) : mpy::mpy16x32_round<Half::s_lo>(a, b);
      // Adding half of 2^15 before the floor rounds ties upwards, for negative products too. There
      // is no clamp: -32768 * -2^31 scales to 2^31, which wraps to 0x80000000.
      ASSERT_EQ(r, word(floordiv(p + 0x4000, 0x8000))) << std::hex << " a=" << a << " b=" << b;
      // The decomposition into 16-bit pieces with 32-bit wrap gives the same word.
      const uint32_t lo_part = word(floordiv(sh(a, hi) * uh(b, 0) + 0x4000, 0x8000));
      // With b = high * 2^16 + low, where low is unsigned, the high product divided by 2^15 is
      // exactly twice a's half times high. It has no fraction, so the rounding constant belongs to
      // the low part alone.
      const uint32_t hi_part = word(2 * sh(a, hi) * sh(b, 1));
      ASSERT_EQ(r, lo_part + hi_part);
    }
  }
}

TEST(MpySemantics, RoundedSixteenByThirtyTwoCornerCases) {
  EXPECT_EQ(mpy::mpy16x32_round<Half::s_hi>(0x80000000u, 0x80000000u), 0x80000000u);
  EXPECT_EQ(mpy::mpy16x32_round<Half::s_hi>(0x40000000u, 0x00010000u), 0x00008000u);
  // A product of 0x4000 is exactly half a unit and rounds up to 1; the next line, one less, gives
  // 0x7FFF after the constant is added and floors to 0.
  EXPECT_EQ(mpy::mpy16x32_round<Half::s_hi>(0x00010000u, 0x00004000u), 1u);
  EXPECT_EQ(mpy::mpy16x32_round<Half::s_hi>(0x00010000u, 0x00003FFFu), 0u);
  // -1 * 65536 = -65536, so the sign has to fill the whole upper word.
  const mpy::Pair p = mpy::mpy16x32<Half::s_lo>(0x0000FFFFu, 0x00010000u);
  EXPECT_EQ(p.hi, 0xFFFFFFFFu);
  EXPECT_EQ(p.lo, 0xFFFF0000u);
}

// ---------------------------------------------------------------------------------------------
// Packed multiplies and dot products

TEST(MpySemantics, PackedProductsMatchReference) {
  Operands ops(5);
  int smpy2_sats = 0;
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t a = ops.next(), b = ops.next();
    const mpy::Pair m2 = mpy::mpy2(a, b);
    ASSERT_EQ(m2.lo, word(sh(a, 0) * sh(b, 0)));
    ASSERT_EQ(m2.hi, word(sh(a, 1) * sh(b, 1)));

    // One flag runs through both clamps because `sm.sat` reports saturation in either lane.
    bool sat = false;
    const i128 s0 = clamp(2 * sh(a, 0) * sh(b, 0), kMin32, kMax32, sat);
    const i128 s1 = clamp(2 * sh(a, 1) * sh(b, 1), kMin32, kMax32, sat);
    const mpy::Pair sm = mpy::smpy2(a, b);
    ASSERT_EQ(sm.lo, word(s0));
    ASSERT_EQ(sm.hi, word(s1));
    ASSERT_EQ(sm.sat, sat) << std::hex << a << " " << b;
    smpy2_sats += sat;

    uint32_t u_lo = 0, u_hi = 0, su_lo = 0, su_hi = 0;
    for (unsigned k = 0; k < 4; ++k) {
      // Every byte product fits its 16-bit slot: unsigned ones reach at most 255 * 255 = 65025,
      // mixed ones span -32640 to 32385. The mask only removes the sign bits above the slot, which
      // would otherwise spill into the neighbouring product.
      const uint32_t u = word(ub(a, k) * ub(b, k)) & 0xFFFF, su = word(sb(a, k) * ub(b, k)) & 0xFFFF;
      (k < 2 ? u_lo : u_hi) |= u << (16 * (k % 2));
      (k < 2 ? su_lo : su_hi) |= su << (16 * (k % 2));
    }
    const mpy::Pair mu = mpy::mpyu4(a, b), msu = mpy::mpysu4(a, b);
    ASSERT_EQ(mu.lo, u_lo);
    ASSERT_EQ(mu.hi, u_hi);
    ASSERT_EQ(msu.lo, su_lo);
    ASSERT_EQ(msu.hi, su_hi);
  }
  EXPECT_GT(smpy2_sats, 0);
}

TEST(MpySemantics, DotProductsMatchReference) {
  Operands ops(6);
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t a = ops.next(), b = ops.next();
    // With all four halves at -32768 the sum is 2^31. dotp2 then wraps to 0x80000000, while
    // dotp2_l keeps the true value across its two words.
    const i128 sum = sh(a, 1) * sh(b, 1) + sh(a, 0) * sh(b, 0);
    ASSERT_EQ(mpy::dotp2(a, b), word(sum));
    const mpy::Pair l = mpy::dotp2_l(a, b);
    ASSERT_EQ(l.lo, word(sum));
    ASSERT_EQ(l.hi, high(sum));
    ASSERT_EQ(mpy::dotpn2(a, b), word(sh(a, 1) * sh(b, 1) - sh(a, 0) * sh(b, 0)));

    // a is read as signed and b as unsigned, so a single product nearly fills 32 signed bits and
    // the sum of two can exceed them. That is where the exact and wrapped forms below part.
    const i128 h = sh(a, 1) * uh(b, 1), lo = sh(a, 0) * uh(b, 0);
    // Exact: floor((h +- l + 2^15) / 2^16). Wrapped: the sum taken modulo 2^32 as signed first.
    auto wrap = [](i128 v) { return sw(word(v)); };
    ASSERT_EQ(mpy::dotprsu2_exact(a, b), word(floordiv(h + lo + 0x8000, 0x10000)));
    ASSERT_EQ(mpy::dotpnrsu2_exact(a, b), word(floordiv(h - lo + 0x8000, 0x10000)));
    // The wrap is applied twice, after the sum and again after the rounding constant, because
    // either step can cross the signed 32-bit limit.
    ASSERT_EQ(mpy::dotprsu2_wrap(a, b), word(floordiv(wrap(wrap(h + lo) + 0x8000), 0x10000)));
    ASSERT_EQ(mpy::dotpnrsu2_wrap(a, b), word(floordiv(wrap(wrap(h - lo) + 0x8000), 0x10000)));

    i128 su = 0, u = 0;
    for (unsigned k = 0; k < 4; ++k) {
      su += sb(a, k) * ub(b, k);
      u += ub(a, k) * ub(b, k);
    }
    ASSERT_EQ(mpy::dotpsu4(a, b), word(su));
    ASSERT_EQ(mpy::dotpu4(a, b), word(u));
  }
}

TEST(MpySemantics, PackedCornerCases) {
  const mpy::Pair m2 = mpy::mpy2(0x80008000u, 0x7FFF8000u);
  EXPECT_EQ(m2.lo, 0x40000000u);
  // -32768 * 32767 = -1073709056, which is 0xC0008000; the low lane is -32768 squared, 2^30.
  EXPECT_EQ(m2.hi, 0xC0008000u);
  const mpy::Pair s2 = mpy::smpy2(0x80008000u, 0x80008000u);
  EXPECT_EQ(s2.lo, 0x7FFFFFFFu);
  EXPECT_EQ(s2.hi, 0x7FFFFFFFu);
  EXPECT_TRUE(s2.sat);
  const mpy::Pair u4 = mpy::mpyu4(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(u4.lo, 0xFE01FE01u);
  EXPECT_EQ(u4.hi, 0xFE01FE01u);
  // From the lowest byte up, the products are 1, 127, -1 and -128 times 255: 0x00FF, 0x7E81,
  // 0xFF01 and 0x8080.
  const mpy::Pair su4 = mpy::mpysu4(0x80FF7F01u, 0xFFFFFFFFu);
  EXPECT_EQ(su4.lo, 0x7E8100FFu);
  EXPECT_EQ(su4.hi, 0x8080FF01u);
  EXPECT_EQ(mpy::dotp2(0x80008000u, 0x80008000u), 0x80000000u);
  const mpy::Pair l1 = mpy::dotp2_l(0x80008000u, 0x80008000u);
  EXPECT_EQ(l1.lo, 0x80000000u);
  EXPECT_EQ(l1.hi, 0u);
  // 1 * -1 + 1 * -2 = -3, sign-extended through the high word.
  const mpy::Pair l2 = mpy::dotp2_l(0x00010001u, 0xFFFFFFFEu);
  EXPECT_EQ(l2.lo, 0xFFFFFFFDu);
  EXPECT_EQ(l2.hi, 0xFFFFFFFFu);
  EXPECT_EQ(mpy::dotpn2(0x00030002u, 0x00050004u), 7u);
  // 2 * 32767 * 65535 = 0xFFFD0002. Taken as signed 32 bits that is negative, and after rounding
  // the shift gives -3; the exact form on the next line keeps it positive and gives 0xFFFD.
  EXPECT_EQ(mpy::dotprsu2_wrap(0x7FFF7FFFu, 0xFFFFFFFFu), 0xFFFFFFFDu);
  EXPECT_EQ(mpy::dotprsu2_exact(0x7FFF7FFFu, 0xFFFFFFFFu), 0x0000FFFDu);
  // The difference is -4294836225, which is 0x0001FFFF modulo 2^32 and rounds to 2. Without the
  // wrap it rounds to -65534, the 0xFFFF0002 expected on the next line.
  EXPECT_EQ(mpy::dotpnrsu2_wrap(0x80007FFFu, 0xFFFFFFFFu), 0x00000002u);
  EXPECT_EQ(mpy::dotpnrsu2_exact(0x80007FFFu, 0xFFFFFFFFu), 0xFFFF0002u);
  EXPECT_EQ(mpy::dotpsu4(0x80808080u, 0xFFFFFFFFu), 0xFFFE0200u);
  EXPECT_EQ(mpy::dotpu4(0xFFFFFFFFu, 0xFFFFFFFFu), 0x0003F804u);
}

// ---------------------------------------------------------------------------------------------
// 32-bit and complex multiplies

TEST(MpySemantics, ThirtyTwoBitProductsMatchReference) {
  Operands ops(7);
  int q31_sats = 0;
  for (int i = 0; i < kRounds; ++i) {
    uint32_t a = ops.next(), b = ops.next();
    // Only this pair saturates smpy32, and the generator seldom produces it for both operands at
    // once, so it is forced regularly to keep the final count above zero.
    if (i % 64 == 0) a = b = 0x80000000u;
    ASSERT_EQ(mpy::mpy32(a, b), word(sw(a) * sw(b)));
    // Pairs each result with its exact product so that one loop checks both words of all four sign
    // combinations.
    struct {
      mpy::Pair got;
      i128 ref;
    } rows[] = {{mpy::mpy32_l(a, b), sw(a) * sw(b)},
                {mpy::mpy32u_l(a, b), uw(a) * uw(b)},
                {mpy::mpy32us_l(a, b), uw(a) * sw(b)},
                {mpy::mpy32su_l(a, b), sw(a) * uw(b)}};
    for (const auto& r : rows) {
      ASSERT_EQ(r.got.lo, word(r.ref));
      ASSERT_EQ(r.got.hi, high(r.ref));
    }
    bool sat = false;
    // A plain floor by 2^31 with no rounding constant, unlike the 16 x 32 rounded form. -2^31
    // squared scales to 2^31 and is clamped to kMax32.
    const i128 q = clamp(floordiv(sw(a) * sw(b), i128{1} << 31), kMin32, kMax32, sat);
    const mpy::Word got = mpy::smpy32(a, b);
    ASSERT_EQ(got.value, word(q)) << std::hex << a << " " << b;
    ASSERT_EQ(got.sat, sat);
    q31_sats += sat;
  }
  EXPECT_GT(q31_sats, 0);
}

TEST(MpySemantics, ThirtyTwoBitCornerCases) {
  const mpy::Pair s = mpy::mpy32_l(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(s.lo, 1u);
  EXPECT_EQ(s.hi, 0u);
  const mpy::Pair u = mpy::mpy32u_l(0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(u.lo, 1u);
  // (2^32 - 1)^2 = 2^64 - 2^33 + 1, so the high word is 0xFFFFFFFE. The signed reading of the same
  // operands above is -1 * -1 = 1, with a high word of 0.
  EXPECT_EQ(u.hi, 0xFFFFFFFEu);
  // (2^32 - 1) * -1 is 0xFFFFFFFF00000001 as a 64-bit pattern, whichever operand is the signed
  // one.
  EXPECT_EQ(mpy::mpy32us_l(0xFFFFFFFFu, 0xFFFFFFFFu).hi, 0xFFFFFFFFu);
  EXPECT_EQ(mpy::mpy32su_l(0xFFFFFFFFu, 0xFFFFFFFFu).hi, 0xFFFFFFFFu);
  EXPECT_EQ(mpy::mpy32su_l(0xFFFFFFFFu, 0xFFFFFFFFu).lo, 1u);
  EXPECT_EQ(mpy::mpy32(0xFFFFFFFFu, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(mpy::mpy32(0x80000000u, 0xFFFFFFFFu), 0x80000000u);
  const mpy::Word q1 = mpy::smpy32(0x80000000u, 0x80000000u);
  EXPECT_EQ(q1.value, 0x7FFFFFFFu);
  EXPECT_TRUE(q1.sat);
  EXPECT_EQ(mpy::smpy32(0x40000000u, 0x40000000u).value, 0x20000000u);
  // -2^31 * (2^31 - 1) / 2^31 is exactly -(2^31 - 1), the most negative result this multiply can
  // give, so no saturation is flagged.
  const mpy::Word q3 = mpy::smpy32(0x80000000u, 0x7FFFFFFFu);
  EXPECT_EQ(q3.value, 0x80000001u);
  EXPECT_FALSE(q3.sat);
}

TEST(MpySemantics, ComplexProductsMatchReference) {
  Operands ops(8);
  // Slot 0 counts cmpy, slot 1 cmpyr1 and slot 2 cmpyr; the rounded forms index it with shift -
  // 14.
  int sats[4] = {};
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t a = ops.next(), b = ops.next();
    // The high half of each word is the real part and the low half the imaginary part.
    const i128 re = sh(a, 1) * sh(b, 1) - sh(a, 0) * sh(b, 0);
    const i128 im = sh(a, 0) * sh(b, 1) + sh(a, 1) * sh(b, 0);

    bool sat = false;
    // Only the imaginary sum can overflow, at 2^31 when all four halves are -32768. The real part
    // peaks at 2^30 + 32768 * 32767 = 2^31 - 2^15, which fits.
    const i128 cim = clamp(im, kMin32, kMax32, sat), cre = clamp(re, kMin32, kMax32, sat);
    const mpy::Pair c = mpy::cmpy(a, b);
    ASSERT_EQ(c.lo, word(cim));
    ASSERT_EQ(c.hi, word(cre));
    ASSERT_EQ(c.sat, sat);
    sats[0] += sat;

    // Rounded forms: round half up at the scaling, then clamp to a signed 16-bit half.
    for (unsigned shift : {15u, 16u}) {
      // One flag covers both halves of a result but must start afresh for each shift, or a
      // saturation in the 15-bit form would carry into the check of the 16-bit one.
      bool rsat = false;
      const i128 hr = clamp(floordiv(re + (i128{1} << (shift - 1)), i128{1} << shift), -32768, 32767, rsat);
      const i128 hi = clamp(floordiv(im + (i128{1} << (shift - 1)), i128{1} << shift), -32768, 32767, rsat);
      // The masks matter for negative halves: without the one on the low part, its sign bits would
      // overwrite the real part above it.
      const uint32_t ref = (word(hr) & 0xFFFF) << 16 | (word(hi) & 0xFFFF);
      const mpy::Word got = shift == 16 ? mpy::cmpyr(a, b) : mpy::cmpyr1(a, b);
      ASSERT_EQ(got.value, ref) << shift << std::hex << " a=" << a << " b=" << b;
      ASSERT_EQ(got.sat, rsat) << shift << std::hex << " a=" << a << " b=" << b;
      sats[shift - 14] += rsat;
    }

    bool isat = false;
    // Same scaling and rounding as mpy16x32_round, but clamped instead of wrapped. The two differ
    // only for -32768 * -2^31, which gives 0x7FFFFFFF here.
    const i128 r0 = clamp(floordiv(sh(a, 0) * sw(b) + 0x4000, 0x8000), kMin32, kMax32, isat);
    const i128 r1 = clamp(floordiv(sh(a, 1) * sw(b) + 0x4000, 0x8000), kMin32, kMax32, isat);
    const mpy::Pair ir = mpy::mpy2ir(a, b);
    ASSERT_EQ(ir.lo, word(r0));
    ASSERT_EQ(ir.hi, word(r1));
    ASSERT_EQ(ir.sat, isat);
  }
  EXPECT_GT(sats[1], 0);  // cmpyr1
  EXPECT_GT(sats[2], 0);  // cmpyr
}

TEST(MpySemantics, ComplexCornerCases) {
  // (2 + 3i) * (4 + 5i): real 8 - 15 = -7, imaginary 12 + 10 = 22.
  const mpy::Pair c1 = mpy::cmpy(0x00020003u, 0x00040005u);
  EXPECT_EQ(c1.lo, 22u);
  EXPECT_EQ(c1.hi, 0xFFFFFFF9u);
  EXPECT_FALSE(c1.sat);
  const mpy::Pair c2 = mpy::cmpy(0x80008000u, 0x80008000u);
  EXPECT_EQ(c2.lo, 0x7FFFFFFFu);
  EXPECT_EQ(c2.hi, 0u);
  EXPECT_TRUE(c2.sat);

  const mpy::Word r1 = mpy::cmpyr(0x80008000u, 0x80008000u);
  EXPECT_EQ(r1.value, 0x00007FFFu);
  EXPECT_TRUE(r1.sat);
  // Here rounding causes the overflow. The real sum 2^31 - 2^15 plus 2^15 is 2^31, which scales to
  // 32768 and clamps to 0x7FFF. The imaginary sum is 2^15, a tie that rounds up to 1.
  const mpy::Word r2 = mpy::cmpyr(0x80008000u, 0x80007FFFu);
  EXPECT_EQ(r2.value, 0x7FFF0001u);
  EXPECT_TRUE(r2.sat);
  const mpy::Word r3 = mpy::cmpyr(0x40000000u, 0x40000000u);
  EXPECT_EQ(r3.value, 0x10000000u);
  EXPECT_FALSE(r3.sat);
  // The real sum -2^31 + 2^15 scales to -65535 and clamps to -32768; the imaginary sum 2^15 scales
  // to exactly 1. Saturation in one half must leave the other intact.
  const mpy::Word r4 = mpy::cmpyr1(0x80008000u, 0x7FFF8000u);
  EXPECT_EQ(r4.value, 0x80000001u);
  EXPECT_TRUE(r4.sat);

  // The high half overflows to 2^31 and is clamped, while the low one gives -2^31 / 2^15 = -65536
  // untouched. The flag is set although only one lane saturated.
  const mpy::Pair ir = mpy::mpy2ir(0x80000001u, 0x80000000u);
  EXPECT_EQ(ir.hi, 0x7FFFFFFFu);
  EXPECT_EQ(ir.lo, 0xFFFF0000u);
  EXPECT_TRUE(ir.sat);
}

// ---------------------------------------------------------------------------------------------
// Double dot products

TEST(MpySemantics, DoubleDotProductsMatchReference) {
  Operands ops(9);
  int sats = 0;
  for (int i = 0; i < kRounds; ++i) {
    uint32_t e = ops.next(), o = ops.next(), b = ops.next();
    if (i % 50 == 0) {  // all four factors of one sum -32768: the only overflow
      // These values push both s_hh and s_mid to 2^31. The low half of e stays as drawn, so s_ll
      // still varies.
      o = b = 0x80008000u;
      e = 0x80000000u | (e & 0xFFFFu);
    }
    const mpy::Pair d4 = mpy::ddotp4(e, b);
    ASSERT_EQ(d4.lo, word(sh(e, 0) * sb(b, 0) + sh(e, 1) * sb(b, 1)));
    ASSERT_EQ(d4.hi, word(sh(e, 0) * sb(b, 2) + sh(e, 1) * sb(b, 3)));

    // The halves of o and e form a row o1, o0, e1, e0, and b slides along it one half at a time:
    // s_hh covers o1:o0, s_mid o0:e1 and s_ll e1:e0. The ddotph2 forms return the upper two sums
    // and the ddotpl2 forms the lower two, so both share s_mid.
    const i128 s_hh = sh(o, 1) * sh(b, 1) + sh(o, 0) * sh(b, 0);
    const i128 s_mid = sh(o, 0) * sh(b, 1) + sh(e, 1) * sh(b, 0);
    const i128 s_ll = sh(e, 1) * sh(b, 1) + sh(e, 0) * sh(b, 0);
    auto q = [](i128 s, bool& sat) { return word(clamp(s, kMin32, kMax32, sat)); };
    // Scales by 2^16 with ties rounded up, clamps to 16 bits and masks, so two results can be
    // packed into a word.
    auto r = [](i128 s, bool& sat) {
      return word(clamp(floordiv(s + 0x8000, 0x10000), -32768, 32767, sat)) & 0xFFFF;
    };

    bool sat = false;
    const mpy::Pair h2 = mpy::ddotph2(e, o, b);
    ASSERT_EQ(h2.lo, q(s_mid, sat));
    ASSERT_EQ(h2.hi, q(s_hh, sat));
    // Valid only after both q calls above, since each of them may set the shared flag. It is
    // cleared again before every following function.
    ASSERT_EQ(h2.sat, sat);
    sats += sat;

    sat = false;
    const mpy::Pair l2 = mpy::ddotpl2(e, o, b);
    ASSERT_EQ(l2.lo, q(s_ll, sat));
    ASSERT_EQ(l2.hi, q(s_mid, sat));
    ASSERT_EQ(l2.sat, sat);

    sat = false;
    const mpy::Word h2r = mpy::ddotph2r(e, o, b);
    ASSERT_EQ(h2r.value, r(s_hh, sat) << 16 | r(s_mid, sat)) << std::hex << e << " " << o << " " << b;
    ASSERT_EQ(h2r.sat, sat);

    sat = false;
    const mpy::Word l2r = mpy::ddotpl2r(e, o, b);
    ASSERT_EQ(l2r.value, r(s_mid, sat) << 16 | r(s_ll, sat));
    ASSERT_EQ(l2r.sat, sat);
  }
  EXPECT_GT(sats, 0);
}

TEST(MpySemantics, DoubleDotCornerCases) {
  // Low word 3 * 1 + 2 * 2 = 7, high word 3 * 3 + 2 * 4 = 17: both sums use the same halves, with
  // bytes 0 and 1 for the low word and 2 and 3 for the high one.
  const mpy::Pair d1 = mpy::ddotp4(0x00020003u, 0x04030201u);
  EXPECT_EQ(d1.lo, 7u);
  EXPECT_EQ(d1.hi, 17u);
  const mpy::Pair d2 = mpy::ddotp4(0x80008000u, 0x80808080u);
  EXPECT_EQ(d2.lo, 0x00800000u);
  EXPECT_EQ(d2.hi, 0x00800000u);

  // The sums are 3 * 5 + 4 * 6 = 39, 4 * 5 + 1 * 6 = 26 and 1 * 5 + 2 * 6 = 17; 26 is the shared
  // middle one, low here and high in ddotpl2.
  const mpy::Pair h = mpy::ddotph2(0x00010002u, 0x00030004u, 0x00050006u);
  EXPECT_EQ(h.lo, 26u);
  EXPECT_EQ(h.hi, 39u);
  const mpy::Pair l = mpy::ddotpl2(0x00010002u, 0x00030004u, 0x00050006u);
  EXPECT_EQ(l.lo, 17u);
  EXPECT_EQ(l.hi, 26u);
  const mpy::Pair hs = mpy::ddotph2(0x80000000u, 0x80008000u, 0x80008000u);
  EXPECT_EQ(hs.lo, 0x7FFFFFFFu);
  EXPECT_EQ(hs.hi, 0x7FFFFFFFu);
  EXPECT_TRUE(hs.sat);
  // The upper sum 2^31 - 2^15 reaches 32768 only through rounding and clamps to 0x7FFF. The middle
  // one is 2^30, because e is zero, and gives 0x4000.
  const mpy::Word hr = mpy::ddotph2r(0, 0x80008000u, 0x80008001u);
  EXPECT_EQ(hr.value, 0x7FFF4000u);
  EXPECT_TRUE(hr.sat);
}

// ---------------------------------------------------------------------------------------------
// Galois-field multiplies

// GF(2^m) multiply of m-bit elements by shift and add, reducing by x^m + p at every step.
uint32_t gf_ref(uint32_t a, uint32_t b, unsigned m, uint32_t p) {
  uint32_t r = 0;
  for (unsigned i = 0; i < m; ++i) {
    // On pass i, a holds the original operand times x^i, already reduced, so adding it by xor for
    // each set bit of b builds the product. The operand has to fit in m bits on entry.
    if (b >> i & 1) r ^= a;
    a <<= 1;
    // The xor clears bit m and folds it back through p. With m = 8 and p = 0x1D, 0x80 doubles to
    // 0x100 and becomes 0x1D.
    if (a >> m & 1) a ^= (1u << m) | p;
  }
  return r & ((1u << m) - 1);
}

TEST(MpySemantics, GaloisByteMultiplyIsTheFieldProduct) {
  // The full field: every pair, against the shift-and-add reference.
  for (uint32_t poly : {0x1Bu, 0x1Du}) {
    for (uint32_t a = 0; a < 256; ++a)
      for (uint32_t b = 0; b < 256; ++b)
        ASSERT_EQ(gf_multiply(a, b, 7, poly), gf_ref(a, b, 8, poly)) << std::hex << poly << " " << a << " " << b;
  }
  // Smaller fields, elements and polynomial left-aligned in the byte.
  Operands ops(10);
  for (unsigned size = 0; size < 7; ++size) {
    // The size argument is one less than the element width, so 7 selects whole bytes and 3 selects
    // 4-bit elements shifted left by 4.
    const unsigned m = size + 1, s = 8 - m;
    for (int i = 0; i < 4000; ++i) {
      // a has its bits below the element cleared, but b keeps random ones there. The reference
      // drops them with b >> s, so the result must not depend on them.
      const uint32_t a = ops.raw() & (0xFFu << s) & 0xFF, b = ops.raw() & 0xFF;
      const uint32_t p = ops.raw() & ((1u << m) - 1);
      ASSERT_EQ(gf_multiply(a, b, size, p << s), gf_ref(a >> s, b >> s, m, p) << s)
          << size << std::hex << " " << a << " " << b << " " << p;
    }
  }
}

TEST(MpySemantics, GaloisCornerCases) {
  // 0x53 and 0xCA are multiplicative inverses in the field with polynomial 0x1B.
  EXPECT_EQ(gf_multiply(0x53, 0xCA, 7, 0x1B), 0x01);
  EXPECT_EQ(gf_multiply(0x80, 0x02, 7, 0x1D), 0x1D);
  // With size 0 only the top bit of each byte counts, so the product is the AND of the two top
  // bits, returned in bit 7.
  EXPECT_EQ(gf_multiply(0xFF, 0xFF, 0, 0x00), 0x80);
  EXPECT_EQ(gf_multiply(0xFF, 0x7F, 0, 0x00), 0x00);
  // 4-bit elements 0xA and 0xC with polynomial 3 multiply to 1, which is left-aligned again as
  // 0x10.
  EXPECT_EQ(gf_multiply(0xA0, 0xC0, 3, 0x30), 0x10);
  // Four lanes, field from the GFPGFR word (size 7, polynomial 0x1D).
  EXPECT_EQ(mpy::gmpy4(0x02805301u, 0x8002CA77u, 0x0700001Du), uint32_t{gf_ref(0x02, 0x80, 8, 0x1D)} << 24 |
                                                                   uint32_t{gf_ref(0x80, 0x02, 8, 0x1D)} << 16 |
                                                                   uint32_t{gf_ref(0x53, 0xCA, 8, 0x1D)} << 8 |
                                                                   gf_ref(0x01, 0x77, 8, 0x1D));
  EXPECT_EQ(mpy::gmpy4(0x02020202u, 0x80808080u, 0x0700001Du), 0x1D1D1D1Du);
}

TEST(MpySemantics, GmpyAndXormpyMatchPolynomialReference) {
  Operands ops(11);
  for (int i = 0; i < kRounds; ++i) {
    const uint32_t a = ops.raw(), b = ops.raw(), g = ops.raw();
    // Carry-less product as a 41-bit polynomial.
    uint64_t p = 0;
    // Only the low nine bits of b take part, so the random bits above them also check that they
    // are ignored.
    for (unsigned k = 0; k <= 8; ++k)
      if (b >> k & 1) p ^= uint64_t{a} << k;
    // xormpy is the low word of the product before any reduction, so this check has to come before
    // p is modified below.
    ASSERT_EQ(mpy::xormpy(a, b), static_cast<uint32_t>(p));
    // Reduce modulo x^32 + g from the top bit down.
    const uint64_t modulus = uint64_t{1} << 32 | g;
    // Going downwards is essential: clearing bit k can set lower bits that are still at or above
    // 32, and later passes must see them. Afterwards p fits in 32 bits.
    for (int k = 40; k >= 32; --k)
      if (p >> k & 1) p ^= modulus << (k - 32);
    ASSERT_EQ(mpy::gmpy(a, b, g), static_cast<uint32_t>(p)) << std::hex << a << " " << b << " " << g;
  }
}

TEST(MpySemantics, GmpyAndXormpyCornerCases) {
  EXPECT_EQ(mpy::gmpy(0xDEADBEEFu, 1, 0x87), 0xDEADBEEFu);
  // The shift moves the top bit out to x^32, which folds back as 0x87: 0x02 ^ 0x87 = 0x85.
  EXPECT_EQ(mpy::gmpy(0x80000001u, 2, 0x87), 0x85u);
  // Multiplier bits 0 and 8 give 0x12345678 ^ 0x34567800. The next line sets every bit from 9
  // upwards as well and must not change the result.
  EXPECT_EQ(mpy::xormpy(0x12345678u, 0x101), 0x26622E78u);
  EXPECT_EQ(mpy::xormpy(0x12345678u, 0xFFFFFE00u | 0x101), 0x26622E78u);
}

}  // namespace
