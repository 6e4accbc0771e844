// PC-tagged reporters and the fatal-value reporters of the simulator. All write to the standard
// error stream; the fatal ones end the process with exit status 1.
#pragma once

#include <cstdint>
#include <cstdio>

// The report stream: standard output, or the file of -sim_stdout.
extern std::FILE* sim_stdout;

// "Error [PC = %08x]: %s\n", exit status 1.
[[noreturn]] void sim_error(const char* message, uint32_t pc);
// "Warning [PC = %08x]: %s\n"; the run goes on.
void sim_warning(const char* message, uint32_t pc);
// The format with one or two unsigned values, then exit status 1. The format comes from the
// simulator's own texts, never from outside input.
[[noreturn]] void sim_fatal_value(const char* format, uint32_t value);
[[noreturn]] void sim_fatal_values(const char* format, uint32_t value1, uint32_t value2);
// "%s not implemented\n" (or another format with one text), then exit status 1.
[[noreturn]] void sim_fatal_unimplemented(const char* format, const char* text);
