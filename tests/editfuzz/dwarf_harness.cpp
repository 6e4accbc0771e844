// The DWARF editor's edit fuzzer: random sequences of the editor's edits on the corpus
// (editfuzz.h): entries made, deleted, moved, copied and retagged, attributes set and deleted, line
// rows and files, call-frame rows and descriptions moved to another section, location and range
// lists, macros, new units, the editor's settings and whole-file clean-ups, and saves of the DWARF
// alone or of the file, with edits after them.
//
// Entries are named by their index in a walk of every unit's tree (the order the editor keeps), so
// that a reproducer replays the same edits.
//
// The judges of a save:
//   - the whole model: the file read back holds what the model held at the save (dwarf_model:
//     every entry with its tag and attributes, every line row and file, every frame rule, every
//     macro), save for what the save derives (listed below); read back, the editor reports no error;
//     read anew and saved again unedited, the file is written to the same bytes, or to bytes that
//     differ only in the order of what a save makes anew (dwarf_resave_difference);
//   - the rest of the file: a save of the DWARF changes nothing else of it (outside_dwarf_view: the
//     sections, symbols, relocations, segments and groups as the ELF harness judges them, but for
//     the DWARF and what its save derives);
//   - what each edit did, looked for in the file by the entry's path at the save (an entry keeps
//     its expectations through later edits that move it or others);
//   - a refusal: one of the list (kRefusals) with the sections and the model as they were, after
//     which the edits it names are undone and the save made again; that save must succeed and
//     write what a fresh read of the input, taken through the same edits and undos without the
//     refused save, writes (the twin); a refusal not on the list is a finding;
//   - the peers (judge_elf): readelf, llvm-dwarfdump --verify (no more errors of any kind than of
//     the input), the link and the run.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_test_util.h"
#include "tests/editfuzz/corpus.h"
#include "tests/editfuzz/dwarf_judges.h"
#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/of_session.h"
#include "tests/support/ktest.h"

using namespace DWE;

namespace editfuzz {
namespace {

// ---------------------------------------------------------------- walking a file's DWARF

// Every entry of the editor's .debug_info sections in tree order.
std::vector<DW_INFO_DIE*> all_dies(DWARF_EDITOR* ed) {
  std::vector<DW_INFO_DIE*> out;
  for (unsigned i = 0; i < ed->infonum(); ++i)
    if (DW_INFO* info = ed->debug_info(i)) info->for_each_die([&](DW_INFO_DIE* d) { out.push_back(d); });
  return out;
}

// Every unit of every .debug_info section, in order.
std::vector<DW_INFO_CU*> all_units(DWARF_EDITOR* ed) {
  std::vector<DW_INFO_CU*> out;
  for (unsigned i = 0; i < ed->infonum(); ++i)
    if (DW_INFO* info = ed->debug_info(i))
      for (uint32_t c = 0; c < info->cunum(); ++c) out.push_back(info->cu(c));
  return out;
}

// Every line program, in order (each paired with its unit).
std::vector<DW_LINE_CU*> all_line_units(DWARF_EDITOR* ed) {
  std::vector<DW_LINE_CU*> out;
  for (unsigned i = 0; i < ed->linenum(); ++i)
    if (DW_LINE* line = ed->debug_line(i))
      for (uint32_t c = 0; c < line->cunum(); ++c) out.push_back(line->cu(c));
  return out;
}

std::vector<DW_MACINFO_CU*> all_macro_units(DWARF_EDITOR* ed) {
  std::vector<DW_MACINFO_CU*> out;
  for (unsigned i = 0; i < ed->macinfonum(); ++i)
    if (DW_MACINFO* m = ed->debug_macinfo(i))
      for (uint32_t c = 0; c < m->cunum(); ++c) out.push_back(m->cu(c));
  return out;
}

std::vector<DW_FRAME::FDE*> all_fdes(DWARF_EDITOR* ed) {
  std::vector<DW_FRAME::FDE*> out;
  for (unsigned i = 0; i < ed->framenum(); ++i)
    if (DW_FRAME* f = ed->debug_frame(i))
      for (DW_FRAME::FDE* fde : f->fdes()) out.push_back(fde);
  return out;
}

// The entries of the tree by the path a save keeps: the unit's place among the units that have
// entries (one left without is not written), the root's place, then the place among the children
// at each level ("2/0/5/1").
class PATHS {
 public:
  explicit PATHS(DWARF_EDITOR* ed) {
    for (DW_INFO_CU* cu : all_units(ed)) {
      if (cu->roots().empty()) continue;
      const std::string unit = std::to_string(units.size());
      units.push_back(cu);
      for (size_t r = 0; r < cu->roots().size(); ++r) walk(cu->roots()[r], unit + "/" + std::to_string(r));
    }
  }
  // "" for an entry that is not in the tree (deleted, or in a unit without entries).
  std::string of(const DW_INFO_DIE* d) const {
    const auto it = index_.find(d);
    return it == index_.end() ? "" : entries[it->second].second;
  }
  int unit(const DW_INFO_CU* cu) const {
    const auto it = std::find(units.begin(), units.end(), cu);
    return it == units.end() ? -1 : static_cast<int>(it - units.begin());
  }
  std::vector<std::pair<DW_INFO_DIE*, std::string>> entries;  // tree order
  std::vector<DW_INFO_CU*> units;                             // those with entries

 private:
  void walk(DW_INFO_DIE* top, const std::string& path) {
    std::vector<std::pair<DW_INFO_DIE*, std::string>> stack{{top, path}};
    while (!stack.empty()) {
      const auto e = stack.back();
      stack.pop_back();
      index_[e.first] = entries.size();
      entries.push_back(e);
      std::vector<std::pair<DW_INFO_DIE*, std::string>> children;
      unsigned k = 0;
      for (DW_INFO_DIE* c = e.first->children(); c; c = c->next_sib()) children.push_back({c, e.second + "/" + std::to_string(k++)});
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  std::unordered_map<const DW_INFO_DIE*, size_t> index_;
};

// A file's DWARF read anew, for the checks of the saved file.
struct READ_BACK {
  DWARF_EDITOR ed;
  explicit READ_BACK(OFE::OBJECT_FILE* f) : ed(f) { ed.load(); }
};

// The text of one line row, the fields an edit sets (of an end-of-sequence row, which takes the
// rest from the row before it, its address).
std::string row_text(const Dwarf32_LState& r) {
  char buf[128];
  if (r.end_sequence) {
    std::snprintf(buf, sizeof buf, "%llx end", static_cast<unsigned long long>(r.address));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%llx f%u l%d c%u s%u", static_cast<unsigned long long>(r.address), r.file, r.line,
                r.column, r.is_stmt);
  return buf;
}

// ---------------------------------------------------------------- the whole model
//
// What the save derives (the one list of it), which the model's lines leave out or give as the save
// makes it:
//   - offsets and sizes: of units, entries, line programs, lists, macros and frame records
//     (references are compared by the path of the entry they name, lists and expressions by what
//     they hold);
//   - forms, abbreviation codes, and the order of an entry's attributes;
//   - DW_AT_sibling (written from the tree), DW_AT_stmt_list, DW_AT_macro_info and
//     DW_AT_GNU_locviews (the offsets of the program, the macros and the views the save lays out);
//     the views of a list that no DW_AT_GNU_locviews names (not written);
//   - the producer of every unit, which is the editor's tool name when it has one;
//   - the version of every unit and line program, which is the editor's;
//   - a unit without entries, with its line program and macros (not written);
//   - the header of a line program (instruction length, line base and range, opcode base); at
//     version 2 the prologue_end, epilogue_begin and isa of its rows, for which a version 2
//     program has no opcodes;
//   - what an end-of-sequence row holds besides its address; a sequence of its end row alone (a
//     reader drops it); in a linked file, the code section of a sequence (found from its address);
//   - the base-address and end entries of location and range lists (the addresses of the others
//     are compared as the absolute addresses they give);
//   - in a relocatable file, the symbol an address is relative to where the model holds none (an
//     address made in memory: kAnySymbol);
//   - the common information entries of the frame descriptions (the save merges equal ones), the
//     alignment factors, and a frame row that changes no rule;
//   - the lookup sections (.debug_aranges, .debug_pubnames, .debug_pubtypes), made anew from the
//     entries;
//   - where strings are kept (.debug_str or in the entries).

// In the model's lines, a symbol the save chooses: any symbol of the file read back matches it.
const char* const kAnySymbol = "@*";

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The symbol a relocation of an address names (in a relocatable file), by name, or by its section
// for a section symbol or one the editor makes.
std::string symbol_text(OFE::OF_SYMBOL* s) {
  if (!s) return "@none";
  const std::string name = s->name();
  if (name.empty() || name.compare(0, std::strlen(DWARF_EDITOR::producer_prefix()), DWARF_EDITOR::producer_prefix()) == 0)
    return std::string("@[") + (s->section() ? s->section()->name() : "?") + "]";
  return "@" + name;
}

// An expression: its operations with the entries it names as their paths (the offsets it holds for
// them are the save's), and the symbol of its address operand.
std::string expression_text(DWARF_EDITOR* ed, DATA_MAP* block, const std::vector<DW_INFO_DIE*>* dies, const PATHS& paths) {
  if (!block) return "";
  const uint32_t size = std::min(block->size(), block->mempoolsz());
  const uint8_t* bytes = block->mempool();
  std::string t;
  if (dies && !dies->empty()) {
    DATA_MAP out;
    out.set_endian(block->get_endian());
    const bool whole = ed->transcode_expression(bytes, size, &out, [](const DW_EXPR_OPERAND& o) {
      return o.kind == EXPR_ADDR ? o.value : 0;
    });
    if (!whole) t = "(not understood)";
    for (uint32_t i = 0; i < std::min(out.size(), out.mempoolsz()); ++i) t += (i ? "." : "") + hex(out.mempool()[i]);
    t += " naming";
    for (DW_INFO_DIE* d : *dies) t += " " + (d ? (paths.of(d).empty() ? std::string("gone") : paths.of(d)) : "none");
    return t;
  }
  for (uint32_t i = 0; i < size; ++i) t += (i ? "." : "") + hex(bytes[i]);
  return t;
}

// A list: its address entries, each with the symbol its addresses are relative to, its views (when
// the entry's DW_AT_GNU_locviews names them) and its expression.
std::string list_text(DWARF_EDITOR* ed, DW_LOC_LIST* list, bool views, bool relocatable, const PATHS& paths) {
  if (!list) return "none";
  std::string t;
  for (DW_LOC_LIST::ENTRY* e : list->entries()) {
    if (e->is_base() || e->is_end()) continue;
    t += " [" + hex(e->low_pc_m) + "," + hex(e->high_pc_m) + ")";
    if (relocatable) t += e->range_symbol ? symbol_text(e->range_symbol) : kAnySymbol;
    if (views) t += " v" + hex(e->view_begin) + "-" + hex(e->view_end);
    // (An entry without an expression is written with an empty one.)
    const std::string expression = expression_text(ed, e->block_m, &e->expr_dies, paths);
    if (!expression.empty()) {
      t += " " + expression;
      if (relocatable) t += e->operand_known ? symbol_text(e->operand_symbol) : kAnySymbol;
    }
  }
  return t;
}

std::string attribute_value(DWARF_EDITOR* ed, DW_INFO_DIE* d, DW_INFO_DIE::ATTR* a, bool relocatable, const PATHS& paths) {
  switch (a->value_class) {
    case AV_STRING: return std::string("s:") + (a->string() ? a->string() : "");
    case AV_DIEREF: return "r:" + (a->die() ? (paths.of(a->die()).empty() ? std::string("gone") : paths.of(a->die())) : "none");
    case AV_CUREF: {
      const int u = a->unit() ? paths.unit(a->unit()) : -1;
      return "u:" + (u < 0 ? std::string("gone") : std::to_string(u));
    }
    case AV_BLOCK: {
      std::string t = "b:" + expression_text(ed, a->block(), a->expr_dies, paths);
      if (relocatable) t += a->symbol_known ? symbol_text(a->symbol) : kAnySymbol;
      return t;
    }
    case AV_LOCLIST:
    case AV_RANGELIST:
      return "l:" + list_text(ed, a->list(),
                              a->list() && a->list()->has_views() && d->has_attr(DW_AT_GNU_locviews) &&
                                  d->views_list() == a->list(),
                              relocatable, paths);
    case AV_FLAG: return a->value ? "f:1" : "f:0";
    case AV_ADDR:
      // (An address made in memory has no symbol yet: the save relocates it as it sees fit.)
      return "a:" + hex(a->value) + (!relocatable ? "" : a->symbol_known ? symbol_text(a->symbol) : kAnySymbol);
    default: return "n:" + hex(a->value);
  }
}

// A line row: its address, file, line, column and flags; of an end-of-sequence row its address.
std::string row_line(const Dwarf32_LState& r, bool version3) {
  if (r.end_sequence) return hex(r.address) + " end";
  std::string t = hex(r.address) + " f" + std::to_string(r.file) + " l" + std::to_string(r.line) + " c" +
                  std::to_string(r.column) + " stmt" + std::to_string(r.is_stmt) + " bb" + std::to_string(r.basic_block);
  if (version3)
    t += " pe" + std::to_string(r.prologue_end) + " eb" + std::to_string(r.epilogue_begin) + " isa" + std::to_string(r.isa);
  if (r.discriminator) t += " disc" + std::to_string(r.discriminator);
  return t;
}

// A line program: its directories and files, each row of each sequence, and how many rows it has.
void line_program_lines(DW_LINE_CU* l, const std::string& key, bool version3, bool linked, std::vector<std::string>& out) {
  const size_t first = out.size();
  for (uint32_t i = 1; i < l->dirnum(); ++i) out.push_back(key + " dir " + std::to_string(i) + " " + l->include_directories()[i]);
  for (uint32_t i = 1; i < l->filenum(); ++i) {
    const DW_LINE_CU::FILE_RECORD* f = l->file(i);
    out.push_back(key + " file " + std::to_string(i) + " " + f->name + " d" + std::to_string(f->dir_idx) + " t" +
                  hex(f->mod_tstamp) + " n" + hex(f->file_length));
  }
  for (const auto& seq : l->sequences()) {
    const std::vector<Dwarf32_LState>& rows = seq.second->line_entries;
    // Each run of rows up to its end is one sequence of the program.
    for (size_t begin = 0; begin < rows.size();) {
      size_t end = begin;
      while (end < rows.size() && !rows[end].end_sequence) ++end;
      if (end == rows.size()) --end;  // (a sequence without its end is refused before the save)
      if (end > begin || !rows[begin].end_sequence) {
        const std::string where = key + " sequence " + (linked ? std::string() : std::string(seq.first ? seq.first->name() : "(none)") + " ") +
                                  "@" + hex(rows[begin].address) + " #";
        for (size_t k = begin; k <= end; ++k) out.push_back(where + std::to_string(k - begin) + " " + row_line(rows[k], version3));
      }
      begin = end + 1;
    }
  }
  size_t rows = 0;
  for (size_t i = first; i < out.size(); ++i) rows += out[i].find(" sequence ") != std::string::npos;
  out.push_back(key + " has " + std::to_string(rows) + " rows");
}

std::string frame_state_text(const DW_FRAME::DW_FRAME_STATE& s) {
  std::string t = s.cfa_is_expr ? " cfa expr" : " cfa r" + std::to_string(s.cfa_reg) + (s.cfa_offset < 0 ? "-" : "+") +
                                                    hex(static_cast<uint64_t>(s.cfa_offset < 0 ? -s.cfa_offset : s.cfa_offset));
  if (s.cfa_is_expr)
    for (uint8_t b : s.cfa_expr) t += "." + hex(b);
  for (size_t r = 0; r < s.reg_locs.size(); ++r) {
    const DW_FRAME::DW_REG_LOC& l = s.reg_locs[r];
    if (l.tp == DW_FRAME::RL_UNINIT) continue;
    t += " r" + std::to_string(r) + ":" + std::to_string(l.tp) + ":" + std::to_string(l.scalar);
    for (uint8_t b : l.expr) t += "." + hex(b);
  }
  return t;
}

}  // namespace

std::vector<std::string> dwarf_model(DWARF_EDITOR* ed, bool as_saved) {
  std::vector<std::string> out;
  // The line and macro models pair their programs with the units when they are made.
  for (unsigned i = 0; i < ed->linenum(); ++i) ed->debug_line(i);
  for (unsigned i = 0; i < ed->macinfonum(); ++i) ed->debug_macinfo(i);
  const bool relocatable = ed->ofile()->file_type() == 1;
  const PATHS paths(ed);
  const char* tool = as_saved ? nullptr : ed->tool_name();
  for (size_t u = 0; u < paths.units.size(); ++u) {
    DW_INFO_CU* cu = paths.units[u];
    out.push_back("unit " + std::to_string(u) + " in " + cu->section()->name() + " version " +
                  std::to_string(as_saved ? cu->dwarf_version() : ed->dwarf_version()) + " address size " +
                  std::to_string(cu->addr_size()));
  }
  for (const auto& e : paths.entries) {
    DW_INFO_DIE* d = e.first;
    const std::string at = "entry " + e.second + " ";
    out.push_back(at + d->tag_name(d->tag()));
    const bool root = d->parent() == nullptr;
    bool producer = false;
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->code == DW_AT_sibling || a->code == DW_AT_stmt_list || a->code == DW_AT_macro_info ||
          a->code == DW_AT_GNU_locviews)
        continue;
      std::string value = attribute_value(ed, d, a, relocatable, paths);
      if (a->code == DW_AT_producer && root && tool) {
        value = std::string("s:") + tool;
        producer = true;
      }
      out.push_back(at + d->attr_id_name(a->code) + "=" + value);
    }
    if (root && tool && !producer) out.push_back(at + d->attr_id_name(DW_AT_producer) + "=s:" + tool);
  }
  // The line programs, by the unit that has each (none: by their place among those).
  const bool linked = !relocatable;
  unsigned unpaired = 0;
  for (DW_LINE_CU* l : all_line_units(ed)) {
    DW_INFO_CU* cu = l->debug_info_cu();
    if (cu && paths.unit(cu) < 0) continue;  // goes with its unit
    const std::string key = cu ? "lines " + std::to_string(paths.unit(cu)) : "lines - " + std::to_string(unpaired++);
    const uint16_t version = as_saved ? l->header().version : ed->dwarf_version();
    line_program_lines(l, key, version > 2, linked, out);
  }
  for (DW_FRAME::FDE* f : all_fdes(ed)) {
    std::string head = "frame fde " + hex(f->header.initial_location) + "+" + hex(f->header.address_range) + " of " +
                       (f->section ? f->section->name() : "(none)");
    if (f->cie) {
      head += " ra r" + std::to_string(f->cie->header.return_address_register) + " " + f->cie->header.augmentation;
      for (uint8_t b : f->cie->raw) head += "." + hex(b);
    }
    if (!f->raw.empty()) {
      for (uint8_t b : f->raw) head += "." + hex(b);
      out.push_back(head);
      continue;
    }
    // The rule in force from each address on: a row that changes nothing says nothing, and of two
    // rows at one address the later one holds.
    std::vector<std::pair<uint64_t, std::string>> states{{f->header.initial_location, frame_state_text(f->initial_state)}};
    for (const DW_FRAME::DW_FRAME_STATE& r : f->table) {
      const std::string t = frame_state_text(r);
      if (states.back().first == r.address) states.pop_back();
      if (states.empty() || states.back().second != t) states.emplace_back(r.address, t);
    }
    for (const auto& s : states) out.push_back(head + " @" + hex(s.first) + s.second);
  }
  unpaired = 0;
  std::unordered_set<const DW_MACINFO_CU*> paired;
  for (DW_INFO_CU* cu : all_units(ed))
    if (cu->debug_macinfo()) paired.insert(cu->debug_macinfo());
  auto macros = [&](DW_MACINFO_CU* m, const std::string& key) {
    size_t k = 0;
    for (const Dwarf32_MacEntry& e : m->entries())
      out.push_back(key + " #" + std::to_string(k++) + " " + std::to_string(e.mactype) + " " + hex(e.op1) + " " +
                    (Dwarf32_MacEntry::has_text(e.mactype) ? e.text : hex(e.op2)));
  };
  for (size_t u = 0; u < paths.units.size(); ++u)
    if (DW_MACINFO_CU* m = paths.units[u]->debug_macinfo()) macros(m, "macros " + std::to_string(u));
  for (DW_MACINFO_CU* m : all_macro_units(ed))
    if (!paired.count(m)) macros(m, "macros - " + std::to_string(unpaired++));
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// A line without the symbols its addresses name.
std::string without_symbols(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '@' || (i > 0 && line[i - 1] == ' ')) {
      out += line[i];
      continue;
    }
    while (i + 1 < line.size() && line[i + 1] != ' ') ++i;
  }
  return out;
}

