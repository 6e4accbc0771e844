// The simulator's settings as the command line and option files give them.
//
// All option values live in one process-wide record, `sim_opts`. `sim_set_defaults` gives
// it its start values; `parse_options` fills it. Options whose effect belongs to a model
// that reads them later (caches, EDMA3, EFI, serial ports, profiles) are stored here as
// parsed, ready for that model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/run_files.h"
#include "sim/memsys/efi_gasket.h"

// Policies for accesses outside every memory segment.
enum MemPolicy : uint32_t { MEM_IGNORE = 1, MEM_WARN = 2, MEM_TRAP = 3, MEM_ALLOCATE = 4 };

// One value of -invalidate: n, or n+-r (a draw is n + random % r when r is not 0).
struct RandomValue {
  uint32_t base = 0;
  uint32_t range = 0;
};

// A region of a cache option: base:size[:attribute].
struct CacheRegion {
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t attribute = 0;
};

// What a cache option asked for. The cache model builds its cache object from this.
struct CacheOption {
  bool exists = false;
  uint32_t size = 0;
  uint32_t line_size = 0;
  uint32_t associativity = 0;
  uint32_t write_allocate = 0;
  uint32_t flag1 = 1;  // the two creation flags
  uint32_t flag2 = 1;
  uint32_t mode = 1;            // c/nc switch; starts at 1
  bool mode_given = false;      // c or nc was written
  uint32_t miss_penalty = 0;
  uint32_t second_timing = 0;   // 2 for the program cache
  std::vector<CacheRegion> regions;
  // -invalidate parameters (interval, start, line count, run length).
  bool invalidate = false;
  RandomValue inv_interval, inv_start, inv_count, inv_run;
  // Conflict-miss shadow cache (fully associative copy of the geometry).
  bool has_shadow = false;
  uint32_t shadow_associativity = 0;
  // A Quellan switch was given before this cache: making it installs the Quellan paths.
  bool quellan = false;
};

// One serial port as -kseriN sets it up.
struct SerialPortOption {
  FILE* input = nullptr;   // opened by the option
  FILE* output = nullptr;  // output_name, opened once the program is loaded
  std::string input_name, output_name;
  double input_timing = 0.0;
  double output_timing = 0.0;
};

// The plug-in behind one EFI slot.
struct EfiSlot {
  uint32_t enabled = 0;
  std::string library;
  void* handle = nullptr;
  uint32_t divider = 0;
  uint32_t fifo_n = 6;
  EfiInitFn efinit = nullptr;
  EfiExitFn efexit = nullptr;
  EfiCycleFn efcycle = nullptr;
  int credits = 0;               // what efinit returned: the gasket's send credits
  efi_gasket* gasket = nullptr;  // made for this slot
};

// A -alloc range: [start, start + size - 1], data.
struct AllocRange {
  uint32_t start = 0;
  uint32_t size = 0;
};

// The options the engine reads (quiet, noerror, cpu_id, spl_delay, sim_cache_size, the bank model,
// prof_requested, discover_calls, ...) come from EngineOptions; start-up copies them into
// engine_opts.
struct SimOptions : EngineOptions {
  // Program, output and run.
  bool timestamp = false;
  bool has_sim_stdout = false;
  std::string sim_stdout_name;  // -sim_stdout: opened once the program is loaded
  bool has_prefix = false;
  std::string prefix;
  bool print_regs = false;
  bool has_entry_override = false;
  uint32_t entry_override = 0;
  std::string entry_identifier;  // empty: none

  // Generation and CPU.
  uint32_t isa_override = 0;
  int fetch_set = -1;  // fetch-model set installed by a generation option; -1 none
  bool lumet_device = false;
  uint32_t k3000_reset = 1;
  bool new_encoding = false;
  bool fast = false;
  bool pemmet = false;
  uint32_t fp_size = 0x20;

  // Memory and peripherals.
  std::vector<AllocRange> alloc_ranges;
  uint32_t load_policy = MEM_WARN;
  uint32_t store_policy = MEM_WARN;
  uint32_t alloc_size = 0x1000;
  uint32_t mem_limit = 0x2000000;
  bool edma = false;
  bool edma3 = false;
  std::string edma3_model;
  double edma3_latency = 0.0;
  double edma3_rate = 0.0;
  SerialPortOption kseri[3];
  EfiSlot efi[2];
  bool efi_present = false;
  bool efi_warn = false;

