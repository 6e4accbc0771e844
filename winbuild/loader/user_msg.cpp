/*
 * Formats printf-style messages, prefixes them by severity, wraps them and sends them to one of
 * two streams. The variadic methods all end in message, which settles the severity, drops what
 * lies below the threshold, formats into a fixed buffer, prints, and then decides whether the
 * process goes on. The streams and the last severity are shared by all USER_MSG objects, while
 * threshold, limit and count belong to each object. A continuation takes its severity from the
 * message before it, so it must follow that message directly.
 */
#include "winbuild/loader/user_msg.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace VARNEL {

namespace {

const int kBufferSize = 4096;
const int kLineWidth = 78;
// Twelve blanks, as wide as the error and warning prefixes, so that continued text lines up under
// theirs.
const char kContinuation[] = "            ";

// The last severity given (a continuation reuses it).
int32_t last_severity = UM_REMARK;
FILE* out_stream = nullptr;
FILE* err_stream = nullptr;

// Resolved at each call, so passing null to set_streams brings the standard stream back.
FILE* stream_out() { return out_stream ? out_stream : stdout; }
FILE* stream_err() { return err_stream ? err_stream : stderr; }

struct SEVERITY_CLASS {
  int32_t severity;
  const char* prefix;
  bool to_stdout;
  bool counts;
};

const SEVERITY_CLASS kClasses[] = {
    {UM_DEBUG, ">>   debug: ", true, false},
    {UM_REMARK, ">>  remark: ", true, false},
    {UM_WARNING, ">> warning: ", false, false},
    {UM_ERROR, ">>   error: ", false, true},
    {UM_USAGE, ">>   usage: ", false, false},
    {UM_APPERROR, ">> application error: ", false, true},
    {UM_FATAL, ">> fatal error: ", false, false},
    {UM_INTERNAL, ">> internal error: ", false, false},
};

// Matches exactly, so a warning severity such as 34 must be folded to 32 first; null means there
// is no such class.
const SEVERITY_CLASS* class_of(int32_t severity) {
  for (const SEVERITY_CLASS& c : kClasses)
    if (c.severity == severity) return &c;
  return nullptr;
}

void put_blanks(FILE* fp, size_t n) {
  for (size_t i = 0; i < n; ++i) std::fputc(' ', fp);
}

// Prints the buffer in lines of at most 78 characters, breaking at blanks;
// continuation lines are indented by the prefix length.
void print_wrapped(FILE* fp, const char* buf, size_t prefix_len) {
  size_t len = std::strlen(buf);
  if (len <= static_cast<size_t>(kLineWidth)) {
    std::fprintf(fp, "%s\n", buf);
    return;
  }
  const char* rem = buf;
  size_t width = kLineWidth;
  bool first = true;
  for (;;) {
    if (!first) put_blanks(fp, prefix_len);
    size_t rem_len = std::strlen(rem);
    if (rem_len <= width) {
      std::fprintf(fp, "%s\n", rem);
      return;
    }
    size_t brk = 0;
    // A blank just past the width lets the line fill it completely; otherwise the search runs
    // backwards. Index 0 is left out, so each break makes progress.
    if (rem[width] == ' ') {
      brk = width;
    } else {
      for (size_t k = width - 1; k > 0; --k)
        if (rem[k] == ' ') {
          brk = k;
          break;
        }
    }
    if (brk == 0) {  // no blank after the start: the rest on one line
      std::fprintf(fp, "%s\n", rem);
      return;
    }
    std::fwrite(rem, 1, brk, fp);
    std::fputc('\n', fp);
    rem += brk + 1;
    if (first) {
      first = false;
      // After a 12-character prefix, later lines hold 66 characters, which the indent brings back
      // to 78. The fallback of 1 keeps the unsigned subtraction from wrapping round.
      width = prefix_len < static_cast<size_t>(kLineWidth) ? kLineWidth - prefix_len : 1;
    }
  }
}

// The text with every '%' doubled, so that it can stand inside a format.
std::string literal(const char* text) {
  std::string s;
  for (const char* p = text ? text : ""; *p; ++p) {
    s += *p;
    if (*p == '%') s += '%';
  }
  return s;
}

}  // namespace

USER_MSG::USER_MSG(int32_t threshold_, int32_t error_limit_)
    : threshold(threshold_), error_limit(error_limit_), error_count(0) {}

