/*
 * Checks the diagnostic package from message call to printed text: headers, wrapping, source
 * positions, severity changes, error counting and the ways a run ends. Most tests swap the output
 * stream through DiagCapture and compare what was printed, while those that look at the real
 * streams or at process exit use the test library's own capture. The package keeps its settings in
 * static members, so the fixture resets them after each test. Changed severities live in the
 * catalogue records instead, and the test that alters them sets them again itself.
 */
#include "base/DIAG/diag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/DIAG/user_msg_api.h"
#include "base/tests/diag_capture.h"

namespace {

// A diagnostic of any catalogue record with one text argument.
class TextDiag : public DIAGNOSTIC {
 public:
  TextDiag(int number, const char *arg) : DIAGNOSTIC(DIAG::record(number), "test.cpp", 7), arg_(arg) {}
  // Returns a heap copy that the caller must delete.
  DIAGNOSTIC *alloc() const override { return new TextDiag(*this); }
  int report() override {
    int n = print_header();
    // The argument is passed twice because a record's text may use it twice, as 6002 does with its
    // two option names. The sum of header and text lengths is the return value.
    n += print(diag_info().text, arg_, arg_);
    flush();
    return n;
  }

 private:
  const char *arg_;
};

bool matches(const std::string &text, const char *pattern) {
  bool ok = std::regex_match(text, std::regex(pattern));
  // A failed EXPECT_TRUE would show only "false", so the text is printed here.
  if (!ok) std::fprintf(stderr, "text was: [%s]\n", text.c_str());
  return ok;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string words(size_t length) {
  std::string text;
  const char *parts[] = {"alpha", "be", "gamma", "delta", "epsilon", "z"};
  for (size_t i = 0; text.size() < length; i++) {
    if (!text.empty()) text += ' ';
    text += parts[i % 6];
  }
  text.resize(length);
  // A cut that falls just after a word would leave a trailing blank, which the wrapping test
  // rejects at a line's end.
  if (text.back() == ' ') text.back() = 'x';
  return text;
}

// Restores every setting a test may change.
class DiagTest : public ::testing::Test {
 protected:
  // The settings are static, so a value left behind would change the output of the next test.
  void TearDown() override {
    DIAGNOSTIC::display_code_m = false;
    DIAGNOSTIC::display_ipos_m = false;
    DIAGNOSTIC::remarks_m = false;
    DIAGNOSTIC::debug_m = false;
    DIAGNOSTIC::warnings_m = true;
    DIAGNOSTIC::verbose_m = false;
    DIAGNOSTIC::debug_mode_m = false;
    DIAGNOSTIC::indent_m = 0;
    DIAGNOSTIC::set_wrapping(true);
  }
};

TEST_F(DiagTest, ShortWarningOnOneLineNotCounted) {
  DiagCapture cap;
  std::string text(30, 'w');
  USER_MSG::get_umsg_obj()->warning(0, "%s", text.c_str());
  EXPECT_EQ(cap.text(), "warning: " + text + "\n");
  EXPECT_EQ(cap.errors(), 0);
}

TEST_F(DiagTest, WarningsAndErrorsGoToStandardError) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // No DiagCapture here: it would send both kinds of message to one stream and hide the split
  // between standard error and standard output.
  USER_MSG::get_umsg_obj()->warning(0, "to stderr");
  USER_MSG::get_umsg_obj()->remark("hidden remark");
  DIAGNOSTIC::remarks_m = true;
  USER_MSG::get_umsg_obj()->remark("shown remark");
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "warning: to stderr\n");
  EXPECT_EQ(out, "remark: shown remark\n");
}

struct WrapCase {
  const char *name;
  std::string text;
  std::vector<std::string> expect;  // empty: check the general wrapping rules only
};

