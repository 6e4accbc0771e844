// The program loader on any file: opening it through the object-file library, checking it,
// giving its memory ranges storage and copying its sections in, then the section and function
// queries of the loaded program. A bad file must end with the loader's message; a crash, a
// sanitizer report or a hang is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/loader.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_init.h"
#include "sim/memsys/mem_model.h"
#include "tests/fuzz/fuzz_support.h"

// Where fetched bytes go, so that reading them is not optimised away.
volatile uint8_t fetch_sink;

namespace {

// Fetches the words the run would start with and those at the edges of every range (a fetch
// reads four bytes from the pointer it gets).
void fetch_edges(program_info* info, uint32_t pc) {
  std::vector<uint32_t> addresses = {pc & ~3u};
  for (const memory_range& r : info->ranges)
    for (uint32_t a : {r.start, r.start & ~3u, r.end & ~3u, r.end - 3}) addresses.push_back(a);
  for (uint32_t a : addresses)
    if (const uint8_t* host = mem_fetch_pointer(a))
      for (int i = 0; i < 4; ++i) fetch_sink = host[i];
}

void query(program_info* info) {
  for (uint32_t i = 0; i < program_section_count(info); ++i) {
    uint32_t first = 0, last = 0;
    (void)program_section_name(info, i);
    if (program_section_range(info, i, &first, &last)) (void)program_section_index(info, first);
  }
  (void)program_code_size(info);
  for (uint32_t i = 0; i < program_function_count(info); ++i) (void)program_function_name(info, i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_input("program.out", data, size);
  sim_set_defaults();
  program_info* info = program_info_create();
  uint32_t pc = 0, little = 0, cio = 0, ciobuf = 0, exit_bp = 0, args = 0, args_size = 0;
  if (FUZZ_CALL(load_program(info, path.c_str(), &pc, &little, &cio, &ciobuf, &exit_bp, &args, &args_size)))
    if (FUZZ_CALL(query(info))) FUZZ_CALL(fetch_edges(info, pc));
  program_info_release(info);
  return 0;
}
