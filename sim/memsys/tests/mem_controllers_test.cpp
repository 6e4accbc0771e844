// The memory controllers step by step: the second-level controller's time wheel (latency, SRAM
// shortcut, busy and stalled steps, trace lines), the data-memory controller (byte masks, merge
// rules of the write buffer, line fills, in-order retirement, stall bits) and the fetch queue
// (branch targets and distances, outstanding requests, redirects with late responses, SRAM
// waits). The caches behind them are scripted: each lookup answers what the test says.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/engine/fetch_models.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_controllers.h"
#include "sim/memsys/tests/cache_fixture.h"

namespace {

// Scripted first-level lookups: (result, second-level result word) per call, hit once empty.
struct Scripted {
  uint32_t result, l2;
};
std::deque<Scripted> script;
std::vector<uint32_t> looked_up;

uint32_t scripted_lookup(uint32_t address, cache*, uint32_t) {
  looked_up.push_back(address);
  Scripted s{CACHE_HIT, CACHE_HIT};
  if (!script.empty()) {
    s = script.front();
    script.pop_front();
  }
  l2_result_word = s.l2;
  return s.result;
}

class ControllerTest : public CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    script.clear();
    looked_up.clear();
    stats_block = StatsBlock{};
    trace_ = std::tmpfile();
    // One file per test: ctest runs the tests of this fixture at once, and each removes its file
    // when it ends.
    l2trace_ = std::string(::testing::TempDir()) + "l2trace_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    umc_config = UmcConfig{10, 0, 0, 0, 0, 0, 0, 3, 4, 16, 0, trace_, l2trace_.c_str()};
    l1d_cache = cache_create(4096, 32, 2, 0, 1, 1);
    l1p_cache = cache_create(4096, 32, 1, 0, 1, 1);
    fetch_access_hook = scripted_lookup;
    data_read_hook = scripted_lookup;
    data_write_hook = scripted_lookup;
    umc_select_data_paths(0);
    umc_init();
    dmc_reset();
    umc_reset();
    fetch_state = FetchState{};
  }
  void TearDown() override {
    umc_close_traces();
    std::fclose(trace_);
    std::remove(l2trace_.c_str());
    umc_config.umc_trace = nullptr;
    l1d_cache = l1p_cache = nullptr;
    CacheFixture::TearDown();
  }
  std::string trace_text() {
    std::fflush(trace_);
    std::string text(static_cast<size_t>(std::ftell(trace_)), '\0');
    std::rewind(trace_);
    if (!text.empty()) {
      EXPECT_EQ(std::fread(&text[0], 1, text.size(), trace_), text.size());
    }
    return text;
  }
  // A program request in the pmc_l2 ring for fetch-queue entry `index`, as the queue sends it.
  void program_request(uint32_t address, uint32_t index, uint32_t l2_result) {
    fetch_queue_entry& e = fetch_queue.entry[index];
    e.address = address;
    e.valid = 1;
    e.phase = 3;
    e.pending = 1;
    fetch_queue.ring[fetch_queue.ring_tail] = {address, 1, index, l2_result};
    fetch_queue.ring_tail = (fetch_queue.ring_tail + 1) % PMC_L2_ENTRIES;
    fetch_queue.outstanding++;
  }
  // A line fill for slot `slot` of DMC record `record`.
  void line_fill(uint32_t address, uint32_t record, uint32_t slot, uint32_t l2_result) {
    dmc_slot& s = dmc.record[record].slot[slot];
    s = {address, 0, 1, 1, 1, 0};
    dmc.ring[dmc.ring_tail] = {address, 1, DMC_FILL, record, slot, l2_result, 0, 0};
    dmc.ring_tail = (dmc.ring_tail + 1) % DMC_L2_ENTRIES;
  }
  // Ticks until pred holds; answers the tick (1-based) at which it first held, 0 if never.
  template <class Pred>
  uint32_t ticks_until(Pred pred, uint32_t limit = 400) {
    for (uint32_t t = 1; t <= limit; ++t) {
      l2_tick();
      if (pred()) return t;
    }
    return 0;
  }
  std::FILE* trace_ = nullptr;
  std::string l2trace_;
};

