// With engine_opts.results_at_once the decoder gives an unconditional packet's last record the
// handler variant that writes a latency-1 register result at once when the slot drained at the
// cycle's end is empty. Each case runs a hand-made program in every loop that allows it, once with
// the ring only and once with the variants; everything the two runs leave behind must be the same.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/run_loop.h"
#include "sim/engine/tests/run_loop_fixture.h"
#include "sim/isa/unconditional_variants.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/int_encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

constexpr uint32_t kData = 0x1C00;  // the words the loads and stores of the cases use
constexpr uint32_t kDataWords = 4;

using enc::b_disp;
using enc::nop;

uint32_t par(uint32_t word) { return word | 1; }

// The forms of the cases: side 0 (A) unless given, registers below 16 (the first generation has
// no more).
uint32_t add_l(uint32_t dst, uint32_t src1, uint32_t src2, uint32_t side = 0) {
  return enc::l_op(0x03).dst(dst).src1(src1).src2(src2).side(side);
}
uint32_t add_s(uint32_t dst, uint32_t src1, uint32_t src2) { return enc::Word(0x1E0).dst(dst).src1(src1).src2(src2); }
uint32_t add_d(uint32_t dst, uint32_t src1, uint32_t src2) { return enc::d_op(0x10).dst(dst).src1(src1).src2(src2); }
// ADD .L1 A<src1>, A<src2>, A<dst+1>:A<dst> (dst even): the 40-bit sum of two words.
uint32_t add_long(uint32_t dst, uint32_t src1, uint32_t src2) {
  return enc::Word(0x478).dst(dst).src1(src1).src2(src2);
}
uint32_t sadd(uint32_t dst, uint32_t src1, uint32_t src2) { return enc::Word(0x278).dst(dst).src1(src1).src2(src2); }
uint32_t mpy(uint32_t dst, uint32_t src1, uint32_t src2) { return enc::Word(0xC80).dst(dst).src1(src1).src2(src2); }
uint32_t addk(uint32_t dst, int32_t k) { return enc::addk_s(k).dst(dst); }
uint32_t cmpltu(uint32_t dst, uint32_t src1, uint32_t src2) {
  return enc::l_op(0x5F).dst(dst).src1(src1).src2(src2);
}
// LDW/STW A<data>, *+A<base>[word].
uint32_t ldw(uint32_t data, uint32_t base, uint32_t word) { return enc::ldst(enc::OP_LDW, 0, 0, 0, data, base, word, 1); }
uint32_t stw(uint32_t data, uint32_t base, uint32_t word) { return enc::ldst(enc::OP_STW, 0, 0, 0, data, base, word, 1); }
// A1 = 5, A2 = 7, A10 = kData.
const std::vector<uint32_t> kOperands = {enc::mvk_s(0, 1, 5), enc::mvk_s(0, 2, 7), enc::mvk_s(0, 10, kData)};

std::vector<uint32_t> with_operands(std::vector<uint32_t> words) {
  words.insert(words.begin(), kOperands.begin(), kOperands.end());
  return words;
}
// A program: `first` from the code base, NOPs up to code base + 0x40, then `there`.
std::vector<uint32_t> at_0x40(std::vector<uint32_t> first, std::vector<uint32_t> there) {
  first.resize(16, enc::nop());
  first.insert(first.end(), there.begin(), there.end());
  return first;
}

// What a run leaves behind.
struct Outcome {
  std::vector<uint32_t> regs, data;
  std::vector<std::pair<uint32_t*, uint32_t>> ring;  // every slot's entries from the current one on
  std::vector<uint8_t> creg, csr, stats;
  uint64_t cycles, core_cycles, insts;
  uint32_t pc, slot, last_records;

  template <typename T>
  static std::vector<uint8_t> bytes(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
  }
};

bool is_last_variant(Handler h) {
  for (const UnconditionalVariant& v : unconditional_variants())
    if (v.last && v.last == h) return true;
  return false;
}

struct Case {
  const char* name;
  std::vector<uint32_t> words;
  uint32_t exit_at;             // exit address (0: the word after the program)
  std::function<void()> setup;  // after the reset
  std::function<void()> check;  // after the run with the variants
};

struct Loop {
  const char* name;
  uint32_t isa;
  void (*reset)();
  RunFn run;
  bool profiling;
};

