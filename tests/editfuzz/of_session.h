#pragma once
// Sessions of the object-file harnesses (ELF, VX-COFF, and those editing a file's DWARF): the model
// of one file, the saves and how each is judged, and the operations every such harness shares.
//
// A harness derives its session from OF_SESSION and lists of_ops<ITS_SESSION>() in its table. In
// an operation's apply:
//   if (!s.editable()) return;          // a replayed line may ask for an edit where none is allowed
//   ... edit s.of ...
//   s.expect("sym foo", [name](OFE::OBJECT_FILE* back) -> std::string { ... "" when found ... });
// The tests of expect run on the file each successful save wrote, read back by the library: a
// later expectation of the same key replaces an earlier one, and forget(prefix) drops those whose
// key starts with it (the edit of a symbol forgets what was expected of it by its old name, say).
// A test holds values (names, numbers), never pointers into the edited model.
//
// The shared operations:
//   save fresh|existing|self   save to a new file, over a file that exists, or over the file the
//                              model was read from (a private copy of the input, or the output it
//                              was reloaded from);
//   reopen                     reopen_for_editing after a save: the same model is edited on;
//   reload                     a new model of the last file saved, edited on.
// Each save is judged. Saved: the library reads the file back with no more errors than it reported
// for the input; the model read back holds what the model held at the save (model_view.h: every
// section, symbol, relocation, segment, dynamic entry and group, save for what a save derives) and
// every expected edit; saved again unedited it writes the same bytes; and judge_peers (the
// format's) has the peers read it and run the program when the edits kept its meaning. Refused:
// the destination is as it was, an error says why, and the reason is one of the library's
// deliberate refusals (REFUSALS in of_session.cpp); the session then asks for the edits that caused
// it to be undone (what each registered with undoable) and for the save again (SESSION::inject),
// which must answer 0 and write the same bytes as a fresh read of the file with the same
// operations but the refused save; and the sequence goes on.
//
// An operation whose edit a save may refuse registers, in its apply, the operations that undo it:
//   s.undoable({{"secaddr", {word(index), word(old_address)}}});
// An edit that registered none (a deletion the library cannot take back) is undone by a rebuild: the
// model is made anew by a fresh read of the file it was read from given the operations since, but
// those the refusal named (`rebuild K...`, K their positions among those operations; a harness
// keeps what it knows of the fresh model through adopt()).
//
// A refusal of the list is accepted only when its stated cause holds in the model (the sections it
// says would share memory overlap there, the one it says lies where no segment finds it has moved,
// the symbol or relocation it says was deleted is): one that does not is a finding.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "tests/editfuzz/editfuzz.h"
#include "tests/editfuzz/model_view.h"

namespace editfuzz {

class OF_SESSION : public SESSION {
 public:
  OF_SESSION(const INPUT& input, const BASELINE& baseline, const std::string& dir);
  ~OF_SESSION() override;

  bool open() override;

  // The model, and whether it may be edited (open, and no save of it was refused).
  OFE::OBJECT_FILE* of = nullptr;
  bool editable() const;

  void expect(const std::string& key, std::function<std::string(OFE::OBJECT_FILE*)> test);
  void forget(const std::string& prefix);
  // The operations that undo the edit of the operation being applied, should a save refuse it for a
  // reason whose causes (REFUSALS) hold `kind` (the operation's name when empty).
  void undoable(const std::vector<OP>& undo, const std::string& kind = "");
  // What the edits made that a save settles as it sees fit (model_view.h), since the model was read.
  VIEW_OPTIONS view_options;

  std::string fingerprint() override;

  // The program headers of the ELF file the model was last read from or saved to, as the file
  // holds them: what a draw knows of the segments. (The library makes a segment's objects when it
  // first reads it, from where the sections are then: a draw that read the segments would change
  // what a later save does, which a replay, drawing nothing, would not.)
  struct PROGRAM_HEADER {
    uint32_t type, offset, vaddr, paddr, filesz, memsz, flags;
  };
  const std::vector<PROGRAM_HEADER>& program_headers() const { return program_headers_; }

  // The shared operations (of_ops).
  bool draw_save(RNG& rng, ARGS& args);
  void apply_save(const ARGS& args);
  bool draw_reopen(RNG& rng, ARGS& args);
  void apply_reopen(const ARGS& args);
  bool draw_reload(RNG& rng, ARGS& args);
  void apply_reload(const ARGS& args);
  void apply_rebuild(const ARGS& args);

  // Errors the library reported (code and text) since the model was made, in order.
  struct MESSAGE {
    int code;
    std::string text;
  };
  static std::vector<MESSAGE>& messages();

