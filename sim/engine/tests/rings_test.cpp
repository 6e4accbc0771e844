// Delayed-write and delayed-call rings, pending stores and packet data accesses, and the handler
// contract built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/isa/basic_handlers.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

using ksim_test::EngineTest;
using ksim_test::issue;
using ksim_test::next_cycle;

TEST_F(EngineTest, WriteVisibleExactlyAtItsLatency) {
  for (uint32_t latency = 1; latency <= 15; ++latency) {
    reg_file[5] = 0;
    post_delayed_write(&reg_file[5], latency, latency);
    for (uint32_t c = 1; c < latency; ++c) {
      next_cycle();
      ASSERT_EQ(reg_file[5], 0u) << "latency " << latency << " cycle " << c;
    }
    next_cycle();
    EXPECT_EQ(reg_file[5], latency);
  }
}

TEST_F(EngineTest, EveryLatencyFromEverySlotPostsIntoItsSlot) {
  for (uint32_t start = 0; start < RING_SLOTS; ++start) {
    for (uint32_t latency = 0; latency <= 16; ++latency) {
      clear_delayed_write_ring();
      cur_ring_slot = start;
      post_delayed_write(&reg_file[5], latency, latency);
      post_delayed_write_pair(&reg_file[6], 1, 2, latency);
      for (uint32_t slot = 0; slot < RING_SLOTS; ++slot) {
        const uint32_t want = slot == ((start + latency) & RING_SLOT_MASK) ? 3 : 0;
        ASSERT_EQ(ring_slot_entries(slot), want) << "start " << start << " latency " << latency << " slot " << slot;
      }
    }
  }
  clear_delayed_write_ring();
  cur_ring_slot = 0;
}

TEST_F(EngineTest, LatencyZeroTakesEffectSixteenCyclesLater) {
  post_delayed_write(&reg_file[1], 7, 0);
  for (int c = 0; c < 15; ++c) next_cycle();
  EXPECT_EQ(reg_file[1], 0u);
  next_cycle();
  EXPECT_EQ(reg_file[1], 7u);
}

TEST_F(EngineTest, LaterPostToTheSameWordWins) {
  post_delayed_write(&reg_file[3], 1, 2);
  post_delayed_write(&reg_file[3], 2, 1);  // lands earlier
  post_delayed_write(&reg_file[3], 3, 2);
  next_cycle();
  EXPECT_EQ(reg_file[3], 2u);
  next_cycle();
  EXPECT_EQ(reg_file[3], 3u);
}

TEST_F(EngineTest, PairCommitsLowThenHighInOneCycle) {
  uint32_t* even = &reg_file[32 + 30];
  DelayedWrite* e = reserve_delayed_write_pair(even, 1);
  e[0].value = 0x11111111;
  e[1].value = 0x22222222;
  // A second pair at B30 posted later overwrites only what it names.
  post_delayed_write(&reg_file[32 + 31], 0x33333333, 1);
  next_cycle();
  EXPECT_EQ(reg_file[32 + 30], 0x11111111u);
  EXPECT_EQ(reg_file[32 + 31], 0x33333333u);
  const uint32_t slot = (cur_ring_slot + 1) & 15;
  post_delayed_write_pair(even, 5, 6, 1);
  EXPECT_EQ(delayed_write_ring.slot[slot].entry[0].dst, even);
  EXPECT_EQ(delayed_write_ring.slot[slot].entry[1].dst, even + 1);
  next_cycle();
  EXPECT_EQ(reg_file[32 + 30], 5u);
  EXPECT_EQ(reg_file[32 + 31], 6u);
}

TEST_F(EngineTest, PairAtB31StaysInsideTheRegisterFile) {
  post_delayed_write_pair(&reg_file[63], 1, 2, 1);
  next_cycle();
  EXPECT_EQ(reg_file[63], 1u);
  for (uint32_t i = 0; i < 63; ++i) EXPECT_EQ(reg_file[i], 0u) << i;
}

