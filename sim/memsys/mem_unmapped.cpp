// Accesses that no segment covers: the load and store policies, the warning limit and the
// allocator that makes a fresh data segment around the address.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/mem_model.h"

// Decides what happens to an access that no segment covers. The access path stores the address in
// mem_unmapped_address and calls a handler from one of the two tables here, which applies the load
// or store policy: ignore, warn, trap or allocate. After an allocation the handler repeats the
// access through mem_access or mem_block_access, so it is served and observed like any other.
// Loads and stores share one warning count, and passing its limit is reported as an error.
uint32_t mem_unmapped_address;
uint32_t mem_load_policy = MEM_POLICY_WARN;
uint32_t mem_store_policy = MEM_POLICY_WARN;
uint32_t mem_alloc_size = 0x10000;
uint32_t mem_warning_count;

void mem_set_access_modes(uint32_t alloc_size, uint32_t load_policy, uint32_t store_policy) {
  // Half the alloc size is the allocator's alignment: below 2 it would be 0.
  if (alloc_size >= 2) mem_alloc_size = alloc_size;
  mem_load_policy = load_policy;
  mem_store_policy = store_policy;
}

namespace {

const char kLoadMessage[] = "Memory addr. %08x out of range for load at pc: %08x\n";
const char kStoreMessage[] = "Memory addr. %08x out of range for store prior to pc: %08x\n";

// Counts first, then compares, so exactly MEM_WARNING_LIMIT warnings pass and the next one raises
// the error.
void count_warning() {
  if (++mem_warning_count > MEM_WARNING_LIMIT)
    sim_error("Too many memory warnings\n", get_current_pc());
}

// Flushes stdout first so that earlier program output appears before the message. The message is
// used as a format and must take the address and the pc, in that order.
void report(const char* prefix, const char* message) {
  std::fflush(stdout);
  std::fputs(prefix, stderr);
  std::fprintf(stderr, message, mem_unmapped_address, get_current_pc());
}

// Load side: 1 when the access is to be redone in a newly allocated segment.
bool unmapped_load(void* buffer, uint32_t bytes) {
  switch (mem_load_policy) {
    case MEM_POLICY_IGNORE:
      // The load yields zeros instead of whatever the buffer held before.
      std::memset(buffer, 0, bytes);
      return false;
    case MEM_POLICY_WARN:
      std::memset(buffer, 0, bytes);
      report("Warning: ", kLoadMessage);
      count_warning();
      return false;
    case MEM_POLICY_TRAP:
      report("Error: ", kLoadMessage);
      std::exit(1);
    case MEM_POLICY_ALLOC:
      mem_alloc_segment(mem_unmapped_address);
      return true;
    // With an unknown policy the buffer is left as it was.
    default:
      return false;
  }
}

// When the result is false the store is simply dropped.
bool unmapped_store() {
  switch (mem_store_policy) {
    case MEM_POLICY_WARN:
      report("Warning: ", kStoreMessage);
      count_warning();
      return false;
    case MEM_POLICY_TRAP:
      report("Error: ", kStoreMessage);
      std::exit(1);
    case MEM_POLICY_ALLOC:
      mem_alloc_segment(mem_unmapped_address);
      return true;
    default:  // ignore, or no policy
      return false;
  }
}

template <uint32_t Code>
void unmapped_element(void* buffer, uint8_t*) {
  const bool redo = Code < MEM_WRITE8 ? unmapped_load(buffer, mem_code_bytes(Code)) : unmapped_store();
  // The repeat ends because mem_alloc_segment has just covered this address; an element reaching
  // past the new segment is handled as a straddle.
  if (redo) mem_access(buffer, Code, mem_unmapped_address);
}

}  // namespace

