// -time_prof on the shared programs: the profile-viewer files of whole runs, decoded by the layout
// reader and checked against the same run's statistics report and miss trace, against readelf for
// the symbols and sections, and against the per-PC profile; the end-of-run profiles beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/run_command.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/frontend/tests/tip_reader.h"

namespace {

using tiptest::TipFile;

const std::string kPrograms = std::string(KORRIN_SHARED_DIR) + "/programs/";

// A number after a label in a report ("  Total cycles:    1234").
double report_value(const std::string& report, const std::string& label, size_t from = 0) {
  const size_t at = report.find(label, from);
  if (at == std::string::npos) return -1;
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

// The symbols and the allocated sections of a program, as readelf lists them.
std::vector<tiptest::Symbol> readelf_symbols(const std::string& program) {
  static const std::map<std::string, uint32_t> types = {{"NOTYPE", 0}, {"OBJECT", 1}, {"FUNC", 2},
                                                        {"SECTION", 3}, {"FILE", 4},  {"COMMON", 5}};
  static const std::map<std::string, uint32_t> bindings = {{"LOCAL", 1}, {"GLOBAL", 2}, {"WEAK", 3}};
  std::vector<tiptest::Symbol> list;
  std::istringstream in(run_command("readelf -sW " + program));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx) || num.back() != ':' || !std::isdigit(num[0]))
      continue;  // not a symbol line (the column titles among them)
    std::getline(f >> std::ws, name);
    list.push_back(tiptest::Symbol{name, static_cast<uint32_t>(std::stoul(value, nullptr, 16)),
                                   static_cast<uint32_t>(std::stoul(size, nullptr, 0)), types.at(type),
                                   bindings.at(bind)});
  }
  return list;
}
std::vector<tiptest::Section> readelf_loaded_sections(const std::string& program) {
  std::vector<tiptest::Section> list;
  std::istringstream in(run_command("readelf -SW " + program));
  for (std::string line; std::getline(in, line);) {
    const size_t bracket = line.find("] ");
    if (line.find("  [") != 0 || bracket == std::string::npos) continue;
    std::istringstream f(line.substr(bracket + 2));
    std::string name, type, address, offset, size, es, flags;
    if (!(f >> name >> type >> address >> offset >> size >> es >> flags) || !std::isxdigit(size[0]))
      continue;  // not a section line (the column titles among them)
    const uint32_t bytes = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
    if (flags.find('A') == std::string::npos || bytes == 0) continue;
    list.push_back(tiptest::Section{name, static_cast<uint32_t>(std::stoul(address, nullptr, 16)), bytes,
                                    flags.find('X') != std::string::npos ? 1u : 0u});
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const tiptest::Section& a, const tiptest::Section& b) { return a.address < b.address; });
  return list;
}

// What every viewer file of a run shows: one interval per N cycles that the run completed, the
// index over them, the range of the units written, the program's symbols and sections.
void check_common(const TipFile& f, double cycles, uint32_t n, const std::string& program) {
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.version, 3u);
  EXPECT_EQ(f.interval_length, n);
  const uint32_t closed = static_cast<uint32_t>(std::floor(cycles / n));
  ASSERT_EQ(f.intervals.size(), closed);
  EXPECT_EQ(f.total_time, closed * n);
  ASSERT_EQ(f.index.size(), 1u + closed / 10);
  EXPECT_EQ(f.index[0], 48u);
  for (size_t e = 1; e < f.index.size(); ++e) EXPECT_EQ(f.index[e], f.intervals[10 * e - 1].offset);
  uint32_t lowest = 0xFFFFFFFF, highest = 0;
  for (const tiptest::Interval& in : f.intervals) {
    for (const tiptest::Unit& u : in.units) {
      lowest = std::min(lowest, u.unit);
      highest = std::max(highest, u.unit);
    }
    for (size_t k = 1; k < in.units.size(); ++k) ASSERT_LT(in.units[k - 1].unit, in.units[k].unit);
  }
  if (lowest > highest) {
    EXPECT_EQ(f.lowest_unit, 0u);
    EXPECT_EQ(f.highest_unit, 0x100000u / f.unit_size);
  } else {
    EXPECT_EQ(f.lowest_unit, lowest);
    EXPECT_EQ(f.highest_unit, highest);
  }
  EXPECT_EQ(f.program_time_stamp, 0u);  // ELF files carry none
  EXPECT_NE(f.sim_text.find(" -time_prof "), std::string::npos) << f.sim_text;

  const std::vector<tiptest::Symbol> symbols = readelf_symbols(program);
  ASSERT_EQ(f.symbols.size(), symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    const tiptest::Symbol &s = f.symbols[i], &e = symbols[i];
    EXPECT_EQ(s.value, e.value) << i;
    EXPECT_EQ(s.size, e.size) << i;
    EXPECT_EQ(s.type, e.type) << i;
    // The null symbol's binding is unknown to the model; readelf calls it local.
    if (i) {
      EXPECT_EQ(s.binding, e.binding) << i;
    }
    if (e.type != 3) {
      EXPECT_EQ(s.name, e.name) << i;  // readelf names section symbols by their section
    }
  }
  const std::vector<tiptest::Section> sections = readelf_loaded_sections(program);
  ASSERT_EQ(f.sections.size(), sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    EXPECT_EQ(f.sections[i].name, sections[i].name);
    EXPECT_EQ(f.sections[i].address, sections[i].address) << sections[i].name;
    EXPECT_EQ(f.sections[i].size, sections[i].size) << sections[i].name;
    EXPECT_EQ(f.sections[i].code, sections[i].code) << sections[i].name;
  }
}