TEST_F(EngineTest, ReserveDelayedWrite) {
  uint32_t* v = reserve_delayed_write(&reg_file[9], 3);
  *v = 0xCAFE;
  next_cycle();
  next_cycle();
  EXPECT_EQ(reg_file[9], 0u);
  next_cycle();
  EXPECT_EQ(reg_file[9], 0xCAFEu);
}

TEST_F(EngineTest, LongLayout) {
  // -1 as a 40-bit long: all ones in the even register, 0xFF in the odd one.
  reg_file[5] = 0xDEADBEEF;
  post_delayed_write_long(&reg_file[4], static_cast<uint64_t>(int64_t{-1}), 1);
  next_cycle();
  EXPECT_EQ(reg_file[4], 0xFFFFFFFFu);
  EXPECT_EQ(reg_file[5], 0xFFu);
  // Reading: bits 8-31 of the odd register are ignored, bit 7 is the sign.
  reg_file[6] = 0;
  reg_file[7] = 0xFFFFFF80;
  EXPECT_EQ(read_long(&reg_file[6]), -(int64_t{1} << 39));
  reg_file[7] = 0x1234567F;
  reg_file[6] = 0xFFFFFFFF;
  EXPECT_EQ(read_long(&reg_file[6]), (int64_t{1} << 39) - 1);
  // A result beyond 40 bits wraps.
  post_delayed_write_long(&reg_file[8], uint64_t{1} << 40 | 5, 1);
  next_cycle();
  EXPECT_EQ(reg_file[8], 5u);
  EXPECT_EQ(reg_file[9], 0u);
}

TEST_F(EngineTest, SixtyFifthWriteInOneSlotIsASimulatorError) {
  for (int i = 0; i < 64; ++i) post_delayed_write(&reg_file[1], i, 3);
  EXPECT_EQ(ring_slot_entries((cur_ring_slot + 3) & 15), 64u);
  EXPECT_EXIT(post_delayed_write(&reg_file[1], 0, 3), ::testing::ExitedWithCode(1),
              "more than 64 delayed writes");
  EXPECT_EXIT(post_delayed_write_pair(&reg_file[2], 0, 0, 3), ::testing::ExitedWithCode(1), "");
  for (int i = 0; i < 63; ++i) post_delayed_write(&reg_file[1], i, 4);
  EXPECT_EXIT(post_delayed_write_pair(&reg_file[2], 0, 0, 4), ::testing::ExitedWithCode(1),
              "more than 64 delayed writes");
}

// Appends of one, two and three entries (a branch) fill a slot to exactly 64 and stop at the
// first that would go beyond, whatever the neighbouring slots hold; a drained slot takes 64 again.
TEST_F(EngineTest, EveryAppendSizeFillsASlotToSixtyFourExactly) {
  for (uint32_t entries = 1; entries <= 3; ++entries) {
    for (int c = 0; c < 16; ++c) next_cycle();  // what the last round left
    for (uint32_t i = 0; i < 64; ++i) post_delayed_write(&reg_file[20], i, 4);  // full neighbours
    for (uint32_t i = 0; i < 64; ++i) post_delayed_write(&reg_file[21], i, 6);
    uint32_t held = 0;
    while (held + entries <= 64) {
      DelayedWrite* e = ring_append_writes(5, entries);
      for (uint32_t k = 0; k < entries; ++k) e[k] = {&reg_file[k], held + k};
      held += entries;
    }
    ASSERT_EQ(ring_slot_entries((cur_ring_slot + 5) & 15), held) << entries;
    EXPECT_EXIT(ring_append_writes(5, entries), ::testing::ExitedWithCode(1), "more than 64 delayed writes")
        << entries;
    for (int c = 0; c < 5; ++c) next_cycle();
    EXPECT_EQ(reg_file[20], 63u);
    EXPECT_EQ(reg_file[entries - 1], held - 1) << entries;  // the last entry posted lands last
    EXPECT_TRUE(ring_slot_empty(cur_ring_slot));
    for (uint32_t i = 0; i < 64; ++i) post_delayed_write(&reg_file[22], i, 16);  // the drained slot
    EXPECT_EQ(ring_slot_entries(cur_ring_slot), 64u);
    EXPECT_EXIT(post_delayed_write(&reg_file[22], 0, 0), ::testing::ExitedWithCode(1), "");
    next_cycle();
    EXPECT_EQ(reg_file[21], 63u);
  }
}

