// The floating-point semantics against the host's IEEE 754 arithmetic as an oracle.
//
// Every operation runs over seeded random operands biased to the edges (extreme exponents, full
// and empty fractions, near-cancelling pairs, integers, zeros, infinities) in all four rounding
// modes; the host computes the same operation under the same rounding mode (fesetround) and the
// result bits and the inexact, overflow, underflow and invalid flags (fetestexcept) must agree.
// The host is an oracle only where the two agree on what IEEE arithmetic means: NaN and denormal
// operands are left to the table tests; a host result below the normal range means our flushed
// result (zero, or the smallest normal when the rounding mode points away from zero) with UNDER
// and INEX; INFO stands for an infinite result; a NaN result is checked as a NaN only.
#include "sim/isa/fp_semantics.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr int kCasesPerMode = 1000;
constexpr int kHostMode[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
constexpr const char* kModeName[4] = {"nearest", "zero", "up", "down"};

float as_float(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
double as_double(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
uint32_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }
uint64_t join(uint32_t h, uint32_t l) { return uint64_t{h} << 32 | l; }

// ---------------------------------------------------------------------------------------------
// Host side

uint32_t host_flags() {
  const int e = std::fetestexcept(FE_ALL_EXCEPT);
  uint32_t f = 0;
  if (e & FE_INEXACT) f |= fp::INEX;
  if (e & FE_OVERFLOW) f |= fp::OVER;
  if (e & FE_UNDERFLOW) f |= fp::UNDER;
  if (e & FE_INVALID) f |= fp::INVAL;
  return f;
}

struct Host {
  uint64_t bits;
  uint32_t flags;
};

// Runs op (which works on volatile operands, so nothing is folded or moved across the mode
// change) in the host rounding mode of rmode.
Host run_host(uint32_t rmode, const std::function<uint64_t()>& op) {
  std::fesetround(kHostMode[rmode]);
  std::feclearexcept(FE_ALL_EXCEPT);
  const uint64_t r = op();
  const uint32_t f = host_flags();
  std::fesetround(FE_TONEAREST);
  return {r, f};
}

// A binary format as the expectations see it.
struct Format {
  unsigned frac_bits;
  unsigned exp_bits;
  uint64_t sign() const { return uint64_t{1} << (frac_bits + exp_bits); }
  uint64_t exp_max() const { return (uint64_t{1} << exp_bits) - 1; }
  uint64_t exponent(uint64_t b) const { return (b >> frac_bits) & exp_max(); }
  uint64_t fraction(uint64_t b) const { return b & ((uint64_t{1} << frac_bits) - 1); }
  bool nan(uint64_t b) const { return exponent(b) == exp_max() && fraction(b) != 0; }
  bool inf(uint64_t b) const { return exponent(b) == exp_max() && fraction(b) == 0; }
  bool denormal(uint64_t b) const { return exponent(b) == 0 && fraction(b) != 0; }
  // Neither NaN nor denormal: the operands the host can judge.
  bool ordinary(uint64_t b) const { return !nan(b) && !denormal(b); }
};
constexpr Format kSingle{23, 8};
constexpr Format kDouble{52, 11};

struct Expected {
  uint64_t bits;
  uint32_t flags;
  bool nan;  // any NaN will do
};

// What our arithmetic must answer, given the host's answer in the same rounding mode.
Expected expect(const Format& f, Host h, uint32_t rmode) {
  if (f.nan(h.bits)) return {0, h.flags & fp::INVAL, true};
  const uint64_t sign = h.bits & f.sign();
  if (f.denormal(h.bits) || (f.exponent(h.bits) == 0 && (h.flags & fp::UNDER))) {
    const bool away = (rmode == fp::RM_UP && !sign) || (rmode == fp::RM_DOWN && sign);
    return {sign | (away ? uint64_t{1} << f.frac_bits : 0), fp::UNDER | fp::INEX, false};
  }
  uint32_t flags = h.flags & (fp::INEX | fp::OVER | fp::UNDER | fp::INVAL);
  if (f.inf(h.bits)) flags |= fp::INFO;
  return {h.bits, flags, false};
}

std::string hex(uint64_t v, const Format& f) {
  char buf[24];
  if (f.frac_bits == 23)
    std::snprintf(buf, sizeof buf, "%08" PRIx32, static_cast<uint32_t>(v));
  else
    std::snprintf(buf, sizeof buf, "%08" PRIx32 ":%08" PRIx32, hi(v), lo(v));
  return buf;
}

// Compares one case; reports at most a few failures per operation.
class Checker {
 public:
  explicit Checker(const char* op) : op_(op) {}
  ~Checker() { EXPECT_EQ(failures_, 0) << op_ << ": " << failures_ << " cases differ from the host"; }

  void check(const Format& rf, const std::string& operands, uint32_t rmode, Expected want, uint64_t got_bits,
             uint32_t got_flags) {
    ++cases_;
    const bool ok = (want.nan ? rf.nan(got_bits) : got_bits == want.bits) && got_flags == want.flags;
    if (ok) return;
    if (++failures_ <= 5) {
      ADD_FAILURE() << op_ << "(" << operands << ") mode " << kModeName[rmode] << ": got " << hex(got_bits, rf)
                    << " flags " << std::hex << got_flags << ", host " << (want.nan ? "NaN" : hex(want.bits, rf))
                    << " flags " << want.flags;
    }
  }
  int cases() const { return cases_; }

 private:
  const char* op_;
  int cases_ = 0;
  int failures_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Operands biased to the edges

class Operands {
 public:
  explicit Operands(uint64_t seed) : rng_(seed) {}

  uint32_t single() { return static_cast<uint32_t>(value(kSingle)); }
  uint64_t dbl() { return value(kDouble); }

  // A second operand: independent, or close to the first (same or neighbouring exponent, a few
  // units apart) so that sums cancel and alignments are short.
  uint64_t partner(const Format& f, uint64_t first) {
    switch (rng_() % 4) {
      case 0: {
        const uint64_t delta = rng_() % 8;
        const uint64_t v = (rng_() & 1) ? first + delta : first - delta;
        return v ^ ((rng_() & 1) ? f.sign() : 0);
      }
      case 1: {
        const uint64_t shift = rng_() % (f.frac_bits + 4);
        uint64_t e = f.exponent(first);
        e = e > shift ? e - shift : 1;
        return (first & ~(f.exp_max() << f.frac_bits)) ^ (e << f.frac_bits) ^ (rng_() % 64) ^
               ((rng_() & 1) ? f.sign() : 0);
      }
      default:
        return value(f);
    }
  }

  uint32_t word() {
    switch (rng_() % 4) {
      case 0: return static_cast<uint32_t>(rng_() % 2048) - 1024;
      case 1: return 0x80000000u + static_cast<uint32_t>(rng_() % 512) - 256;
      case 2: return static_cast<uint32_t>(rng_()) >> (rng_() % 32);
      default: return static_cast<uint32_t>(rng_());
    }
  }

  uint64_t raw() { return rng_(); }

 private:
  uint64_t value(const Format& f) {
    const uint64_t emax = f.exp_max();
    const uint64_t frac_mask = (uint64_t{1} << f.frac_bits) - 1;
    uint64_t e, frac;
    switch (rng_() % 10) {
      case 0: e = 1 + rng_() % 4; frac = rng_() & frac_mask; break;                   // bottom of the range
      case 1: e = emax - 1 - rng_() % 4; frac = rng_() & frac_mask; break;            // top of the range
      case 2: e = 1 + rng_() % (emax - 1); frac = frac_mask - rng_() % 4; break;      // fraction all ones
      case 3: e = 1 + rng_() % (emax - 1); frac = rng_() % 4; break;                  // fraction empty
      case 4: e = (emax >> 1) + rng_() % (f.frac_bits + 9); frac = (rng_() & frac_mask) & ~(frac_mask >> (rng_() % 12)); break;  // integers
      case 5: e = 0; frac = 0; break;                                                  // zero
      case 6: if (rng_() % 4 == 0) { e = emax; frac = 0; break; }                       // infinity
              [[fallthrough]];
      default: e = (emax >> 1) - 40 + rng_() % 80; frac = rng_() & frac_mask; break;  // middle
    }
    return ((rng_() & 1) ? f.sign() : 0) | e << f.frac_bits | frac;
  }

  std::mt19937_64 rng_;
};

std::string operand_text(std::initializer_list<uint64_t> values, const Format& f) {
  std::string s;
  for (uint64_t v : values) s += (s.empty() ? "" : ", ") + hex(v, f);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Single precision

using SpBinary = std::function<fp::Sp(uint32_t, uint32_t, uint32_t)>;
using HostSpBinary = std::function<float(float, float)>;

void run_single_binary(const char* name, uint64_t seed, const SpBinary& ours, const HostSpBinary& host) {
  Checker c(name);
  Operands gen(seed);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < kCasesPerMode;) {
      const uint32_t a = gen.single();
      const uint32_t b = static_cast<uint32_t>(gen.partner(kSingle, a));
      if (!kSingle.ordinary(a) || !kSingle.ordinary(b)) continue;
      ++i;
      const Host h = run_host(mode, [&] {
        volatile float x = as_float(a), y = as_float(b);
        volatile float r = host(x, y);
        return uint64_t{bits_of(r)};
      });
      const fp::Sp got = ours(a, b, mode);
      c.check(kSingle, operand_text({a, b}, kSingle), mode, expect(kSingle, h, mode), got.value, got.flags);
    }
  }
  EXPECT_EQ(c.cases(), 4 * kCasesPerMode);
}

TEST(FpOracle, AddSp) {
  run_single_binary("addsp", 0x5EED0001, fp::addsp, [](float x, float y) { return x + y; });
}

TEST(FpOracle, SubSpInvertsTheSecondSign) {
  run_single_binary(
      "subsp", 0x5EED0002, [](uint32_t a, uint32_t b, uint32_t m) { return fp::addsp(a, b ^ fp::SIGN, m); },
      [](float x, float y) { return x - y; });
}

TEST(FpOracle, MpySp) {
  run_single_binary("mpysp", 0x5EED0003, fp::mpysp, [](float x, float y) { return x * y; });
}

TEST(FpOracle, CompareSp) {
  Operands gen(0x5EED0004);
  int cases = 0;
  for (int i = 0; i < 4 * kCasesPerMode;) {
    const uint32_t a = gen.single();
    const uint32_t b = (i % 8 == 0) ? a : static_cast<uint32_t>(gen.partner(kSingle, a));
    if (!kSingle.ordinary(a) || !kSingle.ordinary(b)) continue;
    ++i;
    const float x = as_float(a), y = as_float(b);
    const fp::Sp lt = fp::cmpsp(a, b, fp::Compare::lt), gt = fp::cmpsp(a, b, fp::Compare::gt),
                 eq = fp::cmpsp(a, b, fp::Compare::eq);
    ASSERT_EQ(lt.value, x < y ? 1u : 0u) << std::hex << a << " " << b;
    ASSERT_EQ(gt.value, x > y ? 1u : 0u) << std::hex << a << " " << b;
    ASSERT_EQ(eq.value, x == y ? 1u : 0u) << std::hex << a << " " << b;
    ASSERT_EQ(lt.flags | gt.flags | eq.flags, 0u) << std::hex << a << " " << b;
    ++cases;
  }
  EXPECT_EQ(cases, 4 * kCasesPerMode);
}

// To integer: the host rounds with llrint in the same mode; magnitudes of 2^31 and above are the
// table tests' (they saturate with OVER where IEEE would call them invalid).
template <class T>
void run_to_int(const char* name, uint64_t seed, const Format& f, bool truncate,
                const std::function<fp::Sp(uint64_t, uint32_t)>& ours) {
  Checker c(name);
  Operands gen(seed);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < kCasesPerMode;) {
      uint64_t a = f.frac_bits == 23 ? gen.single() : gen.dbl();
      // Mostly magnitudes an integer can hold: exponents from 2^-3 up to 2^31.
      if (gen.raw() % 4 != 0) {
        const uint64_t bias = f.exp_max() >> 1;
        a = (a & ~(f.exp_max() << f.frac_bits)) | (bias - 3 + gen.raw() % 35) << f.frac_bits;
      }
      const T v = f.frac_bits == 23 ? static_cast<T>(as_float(static_cast<uint32_t>(a))) : static_cast<T>(as_double(a));
      if (!f.ordinary(a) || f.inf(a) || !(std::fabs(v) < 2147483648.0)) continue;
      ++i;
      const uint32_t host_mode = truncate ? fp::RM_ZERO : mode;
      const Host h = run_host(host_mode, [&] {
        volatile T x = v;
        return static_cast<uint64_t>(std::llrint(x));
      });
      const int64_t r = static_cast<int64_t>(h.bits);
      Expected want{static_cast<uint32_t>(r), h.flags & fp::INEX, false};
      if (r > INT32_MAX || r < INT32_MIN) want = {r > 0 ? 0x7FFFFFFFu : 0x80000000u, fp::INEX | fp::OVER, false};
      const fp::Sp got = ours(a, mode);
      c.check(kSingle, operand_text({a}, f), host_mode, want, got.value, got.flags);
    }
  }
}