const std::vector<uint32_t> kTableA32 = {
    0xFF000000, 0xCD00,   0xCD00,   0xCD00,   0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00,
    0xFF0000,   0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00,
    0xCD,       0xCD00,   0xCD00,   0xCD00,   0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00,
    0xFF0000,   0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00};
const std::vector<uint32_t> kTableB32 = {
    0xFF000000, 0xCD00,   0xFF0000, 0xFFFF00, 0xCD00,   0xCD00,   0xFFFF00, 0xFFFF00,
    0xFF0000,   0xFFFF00, 0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00,
    0xCD,       0xCD00,   0xFF0000, 0xFFFF00, 0xCD00,   0xCD00,   0xFFFF00, 0xFFFF00,
    0xFF0000,   0xFFFF00, 0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00};

void check_execute_view(const TipFile& f) {
  EXPECT_EQ(f.address_kind, 2u);
  ASSERT_EQ(f.views.size(), 1u);
  const tiptest::View& v = f.views[0];
  EXPECT_EQ(v.num_bits, 5u);
  ASSERT_EQ(v.selects.size(), 5u);
  EXPECT_EQ(v.selects[4].name, "non-memory instructions");
  EXPECT_EQ(v.selects[4].mask, 16u);
  ASSERT_EQ(v.color_maps.size(), 2u);
  EXPECT_EQ(v.color_maps[0].name, "data cache hits/misses");
  EXPECT_EQ(v.color_maps[0].legends[0].text, "no memory access");
  EXPECT_EQ(v.color_maps[0].legends[0].color, 0xCDu);
  EXPECT_EQ(v.color_maps[0].table, kTableA32);
  EXPECT_EQ(v.color_maps[1].name, "data cache loads/stores");
  EXPECT_EQ(v.color_maps[1].legends[3].text, "loads+stores");
  EXPECT_EQ(v.color_maps[1].table, kTableB32);
}

class SortRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = simtest::make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Runs sort with the options; the report goes to report.txt, the program's output to stdout.
  void run(std::vector<std::string> options, const std::string& folder = "k3000-le") {
    program_ = kPrograms + folder + "/sort.out";
    options.insert(options.end(), {"-sim_stdout", "report.txt", program_});
    r_ = simtest::run_simulator(options, dir_);
    ASSERT_EQ(r_.status, 0) << r_.err;
    const std::string expected = simtest::read_file(kPrograms + "expected/sort.stdout");
    ASSERT_FALSE(expected.empty());
    // The program's output, without the miss trace's lines among it.
    std::string printed;
    std::istringstream out(r_.out);
    for (std::string line; std::getline(out, line);)
      if (line.find(" miss = ") == std::string::npos) printed += line + "\n";
    EXPECT_NE(printed.find(expected), std::string::npos) << printed.substr(0, 2000);
    report_ = simtest::read_file(dir_ + "/report.txt");
    cycles_ = report_value(report_, "Total cycles:");
    ASSERT_GT(cycles_, 0);
  }
  TipFile tip(const std::string& name) { return tiptest::read_tip(dir_ + "/" + name); }
  bool exists(const std::string& name) { return simtest::read_file(dir_ + "/" + name).size() > 0; }

  std::string dir_, program_, report_;
  simtest::RunResult r_;
  double cycles_ = 0;
};

