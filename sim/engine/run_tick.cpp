// The per-cycle tick of everything outside the core: EFI gaskets, the second-level controller,
// the serial ports, the on-chip timers and EDMA3. Each peripheral joins through its hook; the run
// loops pay one test per call while nothing outside the core is active.
#include "sim/engine/run_loop.h"

#include "sim/engine/sim_report.h"

namespace {

// Synchronisation events of timers 0, 1 and 2, and of the serial ports' transfers.
constexpr uint32_t kTimerEvent[3] = {1, 2, 19};
constexpr uint32_t kKseriTransmitEvent[KSERI_PORTS] = {12, 14, 17};
constexpr uint32_t kKseriReceiveEvent[KSERI_PORTS] = {13, 15, 18};

// An event goes to the older EDMA engine and, through the event-to-interrupt map, to the flags.
inline void raise_tick_event(uint32_t event) {
  if (tick_event_hook) tick_event_hook(event);
  raise_event_interrupt(event);
}

// Serves every serial transfer that is due at now: port 0 before 1 before 2, receive before
// transmit, pass after pass until no port is due any more.
void serve_serial_ports(uint64_t now) {
  while (kseri_active && now >= kseri_next_event) {
    uint32_t served = 0;
    bool moved_on = true;  // every served transfer moved its port's time past its old value
    for (uint32_t p = 0; p < KSERI_PORTS; ++p) {
      KseriPort& port = kseri_ports[p];
      if (!(port.control & (KSERI_RX_ENABLE | KSERI_TX_ENABLE)) || now < port.next_event) continue;
      if ((port.control & KSERI_RX_ENABLE) && now >= port.receive_time) {
        if (kseri_receive_hook) kseri_receive_hook(p);
        raise_tick_event(kKseriReceiveEvent[p]);
        port.control |= KSERI_RX_READY;
        port.receive_time += port.receive_period;
        ++served;
        if (!(port.receive_period > 0)) moved_on = false;
      }
      if ((port.control & KSERI_TX_ENABLE) && port.transmit_time != -1.0 && now >= port.transmit_time) {
        if (kseri_transmit_hook) kseri_transmit_hook(p);
        raise_tick_event(kKseriTransmitEvent[p]);
        port.transmit_time += port.transmit_period;
        ++served;
        if (!(port.transmit_period > 0)) moved_on = false;
      }
    }
    if (kseri_update_timing_hook) kseri_update_timing_hook();
    // A pass that served nothing (the summary time is stale) or a transfer whose period is not
    // positive would come round again forever: what is still due waits for the next call.
    if (!served || !moved_on) break;
  }
}

}  // namespace

void tick_update_active() {
  tick_active = tick_efi_hook || tick_l2_hook || kseri_active || tick_edma3_hook ||
                timer_records[0].step || timer_records[1].step || timer_records[2].step;
  if (tick_active) mark_work_due();
}

void tick_cycles_slow(uint32_t n) {
  const uint64_t now = cycle_count;
  if (tick_efi_hook) {
    if (tick_efi_hook()) {
      stall_status |= STALL_EFI;
      if (++efi_stall_run > 64) sim_error("EFI stalled for 64 cycles", PC);
    } else {
      efi_stall_run = 0;
    }
  }
  if (tick_l2_hook && (l1p_cache || l1d_cache) && (isa_features & (ISA_COMPACT | ISA_LUMET_FP)))
    tick_l2_hook();
  // The serial ports are not part of the Ferrin and Lumet devices.
  if (!(isa_features & (ISA_COMPACT | ISA_LUMET_FP))) serve_serial_ports(now);

  const uint32_t t = static_cast<uint32_t>(now);
  const uint32_t mask = timer_tick_mask;
  if ((((t & mask) + n) & ~mask) != 0) {
    for (uint32_t i = 0; i < 3; ++i) {
      TimerRecord& timer = timer_records[i];
      timer.count += timer.step;
      if (timer.step && timer.count == timer.period) {
        raise_tick_event(kTimerEvent[i]);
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
