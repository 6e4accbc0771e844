#pragma once
// Test support for mutation fuzzing: byte mutations of a valid file, and a
// runner that reads each mutant in a child process, so that the library may
// end the program on an error it reports (status 1) while a crash, a
// sanitizer report or a hang is caught as a failure.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

// A test binary that fuzzes links sanitizer_options.cpp, so that sanitizer
// reports end a child with their own status, apart from the library's 1.

namespace fuzz {

// One mutant: flipped bits, random bytes, stretched or zeroed words, or a cut.
inline std::vector<uint8_t> mutate(const std::vector<uint8_t>& in, std::mt19937& rng) {
  std::vector<uint8_t> out = in;
  if (out.empty()) return out;
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    size_t at = rng() % out.size();
    switch (rng() % 6) {
      case 0: out[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: out[at] = static_cast<uint8_t>(rng()); break;
      case 2: out[at] = 0xFF; break;
      case 3: out[at] = 0; break;
      case 4:  // a word of all ones or a large number
        for (size_t i = at; i < at + 4 && i < out.size(); ++i) out[i] = (rng() & 1) ? 0xFF : 0x7F;
        break;
      case 5:
        if (rng() % 4 == 0) out.resize(at + 1);
        break;
    }
  }
  return out;
}

// Runs `body` in a child with its output thrown away; true when it ended by
// itself with status 0 or 1 within the time limit. Otherwise `why` says how.
inline bool survives(const std::function<void()>& body, unsigned seconds, std::string* why) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(90);
    if (!std::getenv("VARNEL_FUZZ_VERBOSE") && !std::freopen("/dev/null", "w", stderr)) _exit(91);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) return true;
  if (WIFSIGNALED(status))
    *why = WTERMSIG(status) == SIGALRM ? "hang (time limit)" : "signal " + std::to_string(WTERMSIG(status));
  else
    *why = "exit status " + std::to_string(WEXITSTATUS(status));
  return false;
}

// The number of mutants: VARNEL_FUZZ_COUNT, or the given default.
inline int mutant_count(int fallback) {
  const char* n = std::getenv("VARNEL_FUZZ_COUNT");
  return n ? std::atoi(n) : fallback;
}

}  // namespace fuzz
