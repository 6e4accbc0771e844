/*
 * Drives pfseek, pftell, pfread and pfwrite on temporary files, a pipe and a read-only stream, and
 * compares their return values and their messages. The last argument of these calls silences
 * reports of failed or short I/O, but bad arguments are reported either way. DiagCapture gathers
 * the messages of a whole test in call order, so moving a call also changes the expected text.
 */
#include "base/FILEIO/pfio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/tests/diag_capture.h"

namespace {

// A temporary file holding `bytes` bytes 0, 1, 2, ...
FILE *file_of(size_t bytes) {
  FILE *fp = std::tmpfile();
  for (size_t i = 0; i < bytes; i++) std::fputc(static_cast<int>(i & 0xFF), fp);
  // Writing leaves the position at the end of the data. The rewind puts it back to 0, and C also
  // requires such a repositioning between writing and reading one stream.
  std::rewind(fp);
  return fp;
}

TEST(Pfio, SeekChecksArgumentsEvenWhenQuiet) {
  FILE *fp = file_of(10);
  std::fseek(fp, 3, SEEK_SET);
  DiagCapture cap;
  // A negative offset from SEEK_SET is refused before the stream is touched, so the position stays
  // at 3. The same -4 is valid from SEEK_END: 10 - 4 = 6.
  EXPECT_EQ(pfseek(fp, -4, SEEK_SET, true), -1);
  EXPECT_EQ(std::ftell(fp), 3);
  EXPECT_EQ(pfseek(fp, -4, SEEK_END, false), 0);
  EXPECT_EQ(std::ftell(fp), 6);
  EXPECT_EQ(pfseek(nullptr, 0, SEEK_SET, true), -1);
  // From position 6, an offset of -100 lands before the start and the seek itself fails. The quiet
  // call adds no text and the second one adds the third message.
  EXPECT_EQ(pfseek(fp, -100, SEEK_CUR, true), -1);
  EXPECT_EQ(pfseek(fp, -100, SEEK_CUR, false), -1);
  EXPECT_EQ(cap.plain(),
            "apperror: pfseek called with SEEK_SET, but offset is negative\n"
            "apperror: pfseek called with a NULL FILE pointer\n"
            "apperror: call to pfseek failed:  Invalid argument\n");
  EXPECT_EQ(cap.errors(), 3);
  std::fclose(fp);
}

TEST(Pfio, TellReportsFailuresUnlessQuiet) {
  FILE *fp = file_of(10);
  std::fseek(fp, 7, SEEK_SET);
  DiagCapture cap;
  EXPECT_EQ(pftell(fp, false), 7);
  EXPECT_EQ(pftell(nullptr, true), -1);
  // A pipe has no position, so asking for one fails with "Illegal seek" even though the stream is
  // valid.
  FILE *pipe = popen("true", "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pftell(pipe, true), -1);
  EXPECT_EQ(cap.plain(), "apperror: pftell called with a NULL FILE pointer\n");
  EXPECT_EQ(pftell(pipe, false), -1);
  EXPECT_EQ(cap.plain(),
            "apperror: pftell called with a NULL FILE pointer\n"
            "apperror: call to pftell failed:  Illegal seek\n");
  pclose(pipe);
  std::fclose(fp);
}

TEST(Pfio, ReadChecksAndShortReads) {
  FILE *fp = file_of(60);
  unsigned char buf[100];
  DiagCapture cap;
  // The file holds 60 of the 100 bytes of the single element, so the count of complete elements is
  // 0 even though bytes were copied.
  EXPECT_EQ(pfread(buf, 100, 1, fp, true), 0u);
  EXPECT_EQ(buf[59], 59);  // the C library filled what it could
  EXPECT_EQ(cap.plain(), "");
  std::rewind(fp);
  EXPECT_EQ(pfread(buf, 100, 1, fp, false), 0u);
  EXPECT_EQ(pfread(buf, 1, 0, fp, true), 0u);
  EXPECT_EQ(pfread(nullptr, 1, 1, fp, true), 0u);
  EXPECT_EQ(pfread(buf, 0, 1, fp, true), 0u);
  EXPECT_EQ(pfread(buf, 1, 1, nullptr, true), 0u);
  std::rewind(fp);
  // Five elements of 4 bytes fill buf[0] to buf[19], and each byte equals its file offset.
  EXPECT_EQ(pfread(buf, 4, 5, fp, false), 5u);
  EXPECT_EQ(buf[19], 19);
  EXPECT_EQ(cap.plain(),
            "apperror: pfread read 0 elements; 1 requested\n"
            "apperror: pfread called requesting zero elements\n"
            "apperror: pfread called with a NULL buffer pointer\n"
            "apperror: pfread called requesting zero-size elements\n"
            "apperror: pfread called with a NULL FILE pointer\n");
  EXPECT_EQ(cap.errors(), 5);
  std::fclose(fp);
}

TEST(Pfio, WriteChecksAndShortWrites) {
  FILE *fp = std::tmpfile();
  const char data[] = "abcdef";
  DiagCapture cap;
  EXPECT_EQ(pfwrite(data, 2, 3, fp, false), 3u);
  EXPECT_EQ(std::ftell(fp), 6);
  EXPECT_EQ(pfwrite(nullptr, 1, 1, fp, false), 0u);
  EXPECT_EQ(pfwrite(data, 0, 1, fp, false), 0u);
  EXPECT_EQ(pfwrite(data, 1, 0, fp, false), 0u);
  EXPECT_EQ(pfwrite(data, 1, 1, nullptr, false), 0u);
  // A stream opened only for reading makes the write fail without needing a full disk.
  FILE *ro = std::fopen("/dev/null", "r");
  EXPECT_EQ(pfwrite(data, 1, 6, ro, true), 0u);
  EXPECT_EQ(pfwrite(data, 1, 6, ro, false), 0u);
  EXPECT_EQ(cap.plain(),
            "apperror: pfwrite called with a NULL buffer pointer\n"
            "apperror: pfwrite called requesting zero-size elements\n"
            "apperror: pfwrite called requesting zero elements\n"
            "apperror: pfwrite called with a NULL FILE pointer\n"
            "apperror: pfwrite only wrote 0 elements; 6 were requested\n");
  std::fclose(ro);
  std::fclose(fp);
}

}  // namespace
