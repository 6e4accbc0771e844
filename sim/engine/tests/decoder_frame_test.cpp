// The decoder's frame: defaults, presets, gates, whole-word forms, the common tail and the
// no-match outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/engine/sim_report.h"
#include "sim/isa/basic_handlers.h"
#include "sim/isa/mem_handlers.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

using ksim_test::decode_at;
using ksim_test::EngineTest;
using ksim_test::issue;

namespace {


class FerrinTest : public EngineTest {
 public:
  FerrinTest() : EngineTest(ISA_CFG_FERRIN) {}
};
class K1000Test : public EngineTest {
 public:
  K1000Test() : EngineTest(ISA_CFG_K1000) {}
};
class BigEndianTest : public EngineTest {
 public:
  BigEndianTest() : EngineTest(ISA_CFG_K3000, false) {}
};

}  // namespace

TEST_F(EngineTest, DefaultsAndRegisterReferences) {
  PredecodedInstruction& r = decode_word(enc::mvk_s(1, 3, -5) | 1);
  EXPECT_EQ(r.pc, kCodeBase);
  EXPECT_EQ(r.insn_id, 0x0DE);
  EXPECT_EQ(r.handler, exec_mvk_S);
  EXPECT_EQ(r.unit_bits, 0x80u);
  EXPECT_EQ(r.const2, 0xFFFFFFFBu);
  EXPECT_EQ(r.dst, &reg_file[32 + 3]);
  EXPECT_EQ(r.write_bits, 1u << 3);
  EXPECT_EQ(r.predicate, pred_group_plain[0]);
  EXPECT_EQ(r.p_bit, 1);
  EXPECT_EQ(r.side, 1);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(r.cycle_offset, 1);
  EXPECT_EQ(r.nop_cycles, 0);
  EXPECT_EQ(r.loop_buffer_ok, 1);
  EXPECT_EQ(r.cross_read_bits, 0u);
  EXPECT_EQ(r.addr_args, nullptr);
}

TEST_F(EngineTest, ConstantsAreSignExtendedIntoConst2) {
  // The third constant of the record (const2) holds the sign-extended constant of MVK.
  EXPECT_EQ(decode_word(enc::Word(enc::MVK_S).field(7, 16, 0x8123)).const2, 0xFFFF8123u);
  EXPECT_EQ(decode_word(enc::mvk_s(0, 0, 0x7FFF)).const2, 0x00007FFFu);
  EXPECT_EQ(decode_word(enc::mvk_l(0, 1, -16)).const2, 0xFFFFFFF0u);
  EXPECT_EQ(decode_word(enc::mvk_d(0, 1, 15)).const2, 15u);
  // const0 and const1 are left as they were.
  PredecodedInstruction& r = decode_word(enc::mvk_s(0, 0, 1));
  r.const0 = 0x11;
  r.const1 = 0x22;
  decode_at(kCodeBase);
  EXPECT_EQ(r.const0, 0x11u);
  EXPECT_EQ(r.const1, 0x22u);
}

// Each row of this layer, as two independent transcriptions give it (generation gate, mask,
// value, identifier), checked on every configuration against the decoded record.
struct RowCase {
  const char* what;
  uint32_t word;  // a word of the form
  uint32_t gate;
  uint16_t id;
  Handler handler;
  uint32_t unit_bits;
  uint32_t const2;  // checked for the constant forms (non-zero unit, not mvd)
  uint8_t cycle_offset;
  uint8_t nop_cycles;
  uint8_t loop_buffer_ok;
  uint32_t write_bits;
};

