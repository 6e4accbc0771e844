// The ELF edit fuzzer: random sequences of the ELF library's edits on the corpus (editfuzz.h).
#include <cstring>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/of_test_util.h"
#include "tests/editfuzz/corpus.h"
#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/of_session.h"

using namespace OFE;

namespace editfuzz {
namespace {

class ELF_SESSION : public OF_SESSION {
 public:
  ELF_SESSION(const INPUT& in, const BASELINE& base, const std::string& d) : OF_SESSION(in, base, d) {}

  ELF_FILE* elf() const { return of ? of->ELF_api() : nullptr; }
  bool linked() const { return input.kind != "obj"; }
  // Whether a program reaches the symbols of the table by name when it runs: the dynamic ones, those
  // of a relocatable file (through the link), and the simulator's loader those of a Korrin program
  // (C I/O, the exit, the arguments).
  bool runs_by_name(const std::string& table) const {
    return table == "dynsym" || !linked() || input.machine == "korrin";
  }
  // A name no symbol or section of the file has yet (the names are drawn, so replays agree).
  std::string fresh(const char* prefix) { return prefix + std::to_string(++names_); }

 protected:
  void judge_peers(const std::string& path) override;

 private:
  unsigned names_ = 0;
};

// ---------------------------------------------------------------- looking things up

ELF_SECTION* section_named(OBJECT_FILE* f, const std::string& name) {
  return f ? static_cast<ELF_SECTION*>(f->section_table()->section_name(name.c_str())) : nullptr;
}

ELF_SECTION* section_of_type(OBJECT_FILE* f, uint32_t type) {
  OF_SECTION_TABLE* t = f->section_table();
  for (unsigned i = 1; i < t->scnnum(); ++i) {
    ELF_SECTION* s = static_cast<ELF_SECTION*>(t->section(i));
    if (s && s->type() == type) return s;
  }
  return nullptr;
}

// The static (".symtab") or dynamic symbol table, when the file has one; nothing is made.
ELF_SYMBOL_TABLE* symbols(OBJECT_FILE* f, const std::string& which) {
  ELF_SECTION* s = section_of_type(f, which == "dynsym" ? SHT_DYNSYM : SHT_SYMTAB);
  return s ? s->symbol_table_api() : nullptr;
}

// Sections whose names and types the library uses to find them (tables, dynamic linking data):
// the harness edits them only through their tables.
bool plain_section(ELF_SECTION* s) {
  switch (s->type()) {
    case SHT_PROGBITS:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
      return !s->vx_sh_flags_type() && !s->symalias_type() && !s->in_dynamic_db();
    default:
      return false;
  }
}

void expect_symbol(ELF_SESSION& s, SYMBOL_FACTS f) {
  // A locked ARM file names its unwind sections without the suffix of the code they cover.
  f.section = oftest::locked_name(f.section);
  s.expect("sym " + f.table + " " + f.name, [f](OBJECT_FILE* back) { return symbol_found(symbols(back, f.table), f); });
}

// What the read-back finds of a symbol just edited (renamed, given a value). A symbol whose section
// was deleted is settled by the save: a local one of the static table goes, any other is left
// undefined. Section symbols are left alone (their names are their sections').
void expect_edited_symbol(ELF_SESSION& s, const std::string& table, ELF_SYMBOL* sym) {
  const std::string name = sym->name();
  if (name.empty() || sym->type() == OFST_SECTION) return;
  if (!sym->refs_section() || sym->section()) {
    expect_symbol(s, {table, name, section_name_of(sym), sym->value(), sym->binding()});
    return;
  }
  if (table == "dynsym" || sym->binding() != OFSB_LOCAL) {
    expect_symbol(s, {table, name, "*UND*", sym->value(), sym->binding()});
    return;
  }
  if (count_named(symbols(s.of, table), name) == 1)
    s.expect("sym " + table + " " + name, [table, name](OBJECT_FILE* back) -> std::string {
      return count_named(symbols(back, table), name) ? "symbol \"" + name + "\" of a deleted section is still in " + table
                                                     : "";
    });
}

// Sections of the file but section 0 that pass `keep`.
template <class F> std::vector<unsigned> elf_sections_where(OBJECT_FILE* f, F keep) {
  return sections_where(f, [&keep](OF_SECTION* x) { return x->id() != 0 && keep(static_cast<ELF_SECTION*>(x)); });
}

// ---------------------------------------------------------------- symbols

bool draw_table(ELF_SESSION& s, RNG& rng, std::string* which) {
  const bool dyn = s.linked() && symbols(s.of, "dynsym") && rng.percent(30);
  *which = dyn ? "dynsym" : "symtab";
  return symbols(s.of, *which) != nullptr;
}

// A symbol of a table: an index that exists, now and then one past the end.
bool draw_symbol(ELF_SESSION& s, RNG& rng, ARGS& args) {
  std::string which;
  if (!s.editable() || !draw_table(s, rng, &which)) return false;
  ELF_SYMBOL_TABLE* t = symbols(s.of, which);
  const std::vector<unsigned> live = live_symbols(t, 1);
  if (live.empty()) return false;
  args = {which, word(rng.percent(5) ? t->symnum() + rng.below(3) : rng.pick(live))};
  return true;
}

ELF_SYMBOL* symbol_at(ELF_SESSION& s, const ARGS& args) {
  if (!s.editable() || args.size() < 2) return nullptr;
  ELF_SYMBOL_TABLE* t = symbols(s.of, args[0]);
  const unsigned long i = number(args[1]);
  return t && i > 0 && i < t->symnum() && !t->is_deleted(static_cast<unsigned>(i)) ? t->elf_symbol(static_cast<unsigned>(i))
                                                                                    : nullptr;
}

// symadd TABLE NAME SECTION VALUE BINDING TYPE SIZE: a symbol no code uses.
bool draw_symadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  std::string which;
  if (!s.editable() || !draw_table(s, rng, &which)) return false;
  std::vector<unsigned> secs = elf_sections_where(s.of, [](ELF_SECTION* x) { return plain_section(x); });
  std::string sec = "*ABS*";
  unsigned long value = rng.below(0x1000);
  if (!secs.empty() && !rng.percent(15)) {
    ELF_SECTION* x = static_cast<ELF_SECTION*>(s.of->section_table()->section(rng.pick(secs)));
    sec = x->name();
    value = (s.linked() ? x->run_addr() : 0) + (x->size() ? rng.below(static_cast<unsigned>(x->size())) : 0);
  } else if (rng.percent(30)) {
    sec = "*UND*";
    value = 0;
  }
  static const char* const bindings[] = {"1", "2", "3"};
  args = {which, word(s.fresh("ef_sym_")), word(sec), word(value), bindings[rng.below(3)], word(rng.below(3)),
          word(rng.below(64))};
  return true;
}

void apply_symadd(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.size() < 7) return;
  ELF_SYMBOL_TABLE* t = symbols(s.of, a[0]);
  if (!t) return;
  const std::string name = unword(a[1]), sec = unword(a[2]);
  const int binding = static_cast<int>(number(a[4]));
  ELF_SECTION* x = sec == "*ABS*" || sec == "*UND*" ? nullptr : section_named(s.of, sec);
  if (!x && sec != "*ABS*" && sec != "*UND*") return;
  ELF_SYMBOL* sym = static_cast<ELF_SYMBOL*>(t->new_symbol());
  sym->set_name(name.c_str());
  sym->set_type(static_cast<unsigned>(number(a[5])));
  sym->set_binding(binding);
  sym->set_size(number(a[6]));
  if (x) {
    sym->set_section(x);
  } else {
    sym->set_kind(sec == "*ABS*" ? OFSK_ABSOLUTE : OFSK_UNDEFINED);
  }
  sym->set_value(number(a[3]));
  // A new dynamic symbol changes what a program exports, not what it does; a local one in a
  // relocatable file nothing sees.
  expect_symbol(s, {a[0], name, sec, number(a[3]), binding});
}

