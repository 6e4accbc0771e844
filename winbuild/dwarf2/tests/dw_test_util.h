#pragma once
// Test support for the DWARF 2 tests: COFF fixtures that carry the
// hand-written DWARF sections (assembled at build time for both byte
// orders), and ELF wrappers that let llvm-dwarfdump read sections this
// library wrote.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/tests/run_command.h"
#include "tests/support/ktest.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_fixture.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/dw_die.h"
#include "winbuild/loader/dwarf_debug.h"

namespace dw_test {

using coff_fixture::File;
using coff_fixture::Reloc;
using coff_fixture::Section;
using coff_fixture::Symbol;

inline std::string order_name(bool big) { return big ? "EB" : "EL"; }

// The assembled bytes of one section of the sample.
inline std::vector<uint8_t> sample_section(bool big, const std::string& section) {
  return coff_test::read_bytes(std::string(VARNEL_DWARF_DATA) + "/sample_dwarf_" + order_name(big) + "." + section + ".bin");
}
inline std::string sample_object(bool big) {
  return std::string(VARNEL_DWARF_DATA) + "/sample_dwarf_" + order_name(big) + ".o";
}

// Symbol indexes of the DWARF fixture.
enum : uint32_t { DI_FILE = 0, DI_TEXT = 2, DI_DATA = 4, DI_GVAR = 6 };

inline Section debug_section(const std::string& name, std::vector<uint8_t> data) {
  Section s;
  s.name = name;
  s.flags = 0x10;  // copy section
  s.width = 8;
  s.data = std::move(data);
  return s;
}

// A program with code at 0x8000-0x805f, data at 0x9000 and the sample's DWARF
// sections. With relocations, .debug_info carries those a relocatable file
// has: addresses against the section symbols, subprogram and unit markers.
// `replaced` gives other bytes for some of the sections (by name, as ".debug_info").
inline File dwarf_program(bool big_target, bool big_host, bool with_relocs,
                          const std::map<std::string, std::vector<uint8_t>>& replaced = {}) {
  File f;
  f.big_host = big_host;
  f.flags = big_target ? 0x0200 : 0x0100;
  Section text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x8000;
  text.flags = 0x20;
  text.data.assign(0x60, 0);
  Section data;
  data.name = ".data";
  data.paddr = data.vaddr = 0x9000;
  data.flags = 0x40;
  data.data.assign(16, 0);
  Section info = debug_section(".debug_info", sample_section(big_target, "debug_info"));
  if (with_relocs) {
    std::vector<uint8_t> list = sample_section(big_target, "fixup_list");
    auto word = [&](size_t at) {
      return big_target ? (uint32_t(list[at]) << 24) | (uint32_t(list[at + 1]) << 16) | (uint32_t(list[at + 2]) << 8) | list[at + 3]
                        : (uint32_t(list[at + 3]) << 24) | (uint32_t(list[at + 2]) << 16) | (uint32_t(list[at + 1]) << 8) | list[at];
    };
    for (size_t at = 0; at + 8 <= list.size(); at += 8) {
      uint32_t offset = word(at), kind = word(at + 4);
      if (kind == 1) info.relocs.push_back({offset, DI_TEXT, 0, 0x11});
      if (kind == 2) info.relocs.push_back({offset, DI_DATA, 0, 0x11});
      if (kind == 3) {
        info.relocs.push_back({offset, DI_TEXT, 0, 0x5001});
        info.relocs.push_back({offset, 0, 0, 0x5000});
      }
      if (kind == 4) info.relocs.push_back({offset, 4, 0, 0x5002});
    }
    std::stable_sort(info.relocs.begin(), info.relocs.end(),
                     [](const Reloc& a, const Reloc& b) { return a.vaddr < b.vaddr; });
  }
  f.sections = {text,
                data,
                debug_section(".debug_abbrev", sample_section(big_target, "debug_abbrev")),
                debug_section(".debug_str", sample_section(big_target, "debug_str")),
                info,
                debug_section(".debug_line", sample_section(big_target, "debug_line")),
                debug_section(".debug_frame", sample_section(big_target, "debug_frame"))};
  Symbol file;
  file.name = ".file";
  file.scnum = -2;
  file.sclass = 103;
  file.has_aux = true;
  file.aux = coff_fixture::aux_file("main.c");
  Symbol text_sym;
  text_sym.name = ".text";
  text_sym.value = 0x8000;
  text_sym.scnum = 1;
  text_sym.sclass = 3;
  text_sym.has_aux = true;
  text_sym.aux = coff_fixture::aux_section(0x60, 0, 0);
  Symbol data_sym = text_sym;
  data_sym.name = ".data";
  data_sym.value = 0x9000;
  data_sym.scnum = 2;
  data_sym.aux = coff_fixture::aux_section(16, 0, 0);
  Symbol gvar;
  gvar.name = "_gvar";
  gvar.value = 0x9000;
  gvar.scnum = 2;
  gvar.type = 4;
  gvar.sclass = 2;
  f.symbols = {file, text_sym, data_sym, gvar};
  for (Section& s : f.sections) {
    auto it = replaced.find(s.name);
    if (it != replaced.end()) s.data = it->second;
  }
  return f;
}

// Whether elf_with_sections and llvm-dwarfdump can run here; the tools missing are named in
// `missing` (each looked up, so that a skip names them all).
inline bool have_dwarfdump_tools(std::string* missing) {
  missing->clear();
  for (const char* tool : {"arm-none-eabi-as", "arm-none-eabi-objcopy", "llvm-dwarfdump"})
    if (!ktest::have_tool(tool)) *missing += std::string(missing->empty() ? "" : ", ") + tool;
  return missing->empty();
}

// An ELF object of the target's byte order holding the given DWARF sections
// (name, bytes), for llvm-dwarfdump.
inline std::string elf_with_sections(const coff_test::TempDir& dir, bool big,
                                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& sections) {
  std::string empty = dir.file("empty.s");
  coff_test::write_bytes(empty, {});
  std::string object = dir.file("wrapped.o");
  std::string cmd = "arm-none-eabi-as -" + order_name(big) + " -o " + object + " " + empty;
  std::string objcopy = "arm-none-eabi-objcopy";
  for (const auto& s : sections) {
    std::string bin = dir.file(s.first.substr(1) + ".bin");
    coff_test::write_bytes(bin, s.second);
    objcopy += " --add-section " + s.first + "=" + bin;
  }
  run_command(cmd + " && " + objcopy + " " + object + " 2>&1");
  return object;
}

// A new section of the file holding the given bytes, its cursor at 0.
inline VARNEL::COFF_SECTION* section_with(VARNEL::COFF_FILE& f, const char* name, const std::vector<uint8_t>& bytes) {
  VARNEL::COFF_SECTION* s = f.new_section(name);
  s->write_bytes(bytes.data(), bytes.size());
  s->seek(0);
  return s;
}

inline std::vector<uint8_t> bytes_of(VARNEL::COFF_SECTION* s) {
  return std::vector<uint8_t>(s->raw_data(), s->raw_data() + s->data_size());
}
inline std::vector<uint8_t> bytes_of(VARNEL::COFF_FILE& f, const char* name) { return bytes_of(f.section_named(name)); }

// The DWARF sections of a COFF file in an ELF object that llvm-dwarfdump reads.
inline std::string dwarf_object(const coff_test::TempDir& dir, VARNEL::COFF_FILE& f, bool big) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sections;
  for (const char* name : {".debug_abbrev", ".debug_info", ".debug_str", ".debug_line", ".debug_ranges", ".debug_loc",
                           ".debug_line_str", ".debug_str_offsets", ".debug_addr", ".debug_rnglists", ".debug_loclists"})
    if (f.section_named(name)) sections.emplace_back(name, bytes_of(f, name));
  return elf_with_sections(dir, big, sections);
}

