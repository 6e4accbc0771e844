// Branches through the instruction store: the landing after five delay slots, bdec/bpos, the
// register forms, bnop's NOP part, callp's return address; control-register side effects
// (CSR with power-down, HWBP, event interrupts), software exceptions and the hook trampolines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/isa/br_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

class BranchTest : public ksim_test::EngineTest {
 protected:
  explicit BranchTest(uint32_t isa = ISA_CFG_K3000) : EngineTest(isa) {}
  void SetUp() override {
    EngineTest::SetUp();
    sploop.sploop_state = SPLOOP_IDLE;
  }
  // Issues the word at kCodeBase and counts the cycles until PC changes (0: never in 10).
  // Writes code where earlier tests' records may still be decoded.
  void fresh_code(std::initializer_list<uint32_t> words) {
    code(words);
    check_instruction_memory_write(kCodeBase, 4 * static_cast<uint32_t>(words.size()));
  }
  int cycles_to_land(uint32_t word) {
    fresh_code({word});
    PC = 0x5555;
    ksim_test::issue(kCodeBase);
    PC = 0x5555;
    for (int c = 1; c <= 10; ++c) {
      ksim_test::next_cycle();
      if (PC != 0x5555) return c;
    }
    return 0;
  }
  // Issues the word at kCodeBase + offset and answers PC six cycles on, when a branch has landed.
  uint32_t landing_from(uint32_t offset, uint32_t word) {
    mem_->poke32(kCodeBase + offset, word);
    check_instruction_memory_write(kCodeBase + offset, 4);
    ksim_test::issue(kCodeBase + offset);
    for (int c = 0; c < 6; ++c) ksim_test::next_cycle();
    return PC;
  }
};

TEST_F(BranchTest, DisplacementBranchLandsAfterFiveDelaySlots) {
  // Where paths are profiled the branch keeps the path words (and, watched, always posts
  // branch_landed); otherwise the landing posts branch_landed only in a run whose loop reads it.
  const struct {
    uint32_t path_depth;
    bool flag_read;
    bool counts_read;
    Handler variant;
    uint32_t landed, path_flag, counted;
  } cases[] = {
      {2, false, true, exec_b_S_watched, 1, 1, 1},
      {2, true, true, exec_b_S_watched, 1, 1, 1},
      {0, true, true, exec_b_S, 1, 0, 1},
      {0, false, true, exec_b_S_unflagged, 0, 0, 1},
      // Where nothing reads the counts, only the unflagged branch leaves its count out.
      {0, false, false, exec_b_S_unflagged_uncounted, 0, 0, 0},
      {0, true, false, exec_b_S, 1, 0, 1},
      {2, false, false, exec_b_S_watched, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path_depth " + std::to_string(c.path_depth) + (c.flag_read ? ", flag read" : "") +
                 (c.counts_read ? ", counts read" : ""));
    engine_opts.path_depth = c.path_depth;
    engine_opts.landing_flag_read = c.flag_read;
    engine_opts.counts_read = c.counts_read;
    branch_landed = path_branch_flag = path_branch_target = 0;
    const uint32_t taken_before = engine_stats.taken_branches;
    EXPECT_EQ(cycles_to_land(enc::b_disp(0, 0x100)), 6);
    EXPECT_EQ(insn_store_entry(kCodeBase)->handler, c.variant);
    EXPECT_EQ(PC, (kCodeBase & ~0x1Fu) + 0x400);
    EXPECT_EQ(branch_landed, c.landed);
    EXPECT_EQ(nop_counter, 0u);
    EXPECT_EQ(path_branch_flag, c.path_flag);
    EXPECT_EQ(path_branch_target, c.path_flag ? kCodeBase + 0x400 : 0u);
    EXPECT_EQ(engine_stats.taken_branches, taken_before + c.counted);
  }
  engine_opts.path_depth = 2;
  engine_opts.landing_flag_read = true;
  engine_opts.counts_read = true;
  // Backwards, from the middle of a fetch packet.
  fresh_code({enc::nop(), enc::b_disp(1, -8)});
  PC = 0;
  ksim_test::issue(kCodeBase + 4);
  for (int c = 0; c < 6; ++c) ksim_test::next_cycle();
  EXPECT_EQ(PC, kCodeBase - 32);
}