// symren TABLE INDEX NAME
bool draw_symren(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_symbol(s, rng, args)) return false;
  args.push_back(word(s.fresh(rng.percent(50) ? "ef_renamed_" : "ef_a_much_longer_name_for_a_renamed_symbol_")));
  return true;
}

void apply_symren(ELF_SESSION& s, const ARGS& a) {
  ELF_SYMBOL* sym = symbol_at(s, a);
  if (!sym || a.size() < 3) return;
  const std::string old = sym->name(), name = unword(a[2]);
  // What code reaches by name (a dynamic symbol, a global one a link resolves) no longer is there.
  if (s.runs_by_name(a[0])) s.may_change_meaning();
  sym->set_name(name.c_str());
  s.forget("sym " + a[0] + " " + old);
  s.forget("rel ");  // what was expected of relocations and groups names their symbols
  s.forget("grp ");
  expect_edited_symbol(s, a[0], sym);
}

// symdel TABLE INDEX
void apply_symdel(ELF_SESSION& s, const ARGS& a) {
  ELF_SYMBOL* sym = symbol_at(s, a);
  if (!sym) return;
  ELF_SYMBOL_TABLE* t = symbols(s.of, a[0]);
  const std::string name = sym->name(), table = a[0];
  const bool used = symbol_used_by_relocs(s.of, sym);
  if (s.runs_by_name(a[0]) || used) s.may_change_meaning();
  if (used) s.may_change_debug_info();  // the debug information may be relocated through it
  const bool unique = !name.empty() && count_named(t, name) == 1;
  t->delete_symbol(sym->id());
  s.forget("sym " + table + " " + name);
  s.forget("rel ");
  s.forget("grp ");
  // A symbol nothing else names is gone from the file.
  if (unique && !used)
    s.expect("sym " + table + " " + name, [table, name](OBJECT_FILE* back) -> std::string {
      return count_named(symbols(back, table), name) ? "the deleted symbol \"" + name + "\" is still in " + table : "";
    });
}

// symval TABLE INDEX VALUE
bool draw_symval(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_symbol(s, rng, args)) return false;
  args.push_back(word(rng.percent(50) ? rng.below(0x10000) : static_cast<unsigned long>(rng.next() & 0xffffffffu)));
  return true;
}

void apply_symval(ELF_SESSION& s, const ARGS& a) {
  ELF_SYMBOL* sym = symbol_at(s, a);
  if (!sym || a.size() < 3) return;
  if (s.runs_by_name(a[0])) s.may_change_meaning();
  if (symbol_used_by_relocs(s.of, sym)) s.may_change_debug_info();
  sym->set_value(number(a[2]));
  expect_edited_symbol(s, a[0], sym);
}

// ---------------------------------------------------------------- sections

// The bytes of a new section: a note (name "EF", type 0x45460000 + n, a descriptor of `size`
// bytes) or plain bytes.
std::string new_bytes(bool note, unsigned long size, unsigned long fill, bool big) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(fill + i * 7);
  if (!note) return bytes;
  auto u32 = [big](uint32_t v) {
    std::string w(4, '\0');
    for (int i = 0; i < 4; ++i) w[big ? 3 - i : i] = static_cast<char>(v >> (8 * i));
    return w;
  };
  bytes.resize((size + 3) & ~3ul);
  return u32(3) + u32(static_cast<uint32_t>(size)) + u32(0x45460000u + static_cast<uint32_t>(fill)) +
         std::string("EF\0\0", 4) + bytes;
}

// secadd NAME TYPE SIZE FILL: a section no code uses, not allocated.
bool draw_secadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  args = {word(s.fresh(".ef_data_")), rng.percent(30) ? "note" : "progbits", word(rng.below(200)),
          word(rng.below(256))};
  return true;
}

