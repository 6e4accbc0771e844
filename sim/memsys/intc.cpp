// The interrupt event controller: event flags, masks, routing to CPU interrupts, exceptions.
#include "sim/memsys/intc.h"

#include "sim/engine/run_loop.h"

// Models the event controller's registers in one shared state. Events are kept as flags in four
// groups of 32; setting flags or writing a mask makes evaluate() raise the interrupts of routed
// events, and an exception for flags the exception mask lets through. The routing tables it uses
// are derived from the mux registers and rebuilt when intc_write stores one. intc_raise_event
// takes an event number and goes through the same register path.
intc_state intc;

namespace {

// A label can stand for up to four registers, as the read and write functions mask off address
// bits 2 and 3 and use them as the group. Address 0x018000C8 gives label 0x0C0 and group 2.
enum : uint32_t {
  EVENT_FLAG = 0x000,
  EVENT_SET = 0x020,
  EVENT_CLEAR = 0x040,
  EVENT_MASK = 0x080,
  EXCEPTION_MASK = 0x0A0,
  MASKED_EVENT_FLAG = 0x0C0,
  MASKED_EXCEPTION_FLAG = 0x0E0,
  INTERRUPT_MUX = 0x100,  // 0x104, 0x108, 0x10C
  EVENT_MUX0 = 0x140,
  EVENT_MUX1 = 0x144,
  DROPPED_STATUS = 0x180,
  DROPPED_CLEAR = 0x184,
  DROPPED_MASK = 0x188,
  EVENT_ASSERT = 0x1C0,
  EXCEPTION_CODE = 0x40000000,  // the memory system's exception bit
};

// The combined-event bit (bit 0 of group 0): set while an unmasked event above 3 is pending.
void refresh_combined_bit() {
  for (uint32_t g = 0; g < 4; ++g)
    if (intc.event_flag[g] & ~0xFu & ~intc.event_mask[g]) intc.event_flag[0] |= 1;
}

void rebuild_routing() {
  for (uint32_t& r : intc.routed) r = 0;
  for (uint32_t r = 1; r <= 3; ++r) {
    for (uint32_t k = 0; k < 4; ++k) {
      // Event 36 in byte 2 of register 1 sets bit 4 of routed[1] and maps to interrupt 4 * 1 + 2 =
      // 6. If two fields name one event, the later field wins.
      const uint32_t e = (intc.interrupt_mux[r] >> (8 * k)) & 0x7F;
      intc.routed[e >> 5] |= 1u << (e & 31);
      intc.event_interrupt[e] = static_cast<uint8_t>(4 * r + k);
    }
  }
}

// Every flagged routed event raises its interrupt; a flagged event not kept off the exception
// raises it. Flags stay set: the next evaluation raises them again.
void evaluate() {
  for (uint32_t g = 0; g < 4; ++g) {
    // The event mask plays no part here; it acts on the combined bit and the masked view. Each
    // round drops the lowest set bit.
    for (uint32_t bits = intc.event_flag[g] & intc.routed[g]; bits; bits &= bits - 1)
      interrupt_by_level(intc.event_interrupt[32 * g + static_cast<uint32_t>(__builtin_ctz(bits))]);
    if (intc.event_flag[g] & ~intc.exception_mask[g]) raise_exception(EXCEPTION_CODE);
  }
}

}  // namespace

void intc_clear() { intc = intc_state{}; }

void intc_read(uint32_t address, uint32_t* value) {
  const uint32_t offset = address & 0xFFFF;
  const uint32_t g = (offset >> 2) & 3;
  uint32_t v = 0;
  switch (offset & ~0xCu) {
    case EVENT_FLAG:
      if (g == 0) refresh_combined_bit();
      v = intc.event_flag[g];
      break;
    case EVENT_MASK: v = intc.event_mask[g] | (g == 0 ? 0xFu : 0); break;
    case EXCEPTION_MASK: v = intc.exception_mask[g]; break;
    case MASKED_EVENT_FLAG: v = intc.event_flag[g] & ~intc.event_mask[g]; break;
    case MASKED_EXCEPTION_FLAG: v = intc.event_flag[g] & ~intc.exception_mask[g]; break;
    case INTERRUPT_MUX:
      if (g) v = intc.interrupt_mux[g];
      break;
    case EVENT_MUX0: v = g < 2 ? intc.event_mux[g] : 0; break;
    case DROPPED_STATUS:
      // Three registers share this label, so the full offset picks one; DROPPED_CLEAR reads as 0.
      if (offset == DROPPED_STATUS) v = intc.dropped_status;
      if (offset == DROPPED_MASK) v = intc.dropped_mask;
      break;
    case EVENT_ASSERT:
      if (offset == EVENT_ASSERT) v = intc.event_assert;
      break;
    default:  // event_set, event_clear, dropped_clear and every other offset
      break;
  }
  *value = v;
}

void intc_write(uint32_t address, uint32_t value) {
  const uint32_t offset = address & 0xFFFF;
  const uint32_t g = (offset >> 2) & 3;
  switch (offset & ~0xCu) {
    case EVENT_SET:
      intc.event_flag[g] |= value;
      evaluate();
      break;
    // Clearing flags cannot raise anything, so no evaluation follows.
    case EVENT_CLEAR: intc.event_flag[g] &= ~value; break;
    case EVENT_MASK:
      intc.event_mask[g] = g == 0 ? value | 0xF : value;
      evaluate();
      break;
    case EXCEPTION_MASK:
      intc.exception_mask[g] = g == 0 ? value | 0xF : value;
      evaluate();
      break;
    case INTERRUPT_MUX:
      if (g) {
        intc.interrupt_mux[g] = value & 0x7F7F7F7F;
        rebuild_routing();
      }
      break;
    case EVENT_MUX0:
      if (g < 2) intc.event_mux[g] = value;
      break;
    case DROPPED_STATUS:
      if (offset == DROPPED_CLEAR) intc.dropped_status = 0;
      if (offset == DROPPED_MASK) intc.dropped_mask = value & 0xFFF0;
      break;
    case EVENT_ASSERT:
      if (offset == EVENT_ASSERT) intc.event_assert = value;
      break;
    default:  // the flags themselves, the masked views and every other offset
      break;
  }
}

// Event 36 becomes bit 4 of group 1, written to offset 0x24. Going through the set register is
// what makes evaluate() run; for group 0 the read also refreshes the combined bit.
void intc_raise_event(uint32_t event) {
  const uint32_t g = (event >> 5) & 3;
  uint32_t flags;
  intc_read(0x01800000u + 4 * g, &flags);
  intc_write(0x01800000u + EVENT_SET + 4 * g, flags | 1u << (event & 31));
}

// Stores the values as given, without forcing the low mask bits. No evaluation follows, so these
// writes raise no interrupt, and the routing tables stay as they are until a mux register is
// written through intc_write.
void intc_reset_write(uint32_t offset, uint32_t value) {
  const uint32_t g = (offset >> 2) & 3;
  switch (offset & ~0xCu) {
    case EVENT_MASK: intc.event_mask[g] = value; break;
    case EXCEPTION_MASK: intc.exception_mask[g] = value; break;
    case INTERRUPT_MUX:
      if (g) intc.interrupt_mux[g] = value;
      break;
    default: break;
  }
}