TEST(DecoderRows, EveryRowOnEveryConfiguration) {
  const RowCase rows[] = {
      {"mvk .S", enc::mvk_s(0, 5, -2), decode_gate::ALL, 0x0DE, exec_mvk_S, 0x08, 0xFFFFFFFE, 1, 0, 1, 1u << 5},
      {"mvk .S B", enc::mvk_s(1, 31, 0x1234), decode_gate::ALL, 0x0DE, exec_mvk_S, 0x80, 0x1234, 1, 0, 1, 1u << 31},
      {"mvklh .S", enc::mvklh_s(1, 2, 0xABCD), decode_gate::ALL, 0x0DF, exec_mvklh_S, 0x80, 0xFFFFABCD, 1, 0, 1, 4},
      {"mvk .L", enc::mvk_l(1, 7, 9), decode_gate::K3000_UP, 0x0E0, exec_mvk_L, 0x10, 9, 1, 0, 1, 1u << 7},
      {"mvk .D", enc::mvk_d(0, 6, -1), decode_gate::K3000_UP, 0x0E1, exec_mvk_D, 0x04, 0xFFFFFFFF, 1, 0, 1, 1u << 6},
      {"mvd .M", enc::mvd_m(0, 4, 9), decode_gate::K3000_UP, 0x0DD, exec_mvd_M, 0x02, 0, 4, 0, 1, 1u << 4},
      {"nop", enc::nop(1), decode_gate::ALL, 0x0E3, exec_nop_plain, 0, 0, 1, 0, 0, 0},
      {"nop p", enc::nop(1) | 1, decode_gate::ALL, 0x0E4, exec_nop_plain, 0, 0, 1, 0, 0, 0},
      {"nop 5", enc::nop(6), decode_gate::ALL, 0x0E3, nop_handler(5), 0, 0, 1, 5, 0, 0},
      {"nop 15", enc::nop(15), decode_gate::ALL, 0x0E3, nop_handler(14), 0, 0, 1, 14, 0, 0},
      {"idle", enc::idle(), decode_gate::ALL, 0x0E5, exec_idle, 0, 0, 1, 0, 0, 0},
  };
  for (uint32_t isa : ksim_test::kAllConfigs) {
    ksim_test::reset_engine(isa);
    FlatMemory mem(0x1000, 0x100);
    engine_opts.sim_cache_size = 256;
    alloc_instruction_store();
    for (const RowCase& c : rows) {
      SCOPED_TRACE(testing::Message() << c.what << " isa " << std::hex << isa);
      mem.poke32(0x1000, c.word);
      PredecodedInstruction& r = decode_at(0x1000);
      if (!(isa & c.gate)) {
        EXPECT_EQ(r.insn_id, INSN_SIM_ERROR);
        EXPECT_EQ(r.handler, exec_sim_error);
        EXPECT_EQ(r.const0, c.word);
        continue;
      }
      EXPECT_EQ(r.insn_id, c.id);
      EXPECT_EQ(r.handler, c.handler);
      EXPECT_EQ(r.unit_bits, c.unit_bits);
      if (c.unit_bits && c.handler != exec_mvd_M) {
        EXPECT_EQ(r.const2, c.const2);
      }
      EXPECT_EQ(r.cycle_offset, c.cycle_offset);
      EXPECT_EQ(r.nop_cycles, c.nop_cycles);
      EXPECT_EQ(r.loop_buffer_ok, c.loop_buffer_ok);
      EXPECT_EQ(r.write_bits, c.write_bits);
    }
    ksim_test::release_instruction_store();
  }
}

TEST_F(EngineTest, NopFormsIgnoreTheCondition) {
  PredecodedInstruction& r = decode_word(0x00000000);
  EXPECT_EQ(r.insn_id, 0x0E3);
  EXPECT_EQ(r.predicate, pred_true);
  EXPECT_EQ(r.loop_buffer_ok, 0);
  EXPECT_EQ(decode_word(0x00002001).nop_cycles, 1);
  EXPECT_EQ(decode_word(0x00002001).handler, nop_handler(1));
  // The .S register encoding of NOP keeps the preset's write bits and loop flag.
  PredecodedInstruction& s = decode_word(enc::Word(0x320).dst(6).cond(enc::B0));
  EXPECT_EQ(s.insn_id, 0x0E3);
  EXPECT_EQ(s.handler, exec_nop_plain);
  EXPECT_EQ(s.predicate, pred_true);
  EXPECT_EQ(s.write_bits, 1u << 6);
  EXPECT_EQ(s.loop_buffer_ok, 1);
}

