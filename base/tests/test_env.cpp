// The error limit would end a test binary that checks many failing reads; the
// tests of the limit itself set it back in a child process.
#include <climits>

#include "base/DIAG/diag.h"

namespace {
[[maybe_unused]] const bool raised = [] {
  DIAGNOSTIC::max_errors_m = INT_MAX;
  return true;
}();
}  // namespace
