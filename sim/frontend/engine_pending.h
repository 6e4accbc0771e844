// Routines that start-up installs into the run-control hooks and that are not built yet: the
// run loops of the two Ferrin generations; and the end of simulation. The resets, the other run
// loops and the fetch models are the engine's (sim/engine/run_loop.h, sim/engine/fetch_models.h).
#pragma once

#include <cstdint>

#include "sim/engine/fetch_models.h"
#include "sim/engine/run_loop.h"

int run_ferrin(int count, int flag);
int run_ferrin_fp(int count, int flag);

// The normal end of a run (end-of-run files, report, exit status 0).
[[noreturn]] int exec_sim_exit();