TEST_F(DiagTest, WrappingAtSeventyNineColumns) {
  // The header "error: " takes 7 of the 79 columns, which leaves 72. A word of 100 is cut into 72
  // and 28, the rest going after a three-blank indent. A word of exactly 72 does not stay beside
  // the header but moves whole to the next line.
  std::string long_word(100, 'x');
  std::vector<WrapCase> cases = {
      {"embedded blank line", "first part\n\nsecond part", {"error: first part", "   second part"}},
      {"long word cut", long_word, {"error: " + long_word.substr(0, 72), "   " + long_word.substr(72)}},
      {"trailing newline", "ends here\n", {"error: ends here", ""}},
      {"exactly the room left", std::string(72, 'y'), {"error: ", "   " + std::string(72, 'y')}},
      {"two hundred chars", words(200), {}},
  };
  for (const WrapCase &c : cases) {
    SCOPED_TRACE(c.name);
    DiagCapture cap;
    USER_MSG::get_umsg_obj()->error("%s", c.text.c_str());
    std::vector<std::string> lines = lines_of(cap.text());
    if (!c.expect.empty()) {
      EXPECT_EQ(lines, c.expect);
      continue;
    }
    // Header and text make 207 characters, more than two lines of 79 can hold.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 7), "error: ");
    std::string joined = lines[0].substr(7);
    for (size_t i = 0; i < lines.size(); i++) {
      EXPECT_LE(lines[i].size(), 79u) << lines[i];
      EXPECT_NE(lines[i].back(), ' ') << lines[i];
      if (i > 0) {
        EXPECT_EQ(lines[i].substr(0, 3), "   ");
        EXPECT_NE(lines[i][3], ' ');
        EXPECT_LE(lines[i].size() - 3, 76u);
        // Each break replaces one blank of the text, so joining the lines with a blank must give
        // the text back.
        joined += " " + lines[i].substr(3);
      }
    }
    EXPECT_EQ(joined, c.text);
  }
}

TEST_F(DiagTest, ReportReturnsHeaderAndTextLength) {
  DiagCapture cap;
  char text[] = "abc";
  DIAG::gerror diag("f", 1, text);
  EXPECT_EQ(diag.report(), 10);  // "error: " + "abc"
}

TEST_F(DiagTest, SuppressedSeveritiesPrintAndCountNothing) {
  DiagCapture cap;
  USER_MSG::get_umsg_obj()->remark("a remark");
  USER_MSG::get_umsg_obj()->debug("a debug line");
  // Remarks and debug lines are off by default, while warnings have to be switched off.
  DIAGNOSTIC::warnings_m = false;
  USER_MSG::get_umsg_obj()->warning(0, "a warning");
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(cap.errors(), 0);
}

TEST_F(DiagTest, DebugMessagesWhenOnShowInternalPosition) {
  DiagCapture cap;
  DIAGNOSTIC::debug_m = true;
  USER_MSG::get_umsg_obj()->debug("trace %d", 5);
  // The position names the package's own source, and the pattern leaves its line number open so
  // that edits there do not break the test.
  EXPECT_TRUE(matches(cap.text(), "DIAG/user_msg_api\\.cpp:[0-9]+:internal debug #99920: trace 5\n"));
}

TEST_F(DiagTest, NumberedHeaders) {
  DiagCapture cap;
  DIAGNOSTIC::display_code_m = true;
  USER_MSG::get_umsg_obj()->error("plain");
  TextDiag(6002, "-x").report();
  USER_MSG::get_umsg_obj()->apperror("app");
  // Only 6002 gets the -D suffix: its severity can be overridden, that of 99923 cannot. The
  // application error shows its internal position although display_ipos_m is off.
  EXPECT_TRUE(matches(cap.text(), "error #99923: plain\n"
                                                "error #6002-D: -x option conflicts with previous option -x\n"
                                                "DIAG/user_msg_api\\.cpp:[0-9]+:internal error #99924: app\n"));
}

TEST_F(DiagTest, InternalPositionOnEveryHeaderWhenAsked) {
  DiagCapture cap;
  DIAGNOSTIC::display_ipos_m = true;
  TextDiag(6003, "p").report();
  EXPECT_EQ(cap.text(), "test.cpp:7:error: invalid parameter p to option p\n");
}

