// Unmapped accesses under each policy (exact texts and exit statuses, in subprocesses), the
// warning limit, the allocator's placement and clipping, and the memory attribute ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

// Runs accesses that no segment serves and checks the outcome policy by policy, then tests the
// separate global list of attribute ranges. The first fixture leaves one small segment mapped and
// a fixed PC; each test picks a load and a store policy with mem_set_access_modes before it
// touches memory. Cases that print or end the run go through EXPECT_EXIT, whose statement runs in
// a child process, so buffers and counters changed there stay unchanged in the test itself. The
// allocation test runs in-process instead, because it inspects dseg_table afterwards.
class UnmappedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim_test::reset_engine(ISA_CFG_K3000);
    mem_set_profiling(0, 0, 0, nullptr, 0);
    mem_init(0);
    PC = 0x00801234;
    // The bounds are inclusive, so 0x1000-0x1BFF needs exactly the 0xC00 bytes of low_. The
    // segment holds pointers into that vector, which must not be resized during a test. The end at
    // 0x1BFF is what lets the allocation test see clipping.
    mem_add_segment(0x1000, 0x1BFF, mem_delta_for(low_.data(), 0x1000), low_.data(), nullptr,
                    nullptr, 1);
  }
  std::vector<uint8_t> low_ = std::vector<uint8_t>(0xC00, 0x5A);
};

