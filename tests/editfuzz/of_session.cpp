// Sessions of the object-file harnesses: the saves and their judges (of_session.h).
#include "tests/editfuzz/of_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_test_util.h"
#include "tests/editfuzz/model_view.h"

namespace editfuzz {

namespace {

// What the check of a refusal's cause sees: the model after the refusal, the refusal's message, and
// the file the model was read from.
struct CAUSE {
  OFE::OBJECT_FILE* model;
  const std::string& message;
  const std::string& origin;
};
// "" when the cause a refusal states holds in the model, else what the model holds instead.
typedef std::string (*CAUSE_CHECK)(const CAUSE&);

// The names a message quotes, in order.
std::vector<std::string> quoted_names(const std::string& m) {
  std::vector<std::string> out;
  for (size_t at = m.find('"'); at != std::string::npos;) {
    const size_t close = m.find('"', at + 1);
    if (close == std::string::npos) break;
    out.push_back(m.substr(at + 1, close - at - 1));
    at = m.find('"', close + 1);
  }
  return out;
}

// The hexadecimal numbers a message holds outside its quotes, in order.
std::vector<unsigned long> hex_numbers(const std::string& m) {
  std::vector<unsigned long> out;
  bool quoted = false;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == '"') quoted = !quoted;
    if (quoted || m.compare(i, 2, "0x") != 0) continue;
    size_t end = i + 2;
    while (end < m.size() && std::isxdigit(static_cast<unsigned char>(m[end]))) ++end;
    if (end > i + 2) out.push_back(std::stoul(m.substr(i + 2, end - i - 2), nullptr, 16));
    i = end - 1;
  }
  return out;
}

std::vector<OFE::OF_SECTION*> sections_named(OFE::OBJECT_FILE* f, const std::string& name) {
  std::vector<OFE::OF_SECTION*> out;
  OFE::OF_SECTION_TABLE* t = f ? f->section_table() : nullptr;
  for (unsigned i = 0; t && i < t->scnnum(); ++i) {
    OFE::OF_SECTION* x = t->section(i);
    if (x && !t->is_deleted(x) && name == x->name()) out.push_back(x);
  }
  return out;
}

// Two sections said to share memory: the model has each at the address the message gives (its
// size may be the one the save gave the table it writes), and their spans overlap.
std::string memory_shared(const CAUSE& c) {
  const std::vector<std::string> names = quoted_names(c.message);
  const std::vector<unsigned long> at = hex_numbers(c.message);
  if (names.size() < 2 || at.size() < 4) return "the refusal names no two sections with their addresses";
  auto placed = [&c](const std::string& name, unsigned long begin) {
    for (OFE::OF_SECTION* x : sections_named(c.model, name))
      if (x->run_addr() == begin || x->load_addr() == begin) return true;
    return false;
  };
  for (int k = 0; k < 2; ++k)
    if (!placed(names[k], at[2 * k]))
      return "no section \"" + names[k] + "\" of the model is at " + word(at[2 * k]);
  if (at[0] >= at[3] || at[2] >= at[1])
    return word(at[0]) + " to " + word(at[1]) + " and " + word(at[2]) + " to " + word(at[3]) + " share no memory";
  return "";
}

// A layout refused for where sections or segments are: a section of the model is no longer where
// the file it was read from had it (its run or load address), or the segments are others.
std::string layout_edited(const CAUSE& c) {
  OFE::OBJECT_FILE* read = OFE::OBJECT_FILE::new_OBJECT_FILE(c.origin.c_str());
  if (!read) return "";
  std::string why = "every section is where the file as read placed it, and its segments are as they were";
  OFE::ELF_FILE* a = c.model->format() == OFE::OFF_ELF ? c.model->ELF_api() : nullptr;
  OFE::ELF_FILE* b = read->format() == OFE::OFF_ELF ? read->ELF_api() : nullptr;
  if (a && b) {
    // A segment deleted or added (one deleted and one added leave their number as it was).
    OFE::ELF_SEGMENT_TABLE* s = a->segment_table();
    for (unsigned i = 0; i < s->segnum(); ++i)
      if (s->is_deleted(i) || i >= b->segment_table()->segnum()) why.clear();
  }
  OFE::OF_SECTION_TABLE* t = c.model->section_table();
  for (unsigned i = 0; i < t->scnnum() && !why.empty(); ++i) {
    OFE::OF_SECTION* x = t->section(i);
    if (!x || t->is_deleted(x) || !x->allocated()) continue;
    bool as_read = false;
    for (OFE::OF_SECTION* y : sections_named(read, x->name()))
      as_read |= y->run_addr() == x->run_addr() && y->load_addr() == x->load_addr();
    if (!as_read) why.clear();
  }
  delete read;
  return why;
}

