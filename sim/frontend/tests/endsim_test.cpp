// The end of a run, end to end on small programs made with the ELF writer: the profile files and
// their exact rows, files that cannot be opened, the register dump of each register-file width,
// the closing output with -fast, -quiet and -sim_stdout, and the end of the PC trace. Also the
// section and function-table queries of the loaded program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/loader.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

using simtest::read_file;
using simtest::run_simulator;

class EndOfRunTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = simtest::make_temp_dir(); }
  void TearDown() override {
    const std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string write(const elfw::ElfWriter& elf, const std::string& name = "p.out") {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(elf.write(path));
    return path;
  }
  bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  std::string dir_;
};

// The words at 0x1000, then a NOP at C$$EXIT.
elfw::ElfWriter program(const std::vector<uint32_t>& words, uint32_t isa_version = 6) {
  elfw::ElfWriter elf(true, isa_version);
  std::vector<uint32_t> code = words;
  const uint32_t exit_address = 0x1000 + 4 * static_cast<uint32_t>(code.size());
  code.push_back(enc::nop());
  const uint32_t text = elf.add_code(".text", 0x1000, code);
  elf.add_symbol("C$$EXIT", exit_address, text);
  elf.set_entry(0x1000);
  return elf;
}

// A1 = 5; a constant under a false predicate (B0 is 0); a four-cycle NOP; a NOP.
std::vector<uint32_t> straight_code() {
  return {enc::mvk_s(0, 1, 5), enc::mvk_s(1, 2, 7, enc::B0), enc::nop(4), enc::nop()};
}

// A1 = 3, NOPs to the next fetch packet, then at 0x1020 a branch to itself while A1 is not zero
// with A1 -= 1 and a four-cycle NOP in its delay slots: three taken branches 0x1020 -> 0x1020.
// The program ends at 0x102C.
std::vector<uint32_t> loop_code() {
  std::vector<uint32_t> code = {enc::mvk_s(0, 1, 3)};
  while (code.size() < 8) code.push_back(enc::nop());
  code.push_back(enc::b_disp(0, 0, enc::A1));
  code.push_back(enc::Word(enc::ADDK_S).dst(1).scst(7, 16, -1));
  code.push_back(enc::nop(4));
  return code;
}

const char kTprofHeader[] =
    "Column 1: instruction address\n"
    "Column 2: instruction execution count\n"
    "Column 3: instruction execution count w/false predicate\n"
    "Column 4: execute packet cycle count\n"
    "Column 5: cross-path stall conditions\n"
    "Column 6: execute packet memory bank conflict stalls\n"
    "Column 7: data cache misses (store misses on execute packet basis)\n"
    "Column 8: instruction cache misses (fetch packet)\n";

const char kFprofHeader[] =
    "FUNCTION\tFILE\tSIZE (B)\t% OF TOTAL\t#CALLED\t#INST\t% OF TOTAL\t#CYCLES\t% OF TOTAL\tIPC\t"
    "XPATH STALL\tMEMBANK STALL\tL1D MISSES\t% OF TOTAL\tL1I MISSES\t% OF TOTAL\n";

const char kDprofHeader[] = "Instruction                 # Dynamic   of total    # Static   of total\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks an instruction-mix file: its header, one row per instruction identifier, the rows given
// (by identifier) exactly and every other row zero.
void expect_instruction_mix(const std::string& text, const std::map<uint32_t, std::string>& rows) {
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 1u + INSN_NAME_COUNT);
  EXPECT_EQ(lines[0] + "\n", kDprofHeader);
  for (uint32_t id = 0; id < INSN_NAME_COUNT; ++id) {
    char name[32];
    std::snprintf(name, sizeof name, "%-25s", insn_name_table[id]);
    const std::string& line = lines[1 + id];
    const auto row = rows.find(id);
    const std::string numbers =
        row != rows.end() ? row->second : "           0      0.00%           0     0.00%";
    EXPECT_EQ(line, name + numbers) << "identifier " << id;
  }
}

