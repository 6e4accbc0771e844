// The `_always` handler variants: each does exactly what its handler does for an unconditional
// record and for a record whose condition holds (same ring entries in the same slots and order,
// same saturation and stall marks), and the decoder installs one only in a record decoded with
// pred_always. The `_last` variants: each writes at once what the `_always` one's entries of the
// slot drained at the cycle's end would write there, when that slot is empty, and posts what it
// posts otherwise; the decoder installs one only in an unconditional record without the parallel
// bit, in a run with engine_opts.results_at_once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/mem_handlers.h"
#include "sim/isa/mpy_handlers.h"
#include "sim/isa/unconditional_variants.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

// What one handler call leaves behind: every ring slot's entries (slot, destination, value) from
// the current slot on, and the marks a handler may set at once.
struct Entry {
  uint32_t latency;
  uint32_t* dst;
  uint32_t value;
  bool operator==(const Entry& o) const { return latency == o.latency && dst == o.dst && value == o.value; }
};
struct Effects {
  std::vector<Entry> entries;  // in slot order, each slot's in post order
  uint32_t ssr_stage1, stall_status;
  std::vector<uint32_t> regs;  // the register file after the call

  bool operator==(const Effects& o) const {
    return entries == o.entries && ssr_stage1 == o.ssr_stage1 && stall_status == o.stall_status &&
           regs == o.regs;
  }
};

// An entry that stands in the slot drained at the cycle's end before a handler runs.
uint32_t earlier_word;
const Entry kEarlierEntry{1, &earlier_word, 0x5EED};

class UnconditionalVariants : public ksim_test::EngineTest {
 protected:
  UnconditionalVariants() : EngineTest(ISA_CFG_FERRIN) {}

  // Runs `h` on the record from the registers `regs` and answers what it did; with `earlier`, the
  // slot drained at the cycle's end holds kEarlierEntry before the call.
  Effects effects_of(Handler h, const std::vector<uint32_t>& regs, bool earlier = false) {
    std::copy(regs.begin(), regs.end(), reg_file);
    clear_delayed_write_ring();
    if (earlier) post_delayed_write(kEarlierEntry.dst, kEarlierEntry.value, kEarlierEntry.latency);
    ssr_stage1 = 0;
    stall_status = 0;
    cur_insn = &rec_;
    h();
    Effects e{{}, ssr_stage1, stall_status, std::vector<uint32_t>(reg_file, reg_file + REG_COUNT + 1)};
    for (uint32_t latency = 0; latency < RING_SLOTS; ++latency) {
      const uint32_t slot = (cur_ring_slot + latency) & RING_SLOT_MASK;
      for (uint32_t k = 0; k < ring_slot_entries(slot); ++k) {
        const DelayedWrite& w = delayed_write_ring.slot[slot].entry[k];
        e.entries.push_back({latency, w.dst, w.value});
      }
    }
    clear_delayed_write_ring();
    return e;
  }

  PredecodedInstruction rec_{};
};

// Operands that reach saturation, sign and carry edges, and random ones.
uint32_t operand(std::mt19937& rng, int round) {
  static const uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00008000, 0x7FFF7FFF, 0x80008000};
  return round < 8 ? kEdges[(round + rng() % 8) % 8] : static_cast<uint32_t>(rng());
}

int always_holds() { return 1; }

uint32_t memory_accesses;
void count_access(void*, uint32_t, uint32_t) { ++memory_accesses; }
void count_block_access(void*, uint32_t, uint32_t, uint32_t) { ++memory_accesses; }

// The folded loads and stores register their variants too (the loads with `_last` ones, the
// stores' at-once forms theirs); LoadStoreTest compares them with the address-function path (they
// make memory accesses, not results).
bool is_folded_access(Handler h) {
  for (const FoldedVariants* f : {&kFoldedLdb, &kFoldedLdbu, &kFoldedLdh, &kFoldedLdhu, &kFoldedLdw,
                                  &kFoldedStb, &kFoldedSth, &kFoldedStw})
    for (uint32_t update = 0; update < 3; ++update)
      for (uint32_t circular = 0; circular < 2; ++circular)
        if (h == f->plain[update][circular] || h == f->l1d[update][circular] || h == f->counted[update][circular] ||
            h == f->uncounted[update][circular] || h == store_at_once_variant(f->plain[update][circular], true) ||
            h == store_at_once_variant(f->plain[update][circular], false) ||
            h == store_at_once_variant(f->uncounted[update][circular], true) ||
            h == store_at_once_variant(f->uncounted[update][circular], false))
          return true;
  return false;
}