// A PLT relocation's place taken by another: the relocation section the message names lost one, or
// the symbol of one.
std::string plt_entry_deleted(const CAUSE& c) {
  const std::vector<std::string> names = quoted_names(c.message);
  if (names.empty()) return "the refusal names no relocation section";
  for (OFE::OF_SECTION* x : sections_named(c.model, names[0])) {
    OFE::ELF_SECTION* e = c.model->format() == OFE::OFF_ELF ? static_cast<OFE::ELF_SECTION*>(x) : nullptr;
    OFE::ELF_RELOC_TABLE* t = e && e->rel_or_rela_type() ? e->reloc_table_api() : nullptr;
    for (unsigned j = 0; t && j < t->relnum(); ++j) {
      if (t->is_deleted(j)) return "";
      OFE::OF_SYMBOL* sym = t->reloc(j) ? t->reloc(j)->symbol() : nullptr;
      if (sym && sym->symbol_table() && sym->symbol_table()->is_deleted(sym->id())) return "";
    }
  }
  return "no relocation of \"" + names[0] + "\" is deleted, nor the symbol of one";
}

// Whether a symbol is gone from the file the model saves: deleted, or a local one of a deleted
// section.
bool symbol_going(OFE::OF_SYMBOL* sym) {
  if (!sym) return true;
  if (sym->symbol_table() && sym->symbol_table()->is_deleted(sym->id())) return true;
  return sym->binding() == OFE::OFSB_LOCAL && sym->refs_section() && !sym->section();
}

// A group without its signature: the group section the message names (quoted, or after "group
// section ") has none, or one that the save takes out.
std::string signature_deleted(const CAUSE& c) {
  std::vector<std::string> names = quoted_names(c.message);
  const std::string after = "group section ";
  const size_t at = c.message.find(after);
  if (names.empty() && at != std::string::npos) names.push_back(c.message.substr(at + after.size()));
  if (names.empty()) return "the refusal names no group section";
  for (OFE::OF_SECTION* x : sections_named(c.model, names[0]))
    if (OFE::OF_GROUP_TABLE* g = x->group_api())
      if (symbol_going(g->symbol())) return "";
  return "group section \"" + names[0] + "\" of the model has its signature";
}

// The scopes of the debug symbols unbalanced: a symbol of the table was deleted.
std::string a_symbol_deleted(const CAUSE& c) {
  OFE::OF_SYMBOL_TABLE* t = c.model->symbol_table();
  for (unsigned i = 0; t && i < t->symnum(); i = t->next_symbol_id(i))
    if (t->is_deleted(i)) return "";
  return "no symbol of the model is deleted";
}

// The refusals the library makes on purpose, each with why: a save refused for a reason that is
// none of these is a finding. `causes` are the operations (of any harness) whose edits bring it
// about: undone, they mend the model, which then saves. `holds`, when set, checks in the model that
// the cause the refusal states is so.
struct REFUSAL {
  const char* text;  // a part of the refusal's message
  const char* why;
  std::vector<std::string> causes;
  // Whether undoing the edits mends the model: not when the library refuses what was edited at all
  // (an edit undone by another is still an edit).
  bool undone_mends = true;
  // The format of the files it is made for (OFE::OFF_ELF, OFE::OFF_VXCOFF), 0 for both.
  int format = 0;
  CAUSE_CHECK holds = nullptr;
};

const std::vector<REFUSAL>& refusals() {
  static const std::vector<REFUSAL> list = {
      // A linked file's sections keep their places: a move onto others or out of the segments that
      // load them is refused (an ELF file).
      {"would share memory; the sections of a linked file cannot move",
       "sections of a linked file moved onto each other's memory", {"secaddr", "secload"}, true, 0, memory_shared},
      {"overlap: one would overwrite the other", "sections moved onto each other's file bytes", {"secaddr", "secload"}, true,
       0, layout_edited},
      {"is less than the program segments", "a section moved below the segment that loads it", {"secaddr", "secload"}, true,
       0, layout_edited},
      {"a loader would not find its bytes at its addresses",
       "a section moved where its segment does not map its bytes", {"secaddr", "secload", "segadd"}, true, 0, layout_edited},
      {"no segment describes it where it is beside the others",
       "a segment made over sections that its segments do not place together", {"segadd", "secaddr", "secload"}, true, 0,
       layout_edited},
      {"the layout is refused", "a section or segment moved past the end of the address space or of 32-bit offsets",
       {"secaddr", "secload"}, true, 0, layout_edited},
      {"more than its 32-bit offsets reach", "a section moved so far that the file would pass 32-bit offsets",
       {"secaddr", "secload"}, true, 0, layout_edited},
      {"no longer fits at", "a segment added where the program header table has no room to grow", {"segadd"}, true, 0,
       layout_edited},
      {"which it does not describe: a loader would take that section for part of it",
       "a section moved into a segment that describes others, or away from those a segment describes with it",
       {"secaddr", "secload", "segadd"}, true, 0, layout_edited},
      {"a loader would find something else there",
       "a section that a dynamic entry names (DT_INIT, DT_FINI, their arrays, DT_PLTGOT) moved", {"secaddr", "secload"}, true,
       0, layout_edited},
      // What the file cannot hold as edited.
      {"a group cannot be saved without one", "the signature symbol of a group deleted", {"symdel-signature"}, true, 0,
       signature_deleted},
      {"a symbol has not been specified for the group section",
       "the signature symbol of a group deleted (a VX-COFF file)", {"symdel-signature"}, true, OFE::OFF_VXCOFF,
       signature_deleted},
      {"debug symbols that delimit function and lexical block scopes are not balanced",
       "the symbol of a function deleted, whose scope symbols then delimit none (a VX-COFF file)", {"symdel"}, true, 0,
       a_symbol_deleted},
      {"lies in no program segment of the file (no section header placed it there)",
       "a dynamic linking section of a program read without section headers edited (its segment is saved as read)",
       {"strgrow", "symadd", "symren", "symval", "symdel", "dynstr", "needed", "soname", "dynflags", "veradd", "verdel",
        "needadd", "needdel", "vnadel"},
       false},
      {"the dynamic section grew from", "dynamic entries added where the dynamic section has no room for them",
       {"veradd", "needadd", "needed", "soname", "dynflags"}},
      {"is new and lies in no loadable segment",
       "a version table added where no loadable segment can take it (the top of the address space)", {"veradd", "needadd"}},
      {"cannot be carried into the dynamic linking information",
       "a table edited that the dynamic linking information replaces with its own",
       {"symadd", "symren", "symval", "symdel", "reladd", "reldel", "relmove", "strgrow"}, false},
      {"its version by position, and this library does not keep version tables",
       "a dynamic symbol deleted, added or moved in a file whose version tables this library does not keep (x32)",
       {"symadd", "symdel", "symren"}},
      {"would bind another function when bound lazily",
       "a relocation of the PLT deleted (or its symbol), which moves those after it from the places their PLT entries name",
       {"reldel", "symdel"}, true, 0, plt_entry_deleted},
  };
  return list;
}

