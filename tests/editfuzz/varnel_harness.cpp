// The edit fuzzer of Varnel's COFF and DWARF 2 library (editfuzz.h says how harnesses are made):
// random edits of a COFF file's sections and symbols and of its DWARF (entries added and removed,
// attributes set and removed, location expressions grown, line rows and files, call-frame rules,
// what the address entries release, variables of types made in the type package, the package's
// export and import, new units), saved with DWARF_DEBUG::write and COFF_FILE::write_file to a
// fresh file or over one saved before, reopened and edited again. The corpus: the shared Korrin
// programs and ARM programs compiled here (gcc and clang, C and C++, ARM and Thumb code, DWARF 2
// and 3, both byte orders), converted by elf2vxcoff -v 3 -coff-names.
//
// A write the library refuses must be one of the refusals the edits provoke on purpose (kRefusals),
// say why and leave the DWARF sections and the model as they were; the edits it names are then
// undone and the write made again, which must succeed and write what a fresh read of the input,
// taken through the same edits and undos without the refused write, writes. A write it takes is
// read back, and what the model held must be there: the COFF sections (their bytes, relocations
// and line numbers) and symbols, the entries and their attributes (types compared as the type
// package prints them, while the model's types are the package's), the line programs' files and
// rows, the frame descriptions' rows; read anew and saved again unedited, the file is written to
// the same bytes. llvm-dwarfdump --verify, on the DWARF sections put into an ELF object, may report
// no more errors of any kind than it does for the input's; and a shared program saved after edits
// that keep its meaning prints its expected output in Varnel.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tests/editfuzz/editfuzz.h"
#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/varnel_judges.h"
#include "tests/support/ktest.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"
#include "winbuild/loader/xmlgen.h"

using namespace VARNEL;

namespace editfuzz {
namespace {

const char* const kDwarfSections[] = {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"};

// ---------------------------------------------------------------- the DWARF for llvm-dwarfdump

// The bytes of a section of a COFF file ("" when it has none).
std::string section_bytes(COFF_FILE& f, const char* name) {
  COFF_SECTION* s = f.section_named(name);
  if (!s || s->data_size() == 0) return "";
  return std::string(reinterpret_cast<const char*>(s->raw_data()), s->data_size());
}

// A relocatable ELF object of the COFF file's byte order holding its DWARF sections (ARM's
// machine number), which llvm-dwarfdump reads: the peer's view of what the library wrote.
void write_dwarf_object(COFF_FILE& f, const std::string& path) {
  static const char* const names[] = {".debug_abbrev", ".debug_info", ".debug_str",
                                      ".debug_line",   ".debug_loc",  ".debug_ranges"};
  const bool big = f.big_endian();
  std::string out(52, '\0');
  auto put = [&](size_t at, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) out[at + i] = static_cast<char>(v >> (big ? 8 * (size - 1 - i) : 8 * i));
  };
  std::string shstrtab(1, '\0');
  struct SHDR {
    uint32_t name, offset, size;
  };
  std::vector<SHDR> headers;
  for (const char* name : names) {
    const std::string bytes = section_bytes(f, name);
    if (bytes.empty()) continue;
    headers.push_back({static_cast<uint32_t>(shstrtab.size()), static_cast<uint32_t>(out.size()),
                       static_cast<uint32_t>(bytes.size())});
    shstrtab += std::string(name) + '\0';
    out += bytes;
  }
  const uint32_t shstrtab_name = static_cast<uint32_t>(shstrtab.size());
  shstrtab += std::string(".shstrtab") + '\0';
  headers.push_back({shstrtab_name, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(shstrtab.size())});
  out += shstrtab;
  while (out.size() % 4) out += '\0';
  const size_t shoff = out.size();
  out.append(40 * (headers.size() + 1), '\0');
  std::memcpy(&out[0], "\x7f" "ELF\x01", 5);
  out[5] = big ? 2 : 1;
  out[6] = 1;
  put(16, 1, 2);   // relocatable
  put(18, 40, 2);  // ARM
  put(20, 1, 4);
  put(32, static_cast<uint32_t>(shoff), 4);
  put(40, 52, 2);
  put(46, 40, 2);
  put(48, static_cast<uint32_t>(headers.size() + 1), 2);
  put(50, static_cast<uint32_t>(headers.size()), 2);
  for (size_t i = 0; i < headers.size(); ++i) {
    const size_t at = shoff + 40 * (i + 1);
    put(at, headers[i].name, 4);
    put(at + 4, i + 1 == headers.size() ? 3 : 1, 4);  // SHT_STRTAB for the names, else PROGBITS
    put(at + 16, headers[i].offset, 4);
    put(at + 20, headers[i].size, 4);
    put(at + 32, 1, 4);
  }
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return;
  std::fwrite(out.data(), 1, out.size(), fp);
  std::fclose(fp);
}


// ---------------------------------------------------------------- what the model holds

bool is_type_entry(const DW_DIE* d) { return is_type_tag(d->tag); }

// The entries of a unit's tree, parents first; what type entries hold is left out with them when
// `skip_types` (the type package takes them out of the tree and makes them anew).
void entries_of(DW_DIE* d, std::vector<DW_DIE*>& out, bool skip_types) {
  for (DW_DIE* c = d->first_child; c; c = c->sibling) {
    if (skip_types && is_type_entry(c)) continue;
    out.push_back(c);
    entries_of(c, out, skip_types);
  }
}

std::vector<DW_DIE*> unit_entries(INFO_CU* cu, bool skip_types = false) {
  std::vector<DW_DIE*> out;
  if (cu && cu->root) entries_of(cu->root, out, skip_types);
  return out;
}

INFO_CU* unit_at(DEBUG_INFO* info, unsigned index) {
  unsigned i = 0;
  for (SLIST::NODE* n = info->units.begin(); n; n = n->next, ++i)
    if (i == index) return DEBUG_INFO::unit_of(n);
  return nullptr;
}

DW_DIE* entry_at(DEBUG_INFO* info, unsigned unit, unsigned index) {
  std::vector<DW_DIE*> all = unit_entries(unit_at(info, unit));
  return index < all.size() ? all[index] : nullptr;
}

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
  return text;
}

// The entries inside types (members, enumerators, parameters, dimensions), which the type package
// makes anew.
void collect_in_types(DW_DIE* d, bool inside, std::unordered_set<const DW_DIE*>& out) {
  for (DW_DIE* c = d->first_child; c; c = c->sibling) {
    const bool in = inside || is_type_entry(c);
    if (in) out.insert(c);
    collect_in_types(c, in, out);
  }
}

// A type as the package prints it, with the numbers of generated names ("$$fake12", which each
// reading of a nameless type takes anew from a process-wide counter) left out.
std::string type_text(TYPE* type) {
  std::string t = to_text(type);
  static const char prefix[] = "$$fake";
  for (size_t at = t.find(prefix); at != std::string::npos; at = t.find(prefix, at + 1)) {
    size_t end = at + sizeof prefix - 1;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    t.replace(at + sizeof prefix - 1, end - (at + sizeof prefix - 1), "#");
  }
  return t;
}

// In the lines of entries, a type any type's text matches (differences).
const char* const kAnyType = "type?";

// An attribute as the comparison of a model and its read-back sees it: its code and its value;
// for a reference the tag and name of the entry it names, for a type the text the package prints
// (`types`: the model's types are the package's) or only that there is one, for a member of a
// type that there is one. Empty for what a write makes anew: sibling links, the producer and the
// line program's offset.
std::string attribute_text(DW_DIE_ATTR* a, bool types, const std::unordered_set<const DW_DIE*>& in_types,
                           const std::unordered_set<const DW_DIE*>& in_tree) {
  if (a->attribute == DW_AT_sibling || a->attribute == DW_AT_producer || a->attribute == DW_AT_stmt_list) return "";
  std::string t = dw_at_name(a->attribute);
  t += "=";
  if (a->form == DW_FORM_type_ref) {
    TYPE* type = a->type_ref();
    if (type && type->kind() == K_VOID) return "";  // written as no type
    return t + (types && type ? type_text(type) : "type");
  }
  if (a->form == DW_FORM_mfunc_ref) return t + "member";
  const bool reference = a->form == DW_FORM_die_ref || a->form == DW_FORM_ref_addr || a->form == DW_FORM_ref1 ||
                         a->form == DW_FORM_ref2 || a->form == DW_FORM_ref4 || a->form == DW_FORM_ref_udata;
  if (reference) {
    DW_DIE* target = a->entry->reference_target(a, 0);
    if (!target) return t + "ref?";
    // An entry of a type, or one the type package took out of the tree with its type. (While the
    // model's types are the package's, a reference to the entry of a type, which the file read back
    // holds as the package's type, stands for any type: kAnyType.)
    if (in_types.count(target) || !in_tree.count(target))
      return t + (!is_type_entry(target) ? "member" : types ? kAnyType : "type");
    return t + dw_tag_text(target->tag) + ":" + target->attr_text(DW_AT_name);
  }
  if (a->is_string()) return t + a->text();
  if (DW_BLOCK* b = a->block()) {
    for (uint32_t i = 0; i < b->length; ++i) t += hex(b->data[i]) + ".";
    return t;
  }
  if (a->is_block()) return t + "{}";
  return t + hex(a->form == DW_FORM_flag ? (a->value & 0xFF) : a->value);
}

// The entries of every unit outside the types, each with its depth, tag and attributes (sorted).
std::vector<std::string> entry_texts(DEBUG_INFO* info, bool types) {
  std::unordered_set<const DW_DIE*> in_types, in_tree;
  for (SLIST::NODE* n = info->units.begin(); n; n = n->next) {
    collect_in_types(DEBUG_INFO::unit_of(n)->root, false, in_types);
    for (DW_DIE* d : unit_entries(DEBUG_INFO::unit_of(n))) in_tree.insert(d);
  }
  std::vector<std::string> out;
  unsigned u = 0;
  for (SLIST::NODE* n = info->units.begin(); n; n = n->next, ++u) {
    INFO_CU* cu = DEBUG_INFO::unit_of(n);
    // The register table, which the unit's register entries are made from.
    std::vector<std::string> regs;
    for (SLIST::NODE* r = cu->regs.begin(); r; r = cu->regs.next(r))
      regs.push_back(hex(SHASH::item_of(r)->key) + "=" + static_cast<const char*>(SHASH::item_of(r)->data));
    std::sort(regs.begin(), regs.end());
    std::string table = "unit " + std::to_string(u) + " registers";
    for (const std::string& r : regs) table += " " + r;
    out.push_back(table);
    std::vector<std::pair<DW_DIE*, size_t>> stack;
    for (DW_DIE* c = cu->root->first_child; c; c = c->sibling) stack.push_back({c, 0});
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      DW_DIE* d = stack.back().first;
      const size_t depth = stack.back().second;
      stack.pop_back();
      // Types, and the register entries a write makes anew from the unit's register table, are
      // left out with what they hold.
      if (is_type_entry(d) || d->tag == DW_TAG_assign_register) continue;
      const size_t at = stack.size();
      for (DW_DIE* c = d->first_child; c; c = c->sibling) stack.push_back({c, depth + 1});
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
      std::vector<std::string> attrs;
      for (SLIST::NODE* a = d->attrs.begin(); a; a = a->next) {
        std::string t = attribute_text(DW_DIE::attr_of(a), types, in_types, in_tree);
        if (!t.empty()) attrs.push_back(t);
      }
      std::sort(attrs.begin(), attrs.end());
      std::string line = "unit " + std::to_string(u) + " " + std::string(depth, '.') + dw_tag_text(d->tag);
      for (const std::string& t : attrs) line += " " + t;
      out.push_back(line);
    }
  }
  return out;
}

// The line programs: each file, and each sequence's rows (one of two equal rows in a row, as the
// writer writes them).
std::vector<std::string> line_texts(DEBUG_LINE* line) {
  std::vector<std::string> out;
  unsigned p = 0;
  for (SLIST::NODE* n = line->units.begin(); n; n = n->next, ++p) {
    LINE_CU* cu = DEBUG_LINE::unit_of(n);
    const std::string program = "program " + std::to_string(p) + " ";
    for (LINE_FILE* f : cu->files) out.push_back(program + "file " + f->name);
    for (SLIST::NODE* s = cu->sequences.begin(); s; s = s->next) {
      LINE_SEQUENCE* seq = LINE_CU::sequence_of(s);
      // A sequence begins at its first row (the reader takes it from there).
      const uint32_t start = seq->rows.begin() ? LINE_SEQUENCE::row_of(seq->rows.begin())->address : seq->start;
      out.push_back(program + "sequence " + hex(start) + "-" + hex(seq->end));
      std::string previous;
      for (SLIST::NODE* r = seq->rows.begin(); r; r = r->next) {
        const LINE_ROW* row = LINE_SEQUENCE::row_of(r);
        const std::string t = program + "row " + hex(row->address) + " " + std::to_string(row->line) + ":" +
                              std::to_string(row->column) + " " + (row->file ? row->file->name : "?");
        if (t != previous) out.push_back(t);
        previous = t;
      }
    }
  }
  return out;
}

