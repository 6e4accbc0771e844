// The fixed-point semantics against a short, slow, independent reference (exact integers, bit
// loops, __int128 for the 40-bit forms), on edge values and random words, plus the listed cases.
#include "sim/isa/int_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace int_ops;

namespace {

// ---------------------------------------------------------------------------------------------
// Operand generator: random words mixed with lane and word boundaries.
// ---------------------------------------------------------------------------------------------

class Words {
 public:
  // Each random test passes its own fixed seed, and the standard fixes the output of this engine,
  // so a failing round comes back on the next run.
  explicit Words(uint64_t seed) : rng_(seed) {}
  uint32_t next() {
    // The last six entries are shift counts on either side of 32, 40 and 64, where a count clamps
    // or a C++ shift stops being defined.
    static const uint32_t edges[] = {0,          1,          2,          0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF,
                                     0x80000000, 0x80000001, 0x40000000, 0xC0000000, 0x3FFFFFFF, 0xBFFFFFFF,
                                     0x7FFF7FFF, 0x80008000, 0x7FFF8000, 0x80007FFF, 0xFFFF0001, 0x0001FFFF,
                                     0x00008000, 0x00007FFF, 0x80808080, 0x7F7F7F7F, 0xFF00FF00, 0x00FF00FF,
                                     0x01010101, 0xFEFEFEFE, 0x000000FF, 0x0000FFFF, 0xFFFF0000, 31, 32, 39, 40, 63, 64};
    // Each of the four sources is picked a quarter of the time. The cases draw different amounts
    // from the generator, so one extra draw changes every later operand of that test.
    switch (rng_() % 4) {
      case 0: return edges[rng_() % (sizeof edges / sizeof edges[0])];
      case 1: return static_cast<uint32_t>(rng_()) & 0x3F;  // small counts
      case 2: {  // each byte from a small set of boundary bytes
        static const uint8_t b[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
        uint32_t w = 0;
        // The widening to uint32_t matters for i = 3: a uint8_t would promote to int, and 0x80
        // shifted by 24 would not fit in it.
        for (int i = 0; i < 4; ++i) w |= uint32_t{b[rng_() % 7]} << (8 * i);
        return w;
      }
      default: return static_cast<uint32_t>(rng_());
    }
  }

 private:
  std::mt19937_64 rng_;
};

constexpr int kRounds = 20000;

// ---------------------------------------------------------------------------------------------
// Reference helpers
// ---------------------------------------------------------------------------------------------

using i128 = __int128;

// Computes the two's complement value by subtraction: 0xFFFFFFFF becomes 4294967295 - 4294967296 =
// -1, and 0x80000000 becomes -2147483648.
int64_t ref_s32(uint32_t v) { return v >= 0x80000000u ? int64_t(v) - (int64_t(1) << 32) : int64_t(v); }
// Lane 0 is the least significant. bits has to stay below 32, or 1u << bits is undefined. For
// example, lane 1 of 0x80007FFF at 16 bits is 32768 unsigned and 32768 - 65536 = -32768 signed.
int64_t ref_lane(uint32_t w, int bits, int i, bool is_signed) {
  int64_t v = (w >> (bits * i)) & ((1u << bits) - 1);
  if (is_signed && v >= (int64_t(1) << (bits - 1))) v -= int64_t(1) << bits;
  return v;
}
// The mask makes a lane wrap without touching its neighbour: -1 in 8 bits stores 0xFF and 0x1FE
// stores 0xFE. The value is ORed in, so the target lane must still be zero; callers start from 0
// and fill each lane once.
uint32_t ref_put(uint32_t w, int bits, int i, int64_t v) {
  uint32_t mask = ((1u << bits) - 1);
  return w | ((uint32_t(uint64_t(v)) & mask) << (bits * i));
}
// A 40-bit long as an exact integer.
i128 ref_long(uint32_t lo, uint32_t hi) {
  // Only the low 8 bits of hi belong to the long. 0x80 gives 128 - 256 = -128, and the scaling
  // below multiplies because shifting a negative value left was undefined before C++20.
  i128 h = hi & 0xFF;
  if (h >= 128) h -= 256;
  return h * (i128(1) << 32) + lo;
}
// Same layout without the sign step, so the result lies between 0 and 2^40 - 1.
i128 ref_ulong(uint32_t lo, uint32_t hi) { return i128(hi & 0xFF) * (i128(1) << 32) + lo; }
// The posted words of an exact result wrapped modulo 2^40.
void ref_post40(i128 v, uint32_t& lo, uint32_t& hi) {
  // C++ remainder takes the sign of the dividend, so a negative result needs 2^40 added. For v =
  // -1 that gives 2^40 - 1, posted as low 0xFFFFFFFF and high 0xFF.
  i128 m = v % (i128(1) << 40);
  if (m < 0) m += i128(1) << 40;
  lo = uint32_t(uint64_t(m) & 0xFFFFFFFF);
  hi = uint32_t(uint64_t(m) >> 32);
}
// sat is only ever set here, not cleared, so one flag can collect several clamps and a caller must
// reset it before the next independent check.
i128 ref_clamp(i128 v, i128 lo, i128 hi, bool& sat) {
  if (v > hi) { sat = true; return hi; }
  if (v < lo) { sat = true; return lo; }
  return v;
}
// i must lie in 0..31; callers that compute a position outside the word test for it first.
uint32_t bit(uint32_t v, int i) { return (v >> i) & 1; }

// Check a 40-bit function result against an exact reference.
#define EXPECT_LONG(got64, ref128, ctx)                 \
  do {                                                  \
    uint32_t rlo, rhi;                                  \
    ref_post40((ref128), rlo, rhi);                     \
    EXPECT_EQ(long40_lo(got64), rlo) << ctx;            \
    EXPECT_EQ(long40_hi(got64), rhi) << ctx;            \
  } while (0)

// The labels are fixed whatever is passed in: the shift test, for instance, prints its shift count
// as b.
std::string hex(uint32_t a, uint32_t b) {
  char buf[64];
  snprintf(buf, sizeof buf, "a=%08x b=%08x", a, b);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Randomised comparisons
// ---------------------------------------------------------------------------------------------

TEST(IntOpsRandom, LongLayout) {
  Words w(1);
  for (int r = 0; r < kRounds; ++r) {
    // hi is a full random word, so the comparisons also require that bits 8 to 31 of the high word
    // have no effect.
    uint32_t lo = w.next(), hi = w.next();
    EXPECT_EQ(i128(long40_read(lo, hi)), ref_long(lo, hi));
    EXPECT_EQ(i128(long40_read_u(lo, hi)), ref_ulong(lo, hi));
    // Round trip: splitting the value just read must give back lo and the low byte of hi.
    EXPECT_LONG(long40_read(lo, hi), ref_long(lo, hi), hex(lo, hi));
  }
}

TEST(IntOpsRandom, AddSubtract40) {
  Words w(2);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), lo = w.next(), hi = w.next();
    std::string ctx = hex(a, lo) + " hi=" + std::to_string(hi & 0xFF);
    // add_l / sub_l / addu_l / subu_l
    EXPECT_LONG(sext32(a) + sext32(lo), i128(ref_s32(a)) + ref_s32(lo), ctx);
    EXPECT_LONG(sext32(a) - sext32(lo), i128(ref_s32(a)) - ref_s32(lo), ctx);
    EXPECT_LONG(zext32(a) + zext32(lo), i128(a) + lo, ctx);
    // A negative difference is expected to wrap, not clamp: 0 - 1 posts as low 0xFFFFFFFF, high
    // 0xFF.
    EXPECT_LONG(zext32(a) - zext32(lo), i128(a) - lo, ctx);
    // add_ll / addu_ll / sub_ill with a long source
    int64_t L = long40_read(lo, hi);
    // These sums can leave the 40-bit range, and EXPECT_LONG reduces the reference modulo 2^40, so
    // wrapping is the expected result. The clamped versions are checked in the Saturating test.
    EXPECT_LONG(sext32(a) + L, ref_s32(a) + ref_long(lo, hi), ctx);
    // Only the 32-bit word is zero-extended here; the long is still read as signed.
    EXPECT_LONG(zext32(a) + L, i128(a) + ref_long(lo, hi), ctx);
    EXPECT_LONG(sext32(a) - L, ref_s32(a) - ref_long(lo, hi), ctx);
  }
}

TEST(IntOpsRandom, PackedAddSubtract) {
  Words w(3);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), b = w.next();
    uint32_t e_add2 = 0, e_sub2 = 0, e_add4 = 0, e_sub4 = 0;
    for (int i = 0; i < 2; ++i) {
      // Unsigned lanes are enough, since a wrapped sum has the same low bits either way. 0xFFFF +
      // 1 = 0x10000 is masked to 0, with no carry into the upper half.
      e_add2 = ref_put(e_add2, 16, i, ref_lane(a, 16, i, false) + ref_lane(b, 16, i, false));
      e_sub2 = ref_put(e_sub2, 16, i, ref_lane(a, 16, i, false) - ref_lane(b, 16, i, false));
    }
    for (int i = 0; i < 4; ++i) {
      e_add4 = ref_put(e_add4, 8, i, ref_lane(a, 8, i, false) + ref_lane(b, 8, i, false));
      e_sub4 = ref_put(e_sub4, 8, i, ref_lane(a, 8, i, false) - ref_lane(b, 8, i, false));
    }
    ASSERT_EQ(add2(a, b), e_add2) << hex(a, b);
    ASSERT_EQ(sub2(a, b), e_sub2) << hex(a, b);
    ASSERT_EQ(add4(a, b), e_add4) << hex(a, b);
    ASSERT_EQ(sub4(a, b), e_sub4) << hex(a, b);
    // One conditional-subtract step: if a >= b unsigned, the difference is doubled and a 1 enters
    // at the bottom, otherwise a is just doubled. With a = 0x80000000 and b = 1 the result is
    // 0x7FFFFFFF * 2 + 1 = 0xFFFFFFFF.
    uint32_t e_subc = uint64_t(a) >= uint64_t(b) ? uint32_t((uint64_t(a - b) * 2 + 1)) : uint32_t(uint64_t(a) * 2);
    ASSERT_EQ(subc(a, b), e_subc) << hex(a, b);
  }
}

