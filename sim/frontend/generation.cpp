#include "sim/frontend/generation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/PLATFORM/platform.h"
#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/engine/fetch_models.h"
#include "sim/engine/path_profile.h"
#include "sim/engine/run_loop.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_controllers.h"
#include "sim/frontend/cio_service.h"
#include "sim/frontend/engine_pending.h"
#include "sim/frontend/pc_trace.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_messages.h"
#include "sim/frontend/sim_options.h"

uint32_t fetch_model = 1;
uint32_t controller_model = 0;
uint32_t lumet_device = 0;
uint32_t memory_timing_choice = 0;

namespace {

struct FetchSet {
  FetchCycleFn cycle;
  FetchRestartFn restart;
  FetchBranchFn branch;
};

const FetchSet fetch_sets[3] = {
    {fetch_cycle_k1000, fetch_restart_k1000, fetch_branch_k1000},
    {fetch_cycle_k3000, fetch_restart_k3000, fetch_branch_k3000},
    {fetch_cycle_l1p, fetch_restart_l1p, fetch_branch_l1p},
};

void install_fetch_set(int n) {
  fetch_cycle_hook = fetch_sets[n].cycle;
  fetch_restart_hook = fetch_sets[n].restart;
  fetch_branch_hook = fetch_sets[n].branch;
  fetch_model = static_cast<uint32_t>(n);
  if (n == 2) {
    controller_model = 1;
    if (memory_timing_choice < 1) memory_timing_choice = 1;
  }
}

struct Generation {
  uint32_t mask, value;  // (isa_features & mask) == value, or != 0 when value is 0
  const char* name;
  ResetFn reset;
  RunFn run;
};

// Tested in this order.
const Generation generations[] = {
    {0x60, 0x20, "simulating Ferrin ISA", reset_ferrin, run_ferrin},
    {0x60, 0x60, "simulating Ferrin FP ISA", reset_ferrin, run_ferrin_fp},
    {0x60, 0x40, "simulating Lumet FP ISA", reset_lumet, run_lumet_fp},
    {0x0C, 0, "simulating Korrin-5 ISA", reset_k5000, run_k5000},
    {0x10, 0, "simulating Korrin-3 ISA", reset_k3000, run_k3000},
    {0x03, 0, "simulating Korrin-1 ISA", reset_k1000, run_k1000},
};

void target_write32(uint32_t address, uint32_t value) { mem_access(&value, MEM_WRITE32, address); }
void target_write8(uint32_t address, uint8_t value) { mem_access(&value, MEM_WRITE8, address); }

// The second-level trace file of the memory controllers, beside the other output files.
std::string l2trace_file_name() {
  const std::string base = output_file_base();
  const size_t slash = base.rfind('/');
  return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + "l2trace.txt";
}

// The Lumet and Ferrin generations (isa_features as the generation is chosen) model their memory
// controllers where a cache exists.
bool memory_controllers_modelled() { return (isa_features & 0x60) != 0 && (l1p_cache || l1d_cache); }

// The controllers of the Lumet and Ferrin memory system, configured from the options.
void install_memory_controllers(bool lumet) {
  controller_model = 1;
  umc_config.l2latency = sim_opts.l2latency;
  umc_config.l2pbusy = sim_opts.l2pbusy;
  umc_config.l2rbusy = sim_opts.l2rbusy;
  umc_config.l2wbusy = sim_opts.l2wbusy;
  umc_config.l2pstall = sim_opts.l2pstall;
  umc_config.l2rstall = sim_opts.l2rstall;
  umc_config.l2wstall = sim_opts.l2wstall;
  umc_config.max_pmc_requests = sim_opts.max_pmc_requests;
  umc_config.wb_size = sim_opts.wb_size;
  umc_config.wb_width = sim_opts.wb_width;
  umc_config.lumet = lumet ? 1 : 0;
  umc_config.umc_trace = umc_trace_file;
  static std::string l2trace_path;
  l2trace_path = l2trace_file_name();
  umc_config.l2trace_path = l2trace_path.c_str();
  umc_install(fetch_model == 2 && l1p_cache, l1d_cache != nullptr);
  tick_update_active();
}

}  // namespace

void generation_outputs(std::vector<RunOutput>& outputs) {
  if (memory_controllers_modelled()) outputs.push_back({l2trace_file_name(), "second-level trace"});
}

void generation_defaults() {
  clear_engine_state();
  insn_store_shift = 2;
  isa_features = 0;
  sim_reset_hook = nullptr;
  sim_run_hook = sim_step_hook = nullptr;
  fetch_cycle_hook = nullptr;
  fetch_restart_hook = nullptr;
  fetch_branch_hook = nullptr;
  fetch_model = 1;
  controller_model = 0;
  lumet_device = 0;
  memory_timing_choice = 0;
  cache_system_reset();
  fetch_models_reset();
  umc_ops = UmcFetchOps{};
  tick_l2_hook = nullptr;
  memsys_start_hook = nullptr;
  dmc_service_hook = nullptr;
  umc_stall_bits_hook = nullptr;
}