std::string frame_state(const CFA_ROW& r) {
  std::string t = " cfa r" + std::to_string(r.cfa_register) + "+" + std::to_string(r.cfa_offset);
  for (const CFA_RULE& rule : r.rules)
    t += " r" + std::to_string(rule.reg) + ":" + std::to_string(rule.kind) + ":" + std::to_string(rule.value);
  return t;
}

// The frame descriptions' rows: each row whose CFA and rules differ from the row before (the
// description begins in its CIE's initial state, which needs no row of its own).
std::vector<std::string> frame_texts(DEBUG_FRAME* frame) {
  std::vector<std::string> out;
  for (CFA_FDE* fde : frame->fdes) {
    out.push_back("fde " + hex(fde->initial_location) + "+" + hex(fde->address_range));
    std::string previous = fde->cie ? frame_state(fde->cie->initial) : "";
    for (CFA_ROW* r : fde->rows) {
      const std::string t = frame_state(*r);
      if (t != previous) out.push_back("  at " + hex(r->location) + t);
      previous = t;
    }
  }
  return out;
}

// What differs between two lists of texts: the first few lines only one of them holds.
// Whether a token "NAME=type?" (kAnyType) stands for `other` ("NAME=" and a type's text).
bool any_type_of(const std::string& wild, const std::string& other) {
  const size_t eq = wild.find('=');
  return eq != std::string::npos && wild.compare(eq + 1, std::string::npos, kAnyType) == 0 &&
         other.compare(0, eq + 1, wild, 0, eq + 1) == 0;
}

// Whether two lines are the same but where one's attribute is kAnyType and the other's a type.
bool same_but_types(const std::string& x, const std::string& y) {
  std::istringstream xs(x), ys(y);
  std::string a, b;
  bool any = false;
  for (;;) {
    const bool more_x = static_cast<bool>(xs >> a), more_y = static_cast<bool>(ys >> b);
    if (more_x != more_y) return false;
    if (!more_x) return any;
    if (a == b) continue;
    if (!any_type_of(a, b) && !any_type_of(b, a)) return false;
    any = true;
  }
}

std::string differences(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<std::string> a = want, b = got, lost, added;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(lost));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
  for (auto l = lost.begin(); l != lost.end();) {
    const auto match = std::find_if(added.begin(), added.end(), [&](const std::string& x) { return same_but_types(*l, x); });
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

// ---------------------------------------------------------------- the COFF model
//
// The sections (their flags, addresses, bytes, relocations and line numbers) and the symbols of a
// COFF file, as lines of text. What a write derives is left out: the file header (its time stamp
// and executable flag: bytes are compared without them, same_written), file offsets (of the data, the
// relocations, the line numbers, the symbol table), the symbol indexes relocations, line numbers
// and auxiliary entries hold (a relocation names its symbol by name), the section numbers symbols
// hold (a symbol names its section by name), the string table, the order of a section's
// relocations, and the contents of auxiliary entries (indexes, file offsets and the sizes of the
// sections they describe).

// FNV-1a of a section's bytes.
std::string digest(const uint8_t* bytes, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return hex(h);
}

// Whether two COFF files are the same but for what a write of the file header stamps: the time of
// the write (bytes 4 to 7) and the executable flag (0x0002 of the flags, bytes 18 and 19), which a
// write clears once the message reporter of the process has counted an error (as every refused
// write reports one).
bool same_written(const std::string& a, const std::string& b) {
  std::optional<std::string> x = file_bytes(a), y = file_bytes(b);
  if (!x || !y || x->size() != y->size() || x->size() < 20) return x == y;
  for (std::string* f : {&*x, &*y}) {
    for (size_t i = 4; i < 8; ++i) (*f)[i] = 0;
    (*f)[18] = static_cast<char>((*f)[18] & ~0x02);
    (*f)[19] = static_cast<char>((*f)[19] & ~0x02);
  }
  return *x == *y;
}

std::string symbol_name(COFF_SYMBOL* s) { return s ? (s->name() ? s->name() : "") : "(none)"; }

std::vector<std::string> coff_texts(COFF_FILE& f) {
  std::vector<std::string> out;
  SLIST sections(nullptr);
  f.sections(sections);
  unsigned k = 0;
  for (SLIST::NODE* n = sections.begin(); n; n = n->next, ++k) {
    COFF_SECTION* s = COFF_FILE::section_of(n);
    const std::string key = "section " + std::to_string(k) + " " + s->section_name();
    out.push_back(key + " flags " + hex(s->flags()) + " vaddr " + hex(s->vaddr()) + " paddr " + hex(s->paddr()) +
                  " page " + std::to_string(s->page()) + " size " + hex(s->data_size()) + " data " +
                  (s->has_raw_data() && s->data_size() ? digest(s->raw_data(), s->data_size()) : "none"));
    for (SLIST::NODE* rn = s->relocs().begin(); rn; rn = rn->next) {
      COFF_RELOC* rel = static_cast<COFF_RELOC*>(rn->item);
      out.push_back(key + " reloc at " + hex(rel->vaddr) + " type " + hex(rel->type) +
                    (rel->refers_to_symbol() ? " symbol " + symbol_name(rel->reloc_symbol()) : "") + " field " +
                    std::to_string(rel->field_offset) + ":" + std::to_string(rel->field_size) + ":" +
                    std::to_string(rel->word_size) + " value " + hex(rel->value) + " disp " + hex(rel->disp));
    }
    unsigned l = 0;
    for (SLIST::NODE* ln = s->lines().begin(); ln; ln = ln->next, ++l) {
      COFF_LNNO* line = static_cast<COFF_LNNO*>(ln->item);
      out.push_back(key + " line " + std::to_string(l) + " " + std::to_string(line->line) + " " +
                    (line->is_function_start() ? "function " + symbol_name(line->line_symbol()) : "at " + hex(line->addr)));
    }
  }
  COFF_SYMBOL_TABLE* t = f.symbol_table();
  unsigned i = 0;
  for (SLIST::NODE* n = t->first(); n; n = t->next(n)) {
    COFF_SYMBOL* sym = COFF_SYMBOL_TABLE::symbol_of(n);
    if (sym->removed()) continue;
    out.push_back("symbol " + std::to_string(i++) + " " + symbol_name(sym) + " value " + hex(sym->value()) + " in " +
                  (sym->section() ? sym->section()->section_name() : "(none)") + " kind " + std::to_string(sym->kind()) +
                  " class " + std::to_string(sym->storage_class()) + " type " + hex(sym->type()) +
                  (sym->has_aux() ? " aux" : ""));
  }
  return out;
}

// ---------------------------------------------------------------- refusals
//
// The refusals of a write that the harness's edits provoke on purpose, each with why and the edits
// that provoke it: after one, those edits are undone and the write made again. A write refused for
// another reason is a finding.
enum CULPRIT {
  STALE,       // entries removed while others still name them
  LINE_ROWS,   // rows added to a sequence out of its order or past its end
  NONE,        // the removal of the .debug_abbrev section
};
struct REFUSAL {
  const char* says;
  const char* why;
  CULPRIT culprit;
};
const REFUSAL kRefusals[] = {
    {"no longer in the tree", "an entry removed while another still names it", STALE},
    {"cannot be written: its sequence", "a line row added before the row it follows or past its sequence's end",
     LINE_ROWS},
    {"has no .debug_abbrev section", "the .debug_abbrev section removed from a file with units", NONE},
};

const REFUSAL* refusal_of(const std::string& message) {
  // (The reporter folds its lines: blanks are compared as one.)
  std::string text;
  for (char c : message)
    if (!std::isspace(static_cast<unsigned char>(c)) || (!text.empty() && text.back() != ' ')) text += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  for (const REFUSAL& r : kRefusals)
    if (text.find(r.says) != std::string::npos) return &r;
  return nullptr;
}

// ---------------------------------------------------------------- the session

// What the DWARF of a model held as it was written.
struct WRITTEN {
  bool types = true;  // the model's types were the package's
  std::vector<std::string> entries, lines, frames;
};

// An edit of the model, as the journal keeps it to undo it.
struct EDIT {
  std::string op;
  std::vector<const void*> objects;  // what it changed: entries, sequences
  DW_DIE* removed = nullptr;         // the entry it took out of the tree
  // ... with the entries it held then (a scope released lets go of the scopes it holds first).
  std::vector<const DW_DIE*> taken;
  LINE_SEQUENCE* rows = nullptr;     // the sequence it added a row to
  bool removes_section = false;
  std::function<void()> undo;        // null: it cannot be undone
  bool undone = false;
};

class VARNEL_SESSION : public SESSION {
 public:
  VARNEL_SESSION(const INPUT& in, const BASELINE& base, const std::string& d, bool twin = false)
      : SESSION(in, base, d), twin_(twin) {
    // Every refused write and damaged entry is an application error; the reporter would end the
    // process after 100 of them.
    USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  }

  bool open() override { return read(input.path); }

  // The model read from a file (the input, or a file saved before); false when it cannot be.
  bool read(const std::string& path) {
    file.reset();
    journal_.clear();
    last_good_ = 0;
    std::unique_ptr<COFF_FILE> f(new COFF_FILE(false));
    if (f->open(path.c_str(), false) != 0) {
      finding("the library cannot open " + path);
      return false;
    }
    file = std::move(f);
    file->dwarf();
    types_are_packages = true;
    return true;
  }

  DWARF_DEBUG* dwarf() { return file->dwarf(); }
  DEBUG_INFO* info() { return dwarf()->debug_info(); }
  TYPE_PKG* pkg() { return info()->pkg; }
  std::string fresh(const char* prefix) { return prefix + std::to_string(++names_); }
  bool twin() const { return twin_; }

  std::unique_ptr<COFF_FILE> file;
  std::vector<std::string> saved;  // the files saved, in order
  // Whether llvm-dwarfdump's view of the DWARF written may be compared with the input's: not once a
  // section the entries name by offset (and the library keeps as it is) has been removed.
  bool verify_judged = true;
  // Whether every type attribute of the model names a type of the package (as read; not after a
  // write, which makes entries of the types the model needs, until the package exports them again).
  bool types_are_packages = true;

  // ---- the journal of edits and what the sequence went through (see dwarf_harness.cpp) ----
  EDIT& edit() {
    journal_.emplace_back();
    journal_.back().op = current_op;
    return journal_.back();
  }
  void record(const std::string& name, const ARGS& args) {
    if (!twin_) actions_.push_back({name, args});
  }
  // The write of the DWARF: false when it was refused and the refusal not mended; what the model
  // held as it was written, in `model`.
  bool write_dwarf(bool relocs, bool check, WRITTEN* model);
  // After the file was saved to `to`: a save that followed undos writes what the twin writes.
  void judge_mend(const std::string& to);
  void replay_undo(const ARGS& places) {
    std::vector<size_t> p;
    for (const std::string& w : places) p.push_back(number(w));
    undo_places(p);
  }
  // After the types were exported: an entry taken out of the tree before may name type entries
  // the export took into the package (it converts only what the tree holds), so putting it back
  // would leave it naming entries no longer there. Those removals cannot be undone.
  void forget_removal_undos() {
    for (EDIT& e : journal_)
      if (e.removed) e.undo = nullptr;
  }

 private:
  std::vector<size_t> culprits(const REFUSAL& r);
  void undo(const std::vector<size_t>& places);
  void undo_places(const std::vector<size_t>& places);

  bool twin_;
  unsigned names_ = 0;
  unsigned twins_ = 0;
  std::vector<EDIT> journal_;
  size_t last_good_ = 0;
  std::vector<OP> actions_;
  bool mended_ = false;
};

// Whether `d` is `top` or one of the entries it holds.
bool within(const DW_DIE* top, const DW_DIE* d);
// `top` and the entries it holds.
std::vector<const DW_DIE*> subtree(const DW_DIE* top);
// The bytes of the DWARF sections; the kind of a refusal's message (both with the saves below).
std::vector<std::string> dwarf_section_bytes(COFF_FILE& f);
std::string refusal_kind(const std::string& message);

std::vector<size_t> VARNEL_SESSION::culprits(const REFUSAL& r) {
  std::vector<size_t> out;
  std::unordered_set<const DW_DIE*> placed, stale;
  for (SLIST::NODE* n = info()->units.begin(); n; n = n->next)
    for (DW_DIE* d : unit_entries(DEBUG_INFO::unit_of(n))) placed.insert(d);
  for (SLIST::NODE* n = info()->units.begin(); n; n = n->next) {
    INFO_CU* cu = DEBUG_INFO::unit_of(n);
    placed.insert(cu->root);
    for (DW_DIE* d : unit_entries(cu))
      for (SLIST::NODE* a = d->attrs.begin(); a; a = a->next) {
        const DW_DIE_ATTR* attr = DW_DIE::attr_of(a);
        if (attr->attribute == DW_AT_sibling) continue;
        const DW_DIE* target = d->reference_target(attr, cu->unit_offset);
        if (target && !placed.count(target)) stale.insert(target);
      }
  }
  for (size_t i = last_good_; i < journal_.size(); ++i) {
    const EDIT& e = journal_[i];
    if (e.undone) continue;
    bool named = false;
    switch (r.culprit) {
      case STALE:
        for (const DW_DIE* t : stale) named = named || std::find(e.taken.begin(), e.taken.end(), t) != e.taken.end();
        break;
      case LINE_ROWS:
        if (e.rows) {
          uint32_t prev = e.rows->start;
          for (SLIST::NODE* rn = e.rows->rows.begin(); rn; rn = rn->next) {
            const uint32_t at = LINE_SEQUENCE::row_of(rn)->address;
            if (at < prev || at > e.rows->end) named = true;
            prev = at;
          }
        }
        break;
      case NONE: named = e.removes_section; break;
    }
    if (named) out.push_back(i);
  }
  return out;
}

void VARNEL_SESSION::undo(const std::vector<size_t>& places) {
  // With every later edit that changed what they changed.
  std::set<size_t> all(places.begin(), places.end());
  std::set<const void*> touched;
  for (size_t i = *all.begin(); i < journal_.size(); ++i) {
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

void VARNEL_SESSION::undo_places(const std::vector<size_t>& places) {
  for (auto it = places.rbegin(); it != places.rend(); ++it) {
    if (*it >= journal_.size() || journal_[*it].undone) continue;
    if (journal_[*it].undo) journal_[*it].undo();
    journal_[*it].undone = true;
  }
  ARGS words;
  for (size_t p : places) words.push_back(word(p));
  record("(undo)", words);
}

bool VARNEL_SESSION::write_dwarf(bool relocs, bool check, WRITTEN* model) {
  USER_MSG* umsg = USER_MSG::get_umsg_obj();
  std::string first;
  for (int round = 0; round < 6; ++round) {
    const std::vector<std::string> before = dwarf_section_bytes(*file);
    const std::vector<std::string> entries = entry_texts(info(), types_are_packages);
    const std::vector<std::string> lines = line_texts(dwarf()->line), frames = frame_texts(dwarf()->frame);
    const int errors = umsg->get_error_count();
    char* said = nullptr;
    size_t said_size = 0;
    FILE* capture = open_memstream(&said, &said_size);
    USER_MSG::set_streams(capture, capture);
    const bool written = dwarf()->write(relocs, check);
    USER_MSG::set_streams(nullptr, nullptr);
    std::fclose(capture);
    std::string message(said ? said : "", said_size);
    std::free(said);
    std::fputs(message.c_str(), stdout);
    if (written) {
      last_good_ = journal_.size();
      *model = {types_are_packages, entries, lines, frames};
      return true;
    }
    if (twin_) {
      finding("the twin's write is refused (it should be as the sequence's mended one): " + message);
      return false;
    }
    // A refusal changes nothing: the sections and the model are as they were.
    if (umsg->get_error_count() == errors) finding("DWARF_DEBUG::write answered false without saying why");
    const std::vector<std::string> after = dwarf_section_bytes(*file);
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) finding(std::string("a refused write changed ") + kDwarfSections[i]);
    const std::string changed = differences(entries, entry_texts(info(), types_are_packages)) +
                                differences(lines, line_texts(dwarf()->line)) +
                                differences(frames, frame_texts(dwarf()->frame));
    if (!changed.empty()) finding("a refused write changed the model:" + changed);
    const REFUSAL* r = refusal_of(message);
    if (!r) {
      tally("write refused, not on the list: " + refusal_kind(message));
      finding("the write was refused for a reason not on the list of refusals the edits provoke: " + message);
      return false;
    }
    tally("write refused: " + refusal_kind(message));
    if (round > 0 && message == first) {
      finding("a failed mend: the write is refused again after the edits it names were undone: " + message);
      return false;
    }
    if (first.empty()) first = message;
    const std::vector<size_t> named = culprits(*r);
    if (named.empty()) {
      finding("a failed mend: the write is refused (" + std::string(r->why) + ") and no edit since the last write "
              "did that: " + message);
      return false;
    }
    for (size_t p : named)
      if (!journal_[p].undo) {
        tally("write refused, not mended: \"" + journal_[p].op.substr(0, journal_[p].op.find(' ')) + "\" cannot be undone");
        return false;
      }
    undo(named);
    mended_ = true;
    tally(std::string("mended: ") + r->says);
  }
  finding("a failed mend: the write is still refused after six rounds of undos");
  return false;
}

// A fresh process of this library (editfuzz_varnel --fresh): the type package is shared by every
// model of a process, so a file read in the process that edited and wrote others is no fresh read.
// Runs `editfuzz_varnel --fresh ARGS`: its answer (the standard output alone), and its status.
// When it ends otherwise than with 0, its status and the last lines it wrote to its standard error
// that are not the library's warnings are added to *why. It is made once more only when it could
// not be started (which says nothing of the file): a process that read the file and failed is
// answered as it ended, whether or not it would fail again.
std::string run_fresh(const std::string& args, int* status, std::string* why = nullptr) {
  static unsigned n = 0;
  const char* tmp = std::getenv("TMPDIR");
  const std::string errors = std::string(tmp && *tmp ? tmp : "/tmp") + "/editfuzz_fresh_" + std::to_string(getpid()) +
                             "_" + std::to_string(++n) + ".err";
  std::string out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // (In a subshell: shell() sends the command's stderr to its output after it.)
    out = shell("(" + std::string(KORRIN_EDITFUZZ_VARNEL) + " --fresh " + args + " 2>'" + errors + "')", status);
    const bool not_started = *status == -1 || (WIFEXITED(*status) && (WEXITSTATUS(*status) == 126 || WEXITSTATUS(*status) == 127));
    if (!not_started) break;
  }
  if (*status != 0 && why) {
    std::vector<std::string> said;
    std::istringstream lines(file_bytes(errors).value_or(""));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find(">> warning") == std::string::npos && line.compare(0, 3, "   ") != 0) said.push_back(line);
    *why += " (editfuzz_varnel --fresh " + args + " ended with status " + std::to_string(*status);
    for (size_t i = said.size() > 3 ? said.size() - 3 : 0; i < said.size(); ++i) *why += "; " + said[i];
    *why += ")";
  }
  std::remove(errors.c_str());
  return out;
}