std::string section_there(OBJECT_FILE* back, const std::string& name, uint32_t type, const std::string& bytes) {
  ELF_SECTION* x = section_named(back, name);
  if (!x) return "no section \"" + name + "\"";
  if (x->type() != type) return "section \"" + name + "\" has type " + word(x->type());
  const std::string got = section_bytes(x);
  if (got != bytes) return "section \"" + name + "\" holds other bytes (" + std::to_string(got.size()) + " of them)";
  return "";
}

void apply_secadd(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.size() < 4) return;
  const std::string name = unword(a[0]);
  const bool note = a[1] == "note";
  const uint32_t type = note ? SHT_NOTE : SHT_PROGBITS;
  const std::string bytes = new_bytes(note, number(a[2]), number(a[3]), s.input.big);
  ELF_SECTION* x = static_cast<ELF_SECTION*>(s.of->section_table()->new_section(name.c_str()));
  x->set_type(type);
  x->set_align(note ? 4 : 1);
  if (!bytes.empty()) x->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
  s.expect("sec " + name, [name, type, bytes](OBJECT_FILE* back) { return section_there(back, name, type, bytes); });
}

// A section of the kinds the harness renames or deletes: an index, now and then one that names none.
bool draw_plain_section(ELF_SESSION& s, RNG& rng, ARGS& args, bool allocated_too) {
  if (!s.editable()) return false;
  std::vector<unsigned> secs = elf_sections_where(
      s.of, [allocated_too](ELF_SECTION* x) { return plain_section(x) && (allocated_too || !x->allocated()); });
  if (secs.empty()) return false;
  args = {word(rng.percent(5) ? s.of->section_table()->scnnum() + 1 : rng.pick(secs))};
  return true;
}

ELF_SECTION* plain_at(ELF_SESSION& s, const ARGS& a, bool allocated_too) {
  if (!s.editable() || a.empty()) return nullptr;
  OF_SECTION_TABLE* t = s.of->section_table();
  const unsigned long i = number(a[0]);
  if (i == 0 || i >= t->scnnum()) return nullptr;
  ELF_SECTION* x = static_cast<ELF_SECTION*>(t->section(static_cast<unsigned>(i)));
  return x && !t->is_deleted(x) && plain_section(x) && (allocated_too || !x->allocated()) ? x : nullptr;
}

// secren INDEX NAME
bool draw_secren(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_plain_section(s, rng, args, true)) return false;
  args.push_back(word(s.fresh(rng.percent(50) ? ".ef_ren_" : ".ef_a_much_longer_section_name_")));
  return true;
}

void apply_secren(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = plain_at(s, a, true);
  if (!x || a.size() < 2) return;
  const std::string old = x->name(), name = unword(a[1]);
  // Loaders find some sections by name (the simulator's .args and .cinit, debug information).
  if (x->allocated() || s.input.machine == "korrin" || old.compare(0, 6, ".debug") == 0) s.may_change_meaning();
  if (old.compare(0, 6, ".debug") == 0) s.may_change_debug_info();
  x->set_name(name.c_str());
  s.forget("sec " + old);
  s.forget("sym ");  // what was expected of symbols, relocations and groups names their sections
  s.forget("rel ");
  s.forget("grp ");
  const uint32_t type = x->type();
  const unsigned long size = x->size();
  s.expect("sec " + name, [name, type, size](OBJECT_FILE* back) -> std::string {
    ELF_SECTION* y = section_named(back, name);
    if (!y) return "no section \"" + name + "\"";
    return y->type() == type && y->size() == size ? "" : "section \"" + name + "\" changed type or size";
  });
}

// secdel INDEX: a section no loader maps (any in a relocatable file).
bool draw_secdel(ELF_SESSION& s, RNG& rng, ARGS& args) { return draw_plain_section(s, rng, args, !s.linked()); }

void apply_secdel(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = plain_at(s, a, !s.linked());
  if (!x) return;
  const std::string name = x->name();
  if (x->allocated() || s.input.machine == "korrin" || name.compare(0, 6, ".debug") == 0) s.may_change_meaning();
  if (name.compare(0, 6, ".debug") == 0 || x->allocated()) s.may_change_debug_info();
  const bool unique = elf_sections_where(s.of, [&name](ELF_SECTION* y) { return name == y->name(); }).size() == 1;
  s.of->section_table()->delete_section(x->id());
  s.forget("sec " + name);
  s.forget("sym ");
  s.forget("rel ");
  s.forget("grp ");
  if (unique)
    s.expect("sec " + name, [name](OBJECT_FILE* back) -> std::string {
      return section_named(back, name) ? "the deleted section \"" + name + "\" is still there" : "";
    });
}

// secalign INDEX ALIGNMENT: a section no loader maps (any in a relocatable file); now and then an
// alignment that is no power of two, which the library refuses at once and keeps the old one.
bool draw_secalign(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_plain_section(s, rng, args, !s.linked())) return false;
  args.push_back(word(rng.percent(5) ? 6 : 1ul << rng.below(7)));
  return true;
}

void apply_secalign(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = plain_at(s, a, !s.linked());
  if (!x || a.size() < 2) return;
  const unsigned long align = number(a[1]);
  if (x->allocated()) s.may_change_meaning();
  x->set_align(align);
  if (align == 0 || (align & (align - 1)) != 0) return;
  const std::string name = x->name();
  // The read-back finds the section by its name (-g3 objects hold a .debug_macro per group).
  if (elf_sections_where(s.of, [&name](ELF_SECTION* y) { return name == y->name(); }).size() != 1) return;
  s.expect("align " + name, [name, align](OBJECT_FILE* back) -> std::string {
    ELF_SECTION* y = section_named(back, name);
    if (!y) return "";
    return y->align() == align ? "" : "section \"" + name + "\" aligned to " + word(y->align()) + ", not " + word(align);
  });
}

// ---------------------------------------------------------------- relocations

