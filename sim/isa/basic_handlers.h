// Constant moves, NOPs and simple control forms.
#pragma once

#include <cstdint>

#include "sim/engine/decoder.h"  // the decoder's own outcomes (exec_illegal_opcode, exec_swbp, ...)

void exec_mvk_S();
void exec_mvk_L();
void exec_mvk_D();
void exec_mvklh_S();
void exec_mvd_M();
void exec_nointr_S();
void exec_nop();
// The same NOP with its count (the record's nop_cycles) fixed, in the variant for this run (it
// counts where engine_opts.counts_read, tests the loop buffer's state where engine_opts.loop_buffer):
// the decoder installs it in place of exec_nop.
Handler nop_handler(uint8_t nop_cycles);
void exec_nop_plain();
void exec_idle();
void exec_ddbg();
void exec_aborti();
void exec_c_swbp();
void exec_c_mark();