void VARNEL_SESSION::judge_mend(const std::string& to) {
  if (!mended_ || twin_) return;
  mended_ = false;
  const std::string tdir = path("twin" + std::to_string(++twins_));
  mkdir(tdir.c_str(), 0755);
  std::string text;
  for (const OP& a : actions_) text += a.text() + "\n";
  const std::string actions = tdir + "/actions.txt";
  if (FILE* fp = std::fopen(actions.c_str(), "w")) {
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
  }
  int status = 0;
  std::string why;
  const std::string out = run_fresh("twin '" + input.path + "' '" + tdir + "' '" + actions + "'", &status, &why);
  std::string twin_saved;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 9, "finding: ") == 0) finding("the twin: " + line.substr(9));
    if (line.compare(0, 7, "saved: ") == 0) twin_saved = line.substr(7);
  }
  if (twin_saved.empty()) {
    finding("the twin saved nothing" + why);
    return;
  }
  if (same_written(to, twin_saved)) {
    tally("mended: written as a fresh read with the same edits writes it");
    return;
  }
  const std::string d = differences(varnel_coff_model(twin_saved), varnel_coff_model(to));
  const std::string what = d.empty() ? " the files' layout" : d;
  finding("a failed mend: the save after the undos is not what a fresh read of the input, taken through the same "
          "edits and undos, saves (lost: the twin's; added: this one's):" + what);
}

// ---------------------------------------------------------------- drawing arguments

unsigned unit_count(VARNEL_SESSION& s) { return static_cast<unsigned>(s.info()->units.size()); }

// A unit and an entry of it (preorder index); now and then indexes no entry has.
bool draw_entry(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  const unsigned units = unit_count(s);
  if (units == 0) return false;
  const unsigned u = rng.below(units);
  const unsigned n = static_cast<unsigned>(unit_entries(unit_at(s.info(), u)).size());
  if (n == 0) return false;
  unsigned e = rng.below(n);
  if (rng.percent(5)) e = n + rng.below(4);
  args.push_back(word(u));
  args.push_back(word(e));
  return true;
}

DW_DIE* arg_entry(VARNEL_SESSION& s, const ARGS& args, size_t at) {
  if (args.size() < at + 2 || !s.file) return nullptr;
  return entry_at(s.info(), static_cast<unsigned>(number(args[at])), static_cast<unsigned>(number(args[at + 1])));
}

// ---------------------------------------------------------------- entries

const uint16_t kNewTags[] = {DW_TAG_variable, DW_TAG_lexical_block, DW_TAG_subprogram, DW_TAG_label,
                             DW_TAG_formal_parameter};

bool draw_die_new(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  args.push_back(word(kNewTags[rng.below(sizeof kNewTags / sizeof kNewTags[0])]));
  args.push_back(word(s.fresh("efz_entry")));
  return true;
}

void apply_die_new(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* parent = arg_entry(s, args, 0);
  if (!parent || args.size() < 4) return;
  DW_DIE* d = parent->new_child(static_cast<uint16_t>(number(args[2])));
  EDIT& e = s.edit();
  e.objects = {parent, d};
  e.undo = [parent, d]() { parent->remove_child(d); };
  d->add_string(DW_AT_name, unword(args[3]).c_str());
  if (d->tag == DW_TAG_subprogram || d->tag == DW_TAG_variable) d->add_attribute(DW_AT_declaration, DW_FORM_flag, 1);
  s.tally("entry added");
}

// Whether `child` is one of the children of `parent`, and the child before it (null: the first).
bool child_of(const DW_DIE* parent, const DW_DIE* child) {
  for (DW_DIE* c = parent->first_child; c; c = c->sibling)
    if (c == child) return true;
  return false;
}

DW_DIE* previous_of(const DW_DIE* parent, const DW_DIE* child) {
  DW_DIE* prev = nullptr;
  for (DW_DIE* c = parent->first_child; c && c != child; c = c->sibling) prev = c;
  return prev;
}

// An undo that puts a child taken out of `parent` back at its place (after the child before it).
std::function<void()> put_back(DW_DIE* parent, DW_DIE* child) {
  DW_DIE* prev = previous_of(parent, child);
  return [parent, child, prev]() {
    DW_DIE*& link = prev ? prev->sibling : parent->first_child;
    child->sibling = link;
    link = child;
    if (parent->last_child == prev) parent->last_child = child;
  };
}

// A child of an entry, or (now and then) an entry that is no child of it.
bool draw_die_remove(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  const unsigned units = unit_count(s);
  if (units == 0) return false;
  const unsigned u = rng.below(units);
  const std::vector<DW_DIE*> all = unit_entries(unit_at(s.info(), u));
  std::vector<unsigned> parents;
  for (unsigned i = 0; i < all.size(); ++i)
    if (all[i]->first_child) parents.push_back(i);
  if (parents.empty()) return false;
  const unsigned p = parents[rng.below(static_cast<unsigned>(parents.size()))];
  unsigned children = 0;
  for (DW_DIE* c = all[p]->first_child; c; c = c->sibling) ++children;
  args.push_back(word(u));
  args.push_back(word(p));
  if (rng.percent(8)) {
    args.push_back("stray");
    args.push_back(word(rng.below(static_cast<unsigned>(all.size()))));
  } else {
    args.push_back("child");
    args.push_back(word(rng.below(children)));
  }
  return true;
}

