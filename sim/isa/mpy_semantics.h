// Arithmetic of the .M unit multiplies, as small pure functions.
//
// The handlers (mpy_handlers.cpp) read their operands, call one of these and post the result;
// the tests check these functions against an independent reference. Everything here is exact
// integer arithmetic on host 64-bit values; nothing depends on the host's signed-overflow or
// shift behaviour (negative values are never shifted left, right shifts of negative values are
// written as floor divisions where it matters).
#pragma once

#include <cstdint>

namespace mpy {

// ---------------------------------------------------------------------------------------------
// Lanes

// Which 16-bit half of a word a factor is, and whether it is signed.
enum class Half { s_lo, s_hi, u_lo, u_hi };

template <Half H>
constexpr int64_t half(uint32_t w) {
  if constexpr (H == Half::s_lo) return static_cast<int16_t>(w & 0xFFFFu);
  if constexpr (H == Half::s_hi) return static_cast<int16_t>(w >> 16);
  if constexpr (H == Half::u_lo) return w & 0xFFFFu;
  return w >> 16;
}

constexpr int64_t s16_lane(uint32_t w, unsigned lane) { return static_cast<int16_t>((w >> (16 * lane)) & 0xFFFFu); }
constexpr int64_t u16_lane(uint32_t w, unsigned lane) { return (w >> (16 * lane)) & 0xFFFFu; }
constexpr int64_t s8_lane(uint32_t w, unsigned lane) { return static_cast<int8_t>((w >> (8 * lane)) & 0xFFu); }
constexpr int64_t u8_lane(uint32_t w, unsigned lane) { return (w >> (8 * lane)) & 0xFFu; }

// Low 32 bits of an exact value, as a register word.
constexpr uint32_t lo32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
constexpr uint32_t hi32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }

// floor(v / 2^n) for any sign: the arithmetic right shift of the exact value.
constexpr int64_t asr(int64_t v, unsigned n) {
  return v >= 0 ? v >> n : -((-v + ((int64_t{1} << n) - 1)) >> n);
}

// A 32-bit word result and whether it saturated.
struct Word {
  uint32_t value;
  bool sat;
};

// A register-pair result: `lo` for the even register (dst), `hi` for the one after it.
struct Pair {
  uint32_t lo;
  uint32_t hi;
  bool sat;
};

// Clamp an exact value to the signed 32-bit range.
constexpr Word sat32(int64_t v) {
  if (v > INT32_MAX) return {0x7FFFFFFFu, true};
  if (v < INT32_MIN) return {0x80000000u, true};
  return {lo32(v), false};
}

// ---------------------------------------------------------------------------------------------
// 16 x 16 multiplies

// Plain product of two halves: always exact in 32 bits.
template <Half A, Half B>
constexpr uint32_t mpy16(uint32_t a, uint32_t b) {
  return lo32(half<A>(a) * half<B>(b));
}

// Doubled signed product, saturating (only -32768 x -32768 overflows).
constexpr Word smpy_value(int64_t x, int64_t y) { return sat32(2 * x * y); }

template <Half A, Half B>
constexpr Word smpy16(uint32_t a, uint32_t b) {
  return smpy_value(half<A>(a), half<B>(b));
}

// mpy_i: the low 16 bits of the constant as a signed half, times the signed low half of b.
constexpr uint32_t mpy_i(uint32_t k, uint32_t b) { return lo32(half<Half::s_lo>(k) * half<Half::s_lo>(b)); }

// mpysu_i: the whole constant as a signed word, times the unsigned low half of b.
constexpr uint32_t mpysu_i(uint32_t k, uint32_t b) {
  return lo32(static_cast<int64_t>(static_cast<int32_t>(k)) * half<Half::u_lo>(b));
}

// 16 x 32 products: a signed half of a times the signed word b.
template <Half A>
constexpr Pair mpy16x32(uint32_t a, uint32_t b) {
  const int64_t p = half<A>(a) * static_cast<int32_t>(b);
  return {lo32(p), hi32(p), false};
}

