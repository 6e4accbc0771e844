// The VX-COFF edit fuzzer: random sequences of edits through the object-file model on VX-COFF files
// of versions 1 to 3 in both byte orders (editfuzz.h).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_group.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "tests/editfuzz/corpus.h"
#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/model_view.h"
#include "tests/editfuzz/of_session.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"

using namespace OFE;

namespace editfuzz {
namespace {

class VX_SESSION : public OF_SESSION {
 public:
  VX_SESSION(const INPUT& in, const BASELINE& base, const std::string& d) : OF_SESSION(in, base, d) {}

  VXCOFF_FILE* vx() const { return of ? of->VXCOFF_api() : nullptr; }
  int version() const { return of ? of->format_version() : 0; }
  // A name no symbol or section of the file has yet; section names stay within the 8 characters
  // versions 1 and 2 hold.
  std::string fresh(const char* prefix) { return prefix + std::to_string(++names_); }
  bool program() const { return input.run == "simulator"; }

 protected:
  void judge_peers(const std::string& path) override;

 private:
  unsigned names_ = 0;
};

VXCOFF_SECTION* section_named(OBJECT_FILE* f, const std::string& name) {
  return static_cast<VXCOFF_SECTION*>(f->section_table()->section_name(name.c_str()));
}

VXCOFF_SECTION* section_at(VX_SESSION& s, const std::string& index) {
  if (!s.editable()) return nullptr;
  OF_SECTION_TABLE* t = s.of->section_table();
  const unsigned long i = number(index);
  OF_SECTION* x = i < t->scnnum() ? t->section(static_cast<unsigned>(i)) : nullptr;
  return x && !t->is_deleted(x) ? static_cast<VXCOFF_SECTION*>(x) : nullptr;
}

// Sections the library finds by what they are (groups, build attributes): the harness edits them
// through their tables.
bool plain(OF_SECTION* x) {
  VXCOFF_SECTION* v = static_cast<VXCOFF_SECTION*>(x);
  return !v->is_group_flag() && !v->is_build_attr();
}

// The group a group section holds (null for any other section).
VXCOFF_GROUP_TABLE* group_of(OF_SECTION* x) {
  VXCOFF_SECTION* v = static_cast<VXCOFF_SECTION*>(x);
  return v->is_group_flag() ? v->group_table_api() : nullptr;
}

// A section index: one that exists (passing `keep`), now and then one past the end.
bool draw_section(VX_SESSION& s, RNG& rng, ARGS& args, const std::function<bool(VXCOFF_SECTION*)>& keep) {
  if (!s.editable()) return false;
  const std::vector<unsigned> secs =
      sections_where(s.of, [&keep](OF_SECTION* x) { return plain(x) && keep(static_cast<VXCOFF_SECTION*>(x)); });
  if (secs.empty()) return false;
  args = {word(rng.percent(5) ? s.of->section_table()->scnnum() + 1 : rng.pick(secs))};
  return true;
}

// Symbols whose names and places the scopes of the debug information do not depend on (".bf" and
// ".ef" pair by name, ".file" starts the list).
// Sections the loader reads by name although it does not copy them (the records that initialise
// data, the program's arguments).
bool read_by_loader(OF_SECTION* x) {
  const std::string n = x->name();
  return x->loaded() || n == ".cinit" || n == ".args";
}

bool plain_symbol(VXCOFF_SYMBOL* y) {
  const int c = y->storage_class();
  return y->name()[0] != '.' && (c == C_EXT || c == C_STAT || c == C_LABEL || c == C_EXTDEF || c == C_STATLAB ||
                                 c == C_EXTLAB);
}

bool draw_symbol(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  VXCOFF_SYMBOL_TABLE* t = s.vx()->vx_symbol_table();
  std::vector<unsigned> slots;
  for (unsigned i : live_symbols(t, 0))
    if (plain_symbol(t->vx_symbol(i))) slots.push_back(i);
  if (slots.empty()) return false;
  args = {word(rng.percent(5) ? t->symnum() + 1 : rng.pick(slots))};
  return true;
}

VXCOFF_SYMBOL* symbol_at(VX_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return nullptr;
  VXCOFF_SYMBOL_TABLE* t = s.vx()->vx_symbol_table();
  const unsigned long i = number(a[0]);
  if (i >= t->symnum() || t->is_deleted(static_cast<unsigned>(i))) return nullptr;
  VXCOFF_SYMBOL* y = t->vx_symbol(static_cast<unsigned>(i));
  return y && plain_symbol(y) ? y : nullptr;
}

void expect_symbol(VX_SESSION& s, const SYMBOL_FACTS& f) {
  s.expect("sym " + f.name, [f](OBJECT_FILE* back) { return symbol_found(back->symbol_table(), f); });
}

// What the read-back finds of a symbol just edited (renamed, given a value). A symbol whose section
// was deleted is settled by the save: a local one goes, and so does a function with its scope, any
// other is left undefined.
void expect_edited_symbol(VX_SESSION& s, VXCOFF_SYMBOL* y) {
  const std::string name = y->name();
  if (!y->refs_section() || y->section()) {
    expect_symbol(s, {"symbols", name, section_name_of(y), y->value(), y->binding()});
    return;
  }
  if (y->binding() != OFSB_LOCAL && y->derived_type(1) != DT_FCN) {
    expect_symbol(s, {"symbols", name, "*UND*", y->value(), y->binding()});
    return;
  }
  if (count_named(s.of->symbol_table(), name) == 1)
    s.expect("sym " + name, [name](OBJECT_FILE* back) -> std::string {
      return count_named(back->symbol_table(), name)
                 ? "symbol \"" + name + "\" of a deleted section is still there"
                 : "";
    });
}

// ---------------------------------------------------------------- symbols

// symadd NAME SECTION VALUE BINDING
bool draw_symadd(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  const std::vector<unsigned> secs = sections_where(s.of, plain);
  std::string sec = "*ABS*";
  unsigned long value = rng.below(0x1000);
  if (!secs.empty() && !rng.percent(15)) {
    OF_SECTION* x = s.of->section_table()->section(rng.pick(secs));
    sec = x->name();
    value = x->run_addr() + (x->size() ? rng.below(static_cast<unsigned>(x->size())) : 0);
  } else if (rng.percent(30)) {
    sec = "*UND*";
    value = 0;
  }
  args = {word(s.fresh(rng.percent(30) ? "_ef_" : "_ef_a_symbol_with_a_long_name_")), word(sec), word(value),
          rng.percent(50) ? "1" : "2"};
  return true;
}

void apply_symadd(VX_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.size() < 4) return;
  const std::string name = unword(a[0]), sec = unword(a[1]);
  OF_SECTION* x = sec == "*ABS*" || sec == "*UND*" ? nullptr : section_named(s.of, sec);
  if (!x && sec != "*ABS*" && sec != "*UND*") return;
  const int binding = static_cast<int>(number(a[3]));
  OF_SYMBOL* y = s.of->symbol_table()->new_symbol();
  y->set_name(name.c_str());
  y->set_binding(binding);
  if (x) {
    y->set_section(x);
  } else {
    y->set_kind(sec == "*ABS*" ? OFSK_ABSOLUTE : OFSK_UNDEFINED);
  }
  y->set_value(number(a[2]));
  s.undoable({{"symdel", {word(y->id())}}});
  expect_symbol(s, {"symbols", name, sec, number(a[2]), binding});
}

// symren SLOT NAME
bool draw_symren(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_symbol(s, rng, args)) return false;
  args.push_back(word(s.fresh(rng.percent(50) ? "_ef_ren_" : "_ef_a_much_longer_name_for_a_renamed_symbol_")));
  return true;
}