TEST_F(EngineTest, StagedDirtyBitsUnpackInTheCycleTheWriteLands) {
  // AMR written at latency 3 with its dirty bit staged in the same slot.
  post_delayed_write(&creg.AMR, 0x00050001, 3);
  post_delayed_write(&creg_dirty_staged, CREG_AMR, 3);
  post_delayed_write(&reg_file[0], 1, 3);  // a later entry of the same slot
  next_cycle();
  next_cycle();
  EXPECT_EQ(amr_mode[4], 0u);
  next_cycle();
  EXPECT_EQ(amr_mode[4], 1u);
  EXPECT_EQ(amr_block_field[1], 5u);
  EXPECT_EQ(creg_dirty, 0u);
  EXPECT_EQ(creg_dirty_staged, 0u);
}

TEST_F(EngineTest, DirtyBitSetAtIssueUnpacksAfterTheNextDrain) {
  post_delayed_write(&creg.AMR, 0x00000004, 3);
  creg_dirty |= CREG_AMR;
  next_cycle();  // unpacks the old word
  EXPECT_EQ(amr_mode[5], 0u);
  next_cycle();
  next_cycle();
  EXPECT_EQ(creg.AMR, 4u);
  EXPECT_EQ(amr_mode[5], 0u);  // not unpacked again
}

namespace {

std::vector<uint32_t> g_stage_log;
void stage_two() {
  g_stage_log.push_back(cur_insn->pc + 2);
}
void stage_one() {
  g_stage_log.push_back(cur_insn->pc + 1);
  g_stage_log.push_back(reg_file[1]);
  post_delayed_call(stage_two, 16);  // runs in this same pass
}

}  // namespace

TEST_F(EngineTest, DelayedCallRunsWithItsRecordAfterTheWrites) {
  g_stage_log.clear();
  PredecodedInstruction rec{};
  rec.pc = 0x500;
  PredecodedInstruction other{};
  cur_insn = &rec;
  post_delayed_call(stage_one, 4);
  post_delayed_write(&reg_file[1], 99, 4);
  cur_insn = &other;
  for (int c = 0; c < 3; ++c) {
    next_cycle();
    drain_delayed_calls();
  }
  EXPECT_TRUE(g_stage_log.empty());
  next_cycle();
  drain_delayed_calls();
  EXPECT_EQ(g_stage_log, (std::vector<uint32_t>{0x501, 99, 0x502}));
  EXPECT_EQ(cur_insn, &other);
  EXPECT_EQ(delayed_call_ring.count[cur_ring_slot], 0u);
}

