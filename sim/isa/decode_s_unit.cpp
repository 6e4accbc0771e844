// .S unit formats: the register encoding (bits 2-5 = 1000, op6 in bits 6-11), the K3000 register
// encoding (bits 2-5 = 1100, bits 10-11 = 11, op4 in bits 6-9), the unary encoding (op6 0x3C,
// sub-op in the src1 field), the 16-bit constant, field-constant and branch forms.
//
// Rows without a handler install one in their fill (the branches and the accelerator forms).
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/br_handlers.h"
#include "sim/isa/efi_handlers.h"
#include "sim/isa/fp_handlers.h"
#include "sim/isa/int_handlers.h"

bool branches_watched() {
  if (engine_opts.pc_trace || engine_opts.pc_trace_points || engine_opts.path_depth) return true;
  for (const EventPointList& list : call_site_lists)
    if (list.count) return true;
  return false;
}

Handler choose_branch_variant(const BranchVariants& v) {
  const bool l1p = l1p_cache != nullptr;
  if (engine_opts.discover_calls) return l1p ? v.l1p_calls : v.calls;
  if (branches_watched()) return l1p ? v.l1p_watched : v.watched;
  if (!engine_opts.landing_flag_read) {
    if (!engine_opts.counts_read) return l1p ? v.l1p_unflagged_uncounted : v.unflagged_uncounted;
    return l1p ? v.l1p_unflagged : v.unflagged;
  }
  return l1p ? v.l1p : v.plain;
}

