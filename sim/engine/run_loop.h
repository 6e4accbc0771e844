// The run loops of every generation, the CPU resets, the per-cycle tick of the world outside the
// core, functional-unit conflicts, interrupt and exception entry, and the signal handlers that
// report where a run stands.
//
// A run loop is entered once, after its reset, and never returns: the run ends inside something it
// calls (the end of simulation at C$$EXIT, a fatal error, a signal).
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

// ---------------------------------------------------------------------------------------------
// Run loops and resets (start-up chooses one pair by generation)
// ---------------------------------------------------------------------------------------------

// Installed in sim_run_hook (RunFn); the arguments carry no meaning and nothing is returned.
[[noreturn]] int run_k1000(int count, int flag);
[[noreturn]] int run_k3000(int count, int flag);
[[noreturn]] int run_k5000(int count, int flag);
[[noreturn]] int run_lumet_fp(int count, int flag);
[[noreturn]] int run_fast(int count, int flag);
// The Ferrin loops return (0) when the loop buffer's halt request fires; otherwise they never do.
int run_ferrin(int count, int flag);
int run_ferrin_fp(int count, int flag);
// Whether the loop reads branch_landed (the Ferrin loops and their loop buffer): the run's
// engine_opts.landing_flag_read.
inline bool reads_branch_landed(int (*loop)(int, int)) { return loop == run_ferrin || loop == run_ferrin_fp; }

void reset_k1000();
void reset_k3000();
void reset_k5000();
void reset_lumet();
void reset_ferrin();

// ---------------------------------------------------------------------------------------------
// Per-cycle tick
// ---------------------------------------------------------------------------------------------

void tick_cycles_slow(uint32_t n);
// Advances everything outside the core by n cycles (cycle_count still holds the count before).
inline void tick_cycles(uint32_t n) {
  if (tick_active && n) tick_cycles_slow(n);
}
// Recomputes tick_active from the hooks, the serial ports and the timers (call after installing a
// hook, enabling a port or starting a timer).
void tick_update_active();

// ---------------------------------------------------------------------------------------------
// Conflicts, interrupts, exceptions
// ---------------------------------------------------------------------------------------------

// Writes the functional-unit conflict report to the standard error stream and returns.
void report_unit_conflict(uint32_t units);

// Turns a peripheral event into an interrupt request (levels 4-15; lower levels are dropped).
void raise_event_interrupt(uint32_t event);
// Raises CPU interrupt `level` for a peripheral model: the bit goes into the pending word that
// the run loop moves into IFR at the end of the cycle (level 2 straight into IFR while the AINT
// flag is set). A level above 15 ends the run.
void interrupt_by_level(uint32_t level);
// The AINT flag of the CPU state: level-2 interrupts bypass the pending word.
extern uint8_t interrupt_aint;
// ORs an exception code into pending_exceptions; a code without bit 0, 1, 30 or 31 ends the run.
void raise_exception(uint32_t code);

// Takes the highest-priority pending enabled interrupt; the return address is the next packet.
void interrupt_entry(uint32_t return_address);
// Takes the exception that EFR describes.
void exception_entry();

// ---------------------------------------------------------------------------------------------
// Signals, run status, memory watch, accessors
// ---------------------------------------------------------------------------------------------

void fatal_signal_handler(int signal_number);
// SIGINT: prints where the run stands; a second one within 3M cycles or 2 s of host time ends the
// run (status 1).
void interrupt_signal_handler(int signal_number);
// SIGTERM: prints where the run stands and ends it at once (status 1).
void terminate_signal_handler(int signal_number);

// A traced store covered [first, last]: prints the line of every watch point it touches.
void mem_watch_check(uint32_t first, uint32_t last);

void set_isa_features(uint32_t features);
