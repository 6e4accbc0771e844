// Load, store and branch words for tests, built from the field layout of the formats.
#pragma once

#include <cstdint>

namespace enc {

// Register-based load/store: op (bits 4-6), r (bit 8), y (bit 7), mode (bits 9-12), offset
// (13-17), base (18-22), data (23-27), s (bit 1).
inline uint32_t ldst(uint32_t op, uint32_t r, uint32_t s, uint32_t y, uint32_t data,
                     uint32_t base, uint32_t offset, uint32_t mode, uint32_t cond = 0) {
  return cond << 28 | (data & 31) << 23 | (base & 31) << 18 | (offset & 31) << 13 |
         (mode & 15) << 9 | (r & 1) << 8 | (y & 1) << 7 | (op & 7) << 4 | 0x4 | (s & 1) << 1;
}
// 15-bit-constant load/store (base B14 when y is 0, B15 when 1).
inline uint32_t ldst_long(uint32_t op, uint32_t s, uint32_t y, uint32_t data, uint32_t ucst15,
                          uint32_t cond = 0) {
  return cond << 28 | (data & 31) << 23 | (ucst15 & 0x7FFF) << 8 | (y & 1) << 7 | (op & 7) << 4 |
         0xC | (s & 1) << 1;
}

enum LoadStoreOp : uint32_t {
  OP_LDHU = 0, OP_LDBU = 1, OP_LDB = 2, OP_STB = 3, OP_LDH = 4, OP_STH = 5, OP_LDW = 6, OP_STW = 7,
  // with r = 1
  OP_LDNDW = 2, OP_LDNW = 3, OP_STDW = 4, OP_STNW = 5, OP_LDDW = 6, OP_STNDW = 7,
};

// Branch forms of the .S unit.
inline uint32_t b_disp(uint32_t side, int32_t words, uint32_t cond = 0) {
  return cond << 28 | (static_cast<uint32_t>(words) & 0x1FFFFF) << 7 | 0x10 | (side & 1) << 1;
}
inline uint32_t b_reg(uint32_t side, uint32_t x, uint32_t src2, uint32_t cond = 0) {
  return cond << 28 | (src2 & 31) << 18 | (x & 1) << 12 | 0x362 | (side & 1) << 1;
}
inline uint32_t bdec(uint32_t side, uint32_t dst, int32_t words, uint32_t cond = 0) {
  return cond << 28 | (dst & 31) << 23 | (static_cast<uint32_t>(words) & 0x3FF) << 13 | 0x1020 |
         (side & 1) << 1;
}
inline uint32_t bpos(uint32_t side, uint32_t dst, int32_t words, uint32_t cond = 0) {
  return cond << 28 | (dst & 31) << 23 | (static_cast<uint32_t>(words) & 0x3FF) << 13 | 0x0020 |
         (side & 1) << 1;
}
inline uint32_t bnop(uint32_t side, int32_t words, uint32_t nops, uint32_t cond = 0) {
  return cond << 28 | (static_cast<uint32_t>(words) & 0xFFF) << 16 | (nops & 7) << 13 | 0x0120 |
         (side & 1) << 1;
}
inline uint32_t callp(uint32_t side, int32_t words) {
  return 0x10000000u | (static_cast<uint32_t>(words) & 0x1FFFFF) << 7 | 0x10 | (side & 1) << 1;
}

}  // namespace enc