void apply_die_remove(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* parent = arg_entry(s, args, 0);
  if (!parent || args.size() < 4) return;
  DW_DIE* child = nullptr;
  if (args[2] == "stray") {
    child = entry_at(s.info(), static_cast<unsigned>(number(args[0])), static_cast<unsigned>(number(args[3])));
  } else {
    unsigned k = static_cast<unsigned>(number(args[3]));
    for (child = parent->first_child; child && k; child = child->sibling) --k;
  }
  if (!child) return;
  EDIT& e = s.edit();
  e.objects = {parent, child};
  if (child_of(parent, child)) {
    e.removed = child;
    e.taken = subtree(child);
    e.undo = put_back(parent, child);
    e.objects.push_back(previous_of(parent, child));
  } else {
    e.undo = [] {};  // (not a child: nothing was taken out)
  }
  parent->remove_child(child);
  s.tally("entry removed");
}

// The parent of an entry under `root` (null when it is not there).
DW_DIE* parent_of(DW_DIE* root, const DW_DIE* target) {
  for (DW_DIE* c = root->first_child; c; c = c->sibling) {
    if (c == target) return root;
    if (DW_DIE* p = parent_of(c, target)) return p;
  }
  return nullptr;
}

std::vector<const DW_DIE*> subtree(const DW_DIE* top) {
  std::vector<const DW_DIE*> out{top};
  for (size_t k = 0; k < out.size(); ++k)
    for (const DW_DIE* c = out[k]->first_child; c; c = c->sibling) out.push_back(c);
  return out;
}

// Whether `d` is `top` or one of the entries it holds.
bool within(const DW_DIE* top, const DW_DIE* d) {
  if (top == d) return true;
  for (DW_DIE* c = top->first_child; c; c = c->sibling)
    if (within(c, d)) return true;
  return false;
}

// Whether an entry or one it holds covers addresses (a scope): moved out of the scope that holds
// it to the top of its unit, it would overlap that scope, which a reader rejects (the edit's doing).
bool covers_addresses(const DW_DIE* d) {
  DW_DIE* e = const_cast<DW_DIE*>(d);
  const uint16_t ranges = 0x55;  // DW_AT_ranges (DWARF 3), which the library keeps as read
  if (e->has_attr(DW_AT_low_pc) || e->has_attr(ranges)) return true;
  for (DW_DIE* c = e->first_child; c; c = c->sibling)
    if (covers_addresses(c)) return true;
  return false;
}

// An entry of a unit outside the types (which the type package makes anew), or null.
DW_DIE* movable_entry(VARNEL_SESSION& s, const ARGS& args, size_t at, DW_DIE** parent) {
  DW_DIE* d = arg_entry(s, args, at);
  INFO_CU* cu = d ? unit_at(s.info(), static_cast<unsigned>(number(args[at]))) : nullptr;
  if (!cu || is_type_entry(d)) return nullptr;
  std::unordered_set<const DW_DIE*> in_types;
  collect_in_types(cu->root, false, in_types);
  if (in_types.count(d)) return nullptr;
  *parent = parent_of(cu->root, d);
  return *parent ? d : nullptr;
}

// An entry moved, with what it holds, to the end of its parent's children or of its unit's
// top-level entries (references to it and from it follow it); one that covers addresses only to
// the end of its parent's.
bool draw_die_move(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  args.push_back(rng.percent(50) ? "parent" : "unit");
  return true;
}

void apply_die_move(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* parent = nullptr;
  DW_DIE* d = args.size() < 3 ? nullptr : movable_entry(s, args, 0, &parent);
  if (!d) return;
  DW_DIE* to = args[2] == "unit" ? unit_at(s.info(), static_cast<unsigned>(number(args[0])))->cu_die() : parent;
  if (!to || within(d, to) || (to != parent && covers_addresses(d))) return;
  EDIT& e = s.edit();
  e.objects = {d, parent, to, previous_of(parent, d)};
  const std::function<void()> back = put_back(parent, d);
  e.undo = [to, d, back]() {
    to->remove_child(d);
    back();
  };
  parent->remove_child(d);
  to->add_child(d);
  s.tally(std::string("entry moved to its ") + (args[2] == "unit" ? "unit" : "parent"));
}

// The children of an entry given to its parent or to its unit's entry (DW_DIE::adopt_children),
// when none of them covers addresses.
bool draw_die_adopt(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  args.push_back(rng.percent(50) ? "parent" : "unit");
  return true;
}

void apply_die_adopt(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* parent = nullptr;
  DW_DIE* d = args.size() < 3 ? nullptr : movable_entry(s, args, 0, &parent);
  if (!d || !d->first_child) return;
  DW_DIE* to = args[2] == "unit" ? unit_at(s.info(), static_cast<unsigned>(number(args[0])))->cu_die() : parent;
  if (!to || within(d, to)) return;
  // (Beside the entry that held them, scopes would overlap it.)
  for (DW_DIE* c = d->first_child; c; c = c->sibling)
    if (covers_addresses(c)) return;
  s.edit().objects = {d, to};  // (the children cannot be given back)
  to->adopt_children(d);
  s.tally(std::string("children given to the ") + (args[2] == "unit" ? "unit" : "parent"));
}

// Queries of the model as it stands (what Varnel asks while it runs, the dumps): answers, no crash.
bool draw_query(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  static const char* const kinds[] = {"functions", "branches", "dump", "xml"};
  args.push_back(kinds[rng.below(4)]);
  return true;
}

void apply_query(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  DWARF_DEBUG* d = s.dwarf();
  if (args[0] == "functions") {
    SLIST functions(nullptr);
    d->collect_functions(functions);
    for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
      DWARF_SYMBOL* f = static_cast<DWARF_SYMBOL*>(n->item);
      uint32_t address = 0, size = 0;
      if (!f->known_address(&address)) continue;
      f->known_size(&size);
      d->source_position(address, f->section());
      d->max_stack_size(address, f->section(), &size);
      SLIST callees(nullptr);
      d->callees_at(address, f->section(), callees);
    }
  } else if (args[0] == "branches") {
    SLIST branches(nullptr);
    d->collect_branches(branches);
    for (SLIST::NODE* n = branches.begin(); n; n = n->next) static_cast<DWARF_BRANCH*>(n->item)->get_callee();
  } else if (args[0] == "dump" || args[0] == "xml") {
    FILE* devnull = std::fopen("/dev/null", "w");
    if (!devnull) return;
    if (args[0] == "dump") {
      d->dump(devnull);
    } else {
      XMLGEN x(devnull);
      d->xml(x);
    }
    std::fclose(devnull);
  } else {
    return;
  }
  s.tally("queried " + args[0]);
}

// Attributes set by the harness: plausible values of attributes that say nothing of addresses or
// of other entries, in each of the forms the library writes.
struct ATTR_KIND {
  uint16_t attribute;
  uint8_t form;
  const char* what;  // "text", "number", "flag", "location", "frame"
};
const ATTR_KIND kAttrs[] = {
    {DW_AT_name, DW_FORM_string, "text"},          {DW_AT_comp_dir, DW_FORM_string, "text"},
    {DW_AT_decl_line, DW_FORM_data2, "number"},    {DW_AT_decl_line, DW_FORM_udata, "number"},
    {DW_AT_decl_column, DW_FORM_data1, "number"},  {DW_AT_const_value, DW_FORM_sdata, "number"},
    {DW_AT_const_value, DW_FORM_data4, "number"},  {DW_AT_external, DW_FORM_flag, "flag"},
    {DW_AT_declaration, DW_FORM_flag, "flag"},     {DW_AT_language, DW_FORM_data1, "language"},
    {DW_AT_location, DW_FORM_block1, "location"},  {DW_AT_location, DW_FORM_block, "location"},
    {DW_AT_frame_base, DW_FORM_block1, "frame"},
};

bool draw_attr_set(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  const unsigned k = rng.below(sizeof kAttrs / sizeof kAttrs[0]);
  args.push_back(word(k));
  const std::string what = kAttrs[k].what;
  if (what == "text") args.push_back(word(s.fresh("efz_name")));
  else if (what == "flag") args.push_back(word(rng.below(2)));
  else if (what == "language") args.push_back(word(rng.percent(50) ? DW_LANG_C : DW_LANG_C_plus_plus));
  else if (what == "number") {
    // Values the form holds: a byte, 16 bits, 32 bits.
    const uint8_t form = kAttrs[k].form;
    const unsigned long top = form == DW_FORM_data1 ? 0xFF : form == DW_FORM_data2 ? 0xFFFF : 0xFFFFFFFFul;
    args.push_back(word(rng.percent(20) ? top - rng.below(3) : rng.below(200)));
  }
  else args.push_back(word(rng.below(0x200) * 4));  // an offset (a frame base, a stack slot)
  return true;
}

void apply_attr_set(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* d = arg_entry(s, args, 0);
  if (!d || args.size() < 4) return;
  const unsigned k = static_cast<unsigned>(number(args[2]));
  if (k >= sizeof kAttrs / sizeof kAttrs[0]) return;
  const ATTR_KIND& kind = kAttrs[k];
  const std::string what = kind.what;
  const uint32_t value = static_cast<uint32_t>(number(args[3]));
  if (what == "text") {
    d->add_attribute(kind.attribute, kind.form, unword(args[3]).c_str());
  } else if (what == "location" || what == "frame") {
    DW_DIE_ATTR* a = d->add_attribute(kind.attribute, kind.form, static_cast<uint64_t>(0));
    if (what == "frame")
      a->add_data(static_cast<uint8_t>(DW_OP_breg0 + 31), 0, -static_cast<int32_t>(value));
    else
      a->add_data(static_cast<uint8_t>(DW_OP_breg0 + 31), 0, static_cast<int32_t>(value));
  } else {
    d->add_attribute(kind.attribute, kind.form, static_cast<uint64_t>(value));
  }
  s.tally("attribute set");
}

bool draw_attr_remove(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  DW_DIE* d = arg_entry(s, args, 0);
  // A subprogram holding call sites says so (DW_AT_GNU_all_call_sites and the like): left as it is.
  std::vector<uint16_t> codes;
  for (SLIST::NODE* a = d ? d->attrs.begin() : nullptr; a; a = a->next) {
    const uint16_t code = DW_DIE::attr_of(a)->attribute;
    if (code != 0x2116 && code != 0x2117 && code != 0x7a && code != 0x7c) codes.push_back(code);
  }
  if (codes.empty() || rng.percent(10))
    args.push_back(word(DW_AT_const_value));
  else
    args.push_back(word(codes[rng.below(static_cast<unsigned>(codes.size()))]));
  return true;
}

void apply_attr_remove(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* d = arg_entry(s, args, 0);
  if (!d || args.size() < 3) return;
  const uint16_t code = static_cast<uint16_t>(number(args[2]));
  // A low or high address, a frame base or a location of code goes with what the loader and the
  // queries take from it (a function's extent, its frame size): still the program's meaning.
  // A unit's low address is the base of its location lists: without it their pairs name no address,
  // which llvm-dwarfdump --verify says.
  if (code == DW_AT_low_pc && d->tag == DW_TAG_compile_unit) s.verify_judged = false;
  d->remove_attr(code);
  s.tally("attribute removed");
}

// Another operation appended to a location expression an entry has.
bool draw_attr_data(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  DW_DIE* d = arg_entry(s, args, 0);
  if (!d) return false;
  uint16_t code = 0;
  for (SLIST::NODE* a = d->attrs.begin(); a; a = a->next)
    if (DW_DIE::attr_of(a)->is_block()) code = DW_DIE::attr_of(a)->attribute;
  if (!code) return false;
  static const uint8_t ops[] = {DW_OP_plus_uconst, DW_OP_constu, DW_OP_regx};
  args.push_back(word(code));
  args.push_back(word(ops[rng.below(3)]));
  args.push_back(word(rng.below(300)));
  return true;
}

void apply_attr_data(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* d = arg_entry(s, args, 0);
  if (!d || args.size() < 5) return;
  DW_DIE_ATTR* a = d->find_attr(static_cast<uint16_t>(number(args[2])));
  if (!a || !a->is_block()) return;
  const uint8_t op = static_cast<uint8_t>(number(args[3]));
  if (op != DW_OP_plus_uconst && op != DW_OP_constu && op != DW_OP_regx) return;
  a->add_data(op, static_cast<uint32_t>(number(args[4])));
  s.tally("location grown");
}