// The relocation sections of the file (their tables), by index.
std::vector<unsigned> reloc_sections(OBJECT_FILE* f) {
  return elf_sections_where(f, [](ELF_SECTION* x) { return x->rel_or_rela_type() && x->reloc_table_api(); });
}

// A relocation as the read-back finds it: the section it relocates, its offset, type number and
// symbol name.
struct RELOC_FACTS {
  std::string section;
  unsigned long offset, type;
  std::string symbol;
};

RELOC_FACTS facts_of(ELF_RELOC* r) {
  OF_SECTION* target = r->reloc_table()->section_relocated();
  return {target ? oftest::locked_name(target->name()) : "", r->offset(), ELF32_R_TYPE(r->r_info()),
          r->symbol() ? r->symbol()->name() : ""};
}

// How many relocations of the file match.
unsigned count_relocs(OBJECT_FILE* f, const RELOC_FACTS& want) {
  unsigned n = 0;
  for (unsigned i : reloc_sections(f)) {
    ELF_RELOC_TABLE* t = static_cast<ELF_SECTION*>(f->section_table()->section(i))->reloc_table_api();
    for (unsigned j = 0; j < t->relnum(); ++j) {
      ELF_RELOC* r = t->elf_reloc(j);
      if (!r || r->is_deleted()) continue;
      const RELOC_FACTS got = facts_of(r);
      if (got.section == want.section && got.offset == want.offset && got.type == want.type && got.symbol == want.symbol)
        ++n;
    }
  }
  return n;
}

std::string reloc_text(const RELOC_FACTS& r) {
  return "relocation of \"" + r.section + "\" at " + word(r.offset) + " type " + word(r.type) + " symbol \"" +
         r.symbol + "\"";
}

// Type numbers of the relocations the file holds (those its machine has templates for).
std::vector<unsigned long> reloc_types(OBJECT_FILE* f) {
  std::vector<unsigned long> out;
  for (unsigned i : reloc_sections(f)) {
    ELF_RELOC_TABLE* t = static_cast<ELF_SECTION*>(f->section_table()->section(i))->reloc_table_api();
    for (unsigned j = 0; j < t->relnum() && j < 64; ++j)
      if (ELF_RELOC* r = t->elf_reloc(j))
        if (r->type() && r->type()->templ && std::find(out.begin(), out.end(), ELF32_R_TYPE(r->r_info())) == out.end())
          out.push_back(ELF32_R_TYPE(r->r_info()));
  }
  return out;
}

// reladd SECTION TYPE OFFSET SYMBOL RELA: a relocation of a relocatable file's section against a
// symbol of its table; now and then one whose field runs past the end of the section (which the
// save drops with a warning).
bool draw_reladd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || s.linked()) return false;
  ELF_SYMBOL_TABLE* t = symbols(s.of, "symtab");
  const std::vector<unsigned long> types = reloc_types(s.of);
  const std::vector<unsigned> secs =
      elf_sections_where(s.of, [](ELF_SECTION* x) { return x->progbits_type() && x->size() >= 4; });
  if (!t || types.empty() || secs.empty()) return false;
  const std::vector<unsigned> syms = live_symbols(t, 1);
  if (syms.empty()) return false;
  ELF_SECTION* x = static_cast<ELF_SECTION*>(s.of->section_table()->section(rng.pick(secs)));
  const unsigned long offset = rng.percent(5) ? x->size() + rng.below(8) : rng.below(static_cast<unsigned>(x->size() - 3)) & ~3ul;
  args = {word(x->name()), word(rng.pick(types)), word(offset), word(rng.pick(syms)),
          rng.percent(50) ? "rel" : "rela"};
  return true;
}

void apply_reladd(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || s.linked() || a.size() < 5) return;
  ELF_SECTION* x = section_named(s.of, unword(a[0]));
  ELF_SYMBOL_TABLE* t = symbols(s.of, "symtab");
  OF_RELOC_TYPE* type = s.of->machine_reloc_type(number(a[1]));
  const unsigned long sym = number(a[3]);
  if (!x || !t || !type || !type->templ || sym == 0 || sym >= t->symnum() || t->is_deleted(static_cast<unsigned>(sym)))
    return;
  s.may_change_meaning();
  s.may_change_debug_info();
  ELF_RELOC* r = static_cast<ELF_RELOC*>(x->new_reloc(a[4] == "rela"));
  if (!r) return;
  r->set_type(type);
  r->set_offset(number(a[2]));
  r->set_symbol(t->symbol(static_cast<unsigned>(sym)));
  const unsigned long bytes = (type->container_size() ? type->container_size() : 32) / 8;
  if (number(a[2]) + bytes > x->size()) return;
  const RELOC_FACTS want = facts_of(r);
  s.expect("rel " + reloc_text(want), [want](OBJECT_FILE* back) -> std::string {
    return count_relocs(back, want) ? "" : reloc_text(want) + " not found";
  });
}

// A relocation of a relocation section: its section index and the entry's, now and then one
// past the end.
bool draw_reloc(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  const std::vector<unsigned> secs = reloc_sections(s.of);
  if (secs.empty()) return false;
  const unsigned i = rng.pick(secs);
  ELF_RELOC_TABLE* t = static_cast<ELF_SECTION*>(s.of->section_table()->section(i))->reloc_table_api();
  if (t->relnum() == 0) return false;
  args = {word(i), word(rng.percent(5) ? t->relnum() + rng.below(3) : rng.below(static_cast<unsigned>(t->relnum())))};
  return true;
}

ELF_RELOC* reloc_at(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.size() < 2) return nullptr;
  OF_SECTION_TABLE* st = s.of->section_table();
  const unsigned long i = number(a[0]), j = number(a[1]);
  ELF_SECTION* x = i < st->scnnum() ? static_cast<ELF_SECTION*>(st->section(static_cast<unsigned>(i))) : nullptr;
  if (!x || st->is_deleted(x) || !x->rel_or_rela_type()) return nullptr;
  ELF_RELOC_TABLE* t = x->reloc_table_api();
  if (!t || j >= t->relnum() || t->is_deleted(static_cast<unsigned>(j))) return nullptr;
  return t->elf_reloc(static_cast<unsigned>(j));
}

