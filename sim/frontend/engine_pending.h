// Routines of the engine and the memory system that start-up installs into the run-control
// hooks: the CPU resets, the run loops and the three fetch models of each generation.
#pragma once

#include <cstdint>

void reset_k1000();
void reset_k3000();
void reset_k5000();
void reset_ferrin();
void reset_lumet();

int run_k1000(int count, int flag);
int run_k3000(int count, int flag);
int run_k5000(int count, int flag);
int run_ferrin(int count, int flag);
int run_ferrin_fp(int count, int flag);
int run_lumet_fp(int count, int flag);
int run_fast(int count, int flag);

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
