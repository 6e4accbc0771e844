// Run loops, resets, conflicts, interrupts and signal handlers on hand-encoded programs in the flat
// test memory. A run ends at the exit address, whose handler throws back into the test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/engine/cache_object.h"
#include "sim/engine/path_profile.h"
#include "sim/engine/run_loop.h"
#include "sim/engine/tests/run_loop_fixture.h"
#include "sim/frontend/stats_report.h"
#include "sim/isa/br_handlers.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/mem_encoder.h"
#include "sim/testsupport/mpy_encoder.h"

namespace {

// Every loop with the generation it runs.
struct LoopCase {
  const char* name;
  uint32_t isa;
  void (*reset)();
  RunFn loop;
};
const LoopCase kLoops[] = {
    {"k1000", ISA_CFG_K1000, reset_k1000, run_k1000},
    {"k3000", ISA_CFG_K3000, reset_k3000, run_k3000},
    {"k5000", ISA_CFG_K5000, reset_k5000, run_k5000},
    {"lumet_fp", ISA_CFG_LUMET_FP, reset_lumet, run_lumet_fp},
    {"fast", ISA_CFG_K3000, reset_k3000, run_fast},
};
const LoopCase& loop_named(const char* name) {
  for (const LoopCase& l : kLoops)
    if (std::string(name) == l.name) return l;
  throw std::invalid_argument(name);
}

// Two data accesses that hand-made records add to their packet.
struct Access {
  uint32_t address, bank_mask, byte_mask;
  bool load;
};
Access packet_access[2];
void add_access_0() {
  const Access& a = packet_access[0];
  add_packet_data_access(a.address, a.bank_mask, a.byte_mask, a.load);
}
void add_access_1() {
  const Access& a = packet_access[1];
  add_packet_data_access(a.address, a.bank_mask, a.byte_mask, a.load);
}

uint32_t par(uint32_t word) { return word | 1; }
// MPYH .M1X A4, A5, B3: reads B3 over the cross path (every generation).
uint32_t mpyh_cross() { return enc::Word(0x080).dst(4).src1(5).src2(3).x(1); }

TEST_F(RunLoopTest, OneInstructionPacketCostsOneCycle) {
  program({enc::mvk_s(0, 3, 77)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(reg_file[3], 77u);
  EXPECT_EQ(cycle_count, 1.0);
  EXPECT_EQ(core_cycle_count, 1.0);
  EXPECT_EQ(stats_cycles(), 1.0);
  EXPECT_EQ(stats_block.issue_histogram[0x08], 1u);
  EXPECT_EQ(insts_executed, 1u);
  EXPECT_EQ(stats_block.execute_packets, 1u);
  EXPECT_EQ(previous_pc, kCodeBase);
}

TEST_F(RunLoopTest, MultiCycleNopSpendsCyclesWithoutIssue) {
  program({enc::nop(5), enc::mvk_s(0, 1, 1)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(cycle_count, 6.0);
  EXPECT_EQ(core_cycle_count, 6.0);
  EXPECT_EQ(stats_block.issue_histogram[0], 5u);  // the NOP packet and its four extra cycles
  EXPECT_EQ(stats_block.execute_packets, 2u);
  EXPECT_EQ(insts_executed, 2u);
}

TEST_F(RunLoopTest, ParallelInstructionsIssueInOneCycleAndResultsLandAfterLatency) {
  // mvk and mvd issue together; mvd's result (latency 4) is not there yet when the next packet
  // reads A5 one cycle later.
  program({par(enc::mvk_s(0, 5, 9)), enc::mvd_m(1, 2, 7), enc::mvd_m(0, 6, 5), enc::nop(4)});
  reg_file[REG_B0 + 7] = 0x1234;
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(reg_file[REG_B0 + 2], 0x1234u);
  EXPECT_EQ(reg_file[6], 9u);
  EXPECT_EQ(stats_block.issue_histogram[0x08 | 0x20], 1u);
  EXPECT_EQ(stats_block.execute_packets, 3u);
}

TEST_F(RunLoopTest, CrossPathReadOfALandingRegisterStallsOneCycle) {
  // MVK .S2 writes B3 at the end of cycle 0; MVD .M1X reads B3 over the cross path in cycle 1.
  program({enc::mvk_s(1, 3, 4), enc::mvd_m(0, 4, 3, 1)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 1u);
  EXPECT_EQ(cycle_count, 3.0);
  EXPECT_EQ(core_cycle_count, 2.0);
}

TEST_F(RunLoopTest, CrossPathReadTwoCyclesLaterDoesNotStall) {
  program({enc::mvk_s(1, 3, 4), enc::nop(), enc::mvd_m(0, 4, 3, 1)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 0u);
  EXPECT_EQ(cycle_count, 3.0);
}

TEST_F(RunLoopTest, CrossPathStallFollowsTheWriteLatencyInEveryRingPhase) {
  // A write that lands `latency` cycles after it issues, then a cross-path read of its register
  // `distance` cycles after the write: a stall exactly when the read issues in the cycle the write
  // lands. Lead-ins of 2 to 17 NOP cycles put the write in every slot of the ring, so the bookings
  // wrap around the unit-use table; the first case writes side A, the others side B.
  struct Case {
    const char* name;
    uint32_t writer, latency, reader;
  };
  const Case cases[] = {
      {"mvk .S1 A3, mvd .M2X A3", enc::mvk_s(0, 3, 4), 1, enc::mvd_m(1, 4, 3, 1)},
      {"mvk .S2 B3, mvd .M1X B3", enc::mvk_s(1, 3, 4), 1, enc::mvd_m(0, 4, 3, 1)},
      {"mpyh .M2 B3, mvd .M1X B3", enc::Word(0x080).side(1).dst(3).src1(5).src2(4), 2, enc::mvd_m(0, 4, 3, 1)},
  };
  for (const Case& c : cases)
    for (uint32_t lead = 2; lead <= 17; ++lead)
      for (uint32_t distance = 1; distance <= 3; ++distance) {
        SCOPED_TRACE(std::string(c.name) + ", lead " + std::to_string(lead) + ", distance " +
                     std::to_string(distance));
        restart(ISA_CFG_K3000);
        const uint32_t first = lead / 2, second = lead - first;
        if (distance == 1)
          program({enc::nop(first), enc::nop(second), c.writer, c.reader});
        else
          program({enc::nop(first), enc::nop(second), c.writer, enc::nop(distance - 1), c.reader});
        reset_k3000();
        run(run_k3000);
        const uint32_t stall = distance == c.latency ? 1 : 0;
        EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], stall);
        EXPECT_EQ(cycle_count, lead + distance + 1 + stall);
      }
}

TEST_F(RunLoopTest, FirstGenerationHasNoCrossPathStall) {
  program({enc::mvk_s(1, 3, 4), mpyh_cross()});
  isa_features = ISA_CFG_K1000;
  reset_k1000();
  run(run_k1000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 0u);
  EXPECT_EQ(cycle_count, 2.0);
}

TEST_F(RunLoopTest, UnitConflictEndsTheRun) {
  program({par(enc::mvk_s(0, 1, 1)), enc::mvk_s(0, 2, 2)});
  reset_k3000();
  EXPECT_EXIT(run(run_k3000), ::testing::ExitedWithCode(1),
              "Multiple uses of functional units in the same cycle\n"
              "                  in execute packet preceding 00001008\n"
              "                  Functional units: .S1 \n");
}

TEST_F(RunLoopTest, UnitConflictWithNoerrorRunsOn) {
  program({par(enc::mvk_s(0, 1, 1)), enc::mvk_s(0, 2, 2)});
  engine_opts.noerror = 1;
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(reg_file[1], 1u);
  EXPECT_EQ(reg_file[2], 2u);
}

TEST_F(RunLoopTest, UnitConflictWithNoerrorStillStallsOnTheCrossPath) {
  // MVK .S2 writes B3 at the end of cycle 0; in cycle 1 two .M1 instructions issue in one packet
  // (a unit conflict that -noerror lets pass) and one of them reads B3 over the cross path.
  program({enc::mvk_s(1, 3, 4), par(enc::mvd_m(0, 4, 3, 1)), enc::mvd_m(0, 5, 6)});
  engine_opts.noerror = 1;
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 1u);
  EXPECT_EQ(cycle_count, 3.0);
  EXPECT_EQ(insts_executed, 3u);
}

// A third data access in one execute packet is the program's double use of a .D unit: the loop
// reports it as the unit conflict it is, and with -noerror (or in the fast loop, which checks no
// units) every load of the packet completes.
TEST_F(RunLoopTest, ThirdDataAccessOfAPacketIsAUnitConflict) {
  std::vector<LoopCase> loops(std::begin(kLoops), std::end(kLoops));
  loops.push_back({"ferrin", ISA_CFG_FERRIN, reset_ferrin, run_ferrin});
  for (const LoopCase& l : loops) {
    for (const bool noerror : {false, true}) {
      SCOPED_TRACE(std::string(l.name) + (noerror ? " -noerror" : ""));
      restart(l.isa);
      // A10 = B10 = 0x1800; ldw .D1 *A10[0] -> A1 || ldw .D2 *B10[1] -> B1 || ldw .D1 *A10[1] -> A2.
      program({enc::mvk_s(0, 10, 0x1800), enc::mvk_s(1, 10, 0x1800), enc::nop(),
               par(enc::ldst(enc::OP_LDW, 0, 0, 0, 1, 10, 0, 1)), par(enc::ldst(enc::OP_LDW, 0, 1, 1, 1, 10, 1, 1)),
               enc::ldst(enc::OP_LDW, 0, 0, 0, 2, 10, 1, 1), enc::nop(5)});
      mem_->poke32(0x1800, 11);
      mem_->poke32(0x1804, 22);
      engine_opts.noerror = noerror;
      l.reset();
      if (!noerror && l.loop != run_fast) {
        EXPECT_EXIT(run(l.loop), ::testing::ExitedWithCode(1),
                    "Multiple uses of functional units in the same cycle\n"
                    "                  in execute packet preceding 00001018\n"
                    "                  Functional units: .D1 \n");
        continue;
      }
      run(l.loop);
      EXPECT_EQ(reg_file[1], 11u);
      EXPECT_EQ(reg_file[REG_B0 + 1], 22u);
      EXPECT_EQ(reg_file[2], 22u);
    }
  }
}

TEST_F(RunLoopTest, FastLoopCountsNothingButCycles) {
  program({par(enc::mvk_s(0, 1, 1)), enc::mvk_s(0, 2, 2), enc::nop(3)});
  reset_k3000();
  run(run_fast);
  EXPECT_EQ(reg_file[2], 2u);
  EXPECT_EQ(insts_executed, 0u);
  EXPECT_EQ(stats_block.execute_packets, 0u);
  EXPECT_EQ(stats_block.issue_histogram[0], 0u);
  EXPECT_EQ(cycle_count, 4.0);
}

// A packet's records are reached through their predecessors' links and the next packet through
// the last record's: in a store of one, two or four entries the records of one packet and of the
// loop take each other's entries all the time, and the loops must still run as with a large store
// (the loops of the second fixed-point generation: bdec and mvk .L/.D are theirs; every loop issues
// through the same steps).
TEST_F(RunLoopTest, RecordsThatTakeEachOthersEntriesRunAsInALargeStore) {
  for (const LoopCase& l : kLoops) {
    if (!(l.isa & ISA_K3000)) continue;
    struct Outcome {
      uint64_t cycles;
      uint32_t insts, packets, b6, a7, b8;
    } first{};
    for (const uint32_t entries : {0x10000u, 1u, 2u, 4u}) {
      restart_with_store(l.isa, entries);
      // B6 = 3; then five times the packet mvk .L1 || mvk .D2 || bdec .S2 B6 back to itself.
      program({enc::mvk_s(1, 6, 3), enc::nop(), par(enc::mvk_l(0, 7, 1)), par(enc::mvk_d(1, 8, 2)),
               enc::bdec(1, 6, 2), enc::nop(5)});
      l.reset();
      run(l.loop);
      const Outcome o{cycle_count, insts_executed, stats_block.execute_packets,
                      reg_file[REG_B0 + 6], reg_file[7], reg_file[REG_B0 + 8]};
      if (entries == 0x10000u) {
        first = o;
        EXPECT_EQ(o.b6, 0xFFFFFFFFu) << l.name;
        EXPECT_EQ(o.a7, 1u) << l.name;
        EXPECT_EQ(o.b8, 2u) << l.name;
        continue;
      }
      EXPECT_EQ(o.cycles, first.cycles) << l.name << " " << entries;
      EXPECT_EQ(o.insts, first.insts) << l.name << " " << entries;
      EXPECT_EQ(o.packets, first.packets) << l.name << " " << entries;
      EXPECT_EQ(o.b6, first.b6) << l.name << " " << entries;
      EXPECT_EQ(o.a7, first.a7) << l.name << " " << entries;
      EXPECT_EQ(o.b8, first.b8) << l.name << " " << entries;
    }
  }
}

// -time_prof without a program cache: the cycle loops record one fetch in each cycle, of the fetch
// packet that holds PC as the cycle starts; those of the second fixed-point and the floating-point
// generation in every cycle, NOP cycles included, the others only in the cycles that issue.
std::vector<uint32_t> interval_fetches;
void record_interval_fetch(uint32_t packet_address) { interval_fetches.push_back(packet_address); }
void no_interval_close() {}

TEST_F(RunLoopTest, IntervalProfileRecordsOneFetchPerCycle) {
  std::vector<LoopCase> loops(std::begin(kLoops), std::end(kLoops) - 1);  // -fast keeps its own
  loops.push_back({"ferrin", ISA_CFG_FERRIN, reset_ferrin, run_ferrin});
  for (const LoopCase& l : loops) {
    SCOPED_TRACE(l.name);
    restart(l.isa);
    // mvk at 0x1018; nop 3 at 0x101C (PC stands at 0x1020 in its two NOP cycles); mvk at 0x1020;
    // the run ends at 0x1024.
    code({enc::mvk_s(0, 1, 1), enc::nop(3), enc::mvk_s(0, 2, 2)}, 0x18);
    exit_at(kCodeBase + 0x24);
    PC = kCodeBase + 0x18;
    engine_opts.time_prof = true;
    engine_opts.time_prof_interval = 1000000;
    interval_close_hook = no_interval_close;
    interval_fetch_hook = record_interval_fetch;
    interval_fetches.clear();
    l.reset();
    run(l.loop);
    interval_close_hook = nullptr;
    interval_fetch_hook = nullptr;
    const uint32_t a = kCodeBase, b = kCodeBase + 0x20;
    const std::vector<uint32_t> every_cycle = {a, a, b, b, b, b}, issue_cycles = {a, a, b, b};
    EXPECT_EQ(interval_fetches, l.loop == run_k3000 || l.loop == run_k5000 ? every_cycle : issue_cycles);
  }
}

// A multi-cycle instruction's later stages run on its own record even when its store entry has
// been taken meanwhile: mpydp issues in the last delay slot of a branch to its PC plus 64 bytes, so
// that the target issues during mpydp's stages, in a store of 16 entries (where the target takes
// mpydp's entry, as a branch one store span away does in a store of any size) and of one and two
// (where every record takes the others' entries). Each must compute what a large store computes,
// without a false "source changed during read cycles" stop.
TEST_F(RunLoopTest, DelayedStagesWhoseEntryIsTakenRunAsInALargeStore) {
  const LoopCase loops[] = {loop_named("k5000"), loop_named("lumet_fp"),
                            {"ferrin_fp", ISA_CFG_FERRIN_FP, reset_ferrin, run_ferrin_fp}};
  for (const LoopCase& l : loops) {
    struct Outcome {
      uint64_t cycles;
      uint32_t a4, a5, b9;
    } large{};
    for (const uint32_t entries : {4096u, 16u, 2u, 1u}) {
      SCOPED_TRACE(std::string(l.name) + " entries " + std::to_string(entries));
      restart_with_store(l.isa, entries);
      // A1:A0 = 3.0 and A3:A2 = 0.5; b in the cycle five before mpydp A1:A0, A3:A2, A5:A4.
      const uint32_t mpydp_pc = kCodeBase + 0x14, target = mpydp_pc + 64;
      code({enc::mvklh_s(0, 1, 0x4008), enc::mvklh_s(0, 3, 0x3FE0), enc::nop(),
            enc::b_disp(0, static_cast<int32_t>(target - kCodeBase) / 4), enc::nop(4),
            enc::m_base(14).dst(4).src1(0).src2(2)});
      ASSERT_EQ(mpydp_pc, kCodeBase + 0x14);
      code({enc::mvk_s(1, 9, 7), enc::nop(9), enc::nop(9)}, target - kCodeBase);
      exit_at(target + 12);
      l.reset();
      run(l.loop);
      const Outcome o{cycle_count, reg_file[4], reg_file[5], reg_file[REG_B0 + 9]};
      if (entries == 4096u) {
        large = o;
        EXPECT_EQ(o.a4, 0u);
        EXPECT_EQ(o.a5, 0x3FF80000u);  // 1.5
        EXPECT_EQ(o.b9, 7u);
        continue;
      }
      EXPECT_EQ(o.cycles, large.cycles);
      EXPECT_EQ(o.a4, large.a4);
      EXPECT_EQ(o.a5, large.a5);
      EXPECT_EQ(o.b9, large.b9);
    }
  }
}

// The path profile keeps each waiting branch's statistics node, not its store entry: the branches
// closing an inner and an outer loop count the same outcome patterns in stores of four, two and
// one entries (where every record takes the others' entries) as in a large store, and nothing else
// gets counts.
TEST_F(RunLoopTest, PathProfileCountsItsBranchesInAnyStore) {
  const LoopCase loops[] = {loop_named("k3000"), {"ferrin", ISA_CFG_FERRIN, reset_ferrin, run_ferrin}};
  for (const LoopCase& l : loops) {
    std::vector<uint32_t> large;
    for (const uint32_t entries : {4096u, 4u, 2u, 1u}) {
      SCOPED_TRACE(std::string(l.name) + " entries " + std::to_string(entries));
      restart_with_store(l.isa, entries, 2);
      // A7 = 1; outer: B6 = 3; inner: bdec B6 to itself (taken 4 times, then not); bdec A7 to
      // the outer start (taken twice, then not).
      code({enc::mvk_s(0, 7, 1), enc::mvk_s(1, 6, 3), enc::bdec(1, 6, 2), enc::nop(5), enc::bdec(0, 7, 1),
            enc::nop(5)});
      exit_at(kCodeBase + 24);
      l.reset();
      run(l.loop);
      // Each PC's table of four counts, or four times all ones without one.
      std::vector<uint32_t> counts;
      for (uint32_t pc = kCodeBase; pc < kCodeBase + 24; pc += 4) {
        const PcStats* s = get_pc_stats(pc, 0);
        for (uint32_t k = 0; k < 4; ++k) counts.push_back(s->path_counts ? s->path_counts[k] : 0xFFFFFFFFu);
      }
      if (entries == 4096u) {
        large = counts;
        // Inner x5 (T T T T N), outer (T), inner x5, outer (T), inner x5, outer (N): each step
        // is counted at the next one under its predecessor's outcome and its own (the last
        // outer step is never counted).
        const std::vector<uint32_t> expected = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0, 1, 3, 11,
                                                ~0u, ~0u, ~0u, ~0u, 0, 2, 0, 0, ~0u, ~0u, ~0u, ~0u};
        EXPECT_EQ(counts, expected);
        continue;
      }
      EXPECT_EQ(counts, large);
    }
  }
}

// A PC below the ones a statistics slot holds may be decoded while the profile still keeps the
// node of a higher one: the branch at kCodeBase + 0x10 is decoded first when the outer loop's
// bdec at kCodeBase + 0x50 (the same slot in stores of 16 and 8 entries) waits in the path ring,
// and a NOP's packet cycles are still being counted. Every PC's counts, packet cycles and path
// counts are the large store's.
TEST_F(RunLoopTest, CountsStayWithTheirPcWhenALowerPcJoinsItsSlot) {
  const LoopCase loops[] = {loop_named("k3000"), {"ferrin", ISA_CFG_FERRIN, reset_ferrin, run_ferrin}};
  constexpr uint32_t kEnd = 0x60;
  for (const LoopCase& l : loops) {
    std::vector<uint32_t> large;
    for (const uint32_t entries : {4096u, 16u, 8u}) {
      SCOPED_TRACE(std::string(l.name) + " entries " + std::to_string(entries));
      restart_with_store(l.isa, entries, 2);
      // b to the loops at +0x40; back at +0x08 after them: B6 = 2, bdec B6 to itself, exit.
      code({enc::b_disp(0, 0x10), enc::nop(5), enc::mvk_s(1, 6, 2), enc::nop(), enc::bdec(1, 6, 4), enc::nop(5)});
      // A7 = 1; outer: B6 = 3; inner: bdec B6 to itself; bdec A7 to the outer start; b back to +0x08.
      code({enc::mvk_s(0, 7, 1), enc::mvk_s(1, 6, 3), enc::bdec(1, 6, 2), enc::nop(5), enc::bdec(0, 7, 1),
            enc::nop(5), enc::b_disp(0, -14), enc::nop(5)},
           0x40);
      exit_at(kCodeBase + 0x18);
      l.reset();
      run(l.loop);
      // Each PC's executions and packet cycles, and its table of four counts (all ones without one).
      std::vector<uint32_t> counts;
      for (uint32_t pc = kCodeBase; pc < kCodeBase + kEnd; pc += 4) {
        const PcStats* s = get_pc_stats(pc, 0);
        counts.insert(counts.end(), {s->executions, s->packet_cycles});
        for (uint32_t k = 0; k < 4; ++k) counts.push_back(s->path_counts ? s->path_counts[k] : 0xFFFFFFFFu);
      }
      if (entries == 4096u) {
        large = counts;
        // The low bdec runs 4 times, the outer 3: each step but the last of the run is counted at
        // the next one (the outer bdec's last at the low bdec's first).
        const size_t low = (0x10 / 4) * 6, outer = (0x50 / 4) * 6;
        EXPECT_EQ(counts[low], 4u);
        EXPECT_EQ(counts[outer], 3u);
        EXPECT_EQ(std::vector<uint32_t>(counts.begin() + low + 2, counts.begin() + low + 6),
                  (std::vector<uint32_t>{0, 1, 0, 2}));
        EXPECT_EQ(std::vector<uint32_t>(counts.begin() + outer + 2, counts.begin() + outer + 6),
                  (std::vector<uint32_t>{1, 2, 0, 0}));
        continue;
      }
      EXPECT_EQ(counts, large);
    }
  }
}

// The K3000 loop keeps what a walk of records accounts (units, bookings) with its first record and
// takes it in one step while nothing has been decoded since; in a store too small for that it
// accounts each instruction. Small loops that issue their packets again and again run in both
// stores and must leave every count, the issue histogram, the unit-use table and the registers
// alike; the large store keeps facts for the loop's packet where the case says so.
TEST_F(RunLoopTest, PacketFactsAccountAsEachInstruction) {
  struct Outcome {
    uint64_t cycles, core_cycles;
    uint32_t insts, packets, xp_stalls, facts;
    std::vector<uint32_t> histogram, table, registers;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    bool noerror;
    // After a first run: a word written over the code (as a store does), then a second run.
    uint32_t rewrite_offset, rewrite_word;
    uint32_t xp_stalls;
    uint32_t walk_offset;  // where the loop's walks start
    bool facts_kept;       // for them
  };
  const Case cases[] = {
      // B6 = 5; six times the packet mvk .L2 || mvk .D2 || bdec .S2 back to itself.
      {"one packet again and again",
       {enc::mvk_s(1, 6, 5), enc::nop(), par(enc::mvk_l(1, 7, 1)), par(enc::mvk_d(1, 8, 2)),
        enc::bdec(1, 6, 2), enc::nop(5)},
       false, 0, 0, 0, 8, true},
      // The same packet entered at its first record once, then at its second (bdec to 0xC).
      {"branch into the middle of a packet",
       {enc::mvk_s(1, 6, 5), enc::nop(), par(enc::mvk_l(1, 7, 1)), par(enc::mvk_d(1, 8, 2)),
        enc::bdec(1, 6, 3), enc::nop(5)},
       false, 0, 0, 0, 12, true},
      // mvk .L2 B3 || bdec, then mvd .M1X reads B3 as it lands: a stall in every iteration; a
      // loop of seven cycles puts the booking made from the kept facts in every ring slot (22
      // reads: bdec is taken 21 times).
      {"cross-path stall in every ring phase",
       {enc::mvk_s(1, 6, 20), enc::nop(), par(enc::mvk_l(1, 3, 1)), enc::bdec(1, 6, 2),
        enc::mvd_m(0, 4, 3, 1), enc::nop(4)},
       false, 0, 0, 22, 8, true},
      // mvk .L1 A3 || mvk .L2 B3 || bdec: writes into two words, never kept; then mvd .M2X reads
      // A3 as it lands: a stall in each of the seven iterations.
      {"writes on both sides",
       {enc::mvk_s(1, 6, 5), enc::nop(), par(enc::mvk_l(0, 3, 1)), par(enc::mvk_l(1, 3, 2)),
        enc::bdec(1, 6, 2), enc::mvd_m(1, 4, 3, 1), enc::nop(4)},
       false, 0, 0, 7, 8, false},
      // Two .S1 in one packet under -noerror: never kept, each instruction accounted.
      {"unit conflict with -noerror",
       {enc::mvk_s(1, 6, 3), enc::nop(), par(enc::mvk_s(0, 1, 1)), par(enc::mvk_s(0, 2, 2)),
        enc::bdec(1, 6, 2), enc::nop(5)},
       true, 0, 0, 0, 8, false},
      // After a first run, the packet's mvk .L2 B7 becomes mvk .L1 A7 (a write on the other side):
      // the record is decoded again and the facts kept for the packet no longer hold.
      {"packet decoded again after a write into it",
       {enc::mvk_s(1, 6, 5), enc::nop(), par(enc::mvk_l(1, 7, 1)), par(enc::mvk_d(1, 8, 2)),
        enc::bdec(1, 6, 2), enc::nop(5)},
       false, 8, par(enc::mvk_l(0, 7, 1)), 0, 8, false},
      // ... or mvk .L2 B9: units and side as before, so the packet's facts are kept again.
      {"packet decoded again, kept again",
       {enc::mvk_s(1, 6, 5), enc::nop(), par(enc::mvk_l(1, 7, 1)), par(enc::mvk_d(1, 8, 2)),
        enc::bdec(1, 6, 2), enc::nop(5)},
       false, 8, par(enc::mvk_l(1, 9, 3)), 0, 8, true},
  };
  auto run_in = [&](const Case& c, uint32_t entries) {
    restart_with_store(ISA_CFG_K3000, entries);
    engine_opts.noerror = c.noerror;
    for (uint32_t k = 0; k < c.words.size(); ++k) mem_->poke32(kCodeBase + 4 * k, c.words[k]);
    exit_at(kCodeBase + 4 * static_cast<uint32_t>(c.words.size()));
    reset_k3000();
    run(run_k3000);
    if (c.rewrite_word) {
      mem_->store32(kCodeBase + c.rewrite_offset, c.rewrite_word);
      stats_clear();
      std::memset(reg_file, 0, sizeof reg_file);
      PC = kCodeBase;
      reset_k3000();
      run(run_k3000);
    }
    Outcome o{};
    o.cycles = cycle_count;
    o.core_cycles = core_cycle_count;
    o.insts = insts_executed;
    o.packets = stats_block.execute_packets;
    o.xp_stalls = stats_block.stall_by_cause[STALL_XP];
    o.facts = insn_store_entry(kCodeBase + c.walk_offset)->packet_serial;
    const uint32_t* h = stats_block.issue_histogram;
    o.histogram.assign(h, h + 2048);
    o.table.assign(unit_use_words(), unit_use_words() + RING_SLOTS * 4);
    o.registers.assign(reg_file, reg_file + REG_COUNT);
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome kept = run_in(c, 0x10000);
    const Outcome each = run_in(c, 256);
    EXPECT_EQ(kept.facts != 0, c.facts_kept);
    EXPECT_EQ(each.facts, 0u);
    EXPECT_EQ(kept.xp_stalls, c.xp_stalls);
    EXPECT_EQ(kept.cycles, each.cycles);
    EXPECT_EQ(kept.core_cycles, each.core_cycles);
    EXPECT_EQ(kept.insts, each.insts);
    EXPECT_EQ(kept.packets, each.packets);
    EXPECT_EQ(kept.xp_stalls, each.xp_stalls);
    EXPECT_EQ(kept.histogram, each.histogram);
    EXPECT_EQ(kept.table, each.table);
    EXPECT_EQ(kept.registers, each.registers);
  }
}

TEST_F(RunLoopTest, FirstGenerationStallStatusCostsAStallCycle) {
  program({enc::mvk_s(0, 1, 1), enc::mvk_s(0, 2, 2)});
  isa_features = ISA_CFG_K1000;
  reset_k1000();
  stall_status = STALL_EFI | STALL_MEM;
  run(run_k1000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_EFI | STALL_MEM], 1u);
  EXPECT_EQ(cycle_count, 3.0);
  EXPECT_EQ(core_cycle_count, 2.0);
}

TEST_F(RunLoopTest, MaskableInterruptEntersItsVector) {
  // Eight one-cycle packets; interrupt 4 is set in cycle 0, reaches IFR at the end of cycle 1
  // and is taken once more than five core cycles have passed.
  std::initializer_list<uint32_t> words = {enc::nop(), enc::nop(), enc::nop(), enc::nop(),
                                           enc::nop(), enc::nop(), enc::nop(), enc::nop()};
  code(words);
  exit_bp_addr = 0x1800 + 4 * 32;  // the vector of interrupt 4
  mem_->poke32(exit_bp_addr, enc::nop());
  reset_k3000();
  ksim_test::pend_interrupt_4();
  creg.ISR |= 0x200;
  creg.ier_effective |= 0x200;
  run(run_k3000);
  EXPECT_EQ(creg.IRP, kCodeBase + 4 * 6);
  EXPECT_EQ(creg.IFR, 0x200u);  // interrupt 9 stays pending
  EXPECT_EQ(stats_block.interrupts[4], 1u);
  EXPECT_EQ(csr_fields.gie, 0u);
  EXPECT_EQ(csr_fields.pgie, 1u);
  EXPECT_EQ(cycle_count, 6.0 + 6.0);  // six packets, six cycles without issue
}

TEST_F(RunLoopTest, NonMaskableInterruptClearsItsEnableOnly) {
  code({enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop()});
  exit_bp_addr = 0x1800 + 32;
  mem_->poke32(exit_bp_addr, enc::nop());
  reset_k3000();
  creg.ISTP = 0x1800;
  creg.ier_effective = creg.IER = 0x3;
  creg.ISR = 0x2;
  run(run_k3000);
  EXPECT_EQ(creg.NRP, kCodeBase + 4 * 6);
  EXPECT_EQ(creg.IER, 1u);
  EXPECT_EQ(creg.ier_effective, 1u);
  EXPECT_EQ(stats_block.interrupts[1], 1u);
}

TEST_F(RunLoopTest, ExceptionWithoutValidFlagsIsAnError) {
  reset_k3000();
  creg.EFR = 0x100;
  EXPECT_EXIT(exception_entry(), ::testing::ExitedWithCode(1), "Invalid EFR value \\[00000100\\]");
}

TEST_F(RunLoopTest, ExceptionGoesToBasePlus0x20OrBaseWhenNested) {
  reset_k3000();
  creg.ISTP = 0x4000;
  PC = 0x1234;
  creg.EFR = 0x2;
  exception_entry();
  EXPECT_EQ(PC, 0x4020u);
  EXPECT_EQ(creg.NRP, 0x1234u);
  EXPECT_EQ(tsr_fields.exc, 1u);
  creg.EFR = 0x1;
  creg.exception_no_return = 1;
  creg.REP = 0x5550;
  exception_entry();
  EXPECT_EQ(PC, 0x5550u);
  EXPECT_EQ(creg.NRP, 0x1234u);  // not saved
}

struct ResetCase {
  void (*reset)();
  uint32_t little_endian;
  int32_t cpu_id, revision;
  uint32_t csr;
  uint32_t bank_shift, bank_mask, timer_mask;
};

TEST_F(RunLoopTest, ResetValuesPerGeneration) {
  const ResetCase cases[] = {
      {reset_k1000, 1, -1, -1, 0x00020100, 1, 3, 3},  {reset_k3000, 1, -1, -1, 0x0C020100, 2, 7, 7},
      {reset_k3000, 0, -1, -1, 0x0C020000, 2, 7, 7},  {reset_k3000, 1, 5, 3, 0x05030100, 2, 7, 7},
      {reset_k5000, 1, -1, -1, 0x02020100, 1, 7, 3},  {reset_lumet, 1, -1, -1, 0x02020100, 1, 7, 3},
      {reset_ferrin, 1, -1, -1, 0x10010100, 2, 7, 7},
  };
  for (const ResetCase& c : cases) {
    creg = ControlRegisters{};
    creg.CSR = c.little_endian << 8;
    csr_unpack();
    engine_opts.cpu_id = c.cpu_id;
    engine_opts.cpu_revision = c.revision;
    engine_opts.bank_index_shift = engine_opts.bank_index_mask = 0;
    c.reset();
    EXPECT_EQ(creg.CSR, c.csr);
    EXPECT_EQ(engine_opts.bank_index_shift, c.bank_shift);
    EXPECT_EQ(engine_opts.bank_index_mask, c.bank_mask);
    EXPECT_EQ(timer_tick_mask, c.timer_mask);
    EXPECT_EQ(creg.IER, 1u);
    EXPECT_EQ(creg.ier_effective, 1u);
    EXPECT_EQ(creg.IRP, 0xDEADBEECu);
    EXPECT_EQ(creg.NRP, 0xDEADBEECu);
    EXPECT_EQ(creg.ARP, 0xDEADBEEFu);
    EXPECT_EQ(creg.GFPGFR, 0x0700001Du);
    EXPECT_EQ(amr_block_field[0], 31u);
    EXPECT_EQ(amr_block_field[3], 31u);
  }
  // A bank geometry chosen by an option survives the reset.
  engine_opts.bank_index_shift = 1;
  engine_opts.bank_index_mask = 7;
  reset_k3000();
  EXPECT_EQ(engine_opts.bank_index_shift, 1u);
  std::signal(SIGSEGV, SIG_DFL);
  std::signal(SIGFPE, SIG_DFL);
  std::signal(SIGABRT, SIG_DFL);
  std::signal(SIGILL, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST_F(RunLoopTest, TimerRaisesItsEventAndRestartsTwoCyclesLater) {
  uint32_t raised = 0;
  static uint32_t* sink;
  sink = &raised;
  tick_event_hook = [](uint32_t event) { *sink = event; };
  timer_records[1] = {1, 2, 0};
  tick_update_active();
  timer_tick_mask = 3;
  for (uint32_t c = 0; c < 10; ++c) {
    tick_cycles(1);
    cycle_count += 1;
    drain_delayed_writes();
  }
  EXPECT_EQ(raised, 2u);
  EXPECT_EQ(timer_records[1].count, 0u);  // count 2 reached at cycle 8, cleared two cycles later
  tick_event_hook = nullptr;
  timer_records[1] = {};
  tick_update_active();
}

TEST_F(RunLoopTest, BankConflictsPerGeneration) {
  constexpr bool L = true, S = false;
  struct Case {
    const char* loop;
    uint32_t banks_option;  // a bank model option was given
    uint32_t mask, shift;   // bank geometry from an option; 0, 0 keeps the generation's
    Access a0, a1;
    uint32_t stall;
  };
  const Case cases[] = {
      // Eight 4-byte banks, whatever the geometry options say.
      {"k3000", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8000, 1, 0xF, L}, 0},    // two loads of one word
      {"k3000", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8020, 1, 0xF, L}, 1},    // 32 bytes apart
      {"k3000", 1, 3, 3, {0x8000, 1, 0xF, L}, {0x8020, 1, 0xF, L}, 1},
      {"k3000", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8004, 1, 0xF, L}, 0},    // neighbouring banks
      {"k3000", 1, 0, 0, {0x8000, 1, 0x1, S}, {0x8001, 1, 0x1, S}, 0},    // stores, other bytes
      {"k3000", 1, 0, 0, {0x8002, 1, 0x1, S}, {0x8002, 1, 0x1, S}, 1},    // stores, one byte
      {"k3000", 1, 0, 0, {0x8000, 1, 0x1, L}, {0x8001, 1, 0x1, S}, 1},    // load and store
      {"k3000", 1, 0, 0, {0x8000, 1, 0xFF, S}, {0x8004, 1, 0xF, S}, 0},   // bytes meet, banks do not
      {"k3000", 1, 0, 0, {0x8000, 1, 0xF, S}, {0x8020, 1, 0xF, S}, 1},    // other doublewords
      {"k3000", 0, 0, 0, {0x8000, 1, 0xF, L}, {0x8020, 1, 0xF, L}, 0},    // no bank model
      // Four 2-byte banks, no exemptions; the stall cycle follows.
      {"k1000", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8000, 1, 0xF, L}, 1},
      {"k1000", 1, 0, 0, {0x8000, 1, 0x3, L}, {0x8008, 1, 0x3, L}, 1},
      {"k1000", 1, 0, 0, {0x8000, 1, 0x3, L}, {0x8002, 1, 0x3, L}, 0},
      {"k1000", 0, 0, 0, {0x8000, 1, 0xF, L}, {0x8000, 1, 0xF, L}, 0},
      // The configured geometry, by default eight 2-byte banks; no exemptions.
      {"k5000", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8000, 1, 0xF, L}, 1},
      {"k5000", 1, 0, 0, {0x8000, 1, 0x3, L}, {0x8010, 1, 0x3, L}, 1},
      {"k5000", 1, 0, 0, {0x8000, 1, 0x3, L}, {0x8008, 1, 0x3, L}, 0},
      {"k5000", 1, 3, 3, {0x8000, 1, 0xFF, L}, {0x8008, 1, 0xFF, L}, 0},  // 8-byte banks
      {"k5000", 1, 3, 3, {0x8000, 1, 0xFF, L}, {0x8020, 1, 0xFF, L}, 1},
      {"lumet_fp", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8000, 1, 0xF, L}, 1},
      {"lumet_fp", 1, 3, 3, {0x8000, 1, 0xFF, S}, {0x8008, 1, 0xFF, S}, 0},
      {"fast", 1, 0, 0, {0x8000, 1, 0xF, L}, {0x8020, 1, 0xF, L}, 0},
  };
  for (const Case& c : cases) {
    for (uint32_t profiling : {0u, 1u}) {
      const LoopCase& l = loop_named(c.loop);
      SCOPED_TRACE("case " + std::to_string(&c - cases) + (profiling ? " with profiling" : ""));
      if (profiling)
        restart_profiling(l.isa, 1);
      else
        restart(l.isa);
      engine_opts.mem_banks = c.banks_option;
      engine_opts.bank_index_mask = c.mask;
      engine_opts.bank_index_shift = c.shift;
      packet_access[0] = c.a0;
      packet_access[1] = c.a1;
      place(kCodeBase, add_access_0, 0x04, true);
      PcStats last{};
      place(kCodeBase + 4, add_access_1, 0x40, false).pc_stats = profiling ? &last : nullptr;
      exit_at(kCodeBase + 8);
      l.reset();
      run(l.loop);
      EXPECT_EQ(stats_block.stall_by_cause[STALL_MEM], c.stall);
      EXPECT_EQ(cycle_count, 1.0 + c.stall);
      EXPECT_EQ(core_cycle_count, 1.0);
      EXPECT_EQ(last.bank_conflict_stalls, profiling ? c.stall : 0u);
      EXPECT_EQ(packet_data_accesses.count, 0u);
    }
  }
}

