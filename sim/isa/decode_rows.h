// The instruction set's decode tables: the segments of the decoder's chain, one per
// instruction-format table, and the compact-form decoder. decode_chain.cpp puts the segments in
// order in korrin_decode_tables, which start-up installs as the decoder's decode_tables.
#pragma once

#include "sim/engine/decoder.h"

extern const DecodeSegment decode_rows_s_unit;      // .S unit formats
extern const DecodeSegment decode_rows_special;     // control-register moves, NOP, IDLE, loop forms
extern const DecodeSegment decode_rows_l_unit;      // .L format and fixed-point forms
extern const DecodeSegment decode_rows_l_float;     // .L floating-point, Lumet and Ferrin forms
extern const DecodeSegment decode_rows_d_unit;      // .D unit arithmetic
extern const DecodeSegment decode_rows_load_store;  // loads and stores
extern const DecodeSegment decode_rows_d_unit_late; // .D forms that replace stores (after them)
extern const DecodeSegment decode_rows_m_unit;      // .M unit formats

// Handler variants are chosen once, when a record is decoded, never per execution. One naming
// scheme serves every family (loads, stores, branches, returns):
//   exec_<form>_<unit>       the plain variant: no cache model; a little-endian target, or either
//                            byte order where the form's data do not depend on it
//   exec_<form>_<unit>_be    a big-endian target (only the forms whose data depend on the order)
//   ..._l1d                  a data cache exists: the access is timed through it (loads, stores)
//   ..._l1p                  a program cache exists: the fetch model hears of the branch
//   ..._unflagged            the run's loop does not read branch_landed: the landing leaves it
//                            out (branches; the watched variants always post it)
//   ..._uncounted            nothing in the run reads the report's counts (engine_opts.counts_read):
//                            the taken-branch, load or store count is left out (after _unflagged)
//   ..._watched              PC tracing may be on, paths are profiled or call sites hooked: the
//                            trace hears of the branch, which keeps the path words (branches)
//   ..._calls                calls are discovered for the conflict graph, and the branch is
//                            watched as well (branches)
// The byte order comes before the cache (exec_lddw_D_be_l1d), the cache before the rest
// (exec_b_S_l1p_calls). A load or store row chooses from its HandlerVariants by l1d_cache and
// target_little_endian; a branch row from its BranchVariants by l1p_cache,
// engine_opts.discover_calls, branches_watched(), engine_opts.landing_flag_read and
// engine_opts.counts_read.
struct HandlerVariants {
  Handler plain, l1d, be, be_l1d;
};
// The variant for this run's data cache and byte order.
Handler choose_handler_variant(const HandlerVariants& v);

struct BranchVariants {
  Handler plain, l1p, unflagged, l1p_unflagged, unflagged_uncounted, l1p_unflagged_uncounted, watched, l1p_watched,
      calls, l1p_calls;
};
// Whether this run's branches are watched: PC tracing can be switched on (-pc_trace or a trace
// point), paths are profiled, or call sites are hooked (they read the path words).
bool branches_watched();
// The variant for this run's program cache, call discovery, watching and loop.
Handler choose_branch_variant(const BranchVariants& v);

// The branch variants (decode_s_unit.cpp), shared by the 32-bit and compact forms.
namespace branch_forms {
extern const BranchVariants kB, kBR, kBnop, kBnopR, kBdec, kBpos, kCallp;
// b on a plain register condition (the register in src1): nonzero, zero.
extern const BranchVariants kBIfNonzero, kBIfZero;
}  // namespace branch_forms

// The load and store variants (decode_load_store.cpp), shared by the 32-bit and compact forms.
namespace mem_forms {
extern const HandlerVariants kLdhu, kLdbu, kLdb, kLdh, kLdw, kLddw, kLdnw, kLdndw, kLdndwSc, kLdhuI,
    kLdbuI, kLdbI, kLdhI, kLdwI, kLl, kCmtl;
extern const HandlerVariants kStb, kSth, kStw, kStbI, kSthI, kStwI, kSl, kStdw, kStnw, kStndw, kStndwSc;
}  // namespace mem_forms

// 16-bit compact forms of a header packet (decode_compact.cpp). A row applies when
// (d.half & mask) == value and the header key agrees under key_mask; the key holds the header's
// saturation and branch bits and the instruction's p-bit.
enum : uint8_t { COMPACT_KEY_SATURATION = 1, COMPACT_KEY_BRANCH = 2, COMPACT_KEY_P_BIT = 4 };

// The unit of a compact row on side s (bit 0 of the halfword); CU_OWN: the fill sets unit_bits.
enum CompactUnit : uint8_t { CU_NONE, CU_L, CU_M, CU_D, CU_S, CU_D2, CU_S2, CU_BRANCH, CU_OWN };

// Which registers a compact row's fields name (decode_compact.cpp tells each shape's fields).
enum CompactShape : uint8_t {
  CS_NONE,          // no register operand; write_bits and cross_read_bits 0
  CS_THREE,         // src1, src2 (crossed), dst
  CS_TWO_CST,       // src2 (crossed), dst; a constant
  CS_ACCUMULATE,    // src1 = dst, src2 (crossed)
  CS_INTO_01,       // src1, src2 (crossed), dst register 0 or 1
  CS_CST_INTO_01,   // src2, dst register 0 or 1; a constant
  CS_IN_PLACE,      // src2 = dst
  CS_MOVE_TO,       // src2 a 5-bit register number (crossed), dst
  CS_MOVE_FROM,     // src2 (crossed), dst a 5-bit register number
  CS_DST,           // dst only
  CS_FIELD_INTO_0,  // src2, dst register 0
  CS_FIELD,         // src2, dst
  CS_SHIFT,         // src1, src2 = dst
  CS_MULTIPLY,      // src1, src2 (crossed), dst the even register of a pair
  CS_OWN,           // the fill sets the operands
};

struct CompactRow {
  uint16_t mask, value;
  uint8_t key_mask, key_value;
  uint16_t id;            // 0: the fill sets it (the loads and stores by access kind)
  Handler handler;        // null: the fill installs one
  CompactUnit unit;
  CompactShape shape;
  DecodeFill fill;        // may be null
  uint8_t loop_bufferable;
  uint8_t path_branch;    // 1: a branch the path profile may count (its fill may set path_mark)
};
struct CompactTable {
  const CompactRow* rows;
  size_t count;
};
extern const CompactTable compact_rows;

// The keys the rows test: the packet header's saturation and branch bits, and the record's p-bit.
uint32_t compact_header_key(const DecodeContext& d, const PredecodedInstruction& r);
// Applies one row to the record if its pattern and key hold (exposed for tests).
bool apply_compact_row(const CompactRow& row, DecodeContext& d, PredecodedInstruction& r, uint32_t key);
// Decodes d.half into the record: every row that applies writes, a later one over an earlier one.
void decode_compact_instruction(DecodeContext& d, PredecodedInstruction& r);
// Whether a 16-bit form of the header packet whose header d holds may be a branch the path profile
// counts (a row with path_branch takes it under the header's keys, either parallel bit).
bool compact_path_branch(uint32_t half, const DecodeContext& d);

// The chain and the compact-form decoder, in the decoder's order.
extern const DecodeTables korrin_decode_tables;
