// Varnel: the simulator's Windows build. The shared start-up, CPU reset and run loop, with this
// build's COFF loader, summary and end of simulation.
#include "base/FILEIO/output_file.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/stats_report.h"
#include "winbuild/loader/run_summary.h"

int main(int argc, char** argv) {
  OUTPUT_FILE::guard_signals();
  report_variant = &VARNEL::varnel_report_variant;
  sim_init(argc, argv);
  sim_reset();
  sim_run();
  return 0;
}