// The Lumet bank test lets a packet through when some region of the data cache holds its first
// access and not its second; the configured geometry applies otherwise (here eight 2-byte banks:
// 0x8000, 0x80F0, 0x8100, 0x9000, 0xA000 and 0x7FF0 all fall in bank 0).
TEST_F(RunLoopTest, LumetBankTestPassesPacketsThatLeaveADataCacheRegion) {
  constexpr bool L = true, S = false;
  cache_region regions[] = {{0x8000, 0x80FF, 0, 0}, {0x9000, 0x90FF, 0, 0}};
  struct Case {
    bool data_cache;
    uint32_t region_count;
    Access a0, a1;
    uint32_t stall;
  };
  const Case cases[] = {
      {false, 0, {0x8000, 1, 0x3, L}, {0xA000, 1, 0x3, L}, 1},  // no data cache
      {true, 0, {0x8000, 1, 0x3, L}, {0xA000, 1, 0x3, L}, 1},   // a data cache without regions
      {true, 2, {0x8000, 1, 0x3, L}, {0xA000, 1, 0x3, L}, 0},   // first inside, second outside
      {true, 2, {0x80F0, 1, 0x3, S}, {0x8100, 1, 0x3, L}, 0},   // last word of the region, first past it
      {true, 2, {0x8000, 1, 0x3, L}, {0x9000, 1, 0x3, S}, 0},   // two regions
      {true, 2, {0x9000, 1, 0x3, L}, {0x8000, 1, 0x3, L}, 0},
      {true, 2, {0x8000, 1, 0x3, L}, {0x8010, 1, 0x3, L}, 1},   // one region holds both
      {true, 2, {0xA000, 1, 0x3, L}, {0x8000, 1, 0x3, L}, 1},   // only the second inside
      {true, 2, {0x7FF0, 1, 0x3, S}, {0x80F0, 1, 0x3, S}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    restart(ISA_CFG_LUMET_FP);
    engine_opts.mem_banks = 1;
    cache data{};
    data.regions = regions;
    data.region_count = c.region_count;
    packet_access[0] = c.a0;
    packet_access[1] = c.a1;
    place(kCodeBase, add_access_0, 0x04, true);
    place(kCodeBase + 4, add_access_1, 0x40, false);
    exit_at(kCodeBase + 8);
    reset_lumet();
    l1d_cache = c.data_cache ? &data : nullptr;
    run(run_lumet_fp);
    l1d_cache = nullptr;
    EXPECT_EQ(stats_block.stall_by_cause[STALL_MEM], c.stall);
    EXPECT_EQ(cycle_count, 1.0 + c.stall);
    EXPECT_EQ(core_cycle_count, 1.0);
  }
}

TEST_F(RunLoopTest, PerPcCountsFollowProfiling) {
  // A 5-cycle NOP and one more packet: the NOP's record gets its issue cycle and its four cycles
  // without issue, the MVK its own cycle. -fast counts nothing.
  struct Case {
    const char* loop;
    uint32_t enabled;  // prof_enabled (profiling requested in every case)
    uint32_t nop_cycles, mvk_cycles;
  };
  const Case cases[] = {
      {"k1000", 1, 5, 1}, {"k3000", 1, 5, 1}, {"k5000", 1, 5, 1}, {"lumet_fp", 1, 5, 1},
      {"fast", 1, 0, 0},  {"k3000", 0, 0, 0}, {"lumet_fp", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loop) + (c.enabled ? " on" : " off"));
    const LoopCase& l = loop_named(c.loop);
    restart_profiling(l.isa, c.enabled);
    program({enc::nop(5), enc::mvk_s(0, 1, 1)});
    l.reset();
    run(l.loop);
    const PcStats* nop = insn_store_entry(kCodeBase)->pc_stats;
    const PcStats* mvk = insn_store_entry(kCodeBase + 4)->pc_stats;
    ASSERT_TRUE(nop && mvk);
    const uint32_t executed = c.nop_cycles ? 1 : 0;
    EXPECT_EQ(nop->executions, executed);
    EXPECT_EQ(nop->packet_cycles, c.nop_cycles);
    EXPECT_EQ(mvk->executions, executed);
    EXPECT_EQ(mvk->packet_cycles, c.mvk_cycles);
    EXPECT_EQ(cycle_count, 6.0);
  }
}