// A reference from one entry to another outside the types (DW_AT_containing_type, which no check
// reads): what a type holds is the type package's to make anew.
bool draw_attr_ref(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_entry(s, rng, args)) return false;
  const unsigned u = rng.below(unit_count(s));
  const unsigned n = static_cast<unsigned>(unit_entries(unit_at(s.info(), u), true).size());
  if (n == 0) return false;
  args.push_back(word(u));
  args.push_back(word(rng.below(n)));
  return true;
}

void apply_attr_ref(VARNEL_SESSION& s, const ARGS& args) {
  DW_DIE* from = arg_entry(s, args, 0);
  if (!from || args.size() < 4) return;
  const std::vector<DW_DIE*> targets = unit_entries(unit_at(s.info(), static_cast<unsigned>(number(args[2]))), true);
  const size_t k = number(args[3]);
  if (k >= targets.size()) return;
  DW_DIE* to = targets[k];
  from->add_attribute(DW_AT_containing_type, DW_FORM_die_ref, reinterpret_cast<uintptr_t>(to));
  s.tally("reference set");
}

// A register of a unit's table (whose entries a write makes anew).
bool draw_register(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (unit_count(s) == 0) return false;
  args.push_back(word(rng.below(unit_count(s))));
  args.push_back(word(rng.below(DW_REG_COUNT + 8)));
  args.push_back(word(s.fresh("R")));
  return true;
}

void apply_register(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 3) return;
  INFO_CU* cu = unit_at(s.info(), static_cast<unsigned>(number(args[0])));
  if (!cu) return;
  cu->add_register(static_cast<uint32_t>(number(args[1])), unword(args[2]).c_str());
  s.tally("register added");
}

// ---------------------------------------------------------------- types

// A type of the package from a recipe: a base type, then steps ("p" pointer, "c" const, "a<n>"
// array, "f0" function without a prototype, "f1" with an int parameter, "fe" with one and more,
// "s" a struct holding the type, "t" a typedef, "e" an enumeration).
// The names of the types it makes come from `name` and the step's place: an operation makes the
// same types when it is replayed.
TYPE* type_of_recipe(VARNEL_SESSION& s, const std::string& recipe, const std::string& name) {
  TYPE_PKG* pkg = s.pkg();
  std::vector<std::string> steps;
  for (size_t at = 0; at <= recipe.size();) {
    const size_t dot = recipe.find('.', at);
    steps.push_back(recipe.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  if (steps.empty() || steps[0].empty()) return nullptr;
  TYPE* t = steps[0] == "float" ? pkg->t_float : steps[0] == "double" ? pkg->t_double
            : steps[0] == "void" ? pkg->t_void
                                 : pkg->int_type(static_cast<int>(number(steps[0])) % 12);
  for (size_t i = 1; i < steps.size() && t; ++i) {
    const std::string& step = steps[i];
    if (step == "p") {
      t = pkg->mk_ptr(t);
    } else if (step == "c") {
      t = pkg->mk_qualified(t, TQ_CONST);
    } else if (step[0] == 'a') {
      // The writer makes one array entry of the levels of an array of arrays, with the element's
      // qualifiers and without the names of typedefs between them (so types of that shape are
      // written as the same type without those).
      if (t->is_void() || t->is_function() || (t->is_array() && t->kind() != K_ARRAY)) return nullptr;
      // A complete array has elements (one of none is written as of unknown length).
      const int count = static_cast<int>(number(step.substr(1))) % 64;
      t = pkg->mk_array_of(t, false, count, count > 0);
    } else if (step[0] == 'f') {
      if (t->is_array() || t->is_function()) return nullptr;
      TYPE* f = pkg->mk_function(t, false, step != "f0", step == "fe", 0, 0, 0);
      if (step != "f0") f->add_param(pkg->t_int, false);
      pkg->type_frozen(&f);
      t = f;
    } else if (step == "s") {
      if (t->is_void() || t->is_function() || t->size() <= 0) return nullptr;
      TYPE* st = pkg->mk_struct((name + "_struct" + std::to_string(i)).c_str(), t->size(), t->align(), true);
      st->add_data_member("m", t, ACC_PUBLIC, 0, false, t->size());
      pkg->type_frozen(&st);
      t = st;
    } else if (step == "t") {
      // (A typedef of void is written as void where it is pointed to or qualified.)
      if (t->is_void()) return nullptr;
      t = pkg->mk_typedef((name + "_type" + std::to_string(i)).c_str(), false, t);
    } else if (step == "e") {
      TYPE* e = pkg->mk_enum((name + "_enum" + std::to_string(i)).c_str(), pkg->t_uint);
      e->add_enumerator((name + "_one" + std::to_string(i)).c_str(), 1);
      e->set_is_complete(true);
      pkg->type_frozen(&e);
      t = e;
    } else {
      return nullptr;
    }
  }
  return t;
}

bool draw_type_var(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.pkg() || unit_count(s) == 0) return false;
  args.push_back(word(rng.below(unit_count(s))));
  static const char* const bases[] = {"4", "0", "1", "3", "6", "9", "10", "float", "double", "void"};
  std::string recipe = bases[rng.below(sizeof bases / sizeof bases[0])];
  static const char* const steps[] = {"p", "c", "a3", "a0", "f0", "f1", "fe", "s", "t", "e"};
  for (unsigned n = rng.below(4); n; --n) recipe += std::string(".") + steps[rng.below(sizeof steps / sizeof steps[0])];
  args.push_back(word(recipe));
  args.push_back(word(s.fresh("efz_var")));
  return true;
}

void apply_type_var(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || !s.pkg() || args.size() < 3) return;
  INFO_CU* cu = unit_at(s.info(), static_cast<unsigned>(number(args[0])));
  if (!cu) return;
  TYPE* t = type_of_recipe(s, unword(args[1]), unword(args[2]));
  if (!t) return;
  DW_DIE* v = cu->cu_die()->new_child(DW_TAG_variable);
  v->add_string(DW_AT_name, unword(args[2]).c_str());
  v->add_attribute(DW_AT_declaration, DW_FORM_flag, 1);
  v->add_attribute(DW_AT_type, DW_FORM_type_ref, reinterpret_cast<uintptr_t>(t));
  s.tally("typed variable added");
}

bool draw_always(VARNEL_SESSION& s, RNG&, ARGS&) { return s.file != nullptr; }

void apply_export(VARNEL_SESSION& s, const ARGS&) {
  if (!s.file) return;
  s.info()->export_types();
  s.forget_removal_undos();
  s.types_are_packages = true;
  s.tally("types exported");
}

void apply_import(VARNEL_SESSION& s, const ARGS&) {
  if (!s.file) return;
  s.info()->import_types();
  s.tally("types imported");
}

void apply_unit_new(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  DW_DIE* cu = s.info()->new_unit();
  cu->add_string(DW_AT_name, unword(args[0]).c_str());
  cu->add_attribute(DW_AT_language, DW_FORM_data1, static_cast<uint64_t>(DW_LANG_C));
  s.tally("unit added");
}

bool draw_unit_new(VARNEL_SESSION& s, RNG&, ARGS& args) {
  if (!s.file) return false;
  args.push_back(word(s.fresh("efz_unit") + ".c"));
  return true;
}

// ---------------------------------------------------------------- lines and frames

// A line program, one of its sequences and a row's address: most often behind the last row and
// before the end (in order), now and then anywhere.
bool draw_line_row(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  DEBUG_LINE* line = s.dwarf()->line;
  const unsigned programs = static_cast<unsigned>(line->units.size());
  if (programs == 0) return false;
  const unsigned p = rng.below(programs);
  LINE_CU* cu = DEBUG_LINE::unit_of([&] {
    SLIST::NODE* n = line->units.begin();
    for (unsigned i = 0; i < p; ++i) n = n->next;
    return n;
  }());
  const unsigned sequences = static_cast<unsigned>(cu->sequences.size());
  if (sequences == 0) return false;
  const unsigned q = rng.below(sequences);
  SLIST::NODE* n = cu->sequences.begin();
  for (unsigned i = 0; i < q; ++i) n = n->next;
  LINE_SEQUENCE* seq = LINE_CU::sequence_of(n);
  uint32_t last = seq->rows.end() ? LINE_SEQUENCE::row_of(seq->rows.end())->address : seq->start;
  uint32_t address = last + (seq->end > last ? rng.below(seq->end - last + 1) : 0);
  if (rng.percent(10)) address = seq->start + rng.below(seq->end - seq->start + 64);
  args.push_back(word(p));
  args.push_back(word(q));
  args.push_back(word(address));
  args.push_back(word(1 + rng.below(400)));
  args.push_back(word(rng.below(30)));
  // A file the program has (a row of no file is written as of the first).
  if (cu->file_count == 0) return false;
  args.push_back(word(1 + rng.below(cu->file_count)));
  return true;
}

LINE_CU* program_at(VARNEL_SESSION& s, unsigned index) {
  unsigned i = 0;
  for (SLIST::NODE* n = s.dwarf()->line->units.begin(); n; n = n->next, ++i)
    if (i == index) return DEBUG_LINE::unit_of(n);
  return nullptr;
}

void apply_line_row(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 6) return;
  LINE_CU* cu = program_at(s, static_cast<unsigned>(number(args[0])));
  if (!cu) return;
  unsigned q = static_cast<unsigned>(number(args[1]));
  SLIST::NODE* n = cu->sequences.begin();
  for (; n && q; n = n->next) --q;
  if (!n) return;
  LINE_SEQUENCE* seq = LINE_CU::sequence_of(n);
  LINE_ROW* row = cu->new_row(seq, cu->file_record(static_cast<uint32_t>(number(args[5]))),
                              static_cast<uint32_t>(number(args[2])), static_cast<uint32_t>(number(args[3])),
                              static_cast<uint32_t>(number(args[4])));
  EDIT& e = s.edit();
  e.objects = {seq};
  e.rows = seq;
  e.undo = [seq, row]() { seq->rows.erase(static_cast<void*>(row)); };
  s.tally("line row added");
}

bool draw_line_file(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  const unsigned programs = static_cast<unsigned>(s.dwarf()->line->units.size());
  if (programs == 0) return false;
  args.push_back(word(rng.below(programs)));
  args.push_back(word(s.fresh("efz_file") + ".c"));
  args.push_back(word(rng.below(2)));
  return true;
}

void apply_line_file(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 3) return;
  LINE_CU* cu = program_at(s, static_cast<unsigned>(number(args[0])));
  if (!cu) return;
  cu->add_file(unword(args[1]).c_str(), static_cast<uint32_t>(number(args[2])), 0, 0);
  s.tally("line file added");
}

// A new sequence of rows over a stretch of a code section, in an existing line program or in a new
// one (with a file of its own).
bool draw_line_sequence(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file || !s.file->section_named(".text")) return false;
  const unsigned programs = static_cast<unsigned>(s.dwarf()->line->units.size());
  args.push_back(programs == 0 || rng.percent(25) ? std::string("new") : word(rng.below(programs)));
  COFF_SECTION* text = s.file->section_named(".text");
  const uint32_t size = text->data_size();
  const uint32_t start = text->vaddr() + 4 * rng.below(size / 4 + 1);
  args.push_back(word(start));
  args.push_back(word(4 * (1 + rng.below(16))));
  args.push_back(word(1 + rng.below(300)));
  args.push_back(word(s.fresh("efz_lines") + ".c"));
  return true;
}

void apply_line_sequence(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 5) return;
  COFF_SECTION* text = s.file->section_named(".text");
  if (!text) return;
  LINE_CU* cu = nullptr;
  if (args[0] == "new") {
    cu = s.dwarf()->line->new_unit();
    cu->set_default_header();
  } else {
    cu = program_at(s, static_cast<unsigned>(number(args[0])));
  }
  if (!cu) return;
  LINE_FILE* file = cu->add_file(unword(args[4]).c_str(), 0, 0, 0);
  const uint32_t start = static_cast<uint32_t>(number(args[1])), length = static_cast<uint32_t>(number(args[2]));
  const uint32_t line = static_cast<uint32_t>(number(args[3]));
  LINE_SEQUENCE* seq = cu->new_sequence();
  seq->section = text;
  seq->start = start;
  seq->end = start + length;
  for (uint32_t at = 0; at < length; at += 4) cu->new_row(seq, file, start + at, line + at / 4, 0);
  cu->sequences.append(seq);
  s.tally(args[0] == "new" ? "line program added" : "line sequence added");
}

