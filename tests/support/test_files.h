#pragma once
// Files a test reads and writes whole, and what a folder holds.

#include <dirent.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ktest {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The files in `dir` (not below it; hidden ones too), by name, with their contents.
inline std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") files[name] = read_file(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

}  // namespace ktest
