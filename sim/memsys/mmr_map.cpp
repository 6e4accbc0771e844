// The register map: segments, width handlers, the read and write decoders and the register table.
#include "sim/memsys/mmr_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/engine/run_loop.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/intc.h"
#include "sim/memsys/kseri.h"

// Turns accesses to the simulated register space into 32-bit register operations. The handler
// tables near the end receive a host pointer, recover the target address from it and reduce
// narrow, wide and block accesses to single words. Register-space words go to mmr_read or
// mmr_write, which pick a device by address range and fall back to a sorted table whose row kind
// selects a plain store or a device function. Data-port words use the same width templates but go
// straight to the serial port functions. mmr_map_init must run first, since it attaches the
// handler tables to the address ranges and sets the start values.
MmrDmaEntries mmr_dma_entries;
uint32_t edma_on;
uint32_t edma3_on;

namespace {

// ---------------------------------------------------------------------------------------------
// Register storage and the register table
// ---------------------------------------------------------------------------------------------

uint32_t plain_registers[24];  // the two blocks of twelve plain registers
uint32_t small_registers[4];   // the four 3-bit registers
// One entry per register word: 0x01848000 to 0x018483FC is exactly 256 words, so (address >> 2) &
// 0xFF runs from 0 to 255.
uint8_t region_flags[256];     // bit 0 of what was written

// The kind decides what table_write does. table_read treats only MMR_COPY0_COUNT and
// MMR_CACHE_CONTROL specially and loads every other kind from the row's word.
enum MmrKind : uint8_t {
  MMR_PLAIN,          // stores value & mask
  MMR_READ_ONLY,      // writes ignored
  MMR_COPY0_COUNT,    // reads (flag << 28) | count; a write runs copy channel 0
  MMR_COPY1,          // stores and arms copy channel 1 (arg: arm bit)
  MMR_TIMER_CONTROL,  // arg: timer
  MMR_INT_SELECT,     // arg: 1 high, 0 low
  MMR_CACHE_CONTROL,  // the cache-control registers, kept by the cache model
};

// word is null in cache-control rows, so that kind must be ruled out before word is dereferenced.
// mask is applied to MMR_PLAIN rows alone; the 0 in other rows does not mean that their writes are
// cleared.
struct MmrRow {
  uint32_t address;
  MmrKind kind;
  uint32_t* word;
  uint32_t mask;
  uint32_t arg;
};

#define PLAIN(address, word) {address, MMR_PLAIN, word, 0xFFFFFFFFu, 0}
#define MASKED(address, word, mask) {address, MMR_PLAIN, word, mask, 0}
#define CACHE(address) {address, MMR_CACHE_CONTROL, nullptr, 0, 0}
// Expands to three rows in ascending order, control, period and count at base, base + 4 and base +
// 8, so that the table stays sorted.
#define TIMER(base, i)                                                              \
  {base, MMR_TIMER_CONTROL, &timer_control[i], 0, i},                               \
      PLAIN(base + 4, &timer_records[i].period), PLAIN(base + 8, &timer_records[i].count)

// Sorted by address.
const MmrRow kRegisters[] = {
    PLAIN(0x01800000, &plain_registers[0]),
    PLAIN(0x01800004, &plain_registers[1]),
    PLAIN(0x01800008, &plain_registers[2]),
    PLAIN(0x01800010, &plain_registers[3]),
    PLAIN(0x01800014, &plain_registers[4]),
    PLAIN(0x01800018, &plain_registers[5]),
    PLAIN(0x0180001C, &plain_registers[6]),
    PLAIN(0x01800020, &plain_registers[7]),
    PLAIN(0x01800044, &plain_registers[8]),
    PLAIN(0x01800048, &plain_registers[9]),
    PLAIN(0x01800050, &plain_registers[10]),
    PLAIN(0x01800054, &plain_registers[11]),
    {0x01820000, MMR_READ_ONLY, &copy_channels.copy0_status, 0, 0},
    PLAIN(0x01820004, &copy_channels.copy0_mask),
    MASKED(0x01820008, &copy_channels.copy0_source, 0xFFFFFFE0u),
    MASKED(0x0182000C, &copy_channels.copy0_dest, 0xFFFFFFE0u),
    {0x01820010, MMR_COPY0_COUNT, &copy_channels.copy0_count, 0, 0},
    {0x01820100, MMR_READ_ONLY, &copy_channels.copy1_status, 0, 0},
    {0x01820104, MMR_COPY1, &copy_channels.copy1_source, 0, 1},
    {0x01820108, MMR_COPY1, &copy_channels.copy1_dest, 0, 2},
    {0x0182010C, MMR_COPY1, &copy_channels.copy1_count, 0, 4},
    CACHE(CACHE_MODE_REG),
    MASKED(0x01842000, &small_registers[0], 7),
    MASKED(0x01842004, &small_registers[1], 7),
    MASKED(0x01842008, &small_registers[2], 7),
    MASKED(0x0184200C, &small_registers[3], 7),
    CACHE(L2_WB_BASE_REG),
    CACHE(L2_WB_COUNT_REG),
    CACHE(L2_WBINV_BASE_REG),
    CACHE(L2_WBINV_COUNT_REG),
    CACHE(L1P_INV_BASE_REG),
    CACHE(L1P_INV_COUNT_REG),
    CACHE(L1D_WBINV_BASE_REG),
    CACHE(L1D_WBINV_COUNT_REG),
    CACHE(L2_WB_ALL_REG),
    CACHE(L2_WBINV_ALL_REG),
    TIMER(0x01940000, 0),
    TIMER(0x01980000, 1),
    {0x019C0000, MMR_INT_SELECT, &int_select_high, 0, 1},
    {0x019C0004, MMR_INT_SELECT, &int_select_low, 0, 0},
    PLAIN(0x019C0008, &int_select_aux),
    PLAIN(0x01A80000, &plain_registers[12]),
    PLAIN(0x01A80004, &plain_registers[13]),
    PLAIN(0x01A80008, &plain_registers[14]),
    PLAIN(0x01A80010, &plain_registers[15]),
    PLAIN(0x01A80014, &plain_registers[16]),
    PLAIN(0x01A80018, &plain_registers[17]),
    PLAIN(0x01A8001C, &plain_registers[18]),
    PLAIN(0x01A80020, &plain_registers[19]),
    PLAIN(0x01A80044, &plain_registers[20]),
    PLAIN(0x01A80048, &plain_registers[21]),
    PLAIN(0x01A80050, &plain_registers[22]),
    PLAIN(0x01A80054, &plain_registers[23]),
    TIMER(0x01AC0000, 2),
};

#undef PLAIN
#undef MASKED
#undef CACHE
#undef TIMER

// Binary search, so a row added out of address order can hide itself or others. Only exact
// addresses match: 0x01800002 lands on the row for 0x01800004, differs from it and gives null.
const MmrRow* find_register(uint32_t address) {
  const MmrRow* end = kRegisters + sizeof kRegisters / sizeof kRegisters[0];
  const MmrRow* row =
      std::lower_bound(kRegisters, end, address, [](const MmrRow& r, uint32_t a) { return r.address < a; });
  return row != end && row->address == address ? row : nullptr;
}

void unimplemented(uint32_t address) {
  char message[64];
  std::snprintf(message, sizeof message, "Unimplemented memory control registers at %08x\n", address);
  sim_warning(message, current_record_pc());
}

// Both ends are inclusive.
bool in(uint32_t address, uint32_t first, uint32_t last) { return address >= first && address <= last; }

// The serial port whose register block holds the address, or -1.
int kseri_block(uint32_t address) {
  // Each block is 0x40000 bytes long and aligned to that size, which is why the decoders can take
  // address & 0x3FFFF as the offset: 0x01900004 is port 1, offset 4.
  if (in(address, 0x018C0000, 0x018FFFFF)) return 0;
  if (in(address, 0x01900000, 0x0193FFFF)) return 1;
  if (in(address, 0x01A40000, 0x01A7FFFF)) return 2;
  return -1;
}

bool region_flag_address(uint32_t address) { return in(address, 0x01848000, 0x018483FC); }
bool edma_address(uint32_t address) { return in(address, 0x01A00000, 0x01A0FFFF); }
bool edma3_address(uint32_t address) { return in(address, 0x01C00000, 0x01C19FFF); }
// With ISA_COMPACT the whole 64 KB from 0x01800000 belongs to the interrupt controller, so the
// table's plain registers from 0x01800000 to 0x01800054 are reached only without that feature.
bool intc_address(uint32_t address) {
  return (isa_features & ISA_COMPACT) && (address & 0xFFFF0000u) == 0x01800000u;
}

void table_read(uint32_t address, uint32_t* value) {
  const MmrRow* row = find_register(address);
  if (!row) {
    unimplemented(address);
    *value = 0;
    return;
  }
  // The count register is put together from two fields: flag 1 and count 3 read as 0x10000003. The
  // cache-control test has to come before the final load because those rows have no word.
  if (row->kind == MMR_COPY0_COUNT)
    *value = copy_channels.copy0_flag << 28 | copy_channels.copy0_count;
  else if (row->kind == MMR_CACHE_CONTROL)
    cache_control_read(address, value);
  else
    *value = *row->word;
}

void table_write(uint32_t address, uint32_t value) {
  const MmrRow* row = find_register(address);
  if (!row) {
    unimplemented(address);
    return;
  }
  // Only MMR_PLAIN stores through row->word here. The device functions receive the raw value and
  // do their own storing, because a write can also start work or rebuild state.
  switch (row->kind) {
    // With mask 0xFFFFFFE0, a write of 0x1234567F stores 0x12345660.
    case MMR_PLAIN: *row->word = value & row->mask; break;
    // Dropped without the warning that an unknown address gets.
    case MMR_READ_ONLY: break;
    // This write runs the copy, so the simulated program must have set mask, source and
    // destination beforehand.
    case MMR_COPY0_COUNT: copy0_count_write(value); break;
    case MMR_COPY1: copy1_register_write(row->arg, value); break;
    case MMR_TIMER_CONTROL: timer_control_write(row->arg, value); break;
    case MMR_INT_SELECT: int_select_write(row->arg != 0, value); break;
    case MMR_CACHE_CONTROL: cache_control_write(address, value); break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Decoders
// ---------------------------------------------------------------------------------------------

void mmr_read(uint32_t address, uint32_t* value) {
  const MmrDmaEntries& dma = mmr_dma_entries;
  // The device ranges do not overlap, so their relative order does not change the result, but the
  // table must stay last because it warns about whatever it does not know. With a null entry or
  // the switch off, an address here drops through to that warning and reads 0.
  if (edma_on && edma_address(address) && dma.edma_reg_read) {
    dma.edma_reg_read(address, value);
  } else if (region_flag_address(address)) {
    *value = region_flags[(address >> 2) & 0xFF];
  } else if (int port = kseri_block(address); port >= 0) {
    kseri_read_register(static_cast<uint32_t>(port), address & 0x3FFFF, value);
  } else if (edma3_on && edma3_address(address) && dma.edma3_cc_read && dma.edma3_tc_read) {
    // Starts at 0 so that an engine entry that leaves the value alone yields 0.
    uint32_t v = 0;
    // The first 64 KB is the channel controller. Above it the address splits into controller and
    // offset: 0x01C10404 gives controller 1, offset 4.
    if (address <= 0x01C0FFFF)
      dma.edma3_cc_read(address & 0xFFFF, &v);
    else
      dma.edma3_tc_read((address >> 10) & 7, address & 0x3FF, &v);
    *value = v;
  } else if (intc_address(address)) {
    intc_read(address, value);
  } else {
    table_read(address, value);
  }
}

void mmr_write(uint32_t address, uint32_t value) {
  const MmrDmaEntries& dma = mmr_dma_entries;
  if (edma_address(address) && dma.edma_reg_write) {
    dma.edma_reg_write(address, value);
  } else if (region_flag_address(address)) {
    // Only bit 0 of the assembled word counts. On a little-endian target, a byte write of 0 to
    // 0x01848001 arrives as 0xFFFF00FF and therefore sets the flag to 1.
    region_flags[(address >> 2) & 0xFF] = value & 1;
  } else if (int port = kseri_block(address); port >= 0) {
    kseri_write_register(static_cast<uint32_t>(port), address & 0x3FFFF, value);
  } else if (edma3_on && edma3_address(address) && dma.edma3_cc_write && dma.edma3_tc_write) {
    if (address <= 0x01C0FFFF)
      dma.edma3_cc_write(address & 0xFFFF, value);
    else
      dma.edma3_tc_write((address >> 10) & 7, address & 0x3FF, value);
  } else if (intc_address(address)) {
    intc_write(address, value);
  } else {
    table_write(address, value);
  }
}

// ---------------------------------------------------------------------------------------------
// Width and block handlers
// ---------------------------------------------------------------------------------------------

namespace {

// The pointer carries the target address itself and is never dereferenced; the cast keeps its low
// 32 bits.
uint32_t address_of(const uint8_t* host) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host)); }

// Bit position of the byte at address & 3 in its register, and of the half at address & 2.
uint32_t byte_lane(uint32_t address) {
  // The byte at offset 1 sits at bit 8 on a little-endian target and at bit 16 on a big-endian
  // one.
  return target_little_endian ? 8 * (address & 3) : 8 * (3 - (address & 3));
}
// Offset 2 is the upper half on a little-endian target and the lower half on a big-endian one. Bit
// 0 of the address is ignored.
uint32_t half_lane(uint32_t address) {
  const bool upper = (address & 2) ? target_little_endian : !target_little_endian;
  return upper ? 16 : 0;
}

// The register value of a narrow write: the written lane, ones elsewhere.
uint32_t lane_value(uint32_t data, uint32_t width_mask, uint32_t shift) {
  // Byte 0x5A at shift 8 gives 0xFFFF5AFF. The old register is not read and merged, so a narrow
  // write to a plain register also sets its other lanes to ones, within the row's mask.
  return ~(width_mask << shift) | (data & width_mask) << shift;
}

// The format must take exactly one 32-bit value. Callers return nothing after this, so it relies
// on sim_error not coming back.
[[noreturn]] void width_error(const char* format, uint32_t address) {
  char message[80];
  std::snprintf(message, sizeof message, format, address);
  sim_error(message, current_record_pc());
}

// Adapts mmr_read to the WordRead shape the templates need. The initial 0 is the result if a
// device leaves the value untouched.
uint32_t register_word(uint32_t address) {
  uint32_t v = 0;
  mmr_read(address, &v);
  return v;
}

// Bits 26 and 27 choose the port: 0x30000000 is 0, 0x34000000 is 1, 0x38000000 is 2. The segment
// ends at 0x3BFFFFFF, so 3 does not occur.
uint32_t port_of(uint32_t address) { return (address >> 26) & 3; }

// The address only selects the port. Every word read within a port's window reads the same receive
// register, so a block read takes successive values from it.
uint32_t port_word(uint32_t address) {
  uint32_t v = 0;
  kseri_read_register(port_of(address), KSERI_RX_DATA, &v);
  return v;
}
void port_write(uint32_t address, uint32_t value) { kseri_write_register(port_of(address), KSERI_DXR, value); }

// Narrow and wide element handlers over a pair of 32-bit word functions.
using WordRead = uint32_t (*)(uint32_t address);
using WordWrite = void (*)(uint32_t address, uint32_t value);

// The word function is a template argument, so each instance has the plain signature the handler
// tables need. The narrowing cast discards the lanes above the wanted one.
template <WordRead Read>
void read8(void* buffer, uint8_t* host) {
  const uint32_t a = address_of(host);
  const auto byte = static_cast<uint8_t>(Read(a & ~3u) >> byte_lane(a));
  std::memcpy(buffer, &byte, 1);
}
template <WordRead Read>
void read16(void* buffer, uint8_t* host) {
  const uint32_t a = address_of(host);
  const auto half = static_cast<uint16_t>(Read(a & ~3u) >> half_lane(a));
  std::memcpy(buffer, &half, 2);
}
// Unlike the narrow versions this passes the address on unaligned, so a misaligned word in the
// register table finds no row.
template <WordRead Read>
void read32(void* buffer, uint8_t* host) {
  const uint32_t v = Read(address_of(host));
  std::memcpy(buffer, &v, 4);
}
template <WordWrite Write>
void write8(void* buffer, uint8_t* host) {
  const uint32_t a = address_of(host);
  uint8_t byte;
  std::memcpy(&byte, buffer, 1);
  Write(a & ~3u, lane_value(byte, 0xFF, byte_lane(a)));
}
template <WordWrite Write>
void write16(void* buffer, uint8_t* host) {
  const uint32_t a = address_of(host);
  uint16_t half;
  std::memcpy(&half, buffer, 2);
  Write(a & ~3u, lane_value(half, 0xFFFF, half_lane(a)));
}
template <WordWrite Write>
void write32(void* buffer, uint8_t* host) {
  uint32_t v;
  std::memcpy(&v, buffer, 4);
  Write(address_of(host), v);
}

void register_write(uint32_t address, uint32_t value) { mmr_write(address, value); }

// Two separate register reads; the braced list guarantees that the lower address is read first.
void mmr_read64(void* buffer, uint8_t* host) {
  const uint32_t a = address_of(host);
  const uint32_t words[2] = {register_word(a), register_word(a + 4)};
  std::memcpy(buffer, words, 8);
}
void mmr_write64(void* buffer, uint8_t* host) {
  const uint32_t a = address_of(host);
  uint32_t words[2];
  std::memcpy(words, buffer, 8);
  // The lower address goes first: a pair written at 0x01820108 updates copy channel 1's
  // destination before the count, which may start the transfer.
  mmr_write(a, words[0]);
  mmr_write(a + 4, words[1]);
}
// The data ports have no 64-bit form. These entries stop with an error instead of splitting the
// access in two.
void port_read64(void*, uint8_t* host) {
  width_error("Read width error accessing memory mapped register %08x\n", address_of(host));
}
void port_write64(void*, uint8_t* host) {
  width_error("Write width error accessing memory mapped register %08x\n", address_of(host));
}

// Blocks hold the target's byte image. A block is served one register at a time: each register
// it touches is read once; a register it covers only in part is written with ones in the lanes it
// does not cover, as a narrow write would.
template <WordRead Read>
void block_read(void* buffer, uint32_t length, uint8_t* host) {
  const uint32_t first = address_of(host);
  // Held in 64 bits so that a block ending at the top of the address space does not wrap to 0 and
  // end the loop early.
  const uint64_t end = uint64_t{first} + length;
  auto* out = static_cast<uint8_t*>(buffer);
  // Starts at the register holding the first byte. For 4 bytes at 0x01800002 it reads 0x01800000
  // for bytes 2 and 3, then 0x01800004 for bytes 0 and 1.
  for (uint64_t word = first & ~3u; word < end; word += 4) {
    const uint32_t v = Read(static_cast<uint32_t>(word));
    for (uint32_t k = 0; k < 4; ++k) {
      const uint64_t b = word + k;
      if (b >= first && b < end) out[b - first] = static_cast<uint8_t>(v >> byte_lane(k));
    }
  }
}
template <WordWrite Write>
void block_write(void* buffer, uint32_t length, uint8_t* host) {
  const uint32_t first = address_of(host);
  const uint64_t end = uint64_t{first} + length;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (uint64_t word = first & ~3u; word < end; word += 4) {
    // Lanes the block does not cover keep these ones. Bytes 0x11, 0x22 at offset 2 on a
    // little-endian target produce 0x2211FFFF.
    uint32_t v = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint64_t b = word + k;
      // The lane is cleared before the OR because it starts out as ones.
      if (b >= first && b < end) v = (v & ~(0xFFu << byte_lane(k))) | uint32_t{in[b - first]} << byte_lane(k);
    }
    // One write per register, in ascending order, after all its bytes are gathered, so a register
    // with side effects acts once per block.
    Write(static_cast<uint32_t>(word), v);
  }
}

}  // namespace

