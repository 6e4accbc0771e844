// Stand-ins for the CPU resets, run loops and fetch models, which are not built yet. Each
// later piece of the engine removes the stand-ins it replaces. A run loop stand-in ends
// the run at once, after start-up has done all its work.
#include <cstdio>
#include <cstdlib>

#include "sim/frontend/engine_pending.h"
#include "sim/frontend/sim_messages.h"

void reset_k1000() {}
void reset_k3000() {}
void reset_k5000() {}
void reset_ferrin() {}
void reset_lumet() {}

namespace {
[[noreturn]] void no_run_loop(const char* name) {
  fflush(stdout);
  if (sim_stdout) fflush(sim_stdout);
  fprintf(stderr, "Error: the %s run loop is not part of this build\n", name);
  exit(1);
}
}  // namespace

int run_k1000(int, int) { no_run_loop("run_k1000"); }
int run_k3000(int, int) { no_run_loop("run_k3000"); }
int run_k5000(int, int) { no_run_loop("run_k5000"); }
int run_ferrin(int, int) { no_run_loop("run_ferrin"); }
int run_ferrin_fp(int, int) { no_run_loop("run_ferrin_fp"); }
int run_lumet_fp(int, int) { no_run_loop("run_lumet_fp"); }
int run_fast(int, int) { no_run_loop("run_fast"); }

void fetch_cycle_k1000(uint32_t) {}
void fetch_restart_k1000() {}
void fetch_branch_k1000(uint32_t) {}
void fetch_cycle_k3000(uint32_t) {}
void fetch_restart_k3000() {}
void fetch_branch_k3000(uint32_t) {}
void fetch_cycle_l1p(uint32_t) {}
void fetch_restart_l1p() {}
void fetch_branch_l1p(uint32_t) {}

int exec_sim_exit() {
  fflush(stdout);
  if (sim_stdout) fflush(sim_stdout);
  exit(0);
}