void apply_symren(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SYMBOL* y = symbol_at(s, a);
  if (!y || a.size() < 2) return;
  // The loader finds the C I/O buffer, its entry and the exit by name.
  s.may_change_meaning();
  const std::string old = y->name(), name = unword(a[1]);
  y->set_name(name.c_str());
  s.undoable({{"symren", {a[0], word(old)}}});
  s.forget("sym " + old);
  s.forget("reloc ");  // what named it, or its section
  expect_edited_symbol(s, y);
}

// symdel SLOT
void apply_symdel(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SYMBOL* y = symbol_at(s, a);
  if (!y) return;
  s.may_change_meaning();
  const std::string name = y->name();
  OF_SYMBOL_TABLE* t = s.of->symbol_table();
  const bool unique = !name.empty() && count_named(t, name) == 1, used = symbol_used_by_relocs(s.of, y);
  // A group loses its signature: the save refuses it, and deleting the group mends it.
  std::vector<OP> undo;
  for (unsigned g : sections_where(s.of, [y](OF_SECTION* x) { return group_of(x) && group_of(x)->symbol() == y; }))
    undo.push_back({"grpdel", {word(g)}});
  t->delete_symbol(y->id());
  s.undoable(undo, "symdel-signature");
  s.forget("sym " + name);
  s.forget("reloc ");  // what named it, or its section
  if (unique && !used)
    s.expect("sym " + name, [name](OBJECT_FILE* back) -> std::string {
      return count_named(back->symbol_table(), name) ? "the deleted symbol \"" + name + "\" is still there" : "";
    });
}

