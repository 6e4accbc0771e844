// Load and store formats: the register-based format (base register plus a constant or an offset
// register under an addressing mode), the 15-bit-constant format (base B14 or B15) and the linked
// forms of Ferrin. The handler variant (data-cache timing, byte order) is chosen here, once.
#include "sim/isa/decode_rows.h"
#include "sim/isa/mem_handlers.h"

Handler choose_handler_variant(const HandlerVariants& v) {
  const bool timed = l1d_cache != nullptr;
  if (target_little_endian == 1) return timed ? v.l1d : v.plain;
  return timed ? v.be_l1d : v.be;
}

namespace mem_forms {

// Forms whose data do not depend on the byte order, and those that do.
#define VARIANTS(h) {h, h##_l1d, h, h##_l1d}
#define VARIANTS_BY_ORDER(h) {h, h##_l1d, h##_be, h##_be_l1d}

const HandlerVariants kLdhu = VARIANTS(exec_ldhu_D), kLdbu = VARIANTS(exec_ldbu_D), kLdb = VARIANTS(exec_ldb_D),
                      kLdh = VARIANTS(exec_ldh_D), kLdw = VARIANTS(exec_ldw_D), kLddw = VARIANTS_BY_ORDER(exec_lddw_D),
                      kLdnw = VARIANTS_BY_ORDER(exec_ldnw_D), kLdndw = VARIANTS_BY_ORDER(exec_ldndw_D),
                      kLdndwSc = VARIANTS_BY_ORDER(exec_ldndw_sc_D);
const HandlerVariants kLdhuI = VARIANTS(exec_ldhu_i_D), kLdbuI = VARIANTS(exec_ldbu_i_D),
                      kLdbI = VARIANTS(exec_ldb_i_D), kLdhI = VARIANTS(exec_ldh_i_D), kLdwI = VARIANTS(exec_ldw_i_D);
const HandlerVariants kLl = VARIANTS(exec_ll_D), kCmtl = VARIANTS(exec_cmtl_D);

const HandlerVariants kStb = VARIANTS(exec_stb_D), kSth = VARIANTS(exec_sth_D), kStw = VARIANTS(exec_stw_D);
const HandlerVariants kStbI = VARIANTS(exec_stb_i_D), kSthI = VARIANTS(exec_sth_i_D), kStwI = VARIANTS(exec_stw_i_D);
const HandlerVariants kSl = VARIANTS(exec_sl_D);
const HandlerVariants kStdw = VARIANTS_BY_ORDER(exec_stdw_D), kStnw = VARIANTS_BY_ORDER(exec_stnw_D),
                      kStndw = VARIANTS_BY_ORDER(exec_stndw_D), kStndwSc = VARIANTS_BY_ORDER(exec_stndw_sc_D);

#undef VARIANTS
#undef VARIANTS_BY_ORDER

}  // namespace mem_forms

