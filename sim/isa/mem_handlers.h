// Loads, stores and their address generation.
//
// An address function works on a load or store record (base register through src2, offset
// register through src1, the rest in addr_args) and returns the access address; the non-aligned
// family leaves two more results in words that the handler reads right after the call. The
// base-updating modes post the new base at latency 1.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"

// Results of the last address-function call of the non-aligned family besides the access address
// (the start rounded down to the access size).
extern uint32_t end_address;   // the next element, wrapped and rounded
extern uint32_t misalignment;  // the start modulo the access size

// Aligned family, by mode (0, 1, 4, 5 no base update; 8-15 pre/post decrement/increment by a
// constant or an offset register).
uint32_t addr_minus_cst(const PredecodedInstruction& r);
uint32_t addr_plus_cst(const PredecodedInstruction& r);
uint32_t addr_minus_reg(const PredecodedInstruction& r);
uint32_t addr_plus_reg(const PredecodedInstruction& r);
uint32_t addr_pre_dec_const(const PredecodedInstruction& r);
uint32_t addr_pre_inc_const(const PredecodedInstruction& r);
uint32_t addr_post_dec_const(const PredecodedInstruction& r);
uint32_t addr_post_inc_const(const PredecodedInstruction& r);
uint32_t addr_pre_dec_reg(const PredecodedInstruction& r);
uint32_t addr_pre_inc_reg(const PredecodedInstruction& r);
uint32_t addr_post_dec_reg(const PredecodedInstruction& r);
uint32_t addr_post_inc_reg(const PredecodedInstruction& r);
// Aligned family, linear forms: chosen at decode for a base register other than 4-7 of its
// side (AMR gives only those a circular mode), they skip the AMR mask.
uint32_t addr_minus_cst_linear(const PredecodedInstruction& r);
uint32_t addr_plus_cst_linear(const PredecodedInstruction& r);
uint32_t addr_minus_reg_linear(const PredecodedInstruction& r);
uint32_t addr_plus_reg_linear(const PredecodedInstruction& r);
uint32_t addr_pre_dec_const_linear(const PredecodedInstruction& r);
uint32_t addr_pre_inc_const_linear(const PredecodedInstruction& r);
uint32_t addr_post_dec_const_linear(const PredecodedInstruction& r);
uint32_t addr_post_inc_const_linear(const PredecodedInstruction& r);
uint32_t addr_pre_dec_reg_linear(const PredecodedInstruction& r);
uint32_t addr_pre_inc_reg_linear(const PredecodedInstruction& r);
uint32_t addr_post_dec_reg_linear(const PredecodedInstruction& r);
uint32_t addr_post_inc_reg_linear(const PredecodedInstruction& r);
// Non-aligned family.
uint32_t addr_minus_cst_nonaligned(const PredecodedInstruction& r);
uint32_t addr_plus_cst_nonaligned(const PredecodedInstruction& r);
uint32_t addr_minus_reg_nonaligned(const PredecodedInstruction& r);
uint32_t addr_plus_reg_nonaligned(const PredecodedInstruction& r);
uint32_t addr_pre_dec_const_nonaligned(const PredecodedInstruction& r);
uint32_t addr_pre_inc_const_nonaligned(const PredecodedInstruction& r);
uint32_t addr_post_dec_const_nonaligned(const PredecodedInstruction& r);
uint32_t addr_post_inc_const_nonaligned(const PredecodedInstruction& r);
uint32_t addr_pre_dec_reg_nonaligned(const PredecodedInstruction& r);
uint32_t addr_pre_inc_reg_nonaligned(const PredecodedInstruction& r);
uint32_t addr_post_dec_reg_nonaligned(const PredecodedInstruction& r);
uint32_t addr_post_inc_reg_nonaligned(const PredecodedInstruction& r);

