// The loop buffer of the Ferrin generations: the issue part of a cycle in SPLOOP mode (fetching
// and recording the body, re-enabling it for a reload, the drain and the kernel) and the control
// at the end of such a cycle (iteration boundaries, termination, reload, interrupts inside a loop,
// the loop exit). The loop starts, SPKERNEL and SPMASK set the state up (sim/isa); the Ferrin run
// loops call what is here. The state itself is `sploop` (engine_state.h).
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

// The issue part of a SPLOOP-mode core cycle, instead of the normal packet issue. Fetched and
// buffered instructions of the cycle form one packet: their unit conflicts are ORed into
// `conflicts`. Answers true when the halt request fires in the kernel: the run loop then returns
// to its caller at once. Intervals: -time_prof without a program cache (each instruction fetched
// from memory is a fetch of the interval profiles).
template <bool Profiling, bool Intervals>
bool sploop_issue(uint32_t& conflicts);

// The row advance, the iteration boundary and the bookkeeping at the end of a SPLOOP-mode core
// cycle, after the ring step and the history entry; the run loop then takes sploop_next_state.
void sploop_end_cycle();

// Cycles a due interrupt must wait because a loop start is about to issue in the next two
// packets (looked up without executing anything); 0 for none.
uint32_t loop_start_lookahead();

// A due interrupt: held off (interrupt_block_count) while a loop start is about to issue, else
// entered with PC as the return address.
void interrupt_or_hold_off();

// Once after the cycle that made the buffer idle: the interrupt an interrupt drain was for, or the
// ordinary pending-interrupt test.
void sploop_leave();

// An instruction identifier of SPLOOP, SPLOOPD, SPLOOPW or their compact forms.
inline bool is_loop_start(uint16_t id) {
  return id == INSN_SPLOOP || id == INSN_SPLOOPD || id == INSN_SPLOOPW || id == INSN_C_SPLOOP ||
         id == INSN_C_SPLOOPD;
}