// symval SLOT VALUE
bool draw_symval(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_symbol(s, rng, args)) return false;
  args.push_back(word(rng.percent(70) ? rng.below(0x20000) : static_cast<unsigned long>(rng.next() & 0xffffffffu)));
  return true;
}

void apply_symval(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SYMBOL* y = symbol_at(s, a);
  if (!y || a.size() < 2) return;
  s.may_change_meaning();
  s.undoable({{"symval", {a[0], word(y->value())}}});
  y->set_value(number(a[1]));
  expect_edited_symbol(s, y);
}

// ---------------------------------------------------------------- sections

// secadd NAME SIZE FILL: a section no loader copies (STYP_COPY), or a group (versions that hold
// groups refuse them otherwise).
bool draw_secadd(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  const bool long_name = s.version() == 3 && rng.percent(30);
  args = {word(s.fresh(long_name ? ".ef_a_long_section_name_" : ".ef")), word(rng.below(200)), word(rng.below(256))};
  return true;
}

void apply_secadd(VX_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.size() < 3) return;
  const std::string name = unword(a[0]);
  std::string bytes(number(a[1]), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(number(a[2]) + i * 7);
  OF_SECTION* x = s.of->section_table()->new_section(name.c_str());
  if (!x) return;
  x->set_data();
  x->set_allocated(false);
  if (!bytes.empty()) x->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
  s.undoable({{"secdel", {word(x->id())}}});
  // Versions 1 and 2 hold names of up to 8 characters.
  const std::string kept = s.version() == 3 ? name : name.substr(0, 8);
  s.expect("sec " + kept, [kept, bytes](OBJECT_FILE* back) -> std::string {
    OF_SECTION* y = back->section_table()->section_name(kept.c_str());
    if (!y) return "no section \"" + kept + "\"";
    return section_bytes(y) == bytes ? "" : "section \"" + kept + "\" holds other bytes";
  });
}

// secren INDEX NAME
bool draw_secren(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_section(s, rng, args, [](VXCOFF_SECTION*) { return true; })) return false;
  args.push_back(word(s.fresh(s.version() == 3 && rng.percent(40) ? ".ef_a_long_section_name_" : ".ef")));
  return true;
}

void apply_secren(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = section_at(s, a.empty() ? "" : a[0]);
  if (!x || !plain(x) || a.size() < 2) return;
  if (read_by_loader(x)) s.may_change_meaning();
  const std::string old = x->name(), name = unword(a[1]);
  const std::string kept = s.version() == 3 ? name : name.substr(0, 8);
  x->set_name(name.c_str());
  s.undoable({{"secren", {a[0], word(old)}}});
  s.forget("sec " + old);
  s.forget("sym ");
  s.forget("reloc ");  // what named it, or its section
  const unsigned long run = x->run_addr(), size = x->size();
  s.expect("sec " + kept, [kept, run, size](OBJECT_FILE* back) -> std::string {
    OF_SECTION* y = back->section_table()->section_name(kept.c_str());
    if (!y) return "no section \"" + kept + "\"";
    return y->run_addr() == run && y->size() == size ? "" : "section \"" + kept + "\" moved or changed its size";
  });
}

// secdel INDEX: in a program, a section the loader does not copy.
bool draw_secdel(VX_SESSION& s, RNG& rng, ARGS& args) {
  const bool program = s.program();
  return draw_section(s, rng, args, [program](VXCOFF_SECTION* x) { return !program || !read_by_loader(x); });
}