TEST_F(DiagTest, SeverityOverrides) {
  // These point at the live records, so the checks below see each override without another lookup.
  DIAG_INFO *r6002 = DIAGNOSTIC::get_info(6002);
  DIAG_INFO *r6003 = DIAGNOSTIC::get_info(6003);
  DIAG_INFO *r6000 = DIAGNOSTIC::get_info(6000);
  DIAG_INFO *r99923 = DIAGNOSTIC::get_info(99923);
  ASSERT_TRUE(r6002 && r6003 && r6000 && r99923);
  EXPECT_EQ(DIAGNOSTIC::get_info(12345), nullptr);

  DIAGNOSTIC::override_severity(6002, SEV_WARNING);
  EXPECT_EQ(r6002->severity, SEV_WARNING);
  {
    DiagCapture cap;
    TextDiag(6002, "-a").report();
    EXPECT_EQ(cap.text(), "warning: -a option conflicts with previous option -a\n");
    // The count follows the overridden severity: 6002 now prints as a warning and no longer counts
    // as an error.
    EXPECT_EQ(cap.errors(), 0);
  }
  DIAGNOSTIC::override_severity(6000, SEV_WARNING);   // internal
  DIAGNOSTIC::override_severity(99923, SEV_WARNING);  // non-discretionary
  DIAGNOSTIC::override_severity(6001, SEV_WARNING);   // fatal
  DIAGNOSTIC::override_severity(6002, SEV_DEBUG);     // not a target severity
  // All four calls above must be ignored without a message or a change.
  EXPECT_EQ(r6000->severity, SEV_FATAL);
  EXPECT_EQ(r99923->severity, SEV_ERROR);
  EXPECT_EQ(DIAGNOSTIC::get_info(6001)->severity, SEV_FATAL);
  EXPECT_EQ(r6002->severity, SEV_WARNING);

  // This form takes a severity instead of a number and moves the records that now have it. 6002,
  // made a warning above, goes along with 24003, but 99922 stays.
  DIAGNOSTIC::override_severity(SEV_WARNING, SEV_REMARK);
  EXPECT_EQ(r6002->severity, SEV_REMARK);
  EXPECT_EQ(DIAGNOSTIC::get_info(24003)->severity, SEV_REMARK);
  EXPECT_EQ(DIAGNOSTIC::get_info(99922)->severity, SEV_WARNING);
  // The records outlive this test, so these numbers are made warnings again.
  DIAGNOSTIC::override_severity("24003,24006,24016,24017,24019", SEV_WARNING);

  // Blanks, a semicolon and a stray letter in the list do not keep either number from being
  // applied.
  DIAGNOSTIC::override_severity("6002, 6003;x", SEV_REMARK);
  EXPECT_EQ(r6002->severity, SEV_REMARK);
  EXPECT_EQ(r6003->severity, SEV_REMARK);
  // Other tests expect 6002 and 6003 to print as errors, so this also puts them back for a
  // repeated or shuffled run.
  DIAGNOSTIC::override_severity("6002,6003", SEV_ERROR);
  EXPECT_EQ(r6002->severity, SEV_ERROR);
  EXPECT_EQ(r6003->severity, SEV_ERROR);
}

TEST_F(DiagTest, IndentAndDebugModeStacks) {
  // Popping an empty stack is allowed and leaves the indent at 0.
  DIAGNOSTIC::pop_indent();
  EXPECT_EQ(DIAGNOSTIC::indent_m, 0);
  DIAGNOSTIC::push_indent(2);
  DIAGNOSTIC::push_indent(4);
  // A push sets the indent and does not add to it: 2 and then 4 gives 4, not 6.
  EXPECT_EQ(DIAGNOSTIC::indent_m, 4);
  {
    DiagCapture cap;
    USER_MSG::get_umsg_obj()->warning(0, "%s", words(120).c_str());
    std::vector<std::string> lines = lines_of(cap.text());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 13), "    warning: ");
    // Continuation lines get the indent of 4 plus the usual 3 blanks, so text starts at index 7.
    EXPECT_EQ(lines[1].substr(0, 7), "       ");
    EXPECT_NE(lines[1][7], ' ');
    EXPECT_LE(lines[0].size(), 79u);
  }
  DIAGNOSTIC::pop_indent();
  EXPECT_EQ(DIAGNOSTIC::indent_m, 2);
  DIAGNOSTIC::pop_indent();
  DIAGNOSTIC::pop_indent();
  EXPECT_EQ(DIAGNOSTIC::indent_m, 0);

  DIAGNOSTIC::pop_debug_mode();
  EXPECT_FALSE(DIAGNOSTIC::debug_mode_m);
  DIAGNOSTIC::push_debug_mode(true);
  DIAGNOSTIC::push_debug_mode(false);
  DIAGNOSTIC::pop_debug_mode();
  // Popping the inner false brings back the outer true, so calls can be nested.
  EXPECT_TRUE(DIAGNOSTIC::debug_mode_m);
  DIAGNOSTIC::pop_debug_mode();
  EXPECT_FALSE(DIAGNOSTIC::debug_mode_m);
}

TEST_F(DiagTest, DebugModeNeitherCountsNorEnds) {
  DiagCapture cap;
  DIAGNOSTIC::push_debug_mode(true);
  USER_MSG::get_umsg_obj()->error("not counted");
  // Outside debug mode a fatal error would end the process, and the checks below would not run.
  USER_MSG::get_umsg_obj()->fatal("still running");
  DIAGNOSTIC::pop_debug_mode();
  EXPECT_EQ(cap.text(), "error: not counted\nfatal error: still running\n");
  EXPECT_EQ(cap.errors(), 0);
}

