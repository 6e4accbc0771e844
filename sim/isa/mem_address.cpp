// Address generation of the loads and stores: linear and circular (AMR) addressing in the
// aligned and the non-aligned family; the _linear forms of the aligned family serve the base
// registers that AMR never makes circular.
#include "sim/isa/mem_handlers.h"

uint32_t effective_address;
uint32_t end_address;
uint32_t misalignment;

namespace {

enum Offset { CONST, REG };
enum Update { NONE, PRE, POST };

// Circular: the base register is one of 4-7 of its side, whose AMR field may make it circular;
// the mask of any other register is all ones.
template <bool Down, Offset O, Update U, bool Nonaligned, bool Circular = true>
void address(AddrModeArgs* a) {
  const PredecodedInstruction& r = *cur_insn;
  const uint32_t mask = Circular ? circ_mask_table[amr_block_field[amr_mode[a->base_reg]]] : ~0u;
  const uint32_t base = *r.src2;
  const uint32_t step = (O == REG ? *r.src1 : a->offset) << (a->scale & 31);
  const uint32_t above = base & ~mask;  // bits above the circular block stay those of the base
  const uint32_t moved = above | ((Down ? base - step : base + step) & mask);
  if (U != NONE) post_delayed_write(r.src2, moved, 1);
  const uint32_t start = U == POST ? base : moved;
  const uint32_t size = a->access_size;
  if (Nonaligned) {
    end_address = (above | ((start + size) & mask)) & ~(size - 1);
    misalignment = start & (size - 1);
  }
  effective_address = start & ~(size - 1);
  if (amr_just_written && r.circ_reg) stall_status |= STALL_AMR;
}

}  // namespace

void addr_minus_cst(AddrModeArgs* a) { address<true, CONST, NONE, false>(a); }
void addr_plus_cst(AddrModeArgs* a) { address<false, CONST, NONE, false>(a); }
void addr_minus_reg(AddrModeArgs* a) { address<true, REG, NONE, false>(a); }
void addr_plus_reg(AddrModeArgs* a) { address<false, REG, NONE, false>(a); }
void addr_pre_dec_const(AddrModeArgs* a) { address<true, CONST, PRE, false>(a); }
void addr_pre_inc_const(AddrModeArgs* a) { address<false, CONST, PRE, false>(a); }
void addr_post_dec_const(AddrModeArgs* a) { address<true, CONST, POST, false>(a); }
void addr_post_inc_const(AddrModeArgs* a) { address<false, CONST, POST, false>(a); }
void addr_pre_dec_reg(AddrModeArgs* a) { address<true, REG, PRE, false>(a); }
void addr_pre_inc_reg(AddrModeArgs* a) { address<false, REG, PRE, false>(a); }
void addr_post_dec_reg(AddrModeArgs* a) { address<true, REG, POST, false>(a); }
void addr_post_inc_reg(AddrModeArgs* a) { address<false, REG, POST, false>(a); }

void addr_minus_cst_linear(AddrModeArgs* a) { address<true, CONST, NONE, false, false>(a); }
void addr_plus_cst_linear(AddrModeArgs* a) { address<false, CONST, NONE, false, false>(a); }
void addr_minus_reg_linear(AddrModeArgs* a) { address<true, REG, NONE, false, false>(a); }
void addr_plus_reg_linear(AddrModeArgs* a) { address<false, REG, NONE, false, false>(a); }
void addr_pre_dec_const_linear(AddrModeArgs* a) { address<true, CONST, PRE, false, false>(a); }
void addr_pre_inc_const_linear(AddrModeArgs* a) { address<false, CONST, PRE, false, false>(a); }
void addr_post_dec_const_linear(AddrModeArgs* a) { address<true, CONST, POST, false, false>(a); }
void addr_post_inc_const_linear(AddrModeArgs* a) { address<false, CONST, POST, false, false>(a); }
void addr_pre_dec_reg_linear(AddrModeArgs* a) { address<true, REG, PRE, false, false>(a); }
void addr_pre_inc_reg_linear(AddrModeArgs* a) { address<false, REG, PRE, false, false>(a); }
void addr_post_dec_reg_linear(AddrModeArgs* a) { address<true, REG, POST, false, false>(a); }
void addr_post_inc_reg_linear(AddrModeArgs* a) { address<false, REG, POST, false, false>(a); }

void addr_minus_cst_nonaligned(AddrModeArgs* a) { address<true, CONST, NONE, true>(a); }
void addr_plus_cst_nonaligned(AddrModeArgs* a) { address<false, CONST, NONE, true>(a); }
void addr_minus_reg_nonaligned(AddrModeArgs* a) { address<true, REG, NONE, true>(a); }
void addr_plus_reg_nonaligned(AddrModeArgs* a) { address<false, REG, NONE, true>(a); }
void addr_pre_dec_const_nonaligned(AddrModeArgs* a) { address<true, CONST, PRE, true>(a); }
void addr_pre_inc_const_nonaligned(AddrModeArgs* a) { address<false, CONST, PRE, true>(a); }
void addr_post_dec_const_nonaligned(AddrModeArgs* a) { address<true, CONST, POST, true>(a); }
void addr_post_inc_const_nonaligned(AddrModeArgs* a) { address<false, CONST, POST, true>(a); }
void addr_pre_dec_reg_nonaligned(AddrModeArgs* a) { address<true, REG, PRE, true>(a); }
void addr_pre_inc_reg_nonaligned(AddrModeArgs* a) { address<false, REG, PRE, true>(a); }
void addr_post_dec_reg_nonaligned(AddrModeArgs* a) { address<true, REG, POST, true>(a); }
void addr_post_inc_reg_nonaligned(AddrModeArgs* a) { address<false, REG, POST, true>(a); }
