// The DWARF editor's edit fuzzer: random sequences of the editor's edits on the corpus
// (editfuzz.h): entries made, deleted, moved, copied and retagged, attributes set and deleted, line
// rows and files, call-frame rows and descriptions moved to another section, location and range
// lists, macros, new units, the editor's settings and whole-file clean-ups, and saves of the DWARF
// alone or of the file, with edits after them.
//
// Entries are named by their index in a walk of every unit's tree (the order the editor keeps), so
// that a reproducer replays the same edits. What an edit did is looked for in the saved file by
// the entry's path (unit, then child indexes): an edit that moves entries forgets what was expected
// of paths.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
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
#include "objfile/OBJEDIT04/of_section.h"
#include "tests/editfuzz/corpus.h"
#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/of_session.h"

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

// Every line program, in order.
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

// An entry's path: its unit's place among all units, its root's place, then its place among the
// children at each level ("2/0/5/1").
std::string path_of(DWARF_EDITOR* ed, DW_INFO_DIE* d) {
  std::vector<unsigned> places;
  DW_INFO_DIE* top = d;
  for (; top->parent(); top = top->parent()) {
    unsigned k = 0;
    for (DW_INFO_DIE* c = top->parent()->children(); c && c != top; c = c->next_sib()) ++k;
    places.push_back(k);
  }
  const std::vector<DW_INFO_DIE*>& roots = top->cu()->roots();
  places.push_back(static_cast<unsigned>(std::find(roots.begin(), roots.end(), top) - roots.begin()));
  const std::vector<DW_INFO_CU*> units = all_units(ed);
  places.push_back(static_cast<unsigned>(std::find(units.begin(), units.end(), top->cu()) - units.begin()));
  std::string out;
  for (auto it = places.rbegin(); it != places.rend(); ++it) out += (out.empty() ? "" : "/") + std::to_string(*it);
  return out;
}

DW_INFO_DIE* die_at_path(DWARF_EDITOR* ed, const std::string& path) {
  std::vector<unsigned> places;
  for (size_t start = 0; start < path.size();) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    places.push_back(static_cast<unsigned>(std::stoul(path.substr(start, slash - start))));
    start = slash + 1;
  }
  const std::vector<DW_INFO_CU*> units = all_units(ed);
  if (places.size() < 2 || places[0] >= units.size() || places[1] >= units[places[0]]->roots().size()) return nullptr;
  DW_INFO_DIE* d = units[places[0]]->roots()[places[1]];
  for (size_t i = 2; i < places.size() && d; ++i) {
    DW_INFO_DIE* c = d->children();
    for (unsigned k = 0; c && k < places[i]; ++k) c = c->next_sib();
    d = c;
  }
  return d;
}

