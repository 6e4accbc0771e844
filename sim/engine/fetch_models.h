// The program fetch models. A fetch model delivers no instruction words (the run loops issue from
// the instruction store): it follows the instruction stream ahead of the core in 32-byte fetch
// packets, asks the program cache (and, in the L1P model, the unified memory controller) for
// them, and turns misses, execute packets that span two fetch packets and multi-cycle NOPs into
// stall cycles or stall reasons.
//
// Three models, each with a cycle step, a restart (called by the CPU reset) and a branch
// (called by taken branches, interrupt and exception entry), installed by start-up into
// fetch_cycle_hook, fetch_restart_hook and fetch_branch_hook when a program cache exists:
//   the first model (Korrin-1 and Korrin-5), the K3000 model (Korrin-3) and the L1P model (the
//   controller model of Lumet and Ferrin). The loops of the generations with the L1P model step
//   it through fetch_advance_l1p instead of fetch_cycle_hook.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

// State of the three models (zero at start-up; the run loops set packet_done, run_loop.h).
struct FetchState {
  // First model.
  uint32_t fetch_addr;   // the last fetch packet requested
  uint32_t decode_addr;  // next instruction word scanned; L1P: start of the packet executed next
  uint32_t pbit_mask;    // the parallel bit of a raw instruction word in host memory
  uint32_t fetch_due;    // the next step requests the fetch packet at fetch_addr
  uint32_t branch_start, branch_end;  // one-step events posted by a branch
  int32_t branches_in_flight;
  // K3000 model.
  uint32_t next_fetch;        // the next request follows this address; bit 0: a branch target
  uint32_t hold_cycles;       // steps the decode-ahead waits (NOP cycles)
  uint32_t next_hold_cycles;  // NOP cycles of the packet decoded ahead last
  uint32_t fetch_slot[3];     // requests in flight, youngest first; [2] is the decode-ahead pointer
  uint32_t slot_stall[3];     // miss stall cycles attached to each slot
  uint32_t miss_window;       // extra cycles added to the next miss
  // L1P model.
  uint32_t prescan_addr;  // start of the packet already scanned as the following one
  uint32_t packet_start, packet_last_pc, scan_nops;
  uint32_t next_packet_end, next_packet_last_pc, next_packet_nops;
  uint32_t span_pending;    // the current packet spans two fetch packets; its second cycle is due
  uint32_t nop_hold;        // NOP cycles still to serve before fetch_advance_l1p moves on
  uint32_t fetch_idle;      // this cycle consumes no new fetch packet (read by the controller)
  uint32_t prefetch_carry;  // index bit of the next issue-table lookup
  uint32_t wait_run;        // consecutive cycles fetch_advance_l1p has stalled
};
extern FetchState fetch_state;

void fetch_cycle_k1000(uint32_t nop_counter);
void fetch_restart_k1000();
void fetch_branch_k1000(uint32_t target);
void fetch_cycle_k3000(uint32_t nop_counter);
void fetch_restart_k3000();
void fetch_branch_k3000(uint32_t target);
void fetch_cycle_l1p(uint32_t nop_counter);
void fetch_restart_l1p();
void fetch_branch_l1p(uint32_t target);
void fetch_advance_l1p();
// The L1P model's step at the start of a cycle of the loops that use it: the controller's fetch
// step while a stall is pending, else fetch_advance_l1p.
void fetch_step_l1p();

// The program side of the unified memory controller, as the L1P model drives it. The memory
// system installs its operations with the controller model.
struct UmcFetchOps {
  void (*init)();          // resets the request queue
  void (*queues_reset)();  // clears the queues towards the second-level memory
  void (*trace_write)();   // writes the pending second-level trace lines
  void (*fetch_step)();    // one program-fetch step of the queue
  void (*step)();          // one cycle of the queue (reads fetch_state.fetch_idle)
  void (*enqueue_fetch)(uint32_t address, cache* c);
  void (*set_request_flag)(uint32_t flag);
  uint32_t (*data_head_wait)();     // 1 when the head entry's data is there
  uint32_t (*data_head_flagged)();  // 1 when the head entry is flagged
  uint32_t (*data_head_word)();     // 0 or 1: an index bit of the issue tables
};
extern UmcFetchOps umc_ops;

// Clears the state of every model (start-up).
void fetch_models_reset();
