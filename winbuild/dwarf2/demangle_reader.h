#pragma once
// What both demangling schemes read a name with: a cursor bounded by an input end (a read at
// or beyond it yields NUL), the nesting and text limits, and the flag of the first failure.

#include <cstddef>
#include <string>
#include <vector>

#include "winbuild/dwarf2/demangle.h"

namespace VARNEL {

class DEMANGLE_READER {
 public:
  DEMANGLE_READER(const char *text, size_t length) : s_(text), end_(length) {}

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
  static bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
  static std::string join(const std::vector<std::string> &items, const char *separator) {
    std::string text;
    for (size_t k = 0; k < items.size(); ++k) {
      if (k != 0) text += separator;
      text += items[k];
    }
    return text;
  }

 protected:
  // Counts one level of nesting; too deep a name fails.
  struct DEPTH {
    explicit DEPTH(DEMANGLE_READER &r) : r_(r) {
      if (++r.depth_ > DEMANGLE_MAX_DEPTH) r.failed_ = true;
    }
    ~DEPTH() { --r_.depth_; }
    DEPTH(const DEPTH &) = delete;
    DEPTH &operator=(const DEPTH &) = delete;
    DEMANGLE_READER &r_;
  };

  char at(size_t i) const { return i < end_ ? s_[i] : '\0'; }
  bool starts(size_t i, const char *t) const {
    for (size_t k = 0; t[k] != '\0'; ++k)
      if (at(i + k) != t[k]) return false;
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }
  // True (after failing) when a text grew past the limit of a source form.
  bool too_long(const std::string &text) { return text.size() > DEMANGLE_MAX_TEXT && !fail(); }

  const char *s_;
  size_t end_;
  bool failed_ = false;
  int depth_ = 0;
};

}  // namespace VARNEL
