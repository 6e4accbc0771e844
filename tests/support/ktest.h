#pragma once
// What every test program of the tree shares (tests/support/ktest.cpp); the GoogleTest programs
// report the tools their tests missed from their main (tests/support/test_main.cpp).

#include <string>

namespace ktest {

// True where `tool` is a command on PATH. A tool found missing is remembered for the test that
// looked: when that test skips, it names the tool, and under CI a test that went without it fails
// (test_main.cpp).
bool have_tool(const std::string& tool);

// The tools have_tool found missing since forget_missing_tools was last called, as a list
// ("llvm-dwarfdump, qemu-arm"; "" when none).
std::string missing_tools();
void forget_missing_tools();

// Put first in the message of a skip for a test that does not apply to this build or host (one
// that needs what a sanitizer build cannot give, say), as against one that could not run for want
// of a tool: it stays a skip under CI.
//   GTEST_SKIP() << ktest::kDoesNotApplyHere << "a memory limit does not fit the address sanitizer";
inline constexpr char kDoesNotApplyHere[] = "does not apply here: ";

// True when the environment says the tests run in CI: CI set to anything but empty, 0 or false
// (CI=true). tests/support/could_not_run.sh reads it the same way.
bool under_ci();

// Removes the folder `dir`, with all it holds, when this process ends by exit or a return from
// main (a child forked from it leaves the folder to its parent): the test folders go this way, so
// that a run leaves nothing behind, also where a test stopped before its own clean-up.
void remove_at_exit(const std::string& dir);

}  // namespace ktest
