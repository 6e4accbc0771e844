// The test encoder places fields where the instruction formats put them and refuses values that
// do not fit.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/testsupport/encoder.h"

TEST(Encoder, FieldsLandInTheirBits) {
  EXPECT_EQ(uint32_t(enc::Word().cond(0xF)), 0xF0000000u);
  // The condition register starts at bit 29 and z is bit 28: 5 << 29 is 0xA0000000, and z adds
  // 0x10000000.
  EXPECT_EQ(uint32_t(enc::Word().creg(5).z(1)), 0xB0000000u);
  EXPECT_EQ(uint32_t(enc::Word().dst(31)), 31u << 23);
  EXPECT_EQ(uint32_t(enc::Word().src2(31)), 31u << 18);
  EXPECT_EQ(uint32_t(enc::Word().src1(31)), 31u << 13);
  EXPECT_EQ(uint32_t(enc::Word().x(1).y(1).side(1).p(1)), 0x1083u);
  // The constant -1 is cut to sixteen bits and placed from bit 7 (0xFFFF << 7 is 0x7FFF80);
  // register 2 gives 2 << 23.
  EXPECT_EQ(enc::mvk_s(1, 2, -1), 0x01000000u | 0x7FFF80u | 0x28u | 0x2u);
  EXPECT_EQ(enc::nop(1), 0u);
  // The field holds the count less one, so nop(1) is all zeros.
  EXPECT_EQ(enc::nop(5), 4u << 13);
  EXPECT_EQ(enc::packet_header(0x7F, 0x7F, 0x3FFF), 0xEFFFFFFFu);
}

TEST(Encoder, OutOfRangeValuesAreRefused) {
  EXPECT_THROW(enc::Word().dst(32), std::out_of_range);
  EXPECT_THROW(enc::Word().scst(7, 16, 32768), std::out_of_range);
  EXPECT_THROW(enc::Word().scst(7, 16, -32769), std::out_of_range);
  EXPECT_NO_THROW(enc::Word().scst(7, 16, -32768));
  EXPECT_THROW(enc::mvk_l(0, 0, 16), std::out_of_range);
  EXPECT_THROW(enc::nop(16), std::out_of_range);
  // The value 1 fits four bits, but bits 30 to 33 run past the word.
  EXPECT_THROW(enc::Word().field(30, 4, 1), std::out_of_range);
}
