// Linked into every test binary of Varnel's library: the process-wide reporter
// gets an error limit that expected application errors cannot reach.
#include <gtest/gtest.h>

#include "winbuild/loader/tests/umsg_capture.h"

namespace {
class UmsgEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { umsg_test_limits(); }
};
const ::testing::Environment* const umsg_env = ::testing::AddGlobalTestEnvironment(new UmsgEnvironment);
}  // namespace
