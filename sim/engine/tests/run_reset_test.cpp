// CPU resets, the per-cycle tick, interrupt and exception entry and the signal handlers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/run_loop.h"
#include "sim/frontend/stats_report.h"
#include "sim/isa/br_handlers.h"
#include "sim/memsys/cache.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

// What the peripheral and fetch hooks saw, in order.
std::vector<std::string> calls;
// The hook lambdas in these tests capture nothing, so what they see goes into namespace-scope
// vectors. The fixtures clear this one in SetUp, and a test that checks several cases in a loop
// clears it again before each.
void log_call(const std::string& what) { calls.push_back(what); }

cache dummy_cache{};  // a cache of size 0: what the resets test is only whether one exists
// Both cache pointers may refer to this one object at the same time, since the tests that use it
// depend on the pointers being null or not.
cache* some_cache() { return &dummy_cache; }

constexpr int kCaught[] = {SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGTERM, SIGINT};

// Signal dispositions belong to the whole process and outlast a test, so handlers a reset
// installed must be removed before the next check or test.
void default_signals() {
  for (int s : kCaught) std::signal(s, SIG_DFL);
}

using SignalHandler = void (*)(int);
// Passing a null new action makes sigaction only read the disposition. Reading it through
// std::signal would mean replacing it first.
SignalHandler handler_of(int s) {
  struct sigaction current {};
  sigaction(s, nullptr, &current);
  return current.sa_handler;
}

// Fixture for the reset tests, set to the K3000 feature set unless a derived fixture passes
// another. SetUp puts the options the resets read into a known state, and TearDown removes hooks
// and signal handlers before the base class cleans up.
class ResetTest : public ksim_test::EngineTest {
 protected:
  explicit ResetTest(uint32_t isa = ISA_CFG_K3000) : EngineTest(isa) {}

  void SetUp() override {
    EngineTest::SetUp();
    calls.clear();
    // With -1 in both, K3000 reports its own values: the first case of the CPU id test expects
    // 0x0C and 0x02 in the top two bytes of CSR.
    engine_opts.cpu_id = engine_opts.cpu_revision = -1;
    engine_opts.user_mode = 0;
    engine_opts.bank_index_shift = engine_opts.bank_index_mask = 0;
    PC = kCodeBase;
    // Bit 8 is the endianness bit. The resets keep it, so each expected CSR value in this
    // fixture's tests ends in 0x0100.
    creg.CSR = 0x100;
  }
  void TearDown() override {
    memsys_start_hook = nullptr;
    pemmet_invalidate_hook = nullptr;
    intc_write_hook = nullptr;
    default_signals();
    EngineTest::TearDown();
  }
};

// One reset and the whole CSR it must leave: the id in bits 31-24, the revision in bits 23-16 and
// the kept 0x100 below. Id 5 with revision 3 gives 0x05030100.
struct CpuIdCase {
  void (*reset)();
  int32_t cpu_id, revision;
  uint32_t csr;
};

// An id field of 0xFF discards the revision option too: revision 3 is ignored and K3000 still
// reports 0x02. The revision is likewise cut to eight bits, so 0x1F4 is stored as 0xF4.
TEST_F(ResetTest, CpuIdFieldOfAllOnesTakesTheGenerationsOwn) {
  const CpuIdCase cases[] = {
      {reset_k3000, -1, -1, 0x0C020100},   {reset_k3000, 5, 3, 0x05030100},
      {reset_k3000, 0xFF, 3, 0x0C020100},  // all ones: as if -cpu_id were not given
      {reset_k3000, 0x1FF, 3, 0x0C020100}, // the field keeps eight bits
      {reset_k3000, 0, 0x1F4, 0x00F40100}, {reset_ferrin, 0xFF, 9, 0x10010100},
      {reset_k1000, 0x7F, 0xFF, 0x7FFF0100},
  };
  for (const CpuIdCase& c : cases) {
    // CSR is put back for each case because the reset carries its endianness bit over from the old
    // value.
    creg.CSR = 0x100;
    engine_opts.cpu_id = c.cpu_id;
    engine_opts.cpu_revision = c.revision;
    c.reset();
    EXPECT_EQ(creg.CSR, c.csr) << c.cpu_id << " " << c.revision;
  }
}