const REFUSAL* refusal_of(const std::string& message, int format) {
  for (const REFUSAL& r : refusals())
    if ((r.format == 0 || r.format == format) && message.find(r.text) != std::string::npos) return &r;
  return nullptr;
}

void on_error(OFE::OBJECT_FILE*, int code, const char* text) {
  OF_SESSION::messages().push_back({code, text ? text : ""});
}

bool serious(int code) { return code != OFE::OFE_WARNING && code != OFE::OFE_TRUNCATED; }

std::string first_serious(const std::vector<OF_SESSION::MESSAGE>& m, size_t from) {
  for (size_t i = from; i < m.size(); ++i)
    if (serious(m[i].code)) return m[i].text;
  return "";
}

// A refusal's reason with its numbers and quoted names left out, to count alike ones together.
std::string reason_kind(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size() && out.size() < 90; ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      if (quoted) out += "\"*\"";
      continue;
    }
    if (quoted) continue;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (out.empty() || out.back() != '#') out += '#';
      while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// The program headers of a 32-bit ELF file (none for another file).
std::vector<OF_SESSION::PROGRAM_HEADER> read_program_headers(const std::string& path) {
  std::vector<OF_SESSION::PROGRAM_HEADER> out;
  const std::string b = file_bytes(path).value_or("");
  if (!is_elf32(b)) return out;
  auto u = [&b](size_t at, int n) { return elf32_field(b, at, n); };
  const uint32_t phoff = u(28, 4), entsize = u(42, 2), count = u(44, 2);
  if (entsize < 32 || phoff > b.size() || count > (b.size() - phoff) / entsize) return out;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = phoff + size_t(i) * entsize;
    out.push_back({u(at, 4), u(at + 4, 4), u(at + 8, 4), u(at + 12, 4), u(at + 16, 4), u(at + 20, 4), u(at + 24, 4)});
  }
  return out;
}

// What readelf says decoding unwind tables whose entries name what is no longer there.
bool unwind_complaint(const std::string& line) {
  static const char* const texts[] = {"ARM compact model", "Unwind entry contains corrupt offset",
                                      "Could not locate .ARM.extab section", "unwind length too long",
                                      "Bad symbol index in unwind relocation", "Could not find unwind info section",
                                      "Skipping unexpected ARM relocation type"};
  for (const char* t : texts)
    if (line.find(t) != std::string::npos) return true;
  return false;
}

// The bytes of a saved file as two saves of one model must agree on them: the file offset of an
// ELF section without file bytes (SHT_NOBITS), which places nothing, is left out.
std::string comparable(std::string b) {
  if (!is_elf32(b)) return b;
  auto u = [&b](size_t at, int n) { return elf32_field(b, at, n); };
  const unsigned long shoff = u(32, 4), entsize = u(46, 2), count = u(48, 2);
  if (entsize < 40 || shoff > b.size() || count > (b.size() - shoff) / entsize) return b;
  for (unsigned long i = 0; i < count; ++i) {
    const size_t at = shoff + i * entsize;
    if (u(at + 4, 4) == OFE::SHT_NOBITS)
      for (size_t k = 16; k < 20; ++k) b[at + k] = 0;
  }
  return b;
}

}  // namespace

std::vector<OF_SESSION::MESSAGE>& OF_SESSION::messages() {
  static std::vector<MESSAGE> all;
  return all;
}

OF_SESSION::OF_SESSION(const INPUT& in, const BASELINE& base, const std::string& d) : SESSION(in, base, d) {}

OF_SESSION::~OF_SESSION() { delete of; }

OFE::OBJECT_FILE* OF_SESSION::read(const std::string& file) {
  return OFE::OBJECT_FILE::new_OBJECT_FILE(file.c_str(), on_error);
}

