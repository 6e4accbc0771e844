// The ELF edit fuzzer: random sequences of the ELF library's edits on the corpus (editfuzz.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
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

// What the harness expects of the file a save writes, kept as values, which later edits update
// (a renamed symbol, a section renamed or deleted) instead of forgetting them. Checked on every
// file saved, read back.
struct SYM_FACT {
  std::string table, name, section;  // section: its name, or *UND*, *ABS*, *COM*
  unsigned long value;
  int binding;
  bool gone;  // no symbol of that name is in the table
};
struct SEC_FACT {
  std::string name;
  uint32_t type;
  bool with_bytes;  // the bytes are known (a section made by the harness)
  std::string bytes;
  unsigned long size;
  unsigned long align;  // 0: not set by the harness
  bool gone;
};
struct REL_FACT {
  std::string section, symbol;  // the section relocated and the symbol named
  unsigned long offset, type;
  bool gone;
};
struct GRP_FACT {
  std::string signature;
  std::vector<std::string> members;  // sorted, with the relocation sections of the members
  bool gone;
};
struct FACTS {
  std::vector<SYM_FACT> syms;
  std::vector<SEC_FACT> secs;
  std::vector<REL_FACT> rels;
  std::vector<GRP_FACT> groups;
};

std::string check_facts(OBJECT_FILE* back, const FACTS& f);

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

  // What is expected of the saved file; publish() hands it to the checks after each change.
  FACTS facts;
  void publish() {
    const FACTS f = facts;
    expect("facts", [f](OBJECT_FILE* back) { return check_facts(back, f); });
  }
  // The load addresses the harness gave sections since the model was read, by section name (a
  // section without one follows its run address, 0 here): what undoes the next one.
  std::map<std::string, unsigned long> loads;
  // A dynamic linking table was deleted since the model was read: the draws lean to dynamic
  // symbols.
  bool dynamic_table_deleted = false;

 protected:
  void judge_peers(const std::string& path) override;
  void judge_consumers(const std::string& path);
  void model_saved() override { saved_facts_ = facts; }
  void model_reloaded() override {
    facts = saved_facts_;
    loads.clear();
    dynamic_table_deleted = false;
  }
  void adopt(OF_SESSION& other) override {
    ELF_SESSION& o = static_cast<ELF_SESSION&>(other);
    facts = o.facts;
    saved_facts_ = o.saved_facts_;
    loads = o.loads;
    dynamic_table_deleted = o.dynamic_table_deleted;
  }

 private:
  unsigned names_ = 0;
  FACTS saved_facts_;
};

// ---------------------------------------------------------------- looking things up

ELF_SECTION* section_named(OBJECT_FILE* f, const std::string& name) {
  return f ? static_cast<ELF_SECTION*>(f->section_table()->section_name(name.c_str())) : nullptr;
}

ELF_SECTION* section_of_type(OBJECT_FILE* f, uint32_t type) {
  OF_SECTION_TABLE* t = f->section_table();
  for (unsigned i = 1; i < t->scnnum(); ++i) {
    ELF_SECTION* s = static_cast<ELF_SECTION*>(t->section(i));
    if (s && !t->is_deleted(s) && s->type() == type) return s;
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

// Sections of the file but section 0 that pass `keep`.
template <class F> std::vector<unsigned> elf_sections_where(OBJECT_FILE* f, F keep) {
  return sections_where(f, [&keep](OF_SECTION* x) { return x->id() != 0 && keep(static_cast<ELF_SECTION*>(x)); });
}

unsigned count_sections_named(OBJECT_FILE* f, const std::string& name) {
  return static_cast<unsigned>(elf_sections_where(f, [&name](ELF_SECTION* y) { return name == y->name(); }).size());
}

ELF_SECTION* live_section(ELF_SESSION& s, const std::string& index) {
  if (!s.of) return nullptr;
  OF_SECTION_TABLE* t = s.of->section_table();
  const unsigned long i = number(index);
  if (i == 0 || i >= t->scnnum()) return nullptr;
  ELF_SECTION* x = static_cast<ELF_SECTION*>(t->section(static_cast<unsigned>(i)));
  return x && !t->is_deleted(x) ? x : nullptr;
}

// ---------------------------------------------------------------- what the saved file must hold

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

// The members of the group of a signature, sorted ("(no group)" when no group has it).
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

std::string members_text(const std::vector<std::string>& members) {
  std::string text;
  for (const std::string& n : members) text += " " + n;
  return text.empty() ? "(no group)" : text;
}

std::string check_facts(OBJECT_FILE* back, const FACTS& f) {
  for (const SYM_FACT& y : f.syms) {
    ELF_SYMBOL_TABLE* t = symbols(back, y.table);
    if (y.gone) {
      if (count_named(t, y.name)) return "symbol \"" + y.name + "\" is still in " + y.table;
      continue;
    }
    const std::string wrong = symbol_found(t, {y.table, y.name, y.section, y.value, y.binding});
    if (!wrong.empty()) return wrong;
  }
  for (const SEC_FACT& x : f.secs) {
    ELF_SECTION* got = section_named(back, x.name);
    if (x.gone) {
      if (got) return "the deleted section \"" + x.name + "\" is still there";
      continue;
    }
    if (!got) return "no section \"" + x.name + "\"";
    if (got->type() != x.type) return "section \"" + x.name + "\" has type " + word(got->type()) + ", not " + word(x.type);
    if (x.with_bytes && section_bytes(got) != x.bytes)
      return "section \"" + x.name + "\" holds other bytes (" + std::to_string(section_bytes(got).size()) + " of them)";
    if (!x.with_bytes && got->size() != x.size)
      return "section \"" + x.name + "\" has size " + word(got->size()) + ", not " + word(x.size);
    if (x.align && got->align() != x.align)
      return "section \"" + x.name + "\" aligned to " + word(got->align()) + ", not " + word(x.align);
  }
  for (const REL_FACT& r : f.rels) {
    const RELOC_FACTS want{r.section, r.offset, r.type, r.symbol};
    const unsigned n = count_relocs(back, want);
    if (r.gone && n) return "the deleted " + reloc_text(want) + " is still there";
    if (!r.gone && !n) return reloc_text(want) + " not found";
  }
  for (const GRP_FACT& g : f.groups) {
    const std::string got = group_members(back, g.signature), want = g.gone ? "(no group)" : members_text(g.members);
    if (got != want) return "group \"" + g.signature + "\" holds" + (got[0] == ' ' ? got : " " + got) + ", not" +
                            (want[0] == ' ' ? want : " " + want);
  }
  return "";
}

// Each fact of a symbol (table, name) once: the latest.
void set_symbol_fact(ELF_SESSION& s, SYM_FACT f) {
  // A locked ARM file names its unwind sections without the suffix of the code they cover.
  f.section = oftest::locked_name(f.section);
  auto& v = s.facts.syms;
  v.erase(std::remove_if(v.begin(), v.end(), [&f](const SYM_FACT& y) { return y.table == f.table && y.name == f.name; }),
          v.end());
  v.push_back(f);
}

void drop_symbol_facts(ELF_SESSION& s, const std::string& table, const std::string& name) {
  auto& v = s.facts.syms;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const SYM_FACT& y) { return y.table == table && y.name == name; }),
          v.end());
}

void set_section_fact(ELF_SESSION& s, const SEC_FACT& f) {
  auto& v = s.facts.secs;
  v.erase(std::remove_if(v.begin(), v.end(), [&f](const SEC_FACT& x) { return x.name == f.name; }), v.end());
  v.push_back(f);
}

// What the read-back finds of a symbol just edited (renamed, given a value). A symbol whose section
// was deleted is settled by the save: a local one of the static table goes, any other is left
// undefined. Section symbols are left alone (their names are their sections').
void expect_edited_symbol(ELF_SESSION& s, const std::string& table, ELF_SYMBOL* sym) {
  const std::string name = sym->name();
  if (name.empty() || sym->type() == OFST_SECTION) return;
  // The read-back finds a symbol by its name.
  if (count_named(symbols(s.of, table), name) != 1) {
    drop_symbol_facts(s, table, name);
  } else if (!sym->refs_section() || sym->section()) {
    set_symbol_fact(s, {table, name, section_name_of(sym), sym->value(), sym->binding(), false});
  } else if (table == "dynsym" || sym->binding() != OFSB_LOCAL) {
    set_symbol_fact(s, {table, name, "*UND*", sym->value(), sym->binding(), false});
  } else {
    set_symbol_fact(s, {table, name, "", 0, 0, true});
  }
  s.publish();
}

// The group sections of the model that the deletion of section `x` leaves without members: it and
// its relocation sections were all they held.
std::vector<ELF_SECTION*> groups_emptied_by(ELF_SESSION& s, ELF_SECTION* x) {
  OF_SECTION_TABLE* t = s.of->section_table();
  std::vector<OF_SECTION*> leaving{x};
  for (unsigned i : reloc_sections(s.of))
    if (static_cast<ELF_SECTION*>(t->section(i))->sh_info() == x->id()) leaving.push_back(t->section(i));
  std::vector<ELF_SECTION*> out;
  for (unsigned i : elf_sections_where(s.of, [](ELF_SECTION* y) { return y->group_type(); })) {
    ELF_SECTION* gs = static_cast<ELF_SECTION*>(t->section(i));
    OF_GROUP_TABLE* g = gs == x ? nullptr : gs->group_api();
    bool held = false, others = false;
    for (unsigned m = 0; g && m < g->memnum(); ++m) {
      OF_SECTION* member = g->member(m);
      if (!member || t->is_deleted(member)) continue;
      (std::find(leaving.begin(), leaving.end(), member) != leaving.end() ? held : others) = true;
    }
    if (held && !others) out.push_back(gs);
  }
  return out;
}

// A section about to be deleted: what was expected of it and of what it holds follows the save's
// rules (the section goes; its symbols go when local to the static table, else become undefined;
// its relocations go; it leaves its group, which goes when emptied). What named a section of a name
// another has too is dropped: the read-back cannot tell which it was.
void section_deleted(ELF_SESSION& s, ELF_SECTION* x) {
  // A group of the model that it leaves without members goes, with the symbols defined in its
  // section (its local signature, often), as if deleted.
  for (ELF_SECTION* g : groups_emptied_by(s, x)) section_deleted(s, g);
  const std::string name = oftest::locked_name(x->name());
  const bool unique = count_sections_named(s.of, x->name()) == 1;
  auto& secs = s.facts.secs;
  auto& syms = s.facts.syms;
  auto& rels = s.facts.rels;
  auto& groups = s.facts.groups;
  // A group section deleted: the group goes.
  if (x->group_type())
    if (OF_GROUP_TABLE* g = x->group_api())
      if (g->symbol())
        for (GRP_FACT& f : groups)
          if (f.signature == g->symbol()->name()) f.gone = true, f.members.clear();
  if (!unique) {
    secs.erase(std::remove_if(secs.begin(), secs.end(), [&](const SEC_FACT& f) { return f.name == name; }), secs.end());
    syms.erase(std::remove_if(syms.begin(), syms.end(), [&](const SYM_FACT& f) { return f.section == name; }), syms.end());
    rels.erase(std::remove_if(rels.begin(), rels.end(), [&](const REL_FACT& f) { return f.section == name; }), rels.end());
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [&](const GRP_FACT& g) {
                                  return std::find(g.members.begin(), g.members.end(), name) != g.members.end();
                                }),
                 groups.end());
    return;
  }
  for (SEC_FACT& f : secs)
    if (f.name == name) f.gone = true;
  std::vector<std::string> settled;  // symbols of the section, which the save settles
  for (SYM_FACT& y : syms)
    if (!y.gone && y.section == name) {
      settled.push_back(y.name);
      if (y.table == "symtab" && y.binding == OFSB_LOCAL)
        y.gone = true;
      else
        y.section = "*UND*";
    }
  // The local symbols of the section go, and the relocations that name them.
  if (ELF_SYMBOL_TABLE* t = symbols(s.of, "symtab"))
    for (unsigned i : live_symbols(t, 1))
      if (t->symbol(i)->section() == x && t->symbol(i)->binding() == OFSB_LOCAL) settled.push_back(t->symbol(i)->name());
  // Its relocations go; those naming its symbols are the save's to settle.
  rels.erase(std::remove_if(rels.begin(), rels.end(),
                            [&](const REL_FACT& r) {
                              return r.section == name || std::find(settled.begin(), settled.end(), r.symbol) != settled.end();
                            }),
             rels.end());
  // It leaves its group with its relocation sections, which go with it; an emptied group goes.
  std::vector<std::string> leaving{name};
  for (unsigned i : reloc_sections(s.of)) {
    ELF_SECTION* r = static_cast<ELF_SECTION*>(s.of->section_table()->section(i));
    if (r->sh_info() == x->id()) leaving.push_back(oftest::locked_name(r->name()));
  }
  for (GRP_FACT& g : groups) {
    if (std::find(g.members.begin(), g.members.end(), name) == g.members.end()) continue;
    for (const std::string& l : leaving) g.members.erase(std::remove(g.members.begin(), g.members.end(), l), g.members.end());
    if (g.members.empty()) g.gone = true;
  }
}

