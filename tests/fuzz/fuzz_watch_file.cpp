// The memory watch file on any text: reading it, then the line each watch point prints with a
// few values. The watch texts are never a printf format; a crash, a sanitizer report or a hang
// is a finding.
#include <cstdint>
#include <string>

#include "sim/frontend/mem_watch.h"
#include "sim/frontend/sim_init.h"
#include "tests/fuzz/fuzz_support.h"

// Where the lines' lengths go, so that making them is not optimised away.
volatile size_t watch_line_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_input("watch.txt", data, size);
  sim_set_defaults();
  bool returned = FUZZ_CALL(read_mem_watch_file(path.c_str()));
  fuzz::settle_files(!returned);
  if (!returned) return 0;
  static const uint32_t values[] = {0, 1, 0x7F, 0x80000000u, 0xFFFFFFFFu};
  for (uint32_t i = 0; i < mem_watch_count; ++i)
    for (uint32_t v : values) watch_line_sink = mem_watch_line(mem_watch_points[i], 0x8000 + i, 1234.0, v).size();
  return 0;
}