TEST(IntOpsRandom, BitFields) {
  Words w(4);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t v = w.next(), p = w.next();
    // Both field ends come from one register word, csta from bits 5 to 9 and cstb from bits 0 to
    // 4, so each lies in 0..31 and every shift below is defined.
    unsigned csta = (p >> 5) & 31, cstb = p & 31;
    ASSERT_EQ(field_csta(p), csta);
    ASSERT_EQ(field_cstb(p), cstb);
    uint32_t mask = 0;
    // When csta is greater than cstb the loop does not run and the mask stays 0, so both set and
    // clear must return v unchanged.
    for (unsigned i = csta; i <= cstb; ++i) mask |= 1u << i;
    ASSERT_EQ(set_field(v, csta, cstb), v | mask);
    ASSERT_EQ(clr_field(v, csta, cstb), v & ~mask);
    // extract: shift left by csta, then right by cstb, bit by bit
    uint32_t shifted = 0;
    for (int i = 0; i < 32; ++i)
      if (i - int(csta) >= 0) shifted |= bit(v, i - int(csta)) << i;
    uint32_t eu = 0, es = 0;
    for (int i = 0; i < 32; ++i) {
      // Positions past bit 31 read as 0 for the unsigned form and as the sign of the already
      // shifted word for the signed one. With v = 0x80 and both counts 24, shifted is 0x80000000,
      // so eu = 0x80 and es = 0xFFFFFF80.
      int from = i + int(cstb);
      eu |= (from < 32 ? bit(shifted, from) : 0) << i;
      es |= (from < 32 ? bit(shifted, from) : bit(shifted, 31)) << i;
    }
    ASSERT_EQ(extu_field(v, csta, cstb), eu) << hex(v, p);
    ASSERT_EQ(ext_field(v, csta, cstb), es) << hex(v, p);
  }
}