TEST_F(UnmappedTest, WarnPolicyZeroesLoadsAndGoesOn) {
  mem_set_access_modes(0x1000, MEM_POLICY_WARN, MEM_POLICY_WARN);
  // The pattern is anchored at both ends, so an extra warning fails the test: the 12-byte block
  // read must warn once, not once per word. Status 3 marks a block byte that was not zeroed.
  EXPECT_EXIT(
      {
        uint32_t v = 0xFFFFFFFF;
        mem_access(&v, MEM_READ32, 0x40000000);
        std::fprintf(stderr, "value %08x\n", v);
        v = 7;
        mem_access(&v, MEM_WRITE32, 0x40000010);
        std::vector<uint8_t> block(12, 0xEE);
        mem_block_access(block.data(), MEM_BLOCK_READ, 12, 0x40000020);
        for (uint8_t b : block)
          if (b) std::exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^Warning: Memory addr\\. 40000000 out of range for load at pc: 00801234\n"
      "value 00000000\n"
      "Warning: Memory addr\\. 40000010 out of range for store prior to pc: 00801234\n"
      "Warning: Memory addr\\. 40000020 out of range for load at pc: 00801234\n$");
}

TEST_F(UnmappedTest, IgnorePolicyIsSilent) {
  mem_set_access_modes(0x1000, MEM_POLICY_IGNORE, MEM_POLICY_IGNORE);
  // Both words start nonzero, so status 0 proves that the 64-bit load cleared the two of them and
  // that the ignored store left the buffer alone.
  auto run = [] {
    uint32_t v[2] = {1, 2};
    mem_access(v, MEM_READ64, 0x40000000);
    mem_access(v, MEM_WRITE16, 0x40000000);
    std::exit(v[0] == 0 && v[1] == 0 ? 0 : 3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(UnmappedTest, TrapPolicyEndsTheRun) {
  // The second argument governs loads and the third stores. The other direction is set to WARN, so
  // a mix-up would let the access return and the expected exit would not happen.
  mem_set_access_modes(0x1000, MEM_POLICY_TRAP, MEM_POLICY_WARN);
  uint8_t b = 0;
  EXPECT_EXIT(mem_access(&b, MEM_READ8, 0x40000003), ::testing::ExitedWithCode(1),
              "^Error: Memory addr\\. 40000003 out of range for load at pc: 00801234\n$");
  mem_set_access_modes(0x1000, MEM_POLICY_WARN, MEM_POLICY_TRAP);
  EXPECT_EXIT(mem_access(&b, MEM_WRITE8, 0x40000005), ::testing::ExitedWithCode(1),
              "^Error: Memory addr\\. 40000005 out of range for store prior to pc: 00801234\n$");
}

TEST_F(UnmappedTest, StraddlingLoadReportsTheUnmappedPiece) {
  mem_set_access_modes(0x1000, MEM_POLICY_TRAP, MEM_POLICY_TRAP);
  uint32_t v = 0;
  // The load covers 0x1BFE-0x1C01 and the segment ends at 0x1BFF, so the address reported is
  // 0x1C00, not the one passed in. The store below starts in the gap at 0x0FFF, so there the two
  // are the same.
  EXPECT_EXIT(mem_access(&v, MEM_READ32, 0x1BFE), ::testing::ExitedWithCode(1),
              "Memory addr\\. 00001c00 out of range for load");
  EXPECT_EXIT(mem_access(&v, MEM_WRITE16, 0x0FFF), ::testing::ExitedWithCode(1),
              "Memory addr\\. 00000fff out of range for store");
}

TEST_F(UnmappedTest, TheTenThousandAndFirstWarningEndsTheRun) {
  mem_set_access_modes(0x1000, MEM_POLICY_WARN, MEM_POLICY_WARN);
  EXPECT_EXIT(
      {
        uint8_t b = 0;
        for (int i = 0; i < 10000; ++i) mem_access(&b, MEM_READ8, 0x50000000);
        std::exit(mem_warning_count == 10000 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  // Presets the counter in the child rather than repeating the loop. The warning itself is still
  // printed before the run ends.
  EXPECT_EXIT(
      {
        mem_warning_count = 10000;
        uint8_t b = 0;
        mem_access(&b, MEM_WRITE8, 0x50000000);
      },
      ::testing::ExitedWithCode(1),
      "^Warning: Memory addr\\. 50000000 out of range for store prior to pc: 00801234\n"
      "Error \\[PC = 00801234\\]: Too many memory warnings\n");
}

TEST_F(UnmappedTest, AllocatePolicyMakesSegmentsAroundTheAddress) {
  mem_set_access_modes(0x1000, MEM_POLICY_ALLOC, MEM_POLICY_ALLOC);
  uint32_t v = 0xCAFEF00D;
  mem_access(&v, MEM_WRITE32, 0x80001234);
  ASSERT_EQ(dseg_count, 2u);
  // The bounds expected in this test fit one rule: round the address down to half the allocation
  // size (0x800), then extend by 0x1000. 0x80001234 gives 0x80001000-0x80001FFF; 0x1D00 gives
  // 0x1800-0x27FF before clipping.
  EXPECT_EQ(dseg_table[1].lo, 0x80001000u);
  EXPECT_EQ(dseg_table[1].hi, 0x80001FFFu);
  uint32_t back = 0;
  mem_access(&back, MEM_READ32, 0x80001234);
  EXPECT_EQ(back, 0xCAFEF00Du);
  // A block write across the new segment's end allocates the next one for the rest.
  const uint8_t four[4] = {1, 2, 3, 4};
  mem_block_access(const_cast<uint8_t*>(four), MEM_BLOCK_WRITE, 4, 0x80001FFE);
  ASSERT_EQ(dseg_count, 3u);
  EXPECT_EQ(dseg_table[2].lo, 0x80002000u);
  EXPECT_EQ(dseg_table[2].hi, 0x80002FFFu);
  uint32_t across = 0;
  mem_access(&across, MEM_READ32, 0x80001FFE);
  // Bytes 1 and 2 land at the end of the first segment, 3 and 4 at the start of the next; read
  // little-endian, they make 0x04030201.
  EXPECT_EQ(across, 0x04030201u);
  // Clipped at the end of an existing segment: [0x1C00, 0x27FF].
  uint8_t b = 1;
  // b starts at 1, so reading 0 shows that fresh storage is zeroed.
  mem_access(&b, MEM_READ8, 0x1D00);
  ASSERT_EQ(dseg_count, 4u);
  EXPECT_EQ(dseg_table[3].lo, 0x1C00u);
  EXPECT_EQ(dseg_table[3].hi, 0x27FFu);
  EXPECT_EQ(b, 0);
  // At the top of the address space the range stops at 0xFFFFFFFF.
  mem_access(&b, MEM_READ8, 0xFFFFFFF0);
  EXPECT_EQ(dseg_table[4].hi, 0xFFFFFFFFu);
  EXPECT_EQ(dseg_table[4].lo, 0xFFFFF800u);
}

TEST_F(UnmappedTest, AllocSizeBelowTwoKeepsTheCurrentSize) {
  mem_set_access_modes(1, MEM_POLICY_ALLOC, MEM_POLICY_ALLOC);
  // Expects 0x10000 to be in force after SetUp, not the 0x1000 that other tests select.
  EXPECT_EQ(mem_alloc_size, 0x10000u);
}

// -------------------------------------------------------------------------------------------
// Attribute ranges
// -------------------------------------------------------------------------------------------

struct Node {
  uint32_t first, last, mergeable;
};
// Copies the list in its own order, so the comparisons check order as well as bounds.
std::vector<Node> attribute_nodes() {
  std::vector<Node> v;
  for (const mem_attribute_range* n = mem_attribute_list; n; n = n->next)
    v.push_back({n->first, n->last, n->mergeable});
  return v;
}
bool operator==(const Node& a, const Node& b) {
  return a.first == b.first && a.last == b.last && a.mergeable == b.mergeable;
}
void PrintTo(const Node& n, std::ostream* os) {
  *os << std::hex << "[" << n.first << "," << n.last << "]" << n.mergeable;
}

class AttributeTest : public ::testing::Test {
 protected:
  // The list is global, so it is emptied first. The base range spans the whole address space and
  // is mergeable; the tests carve their ranges out of it.
  void SetUp() override {
    mem_clear_attribute_ranges();
    mem_add_attribute_range(0, 0xFFFFFFFF, 0, 1);
  }
  void TearDown() override { mem_clear_attribute_ranges(); }
};

TEST_F(AttributeTest, RangesAreCarvedOutInOrder) {
  mem_add_attribute_range(0x01800000, 0x01FFFFFF, 0, 0);
  EXPECT_EQ(attribute_nodes(), (std::vector<Node>{{0, 0x017FFFFF, 1},
                                                   {0x01800000, 0x01FFFFFF, 0},
                                                   {0x02000000, 0xFFFFFFFF, 1}}));
  // Starts exactly where the remaining range starts, so no empty node may appear before it. It
  // also stays separate from its equally non-mergeable neighbour.
  mem_add_attribute_range(0x02000000, 0x02FFFFFF, 0, 0);
  mem_add_attribute_range(0x30000000, 0x3BFFFFFF, 0, 0);
  // Ends at the last address, where last + 1 would wrap to 0; no node may follow it.
  mem_add_attribute_range(0xFFFFFFF0, 0xFFFFFFFF, 0, 0);
  EXPECT_EQ(attribute_nodes(), (std::vector<Node>{{0, 0x017FFFFF, 1},
                                                   {0x01800000, 0x01FFFFFF, 0},
                                                   {0x02000000, 0x02FFFFFF, 0},
                                                   {0x03000000, 0x2FFFFFFF, 1},
                                                   {0x30000000, 0x3BFFFFFF, 0},
                                                   {0x3C000000, 0xFFFFFFEF, 1},
                                                   {0xFFFFFFF0, 0xFFFFFFFF, 0}}));
  // A range starting at the last address of an existing one.
  mem_add_attribute_range(0x017FFFFF, 0x017FFFFF, 0, 0);
  EXPECT_EQ(attribute_nodes()[0], (Node{0, 0x017FFFFE, 1}));
  EXPECT_EQ(attribute_nodes()[1], (Node{0x017FFFFF, 0x017FFFFF, 0}));
  // The same range again replaces its words instead of leaving an empty node.
  mem_add_attribute_range(0x02000000, 0x02FFFFFF, 0, 1);
  // Seven nodes plus the one-address range make eight; the exact replacement adds none.
  EXPECT_EQ(attribute_nodes().size(), 8u);
  EXPECT_EQ(attribute_nodes()[3], (Node{0x02000000, 0x02FFFFFF, 1}));
}

TEST_F(AttributeTest, CoversAsksForOneMergeableRange) {
  mem_add_attribute_range(0x01800000, 0x01FFFFFF, 0, 0);
  EXPECT_EQ(mem_attribute_covers(0x00800000, 0x00800FFF, 0x00801000, 0x0080FFFF), 1u);
  EXPECT_EQ(mem_attribute_covers(0x00800000, 0x00800FFF, 0x01800000, 0x01800FFF), 0u);
  // Both spans lie in one range, but it is not mergeable, so the answer is still 0.
  EXPECT_EQ(mem_attribute_covers(0x01800000, 0x018000FF, 0x01800100, 0x018001FF), 0u);
  mem_clear_attribute_ranges();
  EXPECT_EQ(mem_attribute_covers(0, 1, 2, 3), 0u);
}

TEST_F(AttributeTest, ARangeAcrossABoundaryEndsTheRun) {
  mem_add_attribute_range(0x01800000, 0x01FFFFFF, 0, 0);
  // The new range starts inside 0x01800000-0x01FFFFFF and ends beyond it. Carving works only
  // within a single existing range, so this exits with status 1.
  EXPECT_EXIT(mem_add_attribute_range(0x01F00000, 0x020FFFFF, 0, 0), ::testing::ExitedWithCode(1),
              "^Memory attribute initialization failure: \\[01f00000,020fffff\\] spans "
              "\\[01800000,01ffffff\\]\n$");
}

}  // namespace