TEST_F(RunLoopTest, CrossPathStallIsChargedToTheReadingInstruction) {
  restart_profiling(ISA_CFG_K3000, 1);
  program({enc::mvk_s(1, 3, 4), enc::mvd_m(0, 4, 3, 1)});
  reset_k3000();
  run(run_k3000);
  const PcStats* mvd = insn_store_entry(kCodeBase + 4)->pc_stats;
  ASSERT_TRUE(mvd);
  EXPECT_EQ(mvd->executions, 1u);
  EXPECT_EQ(mvd->cross_path_stalls, 1u);
  EXPECT_EQ(mvd->packet_cycles, 2u);  // its cycle and the stall
  EXPECT_EQ(insn_store_entry(kCodeBase)->pc_stats->cross_path_stalls, 0u);
}

// Every loop, and the Ferrin loop, which reads branch_landed.
const LoopCase kLoopsAndFerrin[] = {
    kLoops[0], kLoops[1], kLoops[2], kLoops[3], kLoops[4],
    {"ferrin", ISA_CFG_FERRIN, reset_ferrin, run_ferrin},
};

// The branch r was decoded with the landing its loop needs: branch_landed posted only for the
// loop that reads it.
void expect_landing_variant_for(const LoopCase& l, const PredecodedInstruction& r, Handler flagged = exec_b_S,
                                Handler unflagged = exec_b_S_unflagged) {
  const bool flag = l.loop == run_ferrin;
  EXPECT_EQ(engine_opts.landing_flag_read, flag);
  EXPECT_EQ(r.handler, flag ? flagged : unflagged);
}