// A displacement branch lands at its displacement from its own fetch packet, from every place in
// the packet (the decoder keeps the target in the record).
TEST_F(BranchTest, DisplacementBranchesLandRelativeToTheirFetchPacket) {
  reg_file[REG_B0] = 1;  // [B0] holds
  reg_file[0] = 0;       // [!A0] holds
  const struct {
    const char* name;
    uint32_t word;
    int32_t bytes;
  } forms[] = {
      {"b", enc::b_disp(0, 0x10), 0x40},
      {"b back", enc::b_disp(1, -0x21), -0x84},
      {"[B0] b", enc::b_disp(0, 0x123, enc::B0), 0x48C},
      {"[!A0] b", enc::b_disp(0, -2, enc::NOT_A0), -8},
      {"bnop", enc::bnop(0, -5, 2), -20},
      {"bdec", enc::bdec(1, 6, 9), 36},
      {"bpos", enc::bpos(1, 6, -1), -4},
  };
  for (const auto& f : forms) {
    for (uint32_t offset = 0x100; offset < 0x120; offset += 4) {
      reg_file[REG_B0 + 6] = 5;  // bdec and bpos branch
      EXPECT_EQ(landing_from(offset, f.word), kCodeBase + 0x100 + f.bytes) << f.name << " at +" << offset;
    }
  }
}

TEST_F(BranchTest, FalsePredicateBranchesNotButMarksTheCycle) {
  reg_file[REG_B0] = 0;
  core_cycle_count = 77;
  last_branch_cycle = 0;
  EXPECT_EQ(cycles_to_land(enc::b_disp(0, 0x10, enc::B0)), 0);
  EXPECT_EQ(last_branch_cycle, 77.0);
  EXPECT_EQ(engine_stats.taken_branches, 0u);
}

TEST_F(BranchTest, RegisterBranchMasksTheTargetAndCountsIndirect) {
  reg_file[REG_B0 + 3] = 0x00402347;
  EXPECT_EQ(cycles_to_land(enc::b_reg(1, 0, 3)), 6);  // b .S2 B3
  EXPECT_EQ(PC, 0x00402344u);
  EXPECT_EQ(engine_stats.indirect_branches, 1u);
}

