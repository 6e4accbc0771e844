// Linked into the harnesses that use FUZZ_CALL, with -Wl,--wrap=exit: an exit during FUZZ_CALL
// returns to the harness instead of ending the process.
#include "tests/fuzz/fuzz_support.h"

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (std::jmp_buf* to = fuzz::exit_jump) {
    fuzz::exit_jump = nullptr;
    std::longjmp(*to, 1);
  }
  __real_exit(status);
}

// An exit turned into a return leaves the objects of the abandoned frames behind: these
// harnesses look for leaks nowhere, also not at the end of the process.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