// What an attribute holds, independent of its form: numbers, texts, the path of the entry named,
// the bytes of a block, the address entries of a list (base-address and end entries aside).
std::string value_text(DWARF_EDITOR* ed, DW_INFO_DIE::ATTR* a) {
  char buf[64];
  switch (a->value_class) {
    case AV_STRING: return std::string("s:") + (a->string() ? a->string() : "");
    case AV_DIEREF: return "r:" + (a->die() ? path_of(ed, a->die()) : std::string("none"));
    case AV_BLOCK: {
      // (An expression that names entries is written with their offsets of the day.)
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

// The text of one line row, the fields an edit sets (of an end-of-sequence row, which takes the
// rest from the row before it, its address).
std::string row_text(const Dwarf32_LState& r) {
  char buf[128];
  if (r.end_sequence) {
    std::snprintf(buf, sizeof buf, "%llx end", static_cast<unsigned long long>(r.address));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%llx f%u l%d c%u s%u%s", static_cast<unsigned long long>(r.address), r.file, r.line,
                r.column, r.is_stmt, r.end_sequence ? " end" : "");
  return buf;
}

// A file's DWARF read anew, for the checks of the saved file.
struct READ_BACK {
  DWARF_EDITOR ed;
  explicit READ_BACK(OFE::OBJECT_FILE* f) : ed(f) { ed.load(); }
};

// ---------------------------------------------------------------- the session

class DWARF_SESSION : public OF_SESSION {
 public:
  DWARF_SESSION(const INPUT& in, const BASELINE& base, const std::string& d) : OF_SESSION(in, base, d) {}
  ~DWARF_SESSION() override { delete ed; }

  bool open() override {
    if (!OF_SESSION::open()) return false;
    // What the editor reports reading the whole input's DWARF, to compare with the files saved.
    input_error_ = read_dwarf(input.path);
    make_editor();
    return true;
  }

  DWARF_EDITOR* ed = nullptr;
  // Whether the DWARF may be edited: the file may, and no save of the DWARF was refused.
  bool can_edit() const { return editable() && ed && !refused_; }
  bool relocatable() const { return input.kind == "obj"; }
  std::string fresh(const char* prefix) { return prefix + std::to_string(++names_); }

  void make_editor() {
    delete ed;
    ed = new DWARF_EDITOR(of);
    ed->load();
    refused_ = false;
  }
  void drop_editor() {
    delete ed;
    ed = nullptr;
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

  // Expectations of an entry, checked on the saved file read back.
  void expect_die(const std::string& key, DW_INFO_DIE* d,
                  std::function<std::string(DWARF_EDITOR*, DW_INFO_DIE*)> test) {
    const std::string path = path_of(ed, d);
    expect("die " + path + " " + key, [path, test](OFE::OBJECT_FILE* back) -> std::string {
      READ_BACK r(back);
      DW_INFO_DIE* found = die_at_path(&r.ed, path);
      if (!found) return "no entry at " + path;
      const std::string wrong = test(&r.ed, found);
      return wrong.empty() ? "" : "the entry at " + path + ": " + wrong;
    });
  }
  void expect_attr(DW_INFO_DIE* d, uint16_t code) {
    DW_INFO_DIE::ATTR* a = nullptr;
    const bool has = d->has_attr(code, &a);
    const std::string want = has ? value_text(ed, a) : "(none)";
    expect_die("attr " + std::to_string(code), d, [code, want](DWARF_EDITOR* back, DW_INFO_DIE* found) -> std::string {
      DW_INFO_DIE::ATTR* b = nullptr;
      unsigned n = 0;
      for (DW_INFO_DIE::ATTR* x = found->attrs(); x; x = x->next) n += x->code == code;
      const std::string got = found->has_attr(code, &b) ? value_text(back, b) : "(none)";
      if (n > 1) return "attribute " + std::to_string(code) + " is there " + std::to_string(n) + " times";
      return got == want ? "" : "attribute " + std::to_string(code) + " holds " + got + ", not " + want;
    });
  }
  // The entry has its tag and name (after an edit that made, moved or copied it there).
  void expect_shape(DW_INFO_DIE* d) {
    const uint16_t tag = d->tag();
    const std::string name = d->name(false);
    expect_die("shape", d, [tag, name](DWARF_EDITOR*, DW_INFO_DIE* found) -> std::string {
      if (found->tag() != tag) return "tag " + word(found->tag()) + ", not " + word(tag);
      return name == found->name(false) ? "" : "name \"" + std::string(found->name(false)) + "\", not \"" + name + "\"";
    });
  }
  // After an edit that moves entries, the paths expected no longer name them.
  void paths_moved() { forget("die "); }

  // The bytes of every DWARF section of the model.
  std::vector<std::string> snapshot() const {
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

  // Saves the DWARF into the model's sections; false when the editor refused (judged here: a
  // message, the sections as they were).
  bool save_dwarf(bool with_relocations) {
    const std::vector<std::string> before = snapshot();
    if (ed->save(with_relocations) == 0) return true;
    refused_ = true;
    // The reason without its numbers and names, to count alike ones together.
    std::string reason;
    std::istringstream words(ed->error_msg());
    for (std::string w; words >> w && reason.size() < 80;) {
      const bool named = w.find('"') != std::string::npos || w.find_first_of("0123456789") != std::string::npos;
      reason += (reason.empty() ? "" : " ") + (named ? std::string("#") : w);
    }
    tally("refused by the editor: " + reason);
    if (!*ed->error_msg()) finding("the editor refused the save without a message");
    if (snapshot() != before) finding("the editor refused the save and changed the DWARF sections: " + std::string(ed->error_msg()));
    return false;
  }

 protected:
  void judge_peers(const std::string& path) override;

 private:
  // Reads every part of a file's DWARF, dumps it, and answers the first error the editor reported
  // ("" for none).
  static std::string read_dwarf(const std::string& path, bool save_again = false, bool relocatable = false);

  bool refused_ = false;
  unsigned names_ = 0;
  std::string input_error_;
};

std::string DWARF_SESSION::read_dwarf(const std::string& path, bool save_again, bool relocatable) {
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!f) return "the file is not read";
  std::string error;
  {
    DWARF_EDITOR ed(f);
    ed.load();
    for (DW_INFO_DIE* d : all_dies(&ed))
      for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) (void)value_text(&ed, a);
    for (DW_LINE_CU* l : all_line_units(&ed))
      for (const auto& seq : l->sequences()) (void)seq.second->line_entries.size();
    (void)all_macro_units(&ed);
    (void)all_fdes(&ed);
    FHM_FILE* null = fhm_open("/dev/null", "w");
    if (null) {
      ed.save_text(null);
      ed.save_xml(null);
      fhm_close(null);
    }
    if (ed.error_is_set()) error = ed.error_msg();
    // Saved once, the DWARF saves again.
    if (save_again && error.empty() && ed.save(relocatable) != 0)
      error = std::string("its DWARF, read back, cannot be saved again: ") + ed.error_msg();
  }
  delete f;
  return error;
}

void DWARF_SESSION::judge_peers(const std::string& path) {
  const std::string error = read_dwarf(path, true, relocatable());
  if (!error.empty() && input_error_.empty()) finding("the DWARF saved reads back with an error: " + error);
  if (baseline.dwarf_errors >= 0 && debug_kept()) tally("verified by llvm-dwarfdump");
  judge_elf(path);
}

// ---------------------------------------------------------------- saves

// save fresh|existing|self RELOCATIONS: the DWARF, then the file.
bool draw_save(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.draw_save(rng, args) || !s.ed) return false;
  // With relocations for a relocatable file, without for a linked one; now and then the other.
  args.push_back(s.relocatable() != rng.percent(5) ? "1" : "0");
  return true;
}

void apply_save(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.size() < 2 || s.of->state() != OFE::OF_STATE_OPEN) return;
  if (!s.save_dwarf(a[1] == "1")) return;
  s.tally("saved by the editor");
  // What the editor saved, the file writes.
  const size_t before = OF_SESSION::messages().size();
  s.apply_save({a[0]});
  if (s.of->state() == OFE::OF_STATE_OPEN)
    s.finding("the object-file library refuses to write what the DWARF editor saved: " +
              (OF_SESSION::messages().size() > before ? OF_SESSION::messages()[before].text : std::string("(no message)")));
}

// dwsave RELOCATIONS: the DWARF alone, edited on after it.
bool draw_dwsave(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  if (!s.can_edit()) return false;
  args = {s.relocatable() != rng.percent(5) ? "1" : "0"};
  return true;
}

void apply_dwsave(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.empty()) return;
  if (s.save_dwarf(a[0] == "1")) s.tally("saved by the editor, edited on");
}

