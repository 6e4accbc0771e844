// Services used while the program runs: event-point hooks and their chains, the PC trace
// writer, the memory-watch line and check, interrupts by level, the fatal reporter and the
// time stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/event_points.h"
#include "sim/frontend/mem_watch.h"
#include "sim/frontend/pc_trace.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_messages.h"
#include "sim/frontend/sim_options.h"
#include "sim/memsys/mem_model.h"

namespace {

// Drives the run-time services directly, with no program loaded. Hand-built instruction records
// get their hooks from attach and are stepped by run, while small handlers append their names to
// calls, so a test can read the order in which the hooks and the instruction ran. The trace and
// watch tests set the cycle counters by hand and compare the text written to a temporary file or
// to captured output. All this works on global state, so tests that depend on event lists, traces
// or watches begin with sim_set_defaults.
std::vector<std::string> calls;
void instruction() { calls.push_back("insn"); }
void fire_a() { calls.push_back("a"); }
void fire_b() { calls.push_back("b"); }

// Attaches every entry of a list whose address is the record's, as the decoder does.
void attach(PredecodedInstruction& r, EventPointKind list) {
  EventPointList& l = event_points[list];
  for (uint32_t i = 0; i < l.count; ++i) {
    if (l.entries[i].address != r.pc) continue;
    // The record's current handler and index go into the entry before they are overwritten. This
    // links the entries into a chain: the hook attached last runs first, and the original
    // instruction handler sits at the end.
    l.entries[i].saved_handler = r.handler;
    l.entries[i].next_hook = r.hook_index;
    r.handler = l.hook;
    // Entries of one list share one hook function, so this index is what tells them apart.
    r.hook_index = i;
  }
}

PredecodedInstruction record_at(uint32_t pc) {
  // Value-initialised, so hook_index starts at 0 and the first attached entry saves that as its
  // next_hook.
  PredecodedInstruction r{};
  r.pc = pc;
  r.handler = instruction;
  return r;
}

void run(PredecodedInstruction& r, int times) {
  for (int i = 0; i < times; ++i) {
    // Handlers take no arguments, so the current record is published here. It is set again for
    // every pass, whatever the handler did to the pointer.
    cur_insn = &r;
    r.handler();
  }
  // The records are locals of the tests; a pointer left here would outlive them.
  cur_insn = nullptr;
}

TEST(EventHooks, CountsAndFires) {
  sim_set_defaults();
  event_point_add(EP_CLEAR_STATS, 0x100, "", 1);
  // The replacement hook must be in place before attach, which copies the list's hook into the
  // record.
  event_points[EP_CLEAR_STATS].hook = event_hook<EP_CLEAR_STATS, fire_a>;
  PredecodedInstruction r = record_at(0x100);
  attach(r, EP_CLEAR_STATS);
  calls.clear();
  run(r, 4);
  // With count 1 the action fires on the 2nd and 4th pass; the instruction runs every time.
  EXPECT_EQ(calls, (std::vector<std::string>{"insn", "a", "insn", "insn", "a", "insn"}));
  // The next pass starts from these two fields, so after four passes they must be back at what
  // attach left there.
  EXPECT_EQ(r.handler, event_points[EP_CLEAR_STATS].hook);
  EXPECT_EQ(r.hook_index, 0u);
}

// A reset (each start of a run) empties every list and clears the entries it used.
TEST(EventHooks, ResetEmptiesTheListsAndClearsTheirEntries) {
  sim_set_defaults();
  event_point_add(EP_EXIT_SIM, 0x400, "main", 3);
  event_point_add(EP_EXIT_SIM, 0x404, "", 0);
  // The pointer is taken before the reset, because afterwards the count is 0 and the old entries
  // could not be reached through it.
  EventPoint* const entries = event_points[EP_EXIT_SIM].entries;
  // Gives the entries values that adding a point did not pass in, so the checks below also cover
  // fields that are filled while running.
  entries[0].hit_count = 2;
  entries[1].saved_handler = instruction;
  sim_set_defaults();
  EXPECT_EQ(event_points[EP_EXIT_SIM].count, 0u);
  EXPECT_EQ(event_points[EP_EXIT_SIM].entries, entries);
  for (int i = 0; i < 2; ++i) {
    const EventPoint& e = entries[i];
    // The bitwise OR is 0 exactly when all four fields are 0.
    EXPECT_EQ(e.limit | e.hit_count | e.address | e.next_hook, 0u) << i;
    EXPECT_EQ(e.ident, nullptr) << i;
    EXPECT_EQ(e.saved_handler, nullptr) << i;
  }
}

TEST(EventHooks, Chains) {
  sim_set_defaults();
  event_point_add(EP_START_PROF, 0x200, "", 0);
  event_point_add(EP_PRINT_STATS, 0x200, "", 0);
  event_point_add(EP_START_PROF, 0x200, "", 0);
  event_points[EP_START_PROF].hook = event_hook<EP_START_PROF, fire_a>;
  event_points[EP_PRINT_STATS].hook = event_hook<EP_PRINT_STATS, fire_b>;
  PredecodedInstruction r = record_at(0x200);
  // Traced through attach, the record's hook_index goes from 0 to 0, then 1 (second start entry),
  // then 0 (print entry), and the entries save 0, 0 and 1 as next_hook. The second pass in run
  // shows that walking the chain leaves it intact.
  for (EventPointKind k : {EP_START_PROF, EP_PRINT_STATS}) attach(r, k);
  calls.clear();
  run(r, 2);
  // The print hook was attached last and runs first; then the second -start_prof entry's
  // hook, the first one's, and the instruction.
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a", "a", "insn", "b", "a", "a", "insn"}));
}

TEST(EventHooks, ActionsOfThisPart) {
  sim_set_defaults();
  event_point_add(EP_START_PROF, 0x300, "", 0);
  event_point_add(EP_STOP_PROF, 0x304, "", 0);
  PredecodedInstruction start = record_at(0x300), stop = record_at(0x304);
  attach(start, EP_START_PROF);
  attach(stop, EP_STOP_PROF);
  // Starts from the opposite value, so the 1 below can come only from the start point. The lists
  // keep their own hooks here instead of test actions.
  prof_enabled = 0;
  run(start, 1);
  EXPECT_EQ(prof_enabled, 1u);
  run(stop, 1);
  EXPECT_EQ(prof_enabled, 0u);
}

TEST(EventHooks, ExitSimulation) {
  // Each scenario runs in the child process of EXPECT_EXIT. Status 0 means that the hook ended the
  // process inside run; status 3 means that all passes came back. With limit 2, two passes survive
  // and the third exits.
  auto scenario = [](uint32_t limit, int passes) {
    sim_set_defaults();
    event_point_add(EP_EXIT_SIM, 0x400, "", limit);
    PredecodedInstruction r = record_at(0x400);
    attach(r, EP_EXIT_SIM);
    calls.clear();
    run(r, passes);
    fprintf(stderr, "still running after %zu instructions", calls.size());
    exit(3);
  };
  EXPECT_EXIT(scenario(0, 1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(scenario(2, 2), testing::ExitedWithCode(3), "still running after 2 instructions");
  EXPECT_EXIT(scenario(2, 3), testing::ExitedWithCode(0), "");
}

TEST(PcTrace, RunsOfTransfers) {
  sim_set_defaults();
  pc_trace.stream = tmpfile();
  ASSERT_NE(pc_trace.stream, nullptr);
  cycle_count = 10;
  pc_trace_transfer(0x1000, 0x2000);
  for (int i = 0; i < 99; ++i) {
    cycle_count += 5;
    pc_trace_transfer(0x1000, 0x2000);
  }
  cycle_count += 7;
  // A different pair of addresses ends the first run of equal transfers and starts a new one.
  pc_trace_transfer(0x3000, 0x4000);
  // The last run is still pending, as no further transfer has closed it, and must be flushed
  // before the file is read.
  pc_trace_flush_pending();
  EXPECT_EQ(pc_trace.transfer_count, 2u);
  // The first run is one new transfer and 99 repeats; the second adds no repeat.
  EXPECT_EQ(pc_trace.repeat_count, 99u);

  // Switching a stream from writing to reading needs a repositioning call in between.
  rewind(pc_trace.stream);
  char text[512] = {};
  size_t n = fread(text, 1, sizeof text - 1, pc_trace.stream);
  // The first run: 100 transfers from cycle 10 to 505; the start is the transfer before
  // the run (time 0). The second: one transfer at 512 after the one at 505.
  EXPECT_EQ(std::string(text, n),
            "<unknown>(<unknown>)\t00001000\t<unknown>(<unknown>)\t00002000\t100\t505\n"
            "<unknown>(<unknown>)\t00003000\t<unknown>(<unknown>)\t00004000\t1\t7\n");
  pc_trace_reset();
}

TEST(MemWatch, OneIntegerConversion) {
  EXPECT_EQ(expand_one_integer("n=%u", 17), "n=17");
  EXPECT_EQ(expand_one_integer("v=%08x!", 0xbeef), "v=0000beef!");
  EXPECT_EQ(expand_one_integer("%d", 0xFFFFFFFF), "-1");
  EXPECT_EQ(expand_one_integer("%lu", 5), "5");
  EXPECT_EQ(expand_one_integer("%-4d|", 5), "5   |");
  EXPECT_EQ(expand_one_integer("%c", 0x41), "A");
  // A doubled percent sign gives one percent sign and does not use up the single conversion.
  EXPECT_EQ(expand_one_integer("100%% %u", 3), "100% 3");
  // Only the first conversion is expanded; nothing else reads arguments.
  EXPECT_EQ(expand_one_integer("%u %u", 3), "3 %u");
  // Conversions that do not format an integer are copied as text, and the search goes on to %x,
  // where 10 gives a.
  EXPECT_EQ(expand_one_integer("%s%n%p %x", 10), "%s%n%p a");
  EXPECT_EQ(expand_one_integer("%99999u", 1), "%99999u");
  EXPECT_EQ(expand_one_integer("end%", 1), "end%");

  MemWatchPoint p;
  p.label = "count";
  p.format = "n=%u";
  EXPECT_EQ(mem_watch_line(p, 0x1234, 42, 17), "count           n=17 at PC 00001234 in core cycle 42\n");
  // Percent signs in a label are plain text. The label is padded to 16 columns: 6 characters and
  // 10 spaces here, 5 and 11 for "count".
  p.label = "%s%s%s";
  p.format = "%x";
  EXPECT_EQ(mem_watch_line(p, 0x10, 1, 255), "%s%s%s          ff at PC 00000010 in core cycle 1\n");
}

}  // namespace

namespace {

TEST(PcTrace, StopPointWritesTheShortForm) {
  sim_set_defaults();
  pc_trace.stream = tmpfile();
  ASSERT_NE(pc_trace.stream, nullptr);
  event_point_add(EP_STOP_PC_TRACE, 0x500, "", 0);
  PredecodedInstruction r = record_at(0x500);
  attach(r, EP_STOP_PC_TRACE);
  pc_trace_on = 1;
  cycle_count = 20;
  pc_trace_transfer(0x100, 0x140);
  cycle_count = 30;
  pc_trace_transfer(0x100, 0x140);
  // The stop point both turns tracing off and writes the pending run: two transfers, the last at
  // cycle 30, counted from time 0.
  run(r, 1);
  EXPECT_EQ(pc_trace_on, 0u);
  EXPECT_FALSE(pc_trace.pending);
  rewind(pc_trace.stream);
  char text[128] = {};
  size_t n = fread(text, 1, sizeof text - 1, pc_trace.stream);
  EXPECT_EQ(std::string(text, n), "00000100\t00000140\t2\t30\n");
  pc_trace_reset();
}

}  // namespace

namespace {

TEST(Messages, FatalAndStamps) {
  EXPECT_EXIT(sim_fatal("Memory attribute initialization failure: 100%% covered\n"), testing::ExitedWithCode(1),
              "^Memory attribute initialization failure: 100% covered\n$");
  EXPECT_EXIT(sim_fatal("internal memory allocation error - %s()\n", "add_call"), testing::ExitedWithCode(1),
              "^internal memory allocation error - add_call\\(\\)\n$");
  // A warning returns to its caller, so the child needs its own exit(0). The message gets one more
  // newline after its own.
  EXPECT_EXIT(sim_warning("odd\n", 0x1234); exit(0), testing::ExitedWithCode(0), "^Warning \\[PC = 00001234\\]: odd\n\n$");

  FILE* saved = sim_stdout;
  sim_stdout = tmpfile();
  ASSERT_NE(sim_stdout, nullptr);
  log_date_stamp();
  log_time_stamp();
  rewind(sim_stdout);
  char text[128] = {};
  size_t n = fread(text, 1, sizeof text - 1, sim_stdout);
  fclose(sim_stdout);
  sim_stdout = saved;
  // regex_match must cover the whole text, so both stamps have to stand on one line with nothing
  // after them.
  EXPECT_TRUE(std::regex_match(std::string(text, n),
                               std::regex("[0-9]{8}: [0-9]{8}-[0-2][0-9]:[0-5][0-9]:[0-6][0-9]: ")))
      << text;
}

}  // namespace


namespace {

TEST(Interrupts, ByLevel) {
  sim_set_defaults();
  creg.IFR = 0;
  creg.isr_stage2 = 0;
  interrupt_by_level(5);
  EXPECT_EQ(creg.isr_stage2, 1u << 5);
  EXPECT_EQ(creg.IFR, 0u);
  // With this flag set, the level goes straight into IFR and a line is printed; with it clear, as
  // above, the bit goes to isr_stage2 and IFR stays untouched.
  interrupt_aint = 1;
  testing::internal::CaptureStdout();
  interrupt_by_level(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "interrupt_by_level: AINT\n");
  EXPECT_EQ(creg.IFR, 1u << 2);
  interrupt_aint = 0;
  // The error text takes its PC from the current record, so one must be set.
  PredecodedInstruction r = record_at(0x1234);
  cur_insn = &r;
  EXPECT_EXIT(interrupt_by_level(16), testing::ExitedWithCode(1), "^Error \\[PC = 00001234\\]: Invalid interrupt level\n\n$");
  cur_insn = nullptr;
}

TEST(MemWatch, CheckAfterWrites) {
  sim_set_defaults();
  // Static, because the memory model is given a pointer to it that may be used after this function
  // returns.
  static uint8_t storage[0x100];
  mem_init(0);
  mem_add_segment(0x8000, 0x80FF, mem_delta_for(storage, 0x8000), storage, nullptr, nullptr, 0);
  uint32_t word = 17;
  mem_access_plain(&word, 6, 0x8000);
  uint16_t half = 0xBEEF;
  mem_access_plain(&half, 5, 0x8010);
  mem_watch_count = 3;
  mem_watch_points[0] = MemWatchPoint{"count", "n=%u", 0x8000, 4};
  mem_watch_points[1] = MemWatchPoint{"h", "h=%04x", 0x8010, 2};
  mem_watch_points[2] = MemWatchPoint{"odd", "o=%u", 0x8000, 3};  // other sizes write nothing
  core_cycle_count = 42;
  testing::internal::CaptureStdout();
  // The ranges are inclusive and need only overlap a watch: 0x8003 is the last byte of the word at
  // 0x8000, yet the whole value 17 is printed. 0x8004 to 0x800F lies between the watches and
  // prints nothing; 0x8011 is the second byte of the halfword at 0x8010.
  mem_watch_check(0x8003, 0x8003);
  mem_watch_check(0x8004, 0x800F);
  mem_watch_check(0x8011, 0x8011);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex("count           n=17 at PC [0-9a-f]{8} in core cycle 42\n"
                                               "h               h=beef at PC [0-9a-f]{8} in core cycle 42\n")))
      << out;
  mem_watch_reset();
}

}  // namespace