// ---------------------------------------------------------------------------------------------
// Second-level controller
// ---------------------------------------------------------------------------------------------

TEST_F(ControllerTest, WheelLatencyOfProgramRequestsAndLineFills) {
  struct Case {
    uint32_t latency, l2_result;
    uint32_t program_tick, fill_tick;
  } cases[] = {
      // Latency 10: the program request reaches its head 4 accepting steps after it was placed
      // (ticks 3, 5, 7, 9) and is delivered in the delivering step after; the line fill reaches
      // the data head 5 steps later (tick 11), is latched at tick 13 and delivered at tick 14.
      {10, CACHE_HIT, 10, 14},
      {11, CACHE_HIT, 10, 14},
      {20, CACHE_MISS, 20, 24},
      // The SRAM shortcut places both one step earlier.
      {10, CACHE_SRAM, 8, 12},
      // Latency 0 or 1: the tail starts on the data head; the fill is seen in the step that
      // places it, the program request only after 127 further steps (tick 1 + 2 x 127).
      {0, CACHE_HIT, 256, 4},
      {1, CACHE_HIT, 256, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latency);
    umc_config.l2latency = c.latency;
    umc_init();
    dmc_reset();
    umc_reset();
    program_request(0x8000, 5, c.l2_result);
    EXPECT_EQ(ticks_until([] { return fetch_queue.entry[5].pending == 0; }), c.program_tick);
    umc_reset();
    dmc_reset();
    line_fill(0x9000, 3, 1, c.l2_result);
    EXPECT_EQ(ticks_until([] { return dmc.record[3].slot[1].miss == 0; }), c.fill_tick);
  }
}

TEST_F(ControllerTest, LatencyBeyondTheWheelKeepsTheTailInside) {
  // 255 cycles and two wait states: 259 cycles would put the tail past the 128 slots.
  umc_config.l2latency = 255 + 2 * 2;
  umc_reset();
  EXPECT_EQ(umc.tail, 127u);
  line_fill(0x9000, 3, 0, CACHE_HIT);
  EXPECT_EQ(ticks_until([] { return dmc.record[3].slot[0].miss == 0; }), 2 * 127 + 4u);
}

TEST_F(ControllerTest, BusyAndStalledSteps) {
  // Two program misses: without busy steps the second is taken at the next accepting step.
  program_request(0x8000, 5, CACHE_MISS);
  program_request(0x8020, 6, CACHE_MISS);
  l2_tick();
  EXPECT_EQ(fetch_queue.ring_head, 1u);
  l2_tick();
  l2_tick();
  EXPECT_EQ(fetch_queue.ring_head, 2u);

  // -l2pbusy 4: 2 busy steps, less the one that set them: one further accepting step is lost.
  umc_init();
  umc_reset();
  umc_config.l2pbusy = 4;
  program_request(0x8000, 5, CACHE_MISS);
  program_request(0x8020, 6, CACHE_MISS);
  l2_tick();
  EXPECT_EQ(fetch_queue.ring_head, 1u);
  l2_tick();
  l2_tick();
  EXPECT_EQ(fetch_queue.ring_head, 1u);
  l2_tick();
  l2_tick();
  EXPECT_EQ(fetch_queue.ring_head, 2u);
  EXPECT_EQ(stats_block.umc_busy, 2u);  // counted in the delivering and the accepting cycle

  // -l2pstall 4: the wheel stands still for two accepting steps, counted in every cycle.
  umc_init();
  umc_reset();
  stats_block = StatsBlock{};
  umc_config.l2pbusy = 0;
  umc_config.l2pstall = 4;
  program_request(0x8000, 5, CACHE_MISS);
  const uint32_t tail = (umc.tail + 1) % UMC_WHEEL;
  l2_tick();
  EXPECT_EQ(umc.tail, tail);
  for (int i = 0; i < 4; ++i) l2_tick();
  EXPECT_EQ(umc.tail, tail);
  EXPECT_EQ(stats_block.umc_stalled, 4u);
  l2_tick();
  l2_tick();
  EXPECT_EQ(umc.tail, (tail + 1) % UMC_WHEEL);
  // Delivered 4 accepting steps after placing, plus the two stalled ones.
  EXPECT_EQ(ticks_until([] { return fetch_queue.entry[5].pending == 0; }), 10u - 7u + 4u);
}

