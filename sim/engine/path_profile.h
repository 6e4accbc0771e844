// Path profiling (-path_prof N): for every branch the decoder marks, how often each pattern of
// taken and not-taken outcomes of the marked branches around it occurred. A branch record waits
// N - 1 marked steps in a ring (one for N = 1) and is then counted under the last N outcomes; its
// table of 2^N counts hangs off its per-PC statistics node, made on first use.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

extern uint32_t path_history;     // the last N outcomes, newest in bit 0
extern uint64_t path_space_used;  // bytes of count tables so far (bounded by -path_limit)

// Clears the history and the ring (start-up, tests); count tables that would take more than the
// host's memory together (bytes, 0 when unknown) are refused with a clear error.
void path_profile_reset(uint64_t host_memory_bytes);
// One marked branch issued in the cycle of the last branch: counts the record whose turn it is,
// moves the history on by path_branch_flag and enters `record`'s statistics node.
void path_profile_step(const PredecodedInstruction* record);
