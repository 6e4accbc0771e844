/*
 * Checks the process-wide USER_MSG object: message headers, formatting, error counting and the
 * calls that end the process. Ordinary messages are read back through DiagCapture; fatal ones run
 * in a child process whose stderr is matched against a pattern. Because the object is shared,
 * tests compare counts with a value taken beforehand.
 */
#include "base/DIAG/user_msg_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/tests/diag_capture.h"

namespace {

TEST(UserMsg, OneProcessWideInstance) {
  EXPECT_NE(USER_MSG::get_umsg_obj(), nullptr);
  EXPECT_EQ(USER_MSG::get_umsg_obj(), USER_MSG::get_umsg_obj());
}

TEST(UserMsg, NullFormatPrintsHeaderAndEndOfLine) {
  DiagCapture cap;
  const char *no_format = nullptr;
  // A null format is the case under test, so it cannot be a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  USER_MSG::get_umsg_obj()->error(no_format);
#pragma GCC diagnostic pop
  EXPECT_EQ(cap.text(), "error: \n");
  EXPECT_EQ(cap.errors(), 1);
}

TEST(UserMsg, PercentInFormattedTextIsPrintedVerbatim) {
  DiagCapture cap;
  // An argument that itself contains "%d" must not be treated as a format after it has been
  // inserted.
  USER_MSG::get_umsg_obj()->error("rate %s", "100%d");
  EXPECT_EQ(cap.text(), "error: rate 100%d\n");
}

TEST(UserMsg, MakeMsgStrAllocatesTheFormattedText) {
  struct Fmt {
    // make_msg_str takes a va_list, so a variadic wrapper is needed to build one.
    static char *make(const char *format, ...) {
      va_list ap;
      va_start(ap, format);
      char *text = USER_MSG::make_msg_str(format, ap);
      va_end(ap);
      return text;
    }
  };
  // 5000 characters make sure that the result grows with its arguments.
  std::string long_arg(5000, 'q');
  char *text = Fmt::make("%s-%d-%s", "a", 42, long_arg.c_str());
  EXPECT_EQ(std::string(text), "a-42-" + long_arg);
  // The returned text belongs to the caller and is released with delete[]. This also holds for the
  // empty text that a null format gives.
  delete[] text;
  text = Fmt::make(nullptr);
  EXPECT_STREQ(text, "");
  delete[] text;
}

TEST(UserMsg, ErrorCountCountsErrorsAndAppErrorsOnly) {
  DiagCapture cap;
  USER_MSG *umsg = USER_MSG::get_umsg_obj();
  int before = umsg->get_error_count();
  for (int i = 0; i < 3; i++) umsg->error("e%d", i);
  for (int i = 0; i < 2; i++) umsg->apperror("a%d", i);
  for (int i = 0; i < 5; i++) umsg->warning(i * 7, "w%d", i);
  umsg->remark("r");
  umsg->debug("d");
  // 3 errors and 2 apperrors make 5; the five warnings, the remark and the debug message add
  // nothing.
  EXPECT_EQ(umsg->get_error_count() - before, 5);
}

TEST(UserMsg, WarningLevelHasNoEffect) {
  DiagCapture cap;
  USER_MSG::get_umsg_obj()->warning(0, "same %d", 1);
  USER_MSG::get_umsg_obj()->warning(99, "same %d", 1);
  EXPECT_EQ(cap.text(), "warning: same 1\nwarning: same 1\n");
}

TEST(UserMsgDeath, DieAbortsWithInternalHeaderAndWhereText) {
  // The long message also shows the line wrapping: the text goes on in a new line indented by
  // three blanks.
  EXPECT_DEATH(USER_MSG::get_umsg_obj()->die("SLIST::find_next", "Use set_cmp_func to specify compare function"),
               "^DIAG/user_msg_api\\.cpp:[0-9]+:internal fatal error #99926: SLIST::find_next: Use\n"
               "   set_cmp_func to specify compare function\n$");
}

TEST(UserMsgDeath, DieWhereTextIsNotAFormat) {
  // The first argument is printed as it stands, so its "%s" takes no argument and 3 goes to "%d".
  EXPECT_DEATH(USER_MSG::get_umsg_obj()->die("T::op (50%s)", "value %d", 3), "T::op \\(50%s\\): value 3");
}

TEST(UserMsgDeath, FatalExitsWithStatusOne) {
  EXPECT_EXIT(USER_MSG::get_umsg_obj()->fatal("cannot go on: %s", "why"), testing::ExitedWithCode(1),
              "^fatal error: cannot go on: why\n$");
  DIAG_SRCINFO_DATA pos("in.s", 4);
  EXPECT_EXIT(USER_MSG::get_umsg_obj()->fatal(&pos, "stop"), testing::ExitedWithCode(1),
              "^\"in.s\", line 4: fatal error: stop\n$");
}

TEST(UserMsgDeath, WarningsAsErrors) {
  // Turning warnings into errors changes the shared object, so the block runs in a child process
  // and other tests keep the usual behaviour. Exit status 0 means that both warnings were counted
  // as errors, 3 that they were not.
  EXPECT_EXIT(
      {
        USER_MSG *umsg = USER_MSG::get_umsg_obj();
        int before = umsg->get_error_count();
        umsg->emit_warnings_as_errors();
        umsg->warning(3, "value %d of %s", 42, "x");
        DIAG_SRCINFO_DATA pos("w.c", 2);
        umsg->warning(&pos, 0, "at %s", "pos");
        std::exit(umsg->get_error_count() - before == 2 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "^error: value 42 of x\n\"w.c\", line 2: error: at pos\n$");
}

}  // namespace