// A section renamed: what was expected of it, its symbols, relocations and group follow the name.
// When another section has the old name too, the read-back cannot tell them apart: what named it
// is dropped.
void section_renamed(ELF_SESSION& s, const std::string& from, const std::string& to, bool unique) {
  const std::string old = oftest::locked_name(from), now = oftest::locked_name(to);
  auto& secs = s.facts.secs;
  auto& syms = s.facts.syms;
  auto& rels = s.facts.rels;
  auto& groups = s.facts.groups;
  if (!unique) {
    secs.erase(std::remove_if(secs.begin(), secs.end(), [&](const SEC_FACT& f) { return f.name == old; }), secs.end());
    syms.erase(std::remove_if(syms.begin(), syms.end(), [&](const SYM_FACT& f) { return f.section == old; }), syms.end());
    rels.erase(std::remove_if(rels.begin(), rels.end(), [&](const REL_FACT& f) { return f.section == old; }), rels.end());
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [&](const GRP_FACT& g) {
                                  return std::find(g.members.begin(), g.members.end(), old) != g.members.end();
                                }),
                 groups.end());
    return;
  }
  for (SEC_FACT& f : secs)
    if (f.name == old) f.name = now;
  for (SYM_FACT& f : syms)
    if (f.section == old) f.section = now;
  for (REL_FACT& f : rels)
    if (f.section == old) f.section = now;
  for (GRP_FACT& g : groups) {
    std::replace(g.members.begin(), g.members.end(), old, now);
    std::sort(g.members.begin(), g.members.end());
  }
}

// A symbol renamed (in its table): what named it follows, or, when its old name was not its own,
// is dropped.
void symbol_renamed(ELF_SESSION& s, const std::string& table, const std::string& from, const std::string& to,
                    bool unique) {
  auto& syms = s.facts.syms;
  syms.erase(std::remove_if(syms.begin(), syms.end(), [&](const SYM_FACT& f) { return f.table == table && f.name == from; }),
             syms.end());
  // Relocations and groups name the symbols of the static table (of a relocatable file).
  if (table != "symtab") return;
  auto& rels = s.facts.rels;
  auto& groups = s.facts.groups;
  if (!unique) {
    rels.erase(std::remove_if(rels.begin(), rels.end(), [&](const REL_FACT& f) { return f.symbol == from; }), rels.end());
    groups.erase(std::remove_if(groups.begin(), groups.end(), [&](const GRP_FACT& g) { return g.signature == from; }),
                 groups.end());
    return;
  }
  for (REL_FACT& f : rels)
    if (f.symbol == from) f.symbol = to;
  for (GRP_FACT& g : groups)
    if (g.signature == from) g.signature = to;
}

// ---------------------------------------------------------------- unwind tables

// The type of an ARM exception index (its entries name the code they cover and their unwinding
// table entries; through relocations, in a relocatable file).
const uint32_t kArmUnwindIndex = 0x70000001u;

// An ARM unwinding table (.ARM.extab*): by its name, or, renamed, as data an exception index names
// through a relocation (which readelf follows to decode it).
bool unwind_table(OF_SECTION* x) {
  ELF_SECTION* e = static_cast<ELF_SECTION*>(x);
  if (!e) return false;
  if (std::strncmp(e->name(), ".ARM.extab", 10) == 0) return true;
  if (e->exec()) return false;
  OBJECT_FILE* f = e->ofile();
  for (unsigned i : reloc_sections(f)) {
    ELF_RELOC_TABLE* t = static_cast<ELF_SECTION*>(f->section_table()->section(i))->reloc_table_api();
    OF_SECTION* indexed = t->section_relocated();
    if (!indexed || static_cast<ELF_SECTION*>(indexed)->type() != kArmUnwindIndex) continue;
    for (unsigned j = 0; j < t->relnum(); ++j) {
      ELF_RELOC* r = t->elf_reloc(j);
      OF_SYMBOL* named = r && !r->is_deleted() ? r->symbol() : nullptr;
      if (named && named->section() == x) return true;
    }
  }
  return false;
}

// An ARM exception index or unwinding table.
bool unwind_section(OF_SECTION* x) {
  ELF_SECTION* e = static_cast<ELF_SECTION*>(x);
  return e && (e->type() == kArmUnwindIndex || unwind_table(e));
}

