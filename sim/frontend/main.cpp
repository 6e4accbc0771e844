// The simulator command: start-up, CPU reset, then the run loop, which ends the process.
#include "base/FILEIO/output_file.h"
#include "sim/frontend/sim_init.h"

int main(int argc, char** argv) {
  OUTPUT_FILE::guard_signals();
  sim_init(argc, argv);
  sim_reset();
  sim_run();
  return 0;
}