// The minimum instruction length of every line program (the writer steps by it).
bool draw_min_inst(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file || s.dwarf()->line->units.is_empty()) return false;
  static const unsigned lengths[] = {1, 2, 4, 8};
  args.push_back(word(lengths[rng.below(4)]));
  return true;
}

void apply_min_inst(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  s.dwarf()->set_min_instruction_length(static_cast<uint8_t>(number(args[0])));
  s.tally("instruction length set");
}

// A frame description, one of its rows and a rule for a register (saved at an offset from the
// CFA, or in another register), or a new CFA offset.
bool draw_frame_rule(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  DEBUG_FRAME* frame = s.dwarf()->frame;
  if (frame->fdes.empty()) return false;
  const unsigned f = rng.below(static_cast<unsigned>(frame->fdes.size()));
  const unsigned rows = static_cast<unsigned>(frame->fdes[f]->rows.size());
  if (rows == 0) return false;
  args.push_back(word(f));
  args.push_back(word(rng.below(rows)));
  static const char* const kinds[] = {"offset", "register", "cfa"};
  args.push_back(kinds[rng.below(3)]);
  args.push_back(word(rng.below(DW_REG_COUNT)));
  args.push_back(word(4 * rng.below(64)));
  return true;
}

void apply_frame_rule(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 5) return;
  DEBUG_FRAME* frame = s.dwarf()->frame;
  const size_t f = number(args[0]), r = number(args[1]);
  if (f >= frame->fdes.size() || r >= frame->fdes[f]->rows.size()) return;
  CFA_ROW* row = frame->fdes[f]->rows[r];
  const uint32_t reg = static_cast<uint32_t>(number(args[3]));
  const int32_t value = static_cast<int32_t>(number(args[4]));
  if (args[2] == "cfa")
    row->cfa_offset = value;
  else if (args[2] == "register")
    frame->add_rule(row->rules, RULE_REGISTER, reg, value % DW_REG_COUNT);
  else
    frame->add_rule(row->rules, RULE_OFFSET, reg, -value);
  s.tally("frame rule set");
}

// What the container's address entries release: a scope (an entry with a low address), a line
// sequence or row, a frame row or description.
bool draw_release(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  SLIST list(nullptr);
  s.dwarf()->collect_address_entries(list);
  if (list.is_empty()) return false;
  args.push_back(word(rng.below(static_cast<unsigned>(list.size()))));
  return true;
}

void apply_release(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  SLIST list(nullptr);
  s.dwarf()->collect_address_entries(list);
  unsigned k = static_cast<unsigned>(number(args[0]));
  SLIST::NODE* n = list.begin();
  for (; n && k; n = n->next) --k;
  if (!n) return;
  DWARF_ADDRESS_ENTRY* e = static_cast<DWARF_ADDRESS_ENTRY*>(n->item);
  // (What it releases cannot be given back.)
  EDIT& edit = s.edit();
  if (e->kind == DWARF_ADDRESS_ENTRY::SCOPE) {
    edit.removed = static_cast<DW_DIE*>(e->object);
    edit.taken = subtree(edit.removed);
    edit.objects = {e->object, e->parent_die};
  } else {
    edit.objects = {e->object};
  }
  static const char* const kinds[] = {"nothing", "scope", "line sequence", "line row", "frame row", "frame"};
  s.tally(std::string("released ") + (e->kind >= 0 && e->kind <= 5 ? kinds[e->kind] : "?"));
  e->release();
}

// ---------------------------------------------------------------- sections and symbols

// A section of no memory (as the debug sections), with a few bytes.
bool draw_section_new(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  args.push_back(word(rng.percent(5) ? std::string(".debug_str") : s.fresh(".efz_sec")));
  args.push_back(word(rng.below(64)));
  return true;
}

void apply_section_new(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 2) return;
  COFF_SECTION* sec = s.file->new_section(unword(args[0]).c_str());
  sec->set_flags(STYP_COPY);
  std::string bytes(number(args[1]), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  if (!bytes.empty()) sec->write_bytes(bytes.data(), bytes.size());
  s.tally("section added");
}

// A section removed (those the program loads change its meaning).
bool draw_section_remove(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  SLIST sections(nullptr);
  s.file->sections(sections);
  if (sections.is_empty()) return false;
  args.push_back(word(rng.below(static_cast<unsigned>(sections.size()))));
  return true;
}

void apply_section_remove(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  SLIST sections(nullptr);
  s.file->sections(sections);
  unsigned k = static_cast<unsigned>(number(args[0]));
  SLIST::NODE* n = sections.begin();
  for (; n && k; n = n->next) --k;
  if (!n) return;
  COFF_SECTION* sec = COFF_FILE::section_of(n);
  const std::string name = sec->section_name();
  if (name.compare(0, 6, ".debug") != 0 && name.compare(0, 5, ".efz_") != 0) s.may_change_meaning();
  if (name == ".debug_loc" || name == ".debug_ranges") s.verify_judged = false;
  EDIT& e = s.edit();
  // The .debug_abbrev section, which a write of the units refuses to go without, is given back as
  // it was (at its place, with its bytes: the write makes it anew); another section removed is
  // named by no refusal.
  if (name == ".debug_abbrev" && s.dwarf()->abbrev_section == sec) {
    e.removes_section = true;
    SLIST::NODE* after = nullptr;
    for (SLIST::NODE* m = s.file->section_list().begin(); m; m = m->next)
      if (m->item == sec) after = m->next;
    COFF_SECTION* next = after ? COFF_FILE::section_of(after) : nullptr;
    const uint8_t* raw = sec->raw_data();
    const std::string bytes = raw ? std::string(reinterpret_cast<const char*>(raw), sec->data_size()) : std::string();
    const uint32_t flags = sec->flags(), unit = sec->unit();
    COFF_FILE* file = s.file.get();
    DWARF_DEBUG* dwarf = s.dwarf();
    e.undo = [file, dwarf, name, next, bytes, flags, unit]() {
      COFF_SECTION* back = file->new_section(name.c_str());
      back->set_flags(flags);
      back->set_unit(unit);
      if (!bytes.empty()) back->write_bytes(bytes.data(), bytes.size());
      SLIST& list = file->section_list();
      SLIST::NODE* before = nullptr;
      for (SLIST::NODE* m = list.begin(); m; m = m->next)
        if (m->item == next) before = m;
      if (before) {
        list.erase(static_cast<void*>(back));
        list.insert(back, before);
      }
      dwarf->abbrev_section = back;
    };
  }
  s.file->remove_section(sec);
  s.tally("section removed");
}

// A symbol of the file's symbol table (by its place in the table).
bool draw_symbol(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  const unsigned n = s.file->symbol_table()->count();
  if (n == 0) return false;
  args.push_back(word(rng.below(n + (rng.percent(5) ? 3 : 0))));
  return true;
}

COFF_SYMBOL* symbol_at(VARNEL_SESSION& s, const std::string& w) {
  unsigned k = static_cast<unsigned>(number(w));
  COFF_SYMBOL_TABLE* t = s.file->symbol_table();
  SLIST::NODE* n = t->first();
  for (; n && k; n = t->next(n)) --k;
  return n ? COFF_SYMBOL_TABLE::symbol_of(n) : nullptr;
}

bool draw_symbol_new(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  args.push_back(word(s.fresh("_efz_sym")));
  SLIST sections(nullptr);
  s.file->sections(sections);
  args.push_back(word(rng.below(static_cast<unsigned>(sections.size()) + 1)));  // the last: none
  args.push_back(word(rng.below(0x10000)));
  args.push_back(word(rng.percent(50) ? C_EXT : C_STAT));
  return true;
}

void apply_symbol_new(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 4) return;
  SLIST sections(nullptr);
  s.file->sections(sections);
  unsigned k = static_cast<unsigned>(number(args[1]));
  SLIST::NODE* n = sections.begin();
  for (; n && k; n = n->next) --k;
  COFF_SYMBOL* sym = s.file->symbol_table()->new_symbol();
  sym->set_name(unword(args[0]).c_str());
  sym->set_value(static_cast<uint32_t>(number(args[2])));
  sym->set_storage_class(static_cast<uint8_t>(number(args[3])));
  if (n)
    sym->set_section(COFF_FILE::section_of(n));
  else
    sym->set_kind(SYM_ABSOLUTE);
  s.tally("symbol added");
}

void apply_symbol_rename(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 2) return;
  COFF_SYMBOL* sym = symbol_at(s, args[0]);
  if (!sym) return;
  // The loader finds what it needs by name (C I/O, the exit, the arguments).
  s.may_change_meaning();
  sym->set_name(unword(args[1]).c_str());
  s.tally("symbol renamed");
}

void apply_symbol_remove(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  COFF_SYMBOL* sym = symbol_at(s, args[0]);
  if (!sym) return;
  s.may_change_meaning();
  sym->set_removed(true);
  s.file->symbol_table()->purge_removed();
  s.tally("symbol removed");
}

bool draw_strip(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  args.push_back(rng.percent(50) ? "relocations" : "coff_debug");
  return true;
}

void apply_strip(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.empty()) return;
  if (args[0] == "relocations")
    s.file->strip_relocations();
  else
    s.file->strip_coff_debug();
  s.tally("stripped " + args[0]);
}

bool draw_symbol_rename(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_symbol(s, rng, args)) return false;
  args.push_back(word(s.fresh("_efz_renamed")));
  return true;
}

// ---------------------------------------------------------------- saves

// The first line where a program's output differs from what it printed before.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t line = 1, at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    if (got[at] == '\n') ++line;
    ++at;
  }
  auto line_from = [](const std::string& text, size_t at) {
    const size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
    return text.substr(from, text.find('\n', from) - from);
  };
  return "\n    line " + std::to_string(line) + ": \"" + line_from(got, at) + "\"\n    instead of \"" +
         line_from(want, at) + "\"" + (got.size() != want.size() ? " (" + std::to_string(got.size()) + " bytes, " +
         std::to_string(want.size()) + " before)" : "");
}

std::vector<std::string> dwarf_section_bytes(COFF_FILE& f) {
  std::vector<std::string> out;
  for (const char* name : kDwarfSections) out.push_back(section_bytes(f, name));
  return out;
}

// What a refused write says first, its numbers left out: "the line number program at # ...".
std::string refusal_kind(const std::string& message) {
  const size_t at = message.find("error: ");
  std::istringstream words(at == std::string::npos ? message : message.substr(at + 7));
  std::string out, w;
  for (int n = 0; n < 12 && words >> w; ++n) {
    if (w == ">>") break;
    out += (out.empty() ? "" : " ") + (w.find_first_of("0123456789") != std::string::npos ? std::string("#") : w);
  }
  return out;
}

// A save: DWARF_DEBUG::write (with relocations or not, checking types or not), then
// COFF_FILE::write_file to a fresh file or over one saved before.
bool draw_save(VARNEL_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.file) return false;
  args.push_back(rng.percent(15) ? "relocs" : "norelocs");
  args.push_back(rng.percent(30) ? "check" : "nocheck");
  args.push_back(!s.saved.empty() && rng.percent(30) ? "existing" : "fresh");
  return true;
}

}  // namespace

namespace {

// What a saved file holds, read in a fresh process (editfuzz_varnel --fresh read): its COFF model
// and its DWARF's units, entries (types as the package prints them or not), line programs and frame
// descriptions, as lines of text.
struct READ_BACK {
  bool read = false;
  std::string why;  // why it was not read
  std::string units;
  std::vector<std::string> coff, entries, lines, frames;
};

READ_BACK read_back(const std::string& path, bool types) {
  READ_BACK r;
  int status = 0;
  const std::string out = run_fresh("read '" + path + "' " + (types ? "types" : "notypes"), &status, &r.why);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[1] != ' ') continue;
    const std::string text = line.substr(2);
    switch (line[0]) {
      case 'R': r.read = true; break;
      case 'U': r.units = text; break;
      case 'C': r.coff.push_back(text); break;
      case 'E': r.entries.push_back(text); break;
      case 'L': r.lines.push_back(text); break;
      case 'F': r.frames.push_back(text); break;
    }
  }
  return r;
}

}  // namespace

std::vector<std::string> varnel_coff_model(const std::string& path) { return read_back(path, false).coff; }

