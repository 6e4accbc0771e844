/*
 * Runs command line tools and turns their text into values a test can compare. Commands go through
 * run(), which feeds the tool checks, the readelf parser and the builder of sample executables.
 * That builder writes its sources and outputs into one folder per process and keeps its list for
 * later calls. Failures show up as empty or shorter results, so a test has to look at what it got
 * before relying on it.
 */
#pragma once
// Test support for segments, dynamic sections and versions: linked test programs and readelf parsing.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace segtest {

// Standard error is merged into the returned text. The status is the raw value from pclose, not
// the exit code: on Linux an exit code of 1 arrives as 256, so compare it with 0 only.
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command to end. The pipe is read to its end first, since a child with
  // much output would otherwise block or be cut off.
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

inline bool have_tool(const std::string& tool) {
  int st = 0;
  run("command -v " + tool, &st);
  return st == 0;
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A folder of this test process under the build tree.
inline std::string temp_dir() {
  // Kept for the life of the process, so later calls return the same folder; the process id keeps
  // parallel test runs apart. mkdir makes one level at a time, hence the base first, and a folder
  // that already exists does no harm.
  static std::string dir;
  if (dir.empty()) {
    std::string base = std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp";
    mkdir(base.c_str(), 0755);
    dir = base + "/seg_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
  }
  return dir;
}

// A final newline adds no empty last entry, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b".
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string w;
  while (ss >> w) out.push_back(w);
  return out;
}

struct PHDR {
  std::string type;
  unsigned long offset, vaddr, paddr, filesz, memsz, align;
  std::string flags;
};

// Entry i of mapping belongs to entry i of segments, because readelf prints both tables in the
// same order.
struct PROGRAM_HEADERS {
  std::vector<PHDR> segments;
  std::vector<std::set<std::string>> mapping;  // section names per segment
};

// Program headers and section-to-segment mapping as `readelf -l -W` shows them.
inline PROGRAM_HEADERS readelf_segments(const std::string& path) {
  PROGRAM_HEADERS r;
  std::vector<std::string> lines = split_lines(run("readelf -l -W " + path));
  // 0 before the first table, 1 inside the program headers, 2 inside the section mapping. Words
  // are read as a row only after the matching heading has been seen.
  int mode = 0;
  for (const std::string& line : lines) {
    if (line.find("Program Headers:") != std::string::npos) {
      mode = 1;
      continue;
    }
    if (line.find("Section to Segment mapping:") != std::string::npos) {
      mode = 2;
      continue;
    }
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (mode == 1) {
      // Skips the column titles and the bracketed interpreter line. A full row has a type, five
      // numbers, at least one flag word and the alignment, which makes eight words.
      if (w[0] == "Type" || w[0][0] == '[' || w.size() < 8) continue;
      PHDR p;
      p.type = w[0];
      p.offset = std::stoul(w[1], nullptr, 16);
      p.vaddr = std::stoul(w[2], nullptr, 16);
      p.paddr = std::stoul(w[3], nullptr, 16);
      p.filesz = std::stoul(w[4], nullptr, 16);
      p.memsz = std::stoul(w[5], nullptr, 16);
      p.align = std::stoul(w.back(), nullptr, 16);
      // Flags may be printed with gaps, so everything between memsz and the last word is joined:
      // "R E" takes two words and becomes "RE".
      for (size_t i = 6; i + 1 < w.size(); ++i) p.flags += w[i];
      r.segments.push_back(p);
    } else if (mode == 2) {
      if (w[0] == "Segment") continue;
      // The first word is the segment's number. A segment without sections still adds an empty
      // set, which keeps the indexes in step with the program headers.
      std::set<std::string> names(w.begin() + 1, w.end());
      r.mapping.push_back(names);
    }
  }
  return r;
}

// Type numbers of readelf's segment type names (those a test compares).
inline long readelf_type_number(const std::string& name) {
  static const std::map<std::string, long> types = {
      {"NULL", 0},      {"LOAD", 1},  {"DYNAMIC", 2}, {"INTERP", 3}, {"NOTE", 4},
      {"SHLIB", 5},     {"PHDR", 6},  {"TLS", 7},     {"GNU_EH_FRAME", 0x6474e550},
      {"GNU_STACK", 0x6474e551},      {"GNU_RELRO", 0x6474e552},    {"GNU_PROPERTY", 0x6474e553},
      {"EXIDX", 0x70000001},          {"ARM_EXIDX", 0x70000001}};
  auto it = types.find(name);
  return it == types.end() ? -1 : it->second;
}

// Executables of several machines and byte orders, linked at test time ("" when a tool is missing).
struct LINKED {
  std::string label;
  std::string path;
};

inline std::vector<LINKED> linked_executables() {
  static std::vector<LINKED> list;
  // An empty list is a valid result, so a separate flag records that the work was done; without it
  // a machine lacking the tools would try again on each call.
  static bool made = false;
  if (made) return list;
  made = true;
  std::string dir = temp_dir();
  std::string src = dir + "/prog.c";
  write_file(src,
             "int counter = 3;\n"
             "static const char msg[] = \"hello, segments\";\n"
             "int bss_var[100];\n"
             "__thread int tls_var = 5;\n"
             "int f(int x) { return x + counter + msg[x & 7] + bss_var[x & 3] + tls_var; }\n"
             "int main(void) { return f(1); }\n");
  std::string nontls = dir + "/prog_notls.c";
  write_file(nontls,
             "int counter = 3;\n"
             "static const char msg[] = \"hello, segments\";\n"
             "int bss_var[100];\n"
             "int f(int x) { return x + counter + msg[x & 7] + bss_var[x & 3]; }\n"
             "int main(void) { return f(1); }\n");
  struct RECIPE {
    const char* label;
    const char* tool;
    std::string command;
  };
  // The label doubles as the output file name. Each command must write to dir/label, because the
  // loop below looks for the result there.
  std::vector<RECIPE> recipes = {
      {"i386_pie", "gcc", "gcc -m32 -O1 -o " + dir + "/i386_pie " + src},
      {"i386_static", "gcc", "gcc -m32 -static -O1 -o " + dir + "/i386_static " + src},
      {"i386_nopie", "gcc", "gcc -m32 -no-pie -O1 -o " + dir + "/i386_nopie " + nontls},
      {"arm_eabi", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -specs=nosys.specs -o " + dir + "/arm_eabi " + nontls},
      {"armeb_lld", "ld.lld",
       "clang --target=armeb-none-eabi -O1 -c -o " + dir + "/armeb.o " + nontls + " && ld.lld -e main -o " + dir +
           "/armeb_lld " + dir + "/armeb.o"},
  };
  for (const RECIPE& r : recipes) {
    if (!have_tool(r.tool)) continue;
    int st = 0;
    run(r.command, &st);
    std::string path = dir + "/" + r.label;
    // A tool can be installed and still fail, for example gcc without 32-bit libraries, or ld.lld
    // present but clang missing. Such a recipe is left out of the list.
    if (st == 0 && file_exists(path)) list.push_back({r.label, path});
  }
  return list;
}

// When the pattern matches nothing, ls prints an error that run() returns as text; the file_exists
// check drops that line.
inline std::vector<std::string> korrin_programs() {
  std::vector<std::string> out;
  std::string list = run(std::string("ls ") + KORRIN_SHARED_DIR + "/programs/*/*.out");
  for (const std::string& line : split_lines(list))
    if (!line.empty() && file_exists(line)) out.push_back(line);
  return out;
}

}  // namespace segtest
