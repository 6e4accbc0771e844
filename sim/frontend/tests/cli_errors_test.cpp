// Command lines against the exact text on the standard error stream and the exit status,
// for every option and start-up error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"

#include "sim/frontend/tests/run_simulator.h"

using simtest::run_simulator;

namespace {

const std::string usage =
    "options:  * = default\n"
    "  -alloc <addr> N\n"
    "  -clear_stats <addr> N\n"
    "  -dcache S B A W\n"
    "  -exit_sim <addr> [N]\n"
    "  -fast\n"
    "  -icache S B A\n"
    "  -interactive\n"
    "  -ferrin\n"
    "  -load_alloc N\n"
    "  -load_ignor\n"
    "  -load_trap\n"
    "  -load_warn\n"
    "  -mem\n"
    "  -mem_alloc N\n"
    "  -mem_ignore\n"
    "  -mem_limit N\n"
    "  -mem_trap\n"
    "  -mem_prof [ref],[read],[write],[miss],[wmiss],\n"
    "            [missrate],[rmissrate],[wmissrate]\n"
    "* -mem_warn\n"
    "  -mvK1000\n"
    "  -mvK3000\n"
    "  -mvK5000\n"
    "  -mvferrin\n"
    "  -new_encoding\n"
    "  -path_limit N\n"
    "  -path_prof N\n"
    "  -pc_trace\n"
    "  -print_stats <addr> [N]\n"
    "  -prof\n"
    "  -start_prof <addr> [N]\n"
    "  -stop_prof <addr> [N]\n"
    "  -quiet\n"
    "  -sim_cache_size N\n"
    "  -start_stats <addr> [N]\n"
    "  -stop_stats <addr> [N]\n"
    "  -store_alloc N\n"
    "  -store_ignore\n"
    "  -store_trap\n"
    "  -store_warn\n"
    "  -timestamp\n"
    "  -time_prof N\n";

struct ErrorCase {
  std::vector<std::string> args;
  std::string err;
  int status;
};

std::string command_line(const ErrorCase& c) {
  std::string line = "simulator";
  for (const std::string& a : c.args) line += " " + a;
  return line;
}

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << command_line(c); }

void expect_case(const ErrorCase& c, const std::string& cwd = "") {
  simtest::RunResult r = run_simulator(c.args, cwd);
  EXPECT_EQ(r.err, c.err) << command_line(c);
  EXPECT_EQ(r.status, c.status) << command_line(c);
  EXPECT_EQ(r.out, "") << command_line(c);
}

const std::vector<ErrorCase> start_up_cases = {
      // Without a program file the run fails (non-zero: nothing was simulated).
      {{}, "No file name specified\n", 1},
      {{"-q"}, "No file name specified\n", 1},
      // A second -proc ends the walk: the program file after it is never seen.
      {{"-proc", "-q", "-proc", "prog.out"}, "No file name specified\n", 1},
      {{"-conflict_graph", "prog.out"}, "ERROR: -conflict_graph requires either -prof or -start_prof\n", 1},
      {{"-conflict_sections", "prog.out"}, "ERROR: -conflict_graph requires either -prof or -start_prof\n", 1},
      {{"-dma_viewer", "prog.out"}, "-time_prof must be selected to use -dma_viewer\n", 1},
      {{"-mem_prof", "ref,miss", "prog.out"}, "Error: Cannot profile data cache memory events without a data cache!\n", 1},
      {{"-mem_prof", "wmissrate", "prog.out"}, "Error: Cannot profile data cache memory events without a data cache!\n", 1},
      {{"no_such_program.out"}, "Couldn't open file no_such_program.out\n", 255},
      {{"-l2cache", "64K", "32", "4", "-l2cache0", "64K", "32", "4", "prog.out"},
       "Error: cannot specify both -l2cache and -l2cacheN\n", 1},
      {{"-l2cache", "64K", "32", "8", "-l2_pseudo_lru", "prog.out"}, "L2 Pseudo LRU only valid if associativity is 4!\n", 1},
      {{"-l2cache3", "64K", "32", "8", "-l2_pseudo_lru", "prog.out"}, "Couldn't open file prog.out\n", 255},
};

