// Checked stdio: results and the exact messages of each failed check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "winbuild/coff/pfio.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;

namespace {

// Exercises the checked stdio wrappers with wrong arguments, short reads and files that cannot be
// opened, and compares the return values and the reported text. UmsgCapture collects the messages
// in call order, so the expected text depends on the sequence of calls. The last argument of each
// wrapper is a quiet flag: it silences a short read or a failed open, but a negative offset is
// reported even with it set.
TEST(VarnelPfio, ArgumentChecks) {
  UmsgCapture cap;
  char b[4];
  FILE* fp = std::tmpfile();
  EXPECT_EQ(pfread(nullptr, 1, 1, fp, false), 0u);
  EXPECT_EQ(pfread(b, 0, 1, fp, false), 0u);
  EXPECT_EQ(pfread(b, 1, 0, fp, false), 0u);
  EXPECT_EQ(pfread(b, 1, 1, nullptr, false), 0u);
  EXPECT_EQ(pfwrite(nullptr, 1, 1, fp, false), 0u);
  EXPECT_EQ(pfwrite(b, 0, 1, fp, false), 0u);
  EXPECT_EQ(pfwrite(b, 1, 0, fp, false), 0u);
  EXPECT_EQ(pfwrite(b, 1, 1, nullptr, false), 0u);
  EXPECT_EQ(pftell(nullptr, false), -1);
  EXPECT_EQ(pfseek(nullptr, 0, SEEK_SET, false), -1);
  EXPECT_EQ(pfseek(fp, -1, SEEK_SET, true), -1);
  EXPECT_EQ(pfopen(nullptr, "rb", false), nullptr);
  EXPECT_EQ(pfopen("x", nullptr, false), nullptr);
  EXPECT_EQ(pfclose(nullptr, false), -1);
  EXPECT_EQ(cap.err(),
            ">> application error: pfread called with a NULL buffer pointer\n"
            ">> application error: pfread called requesting zero-size elements\n"
            ">> application error: pfread called requesting zero elements\n"
            ">> application error: pfread called with a NULL FILE pointer\n"
            ">> application error: pfwrite called with a NULL buffer pointer\n"
            ">> application error: pfwrite called requesting zero-size elements\n"
            ">> application error: pfwrite called requesting zero elements\n"
            ">> application error: pfwrite called with a NULL FILE pointer\n"
            ">> application error: pftell called with a NULL FILE pointer\n"
            ">> application error: pfseek called with a NULL FILE pointer\n"
            ">> application error: pfseek called with SEEK_SET, but offset is negative\n"
            ">> application error: pfopen called with a NULL filename pointer\n"
            ">> application error: pfopen called with a NULL mode pointer\n"
            ">> application error: pfclose called with a NULL FILE pointer\n");
  // Each of the 14 calls stops at its first failed check and reports exactly one error.
  EXPECT_EQ(cap.errors(), 14);
  std::fclose(fp);
}

TEST(VarnelPfio, ShortReadsAndOpenFailures) {
  UmsgCapture cap;
  FILE* fp = std::tmpfile();
  ASSERT_EQ(pfwrite("abc", 1, 3, fp, false), 3u);
  // C stdio requires a file positioning call or a flush between writing and reading on one stream,
  // and this one also returns to the start.
  ASSERT_EQ(pfseek(fp, 0, SEEK_SET, false), 0);
  char b[8];
  EXPECT_EQ(pfread(b, 1, 8, fp, true), 3u);
  EXPECT_EQ(cap.err(), "");
  ASSERT_EQ(pfseek(fp, 1, SEEK_SET, false), 0);
  EXPECT_EQ(pftell(fp, false), 1);
  // Reading from offset 1 leaves only "bc", so 2 of the 8 elements arrive. The count is returned
  // in either mode, and the flag affects just the message.
  EXPECT_EQ(pfread(b, 1, 8, fp, false), 2u);
  EXPECT_EQ(cap.err(), ">> application error: pfread read 2 elements; 8 requested\n");
  EXPECT_EQ(pfclose(fp, false), 0);

  // A second capture starts with empty text, so the short-read message above does not enter the
  // comparison below.
  UmsgCapture cap2;
  // The folder itself does not exist, so the write and append modes fail as well, although they
  // would otherwise create the file.
  const char* missing = "/nx/a";
  EXPECT_EQ(pfopen(missing, "rb", true), nullptr);
  EXPECT_EQ(cap2.err(), "");
  EXPECT_EQ(pfopen(missing, "rb", false), nullptr);
  EXPECT_EQ(pfopen(missing, "wb", false), nullptr);
  EXPECT_EQ(pfopen(missing, "ab", false), nullptr);
  // The mode string is rejected before the path matters, hence "Invalid argument". As it matches
  // no known kind of access, the message quotes it.
  EXPECT_EQ(pfopen(missing, "x", false), nullptr);
  EXPECT_EQ(cap2.err(),
            ">>   error: cannot open /nx/a for reading:  No such file or directory\n"
            ">>   error: cannot open /nx/a for writing:  No such file or directory\n"
            ">>   error: cannot open /nx/a for appending:  No such file or directory\n"
            ">>   error: cannot open /nx/a(mode string = \"x\"):  Invalid argument\n");
}

}  // namespace
