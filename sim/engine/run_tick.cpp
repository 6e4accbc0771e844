// The per-cycle tick of everything outside the core: EFI gaskets, the second-level controller,
// the serial ports, the on-chip timers and EDMA3. Each peripheral joins through its hook; the run
// loops pay one test per call while nothing outside the core is active.
#include "sim/engine/run_loop.h"

#include "sim/engine/sim_report.h"

TimerRecord timer_records[3];
uint32_t timer_tick_mask = 7;
uint32_t efi_stall_run;
uint32_t edma3_divider;

uint32_t (*tick_efi_hook)();
void (*tick_l2_hook)();
void (*tick_kseri_hook)(double now);
void (*tick_edma3_hook)();
void (*tick_event_hook)(uint32_t event);
uint32_t tick_active;

namespace {
// Synchronisation events of timers 0, 1 and 2.
constexpr uint32_t kTimerEvent[3] = {1, 2, 19};
}  // namespace

void tick_update_active() {
  tick_active = tick_efi_hook || tick_l2_hook || tick_kseri_hook || tick_edma3_hook ||
                timer_records[0].step || timer_records[1].step || timer_records[2].step;
}

void tick_cycles_slow(uint32_t n) {
  const double now = cycle_count;
  if (tick_efi_hook) {
    if (tick_efi_hook()) {
      stall_status |= STALL_EFI;
      if (++efi_stall_run > 64) sim_error("EFI stalled for 64 cycles", get_current_pc());
    } else {
      efi_stall_run = 0;
    }
  }
  if (tick_l2_hook) tick_l2_hook();
  if (tick_kseri_hook) tick_kseri_hook(now);

  const uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(now));
  const uint32_t mask = timer_tick_mask;
  if ((((t & mask) + n) & ~mask) != 0) {
    for (uint32_t i = 0; i < 3; ++i) {
      TimerRecord& timer = timer_records[i];
      timer.count += timer.step;
      if (timer.step && timer.count == timer.period) {
        if (tick_event_hook) tick_event_hook(kTimerEvent[i]);
        post_delayed_write(&timer.count, 0, 2);
      }
    }
  }

  if (tick_edma3_hook) {
    if (edma3_divider == 2) {
      edma3_divider = 0;
      tick_edma3_hook();
    } else {
      ++edma3_divider;
    }
  }
}