// What differs between two sorted lists of lines: the first few lines only one of them holds (a
// line of `want` that leaves a symbol to the save matches the line of `got` that has one).
std::string differences(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<std::string> lost, added;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(lost));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(added));
  for (auto l = lost.begin(); l != lost.end();) {
    auto match = l->find(kAnySymbol) == std::string::npos
                     ? added.end()
                     : std::find_if(added.begin(), added.end(),
                                    [&](const std::string& a) { return without_symbols(a) == without_symbols(*l); });
    if (match == added.end()) {
      ++l;
      continue;
    }
    added.erase(match);
    l = lost.erase(l);
  }
  std::string text;
  for (size_t i = 0; i < lost.size() && i < 4; ++i) text += "\n    lost:  " + lost[i];
  for (size_t i = 0; i < added.size() && i < 4; ++i) text += "\n    added: " + added[i];
  if (lost.size() + added.size() > 8) text += "\n    (" + std::to_string(lost.size() + added.size()) + " in all)";
  return text;
}

void null_dumps(DWARF_EDITOR* ed) {
  FHM_FILE* null = fhm_open("/dev/null", "w");
  if (!null) return;
  ed->save_text(null);
  ed->save_xml(null);
  fhm_close(null);
}

// The sections of a file, in order: name (the second of a name as "NAME#2") and bytes.
std::vector<std::pair<std::string, std::string>> sections_of(const std::string& path,
                                                             std::map<std::string, uint32_t>* types = nullptr) {
  std::vector<std::pair<std::string, std::string>> out;
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!f) return out;
  OFE::OF_SECTION_TABLE* t = f->section_table();
  std::map<std::string, unsigned> seen;
  for (unsigned i = 0; t && i < t->scnnum(); ++i)
    if (OFE::OF_SECTION* s = t->section(i)) {
      const unsigned n = ++seen[s->name()];
      out.push_back({std::string(s->name()) + (n > 1 ? "#" + std::to_string(n) : ""), section_bytes(s)});
      if (types && f->format() == OFE::OFF_ELF) (*types)[out.back().first] = static_cast<OFE::ELF_SECTION*>(s)->type();
    }
  delete f;
  return out;
}

// What a second file holds otherwise than a first beyond the order of what a DWARF save makes anew
// at every save where it needs it (sections, the section symbols and relocation sections they
// take, group members): "" when the model of the file is the same (model_view) and the bytes
// differ only in the tables that hold that order (the symbol and string tables, the relocation
// tables, which name symbols by their index, and the groups' member lists).
std::string differences_beyond_order(const std::string& first, const std::string& second) {
  OFE::OBJECT_FILE* a = OFE::OBJECT_FILE::new_OBJECT_FILE(first.c_str());
  OFE::OBJECT_FILE* b = OFE::OBJECT_FILE::new_OBJECT_FILE(second.c_str());
  VIEW_OPTIONS written;
  written.as_written = true;
  const std::string view = a && b ? view_differences(model_view(a, written), model_view(b, written)) : " (not read)";
  delete a;
  delete b;
  if (!view.empty()) return view;
  std::map<std::string, uint32_t> types;
  const std::vector<std::pair<std::string, std::string>> x = sections_of(first, &types), y = sections_of(second);
  const std::map<std::string, std::string> xm(x.begin(), x.end()), ym(y.begin(), y.end());
  std::string text;
  for (const auto& s : ym) {
    const auto was = xm.find(s.first);
    if (was != xm.end() && was->second == s.second) continue;
    const uint32_t type = was == xm.end() ? 0 : types[s.first];
    if (type != OFE::SHT_SYMTAB && type != OFE::SHT_STRTAB && type != OFE::SHT_REL && type != OFE::SHT_RELA &&
        type != OFE::SHT_GROUP)
      text += " " + s.first + (was == xm.end() ? " (only in the second)" : " (its bytes)");
  }
  return text;
}

// How the sections of two files differ: those of one only, those whose bytes differ, their order.
std::string section_differences(const std::string& path, const std::string& other) {
  const std::vector<std::pair<std::string, std::string>> a = sections_of(path), b = sections_of(other);
  const std::map<std::string, std::string> am(a.begin(), a.end()), bm(b.begin(), b.end());
  std::string text;
  for (const auto& s : b) {
    const auto was = am.find(s.first);
    if (was == am.end())
      text += " " + s.first + " (only in the second)";
    else if (was->second != s.second)
      text += " " + s.first + " (" + std::to_string(was->second.size()) + " bytes, then " + std::to_string(s.second.size()) + ")";
  }
  for (const auto& s : a)
    if (!bm.count(s.first)) text += " " + s.first + " (only in the first)";
  if (text.empty()) {
    std::vector<std::string> an, bn;
    for (const auto& s : a) an.push_back(s.first);
    for (const auto& s : b) bn.push_back(s.first);
    text = an == bn ? " the file's headers" : " the order of the sections";
  }
  return text;
}

// ---------------------------------------------------------------- the rest of the file
//
// A DWARF save writes the DWARF sections and nothing else: the rest of the file (sections,
// symbols, relocations, segments, groups, the dynamic linking information) is judged as the ELF
// and VX-COFF harnesses judge it (model_view), and must be what it was before the save. What the
// save derives is left out of the lines: the DWARF sections, their relocation sections and
// relocations, the symbols in them and those the editor makes ("__VX_DW..."), the groups it makes
// for subsections (named after them) and the DWARF members of the groups it adds them to, and a
// section symbol it makes for a code section its relocations name.

bool dwarf_named(const std::string& name) {
  for (const char* prefix : {".debug", ".rel.debug", ".rela.debug", "__VX_DW"})
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

// The word after `key` in a line ("" when the line has none).
std::string field(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return line.substr(from, line.find(' ', from) - from);
}

// A line of model_view as a DWARF save leaves it, "" for a line of what the save derives.
std::string outside_dwarf_line(const std::string& line) {
  std::istringstream words(line);
  std::string kind, name;
  words >> kind >> name;
  if (kind == "section" && dwarf_named(name)) return "";
  if (kind == "reloc") {
    // ELF: "reloc .rel.x of .x at=..."; VX-COFF: "reloc of .x at=...".
    const std::string target = name == "of" ? field(line, "reloc of ") : field(line, " of ");
    return dwarf_named(name) || dwarf_named(target) ? "" : line;
  }
  if (kind == "symbol") {
    // ELF: "symbol symtab NAME value=..."; VX-COFF: "symbol NAME value=..."; a section symbol's
    // name is "(section NAME)".
    const size_t from = name == "symtab" || name == "dynsym" ? 8 + name.size() : 7;
    std::string symbol = line.substr(from, line.find(" value=") - from);
    if (symbol.compare(0, 9, "(section ") == 0) symbol = symbol.substr(9, symbol.size() - 10);
    return dwarf_named(symbol) || dwarf_named(field(line, " in=")) ? "" : line;
  }
  if (kind == "group") {
    if (dwarf_named(name) || dwarf_named(field(line, " signature="))) return "";
    std::string kept = "group " + name;
    for (std::string w; words >> w;)
      if (!dwarf_named(w)) kept += " " + w;
    return kept;
  }
  return line;
}

}  // namespace

std::function<void(OFE::OBJECT_FILE*)> planted_in_dwarf_saves;

std::vector<std::string> outside_dwarf_view(OFE::OBJECT_FILE* f) {
  VIEW_OPTIONS o;
  // (The dynamic linking information as the model has read it: the view reads nothing new.)
  OFE::ELF_FILE* elf = f->format() == OFE::OFF_ELF ? f->ELF_api() : nullptr;
  o.dynamic = !elf || elf->has_dynamic_db();
  std::vector<std::string> out;
  for (const std::string& line : model_view(f, o)) {
    const std::string kept = outside_dwarf_line(line);
    if (!kept.empty()) out.push_back(kept);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string outside_dwarf_differences(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // A section symbol the save made for its relocations is derived.
  std::vector<std::string> made;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
  std::vector<std::string> kept = before;
  for (const std::string& m : made)
    if (m.compare(0, 7, "symbol ") == 0 && m.find(" (section ") != std::string::npos && m.find(" type=3 ") != std::string::npos)
      kept.push_back(m);
  std::sort(kept.begin(), kept.end());
  return view_differences(kept, after);
}

namespace {

// The file read back: what differs from the model (with `dumps`, after its text and XML dumps,
// which read what the model's lines do not), and the error the editor reports reading it.
std::string read_back_differences(const std::vector<std::string>& model, const std::string& path, bool dumps) {
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!f) return "the file saved is not read";
  std::string text;
  {
    DWARF_EDITOR ed(f);
    ed.load();
    text = differences(model, dwarf_model(&ed, true));
    if (dumps) null_dumps(&ed);
    if (ed.error_is_set()) text += "\n    the editor reports reading it: " + std::string(ed.error_msg());
  }
  delete f;
  return text;
}

}  // namespace

std::string dwarf_model_differences(const std::vector<std::string>& model, const std::string& path) {
  return read_back_differences(model, path, false);
}

std::string dwarf_files_differences(const std::string& first, const std::string& second) {
  std::vector<std::string> model;
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(first.c_str());
  if (!f) return "the first file is not read";
  {
    DWARF_EDITOR ed(f);
    ed.load();
    model = dwarf_model(&ed, true);
  }
  delete f;
  return read_back_differences(model, second, false);
}

std::string dwarf_resave_difference(const std::string& path, bool relocatable, bool use_debug_str, const std::string& again,
                                    std::string* otherwise) {
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!f) return "the file saved is not read";
  std::string why;
  {
    DWARF_EDITOR ed(f);
    ed.load();
    ed.set_use_debug_str(use_debug_str);
    if (ed.save(relocatable) != 0)
      why = std::string("the editor refuses to save it again: ") + ed.error_msg();
    else if (planted_in_dwarf_saves)
      planted_in_dwarf_saves(f);
  }
  if (why.empty() && f->save_obj(again.c_str()) != 0) why = std::string("the file is not saved again: ") + f->error_text();
  delete f;
  if (!why.empty()) return why;
  if (file_bytes(path) == file_bytes(again)) return "";
  const std::string sections = section_differences(path, again);
  const std::string dwarf = dwarf_files_differences(path, again);
  if (!dwarf.empty()) return "read anew and saved again unedited, the file holds other DWARF (" + sections.substr(1) + "):" + dwarf;
  const std::string beyond = differences_beyond_order(path, again);
  if (!beyond.empty())
    return "read anew and saved again unedited, the same DWARF is written with other bytes (" + sections.substr(1) + "):" + beyond;
  if (otherwise) *otherwise = sections;
  return "";
}

// ---------------------------------------------------------------- addresses, as llvm-dwarfdump decodes them
//
// Of every entry, the addresses its attributes hold (DW_AT_low_pc, DW_AT_high_pc, ...), the ranges
// of its range list and those of its location lists, as the model holds them and as llvm-dwarfdump
// decodes the saved file (the base address of a list entry is the unit's, or that of the
// base-address entry before it, added without wrapping): equal. A relocatable file is compared
// after the link the harness makes of it, each address where the link placed its section (found
// from the named symbols the section defines).

