#pragma once
// MD5 message digest (RFC 1321) over data fed in pieces. Integers are fed
// least significant byte first on every host (add_data_le, MD5_SCALAR) so that
// digests do not depend on the host.

#include <cstddef>
#include <cstdint>
#include <type_traits>

class MD5sum {
 public:
  struct digest_t {
    uint8_t bytes[16];
    uint8_t& operator[](int i) { return bytes[i]; }
    const uint8_t& operator[](int i) const { return bytes[i]; }
  };

  MD5sum() { init(); }
  void init();
  void add_data(const void* data, size_t n);
  // Copies the n bytes of the value at value into scratch in little-endian
  // order and digests them.
  void add_data_le(const void* value, void* scratch, size_t n);
  void finalize();
  digest_t digest();
  bool is_finalized() const { return finalized; }

  static bool host_is_little_endian();

  void process_block(const uint8_t* block64);
  static uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
  static uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
  static uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
  static uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
  static uint32_t rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  // Blocks compressed so far (for tests of the padding).
  uint64_t blocks_processed() const { return blocks_m; }

 private:
  uint32_t state[4];
  uint8_t block[64];
  uint32_t fill;
  uint64_t bit_count;
  bool finalized;
  uint64_t blocks_m = 0;
};

// The 64 constants T[1..64] of RFC 1321, computed at start-up from sin().
class sine_table {
 public:
  sine_table();
  uint32_t operator[](int i) const { return t_[i]; }

 private:
  uint32_t t_[65];
};

// Width in bytes at which MD5_SCALAR digests an integer type: long counts as
// 4 bytes on every host, so digests are the same on 32- and 64-bit hosts.
template <typename T>
struct md5_scalar_width {
  static_assert(std::is_integral<T>::value, "MD5_SCALAR takes integers");
  static constexpr size_t value = (std::is_same<T, long>::value || std::is_same<T, unsigned long>::value) ? 4 : sizeof(T);
};

template <typename T>
void MD5_SCALAR(MD5sum& md5, T value) {
  constexpr size_t width = md5_scalar_width<T>::value;
  typedef typename std::conditional<
      width == 1, uint8_t,
      typename std::conditional<width == 2, uint16_t, typename std::conditional<width == 4, uint32_t, uint64_t>::type>::type>::type
      fixed_t;
  fixed_t v = static_cast<fixed_t>(value);
  uint8_t scratch[sizeof(fixed_t)];
  md5.add_data_le(&v, scratch, sizeof v);
}

// Digests the characters of a NUL-terminated text, without the NUL.
void MD5_STRING(MD5sum& md5, const char* text);

// Checks the digests of known texts; on a mismatch reports it on standard
// error and exits with status 1.
void MD5SelfTest();
