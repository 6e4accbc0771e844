// The option parser on any option file (-cmd_file): the walk must end with the options set or
// with an option's message; a crash, a sanitizer report or a hang is a finding. Files the
// options would write and plug-ins they would load are kept away (fuzz_files.cpp,
// fuzz_sandbox.cpp).
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_messages.h"
#include "sim/frontend/sim_options.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::sandbox_files = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::write_input("options.cmd", data, size);
  sim_set_defaults();
  simulator_name = "simulator";
  char arg0[] = "simulator", arg1[] = "-cmd_file";
  char* argv[] = {arg0, arg1, &path[0], nullptr};
  bool returned = FUZZ_CALL(parse_options(3, argv, 1, 0));
  // Streams the settings hold stay open: the next input's defaults close them.
  const SerialPortOption* ports = sim_opts.kseri;
  fuzz::settle_files(!returned, {sim_stdout, ports[0].input, ports[0].output, ports[1].input, ports[1].output,
                                 ports[2].input, ports[2].output});
  return 0;
}
