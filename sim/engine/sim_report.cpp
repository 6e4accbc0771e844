/*
 * Formats diagnostics to standard error; fatal reporters flush standard output first, so earlier
 * buffered text precedes the message.
 */
#include "sim/engine/sim_report.h"

#include <cstdio>
#include <cstdlib>

// The flushes below act on stdout even when this points elsewhere.
std::FILE* sim_stdout = stdout;

void sim_error(const char* message, uint32_t pc) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error [PC = %08x]: %s\n", pc, message);
  std::exit(1);
}

void sim_warning(const char* message, uint32_t pc) {
  // Without a flush, this can appear ahead of earlier buffered output.
  std::fprintf(stderr, "Warning [PC = %08x]: %s\n", pc, message);
}

void sim_fatal_value(const char* format, uint32_t value) {
  std::fflush(stdout);
  std::fprintf(stderr, format, value);
  std::exit(1);
}

void sim_fatal_values(const char* format, uint32_t value1, uint32_t value2) {
  std::fflush(stdout);
  std::fprintf(stderr, format, value1, value2);
  std::exit(1);
}

void sim_fatal_unimplemented(const char* format, const char* text) {
  std::fflush(stdout);
  // The format must take exactly one string argument.
  std::fprintf(stderr, format, text);
  std::exit(1);
}
