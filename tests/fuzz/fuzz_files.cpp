// Linked with -Wl,--wrap=fopen,--wrap=fclose into the harnesses whose readers open files with
// fopen: the streams opened during a FUZZ_CALL are remembered, so that those an intercepted exit
// abandoned can be closed (the process would have closed them), and with the sandbox on every
// file opened for writing is /dev/null and only regular files (and /dev/zero, /dev/null) are read.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" FILE* __real_fopen(const char* name, const char* mode);
extern "C" int __real_fclose(FILE* stream);

namespace fuzz {

bool sandbox_files = false;

namespace {

std::vector<FILE*>& call_files() {
  static std::vector<FILE*> files;
  return files;
}

FILE* sandboxed_fopen(const char* name, const char* mode) {
  if (std::strpbrk(mode, "wa+")) return __real_fopen("/dev/null", "w");
  struct stat st {};
  bool device = std::strcmp(name, "/dev/zero") == 0 || std::strcmp(name, "/dev/null") == 0;
  if (!device && (stat(name, &st) != 0 || !S_ISREG(st.st_mode))) {
    errno = ENOENT;
    return nullptr;
  }
  return __real_fopen(name, mode);
}

}  // namespace

void settle_files(bool exited, std::initializer_list<FILE*> keep) {
  std::vector<FILE*>& files = call_files();
  if (exited) {
    for (FILE* f : files)
      if (std::find(keep.begin(), keep.end(), f) == keep.end()) __real_fclose(f);
  }
  files.clear();
}

}  // namespace fuzz

extern "C" FILE* __wrap_fopen(const char* name, const char* mode) {
  FILE* f = fuzz::sandbox_files ? fuzz::sandboxed_fopen(name, mode) : __real_fopen(name, mode);
  if (f && fuzz::exit_jump) fuzz::call_files().push_back(f);
  return f;
}

extern "C" int __wrap_fclose(FILE* stream) {
  std::vector<FILE*>& files = fuzz::call_files();
  files.erase(std::remove(files.begin(), files.end(), stream), files.end());
  return __real_fclose(stream);
}