// The fetch packets that hold an executed instruction, from the per-PC profile (.tprof).
std::set<uint32_t> tprof_packets(const std::string& tprof_file) {
  std::set<uint32_t> packets;
  std::istringstream tprof(simtest::read_file(tprof_file));
  for (std::string line; std::getline(tprof, line);) {
    unsigned pc, e;
    if (std::sscanf(line.c_str(), "0x%x\t%u", &pc, &e) == 2 && e) packets.insert(pc >> 5);
  }
  return packets;
}

// Without caches: the data profile from the memory model, the fetched packets from the run loop.
TEST_F(SortRun, WithoutCaches) {
  run({"-time_prof", "1000", "-prof"});
  EXPECT_FALSE(exists("sort.dma.tip"));
  // An ELF program has no time stamp for the three files: said once, on a line of its own.
  EXPECT_EQ(r_.err, "warning: timestamp not supported by ELF.\n");

  const TipFile i = tip("sort.i.tip");
  check_common(i, cycles_, 1000, program_);
  EXPECT_EQ(i.address_kind, 1u);
  EXPECT_EQ(i.unit_size, 32u);
  EXPECT_EQ(i.trace_text.find("Korrin Instruction time interval trace\n"), 0u);
  EXPECT_NE(i.trace_text.find("  interval:            1000 cycles\n  cache size:             0 bytes\n"),
            std::string::npos)
      << i.trace_text;
  ASSERT_EQ(i.views.size(), 1u);
  EXPECT_EQ(i.views[0].selects.size(), 2u);
  // Every fetched packet is a hit. Each cycle fetches the packet that holds PC, NOP cycles
  // included (PC then stands after the NOP, in its packet or the next one): together the fetched
  // packets are the packets the run executed (but for those only the dropped last interval
  // fetched) and packets that follow one it executed.
  const std::set<uint32_t> executed = tprof_packets(dir_ + "/sort.tprof");
  std::set<uint32_t> fetched;
  for (const tiptest::Interval& in : i.intervals) {
    for (const tiptest::Unit& u : in.units) {
      EXPECT_EQ(u.kinds, 1u);
      EXPECT_TRUE(executed.count(u.unit) || executed.count(u.unit - 1)) << std::hex << u.unit;
      if (executed.count(u.unit)) fetched.insert(u.unit);
    }
  }
  EXPECT_GT(fetched.size(), executed.size() * 9 / 10);

  const TipFile d = tip("sort.d.tip");
  check_common(d, cycles_, 1000, program_);
  EXPECT_EQ(d.address_kind, 2u);
  EXPECT_EQ(d.unit_size, 4u);
  EXPECT_EQ(d.interference_size, 1u);
  ASSERT_EQ(d.views.size(), 1u);
  EXPECT_EQ(d.views[0].selects.size(), 4u);
  EXPECT_EQ(d.sim_text, i.sim_text);
  // Every data access lies in the program's memory, and is a read, a write or both.
  uint32_t touched = 0;
  for (const tiptest::Interval& in : d.intervals) {
    for (const tiptest::Unit& u : in.units) {
      EXPECT_TRUE(u.kinds >= 1 && u.kinds <= 3) << u.kinds;
      const uint32_t address = u.unit * 4;
      const bool inside = std::any_of(d.sections.begin(), d.sections.end(), [&](const tiptest::Section& s) {
        return s.address <= address && address - s.address < s.size;
      });
      EXPECT_TRUE(inside) << std::hex << address;
      ++touched;
    }
  }
  EXPECT_GT(touched, 1000u);

  const TipFile x = tip("sort.x.tip");
  check_common(x, cycles_, 1000, program_);
  check_execute_view(x);
  EXPECT_EQ(x.trace_text.find("Korrin Data time interval trace\nplotting instruction memory access"), 0u);
  // The execute profile: the same packets, interval by interval, as executed packets only (no data
  // cache gives it no data bits).
  ASSERT_EQ(x.intervals.size(), i.intervals.size());
  for (size_t k = 0; k < x.intervals.size(); ++k) {
    ASSERT_EQ(x.intervals[k].units.size(), i.intervals[k].units.size()) << "interval " << k;
    for (size_t u = 0; u < x.intervals[k].units.size(); ++u) {
      EXPECT_EQ(x.intervals[k].units[u].unit, i.intervals[k].units[u].unit);
      EXPECT_EQ(x.intervals[k].units[u].kinds, 0x10u);
    }
  }

  // The end-of-run profiles are written beside them.
  EXPECT_TRUE(exists("sort.tprof") && exists("sort.fprof") && exists("sort.dprof"));
}