TEST_F(RunLoopTest, BranchLandedLastsUntilTheNextIssueCycle) {
  // B .S1 to 0x1040 and its five delay slots as one NOP; the target is the exit. The Ferrin loop,
  // which reads the flag, clears it when the cycle at the target starts; in the other loops the
  // landing does not post it (they never read it), and lands in the same cycle.
  for (const LoopCase& l : kLoopsAndFerrin) {
    SCOPED_TRACE(l.name);
    restart(l.isa);
    code({enc::b_disp(0, 16), enc::nop(5)});
    exit_at(kCodeBase + 0x40);
    l.reset();
    run(l.loop);
    EXPECT_EQ(PC, kCodeBase + 0x40);
    EXPECT_EQ(cycle_count, 6.0);
    EXPECT_EQ(branch_landed, 0u);
    expect_landing_variant_for(l, *insn_store_entry(kCodeBase));
  }
}

TEST_F(RunLoopTest, BranchLandingsEndNopCyclesAndTheLaterPostWins) {
  // A taken branch lands at the end of its fifth delay slot: PC becomes the target and the NOP
  // cycles still to run are dropped. At 0x1040 stands a packet that sets B5 and branches to the
  // exit at 0x1080 (landing there in cycle 12 when the packet issues in cycle 7).
  const struct {
    const char* name;
    std::initializer_list<uint32_t> words;
    bool k3000_forms;  // bnop: the K3000 generation's loops only
    double cycles;     // at the exit
    uint32_t b5;
  } cases[] = {
      {"landing ends a longer NOP", {enc::b_disp(0, 32), enc::nop(9)}, false, 6, 0},
      {"a NOP issued in the delay slots runs past the landing",
       {enc::b_disp(0, 32), enc::nop(2), enc::nop(9)}, false, 6, 0},
      {"bnop with more NOP cycles than delay slots", {enc::bnop(0, 32, 7)}, true, 6, 0},
      {"branch in the delay slots of a branch: each lands in turn",
       {enc::b_disp(0, 16), enc::b_disp(0, 32), enc::nop(9)}, false, 7, 1},
      {"two branches land in one cycle: the later one wins",
       {par(enc::b_disp(0, 16)), enc::b_disp(1, 32), enc::nop(9)}, false, 6, 0},
      {"two branches land in one cycle: the later one wins (other order)",
       {par(enc::b_disp(1, 32)), enc::b_disp(0, 16), enc::nop(9)}, false, 12, 1},
  };
  for (const auto& c : cases) {
    for (const LoopCase& l : kLoops) {
      if (c.k3000_forms && l.isa != ISA_CFG_K3000) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + l.name);
      restart(l.isa);
      code(c.words);
      code({par(enc::mvk_s(1, 5, 1)), enc::b_disp(0, 16), enc::nop(5)}, 0x40);
      exit_at(kCodeBase + 0x80);
      l.reset();
      run(l.loop);
      EXPECT_EQ(PC, kCodeBase + 0x80);
      EXPECT_EQ(cycle_count, c.cycles);
      EXPECT_EQ(core_cycle_count, c.cycles);
      EXPECT_EQ(reg_file[REG_B0 + 5], c.b5);
      EXPECT_EQ(nop_counter, 0u);
      EXPECT_EQ(branch_landed, 0u);  // these loops do not read it: no landing posts it
      if (c.k3000_forms)
        expect_landing_variant_for(l, *insn_store_entry(kCodeBase), exec_bnop_S, exec_bnop_S_unflagged);
      else
        expect_landing_variant_for(l, *insn_store_entry(kCodeBase));
    }
  }
}

