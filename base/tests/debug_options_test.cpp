/*
 * Checks named debug options from registration through parsing to lookup. Handles built from a
 * name and the process functions meet in one global table, so a value set through one is read
 * through the other. The table outlives each test, so later tests see earlier entries and measure
 * growth from the size they find.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/DEBUG/debug_options.h"

namespace {

// Registered during static initialisation, as modules do.
register_option mot_debug("debug:mot");
register_option mot_again("debug:mot");
register_option comdat("disable:dwarf_comdat");

TEST(DebugOptions, RegistrationSharesNames) {
  EXPECT_EQ(mot_debug.name(), mot_again.name());
  EXPECT_TRUE(register_option::is_registered("debug:mot"));
  EXPECT_FALSE(register_option::is_registered("debug:other"));
  int count = 0;
  // Registering a name twice must leave one entry in the options list, so the scan counts exact
  // matches.
  for (int i = 0; i < register_option::num; ++i) count += std::strcmp(register_option::options[i], "debug:mot") == 0;
  EXPECT_EQ(count, 1);
}

TEST(DebugOptions, ValuesAndPassQueries) {
  EXPECT_FALSE(static_cast<bool>(mot_debug));
  EXPECT_EQ(static_cast<int>(mot_debug), 0);
  // Reading an unset option gives 0 without creating an entry, so nothing may set debug:mot before
  // this test. An entry holding 0 also reads as false, and only assoc_find tells the two apart.
  EXPECT_EQ(assoc_find("debug:mot"), nullptr);
  process_debug_option("debug:mot", 0);
  EXPECT_NE(assoc_find("debug:mot"), nullptr);
  EXPECT_FALSE(static_cast<bool>(mot_debug));
  process_debug_option("debug:mot", 3);
  EXPECT_TRUE(static_cast<bool>(mot_again));
  EXPECT_EQ(static_cast<int>(mot_debug), 3);
  EXPECT_EQ(pass_debug("mot"), 3);

  EXPECT_FALSE(pass_disable("dwarf_comdat"));
  comdat = 1;
  EXPECT_TRUE(pass_disable("dwarf_comdat"));
  EXPECT_EQ(pass_enable("dwarf_comdat"), 0);
  process_debug_option("enable:x", 9);
  EXPECT_EQ(pass_enable("x"), 9);
}

TEST(DebugOptions, ListParsing) {
  // A bare name means 1, and values follow C prefixes: 0x10 is 16 and 010 is octal 8.
  process_debug_option_list("debug", "a,b=0x10,c=7,d=010");
  EXPECT_EQ(pass_debug("a"), 1);
  EXPECT_EQ(pass_debug("b"), 16);
  EXPECT_EQ(pass_debug("c"), 7);
  EXPECT_EQ(pass_debug("d"), 8);
  process_debug_option_list("debug", "e,,");
  EXPECT_EQ(pass_debug("e"), 1);
  // The empty items in "e,," are not skipped: they are stored under the kind with an empty name.
  EXPECT_NE(assoc_find("debug:"), nullptr);
  // Long kinds and names are composed whole.
  std::string longname(600, 'n');
  process_debug_option_list("enable", (longname + "=5").c_str());
  EXPECT_EQ(pass_enable(longname.c_str()), 5);
  // "enable:" and 505 letters make 512 characters, so a name cut at that length would be found
  // here.
  EXPECT_EQ(pass_enable(longname.substr(0, 505).c_str()), 0);
}

TEST(DebugOptions, TableGrowsInStepsOfHundred) {
  int before = assoc_top;
  for (int i = 0; i < 250; ++i) process_debug_option(("grow:" + std::to_string(i)).c_str(), i + 1);
  EXPECT_EQ(assoc_top, before + 250);
  EXPECT_EQ(assoc_size, assoc_top);
  for (int i = 0; i < 250; ++i) {
    const assoc_entry* e = assoc_find(("grow:" + std::to_string(i)).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, i + 1);
  }
  // Strictly ascending names prove both the sort order and the absence of duplicates.
  for (int i = 1; i < assoc_top; ++i) EXPECT_LT(std::strcmp(assoc_array[i - 1].name, assoc_array[i].name), 0);
}

TEST(DebugOptions, GrowTableSteps) {
  void* array = nullptr;
  int counter = 0;
  grow_table(&array, &counter, 8);
  EXPECT_NE(array, nullptr);
  void* first = array;
  for (int i = 1; i < 100; ++i) grow_table(&array, &counter, 8);
  EXPECT_EQ(array, first);
  EXPECT_EQ(counter, 100);
  // Byte 799 is the last of 100 elements of 8 bytes, so the write shows that the first step gave
  // the full room.
  static_cast<char*>(array)[799] = 1;
  grow_table(&array, &counter, 8);  // the 101st: room for 200
  static_cast<char*>(array)[1599] = 1;
  EXPECT_EQ(static_cast<char*>(array)[799], 1);
  std::free(array);
}

TEST(DebugOptions, DumpSortsNames) {
  register_option b("zz:last");
  register_option a("aa:first");
  testing::internal::CaptureStdout();
  register_option::dump();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 24), "Registered options are:\n");
  EXPECT_LT(out.find("--aa:first\n"), out.find("--debug:mot\n"));
  EXPECT_LT(out.find("--disable:dwarf_comdat\n"), out.find("--zz:last\n"));
}

TEST(DebugOptions, Strsep) {
  char text[] = "x,,y";
  char* p = text;
  EXPECT_STREQ(KSTR::strsep(&p, ","), "x");
  // Adjacent delimiters yield an empty field instead of being merged.
  EXPECT_STREQ(KSTR::strsep(&p, ","), "");
  EXPECT_STREQ(KSTR::strsep(&p, ","), "y");
  EXPECT_EQ(KSTR::strsep(&p, ","), nullptr);
  EXPECT_EQ(KSTR::strsep(nullptr, ","), nullptr);
}

}  // namespace
