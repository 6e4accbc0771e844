// The order of the decoder's chain. Rows of one segment are tried in table order, segments in the
// order below; where two rows accept one word the later one wins.
#include "sim/isa/decode_rows.h"

const DecodeSegment* const decode_chain[] = {
    &decode_rows_s_unit,
    &decode_rows_special,
    &decode_rows_l_unit,
    &decode_rows_l_float,
    &decode_rows_d_unit,
    &decode_rows_load_store,
    &decode_rows_d_unit_late,
    &decode_rows_m_unit,
};
const size_t decode_chain_length = sizeof(decode_chain) / sizeof(decode_chain[0]);