// reldel SECTION INDEX
void apply_reldel(ELF_SESSION& s, const ARGS& a) {
  ELF_RELOC* r = reloc_at(s, a);
  if (!r) return;
  s.may_change_meaning();
  s.may_change_debug_info();
  const RELOC_FACTS gone = facts_of(r);
  const bool unique = count_relocs(s.of, gone) == 1;
  r->delete_reloc();
  s.forget("rel " + reloc_text(gone));
  // In a linked file a save may refuse to take out an entry that others follow (a PLT slot).
  if (unique && !s.linked())
    s.expect("rel " + reloc_text(gone), [gone](OBJECT_FILE* back) -> std::string {
      return count_relocs(back, gone) ? "the deleted " + reloc_text(gone) + " is still there" : "";
    });
}

// relmove SECTION INDEX OFFSET: a relocation of a relocatable file moved within its section.
bool draw_relmove(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (s.linked() || !draw_reloc(s, rng, args)) return false;
  ELF_RELOC* r = reloc_at(s, args);
  OF_SECTION* target = r ? r->reloc_table()->section_relocated() : nullptr;
  if (!target || target->size() < 4) return false;
  args.push_back(word(rng.below(static_cast<unsigned>(target->size() - 3)) & ~3ul));
  return true;
}

void apply_relmove(ELF_SESSION& s, const ARGS& a) {
  ELF_RELOC* r = s.linked() ? nullptr : reloc_at(s, a);
  if (!r || a.size() < 3) return;
  s.may_change_meaning();
  s.may_change_debug_info();
  s.forget("rel " + reloc_text(facts_of(r)));
  r->set_offset(number(a[2]));
  OF_SECTION* target = r->reloc_table()->section_relocated();
  const unsigned long bytes = r->type() && r->type()->container_size() ? r->type()->container_size() / 8 : 4;
  if (!target || number(a[2]) + bytes > target->size()) return;
  const RELOC_FACTS want = facts_of(r);
  s.expect("rel " + reloc_text(want), [want](OBJECT_FILE* back) -> std::string {
    return count_relocs(back, want) ? "" : reloc_text(want) + " not found";
  });
}

// ---------------------------------------------------------------- groups

// The groups of a file: signature -> member names, sorted.
std::string group_members(OBJECT_FILE* f, const std::string& signature) {
  for (unsigned i : elf_sections_where(f, [](ELF_SECTION* x) { return x->group_type(); })) {
    OF_GROUP_TABLE* g = f->section_table()->section(i)->group_api();
    if (!g || !g->symbol() || signature != g->symbol()->name()) continue;
    std::vector<std::string> names;
    for (unsigned m = 0; m < g->memnum(); ++m)
      if (OF_SECTION* x = g->member(m)) names.push_back(oftest::locked_name(x->name()));
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += " " + n;
    return text;
  }
  return "(no group)";
}

// grpadd NAME SIGNATURE MEMBER...: a COMDAT group of sections of a relocatable file that are in
// none, named by a symbol of its table.
bool draw_grpadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || s.linked()) return false;
  ELF_SYMBOL_TABLE* t = symbols(s.of, "symtab");
  if (!t) return false;
  // A signature that names a group already would make a linker keep one of the two.
  std::vector<unsigned> syms;
  for (unsigned i : live_symbols(t, 1))
    if (group_members(s.of, t->symbol(i)->name()) == "(no group)") syms.push_back(i);
  std::vector<unsigned> free = elf_sections_where(s.of, [](ELF_SECTION* x) {
    return plain_section(x) && !x->group() && !(x->flags() & SHF_GROUP);
  });
  if (syms.empty() || free.empty()) return false;
  args = {word(s.fresh(".ef.group.")), word(rng.pick(syms))};
  for (unsigned n = 1 + rng.below(2); n > 0 && !free.empty(); --n) {
    const unsigned k = rng.below(static_cast<unsigned>(free.size()));
    args.push_back(word(s.of->section_table()->section(free[k])->name()));
    free.erase(free.begin() + k);
  }
  return true;
}

void apply_grpadd(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || s.linked() || a.size() < 3) return;
  ELF_SYMBOL_TABLE* t = symbols(s.of, "symtab");
  const unsigned long sym = number(a[1]);
  if (!t || sym == 0 || sym >= t->symnum() || t->is_deleted(static_cast<unsigned>(sym))) return;
  std::vector<OF_SECTION*> members;
  for (size_t i = 2; i < a.size(); ++i) {
    ELF_SECTION* x = section_named(s.of, unword(a[i]));
    if (!x || x->group() || (x->flags() & SHF_GROUP) || !plain_section(x)) return;
    members.push_back(x);
  }
  OF_SYMBOL* signature = t->symbol(static_cast<unsigned>(sym));
  const std::string sig = signature->name();
  if (group_members(s.of, sig) != "(no group)") return;
  // A linker keeps one copy of each COMDAT group of a name: what a program links to may change.
  s.may_change_meaning();
  // The read-back finds a group by its signature's name.
  const bool findable = !sig.empty() && count_named(t, sig) == 1;
  OF_GROUP_TABLE* g = s.of->section_table()->new_group(unword(a[0]).c_str());
  g->set_symbol(signature);
  g->set_comdat_flag();
  std::vector<std::string> names;
  for (OF_SECTION* x : members) {
    g->add_member(x);
    names.push_back(oftest::locked_name(x->name()));
  }
  std::sort(names.begin(), names.end());
  std::string want;
  for (const std::string& n : names) want += " " + n;
  if (!findable) return;
  s.expect("grp " + sig, [sig, want](OBJECT_FILE* back) -> std::string {
    const std::string got = group_members(back, sig);
    return got == want ? "" : "group \"" + sig + "\" holds" + got + ", not" + want;
  });
}

