/*
 * Ends the run with a formatted message, or writes local time stamps; the log_* and format_*
 * stamps all get their text from format_now.
 */
#include "sim/frontend/sim_messages.h"

#include "sim/frontend/run_files.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>

void sim_fatal(const char* format, ...) {
  // Flushed first, so that text already printed on the standard output comes before the message.
  fflush(stdout);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  exit(1);
}

void startup_fail(int status, const char* format, ...) {
  fflush(stdout);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  exit(status);
}

namespace {

void format_now(const char* pattern, char* buffer, size_t size) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // strftime answers 0 when the text does not fit and leaves the buffer unspecified, so it becomes
  // an empty string; size 0 leaves no byte to write.
  if (strftime(buffer, size, pattern, &local) == 0 && size > 0) buffer[0] = '\0';
}

void write_stamp(const char* pattern) {
  char text[80];
  format_now(pattern, text, sizeof text);
  fputs(text, sim_stdout);
  flush_streamed_output(sim_stdout);
}

}  // namespace

void format_time_stamp(char* buffer, size_t size) { format_now("%Y%m%d-%H:%M:%S: ", buffer, size); }
void format_date_stamp(char* buffer, size_t size) { format_now("%Y%m%d: ", buffer, size); }

void log_time_stamp() { write_stamp("%Y%m%d-%H:%M:%S: "); }
void log_date_stamp() { write_stamp("%Y%m%d: "); }
