// The classic scheme through demangle_symbol: special symbols, external names, types,
// templates, constants, decompression, buffer growth and names that come back unchanged.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "winbuild/dwarf2/demangle.h"

using namespace VARNEL;

namespace {

struct CASE {
  const char *mangled;
  const char *source;  // expected text; null when the name must come back unchanged
};

void expect_cases(const CASE *cases, size_t n, int full) {
  // The scheme is a global; setting it for each table keeps the tables independent of the test
  // that ran before.
  mangling_scheme = 0;
  for (size_t k = 0; k < n; ++k) {
    const char *expected = cases[k].source != nullptr ? cases[k].source : cases[k].mangled;
    EXPECT_STREQ(demangle_symbol(cases[k].mangled, full), expected) << cases[k].mangled;
  }
}

// A number before a name counts its characters. In x__17Box__pt__7_XCiL15 the 17 covers
// Box__pt__7_XCiL15, the 7 covers _XCiL15, and L15 is a literal of one character, 5.
TEST(DemangleClassic, ExternalNames) {
  // T repeats one earlier parameter and N several: in f__FicT2T1, T2 is char and T1 is int, and
  // N21 stands for parameter 1 twice. __CPR12__f__F3FooJ4J expands to the 12 characters of
  // f__F3Foo3Foo, since J4J copies the name at position 4, counted from 0.
  static const CASE cases[] = {
      {"main", nullptr},
      {"__x", nullptr},
      {"f__Fi", "f(int)"},
      {"f__Fv", "f()"},
      {"f__FiPc", "f(int, char *)"},
      {"g__FPFi_v", "g(void (*)(int))"},
      {"__ct__3FooFv", "Foo::Foo()"},
      {"__dt__3FooFv", "Foo::~Foo()"},
      {"__pl__3FooFRC3Foo", "Foo::operator +(const Foo &)"},
      {"x__3Foo", "Foo::x"},
      {"f__Q2_2ns3FooFv", "ns::Foo::f()"},
      {"f__FiN21", "f(int, int, int)"},
      {"f__FicT2T1", "f(int, char, char, int)"},
      {"f__FUlSc", "f(unsigned long, signed char)"},
      {"f__Fm8", "f(__int64)"},
      {"f__Fm1m2m4", "f(__int8, __int16, __int32)"},
      {"f__Fm3", nullptr},
      {"f__Fie", "f(int, ...)"},
      {"f__Fve", "f(...)"},
      {"f__Fe", nullptr},
      {"f__FiF", nullptr},  // input left over after the function type
      {"f__FT1", nullptr},  // a repeat needs an earlier parameter
      {"f__FiT1T2", nullptr},  // a repeated parameter cannot be referenced again
      {"f__3FooCFv", "Foo::f() const"},
      {"f__3FooSFi", "Foo::f(int)"},
      {"f__3FooO3BarFv", "Foo::f [overriding function in Bar] ()"},
      {"__opi__3FooFv", "Foo::operator int()"},
      {"__als__3FooFi", "Foo::operator <<=(int)"},
      {"__nw__3FooSFUi", "Foo::operator new(unsigned int)"},
      {"__vc__3FooFi", "Foo::operator [](int)"},
      {"f__FPA10_i", "f(int (*)[10])"},
      {"f__FRA3_i", "f(int (&)[3])"},
      {"f__FPA0_i", "f(int (*)[])"},
      {"f__FM3Fooi", "f(int Foo::*)"},
      {"f__FM3FooFv_i", "f(int (Foo::*)())"},
      {"f__FPCc", "f(const char *)"},
      {"f__FCPc", "f(char *const)"},
      {"f__FPVEi", "f(volatile far int *)"},
      {"f__F_i", nullptr},
      {"f__Fi_Pc", "char *f(int)"},
      {"x__L1__f__Fv", "f()[block 1]::x"},
      {"x__L0__f__Fv", "f()::x"},
      {"f__Q2_2ns12Foo__pt__2_iFv", "ns::Foo<int>::f()"},
      {"f__tm__2_i__FZ1Z", "f<T1>(T1) [with T1=int]"},
      {"x__17Box__pt__7_XCiL15", "Box<(int)5>::x"},
      {"x__17Box__pt__7_XCbL11", "Box<true>::x"},
      {"x__17Box__pt__7_XCbL10", "Box<false>::x"},
      {"x__21Box__pt__10_XCdL43d5n", "Box<(double)3.5->::x"},
      {"x__17Box__pt__7_XCiL_5", nullptr},  // '_' inside a literal
      {"x__21Box__pt__10_XZ1ZZ2_2Z", "Box<N1, U2>::x"},
      {"x__21Box__pt__10_XZ1ZZ1_5Z", "Box<N1, T_5_1>::x"},
      {"x__19Box__pt__9_X3varFv", nullptr},
      {"x__30Box__pt__19_XCiOpl2CiL11CiL12O", "Box<((int)1+(int)2)>::x"},
      {"x__28Box__pt__17_XCiOpl2L11CiL12O", nullptr},  // an operand literal without its type,
      {"f__14Foo__L2__g__FvFv", "g()[block 2]::Foo::f()"},
      {"__vtbl__3Foo", "virtual function table for Foo"},
      {"__vtbl__3Foo__3Bar", "virtual function table for Foo in Bar"},
      {"__vtbl__Q2_2ns3Foo", "virtual function table for ns::Foo"},
      {"__vtbl__3Foo__A1", "virtual function table for Foo (ambiguous)"},
      {"__CBI__f__Fv", "can-be-instantiated flag for f()"},
      {"__DNI__x__3Foo", "do-not-instantiate flag for Foo::x"},
      {"__TIR__f__Fi", "template-instantiation-request flag for f(int)"},
      {"__LSG__x", "initialization guard variable for x"},
      {"__TID_3Foo", nullptr},  // nothing after the leading underscores holds "__"
      {"__TID_12Foo__pt__2_i", "type identifier for Foo<int>"},
      {"__T_PC12Foo__pt__2_c", "typeinfo for const Foo<char> *"},
      {"__VFE__3Foo__f__Fv", "surrogate in class Foo for f()"},
      {"__VFE__3Foo", nullptr},
      {"__Q2_3Foo3Bar", "Foo::Bar"},
      {"__STV__abc__xyz", "abc"},
      {"__STV__abc", nullptr},
      {"__12foo", nullptr},
      {"__12foo__x", nullptr},  // read as a class name of 12 characters
      {"__3foo__x", nullptr},  // the class name leaves "__x" over
      {"__1_2_foo__x", "foo__x"},
      {"__1_2foo__x", nullptr},
      {"__STF__f__Fi", "f(int)"},
      {"__CPR12__f__F3FooJ4J", "f(Foo, Foo)"},
      {"__CPR9__f__FiJJii", nullptr},  // "JJ" is one 'J', not a type
      {"__CPR12__f__F3FooJ9J", nullptr},  // no name at position 9
      {"__CPR13__f__F3FooJ4J", nullptr},  // expanded length other than the one given
      {"f__F", nullptr},
      {"f__", "f__"},
      {"f__3Foo__", nullptr},
  };
  expect_cases(cases, sizeof cases / sizeof cases[0], 1);
}

// With the flag at 0 a name is cut at its separator and the rest is not decoded, so __ct does not
// become a constructor's name. In a___b__Fi the last two of the three underscores separate, which
// leaves a_. Class names are still expanded, and the __x left over after 3foo no longer makes the
// name come back unchanged.
TEST(DemangleClassic, SimpleAndTypeNames) {
  static const CASE cases[] = {
      {"f__Fi", "f"},
      {"__Q2_3Foo3Bar", "Foo::Bar"},
      {"abc", "abc"},
      {"a___b__Fi", "a_"},
      {"__ct__3FooFv", "__ct"},
      {"__3foo__x", "foo"},
      {"__Q2_3Foo3Bar__x", "Foo::Bar"},
  };
  expect_cases(cases, sizeof cases / sizeof cases[0], 0);
}

// The result buffer outlives a call: it grows for a long name and keeps that capacity when a short
// one follows.
TEST(DemangleClassic, ResultBufferGrowsAndStays) {
  mangling_scheme = 0;
  std::string mangled = "f__F";
  std::string expected = "f(";
  // 40 parameters of 13 characters, 39 separators of 2 and the 3 characters of f() make 601
  // characters.
  for (int k = 0; k < 40; ++k) {
    mangled += "PFi_v";
    expected += k == 0 ? "void (*)(int)" : ", void (*)(int)";
  }
  expected += ")";
  // This guards the test itself: a shorter text might fit without growth, and the checks below
  // would then prove nothing.
  ASSERT_GT(expected.size(), 511u);
  // expected is a std::string, so this compares characters and not pointers.
  EXPECT_EQ(demangle_symbol(mangled.c_str(), 1), expected);
  size_t grown = demangle_buffer_capacity();
  EXPECT_GE(grown, expected.size() + 1);
  EXPECT_STREQ(demangle_symbol("f__Fi", 1), "f(int)");
  EXPECT_EQ(demangle_buffer_capacity(), grown);
  // A long name that cannot be decoded comes back whole.
  std::string bad(3000, 'x');
  // The q is not a type, so decoding fails only at the very end, after 3000 characters of plain
  // name.
  bad += "__Fq";
  EXPECT_EQ(demangle_symbol(bad.c_str(), 1), bad);
}

TEST(DemangleClassic, DecodeNameReportsOverflowAndRequiredSize) {
  mangling_scheme = 0;
  char small[8];
  // The filler leaves no zero byte in the buffer, so the comparison below holds only if the cut
  // text was terminated.
  std::memset(small, 'z', sizeof small);
  // Eight bytes take the first seven characters and a terminator. The count goes on past the end
  // of the buffer, so required is the full 14 characters plus 1, exactly the size of fits.
  DecodeResult r = decode_name("f__FiPc", small, sizeof small, 1);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.overflow, 1);
  EXPECT_EQ(r.required, std::strlen("f(int, char *)") + 1);
  EXPECT_STREQ(small, "f(int, ");
  char fits[15];
  r = decode_name("f__FiPc", fits, sizeof fits, 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.overflow, 0);
  EXPECT_STREQ(fits, "f(int, char *)");
  // error is set for both kinds of failure; overflow tells a short buffer from a name that cannot
  // be decoded, where more room would not help.
  r = decode_name("f__Fq", fits, sizeof fits, 1);
  EXPECT_EQ(r.error, 1);
  EXPECT_EQ(r.overflow, 0);
  // A decompressed name takes its expanded length from the end of the buffer.
  char tiny[10];
  // The expanded name needs its 12 characters and 2 bytes more. Ten bytes are too few for that, so
  // required covers only this part and not yet the text.
  r = decode_name("__CPR12__f__F3FooJ4J", tiny, sizeof tiny, 1);
  EXPECT_EQ(r.overflow, 1);
  EXPECT_EQ(r.required, 12u + 2u);
  char room[40];
  // With room for both, required adds the 11 characters of text: 11 + 12 + 2 = 25. A buffer grown
  // just to the 14 reported above would therefore still be too small.
  r = decode_name("__CPR12__f__F3FooJ4J", room, sizeof room, 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.required, std::strlen("f(Foo, Foo)") + 12 + 2);
  EXPECT_STREQ(room, "f(Foo, Foo)");
}

TEST(DemangleClassicDeathTest, InvalidSchemeIsFatal) {
  // EXPECT_EXIT runs the block in a child process, so neither the exit nor the scheme of 2 reaches
  // the other tests. The message is matched against what the child writes to stderr.
  EXPECT_EXIT(
      {
        mangling_scheme = 2;
        demangle_symbol("f__Fi", 1);
      },
      ::testing::ExitedWithCode(1), "DECODE>> internal error: Invalid mangling scheme selected");
}

}  // namespace