// The same product rounded at bit 15 (a half rounds up), low 32 bits; never saturates.
template <Half A>
constexpr uint32_t mpy16x32_round(uint32_t a, uint32_t b) {
  return lo32(asr(half<A>(a) * static_cast<int32_t>(b) + 0x4000, 15));
}

// ---------------------------------------------------------------------------------------------
// Packed multiplies and dot products

constexpr Pair mpy2(uint32_t a, uint32_t b) {
  return {lo32(s16_lane(a, 0) * s16_lane(b, 0)), lo32(s16_lane(a, 1) * s16_lane(b, 1)), false};
}

constexpr Pair smpy2(uint32_t a, uint32_t b) {
  const Word l0 = smpy_value(s16_lane(a, 0), s16_lane(b, 0));
  const Word l1 = smpy_value(s16_lane(a, 1), s16_lane(b, 1));
  return {l0.value, l1.value, l0.sat || l1.sat};
}

// Four byte products, each kept as 16 bits: bytes 0 and 1 into lo, bytes 2 and 3 into hi.
template <bool SignedA>
constexpr Pair mpy4(uint32_t a, uint32_t b) {
  uint32_t h[4] = {};
  for (unsigned k = 0; k < 4; ++k)
    h[k] = lo32((SignedA ? s8_lane(a, k) : u8_lane(a, k)) * u8_lane(b, k)) & 0xFFFFu;
  return {h[0] | h[1] << 16, h[2] | h[3] << 16, false};
}
constexpr Pair mpyu4(uint32_t a, uint32_t b) { return mpy4<false>(a, b); }
constexpr Pair mpysu4(uint32_t a, uint32_t b) { return mpy4<true>(a, b); }

constexpr int64_t dotp2_exact(uint32_t a, uint32_t b) {
  return s16_lane(a, 1) * s16_lane(b, 1) + s16_lane(a, 0) * s16_lane(b, 0);
}
constexpr uint32_t dotp2(uint32_t a, uint32_t b) { return lo32(dotp2_exact(a, b)); }
// The exact sum as a 64-bit pair.
constexpr Pair dotp2_l(uint32_t a, uint32_t b) {
  const int64_t s = dotp2_exact(a, b);
  return {lo32(s), hi32(s), false};
}
constexpr uint32_t dotpn2(uint32_t a, uint32_t b) {
  return lo32(s16_lane(a, 1) * s16_lane(b, 1) - s16_lane(a, 0) * s16_lane(b, 0));
}

// Signed lanes of a times unsigned lanes of b, summed (or high minus low), rounded at bit 16.
// The generation of the second fixed-point ISA keeps the sum in 32 bits; later ones keep it
// exact.
constexpr int64_t rsu_h(uint32_t a, uint32_t b) { return s16_lane(a, 1) * u16_lane(b, 1); }
constexpr int64_t rsu_l(uint32_t a, uint32_t b) { return s16_lane(a, 0) * u16_lane(b, 0); }
constexpr int64_t wrap32(int64_t v) { return static_cast<int32_t>(lo32(v)); }

constexpr uint32_t dotprsu2_wrap(uint32_t a, uint32_t b) {
  return lo32(asr(wrap32(wrap32(rsu_h(a, b) + rsu_l(a, b)) + 0x8000), 16));
}
constexpr uint32_t dotprsu2_exact(uint32_t a, uint32_t b) {
  return lo32(asr(rsu_h(a, b) + rsu_l(a, b) + 0x8000, 16));
}
constexpr uint32_t dotpnrsu2_wrap(uint32_t a, uint32_t b) {
  return lo32(asr(wrap32(wrap32(rsu_h(a, b) - rsu_l(a, b)) + 0x8000), 16));
}
constexpr uint32_t dotpnrsu2_exact(uint32_t a, uint32_t b) {
  return lo32(asr(rsu_h(a, b) - rsu_l(a, b) + 0x8000, 16));
}

// Four byte products summed; the sum stays well inside 32 bits.
constexpr uint32_t dotpsu4(uint32_t a, uint32_t b) {
  int64_t s = 0;
  for (unsigned k = 0; k < 4; ++k) s += s8_lane(a, k) * u8_lane(b, k);
  return lo32(s);
}
constexpr uint32_t dotpu4(uint32_t a, uint32_t b) {
  int64_t s = 0;
  for (unsigned k = 0; k < 4; ++k) s += u8_lane(a, k) * u8_lane(b, k);
  return lo32(s);
}