// grpdel SECTION: a group section deleted (its members stay, in no group).
bool draw_group(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || s.linked()) return false;
  const std::vector<unsigned> groups = elf_sections_where(s.of, [](ELF_SECTION* x) { return x->group_type(); });
  if (groups.empty()) return false;
  args = {word(rng.pick(groups))};
  return true;
}

ELF_SECTION* group_at(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || s.linked() || a.empty()) return nullptr;
  OF_SECTION_TABLE* st = s.of->section_table();
  const unsigned long i = number(a[0]);
  ELF_SECTION* x = i < st->scnnum() ? static_cast<ELF_SECTION*>(st->section(static_cast<unsigned>(i))) : nullptr;
  return x && !st->is_deleted(x) && x->group_type() ? x : nullptr;
}

void apply_grpdel(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = group_at(s, a);
  if (!x) return;
  s.may_change_meaning();
  OF_GROUP_TABLE* g = x->group_api();
  if (g && g->symbol()) s.forget("grp " + std::string(g->symbol()->name()));
  // Symbols may be defined in the group section (its signature, often): they go with it.
  s.forget("sym ");
  s.of->section_table()->delete_section(x->id());
}

// grpleave SECTION MEMBER: a member leaves its group (the group goes when none is left).
bool draw_grpleave(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_group(s, rng, args)) return false;
  OF_GROUP_TABLE* g = group_at(s, args)->group_api();
  if (!g || g->memnum() == 0) return false;
  args.push_back(word(rng.below(g->memnum())));
  return true;
}

void apply_grpleave(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = group_at(s, a);
  OF_GROUP_TABLE* g = x ? x->group_api() : nullptr;
  if (!g || a.size() < 2 || number(a[1]) >= g->memnum()) return;
  OF_SECTION* member = g->member(static_cast<unsigned>(number(a[1])));
  if (!member) return;
  s.may_change_meaning();
  if (g->symbol()) s.forget("grp " + std::string(g->symbol()->name()));
  s.forget("sym ");  // an emptied group leaves the file with the symbols defined in it
  g->delete_member(member);
}

// ---------------------------------------------------------------- build attributes

// The file-scope attributes of the file: (vendor, tag), with whether they hold text.
struct ATTRIBUTE {
  std::string vendor;
  unsigned long tag;
  bool text;
};

std::vector<ATTRIBUTE> file_attributes(OBJECT_FILE* f) {
  std::vector<ATTRIBUTE> out;
  if (!f->build_attributes_exist()) return out;
  OF_BUILD_ATTR_TABLE* t = f->build_attributes();
  for (unsigned v = 0; t && v < t->vscnnum(); ++v) {
    OFBA_VENDOR_SCN* vs = t->vscn(v);
    for (unsigned l = 0; vs && l < vs->attrlistnum(); ++l) {
      OFBA_ATTR_LIST* list = vs->attrlist(l);
      if (!list || list->scope() != OFBA_TAG_FILE) continue;
      for (unsigned k = 0; k < list->attrnum(); ++k)
        if (OFBA_ATTR* at = list->attr(k))
          if (at->tag()) {
            const unsigned types = at->arg_types();
            if (types == OFBA_ARG_NUMBER || types == OFBA_ARG_STRING)
              out.push_back({vs->vendor_name(), at->tag()->id, types == OFBA_ARG_STRING});
          }
    }
  }
  return out;
}

// battr VENDOR TAG VALUE: a file-scope attribute the file has, given another value.
bool draw_battr(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  const std::vector<ATTRIBUTE> attrs = file_attributes(s.of);
  if (attrs.empty()) return false;
  const ATTRIBUTE& at = rng.pick(attrs);
  args = {word(at.vendor), word(at.tag), at.text ? word(s.fresh("ef-value-")) : word(rng.below(16))};
  return true;
}

void apply_battr(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.size() < 3 || !s.of->build_attributes_exist()) return;
  const std::string vendor = unword(a[0]);
  const unsigned long tag = number(a[1]);
  OFBA_ATTR* at = s.of->battr(vendor.c_str(), tag);
  if (!at || !at->tag()) return;
  // The ISA a Korrin program runs as, the architecture an ARM linker checks: their meaning is
  // the attributes'.
  s.may_change_meaning();
  const bool text = at->arg_types() == OFBA_ARG_STRING;
  if (text) {
    at->set_str(unword(a[2]).c_str());
  } else {
    at->set_uval(number(a[2]));
  }
  s.of->build_attributes()->set_modified();
  const std::string value = unword(a[2]);
  s.expect("battr " + vendor + " " + a[1], [vendor, tag, text, value](OBJECT_FILE* back) -> std::string {
    const std::string got = text ? std::string(back->battr_str(vendor.c_str(), tag)) : word(back->battr_uval(vendor.c_str(), tag));
    return got == (text ? value : word(number(value))) ? "" : "attribute " + vendor + "/" + word(tag) + " is " + got;
  });
}

// ---------------------------------------------------------------- dynamic linking

ELF_DYNAMIC_DB* dynamic(ELF_SESSION& s) {
  ELF_FILE* e = s.elf();
  if (!e || !s.linked() || !e->segment_table()->segment_type(PT_DYNAMIC, 0)) return nullptr;
  return e->dynamic_db();
}

// needed NAME: a library the program or library needs (one that is there: the C math library).
bool draw_needed(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || s.input.machine != "i386" || !dynamic(s)) return false;
  args = {rng.percent(80) ? "libm.so.6" : "libdl.so.2"};
  return true;
}

