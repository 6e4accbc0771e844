// The program fetch models: their steps on hand-encoded code with a real program cache and a
// recording of the fetch packets they request, and whole loops through the run loops, where a
// loop that fits the program cache stops costing stall cycles and one that does not costs the
// same every iteration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/engine/fetch_models.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/stats_report.h"
#include "sim/memsys/cache.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

struct RunStopped {};
void stop_run() { throw RunStopped{}; }

std::vector<uint32_t> requested;  // fetch packets asked for, in order
uint32_t recording_fetch(uint32_t address, cache* c, uint32_t bytes) {
  requested.push_back(address);
  return l1p_fetch_access(address, c, bytes);
}

uint32_t parallel(uint32_t word) { return word | 1; }

class FetchModelTest : public ksim_test::EngineTest {
 protected:
  explicit FetchModelTest(uint32_t isa = ISA_CFG_K3000) : EngineTest(isa) {}

  void SetUp() override {
    EngineTest::SetUp();
    cache_system_reset();
    fetch_models_reset();
    stats_clear();
    l1p_cache = cache_create(1024, 32, 1, 0, 1, 1);
    l1p_cache->miss_penalty = 6;
    l1p_cache->access_cycles = 2;
    fetch_access_hook = recording_fetch;
    requested.clear();
    saved_exit_ = sim_exit_handler;
    sim_exit_handler = stop_run;
    PC = kCodeBase;
  }
  void TearDown() override {
    sim_exit_handler = saved_exit_;
    exit_bp_addr = 0xFFFFFFFFu;
    fetch_cycle_hook = nullptr;
    fetch_restart_hook = nullptr;
    fetch_branch_hook = nullptr;
    umc_ops = UmcFetchOps{};
    cache_system_reset();
    fetch_models_reset();
    EngineTest::TearDown();
  }
  void install(void (*cycle)(uint32_t), void (*restart)(), void (*branch)(uint32_t)) {
    fetch_cycle_hook = cycle;
    fetch_restart_hook = restart;
    fetch_branch_hook = branch;
  }
  // `count` single-instruction packets of NOPs from kCodeBase.
  void straight_line(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) mem_->poke32(kCodeBase + 4 * k, enc::nop());
  }

  Handler saved_exit_ = nullptr;
};

// ----- first model

TEST_F(FetchModelTest, FirstModelRestartRequestsFourPacketsAndMissesCostFive) {
  straight_line(64);
  fetch_restart_k1000();
  EXPECT_EQ(requested, (std::vector<uint32_t>{0x1000, 0x1020, 0x1040, 0x1060}));
  EXPECT_EQ(fetch_state.fetch_addr, 0x1060u);
  EXPECT_EQ(fetch_state.decode_addr, 0x1008u);  // two packets scanned
  EXPECT_EQ(cycle_count, 0.0);                  // restart charges nothing
  // Six steps take the scan to the end of the fetch packet: the next step requests the one after
  // the last requested.
  for (int k = 0; k < 6; ++k) {
    packet_done = 1;
    fetch_cycle_k1000(0);
  }
  EXPECT_EQ(fetch_state.decode_addr, 0x1020u);
  EXPECT_EQ(fetch_state.fetch_due, 1u);
  EXPECT_EQ(fetch_state.fetch_addr, 0x1080u);
  packet_done = 1;
  fetch_cycle_k1000(0);  // 0x1080 was never fetched: a miss
  EXPECT_EQ(requested.back(), 0x1080u);
  EXPECT_EQ(cycle_count, 5.0);
  EXPECT_EQ(stats_cycles(), 5.0);
  EXPECT_EQ(l1p_cache->stats.stall_cycles, 5u);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_L1P], 0u);  // the first model counts no cause
  // A step without an issued packet and without a branch in flight requests nothing.
  const size_t before = requested.size();
  fetch_cycle_k1000(0);
  EXPECT_EQ(requested.size(), before);
  // The next fetch-packet boundary asks for 0x10A0, which hits after it was fetched once.
  l1p_fetch_access(0x10A0, l1p_cache, 32);
  for (int k = 0; k < 8; ++k) {
    packet_done = 1;
    fetch_cycle_k1000(0);
  }
  packet_done = 1;
  fetch_cycle_k1000(0);
  EXPECT_EQ(requested.back(), 0x10A0u);
  EXPECT_EQ(cycle_count, 5.0);
}

