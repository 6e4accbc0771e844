#pragma once
// Test support: collects what Varnel's reporter prints on its two streams.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winbuild/loader/user_msg.h"

class UmsgCapture {
 public:
  UmsgCapture() {
    out_ = open_memstream(&out_buf_, &out_len_);
    err_ = open_memstream(&err_buf_, &err_len_);
    VARNEL::USER_MSG::set_streams(out_, err_);
    errors_ = VARNEL::USER_MSG::get_umsg_obj()->get_error_count();
  }
  ~UmsgCapture() {
    VARNEL::USER_MSG::set_streams(nullptr, nullptr);
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buf_);
    std::free(err_buf_);
  }
  UmsgCapture(const UmsgCapture&) = delete;
  UmsgCapture& operator=(const UmsgCapture&) = delete;

  std::string out() {
    std::fflush(out_);
    return std::string(out_buf_, out_len_);
  }
  std::string err() {
    std::fflush(err_);
    return std::string(err_buf_, err_len_);
  }
  // Errors the process-wide reporter counted since the capture began.
  int errors() const { return VARNEL::USER_MSG::get_umsg_obj()->get_error_count() - errors_; }

 private:
  FILE* out_;
  FILE* err_;
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  size_t out_len_ = 0;
  size_t err_len_ = 0;
  int errors_;
};

// The process-wide reporter must not end a test binary after 100 expected
// application errors: tests raise its limit once.
inline void umsg_test_limits() { VARNEL::USER_MSG::get_umsg_obj()->set_error_limit(1 << 30); }

// A death-test pattern for a reported text that the reporter may have
// wrapped: special characters escaped, each blank matching blanks or line ends.
inline std::string wrapped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += "[ \n]+";
    } else {
      if (std::string(".()[]*+?$^|{}\\").find(c) != std::string::npos) out += '\\';
      out += c;
    }
  }
  return out;
}
