// The decoder: one pass over an ordered chain of rows (gate, mask, value, form) that turns the
// instruction at a PC into the PredecodedInstruction that cur_insn designates.
//
// Every row whose gate shares a bit with isa_features and whose (word & mask) == value applies:
// it fills the record and marks the word decoded. The pass does not stop at a match; a later row
// that also applies overwrites what it writes ("last writer wins").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/engine/engine_state.h"

// The word's fields and the fetch-packet header state, extracted once per decode.
struct DecodeContext {
  uint32_t pc;
  uint32_t word;
  uint32_t creg;   // bits 28-31: index into the predicate tables
  uint32_t dst;    // bits 23-27
  uint32_t src2;   // bits 18-22
  uint32_t src1;   // bits 13-17
  uint32_t x;      // bit 12: cross path
  uint32_t y;      // bit 7: side of the .D unit of a load or store
  uint32_t s;      // bit 1: side of the unit
  bool decoded;    // set by every row that applies
  // Fetch-packet header (ISA_COMPACT only; all zero outside a header packet).
  bool in_header_packet;
  bool compact;              // this PC's word holds two 16-bit instructions
  uint32_t header;           // the header word
  uint32_t header_address;
  uint32_t compact_p_bit;    // parallel bit of the compact instruction at this PC
  uint32_t protected_loads;  // header bit 20
  uint32_t register_set;     // header bit 19
  uint32_t data_size;        // header bits 16-18
  uint32_t branch_bit;       // header bit 15
  uint32_t saturation_bit;   // header bit 14
  uint32_t half;             // the 16-bit instruction at this PC (compact words only)
  // Scratch of a load/store row: its accept calls decode_addressing_mode into these, its fill
  // calls install_addressing_mode with them.
  AddrModeArgs addr_scratch;
  AddressFn addr_fn;
};

// Unit of a row. unit_bits is 0x01 .L, 0x02 .M, 0x04 .D, 0x08 .S, shifted left by 4 on side B.
enum DecodeUnit : uint8_t {
  UNIT_KEEP = 0,   // leave unit_bits as the presets set it
  UNIT_NONE,       // 0: the form uses no unit
  UNIT_L,
  UNIT_M,
  UNIT_D,
  UNIT_S,
  UNIT_LS,         // load/store: .D of side y, plus data path 0x100 << s
  UNIT_LS_LONG,    // long-offset load/store: .D2 plus data path 0x100 << s
  UNIT_BRANCH,     // .S of its side, or 0x400 with ISA_COMPACT
};

// Operand forms and common settings of a row (bit flags, combined with |).
enum DecodeForm : uint32_t {
  OP_X2 = 1u << 0,           // crossed src2: src2 of side s ^ x, cross_read_bits = x << src2
  OP_X1 = 1u << 1,           // crossed src1, the same with the src1 field
  OP_PAIR = 1u << 2,         // pair destination: write_bits |= 1 << (dst | 1)
  OP_SCST5 = 1u << 3,        // const2 = src1 field sign-extended (-16..15)
  OP_UCST5 = 1u << 4,        // const0 = src1 field (0..31)
  OP_FIELD_BOUNDS = 1u << 5, // const0 = bits 13-17, const1 = bits 8-12
  OP_SCST16 = 1u << 6,       // const2 = bits 7-22 sign-extended
  OP_NO_WRITE = 1u << 7,     // write_bits = 0
  OP_NO_LOOP = 1u << 8,      // loop_buffer_ok = 0
  OP_PRED_TRUE = 1u << 9,    // predicate = pred_true (no condition field)
  OP_PRED_ALWAYS = 1u << 10, // predicate = pred_table[0] (condition bits are opcode bits)
  OP_PRED_PRIV = 1u << 11,   // predicate = pred_group_privileged[creg]
  OP_PRED_HIST = 1u << 12,   // predicate = pred_group_history[creg]
  OP_DST_PAIR_EVEN = 1u << 13, // dst = even register of the field (bit 0 ignored)
  OP_SRC2_PAIR_EVEN = 1u << 14, // src2 = even register of the field on side s (bit 0 ignored)
  OP_PATH_BRANCH = 1u << 15,   // a branch the path profile may count: its fill may set path_mark
};

struct DecodeRow;
// Optional test beyond mask and value; returning false makes the row decline: nothing is written
// and the decoded flag keeps its value. It may leave results in the context for the fill.
using DecodeAccept = bool (*)(DecodeContext& d, const DecodeRow& row);
// Optional extra fill after the common fields: constants, variants chosen by configuration, ...
using DecodeFill = void (*)(DecodeContext& d, PredecodedInstruction& r);