// Whether the unwind tables name section `x` (an index covers it: its linked section, or any code
// of a linked file; or a relocation of theirs names a symbol of it) or symbol `sym` (either may be
// null).
bool unwind_names(ELF_SESSION& s, OF_SECTION* x, OF_SYMBOL* sym) {
  OBJECT_FILE* f = s.of;
  const bool linked = s.linked();
  for (unsigned i : elf_sections_where(f, [](ELF_SECTION* y) { return y->type() == kArmUnwindIndex; }))
    if (x && (static_cast<ELF_SECTION*>(f->section_table()->section(i))->sh_link() == x->id() || (linked && x->exec())))
      return true;
  for (unsigned i : reloc_sections(f)) {
    ELF_RELOC_TABLE* t = static_cast<ELF_SECTION*>(f->section_table()->section(i))->reloc_table_api();
    if (!unwind_section(t->section_relocated())) continue;
    for (unsigned j = 0; j < t->relnum(); ++j) {
      ELF_RELOC* r = t->elf_reloc(j);
      OF_SYMBOL* named = r && !r->is_deleted() ? r->symbol() : nullptr;
      if (named && ((sym && named == sym) || (x && named->section() == x))) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- symbols

bool draw_table(ELF_SESSION& s, RNG& rng, std::string* which) {
  const bool dyn = s.linked() && symbols(s.of, "dynsym") && rng.percent(s.dynamic_table_deleted ? 70 : 30);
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

// The groups whose signature a symbol is, by section index.
std::vector<unsigned> groups_signed_by(ELF_SESSION& s, OF_SYMBOL* sym) {
  return elf_sections_where(s.of, [sym](ELF_SECTION* x) {
    OF_GROUP_TABLE* g = x->group_type() ? x->group_api() : nullptr;
    return g && g->symbol() == sym;
  });
}

// The groups whose signature is a local symbol of a section, which goes with it.
std::vector<unsigned> groups_signed_in(ELF_SESSION& s, ELF_SECTION* x) {
  return elf_sections_where(s.of, [x](ELF_SECTION* y) {
    OF_GROUP_TABLE* g = y->group_type() ? y->group_api() : nullptr;
    return g && g->symbol() && g->symbol()->binding() == OFSB_LOCAL && g->symbol()->section() == x;
  });
}

// The deletions of groups that mend groups left without a signature: a group deleted takes the
// local symbols defined in its section (its section symbol, often), and a group they sign goes too.
std::vector<OP> group_deletions(ELF_SESSION& s, std::vector<unsigned> groups) {
  for (size_t k = 0; k < groups.size(); ++k)
    for (unsigned g : groups_signed_in(s, live_section(s, word(groups[k]))))
      if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  std::vector<OP> ops;
  for (unsigned g : groups) ops.push_back({"grpdel", {word(g)}});
  return ops;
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
  s.undoable({{"symdel", {a[0], word(sym->id())}}});
  if (a[0] == "dynsym") s.view_options.dynamic_tables_placed = true;
  // A new dynamic symbol changes what a program exports, not what it does; a local one in a
  // relocatable file nothing sees.
  if (count_named(t, name) == 1) {
    set_symbol_fact(s, {a[0], name, sec, number(a[3]), binding, false});
    s.publish();
  }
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
  const bool unique = !old.empty() && count_named(symbols(s.of, a[0]), old) == 1;
  sym->set_name(name.c_str());
  s.undoable({{"symren", {a[0], a[1], word(old)}}});
  if (a[0] == "dynsym") s.view_options.dynamic_tables_placed = true;
  if (!old.empty()) symbol_renamed(s, a[0], old, name, unique);
  expect_edited_symbol(s, a[0], sym);
  s.publish();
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
  if (unwind_names(s, nullptr, sym)) s.may_break_unwind_tables();
  const bool unique = !name.empty() && count_named(t, name) == 1;
  // A group loses its signature: the save refuses it, and deleting the group mends it.
  const std::vector<OP> undo = group_deletions(s, groups_signed_by(s, sym));
  t->delete_symbol(sym->id());
  s.undoable(undo, "symdel-signature");
  if (table == "dynsym") s.view_options.dynamic_tables_placed = true;
  drop_symbol_facts(s, table, name);
  // A symbol nothing else names is gone from the file; relocations and groups that named it are the
  // save's to settle.
  if (unique && !used) set_symbol_fact(s, {table, name, "", 0, 0, true});
  if (table == "symtab") {
    auto& rels = s.facts.rels;
    rels.erase(std::remove_if(rels.begin(), rels.end(), [&name](const REL_FACT& r) { return r.symbol == name; }), rels.end());
    auto& groups = s.facts.groups;
    groups.erase(std::remove_if(groups.begin(), groups.end(), [&name](const GRP_FACT& g) { return g.signature == name; }),
                 groups.end());
  }
  s.publish();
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
  if (unwind_names(s, nullptr, sym)) s.may_break_unwind_tables();
  s.undoable({{"symval", {a[0], a[1], word(sym->value())}}});
  if (a[0] == "dynsym") s.view_options.dynamic_tables_placed = true;
  sym->set_value(number(a[2]));
  expect_edited_symbol(s, a[0], sym);
}

// symsec TABLE INDEX SECTION VALUE: a defined symbol moved to another section (by index), at an
// address in it (an offset in a relocatable file).
bool draw_symsec(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_symbol(s, rng, args)) return false;
  ELF_SYMBOL* sym = symbol_at(s, args);
  if (sym && (!sym->refs_section() || !sym->section() || sym->type() == OFST_SECTION)) return false;
  const bool linked = s.linked();
  const std::vector<unsigned> secs = elf_sections_where(s.of, [linked](ELF_SECTION* x) {
    return plain_section(x) && (!linked || x->allocated());
  });
  if (secs.empty()) return false;
  ELF_SECTION* x = static_cast<ELF_SECTION*>(s.of->section_table()->section(rng.pick(secs)));
  args.push_back(word(x->id()));
  args.push_back(word((linked ? x->run_addr() : 0) + (x->size() ? rng.below(static_cast<unsigned>(x->size())) : 0)));
  return true;
}

void apply_symsec(ELF_SESSION& s, const ARGS& a) {
  ELF_SYMBOL* sym = a.size() >= 4 ? symbol_at(s, a) : nullptr;
  ELF_SECTION* x = sym ? live_section(s, a[2]) : nullptr;
  if (!x || !sym->refs_section() || !sym->section() || sym->type() == OFST_SECTION) return;
  if (!plain_section(x) || (s.linked() && !x->allocated())) return;
  if (s.runs_by_name(a[0])) s.may_change_meaning();
  if (symbol_used_by_relocs(s.of, sym)) s.may_change_meaning(), s.may_change_debug_info();
  if (unwind_names(s, nullptr, sym)) s.may_break_unwind_tables();
  s.undoable({{"symsec", {a[0], a[1], word(sym->section()->id()), word(sym->value())}}});
  if (a[0] == "dynsym") s.view_options.dynamic_tables_placed = true;
  sym->set_section(x);
  sym->set_value(number(a[3]));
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
  s.undoable({{"secdel", {word(x->id())}}});
  if (count_sections_named(s.of, name) != 1) return;
  set_section_fact(s, {name, type, true, bytes, 0, 0, false});
  s.publish();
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
  ELF_SECTION* x = live_section(s, a[0]);
  return x && plain_section(x) && (allocated_too || !x->allocated()) ? x : nullptr;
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
  const bool unique = count_sections_named(s.of, old) == 1;
  x->set_name(name.c_str());
  s.undoable({{"secren", {a[0], word(old)}}});
  section_renamed(s, old, name, unique);
  // The renamed section keeps its type and size.
  SEC_FACT f{oftest::locked_name(name), x->type(), false, "", x->size(), 0, false};
  for (const SEC_FACT& known : s.facts.secs)
    if (known.name == f.name) f = known;
  if (count_sections_named(s.of, name) == 1) set_section_fact(s, f);
  s.publish();
}

// secdel INDEX: a section no loader maps (any in a relocatable file), but the unwinding tables that
// an unwind index names (a user does not delete what the index of the code still points into).
bool draw_secdel(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_plain_section(s, rng, args, !s.linked())) return false;
  ELF_SECTION* x = live_section(s, args[0]);
  return !x || !unwind_table(x);
}

void apply_secdel(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = plain_at(s, a, !s.linked());
  if (!x || unwind_table(x)) return;
  const std::string name = x->name();
  if (x->allocated() || s.input.machine == "korrin" || name.compare(0, 6, ".debug") == 0) s.may_change_meaning();
  if (name.compare(0, 6, ".debug") == 0 || x->allocated()) s.may_change_debug_info();
  if (unwind_names(s, x, nullptr)) s.may_break_unwind_tables();
  // A group whose signature is a local symbol of the section loses it: the save refuses it, and
  // deleting the group mends it.
  const std::vector<OP> undo = group_deletions(s, groups_signed_in(s, x));
  section_deleted(s, x);
  s.of->section_table()->delete_section(x->id());
  s.undoable(undo, "symdel-signature");
  s.publish();
}

// secalign INDEX ALIGNMENT: a section no loader maps (any in a relocatable file), not a note (whose
// alignment says how its entries are laid out); now and then an alignment that is no power of two,
// which the library refuses at once and keeps the old one.
bool draw_secalign(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_plain_section(s, rng, args, !s.linked())) return false;
  ELF_SECTION* x = live_section(s, args[0]);
  if (x && x->type() == SHT_NOTE) return false;
  args.push_back(word(rng.percent(5) ? 6 : 1ul << rng.below(7)));
  return true;
}

void apply_secalign(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = plain_at(s, a, !s.linked());
  if (!x || x->type() == SHT_NOTE || a.size() < 2) return;
  const unsigned long align = number(a[1]);
  if (x->allocated()) s.may_change_meaning();
  const unsigned long old = x->align();
  x->set_align(align);
  if (align == 0 || (align & (align - 1)) != 0) return;
  s.undoable({{"secalign", {a[0], word(old)}}});
  const std::string name = oftest::locked_name(x->name());
  // The read-back finds the section by its name (-g3 objects hold a .debug_macro per group).
  if (count_sections_named(s.of, x->name()) != 1) return;
  SEC_FACT f{name, x->type(), false, "", x->size(), align, false};
  for (const SEC_FACT& known : s.facts.secs)
    if (known.name == name) f = known, f.align = align;
  set_section_fact(s, f);
  s.publish();
}

// The load address of a section as the program headers of the file place it (asked, the model
// would read its segments).
unsigned long load_address(ELF_SESSION& s, ELF_SECTION* x) {
  const unsigned long run = x->run_addr();
  for (const OF_SESSION::PROGRAM_HEADER& g : s.program_headers())
    if (g.type == PT_LOAD && run >= g.vaddr && run - g.vaddr < g.memsz) return run + g.paddr - g.vaddr;
  return run;
}

// Where a section may be moved in memory: onto the start of another allocated section or inside it
// (the dynamic linking tables too), just past the end of the segment that loads it, or to memory
// after every segment. `load` takes the sections' load addresses.
bool dynamic_linking_table(ELF_SECTION* y) {
  switch (y->type()) {
    case SHT_HASH:
    case SHT_GNU_HASH:
    case SHT_DYNSYM:
    case SHT_STRTAB:
    case SHT_DYNAMIC:
    case SHT_REL:
    case SHT_RELA:
    case SHT_GNU_versym:
    case SHT_GNU_verdef:
    case SHT_GNU_verneed:
      return y->allocated();
    default:
      return false;
  }
}

unsigned long draw_address(ELF_SESSION& s, RNG& rng, ELF_SECTION* x, bool load) {
  // Half the moves onto another section go onto a dynamic linking table.
  const bool tables = rng.percent(50);
  std::vector<unsigned> others = elf_sections_where(
      s.of, [x, tables](ELF_SECTION* y) { return y != x && y->allocated() && y->size() > 0 && (!tables || dynamic_linking_table(y)); });
  if (others.empty())
    others = elf_sections_where(s.of, [x](ELF_SECTION* y) { return y != x && y->allocated() && y->size() > 0; });
  const unsigned long align = x->align() > 1 ? x->align() : 1;
  auto up = [align](unsigned long v) { return (v + align - 1) & ~(align - 1); };
  const unsigned r = rng.below(100);
  if (r < 55 && !others.empty()) {
    ELF_SECTION* y = static_cast<ELF_SECTION*>(s.of->section_table()->section(rng.pick(others)));
    const unsigned long at = load ? load_address(s, y) : y->run_addr();
    if (r < 40 || y->size() <= align) return at;
    return up(at + rng.below(static_cast<unsigned>(y->size())));
  }
  // The end of the loadable segment that holds the section, and of the last one (as the file the
  // model was read from or saved to has them: a draw does not read the model's segments).
  unsigned long end = 0, last = 0;
  for (const OF_SESSION::PROGRAM_HEADER& g : s.program_headers()) {
    if (g.type != PT_LOAD) continue;
    const unsigned long base = load ? g.paddr : g.vaddr, stop = base + g.memsz;
    const unsigned long at = load ? load_address(s, x) : x->run_addr();
    if (at >= base && at < stop) end = stop;
    last = std::max(last, stop);
  }
  if (r < 90 && end) return up(end + rng.below(0x100));
  return up(last + 0x1000 + rng.below(0x1000));
}

// An allocated section of a program or library, to move.
bool draw_allocated(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !s.linked()) return false;
  const std::vector<unsigned> secs = elf_sections_where(s.of, [](ELF_SECTION* x) { return x->allocated() && x->size() > 0; });
  if (secs.empty()) return false;
  args = {word(rng.pick(secs))};
  return true;
}

// secaddr INDEX ADDRESS: a section's run address moved (the program no longer runs as it did).
bool draw_secaddr(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_allocated(s, rng, args)) return false;
  // Now and then a dynamic linking table that the edits had the save place anew.
  if (s.view_options.dynamic_tables_placed && rng.percent(40)) {
    const std::vector<unsigned> tables = elf_sections_where(s.of, [](ELF_SECTION* x) { return dynamic_linking_table(x); });
    if (!tables.empty()) args = {word(rng.pick(tables))};
  }
  args.push_back(word(draw_address(s, rng, live_section(s, args[0]), false)));
  return true;
}

void apply_secaddr(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = s.editable() && s.linked() && a.size() >= 2 ? live_section(s, a[0]) : nullptr;
  if (!x || !x->allocated()) return;
  s.may_change_meaning();
  s.may_change_debug_info();
  // An index names the code it covers and its table entries by their distance from it.
  if (unwind_section(x) || unwind_names(s, x, nullptr)) s.may_break_unwind_tables();
  s.undoable({{"secaddr", {a[0], word(x->run_addr())}}});
  x->set_run_addr(number(a[1]));
}

// secload INDEX ADDRESS: a section's load address moved (0 has it follow its run address again).
bool draw_secload(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_allocated(s, rng, args)) return false;
  args.push_back(word(draw_address(s, rng, live_section(s, args[0]), true)));
  return true;
}

void apply_secload(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = s.editable() && s.linked() && a.size() >= 2 ? live_section(s, a[0]) : nullptr;
  if (!x || !x->allocated()) return;
  s.may_change_meaning();
  const auto known = s.loads.find(x->name());
  s.undoable({{"secload", {a[0], word(known == s.loads.end() ? 0 : known->second)}}});
  x->set_load_addr(number(a[1]));
  s.loads[x->name()] = number(a[1]);
}

// strgrow INDEX EXTRA TEXT: a string table made larger by EXTRA bytes (zeros), and a string added
// to it ("%" for none); the symbols and sections renamed or added later add theirs.
bool draw_strgrow(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  const std::vector<unsigned> tables = elf_sections_where(s.of, [](ELF_SECTION* x) { return x->strtab_type(); });
  if (tables.empty()) return false;
  args = {word(rng.pick(tables)), word(1 + rng.below(rng.percent(50) ? 8 : 200)),
          rng.percent(60) ? word(s.fresh("ef_string_")) : "%"};
  return true;
}

void apply_strgrow(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = s.editable() && a.size() >= 3 ? live_section(s, a[0]) : nullptr;
  if (!x || !x->strtab_type()) return;
  s.undoable({{"strsize", {a[0], word(x->size())}}});
  if (x->allocated()) s.view_options.dynamic_tables_placed = true;
  x->set_size(x->size() + number(a[1]));
  const std::string text = unword(a[2]);
  if (text.empty()) return;
  if (ELF_STRING_TABLE* t = x->string_table_api()) t->add_string(text.c_str());
}

// strsize INDEX SIZE: a string table given a size (drawn never: what undoes strgrow).
bool draw_strsize(ELF_SESSION&, RNG&, ARGS&) { return false; }

void apply_strsize(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = s.editable() && a.size() >= 2 ? live_section(s, a[0]) : nullptr;
  if (x && x->strtab_type()) x->set_size(number(a[1]));
}

// ---------------------------------------------------------------- relocations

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

// Whether the save takes a symbol of the static table out: a local one of a deleted section.
bool going(OF_SYMBOL* sym) { return sym->binding() == OFSB_LOCAL && sym->refs_section() && !sym->section(); }