TEST_F(ResetTest, ResetWritesOnlyItsOwnWordsOfTheCsrAndTheInterruptState) {
  creg.CSR = 0xFFFFFFFFu;  // every field but the endianness bit is replaced
  // ITSR is the counterexample here: the reset must leave it as it was, while the registers set
  // below are overwritten.
  creg.ITSR = 0x5A;
  creg.DIER = creg.EM = creg.ER = 0x1234;
  creg.ISTP = 0x4020;
  creg.IFR = 0xF0;
  sat_pending = 1;
  // Null and the nonzero values around it differ from what the reset must write, so a store
  // missing from the reset shows up as a failed check.
  interrupt_mask_ptr = nullptr;
  creg.gie_check = 1;
  sploop.sploop_state = sploop.sploop_next_state = SPLOOP_KERNEL;
  reset_k3000();
  EXPECT_EQ(creg.CSR, 0x0C020100u);
  EXPECT_EQ(creg.ITSR, 0x5Au);
  EXPECT_EQ(creg.DIER, 1u);
  EXPECT_EQ(creg.EM, 3u);
  EXPECT_EQ(creg.ER, 0x80u);
  EXPECT_EQ(creg.ISTP, 0u);
  EXPECT_EQ(creg.IFR, 0u);
  EXPECT_EQ(sat_pending, 0u);
  EXPECT_EQ(interrupt_mask_ptr, &creg.ier_effective);
  EXPECT_EQ(creg.gie_check, 0u);
  EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
  EXPECT_EQ(sploop.sploop_next_state, SPLOOP_IDLE);
}

TEST_F(ResetTest, FerrinResetLeavesTheFatalSignalsAlone) {
  const struct {
    void (*reset)();
    bool fatal;
  } cases[] = {{reset_k1000, true}, {reset_k3000, true}, {reset_k5000, true},
               {reset_lumet, true}, {reset_ferrin, false}};
  for (const auto& c : cases) {
    // Without this, handlers installed by the previous reset would still be in place, and the
    // Ferrin case would find the fatal handler although its own reset did not install it.
    default_signals();
    c.reset();
    for (int s : {SIGSEGV, SIGFPE, SIGABRT, SIGILL})
      EXPECT_EQ(handler_of(s), c.fatal ? fatal_signal_handler : SIG_DFL) << s;
    // Termination and Control-C are caught after all five resets, Ferrin's included.
    EXPECT_EQ(handler_of(SIGTERM), terminate_signal_handler);
    EXPECT_EQ(handler_of(SIGINT), interrupt_signal_handler);
  }
}

TEST_F(ResetTest, CrashAfterTheResetReportsThePcs) {
  // The statement runs in a child process, so the crash does not end the test program. Status 3
  // would mean the handler had returned; status 1 shows that it ended the run. The anchored
  // pattern also rules out any further output on stderr.
  EXPECT_EXIT(
      {
        reset_k3000();
        PC = 0x2040;
        previous_pc = 0x203C;
        std::raise(SIGSEGV);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(1),
      "^Fatal simulator error detected\nCurrent  PC = 00002040\nPrevious PC = 0000203c\n$");
}

// Ferrin's reset sets cxm from the option and clears splx in either mode. K3000 and Lumet leave
// both fields alone, even with user mode requested.
TEST_F(ResetTest, ModeUserStartsFerrinInUserModeOnly) {
  const struct {
    void (*reset)();
    uint32_t user;
    uint32_t cxm, splx;
  } cases[] = {{reset_k3000, 1, 0, 1}, {reset_lumet, 1, 0, 1}, {reset_ferrin, 1, 1, 0}, {reset_ferrin, 0, 0, 0}};
  for (const auto& c : cases) {
    // The starting values are the opposite of what Ferrin writes in user mode, so both a change
    // and the lack of one can be seen.
    tsr_fields.cxm = 0;
    tsr_fields.splx = 1;
    engine_opts.user_mode = c.user;
    c.reset();
    EXPECT_EQ(tsr_fields.cxm, c.cxm);
    EXPECT_EQ(tsr_fields.splx, c.splx);
  }
}

TEST_F(ResetTest, LumetAndFerrinPointCurInsnAtTheFirstPacket) {
  const struct {
    void (*reset)();
    bool moves;
  } cases[] = {{reset_k1000, false}, {reset_k5000, false}, {reset_lumet, true}, {reset_ferrin, true}};
  // Only its address matters, as a marker that no reset would store. The last case moves cur_insn,
  // so the pointer does not keep referring to this local after the test.
  PredecodedInstruction other{};
  for (const auto& c : cases) {
    cur_insn = &other;
    c.reset();
    EXPECT_EQ(cur_insn, c.moves ? insn_store_entry(PC) : &other);
  }
}

TEST_F(ResetTest, FerrinResetPutsTheInterruptControllerInItsResetState) {
  // Static so that the lambda can reach it without a capture. It is cleared first because a static
  // keeps its contents if the test is run again in the same process.
  static std::vector<std::pair<uint32_t, uint32_t>> writes;
  writes.clear();
  intc_write_hook = [](uint32_t offset, uint32_t value) { writes.emplace_back(offset, value); };
  reset_k5000();
  reset_lumet();
  // Checked before the Ferrin reset, so a write by either of the other two cannot be mistaken for
  // one of Ferrin's.
  EXPECT_TRUE(writes.empty());
  reset_ferrin();
  // The vectors are compared whole, so the order of the writes and the absence of extra ones are
  // checked along with the values.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x80, 0xF},         {0x84, 0},           {0x88, 0},           {0x8C, 0},
      {0xA0, 0xFFFFFFFFu}, {0xA4, 0xFFFFFFFFu}, {0xA8, 0xFFFFFFFFu}, {0xAC, 0xFFFFFFFFu},
      {0x104, 0x07060504}, {0x108, 0x0B0A0908}, {0x10C, 0x0F0E0D0C}};
  EXPECT_EQ(writes, expected);
}

