/*
 * Computes cyclic redundancy checksums a byte at a time through a 256-entry table, and converts
 * groups of up to three bytes to and from base64 text. The setters and set_config just store
 * parameters. Each gen_crc call runs prepare_for_calculation, which checks them, derives the mask,
 * high bit and start value, and rebuilds the table, so changed parameters take effect at the next
 * checksum. crc_iar works out a remainder bit by bit and gives iar_test a second result to
 * compare.
 */
#include "base/CHECKSUM/crcgen.h"

#include <cstdio>
#include <cstring>

#include "base/DIAG/user_msg_api.h"

// Rows are indexed by the enum in the header, so their order must match it. The fields run name,
// order, polynom, direct, crcinit, refin, refout, crcxor, zeropad.
const CRCGEN::CONFIG CRCGEN::crc_configs_m[N_CONFIGS] = {
    {"CRC-16/CITT", 16, 0x1021, 1, 0xFFFF, 0, 0, 0, 1},
    {"XMODEM", 16, 0x8408, 1, 0, 1, 1, 0, 1},
    {"ARC", 16, 0x8005, 1, 0, 1, 1, 0, 1},
    {"CRC-16/IAR  ", 16, 0x1021, 1, 0, 0, 0, 0, 0},
    {"CRC-32/IAR  ", 32, 0x04C11DB7, 1, 0, 0, 0, 0, 0},
    {"CRC-32", 32, 0x04C11DB7, 1, 0xFFFFFFFF, 1, 1, 0xFFFFFFFF, 1},
};

void CRCGEN::set_config(int type) {
  if (type < 0 || type >= N_CONFIGS) {
    USER_MSG::get_umsg_obj()->error("invalid CRC configuration type\n");
    return;
  }
  const CONFIG &c = crc_configs_m[type];
  order_ = c.order;
  polynom_ = c.polynom;
  direct_ = c.direct;
  crcinit_ = c.crcinit;
  refin_ = c.refin;
  refout_ = c.refout;
  crcxor_ = c.crcxor;
  zeropad_ = c.zeropad;
}

uint32_t CRCGEN::reflect(uint32_t value, int bits) {
  uint32_t result = 0;
  for (int i = 0; i < bits && i < 32; i++) {
    if (value & (1u << i)) result |= 1u << (bits - 1 - i);
  }
  return result;
}

// Shifts a message bit in at the low end and XORs in the polynomial when the bit leaving the top
// was 1. For orders below 32 the departed bits stay in the word, but the test looks at the one
// high bit, so the caller can mask once at the end.
uint32_t CRCGEN::crc_iar(uint32_t bit, uint32_t sum, uint32_t poly) const {
  uint32_t result = (sum << 1) ^ bit;
  if (sum & crchighbit_) result ^= poly;
  return result;
}

int CRCGEN::prepare_for_calculation() {
  USER_MSG *umsg = USER_MSG::get_umsg_obj();
  if (order_ % 8 != 0 || order_ <= 0 || order_ > 32) {
    umsg->error("order must be 8, 16, 24, or 32");
    return 1;
  }
  // Built in two steps because 1u << 32 is undefined: order 16 gives 0x7FFF * 2 + 1 = 0xFFFF,
  // order 32 gives 0xFFFFFFFF. The order check must come first, since it keeps the shift count
  // between 7 and 31.
  crcmask_ = ((1u << (order_ - 1)) - 1) * 2 + 1;
  crchighbit_ = 1u << (order_ - 1);
  if ((polynom_ & crcmask_) != polynom_) {
    umsg->error("invalid polynomial (polynom & crcmask != polynom)\n");
    return 1;
  }
  if ((crcinit_ & crcmask_) != crcinit_) {
    umsg->error("invalid crcinit (crcinit & crcmask != crcinit)\n");
    return 1;
  }
  if ((crcxor_ & crcmask_) != crcxor_) {
    umsg->error("invalid crcxor (crcxor & crcmask != crcxor)\n");
    return 1;
  }
  generate_crc_table();

  // A nondirect start value becomes the direct one by clocking order_ zero bits through the
  // register.
  if (!direct_) {
    crcinit_nondirect_ = crcinit_;
    uint32_t crc = crcinit_;
    for (int i = 0; i < order_; i++) {
      uint32_t bit = crc & crchighbit_;
      crc <<= 1;
      if (bit) crc ^= polynom_;
    }
    crcinit_direct_ = crc & crcmask_;
  } else {
    crcinit_direct_ = crcinit_;
    uint32_t crc = crcinit_;
    for (int i = 0; i < order_; i++) {
      // Runs the step backwards: with an odd polynomial, a low bit of 1 shows that the forward
      // step XORed it in, so that is undone and the lost high bit put back.
      uint32_t bit = crc & 1;
      if (bit) crc ^= polynom_;
      crc >>= 1;
      if (bit) crc |= crchighbit_;
    }
    crcinit_nondirect_ = crc;
  }
  return 0;
}

