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

// What every address function of the aligned and non-aligned families shares: the circular mask
// of a base register (all ones unless AMR makes it circular; only A4-A7 and B4-B7 can be), a base
// moved by a step inside that block (the bits above it stay the base's), and the stall of a
// circular-capable access in the cycle after an AMR write.
inline uint32_t circular_mask(uint32_t reg_index) {
  return amr_circ_mask[reg_index];
}
inline uint32_t moved_in_block(uint32_t base, uint32_t step, uint32_t mask) {
  return (base & ~mask) | ((base + step) & mask);
}
inline void note_amr_stall(const PredecodedInstruction& r) {
  if (amr_just_written && r.circ_reg) stall_status |= STALL_AMR;
}

// Constant-offset modes folded into the handler. The aligned byte, halfword and word loads and
// stores with a constant offset (modes 0, 1 and 8-11) get a handler variant at decode that makes
// the address itself rather than calling the record's address function (which stays set): from
// the signed byte step in const0 (the offset scaled by the access size, negative for the
// decrementing modes) and the base register's reg_file index in const1. The arithmetic, the base
// update and the AMR stall are the address function's; with a constant offset, the record's
// circ_reg is set exactly for a circular-capable base, so only those variants test the stall. The
// base update is a latency-1 result (post_result: a load's `_last` variant may write it at once).
enum BaseUpdate { NO_UPDATE, PRE_UPDATE, POST_UPDATE };
template <BaseUpdate U, bool Circular, PredicateTest Test>
inline uint32_t step_address(const PredecodedInstruction& r) {
  const uint32_t base = *r.src2;
  const uint32_t moved = moved_in_block(base, r.const0, Circular ? circular_mask(r.const1) : ~0u);
  if (U != NO_UPDATE) post_result<Test, 1>(r.src2, moved);
  if (Circular) note_amr_stall(r);
  return U == POST_UPDATE ? base : moved;
}

// Where a load or store handler takes its address from: the record's address function; the base
// register plus the byte offset in const0 (15-bit-constant forms); the base register alone
// (linked forms); a folded constant-offset mode (step_address), with a base that AMR never makes
// circular or one it may (_CIRC).
enum AddressSource {
  ADDRESS_FN,
  BASE_PLUS_CONST,
  BASE,
  STEP,
  STEP_PRE,
  STEP_POST,
  STEP_CIRC,
  STEP_PRE_CIRC,
  STEP_POST_CIRC,
};
// The address of an access of Size bytes, rounded down to Size, by a handler variant of `Test`.
template <AddressSource S, uint32_t Size, PredicateTest Test = PREDICATE_TESTED>
inline uint32_t access_address(const PredecodedInstruction& r) {
  constexpr uint32_t align = ~(Size - 1);
  constexpr bool circular = S >= STEP_CIRC;
  switch (S) {
    case ADDRESS_FN:
      return r.address_fn(r);
    case BASE_PLUS_CONST:
      return (*r.src2 + r.const0) & align;
    case BASE:
      return *r.src2 & align;
    case STEP:
    case STEP_CIRC:
      return step_address<NO_UPDATE, circular, Test>(r) & align;
    case STEP_PRE:
    case STEP_PRE_CIRC:
      return step_address<PRE_UPDATE, circular, Test>(r) & align;
    case STEP_POST:
    case STEP_POST_CIRC:
      return step_address<POST_UPDATE, circular, Test>(r) & align;
  }
  return 0;
}

// Would the base update of a folded mode find its slot full (the stop access_address takes)? A
// handler that reaches the stop by a tail jump tests it first; the compiler then folds
// access_address's own test away (a `_last` variant tests for an empty slot first, as post_result
// does: only a slot that is not empty can overflow).
template <AddressSource S, PredicateTest Test>
[[gnu::always_inline]] inline bool base_update_overflows() {
  constexpr bool updates = S >= STEP && S != STEP && S != STEP_CIRC;
  return updates && (Test != PREDICATE_NONE_LAST || __builtin_expect(!ring_next_slot_empty(), 0)) &&
         ring_tail(1).overflows();
}

// The packet's record of a folded load's or store's access of Size bytes at `a`: its count alone in
// the Counted variants (the fast loop), else the whole record for the bank test (which leaves a
// third access out: add_packet_data_access).
template <bool Counted, uint32_t Size>
[[gnu::always_inline]] inline void record_access(const PredecodedInstruction& r, uint32_t a, bool is_load) {
  if (Counted)
    count_packet_data_access();
  else
    add_packet_data_access(a, r.const2, (1u << Size) - 1, is_load);
}

