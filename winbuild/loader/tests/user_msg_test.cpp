// The message reporter: classes, streams, prefixes, threshold, wrapping,
// error counting and the ways it ends the program.
#include <gtest/gtest.h>

#include <string>

#include "winbuild/loader/tests/umsg_capture.h"
#include "winbuild/loader/user_msg.h"

using VARNEL::USER_MSG;

namespace {

// One row of the class table. A lambda that captures nothing converts to the plain function
// pointer in `emit`, so each row takes the reporter as its argument.
struct ClassCase {
  const char* name;
  void (*emit)(USER_MSG& m);
  bool to_stdout;
  const char* text;
  // Error count expected from a fresh reporter after this one call; only the error and application
  // error rows raise it.
  int counted;
};

const ClassCase kClassCases[] = {
    {"remark", [](USER_MSG& m) { m.remark("a %d", 1); }, true, ">>  remark: a 1\n", 0},
    {"warning1", [](USER_MSG& m) { m.warning(1, "w %s", "x"); }, false, ">> warning: w x\n", 0},
    {"warning5", [](USER_MSG& m) { m.warning(5, "w5"); }, false, ">> warning: w5\n", 0},
    {"report37", [](USER_MSG& m) { m.report(37, "direct"); }, false, ">> warning: direct\n", 0},
    {"error", [](USER_MSG& m) { m.error("e"); }, false, ">>   error: e\n", 1},
    {"usage", [](USER_MSG& m) { m.usage("u"); }, false, ">>   usage: u\n", 0},
    {"apperror", [](USER_MSG& m) { m.apperror("ae %u", 7u); }, false, ">> application error: ae 7\n", 1},
};

TEST(VarnelUserMsg, ClassesPrefixesStreamsAndCounting) {
  for (const ClassCase& c : kClassCases) {
    SCOPED_TRACE(c.name);
    UmsgCapture cap;
    // A new reporter for each row keeps the counts independent: threshold 16, error limit 100. The
    // capture works for it too because the streams are set for the class, not for one object.
    USER_MSG m(16, 100);
    c.emit(m);
    EXPECT_EQ(c.to_stdout ? cap.out() : cap.err(), c.text);
    EXPECT_EQ(c.to_stdout ? cap.err() : cap.out(), "");
    EXPECT_EQ(m.get_error_count(), c.counted);
  }
}

TEST(VarnelUserMsg, DefaultThresholdHidesDebugNotes) {
  UmsgCapture cap;
  USER_MSG* m = USER_MSG::get_umsg_obj();
  EXPECT_EQ(m->get_threshold(), 16);
  m->debug("hidden");
  EXPECT_EQ(cap.out() + cap.err(), "");
  // Threshold 0 lets the same class through that 16 holds back.
  USER_MSG local(0, 100);
  local.debug("shown %d", 3);
  EXPECT_EQ(cap.out(), ">>   debug: shown 3\n");
}

TEST(VarnelUserMsg, ContinuationsFollowThePreviousMessageAndAreNotCounted) {
  UmsgCapture cap;
  USER_MSG m(16, 100);
  m.warning(2, "first");
  m.more("second");
  EXPECT_EQ(cap.err(), ">> warning: first\n            second\n");
  m.error("bad");
  // The count stays at 1 after this, and the text is indented by 12 blanks, the width of the
  // "error" prefix.
  m.more("why");
  EXPECT_EQ(m.get_error_count(), 1);
  m.remark("r");
  m.more("r2");
  EXPECT_EQ(cap.out(), ">>  remark: r\n            r2\n");
  // A dropped message drops its continuations too.
  m.debug("d");
  m.more("d2");
  EXPECT_EQ(cap.out(), ">>  remark: r\n            r2\n");
}

TEST(VarnelUserMsg, FatalBelowTheThresholdIsDropped) {
  UmsgCapture cap;
  USER_MSG m(81, 100);
  // With a threshold of 81 this call must return; if it still ended the program, the test binary
  // would stop here.
  m.fatal("not shown");
  m.apperror("nor this");
  EXPECT_EQ(cap.err(), "");
  EXPECT_EQ(m.get_error_count(), 0);
}

TEST(VarnelUserMsg, WrapsAtSeventyEightColumns) {
  UmsgCapture cap;
  USER_MSG m(16, 100);
  // ">>  remark: " is 12 characters.
  std::string t66(66, 'x');
  m.remark("%s", t66.c_str());  // 78 in all: one line
  EXPECT_EQ(cap.out(), ">>  remark: " + t66 + "\n");

  // Each new capture takes the streams over, so its text starts empty. A capture's destructor does
  // not give them back to the one before, so an earlier capture receives nothing further.
  UmsgCapture cap2;
  // 12 + 60 + 1 + 6 = 79, one column too many, so the line breaks at the blank and the blank is
  // dropped.
  std::string words = std::string(60, 'a') + " " + std::string(6, 'b');  // 79 in all
  m.remark("%s", words.c_str());
  EXPECT_EQ(cap2.out(), ">>  remark: " + std::string(60, 'a') + "\n            " + std::string(6, 'b') + "\n");

  // The character at position 78 is a blank: the line ends before it.
  UmsgCapture cap3;
  std::string at78 = std::string(66, 'c') + " dd";
  m.remark("%s", at78.c_str());
  EXPECT_EQ(cap3.out(), ">>  remark: " + std::string(66, 'c') + "\n            dd\n");

  // Continuation lines carry at most 78 - 12 characters of text.
  UmsgCapture cap4;
  std::string many;
  for (int i = 0; i < 40; ++i) many += "word ";
  m.remark("%s", many.c_str());
  std::string got = cap4.out();
  size_t start = 0;
  while (start < got.size()) {
    size_t nl = got.find('\n', start);
    // This must be an assertion that stops the test: without a line end, nl + 1 would wrap to 0
    // and the loop would never finish.
    ASSERT_NE(nl, std::string::npos);
    EXPECT_LE(nl - start, 78u);
    if (start > 0) {
      EXPECT_EQ(got.compare(start, 12, "            "), 0);
    }
    start = nl + 1;
  }

  // Without a blank in the text the first line breaks at the prefix's own
  // blank; a continuation line without a blank after its start is printed
  // whole behind one indentation.
  UmsgCapture cap5;
  // The only blank comes after 12 + 70 = 82 columns, too late to end the first line.
  std::string longword = std::string(70, 'e') + " " + std::string(100, 'f');
  m.remark("%s", longword.c_str());
  EXPECT_EQ(cap5.out(), ">>  remark:\n            " + longword + "\n");
}

TEST(VarnelUserMsg, WarningLevelSetsTheThreshold) {
  UmsgCapture cap;
  USER_MSG m(16, 100);
  m.set_warning_level(5);
  // Warning level n has severity 31 + n, so level 5 gives 36. Level 4 (35) falls below it, while
  // level 5 equals the threshold and is still printed.
  EXPECT_EQ(m.get_threshold(), 36);
  m.warning(4, "four");
  m.remark("r");
  m.warning(5, "five");
  m.error("err");
  EXPECT_EQ(cap.err(), ">> warning: five\n>>   error: err\n");
  EXPECT_EQ(cap.out(), "");
}

TEST(VarnelUserMsgDeath, InvalidWarningLevel) {
  // Death tests match the child's real standard error, so no capture's streams may be in place.
  USER_MSG::set_streams(nullptr, nullptr);
  USER_MSG m(16, 100);
  // 31 + 6 = 37 is just above the accepted levels, and level 0 below gives 31, just under them.
  EXPECT_EXIT(m.set_warning_level(6), ::testing::ExitedWithCode(1),
              "^>> internal error: invalid warning level 37\n$");
  EXPECT_EXIT(m.warning(0, "x"), ::testing::ExitedWithCode(1), "invalid warning level 31\n$");
}

TEST(VarnelUserMsgDeath, DieNamesWhereAndText) {
  USER_MSG m(16, 100);
  EXPECT_EXIT(m.die("DWARF_SYMBOL::size", "DW_AT_high_pc not found for %s", "f"), ::testing::ExitedWithCode(1),
              "^>> internal error: DWARF_SYMBOL::size: DW_AT_high_pc not found for f\n$");
  // A where-text is taken literally, never as a format.
  EXPECT_EXIT(m.die("a%sb", "t%d", 5), ::testing::ExitedWithCode(1), "^>> internal error: a%sb: t5\n$");
}

TEST(VarnelUserMsgDeath, FatalEndsTheProgram) {
  USER_MSG m(16, 100);
  EXPECT_EXIT(m.fatal("cannot go on"), ::testing::ExitedWithCode(1), "^>> fatal error: cannot go on\n$");
}

TEST(VarnelUserMsgDeath, ErrorLimit) {
  USER_MSG m(16, 100);
  EXPECT_EXIT(
      {
        for (int i = 0; i < 99; ++i) (i % 2 ? m.error("e%d", i) : m.apperror("a%d", i));
        std::fprintf(stderr, "still here\n");
        m.apperror("last");
      },
      ::testing::ExitedWithCode(1), "still here\n>> application error: last\ntoo many errors; abortng\n$");
  // A limit of 0 is already reached with no error counted, so even a remark ends the program.
  USER_MSG zero(16, 0);
  EXPECT_EXIT(zero.remark("any"), ::testing::ExitedWithCode(1), "^too many errors; abortng\n$");
}

TEST(VarnelUserMsgDeath, InvalidSeverityAndOverlongMessage) {
  USER_MSG m(16, 100);
  EXPECT_EXIT(m.report(50, "x"), ::testing::ExitedWithCode(1),
              "^>> internal error: USER_MSG::message:  invalid error severity 50\n$");
  // The 12-character prefix counts towards the size: 12 + 4084 = 4096, one more than the 4095
  // allowed.
  std::string big(4096 - 12, 'z');
  EXPECT_EXIT(m.remark("%s", big.c_str()), ::testing::ExitedWithCode(1),
              "attempt to generate a message > 4095 bytes, which would result in a buffer overflow; "
              "terminating program.\n$");
  // One character less fits: the first line breaks at the prefix's blank,
  // the long word follows whole.
  UmsgCapture cap;
  std::string fits(4095 - 12, 'z');
  // The capture begins only after the death tests, since it would otherwise keep their messages
  // from standard error. The reporter is still usable because the exits happened in child
  // processes.
  m.remark("%s", fits.c_str());
  EXPECT_EQ(cap.out(), ">>  remark:\n            " + fits + "\n");
}

}  // namespace