namespace {

// The sections of a file by the keys of DWARF_RANGE ("NAME", "NAME#2").
std::unordered_map<const OFE::OF_SECTION*, std::string> section_keys(OFE::OBJECT_FILE* f) {
  std::unordered_map<const OFE::OF_SECTION*, std::string> out;
  OFE::OF_SECTION_TABLE* t = f->section_table();
  std::map<std::string, unsigned> seen;
  for (unsigned i = 0; t && i < t->scnnum(); ++i) {
    OFE::OF_SECTION* s = t->section(i);
    if (!s || t->is_deleted(s)) continue;
    const unsigned n = ++seen[s->name()];
    out[s] = std::string(s->name()) + (n > 1 ? "#" + std::to_string(n) : "");
  }
  return out;
}

// An address relative to a symbol (null: absolute) in a relocatable file; false when the symbol
// names no section.
bool relative_range(const std::unordered_map<const OFE::OF_SECTION*, std::string>& keys, OFE::OF_SYMBOL* symbol,
                    uint64_t low, uint64_t high, DWARF_RANGE* out) {
  *out = {"", low, high};
  if (!symbol) return true;
  const auto k = symbol->section() ? keys.find(symbol->section()) : keys.end();
  if (k == keys.end()) return false;
  // (A section symbol's value is 0; a named one's, its place in the section.)
  out->section = k->second;
  out->low += symbol->value();
  out->high += symbol->value();
  return true;
}

// What llvm-dwarfdump --debug-info says of a file: for each entry's attribute ("entry PATH NAME"),
// its address (a plain value) or the ranges it lists; the units' address sizes.
struct DUMPED {
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> lists;
  std::map<std::string, uint64_t> values;
  std::set<std::string> present;  // every attribute
  std::vector<unsigned> address_sizes;
  std::vector<std::string> past_4gib;
};

DUMPED dumped_addresses(const std::string& text) {
  DUMPED d;
  std::istringstream lines(text);
  std::vector<unsigned> counters;  // of each depth, the entries seen under the current parent
  std::string path, attr_key;
  unsigned roots = 0;
  auto hex_at = [](const std::string& line, size_t at, size_t* end) {
    *end = line.find_first_not_of("0123456789abcdefABCDEF", at);
    return static_cast<uint64_t>(std::strtoull(line.c_str() + at, nullptr, 16));
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 2, "0x") == 0 && line.find(": ") != std::string::npos) {
      const size_t colon = line.find(": ");
      if (line.compare(colon, 15, ": Compile Unit:") == 0 || line.compare(colon, 12, ": Type Unit:") == 0) {
        const size_t a = line.find("addr_size = 0x");
        d.address_sizes.push_back(a == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(line.c_str() + a + 14, nullptr, 16)));
        counters.clear();
        roots = 0;
        path.clear();
        attr_key.clear();
        continue;
      }
      const size_t from = colon + 2, tag = line.find_first_not_of(' ', from);
      if (tag == std::string::npos || d.address_sizes.empty()) continue;
      attr_key.clear();
      if (line.compare(tag, 4, "NULL") == 0) continue;
      const size_t depth = (tag - from) / 2;
      if (depth == 0) {
        counters.assign(1, 0);
        path = std::to_string(d.address_sizes.size() - 1) + "/" + std::to_string(roots++);
        continue;
      }
      counters.resize(depth + 1, 0);
      const unsigned index = counters[depth]++;
      // The path of the entry: its parent's (the path cut to its depth), then its place.
      size_t cut = 0;
      for (size_t k = 0; k < depth + 1 && cut != std::string::npos; ++k) cut = path.find('/', cut + 1);
      path = (cut == std::string::npos ? path : path.substr(0, cut)) + "/" + std::to_string(index);
      continue;
    }
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || path.empty()) continue;
    if (line.compare(first, 6, "DW_AT_") == 0) {
      const size_t open = line.find("\t(", first);
      const std::string name = line.substr(first, (open == std::string::npos ? line.size() : open) - first);
      attr_key = "entry " + path + " " + name;
      d.present.insert(attr_key);
      size_t end = 0;
      if (open != std::string::npos && line.compare(open + 2, 2, "0x") == 0) {
        const uint64_t v = hex_at(line, open + 4, &end);
        if (end != std::string::npos && line[end] == ')') d.values[attr_key] = v;
      }
      continue;
    }
    if (line.compare(first, 3, "[0x") == 0 && !attr_key.empty()) {
      size_t end = 0;
      const uint64_t low = hex_at(line, first + 3, &end);
      const size_t second = line.find("0x", first + 3);
      if (second == std::string::npos) continue;
      const uint64_t high = hex_at(line, second + 2, &end);
      std::vector<std::pair<uint64_t, uint64_t>>& list = d.lists[attr_key];
      if (low != high) list.emplace_back(low, high);
      const unsigned size = d.address_sizes.back();
      if (size == 4 && (low > 0xffffffffull || high > 0xffffffffull) && d.past_4gib.size() < 4)
        d.past_4gib.push_back(attr_key + " [" + hex(low) + "," + hex(high) + ")");
    }
  }
  return d;
}

std::string ranges_text(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  std::string t;
  for (const auto& r : ranges) t += " [" + hex(r.first) + "," + hex(r.second) + ")";
  return t.empty() ? " (none)" : t;
}

// Where the link placed each section of a relocatable file (`object`, linked into `linked`): the
// address of a named symbol the section defines, found once in the linked file, less its value in
// the object.
std::map<std::string, uint64_t> section_places(const std::string& object, const std::string& linked) {
  std::map<std::string, uint64_t> out;
  OFE::OBJECT_FILE* o = OFE::OBJECT_FILE::new_OBJECT_FILE(object.c_str());
  OFE::OBJECT_FILE* l = OFE::OBJECT_FILE::new_OBJECT_FILE(linked.c_str());
  if (o && l) {
    std::map<std::string, std::vector<uint64_t>> placed;
    auto named = [](OFE::OF_SYMBOL* s) {
      const std::string n = s->name();
      return !n.empty() && n[0] != '$' && s->kind() == OFE::OFSK_DEFINED && s->type() != OFE::OFST_SECTION &&
             s->type() != OFE::OFST_FILE && s->section();
    };
    OFE::OF_SYMBOL_TABLE* lt = l->symbol_table();
    for (unsigned i = 0; lt && i < lt->symnum(); i = lt->next_symbol_id(i))
      if (OFE::OF_SYMBOL* s = lt->symbol(i))
        if (named(s)) placed[s->name()].push_back(s->value());
    const auto keys = section_keys(o);
    OFE::OF_SYMBOL_TABLE* ot = o->symbol_table();
    for (unsigned i = 0; ot && i < ot->symnum(); i = ot->next_symbol_id(i)) {
      OFE::OF_SYMBOL* s = ot->symbol(i);
      if (!s || !named(s)) continue;
      const auto k = keys.find(s->section());
      const auto p = placed.find(s->name());
      if (k == keys.end() || p == placed.end() || p->second.size() != 1 || out.count(k->second)) continue;
      out[k->second] = p->second[0] - s->value();
    }
  }
  delete o;
  delete l;
  return out;
}

}  // namespace

std::vector<DWARF_ADDRESS_FACT> dwarf_address_facts(DWARF_EDITOR* ed, unsigned* left_out) {
  std::vector<DWARF_ADDRESS_FACT> out;
  const bool relocatable = ed->ofile()->file_type() == 1;
  const auto keys = section_keys(ed->ofile());
  unsigned unknown = 0;
  const PATHS paths(ed);
  for (const auto& e : paths.entries) {
    DW_INFO_DIE* d = e.first;
    // llvm-dwarfdump shows the range list of an entry that has DW_AT_low_pc and DW_AT_high_pc as
    // those two: the list is left out.
    DW_INFO_DIE::ATTR* low = nullptr;
    DW_INFO_DIE::ATTR* high = nullptr;
    const bool pair = d->has_attr(DW_AT_low_pc, &low) && d->has_attr(DW_AT_high_pc, &high);
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (pair && a->value_class == AV_RANGELIST) {
        ++unknown;
        continue;
      }
      DWARF_ADDRESS_FACT f;
      f.key = "entry " + e.second + " " + d->attr_id_name(a->code);
      bool known = true;
      if (a->value_class == AV_ADDR) {
        DWARF_RANGE r;
        known = (!relocatable || a->symbol_known) && relative_range(keys, relocatable ? a->symbol : nullptr, a->value, a->value, &r);
        f.ranges.push_back(r);
      } else if ((a->value_class == AV_LOCLIST || a->value_class == AV_RANGELIST) && a->list()) {
        f.list = true;
        for (DW_LOC_LIST::ENTRY* x : a->list()->entries()) {
          if (x->is_base() || x->is_end() || x->low_pc_m == x->high_pc_m) continue;
          // (A range that ends before it begins, which an edit made, has no base of its own to
          // be written from: the list is left out.)
          known = known && x->low_pc_m < x->high_pc_m;
          DWARF_RANGE r;
          // (In a relocatable file, an address made in memory is relative to what the save chooses.)
          known = known && (!relocatable || x->range_symbol) &&
                  relative_range(keys, relocatable ? x->range_symbol : nullptr, x->low_pc_m, x->high_pc_m, &r);
          f.ranges.push_back(r);
        }
      } else {
        continue;
      }
      if (known)
        out.push_back(std::move(f));
      else
        ++unknown;
    }
  }
  if (left_out) *left_out = unknown;
  return out;
}

std::string dwarf_address_differences(const std::vector<DWARF_ADDRESS_FACT>& model, const INPUT& in,
                                      const std::string& path, std::string* not_compared) {
  static const bool have = ktest::have_tool("llvm-dwarfdump");
  if (!have) {
    *not_compared = "llvm-dwarfdump is missing";
    return "";
  }
  std::string dumped = path;
  std::map<std::string, uint64_t> places;
  if (in.kind == "obj") {
    if (in.link.empty()) {
      *not_compared = "the object is not linked";
      return "";
    }
    dumped = path + ".dwlinked";
    const std::string log = link_object(in, path, dumped);
    if (!log.empty()) {
      *not_compared = "the object does not link";
      return "";
    }
    places = section_places(path, dumped);
  }
  int st = 0;
  const DUMPED d = dumped_addresses(shell("llvm-dwarfdump --debug-info '" + dumped + "' 2>&1", &st));
  // (A dump that died of llvm-dwarfdump's own endless naming decodes nothing past where it died.)
  const bool recursed = st != 0 && oftest::dwarf_dumper_recurses_on(dumped);
  if (dumped != path) std::remove(dumped.c_str());
  if (recursed) {
    *not_compared = "llvm-dwarfdump names a type by the entries above it and dies (an entry under one that names it)";
    return "";
  }
  if (dumped != path) {
    // The units are those of the object, in its order, when the link brings none of other files.
    const DUMPED own = dumped_addresses(shell("llvm-dwarfdump --debug-info '" + path + "' 2>&1", &st));
    if (own.address_sizes.size() != d.address_sizes.size()) {
      *not_compared = "the link holds units of other files";
      return "";
    }
  }
  std::string text;
  for (const std::string& p : d.past_4gib) text += "\n    past 4 GiB in a unit of 4-byte addresses: " + p;
  unsigned shown = 0, unplaced = 0;
  for (const DWARF_ADDRESS_FACT& f : model) {
    std::vector<std::pair<uint64_t, uint64_t>> want;
    bool placed = true;
    for (const DWARF_RANGE& r : f.ranges) {
      uint64_t at = 0;
      if (!r.section.empty()) {
        const auto p = places.find(r.section);
        if (p == places.end()) {
          placed = false;
          break;
        }
        at = p->second;
      }
      want.emplace_back(at + r.low, at + r.high);
    }
    if (!placed) {
      ++unplaced;
      continue;
    }
    std::string got;
    if (f.list) {
      // (A list without ranges is written as its end alone: llvm-dwarfdump lists nothing of it.)
      const auto l = d.lists.find(f.key);
      const std::vector<std::pair<uint64_t, uint64_t>> none;
      if (d.present.count(f.key) && (l != d.lists.end() ? l->second : none) == want) continue;
      got = !d.present.count(f.key) ? " no such attribute" : ranges_text(l != d.lists.end() ? l->second : none);
      if (shown++ < 4) text += "\n    " + f.key + ":" + got + ", the model:" + ranges_text(want);
    } else {
      const auto v = d.values.find(f.key);
      if (v != d.values.end() && v->second == want[0].first) continue;
      got = v != d.values.end() ? " " + hex(v->second) : " no such attribute";
      if (shown++ < 4) text += "\n    " + f.key + ":" + got + ", the model: " + hex(want[0].first);
    }
  }
  if (shown > 4) text += "\n    (" + std::to_string(shown) + " in all)";
  if (text.empty() && unplaced) *not_compared = "a section the link placed where no named symbol tells";
  return text;
}

namespace {

// ---------------------------------------------------------------- refusals
//
// The refusals of the editor that the harness's edits provoke on purpose, each with why, and the
// edits that provoke it (CULPRIT): after such a refusal those edits are undone (what they added
// deleted, what they changed given back), and the save is made again. A save refused for a reason
// not on the list is a finding.
enum CULPRIT {
  MARKED,       // the edits marked with the refusal's mark when they were applied
  STALE,        // the deletions of entries (or of a unit's entries) that others still name
  DECL_FILE,    // the edits that put an entry naming a file into a unit without a line program
  LINE_ROWS,    // the edits of the rows of a sequence that goes back or has no end
  FRAME_ROWS,   // the edits of the rows of frame descriptions
  CROSS_UNIT,   // the entries moved or copied into another unit
  SAVE_MODE,    // the save's own choice of relocations: saved the other way
};
struct REFUSAL {
  const char* says;  // in the editor's message
  const char* why;
  CULPRIT culprit;
  const char* mark;  // of MARKED
};
const REFUSAL kRefusals[] = {
    {"illegal tag encoding", "a tag the unit's producer has not (the maker's DW_TAG_VX_branch in a GNU unit, or no "
     "tag at all) given to an entry: set_tag records the error, which refuses the save", MARKED, "tag"},
    {"has no tag (tag 0", "an entry left with tag 0 by set_tag, which refused the tag it was given (its error lost "
     "behind an earlier one, or cleared): the save refuses the entry", MARKED, "tag"},
    {"illegal attribute encoding", "an attribute code the unit's producer has not (the maker's own in a GNU unit, "
     "an unknown one, a range list at DWARF 2) given to new_attr: the error refuses the save", MARKED, "attribute"},
    {"cannot be moved under itself", "an entry moved under itself or one of its descendants", MARKED, "under itself"},
    {"cannot be copied under itself", "an entry copied under itself or one of its descendants", MARKED, "under itself"},
    {"within a line sequence may not decrease", "a row added through add_lentry behind the last row of its "
     "sequence", MARKED, "back"},
    {"make_subsections() is illegal", "subsections asked of a linked file, or of one that has them or has several "
     "units", MARKED, "subsections"},
    {"which is no longer in the DWARF", "an entry deleted while another still names it", STALE, nullptr},
    {"which has no entries left", "a unit's entries deleted while another entry still names the unit", STALE, nullptr},
    {"has no line number program", "an entry that names a file (DW_AT_decl_file) set or put into a unit without "
     "a line program", DECL_FILE, nullptr},
    {"holds a signed offset", "a frame row given a CFA offset below its register where the frame's version holds "
     "none", FRAME_ROWS, nullptr},
    {"of the frame description entry", "a frame row set at an address below the row before it", FRAME_ROWS, nullptr},
    {"below the row before it", "a line row set or added at an address below the row before it", LINE_ROWS, nullptr},
    {"does not end with a DW_LNE_end_sequence", "the end row of a sequence deleted, or rows added after it",
     LINE_ROWS, nullptr},
    {"refers by unit offset to an entry of another unit", "an entry whose expression names another by its unit "
     "offset moved or copied into another unit than that entry's", CROSS_UNIT, nullptr},
    {"a save without relocations would drop", "a relocatable file saved without relocations", SAVE_MODE, nullptr},
    {"has no relocation type for template", "a file saved with relocations whose machine has none for the DWARF "
     "references", SAVE_MODE, nullptr},
};

const REFUSAL* refusal_of(const std::string& message) {
  for (const REFUSAL& r : kRefusals)
    if (message.find(r.says) != std::string::npos) return &r;
  return nullptr;
}

// A refusal's message with its numbers and names left out, to count alike ones together.
std::string reason_of(const std::string& message) {
  std::string reason;
  std::istringstream words(message);
  for (std::string w; words >> w && reason.size() < 80;) {
    const bool named = w.find('"') != std::string::npos || w.find_first_of("0123456789") != std::string::npos;
    reason += (reason.empty() ? "" : " ") + (named ? std::string("#") : w);
  }
  return reason;
}

}  // namespace

const char* dwarf_refusal_reason(const std::string& message) {
  const REFUSAL* r = refusal_of(message);
  return r ? r->why : nullptr;
}

namespace {

// ---------------------------------------------------------------- the session

// An attribute as the entry held it, to give back.
struct ATTR_COPY {
  DW_INFO_DIE::ATTR attr;
  std::string text;
  std::unique_ptr<DATA_MAP> block;
  std::unique_ptr<DW_LOC_LIST> list;
  std::unique_ptr<std::vector<DW_INFO_DIE*>> dies;
};

// An edit of the model, as the journal keeps it to undo it.
struct EDIT {
  std::string op;                       // the operation's text
  std::set<std::string> marks;          // what it provokes (REFUSAL::mark)
  std::vector<const void*> objects;     // what it changed: entries, sequences, frame descriptions
  std::vector<DW_INFO_DIE*> placed;     // entries it made, moved or copied
  DW_INFO_DIE* deleted = nullptr;       // the entry it deleted
  DW_LINE_CU::DW_LINE_SEQUENCE* rows = nullptr;  // the sequence whose rows it changed
  bool frame = false;                   // it changed frame rows
  bool cross_unit = false;              // it moved or copied an entry into another unit
  std::function<void()> undo;           // null: it cannot be undone
  bool undone = false;
  // The expectations it registered, which go with it when it is undone.
  std::vector<std::string> keys;
  std::vector<std::pair<DW_INFO_DIE*, std::string>> die_keys;
};

class DWARF_SESSION : public OF_SESSION {
 public:
  DWARF_SESSION(const INPUT& in, const BASELINE& base, const std::string& d, bool twin = false)
      : OF_SESSION(in, base, d), twin_(twin) {}
  ~DWARF_SESSION() override { delete ed; }

  bool open() override {
    if (!OF_SESSION::open()) return false;
    twin_current = path("input");
    make_editor();
    return true;
  }

