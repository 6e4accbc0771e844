// DW_READER: a cursor over the bytes of one DWARF section, bounded by a limit (the section's end
// or the end of the unit being read). Every read checks the limit first: a read that does not fit
// yields 0 (or an empty text), moves the cursor to the limit and marks the reader as failed, so
// that lengths, offsets and LEB128 values from a file never reach outside its section. The
// caller reports the failure in the words of what it was reading.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/DATA_MAP/data_map.h"

namespace DWE {

class DW_READER {
 public:
  DW_READER(const uint8_t* data, uint32_t size, int endian)
      : data_m(data), size_m(data ? size : 0), limit_m(size_m), endian_m(endian) {}
  // Over a loaded map's bytes, in its byte order.
  explicit DW_READER(DATA_MAP& map) : DW_READER(map.mempool(), map.size(), map.get_endian()) {
    if (map.mempoolsz() < size_m) size_m = limit_m = map.mempoolsz();
  }

  uint32_t tell() const { return pos_m; }
  uint32_t size() const { return size_m; }
  uint32_t limit() const { return limit_m; }
  uint32_t left() const { return limit_m - pos_m; }
  bool at_end() const { return pos_m >= limit_m; }
  bool failed() const { return failed_m; }
  void clear_failed() { failed_m = false; }
  int endian() const { return endian_m; }
  const uint8_t* data() const { return data_m; }

  // Positions past the limit stop at the limit (and fail).
  void seek(uint64_t pos) {
    if (pos > limit_m) {
      failed_m = true;
      pos = limit_m;
    }
    pos_m = static_cast<uint32_t>(pos);
  }
  // The limit never passes the data; an end before the cursor moves it back to the cursor.
  void set_limit(uint64_t end) {
    if (end > size_m) {
      end = size_m;
      failed_m = true;
    }
    limit_m = end < pos_m ? pos_m : static_cast<uint32_t>(end);
  }
  void clear_limit() { limit_m = size_m; }
  bool fits(uint64_t n) const { return n <= left(); }

  bool skip(uint64_t n) {
    if (!fits(n)) return fail();
    pos_m += static_cast<uint32_t>(n);
    return true;
  }
  // Pointer to the next n bytes (moving past them), or null when they do not fit.
  const uint8_t* bytes(uint64_t n) {
    if (!fits(n)) {
      fail();
      return nullptr;
    }
    const uint8_t* p = data_m + pos_m;
    pos_m += static_cast<uint32_t>(n);
    return p;
  }

  uint64_t uint(unsigned n) {
    const uint8_t* p = bytes(n);
    if (!p) return 0;
    uint64_t v = 0;
    DATA_MAP::UINT_read(p, &v, endian_m, n);
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(uint(1)); }
  uint16_t u16() { return static_cast<uint16_t>(uint(2)); }
  uint32_t u32() { return static_cast<uint32_t>(uint(4)); }
  int8_t s8() { return static_cast<int8_t>(u8()); }

  // LEB128 numbers, kept in 64 bits (longer encodings are consumed whole, their high bits dropped).
  uint64_t uleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    while (pos_m < limit_m) {
      uint8_t b = data_m[pos_m++];
      if (shift < 64) value |= static_cast<uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) return value;
    }
    fail();
    return 0;
  }
  int64_t sleb() {
    uint64_t value = 0;
    unsigned shift = 0;
    while (pos_m < limit_m) {
      uint8_t b = data_m[pos_m++];
      if (shift < 64) value |= static_cast<uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) {
        if (shift < 64 && (b & 0x40)) value |= ~0ull << shift;
        return static_cast<int64_t>(value);
      }
    }
    fail();
    return 0;
  }
  // A NUL-terminated text inside the limit, or "" (and failed) when it is not terminated there.
  const char* str() {
    const void* nul = left() ? std::memchr(data_m + pos_m, 0, left()) : nullptr;
    if (!nul) {
      fail();
      return "";
    }
    const char* s = reinterpret_cast<const char*>(data_m + pos_m);
    pos_m = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - data_m) + 1;
    return s;
  }

 private:
  bool fail() {
    failed_m = true;
    pos_m = limit_m;
    return false;
  }

  const uint8_t* data_m;
  uint32_t size_m;
  uint32_t limit_m;
  int endian_m;
  uint32_t pos_m = 0;
  bool failed_m = false;
};

}  // namespace DWE
