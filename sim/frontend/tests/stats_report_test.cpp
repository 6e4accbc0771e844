// The statistics report of a small hand-encoded run, against a golden file; the snapshot window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/engine/fetch_models.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/event_points.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/stats_report.h"
#include "sim/memsys/cache.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/int_encoder.h"
#include "sim/testsupport/mem_encoder.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

struct RunStopped {};
void stop_run() { throw RunStopped{}; }

std::string report_text() { return ksim_test::printed_text(stats_write_report); }

std::string golden(const char* name) {
  std::ifstream in(std::string(KORRIN_SOURCE_DIR) + "/sim/frontend/tests/golden/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StatsReportTest : public ksim_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saved_ = sim_exit_handler;
    sim_exit_handler = stop_run;
    stats_clear();
    stats_running = 1;
    engine_opts.noerror = engine_opts.mem_banks = 0;
    engine_opts.bank_index_mask = engine_opts.bank_index_shift = 0;
  }
  void TearDown() override {
    sim_exit_handler = saved_;
    exit_bp_addr = 0xFFFFFFFFu;
    EngineTest::TearDown();
  }
  void run_program(std::initializer_list<uint32_t> words) {
    code(words);
    exit_bp_addr = kCodeBase + 4 * static_cast<uint32_t>(words.size());
    mem_->poke32(exit_bp_addr, enc::nop());
    PC = kCodeBase;
    reset_k3000();
    try {
      run_k3000(-1, 1);
    } catch (const RunStopped&) {
    }
  }
  Handler saved_ = nullptr;
};

TEST_F(StatsReportTest, SmallProgramMatchesGolden) {
  // Two constants in parallel, a cross-path read that stalls, a four-cycle NOP, a multiply pair,
  // then a base address, three word loads and a byte store through it.
  run_program({enc::mvk_s(0, 1, 3) | 1, enc::mvk_s(1, 3, 5), enc::Word(0x080).dst(4).src1(1).src2(3).x(1),
               enc::nop(4), enc::Word(0x080).dst(5).src1(1).src2(1) | 1,
               enc::Word(0x080).side(1).dst(6).src1(3).src2(3), enc::mvk_s(0, 10, 0x1800),
               enc::ldst(enc::OP_LDW, 0, 0, 0, 11, 10, 0, 1), enc::ldst(enc::OP_LDW, 0, 0, 0, 12, 10, 1, 1),
               enc::ldst(enc::OP_LDW, 0, 0, 0, 13, 10, 2, 1), enc::ldst(enc::OP_STB, 0, 0, 0, 1, 10, 12, 1)});
  EXPECT_EQ(mem_->host(0x180C)[0], 3);  // the store reached memory
  stats_block.interrupts[4] = 2;  // no interrupt in the program: the counter's line alone
  EXPECT_EQ(report_text(), golden("stats_k3000.txt"));
}

