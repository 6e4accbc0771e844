// Runs the built simulator as a subprocess and collects what it writes and how it ends.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ktest.h"
#include "tests/support/test_files.h"

namespace simtest {

struct RunResult {
  int status = -1;  // exit status as the shell sees it (exit(-1) gives 255); -1 when killed
  int signal = 0;   // the signal that ended the run, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Time limit of one simulator run in seconds: most of the CTest limit of the test (KORRIN_TEST_TIMEOUT,
// a CMake cache variable), so that a run that hangs is reported here as a timeout.
#ifndef KORRIN_TEST_TIMEOUT
#define KORRIN_TEST_TIMEOUT 300
#endif
constexpr unsigned kRunTimeLimit = KORRIN_TEST_TIMEOUT * 4 / 5 > 0 ? KORRIN_TEST_TIMEOUT * 4 / 5 : 1;

using ktest::read_file;
using ktest::write_file;

// A text against its golden file in the source tree; KORRIN_UPDATE_GOLDEN=1 writes the file instead.
inline void expect_golden_file(const std::string& path, const std::string& text) {
  const char* update = std::getenv("KORRIN_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    write_file(path, text);
    return;
  }
  const std::string golden = read_file(path);
  ASSERT_FALSE(golden.empty()) << "no golden file " << path;
  EXPECT_EQ(text, golden) << path;
}

using ktest::directory_files;  // the files in a folder (not below it), by name, with their contents

// A fresh empty directory for one test, removed when the test process ends if the test did not.
inline std::string make_temp_dir() {
  std::string pattern = "/tmp/ksim-frontend-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* dir = mkdtemp(buffer.data());
  if (!dir) return "/tmp";
  ktest::remove_at_exit(dir);
  return dir;
}

// A simulator run started by start_simulator and not yet waited for.
struct StartedRun {
  pid_t child = -1;
  std::string dir;  // where its standard output and error go
  std::vector<std::string> args;
};

// Starts `simulator args...` in `cwd` (the current directory when empty), with argv[0] set to
// `argv0` when given, once `prepare` (when given) succeeded in the new process (a limit, a user:
// tests/support/child_process.h; status 123 when it failed); finish_simulator waits for it. A run
// still going after kRunTimeLimit seconds is killed.
inline StartedRun start_simulator(const std::vector<std::string>& args, const std::string& cwd = "",
                                  const std::string& argv0 = "", const std::function<bool()>& prepare = nullptr) {
  StartedRun run{-1, make_temp_dir(), args};
  const std::string out_path = run.dir + "/stdout", err_path = run.dir + "/stderr";
  run.child = fork();
  if (run.child == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(120);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    if (prepare && !prepare()) _exit(123);
    std::vector<std::string> all;
    all.push_back(argv0.empty() ? std::string(KORRIN_SIMULATOR) : argv0);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    alarm(kRunTimeLimit);  // the simulator leaves SIGALRM alone: it ends the run
    execv(KORRIN_SIMULATOR, argv.data());
    _exit(122);
  }
  return run;
}

// Waits for a started run and collects what it wrote and how it ended; a run killed at its time
// limit is a test failure that says so.
inline RunResult finish_simulator(const StartedRun& run) {
  const std::string out_path = run.dir + "/stdout", err_path = run.dir + "/stderr";
  RunResult r;
  int wstatus = 0;
  if (waitpid(run.child, &wstatus, 0) == run.child) {
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  }
  r.timed_out = r.signal == SIGALRM;
  if (r.timed_out) {
    std::string line;
    for (const std::string& a : run.args) line += " " + a;
    ADD_FAILURE() << "timeout: the simulator run did not end within " << kRunTimeLimit
                  << " s (KORRIN_TEST_TIMEOUT " << KORRIN_TEST_TIMEOUT << "):" << line;
  }
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  rmdir(run.dir.c_str());
  return r;
}

// Runs `simulator args...` in `cwd` and waits for it (see start_simulator).
inline RunResult run_simulator(const std::vector<std::string>& args, const std::string& cwd = "",
                               const std::string& argv0 = "", const std::function<bool()>& prepare = nullptr) {
  return finish_simulator(start_simulator(args, cwd, argv0, prepare));
}

// Several runs, at most `at_once` of them at a time, each with its own arguments and directory;
// the results in the same order.
struct RunRequest {
  std::vector<std::string> args;
  std::string cwd;
};
inline std::vector<RunResult> run_simulators(const std::vector<RunRequest>& requests, size_t at_once) {
  std::vector<RunResult> results(requests.size());
  std::vector<StartedRun> started(requests.size());
  size_t next = 0, done = 0;
  while (done < requests.size()) {
    while (next < requests.size() && next - done < at_once) {
      started[next] = start_simulator(requests[next].args, requests[next].cwd);
      ++next;
    }
    results[done] = finish_simulator(started[done]);
    ++done;
  }
  return results;
}

inline std::string shared_program(const std::string& folder, const std::string& name) {
  return std::string(KORRIN_SHARED_DIR) + "/programs/" + folder + "/" + name;
}

}  // namespace simtest
