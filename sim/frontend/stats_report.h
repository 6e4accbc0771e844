// Statistics of a run: the snapshot that limits counting to a window (-start_stats, -stop_stats)
// and the end-of-run report of the engine's counters (stats_block, engine_stats, insts_executed,
// loop_buffer_insts: sim/engine/engine_state.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/engine/engine_state.h"


// What the Windows build prints differently at start-up, in the report and in the end-of-run
// profiles. The simulator keeps the default; the Windows build's start-up installs its own.
struct ReportVariant {
  const char* unit_heading;     // heading of the functional-unit utilization
  bool dprof_static_first;      // .dprof columns: static counts before dynamic ones
  bool pprof_failure_reported;  // a .pprof file that cannot be opened is reported too
  bool l2_power_down;           // the L2 power-down section exists
  // Lines that end the program-cache section (before its branch statistics), or null; misses:
  // the program cache's misses.
  void (*program_cache_tail)(std::FILE* out, uint32_t misses);
  const char* no_program_message;  // the start-up's message when no program file is named
};
extern const ReportVariant simulator_report_variant;
extern const ReportVariant* report_variant;

// 1 while statistics are being collected (between a start point and a stop point).
extern uint32_t stats_running;

// Allocates the zero-filled snapshot (done on first need).
void stats_snapshot_alloc();
// Puts the frozen copy back and counts on (start point).
void stats_restore();
// Freezes a copy of the counters (stop point).
void stats_save();
// Instructions executed without the NOPs (the C I/O pseudo-instructions among them) and the
// compact headers: the report's "no nops & hdrs" count and the profiles' instruction base. Never
// below 0: a statistics window that starts or stops inside a packet can hold a NOP whose issue it
// did not count.
uint32_t instructions_without_nops();
// Writes the report to sim_stdout.
void print_statistics();
// The same report to any stream (print_statistics passes sim_stdout).
void stats_write_report(std::FILE* out);

// The start, stop and print event points fire stats_restore, stats_save and print_statistics.