bool draw_reopen(DWARF_SESSION& s, RNG& rng, ARGS& args) { return s.draw_reopen(rng, args); }
void apply_reopen(DWARF_SESSION& s, const ARGS& a) { s.apply_reopen(a); }

bool draw_reload(DWARF_SESSION& s, RNG& rng, ARGS& args) { return s.draw_reload(rng, args); }
void apply_reload(DWARF_SESSION& s, const ARGS& a) {
  // The editor goes before the model it edits.
  s.drop_editor();
  s.apply_reload(a);
  if (s.of) s.make_editor();
}

// dump: the text and XML dumps of the model as it is now.
bool draw_dump(DWARF_SESSION& s, RNG&, ARGS&) { return s.ed != nullptr; }
void apply_dump(DWARF_SESSION& s, const ARGS&) {
  if (!s.ed) return;
  FHM_FILE* null = fhm_open("/dev/null", "w");
  if (!null) return;
  s.ed->save_text(null);
  s.ed->save_xml(null);
  fhm_close(null);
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
  s.paths_moved();
  DW_INFO_DIE* d = parent->cu()->new_die(parent);
  d->set_tag(static_cast<uint16_t>(number(a[1])));
  d->new_attr(DW_AT_name, AV_STRING, 0, unword(a[2]).c_str());
  if (d->tag() == DW_TAG_base_type) {
    d->new_attr(DW_AT_byte_size, AV_UCONST, 4);
    d->new_attr(DW_AT_encoding, AV_UCONST, 5);
  }
  s.expect_shape(d);
}