TEST(FpOracle, SpToInt) {
  run_to_int<float>("spint", 0x5EED0005, kSingle, false,
                    [](uint64_t a, uint32_t m) { return fp::spint(static_cast<uint32_t>(a), m); });
  run_to_int<float>("sptrunc", 0x5EED0006, kSingle, true,
                    [](uint64_t a, uint32_t) { return fp::sptrunc(static_cast<uint32_t>(a)); });
}

TEST(FpOracle, DpToInt) {
  run_to_int<double>("dpint", 0x5EED0007, kDouble, false,
                     [](uint64_t a, uint32_t m) { return fp::dpint(hi(a), lo(a), m); });
  run_to_int<double>("dptrunc", 0x5EED0008, kDouble, true,
                     [](uint64_t a, uint32_t) { return fp::dptrunc(hi(a), lo(a)); });
}

TEST(FpOracle, IntToSp) {
  for (int is_unsigned = 0; is_unsigned < 2; ++is_unsigned) {
    Checker c(is_unsigned ? "intspu" : "intsp");
    Operands gen(0x5EED0009 + is_unsigned);
    for (uint32_t mode = 0; mode < 4; ++mode) {
      for (int i = 0; i < kCasesPerMode; ++i) {
        const uint32_t w = gen.word();
        const Host h = run_host(mode, [&] {
          volatile int32_t s = static_cast<int32_t>(w);
          volatile uint32_t u = w;
          volatile float r = is_unsigned ? static_cast<float>(u) : static_cast<float>(s);
          return uint64_t{bits_of(r)};
        });
        const fp::Sp got = is_unsigned ? fp::intspu(w, mode) : fp::intsp(w, mode);
        c.check(kSingle, operand_text({w}, kSingle), mode, expect(kSingle, h, mode), got.value, got.flags);
      }
    }
  }
}

