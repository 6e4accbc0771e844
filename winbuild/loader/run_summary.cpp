/*
 * Supplies this build's part of the end-of-run report. Both entry points set the shared
 * report_variant pointer before handing over to the simulator's own report or exit routine, and
 * the variant carries write_program_cache_extras as a callback.
 */
#include "winbuild/loader/run_summary.h"

#include "sim/frontend/engine_pending.h"
#include "sim/frontend/stats_report.h"

namespace VARNEL {

ProgramCacheExtras program_cache_extras;

const ReportVariant varnel_report_variant = {"\n  Functional unit utilization: \n", true, true, false,
                                             write_program_cache_extras, "No input file specified\n"};

namespace {
// A zero base yields 0 instead of a division by zero, so empty counters print as 0.00%; 5 of 20
// gives 25.
double percent(double value, double base) { return base == 0 ? 0.0 : value * 100.0 / base; }
}  // namespace

void write_program_cache_extras(std::FILE* out, uint32_t l1p_misses) {
  const ProgramCacheExtras& x = program_cache_extras;
  std::fprintf(out, "    L2 Buffer hits 2:  %10u\n", x.l2_buffer_hits[0]);
  std::fprintf(out, "    L2 Buffer hits 4:  %10u\n", x.l2_buffer_hits[1]);
  std::fprintf(out, "    L2 Buffer hits 8:  %10u\n", x.l2_buffer_hits[2]);
  double spacings = 0;
  // Takes in the overflow bucket too, so the printed shares add up to 100% before rounding; a
  // double sum cannot wrap as a uint32_t could.
  for (uint32_t n : x.miss_spacing) spacings += n;
  std::fputs("\n    L1P Miss spacings (cycles):\n", out);
  for (uint32_t i = 0; i < 20; ++i)
    std::fprintf(out, "      %2u cycles:            %10u  (%6.2f%%)\n", 5 * i, x.miss_spacing[i],
                 percent(x.miss_spacing[i], spacings));
  std::fprintf(out, "      > 20 cycles:           %10u  (%6.2f%%)\n", x.miss_spacing[20], percent(x.miss_spacing[20], spacings));
  std::fprintf(out, "\n    L1P pipelined misses   %10u  (%6.2f%%)\n", x.pipelined_misses,
               percent(x.pipelined_misses, l1p_misses));
}

void print_run_summary() {
  // Must come before the call, which takes no argument to select the variant; the pointer stays
  // set afterwards.
  report_variant = &varnel_report_variant;
  print_statistics();
}

void end_simulation() {
  // Set again because a run can end without print_run_summary having been called.
  report_variant = &varnel_report_variant;
  exec_sim_exit();
}

}  // namespace VARNEL