// What llvm-dwarfdump --verify says of an object where it finds errors, "" where it finds none.
inline std::string verify_errors(const std::string& object) {
  const std::string verify = run_command("llvm-dwarfdump --verify " + object + " 2>&1");
  return verify.find("No errors.") != std::string::npos ? "" : verify;
}

// The type of the variable of that name among the file's symbols, as the export left it (null
// where there is none).
inline VARNEL::TYPE* variable_type(VARNEL::COFF_FILE& f, const char* name) {
  ::SLIST symbols(nullptr);
  f.dwarf()->collect_symbols(symbols);
  for (::SLIST::NODE* n = symbols.begin(); n; n = n->next) {
    VARNEL::DWARF_SYMBOL* s = static_cast<VARNEL::DWARF_SYMBOL*>(n->item);
    if (!s->is_variable() || !s->has_name() || std::string(s->name()) != name) continue;
    VARNEL::DW_DIE_ATTR* type = s->die->find_attr(VARNEL::DW_AT_type);
    return type ? type->type_ref() : nullptr;
  }
  return nullptr;
}

// A message as one line: the reporter wraps long ones.
inline std::string unwrapped(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
  }
  return out;
}

// The rows of llvm-dwarfdump's line tables: "address line column file" per row.
inline std::string dwarfdump_rows(const std::string& object) {
  std::string out = run_command("llvm-dwarfdump --debug-line " + object);
  std::string rows;
  size_t at = 0;
  while ((at = out.find("\n0x0000000000", at)) != std::string::npos) {
    size_t end = out.find('\n', at + 1);
    std::string line = out.substr(at + 1, end - at - 1);
    char addr[32];
    unsigned ln = 0, col = 0, file = 0;
    if (std::sscanf(line.c_str(), "%31s %u %u %u", addr, &ln, &col, &file) == 4)
      rows += std::string(addr) + " " + std::to_string(ln) + " " + std::to_string(col) + " " + std::to_string(file) +
              (line.find("end_sequence") != std::string::npos ? " end" : "") + "\n";
    at = end;
  }
  return rows;
}

}  // namespace dw_test
