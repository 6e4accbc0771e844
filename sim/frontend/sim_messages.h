// Reporters of the front end and the time stamps written to the report stream.
#pragma once

#include <cstdint>
#include <cstdio>

// sim_stdout, sim_warning, sim_error, sim_fatal_value, sim_fatal_values and
// sim_fatal_unimplemented are declared with the engine's reporters.
#include "sim/engine/sim_report.h"

// A ready text (used as the format), then exit status 1.
[[noreturn]] void sim_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Local time "%Y%m%d-%H:%M:%S: " and local date "%Y%m%d: " on sim_stdout (no line end),
// then a flush.
void log_time_stamp();
void log_date_stamp();

// The text of the two stamps, for callers that need it elsewhere.
void format_time_stamp(char* buffer, size_t size);
void format_date_stamp(char* buffer, size_t size);

// Start-up and option errors: the message on the standard error stream, then the exit status.
[[noreturn]] void startup_fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
