/*
 * Brings a run from its command line to the point where it can be started. sim_init resets the
 * state, parses and checks the options, loads the program, settles what depends on its ISA, and
 * only then creates output files, so a run refused earlier leaves existing files alone. Its steps
 * share sim_opts and the globals below, and many rely on what an earlier one stored, so their
 * order matters. sim_reset and sim_run just call through hooks and belong after sim_init.
 */
#include "sim/frontend/sim_init.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/FILEIO/output_file.h"
#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"
#include "sim/isa/decode_rows.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/dma_trace.h"
#include "sim/memsys/mem_model.h"
#include "sim/frontend/cache_checks.h"
#include "sim/frontend/conflict_graph.h"
#include "sim/frontend/engine_pending.h"
#include "sim/frontend/cio_service.h"
#include "sim/frontend/event_points.h"
#include "sim/frontend/generation.h"
#include "sim/frontend/mem_watch.h"
#include "sim/frontend/pc_trace.h"
#include "sim/frontend/peripheral_setup.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/run_files.h"
#include "sim/frontend/sim_messages.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/stats_report.h"
#include "sim/frontend/tip.h"

std::string output_base_name;
std::string sim_banner;
uint32_t args_addr = 0xFFFFFFFF;
uint32_t args_size = 0;
uint32_t initial_pc = 0;

FILE* dma_trace_file = nullptr;
FILE* umc_trace_file = nullptr;

// Drops the folder and the extension, but only when there is an extension: "bin/prog.out" has its
// dot at 8 and its slash at 3, giving "prog", while "bin/prog" comes back whole, folder included.
std::string make_output_base_name(const std::string& name) {
  // A "." that comes before any "/", scanning back to index 1 (index 0 is never examined).
  size_t dot = 0;
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '/') break;
    if (name[i] == '.') {
      dot = i;
      break;
    }
  }
  if (dot == 0) return name;
  size_t from = 0;
  // Index 0 is skipped here as well, so "/prog.out" gives "/prog".
  for (size_t i = dot; i-- > 1;) {
    if (name[i] == '/') {
      from = i + 1;
      break;
    }
  }
  return name.substr(from, dot - from);
}

const std::string& output_file_base() {
  // The flag decides, not the text: an empty prefix that was given still replaces the program's
  // base name.
  return sim_opts.has_prefix ? sim_opts.prefix : output_base_name;
}

std::string make_banner(const char* time_text, int argc, char** argv) {
  std::string banner = time_text;
  banner += ' ';
  for (int i = 0; i < argc; ++i) {
    banner += argv[i];
    banner += ' ';
  }
  // Removes the last blank. There is one even without arguments, the blank after the time, so the
  // string is not empty here.
  banner.pop_back();
  if (banner.size() > 1023) banner.resize(1023);
  return banner;
}

// Lays out argc, the pointers, a null pointer's slot and then the strings. With two arguments at
// 0x1000, the pointers are at 0x1004 and 0x1008, the slot at 0x100C and the text from 0x1010.
// Nothing is written when the area is too small.
bool write_target_args(uint32_t address, uint32_t size, const TargetArgsWriter& writer) {
  if (size < target_args_size) {
    fprintf(stderr,
            ".args section not big enough for command line arguments\n"
            "Please use linker option --args N where N is at least %u\n"
            "Arguments ignored.\n",
            target_args_size);
    return false;
  }
  writer.write32(address, target_argc);
  // The strings follow the pointer array and the null pointer after it; that pointer is
  // counted in the size but left as the section holds it.
  uint32_t text = address + 8 + 4 * target_argc;
  for (uint32_t k = 0; k < target_argc; ++k) {
    writer.write32(address + 4 + 4 * k, text);
    const std::string& s = target_argv[k];
    // Runs one step past the last character to write the terminating zero, and leaves `text` where
    // the next string starts: "ab" at 0x1010 puts the next one at 0x1013.
    for (size_t j = 0; j <= s.size(); ++j) writer.write8(text++, j < s.size() ? static_cast<uint8_t>(s[j]) : 0);
  }
  return true;
}