TEST(FpOracle, IntToDpIsExact) {
  Operands gen(0x5EED000B);
  for (int i = 0; i < 4 * kCasesPerMode; ++i) {
    const uint32_t w = gen.word();
    const fp::Dp s = fp::intdp(w), u = fp::intdpu(w);
    ASSERT_EQ(join(s.hi, s.lo), bits_of(static_cast<double>(static_cast<int32_t>(w)))) << std::hex << w;
    ASSERT_EQ(join(u.hi, u.lo), bits_of(static_cast<double>(w))) << std::hex << w;
    ASSERT_EQ(s.flags | u.flags, 0u);
  }
}

TEST(FpOracle, SpToDpIsExact) {
  Operands gen(0x5EED000C);
  for (int i = 0; i < 4 * kCasesPerMode;) {
    const uint32_t a = gen.single();
    if (!kSingle.ordinary(a)) continue;
    ++i;
    const fp::Dp r = fp::spdp(a);
    ASSERT_EQ(join(r.hi, r.lo), bits_of(static_cast<double>(as_float(a)))) << std::hex << a;
    ASSERT_EQ(r.flags, kSingle.inf(a) ? fp::INFO : 0u) << std::hex << a;
  }
}

// ---------------------------------------------------------------------------------------------
// Double precision

