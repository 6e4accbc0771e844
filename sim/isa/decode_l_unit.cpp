// .L format and fixed-point forms: every word with bits 2-4 = 110, op in bits 5-11.
//
// Operand kinds: src2 crossed (OP_X2) in most forms, src1 crossed (OP_X1) in the "_x" forms and
// the 40-bit forms with a 32-bit register operand; a 5-bit signed constant in const2 (OP_SCST5)
// or unsigned in const0 (OP_UCST5); a register-pair destination (OP_PAIR). Long operands whose
// field must be even carry that bit in the mask (bit 18 for src2, bit 23 for dst). The destination
// of "subu_xl" and the source of "norm_l" under the old encoding take any register: the handler
// uses it and the word after it.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/int_handlers.h"

namespace {

using namespace decode_gate;

// "mvk       .L": the constant is the src2 field, signed.
void fill_mvk_l(DecodeContext& d, PredecodedInstruction& r) { r.const2 = sext(d.src2, 5); }

// "lmbd_i    .L": only bit 13 of the constant field, the bit searched for.
void fill_bit13(DecodeContext& d, PredecodedInstruction& r) { r.const0 = d.src1 & 1; }

const DecodeRow kRows[] = {
    // gate  mask      value    id   handler           unit    forms                  cyc
    {K3000_UP, 0xFFC, 0x018, 240, exec_pack2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "pack2     .L"
    {ALL, 0xFFC, 0x058, 8, exec_add_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},      // "add_i     .L"
    {ALL, 0xFFC, 0x078, 5, exec_add_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                   // "add       .L"
    {K3000_UP, 0xFFC, 0x098, 334, exec_sub2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "sub2      .L"
    {K3000_UP, 0xFFC, 0x0B8, 17, exec_add2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                 // "add2      .L"
    {ALL, 0xFFC, 0x0D8, 325, exec_sub_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},    // "sub_i     .L"
    {ALL, 0xFFC, 0x0F8, 321, exec_sub_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                 // "sub       .L"
    {ALL, 0xFFC, 0x1D8, 309, exec_ssub_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},   // "ssub_i    .L"
    {ALL, 0xFFC, 0x1F8, 307, exec_ssub_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "ssub      .L"
    {ALL, 0xFFC, 0x258, 254, exec_sadd_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},   // "sadd_i    .L"
    {ALL, 0xFFC, 0x278, 252, exec_sadd_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "sadd      .L"
    {ALL, 0xFFC, 0x2F8, 322, exec_sub_x_L, UNIT_L, OP_X1, 0, nullptr, nullptr},               // "sub_x     .L"
    {ALL, 0x3EFFC, 0x0358, 2, exec_abs_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "abs       .L"
    {K3000_UP, 0x3EFFC, 0x2358, 347, exec_swap4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},            // "swap4     .L"
    {K3000_UP, 0x3EFFC, 0x4358, 350, exec_unpklu4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},          // "unpklu4   .L"
    {K3000_UP, 0x3EFFC, 0x6358, 348, exec_unpkhu4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},          // "unpkhu4   .L"
    {K3000_UP, 0x3EFFC, 0x8358, 4, exec_abs2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "abs2      .L"
    {K3000_UP, 0x3EFFC, 0xA358, 224, exec_mvk_L, UNIT_L, 0, 0, fill_mvk_l, nullptr},                // "mvk       .L"
    {K3000_UP, 0xFFC, 0x378, 248, exec_packlh2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},             // "packlh2   .L"
    {K3000_UP, 0xFFC, 0x398, 245, exec_packhl2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},             // "packhl2   .L"
    {K3000_UP, 0xFFC, 0x3D8, 242, exec_packh2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},              // "packh2    .L"
    {ALL, 0xFFC, 0x3F8, 308, exec_ssub_x_L, UNIT_L, OP_X1, 0, nullptr, nullptr},              // "ssub_x    .L"
    {ALL, 0x841FFC, 0x418, 9, exec_add_ill_L, UNIT_L, OP_SCST5 | OP_PAIR, 0, nullptr, nullptr},   // "add_ill   .L"
    {ALL, 0x840FFC, 0x438, 7, exec_add_ll_L, UNIT_L, OP_X1 | OP_PAIR, 0, nullptr, nullptr},       // "add_ll    .L"
    {ALL, 0x800FFC, 0x478, 6, exec_add_l_L, UNIT_L, OP_X2 | OP_PAIR, 0, nullptr, nullptr},        // "add_l     .L"
    {ALL, 0x841FFC, 0x498, 326, exec_sub_ill_L, UNIT_L, OP_SCST5 | OP_PAIR, 0, nullptr, nullptr}, // "sub_ill   .L"
    {ALL, 0x800FFC, 0x4F8, 323, exec_sub_l_L, UNIT_L, OP_X2 | OP_PAIR, 0, nullptr, nullptr},      // "sub_l     .L"
    {ALL, 0x840FFC, 0x538, 34, exec_addu_ll_L, UNIT_L, OP_X1 | OP_PAIR, 0, nullptr, nullptr},     // "addu_ll   .L"
    {ALL, 0x800FFC, 0x578, 33, exec_addu_l_L, UNIT_L, OP_X2 | OP_PAIR, 0, nullptr, nullptr},      // "addu_l    .L"
    {ALL, 0x841FFC, 0x598, 310, exec_ssub_ill_L, UNIT_L, OP_SCST5 | OP_PAIR, 0, nullptr, nullptr},// "ssub_ill  .L"
    {ALL, 0x800FFC, 0x5F8, 345, exec_subu_l_L, UNIT_L, OP_X2 | OP_PAIR, 0, nullptr, nullptr},     // "subu_l    .L"
    {ALL, 0x841FFC, 0x618, 255, exec_sadd_ill_L, UNIT_L, OP_SCST5 | OP_PAIR, 0, nullptr, nullptr},// "sadd_ill  .L"
    {ALL, 0x840FFC, 0x638, 253, exec_sadd_ll_L, UNIT_L, OP_X1 | OP_PAIR, 0, nullptr, nullptr},    // "sadd_ll   .L"
    {ALL, 0x800FFC, 0x6F8, 324, exec_sub_xl_L, UNIT_L, OP_X1 | OP_PAIR, 0, nullptr, nullptr},     // "sub_xl    .L"
    {ALL, 0x87FFFC, 0x718, 3, exec_abs_l_L, UNIT_L, OP_PAIR, 0, nullptr, nullptr},                // "abs_l     .L"
    {ALL, 0xFFC, 0x7F8, 346, exec_subu_xl_L, UNIT_L, OP_X1 | OP_PAIR, 0, nullptr, nullptr},       // "subu_xl   .L"
    {OLD, 0x41FFC, 0x818, 260, exec_sat_L, UNIT_L, 0, 0, nullptr, nullptr},                       // "sat       .L"
    {NEW, 0x7FFFC, 0x818, 260, exec_sat_L, UNIT_L, 0, 0, nullptr, nullptr},                       // "sat       .L"
    {K3000_UP, 0xFFC, 0x838, 117, exec_min2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "min2      .L"
    {K3000_UP, 0xFFC, 0x858, 115, exec_max2_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "max2      .L"
    {K3000_UP, 0xFFC, 0x878, 116, exec_maxu4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "maxu4     .L"
    {ALL, 0x41FFC, 0x898, 69, exec_cmpgt_il_L, UNIT_L, OP_SCST5, 0, nullptr, nullptr},        // "cmpgt_il  .L"
    {ALL, 0x40FFC, 0x8B8, 68, exec_cmpgt_l_L, UNIT_L, OP_X1, 0, nullptr, nullptr},            // "cmpgt_l   .L"
    {ALL, 0xFFC, 0x8D8, 67, exec_cmpgt_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},   // "cmpgt_i   .L"
    {ALL, 0xFFC, 0x8F8, 66, exec_cmpgt_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "cmpgt     .L"
    {K3000_UP, 0xFFC, 0x918, 118, exec_minu4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "minu4     .L"
    {ALL, 0xFFC, 0x978, 344, exec_subc_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "subc      .L"
    {ALL, 0x41FFC, 0x998, 74, exec_cmpgtu_il_L, UNIT_L, OP_UCST5, 0, nullptr, nullptr},       // "cmpgtu_il .L"
    {ALL, 0x40FFC, 0x9B8, 73, exec_cmpgtu_l_L, UNIT_L, OP_X1, 0, nullptr, nullptr},           // "cmpgtu_l  .L"
    {ALL, 0xFFC, 0x9D8, 72, exec_cmpgtu_i_L, UNIT_L, OP_X2 | OP_UCST5, 0, nullptr, nullptr},  // "cmpgtu_i  .L"
    {ALL, 0xFFC, 0x9F8, 71, exec_cmpgtu_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "cmpgtu    .L"
    {ALL, 0x41FFC, 0xA18, 63, exec_cmpeq_il_L, UNIT_L, OP_SCST5, 0, nullptr, nullptr},        // "cmpeq_il  .L"
    {ALL, 0x40FFC, 0xA38, 62, exec_cmpeq_l_L, UNIT_L, OP_X1, 0, nullptr, nullptr},            // "cmpeq_l   .L"
    {ALL, 0xFFC, 0xA58, 61, exec_cmpeq_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},   // "cmpeq_i   .L"
    {ALL, 0xFFC, 0xA78, 60, exec_cmpeq_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "cmpeq     .L"
    {ALL, 0x41FFC, 0xA98, 79, exec_cmplt_il_L, UNIT_L, OP_SCST5, 0, nullptr, nullptr},        // "cmplt_il  .L"
    {ALL, 0x40FFC, 0xAB8, 78, exec_cmplt_l_L, UNIT_L, OP_X1, 0, nullptr, nullptr},            // "cmplt_l   .L"
    {ALL, 0xFFC, 0xAD8, 77, exec_cmplt_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},   // "cmplt_i   .L"
    {ALL, 0xFFC, 0xAF8, 76, exec_cmplt_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "cmplt     .L"
    {K3000_UP, 0xFFC, 0xB58, 339, exec_subabs4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},             // "subabs4   .L"
    {ALL, 0x41FFC, 0xB98, 83, exec_cmpltu_il_L, UNIT_L, OP_UCST5, 0, nullptr, nullptr},       // "cmpltu_il .L"
    {ALL, 0x40FFC, 0xBB8, 82, exec_cmpltu_l_L, UNIT_L, OP_X1, 0, nullptr, nullptr},           // "cmpltu_l  .L"
    {ALL, 0xFFC, 0xBD8, 81, exec_cmpltu_i_L, UNIT_L, OP_X2 | OP_UCST5, 0, nullptr, nullptr},  // "cmpltu_i  .L"
    {ALL, 0xFFC, 0xBF8, 80, exec_cmpltu_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "cmpltu    .L"
    {OLD, 0xFFC, 0xC18, 231, exec_norm_l_L, UNIT_L, 0, 0, nullptr, nullptr},                  // "norm_l    .L"
    {NEW, 0x7FFFC, 0xC18, 231, exec_norm_l_L, UNIT_L, 0, 0, nullptr, nullptr},                // "norm_l    .L"
    {K3000_UP, 0xFFC, 0xC38, 270, exec_shlmb_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "shlmb     .L"
    {K3000_UP, 0xFFC, 0xC58, 278, exec_shrmb_L, UNIT_L, OP_X2, 0, nullptr, nullptr},               // "shrmb     .L"
    {OLD, 0xFFC, 0xC78, 230, exec_norm_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "norm      .L"
    {NEW, 0x3EFFC, 0xC78, 230, exec_norm_L, UNIT_L, OP_X2, 0, nullptr, nullptr},              // "norm      .L"
    {K3000_UP, 0xFFC, 0xCB8, 19, exec_add4_D, UNIT_L, OP_X2, 0, nullptr, nullptr},                 // "add4      .D" (a .L form)
    {K3000_UP, 0xFFC, 0xCD8, 336, exec_sub4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "sub4      .L"
    {K3000_UP, 0xFFC, 0xD18, 247, exec_packl4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},              // "packl4    .L"
    {K3000_UP, 0xFFC, 0xD38, 244, exec_packh4_L, UNIT_L, OP_X2, 0, nullptr, nullptr},              // "packh4    .L"
    {ALL, 0x3CFFC, 0xD58, 114, exec_lmbd_i_L, UNIT_L, OP_X2, 0, fill_bit13, nullptr},         // "lmbd_i    .L"
    {ALL, 0xFFC, 0xD78, 113, exec_lmbd_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                // "lmbd      .L"
    {ALL, 0xFFC, 0xDD8, 353, exec_xor_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},    // "xor_i     .L"
    {ALL, 0xFFC, 0xDF8, 352, exec_xor_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                 // "xor       .L"
    {ALL, 0xFFC, 0xF58, 36, exec_and_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},     // "and_i     .L"
    {ALL, 0xFFC, 0xF78, 35, exec_and_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                  // "and       .L"
    {K3000_UP, 0xFFC, 0xF98, 41, exec_andn_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                 // "andn      .L"
    {ALL, 0xFFC, 0xFD8, 233, exec_or_i_L, UNIT_L, OP_X2 | OP_SCST5, 0, nullptr, nullptr},     // "or_i      .L"
    {ALL, 0xFFC, 0xFF8, 232, exec_or_L, UNIT_L, OP_X2, 0, nullptr, nullptr},                  // "or        .L"
};

}  // namespace

DECODE_SEGMENT(decode_rows_l_unit, kRows);