void OF_SESSION::model_read() {
  origin_ = path("origin" + std::to_string(history.size()));
  shell("cp '" + current_ + "' '" + origin_ + "'");
  // What the edits know of the segments (a session that reads nothing of its model too: an edit
  // of the dynamic linking information asks whether the file has it).
  program_headers_ = read_program_headers(current_);
  read_at_ = saved_at_ = history.size();
  view_options = VIEW_OPTIONS();
  refused_saves_.clear();
  undone_.clear();
  undos_.clear();
  mending_ = false;
}

bool OF_SESSION::open() {
  // The model reads a private copy, which a save may replace.
  current_ = path("input");
  shell("cp '" + input.path + "' '" + current_ + "' && chmod u+w '" + current_ + "'");
  model_read();
  // What the library reports reading the whole input, to compare with the files saved.
  const size_t before = messages().size();
  if (OFE::OBJECT_FILE* whole = read(input.path)) {
    read_all(whole);
    input_errors_ = whole->error_count();
    delete whole;
  }
  if (messages().size() > before) input_error_text_ = messages()[before].text;
  of = read(current_);
  if (!of) finding("the library does not read the input");
  if (of && !cold) read_model();
  return of != nullptr;
}

void OF_SESSION::read_model() {
  // Every section, symbol and relocation table read now: what a draw reads later then changes
  // nothing, and a replay, which draws nothing, does what the run did. The segments are left to be
  // read when an edit or the save first asks (draws know them by program_headers): the library
  // makes a segment's objects from where the sections are when it reads it, and a segment first read
  // after its sections moved is a case of its own.
  OFE::OF_SECTION_TABLE* t = of->section_table();
  t->load_all_sections_into_mem();
  if (OFE::ELF_FILE* e = of->format() == OFE::OFF_ELF ? of->ELF_api() : nullptr) {
    for (unsigned i = 0; i < t->scnnum(); ++i) {
      OFE::ELF_SECTION* x = e->elf_section_table()->elf_section(i);
      if (!x || t->is_deleted(x)) continue;
      if (x->symtab_or_dynsym_type())
        if (OFE::ELF_SYMBOL_TABLE* st = x->symbol_table_api()) st->load_all_symbols_into_mem();
      if (x->rel_or_rela_type())
        if (OFE::OF_RELOC_TABLE* rt = x->reloc_table_api()) rt->load_all_relocs_into_mem();
    }
  } else if (OFE::OF_SYMBOL_TABLE* st = of->symbol_table()) {
    st->load_all_symbols_into_mem();
  }
}

bool OF_SESSION::editable() const { return of && !refused_ && of->state() == OFE::OF_STATE_OPEN; }

void OF_SESSION::expect(const std::string& key, std::function<std::string(OFE::OBJECT_FILE*)> test) {
  forget(key);
  checks_.push_back({key, std::move(test)});
}

void OF_SESSION::undoable(const std::vector<OP>& undo, const std::string& kind) {
  if (history.empty() || undo.empty()) return;
  undos_.push_back({history.size() - 1, kind.empty() ? history.back().name : kind, undo});
}

std::string OF_SESSION::fingerprint() {
  if (!of) return "";
  std::string text = std::to_string(of->state());
  OFE::OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; t && i < t->scnnum(); ++i) {
    OFE::OF_SECTION* x = t->section(i);
    text += x && !t->is_deleted(x) ? std::string(" ") + x->name() + ":" + std::to_string(x->size()) : std::string(" -");
  }
  if (OFE::ELF_FILE* e = of->format() == OFE::OFF_ELF ? of->ELF_api() : nullptr)
    text += " segments " + std::to_string(e->segment_table()->segnum()) + (e->has_dynamic_db() ? " dynamic" : "");
  return text;
}

void OF_SESSION::forget(const std::string& prefix) {
  checks_.erase(std::remove_if(checks_.begin(), checks_.end(),
                               [&prefix](const CHECK& c) { return c.key.compare(0, prefix.size(), prefix) == 0; }),
                checks_.end());
}

void OF_SESSION::read_all(OFE::OBJECT_FILE* f) {
  OFE::OF_SECTION_TABLE* t = f->section_table();
  for (unsigned i = 0; t && i < t->scnnum(); ++i) {
    OFE::OF_SECTION* s = t->section(i);
    if (!s) continue;
    (void)s->name();
    (void)s->run_addr();
    (void)s->load_addr();
    if (s->initialized()) {
      DATA_MAP& d = s->raw_data_map();
      std::string buf(d.size(), '\0');
      d.seek(0);
      if (d.size()) d.read(&buf[0], d.size());
    }
    for (unsigned r = 0; r < s->reloc_table_num(); ++r) {
      OFE::OF_RELOC_TABLE* rt = s->reloc_table(r);
      for (unsigned long j = 0; rt && j < rt->relnum(); ++j)
        if (OFE::OF_RELOC* rel = rt->reloc(static_cast<unsigned>(j))) {
          (void)rel->offset();
          (void)rel->symbol();
        }
    }
  }
  // The file's symbol table, when it has one (asked for it, an ELF file without one makes one).
  OFE::ELF_FILE* e = f->format() == OFE::OFF_ELF ? f->ELF_api() : nullptr;
  const bool has_symbols = !e || e->elf_section_table()->lookup_section_by_type(OFE::SHT_SYMTAB) != 0;
  if (OFE::OF_SYMBOL_TABLE* st = has_symbols ? f->symbol_table() : nullptr)
    for (unsigned i = 0; i < st->symnum(); i = st->next_symbol_id(i))
      if (OFE::OF_SYMBOL* sym = st->symbol(i)) {
        (void)sym->name();
        (void)sym->value();
        (void)sym->section();
      }
  FHM_FILE* null = fhm_open("/dev/null", "w");
  if (null) {
    f->save_text(null);
    f->save_xml(null);
    fhm_close(null);
  }
}