TEST(IntOpsRandom, Shifts) {
  Words w(5);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t v = w.next(), lo = w.next(), hi = w.next();
    // Six bits of count reach past both 32 and 40, so the overshoot of the word and long shifts is
    // covered.
    unsigned s = w.next() & 63;
    std::string ctx = hex(v, s);
    i128 x = ref_s32(v);
    EXPECT_EQ(shl32(v, s), s >= 32 ? 0u : uint32_t(uint64_t(v) << s)) << ctx;
    EXPECT_EQ(shru32(v, s), s >= 32 ? 0u : v >> s) << ctx;
    {
      // After 31 floor halvings a 32-bit value is already 0 or -1, so larger counts change
      // nothing.
      unsigned n = s >= 32 ? 31 : s;
      i128 e = x;
      // Plain division truncates toward zero, so a negative odd value is lowered by one first: -3
      // becomes -4 / 2 = -2, as an arithmetic shift gives, instead of -1.
      for (unsigned i = 0; i < n; ++i) e = (e - (e < 0 && (e % 2) ? 1 : 0)) / 2;  // floor division
      EXPECT_EQ(shr32(v, s), uint32_t(uint64_t(e))) << ctx;
    }
    // 40-bit: the long (lo, hi) and the zero-extended 32-bit word
    i128 L = ref_long(lo, hi), U = ref_ulong(lo, hi);
    // The largest product is about 2^78, well inside 128 bits. From a count of 40 on, nothing is
    // left modulo 2^40.
    i128 e_shl = s >= 40 ? 0 : L * (i128(1) << s);
    EXPECT_LONG(shl40(long40_read(lo, hi), s), e_shl, ctx);
    EXPECT_LONG(shl40(zext32(v), s), s >= 40 ? 0 : i128(v) * (i128(1) << s), ctx);
    i128 e_shr = L;
    for (unsigned i = 0; i < (s >= 40 ? 39u : s); ++i) e_shr = (e_shr - (e_shr < 0 && (e_shr % 2) ? 1 : 0)) / 2;
    EXPECT_LONG(shr40(long40_read(lo, hi), s), e_shr, ctx);
    // U is never negative, so ordinary division already rounds down and no sign correction is
    // needed.
    EXPECT_LONG(shru40(long40_read_u(lo, hi), s), s >= 40 ? 0 : U / (i128(1) << s), ctx);
    // packed
    uint32_t e2 = 0, eu2 = 0;
    // The packed shifts receive a five-bit count, which still reaches 16 to 31: there the signed
    // form leaves only sign bits and the unsigned form leaves zero.
    unsigned s5 = s & 31;
    for (int i = 0; i < 2; ++i) {
      int64_t l = ref_lane(v, 16, i, true);
      e2 = ref_put(e2, 16, i, l >> (s5 > 15 ? 15 : s5));
      eu2 = ref_put(eu2, 16, i, s5 >= 16 ? 0 : ref_lane(v, 16, i, false) >> s5);
    }
    EXPECT_EQ(shr2(v, s5), e2) << ctx;
    EXPECT_EQ(shru2(v, s5), eu2) << ctx;
    // The second operand moves up one byte and the top byte of the first fills the gap: 0xAB000000
    // with 0x00123456 gives 0x123456AB.
    EXPECT_EQ(shlmb(lo, v), uint32_t((uint64_t(v) << 8) | (lo >> 24))) << ctx;
    EXPECT_EQ(shrmb(lo, v), uint32_t((uint64_t(lo) << 24) | (v >> 8))) << ctx;
    // saturating left shift: exact product, clamped
    bool sat = false;
    uint32_t got = sshl(v, s, sat);
    // The product stays below 2^95, so it is exact even for a count of 63. Any nonzero value
    // therefore saturates from count 32 up, while zero stays zero with the flag clear.
    i128 exact = x * (i128(1) << s);
    bool esat = false;
    i128 ec = ref_clamp(exact, INT32_MIN, INT32_MAX, esat);
    EXPECT_EQ(got, uint32_t(uint64_t(ec))) << ctx;
    EXPECT_EQ(sat, esat) << ctx;
  }
}

TEST(IntOpsRandom, VariableShifts) {
  Words w(6);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t v = w.next(), c = w.next();
    // A third of the rounds use counts from -63 to 0, so that small negative counts, which reverse
    // the shift direction, come up often.
    if (r % 3 == 0) c = uint32_t(-int32_t(c & 63));
    // Held in 64 bits so that negating the most negative count, -2^31, does not overflow.
    int64_t cc = ref_s32(c);
    i128 x = ref_s32(v);
    auto left = [&](int64_t n, bool& sat) {
      return uint32_t(uint64_t(ref_clamp(x * (i128(1) << n), INT32_MIN, INT32_MAX, sat)));
    };
    auto right = [&](int64_t n) {
      i128 e = x;
      for (int64_t i = 0; i < n; ++i) e = (e - (e < 0 && (e % 2) ? 1 : 0)) / 2;
      return uint32_t(uint64_t(e));
    };
    bool esat = false, sat = false;
    // The sign of the count picks the direction and its size is clamped to 31. This differs from
    // sshl for v = -1 and count 40: here the result is exactly -2^31 with no saturation, while
    // sshl is expected to flag it.
    uint32_t e = cc < 0 ? right(cc < -31 ? 31 : -cc) : left(cc > 31 ? 31 : cc, esat);
    EXPECT_EQ(sshvl(v, c, sat), e) << hex(v, c);
    EXPECT_EQ(sat, esat) << hex(v, c);
    esat = sat = false;
    // The mirror image: a positive count shifts right and a negative one shifts left, and only the
    // left path can set the flag.
    e = cc < 0 ? left(cc < -31 ? 31 : -cc, esat) : right(cc > 31 ? 31 : cc);
    EXPECT_EQ(sshvr(v, c, sat), e) << hex(v, c);
    EXPECT_EQ(sat, esat) << hex(v, c);
  }
}

TEST(IntOpsRandom, PackedCompares) {
  Words w(7);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), b = w.next();
    // Every fourth round makes b equal to a except for one inverted byte, which independent words
    // would seldom produce. At r = 8 the byte is 2, so the expected masks are eq4 = 1011 and eq2 =
    // 01 in binary.
    if (r % 4 == 0) b = a ^ (0xFFu << (8 * (r % 16 / 4)));
    uint32_t eq2 = 0, gt2 = 0, eq4 = 0, gtu4 = 0;
    for (int i = 0; i < 2; ++i) {
      eq2 |= uint32_t(ref_lane(a, 16, i, false) == ref_lane(b, 16, i, false)) << i;
      // Bit i of the mask stands for lane i. Halves compare as signed here, while the byte
      // comparison below is unsigned.
      gt2 |= uint32_t(ref_lane(a, 16, i, true) > ref_lane(b, 16, i, true)) << i;
    }
    for (int i = 0; i < 4; ++i) {
      eq4 |= uint32_t(ref_lane(a, 8, i, false) == ref_lane(b, 8, i, false)) << i;
      gtu4 |= uint32_t(ref_lane(a, 8, i, false) > ref_lane(b, 8, i, false)) << i;
    }
    ASSERT_EQ(cmpeq2(a, b), eq2) << hex(a, b);
    ASSERT_EQ(cmpgt2(a, b), gt2) << hex(a, b);
    ASSERT_EQ(cmpeq4(a, b), eq4) << hex(a, b);
    ASSERT_EQ(cmpgtu4(a, b), gtu4) << hex(a, b);
  }
}

