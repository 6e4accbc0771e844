/*
 * Assembles instruction words by placing range-checked values over fixed opcode bits. Both signed
 * and unsigned values end up in Word::field(), and the convenience functions chain setters and
 * return the word through its conversion to uint32_t.
 */
#include "sim/testsupport/encoder.h"

#include <stdexcept>
#include <string>

namespace enc {

Word& Word::field(unsigned lo, unsigned width, uint32_t value) {
  // Shifting a 32-bit value by 32 is undefined, so a full-width field gets its mask directly.
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  if (lo + width > 32 || value > mask)
    throw std::out_of_range("value " + std::to_string(value) + " does not fit " +
                            std::to_string(width) + " bits at bit " + std::to_string(lo));
  w_ = (w_ & ~(mask << lo)) | (value << lo);
  return *this;
}

Word& Word::scst(unsigned lo, unsigned width, int32_t value) {
  // The limits are computed in 64 bits so that a width of 32 also works. Five bits give -16 to 15.
  const int64_t lo_lim = -(int64_t{1} << (width - 1));
  const int64_t hi_lim = (int64_t{1} << (width - 1)) - 1;
  if (value < lo_lim || value > hi_lim)
    throw std::out_of_range("signed value " + std::to_string(value) + " does not fit " +
                            std::to_string(width) + " bits");
  const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  // Masking keeps the two's complement bits that fit the field: -5 in five bits becomes 27, which
  // field() accepts.
  return field(lo, width, static_cast<uint32_t>(value) & mask);
}

uint32_t mvk_s(uint32_t side, uint32_t dst, int32_t cst16, uint32_t cond) {
  return Word(MVK_S).cond(cond).side(side).dst(dst).scst(7, 16, cst16);
}

uint32_t mvklh_s(uint32_t side, uint32_t dst, uint32_t cst16, uint32_t cond) {
  return Word(MVKLH_S).cond(cond).side(side).dst(dst).field(7, 16, cst16);
}

uint32_t mvk_l(uint32_t side, uint32_t dst, int32_t cst5, uint32_t cond) {
  return Word(MVK_L).cond(cond).side(side).dst(dst).scst(18, 5, cst5);
}

uint32_t mvk_d(uint32_t side, uint32_t dst, int32_t cst5, uint32_t cond) {
  return Word(MVK_D).cond(cond).side(side).dst(dst).scst(13, 5, cst5);
}

uint32_t mvd_m(uint32_t side, uint32_t dst, uint32_t src2, uint32_t x, uint32_t cond) {
  return Word(MVD_M).cond(cond).side(side).dst(dst).src2(src2).x(x);
}

uint32_t nop(uint32_t cycles) {
  // A count field of 15 is the IDLE encoding.
  if (cycles < 1 || cycles > 15) throw std::out_of_range("NOP count must be 1 to 15");
  return Word(NOP).field(13, 4, cycles - 1);
}

uint32_t idle() { return Word(IDLE); }

uint32_t packet_header(uint32_t layout, uint32_t expansion, uint32_t p_bits) {
  // The top four bits stay fixed at 0xE, and the three fields fill the other 28 without
  // overlapping.
  return Word(0xE0000000u).field(21, 7, layout).field(14, 7, expansion).field(0, 14, p_bits);
}

}  // namespace enc