TEST_F(BranchTest, BdecAndBpos) {
  struct Case {
    bool dec;
    uint32_t value;
    bool taken;
    uint32_t after;
  } cases[] = {
      {true, 5, true, 4}, {true, 0, true, 0xFFFFFFFF}, {true, 0x80000000, false, 0x80000000},
      {false, 0, true, 0}, {false, 7, true, 7}, {false, 0xFFFFFFFF, false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    reg_file[REG_B0 + 6] = c.value;
    const uint32_t w = c.dec ? enc::bdec(1, 6, 3) : enc::bpos(1, 6, 3);
    EXPECT_EQ(cycles_to_land(w), c.taken ? 6 : 0) << c.dec << " " << c.value;
    EXPECT_EQ(reg_file[REG_B0 + 6], c.after);
    if (c.taken) {
      EXPECT_EQ(PC, kCodeBase + 12);
    }
  }
}

TEST_F(BranchTest, BnopSetsItsNopCyclesEvenWhenNotTaken) {
  reg_file[0] = 0;  // A0 false
  fresh_code({enc::bnop(0, 4, 3, enc::A0)});
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(nop_counter, 3u);
  nop_counter = 0;
  sploop.sploop_state = SPLOOP_LOADING;  // the loop buffer suppresses the NOP part
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(nop_counter, 0u);
}

// Call discovery for the conflict graph and watching (PC trace, path words) are variants chosen at
// decode, by the program cache, -discover_calls and what the run may watch (what the variants
// report: CallDiscoveryReferencesCallsAndReturns, TracedBranchesShowTheTransferThenFetchAndLand).
TEST_F(BranchTest, CallDiscoveryAndWatchingAreVariantsChosenAtDecode) {
  const struct {
    const char* name;
    uint32_t word;
    const BranchVariants& variants;
  } forms[] = {
      {"b", enc::b_disp(0, 0x10), branch_forms::kB},
      {"[B0] b", enc::b_disp(0, 0x10, enc::B0), branch_forms::kBIfNonzero},
      {"[!A0] b", enc::b_disp(0, 0x10, enc::NOT_A0), branch_forms::kBIfZero},
      {"b reg", enc::b_reg(1, 0, 3), branch_forms::kBR},
      {"bnop", enc::bnop(0, 4, 3), branch_forms::kBnop},
      {"bdec", enc::bdec(1, 6, 3), branch_forms::kBdec},
      {"bpos", enc::bpos(1, 6, 3), branch_forms::kBpos},
  };
  enum Chosen { PLAIN, WATCHED, CALLS };
  EventPoint call_site{0, 0, kCodeBase + 0x100, nullptr, 0, nullptr};  // not on the branch itself
  const struct {
    const char* name;
    void (*set)(EventPoint*);
    Chosen chosen;
  } runs[] = {
      {"nothing watched", [](EventPoint*) {}, PLAIN},
      {"-pc_trace", [](EventPoint*) { engine_opts.pc_trace = true; }, WATCHED},
      {"a trace point", [](EventPoint*) { engine_opts.pc_trace_points = true; }, WATCHED},
      {"-path_prof", [](EventPoint*) { engine_opts.path_depth = 3; }, WATCHED},
      {"a hooked call site", [](EventPoint* e) { call_site_lists[CALL_LIST_RETURNS] = {e, 1, nullptr}; }, WATCHED},
      {"-discover_calls", [](EventPoint*) { engine_opts.discover_calls = true; }, CALLS},
      {"-discover_calls, -pc_trace",
       [](EventPoint*) { engine_opts.discover_calls = engine_opts.pc_trace = true; }, CALLS},
  };
  const EngineOptions options = engine_opts;
  int cache_stand_in = 0;
  for (const auto& f : forms) {
    for (const auto& run : runs) {
      for (int l1p = 0; l1p < 2; ++l1p) {
        engine_opts = options;
        call_site_lists[CALL_LIST_RETURNS] = EventPointList{};
        run.set(&call_site);
        l1p_cache = l1p ? reinterpret_cast<cache*>(&cache_stand_in) : nullptr;
        fresh_code({f.word});
        const Handler want[3][2] = {{f.variants.plain, f.variants.l1p},
                                    {f.variants.watched, f.variants.l1p_watched},
                                    {f.variants.calls, f.variants.l1p_calls}};
        EXPECT_EQ(ksim_test::decode_at(kCodeBase).handler, want[run.chosen][l1p])
            << f.name << ", " << run.name << ", l1p " << l1p;
      }
    }
  }
  l1p_cache = nullptr;
  engine_opts = options;
  call_site_lists[CALL_LIST_RETURNS] = EventPointList{};
}

// With PC tracing on, a taken branch of a watched variant shows the transfer to the trace, then its
// target to the fetch model (the _l1p variants), and lands as without the trace; a branch not taken
// shows nothing. The unwatched variants (chosen where the trace cannot be on) show nothing to the
// trace and leave the path words; every variant lands alike: PC, the end of the NOP cycles, the
// counts but for the _uncounted variants (chosen where nothing reads them), and branch_landed but
// for the _unflagged variants (chosen where the loop does not read it).
std::vector<std::string> g_branch_calls;
TEST_F(BranchTest, TracedBranchesShowTheTransferThenFetchAndLand) {
  const struct {
    const char* name;
    uint32_t word;
    const BranchVariants& variants;
    uint32_t target;
  } forms[] = {
      {"b", enc::b_disp(0, 0x10), branch_forms::kB, (kCodeBase & ~0x1Fu) + 0x40},
      {"b reg", enc::b_reg(1, 0, 3), branch_forms::kBR, 0x00402344},
      {"bnop", enc::bnop(0, 4, 3), branch_forms::kBnop, (kCodeBase & ~0x1Fu) + 0x10},
      {"bdec", enc::bdec(1, 6, 3), branch_forms::kBdec, (kCodeBase & ~0x1Fu) + 0xC},
      {"b not taken", enc::b_disp(0, 0x10, enc::B0), branch_forms::kB, 0},
      {"[!B0] b", enc::b_disp(0, 0x10, enc::NOT_B0), branch_forms::kBIfZero, (kCodeBase & ~0x1Fu) + 0x40},
      {"[B0] b not taken", enc::b_disp(0, 0x10, enc::B0), branch_forms::kBIfNonzero, 0},
  };
  pc_trace_hook = [](uint32_t from, uint32_t to) {
    g_branch_calls.push_back("trace " + std::to_string(from) + " " + std::to_string(to));
  };
  fetch_branch_hook = [](uint32_t target) { g_branch_calls.push_back("fetch " + std::to_string(target)); };
  for (const auto& f : forms) {
    const Handler variants[8] = {f.variants.plain,
                                 f.variants.l1p,
                                 f.variants.watched,
                                 f.variants.l1p_watched,
                                 f.variants.unflagged,
                                 f.variants.l1p_unflagged,
                                 f.variants.unflagged_uncounted,
                                 f.variants.l1p_unflagged_uncounted};
    for (uint32_t traced = 0; traced < 2; ++traced) {
      for (int v = 0; v < 8; ++v) {
        const bool l1p = v & 1, watched = v == 2 || v == 3, unflagged = v >= 4, uncounted = v >= 6;
        SCOPED_TRACE(std::string(f.name) + (traced ? " traced" : "") + (l1p ? " l1p" : "") +
                     (watched ? " watched" : "") + (unflagged ? " unflagged" : "") + (uncounted ? " uncounted" : ""));
        reg_file[REG_B0] = 0;
        reg_file[REG_B0 + 3] = 0x00402347;
        reg_file[REG_B0 + 6] = 1;
        fresh_code({f.word});
        PredecodedInstruction& r = ksim_test::decode_at(kCodeBase);
        g_branch_calls.clear();
        pc_trace_on = traced;
        PC = 0x5555;
        nop_counter = 2;
        branch_landed = 0;
        path_branch_flag = 0;
        path_branch_target = 0xDEAD;
        const uint32_t taken_before = engine_stats.taken_branches;
        const uint32_t indirect_before = engine_stats.indirect_branches;
        cur_insn = &r;
        variants[v]();
        std::vector<std::string> want;
        if (f.target && traced && watched)
          want.push_back("trace " + std::to_string(kCodeBase) + " " + std::to_string(f.target));
        if (f.target && l1p) want.push_back("fetch " + std::to_string(f.target));
        EXPECT_EQ(g_branch_calls, want);
        EXPECT_EQ(path_branch_flag, f.target && watched ? 1u : 0u);
        EXPECT_EQ(path_branch_target, f.target && watched ? f.target : 0xDEADu);
        const bool counted = f.target && !uncounted;
        EXPECT_EQ(engine_stats.taken_branches, taken_before + (counted ? 1 : 0));
        EXPECT_EQ(engine_stats.indirect_branches, indirect_before + (counted && &f.variants == &branch_forms::kBR ? 1 : 0));
        for (int c = 0; c < 6; ++c) ksim_test::next_cycle();
        EXPECT_EQ(PC, f.target ? f.target : 0x5555u);
        EXPECT_EQ(branch_landed, f.target && !unflagged ? 1u : 0u);
        EXPECT_EQ(nop_counter, f.target ? 0u : 2u);
      }
    }
  }
  pc_trace_on = 0;
  pc_trace_hook = nullptr;
  fetch_branch_hook = nullptr;
}

// A b on a plain register condition reads the register itself (a variant chosen at decode): it
// branches exactly when the predicate of its condition holds, for every condition and every
// pattern of the six condition registers, and marks the cycle either way. Under per-PC profiling
// (the counting predicates, which count a false condition) it calls the predicate.
TEST_F(BranchTest, RegisterConditionsBranchAsTheirPredicatesHold) {
  const uint32_t tested[6] = {REG_B0, REG_B0 + 1, REG_B0 + 2, 1, 2, 0};  // B0 B1 B2 A1 A2 A0
  for (uint32_t creg = 2; creg < 14; ++creg) {
    fresh_code({enc::b_disp(1, 0x10, creg)});
    PredecodedInstruction& r = ksim_test::decode_at(kCodeBase);
    EXPECT_EQ(r.handler, (creg & 1) ? exec_b_if_zero_S : exec_b_if_nonzero_S) << creg;
    for (uint32_t pattern = 0; pattern < 64; ++pattern) {
      for (uint32_t i = 0; i < 6; ++i) reg_file[tested[i]] = (pattern >> i & 1) ? 0x80000000u >> i : 0;
      const uint32_t taken_before = engine_stats.taken_branches;
      core_cycle_count = pattern + 100;
      last_branch_cycle = 0;
      cur_insn = &r;
      r.handler();
      const bool holds = pred_group_plain[creg]() != 0;
      EXPECT_EQ(engine_stats.taken_branches - taken_before, holds ? 1u : 0u) << creg << " " << pattern;
      EXPECT_EQ(last_branch_cycle, pattern + 100u);
      clear_delayed_write_ring();
    }
  }
  pred_table = pred_group_counting;
  fresh_code({enc::b_disp(1, 0x10, enc::B0)});
  EXPECT_EQ(ksim_test::decode_at(kCodeBase).handler, exec_b_S);
  pred_table = pred_group_plain;
}

class FerrinBranchTest : public BranchTest {
 protected:
  FerrinBranchTest() : BranchTest(ISA_CFG_FERRIN) {}
};

TEST_F(FerrinBranchTest, CallpReturnsPastItsExecutePacket) {
  // callp alone: returns to the next word and covers its delay slots with NOP cycles.
  fresh_code({enc::callp(0, 0x40)});
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(nop_counter, 5u);
  for (int c = 0; c < 6; ++c) ksim_test::next_cycle();
  EXPECT_EQ(reg_file[3], kCodeBase + 4);
  EXPECT_EQ(PC, kCodeBase + 0x100);
  EXPECT_EQ(nop_counter, 0u) << "the landing clears the NOP count";
  // callp in parallel with two more instructions: returns past them.
  fresh_code({enc::callp(1, 0x40) | 1, enc::nop() | 1, enc::nop(), enc::nop()});
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(cur_insn, insn_store_entry(kCodeBase));
  ksim_test::next_cycle();
  EXPECT_NE(reg_file[REG_B0 + 3], kCodeBase + 12);
  ksim_test::next_cycle();
  EXPECT_EQ(reg_file[REG_B0 + 3], kCodeBase + 12);
}

// In a store of one or two entries the look-ahead for the return address takes the callp's own
// entry: the handler leaves the callp's record there again, for the loop that reads it next (its
// length, parallel bit and units), and the return address is the one a large store gives.
TEST_F(FerrinBranchTest, CallpLeavesItsRecordInAStoreItsLookAheadTakes) {
  for (const uint32_t entries : {1u, 2u}) {
    SCOPED_TRACE(entries);
    ksim_test::release_instruction_store();
    engine_opts.sim_cache_size = entries;
    alloc_instruction_store();
    clear_delayed_write_ring();
    reg_file[REG_B0 + 3] = 0;
    fresh_code({enc::callp(1, 0x40) | 1, enc::nop() | 1, enc::nop(), enc::nop()});
    ksim_test::issue(kCodeBase);
    const PredecodedInstruction& r = *insn_store_entry(kCodeBase);
    EXPECT_EQ(cur_insn, &r);
    EXPECT_EQ(r.pc, kCodeBase);
    EXPECT_EQ(r.insn_id, 57);
    EXPECT_EQ(r.p_bit, 1u);
    EXPECT_EQ(r.length, 4u);
    ksim_test::next_cycle();
    ksim_test::next_cycle();
    EXPECT_EQ(reg_file[REG_B0 + 3], kCodeBase + 12);
  }
}

TEST_F(FerrinBranchTest, CallpLandsRelativeToItsFetchPacket) {
  for (uint32_t offset = 0x100; offset < 0x120; offset += 4)
    EXPECT_EQ(landing_from(offset, enc::callp(0, -3)), kCodeBase + 0x100 - 12) << "at +" << offset;
}

TEST_F(FerrinBranchTest, PowerDownPd2EndsTheRun) {
  reg_file[5] = 26u << 10;
  code({0x3A2u | 1u << 12 | 5u << 18 | 1u << 23});  // mvc .S2X A5, CSR
  PredecodedInstruction& r = ksim_test::decode_at(kCodeBase);
  ASSERT_EQ(r.handler, exec_mvc_to_csr);
  EXPECT_EXIT(ksim_test::issue(kCodeBase), ::testing::ExitedWithCode(0),
              "Entering power-down mode PD2.\n  Simulator terminating.");
  reg_file[5] = 28u << 10;
  engine_opts.quiet = 1;
  EXPECT_EXIT(ksim_test::issue(kCodeBase), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FerrinBranchTest, CsrWriteKeepsReadOnlyFieldsAndClearsPd1) {
  csr_fields = CsrFields{};
  csr_fields.sat = 1;
  csr_fields.en = 1;
  csr_fields.cpuid = 0x12;
  PredecodedInstruction r{};
  r.predicate = pred_always;
  r.src2 = &reg_file[5];
  r.pc = 0x2000;
  cur_insn = &r;
  reg_file[5] = 0xFFFF0000u | 9u << 10 | 0x200 | 1;  // PD1, SAT set, GIE
  testing::internal::CaptureStderr();
  exec_mvc_to_csr();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Note (PC = 00002000):\n  Entering power-down mode PD1 - enabled interrupt."),
            std::string::npos);
  ksim_test::next_cycle();
  EXPECT_EQ(creg.CSR & 0xFFFF0000u, 0x12000000u) << "revision and CPU id stay";
  EXPECT_EQ(creg.CSR & 0xFC00u, 0u) << "PD1 cleared";
  EXPECT_EQ(creg.CSR & 0x300u, 0x300u) << "endian stays, SAT stays set";
  EXPECT_EQ(csr_fields.gie, 1u);
  reg_file[5] = 0;  // SAT can be cleared
  exec_mvc_to_csr();
  ksim_test::next_cycle();
  EXPECT_EQ(creg.CSR & 0x200u, 0u);
  reg_file[5] = 1u << 10;
  testing::internal::CaptureStderr();
  engine_opts.quiet = 1;  // the reserved-mode warning is printed even then
  exec_mvc_to_csr();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Reserved power-down mode (01)"),
            std::string::npos);
  engine_opts.quiet = 0;
}