// The folded variants of one load or store, by base update and circular-capable base, without
// and with a data cache (_l1d); the _always sets test no predicate: they are the unconditional
// variants of the plain and _l1d sets (register_folded_variants), which the decoder installs in
// records decoded with pred_always.
// The counted sets are the plain ones for a run of the fast loop (engine_opts.accesses_counted):
// they record only the count of the packet's data accesses; the uncounted sets, for such a run where
// nothing reads the report's counts (engine_opts.counts_read), leave the load or store count out too.
struct FoldedVariants {
  Handler plain[3][2];
  Handler l1d[3][2];
  Handler plain_always[3][2];
  Handler l1d_always[3][2];
  Handler counted[3][2];
  Handler counted_always[3][2];
  Handler uncounted[3][2];
  Handler uncounted_always[3][2];
};
extern const FoldedVariants kFoldedLdb, kFoldedLdbu, kFoldedLdh, kFoldedLdhu, kFoldedLdw,
    kFoldedStb, kFoldedSth, kFoldedStw;
// The `_last` sets of the folded loads: the _always variants for a record that ends its execute
// packet, whose base update goes through post_result (null where the mode updates no base).
struct FoldedLastVariants {
  Handler plain[3][2];
  Handler l1d[3][2];
  Handler counted[3][2];
  Handler uncounted[3][2];
};
extern const FoldedLastVariants kFoldedLdbLast, kFoldedLdbuLast, kFoldedLdhLast, kFoldedLdhuLast,
    kFoldedLdwLast;
// Puts a constant-offset mode (0, 1, 8-11; any other keeps the address function) of a decoded
// aligned load or store into its handler: fills const0 and const1 from the mode's operands and
// chooses from `folded` by the mode and this run's data cache. A load that covers its own delay
// slots (nop_cycles, a fetch packet with protected loads) keeps the address function: the folded
// loads leave that step out.
void fold_constant_mode(PredecodedInstruction& r, const FoldedVariants& folded, uint32_t mode,
                        const AddrModeArgs& a);
// Records the _always sets (and the `_last` ones, if given) as the unconditional variants of the
// plain and _l1d sets; answers true.
bool register_folded_variants(const FoldedVariants& folded, const FoldedLastVariants* last = nullptr);
// For a record in a run of the fast loop (engine_opts.stores_at_once): the variant of a plain,
// counted or uncounted folded byte, halfword or word store (no data cache; the uncounted one's
// variant leaves the store count out as it does) that writes at once where the end of
// the packet would, as the record that ends its packet or as one that a quiet record ends
// (PredecodedInstruction::ends_quietly, tested when it runs); any other handler as it is. The
// unconditional variant of the former, which the decoder installs in a record decoded with
// pred_always, is also the store's `_last` variant (its base update a latency-1 result through
// post_result). Nothing between the last record of a packet and its stores reads memory in that
// loop.
Handler store_at_once_variant(Handler folded, bool ends_packet);

// Loads and stores in their variants (the naming scheme: sim/isa/decode_rows.h). Loads: plain and
// _l1d, and by byte order (_be) where the data needs it.
#define KSIM_LOAD_PAIR(name) void name(); void name##_l1d();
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
void exec_stb_D();        void exec_stb_D_l1d();
void exec_stb_i_D();      void exec_stb_i_D_l1d();
void exec_sth_D();        void exec_sth_D_l1d();
void exec_sth_i_D();      void exec_sth_i_D_l1d();
void exec_stw_D();        void exec_stw_D_l1d();
void exec_stw_i_D();      void exec_stw_i_D_l1d();
void exec_sl_D();         void exec_sl_D_l1d();
void exec_stdw_D();       void exec_stdw_D_l1d();       void exec_stdw_D_be();       void exec_stdw_D_be_l1d();
void exec_stnw_D();       void exec_stnw_D_l1d();       void exec_stnw_D_be();       void exec_stnw_D_be_l1d();
void exec_stndw_D();      void exec_stndw_D_l1d();      void exec_stndw_D_be();      void exec_stndw_D_be_l1d();
void exec_stndw_sc_D();   void exec_stndw_sc_D_l1d();   void exec_stndw_sc_D_be();   void exec_stndw_sc_D_be_l1d();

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
