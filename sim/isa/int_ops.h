// Exact integer semantics of the fixed-point forms of the .L, .S and .D units (and the
// permutation, average and variable-shift forms of the .M unit).
//
// Pure functions over 32-bit words: no state, no posting. The handlers read their operands, call
// these, and post the results. 40-bit longs travel as a signed 64-bit value (bits 40-63 copies of
// bit 39) between `long40_read` and `long40_lo`/`long40_hi`.
#ifndef SIM_ISA_INT_OPS_H
#define SIM_ISA_INT_OPS_H

#include <array>
#include <cstdint>

namespace int_ops {

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

// Entry n = 2^n - 1 (the n low bits set).
extern const std::array<uint32_t, 32> low_mask_table;
// Entry n = the n highest bits set (entry 0 is 0).
extern const std::array<uint32_t, 32> high_mask_table;
// Entry i = number of set bits in the byte i.
extern const std::array<uint8_t, 256> bit_count_table;

// ---------------------------------------------------------------------------------------------
// Scalars, lanes and 40-bit longs
// ---------------------------------------------------------------------------------------------

inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t u32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

// Arithmetic right shift of a signed 32-bit value (n = 0..31).
inline int32_t asr32(int32_t v, unsigned n) { return v >> n; }

inline uint32_t half(uint32_t w, unsigned i) { return (w >> (16 * i)) & 0xFFFFu; }
inline int32_t shalf(uint32_t w, unsigned i) { return static_cast<int16_t>(half(w, i)); }
inline uint32_t byte_of(uint32_t w, unsigned i) { return (w >> (8 * i)) & 0xFFu; }
inline uint32_t halves(uint32_t hi, uint32_t lo) { return ((hi & 0xFFFFu) << 16) | (lo & 0xFFFFu); }
inline uint32_t bytes4(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0) {
  return ((b3 & 0xFFu) << 24) | ((b2 & 0xFFu) << 16) | ((b1 & 0xFFu) << 8) | (b0 & 0xFFu);
}

// A long read from a register pair: the even word is bits 0-31, bits 0-7 of the odd word are
// bits 32-39 (bit 39 the sign); bits 8-31 of the odd word are ignored.
inline int64_t long40_read(uint32_t lo, uint32_t hi) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int8_t>(hi & 0xFF)) << 32) |
         static_cast<int64_t>(lo);
}
// The same pair taken as an unsigned 40-bit value (high byte 0-255).
inline uint64_t long40_read_u(uint32_t lo, uint32_t hi) {
  return (static_cast<uint64_t>(hi & 0xFFu) << 32) | lo;
}
// The two words that a 40-bit result posts (the value wraps modulo 2^40).
inline uint32_t long40_lo(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
inline uint32_t long40_hi(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32) & 0xFFu; }

inline int64_t sext32(uint32_t v) { return static_cast<int64_t>(s32(v)); }
inline int64_t zext32(uint32_t v) { return static_cast<int64_t>(v); }

constexpr int64_t kLong40Max = (int64_t{1} << 39) - 1;
constexpr int64_t kLong40Min = -(int64_t{1} << 39);

// Clamp to the signed 16-bit, 32-bit and 40-bit ranges; `sat` is set when clamped.
inline int32_t sat16(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }
inline uint32_t sat32(int64_t v, bool& sat) {
  if (v > INT32_MAX) { sat = true; return 0x7FFFFFFFu; }
  if (v < INT32_MIN) { sat = true; return 0x80000000u; }
  return u32(v);
}
inline int64_t sat40(int64_t v, bool& sat) {
  if (v > kLong40Max) { sat = true; return kLong40Max; }
  if (v < kLong40Min) { sat = true; return kLong40Min; }
  return v;
}

// ---------------------------------------------------------------------------------------------
// Add and subtract
// ---------------------------------------------------------------------------------------------

inline uint32_t add2(uint32_t a, uint32_t b) {
  return halves(half(a, 1) + half(b, 1), half(a, 0) + half(b, 0));
}
inline uint32_t sub2(uint32_t a, uint32_t b) {
  return halves(half(a, 1) - half(b, 1), half(a, 0) - half(b, 0));
}
inline uint32_t add4(uint32_t a, uint32_t b) {
  // Add the low 7 bits of each byte, then fold the top bits in without a carry out.
  uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
  return low ^ ((a ^ b) & 0x80808080u);
}
inline uint32_t sub4(uint32_t a, uint32_t b) {
  uint32_t diff = (a | 0x80808080u) - (b & 0x7F7F7F7Fu);
  return diff ^ ((a ^ ~b) & 0x80808080u);
}
// Conditional subtract and shift (unsigned).
inline uint32_t subc(uint32_t a, uint32_t b) {
  return a >= b ? ((a - b) << 1) + 1 : a << 1;
}