TEST_F(BranchTest, OtherGenerationsOnlyWarnAboutPwrd) {
  PredecodedInstruction r{};
  r.predicate = pred_always;
  r.src2 = &reg_file[5];
  cur_insn = &r;
  reg_file[5] = 26u << 10;
  testing::internal::CaptureStderr();
  exec_mvc_to_csr();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Effects of updates to PWRD, PCC and DCC not modeled, yet"),
            std::string::npos);
  ksim_test::next_cycle();
  EXPECT_EQ(creg.CSR & 0xFC00u, 26u << 10);
}

TEST_F(BranchTest, HardwareBreakpointsInvalidateTheirInstruction) {
  code({enc::nop()});
  ksim_test::decode_at(kCodeBase);
  ASSERT_EQ(insn_store_entry(kCodeBase)->pc, kCodeBase);
  PredecodedInstruction r{};
  r.predicate = pred_always;
  r.src2 = &reg_file[5];
  r.const0 = 2;
  cur_insn = &r;
  reg_file[5] = kCodeBase | 3;
  testing::internal::CaptureStdout();
  exec_mvc_to_hwbp();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "setting hwbp at 00001000\n");
  EXPECT_NE(insn_store_entry(kCodeBase)->pc, kCodeBase);
  EXPECT_EQ(hwbp_points[2].active, 1u);
  ksim_test::next_cycle();
  EXPECT_EQ(hwbp_regs[2], kCodeBase | 2);
  reg_file[5] = 1;
  exec_mvc_to_hwbp();
  EXPECT_EQ(hwbp_points[2].active, 0u);
}

