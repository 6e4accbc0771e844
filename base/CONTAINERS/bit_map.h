#pragma once
// BIT_MAP: a growable set of bits kept in a byte stream. Bit n lives in byte
// n / 8 under the mask 1 << (n % 8). Bits are reached through
// BIT_MAP_REFERENCE proxies; reading or writing a bit beyond the end grows the
// map (zero-filled) unless its contents were set from a source.

#include <cstdint>

#include "base/DATA_MAP/data_map.h"

class BIT_MAP;

class BIT_MAP_REFERENCE {
 public:
  BIT_MAP_REFERENCE(BIT_MAP* map, uint32_t byte_index, uint8_t bit_index)
      : map_m(map), byte_m(byte_index), bit_m(bit_index) {}
  BIT_MAP_REFERENCE& operator=(bool value);
  BIT_MAP_REFERENCE& operator=(const BIT_MAP_REFERENCE& other) { return *this = static_cast<bool>(other); }
  operator bool() const;

 private:
  BIT_MAP* map_m;
  uint32_t byte_m;
  uint8_t bit_m;
};

class BIT_MAP : public DATA_MAP {
 public:
  BIT_MAP() {}
  BIT_MAP(const BIT_MAP& other) : DATA_MAP(other), last_bit_m(other.last_bit_m) {}
  BIT_MAP& operator=(const BIT_MAP& other);

  BIT_MAP_REFERENCE operator[](uint32_t n);
  // Bits up to and including the highest bit used in the last byte.
  uint32_t size() const;
  // Grows the byte stream to hold at least n bits.
  void set_min_size(uint32_t n);
  void clear();
  uint8_t last_bit() const { return last_bit_m; }
  uint32_t byte_count() const { return DATA_MAP::size(); }

 private:
  uint8_t last_bit_m = 0;
};