void apply_secdel(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = section_at(s, a.empty() ? "" : a[0]);
  if (!x || !plain(x)) return;
  if (read_by_loader(x)) s.may_change_meaning();
  const std::string name = x->name();
  const bool unique = sections_where(s.of, [&name](OF_SECTION* y) { return name == y->name(); }).size() == 1;
  s.of->section_table()->delete_section(x->id());
  s.forget("sec " + name);
  s.forget("sym ");
  s.forget("reloc ");  // what named it, or its section
  if (unique)
    s.expect("sec " + name, [name](OBJECT_FILE* back) -> std::string {
      return back->section_table()->section_name(name.c_str()) ? "the deleted section \"" + name + "\" is still there"
                                                                : "";
    });
}

// grpdel INDEX: a group section, its members left in the file outside any group.
bool draw_grpdel(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  const std::vector<unsigned> groups = sections_where(s.of, [](OF_SECTION* x) { return group_of(x) != nullptr; });
  if (groups.empty()) return false;
  args = {word(rng.pick(groups))};
  return true;
}

void apply_grpdel(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = section_at(s, a.empty() ? "" : a[0]);
  if (!x || !group_of(x)) return;
  const std::string name = x->name();
  auto groups_named = [name](OBJECT_FILE* f) {
    return sections_where(f, [&name](OF_SECTION* y) { return group_of(y) && name == y->name(); }).size();
  };
  const size_t left = groups_named(s.of) - 1;
  s.of->section_table()->delete_section(x->id());
  s.forget("sec " + name);
  // (Groups of one name may leave with the save, those left without members.)
  s.expect("group " + name, [name, left, groups_named](OBJECT_FILE* back) -> std::string {
    return groups_named(back) > left ? "the deleted group \"" + name + "\" is still there" : "";
  });
}

// secload INDEX ADDRESS: a new load address, onto another section's memory or somewhere free. The
// loader writes each section at its load address: code whose load address moved is not where it
// runs.
bool draw_secload(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_section(s, rng, args, [](VXCOFF_SECTION* x) { return x->loaded(); })) return false;
  const std::vector<unsigned> others = sections_where(s.of, [](OF_SECTION* x) { return x->loaded(); });
  unsigned long to = 0x00800000 + rng.below(0x100) * 0x100;
  if (!others.empty() && rng.percent(50)) to = s.of->section_table()->section(rng.pick(others))->load_addr();
  args.push_back(word(to));
  return true;
}

void apply_secload(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = section_at(s, a.empty() ? "" : a[0]);
  if (!x || !plain(x) || a.size() < 2) return;
  s.may_change_meaning();
  s.undoable({{"secload", {a[0], word(x->load_addr())}}});
  x->set_load_addr(number(a[1]));
  const std::string name = x->name();
  const unsigned long to = number(a[1]);
  s.expect("load " + name, [name, to](OBJECT_FILE* back) -> std::string {
    OF_SECTION* y = back->section_table()->section_name(name.c_str());
    if (!y) return "";
    return y->load_addr() == to ? "" : "section \"" + name + "\" loads at " + word(y->load_addr()) + ", not " + word(to);
  });
}

// secflag INDEX SET|CLEAR BIT: flags a loader does not look at.
bool draw_secflag(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_section(s, rng, args, [](VXCOFF_SECTION*) { return true; })) return false;
  static const unsigned long bits[] = {STYP_CLINK, STYP_PASS, STYP_PADDED, STYP_BLOCK};
  args.push_back(rng.percent(60) ? "set" : "clear");
  args.push_back(word(bits[rng.below(4)]));
  return true;
}

void apply_secflag(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = section_at(s, a.empty() ? "" : a[0]);
  if (!x || !plain(x) || a.size() < 3) return;
  const unsigned long bit = number(a[2]);
  // Versions 1 and 2 hold 16 bits of flags.
  if (bit != STYP_CLINK && bit != STYP_PASS && bit != STYP_PADDED && bit != STYP_BLOCK) return;
  if (s.version() < 3 && bit > 0xffff) return;
  s.undoable({{"secflag", {a[0], x->flags() & bit ? "set" : "clear", a[2]}}});
  if (a[1] == "set") {
    x->set_flags(bit);
  } else {
    x->clear_flags(bit);
  }
  const std::string name = x->name();
  const bool on = a[1] == "set";
  s.expect("flag " + name + " " + a[2], [name, bit, on](OBJECT_FILE* back) -> std::string {
    VXCOFF_SECTION* y = section_named(back, name);
    if (!y) return "";
    return ((y->flags() & bit) != 0) == on ? "" : "section \"" + name + "\" flag " + word(bit) + (on ? " clear" : " set");
  });
}

