// Writing numbers of every width into a DWARF section's byte stream, in the stream's byte order.
#pragma once

#include <cstdint>

#include "base/DATA_MAP/data_map.h"

namespace DWE {

inline void write_uleb(DATA_MAP& out, uint64_t v) {
  uint8_t bytes[10];
  uint32_t n = 0;
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    bytes[n++] = b;
  } while (v);
  out.write(bytes, n);
}

inline void write_sleb(DATA_MAP& out, int64_t v) {
  uint8_t bytes[10];
  uint32_t n = 0;
  for (bool more = true; more;) {
    uint8_t b = v & 0x7F;
    v >>= 7;
    more = !((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40)));
    if (more) b |= 0x80;
    bytes[n++] = b;
  }
  out.write(bytes, n);
}

inline uint32_t uleb_size(uint64_t v) {
  uint32_t n = 1;
  while (v >>= 7) ++n;
  return n;
}

inline uint32_t sleb_size(int64_t v) {
  uint32_t n = 1;
  for (;;) {
    const uint8_t b = v & 0x7F;
    v >>= 7;
    if ((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40))) return n;
    ++n;
  }
}

// Writes a 4-byte value at an earlier position of the stream and returns to where it was.
inline void patch_u32(DATA_MAP& out, uint32_t at, uint32_t value) {
  const uint32_t here = out.tell();
  out.seek(at);
  out.UINT32_write(value);
  out.seek(here);
}

}  // namespace DWE