TEST(IntOpsRandom, Saturating) {
  Words w(8);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), b = w.next(), hi = w.next();
    std::string ctx = hex(a, b);
    bool sat = false, esat = false;
    i128 e = ref_clamp(i128(ref_s32(a)) + ref_s32(b), INT32_MIN, INT32_MAX, esat);
    EXPECT_EQ(sadd32(a, b, sat), uint32_t(uint64_t(e))) << ctx;
    EXPECT_EQ(sat, esat);
    // Both flags must be cleared before each operation, because the reference clamp leaves an
    // earlier true in place.
    sat = esat = false;
    e = ref_clamp(i128(ref_s32(a)) - ref_s32(b), INT32_MIN, INT32_MAX, esat);
    EXPECT_EQ(ssub32(a, b, sat), uint32_t(uint64_t(e))) << ctx;
    EXPECT_EQ(sat, esat);
    // 40-bit saturating add and subtract of a word and a long
    i128 L = ref_long(b, hi);
    const i128 lmin = -(i128(1) << 39), lmax = (i128(1) << 39) - 1;
    sat = esat = false;
    // The 64-bit sum cannot overflow, so sat40 sees the unwrapped value. EXPECT_LONG expands its
    // first argument twice, so that expression must give the same result each time, and the flags
    // can be compared only after it.
    EXPECT_LONG(sat40(sext32(a) + long40_read(b, hi), sat), ref_clamp(ref_s32(a) + L, lmin, lmax, esat), ctx);
    EXPECT_EQ(sat, esat);
    sat = esat = false;
    EXPECT_LONG(sat40(sext32(a) - long40_read(b, hi), sat), ref_clamp(ref_s32(a) - L, lmin, lmax, esat), ctx);
    EXPECT_EQ(sat, esat);
    // long to int
    sat = esat = false;
    e = ref_clamp(L, INT32_MIN, INT32_MAX, esat);
    EXPECT_EQ(sat_long(long40_read(b, hi), sat), uint32_t(uint64_t(e))) << ctx;
    EXPECT_EQ(sat, esat);
    // packed clamps and absolute values
    uint32_t e_sadd2 = 0, e_ssub2 = 0, e_saddu4 = 0, e_saddus2 = 0, e_abs2 = 0;
    // The packed and absolute-value forms report no saturation, so the reference flag is collected
    // here and ignored.
    bool dummy = false;
    for (int i = 0; i < 2; ++i) {
      e_sadd2 = ref_put(e_sadd2, 16, i,
                        int64_t(ref_clamp(ref_lane(a, 16, i, true) + ref_lane(b, 16, i, true), -32768, 32767, dummy)));
      e_ssub2 = ref_put(e_ssub2, 16, i,
                        int64_t(ref_clamp(ref_lane(a, 16, i, true) - ref_lane(b, 16, i, true), -32768, 32767, dummy)));
      // Mixed signedness: the a lanes are unsigned and the b lanes signed. 5 + 0xFFFA is 5 - 6 =
      // -1, which clamps to 0.
      e_saddus2 = ref_put(e_saddus2, 16, i,
                          int64_t(ref_clamp(ref_lane(a, 16, i, false) + ref_lane(b, 16, i, true), 0, 65535, dummy)));
      int64_t l = ref_lane(a, 16, i, true);
      // The negation of -32768 does not fit in a signed half, so it clamps to 32767.
      e_abs2 = ref_put(e_abs2, 16, i, int64_t(ref_clamp(l < 0 ? -l : l, 0, 32767, dummy)));
    }
    for (int i = 0; i < 4; ++i)
      e_saddu4 = ref_put(e_saddu4, 8, i,
                         int64_t(ref_clamp(ref_lane(a, 8, i, false) + ref_lane(b, 8, i, false), 0, 255, dummy)));
    EXPECT_EQ(sadd2(a, b), e_sadd2) << ctx;
    EXPECT_EQ(ssub2(a, b), e_ssub2) << ctx;
    EXPECT_EQ(saddu4(a, b), e_saddu4) << ctx;
    EXPECT_EQ(saddus2(a, b), e_saddus2) << ctx;
    EXPECT_EQ(abs2(a), e_abs2) << ctx;
    int64_t x = ref_s32(a);
    EXPECT_EQ(abs32(a), uint32_t(int64_t(ref_clamp(x < 0 ? -x : x, 0, INT32_MAX, dummy)))) << ctx;
    // The same edge at 40 bits: the absolute value of -2^39 clamps to 2^39 - 1.
    EXPECT_LONG(abs40(long40_read(b, hi)), ref_clamp(L < 0 ? -L : L, 0, lmax, dummy), ctx);
  }
}