// A packet's pending stores reach memory .D1 first, then .D2, each unit's entries (and the pieces
// of one store) in the order they were queued, whatever data path the unit serves; a single store
// as it was queued. The stores of each case overlap, so the bytes after the end of the packet's
// write (mem_write_pending_stores, as the loops call it) show the order.
TEST_F(EngineTest, PendingStoresReachMemoryInUnitOrder) {
  PredecodedInstruction d1{}, d2{}, d1_path_b{};
  d1.unit_bits = 0x04 | 0x100;         // .D1, data path A
  d2.unit_bits = 0x40 | 0x100;         // .D2, data path A
  d1_path_b.unit_bits = 0x04 | 0x200;  // .D1 serving data path B
  struct Post {
    PredecodedInstruction* insn;
    uint32_t element_size, count, offset;
    uint8_t first;  // the data bytes are first, first + 1, ...
  };
  struct Case {
    const char* what;
    std::vector<Post> posts;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"a single word", {{&d2, 4, 1, 0, 0x10}}, {0x10, 0x11, 0x12, 0x13, 0}},
      {"a single byte", {{&d1, 1, 1, 2, 0x30}}, {0, 0, 0x30, 0}},
      {"a single piece of three bytes", {{&d1, 1, 3, 1, 0x40}}, {0, 0x40, 0x41, 0x42, 0}},
      {"a single double word", {{&d1_path_b, 4, 2, 0, 0x50}}, {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}},
      {".D2 word listed first", {{&d2, 4, 1, 0, 0x10}, {&d1, 4, 1, 0, 0x20}}, {0x10, 0x11, 0x12, 0x13}},
      {".D1 word listed first", {{&d1, 4, 1, 0, 0x20}, {&d2, 4, 1, 0, 0x10}}, {0x10, 0x11, 0x12, 0x13}},
      {"one unit's bytes in their order", {{&d2, 1, 1, 0, 0xA0}, {&d2, 1, 1, 0, 0xB0}, {&d1, 1, 1, 0, 0xC0}}, {0xB0}},
      {"split stores: the .D2 pieces listed first",
       {{&d2, 1, 3, 2, 0xA1}, {&d2, 1, 1, 4, 0xA4}, {&d1, 1, 2, 0, 0xB1}, {&d1, 1, 2, 1, 0xB3}},
       {0xB1, 0xB3, 0xA1, 0xA2, 0xA4}},
      {"the unit bit orders, not the data path",
       {{&d2, 1, 1, 0, 0x20}, {&d1_path_b, 4, 2, 0, 0x10}},
       {0x20, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
  };
  const uint32_t at = kCodeBase + 0x800;
  uint8_t* const bytes = mem_->host(at);
  for (const Case& c : cases) {
    std::memset(bytes, 0, 8);
    for (const Post& p : c.posts) {
      uint8_t data[8];
      for (uint32_t i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(p.first + i);
      cur_insn = p.insn;
      post_pending_store(data, p.element_size, p.count, at + p.offset);
    }
    ASSERT_EQ(pending_store_count, c.posts.size()) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0)) << c.what << ": nothing written yet";
    mem_write_pending_stores();
    EXPECT_EQ(pending_store_count, 0u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.want.size()), c.want) << c.what;
    // Written once: the next packet's end finds nothing to write.
    std::memset(bytes, 0xEE, 8);
    mem_write_pending_stores();
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0xEE)) << c.what;
  }
  // A store with an element count of 0 queues nothing; a fifth entry ends the run.
  const uint32_t a = 0xAAAAAAAA;
  cur_insn = &d1;
  post_pending_store(&a, 4, 0, at);
  EXPECT_EQ(pending_store_count, 0u);
  for (int i = 0; i < 4; ++i) post_pending_store(&a, 1, 1, at + i);
  EXPECT_EXIT(post_pending_store(&a, 4, 1, 0x300), ::testing::ExitedWithCode(1),
              "more than four pending stores");
  pending_store_count = 0;
}

TEST_F(EngineTest, PacketDataAccessesHoldTwo) {
  PredecodedInstruction r{};
  cur_insn = &r;
  add_packet_data_access(0x100, 1, 15, true);
  add_packet_data_access(0x104, 2, 3, false);
  EXPECT_EQ(packet_data_accesses.count, 2u);
  EXPECT_EQ(packet_data_accesses.load_count, 1u);
  EXPECT_EQ(packet_data_accesses.byte_mask[1], 3u);
  // A third access (a .D unit used twice, which the loop reports) is left out of the record.
  const PacketDataAccesses two = packet_data_accesses;
  add_packet_data_access(0x108, 4, 1, true);
  EXPECT_EQ(std::memcmp(&packet_data_accesses, &two, sizeof two), 0);
}