// Which caches exist at the reset, and the hook calls expected from it, in order.
struct StartCase {
  void (*reset)();
  bool l1p, l1d;
  std::vector<std::string> calls;
};

TEST_F(ResetTest, MemorySystemStartsThroughTheFetchModelOrDirectly) {
  fetch_restart_hook = [] { log_call("fetch_restart"); };
  memsys_start_hook = [] { log_call("memsys_start"); };
  // The check inside the hook fixes an order: the reset must have cleared core_cycle_count before
  // it makes this call. Each case starts the count at 7 so that the zero has to come from the
  // reset.
  pemmet_invalidate_hook = [] {
    EXPECT_EQ(core_cycle_count, 0.0);
    log_call("pemmet");
  };
  // With a program cache the start goes through fetch_restart, and memsys_start is not called as
  // well, even when a data cache exists. With a data cache alone, Lumet and Ferrin call
  // memsys_start directly, while K3000 and K5000 start nothing. The pemmet call comes last in
  // every case.
  const StartCase cases[] = {
      {reset_k3000, false, false, {"pemmet"}},
      {reset_k3000, true, false, {"fetch_restart", "pemmet"}},
      {reset_k3000, false, true, {"pemmet"}},
      {reset_k5000, false, true, {"pemmet"}},
      {reset_lumet, false, true, {"memsys_start", "pemmet"}},
      {reset_lumet, true, true, {"fetch_restart", "pemmet"}},
      {reset_ferrin, false, true, {"memsys_start", "pemmet"}},
      {reset_ferrin, false, false, {"pemmet"}},
  };
  for (const StartCase& c : cases) {
    calls.clear();
    l1p_cache = c.l1p ? some_cache() : nullptr;
    l1d_cache = c.l1d ? some_cache() : nullptr;
    core_cycle_count = 7;
    c.reset();
    EXPECT_EQ(calls, c.calls);
  }
  // This fixture's TearDown does not reset the cache pointers, so the test does it itself.
  l1p_cache = l1d_cache = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Per-cycle tick
// ---------------------------------------------------------------------------------------------

std::vector<uint32_t> events;

// Fixture for tick_cycles: it records the events raised and starts at cycle 0 with no event mapped
// to an interrupt.
class TickTest : public ksim_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    events.clear();
    calls.clear();
    tick_event_hook = [](uint32_t e) { events.push_back(e); };
    // An event whose entry is 0 still reaches tick_event_hook but sets no bit in ISR. Tests map
    // only the events whose interrupt they check.
    for (uint32_t& level : event_int_map) level = 0;
    cycle_count = 0;
    // With mask 3 the timers count on every fourth cycle: 4, 8, 12 and so on.
    timer_tick_mask = 3;
  }
  void TearDown() override {
    tick_efi_hook = nullptr;
    tick_l2_hook = nullptr;
    kseri_receive_hook = kseri_transmit_hook = nullptr;
    kseri_update_timing_hook = nullptr;
    tick_edma3_hook = nullptr;
    tick_event_hook = nullptr;
    kseri_active = 0;
    kseri_next_event = 0;
    for (KseriPort& p : kseri_ports) p = KseriPort{};
    for (TimerRecord& t : timer_records) t = TimerRecord{};
    for (uint32_t& level : event_int_map) level = 0;
    efi_stall_run = edma3_divider = 0;
    l1p_cache = l1d_cache = nullptr;
    // Tests call this after they change hooks, timers or serial ports. Here it must follow the
    // clearing above, so that what it works out reflects the emptied state.
    tick_update_active();
    EngineTest::TearDown();
  }
  // One call of n cycles, then the cycles pass as the run loop counts them.
  void tick(uint32_t n) {
    // tick_cycles sees cycle_count as it was before these cycles, so a call made at cycle 7 covers
    // the step to cycle 8.
    tick_cycles(n);
    for (uint32_t i = 0; i < n; ++i) {
      cycle_count += 1;
      drain_delayed_writes();
    }
  }
};

