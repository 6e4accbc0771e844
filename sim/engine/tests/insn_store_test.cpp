#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/isa/basic_handlers.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

using ksim_test::decode_at;
using ksim_test::EngineTest;

TEST(InsnStore, EntryCountRounding) {
  EXPECT_EQ(insn_store_entry_count(1000), 1024u);
  EXPECT_EQ(insn_store_entry_count(65536), 65536u);
  EXPECT_EQ(insn_store_entry_count(65537), 131072u);
  EXPECT_EQ(insn_store_entry_count(100000), 131072u);
  EXPECT_EQ(insn_store_entry_count(64 * 1024), 65536u);
  EXPECT_EQ(insn_store_entry_count(1024 * 1024), 1048576u);
  EXPECT_EQ(insn_store_entry_count(1), 1u);
  EXPECT_EQ(insn_store_entry_count(uint64_t{1} << 31), uint32_t{1} << 31);
  EXPECT_EQ(insn_store_entry_count((uint64_t{1} << 31) + 1), 0u);
  EXPECT_EQ(insn_store_entry_count(0), 0u);
}

TEST(InsnStore, CreationInitialisesEveryEntry) {
  ksim_test::reset_engine(ISA_CFG_K3000);
  engine_opts.sim_cache_size = 1000;
  alloc_instruction_store();
  EXPECT_EQ(insn_store_count, 1024u);
  EXPECT_EQ(insn_store_mask, 1023u);
  EXPECT_EQ(lowest_decoded_pc, 0xFFFFFFFFu);
  EXPECT_EQ(pred_table, pred_group_plain);
  EXPECT_EQ(pc_stats_table, nullptr);
  // What the issue loops read without a lookup: no entry's tag is a PC that maps to it, so each
  // one is a miss (a blank entry's tag is 0, which only entry 0 could hold).
  for (uint32_t i = 0; i < insn_store_count; ++i) {
    const uint32_t tag = instruction_store[i].pc;
    ASSERT_TRUE(tag == 0xFFFFFFFFu || ((tag >> insn_store_shift) & insn_store_mask) != i) << i;
  }
  // Every entry looked up is empty.
  for (uint32_t i = 0; i < insn_store_count; ++i) {
    const PredecodedInstruction& e = *insn_store_entry(i << insn_store_shift);
    ASSERT_EQ(&e, &instruction_store[i]);
    ASSERT_EQ(e.pc, 0xFFFFFFFFu);
    ASSERT_EQ(e.handler, decode_and_execute);
    ASSERT_EQ(e.insn_id, INSN_UNDECODED);
    ASSERT_EQ(e.addr_args, nullptr);
    ASSERT_EQ(e.pc_stats, nullptr);
    ASSERT_EQ(e.unit_bits | e.write_bits | e.const0 | e.hook_index, 0u);
  }
  ksim_test::release_instruction_store();
}

TEST(InsnStore, ProfilingSwitchesToCountingPredicates) {
  ksim_test::reset_engine(ISA_CFG_K3000);
  engine_opts.prof_requested = 1;
  alloc_instruction_store();
  EXPECT_EQ(pred_table, pred_group_counting);
  ASSERT_NE(pc_stats_table, nullptr);
  EXPECT_EQ(pc_stats_table[0].pc, 0xFFFFFFFFu);
  EXPECT_EQ(pc_stats_table[insn_store_mask].next, nullptr);
  FlatMemory mem(0x1000, 0x100);
  mem.poke32(0x1000, enc::mvk_s(0, 1, 1, enc::B0));
  PredecodedInstruction& r = decode_at(0x1000);
  EXPECT_EQ(r.predicate, pred_group_counting[2]);
  ASSERT_NE(r.pc_stats, nullptr);
  EXPECT_EQ(r.pc_stats->pc, 0x1000u);
  EXPECT_EQ(r.pc_stats->insn_id, 0x0DEu);
  ksim_test::release_instruction_store();
}

// A statistics node keeps its PC for the whole run (records, the path profile and the cycle's
// last record keep node pointers across decodes): the table slot holds the first PC counted there,
// and every later PC of the slot gets a node of its own behind it, in ascending order.
TEST(InsnStore, StatisticsNodesKeepTheirPcs) {
  ksim_test::reset_engine(ISA_CFG_K3000);
  engine_opts.prof_requested = 1;
  alloc_instruction_store();  // 65536 entries, shift 2
  PcStats* a = get_pc_stats(0x40100, 5);
  PcStats* slot = &pc_stats_table[(0x100 >> 2) & insn_store_mask];
  EXPECT_EQ(a, slot);
  a->executions = 7;
  // A lower PC of the slot: a node of its own; the slot's node stays 0x40100's with its counts.
  PcStats* b = get_pc_stats(0x100, 6);
  EXPECT_NE(b, slot);
  EXPECT_EQ(slot->pc, 0x40100u);
  EXPECT_EQ(slot->executions, 7u);
  EXPECT_EQ(slot->insn_id, 5u);
  EXPECT_EQ(b->pc, 0x100u);
  EXPECT_EQ(b->executions, 0u);
  PcStats* c = get_pc_stats(0x80100, 8);
  ASSERT_EQ(slot->next, b);
  ASSERT_EQ(b->next, c);
  EXPECT_EQ(c->pc, 0x80100u);
  EXPECT_EQ(c->next, nullptr);
  // Found again, each its own node; an identifier 0 is filled in later.
  EXPECT_EQ(get_pc_stats(0x40100, 9), slot);
  EXPECT_EQ(get_pc_stats(0x100, 0), b);
  EXPECT_EQ(get_pc_stats(0x80100, 0), c);
  EXPECT_EQ(slot->insn_id, 5u);
  // PCs of one slot differ by multiples of 0x40000: the chain behind the slot's node grows at its
  // end and in its middle.
  PcStats* d = get_pc_stats(0x140100, 1);
  PcStats* e = get_pc_stats(0x100100, 2);  // between 0x80100 and 0x140100
  PcStats* g = get_pc_stats(0x0C0100, 4);  // between 0x80100 and 0x100100
  EXPECT_EQ(c->next, g);
  EXPECT_EQ(g->next, e);
  EXPECT_EQ(e->next, d);
  std::vector<uint32_t> pcs;
  for (PcStats* n = slot; n; n = n->next) pcs.push_back(n->pc);
  EXPECT_EQ(pcs, (std::vector<uint32_t>{0x40100, 0x100, 0x80100, 0xC0100, 0x100100, 0x140100}));
  // The slot's own PC is found before the walk of the others.
  EXPECT_EQ(get_pc_stats(0x40100, 0), slot);
  EXPECT_EQ(slot->executions, 7u);
  PcStats* z = get_pc_stats(0x20100, 0);
  EXPECT_EQ(z->insn_id, 0u);
  EXPECT_EQ(get_pc_stats(0x20100, 4)->insn_id, 4u);
  ksim_test::release_instruction_store();
}