// ---------------------------------------------------------------------------------------------
// Handler contract, through real handlers
// ---------------------------------------------------------------------------------------------

TEST_F(EngineTest, ParallelInstructionsReadPrePacketValues) {
  // Two MVDs in one packet exchange A1 and A2; both read the values from before the packet.
  code({enc::mvd_m(0, 1, 2) | 1, enc::mvd_m(0, 2, 1)});
  reg_file[1] = 111;
  reg_file[2] = 222;
  issue(kCodeBase);
  issue(kCodeBase + 4);
  for (int c = 0; c < 3; ++c) {
    next_cycle();
    EXPECT_EQ(reg_file[1], 111u);
  }
  next_cycle();
  EXPECT_EQ(reg_file[1], 222u);
  EXPECT_EQ(reg_file[2], 111u);
}

TEST_F(EngineTest, ResultAtLatencyOneVisibleToTheNextPacketOnly) {
  code({enc::mvk_s(0, 3, 9) | 1, enc::mvd_m(0, 4, 3), enc::mvd_m(0, 5, 3)});
  issue(kCodeBase);
  issue(kCodeBase + 4);  // same packet: reads the old A3
  next_cycle();
  issue(kCodeBase + 8);  // next packet: reads 9
  for (int c = 0; c < 4; ++c) next_cycle();
  EXPECT_EQ(reg_file[4], 0u);
  EXPECT_EQ(reg_file[5], 9u);
}

TEST_F(EngineTest, FalsePredicateWritesNothing) {
  code({enc::mvk_s(0, 3, 9, enc::B0), enc::mvk_s(0, 4, 9, enc::NOT_B0)});
  issue(kCodeBase);
  issue(kCodeBase + 4);
  next_cycle();
  EXPECT_EQ(reg_file[3], 0u);
  EXPECT_EQ(reg_file[4], 9u);
  EXPECT_EQ(ring_slot_entries((cur_ring_slot + 1) & 15), 0u);
}

TEST_F(EngineTest, SaturationRecording) {
  // A saturating .L instruction on side B in cycle N: SSR stage bit at once, SAT one cycle after
  // its latency-1 result.
  PredecodedInstruction r{};
  r.side = 1;
  cur_insn = &r;
  record_saturation(SAT_BASE_L, 1);
  EXPECT_EQ(ssr_stage1, 0x2u);
  next_cycle();
  EXPECT_EQ(sat_pending, 0u);
  next_cycle();
  EXPECT_EQ(sat_pending, 1u);
  r.side = 0;
  record_saturation(SAT_BASE_M, 4);
  EXPECT_EQ(ssr_stage1, 0x12u);
  record_saturation(SAT_BASE_S, 1);
  EXPECT_EQ(ssr_stage1, 0x16u);
}

TEST_F(EngineTest, SaturationReachesCsrAndSsrTwoCyclesLater) {
  // Cycle N: a saturating .L instruction on side A. The run loop commits the flag after each drain;
  // the Lumet and Ferrin loops also move the SSR stages.
  PredecodedInstruction r{};
  cur_insn = &r;
  record_saturation(SAT_BASE_L, 1);
  auto end_of_cycle = [] {
    drain_delayed_writes();
    unpack_dirty_control_registers();
    commit_saturation();
    advance_ssr_stages();
  };
  EXPECT_EQ(csr_fields.sat, 0u);
  end_of_cycle();  // cycle N + 1
  EXPECT_EQ(csr_fields.sat, 0u);
  EXPECT_EQ(creg.SSR, 0u);
  end_of_cycle();  // cycle N + 2
  EXPECT_EQ(csr_fields.sat, 1u);
  EXPECT_EQ(creg.SSR, 0x1u);
  EXPECT_EQ(sat_pending, 0u);
  csr_pack();
  EXPECT_EQ(creg.CSR & 0x200u, 0x200u);
}
