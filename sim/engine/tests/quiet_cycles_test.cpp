// The K3000 loop and the fast loop skip the end-of-cycle steps while nothing is due and pass quiet
// NOP cycles in bulk. Each case runs a program twice: as the loops run it, and with every step
// taken in every cycle (a -pemmet hook that does nothing keeps work due in every cycle, so neither
// shortcut is ever taken); everything the run leaves behind must be the same.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/run_loop.h"
#include "sim/engine/tests/run_loop_fixture.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/int_encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

constexpr uint32_t kVectors = 0x1800;  // ISTP of the cases that take interrupts
constexpr uint32_t kData = 0x1C00;     // what the cases with stores write
constexpr uint32_t kDataWords = 4;

// MVC .S2 B<src>, <control register number>.
uint32_t mvc_to(uint32_t creg_number, uint32_t src) { return 0x3A2u | src << 18 | creg_number << 23; }
// SADD .L1 A<src1>, A<src2>, A<dst>.
uint32_t sadd_l(uint32_t dst, uint32_t src1, uint32_t src2) {
  return enc::Word(0x278).dst(dst).src1(src1).src2(src2);
}
// SMPY .M1 A<src1>, A<src2>, A<dst> (saturates 0x8000 * 0x8000).
uint32_t smpy_m(uint32_t dst, uint32_t src1, uint32_t src2) {
  return enc::Word(0xD00).dst(dst).src1(src1).src2(src2);
}
// MVC .S2X A5, CSR with A5 as given (the CSR move marks CSR for unpacking at issue).
uint32_t mvc_a5_to_csr() { return 0x3A2u | 1u << 12 | 5u << 18 | 1u << 23; }

// Enables maskable interrupt `level` (and NMIE) with GIE set; vectors from kVectors.
void enable_interrupt(uint32_t level) {
  creg.ISTP = kVectors;
  creg.ier_effective = creg.IER = 0x3 | 1u << level;
  creg.gie_check = 1;
  csr_fields.gie = 1;
}

// What a run leaves behind, by name.
struct Snapshot {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
  template <typename T>
  void add(const char* name, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    parts.emplace_back(name, std::vector<uint8_t>(p, p + sizeof value));
  }
};

void no_invalidation() {}

std::vector<double> interval_closes;
void record_interval_close() { interval_closes.push_back(cycle_count); }

Snapshot observe(uint32_t code_words) {
  Snapshot s;
  s.add("cycle_count", cycle_count);
  s.add("core_cycle_count", core_cycle_count);
  sync_stats_cycles();
  s.add("stats_block", stats_block);
  s.add("engine_stats", engine_stats);
  s.add("insts_executed", insts_executed);
  s.add("PC", PC);
  s.add("previous_pc", previous_pc);
  s.add("nop_counter", nop_counter);
  s.add("cur_ring_slot", cur_ring_slot);
  s.add("reg_file", reg_file);
  s.add("creg", creg);
  s.add("csr_fields", csr_fields);
  s.add("amr_mode", amr_mode);
  s.add("unit_use_table", unit_use_table);
  s.add("delayed_write_ring.tail", delayed_write_ring.tail);
  s.add("timer_records", timer_records);
  s.add("branch_landed", branch_landed);
  s.add("path_branch_flag", path_branch_flag);
  s.add("packet_units", packet_units);
  for (uint32_t w = 0; w < code_words; ++w) {
    const PredecodedInstruction* r = insn_store_entry(0x1000 + 4 * w);
    if (r->pc == 0x1000 + 4 * w && r->pc_stats) s.add("pc_stats", *r->pc_stats);
  }
  const double* closes = interval_closes.data();
  for (size_t i = 0; i < interval_closes.size(); ++i) s.add("interval close", closes[i]);
  return s;
}

struct Case {
  const char* name;
  std::vector<uint32_t> words;
  uint32_t exit_at;  // exit address (0: the word after the program)
  std::function<void()> setup;  // after the reset
  std::function<void()> cleanup;
  std::function<void()> check;  // after the run as the loops run it
};