std::string varnel_coff_differences(const std::vector<std::string>& model, const std::string& path) {
  const READ_BACK r = read_back(path, false);
  if (!r.read) return "the file saved is not read";
  return differences(model, r.coff);
}

namespace {

// A file read anew (in a fresh process) and written again, as it was saved, to `to`: "" when
// written, else why not.
std::string resave(const std::string& path, bool relocs, bool check, const std::string& to) {
  int status = 0;
  std::string why;
  const std::string said = run_fresh("resave '" + path + "' " + (relocs ? "relocs " : "norelocs ") +
                                     (check ? "check '" : "nocheck '") + to + "'",
                                 &status, &why);
  return status != 0 ? "read anew, the file is not written again: " + said + why : "";
}

// The COFF model of a file without the layout of the sections named: their bytes and sizes, and
// where in them their relocations lie (each kind once). The entries of the package's types make
// that of .debug_info and .debug_abbrev; the line programs read anew, that of .debug_line.
std::vector<std::string> coff_without_layout(const std::vector<std::string>& coff, const std::vector<std::string>& sections) {
  std::vector<std::string> out;
  std::set<std::string> relocs;
  for (const std::string& line : coff) {
    bool laid_out = false;
    for (const std::string& name : sections) laid_out = laid_out || line.find(" " + name + " ") != std::string::npos;
    if (!laid_out) {
      out.push_back(line);
      continue;
    }
    const size_t size = line.find(" size ");
    const size_t at = line.find(" reloc at ");
    if (size != std::string::npos && at == std::string::npos) {
      out.push_back(line.substr(0, size));
    } else if (at != std::string::npos) {
      const size_t type = line.find(" type ", at);
      relocs.insert(line.substr(0, at) + " reloc" + (type == std::string::npos ? "" : line.substr(type)));
    } else {
      out.push_back(line);
    }
  }
  out.insert(out.end(), relocs.begin(), relocs.end());
  return out;
}

// Whether a sequence of the line programs begins before its first row (its first row released):
// a read takes it to begin at its first row, so a write of the file read anew sets the address of
// the sequence there, where the first write set it at the sequence's start and advanced to the row.
bool sequences_begin_before_their_rows(DEBUG_LINE* line) {
  for (SLIST::NODE* n = line ? line->units.begin() : nullptr; n; n = n->next)
    for (SLIST::NODE* q = DEBUG_LINE::unit_of(n)->sequences.begin(); q; q = q->next) {
      LINE_SEQUENCE* seq = LINE_CU::sequence_of(q);
      if (seq->rows.begin() && LINE_SEQUENCE::row_of(seq->rows.begin())->address != seq->start) return true;
    }
  return false;
}

// How many more times a file read anew and saved may be written otherwise before it settles.
const int kSettlingSaves = 3;

}  // namespace

// The type entries of a file are the type package's to make: a read takes them out of the tree
// into the package, whose types a write makes entries of anew, in the order of the package's tree
// of types, which the read builds in the order the file holds them; equal types merge; what an
// edit gave a type's entry beyond what the package holds of the type is not kept (the read-back
// judge leaves type entries out likewise). So a file the library saved may be written otherwise
// once it is read anew, and again (as the types that merge take their places) for a few times
// more: then a later read and write must give the file back, byte for byte, and it must hold what
// the first file held but for the type entries: the COFF sections and symbols, the other entries
// (the types they name as the package prints them), the line programs and the frame descriptions.
// With `lines_read_anew` (a sequence that begins before its first row, which a read takes to begin
// there) the line programs may be written otherwise too, holding the same rows.
std::string varnel_resave_difference(const std::string& path, bool relocs, bool check, const std::string& again,
                                     bool lines_read_anew) {
  std::string not_written = resave(path, relocs, check, again);
  if (!not_written.empty()) return not_written;
  if (same_written(path, again)) return "";
  std::vector<std::string> saves = {again};
  bool settled = false;
  std::string last;
  for (int k = 0; k < kSettlingSaves && !settled && not_written.empty(); ++k) {
    const std::string next = again + ".again" + std::to_string(k);
    not_written = resave(saves.back(), relocs, check, next);
    settled = not_written.empty() && same_written(saves.back(), next);
    if (!settled && not_written.empty()) last = differences(varnel_coff_model(next), varnel_coff_model(saves.back()));
    saves.push_back(next);
  }
  const std::string settled_file = saves[saves.size() - 2];
  const READ_BACK first = read_back(path, true), then = settled ? read_back(settled_file, true) : READ_BACK();
  for (size_t k = 1; k < saves.size(); ++k) std::remove(saves[k].c_str());
  if (!not_written.empty()) return "read anew and saved again unedited, the file saved " + not_written;
  if (!settled)
    return "read anew and saved again unedited, the file is written otherwise, and read and saved " +
           std::to_string(kSettlingSaves) + " times more, otherwise each time (lost: the last save's; added: the one "
           "before):" + (last.empty() ? std::string(" the files' layout") : last);
  if (!first.read || !then.read) return "read anew and saved again unedited, the file saved is not read" + first.why + then.why;
  std::vector<std::string> laid_out = {".debug_info", ".debug_abbrev"};
  if (lines_read_anew) laid_out.push_back(".debug_line");
  std::string d = differences(coff_without_layout(then.coff, laid_out), coff_without_layout(first.coff, laid_out)) +
                  differences(then.entries, first.entries) + differences(then.lines, first.lines) +
                  differences(then.frames, first.frames);
  if (d.empty() && then.units != first.units) d = " " + then.units + " compile units, first " + first.units;
  if (d.empty()) return "";
  return "read anew and saved again unedited, the file is written otherwise (lost: the settled save's; added: the "
         "first's):" + d;
}

namespace {

void apply_save(VARNEL_SESSION& s, const ARGS& args) {
  if (!s.file || args.size() < 3) return;
  const bool relocs = args[0] == "relocs", check = args[1] == "check";
  // What the model holds as the write takes it (after the undos of a mended refusal).
  WRITTEN model;
  if (!s.write_dwarf(relocs, check, &model)) return;
  s.record("save", args);
  // A write makes entries of the types the model needs.
  s.types_are_packages = false;
  std::string to;
  if (args[2] == "existing" && !s.saved.empty()) {
    to = s.saved.back();
  } else {
    to = s.path("saved" + std::to_string(s.saved.size() + 1) + ".out");
  }
  const std::vector<std::string> coff = s.twin() ? std::vector<std::string>() : coff_texts(*s.file);
  const std::optional<std::string> was = file_bytes(to);
  if (s.file->write_file(to.c_str()) != 0) {
    const std::string kept = destination_kept(to, was);
    if (!kept.empty()) s.finding("a refused write_file changed its destination: " + kept);
    s.tally("write_file refused");
    return;
  }
  if (std::find(s.saved.begin(), s.saved.end(), to) == s.saved.end()) s.saved.push_back(to);
  if (s.twin()) return;
  s.tally("saved");

  // Read back (in a fresh process: in this one, its types would join the model's), the saved file
  // holds what the model held.
  const READ_BACK back = read_back(to, model.types);
  if (!back.read) {
    s.finding("the library cannot read back the file it saved" + back.why);
    return;
  }
  const std::string c = differences(coff, back.coff);
  if (!c.empty()) s.finding("the COFF sections and symbols read back differ from the model's:" + c);
  // (What a section removed from the file held is no longer written; without .debug_info the write
  // writes nothing.)
  const bool dwarf_written = s.dwarf()->info_section != nullptr;
  if (dwarf_written && s.dwarf()->abbrev_section) {
    if (back.units != std::to_string(s.info()->units.size()))
      s.finding("the file saved has " + back.units + " compile units, the model " + std::to_string(s.info()->units.size()));
    const std::string e = differences(model.entries, back.entries);
    if (!e.empty()) s.finding("the entries read back differ from the model's:" + e);
  }
  if (dwarf_written && s.dwarf()->line_section) {
    const std::string l = differences(model.lines, back.lines);
    if (!l.empty()) s.finding("the line programs read back differ from the model's:" + l);
  }
  if (dwarf_written && s.dwarf()->frame_section) {
    const std::string f = differences(model.frames, back.frames);
    if (!f.empty()) s.finding("the frame descriptions read back differ from the model's:" + f);
  }

  // The peers: llvm-dwarfdump on the DWARF sections (no more errors of any kind than of the
  // input's), Varnel on the program.
  // (Without the line programs, the entries' file numbers name no file.)
  if (dwarf_written && s.baseline.dwarf_error_kinds && s.verify_judged && s.dwarf()->line_section) {
    std::string why = "its DWARF is not put into an object";
    std::optional<std::map<std::string, long>> now;
    int status = 0;
    std::string failed;
    run_fresh("dwarf '" + to + "' '" + s.path("saved.o") + "'", &status, &failed);
    if (status != 0) s.finding("read anew, the file saved does not give its DWARF sections" + failed);
    if (status == 0) now = dwarf_verify_error_kinds(s.path("saved.o"), &why);
    if (!now) {
      s.tally("not verified by llvm-dwarfdump: " + why);
    } else {
      s.tally("verified by llvm-dwarfdump");
      for (const std::string& more : more_verify_errors(*now, *s.baseline.dwarf_error_kinds))
        s.finding("llvm-dwarfdump --verify of the DWARF saved (" + s.path("saved.o") + "): " + more);
    }
  } else {
    s.tally(std::string("not verified by llvm-dwarfdump: ") +
            (!dwarf_written                   ? "its .debug_info was removed"
             : !s.baseline.dwarf_error_kinds ? "the input's DWARF was not verified"
             : !s.verify_judged            ? "a section the entries name by offset was removed"
                                           : "the file has no line programs"));
  }
  if (!s.input.run.empty() && s.meaning_kept() && s.baseline.runs) {
    const std::optional<std::string> out = run_program(s.input, to, s.dir);
    if (out && *out != s.baseline.output) s.finding("the program saved prints something else in Varnel:" + first_difference(*out, s.baseline.output));
  }
  // Read anew and saved again unedited, as it was saved, the file is written to the same bytes.
  const std::string again =
      varnel_resave_difference(to, relocs, check, to + ".again", sequences_begin_before_their_rows(s.dwarf()->line));
  if (!again.empty()) s.finding(again);
  std::remove((to + ".again").c_str());
  s.judge_mend(to);
}

// The model given up and read again from the last file saved (edits go on from there).
bool draw_reopen(VARNEL_SESSION& s, RNG&, ARGS&) { return !s.saved.empty(); }

void apply_reopen(VARNEL_SESSION& s, const ARGS&) {
  if (s.saved.empty()) return;
  s.read(s.saved.back());
  s.tally("reopened");
}

// ---------------------------------------------------------------- the corpus

// The shared programs (bench, which takes long, left out) and ARM programs compiled here by
// arm-none-eabi-gcc and clang, C and C++ (classes with methods, namespaces, templates), ARM and
// Thumb code, DWARF 2 and 3, both byte orders, converted by elf2vxcoff -v 3 -coff-names when first
// drawn.
std::vector<INPUT> varnel_corpus() {
  std::vector<INPUT> list;
  const std::string dir = std::string(KORRIN_BINARY_DIR) + "/editfuzz-varnel-corpus";
  mkdir(dir.c_str(), 0755);
  const std::string convert = std::string(KORRIN_ELF2VXCOFF) + " -v 3 -coff-names ";
  const std::string programs = std::string(KORRIN_SHARED_DIR) + "/programs";
  for (const char* folder : {"k1000-le", "k3000-le", "k3000-be", "k5000-le", "k7000-le"})
    for (const char* name : {"hello", "sort", "intmath", "strings", "fileio", "float"}) {
      const std::string elf = programs + "/" + folder + "/" + name + ".out";
      struct stat st;
      if (stat(elf.c_str(), &st) != 0) continue;
      INPUT in;
      in.label = std::string(folder) + "/" + name;
      in.path = dir + "/" + folder + "_" + name + ".out";
      const std::string tmp = "'" + in.path + "'.$$";
      in.make = convert + "'" + elf + "' " + tmp + " && mv " + tmp + " '" + in.path + "'";
      in.format = "vxcoff";
      in.kind = "exe";
      in.machine = "korrin";
      in.big = std::string(folder).find("-be") != std::string::npos;
      in.run = "varnel";
      list.push_back(in);
    }
  // ARM programs: the sources written once, each program made (compiled, given the Korrin machine
  // number without ARM's build attributes, converted) when first drawn.
  struct SOURCE {
    const char* file;
    const char* text;
  };
  static const SOURCE sources[] = {
      {"unit_a.c",
       "int (*g_old)();\n"
       "struct node { int (*cmp)(); struct node *next; short tag[3]; } g_node;\n"
       "static int three() { return 3; }\n"
       "static inline int twice(int x) { return x * 2; }\n"
       "int add_a(int x) { int y = twice(x) + three(); return y + (g_node.next ? 1 : 0); }\n"},
      {"unit_b.cpp",
       "struct Counter {\n"
       "  int n;\n"
       "  static int made;\n"
       "  int bump(int by) { n += by; return n; }\n"
       "  virtual long twice() const { return 2L * n; }\n"
       "};\n"
       "int Counter::made = 0;\n"
       "Counter g_counter;\n"
       "extern \"C\" int add_a(int);\n"
       "int main() { return g_counter.bump(2) + (int)g_counter.twice() + add_a(1); }\n"},
      {"unit_c.cpp",
       "namespace shapes {\n"
       "namespace util {\n"
       "template <class T> T larger(T a, T b) { return a < b ? b : a; }\n"
       "}  // namespace util\n"
       "class Box {\n"
       " public:\n"
       "  Box(int w, int h) : w_(w), h_(h) {}\n"
       "  int area() const;\n"
       "  Box& scale(int by) { w_ *= by; h_ *= by; return *this; }\n"
       " private:\n"
       "  int w_, h_;\n"
       "};\n"
       "int Box::area() const { return w_ * h_; }\n"
       "template <class T, int N> struct Ring {\n"
       "  T items[N];\n"
       "  int next = 0;\n"
       "  void put(T v) { items[next] = v; next = (next + 1) % N; }\n"
       "  T sum() const;\n"
       "};\n"
       "template <class T, int N> T Ring<T, N>::sum() const { T s = T(); for (int i = 0; i < N; ++i) s += items[i]; return s; }\n"
       "}  // namespace shapes\n"
       "extern \"C\" int use_shapes(int x) {\n"
       "  shapes::Box b(x, 2);\n"
       "  shapes::Ring<short, 4> r;\n"
       "  r.items[0] = r.items[1] = r.items[2] = r.items[3] = 0;\n"
       "  r.put(static_cast<short>(b.scale(2).area()));\n"
       "  return shapes::util::larger(r.sum(), static_cast<short>(x)) + shapes::util::larger(1L, 2L);\n"
       "}\n"},
  };
  for (const SOURCE& src : sources) {
    const std::string path = dir + "/" + src.file;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) continue;
    const std::string tmp = path + "." + std::to_string(getpid());
    if (FILE* fp = std::fopen(tmp.c_str(), "w")) {
      std::fputs(src.text, fp);
      std::fclose(fp);
      std::rename(tmp.c_str(), path.c_str());
    }
  }
  // A program of the sources compiled by `cc` (the third one too when `classes`), linked by
  // arm-none-eabi-gcc.
  auto arm_program = [&](const std::string& label, bool big, const std::string& cc, bool classes) {
    INPUT in;
    in.label = label;
    in.path = dir + "/" + in.label + ".out";
    const std::string endian = big ? "-mbig-endian" : "-mlittle-endian";
    const std::string work = "\"$w\"";
    const char korrin[] = "\\214";  // the Korrin machine number (0x8c), in octal for printf
    in.make = "w=$(mktemp -d) && cd " + work + " && " + cc + " -c '" + dir + "/unit_a.c' -o a.o && " + cc +
              " -fno-exceptions -fno-rtti -x c++ -c '" + dir + "/unit_b.cpp' -o b.o && " +
              (classes ? cc + " -fno-exceptions -fno-rtti -x c++ -c '" + dir + "/unit_c.cpp' -o c.o && " : "") +
              "arm-none-eabi-gcc " + endian + " -nostdlib -Wl,-e,main -o p.elf a.o b.o " + (classes ? "c.o " : "") +
              "&& arm-none-eabi-objcopy --remove-section .ARM.attributes "
              "p.elf k.elf && printf '" + (big ? std::string("\\000") + korrin : std::string(korrin) + "\\000") +
              "' | dd of=k.elf bs=1 seek=18 conv=notrunc 2>/dev/null && " + convert + "k.elf p.out && mv p.out '" +
              in.path + "'; s=$?; cd / && rm -rf " + work + "; exit $s";
    in.format = "vxcoff";
    in.kind = "exe";
    in.machine = "arm";
    in.big = big;
    list.push_back(in);
  };
  for (bool big : {false, true})
    for (int version : {2, 3})
      for (const char* opt : {"O0", "O1"})
        arm_program(std::string("arm_") + (big ? "be" : "le") + "_dwarf" + std::to_string(version) + "_" + opt, big,
                    std::string("arm-none-eabi-gcc ") + (big ? "-mbig-endian" : "-mlittle-endian") + " -gdwarf-" +
                        std::to_string(version) + " -" + opt,
                    false);
  // Thumb code of both byte orders, a section for each function, clang's DWARF 2 and 3, and C++ with
  // namespaces, templates and classes with methods in each. (elf2vxcoff converts linked files
  // alone: relocatable objects are not among them.)
  arm_program("arm_le_thumb_dwarf3_O1", false, "arm-none-eabi-gcc -mlittle-endian -mthumb -gdwarf-3 -O1", true);
  arm_program("arm_be_thumb_dwarf2_O0_fsections", true,
              "arm-none-eabi-gcc -mbig-endian -mthumb -gdwarf-2 -O0 -ffunction-sections", true);
  if (ktest::have_tool("clang")) {
    arm_program("arm_le_clang_dwarf2_O0", false, "clang --target=armv7a-none-eabi -mlittle-endian -gdwarf-2 -O0", true);
    arm_program("arm_be_clang_dwarf3_O1", true, "clang --target=armebv7a-none-eabi -mbig-endian -gdwarf-3 -O1", true);
    arm_program("arm_le_clang_thumb_dwarf3_O2_fsections", false,
                "clang --target=thumbv7a-none-eabi -mlittle-endian -gdwarf-3 -O2 -ffunction-sections", true);
  }
  return list;
}