TEST_F(ControllerTest, BufferedWritesUseTheWheelOnlyWithWriteStalls) {
  for (uint32_t wstall : {0u, 4u}) {
    SCOPED_TRACE(wstall);
    umc_reset();
    dmc_reset();
    umc_config.l2wstall = wstall;
    umc_config.l2wbusy = 6;
    stats_block = StatsBlock{};
    dmc.wb_count = 1;
    dmc.ring[0] = {0xA000, 1, DMC_WRITE, 0, 0, CACHE_MISS, 0xF, 0};
    dmc.ring_tail = 1;
    l2_tick();
    EXPECT_EQ(dmc.wb_count, 0u);
    EXPECT_EQ(dmc.ring_head, 1u);
    EXPECT_EQ(stats_block.umc_wb_requests, 1u);
    uint32_t used = 0;
    for (const umc_slot& s : umc.wheel) used += s.valid;
    EXPECT_EQ(used, wstall ? 1u : 0u);
    EXPECT_EQ(umc.busy, wstall ? 2u : 0u);
  }
  umc_config.l2wstall = umc_config.l2wbusy = 0;
}

TEST_F(ControllerTest, VictimWriteBacksWaitOneCycleBehindTheRequestAhead) {
  l2_cache = cache_create(16384, 64, 4, 0, 1, 1);
  line_fill(0x9000, 3, 0, CACHE_HIT);
  dmc.ring[dmc.ring_tail] = {0xB000, 1, DMC_VICTIM, 0, 0, 0, 0, 0};
  dmc.ring_tail++;
  cycle_count = 100;
  l2_tick();  // takes the fill and stamps the victim with cycle 100
  EXPECT_EQ(dmc.ring_head, 1u);
  EXPECT_EQ(dmc.ring[1].stamp, 100.0);
  l2_tick();
  l2_tick();  // cycle_count is still 100: not later than the stamp
  EXPECT_EQ(dmc.ring_head, 1u);
  cycle_count = 101;
  l2_tick();
  l2_tick();
  EXPECT_EQ(dmc.ring_head, 2u);
  uint32_t used = 0;
  for (const umc_slot& s : umc.wheel) used += s.valid;
  EXPECT_LE(used, 1u);  // the fill at most; the victim never enters the wheel
  l2_cache = nullptr;
}