class QuietCyclesTest : public RunLoopTest {
 protected:
  Snapshot run_case(const Case& c, RunFn loop, bool exact, bool profiling, double interval) {
    if (profiling)
      restart_profiling(ISA_CFG_K3000, 1);
    else
      restart(ISA_CFG_K3000);
    for (size_t w = 0; w < c.words.size(); ++w) mem_->poke32(kCodeBase + 4 * w, c.words[w]);
    exit_at(c.exit_at ? c.exit_at : kCodeBase + 4 * static_cast<uint32_t>(c.words.size()));
    pemmet_invalidate_hook = exact ? no_invalidation : nullptr;
    interval_closes.clear();
    engine_opts.time_prof = interval > 0;
    engine_opts.time_prof_interval = interval;
    interval_close_hook = interval > 0 ? record_interval_close : nullptr;
    reset_k3000();
    if (c.setup) c.setup();
    run(loop);
    if (!exact && c.check) c.check();
    Snapshot s = observe(static_cast<uint32_t>(c.words.size()) + 1);
    for (uint32_t w = 0; w < kDataWords; ++w) s.add("data", mem_->peek32(kData + 4 * w));
    pemmet_invalidate_hook = nullptr;
    interval_close_hook = nullptr;
    if (c.cleanup) c.cleanup();
    return s;
  }
};

void expect_same(const Snapshot& quick, const Snapshot& exact) {
  ASSERT_EQ(quick.parts.size(), exact.parts.size());
  for (size_t i = 0; i < quick.parts.size(); ++i)
    EXPECT_TRUE(quick.parts[i].second == exact.parts[i].second) << quick.parts[i].first << " differs";
}

// A program: `first` from kCodeBase, NOPs up to kCodeBase + 0x40, then `there`.
std::vector<uint32_t> at_0x40(std::vector<uint32_t> first, std::initializer_list<uint32_t> there) {
  first.resize(16, enc::nop());
  first.insert(first.end(), there);
  return first;
}