TEST(IntOpsRandom, MinMaxNormLmbd) {
  Words w(9);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), b = w.next(), hi = w.next();
    std::string ctx = hex(a, b);
    uint32_t emin2 = 0, emax2 = 0, eminu4 = 0, emaxu4 = 0, eabs4 = 0;
    for (int i = 0; i < 2; ++i) {
      int64_t x = ref_lane(a, 16, i, true), y = ref_lane(b, 16, i, true);
      emin2 = ref_put(emin2, 16, i, x < y ? x : y);
      emax2 = ref_put(emax2, 16, i, x > y ? x : y);
    }
    for (int i = 0; i < 4; ++i) {
      int64_t x = ref_lane(a, 8, i, false), y = ref_lane(b, 8, i, false);
      eminu4 = ref_put(eminu4, 8, i, x < y ? x : y);
      emaxu4 = ref_put(emaxu4, 8, i, x > y ? x : y);
      // The difference of two unsigned bytes is at most 255, so it always fits its lane.
      eabs4 = ref_put(eabs4, 8, i, x > y ? x - y : y - x);
    }
    EXPECT_EQ(min2(a, b), emin2) << ctx;
    EXPECT_EQ(max2(a, b), emax2) << ctx;
    EXPECT_EQ(minu4(a, b), eminu4) << ctx;
    EXPECT_EQ(maxu4(a, b), emaxu4) << ctx;
    EXPECT_EQ(subabs4(a, b), eabs4) << ctx;
    // norm: how far the value can shift left and keep its value in range
    int64_t x = ref_s32(a);
    // The count grows while one more doubling still fits. 1 reaches 30, because 2^31 is out of
    // range; 0 and -1 stop only at the cap of 31.
    uint32_t en = 0;
    while (en < 31 && x * (int64_t(1) << (en + 1)) >= INT32_MIN && x * (int64_t(1) << (en + 1)) <= INT32_MAX) ++en;
    EXPECT_EQ(norm32(a), en) << ctx;
    i128 L = ref_long(b, hi);
    // The same search with 40-bit limits and a cap of 39: 2^31 can double seven times, to 2^38,
    // before 2^39 falls outside.
    uint32_t enl = 0;
    const i128 lmin = -(i128(1) << 39), lmax = (i128(1) << 39) - 1;
    while (enl < 39 && L * (i128(1) << (enl + 1)) >= lmin && L * (i128(1) << (enl + 1)) <= lmax) ++enl;
    EXPECT_EQ(norm40(long40_read(b, hi)), enl) << ctx;
    // lmbd
    uint32_t el = 32;
    // Scans down from bit 31 and counts the bits above the first match. Looking for a 1 in 0x10000
    // stops at bit 16 and gives 15; with no match the 32 set above remains.
    for (int i = 31; i >= 0; --i)
      if (bit(b, i) == (a & 1)) { el = uint32_t(31 - i); break; }
    EXPECT_EQ(lmbd(a, b), el) << ctx;
  }
}

TEST(IntOpsRandom, PacksAndPermutations) {
  Words w(10);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), b = w.next();
    std::string ctx = hex(a, b);
    auto H = [](uint32_t v, int i) { return ref_lane(v, 16, i, false); };
    auto B = [](uint32_t v, int i) { return ref_lane(v, 8, i, false); };
    // Arguments are listed from the high lane to the low one, so each expectation below reads like
    // the written hex word.
    auto hw = [](int64_t h1, int64_t h0) { return ref_put(ref_put(0, 16, 1, h1), 16, 0, h0); };
    auto bw = [](int64_t b3, int64_t b2, int64_t b1, int64_t b0) {
      return ref_put(ref_put(ref_put(ref_put(0, 8, 3, b3), 8, 2, b2), 8, 1, b1), 8, 0, b0);
    };
    EXPECT_EQ(pack2(a, b), hw(H(a, 0), H(b, 0))) << ctx;
    EXPECT_EQ(packh2(a, b), hw(H(a, 1), H(b, 1))) << ctx;
    EXPECT_EQ(packlh2(a, b), hw(H(a, 0), H(b, 1))) << ctx;
    EXPECT_EQ(packhl2(a, b), hw(H(a, 1), H(b, 0))) << ctx;
    EXPECT_EQ(packh4(a, b), bw(B(a, 3), B(a, 1), B(b, 3), B(b, 1))) << ctx;
    EXPECT_EQ(packl4(a, b), bw(B(a, 2), B(a, 0), B(b, 2), B(b, 0))) << ctx;
    EXPECT_EQ(unpklu4(a), hw(B(a, 1), B(a, 0))) << ctx;
    EXPECT_EQ(unpkhu4(a), hw(B(a, 3), B(a, 2))) << ctx;
    EXPECT_EQ(swap4(a), bw(B(a, 2), B(a, 3), B(a, 0), B(a, 1))) << ctx;
    bool d = false;
    // Each source is one whole 32-bit number, not a pair of halves: 0x00012345 clamps to 0x7FFF.
    EXPECT_EQ(spack2(a, b), hw(int64_t(ref_clamp(ref_s32(a), -32768, 32767, d)),
                               int64_t(ref_clamp(ref_s32(b), -32768, 32767, d))))
        << ctx;
    // The halves are read as signed but clamped to an unsigned byte, so 0xFFFF gives 0 and 0x0100
    // gives 0xFF.
    auto uc = [&](uint32_t v, int i) { return int64_t(ref_clamp(ref_lane(v, 16, i, true), 0, 255, d)); };
    EXPECT_EQ(spacku4(a, b), bw(uc(a, 1), uc(a, 0), uc(b, 1), uc(b, 0))) << ctx;
    uint32_t edeal = 0, eshfl = 0, ebitr = 0, ebitc = 0, ex4 = 0, ex2 = 0;
    for (int k = 0; k < 16; ++k) {
      // Even bits gather in the low half and odd bits in the high half, so 0xAAAAAAAA becomes
      // 0xFFFF0000. The next line spreads them out again, which is why shfl(deal(a)) must return
      // a.
      edeal |= bit(a, 2 * k) << k | bit(a, 2 * k + 1) << (16 + k);
      eshfl |= bit(a, k) << (2 * k) | bit(a, 16 + k) << (2 * k + 1);
    }
    for (int k = 0; k < 32; ++k) {
      ebitr |= bit(a, k) << (31 - k);
      // Adding is correct here because a byte counts to 8 at most and cannot carry into its
      // neighbour.
      ebitc += bit(a, k) << (8 * (k / 8));
    }
    for (int k = 0; k < 4; ++k) ex4 |= (bit(a, k) ? 0xFFu : 0u) << (8 * k);
    for (int k = 0; k < 2; ++k) ex2 |= (bit(a, k) ? 0xFFFFu : 0u) << (16 * k);
    EXPECT_EQ(deal(a), edeal) << ctx;
    EXPECT_EQ(shfl(a), eshfl) << ctx;
    EXPECT_EQ(shfl(deal(a)), a) << ctx;
    EXPECT_EQ(bitr(a), ebitr) << ctx;
    EXPECT_EQ(bitc4(a), ebitc) << ctx;
    EXPECT_EQ(xpnd4(a), ex4) << ctx;
    EXPECT_EQ(xpnd2(a), ex2) << ctx;
    uint32_t erot = 0;
    // The reference uses the count modulo 32, but rotl is handed all of b and must reduce it: 36
    // rotates by 4.
    for (int k = 0; k < 32; ++k) erot |= bit(a, k) << ((k + (b & 31)) % 32);
    EXPECT_EQ(rotl(a, b), erot) << ctx;
  }
}