TEST_F(EngineTest, CrossPathOperand) {
  // mvd on side B with x = 1 reads src2 from side A.
  PredecodedInstruction& r = decode_word(enc::mvd_m(1, 2, 9, 1));
  EXPECT_EQ(r.src2, &reg_file[9]);
  EXPECT_EQ(r.cross_read_bits, 1u << 9);
  EXPECT_EQ(r.dst, &reg_file[32 + 2]);
  EXPECT_EQ(r.unit_bits, 0x20u);
  PredecodedInstruction& own = decode_word(enc::mvd_m(1, 2, 9, 0));
  EXPECT_EQ(own.src2, &reg_file[32 + 9]);
  EXPECT_EQ(own.cross_read_bits, 0u);
}

TEST_F(EngineTest, PredicateComesFromTheConditionField) {
  for (uint32_t c = 2; c <= 14; ++c) {
    PredecodedInstruction& r = decode_word(enc::mvk_s(0, 1, 1, c));
    EXPECT_EQ(r.predicate, pred_group_plain[c]) << c;
  }
}

TEST_F(EngineTest, ConditionFieldWithoutPredicateIsIllegal) {
  PredecodedInstruction& r = decode_word(enc::mvk_s(0, 1, 1, enc::COND_F));
  EXPECT_EQ(r.insn_id, INSN_SIM_ERROR);
  EXPECT_EXIT(decode_word(enc::mvk_s(0, 1, 1, enc::COND_F), 1), ::testing::ExitedWithCode(1),
              "Illegal opcode \\(f08000a8\\) at pc = 0x00001000");
  // A NOP-like form installs its own predicate and stays a NOP.
  EXPECT_EQ(decode_word(enc::Word(enc::NOP).cond(enc::COND_F)).insn_id, 0x0E3);
}

TEST_F(EngineTest, K3000ReservedConditionIsSwbp) {
  PredecodedInstruction& r = decode_word(enc::mvk_s(1, 4, 3, enc::RESERVED));
  EXPECT_EQ(r.insn_id, INSN_SWBP);
  EXPECT_EQ(r.handler, exec_swbp);
  EXPECT_EQ(r.predicate, pred_group_plain[0]);
  EXPECT_EQ(r.unit_bits, 0u);
  EXPECT_EQ(r.write_bits, 0u);
  EXPECT_EQ(r.const0, 0u);
  // Fields swbp does not write keep what the word's form set.
  EXPECT_EQ(r.dst, &reg_file[32 + 4]);
  issue(kCodeBase);  // executes as a no-op
  EXPECT_EQ(reg_file[32 + 4], 0u);
}

TEST(DecoderGenerations, ReservedConditionOnOtherGenerations) {
  for (uint32_t isa : {0x01u, 0x05u, 0x45u, 0x31u, 0x75u}) {
    ksim_test::reset_engine(isa);
    FlatMemory mem(0x1000, 0x100);
    engine_opts.sim_cache_size = 256;
    alloc_instruction_store();
    mem.poke32(0x1000, enc::mvk_s(0, 1, 1, enc::RESERVED));
    PredecodedInstruction& r = decode_at(0x1000);
    EXPECT_EQ(r.insn_id, 0x0DE) << std::hex << isa;
    EXPECT_EQ(r.predicate, pred_group_plain[1]);
    ksim_test::release_instruction_store();
  }
}

TEST_F(K1000Test, SwbpPredicateEndsTheRun) {
  code({enc::mvk_s(0, 1, 1, enc::RESERVED)});
  EXPECT_EXIT(issue(kCodeBase), ::testing::ExitedWithCode(1),
              "sw breakpoint 1 \\(addr 00001000\\) not implemented");
}

TEST_F(EngineTest, Condition1110IsIllegalWithoutCompactForms) {
  PredecodedInstruction& r = decode_word(enc::mvk_s(0, 1, 1, enc::COND_E));
  EXPECT_EQ(r.insn_id, INSN_SIM_ERROR);
  // Also at the header position of a packet.
  code({enc::mvk_s(0, 1, 1, enc::COND_E)}, 0x1C);
  EXPECT_EQ(decode_at(kCodeBase + 0x1C).insn_id, INSN_SIM_ERROR);
}