// ---------------------------------------------------------------------------------------------
// Bit fields
// ---------------------------------------------------------------------------------------------

// Bits csta..cstb inclusive; none when csta > cstb.
inline uint32_t field_mask(unsigned csta, unsigned cstb) {
  return ~(low_mask_table[csta & 31] | high_mask_table[31 - (cstb & 31)]);
}
inline uint32_t set_field(uint32_t v, unsigned csta, unsigned cstb) { return v | field_mask(csta, cstb); }
inline uint32_t clr_field(uint32_t v, unsigned csta, unsigned cstb) { return v & ~field_mask(csta, cstb); }
inline uint32_t extu_field(uint32_t v, unsigned csta, unsigned cstb) { return (v << (csta & 31)) >> (cstb & 31); }
inline uint32_t ext_field(uint32_t v, unsigned csta, unsigned cstb) {
  return static_cast<uint32_t>(s32(v << (csta & 31)) >> (cstb & 31));
}
// Register forms take csta from bits 5-9 and cstb from bits 0-4 of src1.
inline unsigned field_csta(uint32_t src1) { return (src1 >> 5) & 31; }
inline unsigned field_cstb(uint32_t src1) { return src1 & 31; }

// ---------------------------------------------------------------------------------------------
// Shifts (amounts: 0-63 for the register forms, 0-31 for the constant forms)
// ---------------------------------------------------------------------------------------------

inline uint32_t shl32(uint32_t v, unsigned s) { return s >= 32 ? 0 : v << s; }
inline uint32_t shru32(uint32_t v, unsigned s) { return s >= 32 ? 0 : v >> s; }
inline uint32_t shr32(uint32_t v, unsigned s) { return static_cast<uint32_t>(s32(v) >> (s >= 32 ? 31 : s)); }

// 40-bit shifts of a long (signed 64-bit form); results wrap modulo 2^40 in the posted words.
inline int64_t shl40(int64_t v, unsigned s) {
  return s >= 40 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(v) << s);
}
inline int64_t shr40(int64_t v, unsigned s) { return v >> (s >= 40 ? 39 : s); }
inline int64_t shru40(uint64_t v, unsigned s) {
  return s >= 40 ? 0 : static_cast<int64_t>((v & 0xFFFFFFFFFFull) >> s);
}

// Packed right shifts of two 16-bit lanes.
inline uint32_t shr2(uint32_t v, unsigned s) {
  unsigned n = s > 15 ? 15 : s;
  return halves(static_cast<uint32_t>(shalf(v, 1) >> n), static_cast<uint32_t>(shalf(v, 0) >> n));
}
inline uint32_t shru2(uint32_t v, unsigned s) {
  if (s >= 16) return 0;
  return halves(half(v, 1) >> s, half(v, 0) >> s);
}

// Byte-merging shifts.
inline uint32_t shlmb(uint32_t src1, uint32_t src2) { return (src2 << 8) | (src1 >> 24); }
inline uint32_t shrmb(uint32_t src1, uint32_t src2) { return (src1 << 24) | (src2 >> 8); }

// Saturating left shift by s (any amount); `sat` is set when significant bits are lost.
inline uint32_t sshl(uint32_t v, unsigned s, bool& sat) {
  int32_t x = s32(v);
  if (x == 0) return 0;
  if (s < 32) {
    if (s == 0) return v;
    int32_t t = x >> (31 - s);
    if (t == 0 || t == -1) return v << s;
  }
  sat = true;
  return x > 0 ? 0x7FFFFFFFu : 0x80000000u;
}

// Shifts by a signed register count (sshvl: positive counts shift left, sshvr: positive counts
// shift right); left shifts saturate.
inline uint32_t sshvl(uint32_t v, uint32_t count, bool& sat) {
  int32_t c = s32(count);
  if (c < 0) return shr32(v, c < -31 ? 31 : static_cast<unsigned>(-c));
  return sshl(v, c > 31 ? 31 : static_cast<unsigned>(c), sat);
}
inline uint32_t sshvr(uint32_t v, uint32_t count, bool& sat) {
  int32_t c = s32(count);
  if (c < 0) return sshl(v, c < -31 ? 31 : static_cast<unsigned>(-static_cast<int64_t>(c)), sat);
  return shr32(v, c > 31 ? 31 : static_cast<unsigned>(c));
}

