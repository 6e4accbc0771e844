// Test encoder forms of the .L, .S and .D units and of the control-register moves, from the
// encoding tables of those formats; operand fields are set through enc::Word's setters.
//
//   uint32_t w = enc::l_op(0x03).side(1).dst(1).src2(4).src1(3).x(1);   // add .L2
//   uint32_t m = enc::mvc_to(4).src2(5);                                  // mvc B5, IER
#pragma once

#include <cstdint>

#include "sim/testsupport/encoder.h"

namespace enc {

// .L format: bits 2-4 = 110, op (0-127) in bits 5-11.
inline Word l_op(uint32_t op) { return Word(0x18).field(5, 7, op); }
// .L unary group (op 0x1A): sub-code in the src1 field.
inline Word l_unary(uint32_t sub) { return l_op(0x1A).src1(sub); }

// .S register format: bits 2-5 = 1000, op6 in bits 6-11.
inline Word s_op(uint32_t op6) { return Word(0x20).field(6, 6, op6); }
// .S K3000 register format: bits 2-5 = 1100, op4 in bits 6-9, bits 10-11 = 11.
inline Word s_ext(uint32_t op4) { return Word(0xC30).field(6, 4, op4); }
// .S unary group (op6 0x3C): sub-op in the src1 field.
inline Word s_unary(uint32_t sub) { return s_op(0x3C).src1(sub); }
// Field-constant format: bits 2-5 = 0010, op2 in bits 6-7, csta in bits 13-17, cstb in bits 8-12.
inline Word s_field(uint32_t op2, uint32_t csta, uint32_t cstb) {
  return Word(0x08).field(6, 2, op2).src1(csta).field(8, 5, cstb);
}
// 16-bit constant forms: ADDK (bits 2-6 = 10100), constant in bits 7-22.
inline Word addk_s(int32_t cst16) { return Word(0x50).scst(7, 16, cst16); }
// Branch with a 21-bit displacement: bits 2-6 = 00100.
inline Word b_s(int32_t disp21) { return Word(0x10).scst(7, 21, disp21); }
// K3000 branches in the .S register layout: bits 2-12 fixed.
inline Word bdec_s(int32_t disp10) { return Word(0x1020).scst(13, 10, disp10); }
inline Word bpos_s(int32_t disp10) { return Word(0x0020).scst(13, 10, disp10); }
inline Word bnop_s(int32_t disp12, uint32_t nops) { return Word(0x0120).scst(16, 12, disp12).field(13, 3, nops); }
inline Word addkpc_s(int32_t disp7, uint32_t nops) {
  return Word(0x0162).scst(16, 7, disp7).field(13, 3, nops);
}
// Register branches, all on .S2: b (op6 0x0D), bnop (op6 0x0D with dst 1), the returns (op6 0x03).
inline Word b_r_s() { return Word(0x362); }
inline Word bnop_r_s(uint32_t nops) { return Word(0x800362).field(13, 3, nops); }
inline Word b_return_s(uint32_t reg) { return Word(0xE2).src2(reg); }

// .D format: bits 2-6 = 10000, op in bits 7-12 (no cross path).
inline Word d_op(uint32_t op6) { return Word(0x40).field(7, 6, op6); }
// Extended .D format: bits 2-5 = 1100, op4 in bits 6-9, bits 10-11 = 10.
inline Word d_ext(uint32_t op4) { return Word(0x830).field(6, 4, op4); }
// 15-bit constant format: bits 2-3 = 11, kind in bits 4-6, y in bit 7, constant in bits 8-22.
inline Word d_k15(uint32_t kind, uint32_t cst15) { return Word(0x0C).field(4, 3, kind).field(8, 15, cst15); }

// MVC (always .S2): from a control register (crlo in src2, crhi in src1) and to one (crlo in dst).
inline Word mvc_from(uint32_t crlo, uint32_t crhi = 0) { return Word(0x3E2).src2(crlo).src1(crhi); }
inline Word mvc_to(uint32_t crlo, uint32_t crhi = 0) { return Word(0x3A2).dst(crlo).src1(crhi); }

}  // namespace enc