TEST_F(FerrinTest, HeaderWordAndCondition1110) {
  // A 1110 word decodes normally with the loading predicate, except in the last word of a packet.
  code({enc::mvk_s(0, 1, 1, enc::COND_E)});
  PredecodedInstruction& r = decode_at(kCodeBase);
  EXPECT_EQ(r.insn_id, 0x0DE);
  EXPECT_EQ(r.predicate, pred_group_plain[14]);
  code({enc::packet_header(0, 0, 0)}, 0x1C);
  PredecodedInstruction& h = decode_at(kCodeBase + 0x1C);
  EXPECT_EQ(h.insn_id, INSN_COMPACT_HEADER);
  EXPECT_EQ(h.handler, exec_compact_header);
  EXPECT_EQ(h.p_bit, 1);
  EXPECT_EQ(h.loop_buffer_ok, 0);
  EXPECT_EQ(h.predicate, pred_group_plain[0]);
  EXPECT_EQ(h.length, 4);
}

TEST_F(FerrinTest, StoreUsesHalfWordGranularity) {
  EXPECT_EQ(insn_store_shift, 1u);
  EXPECT_NE(insn_store_entry(kCodeBase), insn_store_entry(kCodeBase + 2));
}

TEST_F(FerrinTest, ThirtyTwoBitWordWithParallelBitsInTheHeaderWarns) {
  // Word 1 is a 32-bit instruction, but the header gives its half-words parallel bits. The warning
  // names the header's address and the running core's PC: the word's own address when it is
  // decoded to run, another when it is decoded ahead (here from the packet's first word).
  code({enc::nop(1), enc::mvk_s(0, 2, 7)});
  code({enc::packet_header(0, 0, 0x4)}, 0x1C);
  for (const uint32_t pc : {kCodeBase + 4, kCodeBase}) {
    PC = pc;
    check_instruction_memory_write(kCodeBase + 4, 4);
    testing::internal::CaptureStderr();
    PredecodedInstruction& r = decode_at(kCodeBase + 4);
    const std::string err = testing::internal::GetCapturedStderr();
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "Warning: Fetch packet header (e0000004) [PC = 0000101c %08x] has non-zero pbit "
                  "for 32-bit instruction\n",
                  pc);
    EXPECT_EQ(err, expected);
    EXPECT_EQ(r.insn_id, 0x0DE);
  }
}

TEST_F(FerrinTest, CompactWordTakesLengthAndParallelBitFromTheHeader) {
  // Word 0 holds two compact halfwords that no compact form takes: both end as undecodable, with
  // the compact layout applied.
  code({0x8C0C8C0Cu});
  code({enc::packet_header(0x01, 0, 0x2)}, 0x1C);
  PredecodedInstruction& lo = decode_at(kCodeBase);
  EXPECT_EQ(lo.insn_id, INSN_SIM_ERROR);
  PredecodedInstruction& hi = decode_at(kCodeBase + 2);
  EXPECT_EQ(hi.pc, kCodeBase + 2);
  EXPECT_EQ(hi.insn_id, INSN_SIM_ERROR);
  EXPECT_EQ(hi.p_bit, 1);
}

TEST_F(BigEndianTest, WordIsSwappedBeforeAnyTest) {
  code({enc::mvk_s(1, 3, 100)});
  EXPECT_EQ(mem_->host(kCodeBase)[0], 0x01);  // stored big-endian
  PredecodedInstruction& r = decode_at(kCodeBase);
  EXPECT_EQ(r.insn_id, 0x0DE);
  EXPECT_EQ(r.const2, 100u);
}

TEST_F(EngineTest, WordAtPcWithLowBitsIsReadAligned) {
  code({enc::mvk_s(0, 1, 42)});
  PredecodedInstruction& r = decode_at(kCodeBase + 1);
  EXPECT_EQ(r.pc, kCodeBase + 1);
  EXPECT_EQ(r.insn_id, 0x0DE);
}