class ResultsAtOnceTest : public RunLoopTest {
 protected:
  Outcome run_case(const Case& c, const Loop& l, bool at_once) {
    if (l.profiling)
      restart_profiling(l.isa, 1);
    else
      restart(l.isa);
    engine_opts.results_at_once = at_once;
    for (size_t w = 0; w < c.words.size(); ++w) mem_->poke32(kCodeBase + 4 * w, c.words[w]);
    for (uint32_t w = 0; w < kDataWords; ++w) mem_->poke32(kData + 4 * w, 0x1000 + w);
    exit_at(c.exit_at ? c.exit_at : kCodeBase + 4 * static_cast<uint32_t>(c.words.size()));
    l.reset();
    if (c.setup) c.setup();
    run(l.run);
    if (at_once && c.check) c.check();

    Outcome o{};
    o.regs.assign(reg_file, reg_file + REG_COUNT + 1);
    for (uint32_t w = 0; w < kDataWords; ++w) o.data.push_back(mem_->peek32(kData + 4 * w));
    for (uint32_t latency = 0; latency < RING_SLOTS; ++latency) {
      const uint32_t slot = (cur_ring_slot + latency) & RING_SLOT_MASK;
      for (uint32_t k = 0; k < ring_slot_entries(slot); ++k)
        o.ring.emplace_back(delayed_write_ring.slot[slot].entry[k].dst, delayed_write_ring.slot[slot].entry[k].value);
      o.ring.emplace_back(nullptr, latency);  // the slot's end
    }
    o.creg = Outcome::bytes(creg);
    o.csr = Outcome::bytes(csr_fields);
    sync_stats_cycles();
    o.stats = Outcome::bytes(stats_block);
    o.cycles = cycle_count;
    o.core_cycles = core_cycle_count;
    o.insts = insts_executed;
    o.pc = PC;
    o.slot = cur_ring_slot;
    for (size_t w = 0; w < c.words.size(); ++w) {
      const PredecodedInstruction* r = insn_store_entry(kCodeBase + 4 * static_cast<uint32_t>(w));
      if (r->pc == kCodeBase + 4 * w && is_last_variant(r->handler)) ++o.last_records;
    }
    engine_opts.results_at_once = false;
    return o;
  }
};

void expect_same(const Outcome& ring, const Outcome& at_once) {
  for (uint32_t i = 0; i < ring.regs.size(); ++i) EXPECT_EQ(ring.regs[i], at_once.regs[i]) << "register " << i;
  EXPECT_EQ(ring.data, at_once.data);
  EXPECT_TRUE(ring.ring == at_once.ring) << "ring entries differ";
  EXPECT_TRUE(ring.creg == at_once.creg) << "control registers differ";
  EXPECT_TRUE(ring.csr == at_once.csr) << "CSR fields differ";
  EXPECT_TRUE(ring.stats == at_once.stats) << "statistics differ";
  EXPECT_EQ(ring.cycles, at_once.cycles);
  EXPECT_EQ(ring.core_cycles, at_once.core_cycles);
  EXPECT_EQ(ring.insts, at_once.insts);
  EXPECT_EQ(ring.pc, at_once.pc);
  EXPECT_EQ(ring.slot, at_once.slot);
  EXPECT_EQ(ring.last_records, 0u);
}