  DWARF_EDITOR* ed = nullptr;
  // Whether the DWARF may be edited: the file may, and no save of the DWARF was refused (and left
  // unmended).
  bool can_edit() const { return editable() && ed && !refused_; }
  bool relocatable() const { return input.kind == "obj"; }
  std::string fresh(const char* prefix) { return prefix + std::to_string(++names_); }
  bool twin() const { return twin_; }

  void make_editor() {
    delete ed;
    ed = new DWARF_EDITOR(of);
    ed->load();
    refused_ = false;
    journal_.clear();
    die_checks_.clear();
    last_good_ = 0;
  }
  void drop_editor() {
    delete ed;
    ed = nullptr;
    journal_.clear();
    die_checks_.clear();
  }

  std::vector<DW_INFO_DIE*> dies() { return all_dies(ed); }
  DW_INFO_DIE* die(const std::string& w) {
    const std::vector<DW_INFO_DIE*> list = dies();
    const unsigned long i = number(w);
    return i < list.size() ? list[i] : nullptr;
  }
  // An entry index: one that exists, now and then one past the end.
  bool draw_die(RNG& rng, ARGS& args, const std::function<bool(DW_INFO_DIE*)>& keep = nullptr) {
    const std::vector<DW_INFO_DIE*> list = dies();
    std::vector<unsigned> fit;
    for (unsigned i = 0; i < list.size(); ++i)
      if (!keep || keep(list[i])) fit.push_back(i);
    if (fit.empty()) return false;
    args.push_back(word(rng.percent(4) ? list.size() + rng.below(3) : rng.pick(fit)));
    return true;
  }

  // Expectations of an entry, kept with the entry: at each save they are looked for in the file at
  // the entry's path then (an entry no longer in the tree has none).
  void expect_die(const std::string& key, DW_INFO_DIE* d, std::function<std::string(DWARF_EDITOR*, DW_INFO_DIE*)> test) {
    if (twin_) return;
    if (EDIT* e = current_edit()) e->die_keys.push_back({d, key});
    die_checks_.erase(std::remove_if(die_checks_.begin(), die_checks_.end(),
                                     [&](const DIE_CHECK& c) { return c.die == d && c.key == key; }),
                      die_checks_.end());
    die_checks_.push_back({key, d, std::move(test)});
  }
  void forget_die(const std::string& key) {
    die_checks_.erase(std::remove_if(die_checks_.begin(), die_checks_.end(), [&](const DIE_CHECK& c) { return c.key == key; }),
                      die_checks_.end());
  }
  void expect_attr(DW_INFO_DIE* d, uint16_t code);
  // The entry has its tag and name (after an edit that made, moved or copied it there).
  void expect_shape(DW_INFO_DIE* d) {
    const uint16_t tag = d->tag();
    const std::string name = d->name(false);
    expect_die("shape", d, [tag, name](DWARF_EDITOR*, DW_INFO_DIE* found) -> std::string {
      if (found->tag() != tag) return "tag " + word(found->tag()) + ", not " + word(tag);
      return name == found->name(false) ? "" : "name \"" + std::string(found->name(false)) + "\", not \"" + name + "\"";
    });
  }

  // Expectations of the file (OF_SESSION::expect), which go with the edit that registered them
  // when it is undone.
  void expect(const std::string& key, std::function<std::string(OFE::OBJECT_FILE*)> test) {
    if (twin_) return;
    if (EDIT* e = current_edit()) e->keys.push_back(key);
    OF_SESSION::expect(key, std::move(test));
  }

  // ---- the journal of edits, for the undos after a refusal ----
  EDIT* current_edit() { return !journal_.empty() && journal_.back().op == current_op ? &journal_.back() : nullptr; }
  EDIT& edit() {
    journal_.emplace_back();
    journal_.back().op = current_op;
    return journal_.back();
  }
  // Copies of an entry's attributes, and an undo that gives them back.
  std::function<void()> attrs_undo(DW_INFO_DIE* d);
  // After an edit that replaced the models the earlier ones changed: those cannot be undone.
  void forget_undos() {
    for (EDIT& e : journal_) {
      e.undo = nullptr;
      // (The sequence it edited is gone with the old line models: the edit is still named.)
      if (e.rows) e.marks.insert("rows gone");
      e.rows = nullptr;
    }
  }
  // What the sequence goes through, for the twin: every operation applied, saves as they were
  // made (a refused one left out), undos as "(undo)" with the journal's places.
  void record(const std::string& name, const ARGS& args) {
    if (!twin_) actions_.push_back({name, args});
  }

  // The bytes of every DWARF section of the model.
  std::vector<std::string> snapshot() const;
  // Saves the DWARF into the model's sections; false when the editor refused and the refusal was
  // not mended. `relocations` may change (a refusal of the other way).
  bool save_dwarf(bool& relocations);
  // After the file was saved (to `saved`): a save that followed undos writes what the twin writes.
  void judge_mend(const std::string& saved);
  // The undos of the sequence at the same point, in a twin.
  void replay_undo(const ARGS& places) {
    std::vector<size_t> p;
    for (const std::string& w : places) p.push_back(number(w));
    undo_places(p);
  }
  // The file saved last by this session (judge_peers), "" when the last save wrote none.
  std::string last_saved;
  // A twin's own: the file its model was read from, the file it saved last.
  std::string twin_current;
  std::string twin_last;
  bool mended = false;

 protected:
  void judge_peers(const std::string& path) override;

 private:
  struct DIE_CHECK {
    std::string key;
    DW_INFO_DIE* die;
    std::function<std::string(DWARF_EDITOR*, DW_INFO_DIE*)> test;
  };
  // Turns the expectations of entries into expectations of the paths they are at now.
  void place_die_checks();
  // The edits (places in the journal) a refusal names; false when one of them cannot be undone.
  std::vector<size_t> culprits(const REFUSAL& r);
  // Undoes the edits, with every later one that changed what they changed, last first.
  void undo(std::vector<size_t> places);
  void undo_places(const std::vector<size_t>& places);

  bool twin_;
  bool refused_ = false;
  unsigned names_ = 0;
  unsigned twins_ = 0;
  std::vector<DIE_CHECK> die_checks_;
  std::vector<EDIT> journal_;
  size_t last_good_ = 0;  // the journal's size at the last save the editor made
  std::vector<OP> actions_;
  std::vector<std::string> model_at_save_;  // dwarf_model of the model the last save was made from
  // Its addresses (dwarf_address_facts), those left out, and whether it had several .debug_info
  // sections (whose order a link may change: its addresses are not compared).
  std::vector<DWARF_ADDRESS_FACT> addresses_at_save_;
  unsigned addresses_left_out_ = 0;
  bool several_infos_at_save_ = false;
  bool relocations_at_save_ = false;

};

std::vector<std::string> DWARF_SESSION::snapshot() const {
  std::vector<std::string> out;
  OFE::OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OFE::OF_SECTION* s = t->section(i);
    if (!s || t->is_deleted(s) || !s->is_dwarf()) continue;
    DATA_MAP& m = s->raw_data_map();
    m.load();
    out.push_back(std::string(s->name()) + ":" + std::string(reinterpret_cast<const char*>(m.mempool()), m.size()));
  }
  return out;
}

// What an attribute holds, as the expectations of an edit compare it: numbers, texts, the tag and
// name of the entry named, the bytes of a block, the address entries of a list.
std::string expected_value(DW_INFO_DIE::ATTR* a) {
  char buf[64];
  switch (a->value_class) {
    case AV_STRING: return std::string("s:") + (a->string() ? a->string() : "");
    case AV_DIEREF:
      return "r:" + (a->die() ? word(a->die()->tag()) + " " + a->die()->name(false) : std::string("none"));
    case AV_BLOCK: {
      if (a->expr_dies) return "b:naming entries";
      std::string t = "b:";
      for (uint32_t i = 0; a->block() && i < a->block()->size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", a->block()->mempool()[i]);
        t += buf;
      }
      return t;
    }
    case AV_LOCLIST:
    case AV_RANGELIST: {
      std::string t = "l:";
      for (DW_LOC_LIST::ENTRY* e : a->list() ? a->list()->entries() : std::vector<DW_LOC_LIST::ENTRY*>()) {
        if (e->is_base() || e->is_end()) continue;
        std::snprintf(buf, sizeof buf, "[%llx,%llx)", static_cast<unsigned long long>(e->low_pc_m),
                      static_cast<unsigned long long>(e->high_pc_m));
        t += buf;
        if (!e->expr_dies.empty()) t += "naming entries";
        for (uint32_t i = 0; e->block_m && e->expr_dies.empty() && i < e->block_m->size(); ++i) {
          std::snprintf(buf, sizeof buf, "%02x", e->block_m->mempool()[i]);
          t += buf;
        }
      }
      return t;
    }
    case AV_FLAG: return a->value ? "n:1" : "n:0";
    default: std::snprintf(buf, sizeof buf, "n:%llx", static_cast<unsigned long long>(a->value)); return buf;
  }
}

void DWARF_SESSION::expect_attr(DW_INFO_DIE* d, uint16_t code) {
  DW_INFO_DIE::ATTR* a = nullptr;
  const std::string want = d->has_attr(code, &a) ? expected_value(a) : "(none)";
  expect_die("attr " + std::to_string(code), d, [code, want](DWARF_EDITOR*, DW_INFO_DIE* found) -> std::string {
    DW_INFO_DIE::ATTR* b = nullptr;
    unsigned n = 0;
    for (DW_INFO_DIE::ATTR* x = found->attrs(); x; x = x->next) n += x->code == code;
    const std::string got = found->has_attr(code, &b) ? expected_value(b) : "(none)";
    if (n > 1) return "attribute " + std::to_string(code) + " is there " + std::to_string(n) + " times";
    return got == want ? "" : "attribute " + std::to_string(code) + " holds " + got + ", not " + want;
  });
}

void DWARF_SESSION::place_die_checks() {
  forget("die ");
  const PATHS paths(ed);
  struct PLACED {
    std::string at, key;
    std::function<std::string(DWARF_EDITOR*, DW_INFO_DIE*)> test;
  };
  std::vector<PLACED> placed;
  for (const DIE_CHECK& c : die_checks_) {
    const std::string at = paths.of(c.die);
    if (!at.empty()) placed.push_back({at, c.key, c.test});
  }
  if (placed.empty()) return;
  // One expectation for them all: the file's DWARF is read once.
  OF_SESSION::expect("die checks", [placed](OFE::OBJECT_FILE* back) -> std::string {
    DWARF_EDITOR r(back);
    r.load();
    std::map<std::string, DW_INFO_DIE*> found;
    for (const auto& e : PATHS(&r).entries) found[e.second] = e.first;
    std::string wrong;
    for (const PLACED& p : placed) {
      const auto it = found.find(p.at);
      const std::string w = it == found.end() ? "no entry at " + p.at : p.test(&r, it->second);
      if (!w.empty() && wrong.size() < 400) wrong += (wrong.empty() ? "" : "; ") + ("the entry at " + p.at + " (" + p.key + "): " + w);
    }
    return wrong;
  });
}

std::function<void()> DWARF_SESSION::attrs_undo(DW_INFO_DIE* d) {
  auto copies = std::make_shared<std::vector<std::shared_ptr<ATTR_COPY>>>();
  for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
    auto c = std::make_shared<ATTR_COPY>();
    c->attr = *a;
    if (a->string()) c->text = a->string();
    if (a->block()) c->block.reset(new DATA_MAP(*a->block()));
    if (a->list()) c->list.reset(a->list()->copy());
    if (a->expr_dies) c->dies.reset(new std::vector<DW_INFO_DIE*>(*a->expr_dies));
    copies->push_back(c);
  }
  return [d, copies]() {
    while (DW_INFO_DIE::ATTR* a = d->attrs()) d->delete_attr(a);
    for (const std::shared_ptr<ATTR_COPY>& c : *copies) {
      DW_INFO_DIE::ATTR* n = d->alloc_attr();
      DW_INFO_DIE::ATTR* next = n->next;
      *n = c->attr;
      n->next = next;
      if (c->attr.string()) n->ptr = const_cast<char*>(DWARF_EDITOR::alloc_string(c->text.c_str()));
      if (c->block) n->ptr = new DATA_MAP(*c->block);
      if (c->list) n->ptr = c->list->copy();
      n->expr_dies = c->dies ? new std::vector<DW_INFO_DIE*>(*c->dies) : nullptr;
    }
    d->set_modified();
    // The attributes go back behind the editor's back, after the deletions above took the entry's
    // section with its address: in a linked program the section an entry describes is the one its
    // address lies in, found again as a read of them finds it.
    if (d->ofile()->file_type() != 1) d->resolve_refd_section();
  };
}

std::vector<size_t> DWARF_SESSION::culprits(const REFUSAL& r) {
  std::vector<size_t> out;
  // The tree as it is, to tell what is no longer in it.
  const PATHS paths(ed);
  std::unordered_set<const DW_INFO_DIE*> in_tree;
  for (const auto& e : paths.entries) in_tree.insert(e.first);
  std::unordered_set<const DW_INFO_DIE*> stale;
  std::unordered_set<const DW_INFO_CU*> stale_units;
  std::vector<DW_INFO_DIE*> no_file;
  for (const auto& e : paths.entries) {
    DW_INFO_DIE* d = e.first;
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->die() && a->code != DW_AT_sibling && !in_tree.count(a->die())) stale.insert(a->die());
      if (a->unit() && paths.unit(a->unit()) < 0) stale_units.insert(a->unit());
      if (a->expr_dies)
        for (DW_INFO_DIE* t : *a->expr_dies)
          if (t && !in_tree.count(t)) stale.insert(t);
      if (a->value_class == AV_LOCLIST && a->list())
        for (DW_LOC_LIST::ENTRY* le : a->list()->entries())
          for (DW_INFO_DIE* t : le->expr_dies)
            if (t && !in_tree.count(t)) stale.insert(t);
      if (a->code == DW_AT_decl_file && a->value != 0 && d->modified() && !d->cu()->debug_line()) no_file.push_back(d);
    }
  }
  auto holds = [](DW_INFO_DIE* top, const std::function<bool(DW_INFO_DIE*)>& pred) {
    std::vector<DW_INFO_DIE*> stack{top};
    while (!stack.empty()) {
      DW_INFO_DIE* x = stack.back();
      stack.pop_back();
      if (pred(x)) return true;
      for (DW_INFO_DIE* c = x->children(); c; c = c->next_sib()) stack.push_back(c);
    }
    return false;
  };
  for (size_t i = last_good_; i < journal_.size(); ++i) {
    const EDIT& e = journal_[i];
    if (e.undone) continue;
    bool named = false;
    switch (r.culprit) {
      case MARKED: named = e.marks.count(r.mark) != 0; break;
      case STALE:
        named = e.deleted && holds(e.deleted, [&](DW_INFO_DIE* x) {
          return stale.count(x) || (!x->parent() && stale_units.count(x->cu()));
        });
        named = named || e.marks.count("deletes");
        break;
      case DECL_FILE:
        for (DW_INFO_DIE* p : e.placed)
          for (DW_INFO_DIE* d : no_file)
            for (DW_INFO_DIE* x = d; x && !named; x = x->parent()) named = x == p;
        break;
      case LINE_ROWS:
        named = e.marks.count("rows gone") != 0;
        if (e.rows) {
          const std::vector<Dwarf32_LState>& rows = e.rows->line_entries;
          for (size_t k = 1; k < rows.size(); ++k)
            if (!rows[k - 1].end_sequence && rows[k].address < rows[k - 1].address) named = true;
          if (!rows.empty() && !rows.back().end_sequence) named = true;
        }
        break;
      case FRAME_ROWS: named = e.frame; break;
      case CROSS_UNIT: named = e.cross_unit; break;
      case SAVE_MODE: break;
    }
    if (named) out.push_back(i);
  }
  return out;
}

void DWARF_SESSION::undo(std::vector<size_t> places) {
  // With every later edit that changed what they changed: its undo gives back what they made.
  std::set<const void*> touched;
  std::set<size_t> all(places.begin(), places.end());
  for (size_t i = places.empty() ? journal_.size() : *std::min_element(places.begin(), places.end()); i < journal_.size(); ++i) {
    const EDIT& e = journal_[i];
    if (e.undone) continue;
    bool shares = all.count(i) != 0;
    for (const void* o : e.objects) shares = shares || touched.count(o);
    if (!shares) continue;
    all.insert(i);
    touched.insert(e.objects.begin(), e.objects.end());
  }
  undo_places(std::vector<size_t>(all.begin(), all.end()));
}

void DWARF_SESSION::undo_places(const std::vector<size_t>& places) {
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    if (*it >= journal_.size()) continue;
    EDIT& e = journal_[*it];
    if (e.undone) continue;
    if (e.undo) e.undo();
    e.undone = true;
    for (const std::string& k : e.keys) forget(k);
    for (const auto& k : e.die_keys)
      die_checks_.erase(std::remove_if(die_checks_.begin(), die_checks_.end(),
                                       [&](const DIE_CHECK& c) { return c.die == k.first && c.key == k.second; }),
                        die_checks_.end());
  }
  ed->clear_error();
  // The twin does the same at this point of the sequence.
  ARGS places_words;
  for (size_t p : places) places_words.push_back(word(p));
  record("(undo)", places_words);
}