// diedel ENTRY
bool draw_diedel(DWARF_SESSION& s, RNG& rng, ARGS& args) {
  // A unit's root now and then: the unit goes.
  const bool root = rng.percent(5);
  return s.can_edit() && s.draw_die(rng, args, [root](DW_INFO_DIE* d) { return root || d->parent(); });
}

void apply_diedel(DWARF_SESSION& s, const ARGS& a) {
  DW_INFO_DIE* d = s.can_edit() && !a.empty() ? s.die(a[0]) : nullptr;
  if (!d) return;
  s.paths_moved();
  s.forget("row ");  // a unit that goes takes its line program along
  s.forget("mac ");
  s.forget("file ");
  const uint16_t tag = d->tag();
  const std::string name = d->name(false);
  unsigned same = 0;
  for (DW_INFO_DIE* x : s.dies()) same += x->tag() == tag && name == x->name(false);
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
  s.paths_moved();
  // Code moved or copied elsewhere than its function may lie outside its new parent's range.
  if (has_code(d) || (copy && has_expression(d))) s.may_change_debug_info();
  // Under itself or a descendant: refused (and so is the save after it).
  DW_INFO_DIE* moved = copy ? parent->cu()->copy_die_tree(d, parent) : parent->cu()->move_die_tree(d, parent);
  if (moved) {
    s.expect_shape(moved);
    if (moved->parent() != parent) s.finding("the entry is not under the parent it was put under");
  } else if (!s.ed->error_is_set()) {
    s.finding("the editor answered no entry and said nothing");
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
  d->set_tag(static_cast<uint16_t>(number(a[1])));
  s.forget("die " + path_of(s.ed, d) + " shape");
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
  if (c.effect == DEBUG_MEANING) s.may_change_debug_info();
  DW_INFO_DIE::ATTR* attr = nullptr;
  switch (c.value_class) {
    case AV_STRING: attr = d->new_attr(c.code, AV_STRING, 0, unword(a[2]).c_str()); break;
    case AV_DIEREF: {
      DW_INFO_DIE* target = s.die(a[2]);
      if (!target) return;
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
  if (!s.can_edit() || !s.draw_die(rng, args, [](DW_INFO_DIE* d) { return d->attrs() != nullptr; })) return false;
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
  if (d->new_attr(ranges ? DW_AT_ranges : DW_AT_location, ranges ? AV_RANGELIST : AV_LOCLIST, 0, list))
    s.expect_attr(d, ranges ? DW_AT_ranges : DW_AT_location);
  else
    delete list;  // refused (a range list at DWARF 2)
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
  DW_LOC_LIST::ENTRY* e = list->entries()[k];
  s.may_change_debug_info();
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
    e->block()->seek(0);
    e->block()->UINT8_write(static_cast<uint8_t>(0x50 + delta % 32));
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
  } else {
    row.address += number(a[2]);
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
  s.paths_moved();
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
  if (s.can_edit() && !a.empty()) s.ed->set_use_debug_str(a[0] == "table");
}

bool draw_tool(DWARF_SESSION& s, RNG&, ARGS& args) {
  if (!s.can_edit()) return false;
  args = {word(s.fresh("dw tool "))};
  return true;
}

void apply_tool(DWARF_SESSION& s, const ARGS& a) {
  if (!s.can_edit() || a.empty()) return;
  const std::string name = unword(a[0]);
  s.ed->set_tool_name(name.c_str());
  s.forget("die ");  // what was expected of the units' producers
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
  s.paths_moved();
  s.ed->normalize();
}

void apply_compress(DWARF_SESSION& s, const ARGS&) {
  if (!s.can_edit()) return;
  s.paths_moved();
  s.may_change_debug_info();
  s.ed->compress();
}

void apply_subsections(DWARF_SESSION& s, const ARGS&) {
  if (!s.can_edit()) return;
  s.paths_moved();
  s.forget("row ");
  s.forget("mac ");
  s.forget("file ");
  s.forget("frames");
  s.may_change_debug_info();  // one .debug_info section for each code section: readers take the first
  s.ed->set_subsections_enabled(true);
  s.ed->make_subsections();
}

}  // namespace

const RUNNER& dwarf_runner() {
  static const HARNESS<DWARF_SESSION> h = {
      "dwarf",
      dwarf_corpus,
      {
          {"dienew", 8, draw_dienew, apply_dienew},
          {"diedel", 5, draw_diedel, apply_diedel},
          {"diemove", 6, draw_tree_edit, apply_diemove},
          {"diecopy", 4, draw_tree_edit, apply_diecopy},
          {"settag", 2, draw_settag, apply_settag},
          {"attrset", 10, draw_attrset, apply_attrset},
          {"attrdel", 5, draw_attrdel, apply_attrdel},
          {"loclist", 4, draw_list, apply_loclist},
          {"rangelist", 2, draw_list, apply_rangelist},
          {"listedit", 3, draw_listedit, apply_listedit},
          {"rowset", 6, draw_rowset, apply_rowset},
          {"rowadd", 3, draw_rowadd, apply_rowadd},
          {"rowdel", 2, draw_row, apply_rowdel},
          {"lentry", 3, draw_lentry, apply_lentry},
          {"fileadd", 2, draw_fileadd, apply_fileadd},
          {"fdemove", 2, draw_fdemove, apply_fdemove},
          {"fderow", 3, draw_fderow, apply_fderow},
          {"fdenew", 2, draw_fdenew, apply_fdenew},
          {"macadd", 3, draw_macadd, apply_macadd},
          {"unitnew", 1, draw_unitnew, apply_unitnew},
          {"version", 1, draw_version, apply_version},
          {"strings", 1, draw_strings, apply_strings},
          {"tool", 1, draw_tool, apply_tool},
          {"normalize", 1, draw_whole, apply_normalize},
          {"compress", 1, draw_whole, apply_compress},
          {"subsections", 1, draw_whole, apply_subsections},
          {"dump", 2, draw_dump, apply_dump},
          {"dwsave", 3, draw_dwsave, apply_dwsave},
          {"save", 6, draw_save, apply_save},
          {"reopen", 3, draw_reopen, apply_reopen},
          {"reload", 2, draw_reload, apply_reload},
      },
      "save"};
  static const TABLE_RUNNER<DWARF_SESSION> runner(h);
  return runner;
}

}  // namespace editfuzz