// ---------------------------------------------------------------- saves

bool OF_SESSION::draw_save(RNG& rng, ARGS& args) {
  // A saved model is reopened (or reloaded) before it is saved again; one whose refused save was
  // not mended is not saved again.
  if (!of || refused_ || of->state() != OFE::OF_STATE_OPEN) return false;
  const unsigned r = rng.below(10);
  args = {r < 5 ? "fresh" : r < 8 ? "existing" : "self"};
  return true;
}

void OF_SESSION::apply_save(const ARGS& args) {
  if (!of || refused_ || of->state() != OFE::OF_STATE_OPEN) return;
  const std::string how = args.empty() ? "fresh" : args[0];
  std::string dest;
  if (how == "self") {
    dest = current_;
  } else {
    dest = path("save" + std::to_string(++saves_));
    if (how == "existing") shell("cp '" + input.path + "' '" + dest + "' && chmod u+w '" + dest + "'");
  }
  const std::optional<std::string> before = file_bytes(dest);
  // The model as it stands at the save, which the file read back must hold.
  // The model as it stands, as the user sees it: the dynamic linking information is read when the
  // user has read it (the save reads it first, which may change the model).
  VIEW_OPTIONS held = view_options;
  OFE::ELF_FILE* elf = of->format() == OFE::OFF_ELF ? of->ELF_api() : nullptr;
  held.dynamic = !elf || elf->has_dynamic_db();
  const bool no_section_headers = elf && elf->file_header().e_shnum == 0;
  // The sections of a model read without section headers are made from the dynamic linking
  // information, which takes them into the segments that hold them: until it is read (the save
  // reads it), their places are the save's.
  held.objects = !no_section_headers || held.dynamic;
  const std::vector<std::string> view = quiet ? std::vector<std::string>() : model_view(of, held);
  const bool stamped = of->time_stamp() != 0;
  const size_t from = messages().size();
  const int result = save_model(dest);
  if (result != 0) {
    const std::string why = first_serious(messages(), from);
    refused_saves_.push_back(history.size() - 1);
    if (quiet) {
      refused_ = true;
      return;
    }
    tally("refused: " + reason_kind(why));
    const std::string kept = destination_kept(dest, before);
    if (!kept.empty()) finding(kept);
    // A refusal leaves the model as it was (but for the dynamic linking information the save read,
    // which in a model read without section headers makes the sections of its tables: those are
    // left out then).
    VIEW_OPTIONS after = held;
    after.without_dynamic_tables = no_section_headers && !held.dynamic;
    const std::string changed = view_differences(view, model_view(of, after));
    if (!changed.empty()) finding("the refused save changed the model (" + reason_kind(why) + "):" + changed);
    if (why.empty()) finding("the save failed without an error saying why");
    // The harness edits only an open model: a save that trips over the model's own state checks
    // refuses for no reason a caller could act on.
    if (why.find("OBJECT_FILE object is currently in the") != std::string::npos)
      finding("the save was refused by a state check of the library's own: " + why);
    judge_refusal(why);
    return;
  }
  last_saved_ = dest;
  saved_checks_ = checks_;
  program_headers_ = read_program_headers(dest);
  model_saved();
  if (how == "self") current_ = dest;
  saved_at_ = history.size();
  undone_.clear();
  if (quiet) return;
  tally("saved");
  if (mending_) {
    mending_ = false;
    tally("saved after the refused edits were undone");
    judge_mend(dest, stamped);
  }
  VIEW_OPTIONS written = view_options;
  written.as_written = true;
  written.dynamic = held.dynamic;
  written.without_dynamic_tables = no_section_headers && !held.dynamic;
  judge_saved(dest, view, written);
}