bool DWARF_SESSION::save_dwarf(bool& relocations) {
  std::string first_refusal;
  for (int round = 0; round < 6; ++round) {
    const std::vector<std::string> before = snapshot();
    // (A quiet session, a fresh read given the same operations, reads nothing the operations do
    // not: what a judge reads must change nothing the save writes.)
    const std::vector<std::string> outside = quiet ? std::vector<std::string>() : outside_dwarf_view(of);
    std::vector<std::string> model;
    std::vector<DWARF_ADDRESS_FACT> addresses;
    unsigned left_out = 0;
    if (!twin_ && !quiet) {
      place_die_checks();
      model = dwarf_model(ed, false);
      addresses = dwarf_address_facts(ed, &left_out);
    }
    const bool several_infos = ed->infonum() > 1;
    if (ed->save(relocations) == 0) {
      if (planted_in_dwarf_saves) planted_in_dwarf_saves(of);
      last_good_ = journal_.size();
      model_at_save_ = std::move(model);
      addresses_at_save_ = std::move(addresses);
      addresses_left_out_ = left_out;
      several_infos_at_save_ = several_infos;
      relocations_at_save_ = relocations;
      const std::string changed = quiet ? "" : outside_dwarf_differences(outside, outside_dwarf_view(of));
      if (!changed.empty() && !twin_) finding("the DWARF save changed the file outside its DWARF:" + changed);
      return true;
    }
    const std::string message = ed->error_msg();
    if (twin_) {
      finding("the twin's save is refused (it should be as the sequence's mended one): " + message);
      refused_ = true;
      return false;
    }
    // A refusal changes nothing: the sections and the model are as they were.
    if (message.empty()) finding("the editor refused the save without a message");
    if (snapshot() != before) finding("the editor refused the save and changed the DWARF sections: " + message);
    const std::string outside_changed = quiet ? "" : view_differences(outside, outside_dwarf_view(of));
    if (!outside_changed.empty())
      finding("the editor refused the save and changed the file outside its DWARF: " + message + outside_changed);
    const std::string changed = quiet ? "" : differences(model, dwarf_model(ed, false));
    if (!changed.empty()) finding("the editor refused the save and changed the model: " + message + changed);
    const REFUSAL* r = refusal_of(message);
    if (!r) {
      tally("refused by the editor, not on the list: " + reason_of(message));
      finding("the editor refused the save for a reason not on the list of refusals the edits provoke: " + message);
      refused_ = true;
      return false;
    }
    tally("refused by the editor: " + reason_of(message));
    if (round > 0 && message == first_refusal) {
      finding("a failed mend: the save is refused again after the edits it names were undone: " + message);
      refused_ = true;
      return false;
    }
    if (first_refusal.empty()) first_refusal = message;
    if (r->culprit == SAVE_MODE) {
      relocations = !relocations;
      ed->clear_error();
      mended = true;
      tally("mended: saved the other way");
      continue;
    }
    const std::vector<size_t> named = culprits(*r);
    if (named.empty()) {
      finding("a failed mend: the save is refused (" + std::string(r->why) + ") and no edit since the last save did "
              "that: " + message);
      refused_ = true;
      return false;
    }
    for (size_t p : named)
      if (!journal_[p].undo) {
        tally("refused, not mended: \"" + journal_[p].op.substr(0, journal_[p].op.find(' ')) + "\" cannot be undone");
        refused_ = true;
        return false;
      }
    undo(named);
    mended = true;
    tally("mended: " + std::string(r->says));
  }
  finding("a failed mend: the save is still refused after six rounds of undos: " + std::string(ed->error_msg()));
  refused_ = true;
  return false;
}

// The errors of llvm-dwarfdump --verify that an edit of what the DWARF means (an address, a file
// number, a tag, an entry moved elsewhere than its scope) explains; so do more errors of a kind the
// input has (an entry copied with them).
bool meaning_error(const std::string& kind) {
  for (const char* says : {"address range", "overlapping", "invalid file index", "incompatible tag", "not contained"})
    if (kind.find(says) != std::string::npos) return true;
  return false;
}

void DWARF_SESSION::judge_peers(const std::string& path) {
  last_saved = path;
  // The whole model: the file holds what the model held, and the editor reads it whole, dumps
  // and all (queries never fail), without error.
  const std::string different = read_back_differences(model_at_save_, path, true);
  if (!different.empty()) finding("the DWARF read back from the save is not the model saved:" + different);
  // Saved again, unedited, to the same bytes.
  std::string otherwise;
  const std::string again = dwarf_resave_difference(path, relocations_at_save_, ed->use_debug_str(), path + ".dwagain", &otherwise);
  if (!again.empty()) finding(again);
  // The same file written in another order: counted.
  if (!otherwise.empty()) tally("saved again unedited, the same file written in another order");
  std::remove((path + ".dwagain").c_str());
  // The addresses of the entries and the ranges of their lists, as llvm-dwarfdump decodes them
  // (after a link, of an object): the model's.
  if (several_infos_at_save_) {
    tally("addresses not compared with llvm-dwarfdump's: several .debug_info sections");
  } else {
    std::string why;
    const std::string addresses = dwarf_address_differences(addresses_at_save_, input, path, &why);
    if (!addresses.empty())
      finding("llvm-dwarfdump decodes other addresses than the model saved:" + addresses);
    else if (!why.empty())
      tally("addresses not compared with llvm-dwarfdump's: " + why);
    else
      tally(addresses_left_out_ ? "addresses compared with llvm-dwarfdump's, but for some it does not decode or the save chooses"
                                : "addresses compared with llvm-dwarfdump's");
  }
  // llvm-dwarfdump: no more errors of any kind than the input's; after an edit that may change what
  // the DWARF means, no more of the kinds such an edit cannot explain (kMeaningErrors). A save left
  // out is counted with why.
  if (!baseline.dwarf_error_kinds) {
    // (Why the input is not, as the save says it.)
    std::string why;
    const bool verifiable = dwarf_verify_error_kinds(path, &why).has_value();
    tally("not verified by llvm-dwarfdump: " + (verifiable ? std::string("the input is not (the verifier loops on it, takes more than 30 s or finds no .debug_info)") : why));
  } else {
    std::string why;
    const auto now = dwarf_verify_error_kinds(path, &why);
    if (!now) {
      tally("not verified by llvm-dwarfdump: " + why);
    } else {
      tally(debug_kept() ? "verified by llvm-dwarfdump" : "verified by llvm-dwarfdump, after an edit of what the DWARF means");
      for (const std::string& more : more_verify_errors(*now, *baseline.dwarf_error_kinds)) {
        // (An entry copied copies the errors of its expressions: more of a kind the input has.)
        const size_t had = more.rfind("(the input: ");
        const bool input_has = had != std::string::npos && std::strtol(more.c_str() + had + 12, nullptr, 10) > 0;
        if (!debug_kept() && (meaning_error(more) || input_has)) continue;
        finding("llvm-dwarfdump --verify: " + more);
      }
    }
  }
  judge_elf(path);
}

// Applies what a sequence went through to a twin (after the harness's table, which it uses).
void replay_into(DWARF_SESSION& t, const std::vector<OP>& actions);

void DWARF_SESSION::judge_mend(const std::string& saved) {
  if (!mended || twin_ || saved.empty()) return;
  mended = false;
  // The twin: a fresh read of the input taken through what this sequence went through, without
  // the refused saves.
  const std::string tdir = path("twin" + std::to_string(++twins_));
  mkdir(tdir.c_str(), 0755);
  DWARF_SESSION t(input, baseline, tdir, true);
  if (!t.open()) {
    finding("the twin cannot read the input");
    return;
  }
  replay_into(t, actions_);
  for (const std::string& f : t.findings().texts) finding(f);
  if (t.twin_last.empty()) {
    finding("the twin saved nothing");
    return;
  }
  if (file_bytes(saved) != file_bytes(t.twin_last)) {
    finding("a failed mend: the save after the undos is not what a fresh read of the input, taken through the same "
            "edits and undos, saves (the twin's first, this one second):" + section_differences(t.twin_last, saved));
  } else {
    tally("mended: written as a fresh read with the same edits writes it");
  }
}

// ---------------------------------------------------------------- saves

// save fresh|existing|self RELOCATIONS: the DWARF, then the file.
bool draw_save(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.draw_save(rng, args) || !s.ed) return false;
  // With relocations for a relocatable file, without for a linked one; now and then the other.
  args.push_back(s.relocatable() != rng.percent(5) ? "1" : "0");
  return true;
}

// The file saved by a twin: to a file of its own, as the sequence's save was made.
void twin_save(DWARF_SESSION& s, const std::string& how) {
  static unsigned n = 0;
  const std::string dest = how == "self" ? s.twin_current : s.path("twin_save" + std::to_string(++n));
  if (s.of->save_obj(dest.c_str()) != 0) {
    s.finding("the twin's file is not saved: " + std::string(s.of->error_text()));
    return;
  }
  s.twin_last = dest;
}

void apply_save(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.size() < 2 || s.of->state() != OFE::OF_STATE_OPEN) return;
  bool relocations = a[1] == "1";
  if (!s.save_dwarf(relocations)) return;
  s.record("save", {a[0], relocations ? "1" : "0"});
  if (s.twin()) {
    twin_save(s, a[0]);
    return;
  }
  s.tally("saved by the editor");
  // What the editor saved, the file writes.
  const size_t before = OF_SESSION::messages().size();
  s.last_saved.clear();
  s.apply_save({a[0]});
  if (s.of->state() == OFE::OF_STATE_OPEN)
    s.finding("the object-file library refuses to write what the DWARF editor saved: " +
              (OF_SESSION::messages().size() > before ? OF_SESSION::messages()[before].text : std::string("(no message)")));
  s.judge_mend(s.last_saved);
}

// dwsave RELOCATIONS: the DWARF alone, edited on after it.
bool draw_dwsave(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit()) return false;
  args = {s.relocatable() != rng.percent(5) ? "1" : "0"};
  return true;
}

void apply_dwsave(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.empty()) return;
  bool relocations = a[0] == "1";
  if (!s.save_dwarf(relocations)) return;
  s.record("dwsave", {relocations ? "1" : "0"});
  s.tally("saved by the editor, edited on");
  // (An undo before this save is judged with the next save of the file.)
}

bool draw_reopen(DWARF_SESSION& s, RNG& rng, ARGS& args) { return s.draw_reopen(rng, args); }
void apply_reopen(DWARF_SESSION& s, const ARGS& a) { s.apply_reopen(a); }

bool draw_reload(DWARF_SESSION& s, RNG& rng, ARGS& args) { return s.draw_reload(rng, args); }
void apply_reload(DWARF_SESSION& s, const ARGS& a) {
  // The editor goes before the model it edits.
  s.drop_editor();
  if (s.twin()) {
    if (s.twin_last.empty()) return;
    delete s.of;
    s.twin_current = s.twin_last + ".reload";
    shell("cp '" + s.twin_last + "' '" + s.twin_current + "'");
    s.of = OFE::OBJECT_FILE::new_OBJECT_FILE(s.twin_current.c_str());
  } else {
    s.apply_reload(a);
    s.forget("die ");  // judged in the file read now
  }
  if (s.of) s.make_editor();
}

// dump: the text and XML dumps of the model as it is now.
bool draw_dump(DWARF_SESSION& s, RNG&, ARGS&) { return s.ed != nullptr; }
void apply_dump(DWARF_SESSION& s, const ARGS&) {
  if (!s.ed || s.twin()) return;
  null_dumps(s.ed);
}

// ---------------------------------------------------------------- entries

struct TAG_CHOICE {
  uint16_t tag;
  bool legal;
};
const TAG_CHOICE kTags[] = {
    {DW_TAG_variable, true},  {DW_TAG_base_type, true}, {DW_TAG_structure_type, true}, {DW_TAG_typedef, true},
    {DW_TAG_lexical_block, true}, {DW_TAG_member, true}, {DW_TAG_enumerator, true},   {DW_TAG_enumeration_type, true},
    {DW_TAG_VX_branch, false},    {0x7fff, false},
};

uint16_t draw_tag(RNG& rng) {
  const TAG_CHOICE& t = kTags[rng.percent(6) ? 8 + rng.below(2) : rng.below(8)];
  return t.tag;
}

// Whether an entry or one of its subtree has an address range (which its parent's must hold).
bool has_code(DW_INFO_DIE* d) {
  if (d->has_attr(DW_AT_low_pc) || d->has_attr(DW_AT_ranges)) return true;
  for (DW_INFO_DIE* c = d->children(); c; c = c->next_sib())
    if (has_code(c)) return true;
  return false;
}

// Whether an entry or one of its subtree holds an expression (which llvm-dwarfdump may not read:
// each copy of it is one more complaint).
bool has_expression(DW_INFO_DIE* d) {
  for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next)
    if (a->block() || a->value_class == AV_LOCLIST) return true;
  for (DW_INFO_DIE* c = d->children(); c; c = c->next_sib())
    if (has_expression(c)) return true;
  return false;
}

// dienew PARENT TAG NAME
bool draw_dienew(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit() || !s.draw_die(rng, args)) return false;
  args.push_back(word(draw_tag(rng)));
  args.push_back(word(s.fresh("dw_new_")));
  return true;
}

void apply_dienew(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* parent = s.can_edit() && a.size() >= 3 ? s.die(a[0]) : nullptr;
  if (!parent) return;
  const uint16_t tag = static_cast<uint16_t>(number(a[1]));
  EDIT& e = s.edit();
  if (!parent->cu()->legal_tag(tag)) e.marks.insert("tag");
  DW_INFO_DIE* d = parent->cu()->new_die(parent);
  d->set_tag(tag);
  d->new_attr(DW_AT_name, AV_STRING, 0, unword(a[2]).c_str());
  if (d->tag() == DW_TAG_base_type) {
    d->new_attr(DW_AT_byte_size, AV_UCONST, 4);
    d->new_attr(DW_AT_encoding, AV_UCONST, 5);
  }
  e.objects = {parent, d};
  e.placed = {d};
  e.undo = [d]() { d->debug_info()->delete_die_tree(d); };
  s.expect_shape(d);
}

// diedel ENTRY
bool draw_diedel(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  // A unit's root now and then: the unit goes.
  const bool root = rng.percent(5);
  return s.can_edit() && s.draw_die(rng, args, [root](DW_INFO_DIE* d) { return root || d->parent(); });
}

// Puts an entry taken out of the tree back at its place: under its parent (or among its unit's
// roots) before the entries that followed it.
std::function<void()> put_back(DW_INFO_DIE* d) {
  DW_INFO_DIE* parent = d->parent();
  DW_INFO_CU* unit = d->cu();
  std::vector<DW_INFO_DIE*> after;
  if (parent) {
    for (DW_INFO_DIE* c = d->next_sib(); c; c = c->next_sib()) after.push_back(c);
  } else {
    const std::vector<DW_INFO_DIE*>& roots = unit->roots();
    auto it = std::find(roots.begin(), roots.end(), d);
    if (it != roots.end()) after.assign(it + 1, roots.end());
  }
  return [d, parent, unit, after]() {
    if (parent) {
      parent->cu()->move_die_tree(d, parent);
    } else {
      if (d->parent()) d->make_orphan();
      unit->move_die_tree(d, nullptr);
    }
    for (DW_INFO_DIE* c : after) {
      if (c->parent() != parent) continue;
      if (!parent && std::find(unit->roots().begin(), unit->roots().end(), c) == unit->roots().end()) continue;
      c->make_orphan();
      if (parent)
        parent->add_child(c);
      else
        unit->add_root(c);
    }
  };
}

void apply_diedel(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && !a.empty() ? s.die(a[0]) : nullptr;
  if (!d) return;
  s.forget("row ");  // a unit that goes takes its line program along
  s.forget("mac ");
  s.forget("file ");
  const uint16_t tag = d->tag();
  const std::string name = d->name(false);
  unsigned same = 0;
  for (DW_INFO_DIE* x : s.dies()) same += x->tag() == tag && name == x->name(false);
  EDIT& e = s.edit();
  e.objects = {d, d->parent() ? static_cast<const void*>(d->parent()) : static_cast<const void*>(d->cu())};
  e.deleted = d;
  e.undo = put_back(d);
  d->debug_info()->delete_die_tree(d);
  if (name.empty() || same != 1) return;
  s.expect("gone " + word(tag) + " " + name, [tag, name](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    for (DW_INFO_DIE* x : all_dies(&r.ed))
      if (x->tag() == tag && name == x->name(false)) return "the deleted entry \"" + name + "\" is still there";
    return "";
  });
}

