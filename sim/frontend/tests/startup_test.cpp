// Start-up: output base names, the banner, .args, the generation choice with its hooks,
// and the start-up output of the real simulator (echo line, "simulating ... ISA",
// -quiet, -timestamp, -fast refusals, the "tavrin" name, trace file names).
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/cache_checks.h"
#include "sim/frontend/engine_pending.h"
#include "sim/frontend/generation.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/tests/run_simulator.h"

namespace {

// Checks start-up at two levels. The first tests call the start-up steps in this process: parse
// resets the options and reads an argument list behind a made-up program name, choose goes on
// through the cache, fast-mode and encoding checks to the installed generation, and the tests then
// compare the hooks and engine settings. The tests near the end run the built simulator through
// run_simulator and match its output, exit status and files. The in-process steps write globals
// that outlast a test, so table tests that change the run settings put them back with
// restore_run_settings.
void parse(std::vector<std::string> args) {
  sim_set_defaults();
  args.insert(args.begin(), "sim");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  parse_options(static_cast<int>(args.size()), argv.data(), 1, 0);
}

// As the cases show, a dot in the last path component makes the name lose both its extension and
// its directory, while a name without one is kept whole: dir/prog.out gives prog, but dir/prog
// stays. A slash or a dot at the very start is kept, so /prog.out gives /prog. A dot in a
// directory name does not count.
TEST(StartUp, OutputBaseName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"prog.out", "prog"},       {"dir/prog.out", "prog"},   {"dir/prog", "dir/prog"},
      {"/prog.out", "/prog"},     {".out", ".out"},           {"a/b/c.d.out", "c.d"},
      {"dir.x/prog", "dir.x/prog"}, {"../p.out", "p"},        {"x", "x"},
      {"", ""},                   {"./prog.out", "prog"},     {"a.", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_output_base_name(c.first), c.second) << c.first;
}

TEST(StartUp, Banner) {
  char a0[] = "sim", a1[] = "-q", a2[] = "prog.out";
  char* argv[] = {a0, a1, a2};
  // The time text keeps its own newline, and each argument follows with a space in front of it.
  EXPECT_EQ(make_banner("Mon Dec 14 13:00:00 2026\n", 3, argv), "Mon Dec 14 13:00:00 2026\n sim -q prog.out");
  std::string long_arg(2000, 'a');
  char* argv2[] = {a0, &long_arg[0]};
  // Longer command lines are cut: the 2000-character argument leaves a banner of 1023 characters
  // in all.
  EXPECT_EQ(make_banner("T\n", 2, argv2).size(), 1023u);
}

// Holds just the addresses that were written, so a test can tell an untouched byte from a written
// zero.
std::map<uint32_t, uint8_t> target_bytes;
void fake_write32(uint32_t address, uint32_t value) {
  // Lowest byte first: 0x101a written at 0x1008 puts 0x1a at 0x1008 and 0x10 at 0x1009.
  for (int i = 0; i < 4; ++i) target_bytes[address + i] = static_cast<uint8_t>(value >> (8 * i));
}
void fake_write8(uint32_t address, uint8_t value) { target_bytes[address] = value; }

TEST(StartUp, TargetArguments) {
  parse({"-q", "p.out", "ab", "-x"});
  // Five words (the count, three pointers and a null) take 20 bytes and the strings with their
  // terminators 6 + 3 + 3 = 12, so 32 in all. The simulator's own -q, in front of the program
  // name, is not passed on.
  ASSERT_EQ(target_args_size, 4u * 3 + 8 + 6 + 3 + 3);
  const TargetArgsWriter writer{fake_write32, fake_write8};

  target_bytes.clear();
  ASSERT_TRUE(write_target_args(0x1000, target_args_size, writer));
  // Reads back in the same byte order; at() throws when a byte was never written. The top byte is
  // cast before the shift, since shifting a promoted int by 24 could run into its sign bit.
  auto word = [](uint32_t a) {
    return target_bytes.at(a) | target_bytes.at(a + 1) << 8 | target_bytes.at(a + 2) << 16 |
           static_cast<uint32_t>(target_bytes.at(a + 3)) << 24;
  };
  EXPECT_EQ(word(0x1000), 3u);
  // The strings start behind the five words, at 0x1000 + 20 = 0x1014. "p.out" takes 6 bytes, so
  // the next is at 0x101a, and "ab" takes 3, so the last is at 0x101d.
  EXPECT_EQ(word(0x1004), 0x1014u);
  EXPECT_EQ(word(0x1008), 0x101au);
  EXPECT_EQ(word(0x100c), 0x101du);
  EXPECT_EQ(target_bytes.count(0x1010), 0u);  // the null pointer after the last is not written
  std::string text;
  for (uint32_t a = 0x1014; a < 0x1014 + 12; ++a) text += static_cast<char>(target_bytes.at(a));
  // The explicit length 12 keeps the embedded terminators, at the first of which a plain literal
  // would end.
  EXPECT_EQ(text, std::string("p.out\0ab\0-x\0", 12));
  EXPECT_EQ(target_bytes.size(), 16u + 12u);
  EXPECT_EQ(0x1000 + target_args_size, 0x1014u + 12u);

  target_bytes.clear();
  testing::internal::CaptureStderr();
  // One byte too few, 31 instead of 32, must leave the section untouched, not partly filled.
  EXPECT_FALSE(write_target_args(0x1000, target_args_size - 1, writer));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            ".args section not big enough for command line arguments\n"
            "Please use linker option --args N where N is at least 32\n"
            "Arguments ignored.\n");
  EXPECT_TRUE(target_bytes.empty());
}