// The cache sections of a small loop that loads and stores with a stride, with a program cache
// (the K3000 fetch model), a data cache and a second-level cache; then the same with SRAM
// regions in each cache, conflict shadows and the power-down table.
class CacheReportTest : public StatsReportTest {
 protected:
  void SetUp() override {
    StatsReportTest::SetUp();
    sim_opts.conflict_miss = false;  // option parses of earlier tests in this process may set it
    cache_system_reset();
    fetch_models_reset();
  }
  void TearDown() override {
    fetch_cycle_hook = nullptr;
    fetch_restart_hook = nullptr;
    fetch_branch_hook = nullptr;
    sim_opts.conflict_miss = false;
    sim_opts.l2_power_down = false;
    cache_system_reset();
    StatsReportTest::TearDown();
  }
  void make_caches(bool regions) {
    l1p_cache = cache_create(256, 32, 1, 0, 1, 1);
    l1p_cache->miss_penalty = 6;
    l1p_cache->access_cycles = 2;
    l1d_cache = cache_create(128, 32, 2, 1, 1, 1);
    l2_cache = cache_create(512, 64, 2, 1, 1, 1);
    l1p_cache->snooped = 0;  // a Korrin-3 program without c/nc
    if (regions) {
      cache_add_region(l1p_cache, 0x1000, 0x20, 1);
      cache_add_region(l1d_cache, 0x1900, 0x40, 2);
      cache_add_region(l2_cache, 0x1980, 0x80, 0);
      sim_opts.conflict_miss = true;
      for (cache* c : {l1p_cache, l1d_cache, l2_cache})
        c->shadow = cache_create(c->size, c->line_size, c->size / c->line_size, c->write_allocate, 0, 1);
      sim_opts.l2_power_down = true;
      l2_power_down_init(4, 0x100, 50, 3);
      for (uint32_t a = 0; a < 0x800; a += 0x40) {  // nothing calls it during a run: a few by hand
        cycle_count = a / 8;
        l2_power_down_access(a);
      }
    }
    fetch_cycle_hook = fetch_cycle_k3000;
    fetch_restart_hook = fetch_restart_k3000;
    fetch_branch_hook = fetch_branch_k3000;
  }
  // A1 = 6; A10 = A12 = 0x1800; loop: A11 = *A10++[16]; *+A10[1] = A1; A13 = *A12; A1 -= 1;
  // [A1] b loop; nop 5. The loads and stores all fall in one data-cache set: the load through A12
  // misses every time in the two-way cache and hits in a fully associative one.
  void run_loop_program() {
    run_program({enc::mvk_s(0, 1, 6), enc::mvk_s(0, 10, 0x1800), enc::mvk_s(0, 12, 0x1800), enc::nop(), enc::nop(),
                 enc::nop(), enc::nop(), enc::nop(), enc::ldst(enc::OP_LDW, 0, 0, 0, 11, 10, 16, 0xB),
                 enc::ldst(enc::OP_STW, 0, 0, 0, 1, 10, 1, 1), enc::ldst(enc::OP_LDW, 0, 0, 0, 13, 12, 0, 1),
                 enc::addk_s(-1).dst(1), enc::b_s(0).side(1).cond(enc::A1), enc::nop(5)});
  }
  void expect_golden(const char* name) {
    const std::string text = report_text();
    const std::string expected = golden(name);
    EXPECT_EQ(text, expected);
    if (text != expected) {
      std::ofstream out(std::string(KORRIN_BINARY_DIR) + "/" + name);
      out << text;
    }
  }
};

TEST_F(CacheReportTest, SectionsOfEachCacheMatchGolden) {
  make_caches(false);
  run_loop_program();
  EXPECT_EQ(reg_file[1], 0u);
  expect_golden("stats_k3000_caches.txt");
}

TEST_F(CacheReportTest, RegionsConflictsAndPowerDownMatchGolden) {
  make_caches(true);
  run_loop_program();
  expect_golden("stats_k3000_cache_regions.txt");
}

TEST_F(CacheReportTest, SnapshotsAndClearCoverTheCaches) {
  l1d_cache = cache_create(128, 32, 2, 1, 1, 1);
  l1d_cache->stats.references = 5;
  stats_save();
  l1d_cache->stats.references = 50;
  EXPECT_NE(report_text().find("    cache references:           5\n"), std::string::npos);
  EXPECT_EQ(l1d_cache->stats.references, 5u);
  stats_restore();
  clear_statistics();
  EXPECT_EQ(l1d_cache->stats.references, 0u);
}

