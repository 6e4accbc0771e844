// Address functions by addressing mode (0-15). Modes 2, 3, 6 and 7 name none; a null entry makes
// the load or store row decline.
#include <cstdio>
#include <cstdlib>

#include "sim/engine/decoder.h"
#include "sim/isa/mem_handlers.h"
#include "sim/isa/unconditional_variants.h"

// Turns the addressing-mode field of a load or store into an address function, its arguments and,
// where possible, a specialised handler. A decode function splits the descriptor into fields and
// picks a function from one of these tables, which are indexed directly by mode, so an entry's
// position is its meaning. install_addressing_mode then copies the result into the instruction
// record, and fold_constant_mode can replace the record's handler when the offset is a constant.
// Decoding also marks circ_reg on cur_insn, so cur_insn must already point at the record being
// decoded.
const AddressFn addr_mode_functions[16] = {
    addr_minus_cst,     addr_plus_cst,       nullptr,             nullptr,
    addr_minus_reg,     addr_plus_reg,       nullptr,             nullptr,
    addr_pre_dec_const, addr_pre_inc_const,  addr_post_dec_const, addr_post_inc_const,
    addr_pre_dec_reg,   addr_pre_inc_reg,     addr_post_dec_reg,   addr_post_inc_reg,
};

const AddressFn addr_mode_functions_linear[16] = {
    addr_minus_cst_linear,     addr_plus_cst_linear,      nullptr,                    nullptr,
    addr_minus_reg_linear,     addr_plus_reg_linear,      nullptr,                    nullptr,
    addr_pre_dec_const_linear, addr_pre_inc_const_linear, addr_post_dec_const_linear, addr_post_inc_const_linear,
    addr_pre_dec_reg_linear,   addr_pre_inc_reg_linear,   addr_post_dec_reg_linear,   addr_post_inc_reg_linear,
};

const AddressFn addr_mode_functions_nonaligned[16] = {
    addr_minus_cst_nonaligned,    addr_plus_cst_nonaligned,
    nullptr,                      nullptr,
    addr_minus_reg_nonaligned,    addr_plus_reg_nonaligned,
    nullptr,                      nullptr,
    addr_pre_dec_const_nonaligned, addr_pre_inc_const_nonaligned,
    addr_post_dec_const_nonaligned, addr_post_inc_const_nonaligned,
    addr_pre_dec_reg_nonaligned,   addr_pre_inc_reg_nonaligned,
    addr_post_dec_reg_nonaligned,  addr_post_inc_reg_nonaligned,
};

// Decoding of an addressing mode for the load and store rows.

namespace {

// linear: the table of the forms without the AMR mask, for the base registers it never applies
// to; null where the family has none.
AddressFn select_mode(uint32_t mode, uint32_t base, uint32_t offset, const AddressFn* table,
                      const AddressFn* linear, AddrModeArgs* a) {
  // Modes 2, 3, 6 and 7 name no address function: the row declines and changes nothing.
  if ((mode & 3) >= 2 && mode < 8) return nullptr;
  // base is the number within its side, so registers 4 to 7 of both sides count. They stay on the
  // masked table even when a linear one is given.
  const bool circular = base >= 4 && base <= 7;
  AddressFn fn = linear && !circular ? linear[mode] : table[mode];
  if (!fn) return nullptr;
  if (circular) cur_insn->circ_reg = 1;
  a->offset = offset;
  // With bit 2 of the mode set, offset is a register number rather than a constant, so it gets the
  // same 4 to 7 test as the base.
  const bool register_offset = (mode & 4) != 0;
  if (register_offset && offset >= 4 && offset <= 7) cur_insn->circ_reg = 1;
  // Modes 8 to 15 modify the base register. The bit is its number within the side, and the side is
  // kept separately.
  if (mode >= 8) a->base_write_bit = 1u << base;
  return fn;
}

}  // namespace

// Example: 0x251D gives side 1, size code 2, offset 3, base 5 and mode 1, hence base_reg 37,
// access_size 4 and, as base 5 is circular, addr_plus_cst. When the result is null, the fields set
// here have already been written to a, but offset has not.
AddressFn decode_addressing_mode(uint32_t descriptor, AddrModeArgs* a) {
  const uint32_t side = descriptor & 1;
  const uint32_t size_code = (descriptor >> 1) & 3;
  const uint32_t offset = (descriptor >> 3) & 31;
  const uint32_t base = (descriptor >> 8) & 31;
  const uint32_t mode = (descriptor >> 13) & 15;
  a->side = static_cast<uint8_t>(side);
  a->base_reg = side * 32 + base;
  a->scale = size_code;
  a->access_size = 1u << size_code;
  a->base_write_bit = 0;
  return select_mode(mode, base, offset, addr_mode_functions, addr_mode_functions_linear, a);
}