TEST_F(EngineTest, LowestDecodedPc) {
  code({enc::nop(1)}, 0);
  code({enc::nop(1)}, 0x800);
  EXPECT_EQ(lowest_decoded_pc, 0xFFFFFFFFu);
  decode_at(kCodeBase + 0x800);
  decode_at(kCodeBase);
  decode_at(kCodeBase + 0x800);
  EXPECT_EQ(lowest_decoded_pc, kCodeBase);
}

TEST_F(EngineTest, UndecodableWordAheadBecomesSimError) {
  const uint32_t bad = 0x00000464;  // ldw with the reserved addressing mode 0010
  PredecodedInstruction& r = decode_word(bad);
  EXPECT_EQ(r.insn_id, INSN_SIM_ERROR);
  EXPECT_EQ(r.handler, exec_sim_error);
  EXPECT_EQ(r.const0, bad);
  EXPECT_EQ(r.length, 4);
  EXPECT_EXIT(issue(kCodeBase), ::testing::ExitedWithCode(1),
              "Attempted to execute illegal opcode \\(00000464\\) at pc = 0x00001000");
}

TEST_F(EngineTest, UndecodableWordForExecutionEndsTheRun) {
  code({0x00000464});
  EXPECT_EXIT(decode_at(kCodeBase, 1), ::testing::ExitedWithCode(1),
              "^Illegal opcode \\(00000464\\) at pc = 0x00001000\n$");
}