// diemove ENTRY PARENT, diecopy ENTRY PARENT: into the parent's unit.
bool draw_tree_edit(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit() || !s.draw_die(rng, args, [](DW_INFO_DIE* d) { return d->parent() != nullptr; })) return false;
  return s.draw_die(rng, args);
}

void apply_tree_edit(DWARF_SESSION& s, const ARGS& a, bool copy) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 2 ? s.die(a[0]) : nullptr;
  DW_INFO_DIE* parent = d ? s.die(a[1]) : nullptr;
  if (!parent) return;
  // Code moved or copied elsewhere than its function may lie outside its new parent's range.
  if (has_code(d) || (copy && has_expression(d))) s.may_change_debug_info();
  EDIT& e = s.edit();
  e.objects = {d, d->parent(), parent};
  e.cross_unit = d->cu() != parent->cu();
  // A copy is given the tags of what it copies: one the unit has not (a GNU extension's, read from
  // the input) is refused as any other.
  for (std::vector<DW_INFO_DIE*> stack{d}; copy && !stack.empty();) {
    DW_INFO_DIE* y = stack.back();
    stack.pop_back();
    if (!parent->cu()->legal_tag(y->tag())) e.marks.insert("tag");
    for (DW_INFO_DIE* c = y->children(); c; c = c->next_sib()) stack.push_back(c);
  }
  std::function<void()> back = copy ? nullptr : put_back(d);
  // Under itself or a descendant: refused (and so is the save after it).
  DW_INFO_DIE* moved = copy ? parent->cu()->copy_die_tree(d, parent) : parent->cu()->move_die_tree(d, parent);
  if (moved) {
    e.placed = {moved};
    e.objects.push_back(moved);
    if (copy)
      e.undo = [moved]() { moved->debug_info()->delete_die_tree(moved); };
    else
      e.undo = back;
    s.expect_shape(moved);
    if (moved->parent() != parent) s.finding("the entry is not under the parent it was put under");
  } else {
    e.marks.insert("under itself");
    e.undo = [] {};  // nothing changed but the error
    if (!s.ed->error_is_set()) s.finding("the editor answered no entry and said nothing");
  }
}

void apply_diemove(DWARF_SESSION& s, const ARGS& a) { apply_tree_edit(s, a, false); }
void apply_diecopy(DWARF_SESSION& s, const ARGS& a) { apply_tree_edit(s, a, true); }

// settag ENTRY TAG
bool draw_settag(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit() || !s.draw_die(rng, args, [](DW_INFO_DIE* d) { return d->parent() != nullptr; })) return false;
  args.push_back(word(draw_tag(rng)));
  return true;
}

void apply_settag(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 2 ? s.die(a[0]) : nullptr;
  if (!d) return;
  s.may_change_debug_info();  // what its attributes and its referrers mean changes with it
  const uint16_t tag = static_cast<uint16_t>(number(a[1])), old = d->tag();
  EDIT& e = s.edit();
  e.objects = {d};
  if (!d->cu()->legal_tag(tag)) e.marks.insert("tag");
  if (d->cu()->legal_tag(old)) e.undo = [d, old]() { d->set_tag(old); };
  d->set_tag(tag);
  s.expect_shape(d);
}

// ---------------------------------------------------------------- attributes

enum : uint8_t { SAFE = 0, DEBUG_MEANING = 1 };
struct ATTR_CHOICE {
  uint16_t code;
  int value_class;
  uint8_t effect;  // DEBUG_MEANING: what a reader makes of the entry may change
};
const ATTR_CHOICE kAttrs[] = {
    {DW_AT_name, AV_STRING, SAFE},
    {DW_AT_decl_line, AV_UCONST, SAFE},
    {DW_AT_decl_column, AV_UCONST, SAFE},
    {DW_AT_byte_size, AV_UCONST, SAFE},
    {DW_AT_const_value, AV_SCONST, SAFE},
    {DW_AT_external, AV_FLAG, SAFE},
    {DW_AT_artificial, AV_FLAG, SAFE},
    {DW_AT_prototyped, AV_FLAG, SAFE},
    {DW_AT_producer, AV_STRING, SAFE},
    {DW_AT_comp_dir, AV_STRING, SAFE},
    {DW_AT_type, AV_DIEREF, SAFE},  // (a type is drawn)
    {DW_AT_sibling, AV_DIEREF, SAFE},
    {DW_AT_location, AV_BLOCK, SAFE},
    {DW_AT_low_pc, AV_ADDR, DEBUG_MEANING},
    {DW_AT_decl_file, AV_UCONST, DEBUG_MEANING},
    // Codes a GNU unit does not take: refused, and so is the save after them.
    {DW_AT_VX_trampoline, AV_FLAG, SAFE},
    {0x3fff, AV_UCONST, SAFE},
};
const size_t kLegalAttrs = 15;

// attrset ENTRY CHOICE VALUE [TEXT|TARGET|BYTES]
bool draw_attrset(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit() || !s.draw_die(rng, args)) return false;
  const unsigned choice = rng.percent(5) ? kLegalAttrs + rng.below(2) : rng.below(kLegalAttrs);
  args.push_back(word(choice));
  const ATTR_CHOICE& c = kAttrs[choice];
  switch (c.value_class) {
    case AV_STRING: {
      std::string text = rng.percent(10) ? std::string() : s.fresh("dw_text_");
      if (rng.percent(3)) text += std::string(600 + rng.below(400), 'x');
      args.push_back(word(text));
      break;
    }
    case AV_UCONST: {
      const unsigned r = rng.below(20);
      args.push_back(word(r < 12   ? rng.below(0x100)
                          : r < 18 ? rng.below(0x10000)
                          : r < 19 ? static_cast<unsigned long>(rng.next() & 0xffffffff)
                                   : static_cast<unsigned long>(rng.next())));  // wider than 32 bits
      break;
    }
    case AV_SCONST: {
      const long v = rng.percent(5) ? -static_cast<long>(rng.next() >> 20) : static_cast<long>(rng.below(2000)) - 1000;
      args.push_back(word(static_cast<unsigned long>(v)));
      break;
    }
    case AV_FLAG: args.push_back(word(rng.below(2))); break;
    case AV_ADDR: args.push_back(word(rng.below(0x400))); break;
    case AV_DIEREF: {
      // A type for DW_AT_type, any entry for a sibling link.
      const bool type = c.code == DW_AT_type;
      if (!s.draw_die(rng, args, [type](DW_INFO_DIE* d) { return !type || d->is_type(); })) return false;
      break;
    }
    case AV_BLOCK: {
      // DW_OP_fbreg N, DW_OP_regN or DW_OP_addr A DW_OP_deref.
      static const char* const blocks[] = {"91 78", "91 8c 7f", "50", "53", "03 00 00 00 00 06"};
      std::string bytes = blocks[rng.below(5)];
      // Now and then longer than a one-byte length holds: DW_OP_nop after it.
      for (unsigned i = rng.percent(4) ? 250 + rng.below(100) : 0; i > 0; --i) bytes += " 96";
      args.push_back(word(bytes));
      break;
    }
  }
  return true;
}

void apply_attrset(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 3 ? s.die(a[0]) : nullptr;
  const unsigned long choice = a.size() >= 2 ? number(a[1]) : ~0ul;
  if (!d || choice >= sizeof kAttrs / sizeof kAttrs[0]) return;
  const ATTR_CHOICE& c = kAttrs[choice];
  if (c.value_class == AV_DIEREF && !s.die(a[2])) return;
  if (c.effect == DEBUG_MEANING) s.may_change_debug_info();
  EDIT& e = s.edit();
  e.objects = {d};
  e.placed = {d};
  e.undo = s.attrs_undo(d);
  if (!d->cu()->legal_attr(c.code)) e.marks.insert("attribute");
  DW_INFO_DIE::ATTR* attr = nullptr;
  switch (c.value_class) {
    case AV_STRING: attr = d->new_attr(c.code, AV_STRING, 0, unword(a[2]).c_str()); break;
    case AV_DIEREF: {
      DW_INFO_DIE* target = s.die(a[2]);
      attr = d->new_attr(c.code, AV_DIEREF, 0, target);
      break;
    }
    case AV_BLOCK: {
      attr = d->new_attr(c.code, AV_BLOCK);
      const std::string bytes = unword(a[2]);
      for (size_t i = 0; attr && i + 1 < bytes.size(); i += 3)
        attr->block()->UINT8_write(static_cast<uint8_t>(std::stoul(bytes.substr(i, 2), nullptr, 16)));
      break;
    }
    default: attr = d->new_attr(c.code, c.value_class, number(a[2])); break;
  }
  // Sibling links are written from the tree; a unit's producer may be the tool's.
  if (!attr || c.code == DW_AT_sibling || (c.code == DW_AT_producer && s.ed->tool_name())) return;
  s.expect_attr(d, c.code);
  if (c.code == DW_AT_name) s.expect_shape(d);
}

// attrdel ENTRY CODE: one of the entry's attributes, now and then one it does not have.
bool draw_attrdel(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit()) return false;
  // Now and then a unit's DW_AT_low_pc, the base of its lists: the save gives them bases of their own.
  if (rng.percent(15) &&
      s.draw_die(rng, args, [](DW_INFO_DIE* d) { return !d->parent() && d->has_attr(DW_AT_low_pc); })) {
    args.push_back(word(uint16_t{DW_AT_low_pc}));
    return true;
  }
  args.clear();
  if (!s.draw_die(rng, args, [](DW_INFO_DIE* d) { return d->attrs() != nullptr; })) return false;
  DW_INFO_DIE* d = s.die(args[0]);
  std::vector<uint16_t> codes;
  for (DW_INFO_DIE::ATTR* x = d ? d->attrs() : nullptr; x; x = x->next) codes.push_back(x->code);
  args.push_back(word(codes.empty() || rng.percent(5) ? uint16_t{DW_AT_decl_column} : rng.pick(codes)));
  return true;
}

void apply_attrdel(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 2 ? s.die(a[0]) : nullptr;
  DW_INFO_DIE::ATTR* attr = nullptr;
  const uint16_t code = static_cast<uint16_t>(a.size() >= 2 ? number(a[1]) : 0);
  if (!d || !d->has_attr(code, &attr)) return;
  static const uint16_t kept_meaning[] = {DW_AT_name, DW_AT_decl_line, DW_AT_decl_column, DW_AT_external,
                                          DW_AT_prototyped, DW_AT_artificial, DW_AT_producer, DW_AT_comp_dir};
  if (std::find(std::begin(kept_meaning), std::end(kept_meaning), code) == std::end(kept_meaning))
    s.may_change_debug_info();
  EDIT& e = s.edit();
  e.objects = {d};
  e.undo = s.attrs_undo(d);
  d->delete_attr(attr);
  if (code == DW_AT_name) s.expect_shape(d);
  // What the writer makes again: sibling links, the line and macro offsets of a unit, its producer.
  if (code == DW_AT_sibling || code == DW_AT_stmt_list || code == DW_AT_macro_info || code == DW_AT_GNU_locviews ||
      (code == DW_AT_producer && s.ed->tool_name()))
    return;
  s.expect_attr(d, code);
}

// ---------------------------------------------------------------- lists

// The function an entry lies in (the nearest ancestor, or itself, with an address range of its
// own), and that range.
DW_INFO_DIE* function_of(DW_INFO_DIE* d, DW_INFO_DIE::ATTR** low, uint64_t* high) {
  for (; d; d = d->parent()) {
    DW_INFO_DIE::ATTR* h = nullptr;
    if (d->tag() == DW_TAG_subprogram && d->has_attr(DW_AT_low_pc, low) && (*low)->value_class == AV_ADDR &&
        d->has_attr(DW_AT_high_pc, &h) && h->value_class == AV_ADDR && h->value > (*low)->value) {
      *high = h->value;
      return d;
    }
  }
  return nullptr;
}

// loclist ENTRY PIECES, rangelist ENTRY PIECES: a list over the entry's function in PIECES pieces.
bool draw_list(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  DW_INFO_DIE::ATTR* low = nullptr;
  uint64_t high = 0;
  if (!s.can_edit() || !s.draw_die(rng, args, [&](DW_INFO_DIE* d) { return function_of(d, &low, &high) != nullptr; }))
    return false;
  args.push_back(word(1 + rng.below(rng.percent(10) ? 40 : 4)));
  return true;
}

void apply_list(DWARF_SESSION& s, const ARGS& a, bool ranges) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 2 ? s.die(a[0]) : nullptr;
  DW_INFO_DIE::ATTR* low = nullptr;
  uint64_t high = 0;
  DW_INFO_DIE* f = d ? function_of(d, &low, &high) : nullptr;
  const unsigned long pieces = a.size() >= 2 ? number(a[1]) : 0;
  if (!f || pieces == 0 || pieces > 64) return;
  // A range list beside the entry's own addresses, or on a function, says something else of it.
  if (ranges) s.may_change_debug_info();
  EDIT& e = s.edit();
  e.objects = {d};
  e.undo = s.attrs_undo(d);
  DW_LOC_LIST* list = new DW_LOC_LIST(s.ed->is_big_endian());
  const uint64_t from = low->value, size = high - low->value;
  for (unsigned long i = 0; i < pieces; ++i) {
    const uint64_t b = from + size * i / pieces, e = from + size * (i + 1) / pieces;
    if (b == e) continue;
    DW_LOC_LIST::ENTRY* entry = list->new_entry(false);
    entry->low_pc_m = b;
    entry->high_pc_m = e;
    entry->range_symbol = low->symbol;  // in an object, the addresses are relative to the function's section
    if (!ranges) entry->block()->UINT8_write(static_cast<uint8_t>(0x50 + i % 8));  // DW_OP_regN
  }
  if (d->new_attr(ranges ? DW_AT_ranges : DW_AT_location, ranges ? AV_RANGELIST : AV_LOCLIST, 0, list)) {
    s.expect_attr(d, ranges ? DW_AT_ranges : DW_AT_location);
  } else {
    delete list;  // refused (a range list at DWARF 2)
    e.marks.insert("attribute");
  }
}

void apply_loclist(DWARF_SESSION& s, const ARGS& a) { apply_list(s, a, false); }
void apply_rangelist(DWARF_SESSION& s, const ARGS& a) { apply_list(s, a, true); }

// listedit ENTRY CODE K HOW DELTA: an entry of a list an attribute holds: its beginning or end
// moved, made a base-address entry, taken out, its expression replaced.
bool draw_listedit(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  auto listed = [](DW_INFO_DIE* d) {
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next)
      if (a->list() && !a->list()->entries().empty()) return true;
    return false;
  };
  if (!s.can_edit() || !s.draw_die(rng, args, listed)) return false;
  DW_INFO_DIE* d = s.die(args[0]);
  std::vector<DW_INFO_DIE::ATTR*> lists;
  for (DW_INFO_DIE::ATTR* a = d ? d->attrs() : nullptr; a; a = a->next)
    if (a->list() && !a->list()->entries().empty()) lists.push_back(a);
  if (lists.empty()) return false;
  DW_INFO_DIE::ATTR* a = rng.pick(lists);
  static const char* const hows[] = {"low", "high", "base", "drop", "expr"};
  args.push_back(word(a->code));
  args.push_back(word(rng.below(static_cast<unsigned>(a->list()->entries().size()) + (rng.percent(5) ? 2 : 0))));
  args.push_back(hows[rng.below(5)]);
  args.push_back(word(rng.below(16)));
  return true;
}

void apply_listedit(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 5 ? s.die(a[0]) : nullptr;
  DW_INFO_DIE::ATTR* attr = nullptr;
  if (!d || !d->has_attr(static_cast<uint16_t>(number(a[1])), &attr) || !attr->list()) return;
  DW_LOC_LIST* list = attr->list();
  const unsigned long k = number(a[2]), delta = number(a[4]);
  if (k >= list->entries().size()) return;
  s.may_change_debug_info();
  EDIT& edit = s.edit();
  edit.objects = {d};
  edit.undo = s.attrs_undo(d);
  DW_LOC_LIST::ENTRY* e = list->entries()[k];
  d->set_modified();  // an entry whose list changed is kept in memory with it
  const std::string how = a[3];
  if (how == "low") {
    e->low_pc_m += delta;
  } else if (how == "high") {
    e->high_pc_m += delta;
  } else if (how == "base") {
    e->make_base(e->high_pc_m);
  } else if (how == "drop") {
    list->remove_entries([e](DW_LOC_LIST::ENTRY* x) { return x == e; });
  } else if (how == "expr" && attr->value_class == AV_LOCLIST && e->block()) {
    // The whole expression replaced by one DW_OP_regN (not its first byte: the operands of what it
    // held would be left behind as operations of their own).
    e->block()->clear();
    e->block()->UINT8_write(static_cast<uint8_t>(0x50 + delta % 32));
    e->expr_dies.clear();
    e->operand_symbol = nullptr;
    e->operand_known = false;
  }
  s.expect_attr(d, attr->code);
}