TEST_F(BranchTest, EventsBecomeInterruptsOnlyWhenAssigned) {
  creg.ISR = 0;
  event_int_map[5] = 9;
  event_int_map[6] = 3;
  raise_event_interrupt(5);
  raise_event_interrupt(6);
  raise_event_interrupt(7);
  EXPECT_EQ(creg.ISR, 1u << 9);
  event_int_map[5] = event_int_map[6] = 0;
  // A level beyond the sixteen interrupts ends the run at the current instruction.
  event_int_map[8] = 16;
  PredecodedInstruction r{};
  r.pc = 0x1234;
  cur_insn = &r;
  EXPECT_EXIT(raise_event_interrupt(8), testing::ExitedWithCode(1), "Invalid interrupt level");
  event_int_map[8] = 0;
}

TEST_F(BranchTest, SoftwareExceptions) {
  PredecodedInstruction r{};
  r.predicate = pred_never;
  cur_insn = &r;
  creg.pending_exceptions = 0;
  exec_swe_S();
  EXPECT_EQ(creg.pending_exceptions, 1u);
  creg.pending_exceptions = 0;
  exec_swenr_S();
  EXPECT_EQ(creg.pending_exceptions, 1u);
  EXPECT_EQ(tsr_fields.ib, 0u);
  ksim_test::next_cycle();
  EXPECT_EQ(tsr_fields.ib, 1u);
  ksim_test::next_cycle();
  EXPECT_EQ(tsr_fields.ib, 0u);
}

