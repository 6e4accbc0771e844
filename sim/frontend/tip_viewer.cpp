// The profile-viewer files of a run: the interval profiles of -time_prof with their titles and
// views, the hooks through which the run loops, the caches and the memory model reach them, and
// their completion at the end of the run.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/FILEIO/output_file.h"
#include "sim/engine/engine_state.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/tip.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_model.h"

viewer_profile_set viewer_profiles;

namespace {

// ---------------------------------------------------------------------------------------------
// Colour tables: entry i colours a unit whose kinds are i, entry 0 a unit without accesses
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kNoAccess = 0xFF000000, kGreen = 0xCD00, kYellow = 0xFFFF00, kRed = 0xFF0000,
                   kBlue = 0xCD;

using Table16 = std::array<uint32_t, 16>;
using Table32 = std::array<uint32_t, 32>;

// Green where only bits of `green` are set (hits, loads), red where only bits of `red` (misses,
// stores), yellow where both are.
constexpr Table16 two_colour_table(uint32_t green, uint32_t red) {
  Table16 t{};
  t[0] = kNoAccess;
  for (uint32_t i = 1; i < 16; ++i) t[i] = (i & red) == 0 ? kGreen : (i & green) == 0 ? kRed : kYellow;
  return t;
}

// The execute profile's fifth bit: a packet fetched without data accesses is blue; with them it
// has the colour of its data bits.
constexpr Table32 with_fetch_bit(const Table16& data) {
  Table32 t{};
  for (uint32_t i = 0; i < 16; ++i) t[i] = data[i];
  t[16] = kBlue;
  for (uint32_t i = 17; i < 32; ++i) t[i] = data[i - 16];
  return t;
}

constexpr Table16 dma_table() {
  Table16 t{};
  for (uint32_t i = 1; i < 16; ++i) t[i] = 0xA0A0FF;  // more than one kind of transfer
  t[0] = kNoAccess;
  t[1] = 0xFFFFFF;
  t[2] = 0xFFA0A0;
  t[4] = 0xA0FFFF;
  t[8] = 0xFFA0FF;
  return t;
}

constexpr Table16 kTableA = two_colour_table(0x3, 0xC);  // hits / misses
constexpr Table16 kTableB = two_colour_table(0x5, 0xA);  // loads / stores
constexpr Table16 kTableDma = dma_table();
constexpr Table32 kTableA32 = with_fetch_bit(kTableA);
constexpr Table32 kTableB32 = with_fetch_bit(kTableB);

// ---------------------------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------------------------

struct LegendRow {
  const char* text;
  uint32_t color;
};
struct ColorMapRow {
  const char* name;
  std::vector<LegendRow> legends;
  const uint32_t* table;
};
struct SelectRow {
  const char* name;
  uint32_t mask;
};
struct ViewRows {
  uint32_t num_bits;
  std::vector<SelectRow> selects;
  std::vector<ColorMapRow> color_maps;
};

const ColorMapRow kHitsMisses{"hits/misses",
                              {{"cache hits", kGreen}, {"cache hits+misses", kYellow}, {"cache misses", kRed}},
                              kTableA.data()};
const ColorMapRow kLoadsStores{"loads/stores",
                               {{"loads", kGreen}, {"loads+stores", kYellow}, {"stores", kRed}},
                               kTableB.data()};
const ColorMapRow kConflicts{"hit+non-conflict misses/conflict misses",
                             {{"hits + non-conflict misses", kGreen},
                              {"conflict misses", kRed},
                              {"hits + non-conlict + conflict misses", kYellow}},
                             kTableA.data()};

const ViewRows kDefaultInstructionView{4, {{"cache hits", 3}, {"cache misses", 12}}, {kHitsMisses}};
const ViewRows kDefaultView{
    4, {{"cache hits", 3}, {"cache misses", 12}, {"loads", 5}, {"stores", 10}}, {kHitsMisses, kLoadsStores}};

const ViewRows kDmaView{4,
                        {{"qdma loads", 1}, {"qdma stores", 2}, {"edma loads", 4}, {"edma stores", 8}},
                        {{"DMA accesses",
                          {{"qdma reads", 0xFFFFFF},
                           {"qdma writes", 0xFFA0A0},
                           {"edma reads", 0xA0FFFF},
                           {"edma writes", 0xFFA0FF},
                           {"multiple dma access types", 0xA0A0FF}},
                          kTableDma.data()}}};
const ViewRows kInstructionConflictView{4, {{"hits+non-conflict misses", 3}, {"conflict misses", 12}}, {kConflicts}};
const ViewRows kDataConflictView{4,
                                 {{"hits+non-conflict misses", 3},
                                  {"conflict misses", 12},
                                  {"load instructions", 5},
                                  {"store instructions", 10}},
                                 {kConflicts,
                                  {"data cache loads/stores",
                                   {{"loads", kGreen}, {"stores", kRed}, {"loads+stores", kYellow}},
                                   kTableB.data()}}};
const ViewRows kExecuteView{5,
                            {{"data cache hits", 3},
                             {"data cache misses", 12},
                             {"load instructions", 5},
                             {"store instructions", 10},
                             {"non-memory instructions", 16}},
                            {{"data cache hits/misses",
                              {{"no memory access", kBlue}, {"hits", kGreen}, {"misses", kRed}, {"hits+misses", kYellow}},
                              kTableA32.data()},
                             {"data cache loads/stores",
                              {{"no memory access", kBlue},
                               {"loads", kGreen},
                               {"stores", kRed},
                               {"loads+stores", kYellow}},
                              kTableB32.data()}}};

void set_number(interval_prof* p, const std::string& key, uint32_t value) { interval_prof_set(p, key.c_str(), &value); }

// Describes view 0 of a profile from its rows, through the keys of the view description.
void describe_view(interval_prof* p, const ViewRows& v) {
  set_number(p, "num_views", 1);
  set_number(p, "view[0].num_bits", v.num_bits);
  set_number(p, "view[0].num_selects", static_cast<uint32_t>(v.selects.size()));
  for (size_t s = 0; s < v.selects.size(); ++s) {
    const std::string key = "view[0].select[" + std::to_string(s) + "].";
    interval_prof_set(p, (key + "name").c_str(), v.selects[s].name);
    set_number(p, key + "mask", v.selects[s].mask);
    set_number(p, key + "default_on", 1);
  }
  set_number(p, "view[0].num_color_maps", static_cast<uint32_t>(v.color_maps.size()));
  for (size_t c = 0; c < v.color_maps.size(); ++c) {
    const ColorMapRow& map = v.color_maps[c];
    const std::string key = "view[0].color_map[" + std::to_string(c) + "].";
    interval_prof_set(p, (key + "name").c_str(), map.name);
    interval_prof_set(p, (key + "map").c_str(), map.table);
    set_number(p, key + "num_legend_entries", static_cast<uint32_t>(map.legends.size()));
    for (size_t l = 0; l < map.legends.size(); ++l) {
      const std::string legend = key + "legend[" + std::to_string(l) + "].";
      interval_prof_set(p, (legend + "text").c_str(), map.legends[l].text);
      set_number(p, legend + "color", map.legends[l].color);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Profiles
// ---------------------------------------------------------------------------------------------

const char* const kDmaTitle =
    "Korrin DMA access time interval trace\nplotting DMA memory accesses vs. time\ncolor coded according to "
    "access type\n  collected %s  interval:      %10.0f cycles\n";
const char* const kInstructionTitle =
    "Korrin Instruction time interval trace\nplotting instruction memory accesses vs. time\ncolor coded "
    "according to L1I hit/miss\n  collected %s  interval:      %10.0f cycles\n  cache size:    %10u bytes\n"
    "  block size:    %10u bytes\n  associativity: %10u\n";
const char* const kDataTitle =
    "Korrin Data time interval trace\nplotting data memory access vs. time\ncolor coded according to L1D "
    "hit/miss\n  collected %s\n  interval:      %10.0f\n  cache size:    %10u\n  block size:    %10u\n"
    "  associativity: %10u\n  write allocate:%10u\n";
const char* const kExecuteTitle =
    "Korrin Data time interval trace\nplotting instruction memory access vs. time\ncolor coded according to "
    "L1D hit/miss\n  collected %s\n  interval:                 %10.0f\n  data cache size:          %10u\n"
    "  data cache block size:    %10u\n  data cache associativity: %10u\n  data cache write allocate:%10u\n";

// The local time in asctime form, line end included.
std::string date_text() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[64];
  return asctime_r(&local, text) ? text : "\n";
}

template <class... Args>
std::string format(const char* f, Args... args) {
  const int n = std::snprintf(nullptr, 0, f, args...);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::snprintf(&s[0], s.size() + 1, f, args...);
  return s;
}

// The profile-viewer files: each profile's suffix after the output base.
struct ViewerFile {
  interval_prof* viewer_profile_set::*profile;
  const char* suffix;
};
const ViewerFile kViewerFiles[] = {
    {&viewer_profile_set::dma, ".dma.tip"},
    {&viewer_profile_set::instruction, ".i.tip"},
    {&viewer_profile_set::data, ".d.tip"},
    {&viewer_profile_set::execute, ".x.tip"},
};

// The files of the profiles, in the order of kViewerFiles, from viewer_open_files to viewer_finish.
std::unique_ptr<OUTPUT_FILE> viewer_files[std::size(kViewerFiles)];

// A profile whose file viewer_open_files opens once the program is loaded.
interval_prof* make_profile(uint32_t shift, uint32_t instruction) {
  return interval_prof_create(nullptr, program, shift, sim_opts.time_prof_length, instruction);
}

// Title, banner and interference size of a profile; `c` is the cache it describes (or none).
void describe_profile(interval_prof* p, const char* title, const std::string& date, const cache* c,
                      const char* banner) {
  const uint32_t size = c ? c->size : 0, line = c ? c->line_size : 0, ways = c ? c->ways : 0;
  const uint32_t allocate = c && c->write_allocate ? 1 : 0;
  const std::string trace = format(title, date.c_str(), sim_opts.time_prof_length, size, line, ways, allocate);
  interval_prof_set(p, "trace_text", trace.c_str());
  interval_prof_set(p, "sim_text", banner);
  set_number(p, "interference_size", c && c->ways ? c->size / c->ways : 1);
}

void record_access(void* profile, uint32_t address, uint32_t kind) {
  interval_prof_access(static_cast<interval_prof*>(profile), address, kind);
}

// A packet fetched without a program cache: fetched without a miss, and executed.
void record_fetch(uint32_t packet_address) {
  interval_prof_access(viewer_profiles.instruction, packet_address, 1);
  interval_prof_access(viewer_profiles.execute, packet_address, 0x10);
}

}  // namespace

void tip_set_default_view(interval_prof* p) { describe_view(p, p->instruction ? kDefaultInstructionView : kDefaultView); }

void viewer_setup(const char* banner) {
  viewer_profile_set& v = viewer_profiles;
  v = viewer_profile_set{};
  if (sim_opts.dma_viewer) {
    v.dma = make_profile(2, 0);
    describe_profile(v.dma, kDmaTitle, date_text(), nullptr, banner);
    describe_view(v.dma, kDmaView);
    // The peripheral set-up hands it to the EDMA model after the model's reset.
  }
  v.instruction = make_profile(5, 1);
  v.data = make_profile(2, 0);
  v.execute = make_profile(5, 0);
  const std::string date = date_text();
  describe_profile(v.instruction, kInstructionTitle, date, l1p_cache, banner);
  describe_profile(v.data, kDataTitle, date, l1d_cache, banner);
  describe_profile(v.execute, kExecuteTitle, date, l1d_cache, banner);
  if (sim_opts.conflict_miss) {
    describe_view(v.instruction, kInstructionConflictView);
    describe_view(v.data, kDataConflictView);
  }
  describe_view(v.execute, kExecuteView);

  // Who records into them: the cache paths (program fetches into the instruction and execute
  // profiles, data accesses into the data and execute profiles), the memory model without a data
  // cache (data accesses), and the run loops, which close the intervals and without a program
  // cache record the fetched packets.
  cache_config.program_profile = v.instruction;
  cache_config.data_profile = v.data;
  cache_config.pc_profile = v.execute;
  mem_interval_profile_hook = record_access;
  interval_close_hook = viewer_end_interval;
  interval_fetch_hook = l1p_cache ? nullptr : record_fetch;
}

void viewer_outputs(std::vector<RunOutput>& outputs) {
  for (const ViewerFile& f : kViewerFiles)
    if (viewer_profiles.*f.profile) outputs.push_back({output_file_base() + f.suffix, "profile-viewer file"});
}

void viewer_open_files() {
  for (size_t k = 0; k < std::size(kViewerFiles); ++k) {
    const ViewerFile& f = kViewerFiles[k];
    interval_prof* p = viewer_profiles.*f.profile;
    if (!p) continue;
    const std::string name = output_file_base() + f.suffix;
    // Written beside its destination for the whole run; the destination is replaced when the
    // profile is complete.
    viewer_files[k] = std::make_unique<OUTPUT_FILE>(name.c_str());
    if (!viewer_files[k]->open("wb+")) {
      std::fflush(stdout);
      std::fprintf(stderr, "Error opening %s\n", name.c_str());
      std::exit(1);
    }
    interval_prof_set_file(p, viewer_files[k]->stream());
  }
}

void viewer_end_interval() {
  const viewer_profile_set& v = viewer_profiles;
  if (v.dma) interval_prof_end_interval(v.dma);
  interval_prof_end_interval(v.data);
  interval_prof_end_interval(v.instruction);
  interval_prof_end_interval(v.execute);
}

void viewer_finish() {
  // In the order DMA, data, instruction, execute.
  for (size_t k : {0, 2, 1, 3}) {
    interval_prof* p = viewer_profiles.*kViewerFiles[k].profile;
    std::unique_ptr<OUTPUT_FILE>& file = viewer_files[k];
    if (!p || !file) continue;
    if (const int error = interval_prof_finish(p)) file->write_failed(error);
    commit_run_output(*file, "profile-viewer file");
    file.reset();
    p->file = nullptr;  // closed with its output
  }
}
