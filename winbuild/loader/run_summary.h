#pragma once
// Varnel's end of a run: the statistics summary (the simulator's report in this build's revision)
// and the end-of-simulation routine with its profile files.

#include <cstdint>
#include <cstdio>

struct ReportVariant;

namespace VARNEL {

// Counters of this build's program-cache section. No model of the memory system increments
// them, so they print as zeros.
struct ProgramCacheExtras {
  uint32_t l2_buffer_hits[3];   // buffers of 2, 4 and 8 lines
  uint32_t miss_spacing[21];    // 20 buckets and the overflow
  uint32_t pipelined_misses;
};
extern ProgramCacheExtras program_cache_extras;

// What this build prints differently; installed by its start-up.
extern const ReportVariant varnel_report_variant;

// The lines that end the program-cache section of this build's summary (l1p_misses: the program
// cache's misses, the base of the pipelined-miss share).
void write_program_cache_extras(std::FILE* out, uint32_t l1p_misses);

// The statistics summary on the report stream.
void print_run_summary();

// Ends the run: profiles, plug-ins' exit entries, register dump, "Simulation done" and the
// summary; exit status 0.
[[noreturn]] void end_simulation();

}  // namespace VARNEL
