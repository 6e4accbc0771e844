// The C I/O host service, one command at a time, on a request buffer in the flat test memory and
// on temporary host files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/cio_service.h"
#include "sim/testsupport/flat_memory.h"

namespace {

constexpr uint32_t kBuffer = 0x8000;

// Multi-byte parameters are least significant byte first on both byte orders.
uint32_t param_value(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << 8 * i;
  return v;
}

struct Reply {
  uint32_t length;
  uint8_t params[8];
  std::vector<uint8_t> data;
  uint32_t p16() const { return param_value(params, 2); }
  uint32_t p32() const { return param_value(params, 4); }
  std::vector<uint8_t> param_bytes() const { return std::vector<uint8_t>(params, params + 8); }
};

class CioTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<FlatMemory>(kBuffer, 0x1000, GetParam());
    cio_reset_fd_table();
    char pattern[] = "/tmp/cio_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (uint32_t id = 3; id < CIO_FILE_IDS; ++id)
      if (cio_fd_table[id] > 2) close(cio_fd_table[id]);
    cio_reset_fd_table();
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    mem_.reset();
  }

  // Writes a request: length, command, eight parameter bytes, data.
  void request(uint8_t command, std::vector<uint8_t> params, const std::vector<uint8_t>& data,
               int32_t length_override = -1) {
    params.resize(8, 0);
    uint32_t n = length_override >= 0 ? static_cast<uint32_t>(length_override) : static_cast<uint32_t>(data.size());
    mem_access(&n, MEM_WRITE32, kBuffer);
    mem_access(&command, MEM_WRITE8, kBuffer + 4);
    for (uint32_t i = 0; i < 8; ++i) mem_access(&params[i], MEM_WRITE8, kBuffer + 5 + i);
    for (uint32_t i = 0; i < data.size(); ++i) {
      uint8_t b = data[i];
      mem_access(&b, MEM_WRITE8, kBuffer + 13 + i);
    }
  }
  Reply serve() {
    cio_service(cio_params, cio_data, kBuffer, cio_fd_table);
    Reply r{};
    mem_access(&r.length, MEM_READ32, kBuffer);
    for (uint32_t i = 0; i < 8; ++i) mem_access(&r.params[i], MEM_READ8, kBuffer + 4 + i);
    r.data.resize(r.length);
    for (uint32_t i = 0; i < r.length; ++i) mem_access(&r.data[i], MEM_READ8, kBuffer + 12 + i);
    return r;
  }
  static std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  }
  // Four 16-bit parameters, each least significant byte first.
  static std::vector<uint8_t> p16(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    std::vector<uint8_t> v;
    for (uint32_t x : {a, b, c, d}) {
      v.push_back(uint8_t(x));
      v.push_back(uint8_t(x >> 8));
    }
    return v;
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  // Opens a file through the service; answers the reply's descriptor field.
  uint32_t open_file(uint32_t id, const std::string& name, uint32_t flags) {
    request(CIO_OPEN, p16(id, flags), text(name));
    return serve().p16();
  }

  std::unique_ptr<FlatMemory> mem_;
  std::string dir_;
};