int g_runs;
void counting_handler() { ++g_runs; }
int g_traced;
void note_restart() { ++g_traced; }

TEST_F(BranchTest, TrampolinesChainAndPutThemselvesBack) {
  EventPoint start[1] = {{0, 0, kCodeBase, "start", 0, nullptr}};
  EventPoint stop[1] = {{1, 0, kCodeBase, "stop", 0, nullptr}};
  event_points[EP_START_PC_TRACE] = {start, 1, hook_start_pc_trace};
  event_points[EP_STOP_PC_TRACE] = {stop, 1, hook_stop_pc_trace};
  pc_trace_restart_hook = note_restart;
  code({enc::nop()});
  PredecodedInstruction& r = ksim_test::decode_at(kCodeBase, 1);
  ASSERT_EQ(r.handler, hook_stop_pc_trace);  // the later list is outermost
  start[0].saved_handler = counting_handler;  // the instruction itself
  g_runs = 0;
  pc_trace_on = 0;
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(pc_trace_on, 1u);  // start fires at every pass (limit 0)
  EXPECT_EQ(stop[0].hit_count, 1u);
  EXPECT_EQ(r.handler, hook_stop_pc_trace);
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(g_runs, 2);
  EXPECT_EQ(pc_trace_on, 1u) << "the start hook runs after the stop hook's action";
  EXPECT_EQ(stop[0].hit_count, 0u);
  EXPECT_EQ(g_traced, 2);
  pc_trace_restart_hook = [] {};
  pc_trace_on = 0;  // no trace hook is installed: a later taken branch would call a null hook
  event_points[EP_START_PC_TRACE] = EventPointList{};
  event_points[EP_STOP_PC_TRACE] = EventPointList{};
}