// ---------------------------------------------------------------- relocations

// The relocation table of a section (none when it has no entries).
OF_RELOC_TABLE* relocs_of(OF_SECTION* x) { return x && x->reloc_table_num() ? x->reloc_table(0) : nullptr; }

// The live entries of a section's relocation table, by index.
std::vector<unsigned> live_relocs(OF_SECTION* x) {
  std::vector<unsigned> out;
  OF_RELOC_TABLE* t = relocs_of(x);
  for (unsigned j = 0; t && j < t->relnum(); ++j)
    if (!t->is_deleted(j) && t->reloc(j)) out.push_back(j);
  return out;
}

// A relocation as the read-back finds it: the section, its address, type number and symbol name.
struct VX_RELOC_FACTS {
  std::string section;
  unsigned long offset, type;
  std::string symbol;
};

VX_RELOC_FACTS facts_of(OF_SECTION* x, OF_RELOC* r) {
  OF_SYMBOL* y = r->symbol();
  return {x->name(), r->offset(), r->type() ? static_cast<unsigned long>(r->type()->number) : 0, y ? y->name() : ""};
}

unsigned count_relocs(OBJECT_FILE* f, const VX_RELOC_FACTS& want) {
  unsigned n = 0;
  for (unsigned i : sections_where(f, [&want](OF_SECTION* x) { return want.section == x->name(); }))
    for (unsigned j : live_relocs(f->section_table()->section(i))) {
      const VX_RELOC_FACTS got = facts_of(f->section_table()->section(i), relocs_of(f->section_table()->section(i))->reloc(j));
      n += got.offset == want.offset && got.type == want.type && got.symbol == want.symbol;
    }
  return n;
}

// The read-back holds the relocation (or, `gone`, none like it), when it can tell it from others:
// its symbol's name and its section's are their own.
void expect_reloc(VX_SESSION& s, const VX_RELOC_FACTS& f, bool gone) {
  const std::string key = "reloc " + f.section + " " + word(f.offset) + " " + word(f.type) + " " + f.symbol;
  s.forget(key);
  if (f.symbol.empty() || count_named(s.of->symbol_table(), f.symbol) != 1) return;
  if (sections_where(s.of, [&f](OF_SECTION* x) { return f.section == x->name(); }).size() != 1) return;
  if (count_relocs(s.of, f) != (gone ? 0u : 1u)) return;
  s.expect(key, [f, gone](OBJECT_FILE* back) -> std::string {
    const unsigned n = count_relocs(back, f);
    if (gone ? n == 0 : n == 1) return "";
    return std::string(gone ? "the deleted " : "no ") + "relocation of \"" + f.section + "\" at " + word(f.offset) + " type " +
           word(f.type) + " symbol \"" + f.symbol + "\"" + (gone ? " is still there" : "");
  });
}

// A section with relocations and one of them, or, `any`, a section with initialized bytes.
bool draw_reloc(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_section(s, rng, args, [](VXCOFF_SECTION* x) { return !live_relocs(x).empty(); })) return false;
  const std::vector<unsigned> live = live_relocs(section_at(s, args[0]));
  args.push_back(word(live.empty() || rng.percent(5) ? 0xffff : rng.pick(live)));
  return true;
}

OF_RELOC* reloc_at(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = a.size() >= 2 ? section_at(s, a[0]) : nullptr;
  OF_RELOC_TABLE* t = x && plain(x) ? relocs_of(x) : nullptr;
  const unsigned long j = a.size() >= 2 ? number(a[1]) : 0;
  return t && j < t->relnum() && !t->is_deleted(static_cast<unsigned>(j)) ? t->reloc(static_cast<unsigned>(j)) : nullptr;
}

// reladd SECTION TYPE OFFSET SYMBOL: a relocation of a section that has some, of a type and at a
// place one of them has (a field the type fits), against a symbol.
bool draw_reladd(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_reloc(s, rng, args)) return false;
  OF_RELOC* like = reloc_at(s, args);
  ARGS sym;
  if (!like || !like->type() || !draw_symbol(s, rng, sym)) return false;
  args = {args[0], word(static_cast<unsigned long>(like->type()->number)), word(like->offset()), sym[0]};
  return true;
}

