// A program that writes files through OUTPUT_FILE and called guard_signals first, stopped by
// SIGINT, SIGTERM or SIGHUP while it writes: it ends as the signal ends a program, the files it
// had made whole stay, the files it was writing leave no temporary and their destinations keep
// their bytes. A stop signal it was started ignoring stays ignored.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "base/FILEIO/output_file.h"
#include "tests/support/ktest.h"
#include "tests/support/test_files.h"

namespace {

std::string fresh_folder() {
  char pattern[] = "/tmp/kbase-output-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return "";
  ktest::remove_at_exit(dir);
  return dir;
}

const char kThere[] = "the file that was there\n";

// In a child: guard_signals (after `before`), done.out written whole, then two files being
// written (a.out over a file that was there, b.out new), then `signal` raised. The child's wait
// status.
int stopped_while_writing(const std::string& dir, int signal, void (*before)()) {
  const pid_t child = fork();
  if (child == 0) {
    if (before) before();
    OUTPUT_FILE::guard_signals();
    {
      OUTPUT_FILE done((dir + "/done.out").c_str());
      if (!done.open("w") || std::fputs("made whole\n", done.stream()) < 0 || !done.commit()) _exit(90);
    }
    auto a = std::make_unique<OUTPUT_FILE>((dir + "/a.out").c_str());
    auto b = std::make_unique<OUTPUT_FILE>((dir + "/b.out").c_str());
    if (!a->open("w") || !b->open("w")) _exit(91);
    for (OUTPUT_FILE* f : {a.get(), b.get()})
      if (std::fputs("half written\n", f->stream()) < 0 || std::fflush(f->stream()) != 0) _exit(92);
    std::raise(signal);
    // A signal that did not end the program: the files are made whole.
    const bool committed = a->commit() && b->commit();
    _exit(committed ? 0 : 93);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

TEST(OutputFile, AStopSignalLeavesNoTemporary) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string dir = fresh_folder();
    ASSERT_FALSE(dir.empty());
    ktest::write_file(dir + "/a.out", kThere);
    const int status = stopped_while_writing(dir, signal, nullptr);
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    const std::map<std::string, std::string> expected = {{"a.out", kThere}, {"done.out", "made whole\n"}};
    EXPECT_EQ(ktest::directory_files(dir), expected);
  }
}

TEST(OutputFile, AStopSignalTheProgramWasStartedIgnoringStaysIgnored) {
  const std::string dir = fresh_folder();
  ASSERT_FALSE(dir.empty());
  ktest::write_file(dir + "/a.out", kThere);
  const int status = stopped_while_writing(dir, SIGHUP, [] { std::signal(SIGHUP, SIG_IGN); });
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::map<std::string, std::string> expected = {
      {"a.out", "half written\n"}, {"b.out", "half written\n"}, {"done.out", "made whole\n"}};
  EXPECT_EQ(ktest::directory_files(dir), expected);
}

}  // namespace
