// Mutated, truncated, deeply nested and explosive names through both schemes: no crash, no
// hang, no read past the name, and a name that does not decode comes back unchanged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "winbuild/dwarf2/demangle.h"

using namespace VARNEL;

namespace {

const char *const classic_seeds[] = {
    "f__Fi", "g__FPFi_v", "__ct__3FooFv", "__pl__3FooFRC3Foo", "f__Q2_2ns3FooFv", "f__FiN21",
    "f__FUlSc", "f__FM3FooFv_i", "x__L1__f__Fv", "f__Q2_2ns12Foo__pt__2_iFv",
    "f__tm__2_i__FZ1Z", "x__30Box__pt__19_XCiOpl2CiL11CiL12O", "x__21Box__pt__10_XCdL43d5n",
    "f__14Foo__L2__g__FvFv", "__vtbl__3Foo__3Bar", "__VFE__3Foo__f__Fv", "__CPR12__f__F3FooJ4J",
    "__STV__abc__xyz", "__1_2_foo__x", "__TID_12Foo__pt__2_i", "f__FPA10_i", "f__3FooCFv",
};

const char *const abi_seeds[] = {
    "_ZN3Foo3barEv", "_ZNK3Foo3barEv", "_ZN3FooD0Ev", "_Z1fPKc", "_Z1fSs", "_Z1fN3Foo3BarES0_",
    "_ZGVZ1fvE1x", "_ZN12_GLOBAL__N_11fEv", "_Z1fIiEvT_", "_ZThn8_N3Foo1fEv",
    "_ZTv0_n12_N3Foo1fEv", "_Z1fM3FooKFvvE", "_Z1fIXquLb1ELi1ELi2EEEvv",
    "_Z1fILd400921fb54442d18EEvv", "_Z1fIL_Z1gvEEvv", "_ZB6_3_abc3foo", "_ZZ1fvE1x_0",
    "_Z5boxesRN3geo6detail3BoxIiEERKS2_NS1_INS_5PointEEE", "_Z1fIXv17alignofiEEvv",
    "_ZNSt6vectorIiE4sizeEv", "_Z1fAT__i",
};

// Decodes a name held in a buffer of exactly its size, so reading past it is caught, and checks
// that demangle_symbol answers the decoded text or the name unchanged.
void check_name(const std::string &name, int full) {
  std::unique_ptr<char[]> exact(new char[name.size() + 1]);
  std::memcpy(exact.get(), name.c_str(), name.size() + 1);
  std::vector<char> out(1 << 17);
  DecodeResult r = decode_name(exact.get(), out.data(), out.size(), full);
  char tiny[5];
  decode_name(exact.get(), tiny, sizeof tiny, full);
  std::string text = demangle_symbol(exact.get(), full);
  if (r.error == 0 && out[0] != '\0')
    EXPECT_EQ(text, std::string(out.data())) << name;
  else
    EXPECT_EQ(text, name) << "an undecoded name must come back unchanged";
}

void fuzz(const char *const *seeds, size_t count, int scheme, unsigned seed) {
  static const char alphabet[] = "_0123456789ZQFLPRAMNTXOCVKSIEeiv_cslbjhmrtzdfDPOwxyaBG";
  std::mt19937 rng(seed);
  mangling_scheme = scheme;
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (size_t s = 0; s < count; ++s) {
    std::string base = seeds[s];
    for (size_t len = 0; len <= base.size(); ++len) check_name(base.substr(0, len), 1);
    for (int m = 0; m < 150; ++m) {
      std::string name = base;
      int edits = 1 + static_cast<int>(pick(3));
      for (int e = 0; e < edits; ++e) {
        size_t at = name.empty() ? 0 : pick(name.size());
        switch (pick(4)) {
          case 0:
            if (!name.empty()) name[at] = alphabet[pick(sizeof alphabet - 1)];
            break;
          case 1: name.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]); break;
          case 2:
            if (!name.empty()) name.erase(at, 1);
            break;
          default: {
            size_t from = name.empty() ? 0 : pick(name.size());
            name.insert(at, name.substr(from, 1 + pick(6)));
          }
        }
      }
      check_name(name, static_cast<int>(m & 1));
    }
  }
  mangling_scheme = 0;
}

TEST(DemangleFuzz, ClassicMutations) {
  fuzz(classic_seeds, sizeof classic_seeds / sizeof classic_seeds[0], 0, 20240611u);
}

TEST(DemangleFuzz, AbiMutations) {
  fuzz(abi_seeds, sizeof abi_seeds / sizeof abi_seeds[0], 1, 977u);
}

TEST(DemangleFuzz, DeepNestingComesBackUnchanged) {
  std::string classic = "f__F" + std::string(200000, 'P') + "i";
  mangling_scheme = 0;
  EXPECT_EQ(demangle_symbol(classic.c_str(), 1), classic);
  std::string abi = "_Z1f" + std::string(200000, 'P') + "i";
  mangling_scheme = 1;
  EXPECT_EQ(demangle_symbol(abi.c_str(), 1), abi);
  std::string nested = "_Z1f" + std::string(50000, 'N') + "1aE";
  EXPECT_EQ(demangle_symbol(nested.c_str(), 1), nested);
  mangling_scheme = 0;
}

TEST(DemangleFuzz, ExplosiveSubstitutionsStopQuickly) {
  // Every step is a pointer to a function taking the previous step twice: the source form
  // doubles with every four bytes of name.
  std::string name = "_Z1fP1a";
  for (int k = 1; k <= 40; ++k) {
    int index = 2 * k - 1;  // the previous pointer type
    std::string ref = "S";
    if (index > 0) {
      std::string digits;
      for (int v = index - 1; ; v /= 36) {
        digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
        if (v < 36) break;
      }
      ref += digits;
    }
    ref += "_";
    name += "PFv" + ref + ref + "E";
  }
  mangling_scheme = 1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(demangle_symbol(name.c_str(), 1), name);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The first steps still decode.
  EXPECT_STREQ(demangle_symbol("_Z1fP1aPFvS0_S0_E", 1), "f(a *, void (*)(a *, a *))");
  mangling_scheme = 0;
}

}  // namespace
