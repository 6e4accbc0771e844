// The EFI gasket: slots, credits, the reply FIFO, waiting reads and their acknowledges, the clock
// divider and the fatal conditions, first against a scripted plug-in that records every exchange,
// then against the echo plug-in built as a shared library and loaded as the simulator loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <vector>

#include "sim/engine/run_loop.h"
#include "sim/memsys/efi_gasket.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

using Record = std::array<uint32_t, EFI_RECORD_WORDS>;

// The scripted plug-in: every exchange is recorded; each answer is taken from the front of the
// script (flags, data 0, data 1), no answer when the script is empty.
std::vector<Record> exchanges;
std::vector<uint32_t> stalled_flags;
std::deque<Record> script;

void scripted_efcycle(uint32_t* record, uint32_t cpu_stalled) {
  Record r;
  std::copy(record, record + EFI_RECORD_WORDS, r.begin());
  exchanges.push_back(r);
  stalled_flags.push_back(cpu_stalled);
  record[EFI_FLAGS] = 0;
  if (script.empty()) return;
  const Record answer = script.front();
  script.pop_front();
  record[EFI_FLAGS] = answer[0];
  record[EFI_DATA0] = answer[1];
  record[EFI_DATA1] = answer[2];
}

Record reply_word(uint32_t value) { return {EFI_REPLY_WORD, value, 0, 0, 0}; }
Record reply_dword(uint32_t first, uint32_t second) { return {EFI_REPLY_DWORD, first, second, 0, 0}; }
Record credit() { return {EFI_CREDIT, 0, 0, 0, 0}; }

// Gaskets live as long as the process; the tests keep theirs reachable.
efi_gasket* gaskets[64];
size_t gasket_count;
efi_gasket* kept(efi_gasket* g) {
  gaskets[gasket_count++ % 64] = g;
  return g;
}

class GasketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim_test::reset_engine(ISA_CFG_FERRIN);
    exchanges.clear();
    stalled_flags.clear();
    script.clear();
    efi_warn = 0;
  }
  void TearDown() override {
    efi_sides[0] = efi_sides[1] = EfiSide{};
    tick_efi_hook = nullptr;
    efi_stall_run = 0;
    tick_update_active();
  }
  // One cycle: the gasket's step, then the delayed writes that fall due.
  uint32_t step(efi_gasket* g) {
    const uint32_t stall = efi_gasket_step(g);
    drain_delayed_writes();
    return stall;
  }
};

TEST_F(GasketTest, CreationChecksTheDividerAndSizesTheFifo) {
  EXPECT_EXIT(efi_gasket_create(3, 6, 2, scripted_efcycle), testing::ExitedWithCode(1),
              "^Illegal clock divider \\(3\\) for efi gasket!!\n$");
  for (uint32_t divider : {1u, 2u, 4u, 8u}) {
    efi_gasket* g = kept(efi_gasket_create(divider, 6, 2, scripted_efcycle));
    EXPECT_EQ(g->clock_mask, divider - 1);
    EXPECT_EQ(g->fifo_size, 7u);
    EXPECT_EQ(g->send_limit, 2);
    EXPECT_EQ(g->fifo_read, g->fifo_write);
  }
}

TEST_F(GasketTest, SendsOfACycleAccumulateInTheSlotBehindTheCurrentOne) {
  efi_gasket* g = kept(efi_gasket_create(1, 6, 2, scripted_efcycle));
  efi_send_command(g, 0x7C5);  // ten bits
  efi_write_word(g, 0x25, 9);  // five bits of register
  EXPECT_EQ(g->stall, 0u);
  EXPECT_EQ(step(g), 0u);  // hands over slot 0, empty, and flips
  EXPECT_EQ(step(g), 0u);  // hands over slot 1 with both sends, and flips back
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0], (Record{0, 0, 0, 0, 0}));
  EXPECT_EQ(exchanges[1], (Record{EFI_SEND_COMMAND | EFI_SEND_WORD, 0x3C5, 5, 9, 0}));
  EXPECT_EQ(g->in_flight, 1);
  // A send goes behind the current slot: it leaves with the second exchange after it.
  const uint32_t pair[2] = {0x11, 0x22};
  efi_write_dword(g, 7, pair);
  step(g);
  EXPECT_EQ(exchanges.back()[EFI_FLAGS], 0u);
  step(g);
  const Record& sent = exchanges.back();
  EXPECT_EQ(sent[EFI_FLAGS], EFI_SEND_DWORD);
  EXPECT_EQ(sent[EFI_REGISTER], 7u);
  EXPECT_EQ(sent[EFI_DATA0], 0x11u);
  EXPECT_EQ(sent[EFI_DATA1], 0x22u);
  EXPECT_EQ(g->in_flight, 2);
  // The plug-in is told whether the CPU stalls for EFI this cycle.
  stall_status = STALL_EFI;
  step(g);
  EXPECT_EQ(stalled_flags, (std::vector<uint32_t>{0, 0, 0, 0, 1}));
}

