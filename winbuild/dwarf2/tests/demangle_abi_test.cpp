// The Itanium ABI scheme: the table of source forms, substitutions, special names, literals and
// the abi_demangle interface.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "winbuild/dwarf2/demangle.h"

using namespace VARNEL;

namespace {

struct CASE {
  const char *mangled;
  const char *source;  // null when the name must come back unchanged
};

// mangling_scheme is a global, so each test selects scheme 1 beforehand and puts back 0, the
// classic scheme, for whatever runs after it in the same process.
class DemangleAbi : public ::testing::Test {
 protected:
  void SetUp() override { mangling_scheme = 1; }
  void TearDown() override { mangling_scheme = 0; }
  void expect_cases(const CASE *cases, size_t n, int full) {
    for (size_t k = 0; k < n; ++k) {
      const char *expected = cases[k].source != nullptr ? cases[k].source : cases[k].mangled;
      // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the mangled
      // name in the message tells which row failed.
      EXPECT_STREQ(demangle_symbol(cases[k].mangled, full), expected) << cases[k].mangled;
    }
  }
};

// Substitutions count the components seen so far. In _Z1fN3Foo3BarES0_, S_ is Foo and S0_ is
// Foo::Bar, so S1_ finds nothing. In _Z1fPKcS_ the first candidate is const char, and only S0_ is
// the pointer to it.
TEST_F(DemangleAbi, Encodings) {
  // A template function's encoding puts the return type before the parameters: in _Z1fIiEvT_ the v
  // is void, which the text leaves out. T_ is printed as T1 and T0_ as T2, because the form
  // without a number is the first. Local names count the same way, so x_0 is instance 2.
  static const CASE cases[] = {
      {"_Z1fi", "f(int)"},
      {"_Z1fv", "f()"},
      {"_Z1fz", "f(...)"},
      {"_Z1fiz", "f(int, ...)"},
      {"_Z1fzi", nullptr},  // "..." must come last
      {"_Z1f", "f"},
      {"_ZN3Foo3barEv", "Foo::bar()"},
      {"_ZNK3Foo3barEv", "Foo::bar() const"},
      {"_ZNVK3Foo3barEv", "Foo::bar() const volatile"},
      {"_ZN3FooC1Ev", "Foo::Foo()"},
      {"_ZN3FooD0Ev", "Foo::~Foo() [deleting]"},
      {"_ZN3FooD1Ev", "Foo::~Foo()"},
      {"_ZN3FooC2Ev", "Foo::Foo() [subobject]"},
      {"_ZN3FooC3Ev", "Foo::Foo() [allocating]"},
      {"_ZN3FooC4Ev", nullptr},
      {"_ZNC1Ev", nullptr},
      {"_Z1fPKc", "f(const char *)"},
      {"_Z1fKPc", "f(char *const)"},
      {"_Z1fRKi", "f(const int &)"},
      {"_Z1fPFviE", "f(void (*)(int))"},
      {"_Z1fPA3_i", "f(int (*)[3])"},
      {"_Z1fA3_i", "f(int[3])"},
      {"_Z1fM3FooFvvE", "f(void (Foo::*)())"},
      {"_Z1fM3FooKFvvE", "f(void (Foo::*)() const)"},
      {"_Z1fM3Fooi", "f(int Foo::*)"},
      {"_Z1fSs", "f(std::basic_string<char, std::char_traits<char>, std::allocator<char>>)"},
      {"_Z1fSaIcE", "f(std::allocator<char>)"},
      {"_Z1fN3Foo3BarES0_", "f(Foo::Bar, Foo::Bar)"},
      {"_Z1fN3Foo3BarES_", "f(Foo::Bar, Foo)"},
      {"_Z1fN3Foo3BarES1_", nullptr},  // no such candidate
      {"_Z1fPKcS_", "f(const char *, const char)"},
      {"_Z1fPKcS0_", "f(const char *, const char *)"},
      // A bare substitution is no new candidate (as c++filt reads these two names).
      {"_Z1f1aS_S0_", nullptr},
      {"_Z1f1aPS_S0_", "f(a, a *, a *)"},
      {"_ZTV3Foo", "Virtual function table for Foo"},
      {"_ZTT3Foo", "Virtual table table for Foo"},
      {"_ZTI3Foo", "Typeinfo for Foo"},
      {"_ZTS3Foo", "Typeinfo name for Foo"},
      {"_ZGVZ1fvE1x", "Initialization guard variable for f()::x"},
      {"_ZZ1fvE1x", "f()::x"},
      {"_ZZ1fvE1x_0", "f()::x (instance 2)"},
      {"_ZZ1fvEs", "f()::string"},
      {"_ZZ1fv1x", nullptr},
      {"_ZThn8_N3Foo1fEv", "Thunk for (offset -8) Foo::f()"},
      {"_ZTv0_n12_N3Foo1fEv", "Thunk for (offset 0, virtual offset -12) Foo::f()"},
      {"_ZTch0_h4_N3Foo1fEv", "Covariant thunk for (offset 0) (offset 4) Foo::f()"},
      {"_ZTX3Foo", nullptr},
      {"_ZGA3Foo", nullptr},
      {"_ZN12_GLOBAL__N_11fEv", "<unnamed>::f()"},
      {"main", nullptr},
      {"f__Fi", nullptr},
      {"_Z1fIiEvT_", "f<int>(T1)"},
      {"_Z1fIiiEvT0_", "f<int, int>(T2)"},
      {"_ZSt4cout", "std::cout"},
      {"_ZNSt6vectorIiE4sizeEv", "std::vector<int>::size()"},
      {"_ZN3FooIiEC1Ev", "Foo<int>::Foo()"},
      {"_ZNSaIcED1Ev", "std::allocator<char>::~allocator()"},
      {"_ZN3FoocviEv", "Foo::operator int()"},
      {"_ZN3FooplERKS_", "Foo::operator +(const Foo &)"},
      {"_ZN3FooixEi", "Foo::operator [](int)"},
      {"_ZN3FooclEv", "Foo::operator ()()"},
      {"_ZN3FooqmEv", nullptr},  // no operator "qm"
      {"_ZN3Foo3barEv.cold", nullptr},
      {"_ZB5_3_abc3fooi", nullptr},
      {"_Z3fooB5_3_abci", nullptr},
      {"_ZB6_3_abc3foo", "[static from abc] foo"},
      {"_ZN3Foo3barEO3Bazv", "Foo::bar [overriding Baz] ()"},
      {"_ZN3FooE", "Foo"},
      {"_ZNE", nullptr},
      {"_ZNS_E", nullptr},
      {"_Z", nullptr},
      {"_Z1", nullptr},
      {"_Z3fo", nullptr},
      {"_Z2f$v", nullptr},
      {"_Z1fu", nullptr},
      {"_Z1fOi", nullptr},  // rvalue references are outside the subset
  };
  expect_cases(cases, sizeof cases / sizeof cases[0], 1);
}

// L opens a literal and X an expression, each closed by E. An operator comes before its operands,
// so plLi1ELi2E is turned round into ((int)1+(int)2).
TEST_F(DemangleAbi, TemplateArgumentsLiteralsAndExpressions) {
  // Floating literals are the hexadecimal digits of the IEEE value, high byte first: 3f800000 is
  // the float 1.0. A parameter stays T1 even where its argument is given as int. In _Z1fIiEvT_S0_,
  // S_ is the template f and S0_ is T_, hence T1 twice.
  static const CASE cases[] = {
      {"_Z1fILi5EEvv", "f<(int)5>()"},
      {"_Z1fILin5EEvv", "f<(int)-5>()"},
      {"_Z1fILb1EEvv", "f<(bool)1>()"},
      {"_Z1fILiEEvv", nullptr},
      {"_Z1fIL_Z1gvEEvv", "f<g>()"},
      {"_Z1fILf3f800000EEvv", "f<(float)1.0>()"},
      {"_Z1fILd400921fb54442d18EEvv", "f<(double)3.14159265358979>()"},
      {"_Z1fILf3f80000EEvv", nullptr},  // an odd number of digits
      {"_Z1fILd400921fb54442d1800EEvv", nullptr},  // more than 8 bytes
      {"_Z1fIXplLi1ELi2EEEvv", "f<((int)1+(int)2)>()"},
      {"_Z1fIXngLi1EEEvv", "f<(-(int)1)>()"},
      {"_Z1fIXquLb1ELi1ELi2EEEvv", "f<((bool)1?(int)1:(int)2)>()"},
      {"_Z1fIXstiEEvv", "f<(sizeof(int))>()"},
      {"_Z1fIXszLi1EEEvv", "f<(sizeof((int)1))>()"},
      {"_Z1fIXixT_Li0EEEvv", "f<(T1[(int)0])>()"},
      {"_Z1fIXcviLi1EEEvv", "f<((int)(int)1)>()"},
      {"_Z1fIXv17alignofiEEvv", "f<__alignof__(int)>()"},
      {"_Z1fIXv18alignofeLi1EEEvv", "f<__alignof__((int)1)>()"},
      {"_Z1fIXqmLi1EEEvv", nullptr},
      {"_Z1fIiE", "f<int>"},
      {"_Z1fIi", nullptr},
      {"_Z1fIT_EvT_", "f<T1>(T1)"},
      {"_Z1fIiEvT_S0_", "f<int>(T1, T1)"},
      {"_Z1fIiEvPT_", "f<int>(T1 *)"},
      {"_Z1fA_i", "f(int[])"},
      {"_Z1fAT__i", "f(int[T1])"},
  };
  expect_cases(cases, sizeof cases / sizeof cases[0], 1);
}

// With the flag at 0 the parameter list and the trailing const are dropped, but the [deleting]
// mark stays with the destructor's name.
TEST_F(DemangleAbi, WithoutTheFullFlagNoParameters) {
  static const CASE cases[] = {
      {"_ZNK3Foo3barEi", "Foo::bar"},
      {"_ZN3FooD0Ev", "Foo::~Foo [deleting]"},
      {"_Z1fi", "f"},
  };
  expect_cases(cases, sizeof cases / sizeof cases[0], 0);
}

TEST_F(DemangleAbi, AbiDemangleInterface) {
  // No check below expects 99, so a status that was never written fails the test.
  int status = 99;
  char *text = abi_demangle("_ZN3Foo3barEv", nullptr, nullptr, &status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(text, "Foo::bar()");
  std::free(text);

  // The q is not accepted as a parameter type, so the name itself is refused, with -2 and no text.
  EXPECT_EQ(abi_demangle("_ZN3Foo3barEq", nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, -2);

  // The name is a good one, so -3 comes from the arguments: a buffer is given without its length.
  char caller[8];
  EXPECT_EQ(abi_demangle("_Z1fi", caller, nullptr, &status), nullptr);
  EXPECT_EQ(status, -3);

  // A caller's buffer that holds the text is used as it is.
  size_t length = 64;
  // The buffer comes from malloc because a call may replace it, as the next one does.
  char *mine = static_cast<char *>(std::malloc(length));
  char *same = abi_demangle("_Z1fi", mine, &length, &status);
  EXPECT_EQ(same, mine);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(same, "f(int)");
  // A buffer too small is replaced and its new length stored.
  length = 4;
  // Foo::bar() takes 11 bytes with its terminator, while length claims 4, though the block really
  // has 64. The call takes over the old buffer, so only the pointer it returns is freed
  // afterwards.
  char *grown = abi_demangle("_ZN3Foo3barEv", same, &length, &status);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(grown, "Foo::bar()");
  EXPECT_EQ(length, std::strlen("Foo::bar()") + 1);
  std::free(grown);

  // A long result without a caller's buffer comes in a fresh allocation.
  std::string name = "_Z1f";
  // Each round adds a pointer to function, 13 characters of text. With 59 separators of 2 and the
  // 3 characters of f() the result is 780 + 118 + 3 = 901 characters, well over the 256 tested.
  for (int k = 0; k < 60; ++k) name += "PFviE";
  char *longer = abi_demangle(name.c_str(), nullptr, nullptr, &status);
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_GT(std::strlen(longer), 256u);
  std::free(longer);
}

}  // namespace
