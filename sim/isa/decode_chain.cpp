// The order of the decoder's chain. Rows of one segment are tried in table order, segments in the
// order below; where two rows accept one word the later one wins.
#include "sim/isa/decode_rows.h"

namespace {

const DecodeSegment* const kChain[] = {
    &decode_rows_s_unit,
    &decode_rows_special,
    &decode_rows_l_unit,
    &decode_rows_l_float,
    &decode_rows_d_unit,
    &decode_rows_load_store,
    &decode_rows_d_unit_late,
    &decode_rows_m_unit,
};

}  // namespace

const DecodeTables korrin_decode_tables = {kChain, sizeof(kChain) / sizeof(kChain[0]), decode_compact_instruction};