// The CPU issues a send only in a cycle the gasket did not stall.
TEST_F(GasketTest, ASendStallsWhileItsSlotIsAheadOrTheCreditsAreGone) {
  efi_gasket* g = kept(efi_gasket_create(1, 6, 1, scripted_efcycle));
  efi_write_word(g, 1, 0xA);
  EXPECT_EQ(step(g), 0u);  // slot 0 (empty) leaves; slot 1 is current and pending
  efi_write_word(g, 2, 0xB);  // the current slot is still pending: stall
  EXPECT_EQ(g->stall, 1u);
  EXPECT_EQ(step(g), 1u);  // A leaves and takes the one credit: the slot does not flip
  EXPECT_EQ(g->in_flight, 1);
  EXPECT_EQ(step(g), 1u);  // the empty current slot leaves again; no credit yet
  script.push_back(credit());
  EXPECT_EQ(step(g), 0u);  // the credit returns: the stall clears and the slots flip
  EXPECT_EQ(g->in_flight, 0);
  EXPECT_EQ(step(g), 0u);  // B leaves
  EXPECT_EQ(g->in_flight, 1);
  ASSERT_EQ(exchanges.size(), 5u);
  const uint32_t data[5] = {0, 0xA, 0, 0, 0xB};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(exchanges[i][EFI_FLAGS] ? exchanges[i][EFI_DATA0] : 0, data[i]) << i;
  // Without a credit a send stalls at once, even into a free slot.
  efi_write_word(g, 3, 0xC);
  EXPECT_EQ(g->stall, 1u);
  EXPECT_EQ(step(g), 1u);
}

TEST_F(GasketTest, AReadTakesAStagedReplyThroughTheRing) {
  efi_gasket* g = kept(efi_gasket_create(1, 6, 2, scripted_efcycle));
  script.push_back(reply_word(0xAB));
  step(g);  // the reply is latched
  step(g);  // ... and staged
  EXPECT_EQ(g->staged_valid, 1u);
  efi_read_word(g, &reg_file[5]);
  EXPECT_EQ(reg_file[5], 0u);
  drain_delayed_writes();  // latency 1
  EXPECT_EQ(reg_file[5], 0xABu);
  EXPECT_EQ(g->staged_valid, 0u);
  EXPECT_EQ(step(g), 0u);
  EXPECT_EQ(exchanges.back()[EFI_FLAGS], EFI_READ_ACK);  // the acknowledge goes with the next exchange
}

TEST_F(GasketTest, AWaitingReadIsCompletedByTheStepAndAcknowledged) {
  efi_gasket* g = kept(efi_gasket_create(1, 6, 2, scripted_efcycle));
  efi_read_dword(g, &reg_file[6]);
  script.push_back(reply_dword(0x66, 0x77));
  EXPECT_EQ(step(g), 1u);  // the exchange of a waiting read carries no send
  EXPECT_EQ(step(g), 1u);  // the reply is staged
  EXPECT_EQ(step(g), 0u);  // and written at once, without the ring
  EXPECT_EQ(reg_file[6], 0x66u);
  EXPECT_EQ(reg_file[7], 0x77u);
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[2][EFI_FLAGS], EFI_READ_ACK);

  // A second read before the acknowledge of the first has gone waits, whatever the FIFO holds; the
  // next step completes it from the staged reply.
  script.push_back(reply_word(1));
  script.push_back(reply_word(2));
  step(g);
  step(g);
  step(g);  // reply 1 in the FIFO, reply 2 staged
  efi_read_word(g, &reg_file[8]);  // takes reply 1; its acknowledge is pending
  efi_read_word(g, &reg_file[9]);  // waits
  EXPECT_EQ(g->read_waiting, 1u);
  EXPECT_EQ(reg_file[9], 0u);
  EXPECT_EQ(step(g), 0u);
  EXPECT_EQ(reg_file[8], 1u);
  EXPECT_EQ(reg_file[9], 2u);
  EXPECT_EQ(exchanges.back()[EFI_FLAGS], EFI_READ_ACK);
}

