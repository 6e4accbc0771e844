// Stand-ins for the Ferrin run loops, which are not built yet; the piece that builds them removes
// them. A run loop stand-in ends the run at once, after start-up has done all its work.
#include <cstdio>
#include <cstdlib>

#include "sim/frontend/engine_pending.h"
#include "sim/frontend/sim_messages.h"

namespace {
[[noreturn]] void no_run_loop(const char* name) {
  fflush(stdout);
  if (sim_stdout) fflush(sim_stdout);
  fprintf(stderr, "Error: the %s run loop is not part of this build\n", name);
  exit(1);
}
}  // namespace

int run_ferrin(int, int) { no_run_loop("run_ferrin"); }
int run_ferrin_fp(int, int) { no_run_loop("run_ferrin_fp"); }