// Exact comparison: no abbreviations, no case folding. An unknown option is a failure.
std::vector<ErrorCase> unknown_option_cases() {
  std::vector<ErrorCase> cases;
  for (const char* option : {"-Q", "-quie", "-quiets", "-interactive", "-ferrin", "-l2cache8", "-l2cache01",
                             "-kseri", "-kserix", "-"})
    cases.push_back({{option, "prog.out"}, std::string("Unknown option ") + option + "\n" + usage, 1});
  return cases;
}

const std::vector<ErrorCase> option_value_cases = {
      {{"-cmd_file", "no_such_file"}, "Couldn't open cmd file no_such_file\n", 255},
      {{"-entry_pt", "0x10g", "prog.out"}, "Error in -entry_pt address\n", 255},
      {{"-cpu_id", "1"}, "Error in argument count for -cpu_id\n", 1},
      {{"-cpu_id"}, "Error in argument count for -cpu_id\n", 1},
      {{"-spl_delay", "5"}, "Illegal spl_delay value, must be 3 or 4\n", 255},
      {{"-spl_delay", "2"}, "Illegal spl_delay value, must be 3 or 4\n", 255},
      {{"-max_prefetch", "0"}, "-max_prefetch must be > 0 and <= 4\n", 1},
      {{"-max_prefetch", "5"}, "-max_prefetch must be > 0 and <= 4\n", 1},
      {{"-alloc", "0x10g", "4K"}, "Error in -alloc argument\n", 255},
      {{"-alloc", "0x1000", "4X"}, "Error in -alloc argument\n", 255},
      {{"-alloc", "0x1000", "K"}, "Error in -alloc argument\n", 255},
      {{"-call_size", "16Q", "32"}, "Error in -call_size argument\n", 255},
      {{"-dcache", "1K", "32", "2", "wx"}, "Invalid write-allocate\n", 1},
      {{"-icache", "16K", "32", "1", "c", "0:64Kx", "prog.out"}, "Error in -icache option, illegal base:size specifier\n", 1},
      {{"-dcache", "16K", "32", "1", "wa", "0:", "prog.out"}, "Error in -dcache option, illegal base:size specifier\n", 1},
      {{"-l2cache", "16K", "32", "1", "0:1K:9z", "prog.out"}, "Error in -l2cache option, illegal base:size specifier\n", 1},
      {{"-l2cache5", "16K", "32", "1", "x:1", "prog.out"}, "Error in -l2cache5 option, illegal base:size specifier\n", 1},
      {{"-imiss_penalty", "5"}, "Error in -imiss_penalty option, -icache must be specified first\n", 1},
      {{"-dmiss_penalty", "5"}, "Error in -dmiss_penalty option, -dcache must be specified first\n", 1},
      {{"-l2miss_penalty", "5"}, "Error in -l2miss_penalty option, -l2cache/-l2cacheN must be specified first\n", 1},
      {{"-invalidate", "l2", "1", "2", "3", "4"},
       "Illegal cache specification in -invalidate (should be icache or dcache)\n", 255},
      {{"-invalidate", "icache", "100", "random", "random", "consecutive"},
       "-invalidate must occur after the cache options\n", 255},
      {{"-icache", "1K", "32", "1", "-invalidate", "dcache", "1", "2", "3", "4"},
       "-invalidate must occur after the cache options\n", 255},
      {{"-l2latency", "256"}, "-l2latency must be less than 256 cycles\n", 255},
      // Geometries no cache can have; a cache of size 0 takes any.
      {{"-icache", "1K", "0", "1"}, "Error in -icache option, the line size must not be 0\n", 1},
      {{"-dcache", "1K", "32", "0", "wa"}, "Error in -dcache option, the associativity must not be 0\n", 1},
      {{"-l2cache", "64", "32", "4"},
       "Error in -l2cache option, the size must hold at least one set (line size x associativity)\n", 1},
      {{"-l2cache6", "1K", "0", "2"}, "Error in -l2cache6 option, the line size must not be 0\n", 1},
      {{"-icache", "0", "0", "0", "prog.out"}, "Couldn't open file prog.out\n", 255},
      {{"-dcache", "0", "32", "2", "wa", "-invalidate", "dcache", "100", "0", "4", "consecutive"},
       "Error in -invalidate: the dcache has size 0, nothing to invalidate\n", 255},
      {{"-icache", "0", "32", "1", "-invalidate", "icache", "100", "random", "random", "random"},
       "Error in -invalidate: the icache has size 0, nothing to invalidate\n", 255},
      {{"-max_pmc_requests", "0"}, "-max_pmc_requests must be > 0\n", 1},
      {{"-path_prof", "32"}, "Error: path profiles must have 0 < depth < 32\n", 1},
      {{"-path_prof", "0"}, "Error: path profiles must have 0 < depth < 32\n", 1},
      {{"-mem_prof", "ref,foo"}, "Illegal memory profiling event (foo)\n", 1},
      {{"-mem_watch", "no_such_watch_file"}, "Cannot open memory watch file no_such_watch_file\n", 255},
      {{"-profile_start", "main"}, "-profile_start has been changed to -start_prof\n", 1},
      {{"-profile_end", "main"}, "-profile_end has been changed to -stop_prof\n", 1},
      {{"-kseri0", "x=data"}, "Illegal -kseriN option, -kseriN [i=file N] [o=file N]\n", 255},
      {{"-kseri1"}, "Illegal -kseriN option, -kseriN [i=file N] [o=file N]\n", 255},
      {{"-kseri2", "i=/no/such/file", "1"}, "Failed to open file /no/such/file for Kseri2 input\n", 255},
      {{"-kseri3", "i=data", "1"}, "Illegal serial port in -kseri3, the ports are -kseri0 to -kseri2\n", 255},
      {{"-efi1", "libnothing.so", "3"}, "Illegal clock divider in -efi1 spec\n", 1},
      {{"-efi2", "libnothing.so", "x"}, "Illegal clock divider in -efi2 spec\n", 1},
      // A number beyond 32 bits never passes as its low bits: a checked option gives its own
      // message, any other names the option and the value.
      {{"-spl_delay", "4294967299"}, "Illegal spl_delay value, must be 3 or 4\n", 255},
      {{"-max_prefetch", "4294967297"}, "-max_prefetch must be > 0 and <= 4\n", 1},
      {{"-l2latency", "4294967306"}, "-l2latency must be less than 256 cycles\n", 255},
      {{"-path_prof", "4294967297"}, "Error: path profiles must have 0 < depth < 32\n", 1},
      {{"-alloc", "0x1000", "4096M"}, "Error in -alloc argument\n", 255},
      {{"-call_size", "4194304K", "32"}, "Error in -call_size argument\n", 255},
      {{"-icache", "16K", "32", "1", "0:4096M", "prog.out"}, "Error in -icache option, illegal base:size specifier\n", 1},
      {{"-icache", "16K", "32", "1", "0x100000000:1", "prog.out"}, "Error in -icache option, illegal base:size specifier\n", 1},
      {{"-mem_limit", "4096M"}, "Error: value 4096M of -mem_limit is out of range\n", 255},
      {{"-sim_cache_size", "0x100000000"}, "Error: value 0x100000000 of -sim_cache_size is out of range\n", 255},
      {{"-fp_size", "99999999999999999999999"}, "Error: value 99999999999999999999999 of -fp_size is out of range\n", 255},
      {{"-max_pmc_requests", "4294967296"}, "Error: value 4294967296 of -max_pmc_requests is out of range\n", 255},
      {{"-icache", "4194304K", "32", "1"}, "Error: value 4194304K of -icache is out of range\n", 255},
      {{"-cpu_id", "4294967296", "1"}, "Error: value 4294967296 of -cpu_id is out of range\n", 255},
      {{"-icache", "1K", "32", "1", "-invalidate", "icache", "5+-4294967296", "0", "1", "1"},
       "Error: value 5+-4294967296 of -invalidate is out of range\n", 255},
      // A value-taking option at the end of the command line.
      {{"-icache"}, "Missing value for option -icache\n", 255},
      {{"-icache", "16K", "32"}, "Missing value for option -icache\n", 255},
      {{"-prefix"}, "Missing value for option -prefix\n", 255},
      {{"-exec"}, "Missing value for option -exec\n", 255},
      {{"-cmd_file"}, "Missing value for option -cmd_file\n", 255},
      {{"-invalidate", "icache", "1"}, "Missing value for option -invalidate\n", 255},
      {{"-start_prof"}, "Missing value for option -start_prof\n", 255},
      {{"-kseri0", "i=/dev/null"}, "Missing value for option -kseri0\n", 255},
};

