#pragma once
// Child processes for tests of failures a process meets from outside: a disk that fills while a
// file is written, a folder the process may not write. The test forks a child, prepares it (the
// limit, the user) and has it do the work there (in_child), or starts a program under it.

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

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

// Runs `body` in a child process once `prepare` succeeded there: the child's answer, as text;
// none when `prepare` failed or the child did not end normally.
inline std::optional<std::string> in_child(const std::function<bool()>& prepare,
                                           const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string answer = prepare() ? "=" + body() : "!";
    ssize_t w = write(fds[1], answer.data(), answer.size());
    _exit(w == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string answer;
  char buf[512];
  ssize_t r;
  while ((r = read(fds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(r));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty() || answer[0] != '=') return std::nullopt;
  return answer.substr(1);
}

}  // namespace ktest
