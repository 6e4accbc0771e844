#pragma once
// Test support: collects everything the diagnostic package prints.

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "base/DIAG/diag.h"

class DiagCapture {
 public:
  DiagCapture() : saved_(DIAGNOSTIC::fp_m), errors_(DIAGNOSTIC::get_error_count()) {
    stream_ = open_memstream(&buffer_, &length_);
    DIAGNOSTIC::fp_m = stream_;
  }
  ~DiagCapture() {
    DIAGNOSTIC::fp_m = saved_;
    std::fclose(stream_);
    std::free(buffer_);
  }
  DiagCapture(const DiagCapture &) = delete;
  DiagCapture &operator=(const DiagCapture &) = delete;

  // Everything printed so far.
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, length_);
  }
  // The text with continuation lines joined and the internal header of
  // application errors shortened to "apperror: ".
  std::string plain() {
    static const std::regex continuation("\n   ");
    static const std::regex internal_header("DIAG/user_msg_api\\.cpp:[0-9]+:internal error #99924: ");
    std::string joined = std::regex_replace(text(), continuation, " ");
    return std::regex_replace(joined, internal_header, "apperror: ");
  }
  // Errors counted since the capture began.
  int errors() const { return DIAGNOSTIC::get_error_count() - errors_; }

 private:
  FILE *saved_;
  int errors_;
  FILE *stream_ = nullptr;
  char *buffer_ = nullptr;
  size_t length_ = 0;
};
