#pragma once
// The message reporter of Varnel's library. Every message of the COFF, DWARF
// and type code goes through the one process-wide USER_MSG: severities on one
// numeric scale, a threshold below which messages are dropped, a class prefix,
// wrapping at 78 columns, an error count with a limit, and the end of the
// program after fatal and internal errors.
//
// The library lives in namespace VARNEL so that it can share a program (and
// the test binaries) with the newer library, whose reporter, checked stdio and
// XML writer carry the same names.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#define VARNEL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

namespace VARNEL {

// Severities of the numeric scale.
enum {
  UM_DEBUG = 0,
  UM_MORE = 1,  // continuation of the previous message
  UM_REMARK = 16,
  UM_WARNING = 32,  // warning levels 1 to 5 are 32 to 36 (37 accepted)
  UM_ERROR = 48,
  UM_USAGE = 64,
  UM_APPERROR = 79,
  UM_FATAL = 80,
  UM_INTERNAL = 96
};

class USER_MSG {
 public:
  USER_MSG(int32_t threshold, int32_t error_limit);
  virtual ~USER_MSG() {}

  virtual void set_threshold(int32_t severity) { threshold = severity; }
  virtual void set_warning_level(int32_t level);
  virtual void set_error_limit(int32_t limit) { error_limit = limit; }
  virtual int32_t get_error_count() { return error_count; }
  virtual int32_t get_threshold() { return threshold; }
  virtual void debug(const char* format, ...) VARNEL_PRINTF(2, 3);
  virtual void more(const char* format, ...) VARNEL_PRINTF(2, 3);
  virtual void remark(const char* format, ...) VARNEL_PRINTF(2, 3);
  virtual void warning(int32_t level, const char* format, ...) VARNEL_PRINTF(3, 4);
  virtual void error(const char* format, ...) VARNEL_PRINTF(2, 3);
  virtual void apperror(const char* format, ...) VARNEL_PRINTF(2, 3);
  virtual void fatal(const char* format, ...) VARNEL_PRINTF(2, 3);
  virtual void usage(const char* format, ...) VARNEL_PRINTF(2, 3);
  // An internal error: "where: text" with the text's arguments; ends the program.
  virtual void die(const char* where, const char* text, ...) VARNEL_PRINTF(3, 4);
  virtual void report(int32_t severity, const char* format, ...) VARNEL_PRINTF(3, 4);
  virtual void message(int32_t severity, va_list ap, const char* format);

  // The process-wide reporter, made on first use (threshold 16, limit 100).
  static USER_MSG* get_umsg_obj();

  // Where messages go: standard output for debug notes and remarks, standard
  // error for the rest. Tests point them at files of their own.
  static void set_streams(FILE* out, FILE* err);

 private:
  bool level_valid(int32_t level);

  int32_t threshold;
  int32_t error_limit;
  int32_t error_count;
};

}  // namespace VARNEL
