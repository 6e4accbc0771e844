// Control-C from the keyboard, end to end: a program that loops for ever gets SIGINT twice. Two
// presses 200 ms apart end the run with status 1 (however many cycles lie between them); two
// presses further apart than both 2 s and 3,000,000 cycles print the status twice and the run goes
// on. A run stopped by a signal (Control-C twice, SIGTERM, SIGHUP) while it writes its profiles
// leaves none of them half written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/frontend/tests/peripheral_program.h"
#include "sim/frontend/tests/run_simulator.h"

namespace {

using namespace periph_test;
using namespace std::chrono_literals;

// How long a run may take to end after the signal that ends it (it ends inside the handler).
constexpr std::chrono::seconds kEndLimit(simtest::kRunTimeLimit / 10 > 0 ? simtest::kRunTimeLimit / 10 : 1);

// A branch to itself with its five delay slots: the program never ends.
Program endless_loop() {
  Program p;
  p.main = {branch(kText, kText), enc::nop(5), enc::nop(), enc::nop()};
  p.cio_word = 2;
  p.exit_word = 3;
  return p;
}

// The simulator started in the background, its output in files of `dir`.
class BackgroundRun {
 public:
  // `simulator options... program`.
  BackgroundRun(const std::string& dir, const std::string& program, const std::vector<std::string>& options = {})
      : out_(dir + "/stdout"), err_(dir + "/stderr") {
    std::vector<std::string> args = {KORRIN_SIMULATOR};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(program);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      alarm(simtest::kRunTimeLimit);  // a run that is never stopped ends here
      execv(KORRIN_SIMULATOR, argv.data());
      _exit(122);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the run has started simulating and catches SIGINT and SIGTERM: its handlers are
  // installed at the CPU reset, after the "simulating" line and the opening of its output files,
  // which a loaded host may take a while to reach (a signal sent before would end the process as
  // if it had no handler). The kernel lists the signals a process catches (SigCgt).
  bool wait_until_running() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(simtest::kRunTimeLimit / 2);
    const uint64_t wanted = (uint64_t{1} << (SIGINT - 1)) | (uint64_t{1} << (SIGTERM - 1));
    while (std::chrono::steady_clock::now() < deadline) {
      if (simtest::read_file(out_).find("simulating") != std::string::npos && (caught_signals() & wanted) == wanted)
        return true;
      if (ended()) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void signal(int number) { kill(pid_, number); }

  // The mask of the signals the run catches, as the kernel shows it (0 when it cannot be read).
  uint64_t caught_signals() const {
    const std::string status = simtest::read_file("/proc/" + std::to_string(pid_) + "/status");
    const size_t at = status.find("\nSigCgt:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 9, nullptr, 16);
  }

  // Whether the run has ended; its exit status (-1 when a signal ended it) and the signal that
  // ended it (0 for none) are kept.
  bool ended() {
    if (ended_) return true;
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return false;
    ended_ = true;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    end_signal_ = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return true;
  }
  // Waits up to `limit` for the end of the run.
  bool ended_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return ended();
  }
  int status() const { return status_; }
  int end_signal() const { return end_signal_; }
  std::string err() const { return simtest::read_file(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  int end_signal_ = 0;
};

// The "Cycle:" values of the status blocks on the standard error stream.
std::vector<uint64_t> status_cycles(const std::string& err) {
  static const std::regex cycle_line("\n     Cycle: +([0-9]+)\n");
  std::vector<uint64_t> cycles;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), cycle_line); it != std::sregex_iterator(); ++it)
    cycles.push_back(std::stoull((*it)[1].str()));
  return cycles;
}

class ControlC : public ProgramDirTest {
 protected:
  std::string write_program() {
    const std::string path = dir_ + "/loop.out";
    EXPECT_TRUE(endless_loop().write(path));
    return path;
  }
};

TEST_F(ControlC, SecondPressWithinTwoSecondsEndsTheRun) {
  BackgroundRun run(dir_, write_program());
  ASSERT_TRUE(run.wait_until_running()) << run.err();
  run.signal(SIGINT);
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(run.ended()) << "the first Control-C ended the run: " << run.err();
  run.signal(SIGINT);
  ASSERT_TRUE(run.ended_within(kEndLimit)) << "the second Control-C did not end the run: " << run.err();
  EXPECT_EQ(run.status(), 1) << run.err();
  // One status block: the second press ended the run at once.
  EXPECT_EQ(status_cycles(run.err()).size(), 1u) << run.err();
}

TEST_F(ControlC, PressesFarApartPrintTheStatusTwice) {
  BackgroundRun run(dir_, write_program());
  ASSERT_TRUE(run.wait_until_running()) << run.err();
  run.signal(SIGINT);
  std::this_thread::sleep_for(2500ms);
  run.signal(SIGINT);
  std::this_thread::sleep_for(300ms);
  const std::string err = run.err();
  const std::vector<uint64_t> cycles = status_cycles(err);
  ASSERT_EQ(cycles.size(), 2u) << err;
  // Both limits lie between the presses (a host too slow for 3,000,000 cycles in 2.5 s would end
  // the run by the cycle rule).
  ASSERT_GT(cycles[1] - cycles[0], 3000000u) << err;
  EXPECT_FALSE(run.ended()) << "the run ended with status " << run.status() << ": " << err;
  EXPECT_NE(err.find("** Press Control-C again within 3M cycles to terminate\n"), std::string::npos) << err;
  run.signal(SIGTERM);
  ASSERT_TRUE(run.ended_within(kEndLimit));
  EXPECT_EQ(run.status(), 1);
}

// The profile-viewer files of -time_prof are written beside their destinations for the whole run.
// Each signal that stops the run (Control-C twice, SIGTERM: status 1; SIGHUP: the run ends as
// that signal ends a program) takes them with it: the destinations keep what they held, and no
// temporary is left.
TEST_F(ControlC, ASignalThatStopsTheRunLeavesNoHalfWrittenProfile) {
  const std::string program = write_program();
  const std::string there = "the file that was there\n";
  const struct {
    const char* what;
    std::vector<int> signals;
    int status, end_signal;
  } cases[] = {
      {"Control-C twice", {SIGINT, SIGINT}, 1, 0},
      {"SIGTERM", {SIGTERM}, 1, 0},
      {"SIGHUP", {SIGHUP}, -1, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_ + "/out";
    ASSERT_EQ(std::system(("rm -rf " + out + " && mkdir " + out).c_str()), 0);
    simtest::write_file(out + "/run.d.tip", there);
    BackgroundRun run(dir_, program, {"-time_prof", "100", "-prefix", out + "/run"});
    ASSERT_TRUE(run.wait_until_running()) << run.err();
    // The three files are being written, each beside its destination.
    const auto names = [&out] {
      std::string list;
      for (const auto& f : simtest::directory_files(out)) {
        const bool temporary = f.first.size() > 4 && f.first.compare(f.first.size() - 4, 4, ".tmp") == 0;
        list += (temporary ? f.first.substr(0, f.first.find('.', 1)) + ".*.tmp" : f.first) + " ";
      }
      return list;
    };
    EXPECT_EQ(names(), ".run.*.tmp .run.*.tmp .run.*.tmp run.d.tip ");
    for (size_t k = 0; k < c.signals.size(); ++k) {
      if (k) std::this_thread::sleep_for(200ms);  // two presses, not one (signals of a kind do not queue)
      run.signal(c.signals[k]);
    }
    ASSERT_TRUE(run.ended_within(kEndLimit)) << run.err();
    EXPECT_EQ(run.status(), c.status) << run.err();
    EXPECT_EQ(run.end_signal(), c.end_signal);
    EXPECT_EQ(names(), "run.d.tip ");
    EXPECT_EQ(simtest::read_file(out + "/run.d.tip"), there);
  }
}

}  // namespace