// The generation choice as start-up makes it after loading a file with these bits.
void choose(uint32_t file_bits, std::vector<std::string> args) {
  // The program name ends the simulator's options, so it has to come after them.
  args.push_back("prog.out");
  // Must come first, because it resets the options that all later steps read.
  parse(args);
  check_cache_options();
  // Set between parsing and the steps below, because those combine the file's bits with the
  // options.
  isa_features = file_bits;
  settle_cache_modes(effective_isa_features());
  // Has to run before install_generation: a refused -fast is cleared here, and the run hook is
  // picked from what remains.
  check_fast_mode();
  // Rewrites isa_features, so it also comes before the hooks are installed.
  apply_new_encoding();
  install_generation();
}

// choose() with what it prints dropped; answers the case's name for failure messages.
std::string choose_quietly(uint32_t file_bits, const std::vector<std::string>& args) {
  // The bits appear in decimal here: 0x32 reads as 50 in a failure message.
  std::string what = std::to_string(file_bits);
  for (const std::string& a : args) what += " " + a;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  choose(file_bits, args);
  // Both captures must be collected, since googletest does not allow a second capture of a stream
  // while one is open.
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return what;
}

// The run settings that start-up chooses, back at the values the other tests run with.
void restore_run_settings() {
  engine_opts.results_at_once = false;
  engine_opts.stores_at_once = false;
  engine_opts.landing_flag_read = true;
  engine_opts.accesses_counted = false;
  engine_opts.counts_read = true;
  engine_opts.loop_buffer = true;
}

// What one start-up choice must install. A null fetch means that no fetch hook is set.
struct Choice {
  ResetFn reset;
  RunFn run;
  FetchCycleFn fetch;
  uint32_t controller;
  uint32_t timing;
};

void expect_choice(const Choice& c, const std::string& what) {
  EXPECT_EQ(sim_reset_hook, c.reset) << what;
  EXPECT_EQ(sim_run_hook, c.run) << what;
  EXPECT_EQ(sim_step_hook, sim_run_hook) << what;
  EXPECT_EQ(fetch_cycle_hook, c.fetch) << what;
  EXPECT_EQ(controller_model, c.controller) << what;
  EXPECT_EQ(memory_timing_choice, c.timing) << what;
  // Stores at once need both the fast loop and results at once. The second half is read from the
  // engine's own setting, so this checks that the two agree; the table in
  // ResultsAtOnceWhereTheLoopAllowsThem gives the absolute values.
  EXPECT_EQ(engine_opts.stores_at_once, c.run == run_fast && engine_opts.results_at_once) << what;
  EXPECT_EQ(engine_opts.accesses_counted, c.run == run_fast) << what;
}