// ---------------------------------------------------------------------------------------------
// Packed compares (one result bit per lane)
// ---------------------------------------------------------------------------------------------

inline uint32_t cmpeq2(uint32_t a, uint32_t b) {
  return (half(a, 0) == half(b, 0) ? 1u : 0u) | (half(a, 1) == half(b, 1) ? 2u : 0u);
}
inline uint32_t cmpgt2(uint32_t a, uint32_t b) {
  return (shalf(a, 0) > shalf(b, 0) ? 1u : 0u) | (shalf(a, 1) > shalf(b, 1) ? 2u : 0u);
}
inline uint32_t cmpeq4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i) r |= (byte_of(a, i) == byte_of(b, i) ? 1u : 0u) << i;
  return r;
}
inline uint32_t cmpgtu4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i) r |= (byte_of(a, i) > byte_of(b, i) ? 1u : 0u) << i;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Saturating arithmetic and absolute values
// ---------------------------------------------------------------------------------------------

inline uint32_t sadd32(uint32_t a, uint32_t b, bool& sat) { return sat32(sext32(a) + sext32(b), sat); }
inline uint32_t ssub32(uint32_t a, uint32_t b, bool& sat) { return sat32(sext32(a) - sext32(b), sat); }

// A long saturated to 32 bits.
inline uint32_t sat_long(int64_t v, bool& sat) { return sat32(v, sat); }

inline uint32_t sadd2(uint32_t a, uint32_t b) {
  return halves(static_cast<uint32_t>(sat16(shalf(a, 1) + shalf(b, 1))),
                static_cast<uint32_t>(sat16(shalf(a, 0) + shalf(b, 0))));
}
inline uint32_t ssub2(uint32_t a, uint32_t b) {
  return halves(static_cast<uint32_t>(sat16(shalf(a, 1) - shalf(b, 1))),
                static_cast<uint32_t>(sat16(shalf(a, 0) - shalf(b, 0))));
}
inline uint32_t saddu4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i) {
    uint32_t s = byte_of(a, i) + byte_of(b, i);
    r |= (s > 0xFF ? 0xFFu : s) << (8 * i);
  }
  return r;
}
// Unsigned lane of a plus signed lane of b, clamped to 0..0xFFFF.
inline uint32_t saddus2(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 2; ++i) {
    int32_t s = static_cast<int32_t>(half(a, i)) + shalf(b, i);
    r |= static_cast<uint32_t>(s < 0 ? 0 : (s > 0xFFFF ? 0xFFFF : s)) << (16 * i);
  }
  return r;
}

inline uint32_t abs32(uint32_t v) {
  int32_t x = s32(v);
  if (x == INT32_MIN) return 0x7FFFFFFFu;
  return static_cast<uint32_t>(x < 0 ? -x : x);
}
inline uint32_t abs2(uint32_t v) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 2; ++i) {
    int32_t x = shalf(v, i);
    r |= static_cast<uint32_t>(sat16(x < 0 ? -x : x)) << (16 * i);
  }
  return r;
}
inline int64_t abs40(int64_t v) { return v == kLong40Min ? kLong40Max : (v < 0 ? -v : v); }

// ---------------------------------------------------------------------------------------------
// Min, max, normalise, bit detection
// ---------------------------------------------------------------------------------------------

inline uint32_t min2(uint32_t a, uint32_t b) {
  int32_t l0 = shalf(a, 0) < shalf(b, 0) ? shalf(a, 0) : shalf(b, 0);
  int32_t l1 = shalf(a, 1) < shalf(b, 1) ? shalf(a, 1) : shalf(b, 1);
  return halves(static_cast<uint32_t>(l1), static_cast<uint32_t>(l0));
}
inline uint32_t max2(uint32_t a, uint32_t b) {
  int32_t l0 = shalf(a, 0) > shalf(b, 0) ? shalf(a, 0) : shalf(b, 0);
  int32_t l1 = shalf(a, 1) > shalf(b, 1) ? shalf(a, 1) : shalf(b, 1);
  return halves(static_cast<uint32_t>(l1), static_cast<uint32_t>(l0));
}
inline uint32_t minu4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i) {
    uint32_t x = byte_of(a, i), y = byte_of(b, i);
    r |= (x < y ? x : y) << (8 * i);
  }
  return r;
}
inline uint32_t maxu4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i) {
    uint32_t x = byte_of(a, i), y = byte_of(b, i);
    r |= (x > y ? x : y) << (8 * i);
  }
  return r;
}
inline uint32_t subabs4(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i) {
    uint32_t x = byte_of(a, i), y = byte_of(b, i);
    r |= (x > y ? x - y : y - x) << (8 * i);
  }
  return r;
}

