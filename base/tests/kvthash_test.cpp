/*
 * Checks a hash table that maps integer or pointer keys to data pointers and allows duplicate
 * keys. Fixed cases cover the hash and compare functions, the dump, key kinds and memory zones,
 * and random sequences run against a std::multimap. A table takes its hash, its compare function
 * and its row count when built, and the first add settles whether keys are integers or pointers.
 * Nodes come from find, find_first or iteration, and find_next walks the further entries with the
 * same key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/CONTAINERS/kvthash.h"

namespace {

std::string read_all(FILE* f) {
  // The dump leaves the file position at its end, so it is moved back before reading.
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  return out;
}

std::string hex(const void* p) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

unsigned hash_text(const char* s, unsigned n) {
  // A string key is the character pointer held in the integer key type, and the hash function
  // takes the address of that key.
  SHASH::KEY k = reinterpret_cast<SHASH::KEY>(s);
  return SHASH::str_hash(&k, n);
}

TEST(Shash, StringHashTakesCharactersAsSigned) {
  // The steps are 97, then 97 * 16 + 98 = 1650, then 1650 * 16 + 99 = 26499, and 26499 % 521 is
  // 449.
  EXPECT_EQ(hash_text("abc", 521), 449u);
  EXPECT_EQ(hash_text("abc", 0xFFFFFFFFu), 26499u);
  // As a signed character E9 is -23, or FFFFFFE9 in 32 bits. Folding the top four bits in and
  // clearing them gives 0FFFFF19, which is 268435225.
  EXPECT_EQ(hash_text("\xE9", 0xFFFFFFFFu), 268435225u);
  EXPECT_EQ(hash_text("", 521), 0u);
  // Reference: the classic ELF hash with signed characters, computed apart.
  const char* samples[] = {"main", "_start", "a_rather_long_symbol_name_with_many_characters", "\x80\xff\x7f"};
  for (const char* s : samples) {
    int64_t h = 0;
    for (const char* p = s; *p; ++p) {
      // The 64-bit value is masked to 32 bits after each step, so a negative character wraps as it
      // would in 32-bit arithmetic.
      h = ((h << 4) + static_cast<signed char>(*p)) & 0xFFFFFFFF;
      int64_t g = h & 0xF0000000;
      if (g) h ^= g >> 24;
      h &= ~g & 0xFFFFFFFF;
    }
    EXPECT_EQ(hash_text(s, 3511), static_cast<unsigned>(h % 3511)) << s;
  }
}

TEST(Shash, CompareFunctions) {
  SHASH::KEY ka = 0, kb = reinterpret_cast<SHASH::KEY>("x");
  SHASH::LITEM a = {&ka, nullptr, 0}, b = {&kb, nullptr, 0};
  // A null string sorts before any other and equals itself, so the compare must not read through
  // it.
  EXPECT_EQ(SHASH::str_cmp(&a, &b), -1);
  EXPECT_EQ(SHASH::str_cmp(&b, &a), 1);
  EXPECT_EQ(SHASH::str_cmp(&a, &a), 0);
  SHASH::KEY k1 = 1, k2 = 0xFFFFFFFFu;
  SHASH::LITEM i1 = {&k1, nullptr, 0}, i2 = {&k2, nullptr, 0};
  // Keys compare as unsigned; taken as signed, FFFFFFFF would be -1 and sort first.
  EXPECT_EQ(SHASH::UINT32_cmp(&i1, &i2), -1);
  EXPECT_EQ(SHASH::UINT32_cmp(&i2, &i1), 1);
  SHASH::KEY p = 0x1000;
  // The two low bits are dropped before the modulo: 0x1000 becomes 1024, and 1024 % 521 is 503.
  EXPECT_EQ(SHASH::ptr_hash(&p, 521), (0x1000u >> 2) % 521);
  EXPECT_EQ(SHASH::UINT32_hash(&k2, 521), 0xFFFFFFFFu % 521);
}

TEST(Shash, EmptyTable) {
  SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521);
  EXPECT_EQ(h.begin(), nullptr);
  EXPECT_EQ(h.end(), nullptr);
  EXPECT_EQ(h.size(), 0);
  EXPECT_EQ(h.find(5u), nullptr);
  EXPECT_EQ(h.find(static_cast<const void*>("x")), nullptr);
  EXPECT_EQ(h.find_first(5u), nullptr);
  EXPECT_STREQ(h.mzone()->file(), "CONTAINERS/kvthash");
  EXPECT_EQ(h.mzone()->line(), 91);
  EXPECT_EQ(h.mzone()->min_alloc(), 1024u);
  FILE* f = std::tmpfile();
  h.dump(f);
  EXPECT_EQ(read_all(f), "SHASH:  " + hex(&h) + "\nSIZE:     00000000\nROWS:     00000521\n  - 521/521 Rows are empty\n\n");
  std::fclose(f);
}

TEST(Shash, DumpCountsRows) {
  SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 23);
  int d = 0;
  // 1, 24 and 47 all leave 1 modulo 23, so three rows are in use and 20 are empty.
  for (uint32_t k : {1u, 24u, 47u, 5u, 22u}) h.add(k, &d);
  FILE* f = std::tmpfile();
  h.dump(f);
  EXPECT_EQ(read_all(f), "SHASH:  " + hex(&h) +
                             "\nSIZE:     00000005\nROWS:     00000023\n  - 20/23 Rows are empty\n"
                             "  - Row 1 has 3 entries\n  - Row 5 has 1 entries\n  - Row 22 has 1 entries\n\n");
  std::fclose(f);
}

TEST(ShashDeathTest, KeyKindsCannotMix) {
  int d = 0;
  // The first add fixes the kind of key. The patterns accept any white space between words because
  // the message may be wrapped over several lines.
  EXPECT_DEATH(
      {
        SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521);
        h.add(1u, &d);
        h.add(static_cast<const void*>(&d), &d);
      },
      "SHASH::add \\(pointer\\):[[:space:]]+cannot[[:space:]]+mix[[:space:]]+hash[[:space:]]+key[[:space:]]+types");
  // The scalar find_first reports its mismatch under the name SHASH::find.
  EXPECT_DEATH(
      {
        SHASH h(SHASH::ptr_hash, SHASH::UINT32_cmp, 521);
        h.add(static_cast<const void*>(&d), &d);
        h.find_first(1u);
      },
      "SHASH::find \\(scalar\\):[[:space:]]+cannot[[:space:]]+mix[[:space:]]+key[[:space:]]+types");
  // Clearing removes the entries but not the kind of key, so an integer is still refused.
  EXPECT_DEATH(
      {
        SHASH h(SHASH::ptr_hash, SHASH::UINT32_cmp, 521);
        h.add(static_cast<const void*>(&d), &d);
        h.clear();
        h.erase(1u);
      },
      "SHASH::erase \\(scalar\\):[[:space:]]+cannot");
}

TEST(Shash, DuplicateKeysFindFirstAndNext) {
  SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521);
  int d[3];
  for (int& x : d) h.add(42u, &x);
  // 563 % 521 is 42, so this entry shares the bucket and find_next must not return it.
  h.add(42u + 521u, d);  // same bucket, other key
  EXPECT_EQ(h.size(), 4);
  std::set<void*> seen;
  SHASH::NODE* n = h.find_first(42u);
  ASSERT_NE(n, nullptr);
  // Keys ascend within a bucket, so the run of 42 starts the list, ahead of 563.
  EXPECT_EQ(n, n->mylist()->begin());
  for (; n; n = h.find_next(n)) {
    EXPECT_EQ(SHASH::item_of(n)->key, 42u);
    seen.insert(SHASH::data_of(n));
  }
  EXPECT_EQ(seen, (std::set<void*>{&d[0], &d[1], &d[2]}));
  // Erasing an absent key changes nothing.
  h.erase(7u);
  EXPECT_EQ(h.size(), 4);
  // Each call removes one entry, not the whole run: four entries become two, one of them still
  // with key 42.
  h.erase(42u);
  h.erase(42u);
  EXPECT_EQ(h.size(), 2);
  ASSERT_NE(h.find(42u), nullptr);
  h.update(h.find(42u), &d[2]);
  EXPECT_EQ(SHASH::data_of(h.find(42u)), &d[2]);
}

TEST(Shash, StringKeysAndClear) {
  SHASH h(SHASH::str_hash, SHASH::str_cmp, 521);
  std::vector<std::string> names = {"main", "_start", "abc", "printf", "abc"};
  int v = 0;
  // The key is the pointer itself, so the strings must outlive their entries.
  for (const std::string& s : names) h.add(static_cast<const void*>(s.c_str()), &v);
  std::string probe = "abc";
  int hits = 0;
  // The probe is a separate copy of "abc", so both hits come from comparing text, not addresses.
  for (SHASH::NODE* n = h.find_first(static_cast<const void*>(probe.c_str())); n; n = h.find_next(n)) ++hits;
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(h.find(static_cast<const void*>("nothere")), nullptr);
  h.clear();
  EXPECT_EQ(h.size(), 0);
  EXPECT_EQ(h.begin(), nullptr);
  EXPECT_EQ(h.find(static_cast<const void*>(probe.c_str())), nullptr);
  h.add(static_cast<const void*>(probe.c_str()), &v);
  EXPECT_EQ(SHASH::data_of(h.find(static_cast<const void*>("abc"))), &v);
}

TEST(Shash, GivenZoneIsNotOwned) {
  MZONE z(256, "test", 0);
  {
    SHASH h(&z, SHASH::UINT32_hash, SHASH::UINT32_cmp, 150);
    EXPECT_EQ(h.mzone(), &z);
    int d = 0;
    for (uint32_t k = 0; k < 1000; ++k) h.add(k, &d);
    h.clear();
    EXPECT_EQ(h.size(), 0);
    for (uint32_t k = 0; k < 10; ++k) h.add(k, &d);
    EXPECT_EQ(h.size(), 10);
  }
  // The table is destroyed by now, yet the zone still holds memory: a zone passed in stays with
  // the caller.
  EXPECT_GT(z.cur_size(), 0u);
}

// Random sequences against a std::multimap model, in both key forms.
template <typename MakeKey, typename KeyOf>
void random_against_model(SHASH& h, MakeKey make_key, KeyOf key_of, uint32_t key_range, unsigned seed) {
  // A fixed seed makes a failure repeatable. make_key turns a model key into a table key, and
  // key_of goes back from a node.
  std::mt19937 rng(seed);
  std::multimap<uint32_t, int*> model;
  std::vector<int> data(64);
  for (int step = 0; step < 3000; ++step) {
    // The range is small against 3000 steps, so duplicates and lookups that hit are frequent.
    uint32_t k = rng() % key_range;
    int op = rng() % 10;
    // Half the steps add. The others erase by key, erase by node, compare a run or, in about 1 of
    // 500 steps, clear; the rest only check the size.
    if (op < 5) {
      int* d = &data[rng() % data.size()];
      h.add(make_key(k), d);
      model.insert({k, d});
    } else if (op == 5) {
      SHASH::NODE* n = h.find(make_key(k));
      auto r = model.equal_range(k);
      ASSERT_EQ(n != nullptr, r.first != r.second);
      if (n) {
        int* d = static_cast<int*>(SHASH::data_of(n));
        auto it = std::find_if(r.first, r.second, [&](const std::pair<const uint32_t, int*>& e) { return e.second == d; });
        ASSERT_TRUE(it != r.second);
        h.erase(make_key(k));
        // One entry with that key went; which one is the table's choice.
        std::multiset<int*> left;
        for (SHASH::NODE* m = h.find_first(make_key(k)); m; m = h.find_next(m))
          left.insert(static_cast<int*>(SHASH::data_of(m)));
        // Taking the data left from the data before leaves the one entry the table removed: {a, a,
        // b} less {a, b} leaves a. The same entry then leaves the model.
        std::multiset<int*> before;
        for (auto e = r.first; e != r.second; ++e) before.insert(e->second);
        ASSERT_EQ(left.size() + 1, before.size());
        for (int* x : left) before.erase(before.find(x));
        model.erase(std::find_if(r.first, r.second,
                                 [&](const std::pair<const uint32_t, int*>& e) { return e.second == *before.begin(); }));
      }
    } else if (op == 6) {
      // Erase through a node picked from the iteration.
      if (model.empty()) continue;
      size_t pick = rng() % model.size();
      SHASH::NODE* n = h.begin();
      for (size_t i = 0; i < pick; ++i) n = h.next(n);
      // Key and data are read before the erase, because the node must not be used after it.
      uint32_t nk = key_of(n);
      int* d = static_cast<int*>(SHASH::data_of(n));
      h.erase(n);
      auto r = model.equal_range(nk);
      model.erase(std::find_if(r.first, r.second, [&](const std::pair<const uint32_t, int*>& e) { return e.second == d; }));
    } else if (op == 7) {
      // Multisets are compared because the order among equal keys is not part of the check.
      std::multiset<int*> got, want;
      for (SHASH::NODE* n = h.find_first(make_key(k)); n; n = h.find_next(n)) got.insert(static_cast<int*>(SHASH::data_of(n)));
      auto r = model.equal_range(k);
      for (auto e = r.first; e != r.second; ++e) want.insert(e->second);
      ASSERT_EQ(got, want);
    } else if (op == 8 && rng() % 50 == 0) {
      h.clear();
      model.clear();
    }
    ASSERT_EQ(h.size(), static_cast<int>(model.size()));
  }
  // Forward iteration: every entry once, buckets ascending, keys ascending in a bucket.
  std::multiset<std::pair<uint32_t, int*>> seen, want(model.begin(), model.end());
  std::vector<SHASH::NODE*> fwd, bwd;
  for (SHASH::NODE* n = h.begin(); n; n = h.next(n)) {
    seen.insert({key_of(n), static_cast<int*>(SHASH::data_of(n))});
    fwd.push_back(n);
  }
  // Walking back from the end and reversing must give the same nodes in the same order as the
  // forward walk.
  for (SHASH::NODE* n = h.end(); n; n = h.prev(n)) bwd.push_back(n);
  std::reverse(bwd.begin(), bwd.end());
  EXPECT_EQ(fwd, bwd);
  EXPECT_EQ(seen, want);
}

TEST(Shash, RandomScalarKeysMatchModel) {
  SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 23);
  // The largest key, 199 * 7919 = 1575881, fits in 32 bits, so the division gets the model key
  // back exactly.
  random_against_model(
      h, [](uint32_t k) { return k * 7919u; }, [](SHASH::NODE* n) { return static_cast<uint32_t>(SHASH::item_of(n)->key / 7919u); },
      200, 1);
}

TEST(Shash, RandomStringKeysMatchModel) {
  // Static storage lets the lambdas use the names without a capture, and clearing them allows a
  // repeated run. The list is complete before the first key is taken, since growing it could move
  // the characters that keys point to.
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 300; ++i) names.push_back("sym_" + std::to_string(i * 31) + (i % 3 ? "_x" : ""));
  SHASH h(SHASH::str_hash, SHASH::str_cmp, 521);
  random_against_model(
      h,
      [](uint32_t k) { return static_cast<const void*>(names[k].c_str()); },
      [](SHASH::NODE* n) {
        const char* s = reinterpret_cast<const char*>(SHASH::item_of(n)->key);
        for (size_t i = 0; i < names.size(); ++i)
          if (names[i] == s) return static_cast<uint32_t>(i);
        // This lies outside the key range, so an unknown string cannot pass for a model key.
        return 0xFFFFFFFFu;
      },
      300, 2);
}

TEST(Shash, IterationVisitsBucketsInOrder) {
  SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 23);
  int d = 0;
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) h.add(static_cast<uint32_t>(rng() % 1000), &d);
  uint32_t prev_bucket = 0, prev_key = 0;
  bool first = true;
  int count = 0;
  for (SHASH::NODE* n = h.begin(); n; n = h.next(n), ++count) {
    uint32_t key = static_cast<uint32_t>(SHASH::item_of(n)->key);
    uint32_t bucket = key % 23;
    if (!first) {
      // Keys may repeat among 500 draws from 1000 values, so equal neighbours are allowed.
      ASSERT_GE(bucket, prev_bucket);
      if (bucket == prev_bucket) {
        ASSERT_GE(key, prev_key);
      }
    }
    first = false;
    prev_bucket = bucket;
    prev_key = key;
  }
  EXPECT_EQ(count, 500);
}

}  // namespace

#include "base/DIAG/diag.h"
#include "base/tests/diag_capture.h"

namespace {

TEST(Shash, KindMismatchInDebugModeGoesOn) {
  DiagCapture diag;
  // In debug mode the mismatch is reported but does not end the process, so the mixed key is
  // stored and can be found.
  DIAGNOSTIC::push_debug_mode(true);
  SHASH h(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521);
  int d = 0;
  h.add(8u, &d);
  h.add(static_cast<const void*>(&d), &d);
  EXPECT_EQ(h.size(), 2);
  EXPECT_NE(h.find(static_cast<const void*>(&d)), nullptr);
  // The mode is popped before the text is checked, so it does not stay on for later tests.
  DIAGNOSTIC::pop_debug_mode();
  EXPECT_NE(diag.text().find("SHASH::add (pointer)"), std::string::npos);
  EXPECT_NE(diag.text().find("SHASH::find (pointer)"), std::string::npos);
}

}  // namespace
