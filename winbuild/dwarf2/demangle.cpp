// Demangler entry points, the result buffer and the bounded output shared by both schemes.

#include "winbuild/dwarf2/demangle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VARNEL {

int mangling_scheme = 0;

namespace {

char *demangle_buffer = nullptr;
size_t demangle_buffer_size = 512;

// On a null pointer realloc allocates afresh, so the first call needs no case of its own.
void grow_buffer(size_t size) {
  char *grown = static_cast<char *>(std::realloc(demangle_buffer, size));
  if (grown == nullptr) {
    std::fprintf(stderr, "DECODE>> internal error: %s\n", "out of memory");
    std::exit(1);
  }
  demangle_buffer = grown;
  demangle_buffer_size = size;
}

}  // namespace

// With out_size 4, the text "abcd" stores a, b and c; for d the test 3 + 1 < 4 fails, so the
// terminator goes into the last slot and only the counting goes on, up to 4.
void DecodeState::put(char c) {
  if (suppress > 0) return;
  if (!overflow) {
    if (out_count + 1 < out_size) {
      out[out_count] = c;
    } else {
      overflow = true;
      if (out_size != 0) out[out_size - 1] = '\0';
    }
  }
  ++out_count;
}

void DecodeState::put(const std::string &text) {
  for (char c : text) put(c);
}

void DecodeState::raise_error() {
  if (error) return;
  error = true;
  // Later put() calls return before counting, so the required size then covers just the text
  // written before the error.
  ++suppress;
  ++error_count;
}

DecodeResult DecodeState::finish(size_t extra) {
  if (!overflow && out_size != 0) out[out_count < out_size ? out_count : out_size - 1] = '\0';
  DecodeResult r;
  r.error = (error || overflow) ? 1 : 0;
  r.overflow = overflow ? 1 : 0;
  r.required = out_count + 1 + extra;
  return r;
}

DecodeResult decode_name(const char *name, char *buf, size_t size, int full) {
  std::string copy(name);
  switch (mangling_scheme) {
    case 0: return decode_classic(copy.c_str(), buf, size, full);
    case 1: return decode_abi(copy.c_str(), buf, size, full);
    default:
      std::fprintf(stderr, "DECODE>> internal error: %s\n", "Invalid mangling scheme selected");
      std::exit(1);
  }
}

const char *demangle_symbol(const char *name, int full) {
  // The name may be a pointer that an earlier call returned; the copy keeps it readable while the
  // buffer is overwritten or moved.
  std::string copy(name);
  if (demangle_buffer == nullptr) grow_buffer(demangle_buffer_size);
  DecodeResult r = decode_name(copy.c_str(), demangle_buffer, demangle_buffer_size, full);
  // An overflowed pass has still counted the whole text, so one growth to the required size lets
  // the next pass fit. An error without overflow ends the loop and falls back to the name itself.
  while (r.error && r.overflow) {
    grow_buffer(r.required);
    r = decode_name(copy.c_str(), demangle_buffer, demangle_buffer_size, full);
  }
  if (!r.error && demangle_buffer[0] != '\0') return demangle_buffer;
  if (demangle_buffer_size < copy.size() + 1) grow_buffer(copy.size() + 1);
  std::memcpy(demangle_buffer, copy.c_str(), copy.size() + 1);
  return demangle_buffer;
}

size_t demangle_buffer_capacity() { return demangle_buffer_size; }

}  // namespace VARNEL
