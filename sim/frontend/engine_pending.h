// The end of simulation, which start-up installs into the engine's hooks. The resets, the run
// loops and the fetch models are the engine's (sim/engine/run_loop.h, sim/engine/fetch_models.h).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/fetch_models.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/run_files.h"

// The normal end of a run (end-of-run files, report, exit status 0).
[[noreturn]] void exec_sim_exit();
// The files the end of the run writes: memory profiles, profiles, the conflict graph.
void end_of_run_outputs(std::vector<RunOutput>& outputs);