void sim_set_defaults() {
  // Has to precede the fclose below: the list holds raw stream pointers, and the check at exit
  // would otherwise flush a stream already closed.
  streamed_outputs_reset();
  reset_options();
  run_inputs_reset();
  event_points_reset();
  mem_watch_reset();
  pc_trace_reset();
  // Closes a file left from an earlier start-up, but not the process's own standard output.
  if (sim_stdout && sim_stdout != stdout) fclose(sim_stdout);
  sim_stdout = stdout;
  output_base_name.clear();
  // All ones means "absent"; sim_init tests args_addr for it before writing the arguments.
  args_addr = cio_bp_addr = ciobuf_addr = exit_bp_addr = 0xFFFFFFFF;
  args_size = 0;
  target_little_endian = 1;
  initial_pc = 0;
  generation_defaults();
  if (!program) program = program_info_create();  // one record for the process
  mem_clear_attribute_ranges();
  mem_add_attribute_range(0, 0xFFFFFFFF, 0, 1);
}

namespace {

// The trace files of -dma_trace and -umc_trace, after the output base.
constexpr const char* kDmaTrace = ".dma";
constexpr const char* kUmcTrace = ".umc_trace";

// Every output file the run's options name.
std::vector<RunOutput> run_outputs() {
  // Must name each file that the opening steps at the end of sim_init create, under the same
  // conditions. One left out would not be compared with the inputs and could overwrite one of
  // them.
  std::vector<RunOutput> outputs;
  option_outputs(outputs);
  if (sim_opts.time_prof) viewer_outputs(outputs);
  pc_trace_outputs(outputs);
  if (sim_opts.dma_trace) outputs.push_back({output_file_base() + kDmaTrace, "DMA trace"});
  if (sim_opts.umc_trace) outputs.push_back({output_file_base() + kUmcTrace, "controller trace"});
  generation_outputs(outputs);
  end_of_run_outputs(outputs);
  return outputs;
}

void open_output_traces() {
  if (sim_opts.dma_trace) {
    std::string name = output_file_base() + kDmaTrace;
    dma_trace_file = fopen(name.c_str(), "w");
    // Without its DMA trace the run ends, whereas a controller trace that cannot be opened only
    // makes the exit status 1.
    if (!dma_trace_file) startup_fail(1, "Couldn't open dma trace file [%s]\n", name.c_str());
    watch_streamed_output(dma_trace_file, "DMA trace", name);
    dma_trace_open(dma_trace_file);
  }
  if (sim_opts.umc_trace) {
    std::string name = output_file_base() + kUmcTrace;
    umc_trace_file = fopen(name.c_str(), "w+");
    if (!umc_trace_file) {
      fprintf(stderr, "Couldn't open umc trace file [%s]\n", name.c_str());
      output_not_made();
    }
    // After a failed open the stream is null here, which watch_streamed_output ignores.
    watch_streamed_output(umc_trace_file, "controller trace", name);
  }
}

}  // namespace

// A mode given by option counts by its low bit, so 3 becomes 1. Otherwise feature bits turn it to
// 0: with 0x11 the program cache gets 0 and the data cache keeps its default, with 0x32 both get
// 0, and with 0x01 both keep theirs.
void settle_cache_modes(uint32_t features) {
  CacheOption& i = sim_opts.icache;
  if (i.exists) i.mode = i.mode_given ? (i.mode & 1) : ((features & 0x30) ? 0 : i.mode);
  CacheOption& d = sim_opts.dcache;
  if (d.exists) d.mode = d.mode_given ? (d.mode & 1) : ((features & 0x20) ? 0 : d.mode);
  // The mode decides whether second-level evictions reach the cache.
  if (l1p_cache) l1p_cache->snooped = i.mode;
  if (l1d_cache) l1d_cache->snooped = d.mode;
}