TEST_F(TickTest, ZeroCyclesChangeNothing) {
  tick_efi_hook = [] {
    log_call("efi");
    return 1u;
  };
  tick_edma3_hook = [] { log_call("edma3"); };
  timer_records[0] = {1, 100, 0};
  tick_update_active();
  // A call of one cycle from here would reach cycle 4, where the timer counts. A count of 0
  // afterwards therefore shows that the zero-length call was ignored, not that no edge was near.
  cycle_count = 3;
  tick_cycles(0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(edma3_divider, 0u);
  EXPECT_EQ(efi_stall_run, 0u);
  EXPECT_EQ(timer_records[0].count, 0u);
}

// The work is done per call, not per cycle. The 40 cycles pass ten timer edges, 4 to 40, yet the
// timer counts once, EFI is asked once and the EDMA3 divider moves by one.
TEST_F(TickTest, AStallOfManyCyclesIsOneStep) {
  tick_efi_hook = [] {
    log_call("efi");
    return 0u;
  };
  timer_records[2] = {1, 100, 0};
  tick_edma3_hook = [] { log_call("edma3"); };
  tick_update_active();
  tick(40);
  EXPECT_EQ(calls, std::vector<std::string>{"efi"});
  EXPECT_EQ(timer_records[2].count, 1u);
  EXPECT_EQ(edma3_divider, 1u);
  tick(1);
  tick(1);  // the third call steps EDMA3
  EXPECT_EQ(calls, (std::vector<std::string>{"efi", "efi", "efi", "edma3"}));
  EXPECT_EQ(edma3_divider, 0u);
}

TEST_F(TickTest, TimerEventRaisesItsInterrupt) {
  // Timer 0 with period 2: counts at cycles 4 and 8 (mask 3), raises event 1 when it reaches 2.
  event_int_map[1] = 6;
  timer_records[0] = {1, 2, 0};
  tick_update_active();
  uint32_t raised_at = 0;
  // tick(1) adds one to cycle_count, which starts at 0, so c equals the cycle at which the call is
  // made. The value 0 in raised_at means not raised yet.
  for (uint32_t c = 0; c < 12 && !raised_at; ++c) {
    tick(1);
    if (creg.ISR) raised_at = c;
  }
  EXPECT_EQ(raised_at, 7u);  // the call at cycle 7 reaches the edge of cycle 8
  EXPECT_EQ(events, std::vector<uint32_t>{1});
  EXPECT_EQ(creg.ISR, 1u << 6);
  EXPECT_EQ(timer_records[0].count, 2u);
  tick(1);
  EXPECT_EQ(timer_records[0].count, 0u);  // reads 0 from cycle 9, two cycles after the event's call
}

TEST_F(TickTest, EfiHoldingTheCpuFor65CallsEndsTheRun) {
  tick_efi_hook = [] { return 1u; };
  tick_update_active();
  // PC and the issued packet differ on purpose: the error message must report PC, 0x3040, and not
  // the address held in cur_insn.
  PC = 0x3040;  // the next packet; the packet issued last was at 0x3038
  cur_insn = insn_store_entry(0x3038);
  cur_insn->pc = 0x3038;
  for (uint32_t i = 0; i < 64; ++i) tick(1);
  // 64 held calls in a row are still allowed; the run ends on the 65th.
  EXPECT_EQ(efi_stall_run, 64u);
  EXPECT_NE(stall_status & STALL_EFI, 0u);
  EXPECT_EXIT(tick(1), ::testing::ExitedWithCode(1), "^Error \\[PC = 00003040\\]: EFI stalled for 64 cycles\n$");
}

// The CPU is held for 128 calls in all. Without the restart in between, the first held call after
// the release would be the 65th and would end the process.
TEST_F(TickTest, EfiReleaseRestartsTheCount) {
  // Static so that the capture-free hook can read it; changing it alters the answer without
  // installing another hook.
  static uint32_t hold;
  tick_efi_hook = [] { return hold; };
  tick_update_active();
  hold = 1;
  for (uint32_t i = 0; i < 64; ++i) tick(1);
  hold = 0;
  tick(1);
  EXPECT_EQ(efi_stall_run, 0u);
  hold = 1;
  for (uint32_t i = 0; i < 64; ++i) tick(1);
  EXPECT_EQ(efi_stall_run, 64u);
}

// Either cache is enough, but the instruction set must be Lumet or Ferrin: K3000 with both caches
// does not step, and Ferrin with only a program cache does.
TEST_F(TickTest, SecondLevelControllerStepsOnlyForLumetAndFerrinWithACache) {
  tick_l2_hook = [] { log_call("l2"); };
  tick_update_active();
  const struct {
    uint32_t isa;
    bool l1p, l1d, steps;
  } cases[] = {
      {ISA_CFG_K3000, true, true, false},     {ISA_CFG_K5000, false, true, false},
      {ISA_CFG_LUMET_FP, false, false, false}, {ISA_CFG_LUMET_FP, false, true, true},
      {ISA_CFG_FERRIN, true, false, true},     {ISA_CFG_FERRIN_FP, true, true, true},
  };
  for (const auto& c : cases) {
    // The feature set and cache pointers change after the single tick_update_active call above, so
    // the tick has to look at them on each call.
    isa_features = c.isa;
    l1p_cache = c.l1p ? some_cache() : nullptr;
    l1d_cache = c.l1d ? some_cache() : nullptr;
    calls.clear();
    tick(1);
    EXPECT_EQ(calls.size(), c.steps ? 1u : 0u) << std::hex << c.isa;
  }
}

// A serial model for the tests: the summary is the earliest due time of the enabled ports.
void update_serial_timing() {
  log_call("timing");
  // 1e300 lies beyond any cycle a test reaches and stands for no transfer due. The summary is
  // rebuilt from scratch, so old due times do not linger.
  kseri_next_event = 1e300;
  kseri_active = 0;
  for (KseriPort& p : kseri_ports) {
    double next = 1e300;
    if (p.control & KSERI_RX_ENABLE) next = p.receive_time;
    // A transmit time of -1 means there is nothing to send. Without that test it would be the
    // earliest time of all and the port would seem due for ever.
    if ((p.control & KSERI_TX_ENABLE) && p.transmit_time != -1.0 && p.transmit_time < next) next = p.transmit_time;
    p.next_event = next;
    // A port counts as active once it is enabled, even if it has nothing to send at the moment.
    if (p.control & (KSERI_RX_ENABLE | KSERI_TX_ENABLE)) kseri_active = 1;
    if (next < kseri_next_event) kseri_next_event = next;
  }
}

// Adds logging serial hooks to the tick fixture. The timing hook does real work, because the tick
// depends on the refreshed summary to decide whether another pass is due.
class SerialTickTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    kseri_receive_hook = [](uint32_t p) { log_call("rx" + std::to_string(p)); };
    kseri_transmit_hook = [](uint32_t p) { log_call("tx" + std::to_string(p)); };
    kseri_update_timing_hook = update_serial_timing;
  }
  // The order matters: the summary is computed first, its own "timing" entry is then dropped from
  // the log, and tick_update_active runs last, when kseri_active is already set.
  void start_ports() {
    update_serial_timing();
    calls.clear();
    tick_update_active();
  }
};

