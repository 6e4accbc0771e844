#pragma once
// Test support for the object-file model: temporary folders, tools and test objects.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace oftest {

// A fresh folder under the build tree, one per test binary run.
inline std::string temp_dir() {
  static std::string dir;
  if (dir.empty()) {
    std::string base = std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp";
    mkdir(base.c_str(), 0755);
    dir = base + "/" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
  }
  return dir;
}

inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

inline bool have_tool(const std::string& tool) {
  int st = 0;
  run("command -v " + tool, &st);
  return st == 0;
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// C source used for the test objects: data, read-only data, bss, a custom section and code.
inline const char* test_source() {
  return "int counter = 3;\n"
         "static const char msg[] = \"hello, objects\";\n"
         "int bss_var[10];\n"
         "__attribute__((section(\".mysec\"))) int in_custom = 7;\n"
         "int f(int x) { return x + counter + msg[x & 7] + bss_var[x & 3]; }\n"
         "int g(int y) { return f(y) * 2 + in_custom; }\n";
}

struct COMPILER {
  const char* label;
  const char* tool;
  const char* command;  // %s: output file, source file follows
};

// Compilers for 32-bit ELF objects of several machines and byte orders.
inline const std::vector<COMPILER>& compilers() {
  static const std::vector<COMPILER> list = {
      {"gcc_m32", "gcc", "gcc -m32 -g -O1 -ffunction-sections -c -o"},
      {"clang_i386", "clang", "clang --target=i386 -g -O1 -c -o"},
      {"clang_armeb", "clang", "clang --target=armeb-none-eabi -O1 -c -o"},
      {"arm_none_eabi", "arm-none-eabi-gcc", "arm-none-eabi-gcc -g -O1 -c -o"},
      {"gcc_x32", "gcc", "gcc -mx32 -O1 -c -o"},
  };
  return list;
}

// Builds the test object with the compiler; "" when the compiler is not usable here.
inline std::string build_object(const COMPILER& c) {
  if (!have_tool(c.tool)) return "";
  // Objects are shared by the test processes of one build; each is made under a private name
  // and then renamed into place.
  std::string dir = std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp";
  mkdir(dir.c_str(), 0755);
  std::string obj = dir + "/" + c.label + ".o";
  if (file_exists(obj)) return obj;
  std::string src = temp_dir() + "/test_source.c";
  write_file(src, test_source());
  std::string tmp = temp_dir() + "/" + c.label + ".o";
  int st = 0;
  run(std::string(c.command) + " " + tmp + " " + src, &st);
  if (st != 0 || !file_exists(tmp)) return "";
  std::rename(tmp.c_str(), obj.c_str());
  return obj;
}

// The shared Korrin programs (one per ISA and byte order).
inline std::vector<std::string> korrin_programs() {
  std::vector<std::string> out;
  std::string list = run(std::string("ls ") + KORRIN_SHARED_DIR + "/programs/*/*.out");
  std::stringstream ss(list);
  std::string line;
  while (std::getline(ss, line))
    if (!line.empty() && file_exists(line)) out.push_back(line);
  return out;
}

}  // namespace oftest
