/*
 * Computes an MD5 digest over data that arrives in pieces. add_data compresses whole 64-byte
 * blocks and keeps the remainder in block, with its length in fill; finalize pads that remainder
 * and compresses the last one or two blocks; digest finalizes if needed and writes the state out
 * as bytes. After finalize, further data is ignored until init starts a new message. The self-test
 * runs known texts through the same path and ends the program on a mismatch.
 */
#include "base/MD5/md5sum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Filled during static initialization, and process_block reads it, so no digest may be computed
// from another file's static initializer, which could run first.
const sine_table sines;

const uint8_t kPadStart = 0x80;

// Building the word from bytes works for any alignment and host order. The casts come before the
// shifts because a byte of 0x80 or more, promoted to int, would overflow when shifted by 24.
uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

sine_table::sine_table() {
  t_[0] = 0;
  // Entry i is the whole part of 2^32 * |sin(i)|, i in radians: for i = 1, 0.84147... * 4294967296
  // gives 0xd76aa478. Entry 0 is a filler that keeps the numbering from 1.
  for (int i = 1; i <= 64; ++i) t_[i] = static_cast<uint32_t>(4294967296.0 * std::fabs(std::sin(static_cast<double>(i))));
}

bool MD5sum::host_is_little_endian() {
  static int cached = -1;
  if (cached < 0) {
    // The lowest address holds 0x34 on a little-endian host and 0x12 on a big-endian one. The
    // answer is kept in cached, where -1 means not probed yet.
    uint16_t probe = 0x1234;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    cached = first == 0x12 ? 0 : 1;
  }
  return cached == 1;
}

// Also restarts a finalized object. blocks_m is left alone, so blocks_processed() goes on counting
// across restarts.
void MD5sum::init() {
  state[0] = 0x67452301u;
  state[1] = 0xefcdab89u;
  state[2] = 0x98badcfeu;
  state[3] = 0x10325476u;
  fill = 0;
  bit_count = 0;
  finalized = false;
}

void MD5sum::process_block(const uint8_t* in) {
  static const int s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(in + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    // k picks the message word, in a different order each round: step 16 takes word (5*16+1) % 16
    // = 1 and step 17 takes word 6, while step 48 starts again at word 0.
    int k;
    switch (i / 16) {
      case 0: f = F(b, c, d); k = i; break;
      case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
      case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
      default: f = I(b, c, d); k = (7 * i) % 16; break;
    }
    // The four registers change roles each step. f was computed from the old values, and a must be
    // overwritten last because the new b still adds the old a.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotate(a + f + x[k] + sines[i + 1], s[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  ++blocks_m;
}

void MD5sum::add_data(const void* data, size_t n) {
  if (finalized || n == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bit_count += static_cast<uint64_t>(n) * 8;
  while (n > 0) {
    // Whole blocks are taken straight from the input only while nothing is buffered; otherwise
    // they would overtake the earlier bytes in block. With fill 10 and 100 new bytes, 54 complete
    // the block and 46 stay buffered.
    if (fill == 0 && n >= 64) {
      process_block(p);
      p += 64;
      n -= 64;
      continue;
    }
    size_t take = 64 - fill;
    if (take > n) take = n;
    std::memcpy(block + fill, p, take);
    fill += static_cast<uint32_t>(take);
    p += take;
    n -= take;
    if (fill == 64) {
      process_block(block);
      // fill is therefore below 64 on every return, which finalize relies on when it writes
      // block[fill].
      fill = 0;
    }
  }
}

void MD5sum::add_data_le(const void* value, void* scratch, size_t n) {
  const uint8_t* v = static_cast<const uint8_t*>(value);
  uint8_t* out = static_cast<uint8_t*>(scratch);
  // scratch must have room for n bytes and must not overlap value, since both branches copy
  // directly from one to the other.
  if (host_is_little_endian())
    std::memcpy(out, v, n);
  else
    for (size_t i = 0; i < n; ++i) out[i] = v[n - 1 - i];
  add_data(out, n);
}

void MD5sum::finalize() {
  if (finalized) return;
  block[fill] = kPadStart;
  std::memset(block + fill + 1, 0, 63 - fill);
  // The length needs bytes 56 to 63. With 55 bytes buffered the 0x80 lands at 55 and one block is
  // enough; with 56 it takes the length's place, so this block goes out and the length follows in
  // a block of zeros.
  if (fill >= 56) {
    process_block(block);
    std::memset(block, 0, 64);
  }
  // The length goes in as bits, lowest byte first: for "abc", block[56] is 24 and the other seven
  // bytes are 0.
  for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<uint8_t>(bit_count >> (8 * i));
  process_block(block);
  finalized = true;
}

// May be called repeatedly: finalize does nothing the second time, so the state and the result
// stay the same.
MD5sum::digest_t MD5sum::digest() {
  finalize();
  digest_t d;
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) d.bytes[4 * w + i] = static_cast<uint8_t>(state[w] >> (8 * i));
  return d;
}

void MD5_STRING(MD5sum& md5, const char* text) {
  if (text) md5.add_data(text, std::strlen(text));
}

namespace {
void print_digest_line(const char* label, const uint8_t* bytes, int bad) {
  std::fprintf(stderr, "%s", label);
  for (int i = 0; i < 16; ++i) {
    if (i == bad) std::fprintf(stderr, "-->");
    std::fprintf(stderr, "%02x", bytes[i]);
    if (i == bad) std::fprintf(stderr, "<--");
  }
  std::fprintf(stderr, "\n");
}
}  // namespace

void MD5SelfTest() {
  static const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCD",
       "fe3a1eabd338a60531e9adc91c97c196"},
  };
  // The lengths exercise the padding: 62 characters need an extra block for the length, 80 cross a
  // block border, and 128 fill two blocks exactly so that the padding gets a third of its own.
  for (const auto& c : cases) {
    uint8_t expected[16];
    for (int i = 0; i < 16; ++i) {
      unsigned v = 0;
      std::sscanf(c.hex + 2 * i, "%2x", &v);
      expected[i] = static_cast<uint8_t>(v);
    }
    MD5sum md5;
    MD5_STRING(md5, c.text);
    MD5sum::digest_t d = md5.digest();
    for (int i = 0; i < 16; ++i) {
      if (d[i] != expected[i]) {
        std::fprintf(stderr, "\nMD5 Self-Test failed on string \"%s\":\n", c.text);
        print_digest_line("   Expected:  ", expected, i);
        print_digest_line("   Found:     ", d.bytes, i);
        std::exit(1);
      }
    }
  }
}