TEST_P(CioTest, OpenWriteSeekReadClose) {
  const std::string f = path("a.txt");
  const uint32_t fd = open_file(3, f, 0x0002 | 0x0200 | 0x0400);
  EXPECT_NE(fd, 0xFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(cio_fd_table[3]), fd);

  request(CIO_WRITE, p16(3, 10, 0xAAAA, 0xBBBB), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  Reply w = serve();
  EXPECT_EQ(w.p16(), 10u);
  EXPECT_EQ(w.params[4], 0xAA);  // bytes the command does not name come back unchanged
  EXPECT_EQ(w.params[7], 0xBB);
  EXPECT_EQ(w.length, 0u);

  // Seek to 4 bytes before the end: offset -4 in P2-P5, origin 2.
  request(CIO_LSEEK, {3, 0, 0xFC, 0xFF, 0xFF, 0xFF, 2, 0}, {});
  Reply position = serve();
  EXPECT_EQ(position.p32(), 6u);
  EXPECT_EQ(position.params[0], 6);  // the position's low byte

  request(CIO_READ, p16(3, 100), {});
  Reply r = serve();
  EXPECT_EQ(r.p16(), 4u);
  EXPECT_EQ(r.length, 4u);
  EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "6789");

  request(CIO_READ, p16(3, 100), {});
  Reply eof = serve();
  EXPECT_EQ(eof.p16(), 0u);
  EXPECT_EQ(eof.length, 0u);

  request(CIO_CLOSE, p16(3), {});
  EXPECT_EQ(serve().p16(), 0u);
  EXPECT_EQ(cio_fd_table[3], -1);  // the entry is cleared

  // A closed id is no host descriptor: operations on it fail.
  request(CIO_READ, p16(3, 5), {});
  EXPECT_EQ(serve().p16(), 0xFFFFu);
  request(CIO_CLOSE, p16(3), {});
  EXPECT_EQ(serve().p16(), 0xFFFFu);
}

TEST_P(CioTest, NeverOpenedIdIsNotStandardInput) {
  request(CIO_READ, p16(7, 5), {});
  Reply r = serve();
  EXPECT_EQ(r.p16(), 0xFFFFu);
  EXPECT_EQ(r.length, 0u);
  request(CIO_WRITE, p16(9, 1), {'x'});
  EXPECT_EQ(serve().p16(), 0xFFFFu);
}

TEST_P(CioTest, FailedOpenLeavesTheEntry) {
  EXPECT_EQ(open_file(4, path("missing/dir/file"), 0), 0xFFFFu);
  EXPECT_EQ(cio_fd_table[4], -1);
}

