// The PC trace: one line per run of identical consecutive control transfers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/frontend/run_files.h"

struct PcTraceState {
  FILE* stream = nullptr;
  bool pending = false;
  uint32_t from = 0, to = 0;
  uint32_t repeat = 0;
  int64_t start_time = 0;  // cycle counts (signed: a reset of the count can put the end before the start)
  int64_t last_transfer_time = 0;
  int64_t previous_transfer_time = 0;
  uint32_t transfer_count = 0;  // read by the statistics report
  uint32_t repeat_count = 0;
};

extern PcTraceState pc_trace;

// Opens "<base>.pc_trace" when -pc_trace or a PC-trace point asks for it.
void open_pc_trace();
// That file, as an output of the run.
void pc_trace_outputs(std::vector<RunOutput>& outputs);
// Records a transfer (branch handlers and interrupt entry, while tracing is on).
void pc_trace_transfer(uint32_t from, uint32_t to);
// Writes the pending record, if any, and clears it (end of run).
void pc_trace_flush_pending();
// A stop-PC-trace point: writes the pending record in the short form (addresses, repeat
// count, cycles), clears it and switches tracing off.
void pc_trace_stop();
void pc_trace_reset();