// Entries are found by position: reads of 1, 2, 4 and 8 bytes, then writes in the same order.
const MemElementFn mmr_handlers[MEM_ACCESS_CODES] = {
    read8<register_word>,  read16<register_word>,  read32<register_word>,  mmr_read64,
    write8<register_write>, write16<register_write>, write32<register_write>, mmr_write64,
};
const MemBlockFn mmr_block_handlers[2] = {block_read<register_word>, block_write<register_write>};

const MemElementFn kseri_port_handlers[MEM_ACCESS_CODES] = {
    read8<port_word>,  read16<port_word>,  read32<port_word>,  port_read64,
    write8<port_write>, write16<port_write>, write32<port_write>, port_write64,
};
const MemBlockFn kseri_port_block_handlers[2] = {block_read<port_word>, block_write<port_write>};

// ---------------------------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------------------------

void mmr_map_init() {
  // With ISA_COMPACT no data-port segment is created, so the port handlers are never attached.
  if (!(isa_features & ISA_COMPACT)) {
    mem_add_attribute_range(0x30000000, 0x3BFFFFFF, 0, 0);
    mem_add_segment(0x30000000, 0x3BFFFFFF, 0, nullptr, kseri_port_handlers, kseri_port_block_handlers, 0);
  }
  mem_add_attribute_range(0x01800000, 0x01FFFFFF, 0, 0);
  mem_add_segment(0x01800000, 0x01FFFFFF, 0, nullptr, mmr_handlers, mmr_block_handlers, 0);

  // Clears only the storage kept here; mmr_dma_entries and the two switches are left alone, so
  // engines installed earlier stay connected.
  std::memset(plain_registers, 0, sizeof plain_registers);
  std::memset(region_flags, 0, sizeof region_flags);
  // These four do not start at 0, so they are set explicitly instead of being cleared with the
  // rest.
  small_registers[0] = 6;
  small_registers[1] = small_registers[2] = small_registers[3] = 2;
  mmr_devices_reset();
}