const TargetArgsWriter& target_memory_writer() {
  static const TargetArgsWriter writer{target_write32, target_write8};
  return writer;
}

void after_load() {
  // The compact 16-bit forms give the store a 2-byte granularity.
  if (isa_features & 0x20) insn_store_shift = 1;
}

void set_initial_pc(uint32_t pc) {
  initial_pc = pc;
  PC = pc;
}

void allocate_store() {
  // A run may write every record: a store larger than the host's memory could end in the host's
  // out-of-memory handling, so it is refused with the option that asked for it; so is a size
  // above 2^31 entries, the largest store (never a store of another size in its place).
  const uint64_t bytes = insn_store_bytes(), host = platform_memory_bytes();
  const uint32_t size = sim_opts.sim_cache_size;
  constexpr uint32_t kLargestStore = uint32_t{1} << 31;
  if (size > kLargestStore)
    startup_fail(1,
                 "Couldn't allocate internal instruction store (size %llu bytes)\n"
                 "       -sim_cache_size %u asks for more than the largest store (%u entries)\n",
                 static_cast<unsigned long long>(bytes), static_cast<unsigned>(size), static_cast<unsigned>(kLargestStore));
  if (host && bytes > host)
    startup_fail(1,
                 "Couldn't allocate internal instruction store (size %llu bytes)\n"
                 "       -sim_cache_size %u asks for more than this host has (%llu bytes)\n",
                 static_cast<unsigned long long>(bytes), static_cast<unsigned>(size),
                 static_cast<unsigned long long>(host));
  alloc_instruction_store();
}

namespace {
// The branches the path profile may count in the program's code (an upper bound, at least 1).
uint64_t program_path_branches() {
  uint64_t sites = 0;
  for (uint32_t i = 0, n = program_section_count(program); i < n; ++i) {
    uint32_t words[3];
    coff_get_sec(program, i, words);
    if (words[2]) sites += path_branch_sites(words[0], words[1]);
  }
  return std::max<uint64_t>(1, sites);
}
}  // namespace

void check_path_profile_space() {
  const uint32_t depth = sim_opts.path_depth;
  if (depth == 0) return;
  // The profile makes a table of 2^depth 32-bit counts for each branch of the program's code it
  // meets, and writes a line of as many counts for each into the .pprof file (at least a tab and a
  // digit each, after the address and before the line end). A depth whose tables or lines for every
  // branch the code holds cannot fit is refused here, whatever -path_limit says, rather than after
  // minutes of a run that cannot end well.
  const uint64_t counts = uint64_t{1} << depth;
  const uint64_t sites = program_path_branches();
  const uint64_t table_bytes = 4 * counts, line_bytes = 2 * counts + 11;
  const uint64_t host = platform_memory_bytes();
  if (host && sites > host / table_bytes)
    startup_fail(1,
                 "Not enough memory to perform path profiling\n"
                 "       -path_prof %u: the count tables of the program's %llu branches may take %llu bytes; "
                 "this host has %llu bytes\n",
                 depth, static_cast<unsigned long long>(sites), static_cast<unsigned long long>(sites * table_bytes),
                 static_cast<unsigned long long>(host));
  const std::string base = output_file_base();
  const size_t slash = base.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : base.substr(0, slash);
  const uint64_t free_bytes = platform_free_disk_bytes(directory.c_str());
  if (free_bytes && sites > free_bytes / line_bytes)
    startup_fail(1,
                 "Not enough memory to perform path profiling\n"
                 "       -path_prof %u: %s.pprof may take %llu bytes; its file system has %llu bytes free\n", depth,
                 base.c_str(), static_cast<unsigned long long>(sites * line_bytes),
                 static_cast<unsigned long long>(free_bytes));
}

void publish_engine_options() {
  engine_opts = sim_opts;  // the engine's part of the option record
  path_profile_reset(platform_memory_bytes());
  prof_enabled = sim_opts.prof_enabled;
  pc_trace_hook = pc_trace_transfer;
  cio_func_handler = exec_cio_func;
  sim_exit_handler = exec_sim_exit;
  cache_config.miss_trace = sim_opts.miss_trace;
  cache_config.pseudo_lru = sim_opts.l2_pseudo_lru;
  cache_config.quellan_lru_bug = sim_opts.quellan_l2_lru_bug;
  cache_config.quellan_sram_bug = sim_opts.quellan_l2_sram_bug;
  pemmet_invalidate_hook = sim_opts.pemmet ? cache_pemmet_invalidate : nullptr;
}

uint32_t effective_isa_features() {
  if (sim_opts.isa_override) isa_features = sim_opts.isa_override;
  return isa_features;
}

namespace {

// A -print_stats, -start_stats, -stop_stats or -clear_stats point exists.
bool statistics_points() {
  for (EventPointKind list : {EP_PRINT_STATS, EP_START_STATS, EP_STOP_STATS, EP_CLEAR_STATS})
    if (event_points[list].count) return true;
  return false;
}

bool any_cache() {
  if (sim_opts.icache.exists || sim_opts.dcache.exists || sim_opts.l2cache.exists) return true;
  for (const CacheOption& bank : sim_opts.l2bank)
    if (bank.exists) return true;
  return false;
}

}  // namespace