void OF_SESSION::judge_refusal(const std::string& why) {
  const REFUSAL* r = refusal_of(why, of->format());
  const std::string again = mending_ ? "the save is refused again after the edits its refusal named were undone (" +
                                           mend_reason_ + "): "
                                     : "";
  if (!r) {
    finding(again + "the save was refused for a reason that is none of the library's deliberate refusals: " + why);
    refused_ = true;
    return;
  }
  // The cause it states holds in the model.
  const std::string not_so = r->holds ? r->holds({of, why, origin_}) : "";
  if (!not_so.empty()) {
    finding(again + "the save was refused (" + r->why + ") but the model does not bear out its cause (" + not_so + "): " + why);
    refused_ = true;
    return;
  }
  // The edits since the last save that can cause it (those undone, and the edits that undid them,
  // aside), undone last first, then the save again. When an edit that can cause it registered no
  // undo, the model is rebuilt without all of them.
  auto causes = [r](const std::string& kind) { return std::find(r->causes.begin(), r->causes.end(), kind) != r->causes.end(); };
  std::vector<OP> mend;
  std::vector<size_t> culprits;
  bool undone = true;
  for (size_t i = history.size() - 1; i-- > saved_at_;) {
    if (std::find(undone_.begin(), undone_.end(), i) != undone_.end()) continue;
    bool registered = false;
    for (auto u = undos_.rbegin(); u != undos_.rend(); ++u)
      if (u->at == i && causes(u->kind)) {
        registered = true;
        mend.insert(mend.end(), u->ops.begin(), u->ops.end());
      }
    if (registered || causes(history[i].name)) culprits.push_back(i);
    if (!registered && causes(history[i].name)) undone = false;
  }
  if (culprits.empty()) {
    finding(again + "the save was refused (" + r->why + ") but no edit since the last save can cause that" +
            (mending_ ? " but those undone" : "") + ": " + why);
    refused_ = true;
    return;
  }
  if (!r->undone_mends) {
    tally(std::string("refused, and the edits cannot be undone: ") + r->why);
    refused_ = true;
    return;
  }
  if (!undone) {
    // Their positions among the operations since the read (the refused saves left out).
    ARGS skipped;
    size_t k = 0;
    for (size_t i = read_at_; i < history.size(); ++i) {
      if (std::find(refused_saves_.begin(), refused_saves_.end(), i) != refused_saves_.end()) continue;
      if (std::find(culprits.begin(), culprits.end(), i) != culprits.end()) skipped.push_back(word(static_cast<unsigned long>(k)));
      ++k;
    }
    mend = {{"rebuild", skipped}};
    tally(std::string("refused, and the model rebuilt without the edits: ") + r->why);
  }
  // The edits that undo them are edits of their own, which no later refusal undoes.
  const size_t first = history.size();
  for (const OP& op : mend) inject(op);
  inject(history.back());
  undone_.insert(undone_.end(), culprits.begin(), culprits.end());
  for (size_t k = 0; k < mend.size(); ++k) undone_.push_back(first + k);
  mending_ = true;
  mend_reason_ = r->why;
}

void OF_SESSION::judge_mend(const std::string& file, bool stamped) {
  if (!replay_fresh) return;
  // The same operations on a fresh read of the file, without the refused saves.
  const std::vector<OP> ops = operations_since_read();
  INPUT fresh = input;
  fresh.path = origin_;
  const std::string d = path("mend" + std::to_string(history.size()));
  shell("mkdir -p '" + d + "'");
  std::unique_ptr<SESSION> shadow = replay_fresh(fresh, d, ops, false);
  OF_SESSION* other = dynamic_cast<OF_SESSION*>(shadow.get());
  if (!other || other->refused_ || other->last_saved_.empty()) {
    finding("the same operations on a fresh read of the file, without the refused save, are refused");
    return;
  }
  std::string mine = comparable(file_bytes(file).value_or("")), theirs = comparable(file_bytes(other->last_saved_).value_or(""));
  // A save stamps a VX-COFF file that had no time stamp with the time.
  if (of->format() == OFE::OFF_VXCOFF && !stamped && mine.size() > 8 && theirs.size() > 8)
    for (size_t i = 4; i < 8; ++i) mine[i] = theirs[i] = 0;
  if (mine == theirs) return;
  finding("the save after the refused edits were undone (" + mend_reason_ +
          ") writes other bytes than the same operations on a fresh read of the file" + saves_differ(other->last_saved_, file));
}

std::string OF_SESSION::saves_differ(const std::string& first, const std::string& second) {
  const std::string a = file_bytes(first).value_or(""), b = file_bytes(second).value_or("");
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  std::string text = " (" + std::to_string(b.size()) + " bytes, not " + std::to_string(a.size()) +
                     "; the first difference at offset " + word(static_cast<unsigned long>(at)) + ")";
  OFE::OBJECT_FILE* x = read(first);
  OFE::OBJECT_FILE* y = read(second);
  if (x && y) text += view_differences(model_view(x), model_view(y));
  delete x;
  delete y;
  return text;
}

// The operations since the model was read that a fresh read replays to make the model as it stands:
// all but the refused saves.
std::vector<OP> OF_SESSION::operations_since_read() const {
  std::vector<OP> ops;
  for (size_t i = read_at_; i < history.size(); ++i)
    if (std::find(refused_saves_.begin(), refused_saves_.end(), i) == refused_saves_.end()) ops.push_back(history[i]);
  return ops;
}

void OF_SESSION::judge_cold(const std::string& file) {
  if (!replay_fresh) return;
  // What was read of the model changes nothing the save writes: a fresh read of the file given the
  // same operations, with nothing read of it but what they read, saves the same bytes.
  INPUT fresh = input;
  fresh.path = origin_;
  const std::string d = path("cold" + std::to_string(history.size()));
  shell("mkdir -p '" + d + "'");
  std::unique_ptr<SESSION> shadow = replay_fresh(fresh, d, operations_since_read(), true);
  OF_SESSION* other = dynamic_cast<OF_SESSION*>(shadow.get());
  if (!other) return;
  if (other->last_saved_.empty() || other->refused_) {
    finding("a fresh read of the file given the same operations, with nothing else read of it, is refused: " +
            first_serious(messages(), 0));
    return;
  }
  if (comparable(file_bytes(file).value_or("")) != comparable(file_bytes(other->last_saved_).value_or("")))
    finding("a fresh read of the file given the same operations, with nothing else read of it, saves other bytes "
            "(what was read of the model changed what the save writes)" +
            saves_differ(file, other->last_saved_));
}