// ---------------------------------------------------------------------------------------------
// 32-bit and complex multiplies

constexpr int64_t s32(uint32_t w) { return static_cast<int32_t>(w); }

constexpr uint32_t mpy32(uint32_t a, uint32_t b) { return a * b; }
constexpr Pair mpy32_l(uint32_t a, uint32_t b) {
  const int64_t p = s32(a) * s32(b);
  return {lo32(p), hi32(p), false};
}
constexpr Pair mpy32u_l(uint32_t a, uint32_t b) {
  const uint64_t p = uint64_t{a} * b;
  return {static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32), false};
}
// a unsigned, b signed (and the mirror form): the product fits in a signed 64-bit value.
constexpr Pair mpy32us_l(uint32_t a, uint32_t b) {
  const int64_t p = static_cast<int64_t>(a) * s32(b);
  return {lo32(p), hi32(p), false};
}
constexpr Pair mpy32su_l(uint32_t a, uint32_t b) {
  const int64_t p = s32(a) * static_cast<int64_t>(b);
  return {lo32(p), hi32(p), false};
}

// Q31 product: bits 31-62 of the signed product; only -2^31 x -2^31 overflows.
constexpr Word smpy32(uint32_t a, uint32_t b) { return sat32(asr(s32(a) * s32(b), 31)); }

// Complex numbers are packed with the real part in lane 1 and the imaginary part in lane 0.
constexpr int64_t cmpy_re(uint32_t a, uint32_t b) {
  return s16_lane(a, 1) * s16_lane(b, 1) - s16_lane(a, 0) * s16_lane(b, 0);
}
constexpr int64_t cmpy_im(uint32_t a, uint32_t b) {
  return s16_lane(a, 0) * s16_lane(b, 1) + s16_lane(a, 1) * s16_lane(b, 0);
}

// even = im, odd = re.
constexpr Pair cmpy(uint32_t a, uint32_t b) {
  const Word im = sat32(cmpy_im(a, b));
  const Word re = sat32(cmpy_re(a, b));
  return {im.value, re.value, im.sat || re.sat};
}

// One half of a rounded complex result: v = value + 2^(shift-1); clamp to +-2^(shift+15),
// else bits shift..shift+15 of v.
template <unsigned Shift>
constexpr Word cmpy_round_half(int64_t value) {
  const int64_t v = value + (int64_t{1} << (Shift - 1));
  const int64_t bound = int64_t{1} << (Shift + 15);
  if (v >= bound) return {0x7FFFu, true};
  if (v < -bound) return {0x8000u, true};
  return {lo32(asr(v, Shift)) & 0xFFFFu, false};
}

template <unsigned Shift>
constexpr Word cmpy_round(uint32_t a, uint32_t b) {
  const Word re = cmpy_round_half<Shift>(cmpy_re(a, b));
  const Word im = cmpy_round_half<Shift>(cmpy_im(a, b));
  return {re.value << 16 | im.value, re.sat || im.sat};
}
constexpr Word cmpyr(uint32_t a, uint32_t b) { return cmpy_round<16>(a, b); }
constexpr Word cmpyr1(uint32_t a, uint32_t b) { return cmpy_round<15>(a, b); }

// Each signed lane of a times the signed word b, rounded at bit 15: lane 0 into lo, lane 1
// into hi. Only -32768 x -2^31 leaves the 32-bit range.
constexpr Pair mpy2ir(uint32_t a, uint32_t b) {
  const Word l0 = sat32(asr(s16_lane(a, 0) * s32(b) + 0x4000, 15));
  const Word l1 = sat32(asr(s16_lane(a, 1) * s32(b) + 0x4000, 15));
  return {l0.value, l1.value, l0.sat || l1.sat};
}

// ---------------------------------------------------------------------------------------------
// Double dot products