// Registers and a record for round `round` of a variant's comparison: operands from `operand`,
// random registers (the destination, an even register, may also be a source).
std::vector<uint32_t> random_record(std::mt19937& rng, int round, PredecodedInstruction& rec) {
  std::vector<uint32_t> regs(REG_COUNT + 1);
  for (uint32_t& r : regs) r = operand(rng, round);
  rec = PredecodedInstruction{};
  rec.side = rng() % 2;
  rec.src1 = &reg_file[(rng() % 31) & ~1u];
  rec.src2 = &reg_file[32 + ((rng() % 31) & ~1u)];
  rec.dst = &reg_file[rec.side * 32 + 2 * (rng() % 15)];
  rec.const0 = rng() % 32;
  rec.const1 = rng() % 32;
  rec.const2 = round % 2 ? static_cast<uint32_t>(rng()) : rng() % 32;
  rec.circ_reg = rng() % 2;
  amr_just_written = rng() % 2;
  rec.predicate = pred_always;
  return regs;
}

TEST_F(UnconditionalVariants, EachDoesWhatItsHandlerDoesWhenTheConditionHolds) {
  const std::vector<UnconditionalVariant>& pairs = unconditional_variants();
  ASSERT_GE(pairs.size(), 200u);
  std::mt19937 rng(35);
  for (const UnconditionalVariant& v : pairs) {
    ASSERT_NE(v.always, v.tested);
    if (is_folded_access(v.tested)) continue;
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE("pair " + std::to_string(&v - pairs.data()) + " round " + std::to_string(round));
      const std::vector<uint32_t> regs = random_record(rng, round, rec_);
      const Effects unconditional = effects_of(v.tested, regs);
      EXPECT_FALSE(unconditional.entries.empty());
      EXPECT_TRUE(effects_of(v.always, regs) == unconditional);
      rec_.predicate = always_holds;
      EXPECT_TRUE(effects_of(v.tested, regs) == unconditional);
      // The variant is for unconditional records only: the handler itself still tests.
      rec_.predicate = pred_never;
      const Effects failing = effects_of(v.tested, regs);
      EXPECT_TRUE(failing.entries.empty());
      EXPECT_EQ(failing.ssr_stage1, 0u);
      EXPECT_EQ(failing.stall_status, 0u);
    }
  }
  amr_just_written = 0;
}

TEST_F(UnconditionalVariants, EachLastVariantWritesAtOnceWhatItsEntriesWouldWriteAtTheCyclesEnd) {
  const std::vector<UnconditionalVariant>& sets = unconditional_variants();
  std::mt19937 rng(135);
  size_t with_last = 0;
  for (const UnconditionalVariant& v : sets) {
    // The quiet `_last` variants are those of the register forms, never a load's or a store's.
    EXPECT_EQ(v.quiet, v.last && !is_folded_access(v.tested)) << "set " << &v - sets.data();
    EXPECT_EQ(quiet_last_variant(v.last), v.quiet) << "set " << &v - sets.data();
    if (!v.last || is_folded_access(v.tested)) continue;
    ++with_last;
    ASSERT_NE(v.last, v.always);
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE("set " + std::to_string(&v - sets.data()) + " round " + std::to_string(round));
      const std::vector<uint32_t> regs = random_record(rng, round, rec_);
      const Effects posted = effects_of(v.always, regs);
      // An empty slot: the latency-1 entries are written into the registers in their order, the
      // later entries stay as posted.
      Effects at_once = posted;
      at_once.entries.clear();
      bool writes_at_once = false;
      for (const Entry& e : posted.entries) {
        if (e.latency != 1) {
          at_once.entries.push_back(e);
          continue;
        }
        ASSERT_TRUE(e.dst >= reg_file && e.dst < reg_file + REG_COUNT) << "a latency-1 result outside the registers";
        at_once.regs[e.dst - reg_file] = e.value;
        writes_at_once = true;
      }
      EXPECT_TRUE(writes_at_once);
      // A quiet variant reaches no memory (no window to write through, every access counted).
      clear_mem_windows();
      void (*const saved_access)(void*, uint32_t, uint32_t) = mem_access;
      void (*const saved_block)(void*, uint32_t, uint32_t, uint32_t) = mem_block_access;
      mem_access = count_access;
      mem_block_access = count_block_access;
      memory_accesses = 0;
      EXPECT_TRUE(effects_of(v.last, regs) == at_once);
      mem_access = saved_access;
      mem_block_access = saved_block;
      EXPECT_EQ(memory_accesses, 0u);
      // An entry in the slot already: the same posts after it, the registers untouched.
      Effects after_earlier = effects_of(v.always, regs, true);
      EXPECT_EQ(after_earlier.entries.front(), kEarlierEntry);
      EXPECT_TRUE(effects_of(v.last, regs, true) == after_earlier);
    }
  }
  EXPECT_GE(with_last, 150u);
  amr_just_written = 0;
}