struct MissLine {
  uint32_t address;
  double cycle;
};

// With caches and the miss trace: the files' hit and miss bits against the misses the caches
// traced, the execute profile against the instruction profile and the per-PC profile, and the
// end-of-run profiles' miss columns against the statistics report.
TEST_F(SortRun, WithCachesAgainstTheMissTrace) {
  const uint32_t n = 500;
  run({"-icache", "4K", "32", "1", "-dcache", "4K", "32", "2", "wa", "-prof", "-miss_trace", "-time_prof", "500"});
  std::vector<MissLine> i_misses, d_reads, d_writes;
  std::istringstream out(r_.out);
  for (std::string line; std::getline(out, line);) {
    unsigned address;
    double cycle;
    if (std::sscanf(line.c_str(), "i miss = %x %lf", &address, &cycle) == 2) i_misses.push_back({address, cycle});
    if (std::sscanf(line.c_str(), "d r miss = %x %lf", &address, &cycle) == 2) d_reads.push_back({address, cycle});
    if (std::sscanf(line.c_str(), "d w miss = %x %lf", &address, &cycle) == 2) d_writes.push_back({address, cycle});
  }
  const size_t at_icache = report_.find("Instruction cache statistics");
  const size_t at_dcache = report_.find("Data cache statistics");
  ASSERT_NE(at_icache, std::string::npos);
  ASSERT_NE(at_dcache, std::string::npos);
  EXPECT_EQ(i_misses.size(), report_value(report_, "    misses:", at_icache));
  EXPECT_EQ(d_reads.size() + d_writes.size(), report_value(report_, "    misses:", at_dcache));
  ASSERT_GT(i_misses.size(), 100u);
  ASSERT_GT(d_reads.size(), 100u);
  ASSERT_GT(d_writes.size(), 100u);

  const TipFile i = tip("sort.i.tip"), d = tip("sort.d.tip"), x = tip("sort.x.tip");
  check_common(i, cycles_, n, program_);
  check_common(d, cycles_, n, program_);
  check_common(x, cycles_, n, program_);
  EXPECT_NE(i.trace_text.find("  cache size:          4096 bytes\n  block size:            32 bytes\n"
                              "  associativity:          1\n"),
            std::string::npos)
      << i.trace_text;
  EXPECT_NE(d.trace_text.find("  associativity:          2\n  write allocate:         1\n"), std::string::npos)
      << d.trace_text;
  EXPECT_EQ(d.interference_size, 2048u);
  EXPECT_EQ(i.interference_size, 4096u);

  // A miss traced at cycle c lies in the interval of c, or in an earlier one when stall cycles
  // were charged between the interval's end and the access (a few cycles at most).
  auto find_bit = [](const TipFile& f, uint32_t unit, uint32_t bit, double cycle, uint32_t len) {
    const int64_t last = static_cast<int64_t>(cycle / len);
    const int64_t first = static_cast<int64_t>((cycle - 64) / len);
    for (int64_t k = std::max<int64_t>(first, 0); k <= last && k < static_cast<int64_t>(f.intervals.size()); ++k)
      for (const tiptest::Unit& u : f.intervals[k].units)
        if (u.unit == unit && (u.kinds & bit)) return true;
    return false;
  };
  const double closed_until = static_cast<double>(i.intervals.size()) * n;
  auto check_traced = [&](const TipFile& f, const std::vector<MissLine>& misses, uint32_t shift, uint32_t bit) {
    uint32_t checked = 0;
    for (const MissLine& m : misses) {
      if (m.cycle >= closed_until - 64) continue;  // in the interval the end of the run dropped
      EXPECT_TRUE(find_bit(f, m.address >> shift, bit, m.cycle, n)) << std::hex << m.address << " " << m.cycle;
      ++checked;
    }
    EXPECT_GT(checked, misses.size() / 2);
  };
  check_traced(i, i_misses, 5, 4);
  check_traced(d, d_reads, 2, 4);
  check_traced(d, d_writes, 2, 8);
  // Conversely every miss bit in a file has a traced miss of its unit in or near its interval.
  auto check_bits = [&](const TipFile& f, const std::vector<MissLine>& misses, uint32_t shift, uint32_t bit) {
    std::multimap<uint32_t, double> by_unit;
    for (const MissLine& m : misses) by_unit.insert({m.address >> shift, m.cycle});
    for (size_t k = 0; k < f.intervals.size(); ++k) {
      for (const tiptest::Unit& u : f.intervals[k].units) {
        if (!(u.kinds & bit)) continue;
        bool found = false;
        for (auto it = by_unit.lower_bound(u.unit); it != by_unit.end() && it->first == u.unit; ++it)
          found |= it->second >= double(k) * n && it->second < double(k + 1) * n + 64;
        EXPECT_TRUE(found) << "interval " << k << " unit " << std::hex << u.unit;
      }
    }
  };
  check_bits(i, i_misses, 5, 4);
  check_bits(d, d_reads, 2, 4);
  check_bits(d, d_writes, 2, 8);
  for (const tiptest::Interval& in : i.intervals)
    for (const tiptest::Unit& u : in.units) EXPECT_TRUE(u.kinds == 1 || u.kinds == 4 || u.kinds == 5) << u.kinds;

  // The execute profile: every fetched packet of the instruction profile, and data bits only at
  // packets that hold an executed instruction of the per-PC profile.
  std::set<uint32_t> executed_packets;
  std::istringstream tprof(simtest::read_file(dir_ + "/sort.tprof"));
  uint64_t column7 = 0, column8 = 0;
  for (std::string line; std::getline(tprof, line);) {
    unsigned pc, e, f, c, xp, b, m, im;
    if (std::sscanf(line.c_str(), "0x%x\t%u\t%u\t%u\t%u\t%u\t%u\t%u", &pc, &e, &f, &c, &xp, &b, &m, &im) != 8) continue;
    if (e) executed_packets.insert(pc >> 5);
    column7 += m;
    column8 += im;
  }
  EXPECT_EQ(column8, i_misses.size());
  EXPECT_EQ(column7, d_reads.size() + d_writes.size());
  ASSERT_EQ(x.intervals.size(), i.intervals.size());
  for (size_t k = 0; k < x.intervals.size(); ++k) {
    std::vector<uint32_t> fetched, fetched_x;
    for (const tiptest::Unit& u : i.intervals[k].units) fetched.push_back(u.unit);
    for (const tiptest::Unit& u : x.intervals[k].units) {
      if (u.kinds & 0x10) fetched_x.push_back(u.unit);
      if (u.kinds & 0xF) {
        EXPECT_TRUE(executed_packets.count(u.unit)) << std::hex << u.unit;
      }
    }
    ASSERT_EQ(fetched_x, fetched) << "interval " << k;
  }

  // The function profile's miss shares are shares of the caches' misses: they add up to 100%.
  std::istringstream fprof(simtest::read_file(dir_ + "/sort.fprof"));
  std::string line;
  std::getline(fprof, line);
  double l1d = 0, l1d_share = 0, l1i = 0, l1i_share = 0;
  int rows = 0;
  while (std::getline(fprof, line)) {
    std::vector<std::string> cols;
    std::istringstream f(line);
    for (std::string c; std::getline(f, c, '\t');) cols.push_back(c);
    ASSERT_EQ(cols.size(), 16u) << line;
    l1d += std::stod(cols[12]);
    l1d_share += std::stod(cols[13]);
    l1i += std::stod(cols[14]);
    l1i_share += std::stod(cols[15]);
    ++rows;
  }
  EXPECT_GE(rows, 3);
  EXPECT_EQ(l1d, double(d_reads.size() + d_writes.size()));
  EXPECT_EQ(l1i, double(i_misses.size()));
  EXPECT_NEAR(l1d_share, 100.0, 0.02 * rows);
  EXPECT_NEAR(l1i_share, 100.0, 0.02 * rows);
}

