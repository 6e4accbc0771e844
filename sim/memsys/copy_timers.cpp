// The copy channels, the timers' control words and the interrupt selector of the register space.
#include "sim/engine/run_loop.h"
#include "sim/memsys/mmr_map.h"

// Carries out what writes to these device registers cause. The copies run to completion inside the
// write that starts them, a timer control write decides whether the timer's record counts, and a
// selector write rebuilds event_int_map. mmr_devices_reset puts the registers and timer records
// back to their start values.
copy_channel_regs copy_channels;
uint32_t timer_control[3];
uint32_t int_select_high;
uint32_t int_select_low;
uint32_t int_select_aux;

void mmr_devices_reset() {
  copy_channels = copy_channel_regs{};
  for (uint32_t i = 0; i < 3; ++i) {
    timer_control[i] = 0;
    timer_records[i] = TimerRecord{};
  }
  int_select_high = 0x08202D43;
  int_select_low = 0x250718A4;
  int_select_aux = 0;
  tick_update_active();
}

void copy0_count_write(uint32_t value) {
  copy_channel_regs& c = copy_channels;
  c.copy0_count = value & 0xF;
  c.copy0_flag = (value >> 28) & 1;
  // The count is one less than the number of blocks, so 0 still runs one 128-byte block.
  for (uint32_t block = 0; block <= c.copy0_count; ++block) {
    const uint32_t source = c.copy0_source + 128 * block, dest = c.copy0_dest + 128 * block;
    for (uint32_t i = 0; i < 32; ++i) {
      if (c.copy0_mask & (1u << i)) continue;
      uint32_t word = 0;
      mem_access(&word, MEM_READ32, source + 4 * i);
      mem_access(&word, MEM_WRITE32, dest + 4 * i);
    }
  }
}

void copy1_register_write(uint32_t arm_bit, uint32_t value) {
  copy_channel_regs& c = copy_channels;
  if (arm_bit == 1) c.copy1_source = value;
  if (arm_bit == 2) c.copy1_dest = value;
  if (arm_bit == 4) c.copy1_count = value;
  c.copy1_armed |= arm_bit;
  // The copy waits until source, destination and count have all been written, in any order, since
  // the last one.
  if (c.copy1_armed != 7) return;
  c.copy1_armed = 0;
  const uint32_t n = c.copy1_count & 0xFFFF;
  const bool fill = (c.copy1_count >> 16) & 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t byte = static_cast<uint8_t>(c.copy1_source);
    if (!fill) mem_access(&byte, MEM_READ8, c.copy1_source + i);
    mem_access(&byte, MEM_WRITE8, c.copy1_dest + i);
  }
}

void timer_control_write(uint32_t timer, uint32_t value) {
  const uint32_t old = timer_control[timer];
  const uint32_t now = (old & 0xFFFFF828u) | (value & 0x7D7u);
  timer_control[timer] = now;
  TimerRecord& t = timer_records[timer];
  // Only a write that turns bit 0x40 on while 0x80 is set clears the count: 0xC0 over 0 does, 0xC0
  // again does not.
  if (!(old & 0x40) && (now & 0xC0) == 0xC0) t.count = 0;
  t.step = (now & 0x280) == 0x280 ? 1 : 0;
  tick_update_active();
}

void int_select_write(bool high, uint32_t value) {
  (high ? int_select_high : int_select_low) = value & 0x7FFF7FFF;
  static constexpr uint32_t kFieldShift[6] = {0, 5, 10, 16, 21, 26};
  for (uint32_t& level : event_int_map) level = 0;
  const uint32_t selectors[2] = {int_select_low, int_select_high};
  // Low fields give levels 4 to 9 and high fields 10 to 15; an event chosen twice keeps the later
  // one.
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t k = 0; k < 6; ++k) event_int_map[(selectors[r] >> kFieldShift[k]) & 31] = 4 + 6 * r + k;
}