TEST_F(DiagTest, SourcePositionText) {
  DIAG_SRCINFO_DATA approx("a.c", 12, 0, true);
  DIAG_SRCINFO_DATA no_line("a.c", 0);
  DIAG_SRCINFO_DATA no_name("", 3);
  DIAG_SRCINFO_DATA null_name(nullptr, 3);
  EXPECT_EQ(DIAGNOSTIC::srcinfo_str(&approx), "\"a.c\", line 12 (approximate)");
  EXPECT_EQ(DIAGNOSTIC::srcinfo_str(&no_line), "\"a.c\"");
  EXPECT_EQ(DIAGNOSTIC::srcinfo_str(&no_name), "");
  EXPECT_EQ(DIAGNOSTIC::srcinfo_str(&null_name), "");
  EXPECT_EQ(DIAGNOSTIC::srcinfo_str(nullptr), "");

  DiagCapture cap;
  USER_MSG::get_umsg_obj()->error(&approx, "bad input");
  USER_MSG::get_umsg_obj()->warning(&no_name, 0, "no position");
  // The cast selects the overload that takes a position, since a bare null pointer could also be a
  // format string.
  USER_MSG::get_umsg_obj()->error(static_cast<const DIAG_SRCINFO *>(nullptr), "none");
  EXPECT_EQ(cap.text(),
            "\"a.c\", line 12 (approximate): error: bad input\n"
            "warning: no position\n"
            "error: none\n");
}

TEST_F(DiagTest, VerboseShowsSourceLineWithCaret) {
  std::string path = testing::TempDir() + "diag_verbose_src.c";
  {
    std::ofstream out(path);
    out << "line one\nline two\n\tline three\nline four\n";
  }
  DiagCapture cap;
  DIAGNOSTIC::verbose_m = true;
  // Column 5 puts the caret after four blanks. The source line keeps its tab as it stands.
  DIAG_SRCINFO_DATA pos(path.c_str(), 3, 5);
  USER_MSG::get_umsg_obj()->warning(&pos, 0, "look");
  DIAG_SRCINFO_DATA missing("/nonexistent/file.c", 3, 5);
  USER_MSG::get_umsg_obj()->warning(&missing, 0, "gone");
  // The file has four lines. A line past its end, like a file that cannot be opened, leaves out
  // the source line and caret but still prints the message.
  DIAG_SRCINFO_DATA past_end(path.c_str(), 9, 1);
  USER_MSG::get_umsg_obj()->warning(&past_end, 0, "short");
  EXPECT_EQ(cap.text(), "\"" + path + "\", line 3: warning: look\n\tline three\n    ^\n" +
                            "\"/nonexistent/file.c\", line 3: warning: gone\n" + "\"" + path +
                            "\", line 9: warning: short\n");
  std::remove(path.c_str());
}

TEST_F(DiagTest, CopiedDiagnosticKeepsItsOwnPosition) {
  DiagCapture cap;
  char text[] = "copied";
  DIAGNOSTIC *copy;
  {
    DIAG_SRCINFO_DATA pos("x.c", 4);
    DIAG::gwarning diag("f", 1, text);
    diag.set_src(&pos);
    // Both the position and the original are gone when the block ends, so the copy must carry its
    // own position. The text is declared outside the block and is still there for the report.
    copy = diag.alloc();
  }
  copy->report();
  delete copy;
  EXPECT_EQ(cap.text(), "\"x.c\", line 4: warning: copied\n");
}

TEST_F(DiagTest, NegativeWidthIsAnInternalError) {
  // The abort happens in a child process, so the test run itself goes on.
  EXPECT_DEATH(DIAGNOSTIC::last_printable_char("some text", -1),
               "INTERNAL ERROR IN DIAGNOSTIC PACKAGE \\(DIAG/diag\\.cpp:[0-9]+\\):  ABORT UNDER VX_DEVELOP");
}

TEST_F(DiagTest, ErrorLimitEndsTheRunAtTheHundredAndFirstError) {
  // The body runs in a child process, so the changed limit and count do not reach other tests.
  // Errors 0 to 99 make 100 and the run continues, as the marker line shows. Error 100 is the
  // 101st: it is still printed, then the limit message follows and the exit code is 1.
  EXPECT_EXIT(
      {
        DIAGNOSTIC::max_errors_m = 100;
        DIAGNOSTIC::error_count_m = 0;
        for (int i = 0; i < 100; i++) USER_MSG::get_umsg_obj()->error("error %d", i);
        std::fprintf(stderr, "still running\n");
        USER_MSG::get_umsg_obj()->error("error 100");
      },
      testing::ExitedWithCode(1),
      "error: error 99\nstill running\nerror: error 100\nfatal error: error limit reached; 100 errors detected\n$");
}

}  // namespace
