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
// The byte order comes before the cache (exec_lddw_D_be_l1d). A load or store row chooses from
// its HandlerVariants by l1d_cache and target_little_endian; a branch row by l1p_cache.
struct HandlerVariants {
  Handler plain, l1d, be, be_l1d;
};

// 16-bit compact forms of a header packet (decode_compact.cpp).
void decode_compact_instruction(DecodeContext& d, PredecodedInstruction& r);

// The chain and the compact-form decoder, in the decoder's order.
extern const DecodeTables korrin_decode_tables;