TEST_F(QuietCyclesTest, SkippedCyclesLeaveWhatEveryCycleLeaves) {
  using namespace enc;
  const Case cases[] = {
      {"plain NOPs", {nop(9), nop(5), mvk_s(0, 1, 1), nop(9)}, 0, nullptr, nullptr, nullptr},
      // MVD lands three cycles into the NOP; the MVK after it reads nothing of it.
      {"delayed write lands mid-NOP",
       {mvk_s(1, 7, 0x55), mvd_m(0, 6, 7, 1), nop(9), mvd_m(0, 5, 6), nop(3), nop(9)}, 0, nullptr,
       nullptr, [] { EXPECT_EQ(reg_file[5], 0x55u); }},
      // The branch lands in the NOP 9 of its delay slots and ends it.
      {"branch lands mid-NOP", {b_disp(0, 16), nop(9)}, kCodeBase + 0x40, nullptr, nullptr, nullptr},
      // The branch's delay slots are packets, the last one with a store: it lands in a cycle
      // without NOP cycles, and the next packet comes from its target.
      {"branch lands after packets in its delay slots",
       at_0x40({b_disp(0, 16), mvk_s(0, 10, kData), mvk_s(0, 1, 0x66), mvk_s(0, 2, 2), mvk_s(0, 3, 3),
                ldst(OP_STW, 0, 0, 0, 1, 10, 0, 1), mvk_s(0, 4, 4)},
               {mvk_s(0, 5, 5), nop(3)}),
       kCodeBase + 0x48, nullptr, nullptr, [this] {
         EXPECT_EQ(reg_file[4], 0u);
         EXPECT_EQ(reg_file[5], 5u);
         EXPECT_EQ(mem_->peek32(kData), 0x66u);
       }},
      // Two branches land in consecutive cycles: the second ends the NOP 9 issued at the first
      // one's target.
      {"branches land in consecutive NOP cycles",
       at_0x40({b_disp(0, 16), b_disp(0, 24), nop(9)}, {nop(9), mvk_s(1, 5, 1)}), kCodeBase + 0x60,
       nullptr, nullptr, [] { EXPECT_EQ(reg_file[REG_B0 + 5], 0u); }},
      // Two branches of one packet land in one cycle: the later one's target.
      {"two branches land in one cycle",
       at_0x40({b_disp(0, 16) | 1, b_disp(1, 24), nop(9)}, {mvk_s(1, 5, 1), nop(9)}), kCodeBase + 0x60,
       nullptr, nullptr, [] { EXPECT_EQ(reg_file[REG_B0 + 5], 0u); }},
      // A write lands inside the NOP cycles of a branch's delay slots, a cycle before the branch.
      {"write lands in a branch's NOP", {mvk_s(1, 7, 0x55), b_disp(0, 16), mvd_m(0, 6, 7, 1), nop(9)},
       kCodeBase + 0x40, nullptr, nullptr, [] { EXPECT_EQ(reg_file[6], 0x55u); }},
      // Saturation: CSR.SAT through the ring, one cycle after the result.
      {"saturation lands mid-NOP",
       {mvk_s(0, 3, -1), mvklh_s(0, 3, 0x7FFF), mvk_s(0, 4, 1), sadd_l(5, 3, 4), nop(9)}, 0, nullptr,
       nullptr, [] { EXPECT_EQ(csr_fields.sat, 1u); }},
      // A saturating multiply: CSR.SAT lands two cycles into the NOP's own cycles, so the quiet run
      // ends on the work it makes due with NOP cycles still to go.
      {"saturation lands inside a quiet NOP run", {mvk_s(0, 3, -0x8000), smpy_m(5, 3, 3), nop(9)}, 0,
       nullptr, nullptr, [] {
         EXPECT_EQ(csr_fields.sat, 1u);
         EXPECT_EQ(reg_file[5], 0x7FFFFFFFu);
       }},
      // The same with the NOP ending around the landing, and CSR read right after it.
      {"saturation lands at the end of a NOP (2)",
       {mvk_s(0, 3, -0x8000), smpy_m(5, 3, 3), nop(2), mvc_from(1).dst(6), nop(5)}, 0, nullptr,
       nullptr, nullptr},
      {"saturation lands at the end of a NOP (3)",
       {mvk_s(0, 3, -0x8000), smpy_m(5, 3, 3), nop(3), mvc_from(1).dst(6), nop(5)}, 0, nullptr,
       nullptr, nullptr},
      {"saturation lands at the end of a NOP (4)",
       {mvk_s(0, 3, -0x8000), smpy_m(5, 3, 3), nop(4), mvc_from(1).dst(6), nop(5)}, 0, nullptr,
       nullptr, nullptr},
      // CSR written at issue and unpacked in that cycle.
      {"MVC to CSR before a NOP", {mvk_s(0, 5, 1), mvc_a5_to_csr(), nop(9)}, 0, nullptr, nullptr,
       [] { EXPECT_EQ(csr_fields.gie, 1u); }},
      // MVC to ISR right before a multi-cycle NOP: interrupt 4 is taken inside the NOP.
      {"MVC to ISR during a NOP",
       {mvk_s(1, 5, 0x10), mvc_to(2, 5), nop(9), nop(9), nop(9)}, kVectors + 4 * 32,
       [] { enable_interrupt(4); }, nullptr, [] { EXPECT_EQ(stats_block.interrupts[4], 1u); }},
      // The same with interrupts disabled: IFR stays set, nothing is taken.
      {"MVC to ISR, interrupts off", {mvk_s(1, 5, 0x10), mvc_to(2, 5), nop(9), nop(9)}, 0, nullptr,
       nullptr, [] { EXPECT_EQ(creg.IFR, 0x10u); }},
      // MVC to ICR clears a pending flag during a NOP.
      {"MVC to ICR during a NOP",
       {mvk_s(1, 5, 0x20), mvc_to(2, 5), nop(3), mvc_to(3, 5), nop(9), nop(9)}, 0, nullptr, nullptr,
       [] { EXPECT_EQ(creg.IFR, 0u); }},
      // Timer 0 reaches its period inside a NOP; its event is interrupt 4.
      {"timer interrupt during a NOP", {nop(9), nop(9), nop(9), nop(9), nop(9)}, kVectors + 4 * 32,
       [] {
         enable_interrupt(4);
         event_int_map[1] = 4;
         timer_records[0] = {1, 3, 0};
         timer_tick_mask = 3;
         tick_update_active();
       },
       [] {
         event_int_map[1] = 0;
         timer_records[0] = {};
         tick_update_active();
       },
       [] { EXPECT_EQ(stats_block.interrupts[4], 1u); }},
      // Stores reach memory at the end of their packet's cycle (both loops leave them to the test
      // that ends the cycle): the next packet reads the byte, a load beside a store reads the old
      // word, .D1 writes before .D2, a store beside an MVC that makes work due, a store before a
      // multi-cycle NOP.
      {"store, then a load of it",
       {mvk_s(0, 10, kData), mvk_s(0, 1, 0x77), ldst(OP_STB, 0, 0, 0, 1, 10, 5, 1),
        ldst(OP_LDBU, 0, 0, 0, 2, 10, 5, 1), nop(5)},
       0, nullptr, nullptr, [this] {
         EXPECT_EQ(reg_file[2], 0x77u);
         EXPECT_EQ(mem_->peek32(kData + 4), 0x7700u);
       }},
      {"two stores in one packet, .D2 first",
       {mvk_s(0, 10, kData) | 1, mvk_s(1, 10, kData), mvk_s(0, 1, 0x11) | 1, mvk_s(1, 1, 0x22),
        mvk_s(0, 3, 0x44) | 1, mvk_s(1, 3, 0x55), ldst(OP_STW, 0, 0, 0, 3, 10, 0, 1),
        ldst(OP_STW, 0, 1, 1, 1, 10, 0, 1) | 1, ldst(OP_STW, 0, 0, 0, 1, 10, 0, 1),
        ldst(OP_LDW, 0, 0, 0, 4, 10, 0, 1) | 1, ldst(OP_STW, 0, 1, 1, 3, 10, 0, 1), nop(9)},
       0, nullptr, nullptr, [this] {
         EXPECT_EQ(reg_file[4], 0x22u);  // the .D2 word, written after the .D1 word
         EXPECT_EQ(mem_->peek32(kData), 0x55u);
       }},
      {"store beside an MVC to CSR",
       {mvk_s(0, 10, kData), mvk_s(0, 5, 1), mvk_s(0, 1, 0x33),
        ldst(OP_STW, 0, 0, 0, 1, 10, 2, 1) | 1, mvc_a5_to_csr(), nop(9), nop(9)},
       0, nullptr, nullptr, [this] {
         EXPECT_EQ(csr_fields.gie, 1u);
         EXPECT_EQ(mem_->peek32(kData + 8), 0x33u);
       }},
  };
  const struct {
    const char* name;
    RunFn loop;
    bool profiling;
    double interval;
  } variants[] = {
      {"k3000", run_k3000, false, 0},        {"k3000 per-PC", run_k3000, true, 0},
      {"k3000 -time_prof 4", run_k3000, false, 4}, {"k3000 -time_prof 1", run_k3000, true, 1},
      {"fast", run_fast, false, 0},          {"fast -time_prof 3", run_fast, false, 3},
  };
  for (const Case& c : cases) {
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(c.name) + ", " + v.name);
      const Snapshot quick = run_case(c, v.loop, false, v.profiling, v.interval);
      const Snapshot exact = run_case(c, v.loop, true, v.profiling, v.interval);
      expect_same(quick, exact);
    }
  }
}

}  // namespace