// Generation gates of the rows: a row applies where isa_features shares a bit with its gate. The
// tables and their tests write gates with these names only.
namespace decode_gate {
enum : uint32_t {
  OLD = ISA_BASE_OLD,           // the old encodings of every generation
  NEW = ISA_BASE_NEW,           // the new encodings (-new_encoding, the Ferrin file encodings)
  ALL = OLD | NEW,              // every generation
  FP_OLD = ISA_FP_OLD,          // floating-point generations, old encodings
  FP_NEW = ISA_FP_NEW,          // floating-point generations, new encodings
  FP_UP = FP_OLD | FP_NEW,      // K5000, Lumet FP and Ferrin FP
  K3000_UP = ISA_K3000,         // K3000 and the Ferrins
  NOT_K1000 = K3000_UP | FP_UP, // every generation after K1000
  FERRIN_UP = ISA_COMPACT,      // the Ferrins
  LUMET_FP_UP = ISA_LUMET_FP,   // Lumet FP and Ferrin FP
};
}  // namespace decode_gate

struct DecodeRow {
  uint32_t gate;        // decode_gate names; isa_features & gate must be non-zero
  uint32_t mask;
  uint32_t value;       // (word & mask) == value
  uint16_t id;          // insn_id
  Handler handler;      // null: the fill installs one, else exec_not_implemented stays
  DecodeUnit unit;
  uint32_t forms;       // DecodeForm bits
  uint8_t cycle;        // cycle_offset; 0 leaves the default (1)
  DecodeFill fill;      // may be null
  DecodeAccept accept;  // may be null
};

struct DecodeSegment {
  const DecodeRow* rows;
  size_t count;
};

#define DECODE_SEGMENT(name, rows) const DecodeSegment name = {rows, sizeof(rows) / sizeof(rows[0])}

// What the instruction set gives the decoder: its chain of row segments, in order (rows of one
// segment in table order, segments in chain order; where two rows accept one word the later one
// wins), and the decoder of the 16-bit compact forms of a header packet, which decodes d.half
// into the record and sets d.decoded when a form matches, and the handler variant for a record
// decoded with pred_always (one that tests no predicate, or the handler itself; with `ends_packet`,
// for a record without the parallel bit in a run with engine_opts.results_at_once, one that also
// writes its latency-1 register results at once where it has one). sim/isa provides
// korrin_decode_tables; start-up and the tests install it. Until then the chain is empty and every
// word undecoded.
struct DecodeTables {
  const DecodeSegment* const* chain;
  size_t chain_length;
  void (*decode_compact)(DecodeContext& d, PredecodedInstruction& r);
  Handler (*unconditional_variant)(Handler handler, bool ends_packet);
  // Whether a handler is a `_last` variant that reads and writes registers and the delayed-write
  // ring alone (PredecodedInstruction::ends_quietly).
  bool (*quiet_last)(Handler handler);
  // Whether a 16-bit form of a header packet (d holds the packet's header) may be a branch the
  // path profile counts, whatever its own parallel bit.
  bool (*compact_path_branch)(uint32_t half, const DecodeContext& d);
};
extern const DecodeTables* decode_tables;

// The rows of the tables' chain that a word may match, in chain order: every row whose pattern
// holds for the word is among them. The decoder walks these instead of the whole chain.
const std::vector<const DecodeRow*>& chain_rows_for_word(const DecodeTables& tables, uint32_t word);

// Applies one row to the record if its gate and pattern hold. Exposed for tests and for forms
// that dispatch into sub-tables.
bool apply_decode_row(const DecodeRow& row, DecodeContext& d, PredecodedInstruction& r);
// Applies the common part of a row (handler, id, unit, operand forms, cycle, fill) without testing
// gate and pattern.
void fill_decode_row(const DecodeRow& row, DecodeContext& d, PredecodedInstruction& r);

// The records that the program code in [first, first + size) can give which the path profile counts
// (the only records it makes count tables for), at most: each word a row with OP_PATH_BRANCH
// matches, whatever the row's generations and the word's condition, and with compact forms
// (isa_features) each 16-bit form of a header packet that the tables' compact_path_branch takes.
// Reads target memory; the decoder's state and the store are left alone.
uint64_t path_branch_sites(uint32_t first, uint32_t size);

// Decodes the instruction at pc into cur_insn; for_execution is 1 when it is about to execute.
// Returns the insn_id stored.
int decode_instruction(uint32_t pc, int for_execution);

// The decoder's own outcomes: a word no row takes, and the words the decoder recognises itself
// (a fetch-packet header, the K3000 software breakpoint).
void exec_illegal_opcode();  // ends the run: "Illegal opcode at pc = ..."
void exec_sim_error();       // ends the run, naming the word
void exec_compact_header();  // counts the header
void exec_swbp();
// A form a row decodes whose handler is not built: "<form> not implemented", exit status 1.
void exec_not_implemented();

// Sign extension of the low `width` bits.
inline uint32_t sext(uint32_t v, unsigned width) {
  const uint32_t m = 1u << (width - 1);
  v &= (width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1);
  return (v ^ m) - m;
}