TEST_F(GasketTest, TheFifoHoldsNRepliesAndTheNextOneEndsTheRun) {
  efi_gasket* g = kept(efi_gasket_create(1, 2, 8, scripted_efcycle));
  for (uint32_t i = 1; i <= 3; ++i) script.push_back(reply_word(i));
  for (int i = 0; i < 4; ++i) step(g);  // replies 1 and 2 in the FIFO, 3 staged
  EXPECT_EXIT(step(g), testing::ExitedWithCode(1), "^Error \\[PC = [0-9a-f]{8}\\]: EFI gasket fifo overflow!\n\n$");
  efi_read_word(g, &reg_file[1]);
  drain_delayed_writes();
  EXPECT_EQ(reg_file[1], 1u);
  step(g);  // the acknowledge; reply 3 joins the FIFO
  efi_read_word(g, &reg_file[2]);
  drain_delayed_writes();
  EXPECT_EQ(reg_file[2], 2u);
}

TEST_F(GasketTest, WithoutCreditsTheCpuStallsUntilTheTickGivesUp) {
  efi_gasket* g = kept(efi_gasket_create(1, 6, 0, scripted_efcycle));
  efi_sides[0] = {1, g};
  tick_efi_hook = efi_tick;
  tick_update_active();
  efi_send_command(g, 1);
  PC = 0x2040;
  for (int i = 0; i < 64; ++i) {
    stall_status = 0;
    tick_cycles(1);
    EXPECT_EQ(stall_status, STALL_EFI);
  }
  EXPECT_EQ(efi_stall_run, 64u);
  EXPECT_EXIT(tick_cycles(1), testing::ExitedWithCode(1), "^Error \\[PC = 00002040\\]: EFI stalled for 64 cycles\n$");
  // A credit the gasket did not count ends the run too.
  script.push_back(credit());
  EXPECT_EXIT(tick_cycles(1), testing::ExitedWithCode(1), "EFI send buffer underflow!\n");
}

TEST_F(GasketTest, ADividerCallsThePlugInOnItsClockEdgesOnly) {
  efi_gasket* g = kept(efi_gasket_create(2, 6, 2, scripted_efcycle));
  step(g);  // edge: slot 0 leaves, slot 1 is current
  efi_write_word(g, 1, 10);  // into slot 0
  step(g);  // no edge: slot 1 is free, so it flips to slot 0
  EXPECT_EQ(g->current_slot, 0u);
  step(g);  // edge: slot 0 with the write
  EXPECT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[1][EFI_DATA0], 10u);
  for (int i = 0; i < 4; ++i) step(g);
  EXPECT_EQ(exchanges.size(), 4u);
}

TEST_F(GasketTest, AReplyOfTheOtherWidthWarnsUnderEfiWarn) {
  efi_gasket* g = kept(efi_gasket_create(1, 6, 2, scripted_efcycle));
  efi_warn = 1;
  cur_insn = nullptr;
  PC = 0x3000;
  script.push_back(reply_word(0x42));
  step(g);
  step(g);
  testing::internal::CaptureStderr();
  efi_read_dword(g, &reg_file[10]);
  drain_delayed_writes();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning [PC = 00003000]: EFI read width mismatch\n\n");
  EXPECT_EQ(reg_file[10], 0x42u);
}

// ---------------------------------------------------------------------------------------------
// The echo plug-in, loaded from the build as the simulator loads it.
// ---------------------------------------------------------------------------------------------