using DpBinary = std::function<uint64_t(uint64_t, uint64_t, uint32_t, uint32_t&)>;

void run_double_binary(const char* name, uint64_t seed, const DpBinary& ours,
                       const std::function<double(double, double)>& host) {
  Checker c(name);
  Operands gen(seed);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < kCasesPerMode;) {
      const uint64_t a = gen.dbl();
      const uint64_t b = gen.partner(kDouble, a);
      if (!kDouble.ordinary(a) || !kDouble.ordinary(b)) continue;
      ++i;
      const Host h = run_host(mode, [&] {
        volatile double x = as_double(a), y = as_double(b);
        volatile double r = host(x, y);
        return bits_of(static_cast<double>(r));
      });
      uint32_t flags = 0;
      const uint64_t got = ours(a, b, mode, flags);
      c.check(kDouble, operand_text({a, b}, kDouble), mode, expect(kDouble, h, mode), got, flags);
    }
  }
}

uint64_t bits_and_flags(const fp::Dp& r, uint32_t& flags) {
  flags = r.flags;
  return join(r.hi, r.lo);
}

uint64_t bits_and_flags(const fp::DpProduct& r, uint32_t& flags) {
  flags = r.special_flags | r.round_flags;
  return join(r.hi, r.lo);
}

TEST(FpOracle, AddDp) {
  run_double_binary(
      "adddp", 0x5EED0011,
      [](uint64_t a, uint64_t b, uint32_t m, uint32_t& f) {
        return bits_and_flags(fp::adddp(hi(a), lo(a), hi(b), lo(b), m), f);
      },
      [](double x, double y) { return x + y; });
}