TEST_F(RunLoopTest, InterruptWaitsForTheLandingAndReturnsToTheTarget) {
  // Interrupt 4 is pending from cycle 0; the branch of cycle 1 holds it off until the cycle in
  // which it lands, so the interrupt returns to the target. The entry's own six NOP cycles follow.
  for (RunFn loop : {run_k3000, run_fast}) {
    SCOPED_TRACE(loop == run_fast ? "fast" : "k3000");
    restart(ISA_CFG_K3000);
    code({enc::b_disp(0, 32), enc::nop(9)});
    exit_at(0x1800 + 4 * 32);
    reset_k3000();
    ksim_test::pend_interrupt_4();
    run(loop);
    EXPECT_EQ(creg.IRP, kCodeBase + 0x80);
    EXPECT_EQ(stats_block.interrupts[4], 1u);
    EXPECT_EQ(cycle_count, 6.0 + 6.0);
    EXPECT_EQ(nop_counter, 0u);
  }
}

TEST_F(RunLoopTest, UnitUseRowsAreClearedAsTheRingLeavesThem) {
  // Three one-cycle packets that write no register. The K3000 loop (which books the table) and the
  // Lumet loop clear the side A and B words of the rows of slots 0 to 2 as the ring leaves them;
  // the others leave the table alone.
  for (const LoopCase& l : kLoops) {
    SCOPED_TRACE(l.name);
    restart(l.isa);
    std::memset(unit_use_table, 0xFF, sizeof unit_use_table);
    program({enc::nop(), enc::nop(), enc::nop()});
    l.reset();
    run(l.loop);
    const bool clears = l.loop == run_k3000 || l.loop == run_lumet_fp;
    for (uint32_t row = 0; row < RING_SLOTS; ++row) {
      const uint32_t side_word = clears && row < 3 ? 0u : 0xFFFFFFFFu;
      EXPECT_EQ(unit_use_table[row][0], side_word) << row;
      EXPECT_EQ(unit_use_table[row][1], side_word) << row;
      EXPECT_EQ(unit_use_table[row][2], 0xFFFFFFFFu) << row;
    }
  }
}

