#include "sim/frontend/run_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/FILEIO/output_file.h"
#include "base/PLATFORM/platform.h"
#include "sim/engine/engine_state.h"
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

// Which file an output names: the file itself when it exists; else the folder it would be made in
// and its name there. Devices and pipes are none (`file` false).
struct OutputIdentity {
  bool file = false;
  bool exists = false;
  PlatformFileId id{};      // of the file, or of its folder
  bool folder_known = false;
  std::string folder, name;  // as named, when the file does not exist
};

OutputIdentity identify(const std::string& path) {
  OutputIdentity o;
  if (platform_path_id(path.c_str(), &o.id)) {
    o.exists = true;
    o.file = o.id.regular;
    return o;
  }
  o.file = true;
  platform_split_path(path, &o.folder, &o.name);
  o.folder_known = platform_path_id(o.folder.empty() ? "." : o.folder.c_str(), &o.id);
  return o;
}

bool same_output(const OutputIdentity& a, const OutputIdentity& b) {
  if (!a.file || !b.file || a.exists != b.exists) return false;
  if (a.exists) return platform_same_file(a.id, b.id);
  if (!platform_same_name(a.name, b.name)) return false;
  // A folder that does not exist takes no file: the same text names the same one.
  if (!a.folder_known || !b.folder_known) return a.folder_known == b.folder_known && a.folder == b.folder;
  return platform_same_file(a.id, b.id);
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
  std::vector<OutputIdentity> seen;
  for (const RunOutput& out : outputs) {
    const OutputIdentity o = identify(out.name);
    if (o.exists && o.file)
      for (const NotedInput& in : inputs)
        if (platform_same_file(in.id, o.id))
          startup_fail(1, "Error: %s %s is %s of this run: it is not overwritten\n", out.what, out.name.c_str(),
                       input_text(in.kind));
    for (size_t k = 0; k < seen.size(); ++k)
      if (same_output(seen[k], o))
        startup_fail(1, "Error: %s %s and %s %s are one file: neither is written\n", outputs[k].what,
                     outputs[k].name.c_str(), out.what, out.name.c_str());
    seen.push_back(o);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing the outputs
// ---------------------------------------------------------------------------------------------

void output_not_made() { sim_exit_status = 1; }

void report_output_failure(const char* what, const std::string& name, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: could not write %s%s%s: %s\n", what, *what && !name.empty() ? " " : "", name.c_str(),
               reason.c_str());
  output_not_made();
}

bool commit_run_output(OUTPUT_FILE& out, const char* what) {
  if (out.commit()) return true;
  report_output_failure(what, out.name(), out.reason());
  return false;
}

namespace {

struct StreamedOutput {
  std::FILE* stream;
  const char* what;
  std::string name;
  int error;  // the first failure seen where the stream was flushed, 0 for none
};

std::vector<StreamedOutput>& streamed_outputs() {
  // Looked at by exit() too: a run that ends another way still says which of its files lost data.
  static std::vector<StreamedOutput>* outputs = [] {
    std::atexit(check_streamed_outputs);
    return new std::vector<StreamedOutput>;
  }();
  return *outputs;
}

StreamedOutput* streamed_output(std::FILE* stream) {
  for (StreamedOutput& s : streamed_outputs())
    if (s.stream == stream) return &s;
  return nullptr;
}

// Flushes the stream; a write of it that failed, now or before, is reported. The stream is
// forgotten either way.
bool check(std::FILE* stream, bool close) {
  std::vector<StreamedOutput>& all = streamed_outputs();
  size_t k = 0;
  while (k < all.size() && all[k].stream != stream) ++k;
  if (k == all.size()) return close ? std::fclose(stream) == 0 : std::fflush(stream) == 0;
  const StreamedOutput s = all[k];
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(k));
  int error = s.error;
  if (std::fflush(stream) != 0 && error == 0) error = errno ? errno : EIO;
  // A write that failed before, whose reason nobody kept.
  if (std::ferror(stream) && error == 0) error = EIO;
  if (close && std::fclose(stream) != 0 && error == 0) error = errno ? errno : EIO;
  if (error == 0) return true;
  report_output_failure(s.what, s.name, std::strerror(error));
  return false;
}

}  // namespace

void watch_streamed_output(std::FILE* stream, const char* what, const std::string& name) {
  if (stream && !streamed_output(stream)) streamed_outputs().push_back({stream, what, name, 0});
}

void flush_streamed_output(std::FILE* stream) {
  if (std::fflush(stream) == 0) return;
  StreamedOutput* s = streamed_output(stream);
  if (s && s->error == 0) s->error = errno ? errno : EIO;
}

bool close_streamed_output(std::FILE* stream) { return check(stream, true); }

void check_streamed_outputs() {
  std::vector<StreamedOutput>& all = streamed_outputs();
  while (!all.empty()) check(all.front().stream, false);
}

void streamed_outputs_reset() { streamed_outputs().clear(); }