void apply_needed(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  if (!db) return;
  const std::string lib = unword(a[0]);
  db->add_needed_lib(lib.c_str());
  s.expect("needed " + lib, [lib](OBJECT_FILE* back) -> std::string {
    ELF_FILE* e = back->ELF_api();
    ELF_DYNAMIC_DB* d = e && e->segment_table()->segment_type(PT_DYNAMIC, 0) ? e->dynamic_db() : nullptr;
    for (unsigned long i = 0; d && i < d->needed_libnum(); ++i)
      if (lib == d->needed_lib(i)) return "";
    return "no DT_NEEDED " + lib;
  });
}

// soname NAME: a shared object's name (its users find it by its file name here).
bool draw_soname(ELF_SESSION& s, RNG&, ARGS& args) {
  if (!s.editable() || s.input.kind != "so" || !dynamic(s)) return false;
  args = {word(s.fresh("libef"))};
  return true;
}

void apply_soname(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty() || s.input.kind != "so") return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  if (!db) return;
  const std::string name = unword(a[0]);
  db->set_soname(name.c_str());
  s.expect("soname", [name](OBJECT_FILE* back) -> std::string {
    ELF_FILE* e = back->ELF_api();
    ELF_DYNAMIC_DB* d = e && e->segment_table()->segment_type(PT_DYNAMIC, 0) ? e->dynamic_db() : nullptr;
    return d && name == d->soname() ? "" : "the soname is not " + name;
  });
}

// dynflags BITS: DT_FLAGS bits that bind everything at load (which the programs here survive).
bool draw_dynflags(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !dynamic(s)) return false;
  args = {word(rng.percent(70) ? DF_BIND_NOW : DF_BIND_NOW | DF_ORIGIN)};
  return true;
}

void apply_dynflags(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  if (!db) return;
  const uint32_t bits = static_cast<uint32_t>(number(a[0]));
  if (bits & ~static_cast<uint32_t>(DF_BIND_NOW | DF_ORIGIN)) return;
  db->set_flags(db->flags() | bits);
  s.expect("dynflags", [bits](OBJECT_FILE* back) -> std::string {
    ELF_FILE* e = back->ELF_api();
    ELF_DYNAMIC_DB* d = e && e->segment_table()->segment_type(PT_DYNAMIC, 0) ? e->dynamic_db() : nullptr;
    return d && (d->flags() & bits) == bits ? "" : "DT_FLAGS lacks " + word(bits);
  });
}

// dynstr TEXT: a string added to the dynamic string table (which grows).
bool draw_dynstr(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !dynamic(s)) return false;
  args = {word(s.fresh(rng.percent(50) ? "ef" : "ef_a_rather_long_string_for_the_dynamic_string_table_"))};
  return true;
}

void apply_dynstr(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  ELF_STRING_TABLE* t = db ? db->string_table() : nullptr;
  if (t) t->add_string(unword(a[0]).c_str());
}

// ---------------------------------------------------------------- versions

// veradd NAME: a version definition of a shared object's (no symbol has it yet).
bool draw_veradd(ELF_SESSION& s, RNG&, ARGS& args) {
  ELF_DYNAMIC_DB* db = s.editable() ? dynamic(s) : nullptr;
  if (!db || !db->verdef_table_exists()) return false;
  args = {word(s.fresh("EF_VERS_"))};
  return true;
}

// The names of the version definitions of a file.
std::vector<std::string> verdef_names(OBJECT_FILE* f) {
  std::vector<std::string> out;
  ELF_FILE* e = f->ELF_api();
  ELF_DYNAMIC_DB* d = e && e->segment_table()->segment_type(PT_DYNAMIC, 0) ? e->dynamic_db() : nullptr;
  ELF_VERDEF_TABLE* t = d && d->verdef_table_exists() ? d->verdef_table() : nullptr;
  for (unsigned long i = 0; t && i < t->verdefnum(); ++i)
    if (ELF_VERDEF* v = t->verdef(i))
      if (v->namenum()) out.push_back(v->name(0));
  return out;
}

void apply_veradd(ELF_SESSION& s, const ARGS& a) {
  ELF_DYNAMIC_DB* db = s.editable() && !a.empty() ? dynamic(s) : nullptr;
  ELF_VERDEF_TABLE* t = db && db->verdef_table_exists() ? db->verdef_table() : nullptr;
  if (!t) return;
  const std::string name = unword(a[0]);
  ELF_VERDEF* v = t->new_verdef();
  v->set_version(1);
  v->set_hash(ver_elf_hash(name.c_str()));
  v->add_name(name.c_str());
  s.expect("ver " + name, [name](OBJECT_FILE* back) -> std::string {
    const std::vector<std::string> names = verdef_names(back);
    return std::find(names.begin(), names.end(), name) != names.end() ? "" : "no version definition " + name;
  });
}

// verdel INDEX: a version definition deleted (its symbols lose their version, with a warning).
bool draw_verdel(ELF_SESSION& s, RNG& rng, ARGS& args) {
  ELF_DYNAMIC_DB* db = s.editable() ? dynamic(s) : nullptr;
  ELF_VERDEF_TABLE* t = db && db->verdef_table_exists() ? db->verdef_table() : nullptr;
  if (!t || t->verdefnum() < 2) return false;
  args = {word(1 + rng.below(static_cast<unsigned>(t->verdefnum() - 1)))};
  return true;
}

void apply_verdel(ELF_SESSION& s, const ARGS& a) {
  ELF_DYNAMIC_DB* db = s.editable() && !a.empty() ? dynamic(s) : nullptr;
  ELF_VERDEF_TABLE* t = db && db->verdef_table_exists() ? db->verdef_table() : nullptr;
  const unsigned long i = a.empty() ? 0 : number(a[0]);
  if (!t || i == 0 || i >= t->verdefnum() || !t->verdef(i)) return;
  // The programs that need the version no longer load.
  s.may_change_meaning();
  if (t->verdef(i)->namenum()) s.forget("ver " + std::string(t->verdef(i)->name(0)));
  t->delete_verdef(i);
}