// A record that posts a delayed write and a delayed call with one latency, and what the call saw.
uint32_t stage_latency;
uint32_t probe_word;
struct StageSeen {
  uint32_t calls, insts_executed, probe_word;
  const PredecodedInstruction* insn;
} stage_seen;
void probe_stage() {
  stage_seen.calls++;
  stage_seen.insts_executed = insts_executed;
  stage_seen.probe_word = probe_word;
  stage_seen.insn = cur_insn;
}
void post_probe_stage() {
  post_delayed_write(&probe_word, 7, stage_latency);
  post_delayed_call(probe_stage, stage_latency);
}

TEST_F(RunLoopTest, DelayedStagesRunAtTheEndOfTheCycleBeforeTheirSlot) {
  // A stage posted with latency L in cycle 0 runs at the end of cycle L - 1, after that cycle's
  // commit, with cur_insn set to the posting record. Only the floating-point loops run stages.
  for (const LoopCase& l : kLoops) {
    for (uint32_t latency : {1u, 3u}) {
      SCOPED_TRACE(std::string(l.name) + " latency " + std::to_string(latency));
      restart(l.isa);
      code({enc::nop(), enc::nop(), enc::nop()}, 4);
      exit_at(kCodeBase + 16);
      const PredecodedInstruction& poster = place(kCodeBase, post_probe_stage, 0x08, false);
      stage_latency = latency;
      probe_word = 0;
      stage_seen = {};
      l.reset();
      run(l.loop);
      const bool runs_stages = l.loop == run_k5000 || l.loop == run_lumet_fp;
      EXPECT_EQ(probe_word, 7u);
      ASSERT_EQ(stage_seen.calls, runs_stages ? 1u : 0u);
      if (!runs_stages) continue;
      EXPECT_EQ(stage_seen.insts_executed, latency);
      EXPECT_EQ(stage_seen.probe_word, 7u);
      EXPECT_EQ(stage_seen.insn, &poster);
      EXPECT_EQ(delayed_call_ring.count[latency], 0u);
    }
  }
}

