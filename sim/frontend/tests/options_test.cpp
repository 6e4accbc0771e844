// The option walk in-process: what each command line leaves in the options record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "sim/frontend/event_points.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/tests/run_simulator.h"

namespace {

// Parses a command line (argument 0 is added) from fresh defaults.
void parse(std::vector<std::string> args) {
  sim_set_defaults();
  simulator_name = "sim";
  // The name goes in before any pointer is taken, because inserting into the vector later could
  // move the strings that argv points to.
  args.insert(args.begin(), "sim");
  std::vector<char*> argv;
  // args was passed by value, so these pointers lead into parse()'s own strings and die with them
  // on return. Whatever a test checks afterwards has to be held elsewhere.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The null pointer that closes argv is not counted, as in main(): two arguments plus the name
  // give a count of 3 and four elements.
  parse_options(static_cast<int>(args.size()), argv.data(), 1, 0);
}

std::vector<std::string> target_args() { return target_argv; }

// Everything after the program file belongs to the target, even if it looks like a simulator
// option.
TEST(Options, ProgramFileEndsTheOptions) {
  parse({"-fast", "prog.out", "-fast"});
  EXPECT_TRUE(sim_opts.fast);
  EXPECT_EQ(program_file_name, "prog.out");
  EXPECT_EQ(target_argc, 2u);
  EXPECT_EQ(target_args(), (std::vector<std::string>{"prog.out", "-fast"}));
  // 4 * 2 is four bytes for each of the two arguments; 9 and 6 are "prog.out" and "-fast" with
  // their terminating zeros. With the 8 the total is 31.
  EXPECT_EQ(target_args_size, 4u * 2 + 8 + 9 + 6);

  // -exec makes the next argument the program, so the -fast after it goes to the target and
  // sim_opts.fast stays false.
  parse({"-exec", "prog.out", "-fast"});
  EXPECT_FALSE(sim_opts.fast);
  EXPECT_EQ(program_file_name, "prog.out");
  EXPECT_EQ(target_args(), (std::vector<std::string>{"prog.out", "-fast"}));

  parse({"-mode", "user", "prog.out"});
  EXPECT_EQ(sim_opts.user_mode, 1u);
  EXPECT_EQ(program_file_name, "prog.out");
  EXPECT_EQ(target_argc, 1u);
  // A -mode value other than "user" leaves the earlier setting alone, but is still consumed: the
  // walk goes on to -q rather than taking "other" as the program.
  parse({"-mode", "user", "-mode", "other", "-q", "x"});
  EXPECT_EQ(sim_opts.user_mode, 1u);
  EXPECT_TRUE(sim_opts.quiet);
  parse({"-mode", "user", "-super", "x"});
  EXPECT_EQ(sim_opts.user_mode, 0u);
}

TEST(Options, Defaults) {
  // Only argument 0 is present, so each value below comes from sim_set_defaults() and an empty
  // program name means that none was given.
  parse({});
  EXPECT_EQ(sim_opts.sim_cache_size, 0x10000u);
  EXPECT_EQ(sim_opts.mem_limit, 0x2000000u);
  EXPECT_EQ(sim_opts.spl_delay, 4u);
  EXPECT_EQ(sim_opts.l2latency, 10u);
  EXPECT_EQ(sim_opts.max_prefetch, 3u);
  EXPECT_EQ(sim_opts.fp_size, 0x20u);
  EXPECT_EQ(sim_opts.wb_size, 4u);
  EXPECT_EQ(sim_opts.alloc_size, 0x1000u);
  EXPECT_EQ(sim_opts.load_policy, 2u);
  EXPECT_EQ(sim_opts.store_policy, 2u);
  EXPECT_EQ(sim_opts.max_pmc_requests, 3u);
  EXPECT_EQ(sim_opts.cpu_id, -1);
  EXPECT_EQ(sim_opts.k3000_reset, 1u);
  EXPECT_FALSE(sim_opts.icache.exists);
  EXPECT_TRUE(program_file_name.empty());
}

TEST(Options, Numbers) {
  // The prefix chooses the base, as with strtoul in base 0: 0x is hexadecimal and a leading 0
  // octal, so "010" is 8. Reading stops at the first character that does not fit, and no digits at
  // all give 0.
  EXPECT_EQ(read_number("0x10"), 16u);
  EXPECT_EQ(read_number("010"), 8u);
  EXPECT_EQ(read_number("12abc"), 12u);
  EXPECT_EQ(read_number("abc"), 0u);
  // The suffix works in either case and after any base: "0x10k" is 16 * 1024 = 16384.
  EXPECT_EQ(read_size("16K"), 16384u);
  EXPECT_EQ(read_size("2m"), 2u * 1048576);
  EXPECT_EQ(read_size("0x10k"), 16384u);
  EXPECT_EQ(read_size("100"), 100u);
  uint32_t v = 0;
  // Unlike read_number, this one accepts a string only if all of it is a number that fits 32 bits.
  // 0x100000000 is the first value too large, "0x10g" has a character left over, and an empty
  // string has no digits.
  EXPECT_TRUE(read_full_number("0xffffffff", &v));
  EXPECT_EQ(v, 0xffffffffu);
  EXPECT_FALSE(read_full_number("0x100000000", &v));
  EXPECT_FALSE(read_full_number("0x10g", &v));
  EXPECT_FALSE(read_full_number("", &v));

  // Values are never cut to their low 32 bits; "-N" stays what strtoul makes of it in 32 bits.
  EXPECT_EQ(read_number("4294967295"), 0xFFFFFFFFu);
  // This is 2^32 + 3; cut to 32 bits it would pass for 3.
  EXPECT_EQ(read_number("4294967299"), 4294967299u);
  EXPECT_EQ(read_number("99999999999999999999999"), number_out_of_range);
  // The minus sign negates within 32 bits, so -1 becomes 0xFFFFFFFF. The magnitude of -4294967296
  // is 2^32, which does not fit, so it is reported as out of range instead of wrapping to 0.
  EXPECT_EQ(read_number("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(read_number("-4294967296"), number_out_of_range);
  // 4095M is the last whole number of megabytes below 2^32. 4096M is 2^32 itself, which is why the
  // expected product is computed in 64 bits.
  EXPECT_EQ(read_size("4095M"), 4095u * 1048576);
  EXPECT_EQ(read_size("4096M"), 4096u * uint64_t{1048576});
  EXPECT_GT(read_size("0x100000000k"), 0xFFFFFFFFu);

  parse({"-sim_cache_size", "1K", "-fp_size", "0x40", "-path_limit", "2M", "x"});
  EXPECT_EQ(sim_opts.sim_cache_size, 1024u);
  EXPECT_EQ(sim_opts.fp_size, 0x40u);
  EXPECT_EQ(sim_opts.path_limit, 2u * 1048576);
}

TEST(Options, Caches) {
  // After size, line size and associativity come optional words: a mode, then regions as base:size
  // with an optional attribute. The first argument that is none of these ends the list, here the
  // program file.
  parse({"-icache", "16K", "32", "1", "c", "0:64K", "prog.out"});
  // A reference into the global record, not a copy: the next parse() overwrites it, so these
  // checks must come before that.
  const CacheOption& i = sim_opts.icache;
  EXPECT_TRUE(i.exists);
  EXPECT_EQ(i.size, 16384u);
  EXPECT_EQ(i.line_size, 32u);
  EXPECT_EQ(i.associativity, 1u);
  EXPECT_EQ(i.write_allocate, 0u);
  EXPECT_EQ(i.miss_penalty, 6u);
  EXPECT_EQ(i.second_timing, 2u);
  EXPECT_TRUE(i.mode_given);
  EXPECT_EQ(i.mode, 1u);
  ASSERT_EQ(i.regions.size(), 1u);
  EXPECT_EQ(i.regions[0].base, 0u);
  EXPECT_EQ(i.regions[0].size, 65536u);
  EXPECT_EQ(i.regions[0].attribute, 0u);
  EXPECT_EQ(program_file_name, "prog.out");
  // With no -call_size given, the conflict-graph geometry is taken from the instruction cache's
  // size and line size.
  EXPECT_EQ(sim_opts.call_segment_size, 16384u);
  EXPECT_EQ(sim_opts.call_block_size, 32u);

  parse({"-dcache", "0", "64", "2", "wa", "nc", "0x8000:1K:3", "0x10000:0x100", "prog.out"});
  const CacheOption& d = sim_opts.dcache;
  // A size of 0 discards the geometry given with it: the line size 64 becomes 4 and the
  // associativity 2 becomes 0. The regions are still recorded.
  EXPECT_EQ(d.size, 0u);
  EXPECT_EQ(d.line_size, 4u);
  EXPECT_EQ(d.associativity, 0u);
  EXPECT_EQ(d.write_allocate, 1u);
  EXPECT_EQ(d.mode, 0u);
  ASSERT_EQ(d.regions.size(), 2u);
  EXPECT_EQ(d.regions[0].base, 0x8000u);
  EXPECT_EQ(d.regions[0].size, 1024u);
  EXPECT_EQ(d.regions[0].attribute, 3u);
  EXPECT_EQ(d.regions[1].size, 0x100u);

  parse({"-l2cache", "64K", "128", "4", "-l2miss_penalty", "9", "-l2cache2", "0", "32", "4", "x"});
  EXPECT_EQ(sim_opts.l2cache.write_allocate, 1u);
  EXPECT_EQ(sim_opts.l2cache.flag2, 1u);
  EXPECT_EQ(sim_opts.l2cache.miss_penalty, 9u);
  // The digit at the end of -l2cache2 is the index into l2bank. Its size of 0 again forces the
  // line size to 4.
  EXPECT_TRUE(sim_opts.l2bank[2].exists);
  EXPECT_EQ(sim_opts.l2bank[2].flag2, 0u);
  EXPECT_EQ(sim_opts.l2bank[2].line_size, 4u);

  // -call_size keeps the conflict-graph geometry from the first -icache.
  parse({"-call_size", "8K", "64", "-icache", "16K", "32", "1", "-icache", "4K", "16", "2", "x"});
  EXPECT_EQ(sim_opts.call_segment_size, 8192u);
  EXPECT_EQ(sim_opts.call_block_size, 64u);
  // The later -icache replaces the cache itself, while the 8K and 64 from -call_size survive both.
  EXPECT_EQ(sim_opts.icache.size, 4096u);

  // The four values after the cache name are interval, start, count and run. "1000+-10" is a base
  // of 1000 with a range of 10. "random" takes its range from the -dcache earlier on the line:
  // 8192 bytes for the start, and 8192 / 32 = 256 lines for the count.
  parse({"-icache", "16K", "32", "1", "-imiss_penalty", "12", "-dcache", "8K", "32", "2", "nwa",
         "-dmiss_penalty", "3", "-invalidate", "dcache", "1000+-10", "random", "random", "random", "x"});
  EXPECT_EQ(sim_opts.icache.miss_penalty, 12u);
  EXPECT_EQ(sim_opts.dcache.miss_penalty, 3u);
  EXPECT_TRUE(sim_opts.dcache.invalidate);
  EXPECT_EQ(sim_opts.dcache.inv_interval.base, 1000u);
  EXPECT_EQ(sim_opts.dcache.inv_interval.range, 10u);
  EXPECT_EQ(sim_opts.dcache.inv_start.range, 8192u);
  EXPECT_EQ(sim_opts.dcache.inv_count.range, 256u);
  EXPECT_EQ(sim_opts.dcache.inv_run.range, 0u);  // n of C
  parse({"-icache", "1K", "32", "1", "-invalidate", "icache", "5", "0x100", "4+-2", "consecutive", "x"});
  EXPECT_EQ(sim_opts.icache.inv_start.base, 0x100u);
  EXPECT_EQ(sim_opts.icache.inv_count.base, 4u);
  EXPECT_EQ(sim_opts.icache.inv_count.range, 2u);
  EXPECT_EQ(sim_opts.icache.inv_run.base, 0u);
  EXPECT_EQ(sim_opts.icache.inv_run.range, 0u);
  // A fixed count of 7 gives a random run the range 7, whereas the random count above left it at
  // 0.
  parse({"-icache", "1K", "32", "1", "-invalidate", "icache", "5", "0", "7", "random", "x"});
  EXPECT_EQ(sim_opts.icache.inv_run.range, 7u);

  parse({"-l2_power_down", "4K", "8", "3", "5", "-l2latency", "255", "-umc_wait_states", "2", "-l2busy", "7",
         "-l2dstall", "4", "x"});
  EXPECT_TRUE(sim_opts.l2_power_down);
  EXPECT_EQ(sim_opts.l2pd_size, 4096u);
  EXPECT_EQ(sim_opts.l2pd_count, 8u);
  EXPECT_EQ(sim_opts.l2latency, 255u);
  // -l2busy sets the p and w values together; -l2dstall sets r and w but leaves l2pstall alone.
  EXPECT_EQ(sim_opts.l2pbusy, 7u);
  EXPECT_EQ(sim_opts.l2wbusy, 7u);
  EXPECT_EQ(sim_opts.l2rstall, 4u);
  EXPECT_EQ(sim_opts.l2wstall, 4u);
  EXPECT_EQ(sim_opts.l2pstall, 0u);
}

TEST(Options, MemoryPolicies) {
  // In both policy fields 1 is ignore, 2 warn, 3 trap and 4 allocate. -load_alloc leaves
  // alloc_size at its default, while -store_alloc sets it from its argument.
  parse({"-load_alloc", "4", "x"});
  EXPECT_EQ(sim_opts.load_policy, 4u);
  EXPECT_EQ(sim_opts.alloc_size, 0x1000u);
  parse({"-store_alloc", "4", "x"});
  EXPECT_EQ(sim_opts.store_policy, 4u);
  EXPECT_EQ(sim_opts.alloc_size, 4u);
  // -mem_alloc sets both policies and the size; the later -load_trap then changes the load side
  // only. Order on the command line decides.
  parse({"-mem_alloc", "2K", "-load_trap", "x"});
  EXPECT_EQ(sim_opts.load_policy, 3u);
  EXPECT_EQ(sim_opts.store_policy, 4u);
  EXPECT_EQ(sim_opts.alloc_size, 2048u);
  parse({"-mem_ignore", "-store_warn", "x"});
  EXPECT_EQ(sim_opts.load_policy, 1u);
  EXPECT_EQ(sim_opts.store_policy, 2u);
  parse({"-mem8x16", "x"});
  EXPECT_TRUE(sim_opts.mem_banks);
  // Eight banks need the mask 8 - 1 = 7, and a width of 16 bits, two bytes, the shift 1.
  EXPECT_EQ(sim_opts.bank_index_mask, 7u);
  EXPECT_EQ(sim_opts.bank_index_shift, 1u);
  // -alloc adds a range each time, in command-line order. In "1mb" the m scales the number and the
  // b after it is ignored.
  parse({"-alloc", "0x80000000", "64K", "-alloc", "0x1000", "1mb", "x"});
  ASSERT_EQ(sim_opts.alloc_ranges.size(), 2u);
  EXPECT_EQ(sim_opts.alloc_ranges[0].start, 0x80000000u);
  EXPECT_EQ(sim_opts.alloc_ranges[0].size, 65536u);
  EXPECT_EQ(sim_opts.alloc_ranges[1].size, 1048576u);
  parse({"-edma3", "1.5", "2", "x"});
  EXPECT_TRUE(sim_opts.edma3);
  EXPECT_EQ(sim_opts.edma3_model, "lorado");
  EXPECT_DOUBLE_EQ(sim_opts.edma3_latency, 1.5);
  EXPECT_DOUBLE_EQ(sim_opts.edma3_rate, 2.0);
  parse({"-edma3", "7", "x"});
  EXPECT_DOUBLE_EQ(sim_opts.edma3_latency, 0.0);
  EXPECT_EQ(program_file_name, "7");  // only one number follows: neither is consumed
}

TEST(Options, SerialPorts) {
  std::string dir = simtest::make_temp_dir();
  simtest::write_file(dir + "/in.dat", "1234");
  // The digit in -kseri1 selects the port. The input is opened during the walk, so the file has to
  // be written first; the number after each file is its timing.
  parse({"-kseri1", "i=" + dir + "/in.dat", "2.5", "o=" + dir + "/out.dat", "3", "x"});
  EXPECT_NE(sim_opts.kseri[1].input, nullptr);
  // The output is made once the program is loaded, not while the options are read.
  EXPECT_EQ(sim_opts.kseri[1].output, nullptr);
  EXPECT_EQ(sim_opts.kseri[1].output_name, dir + "/out.dat");
  EXPECT_NE(access((dir + "/out.dat").c_str(), F_OK), 0);
  EXPECT_DOUBLE_EQ(sim_opts.kseri[1].input_timing, 2.5);
  EXPECT_DOUBLE_EQ(sim_opts.kseri[1].output_timing, 3.0);
  EXPECT_EQ(program_file_name, "x");
  // This separate step creates the output file; until it runs, only the name is held.
  open_option_outputs();
  EXPECT_NE(sim_opts.kseri[1].output, nullptr);
  EXPECT_EQ(access((dir + "/out.dat").c_str(), F_OK), 0);
  // A second file of the same kind is not read: it is the next argument.
  parse({"-kseri0", "o=" + dir + "/o0.dat", "1", "o=" + dir + "/o1.dat"});
  EXPECT_EQ(sim_opts.kseri[0].output_name, dir + "/o0.dat");
  EXPECT_EQ(program_file_name, "o=" + dir + "/o1.dat");
  // The record is global and outlives the test, so the reset that a further parse() would do is
  // done here by hand.
  sim_set_defaults();
}

TEST(Options, Profiling) {
  parse({"-path_prof", "31", "x"});
  EXPECT_EQ(sim_opts.path_depth, 31u);
  // A depth of 31 gives a mask of the low 31 bits and a last index of 31 - 1 = 30.
  EXPECT_EQ(sim_opts.path_mask, 0x7fffffffu);
  EXPECT_EQ(sim_opts.path_table.size(), 31u);
  EXPECT_EQ(sim_opts.path_last, 30u);
  EXPECT_TRUE(sim_opts.prof_enabled);
  EXPECT_TRUE(sim_opts.prof_requested);

  parse({"-mem_prof", "ref,read,write,l2miss,rmissrate", "-time_prof", "5000", "x"});
  // The five event names combine into five separate bits, 0x287 in all.
  EXPECT_EQ(sim_opts.mem_prof_events, 0x1u | 0x2 | 0x4 | 0x200 | 0x80);
  EXPECT_DOUBLE_EQ(sim_opts.time_prof_interval, 5000.0);
  // A single number after -time_prof serves as both the interval and the length.
  EXPECT_DOUBLE_EQ(sim_opts.time_prof_length, 5000.0);

  parse({"-conflict_graph", "x"});
  EXPECT_TRUE(sim_opts.calls);
  EXPECT_TRUE(sim_opts.discover_calls);
  // A conflict graph switches on call tracking without counting as a request for profiling.
  EXPECT_FALSE(sim_opts.prof_requested);
  parse({"-stop_prof", "0x200", "x"});
  EXPECT_TRUE(sim_opts.prof_requested);
  EXPECT_FALSE(sim_opts.prof_enabled);
}

TEST(Options, AddressTriggered) {
  // A name is kept in ident, while a number goes to address and leaves ident null. The optional
  // count after it becomes the limit.
  parse({"-start_prof", "main", "3", "-print_stats", "0x100", "x"});
  ASSERT_EQ(event_points[EP_START_PROF].count, 1u);
  EXPECT_STREQ(event_points[EP_START_PROF].entries[0].ident, "main");
  EXPECT_EQ(event_points[EP_START_PROF].entries[0].limit, 3u);
  ASSERT_EQ(event_points[EP_PRINT_STATS].count, 1u);
  EXPECT_EQ(event_points[EP_PRINT_STATS].entries[0].address, 0x100u);
  EXPECT_EQ(event_points[EP_PRINT_STATS].entries[0].ident, nullptr);
  EXPECT_EQ(program_file_name, "x");

  // The count is only taken when the next argument begins with a digit.
  parse({"-start_prof", "0x100", "x"});
  // Entry 0 is the new point rather than "main", so the reset in parse() empties the event points
  // too.
  EXPECT_EQ(event_points[EP_START_PROF].entries[0].address, 0x100u);
  EXPECT_EQ(event_points[EP_START_PROF].entries[0].limit, 0u);
  EXPECT_EQ(program_file_name, "x");

  std::vector<std::string> many;
  // 1024 points fill the table exactly; the last address is 4 * 1023 = 4092.
  for (int i = 0; i < 1024; ++i) {
    many.push_back("-exit_sim");
    many.push_back(std::to_string(4 * i));
  }
  parse(many);
  EXPECT_EQ(event_points[EP_EXIT_SIM].count, 1024u);
  EXPECT_EQ(event_points[EP_EXIT_SIM].entries[1023].address, 4092u);
  many.push_back("-exit_sim");
  many.push_back("0");
  // One more point is fatal. EXPECT_EXIT runs the statement in a child process, so the exit does
  // not end the test run, and it matches the message as a regular expression, hence the escaped
  // parentheses.
  EXPECT_EXIT(parse(many), testing::ExitedWithCode(255), "Error: Too many -exit_sim points \\(> 1024\\)\n");

  parse({"-start_pc_trace", "0x40", "x"});
  EXPECT_TRUE(sim_opts.pc_trace_points);
  parse({"-entry_pt", "0x8000", "x"});
  EXPECT_TRUE(sim_opts.has_entry_override);
  EXPECT_EQ(sim_opts.entry_override, 0x8000u);
  // An entry point that is not a number is kept as an identifier, and no override address is set.
  parse({"-entry_pt", "_c_int00", "x"});
  EXPECT_FALSE(sim_opts.has_entry_override);
  EXPECT_EQ(sim_opts.entry_identifier, "_c_int00");
}

TEST(Options, GenerationOptions) {
  parse({"-mvferrin", "-mvK1000", "x"});
  EXPECT_EQ(sim_opts.isa_override, 0x01u);
  EXPECT_EQ(sim_opts.fetch_set, 0);
  parse({"-mvK3000", "x"});
  // 0x11 is also the isa_features value that the VX-COFF loader test expects from a K3000
  // program's header.
  EXPECT_EQ(sim_opts.isa_override, 0x11u);
  EXPECT_EQ(sim_opts.fetch_set, 1);
  // Four spellings of one setting: the same feature bits, fetch set and device flag.
  for (const char* o : {"-mvlumet", "-mvtavrin", "-mvK5p", "-mvK5+"}) {
    parse({o, "x"});
    EXPECT_EQ(sim_opts.isa_override, 0x45u) << o;
    EXPECT_EQ(sim_opts.fetch_set, 2) << o;
    EXPECT_TRUE(sim_opts.lumet_device) << o;
  }
  parse({"-mvferrinfp", "-cpu_id", "0x12", "3", "x"});
  EXPECT_EQ(sim_opts.isa_override, 0x75u);
  // -cpu_id takes two numbers, the id and then the revision; the id may be hexadecimal.
  EXPECT_EQ(sim_opts.cpu_id, 0x12);
  EXPECT_EQ(sim_opts.cpu_revision, 3);
}

TEST(Options, Build) {
  // The text is printed during the walk itself, so capturing has to start before parse(). It
  // begins with the simulator_name that parse() sets.
  testing::internal::CaptureStdout();
  parse({"-build", "x"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sim: Revision: 1.2    Date: 2008/09/02\n");
}

// ----- option files

TEST(OptionFiles, Tokenising) {
  // Runs of blanks, tabs, carriage returns and line feeds count as one separator, so empty lines
  // and CRLF line ends produce no empty tokens.
  EXPECT_EQ(split_option_tokens(" -q\t-fast \r\n\n  -icache 16K\t\t32 1"),
            (std::vector<std::string>{"-q", "-fast", "-icache", "16K", "32", "1"}));
  EXPECT_TRUE(split_option_tokens(" \t\r\n").empty());

  std::string dir = simtest::make_temp_dir();
  // The last line has no line end; a long line keeps its tokens whole.
  std::string long_line;
  while (long_line.size() < 3000) long_line += "-xml -noerror ";
  // The loop adds 14 characters at a time and stops at 3010, so a reader that worked in smaller
  // fixed pieces could cut an option in two.
  simtest::write_file(dir + "/opts", "-q\t-fast\r\n" + long_line + "\n-icache 16K 32 1");
  parse({"-cmd_file", dir + "/opts", "prog.out"});
  EXPECT_TRUE(sim_opts.quiet);
  EXPECT_TRUE(sim_opts.fast);
  EXPECT_TRUE(sim_opts.xml);
  EXPECT_TRUE(sim_opts.noerror);
  EXPECT_EQ(sim_opts.icache.size, 16384u);
  EXPECT_EQ(program_file_name, "prog.out");
}

TEST(OptionFiles, Nesting) {
  std::string dir = simtest::make_temp_dir();
  // The inner file's path becomes a token of the outer file, so the directory name must not
  // contain blanks.
  simtest::write_file(dir + "/outer", "-q -cmd_file " + dir + "/inner -xml\n");
  simtest::write_file(dir + "/inner", "-fast\n-l2latency 20\n");
  // Options from before, inside and after each nested file all take effect: the walk returns to
  // the outer file and then to the command line.
  parse({"-cmd_file", dir + "/outer", "-timestamp", "prog.out", "a", "b"});
  EXPECT_TRUE(sim_opts.quiet);
  EXPECT_TRUE(sim_opts.fast);
  EXPECT_TRUE(sim_opts.xml);
  EXPECT_EQ(sim_opts.l2latency, 20u);
  EXPECT_TRUE(sim_opts.timestamp);
  EXPECT_EQ(target_args(), (std::vector<std::string>{"prog.out", "a", "b"}));

  // A program file inside an option file ends only that file's walk.
  simtest::write_file(dir + "/prog", "-q inner.out -fast x\n");
  // The target's arguments are the rest of the option file, not of the command line, so -xml is
  // still read as an option.
  parse({"-cmd_file", dir + "/prog", "-xml"});
  EXPECT_EQ(program_file_name, "inner.out");
  EXPECT_EQ(target_args(), (std::vector<std::string>{"inner.out", "-fast", "x"}));
  EXPECT_FALSE(sim_opts.fast);
  EXPECT_TRUE(sim_opts.xml);
}

TEST(OptionFiles, ProcessorGroups) {
  // Arguments before the first -proc and in group 1 apply; the second -proc ends the walk.
  parse({"-q", "-proc", "-fast", "-proc", "-xml", "prog.out"});
  EXPECT_TRUE(sim_opts.quiet);
  EXPECT_TRUE(sim_opts.fast);
  EXPECT_FALSE(sim_opts.xml);
  // The walk stopped at the second -proc and never reached prog.out.
  EXPECT_TRUE(program_file_name.empty());

  std::string dir = simtest::make_temp_dir();
  // A file that ends group 1 ends the walk that read it too.
  simtest::write_file(dir + "/two", "-q -proc -fast -proc -xml\n");
  // Unlike a program file inside an option file, the second -proc also stops the command line, so
  // neither -noerror nor prog.out is read.
  parse({"-cmd_file", dir + "/two", "-noerror", "prog.out"});
  EXPECT_TRUE(sim_opts.fast);
  EXPECT_FALSE(sim_opts.xml);
  EXPECT_FALSE(sim_opts.noerror);
  EXPECT_TRUE(program_file_name.empty());
  // A file that opens group 1 leaves the rest of the command line in that group.
  simtest::write_file(dir + "/one", "-q -proc -fast\n");
  parse({"-cmd_file", dir + "/one", "-noerror", "prog.out"});
  EXPECT_TRUE(sim_opts.fast);
  EXPECT_TRUE(sim_opts.noerror);
  EXPECT_EQ(program_file_name, "prog.out");
  // The group count carries across files: a -proc in a second file ends the walk.
  parse({"-cmd_file", dir + "/one", "-cmd_file", dir + "/one", "-noerror", "prog.out"});
  EXPECT_FALSE(sim_opts.noerror);
  EXPECT_TRUE(program_file_name.empty());
}

}  // namespace