// -conflict_miss gives the instruction and data profiles their configured views, -dma_viewer adds
// the DMA file, and -prefix names them all.
TEST_F(SortRun, ConfiguredViewsTheDmaFileAndThePrefix) {
  run({"-conflict_miss", "-icache", "4K", "32", "1", "-dcache", "4K", "32", "2", "nwa", "-dma_viewer",
       "-time_prof", "2000", "-prefix", "run"});
  EXPECT_FALSE(exists("sort.i.tip"));
  const TipFile dma = tip("run.dma.tip"), i = tip("run.i.tip"), d = tip("run.d.tip"), x = tip("run.x.tip");
  for (const TipFile* f : {&dma, &i, &d, &x}) check_common(*f, cycles_, 2000, program_);
  check_execute_view(x);
  EXPECT_EQ(dma.trace_text.find("Korrin DMA access time interval trace\n"), 0u);
  EXPECT_EQ(dma.unit_size, 4u);
  EXPECT_EQ(dma.interference_size, 1u);
  ASSERT_EQ(dma.views.size(), 1u);
  EXPECT_EQ(dma.address_kind, 2u);
  EXPECT_EQ(dma.views[0].selects.size(), 4u);
  EXPECT_EQ(dma.views[0].selects[3].name, "edma stores");
  ASSERT_EQ(dma.views[0].color_maps.size(), 1u);
  EXPECT_EQ(dma.views[0].color_maps[0].legends[4].text, "multiple dma access types");
  EXPECT_EQ(dma.views[0].color_maps[0].table,
            (std::vector<uint32_t>{0xFF000000, 0xFFFFFF, 0xFFA0A0, 0xA0A0FF, 0xA0FFFF, 0xA0A0FF, 0xA0A0FF, 0xA0A0FF,
                                   0xFFA0FF, 0xA0A0FF, 0xA0A0FF, 0xA0A0FF, 0xA0A0FF, 0xA0A0FF, 0xA0A0FF, 0xA0A0FF}));
  // Configured views: address kind 2 for the instruction profile too.
  EXPECT_EQ(i.address_kind, 2u);
  ASSERT_EQ(i.views.size(), 1u);
  EXPECT_EQ(i.views[0].selects[1].name, "conflict misses");
  EXPECT_EQ(i.views[0].color_maps[0].legends[2].text, "hits + non-conlict + conflict misses");
  ASSERT_EQ(d.views.size(), 1u);
  ASSERT_EQ(d.views[0].color_maps.size(), 2u);
  EXPECT_EQ(d.views[0].color_maps[1].name, "data cache loads/stores");
  EXPECT_NE(d.trace_text.find("  write allocate:         0\n"), std::string::npos) << d.trace_text;
}