std::vector<ErrorCase> address_option_cases() {
  std::vector<ErrorCase> cases;
  for (const char* option : {"-start_prof", "-stop_prof", "-start_pc_trace", "-stop_pc_trace", "-start_stats",
                             "-stop_stats", "-clear_stats", "-print_stats", "-exit_sim", "-invalidate_l1p",
                             "-invalidate_l1d", "-invalidate_l2"}) {
    std::string name = option;
    cases.push_back({{option, "0x10g", "prog.out"}, "Error in " + name + " address\n", 255});
    cases.push_back({{option, "1e", "prog.out"}, "Error in " + name + " address\n", 255});
    cases.push_back({{option, "0x100", "3x", "prog.out"}, "Error in " + name + " count\n", 255});
  }
  return cases;
}

// Three conditions only warn and let the walk go on.
const std::vector<ErrorCase> warning_cases = {
      {{"-old_encoding"},
       "Warning: -old_encoding no longer accepted\n"
       "         old encodings are default, use -new_encoding\n"
       "         to disallow old encodings of instructions.\n"
       "No file name specified\n",
       1},
      // Output files are made only once the program is loaded: without a program file, none is.
      {{"-sim_stdout", "/no/such/dir/out", "-q"}, "No file name specified\n", 1},
      {{"-cpu_id", "0x1z", "7"}, "Error in -cpu_id option, first parameter (0x1z) must be number\nNo file name specified\n", 1},
      {{"-cpu_id", "2", "r"}, "Error in -cpu_id option, second parameter (r) must be number\nNo file name specified\n", 1},
};