TEST_F(FetchModelTest, FirstModelBranchArrivesThroughTheRing) {
  straight_line(8);
  fetch_branch_k1000(0x1234);
  auto after = [](int cycles) {
    for (int k = 0; k < cycles; ++k) ksim_test::next_cycle();
  };
  after(1);
  EXPECT_EQ(fetch_state.branch_start, 0u);
  after(1);  // +2: the target's fetch packet and the start of the branch
  EXPECT_EQ(fetch_state.fetch_addr, 0x1220u);
  EXPECT_EQ(fetch_state.branch_start, 1u);
  EXPECT_EQ(fetch_state.decode_addr, 0u);
  after(3);  // +5
  EXPECT_EQ(fetch_state.decode_addr, 0x1234u);
  EXPECT_EQ(fetch_state.fetch_due, 1u);
  EXPECT_EQ(fetch_state.branch_end, 1u);
  EXPECT_EQ(packet_done, 1u);
  // While the branch is in flight every step fetches the next packet from the target's on.
  fetch_state = FetchState{};
  fetch_branch_k1000(0x1234);
  std::vector<uint32_t> fetched;
  for (int k = 0; k < 6; ++k) {
    ksim_test::next_cycle();
    requested.clear();
    fetch_cycle_k1000(0);
    if (!requested.empty()) fetched.push_back(requested.back());
  }
  // The fourth request comes with the landing: the step that moves decode to the target.
  EXPECT_EQ(fetched, (std::vector<uint32_t>{0x1220, 0x1240, 0x1260, 0x1280}));
}

// ----- K3000 model

TEST_F(FetchModelTest, K3000RestartDecodesAheadOnlyOnceTheBranchReachedSlotTwo) {
  straight_line(64);
  install(fetch_cycle_k3000, fetch_restart_k3000, fetch_branch_k3000);
  fetch_restart_k3000();
  EXPECT_LE(fetch_state.hold_cycles, 1u);
  // The restart's request travelled through the slots: the decode-ahead pointer scanned from PC.
  EXPECT_GT(fetch_state.fetch_slot[2], kCodeBase);
  EXPECT_LT(fetch_state.fetch_slot[2], kCodeBase + 16);
  EXPECT_EQ(requested.front(), 0x1020u);  // the successor first, then the target itself
  EXPECT_EQ(requested[1], 0x1000u);
}

TEST_F(FetchModelTest, K3000TwoMissesInOneIssue) {
  straight_line(64);
  fetch_state.next_fetch = 0x1001;
  fetch_state.hold_cycles = fetch_state.next_hold_cycles = 10000;
  fetch_cycle_k3000(0);
  // Successor and target both miss: 6, then 6 + 2; the larger is the stall of slot 1.
  EXPECT_EQ(fetch_state.slot_stall[1], 8u);
  EXPECT_EQ(fetch_state.miss_window, 4u);
  EXPECT_EQ(fetch_state.fetch_slot[0], 0x1001u);
  EXPECT_EQ(fetch_state.next_fetch, 0x1020u);
  // The next miss grows by what remains of the window (4 - 1).
  fetch_cycle_k3000(0);
  EXPECT_EQ(fetch_state.slot_stall[1], 3u + 6u);
  EXPECT_EQ(fetch_state.fetch_slot[1], 0x1001u);
  // A shift of slot 0 alone overwrites the stall of slot 1 with slot 0's, always 0: the
  // branch's 8 did not move on.
  EXPECT_EQ(fetch_state.slot_stall[2], 0u);
  EXPECT_EQ(cycle_count, 0.0);
}

TEST_F(FetchModelTest, K3000DecodeAheadStopsAtSixtyFourBytes) {
  for (uint32_t k = 0; k < 40; ++k) mem_->poke32(kCodeBase + 4 * k, parallel(enc::mvk_s(k & 1, 3, 1)));
  for (uint32_t start : {0x1000u, 0x1010u}) {
    fetch_models_reset();
    fetch_state.fetch_slot[2] = start;
    fetch_cycle_k3000(0);
    EXPECT_EQ(fetch_state.fetch_slot[2], 0x1040u) << std::hex << start;
  }
  // An unmapped word ends the packet four bytes on.
  fetch_models_reset();
  fetch_state.fetch_slot[2] = kCodeBase + kCodeSize - 8;
  mem_->poke32(kCodeBase + kCodeSize - 8, parallel(enc::nop()));
  mem_->poke32(kCodeBase + kCodeSize - 4, parallel(enc::nop()));
  fetch_cycle_k3000(0);
  EXPECT_EQ(fetch_state.fetch_slot[2], kCodeBase + kCodeSize + 4);
}