// Every run loop closes the intervals, one per N cycles, and without a program cache records the
// packets it fetched; so does -fast.
TEST(TimeProfileLoops, EveryGenerationClosesOneIntervalPerNCycles) {
  const struct {
    const char* folder;
    const char* option;
  } loops[] = {{"k1000-le", ""}, {"k3000-le", ""}, {"k3000-le", "-fast"}, {"k5000-le", ""}, {"k5000plus-le", ""},
               {"k7000-le", ""}};
  for (const auto& l : loops) {
    SCOPED_TRACE(std::string(l.folder) + " " + l.option);
    const std::string dir = simtest::make_temp_dir();
    const std::string program = kPrograms + l.folder + "/hello.out";
    std::vector<std::string> args = {"-time_prof", "100", program};
    if (*l.option) args.insert(args.begin(), l.option);
    const simtest::RunResult r = simtest::run_simulator(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const double cycles = report_value(r.out, "Total cycles:");
    ASSERT_GT(cycles, 1000);
    for (const char* name : {"hello.i.tip", "hello.d.tip", "hello.x.tip"})
      check_common(tiptest::read_tip(dir + "/" + name), cycles, 100, program);
    // Without a program cache the loop records the packets it fetched.
    size_t fetched = 0;
    for (const tiptest::Interval& in : tiptest::read_tip(dir + "/hello.i.tip").intervals) fetched += in.units.size();
    EXPECT_GT(fetched, 10u);
    std::system(("rm -rf " + dir).c_str());
  }
}

}  // namespace