TEST_F(SerialTickTest, DueTransfersAreServedPortByPortReceiveFirst) {
  // The values are control, receive time, transmit time, next event, receive period and transmit
  // period. Both transfers of this port fall due at cycle 10.
  kseri_ports[0] = {KSERI_RX_ENABLE | KSERI_TX_ENABLE, 10, 10, 0, 100, 100};
  // The receive time of 0 has passed, but receiving is not enabled, so no rx1 may appear.
  kseri_ports[1] = {KSERI_TX_ENABLE, 0, 10, 0, 100, 100};
  kseri_ports[2] = {KSERI_RX_ENABLE | KSERI_TX_ENABLE, 5, -1.0, 0, 5, 100};  // nothing to send
  event_int_map[18] = 9;
  start_ports();
  cycle_count = 10;
  tick_cycles(1);
  // Port 2 was due at 5 and again at 10: served twice, in two passes.
  EXPECT_EQ(calls, (std::vector<std::string>{"rx0", "tx0", "tx1", "rx2", "timing", "rx2", "timing"}));
  // Events follow the order of service: 13 and 12 for port 0's receive and transmit, 14 for port
  // 1's transmit, and 18 for each of port 2's two receives.
  EXPECT_EQ(events, (std::vector<uint32_t>{13, 12, 14, 18, 18}));
  EXPECT_EQ(creg.ISR, 1u << 9);
  EXPECT_EQ(kseri_ports[0].control, KSERI_RX_ENABLE | KSERI_RX_READY | KSERI_TX_ENABLE);
  EXPECT_EQ(kseri_ports[1].control, KSERI_TX_ENABLE);
  // Each service adds the period to the due time: 10 + 100 here, and 5 + 5 + 5 for port 2, which
  // was served twice.
  EXPECT_EQ(kseri_ports[0].receive_time, 110.0);
  EXPECT_EQ(kseri_ports[0].transmit_time, 110.0);
  EXPECT_EQ(kseri_ports[2].receive_time, 15.0);
  EXPECT_EQ(kseri_ports[2].transmit_time, -1.0);
  calls.clear();
  // The next transfer is due at 15. Serial times are compared with cycle_count itself, so a call
  // at 14 does not serve it, nor does it refresh the timing.
  cycle_count = 14;
  tick_cycles(1);
  EXPECT_TRUE(calls.empty());
}