TEST(StartUp, GenerationChoice) {
  testing::internal::CaptureStdout();
  // Runs without -q, because the line naming the generation is part of what is checked.
  choose(0x11, {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "simulating Korrin-3 ISA\n");
  expect_choice({reset_k3000, run_k3000, nullptr, 0, 0}, "K3000 file");
  EXPECT_EQ(fetch_restart_hook, nullptr);
  EXPECT_EQ(fetch_branch_hook, nullptr);

  // The same file with an instruction cache gets all three fetch hooks, which were null or absent
  // without it.
  choose(0x11, {"-q", "-icache", "16K", "32", "1"});
  expect_choice({reset_k3000, run_k3000, fetch_cycle_k3000, 0, 0}, "K3000 file, -icache");
  EXPECT_EQ(fetch_restart_hook, fetch_restart_k3000);
  EXPECT_EQ(fetch_branch_hook, fetch_branch_k3000);
  EXPECT_EQ(fetch_model, 1u);

  // The option wins over the file: the bits 0x32 end up as 0x01.
  choose(0x32, {"-q", "-mvK1000", "-icache", "16K", "32", "1"});
  expect_choice({reset_k1000, run_k1000, fetch_cycle_k1000, 0, 0}, "-mvK1000 on a Ferrin file");
  EXPECT_EQ(isa_features, 0x01u);

  // The last -mv option decides the generation, but the earlier -mvferrin still shows: a fetch
  // hook is installed without any -icache.
  choose(0x11, {"-q", "-mvferrin", "-mvK1000"});
  expect_choice({reset_k1000, run_k1000, fetch_cycle_k1000, 0, 0}, "-mvferrin -mvK1000");
  EXPECT_EQ(fetch_model, 0u);

  // Here -mvferrin alone brings in fetch modelling, whereas the Ferrin file below, given just a
  // data cache, gets no fetch hook.
  choose(0x11, {"-q", "-mvferrin"});
  expect_choice({reset_ferrin, run_ferrin, fetch_cycle_l1p, 1, 1}, "-mvferrin");

  choose(0x32, {"-q", "-dcache", "8K", "32", "2", "wa"});
  expect_choice({reset_ferrin, run_ferrin, nullptr, 1, 1}, "Ferrin file, -dcache only");
  EXPECT_EQ(fetch_model, 2u);

  choose(0x32, {"-q", "-icache", "16K", "32", "1"});
  expect_choice({reset_ferrin, run_ferrin, fetch_cycle_l1p, 1, 1}, "Ferrin file, -icache");

  choose(0x7A, {"-q"});
  expect_choice({reset_ferrin, run_ferrin_fp, nullptr, 0, 0}, "Ferrin FP file");

  choose(0x45, {"-q"});
  expect_choice({reset_lumet, run_lumet_fp, nullptr, 0, 2}, "Lumet FP file");
  EXPECT_EQ(lumet_device, 1u);

  // K5000 has reset and run functions of its own but shares the K1000 fetch cycle.
  choose(0x05, {"-q", "-icache", "1K", "32", "1"});
  expect_choice({reset_k5000, run_k5000, fetch_cycle_k1000, 0, 0}, "K5000 file, -icache");

  choose(0x01, {"-q", "-fast"});
  expect_choice({reset_k1000, run_fast, nullptr, 0, 0}, "-fast on K1000");

  // The refusal is written to stderr even with -q, and the generation's normal loop is installed
  // instead.
  testing::internal::CaptureStderr();
  choose(0x05, {"-q", "-fast"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Cannot execute Korrin-5xx executables in fast mode\n-- ignoring -fast\n");
  expect_choice({reset_k5000, run_k5000, nullptr, 0, 0}, "-fast on K5000");

  testing::internal::CaptureStderr();
  choose(0x32, {"-q", "-fast"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Cannot execute Ferrin executables in fast mode\n-- ignoring -fast\n");
  EXPECT_EQ(sim_run_hook, run_ferrin);

  // The new encoding moves bit 0x01 to 0x02 and bit 0x04 to 0x08 and leaves 0x10 alone: 0x05
  // becomes 0x0A and 0x11 becomes 0x12. The reset hooks show that the generation stays the same.
  choose(0x01, {"-q", "-new_encoding"});
  EXPECT_EQ(isa_features, 0x02u);
  EXPECT_EQ(sim_reset_hook, reset_k1000);
  choose(0x05, {"-q", "-new_encoding"});
  EXPECT_EQ(isa_features, 0x0Au);
  EXPECT_EQ(sim_reset_hook, reset_k5000);
  choose(0x11, {"-q", "-new_encoding"});
  EXPECT_EQ(isa_features, 0x12u);
}

// -fast gives way to a profile, a cache or a statistics point (which the fast loop cannot serve),
// with a warning of the form the generations' refusals have; options the fast loop serves keep it.
TEST(StartUp, FastGivesWayToProfilesCachesAndStatisticsPoints) {
  const char* const profile = "Warning: Cannot profile in fast mode\n-- ignoring -fast\n";
  const char* const caches = "Warning: Cannot model caches in fast mode\n-- ignoring -fast\n";
  const char* const statistics = "Warning: Cannot collect statistics in fast mode\n-- ignoring -fast\n";
  const struct {
    std::vector<std::string> args;
    const char* warning;  // "" when the fast loop runs
  } cases[] = {
      {{"-prof"}, profile},
      {{"-path_prof", "2"}, profile},
      {{"-start_prof", "0x1000"}, profile},
      {{"-stop_prof", "0x1000"}, profile},
      {{"-prof", "-conflict_graph"}, profile},
      {{"-icache", "4K", "32", "1"}, caches},
      {{"-dcache", "4K", "32", "2", "wa"}, caches},
      {{"-l2cache", "64K", "128", "4"}, caches},
      {{"-l2cache3", "64K", "128", "4"}, caches},
      {{"-print_stats", "0x1000"}, statistics},
      {{"-start_stats", "0x1000"}, statistics},
      {{"-stop_stats", "0x1000"}, statistics},
      {{"-clear_stats", "0x1000"}, statistics},
      {{"-prof", "-icache", "4K", "32", "1", "-print_stats", "0x1000"}, profile},  // the first reason
      {{}, ""},
      {{"-time_prof", "1000"}, ""},
      {{"-mem_prof", "ref"}, ""},
      {{"-pc_trace"}, ""},
      {{"-exit_sim", "0x1000"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-q", "-fast"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what;
    for (const std::string& a : args) what += " " + a;
    testing::internal::CaptureStderr();
    // These bits accept -fast by themselves, as the cases without a warning show, so a refusal
    // here comes from the other options.
    choose(0x11, args);
    // The whole text is compared, so several reasons at once must still give a single warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << what;
    EXPECT_EQ(sim_run_hook == run_fast, *c.warning == '\0') << what;
    // The option itself must be cleared along with the hook, or later readers of sim_opts.fast
    // would disagree with the loop that runs.
    EXPECT_EQ(sim_opts.fast, *c.warning == '\0') << what;
  }
  restore_run_settings();
}

// A packet's last record writes its latency-1 results at once in every loop but the Ferrin ones
// (their loop buffer issues records of several packets in one cycle), and not with -print_regs;
// its own store only in the fast loop, and only where its results may be written at once.
// Branches post branch_landed with their landing only for the Ferrin cycle loops, which read it.
TEST(StartUp, ResultsAtOnceWhereTheLoopAllowsThem) {
  // The columns vary independently. For 0x11 with -fast and -print_regs the fast loop still runs,
  // so counted is true, but the register dump rules out results at once, and with them stores at
  // once. A Ferrin file keeps flag_read even with -print_regs.
  const struct {
    uint32_t file_bits;
    std::vector<std::string> args;
    bool at_once;
    bool stores_at_once;
    bool flag_read;
    bool counted;  // only the fast loop decodes the loads and stores that count their accesses alone
  } cases[] = {
      {0x11, {"-q"}, true, false, false, false},
      {0x11, {"-q", "-fast"}, true, true, false, true},
      {0x01, {"-q"}, true, false, false, false},
      {0x01, {"-q", "-fast"}, true, true, false, true},
      {0x05, {"-q"}, true, false, false, false},
      {0x05, {"-q", "-fast"}, true, false, false, false},  // -fast refused
      {0x45, {"-q"}, true, false, false, false},
      {0x32, {"-q"}, false, false, true, false},
      {0x32, {"-q", "-fast"}, false, false, true, false},  // a Ferrin program keeps its cycle loop
      {0x7A, {"-q"}, false, false, true, false},
      {0x11, {"-q", "-mvferrin"}, false, false, true, false},
      {0x11, {"-q", "-print_regs"}, false, false, false, false},
      {0x11, {"-q", "-fast", "-print_regs"}, false, false, false, true},
      {0x32, {"-q", "-print_regs"}, false, false, true, false},
  };
  for (const auto& c : cases) {
    const std::string what = choose_quietly(c.file_bits, c.args);
    EXPECT_EQ(engine_opts.results_at_once, c.at_once) << what;
    EXPECT_EQ(engine_opts.stores_at_once, c.stores_at_once) << what;
    EXPECT_EQ(engine_opts.landing_flag_read, c.flag_read) << what;
    EXPECT_EQ(engine_opts.accesses_counted, c.counted) << what;
  }
  restore_run_settings();
}

// The loop buffer can leave idle only on the Ferrin generations (their loop-start forms).
TEST(StartUp, LoopBufferOnTheFerrinGenerationsAlone) {
  // The generation that finally runs decides, not the file: 0x11 with -mvferrin has the loop
  // buffer, and 0x32 with -mvK1000 does not.
  const struct {
    uint32_t file_bits;
    std::vector<std::string> args;
    bool loop_buffer;
  } cases[] = {
      {0x11, {}, false},
      {0x11, {"-q", "-fast"}, false},
      {0x01, {"-q", "-fast"}, false},
      {0x05, {"-q"}, false},
      {0x45, {"-q"}, false},
      {0x32, {"-q"}, true},
      {0x7A, {"-q"}, true},
      {0x11, {"-q", "-mvferrin"}, true},
      {0x32, {"-q", "-mvK1000"}, false},
  };
  for (const auto& c : cases) {
    const std::string what = choose_quietly(c.file_bits, c.args);
    EXPECT_EQ(engine_opts.loop_buffer, c.loop_buffer) << what;
  }
  restore_run_settings();
}

// The report's counts of NOPs, taken branches, loads and stores are read by the report at the end
// of a run without -q and -fast (also where -fast is refused), at -print_stats points, by the
// statistics window points and by the profiles; nothing else (a memory profile, an exit point, the
// register dump) reads them.
TEST(StartUp, CountsReadWhereAReportOrProfileCanReadThem) {
  // The rows separate the possible readers. 0x05 with -fast prints the report because -fast is
  // refused, but adding -q removes that report and the counts go unread. With -q, -fast and -prof
  // there is no report either, and it is the profile that needs the counts.
  const struct {
    uint32_t file_bits;
    std::vector<std::string> args;
    bool counts_read;
  } cases[] = {
      {0x11, {}, true},
      {0x11, {"-q"}, false},
      {0x11, {"-fast"}, false},
      {0x11, {"-q", "-fast"}, false},
      {0x05, {"-fast"}, true},  // -fast refused: the report is printed
      {0x05, {"-q", "-fast"}, false},
      {0x11, {"-q", "-fast", "-print_stats", "0x1000"}, true},
      {0x11, {"-fast", "-print_stats", "0x1000", "2"}, true},
      {0x11, {"-q", "-start_stats", "0x1000"}, true},
      {0x11, {"-q", "-fast", "-stop_stats", "0x1000"}, true},
      {0x11, {"-q", "-fast", "-clear_stats", "0x1000"}, true},
      {0x11, {"-q", "-fast", "-prof"}, true},
      {0x11, {"-q", "-path_prof", "2"}, true},
      {0x11, {"-q", "-fast", "-start_prof", "0x1000"}, true},
      {0x11, {"-q", "-fast", "-exit_sim", "0x1000"}, false},
      {0x11, {"-q", "-fast", "-mem_prof", "ref"}, false},
      {0x11, {"-q", "-fast", "-print_regs"}, false},
      {0x01, {"-q", "-fast"}, false},
      {0x45, {"-q"}, false},
      {0x32, {"-q"}, false},
      {0x32, {}, true},
      {0x7A, {"-q"}, false},
      {0x11, {"-q", "-mvferrin"}, false},
      {0x32, {"-q", "-mvK1000"}, false},
  };
  for (const auto& c : cases) {
    const std::string what = choose_quietly(c.file_bits, c.args);
    EXPECT_EQ(engine_opts.counts_read, c.counts_read) << what;
  }
  restore_run_settings();
}

// The fast loop walks a packet's records as 32-bit words (PC moves on by 4 per record): only the
// Ferrin loops may run a program whose features allow 16-bit compact forms, whatever the file and
// the options say.
TEST(StartUp, OnlyTheFerrinLoopsRunCompactForms) {
  // Includes options that change the features or the generation after the file's bits are known,
  // since the rule must hold for the final combination.
  const std::vector<std::string> option_sets[] = {
      {"-q"}, {"-q", "-fast"}, {"-q", "-new_encoding", "-fast"}, {"-q", "-mvferrin", "-fast"},
      {"-q", "-mvferrinfp", "-fast"}, {"-q", "-mvK3000", "-fast"}, {"-q", "-mvlumet"},
  };
  // Counts the choices that end in a Ferrin loop, so that the test cannot pass merely because
  // compact forms never came up.
  int ferrin_runs = 0;
  // Covers each nonzero combination of the low seven bits, 127 values with 7 option sets or 889
  // choices. The next value, 0x80, is refused in IllegalArchitecture.
  for (uint32_t file_bits = 0x01; file_bits <= 0x7F; ++file_bits) {
    for (const auto& args : option_sets) {
      const std::string what = choose_quietly(file_bits, args);
      const bool ferrin_loop = sim_run_hook == run_ferrin || sim_run_hook == run_ferrin_fp;
      ferrin_runs += ferrin_loop;
      // isa_features is read after the choice, so it already includes what the options changed.
      EXPECT_TRUE(ferrin_loop || !(isa_features & ISA_COMPACT)) << what << std::hex << ": features " << isa_features;
    }
  }
  EXPECT_GT(ferrin_runs, 64);
  restore_run_settings();
}

TEST(StartUp, IllegalArchitecture) {
  // The message shows the bits in hexadecimal without a prefix. The process ends, so choose runs
  // in the child of the death test.
  EXPECT_EXIT(choose(0x80, {"-q"}), testing::ExitedWithCode(1), "^Illegal architecture 80\n$");
}

TEST(StartUp, CacheModeSwitch) {
  // Cache modes can be settled only once the generation is known: the same data cache arguments
  // give mode 1 for 0x11 and 0x01 but mode 0 for 0x32.
  choose(0x11, {"-q", "-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "wa"});
  EXPECT_EQ(sim_opts.icache.mode, 0u);
  EXPECT_EQ(sim_opts.dcache.mode, 1u);
  choose(0x32, {"-q", "-icache", "1K", "32", "1", "c", "-dcache", "1K", "32", "1", "wa"});
  EXPECT_EQ(sim_opts.icache.mode, 1u);
  EXPECT_EQ(sim_opts.dcache.mode, 0u);
  choose(0x01, {"-q", "-icache", "1K", "32", "1", "nc", "-dcache", "1K", "32", "1", "wa"});
  EXPECT_EQ(sim_opts.icache.mode, 0u);
  EXPECT_EQ(sim_opts.dcache.mode, 1u);
}

TEST(StartUp, CacheChecks) {
  // The trailing x is the program name. Bank 1 on its own does not yield a second-level cache,
  // while bank 0 below does, and the pointer returned is to the bank's own options.
  parse({"-l2cache1", "64K", "32", "8", "-l2_pseudo_lru", "x"});
  check_cache_options();
  EXPECT_EQ(second_level_cache(), nullptr);
  parse({"-l2cache0", "64K", "32", "4", "-l2_pseudo_lru", "x"});
  check_cache_options();
  EXPECT_EQ(second_level_cache(), &sim_opts.l2bank[0]);
  // A shadow cache has as many ways as the real cache has lines: 16K / 32 = 512 and 64K / 128 =
  // 512. The data cache of size 0 gets none.
  parse({"-conflict_miss", "-dcache", "0", "32", "2", "wa", "-icache", "16K", "32", "1", "-l2cache", "64K", "128", "4", "x"});
  check_cache_options();
  EXPECT_FALSE(sim_opts.dcache.has_shadow);
  EXPECT_TRUE(sim_opts.icache.has_shadow);
  EXPECT_EQ(sim_opts.icache.shadow_associativity, 512u);
  EXPECT_EQ(sim_opts.l2cache.shadow_associativity, 512u);
}

// ----- the real simulator

const std::string date_re = "[0-9]{8}";
const std::string time_re = "[0-9]{8}-[0-9]{2}:[0-9]{2}:[0-9]{2}: ";

// Puts a backslash before each character that is special in a regular expression, so paths and
// options match literally: hello.out becomes hello\.out, and the plus in -mvK5+ is not taken as a
// repeat.
std::string quote(const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

struct GenerationCase {
  std::string folder;
  std::vector<std::string> options;
  std::string generation;
};

// googletest finds this function by argument-dependent lookup, so it must stay in the namespace of
// GenerationCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const GenerationCase& c, std::ostream* os) {
  *os << c.folder;
  for (const std::string& o : c.options) *os << " " << o;
}

class Generation : public testing::TestWithParam<GenerationCase> {};

// The echo line, then the generation: from the file's ISA version, or from an ISA option.
TEST_P(Generation, EchoAndSimulatingLine) {
  const GenerationCase& c = GetParam();
  std::string program = simtest::shared_program(c.folder, "hello.out");
  std::vector<std::string> args = c.options;
  args.push_back(program);
  simtest::RunResult r = simtest::run_simulator(args);
  // The echo puts a space after every argument, the last one included, which is why the pattern
  // below has a space before the newline.
  std::string echo = quote(KORRIN_SIMULATOR) + " ";
  for (const std::string& o : c.options) echo += quote(o) + " ";
  std::regex expected("^" + time_re + echo + quote(program) + " \nsimulating " + quote(c.generation) + " ISA\n");
  EXPECT_TRUE(std::regex_search(r.out, expected)) << r.out;
  EXPECT_EQ(r.err.find("Error in"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(FromTheFile, Generation,
                         testing::Values(GenerationCase{"k1000-le", {}, "Korrin-1"},
                                         GenerationCase{"k3000-le", {}, "Korrin-3"},
                                         GenerationCase{"k3000-be", {}, "Korrin-3"},
                                         GenerationCase{"k5000-le", {}, "Korrin-5"},
                                         GenerationCase{"k5000plus-le", {}, "Lumet FP"},
                                         GenerationCase{"k3000plus-le", {}, "Ferrin"},
                                         GenerationCase{"k7000-le", {}, "Ferrin FP"}));

// The options override the file, and with two -mv options the later one decides. -new_encoding in
// front of -mvK5000 does not change the generation named.
INSTANTIATE_TEST_SUITE_P(Options, Generation,
                         testing::Values(GenerationCase{"k3000plus-le", {"-mvK1000"}, "Korrin-1"},
                                         GenerationCase{"k3000plus-le", {"-mvK5000"}, "Korrin-5"},
                                         GenerationCase{"k3000plus-le", {"-mvK3000"}, "Korrin-3"},
                                         GenerationCase{"k3000plus-le", {"-mvferrinfp"}, "Ferrin FP"},
                                         GenerationCase{"k1000-le", {"-mvferrin"}, "Ferrin"},
                                         GenerationCase{"k3000plus-le", {"-mvK5+"}, "Lumet FP"},
                                         GenerationCase{"k3000plus-le", {"-mvferrin", "-mvK1000"}, "Korrin-1"},
                                         GenerationCase{"k1000-le", {"-new_encoding", "-mvK5000"}, "Korrin-5"}));

TEST(StartUpOutput, QuietAndTimestamp) {
  std::string program = simtest::shared_program("k3000-le", "hello.out");
  for (const char* quiet : {"-quiet", "-q"}) {
    simtest::RunResult r = simtest::run_simulator({quiet, program});
    EXPECT_EQ(r.out.find("simulating"), std::string::npos) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("^" + time_re))) << r.out;
  }
  // -quiet keeps the date stamp of -timestamp.
  simtest::RunResult r = simtest::run_simulator({"-timestamp", "-q", program});
  EXPECT_TRUE(std::regex_search(r.out, std::regex("^" + date_re + ": ")));
  // With -q the date stamp stays but must not be followed by the time stamp that opens the echo
  // line.
  EXPECT_FALSE(std::regex_search(r.out, std::regex("^" + date_re + ": " + time_re))) << r.out;
  EXPECT_EQ(r.out.find("simulating"), std::string::npos);

  // Without -quiet the date stamp and the echo line share one line.
  r = simtest::run_simulator({"-timestamp", program});
  std::regex both("^" + date_re + ": " + time_re + quote(KORRIN_SIMULATOR) + " -timestamp " + quote(program) +
                  " \nsimulating Korrin-3 ISA\n");
  EXPECT_TRUE(std::regex_search(r.out, both)) << r.out;
}

// The whole echo line (its time stamp and the arguments) goes to the -sim_stdout file; the line
// that names the generation stays on the standard output.
TEST(StartUpOutput, SimStdoutTakesTheTimeStampsAndTheEchoLine) {
  std::string dir = simtest::make_temp_dir();
  std::string program = simtest::shared_program("k1000-le", "hello.out");
  // Runs in the temporary directory, so the relative name report.txt is created there.
  simtest::RunResult r = simtest::run_simulator({"-sim_stdout", "report.txt", "-timestamp", program}, dir);
  std::string report = simtest::read_file(dir + "/report.txt");
  EXPECT_TRUE(std::regex_search(report, std::regex("^" + date_re + ": " + time_re + quote(KORRIN_SIMULATOR) +
                                                   " -sim_stdout report.txt -timestamp " + quote(program) + " \n")))
      << report;
  // rfind with position 0 tries just the start of the text, so this demands that the output begins
  // with the line.
  EXPECT_EQ(r.out.rfind("simulating Korrin-1 ISA\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("-sim_stdout"), std::string::npos) << r.out;
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(StartUpOutput, FastRefused) {
  simtest::RunResult r = simtest::run_simulator({"-fast", simtest::shared_program("k5000-le", "hello.out")});
  EXPECT_EQ(r.err.rfind("Warning: Cannot execute Korrin-5xx executables in fast mode\n-- ignoring -fast\n", 0), 0u) << r.err;
  EXPECT_NE(r.out.find("simulating Korrin-5 ISA\n"), std::string::npos);
  r = simtest::run_simulator({"-fast", simtest::shared_program("k3000plus-le", "hello.out")});
  EXPECT_EQ(r.err.rfind("Warning: Cannot execute Ferrin executables in fast mode\n-- ignoring -fast\n", 0), 0u) << r.err;
  // A K3000 program accepts -fast, so no warning may appear at all.
  r = simtest::run_simulator({"-fast", simtest::shared_program("k3000-le", "hello.out")});
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
}

TEST(StartUpOutput, TavrinName) {
  std::string program = simtest::shared_program("k1000-le", "hello.out");
  // Just argv[0] changes; the same simulator binary is executed. The name counts when it begins
  // with "tavrin", and then overrides the K1000 file. A directory in front is not stripped, so
  // /opt/tavrin has no effect, and neither does the shorter "tavri".
  simtest::RunResult r = simtest::run_simulator({program}, "", "tavrin-sim");
  EXPECT_NE(r.out.find("\nsimulating Lumet FP ISA\n"), std::string::npos) << r.out;
  r = simtest::run_simulator({program}, "", "/opt/tavrin");
  EXPECT_NE(r.out.find("\nsimulating Korrin-1 ISA\n"), std::string::npos) << r.out;
  r = simtest::run_simulator({program}, "", "tavri");
  EXPECT_NE(r.out.find("\nsimulating Korrin-1 ISA\n"), std::string::npos) << r.out;
}

TEST(StartUpOutput, TraceFileNames) {
  std::string dir = simtest::make_temp_dir();
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0700), 0);
  // The program is reached through a subdirectory, to show that the trace files land in the
  // current directory under the bare name hello.
  ASSERT_EQ(symlink(simtest::shared_program("k3000-le", "hello.out").c_str(), (dir + "/sub/hello.out").c_str()), 0);

  simtest::run_simulator({"-q", "-pc_trace", "-umc_trace", "-dma_trace", "sub/hello.out"}, dir);
  EXPECT_EQ(access((dir + "/hello.pc_trace").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir + "/hello.umc_trace").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir + "/hello.dma").c_str(), F_OK), 0);

  // -prefix replaces the whole base name, directory included. The trace file is expected for
  // -start_pc_trace just as for -pc_trace.
  simtest::run_simulator({"-q", "-prefix", "out/run1", "-start_pc_trace", "0x8000", "-dma_trace", "sub/hello.out"}, dir);
  EXPECT_EQ(access((dir + "/out/run1.pc_trace").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir + "/out/run1.dma").c_str(), F_OK), 0);

  // An unusable PC trace file only loses the trace: the run goes on, and fails at its end.
  simtest::RunResult r = simtest::run_simulator({"-q", "-prefix", "nodir/x", "-pc_trace", "sub/hello.out"}, dir);
  EXPECT_EQ(r.err.rfind("Couldn't open pc trace file [nodir/x.pc_trace]\n", 0), 0u) << r.err;
  EXPECT_NE(r.out.find("Hello"), std::string::npos) << r.out;
  // The program's own output is complete, yet the lost trace still shows in the exit status.
  EXPECT_EQ(r.status, 1);
}

TEST(StartUpOutput, IdentifiersNeedTheFunctionTable) {
  simtest::RunResult r =
      simtest::run_simulator({"-q", "-exit_sim", "no_such_function", simtest::shared_program("k1000-le", "hello.out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "symbol_lookup_name not implemented yet\n");
}

}  // namespace
