// The memory-mapped register space of the simulated device: 0x01800000-0x01FFFFFF, and the Kseri
// data ports at 0x30000000-0x3BFFFFFF (not on the Ferrin ISAs). mmr_map_init registers both as
// handler-only segments of the memory model; every access there, by the CPU or a DMA engine, goes
// through width handlers to one 32-bit read decoder (mmr_read) and one write decoder (mmr_write).
//
// The decoders select by address: the older EDMA engine, the region flags, the Kseri register
// blocks, the EDMA3 controllers, the Ferrin interrupt event controller, then the register table:
// plain registers, the cache-control registers, the copy channels, the timers and the interrupt
// selector. Registers are 32-bit: a narrower read gives a lane of the register, a narrower write
// writes the whole register with ones outside the written lane.
#pragma once

#include <cstdint>

#include "sim/memsys/mem_model.h"

// Creates the register segments and their attribute ranges (data ports first, then the register
// space) and sets every register to its start value. Called once after the program is loaded.
void mmr_map_init();

// The decoders: one 32-bit register read into *value, one 32-bit register write. An address that
// no rule serves warns "Unimplemented memory control registers at %08x" and reads 0.
void mmr_read(uint32_t address, uint32_t* value);
void mmr_write(uint32_t address, uint32_t value);

// Element handlers of the register space and of the data ports (host address = target address),
// and the block handlers of each, which serve a block by 32-bit register accesses.
extern const MemElementFn mmr_handlers[MEM_ACCESS_CODES];
extern const MemBlockFn mmr_block_handlers[2];
extern const MemElementFn kseri_port_handlers[MEM_ACCESS_CODES];
extern const MemBlockFn kseri_port_block_handlers[2];

// Register blocks of the DMA engines. Each engine installs its entries when it is made; a null
// entry leaves its addresses to the register table. `edma_on` and `edma3_on` are the -edma and
// -edma3 switches (the older engine's writes arrive whether or not -edma is on).
struct MmrDmaEntries {
  // Older EDMA/QDMA engine, 0x01A00000-0x01A0FFFF: the full address.
  void (*edma_reg_read)(uint32_t address, uint32_t* value);
  void (*edma_reg_write)(uint32_t address, uint32_t value);
  // EDMA3 channel controller, 0x01C00000-0x01C0FFFF: the offset (address & 0xFFFF).
  void (*edma3_cc_read)(uint32_t offset, uint32_t* value);
  void (*edma3_cc_write)(uint32_t offset, uint32_t value);
  // EDMA3 transfer controllers, 0x01C10000-0x01C19FFF: controller (address >> 10) & 7, offset
  // address & 0x3FF.
  void (*edma3_tc_read)(uint32_t controller, uint32_t offset, uint32_t* value);
  void (*edma3_tc_write)(uint32_t controller, uint32_t offset, uint32_t value);
};
extern MmrDmaEntries mmr_dma_entries;
extern uint32_t edma_on;
extern uint32_t edma3_on;

// ---------------------------------------------------------------------------------------------
// The devices that live entirely in the register space: two copy channels, the three timers
// (counted by the cycle tick in timer_records) and the interrupt selector, which fills the
// engine's event_int_map.
// ---------------------------------------------------------------------------------------------

struct copy_channel_regs {
  uint32_t copy0_status;  // stays 0
  uint32_t copy0_mask;    // bit i set: word i of each 128-byte block is skipped
  uint32_t copy0_source;  // 32-byte aligned
  uint32_t copy0_dest;
  uint32_t copy0_count;   // blocks - 1 (0-15)
  uint32_t copy0_flag;    // bit 28 of the count register, read back only
  uint32_t copy1_status;  // stays 0
  uint32_t copy1_source;
  uint32_t copy1_dest;
  uint32_t copy1_count;   // bits 0-15 byte count, bit 16 fill with the low byte of the source
  uint32_t copy1_armed;   // 1 source, 2 dest, 4 count written; all three start the transfer
};
extern copy_channel_regs copy_channels;

// Stores copy channel 0's count and flag and runs the channel: count + 1 blocks of 128 bytes,
// word by word, skipping the words whose mask bit is set.
void copy0_count_write(uint32_t value);
// Writes one of copy channel 1's registers (arm bit 1 source, 2 dest, 4 count); once all three
// were written the transfer runs and the arm bits clear.
void copy1_register_write(uint32_t arm_bit, uint32_t value);

// The control word of each timer; the tick counts timer_records.
extern uint32_t timer_control[3];
// A write of a timer's control word: keeps the old bits of 0xFFFFF828, takes the written bits of
// 0x7D7, restarts the counter when bits 6 and 7 are set and bit 6 was clear, counts while bits 7
// and 9 are set.
void timer_control_write(uint32_t timer, uint32_t value);

// The interrupt selector: six 5-bit event numbers in each register, for interrupts 4-9 (low) and
// 10-15 (high).
extern uint32_t int_select_high;
extern uint32_t int_select_low;
extern uint32_t int_select_aux;
// A write of a selector register (high: true) stores value & 0x7FFF7FFF and rebuilds the whole
// event map from both registers.
void int_select_write(bool high, uint32_t value);
// Start values of the devices above (the event map is left alone: it stays empty until a write).
void mmr_devices_reset();