TEST_F(ResultsAtOnceTest, LastRecordsWritingAtOnceLeaveWhatTheRingLeaves) {
  const Case cases[] = {
      // A3 = 12 into an empty slot, read by the next packets.
      {"empty slot, read by the next packets", with_operands({add_l(3, 1, 2), add_s(4, 3, 3), add_d(5, 4, 3), nop()}),
       0, nullptr, [] {
         EXPECT_EQ(reg_file[3], 12u);
         EXPECT_EQ(reg_file[5], 36u);
       }},
      // An earlier record of the packet posts A3 into the slot first: the add's later post wins.
      {"an earlier record of the packet writes the register",
       with_operands({par(enc::mvk_s(0, 3, 1)), add_l(3, 1, 2), add_s(4, 3, 3), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 24u); }},
      // MPY's A3 (two cycles) lands with the add's A3: the add, posted later, wins.
      {"a multiply lands in the same register in that cycle",
       with_operands({mpy(3, 1, 2), add_l(3, 1, 2), add_s(4, 3, 3), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 24u); }},
      // MPY's A6 lands in the add's cycle: the slot holds an entry, both land.
      {"a multiply lands in another register in that cycle",
       with_operands({mpy(6, 1, 2), add_l(3, 1, 2), add_s(4, 3, 6), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 47u); }},
      // The load's A3 lands at the end of the fourth cycle after it, with the add's A3.
      {"a load lands in the same register in that cycle",
       with_operands({ldw(3, 10, 0), enc::nop(3), add_l(3, 1, 2), add_s(4, 3, 3), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 24u); }},
      {"a load lands in another register in that cycle",
       with_operands({ldw(6, 10, 1), enc::nop(3), add_l(3, 1, 2), add_s(4, 3, 6), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 12u + 0x1001u); }},
      // A store of the packet reads A3 before the last record's result lands.
      {"a store of the packet reads the register",
       with_operands({enc::mvk_s(0, 3, 0x77), par(stw(3, 10, 0)), add_l(3, 1, 2), stw(3, 10, 1), nop()}), 0,
       nullptr, [this] {
         EXPECT_EQ(mem_->peek32(kData), 0x77u);
         EXPECT_EQ(mem_->peek32(kData + 4), 12u);
       }},
      // The records of a packet read their operands before any result of it lands.
      {"an earlier record of the packet reads the register",
       with_operands({enc::mvk_s(0, 3, 1), par(add_l(4, 3, 3)), add_s(3, 1, 2), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 2u); }},
      {"a later record of the packet reads an earlier one's register",
       with_operands({enc::mvk_s(0, 3, 1), par(add_l(3, 1, 2)), par(add_s(4, 3, 3)), add_d(5, 3, 3), nop()}), 0,
       nullptr, [] {
         EXPECT_EQ(reg_file[4], 2u);
         EXPECT_EQ(reg_file[5], 2u);
       }},
      // Long results: both words at once, or both posted after an earlier entry for the odd word.
      {"a long result", with_operands({add_long(4, 1, 2), add_s(6, 4, 5), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[6], 12u); }},
      {"a long result after a write of its odd word",
       with_operands({enc::mvk_s(0, 5, 9), par(enc::mvk_s(0, 5, 3)), add_long(4, 1, 2), add_s(6, 4, 5), nop()}), 0,
       nullptr, [] { EXPECT_EQ(reg_file[5], 0u); }},
      // The saturation flag still goes through the ring, a cycle after the result.
      {"a saturating add",
       with_operands({enc::mvk_s(0, 3, -1), enc::mvklh_s(0, 3, 0x7FFF), sadd(4, 3, 3), add_s(5, 4, 4), nop()}), 0,
       nullptr, [] {
         EXPECT_EQ(reg_file[4], 0x7FFFFFFFu);
         EXPECT_EQ(csr_fields.sat, 1u);
       }},
      // ADDK reads its destination.
      {"addk", with_operands({enc::mvk_s(0, 3, 3), addk(3, 5), addk(3, 5), cmpltu(4, 1, 3), nop()}), 0, nullptr,
       [] {
         EXPECT_EQ(reg_file[3], 13u);
         EXPECT_EQ(reg_file[4], 1u);
       }},
      // A conditional last record keeps the ring.
      {"conditional last records",
       with_operands({add_l(3, 1, 2) | enc::A1 << 28, add_l(4, 1, 2) | enc::NOT_A1 << 28, nop()}), 0, nullptr,
       [] {
         EXPECT_EQ(reg_file[3], 12u);
         EXPECT_EQ(reg_file[4], 0u);
       }},
      // A multi-cycle NOP after the result.
      {"a NOP run after it", with_operands({add_l(3, 1, 2), enc::nop(5), add_s(4, 3, 3), nop()}), 0, nullptr,
       [] { EXPECT_EQ(reg_file[4], 24u); }},
      // The branch lands at the end of the add's cycle (its fifth delay slot).
      {"a branch lands in that cycle",
       at_0x40(with_operands({b_disp(0, 16), enc::nop(4), add_l(3, 1, 2)}), {add_s(4, 3, 3), nop()}), kCodeBase + 0x48,
       nullptr, [] { EXPECT_EQ(reg_file[4], 24u); }},
      // Interrupt 4 is taken at the end of a cycle whose last record wrote at once.
      {"an interrupt is taken after that cycle",
       with_operands({add_l(3, 1, 2), add_s(4, 3, 3), add_d(5, 4, 3), add_l(6, 5, 4), add_s(7, 6, 5), add_d(8, 7, 6),
                      add_l(9, 8, 7), add_s(11, 9, 8), nop()}),
       0x1800 + 4 * 32, [] { ksim_test::pend_interrupt_4(); },
       [] { EXPECT_EQ(stats_block.interrupts[4], 1u); }},
  };
  const Loop loops[] = {
      {"k3000", ISA_CFG_K3000, reset_k3000, run_k3000, false},
      {"k3000 per-PC", ISA_CFG_K3000, reset_k3000, run_k3000, true},
      {"fast", ISA_CFG_K3000, reset_k3000, run_fast, false},
      {"k1000", ISA_CFG_K1000, reset_k1000, run_k1000, false},
      {"k5000", ISA_CFG_K5000, reset_k5000, run_k5000, false},
      {"lumet_fp", ISA_CFG_LUMET_FP, reset_lumet, run_lumet_fp, false},
  };
  for (const Loop& l : loops) {
    uint32_t last_records = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + l.name);
      const Outcome ring = run_case(c, l, false);
      const Outcome at_once = run_case(c, l, true);
      expect_same(ring, at_once);
      last_records += at_once.last_records;
    }
    // The variants ran: every case but one has unconditional last records that write a register.
    EXPECT_GE(last_records, 20u) << l.name;
  }
}

}  // namespace
