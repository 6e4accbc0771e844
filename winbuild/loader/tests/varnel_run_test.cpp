// The Varnel program (this host's build of it) on the greeting program: what it prints, its
// summary, the end-of-run profiles, -q/-fast/-print_regs, a plug-in through -efi1, identifiers
// resolved through the program's symbols, the files it refuses and a file-size limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "tests/support/child_process.h"
#include "winbuild/loader/run_summary.h"
#include "winbuild/loader/tests/varnel_programs.h"

namespace {

using simtest::RunResult;
using simtest::read_file;
using simtest::run_simulator;

const char kMessage[] = "Hello through C I/O.\n";

std::string greeting_file() {
  static const std::string path = [] {
    const std::string p = simtest::make_temp_dir() + "/hello.out";
    varnel_test::greeting_program(kMessage).write(p);
    return p;
  }();
  return path;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(VarnelRun, GreetingPrintsAndEndsWithTheSummary) {
  const RunResult r = run_simulator({greeting_file()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("simulating Korrin-3 ISA\n"), std::string::npos) << r.out;
  const size_t printed = r.out.find(kMessage), done = r.out.find("Simulation done:\n");
  ASSERT_NE(printed, std::string::npos) << r.out;
  ASSERT_NE(done, std::string::npos) << r.out;
  EXPECT_LT(printed, done);
  // This build's summary: the heading with its blank, no power-down section.
  EXPECT_NE(r.out.find("\n  Functional unit utilization: \n          L       M       D       S  \n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("L2 power down"), std::string::npos);
  EXPECT_NE(r.out.find("  Total cycles:                       "), std::string::npos);
  EXPECT_NE(r.out.find("\n  Interrupt Statistics:\n    Interrupt  0:    "), std::string::npos);
}

// With a program cache, this build's lines end its section after the invalidations.
TEST(VarnelRun, ProgramCacheSectionEndsWithThisBuildsLines) {
  const RunResult r = run_simulator({"-icache", "4096", "32", "1", greeting_file()});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t section = r.out.find("  Instruction cache statistics:\n");
  const size_t tail = r.out.find("    invalidates:                0\n    L2 Buffer hits 2:           0\n");
  ASSERT_NE(section, std::string::npos) << r.out;
  ASSERT_NE(tail, std::string::npos) << r.out;
  EXPECT_LT(section, tail);
  EXPECT_NE(r.out.find("      95 cycles:                     0  (  0.00%)\n"
                       "      > 20 cycles:                    0  (  0.00%)\n\n"
                       "    L1P pipelined misses            0  (  0.00%)\n"),
            std::string::npos);
}

TEST(VarnelRun, ProfilesOfTheRun) {
  const std::string dir = simtest::make_temp_dir();
  const RunResult r = run_simulator({"-prof", "-prefix", dir + "/run", greeting_file()});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<std::string> fprof = lines_of(read_file(dir + "/run.fprof"));
  ASSERT_EQ(fprof.size(), 4u) << read_file(dir + "/run.fprof");
  EXPECT_EQ(fprof[0],
            "FUNCTION\tFILE\tSIZE (B)\t% OF TOTAL\t#CALLED\t#INST\t% OF TOTAL\t#CYCLES\t% OF TOTAL\tIPC\tXPATH "
            "STALL\tMEMBANK STALL\tL1D MISSES\t% OF TOTAL\tL1I MISSES\t% OF TOTAL");
  // main ran once from its entry, all of the program's instructions but the NOPs (the C I/O
  // pseudo-instruction among them, as in the report's base); the helper never ran and comes after
  // it; code outside every function last.
  EXPECT_EQ(fprof[1].rfind("_main\thello.c\t32\t66.67%\t1\t2\t100.00%\t", 0), 0u) << fprof[1];
  EXPECT_EQ(fprof[2], "_helper\thello.c\t16\t33.33%\t0\t0\t0.00%\t0\t0.00%\t0.0000\t0\t0\t0\t0.00%\t0\t0.00%");
  EXPECT_EQ(fprof[3].rfind("UNKNOWN\tUNKNOWN\t0\t 0.00%\t0\t", 0), 0u) << fprof[3];

  const std::string tprof = read_file(dir + "/run.tprof");
  EXPECT_EQ(tprof.rfind("Column 1: instruction address\n", 0), 0u);
  EXPECT_NE(tprof.find("\n0x00008000\t1\t0\t"), std::string::npos) << tprof;
  const std::vector<std::string> dprof = lines_of(read_file(dir + "/run.dprof"));
  ASSERT_GT(dprof.size(), 1u);
  EXPECT_EQ(dprof[0], "Instruction                  # Static   of total   # Dynamic   of total");
}

// The memory profiles of the data segments the loader made: the program's stores into the C I/O
// buffer are counted per word, and every write is also a reference.
TEST(VarnelRun, MemoryProfilesOfTheDataSegments) {
  const std::string dir = simtest::make_temp_dir();
  const RunResult r = run_simulator({"-q", "-mem_prof", "write,ref", "-prefix", dir + "/run", greeting_file()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> writes = lines_of(read_file(dir + "/run.writeprof"));
  const std::vector<std::string> refs = lines_of(read_file(dir + "/run.refprof"));
  ASSERT_FALSE(writes.empty());
  ASSERT_EQ(writes.size(), refs.size());
  uint32_t written = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    unsigned address = 0, count = 0, ref_address = 0, ref_count = 0;
    ASSERT_EQ(std::sscanf(writes[i].c_str(), "%u\t%u", &address, &count), 2) << writes[i];
    ASSERT_EQ(std::sscanf(refs[i].c_str(), "%u\t%u", &ref_address, &ref_count), 2) << refs[i];
    EXPECT_EQ(address, ref_address);
    EXPECT_LE(count, ref_count) << writes[i];
    written += count;
  }
  EXPECT_GT(written, 0u);
}

// The interval profiles' viewer files list the program from Varnel's record: its functions'
// source file, the COFF symbols and the loaded sections.
TEST(VarnelRun, IntervalProfilesListTheProgram) {
  const std::string dir = simtest::make_temp_dir();
  const RunResult r = run_simulator({"-q", "-time_prof", "100", "-prefix", dir + "/run", greeting_file()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* suffix : {".d.tip", ".i.tip", ".x.tip"}) {
    const std::string tip = read_file(dir + "/run" + suffix);
    for (const char* name : {"_main", "_helper", ".text"})
      EXPECT_NE(tip.find(std::string(name) + '\0'), std::string::npos) << suffix << " lacks " << name;
  }
}

TEST(VarnelRun, QuietFastAndRegisterDumps) {
  const RunResult quiet = run_simulator({"-q", "-print_regs", greeting_file()});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("Simulation done"), std::string::npos) << quiet.out;
  // Korrin-3: 32 registers a side, A4 = 6 and B5 = 7 set by main.
  EXPECT_NE(quiet.out.find("A04 [00000006]  A20 [00000000]  B04 [00000000]  B20 [00000000]\n"), std::string::npos)
      << quiet.out;
  EXPECT_NE(quiet.out.find("A05 [00000000]  A21 [00000000]  B05 [00000007]  B21 [00000000]\n"), std::string::npos);
  const std::vector<std::string> lines = lines_of(quiet.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "A15 [00000000]  A31 [00000000]  B15 [00000000]  B31 [00000000]");

  const RunResult fast = run_simulator({"-fast", greeting_file()});
  EXPECT_EQ(fast.status, 0) << fast.err;
  const size_t done = fast.out.find("Simulation done\n  Total cycles:                       ");
  ASSERT_NE(done, std::string::npos) << fast.out;
  EXPECT_EQ(fast.out.find("Core cycles"), std::string::npos) << fast.out;
}

TEST(VarnelRun, PluginLoadsThroughEfi1) {
  const RunResult r = run_simulator({"-efi1", VARNEL_TEST_PLUGIN, "1", greeting_file()});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t init = r.out.find("test plug-in: efinit(6)\n"), exit = r.out.find("test plug-in: efexit\n");
  ASSERT_NE(init, std::string::npos) << r.out;
  ASSERT_NE(exit, std::string::npos) << r.out;
  EXPECT_LT(init, exit);
  EXPECT_LT(exit, r.out.find("Simulation done:"));
}

TEST(VarnelRun, IdentifiersResolveThroughTheProgramsSymbols) {
  // C$$IO$$ is no function: found among the COFF symbols, the run ends there before the request.
  const RunResult at_symbol = run_simulator({"-exit_sim", "C$$IO$$", greeting_file()});
  EXPECT_EQ(at_symbol.status, 0) << at_symbol.err;
  EXPECT_EQ(at_symbol.out.find(kMessage), std::string::npos) << at_symbol.out;
  EXPECT_NE(at_symbol.out.find("Simulation done:"), std::string::npos);

  const RunResult unknown = run_simulator({"-entry_pt", "nosuch", greeting_file()});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Failed to resolve entry_pt ident nosuch\n"), std::string::npos) << unknown.err;
}

TEST(VarnelRun, FilesItRefuses) {
  const std::string dir = simtest::make_temp_dir();
  coff_fixture::File other = varnel_test::greeting_program(kMessage);
  other.target_id = 0x98;
  other.write(dir + "/other.out");
  const RunResult r = run_simulator({dir + "/other.out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("This is not an Korrin executable\n"), std::string::npos) << r.err;

  const RunResult missing = run_simulator({dir + "/missing.out"});
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.err.find("Couldn't open file " + dir + "/missing.out\n"), std::string::npos) << missing.err;

  const RunResult none = run_simulator({"-q"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "No input file specified\n");

  // C I/O requests without the buffer they go to (here under its ELF name, which this build does
  // not know): refused before the run, not at the first request.
  coff_fixture::File no_buffer = varnel_test::greeting_program(kMessage);
  for (coff_fixture::Symbol& s : no_buffer.symbols)
    if (s.name == "__CIOBUF_") s.name = "_CIOBUF_";
  no_buffer.write(dir + "/no_buffer.out");
  const RunResult refused = run_simulator({dir + "/no_buffer.out"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: cannot load \"" + dir + "/no_buffer.out\": it has C$$IO$$ but no C I/O buffer (__CIOBUF_)\n");
  EXPECT_EQ(refused.out.find(kMessage), std::string::npos) << refused.out;
}

// Under `ulimit -f 8` (files of at most 8 KiB, the signal of a write past the limit at its default
// action): the profile that does not fit is one line naming it and the system's reason, keeps the
// file that was there and leaves no temporary; those that fit are written; the run fails.
TEST(VarnelRun, AFileSizeLimitFailsTheRunAndKeepsTheProfileThatWasThere) {
  const std::string dir = simtest::make_temp_dir();
  const std::string there = "the file that was there\n";
  simtest::write_file(dir + "/run.dprof", there);
  const RunResult r = run_simulator({"-q", "-prof", "-prefix", dir + "/run", greeting_file()}, "", "",
                                    [] { return ktest::limit_file_size_as_shell(8192); });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: could not write profile " + dir + "/run.dprof: File too large\n");
  EXPECT_EQ(r.out, kMessage);
  const std::map<std::string, std::string> files = simtest::directory_files(dir);
  std::string names;
  for (const auto& f : files) names += f.first + " ";
  EXPECT_EQ(names, "run.dprof run.fprof run.pprof run.tprof ");
  EXPECT_EQ(files.at("run.dprof"), there);
  EXPECT_EQ(files.at("run.fprof").rfind("FUNCTION\tFILE\t", 0), 0u);
}

// The lines that end this build's program-cache section: their counters stay zero.
TEST(VarnelSummary, ProgramCacheExtrasPrintZeros) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  VARNEL::write_program_cache_extras(out, 0);
  std::fclose(out);
  const std::vector<std::string> lines = lines_of(std::string(text, size));
  std::free(text);
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "    L2 Buffer hits 2:           0");
  EXPECT_EQ(lines[2], "    L2 Buffer hits 8:           0");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "    L1P Miss spacings (cycles):");
  EXPECT_EQ(lines[5], "       0 cycles:                     0  (  0.00%)");
  EXPECT_EQ(lines[24], "      95 cycles:                     0  (  0.00%)");
  EXPECT_EQ(lines[25], "      > 20 cycles:                    0  (  0.00%)");
  EXPECT_EQ(lines[26], "");
  EXPECT_EQ(lines[27], "    L1P pipelined misses            0  (  0.00%)");
}

}  // namespace