TEST(FpOracle, SubDpInvertsTheSecondSign) {
  run_double_binary(
      "subdp", 0x5EED0012,
      [](uint64_t a, uint64_t b, uint32_t m, uint32_t& f) {
        return bits_and_flags(fp::adddp(hi(a), lo(a), hi(b) ^ fp::SIGN, lo(b), m), f);
      },
      [](double x, double y) { return x - y; });
}

TEST(FpOracle, MpyDp) {
  run_double_binary(
      "mpydp", 0x5EED0013,
      [](uint64_t a, uint64_t b, uint32_t m, uint32_t& f) {
        return bits_and_flags(fp::mpydp(hi(a), lo(a), hi(b), lo(b), m), f);
      },
      [](double x, double y) { return x * y; });
}

// Single times double: the single source is widened exactly, so the host's double product of the
// widened value is the oracle. The first operand is drawn as a single.
TEST(FpOracle, MpySpDp) {
  Checker c("mpyspdp");
  Operands gen(0x5EED0014);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < kCasesPerMode;) {
      const uint32_t a = gen.single();
      const uint64_t b = gen.dbl();
      if (!kSingle.ordinary(a) || !kDouble.ordinary(b)) continue;
      ++i;
      const Host h = run_host(mode, [&] {
        volatile double x = static_cast<double>(as_float(a)), y = as_double(b);
        volatile double r = x * y;
        return bits_of(static_cast<double>(r));
      });
      uint32_t flags;
      const uint64_t got = bits_and_flags(fp::mpyspdp(a, hi(b), lo(b), mode), flags);
      c.check(kDouble, operand_text({a}, kSingle) + ", " + hex(b, kDouble), mode, expect(kDouble, h, mode), got,
              flags);
    }
  }
}