// Loads and stores in their variants (the naming scheme: sim/isa/decode_rows.h). Loads: plain and
// _l1d, and by byte order (_be) where the data needs it.
#define KSIM_LOAD_PAIR(name) int name(); int name##_l1d();
KSIM_LOAD_PAIR(exec_ldb_D)
KSIM_LOAD_PAIR(exec_ldbu_D)
KSIM_LOAD_PAIR(exec_ldb_i_D)
KSIM_LOAD_PAIR(exec_ldbu_i_D)
KSIM_LOAD_PAIR(exec_ldh_D)
KSIM_LOAD_PAIR(exec_ldhu_D)
KSIM_LOAD_PAIR(exec_ldh_i_D)
KSIM_LOAD_PAIR(exec_ldhu_i_D)
KSIM_LOAD_PAIR(exec_ldw_D)
KSIM_LOAD_PAIR(exec_ldw_i_D)
KSIM_LOAD_PAIR(exec_ll_D)
KSIM_LOAD_PAIR(exec_cmtl_D)
KSIM_LOAD_PAIR(exec_lddw_D)
KSIM_LOAD_PAIR(exec_lddw_D_be)
// Non-aligned loads, four variants each.
KSIM_LOAD_PAIR(exec_ldnw_D)
KSIM_LOAD_PAIR(exec_ldnw_D_be)
KSIM_LOAD_PAIR(exec_ldndw_D)
KSIM_LOAD_PAIR(exec_ldndw_D_be)
KSIM_LOAD_PAIR(exec_ldndw_sc_D)
KSIM_LOAD_PAIR(exec_ldndw_sc_D_be)
#undef KSIM_LOAD_PAIR

// Stores: plain and _l1d, and by byte order (_be) where the data needs it.
int exec_stb_D();        int exec_stb_D_l1d();
int exec_stb_i_D();      int exec_stb_i_D_l1d();
int exec_sth_D();        int exec_sth_D_l1d();
int exec_sth_i_D();      int exec_sth_i_D_l1d();
int exec_stw_D();        int exec_stw_D_l1d();
int exec_stw_i_D();      int exec_stw_i_D_l1d();
int exec_sl_D();         int exec_sl_D_l1d();
int exec_stdw_D();       int exec_stdw_D_l1d();       int exec_stdw_D_be();       int exec_stdw_D_be_l1d();
int exec_stnw_D();       int exec_stnw_D_l1d();       int exec_stnw_D_be();       int exec_stnw_D_be_l1d();
int exec_stndw_D();      int exec_stndw_D_l1d();      int exec_stndw_D_be();      int exec_stndw_D_be_l1d();
int exec_stndw_sc_D();   int exec_stndw_sc_D_l1d();   int exec_stndw_sc_D_be();   int exec_stndw_sc_D_be_l1d();

// Bank mask of an access of `size` bytes with banks of 1 << engine_opts.bank_index_shift bytes.
inline uint32_t bank_mask_for(uint32_t size) {
  const uint32_t n = size >> engine_opts.bank_index_shift;
  return n ? (1u << n) - 1 : 1;
}

// ---------------------------------------------------------------------------------------------
// Addressing modes of loads and stores
// ---------------------------------------------------------------------------------------------

// Descriptor of decode_addressing_mode: bit 0 side; bits 1-2 size code c (access 1 << c bytes,
// offset scaled by c); bits 3-7 offset field; bits 8-12 base register; bits 13-16 mode.
inline uint32_t addr_mode_descriptor(uint32_t side, uint32_t size_code, uint32_t offset,
                                     uint32_t base, uint32_t mode) {
  return (side & 1) | (size_code & 3) << 1 | (offset & 31) << 3 | (base & 31) << 8 |
         (mode & 15) << 13;
}
// Descriptor of decode_addressing_mode_scaled: bit 0 side; bit 1 scale flag; bits 2-3 size code;
// bits 4-8 offset field; bits 9-13 base register; bits 14-17 mode.
inline uint32_t addr_mode_descriptor_scaled(uint32_t side, uint32_t scale, uint32_t size_code,
                                            uint32_t offset, uint32_t base, uint32_t mode) {
  return (side & 1) | (scale & 1) << 1 | (size_code & 3) << 2 | (offset & 31) << 4 |
         (base & 31) << 9 | (mode & 15) << 14;
}

// The address functions by mode (0-15; null for the modes 2, 3, 6, 7 that name none), aligned
// (with its linear forms) and non-aligned families.
extern const AddressFn addr_mode_functions[16];
extern const AddressFn addr_mode_functions_linear[16];
extern const AddressFn addr_mode_functions_nonaligned[16];

// Fills the scratch block and returns the mode's address function, or null for an invalid mode.
// May set cur_insn->circ_reg.
AddressFn decode_addressing_mode(uint32_t descriptor, AddrModeArgs* a);
AddressFn decode_addressing_mode_scaled(uint32_t descriptor, AddrModeArgs* a);
// What a load/store row does with the result: copies the scratch block into the record's own
// block, sets address_fn, write_bits and side.
void install_addressing_mode(PredecodedInstruction& r, AddressFn fn, const AddrModeArgs& a);