TEST(IntOpsRandom, AveragesAndDual) {
  Words w(11);
  for (int r = 0; r < kRounds; ++r) {
    uint32_t a = w.next(), b = w.next();
    std::string ctx = hex(a, b);
    uint32_t eavg2 = 0, eavgu4 = 0;
    for (int i = 0; i < 2; ++i) {
      int64_t s = ref_lane(a, 16, i, true) + ref_lane(b, 16, i, true) + 1;
      // The 1 added to the sum rounds halves upward. Lanes -1 and -2 give s = -2 and an average of
      // -1; s = -3 gives -(4 / 2) = -2.
      eavg2 = ref_put(eavg2, 16, i, s >= 0 ? s / 2 : -((-s + 1) / 2));  // floor
    }
    for (int i = 0; i < 4; ++i)
      eavgu4 = ref_put(eavgu4, 8, i, (ref_lane(a, 8, i, false) + ref_lane(b, 8, i, false) + 1) / 2);
    EXPECT_EQ(avg2(a, b), eavg2) << ctx;
    EXPECT_EQ(avgu4(a, b), eavgu4) << ctx;

    Pair p = addsub(a, b);
    EXPECT_EQ(p.even, uint32_t(a - b));
    EXPECT_EQ(p.odd, uint32_t(a + b));
    bool ss = false, sd = false, es = false, ed = false;
    // The flags come in the order sum, difference, while the pair holds the difference in even and
    // the sum in odd.
    p = saddsub(a, b, ss, sd);
    EXPECT_EQ(p.even, uint32_t(uint64_t(ref_clamp(i128(ref_s32(a)) - ref_s32(b), INT32_MIN, INT32_MAX, ed)))) << ctx;
    EXPECT_EQ(p.odd, uint32_t(uint64_t(ref_clamp(i128(ref_s32(a)) + ref_s32(b), INT32_MIN, INT32_MAX, es)))) << ctx;
    EXPECT_EQ(ss, es);
    EXPECT_EQ(sd, ed);
    // This and the saturating pair below are checked against the single-result functions, so they
    // rely on the tests that compare those with the reference.
    p = addsub2(a, b);
    EXPECT_EQ(p.even, sub2(a, b));
    EXPECT_EQ(p.odd, add2(a, b));
    p = saddsub2(a, b);
    EXPECT_EQ(p.even, ssub2(a, b));
    EXPECT_EQ(p.odd, sadd2(a, b));
    p = dpack2(a, b);
    EXPECT_EQ(p.even, ref_put(ref_put(0, 16, 1, ref_lane(a, 16, 0, false)), 16, 0, ref_lane(b, 16, 0, false)));
    EXPECT_EQ(p.odd, ref_put(ref_put(0, 16, 1, ref_lane(a, 16, 1, false)), 16, 0, ref_lane(b, 16, 1, false)));
    p = dpackx2(a, b);
    EXPECT_EQ(p.even, ref_put(ref_put(0, 16, 1, ref_lane(a, 16, 0, false)), 16, 0, ref_lane(b, 16, 1, false)));
    EXPECT_EQ(p.odd, ref_put(ref_put(0, 16, 1, ref_lane(b, 16, 0, false)), 16, 0, ref_lane(a, 16, 1, false)));
    // rpack2: (v << 1) saturated, high half
    bool rs = false, ers = false;
    auto rh = [&](uint32_t v) {
      // Doubling 0x40000000 gives 2^31, which clamps to 0x7FFFFFFF and leaves 0x7FFF as the high
      // half. Both operands share one flag.
      i128 t = ref_clamp(i128(ref_s32(v)) * 2, INT32_MIN, INT32_MAX, ers);
      return ref_lane(uint32_t(uint64_t(t)), 16, 1, false);
    };
    uint32_t erp = ref_put(ref_put(0, 16, 1, rh(a)), 16, 0, rh(b));
    EXPECT_EQ(rpack2(a, b, rs), erp) << ctx;
    EXPECT_EQ(rs, ers) << ctx;
    // shfl3
    uint64_t e3 = 0;
    // Three 16-bit sources interleave into bits 0 to 47, hence the 64-bit casts and an odd word
    // that uses only its low 16 bits. The upper half of b takes no part.
    for (int k = 0; k < 16; ++k)
      e3 |= uint64_t(bit(b, k)) << (3 * k) | uint64_t(bit(a, k)) << (3 * k + 1) | uint64_t(bit(a, 16 + k)) << (3 * k + 2);
    p = shfl3(a, b);
    EXPECT_EQ(p.even, uint32_t(e3)) << ctx;
    EXPECT_EQ(p.odd, uint32_t(e3 >> 32)) << ctx;
  }
}

// ---------------------------------------------------------------------------------------------
// Listed cases
// ---------------------------------------------------------------------------------------------

struct Case2 {
  const char* what;
  // A plain two-word signature, so operations that take a saturation flag or return a Pair cannot
  // be listed in this table and are tested separately.
  uint32_t (*fn)(uint32_t, uint32_t);
  uint32_t a, b, expect;
};

TEST(IntOpsCases, TwoOperandForms) {
  const Case2 cases[] = {
      {"add2 lanes wrap alone", add2, 0xFFFF0001, 0x00010001, 0x00000002},
      {"subc unsigned compare", subc, 0x80000000, 1, 0xFFFFFFFF},
      {"subc smaller", subc, 0, 1, 0},
      {"cmpgt2 signed halves", cmpgt2, 0x7FFF7FFF, 0x80008000, 3},
      {"cmpgtu4 unsigned bytes", cmpgtu4, 0x80808080, 0x7F7F7F7F, 15},
      {"cmpeq4 equal", cmpeq4, 0x12345678, 0x12345678, 15},
      {"cmpeq2 equal", cmpeq2, 0x12345678, 0x12345678, 3},
      {"min2 signed", min2, 0x80007FFF, 0x7FFF8000, 0x80008000},
      {"minu4 unsigned", minu4, 0x80808080, 0x7F7F7F7F, 0x7F7F7F7F},
      {"subabs4 either order", subabs4, 0x00FF00FF, 0xFF00FF00, 0xFFFFFFFF},
      {"shlmb", shlmb, 0xAB000000, 0x00123456, 0x123456AB},
      {"shrmb", shrmb, 0x000000AB, 0x12345600, 0xAB123456},
      {"pack2", pack2, 0x11112222, 0x33334444, 0x22224444},
      {"packh2", packh2, 0x11112222, 0x33334444, 0x11113333},
      {"packlh2", packlh2, 0x11112222, 0x33334444, 0x22223333},
      {"packhl2", packhl2, 0x11112222, 0x33334444, 0x11114444},
      {"packh4", packh4, 0x11223344, 0x55667788, 0x11335577},
      {"packl4", packl4, 0x11223344, 0x55667788, 0x22446688},
      {"spack2", spack2, 0x00012345, 0xFFFF8000, 0x7FFF8000},
      {"spacku4", spacku4, 0x7FFF0080, 0xFFFF0100, 0xFF8000FF},
      {"avg2 extremes", avg2, 0x7FFF8000, 0x7FFF8000, 0x7FFF8000},
      {"avg2 rounding", avg2, 0x00010001, 0x00020000, 0x00020001},
      {"avg2 negative", avg2, 0x0000FFFF, 0x0000FFFE, 0x0000FFFF},
      {"avgu4", avgu4, 0xFF00FF01, 0xFF000100, 0xFF008001},
      {"saddus2 clamp low", saddus2, 0x00000005, 0x0000FFFA, 0},
      {"saddus2 clamp high", saddus2, 0x0000FFFF, 0x00000001, 0x0000FFFF},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its
  // label.
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.a, c.b), c.expect) << c.what;
}

