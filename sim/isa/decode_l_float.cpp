// .L format forms of the floating-point generations, the Lumet .S forms that use the .L encoding,
// and the Ferrin .L forms. They come after the fixed-point .L rows, so where both accept a word
// (the Ferrin condition-0001 forms over ssub and ssub_i) these win.
//
// Operand shapes beyond the .L conventions: a double source or destination is named by its
// register and the handler also uses the word after it; such a field is not tested for evenness
// (the destination books only its own register), except the double source of dptrunc, dpint and
// dpsp, which is the even register of its field. One-source forms of the new encodings require a
// zero src1 field. The Ferrin pair forms require condition 0001 and always execute.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/efi_handlers.h"
#include "sim/isa/fp_handlers.h"
#include "sim/isa/int_handlers.h"

namespace {

using namespace decode_gate;

// Operand shapes.
enum : uint32_t {
  R = OP_X2,                        // src1 r, src2 x, dst r (also the double forms: pair~ operands)
  X1 = OP_X1,                       // src1 x, src2 r (the reversed subtracts of the .L unit)
  PAIR_SRC = OP_SRC2_PAIR_EVEN,     // src2 the even register of its field, no cross path
  COND1_PAIR = OP_X2 | OP_PAIR | OP_PRED_ALWAYS,
  ACCEL = OP_X2 | OP_NO_WRITE,      // sends src1/src2 to the accelerator; const0 = dst field
};

constexpr uint32_t K = 0xFFC;           // op field
constexpr uint32_t K_SRC1 = 0x3EFFC;    // op field and src1 = the given sub-code (x free)
constexpr uint32_t K_COND1 = 0xF0000FFC;
constexpr uint32_t K_COND1_EVEN = 0xF0800FFC;  // also an even dst field
constexpr uint32_t COND1 = 0x10000000;

// efsw, efsdw: the accelerator register is the dst field.
void fill_efsw(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = d.dst;
  r.handler = efi_handler(r.side, exec_efsw_L);
}
void fill_efsdw(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = d.dst;
  r.handler = efi_handler(r.side, exec_efsdw_L);
}

#define L_ROW(gate, mask, value, id, handler, forms) {gate, mask, value, id, handler, UNIT_L, forms, 0, nullptr, nullptr}
#define S_ROW(gate, mask, value, id, handler, forms) {gate, mask, value, id, handler, UNIT_S, forms, 0, nullptr, nullptr}

const DecodeRow kRows[] = {
    // Floating-point forms of the .L units.
    L_ROW(FP_UP, K, 0x038, 374, exec_dptrunc_L, PAIR_SRC),          // "dptrunc   .L"
    L_ROW(FP_UP, K, 0x118, 372, exec_dpint_L, PAIR_SRC),            // "dpint     .L"
    L_ROW(FP_UP, K, 0x138, 373, exec_dpsp_L, PAIR_SRC),             // "dpsp      .L"
    L_ROW(FP_OLD, K, 0x158, 392, exec_spint_L, R),                  // "spint     .L"
    L_ROW(FP_NEW, K_SRC1, 0x158, 392, exec_spint_L, R),
    L_ROW(FP_OLD, K, 0x178, 393, exec_sptrunc_L, R),                // "sptrunc   .L"
    L_ROW(FP_NEW, K_SRC1, 0x178, 393, exec_sptrunc_L, R),
    L_ROW(FP_UP, K, 0x218, 364, exec_addsp_L, R),                   // "addsp     .L"
    L_ROW(FP_UP, K, 0x238, 398, exec_subsp_L, R),                   // "subsp     .L"
    L_ROW(FP_UP, K, 0x2B8, 400, exec_subsp_r_L, X1),                // "subsp_r   .L"
    L_ROW(FP_UP, K, 0x318, 362, exec_adddp_L, R),                   // "adddp     .L"
    L_ROW(FP_UP, K, 0x338, 394, exec_subdp_L, R),                   // "subdp     .L"
    L_ROW(FP_UP, K, 0x3B8, 396, exec_subdp_r_L, X1),                // "subdp_r   .L"
    L_ROW(FP_OLD, K, 0x738, 375, exec_intdp_L, R),                  // "intdp     .L"
    L_ROW(FP_NEW, K_SRC1, 0x738, 375, exec_intdp_L, R),
    L_ROW(FP_OLD, K, 0x778, 376, exec_intdpu_L, R),                 // "intdpu    .L"
    L_ROW(FP_NEW, K_SRC1, 0x778, 376, exec_intdpu_L, R),
    L_ROW(FP_OLD, K, 0x938, 378, exec_intspu_L, R),                 // "intspu    .L"
    L_ROW(FP_NEW, K_SRC1, 0x938, 378, exec_intspu_L, R),
    L_ROW(FP_OLD, K, 0x958, 377, exec_intsp_L, R),                  // "intsp     .L"
    L_ROW(FP_NEW, K_SRC1, 0x958, 377, exec_intsp_L, R),

    // Lumet forms of the .S units in the .L encoding.
    S_ROW(LUMET_FP_UP, K, 0xE18, 365, exec_addsp_S, R),             // "addsp     .S"
    S_ROW(LUMET_FP_UP, K, 0xE38, 399, exec_subsp_S, R),             // "subsp     .S"
    S_ROW(LUMET_FP_UP, K, 0xE58, 363, exec_adddp_S, R),             // "adddp     .S"
    S_ROW(LUMET_FP_UP, K, 0xE78, 395, exec_subdp_S, R),             // "subdp     .S"
    S_ROW(LUMET_FP_UP, K, 0xEB8, 401, exec_subsp_r_S, R),           // "subsp_r   .S"
    S_ROW(LUMET_FP_UP, K, 0xEF8, 397, exec_subdp_r_S, R),           // "subdp_r   .S"

    // Ferrin forms.
    L_ROW(FERRIN_UP, K_COND1_EVEN, COND1 | 0x198, 538, exec_addsub_L, COND1_PAIR),    // "addsub     .L"
    L_ROW(FERRIN_UP, K_COND1_EVEN, COND1 | 0x1B8, 540, exec_addsub2_L, COND1_PAIR),   // "addsub2    .L"
    L_ROW(FERRIN_UP, K_COND1_EVEN, COND1 | 0x1D8, 539, exec_saddsub_L, COND1_PAIR),   // "saddsub    .L"
    L_ROW(FERRIN_UP, K_COND1_EVEN, COND1 | 0x1F8, 541, exec_saddsub2_L, COND1_PAIR),  // "saddsub2   .L"
    {FERRIN_UP, K_SRC1, 0x1E358, 556, nullptr, UNIT_L, ACCEL, 0, fill_efsw, nullptr},                  // "efsw       .L"
    L_ROW(FERRIN_UP, K_COND1_EVEN, COND1 | 0x678, 548, exec_dpackx2_L, COND1_PAIR),   // "dpackx2    .L"
    L_ROW(FERRIN_UP, K_COND1_EVEN, COND1 | 0x698, 549, exec_dpack2_L, COND1_PAIR),    // "dpack2     .L"
    L_ROW(FERRIN_UP, K_COND1, COND1 | 0x6D8, 544, exec_shfl3_L, COND1_PAIR),          // "shfl3      .L"
    {FERRIN_UP, K, 0x758, 555, nullptr, UNIT_L, ACCEL, 0, fill_efsdw, nullptr},                  // "efsdw      .L"
    L_ROW(FERRIN_UP, K, 0xC98, 306, exec_ssub2_L, R),                                 // "ssub2     .L"
};

#undef L_ROW
#undef S_ROW

}  // namespace

DECODE_SEGMENT(decode_rows_l_float, kRows);
