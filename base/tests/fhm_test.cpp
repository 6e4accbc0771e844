/*
 * Checks a manager that offers more files than it keeps streams open. At most twelve streams are
 * open at a time; when another is needed, the least recently used file is evicted, and a later
 * fp() call reopens it where it stopped. Since fp() may reopen one file and evict another, the
 * order of calls decides which files are open, and the tests trace that order. Some tests use the
 * shared manager behind the fhm_ functions, while others build their own to look at its table and
 * clock.
 */
#include "base/FILEIO/fhm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class FhmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep directories apart when several test processes run at once.
    dir_ = testing::TempDir() + "fhm_test_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string cmd = "mkdir -p " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    std::string cmd = "rm -rf " + dir_;
    std::system(cmd.c_str());
  }
  // Path of file i, holding the text "file <i> ..." when created here.
  std::string path(int i) const { return dir_ + "/f" + std::to_string(i); }
  void make(int i) const {
    FILE *f = std::fopen(path(i).c_str(), "w");
    std::fprintf(f, "file %02d: abcdefghijklmnopqrstuvwxyz\n", i);
    std::fclose(f);
  }
  static std::string slurp(const std::string &name) {
    std::string text;
    FILE *f = std::fopen(name.c_str(), "r");
    // A missing file reads as empty text, so a comparison fails instead of crashing.
    if (f == nullptr) return text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
  }

  std::string dir_;
};

TEST_F(FhmTest, ThirteenFilesThroughTwelveStreams) {
  std::vector<FHM_FILE *> files;
  for (int i = 0; i < 13; i++) {
    make(i);
    FHM_FILE *f = fhm_open(path(i).c_str(), "r");
    ASSERT_NE(f, nullptr);
    files.push_back(f);
  }
  // The 13th open evicted file 0, the least recently used.
  EXPECT_FALSE(files[0]->is_open());
  for (int i = 1; i < 13; i++) EXPECT_TRUE(files[i]->is_open()) << i;

  char word[8] = {};
  // Asking for file 0 reopens it, which needs a place, so file 1 is evicted in turn.
  ASSERT_EQ(std::fread(word, 1, 7, files[0]->fp()), 7u);
  EXPECT_STREQ(word, "file 00");
  EXPECT_TRUE(files[0]->is_open());
  EXPECT_FALSE(files[1]->is_open());  // now the least recently used

  // Evict file 0 by using every other file, then read on where it stopped.
  for (int i = 2; i < 13; i++) ASSERT_NE(files[i]->fp(), nullptr);
  // File 1 is closed, so it must come last: with files 2 to 12 just used, its reopening pushes out
  // file 0.
  ASSERT_NE(files[1]->fp(), nullptr);
  EXPECT_FALSE(files[0]->is_open());
  // Seven bytes of "file 00: ab" were read before the eviction, so the next four are ": ab".
  ASSERT_EQ(std::fread(word, 1, 4, files[0]->fp()), 4u);
  word[4] = '\0';
  EXPECT_STREQ(word, ": ab");
  EXPECT_EQ(files[0]->reopens, 2);

  // These files belong to the shared manager, so they are closed here and do not take places from
  // later users.
  for (FHM_FILE *f : files) EXPECT_EQ(fhm_close(f), 0);
}

TEST_F(FhmTest, LeastRecentlyUsedStaysRightWhenTheClockPassesTwoToThe31) {
  FILE_HANDLE_MANAGER fhm;
  // Starting 5 below the signed 32-bit limit, twelve opens carry the clock past it. A signed
  // 32-bit comparison would then take the newest files for the oldest.
  fhm.access_clock = INT32_MAX - 5;
  std::vector<FHM_FILE *> files;
  for (int i = 0; i < 12; i++) {
    make(i);
    files.push_back(fhm.open(path(i).c_str(), "r"));
    ASSERT_NE(files.back(), nullptr);
  }
  // File 0 is used again after the clock passed 2^31, so file 1 is the oldest.
  ASSERT_NE(files[0]->fp(), nullptr);
  EXPECT_GT(files[0]->last_access, files[11]->last_access);
  make(12);
  FHM_FILE *last = fhm.open(path(12).c_str(), "r");
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(files[0]->is_open());
  EXPECT_FALSE(files[1]->is_open());
  for (int i = 2; i < 12; i++) EXPECT_TRUE(files[i]->is_open()) << i;
  EXPECT_GT(fhm.access_clock, uint64_t{INT32_MAX});
}

TEST_F(FhmTest, WriteModeReopensWithoutTruncating) {
  FILE_HANDLE_MANAGER fhm;
  FHM_FILE *out = fhm.open(path(100).c_str(), "w");
  ASSERT_NE(out, nullptr);
  // Reopening with "w" would empty the file, so the stored mode is "r+".
  EXPECT_STREQ(out->mode, "r+");
  std::fputs("first half;", out->fp());
  EXPECT_EQ(out->evict(), 0);
  EXPECT_FALSE(out->is_open());
  // Reading through a separate stream shows that eviction wrote the buffered text out.
  EXPECT_EQ(slurp(path(100)), "first half;");
  std::fputs("second half", out->fp());
  EXPECT_EQ(fhm.close(out), 0);
  EXPECT_EQ(slurp(path(100)), "first half;second half");
}

