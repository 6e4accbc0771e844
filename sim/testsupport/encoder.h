// Instruction encoder for tests: builds 32-bit instruction words field by field, from the
// encoding tables of the instruction formats (not from the decoder).
//
//   uint32_t w = enc::Word(enc::MVK_S).side(1).dst(3).scst(7, 16, -5).cond(enc::NOT_B0);
//
// Each setter checks that its value fits its field and throws std::out_of_range otherwise.
#pragma once

#include <cstdint>

namespace enc {

// Condition field (bits 28-31): register selector * 2 + zero-test bit.
enum Cond : uint32_t {
  ALWAYS = 0x0,
  RESERVED = 0x1,  // selector 0 with the zero-test bit
  B0 = 0x2, NOT_B0 = 0x3,
  B1 = 0x4, NOT_B1 = 0x5,
  B2 = 0x6, NOT_B2 = 0x7,
  A1 = 0x8, NOT_A1 = 0x9,
  A2 = 0xA, NOT_A2 = 0xB,
  A0 = 0xC, NOT_A0 = 0xD,
  COND_E = 0xE,
  COND_F = 0xF,
};

// Fixed opcode bits of forms (the value column of the encoding tables; operands zero).
enum Opcode : uint32_t {
  MVK_S = 0x00000028,    // bits 2-6 = 01010, constant bits 7-22
  MVKLH_S = 0x00000068,  // bits 2-6 = 11010
  ADDK_S = 0x00000050,   // bits 2-6 = 10100, constant bits 7-22
  MVK_L = 0x0000A358,    // .L unary format, src1 sub-code 00101, constant in src2
  MVK_D = 0x00000040,    // .D format op 000000, constant in src1
  MVD_M = 0x000340F0,    // .M unary format, sub-op 0x1A
  NOP = 0x00000000,      // count - 1 in bits 13-16
  IDLE = 0x0001E000,
  AND_I_S = 0x000007A0,  // .S format op 0x1E, constant in src1
  AVG2_M = 0x000004F0,
  ADDAW_I_D = 0x00001D40,
  B_S = 0x00000010,      // displacement bits 7-27
};

class Word {
 public:
  Word() = default;
  explicit Word(uint32_t opcode) : w_(opcode) {}

  Word& cond(uint32_t c) { return field(28, 4, c); }
  Word& z(uint32_t b) { return field(28, 1, b); }
  Word& creg(uint32_t c) { return field(29, 3, c); }
  Word& dst(uint32_t r) { return field(23, 5, r); }
  Word& src2(uint32_t r) { return field(18, 5, r); }
  Word& src1(uint32_t r) { return field(13, 5, r); }
  Word& x(uint32_t b) { return field(12, 1, b); }
  Word& y(uint32_t b) { return field(7, 1, b); }
  Word& side(uint32_t b) { return field(1, 1, b); }
  Word& p(uint32_t b) { return field(0, 1, b); }
  // An unsigned field of `width` bits at bit `lo` (replacing what was there).
  Word& field(unsigned lo, unsigned width, uint32_t value);
  // A signed field: value must lie in [-2^(width-1), 2^(width-1)).
  Word& scst(unsigned lo, unsigned width, int32_t value);

  operator uint32_t() const { return w_; }
  uint32_t value() const { return w_; }

 private:
  uint32_t w_ = 0;
};

// Convenience forms.
uint32_t mvk_s(uint32_t side, uint32_t dst, int32_t cst16, uint32_t cond = ALWAYS);
uint32_t mvklh_s(uint32_t side, uint32_t dst, uint32_t cst16, uint32_t cond = ALWAYS);
uint32_t mvk_l(uint32_t side, uint32_t dst, int32_t cst5, uint32_t cond = ALWAYS);
uint32_t mvk_d(uint32_t side, uint32_t dst, int32_t cst5, uint32_t cond = ALWAYS);
uint32_t mvd_m(uint32_t side, uint32_t dst, uint32_t src2, uint32_t x = 0, uint32_t cond = ALWAYS);
// NOP n (1 to 15 cycles; n = 1 is the plain NOP with a zero count field).
uint32_t nop(uint32_t cycles = 1);
uint32_t idle();

// A fetch-packet header: layout bits (one per word 0-6 holding two compact instructions),
// expansion bits (bits 14-20) and parallel bits (one per half-word 0-13).
uint32_t packet_header(uint32_t layout, uint32_t expansion, uint32_t p_bits);

}  // namespace enc
