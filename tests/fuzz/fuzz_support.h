// Support shared by the fuzz harnesses: every input is written to a file in a scratch folder
// (the readers under test open files by name), and the simulator's way of ending on bad input
// (exit with a message) is turned into a return from the harness call, so one process can try
// many inputs. A harness that must see exits as failures simply does not use fuzz_call.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace fuzz {

// The scratch folder of this process (made on first use, removed at normal process end).
const std::string& scratch_dir();

// Writes the input to `name` inside the scratch folder and answers its path.
std::string write_input(const char* name, const uint8_t* data, size_t size);

// Where an intercepted exit returns to; null when exits are real.
extern std::jmp_buf* exit_jump;

// With fuzz_files.cpp: after a FUZZ_CALL, closes the streams that an exit abandoned (all opened
// during the call and still open, but those in `keep`, which the program's settings own).
void settle_files(bool exited, std::initializer_list<FILE*> keep = {});
// With fuzz_files.cpp: files opened for writing go to /dev/null, only regular files are read.
extern bool sandbox_files;

}  // namespace fuzz

// Runs `body`; true when it returned, false when it called exit (which then did not end the
// process). Objects that `body` left behind on the way out are not destroyed: harnesses that
// use this run with leak detection off.
#define FUZZ_CALL(body)                    \
  ([&]() -> bool {                         \
    std::jmp_buf here_;                    \
    if (setjmp(here_) != 0) {              \
      fuzz::exit_jump = nullptr;           \
      return false;                        \
    }                                      \
    fuzz::exit_jump = &here_;              \
    body;                                  \
    fuzz::exit_jump = nullptr;             \
    return true;                           \
  }())
