// .D unit arithmetic formats.
//
// Encoding 1 (bits 2-6 = 10000, op in bits 7-12) has no cross path; its address forms name their
// base register (side * 32 + number) in const0 for the circular-addressing lookup and mark A4-A7
// and B4-B7 in circ_reg, and their constant forms carry the offset already scaled in const1.
// Encoding 2 (bits 2-5 = 1100, bits 10-11 = 10, op in bits 6-9) crosses src2.
// Encoding 3 with condition 0001 on Ferrin adds a scaled 15-bit constant to B14 or B15; those rows
// form a segment of their own after the loads and stores, whose words they take over.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/int_handlers.h"

namespace {

using namespace decode_gate;

// The base register of an address form.
void fill_base(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = d.src2 + 32 * d.s;
  if (d.src2 >= 4 && d.src2 <= 7) r.circ_reg = 1;
}

// The same, and the 5-bit offset scaled by the element size (1 << Scale bytes).
template <unsigned Scale>
void fill_base_offset(DecodeContext& d, PredecodedInstruction& r) {
  fill_base(d, r);
  r.const1 = d.src1 << Scale;
}

// B14 (y = 0) or B15 (y = 1) plus the 15-bit constant of bits 8-22 scaled by 1 << Scale; the
// destination is on the side of the unit. The halfword and word forms book their destination like
// the byte form does.
template <unsigned Scale>
void fill_addk(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t base = 14 + d.y;
  r.src1 = reg_ref(1, base);
  r.cross_read_bits = d.s ? 0 : 1u << base;
  r.const0 = ((d.word >> 8) & 0x7FFF) << Scale;
  r.dst = reg_ref(d.s, d.dst);
  r.side = static_cast<uint8_t>(d.s);
  r.write_bits = 1u << d.dst;
}

const DecodeRow kRows[] = {
    // Encoding 1: no cross path; the address forms name their base register in const0.
    // gate  mask     value   id   handler            unit    forms      cyc
    {K3000_UP, 0x1FFC, 0x0040, 225, exec_mvk_D, UNIT_D, OP_SCST5, 0, nullptr, nullptr},               // "mvk       .D"
    {ALL, 0x1FFC, 0x0840, 12, exec_add_D, UNIT_D, 0, 0, nullptr, nullptr},                      // "add       .D"
    {ALL, 0x1FFC, 0x08C0, 329, exec_sub_D, UNIT_D, 0, 0, nullptr, nullptr},                     // "sub       .D"
    {ALL, 0x1FFC, 0x0940, 13, exec_add_u_D, UNIT_D, OP_UCST5, 0, nullptr, nullptr},             // "add_u     .D"
    {ALL, 0x1FFC, 0x09C0, 330, exec_sub_i_D, UNIT_D, OP_UCST5, 0, nullptr, nullptr},            // "sub_i     .D"
    {ALL, 0x1FFC, 0x1840, 20, exec_addab_D, UNIT_D, 0, 0, fill_base, nullptr},                  // "addab     .D"
    {ALL, 0x1FFC, 0x18C0, 337, exec_subab_D, UNIT_D, 0, 0, fill_base, nullptr},                 // "subab     .D"
    {ALL, 0x1FFC, 0x1940, 21, exec_addab_i_D, UNIT_D, 0, 0, fill_base_offset<0>, nullptr},      // "addab_i   .D"
    {ALL, 0x1FFC, 0x19C0, 338, exec_subab_i_D, UNIT_D, 0, 0, fill_base_offset<0>, nullptr},     // "subab_i   .D"
    {ALL, 0x1FFC, 0x1A40, 24, exec_addah_D, UNIT_D, 0, 0, fill_base, nullptr},                  // "addah     .D"
    {ALL, 0x1FFC, 0x1AC0, 340, exec_subah_D, UNIT_D, 0, 0, fill_base, nullptr},                 // "subah     .D"
    {ALL, 0x1FFC, 0x1B40, 25, exec_addah_i_D, UNIT_D, 0, 0, fill_base_offset<1>, nullptr},      // "addah_i   .D"
    {ALL, 0x1FFC, 0x1BC0, 341, exec_subah_i_D, UNIT_D, 0, 0, fill_base_offset<1>, nullptr},     // "subah_i   .D"
    {ALL, 0x1FFC, 0x1C40, 26, exec_addaw_D, UNIT_D, 0, 0, fill_base, nullptr},                  // "addaw     .D"
    {ALL, 0x1FFC, 0x1CC0, 342, exec_subaw_D, UNIT_D, 0, 0, fill_base, nullptr},                 // "subaw     .D"
    {ALL, 0x1FFC, 0x1D40, 27, exec_addaw_i_D, UNIT_D, 0, 0, fill_base_offset<2>, nullptr},      // "addaw_i   .D"
    {ALL, 0x1FFC, 0x1DC0, 343, exec_subaw_i_D, UNIT_D, 0, 0, fill_base_offset<2>, nullptr},     // "subaw_i   .D"
    {NOT_K1000, 0x1FFC, 0x1E40, 22, exec_addad_D, UNIT_D, 0, 0, fill_base, nullptr},                  // "addad     .D"
    {NOT_K1000, 0x1FFC, 0x1EC0, 23, exec_addad_i_D, UNIT_D, 0, 0, fill_base_offset<3>, nullptr},      // "addad_i   .D"
    // Encoding 2: x crosses src2.
    {K3000_UP, 0xFFC, 0x830, 42, exec_andn_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                   // "andn      .D"
    {K3000_UP, 0xFFC, 0x8B0, 236, exec_or_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                    // "or        .D"
    {K3000_UP, 0xFFC, 0x8F0, 237, exec_or_i_D, UNIT_D, OP_X2 | OP_SCST5, 0, nullptr, nullptr},       // "or_i      .D"
    {K3000_UP, 0xFFC, 0x930, 18, exec_add2_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                   // "add2      .D"
    {K3000_UP, 0xFFC, 0x970, 335, exec_sub2_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                  // "sub2      .D"
    {K3000_UP, 0xFFC, 0x9B0, 39, exec_and_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                    // "and       .D"
    {K3000_UP, 0xFFC, 0x9F0, 40, exec_and_i_D, UNIT_D, OP_X2 | OP_SCST5, 0, nullptr, nullptr},       // "and_i     .D"
    {ALL, 0xFFC, 0xAB0, 14, exec_add_e_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                  // "add_e     .D"
    {ALL, 0xFFC, 0xAF0, 15, exec_add_i_e_D, UNIT_D, OP_X2 | OP_SCST5, 0, nullptr, nullptr},     // "add_i_e   .D"
    {ALL, 0xFFC, 0xB30, 332, exec_sub_r_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                 // "sub_r     .D"
    {K3000_UP, 0xFFC, 0xBB0, 356, exec_xor_D, UNIT_D, OP_X2, 0, nullptr, nullptr},                   // "xor       .D"
    {K3000_UP, 0xFFC, 0xBF0, 357, exec_xor_i_D, UNIT_D, OP_X2 | OP_SCST5, 0, nullptr, nullptr},      // "xor_i     .D"
};

const DecodeRow kLateRows[] = {
    // gate  mask        value       id   handler        unit    forms           cyc
    {FERRIN_UP, 0xF000007C, 0x1000003C, 29, exec_addkb_D, UNIT_D, OP_PRED_ALWAYS, 0, fill_addk<0>, nullptr},  // "addkb     .D"
    {FERRIN_UP, 0xF000007C, 0x1000005C, 30, exec_addkh_D, UNIT_D, OP_PRED_ALWAYS, 0, fill_addk<1>, nullptr},  // "addkh     .D"
    {FERRIN_UP, 0xF000007C, 0x1000007C, 31, exec_addkw_D, UNIT_D, OP_PRED_ALWAYS, 0, fill_addk<2>, nullptr},  // "addkw     .D"
};

}  // namespace

DECODE_SEGMENT(decode_rows_d_unit, kRows);
DECODE_SEGMENT(decode_rows_d_unit_late, kLateRows);