namespace branch_forms {
// The uncounted variants come only beside the _unflagged ones: the branches of the Ferrin loops
// (which read branch_landed) keep their counts.
#define BRANCH_VARIANTS(h)                                                                   \
  {h,           h##_l1p,         h##_unflagged, h##_l1p_unflagged, h##_unflagged_uncounted, \
   h##_l1p_unflagged_uncounted,  h##_watched,   h##_l1p_watched,   h##_calls,               \
   h##_l1p_calls}
const BranchVariants kB = BRANCH_VARIANTS(exec_b_S);
const BranchVariants kBIfNonzero = BRANCH_VARIANTS(exec_b_if_nonzero_S);
const BranchVariants kBIfZero = BRANCH_VARIANTS(exec_b_if_zero_S);
const BranchVariants kBR = BRANCH_VARIANTS(exec_b_r_S);
const BranchVariants kBnop = BRANCH_VARIANTS(exec_bnop_S);
const BranchVariants kBnopR = BRANCH_VARIANTS(exec_bnop_r_S);
const BranchVariants kBdec = BRANCH_VARIANTS(exec_bdec_S);
const BranchVariants kBpos = BRANCH_VARIANTS(exec_bpos_S);
const BranchVariants kCallp = BRANCH_VARIANTS(exec_callp_S);
#undef BRANCH_VARIANTS
}  // namespace branch_forms

namespace {

using namespace decode_gate;

// Target mask of the register branches: word-aligned, or half-word aligned where compact
// instructions exist.
uint32_t register_branch_mask() { return (isa_features & ISA_COMPACT) ? 0xFFFFFFFEu : 0xFFFFFFFCu; }

// The branch has a real condition (bits 28-31 above 0001).
uint8_t conditional(const DecodeContext& d) { return d.creg > 1 ? 1 : 0; }

// nointr: the cycle count is the src2 field.
void fill_src2_field(DecodeContext& d, PredecodedInstruction& r) { r.const0 = d.src2; }

// efcmd: the command is bits 18-27.
void fill_efcmd(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = (d.word >> 18) & 0x3FF;
  r.handler = efi_handler(r.side, exec_efcmd_S);
}

// efrw, efrdw: the accelerator register number times 32.
void fill_efrw(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = d.dst * 32;
  r.handler = efi_handler(r.side, exec_efrw_S);
}
void fill_efrdw(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = d.dst * 32;
  r.handler = efi_handler(r.side, exec_efrdw_S);
}

// addk: no format preset covers its encoding; the destination is also its first operand.
void fill_addk(DecodeContext& d, PredecodedInstruction& r) {
  r.dst = reg_ref(d.s, d.dst);
  r.write_bits = 1u << d.dst;
}

// b: 21-bit word displacement. On a plain register condition the branch reads the register
// itself (src1) instead of calling the predicate.
void fill_b(DecodeContext& d, PredecodedInstruction& r) {
  bool zero = false;
  if (uint32_t* tested = plain_predicate_register(r.predicate, zero)) {
    r.src1 = tested;
    r.handler = choose_branch_variant(zero ? branch_forms::kBIfZero : branch_forms::kBIfNonzero);
  } else {
    r.handler = choose_branch_variant(branch_forms::kB);
  }
  set_branch_displacement(r, d.pc, sext(d.word >> 7, 21) << 2);
  r.path_mark = conditional(d);
  r.call_mark = call_mark_of_target(r);
}

// callp: the return address goes to A3 or B3; five NOP cycles follow.
void fill_callp(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_branch_variant(branch_forms::kCallp);
  r.dst = reg_ref(d.s, 3);
  set_branch_displacement(r, d.pc, sext(d.word >> 7, 21) << 2);
  r.write_bits = 0x8;
  r.nop_cycles = 5;
  r.call_mark = 1;
  r.path_mark = 0;
}

// bdec, bpos: 10-bit word displacement; they always test a register.
void fill_bdec(DecodeContext& d, PredecodedInstruction& r) {
  set_branch_displacement(r, d.pc, sext(d.word >> 13, 10) << 2);
  r.path_mark = 1;
  r.call_mark = call_mark_of_target(r);
}
void fill_bdec_handler(DecodeContext& d, PredecodedInstruction& r) {
  fill_bdec(d, r);
  r.handler = choose_branch_variant(branch_forms::kBdec);
}
void fill_bpos(DecodeContext& d, PredecodedInstruction& r) {
  fill_bdec(d, r);
  r.handler = choose_branch_variant(branch_forms::kBpos);
}

// bnop: 12-bit displacement in words, or in half-words inside a Ferrin packet with a header.
void fill_bnop(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_branch_variant(branch_forms::kBnop);
  const uint32_t scale = ((isa_features & ISA_COMPACT) && d.in_header_packet) ? 1 : 2;
  set_branch_displacement(r, d.pc, sext(d.word >> 16, 12) << scale);
  r.nop_cycles = (d.word >> 13) & 7;
  r.path_mark = conditional(d);
  r.call_mark = call_mark_of_target(r);
}

// addkpc: 7-bit word constant relative to the fetch packet; NOP cycles in bits 13-15.
void fill_addkpc(DecodeContext& d, PredecodedInstruction& r) {
  r.const2 = sext(d.word >> 16, 7) << 2;
  r.nop_cycles = (d.word >> 13) & 7;
}

void fill_b_r(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_branch_variant(branch_forms::kBR);
  r.const1 = register_branch_mask();
  r.path_mark = conditional(d);
}

void fill_bnop_r(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_branch_variant(branch_forms::kBnopR);
  r.const1 = register_branch_mask();
  r.nop_cycles = (d.word >> 13) & 7;
  r.path_mark = conditional(d);
}

// b_irp, b_nrp, b_arp: privileged on Ferrin.
void fill_return(DecodeContext& d, PredecodedInstruction& r) {
  r.const1 = register_branch_mask();
  r.path_mark = conditional(d);
  if (isa_features & ISA_COMPACT) r.predicate = pred_group_privileged[d.creg];
}
// The variants that feed the fetch model exist for a program cache only.
void fill_b_irp(DecodeContext& d, PredecodedInstruction& r) {
  fill_return(d, r);
  r.handler = l1p_cache ? exec_b_irp_S_l1p : exec_b_irp_S;
}
void fill_b_nrp(DecodeContext& d, PredecodedInstruction& r) {
  fill_return(d, r);
  r.handler = l1p_cache ? exec_b_nrp_S_l1p : exec_b_nrp_S;
}
void fill_b_arp(DecodeContext& d, PredecodedInstruction& r) {
  fill_return(d, r);
  r.handler = l1p_cache ? exec_b_arp_S_l1p : exec_b_arp_S;
}

const DecodeRow kRows[] = {
    // Table 1: the .S register encoding (op6 in bits 6-11).
    // gate  mask       value   id   handler            unit    forms                  cyc
    {ALL, 0xFFC, 0x060, 16, exec_add2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "add2      .S"
    {FP_OLD, 0xFFC, 0x0A0, 391, exec_spdp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                 // "spdp      .S"
    {FP_NEW, 0x3EFFC, 0x0A0, 391, exec_spdp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "spdp      .S"
    {ALL, 0xFFC, 0x1A0, 11, exec_add_i_S, UNIT_S, OP_X2 | OP_SCST5, 0, nullptr, nullptr},         // "add_i     .S"
    {ALL, 0xFFC, 0x1E0, 10, exec_add_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                      // "add       .S"
    {K3000_UP, 0xFFC, 0x220, 246, exec_packhl2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                 // "packhl2   .S"
    {K3000_UP, 0xFFC, 0x260, 243, exec_packh2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                  // "packh2    .S"
    {ALL, 0xFFC, 0x2A0, 355, exec_xor_i_S, UNIT_S, OP_X2 | OP_SCST5, 0, nullptr, nullptr},        // "xor_i     .S"
    {ALL, 0xFFC, 0x2E0, 354, exec_xor_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "xor       .S"
    {K3000_UP, 0xFFC, 0x420, 249, exec_packlh2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                 // "packlh2   .S"
    {ALL, 0xFFC, 0x460, 333, exec_sub2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "sub2      .S"
    {ALL, 0x800FFC, 0x4A0, 269, exec_shl_il_S, UNIT_S, OP_X2 | OP_PAIR | OP_UCST5, 0, nullptr, nullptr},  // "shl_il    .S"
    {ALL, 0x800FFC, 0x4E0, 266, exec_shl_l_S, UNIT_S, OP_X2 | OP_PAIR, 0, nullptr, nullptr},      // "shl_l     .S"
    {K3000_UP, 0xFFC, 0x520, 70, exec_cmpgt2_L, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "cmpgt2    .L"
    {K3000_UP, 0xFFC, 0x560, 75, exec_cmpgtu4_L, UNIT_S, OP_X2, 0, nullptr, nullptr},                  // "cmpgtu4   .L"
    {ALL, 0xFFC, 0x5A0, 328, exec_sub_i_S, UNIT_S, OP_X2 | OP_SCST5, 0, nullptr, nullptr},        // "sub_i     .S"
    {ALL, 0xFFC, 0x5E0, 327, exec_sub_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "sub       .S"
    {K3000_UP, 0xFFC, 0x620, 277, exec_shr2_i_S, UNIT_S, OP_X2 | OP_UCST5, 0, nullptr, nullptr},       // "shr2_i    .S"
    {K3000_UP, 0xFFC, 0x660, 285, exec_shru2_i_S, UNIT_S, OP_X2 | OP_UCST5, 0, nullptr, nullptr},      // "shru2_i   .S"
    {ALL, 0xFFC, 0x6A0, 235, exec_or_i_S, UNIT_S, OP_X2 | OP_SCST5, 0, nullptr, nullptr},         // "or_i      .S"
    {ALL, 0xFFC, 0x6E0, 234, exec_or_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                      // "or        .S"
    {K3000_UP, 0xFFC, 0x720, 65, exec_cmpeq4_L, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "cmpeq4    .L"
    {K3000_UP, 0xFFC, 0x760, 64, exec_cmpeq2_L, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "cmpeq2    .L"
    {ALL, 0xFFC, 0x7A0, 38, exec_and_i_S, UNIT_S, OP_X2 | OP_SCST5, 0, nullptr, nullptr},         // "and_i     .S"
    {ALL, 0xFFC, 0x7E0, 37, exec_and_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                      // "and       .S"
    {ALL, 0xFFC, 0x820, 256, exec_sadd_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "sadd      .S"
    {ALL, 0xFFC, 0x8A0, 303, exec_sshl_i_S, UNIT_S, OP_X2 | OP_UCST5, 0, nullptr, nullptr},       // "sshl_i    .S"
    {ALL, 0xFFC, 0x8E0, 302, exec_sshl_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "sshl      .S"
    {ALL, 0x841FFC, 0x920, 283, exec_shru_ill_S, UNIT_S, OP_PAIR | OP_UCST5, 0, nullptr, nullptr},  // "shru_ill  .S"
    {ALL, 0x841FFC, 0x960, 281, exec_shru_ll_S, UNIT_S, OP_PAIR, 0, nullptr, nullptr},            // "shru_ll   .S"
    {ALL, 0xFFC, 0x9A0, 282, exec_shru_i_S, UNIT_S, OP_X2 | OP_UCST5, 0, nullptr, nullptr},       // "shru_i    .S"
    {ALL, 0xFFC, 0x9E0, 280, exec_shru_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "shru      .S"
    {FP_UP, 0xFFC, 0xA20, 366, exec_cmpeqdp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "cmpeqdp   .S"
    {FP_UP, 0xFFC, 0xA60, 368, exec_cmpgtdp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "cmpgtdp   .S"
    {FP_UP, 0xFFC, 0xAA0, 370, exec_cmpltdp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "cmpltdp   .S"
    {ALL, 0xFFC, 0xAE0, 96, exec_extu_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "extu      .S"
    {FP_UP, 0xFFC, 0xB20, 360, exec_absdp_S, UNIT_S, OP_SRC2_PAIR_EVEN, 0, nullptr, nullptr},     // "absdp     .S"
    {FP_UP, 0xFFC, 0xB60, 387, exec_rcpdp_S, UNIT_S, OP_SRC2_PAIR_EVEN, 0, nullptr, nullptr},     // "rcpdp     .S"
    {FP_UP, 0xFFC, 0xBA0, 389, exec_rsqrdp_S, UNIT_S, OP_SRC2_PAIR_EVEN, 0, nullptr, nullptr},    // "rsqrdp    .S"
    {ALL, 0xFFC, 0xBE0, 94, exec_ext_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                      // "ext       .S"
    {ALL, 0x841FFC, 0xC20, 268, exec_shl_ill_S, UNIT_S, OP_PAIR | OP_UCST5, 0, nullptr, nullptr},   // "shl_ill   .S"
    {ALL, 0x841FFC, 0xC60, 265, exec_shl_ll_S, UNIT_S, OP_PAIR, 0, nullptr, nullptr},             // "shl_ll    .S"
    {ALL, 0xFFC, 0xCA0, 267, exec_shl_i_S, UNIT_S, OP_X2 | OP_UCST5, 0, nullptr, nullptr},        // "shl_i     .S"
    {ALL, 0xFFC, 0xCE0, 264, exec_shl_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "shl       .S"
    {ALL, 0x841FFC, 0xD20, 275, exec_shr_ill_S, UNIT_S, OP_PAIR | OP_UCST5, 0, nullptr, nullptr},   // "shr_ill   .S"
    {ALL, 0x841FFC, 0xD60, 273, exec_shr_ll_S, UNIT_S, OP_PAIR, 0, nullptr, nullptr},             // "shr_ll    .S"
    {ALL, 0xFFC, 0xDA0, 274, exec_shr_i_S, UNIT_S, OP_X2 | OP_UCST5, 0, nullptr, nullptr},        // "shr_i     .S"
    {ALL, 0xFFC, 0xDE0, 272, exec_shr_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "shr       .S"
    {FP_UP, 0xFFC, 0xE20, 367, exec_cmpeqsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "cmpeqsp   .S"
    {FP_UP, 0xFFC, 0xE60, 369, exec_cmpgtsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "cmpgtsp   .S"
    {FP_UP, 0xFFC, 0xEA0, 371, exec_cmpltsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "cmpltsp   .S"
    {ALL, 0xFFC, 0xEE0, 262, exec_set_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "set       .S"
    {FP_OLD, 0xFFC, 0xF60, 388, exec_rcpsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                // "rcpsp     .S"
    {FP_NEW, 0x3EFFC, 0xF60, 388, exec_rcpsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},              // "rcpsp     .S"
    {FP_OLD, 0xFFC, 0xFA0, 390, exec_rsqrsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},               // "rsqrsp    .S"
    {FP_NEW, 0x3EFFC, 0xFA0, 390, exec_rsqrsp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},             // "rsqrsp    .S"
    {ALL, 0xFFC, 0xFE0, 59, exec_clr_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                      // "clr       .S"

    // Table 2: the K3000 .S register encoding (op4 in bits 6-9).
    {K3000_UP, 0xFFC, 0xC30, 257, exec_sadd2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "sadd2     .S"
    {K3000_UP, 0xFFC, 0xC70, 259, exec_saddus2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                 // "saddus2   .S"
    {K3000_UP, 0xFFC, 0xCB0, 292, exec_spack2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                  // "spack2    .S"
    {K3000_UP, 0xFFC, 0xCF0, 258, exec_saddu4_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                  // "saddu4    .S"
    {K3000_UP, 0xFFC, 0xD30, 293, exec_spacku4_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                 // "spacku4   .S"
    {ALL, 0xFFC, 0xD70, 331, exec_sub_r_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "sub_r     .S"
    {K3000_UP, 0xFFC, 0xDB0, 43, exec_andn_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                     // "andn      .S"
    {K3000_UP, 0xFFC, 0xDF0, 276, exec_shr2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "shr2      .S"
    {K3000_UP, 0xFFC, 0xE30, 284, exec_shru2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "shru2     .S"
    {K3000_UP, 0xFFC, 0xE70, 271, exec_shlmb_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "shlmb     .S"
    {K3000_UP, 0xFFC, 0xEB0, 279, exec_shrmb_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "shrmb     .S"
    {FERRIN_UP, 0xFFC, 0xEF0, 550, exec_dmv_S, UNIT_S, OP_X2 | OP_PAIR, 0, nullptr, nullptr},           // "dmv        .S"
    {FERRIN_UP, 0xF0000FFC, 0x10000EF0, 547, exec_rpack2_S, UNIT_S, OP_X2 | OP_PAIR | OP_PRED_ALWAYS, 0, nullptr, nullptr},  // "rpack2     .S"
    {FERRIN_UP, 0xFFC, 0xF30, 543, exec_min2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "min2       .S"
    {FERRIN_UP, 0xFFC, 0xF70, 542, exec_max2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                    // "max2       .S"
    {FERRIN_UP, 0xFFC, 0xFB0, 522, exec_add_ll_L, UNIT_S, OP_X1 | OP_PAIR, 0, nullptr, nullptr},        // "add        .S"
    {K3000_UP, 0xFFC, 0xFF0, 241, exec_pack2_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                   // "pack2     .S"

    // Table 3: the .S unary encoding (sub-op in the src1 field). abssp of the old encodings ignores
    // the sub-op and so takes the words of the three rows before it; the accelerator forms after it
    // keep their own.
    {K3000_UP, 0x3EFFC, 0x4F20, 351, exec_unpklu4_S, UNIT_S, OP_X2, 0, nullptr, nullptr},              // "unpklu4   .S"
    {K3000_UP, 0x3EFFC, 0x6F20, 349, exec_unpkhu4_S, UNIT_S, OP_X2, 0, nullptr, nullptr},              // "unpkhu4   .S"
    {FERRIN_UP, 0xF83FFFE, 0x10F22, 226, exec_nointr_S, UNIT_S, OP_NO_WRITE, 0, fill_src2_field, nullptr},  // "nointr    .S"
    {FP_OLD, 0xFFC, 0xF20, 361, exec_abssp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},                // "abssp     .S"
    {FP_NEW, 0x3EFFC, 0xF20, 361, exec_abssp_S, UNIT_S, OP_X2, 0, nullptr, nullptr},              // "abssp     .S"
    {FERRIN_UP, 0xF003FFFC, 0x1AF20, 551, nullptr, UNIT_S, OP_NO_WRITE | OP_PRED_ALWAYS, 0, fill_efcmd, nullptr},  // "efcmd      .S"
    {FERRIN_UP, 0xF07FFFFC, 0x1CF20, 554, nullptr, UNIT_S, OP_PRED_ALWAYS, 0, fill_efrw, nullptr},                // "efrw       .S"
    {FERRIN_UP, 0xF07FFFFC, 0x1EF20, 553, nullptr, UNIT_S, OP_PAIR | OP_PRED_ALWAYS, 0, fill_efrdw, nullptr},        // "efrdw      .S"

    // Table 4: constant, field-constant and branch forms.
    {ALL, 0x7C, 0x28, 222, exec_mvk_S, UNIT_S, OP_SCST16, 0, nullptr, nullptr},                   // "mvk       .S"
    {ALL, 0x7C, 0x68, 223, exec_mvklh_S, UNIT_S, OP_SCST16, 0, nullptr, nullptr},                 // "mvklh     .S"
    {ALL, 0x7C, 0x50, 28, exec_addk_S, UNIT_S, OP_SCST16, 0, fill_addk, nullptr},                         // "addk      .S"
    {ALL, 0xFC, 0x08, 95, exec_extu_i_S, UNIT_S, OP_FIELD_BOUNDS, 0, nullptr, nullptr},           // "extu_i    .S"
    {ALL, 0xFC, 0x48, 93, exec_ext_i_S, UNIT_S, OP_FIELD_BOUNDS, 0, nullptr, nullptr},            // "ext_i     .S"
    {ALL, 0xFC, 0x88, 261, exec_set_i_S, UNIT_S, OP_FIELD_BOUNDS, 0, nullptr, nullptr},           // "set_i     .S"
    {ALL, 0xFC, 0xC8, 58, exec_clr_i_S, UNIT_S, OP_FIELD_BOUNDS, 0, nullptr, nullptr},            // "clr_i     .S"
    {ALL, 0x7C, 0x10, 46, nullptr, UNIT_BRANCH, OP_NO_WRITE | OP_PATH_BRANCH, 0, fill_b, nullptr},  // "b         .S"
    {FERRIN_UP, 0xF000003C, 0x10000010, 57, nullptr, UNIT_S, OP_PRED_ALWAYS, 0, fill_callp, nullptr},  // "callp     .S"
    {K3000_UP, 0x1FFC, 0x1020, 51, nullptr, UNIT_S, OP_PATH_BRANCH, 0, fill_bdec_handler, nullptr},  // "bdec      .S"
    {K3000_UP, 0x1FFC, 0x0020, 56, nullptr, UNIT_S, OP_PATH_BRANCH, 0, fill_bpos, nullptr},       // "bpos      .S"
    {K3000_UP, 0x1FFC, 0x0120, 54, nullptr, UNIT_BRANCH, OP_PATH_BRANCH, 0, fill_bnop, nullptr},  // "bnop      .S"
    {K3000_UP, 0x1FFE, 0x0162, 32, exec_addkpc_S, UNIT_S, 0, 0, fill_addkpc, nullptr},            // "addkpc    .S"
    {OLD, 0xF800FFE, 0x362, 47, nullptr, UNIT_S, OP_X2 | OP_PATH_BRANCH, 0, fill_b_r, nullptr},   // "b_r       .S"
    {NEW, 0xF83EFFE, 0x362, 47, nullptr, UNIT_S, OP_X2 | OP_PATH_BRANCH, 0, fill_b_r, nullptr},   // "b_r       .S"
    {K3000_UP, 0xF830FFE, 0x800362, 55, nullptr, UNIT_S, OP_X2 | OP_PATH_BRANCH, 0, fill_bnop_r, nullptr},  // "bnop_r    .S"
    {ALL, 0xFFC1FFE, 0x1800E2, 49, nullptr, UNIT_S, OP_PATH_BRANCH, 0, fill_b_irp, nullptr},      // "b_irp     .S"
    {ALL, 0xFFC1FFE, 0x1C00E2, 50, nullptr, UNIT_S, OP_PATH_BRANCH, 0, fill_b_nrp, nullptr},      // "b_nrp     .S"
    {ALL, 0xFFC1FFE, 0x3000E2, 48, nullptr, UNIT_S, OP_PATH_BRANCH, 0, fill_b_arp, nullptr},      // "b_arp     .S"
};

}  // namespace

DECODE_SEGMENT(decode_rows_s_unit, kRows);
