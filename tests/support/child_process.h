#pragma once
// Child processes for tests of failures a process meets from outside: a disk that fills while a
// file is written, a folder the process may not write. The test forks a child, prepares it (the
// limit, the user) and has it do the work there (in_child), or starts a program under it.

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define KORRIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORRIN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KORRIN_ADDRESS_SANITIZER
#define KORRIN_ADDRESS_SANITIZER 0
#endif

#if KORRIN_ADDRESS_SANITIZER
// The address sanitizer's allocator: the bytes its heap holds, and hooks it calls on every
// allocation (its header is not installed with every compiler).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace ktest {

// `ulimit -f` as a shell sets it for the programs it starts: this process writes no file past
// `bytes`, and SIGXFSZ keeps its default action, which ends a program that writes past the limit
// unless the program sees to it itself. False when the limit cannot be set.
inline bool limit_file_size_as_shell(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_DFL);
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A disk that fills while this process writes a file itself: no file past `bytes`, and a write
// past that fails (EFBIG) instead of ending the process. False when the limit cannot be set.
inline bool limit_file_size(rlim_t bytes) {
  if (!limit_file_size_as_shell(bytes)) return false;
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

// A process that may not write a folder it does not own: the tests run as root, whom no folder
// mode stops, so the process becomes the unprivileged user "nobody" (a user who is not root stays
// as it is). False where it cannot give up its privileges.
inline bool unprivileged() {
  if (geteuid() != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() == uid;
}

// The exit status of a process that limit_memory stopped (under the address sanitizer).
constexpr int MEMORY_LIMIT_STATUS = 86;

// This process may hold `bytes` of memory. Without the address sanitizer its address space is
// limited to that: an allocation past it fails (std::bad_alloc, which ends the process where
// nobody catches it). The sanitizer reserves terabytes of address space for itself, so there the
// process ends (MEMORY_LIMIT_STATUS) as soon as an allocation asks for more than `bytes`, or
// leaves its heap holding more than `bytes` beyond what it held when the limit was set: the
// memory the process asks for is checked, not the memory it touches. False when the limit cannot
// be set.
inline bool limit_memory(size_t bytes) {
#if KORRIN_ADDRESS_SANITIZER
  static size_t base = 0, limit = 0;
  base = __sanitizer_get_current_allocated_bytes();
  limit = bytes;
  auto on_malloc = [](const volatile void*, size_t size) {
    if (size > limit || __sanitizer_get_current_allocated_bytes() > base + limit) _exit(MEMORY_LIMIT_STATUS);
  };
  auto on_free = [](const volatile void*) {};
  return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
#else
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

// How a child of in_child_within ended.
struct CHILD_END {
  std::optional<std::string> answer;  // none when `prepare` failed or the child did not end normally
  bool timed_out = false;             // still running at the time limit, and killed then
  int status = 0;                     // its wait status
  std::optional<std::string> thrown;  // what an exception that left `prepare` or `body` said
};

// Runs `body` in a child process once `prepare` succeeded there, for at most `seconds` (0: no
// limit): the child's answer, as text, or how it ended without one (an exception that leaves
// either ends the child, which never returns into the test).
inline CHILD_END in_child_within(unsigned seconds, const std::function<bool()>& prepare,
                                 const std::function<std::string()>& body) {
  CHILD_END end;
  int fds[2];
  if (pipe(fds) != 0) return end;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return end;
  }
  if (pid == 0) {
    // The child never returns into the test: an exception ends it too (with its text).
    close(fds[0]);
    std::string answer;
    int status = 0;
    try {
      answer = prepare() ? "=" + body() : "!";
    } catch (const std::exception& e) {
      answer = std::string("x") + e.what();
      status = 1;
    } catch (...) {
      answer = "x(an exception of no standard type)";
      status = 1;
    }
    ssize_t w = write(fds[1], answer.data(), answer.size());
    _exit(w == static_cast<ssize_t>(answer.size()) ? status : 1);
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string answer;
  char buf[512];
  for (;;) {
    int wait_ms = -1;
    if (seconds) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        end.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;  // the deadline, seen above
    ssize_t r = read(fds[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    answer.append(buf, static_cast<size_t>(r));
  }
  close(fds[0]);
  if (end.timed_out) kill(pid, SIGKILL);
  while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
  }
  if (!end.timed_out && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0 && !answer.empty() && answer[0] == '=')
    end.answer = answer.substr(1);
  if (!answer.empty() && answer[0] == 'x') end.thrown = answer.substr(1);
  return end;
}

// in_child_within without a time limit: the answer alone.
inline std::optional<std::string> in_child(const std::function<bool()>& prepare,
                                           const std::function<std::string()>& body) {
  return in_child_within(0, prepare, body).answer;
}

}  // namespace ktest
