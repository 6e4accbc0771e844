// Memory watch points read from the -mem_watch file: label, location, size and a value
// format with one integer conversion.
#pragma once

#include <cstdint>
#include <string>

constexpr unsigned MEM_WATCH_CAPACITY = 512;
// A watch line holds at most this many characters before its line end; a longer line, or a
// file larger than the size below, is refused (a device such as /dev/zero has no end).
constexpr unsigned MEM_WATCH_MAX_LINE = 511;
constexpr unsigned MEM_WATCH_MAX_FILE = 1048576;

struct MemWatchPoint {
  std::string label;
  std::string format;  // the value format, e.g. "value=%u"
  uint32_t address = 0;
  uint32_t size = 0;   // 1, 2 or 4 bytes are reported
};

extern MemWatchPoint mem_watch_points[MEM_WATCH_CAPACITY];
extern uint32_t mem_watch_count;

// Reads the watch file; errors end the run with status -1.
void read_mem_watch_file(const char* name);

// The line written when an access touches a point: the label left-justified in 15
// columns, a blank, the value format, " at PC ", the PC in 8 hexadecimal digits and
// " in core cycle " with the cycle count, with the watched value put in place of the one
// integer conversion of that text. The file's text is never a printf format: only the
// first integer conversion (%d %i %u %o %x %X %c, with flags, width, precision and length
// modifiers) is expanded, "%%" gives "%", and any other "%" is copied as it stands.
std::string mem_watch_line(const MemWatchPoint& point, uint32_t pc, uint64_t core_cycles, uint32_t value);

// The conversion step alone.
std::string expand_one_integer(const std::string& text, uint32_t value);

// After a traced write of [first, last]: the line of every point that the write touches.
// Installed as the memory model's watch hook when -mem_watch is given.
void mem_watch_check(uint32_t first, uint32_t last);

// Clears the table.
void mem_watch_reset();
