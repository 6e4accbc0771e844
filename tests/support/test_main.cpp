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
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/ktest.h"

namespace ktest {
namespace {

// Reports the tests that could not run; see the top of the file.
class COULD_NOT_RUN : public testing::EmptyTestEventListener {
 public:
  explicit COULD_NOT_RUN(bool ci) : ci_(ci) {}

  void OnTestStart(const testing::TestInfo&) override { forget_missing_tools(); }

  // Failures added here still belong to the test: GoogleTest's printer, which runs after this
  // listener at a test's end, reports it as failed.
  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult& result = *test.result();
    const std::string missing = missing_tools();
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
}  // namespace ktest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ktest::COULD_NOT_RUN(ktest::under_ci()));
  return RUN_ALL_TESTS();
}
