/*
 * Checks DATA_MAP as a byte buffer with a current position: integers in both byte orders, LEB128,
 * strings, bit fields, checksums, dumps and file-backed regions. Ordinary reads and writes start
 * at the position and move it, so tests seek back before they read what they wrote. A read past
 * the end is reported, DiagCapture collects the message, and the program goes on. A map bound to a
 * file region loads its bytes on first need, and a fixture supplies that file. Errors that end the
 * process are tested in child processes.
 */
#include "base/DATA_MAP/data_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/CHECKSUM/crcgen.h"
#include "base/FILEIO/fhm.h"
#include "base/tests/diag_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writing leaves the position at the end, so it is put back to 0 for the caller to read from the
// start.
DATA_MAP map_of(const Bytes &bytes) {
  DATA_MAP m;
  m.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  m.seek(0);
  return m;
}

Bytes contents(DATA_MAP &m) {
  Bytes out(m.size());
  uint32_t saved = m.tell();
  m.seek(0);
  m.read(out.data(), m.size());
  m.seek(saved);
  return out;
}

std::string temp_path(const char *name) { return testing::TempDir() + "data_map_" + std::to_string(getpid()) + "_" + name; }

void write_file(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

Bytes counting(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST(DataMap, DefaultMap) {
  DiagCapture cap;
  DATA_MAP m;
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.tell(), 0u);
  EXPECT_TRUE(m.eod());
  // Asking an empty map for its pointer gives null without a message, unlike the non-empty map at
  // its end in the death test below.
  EXPECT_EQ(m.dptr(), nullptr);
  EXPECT_EQ(cap.text(), "");
  EXPECT_FALSE(m.has_data());
  EXPECT_EQ(m.get_endian(), DATA_MAP::LITTLE);
  EXPECT_STREQ(m.string_read(), "");
  EXPECT_EQ(m.tell(), 1u);
  EXPECT_EQ(cap.errors(), 1);
  EXPECT_NE(cap.plain().find("apperror: reading 1 bytes at position 0, which accesses data beyond the end of "
                             "DATA_MAP 0x"),
            std::string::npos)
      << cap.plain();
  EXPECT_NE(cap.plain().find(" of size 0\n"), std::string::npos);

  DATA_MAP sized(16);
  // The constructor argument reserves buffer space and leaves the size at 0.
  EXPECT_EQ(sized.size(), 0u);
  EXPECT_EQ(sized.mempoolsz(), 16u);
}

TEST(DataMap, ReadPastTheEndReportsAndAdvances) {
  DiagCapture cap;
  DATA_MAP m = map_of(counting(10));
  m.seek(8);
  // Two of the four bytes exist, yet the result is 0 and not a partial value; the position moves
  // by the full width, 8 + 4 = 12.
  EXPECT_EQ(m.UINT32_read(), 0u);
  EXPECT_EQ(m.tell(), 12u);
  char expect[200];
  std::snprintf(expect, sizeof expect,
                "apperror: reading 4 bytes at position 8, which accesses data beyond the end of DATA_MAP 0x%p of "
                "size 10\n",
                static_cast<void *>(&m));
  EXPECT_EQ(cap.plain(), expect);
}

// Every read of a truncated input reports one error, yields the neutral value,
// advances, and the process goes on.
TEST(DataMap, TruncatedInputReads) {
  struct Case {
    const char *name;
    Bytes bytes;
    uint32_t start;
    // How far the position must move although the read fails: the whole width for a fixed-size
    // read, and the bytes left plus one missing end byte for LEB128 and strings. From position 1
    // of 01 E5 8E that is 2 + 1 = 3.
    uint32_t advance;
    std::function<bool(DATA_MAP &)> read_is_neutral;
  };
  std::vector<Case> cases = {
      {"UINT8 at end", {1, 2}, 2, 1, [](DATA_MAP &m) { return m.UINT8_read() == 0; }},
      {"INT8 at end", {0xFF}, 1, 1, [](DATA_MAP &m) { return m.INT8_read() == 0; }},
      {"UINT16 half", {1, 2, 3}, 2, 2, [](DATA_MAP &m) { return m.UINT16_read() == 0; }},
      {"INT16 half", {0xFF, 0xFF, 0xFF}, 2, 2, [](DATA_MAP &m) { return m.INT16_read() == 0; }},
      {"UINT32", {1, 2, 3}, 0, 4, [](DATA_MAP &m) { return m.UINT32_read() == 0; }},
      {"INT32", {0xFF, 0xFF, 0xFF}, 0, 4, [](DATA_MAP &m) { return m.INT32_read() == 0; }},
      {"UINT64", counting(7, 1), 0, 8, [](DATA_MAP &m) { return m.UINT64_read() == 0; }},
      {"INT64", counting(9, 1), 2, 8, [](DATA_MAP &m) { return m.INT64_read() == 0; }},
      {"UINT_read(3)", {1, 2, 3, 4}, 2, 3, [](DATA_MAP &m) { return m.UINT_read(3) == 0; }},
      {"INT_read(5)", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 5, [](DATA_MAP &m) { return m.INT_read(5) == 0; }},
      {"ULEB128 last byte missing", {0x01, 0xE5, 0x8E}, 1, 3, [](DATA_MAP &m) { return m.ULEB128_read() == 0; }},
      {"SLEB128 last byte missing", {0xC0, 0xBB}, 0, 3, [](DATA_MAP &m) { return m.SLEB128_read() == 0; }},
      {"ULEB128 at end", {0x05}, 1, 1, [](DATA_MAP &m) { return m.ULEB128_read() == 0; }},
      {"SLEB128 at end", {0x05}, 1, 1, [](DATA_MAP &m) { return m.SLEB128_read() == 0; }},
      {"string without NUL", {'a', 'b', 'c'}, 0, 4, [](DATA_MAP &m) { return *m.string_read() == '\0'; }},
      {"string at end", {'a', 0}, 2, 1, [](DATA_MAP &m) { return *m.string_read() == '\0'; }},
      {"string beyond end", {'a', 0}, 7, 1, [](DATA_MAP &m) { return *m.string_read() == '\0'; }},
      {"block", {1, 2, 3}, 1, 6,
       [](DATA_MAP &m) {
         // Filled with 0xAA so that zeros prove the read wrote them; the two bytes that do exist
         // must not come through either.
         Bytes dst(6, 0xAA);
         m.read(dst.data(), 6);
         return dst == Bytes(6, 0);
       }},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    DiagCapture cap;
    DATA_MAP m = map_of(c.bytes);
    m.seek(c.start);
    EXPECT_TRUE(c.read_is_neutral(m));
    EXPECT_EQ(m.tell(), c.start + c.advance);
    EXPECT_EQ(cap.errors(), 1);
    EXPECT_NE(cap.plain().find("which accesses data beyond the end of DATA_MAP"), std::string::npos) << cap.plain();
    // A following good read still works.
    m.seek(0);
    EXPECT_EQ(m.UINT8_read(), c.bytes[0]);
  }
}

TEST(DataMap, SizeBeyondTheBufferNeverReadsPastIt) {
  DiagCapture cap;
  DATA_MAP m = map_of({0x11, 0x80, 0x81});
  m.free_mempool();
  m.write(Bytes{0x11, 0x80, 0x81}.data(), 3);
  // Raises the size to 10 with three bytes written, so the reads below cross from real bytes into
  // ones that must count as zero.
  m.set_size(10);
  m.seek(0);
  EXPECT_EQ(m.UINT32_read(), 0x818011u);  // missing byte counts 0
  m.seek(1);
  EXPECT_EQ(m.ULEB128_read(), 0u);  // runs into the end of the buffer
  EXPECT_EQ(m.tell(), 4u);
  m.seek(5);
  EXPECT_EQ(m.UINT16_read(), 0u);
  EXPECT_EQ(m.crc32(), DATA_MAP(map_of({0x11, 0x80, 0x81, 0, 0, 0, 0, 0, 0, 0})).crc32());
  EXPECT_NE(cap.plain().find("apperror: buffer of size 4 not big enough on const DATA_MAP 0x"), std::string::npos)
      << cap.plain();
}

// A walk over the bytes themselves sees the whole size: the bytes past what the map held are the
// zeros reads give for them, never what lies past the buffer.
TEST(DataMap, AllBytesHoldTheWholeSize) {
  DATA_MAP m = map_of({1, 2, 3});
  m.set_size(6);
  uint32_t n = 99;
  const uint8_t *p = m.all_bytes(&n);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(n, 6u);
  EXPECT_EQ(Bytes(p, p + n), (Bytes{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(m.size(), 6u);
  EXPECT_GE(m.mempoolsz(), 6u);
  DATA_MAP empty;
  EXPECT_EQ(empty.all_bytes(&n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST(DataMap, ByteOrder) {
  DATA_MAP m;
  m.UINT16_write(0x1234);
  // The byte order belongs to the map's current state and not to the stored bytes, so a stream can
  // mix orders if the reader switches at the same places, as done below.
  m.set_endian(DATA_MAP::BIG);
  EXPECT_TRUE(m.is_big_endian());
  m.UINT16_write(0x1234);
  // A value that is neither order falls back to LITTLE.
  m.set_endian(7);
  EXPECT_EQ(m.get_endian(), DATA_MAP::LITTLE);
  m.UINT32_write(0x11223344);
  m.set_endian(DATA_MAP::BIG);
  m.UINT64_write(0x0102030405060708ull);
  m.UINT_write(0xAABBCC, 3);
  EXPECT_EQ(contents(m), (Bytes{0x34, 0x12, 0x12, 0x34, 0x44, 0x33, 0x22, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA,
                                0xBB, 0xCC}));
  m.seek(0);
  m.set_endian(DATA_MAP::LITTLE);
  EXPECT_EQ(m.UINT16_read(), 0x1234u);
  m.set_endian(DATA_MAP::BIG);
  EXPECT_EQ(m.UINT16_read(), 0x1234u);
  m.set_endian(DATA_MAP::LITTLE);
  EXPECT_EQ(m.UINT32_read(), 0x11223344u);
  m.set_endian(DATA_MAP::BIG);
  EXPECT_EQ(m.UINT64_read(), 0x0102030405060708ull);
  EXPECT_EQ(m.UINT_read(3), 0xAABBCCu);
  EXPECT_EQ(m.tell(), 19u);

  DATA_MAP s = map_of({0xFE, 0xFF, 0x80});
  EXPECT_EQ(s.INT8_read(), -2);
  s.seek(0);
  EXPECT_EQ(s.INT16_read(), -2);
  EXPECT_EQ(s.INT8_read(), -128);

  EXPECT_STREQ(DATA_MAP::endian_name(1), "little endian");
  EXPECT_STREQ(DATA_MAP::endian_name(2), "big endian");
  EXPECT_STREQ(DATA_MAP::endian_name(0), "unknown endianness");
  uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  EXPECT_EQ(DATA_MAP::host_endian(), first == 1 ? DATA_MAP::LITTLE : DATA_MAP::BIG);

  uint16_t u16 = 0x1234;
  int16_t i16 = 0x1280;
  uint32_t u32 = 0x12345678;
  int32_t i32 = -2;
  DATA_MAP::toggle_endian(u16);
  DATA_MAP::toggle_endian(i16);
  DATA_MAP::toggle_endian(u32);
  DATA_MAP::toggle_endian(i32);
  EXPECT_EQ(u16, 0x3412);
  EXPECT_EQ(i16, static_cast<int16_t>(0x8012));
  EXPECT_EQ(u32, 0x78563412u);
  EXPECT_EQ(i32, static_cast<int32_t>(0xFEFFFFFF));
}

TEST(DataMap, Leb128Vectors) {
  struct U {
    uint32_t value;
    Bytes bytes;
  };
  // Each byte holds seven bits, lowest group first, with the top bit set on all but the last.
  // 624485 is 0x98765: the groups are 0x65, 0x0E and 0x26, stored as E5 8E 26.
  std::vector<U> unsigned_cases = {
      {0, {0x00}},
      {2, {0x02}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {129, {0x81, 0x01}},
      {12857, {0xB9, 0x64}},
      {624485, {0xE5, 0x8E, 0x26}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const U &c : unsigned_cases) {
    SCOPED_TRACE(c.value);
    DATA_MAP m;
    m.ULEB128_write(c.value);
    EXPECT_EQ(m.tell(), c.bytes.size());
    EXPECT_EQ(contents(m), c.bytes);
    EXPECT_EQ(DATA_MAP::ULEB128_size(c.value), c.bytes.size());
    m.seek(0);
    EXPECT_EQ(m.ULEB128_read(), c.value);
    EXPECT_EQ(m.tell(), c.bytes.size());
  }
  struct S {
    int32_t value;
    Bytes bytes;
  };
  // Bit 6 of the last byte is the sign. So -64 fits in 0x40, but 64 needs C0 00: 0x40 alone would
  // read back as -64.
  std::vector<S> signed_cases = {
      {0, {0x00}},
      {2, {0x02}},
      {-2, {0x7E}},
      {63, {0x3F}},
      {-64, {0x40}},
      {64, {0xC0, 0x00}},
      {127, {0xFF, 0x00}},
      {-127, {0x81, 0x7F}},
      {128, {0x80, 0x01}},
      {-128, {0x80, 0x7F}},
      {-123456, {0xC0, 0xBB, 0x78}},
      {std::numeric_limits<int32_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
      {std::numeric_limits<int32_t>::min(), {0x80, 0x80, 0x80, 0x80, 0x78}},
  };
  for (const S &c : signed_cases) {
    SCOPED_TRACE(c.value);
    DATA_MAP m;
    m.SLEB128_write(c.value);
    EXPECT_EQ(contents(m), c.bytes);
    EXPECT_EQ(DATA_MAP::SLEB128_size(c.value), c.bytes.size());
    m.seek(0);
    EXPECT_EQ(m.SLEB128_read(), c.value);
    EXPECT_EQ(m.tell(), c.bytes.size());
  }
  // Encodings longer than five bytes are consumed to their last byte.
  DATA_MAP m = map_of({0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x2A});
  // Only the first byte adds a nonzero group; the reader must still pass all seven, or the next
  // read would start inside the number.
  EXPECT_EQ(m.ULEB128_read(), 1u);
  EXPECT_EQ(m.tell(), 7u);
  EXPECT_EQ(m.UINT8_read(), 0x2A);
  const uint8_t skip[] = {0x80, 0x80, 0x01, 0x07};
  // A null destination skips the number; the result points just past its last byte, three bytes
  // on.
  EXPECT_EQ(DATA_MAP::ULEB128_read(skip, nullptr), skip + 3);
  int32_t s;
  EXPECT_EQ(DATA_MAP::SLEB128_read(skip + 3, &s), skip + 4);
  EXPECT_EQ(s, 7);
}

TEST(DataMap, StaticCodecs) {
  uint8_t buf[8] = {};
  EXPECT_EQ(DATA_MAP::UINT_write(buf, 0x0102030405060708ull, DATA_MAP::BIG, 8), buf + 8);
  uint64_t v;
  DATA_MAP::UINT_read(buf, &v, DATA_MAP::LITTLE, 8);
  EXPECT_EQ(v, 0x0807060504030201ull);
  DATA_MAP::UINT_read(buf, &v, 3, 0);
  EXPECT_EQ(v, 0u);
  uint32_t u32;
  DATA_MAP::UINT32_read(buf, &u32, DATA_MAP::BIG);
  EXPECT_EQ(u32, 0x01020304u);
  uint16_t u16;
  // Order 0 is treated as little endian: bytes 07 08 give 0x0807.
  DATA_MAP::UINT16_read(buf + 6, &u16, 0);
  EXPECT_EQ(u16, 0x0807);
  EXPECT_TRUE(DATA_MAP::contains_all_zeroes(buf, 0));
  EXPECT_FALSE(DATA_MAP::contains_all_zeroes(buf, 1));
}

TEST(DataMap, IntReadAndWriteKeepEveryWidthExact) {
  const int64_t values[] = {0, 1, -1, 5, -5, 127, -128, 0x7FFF, -0x8000, 0x12345678, -0x12345678,
                            0x123456789ALL, -0x123456789ALL, INT64_MAX, INT64_MIN};
  for (int endian : {DATA_MAP::LITTLE, DATA_MAP::BIG}) {
    for (uint8_t n = 1; n <= 8; n++) {
      for (int64_t value : values) {
        int bits = 8 * n;
        // Leaves out values that do not fit in n signed bytes: n = 1 keeps -128 to 127. With n = 8
        // every value fits, and the early test avoids shifting into the sign bit.
        if (bits < 64 && (value < -(int64_t{1} << (bits - 1)) || value >= (int64_t{1} << (bits - 1)))) continue;
        SCOPED_TRACE(testing::Message() << "endian " << endian << " n " << int(n) << " value " << value);
        DATA_MAP m;
        m.set_endian(endian);
        m.INT_write(value, n);
        EXPECT_EQ(m.size(), n);
        m.seek(0);
        EXPECT_EQ(m.INT_read(n), value);
        m.seek(0);
        // Shifting a 64-bit value by 64 is undefined, so width 8 has its own mask.
        uint64_t mask = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
        // The unsigned read must not extend the sign: -1 written in 2 bytes reads as 0xFFFF.
        EXPECT_EQ(m.UINT_read(n), static_cast<uint64_t>(value) & mask);
      }
    }
  }
}

TEST(DataMap, WritingPastTheSizeLeavesZeroGap) {
  DATA_MAP m;
  m.seek(10);
  m.UINT8_write(7);
  // The byte at index 10 makes 11 bytes; the ten before it were never written and must be zero.
  EXPECT_EQ(m.size(), 11u);
  EXPECT_TRUE(m.modified());
  Bytes expect(11, 0);
  expect[10] = 7;
  EXPECT_EQ(contents(m), expect);
  m.seek(0);
  m.string_write("hi");
  EXPECT_EQ(m.tell(), 3u);
  m.seek(0);
  EXPECT_STREQ(m.string_read(), "hi");
  EXPECT_EQ(m.tell(), 3u);
}

TEST(DataMap, BitFields) {
  DiagCapture cap;
  DATA_MAP m = map_of({0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89});
  m.seek(0);
  // Arguments are container bytes, lowest bit and field width. The little-endian container is
  // 0x12345678; shifted right by 4 and cut to 8 bits it gives 0x67.
  EXPECT_EQ(m.unpack(4, 4, 8), 0x67u);
  EXPECT_EQ(m.unpack(8, 0, 64), 0x89ABCDEF12345678ull);
  EXPECT_EQ(m.unpack(8, 60, 4), 0x8u);
  EXPECT_EQ(m.unpack(2, 0, 0), 0u);
  // unpack looks ahead and leaves the position where it was, also when it fails.
  EXPECT_EQ(m.tell(), 0u);
  EXPECT_EQ(cap.errors(), 0);
  EXPECT_EQ(m.unpack(9, 0, 8), 0u);
  EXPECT_EQ(m.unpack(1, 4, 5), 0u);
  EXPECT_EQ(m.tell(), 0u);
  EXPECT_EQ(cap.plain(),
            "apperror: unpack does not support container sizes larger than 8 bytes; returning 0\n"
            "apperror: DATA_MAP::unpack:  field size + lsb offset is greater than container size; returning 0\n");
  m.seek(6);
  EXPECT_EQ(m.unpack(4, 0, 8), 0u);  // container passes the end
  EXPECT_EQ(m.tell(), 6u);
  EXPECT_EQ(cap.errors(), 3);

  DATA_MAP p = map_of({0x34, 0x12});
  // Bits 4 to 7 of 0x1234 are replaced by A, giving 0x12A4, stored as A4 12.
  p.pack(0xA, 2, 4, 4);
  EXPECT_EQ(p.tell(), 0u);
  EXPECT_EQ(contents(p), (Bytes{0xA4, 0x12}));
  p.pack(0xFFFF, 2, 8, 4);  // only the field's bits are stored
  EXPECT_EQ(contents(p), (Bytes{0xA4, 0x1F}));
  p.set_endian(DATA_MAP::BIG);
  // The same two bytes now form 0xA41F. Its low two bits are already 3, so only the next call,
  // which stores 0, changes the last byte to 1C.
  p.pack(0x3, 2, 0, 2);
  EXPECT_EQ(contents(p), (Bytes{0xA4, 0x1F}));
  p.pack(0x0, 2, 0, 2);
  EXPECT_EQ(contents(p), (Bytes{0xA4, 0x1C}));
  p.pack(~0ull, 1, 0, 0);
  EXPECT_EQ(contents(p), (Bytes{0xA4, 0x1C}));
  int before = cap.errors();
  p.pack(1, 9, 0, 1);
  p.pack(1, 1, 6, 3);
  EXPECT_EQ(cap.errors() - before, 2);
  EXPECT_EQ(contents(p), (Bytes{0xA4, 0x1C}));
  p.seek(0);
  p.pack(0x0123456789ABCDEFull, 8, 0, 64);  // a fresh container: read as 0 (reported), then written
  EXPECT_EQ(p.size(), 8u);
  EXPECT_EQ(p.unpack(8, 0, 64), 0x0123456789ABCDEFull);
}

// Gives each test its own file of 60 bytes, opened for reading. The byte at offset k holds k + 1,
// so an expected value shows which file offset was read: 13 comes from offset 12.
class BoundMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = temp_path(testing::UnitTest::GetInstance()->current_test_info()->name());
    write_file(path_, counting(60, 1));
    file_ = fhm_open(path_.c_str(), "rb");
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    fhm_close(file_);
    std::remove(path_.c_str());
  }
  std::string path_;
  FHM_FILE *file_ = nullptr;
};

// The bytes the file does not hold are zeros, and the map says that it could not read them: a
// file that became shorter is not taken for one that holds zeros.
TEST_F(BoundMapTest, RegionPastTheFileLoadsWithZerosAndIsReported) {
  DiagCapture cap;
  DATA_MAP m;
  // Binds the map to bytes 0 to 99 of the file without reading them; the first read loads them.
  m.set_data(file_, 0, 100);
  EXPECT_FALSE(m.flag(DATA_MAP::F_LOADED));
  EXPECT_TRUE(m.has_data());
  EXPECT_EQ(m.size(), 100u);
  std::fseek(file_->fp(), 17, SEEK_SET);
  Bytes all(100);
  m.read(all.data(), 100);
  Bytes expect = counting(60, 1);
  expect.resize(100, 0);
  EXPECT_EQ(all, expect);
  EXPECT_EQ(std::ftell(file_->fp()), 17);  // the file's offset is left alone
  EXPECT_EQ(cap.errors(), 1);
  // The reporter wraps long lines: the words, one blank apart.
  std::string text;
  for (char c : cap.text())
    if (!std::isspace(static_cast<unsigned char>(c)))
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  EXPECT_NE(text.find("could not read 0x64 bytes at offset 0x0 of"), std::string::npos) << text;
  EXPECT_NE(text.find("the file ends before them"), std::string::npos) << text;
}

TEST_F(BoundMapTest, LoadsOnceAndAgainAfterUnload) {
  DATA_MAP m;
  m.set_data(file_, 4, 8);
  EXPECT_EQ(m.file_offset(), 4u);
  EXPECT_EQ(m.UINT32_read(), 0x08070605u);
  EXPECT_TRUE(m.flag(DATA_MAP::F_LOADED));
  // Rewrites the same path with values from 101 up; the loaded map must go on giving its own bytes
  // until unload drops them.
  write_file(path_, counting(60, 101));  // change the file under the loaded map
  m.seek(0);
  EXPECT_EQ(m.UINT32_read(), 0x08070605u);
  m.unload();
  EXPECT_FALSE(m.flag(DATA_MAP::F_LOADED));
  m.seek(0);
  // Offset 4 of the new file holds 105, 0x69, so the region was read again.
  EXPECT_EQ(m.UINT32_read(), 0x6C6B6A69u);
}

TEST_F(BoundMapTest, AllBytesLoadAndFillTheSizeSetPastTheRegion) {
  DATA_MAP m;
  m.set_data(file_, 4, 8);
  // Two bytes more than the region has; they become zeros and are not taken from the file, which
  // goes on with 13 and 14.
  m.set_size(10);
  uint32_t n = 0;
  const uint8_t *p = m.all_bytes(&n);
  EXPECT_TRUE(m.flag(DATA_MAP::F_LOADED));
  ASSERT_EQ(n, 10u);
  EXPECT_EQ(Bytes(p, p + n), (Bytes{5, 6, 7, 8, 9, 10, 11, 12, 0, 0}));
}

TEST_F(BoundMapTest, ReadBypassLeavesTheMapUnloaded) {
  DATA_MAP m;
  m.set_data(file_, 10, 20);
  m.seek(15);
  Bytes got(8, 0xAA);
  DiagCapture cap;
  // Position 15 in a region starting at 10 is file offset 25, which holds 26. Unlike an ordinary
  // read past the end, the bytes that exist are delivered.
  m.read_bypass(got.data(), 8);  // 5 bytes in the region, 3 past its end
  EXPECT_EQ(got, (Bytes{26, 27, 28, 29, 30, 0, 0, 0}));
  EXPECT_FALSE(m.flag(DATA_MAP::F_LOADED));
  EXPECT_EQ(cap.errors(), 1);

  m.seek(2);
  DATA_MAP copy;
  // Copies from the source's position, 2, to its end, so 18 of the 100 asked for, again without
  // loading it.
  EXPECT_EQ(copy.write(m, 100), 18u);
  EXPECT_FALSE(m.flag(DATA_MAP::F_LOADED));
  copy.seek(0);
  EXPECT_EQ(copy.UINT8_read(), 13);
  EXPECT_EQ(copy.size(), 18u);
  m.seek(20);
  EXPECT_EQ(copy.write(m, 5), 0u);
}

TEST_F(BoundMapTest, AssignmentBindsOrCopies) {
  DATA_MAP source;
  source.set_data(file_, 8, 16);
  source.set_endian(DATA_MAP::BIG);
  DATA_MAP bound;
  // The source is not loaded yet, so assignment passes on its file region and byte order instead
  // of bytes.
  bound = source;
  EXPECT_FALSE(bound.flag(DATA_MAP::F_LOADED));
  EXPECT_EQ(bound.file_offset(), 8u);
  EXPECT_EQ(bound.size(), 16u);
  EXPECT_TRUE(bound.is_big_endian());
  EXPECT_EQ(bound.UINT16_read(), 0x090Au);

  source.seek(0);
  // Once the source has been changed, the file no longer matches it, so a copy must take the bytes
  // themselves: it has file offset 0 and starts unmodified.
  source.UINT8_write(0xEE);
  DATA_MAP copied(source);
  EXPECT_TRUE(copied.flag(DATA_MAP::F_LOADED));
  EXPECT_EQ(copied.file_offset(), 0u);
  EXPECT_FALSE(copied.modified());
  EXPECT_EQ(copied.UINT16_read(), 0xEE0Au);
  EXPECT_TRUE(copied == source);
}

TEST_F(BoundMapTest, WriteFromFileAndSaveData) {
  DATA_MAP m;
  std::fseek(file_->fp(), 50, SEEK_SET);
  // The result counts bytes really read, while position and size advance by the 20 asked for.
  EXPECT_EQ(m.write(file_, 20), 10u);  // the file ends after 10
  EXPECT_EQ(m.tell(), 20u);
  EXPECT_EQ(m.size(), 20u);
  m.seek(0);
  EXPECT_EQ(m.UINT8_read(), 51);

  std::string out_path = path_ + ".out";
  FHM_FILE *out = fhm_open(out_path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  DATA_MAP five = map_of({1, 2, 3, 4, 5});
  EXPECT_EQ(five.save_data(out, 8), 0);
  EXPECT_EQ(five.save_data(out, 0), 0);
  fhm_close(out);
  FILE *f = std::fopen(out_path.c_str(), "rb");
  Bytes written(20);
  // Cutting to the count read makes a file of the wrong length fail the comparison.
  written.resize(std::fread(written.data(), 1, 20, f));
  std::fclose(f);
  std::remove(out_path.c_str());
  EXPECT_EQ(written, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(DataMap, SaveDataWithNothingToWrite) {
  DiagCapture cap;
  DATA_MAP m = map_of({1, 2});
  m.seek(2);
  FILE *f = std::tmpfile();
  EXPECT_EQ(m.save_data(f, 3), 0);  // three zero bytes, and the read past the map is reported
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
  EXPECT_EQ(cap.errors(), 1);
}

TEST(DataMap, SetDataForms) {
  DATA_MAP src = map_of(counting(10));
  src.set_endian(DATA_MAP::BIG);
  DATA_MAP slice;
  // The count is cut to what follows index 4, which is 6 bytes; the byte order comes along too.
  slice.set_data(src, 4, 100);
  EXPECT_EQ(contents(slice), counting(6, 4));
  EXPECT_TRUE(slice.is_big_endian());
  EXPECT_TRUE(slice.flag(DATA_MAP::F_CONTENTS_SET));
  slice.set_data(src, 10, 5);
  EXPECT_EQ(slice.size(), 0u);
  // A copy of part of the map's own buffer.
  DATA_MAP self = map_of(counting(10));
  // The source lies inside the buffer being replaced, so set_data must not destroy it before the
  // bytes are taken.
  self.set_data(self.mempool() + 2, 4);
  EXPECT_EQ(contents(self), counting(4, 2));
  EXPECT_FALSE(self.modified());
  self.reset();
  EXPECT_EQ(self.size(), 0u);
  EXPECT_FALSE(self.has_data());
  EXPECT_EQ(self.mempool(), nullptr);
}

TEST(DataMap, RemoveAndCopyData) {
  DATA_MAP a = map_of(counting(10));
  // Writing in map_of set the flag, so it is cleared to see what remove_data does to it.
  a.clear_flag(DATA_MAP::F_MODIFIED);
  // Cutting the tail only lowers the size and does not count as a modification; removing from the
  // middle, below, moves bytes and does.
  a.remove_data(2, 100);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_FALSE(a.modified());

  DATA_MAP b = map_of(counting(10));
  b.clear_flag(DATA_MAP::F_MODIFIED);
  b.seek(3);
  b.remove_data(2, 3);
  EXPECT_EQ(contents(b), (Bytes{0, 1, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(b.modified());
  EXPECT_EQ(b.tell(), 3u);
  b.remove_data(8, 1);
  EXPECT_EQ(b.size(), 7u);

  DATA_MAP c = map_of(counting(10));
  // Arguments are target, source and count; writing 4 bytes at 8 extends the map from 10 to 12.
  c.copy_data(8, 0, 4);
  EXPECT_EQ(c.size(), 12u);
  EXPECT_EQ(contents(c), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3}));
  // The result must be as if the source were read in full first; a plain forward copy would spread
  // the first 0 over the range.
  c.copy_data(1, 0, 5);  // overlapping
  EXPECT_EQ(contents(c), (Bytes{0, 0, 1, 2, 3, 4, 6, 7, 0, 1, 2, 3}));
  c.copy_data(0, 13, 1);
  EXPECT_EQ(c.size(), 12u);
}

TEST(DataMap, Comparison) {
  DATA_MAP a = map_of({1, 2, 3});
  DATA_MAP b = map_of({1, 2, 3});
  // Position takes no part in the comparison, but size does: a trailing zero makes c different.
  b.seek(2);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == a);
  DATA_MAP c = map_of({1, 2, 3, 0});
  EXPECT_TRUE(a != c);
  DATA_MAP d = map_of({1, 2, 4});
  EXPECT_TRUE(a != d);
  DATA_MAP e, f;
  EXPECT_TRUE(e == f);
  EXPECT_TRUE(e.contains_all_zeroes());
  EXPECT_FALSE(a.contains_all_zeroes());
  EXPECT_TRUE(map_of({0, 0, 0}).contains_all_zeroes());
}

TEST(DataMap, Checksums) {
  DATA_MAP m;
  m.string_write("123456789");
  // string_write also stored the NUL, which would change the checksum.
  m.remove_data(9, 1);
  // The checksums cover the map from its start and leave the position alone.
  m.seek(4);
  EXPECT_EQ(m.crc32(), 0xCBF43926u);
  EXPECT_EQ(m.crc16(), 0x29B1u);
  EXPECT_EQ(m.crc32(0xFFFFFFFF), 0xCBF43926u);
  EXPECT_EQ(m.crc16(0), 0x31C3u);  // the XMODEM check value
  EXPECT_EQ(m.tell(), 4u);
  CRCGEN arc;
  arc.set_config(CRCGEN::ARC);
  EXPECT_EQ(m.crc(arc), 0xBB3Du);
  DATA_MAP empty;
  // An empty map returns the start value without the final xor, unlike gen_crc, which gives 0 for
  // no bytes.
  EXPECT_EQ(empty.crc32(), 0xFFFFFFFFu);
  EXPECT_EQ(empty.crc16(0x1234), 0x1234u);
}

TEST(DataMap, HexDump) {
  DATA_MAP m;
  m.string_write("Hello, hex dump!\x01\x7f~ ");
  m.seek(0);
  char *text = nullptr;
  size_t length = 0;
  // The stream allocates the buffer; text and length are valid only after fclose or a flush, and
  // the caller frees text.
  FILE *out = open_memstream(&text, &length);
  // 20 leaves out the NUL that string_write stored; dump below shows it as a 21st byte.
  EXPECT_EQ(m.save_text(out, 20), 0);
  EXPECT_EQ(m.save_text(out, 0), 0);
  std::fclose(out);
  EXPECT_EQ(std::string(text, length),
            "00000000:  48 65 6c 6c 6f 2c 20 68 65 78 20 64 75 6d 70 21 Hello, hex dump!\n"
            "00000010:  01 7f 7e 20                                     ..~ \n");
  std::free(text);

  // Offsets count from the position; bytes past the size show as 00 and '.'.
  DiagCapture cap;
  // Three bytes remain from here (7e 20 00), so save_text goes three past the end and reports
  // once; dump ignores the position.
  m.seek(18);
  testing::internal::CaptureStdout();
  m.save_text(stdout, 6);
  m.dump();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "00000000:  7e 20 00 00 00 00                               ~ ....\n"
            "00000000:  48 65 6c 6c 6f 2c 20 68 65 78 20 64 75 6d 70 21 Hello, hex dump!\n"
            "00000010:  01 7f 7e 20 00                                  ..~ .\n");
  EXPECT_EQ(m.tell(), 18u);
  EXPECT_EQ(cap.errors(), 1);
}

TEST(DataMap, IndexingGrowsUnlessContentsWereSet) {
  DATA_MAP m;
  *m[5] = 9;
  EXPECT_EQ(m.size(), 6u);
  // [] hands out a pointer, and changes made through it do not set the modified flag.
  EXPECT_FALSE(m.modified());
  EXPECT_EQ(contents(m), (Bytes{0, 0, 0, 0, 0, 9}));
  DATA_MAP set;
  uint8_t bytes[4] = {1, 2, 3, 4};
  set.set_data(bytes, 4);
  EXPECT_EQ(*set[3], 4);
  EXPECT_EQ(set.size(), 4u);
}

TEST(DataMapDeath, PointerPastTheBufferEndsTheRun) {
  // The body runs in a child process, so its exit does not end the test run. Position 5 equals the
  // size: a map may stand there, but there is no byte to point to.
  EXPECT_EXIT(
      {
        DATA_MAP m = map_of({1, 2, 3, 4, 5});
        m.seek(5);
        m.dptr();
      },
      testing::ExitedWithCode(1),
      "internal error #99924: attempt to get a pointer at\n"
      "   index 5 in the data buffer of DATA_MAP 0x[0-9a-f]+, whose buffer is of\n"
      "   size 5\n"
      "fatal error: refusing to return an invalid pointer value; aborting\n$");
}

TEST(DataMapDeath, EndlessReadingPastTheEndHitsTheErrorLimit) {
  // Each read past the end counts one error, so the run stops at the 100th of 1000 reads. The
  // limit and the counter are static, and changing them in the child leaves the other tests alone.
  EXPECT_EXIT(
      {
        DIAGNOSTIC::max_errors_m = 100;
        DIAGNOSTIC::error_count_m = 0;
        DATA_MAP m;
        for (int i = 0; i < 1000; i++) m.UINT8_read();
      },
      testing::ExitedWithCode(1), "fatal error: error limit reached; 100 errors detected\n$");
}

}  // namespace