TEST(FpOracle, MpySp2DpIsExact) {
  Checker c("mpysp2dp");
  Operands gen(0x5EED0015);
  for (int i = 0; i < 4 * kCasesPerMode;) {
    const uint32_t a = gen.single();
    const uint32_t b = static_cast<uint32_t>(gen.partner(kSingle, a));
    if (!kSingle.ordinary(a) || !kSingle.ordinary(b)) continue;
    ++i;
    const Host h = run_host(fp::RM_NEAREST, [&] {
      volatile double x = static_cast<double>(as_float(a)), y = static_cast<double>(as_float(b));
      volatile double r = x * y;
      return bits_of(static_cast<double>(r));
    });
    const fp::DpProduct r = fp::mpysp2dp(a, b);
    uint32_t flags;
    const uint64_t got = bits_and_flags(r, flags);
    c.check(kDouble, operand_text({a, b}, kSingle), fp::RM_NEAREST, expect(kDouble, h, fp::RM_NEAREST), got, flags);
    ASSERT_EQ(r.widen_flags, kSingle.inf(a) || kSingle.inf(b) ? fp::INFO : 0u);
  }
}

// Double to single: the host converts in the same mode. Our conversion flushes every source below
// the single normal range (double exponent 896 and less), even one the rounding would carry up to
// the smallest normal number.
TEST(FpOracle, DpToSp) {
  Checker c("dpsp");
  Operands gen(0x5EED0016);
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < kCasesPerMode;) {
      uint64_t a = gen.dbl();
      // Mostly exponents around the single range: 1023 +- 140.
      if (gen.raw() % 4 != 0) a = (a & ~(uint64_t{0x7FF} << 52)) | (883 + gen.raw() % 280) << 52;
      if (!kDouble.ordinary(a)) continue;
      ++i;
      const Host h = run_host(mode, [&] {
        volatile double x = as_double(a);
        volatile float r = static_cast<float>(x);
        return uint64_t{bits_of(static_cast<float>(r))};
      });
      Expected want = expect(kSingle, h, mode);
      const uint64_t e = kDouble.exponent(a);
      if (e != 0 && e <= 896) {
        const uint32_t sign = hi(a) & fp::SIGN;
        const bool away = (mode == fp::RM_UP && !sign) || (mode == fp::RM_DOWN && sign);
        want = {sign | (away ? 0x00800000u : 0u), fp::UNDER | fp::INEX, false};
      }
      const fp::Sp got = fp::dpsp(hi(a), lo(a), mode);
      c.check(kSingle, operand_text({a}, kDouble), mode, want, got.value, got.flags);
    }
  }
}

TEST(FpOracle, CompareDp) {
  Operands gen(0x5EED0017);
  for (int i = 0; i < 4 * kCasesPerMode;) {
    const uint64_t a = gen.dbl();
    const uint64_t b = (i % 8 == 0) ? a : gen.partner(kDouble, a);
    if (!kDouble.ordinary(a) || !kDouble.ordinary(b)) continue;
    ++i;
    const double x = as_double(a), y = as_double(b);
    const fp::Sp lt = fp::cmpdp(hi(a), lo(a), hi(b), lo(b), fp::Compare::lt);
    const fp::Sp gt = fp::cmpdp(hi(a), lo(a), hi(b), lo(b), fp::Compare::gt);
    const fp::Sp eq = fp::cmpdp(hi(a), lo(a), hi(b), lo(b), fp::Compare::eq);
    ASSERT_EQ(lt.value, x < y ? 1u : 0u) << std::hex << a << " " << b;
    ASSERT_EQ(gt.value, x > y ? 1u : 0u) << std::hex << a << " " << b;
    ASSERT_EQ(eq.value, x == y ? 1u : 0u) << std::hex << a << " " << b;
    ASSERT_EQ(lt.flags | gt.flags | eq.flags, 0u) << std::hex << a << " " << b;
  }
}

}  // namespace
