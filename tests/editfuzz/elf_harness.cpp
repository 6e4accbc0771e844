// The ELF edit fuzzer: random sequences of the ELF library's edits on the corpus (editfuzz.h).
#include <cstring>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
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

void expect_symbol(ELF_SESSION& s, const SYMBOL_FACTS& f) {
  s.expect("sym " + f.table + " " + f.name, [f](OBJECT_FILE* back) { return symbol_found(symbols(back, f.table), f); });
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
  if (sym->type() != OFST_SECTION) expect_symbol(s, {a[0], name, section_name_of(sym), sym->value(), sym->binding()});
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
  if (!std::string(sym->name()).empty() && sym->type() != OFST_SECTION)
    expect_symbol(s, {a[0], sym->name(), section_name_of(sym), number(a[2]), sym->binding()});
}

// ---------------------------------------------------------------- sections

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
  const uint32_t type = a[1] == "note" ? SHT_NOTE : SHT_PROGBITS;
  std::string bytes(number(a[2]), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(number(a[3]) + i * 7);
  ELF_SECTION* x = static_cast<ELF_SECTION*>(s.of->section_table()->new_section(name.c_str()));
  x->set_type(type);
  x->set_align(type == SHT_NOTE ? 4 : 1);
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
  s.forget("sym ");  // what was expected of symbols names their sections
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
  if (unique)
    s.expect("sec " + name, [name](OBJECT_FILE* back) -> std::string {
      return section_named(back, name) ? "the deleted section \"" + name + "\" is still there" : "";
    });
}

// ---------------------------------------------------------------- judges

void ELF_SESSION::judge_peers(const std::string& path) { judge_elf(path); }

}  // namespace

const RUNNER& elf_runner() {
  static const HARNESS<ELF_SESSION> h = [] {
    HARNESS<ELF_SESSION> t{"elf", elf_corpus, {}, "save"};
    t.ops = {
        {"symadd", 10, draw_symadd, apply_symadd},
        {"symren", 8, draw_symren, apply_symren},
        {"symdel", 6, draw_symbol, apply_symdel},
        {"symval", 5, draw_symval, apply_symval},
        {"secadd", 6, draw_secadd, apply_secadd},
        {"secren", 5, draw_secren, apply_secren},
        {"secdel", 4, draw_secdel, apply_secdel},
    };
    for (const OP_KIND<ELF_SESSION>& k : of_ops<ELF_SESSION>()) t.ops.push_back(k);
    return t;
  }();
  static const TABLE_RUNNER<ELF_SESSION> runner(h);
  return runner;
}

}  // namespace editfuzz