// The relocation just edited is expected as it stands, when the read-back can tell it from others.
void expect_reloc(ELF_SESSION& s, ELF_RELOC* r, bool gone) {
  const RELOC_FACTS f = facts_of(r);
  auto& rels = s.facts.rels;
  rels.erase(std::remove_if(rels.begin(), rels.end(),
                            [&f](const REL_FACT& x) {
                              return x.section == f.section && x.offset == f.offset && x.type == f.type && x.symbol == f.symbol;
                            }),
             rels.end());
  if (f.symbol.empty() || count_named(symbols(s.of, "symtab"), f.symbol) != 1) return;
  if (count_relocs(s.of, f) != 1) return;
  // A relocation against a local symbol of a section deleted before goes with the symbol at the save.
  if (r->symbol() && going(r->symbol())) gone = true;
  rels.push_back({f.section, f.symbol, f.offset, f.type, gone});
  s.publish();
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

// A relocation section made for a member of a group joins the group at the save, as those the
// member had when the group was made: the groups expected hold it too. One whose name another
// section shares cannot be told apart on reading back, and the group is expected no more.
void reloc_section_joins_groups(ELF_SESSION& s, OF_SECTION* target, OF_SECTION* relocs) {
  const std::string member = oftest::locked_name(target->name()), joining = oftest::locked_name(relocs->name());
  auto& groups = s.facts.groups;
  for (auto f = groups.begin(); f != groups.end();) {
    std::vector<std::string>& m = f->members;
    const bool holds = !f->gone && std::find(m.begin(), m.end(), member) != m.end();
    if (holds && count_sections_named(s.of, relocs->name()) != 1) {
      f = groups.erase(f);
      continue;
    }
    if (holds && std::find(m.begin(), m.end(), joining) == m.end()) {
      m.push_back(joining);
      std::sort(m.begin(), m.end());
    }
    ++f;
  }
  s.publish();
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
  if (unwind_section(x)) s.may_break_unwind_tables();
  // A local symbol that no section defines is none a link can find.
  OF_SYMBOL* named = t->symbol(static_cast<unsigned>(sym));
  if (named->binding() == OFSB_LOCAL && named->kind() == OFSK_UNDEFINED) s.may_break_links();
  ELF_RELOC* r = static_cast<ELF_RELOC*>(x->new_reloc(a[4] == "rela"));
  if (!r) return;
  r->set_type(type);
  r->set_offset(number(a[2]));
  r->set_symbol(named);
  s.undoable({{"reldel", {word(r->elf_table()->section()->id()), word(r->id())}}});
  reloc_section_joins_groups(s, x, r->elf_table()->section());
  const unsigned long bytes = (type->container_size() ? type->container_size() : 32) / 8;
  if (number(a[2]) + bytes > x->size()) return;
  expect_reloc(s, r, false);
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
  ELF_SECTION* x = live_section(s, a[0]);
  if (!x || !x->rel_or_rela_type()) return nullptr;
  ELF_RELOC_TABLE* t = x->reloc_table_api();
  const unsigned long j = number(a[1]);
  if (!t || j >= t->relnum() || t->is_deleted(static_cast<unsigned>(j))) return nullptr;
  return t->elf_reloc(static_cast<unsigned>(j));
}

// reldel SECTION INDEX
void apply_reldel(ELF_SESSION& s, const ARGS& a) {
  ELF_RELOC* r = reloc_at(s, a);
  if (!r) return;
  s.may_change_meaning();
  s.may_change_debug_info();
  if (unwind_section(r->reloc_table()->section_relocated())) s.may_break_unwind_tables();
  const RELOC_FACTS gone = facts_of(r);
  const bool unique = count_relocs(s.of, gone) == 1;
  // In a linked file a save may refuse to take out an entry that others follow (a PLT slot).
  const bool expected = unique && !s.linked();
  if (expected) expect_reloc(s, r, true);
  r->delete_reloc();
  if (!expected) {
    auto& rels = s.facts.rels;
    rels.erase(std::remove_if(rels.begin(), rels.end(),
                              [&gone](const REL_FACT& x) {
                                return x.section == gone.section && x.offset == gone.offset && x.type == gone.type &&
                                       x.symbol == gone.symbol;
                              }),
               rels.end());
    s.publish();
  }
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
  if (unwind_section(r->reloc_table()->section_relocated())) s.may_break_unwind_tables();
  const RELOC_FACTS was = facts_of(r);
  auto& rels = s.facts.rels;
  rels.erase(std::remove_if(rels.begin(), rels.end(),
                            [&was](const REL_FACT& x) {
                              return !x.gone && x.section == was.section && x.offset == was.offset && x.type == was.type &&
                                     x.symbol == was.symbol;
                            }),
             rels.end());
  s.undoable({{"relmove", {a[0], a[1], word(r->offset())}}});
  r->set_offset(number(a[2]));
  OF_SECTION* target = r->reloc_table()->section_relocated();
  const unsigned long bytes = r->type() && r->type()->container_size() ? r->type()->container_size() / 8 : 4;
  if (!target || number(a[2]) + bytes > target->size()) {
    s.publish();
    return;
  }
  expect_reloc(s, r, false);
}

// ---------------------------------------------------------------- groups

// The members a new group holds in the saved file: the sections put into it and their relocation
// sections, which join it with them.
std::vector<std::string> members_with_relocs(OBJECT_FILE* f, const std::vector<OF_SECTION*>& members) {
  std::vector<std::string> names;
  for (OF_SECTION* x : members) {
    names.push_back(oftest::locked_name(x->name()));
    for (unsigned r : reloc_sections(f)) {
      ELF_SECTION* rs = static_cast<ELF_SECTION*>(f->section_table()->section(r));
      if (rs->sh_info() == x->id()) names.push_back(oftest::locked_name(rs->name()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// grpadd NAME SIGNATURE MEMBER...: a COMDAT group of sections of a relocatable file that are in
// none, named by a symbol of its table (not one the save takes out).
bool draw_grpadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || s.linked()) return false;
  ELF_SYMBOL_TABLE* t = symbols(s.of, "symtab");
  if (!t) return false;
  // A signature that names a group already would make a linker keep one of the two.
  std::vector<unsigned> syms;
  for (unsigned i : live_symbols(t, 1))
    if (group_members(s.of, t->symbol(i)->name()) == "(no group)" && !going(t->symbol(i))) syms.push_back(i);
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
  if (group_members(s.of, sig) != "(no group)" || going(signature)) return;
  // A linker keeps one copy of each COMDAT group of a name: what a program links to may change.
  s.may_change_meaning();
  // The read-back finds a group by its signature's name.
  const bool findable = !sig.empty() && count_named(t, sig) == 1;
  OF_GROUP_TABLE* g = s.of->section_table()->new_group(unword(a[0]).c_str());
  g->set_symbol(signature);
  g->set_comdat_flag();
  for (OF_SECTION* x : members) g->add_member(x);
  if (OF_SECTION* gs = g->section_api()) s.undoable({{"grpdel", {word(gs->id())}}});
  if (!findable) return;
  const std::vector<std::string> want = members_with_relocs(s.of, members);
  for (const std::string& m : want)
    if (count_sections_named(s.of, m) != 1) return;
  auto& groups = s.facts.groups;
  groups.erase(std::remove_if(groups.begin(), groups.end(), [&sig](const GRP_FACT& f) { return f.signature == sig; }),
               groups.end());
  groups.push_back({sig, want, false});
  s.publish();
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
  ELF_SECTION* x = live_section(s, a[0]);
  return x && x->group_type() ? x : nullptr;
}

void apply_grpdel(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = group_at(s, a);
  if (!x) return;
  s.may_change_meaning();
  // Symbols may be defined in the group section (its signature, often): they go with it.
  section_deleted(s, x);
  s.of->section_table()->delete_section(x->id());
  s.publish();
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
  // The member leaves with its relocation sections; an emptied group goes, with the symbols defined
  // in it. A relocation section whose section stays is refused, and the group is as it was.
  const std::vector<std::string> leaving = members_with_relocs(s.of, {member});
  const std::string sig = g->symbol() ? g->symbol()->name() : "";
  if (g->delete_member(member) != 0) return;
  s.may_change_meaning();
  const bool emptied = !g->has_live_members();
  for (GRP_FACT& f : s.facts.groups) {
    if (f.signature != sig || f.gone) continue;
    for (const std::string& l : leaving) f.members.erase(std::remove(f.members.begin(), f.members.end(), l), f.members.end());
    if (f.members.empty()) f.gone = true;
  }
  if (emptied) section_deleted(s, x);
  s.publish();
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
  s.undoable({{"battr", {a[0], a[1], text ? word(std::string(at->str())) : word(at->uval())}}});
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

bool has_dynamic_segment(ELF_SESSION& s) {
  if (!s.elf() || !s.linked()) return false;
  for (const OF_SESSION::PROGRAM_HEADER& g : s.program_headers())
    if (g.type == PT_DYNAMIC) return true;
  return false;
}

// The dynamic linking information, made (and read) when first asked: an edit's apply asks. A draw
// takes it only when it is made already: made, it changes the model (a program read without section
// headers gains the sections of its dynamic tables), which a replay, which does not draw, would not.
ELF_DYNAMIC_DB* dynamic(ELF_SESSION& s) { return has_dynamic_segment(s) ? s.elf()->dynamic_db() : nullptr; }

ELF_DYNAMIC_DB* dynamic_made(ELF_SESSION& s) {
  return has_dynamic_segment(s) && s.elf()->has_dynamic_db() ? s.elf()->dynamic_db() : nullptr;
}

// dynamic: the dynamic linking information read, as a user asking for it does (a save does it first).
bool draw_dynamic(ELF_SESSION& s, RNG&, ARGS&) { return s.editable() && has_dynamic_segment(s) && !s.elf()->has_dynamic_db(); }

void apply_dynamic(ELF_SESSION& s, const ARGS&) {
  if (s.editable()) dynamic(s);
}

// needed NAME: a library the program or library needs (one that is there: the C math library).
bool draw_needed(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || s.input.machine != "i386" || !has_dynamic_segment(s)) return false;
  args = {rng.percent(80) ? "libm.so.6" : "libdl.so.2"};
  return true;
}

ELF_DYNAMIC_DB* dynamic_of(OBJECT_FILE* back) {
  ELF_FILE* e = back->ELF_api();
  return e && e->segment_table()->segment_type(PT_DYNAMIC, 0) ? e->dynamic_db() : nullptr;
}

void apply_needed(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  if (!db) return;
  const std::string lib = unword(a[0]);
  db->add_needed_lib(lib.c_str());
  s.view_options.dynamic_tables_placed = true;
  s.expect("needed " + lib, [lib](OBJECT_FILE* back) -> std::string {
    ELF_DYNAMIC_DB* d = dynamic_of(back);
    for (unsigned long i = 0; d && i < d->needed_libnum(); ++i)
      if (lib == d->needed_lib(i)) return "";
    return "no DT_NEEDED " + lib;
  });
}

// soname NAME: a shared object's name (its users find it by its file name here).
bool draw_soname(ELF_SESSION& s, RNG&, ARGS& args) {
  if (!s.editable() || s.input.kind != "so" || !has_dynamic_segment(s)) return false;
  args = {word(s.fresh("libef"))};
  return true;
}

void apply_soname(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty() || s.input.kind != "so") return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  if (!db) return;
  const std::string name = unword(a[0]);
  if (db->soname()[0]) s.undoable({{"soname", {word(std::string(db->soname()))}}});
  db->set_soname(name.c_str());
  s.view_options.dynamic_tables_placed = true;
  s.expect("soname", [name](OBJECT_FILE* back) -> std::string {
    ELF_DYNAMIC_DB* d = dynamic_of(back);
    return d && name == d->soname() ? "" : "the soname is not " + name;
  });
}

// dynflags BITS: DT_FLAGS bits that bind everything at load (which the programs here survive).
bool draw_dynflags(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !has_dynamic_segment(s)) return false;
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
    ELF_DYNAMIC_DB* d = dynamic_of(back);
    return d && (d->flags() & bits) == bits ? "" : "DT_FLAGS lacks " + word(bits);
  });
}

// dynstr TEXT: a string added to the dynamic string table (which grows).
bool draw_dynstr(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !has_dynamic_segment(s)) return false;
  args = {word(s.fresh(rng.percent(50) ? "ef" : "ef_a_rather_long_string_for_the_dynamic_string_table_"))};
  return true;
}

void apply_dynstr(ELF_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return;
  ELF_DYNAMIC_DB* db = dynamic(s);
  ELF_STRING_TABLE* t = db ? db->string_table() : nullptr;
  if (!t) return;
  t->add_string(unword(a[0]).c_str());
  s.view_options.dynamic_tables_placed = true;
}