// Call discovery of the conflict graph: the taken branches whose targets become the graph's
// current vertex. A function starts at 0x8000; the code at kCodeBase lies in one spanning
// 0x0F00-0x10FF. Without call discovery, the call and return lists put trampolines in place
// that report the target of a taken branch.
std::vector<uint32_t> g_references;
void note_reference(uint32_t target) { g_references.push_back(target); }
int entry_at_8000(uint32_t address) { return address == 0x8000; }
int both_in_code_function(uint32_t a, uint32_t b) {
  return a >= 0x0F00 && a < 0x1100 && b >= 0x0F00 && b < 0x1100;
}

TEST_F(BranchTest, CallDiscoveryReferencesCallsAndReturns) {
  const auto saved_reference = cgraph_reference_hook;
  const auto saved_entry = program_is_function_entry_hook;
  const auto saved_same = program_same_function_hook;
  cgraph_reference_hook = note_reference;
  program_is_function_entry_hook = entry_at_8000;
  program_same_function_hook = both_in_code_function;
  EventPoint site[1] = {{0, 0, kCodeBase, "site", 0, nullptr}};
  const uint32_t to_entry = enc::b_disp(0, 0x1C00), b_b3 = enc::b_reg(1, 0, 3);
  const uint32_t b_b3_if_b0 = enc::b_reg(1, 0, 3, enc::B0);
  struct Case {
    const char* what;
    uint32_t word;
    uint32_t b3, b0;
    bool discover;
    int list;  // the list holding kCodeBase, -1 none
    std::vector<uint32_t> references;
  } cases[] = {
      {"b to a function entry", to_entry, 0, 0, true, -1, {0x8000}},
      {"b elsewhere", enc::b_disp(0, 0x100), 0, 0, true, -1, {}},
      {"b_r to a function entry", b_b3, 0x8000, 0, true, -1, {0x8000}},
      {"b_r inside the function", b_b3, 0x1080, 0, true, -1, {0x1080}},
      {"b_r to another function's middle", b_b3, 0x9000, 0, true, -1, {}},
      {"b_r at a return site", b_b3, 0x9000, 0, true, CALL_LIST_RETURNS, {0x9000}},
      {"b at a listed call site elsewhere", enc::b_disp(0, 0x100), 0, 0, true, CALL_LIST_CALLS, {0x1400}},
      {"no discovery: b to an entry", to_entry, 0, 0, false, -1, {}},
      {"no discovery: b_r to an entry", b_b3, 0x8000, 0, false, -1, {}},
      {"trampoline, taken", b_b3_if_b0, 0x9000, 1, false, CALL_LIST_CALLS, {0x9000}},
      {"trampoline, predicate false", b_b3_if_b0, 0x9000, 0, false, CALL_LIST_CALL_RETURNS, {}},
  };
  const Handler list_hooks[CALL_LIST_COUNT] = {hook_call_site, hook_return_site, hook_call_return_site};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_opts.discover_calls = c.discover;
    for (uint32_t k = 0; k < CALL_LIST_COUNT; ++k)
      call_site_lists[k] = {site, c.list == static_cast<int>(k) ? 1u : 0u, list_hooks[k]};
    reg_file[REG_B0 + 3] = c.b3;
    reg_file[REG_B0] = c.b0;
    g_references.clear();
    fresh_code({c.word});
    ksim_test::issue(kCodeBase);
    EXPECT_EQ(g_references, c.references);
  }
  engine_opts.discover_calls = false;
  for (EventPointList& list : call_site_lists) list = EventPointList{};
  cgraph_reference_hook = saved_reference;
  program_is_function_entry_hook = saved_entry;
  program_same_function_hook = saved_same;
}

}  // namespace