TEST_F(FhmTest, ReopenModes) {
  // Each pair is the mode given and the mode for reopening. The "b" ends up after the plus, a "t"
  // is dropped, and an empty or unknown mode becomes "r".
  const char *cases[][2] = {
      {"r", "r"},     {"w", "r+"},    {"a", "a"},       {"rb", "rb"},   {"wb", "r+b"},
      {"ab", "ab"},   {"r+", "r+"},   {"w+", "r+"},     {"a+", "a+"},   {"r+b", "r+b"},
      {"rb+", "r+b"}, {"wb+", "r+b"}, {"w+b", "r+b"},   {"a+b", "a+b"}, {"ab+", "a+b"},
      {"", "r"},      {"x", "r"},     {"wt", "r+"},
  };
  for (auto &c : cases) EXPECT_STREQ(FILE_HANDLE_MANAGER::detect_reopen_mode(c[0]), c[1]) << c[0];
}

TEST_F(FhmTest, PersistentFilesAreNeverEvicted) {
  FILE_HANDLE_MANAGER fhm;
  std::vector<FHM_FILE *> files;
  for (int i = 0; i < 13; i++) {
    make(i);
    files.push_back(fhm.open(path(i).c_str(), "r"));
    ASSERT_NE(files.back(), nullptr);
  }
  // File 0 was evicted by the last open, so the twelve files made persistent hold all the places.
  for (int i = 1; i < 13; i++) files[i]->set_persistent(true);
  EXPECT_EQ(files[1]->evict(), -1);
  EXPECT_EQ(files[0]->fp(), nullptr);  // no place can be freed
  EXPECT_FALSE(files[0]->is_open());
  make(13);
  EXPECT_EQ(fhm.open(path(13).c_str(), "r"), nullptr);
  // File 5 is now the one file that may be evicted, however recently it was used.
  files[5]->set_persistent(false);
  EXPECT_NE(files[0]->fp(), nullptr);
  EXPECT_FALSE(files[5]->is_open());
}

TEST_F(FhmTest, StandardStreamsAreNeverClosed) {
  EXPECT_EQ(fhm_close(fhm_stdout()), 0);
  // Closing reports success but leaves the stream usable, while evict() refuses with -1.
  EXPECT_EQ(fhm_stdout()->fp(), stdout);
  EXPECT_EQ(fhm_stdin()->fp(), stdin);
  EXPECT_EQ(fhm_stderr()->fp(), stderr);
  EXPECT_STREQ(fhm_stdout()->name(), "(stdout)");
  EXPECT_STREQ(fhm_stdin()->mode, "r");
  EXPECT_EQ(fhm_stderr()->evict(), -1);
}

TEST_F(FhmTest, MissingFileGivesNull) {
  FILE_HANDLE_MANAGER fhm;
  EXPECT_EQ(fhm.open(path(999).c_str(), "r"), nullptr);
  // A failed open must leave no entry in the table.
  EXPECT_EQ(fhm.n_files, 0);
}

TEST_F(FhmTest, TableGrowsOrCompacts) {
  make(0);
  {
    FILE_HANDLE_MANAGER fhm;
    // The same path may be opened many times, each with its own entry. Nothing is closed, so the
    // 1025th open has to double the table.
    for (int i = 0; i < 1024; i++) ASSERT_NE(fhm.open(path(0).c_str(), "r"), nullptr);
    EXPECT_EQ(fhm.max_files, 1024);
    ASSERT_NE(fhm.open(path(0).c_str(), "r"), nullptr);
    EXPECT_EQ(fhm.max_files, 2048);
    EXPECT_EQ(fhm.n_files, 1025);
  }
  {
    FILE_HANDLE_MANAGER fhm;
    for (int i = 0; i < 1024; i++) ASSERT_NE(fhm.open(path(0).c_str(), "r"), nullptr);
    FHM_FILE *f500 = fhm.files[500];
    FHM_FILE *f501 = fhm.files[501];
    // With one entry free, the full table is compacted instead of enlarged: later entries move
    // down by one, their index is updated, and the new file takes slot 1023.
    EXPECT_EQ(fhm.close(f500), 0);
    FHM_FILE *extra = fhm.open(path(0).c_str(), "r");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(fhm.max_files, 1024);
    EXPECT_EQ(fhm.n_files, 1024);
    EXPECT_EQ(fhm.files[500], f501);
    EXPECT_EQ(f501->index, 500);
    EXPECT_EQ(extra->index, 1023);
  }
}

TEST_F(FhmTest, Statistics) {
  FILE_HANDLE_MANAGER fhm;
  std::vector<FHM_FILE *> files;
  for (int i = 0; i < 14; i++) {
    make(i);
    files.push_back(fhm.open(path(i).c_str(), "r"));
  }
  // Files 0 and 1 were evicted; reopen 0 twice and 1 once.
  files[0]->fp();
  files[1]->fp();
  for (int i = 4; i < 14; i++) files[i]->fp();
  files[0]->evict();
  files[0]->fp();
  // Closing file 13 leaves 13 managed files and 11 open ones: 0, 12 down to 4, and 1.
  EXPECT_EQ(fhm.close(files[13]), 0);

  char *text = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&text, &length);
  fhm.stats(out);
  // The stream must be closed before text and length are read, since closing brings them up to
  // date. The buffer is then freed by hand.
  std::fclose(out);
  std::string expect =
      " File Manager Statistics\n"
      " -----------------------\n"
      "    # Managed Files    13\n"
      "    # Open Files:      11\n"
      "    Max # Open Files:  12\n"
      "\n"
      " Open Files (most recently accessed first)\n"
      " -----------------------------------------\n";
  expect += "    " + path(0) + "\n";
  for (int i = 12; i >= 4; i--) expect += "    " + path(i) + "\n";
  expect += "    " + path(1) + "\n";
  expect +=
      "\n"
      " File Access Statistics (most thrashed first)\n"
      " --------------------------------------------\n";
  expect += "    " + path(0) + " was reopened 2 times\n";
  expect += "    " + path(1) + " was reopened 1 times\n";
  expect += "\n";
  EXPECT_EQ(std::string(text, length), expect);
  std::free(text);
}

}  // namespace
