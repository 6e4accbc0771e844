/*
 * Addresses single bits in a growable byte stream. Indexing yields a proxy that stores byte and
 * bit numbers rather than an address, and each read or write through it looks the byte up again.
 */
#include "base/CONTAINERS/bit_map.h"

BIT_MAP& BIT_MAP::operator=(const BIT_MAP& other) {
  if (&other == this) return *this;
  DATA_MAP::operator=(other);
  last_bit_m = other.last_bit_m;
  return *this;
}

BIT_MAP_REFERENCE BIT_MAP::operator[](uint32_t n) {
  uint32_t byte = n / 8;
  uint8_t bit = static_cast<uint8_t>(n % 8);
  uint32_t bytes = DATA_MAP::size();
  // The top bit is recorded before the proxy touches the byte. In an empty map, bit 11 is byte 1,
  // bit 3, and once two bytes exist size() gives 16 + 3 - 7 = 12.
  if (byte >= bytes || (byte == bytes - 1 && bit > last_bit_m)) last_bit_m = bit;
  return BIT_MAP_REFERENCE(this, byte, bit);
}

uint32_t BIT_MAP::size() const {
  uint32_t bytes = DATA_MAP::size();
  return bytes ? bytes * 8 + last_bit_m - 7 : 0;
}

void BIT_MAP::set_min_size(uint32_t n) { DATA_MAP::set_min_size(n / 8 + (n % 8 ? 1 : 0)); }

void BIT_MAP::clear() {
  DATA_MAP::clear();
  last_bit_m = 0;
}

BIT_MAP_REFERENCE& BIT_MAP_REFERENCE::operator=(bool value) {
  // The cast selects byte indexing; BIT_MAP's own operator would take byte_m for a bit number. If
  // no byte is available the write is dropped, and a read gives false.
  uint8_t* p = static_cast<DATA_MAP*>(map_m)->operator[](byte_m);
  if (p) {
    if (value)
      *p = static_cast<uint8_t>(*p | (1u << bit_m));
    else
      *p = static_cast<uint8_t>(*p & ~(1u << bit_m));
  }
  return *this;
}

BIT_MAP_REFERENCE::operator bool() const {
  const uint8_t* p = static_cast<DATA_MAP*>(map_m)->operator[](byte_m);
  return p && (*p >> bit_m) & 1u;
}