// ---------------------------------------------------------------- line programs

DW_LINE_CU* line_unit(DWARF_SESSION& s, const std::string& w) {
  const std::vector<DW_LINE_CU*> units = all_line_units(s.ed);
  const unsigned long i = number(w);
  return i < units.size() ? units[i] : nullptr;
}

DW_LINE_CU::DW_LINE_SEQUENCE* sequence_of(DW_LINE_CU* u, const std::string& w) {
  unsigned long i = number(w);
  for (const auto& seq : u ? u->sequences() : std::map<OFE::OF_SECTION*, DW_LINE_CU::DW_LINE_SEQUENCE*,
                                                          DW_SECTION_ORDER>())
    if (i-- == 0) return seq.second;
  return nullptr;
}

// A line program, a sequence of it and a row (one past the end now and then).
bool draw_row(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit()) return false;
  const std::vector<DW_LINE_CU*> units = all_line_units(s.ed);
  std::vector<std::pair<unsigned, unsigned>> seqs;
  for (unsigned u = 0; u < units.size(); ++u) {
    unsigned k = 0;
    for (const auto& seq : units[u]->sequences())
      if (!seq.second->line_entries.empty()) seqs.emplace_back(u, k++);
      else ++k;
  }
  if (seqs.empty()) return false;
  const auto picked = rng.pick(seqs);
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = sequence_of(units[picked.first], word(picked.second));
  args = {word(picked.first), word(picked.second),
          word(rng.percent(3) ? seq->line_entries.size() + 1 : rng.below(static_cast<unsigned>(seq->line_entries.size())))};
  return true;
}

// The rows of a line program's sequences (a sequence of its end alone says nothing: a reader drops
// it), as texts.
std::vector<std::string> row_texts(DW_LINE_CU* u) {
  std::vector<std::string> out;
  for (const auto& seq : u->sequences()) {
    const std::vector<Dwarf32_LState>& rows = seq.second->line_entries;
    for (size_t k = 0; k < rows.size(); ++k)
      if (!rows[k].end_sequence || (k > 0 && !rows[k - 1].end_sequence)) out.push_back(row_text(rows[k]));
  }
  return out;
}

// Whether a unit has lost its entries: the save drops it with its line and macro programs, and
// those after them take other indexes.
bool units_emptied(DWARF_SESSION& s) {
  for (DW_INFO_CU* cu : all_units(s.ed))
    if (cu->roots().empty()) return true;
  return false;
}

// The rows of a line program's sequences, expected of the saved file as they are now.
void expect_rows(DWARF_SESSION& s, const std::string& unit) {
  DW_LINE_CU* u = line_unit(s, unit);
  if (!u || units_emptied(s)) return;
  const std::vector<std::string> want = row_texts(u);
  s.expect("row " + unit, [unit, want](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    const std::vector<DW_LINE_CU*> units = all_line_units(&r.ed);
    const unsigned long i = number(unit);
    if (i >= units.size()) return "no line program " + unit;
    const std::vector<std::string> got = row_texts(units[i]);
    if (got == want) return "";
    for (size_t k = 0; k < std::min(got.size(), want.size()); ++k)
      if (got[k] != want[k]) return "line program " + unit + " row " + std::to_string(k) + " is " + got[k] + ", not " + want[k];
    return "line program " + unit + " has " + std::to_string(got.size()) + " rows, not " + std::to_string(want.size());
  });
}

// The journal's record of an edit of a sequence's rows, which gives them back.
EDIT& rows_edited(DWARF_SESSION& s, DW_LINE_CU::DW_LINE_SEQUENCE* seq) {
  EDIT& e = s.edit();
  e.objects = {seq};
  e.rows = seq;
  const std::vector<Dwarf32_LState> rows = seq->line_entries;
  e.undo = [seq, rows]() { seq->line_entries = rows; };
  return e;
}

// rowset UNIT SEQUENCE ROW FIELD VALUE
bool draw_rowset(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_row(s, rng, args)) return false;
  DW_LINE_CU* u = line_unit(s, args[0]);
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = sequence_of(u, args[1]);
  const unsigned long r = number(args[2]);
  const std::vector<Dwarf32_LState>& rows = seq->line_entries;
  static const char* const fields[] = {"line", "column", "stmt", "file", "address"};
  const std::string field = fields[rng.below(5)];
  args.push_back(field);
  if (r >= rows.size()) {
    args.push_back(word(1));
  } else if (field == "line") {
    args.push_back(word(static_cast<unsigned long>(static_cast<uint32_t>(rows[r].line + static_cast<int>(rng.below(21)) - 10))));
  } else if (field == "file") {
    args.push_back(word(rng.percent(10) ? u->filenum() + rng.below(3) : 1 + rng.below(std::max(1u, u->filenum() - 1))));
  } else if (field == "address") {
    // Between its neighbours mostly; one or four back, or past the next one, now and then.
    const uint64_t lo = r > 0 && !rows[r - 1].end_sequence ? rows[r - 1].address : rows[r].address;
    const uint64_t hi = r + 1 < rows.size() ? rows[r + 1].address : rows[r].address + 16;
    const unsigned pick = rng.below(10);
    uint64_t v = lo + (hi > lo ? rng.below(static_cast<unsigned>(std::min<uint64_t>(hi - lo, 1u << 20)) + 1) : 0);
    if (pick == 0 && lo >= 4) v = lo - (rng.percent(50) ? 1 : 4);
    if (pick == 1) v = hi + 1;
    args.push_back(word(static_cast<unsigned long>(v)));
  } else {
    args.push_back(word(rng.below(field == "stmt" ? 2 : 80)));
  }
  return true;
}

void apply_rowset(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.size() < 5) return;
  DW_LINE_CU* u = line_unit(s, a[0]);
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = sequence_of(u, a[1]);
  const unsigned long r = number(a[2]);
  if (!seq || r >= seq->line_entries.size()) return;
  if (a[3] != "line" && a[3] != "column" && a[3] != "stmt" && a[3] != "file" && a[3] != "address") return;
  rows_edited(s, seq);
  Dwarf32_LState& row = seq->line_entries[r];
  const uint64_t v = number(a[4]);
  if (a[3] == "line") {
    row.line = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else if (a[3] == "column") {
    row.column = static_cast<uint32_t>(v);
  } else if (a[3] == "stmt") {
    row.is_stmt = v != 0;
  } else if (a[3] == "file") {
    row.file = static_cast<uint32_t>(v);
    if (v == 0 || v >= u->filenum()) s.may_change_debug_info();
  } else if (a[3] == "address") {
    row.address = v;
  } else {
    return;
  }
  // What an end-of-sequence row holds besides its address is not written.
  if (row.end_sequence && a[3] != "address") return;
  expect_rows(s, a[0]);
}

// rowadd UNIT SEQUENCE ROW STEP: a copy of the row after it, STEP bytes on and a line further.
bool draw_rowadd(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_row(s, rng, args)) return false;
  args.push_back(word(rng.percent(20) ? rng.below(3) : rng.below(24)));
  return true;
}

void apply_rowadd(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.size() < 4) return;
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = sequence_of(line_unit(s, a[0]), a[1]);
  const unsigned long r = number(a[2]);
  if (!seq || r >= seq->line_entries.size() || seq->line_entries[r].end_sequence) return;
  rows_edited(s, seq);
  Dwarf32_LState row = seq->line_entries[r];
  row.address += number(a[3]);
  row.line += 1;
  seq->line_entries.insert(seq->line_entries.begin() + static_cast<long>(r) + 1, row);
  expect_rows(s, a[0]);
}

// rowdel UNIT SEQUENCE ROW
void apply_rowdel(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.size() < 3) return;
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = sequence_of(line_unit(s, a[0]), a[1]);
  const unsigned long r = number(a[2]);
  if (!seq || r >= seq->line_entries.size()) return;
  rows_edited(s, seq);
  seq->line_entries.erase(seq->line_entries.begin() + static_cast<long>(r));
  expect_rows(s, a[0]);
}

// lentry UNIT SEQUENCE STEP LINE END: a row added through the program's own operation, STEP bytes
// after the last row of the sequence (a row that goes back is refused there and then).
bool draw_lentry(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_row(s, rng, args)) return false;
  args.pop_back();
  args.push_back(rng.percent(8) ? "back" : word(rng.below(32)));
  args.push_back(word(1 + rng.below(200)));
  args.push_back(rng.percent(30) ? "1" : "0");
  return true;
}

void apply_lentry(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.size() < 5) return;
  DW_LINE_CU* u = line_unit(s, a[0]);
  DW_LINE_CU::DW_LINE_SEQUENCE* seq = sequence_of(u, a[1]);
  if (!seq || seq->line_entries.empty()) return;
  Dwarf32_LState row = seq->line_entries.back();
  row.end_sequence = a[4] == "1";
  if (a[2] == "back") {
    if (row.address == 0) return;
    row.address -= 1;
    rows_edited(s, seq).marks.insert("back");
  } else {
    row.address += number(a[2]);
    rows_edited(s, seq);
  }
  row.line = static_cast<int32_t>(number(a[3]));
  u->add_lentry(seq->code_section, row);
  expect_rows(s, a[0]);
}

// fileadd UNIT NAME
bool draw_fileadd(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  const std::vector<DW_LINE_CU*> units = s.can_edit() ? all_line_units(s.ed) : std::vector<DW_LINE_CU*>();
  if (units.empty()) return false;
  args = {word(rng.below(static_cast<unsigned>(units.size()) + (rng.percent(5) ? 2 : 0))),
          word(s.fresh(rng.percent(30) ? "/abs/dw_file_" : "dw_file_") + ".c")};
  return true;
}

void apply_fileadd(DWARF_SESSION& s, const ARGS& a) {
  DW_LINE_CU* u = s.can_edit() && a.size() >= 2 ? line_unit(s, a[0]) : nullptr;
  if (!u) return;
  const std::string name = unword(a[1]);
  s.edit().objects = {u};  // (a file cannot be taken out again)
  const uint32_t index = u->file_id(name.c_str());
  if (units_emptied(s)) return;
  const std::string unit = a[0];
  s.expect("file " + unit + " " + name, [unit, index, name](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    const std::vector<DW_LINE_CU*> units = all_line_units(&r.ed);
    const unsigned long i = number(unit);
    if (i >= units.size()) return "no line program " + unit;
    const DW_LINE_CU::FILE_RECORD* f = units[i]->file(index);
    return f && f->name == name ? "" : "file " + std::to_string(index) + " of line program " + unit + " is not " + name;
  });
}

// ---------------------------------------------------------------- call frames

DW_FRAME::FDE* fde_at(DWARF_SESSION& s, const std::string& w, DW_FRAME** frame) {
  unsigned long i = number(w);
  for (unsigned f = 0; f < s.ed->framenum(); ++f)
    if (DW_FRAME* model = s.ed->debug_frame(f))
      for (DW_FRAME::FDE* fde : model->fdes())
        if (i-- == 0) {
          *frame = model;
          return fde;
        }
  return nullptr;
}

bool draw_fde(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  const size_t n = s.can_edit() ? all_fdes(s.ed).size() : 0;
  if (n == 0) return false;
  args = {word(rng.percent(4) ? n + rng.below(2) : rng.below(static_cast<unsigned>(n)))};
  return true;
}

// The CFA of every description, by initial location, as it is now: the address where each rule
// starts (from the initial state on; a row that changes nothing, or that a later row at its
// address replaces, says nothing).
std::vector<std::string> frame_texts(DWARF_EDITOR* ed) {
  std::vector<std::string> out;
  char buf[96];
  for (DW_FRAME::FDE* f : all_fdes(ed)) {
    std::snprintf(buf, sizeof buf, "fde %llx+%llx:", static_cast<unsigned long long>(f->header.initial_location),
                  static_cast<unsigned long long>(f->header.address_range));
    std::vector<const DW_FRAME::DW_FRAME_STATE*> states{&f->initial_state};
    for (const DW_FRAME::DW_FRAME_STATE& r : f->table) states.push_back(&r);
    std::vector<std::pair<uint64_t, std::string>> changes;
    for (const DW_FRAME::DW_FRAME_STATE* r : states) {
      std::snprintf(buf, sizeof buf, " r%llu%+lld", static_cast<unsigned long long>(r->cfa_reg),
                    static_cast<long long>(r->cfa_offset));
      if (r->cfa_is_expr) {  // (its register and offset are what they were before)
        std::string e = " expr";
        for (uint8_t b : r->cfa_expr) e += " " + word(b);
        std::snprintf(buf, sizeof buf, "%s", e.substr(0, sizeof buf - 1).c_str());
      }
      const uint64_t at = r == &f->initial_state ? f->header.initial_location : r->address;
      if (!changes.empty() && changes.back().first == at) changes.pop_back();
      if (changes.empty() || changes.back().second != buf) changes.emplace_back(at, buf);
    }
    std::string t = "fde " + word(f->header.initial_location) + "+" + word(f->header.address_range) + ":";
    for (const auto& c : changes) t += " " + word(c.first) + c.second;
    out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void expect_frames(DWARF_SESSION& s) {
  const std::vector<std::string> want = frame_texts(s.ed);
  s.expect("frames", [want](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    const std::vector<std::string> got = frame_texts(&r.ed);
    if (got == want) return "";
    for (size_t k = 0; k < std::min(got.size(), want.size()); ++k)
      if (got[k] != want[k]) return "frame rows " + got[k] + ", not " + want[k];
    return std::to_string(got.size()) + " frame descriptions, not " + std::to_string(want.size());
  });
}

// fdemove FDE NAME: into a frame section of its own, a subsection named with NAME (readers take
// several sections of one name for one).
bool draw_fdemove(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_fde(s, rng, args)) return false;
  args.push_back(word(s.fresh("dw_frames_")));
  return true;
}

void apply_fdemove(DWARF_SESSION& s, const ARGS& a) {
  DW_FRAME* frame = nullptr;
  DW_FRAME::FDE* fde = s.can_edit() && a.size() >= 2 ? fde_at(s, a[0], &frame) : nullptr;
  if (!fde) return;
  s.edit().objects = {fde, frame};  // (the section made for it stays)
  DW_FRAME* other = s.ed->new_debug_frame(unword(a[1]).c_str());
  if (!other) return;
  frame->move_fde(fde->offset, other);
  expect_frames(s);
}

// fderow FDE ROW FIELD VALUE: the CFA offset of a row, or its address.
bool draw_fderow(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_fde(s, rng, args)) return false;
  DW_FRAME* frame = nullptr;
  DW_FRAME::FDE* fde = fde_at(s, args[0], &frame);
  const size_t rows = fde ? fde->table.size() : 0;
  args.push_back(word(rows == 0 || rng.percent(4) ? rows : rng.below(static_cast<unsigned>(rows))));
  const bool address = rng.percent(40);
  args.push_back(address ? "address" : "cfa");
  const unsigned long r = number(args[1]);
  if (address && r < rows) {
    const uint64_t here = fde->table[r].address;
    args.push_back(word(static_cast<unsigned long>(rng.percent(20) && here > 0 ? here - 1 : here + rng.below(8))));
  } else {
    args.push_back(word(static_cast<unsigned long>(static_cast<long>(rng.below(64)) * (rng.percent(20) ? -4 : 4))));
  }
  return true;
}

void apply_fderow(DWARF_SESSION& s, const ARGS& a) {
  DW_FRAME* frame = nullptr;
  DW_FRAME::FDE* fde = s.can_edit() && a.size() >= 4 ? fde_at(s, a[0], &frame) : nullptr;
  const unsigned long r = a.size() >= 2 ? number(a[1]) : 0;
  if (!fde || r >= fde->table.size() || !fde->raw.empty()) return;
  EDIT& e = s.edit();
  e.objects = {fde};
  e.frame = true;
  const std::vector<DW_FRAME::DW_FRAME_STATE> table = fde->table;
  e.undo = [fde, table]() { fde->table = table; };
  if (a[2] == "address")
    fde->table[r].address = number(a[3]);
  else
    fde->table[r].cfa_offset = static_cast<int64_t>(static_cast<long>(number(a[3])));
  expect_frames(s);
}

// fdenew FUNCTION STEP: a description of the function's code in the first frame section, after its
// CIE's first, with a second row STEP bytes in where the CFA is 8 bytes further.
bool draw_fdenew(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  DW_INFO_DIE::ATTR* low = nullptr;
  uint64_t high = 0;
  if (!s.can_edit() || s.ed->framenum() == 0 || !s.ed->debug_frame(0) || s.ed->debug_frame(0)->cies().empty())
    return false;
  if (!s.draw_die(rng, args, [&](DW_INFO_DIE* d) { return function_of(d, &low, &high) == d; })) return false;
  args.push_back(word(rng.below(24)));
  return true;
}