class EchoPlugin : public GasketTest {
 protected:
  void SetUp() override {
    GasketTest::SetUp();
    handle_ = dlopen(KORRIN_EFI_ECHO_PLUGIN, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    efinit_ = reinterpret_cast<EfiInitFn>(dlsym(handle_, "efinit"));
    efcycle_ = reinterpret_cast<EfiCycleFn>(dlsym(handle_, "efcycle"));
    efexit_ = reinterpret_cast<EfiExitFn>(dlsym(handle_, "efexit"));
    ASSERT_TRUE(efinit_ && efcycle_ && efexit_);
  }
  void TearDown() override {
    unsetenv("KORRIN_EFI_CREDITS");
    if (handle_) dlclose(handle_);
    GasketTest::TearDown();
  }
  efi_gasket* make(uint32_t divider, uint32_t n) {
    return kept(efi_gasket_create(divider, n, efinit_(static_cast<int>(n)), efcycle_));
  }
  void* handle_ = nullptr;
  EfiInitFn efinit_ = nullptr;
  EfiCycleFn efcycle_ = nullptr;
  EfiExitFn efexit_ = nullptr;
};

TEST_F(EchoPlugin, AWordComesBackAfterOneStalledCycle) {
  efi_gasket* g = make(1, 6);
  EXPECT_EQ(g->send_limit, 2);
  efi_write_word(g, 3, 0x1234);
  uint32_t stalls = step(g);  // slot 0 (empty) leaves
  stalls += step(g);          // the write leaves; the echo answers at once
  efi_read_word(g, &reg_file[4]);
  stalls += step(g);          // the reply is staged while the read waits
  EXPECT_EQ(reg_file[4], 0u);
  stalls += step(g);          // the read completes
  EXPECT_EQ(reg_file[4], 0x1234u);
  EXPECT_EQ(stalls, 1u);
  const uint32_t pair[2] = {0xA, 0xB};
  efi_write_dword(g, 0, pair);
  for (int i = 0; i < 3; ++i) step(g);
  efi_read_dword(g, &reg_file[12]);  // from the FIFO, through the ring
  drain_delayed_writes();
  EXPECT_EQ(reg_file[12], 0xAu);
  EXPECT_EQ(reg_file[13], 0xBu);
  testing::internal::CaptureStdout();
  efexit_();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "efi echo: 2 sends, 2 replies, 1 acknowledges, 7 clock edges\n");
}

TEST_F(EchoPlugin, BackToBackWritesStallAndTheThirdUnreadReplyOverflowsAFifoOfTwo) {
  efi_gasket* g = make(1, 2);
  uint32_t stalls = 0;
  efi_write_word(g, 0, 1);
  stalls += step(g);
  efi_write_word(g, 0, 2);  // the first write's slot is still ahead: a stall, cleared by the step
  EXPECT_EQ(g->stall, 1u);
  stalls += step(g);
  efi_write_word(g, 0, 3);
  EXPECT_EQ(g->stall, 1u);
  stalls += step(g);
  stalls += step(g);
  stalls += step(g);  // replies 1 and 2 fill the FIFO, 3 is staged
  EXPECT_EQ(stalls, 0u);
  EXPECT_EXIT(step(g), testing::ExitedWithCode(1), "EFI gasket fifo overflow!\n");
}

TEST_F(EchoPlugin, APlugInThatStopsAnsweringStallsTheRunToItsEnd) {
  setenv("KORRIN_EFI_CREDITS", "1", 1);
  efi_gasket* g = make(4, 6);
  EXPECT_EQ(g->send_limit, 1);
  efi_sides[1] = {1, g};
  tick_efi_hook = efi_tick;
  tick_update_active();
  efi_send_command(g, 0x3FF);  // hold: its credit never returns
  uint32_t stalled = 0;
  for (int i = 0; i < 16; ++i) {
    stall_status = 0;
    tick_cycles(1);
    stalled += stall_status == STALL_EFI;
  }
  EXPECT_EQ(stalled, 0u);  // nothing asks for the credit yet
  efi_write_word(g, 1, 1);  // the next send has no credit
  EXPECT_EXIT(
      for (int i = 0; i < 100; ++i) tick_cycles(1), testing::ExitedWithCode(1), "EFI stalled for 64 cycles\n");
}

}  // namespace
