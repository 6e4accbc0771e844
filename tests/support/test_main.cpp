// The main of every GoogleTest program of the tree (cmake/korrin.cmake links it in place of
// gtest_main).
//
// A test that could not run here (it skipped, mostly because a tool it needs is missing) stays a
// skip on a developer's machine, with a line that says why; CTest's summary counts those lines
// (tests/support/skipped_summary.cmake). Under CI (CI=true) it fails instead, naming what it
// missed: CI's set-up installs every tool the tests use, so a test that did not run is a check
// that CI did not make. For the same reason a test that passed without a tool it looked for (a
// check it left out where the tool is missing) fails under CI. A test that skips because it does
// not apply to the build or host (ktest::kDoesNotApplyHere) stays a skip.
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ktest.h"

namespace ktest {
namespace {

std::mutex missing_lock;
std::set<std::string> missing_tools;  // found missing since the running test started

std::string missing_list() {
  std::lock_guard<std::mutex> hold(missing_lock);
  std::string list;
  for (const std::string& tool : missing_tools) list += (list.empty() ? "" : ", ") + tool;
  return list;
}

// Reports the tests that could not run; see the top of the file.
class COULD_NOT_RUN : public testing::EmptyTestEventListener {
 public:
  explicit COULD_NOT_RUN(bool ci) : ci_(ci) {}

  void OnTestStart(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(missing_lock);
    missing_tools.clear();
  }

  // Failures added here still belong to the test: GoogleTest's printer, which runs after this
  // listener at a test's end, reports it as failed.
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult& result = *test.result();
    const std::string missing = missing_list();
    const std::string missing_note = missing.empty() ? "" : " (missing: " + missing + ")";
    if (result.Skipped()) {
      std::string why;
      bool applies = false;
      for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (!part.skipped()) continue;
        const std::string message = part.message();
        if (message.compare(0, std::strlen(kDoesNotApplyHere), kDoesNotApplyHere) != 0) applies = true;
        if (!message.empty()) why += (why.empty() ? "" : " / ") + message;
      }
      if (why.empty()) why = "no reason given";
      if (ci_ && applies) {
        ADD_FAILURE() << "Could not run here, a failure under CI: " << why << missing_note;
      } else {
        std::printf("Could not run here (skipped): %s%s\n", why.c_str(), missing_note.c_str());
        std::fflush(stdout);
      }
    } else if (ci_ && !missing.empty() && !result.Failed()) {
      ADD_FAILURE() << "Passed without " << missing << ", leaving out the checks that need it: a failure under CI";
    }
  }

 private:
  bool ci_;
};

}  // namespace

bool have_tool(const std::string& tool) {
  const std::string command = "command -v '" + tool + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  std::lock_guard<std::mutex> hold(missing_lock);
  missing_tools.insert(tool);
  return false;
}

bool under_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value(ci);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !value.empty() && value != "0" && value != "false";
}

namespace {

std::mutex exit_folders_lock;
std::vector<std::string>* exit_folders;  // never destroyed: the exit handler reads it
pid_t exit_folders_owner;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);  // a folder once it is empty (the walk gives what it holds first)
  return 0;
}

void remove_exit_folders() {
  if (getpid() != exit_folders_owner) return;
  for (const std::string& dir : *exit_folders) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void remove_at_exit(const std::string& dir) {
  std::lock_guard<std::mutex> hold(exit_folders_lock);
  if (!exit_folders) {
    exit_folders = new std::vector<std::string>;
    exit_folders_owner = getpid();
    std::atexit(remove_exit_folders);
  }
  exit_folders->push_back(dir);
}

}  // namespace ktest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ktest::COULD_NOT_RUN(ktest::under_ci()));
  return RUN_ALL_TESTS();
}
