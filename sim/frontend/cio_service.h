// The C I/O host service: the target's C library writes a request into its C I/O buffer and runs
// the instruction at C$$IO$$; the handler there serves the request on the host (files, console,
// environment, clocks) and writes the reply into the same buffer.
//
// Requests are untrusted: lengths, file ids and paths are checked before they are used, and a
// malformed request ends the run with status -1 and a message saying what was wrong.
#pragma once

#include <cstdint>

enum : uint32_t {
  CIO_DATA_SIZE = 1057,  // bytes of request or reply data
  CIO_PARAM_SIZE = 8,
  CIO_FILE_IDS = 21,     // target file ids 0 to 20
};

enum : uint8_t {
  CIO_OPEN = 0xF0,
  CIO_CLOSE = 0xF1,
  CIO_READ = 0xF2,
  CIO_WRITE = 0xF3,
  CIO_LSEEK = 0xF4,
  CIO_UNLINK = 0xF5,
  CIO_GETENV = 0xF6,
  CIO_RENAME = 0xF7,
  CIO_GETTIME = 0xF8,
  CIO_GETCLK = 0xF9,
};

// Host descriptors of the target's file ids; -1 for an id that is not open. Ids 0, 1 and 2 are
// the host's standard streams.
extern int cio_fd_table[CIO_FILE_IDS];
// Address of the C I/O buffer in target memory (the loader finds it).
extern uint32_t ciobuf_addr;

// Host areas reused by every request.
extern uint8_t cio_params[CIO_PARAM_SIZE];
extern uint8_t cio_data[CIO_DATA_SIZE + 1];  // one spare byte keeps a path terminated

// Serves one request from the buffer at the given target address.
void cio_service(uint8_t* params, uint8_t* data, uint32_t buffer_address, int* fd_table);

// Reads the request; answers its command byte and data length (checked against the data area).
uint8_t cio_read_request(uint8_t* params, uint8_t* data, uint32_t buffer_address, uint32_t* length);
// Writes the reply: length word, parameters, then length data bytes.
void cio_write_reply(const uint8_t* params, const uint8_t* data, uint32_t length, uint32_t buffer_address);
// Host open flags for the target's.
int cio_convert_open_flags(uint32_t target_flags);
// Seconds for CIO_GETTIME from a broken-down local time.
uint32_t cio_time_seconds(int year_since_1900, int day_of_year, int hour, int minute, int second);

// Handler of the "cio_func" pseudo-instruction at C$$IO$$.
void exec_cio_func();
// Back to the start state: ids 0-2 the standard streams, the others closed.
void cio_reset_fd_table();