// ---------------------------------------------------------------- versions

// Whether the dynamic linking information of the file may be given versions where it has none:
// GNU symbol versioning (the i386 programs and libraries).
bool versions_addable(ELF_SESSION& s) { return s.input.machine == "i386"; }

ELF_VERDEF_TABLE* verdefs_of(ELF_DYNAMIC_DB* db) { return db && db->verdef_table_exists() ? db->verdef_table() : nullptr; }
ELF_VERNEED_TABLE* verneeds_of(ELF_DYNAMIC_DB* db) { return db && db->verneed_table_exists() ? db->verneed_table() : nullptr; }

// The names of the version definitions of a file.
std::vector<std::string> verdef_names(OBJECT_FILE* f) {
  std::vector<std::string> out;
  ELF_VERDEF_TABLE* t = verdefs_of(dynamic_of(f));
  for (unsigned long i = 0; t && i < t->verdefnum(); ++i)
    if (ELF_VERDEF* v = t->verdef(i))
      if (v->namenum()) out.push_back(v->name(0));
  return out;
}

// "FILE VERSION" of each needed version of a file.
std::vector<std::string> needed_versions(OBJECT_FILE* f) {
  std::vector<std::string> out;
  ELF_VERNEED_TABLE* t = verneeds_of(dynamic_of(f));
  for (unsigned long i = 0; t && i < t->verneednum(); ++i)
    if (ELF_VERNEED* n = t->verneed(i))
      for (unsigned long k = 0; k < n->vndepnum(); ++k) out.push_back(std::string(n->file()) + " " + n->vndep(k)->name());
  return out;
}

// A dynamic symbol of the file by index: defined and not local (one a definition may be given to),
// or undefined (one a need may be given to).
ELF_SYMBOL* dynamic_symbol_at(ELF_SESSION& s, const std::string& index, bool defined) {
  ELF_SYMBOL* sym = symbol_at(s, {"dynsym", index});
  if (!sym || sym->name()[0] == '\0') return nullptr;
  if (defined) return sym->refs_section() && sym->binding() != OFSB_LOCAL ? sym : nullptr;
  return sym->kind() == OFSK_UNDEFINED ? sym : nullptr;
}

std::string draw_dynamic_symbol(ELF_SESSION& s, RNG& rng, bool defined) {
  ELF_SYMBOL_TABLE* t = symbols(s.of, "dynsym");
  std::vector<unsigned> fit;
  for (unsigned i : t ? live_symbols(t, 1) : std::vector<unsigned>())
    if (dynamic_symbol_at(s, word(i), defined)) fit.push_back(i);
  return fit.empty() || rng.percent(20) ? "-" : word(rng.pick(fit));
}

// The version the saved file gives a dynamic symbol, by name: "VERSION" ("" for none). The read-back
// finds the symbol by its name: none when no symbol or more than one has it.
std::string symbol_version(OBJECT_FILE* back, const std::string& name, bool* found) {
  ELF_SYMBOL_TABLE* t = symbols(back, "dynsym");
  *found = count_named(t, name) == 1;
  for (unsigned i = 1; *found && i < t->symnum(); ++i)
    if (ELF_SYMBOL* y = t->elf_symbol(i))
      if (name == y->name()) {
        if (ELF_VERDEF* d = y->verdef()) return d->namenum() ? d->name(0) : "";
        if (ELF_VNDEP* n = y->vndep()) return n->name();
        return "";
      }
  return "";
}

// The saved file gives a symbol a version (an edit that deletes versions forgets what was expected
// of the symbols).
void expect_symbol_version(ELF_SESSION& s, const std::string& symbol, const std::string& version) {
  s.expect("symver " + symbol,
           [symbol, version](OBJECT_FILE* back) -> std::string { return symbol_version_differs(back, symbol, version); });
}

// No need entry of the saved file is without needed versions.
void expect_needs_counted(ELF_SESSION& s) { s.expect("needs counted", need_entry_without_versions); }

// A version deleted: the symbols that had it lose it (a warning), the programs that need it no longer
// load, and what was expected of the symbols' versions (and, for needed versions, of the needs) is
// forgotten.
void versions_deleted(ELF_SESSION& s, bool needed) {
  s.may_change_meaning();
  s.forget("symver ");
  if (needed) s.forget("need ");
}

// A version added: the version tables emptied before are written again, and what was expected of
// them is forgotten.
void versions_added(ELF_SESSION& s) {
  auto& secs = s.facts.secs;
  secs.erase(std::remove_if(secs.begin(), secs.end(),
                            [](const SEC_FACT& f) {
                              return f.type == SHT_GNU_versym || f.type == SHT_GNU_verdef || f.type == SHT_GNU_verneed;
                            }),
             secs.end());
  s.publish();
}

// symver INDEX VERSION: a dynamic symbol given a version index (drawn never: what undoes the
// symbol's part of veradd and needadd).
bool draw_symver(ELF_SESSION&, RNG&, ARGS&) { return false; }

void apply_symver(ELF_SESSION& s, const ARGS& a) {
  ELF_SYMBOL* sym = s.editable() && a.size() >= 2 ? symbol_at(s, {"dynsym", a[0]}) : nullptr;
  if (sym) sym->set_veridx(static_cast<uint16_t>(number(a[1])));
}

// Gives the symbol of index `which` ("-" for none) the version of index `index`; what undoes it goes
// into `undo`. A symbol that had a version of its own may be needed by it: programs may no longer
// load.
void give_version(ELF_SESSION& s, ELF_SYMBOL* sym, unsigned index, const std::string& version, std::vector<OP>& undo) {
  if (!sym) return;
  if ((sym->veridx() & 0x7fffu) >= 2) s.may_change_meaning();
  undo.push_back({"symver", {word(sym->id()), word(sym->veridx())}});
  sym->set_veridx(static_cast<uint16_t>(index));
  if (count_named(symbols(s.of, "dynsym"), sym->name()) == 1) expect_symbol_version(s, sym->name(), version);
}

// veradd NAME SYMBOL: a version definition (in a file that has none too), given to a defined
// dynamic symbol ("-": none).
bool draw_veradd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  // The information not read yet (the edit reads it), the file's sections say whether it has
  // definitions.
  if (!s.editable() || !has_dynamic_segment(s)) return false;
  ELF_DYNAMIC_DB* db = dynamic_made(s);
  const bool defined = db ? db->verdef_table_exists() : section_of_type(s.of, SHT_GNU_verdef) != nullptr;
  if (!defined && !versions_addable(s)) return false;
  args = {word(s.fresh("EF_VERS_")), draw_dynamic_symbol(s, rng, true)};
  return true;
}

void apply_veradd(ELF_SESSION& s, const ARGS& a) {
  ELF_DYNAMIC_DB* db = s.editable() && !a.empty() ? dynamic(s) : nullptr;
  if (!db || (!db->verdef_table_exists() && !versions_addable(s))) return;
  ELF_VERDEF_TABLE* t = db->verdef_table();
  if (!t) return;
  const std::string name = unword(a[0]);
  versions_added(s);
  ELF_VERDEF* v = t->new_verdef();
  v->set_version(1);
  v->set_hash(ver_elf_hash(name.c_str()));
  v->add_name(name.c_str());
  std::vector<OP> undo = {{"verdel", {word(t->verdefnum() - 1)}}};
  give_version(s, a.size() >= 2 ? dynamic_symbol_at(s, a[1], true) : nullptr, v->ndx(), name, undo);
  s.undoable(undo);
  s.view_options.dynamic_tables_placed = true;
  s.expect("ver " + name, [name](OBJECT_FILE* back) -> std::string {
    const std::vector<std::string> names = verdef_names(back);
    return std::find(names.begin(), names.end(), name) != names.end() ? "" : "no version definition " + name;
  });
}

// verdel INDEX: a version definition deleted (its symbols lose their version, with a warning); the
// first too when the file has no other.
// How many entries a version table of the file holds, by the information when it was read, else by
// its section's header (the edit reads the information); 0 when the file has none.
unsigned long version_entries(ELF_SESSION& s, uint32_t type) {
  if (!s.editable() || !has_dynamic_segment(s)) return 0;
  if (ELF_DYNAMIC_DB* db = dynamic_made(s)) {
    if (type == SHT_GNU_verdef) return verdefs_of(db) ? verdefs_of(db)->verdefnum() : 0;
    return verneeds_of(db) ? verneeds_of(db)->verneednum() : 0;
  }
  ELF_SECTION* x = section_of_type(s.of, type);
  return x ? x->sh_info() : 0;
}

bool draw_verdel(ELF_SESSION& s, RNG& rng, ARGS& args) {
  const unsigned long n = version_entries(s, SHT_GNU_verdef);
  if (n == 0) return false;
  args = {word(n == 1 ? 0 : 1 + rng.below(static_cast<unsigned>(n - 1)))};
  return true;
}

void apply_verdel(ELF_SESSION& s, const ARGS& a) {
  ELF_VERDEF_TABLE* t = s.editable() && !a.empty() ? verdefs_of(dynamic(s)) : nullptr;
  const unsigned long i = a.empty() ? 0 : number(a[0]);
  // The file's own definition goes only as the last.
  if (!t || i >= t->verdefnum() || !t->verdef(i) || (i == 0 && t->verdefnum() > 1)) return;
  versions_deleted(s, false);
  if (t->verdef(i)->namenum()) {
    // The version is gone from the file.
    const std::string name = t->verdef(i)->name(0);
    const std::vector<std::string> names = verdef_names(s.of);
    const bool unique = std::count(names.begin(), names.end(), name) == 1;
    s.forget("ver " + name);
    if (unique)
      s.expect("ver " + name, [name](OBJECT_FILE* back) -> std::string {
        const std::vector<std::string> names = verdef_names(back);
        return std::find(names.begin(), names.end(), name) == names.end() ? "" : "the deleted version " + name + " is still defined";
      });
  }
  t->delete_verdef(i);
}

// needadd FILE VERSION SYMBOL: a need entry of one version of the C library (in a file that needs
// none too), given to an undefined dynamic symbol ("-": none).
bool draw_needadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !has_dynamic_segment(s) || !versions_addable(s)) return false;
  static const char* const versions[] = {"GLIBC_2.0", "GLIBC_2.1", "GLIBC_2.1.3"};
  args = {"libc.so.6", versions[rng.below(3)], draw_dynamic_symbol(s, rng, false)};
  return true;
}

void apply_needadd(ELF_SESSION& s, const ARGS& a) {
  ELF_DYNAMIC_DB* db = s.editable() && a.size() >= 2 && versions_addable(s) ? dynamic(s) : nullptr;
  ELF_VERNEED_TABLE* t = db ? db->verneed_table() : nullptr;
  if (!t) return;
  const std::string file = unword(a[0]), version = unword(a[1]);
  ELF_SYMBOL* sym = a.size() >= 3 ? dynamic_symbol_at(s, a[2], false) : nullptr;
  // A symbol that needed that very version of that file binds as it did.
  if (sym) {
    ELF_VNDEP* was = sym->vndep();
    if (!was || version != was->name() || file != was->verneed()->file()) s.may_change_meaning();
  }
  versions_added(s);
  ELF_VERNEED* n = t->new_verneed();
  n->set_file(file.c_str());
  ELF_VNDEP* v = n->new_vndep();
  v->set_name(version.c_str());
  std::vector<OP> undo = {{"needdel", {word(t->verneednum() - 1)}}};
  give_version(s, sym, v->other(), version, undo);
  s.undoable(undo);
  s.view_options.dynamic_tables_placed = true;
  const std::string need = file + " " + version;
  s.expect("need " + need, [need](OBJECT_FILE* back) -> std::string {
    const std::vector<std::string> needs = needed_versions(back);
    return std::find(needs.begin(), needs.end(), need) != needs.end() ? "" : "no need of " + need;
  });
  expect_needs_counted(s);
}

