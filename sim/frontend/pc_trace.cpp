/*
 * Writes control transfers to a text file, folding identical consecutive ones into a single record
 * with a repeat count and a cycle count. pc_trace holds the one record still being built.
 * pc_trace_transfer extends it or, when the addresses change, writes it and starts another, so the
 * last record reaches the file only through pc_trace_flush_pending or pc_trace_stop.
 */
#include "sim/frontend/pc_trace.h"

#include <cinttypes>
#include <string>

#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_options.h"

PcTraceState pc_trace;

void pc_trace_reset() {
  // Closed before the state is replaced, which would lose the handle.
  if (pc_trace.stream) fclose(pc_trace.stream);
  pc_trace = PcTraceState();
  pc_trace_on = 0;
}

namespace {

// "function(file)" of an address, "<unknown>(<unknown>)" outside every function.
std::string place_of(uint32_t address) {
  uint32_t low = 0, last = 0, entry = 0;
  const char* file = nullptr;
  const char* name = program_function_at(program, address, &low, &last, &entry, &file);
  if (!name) return "<unknown>(<unknown>)";
  return std::string(name) + "(" + (file ? file : "") + ")";
}

// Writes the pending record; `end_time` is the time of the last transfer of its run.
void write_pending(int64_t end_time) {
  if (!pc_trace.pending) return;
  if (pc_trace.stream) {
    fprintf(pc_trace.stream, "%s\t%08x\t%s\t%08x\t%u\t%" PRId64 "\n", place_of(pc_trace.from).c_str(), pc_trace.from,
            place_of(pc_trace.to).c_str(), pc_trace.to, pc_trace.repeat,
            end_time - pc_trace.start_time);
    flush_streamed_output(pc_trace.stream);
  }
  pc_trace.pending = false;
}

}  // namespace

void pc_trace_flush_pending() { write_pending(pc_trace.last_transfer_time); }

// The stream stays open, so a later switch-on can add to the same file.
void pc_trace_stop() {
  if (pc_trace.pending && pc_trace.stream) {
    fprintf(pc_trace.stream, "%08x\t%08x\t%u\t%" PRId64 "\n", pc_trace.from, pc_trace.to, pc_trace.repeat,
            pc_trace.last_transfer_time - pc_trace.start_time);
    flush_streamed_output(pc_trace.stream);
  }
  pc_trace.pending = false;
  pc_trace.from = pc_trace.to = pc_trace.repeat = 0;
  pc_trace.start_time = 0;
  pc_trace_on = 0;
}

// A run is timed from the last transfer of the run before it. For A at cycle 10, A at 14 and B at
// 20, starting from time 0, the A record shows repeat 2 and 14 cycles, and B starts at 14.
// transfer_count is then 2 and repeat_count 1.
void pc_trace_transfer(uint32_t from, uint32_t to) {
  if (pc_trace.pending && from == pc_trace.from && to == pc_trace.to) {
    ++pc_trace.repeat;
    pc_trace.previous_transfer_time = pc_trace.last_transfer_time;
    ++pc_trace.repeat_count;
    pc_trace.last_transfer_time = static_cast<int64_t>(cycle_count);
    return;
  }
  pc_trace.previous_transfer_time = pc_trace.last_transfer_time;
  ++pc_trace.transfer_count;
  pc_trace.last_transfer_time = static_cast<int64_t>(cycle_count);
  // Must come before the new addresses are stored, since it prints the old ones.
  write_pending(pc_trace.previous_transfer_time);
  pc_trace.pending = true;
  pc_trace.from = from;
  pc_trace.to = to;
  pc_trace.repeat = 1;
  pc_trace.start_time = pc_trace.previous_transfer_time;
}

namespace {
bool pc_trace_written() { return sim_opts.pc_trace || sim_opts.pc_trace_points; }
std::string pc_trace_file_name() { return output_file_base() + ".pc_trace"; }
}  // namespace

void pc_trace_outputs(std::vector<RunOutput>& outputs) {
  if (pc_trace_written()) outputs.push_back({pc_trace_file_name(), "PC trace"});
}

void open_pc_trace() {
  if (!pc_trace_written()) return;
  const std::string name = pc_trace_file_name();
  pc_trace.stream = fopen(name.c_str(), "w+");
  if (!pc_trace.stream) {
    fprintf(stderr, "Couldn't open pc trace file [%s]\n", name.c_str());
    output_not_made();
  }
  watch_streamed_output(pc_trace.stream, "PC trace", name);
  if (sim_opts.pc_trace) {
    pc_trace_on = 1;
    pc_trace_transfer(0xFFFFFFFF, initial_pc);
  }
  pc_trace.pending = false;
  pc_trace.from = pc_trace.to = pc_trace.repeat = 0;
  pc_trace.start_time = 0;
}
