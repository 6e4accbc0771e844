#pragma once
// Test support for the COFF tests: temporary files, reading files back, and
// a library file opened from fixture bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_fixture.h"

namespace coff_test {

// A temporary folder removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/varnel-coff-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), fp);
  std::fclose(fp);
}

// Everything a function prints into a stream.
template <class F> std::string captured(F f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  f(fp);
  std::fclose(fp);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// A COFF file opened by the library from the given bytes.
inline std::unique_ptr<VARNEL::COFF_FILE> open_bytes(const TempDir& dir, const std::vector<uint8_t>& bytes,
                                                     const std::string& name = "in.out") {
  std::string path = dir.file(name);
  write_bytes(path, bytes);
  std::unique_ptr<VARNEL::COFF_FILE> f(new VARNEL::COFF_FILE(false));
  EXPECT_EQ(f->open(path.c_str(), false), 0);
  return f;
}

// The file's bytes with the time stamp (written anew by every write) cleared.
inline std::vector<uint8_t> without_timestamp(std::vector<uint8_t> b) {
  for (size_t i = 4; i < 8 && i < b.size(); ++i) b[i] = 0;
  return b;
}

inline std::string golden(const std::string& name) {
  return read_text(std::string(KORRIN_SOURCE_DIR) + "/winbuild/" + name);
}

// Compares a text with a reviewed golden file below winbuild/. With
// VARNEL_WRITE_GOLDEN=1 in the environment the file is written instead (to be
// reviewed before it is committed).
inline void expect_golden(const std::string& actual, const std::string& name) {
  std::string path = std::string(KORRIN_SOURCE_DIR) + "/winbuild/" + name;
  const char* w = std::getenv("VARNEL_WRITE_GOLDEN");
  if (w && std::string(w) == "1") {
    std::ofstream(path) << actual;
    return;
  }
  EXPECT_EQ(actual, read_text(path)) << "golden file " << name;
}


}  // namespace coff_test