TEST_F(EndOfRunTest, ProfileFilesHoldEveryDecodedPcInOrder) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    std::string tprof_rows;
    std::string fprof_rows;
    std::map<uint32_t, std::string> mix;
  };
  const Case cases[] = {
      {"straight code",
       straight_code(),
       "0x00001000\t1\t0\t1\t0\t0\t0\t0\n"
       "0x00001004\t1\t1\t1\t0\t0\t0\t0\n"
       "0x00001008\t1\t0\t4\t0\t0\t0\t0\n"
       "0x0000100c\t1\t0\t1\t0\t0\t0\t0\n"
       "0x00001010\t0\t0\t0\t0\t0\t0\t0\n",
       // No function table: everything is outside every function; NOPs are not instructions.
       "UNKNOWN\tUNKNOWN\t0\t 0.00%\t0\t2\t100.00%\t7\t100.00%\t0.2857\t0\t0\t0\t 0.00%\t0\t 0.00%\n",
       {{0x0DE, "           2     50.00%           2    40.00%"},
        {0x0E3, "           2     50.00%           2    40.00%"},
        {0x194, "           0      0.00%           1    20.00%"}}},
      {"only the exit",
       {},
       "0x00001000\t0\t0\t0\t0\t0\t0\t0\n",
       // Zero cycles: IPC and every share print as zero.
       "UNKNOWN\tUNKNOWN\t0\t 0.00%\t0\t0\t 0.00%\t0\t 0.00%\t0.0000\t0\t0\t0\t 0.00%\t0\t 0.00%\n",
       {{0x194, "           0      0.00%           1   100.00%"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = dir_ + "/x";
    simtest::RunResult r = run_simulator({"-q", "-prof", "-prefix", base, write(program(c.code))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(base + ".tprof"), kTprofHeader + c.tprof_rows);
    EXPECT_EQ(read_file(base + ".fprof"), kFprofHeader + c.fprof_rows);
    EXPECT_TRUE(exists(base + ".pprof"));
    EXPECT_EQ(read_file(base + ".pprof"), "");
    expect_instruction_mix(read_file(base + ".dprof"), c.mix);
  }
}

TEST_F(EndOfRunTest, ProfileFilesThatCannotBeOpenedAreReportedAndFailTheRun) {
  const std::string p = write(program(straight_code()));
  // No such directory: every file but the path profile, which none asked for, is reported in the
  // order of writing; the run ends as usual, with status 1.
  const std::string missing = dir_ + "/none/x";
  simtest::RunResult r = run_simulator({"-q", "-prof", "-prefix", missing, p});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to open " + missing + ".tprof\nFailed to open " + missing + ".fprof\nFailed to open " +
                       missing + ".dprof\n");
  // A path profile that -path_prof asked for is reported too.
  r = run_simulator({"-q", "-prof", "-path_prof", "2", "-prefix", missing, p});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to open " + missing + ".tprof\nFailed to open " + missing + ".pprof\nFailed to open " +
                       missing + ".fprof\nFailed to open " + missing + ".dprof\n");
  // The address and function profiles blocked by directories of their names: the path profile is
  // created and stays empty, the instruction mix is still written.
  const std::string base = dir_ + "/y";
  ASSERT_EQ(mkdir((base + ".tprof").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + ".fprof").c_str(), 0700), 0);
  r = run_simulator({"-q", "-prof", "-prefix", base, p});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to open " + base + ".tprof\nFailed to open " + base + ".fprof\n");
  EXPECT_TRUE(exists(base + ".pprof"));
  EXPECT_EQ(read_file(base + ".pprof"), "");
  EXPECT_EQ(lines_of(read_file(base + ".dprof")).size(), 1u + INSN_NAME_COUNT);
}