// A need entry (and, with `version`, one of its needed versions, or "all").
bool draw_need(ELF_SESSION& s, RNG& rng, ARGS& args, bool version) {
  const unsigned long entries = version_entries(s, SHT_GNU_verneed);
  if (entries == 0) return false;
  const unsigned i = rng.below(static_cast<unsigned>(entries));
  args = {word(i)};
  if (version) {
    // (Before the information is read, its needed versions are not known: the first two are drawn.)
    ELF_VERNEED_TABLE* t = verneeds_of(dynamic_made(s));
    const unsigned long n = t && i < t->verneednum() ? t->verneed(i)->vndepnum() : 2;
    args.push_back(n == 0 || rng.percent(40) ? "all" : word(rng.below(static_cast<unsigned>(n))));
  }
  return true;
}

ELF_VERNEED* need_at(ELF_SESSION& s, const ARGS& a) {
  ELF_VERNEED_TABLE* t = s.editable() && !a.empty() ? verneeds_of(dynamic(s)) : nullptr;
  const unsigned long i = a.empty() ? 0 : number(a[0]);
  return t && i < t->verneednum() ? t->verneed(i) : nullptr;
}

// needdel ENTRY: a need entry deleted.
bool draw_needdel(ELF_SESSION& s, RNG& rng, ARGS& args) { return draw_need(s, rng, args, false); }

void apply_needdel(ELF_SESSION& s, const ARGS& a) {
  ELF_VERNEED* n = need_at(s, a);
  if (!n) return;
  versions_deleted(s, true);
  n->verneed_table()->delete_verneed(n->id());
  expect_needs_counted(s);
}

// vnadel ENTRY INDEX|all: a needed version of a need entry deleted, or all of them (the entry
// goes then).
bool draw_vnadel(ELF_SESSION& s, RNG& rng, ARGS& args) { return draw_need(s, rng, args, true); }

void apply_vnadel(ELF_SESSION& s, const ARGS& a) {
  ELF_VERNEED* n = a.size() >= 2 ? need_at(s, a) : nullptr;
  if (!n || (a[1] != "all" && number(a[1]) >= n->vndepnum())) return;
  versions_deleted(s, true);
  if (a[1] == "all") {
    while (n->vndepnum()) n->delete_vndep(0);
  } else {
    n->delete_vndep(number(a[1]));
  }
  expect_needs_counted(s);
}

// The dynamic linking tables the harness deletes: a hash table while the other kind is there (a
// loader looks names up through either; the only one is the dynamic section's to keep), the
// version tables, and the relocations of the PLT (emptied: the table goes with its dynamic
// entries).
bool deletable_table(ELF_SECTION* x) {
  switch (x->type()) {
    case SHT_HASH:
      return x->allocated() && section_of_type(x->ofile(), SHT_GNU_HASH);
    case SHT_GNU_HASH:
      return x->allocated() && section_of_type(x->ofile(), SHT_HASH);
    case SHT_GNU_versym:
    case SHT_GNU_verdef:
    case SHT_GNU_verneed:
      return x->allocated();
    default:
      return x->rel_or_rela_type() && x->allocated() &&
             (std::strcmp(x->name(), ".rel.plt") == 0 || std::strcmp(x->name(), ".rela.plt") == 0);
  }
}

// dyndel SECTION: a dynamic linking table deleted, or the PLT's relocations.
bool draw_dyndel(ELF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable() || !s.linked()) return false;
  const std::vector<unsigned> tables = elf_sections_where(s.of, [](ELF_SECTION* x) { return deletable_table(x); });
  if (tables.empty()) return false;
  args = {word(rng.pick(tables))};
  return true;
}

void apply_dyndel(ELF_SESSION& s, const ARGS& a) {
  ELF_SECTION* x = s.editable() && s.linked() && !a.empty() ? live_section(s, a[0]) : nullptr;
  if (!x || !deletable_table(x)) return;
  s.view_options.dynamic_tables_placed = true;
  s.dynamic_table_deleted = true;
  if (x->rel_or_rela_type()) {
    // Calls through the PLT are bound by none.
    s.may_change_meaning();
    if (ELF_RELOC_TABLE* t = x->reloc_table_api())
      for (unsigned j = 0; j < t->relnum(); ++j)
        if (!t->is_deleted(j))
          if (ELF_RELOC* r = t->elf_reloc(j)) r->delete_reloc();
    return;
  }
  const uint32_t type = x->type();
  if (type == SHT_GNU_versym || type == SHT_GNU_verdef || type == SHT_GNU_verneed) {
    // A version table is emptied through the information (the symbol table writes the version
    // symbols while versions are left): one left without versions goes, and the version symbols
    // with the last of them. Its symbols lose their versions.
    ELF_DYNAMIC_DB* db = dynamic(s);
    versions_deleted(s, type != SHT_GNU_verdef);
    std::vector<ELF_SECTION*> going;
    // (The information of a file whose version tables this library does not keep has none to empty.)
    const bool kept = (!section_of_type(s.of, SHT_GNU_verdef) || verdefs_of(db)) &&
                      (!section_of_type(s.of, SHT_GNU_verneed) || verneeds_of(db));
    if (ELF_VERDEF_TABLE* t = type != SHT_GNU_verneed ? verdefs_of(db) : nullptr) {
      s.forget("ver ");
      for (unsigned long i = 0; i < t->verdefnum(); ++i) t->delete_verdef(i);
      going.push_back(section_of_type(s.of, SHT_GNU_verdef));
    }
    if (ELF_VERNEED_TABLE* t = type != SHT_GNU_verdef ? verneeds_of(db) : nullptr) {
      for (unsigned long i = 0; i < t->verneednum(); ++i) t->delete_verneed(i);
      going.push_back(section_of_type(s.of, SHT_GNU_verneed));
    }
    if (type == SHT_GNU_versym && kept) going.push_back(x);
    for (ELF_SECTION* g : going)
      if (g && count_sections_named(s.of, g->name()) == 1)
        set_section_fact(s, {oftest::locked_name(g->name()), g->type(), false, "", 0, 0, true});
    s.publish();
    return;
  }
  // A loader finds the symbols through either hash table: with the other left, the program runs as
  // it did. The save makes the deleted one anew from the dynamic symbols, placed where it sees fit,
  // its dynamic entry naming it (the loader judge finds every export through the tables).
  const std::string name = oftest::locked_name(x->name());
  const bool unique = count_sections_named(s.of, x->name()) == 1;
  section_deleted(s, x);
  s.of->section_table()->delete_section(x->id());
  if (unique) {
    auto& v = s.facts.secs;
    v.erase(std::remove_if(v.begin(), v.end(), [&name](const SEC_FACT& f) { return f.name == name; }), v.end());
  }
  if (type == SHT_HASH || type == SHT_GNU_HASH) {
    std::vector<uint32_t>& remade = s.view_options.remade_hash_tables;
    if (std::find(remade.begin(), remade.end(), type) == remade.end()) remade.push_back(type);
    s.expect("remade " + word(type), [type](OBJECT_FILE* back) { return remade_hash_table_wrong(back, type); });
  }
  s.publish();
}

// ---------------------------------------------------------------- segments

// The count of segments the saved file has.
void expect_segments(ELF_SESSION& s) {
  ELF_SEGMENT_TABLE* segs = s.elf()->segment_table();
  unsigned want = 0;
  for (unsigned i = 0; i < segs->segnum(); ++i) want += !segs->is_deleted(i);
  s.expect("segs", [want](OBJECT_FILE* back) -> std::string {
    ELF_FILE* b = back->ELF_api();
    const unsigned got = b ? b->segment_table()->segnum() : 0;
    return got == want ? "" : std::to_string(got) + " segments, not " + std::to_string(want);
  });
}

// The types of segment the harness adds and deletes: none a loader maps (notes, the OS's range,
// the stack's and the unwind index's descriptions).
const uint32_t kOsSegment = 0x60000001u, kEhFrameSegment = 0x6474e550u, kStackSegment = 0x6474e551u;

// segadd TYPE SECTION...: a segment that no loader maps over sections a loadable segment holds or
// not: a note over note sections (what a note segment describes), or one of the OS's range over any.
bool draw_segadd(ELF_SESSION& s, RNG& rng, ARGS& args) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e || e->segment_table()->segnum() == 0) return false;
  const bool note = rng.percent(50);
  const std::vector<unsigned> secs = elf_sections_where(s.of, [note](ELF_SECTION* x) {
    return plain_section(x) && x->allocated() && x->type() != SHT_NOBITS && x->size() > 0 && (!note || x->type() == SHT_NOTE);
  });
  if (secs.empty()) return false;
  args = {note ? word(PT_NOTE) : word(kOsSegment)};
  for (unsigned n = 1 + rng.below(2); n > 0; --n) args.push_back(word(rng.pick(secs)));
  return true;
}

void apply_segadd(ELF_SESSION& s, const ARGS& a) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e || a.size() < 2) return;
  const uint32_t type = static_cast<uint32_t>(number(a[0]));
  if (type != PT_NOTE && type != kOsSegment) return;
  std::vector<unsigned long> members;
  for (size_t i = 1; i < a.size(); ++i) {
    ELF_SECTION* x = live_section(s, a[i]);
    if (!x || !x->allocated() || (type == PT_NOTE && x->type() != SHT_NOTE)) return;
    members.push_back(number(a[i]));
  }
  ELF_SEGMENT_TABLE* segs = e->segment_table();
  for (unsigned i = 0; i < segs->segnum(); ++i) segs->segment(i);
  ELF_SEGMENT* seg = segs->new_segment();
  seg->program_header().p_type = type;
  seg->program_header().p_flags = PF_R;
  seg->program_header().p_align = 4;
  for (unsigned long k : members) seg->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, static_cast<long>(k));
  s.undoable({{"segdel", {word(seg->id())}}});
  expect_segments(s);
}

// segdel INDEX: a segment deleted that no loader maps.
bool draw_segdel(ELF_SESSION& s, RNG& rng, ARGS& args) {
  ELF_FILE* e = s.editable() && s.linked() ? s.elf() : nullptr;
  if (!e) return false;
  std::vector<unsigned> candidates;
  for (unsigned i = 0; i < s.program_headers().size(); ++i) {
    const uint32_t type = s.program_headers()[i].type;
    if (type == PT_NOTE || type == kOsSegment || type == kEhFrameSegment || type == kStackSegment) candidates.push_back(i);
  }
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
  if (!g || (g->type() != PT_NOTE && g->type() != kOsSegment && g->type() != kEhFrameSegment && g->type() != kStackSegment))
    return;
  // The unwinder finds the program's unwind index through its segment; the stack's segment says
  // whether it may be executed.
  if (g->type() == kEhFrameSegment || g->type() == kStackSegment) s.may_change_meaning();
  segs->delete_segment(static_cast<unsigned>(i));
  expect_segments(s);
}

// ---------------------------------------------------------------- judges

void ELF_SESSION::judge_peers(const std::string& path) {
  judge_elf(path);
  judge_consumers(path);
}

// What the file's consumers say of it: llvm-readelf of every save; of a shared library, the loader
// looking up its exports and GNU ld linking a program against it.
void ELF_SESSION::judge_consumers(const std::string& path) {
  unsigned shown = 0;
  for (const std::string& line : llvm_readelf_news(path, baseline))
    if ((unwind_kept() && debug_kept()) || !llvm_unwind_complaint(line))
      if (shown++ < 5) finding("llvm-readelf: " + line);
  if (input.kind != "so") return;
  const std::string d = path + ".consumers";
  shell("mkdir -p '" + d + "'");
  std::vector<std::string> notes;
  for (const std::string& f : loader_judgement(input, baseline, of, path, d, meaning_kept(), &notes)) finding("loader: " + f);
  for (const std::string& f : link_judgement(input, baseline, of, path, d, meaning_kept(), &notes)) finding("GNU ld: " + f);
  for (const std::string& n : notes) tally(n);
}

}  // namespace