TEST_F(EngineTest, PcOutsideMemory) {
  PredecodedInstruction& r = decode_at(0x9000);
  EXPECT_EQ(r.insn_id, INSN_SIM_ERROR);
  EXPECT_EQ(r.pc, 0x9000u);
  EXPECT_EQ(r.const0, 0u);
  EXPECT_EQ(r.handler, exec_sim_error);
  EXPECT_EXIT(
      {
        decode_at(0x9004, 1);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(EngineTest, PcOutsideMemoryForExecutionReportsOnTheReportStream) {
  testing::internal::CaptureStdout();
  // The run has failed: the status is 1 although the report is written as at a normal end.
  EXPECT_EXIT(decode_at(0x9024, 1), ::testing::ExitedWithCode(1), "");
  (void)testing::internal::GetCapturedStdout();
  // The text itself, in a child that sends its report stream to stderr.
  EXPECT_EXIT(
      {
        sim_stdout = stderr;
        decode_at(0x9024, 1);
      },
      ::testing::ExitedWithCode(1),
      "Warning: Accessed instruction address outside text at pc = 00009020\n-- Terminating simulation");
}

TEST_F(EngineTest, EmptyEntryDecodesOnFirstIssue) {
  code({enc::mvk_s(0, 4, 77)});
  PredecodedInstruction* e = insn_store_entry(kCodeBase);
  EXPECT_EQ(e->handler, decode_and_execute);
  EXPECT_EQ(e->insn_id, INSN_UNDECODED);
  EXPECT_STREQ(insn_name_table[e->insn_id], "undecoded   ");
  PC = kCodeBase;
  cur_insn = e;
  e->handler();  // decode_and_execute
  EXPECT_EQ(e->pc, kCodeBase);
  EXPECT_EQ(e->handler, exec_mvk_S);
  ksim_test::next_cycle();
  EXPECT_EQ(reg_file[4], 77u);
}

// ---------------------------------------------------------------------------------------------
// The common tail
// ---------------------------------------------------------------------------------------------

namespace {

std::vector<int> g_calls;
void cio_handler() { g_calls.push_back(100); }
void exit_handler() { g_calls.push_back(200); }

// A hook in the style of the front end's: restore, run the saved handler, reinstall.
template <int Tag, uint32_t Kind, bool CallList = false>
void hook() {
  EventPointList* list = CallList ? &call_site_lists[Kind] : &event_points[Kind];
  PredecodedInstruction& r = *cur_insn;
  const uint32_t j = r.hook_index;
  EventPoint& e = list->entries[j];
  g_calls.push_back(Tag * 10 + static_cast<int>(j));
  r.hook_index = e.next_hook;
  r.handler = e.saved_handler;
  r.handler();
  r.handler = hook<Tag, Kind, CallList>;
  r.hook_index = j;
}

}  // namespace

class TailTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_calls.clear();
    cio_func_handler = cio_handler;
    sim_exit_handler = exit_handler;
  }
  void TearDown() override {
    cio_func_handler = nullptr;
    sim_exit_handler = nullptr;
    EngineTest::TearDown();
  }
  EventPoint entries_[EP_LIST_COUNT][4] = {};
  EventPoint call_entries_[CALL_LIST_COUNT][2] = {};
  void add_event(EventPointKind k, Handler h, std::initializer_list<uint32_t> addresses) {
    event_points[k].entries = entries_[k];
    event_points[k].hook = h;
    for (uint32_t a : addresses) entries_[k][event_points[k].count++].address = a;
  }
};

TEST_F(TailTest, CioAndExitAddresses) {
  code({enc::nop(1), enc::nop(1)});
  cio_bp_addr = kCodeBase;
  exit_bp_addr = kCodeBase + 4;
  PredecodedInstruction& c = decode_at(kCodeBase);
  EXPECT_EQ(c.insn_id, INSN_CIO_FUNC);
  EXPECT_EQ(c.handler, cio_handler);
  PredecodedInstruction& x = decode_at(kCodeBase + 4);
  EXPECT_EQ(x.insn_id, INSN_SIM_EXIT);
  EXPECT_EQ(x.handler, exit_handler);
}

TEST_F(TailTest, UndecodableWordAtCioAddressStaysIllegal) {
  code({0x00000464});
  cio_bp_addr = kCodeBase;
  EXPECT_EQ(decode_at(kCodeBase).insn_id, INSN_SIM_ERROR);
}

TEST_F(TailTest, HooksChainLastInstalledFirst) {
  // Two start_prof entries and one exit_sim entry at one address, plus a C I/O handler there.
  code({enc::nop(1)});
  cio_bp_addr = kCodeBase;
  add_event(EP_EXIT_SIM, hook<1, EP_EXIT_SIM>, {kCodeBase});
  add_event(EP_START_PROF, hook<4, EP_START_PROF>, {0x2000, kCodeBase, kCodeBase});
  add_event(EP_PRINT_STATS, hook<9, EP_PRINT_STATS>, {0x3000});
  PredecodedInstruction& r = decode_at(kCodeBase);
  EXPECT_EQ(r.insn_id, INSN_CIO_FUNC);
  EXPECT_EQ(r.hook_index, 2u);
  EXPECT_EQ(entries_[EP_START_PROF][2].next_hook, 1u);
  EXPECT_EQ(entries_[EP_START_PROF][1].next_hook, 0u);
  EXPECT_EQ(entries_[EP_EXIT_SIM][0].saved_handler, cio_handler);
  issue(kCodeBase);
  EXPECT_EQ(g_calls, (std::vector<int>{42, 41, 10, 100}));
  // The chain is intact for the next pass.
  g_calls.clear();
  issue(kCodeBase);
  EXPECT_EQ(g_calls, (std::vector<int>{42, 41, 10, 100}));
}

TEST_F(TailTest, CallListsHookOrMark) {
  code({enc::nop(1), enc::nop(1), enc::nop(1)});
  for (uint32_t k = 0; k < CALL_LIST_COUNT; ++k) {
    call_site_lists[k].entries = call_entries_[k];
    call_site_lists[k].count = 2;
    call_entries_[k][0].address = kCodeBase + 4 * k;
    call_entries_[k][1].address = kCodeBase + 4 * k;  // only the first match counts
  }
  call_site_lists[CALL_LIST_RETURNS].hook = hook<7, CALL_LIST_RETURNS, true>;
  PredecodedInstruction& ret = decode_at(kCodeBase + 4);
  EXPECT_EQ(ret.handler, (hook<7, CALL_LIST_RETURNS, true>));
  EXPECT_EQ(ret.hook_index, 0u);
  EXPECT_EQ(ret.call_mark, 0);

  engine_opts.discover_calls = 1;
  const uint8_t marks[CALL_LIST_COUNT] = {1, 2, 1};
  for (uint32_t k = 0; k < CALL_LIST_COUNT; ++k) {
    PredecodedInstruction& r = decode_at(kCodeBase + 4 * k);
    EXPECT_EQ(r.call_mark, marks[k]) << k;
    EXPECT_EQ(r.handler, exec_nop_plain);
  }
}

TEST_F(EngineTest, UndecodableWordReplacesHooks) {
  code({0x00000464});
  cio_bp_addr = kCodeBase;
  PredecodedInstruction& r = decode_at(kCodeBase);
  EXPECT_EQ(r.handler, exec_sim_error);
}

// ---------------------------------------------------------------------------------------------
// Row mechanics
// ---------------------------------------------------------------------------------------------

namespace {

// Two handlers told apart by their addresses (distinct bodies, so that no linker folds them).
int g_row_handler;
void handler_a() { g_row_handler = 1; }
void handler_b() { g_row_handler = 2; }
bool decline(DecodeContext&, const DecodeRow&) { return false; }
void fill_const0(DecodeContext& d, PredecodedInstruction& r) { r.const0 = d.src2 + 100; }

}  // namespace

TEST_F(EngineTest, RowGateMaskDeclineAndLastWriterWins) {
  PredecodedInstruction r{};
  DecodeContext d{};
  d.word = enc::Word(0x30).side(1).dst(2).src2(5).src1(3).x(1);
  d.s = 1;
  d.x = 1;
  d.dst = 2;
  d.src2 = 5;
  d.src1 = 3;
  const DecodeRow first{decode_gate::K3000_UP, 0x83C, 0x30, 0x100, handler_a, UNIT_L, OP_X2 | OP_PAIR, 2, fill_const0, nullptr};
  const DecodeRow gated{decode_gate::FERRIN_UP, 0x83C, 0x30, 0x101, handler_b, UNIT_S, 0, 0, nullptr, nullptr};
  const DecodeRow declined{decode_gate::K3000_UP, 0x83C, 0x30, 0x102, handler_b, UNIT_S, 0, 0, nullptr, decline};
  const DecodeRow second{decode_gate::ALL, 0x3C, 0x30, 0x103, handler_b, UNIT_KEEP, OP_X1 | OP_UCST5, 0, nullptr, nullptr};
  isa_features = ISA_CFG_K3000;
  EXPECT_TRUE(apply_decode_row(first, d, r));
  EXPECT_EQ(r.insn_id, 0x100);
  EXPECT_EQ(r.unit_bits, 0x10u);
  EXPECT_EQ(r.src2, &reg_file[5]);
  EXPECT_EQ(r.cross_read_bits, 1u << 5);
  EXPECT_EQ(r.write_bits, 1u << 3);
  EXPECT_EQ(r.cycle_offset, 2);
  EXPECT_EQ(r.const0, 105u);
  EXPECT_TRUE(d.decoded);
  EXPECT_FALSE(apply_decode_row(gated, d, r));
  d.decoded = false;
  EXPECT_FALSE(apply_decode_row(declined, d, r));
  EXPECT_FALSE(d.decoded);
  EXPECT_EQ(r.insn_id, 0x100);
  EXPECT_TRUE(apply_decode_row(second, d, r));
  EXPECT_EQ(r.insn_id, 0x103);
  EXPECT_EQ(r.handler, handler_b);
  EXPECT_EQ(r.unit_bits, 0x10u);  // kept
  EXPECT_EQ(r.src1, &reg_file[3]);
  EXPECT_EQ(r.cross_read_bits, 1u << 3);
  EXPECT_EQ(r.const0, 3u);
  EXPECT_EQ(r.cycle_offset, 2);  // not written by the later row
}

TEST_F(EngineTest, UnitForms) {
  PredecodedInstruction r{};
  DecodeContext d{};
  auto unit = [&](DecodeUnit u, uint32_t s, uint32_t y) {
    d.s = s;
    d.y = y;
    const DecodeRow row{decode_gate::ALL, 0, 0, 1, handler_a, u, 0, 0, nullptr, nullptr};
    fill_decode_row(row, d, r);
    return r.unit_bits;
  };
  EXPECT_EQ(unit(UNIT_LS, 0, 1), 0x140u);  // .D2, data path to side A
  EXPECT_EQ(unit(UNIT_LS, 1, 0), 0x204u);
  EXPECT_EQ(unit(UNIT_LS_LONG, 1, 0), 0x240u);
  EXPECT_EQ(unit(UNIT_BRANCH, 1, 0), 0x80u);
  isa_features = ISA_CFG_FERRIN;
  EXPECT_EQ(unit(UNIT_BRANCH, 1, 0), 0x400u);
  EXPECT_EQ(unit(UNIT_NONE, 1, 0), 0u);
}

TEST_F(EngineTest, PresetsForLoadStoreFormats) {
  // Register-based load/store format: src2 and src1 on side y, dst on side s.
  PredecodedInstruction& r = decode_word(enc::Word(0x04).side(0).y(1).dst(3).src2(4).src1(5));
  EXPECT_EQ(r.dst, &reg_file[3]);
  EXPECT_EQ(r.src2, &reg_file[32 + 4]);
  EXPECT_EQ(r.src1, &reg_file[32 + 5]);
  EXPECT_EQ(r.write_bits, 0u);
  // Long-offset format: base B14 or B15.
  EXPECT_EQ(decode_word(enc::Word(0x0C).y(0)).src2, &reg_file[32 + 14]);
  EXPECT_EQ(decode_word(enc::Word(0x0C).y(1)).src2, &reg_file[32 + 15]);
}

TEST_F(EngineTest, AddressingModes) {
  code({enc::nop(1)});
  decode_at(kCodeBase);
  AddrModeArgs a{};
  // Modes 2, 3, 6, 7 name no function.
  for (uint32_t m : {2u, 3u, 6u, 7u}) {
    EXPECT_EQ(decode_addressing_mode(addr_mode_descriptor(0, 2, 1, 5, m), &a), nullptr);
    EXPECT_EQ(cur_insn->circ_reg, 0);
  }
}

// The rows of this layer as a rule chain transcribes them (generation mask, match, identifier):
// the pattern's own value, and the value with every bit outside the mask flipped, both decode to
// the identifier on a configuration of the generation.
TEST(DecoderRows, RuleChainTranscriptionAgrees) {
  struct Rule {
    uint32_t gen, mask, value;
    uint16_t id;
  };
  const Rule rules[] = {
      {decode_gate::K3000_UP, 0x3effc, 0x340f0, 0xdd},  // mvd .M
      {decode_gate::ALL, 0x7c, 0x28, 0xde},        // mvk .S
      {decode_gate::ALL, 0x7c, 0x68, 0xdf},        // mvklh .S
      {decode_gate::K3000_UP, 0x3effc, 0xa358, 0xe0},   // mvk .L
      {decode_gate::K3000_UP, 0x1ffc, 0x40, 0xe1},      // mvk .D
      {decode_gate::ALL, 0x3ffff, 0, 0xe3},        // nop
      {decode_gate::ALL, 0x3ffff, 1, 0xe4},        // nop (parallel)
      {decode_gate::ALL, 0x3fffe, 0x1e000, 0xe5},  // idle
  };
  for (uint32_t isa : {0x01u, 0x11u, 0x31u, 0x45u, 0x7Au}) {
    ksim_test::reset_engine(isa);
    FlatMemory mem(0x1000, 0x100);
    engine_opts.sim_cache_size = 256;
    alloc_instruction_store();
    for (const Rule& r : rules) {
      if (!(isa & r.gen)) continue;
      // Flip the free bits, but keep a condition that has a predicate and a valid side/parallel.
      const uint32_t free_bits = ~r.mask & 0x0FFFFFFEu;
      for (uint32_t w : {r.value, r.value | free_bits}) {
        if (r.id == 0xe3 && w != r.value) continue;  // other nop words carry a count
        mem.poke32(0x1000, w);
        EXPECT_EQ(decode_at(0x1000).insn_id, r.id) << std::hex << "isa " << isa << " word " << w;
      }
    }
    ksim_test::release_instruction_store();
  }
}
