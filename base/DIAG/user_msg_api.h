#pragma once
// The message interface of the library: printf-style reports of every
// severity, printed and counted by the diagnostic package.
//
//   USER_MSG::get_umsg_obj()->apperror("reading %lu bytes ...", n);

#include <cstdarg>

#include "base/DIAG/diag.h"

#define KORRIN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

class USER_MSG {
 public:
  // The process-wide instance, created on first use and never destroyed.
  static USER_MSG *get_umsg_obj();

  // Broken internal rule: prints "where: message" and aborts.
  void die(const char *where, const char *format, ...) KORRIN_PRINTF(3, 4);
  // The library refuses to go on: exits with status 1.
  void fatal(const char *format, ...) KORRIN_PRINTF(2, 3);
  void fatal(const DIAG_SRCINFO *src, const char *format, ...) KORRIN_PRINTF(3, 4);
  // Failure of a host service or of the library's own bookkeeping; counted.
  void apperror(const char *format, ...) KORRIN_PRINTF(2, 3);
  // A request or input that cannot be served; counted.
  void error(const char *format, ...) KORRIN_PRINTF(2, 3);
  void error(const DIAG_SRCINFO *src, const char *format, ...) KORRIN_PRINTF(3, 4);
  // Input accepted with a loss; the level is not used.
  void warning(int level, const char *format, ...) KORRIN_PRINTF(3, 4);
  void warning(const DIAG_SRCINFO *src, int level, const char *format, ...) KORRIN_PRINTF(4, 5);
  void remark(const char *format, ...) KORRIN_PRINTF(2, 3);
  void debug(const char *format, ...) KORRIN_PRINTF(2, 3);

  void emit_warnings_as_errors() { warnings_as_errors_m = true; }
  int get_error_count() const { return DIAGNOSTIC::get_error_count(); }

  // The formatted text in a new string (delete[] it); a null format is "".
  static char *make_msg_str(const char *format, va_list ap);

 private:
  USER_MSG() = default;
  void report_error(const DIAG_SRCINFO *src, const char *format, va_list ap);

  bool warnings_as_errors_m = false;
};
