// The segments of the decoder's chain, one per instruction-format table, and the handlers their
// rows install. decode_chain.cpp puts the segments in order.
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
