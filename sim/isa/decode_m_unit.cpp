// Decode rows of the 32-bit .M unit forms.
//
// Three encodings carry them (dst 23-27, src2 18-22, src1 13-17, x 12, s 1):
//   base .M:      word & 0x7C  == 0x00,  opcode in bits 7-11,  key = word & 0xFFC = op << 7
//   extended .M:  word & 0x83C == 0x30,  opcode in bits 6-10,  key = (op << 6) | 0x30
//   unary group:  word & 0xFFC == 0x0F0, sub-opcode in the src1 field (bits 13-17)
// On Ferrin some extended keys have a second meaning when the condition field is 0001; those rows
// come after every ordinary row so that they win, always execute, and point src1 and dst at the
// fields' registers again (an earlier ordinary row of the same word may have moved dst).
// The floating-point and 32 x 32 multi-cycle multiplies keep the default cycle offset: their
// results come later, through their stages.
// efcmd, an accelerator command in the unary group, requires condition 0000 and x = 0, writes no
// register and keeps the default cycle offset.
#include "sim/engine/decoder.h"
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/efi_handlers.h"
#include "sim/isa/fp_handlers.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/mpy_handlers.h"

namespace {

using namespace decode_gate;

// Operand shapes of the .M rows.
enum : uint32_t {
  R = OP_X2,                                    // src1 r, src2 x, dst r
  S5 = OP_X2 | OP_SCST5,                        // first factor a 5-bit signed constant
  U5 = OP_X2 | OP_UCST5,                        // 5-bit unsigned constant
  PAIR = OP_X2 | OP_PAIR,                       // pair result named by its (any) dst field
  PAIR_EVEN = OP_X2 | OP_PAIR,                  // the same; the mask holds bit 23 at 0
  PAIR_1E = OP_X2 | OP_PAIR | OP_DST_PAIR_EVEN, // pair below an odd dst field
  COND1 = OP_X2 | OP_PRED_ALWAYS,               // condition-0001 form, single result
  COND1_PAIR = OP_X2 | OP_PRED_ALWAYS | OP_PAIR,
};

constexpr uint32_t K = 0xFFC;          // key mask
constexpr uint32_t K_EVEN = 0x800FFC;  // key mask with bit 23 (even dst)
constexpr uint32_t K_UNARY = 0x3EFFC;  // unary sub-opcode in bits 13-17; x free
constexpr uint32_t K_COND1 = 0xF0000FFC;
constexpr uint32_t COND1_BASE = 0x10000000;

// The sum of two lane products: kept in 32 bits on K3000, exact from Ferrin on.
void fill_dotprsu2(DecodeContext&, PredecodedInstruction& r) {
  r.handler = (isa_features & ISA_COMPACT) ? exec_dotprsu2_M_nowrap : exec_dotprsu2_M;
}
void fill_dotpnrsu2(DecodeContext&, PredecodedInstruction& r) {
  r.handler = (isa_features & ISA_COMPACT) ? exec_dotpnrsu2_M_nowrap : exec_dotpnrsu2_M;
}

// efcmd: the command is bits 18-27.
void fill_efcmd(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = (d.word >> 18) & 0x3FF;
  r.handler = efi_handler(r.side, exec_efcmd_M);
}

// Condition-0001 forms: src1 and dst are the fields' own-side registers again.
void fill_cond1(DecodeContext& d, PredecodedInstruction& r) {
  r.src1 = reg_ref(d.s, d.src1);
  r.dst = reg_ref(d.s, d.dst);
}

#define M_ROW(gate, mask, value, id, handler, forms, cycle) \
  {gate, mask, value, id, handler, UNIT_M, forms, cycle, nullptr, nullptr}
#define M_ROW_FILL(gate, mask, value, id, forms, cycle, fill) \
  {gate, mask, value, id, nullptr, UNIT_M, forms, cycle, fill, nullptr}
#define M_COND1(key, id, handler, forms) \
  {FERRIN_UP, K_COND1, COND1_BASE | (key), id, handler, UNIT_M, forms, 4, fill_cond1, nullptr}

const DecodeRow kMpyRows[] = {
    // Base .M format.
    M_ROW(ALL, K, 0x080, 122, exec_mpyh_M, R, 2),          // "mpyh      .M"
    M_ROW(ALL, K, 0x100, 289, exec_smpyh_M, R, 2),         // "smpyh     .M"
    M_ROW(ALL, K, 0x180, 128, exec_mpyhsu_M, R, 2),        // "mpyhsu    .M"
    M_ROW(FP_UP, K, 0x200, 380, exec_mpyi_M, R, 0),        // "mpyi      .M"
    M_ROW(ALL, K, 0x280, 131, exec_mpyhus_M, R, 2),        // "mpyhus    .M"
    M_ROW(FP_UP, K, 0x300, 381, exec_mpyi_i_M, S5, 0),     // "mpyi_i    .M"
    M_ROW(ALL, K, 0x380, 129, exec_mpyhu_M, R, 2),         // "mpyhu     .M"
    M_ROW(FP_UP, K, 0x400, 382, exec_mpyid_M, R, 0),       // "mpyid     .M"
    M_ROW(ALL, K, 0x480, 125, exec_mpyhl_M, R, 2),         // "mpyhl     .M"
    M_ROW(ALL, K, 0x500, 290, exec_smpyhl_M, R, 2),        // "smpyhl    .M"
    M_ROW(ALL, K, 0x580, 127, exec_mpyhslu_M, R, 2),       // "mpyhslu   .M"
    M_ROW(FP_UP, K, 0x600, 383, exec_mpyid_i_M, S5, 0),    // "mpyid_i   .M"
    M_ROW(ALL, K, 0x680, 130, exec_mpyhuls_M, R, 2),       // "mpyhuls   .M"
    M_ROW(FP_UP, K, 0x700, 379, exec_mpydp_M, R, 0),       // "mpydp     .M"
    M_ROW(ALL, K, 0x780, 126, exec_mpyhlu_M, R, 2),        // "mpyhlu    .M"
    M_ROW(FERRIN_UP, K, 0x800, 524, exec_mpy32_M, R, 4),   // "mpy32      .M"
    M_ROW(ALL, K, 0x880, 132, exec_mpylh_M, R, 2),         // "mpylh     .M"
    M_ROW(ALL, K, 0x900, 291, exec_smpylh_M, R, 2),        // "smpylh    .M"
    M_ROW(ALL, K, 0x980, 136, exec_mpylshu_M, R, 2),       // "mpylshu   .M"
    M_ROW(FERRIN_UP, K_EVEN, 0xA00, 523, exec_mpy32_l_M, PAIR_EVEN, 4),     // "mpy32_l    .M"
    M_ROW(ALL, K, 0xA80, 137, exec_mpyluhs_M, R, 2),       // "mpyluhs   .M"
    M_ROW(FERRIN_UP, K_EVEN, 0xB00, 525, exec_mpy32su_l_M, PAIR_EVEN, 4),   // "mpy32su_l  .M"
    M_ROW(ALL, K, 0xB80, 133, exec_mpylhu_M, R, 2),        // "mpylhu    .M"
    M_ROW(ALL, K, 0xC00, 120, exec_mpy_i_M, S5, 2),        // "mpy_i     .M"
    M_ROW(ALL, K, 0xC80, 119, exec_mpy_M, R, 2),           // "mpy       .M"
    M_ROW(ALL, K, 0xD00, 287, exec_smpy_M, R, 2),          // "smpy      .M"
    M_ROW(ALL, K, 0xD80, 138, exec_mpysu_M, R, 2),         // "mpysu     .M"
    M_ROW(FP_UP, K, 0xE00, 384, exec_mpysp_M, R, 0),       // "mpysp     .M"
    M_ROW(ALL, K, 0xE80, 143, exec_mpyus_M, R, 2),         // "mpyus     .M"
    M_ROW(ALL, K, 0xF00, 139, exec_mpysu_i_M, S5, 2),      // "mpysu_i   .M"
    M_ROW(ALL, K, 0xF80, 141, exec_mpyu_M, R, 2),          // "mpyu      .M"

    // Extended .M format.
    M_ROW(K3000_UP, K, 0x030, 121, exec_mpy2_M, PAIR, 4),            // "mpy2      .M"
    M_ROW(K3000_UP, K_EVEN, 0x070, 288, exec_smpy2_M, PAIR_EVEN, 4), // "smpy2     .M"
    M_ROW(K3000_UP, K, 0x0B0, 91, exec_dotpsu4_M, R, 4),             // "dotpsu4   .M"
    M_ROW(K3000_UP, K, 0x130, 142, exec_mpyu4_M, PAIR, 4),           // "mpyu4     .M"
    M_ROW(K3000_UP, K, 0x170, 140, exec_mpysu4_M, PAIR, 4),          // "mpysu4    .M"
    M_ROW(K3000_UP, K, 0x1B0, 92, exec_dotpu4_M, R, 4),              // "dotpu4    .M"
    M_ROW_FILL(K3000_UP, K, 0x1F0, 89, R, 4, fill_dotpnrsu2),        // "dotpnrsu2 .M"
    M_ROW(K3000_UP, K, 0x270, 88, exec_dotpn2_M, R, 4),              // "dotpn2    .M"
    M_ROW(K3000_UP, K_EVEN, 0x2F0, 87, exec_dotp2_l_M, PAIR_EVEN, 4), // "dotp2_l   .M"
    M_ROW(K3000_UP, K, 0x330, 86, exec_dotp2_M, R, 4),               // "dotp2     .M"
    M_ROW_FILL(K3000_UP, K, 0x370, 90, R, 4, fill_dotprsu2),         // "dotprsu2  .M"
    M_ROW(K3000_UP, K, 0x3B0, 135, exec_mpylir_M, R, 4),             // "mpylir    .M"
    M_ROW(K3000_UP, K, 0x430, 124, exec_mpyhir_M, R, 4),             // "mpyhir    .M"
    M_ROW(K3000_UP, K, 0x470, 97, exec_gmpy4_M, R, 4),               // "gmpy4     .M"
    M_ROW(K3000_UP, K, 0x4B0, 45, exec_avgu4_M, R, 2),               // "avgu4      .M"
    M_ROW(K3000_UP, K, 0x4F0, 44, exec_avg2_M, R, 2),                // "avg2      .M"
    M_ROW(K3000_UP, K, 0x530, 123, exec_mpyhi_M, PAIR, 4),           // "mpyhi     .M"
    M_ROW(K3000_UP, K, 0x570, 134, exec_mpyli_M, PAIR, 4),           // "mpyli     .M"
    M_ROW(LUMET_FP_UP, K, 0x5B0, 386, exec_mpyspdp_M, R, 0),         // "mpyspdp   .M"
    M_ROW(LUMET_FP_UP, K, 0x5F0, 385, exec_mpysp2dp_M, R, 0),        // "mpysp2dp  .M"
    M_ROW(FERRIN_UP, K, 0x630, 526, exec_mpy32u_l_M, PAIR_1E, 4),    // "mpy32u_l   .M"
    M_ROW(FERRIN_UP, K, 0x670, 527, exec_mpy32us_l_M, PAIR_1E, 4),   // "mpy32us_l  .M"
    M_ROW(K3000_UP, K, 0x6B0, 305, exec_sshvr_M, R, 2),              // "sshvr     .M"
    M_ROW(K3000_UP, K, 0x730, 304, exec_sshvl_M, R, 2),              // "sshvl     .M"
    M_ROW(ALL, K, 0x770, 250, exec_rotl_M, R, 2),                    // "rotl      .M"
    M_ROW(K3000_UP, K, 0x7B0, 251, exec_rotl_i_M, U5, 2),            // "rotl_i    .M"

    // Unary group of the extended format: src2 and dst only.
    M_ROW(K3000_UP, K_UNARY, 0x300F0, 359, exec_xpnd4_M, R, 2),      // "xpnd4     .M"
    M_ROW(K3000_UP, K_UNARY, 0x320F0, 358, exec_xpnd2_M, R, 2),      // "xpnd2     .M"
    M_ROW(K3000_UP, K_UNARY, 0x340F0, 221, exec_mvd_M, R, 4),        // "mvd       .M"
    M_ROW_FILL(FERRIN_UP, 0xF003FFFC, 0x360F0, 552, OP_NO_WRITE, 0, fill_efcmd),  // "efcmd      .M"
    M_ROW(K3000_UP, K_UNARY, 0x380F0, 263, exec_shfl_M, R, 2),       // "shfl      .M"
    M_ROW(K3000_UP, K_UNARY, 0x3A0F0, 85, exec_deal_M, R, 2),        // "deal      .M"
    M_ROW(K3000_UP, K_UNARY, 0x3C0F0, 52, exec_bitc4_S, R, 2),       // "bitc4     .S"
    M_ROW(K3000_UP, K_UNARY, 0x3E0F0, 53, exec_bitr_S, R, 2),        // "bitr      .S"

    // Ferrin condition-0001 forms of extended keys.
    M_COND1(0x2B0, 529, exec_cmpy_M, COND1_PAIR),     // "cmpy       .M"
    M_COND1(0x2F0, 530, exec_cmpyr_M, COND1),         // "cmpyr      .M"
    M_COND1(0x330, 531, exec_cmpyr1_M, COND1),        // "cmpyr1     .M"
    M_COND1(0x3F0, 532, exec_mpy2ir_M, COND1_PAIR),   // "mpy2ir     .M"
    M_COND1(0x530, 534, exec_ddotpl2r_M, COND1_PAIR), // "ddotpl2r   .M"
    M_COND1(0x570, 536, exec_ddotph2r_M, COND1_PAIR), // "ddotph2r   .M"
    M_COND1(0x5B0, 533, exec_ddotpl2_M, COND1_PAIR),  // "ddotpl2    .M"
    M_COND1(0x5F0, 535, exec_ddotph2_M, COND1_PAIR),  // "ddotph2    .M"
    M_COND1(0x630, 537, exec_ddotp4_M, COND1_PAIR),   // "ddotp4     .M"
    M_COND1(0x670, 528, exec_smpy32_M, COND1),        // "smpy32     .M"
    M_COND1(0x6F0, 545, exec_xormpy_M, COND1),        // "xormpy     .M"
    M_COND1(0x7F0, 546, exec_gmpy_M, COND1),          // "gmpy       .M"
};

}  // namespace

DECODE_SEGMENT(decode_rows_m_unit, kMpyRows);