  // Caches.
  CacheOption icache, dcache, l2cache;
  CacheOption l2bank[8];
  bool l2_pseudo_lru = false;
  bool quellan_l2_lru_bug = false;
  bool quellan_l2_sram_bug = false;
  bool l2_power_down = false;
  uint32_t l2pd_size = 0, l2pd_count = 0, l2pd_p = 0, l2pd_q = 0;
  uint32_t l2latency = 10;
  uint32_t umc_wait_states = 0;
  uint32_t l2pstall = 0, l2rstall = 0, l2wstall = 0;
  uint32_t l2pbusy = 0, l2rbusy = 0, l2wbusy = 0;
  uint32_t max_pmc_requests = 3;
  uint32_t wb_size = 4;
  uint32_t wb_width = 0;
  uint32_t umc_sizing = 16;
  bool hit_under_victim = false;
  bool miss_trace = false;
  bool conflict_miss = false;

  // Profiling and traces.
  bool prof_enabled = false;
  uint32_t path_mask = 0;
  std::vector<uint32_t> path_table;
  uint32_t path_last = 0;
  uint32_t path_state[2] = {0, 0};
  double time_prof_length = 0.0;  // -time_prof (the switch and the interval are EngineOptions)
  bool dma_viewer = false;
  bool mem_prof = false;
  uint32_t mem_prof_events = 0;
  bool mem_watch = false;
  bool dma_trace = false;
  bool umc_trace = false;
  bool conflict_graph = false;
  bool conflict_sections = false;
  bool calls = false;
  bool call_size_given = false;
  uint32_t call_segment_size = 0;
  uint32_t call_block_size = 0;
  bool xml = false;
};

extern SimOptions sim_opts;

// -mem_prof event bits.
enum : uint32_t {
  MEM_PROF_REF = 0x1, MEM_PROF_READ = 0x2, MEM_PROF_WRITE = 0x4, MEM_PROF_MISS = 0x8,
  MEM_PROF_RMISS = 0x10, MEM_PROF_WMISS = 0x20, MEM_PROF_MISSRATE = 0x40,
  MEM_PROF_RMISSRATE = 0x80, MEM_PROF_WMISSRATE = 0x100, MEM_PROF_L2MISS = 0x200,
  MEM_PROF_DCACHE_EVENTS = 0x1F8,
};

// Start-up names kept with the options (set by the parser).
extern std::string program_file_name;  // empty: none
extern std::string simulator_name;
extern uint32_t target_argc;
extern std::vector<std::string> target_argv;
extern uint32_t target_args_size;

// Walks argv[first..argc) with the processor-group count and returns the new count.
// Every option error ends the process with its message.
unsigned parse_options(int argc, char** argv, int first, unsigned proc_groups);

// Resets the option record and the names above to their start values.
void reset_options();

// The output files the options name themselves (-sim_stdout, the serial ports' outputs), and their
// opening once the program is loaded: -sim_stdout falls back to the standard output with a
// warning, a serial port's output that cannot be made ends the run (status -1).
void option_outputs(std::vector<RunOutput>& outputs);
void open_option_outputs();

// The usage text printed after an unknown option.
extern const char* const usage_text;

// Values: strtoul in base 0. `read_number` reads as far as it can; `read_full_number`
// answers false unless the whole text (and something) was read. `read_size` applies a
// final K/k (x 1024) or M/m (x 1048576). A number is never cut to 32 bits: `read_number`
// and `read_size` answer more than 0xFFFFFFFF for one that does not fit, and the options
// refuse it.
constexpr uint64_t number_out_of_range = UINT64_MAX;
uint64_t read_number(const char* text);
bool read_full_number(const char* text, uint32_t* value);
uint64_t read_size(const char* text);

// Option files are small texts: a longer line or a larger file is refused (a device such as
// /dev/zero would otherwise be read until memory runs out).
constexpr size_t cmd_file_max_line = 65536;
constexpr size_t cmd_file_max_size = 1048576;

// Splits option-file text into tokens at blanks, tabs, line feeds and carriage returns.
std::vector<std::string> split_option_tokens(const std::string& text);
