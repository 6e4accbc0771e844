/*
 * Converts integers to and from bytes in a chosen byte order and in LEB128 form. The fixed-width
 * helpers assemble values by shifts, so p needs no alignment, but they check no bounds. The LEB128
 * decoders stop at a byte without the 0x80 flag or at end, and the size functions reuse the
 * encoders.
 */
#include "winbuild/coff/coff_codec.h"

namespace VARNEL {

static_assert(sizeof(uint32_t) == 4, "32-bit words");
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the COFF records are decoded field by field on a little-endian host"
#endif

uint32_t read_u32(const uint8_t* p, bool big_endian) {
  if (big_endian)
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

uint16_t read_u16(const uint8_t* p, bool big_endian) {
  return big_endian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

void write_u32(uint8_t* p, uint32_t v, bool big_endian) {
  // Byte i holds bits 8i to 8i+7; big-endian mirrors the index, so 0x12345678 is stored as 12 34
  // 56 78.
  for (int i = 0; i < 4; ++i) p[big_endian ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

void write_u16(uint8_t* p, uint16_t v, bool big_endian) {
  p[big_endian ? 1 : 0] = static_cast<uint8_t>(v);
  p[big_endian ? 0 : 1] = static_cast<uint8_t>(v >> 8);
}

size_t decode_uleb128(const uint8_t* p, const uint8_t* end, uint32_t* value) {
  uint32_t v = 0;
  unsigned shift = 0;
  size_t n = 0;
  while (p + n < end) {
    uint8_t b = p[n++];
    // Groups from shift 35 on are consumed but dropped, because shifting a 32-bit value by 32 or
    // more is undefined.
    if (shift < 32) v |= static_cast<uint32_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) break;
  }
  *value = v;
  // Input cut off at end yields the groups read so far; an empty range yields value 0 and count 0.
  return n;
}

size_t decode_sleb128(const uint8_t* p, const uint8_t* end, int32_t* value) {
  uint32_t v = 0;
  unsigned shift = 0;
  size_t n = 0;
  uint8_t b = 0;
  while (p + n < end) {
    b = p[n++];
    if (shift < 32) v |= static_cast<uint32_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) break;
  }
  // Sign-extended from the top bit of the last group.
  if (n > 0 && shift < 32 && (b & 0x40)) v |= ~0u << shift;
  *value = static_cast<int32_t>(v);
  return n;
}

size_t encode_uleb128(uint8_t* p, uint32_t value) {
  size_t n = 0;
  do {
    uint8_t b = value & 0x7F;
    value >>= 7;
    if (value) b |= 0x80;
    p[n++] = b;
  } while (value);
  return n;
}

size_t encode_sleb128(uint8_t* p, int32_t value) {
  size_t n = 0;
  for (;;) {
    uint8_t b = value & 0x7F;
    value >>= 7;  // arithmetic shift
    // The last group's bit 0x40 must match the sign: 64 leaves value 0 with that bit set, so it
    // becomes C0 00, as a lone 40 would decode to -64.
    bool done = (value == 0 && !(b & 0x40)) || (value == -1 && (b & 0x40));
    if (!done) b |= 0x80;
    p[n++] = b;
    if (done) return n;
  }
}

size_t uleb128_size(uint32_t value) {
  uint8_t buf[8];
  return encode_uleb128(buf, value);
}

size_t sleb128_size(int32_t value) {
  uint8_t buf[8];
  return encode_sleb128(buf, value);
}

}  // namespace VARNEL
