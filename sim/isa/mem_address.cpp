// Address generation of the loads and stores: linear and circular (AMR) addressing in the
// aligned and the non-aligned family; the _linear forms of the aligned family serve the base
// registers that AMR never makes circular.
#include "sim/isa/mem_handlers.h"

// Computes load and store addresses with a single template, which the macro below instantiates
// once per named addressing mode. Each instantiation scales a constant or register offset, moves
// the base by it inside the circular mask, posts the moved base where the mode updates it, and
// returns the start rounded down to the access size. The non-aligned instantiations also overwrite
// these two globals, so the values last only until the next such call.
uint32_t end_address;
uint32_t misalignment;

namespace {

enum Offset { CONST, REG };
enum Update { NONE, PRE, POST };

// Circular: the base register is one of 4-7 of its side, whose AMR field may make it circular;
// the mask of any other register is all ones.
template <bool Down, Offset O, Update U, bool Nonaligned, bool Circular = true>
uint32_t address(const PredecodedInstruction& r) {
  const AddrModeArgs* a = r.addr_args;
  const uint32_t mask = Circular ? circular_mask(a->base_reg) : ~0u;
  const uint32_t base = *r.src2;
  // Masking the scale to 0-31 keeps the shift defined.
  const uint32_t step = (O == REG ? *r.src1 : a->offset) << (a->scale & 31);
  // Subtraction is addition of the step's two's complement, so both directions wrap alike. With
  // mask 0x1F, base 0x101C and step 8, the sum 0x1024 wraps to 0x1004.
  const uint32_t moved = moved_in_block(base, Down ? 0u - step : step, mask);
  if (U != NONE) post_delayed_write(r.src2, moved, 1);
  // NONE also accesses the moved address; it just leaves the register alone.
  const uint32_t start = U == POST ? base : moved;
  const uint32_t size = a->access_size;
  if (Nonaligned) {
    // Needs a power-of-two size. A linear 4-byte access at 0x1006 gives end 0x1008, misalignment 2
    // and return value 0x1004, the two words it straddles.
    end_address = moved_in_block(start, size, mask) & ~(size - 1);
    misalignment = start & (size - 1);
  }
  // Linear forms call this too, since the test reads the record's circ_reg, not Circular.
  note_amr_stall(r);
  return start & ~(size - 1);
}

}  // namespace

// Variadic because the template argument list contains commas and may omit Circular, which then
// defaults to true.
#define KSIM_ADDRESS(name, ...) \
  uint32_t name(const PredecodedInstruction& r) { return address<__VA_ARGS__>(r); }

KSIM_ADDRESS(addr_minus_cst, true, CONST, NONE, false)
KSIM_ADDRESS(addr_plus_cst, false, CONST, NONE, false)
KSIM_ADDRESS(addr_minus_reg, true, REG, NONE, false)
KSIM_ADDRESS(addr_plus_reg, false, REG, NONE, false)
KSIM_ADDRESS(addr_pre_dec_const, true, CONST, PRE, false)
KSIM_ADDRESS(addr_pre_inc_const, false, CONST, PRE, false)
KSIM_ADDRESS(addr_post_dec_const, true, CONST, POST, false)
KSIM_ADDRESS(addr_post_inc_const, false, CONST, POST, false)
KSIM_ADDRESS(addr_pre_dec_reg, true, REG, PRE, false)
KSIM_ADDRESS(addr_pre_inc_reg, false, REG, PRE, false)
KSIM_ADDRESS(addr_post_dec_reg, true, REG, POST, false)
KSIM_ADDRESS(addr_post_inc_reg, false, REG, POST, false)

KSIM_ADDRESS(addr_minus_cst_linear, true, CONST, NONE, false, false)
KSIM_ADDRESS(addr_plus_cst_linear, false, CONST, NONE, false, false)
KSIM_ADDRESS(addr_minus_reg_linear, true, REG, NONE, false, false)
KSIM_ADDRESS(addr_plus_reg_linear, false, REG, NONE, false, false)
KSIM_ADDRESS(addr_pre_dec_const_linear, true, CONST, PRE, false, false)
KSIM_ADDRESS(addr_pre_inc_const_linear, false, CONST, PRE, false, false)
KSIM_ADDRESS(addr_post_dec_const_linear, true, CONST, POST, false, false)
KSIM_ADDRESS(addr_post_inc_const_linear, false, CONST, POST, false, false)
KSIM_ADDRESS(addr_pre_dec_reg_linear, true, REG, PRE, false, false)
KSIM_ADDRESS(addr_pre_inc_reg_linear, false, REG, PRE, false, false)
KSIM_ADDRESS(addr_post_dec_reg_linear, true, REG, POST, false, false)
KSIM_ADDRESS(addr_post_inc_reg_linear, false, REG, POST, false, false)

KSIM_ADDRESS(addr_minus_cst_nonaligned, true, CONST, NONE, true)
KSIM_ADDRESS(addr_plus_cst_nonaligned, false, CONST, NONE, true)
KSIM_ADDRESS(addr_minus_reg_nonaligned, true, REG, NONE, true)
KSIM_ADDRESS(addr_plus_reg_nonaligned, false, REG, NONE, true)
KSIM_ADDRESS(addr_pre_dec_const_nonaligned, true, CONST, PRE, true)
KSIM_ADDRESS(addr_pre_inc_const_nonaligned, false, CONST, PRE, true)
KSIM_ADDRESS(addr_post_dec_const_nonaligned, true, CONST, POST, true)
KSIM_ADDRESS(addr_post_inc_const_nonaligned, false, CONST, POST, true)
KSIM_ADDRESS(addr_pre_dec_reg_nonaligned, true, REG, PRE, true)
KSIM_ADDRESS(addr_pre_inc_reg_nonaligned, false, REG, PRE, true)
KSIM_ADDRESS(addr_post_dec_reg_nonaligned, true, REG, POST, true)
KSIM_ADDRESS(addr_post_inc_reg_nonaligned, false, REG, POST, true)

#undef KSIM_ADDRESS