 protected:
  // What the peers say of a file a save wrote (the format's judges); findings through finding().
  virtual void judge_peers(const std::string& path) = 0;
  // Reads what a user of the model would (every section, symbol and relocation, the dumps); the
  // format may read more.
  virtual void read_all(OFE::OBJECT_FILE* f);
  // The file the model was last read from (a copy, which later saves leave as it was).
  const std::string& origin() const { return origin_; }
  // The file the last save that wrote wrote ("" when none).
  const std::string& last_saved() const { return last_saved_; }
  // A save wrote the model (what a harness expects of the file may be kept for a reload); a reload
  // made the model anew from the last file saved (what the harness expected of it then holds).
  virtual void model_saved() {}
  virtual void model_reloaded() {}
  // The model was made anew by `other`, a fresh read given the operations a rebuild kept: what the
  // harness knows of the model is other's.
  virtual void adopt(OF_SESSION& /*other*/) {}
  // Saves the model to `dest` (0 when saved, else the library's errors say why).
  virtual int save_model(const std::string& dest);
  // Runs the program (or the shared object's user) saved at `path` when the edits kept its
  // meaning, and compares its output with the input's.
  void judge_run(const std::string& path);
  // What the peers say of an ELF file a save wrote: readelf nothing new, llvm-dwarfdump --verify no
  // more errors than of the input (while the edits kept the debug information); an object links
  // (into a program that prints what the input's printed, while the edits kept its meaning; else
  // into a relocatable object), a program runs as the input did.
  void judge_elf(const std::string& path);

 private:
  OFE::OBJECT_FILE* read(const std::string& path);
  // `view` the model at the save, `written` how the file is seen to compare with it.
  void judge_saved(const std::string& path, const std::vector<std::string>& view, const VIEW_OPTIONS& written);
  // A refused save: judged against the list, and mended when the edits that caused it can be undone.
  void judge_refusal(const std::string& why);
  // The save after a mend wrote what a fresh read with the same operations writes.
  void judge_mend(const std::string& path, bool stamped);
  // A save wrote what a fresh read given the same operations, with nothing else read, writes.
  void judge_cold(const std::string& path);
  std::vector<OP> operations_since_read() const;
  // The model was read (at open, or by a reload): what a mend compares with starts here.
  void model_read();
  // Reads the whole model that was just made, as draws would.
  void read_model();
  // How a second file differs from a first: sizes, the first byte, and their models.
  std::string saves_differ(const std::string& first, const std::string& second);

  std::vector<PROGRAM_HEADER> program_headers_;
  std::string current_;     // the file the model was read from
  std::string origin_;      // a copy of it as it was read
  std::string last_saved_;  // the last file a save wrote ("" when none)
  bool refused_ = false;
  unsigned saves_ = 0;
  size_t read_at_ = 0;        // the first operation of history since the model was read
  size_t saved_at_ = 0;       // the first operation of history since the last save that wrote
  std::vector<size_t> refused_saves_;  // operations of history that were refused saves
  bool mending_ = false;      // a save was refused; the undoing edits and the save again follow
  std::string mend_reason_;
  struct UNDO {
    size_t at;  // the operation of history that made the edit
    std::string kind;
    std::vector<OP> ops;
  };
  std::vector<UNDO> undos_;
  // Operations of history since the last save that a mend undid, and those that undid them.
  std::vector<size_t> undone_;
  unsigned long input_errors_ = 0;  // what the library reported reading the whole input
  std::string input_error_text_;
  struct CHECK {
    std::string key;
    std::function<std::string(OFE::OBJECT_FILE*)> test;
  };
  std::vector<CHECK> checks_;
  // What the last file saved holds: a reload drops the edits made since.
  std::vector<CHECK> saved_checks_;
};

// ---------------------------------------------------------------- what files hold (both formats)

// A symbol as the read-back must find it: by name, with its value, binding and section (by name,
// "*UND*" / "*ABS*" / "*COM*" for none).
struct SYMBOL_FACTS {
  std::string table, name, section;
  unsigned long value;
  int binding;
};
// "" when the table holds such a symbol, else what it holds of that name.
std::string symbol_found(OFE::OF_SYMBOL_TABLE* t, const SYMBOL_FACTS& want);
unsigned count_named(OFE::OF_SYMBOL_TABLE* t, const std::string& name);
// The section a symbol is defined in, by the name a saved file gives it, or "*UND*", "*ABS*", "*COM*".
std::string section_name_of(OFE::OF_SYMBOL* s);
// Whether a relocation of the file (not deleted) names the symbol.
bool symbol_used_by_relocs(OFE::OBJECT_FILE* f, OFE::OF_SYMBOL* sym);
// Indexes of the sections (section 0 too) that pass `keep` and are not deleted.
std::vector<unsigned> sections_where(OFE::OBJECT_FILE* f, const std::function<bool(OFE::OF_SECTION*)>& keep);
// Slots of the symbols of a table that are not deleted (from `first` on).
std::vector<unsigned> live_symbols(OFE::OF_SYMBOL_TABLE* t, unsigned first);

template <class S> std::vector<OP_KIND<S>> of_ops() {
  return {
      {"save", 6, [](S& s, RNG& r, ARGS& a) { return s.draw_save(r, a); }, [](S& s, const ARGS& a) { s.apply_save(a); }},
      {"reopen", 3, [](S& s, RNG& r, ARGS& a) { return s.draw_reopen(r, a); },
       [](S& s, const ARGS& a) { s.apply_reopen(a); }},
      {"reload", 2, [](S& s, RNG& r, ARGS& a) { return s.draw_reload(r, a); },
       [](S& s, const ARGS& a) { s.apply_reload(a); }},
      // Drawn never: what undoes the edits that registered no undo of their own.
      {"rebuild", 0, [](S&, RNG&, ARGS&) { return false; }, [](S& s, const ARGS& a) { s.apply_rebuild(a); }},
  };
}

}  // namespace editfuzz
