// The interrupt event controller of the Ferrin devices: 128 event flags in four groups of 32,
// masks for the combined-event bit, three routing registers that give each of the CPU interrupts 4
// to 15 an event, and an exception path. On the Ferrin ISAs the register map sends every access to
// 0x01800000-0x0180FFFF here; peripherals raise their events with intc_raise_event.
#pragma once

#include <cstdint>

struct intc_state {
  uint32_t event_flag[4];      // bit b of group g: event 32 g + b pending
  uint32_t event_mask[4];      // masks of the combined-event bit
  uint32_t exception_mask[4];  // a 1 keeps the event from raising the exception
  uint32_t interrupt_mux[4];   // [1..3]: four 7-bit event numbers each, for interrupts 4 r + k
  uint32_t event_mux[2];       // stored and read back only
  uint32_t dropped_status;
  uint32_t dropped_mask;
  uint32_t event_assert;
  uint32_t routed[4];          // events named by a routing register
  uint8_t event_interrupt[128];  // interrupt of each routed event
};
extern intc_state intc;

// Register read and write (only the low 16 bits of the address are decoded).
void intc_read(uint32_t address, uint32_t* value);
void intc_write(uint32_t address, uint32_t value);
// Raises one event (0 to 127): its flag is set and the controller evaluates.
void intc_raise_event(uint32_t event);
// A reset value stored into the register at an offset, without the write's effects: no
// evaluation, no rebuilt routing (the Ferrin CPU reset's intc_write_hook).
void intc_reset_write(uint32_t offset, uint32_t value);
// Zeroes the whole controller (process start).
void intc_clear();
