/*
 * Pins the exact build name, so changing the string fails here.
 */
#include <gtest/gtest.h>

#include "base/build_info.h"

TEST(BuildInfo, HasName) { EXPECT_STREQ(korrin_build_name(), "korrin tools"); }