TEST_F(EndOfRunTest, RegisterDumpHasTheWidthOfTheRegisterFiles) {
  // A3 = 9, B15 = -1; on the 32-register generations also A20 = 0x20 and B31 = 0x31.
  struct Case {
    uint32_t isa_version;
    bool wide;
  };
  const Case cases[] = {{1, false}, {3, false}, {4, true}, {6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isa_version);
    std::vector<uint32_t> code = {enc::mvk_s(0, 3, 9), enc::mvk_s(1, 15, -1)};
    if (c.wide) code.insert(code.end(), {enc::mvk_s(0, 20, 0x20), enc::mvk_s(1, 31, 0x31)});
    code.push_back(enc::nop());
    std::map<uint32_t, uint32_t> a = {{3, 9}}, b = {{15, 0xFFFFFFFFu}};
    if (c.wide) a[20] = 0x20, b[31] = 0x31;
    std::string expected;
    char line[128];
    for (uint32_t i = 0; i < 16; ++i) {
      if (c.wide)
        std::snprintf(line, sizeof line, "A%02u [%08x]  A%02u [%08x]  B%02u [%08x]  B%02u [%08x]\n", i, a[i], i + 16,
                      a[i + 16], i, b[i], i + 16, b[i + 16]);
      else
        std::snprintf(line, sizeof line, "A%02u [%08x]  B%02u [%08x]\n", i, a[i], i, b[i]);
      expected += line;
    }
    // -quiet leaves the dump and drops the closing output.
    simtest::RunResult r = run_simulator({"-q", "-print_regs", write(program(code, c.isa_version))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

TEST_F(EndOfRunTest, ClosingOutput) {
  const std::string p = write(program(straight_code()));
  const std::string fast_end = "Simulation done\n  Total cycles:                                7\n";
  // -fast: the short closing, no report.
  simtest::RunResult r = run_simulator({"-fast", p});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.out.size(), fast_end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - fast_end.size()), fast_end);
  EXPECT_EQ(r.out.find("Core cycles"), std::string::npos);
  // -quiet drops the closing in both forms.
  for (const char* fast : {"-fast", "-prof"}) {
    r = run_simulator({"-q", fast, "-prefix", dir_ + "/q", p});
    EXPECT_EQ(r.status, 0) << fast;
    EXPECT_EQ(r.out, "") << fast;
  }
  // The closing line and the report go to -sim_stdout, the register dump to the standard output,
  // before them.
  const std::string report = dir_ + "/report.txt";
  r = run_simulator({"-print_regs", "-sim_stdout", report, p});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("A01 [00000005]  A17 [00000000]  B01 [00000000]  B17 [00000000]\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Simulation done"), std::string::npos);
  const std::string text = read_file(report);
  EXPECT_NE(text.find("Simulation done:\n\n  Total cycles:                                7\n"), std::string::npos)
      << text;
}

TEST_F(EndOfRunTest, PcTraceEndsWithItsLastRunOfTransfers) {
  const std::string p = write(program(loop_code()));
  const std::string unknown = "<unknown>(<unknown>)";
  struct Case {
    std::vector<std::string> options;
    std::string trace;
  };
  const Case cases[] = {
      // The pending run, then the transfer from the exit to all ones.
      {{"-pc_trace"},
       unknown + "\t00001020\t" + unknown + "\t00001020\t3\t20\n" + unknown + "\t0000102c\t" + unknown +
           "\tffffffff\t1\t12\n"},
      // The exit point fires at the third arrival at 0x1020, after two taken branches.
      {{"-pc_trace", "-exit_sim", "0x1020", "2"},
       unknown + "\t00001020\t" + unknown + "\t00001020\t2\t14\n" + unknown + "\t00001020\t" + unknown +
           "\tffffffff\t1\t6\n"},
      // Tracing from a start point: the run still pending at the end is written too.
      {{"-start_pc_trace", "0x1000"}, unknown + "\t00001020\t" + unknown + "\t00001020\t3\t20\n"},
      // A stop point writes the short form; the end adds nothing after it.
      {{"-start_pc_trace", "0x1000", "-stop_pc_trace", "0x1028"}, "00001020\t00001020\t1\t8\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-q", "-prefix", dir_ + "/t"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(p);
    simtest::RunResult r = run_simulator(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir_ + "/t.pc_trace"), c.trace) << c.options.back();
  }
}

// The queries of the loaded program, without debug information (an empty function table).
class ProgramInfoTest : public EndOfRunTest {
 protected:
  void SetUp() override {
    EndOfRunTest::SetUp();
    mem_clear_attribute_ranges();
    mem_add_attribute_range(0, 0xFFFFFFFFu, 0, 1);
  }
};

TEST_F(ProgramInfoTest, SectionsAndTheEmptyFunctionTable) {
  elfw::ElfWriter elf(true, 6);
  const uint32_t text = elf.add_code(".text", 0x1000, {enc::mvk_s(0, 1, 5), enc::nop(), enc::nop(), enc::nop()});
  const uint32_t data = elf.add_data(".data", 0x2000, {1, 2, 3, 4, 5, 6, 7, 8});
  elf.add_bss(".bss", 0x3000, 0x100);
  elf.add_symbol("C$$EXIT", 0x100C, text);
  elf.add_symbol("code_label", 0x1004, text, 0);
  elf.add_symbol("a_function", 0x1008, text, 2);
  elf.add_symbol("an_object", 0x2004, data, 1);
  elf.set_entry(0x1000);
  program_info* info = program_info_create();
  uint32_t pc, little, cio, ciobuf, exit_bp, args, args_size;
  load_program(info, write(elf).c_str(), &pc, &little, &cio, &ciobuf, &exit_bp, &args, &args_size);

  // Sections by run address; an address in none of them gives the count.
  ASSERT_EQ(program_section_count(info), 3u);
  const struct {
    const char* name;
    uint32_t first, last;
  } sections[] = {{".text", 0x1000, 0x100F}, {".data", 0x2000, 0x2007}, {".bss", 0x3000, 0x30FF}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(program_section_name(info, i), sections[i].name);
    uint32_t first = 0, last = 0;
    EXPECT_EQ(program_section_range(info, i, &first, &last), 1);
    EXPECT_EQ(first, sections[i].first);
    EXPECT_EQ(last, sections[i].last);
    EXPECT_EQ(program_section_index(info, sections[i].first), i);
    EXPECT_EQ(program_section_index(info, sections[i].last), i);
    EXPECT_EQ(program_section_index(info, sections[i].last + 1), 3u);
  }
  EXPECT_EQ(program_section_index(info, 0xFFF), 3u);
  EXPECT_EQ(program_code_size(info), 16u);

  // No function records: every query fails or answers zero, and the entry test falls back to
  // the object and function symbols.
  EXPECT_EQ(program_function_count(info), 0u);
  EXPECT_EQ(program_function_index(info, 0x1000), 0u);
  const char* name = nullptr;
  const char* file = nullptr;
  uint32_t low = 7, last = 7, entry = 7;
  EXPECT_EQ(program_function_first(info, &name, &low, &last, &entry, &file), 0);
  EXPECT_EQ(program_function_next(info, &name, &low, &last, &entry, &file), 0);
  EXPECT_EQ(program_function_at(info, 0x1008, &low, &last, &entry, &file), nullptr);
  EXPECT_EQ(program_function_lookup(info, "a_function", &file, &low, &last, &entry), 0);
  EXPECT_EQ(low, 7u);
  EXPECT_EQ(last, 7u);
  EXPECT_EQ(entry, 7u);
  EXPECT_EQ(program_crosses_function(info, 0x1000, 0x2000), 0);
  const struct {
    uint32_t address;
    int entry;
  } entries[] = {{0x1008, 1}, {0x2004, 1}, {0x1004, 0}, {0x100C, 0}, {0x1000, 0}, {0x1009, 0}};
  for (const auto& e : entries) EXPECT_EQ(program_is_function_entry(info, e.address), e.entry) << e.address;
  mem_init(0);
  program_info_release(info);
}

}  // namespace
