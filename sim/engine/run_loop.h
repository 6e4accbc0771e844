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

void reset_k1000();
void reset_k3000();
void reset_k5000();
void reset_lumet();
void reset_ferrin();

// Parts of the memory system that the resets start; each hook stays null until its model exists.
// The start of the memory controllers (request queue, the queues towards the second-level memory,
// the second-level trace) that a Lumet or Ferrin reset makes when a data cache exists but no
// program cache (with a program cache, fetch_restart_hook does it).
extern void (*memsys_start_hook)();
// The scheduled cache invalidation of -pemmet (installed only with -pemmet): for the program
// cache and then the data cache, each if it exists and has a period, the invalidation that is due
// at core_cycle_count.
extern void (*pemmet_invalidate_hook)();
// One register write of the Ferrin interrupt controller, by offset in its register block.
extern void (*intc_write_hook)(uint32_t offset, uint32_t value);

// ---------------------------------------------------------------------------------------------
// Words of the run loops
// ---------------------------------------------------------------------------------------------

extern uint32_t previous_pc;          // PC of the instruction issued last
extern uint32_t packet_units;         // OR of the unit bits issued in the current cycle
extern uint32_t unit_use_table[RING_SLOTS][4];  // per ring slot: registers written, [0] A, [1] B
extern uint32_t* interrupt_mask_ptr;  // further mask of pending interrupts (reset: &ier_effective)
extern uint32_t packet_done;          // the core issued since the fetch model's last step

// Options and configuration that the loops and resets read (published by start-up).
extern uint32_t opt_noerror;          // -noerror: unit conflicts do not stop the run
extern uint32_t opt_mem_banks;        // a memory-bank model option was given
extern uint32_t bank_index_mask;      // bank of an access = (address >> shift) & mask
extern uint32_t bank_index_shift;     // 0 until an option or the reset sets it
extern int32_t opt_cpu_id;            // -cpu_id: CPU ID, -1 keeps the generation's own
extern int32_t opt_cpu_revision;      // -cpu_id: revision, -1 keeps the generation's own
extern uint32_t opt_user_mode;        // -mode user (Ferrin reset)
extern uint32_t pc_trace_on;          // PC tracing is on
// Records a control transfer in the PC trace (set by the front end; null without a trace).
extern void (*pc_trace_hook)(uint32_t from, uint32_t to);

// ---------------------------------------------------------------------------------------------
// Per-cycle tick
// ---------------------------------------------------------------------------------------------

// One on-chip timer: step 1 while running, 0 while halted; written through the timer registers.
struct TimerRecord {
  uint32_t step;
  uint32_t period;
  uint32_t count;
};
extern TimerRecord timer_records[3];
extern uint32_t timer_tick_mask;  // the timers advance once every mask + 1 cycles (3 or 7)
extern uint32_t efi_stall_run;
extern uint32_t edma3_divider;

// One serial port as the tick sees it; the serial-port model keeps these records (times and
// periods in CPU cycles).
enum : uint32_t {
  KSERI_PORTS = 3,
  KSERI_RX_ENABLE = 0x1,      // receiver enabled
  KSERI_RX_READY = 0x2,       // a word was received (set by the tick)
  KSERI_TX_ENABLE = 0x10000,  // transmitter enabled
};
struct KseriPort {
  uint32_t control;
  double receive_time;     // next receive
  double transmit_time;    // next transmit; -1.0 while no transmission is pending
  double next_event;       // earliest of the port's next times
  double receive_period;
  double transmit_period;
};
extern KseriPort kseri_ports[KSERI_PORTS];
extern uint32_t kseri_active;     // some port is enabled
extern double kseri_next_event;   // earliest next event over all ports

// Peripherals step through these hooks once they exist; a null hook is skipped. The EFI hook
// steps the gaskets that are present and answers non-zero while one holds the CPU (installed only
// when EFI is configured). The second-level hook steps the controller of the Lumet and Ferrin
// generations. The serial hooks move one word of a port and recompute the times (the model keeps
// kseri_active and kseri_next_event there). The event hook hands one synchronisation event to
// the older EDMA engine; the tick raises the event's interrupt itself.
extern uint32_t (*tick_efi_hook)();
extern void (*tick_l2_hook)();
extern void (*kseri_receive_hook)(uint32_t port);
extern void (*kseri_transmit_hook)(uint32_t port);
extern void (*kseri_update_timing_hook)();
extern void (*tick_edma3_hook)();
extern void (*tick_event_hook)(uint32_t event);
// Set when a peripheral hook, an enabled serial port or a running timer needs the slow path of
// tick_cycles.
extern uint32_t tick_active;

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

// The interrupt level of each synchronisation event (the event selector registers).
enum : uint32_t { EVENT_COUNT = 32 };
extern uint32_t event_int_map[EVENT_COUNT];
// Turns a peripheral event into an interrupt request (levels 4-15; lower levels are dropped).
void raise_event_interrupt(uint32_t event);

// Takes the highest-priority pending enabled interrupt; the return address is the next packet.
void interrupt_entry(uint32_t return_address);
// Takes the exception that EFR describes.
void exception_entry();

// ---------------------------------------------------------------------------------------------
// Signals, run status, memory watch, accessors
// ---------------------------------------------------------------------------------------------

void fatal_signal_handler(int signal_number);
// SIGINT: prints where the run stands; a second one within 3M cycles ends the run (status 1).
void interrupt_signal_handler(int signal_number);
// SIGTERM: prints where the run stands and ends it at once (status 1).
void terminate_signal_handler(int signal_number);
extern double last_interrupt_cycle;

// A traced store covered [first, last]: prints the line of every watch point it touches.
void mem_watch_check(uint32_t first, uint32_t last);

void set_isa_features(uint32_t features);