namespace {

using namespace decode_gate;
using namespace mem_forms;

inline uint32_t mode_field(const DecodeContext& d) { return (d.word >> 9) & 15; }

// Register-based rows: the addressing mode decides whether the row applies.
template <uint32_t SizeCode>
bool accept_aligned(DecodeContext& d, const DecodeRow&) {
  d.addr_fn = decode_addressing_mode(
      addr_mode_descriptor(d.y, SizeCode, d.src1, d.src2, mode_field(d)), &d.addr_scratch);
  return d.addr_fn != nullptr;
}

// Non-aligned rows: word forms scale the offset by 4; the doubleword forms by 8 when bit 23 is
// set (the _sc forms), else not at all.
template <uint32_t SizeCode, bool ScaleFromBit23>
bool accept_nonaligned(DecodeContext& d, const DecodeRow&) {
  const uint32_t scale = ScaleFromBit23 ? (d.word >> 23) & 1 : 1;
  d.addr_fn = decode_addressing_mode_scaled(
      addr_mode_descriptor_scaled(d.y, scale, SizeCode, d.src1, d.src2, mode_field(d)),
      &d.addr_scratch);
  return d.addr_fn != nullptr;
}

// Whether a row has folded variants: told apart by the template argument, since a table's address
// is never null and is not a constant to every compiler (GCC's with -fsanitize=undefined).
template <const FoldedVariants*>
constexpr bool kHasFolded = true;
template <>
constexpr bool kHasFolded<nullptr> = false;

// Folded: the variants with a constant-offset mode folded in (the byte, halfword and word forms).
template <const HandlerVariants& V, bool Load, uint32_t Size, bool Aligned, bool PairFromEven,
          const FoldedVariants* Folded = nullptr>
void fill_register_form(DecodeContext& d, PredecodedInstruction& r) {
  install_addressing_mode(r, d.addr_fn, d.addr_scratch);
  r.handler = choose_handler_variant(V);
  r.nop_cycles = Load ? static_cast<uint8_t>(4 * d.protected_loads) : 0;
  r.const1 = 0;
  if (Aligned) r.const2 = bank_mask_for(Size);  // the non-aligned forms take no part in banking
  if (PairFromEven) r.dst = reg_ref(d.s, d.dst & ~1u);
  if constexpr (kHasFolded<Folded>) fold_constant_mode(r, *Folded, mode_field(d), d.addr_scratch);
}

// Bank mask of a 15-bit-constant form, whatever the bank width: one bank, but for a word on the
// generations without the K3000 extensions two neighbouring ones.
template <uint32_t Size>
uint32_t long_offset_bank_mask() {
  return Size == 4 && !(isa_features & ISA_K3000) ? 3 : 1;
}

// 15-bit-constant rows: always .D2, base B14 or B15 (from the format preset).
template <const HandlerVariants& V, bool Load, uint32_t Size>
void fill_long_offset(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_handler_variant(V);
  r.side = 1;
  r.nop_cycles = Load ? static_cast<uint8_t>(4 * d.protected_loads) : 0;
  r.const0 = ((d.word >> 8) & 0x7FFF) * Size;
  r.const1 = 0;
  r.const2 = long_offset_bank_mask<Size>();
}

// Linked forms: .D1 without a data-path bit; the .D preset gives dst, src2 and write_bits.
template <const HandlerVariants& V, bool Load>
void fill_linked(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_handler_variant(V);
  r.unit_bits = 0x04;
  r.nop_cycles = Load ? static_cast<uint8_t>(4 * d.protected_loads) : 0;
}

// Form shorthands: gate, mask, value, id, fill, accept.
#define REG_ALIGNED(gate, mask, value, id, v, load, size, code, folded)                       \
  {gate, mask, value, id, nullptr, UNIT_LS, 0, 0,                                            \
   fill_register_form<v, load, size, true, false, &folded>, accept_aligned<code>}
#define REG_PAIR(gate, mask, value, id, v, load)                                           \
  {gate, mask, value, id, nullptr, UNIT_LS, 0, 0, fill_register_form<v, load, 8, true, false>,    \
   accept_aligned<3>}
#define REG_NONALIGNED(gate, mask, value, id, v, load, code, bit23, pair)                    \
  {gate, mask, value, id, nullptr, UNIT_LS, 0, 0, fill_register_form<v, load, 1u << code, false, pair>, \
   accept_nonaligned<code, bit23>}
#define LONG_OFFSET(value, id, v, load, size) \
  {ALL, 0x7C, value, id, nullptr, UNIT_LS_LONG, 0, 0, fill_long_offset<v, load, size>, nullptr}

// Register-based format: (word & 0x0C) == 0x04; op in bits 4-6, r in bit 8, bit 23 where named.
constexpr uint32_t kOp = 0x17C;
constexpr uint32_t kOp23 = 0x80017C;

const DecodeRow kRows[] = {
    REG_ALIGNED(ALL, kOp, 0x004, 105, kLdhu, true, 2, 1, kFoldedLdhu),    // "ldhu      .D"
    REG_ALIGNED(ALL, kOp, 0x014, 100, kLdbu, true, 1, 0, kFoldedLdbu),    // "ldbu      .D"
    REG_ALIGNED(ALL, kOp, 0x024, 98, kLdb, true, 1, 0, kFoldedLdb),      // "ldb       .D"
    REG_ALIGNED(ALL, kOp, 0x034, 311, kStb, false, 1, 0, kFoldedStb),    // "stb       .D"
    REG_ALIGNED(ALL, kOp, 0x044, 103, kLdh, true, 2, 1, kFoldedLdh),     // "ldh       .D"
    REG_ALIGNED(ALL, kOp, 0x054, 314, kSth, false, 2, 1, kFoldedSth),    // "sth       .D"
    REG_ALIGNED(ALL, kOp, 0x064, 110, kLdw, true, 4, 2, kFoldedLdw),     // "ldw       .D"
    REG_ALIGNED(ALL, kOp, 0x074, 319, kStw, false, 4, 2, kFoldedStw),    // "stw       .D"
    REG_NONALIGNED(K3000_UP, kOp23, 0x000124, 108, kLdndw, true, 3, true, true),    // "ldndw     .D"
    REG_NONALIGNED(K3000_UP, kOp23, 0x800124, 107, kLdndwSc, true, 3, true, true),  // "ldndw_sc  .D"
    REG_NONALIGNED(K3000_UP, kOp, 0x134, 109, kLdnw, true, 2, false, false),        // "ldnw      .D"
    REG_PAIR(NOT_K1000, kOp23, 0x000144, 313, kStdw, false),                         // "stdw      .D"
    REG_NONALIGNED(K3000_UP, kOp, 0x154, 318, kStnw, false, 2, false, false),       // "stnw      .D"
    REG_PAIR(NOT_K1000, kOp23, 0x000164, 102, kLddw, true),                          // "lddw      .D"
    REG_NONALIGNED(K3000_UP, kOp23, 0x000174, 317, kStndw, false, 3, true, true),   // "stndw     .D"
    REG_NONALIGNED(K3000_UP, kOp23, 0x800174, 316, kStndwSc, false, 3, true, true), // "stndw_sc  .D"

    // 15-bit-constant format: (word & 0x0C) == 0x0C, op in bits 4-6, ucst15 in bits 8-22.
    LONG_OFFSET(0x0C, 106, kLdhuI, true, 2),  // "ldhu_i    .D"
    LONG_OFFSET(0x1C, 101, kLdbuI, true, 1),  // "ldbu_i    .D"
    LONG_OFFSET(0x2C, 99, kLdbI, true, 1),    // "ldb_i     .D"
    LONG_OFFSET(0x3C, 312, kStbI, false, 1),  // "stb_i     .D"
    LONG_OFFSET(0x4C, 104, kLdhI, true, 2),   // "ldh_i     .D"
    LONG_OFFSET(0x5C, 315, kSthI, false, 2),  // "sth_i     .D"
    LONG_OFFSET(0x6C, 111, kLdwI, true, 4),   // "ldw_i     .D"
    LONG_OFFSET(0x7C, 320, kStwI, false, 4),  // "stw_i     .D"

    // Linked forms of Ferrin (side A, offset field 0).
    {FERRIN_UP, 0x3FFFE, 0x640, 112, nullptr, UNIT_KEEP, 0, 0, fill_linked<kLl, true>, nullptr},     // "ll        .D"
    {FERRIN_UP, 0x3FFFE, 0x6C0, 286, nullptr, UNIT_KEEP, 0, 0, fill_linked<kSl, false>, nullptr},    // "sl        .D"
    {FERRIN_UP, 0x3FFFE, 0x740, 84, nullptr, UNIT_KEEP, 0, 0, fill_linked<kCmtl, true>, nullptr},    // "cmtl      .D"
};

#undef REG_ALIGNED
#undef REG_PAIR
#undef REG_NONALIGNED
#undef LONG_OFFSET

}  // namespace

DECODE_SEGMENT(decode_rows_load_store, kRows);
