/*
 * Checks that a BIT_MAP grows on access through [], packs bits into bytes lowest bit first, and
 * agrees with a vector of bool over random steps. The helper looks at the packed bytes through the
 * DATA_MAP base. Indexing can grow the map even in a read, so the order of accesses matters.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/CONTAINERS/bit_map.h"

namespace {

// The cast picks DATA_MAP's [], which yields a byte pointer; BIT_MAP's own [] yields a bit.
std::vector<uint8_t> bytes_of(BIT_MAP& m) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < m.byte_count(); ++i) v.push_back(*static_cast<DATA_MAP&>(m)[i]);
  return v;
}

TEST(BitMap, SizeFollowsHighestBit) {
  BIT_MAP m;
  EXPECT_EQ(m.size(), 0u);
  m[0] = true;
  EXPECT_EQ(bytes_of(m), std::vector<uint8_t>{0x01});
  EXPECT_EQ(m.size(), 1u);
  // Bit 20 is bit 4 of byte 2, hence 0x10 there.
  m[20] = true;
  EXPECT_EQ(bytes_of(m), (std::vector<uint8_t>{0x01, 0x00, 0x10}));
  EXPECT_EQ(m.size(), 21u);
  m[3] = true;
  EXPECT_EQ(m.size(), 21u);
  EXPECT_EQ(bytes_of(m), (std::vector<uint8_t>{0x09, 0x00, 0x10}));
  m[3] = false;
  EXPECT_FALSE(m[3]);
  EXPECT_TRUE(m[20]);
  EXPECT_FALSE(m.modified());
  m.clear();
  EXPECT_EQ(m.size(), 0u);
}

TEST(BitMap, MinSizeAndReadingBeyondTheEnd) {
  BIT_MAP m;
  m.set_min_size(16);
  EXPECT_EQ(bytes_of(m), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(m.size(), 9u);
  BIT_MAP e;
  EXPECT_FALSE(e[100]);
  // The read above already grew the map: bit 100 lies in byte 12, so 13 bytes.
  EXPECT_EQ(e.byte_count(), 13u);
  EXPECT_EQ(e.size(), 101u);
}

TEST(BitMap, AssignmentAndRandomAgainstVectorBool) {
  std::mt19937 rng(3);
  BIT_MAP m;
  std::vector<bool> model;
  for (int step = 0; step < 4000; ++step) {
    uint32_t n = rng() % 700;
    bool v = rng() % 2;
    if (model.size() <= n) model.resize(n + 1, false);
    if (rng() % 3) {
      m[n] = v;
      model[n] = v;
    } else {
      ASSERT_EQ(static_cast<bool>(m[n]), static_cast<bool>(model[n])) << n;
    }
  }
  BIT_MAP copy;
  copy = m;
  const BIT_MAP& same = copy;  // self-assignment through a second name
  copy = same;
  EXPECT_EQ(copy.size(), m.size());
  for (uint32_t i = 0; i < model.size(); ++i) ASSERT_EQ(static_cast<bool>(copy[i]), static_cast<bool>(model[i])) << i;
  copy[5] = copy[6];
  EXPECT_EQ(static_cast<bool>(copy[5]), static_cast<bool>(model[6]));
}

}  // namespace