TEST(IntOpsCases, UnaryForms) {
  EXPECT_EQ(unpklu4(0x11223344), 0x00330044u);
  EXPECT_EQ(unpkhu4(0x11223344), 0x00110022u);
  EXPECT_EQ(swap4(0x11223344), 0x22114433u);
  EXPECT_EQ(deal(0xAAAAAAAA), 0xFFFF0000u);
  EXPECT_EQ(deal(0x55555555), 0x0000FFFFu);
  EXPECT_EQ(shfl(0xFFFF0000), 0xAAAAAAAAu);
  EXPECT_EQ(bitr(1), 0x80000000u);
  EXPECT_EQ(bitr(0x0000FFFF), 0xFFFF0000u);
  EXPECT_EQ(bitc4(0xFF0F0301), 0x08040201u);
  EXPECT_EQ(xpnd4(0xA), 0xFF00FF00u);
  // Only the low four bits select bytes; the ones above them must be ignored.
  EXPECT_EQ(xpnd4(0xFFFFFFF0), 0u);
  EXPECT_EQ(xpnd2(2), 0xFFFF0000u);
  EXPECT_EQ(rotl(0x12345678, 36), 0x23456781u);
  EXPECT_EQ(rotl(0x12345678, 32), 0x12345678u);
  EXPECT_EQ(abs32(0x80000000), 0x7FFFFFFFu);
  EXPECT_EQ(abs2(0x8000FFFF), 0x7FFF0001u);
  // norm and lmbd
  EXPECT_EQ(norm32(0), 31u);
  EXPECT_EQ(norm32(0xFFFFFFFF), 31u);
  EXPECT_EQ(norm32(1), 30u);
  EXPECT_EQ(norm32(0x40000000), 0u);
  EXPECT_EQ(norm32(0x80000000), 0u);
  // The value is 0xBFFFFFFF, one below -2^30, so a single doubling would already pass -2^31.
  EXPECT_EQ(norm32(uint32_t(-0x40000000 - 1)), 0u);
  EXPECT_EQ(norm40(long40_read(0, 0)), 39u);
  EXPECT_EQ(norm40(long40_read(0xFFFFFFFF, 0xFF)), 39u);
  EXPECT_EQ(norm40(long40_read(1, 0)), 38u);
  EXPECT_EQ(norm40(long40_read(0x80000000, 0)), 7u);
  EXPECT_EQ(norm40(long40_read(0, 0x40)), 0u);
  EXPECT_EQ(norm40(long40_read(0, 0x80)), 0u);
  EXPECT_EQ(norm40(long40_read(0, 0x01)), 6u);
  EXPECT_EQ(lmbd(1, 0), 32u);
  EXPECT_EQ(lmbd(0, 0), 0u);
  EXPECT_EQ(lmbd(1, 0x10000), 15u);
  EXPECT_EQ(lmbd(2, 0xFFFFFFFF), 32u);  // only bit 0 of the selector counts
}

