/*
 * Connects the conflict graph to a loaded program and to the run's output files. Small adapters
 * answer the graph's questions about functions or sections from the program's tables, and
 * install_conflict_graph hands over one set of them before it attaches the reference and access
 * hooks. The listing of outputs and the writing share one option test and one file name, so the
 * file announced is the file written.
 */
#include "sim/frontend/conflict_graph.h"

#include <cstdio>
#include <string>

#include "base/FILEIO/output_file.h"
#include "sim/engine/engine_state.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_options.h"
#include "sim/isa/br_handlers.h"
#include "sim/memsys/cgraph.h"

namespace {

uint32_t function_count() { return program_function_count(program); }

bool describe_function(uint32_t id, CgraphVertex& v) {
  const char* name = program_function_name(program, id);
  if (!name) return false;
  v.name = name;
  const char* file = nullptr;
  uint32_t low = 0, last = 0, entry = 0;
  // The last address is that of a four-byte instruction, whose own bytes must be counted: 0x8000
  // to 0x801c gives 0x20.
  if (program_function_lookup(program, name, &file, &low, &last, &entry)) v.size = last - low + 4;
  v.file = file ? file : "unknown";
  return true;
}

uint32_t function_index(uint32_t address) { return program_function_index(program, address); }

uint32_t section_count() { return program_section_group_count(program); }

bool describe_section(uint32_t id, CgraphVertex& v) {
  const char* name = program_section_name(program, id);
  if (!name) return false;
  v.name = name;
  uint32_t first = 0, last = 0;
  // A section's range ends at its last byte, hence + 1 here where a function needs + 4.
  if (program_section_range(program, id, &first, &last)) v.size = last - first + 1;
  return true;
}

uint32_t section_index(uint32_t address) { return program_section_index(program, address); }

int is_function_entry(uint32_t address) { return program_is_function_entry(program, address); }

// The first function that holds either address holds both.
int same_function(uint32_t a, uint32_t b) {
  const char* file;
  uint32_t low, last, entry;
  return program_function_at(program, a, &low, &last, &entry, &file) && !program_crosses_function(program, a, b);
}

}  // namespace

void install_conflict_graph() {
  if (sim_opts.discover_calls) {
    program_is_function_entry_hook = is_function_entry;
    program_same_function_hook = same_function;
  }
  // Call discovery works without a graph, so its hooks are set before this return.
  if (!sim_opts.conflict_graph && !sim_opts.conflict_sections) return;
  CgraphConfig c;
  c.segment_size = sim_opts.call_segment_size;
  c.block_size = sim_opts.call_block_size;
  c.xml = sim_opts.xml;
  c.program_file = program_file_name;
  // Sections win when both options are set.
  if (sim_opts.conflict_sections)
    c.program = {section_count, describe_section, section_index, true};
  else
    c.program = {function_count, describe_function, function_index, false};
  cgraph_configure(c);
  cgraph_reference_hook = cgraph_reference;
  cgraph_access_hook = cgraph_access;
  // Lines of the block size; without one (no -icache, no -call_size) every instruction address
  // is its own line, as the graph's blocks are then.
  cgraph_line_mask = c.block_size ? 0u - c.block_size : ~0u;
  // With 32-byte blocks the mask is 0xffffffe0, and no address masked with it is all ones, so this
  // start value matches no line.
  cgraph_last_line = ~0u;
}

namespace {
bool graph_written() { return sim_opts.conflict_graph || sim_opts.conflict_sections; }
std::string graph_file_name() { return output_file_base() + ".l1p"; }
}  // namespace

void conflict_graph_outputs(std::vector<RunOutput>& outputs) {
  if (graph_written()) outputs.push_back({graph_file_name(), "conflict graph"});
}

void write_conflict_graph() {
  if (!graph_written()) return;
  const std::string name = graph_file_name();
  // Written whole each time a report writes it: a failed write keeps the graph written before.
  OUTPUT_FILE out(name.c_str());
  // A failed open is recorded through output_not_made and the run goes on.
  if (!out.open("w+")) {
    std::fprintf(stderr, "Cannot open %s for writing!\n", name.c_str());
    output_not_made();
    return;
  }
  cgraph_write_xml(out.stream());
  commit_run_output(out, "conflict graph");
}