TEST_F(EngineTest, TwoPcsOneEntryEvictEachOther) {
  const uint32_t far = kCodeBase + insn_store_count * 4;  // outside the test memory: sim_error
  code({enc::mvk_s(0, 1, 1)});
  EXPECT_EQ(insn_store_entry(kCodeBase), insn_store_entry(far));
  decode_at(kCodeBase);
  EXPECT_EQ(insn_store_entry(kCodeBase)->pc, kCodeBase);
  decode_at(far);
  EXPECT_EQ(insn_store_entry(kCodeBase)->pc, far);
}

TEST_F(EngineTest, CodeWritesInvalidateTheEntriesTheyCover) {
  code({enc::nop(1), enc::nop(1), enc::nop(1), enc::nop(1)});
  auto decode_all = [&] {
    for (uint32_t i = 0; i < 4; ++i) decode_at(kCodeBase + 4 * i);
  };
  auto valid = [&](uint32_t i) { return insn_store_entry(kCodeBase + 4 * i)->pc == kCodeBase + 4 * i; };
  struct Case {
    uint32_t offset, size;
    bool expect[4];
  };
  const Case cases[] = {
      {4, 4, {true, false, true, true}},   // a word write
      {6, 1, {true, false, true, true}},   // one byte
      {4, 8, {true, false, false, true}},  // a doubleword element
      {0, 6, {false, false, true, true}},  // a 6-byte block
      {3, 2, {false, false, true, true}},  // straddling two words
      {8, 0, {true, true, true, true}},    // nothing
  };
  for (const Case& c : cases) {
    decode_all();
    check_instruction_memory_write(kCodeBase + c.offset, c.size);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(valid(i), c.expect[i]) << c.offset << "+" << c.size << " entry " << i;
      if (!c.expect[i]) {
        EXPECT_EQ(insn_store_entry(kCodeBase + 4 * i)->handler, decode_and_execute);
        EXPECT_EQ(insn_store_entry(kCodeBase + 4 * i)->insn_id, INSN_UNDECODED);
      }
    }
  }
}

TEST_F(EngineTest, StoreOverCodeIsDecodedAgain) {
  code({enc::mvk_s(0, 1, 10)});
  ksim_test::issue(kCodeBase);
  mem_->store32(kCodeBase, enc::mvk_s(0, 1, 20));
  ksim_test::next_cycle();
  EXPECT_EQ(reg_file[1], 10u);
  ksim_test::issue(kCodeBase);
  ksim_test::next_cycle();
  EXPECT_EQ(reg_file[1], 20u);
}

class FerrinStoreTest : public EngineTest {
 public:
  FerrinStoreTest() : EngineTest(ISA_CFG_FERRIN) {}
};

TEST_F(FerrinStoreTest, HalfWordUnitsWithTheCompactShift) {
  code({enc::nop(1), enc::nop(1), enc::nop(1)});
  for (uint32_t pc = kCodeBase; pc < kCodeBase + 12; pc += 2) decode_at(pc);
  check_instruction_memory_write(kCodeBase, 8);  // four half-word units
  for (uint32_t pc = kCodeBase; pc < kCodeBase + 12; pc += 2)
    EXPECT_EQ(insn_store_entry(pc)->pc == pc, pc >= kCodeBase + 8) << std::hex << pc;
}

TEST(InsnStore, WriteBeforeTheStoreExistsIsSilent) {
  ksim_test::reset_engine(ISA_CFG_K3000);
  engine_opts.warn_code_write = 1;
  testing::internal::CaptureStderr();
  check_instruction_memory_write(0x1000, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineTest, WarnOnCodeWrite) {
  engine_opts.warn_code_write = 1;
  cycle_count = 1234;
  PC = 0x2000;
  testing::internal::CaptureStderr();
  check_instruction_memory_write(0x1010, 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Potential write to instruction memory address: 00001010 (8 bytes) in cycle "
            "1234, current PC = 00002000\n");
}

TEST_F(EngineTest, AddrArgsFreedAtTheNextDecode) {
  code({enc::nop(1)});
  PredecodedInstruction* e = insn_store_entry(kCodeBase);
  e->addr_args = static_cast<AddrModeArgs*>(std::malloc(sizeof(AddrModeArgs)));
  decode_at(kCodeBase);
  EXPECT_EQ(e->addr_args, nullptr);  // freed (ASan reports a leak otherwise)
}
