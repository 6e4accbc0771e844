// Memory profiles: the per-word counters printed by each of the ten printers, words with nothing
// counted left out, rates without a denominator left out, segments whose first address is not
// word-aligned counted and printed up to their last word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

using ksim_test::printed_text;

class MemProfileTest : public ::testing::Test {
 protected:
  void start(uint32_t data_cache) {
    ksim_test::reset_engine(ISA_CFG_K3000);
    mem_set_profiling(1, 0, 0, nullptr, data_cache);
    mem_init(0);
  }
  uint8_t* storage(uint32_t bytes) {
    storage_.emplace_back(bytes + 8);
    return storage_.back().data();
  }
  void add_data(uint32_t lo, uint32_t hi) {
    uint8_t* s = storage(hi - lo + 1);
    mem_add_segment(lo, hi, mem_delta_for(s, lo), s, nullptr, nullptr, 1);
  }
  void add_code(uint32_t lo, uint32_t hi) {
    uint8_t* s = storage(hi - lo + 1);
    mem_add_code_segment(lo, hi, mem_delta_for(s, lo), nullptr, nullptr);
  }
  void TearDown() override {
    mem_set_profiling(0, 0, 0, nullptr, 0);
    mem_init(0);
    ksim_test::release_instruction_store();
  }
  std::vector<std::vector<uint8_t>> storage_;
};

TEST_F(MemProfileTest, OneWordReadTwiceGivesOneLine) {
  start(0);
  add_data(0x8000, 0x8FFF);
  uint32_t w = 0;
  mem_access(&w, MEM_READ32, 0x8004);
  mem_access(&w, MEM_READ32, 0x8004);
  EXPECT_EQ(printed_text(mem_prof_print_read), "32772\t2\n");
  EXPECT_EQ(printed_text(mem_prof_print_write), "");
  EXPECT_EQ(printed_text(mem_prof_print_ref), "32772\t2\n");
}

TEST_F(MemProfileTest, EveryPrinterWithADataCache) {
  start(1);
  add_data(0x8000, 0x80FF);
  add_data(0x9000, 0x90FF);
  add_code(0xA000, 0xA0FF);
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) mem_access(&w, MEM_READ32, 0x8000);
  mem_access(&w, MEM_WRITE32, 0x8000);
  mem_access(&w, MEM_WRITE16, 0x80FE);  // the segment's last word
  uint32_t d[2] = {};
  mem_access(d, MEM_READ64, 0x9008);  // with a data cache only the first word counts
  mem_count_load_miss(0x8000);
  mem_count_store_miss(0x8002);
  mem_count_store_miss(0x80FF);
  mem_count_load_miss(0x7000);  // in no segment: nothing
  mem_count_l2_miss(0x9008);
  mem_count_l2_miss(0xA004);  // a code segment counts second-level misses only

  struct Case {
    const char* name;
    void (*print)(std::FILE*);
    const char* text;
  };
  const Case cases[] = {
      {"read", mem_prof_print_read, "32768\t4\n36872\t1\n"},
      {"write", mem_prof_print_write, "32768\t1\n33020\t1\n"},
      {"ref", mem_prof_print_ref, "32768\t5\n33020\t1\n36872\t1\n"},
      {"rmiss", mem_prof_print_rmiss, "32768\t1\n"},
      {"wmiss", mem_prof_print_wmiss, "32768\t1\n33020\t1\n"},
      {"miss", mem_prof_print_miss, "32768\t2\n33020\t1\n"},
      {"l2miss", mem_prof_print_l2miss, "36872\t1\n40964\t1\n"},
      {"rmissrate", mem_prof_print_rmissrate, "32768\t25.00\n36872\t0.00\n"},
      {"wmissrate", mem_prof_print_wmissrate, "32768\t100.00\n33020\t100.00\n"},
      {"missrate", mem_prof_print_missrate, "32768\t40.00\n33020\t100.00\n36872\t0.00\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed_text(c.print), c.text) << c.name;
}

TEST_F(MemProfileTest, BlocksAndDoubleWordsWithoutADataCache) {
  start(0);
  add_data(0x8000, 0x80FF);
  std::vector<uint8_t> block(16);
  mem_block_access(block.data(), MEM_BLOCK_READ, 16, 0x8010);
  uint32_t d[2] = {};
  mem_access(d, MEM_READ64, 0x8040);
  EXPECT_EQ(printed_text(mem_prof_print_read), "32784\t1\n32796\t3\n32832\t1\n32836\t1\n");
  // Without a data cache the cache events have no counters (the options refuse them): a rate
  // is then 0 wherever something was accessed.
  EXPECT_EQ(dseg_table[0].load_miss_counts, nullptr);
  EXPECT_EQ(printed_text(mem_prof_print_missrate), "32784\t0.00\n32796\t0.00\n32832\t0.00\n32836\t0.00\n");
  EXPECT_EQ(printed_text(mem_prof_print_l2miss), "");
}

TEST_F(MemProfileTest, SegmentsThatStartOffAWordBoundary) {
  // [0x9002, 0x9009] covers the words 0x9000, 0x9004 and 0x9008: three counters.
  start(1);
  add_data(0x9002, 0x9009);
  add_code(0xA001, 0xA006);
  uint8_t b = 0;
  mem_access(&b, MEM_READ8, 0x9002);
  mem_access(&b, MEM_READ8, 0x9009);
  mem_access(&b, MEM_WRITE8, 0x9009);
  mem_count_store_miss(0x9009);
  mem_count_l2_miss(0xA006);
  EXPECT_EQ(printed_text(mem_prof_print_read), "36864\t1\n36872\t1\n");
  EXPECT_EQ(printed_text(mem_prof_print_wmissrate), "36872\t100.00\n");
  EXPECT_EQ(printed_text(mem_prof_print_l2miss), "40964\t1\n");
}

}  // namespace