// ---------------------------------------------------------------- segments

// segadd TYPE SECTION...: a segment that no loader maps (a note, or one of the OS's range), over
// sections a loadable segment holds or not.
bool draw_segadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e || e->segment_table()->segnum() == 0) return false;
  const std::vector<unsigned> secs = elf_sections_where(s.of, [](ELF_SECTION* x) {
    return plain_section(x) && x->allocated() && x->type() != SHT_NOBITS && x->size() > 0;
  });
  if (secs.empty()) return false;
  args = {rng.percent(50) ? word(PT_NOTE) : word(0x60000001ul)};
  for (unsigned n = 1 + rng.below(2); n > 0; --n) args.push_back(word(rng.pick(secs)));
  return true;
}

void apply_segadd(ELF_SESSION& s, const ARGS& a) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e || a.size() < 2) return;
  const uint32_t type = static_cast<uint32_t>(number(a[0]));
  if (type != PT_NOTE && type != 0x60000001u) return;
  std::vector<unsigned long> members;
  OF_SECTION_TABLE* st = s.of->section_table();
  for (size_t i = 1; i < a.size(); ++i) {
    const unsigned long k = number(a[i]);
    OF_SECTION* x = k < st->scnnum() ? st->section(static_cast<unsigned>(k)) : nullptr;
    if (!x || st->is_deleted(x) || !x->allocated()) return;
    members.push_back(k);
  }
  ELF_SEGMENT_TABLE* segs = e->segment_table();
  for (unsigned i = 0; i < segs->segnum(); ++i) segs->segment(i);
  ELF_SEGMENT* seg = segs->new_segment();
  seg->program_header().p_type = type;
  seg->program_header().p_flags = PF_R;
  seg->program_header().p_align = 4;
  for (unsigned long k : members) seg->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, static_cast<long>(k));
  unsigned want = 0;
  for (unsigned i = 0; i < segs->segnum(); ++i) want += !segs->is_deleted(i);
  s.expect("segs", [want](OBJECT_FILE* back) -> std::string {
    ELF_FILE* b = back->ELF_api();
    const unsigned got = b ? b->segment_table()->segnum() : 0;
    return got == want ? "" : std::to_string(got) + " segments, not " + std::to_string(want);
  });
}

// segdel INDEX: a segment deleted that no loader maps (a note, the stack's and the unwind index's
// descriptions).
bool draw_segdel(ELF_SESSION& s, RNG& rng, ARGS& args) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e) return false;
  ELF_SEGMENT_TABLE* segs = e->segment_table();
  std::vector<unsigned> candidates;
  for (unsigned i = 0; i < segs->segnum(); ++i)
    if (ELF_SEGMENT* g = segs->segment(i))
      if (!segs->is_deleted(i) && (g->type() == PT_NOTE || g->type() == 0x6474e550u || g->type() == 0x6474e551u))
        candidates.push_back(i);
  if (candidates.empty()) return false;
  args = {word(rng.pick(candidates))};
  return true;
}

void apply_segdel(ELF_SESSION& s, const ARGS& a) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e || a.empty()) return;
  ELF_SEGMENT_TABLE* segs = e->segment_table();
  const unsigned long i = number(a[0]);
  ELF_SEGMENT* g = i < segs->segnum() && !segs->is_deleted(static_cast<unsigned>(i)) ? segs->segment(static_cast<unsigned>(i)) : nullptr;
  if (!g || (g->type() != PT_NOTE && g->type() != 0x6474e550u && g->type() != 0x6474e551u)) return;
  // The unwinder finds the program's unwind index through its segment; the stack's segment says
  // whether it may be executed.
  if (g->type() != PT_NOTE) s.may_change_meaning();
  segs->delete_segment(static_cast<unsigned>(i));
  s.forget("segs");
}

// ---------------------------------------------------------------- judges

void ELF_SESSION::judge_peers(const std::string& path) { judge_elf(path); }

}  // namespace

const RUNNER& elf_runner() {
  static const HARNESS<ELF_SESSION> h = [] {
    HARNESS<ELF_SESSION> t{"elf", elf_corpus, {}, "save"};
    t.ops = {
        {"symadd", 10, draw_symadd, apply_symadd},   {"symren", 8, draw_symren, apply_symren},
        {"symdel", 6, draw_symbol, apply_symdel},    {"symval", 5, draw_symval, apply_symval},
        {"secadd", 6, draw_secadd, apply_secadd},    {"secren", 5, draw_secren, apply_secren},
        {"secdel", 4, draw_secdel, apply_secdel},    {"secalign", 3, draw_secalign, apply_secalign},
        {"reladd", 6, draw_reladd, apply_reladd},    {"reldel", 5, draw_reloc, apply_reldel},
        {"relmove", 3, draw_relmove, apply_relmove}, {"grpadd", 4, draw_grpadd, apply_grpadd},
        {"grpdel", 2, draw_group, apply_grpdel},     {"grpleave", 3, draw_grpleave, apply_grpleave},
        {"battr", 4, draw_battr, apply_battr},       {"needed", 3, draw_needed, apply_needed},
        {"soname", 2, draw_soname, apply_soname},    {"dynflags", 2, draw_dynflags, apply_dynflags},
        {"dynstr", 3, draw_dynstr, apply_dynstr},    {"veradd", 3, draw_veradd, apply_veradd},
        {"verdel", 2, draw_verdel, apply_verdel},    {"segadd", 4, draw_segadd, apply_segadd},
        {"segdel", 2, draw_segdel, apply_segdel},
    };
    for (const OP_KIND<ELF_SESSION>& k : of_ops<ELF_SESSION>()) t.ops.push_back(k);
    return t;
  }();
  static const TABLE_RUNNER<ELF_SESSION> runner(h);
  return runner;
}

}  // namespace editfuzz
