// The function table from the programs' DWARF information: checked against llvm-dwarfdump on the
// shared programs, and used end to end by the options that name functions, the PC trace and the
// function profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dwarf/tests/dw_fixtures.h"
#include "dwarf/tests/dw_test_util.h"
#include "sim/frontend/loader.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"

namespace {

struct EXPECTED {
  std::string name, file;
  uint32_t low, last;
};

// The functions llvm-dwarfdump shows: subprograms with code, in byte-wise name order.
std::vector<EXPECTED> dwarfdump_functions(const std::string& path) {
  std::vector<EXPECTED> list;
  for (const auto& s : dwtest::dwarfdump_subprograms(path)) {
    const auto& at = s.second;
    // Out-of-line copies of inlined functions carry no name of their own and are no public names.
    if (!at.count("DW_AT_low_pc") || !at.count("DW_AT_name") || at.count("DW_AT_declaration")) continue;
    auto text = [&](const char* name) {
      std::string v = at.at(name);
      return v.front() == '"' ? v.substr(1, v.size() - 2) : v;
    };
    EXPECTED e;
    e.name = text("DW_AT_name");
    e.low = static_cast<uint32_t>(std::stoul(text("DW_AT_low_pc"), nullptr, 16));
    e.last = (static_cast<uint32_t>(std::stoul(text("DW_AT_high_pc"), nullptr, 16)) - 1) & ~3u;
    const std::string file = text("DW_AT_decl_file");
    e.file = file.substr(file.rfind('/') + 1);
    list.push_back(e);
  }
  std::stable_sort(list.begin(), list.end(), [](const EXPECTED& a, const EXPECTED& b) { return a.name < b.name; });
  return list;
}

std::vector<std::string> programs_of(const char* folder) {
  std::vector<std::string> list;
  for (const std::string& p : oftest::korrin_programs())
    if (p.find(std::string("/") + folder + "/") != std::string::npos) list.push_back(p);
  return list;
}

class FunctionTable : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_clear_attribute_ranges();
    mem_add_attribute_range(0, 0xFFFFFFFFu, 0, 1);
  }
};

TEST_F(FunctionTable, MatchesDwarfdumpOnTheSharedPrograms) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  std::vector<std::string> files = programs_of("k3000-le");
  for (const std::string& p : programs_of("k3000-be")) files.push_back(p);
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<EXPECTED> want = dwarfdump_functions(path);
    ASSERT_FALSE(want.empty());
    program_info* info = program_info_create();
    uint32_t pc, little, cio, ciobuf, exit_bp, args, args_size;
    load_program(info, path.c_str(), &pc, &little, &cio, &ciobuf, &exit_bp, &args, &args_size);
    ASSERT_EQ(program_function_count(info), want.size());
    const char* name = nullptr;
    const char* file = nullptr;
    uint32_t low = 0, last = 0, entry = 0;
    size_t i = 0;
    for (int more = program_function_first(info, &name, &low, &last, &entry, &file); more;
         more = program_function_next(info, &name, &low, &last, &entry, &file), ++i) {
      ASSERT_LT(i, want.size());
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(name, want[i].name);
      EXPECT_EQ(file, want[i].file);
      EXPECT_EQ(low, want[i].low);
      EXPECT_EQ(last, want[i].last);
      EXPECT_EQ(entry, want[i].low);
      EXPECT_STREQ(program_function_name(info, static_cast<uint32_t>(i)), want[i].name.c_str());
      // Lookups by name and by address find the function; the last word belongs to it except
      // for the index query.
      uint32_t l = 0, t = 0, e = 0;
      const char* f = nullptr;
      EXPECT_EQ(program_function_lookup(info, name, &f, &l, &t, &e), 1);
      EXPECT_EQ(l, low);
      EXPECT_STREQ(program_function_at(info, low, &l, &t, &e, &f), name);
      EXPECT_STREQ(program_function_at(info, last, &l, &t, &e, &f), name);
      EXPECT_EQ(program_function_index(info, low), i);
      EXPECT_EQ(program_is_function_entry(info, low), 1);
      EXPECT_EQ(program_crosses_function(info, low, last), 0);
      EXPECT_EQ(program_crosses_function(info, low, last + 4), 1);
    }
    EXPECT_EQ(i, want.size());
    BranchSite* sites = nullptr;
    EXPECT_EQ(program_branch_sites(info, &sites), 0u);  // the compiler marks no branch sites
    std::free(sites);
    mem_init(0);
    program_info_release(info);
  }
}

