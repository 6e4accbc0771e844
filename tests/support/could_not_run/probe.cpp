// The test program of the CTest project beside it: a test that skips for want of a tool, one that
// passes without a tool it looked for, one that does not apply here, one that runs.
#include <gtest/gtest.h>

#include "tests/support/ktest.h"

namespace {

const char* const kAbsent = "korrin-absent-tool";

TEST(Probe, SkipsForAMissingTool) {
  if (!ktest::have_tool(kAbsent)) GTEST_SKIP();
  ADD_FAILURE() << kAbsent << " is on PATH";
}

TEST(Probe, PassesWithoutAToolItLookedFor) {
  EXPECT_TRUE(ktest::have_tool("sh"));
  if (ktest::have_tool(kAbsent)) ADD_FAILURE() << kAbsent << " is on PATH";
}

TEST(Probe, DoesNotApplyHere) { GTEST_SKIP() << ktest::kDoesNotApplyHere << "a probe"; }

TEST(Probe, Runs) { EXPECT_TRUE(ktest::have_tool("sh")); }

}  // namespace
