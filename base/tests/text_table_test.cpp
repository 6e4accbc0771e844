/*
 * Checks TEXT_TABLE, which collects cell texts and lays them out when printed, and STR_STORAGE,
 * which keeps one copy of equal texts. The tests fill cells, set layout options and compare the
 * whole printed output, trailing blanks included. Column widths not set beforehand are settled by
 * the first print, so the order of filling and printing matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/CONTAINERS/text_table.h"

namespace {

// Prints into a memory stream. The buffer and length are reliable only after fclose, and the
// buffer then belongs to the caller, who must free it.
std::string printed(TEXT_TABLE& t) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  t.print(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

void fill_small(TEXT_TABLE& t) {
  t.set_text(0, 0, "abc");
  t.set_text(0, 1, "x");
  t.set_text(1, 0, "de");
  t.set_text(1, 1, "%s", "yz");
}

TEST(TextTable, PaddingAndIndent) {
  TEXT_TABLE t;
  fill_small(t);
  t.set_indent(4);
  t.set_padding(2);
  EXPECT_EQ(printed(t), "    abc  x \n    de   yz\n");
}

TEST(TextTable, Border) {
  TEXT_TABLE t;
  fill_small(t);
  t.set_border(true);
  EXPECT_EQ(printed(t), "+-----+----+\n| abc | x  |\n+-----+----+\n| de  | yz |\n+-----+----+\n");
  t.set_indent(2);
  EXPECT_EQ(printed(t),
            "  +-----+----+\n  | abc | x  |\n  +-----+----+\n  | de  | yz |\n  +-----+----+\n");
}

TEST(TextTable, WidthsCutAndStick) {
  // A width above 3 gives its last three places to dots when the text is too long: width 5 keeps
  // "ab" and adds "...". Width 3 cuts without dots, and width 0 means the width is taken from the
  // text.
  const struct {
    int width;
    const char* out;
  } cases[] = {{5, "ab...\n"}, {3, "abc\n"}, {8, "abcdefgh\n"}, {10, "abcdefgh  \n"}, {4, "a...\n"}, {0, "abcdefgh\n"}};
  for (const auto& c : cases) {
    TEXT_TABLE t;
    t.set_col_width(0, c.width);
    t.set_text(0, 0, "abcdefgh");
    EXPECT_EQ(printed(t), c.out) << c.width;
  }
  // A width found by a first print stays.
  TEXT_TABLE t;
  t.set_text(0, 0, "ab");
  EXPECT_EQ(printed(t), "ab\n");
  t.set_text(1, 0, "abcdefgh");
  EXPECT_EQ(printed(t), "ab\nab\n");
  EXPECT_EQ(t.col_width(0), 2);
}

TEST(TextTable, Alignments) {
  TEXT_TABLE t;
  t.set_col_width(0, 6);
  t.set_col_align(0, TEXT_TABLE::ALIGN_CENTER);
  t.set_col_width(1, 6);
  t.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
  t.set_col_align(2, TEXT_TABLE::ALIGN_FREE);
  t.set_text(0, 0, "abc");
  t.set_text(0, 1, "abc");
  t.set_text(0, 2, "free\ttext that is long");
  t.set_text(1, 0, "a\tb\nc");
  t.set_padding(1);
  // Centering "abc" in 6 leaves 3 blanks, 1 before and 2 after. Tab and line feed become blanks in
  // a fixed-width cell, while the free column keeps its tab and its width of 0.
  EXPECT_EQ(printed(t), " abc      abc free\ttext that is long\na b c         \n");
  EXPECT_EQ(t.col_width(2), 0);
}

TEST(TextTable, SizesAndNullTexts) {
  TEXT_TABLE t;
  EXPECT_EQ(t.nrows(), 0);
  EXPECT_EQ(t.ncols(), 0);
  EXPECT_EQ(printed(t), "");
  t.set_border(true);
  t.set_indent(3);
  EXPECT_EQ(printed(t), "   +\n");
  t.clear();
  // A null text still extends the table: cell (2, 1) makes 3 rows and 2 columns.
  t.set_text(2, 1, nullptr);
  EXPECT_EQ(t.nrows(), 3);
  EXPECT_EQ(t.ncols(), 2);
  EXPECT_EQ(t.text(2, 1), nullptr);
  TEXT_TABLE big;
  big.set_text(200, 20, "x");
  // Capacity runs ahead of the size in use: index 200 gives 201 rows within a capacity of 1024.
  EXPECT_EQ(big.row_capacity(), 1024);
  EXPECT_EQ(big.col_capacity(), 64);
  EXPECT_EQ(big.nrows(), 201);
  EXPECT_EQ(big.ncols(), 21);
  EXPECT_STREQ(big.text(200, 20), "x");
  big.set_text(3, 70, "y");  // growing columns keeps the old cells
  EXPECT_EQ(big.col_capacity(), 256);
  EXPECT_STREQ(big.text(200, 20), "x");
  EXPECT_STREQ(big.text(3, 70), "y");
  TEXT_TABLE col;
  col.set_col_align(3, 2);
  EXPECT_EQ(col.nrows(), 1);
  EXPECT_EQ(col.ncols(), 4);
}

TEST(TextTable, AppendRowsColsAndCopy) {
  TEXT_TABLE a, b;
  a.set_text(0, 0, "a0");
  a.set_text(1, 0, "a1");
  a.set_text(2, 0, "a2");
  // The text passes through formatting, so "100%%" is stored as "100%". Appending must copy that
  // stored text and not format it a second time.
  b.set_text(0, 0, "100%%");
  b.set_text(1, 0, "b1");
  a.append_rows(b);
  EXPECT_EQ(a.nrows(), 5);
  EXPECT_STREQ(a.text(3, 0), "100%");
  EXPECT_STREQ(a.text(4, 0), "b1");
  // The two rows of b land in rows 0 and 1 of a new column, and the cells below them stay null.
  a.append_cols(b);
  EXPECT_EQ(a.ncols(), 2);
  EXPECT_STREQ(a.text(0, 1), "100%");
  EXPECT_EQ(a.text(2, 1), nullptr);
  EXPECT_EQ(printed(a), "a0  100%\na1  b1  \na2      \n100%    \nb1      \n");

  TEXT_TABLE c;
  c.set_indent(2);
  c.set_padding(3);
  c.set_col_width(1, 4);
  c.set_col_align(1, 2);
  c.set_text(0, 0, "k");
  c.set_text(0, 1, "v");
  TEXT_TABLE d(c);
  EXPECT_EQ(printed(d), printed(c));
  EXPECT_EQ(printed(d), "  k      v\n");
  TEXT_TABLE e;
  e = d;
  const TEXT_TABLE& same = e;  // self-assignment through a second name
  e = same;
  EXPECT_EQ(printed(e), "  k      v\n");
  // Clearing also drops the indent of 2, so the next print starts at the margin.
  e.clear();
  e.set_text(0, 0, "k");
  EXPECT_EQ(printed(e), "k\n");
}

TEST(StrStorage, EqualTextsShareOneCopy) {
  STR_STORAGE s;
  const char* a = s.sstr_value("text");
  std::string other = "text";
  // This compares addresses, not characters: a different buffer with equal text must lead to the
  // same stored copy.
  EXPECT_EQ(s.sstr_value(other.c_str()), a);
  EXPECT_EQ(s.count(), 1u);
  TEXT_TABLE t;
  t.set_text(0, 0, "%d", 5);
  t.set_text(0, 1, "5");
  EXPECT_EQ(t.text(0, 0), t.text(0, 1));
}

}  // namespace
