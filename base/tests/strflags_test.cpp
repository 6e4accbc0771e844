/*
 * Checks STRFLAGS, a set of named boolean flags with descriptions. Reading or setting an
 * unregistered name yields false and does not create it; an entry comes from register_flag or from
 * flag_data with true as second argument.
 */
#include <gtest/gtest.h>

#include "base/CONTAINERS/strflags.h"

namespace {

TEST(Strflags, RegisterLookupAndSet) {
  STRFLAGS f;
  EXPECT_FALSE(f.flag("battrs"));
  EXPECT_FALSE(f.set_flag("battrs", true));
  EXPECT_EQ(f.flag_data("battrs", false), nullptr);
  f.register_flag("battrs", "build attributes", false);
  EXPECT_TRUE(f.set_flag("battrs", true));
  EXPECT_TRUE(f.flag("battrs"));
  EXPECT_FALSE(f.flag("Battrs"));

  // Registering a known name again replaces both description and value, so the true set above is
  // lost.
  f.register_flag("battrs", "attributes of the build", false);
  const STRFLAGS::FLAG* d = f.flag_data("battrs", false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, "battrs");
  EXPECT_EQ(d->description, "attributes of the build");
  EXPECT_FALSE(d->value);

  f.register_flag("optheader", "COFF optional file header", true);
  f.register_flag("dynamic", "ELF .dynamic section", false);
  f.set_all_flags(true);
  EXPECT_TRUE(f.flag("battrs") && f.flag("optheader") && f.flag("dynamic"));
  EXPECT_FALSE(f.flag("symbols"));
  EXPECT_EQ(f.flag_data("symbols", false), nullptr);
  f.set_all_flags(false);
  EXPECT_FALSE(f.flag("optheader"));

  // An entry created by lookup starts false with an empty name field, yet it is found under its
  // key.
  STRFLAGS::FLAG* created = f.flag_data("new", true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->name, "");
  EXPECT_FALSE(created->value);
  EXPECT_TRUE(f.set_flag("new", true));
}

}  // namespace