TEST_F(ControllerTest, TraceLinesAndQueueDump) {
  cycle_count = 41;
  line_fill(0x9000, 3, 0, CACHE_MISS);
  program_request(0x8040, 5, CACHE_HIT);
  l2_tick();
  cycle_count = 43;
  l2_tick();
  l2_tick();
  dmc.wb_count = 1;
  dmc.ring[dmc.ring_tail] = {0xA004, 1, DMC_WRITE, 0, 0, CACHE_HIT, 0xF, 0};
  dmc.ring_tail++;
  cycle_count = 47;
  l2_tick();
  l2_tick();
  l2_tick();
  EXPECT_EQ(trace_text(), "41\tDRD\t00009000\n43\tPRD\t00008040\n47\tWRT\t0000a004\n");

  testing::internal::CaptureStdout();
  umc_queue_dump();
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), "UMC Q  tail = 8, head_p = 4, head_d = 3\n");
  EXPECT_NE(dump.find("umc_q[6] 00009000 DMC rcv 0 rsp 0\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("umc_q[7] 00008040 PMC rcv 1 rsp 1\n"), std::string::npos) << dump;
}

TEST_F(ControllerTest, SecondLevelTraceFileIsCreatedOnceAndClosed) {
  std::FILE* f = std::fopen(l2trace_.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::remove(l2trace_.c_str());
  umc_reset();  // already open: not created again
  EXPECT_EQ(std::fopen(l2trace_.c_str(), "r"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Data-memory controller and write buffer
// ---------------------------------------------------------------------------------------------

TEST_F(ControllerTest, StoreByteMasks) {
  struct Case {
    uint32_t address, size, mask;
  } cases[] = {
      {0x1003, 1, 0x10},       {0x100C, 4, 0x0F000000}, {0x1000, 1, 0x80},
      {0x1000, 8, 0xFF},       {0x1008, 8, 0xFF000000}, {0x1006, 2, 0x3},
  };
  for (const Case& c : cases) {
    dmc_reset();
    dmc_record_write(c.address, l1d_cache, c.size);
    EXPECT_EQ(dmc.record[dmc.current].slot[0].byte_mask, c.mask) << std::hex << c.address;
  }
}

TEST_F(ControllerTest, ParallelStoresToOneUnitMergeInTheBuffer) {
  script = {{CACHE_MISS, CACHE_SRAM}, {CACHE_MISS, CACHE_SRAM}};
  dmc_record_write(0x2000, l1d_cache, 4);
  dmc_record_write(0x2008, l1d_cache, 4);
  dmc_step();
  EXPECT_EQ(stats_block.wb_merged_parallel, 1u);
  EXPECT_EQ(stats_block.wb_write_misses, 2u);
  EXPECT_EQ(stats_block.wb_submitted, 1u);
  EXPECT_EQ(dmc.wb_count, 1u);
  ASSERT_EQ(dmc.ring_tail, 1u);
  EXPECT_EQ(dmc.ring[0].kind, DMC_WRITE);
  EXPECT_EQ(dmc.ring[0].byte_mask, 0xF00000F0u);
  // The slot-1 store is looked up first.
  EXPECT_EQ(looked_up, (std::vector<uint32_t>{0x2008, 0x2000}));

  // Not to SRAM: two entries.
  dmc_reset();
  stats_block = StatsBlock{};
  script = {{CACHE_MISS, CACHE_HIT}, {CACHE_MISS, CACHE_HIT}};
  dmc_record_write(0x2000, l1d_cache, 4);
  dmc_record_write(0x2008, l1d_cache, 4);
  dmc_step();
  EXPECT_EQ(stats_block.wb_submitted, 2u);
  EXPECT_EQ(dmc.ring_tail, 2u);
}

TEST_F(ControllerTest, StoreMergesWithTheNewestBufferedWrite) {
  dmc.wb_count = 2;
  dmc.ring[0] = {0x3000, 1, DMC_WRITE, 0, 0, CACHE_SRAM, 0xF0000000, 0};
  dmc.ring_tail = 1;
  // Two stores to different units. The first one handled (slot 1) is not to SRAM, so the second
  // is tried: it lies in the buffered entry's unit and merges.
  script = {{CACHE_MISS, CACHE_HIT}, {CACHE_MISS, CACHE_SRAM}};
  dmc_record_write(0x3004, l1d_cache, 4);  // slot 0: looked up second
  dmc_record_write(0x3040, l1d_cache, 4);  // slot 1: looked up first
  dmc_step();
  EXPECT_EQ(stats_block.wb_merged, 1u);
  EXPECT_EQ(dmc.wb_count, 3u);
  ASSERT_EQ(dmc.ring_tail, 2u);
  EXPECT_EQ(dmc.ring[1].address, 0x3040u);
  EXPECT_EQ(dmc.ring[0].byte_mask, 0xF0000000u);  // left as it was
}

TEST_F(ControllerTest, LoadsMissingBecomeLineFillsSlotOneFirst) {
  script = {{CACHE_MISS, CACHE_HIT}, {CACHE_MISS, CACHE_MISS}};
  dmc_record_read(0x4000, l1d_cache, 4);
  dmc_record_read(0x4100, l1d_cache, 4);
  const uint32_t rec = dmc.current;
  dmc_step();
  ASSERT_EQ(dmc.ring_tail, 2u);
  EXPECT_EQ(dmc.ring[0].address, 0x4100u);
  EXPECT_EQ(dmc.ring[0].slot, 1u);
  EXPECT_EQ(dmc.ring[0].l2_result, CACHE_HIT);
  EXPECT_EQ(dmc.ring[1].address, 0x4000u);
  EXPECT_EQ(dmc.ring[1].record, rec);
  EXPECT_EQ(dmc.ring[1].kind, DMC_FILL);
}

TEST_F(ControllerTest, MissingRecordHoldsTheRingUntilItsFillArrives) {
  script = {{CACHE_MISS, CACHE_HIT}};
  const uint32_t rec = dmc.current;
  dmc_record_read(0x4000, l1d_cache, 4);
  dmc_step();  // submitted; the empty oldest retires
  stall_status = 0;
  umc_update_stall_bits();
  EXPECT_EQ(stall_status, 0u);
  dmc_step();  // the missing record is now the oldest
  umc_update_stall_bits();
  EXPECT_EQ(stall_status, STALL_L1D);
  const uint32_t current = dmc.current;
  dmc_step();
  dmc_step();
  EXPECT_EQ(dmc.current, current);
  l2_dmc_response(0x4000, rec, 0);
  stall_status = 0;
  umc_update_stall_bits();
  EXPECT_EQ(stall_status, 0u);
  dmc_step();
  EXPECT_EQ(dmc.current, (current + 1) % DMC_RECORDS);
}

TEST_F(ControllerTest, WriteBufferOverItsSizeStalls) {
  for (uint32_t i = 0; i < 5; ++i) {
    script = {{CACHE_MISS, CACHE_HIT}};
    stall_status = 0;
    dmc_record_write(0x5000 + 0x40 * i, l1d_cache, 4);
    dmc_step();
    EXPECT_EQ(stall_status, i == 4 ? STALL_WB : 0u) << i;
  }
  stall_status = 0;
  umc_update_stall_bits();
  EXPECT_EQ(stall_status, STALL_WB);
}

TEST_F(ControllerTest, VictimsBecomeWriteBacksAndStall) {
  l1d_victims[0] = 0x6000;
  l1d_victim_count = 1;
  umc_update_stall_bits();
  EXPECT_EQ(stall_status, STALL_L1D);
  dmc_record_read(0x4000, l1d_cache, 4);
  dmc_step();
  EXPECT_EQ(l1d_victim_count, 0u);
  ASSERT_EQ(dmc.ring_tail, 1u);
  EXPECT_EQ(dmc.ring[0].kind, DMC_VICTIM);
  EXPECT_EQ(dmc.ring[0].address, 0x6000u);
}

using ControllerDeathTest = ControllerTest;

TEST_F(ControllerDeathTest, InternalErrorsEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dmc_record_read(0x4000, l1d_cache, 4);
        dmc_record_read(0x4004, l1d_cache, 4);
        dmc_record_read(0x4008, l1d_cache, 4);
      },
      testing::ExitedWithCode(1), "Too many data accesses -- internal error 1\n");
  EXPECT_EXIT(
      {
        dmc_record_write(0x4000, l1d_cache, 4);
        dmc_record_write(0x4004, l1d_cache, 4);
        dmc_record_write(0x4008, l1d_cache, 4);
      },
      testing::ExitedWithCode(1), "Too many data accesses -- internal error 2\n");
  EXPECT_EXIT(l2_dmc_response(0x4000, 2, 0), testing::ExitedWithCode(1),
              "DMC record:\n  valid =            0\n.*Failed l2_dmc_response\n");
  EXPECT_EXIT(pmc_l2_response(0x8000, 3), testing::ExitedWithCode(1), "PMC request underflow!!\n");
}

// ---------------------------------------------------------------------------------------------
// Fetch queue
// ---------------------------------------------------------------------------------------------

// The restart of the L1P model until the first packet is ready, then n cycles that consume.
class FetchQueueTest : public ControllerTest {
 protected:
  void restart(uint32_t pc) {
    umc_fetch_step();
    umc_enqueue_fetch(pc, l1p_cache);
    umc_step();
  }
  void cycle() {
    umc_fetch_step();
    umc_step();
    l2_tick();
  }
  fetch_queue_entry& consume() { return fetch_queue.entry[fetch_queue.consume]; }
};

TEST_F(FetchQueueTest, BranchIntoAPacketFetchesItWholeThenSequentially) {
  restart(0x8014);
  for (int i = 0; i < 6; ++i) cycle();
  ASSERT_GE(looked_up.size(), 3u);
  EXPECT_EQ(looked_up[0], 0x8000u);
  EXPECT_EQ(looked_up[1], 0x8020u);
  EXPECT_EQ(looked_up[2], 0x8040u);
}

TEST_F(FetchQueueTest, BranchDistanceSlots) {
  PredecodedInstruction branch{};
  cur_insn = &branch;
  struct Case {
    uint32_t from, to, forward, distance;
  } cases[] = {
      {0x8000, 0x8004, 1, 0}, {0x8000, 0x8100, 1, 6}, {0x8000, 0x8000, 1, 0},
      {0x8100, 0x8000, 0, 6}, {0x8000, 0x8008, 1, 1}, {0x8100, 0x80F0, 0, 2},
  };
  for (const Case& c : cases) {
    branch.pc = c.from;
    umc_init();
    umc_enqueue_fetch(c.to, l1p_cache);
    const fetch_queue_entry& e = fetch_queue.entry[fetch_queue.address];
    EXPECT_EQ(e.branch_forward, c.forward) << std::hex << c.from << " " << c.to;
    EXPECT_EQ(e.branch_distance, c.distance) << std::hex << c.from << " " << c.to;
  }
  // The reference is counted in the table of its direction when the packet is looked up.
  branch.pc = 0x8000;
  umc_init();
  restart(0x8100);
  umc_fetch_step();
  EXPECT_EQ(stats_block.branch_target_refs[32 + 6], 1u);
  cur_insn = nullptr;
}

TEST_F(FetchQueueTest, OutstandingRequestsAreLimited) {
  for (uint32_t limit : {1u, 3u}) {
    SCOPED_TRACE(limit);
    umc_config.max_pmc_requests = limit;
    umc_init();
    umc_reset();
    script.assign(8, Scripted{CACHE_MISS, CACHE_MISS});
    restart(0x8000);
    uint32_t most = 0;
    for (int i = 0; i < 12; ++i) {
      umc_fetch_step();
      umc_step();
      most = std::max(most, fetch_queue.outstanding);
    }
    // Only the consume and return stages send: two at most while nothing comes back.
    EXPECT_EQ(most, std::min(limit, 2u));
  }
}

TEST_F(FetchQueueTest, LateResponseOfADiscardedPacketHoldsItsReplacement) {
  restart(0x8000);
  for (int i = 0; i < 3; ++i) cycle();
  // The consume stage waits for the second level; a branch target sits in the return stage.
  fetch_queue_entry& c = consume();
  c.pending = 1;
  c.phase = 3;
  const uint32_t old = fetch_queue.consume, old_address = c.address;
  fetch_queue.outstanding = 1;
  fetch_queue_entry& r = fetch_queue.entry[fetch_queue.ret];
  r.branch_target = 1;
  r.pending = 0;
  r.phase = 2;
  fetch_state.fetch_idle = 1;
  umc_step();
  fetch_state.fetch_idle = 0;
  EXPECT_EQ(consume().address, r.address);
  EXPECT_EQ(consume().dropped_count, 1u);
  EXPECT_EQ(fetch_packet_ready(), 0u);
  pmc_l2_response(old_address, old);
  EXPECT_EQ(consume().dropped_count, 0u);
  EXPECT_EQ(fetch_queue.outstanding, 0u);
  EXPECT_EQ(fetch_packet_ready(), 1u);
}

TEST_F(FetchQueueTest, SramWaitBeforeThePacketMayBeConsumed) {
  script = {{CACHE_SRAM | 5u << CACHE_WAIT_SHIFT, CACHE_HIT}};
  restart(0x8000);
  umc_fetch_step();  // the lookup: wait 5
  EXPECT_EQ(fetch_queue.entry[fetch_queue.access].wait_limit, 5u);
  uint32_t cycles = 0;
  while (!fetch_packet_ready() && cycles < 20) {
    umc_fetch_step();
    umc_step();
    ++cycles;
  }
  EXPECT_GE(consume().wait_count, 5u);
  EXPECT_EQ(consume().address, 0x8000u);
}

TEST_F(FetchQueueTest, LumetDataRegionPacketsComplete) {
  script = {{CACHE_DATA_SRAM, 0}};
  restart(0x8000);
  uint32_t cycles = 0;
  while (!fetch_packet_ready() && cycles < 20) {
    cycle();
    ++cycles;
  }
  EXPECT_LT(cycles, 20u);
  EXPECT_EQ(stats_block.pmc_dmc_accesses, 1u);
}

}  // namespace