USER_MSG* USER_MSG::get_umsg_obj() {
  // Never deleted, so it can still report while static objects are being destroyed at exit.
  static USER_MSG* reporter = new USER_MSG(UM_REMARK, 100);
  return reporter;
}

void USER_MSG::set_streams(FILE* out, FILE* err) {
  out_stream = out;
  err_stream = err;
}

bool USER_MSG::level_valid(int32_t level) {
  // Level 1 maps to severity 32 and level 5 to 36; 0 and 6 are reported as internal errors.
  if (level != 0 && level + 31 <= 36) return true;
  report(UM_INTERNAL, "invalid warning level %d", level + 31);
  return false;
}

void USER_MSG::set_warning_level(int32_t level) {
  if (level_valid(level)) threshold = level + 31;
}

// Declares ap in the caller's own scope and expects its last named parameter to be called format.
#define UM_FORWARD(severity)        \
  va_list ap;                       \
  va_start(ap, format);             \
  message((severity), ap, format);  \
  va_end(ap)

void USER_MSG::debug(const char* format, ...) { UM_FORWARD(UM_DEBUG); }
void USER_MSG::more(const char* format, ...) { UM_FORWARD(UM_MORE); }
void USER_MSG::remark(const char* format, ...) { UM_FORWARD(UM_REMARK); }
void USER_MSG::error(const char* format, ...) { UM_FORWARD(UM_ERROR); }
void USER_MSG::apperror(const char* format, ...) { UM_FORWARD(UM_APPERROR); }
void USER_MSG::fatal(const char* format, ...) { UM_FORWARD(UM_FATAL); }
void USER_MSG::usage(const char* format, ...) { UM_FORWARD(UM_USAGE); }

void USER_MSG::warning(int32_t level, const char* format, ...) {
  if (!level_valid(level)) return;
  UM_FORWARD(level + 31);
}

void USER_MSG::report(int32_t severity, const char* format, ...) { UM_FORWARD(severity); }

#undef UM_FORWARD

void USER_MSG::die(const char* where, const char* text, ...) {
  // "where: text", the where-text taken literally, the text as the format.
  std::string format = literal(where) + ": " + (text ? text : "");
  va_list ap;
  va_start(ap, text);
  message(UM_INTERNAL, ap, format.c_str());
  va_end(ap);
}

void USER_MSG::message(int32_t severity, va_list ap, const char* format) {
  bool continuation = severity == UM_MORE;
  // The severity is remembered even when the message is then dropped, so its continuations are
  // dropped with it.
  if (continuation)
    severity = last_severity;
  else
    last_severity = severity;
  if (severity < threshold) return;
  int32_t cls = severity >= 32 && severity <= 37 ? UM_WARNING : severity;
  const SEVERITY_CLASS* c = class_of(cls);
  if (!c) {
    std::fprintf(stream_err(), ">> internal error: USER_MSG::message:  invalid error severity %u\n",
                 static_cast<unsigned>(severity));
    std::fflush(stream_out());
    std::exit(1);
  }
  FILE* fp = c->to_stdout ? stream_out() : stream_err();
  const char* prefix = continuation ? kContinuation : c->prefix;
  if (!continuation && c->counts) ++error_count;

  char buf[kBufferSize];
  size_t plen = std::strlen(prefix);
  std::memcpy(buf, prefix, plen + 1);
  // Room excludes the terminating null: a 12-character prefix leaves 4083. vsnprintf returns the
  // full length wanted, so a larger n means the text was cut.
  int room = kBufferSize - 1 - static_cast<int>(plen);
  int n = std::vsnprintf(buf + plen, static_cast<size_t>(kBufferSize) - plen, format ? format : "", ap);
  if (n < 0 || n > room) {
    std::fprintf(stream_err(),
                 ">> internal error: USER_MSG::message:  attempt to generate a message > %d bytes, which would "
                 "result in a buffer overflow; terminating program.\n",
                 kBufferSize - 1);
    std::fflush(stream_out());
    std::exit(1);
  }
  print_wrapped(fp, buf, plen);
  std::fflush(fp);

  // Checked after printing, so with a limit of 100 the hundredth error still appears before the
  // program ends.
  if (error_count >= error_limit) {
    std::fputs("too many errors; abortng\n", stream_err());
    std::fflush(stream_out());
    std::exit(1);
  }
  if (severity >= UM_FATAL) {
    std::fflush(stream_out());
    std::exit(1);
  }
}

}  // namespace VARNEL