void apply_reladd(VX_SESSION& s, const ARGS& a) {
  VXCOFF_SECTION* x = a.size() >= 4 ? section_at(s, a[0]) : nullptr;
  VXCOFF_SYMBOL* y = x ? symbol_at(s, {a[3]}) : nullptr;
  OF_RELOC_TYPE* type = y ? s.of->machine_reloc_type(number(a[1])) : nullptr;
  if (!type || !plain(x) || live_relocs(x).empty()) return;
  s.may_change_meaning();
  OF_RELOC* r = x->new_reloc(false);
  if (!r) return;
  r->set_type(type);
  r->set_offset(number(a[2]));
  r->set_symbol(y);
  s.undoable({{"reldel", {a[0], word(r->id())}}});
  expect_reloc(s, facts_of(x, r), false);
}

// reldel SECTION INDEX
void apply_reldel(VX_SESSION& s, const ARGS& a) {
  OF_RELOC* r = reloc_at(s, a);
  if (!r) return;
  s.may_change_meaning();
  OF_SECTION* x = section_at(s, a[0]);
  const VX_RELOC_FACTS f = facts_of(x, r);
  r->delete_reloc();
  expect_reloc(s, f, true);
}

// relmove SECTION INDEX OFFSET: a relocation moved to the place of another of its section.
bool draw_relmove(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!draw_reloc(s, rng, args)) return false;
  const std::vector<unsigned> live = live_relocs(section_at(s, args[0]));
  OF_RELOC* to = live.empty() ? nullptr : relocs_of(section_at(s, args[0]))->reloc(rng.pick(live));
  if (!to) return false;
  args.push_back(word(to->offset()));
  return true;
}

void apply_relmove(VX_SESSION& s, const ARGS& a) {
  OF_RELOC* r = a.size() >= 3 ? reloc_at(s, a) : nullptr;
  if (!r) return;
  s.may_change_meaning();
  OF_SECTION* x = section_at(s, a[0]);
  const VX_RELOC_FACTS was = facts_of(x, r);
  s.undoable({{"relmove", {a[0], a[1], word(r->offset())}}});
  r->set_offset(number(a[2]));
  s.forget("reloc " + was.section + " " + word(was.offset) + " " + word(was.type) + " " + was.symbol);
  expect_reloc(s, facts_of(x, r), false);
}

// ---------------------------------------------------------------- the header

// stamp SECONDS: the time stamp, which nothing runs by.
bool draw_stamp(VX_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.editable()) return false;
  args = {word(1 + rng.below(0x7fffffff))};
  return true;
}

void apply_stamp(VX_SESSION& s, const ARGS& a) {
  if (!s.editable() || a.empty()) return;
  if (s.of->time_stamp()) s.undoable({{"stamp", {word(static_cast<unsigned long>(s.of->time_stamp()))}}});
  s.of->set_time_stamp(static_cast<long>(number(a[0])));
  const long t = static_cast<long>(number(a[0]));
  s.expect("stamp", [t](OBJECT_FILE* back) -> std::string {
    return back->time_stamp() == t ? "" : "time stamp " + std::to_string(back->time_stamp()) + ", not " + std::to_string(t);
  });
}

// ---------------------------------------------------------------- Varnel's reading