void CRCGEN::generate_crc_table() {
  for (uint32_t i = 0; i < 256; i++) {
    // Entry i is the remainder of byte i moved to the top of the register. With order 16 and
    // polynomial 0x1021, entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the
    // eighth gives 0x11021, which the mask cuts to 0x1021. The high bit and mask must already be
    // prepared.
    uint32_t crc = refin_ ? reflect(i, 8) : i;
    crc <<= order_ - 8;
    for (int j = 0; j < 8; j++) {
      uint32_t bit = crc & crchighbit_;
      crc <<= 1;
      if (bit) crc ^= polynom_;
    }
    if (refin_) crc = reflect(crc, order_);
    crctab_[i] = crc & crcmask_;
  }
}

uint32_t CRCGEN::gen_crc(const uint8_t *data, size_t len) {
  if (prepare_for_calculation() != 0) return 0;
  uint32_t crc = crcinit_direct_;
  // The reflected loops keep the register mirrored and shift right, so the start value has to be
  // mirrored to match.
  if (refin_) crc = reflect(crc, order_);
  const int shift = order_ - 8;
  if (zeropad_) {
    if (!refin_) {
      // Folding the data byte into the index acts as if order_ zero bits followed the message.
      // Bits pushed above the order are left in place; the index mask ignores them and the final
      // mask drops them.
      for (size_t i = 0; i < len; i++) crc = (crc << 8) ^ crctab_[((crc >> shift) & 0xFF) ^ data[i]];
    } else {
      for (size_t i = 0; i < len; i++) crc = (crc >> 8) ^ crctab_[(crc & 0xFF) ^ data[i]];
    }
  } else {
    if (!refin_) {
      // Here the byte enters at the far end of the register and reaches the index order_ / 8 bytes
      // later, so no zero bits are implied after the message.
      for (size_t i = 0; i < len; i++) crc = ((crc << 8) | data[i]) ^ crctab_[(crc >> shift) & 0xFF];
    } else {
      for (size_t i = 0; i < len; i++)
        crc = ((crc >> 8) | (static_cast<uint32_t>(data[i]) << shift)) ^ crctab_[crc & 0xFF];
    }
  }
  // With refin_ set the register is already mirrored, so it is turned round just when the two
  // flags differ. Empty input under CRC-32 gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
  if ((refout_ != 0) != (refin_ != 0)) crc = reflect(crc, order_);
  return (crc ^ crcxor_) & crcmask_;
}

void CRCGEN::iar_test(const uint8_t *data, size_t len, int type) {
  // A bad type leaves the earlier parameters in force, and the test then runs with those and
  // prints an empty name.
  set_config(type);
  prepare_for_calculation();
  uint32_t c = gen_crc(data, len);
  uint32_t r = 0;
  for (size_t i = 0; i < len; i++) {
    // This register starts at 0, takes bits high first and gets no appended zeros or final XOR, so
    // it corresponds to configurations with those same settings.
    for (int bit = 7; bit >= 0; bit--) r = crc_iar((data[i] >> bit) & 1, r, polynom_);
  }
  r &= crcmask_;
  std::printf("DATA:  ");
  for (size_t i = 0; i < len; i++) std::printf("%02x", data[i]);
  std::printf("\n");
  const char *name = type >= 0 && type < N_CONFIGS ? crc_configs_m[type].name : "";
  std::printf("     %-10s CRCGEN:  0x%08lx IAR:  0x%08lx;  %s\n", name, static_cast<unsigned long>(c),
              static_cast<unsigned long>(r), c == r ? "PASS" : "FAIL");
}

namespace {
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
char base64_group[5];
}  // namespace

const char *base64_encode(uint32_t value, int bits) {
  // The single byte 0x4D arrives as 0x4D0000 with bits 8: the digits 19 and 16 give T and Q, and
  // the two pads make "TQ==".
  for (int i = 0; i < 4; i++) base64_group[i] = kBase64Alphabet[(value >> (18 - 6 * i)) & 0x3F];
  base64_group[4] = '\0';
  if (bits <= 15) base64_group[2] = '=';
  if (bits <= 23) base64_group[3] = '=';
  return base64_group;
}

const char *base64_encode(const uint8_t *data, size_t len) {
  uint32_t value = 0;
  // Missing bytes count as 0 and are not read, so data is not touched when len is 0; the result is
  // then "AA==".
  for (size_t i = 0; i < 3; i++) value = (value << 8) | (i < len ? data[i] : 0);
  size_t bits = len * 8;
  return base64_encode(value, bits > 24 ? 24 : static_cast<int>(bits));
}

uint32_t base64_decode(const char *text) {
  uint32_t value = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < 4; i++) {
    uint32_t digit = 0;
    // This test must precede strchr, which would match the alphabet's own terminator at index 65
    // and yield digit 1. Once ended is set, no further character is read.
    if (!ended && text[i] == '\0') ended = true;
    if (!ended) {
      const char *found = std::strchr(kBase64Alphabet, text[i]);
      // '=' sits at index 64, so the remainder turns it into 0.
      if (found != nullptr) digit = static_cast<uint32_t>(found - kBase64Alphabet) % 64;
    }
    value = (value << 6) | digit;
  }
  return value;
}