TEST_F(FetchModelTest, K3000NopCyclesHoldTheDecodeAhead) {
  mem_->poke32(kCodeBase, enc::nop(5));
  for (uint32_t k = 1; k < 16; ++k) mem_->poke32(kCodeBase + 4 * k, enc::nop());
  fetch_state.fetch_slot[2] = kCodeBase;
  fetch_cycle_k3000(0);  // scans the NOP: its count waits one packet behind
  EXPECT_EQ(fetch_state.next_hold_cycles, 4u);
  fetch_cycle_k3000(0);  // scans the next packet and takes the NOP's count as its hold
  EXPECT_EQ(fetch_state.hold_cycles, 4u);
  const uint32_t d = fetch_state.fetch_slot[2];
  for (int k = 0; k < 4; ++k) fetch_cycle_k3000(0);
  EXPECT_EQ(fetch_state.fetch_slot[2], d);  // held for the four NOP cycles
  fetch_cycle_k3000(0);
  EXPECT_EQ(fetch_state.fetch_slot[2], d + 4);
}

// ----- L1P model

uint32_t head_wait = 1, head_flagged = 0, head_word = 0;
std::vector<uint32_t> request_flags;
std::vector<uint32_t> enqueued;
void no_umc() {}
uint32_t umc_wait() { return head_wait; }
uint32_t umc_flagged() { return head_flagged; }
uint32_t umc_word() { return head_word; }
void umc_flag(uint32_t f) { request_flags.push_back(f); }
void umc_enqueue(uint32_t a, cache*) { enqueued.push_back(a); }

class L1pModelTest : public FetchModelTest {
 protected:
  L1pModelTest() : FetchModelTest(ISA_CFG_LUMET_FP) {}
  void SetUp() override {
    FetchModelTest::SetUp();
    umc_ops = UmcFetchOps{no_umc, no_umc, no_umc, no_umc, no_umc, umc_enqueue, umc_flag, umc_wait, umc_flagged, umc_word};
    head_wait = 1;
    head_flagged = head_word = 0;
    request_flags.clear();
    enqueued.clear();
    stall_status = 0;
  }
};

TEST_F(L1pModelTest, PrefetchLimitChoosesTheIssueTable) {
  straight_line(16);
  // A sequential packet whose successor is in the same fetch packet, head word and carry 0.
  for (uint32_t limit : {3u, 1u}) {
    fetch_models_reset();
    engine_opts.max_prefetch = limit;
    fetch_state.decode_addr = kCodeBase;
    fetch_advance_l1p();
    EXPECT_EQ(fetch_state.decode_addr, kCodeBase + 4);
    EXPECT_EQ(fetch_state.fetch_idle, limit == 3 ? 1u : 0u) << limit;  // need 0 or 1
    EXPECT_EQ(fetch_state.prefetch_carry, limit == 3 ? 0u : 1u) << limit;
  }
  engine_opts.max_prefetch = 3;
}

TEST_F(L1pModelTest, StallsWithinNopCyclesAreWasted) {
  straight_line(16);
  fetch_state.decode_addr = kCodeBase;
  fetch_state.nop_hold = 3;
  head_flagged = 1;  // needs data
  head_wait = 0;     // which is not there
  fetch_advance_l1p();
  fetch_advance_l1p();
  EXPECT_EQ(stall_status, STALL_L1P);
  EXPECT_EQ(stats_block.wasted_nop_stalls, 2u);
  EXPECT_EQ(fetch_state.wait_run, 2u);
  head_wait = 1;
  stall_status = 0;
  fetch_advance_l1p();  // the data arrived: the NOP cycles are served
  EXPECT_EQ(fetch_state.wait_run, 0u);
  EXPECT_EQ(fetch_state.nop_hold, 2u);
  EXPECT_EQ(fetch_state.decode_addr, kCodeBase);
}