// Signed 16-bit lanes of a times signed bytes of b: even = a0 c0 + a1 c1, odd = a0 c2 + a1 c3.
constexpr Pair ddotp4(uint32_t a, uint32_t b) {
  const int64_t a0 = s16_lane(a, 0), a1 = s16_lane(a, 1);
  return {lo32(a0 * s8_lane(b, 0) + a1 * s8_lane(b, 1)), lo32(a0 * s8_lane(b, 2) + a1 * s8_lane(b, 3)), false};
}

// The two-tap sums over the pair (e = even word, o = odd word) and b.
struct TapSums {
  int64_t s_hh;  // o1 b1 + o0 b0
  int64_t s_mid; // o0 b1 + e1 b0
  int64_t s_ll;  // e1 b1 + e0 b0
};
constexpr TapSums tap_sums(uint32_t e, uint32_t o, uint32_t b) {
  const int64_t b1 = s16_lane(b, 1), b0 = s16_lane(b, 0);
  return {s16_lane(o, 1) * b1 + s16_lane(o, 0) * b0, s16_lane(o, 0) * b1 + s16_lane(e, 1) * b0,
          s16_lane(e, 1) * b1 + s16_lane(e, 0) * b0};
}

// rnd16: add 2^15, clamp at 2^31 (the sums cannot reach the negative bound), keep bits 16-31.
constexpr Word rnd16(int64_t s) {
  const int64_t v = s + 0x8000;
  if (v > INT32_MAX) return {0x7FFFu, true};
  return {lo32(asr(v, 16)) & 0xFFFFu, false};
}

constexpr Pair ddotph2(uint32_t e, uint32_t o, uint32_t b) {
  const TapSums t = tap_sums(e, o, b);
  const Word even = sat32(t.s_mid), odd = sat32(t.s_hh);
  return {even.value, odd.value, even.sat || odd.sat};
}
constexpr Pair ddotpl2(uint32_t e, uint32_t o, uint32_t b) {
  const TapSums t = tap_sums(e, o, b);
  const Word even = sat32(t.s_ll), odd = sat32(t.s_mid);
  return {even.value, odd.value, even.sat || odd.sat};
}
constexpr Word ddotph2r(uint32_t e, uint32_t o, uint32_t b) {
  const TapSums t = tap_sums(e, o, b);
  const Word h = rnd16(t.s_hh), l = rnd16(t.s_mid);
  return {h.value << 16 | l.value, h.sat || l.sat};
}
constexpr Word ddotpl2r(uint32_t e, uint32_t o, uint32_t b) {
  const TapSums t = tap_sums(e, o, b);
  const Word h = rnd16(t.s_mid), l = rnd16(t.s_ll);
  return {h.value << 16 | l.value, h.sat || l.sat};
}

// ---------------------------------------------------------------------------------------------
// Galois-field multiplies

// Four byte-wise field multiplies with the field of a GFPGFR word (size in bits 24-26,
// polynomial in bits 0-7); defined in mpy_semantics.cpp beside gf_multiply.
uint32_t gmpy4(uint32_t a, uint32_t b, uint32_t gfpgfr);

// a times the 9-bit polynomial b, modulo x^32 + g.
constexpr uint32_t gmpy(uint32_t a, uint32_t b, uint32_t g) {
  uint32_t c = 0;
  for (int i = 8; i >= 0; --i) {
    const bool carry = (c & 0x80000000u) != 0;
    c <<= 1;
    if (carry) c ^= g;
    if (b >> i & 1u) c ^= a;
  }
  return c;
}

// a times the 9-bit polynomial b without reduction, low 32 bits.
constexpr uint32_t xormpy(uint32_t a, uint32_t b) {
  uint32_t c = 0;
  for (unsigned i = 0; i <= 8; ++i)
    if (b >> i & 1u) c ^= a << i;
  return c;
}

}  // namespace mpy

// One Galois-field multiply of two bytes in a field of size + 1 bits (held left-aligned in the
// byte) with the reduction polynomial poly (x^8 + poly, aligned the same way); size 0 to 7.
uint8_t gf_multiply(uint32_t a, uint32_t b, uint32_t size, uint32_t poly);