// A file of version 3 (VX-COFF's version 3 is the COFF version 2 of Varnel's library) as a reader
// sees it: each section (name, flags, addresses, page, size in bytes and bytes), relocation (the
// section, address, type and, for the types that name one, the symbol), line number (the section,
// the function of a function's first entry, else the line and address) and symbol (name, value,
// section, type, storage class, auxiliary entries), in the order the file holds them.
std::vector<std::string> varnel_lines(const std::string& path) {
  using namespace VARNEL;
  std::vector<std::string> out;
  COFF_FILE f(true);
  if (f.open(path.c_str(), false) != 0) return {"(Varnel's reader cannot open the file)"};
  SLIST list;
  f.sections(list);
  std::vector<COFF_SECTION*> sections;
  for (SLIST::NODE* n = list.begin(); n; n = n->next) sections.push_back(COFF_FILE::section_of(n));
  char text[200];
  for (COFF_SECTION* x : sections) {
    const std::string name = x->section_name();
    std::string bytes;
    if (x->has_raw_data() && x->data_size()) bytes = std::string(reinterpret_cast<const char*>(x->raw_data()), x->data_size());
    std::snprintf(text, sizeof text, "section %s flags=%lx paddr=%lx vaddr=%lx page=%u size=%lx", name.c_str(),
                  static_cast<unsigned long>(x->flags()), static_cast<unsigned long>(x->paddr()),
                  static_cast<unsigned long>(x->vaddr()), static_cast<unsigned>(x->page()),
                  static_cast<unsigned long>(x->data_size()));
    out.push_back(text + (bytes.empty() ? std::string() : " bytes=" + digest(bytes)));
    for (SLIST::NODE* n = x->relocs().begin(); n; n = n->next) {
      COFF_RELOC* r = static_cast<COFF_RELOC*>(n->item);
      COFF_SYMBOL* y = COFF_RELOC::symbol_class(r->type) ? r->reloc_symbol() : nullptr;
      std::snprintf(text, sizeof text, "reloc of %s at=%lx type=%x sym=", name.c_str(), static_cast<unsigned long>(r->vaddr),
                    r->type);
      out.push_back(text + std::string(y ? y->name() : ""));
    }
    unsigned k = 0;
    for (SLIST::NODE* n = x->lines().begin(); n; n = n->next, ++k) {
      COFF_LNNO* l = static_cast<COFF_LNNO*>(n->item);
      COFF_SYMBOL* y = l->line == 0 ? l->line_symbol() : nullptr;
      std::snprintf(text, sizeof text, "line %s %u line=%u ", name.c_str(), k, l->line);
      out.push_back(text + (l->line == 0 ? "function " + std::string(y ? y->name() : "?") : "at " + word(l->addr)));
    }
  }
  COFF_SYMBOL_TABLE* t = f.symbol_table();
  for (SLIST::NODE* n = t->first(); n; n = t->next(n)) {
    COFF_SYMBOL* y = COFF_SYMBOL_TABLE::symbol_of(n);
    const SYMENT& r = y->record();
    const int scnum = r.scnum;
    std::string in = scnum > 0 && static_cast<size_t>(scnum) <= sections.size() ? sections[scnum - 1]->section_name()
                                                                                : "#" + std::to_string(scnum);
    std::snprintf(text, sizeof text, " value=%lx type=%x class=%u aux=%u in=", static_cast<unsigned long>(r.value), r.type,
                  r.sclass, r.numaux);
    out.push_back("symbol " + std::string(y->name()) + text + in);
  }
  return out;
}