TEST_F(L1pModelTest, SpanningPacketTakesASecondStepOnlyWhenBranchedTo) {
  // A packet of three instructions from 0x1018 to 0x1020 spans two fetch packets.
  straight_line(32);
  mem_->poke32(0x1018, parallel(enc::nop()));
  mem_->poke32(0x101C, parallel(enc::nop()));
  fetch_state.decode_addr = 0x1018;  // reached by a branch: not pre-scanned
  fetch_cycle_l1p(0);
  EXPECT_EQ(stall_status, STALL_SPAN);
  EXPECT_EQ(fetch_state.span_pending, 1u);
  EXPECT_EQ(fetch_state.decode_addr, 0x1024u);
  EXPECT_EQ(fetch_state.prescan_addr, 0x1024u);
  stall_status = 0;
  fetch_cycle_l1p(0);
  EXPECT_EQ(fetch_state.span_pending, 0u);
  EXPECT_EQ(request_flags, (std::vector<uint32_t>{1, 1}));
  // The same packet reached sequentially was pre-scanned: no span.
  fetch_models_reset();
  fetch_state.decode_addr = 0x1014;
  fetch_cycle_l1p(0);  // the packet at 0x1014, pre-scanning 0x1018
  EXPECT_EQ(fetch_state.prescan_addr, 0x1018u);
  fetch_cycle_l1p(0);
  EXPECT_EQ(stall_status, 0u);
  EXPECT_EQ(fetch_state.decode_addr, 0x1024u);
}

TEST_F(L1pModelTest, BranchEnqueuesAtOnceAndMovesDecodeLater) {
  fetch_branch_l1p(0x1234);
  EXPECT_EQ(enqueued, (std::vector<uint32_t>{0x1234}));
  fetch_state.nop_hold = 5;
  for (int k = 0; k < 3; ++k) ksim_test::next_cycle();
  EXPECT_EQ(fetch_state.nop_hold, 5u);
  ksim_test::next_cycle();
  EXPECT_EQ(fetch_state.decode_addr, 0x1234u);
  EXPECT_EQ(fetch_state.nop_hold, 0u);
}

// ----- whole loops through the run loops

// A counted loop at 0x1020 + skew: A1 = n; loop: A1 -= 1; [A1] b loop; nop 5, where the body is
// `body` execute packets of eight instructions (the rest NOPs), 32 bytes each (the branch opens the
// last one). With a skew of 16 every execute packet spans two fetch packets.
void counted_loop(FlatMemory& m, uint32_t n, uint32_t body, uint32_t skew) {
  const uint32_t loop = 0x1020 + skew;
  m.poke32(0x1000, enc::mvk_s(0, 1, static_cast<int32_t>(n)));
  for (uint32_t a = 0x1004; a < loop; a += 4) m.poke32(a, enc::nop());
  for (uint32_t p = 0; p < body; ++p)
    for (uint32_t k = 0; k < 8; ++k) m.poke32(loop + 32 * p + 4 * k, k == 7 ? enc::nop() : parallel(enc::nop()));
  m.poke32(loop, parallel(enc::addk_s(-1).dst(1)));
  const uint32_t branch = loop + 32 * (body - 1);
  const int32_t disp = static_cast<int32_t>(loop - branch) / 4;
  m.poke32(branch, parallel(enc::b_s(disp).side(1).cond(enc::A1)));
  m.poke32(branch + 32, enc::nop(5));
  m.poke32(branch + 36, enc::nop());
  exit_bp_addr = branch + 36;
}

struct LoopCase {
  const char* name;
  uint32_t isa;
  uint32_t cache_size;  // bytes, 32-byte lines, direct mapped
  uint32_t body;        // execute packets of 32 bytes
  bool fits;
  uint32_t skew;        // 16: every execute packet spans two fetch packets
};

