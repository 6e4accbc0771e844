// Galois-field byte multiply and its four-lane form.
#include "sim/isa/mpy_semantics.h"

// Multiplies two bytes as polynomials over GF(2), then folds the high product bits back with the
// reduction polynomial; gmpy4 applies it to each byte lane under one size and polynomial.
uint8_t gf_multiply(uint32_t a, uint32_t b, uint32_t size, uint32_t poly) {
  size &= 7u;
  const unsigned s = 7u - size;
  const uint32_t bb = (b & 0xFFu) & ~((1u << s) - 1u);
  a &= 0xFFu;

  uint32_t p = 0;  // carry-less product, at most 15 bits
  for (unsigned i = 0; i < 8; ++i)
    if (bb >> i & 1u) p ^= a << i;

  uint32_t q = ((poly & 0xFFu) | 0x100u) << 6;
  uint32_t t = 0x4000u;
  for (unsigned n = 0; n < size; ++n) {
    if (p & t) p ^= q;
    q >>= 1;
    t >>= 1;
  }
  // Both operands are left-aligned by s, so the product carries 2s; one shift by s restores the
  // alignment. Size 3 gives s = 4 and keeps bits 8-11 of p.
  return static_cast<uint8_t>((p >> s) & (0xFFu << s) & 0xFFu);
}

namespace mpy {

uint32_t gmpy4(uint32_t a, uint32_t b, uint32_t gfpgfr) {
  const uint32_t size = gfpgfr >> 24 & 7u;
  const uint32_t poly = gfpgfr & 0xFFu;
  uint32_t r = 0;
  for (unsigned k = 0; k < 32; k += 8) r |= uint32_t{gf_multiply(a >> k, b >> k, size, poly)} << k;
  return r;
}

}  // namespace mpy