void OF_SESSION::judge_saved(const std::string& file, const std::vector<std::string>& view, const VIEW_OPTIONS& written) {
  if (!file_bytes(file)) {
    finding("the save answered success and wrote no file");
    return;
  }
  // The library reads it back as it read the input, and finds each edit there.
  const size_t from = messages().size();
  OFE::OBJECT_FILE* back = read(file);
  if (!back) {
    finding("the library does not recognise the file it saved");
    return;
  }
  // The file holds what the model held, and each edit.
  const std::string differs = view_differences(without_objects(view), model_view(back, written));
  if (!differs.empty()) finding("the saved file, read back, holds other than the model at the save:" + differs);
  read_all(back);
  if (back->error_count() > input_errors_) {
    std::string first;
    for (size_t i = from; i < messages().size() && first.empty(); ++i) first = messages()[i].text;
    finding("the library reports " + std::to_string(back->error_count()) + " errors reading the saved file (" +
            std::to_string(input_errors_) + " reading the input): " + first);
  }
  for (const CHECK& c : checks_) {
    const std::string wrong = c.test(back);
    if (!wrong.empty()) finding("edit not found on reading back (" + c.key + "): " + wrong);
  }
  delete back;
  // A file the library saved saves again through it, unedited, to the same bytes; and what a user
  // reads of it (every table, the dumps) changes nothing it writes.
  const size_t before_again = messages().size();
  OFE::OBJECT_FILE* again = read(file);
  if (again && again->save_obj((file + ".again").c_str()) != 0) {
    finding("the saved file, read back, cannot be saved again unedited: " + first_serious(messages(), before_again));
  } else if (again && comparable(file_bytes(file + ".again").value_or("")) != comparable(file_bytes(file).value_or(""))) {
    finding("the saved file, read back and saved again unedited, is written with other bytes" + saves_differ(file, file + ".again"));
  } else if (OFE::OBJECT_FILE* dumped = again ? read(file) : nullptr) {
    read_all(dumped);
    if (dumped->save_obj((file + ".dumped").c_str()) == 0 &&
        comparable(file_bytes(file + ".dumped").value_or("")) != comparable(file_bytes(file).value_or("")))
      finding("the saved file, read back, dumped and saved again, is written with other bytes than without the dump" +
              saves_differ(file, file + ".dumped"));
    delete dumped;
  }
  delete again;
  std::remove((file + ".again").c_str());
  std::remove((file + ".dumped").c_str());
  judge_cold(file);
  judge_peers(file);
}

void OF_SESSION::judge_run(const std::string& file) {
  if (!meaning_kept() || !baseline.runs) return;
  const std::optional<std::string> out = run_program(input, file, dir);
  if (out && *out != baseline.output)
    finding("the program's output changed after edits that keep its meaning:\n--- expected\n" + baseline.output +
            "--- got\n" + *out);
}

void OF_SESSION::judge_elf(const std::string& path) {
  unsigned shown = 0;
  for (const std::string& line : readelf_news(path, baseline))
    if ((unwind_kept() || !unwind_complaint(line)) && shown++ < 5) finding("readelf: " + line);
  if (baseline.dwarf_errors >= 0 && debug_kept()) {
    const long errors = dwarf_verify_errors(path);
    if (errors > baseline.dwarf_errors)
      finding("llvm-dwarfdump --verify reports " + std::to_string(errors) + " errors (the input: " +
              std::to_string(baseline.dwarf_errors) + ")");
  }
  if (input.kind == "obj") {
    if (meaning_kept() && baseline.links) {
      const std::string exe = path + ".linked";
      const std::string log = link_object(input, path, exe);
      if (!log.empty()) {
        finding("the object no longer links: " + log);
      } else if (baseline.linked_runs) {
        INPUT program = input;
        program.kind = "exe";
        program.run = input.link_run;
        const std::optional<std::string> out = run_program(program, exe, dir);
        if (out && *out != baseline.linked_output)
          finding("the program linked from the object prints other output:\n--- expected\n" + baseline.linked_output +
                  "--- got\n" + *out);
      }
    } else if (baseline.relinks && links_kept()) {
      INPUT relink = input;
      relink.link = input.relink;
      const std::string log = link_object(relink, path, path + ".r.o");
      if (!log.empty()) finding("the object no longer links into a relocatable one: " + log);
    }
    return;
  }
  judge_run(path);
}

bool OF_SESSION::draw_reopen(RNG&, ARGS&) { return of && !refused_ && of->state() == OFE::OF_STATE_SAVED; }

void OF_SESSION::apply_reopen(const ARGS&) {
  if (!of || of->state() != OFE::OF_STATE_SAVED) return;
  if (of->reopen_for_editing() != 0) finding("reopen_for_editing failed: " + std::string(of->error_text()));
}

