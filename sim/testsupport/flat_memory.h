// A flat target memory for tests: one region of host storage that stands in for the memory model.
// Creating it installs its access routines into the engine's memory entry points; destroying it
// removes them. Storage holds the target's byte image (little- or big-endian).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class FlatMemory {
 public:
  FlatMemory(uint32_t base, uint32_t size, bool little_endian = true);
  ~FlatMemory();
  FlatMemory(const FlatMemory&) = delete;
  FlatMemory& operator=(const FlatMemory&) = delete;

  bool contains(uint32_t address, uint32_t bytes) const;
  // Loader-style writes (no invalidation of decoded code), in the target's byte order.
  void poke32(uint32_t address, uint32_t value);
  void poke_words(uint32_t address, std::initializer_list<uint32_t> words);
  uint32_t peek32(uint32_t address) const;
  // A CPU write, as the memory model performs it: invalidates decoded code it covers.
  void store32(uint32_t address, uint32_t value);

  uint8_t* host(uint32_t address) { return &bytes_[address - base_]; }

 private:
  static FlatMemory* active_;
  static uint8_t* fetch_pointer(uint32_t address);
  static void access(void* buffer, uint32_t code, uint32_t address);
  static void block_access(void* buffer, uint32_t direction, uint32_t length, uint32_t address);

  uint32_t base_;
  std::vector<uint8_t> bytes_;
  bool little_endian_;
};