TEST(IntOpsCases, LongsAndSaturation) {
  // 40-bit layout: high byte 0x80 with ones above it reads as -128 * 2^32
  EXPECT_EQ(long40_read(0, 0xFFFFFF80), -(int64_t{128} << 32));
  EXPECT_EQ(long40_lo(-1), 0xFFFFFFFFu);
  // The high word is posted as 8 bits, so -1 gives 0xFF and not 0xFFFFFFFF.
  EXPECT_EQ(long40_hi(-1), 0xFFu);
  // add_l extremes
  int64_t v = sext32(0x80000000) + sext32(0x80000000);
  EXPECT_EQ(long40_lo(v), 0u);
  EXPECT_EQ(long40_hi(v), 0xFFu);
  v = zext32(0xFFFFFFFF) + zext32(0xFFFFFFFF);
  EXPECT_EQ(long40_lo(v), 0xFFFFFFFEu);
  EXPECT_EQ(long40_hi(v), 1u);
  // add_ll wraps at 2^40
  v = sext32(1) + long40_read(0xFFFFFFFF, 0x7F);
  // 2^39 - 1 plus 1 is 2^39, whose high byte 0x80 reads back as negative: the plain add wraps.
  EXPECT_EQ(long40_lo(v), 0u);
  EXPECT_EQ(long40_hi(v), 0x80u);
  // sub_l
  v = sext32(0x80000000) - sext32(0x7FFFFFFF);
  EXPECT_EQ(long40_lo(v), 1u);
  EXPECT_EQ(long40_hi(v), 0xFFu);

  bool sat = false;
  EXPECT_EQ(sadd32(0x7FFFFFFF, 1, sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);
  sat = false;
  EXPECT_EQ(sadd32(0x7FFFFFFF, 0xFFFFFFFF, sat), 0x7FFFFFFEu);
  EXPECT_FALSE(sat);
  EXPECT_EQ(ssub32(0, 0x80000000, sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);
  sat = false;
  // -1 - 0x7FFFFFFF is exactly -2^31, the lowest value in range, so the flag must stay clear.
  EXPECT_EQ(ssub32(0xFFFFFFFF, 0x7FFFFFFF, sat), 0x80000000u);
  EXPECT_FALSE(sat);
  EXPECT_EQ(sat_long(long40_read(0x80000000, 0), sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);
  sat = false;
  EXPECT_EQ(sat_long(long40_read(0x80000000, 0xFF), sat), 0x80000000u);
  EXPECT_FALSE(sat);
  // 0 - (-2^39) is one more than the largest long, so it clamps to high 0x7F, low 0xFFFFFFFF.
  v = sat40(sext32(0) - long40_read(0, 0x80), sat);
  EXPECT_TRUE(sat);
  EXPECT_EQ(long40_hi(v), 0x7Fu);
  EXPECT_EQ(long40_lo(v), 0xFFFFFFFFu);
  sat = false;
  v = sat40(sext32(0xFFFFFFFF) - long40_read(0xFFFFFFFF, 0x7F), sat);
  EXPECT_FALSE(sat);
  EXPECT_EQ(long40_hi(v), 0x80u);
  EXPECT_EQ(long40_lo(v), 0u);
  v = abs40(long40_read(0, 0x80));
  EXPECT_EQ(long40_hi(v), 0x7Fu);

  // shifts
  EXPECT_EQ(shl32(5, 32), 0u);
  EXPECT_EQ(shr32(0x80000000, 40), 0xFFFFFFFFu);
  v = shr40(long40_read(0, 0x80), 39);
  EXPECT_EQ(long40_lo(v), 0xFFFFFFFFu);
  EXPECT_EQ(long40_hi(v), 0xFFu);
  // The same words as in the signed shift above, read as +2^39, so the result is 1 instead of -1.
  v = shru40(long40_read_u(0, 0x80), 39);
  EXPECT_EQ(long40_lo(v), 1u);
  EXPECT_EQ(long40_hi(v), 0u);
  v = shl40(zext32(0x80000000), 8);
  EXPECT_EQ(long40_hi(v), 0x80u);
  // The value is -2^32 + 1; times 256 it is -2^40 + 256, which leaves 0x100 modulo 2^40.
  v = shl40(long40_read(1, 0xFF), 8);
  EXPECT_EQ(long40_hi(v), 0u);
  EXPECT_EQ(long40_lo(v), 0x100u);
  EXPECT_EQ(shr2(0x80007FFF, 20), 0xFFFF0000u);
  EXPECT_EQ(shru2(0xFFFFFFFF, 20), 0u);
  sat = false;
  EXPECT_EQ(sshl(0x40000000, 1, sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);
  sat = false;
  EXPECT_EQ(sshl(0xFFFFFFFF, 31, sat), 0x80000000u);
  EXPECT_FALSE(sat);
  EXPECT_EQ(sshl(0, 40, sat), 0u);
  EXPECT_FALSE(sat);
  // Unlike shl32, which gives 0 at this count, the saturating form clamps.
  EXPECT_EQ(sshl(1, 32, sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);
  sat = false;
  EXPECT_EQ(sshvl(0x40000000, 1, sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);
  sat = false;
  EXPECT_EQ(sshvl(0xC0000000, 1, sat), 0x80000000u);
  EXPECT_FALSE(sat);
  // The count is -4, so this shifts right by 4 with sign fill.
  EXPECT_EQ(sshvl(0x80000000, 0xFFFFFFFC, sat), 0xF8000000u);
  EXPECT_EQ(sshvr(0x80000000, 40, sat), 0xFFFFFFFFu);
  EXPECT_EQ(sshvr(0x80000000, 3, sat), 0xF0000000u);
  EXPECT_FALSE(sat);
  // The most negative count becomes a left shift of 31, and 5 * 2^31 saturates.
  EXPECT_EQ(sshvr(5, 0x80000000, sat), 0x7FFFFFFFu);
  EXPECT_TRUE(sat);

  // dual forms
  bool ss = false, sd = false;
  Pair p = saddsub(0x7FFFFFFF, 1, ss, sd);
  EXPECT_EQ(p.even, 0x7FFFFFFEu);
  EXPECT_EQ(p.odd, 0x7FFFFFFFu);
  EXPECT_TRUE(ss);
  EXPECT_FALSE(sd);
  ss = sd = false;
  p = saddsub(0x80000000, 1, ss, sd);
  EXPECT_EQ(p.even, 0x80000000u);
  EXPECT_EQ(p.odd, 0x80000001u);
  EXPECT_TRUE(sd);
  p = saddsub2(0x7FFF7FFF, 0x80008000);
  EXPECT_EQ(p.even, 0x7FFF7FFFu);
  EXPECT_EQ(p.odd, 0xFFFFFFFFu);
  p = dpackx2(0x11112222, 0x33334444);
  EXPECT_EQ(p.even, 0x22223333u);
  EXPECT_EQ(p.odd, 0x44441111u);
  sat = false;
  EXPECT_EQ(rpack2(0x40000000, 0xBFFFFFFF, sat), 0x7FFF8000u);
  EXPECT_TRUE(sat);
  sat = false;
  // The packed result matches the case above, but 0x7FFFFFFE and -2^31 both fit, so only the flag
  // tells the two cases apart.
  EXPECT_EQ(rpack2(0x3FFFFFFF, 0xC0000000, sat), 0x7FFF8000u);
  EXPECT_FALSE(sat);
  p = shfl3(1, 0);
  EXPECT_EQ(p.even, 2u);
  EXPECT_EQ(p.odd, 0u);
  p = shfl3(0x80000000, 0);
  EXPECT_EQ(p.even, 0u);
  EXPECT_EQ(p.odd, 0x8000u);

  // bit fields
  EXPECT_EQ(set_field(0, 0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(set_field(0x1234, 5, 4), 0x1234u);
  EXPECT_EQ(set_field(0, 31, 31), 0x80000000u);
  // 0x3E0 holds csta = 31 and cstb = 0, an empty field, so nothing is cleared.
  EXPECT_EQ(clr_field(0xFFFFFFFF, field_csta(0x3E0), field_cstb(0x3E0)), 0xFFFFFFFFu);
  EXPECT_EQ(ext_field(0x80, 24, 24), 0xFFFFFF80u);
  EXPECT_EQ(extu_field(0x80, 24, 24), 0x80u);
  EXPECT_EQ(extu_field(0x80000000, 0, 31), 1u);
  // circular address update: 16-byte block
  EXPECT_EQ(circ_update(0x100C, 0x100C + 4, 0xF), 0x1000u);
  // The mask is the block size minus one. Low bits come from the moved address 0xFFC and the rest
  // from the base 0x1000, giving 0x100C.
  EXPECT_EQ(circ_update(0x1000, 0x1000 - 4, 0xF), 0x100Cu);
}

}  // namespace
