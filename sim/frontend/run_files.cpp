#include "sim/frontend/run_files.h"

#include "base/PLATFORM/platform.h"
#include "sim/frontend/sim_messages.h"

namespace {

struct NotedInput {
  PlatformFileId id;
  RunInput kind;
};
std::vector<NotedInput> inputs;

const char* input_text(RunInput kind) {
  switch (kind) {
    case RunInput::PROGRAM: return "the program file";
    case RunInput::OPTION_FILE: return "an option file";
    case RunInput::WATCH_FILE: return "a memory watch file";
    case RunInput::SERIAL_INPUT: return "a serial-port input file";
    case RunInput::PLUGIN: return "an accelerator plug-in";
  }
  return "a file";
}

void note(bool known, const PlatformFileId& id, RunInput kind) {
  if (known && id.regular) inputs.push_back({id, kind});
}

}  // namespace

void run_inputs_reset() { inputs.clear(); }

void note_run_input(std::FILE* stream, RunInput kind) {
  PlatformFileId id{};
  note(platform_file_id(stream, &id), id, kind);
}

void note_run_input(const char* path, RunInput kind) {
  PlatformFileId id{};
  note(platform_path_id(path, &id), id, kind);
}

void refuse_outputs_over_inputs(const std::vector<RunOutput>& outputs) {
  for (const RunOutput& out : outputs) {
    PlatformFileId id{};
    if (!platform_path_id(out.name.c_str(), &id) || !id.regular) continue;
    for (const NotedInput& in : inputs)
      if (platform_same_file(in.id, id))
        startup_fail(1, "Error: %s %s is %s of this run: it is not overwritten\n", out.what, out.name.c_str(),
                     input_text(in.kind));
  }
}