// The maker's constructs: a symbol name that moves the entry, a function without a high address,
// a position from the begin-file attributes, and marked branch sites.
TEST_F(FunctionTable, TheMakersEntries) {
  const std::string object = dwtest::assemble("vendor_le", dwtest::vendor_fixture());
  if (object.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  elfw::ElfWriter elf(true, 6);
  const uint32_t text = elf.add_code(".text", 0x8000, std::vector<uint32_t>(64, enc::nop()));
  for (const char* name : {".debug_abbrev", ".debug_info", ".debug_line"})
    elf.add_info(name, dwtest::section_bytes(object, name));
  elf.add_symbol("_alpha_entry", 0x8008, text, 2);
  elf.set_entry(0x8000);
  const std::string dir = simtest::make_temp_dir();
  ASSERT_TRUE(elf.write(dir + "/vx.out"));
  program_info* info = program_info_create();
  uint32_t pc, little, cio, ciobuf, exit_bp, args, args_size;
  load_program(info, (dir + "/vx.out").c_str(), &pc, &little, &cio, &ciobuf, &exit_bp, &args, &args_size);

  const struct {
    const char* name;
    const char* file;
    uint32_t low, last, entry;
  } want[] = {{"alpha", "vx.c", 0x8000, 0x803C, 0x8008},
              {"beta_sym", "b.c", 0x8060, 0x8060, 0x8060},  // from the line row at its address
              {"gamma", "asm/gamma.asm", 0x8080, 0x80BC, 0x8080}};
  ASSERT_EQ(program_function_count(info), 3u);
  const char* name = nullptr;
  const char* file = nullptr;
  uint32_t low = 0, last = 0, entry = 0;
  size_t i = 0;
  for (int more = program_function_first(info, &name, &low, &last, &entry, &file); more;
       more = program_function_next(info, &name, &low, &last, &entry, &file), ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(name, want[i].name);
    EXPECT_STREQ(file, want[i].file);
    EXPECT_EQ(low, want[i].low);
    EXPECT_EQ(last, want[i].last);
    EXPECT_EQ(entry, want[i].entry);
  }
  // The function without a high address holds its own address and nothing above it.
  EXPECT_STREQ(program_function_at(info, 0x8060, &low, &last, &entry, &file), "beta_sym");
  EXPECT_EQ(program_function_at(info, 0x8064, &low, &last, &entry, &file), nullptr);
  EXPECT_STREQ(program_function_at(info, 0x8084, &low, &last, &entry, &file), "gamma");
  EXPECT_EQ(program_crosses_function(info, 0x8060, 0x8070), 1);
  // Both the low address and the symbol's address are entries.
  EXPECT_EQ(program_is_function_entry(info, 0x8000), 1);
  EXPECT_EQ(program_is_function_entry(info, 0x8008), 1);
  EXPECT_EQ(program_is_function_entry(info, 0x8004), 0);

  BranchSite* sites = nullptr;
  ASSERT_EQ(program_branch_sites(info, &sites), 3u);
  EXPECT_EQ(sites[0].address, 0x8010u);
  EXPECT_EQ(sites[0].kind, 1u);  // call
  EXPECT_EQ(sites[1].address, 0x8020u);
  EXPECT_EQ(sites[1].kind, 0u);  // return
  EXPECT_EQ(sites[2].address, 0x8024u);
  EXPECT_EQ(sites[2].kind, 2u);  // both
  std::free(sites);
  mem_init(0);
  program_info_release(info);
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The options that name functions, on big-endian programs (their C I/O runs whole).
std::string expected_output(const char* name) {
  return simtest::read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/" + name + ".stdout");
}

TEST(FunctionOptions, EntryPointByName) {
  const std::string prog = simtest::shared_program("k3000-be", "hello.out");
  const auto by_name = simtest::run_simulator({"-q", "-entry_pt", "main", prog});
  const auto by_address = simtest::run_simulator({"-q", "-entry_pt", "0x8100", prog});
  EXPECT_EQ(by_name.status, by_address.status);
  EXPECT_EQ(by_name.out, by_address.out);
  // Starting at main skips the start-up code, so the run differs from a normal one.
  EXPECT_NE(by_name.out, simtest::run_simulator({"-q", prog}).out);
}

TEST(FunctionOptions, ExitAtAFunction) {
  const auto r = simtest::run_simulator({"-q", "-exit_sim", "cmp_int", simtest::shared_program("k3000-be", "sort.out")});
  EXPECT_EQ(r.status, 0);
  const std::string full = expected_output("sort");
  // sort prints its first CRC before it sorts, and ends at the first comparison.
  ASSERT_NE(r.out.find("crc before: "), std::string::npos) << r.out;
  EXPECT_LT(r.out.size(), full.size());
  EXPECT_EQ(full.compare(0, r.out.size(), r.out), 0) << r.out;
}

// The function profile row of a function: the fields after name and file.
std::vector<std::string> fprof_row(const std::string& fprof, const std::string& function) {
  std::stringstream ss(fprof);
  std::string line;
  while (std::getline(ss, line))
    if (line.rfind(function + "\t", 0) == 0) {
      std::vector<std::string> fields;
      std::stringstream ls(line);
      std::string field;
      while (std::getline(ls, field, '\t')) fields.push_back(field);
      return fields;
    }
  return {};
}

TEST(FunctionOptions, ProfilesNameFunctionsAndStartAtAFunction) {
  const std::string dir = simtest::make_temp_dir();
  const std::string prog = simtest::shared_program("k3000-be", "sort.out");
  auto r = simtest::run_simulator({"-q", "-prof", "-prefix", "full", prog}, dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_output("sort"));
  const auto full = fprof_row(simtest::read_file(dir + "/full.fprof"), "cmp_int");
  ASSERT_GE(full.size(), 5u);
  EXPECT_EQ(full[1], "sort.c");
  EXPECT_EQ(full[2], "32");  // size in bytes, from its low and high address
  const unsigned calls = static_cast<unsigned>(std::stoul(full[4]));
  EXPECT_GT(calls, 2u);
  EXPECT_EQ(fprof_row(simtest::read_file(dir + "/full.fprof"), "main").at(1), "sort.c");

  // Profiling from the third pass through cmp_int counts fewer of its calls.
  r = simtest::run_simulator({"-q", "-start_prof", "cmp_int", "3", "-prefix", "late", prog}, dir);
  ASSERT_EQ(r.status, 0);
  const auto late = fprof_row(simtest::read_file(dir + "/late.fprof"), "cmp_int");
  ASSERT_GE(late.size(), 5u);
  const unsigned late_calls = static_cast<unsigned>(std::stoul(late[4]));
  EXPECT_GT(late_calls, 0u);
  EXPECT_LT(late_calls, calls);

  // main passes once: a start on its third pass never comes, and the run is the normal one.
  r = simtest::run_simulator({"-q", "-start_prof", "main", "3", "-prefix", "never", prog}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_output("sort"));
  EXPECT_EQ(fprof_row(simtest::read_file(dir + "/never.fprof"), "main").at(4), "0");
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(FunctionOptions, PcTraceNamesFunctions) {
  const std::string dir = simtest::make_temp_dir();
  const auto r = simtest::run_simulator({"-q", "-pc_trace", simtest::shared_program("k3000-be", "hello.out")}, dir);
  EXPECT_EQ(r.status, 0);
  const std::string trace = simtest::read_file(dir + "/hello.pc_trace");
  EXPECT_NE(trace.find("\tmain(hello.c)\t00008100\t"), std::string::npos) << trace.substr(0, 400);
  EXPECT_NE(trace.find("\nmain(hello.c)\t"), std::string::npos);
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The lines of statistics reports that count instructions alike in every loop: the taken
// branches, the multi-cycle NOPs (their count and its share) and the loads and stores.
std::vector<std::string> instruction_count_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.find("Taken Branches") != std::string::npos || line.find(" indirect:") != std::string::npos ||
        line.find(" displacement:") != std::string::npos || line.find(" loads:") != std::string::npos ||
        line.find(" stores:") != std::string::npos)
      lines.push_back(line);
    else if (line.find(" cycle  ") != std::string::npos)
      lines.push_back(line.substr(0, line.find(')') + 1));
  }
  return lines;
}

// At -print_stats points the fast loop's handlers count what the report prints of them (NOPs, taken
// branches, loads, stores): at each point the counts the cycle loop has (the fast loop counts no
// issue or cycle statistics, so only these lines compare).
TEST(FunctionOptions, PrintStatsPointsOfTheFastLoopCountWhatTheCycleLoopCounts) {
  const std::string prog = simtest::shared_program("k3000-le", "sort.out");
  const std::vector<std::string> points = {"-print_stats", "main", "-print_stats", "cmp_int", "2000"};
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), points.begin(), points.end());
  args.push_back(prog);
  const auto cycle_loop = simtest::run_simulator(args);
  args.insert(args.begin(), "-fast");
  const auto fast_loop = simtest::run_simulator(args);
  ASSERT_EQ(cycle_loop.status, 0) << cycle_loop.err;
  ASSERT_EQ(fast_loop.status, 0) << fast_loop.err;
  const std::vector<std::string> counts = instruction_count_lines(cycle_loop.out);
  ASSERT_GE(counts.size(), 3u * 21u);  // three reports or more, 21 lines each
  EXPECT_EQ(instruction_count_lines(fast_loop.out), counts);
  // Something was counted: the last report's taken branches.
  EXPECT_EQ(counts[counts.size() - 21].find("  Taken Branches executed:"), 0u);
  EXPECT_EQ(counts[counts.size() - 21].find("          0"), std::string::npos) << counts[counts.size() - 21];
}

}  // namespace