void mem_unmapped_read8(void* b, uint8_t* h) { unmapped_element<MEM_READ8>(b, h); }
void mem_unmapped_read16(void* b, uint8_t* h) { unmapped_element<MEM_READ16>(b, h); }
void mem_unmapped_read32(void* b, uint8_t* h) { unmapped_element<MEM_READ32>(b, h); }
void mem_unmapped_read64(void* b, uint8_t* h) { unmapped_element<MEM_READ64>(b, h); }
void mem_unmapped_write8(void* b, uint8_t* h) { unmapped_element<MEM_WRITE8>(b, h); }
void mem_unmapped_write16(void* b, uint8_t* h) { unmapped_element<MEM_WRITE16>(b, h); }
void mem_unmapped_write32(void* b, uint8_t* h) { unmapped_element<MEM_WRITE32>(b, h); }
void mem_unmapped_write64(void* b, uint8_t* h) { unmapped_element<MEM_WRITE64>(b, h); }

void mem_unmapped_read_block(void* buffer, uint32_t length, uint8_t*) {
  if (unmapped_load(buffer, length))
    mem_block_access(buffer, MEM_BLOCK_READ, length, mem_unmapped_address);
}

void mem_unmapped_write_block(void* buffer, uint32_t length, uint8_t*) {
  if (unmapped_store()) mem_block_access(buffer, MEM_BLOCK_WRITE, length, mem_unmapped_address);
}

// Indexed by access code, so the order must follow the MEM_READ and MEM_WRITE codes.
const MemElementFn mem_unmapped_handlers[MEM_ACCESS_CODES] = {
    mem_unmapped_read8,  mem_unmapped_read16,  mem_unmapped_read32,  mem_unmapped_read64,
    mem_unmapped_write8, mem_unmapped_write16, mem_unmapped_write32, mem_unmapped_write64};
const MemBlockFn mem_unmapped_block_handlers[2] = {mem_unmapped_read_block,
                                                   mem_unmapped_write_block};

namespace {
// Clips [lo, hi] against the first segment of a table that overlaps it.
void clip_range(const mem_segment* table, uint32_t count, uint32_t address, uint64_t& lo,
                uint64_t& hi) {
  for (uint32_t i = 0; i < count; ++i) {
    const mem_segment& s = table[i];
    // The segment lies wholly inside the range, so only the side containing the address is kept.
    if (lo <= s.lo && hi >= s.hi) {
      if (address > s.hi)
        lo = uint64_t{s.hi} + 1;
      else
        hi = uint64_t{s.lo} - 1;
      return;
    }
    // The segment covers the start of the range, which therefore begins just after it.
    if (s.lo <= lo && lo <= s.hi) {
      lo = uint64_t{s.hi} + 1;
      return;
    }
    if (s.lo <= hi && hi <= s.hi) {
      hi = uint64_t{s.lo} - 1;
      return;
    }
  }
}
}  // namespace

// Expects an address that no segment holds. Aligning to half the size puts the address in the
// lower half: with size 0x10000, address 0x1F000 gives 0x18000 to 0x27FFF, leaving room for
// accesses that go on upwards.
void mem_alloc_segment(uint32_t address) {
  const uint32_t half = mem_alloc_size / 2;
  uint64_t lo = address / half * half;
  uint64_t hi = lo + mem_alloc_size - 1;
  if (hi > 0xFFFFFFFFu) hi = 0xFFFFFFFFu;
  clip_range(dseg_table, dseg_count, address, lo, hi);
  clip_range(iseg_table, iseg_count, address, lo, hi);
  // Two spare units cover the rounding and leave slack: 0x10000 bytes give 8194 units, 16 bytes
  // more than needed.
  const uint64_t units = (hi - lo + 1) / 8 + 2;
  auto* storage = static_cast<uint8_t*>(std::calloc(units, 8));
  if (!storage) {
    std::fflush(stdout);
    std::fprintf(stderr, "Memory allocation error for simulated data address %08x\n",
                 static_cast<uint32_t>(lo));
    std::exit(1);
  }
  const auto lo32 = static_cast<uint32_t>(lo);
  mem_add_segment(lo32, static_cast<uint32_t>(hi), mem_delta_for(storage, lo32), storage, nullptr,
                  nullptr, 1);
  // Set only now because make_segment clears it; the new segment is the last entry, and
  // free_segment_tables will release its storage.
  dseg_table[dseg_count - 1].owns_storage = 1;
}