const RUNNER& elf_runner() {
  static const HARNESS<ELF_SESSION> h = [] {
    HARNESS<ELF_SESSION> t{"elf", elf_corpus, {}, "save"};
    t.ops = {
        {"symadd", 10, draw_symadd, apply_symadd},   {"symren", 8, draw_symren, apply_symren},
        {"symdel", 6, draw_symbol, apply_symdel},    {"symval", 5, draw_symval, apply_symval},
        {"symsec", 4, draw_symsec, apply_symsec},
        {"secadd", 6, draw_secadd, apply_secadd},    {"secren", 5, draw_secren, apply_secren},
        {"secdel", 4, draw_secdel, apply_secdel},    {"secalign", 3, draw_secalign, apply_secalign},
        {"secaddr", 6, draw_secaddr, apply_secaddr}, {"secload", 3, draw_secload, apply_secload},
        {"strgrow", 4, draw_strgrow, apply_strgrow}, {"strsize", 0, draw_strsize, apply_strsize},
        {"reladd", 6, draw_reladd, apply_reladd},
        {"reldel", 5, draw_reloc, apply_reldel},     {"relmove", 3, draw_relmove, apply_relmove},
        {"grpadd", 4, draw_grpadd, apply_grpadd},    {"grpdel", 2, draw_group, apply_grpdel},
        {"grpleave", 3, draw_grpleave, apply_grpleave}, {"battr", 4, draw_battr, apply_battr},
        {"dynamic", 3, draw_dynamic, apply_dynamic}, {"needed", 3, draw_needed, apply_needed},
        {"soname", 3, draw_soname, apply_soname},    {"dynflags", 2, draw_dynflags, apply_dynflags},
        {"dynstr", 3, draw_dynstr, apply_dynstr},    {"dyndel", 4, draw_dyndel, apply_dyndel},
        {"veradd", 6, draw_veradd, apply_veradd},
        {"verdel", 4, draw_verdel, apply_verdel},    {"symver", 0, draw_symver, apply_symver},
        {"needadd", 6, draw_needadd, apply_needadd}, {"needdel", 3, draw_needdel, apply_needdel},
        {"vnadel", 4, draw_vnadel, apply_vnadel},    {"segadd", 4, draw_segadd, apply_segadd},
        {"segdel", 2, draw_segdel, apply_segdel},
    };
    for (const OP_KIND<ELF_SESSION>& k : of_ops<ELF_SESSION>()) t.ops.push_back(k);
    // A saved model is edited on more often than not: after a save, reopen or reload is drawn.
    for (OP_KIND<ELF_SESSION>& k : t.ops) {
      if (std::strcmp(k.name, "reopen") == 0) k.weight = 6;
      if (std::strcmp(k.name, "reload") == 0) k.weight = 4;
    }
    // Each family of operations is drawn in a CTest-sized run (run_main's --every-family).
    t.families = {{"symbols", {"symadd", "symren", "symdel", "symval", "symsec"}},
                  {"sections", {"secadd", "secren", "secdel", "secalign", "strgrow"}},
                  {"addresses", {"secaddr", "secload"}},
                  {"relocations", {"reladd", "reldel", "relmove"}},
                  {"groups", {"grpadd", "grpdel", "grpleave"}},
                  {"build attributes", {"battr"}},
                  {"dynamic linking", {"dynamic", "needed", "soname", "dynflags", "dynstr", "dyndel"}},
                  {"versions", {"veradd", "verdel", "needadd", "needdel", "vnadel"}},
                  {"segments", {"segadd", "segdel"}},
                  {"saves", {"save", "reopen", "reload"}}};
    t.tools = {"llvm-readelf", "ld.bfd"};
    t.baseline = elf_consumers_baseline;
    return t;
  }();
  static const TABLE_RUNNER<ELF_SESSION> runner(h);
  return runner;
}

std::string need_entry_without_versions(OBJECT_FILE* back) {
  ELF_VERNEED_TABLE* t = verneeds_of(dynamic_of(back));
  for (unsigned long i = 0; t && i < t->verneednum(); ++i)
    if (t->verneed(i)->vndepnum() == 0) return std::string("the need entry of ") + t->verneed(i)->file() + " has no versions";
  return "";
}

std::string remade_hash_table_wrong(OBJECT_FILE* back, uint32_t type) {
  const char* what = type == SHT_HASH ? "hash table" : "GNU hash table";
  const int32_t tag = type == SHT_HASH ? DT_HASH : DT_GNU_HASH;
  ELF_SECTION* table = back ? section_of_type(back, type) : nullptr;
  if (!table) return std::string("the save made no ") + what + " anew";
  ELF_SECTION* dynsym = section_of_type(back, SHT_DYNSYM);
  if (!dynsym || table->sh_link() != dynsym->id() || !table->allocated())
    return std::string("the ") + what + " made anew does not name the dynamic symbols or is not loaded";
  ELF_SECTION* dynamic = section_of_type(back, SHT_DYNAMIC);
  ELF_DYNAMIC_TABLE* dt = dynamic ? dynamic->dynamic_table_api() : nullptr;
  for (uint32_t i = 0; dt && i < dt->dynnum(); ++i)
    if (ELF_DYNAMIC* d = dt->dynamic(i))
      if (d->tag() == tag) {
        const unsigned long at = d->record().d_un.d_val;
        if (at == table->section_header().sh_addr) return "";
        return std::string("the dynamic entry of the ") + what + " made anew names " + word(at) + ", not " +
               oftest::locked_name(table->name()) + " at " + word(table->section_header().sh_addr);
      }
  return std::string("no dynamic entry names the ") + what + " made anew";
}

std::string symbol_version_differs(OBJECT_FILE* back, const std::string& symbol, const std::string& version) {
  bool found = false;
  const std::string got = symbol_version(back, symbol, &found);
  if (!found || got == version) return "";
  return "dynamic symbol " + symbol + " has version \"" + got + "\", not " + version;
}

}  // namespace editfuzz

// ---------------------------------------------------------------- the file's consumers

