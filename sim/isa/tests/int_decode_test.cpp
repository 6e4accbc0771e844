// Decoding of every fixed-point row of the .L, .S and .D maps on every configuration: identifier,
// handler, unit, operand references, write and cross-path bits and constants where the row's
// generation has it, no such form where it does not. Then the words worth naming one by one: the
// overlaps between forms, the control-register moves and the special forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/isa/basic_handlers.h"
#include "sim/isa/br_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/sploop_handlers.h"
#include "sim/isa/unconditional_variants.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"

using enc::Word;

namespace {


using namespace decode_gate;

// Each enumerator names the enc:: builder that format_word calls. The choice also decides which
// fields the sweep may write afterwards: the unary groups already hold their sub-code in src1, and
// d uses bit 12 as opcode.
enum class Enc { l, l_unary, s, s_ext, s_unary, d, d_ext };

// Operand kinds of the row (src1 / src2 / dst).
enum class Shape {
  // The names read src1, src2, dst, with x on the operand that takes the cross path. Each shape
  // must be sorted into the predicates below (even_dst, even_src2, no_cross, pair_dst,
  // src1_crossed, src2_crossed), or the sweep computes wrong expectations for it.
  r_x_r,          // src1 r, src2 crossed, dst r
  s5_x_r,         // src1 field a signed constant (const2)
  u5_x_r,         // src1 field an unsigned constant (const0)
  x_r_r,          // src1 crossed, src2 r
  r_x_pe,         // src2 crossed, dst an even pair
  x_r_pe,         // src1 crossed, dst an even pair
  // An odd dst is accepted here and books one register, while an even one books two: dst 5 gives
  // 0x20 and dst 4 gives 0x30. That is why this shape is in pair_dst but not in even_dst.
  x_r_pany,       // src1 crossed, dst a pair named by any register
  x_pe_pe,        // src1 crossed, 40-bit src2 (even), dst an even pair
  s5_pe_pe,       // signed constant, 40-bit src2 (even, no cross path), dst an even pair
  u5_pe_pe,       // unsigned constant (shift amount), the same
  r_pe_pe,        // src1 r, 40-bit src2 (even, no cross path), dst an even pair
  // Here the x bit belongs to src1, so the shape is left out of no_cross although its 40-bit src2
  // must still be even.
  x_pe_r,         // src1 crossed, 40-bit src2 (even), dst r
  s5_pe_r,        // signed constant, 40-bit src2 (even, no cross path), dst r
  u5_pe_r,        // unsigned constant, the same
  sub_x_r,        // unary: src1 field a sub-code, src2 crossed, dst r
  r_r_r,          // no cross path (.D encoding 1)
  u5_r_r,         // .D: unsigned constant, no cross path
  // The src2 field is the base here. It is expected as a register index in const0, 0-31 for side 0
  // and 32-63 for side 1, beside the usual src2 reference.
  base,           // .D address form: base register in const0, circ_reg for A4-A7/B4-B7
  base_off,       // .D address form with a scaled 5-bit offset in const1
  r_x_pany,       // src2 crossed, dst a pair named by any register
  // Despite the place of x1 in the name, it is src1 that crosses, so src1_crossed lists it.
  r_r_x1_pany,    // src1 crossed, src2 r, dst a pair named by any register (add .S on Ferrin)
};

// One expected decoding. The sweep builds words from enc and op, then derives the expected record
// from unit, shape, gate and scale, so a mistyped row fails against the decoder instead of hiding
// an error in it.
struct Row {
  const char* name;
  Enc enc;
  // For a unary group the sweep also expects this value as the register number of the src1
  // reference, since that field of the word holds it.
  uint32_t op;  // op field, or the sub-code of a unary group
  uint16_t id;
  Handler handler;  // null: exec_illegal_opcode until the family of the form installs its own
  char unit;        // 'L', 'S', 'D'
  Shape shape;
  // A set of configuration bits. The row exists on a configuration when the two share at least one
  // bit, so it is tested with & and not by equality.
  uint32_t gate;
  // With scale 2 an offset field of 3 must come out as const1 = 12. Other shapes leave it 0 and it
  // is not read for them.
  uint32_t scale;   // base_off: log2 of the element size
};

// Transcribed from the opcode maps of the .L, .S and .D formats.
const Row kRows[] = {
    // .L fixed-point forms.
    {"pack2 .L", Enc::l, 0x00, 240, exec_pack2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"add_i .L", Enc::l, 0x02, 8, exec_add_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"add .L", Enc::l, 0x03, 5, exec_add_L, 'L', Shape::r_x_r, ALL, 0},
    {"sub2 .L", Enc::l, 0x04, 334, exec_sub2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"add2 .L", Enc::l, 0x05, 17, exec_add2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"sub_i .L", Enc::l, 0x06, 325, exec_sub_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"sub .L", Enc::l, 0x07, 321, exec_sub_L, 'L', Shape::r_x_r, ALL, 0},
    {"ssub_i .L", Enc::l, 0x0E, 309, exec_ssub_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"ssub .L", Enc::l, 0x0F, 307, exec_ssub_L, 'L', Shape::r_x_r, ALL, 0},
    {"sadd_i .L", Enc::l, 0x12, 254, exec_sadd_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"sadd .L", Enc::l, 0x13, 252, exec_sadd_L, 'L', Shape::r_x_r, ALL, 0},
    {"sub_x .L", Enc::l, 0x17, 322, exec_sub_x_L, 'L', Shape::x_r_r, ALL, 0},
    {"abs .L", Enc::l_unary, 0x00, 2, exec_abs_L, 'L', Shape::sub_x_r, ALL, 0},
    {"swap4 .L", Enc::l_unary, 0x01, 347, exec_swap4_L, 'L', Shape::sub_x_r, K3000_UP, 0},
    {"unpklu4 .L", Enc::l_unary, 0x02, 350, exec_unpklu4_L, 'L', Shape::sub_x_r, K3000_UP, 0},
    {"unpkhu4 .L", Enc::l_unary, 0x03, 348, exec_unpkhu4_L, 'L', Shape::sub_x_r, K3000_UP, 0},
    {"abs2 .L", Enc::l_unary, 0x04, 4, exec_abs2_L, 'L', Shape::sub_x_r, K3000_UP, 0},
    {"packlh2 .L", Enc::l, 0x1B, 248, exec_packlh2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"packhl2 .L", Enc::l, 0x1C, 245, exec_packhl2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"packh2 .L", Enc::l, 0x1E, 242, exec_packh2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"ssub_x .L", Enc::l, 0x1F, 308, exec_ssub_x_L, 'L', Shape::x_r_r, ALL, 0},
    {"add_ill .L", Enc::l, 0x20, 9, exec_add_ill_L, 'L', Shape::s5_pe_pe, ALL, 0},
    {"add_ll .L", Enc::l, 0x21, 7, exec_add_ll_L, 'L', Shape::x_pe_pe, ALL, 0},
    {"add_l .L", Enc::l, 0x23, 6, exec_add_l_L, 'L', Shape::r_x_pe, ALL, 0},
    {"sub_ill .L", Enc::l, 0x24, 326, exec_sub_ill_L, 'L', Shape::s5_pe_pe, ALL, 0},
    {"sub_l .L", Enc::l, 0x27, 323, exec_sub_l_L, 'L', Shape::r_x_pe, ALL, 0},
    {"addu_ll .L", Enc::l, 0x29, 34, exec_addu_ll_L, 'L', Shape::x_pe_pe, ALL, 0},
    {"addu_l .L", Enc::l, 0x2B, 33, exec_addu_l_L, 'L', Shape::r_x_pe, ALL, 0},
    {"ssub_ill .L", Enc::l, 0x2C, 310, exec_ssub_ill_L, 'L', Shape::s5_pe_pe, ALL, 0},
    {"subu_l .L", Enc::l, 0x2F, 345, exec_subu_l_L, 'L', Shape::r_x_pe, ALL, 0},
    {"sadd_ill .L", Enc::l, 0x30, 255, exec_sadd_ill_L, 'L', Shape::s5_pe_pe, ALL, 0},
    {"sadd_ll .L", Enc::l, 0x31, 253, exec_sadd_ll_L, 'L', Shape::x_pe_pe, ALL, 0},
    {"sub_xl .L", Enc::l, 0x37, 324, exec_sub_xl_L, 'L', Shape::x_r_pe, ALL, 0},
    {"subu_xl .L", Enc::l, 0x3F, 346, exec_subu_xl_L, 'L', Shape::x_r_pany, ALL, 0},
    {"min2 .L", Enc::l, 0x41, 117, exec_min2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"max2 .L", Enc::l, 0x42, 115, exec_max2_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"maxu4 .L", Enc::l, 0x43, 116, exec_maxu4_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"cmpgt_il .L", Enc::l, 0x44, 69, exec_cmpgt_il_L, 'L', Shape::s5_pe_r, ALL, 0},
    {"cmpgt_l .L", Enc::l, 0x45, 68, exec_cmpgt_l_L, 'L', Shape::x_pe_r, ALL, 0},
    {"cmpgt_i .L", Enc::l, 0x46, 67, exec_cmpgt_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"cmpgt .L", Enc::l, 0x47, 66, exec_cmpgt_L, 'L', Shape::r_x_r, ALL, 0},
    {"minu4 .L", Enc::l, 0x48, 118, exec_minu4_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"subc .L", Enc::l, 0x4B, 344, exec_subc_L, 'L', Shape::r_x_r, ALL, 0},
    {"cmpgtu_il .L", Enc::l, 0x4C, 74, exec_cmpgtu_il_L, 'L', Shape::u5_pe_r, ALL, 0},
    {"cmpgtu_l .L", Enc::l, 0x4D, 73, exec_cmpgtu_l_L, 'L', Shape::x_pe_r, ALL, 0},
    {"cmpgtu_i .L", Enc::l, 0x4E, 72, exec_cmpgtu_i_L, 'L', Shape::u5_x_r, ALL, 0},
    {"cmpgtu .L", Enc::l, 0x4F, 71, exec_cmpgtu_L, 'L', Shape::r_x_r, ALL, 0},
    {"cmpeq_il .L", Enc::l, 0x50, 63, exec_cmpeq_il_L, 'L', Shape::s5_pe_r, ALL, 0},
    {"cmpeq_l .L", Enc::l, 0x51, 62, exec_cmpeq_l_L, 'L', Shape::x_pe_r, ALL, 0},
    {"cmpeq_i .L", Enc::l, 0x52, 61, exec_cmpeq_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"cmpeq .L", Enc::l, 0x53, 60, exec_cmpeq_L, 'L', Shape::r_x_r, ALL, 0},
    {"cmplt_il .L", Enc::l, 0x54, 79, exec_cmplt_il_L, 'L', Shape::s5_pe_r, ALL, 0},
    {"cmplt_l .L", Enc::l, 0x55, 78, exec_cmplt_l_L, 'L', Shape::x_pe_r, ALL, 0},
    {"cmplt_i .L", Enc::l, 0x56, 77, exec_cmplt_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"cmplt .L", Enc::l, 0x57, 76, exec_cmplt_L, 'L', Shape::r_x_r, ALL, 0},
    {"subabs4 .L", Enc::l, 0x5A, 339, exec_subabs4_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"cmpltu_il .L", Enc::l, 0x5C, 83, exec_cmpltu_il_L, 'L', Shape::u5_pe_r, ALL, 0},
    {"cmpltu_l .L", Enc::l, 0x5D, 82, exec_cmpltu_l_L, 'L', Shape::x_pe_r, ALL, 0},
    {"cmpltu_i .L", Enc::l, 0x5E, 81, exec_cmpltu_i_L, 'L', Shape::u5_x_r, ALL, 0},
    {"cmpltu .L", Enc::l, 0x5F, 80, exec_cmpltu_L, 'L', Shape::r_x_r, ALL, 0},
    {"shlmb .L", Enc::l, 0x61, 270, exec_shlmb_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"shrmb .L", Enc::l, 0x62, 278, exec_shrmb_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"add4 .D", Enc::l, 0x65, 19, exec_add4_D, 'L', Shape::r_x_r, K3000_UP, 0},
    {"sub4 .L", Enc::l, 0x66, 336, exec_sub4_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"packl4 .L", Enc::l, 0x68, 247, exec_packl4_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"packh4 .L", Enc::l, 0x69, 244, exec_packh4_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"lmbd .L", Enc::l, 0x6B, 113, exec_lmbd_L, 'L', Shape::r_x_r, ALL, 0},
    {"xor_i .L", Enc::l, 0x6E, 353, exec_xor_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"xor .L", Enc::l, 0x6F, 352, exec_xor_L, 'L', Shape::r_x_r, ALL, 0},
    {"and_i .L", Enc::l, 0x7A, 36, exec_and_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"and .L", Enc::l, 0x7B, 35, exec_and_L, 'L', Shape::r_x_r, ALL, 0},
    {"andn .L", Enc::l, 0x7C, 41, exec_andn_L, 'L', Shape::r_x_r, K3000_UP, 0},
    {"or_i .L", Enc::l, 0x7E, 233, exec_or_i_L, 'L', Shape::s5_x_r, ALL, 0},
    {"or .L", Enc::l, 0x7F, 232, exec_or_L, 'L', Shape::r_x_r, ALL, 0},

    // .S register encoding.
    {"add2 .S", Enc::s, 0x01, 16, exec_add2_S, 'S', Shape::r_x_r, ALL, 0},
    {"add_i .S", Enc::s, 0x06, 11, exec_add_i_S, 'S', Shape::s5_x_r, ALL, 0},
    {"add .S", Enc::s, 0x07, 10, exec_add_S, 'S', Shape::r_x_r, ALL, 0},
    {"packhl2 .S", Enc::s, 0x08, 246, exec_packhl2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"packh2 .S", Enc::s, 0x09, 243, exec_packh2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"xor_i .S", Enc::s, 0x0A, 355, exec_xor_i_S, 'S', Shape::s5_x_r, ALL, 0},
    {"xor .S", Enc::s, 0x0B, 354, exec_xor_S, 'S', Shape::r_x_r, ALL, 0},
    {"packlh2 .S", Enc::s, 0x10, 249, exec_packlh2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"sub2 .S", Enc::s, 0x11, 333, exec_sub2_S, 'S', Shape::r_x_r, ALL, 0},
    {"shl_il .S", Enc::s, 0x12, 269, exec_shl_il_S, 'S', Shape::r_x_pe, ALL, 0},
    {"shl_l .S", Enc::s, 0x13, 266, exec_shl_l_S, 'S', Shape::r_x_pe, ALL, 0},
    {"cmpgt2 .L", Enc::s, 0x14, 70, exec_cmpgt2_L, 'S', Shape::r_x_r, K3000_UP, 0},
    {"cmpgtu4 .L", Enc::s, 0x15, 75, exec_cmpgtu4_L, 'S', Shape::r_x_r, K3000_UP, 0},
    {"sub_i .S", Enc::s, 0x16, 328, exec_sub_i_S, 'S', Shape::s5_x_r, ALL, 0},
    {"sub .S", Enc::s, 0x17, 327, exec_sub_S, 'S', Shape::r_x_r, ALL, 0},
    {"shr2_i .S", Enc::s, 0x18, 277, exec_shr2_i_S, 'S', Shape::u5_x_r, K3000_UP, 0},
    {"shru2_i .S", Enc::s, 0x19, 285, exec_shru2_i_S, 'S', Shape::u5_x_r, K3000_UP, 0},
    {"or_i .S", Enc::s, 0x1A, 235, exec_or_i_S, 'S', Shape::s5_x_r, ALL, 0},
    {"or .S", Enc::s, 0x1B, 234, exec_or_S, 'S', Shape::r_x_r, ALL, 0},
    {"cmpeq4 .L", Enc::s, 0x1C, 65, exec_cmpeq4_L, 'S', Shape::r_x_r, K3000_UP, 0},
    {"cmpeq2 .L", Enc::s, 0x1D, 64, exec_cmpeq2_L, 'S', Shape::r_x_r, K3000_UP, 0},
    {"and_i .S", Enc::s, 0x1E, 38, exec_and_i_S, 'S', Shape::s5_x_r, ALL, 0},
    {"and .S", Enc::s, 0x1F, 37, exec_and_S, 'S', Shape::r_x_r, ALL, 0},
    {"sadd .S", Enc::s, 0x20, 256, exec_sadd_S, 'S', Shape::r_x_r, ALL, 0},
    {"sshl_i .S", Enc::s, 0x22, 303, exec_sshl_i_S, 'S', Shape::u5_x_r, ALL, 0},
    {"sshl .S", Enc::s, 0x23, 302, exec_sshl_S, 'S', Shape::r_x_r, ALL, 0},
    {"shru_ill .S", Enc::s, 0x24, 283, exec_shru_ill_S, 'S', Shape::u5_pe_pe, ALL, 0},
    {"shru_ll .S", Enc::s, 0x25, 281, exec_shru_ll_S, 'S', Shape::r_pe_pe, ALL, 0},
    {"shru_i .S", Enc::s, 0x26, 282, exec_shru_i_S, 'S', Shape::u5_x_r, ALL, 0},
    {"shru .S", Enc::s, 0x27, 280, exec_shru_S, 'S', Shape::r_x_r, ALL, 0},
    {"extu .S", Enc::s, 0x2B, 96, exec_extu_S, 'S', Shape::r_x_r, ALL, 0},
    {"ext .S", Enc::s, 0x2F, 94, exec_ext_S, 'S', Shape::r_x_r, ALL, 0},
    {"shl_ill .S", Enc::s, 0x30, 268, exec_shl_ill_S, 'S', Shape::u5_pe_pe, ALL, 0},
    {"shl_ll .S", Enc::s, 0x31, 265, exec_shl_ll_S, 'S', Shape::r_pe_pe, ALL, 0},
    {"shl_i .S", Enc::s, 0x32, 267, exec_shl_i_S, 'S', Shape::u5_x_r, ALL, 0},
    {"shl .S", Enc::s, 0x33, 264, exec_shl_S, 'S', Shape::r_x_r, ALL, 0},
    {"shr_ill .S", Enc::s, 0x34, 275, exec_shr_ill_S, 'S', Shape::u5_pe_pe, ALL, 0},
    {"shr_ll .S", Enc::s, 0x35, 273, exec_shr_ll_S, 'S', Shape::r_pe_pe, ALL, 0},
    {"shr_i .S", Enc::s, 0x36, 274, exec_shr_i_S, 'S', Shape::u5_x_r, ALL, 0},
    {"shr .S", Enc::s, 0x37, 272, exec_shr_S, 'S', Shape::r_x_r, ALL, 0},
    {"set .S", Enc::s, 0x3B, 262, exec_set_S, 'S', Shape::r_x_r, ALL, 0},
    {"clr .S", Enc::s, 0x3F, 59, exec_clr_S, 'S', Shape::r_x_r, ALL, 0},
    // .S K3000 register encoding.
    {"sadd2 .S", Enc::s_ext, 0x0, 257, exec_sadd2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"saddus2 .S", Enc::s_ext, 0x1, 259, exec_saddus2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"spack2 .S", Enc::s_ext, 0x2, 292, exec_spack2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"saddu4 .S", Enc::s_ext, 0x3, 258, exec_saddu4_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"spacku4 .S", Enc::s_ext, 0x4, 293, exec_spacku4_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"sub_r .S", Enc::s_ext, 0x5, 331, exec_sub_r_S, 'S', Shape::r_x_r, ALL, 0},
    {"andn .S", Enc::s_ext, 0x6, 43, exec_andn_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"shr2 .S", Enc::s_ext, 0x7, 276, exec_shr2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"shru2 .S", Enc::s_ext, 0x8, 284, exec_shru2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"shlmb .S", Enc::s_ext, 0x9, 271, exec_shlmb_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"shrmb .S", Enc::s_ext, 0xA, 279, exec_shrmb_S, 'S', Shape::r_x_r, K3000_UP, 0},
    {"dmv .S", Enc::s_ext, 0xB, 550, exec_dmv_S, 'S', Shape::r_x_pany, FERRIN_UP, 0},
    {"min2 .S", Enc::s_ext, 0xC, 543, exec_min2_S, 'S', Shape::r_x_r, FERRIN_UP, 0},
    {"max2 .S", Enc::s_ext, 0xD, 542, exec_max2_S, 'S', Shape::r_x_r, FERRIN_UP, 0},
    {"add .S (40-bit)", Enc::s_ext, 0xE, 522, exec_add_ll_L, 'S', Shape::r_r_x1_pany, FERRIN_UP, 0},
    {"pack2 .S", Enc::s_ext, 0xF, 241, exec_pack2_S, 'S', Shape::r_x_r, K3000_UP, 0},
    // .S unary encoding.
    {"unpklu4 .S", Enc::s_unary, 0x02, 351, exec_unpklu4_S, 'S', Shape::sub_x_r, K3000_UP, 0},
    {"unpkhu4 .S", Enc::s_unary, 0x03, 349, exec_unpkhu4_S, 'S', Shape::sub_x_r, K3000_UP, 0},

    // .D encoding 1.
    {"add .D", Enc::d, 0x10, 12, exec_add_D, 'D', Shape::r_r_r, ALL, 0},
    {"sub .D", Enc::d, 0x11, 329, exec_sub_D, 'D', Shape::r_r_r, ALL, 0},
    {"add_u .D", Enc::d, 0x12, 13, exec_add_u_D, 'D', Shape::u5_r_r, ALL, 0},
    {"sub_i .D", Enc::d, 0x13, 330, exec_sub_i_D, 'D', Shape::u5_r_r, ALL, 0},
    {"addab .D", Enc::d, 0x30, 20, exec_addab_D, 'D', Shape::base, ALL, 0},
    {"subab .D", Enc::d, 0x31, 337, exec_subab_D, 'D', Shape::base, ALL, 0},
    {"addab_i .D", Enc::d, 0x32, 21, exec_addab_i_D, 'D', Shape::base_off, ALL, 0},
    {"subab_i .D", Enc::d, 0x33, 338, exec_subab_i_D, 'D', Shape::base_off, ALL, 0},
    {"addah .D", Enc::d, 0x34, 24, exec_addah_D, 'D', Shape::base, ALL, 0},
    {"subah .D", Enc::d, 0x35, 340, exec_subah_D, 'D', Shape::base, ALL, 0},
    {"addah_i .D", Enc::d, 0x36, 25, exec_addah_i_D, 'D', Shape::base_off, ALL, 1},
    {"subah_i .D", Enc::d, 0x37, 341, exec_subah_i_D, 'D', Shape::base_off, ALL, 1},
    {"addaw .D", Enc::d, 0x38, 26, exec_addaw_D, 'D', Shape::base, ALL, 0},
    {"subaw .D", Enc::d, 0x39, 342, exec_subaw_D, 'D', Shape::base, ALL, 0},
    {"addaw_i .D", Enc::d, 0x3A, 27, exec_addaw_i_D, 'D', Shape::base_off, ALL, 2},
    {"subaw_i .D", Enc::d, 0x3B, 343, exec_subaw_i_D, 'D', Shape::base_off, ALL, 2},
    {"addad .D", Enc::d, 0x3C, 22, exec_addad_D, 'D', Shape::base, NOT_K1000, 0},
    {"addad_i .D", Enc::d, 0x3D, 23, exec_addad_i_D, 'D', Shape::base_off, NOT_K1000, 3},
    // .D encoding 2.
    {"andn .D", Enc::d_ext, 0x0, 42, exec_andn_D, 'D', Shape::r_x_r, K3000_UP, 0},
    {"or .D", Enc::d_ext, 0x2, 236, exec_or_D, 'D', Shape::r_x_r, K3000_UP, 0},
    {"or_i .D", Enc::d_ext, 0x3, 237, exec_or_i_D, 'D', Shape::s5_x_r, K3000_UP, 0},
    {"add2 .D", Enc::d_ext, 0x4, 18, exec_add2_D, 'D', Shape::r_x_r, K3000_UP, 0},
    {"sub2 .D", Enc::d_ext, 0x5, 335, exec_sub2_D, 'D', Shape::r_x_r, K3000_UP, 0},
    {"and .D", Enc::d_ext, 0x6, 39, exec_and_D, 'D', Shape::r_x_r, K3000_UP, 0},
    {"and_i .D", Enc::d_ext, 0x7, 40, exec_and_i_D, 'D', Shape::s5_x_r, K3000_UP, 0},
    {"add_e .D", Enc::d_ext, 0xA, 14, exec_add_e_D, 'D', Shape::r_x_r, ALL, 0},
    {"add_i_e .D", Enc::d_ext, 0xB, 15, exec_add_i_e_D, 'D', Shape::s5_x_r, ALL, 0},
    {"sub_r .D", Enc::d_ext, 0xC, 332, exec_sub_r_D, 'D', Shape::r_x_r, ALL, 0},
    {"xor .D", Enc::d_ext, 0xE, 356, exec_xor_D, 'D', Shape::r_x_r, K3000_UP, 0},
    {"xor_i .D", Enc::d_ext, 0xF, 357, exec_xor_i_D, 'D', Shape::s5_x_r, K3000_UP, 0},
};

// The field values of one generated word. The expected record is computed from these and not by
// reading the word back, so they must match what was really encoded; that is why x is reset when
// it is not written.
struct Fields {
  uint32_t creg, dst, src2, src1, x, s;
};

// Builds the word with its opcode bits only. The caller fills in the condition, registers, side
// and cross-path bit afterwards.
enc::Word format_word(const Row& row) {
  switch (row.enc) {
    case Enc::l: return enc::l_op(row.op);
    case Enc::l_unary: return enc::l_unary(row.op);
    case Enc::s: return enc::s_op(row.op);
    case Enc::s_ext: return enc::s_ext(row.op);
    case Enc::s_unary: return enc::s_unary(row.op);
    case Enc::d: return enc::d_op(row.op);
    case Enc::d_ext: return enc::d_ext(row.op);
  }
  // Every enumerator returns inside the switch. This is left for a value outside the enum and
  // keeps the function from ending without a return.
  return enc::Word();
}

// In these two encodings the src1 field selects the operation, so writing a random src1 would turn
// the word into another instruction.
bool unary(const Row& row) { return row.enc == Enc::l_unary || row.enc == Enc::s_unary; }

// Shapes whose pair fields must be even, and whose x bit must be 0.
bool even_dst(Shape s) {
  // Pair shapes that may be named by any register (x_r_pany, r_x_pany, r_r_x1_pany) are left out
  // on purpose: an odd dst is legal there.
  return s == Shape::r_x_pe || s == Shape::x_r_pe || s == Shape::x_pe_pe || s == Shape::s5_pe_pe ||
         s == Shape::u5_pe_pe || s == Shape::r_pe_pe;
}
// The shapes with a 40-bit src2, whatever their destination. x_pe_r, s5_pe_r and u5_pe_r are here
// but not in even_dst, because their result is a single register.
bool even_src2(Shape s) {
  return s == Shape::x_pe_pe || s == Shape::s5_pe_pe || s == Shape::u5_pe_pe || s == Shape::r_pe_pe ||
         s == Shape::x_pe_r || s == Shape::s5_pe_r || s == Shape::u5_pe_r;
}
bool no_cross(Shape s) {
  // x_pe_pe and x_pe_r are absent since their x bit crosses src1. The shapes of .D encoding 1 have
  // no cross path either, but need no entry: the sweep does not write x into those words.
  return s == Shape::s5_pe_pe || s == Shape::u5_pe_pe || s == Shape::r_pe_pe || s == Shape::s5_pe_r ||
         s == Shape::u5_pe_r;
}
bool pair_dst(Shape s) {
  // Decides whether the write mask covers a second register. It is wider than even_dst because the
  // pany shapes also write a pair when dst is even.
  return even_dst(s) || s == Shape::x_r_pany || s == Shape::r_x_pany || s == Shape::r_r_x1_pany;
}
bool src1_crossed(Shape s) {
  // No shape is in both this list and src2_crossed, so one x bit moves one operand at most. A
  // shape in neither list reads both operands from its own side.
  return s == Shape::x_r_r || s == Shape::x_r_pe || s == Shape::x_r_pany || s == Shape::x_pe_pe ||
         s == Shape::x_pe_r || s == Shape::r_r_x1_pany;
}
bool src2_crossed(Shape s) {
  // The constant and unary shapes belong here too: their src1 field is a number, but src2 still
  // follows the x bit.
  return s == Shape::r_x_r || s == Shape::s5_x_r || s == Shape::u5_x_r || s == Shape::r_x_pe ||
         s == Shape::sub_x_r || s == Shape::r_x_pany;
}

uint32_t unit_bits_of(char unit, uint32_t s) {
  // Each side has four bits, with L at bit 0, D at bit 2 and S at bit 3. Any letter other than L
  // or D is taken as S, so a row for a new unit needs its own case here.
  const uint32_t code = unit == 'L' ? 0x01 : unit == 'D' ? 0x04 : 0x08;
  // Side 1 uses the next four bits: D gives 0x04 on side 0 and 0x40 on side 1.
  return code << (4 * s);
}

// The tests call decode() for the identifier and then look at rec_ for the rest of the result. The
// rec_ checks therefore describe the decode just before them and must not be moved past another
// one.
class IntDecode : public ksim_test::DecodeWordTest {};

// Crosses each row with each configuration and sixteen generated words. A word the row should
// accept has its whole record checked; for a word it should reject, the identifier merely has to
// differ.
TEST_F(IntDecode, EveryRowOnEveryConfiguration) {
  // The fixed seed makes a failure repeat on the next run. One generator serves the whole sweep,
  // so inserting a row changes the random words drawn for the rows after it.
  std::mt19937 rng(8);
  for (const Row& row : kRows) {
    for (uint32_t config : ksim_test::kAllConfigs) {
      for (int i = 0; i < 16; ++i) {
        Fields f{};
        // The remainder is 0-13, which already keeps out 14 and 15, so 1 is the one value that has
        // to be drawn again. Zero stays in and covers the unconditional form.
        do f.creg = rng() % 14; while (f.creg == 1);  // 0001 and 1110 have meanings of their own
        f.dst = rng() % 32;
        f.src2 = rng() % 32;
        // For unary rows the sub-code is recorded as src1, because the record is still expected to
        // hold a src1 reference built from that field.
        f.src1 = unary(row) ? row.op : rng() % 32;
        f.x = rng() % 2;
        f.s = rng() % 2;
        // Mostly well-formed words; every fourth breaks the even-register and no-cross rules.
        const bool strict = i % 4 != 3;
        // Clearing bit 0 turns an odd number into the even half of its pair, for example 7 into 6.
        // Even numbers are unchanged.
        if (strict && even_dst(row.shape)) f.dst &= ~1u;
        if (strict && even_src2(row.shape)) f.src2 &= ~1u;
        if (strict && no_cross(row.shape)) f.x = 0;
        enc::Word w = format_word(row);
        w.cond(f.creg).dst(f.dst).src2(f.src2).side(f.s);
        // Skipped for unary rows, where the builder has already placed the sub-code.
        if (!unary(row)) w.src1(f.src1);
        // Writing x into encoding 1 would change the operation. Clearing f.x in the other branch
        // matters as much: the operand sides and the cross mask below are computed from it.
        if (row.enc != Enc::d) w.x(f.x);
        else f.x = 0;  // bit 12 is part of the opcode of encoding 1
        const uint32_t word = w;
        SCOPED_TRACE(std::string(row.name) + " config " + std::to_string(config) + " word " +
                     std::to_string(word));

        // Worked out from the fields and not from strict, because a word from the unrestricted
        // quarter can still be well formed by chance, for example with dst 6 and x 0.
        const bool well_formed = !(even_dst(row.shape) && (f.dst & 1)) &&
                                 !(even_src2(row.shape) && (f.src2 & 1)) && !(no_cross(row.shape) && f.x);
        // Both conditions are needed: the generation must have the row, and the word must keep the
        // register rules of its shape.
        bool present = (config & row.gate) != 0 && well_formed;
        // With the old floating-point encodings abssp ignores its sub-op and takes these words.
        if (row.enc == Enc::s_unary && (config & ISA_FP_OLD)) present = false;
        const int id = decode(config, word);
        if (!present) {
          // Another form may rightly own the word, so requiring INSN_SIM_ERROR here would be too
          // strict. The test claims no more than that this row did not take it.
          EXPECT_NE(id, row.id);
          continue;
        }
        // A wrong identifier makes every following comparison meaningless, so ASSERT leaves the
        // test here. It also ends the sweep, so later rows stay unchecked until this one is
        // repaired.
        ASSERT_EQ(id, row.id);
        // An unconditional record runs the variant of the row's handler that tests no predicate.
        const Handler plain = row.handler ? row.handler : exec_illegal_opcode;
        // The unconditional variant is expected for condition field 0 alone. A conditional record
        // must keep the handler that tests its predicate.
        EXPECT_EQ(rec_.handler, f.creg == 0 ? unconditional_variant(plain) : plain);
        EXPECT_EQ(rec_.unit_bits, unit_bits_of(row.unit, f.s));
        EXPECT_EQ(rec_.dst, reg_ref(f.s, f.dst));
        // XOR with x picks the opposite side: side 1 with x 1 reads side 0. The reference is
        // compared even when the field is a constant or sub-code, so the decoder has to fill it
        // for those shapes too.
        EXPECT_EQ(rec_.src1, reg_ref(src1_crossed(row.shape) ? f.s ^ f.x : f.s, f.src1));
        EXPECT_EQ(rec_.src2, reg_ref(src2_crossed(row.shape) ? f.s ^ f.x : f.s, f.src2));
        // The mask holds the register number but not its side: src2 4 read across gives 0x10 from
        // either side. With x 0 the shifted value is 0, so no separate test of x is needed.
        uint32_t cross = 0;
        if (src1_crossed(row.shape)) cross = f.x << f.src1;
        if (src2_crossed(row.shape)) cross = f.x << f.src2;
        EXPECT_EQ(rec_.cross_read_bits, cross);
        uint32_t write = 1u << f.dst;
        // For an even dst this adds the next register, so 6 gives 0xC0. For an odd one dst | 1 is
        // dst itself and the mask keeps one bit, which is the rule for the pany shapes.
        if (pair_dst(row.shape)) write |= 1u << (f.dst | 1);
        EXPECT_EQ(rec_.write_bits, write);
        // This value and the length and nop count below are the same for every row of the table. A
        // form with another timing or with built-in idle cycles needs a test of its own, as the
        // branches have.
        EXPECT_EQ(rec_.cycle_offset, 1u);
        EXPECT_EQ(rec_.length, 4u);
        EXPECT_EQ(rec_.nop_cycles, 0u);
        EXPECT_EQ(rec_.side, f.s);
        // Index 0 is compared as well, so an unconditional record must still carry its entry of
        // the table and not a null predicate.
        EXPECT_EQ(rec_.predicate, pred_table[f.creg]);
        switch (row.shape) {
          case Shape::s5_x_r:
          case Shape::s5_pe_pe:
          case Shape::s5_pe_r:
            // Sign-extends the five-bit field: 0x10 moves to 0x80000000 and comes back as
            // 0xFFFFFFF0, while 0x0F stays 15. The left shift is done on the unsigned value
            // because shifting into the sign bit of a signed one is a trap before C++20.
            EXPECT_EQ(rec_.const2, static_cast<uint32_t>(static_cast<int32_t>(f.src1 << 27) >> 27));
            break;
          case Shape::u5_x_r:
          case Shape::u5_pe_pe:
          case Shape::u5_pe_r:
          case Shape::u5_r_r:
            // The same bits without sign extension: a field of 0x1F must give 31 here, where the
            // signed shapes expect 0xFFFFFFFF.
            EXPECT_EQ(rec_.const0, f.src1);
            break;
          case Shape::base:
          case Shape::base_off:
            // For src2 5 on side 1 this is 37, the position of that register when the second side
            // follows the 32 registers of the first.
            EXPECT_EQ(rec_.const0, f.src2 + 32 * f.s);
            // Depends on the register number alone, so 4-7 of both sides give 1. It says that the
            // base can be a circular one, whatever the current addressing mode is.
            EXPECT_EQ(rec_.circ_reg, f.src2 >= 4 && f.src2 <= 7 ? 1u : 0u);
            if (row.shape == Shape::base_off) {
              // Checked for the offset shape alone. In the plain base shape src1 is a register and
              // const1 has no expected value.
              EXPECT_EQ(rec_.const1, f.src1 << row.scale);
            }
            break;
          // The remaining shapes take both operands from registers, so there is no constant to
          // compare.
          default:
            break;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Words worth naming one by one
// ---------------------------------------------------------------------------------------------

constexpr uint32_t K1000 = 0x01, K1000_NEW = 0x02, K5000 = 0x05, K3000 = 0x11, K3000_NEW = 0x12,
                   LUMET = 0x45, FERRIN = 0x31, FERRIN_FP = 0x75, FERRIN_FP_NEW = 0x7A;

// Covers .L forms whose acceptance rules do not fit a table row, mostly because the old and new
// encodings treat unused fields differently. Each word is tried where it must decode and again
// where it must be refused.
TEST_F(IntDecode, LongAndUnaryFormsOfTheLUnit) {
  // sat: the old encoding ignores src1; the new one requires 0; both need x = 0 and an even src2.
  const uint32_t sat = enc::l_op(0x40).dst(3).src2(4).src1(5);
  EXPECT_EQ(decode(K1000, sat), 260);
  EXPECT_EQ(rec_.handler, unconditional_variant(exec_sat_L));
  // Bit 3 alone: the pair rule dst | 1 leaves 3 unchanged. The table shapes with an even pair
  // would have refused this destination.
  EXPECT_EQ(rec_.write_bits, 0x8u);  // an odd destination books one register
  EXPECT_EQ(decode(K1000_NEW, sat), INSN_SIM_ERROR);
  // The same form with src1 left at 0, which shows that the refusal above came from the src1 value
  // and not from the configuration lacking sat.
  EXPECT_EQ(decode(K1000_NEW, enc::l_op(0x40).dst(3).src2(4)), 260);
  EXPECT_EQ(decode(K1000, enc::l_op(0x40).dst(3).src2(5)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K1000, enc::l_op(0x40).dst(3).src2(4).x(1)), INSN_SIM_ERROR);

  // norm with src1 = 3: old encoding only.
  const uint32_t norm = enc::l_op(0x63).dst(1).src2(2).src1(3).x(1);
  EXPECT_EQ(decode(K1000, norm), 230);
  // The word is on side 0 with x set, so register 2 is read from side 1. The nonzero src1 takes no
  // part in choosing the operand.
  EXPECT_EQ(rec_.src2, reg_ref(1, 2));
  EXPECT_EQ(decode(K1000_NEW, norm), INSN_SIM_ERROR);

  // norm_l with x = 1 and an odd src2 under the old encoding: the named register of its own side.
  const uint32_t norm_l = enc::l_op(0x60).dst(1).src2(5).x(1);
  EXPECT_EQ(decode(K1000, norm_l), 231);
  // Under the old encoding neither the x bit nor the odd number is refused: the reference stays on
  // side 0 and register 5 is not rounded down to 4.
  EXPECT_EQ(rec_.src2, reg_ref(0, 5));
  EXPECT_EQ(rec_.cross_read_bits, 0u);
  EXPECT_EQ(decode(K1000_NEW, norm_l), INSN_SIM_ERROR);
  // The new encoding takes the form once x is 0 and src2 is even.
  EXPECT_EQ(decode(K1000_NEW, enc::l_op(0x60).dst(1).src2(4)), 231);

  // abs_l: sub-code 0, x = 0, even pairs.
  EXPECT_EQ(decode(K1000, enc::l_op(0x38).dst(6).src2(8)), 3);
  // The pair 6 and 7, that is bits 6 and 7.
  EXPECT_EQ(rec_.write_bits, 0xC0u);
  EXPECT_EQ(decode(K1000, enc::l_op(0x38).dst(6).src2(8).src1(1)), INSN_SIM_ERROR);

  // lmbd_i: only bit 13 of the constant.
  EXPECT_EQ(decode(K1000, enc::l_op(0x6A).dst(1).src2(2).src1(1)), 114);
  EXPECT_EQ(rec_.const0, 1u);
  EXPECT_EQ(decode(K1000, enc::l_op(0x6A).dst(1).src2(2).src1(0)), 114);
  EXPECT_EQ(rec_.const0, 0u);
  EXPECT_EQ(decode(K1000, enc::l_op(0x6A).dst(1).src2(2).src1(2)), INSN_SIM_ERROR);

  // An unused sub-code of the unary group; swap4 on K3000 only.
  for (uint32_t config : ksim_test::kAllConfigs) EXPECT_EQ(decode(config, enc::l_unary(6).dst(1).src2(2)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K3000, enc::l_unary(1).dst(1).src2(2)), 347);
  EXPECT_EQ(decode(K1000, enc::l_unary(1).dst(1).src2(2)), INSN_SIM_ERROR);

  // mvk .L: its constant is the src2 field.
  EXPECT_EQ(decode(K3000, enc::l_unary(5).dst(1).src2(0x10)), 224);
  EXPECT_EQ(rec_.const2, 0xFFFFFFF0u);

  // add4 .D is a .L form.
  EXPECT_EQ(decode(K3000, enc::l_op(0x65).dst(1).src2(2).src1(3)), 19);
  EXPECT_EQ(rec_.unit_bits, 0x01u);

  // add .L on B with x = 1.
  EXPECT_EQ(decode(K1000, enc::l_op(0x03).side(1).x(1).dst(1).src2(4).src1(3)), 5);
  // Compared with addresses in reg_file and not with reg_ref, so this case also pins down the
  // layout the other expectations rely on: side 0 at 0-31 and side 1 at 32-63.
  EXPECT_EQ(rec_.src2, &reg_file[4]);
  EXPECT_EQ(rec_.src1, &reg_file[32 + 3]);
  EXPECT_EQ(rec_.dst, &reg_file[32 + 1]);
  // The crossed operand is register 4, giving bit 4. Being on side 1 shows up in unit_bits, 0x01
  // shifted to 0x10, and not in the read or write masks.
  EXPECT_EQ(rec_.cross_read_bits, 0x10u);
  EXPECT_EQ(rec_.write_bits, 0x2u);
  EXPECT_EQ(rec_.unit_bits, 0x10u);
}

// Gives fixed numbers for the address and constant forms that the sweep checks by formula, then
// covers the add-constant forms, which have no row in the table.
TEST_F(IntDecode, AddressAndConstantFormsOfTheDUnit) {
  // Base register 5 on side 1 is index 5 + 32 = 37, and the word offset 3 is scaled to 3 << 2 =
  // 12.
  EXPECT_EQ(decode(K1000, enc::d_op(0x3A).side(1).dst(1).src2(5).src1(3)), 27);
  EXPECT_EQ(rec_.const0, 37u);
  EXPECT_EQ(rec_.const1, 12u);
  EXPECT_EQ(rec_.circ_reg, 1u);
  EXPECT_EQ(rec_.unit_bits, 0x40u);
  // Register 8 lies just outside 4-7, so it cannot be a circular base.
  EXPECT_EQ(decode(K1000, enc::d_op(0x30).dst(1).src2(8).src1(3)), 20);
  EXPECT_EQ(rec_.circ_reg, 0u);
  // The double-word form is missing on K1000 but present on both K3000 and K5000, so its gate is
  // wider than that of the K3000 packed-data forms.
  EXPECT_EQ(decode(K1000, enc::d_op(0x3C).dst(1).src2(4)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K3000, enc::d_op(0x3C).dst(1).src2(4)), 22);
  EXPECT_EQ(decode(K5000, enc::d_op(0x3C).dst(1).src2(4)), 22);
  EXPECT_EQ(decode(K1000, enc::d_ext(0xB).dst(1).src2(2).src1(0x10)), 15);
  EXPECT_EQ(rec_.const2, 0xFFFFFFF0u);
  // The same field value 0x10 as in the previous word, but this form reads it unsigned: 16 in
  // const0 instead of -16 in const2.
  EXPECT_EQ(decode(K1000, enc::d_op(0x12).dst(1).src2(2).src1(0x10)), 13);
  EXPECT_EQ(rec_.const0, 16u);
  EXPECT_EQ(decode(K1000, enc::d_ext(0x6).dst(1).src2(2).src1(3)), INSN_SIM_ERROR);

  // The add-constant forms of Ferrin: B14 or B15 plus a scaled constant, no condition.
  const uint32_t addkw_a = enc::d_k15(7, 3).cond(enc::RESERVED).y(1).dst(4);
  // The constant 3 is scaled by 4 to 12. The condition field is part of what identifies the form,
  // so the record is expected to carry the unconditional entry pred_table[0] and the plain
  // handler.
  EXPECT_EQ(decode(FERRIN, addkw_a), 31);
  EXPECT_EQ(rec_.handler, exec_addkw_D);
  EXPECT_EQ(rec_.src1, reg_ref(1, 15));
  EXPECT_EQ(rec_.dst, reg_ref(0, 4));
  EXPECT_EQ(rec_.const0, 12u);
  // The base register is on side 1 while the instruction is on side 0, so bit 15 is booked as a
  // cross read although the operand was not chosen by an ordinary x bit.
  EXPECT_EQ(rec_.cross_read_bits, 0x8000u);
  EXPECT_EQ(rec_.write_bits, 0x10u);  // booked like addkb
  EXPECT_EQ(rec_.unit_bits, 0x04u);
  EXPECT_EQ(rec_.side, 0u);
  EXPECT_EQ(rec_.predicate, pred_table[0]);
  EXPECT_EQ(decode(FERRIN, enc::d_k15(7, 3).cond(enc::RESERVED).y(0).side(1).dst(4)), 31);
  EXPECT_EQ(rec_.src1, reg_ref(1, 14));
  // The instruction is now on the same side as its base register, so the read needs no cross path.
  EXPECT_EQ(rec_.cross_read_bits, 0u);
  EXPECT_EQ(rec_.unit_bits, 0x40u);
  EXPECT_EQ(decode(FERRIN, enc::d_k15(3, 0x7FFF).cond(enc::RESERVED).dst(7)), 29);
  // All fifteen bits set give 32767: the constant is unsigned and, in this form, unscaled.
  EXPECT_EQ(rec_.const0, 0x7FFFu);
  EXPECT_EQ(rec_.write_bits, 0x80u);
  EXPECT_EQ(decode(FERRIN_FP_NEW, enc::d_k15(5, 0x4001).cond(enc::RESERVED).dst(2)), 30);
  // The middle form scales by 2: 0x4001 << 1 is 0x8002. Its top constant bit is set too, and again
  // there is no sign extension.
  EXPECT_EQ(rec_.const0, 0x8002u);
  EXPECT_EQ(rec_.write_bits, 0x4u);
  // The same word elsewhere: the software breakpoint on K3000, not an add-constant form on K1000.
  EXPECT_EQ(decode(K3000, addkw_a), INSN_SWBP);
  // Excludes identifier 31 and leaves open which form, if one at all, takes the word here.
  EXPECT_NE(decode(K1000, addkw_a), 31);
}

// Covers constants that fill fields other than src1: the 16-bit constant of addk and the two
// five-bit positions of the field operations.
TEST_F(IntDecode, ConstantAndFieldFormsOfTheSUnit) {
  EXPECT_EQ(decode(K1000, enc::addk_s(0x7FFF).side(1).dst(3)), 28);
  EXPECT_EQ(rec_.handler, unconditional_variant(exec_addk_S));
  // The largest positive 16-bit constant. The next addk word has bit 15 set and must be extended
  // to 0xFFFF8123, so the two together check both signs.
  EXPECT_EQ(rec_.const2, 0x7FFFu);
  EXPECT_EQ(rec_.dst, reg_ref(1, 3));
  EXPECT_EQ(rec_.write_bits, 0x8u);
  EXPECT_EQ(rec_.unit_bits, 0x80u);
  EXPECT_EQ(decode(K1000, enc::addk_s(-0x7EDD).dst(3)), 28);  // bits 7-22 = 0x8123
  EXPECT_EQ(rec_.const2, 0xFFFF8123u);

  // clr_i on B with csta 4 and cstb 11; bit 12 belongs to cstb, so no cross path.
  EXPECT_EQ(decode(K1000, enc::s_field(3, 4, 11).side(1).dst(2).src2(3)), 58);
  EXPECT_EQ(rec_.handler, unconditional_variant(exec_clr_i_S));
  EXPECT_EQ(rec_.unit_bits, 0x80u);
  EXPECT_EQ(rec_.const0, 4u);
  EXPECT_EQ(rec_.const1, 11u);
  EXPECT_EQ(rec_.src2, reg_ref(1, 3));
  EXPECT_EQ(rec_.cross_read_bits, 0u);
  // With cstb 31 the word has bit 12 set, the bit that is x in other .S forms. No cross read may
  // be booked from it, which the earlier value 11 could not show because its top bit is 0.
  EXPECT_EQ(decode(K1000, enc::s_field(0, 0, 31).dst(2).src2(3)), 95);
  EXPECT_EQ(rec_.const1, 31u);
  EXPECT_EQ(rec_.cross_read_bits, 0u);
  // The first argument of s_field selects the operation: 0 gives 95, 1 gives 93, 2 gives 261 and 3
  // gives 58.
  EXPECT_EQ(decode(K1000, enc::s_field(1, 1, 2).dst(2).src2(3)), 93);
  EXPECT_EQ(decode(K1000, enc::s_field(2, 1, 2).dst(2).src2(3)), 261);
}

// Displacements are encoded in words and stored in bytes, so the expected const2 is the encoded
// count times 4. The same words are also tried on several generations, since the condition field
// changes which form they are.
TEST_F(IntDecode, BranchFormsOfTheSUnit) {
  EXPECT_EQ(decode(K1000, enc::b_s(0x1234)), 46);
  // 0x1234 words times 4 is 0x48D0 bytes. The branch is unconditional, so path_mark stays 0.
  EXPECT_EQ(rec_.const2, 0x48D0u);
  EXPECT_EQ(rec_.write_bits, 0u);
  EXPECT_EQ(rec_.unit_bits, 0x08u);
  EXPECT_EQ(rec_.path_mark, 0u);
  EXPECT_EQ(decode(K1000, enc::b_s(-0x100000).cond(enc::NOT_B0)), 46);
  // The most negative 21-bit displacement: -0x100000 words is -0x400000 bytes. Extending the sign
  // from a wrong bit would fail here and pass with small values.
  EXPECT_EQ(rec_.const2, 0xFFC00000u);
  // The condition makes this branch one that may fall through, and that is the difference from the
  // unconditional b above.
  EXPECT_EQ(rec_.path_mark, 1u);
  EXPECT_EQ(decode(FERRIN, enc::b_s(4).side(1)), 46);
  // Not the 0x80 that unit_bits_of gives for S on side 1. A plain b on Ferrin has its own expected
  // bit, while callp below keeps 0x80.
  EXPECT_EQ(rec_.unit_bits, 0x400u);

  // b with condition 0001: callp on Ferrin, the software breakpoint on K3000, b on K1000.
  const uint32_t callp = enc::b_s(0x40).cond(enc::RESERVED).side(1);
  // Condition value 0001 selects the form and is no predicate, hence pred_table[0]. The record
  // also writes register 3 of its own side, idles for five cycles and is marked as a call without
  // asking the function-entry hook.
  EXPECT_EQ(decode(FERRIN, callp), 57);
  EXPECT_EQ(rec_.dst, reg_ref(1, 3));
  EXPECT_EQ(rec_.const2, 0x100u);
  EXPECT_EQ(rec_.write_bits, 0x8u);
  EXPECT_EQ(rec_.nop_cycles, 5u);
  EXPECT_EQ(rec_.call_mark, 1u);
  EXPECT_EQ(rec_.unit_bits, 0x80u);
  EXPECT_EQ(rec_.predicate, pred_table[0]);
  EXPECT_EQ(decode(K3000, callp), INSN_SWBP);
  // K1000 gives condition 0001 no special meaning in this word and decodes the ordinary branch.
  EXPECT_EQ(decode(K1000, callp), 46);
  // An addk word with condition 0001 is callp on every Ferrin configuration: the callp row leaves
  // bit 6 free, and its displacement runs over addk's constant and destination fields.
  const uint32_t addk_cond1 = enc::addk_s(0x40).cond(enc::RESERVED).dst(3);
  for (const uint32_t config : {FERRIN, 0x32u, FERRIN_FP, FERRIN_FP_NEW}) {
    EXPECT_EQ(decode(config, addk_cond1), 57) << std::hex << config;
    // Destination 3 lies directly above the 16-bit constant, so the two read together as 0x30040
    // words, or 0xC0100 bytes.
    EXPECT_EQ(rec_.const2, (3u << 16 | 0x40u) << 2);
    // Register 3 is expected because callp writes there, not because the dst field happens to hold
    // 3; the callp word built by b_s above gives the same register.
    EXPECT_EQ(rec_.dst, reg_ref(0, 3));
    EXPECT_EQ(rec_.nop_cycles, 5u);
    EXPECT_EQ(rec_.predicate, pred_table[0]);
  }
  EXPECT_EQ(decode(K3000, addk_cond1), INSN_SWBP);
  // The same addk fields with condition 0 decode as addk again, so the condition value is what
  // hands the word to callp.
  EXPECT_EQ(decode(FERRIN, enc::addk_s(0x40).dst(3)), 28);

  EXPECT_EQ(decode(K3000, enc::bnop_s(0x12, 5)), 54);
  // 0x12 words times 4. The header test further down uses the same encoded value and expects half
  // of this.
  EXPECT_EQ(rec_.const2, 0x48u);
  EXPECT_EQ(rec_.nop_cycles, 5u);
  EXPECT_EQ(decode(K1000, enc::bnop_s(0x12, 5)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K3000, enc::bdec_s(-1).dst(4)), 51);
  EXPECT_EQ(rec_.const2, 0xFFFFFFFCu);
  // No condition is set, yet the branch is marked as in the conditional case, since whether bdec
  // jumps depends on its register.
  EXPECT_EQ(rec_.path_mark, 1u);
  EXPECT_EQ(rec_.write_bits, 0x10u);
  EXPECT_EQ(decode(K3000, enc::bpos_s(3).dst(4)), 56);
  EXPECT_EQ(rec_.const2, 12u);

  EXPECT_EQ(decode(K3000, enc::addkpc_s(0x45 - 0x80, 3).side(1).dst(2)), 32);
  EXPECT_EQ(rec_.handler, exec_addkpc_S);
  // 0x45 - 0x80 is -59 words, so -236 bytes or 0xFFFFFF14. The constant is signed although it is
  // narrower than a branch displacement.
  EXPECT_EQ(rec_.const2, 0xFFFFFF14u);
  EXPECT_EQ(rec_.nop_cycles, 3u);
  EXPECT_EQ(rec_.unit_bits, 0x80u);
  EXPECT_EQ(rec_.write_bits, 0x4u);
  // addkpc is a side 1 form. On side 0 another row may take the word, so its exact identifier is
  // not fixed here.
  EXPECT_NE(decode(K3000, enc::addkpc_s(0x45 - 0x80, 3).side(0).dst(2)), 32);

  // Register branches.
  EXPECT_EQ(decode(K1000, enc::b_r_s().x(1).src2(9).src1(7)), 47);
  // The branch is on side 1, so x 1 leads to register 9 of side 0. The old encoding ignores the
  // nonzero src1 that the new one refuses below.
  EXPECT_EQ(rec_.src2, reg_ref(0, 9));
  EXPECT_EQ(rec_.cross_read_bits, 1u << 9);
  EXPECT_EQ(rec_.const1, 0xFFFFFFFCu);
  EXPECT_EQ(rec_.write_bits, 1u);
  EXPECT_EQ(decode(K1000_NEW, enc::b_r_s().src2(9).src1(7)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K1000_NEW, enc::b_r_s().src2(9)), 47);
  EXPECT_EQ(decode(FERRIN, enc::b_r_s().src2(9)), 47);
  // Ferrin expects bit 1 of this constant to be set where K1000 has it clear. Bit 0 is clear on
  // both.
  EXPECT_EQ(rec_.const1, 0xFFFFFFFEu);
  EXPECT_EQ(decode(K3000, enc::bnop_r_s(4).src2(9)), 55);
  EXPECT_EQ(rec_.nop_cycles, 4u);
  EXPECT_EQ(rec_.write_bits, 2u);
  for (uint32_t reg : {6u, 7u, 12u}) {
    // The control register number picks the identifier: 6 gives 49, 7 gives 50 and 12 gives 48.
    // They are not in numeric order, so the mapping cannot be replaced by an addition.
    const uint16_t id = reg == 6 ? 49 : reg == 7 ? 50 : 48;
    EXPECT_EQ(decode(K1000, enc::b_return_s(reg).cond(enc::A1)), id);
    EXPECT_EQ(rec_.src2, reg_ref(1, reg));
    EXPECT_EQ(rec_.unit_bits, 0x80u);
    EXPECT_EQ(rec_.predicate, pred_table[enc::A1]);
    EXPECT_EQ(rec_.path_mark, 1u);
    EXPECT_EQ(decode(FERRIN, enc::b_return_s(reg).cond(enc::A1)), id);
    // The identifier and condition are the same on both generations, but Ferrin must take the
    // predicate from the privileged group.
    EXPECT_EQ(rec_.predicate, pred_group_privileged[enc::A1]);
  }
}

// Displacement branches are marked as calls when they are decoded, by whether the target
// enters a function (the front end answers with call discovery on; 0 otherwise).
uint32_t function_entry_for_test;
// The hook receives an address and nothing else, so the address to match is kept in a variable of
// the namespace that the test sets before each decode.
int is_entry_for_test(uint32_t address) { return address == function_entry_for_test; }

// Decodes each branch three times: without the hook, with the hook naming its exact target, and
// with the hook naming the word after it. The mark may be set in the second case alone.
TEST_F(IntDecode, DisplacementBranchesIntoAFunctionAreCallSites) {
  // Displacements count from the start of the 32-byte fetch packet, not from the branch itself, so
  // the low five bits of kPc are cleared before the target is computed.
  const uint32_t packet = kPc & ~0x1Fu;
  // The hook is a global that outlives this test. It is put back at the end of every round,
  // because the next round begins by checking the behaviour without it.
  const auto saved = program_is_function_entry_hook;
  struct Case {
    uint32_t word;
    uint32_t displacement;
  };
  // The second number is the byte displacement, four times the encoded one: 0x40 gives 0x100 and 8
  // gives 0x20.
  const Case cases[] = {{enc::b_s(0x40), 0x100},
                        {enc::b_s(0x40).cond(enc::A1), 0x100},
                        {enc::bdec_s(8).dst(4), 0x20},
                        {enc::bpos_s(8).dst(4), 0x20},
                        {enc::bnop_s(0x40, 5), 0x100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_NE(decode(K3000, c.word), INSN_SIM_ERROR);
    EXPECT_EQ(rec_.call_mark, 0u);  // no answer without call discovery
    // The mark is set while decoding, so the hook and the address must be in place before decode()
    // runs.
    program_is_function_entry_hook = is_entry_for_test;
    function_entry_for_test = packet + c.displacement;
    decode(K3000, c.word);
    EXPECT_EQ(rec_.call_mark, 1u);
    // One word past the target. This shows that the mark follows the answer for the exact address
    // and not merely the presence of a hook.
    function_entry_for_test = packet + c.displacement + 4;
    decode(K3000, c.word);
    EXPECT_EQ(rec_.call_mark, 0u);
    // The checks above are EXPECTs and do not leave the function, so this line is reached after a
    // failure as well.
    program_is_function_entry_hook = saved;
  }
}

TEST_F(IntDecode, BranchWithNopInAPacketWithAHeader) {
  // On Ferrin a bnop inside a fetch packet with a header counts its displacement in half-words.
  ksim_test::reset_engine(FERRIN);
  FlatMemory mem(0x1000, 0x100);
  alloc_instruction_store();
  mem.poke32(0x1000, enc::bnop_s(0x12, 5));
  // 0x101C is the eighth and last word of the fetch packet that starts at 0x1000, so the branch
  // and the header share a packet.
  mem.poke32(0x101C, enc::packet_header(0, 0, 0));
  EXPECT_EQ(ksim_test::decode_at(0x1000).insn_id, 54);
  // 0x12 half-words are 0x24 bytes, against 0x48 for the same word on K3000 in the branch test.
  // The value is read from the stored record at the branch address, not from rec_.
  EXPECT_EQ(insn_store_entry(0x1000)->const2, 0x24u);
  // Pairs with alloc_instruction_store above. An ASSERT added before this line would skip it on
  // failure.
  ksim_test::release_instruction_store();
}

// One bit pattern can match several rows, so the result depends on the order in which they are
// tried and on the configuration. These cases pin that order; moving a row in the decoder may
// break them.
TEST_F(IntDecode, OverlapsOfTheSUnit) {
  // abssp with the old floating-point encodings takes the words of unpklu4, unpkhu4 and nointr.
  const uint32_t unpkhu4 = enc::s_unary(3).dst(1).src2(2);
  // This is the exception the sweep makes for s_unary rows under ISA_FP_OLD. The next two
  // configurations lack that bit and give the word back to unpkhu4.
  EXPECT_EQ(decode(FERRIN_FP, unpkhu4), 361);
  EXPECT_EQ(decode(FERRIN_FP_NEW, unpkhu4), 349);
  EXPECT_EQ(decode(K3000, unpkhu4), 349);
  const uint32_t nointr = enc::s_unary(8).side(1).src2(3);
  EXPECT_EQ(decode(FERRIN, nointr), 226);
  EXPECT_EQ(rec_.handler, exec_nointr_S);
  // The src2 field is a number here and not a register, and the form writes no register.
  EXPECT_EQ(rec_.const0, 3u);
  EXPECT_EQ(rec_.unit_bits, 0x80u);
  EXPECT_EQ(rec_.write_bits, 0u);
  EXPECT_EQ(decode(FERRIN_FP, nointr), 361);
  EXPECT_EQ(decode(FERRIN_FP_NEW, nointr), 226);
  // The form exists on side 1 only; the same fields on side 0 are refused.
  EXPECT_EQ(decode(FERRIN, enc::s_unary(8).side(0).src2(3)), INSN_SIM_ERROR);
  // The accelerator forms come after abssp and keep their own form.
  EXPECT_EQ(decode(FERRIN_FP, enc::s_unary(13).dst(3).src2(5)), 551);
  // Both register fields join into one ten-bit constant, with dst on top: 3 << 5 | 5 is 0x65.
  EXPECT_EQ(rec_.const0, (3u << 5) | 5u);
  EXPECT_EQ(decode(FERRIN_FP, enc::s_unary(14).dst(5)), 554);
  // The same joined constant with src2 left at 0: 5 << 5. The dst field also books register 5 in
  // this form.
  EXPECT_EQ(rec_.const0, 0xA0u);
  EXPECT_EQ(rec_.write_bits, 0x20u);
  EXPECT_EQ(decode(FERRIN, enc::s_unary(15).dst(5)), 553);
  // Sub-code 15 follows the pair rule of the pany shapes: dst 5 books one register, and dst 4
  // below books 4 and 5.
  EXPECT_EQ(rec_.write_bits, 0x20u);
  EXPECT_EQ(decode(FERRIN, enc::s_unary(15).dst(4)), 553);
  EXPECT_EQ(rec_.write_bits, 0x30u);
  EXPECT_EQ(decode(K5000, enc::s_unary(0).dst(1).src2(2)), 361);
  EXPECT_EQ(decode(K1000, enc::s_unary(0).dst(1).src2(2)), INSN_SIM_ERROR);

  // rpack2 is dmv with condition 0001.
  const uint32_t dmv = enc::s_ext(0xB).dst(5).src2(6).src1(7);
  EXPECT_EQ(decode(FERRIN, dmv), 550);
  EXPECT_EQ(rec_.write_bits, 0x20u);
  EXPECT_EQ(decode(FERRIN, enc::s_ext(0xB).dst(4).src2(6).src1(7)), 550);
  EXPECT_EQ(rec_.write_bits, 0x30u);
  // Only the condition field differs from the dmv word before. Since it is used up as part of the
  // opcode, the result counts as unconditional.
  EXPECT_EQ(decode(FERRIN, enc::s_ext(0xB).cond(enc::RESERVED).dst(5).src2(6).src1(7)), 547);
  EXPECT_EQ(rec_.handler, exec_rpack2_S);
  EXPECT_EQ(rec_.predicate, pred_table[0]);
  EXPECT_EQ(decode(K3000, dmv), INSN_SIM_ERROR);

  // absdp: the double source is the even register of the field; x is not looked at.
  EXPECT_EQ(decode(K5000, enc::s_op(0x2C).dst(1).src2(3).x(1)), 360);
  // Field value 3 becomes register 2 and the side stays 0 although x is set.
  EXPECT_EQ(rec_.src2, reg_ref(0, 2));
  EXPECT_EQ(rec_.cross_read_bits, 0u);

  // Long shifts need even pairs.
  EXPECT_EQ(decode(K1000, enc::s_op(0x31).dst(3).src2(4)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K1000, enc::s_op(0x31).dst(4).src2(5)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K1000, enc::s_op(0x31).dst(4).src2(6)), 265);
  EXPECT_EQ(rec_.write_bits, 0x30u);
}

// The control register each move selects, by direction and generation.
struct MoveCase {
  uint32_t config;
  // True for a move into the control register, where the general register is in src2; false for a
  // move out of it, where the general register is in dst.
  bool to;
  // Both numbers matter. Moving from 16 on Ferrin is identifier 157 with crhi 16 but no form with
  // crhi 31.
  uint32_t crlo, crhi;
  uint16_t id;  // 0: no form
  uint32_t const0;  // checked when not ~0
};

// Runs chosen pairs of crlo and crhi first, then every register number in both directions on every
// configuration. The first part covers unusual crhi values, the second the default one.
TEST_F(IntDecode, ControlRegisterMoves) {
  // Where two entries share an identifier, const0 tells them apart: numbers 22 and 23 on Ferrin
  // are both 172, with 0 and 1. The value ~0u means the constant is not checked, since 0 is itself
  // an expected result.
  const MoveCase cases[] = {
      {FERRIN, false, 22, 0, 172, 0},      {FERRIN, false, 23, 0, 172, 1},
      {FERRIN, true, 22, 0, 210, 0},       {FERRIN, true, 23, 0, 210, 1},
      {K3000, false, 14, 0, 179, 0},       {K1000, false, 14, 0, 155, ~0u},
      {K5000, false, 14, 0, 155, ~0u},     {LUMET, false, 14, 0, 155, ~0u},
      {FERRIN, false, 14, 0, 169, ~0u},    {K3000, true, 14, 0, 217, 0},
      {K1000, true, 14, 0, 195, ~0u},      {K3000, false, 2, 31, 146, ~0u},
      {K3000_NEW, false, 2, 31, 0, ~0u},   {FERRIN, false, 2, 31, 178, 2},
      {FERRIN, false, 5, 31, 179, 1},      {FERRIN, false, 8, 31, 180, ~0u},
      {FERRIN, false, 30, 31, 181, 2},     {FERRIN, false, 16, 31, 0, ~0u},
      {FERRIN, true, 19, 16, 0, ~0u},      {FERRIN, true, 19, 19, 199, ~0u},
      {FERRIN, false, 16, 16, 157, ~0u},   {FERRIN, true, 16, 16, 0, ~0u},
      {FERRIN, false, 18, 18, 159, ~0u},   {FERRIN, false, 20, 20, 161, ~0u},
      {FERRIN, true, 29, 31, 219, 1},      {FERRIN, true, 31, 31, 219, 3},
      {FERRIN, true, 28, 31, 0, ~0u},      {FERRIN, false, 4, 5, 147, ~0u},
      {K1000, false, 24, 0, 0, ~0u},       {K3000, false, 24, 0, 162, ~0u},
      {K1000, true, 8, 0, 0, ~0u},         {K1000, false, 9, 0, 0, ~0u},
      {K1000, false, 8, 0, 151, ~0u},      {K1000, true, 9, 0, 191, ~0u},
      {FERRIN, false, 29, 0, 176, ~0u},    {FERRIN, true, 29, 0, 214, ~0u},
      {K1000, false, 7, 7, 150, ~0u},      {K1000_NEW, false, 7, 7, 0, ~0u},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE("config " + std::to_string(c.config) + (c.to ? " to " : " from ") + std::to_string(c.crhi) +
                 ":" + std::to_string(c.crlo));
    const uint32_t word = c.to ? enc::mvc_to(c.crlo, c.crhi).src2(3) : enc::mvc_from(c.crlo, c.crhi).dst(3);
    const int id = decode(c.config, word);
    if (c.id == 0) {
      // Unlike the sweep over the operand forms, this demands an error: the word must not fall to
      // some other row.
      EXPECT_EQ(id, INSN_SIM_ERROR);
      continue;
    }
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(rec_.unit_bits, 0x80u);
    if (c.const0 != ~0u) {
      EXPECT_EQ(rec_.const0, c.const0);
    }
  }

  // Every register number on every generation: a move exists exactly where the register table has
  // one, and before Ferrin a move to a register books the register number's bit.
  const uint16_t from_before[32] = {144, 145, 146, 0,   147, 148, 149, 150, 151, 0,   152,
                                    153, 154, 0,   155, 156, 157, 158, 159, 160, 161, 0,
                                    0,   0,   162, 163, 0,   0,   0,   0,   164, 165};
  // Indexed by register number, with 0 for no move. The two directions are not mirror images:
  // number 8 can be read but not written, and number 9 written but not read.
  const uint16_t to_before[32] = {183, 184, 185, 186, 187, 188, 189, 190, 0,   191, 192,
                                  193, 194, 0,   195, 196, 0,   197, 198, 199, 200, 0,
                                  0,   0,   201, 202, 0,   0,   0,   0,   203, 204};
  // Numbers 22 and 23 share 172, so here the identifier alone does not name the register.
  const uint16_t from_ferrin[32] = {144, 145, 146, 0,   147, 148, 149, 150, 0,   0,   166,
                                    167, 154, 168, 169, 182, 157, 170, 159, 160, 161, 171,
                                    172, 172, 162, 163, 173, 174, 175, 176, 0,   177};
  const uint16_t to_ferrin[32] = {183, 184, 185, 186, 187, 188, 189, 190, 0,   0,   205,
                                  206, 194, 207, 208, 220, 0,   0,   198, 199, 200, 209,
                                  210, 210, 201, 202, 211, 212, 213, 214, 0,   215};
  // Ferrin moves whose predicate is privileged.
  const uint32_t priv_from = 0xBA0080F4u;  // 2, 4-7, 15, 25, 27-29, 31
  // Adds 3 and 26 to the numbers in priv_from: 3 has no move from it at all, and 26 is privileged
  // only when written.
  const uint32_t priv_to = 0xBE0080FCu;    // 2-7, 15, 25-29, 31
  for (uint32_t config : ksim_test::kAllConfigs) {
    const bool ferrin = (config & 0x20) != 0;
    for (uint32_t n = 0; n < 32; ++n) {
      SCOPED_TRACE("config " + std::to_string(config) + " number " + std::to_string(n));
      uint16_t from = ferrin ? from_ferrin[n] : from_before[n];
      uint16_t to = ferrin ? to_ferrin[n] : to_before[n];
      // Before Ferrin, number 14 has its own pair of identifiers on configurations with bit 0x10,
      // such as K3000. LUMET lacks that bit and keeps 155 and 195.
      if (!ferrin && n == 14 && (config & 0x10)) from = 179, to = 217;
      // Number 24 is in the older tables but exists only with bit 0x10, so it is removed for the
      // others. This must come after the table lookup, as it overrides it.
      if (!ferrin && n == 24 && !(config & 0x10)) from = to = 0;
      // A nonzero condition is used so that the predicate check below can tell the privileged
      // group from the ordinary table.
      int id = decode(config, enc::mvc_from(n).dst(9).cond(enc::B0));
      EXPECT_EQ(id, from ? int{from} : int{INSN_SIM_ERROR});
      if (from) {
        EXPECT_EQ(rec_.dst, reg_ref(1, 9));
        EXPECT_EQ(rec_.write_bits, ferrin ? 0u : 1u << 9);
        const bool priv = ferrin && ((priv_from >> n) & 1);
        EXPECT_EQ(rec_.predicate, priv ? pred_group_privileged[enc::B0] : pred_table[enc::B0]);
      }
      id = decode(config, enc::mvc_to(n).src2(9).cond(enc::B0));
      EXPECT_EQ(id, to ? int{to} : int{INSN_SIM_ERROR});
      if (to) {
        EXPECT_EQ(rec_.src2, reg_ref(1, 9));
        // The bit is that of the control register number n and not of general register 9, which is
        // the source here. For n = 30 it is 0x40000000. Ferrin books nothing.
        EXPECT_EQ(rec_.write_bits, ferrin ? 0u : 1u << n);
        const bool priv = ferrin && ((priv_to >> n) & 1);
        EXPECT_EQ(rec_.predicate, priv ? pred_group_privileged[enc::B0] : pred_table[enc::B0]);
      }
    }
  }

  // A move to AMR with x = 1 reads the A register of the src2 field; not with the new encodings.
  EXPECT_EQ(decode(K3000, enc::mvc_to(0).src2(5).x(1)), 183);
  EXPECT_EQ(rec_.handler, exec_mvc_to_amr);
  // These moves are built on side 1, so x 1 leads to register 5 of side 0 and books bit 5 as a
  // cross read.
  EXPECT_EQ(rec_.src2, reg_ref(0, 5));
  EXPECT_EQ(rec_.cross_read_bits, 0x20u);
  EXPECT_EQ(decode(K3000_NEW, enc::mvc_to(0).src2(5).x(1)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(K1000, enc::mvc_to(30).src2(5)), 203);
  EXPECT_EQ(rec_.write_bits, 0x40000000u);
  // Ferrin: a move from names crlo through the cross path like an operand.
  EXPECT_EQ(decode(FERRIN, enc::mvc_from(4).dst(1).x(1)), 147);
  // The control register number 4 is treated like a src2 operand, so with x set it yields a
  // reference to side 0 and a cross read of bit 4, even though it names no general register.
  EXPECT_EQ(rec_.src2, reg_ref(0, 4));
  EXPECT_EQ(rec_.cross_read_bits, 0x10u);
  // Moves are .S2 forms: with s = 0 the word is no move.
  EXPECT_EQ(decode(K1000, enc::mvc_from(4).dst(1).side(0)), INSN_SIM_ERROR);
}

// The loop-buffer rows as a second description of the decoder gives them (gate, mask, value,
// identifier, handler, unit mask bits), compared row by row with the rows of the segment.
TEST_F(IntDecode, LoopBufferRowsMatchTheirSecondDescription) {
  // An independent copy of what identifies a row. Mask and value together find it, and the other
  // members are then compared.
  struct Rule {
    uint32_t gate, mask, value;
    uint16_t id;
    Handler handler;
  };
  const Rule rules[] = {
      {0x20, 0x7FFFFC, 0x3A000, 0x12A, exec_sploopd},    {0x20, 0xF03FFFFC, 0x34000, 0x127, exec_spkernel},
      {0x20, 0xFFFFFFFC, 0x36000, 0x128, exec_spkernelr}, {0x20, 0x7FFFFC, 0x38000, 0x129, exec_sploop},
      {0x20, 0x7FFFFC, 0x3E000, 0x12B, exec_sploopw},    {0x20, 0xFC03FFFC, 0x30000, 0x12C, exec_spmask},
      {0x20, 0xFC03FFFC, 0x32000, 0x12D, exec_spmaskr},
  };
  for (const Rule& u : rules) {
    SCOPED_TRACE(insn_name_table[u.id]);
    const DecodeRow* found = nullptr;
    // The scan runs to the end instead of stopping at the first match, so a second row with the
    // same mask and value is reported.
    for (size_t i = 0; i < decode_rows_special.count; ++i) {
      const DecodeRow& r = decode_rows_special.rows[i];
      if (r.mask != u.mask || r.value != u.value) continue;
      EXPECT_EQ(found, nullptr);
      found = &r;
    }
    // ASSERT is needed because the following lines read through the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->gate, u.gate);
    EXPECT_EQ(found->id, u.id);
    EXPECT_EQ(found->handler, u.handler);
    EXPECT_EQ(found->unit, UNIT_NONE);
    EXPECT_NE(found->forms & OP_NO_LOOP, 0u);
  }
  // SPMASK's unit bits, word bit by word bit (18-25: .L1 .L2 .S1 .S2 .D1 .D2 .M1 .M2).
  const uint32_t units[8] = {0x01, 0x10, 0x08, 0x80, 0x04, 0x40, 0x02, 0x20};
  for (uint32_t k = 0; k < 8; ++k) {
    // Sets one unit bit at a time, so a swapped pair shows up, which a full mask would hide. Bit
    // 19, for example, must give 0x10, the .L2 position used by unit_bits.
    EXPECT_EQ(decode(FERRIN, Word(0x30000).field(18 + k, 1, 1)), 0x12C);
    EXPECT_EQ(rec_.const0, units[k]) << "bit " << 18 + k;
  }
}

// Decodes complete words of the loop-buffer and Ferrin control forms and checks the constants,
// predicate groups and loop_buffer_ok, which the row comparison above does not reach.
TEST_F(IntDecode, LoopBufferAndFerrinControlForms) {
  EXPECT_EQ(decode(FERRIN, Word(0x38000).dst(0)), 297);
  // The field holds the count minus one: 0 gives 1 and 31 gives 32, so a count of zero cannot be
  // encoded.
  EXPECT_EQ(rec_.const0, 1u);
  EXPECT_EQ(rec_.loop_buffer_ok, 0u);
  EXPECT_EQ(rec_.unit_bits, 0u);
  EXPECT_EQ(decode(FERRIN, Word(0x38000).dst(31).cond(enc::A1)), 297);
  EXPECT_EQ(rec_.const0, 32u);
  // The conditional loop form takes its predicate from the history group and not from pred_table,
  // even with the ordinary condition A1.
  EXPECT_EQ(rec_.predicate, pred_group_history[enc::A1]);
  EXPECT_EQ(decode(FERRIN, Word(0x3A000).dst(3)), 298);
  EXPECT_EQ(decode(FERRIN, Word(0x3E000).dst(3)), 299);
  EXPECT_EQ(decode(K3000, Word(0x38000).dst(3)), INSN_SIM_ERROR);
  EXPECT_EQ(decode(FERRIN, Word(0x34000).field(22, 6, 9)), 295);
  // The constant occupies bits 22-27, where other forms have their dst field and the lowest
  // condition bit, so the record carries pred_true instead of a decoded condition.
  EXPECT_EQ(rec_.const0, 9u);
  EXPECT_EQ(rec_.predicate, pred_true);
  EXPECT_EQ(decode(FERRIN, Word(0x36000)), 296);
  EXPECT_EQ(rec_.const0, 0u);
  EXPECT_EQ(decode(FERRIN, Word(0x30000).field(18, 8, 0xA0)), 300);
  // 0xA0 sets field bits 5 and 7, which stand for .D2 and .M2: 0x40 | 0x20 is 0x60. The mask is
  // rearranged and not copied, and the full mask below would look the same either way.
  EXPECT_EQ(rec_.const0, 0x60u);
  EXPECT_EQ(decode(FERRIN, Word(0x32000).field(18, 8, 0xFF)), 301);
  EXPECT_EQ(rec_.const0, 0xFFu);

  EXPECT_EQ(decode(FERRIN, 0x10000000u), 238);
  // The condition field of this word is 1, and it is used as the index into the privileged group.
  // The Ferrin control forms further down expect pred_table[0] with the same field.
  EXPECT_EQ(rec_.predicate, pred_group_privileged[1]);
  EXPECT_EQ(rec_.loop_buffer_ok, 0u);
  // Bit 0 does not take part in the match, but bit 1 does: 0x10000002 must not decode as 238.
  EXPECT_EQ(decode(FERRIN, 0x10000001u), 238);
  EXPECT_EQ(decode(FERRIN, 0x10002000u), 239);
  EXPECT_EQ(rec_.nop_cycles, 0u);
  EXPECT_NE(decode(FERRIN, 0x10000002u), 238);

  EXPECT_EQ(decode(FERRIN, 0x10006000u), 561);
  EXPECT_EQ(rec_.handler, exec_rint);
  EXPECT_EQ(rec_.loop_buffer_ok, 0u);
  EXPECT_EQ(rec_.predicate, pred_table[0]);
  EXPECT_EQ(decode(FERRIN, 0x10006002u), 561);
  // Bit 1 is the one difference from the earlier word. The identifier stays 561 and loop_buffer_ok
  // changes from 0 to 1.
  EXPECT_EQ(rec_.loop_buffer_ok, 1u);
  EXPECT_EQ(rec_.write_bits, 0u);
  EXPECT_EQ(decode(FERRIN, 0x10004000u), 559);
  EXPECT_EQ(rec_.handler, exec_dint);
  EXPECT_EQ(decode(FERRIN, 0x10008000u), 558);
  EXPECT_EQ(decode(FERRIN, 0x1041C000u), 557);
  EXPECT_EQ(decode(FERRIN, Word(0x1001E000u).src2(9)), 563);
  // The src2 field is carried as a plain number in const0, not as a register operand.
  EXPECT_EQ(rec_.const0, 9u);
  EXPECT_EQ(rec_.handler, exec_swbp);
}

}  // namespace