TEST_F(StatsReportTest, EmptyRunPrintsZeroShares) {
  std::string text = report_text();
  EXPECT_NE(text.find("  Total cycles:                                0\n"), std::string::npos);
  EXPECT_NE(text.find("  Total ipc:                               0.000\n"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST_F(StatsReportTest, CauseLabelsAndIssueWidths) {
  stats_block.cycles = 10;
  stats_block.stall_by_cause[0x9] = 2;
  stats_block.issue_histogram[0x401] = 3;
  isa_features = ISA_CFG_K3000;
  std::string text = report_text();
  EXPECT_NE(text.find("      L1P XP :                                 2  ( 20.00%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    2 instructions:            3  ( 30.00%)\n"), std::string::npos);
  EXPECT_NE(text.find("    A:  30.00%"), std::string::npos);
  // Cross-path stalls are not reported for the first generation.
  stats_block.stall_by_cause[STALL_XP] = 4;
  isa_features = ISA_CFG_K1000;
  EXPECT_EQ(report_text().find("      XP :"), std::string::npos);
}

// The total is a 64-bit count; its line and the shares read as they did when the total was a
// double printed with "%10.0f", beyond 32 bits and beyond ten columns too.
TEST_F(StatsReportTest, LargeCycleTotalsPrintAsWholeNumbers) {
  const uint64_t totals[] = {1, 999999999, (uint64_t{1} << 32) + 5, 12345678901, uint64_t{1} << 53};
  for (const uint64_t total : totals) {
    stats_block.cycles = total;
    stats_block.stall_by_cause[0x9] = 3;
    char line[96], share[96];
    std::snprintf(line, sizeof line, "\n  Total cycles:                       %10.0f\n", static_cast<double>(total));
    std::snprintf(share, sizeof share, "      L1P XP :                                 3  (%6.2f%%)\n",
                  3 * 100.0 / static_cast<double>(total));
    const std::string text = report_text();
    EXPECT_NE(text.find(line), std::string::npos) << total << "\n" << text;
    EXPECT_NE(text.find(share), std::string::npos) << total;
  }
}

TEST_F(StatsReportTest, LoadAndStoreShares) {
  for (uint32_t k = 0; k < 4; ++k) engine_stats.loads[k] = 4;
  std::string text = report_text();
  EXPECT_NE(text.find("    byte loads:                   4  ( 25.00%)             4 (  6.67%)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("    double word loads:            4  ( 25.00%)            32 ( 53.33%)\n"), std::string::npos);
  EXPECT_NE(text.find("    all loads:                   16                       60\n"), std::string::npos);
}

// The loops advance cycle_count alone; "Total cycles" takes the cycles run while the statistics
// count, across stop, start, clear and an engine reset.
TEST_F(StatsReportTest, TotalCyclesAreTheCyclesRunWhileCounting) {
  const auto total_line = [](uint64_t n) {
    char line[64];
    std::snprintf(line, sizeof line, "  Total cycles:                       %10llu\n", static_cast<unsigned long long>(n));
    return std::string(line);
  };
  cycle_count += 7;
  EXPECT_EQ(stats_cycles(), 7u);
  cycle_count += 3;
  stats_save();  // stop point after 10 cycles
  cycle_count += 100;
  EXPECT_NE(report_text().find(total_line(10)), std::string::npos);  // printed while stopped
  cycle_count += 20;
  stats_restore();  // start point: the 120 cycles stopped are not counted
  cycle_count += 5;
  EXPECT_NE(report_text().find(total_line(15)), std::string::npos) << report_text();
  EXPECT_EQ(stats_cycles(), 15u);
  cycle_count += 4;
  clear_engine_state();  // the cycles counted so far stay
  EXPECT_EQ(cycle_count, 0u);
  cycle_count += 2;
  EXPECT_EQ(stats_cycles(), 21u);
  cycle_count += 8;
  stats_clear();  // counting starts over
  cycle_count += 6;
  EXPECT_NE(report_text().find(total_line(6)), std::string::npos);
}

TEST_F(StatsReportTest, StopFreezesAndStartRestores) {
  stats_block.cycles = 5;
  insts_executed = 7;
  stats_save();  // stop point
  stats_block.cycles = 50;
  insts_executed = 70;
  std::string frozen = report_text();
  EXPECT_NE(frozen.find("  Total cycles:                                5\n"), std::string::npos);
  EXPECT_EQ(stats_running, 0u);
  EXPECT_EQ(insts_executed, 7u);  // live counters equal the frozen ones after a print
  stats_block.cycles = 60;
  stats_restore();  // start point: counting goes on from the frozen values
  EXPECT_EQ(stats_block.cycles, 5.0);
  EXPECT_EQ(stats_running, 1u);
}

}  // namespace
