/*
 * Backs the engine's memory entry points with one byte vector. Constructing an object points the
 * engine's three hooks at static functions, which find the object through active_, so the newest
 * one serves every engine access. Through the hooks, a read that doesn't fit the region gives
 * zeros, a write is dropped and a fetch gets null; poke32 and peek32 throw instead.
 */
#include "sim/testsupport/flat_memory.h"

#include <cstring>
#include <stdexcept>

#include "sim/engine/engine_state.h"

FlatMemory* FlatMemory::active_ = nullptr;

FlatMemory::FlatMemory(uint32_t base, uint32_t size, bool little_endian)
    : base_(base), bytes_(size), little_endian_(little_endian) {
  active_ = this;
  target_little_endian = little_endian ? 1 : 0;
  mem_fetch_pointer = fetch_pointer;
  mem_access = access;
  mem_block_access = block_access;
  clear_mem_windows();
}

// Unhooks only while this object is still the active one, so destroying an older one leaves its
// successor's hooks in place.
FlatMemory::~FlatMemory() {
  if (active_ == this) {
    active_ = nullptr;
    mem_fetch_pointer = nullptr;
    mem_access = nullptr;
    mem_block_access = nullptr;
    clear_mem_windows();
  }
}

bool FlatMemory::contains(uint32_t address, uint32_t bytes) const {
  // The sum is 64-bit so that it can't wrap near the top of the address space. With base 0x1000
  // and size 0x1000, four bytes fit at 0x1FFC but not at 0x1FFD.
  return address >= base_ && uint64_t{address} - base_ + bytes <= bytes_.size();
}

void FlatMemory::poke32(uint32_t address, uint32_t value) {
  if (!contains(address, 4)) throw std::out_of_range("poke32 outside the test memory");
  if (!little_endian_) value = byte_swap32(value);
  std::memcpy(host(address), &value, 4);
}

void FlatMemory::poke_words(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    poke32(address, w);
    address += 4;
  }
}

uint32_t FlatMemory::peek32(uint32_t address) const {
  if (!contains(address, 4)) throw std::out_of_range("peek32 outside the test memory");
  uint32_t v;
  std::memcpy(&v, &bytes_[address - base_], 4);
  return little_endian_ ? v : byte_swap32(v);
}

void FlatMemory::store32(uint32_t address, uint32_t value) {
  check_instruction_memory_write(address, 8);
  poke32(address, value);
}

uint8_t* FlatMemory::fetch_pointer(uint32_t address) {
  if (!active_ || !active_->contains(address, 4)) return nullptr;
  return active_->host(address);
}

void FlatMemory::access(void* buffer, uint32_t code, uint32_t address) {
  const uint32_t n = mem_code_bytes(code);
  const bool read = code < MEM_WRITE8;
  FlatMemory* m = active_;
  if (!m || !m->contains(address, n)) {
    if (read) std::memset(buffer, 0, n);
    return;
  }
  uint8_t* h = m->host(address);
  const bool swap = !m->little_endian_;
  auto rd = [&](uint8_t* dst, const uint8_t* src, uint32_t bytes) {
    // Reverses bytes within one unit. Eight-byte accesses call this per word, so big-endian 01..08
    // reads as 04 03 02 01 08 07 06 05: the words keep their places.
    for (uint32_t i = 0; i < bytes; ++i) dst[i] = swap ? src[bytes - 1 - i] : src[i];
  };
  if (read) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (n == 8) {
      rd(out, h, 4);
      rd(out + 4, h + 4, 4);
    } else {
      rd(out, h, n);
    }
  } else {
    check_instruction_memory_write(address, 8);
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (n == 8) {
      rd(h, in, 4);
      rd(h + 4, in + 4, 4);
    } else {
      rd(h, in, n);
    }
  }
}

void FlatMemory::block_access(void* buffer, uint32_t direction, uint32_t length, uint32_t address) {
  FlatMemory* m = active_;
  if (!m || !m->contains(address, length)) {
    if (direction == MEM_BLOCK_READ) std::memset(buffer, 0, length);
    return;
  }
  if (direction == MEM_BLOCK_READ) {
    // Blocks are copied unswapped, in target byte order.
    std::memcpy(buffer, m->host(address), length);
  } else {
    check_instruction_memory_write(address, length);
    std::memcpy(m->host(address), buffer, length);
  }
}