class FetchLoop : public ksim_test::EngineTest, public ::testing::WithParamInterface<LoopCase> {
 protected:
  FetchLoop() : EngineTest(GetParam().isa) {}
  struct Outcome {
    uint64_t cycles;
    uint32_t stalls, misses;
  };
  Outcome run_loop(uint32_t n) {
    const LoopCase& k = GetParam();
    TearDown();
    SetUp();
    cache_system_reset();
    fetch_models_reset();
    stats_clear();
    l1p_cache = cache_create(k.cache_size, 32, 1, 0, 1, 1);
    l1p_cache->miss_penalty = 6;
    l1p_cache->access_cycles = 2;
    if (k.isa == ISA_CFG_K3000) {
      fetch_cycle_hook = fetch_cycle_k3000;
      fetch_restart_hook = fetch_restart_k3000;
      fetch_branch_hook = fetch_branch_k3000;
    } else {
      fetch_cycle_hook = fetch_cycle_k1000;
      fetch_restart_hook = fetch_restart_k1000;
      fetch_branch_hook = fetch_branch_k1000;
    }
    counted_loop(*mem_, n, k.body, k.skew);
    const Handler saved = sim_exit_handler;
    sim_exit_handler = stop_run;
    PC = kCodeBase;
    engine_opts.cpu_id = engine_opts.cpu_revision = -1;
    engine_opts.bank_index_shift = engine_opts.bank_index_mask = 0;
    (k.isa == ISA_CFG_K3000 ? reset_k3000 : reset_k1000)();
    try {
      (k.isa == ISA_CFG_K3000 ? run_k3000 : run_k1000)(-1, 1);
    } catch (const RunStopped&) {
    }
    sim_exit_handler = saved;
    EXPECT_EQ(reg_file[1], 0u);  // the loop ran out
    // The K3000 model counts its stalls under their cause as well.
    if (k.isa == ISA_CFG_K3000) {
      EXPECT_EQ(stats_block.stall_by_cause[STALL_L1P], l1p_cache->stats.stall_cycles);
    }
    Outcome o{cycle_count, l1p_cache->stats.stall_cycles, l1p_cache->stats.read_misses};
    fetch_cycle_hook = nullptr;
    fetch_restart_hook = nullptr;
    fetch_branch_hook = nullptr;
    cache_system_reset();
    exit_bp_addr = 0xFFFFFFFFu;
    return o;
  }
  // The same loop without a program cache: no fetch model at all.
  uint64_t cycles_without_cache(uint32_t n) {
    TearDown();
    SetUp();
    cache_system_reset();
    stats_clear();
    counted_loop(*mem_, n, GetParam().body, GetParam().skew);
    const Handler saved = sim_exit_handler;
    sim_exit_handler = stop_run;
    PC = kCodeBase;
    const bool k3000 = GetParam().isa == ISA_CFG_K3000;
    (k3000 ? reset_k3000 : reset_k1000)();
    try {
      (k3000 ? run_k3000 : run_k1000)(-1, 1);
    } catch (const RunStopped&) {
    }
    sim_exit_handler = saved;
    exit_bp_addr = 0xFFFFFFFFu;
    return cycle_count;
  }
};

TEST_P(FetchLoop, StallsFollowTheCache) {
  const LoopCase& k = GetParam();
  const Outcome few = run_loop(3);
  const Outcome many = run_loop(10);
  const uint64_t plain_few = cycles_without_cache(3);
  const uint64_t plain_many = cycles_without_cache(10);
  // Every stall cycle the model charged is a cycle of the run, and only misses cost.
  EXPECT_EQ(few.cycles, plain_few + few.stalls);
  EXPECT_EQ(many.cycles, plain_many + many.stalls);
  EXPECT_GT(few.stalls, 0u);  // the cold start misses
  if (k.fits) {
    EXPECT_EQ(many.stalls, few.stalls);
    EXPECT_EQ(many.misses, few.misses);
  } else {
    // Seven more iterations, each missing as many fetch packets and costing the same.
    const uint32_t extra_misses = many.misses - few.misses;
    const uint32_t extra_stalls = many.stalls - few.stalls;
    EXPECT_GT(extra_misses, 0u);
    EXPECT_EQ(extra_misses % 7, 0u);
    EXPECT_EQ(extra_stalls % 7, 0u);
    if (k.isa != ISA_CFG_K3000) {
      EXPECT_EQ(extra_stalls, 5 * extra_misses);  // 5 cycles a charged miss
    }
  }
}

const LoopCase kLoops[] = {
    {"first_model_fits", ISA_CFG_K1000, 1024, 3, true, 0},
    {"first_model_thrashes", ISA_CFG_K1000, 64, 3, false, 0},
    {"k3000_model_fits", ISA_CFG_K3000, 1024, 3, true, 0},
    {"k3000_model_thrashes", ISA_CFG_K3000, 64, 3, false, 0},
    {"k3000_model_one_line", ISA_CFG_K3000, 32, 2, false, 0},
    {"first_model_spanning_packets_fit", ISA_CFG_K1000, 1024, 3, true, 16},
    {"first_model_spanning_packets_thrash", ISA_CFG_K1000, 64, 3, false, 16},
    {"k3000_model_spanning_packets_fit", ISA_CFG_K3000, 1024, 3, true, 16},
    {"k3000_model_spanning_packets_thrash", ISA_CFG_K3000, 64, 3, false, 16},
};
INSTANTIATE_TEST_SUITE_P(Loops, FetchLoop, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

}  // namespace
