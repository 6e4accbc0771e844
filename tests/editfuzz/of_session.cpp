// Sessions of the object-file harnesses: the saves and their judges (of_session.h).
#include "tests/editfuzz/of_session.h"

#include <algorithm>
#include <cstdio>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_test_util.h"

namespace editfuzz {

namespace {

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

bool OF_SESSION::open() {
  // The model reads a private copy, which a save may replace.
  current_ = path("input");
  shell("cp '" + input.path + "' '" + current_ + "' && chmod u+w '" + current_ + "'");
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
  return of != nullptr;
}

bool OF_SESSION::editable() const { return of && !refused_ && of->state() == OFE::OF_STATE_OPEN; }

void OF_SESSION::expect(const std::string& key, std::function<std::string(OFE::OBJECT_FILE*)> test) {
  forget(key);
  checks_.push_back({key, std::move(test)});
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
  if (OFE::OF_SYMBOL_TABLE* st = f->symbol_table())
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
  // A saved model is reopened (or reloaded) before it is saved again.
  if (!of || of->state() != OFE::OF_STATE_OPEN) return false;
  const unsigned r = rng.below(10);
  args = {r < 5 ? "fresh" : r < 8 ? "existing" : "self"};
  return true;
}

void OF_SESSION::apply_save(const ARGS& args) {
  if (!of) return;
  const std::string how = args.empty() ? "fresh" : args[0];
  std::string dest;
  if (how == "self") {
    dest = current_;
  } else {
    dest = path("save" + std::to_string(++saves_));
    if (how == "existing") shell("cp '" + input.path + "' '" + dest + "' && chmod u+w '" + dest + "'");
  }
  const std::optional<std::string> before = file_bytes(dest);
  const size_t from = messages().size();
  const int result = of->save_obj(dest.c_str());
  if (result != 0) {
    const std::string why = first_serious(messages(), from);
    tally("refused: " + reason_kind(why));
    const std::string kept = destination_kept(dest, before);
    if (!kept.empty()) finding(kept);
    if (why.empty()) finding("the save failed without an error saying why");
    // The harness edits only an open model: a save that trips over the model's own state checks
    // refuses for no reason a caller could act on.
    if (why.find("OBJECT_FILE object is currently in the") != std::string::npos)
      finding("the save was refused by a state check of the library's own: " + why);
    refused_ = true;
    return;
  }
  tally("saved");
  last_saved_ = dest;
  saved_checks_ = checks_;
  if (how == "self") current_ = dest;
  judge_saved(dest);
}

void OF_SESSION::judge_saved(const std::string& file) {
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
  // A file the library saved saves again through it.
  const size_t before_again = messages().size();
  if (back->save_obj((file + ".again").c_str()) != 0)
    finding("the saved file, read back, cannot be saved again unedited: " + first_serious(messages(), before_again));
  delete back;
  std::remove((file + ".again").c_str());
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
    if (shown++ < 5) finding("readelf: " + line);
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
    } else if (baseline.relinks) {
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
  of = read(current_);
  if (!of) finding("the library does not read the file it saved");
}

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

std::string section_bytes(OFE::OF_SECTION* s) {
  if (!s->initialized()) return "";
  DATA_MAP& d = s->raw_data_map();
  std::string got(d.size(), '\0');
  d.seek(0);
  if (d.size()) d.read(&got[0], d.size());
  return got;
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