// With a period of 0 the due time stays at 3 after service, so repeating passes until nothing is
// due would never finish. One service per call keeps the tick finite.
TEST_F(SerialTickTest, TransferWithoutAPeriodIsServedOncePerCall) {
  kseri_ports[1] = {KSERI_RX_ENABLE, 3, -1.0, 0, 0, 0};
  start_ports();
  cycle_count = 3;
  tick_cycles(1);
  tick_cycles(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"rx1", "timing", "rx1", "timing"}));
}

// One pass finds no port due and refreshes the timing. The summary still claims a transfer at 0,
// yet the tick must return instead of trying again.
TEST_F(SerialTickTest, StaleSummaryDoesNotSpinTheTick) {
  kseri_update_timing_hook = [] { log_call("timing"); };  // leaves the summary as it is
  kseri_ports[0] = {KSERI_RX_ENABLE, 50, -1.0, 50, 10, 0};
  kseri_active = 1;
  kseri_next_event = 0;  // claims a transfer is due; none is
  tick_update_active();
  cycle_count = 20;
  tick_cycles(1);
  EXPECT_EQ(calls, std::vector<std::string>{"timing"});
  EXPECT_TRUE(events.empty());
}

// ---------------------------------------------------------------------------------------------
// Interrupt and exception entry
// ---------------------------------------------------------------------------------------------

class EntryTest : public ResetTest {
 protected:
  void SetUp() override {
    ResetTest::SetUp();
    // The reset comes first because it clears ISTP and installs signal handlers. The lines below
    // undo the handlers and set the vector table base to 0x4000.
    reset_k3000();
    default_signals();
    pc_trace_on = 1;
    // Addresses are logged in decimal: 4656 is 0x1230, 16384 is 0x4000 and 16512 is 0x4080.
    pc_trace_hook = [](uint32_t from, uint32_t to) { log_call("trace " + std::to_string(from) + " " + std::to_string(to)); };
    fetch_branch_hook = [](uint32_t target) { log_call("branch " + std::to_string(target)); };
    creg.ISTP = 0x4000;
    PC = 0x1230;
  }
  void TearDown() override {
    pc_trace_on = 0;
    pc_trace_hook = nullptr;
    l1p_cache = nullptr;
    ResetTest::TearDown();
  }
};