// Every operation but the saves (which say how they were made) goes into what the sequence went
// through, as it was applied.
template <void (*APPLY)(VARNEL_SESSION&, const ARGS&)> void recorded(VARNEL_SESSION& s, const ARGS& a) {
  s.record(s.current_op.substr(0, s.current_op.find(' ')), a);
  APPLY(s, a);
}

// What the llvm-dwarfdump judge knows of an input: its errors by kind. (The input is read in a
// fresh process: read in the driver's, its types would be shared with every sequence's.)
void varnel_baseline(const INPUT& in, BASELINE& b, const std::string& dir) {
  const std::string object = dir + "/input_dwarf.o";
  int status = 0;
  run_fresh("dwarf '" + in.path + "' '" + object + "'", &status);
  if (status == 0 && file_bytes(object)) b.dwarf_error_kinds = dwarf_verify_error_kinds(object);
}

const HARNESS<VARNEL_SESSION>& varnel_harness() {
  static const HARNESS<VARNEL_SESSION> h = {
      "varnel",
      varnel_corpus,
      {
          {"die_new", 10, draw_die_new, recorded<apply_die_new>},
          {"die_remove", 8, draw_die_remove, recorded<apply_die_remove>},
          {"die_move", 3, draw_die_move, recorded<apply_die_move>},
          {"die_adopt", 2, draw_die_adopt, recorded<apply_die_adopt>},
          {"query", 3, draw_query, recorded<apply_query>},
          {"line_sequence", 2, draw_line_sequence, recorded<apply_line_sequence>},
          {"attr_set", 12, draw_attr_set, recorded<apply_attr_set>},
          {"attr_remove", 6, draw_attr_remove, recorded<apply_attr_remove>},
          {"attr_data", 4, draw_attr_data, recorded<apply_attr_data>},
          {"type_var", 8, draw_type_var, recorded<apply_type_var>},
          {"export", 2, draw_always, recorded<apply_export>},
          {"import", 2, draw_always, recorded<apply_import>},
          {"unit_new", 2, draw_unit_new, recorded<apply_unit_new>},
          {"line_row", 6, draw_line_row, recorded<apply_line_row>},
          {"line_file", 3, draw_line_file, recorded<apply_line_file>},
          {"frame_rule", 5, draw_frame_rule, recorded<apply_frame_rule>},
          {"release", 5, draw_release, recorded<apply_release>},
          {"attr_ref", 3, draw_attr_ref, recorded<apply_attr_ref>},
          {"register", 2, draw_register, recorded<apply_register>},
          {"min_inst", 1, draw_min_inst, recorded<apply_min_inst>},
          {"section_new", 3, draw_section_new, recorded<apply_section_new>},
          {"section_remove", 2, draw_section_remove, recorded<apply_section_remove>},
          {"symbol_remove", 1, draw_symbol, recorded<apply_symbol_remove>},
          {"strip", 1, draw_strip, recorded<apply_strip>},
          {"symbol_new", 3, draw_symbol_new, recorded<apply_symbol_new>},
          {"symbol_rename", 2, draw_symbol_rename, recorded<apply_symbol_rename>},
          {"save", 10, draw_save, apply_save},
          {"reopen", 4, draw_reopen, recorded<apply_reopen>},
      },
      "save",
      {"llvm-dwarfdump", "readelf"},
      varnel_baseline};
  return h;
}

void replay_into(VARNEL_SESSION& t, const std::vector<OP>& actions) { replay_actions(t, varnel_harness(), actions); }

}  // namespace

const RUNNER& varnel_runner() {
  static const TABLE_RUNNER<VARNEL_SESSION> runner(varnel_harness());
  return runner;
}

int varnel_fresh_main(int argc, char** argv) {
  USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  // The library's messages go to the standard error: the standard output is the answer.
  USER_MSG::set_streams(stderr, stderr);
  const std::string what = argc > 2 ? argv[2] : "";
  if (what == "resave" && argc == 7) {
    COFF_FILE f(false);
    if (f.open(argv[3], false) != 0) {
      std::printf("the file is not read\n");
      return 1;
    }
    if (!f.dwarf()->write(std::string(argv[4]) == "relocs", std::string(argv[5]) == "check")) {
      std::printf("its DWARF is not written\n");
      return 1;
    }
    return f.write_file(argv[6]) == 0 ? 0 : 1;
  }
  if (what == "read" && argc == 5) {
    COFF_FILE f(false);
    if (f.open(argv[3], false) != 0) return 1;
    std::printf("R read\n");
    for (const std::string& t : coff_texts(f)) std::printf("C %s\n", t.c_str());
    DWARF_DEBUG* d = f.dwarf();
    std::printf("U %u\n", static_cast<unsigned>(d->debug_info()->units.size()));
    for (const std::string& t : entry_texts(d->debug_info(), std::string(argv[4]) == "types")) std::printf("E %s\n", t.c_str());
    for (const std::string& t : line_texts(d->line)) std::printf("L %s\n", t.c_str());
    for (const std::string& t : frame_texts(d->frame)) std::printf("F %s\n", t.c_str());
    return 0;
  }
  if (what == "dwarf" && argc == 5) {
    COFF_FILE f(false);
    if (f.open(argv[3], false) != 0 || section_bytes(f, ".debug_info").empty()) return 1;
    write_dwarf_object(f, argv[4]);
    return 0;
  }
  if (what == "twin" && argc == 6) {
    INPUT in;
    in.label = "twin";
    in.path = argv[3];
    in.format = "vxcoff";
    const BASELINE base;
    VARNEL_SESSION t(in, base, argv[4], true);
    if (!t.open()) return 1;
    std::vector<OP> actions;
    std::istringstream lines(file_bytes(argv[5]).value_or(""));
    for (std::string text; std::getline(lines, text);) {
      LINE one;
      std::string why;
      if (parse_line("x x 0 " + text, &one, &why) && !one.ops.empty()) actions.push_back(one.ops.front());
    }
    replay_into(t, actions);
    for (const std::string& f : t.findings().texts) std::printf("finding: %s\n", f.c_str());
    if (!t.saved.empty()) std::printf("saved: %s\n", t.saved.back().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: editfuzz_varnel --fresh resave FILE relocs|norelocs check|nocheck OUT\n"
                       "       editfuzz_varnel --fresh read FILE types|notypes\n"
                       "       editfuzz_varnel --fresh dwarf FILE OBJECT\n"
                       "       editfuzz_varnel --fresh twin INPUT FOLDER ACTIONS\n");
  return 2;
}

}  // namespace editfuzz
