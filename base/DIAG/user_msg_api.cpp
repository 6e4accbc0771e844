/*
 * Formats printf-style messages into heap strings and reports each through the diagnostic class of
 * its severity. The public methods collect their arguments, build the text with make_msg_str and
 * pass it to the report template, which creates a short-lived diagnostic and prints it. Whether a
 * call returns is decided in the diagnostic's flush, not here. The one state kept is the switch
 * that turns warnings into errors.
 */
#include "base/DIAG/user_msg_api.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char kUserMsgFile[] = "DIAG/user_msg_api.cpp";

// make_msg_str allocates with new[], so the text must be released with delete[].
struct TextDeleter {
  void operator()(char *text) const { delete[] text; }
};
using Text = std::unique_ptr<char[], TextDeleter>;

// Builds a diagnostic of class DIAG_CLASS for the text, attaches the source
// position (if any) and reports it.
template <typename DIAG_CLASS>
void report(unsigned line, char *text, const DIAG_SRCINFO *src) {
  // The diagnostic keeps the pointer and not a copy, so the caller's text must live until report
  // returns. It is printed through "%s", so percent signs in it are not read as conversions.
  DIAG_CLASS diag(kUserMsgFile, line, text);
  diag.set_src(src);
  diag.report();
}

}  // namespace

USER_MSG *USER_MSG::get_umsg_obj() {
  static USER_MSG *instance = nullptr;
  if (instance == nullptr) instance = new USER_MSG;
  return instance;
}

char *USER_MSG::make_msg_str(const char *format, va_list ap) {
  if (format == nullptr) format = "";
  va_list again;
  va_copy(again, ap);
  // This pass just measures. It uses up ap, so the pass that writes takes the copy.
  int length = std::vsnprintf(nullptr, 0, format, ap);
  if (length < 0) length = 0;
  char *text = new char[static_cast<size_t>(length) + 1];
  // Leaves a valid empty string if formatting fails.
  text[0] = '\0';
  std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  return text;
}

void USER_MSG::die(const char *where, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Text message(make_msg_str(format, ap));
  va_end(ap);
  if (where == nullptr) where = "";
  size_t where_len = std::strlen(where);
  size_t message_len = std::strlen(message.get());
  // Room for both parts, the two characters ": " and the terminator: "abc" and "bad" need 3 + 2 +
  // 3 + 1 = 9 bytes.
  Text text(new char[where_len + 2 + message_len + 1]);
  std::memcpy(text.get(), where, where_len);
  std::memcpy(text.get() + where_len, ": ", 2);
  std::memcpy(text.get() + where_len + 2, message.get(), message_len + 1);
  report<DIAG::gdie>(__LINE__, text.get(), nullptr);
}

void USER_MSG::fatal(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Text text(make_msg_str(format, ap));
  va_end(ap);
  report<DIAG::gfatal>(__LINE__, text.get(), nullptr);
}

void USER_MSG::fatal(const DIAG_SRCINFO *src, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Text text(make_msg_str(format, ap));
  va_end(ap);
  report<DIAG::gfatal>(__LINE__, text.get(), src);
}

// Printed as an internal error, but its severity is not fatal, so the call returns after counting
// unless the error limit is passed.
void USER_MSG::apperror(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Text text(make_msg_str(format, ap));
  va_end(ap);
  report<DIAG::gapperror>(__LINE__, text.get(), nullptr);
}

// Uses up ap; the caller that started the list also ends it.
void USER_MSG::report_error(const DIAG_SRCINFO *src, const char *format, va_list ap) {
  Text text(make_msg_str(format, ap));
  report<DIAG::gerror>(__LINE__, text.get(), src);
}

void USER_MSG::error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  report_error(nullptr, format, ap);
  va_end(ap);
}

void USER_MSG::error(const DIAG_SRCINFO *src, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  report_error(src, format, ap);
  va_end(ap);
}

void USER_MSG::warning(int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // As errors, warnings are counted and are printed even when warnings_m is off.
  if (warnings_as_errors_m) {
    report_error(nullptr, format, ap);
  } else {
    Text text(make_msg_str(format, ap));
    report<DIAG::gwarning>(__LINE__, text.get(), nullptr);
  }
  va_end(ap);
}

void USER_MSG::warning(const DIAG_SRCINFO *src, int, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  if (warnings_as_errors_m) {
    report_error(src, format, ap);
  } else {
    Text text(make_msg_str(format, ap));
    report<DIAG::gwarning>(__LINE__, text.get(), src);
  }
  va_end(ap);
}

// Nothing appears unless remarks_m is set, though the text is formatted either way; debug works
// the same with debug_m.
void USER_MSG::remark(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Text text(make_msg_str(format, ap));
  va_end(ap);
  report<DIAG::gremark>(__LINE__, text.get(), nullptr);
}

void USER_MSG::debug(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  Text text(make_msg_str(format, ap));
  va_end(ap);
  report<DIAG::gdebug>(__LINE__, text.get(), nullptr);
}