// Redundant sign bits of a 32-bit value (0-31).
inline uint32_t norm32(uint32_t v) {
  uint32_t x = v ^ static_cast<uint32_t>(s32(v) >> 31);
  return x == 0 ? 31u : static_cast<uint32_t>(__builtin_clz(x)) - 1;
}
// Redundant sign bits of a 40-bit long (0-39).
inline uint32_t norm40(int64_t v) {
  uint64_t x = static_cast<uint64_t>(v ^ (v >> 63)) & 0xFFFFFFFFFFull;
  return x == 0 ? 39u : static_cast<uint32_t>(__builtin_clzll(x)) - 24 - 1;
}
// Leftmost-bit detection: the number of bits above the first 1 (selector 1) or the first 0
// (selector 0) from the top; 32 when there is none.
inline uint32_t lmbd(uint32_t selector, uint32_t v) {
  uint32_t x = (selector & 1) ? v : ~v;
  return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

// ---------------------------------------------------------------------------------------------
// Packs, unpacks and permutations
// ---------------------------------------------------------------------------------------------

inline uint32_t pack2(uint32_t a, uint32_t b) { return halves(half(a, 0), half(b, 0)); }
inline uint32_t packh2(uint32_t a, uint32_t b) { return halves(half(a, 1), half(b, 1)); }
inline uint32_t packlh2(uint32_t a, uint32_t b) { return halves(half(a, 0), half(b, 1)); }
inline uint32_t packhl2(uint32_t a, uint32_t b) { return halves(half(a, 1), half(b, 0)); }
inline uint32_t packh4(uint32_t a, uint32_t b) {
  return bytes4(byte_of(a, 3), byte_of(a, 1), byte_of(b, 3), byte_of(b, 1));
}
inline uint32_t packl4(uint32_t a, uint32_t b) {
  return bytes4(byte_of(a, 2), byte_of(a, 0), byte_of(b, 2), byte_of(b, 0));
}
inline uint32_t unpklu4(uint32_t v) { return halves(byte_of(v, 1), byte_of(v, 0)); }
inline uint32_t unpkhu4(uint32_t v) { return halves(byte_of(v, 3), byte_of(v, 2)); }
inline uint32_t swap4(uint32_t v) { return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu); }

inline uint32_t clamp16(uint32_t v) {
  int32_t x = s32(v);
  return static_cast<uint32_t>(x > 32767 ? 32767 : (x < -32768 ? -32768 : x)) & 0xFFFFu;
}
inline uint32_t uclamp8(uint32_t half16) {
  int32_t x = static_cast<int16_t>(half16 & 0xFFFF);
  return static_cast<uint32_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
}
inline uint32_t spack2(uint32_t a, uint32_t b) { return halves(clamp16(a), clamp16(b)); }
inline uint32_t spacku4(uint32_t a, uint32_t b) {
  return bytes4(uclamp8(half(a, 1)), uclamp8(half(a, 0)), uclamp8(half(b, 1)), uclamp8(half(b, 0)));
}