bool OF_SESSION::draw_reload(RNG&, ARGS&) { return !last_saved_.empty(); }

void OF_SESSION::apply_reload(const ARGS&) {
  if (last_saved_.empty()) return;
  delete of;
  of = nullptr;
  refused_ = false;
  checks_ = saved_checks_;
  // The model reads a copy of its own, so that saves over the file it was read from leave the
  // earlier outputs as they were written.
  current_ = path("reload" + std::to_string(++saves_));
  shell("cp '" + last_saved_ + "' '" + current_ + "'");
  model_read();
  of = read(current_);
  if (!of) finding("the library does not read the file it saved");
  if (of) read_model();
  model_reloaded();
}

void OF_SESSION::apply_rebuild(const ARGS& args) {
  if (!of || !replay_fresh) return;
  // The operations since the read before this one, but those at the positions given.
  std::vector<OP> ops = operations_since_read(), kept;
  if (!ops.empty()) ops.pop_back();
  for (size_t k = 0; k < ops.size(); ++k)
    if (std::find_if(args.begin(), args.end(), [k](const std::string& w) { return number(w) == k; }) == args.end())
      kept.push_back(ops[k]);
  INPUT fresh = input;
  fresh.path = origin_;
  const std::string d = path("rebuild" + std::to_string(history.size()));
  shell("mkdir -p '" + d + "'");
  std::unique_ptr<SESSION> shadow = replay_fresh(fresh, d, kept, cold);
  OF_SESSION* other = dynamic_cast<OF_SESSION*>(shadow.get());
  if (!other || !other->of || other->refused_) {
    finding("the operations since the read but those a refusal named, on a fresh read of the file, are refused");
    refused_ = true;
    return;
  }
  delete of;
  of = other->of;
  other->of = nullptr;
  current_ = other->current_;
  program_headers_ = other->program_headers_;
  view_options = other->view_options;
  checks_ = other->checks_;
  refused_ = false;
  adopt(*other);
}

int OF_SESSION::save_model(const std::string& dest) { return of->save_obj(dest.c_str()); }

// ---------------------------------------------------------------- what files hold

std::string section_name_of(OFE::OF_SYMBOL* s) {
  // A locked ARM file names its unwind sections without the suffix of the code they cover.
  if (OFE::OF_SECTION* sec = s->section()) return oftest::locked_name(sec->name());
  return s->kind() == OFE::OFSK_ABSOLUTE ? "*ABS*" : s->kind() == OFE::OFSK_COMMON ? "*COM*" : "*UND*";
}

std::string symbol_found(OFE::OF_SYMBOL_TABLE* t, const SYMBOL_FACTS& want) {
  if (!t) return "no " + want.table + " table";
  std::string seen;
  for (unsigned i = 0; i < t->symnum(); i = t->next_symbol_id(i)) {
    OFE::OF_SYMBOL* s = t->symbol(i);
    if (!s || want.name != s->name()) continue;
    if (s->value() == want.value && s->binding() == want.binding && section_name_of(s) == want.section) return "";
    seen += " (value " + word(s->value()) + ", binding " + std::to_string(s->binding()) + ", section " +
            section_name_of(s) + ")";
  }
  return "symbol \"" + want.name + "\" value " + word(want.value) + " binding " + std::to_string(want.binding) +
         " in " + want.section + " not in " + want.table + (seen.empty() ? "" : "; found" + seen);
}

unsigned count_named(OFE::OF_SYMBOL_TABLE* t, const std::string& name) {
  unsigned n = 0;
  for (unsigned i = 0; t && i < t->symnum(); i = t->next_symbol_id(i))
    if (OFE::OF_SYMBOL* s = t->symbol(i))
      if (!t->is_deleted(i) && name == s->name()) ++n;
  return n;
}

bool symbol_used_by_relocs(OFE::OBJECT_FILE* f, OFE::OF_SYMBOL* sym) {
  OFE::OF_SECTION_TABLE* t = f->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OFE::OF_SECTION* s = t->section(i);
    if (!s || t->is_deleted(s)) continue;
    for (unsigned r = 0; r < s->reloc_table_num(); ++r)
      if (OFE::OF_RELOC_TABLE* rt = s->reloc_table(r))
        for (unsigned j = 0; j < rt->relnum(); ++j)
          if (OFE::OF_RELOC* rel = rt->reloc(j))
            if (!rel->is_deleted() && rel->symbol() == sym) return true;
  }
  return false;
}


std::vector<unsigned> sections_where(OFE::OBJECT_FILE* f, const std::function<bool(OFE::OF_SECTION*)>& keep) {
  std::vector<unsigned> out;
  OFE::OF_SECTION_TABLE* t = f->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OFE::OF_SECTION* s = t->section(i);
    if (s && !t->is_deleted(s) && keep(s)) out.push_back(i);
  }
  return out;
}

std::vector<unsigned> live_symbols(OFE::OF_SYMBOL_TABLE* t, unsigned first) {
  std::vector<unsigned> out;
  for (unsigned i = 0; t && i < t->symnum(); i = t->next_symbol_id(i))
    if (i >= first && !t->is_deleted(i) && t->symbol(i)) out.push_back(i);
  return out;
}

}  // namespace editfuzz
