#pragma once
// Test support: COFF files made at test time by the object-file library's conversion tool, as
// Varnel's users make them: the shared Korrin programs, and ARM programs compiled and linked here
// from C and C++ units that each bring their own compiler options (DWARF versions, 64-bit DWARF).
// An ARM program becomes a Korrin ELF file for the conversion: it takes the Korrin machine number
// and loses ARM's build attributes (which the conversion would read as Korrin's). Its code never
// runs; its DWARF is what the tests read and write.
//
// Each file is made once per build tree under a name of its own (the recipe's digest is part of
// it), in a private folder first and then renamed into place, so that test processes running at
// once share it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/run_command.h"
#include "tests/support/ktest.h"
#include "tests/support/test_files.h"

namespace dw_test {

// One unit of a program compiled here: its file name (".cpp" compiles it as C++), its source, and
// the options it is compiled with beside the byte order (-gdwarf-3, -O1, ...).
struct ARM_UNIT {
  std::string file;
  std::string source;
  std::string options;
};

// A change made to the linked ARM program before it is converted, in the folder it was made in
// (a section rewritten, say); false (with the reason in *why) when it fails.
using ELF_EDIT = std::function<bool(const std::string& elf, const std::string& folder, std::string* why)>;

namespace coff_programs_detail {

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::string cache_dir() {
  const std::string base = std::string(KORRIN_BINARY_DIR) + "/varnel_test_tmp";
  mkdir(base.c_str(), 0755);
  mkdir((base + "/programs").c_str(), 0755);
  return base + "/programs";
}

inline std::string private_dir() {
  char tmpl[] = "/tmp/varnel-programs-XXXXXX";
  const char* made = mkdtemp(tmpl);
  return made ? made : "";
}

}  // namespace coff_programs_detail

// Runs a command in `dir`; false (with what it printed in *why) when it fails.
inline bool run_in(const std::string& dir, const std::string& command, std::string* why) {
  const std::string out = run_command("cd '" + dir + "' && " + command + " 2>&1; echo \"status=$?\"");
  const size_t at = out.rfind("status=");
  if (at != std::string::npos && out.compare(at, 9, "status=0\n") == 0) return true;
  *why = command + ": " + out;
  return false;
}

namespace coff_programs_detail {

// The ELF file's machine made Korrin's (in the file's byte order).
inline bool make_korrin(const std::string& elf, std::string* why) {
  std::string bytes = ktest::read_file(elf);
  if (bytes.size() < 20 || bytes.compare(0, 4, "\x7f" "ELF") != 0) {
    *why = elf + " is no ELF file";
    return false;
  }
  const unsigned char korrin = 0x8c;
  const bool big = bytes[5] == 2;
  bytes[18] = static_cast<char>(big ? 0 : korrin);
  bytes[19] = static_cast<char>(big ? korrin : 0);
  ktest::write_file(elf, bytes);
  return true;
}

// A digest of a recipe and of the conversion tool it uses (a tool built anew makes the files anew).
inline std::string digest(const std::string& recipe, const std::string& tool) {
  struct stat st;
  const long long stamp = stat(tool.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : 0;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>()(recipe + "\n" + std::to_string(stamp)));
  return hex;
}

}  // namespace coff_programs_detail

// The tools an ARM program needs here, each one missing named in *missing.
inline bool have_arm_program_tools(std::string* missing) {
  missing->clear();
  for (const char* tool : {"arm-none-eabi-gcc", "arm-none-eabi-g++", "arm-none-eabi-objcopy"})
    if (!ktest::have_tool(tool)) *missing += std::string(missing->empty() ? "" : ", ") + tool;
  return missing->empty();
}

// The ARM program linked from `units` in their order (entry point main, no libraries), in the byte
// order asked for, `edit` applied to the ELF file, converted by `elf2vxcoff -v 3 -coff-names`.
// "" (and the reason in *why) when it cannot be made. `name` names the result; programs made
// with different edits need different names.
inline std::string arm_coff_program(const std::string& elf2vxcoff, const std::string& name,
                                    const std::vector<ARM_UNIT>& units, bool big, std::string* why,
                                    const ELF_EDIT& edit = nullptr) {
  namespace d = coff_programs_detail;
  std::string recipe = name + (big ? " EB" : " EL");
  for (const ARM_UNIT& u : units) recipe += "\n" + u.file + "\n" + u.options + "\n" + u.source;
  const std::string out = d::cache_dir() + "/" + name + (big ? "_EB_" : "_EL_") + d::digest(recipe, elf2vxcoff) + ".out";
  if (d::exists(out)) return out;
  const std::string dir = d::private_dir();
  if (dir.empty()) {
    *why = "no private folder";
    return "";
  }
  const std::string endian = big ? " -mbig-endian" : " -mlittle-endian";
  std::string objects;
  bool made = true;
  for (const ARM_UNIT& u : units) {
    ktest::write_file(dir + "/" + u.file, u.source);
    const bool cxx = u.file.size() > 4 && u.file.compare(u.file.size() - 4, 4, ".cpp") == 0;
    const std::string object = u.file + ".o";
    const std::string compiler = cxx ? "arm-none-eabi-g++ -fno-exceptions -fno-rtti" : "arm-none-eabi-gcc";
    made = made && run_in(dir, compiler + endian + " -c " + u.options + " -o " + object + " " + u.file, why);
    objects += " " + object;
  }
  made = made && run_in(dir, "arm-none-eabi-gcc" + endian + " -nostdlib -Wl,-e,main -o linked.elf" + objects, why) &&
         (!edit || edit(dir + "/linked.elf", dir, why)) &&
         run_in(dir, "arm-none-eabi-objcopy --remove-section .ARM.attributes linked.elf program.elf", why) &&
         d::make_korrin(dir + "/program.elf", why) &&
         run_in(dir, "'" + elf2vxcoff + "' -v 3 -coff-names program.elf program.out", why);
  if (made) std::rename((dir + "/program.out").c_str(), out.c_str());
  std::system(("rm -rf '" + dir + "'").c_str());
  if (!made) return "";
  return out;
}

// A shared Korrin program (folder as "k3000-le", name as "hello") converted the same way.
inline std::string shared_coff_program(const std::string& elf2vxcoff, const std::string& folder,
                                       const std::string& name, std::string* why) {
  namespace d = coff_programs_detail;
  const std::string out =
      d::cache_dir() + "/" + folder + "_" + name + "_" + d::digest(folder + "/" + name, elf2vxcoff) + ".out";
  if (d::exists(out)) return out;
  const std::string dir = d::private_dir();
  if (dir.empty()) {
    *why = "no private folder";
    return "";
  }
  const std::string in = std::string(KORRIN_SHARED_DIR) + "/programs/" + folder + "/" + name + ".out";
  const bool made = run_in(dir, "'" + elf2vxcoff + "' -v 3 -coff-names '" + in + "' program.out", why);
  if (made) std::rename((dir + "/program.out").c_str(), out.c_str());
  std::system(("rm -rf '" + dir + "'").c_str());
  return made ? out : "";
}

}  // namespace dw_test