namespace editfuzz {

namespace {

std::string quoted_path(const std::string& path) { return "'" + path + "'"; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : oftest::split_lines(text))
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

bool holds(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// llvm-readelf -a -W's complaints of a file (what it writes to its standard error), the file's name
// in them made "FILE".
std::vector<std::string> llvm_readelf_complaints(const std::string& path) {
  std::vector<std::string> out;
  for (std::string line : lines_of(shell("(llvm-readelf -a -W " + quoted_path(path) + " >/dev/null)"))) {
    for (size_t at; (at = line.find(path)) != std::string::npos;) line.replace(at, path.size(), "FILE");
    out.push_back(line);
  }
  return out;
}

// A defined symbol a shared library exports: what the loader looks up (NAME, or NAME@VERSION when
// the symbol has a version of the library's definitions) and finds (the value, added to the
// library's base unless absolute; a thread-local symbol or an indirect function the loader finds
// elsewhere).
struct EXPORT {
  std::string key;
  std::string name;
  unsigned long value;
  bool absolute;
  bool placed;
  bool hidden;  // a version not the default of its name: a link does not bind to it
};

const unsigned kSttTls = 6, kSttGnuIfunc = 10, kStvProtected = 3;

std::vector<EXPORT> exports_of(OBJECT_FILE* f) {
  std::vector<EXPORT> out;
  ELF_SECTION* dynsym = nullptr;
  OF_SECTION_TABLE* t = f->section_table();
  for (unsigned i = 1; i < t->scnnum() && !dynsym; ++i) {
    ELF_SECTION* x = static_cast<ELF_SECTION*>(t->section(i));
    if (x && !t->is_deleted(x) && x->type() == SHT_DYNSYM) dynsym = x;
  }
  ELF_SYMBOL_TABLE* syms = dynsym ? dynsym->symbol_table_api() : nullptr;
  for (unsigned i : live_symbols(syms, 1)) {
    ELF_SYMBOL* y = syms->elf_symbol(i);
    const std::string name = y->name();
    if (name.empty() || y->binding() == OFSB_LOCAL || y->kind() == OFSK_UNDEFINED) continue;
    if (y->refs_section() && !y->section()) continue;  // its section deleted: the save leaves it undefined
    if (y->type() == OFST_SECTION || y->type() == OFST_FILE) continue;
    if (y->visibility() != 0 && y->visibility() != kStvProtected) continue;
    std::string key = name;
    if ((y->veridx() & 0x7fffu) >= 2) {
      ELF_VERDEF* d = y->verdef();
      if (!d) continue;  // a version the file does not define: what the loader does with it is not asked
      if (d->namenum()) key += std::string("@") + d->name(0);
    }
    const unsigned type = ELF32_ST_TYPE(y->sym().st_info);
    out.push_back({key, name, y->value(), y->kind() == OFSK_ABSOLUTE, type != kSttTls && type != kSttGnuIfunc,
                   (y->veridx() & 0x8000u) != 0});
  }
  return out;
}

// The names of the versions a file defines, but the base one (the file's own name).
std::vector<std::string> defined_versions(OBJECT_FILE* f) {
  std::vector<std::string> out;
  ELF_FILE* e = f->ELF_api();
  if (!e || !e->has_dynamic_db() || !e->dynamic_db()->verdef_table_exists()) return out;
  ELF_VERDEF_TABLE* t = e->dynamic_db()->verdef_table();
  for (unsigned long i = 0; t && i < t->verdefnum(); ++i)
    if (ELF_VERDEF* v = t->verdef(i))
      if (!(v->flags() & VER_FLG_BASE) && v->namenum()) out.push_back(v->name(0));
  return out;
}

// The undefined dynamic symbols of a file as readelf lists them (NAME or NAME@VERSION), sorted.
std::vector<std::string> imports_of(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& line : oftest::split_lines(shell("readelf --dyn-syms -W " + quoted_path(path) + " 2>/dev/null"))) {
    const std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 8 && w[6] == "UND" && !w[7].empty()) out.push_back(w[7].substr(0, w[7].find(" (")));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The names an object leaves undefined (its static symbols).
std::vector<std::string> undefined_in(const std::string& object) {
  std::vector<std::string> out;
  for (const std::string& line : oftest::split_lines(shell("readelf -s -W " + quoted_path(object) + " 2>/dev/null"))) {
    const std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 8 && w[6] == "UND" && !w[7].empty()) out.push_back(w[7]);
  }
  return out;
}

// The name a file gives itself (DT_SONAME), "" when none.
std::string soname_of(const std::string& path) {
  const std::string d = shell("readelf -d -W " + quoted_path(path) + " 2>/dev/null");
  const size_t at = d.find("Library soname: [");
  if (at == std::string::npos) return "";
  const size_t from = at + 17, to = d.find(']', from);
  return to == std::string::npos ? "" : d.substr(from, to - from);
}

// Runs the loader probe on a library (a copy in `dir`) with the names to look up: its output, nullopt
// when it cannot run here.
std::optional<std::string> probe_loader(const std::string& library, const std::vector<std::string>& names, const std::string& dir) {
  const std::string probe = elf_loader_probe();
  if (probe.empty()) return std::nullopt;
  const std::string copy = dir + "/loaded.so";
  shell("cp " + quoted_path(library) + " " + quoted_path(copy));
  std::string queries = copy + "\n";
  for (const std::string& n : names) queries += n + "\n";
  oftest::write_file(dir + "/queries", queries);
  INPUT runner;
  runner.kind = "exe";
  runner.run = "host";
  return run_program(runner, probe, dir);
}

// What the probe found of a name: "none", or where it found it and its address, less the library's
// base and whole.
struct FOUND {
  std::string where;  // "none", "here", "elsewhere", "nowhere"
  unsigned long offset = 0, address = 0;
};

std::map<std::string, FOUND> probe_answers(const std::string& output) {
  std::map<std::string, FOUND> out;
  for (const std::string& line : lines_of(output)) {
    const std::vector<std::string> w = oftest::words(line);
    if (w.size() == 2 && w[1] == "none") out[w[0]] = {"none"};
    if (w.size() == 4 && (w[1] == "here" || w[1] == "elsewhere" || w[1] == "nowhere"))
      out[w[0]] = {w[1], std::strtoul(w[2].c_str(), nullptr, 16), std::strtoul(w[3].c_str(), nullptr, 16)};
  }
  return out;
}

// The name a loader's complaint says it could not bind ("" when it names none).
std::string unbound_name(const std::string& why) {
  for (const char* lead : {"undefined symbol: ", "symbol "}) {
    const size_t at = why.find(lead);
    if (at == std::string::npos) continue;
    const size_t from = at + std::strlen(lead);
    size_t to = from;
    while (to < why.size() && why[to] != ' ' && why[to] != ',' && why[to] != '\n' && why[to] != '\'') ++to;
    return why.substr(from, to - from);
  }
  return "";
}

// The first line of the probe's output that starts so ("" when none).
std::string line_starting(const std::string& output, const std::string& lead) {
  for (const std::string& line : lines_of(output))
    if (line.compare(0, lead.size(), lead) == 0) return line;
  return "";
}

// The program linked against a library (a copy under the name it gives itself, in `dir`): "" when GNU
// ld linked it, else its log; the program is `dir`/linked.
std::string link_against(const INPUT& library, const std::string& path, const std::string& dir) {
  const std::string user = elf_link_user(library);
  std::string name = soname_of(path);
  if (name.empty() || name.find('/') != std::string::npos) name = "lib_as_saved.so";
  const std::string copy = dir + "/" + name;
  shell("cp " + quoted_path(path) + " " + quoted_path(copy));
  int st = 0;
  const std::string log = shell("gcc -m32 -no-pie -fuse-ld=bfd -o " + quoted_path(dir + "/linked") + " " + quoted_path(user) + " " +
                                    quoted_path(copy),
                                &st);
  return st == 0 ? "" : log.empty() ? "status " + std::to_string(st) : log;
}

std::optional<std::string> run_linked(const std::string& dir) {
  INPUT program;
  program.kind = "exe";
  program.run = "host";
  program.libs = dir;
  return run_program(program, dir + "/linked", dir);
}

// The library's exports the model holds, read as they stand (null when the model has no dynamic
// symbols); a file read without section headers has its dynamic linking information read first.
std::vector<EXPORT> input_exports(const std::string& path) {
  OBJECT_FILE* f = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  std::vector<EXPORT> out;
  if (f && f->format() == OFF_ELF) {
    ELF_FILE* e = f->ELF_api();
    if (e->segment_table()->segment_type(PT_DYNAMIC, 0)) e->dynamic_db();
    out = exports_of(f);
  }
  delete f;
  return out;
}

}  // namespace

bool llvm_unwind_complaint(const std::string& line) {
  for (const char* t : {"unwind", "EHABI", "exidx", "ARM.extab", "personality", "eh_frame", "entry instructions", "CIE", "FDE"})
    if (line.find(t) != std::string::npos) return true;
  return false;
}

std::vector<std::string> llvm_readelf_news(const std::string& path, const BASELINE& base) {
  const auto known = base.consumers.find("llvm-readelf");
  const std::vector<std::string> before = known == base.consumers.end() ? std::vector<std::string>() : lines_of(known->second);
  std::vector<std::string> news;
  for (const std::string& line : llvm_readelf_complaints(path))
    if (!holds(before, line) && !holds(news, line)) news.push_back(line);
  return news;
}

void elf_consumers_baseline(const INPUT& in, BASELINE& b, const std::string& dir) {
  if (in.format != "elf") return;
  b.consumers["llvm-readelf"] = joined(llvm_readelf_complaints(in.path));
  if (in.kind != "so") return;
  std::vector<std::string> keys;
  for (const EXPORT& x : input_exports(in.path)) keys.push_back(x.key);
  b.consumers["exports"] = joined(keys);
  b.consumers["imports"] = joined(imports_of(in.path));
  if (in.machine == "i386") {
    const std::string d = dir + "/consumers";
    shell("mkdir -p " + quoted_path(d));
    if (const std::optional<std::string> out = probe_loader(in.path, keys, d)) b.consumers["loader"] = *out;
  }
  if (!elf_link_user(in).empty()) {
    const std::string d = dir + "/link";
    shell("mkdir -p " + quoted_path(d));
    std::string log = link_against(in, in.path, d);
    // GNU ld links against no file without section headers: a program linked against the saved
    // library runs as one linked against the library the input was stripped from.
    const std::string origin = in.path.substr(0, in.path.size() - 5);
    if (!log.empty() && in.path.size() > 5 && in.path.compare(in.path.size() - 5, 5, "_nosh") == 0 && file_bytes(origin))
      log = link_against(in, origin, d).empty() ? "" : log;
    const std::optional<std::string> out = log.empty() ? run_linked(d) : std::nullopt;
    b.consumers["link"] = log.empty() ? "links\n" + out.value_or("") : "fails\n" + log;
  }
}

std::vector<std::string> loader_judgement(const INPUT& /*in*/, const BASELINE& base, OFE::OBJECT_FILE* model, const std::string& path,
                                          const std::string& dir, bool meaning_kept, std::vector<std::string>* notes) {
  std::vector<std::string> findings;
  const auto before = base.consumers.find("loader");
  if (!model || before == base.consumers.end()) return findings;
  const std::vector<EXPORT> exports = exports_of(model);
  std::vector<std::string> keys, names;
  std::map<std::string, unsigned> count;
  for (const EXPORT& x : exports) {
    if (!count[x.key]++) keys.push_back(x.key);
    names.push_back(x.name);
  }
  // What the input exported that the model exports by no name (deleted, renamed, left undefined):
  // the library no longer has it.
  std::vector<std::string> gone;
  const auto was = base.consumers.find("exports");
  for (const std::string& k : was == base.consumers.end() ? std::vector<std::string>() : lines_of(was->second))
    if (!holds(names, k.substr(0, k.find('@'))) && !holds(gone, k)) gone.push_back(k);
  // Each export under each version the library defines but the export's own (the base one aside):
  // none is found (a version definition that took the base's place gives every symbol its version).
  std::vector<std::string> foreign;
  for (const std::string& v : defined_versions(model))
    for (const EXPORT& x : exports)
      if (x.key != x.name + "@" + v && !count.count(x.name + "@" + v) && !holds(foreign, x.name + "@" + v) && foreign.size() < 64)
        foreign.push_back(x.name + "@" + v);
  std::vector<std::string> asked = keys;
  asked.insert(asked.end(), gone.begin(), gone.end());
  asked.insert(asked.end(), foreign.begin(), foreign.end());
  const std::optional<std::string> out = probe_loader(path, asked, dir);
  if (!out) return findings;
  const bool input_loads_now = before->second.compare(0, 9, "loads now") == 0;
  const bool input_loads = input_loads_now || line_starting(before->second, "does not load:").empty();
  // A library that no longer loads, or not with RTLD_NOW: a finding where the edits kept what it
  // does, or where the loader could not bind a name the model exports.
  const std::string not_now = line_starting(*out, "does not load now: "), not_at_all = line_starting(*out, "does not load: ");
  const bool crashed = out->find("(status ") != std::string::npos;
  auto held = [&](const std::string& why) {
    const std::string name = unbound_name(why);
    return meaning_kept || (!name.empty() && holds(names, name));
  };
  if ((crashed || !not_at_all.empty()) && input_loads) {
    const std::string why = crashed ? *out : not_at_all;
    if (held(why))
      findings.push_back("the library no longer loads: " + why);
    else if (notes)
      notes->push_back("loader: a library that no longer loads after edits that change what it does (not judged)");
    return findings;
  }
  if (crashed || !not_at_all.empty()) return findings;
  if (!not_now.empty() && input_loads_now) {
    if (held(not_now))
      findings.push_back("the library no longer loads with RTLD_NOW: " + not_now.substr(19));
    else if (notes)
      notes->push_back("loader: a library that no longer loads with RTLD_NOW after edits that change what it does (not judged)");
  }
  const std::map<std::string, FOUND> found = probe_answers(*out);
  for (const EXPORT& x : exports) {
    const auto f = found.find(x.key);
    if (f == found.end() || f->second.where == "none") {
      findings.push_back("the export " + x.key + " is not found (dl" + (x.key.find('@') == std::string::npos ? "sym" : "vsym") + ")");
      continue;
    }
    if (!x.placed || count[x.key] > 1) continue;
    const unsigned long got = x.absolute ? f->second.address : f->second.offset;
    if ((got & 0xffffffffu) != (x.value & 0xffffffffu))
      findings.push_back("the export " + x.key + " is found at " + word(got) + (x.absolute ? "" : " from the library's base") +
                         " (" + f->second.where + "), not at its value " + word(x.value) + (x.absolute ? " (absolute)" : ""));
  }
  for (const std::string& k : gone) {
    const auto f = found.find(k);
    if (f != found.end() && f->second.where == "here")
      findings.push_back("the library still exports " + k + ", which the edits took out of its dynamic symbols");
  }
  for (const std::string& k : foreign) {
    const auto f = found.find(k);
    if (f != found.end() && f->second.where != "none" && f->second.where != "elsewhere")
      findings.push_back("dlvsym finds " + k + ", a version the symbol does not have");
  }
  return findings;
}

std::vector<std::string> link_judgement(const INPUT& in, const BASELINE& base, OFE::OBJECT_FILE* model, const std::string& path,
                                        const std::string& dir, bool meaning_kept, std::vector<std::string>* notes) {
  std::vector<std::string> findings;
  const auto before = base.consumers.find("link");
  if (!model || before == base.consumers.end() || elf_link_user(in).empty()) return findings;
  const bool input_links = before->second.compare(0, 6, "links\n") == 0;
  const std::string log = link_against(in, path, dir);
  if (!input_links) {
    if (notes) notes->push_back(log.empty() ? "GNU ld: links against the saved library, not against the input"
                                            : "GNU ld: links against neither the input nor the saved library");
    return findings;
  }
  const std::string b = file_bytes(path).value_or("");
  if (!log.empty() && b.size() > 52 && b[48] == 0 && b[49] == 0) {
    if (notes) notes->push_back("GNU ld: links against no library saved without section headers");
    return findings;
  }
  if (!log.empty()) {
    // The link may fail where the edits changed what the library imports (a name or version the C
    // library does not define), or took out what the program uses.
    const auto imports = base.consumers.find("imports");
    const bool imports_kept = imports != base.consumers.end() && imports->second == joined(imports_of(path));
    std::vector<std::string> names;
    for (const EXPORT& x : exports_of(model))
      if (!x.hidden) names.push_back(x.name);
    bool uses_kept = true;
    for (const std::string& used : undefined_in(elf_link_user(in)))
      if (!holds(names, used) && base.consumers.count("exports") && base.consumers.at("exports").find(used) != std::string::npos)
        uses_kept = false;
    if (imports_kept && uses_kept)
      findings.push_back("a program no longer links against the library: " + log);
    else if (notes)
      notes->push_back("GNU ld: no longer links after edits of what the library imports or of what the program uses (not judged)");
    return findings;
  }
  if (!meaning_kept) return findings;
  const std::string expected = before->second.substr(6);
  const std::optional<std::string> out = run_linked(dir);
  if (out && *out != expected)
    findings.push_back("the program linked against the library prints other output:\n--- expected\n" + expected + "--- got\n" + *out);
  return findings;
}

}  // namespace editfuzz
