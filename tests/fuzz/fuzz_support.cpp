/*
 * Puts each fuzz input into a file inside one scratch folder per process. write_input gets the
 * folder from scratch_dir, whose first call creates it and registers its removal at exit. A folder
 * or file that cannot be made ends the process with abort, which skips that removal.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

std::jmp_buf* exit_jump = nullptr;

namespace {

std::string& scratch() {
  static std::string dir;
  return dir;
}

void remove_scratch() {
  if (scratch().empty()) return;
  std::string command = "rm -rf '" + scratch() + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "fuzz: could not remove %s\n", scratch().c_str());
}

}  // namespace

const std::string& scratch_dir() {
  std::string& dir = scratch();
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korrin-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
      std::perror("fuzz: scratch folder");
      std::abort();
    }
    dir = buffer.data();
    // The string in scratch() was constructed before this registration, so the handler runs before
    // that string is destroyed.
    std::atexit(remove_scratch);
  }
  return dir;
}

std::string write_input(const char* name, const uint8_t* data, size_t size) {
  // Plain descriptors: a harness may have put its own fopen in front of the C library's.
  std::string path = scratch_dir() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < size;) {
    // A write may take fewer bytes than asked, so the loop resumes at done.
    ssize_t n = write(fd, data + done, size - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (fd < 0 || close(fd) != 0 || !ok) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace fuzz

