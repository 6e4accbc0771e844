// C I/O host service.
#include "sim/frontend/cio_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/PLATFORM/platform.h"
#include "sim/engine/engine_state.h"

// Serves file, console, environment and clock requests that a simulated program leaves in a buffer
// in target memory. exec_cio_func passes the shared parameter and data areas to cio_service, which
// copies the request in, runs one case of a switch on the command byte, and writes the reply over
// the request. Cases work in place: results overwrite the parameter bytes and reply data
// overwrites the request data, so inputs must be read before results are stored. The descriptor
// table carries open files from one request to the next. Malformed requests end the process, while
// failed host calls are reported to the target as -1.
int cio_fd_table[CIO_FILE_IDS] = {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
uint32_t ciobuf_addr = 0xFFFFFFFFu;
uint8_t cio_params[CIO_PARAM_SIZE];
uint8_t cio_data[CIO_DATA_SIZE + 1];

namespace {

// Flushes stdout first so that output already buffered appears ahead of the message. It does not
// return, so code after a failed check may rely on the checked value.
[[noreturn]] void malformed(const char* format, long a, long b = 0) {
  std::fflush(stdout);
  std::fprintf(stderr, format, a, b);
  std::exit(-1);
}

// Multi-byte parameters are stored least significant byte first, whatever the target's byte order
// (only the length word follows the target's order).
uint32_t param(const uint8_t* p, int at, int width) {
  // Bytes 34 12 at `at` with width 2 give 0x1234. Width must not exceed 4, the size of v.
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
  return v;
}
void set_param(uint8_t* p, int at, int width, uint32_t v) {
  // Keeps just the low `width` bytes, so a host result of -1 stored with width 2 becomes FF FF.
  for (int i = 0; i < width; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t param16(const uint8_t* p, int at) { return param(p, at, 2); }
uint32_t param32(const uint8_t* p, int at) { return param(p, at, 4); }
void set16(uint8_t* p, int at, uint32_t v) { set_param(p, at, 2, v); }
void set32(uint8_t* p, int at, uint32_t v) { set_param(p, at, 4, v); }

// The file id of the request, checked.
int file_id(const uint8_t* params) {
  const uint32_t id = param16(params, 0);
  // The id is unsigned, so this single comparison also refuses 0xFFFF, a 16-bit -1, before it can
  // index the table.
  if (id >= CIO_FILE_IDS) malformed("Invalid file id in CIO message (%ld)\n", static_cast<long>(id));
  return static_cast<int>(id);
}

// The transfer count of a read or write, checked against the data area.
uint32_t transfer_count(const uint8_t* params) {
  const uint32_t count = param16(params, 2);
  if (count > CIO_DATA_SIZE)
    malformed("Corrupt CIO message: buffer length (%ld) > buffer size (%ld)\n", static_cast<long>(count),
              static_cast<long>(CIO_DATA_SIZE));
  return count;
}

// A zero-terminated text of the request data starting at `at`; the request must hold its zero.
const char* request_text(const uint8_t* data, uint32_t length, uint32_t at) {
  // The order matters: `at >= length` is tested first, so length - at cannot wrap around to a huge
  // search size.
  if (at >= length || !std::memchr(data + at, 0, length - at))
    malformed("Corrupt CIO message: text without its terminating zero (data length %ld)\n",
              static_cast<long>(length));
  return reinterpret_cast<const char*>(data + at);
}

bool leap_year(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// Translates bit by bit, because host flag values differ between platforms; bits not tested here
// are dropped. For example, 0x0601 becomes O_WRONLY, O_CREAT and O_TRUNC plus the binary flag.
int cio_convert_open_flags(uint32_t target_flags) {
  int flags = O_RDONLY | PLATFORM_O_BINARY;  // target files are byte streams on every host
  if (target_flags & 0x0001) flags |= O_WRONLY;
  if (target_flags & 0x0002) flags |= O_RDWR;
  if (target_flags & 0x0008) flags |= O_APPEND;
  if (target_flags & 0x0200) flags |= O_CREAT;
  if (target_flags & 0x0400) flags |= O_TRUNC;
  return flags;
}

uint32_t cio_time_seconds(int year_since_1900, int day_of_year, int hour, int minute, int second) {
  // Whole days since 1900-01-01 with the real leap years, in 64 bits; the target keeps the low 32.
  int64_t days = 0;
  // day_of_year counts from 0. For 1970-01-01 00:00 the loop adds 70 years with 17 leap days,
  // 25567 days, giving 2208988800 seconds.
  for (long y = 1900; y < 1900L + year_since_1900; ++y) days += leap_year(y) ? 366 : 365;
  days += day_of_year;
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

void cio_reset_fd_table() {
  cio_fd_table[0] = 0;
  cio_fd_table[1] = 1;
  cio_fd_table[2] = 2;
  for (uint32_t i = 3; i < CIO_FILE_IDS; ++i) cio_fd_table[i] = -1;
}

uint8_t cio_read_request(uint8_t* params, uint8_t* data, uint32_t buffer_address, uint32_t* length) {
  uint32_t n = 0;
  mem_access(&n, MEM_READ32, buffer_address);
  // Must come before the copy loop: n is the target's own number and bounds the writes into data.
  if (n > CIO_DATA_SIZE)
    malformed("Corrupt CIO message: buffer length (%ld) > buffer size (%ld)\n", static_cast<long>(n),
              static_cast<long>(CIO_DATA_SIZE));
  uint8_t command = 0;
  mem_access(&command, MEM_READ8, buffer_address + 4);
  for (uint32_t i = 0; i < CIO_PARAM_SIZE; ++i) mem_access(&params[i], MEM_READ8, buffer_address + 5 + i);
  // Request layout: length word at 0, command at 4, eight parameter bytes from 5, data from 13.
  for (uint32_t i = 0; i < n; ++i) mem_access(&data[i], MEM_READ8, buffer_address + 13 + i);
  // With n at its maximum of 1057 this writes index 1057, so data needs CIO_DATA_SIZE + 1 bytes.
  data[n] = 0;
  *length = n;
  return command;
}

// The reply has no command byte, so parameters start at offset 4 and data at 12, one byte earlier
// than in the request. All eight parameter bytes go back, including those the command left
// unchanged.
void cio_write_reply(const uint8_t* params, const uint8_t* data, uint32_t length, uint32_t buffer_address) {
  uint32_t n = length;
  mem_access(&n, MEM_WRITE32, buffer_address);
  for (uint32_t i = 0; i < CIO_PARAM_SIZE; ++i) {
    uint8_t b = params[i];
    mem_access(&b, MEM_WRITE8, buffer_address + 4 + i);
  }
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = data[i];
    mem_access(&b, MEM_WRITE8, buffer_address + 12 + i);
  }
}

void cio_service(uint8_t* params, uint8_t* data, uint32_t buffer_address, int* fd_table) {
  uint32_t length = 0;
  const uint8_t command = cio_read_request(params, data, buffer_address, &length);
  // Read as signed, 0xF0 to 0xF9 are -16 to -7, so adding 16 gives 0 to 9; 0x00 gives 16 and is
  // refused.
  const int c = static_cast<int8_t>(command);
  if (c + 16 < 0 || c + 16 > 9) {
    std::printf("Invalid CIO command (%d)\n", c);
    std::fflush(stdout);
    std::exit(-1);
  }

  uint32_t reply_length = 0;
  switch (command) {
    case CIO_OPEN: {
      const int id = file_id(params);
      const char* path = request_text(data, length, 0);
      const int fd = open(path, cio_convert_open_flags(param16(params, 2)), 0600);
      if (fd >= 0) {
        // An id reused without a close keeps no stray host descriptor.
        if (fd_table[id] > 2 && fd_table[id] != fd) close(fd_table[id]);
        // Reached only on success: a failed open leaves the id's earlier mapping in place and
        // replies with -1.
        fd_table[id] = fd;
      }
      set16(params, 0, static_cast<uint32_t>(fd));
      break;
    }
    case CIO_CLOSE: {
      const int id = file_id(params);
      int result = 0;
      if (fd_table[id] < 0) {
        // Host descriptors 0 to 2 are shared with the simulator's own output, so closing an id
        // mapped to one reports success but leaves it open and mapped.
        result = -1;
      } else if (fd_table[id] > 2) {
        result = close(fd_table[id]);
        fd_table[id] = -1;
      }
      set16(params, 0, static_cast<uint32_t>(result));
      break;
    }
    case CIO_READ: {
      const int id = file_id(params);
      const uint32_t count = transfer_count(params);
      const ssize_t got = fd_table[id] < 0 ? -1 : read(fd_table[id], data, count);
      set16(params, 0, static_cast<uint32_t>(got));
      // End of file and errors both send no data; the target tells them apart by the result, 0 or
      // -1.
      reply_length = got > 0 ? static_cast<uint32_t>(got) : 0;
      break;
    }
    case CIO_WRITE: {
      const int id = file_id(params);
      const uint32_t count = transfer_count(params);
      // The data area is reused between requests, so a larger count would write out bytes left
      // from an earlier one.
      if (count > length)
        malformed("Corrupt CIO message: write of %ld bytes with %ld bytes of data\n", static_cast<long>(count),
                  static_cast<long>(length));
      // write() bypasses stdio, so text the simulator has buffered must go out first to keep the
      // output in order.
      if (fd_table[id] == 1) std::fflush(stdout);
      if (fd_table[id] == 2) std::fflush(stderr);
      const ssize_t put = fd_table[id] < 0 ? -1 : write(fd_table[id], data, count);
      set16(params, 0, static_cast<uint32_t>(put));
      break;
    }
    case CIO_LSEEK: {
      const int id = file_id(params);
      // The offset is signed, so backward seeks work; it fills bytes 2 to 5, and the resulting
      // position replaces bytes 0 to 3.
      const int32_t offset = static_cast<int32_t>(param32(params, 2));
      const int origin = static_cast<int>(param16(params, 6));
      const off_t at = fd_table[id] < 0 ? -1 : lseek(fd_table[id], offset, origin);
      set32(params, 0, static_cast<uint32_t>(at));
      break;
    }
    case CIO_UNLINK: {
      const char* path = request_text(data, length, 0);
      set16(params, 0, static_cast<uint32_t>(unlink(path)));
      break;
    }
    case CIO_GETENV: {
      const char* name = request_text(data, length, 0);
      const char* value = std::getenv(name);
      // The terminating zero is sent too, so the longest value that fits is 1056 characters,
      // making 1057 bytes.
      if (value && std::strlen(value) >= CIO_DATA_SIZE) {
        std::fprintf(stderr, "Warning: value of environment variable %s too long for the C I/O buffer; reported as unset\n",
                     name);
        value = nullptr;
      }
      set16(params, 0, value ? 1 : 0);
      if (value) {
        reply_length = static_cast<uint32_t>(std::strlen(value)) + 1;
        // This overwrites the name, which points into the same data area; it must not be used
        // afterwards.
        std::memmove(data, value, reply_length);
      } else {
        data[0] = 0;
        reply_length = 1;
      }
      break;
    }
    case CIO_RENAME: {
      const char* from = request_text(data, length, 0);
      // The two paths lie back to back: for "a", zero, "b", zero, the second starts at 2. If
      // nothing follows the first, request_text refuses the request.
      const uint32_t second = static_cast<uint32_t>(std::strlen(from)) + 1;
      const char* to = request_text(data, length, second);
      set16(params, 0, static_cast<uint32_t>(std::rename(from, to)));
      break;
    }
    case CIO_GETTIME: {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      set32(params, 0, cio_time_seconds(local.tm_year, local.tm_yday, local.tm_hour, local.tm_min, local.tm_sec));
      break;
    }
    case CIO_GETCLK: {
      set32(params, 0, static_cast<uint32_t>(cycle_count));
      break;
    }
    default: break;
  }
  cio_write_reply(params, data, reply_length, buffer_address);
}

void exec_cio_func() {
  // The pseudo-instruction is counted as an executed NOP in the statistics.
  engine_stats.nops_executed++;
  cio_service(cio_params, cio_data, ciobuf_addr, cio_fd_table);
}
