// The choice of the instruction-set generation and the run-control hooks through which the
// rest of the simulator is driven.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/run_files.h"
#include "sim/frontend/sim_init.h"

// The hook pointers themselves (sim_reset_hook, sim_run_hook, sim_step_hook and the three
// fetch hooks) are engine state.
using FetchCycleFn = void (*)(uint32_t nop_counter);
using FetchRestartFn = void (*)();
using FetchBranchFn = void (*)(uint32_t target);

// Which fetch-model set is installed: 0 first generation, 1 second fixed-point generation,
// 2 program-cache controller.
extern uint32_t fetch_model;
// 1 when the program and data memory-controller models time the accesses.
extern uint32_t controller_model;
// 1 for the Lumet device configurations.
extern uint32_t lumet_device;

// Memory-timing routines chosen with the generation; the memory model installs them into
// its access hooks. 0: its defaults; 1: the data hooks of the controller set
// (dmc_read_request, dmc_write_request); 2: those and pmc_fetch_request for program fetch.
extern uint32_t memory_timing_choice;

// Start values of the words above and of the engine state.
void generation_defaults();

// Writers of the target command line into target memory.
const TargetArgsWriter& target_memory_writer();

// Start-up steps around the generation.
void after_load();                          // store granularity, access modes, register map
void set_initial_pc(uint32_t pc);
void allocate_store();
// -path_prof: refuses, before the run, a depth whose count tables or .pprof lines for the branches
// of the loaded program's code cannot fit this host's memory or the output's file system (once the
// generation's features are known: they say which forms the code holds).
void check_path_profile_space();
// Copies the option values that the engine reads into its own words.
void publish_engine_options();
uint32_t effective_isa_features();          // applies an ISA option
void check_fast_mode();                     // -fast refused by some generations and options
void apply_new_encoding();                  // -new_encoding
// The output file of the generation's memory system (the controllers' second-level trace), once
// isa_features are final.
void generation_outputs(std::vector<RunOutput>& outputs);
// Chooses the generation from isa_features, prints which one is simulated (unless -quiet)
// and installs the reset, the run loop and the fetch model. Ends the run for no known
// generation.
void install_generation();
