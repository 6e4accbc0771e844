#pragma once
// Test support for the object-file tests: temporary folders, outside tools, test objects and
// programs built at test time, the shared Korrin programs and readelf's listings parsed into records.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "tests/support/ktest.h"

namespace oftest {

// A fresh folder under the build tree, one per test binary run.
inline std::string temp_dir() {
  static std::string dir;
  if (dir.empty()) {
    std::string base = std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp";
    mkdir(base.c_str(), 0755);
    dir = base + "/" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    ktest::remove_at_exit(dir);
  }
  return dir;
}

// A shell command's output, both streams (the command's own redirections hold: in
// "tool 2>&1 >/dev/null" only what the tool writes to its standard error is read).
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(("(" + cmd + "\n) 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

// While alive, objects of the pooled type T come from the heap and go back to it, so that the
// sanitizer build sees one freed under a holder (the pool keeps freed objects for reuse). Only taken
// when no pooled T is alive: those must go back to the pool.
template <class T>
struct HEAP_ONLY {
  bool taken = !OALLOC<T>::oa_disabled_m && OALLOC<T>::curr_alloc_cnt_m == 0;
  HEAP_ONLY() {
    if (taken) OALLOC<T>::oa_disabled_m = true;
  }
  ~HEAP_ONLY() {
    if (taken) OALLOC<T>::oa_disabled_m = false;
  }
  HEAP_ONLY(const HEAP_ONLY&) = delete;
  HEAP_ONLY& operator=(const HEAP_ONLY&) = delete;
};

// The tests' one look-up of outside tools: a test that skips for want of one names it (ktest.h).
using ktest::have_tool;

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// What runs an i386 program here, put before its path: nothing where the host runs i386 code, else
// "qemu-i386 " (the kernels of some virtual machines run no 32-bit code). None where neither runs
// a program built with gcc -m32 (or there is no gcc -m32): the caller skips. Found once per process.
inline std::optional<std::string> i386_launcher() {
  static const std::optional<std::string> launcher = [] () -> std::optional<std::string> {
    std::string probe = temp_dir() + "/i386_probe";
    write_file(probe + ".c", "int main(void) { return 0; }\n");
    int st = 0;
    run("gcc -m32 -o " + probe + " " + probe + ".c", &st);
    if (st != 0) return std::nullopt;
    for (std::string prefix : {"", "qemu-i386 "}) {
      run(prefix + probe, &st);
      if (st == 0) return prefix;
    }
    return std::nullopt;
  }();
  return launcher;
}

// What runs a program of a machine of the corpus here, as i386_launcher; ARM programs run under
// qemu-arm, which also serves their semihosting calls, big-endian ones ("armeb") under
// qemu-armeb. None where nothing runs them.
inline std::optional<std::string> launcher(const std::string& machine) {
  if (machine == "i386") return i386_launcher();
  if (machine == "arm" && have_tool("qemu-arm")) return std::string("qemu-arm ");
  if (machine == "armeb" && have_tool("qemu-armeb")) return std::string("qemu-armeb ");
  return std::nullopt;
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

// The folder of the files built once per build tree (built_input).
inline std::string inputs_dir() {
  std::string base = std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp", dir = base + "/inputs";
  mkdir(base.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  return dir;
}

// A file built once per build tree by `command` (which makes $OUT in a private folder holding the
// `sources`, by file name), under a private name and then renamed into place, so that test
// processes running at once share it. "" when `tool` is missing here or the command fails.
inline std::string built_input(const std::string& name, const char* tool, const std::string& command,
                               const std::map<std::string, std::string>& sources) {
  std::string out = inputs_dir() + "/" + name;
  if (file_exists(out)) return out;
  if (!have_tool(tool)) return "";
  std::string work = temp_dir() + "/inputs_" + name;
  mkdir(work.c_str(), 0755);
  for (const auto& source : sources) write_file(work + "/" + source.first, source.second);
  std::string tmp = work + "/" + name, cmd = command;
  for (size_t p; (p = cmd.find("$OUT")) != std::string::npos;) cmd.replace(p, 4, tmp);
  int st = 0;
  run("cd " + work + " && " + cmd, &st);
  if (st != 0 || !file_exists(tmp)) return "";
  std::rename(tmp.c_str(), out.c_str());
  return out;
}

// ---------------------------------------------------------------- listings

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

// The blank-separated words of a line.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string w;
  while (ss >> w) out.push_back(w);
  return out;
}

// Whether llvm-dwarfdump's verifier would never end on the file: the verifier of LLVM 14 looks for
// the subprogram of a call-site entry by taking the parent of the entry again and again, which
// loops when that parent is neither a subprogram nor an inlined call (a lexical block, as GCC
// makes them for optimised code).
inline bool dwarf_verifier_loops_on(const std::string& path) {
  std::vector<std::string> open;  // the tag of the entry open at each depth
  for (const std::string& line : split_lines(run("readelf -W --debug-dump=info '" + path + "'"))) {
    // " <2><7f>: Abbrev Number: 5 (DW_TAG_GNU_call_site)"; a null entry has no tag.
    const size_t close = line.find('>'), tag_at = line.find("(DW_TAG_");
    if (line.compare(0, 2, " <") != 0 || close == std::string::npos || tag_at == std::string::npos) continue;
    const size_t depth = std::strtoul(line.c_str() + 2, nullptr, 10);
    const std::string tag = line.substr(tag_at + 1, line.find(')', tag_at) - tag_at - 1);
    open.resize(depth);
    if ((tag == "DW_TAG_GNU_call_site" || tag == "DW_TAG_call_site") && depth > 0 &&
        open.back() != "DW_TAG_subprogram" && open.back() != "DW_TAG_inlined_subroutine")
      return true;
    open.push_back(tag);
  }
  return false;
}

// Whether llvm-dwarfdump's dump would recurse without end on the file (and die of it): LLVM 14
// names a type entry with the names of the entries above it as its scopes (up to a unit, a
// subprogram or a lexical block), and names an entry that refers to a type (DW_AT_type) with that
// type's name; an entry placed under one that refers, by those two steps, back to it (a base type
// under the const type of it) is thus named again while it is being named.
inline bool dwarf_dumper_recurses_on(const std::string& path) {
  std::map<unsigned long, std::vector<unsigned long>> next;  // what naming an entry names
  std::vector<std::pair<unsigned long, std::string>> open;  // the entry open at each depth, with its tag
  unsigned long current = 0;
  bool in_entry = false;
  for (const std::string& line : split_lines(run("readelf -W --debug-dump=info '" + path + "' 2>/dev/null"))) {
    // " <2><15a>: Abbrev Number: 16 (DW_TAG_base_type)", then "    <156>   DW_AT_type        : (ref4) <0x15a>, int".
    const size_t tag_at = line.find("(DW_TAG_");
    if (line.compare(0, 2, " <") == 0 && tag_at != std::string::npos) {
      const size_t depth = std::strtoul(line.c_str() + 2, nullptr, 10);
      const size_t at = line.find("><");
      if (at == std::string::npos) continue;
      current = std::strtoul(line.c_str() + at + 2, nullptr, 16);
      const std::string tag = line.substr(tag_at + 1, line.find(')', tag_at) - tag_at - 1);
      open.resize(std::min(depth, open.size()));
      if (!open.empty() && open.size() == depth) {
        const std::string& above = open.back().second;
        if (above != "DW_TAG_compile_unit" && above != "DW_TAG_partial_unit" && above != "DW_TAG_type_unit" &&
            above != "DW_TAG_skeleton_unit" && above != "DW_TAG_subprogram" && above != "DW_TAG_lexical_block")
          next[current].push_back(open.back().first);
      }
      open.emplace_back(current, tag);
      in_entry = true;
      continue;
    }
    if (line.compare(0, 2, " <") == 0) in_entry = false;  // a null entry
    const size_t type_at = line.find("DW_AT_type ");
    const size_t ref = type_at == std::string::npos ? std::string::npos : line.find(" <0x", type_at);
    if (in_entry && ref != std::string::npos) next[current].push_back(std::strtoul(line.c_str() + ref + 4, nullptr, 16));
  }
  // A cycle among those steps (a depth-first walk, without recursion).
  std::map<unsigned long, int> state;  // 1 on the walk's path, 2 done
  for (const auto& start : next) {
    if (state[start.first]) continue;
    std::vector<std::pair<unsigned long, size_t>> walk{{start.first, 0}};
    state[start.first] = 1;
    while (!walk.empty()) {
      const auto n = next.find(walk.back().first);
      if (n == next.end() || walk.back().second >= n->second.size()) {
        state[walk.back().first] = 2;
        walk.pop_back();
        continue;
      }
      const unsigned long to = n->second[walk.back().second++];
      if (state[to] == 1) return true;
      if (!state[to]) {
        state[to] = 1;
        walk.emplace_back(to, 0);
      }
    }
  }
  return false;
}

struct PHDR {
  std::string type;
  unsigned long offset, vaddr, paddr, filesz, memsz, align;
  std::string flags;
};

struct PROGRAM_HEADERS {
  std::vector<PHDR> segments;
  std::vector<std::set<std::string>> mapping;  // section names per segment
};

// Program headers and section-to-segment mapping as `readelf -l -W` shows them.
inline PROGRAM_HEADERS readelf_segments(const std::string& path) {
  PROGRAM_HEADERS r;
  std::vector<std::string> lines = split_lines(run("readelf -l -W " + path));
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
      if (w[0] == "Type" || w[0][0] == '[' || w.size() < 8) continue;
      PHDR p;
      p.type = w[0];
      p.offset = std::stoul(w[1], nullptr, 16);
      p.vaddr = std::stoul(w[2], nullptr, 16);
      p.paddr = std::stoul(w[3], nullptr, 16);
      p.filesz = std::stoul(w[4], nullptr, 16);
      p.memsz = std::stoul(w[5], nullptr, 16);
      p.align = std::stoul(w.back(), nullptr, 16);
      for (size_t i = 6; i + 1 < w.size(); ++i) p.flags += w[i];
      r.segments.push_back(p);
    } else if (mode == 2) {
      if (w[0] == "Segment") continue;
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

// Sources of the test objects: C with locals, globals, externals, common and weak symbols; C++ with
// COMDAT groups (templates and inline functions kept out of line).
inline const char* c_source() {
  return "int counter = 3;\n"
         "int common_var;\n"
         "extern int ext_var;\n"
         "extern int ext_fn(int);\n"
         "static int local_table[4] = {1, 2, 3, 4};\n"
         "static int local_fn(int x) { return x + ext_var + local_table[x & 3]; }\n"
         "__attribute__((weak)) int weak_fn(int x) { return x * 3; }\n"
         "int f(int x) { return local_fn(x) + counter + ext_fn(x) + weak_fn(x) + common_var; }\n";
}

inline const char* cpp_source() {
  return "template <class T> T twice(T x) { return x * 2; }\n"
         "inline int plus_one(int y) { return y + 1; }\n"
         "int user(int z) { return twice(z) + plus_one(z) + static_cast<int>(twice<long>(z)); }\n";
}

struct BUILD {
  const char* label;
  const char* tool;
  const char* command;  // the output path and the source path are appended
  bool cpp;
};

// 32-bit ELF objects and executables of several machines, byte orders and relocation forms.
inline const std::vector<BUILD>& builds() {
  static const std::vector<BUILD> list = {
      {"gcc_m32.o", "gcc", "gcc -m32 -g -O1 -fcommon -c -o", false},
      {"clang_i386.o", "clang", "clang --target=i386-linux-gnu -O1 -fcommon -c -o", false},
      {"clang_armeb.o", "clang", "clang --target=armeb-none-eabi -O1 -fcommon -c -o", false},
      {"arm_eabi.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -fcommon -c -o", false},
      {"gcc_x32.o", "gcc", "gcc -mx32 -O1 -fcommon -c -o", false},
      {"gpp_m32.o", "g++", "g++ -m32 -O0 -c -o", true},
      {"arm_eabi.elf", "arm-none-eabi-gcc",
       "arm-none-eabi-gcc -O1 -fcommon -nostdlib -e f -Wl,--defsym=ext_var=0x100 -Wl,--defsym=ext_fn=0x200 -o",
       false},
  };
  return list;
}

// Builds one test file; "" when its compiler is missing or fails here.
inline std::string build(const BUILD& b) {
  if (!have_tool(b.tool)) return "";
  std::string dir = temp_dir();
  std::string src = dir + (b.cpp ? "/sym_source.cpp" : "/sym_source.c");
  if (!file_exists(src)) write_file(src, b.cpp ? cpp_source() : c_source());
  std::string out = dir + "/" + b.label;
  if (file_exists(out)) return out;
  int st = 0;
  run(std::string(b.command) + " " + out + " " + src, &st);
  return st == 0 && file_exists(out) ? out : "";
}

inline std::vector<std::string> built_files() {
  std::vector<std::string> out;
  for (const BUILD& b : builds()) {
    std::string f = build(b);
    if (!f.empty()) out.push_back(f);
  }
  return out;
}

// Executables of several machines and byte orders, linked at test time ("" when a tool is missing).
struct LINKED {
  std::string label;
  std::string path;
};

inline std::vector<LINKED> linked_executables() {
  static std::vector<LINKED> list;
  static bool made = false;
  if (made) return list;
  made = true;
  std::string dir = temp_dir();
  std::string src = dir + "/prog.c";
  write_file(src,
             "int counter = 3;\n"
             "static const char msg[] = \"hello, segments\";\n"
             "int bss_var[100];\n"
             "#ifdef NO_TLS\n"
         "int tls_var = 5;\n"
         "#else\n"
         "__thread int tls_var = 5;\n"
         "#endif\n"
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
    if (st == 0 && file_exists(path)) list.push_back({r.label, path});
  }
  return list;
}

// The shared Korrin programs (every program of every ISA and byte order).
inline std::vector<std::string> korrin_programs() {
  std::vector<std::string> out;
  for (const std::string& line : split_lines(run(std::string("ls ") + KORRIN_SHARED_DIR + "/programs/*/*.out")))
    if (!line.empty() && file_exists(line)) out.push_back(line);
  return out;
}

// The shared Korrin programs with the ISA version of their folder.
struct PROGRAM {
  std::string path;
  unsigned long isa;
};

inline std::vector<PROGRAM> korrin_programs_with_isa() {
  static const std::map<std::string, unsigned long> folders = {
      {"k1000-le", 1}, {"k3000-le", 6}, {"k3000-be", 6}, {"k5000-le", 3},
      {"k5000plus-le", 4}, {"k3000plus-le", 7}, {"k7000-le", 8},
  };
  std::vector<PROGRAM> out;
  for (const std::string& path : korrin_programs()) {
    size_t end = path.rfind('/'), begin = path.rfind('/', end - 1);
    auto it = folders.find(path.substr(begin + 1, end - begin - 1));
    if (it != folders.end()) out.push_back({path, it->second});
  }
  return out;
}


// ---------------------------------------------------------------- files made at test time

// One file of the corpus the save tests use: what it is and what can be done with it.
struct SAMPLE {
  std::string label;
  std::string path;
  std::string kind;     // "exe", "so" or "obj"
  std::string machine;  // "i386", "arm" or "korrin"
  bool runs = false;    // a host executable that runs here
  std::string needs;    // a shared object of the corpus the executable loads ("" when none)
};

namespace corpus_sources {
inline const char* program() {
  return "#include <stdio.h>\n"
         "#include <string.h>\n"
         "int counter = 3;\n"
         "static const char msg[] = \"hello from a saved program\";\n"
         "int table[64];\n"
         "#ifdef NO_TLS\n"
         "int tls_var = 5;\n"
         "#else\n"
         "__thread int tls_var = 5;\n"
         "#endif\n"
         "__attribute__((constructor)) static void first(void) { table[1] = 7; }\n"
         "int helper(int x) { return x + counter + msg[x & 7] + table[x & 3] + tls_var; }\n"
         "int main(int argc, char** argv) {\n"
         "  char buf[64];\n"
         "  snprintf(buf, sizeof buf, \"%s:%d\", msg, helper(argc));\n"
         "  printf(\"%s %zu\\n\", buf, strlen(buf));\n"
         "  return argc == 1 ? 0 : 3;\n"
         "}\n";
}
inline const char* library() {
  return "static int calls;\n"
         "int lib_value(int x) { ++calls; return x * 3 + 1; }\n"
         "int lib_twice(int x) { ++calls; return lib_value(x) * 2; }\n"
         "int lib_calls(void) { return calls; }\n";
}
inline const char* version_script() {
  return "VERS_1 { global: lib_value; local: *; };\n"
         "VERS_2 { global: lib_twice; lib_calls; } VERS_1;\n";
}
inline const char* library_user() {
  return "#include <stdio.h>\n"
         "int lib_value(int); int lib_twice(int); int lib_calls(void);\n"
         "int main(void) { printf(\"%d %d %d\\n\", lib_value(4), lib_twice(5), lib_calls()); return 0; }\n";
}
inline const char* arm_c() {
  return "int counter = 3;\n"
         "static const char msg[] = \"arm sample\";\n"
         "int bss_table[32];\n"
         "static int local_fn(int x) { return x + msg[x & 7] + bss_table[x & 31]; }\n"
         "int thumb_or_arm(int x) { return local_fn(x) * counter; }\n"
         "int _start(void) { return thumb_or_arm(1); }\n";
}
inline const char* arm_cpp() {
  return "struct Guard { int* p; ~Guard(); };\n"
         "extern void may_throw(int);\n"
         "extern int sink;\n"
         "Guard::~Guard() { *p += 1; }\n"
         "template <class T> T twice(T x) { return x * 2; }\n"
         "inline int plus_one(int y) { Guard g{&y}; may_throw(y); return y + 1; }\n"
         "int user(int x) {\n"
         "  int n = 0;\n"
         "  { Guard g{&n}; may_throw(x); }\n"
         "  try { may_throw(x + 1); } catch (int e) { n += e; }\n"
         "  return n + sink + twice(x) + plus_one(x) + static_cast<int>(twice<long>(x));\n"
         "}\n";
}
// Thread-local data (the program supplies the thread pointer itself), a global seen through the
// GOT, and calls through the PLT of a shared object.
inline const char* arm_tls() {
  return "extern int printf(const char*, ...);\n"
         "int counter = 2;\n"
         "__thread int tls_a = 5;\n"
         "__thread int tls_b;\n"
         "static __thread int tls_c = 7;\n"
         "static char tp_block[64] __attribute__((aligned(8)));\n"
         "void* __aeabi_read_tp(void) { return tp_block; }\n"
         "int get(int x) { tls_b += x; return tls_a + tls_b + tls_c + counter; }\n"
         "int main(void) { printf(\"tls %d\\n\", get(1)); return 3; }\n";
}
// A library whose version names are tails of one another: the linker stores them as one string.
inline const char* tails_library() {
  return "int tail_a(int x) { return x + 1; }\n"
         "int tail_b(int x) { return tail_a(x) * 2; }\n"
         "int tail_c(int x) { return tail_b(x) - 3; }\n";
}
inline const char* tails_script() {
  return "GOACC_2.0 { global: tail_a; local: *; };\n"
         "OACC_2.0 { global: tail_b; } GOACC_2.0;\n"
         "ACC_2.0 { global: tail_c; } OACC_2.0;\n";
}
inline const char* tails_user() {
  return "#include <stdio.h>\n"
         "int tail_a(int); int tail_b(int); int tail_c(int);\n"
         "int main(void) { printf(\"%d %d %d\\n\", tail_a(1), tail_b(2), tail_c(3)); return 0; }\n";
}
// A C++ program in two parts with COMDAT groups: templates, inline functions, vtables and type
// information (kept out of line at -O0).
inline const char* comdat_part() {
  return "#include <typeinfo>\n"
         "struct Base { virtual ~Base() {} virtual int f() const { return 1; } };\n"
         "struct Derived : Base { int f() const override { return 2; } };\n"
         "template <class T> T twice(T x) { return x * 2; }\n"
         "inline int plus_one(int y) { return y + 1; }\n"
         "int user(const Base& b) { return twice(b.f()) + plus_one(3) + static_cast<int>(twice<long>(4)); }\n"
         "const char* name_of(const Base& b) { return typeid(b).name(); }\n"
         "int make_one() { Derived d; return user(d); }\n";
}
inline const char* comdat_main() {
  return "#include <cstdio>\n"
         "struct Base { virtual ~Base() {} virtual int f() const { return 1; } };\n"
         "struct Derived : Base { int f() const override { return 2; } };\n"
         "int user(const Base& b); const char* name_of(const Base& b); int make_one();\n"
         "int main() { Derived d; std::printf(\"%d %s %d\\n\", user(d), name_of(d), make_one()); return 0; }\n";
}
// What ARM programs linked without a C library need of one (the tool chain has none for big-endian
// code): printf of texts and %d, memcpy and memset, and a start that exits with main's value, through
// the Linux system calls that qemu-arm and qemu-armeb serve. Compiled without debug information, it
// adds none to the programs.
inline const char* arm_linux_runtime() {
  return "#include <stdarg.h>\n"
         "extern int main(void);\n"
         "static int sys(int n, int a, int b, int c) {\n"
         "  register int r0 __asm__(\"r0\") = a; register int r1 __asm__(\"r1\") = b;\n"
         "  register int r2 __asm__(\"r2\") = c; register int r7 __asm__(\"r7\") = n;\n"
         "  __asm__ volatile(\"svc 0\" : \"+r\"(r0) : \"r\"(r1), \"r\"(r2), \"r\"(r7) : \"memory\");\n"
         "  return r0;\n"
         "}\n"
         "int printf(const char* f, ...) {\n"
         "  static const unsigned tens[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u, 10000u,\n"
         "                                  1000u, 100u, 10u, 1u};\n"
         "  char out[160]; int n = 0; va_list ap; va_start(ap, f);\n"
         "  for (; *f && n < 128; ++f) {\n"
         "    if (*f != '%') { out[n++] = *f; continue; }\n"
         "    ++f; int v = va_arg(ap, int); unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v; int started = 0;\n"
         "    if (v < 0) out[n++] = '-';\n"
         "    for (int t = 0; t < 10; ++t) {\n"
         "      int digit = 0; while (u >= tens[t]) { u -= tens[t]; ++digit; }\n"
         "      if (digit || started || t == 9) { out[n++] = (char)('0' + digit); started = 1; }\n"
         "    }\n"
         "  }\n"
         "  va_end(ap);\n"
         "  return sys(4, 1, (int)out, n);\n"
         "}\n"
         "void* memcpy(void* d, const void* s, unsigned n) { char* o = d; const char* i = s; while (n--) *o++ = *i++; return d; }\n"
         "void* memset(void* d, int c, unsigned n) { char* o = d; while (n--) *o++ = (char)c; return d; }\n"
         "void _start(void) { sys(1, main(), 0, 0); for (;;) ; }\n";
}
}  // namespace corpus_sources

// A copy of a little-endian 32-bit ELF file without section headers, cut after the last byte a
// program header names (as a firmware image is stripped). False when `in` is no such file.
inline bool write_without_section_headers(const std::string& in, const std::string& out) {
  std::string b = read_file(in);
  if (b.size() < 52 || b.compare(0, 4, "\x7f" "ELF") != 0 || b[4] != 1 || b[5] != 1) return false;
  auto u16 = [&b](size_t o) { return static_cast<unsigned>(static_cast<unsigned char>(b[o]) | static_cast<unsigned char>(b[o + 1]) << 8); };
  auto u32 = [&u16](size_t o) { return static_cast<unsigned long>(u16(o)) | static_cast<unsigned long>(u16(o + 2)) << 16; };
  unsigned long phoff = u32(28), phentsize = u16(42), phnum = u16(44);
  unsigned long end = phoff + phentsize * phnum;
  if (end > b.size()) return false;
  for (unsigned long i = 0; i < phnum; ++i) end = std::max(end, u32(phoff + i * phentsize + 4) + u32(phoff + i * phentsize + 16));
  if (end > b.size()) return false;
  for (size_t o : {32, 33, 34, 35, 46, 47, 48, 49, 50, 51}) b[o] = 0;  // e_shoff, e_shentsize, e_shnum, e_shstrndx
  write_file(out, b.substr(0, end));
  chmod(out.c_str(), 0755);
  return true;
}

// How one file of a corpus is made: `command` makes $OUT in a private folder holding the sources
// (built_input), with `tool`.
struct RECIPE {
  SAMPLE sample;
  const char* tool;
  std::string command;
};

// The samples of the recipes that could be made here, each built once per build tree (built_input)
// from the sources (by file name) and with its path filled in.
inline std::vector<SAMPLE> build_samples(const std::vector<RECIPE>& recipes,
                                         const std::map<std::string, std::string>& sources) {
  std::vector<SAMPLE> list;
  for (const RECIPE& r : recipes) {
    SAMPLE s = r.sample;
    s.path = built_input(s.label, r.tool, r.command, sources);
    if (!s.path.empty()) list.push_back(s);
  }
  return list;
}

// Builds the corpus once per build tree (built_input: test processes running at once share it) and
// answers the files that could be made here.
inline std::vector<SAMPLE> corpus() {
  static std::vector<SAMPLE> list;
  static bool made = false;
  if (made) return list;
  made = true;
  const std::map<std::string, std::string> sources = {
      {"prog.c", corpus_sources::program()},        {"lib.c", corpus_sources::library()},
      {"vers.map", corpus_sources::version_script()}, {"use.c", corpus_sources::library_user()},
      {"arm.c", corpus_sources::arm_c()},            {"arm.cpp", corpus_sources::arm_cpp()},
      {"arm_tls.c", corpus_sources::arm_tls()},      {"tails.c", corpus_sources::tails_library()},
      {"tails.map", corpus_sources::tails_script()}, {"usetails.c", corpus_sources::tails_user()},
  };
  const std::string arm_gcc = "arm-none-eabi-gcc -O1 -ffunction-sections ";
  const std::vector<RECIPE> recipes = {
      {{"i386_pie", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O1 -pie -fPIE -o $OUT prog.c"},
      {{"i386_nopie", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O1 -no-pie -o $OUT prog.c"},
      {{"i386_static", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O1 -static -o $OUT prog.c"},
      {{"i386_static_pie", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O1 -static-pie -o $OUT prog.c"},
      {{"libvers.so", "", "so", "i386", false, ""}, "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=gnu -Wl,--version-script=vers.map -Wl,-soname,libvers.so "
       "-o $OUT lib.c"},
      {{"i386_uselib", "", "exe", "i386", true, "libvers.so"}, "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=gnu -Wl,--version-script=vers.map -Wl,-soname,libvers.so "
       "-o libvers.so lib.c && gcc -m32 -O1 -o $OUT use.c -L. -lvers"},
      {{"i386_obj.o", "", "obj", "i386", false, ""}, "gcc", "gcc -m32 -g -O1 -ffunction-sections -c -o $OUT prog.c"},
      {{"i386_stabs.o", "", "obj", "i386", false, ""}, "gcc", "gcc -m32 -gstabs -O1 -c -o $OUT prog.c"},
      {{"x32_vers.so", "", "so", "x32", false, ""}, "gcc",
       "gcc -mx32 -O1 -fPIC -shared -nostdlib -Wl,--version-script=vers.map -o $OUT lib.c"},
      {{"arm_cpp_le.o", "", "obj", "arm", false, ""}, "clang++",
       "clang++ --target=armv7a-none-eabi -O1 -ffunction-sections -c -o $OUT arm.cpp"},
      {{"arm_cpp_be.o", "", "obj", "arm", false, ""}, "clang++",
       "clang++ --target=armebv7a-none-eabi -O1 -ffunction-sections -c -o $OUT arm.cpp"},
      {{"arm_le.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc", arm_gcc + "-g -c -o $OUT arm.c"},
      {{"arm_be.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc", arm_gcc + "-mbig-endian -g -c -o $OUT arm.c"},
      {{"arm_thumb_be.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       arm_gcc + "-mbig-endian -mthumb -march=armv7-a -c -o $OUT arm.c"},
      {{"arm_le.elf", "", "exe", "arm", false, ""}, "arm-none-eabi-gcc",
       arm_gcc + "-nostdlib -o $OUT arm.c"},
      {{"arm_be.elf", "", "exe", "arm", false, ""}, "arm-none-eabi-gcc",
       arm_gcc + "-mbig-endian -nostdlib -o $OUT arm.c"},
      {{"arm_be8.elf", "", "exe", "arm", false, ""}, "arm-none-eabi-gcc",
       arm_gcc + "-mbig-endian -mthumb -march=armv7-a -nostdlib -o $OUT arm.c"},
      {{"arm_newlib.elf", "", "exe", "arm", false, ""}, "arm-none-eabi-gcc",
       arm_gcc + "-DNO_TLS -specs=nosys.specs -o $OUT prog.c"},
      // Relocations the ARM database has no template for: GOT, TLS, dynamic and PLT ones.
      {{"arm_pic.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -fPIC -c -o $OUT arm_tls.c"},
      {{"arm_pic.so", "", "so", "arm", false, ""}, "arm-none-eabi-gcc",
       "arm-none-eabi-gcc -O1 -fPIC -shared -nostdlib -o $OUT arm_tls.c"},
      {{"arm_tls.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-gcc",
       "arm-none-eabi-gcc -O1 -specs=rdimon.specs -Wl,-q -o $OUT arm_tls.c"},
      {{"libtails.so", "", "so", "i386", false, ""}, "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=tails.map -Wl,-soname,libtails.so -o $OUT tails.c"},
      {{"i386_usetails", "", "exe", "i386", true, "libtails.so"}, "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=tails.map -Wl,-soname,libtails.so -o libtails.so tails.c && "
       "gcc -m32 -O1 -o $OUT usetails.c -L. -ltails"},
  };
  list = build_samples(recipes, sources);
  const std::string shared = inputs_dir(), dir = temp_dir();
  // Programs without section headers, made from two of the above.
  for (const char* from : {"i386_pie", "i386_static"}) {
    std::string in = shared + "/" + from, out = shared + "/" + from + "_nosh";
    if (!file_exists(in)) continue;
    if (!file_exists(out)) {
      std::string tmp = dir + "/" + from + "_nosh";
      if (!write_without_section_headers(in, tmp)) continue;
      std::rename(tmp.c_str(), out.c_str());
    }
    list.push_back({std::string(from) + "_nosh", out, "exe", "i386", true, ""});
  }
  for (const std::string& p : korrin_programs()) {
    size_t end = p.rfind('/'), begin = p.rfind('/', end - 1);
    list.push_back({p.substr(begin + 1), p, "exe", "korrin", false, ""});
  }
  return list;
}

// ---------------------------------------------------------------- readelf

// One row of `readelf -s -W`.
struct RE_SYMBOL {
  unsigned long num = 0, value = 0, size = 0;
  std::string type, bind, vis, ndx, name;
};

// The rows of the table named `table` (".symtab" or ".dynsym").
inline std::vector<RE_SYMBOL> readelf_symbols(const std::string& path, const std::string& table = ".symtab") {
  std::vector<RE_SYMBOL> out;
  std::stringstream ss(run("readelf -s -W " + path));
  std::string line;
  bool in_table = false;
  static const std::regex row("^\\s*([0-9]+): ([0-9a-f]+)\\s+(0x[0-9a-f]+|[0-9]+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+) ?(.*)$");
  while (std::getline(ss, line)) {
    if (line.rfind("Symbol table '", 0) == 0) {
      in_table = line.find("'" + table + "'") != std::string::npos;
      continue;
    }
    std::smatch m;
    if (!in_table || !std::regex_match(line, m, row)) continue;
    RE_SYMBOL s;
    s.num = std::stoul(m[1].str());
    s.value = std::stoul(m[2].str(), nullptr, 16);
    s.size = std::stoul(m[3].str(), nullptr, 0);
    s.type = m[4].str();
    s.bind = m[5].str();
    s.vis = m[6].str();
    s.ndx = m[7].str();
    s.name = m[8].str();
    out.push_back(s);
  }
  return out;
}

// One row of `readelf -r -W`.
struct RE_RELOC {
  std::string section;
  unsigned long offset = 0, info = 0;
  bool has_addend = false;
  long addend = 0;
};

inline std::vector<RE_RELOC> readelf_relocs(const std::string& path) {
  std::vector<RE_RELOC> out;
  std::stringstream ss(run("readelf -r -W " + path));
  std::string line, section;
  bool rela = false;
  static const std::regex head("^Relocation section '([^']*)'.*$");
  static const std::regex row("^([0-9a-f]{8})\\s+([0-9a-f]{8})\\s+(.*)$");
  while (std::getline(ss, line)) {
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      section = m[1].str();
      continue;
    }
    if (line.find("Addend") != std::string::npos) rela = true;
    if (line.find("Symbol's Name") != std::string::npos && line.find("Addend") == std::string::npos) rela = false;
    if (!std::regex_match(line, m, row)) continue;
    RE_RELOC r;
    r.section = section;
    r.offset = std::stoul(m[1].str(), nullptr, 16);
    r.info = std::stoul(m[2].str(), nullptr, 16);
    if (rela) {
      std::string rest = m[3].str();
      size_t p = rest.rfind(" + "), q = rest.rfind(" - ");
      std::vector<std::string> t = words(rest);
      if (p != std::string::npos && (q == std::string::npos || p > q)) {
        r.has_addend = true;
        r.addend = static_cast<long>(std::stoul(rest.substr(p + 3), nullptr, 16));
      } else if (q != std::string::npos) {
        r.has_addend = true;
        r.addend = -static_cast<long>(std::stoul(rest.substr(q + 3), nullptr, 16));
      } else if (t.size() == 2) {  // no symbol: type and addend
        r.has_addend = true;
        r.addend = static_cast<long>(std::stoul(t[1], nullptr, 16));
      }
    }
    out.push_back(r);
  }
  return out;
}

// One group of `readelf -g`.
struct RE_GROUP {
  unsigned long index = 0;
  std::string name, signature;
  bool comdat = false;
  std::vector<unsigned long> members;
};

inline std::vector<RE_GROUP> readelf_groups(const std::string& path) {
  std::vector<RE_GROUP> out;
  std::stringstream ss(run("readelf -g -W " + path));
  std::string line;
  static const std::regex head("^(COMDAT )?group section \\[\\s*([0-9]+)\\] `([^']*)' \\[([^\\]]*)\\] contains.*$");
  static const std::regex member("^\\s+\\[\\s*([0-9]+)\\]\\s+(\\S+)\\s*$");
  while (std::getline(ss, line)) {
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      RE_GROUP g;
      g.comdat = m[1].matched;
      g.index = std::stoul(m[2].str());
      g.name = m[3].str();
      g.signature = m[4].str();
      out.push_back(g);
    } else if (!out.empty() && std::regex_match(line, m, member)) {
      out.back().members.push_back(std::stoul(m[1].str()));
    }
  }
  return out;
}

// ---------------------------------------------------------------- listings without file offsets

// A locked ARM file names its unwind sections (and their relocation sections) without the suffix
// that tells the code section they cover; their links say that. Listings compare under those names.
inline std::string locked_name(const std::string& name) {
  for (const char* p : {".rel.ARM.exidx", ".rela.ARM.exidx", ".rel.ARM.extab", ".rela.ARM.extab", ".ARM.exidx",
                        ".ARM.extab"})
    if (name.compare(0, std::strlen(p), p) == 0) return p;
  return name;
}

struct SECTION_ROW {
  std::string name, type, flags;
  unsigned long addr = 0, offset = 0, size = 0, es = 0, link = 0, info = 0, align = 0;
};

inline std::vector<SECTION_ROW> readelf_sections(const std::string& path) {
  std::vector<SECTION_ROW> out;
  static const std::regex row(
      "^\\s*\\[\\s*([0-9]+)\\] (\\S*)\\s+(\\S+)\\s+([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]{2}) (.{3}) +([0-9]+) "
      "+([0-9]+) +([0-9]+)$");
  for (const std::string& line : split_lines(run("readelf -S -W " + path))) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    SECTION_ROW r;
    r.name = locked_name(m[2].str());
    r.type = m[3].str();
    r.addr = std::stoul(m[4].str(), nullptr, 16);
    r.offset = std::stoul(m[5].str(), nullptr, 16);
    r.size = std::stoul(m[6].str(), nullptr, 16);
    r.es = std::stoul(m[7].str(), nullptr, 16);
    r.flags = m[8].str();
    r.flags.erase(std::remove(r.flags.begin(), r.flags.end(), ' '), r.flags.end());
    r.link = std::stoul(m[9].str());
    r.info = std::stoul(m[10].str());
    r.align = std::stoul(m[11].str());
    out.push_back(r);
  }
  return out;
}

inline std::string section_name(const std::vector<SECTION_ROW>& rows, unsigned long i) {
  return i < rows.size() ? rows[i].name : "#" + std::to_string(i);
}

// One text per section: every field, the linked sections by name (the order of the section header
// table is the library's to choose). Sizes of unallocated string tables are left out: their strings
// are compared through the names that use them.
inline std::vector<std::string> section_texts(const std::vector<SECTION_ROW>& rows) {
  std::vector<std::string> out;
  for (const SECTION_ROW& r : rows) {
    bool info_is_index = r.type == "REL" || r.type == "RELA" || r.flags.find('I') != std::string::npos;
    bool unalloc_strings = r.type == "STRTAB" && r.flags.find('A') == std::string::npos;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s %s addr=%lx size=%s es=%lx flags=%s link=%s info=%s align=%lu",
                  r.name.c_str(), r.type.c_str(), r.addr,
                  unalloc_strings ? "-" : std::to_string(r.size).c_str(), r.es, r.flags.c_str(),
                  r.link ? section_name(rows, r.link).c_str() : "0",
                  info_is_index && r.info ? section_name(rows, r.info).c_str() : std::to_string(r.info).c_str(),
                  r.align);
    out.push_back(buf);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Symbols of a table, by value, size, type, binding, visibility, section name and name.
inline std::vector<std::string> symbol_texts(const std::string& path, const std::vector<SECTION_ROW>& rows,
                                      const std::string& table) {
  std::vector<std::string> out;
  for (const RE_SYMBOL& s : readelf_symbols(path, table)) {
    std::string ndx = s.ndx;
    if (!ndx.empty() && std::isdigit(static_cast<unsigned char>(ndx[0]))) ndx = section_name(rows, std::stoul(ndx));
    char buf[512];
    std::snprintf(buf, sizeof buf, "%08lx %lu %s %s %s %s %s", s.value, s.size, s.type.c_str(), s.bind.c_str(),
                  s.vis.c_str(), ndx.c_str(), (s.type == "SECTION" ? locked_name(s.name) : s.name).c_str());
    out.push_back(buf);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Relocations by section, offset, type, symbol value, symbol name and addend (the info word holds a
// symbol index, which the lock may renumber), from a listing of readelf -r (or -a).
inline std::vector<std::string> reloc_texts_of(const std::string& listing) {
  std::vector<std::string> out;
  static const std::regex head("^Relocation section '([^']*)'.*$");
  static const std::regex row("^([0-9a-f]{8})\\s+[0-9a-f]{8}\\s+(.*)$");
  std::string section;
  for (const std::string& line : split_lines(listing)) {
    std::smatch m;
    if (std::regex_match(line, m, head)) {
      section = locked_name(m[1].str());
    } else if (std::regex_match(line, m, row)) {
      std::string rest;
      for (const std::string& w : words(m[2].str())) rest += " " + locked_name(w);
      out.push_back(section + " " + m[1].str() + rest);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> reloc_texts(const std::string& path) { return reloc_texts_of(run("readelf -r -W " + path)); }

// Dynamic entries as readelf prints them, and the order of the needed libraries.
inline std::vector<std::string> dynamic_texts(const std::string& path, std::vector<std::string>* needed) {
  std::vector<std::string> out;
  static const std::regex row("^\\s*(0x[0-9a-f]+)\\s+\\((\\S+)\\)\\s+(.*)$");
  for (const std::string& line : split_lines(run("readelf -d -W " + path))) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    out.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    if (m[2].str() == "NEEDED") needed->push_back(m[3].str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The version sections as readelf prints them, without file offsets and section numbers, from a
// listing of readelf -V (or the version part of one of readelf -a).
inline std::string version_text_of(const std::string& listing) {
  std::string text;
  bool in = false;
  for (const std::string& line : split_lines(listing)) {
    if (line.rfind("Version ", 0) == 0 || line.rfind("No version information", 0) == 0)
      in = true;
    else if (in && !line.empty() && line[0] != ' ')
      in = false;  // the next part of the listing
    if (in && !line.empty()) text += line + "\n";
  }
  text = std::regex_replace(text, std::regex("Offset: 0x[0-9a-f]+"), "");
  text = std::regex_replace(text, std::regex("Link: [0-9]+"), "");
  return text;
}

inline std::string version_text(const std::string& path) { return version_text_of(run("readelf -V -W " + path)); }

// Program headers without file offsets, with the sections each holds.
inline std::vector<std::string> segment_texts(const std::string& path) {
  std::vector<std::string> out;
  PROGRAM_HEADERS ph = readelf_segments(path);
  for (size_t i = 0; i < ph.segments.size(); ++i) {
    const PHDR& p = ph.segments[i];
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s vaddr=%lx paddr=%lx filesz=%lx memsz=%lx flags=%s align=%lx in-page=%lx",
                  p.type.c_str(), p.vaddr, p.paddr, p.filesz, p.memsz, p.flags.c_str(), p.align,
                  p.align ? (p.offset - p.vaddr) % p.align : 0);
    std::string text = buf;
    if (i < ph.mapping.size())
      for (const std::string& s : ph.mapping[i]) text += " " + s;
    out.push_back(text);
  }
  return out;
}

// File header lines other than the positions and counts of the header tables (and the program
// header size of a file without program headers).
inline std::vector<std::string> header_texts(const std::string& path) {
  std::vector<std::string> out;
  std::string text = run("readelf -h " + path);
  bool no_phdrs = text.find("Number of program headers:         0") != std::string::npos;
  for (const std::string& line : split_lines(text))
    if (line.find("Start of") == std::string::npos && line.find("string table index") == std::string::npos &&
        line.find("Number of section headers") == std::string::npos &&
        !(no_phdrs && line.find("Size of program headers") != std::string::npos))
      out.push_back(line);
  return out;
}

// readelf's complaints (errors and warnings) about a file.
inline std::vector<std::string> readelf_complaints(const std::string& path, const char* options = "-a -W") {
  std::vector<std::string> out;
  for (const std::string& line :
       split_lines(run(std::string("readelf ") + options + " " + path + " 2>&1 >/dev/null")))
    if (!line.empty()) out.push_back(line);
  return out;
}

// ---------------------------------------------------------------- saves after a refusal

// What a save of `input` with no edit writes ("" when that save fails), made once per process.
inline std::string unedited_save(const std::string& input) {
  static std::map<std::string, std::string> saved;
  auto it = saved.find(input);
  if (it != saved.end()) return it->second;
  const std::string out = temp_dir() + "/unedited_" + std::to_string(saved.size());
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(input.c_str());
  std::string bytes;
  if (of && of->save_obj(out.c_str()) == 0) bytes = read_file(out);
  delete of;
  return saved[input] = bytes;
}

// A model whose save was refused, its edit then undone, saves as the input with no edit saves: the
// save answers 0 and writes the same bytes (to `name` in the test's folder). "" when it does, else
// what it did. The refusal's error is cleared first.
inline std::string undone_edit_saves_as_input(OFE::OBJECT_FILE* of, const std::string& input, const std::string& name) {
  const std::string expected = unedited_save(input);
  if (expected.empty()) return input + " does not save unedited";
  of->clear_error();
  const std::string out = temp_dir() + "/" + name;
  if (of->save_obj(out.c_str()) != 0) return std::string("the save after the undone edit answers -1: ") + of->error_text();
  const std::string bytes = read_file(out);
  if (bytes == expected) return "";
  size_t at = 0;
  while (at < bytes.size() && at < expected.size() && bytes[at] == expected[at]) ++at;
  char where[160];
  std::snprintf(where, sizeof where, " (%zu bytes) differs from the unedited save (%zu bytes) from offset 0x%zx",
                bytes.size(), expected.size(), at);
  return out + where;
}

}  // namespace oftest