TEST_F(RunLoopTest, LumetTakesPendingExceptionsWhenEnabled) {
  // The exception vector (ISTP + 0x20) is the exit; otherwise the run ends after three NOPs.
  struct Case {
    uint32_t gee, nmie, pending;
    bool taken;
    uint32_t efr, pending_after;
  };
  const Case cases[] = {
      {0, 1, 0x3, false, 0, 0x3},                          // exceptions not enabled
      {1, 0, 0xC0000002u, true, 0x2, 0xC0000000u},         // 30 and 31 wait for NMIE
      {1, 1, 0xC0000002u, true, 0xC0000002u, 0},
      {1, 0, 0x40000000u, false, 0, 0x40000000u},          // nothing to take yet: the run goes on
      {1, 1, 0x40000000u, true, 0x40000000u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    restart(ISA_CFG_LUMET_FP);
    code({enc::nop(), enc::nop(), enc::nop()});
    exit_at(c.taken ? 0x1820 : kCodeBase + 12);
    reset_lumet();
    creg.ISTP = 0x1800;
    tsr_fields.gee = c.gee;
    creg.ier_effective = c.nmie ? 3 : 1;
    creg.pending_exceptions = c.pending;
    run(run_lumet_fp);
    EXPECT_EQ(PC, c.taken ? 0x1820u : kCodeBase + 12);
    EXPECT_EQ(creg.EFR, c.efr);
    EXPECT_EQ(creg.pending_exceptions, c.pending_after);
    if (c.taken) {
      EXPECT_EQ(creg.NRP, kCodeBase + 4);  // taken at the end of the first cycle
      EXPECT_EQ(cycle_count, 7.0);         // then six cycles without issue
    }
  }
}

TEST(RunSignals, FatalSignalReportsThePcs) {
  EXPECT_EXIT(
      {
        PC = 0x1234;
        previous_pc = 0x1230;
        fatal_signal_handler(SIGSEGV);
      },
      ::testing::ExitedWithCode(1),
      "Fatal simulator error detected\nCurrent  PC = 00001234\nPrevious PC = 00001230\n");
}

TEST(RunSignals, SecondControlCWithinThreeMillionCyclesEnds) {
  EXPECT_EXIT(
      {
        last_interrupt_cycle = 0;
        last_interrupt_host_ns = 0;
        cycle_count = 0;
        core_cycle_count = 0;
        stall_status = 0x10;
        PC = 0x40;
        previous_pc = 0x3C;
        interrupt_signal_handler(SIGINT);
        cycle_count = 2999998;
        interrupt_signal_handler(SIGINT);
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(1),
      "\\*\\* Simulation currently at\n     Stall:      = 00000010\n     Core cycle:          0\n"
      "     Cycle:               0\n     Current  PC = 00000040\n     Previous PC = 0000003c\n"
      "\\*\\* Press Control-C again within 3M cycles to terminate\n");
}

TEST(RunSignals, ControlCsFarApartBothPrint) {
  EXPECT_EXIT(
      {
        last_interrupt_cycle = 0;
        last_interrupt_host_ns = 0;
        cycle_count = 10;
        interrupt_signal_handler(SIGINT);
        last_interrupt_host_ns -= 3000000000;  // three seconds of host time later
        cycle_count = 3000100;
        interrupt_signal_handler(SIGINT);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "Cycle:              10\n(.|\n)*Cycle:         3000100\n");
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace
