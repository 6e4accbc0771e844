// Statistics of a run: the counter block that the run loops, the handlers and the memory models
// add to, the snapshot that limits counting to a window (-start_stats, -stop_stats), and the
// end-of-run report.
//
// Counters kept elsewhere and reported here: insts_executed and loop_buffer_insts (engine words),
// engine_stats (NOPs, headers, multi-cycle NOPs, taken and indirect branches, loads and stores by
// width).
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/engine/engine_state.h"

struct StatsBlock {
  double cycles;                     // "Total cycles"
  uint32_t stall_cycles;             // "Total stall cycles" (Ferrin generations)
  uint32_t stall_by_cause[256];      // by stall_status value; [STALL_XP] cross-path, [STALL_MEM] banks
  uint32_t execute_packets;
  uint32_t ibranch_delay_slot_retarget;
  uint32_t dbranch_delay_slot_retarget;
  uint32_t issue_histogram[2048];    // cycles by unit mask of the cycle
  uint32_t interrupts[16];
  uint32_t repeated_transfers, transfers;
  uint32_t wb_write_misses, wb_merged_parallel, wb_merged, wb_submitted, wb_flushed;
  uint32_t umc_wb_requests;
  uint32_t sram_shortcut, sram_shortcut_failed;
  uint32_t pmc_blocked_out, pmc_dmc_accesses;
  uint32_t umc_busy, umc_stalled;
  uint32_t wasted_nop_stalls;
  uint32_t branch_target_refs[64], branch_target_misses[64];
};
extern StatsBlock stats_block;

// 1 while statistics are being collected (between a start point and a stop point).
extern uint32_t stats_running;

// Zeroes every counter of the report (the block, engine_stats, insts_executed, loop_buffer_insts).
void stats_clear();
// Allocates the zero-filled snapshot (done on first need).
void stats_snapshot_alloc();
// Puts the frozen copy back and counts on (start point).
void stats_restore();
// Freezes a copy of the counters (stop point).
void stats_save();
// Writes the report to sim_stdout.
void print_statistics();
// The same report to any stream (print_statistics passes sim_stdout).
void stats_write_report(std::FILE* out);

// The start, stop and print event points fire stats_restore, stats_save and print_statistics.
