// 16-bit compact forms of a fetch packet with a header.
//
// A compact word holds two instructions; the one at the lower address is the low half of the
// word's value. Fields of a halfword: s (bit 0) is the side of the unit and of the registers its
// 3-bit register fields name; x (bit 12) reads src2 from the other side in the forms that say so.
// A 3-bit register field names register field (register set 0) or 16 + field (set 1) of its side;
// a 2-bit pair field the even register 2 x field or 16 + 2 x field. Fixed registers (B15, A3, B3,
// A0/A1 and the 5-bit register numbers of the moves) are not mapped by the register set.
//
// Each form reuses the handler of a 32-bit form: the rows only map the halfword's fields onto the
// record. A row applies when (half & mask) == value and the header key (saturation bit, branch bit,
// the instruction's p-bit) agrees with the row's; as in the 32-bit chain every row that applies
// writes, and a later row overrides an earlier one (the overlap test lists where that is meant).
#include "sim/isa/basic_handlers.h"
#include "sim/isa/br_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/mem_handlers.h"
#include "sim/isa/mpy_handlers.h"
#include "sim/isa/sploop_handlers.h"

namespace {

using namespace mem_forms;

// ---------------------------------------------------------------------------------------------
// Halfword fields
// ---------------------------------------------------------------------------------------------

inline uint32_t bits(uint32_t h, unsigned lo, unsigned width) { return (h >> lo) & ((1u << width) - 1); }

// A 3-bit register field: the register's number within its side.
inline uint32_t reg3(const DecodeContext& d, unsigned lo) { return bits(d.half, lo, 3) + 16 * d.register_set; }
// A 2-bit pair field: the even register's number within its side.
inline uint32_t pair2(const DecodeContext& d, unsigned lo) { return 2 * bits(d.half, lo, 2) + 16 * d.register_set; }

inline uint32_t side_s(const DecodeContext& d) { return d.half & 1; }
inline uint32_t cross_x(const DecodeContext& d) { return bits(d.half, 12, 1); }

// bits 13-15 as bits 0-2, bit 11 as bit 3, bit 12 as bit 4.
inline uint32_t ucst5(uint32_t h) { return bits(h, 13, 3) | bits(h, 11, 1) << 3 | bits(h, 12, 1) << 4; }
inline uint32_t scst5(uint32_t h) { return sext(ucst5(h), 5); }

constexpr uint32_t kB15 = 32 + 15;

// ---------------------------------------------------------------------------------------------
// Operand shapes: which registers a row's fields name
// ---------------------------------------------------------------------------------------------

inline void set_dst(PredecodedInstruction& r, uint32_t side, uint32_t n) {
  r.dst = reg_ref(side, n);
  r.write_bits = 1u << n;
}
inline void set_src2_crossed(const DecodeContext& d, PredecodedInstruction& r, uint32_t n) {
  const uint32_t x = cross_x(d);
  r.src2 = reg_ref(side_s(d) ^ x, n);
  r.cross_read_bits = x << n;
}

void apply_shape(CompactShape shape, const DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t s = side_s(d);
  switch (shape) {
    case CS_NONE:
      r.write_bits = 0;
      r.cross_read_bits = 0;
      break;
    case CS_THREE:  // src1 13-15, src2 7-9 crossed, dst 4-6
      r.src1 = reg_ref(s, reg3(d, 13));
      set_src2_crossed(d, r, reg3(d, 7));
      set_dst(r, s, reg3(d, 4));
      break;
    case CS_TWO_CST:  // src2 7-9 crossed, dst 4-6
      set_src2_crossed(d, r, reg3(d, 7));
      set_dst(r, s, reg3(d, 4));
      break;
    case CS_ACCUMULATE:  // src1 = dst 13-15, src2 7-9 crossed
      r.src1 = reg_ref(s, reg3(d, 13));
      set_src2_crossed(d, r, reg3(d, 7));
      set_dst(r, s, reg3(d, 13));
      break;
    case CS_INTO_01:  // src1 13-15, src2 7-9 crossed, dst register 0 or 1 by bit 4
      r.src1 = reg_ref(s, reg3(d, 13));
      set_src2_crossed(d, r, reg3(d, 7));
      set_dst(r, s, bits(d.half, 4, 1));
      break;
    case CS_CST_INTO_01:  // src2 7-9, dst register 0 or 1 by bit 11
      r.src2 = reg_ref(s, reg3(d, 7));
      r.cross_read_bits = 0;
      set_dst(r, s, bits(d.half, 11, 1));
      break;
    case CS_IN_PLACE:  // src2 = dst 7-9
      r.src2 = reg_ref(s, reg3(d, 7));
      r.cross_read_bits = 0;
      set_dst(r, s, reg3(d, 7));
      break;
    case CS_MOVE_TO:  // src2 = register bits 7-11 crossed, dst 13-15
      set_src2_crossed(d, r, bits(d.half, 7, 5));
      set_dst(r, s, reg3(d, 13));
      break;
    case CS_MOVE_FROM:  // src2 7-9 crossed, dst = register bits 13-15 and 10-11 (as bits 3-4)
      set_src2_crossed(d, r, reg3(d, 7));
      set_dst(r, s, bits(d.half, 13, 3) | bits(d.half, 10, 2) << 3);
      break;
    case CS_DST:  // dst 7-9
      r.cross_read_bits = 0;
      set_dst(r, s, reg3(d, 7));
      break;
    case CS_FIELD_INTO_0:  // src2 7-9, dst register 0
      r.src2 = reg_ref(s, reg3(d, 7));
      r.cross_read_bits = 0;
      set_dst(r, s, 0);
      break;
    case CS_FIELD:  // src2 7-9, dst 13-15
      r.src2 = reg_ref(s, reg3(d, 7));
      r.cross_read_bits = 0;
      set_dst(r, s, reg3(d, 13));
      break;
    case CS_SHIFT:  // src1 13-15 (the amount), src2 = dst 7-9
      r.src1 = reg_ref(s, reg3(d, 13));
      r.src2 = reg_ref(s, reg3(d, 7));
      r.cross_read_bits = 0;
      set_dst(r, s, reg3(d, 7));
      break;
    case CS_MULTIPLY:  // src1 13-15, src2 7-9 crossed, dst the even register of pair field 10-11
      r.src1 = reg_ref(s, reg3(d, 13));
      set_src2_crossed(d, r, reg3(d, 7));
      set_dst(r, s, pair2(d, 10));
      break;
    case CS_OWN:  // the row's fill sets every operand
      break;
  }
}

uint32_t unit_bits_of(CompactUnit unit, uint32_t s) {
  switch (unit) {
    case CU_L: return 0x01u << (4 * s);
    case CU_M: return 0x02u << (4 * s);
    case CU_D: return 0x04u << (4 * s);
    case CU_S: return 0x08u << (4 * s);
    case CU_D2: return 0x40;
    case CU_S2: return 0x80;
    case CU_BRANCH: return 0x400;
    case CU_NONE:
    case CU_OWN: break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Constants and other fields beyond the shapes
// ---------------------------------------------------------------------------------------------

// add_i .L: bit 11 the sign, bits 13-15 the rest; 0 stands for 8.
void fill_add_cst4(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t v = sext(bits(d.half, 13, 3) | bits(d.half, 11, 1) << 3, 4);
  r.const2 = v ? v : 8;
}
// Shifts by bits 13-15: 0 stands for 16, 7 for 8.
void fill_shift_cst3(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t n = bits(d.half, 13, 3);
  r.const0 = n == 0 ? 16 : n == 7 ? 8 : n;
}
void fill_cst3_13(DecodeContext& d, PredecodedInstruction& r) { r.const2 = bits(d.half, 13, 3); }
void fill_cst1_13(DecodeContext& d, PredecodedInstruction& r) { r.const2 = bits(d.half, 13, 1); }
void fill_ucst1_13(DecodeContext& d, PredecodedInstruction& r) { r.const0 = bits(d.half, 13, 1); }
void fill_plus_one(DecodeContext&, PredecodedInstruction& r) { r.const2 = 1; }
void fill_minus_one(DecodeContext&, PredecodedInstruction& r) { r.const2 = 0xFFFFFFFFu; }
void fill_ucst_one(DecodeContext&, PredecodedInstruction& r) { r.const0 = 1; }
void fill_zero(DecodeContext&, PredecodedInstruction& r) { r.const2 = 0; }
// mvk .S: an 8-bit constant from bits 13-15, 11, 12, 5-6 and 10.
void fill_mvk8(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half;
  r.const2 = bits(h, 13, 3) | bits(h, 11, 1) << 3 | bits(h, 12, 1) << 4 | bits(h, 5, 2) << 5 | bits(h, 10, 1) << 7;
}
void fill_scst5(DecodeContext& d, PredecodedInstruction& r) { r.const2 = scst5(d.half); }
void fill_ucst5_const2(DecodeContext& d, PredecodedInstruction& r) { r.const2 = ucst5(d.half); }
void fill_ucst5(DecodeContext& d, PredecodedInstruction& r) { r.const0 = ucst5(d.half); }
// set, clr: the one bit named by the constant.
void fill_bit_field(DecodeContext& d, PredecodedInstruction& r) { r.const0 = r.const1 = ucst5(d.half); }
// extu into register 0: from the bit named by the constant to bit 31.
void fill_extu_to_top(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = ucst5(d.half);
  r.const1 = 31;
}
// ext, extu of the low 16 or 8 bits.
void fill_ext_low(DecodeContext& d, PredecodedInstruction& r) { r.const0 = r.const1 = 16 + 8 * bits(d.half, 11, 1); }

// Conditional one-bit mvk: A0 (bit 15 = 0) or B0 (bit 15 = 1) tested for zero by bit 14, or
// always (bit 12 set, bits 14-15 clear).
void fill_conditional_mvk(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half;
  r.const2 = bits(h, 13, 1);
  const uint32_t z = bits(h, 14, 1);
  r.predicate = bits(h, 12, 1) ? pred_table[0] : pred_table[(bits(h, 15, 1) ? 2 : 12) + z];
}

// addaw .D with B15: the destination of the unit's side, the offset ucst5 words.
void fill_addaw_b15(DecodeContext& d, PredecodedInstruction& r) {
  r.src2 = &reg_file[kB15];
  r.cross_read_bits = side_s(d) ? 0 : 1u << 15;
  r.const0 = kB15;
  r.const1 = ucst5(d.half) * 4;
}
// addaw, subaw of B15 itself (.D2): bits 13-15 and 8-9 words.
void fill_adjust_b15(DecodeContext& d, PredecodedInstruction& r) {
  r.side = 1;
  r.src2 = r.dst = &reg_file[kB15];
  r.write_bits = 0x8000;
  r.cross_read_bits = 0;
  r.const0 = kB15;
  r.const1 = (bits(d.half, 13, 3) | bits(d.half, 8, 2) << 3) * 4;
}

// ---------------------------------------------------------------------------------------------
// Memory forms
// ---------------------------------------------------------------------------------------------

// Access kinds of the table-driven forms: size, alignment, the variants and identifiers.
struct AccessKind {
  uint32_t log2_size;
  bool aligned;
  const HandlerVariants* store;
  const HandlerVariants* load;
  uint16_t store_id, load_id;
};
const AccessKind kAccessKinds[9] = {
    {0, true, &kStb, &kLdb, 498, 439},          // byte, sign-extended
    {0, true, &kStb, &kLdbu, 498, 440},         // byte, zero-extended
    {1, true, &kSth, &kLdh, 500, 442},          // halfword, sign-extended
    {1, true, &kSth, &kLdhu, 500, 443},         // halfword, zero-extended
    {2, true, &kStw, &kLdw, 503, 446},          // word
    {2, false, &kStnw, &kLdnw, 502, 445},       // non-aligned word
    {3, true, &kStdw, &kLddw, 499, 441},        // doubleword
    {3, false, &kStndwSc, &kLdndwSc, 501, 444}, // non-aligned doubleword, scaled (no form selects it)
    {3, false, &kStndw, &kLdndw, 501, 444},     // non-aligned doubleword
};
constexpr uint32_t kDoubleword = 6, kDoublewordNonAligned = 8, kNonAlignedWord = 5;

// Kind by the header's data-size field and the halfword's sz bit (9); a doubleword kind is
// aligned or not by bit 4.
uint32_t access_kind(const DecodeContext& d) {
  static constexpr uint8_t kWithSz[8] = {1, 0, 3, 2, 4, 0, kNonAlignedWord, 2};
  if (bits(d.half, 9, 1)) return kWithSz[d.data_size];
  if (d.data_size < 4) return 4;
  return bits(d.half, 4, 1) ? kDoublewordNonAligned : kDoubleword;
}

enum MemForm { MEM_BASE_CST, MEM_BASE_REG, MEM_STEP };

// The table-driven loads and stores: base register 4 + bits 7-8 of side s, data register of side
// t (bit 12), the offset by the form.
template <MemForm F>
void fill_memory(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half, s = side_s(d), t = bits(h, 12, 1);
  const bool load = bits(h, 3, 1) != 0;
  const uint32_t kind_index = access_kind(d);
  const AccessKind& kind = kAccessKinds[kind_index];
  r.handler = choose_handler_variant(load ? *kind.load : *kind.store);
  r.insn_id = load ? kind.load_id : kind.store_id;

  const uint32_t base = 4 + bits(h, 7, 2);
  uint32_t mode, offset;
  if (F == MEM_BASE_CST) {
    mode = 1;
    offset = bits(h, 13, 3) | bits(h, 11, 1) << 3;
  } else if (F == MEM_BASE_REG) {
    mode = 5;
    offset = reg3(d, 13);
    r.src1 = reg_ref(s, offset);
  } else {
    mode = bits(h, 14, 1) ? 8 : 11;  // pre-decrement, post-increment
    offset = 1 + bits(h, 13, 1);
  }
  AddressFn fn;
  if (kind.aligned) {
    fn = decode_addressing_mode(addr_mode_descriptor(s, kind.log2_size, offset, base, mode), &d.addr_scratch);
  } else {
    // The non-aligned doubleword's offset is in bytes with a constant or register offset.
    const uint32_t scale = kind_index == kDoublewordNonAligned && mode < 8 ? 0 : 1;
    fn = decode_addressing_mode_scaled(addr_mode_descriptor_scaled(s, scale, kind.log2_size, offset, base, mode),
                                       &d.addr_scratch);
  }
  install_addressing_mode(r, fn, d.addr_scratch);
  r.dst = kind.log2_size == 3 ? reg_ref(t, pair2(d, 5)) : reg_ref(t, reg3(d, 4));
  r.src2 = reg_ref(s, base);
  r.unit_bits = (0x04u << (4 * s)) | (0x100u << t);
  r.cross_read_bits = 0;
  r.const2 = bank_mask_for(1u << kind.log2_size);
  r.circ_reg = 1;
  r.nop_cycles = load ? static_cast<uint8_t>(4 * d.protected_loads) : 0;
}

// Loads and stores of a word or doubleword through B15 on .D2: the stack forms (pre-increment
// loads, post-decrement stores, 1 + bit 13 elements) and the word forms at B15 plus a constant.
// The data register is of side t (bit 12).
template <const HandlerVariants& V, bool Load, uint32_t Log2Size>
void fill_stack(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half, t = bits(h, 12, 1);
  r.handler = choose_handler_variant(V);
  const uint32_t mode = Load ? 9 : 10;
  const AddressFn fn =
      decode_addressing_mode(addr_mode_descriptor(1, Log2Size, 1 + bits(h, 13, 1), 15, mode), &d.addr_scratch);
  install_addressing_mode(r, fn, d.addr_scratch);
  r.dst = reg_ref(t, Log2Size == 3 ? 2 * bits(h, 8, 3) : bits(h, 7, 4));
  r.src2 = &reg_file[kB15];
  r.unit_bits = 0x40u | (0x100u << t);
  r.cross_read_bits = 0;
  r.const2 = bank_mask_for(1u << Log2Size);
  r.nop_cycles = Load ? static_cast<uint8_t>(4 * d.protected_loads) : 0;
}

template <const HandlerVariants& V, bool Load>
void fill_b15_word(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half, t = bits(h, 12, 1);
  r.handler = choose_handler_variant(V);
  r.dst = reg_ref(t, reg3(d, 4));
  r.src2 = &reg_file[kB15];
  r.side = 1;
  r.unit_bits = 0x40u | (0x100u << t);
  r.write_bits = 0;
  r.cross_read_bits = 0;
  r.const0 = (bits(h, 13, 2) | bits(h, 7, 3) << 2) * 4;
  r.const2 = 1;
  r.nop_cycles = Load ? static_cast<uint8_t>(4 * d.protected_loads) : 0;
}

// ---------------------------------------------------------------------------------------------
// Branch, loop and control forms
// ---------------------------------------------------------------------------------------------

// callp: return address into A3 or B3, a 10-bit word displacement, five NOP cycles.
void fill_callp(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_branch_variant(branch_forms::kCallp);
  set_dst(r, side_s(d), 3);
  r.cross_read_bits = 0;
  set_branch_displacement(r, d.pc, sext(bits(d.half, 6, 10), 10) * 4);
  r.nop_cycles = 5;
  r.call_mark = 1;
}

// bnop: N = bits 13-15 NOP cycles with a signed 7-bit halfword displacement, or for N 6 and 7
// five cycles with an unsigned 8-bit one. Bit 5 makes it conditional on A0 or B0 (zero by bit 4).
template <bool Conditional>
void fill_bnop(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half, n = bits(h, 13, 3);
  r.handler = choose_branch_variant(branch_forms::kBnop);
  r.side = side_s(d);
  r.write_bits = 0;
  r.cross_read_bits = 0;
  if (n < 6) {
    r.nop_cycles = static_cast<uint8_t>(n);
    set_branch_displacement(r, d.pc, sext(bits(h, 6, 7), 7) * 2);
  } else {
    r.nop_cycles = 5;
    set_branch_displacement(r, d.pc, bits(h, 6, 8) * 2);
  }
  if (Conditional) {
    r.predicate = pred_table[(side_s(d) ? 2 : 12) + bits(h, 4, 1)];
    r.path_mark = 1;
    r.call_mark = call_mark_of_target(r);
  }
}

// bnop to B0-B15 (bits 7-10), NOP cycles in bits 13-15.
void fill_bnop_register(DecodeContext& d, PredecodedInstruction& r) {
  r.handler = choose_branch_variant(branch_forms::kBnopR);
  r.side = 1;
  r.src2 = reg_ref(1, bits(d.half, 7, 4));
  r.const1 = 0xFFFFFFFEu;
  r.nop_cycles = static_cast<uint8_t>(bits(d.half, 13, 3));
}

// mvc to ILC from a B register of field 7-9.
void fill_move_to_ilc(DecodeContext& d, PredecodedInstruction& r) {
  r.side = 1;
  r.src2 = reg_ref(1, reg3(d, 7));
  r.dst = nullptr;
}

// SPMASK, SPMASKR: the units named by bits 0 (.L1), 14 (.D1), 8 (.S1), 7 (.L2), 15 (.D2), 9 (.S2).
void fill_spmask(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half;
  r.const0 = bits(h, 0, 1) | bits(h, 14, 1) << 2 | bits(h, 8, 1) << 3 | bits(h, 7, 1) << 4 |
             bits(h, 15, 1) << 6 | bits(h, 9, 1) << 7;
  r.predicate = pred_true;
}
// SPKERNEL: stage and cycle field from bits 7-9, 14-15 and 0.
void fill_spkernel(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t h = d.half;
  r.const0 = bits(h, 7, 3) | bits(h, 14, 2) << 3 | bits(h, 0, 1) << 5;
  r.predicate = pred_never;
}
// Loop starts: the interval from bits 7-9 and 14, plus 1 (1-16); the condition of SPLOOPD from
// the loop group (entry 0 for the unconditional forms, 12 for A0, 2 for B0).
template <uint32_t Entry>
void fill_loop_start(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = (bits(d.half, 7, 3) | bits(d.half, 14, 1) << 3) + 1;
  r.predicate = pred_group_history[Entry];
}
// swbp, mark: a number from bits 7-9 and 14-15.
void fill_marker(DecodeContext& d, PredecodedInstruction& r) {
  r.const0 = bits(d.half, 7, 3) | bits(d.half, 14, 2) << 3;
}
void fill_swbp(DecodeContext& d, PredecodedInstruction& r) {
  fill_marker(d, r);
  r.predicate = pred_table[1];
}
void fill_nop(DecodeContext& d, PredecodedInstruction& r) {
  r.nop_cycles = static_cast<uint8_t>(bits(d.half, 13, 3));
}
// A NOP with a count: the handler of that count.
void fill_nop_count(DecodeContext& d, PredecodedInstruction& r) {
  fill_nop(d, r);
  r.handler = nop_handler(r.nop_cycles);
}

// ---------------------------------------------------------------------------------------------
// The rows
// ---------------------------------------------------------------------------------------------

constexpr uint8_t SAT = COMPACT_KEY_SATURATION, BR = COMPACT_KEY_BRANCH, PB = COMPACT_KEY_P_BIT;

// mask, value, key mask, key value, id, handler, unit, shape, fill, loop-bufferable, path branch
#define ROW(mask, value, id, handler, unit, shape, fill) {mask, value, 0, 0, id, handler, unit, shape, fill, 1, 0}
#define ROW_KEY(mask, value, km, kv, id, handler, unit, shape, fill) \
  {mask, value, km, kv, id, handler, unit, shape, fill, 1, 0}
#define ROW_NO_LOOP(mask, value, id, handler, unit, shape, fill) {mask, value, 0, 0, id, handler, unit, shape, fill, 0, 0}
// A conditional branch form: the path profile may count it.
#define ROW_KEY_PATH(mask, value, km, kv, id, handler, unit, shape, fill) \
  {mask, value, km, kv, id, handler, unit, shape, fill, 1, 1}

const CompactRow kRows[] = {
    // Three-operand forms; the saturation bit makes some saturating, the branch bit makes the .S
    // patterns branches (below).
    ROW_KEY(0x0C0E, 0x0000, SAT, 0, 409, exec_add_L, CU_L, CS_THREE, nullptr),              // "~add_L"
    ROW_KEY(0x0C0E, 0x0000, SAT, SAT, 475, exec_sadd_L, CU_L, CS_THREE, nullptr),           // "~sadd_L"
    ROW_KEY(0x0C0E, 0x0800, SAT, 0, 509, exec_sub_L, CU_L, CS_THREE, nullptr),              // "~sub_L"
    ROW_KEY(0x0C0E, 0x0800, SAT, SAT, 496, exec_ssub_L, CU_L, CS_THREE, nullptr),           // "~ssub_L"
    ROW_KEY(0x0C0E, 0x000A, BR | SAT, 0, 410, exec_add_S, CU_S, CS_THREE, nullptr),         // "~add_S"
    ROW_KEY(0x0C0E, 0x000A, BR | SAT, SAT, 476, exec_sadd_S, CU_S, CS_THREE, nullptr),      // "~sadd_S"
    ROW_KEY(0x0C0E, 0x080A, BR, 0, 510, exec_sub_S, CU_S, CS_THREE, nullptr),               // "~sub_S"

    // Three-operand forms with a constant.
    ROW(0x040E, 0x0400, 414, exec_add_i_L, CU_L, CS_TWO_CST, fill_add_cst4),                          // "~add_i_L"
    ROW_KEY(0x0C0E, 0x040A, BR, 0, 479, exec_shl_i_S, CU_S, CS_TWO_CST, fill_shift_cst3),          // "~shl_i_S"
    ROW_KEY(0x0C0E, 0x0C0A, BR, 0, 481, exec_shr_i_S, CU_S, CS_TWO_CST, fill_shift_cst3),          // "~shr_i_S"

    // Two-operand forms into their src1 register.
    ROW(0x0C7E, 0x002E, 410, exec_add_S, CU_S, CS_ACCUMULATE, nullptr),    // "~add_S"
    ROW(0x0C7E, 0x082E, 510, exec_sub_S, CU_S, CS_ACCUMULATE, nullptr),    // "~sub_S"
    ROW(0x0C7E, 0x0036, 408, exec_add_D, CU_D, CS_ACCUMULATE, nullptr),    // "~add .D"
    ROW(0x0C7E, 0x0836, 508, exec_sub_r_D, CU_D, CS_ACCUMULATE, nullptr),  // "~sub .D"

    // Compares and logic into register 0 or 1.
    ROW(0x0C6E, 0x0408, 419, exec_and_L, CU_L, CS_INTO_01, nullptr),     // "~and_L"
    ROW(0x0C6E, 0x0428, 468, exec_or_L, CU_L, CS_INTO_01, nullptr),      // "~or_L"
    ROW(0x0C6E, 0x0448, 516, exec_xor_L, CU_L, CS_INTO_01, nullptr),     // "~xor_L"
    ROW(0x0C6E, 0x0468, 426, exec_cmpeq_L, CU_L, CS_INTO_01, nullptr),   // "~cmpeq_L"
    ROW(0x0C6E, 0x0C08, 431, exec_cmplt_L, CU_L, CS_INTO_01, nullptr),   // "~cmplt_L"
    ROW(0x0C6E, 0x0C28, 427, exec_cmpgt_L, CU_L, CS_INTO_01, nullptr),   // "~cmpgt_L"
    ROW(0x0C6E, 0x0C48, 433, exec_cmpltu_L, CU_L, CS_INTO_01, nullptr),  // "~cmpltu_L"
    ROW(0x0C6E, 0x0C68, 429, exec_cmpgtu_L, CU_L, CS_INTO_01, nullptr),  // "~cmpgtu_L"

    // Compares with a constant into register 0 or 1.
    ROW(0x147E, 0x0026, 425, exec_cmpeq_i_L, CU_L, CS_CST_INTO_01, fill_cst3_13),    // "~cmpeq_i_L"
    ROW(0xD47E, 0x1026, 432, exec_cmplt_i_L, CU_L, CS_CST_INTO_01, fill_cst1_13),    // "~cmplt_i_L"
    ROW(0xD47E, 0x5026, 428, exec_cmpgt_i_L, CU_L, CS_CST_INTO_01, fill_cst1_13),    // "~cmpgt_i_L"
    ROW(0xD47E, 0x9026, 434, exec_cmpltu_i_L, CU_L, CS_CST_INTO_01, fill_ucst1_13),  // "~cmpltu_i_L"
    ROW(0xD47E, 0xD026, 430, exec_cmpgtu_i_L, CU_L, CS_CST_INTO_01, fill_ucst1_13),  // "~cmpgtu_i_L"

    // One register changed in place.
    ROW(0xFC7E, 0xB866, 412, exec_add_i_L, CU_L, CS_IN_PLACE, fill_plus_one),     // "~add 1 .L"
    ROW(0xFC7E, 0xB86E, 413, exec_add_i_S, CU_S, CS_IN_PLACE, fill_plus_one),     // "~add 1 .S"
    ROW(0xFC7E, 0xB876, 411, exec_add_i_e_D, CU_D, CS_IN_PLACE, fill_plus_one),   // "~add 1 .D"
    ROW(0xFC7E, 0x7866, 512, exec_add_i_L, CU_L, CS_IN_PLACE, fill_minus_one),    // "~sub 1 .L"
    ROW(0xFC7E, 0x786E, 513, exec_add_i_S, CU_S, CS_IN_PLACE, fill_minus_one),    // "~sub 1 .S"
    ROW(0xFC7E, 0x7876, 511, exec_sub_i_D, CU_D, CS_IN_PLACE, fill_ucst_one),     // "~sub 1 .D"
    ROW(0xFC7E, 0xF866, 518, exec_xor_i_L, CU_L, CS_IN_PLACE, fill_plus_one),     // "~xor 1 .L"
    ROW(0xFC7E, 0xF86E, 519, exec_xor_i_S, CU_S, CS_IN_PLACE, fill_plus_one),     // "~xor 1 .S"
    ROW(0xFC7E, 0xF876, 517, exec_xor_i_D, CU_D, CS_IN_PLACE, fill_plus_one),     // "~xor 1 .D"
    ROW(0xFC7E, 0x5866, 463, exec_sub_i_L, CU_L, CS_IN_PLACE, fill_zero),         // "~neg .L"
    ROW(0xFC7E, 0x586E, 464, exec_sub_i_S, CU_S, CS_IN_PLACE, fill_zero),         // "~neg_S"

    // Register moves: additions of 0, across the register sets.
    ROW(0x007E, 0x0006, 461, exec_add_i_L, CU_L, CS_MOVE_TO, fill_zero),      // "~mvto .L"
    ROW(0x007E, 0x000E, 462, exec_add_i_S, CU_S, CS_MOVE_TO, fill_zero),      // "~mvto .S"
    ROW(0x007E, 0x0016, 460, exec_add_i_e_D, CU_D, CS_MOVE_TO, fill_zero),    // "~mvto .D"
    ROW(0x007E, 0x0046, 455, exec_add_i_L, CU_L, CS_MOVE_FROM, fill_zero),    // "~mvfrom .L"
    ROW(0x007E, 0x004E, 456, exec_add_i_S, CU_S, CS_MOVE_FROM, fill_zero),    // "~mvfrom .S"
    ROW(0x007E, 0x0056, 454, exec_add_i_e_D, CU_D, CS_MOVE_FROM, fill_zero),  // "~mvfrom .D"

    // Constants, shifts and bit fields.
    ROW(0x001E, 0x0012, 459, exec_mvk_S, CU_S, CS_DST, fill_mvk8),                               // "~mvk_S"
    ROW(0x047E, 0x0426, 458, exec_mvk_L, CU_L, CS_DST, fill_scst5),                              // "~mvk_L"
    ROW(0x047E, 0x042E, 416, exec_addk_S, CU_S, CS_DST, fill_ucst5_const2),                      // "~addk_S"
    ROW(0x047E, 0x0402, 479, exec_shl_i_S, CU_S, CS_IN_PLACE, fill_ucst5),                       // "~shl_i_S"
    ROW(0x047E, 0x0422, 481, exec_shr_i_S, CU_S, CS_IN_PLACE, fill_ucst5),                       // "~shr_i_S"
    ROW_KEY(0x047E, 0x0442, SAT, 0, 483, exec_shru_i_S, CU_S, CS_IN_PLACE, fill_ucst5),          // "~shru_i_S"
    ROW_KEY(0x047E, 0x0442, SAT, SAT, 495, exec_sshl_i_S, CU_S, CS_IN_PLACE, fill_ucst5),        // "~sshl_i_S"
    ROW(0x047E, 0x0022, 477, exec_set_i_S, CU_S, CS_IN_PLACE, fill_bit_field),                   // "~set_i_S"
    ROW(0x047E, 0x0042, 424, exec_clr_i_S, CU_S, CS_IN_PLACE, fill_bit_field),                   // "~clr_i_S"
    ROW(0x047E, 0x0002, 438, exec_extu_i_S, CU_S, CS_FIELD_INTO_0, fill_extu_to_top),            // "~extu_i_S"
    ROW(0x147E, 0x0062, 437, exec_ext_i_S, CU_S, CS_FIELD, fill_ext_low),                        // "~ext_i_S"
    ROW(0x147E, 0x1062, 438, exec_extu_i_S, CU_S, CS_FIELD, fill_ext_low),                       // "~extu_i_S"
    ROW(0x1C7E, 0x0462, 478, exec_shl_S, CU_S, CS_SHIFT, nullptr),                               // "~shl_S"
    ROW(0x1C7E, 0x0C62, 480, exec_shr_S, CU_S, CS_SHIFT, nullptr),                               // "~shr_S"
    ROW(0x1C7E, 0x1462, 482, exec_shru_S, CU_S, CS_SHIFT, nullptr),                              // "~shru_S"
    ROW(0x1C7E, 0x1C62, 494, exec_sshl_S, CU_S, CS_SHIFT, nullptr),                              // "~sshl_S"

    // Conditional one-bit constants: on A0 or B0 (bit 12 clear), or always (bit 12 set with bits
    // 14-15 clear; with either of them set the pattern is no such form).
    ROW(0x1C7E, 0x0866, 458, exec_mvk_L, CU_L, CS_DST, fill_conditional_mvk),  // "~mvk_L"
    ROW(0xDC7E, 0x1866, 458, exec_mvk_L, CU_L, CS_DST, fill_conditional_mvk),  // "~mvk_L"
    ROW(0x1C7E, 0x086E, 459, exec_mvk_S, CU_S, CS_DST, fill_conditional_mvk),  // "~mvk_S"
    ROW(0xDC7E, 0x186E, 459, exec_mvk_S, CU_S, CS_DST, fill_conditional_mvk),  // "~mvk_S"
    ROW(0x1C7E, 0x0876, 457, exec_mvk_D, CU_D, CS_DST, fill_conditional_mvk),  // "~mvk .D"
    ROW(0xDC7E, 0x1876, 457, exec_mvk_D, CU_D, CS_DST, fill_conditional_mvk),  // "~mvk .D"

    // 16 x 16 multiplies into the even register of a pair.
    ROW_KEY(0x007E, 0x001E, SAT, 0, 449, exec_mpy_M, CU_M, CS_MULTIPLY, nullptr),        // "~mpy_M"
    ROW_KEY(0x007E, 0x001E, SAT, SAT, 484, exec_smpy_M, CU_M, CS_MULTIPLY, nullptr),     // "~smpy_M"
    ROW_KEY(0x007E, 0x003E, SAT, 0, 450, exec_mpyh_M, CU_M, CS_MULTIPLY, nullptr),       // "~mpyh_M"
    ROW_KEY(0x007E, 0x003E, SAT, SAT, 486, exec_smpyh_M, CU_M, CS_MULTIPLY, nullptr),    // "~smpyh_M"
    ROW_KEY(0x007E, 0x005E, SAT, 0, 452, exec_mpylh_M, CU_M, CS_MULTIPLY, nullptr),      // "~mpylh_M"
    ROW_KEY(0x007E, 0x005E, SAT, SAT, 488, exec_smpylh_M, CU_M, CS_MULTIPLY, nullptr),   // "~smpylh_M"
    ROW_KEY(0x007E, 0x007E, SAT, 0, 451, exec_mpyhl_M, CU_M, CS_MULTIPLY, nullptr),      // "~mpyhl_M"
    ROW_KEY(0x007E, 0x007E, SAT, SAT, 487, exec_smpyhl_M, CU_M, CS_MULTIPLY, nullptr),   // "~smpyhl_M"

    // Stack-pointer arithmetic.
    ROW(0x047E, 0x0436, 415, exec_addaw_i_D, CU_D, CS_DST, fill_addaw_b15),      // "~addaw_i .D"
    ROW(0x1CFF, 0x0C77, 415, exec_addaw_i_D, CU_D2, CS_OWN, fill_adjust_b15),    // "~addaw_i .D"
    ROW(0x1CFF, 0x0CF7, 514, exec_subaw_i_D, CU_D2, CS_OWN, fill_adjust_b15),    // "~subaw_i .D"

    // Loads and stores by the header's data size: base plus constant, base plus register,
    // post-increment and pre-decrement.
    ROW(0x040E, 0x0004, 0, nullptr, CU_OWN, CS_OWN, fill_memory<MEM_BASE_CST>),  // store
    ROW(0x040E, 0x000C, 0, nullptr, CU_OWN, CS_OWN, fill_memory<MEM_BASE_CST>),  // load
    ROW(0x0C0E, 0x0404, 0, nullptr, CU_OWN, CS_OWN, fill_memory<MEM_BASE_REG>),  // store
    ROW(0x0C0E, 0x040C, 0, nullptr, CU_OWN, CS_OWN, fill_memory<MEM_BASE_REG>),  // load
    ROW(0x8C0E, 0x0C04, 0, nullptr, CU_OWN, CS_OWN, fill_memory<MEM_STEP>),      // store
    ROW(0x8C0E, 0x0C0C, 0, nullptr, CU_OWN, CS_OWN, fill_memory<MEM_STEP>),      // load

    // Word and doubleword forms through B15.
    ROW(0xC87F, 0x4077, 446, nullptr, CU_OWN, CS_OWN, (fill_stack<kLdw, true, 2>)),     // "~ldw .D"
    ROW(0xC87F, 0xC077, 441, nullptr, CU_OWN, CS_OWN, (fill_stack<kLddw, true, 3>)),    // "~lddw .D"
    ROW(0xC87F, 0x0077, 503, nullptr, CU_OWN, CS_OWN, (fill_stack<kStw, false, 2>)),    // "~stw .D"
    ROW(0xC87F, 0x8077, 499, nullptr, CU_OWN, CS_OWN, (fill_stack<kStdw, false, 3>)),   // "~stdw .D"
    ROW(0x8C0F, 0x8C0D, 447, nullptr, CU_OWN, CS_OWN, (fill_b15_word<kLdwI, true>)),    // "~ldw_i .D"
    ROW(0x8C0F, 0x8C05, 504, nullptr, CU_OWN, CS_OWN, (fill_b15_word<kStwI, false>)),   // "~stw_i .D"

    // Branches: the .S three-operand patterns under the header's branch bit.
    ROW_KEY(0x003E, 0x001A, BR, BR, 423, nullptr, CU_S, CS_OWN, fill_callp),                  // "~callp_S"
    ROW_KEY(0x003E, 0x000A, BR, BR, 421, nullptr, CU_BRANCH, CS_NONE, fill_bnop<false>),      // "~bnop_c_S"
    ROW_KEY_PATH(0x002E, 0x002A, BR, BR, 421, nullptr, CU_BRANCH, CS_NONE, fill_bnop<true>),  // "~bnop_c_S"

    // Other branch, loop and control forms.
    ROW(0x187F, 0x006F, 422, nullptr, CU_S2, CS_NONE, fill_bnop_register),                    // "~bnop_r_S"
    ROW(0xFC7F, 0xD86F, 453, exec_mvc_to_ilc, CU_S2, CS_NONE, fill_move_to_ilc),              // "~mvc .S ,ilc"
    ROW_NO_LOOP(0x3C7E, 0x2C66, 489, exec_spmask, CU_NONE, CS_NONE, fill_spmask),              // "~spmask"
    ROW_NO_LOOP(0x3C7E, 0x3C66, 490, exec_spmaskr, CU_NONE, CS_NONE, fill_spmask),             // "~spmaskr"
    ROW_NO_LOOP(0x3C7E, 0x1C66, 491, exec_spkernel, CU_NONE, CS_NONE, fill_spkernel),          // "~spkernel"
    ROW_NO_LOOP(0xBC7F, 0x0C66, 492, exec_sploop, CU_NONE, CS_NONE, fill_loop_start<0>),       // "~sploop"
    ROW_NO_LOOP(0xBC7F, 0x0C67, 493, exec_sploopd, CU_NONE, CS_NONE, fill_loop_start<0>),      // "~sploopd"
    ROW_NO_LOOP(0xBC7F, 0x8C66, 493, exec_sploopd, CU_NONE, CS_NONE, fill_loop_start<12>),     // "~sploopd" [A0]
    ROW_NO_LOOP(0xBC7F, 0x8C67, 493, exec_sploopd, CU_NONE, CS_NONE, fill_loop_start<2>),      // "~sploopd" [B0]
    ROW(0x3C7F, 0x3C6F, 505, exec_c_swbp, CU_NONE, CS_NONE, fill_swbp),                        // "~swbp"
    ROW(0x3C7F, 0x3C6E, 520, exec_c_mark, CU_NONE, CS_NONE, fill_marker),                      // "~mark"
    ROW_NO_LOOP(0x1FFF, 0x0C6E, 465, exec_nop, CU_NONE, CS_NONE, fill_nop_count),              // "~nop"
    // NOP with a zero count: plain, or the pad of a packet when its p-bit is set.
    {0xFFFF, 0x0C6E, PB, 0, 465, exec_nop_plain, CU_NONE, CS_NONE, fill_nop, 0, 0},           // "~nop"
    {0xFFFF, 0x0C6E, PB, PB, 466, exec_nop_plain, CU_NONE, CS_NONE, fill_nop, 0, 0},          // "~nop_pad"
};

#undef ROW
#undef ROW_KEY
#undef ROW_KEY_PATH
#undef ROW_NO_LOOP

}  // namespace

const CompactTable compact_rows = {kRows, sizeof kRows / sizeof kRows[0]};

namespace {
// The keys the packet's header gives every 16-bit form in it.
uint32_t packet_key(const DecodeContext& d) {
  return (d.saturation_bit ? COMPACT_KEY_SATURATION : 0) | (d.branch_bit ? COMPACT_KEY_BRANCH : 0);
}
}  // namespace

uint32_t compact_header_key(const DecodeContext& d, const PredecodedInstruction& r) {
  return packet_key(d) | (r.p_bit ? COMPACT_KEY_P_BIT : 0);
}

bool apply_compact_row(const CompactRow& row, DecodeContext& d, PredecodedInstruction& r, uint32_t key) {
  if ((d.half & row.mask) != row.value || (key & row.key_mask) != row.key_value) return false;
  const uint32_t s = side_s(d);
  r.handler = row.handler ? row.handler : exec_not_implemented;
  r.insn_id = row.id;
  if (row.unit != CU_OWN) r.unit_bits = unit_bits_of(row.unit, s);
  r.side = static_cast<uint8_t>(s);
  r.predicate = pred_table[0];  // the forms with a condition set theirs
  r.cycle_offset = row.unit == CU_M ? 2 : 1;
  r.loop_buffer_ok = row.loop_bufferable;
  apply_shape(row.shape, d, r);
  if (row.fill) row.fill(d, r);
  d.decoded = true;
  return true;
}

void decode_compact_instruction(DecodeContext& d, PredecodedInstruction& r) {
  const uint32_t key = compact_header_key(d, r);
  for (size_t i = 0; i < compact_rows.count; ++i) apply_compact_row(compact_rows.rows[i], d, r, key);
}

bool compact_path_branch(uint32_t half, const DecodeContext& d) {
  const uint32_t key = packet_key(d);
  for (size_t i = 0; i < compact_rows.count; ++i) {
    const CompactRow& row = compact_rows.rows[i];
    const uint32_t key_mask = row.key_mask & ~COMPACT_KEY_P_BIT;
    if (row.path_branch && (half & row.mask) == row.value && (key & key_mask) == (row.key_value & key_mask)) return true;
  }
  return false;
}