void apply_fdenew(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && a.size() >= 2 ? s.die(a[0]) : nullptr;
  DW_INFO_DIE::ATTR* low = nullptr;
  uint64_t high = 0;
  DW_FRAME* frame = s.ed->framenum() ? s.ed->debug_frame(0) : nullptr;
  if (!d || !frame || frame->cies().empty() || function_of(d, &low, &high) != d) return;
  DW_FRAME::CIE* cie = frame->cies().front();
  s.edit().objects = {frame};  // (a description cannot be taken out again)
  DW_FRAME::FDE* fde = frame->new_fde(cie, low->value);
  fde->section = d->refd_section();
  fde->header.address_range = high - low->value;
  fde->table.push_back(fde->initial_state);
  const uint64_t step = number(a[1]);
  if (step && step < fde->header.address_range) {
    DW_FRAME::DW_FRAME_STATE next = fde->initial_state;
    next.address += step;
    next.cfa_offset += 8;
    fde->table.push_back(next);
  }
  expect_frames(s);
}

// ---------------------------------------------------------------- macros

// macadd UNIT TYPE LINE TEXT|FILE
bool draw_macadd(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  const size_t n = s.can_edit() ? all_macro_units(s.ed).size() : 0;
  if (n == 0) return false;
  static const uint8_t types[] = {DW_MACINFO_define, DW_MACINFO_undef, DW_MACINFO_start_file, DW_MACINFO_end_file};
  const uint8_t type = types[rng.below(4)];
  args = {word(rng.below(static_cast<unsigned>(n))), word(type), word(rng.below(300))};
  // An end of file has no operands.
  if (type == DW_MACINFO_end_file) args.back() = word(0);
  if (type == DW_MACINFO_define) args.push_back(word(s.fresh("DW_MACRO_") + " " + std::to_string(rng.below(99))));
  else if (type == DW_MACINFO_undef) args.push_back(word(s.fresh("DW_MACRO_")));
  else args.push_back(word(type == DW_MACINFO_end_file ? 0 : 1 + rng.below(3)));
  return true;
}

std::vector<std::string> macro_texts(DW_MACINFO_CU* m) {
  std::vector<std::string> out;
  for (const Dwarf32_MacEntry& e : m->entries())
    out.push_back(std::to_string(e.mactype) + " " + std::to_string(e.op1) + " " +
                  (Dwarf32_MacEntry::has_text(e.mactype) ? e.text : std::to_string(e.op2)));
  return out;
}

void apply_macadd(DWARF_SESSION& s, const ARGS& a) {
  const std::vector<DW_MACINFO_CU*> units = s.can_edit() ? all_macro_units(s.ed) : std::vector<DW_MACINFO_CU*>();
  const unsigned long i = a.size() >= 4 ? number(a[0]) : ~0ul;
  if (i >= units.size()) return;
  const uint8_t type = static_cast<uint8_t>(number(a[1]));
  const std::string text = unword(a[3]);
  s.edit().objects = {units[i]};  // (an entry cannot be taken out again)
  units[i]->add_mentry(type, number(a[2]), Dwarf32_MacEntry::has_text(type) ? 0 : number(a[3]),
                       Dwarf32_MacEntry::has_text(type) ? text.c_str() : nullptr);
  if (units_emptied(s)) return;
  const std::vector<std::string> want = macro_texts(units[i]);
  const std::string unit = a[0];
  s.expect("mac " + unit, [unit, want](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    const std::vector<DW_MACINFO_CU*> got = all_macro_units(&r.ed);
    const unsigned long k = number(unit);
    if (k >= got.size()) return "no macro unit " + unit;
    return macro_texts(got[k]) == want ? "" : "the macro entries of unit " + unit + " are not those made";
  });
}

// ---------------------------------------------------------------- units and the editor

// unitnew NAME LINES MACROS: a unit of its own in the first .debug_info section, with a base type,
// and with a line program (naming its file) and macro information when asked and the file has such
// sections.
bool draw_unitnew(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit() || s.ed->infonum() == 0) return false;
  args = {word(s.fresh("dw_unit_") + ".c"), rng.percent(50) ? "1" : "0", rng.percent(50) ? "1" : "0"};
  return true;
}

void apply_unitnew(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO* info = s.can_edit() && !a.empty() && s.ed->infonum() ? s.ed->debug_info(0) : nullptr;
  if (!info) return;
  s.edit().objects = {info};  // (a unit cannot be taken out again)
  s.forget("gone ");          // (its entries may have the names of ones deleted)
  // A tool named before the file was read anew is not this editor's: the new unit has no producer.
  if (!s.ed->tool_name()) s.forget("tool");
  DW_INFO_DIE* root = info->new_cu()->new_die(nullptr);
  root->set_tag(DW_TAG_compile_unit);
  root->new_attr(DW_AT_name, AV_STRING, 0, unword(a[0]).c_str());
  root->new_attr(DW_AT_language, AV_UCONST, 1);  // C89
  DW_INFO_DIE* type = root->cu()->new_die(root);
  type->set_tag(DW_TAG_base_type);
  type->new_attr(DW_AT_name, AV_STRING, 0, "int");
  type->new_attr(DW_AT_byte_size, AV_UCONST, 4);
  type->new_attr(DW_AT_encoding, AV_UCONST, 5);
  s.expect_shape(root);
  s.expect_shape(type);
  if (a.size() >= 3 && a[1] == "1" && s.ed->linenum() && s.ed->debug_line(0)) {
    DW_LINE_CU* lines = s.ed->debug_line(0)->new_cu(root->cu());
    lines->file_id(unword(a[0]).c_str());
    s.forget("row ");
    s.forget("file ");
  }
  if (a.size() >= 3 && a[2] == "1" && s.ed->macinfonum() && s.ed->debug_macinfo(0)) {
    s.ed->debug_macinfo(0)->new_cu(root->cu())->add_mentry(DW_MACINFO_define, 1, 0, "DW_NEW_UNIT 1");
    s.forget("mac ");
  }
}

// version 2|3: the version the DWARF is written at.
bool draw_version(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit()) return false;
  args = {rng.percent(50) ? "2" : "3"};
  return true;
}

void apply_version(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.empty() || (a[0] != "2" && a[0] != "3")) return;
  const uint16_t v = static_cast<uint16_t>(number(a[0]));
  // The units are read first: a unit read later of a higher version raises the editor's.
  (void)all_units(s.ed);
  if (v != s.ed->dwarf_version()) s.may_change_debug_info();
  EDIT& e = s.edit();
  e.objects = {s.ed};
  const uint16_t old = s.ed->dwarf_version();
  DWARF_EDITOR* ed = s.ed;
  e.undo = [ed, old]() { ed->set_dwarf_version(old); };
  s.ed->set_dwarf_version(v);
  s.expect("version", [v](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    for (DW_INFO_CU* cu : all_units(&r.ed))
      if (cu->dwarf_version() != v) return "a unit of version " + std::to_string(cu->dwarf_version());
    return "";
  });
}

// strings inline|table; tool NAME
bool draw_strings(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit()) return false;
  args = {rng.percent(50) ? "table" : "inline"};
  return true;
}

void apply_strings(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.empty()) return;
  EDIT& e = s.edit();
  e.objects = {s.ed};
  const bool old = s.ed->use_debug_str();
  DWARF_EDITOR* ed = s.ed;
  e.undo = [ed, old]() { ed->set_use_debug_str(old); };
  s.ed->set_use_debug_str(a[0] == "table");
}

bool draw_tool(DWARF_SESSION& s, RNG&, ARGS& args) {
  if (!s.can_edit()) return false;
  args = {word(s.fresh("dw tool "))};
  return true;
}

void apply_tool(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.empty()) return;
  const std::string name = unword(a[0]);
  s.edit().objects = {s.ed};  // (the editor keeps a tool name once given)
  s.ed->set_tool_name(name.c_str());
  s.forget_die("attr " + std::to_string(DW_AT_producer));  // what was expected of the units' producers
  s.expect("tool", [name](OFE::OBJECT_FILE* back) -> std::string {
    READ_BACK r(back);
    for (DW_INFO_CU* cu : all_units(&r.ed)) {
      DW_INFO_DIE::ATTR* p = nullptr;
      if (cu->cu_die() && (!cu->cu_die()->has_attr(DW_AT_producer, &p) || !p->string() || name != p->string()))
        return "a unit's producer is not \"" + name + "\"";
    }
    return "";
  });
}

// normalize, compress, subsections: the whole-file clean-ups.
bool draw_whole(DWARF_SESSION& s, RNG&, ARGS&) { return s.can_edit(); }

void apply_normalize(DWARF_SESSION& s, const ARGS&) {
  if (!s.can_edit()) return;
  s.edit().objects = {s.ed};  // (the order it gave cannot be taken back)
  s.ed->normalize();
}

// What compress changes, to give it back: the place of every entry (the children of each entry,
// the roots of each unit), the entries each reference names and the type each entry was merged
// into (none).
struct TREE_COPY {
  std::vector<std::pair<DW_INFO_DIE*, std::vector<DW_INFO_DIE*>>> children;
  std::vector<std::pair<DW_INFO_CU*, std::vector<DW_INFO_DIE*>>> roots;
  std::vector<std::pair<DW_INFO_DIE::ATTR*, void*>> refs;
  std::vector<std::pair<std::vector<DW_INFO_DIE*>*, std::vector<DW_INFO_DIE*>>> named;
  std::vector<std::pair<DW_INFO_DIE*, DW_INFO_DIE*>> merged;
  std::vector<DW_INFO_DIE*> all;
};

std::shared_ptr<TREE_COPY> copy_tree(DWARF_EDITOR* ed) {
  auto t = std::make_shared<TREE_COPY>();
  for (DW_INFO_CU* cu : all_units(ed)) t->roots.push_back({cu, cu->roots()});
  for (DW_INFO_DIE* d : all_dies(ed)) {
    t->all.push_back(d);
    t->merged.push_back({d, d->merged_into()});
    std::vector<DW_INFO_DIE*> kids;
    for (DW_INFO_DIE* c = d->children(); c; c = c->next_sib()) kids.push_back(c);
    t->children.push_back({d, kids});
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->die()) t->refs.push_back({a, a->ptr});
      if (a->expr_dies) t->named.push_back({a->expr_dies, *a->expr_dies});
      if (a->value_class == AV_LOCLIST && a->list())
        for (DW_LOC_LIST::ENTRY* e : a->list()->entries()) t->named.push_back({&e->expr_dies, e->expr_dies});
    }
  }
  return t;
}

// Gives the tree back as `t` holds it: the entries taken out put back at their places, in their
// order, the references and merges as they were.
void restore_tree(DWARF_EDITOR* ed, const TREE_COPY& t) {
  std::unordered_set<const DW_INFO_DIE*> in_tree;
  for (DW_INFO_DIE* d : all_dies(ed)) in_tree.insert(d);
  for (const auto& p : t.children)
    for (DW_INFO_DIE* c : p.second)
      if (!in_tree.count(c)) p.first->cu()->move_die_tree(c, p.first);
  for (const auto& r : t.roots)
    for (DW_INFO_DIE* c : r.second)
      if (!in_tree.count(c)) {
        if (c->parent()) c->make_orphan();
        r.first->move_die_tree(c, nullptr);
      }
  // Their order: each one taken out and added again, in the order they had.
  for (const auto& p : t.children)
    for (DW_INFO_DIE* c : p.second)
      if (c->parent() == p.first) {
        c->make_orphan();
        p.first->add_child(c);
      }
  for (const auto& r : t.roots)
    for (DW_INFO_DIE* c : r.second) {
      const std::vector<DW_INFO_DIE*>& now = r.first->roots();
      if (std::find(now.begin(), now.end(), c) == now.end()) continue;
      c->make_orphan();
      r.first->add_root(c);
    }
  for (const auto& m : t.merged) m.first->set_merged_into(m.second);
  for (const auto& a : t.refs) a.first->ptr = a.second;
  for (const auto& n : t.named) *n.first = n.second;
  for (DW_INFO_DIE* d : t.all) d->set_modified();
}

void apply_compress(DWARF_SESSION& s, const ARGS&) {
  if (!s.can_edit()) return;
  s.may_change_debug_info();
  EDIT& e = s.edit();
  e.objects = {s.ed};
  e.marks.insert("deletes");
  // (Every entry is read first: the merge reads them all, and so must the copy.)
  for (unsigned i = 0; i < s.ed->infonum(); ++i)
    if (DW_INFO* info = s.ed->debug_info(i)) info->load_all_dies_into_mem();
  const std::shared_ptr<TREE_COPY> before = copy_tree(s.ed);
  DWARF_EDITOR* ed = s.ed;
  e.undo = [ed, before]() { restore_tree(ed, *before); };
  s.ed->compress();
}

void apply_subsections(DWARF_SESSION& s, const ARGS&) {
  if (!s.can_edit()) return;
  s.forget("row ");
  s.forget("mac ");
  s.forget("file ");
  s.forget("frames");
  s.may_change_debug_info();  // one .debug_info section for each code section: readers take the first
  EDIT& e = s.edit();
  e.objects = {s.ed};
  const bool enabled = s.ed->subsections_enabled();
  s.ed->set_subsections_enabled(true);
  if (s.ed->make_subsections() != 0) {
    // Refused with nothing changed.
    e.marks.insert("subsections");
    DWARF_EDITOR* ed = s.ed;
    e.undo = [ed, enabled]() { ed->set_subsections_enabled(enabled); };
  } else {
    // The models the earlier edits changed are gone (their entries moved to new ones).
    s.forget_undos();
  }
}

// Every operation but the saves (which say how they were made) and the dumps goes into what the
// sequence went through, as it was applied.
template <void (*APPLY)(DWARF_SESSION&, const ARGS&)> void recorded(DWARF_SESSION& s, const ARGS& a) {
  s.record(s.current_op.substr(0, s.current_op.find(' ')), a);
  APPLY(s, a);
}

// What the llvm-dwarfdump judge knows of an input: its errors by kind.
void dwarf_baseline(const INPUT& in, BASELINE& b, const std::string&) {
  if (b.dwarf_errors >= 0) b.dwarf_error_kinds = dwarf_verify_error_kinds(in.path);
}

const HARNESS<DWARF_SESSION>& dwarf_harness() {
  static const HARNESS<DWARF_SESSION> h = {
      "dwarf",
      dwarf_corpus,
      {
          {"dienew", 8, draw_dienew, recorded<apply_dienew>},
          {"diedel", 5, draw_diedel, recorded<apply_diedel>},
          {"diemove", 6, draw_tree_edit, recorded<apply_diemove>},
          {"diecopy", 4, draw_tree_edit, recorded<apply_diecopy>},
          {"settag", 2, draw_settag, recorded<apply_settag>},
          {"attrset", 10, draw_attrset, recorded<apply_attrset>},
          {"attrdel", 5, draw_attrdel, recorded<apply_attrdel>},
          {"loclist", 4, draw_list, recorded<apply_loclist>},
          {"rangelist", 2, draw_list, recorded<apply_rangelist>},
          {"listedit", 3, draw_listedit, recorded<apply_listedit>},
          {"rowset", 6, draw_rowset, recorded<apply_rowset>},
          {"rowadd", 3, draw_rowadd, recorded<apply_rowadd>},
          {"rowdel", 2, draw_row, recorded<apply_rowdel>},
          {"lentry", 3, draw_lentry, recorded<apply_lentry>},
          {"fileadd", 2, draw_fileadd, recorded<apply_fileadd>},
          {"fdemove", 2, draw_fdemove, recorded<apply_fdemove>},
          {"fderow", 3, draw_fderow, recorded<apply_fderow>},
          {"fdenew", 2, draw_fdenew, recorded<apply_fdenew>},
          {"macadd", 3, draw_macadd, recorded<apply_macadd>},
          {"unitnew", 1, draw_unitnew, recorded<apply_unitnew>},
          {"version", 1, draw_version, recorded<apply_version>},
          {"strings", 1, draw_strings, recorded<apply_strings>},
          {"tool", 1, draw_tool, recorded<apply_tool>},
          {"normalize", 1, draw_whole, recorded<apply_normalize>},
          {"compress", 1, draw_whole, recorded<apply_compress>},
          {"subsections", 1, draw_whole, recorded<apply_subsections>},
          {"dump", 2, draw_dump, apply_dump},
          {"dwsave", 3, draw_dwsave, apply_dwsave},
          {"save", 6, draw_save, apply_save},
          {"reopen", 3, draw_reopen, recorded<apply_reopen>},
          {"reload", 2, draw_reload, recorded<apply_reload>},
      },
      "save",
      {"readelf", "llvm-dwarfdump"},
      dwarf_baseline};
  return h;
}

void replay_into(DWARF_SESSION& t, const std::vector<OP>& actions) { replay_actions(t, dwarf_harness(), actions); }

}  // namespace

const RUNNER& dwarf_runner() {
  static const TABLE_RUNNER<DWARF_SESSION> runner(dwarf_harness());
  return runner;
}

}  // namespace editfuzz
