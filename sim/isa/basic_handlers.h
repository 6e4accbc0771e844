// Constant moves, NOPs and simple control forms.
#pragma once

#include <cstdint>

#include "sim/engine/decoder.h"  // the decoder's own outcomes (exec_illegal_opcode, exec_swbp, ...)

int exec_mvk_S();
int exec_mvk_L();
int exec_mvk_D();
int exec_mvklh_S();
int exec_mvd_M();
int exec_nointr_S();
int exec_nop();
// The same NOP with its count (the record's nop_cycles) fixed: the decoder installs it in place of
// exec_nop.
Handler nop_handler(uint8_t nop_cycles);
int exec_nop_plain();
int exec_idle();
int exec_ddbg();
int exec_aborti();
int exec_c_swbp();
int exec_c_mark();

