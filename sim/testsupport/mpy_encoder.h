// Test encoder forms of the .M unit: the three encodings, with the operand fields set through
// enc::Word's setters.
//
//   uint32_t w = enc::m_ext(0x0C).side(1).dst(4).src2(6).src1(5).x(1);   // dotp2 .M2
//   uint32_t c = enc::m_ext(0x0C).cond(enc::RESERVED)...;                 // cmpyr1 on Ferrin
#pragma once

#include <cstdint>

#include "sim/testsupport/encoder.h"

namespace enc {

// Base .M format: bits 2-6 zero, opcode (0-31) in bits 7-11.
inline Word m_base(uint32_t op) { return Word(0).field(7, 5, op); }
// Extended .M format: bits 2-5 = 1100, opcode (0-31) in bits 6-10, bit 11 zero.
inline Word m_ext(uint32_t op) { return Word(0x30).field(6, 5, op); }
// Unary group of the extended format (opcode 3): sub-opcode (0-31) in the src1 field.
inline Word m_unary(uint32_t sub_op) { return m_ext(3).src1(sub_op); }

}  // namespace enc
