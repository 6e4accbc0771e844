// Routines that start-up installs into the run-control hooks and that are not built yet: the
// run loops of the two Ferrin generations, the three fetch models and the end of simulation.
// The resets and the other run loops are the engine's (sim/engine/run_loop.h).
#pragma once

#include <cstdint>

#include "sim/engine/run_loop.h"

int run_ferrin(int count, int flag);
int run_ferrin_fp(int count, int flag);

void fetch_cycle_k1000(uint32_t nop_counter);
void fetch_restart_k1000();
void fetch_branch_k1000(uint32_t target);
void fetch_cycle_k3000(uint32_t nop_counter);
void fetch_restart_k3000();
void fetch_branch_k3000(uint32_t target);
void fetch_cycle_l1p(uint32_t nop_counter);
void fetch_restart_l1p();
void fetch_branch_l1p(uint32_t target);

// The normal end of a run (end-of-run files, report, exit status 0).
[[noreturn]] int exec_sim_exit();
