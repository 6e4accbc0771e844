// Control-register moves, NOP, IDLE, the loop-buffer forms and the other special forms.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"

namespace {

// NOP with a count: bits 13-16.
void fill_nop_count(DecodeContext& d, PredecodedInstruction& r) { r.nop_cycles = (d.word >> 13) & 15; }

// IDLE is privileged on Ferrin.
void fill_idle(DecodeContext& d, PredecodedInstruction& r) {
  if (isa_features & ISA_COMPACT) r.predicate = pred_group_privileged[d.creg];
}

constexpr uint32_t kNopForms = OP_NO_WRITE | OP_NO_LOOP | OP_PRED_TRUE;

const DecodeRow kRows[] = {
    // gate  mask     value    id     handler         unit       forms                cyc
    {0x03, 0x21FFE, 0x00000, 0x0E3, exec_nop, UNIT_NONE, kNopForms, 0, fill_nop_count, nullptr},
    {0x03, 0x3FFFF, 0x00000, 0x0E3, exec_nop_plain, UNIT_NONE, kNopForms, 0, nullptr, nullptr},
    {0x03, 0x3FFFF, 0x00001, 0x0E4, exec_nop_plain, UNIT_NONE, kNopForms, 0, nullptr, nullptr},
    {0x03, 0xFFC, 0x320, 0x0E3, exec_nop_plain, UNIT_NONE, OP_PRED_TRUE, 0, nullptr, nullptr},
    {0x03, 0x3FFFE, 0x1E000, 0x0E5, exec_idle, UNIT_NONE, kNopForms, 0, fill_idle, nullptr},
};

}  // namespace

DECODE_SEGMENT(decode_rows_special, kRows);
