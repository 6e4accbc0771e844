#pragma once
// Table-driven cyclic redundancy checksums of 8, 16, 24 or 32 bits in the
// width / polynomial / init / reflect-in / reflect-out / xor-out model, and
// base64 groups.

#include <cstddef>
#include <cstdint>

class CRCGEN {
 public:
  // Numbers of the predefined configurations.
  enum : int {
    CRC16_CITT = 0,
    XMODEM = 1,
    ARC = 2,
    CRC16_IAR = 3,
    CRC32_IAR = 4,
    CRC32 = 5,
    N_CONFIGS = 6,
  };

  struct CONFIG {
    const char *name;
    int order;
    uint32_t polynom;
    uint32_t direct;
    uint32_t crcinit;
    uint32_t refin;
    uint32_t refout;
    uint32_t crcxor;
    uint32_t zeropad;
  };
  static const CONFIG crc_configs_m[N_CONFIGS];

  CRCGEN() { set_config(CRC32); }

  // Copies a predefined configuration; a bad number is reported and changes
  // nothing.
  void set_config(int type);
  void set_order(int order) { order_ = order; }
  void set_polynom(uint32_t polynom) { polynom_ = polynom; }
  void set_direct(uint32_t direct) { direct_ = direct; }
  void set_crcinit(uint32_t crcinit) { crcinit_ = crcinit; }
  void set_crcxor(uint32_t crcxor) { crcxor_ = crcxor; }
  void set_refin(uint32_t refin) { refin_ = refin; }
  void set_refout(uint32_t refout) { refout_ = refout; }
  void set_zeropad(uint32_t zeropad) { zeropad_ = zeropad; }
  uint32_t get_crcinit() const { return crcinit_; }

  // Checks the parameters and builds the table: 0, or 1 after a report.
  int prepare_for_calculation();
  // Checksum of len bytes; 0 when the parameters are invalid.
  uint32_t gen_crc(const uint8_t *data, size_t len);
  void generate_crc_table();
  // Prints gen_crc next to the bit-by-bit augmented register.
  void iar_test(const uint8_t *data, size_t len, int type);

  // The low `bits` bits of value in reverse order.
  static uint32_t reflect(uint32_t value, int bits);
  // One step of the bit-by-bit augmented algorithm (not masked); the high
  // bit is that of the prepared order.
  uint32_t crc_iar(uint32_t bit, uint32_t sum, uint32_t poly) const;

 private:
  int order_ = 32;
  uint32_t polynom_ = 0;
  uint32_t direct_ = 1;
  uint32_t crcinit_ = 0;
  uint32_t crcxor_ = 0;
  uint32_t refin_ = 0;
  uint32_t refout_ = 0;
  uint32_t zeropad_ = 1;
  uint32_t crcmask_ = 0;
  uint32_t crchighbit_ = 0;
  uint32_t crcinit_direct_ = 0;
  uint32_t crcinit_nondirect_ = 0;
  uint32_t crctab_[256] = {};
};

// Four base64 characters of the low 24 bits of value; bits <= 15 pads the
// third and fourth with '=', bits <= 23 the fourth. The text lives in one
// static buffer that every call overwrites.
const char *base64_encode(uint32_t value, int bits);
// The group of up to three bytes at data (len counts only up to 3).
const char *base64_encode(const uint8_t *data, size_t len);
// The 24-bit value of a four-character group; '=' and unknown characters
// count 0, and the text ends early at a NUL.
uint32_t base64_decode(const char *text);