TEST_P(CioTest, OpenFlagsAndMode) {
  EXPECT_EQ(cio_convert_open_flags(0), O_RDONLY);
  EXPECT_EQ(cio_convert_open_flags(0x0001 | 0x0008), O_WRONLY | O_APPEND);
  EXPECT_EQ(cio_convert_open_flags(0x0002 | 0x0200 | 0x0400 | 0x0100), O_RDWR | O_CREAT | O_TRUNC);
  open_file(5, path("m.txt"), 0x0001 | 0x0200);
  struct stat st {};
  ASSERT_EQ(stat(path("m.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_P(CioTest, StandardStreamsAreNeverClosed) {
  for (uint32_t id = 0; id < 3; ++id) {
    request(CIO_CLOSE, p16(id), {});
    EXPECT_EQ(serve().p16(), 0u);
    EXPECT_EQ(cio_fd_table[id], static_cast<int>(id));
  }
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}

TEST_P(CioTest, WriteToStandardOutput) {
  testing::internal::CaptureStdout();
  request(CIO_WRITE, p16(1, 5, 0x1234), {'h', 'e', 'l', 'l', 'o'});
  Reply r = serve();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello");
  EXPECT_EQ(r.p16(), 5u);
  EXPECT_EQ(param_value(r.params + 2, 2), 5u);  // the count stays
  EXPECT_EQ(param_value(r.params + 4, 2), 0x1234u);
}

// Every command's parameter bytes as the target's C library lays them out, written by hand: multi-byte
// values least significant byte first on both byte orders, only the length word in the target's own
// order. Bytes a command does not name come back as they went in. The rows run in order on one file.
TEST_P(CioTest, ParameterBytesOfEachCommand) {
  const bool le = GetParam();
  const std::string f = path("bytes.txt"), g = path("moved.txt");
  setenv("KORRIN_CIO_BYTES", "ab", 1);
  unsetenv("KORRIN_CIO_UNSET");
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  constexpr int kFd = -1;  // stands for the host descriptor's low byte in an expected reply
  struct Row {
    const char* what;
    uint8_t command;
    std::vector<uint8_t> params;
    std::vector<uint8_t> data;
    std::vector<int> reply;  // expected P0-P7 (kFd: the open's descriptor)
    std::string reply_data;
  };
  const Row rows[] = {
      // id 3, flags 0x0602 (RDWR | CREAT | TRUNC): 03 00 02 06
      {"open", CIO_OPEN, {0x03, 0x00, 0x02, 0x06, 0x11, 0x22, 0x33, 0x44}, text(f),
       {kFd, 0x00, 0x02, 0x06, 0x11, 0x22, 0x33, 0x44}, ""},
      // id 3, count 10
      {"write", CIO_WRITE, {0x03, 0x00, 0x0A, 0x00, 0x55, 0x66, 0x77, 0x88},
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, {0x0A, 0x00, 0x0A, 0x00, 0x55, 0x66, 0x77, 0x88}, ""},
      // id 3, offset 0x00000003 from the start: position 3 in P0-P3
      {"seek set", CIO_LSEEK, {0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, {},
       {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ""},
      // id 3, offset -4 (FC FF FF FF) from the end (origin 2): position 6
      {"seek end", CIO_LSEEK, {0x03, 0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0x02, 0x00}, {},
       {0x06, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x00}, ""},
      // id 3, count 0x0104 (260): 4 bytes read
      {"read", CIO_READ, {0x03, 0x00, 0x04, 0x01, 0x99, 0x99, 0x99, 0x99}, {},
       {0x04, 0x00, 0x04, 0x01, 0x99, 0x99, 0x99, 0x99}, "6789"},
      {"close", CIO_CLOSE, {0x03, 0x00, 0xAA, 0xBB, 0, 0, 0, 0}, {}, {0x00, 0x00, 0xAA, 0xBB, 0, 0, 0, 0}, ""},
      // a closed id: -1 in P0-P1
      {"close again", CIO_CLOSE, {0x03, 0x00, 0, 0, 0, 0, 0, 0}, {}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, ""},
      {"rename", CIO_RENAME, {0, 0, 0, 0, 0, 0, 0, 0}, join(text(f), text(g)), {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"unlink", CIO_UNLINK, {0, 0, 0xCC, 0, 0, 0, 0, 0}, text(g), {0, 0, 0xCC, 0, 0, 0, 0, 0}, ""},
      {"unlink missing", CIO_UNLINK, {0, 0, 0, 0, 0, 0, 0, 0}, text(g), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, ""},
      // getenv: P0 1 when set, P1 0; the value and its zero as reply data
      {"getenv set", CIO_GETENV, {0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0}, text("KORRIN_CIO_BYTES"),
       {0x01, 0x00, 0xEE, 0, 0, 0, 0, 0}, std::string("ab", 3)},
      {"getenv unset", CIO_GETENV, {0xEE, 0xEE, 0, 0, 0, 0, 0, 0}, text("KORRIN_CIO_UNSET"),
       {0x00, 0x00, 0, 0, 0, 0, 0, 0}, std::string(1, '\0')},
  };
  int fd = -1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    request(row.command, row.params, row.data);
    const Reply r = serve();
    if (row.command == CIO_OPEN) fd = cio_fd_table[3];
    ASSERT_GT(fd, 2);
    std::vector<uint8_t> expected;
    for (int b : row.reply) expected.push_back(b == kFd ? static_cast<uint8_t>(fd) : static_cast<uint8_t>(b));
    EXPECT_EQ(r.param_bytes(), expected);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), row.reply_data);
    // The reply's length word in the target's byte order.
    uint8_t word[4];
    for (uint32_t i = 0; i < 4; ++i) mem_access(&word[i], MEM_READ8, kBuffer + i);
    const uint8_t n = static_cast<uint8_t>(row.reply_data.size());
    EXPECT_EQ(std::vector<uint8_t>(word, word + 4),
              le ? std::vector<uint8_t>({n, 0, 0, 0}) : std::vector<uint8_t>({0, 0, 0, n}));
  }
  unsetenv("KORRIN_CIO_BYTES");

  // The clock: the low 32 bits of the cycle count, least significant byte first.
  cycle_count = static_cast<double>(0x1234567890ULL);
  request(CIO_GETCLK, {0, 0, 0, 0, 0x5A, 0x5B, 0x5C, 0x5D}, {});
  EXPECT_EQ(serve().param_bytes(), std::vector<uint8_t>({0x90, 0x78, 0x56, 0x34, 0x5A, 0x5B, 0x5C, 0x5D}));
  cycle_count = 0;

  // The time: seconds in P0-P3, least significant byte first, P4-P7 unchanged.
  request(CIO_GETTIME, {0, 0, 0, 0, 0x6A, 0x6B, 0x6C, 0x6D}, {});
  const Reply t = serve();
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const uint32_t seconds = cio_time_seconds(local.tm_year, local.tm_yday, local.tm_hour, local.tm_min, local.tm_sec);
  const uint32_t got = uint32_t(t.params[0]) | uint32_t(t.params[1]) << 8 | uint32_t(t.params[2]) << 16 |
                       uint32_t(t.params[3]) << 24;
  EXPECT_LE(seconds - got, 2u);
  EXPECT_EQ(std::vector<uint8_t>(t.params + 4, t.params + 8), std::vector<uint8_t>({0x6A, 0x6B, 0x6C, 0x6D}));
}
TEST_P(CioTest, UnlinkAndRename) {
  open_file(3, path("old"), 0x0001 | 0x0200);
  request(CIO_RENAME, {}, [&] {
    std::vector<uint8_t> v = text(path("old"));
    std::vector<uint8_t> w = text(path("new"));
    v.insert(v.end(), w.begin(), w.end());
    return v;
  }());
  EXPECT_EQ(serve().p16(), 0u);
  EXPECT_NE(access(path("new").c_str(), F_OK), -1);
  EXPECT_EQ(access(path("old").c_str(), F_OK), -1);
  request(CIO_UNLINK, {}, text(path("new")));
  EXPECT_EQ(serve().p16(), 0u);
  request(CIO_UNLINK, {}, text(path("new")));
  EXPECT_EQ(serve().p16(), 0xFFFFu);
}

TEST_P(CioTest, Getenv) {
  setenv("KORRIN_CIO_TEST", "some value", 1);
  request(CIO_GETENV, {0xEE, 0xEE, 0xEE}, text("KORRIN_CIO_TEST"));
  Reply r = serve();
  EXPECT_EQ(r.p16(), 1u);
  EXPECT_EQ(r.params[2], 0xEE);
  EXPECT_EQ(r.length, 11u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data())), "some value");
  unsetenv("KORRIN_CIO_TEST");
  request(CIO_GETENV, {}, text("KORRIN_CIO_TEST"));
  Reply u = serve();
  EXPECT_EQ(u.p16(), 0u);
  EXPECT_EQ(u.length, 1u);
  EXPECT_EQ(u.data[0], 0);
}

TEST_P(CioTest, GetenvValueTooLongForTheBufferIsReportedUnset) {
  setenv("KORRIN_CIO_LONG", std::string(2000, 'v').c_str(), 1);
  request(CIO_GETENV, {}, text("KORRIN_CIO_LONG"));
  testing::internal::CaptureStderr();
  Reply r = serve();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
  EXPECT_EQ(r.p16(), 0u);
  EXPECT_EQ(r.length, 1u);
  unsetenv("KORRIN_CIO_LONG");
}

TEST_P(CioTest, GettimeIsTodayInSecondsSince1900) {
  request(CIO_GETTIME, {}, {});
  const uint32_t got = serve().p32();
  // Seconds since 1900 of the local time now, without 32-bit overflow on the way.
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const int64_t since_1970 = static_cast<int64_t>(timegm(&local));
  const uint32_t expected = static_cast<uint32_t>(since_1970 + 2208988800LL);
  EXPECT_LE(got - expected + 2, 4u);
  EXPECT_EQ(cio_time_seconds(70, 0, 0, 0, 0), 2208988800u);
  EXPECT_EQ(cio_time_seconds(124, 59, 0, 0, 0), 3918153600u);  // 2024-02-29
}

TEST_P(CioTest, GetclkIsTheCycleCount) {
  cycle_count = 4294967296.0 + 1234;
  request(CIO_GETCLK, {}, {});
  EXPECT_EQ(serve().p32(), 1234u);
  cycle_count = 0;
}

TEST_P(CioTest, ReadOfExactlyTheBufferSize) {
  const std::string f = path("big");
  std::string content(1500, 'z');
  FILE* out = fopen(f.c_str(), "w");
  fputs(content.c_str(), out);
  fclose(out);
  open_file(6, f, 0);
  request(CIO_READ, p16(6, 1057), {});
  Reply r = serve();
  EXPECT_EQ(r.p16(), 1057u);
  EXPECT_EQ(r.length, 1057u);
}

using CioDeathTest = CioTest;

TEST_P(CioDeathTest, MalformedRequestsEndTheRun) {
  struct Case {
    uint8_t command;
    std::vector<uint8_t> params;
    std::vector<uint8_t> data;
    int32_t length;
    const char* message;
  };
  const Case cases[] = {
      {CIO_READ, p16(0, 1058), {}, -1, "Corrupt CIO message: buffer length \\(1058\\) > buffer size \\(1057\\)"},
      {CIO_WRITE, p16(1, 1058), {}, -1, "Corrupt CIO message: buffer length \\(1058\\) > buffer size \\(1057\\)"},
      {CIO_OPEN, p16(21), text("x"), -1, "Invalid file id in CIO message \\(21\\)"},
      {CIO_CLOSE, p16(21), {}, -1, "Invalid file id in CIO message \\(21\\)"},
      {CIO_READ, p16(21, 1), {}, -1, "Invalid file id in CIO message \\(21\\)"},
      {CIO_WRITE, p16(21, 1), {'x'}, -1, "Invalid file id in CIO message \\(21\\)"},
      {CIO_LSEEK, p16(0xFFFF), {}, -1, "Invalid file id in CIO message \\(65535\\)"},
      {CIO_CLOSE, {0x00, 0x01}, {}, -1, "Invalid file id in CIO message \\(256\\)"},
      {CIO_READ, {0x01, 0x00, 0x22, 0x04}, {}, -1, "buffer length \\(1058\\) > buffer size"},
      {CIO_WRITE, p16(1, 1), {}, 2000, "Corrupt CIO message: buffer length \\(2000\\) > buffer size \\(1057\\)"},
      {CIO_UNLINK, {}, {'a', 'b'}, -1, "without its terminating zero"},
      {CIO_RENAME, {}, text("only-one"), -1, "without its terminating zero"},
      {CIO_WRITE, p16(1, 8), {'a'}, -1, "write of 8 bytes with 1 bytes of data"},
  };
  for (const Case& c : cases) {
    request(c.command, c.params, c.data, c.length);
    EXPECT_EXIT(serve(), ::testing::ExitedWithCode(255), c.message) << int(c.command);
  }
  // The invalid-command message goes to the standard output: the child sends it to stderr.
  for (uint8_t command : {uint8_t{0x00}, uint8_t{0x10}, uint8_t{0xE0}, uint8_t{0xFA}}) {
    request(command, {}, {});
    const int expected = static_cast<int8_t>(command);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          serve();
        },
        ::testing::ExitedWithCode(255), "Invalid CIO command \\(" + std::to_string(expected) + "\\)");
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CioTest, ::testing::Values(true, false));
INSTANTIATE_TEST_SUITE_P(ByteOrder, CioDeathTest, ::testing::Values(true, false));

}  // namespace