TEST_F(EntryTest, MaskableInterruptSavesStateAndEntersItsVector) {
  // Two interrupts are pending and the lower number wins. Vectors are 0x20 bytes apart, so
  // interrupt 4 enters at 0x4000 + 4 * 0x20 = 0x4080, while bit 9 stays pending.
  creg.IFR = (1u << 9) | (1u << 4);
  creg.IER = creg.ier_effective = 0xFFFF;
  csr_fields.gie = 1;
  creg.gie_check = 1;
  tsr_fields.cxm = 1;
  tsr_fields.splx = 1;
  // The fetch model is told of the branch only when a program cache exists, which is why "branch
  // 16512" is expected here and not in the NMI test.
  l1p_cache = some_cache();
  interrupt_entry(0x1230);
  EXPECT_EQ(PC, 0x4080u);
  EXPECT_EQ(creg.ISTP, 0x4080u);
  EXPECT_EQ(creg.IFR, 1u << 9);
  EXPECT_EQ(creg.IRP, 0x1230u);
  EXPECT_EQ(creg.ITSR & 0xC1, 0x41u);  // user mode and interrupts enabled at entry
  EXPECT_EQ(creg.IER, 0xFFFFu);
  EXPECT_EQ(csr_fields.gie, 0u);
  // The old global enable moves to pgie as gie is cleared, so the state before the interrupt is
  // not lost.
  EXPECT_EQ(csr_fields.pgie, 1u);
  EXPECT_EQ(creg.gie_check, 0u);
  EXPECT_EQ(tsr_fields.cxm, 0u);
  EXPECT_EQ(tsr_fields.splx, 0u);
  EXPECT_EQ(tsr_fields.intr, 1u);
  EXPECT_EQ(nop_counter, 6u);
  EXPECT_EQ(stats_block.interrupts[4], 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"trace 4656 16512", "branch 16512"}));
}

TEST_F(EntryTest, NmiKeepsTheGlobalEnableAndClearsItsOwn) {
  creg.IFR = 0x2 | 0x10;
  // Bits 0, 1 and 4. Entry through the NMI clears bit 1 in both the register and its effective
  // copy, leaving 0x11, whereas a maskable interrupt leaves IER alone.
  creg.IER = creg.ier_effective = 0x13;
  csr_fields.gie = 1;
  creg.gie_check = 1;
  pc_trace_on = 0;
  interrupt_entry(0x1230);
  EXPECT_EQ(PC, 0x4020u);
  EXPECT_EQ(creg.NRP, 0x1230u);
  EXPECT_EQ(creg.NTSR & 1, 1u);
  // The NMI returns through NRP, so IRP has to keep the value it had before the entry.
  EXPECT_EQ(creg.IRP, 0xDEADBEECu);
  EXPECT_EQ(creg.IER, 0x11u);
  EXPECT_EQ(creg.ier_effective, 0x11u);
  EXPECT_EQ(csr_fields.gie, 1u);
  EXPECT_EQ(creg.gie_check, 1u);
  EXPECT_EQ(creg.IFR, 0x10u);
  EXPECT_EQ(stats_block.interrupts[1], 1u);
  EXPECT_TRUE(calls.empty());  // no trace, no program cache
}