void check_fast_mode() {
  if (!sim_opts.fast) return;
  // The fast loop counts no statistics and no per-PC profile and models no cache: where another
  // option asks for one of them, that option wins (the run is the one it would be without -fast).
  const char* refusal = nullptr;
  if (isa_features & 0x0C) refusal = "Warning: Cannot execute Korrin-5xx executables in fast mode\n";
  else if (isa_features & 0x20) refusal = "Warning: Cannot execute Ferrin executables in fast mode\n";
  else if (sim_opts.prof_requested) refusal = "Warning: Cannot profile in fast mode\n";
  else if (any_cache()) refusal = "Warning: Cannot model caches in fast mode\n";
  else if (statistics_points()) refusal = "Warning: Cannot collect statistics in fast mode\n";
  if (!refusal) return;
  fputs(refusal, stderr);
  fputs("-- ignoring -fast\n", stderr);
  sim_opts.fast = false;
}

void apply_new_encoding() {
  if (!sim_opts.new_encoding) return;
  if (isa_features & 0x03) isa_features = (isa_features & ~0x01u) | ((isa_features & 0x01u) << 1);
  if (isa_features & 0x0C) isa_features = (isa_features & ~0x04u) | ((isa_features & 0x04u) << 1);
}

namespace {

// Whether anything can read the report's counts of NOPs, taken branches, loads and stores: the
// report (at the end of a run without -quiet and -fast, and at -print_stats points, also in the
// Windows build), the statistics window (-start_stats, -stop_stats, -clear_stats points) and the
// profiles at the end of the run (their instruction base leaves the NOPs out).
bool counts_can_be_read() {
  return (!sim_opts.quiet && !sim_opts.fast) || sim_opts.prof_requested || statistics_points();
}

}  // namespace

void install_generation() {
  // A generation option installs its fetch set while the options are read.
  if (sim_opts.fetch_set >= 0) install_fetch_set(sim_opts.fetch_set);
  if (sim_opts.lumet_device) lumet_device = 1;

  const Generation* chosen = nullptr;
  for (const Generation& g : generations) {
    bool match = g.value ? (isa_features & g.mask) == g.value : (isa_features & g.mask) != 0;
    if (match) {
      chosen = &g;
      break;
    }
  }
  if (!chosen) startup_fail(1, "Illegal architecture %x\n", isa_features);
  if (!sim_opts.quiet) {
    puts(chosen->name);
    fflush(stdout);
  }

  bool icache = sim_opts.icache.exists;
  bool no_option_fetch = sim_opts.fetch_set < 0;
  if (chosen->reset == reset_ferrin) {
    if (icache && no_option_fetch) install_fetch_set(2);
    if (sim_opts.dcache.exists && !icache) {
      controller_model = 1;
      if (memory_timing_choice < 1) memory_timing_choice = 1;
      fetch_model = 2;
    }
  } else if (chosen->reset == reset_lumet) {
    if (icache && no_option_fetch) install_fetch_set(2);
    memory_timing_choice = 2;
    lumet_device = 1;
  } else if (chosen->reset == reset_k5000 || chosen->reset == reset_k1000) {
    if (icache && no_option_fetch) install_fetch_set(0);
  } else if (chosen->reset == reset_k3000) {
    if (icache && no_option_fetch) install_fetch_set(1);
  }

  // The cache paths of the chosen memory system: the Lumet fetch path for Lumet programs.
  cache_config.lumet_memory = lumet_device;
  cache_select_access_paths(chosen->reset == reset_lumet);
  if (memory_controllers_modelled()) install_memory_controllers(chosen->reset == reset_lumet);

  sim_reset_hook = chosen->reset;
  sim_run_hook = sim_step_hook = chosen->run;
  if (sim_opts.fast) sim_run_hook = sim_step_hook = run_fast;
  // A packet's last record writes its latency-1 results at once in every loop but the Ferrin cycle
  // loops, whose loop buffer issues records of several packets in one cycle; not with -print_regs,
  // whose dump can end a run between a packet and the drain of its cycle (a serial port's input
  // running out in the tick).
  engine_opts.results_at_once = sim_run_hook != run_ferrin && sim_run_hook != run_ferrin_fp && !sim_opts.print_regs;
  // A store that ends its packet writes at once in the fast loop alone (a cycle loop may tick a
  // stall cycle or stop the run between a packet and the write of its stores), and only where its
  // base update may be written at once too.
  engine_opts.stores_at_once = sim_run_hook == run_fast && engine_opts.results_at_once;
  // Only the cycle loops read a packet's data accesses beyond their count (the bank test).
  engine_opts.accesses_counted = sim_run_hook == run_fast;
  // Only the Ferrin cycle loops read branch_landed: in the others a branch lands without it.
  engine_opts.landing_flag_read = reads_branch_landed(sim_run_hook);
  engine_opts.counts_read = counts_can_be_read();
  // Only the loop-start forms of the Ferrin generations take the loop buffer out of idle.
  engine_opts.loop_buffer = (isa_features & ISA_COMPACT) != 0;
}
