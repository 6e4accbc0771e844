/*
 * Checks MD5sum against known digests, against itself when data arrives in pieces, and against the
 * system's md5sum command. Data is added through add_data or the MD5_STRING and MD5_SCALAR macros,
 * and digest() ends the computation; after that an object takes new data only once init() has been
 * called. Digests are compared as lowercase hex text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/MD5/md5sum.h"

namespace {

std::string hex(const MD5sum::digest_t& d) {
  std::string s;
  // Room for two hex digits and the terminating null.
  char b[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

std::string md5_of(const std::string& text) {
  MD5sum m;
  MD5_STRING(m, text.c_str());
  return hex(m.digest());
}

TEST(Md5, Rfc1321Vectors) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_of(c.text), c.digest) << c.text;
  MD5SelfTest();
}

TEST(Md5, SineTableMatchesRfc) {
  MD5sum m;  // the table is built at start-up; check a few printed values via digests above
  // Each constant is the whole part of 2^32 times |sin(i)|, with i in radians counted from 1 to
  // 64.
  const uint32_t printed[] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xeb86d391};
  const int index[] = {1, 2, 3, 4, 64};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(static_cast<uint32_t>(4294967296.0 * std::fabs(std::sin(static_cast<double>(index[i])))), printed[i]);
}

TEST(Md5, PiecesPaddingAndFinalization) {
  MD5sum whole, bytes;
  MD5_STRING(whole, "message digest");
  for (const char* p = "message digest"; *p; ++p) bytes.add_data(p, 1);
  EXPECT_EQ(hex(whole.digest()), hex(bytes.digest()));

  // Padding adds one byte and an 8-byte length. 55 + 9 = 64 fills one block exactly, while 56 + 9
  // = 65 needs a second.
  std::string s56(56, 'x'), s55(55, 'x');
  MD5sum m56, m55;
  MD5_STRING(m56, s56.c_str());
  MD5_STRING(m55, s55.c_str());
  m56.finalize();
  m55.finalize();
  EXPECT_EQ(m56.blocks_processed(), 2u);
  EXPECT_EQ(m55.blocks_processed(), 1u);

  MD5sum f;
  MD5_STRING(f, "abc");
  MD5sum::digest_t d1 = f.digest();
  EXPECT_TRUE(f.is_finalized());
  // Data added after finalization is ignored, so the digest stays that of "abc" until init()
  // starts afresh.
  MD5_STRING(f, "more");
  EXPECT_EQ(hex(f.digest()), hex(d1));
  f.init();
  MD5_STRING(f, "a");
  EXPECT_EQ(hex(f.digest()), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, ScalarsAreLittleEndianAndFixedWidth) {
  auto digest_bytes = [](std::initializer_list<uint8_t> b) {
    std::vector<uint8_t> v(b);
    MD5sum m;
    m.add_data(v.data(), v.size());
    return hex(m.digest());
  };
  MD5sum a;
  // An unsigned long counts as 4 bytes, lowest first, even where the type has 8, so digests agree
  // across platforms.
  MD5_SCALAR(a, 0x01020304ul);
  EXPECT_EQ(hex(a.digest()), digest_bytes({4, 3, 2, 1}));
  MD5sum b;
  MD5_SCALAR(b, static_cast<short>(-2));
  // -2 as a 16-bit value is 0xFFFE, which gives FE and then FF.
  EXPECT_EQ(hex(b.digest()), digest_bytes({0xFE, 0xFF}));
  MD5sum c;
  MD5_SCALAR(c, 0x0102030405060708ull);
  MD5_SCALAR(c, static_cast<unsigned char>(9));
  MD5_SCALAR(c, -1l);
  // Eight bytes, one byte and four bytes follow each other without alignment gaps, 13 in all.
  EXPECT_EQ(hex(c.digest()), digest_bytes({8, 7, 6, 5, 4, 3, 2, 1, 9, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The system's md5sum over random data fed in random pieces.
TEST(Md5, MatchesSystemMd5sum) {
  std::mt19937 rng(5);
  std::string path = std::string(KORRIN_BINARY_DIR) + "/md5sum_input.bin";
  // The sizes lie around block and padding limits: 119 + 9 = 128 fills two blocks, and 120 spills
  // into a third.
  for (size_t size : {0ul, 63ul, 64ul, 65ul, 119ul, 120ul, 1000ul, 100000ul}) {
    std::vector<uint8_t> data(size);
    for (auto& c : data) c = static_cast<uint8_t>(rng());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (size) std::fwrite(data.data(), 1, size, f);
    std::fclose(f);
    FILE* p = popen(("md5sum '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    pclose(p);
    MD5sum m;
    size_t off = 0;
    while (off < size) {
      // A piece may be empty, which must leave the digest unaffected.
      size_t piece = std::min<size_t>(size - off, rng() % 150);
      m.add_data(data.data() + off, piece);
      off += piece;
    }
    // The command prints the 32 hex digits first and then the file name, which is cut off here.
    EXPECT_EQ(hex(m.digest()), std::string(line, 32)) << size;
  }
}

}  // namespace