// The scale flag in bit 1 moves the later fields up one bit. With size code 3 the access is 8
// bytes either way, but the offset is shifted by 3 only if the flag is set. No linear table is
// passed, so every base uses the nonaligned functions.
AddressFn decode_addressing_mode_scaled(uint32_t descriptor, AddrModeArgs* a) {
  const uint32_t side = descriptor & 1;
  const uint32_t scale_flag = (descriptor >> 1) & 1;
  const uint32_t size_code = (descriptor >> 2) & 3;
  const uint32_t offset = (descriptor >> 4) & 31;
  const uint32_t base = (descriptor >> 9) & 31;
  const uint32_t mode = (descriptor >> 14) & 15;
  a->side = static_cast<uint8_t>(side);
  a->base_reg = side * 32 + base;
  a->scale = scale_flag ? size_code : 0;
  a->access_size = 1u << size_code;
  a->base_write_bit = 0;
  return select_mode(mode, base, offset, addr_mode_functions_nonaligned, nullptr, a);
}

void install_addressing_mode(PredecodedInstruction& r, AddressFn fn, const AddrModeArgs& a) {
  // A record that already has an argument block reuses it, so decoding it again does not allocate.
  if (!r.addr_args) {
    r.addr_args = static_cast<AddrModeArgs*>(std::malloc(sizeof(AddrModeArgs)));
    if (!r.addr_args) {
      std::fflush(stdout);
      std::fputs("OUT OF MEMORY - APPLICATION ABORTED\n", stderr);
      std::exit(1);
    }
  }
  *r.addr_args = a;
  r.address_fn = fn;
  r.write_bits = a.base_write_bit;
  r.side = a.side;
}

void fold_constant_mode(PredecodedInstruction& r, const FoldedVariants& folded, uint32_t mode,
                        const AddrModeArgs& a) {
  if (mode & 4) return;  // an offset register: the address function stays the handler's
  if (r.nop_cycles) return;  // a protected load: the folded loads leave its delay slots out
  const uint32_t step = a.offset << a.scale;
  // Odd modes add and even modes subtract, modulo 2^32: offset 3 with scale 2 gives 12 in mode 1
  // and 0xFFFFFFF4 in mode 0.
  r.const0 = mode & 1 ? step : 0u - step;
  r.const1 = a.base_reg;
  // Register modes have returned above, so 8 and 9 are the pre-updates and 10 and 11 the
  // post-updates.
  const uint32_t update = mode < 8 ? NO_UPDATE : mode < 10 ? PRE_UPDATE : POST_UPDATE;
  const uint32_t base = a.base_reg & 31;
  const bool circular = base >= 4 && base <= 7;
  // The l1d_cache test comes first, so the counting options matter only without it.
  r.handler = (l1d_cache                      ? folded.l1d
               : !engine_opts.accesses_counted ? folded.plain
               : engine_opts.counts_read       ? folded.counted
                                               : folded.uncounted)[update][circular];
  // This maps the handler just chosen, so it has to come after that choice.
  if (engine_opts.stores_at_once) r.handler = store_at_once_variant(r.handler, !r.p_bit);
}

// Pairs each folded handler with its always form, over the same update and circular indices that
// fold_constant_mode uses. last may be null, in which case no last form is registered.
bool register_folded_variants(const FoldedVariants& folded, const FoldedLastVariants* last) {
  for (uint32_t update = 0; update < 3; ++update) {
    for (uint32_t circular = 0; circular < 2; ++circular) {
      register_unconditional_variant(folded.plain[update][circular], folded.plain_always[update][circular],
                                     last ? last->plain[update][circular] : nullptr);
      register_unconditional_variant(folded.l1d[update][circular], folded.l1d_always[update][circular],
                                     last ? last->l1d[update][circular] : nullptr);
      register_unconditional_variant(folded.counted[update][circular], folded.counted_always[update][circular],
                                     last ? last->counted[update][circular] : nullptr);
      register_unconditional_variant(folded.uncounted[update][circular], folded.uncounted_always[update][circular],
                                     last ? last->uncounted[update][circular] : nullptr);
    }
  }
  return true;
}