// Exceptions enter at 0x4020, or at 0x4000 when one is already in progress. Flag 0x1 with
// no_return set goes to the address in REP instead, nested or not, and saves neither NRP nor NTSR.
// Only flag 0x40000000 clears xen.
TEST_F(EntryTest, ExceptionsByFlag) {
  const struct {
    uint32_t efr;
    uint32_t no_return;
    uint32_t nested;
    uint32_t pc, nrp, xen;
  } cases[] = {
      {0x80000000u, 0, 0, 0x4020, 0x1230, 1}, {0x40000000u, 0, 0, 0x4020, 0x1230, 0},
      {0x2, 0, 1, 0x4000, 0x1230, 1},         {0x1, 0, 0, 0x4020, 0x1230, 1},
      {0x1, 1, 0, 0x7700, 0xDEADBEEC, 1},     {0x1, 1, 1, 0x7700, 0xDEADBEEC, 1},
  };
  for (const auto& c : cases) {
    PC = 0x1230;
    creg.NRP = 0xDEADBEECu;
    // Marker values: where no return state is saved, NRP and NTSR must still hold them afterwards.
    creg.NTSR = 0x5555;
    creg.REP = 0x7700;
    creg.EFR = c.efr;
    creg.exception_no_return = c.no_return;
    tsr_fields = TsrFields{};
    tsr_fields.exc = c.nested;
    tsr_fields.xen = 1;
    tsr_fields.sgie = 1;
    csr_fields.gie = 1;
    creg.gie_check = 1;
    core_cycle_count = 100;  // no branch in the last five cycles
    calls.clear();
    exception_entry();
    EXPECT_EQ(PC, c.pc) << std::hex << c.efr;
    EXPECT_EQ(creg.NRP, c.nrp);
    // 0xB is gie, sgie and xen as set before the call. The nested flag is saved at bit 10, so the
    // nested case gives 0x40B.
    EXPECT_EQ(creg.NTSR, c.nrp == 0x1230 ? (0xBu | c.nested << 10) : 0x5555u);
    EXPECT_EQ(tsr_fields.xen, c.xen);
    EXPECT_EQ(tsr_fields.exc, 1u);
    EXPECT_EQ(tsr_fields.sgie, 0u);
    EXPECT_EQ(csr_fields.gie, 0u);
    // Unlike a maskable interrupt, an exception leaves gie_check set although gie itself is
    // cleared.
    EXPECT_EQ(creg.gie_check, 1u);
    EXPECT_EQ(nop_counter, 6u);
    // The trace names the table base, 0x4000, in every case, even where PC ends at 0x4020 or
    // 0x7700.
    EXPECT_EQ(calls, std::vector<std::string>{"trace 4656 16384"});
  }
}

// ---------------------------------------------------------------------------------------------
// Control-C
// ---------------------------------------------------------------------------------------------

// The second press ends the run up to 3,000,000 cycles or 2 s of host time after the first; the
// host time between the two calls is made as long as a case says by moving the first press back.
TEST(RunStatus, SecondControlCEndsTheRunUpToThreeMillionCyclesOrTwoSecondsLater) {
  // Either limit is enough to end the run. 2,999,999 cycles end it despite 2100 ms, and 1900 ms
  // end it despite 3,000,000 cycles; it goes on only when both are exceeded.
  const struct {
    uint64_t second;  // cycle_count at the second press
    int64_t host_ms;  // host time between the presses
    int status;
  } cases[] = {{2999999, 2100, 1}, {3000000, 2100, 3}, {3000000, 1900, 1}, {1000000000, 200, 1},
               {1000000000, 2100, 3}};
  for (const auto& c : cases) {
    // Each case runs in its own child process, so the counters it changes do not reach the next.
    // Status 1 comes from the handler and status 3 means that both presses returned.
    EXPECT_EXIT(
        {
          last_interrupt_cycle = 0;
          last_interrupt_host_ns = 0;
          cycle_count = 0;
          interrupt_signal_handler(SIGINT);
          last_interrupt_host_ns -= c.host_ms * 1000000;
          cycle_count = c.second;
          interrupt_signal_handler(SIGINT);
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(c.status), "Simulation currently at")
        << c.second << " cycles, " << c.host_ms << " ms";
  }
}

// The default disposition is set first, so finding the handler afterwards proves that the call
// installed it. The cycle it remembers is one less than cycle_count: 11 for 12. Status 2 reports a
// failure of either check.
TEST(RunStatus, ControlCReinstallsItsHandlerAndTheRunGoesOn) {
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_DFL);
        last_interrupt_cycle = 0;
        last_interrupt_host_ns = 0;
        cycle_count = 12;
        core_cycle_count = 9;
        interrupt_signal_handler(SIGINT);
        if (handler_of(SIGINT) != interrupt_signal_handler || last_interrupt_cycle != 11) std::_Exit(2);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "Core cycle:          9\n     Cycle:              12\n");
}

// Unlike Control-C, the first SIGTERM is enough. Both counters and both PCs are printed before the
// closing line, whose asterisks are escaped because the expected text is a regular expression.
TEST(RunStatus, TerminateEndsTheRunAtOnceWithTheStatus) {
  EXPECT_EXIT(
      {
        last_interrupt_cycle = 0;
        cycle_count = 40;
        core_cycle_count = 30;
        PC = 0x8040;
        previous_pc = 0x803c;
        terminate_signal_handler(SIGTERM);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(1),
      "Core cycle:         30\n     Cycle:              40\n     Current  PC = 00008040\n     Previous PC = "
      "0000803c\n\\*\\* Terminated\n");
}

}  // namespace