// The same as the object-file library reads it.
std::vector<std::string> library_lines(const std::string& path) {
  std::vector<std::string> out;
  OBJECT_FILE* file = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  VXCOFF_FILE* f = file && file->format() == OFF_VXCOFF ? file->VXCOFF_api() : nullptr;
  if (!f) {
    delete file;
    return {"(the library cannot open the file)"};
  }
  OF_SECTION_TABLE* st = f->section_table();
  OF_SYMBOL_TABLE* symbols = f->symbol_table();
  char text[200];
  for (unsigned i = 0; i < st->scnnum(); ++i) {
    VXCOFF_SECTION* x = static_cast<VXCOFF_SECTION*>(st->section(i));
    const std::string name = x->name();
    VXCOFF_SCNHDR& h = x->section_header();
    const unsigned long size = x->size_in_octets();
    std::snprintf(text, sizeof text, "section %s flags=%lx paddr=%lx vaddr=%lx page=%u size=%lx", name.c_str(), h.flags(),
                  h.paddr(), h.vaddr(), static_cast<unsigned>(h.page()), size);
    const std::string bytes = x->initialized() && h.scnptr() && size ? section_bytes(x) : "";
    out.push_back(text + (bytes.empty() ? std::string() : " bytes=" + digest(bytes)));
    for (unsigned k = 0; k < x->reloc_table_num(); ++k)
      if (OF_RELOC_TABLE* rt = x->reloc_table(k))
        for (unsigned j = 0; j < rt->relnum(); ++j) {
          VXCOFF_RELOC* r = static_cast<VXCOFF_RELOC*>(rt->reloc(j));
          const unsigned type = r->type() ? static_cast<unsigned>(r->type()->number) : 0;
          OF_SYMBOL* y = VARNEL::COFF_RELOC::symbol_class(static_cast<uint16_t>(type)) && r->sym_id() < symbols->symnum()
                             ? symbols->symbol(static_cast<unsigned>(r->sym_id()))
                             : nullptr;
          std::snprintf(text, sizeof text, "reloc of %s at=%lx type=%x sym=", name.c_str(), r->offset(), type);
          out.push_back(text + std::string(y ? y->name() : ""));
        }
    if (VXCOFF_LNNO_TABLE* lt = x->lnnonum() ? x->lnno_table() : nullptr)
      for (unsigned long j = 0; j < lt->lnnonum(); ++j) {
        VXCOFF_LNNO* l = lt->lnno(j);
        if (!l) continue;
        OF_SYMBOL* y = l->is_function() && l->symndx() < symbols->symnum() ? symbols->symbol(static_cast<unsigned>(l->symndx())) : nullptr;
        std::snprintf(text, sizeof text, "line %s %lu line=%u ", name.c_str(), j, l->lnno());
        out.push_back(text + (l->is_function() ? "function " + std::string(y ? y->name() : "?")
                                                : "at " + word(static_cast<unsigned long>(l->symndx()))));
      }
  }
  for (unsigned i = 0; i < symbols->symnum(); i = symbols->next_symbol_id(i)) {
    VXCOFF_SYMBOL* y = static_cast<VXCOFF_SYMBOL*>(symbols->symbol(i));
    if (!y) continue;
    const VXCoff_syment& r = y->syment();
    const int scnum = static_cast<int16_t>(r.n_scnum);
    std::string in = scnum > 0 && static_cast<unsigned>(scnum) <= st->scnnum() ? st->section(static_cast<unsigned>(scnum - 1))->name()
                                                                              : "#" + std::to_string(scnum);
    std::snprintf(text, sizeof text, " value=%lx type=%x class=%u aux=%u in=", static_cast<unsigned long>(r.n_value), r.n_type,
                  static_cast<unsigned>(static_cast<uint8_t>(r.n_sclass)), r.n_numaux);
    out.push_back("symbol " + std::string(y->name()) + text + in);
  }
  delete file;
  return out;
}

void VX_SESSION::judge_peers(const std::string& path) {
  judge_run(path);
  // Varnel's COFF reader, written apart from this library, reads a file of version 3 as it does.
  if (version() != 3) return;
  const std::string differs = varnel_reads_otherwise(path);
  if (!differs.empty()) finding("Varnel's COFF reader reads the saved file otherwise than the library:" + differs);
}

}  // namespace

std::string varnel_reads_otherwise(const std::string& path) {
  std::vector<std::string> mine = library_lines(path), theirs = varnel_lines(path);
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return view_differences(mine, theirs);
}

const RUNNER& vxcoff_runner() {
  static const HARNESS<VX_SESSION> h = [] {
    HARNESS<VX_SESSION> t{"vxcoff", vxcoff_corpus, {}, "save"};
    t.ops = {
        {"symadd", 10, draw_symadd, apply_symadd}, {"symren", 6, draw_symren, apply_symren},
        {"symdel", 5, draw_symbol, apply_symdel},  {"symval", 4, draw_symval, apply_symval},
        {"secadd", 6, draw_secadd, apply_secadd},  {"secren", 5, draw_secren, apply_secren},
        {"secdel", 4, draw_secdel, apply_secdel},  {"secload", 4, draw_secload, apply_secload},
        {"secflag", 4, draw_secflag, apply_secflag}, {"stamp", 2, draw_stamp, apply_stamp},
        {"grpdel", 1, draw_grpdel, apply_grpdel},
        {"reladd", 4, draw_reladd, apply_reladd},  {"reldel", 3, draw_reloc, apply_reldel},
        {"relmove", 3, draw_relmove, apply_relmove},
    };
    for (const OP_KIND<VX_SESSION>& k : of_ops<VX_SESSION>()) t.ops.push_back(k);
    // Each family of operations is drawn in a CTest-sized run (run_main's --every-family).
    t.families = {{"symbols", {"symadd", "symren", "symdel", "symval"}},
                  {"sections", {"secadd", "secren", "secdel", "secload", "secflag", "grpdel"}},
                  {"relocations", {"reladd", "reldel", "relmove"}},
                  {"header", {"stamp"}},
                  {"saves", {"save", "reopen", "reload"}}};
    return t;
  }();
  static const TABLE_RUNNER<VX_SESSION> runner(h);
  return runner;
}

}  // namespace editfuzz
