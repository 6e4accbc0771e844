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

// 16-bit compact forms of a header packet (decode_compact.cpp).
void decode_compact_instruction(DecodeContext& d, PredecodedInstruction& r);

// The chain and the compact-form decoder, in the decoder's order.
extern const DecodeTables korrin_decode_tables;