int sim_init(int argc, char** argv) {
  // The banner: when and how the run was made (for the profile-viewer files).
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char when[64];
  // Without a time text the banner simply starts with its blank.
  if (!asctime_r(&local, when)) when[0] = '\0';
  sim_banner = make_banner(when, argc, argv);

  sim_set_defaults();
  decode_tables = &korrin_decode_tables;
  simulator_name = argc > 0 ? argv[0] : "";
  parse_options(argc, argv, 1, 0);
  // Done after parsing, so the order of the two options does not matter: 3 wait states add 6 to
  // the latency.
  sim_opts.l2latency += 2 * sim_opts.umc_wait_states;
  // Compares the start of the name as typed, so a name with a folder before it does not match.
  // Coming after parse_options, these settings replace what the options chose.
  if (strncmp(simulator_name.c_str(), "tavrin", 6) == 0) {
    sim_opts.isa_override = 0x45;
    sim_opts.fetch_set = 2;
    sim_opts.lumet_device = true;
  }

  if (program_file_name.empty()) startup_fail(1, "%s", report_variant->no_program_message);
  output_base_name = make_output_base_name(program_file_name);

  if ((sim_opts.conflict_graph || sim_opts.conflict_sections) && !sim_opts.prof_requested)
    startup_fail(1, "ERROR: -conflict_graph requires either -prof or -start_prof\n");
  check_cache_options();
  if (sim_opts.dma_viewer && !sim_opts.time_prof) startup_fail(1, "-time_prof must be selected to use -dma_viewer\n");
  if (sim_opts.mem_prof && (sim_opts.mem_prof_events & MEM_PROF_DCACHE_EVENTS) && !sim_opts.dcache.exists)
    startup_fail(1, "Error: Cannot profile data cache memory events without a data cache!\n");

  if (sim_opts.time_prof) viewer_setup(sim_banner.c_str());

  // Opened only to prove that the file can be read and to note its identity for
  // refuse_outputs_over_inputs; load_program opens it again by name.
  FILE* check = fopen(program_file_name.c_str(), "r");
  if (!check) startup_fail(-1, "Couldn't open file %s\n", program_file_name.c_str());
  note_run_input(check, RunInput::PROGRAM);
  fclose(check);

  mem_set_profiling(sim_opts.mem_prof, sim_opts.time_prof, sim_opts.dma_trace || sim_opts.mem_watch,
                    sim_opts.time_prof ? viewer_profiles.data : nullptr, sim_opts.dcache.exists);
  for (const AllocRange& r : sim_opts.alloc_ranges) program_add_memory_range(program, r.start, r.size);
  // Has to be set before load_program, which weighs the program's memory needs against it.
  loader_memory_limit = sim_opts.mem_limit;
  load_program(program, program_file_name.c_str(), &initial_pc, &target_little_endian, &cio_bp_addr,
               &ciobuf_addr, &exit_bp_addr, &args_addr, &args_size);
  // The result is ignored on purpose: an area that is too small costs the program its arguments,
  // not the run.
  if (args_addr != 0xFFFFFFFF) write_target_args(args_addr, args_size, target_memory_writer());
  after_load();  // store granularity

  discover_calls();
  install_conflict_graph();
  mem_set_access_modes(sim_opts.alloc_size, sim_opts.load_policy, sim_opts.store_policy);
  if (sim_opts.mem_watch) mem_watch_check_hook = mem_watch_check;
  publish_engine_options();
  resolve_event_points();
  // The entry override wins over the address the loader found in the file.
  set_initial_pc(sim_opts.has_entry_override ? sim_opts.entry_override : initial_pc);
  allocate_store();
  // Cannot be asked earlier, because load_program is what sets isa_features from the file.
  const uint32_t features = effective_isa_features();
  settle_cache_modes(features);
  check_fast_mode();
  apply_new_encoding();
  check_path_profile_space();

  // Every check has passed and the program is loaded: the output files, none of them a file this
  // run reads, are made now.
  refuse_outputs_over_inputs(run_outputs());
  // A signal that ends the run takes the files still being written whole with it.
  signal_end_hook = OUTPUT_FILE::remove_temporaries;
  // The echo line, the generation's line, memory watch lines and the register dump, and the
  // report unless -sim_stdout takes it.
  watch_streamed_output(stdout, "", "the standard output");
  open_option_outputs();
  if (sim_opts.time_prof) viewer_open_files();
  peripheral_setup();  // the serial ports take their files
  open_pc_trace();
  open_output_traces();
  if (sim_opts.timestamp) log_date_stamp();

  if (!sim_opts.quiet) {
    // The whole echo line goes where its time stamp goes.
    log_time_stamp();
    // Each argument is followed by a blank, the last one too, unlike in the banner.
    for (int i = 0; i < argc; ++i) fprintf(sim_stdout, "%s ", argv[i]);
    fputc('\n', sim_stdout);
    fflush(sim_stdout);
  }
  install_generation();
  return 0;
}

void sim_reset() { sim_reset_hook(); }

void sim_run() { sim_run_hook(-1, 1); }

// A double holds whole counts exactly up to 2^53; beyond that the result is rounded.
void sim_cycle_count(double* cycles) { *cycles = static_cast<double>(cycle_count); }
