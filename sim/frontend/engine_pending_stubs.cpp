// Stand-ins for the Ferrin run loops, the fetch models and the end of simulation, which are
// not built yet; each later piece removes the stand-ins it replaces. A run loop stand-in ends
// the run at once, after start-up has done all its work; the end of simulation only ends the
// process with status 0.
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

void fetch_cycle_k1000(uint32_t) {}
void fetch_restart_k1000() {}
void fetch_branch_k1000(uint32_t) {}
void fetch_cycle_k3000(uint32_t) {}
void fetch_restart_k3000() {}
void fetch_branch_k3000(uint32_t) {}
void fetch_cycle_l1p(uint32_t) {}
void fetch_restart_l1p() {}
void fetch_branch_l1p(uint32_t) {}