// The decoder's lookup answers, for each handler with variants, the variant of its first set (the
// `_last` one for a record that ends its packet, where the set has one), and a handler without any
// (an `_always` or `_last` variant itself) unchanged.
TEST(UnconditionalVariantLookup, AnswersTheFirstSetsVariantOrTheHandler) {
  const std::vector<UnconditionalVariant>& sets = unconditional_variants();
  const auto expected = [&](Handler h, bool ends_packet) {
    for (const UnconditionalVariant& s : sets)
      if (s.tested == h) return ends_packet && s.last ? s.last : s.always;
    return h;
  };
  for (const UnconditionalVariant& v : sets)
    for (const bool ends_packet : {false, true})
      for (const Handler h : {v.tested, v.always, v.last}) {
        if (!h) continue;
        EXPECT_EQ(unconditional_variant(h, ends_packet), expected(h, ends_packet))
            << "set " << &v - sets.data() << " ends_packet " << ends_packet;
      }
  EXPECT_EQ(unconditional_variant(nullptr, true), nullptr);
}

TEST_F(UnconditionalVariants, TheDecoderInstallsOneInUnconditionalRecordsOnly) {
  struct Case {
    const char* name;
    enc::Word word;
    Handler plain;
  };
  const Case cases[] = {
      {"add .L", enc::l_op(0x03), exec_add_L},
      {"cmpltu .L", enc::l_op(0x5F), exec_cmpltu_L},
      {"add .D", enc::d_op(0x10), exec_add_D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enc::Word w = c.word;
    const Handler always = unconditional_variant(c.plain);
    ASSERT_NE(always, c.plain);
    EXPECT_EQ(decode_word(w.dst(3).src2(2).src1(1)).handler, always);
    EXPECT_EQ(decode_word(w.cond(enc::B0)).handler, c.plain);
    EXPECT_EQ(decode_word(w.cond(enc::A1)).handler, c.plain);
  }
  // A handler without a variant stays.
  EXPECT_EQ(unconditional_variant(exec_rint), exec_rint);
}

TEST_F(UnconditionalVariants, TheDecoderInstallsTheLastVariantInUnconditionalLastRecordsOnly) {
  const struct {
    const char* name;
    enc::Word word;
    Handler plain;
    bool has_last;
  } forms[] = {
      {"add .L", enc::l_op(0x03), exec_add_L, true},
      {"add .D", enc::d_op(0x10), exec_add_D, true},
      {"addk .S", enc::addk_s(5), exec_addk_S, true},
      {"add .L, long", enc::Word(0x478), exec_add_l_L, true},
      {"mpy .M (latency 2)", enc::Word(0xC80), exec_mpy_M, false},
  };
  const struct {
    uint32_t cond, p_bit;
    bool at_once;
    const char* expected;  // plain, always or last
  } records[] = {
      {enc::ALWAYS, 0, true, "last"},   {enc::ALWAYS, 1, true, "always"}, {enc::ALWAYS, 0, false, "always"},
      {enc::ALWAYS, 1, false, "always"}, {enc::B0, 0, true, "plain"},     {enc::A1, 0, true, "plain"},
  };
  const std::vector<UnconditionalVariant>& sets = unconditional_variants();
  for (const auto& f : forms) {
    const auto set = std::find_if(sets.begin(), sets.end(), [&](const UnconditionalVariant& v) { return v.tested == f.plain; });
    ASSERT_NE(set, sets.end()) << f.name;
    ASSERT_EQ(set->last != nullptr, f.has_last) << f.name;
    for (const auto& r : records) {
      SCOPED_TRACE(std::string(f.name) + " cond " + std::to_string(r.cond) + " p " + std::to_string(r.p_bit) +
                   (r.at_once ? " at once" : ""));
      engine_opts.results_at_once = r.at_once;
      enc::Word w = f.word;
      const Handler h = decode_word(w.dst(4).src2(2).src1(1).cond(r.cond).p(r.p_bit)).handler;
      const std::string expected = r.expected;
      const Handler want = expected == "plain" ? set->tested
                           : expected == "always" || !set->last ? set->always
                                                                : set->last;
      EXPECT_EQ(h, want);
    }
  }
  engine_opts.results_at_once = false;
}

}  // namespace