// Bits 0, 2, ..., 30 to the low half and bits 1, 3, ..., 31 to the high half.
inline uint32_t deal(uint32_t v) {
  uint32_t even = v & 0x55555555u, odd = (v >> 1) & 0x55555555u;
  auto compress = [](uint32_t x) {
    x = (x | (x >> 1)) & 0x33333333u;
    x = (x | (x >> 2)) & 0x0F0F0F0Fu;
    x = (x | (x >> 4)) & 0x00FF00FFu;
    x = (x | (x >> 8)) & 0x0000FFFFu;
    return x;
  };
  return (compress(odd) << 16) | compress(even);
}
// Bit k to bit 2k and bit 16+k to bit 2k+1 (the inverse of deal).
inline uint32_t shfl(uint32_t v) {
  auto spread = [](uint32_t x) {
    x &= 0xFFFFu;
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
  };
  return spread(v) | (spread(v >> 16) << 1);
}
inline uint32_t bitr(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}
inline uint32_t bitc4(uint32_t v) {
  return bytes4(bit_count_table[byte_of(v, 3)], bit_count_table[byte_of(v, 2)],
                bit_count_table[byte_of(v, 1)], bit_count_table[byte_of(v, 0)]);
}
inline uint32_t xpnd4(uint32_t v) {
  return bytes4((v & 8) ? 0xFF : 0, (v & 4) ? 0xFF : 0, (v & 2) ? 0xFF : 0, (v & 1) ? 0xFF : 0);
}
inline uint32_t xpnd2(uint32_t v) { return halves((v & 2) ? 0xFFFF : 0, (v & 1) ? 0xFFFF : 0); }
inline uint32_t rotl(uint32_t v, unsigned n) {
  n &= 31;
  return n == 0 ? v : (v << n) | (v >> (32 - n));
}

// ---------------------------------------------------------------------------------------------
// Averages
// ---------------------------------------------------------------------------------------------

inline uint32_t avg2(uint32_t a, uint32_t b) {
  return halves(static_cast<uint32_t>((shalf(a, 1) + shalf(b, 1) + 1) >> 1),
                static_cast<uint32_t>((shalf(a, 0) + shalf(b, 0) + 1) >> 1));
}
inline uint32_t avgu4(uint32_t a, uint32_t b) {
  // Per byte: (x + y + 1) >> 1 == (x | y) - ((x ^ y) >> 1), with no carry between bytes.
  return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

// ---------------------------------------------------------------------------------------------
// Dual arithmetic and pair packs (results: even word first, odd word second)
// ---------------------------------------------------------------------------------------------

struct Pair {
  uint32_t even;
  uint32_t odd;
};

inline Pair addsub(uint32_t a, uint32_t b) { return {a - b, a + b}; }
// Saturating add and subtract; each clamped operation sets its own flag.
inline Pair saddsub(uint32_t a, uint32_t b, bool& sat_sum, bool& sat_diff) {
  uint32_t s = sat32(sext32(a) + sext32(b), sat_sum);
  uint32_t d = sat32(sext32(a) - sext32(b), sat_diff);
  return {d, s};
}
inline Pair addsub2(uint32_t a, uint32_t b) { return {sub2(a, b), add2(a, b)}; }
inline Pair saddsub2(uint32_t a, uint32_t b) { return {ssub2(a, b), sadd2(a, b)}; }
inline Pair dpack2(uint32_t a, uint32_t b) { return {halves(half(a, 0), half(b, 0)), halves(half(a, 1), half(b, 1))}; }
inline Pair dpackx2(uint32_t a, uint32_t b) { return {halves(half(a, 0), half(b, 1)), halves(half(b, 0), half(a, 1))}; }

// The high half of v shifted left by one, saturated.
inline uint32_t rpack_half(uint32_t v, bool& sat) {
  int32_t x = s32(v);
  if (x >= (1 << 30)) { sat = true; return 0x7FFFu; }
  if (x < -(1 << 30)) { sat = true; return 0x8000u; }
  return (v >> 15) & 0xFFFFu;
}
inline uint32_t rpack2(uint32_t a, uint32_t b, bool& sat) {
  uint32_t ha = rpack_half(a, sat);
  uint32_t hb = rpack_half(b, sat);
  return halves(ha, hb);
}

// Interleave three 16-bit streams (src2 bits, src1 low bits, src1 high bits) into 48 bits.
inline Pair shfl3(uint32_t src1, uint32_t src2) {
  uint64_t r = 0;
  for (unsigned k = 0; k < 16; ++k) {
    r |= static_cast<uint64_t>((src2 >> k) & 1) << (3 * k);
    r |= static_cast<uint64_t>((src1 >> k) & 1) << (3 * k + 1);
    r |= static_cast<uint64_t>((src1 >> (16 + k)) & 1) << (3 * k + 2);
  }
  return {static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32) & 0xFFFFu};
}

// ---------------------------------------------------------------------------------------------
// Address arithmetic
// ---------------------------------------------------------------------------------------------

// Inside a circular block only the bits under `mask` change.
inline uint32_t circ_update(uint32_t base, uint32_t sum, uint32_t mask) {
  return (base & ~mask) | (sum & mask);
}

}  // namespace int_ops

#endif