// One test per command line, so that they run side by side.
class CommandLine : public testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLine, ExactErrorAndStatus) { expect_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(StartUp, CommandLine, testing::ValuesIn(start_up_cases));
INSTANTIATE_TEST_SUITE_P(UnknownOptions, CommandLine, testing::ValuesIn(unknown_option_cases()));
INSTANTIATE_TEST_SUITE_P(OptionValues, CommandLine, testing::ValuesIn(option_value_cases));
INSTANTIATE_TEST_SUITE_P(AddressTriggered, CommandLine, testing::ValuesIn(address_option_cases()));
INSTANTIATE_TEST_SUITE_P(Warnings, CommandLine, testing::ValuesIn(warning_cases));

TEST(CommandLineErrors, StartUpFilesAndPlugins) {
  std::string dir = simtest::make_temp_dir();
  simtest::write_file(dir + "/prog.out", "not a program\n");

  // A DMA trace file that cannot be created is a failure.
  expect_case({{"-q", "-prefix", "/no/such/dir/x", "-dma_trace", simtest::shared_program("k1000-le", "hello.out")},
               "Couldn't open dma trace file [/no/such/dir/x.dma]\n",
               1});
  // The stand-in loader refuses what is not a Korrin ELF file.
  expect_case({{"prog.out"}, "Unrecognized file format or non-existent \"prog.out\"\n", 2}, dir);

  // A plug-in that cannot be loaded, and one without the three entry points.
  simtest::RunResult r = run_simulator({"-efi1", "/no/such/plugin.so", "2", "prog.out"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Error in -hwa: Failed to load /no/such/plugin.so\ndlopen: ", 0), 0u) << r.err;
  const std::string library = KORRIN_EFI_NO_ENTRY_POINTS;
  r = run_simulator({"-efi2", library, "8", "prog.out"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to load \"" + library + ":efinit\"\ndlsym: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to load \"" + library + ":efcycle\"\ndlsym: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to load \"" + library + ":efexit\"\ndlsym: "), std::string::npos) << r.err;
  // A name without a directory is a file in the current directory, never one of the library
  // search path: libm.so.6 is not in the test's directory.
  r = run_simulator({"-efi2", "libm.so.6", "8", "prog.out"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("Error in -hwa: Failed to load libm.so.6\ndlopen: ./libm.so.6: ", 0), 0u) << r.err;
}

TEST(CommandLineErrors, MemoryWatchFile) {
  std::string dir = simtest::make_temp_dir();
  std::string lines;
  for (int i = 0; i < 513; ++i) lines += "w" + std::to_string(i) + " " + std::to_string(0x8000 + 4 * i) + " 4 v=%u\n";
  simtest::write_file(dir + "/513.watch", lines);
  simtest::RunResult r = run_simulator({"-mem_watch", "513.watch"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Error: Too many memory watch points (> 512)\n");

  // Exactly 512 lines are accepted (and each is echoed).
  lines.resize(lines.rfind("w512 "));
  simtest::write_file(dir + "/512.watch", lines);
  r = run_simulator({"-mem_watch", "512.watch"}, dir);
  EXPECT_EQ(r.err, "No file name specified\n");
  EXPECT_EQ(r.out.rfind("watching 00008000 sz: 4\nwatching 00008004 sz: 4\n", 0), 0u);
  EXPECT_NE(r.out.find("watching 000087fc sz: 4\n"), std::string::npos);

  // A location that is a symbol name needs the symbol lookup, which this simulator lacks.
  simtest::write_file(dir + "/sym.watch", "count 0x8000 4 n=%u\ntotal my_total 4 t=%u\n");
  r = run_simulator({"-mem_watch", "sym.watch", "prog.out"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "watching 00008000 sz: 4\nsymbol_lookup_name not implemented yet\n");
}

// An instruction store larger than the host's memory is refused before anything is allocated
// (a run may write all its records), naming the option; 2^31 entries is the largest store, and a
// larger size is refused too.
TEST(CommandLineErrors, InstructionStoreBeyondTheHost) {
  const uint64_t host = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE));
  const uint64_t bytes = (uint64_t{1} << 31) * sizeof(PredecodedInstruction);
  ASSERT_GT(bytes, host);
  expect_case({{"-q", "-sim_cache_size", "0x80000000", simtest::shared_program("k1000-le", "hello.out")},
               "Couldn't allocate internal instruction store (size " + std::to_string(bytes) +
                   " bytes)\n       -sim_cache_size 2147483648 asks for more than this host has (" +
                   std::to_string(host) + " bytes)\n",
               1});
  // Above 2^31 entries no store can be made: refused the same way, whatever the host has (the
  // largest 32-bit size included), never run with another store size.
  const std::string bytes32 = std::to_string((uint64_t{1} << 32) * sizeof(PredecodedInstruction));
  for (const char* size : {"2147483649", "0xFFFFFFFF"}) {
    expect_case({{"-q", "-sim_cache_size", size, simtest::shared_program("k1000-le", "hello.out")},
                 "Couldn't allocate internal instruction store (size " + bytes32 + " bytes)\n       -sim_cache_size " +
                     std::to_string(std::stoull(size, nullptr, 0)) +
                     " asks for more than the largest store (2147483648 entries)\n",
                 1});
  }
}

TEST(CommandLineErrors, UnboundedOptionAndWatchFiles) {
  // Devices without an end and oversized texts are refused with a message, never read until
  // memory runs out or for ever.
  expect_case({{"-cmd_file", "/dev/zero"}, "Error: cmd file /dev/zero: line 1 is longer than 65536 characters\n", 255});
  expect_case({{"-mem_watch", "/dev/zero"},
               "Error: memory watch file /dev/zero: line 1 is longer than 511 characters\n", 255});

  std::string dir = simtest::make_temp_dir();
  simtest::write_file(dir + "/long.cmd", "-q\n-fast " + std::string(70000, 'x') + "\n");
  expect_case({{"-cmd_file", "long.cmd"}, "Error: cmd file long.cmd: line 2 is longer than 65536 characters\n", 255},
              dir);
  simtest::write_file(dir + "/big.cmd", std::string(1048577, '\n'));
  expect_case({{"-cmd_file", "big.cmd"}, "Error: cmd file big.cmd is larger than 1048576 bytes\n", 255}, dir);
  // A line of exactly the limit is accepted.
  simtest::write_file(dir + "/edge.cmd", "-q " + std::string(65533, ' ') + "\n");
  expect_case({{"-cmd_file", "edge.cmd"}, "No file name specified\n", 1}, dir);

  simtest::write_file(dir + "/long.watch", "a 0x8000 4 " + std::string(501, 'v') + "\n");
  expect_case({{"-mem_watch", "long.watch"}, "Error: memory watch file long.watch: line 1 is longer than 511 characters\n",
               255},
              dir);
  simtest::write_file(dir + "/blank.watch", std::string(1048577, '\n'));
  expect_case({{"-mem_watch", "blank.watch"}, "Error: memory watch file blank.watch is larger than 1048576 bytes\n", 255},
              dir);
  // 511 characters and the line end fit.
  simtest::write_file(dir + "/edge.watch", "a 0x8000 4 " + std::string(500, 'v') + "\n");
  simtest::RunResult r = run_simulator({"-mem_watch", "edge.watch"}, dir);
  EXPECT_EQ(r.err, "No file name specified\n");
  EXPECT_EQ(r.out, "watching 00008000 sz: 4\n");
}

TEST(CommandLineErrors, OptionFilesThatNameThemselves) {
  std::string dir = simtest::make_temp_dir();
  simtest::write_file(dir + "/self.cmd", "-q\n-cmd_file self.cmd\n");
  simtest::write_file(dir + "/a.cmd", "-q -cmd_file b.cmd\n");
  simtest::write_file(dir + "/b.cmd", "-fast\n-cmd_file a.cmd prog.out\n");
  expect_case({{"-cmd_file", "self.cmd"}, "Error: cmd file self.cmd includes itself\n", 255}, dir);
  expect_case({{"-cmd_file", "a.cmd"}, "Error: cmd file a.cmd includes itself\n", 255}, dir);
  // The same file twice in a row is no cycle.
  simtest::write_file(dir + "/q.cmd", "-q");
  expect_case({{"-cmd_file", "q.cmd", "-cmd_file", "q.cmd"}, "No file name specified\n", 1}, dir);
}

// An instruction store the host cannot give (2^31 entries) ends the start-up with its size in
// bytes, all of it: the figure passes 2^32. The run gets a 4 GB allocation limit of its own (under
// AddressSanitizer through its options, else through the address-space limit of the shell).
TEST(CommandLineErrors, InstructionStoreTooLargeForTheHost) {
  const std::string dir = simtest::make_temp_dir();
  const std::string example = std::string(KORRIN_BINARY_DIR) + "/sim/frontend/example.out";
#if defined(__SANITIZE_ADDRESS__)
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string limit = "ASAN_OPTIONS='" + std::string(asan ? asan : "") +
                            ":allocator_may_return_null=1:max_allocation_size_mb=4096' ";
#else
  const std::string limit = "ulimit -v 4194304; ";
#endif
  const std::string command = limit + KORRIN_SIMULATOR + " -q -sim_cache_size 2048M " + example + " >" + dir +
                              "/out 2>" + dir + "/err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const uint64_t bytes = (uint64_t{1} << 31) * sizeof(PredecodedInstruction);
  const std::string err = simtest::read_file(dir + "/err");
  EXPECT_NE(err.find("Couldn't allocate internal instruction store (size " + std::to_string(bytes) + " bytes)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
