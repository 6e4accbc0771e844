#pragma once
// C++ name demangler of Varnel's library (namespace VARNEL) with two schemes: the classic
// scheme (selector 0, the one Varnel uses) and the Itanium C++ ABI scheme (selector 1). A name
// that cannot be decoded comes back unchanged.

#include <cstddef>
#include <string>

namespace VARNEL {

// Process-wide scheme selector: 0 classic, 1 Itanium ABI; anything else is a fatal error.
extern int mangling_scheme;

// The source form of a mangled name (full: a complete external name rather than a simple or
// type name), or the name itself when it cannot be decoded. The text lives in one process-wide
// buffer that the next call overwrites.
const char *demangle_symbol(const char *name, int full);

// Capacity of that buffer (512 at start; grows, never shrinks).
size_t demangle_buffer_capacity();

// Result of one decoding: the error flag (1 also after an overflow), the overflow flag and the
// buffer size that the whole source form needs.
struct DecodeResult {
  int error;
  int overflow;
  size_t required;
};

// Decodes with the selected scheme into buf (size bytes, terminator included).
DecodeResult decode_name(const char *name, char *buf, size_t size, int full);
DecodeResult decode_classic(const char *name, char *buf, size_t size, int full);
DecodeResult decode_abi(const char *name, char *buf, size_t size, int full);

// The ABI's demangling interface: the source form in buf (grown with realloc when too small, its
// new length stored in *length) or in a fresh malloc'd buffer when buf is null; null on failure.
// Status: 0 success, -1 allocation failure, -2 not a valid mangled name, -3 invalid arguments.
char *abi_demangle(const char *mangled, char *buf, size_t *length, int *status);

// Bounded output of one decoding. Characters that do not fit are counted but not stored; the
// first error suppresses everything after it.
struct DecodeState {
  DecodeState(char *buf, size_t size) : out(buf), out_size(size) {}

  void put(char c);
  void put(const std::string &text);
  void raise_error();
  // Terminates the output (unless it overflowed) and reports the result; `extra` is added to the
  // required size (room a decompressed name took in the buffer).
  DecodeResult finish(size_t extra = 0);

  char *out;
  size_t out_size;
  size_t out_count = 0;
  bool overflow = false;
  int suppress = 0;
  bool error = false;
  int error_count = 0;
};

// Shared limits of both schemes: how deep a name may nest and how long a source form may grow
// before the name counts as undecodable (a few bytes of input can otherwise ask for exponentially
// long output).
enum { DEMANGLE_MAX_DEPTH = 256, DEMANGLE_MAX_TEXT = 1 << 16 };

}  // namespace VARNEL
