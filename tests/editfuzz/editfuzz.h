#pragma once
// Edit fuzzers: random sequences of edits on real files, each save judged by the library itself and
// by peers (readelf, llvm-dwarfdump, the linkers, qemu and the simulator running the programs).
//
// WRITING A HARNESS (one program per editing library: editfuzz_elf, editfuzz_vxcoff, ...)
//
//   A harness is a session class and a table of operations, made into a runner:
//
//     struct MY_SESSION : editfuzz::SESSION {          // or OF_SESSION (of_session.h) for files
//       MY_SESSION(const INPUT& in, const BASELINE& base, const std::string& dir)
//           : SESSION(in, base, dir) {}
//       bool open() override;                          // reads input.path; false: cannot
//     };
//     bool draw_rename(MY_SESSION& s, editfuzz::RNG& rng, editfuzz::ARGS& args);
//     void apply_rename(MY_SESSION& s, const editfuzz::ARGS& args);
//     const editfuzz::RUNNER& my_runner() {             // declared in harnesses.h
//       static const editfuzz::HARNESS<MY_SESSION> h = {
//           "mine", my_corpus, {{"rename", 10, draw_rename, apply_rename}, ...}, "save"};
//       static const editfuzz::TABLE_RUNNER<MY_SESSION> runner(h);
//       return runner;
//     }
//   and mine_main.cpp: int main(int argc, char** argv) { return run_main(my_runner(), argc, argv); }
//   with korrin_editfuzz_test(mine SEQUENCES) in tests/editfuzz/CMakeLists.txt for its CTest run.
//   The corpus (corpus.h) is a list of INPUTs; what the peers say of each before any edit
//   (BASELINE) reaches the session with it.
//
//   Two more fields may follow the final op: the tools the harness's own judges need ({"readelf"}:
//   looked up before the run, which ends at once without one), and a function that adds what those
//   judges know of an input before any edit to its BASELINE (run once per input, as the driver's).
//
//   The table: per operation a name, a weight (how often it is drawn, against the others), `draw`
//   and `apply`. `draw` looks at the session as it stands and puts the operation's arguments into
//   `args` as words: plausible ones (names, indexes and addresses the file holds) and now and then
//   ones that do not exist (rng.percent(10) is a good rate). It answers false when the operation
//   does not apply now (no symbol to rename; a saved model that was not reopened); nothing may be
//   changed by a draw. `apply` does the edit from the words alone: a reproducer is replayed
//   through it, also after a hand edit, so an argument that names nothing makes it do nothing
//   (never a crash of the harness). Ask only what the library promises: no index it does not take.
//   Numbers go into words with word(n) (hex) and out with number(w); any text with word(s), which
//   escapes blanks and ';'.
//
//   In `apply` the session is told what to judge:
//     s.may_change_meaning();       the edit may change what a program does (a section moved,
//                                   code relocated): programs are no longer run after the save;
//     s.may_change_debug_info();    the same for the debug information (llvm-dwarfdump);
//     s.may_break_unwind_tables();  the edit may leave the unwind tables naming what is no longer
//                                   there (a relocation of an ARM exception index deleted): what
//                                   readelf says decoding them is not held against the save;
//     s.may_break_links();          the edit may leave a relocation no link resolves (one naming
//                                   a local symbol no section defines): an object is not linked;
//     s.finding("what");            something the harness saw itself is wrong (a query that
//                                   contradicts the edit just made, say);
//   OF_SESSION adds s.expect(key, test): how the read-back finds the edit, and s.undoable(ops): the
//   operations that undo it should a save refuse it (see of_session.h).
//
//   A draw only reads: the runner compares the session's fingerprint() before and after each draw,
//   and a change is a finding (a replay, which does not draw, would do other than the run). What
//   the library makes when first asked (a table it reads lazily) is read when the session opens.
//
//   A session may ask for operations to be applied next (s.inject(op): the edits that undo what a
//   refused save refused, and the save again): the runner applies them as it applies those it
//   draws, and they go into the reproducer, so that a replay does what the run did.
//
//   Each sequence draws an input from the corpus, then one to eight operations, and ends with the
//   harness's `final_op` (a save) unless the last one drawn was one. Each runs in a child process
//   of its own with a time limit (a hang), its output kept; a crash, a sanitizer report (also at
//   exit: leaks), a finding or a failed judge keeps the sequence as a one-line reproducer
//       HARNESS INPUT SEED OP;OP;...      e.g.  elf i386_pie 9f2c01 symadd foo .text 0x10;save fresh
//   printed and written to the findings folder with the child's output and files.
//
// RUNNING ONE
//
//   editfuzz_elf SEQUENCES SEED [FILTER] [--jobs N] [--findings DIR] [--time-limit SECONDS] [--every-family]
//   editfuzz_elf --replay 'LINE'         (in this process, so that a debugger sees it)
//   editfuzz_elf --list                  (the corpus' inputs)
//
//   FILTER keeps the inputs whose label contains it (a '|' separates alternatives). A run prints how
//   many operations of each kind it applied and of each family (HARNESS::families) it drew;
//   --every-family makes a family that drew none a failure (status 1). The exit status
//   is 0 when nothing was found, 1 on a finding, 2 on bad usage; 77 when a tool a judge or the corpus
//   needs is missing or an input could not be made (a failure under CI, CI=true), which the output
//   names. The tools of the judges (judge_tools, and the harness's own) are looked up before the
//   first sequence: a run never passes without them.
//   From a test: editfuzz::run_replay(my_runner(), line) answers the findings of one reproducer.
//
// JUDGES (free functions below, for harnesses whose sessions are not OF_SESSION's)
//
//   destination_kept, readelf_news, dwarf_verify_errors, link_object, run_program: each answers
//   what a peer says of a file, to compare with what it said of the input (its BASELINE). The tools
//   they run (judge_tools of each input of the run, and HARNESS::tools of a harness's own judges)
//   are looked up before the first sequence: a run never passes without a judge.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editfuzz {

// ---------------------------------------------------------------- random numbers

// A small generator with a fixed algorithm (splitmix64), the same on every host and library.
class RNG {
 public:
  explicit RNG(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [0, n); 0 when n is 0.
  unsigned below(unsigned n) { return n ? static_cast<unsigned>(next() % n) : 0; }
  // True p times in 100.
  bool percent(unsigned p) { return below(100) < p; }
  template <class T> const T& pick(const std::vector<T>& v) { return v[below(static_cast<unsigned>(v.size()))]; }

 private:
  uint64_t state_;
};

// The seed of sequence `index` of a run with seed `seed`.
uint64_t sequence_seed(uint64_t seed, uint64_t index);

// ---------------------------------------------------------------- reproducers

typedef std::vector<std::string> ARGS;

// An argument word: blanks, ';', '%' and bytes outside printable ASCII as %XX; the empty text as "%".
std::string word(const std::string& text);
std::string word(unsigned long number);  // "0x1f"
std::string unword(const std::string& w);
// The number a word holds (decimal, or hexadecimal with 0x); 0 when it holds none.
unsigned long number(const std::string& w);

struct OP {
  std::string name;
  ARGS args;
  std::string text() const;  // "name arg arg"
};

// One sequence: "harness input seed op;op;..." (the seed in hexadecimal).
struct LINE {
  std::string harness, input;
  uint64_t seed = 0;
  std::vector<OP> ops;
  std::string text() const;
};
// False, with why, when the text is no reproducer.
bool parse_line(const std::string& text, LINE* line, std::string* why);

// ---------------------------------------------------------------- inputs

// One file of a corpus and what can be done with it.
struct INPUT {
  std::string label;    // unique in the corpus, the reproducers' name for it
  std::string path;
  // A command that makes `path` when it is missing ("" when it is there already), run once per
  // build tree when a sequence first draws the input.
  std::string make;
  std::string format;   // "elf", "vxcoff"
  std::string kind;     // "obj", "exe" or "so"
  std::string machine;  // "i386", "x32", "arm", "korrin"
  bool big = false;     // big endian
  // How a program is run: "" (not run), "host" (i386: on the host or qemu-i386), "qemu-arm",
  // "qemu-armeb", "simulator"; for a shared object, the label of a program that loads it.
  std::string run;
  std::string user;     // a shared object: the program of the corpus that loads it
  std::string soname;   // a shared object: the name it is loaded by
  std::string libs;     // a program: the folder of the shared objects it loads ("" none)
  // An object: the command that links it ($IN the object, $OUT the result) and whether the result
  // is run ("host"); "" when it is not linked.
  std::string link;
  std::string link_run;
  // An object: the command that links it into a relocatable object (the judge of an object whose
  // edits may change what links to what).
  std::string relink;
};

// What the peers say of an input before any edit, found once per run (before any sequence).
struct BASELINE {
  bool read = false;                  // found
  std::vector<std::string> readelf;   // readelf -a -W's complaints
  long dwarf_errors = -1;             // llvm-dwarfdump --verify's errors, -1 when not run
  bool links = false;                 // an object: its link command succeeds
  bool relinks = false;               // an object: its relocatable link succeeds
  bool linked_runs = false;           // an object: what it links into runs here, printing
  std::string linked_output;
  std::string output;                 // a program's output and status ("" when not run)
  bool runs = false;
  // llvm-dwarfdump --verify's errors by kind (dwarf_verify_error_kinds), for the harnesses that
  // ask (HARNESS::baseline); none when not asked or not verified.
  std::optional<std::map<std::string, long>> dwarf_error_kinds;
  // What the consumers a harness's own judges ask said of the input (HARNESS::baseline), by judge
  // (the ELF harness's: llvm-readelf, the loader, GNU ld linking against a library).
  std::map<std::string, std::string> consumers;
};

// ---------------------------------------------------------------- sessions

// What the judges found; a sequence ends as a finding when this is not empty.
struct FINDINGS {
  std::vector<std::string> texts;
};

// One sequence on one input. A harness derives its own, holding its model.
class SESSION {
 public:
  SESSION(const INPUT& input, const BASELINE& baseline, const std::string& dir);
  virtual ~SESSION() = default;
  SESSION(const SESSION&) = delete;
  SESSION& operator=(const SESSION&) = delete;

  // Reads the input; false when it cannot (answered with a finding).
  virtual bool open() = 0;

  const INPUT& input;
  const BASELINE& baseline;
  const std::string dir;  // a folder of the sequence's own, empty at the start

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void finding(const std::string& text);
  const FINDINGS& findings() const { return findings_; }
  void may_change_meaning() { meaning_kept_ = false; }
  bool meaning_kept() const { return meaning_kept_; }
  // The edit may leave the debug information inconsistent (a .debug section renamed or deleted):
  // llvm-dwarfdump is no longer asked.
  void may_change_debug_info() { debug_kept_ = false; }
  bool debug_kept() const { return debug_kept_; }
  // The edit may leave the unwind tables pointing elsewhere: readelf's complaints decoding them are
  // no longer heard.
  void may_break_unwind_tables() { unwind_kept_ = false; }
  bool unwind_kept() const { return unwind_kept_; }
  // The edit may leave a relocation that no link resolves: an object is no longer linked.
  void may_break_links() { links_kept_ = false; }
  bool links_kept() const { return links_kept_; }
  // Counted over the run and printed at its end ("saved", "refused: the reason"), so that a run
  // tells what its sequences did.
  void tally(const std::string& what) { tallies.push_back(what); }
  std::vector<std::string> tallies;
  // The operation being applied (for the texts of findings).
  std::string current_op;
  // The operations applied so far, in order (the runner records each before it applies it).
  std::vector<OP> history;
  // Operations the session asks to be applied next: a drawing runner applies them after the
  // operation that asked (each one recorded in the reproducer), a replay finds them in its line.
  std::vector<OP> injected;
  void inject(const OP& op) { injected.push_back(op); }
  // A session that replays another's operations to compare what they write: nothing it saves is
  // judged, and it asks for nothing to be injected.
  bool quiet = false;
  // A session that reads nothing of its model but what its operations read (a harness may read the
  // whole model when it opens it, so that its draws, which replays do not make, change nothing).
  bool cold = false;
  // What the model holds, as far as a draw could change it (its sections, say): the runner takes it
  // before and after each draw, which only reads. "" when the harness does not say.
  virtual std::string fingerprint() { return ""; }
  // Replays `ops` on a new quiet session of this harness (cold when asked), reading `input` in the
  // folder `dir`, and answers it (null when it could not be made). Set by the runner.
  std::function<std::unique_ptr<SESSION>(const INPUT& input, const std::string& dir, const std::vector<OP>& ops, bool cold)>
      replay_fresh;

 private:
  FINDINGS findings_;
  bool meaning_kept_ = true;
  bool debug_kept_ = true;
  bool unwind_kept_ = true;
  bool links_kept_ = true;
};

template <class S> struct OP_KIND {
  const char* name;
  unsigned weight;
  bool (*draw)(S& s, RNG& rng, ARGS& args);
  void (*apply)(S& s, const ARGS& args);
};

template <class S> struct HARNESS {
  const char* name;
  std::vector<INPUT> (*corpus)();
  std::vector<OP_KIND<S>> ops;
  const char* final_op;  // ends every sequence (a save), drawn as the others
  // Tools the harness's own judges run, besides those of the framework's judges (judge_tools).
  std::vector<std::string> tools = {};
  void (*baseline)(const INPUT&, BASELINE&, const std::string& dir) = nullptr;  // RUNNER::complete_baseline
  // The families of its operations (a name and the operations of it): a run counts how many of
  // each it drew, and one given --every-family fails when a family drew none.
  std::vector<std::pair<std::string, std::vector<std::string>>> families = {};
};

// ---------------------------------------------------------------- judges

// The destination of a refused save: absent when it was (`before` empty), else byte for byte what
// it held. "" when so, else what differs.
std::string destination_kept(const std::string& path, const std::optional<std::string>& before);
// readelf -a -W's complaints about a file that it did not have about the input.
std::vector<std::string> readelf_news(const std::string& path, const BASELINE& base);
// The errors llvm-dwarfdump --verify reports (-1 when the tool is missing, the file has no
// .debug_info, the verifier would loop on it or the check takes more than 30 s).
long dwarf_verify_errors(const std::string& path);
// The same errors by kind: each error's text with its numbers and quoted names left out, counted
// ("error: DIE has DW_AT_decl_file with an invalid file index # (valid values are [#-#])" 2). nullopt where
// dwarf_verify_errors says -1, with why in *why.
std::optional<std::map<std::string, long>> dwarf_verify_error_kinds(const std::string& path, std::string* why = nullptr);
// The kinds of which `now` counts more errors than `before`, each with both counts
// ("2 x DIE has ... (the input: 1)"); empty when none.
std::vector<std::string> more_verify_errors(const std::map<std::string, long>& now, const std::map<std::string, long>& before);
// Links an object as the input's `link` command does: "" when it linked, else the log. The result
// goes to `out`.
std::string link_object(const INPUT& in, const std::string& object, const std::string& out);
// Runs a program (or, for a shared object, its user with this copy of it) in `dir` as the input is
// run: its standard output and, when not 0, its status; nullopt when it cannot run here.
std::optional<std::string> run_program(const INPUT& in, const std::string& path, const std::string& dir);
// Reads a whole file; nullopt when it does not exist.
std::optional<std::string> file_bytes(const std::string& path);
// Whether `b` is a 32-bit ELF file (of either byte order), and a field of it: the `n` bytes at
// `at` in the file's byte order (the caller checks `at + n` is inside it).
bool is_elf32(const std::string& b);
uint32_t elf32_field(const std::string& b, size_t at, int n);
// A command's output (both streams) and status.
std::string shell(const std::string& command, int* status = nullptr);
// The tools the framework's judges need for an input: readelf and llvm-dwarfdump for an ELF file,
// the programs of its link commands, what runs it (a program that runs i386 code is named
// "a runner of gcc -m32 programs"). The driver looks them up before the first sequence.
std::vector<std::string> judge_tools(const INPUT& in);
// Of `tools`, those missing here ("" when none), as a list.
std::string missing_of(const std::vector<std::string>& tools);

// ---------------------------------------------------------------- the corpus

// An input of the corpus that could not be made although its tools are there (its recipe failed):
// kept for the driver, which fails the run under CI for it and makes it a skip elsewhere.
void corpus_failure(const std::string& what);
std::vector<std::string> corpus_failures();
void forget_corpus_failures();

// ---------------------------------------------------------------- the driver

// Runs one sequence: what the child process (or a replay) does. `draw` is set to draw the
// operations (the line then receives them as they are drawn); otherwise line.ops are applied.
// `report` hears each operation before it is applied.
struct SEQUENCE_HOOKS {
  std::function<void(const OP&)> op_started;
  // An operation drawn (not asked for by the session), before op_started hears it.
  std::function<void(const OP&)> op_drawn;
  std::function<void(const std::string&)> tally;
};

class RUNNER {
 public:
  virtual ~RUNNER() = default;
  virtual const char* name() const = 0;
  virtual std::vector<INPUT> corpus() const = 0;
  // Tools the harness's own judges need (besides judge_tools of each input).
  virtual std::vector<std::string> tools() const { return {}; }
  // The families of its operations (HARNESS::families).
  virtual std::vector<std::pair<std::string, std::vector<std::string>>> families() const { return {}; }
  virtual FINDINGS run(const INPUT& input, const BASELINE& base, const std::string& dir, LINE& line, bool draw,
                       const SEQUENCE_HOOKS& hooks) const = 0;
  // What the harness's own judges know of an input before any edit, added to the driver's.
  virtual void complete_baseline(const INPUT&, BASELINE&, const std::string& /*dir*/) const {}
};

int run_main(const RUNNER& runner, int argc, char** argv);
// Replays a reproducer in this process: the findings (empty when it passes); `hooks` hear each
// operation and, at the end, what the sequence counted.
FINDINGS run_replay(const RUNNER& runner, const std::string& line, const SEQUENCE_HOOKS& hooks = {});
// What the judges know of the input, made first when `make` says how (computed by the driver once
// per input, when a sequence first draws it).
BASELINE make_baseline(const INPUT& in, const std::string& dir);

// Applies recorded actions to a session of a harness: each operation by its name, and the undoing
// edits of a mend ("(undo)") as the session replays them (S::replay_undo).
template <class S> void replay_actions(S& t, const HARNESS<S>& h, const std::vector<OP>& actions) {
  for (const OP& a : actions) {
    t.current_op = a.text();
    if (a.name == "(undo)") {
      t.replay_undo(a.args);
      continue;
    }
    for (const OP_KIND<S>& k : h.ops)
      if (a.name == k.name) {
        k.apply(t, a.args);
        break;
      }
  }
}

template <class S> class TABLE_RUNNER : public RUNNER {
 public:
  explicit TABLE_RUNNER(const HARNESS<S>& h) : h_(h) {}
  const char* name() const override { return h_.name; }
  std::vector<INPUT> corpus() const override { return h_.corpus(); }
  std::vector<std::string> tools() const override { return h_.tools; }
  std::vector<std::pair<std::string, std::vector<std::string>>> families() const override { return h_.families; }
  FINDINGS run(const INPUT& input, const BASELINE& base, const std::string& dir, LINE& line, bool draw,
               const SEQUENCE_HOOKS& hooks) const override;
  void complete_baseline(const INPUT& in, BASELINE& b, const std::string& dir) const override {
    if (h_.baseline) h_.baseline(in, b, dir);
  }

 private:
  static FINDINGS done(const S& s, const SEQUENCE_HOOKS& hooks) {
    if (hooks.tally)
      for (const std::string& t : s.tallies) hooks.tally(t);
    return s.findings();
  }
  const OP_KIND<S>* kind(const std::string& name) const {
    for (const OP_KIND<S>& k : h_.ops)
      if (name == k.name) return &k;
    return nullptr;
  }
  const HARNESS<S>& h_;
};

template <class S>
FINDINGS TABLE_RUNNER<S>::run(const INPUT& input, const BASELINE& base, const std::string& dir, LINE& line, bool draw,
                              const SEQUENCE_HOOKS& hooks) const {
  S s(input, base, dir);
  s.replay_fresh = [this, &base, &s](const INPUT& in, const std::string& d, const std::vector<OP>& ops, bool cold) {
    std::unique_ptr<S> shadow(new S(in, base, d));
    shadow->quiet = true;
    shadow->cold = cold;
    // Its operations may replay others in turn (a rebuild of the model).
    shadow->replay_fresh = s.replay_fresh;
    if (!shadow->open()) return std::unique_ptr<SESSION>();
    for (const OP& op : ops)
      if (const OP_KIND<S>* k = kind(op.name)) {
        shadow->current_op = op.text();
        shadow->history.push_back(op);
        k->apply(*shadow, op.args);
        shadow->injected.clear();
      }
    return std::unique_ptr<SESSION>(std::move(shadow));
  };
  if (!s.open()) {
    if (s.findings().texts.empty()) s.finding("the input could not be read");
    return s.findings();
  }
  auto apply = [&](const OP_KIND<S>& k, const OP& op) {
    if (hooks.op_started) hooks.op_started(op);
    s.current_op = op.text();
    s.history.push_back(op);
    k.apply(s, op.args);
  };
  if (!draw) {
    for (const OP& op : line.ops) {
      const OP_KIND<S>* k = kind(op.name);
      if (!k) {
        s.finding("no operation named \"" + op.name + "\" in harness " + h_.name);
        break;
      }
      apply(*k, op);
      // What the run applied after this operation at the session's asking is in the line.
      s.injected.clear();
    }
    return done(s, hooks);
  }
  // Applies an operation drawn, then those the session asks for after it.
  std::string last;
  auto apply_drawn = [&](const OP_KIND<S>& k, const OP& op) {
    if (hooks.op_drawn) hooks.op_drawn(op);
    line.ops.push_back(op);
    last = op.name;
    apply(k, op);
    for (size_t n = 0; !s.injected.empty() && n < 64; ++n) {
      const OP next = s.injected.front();
      s.injected.erase(s.injected.begin());
      const OP_KIND<S>* asked = kind(next.name);
      if (!asked) {
        s.finding("the harness asked for an operation it has not: " + next.text());
        break;
      }
      line.ops.push_back(next);
      last = next.name;
      apply(*asked, next);
    }
    s.injected.clear();
  };
  RNG rng(line.seed ^ 0x5eed);
  unsigned total = 0;
  for (const OP_KIND<S>& k : h_.ops) total += k.weight;
  const unsigned n = 1 + rng.below(8);
  for (unsigned i = 0; i < n; ++i) {
    // A kind by weight whose draw applies now; a few tries, then the sequence ends early.
    for (int attempt = 0; attempt < 32; ++attempt) {
      unsigned r = rng.below(total);
      const OP_KIND<S>* k = &h_.ops.front();
      for (const OP_KIND<S>& c : h_.ops) {
        if (r < c.weight) {
          k = &c;
          break;
        }
        r -= c.weight;
      }
      OP op{k->name, {}};
      // A draw reads the model; what it changed a replay, which does not draw, would not change.
      const std::string before = s.fingerprint();
      const bool drawn = k->draw(s, rng, op.args);
      if (s.fingerprint() != before) {
        s.finding(std::string("the harness's draw of \"") + k->name + "\" changed the model");
        return done(s, hooks);
      }
      if (!drawn) continue;
      apply_drawn(*k, op);
      break;
    }
  }
  if (last != h_.final_op) {
    const OP_KIND<S>* k = kind(h_.final_op);
    OP op{k->name, {}};
    if (k->draw(s, rng, op.args)) apply_drawn(*k, op);
  }
  return done(s, hooks);
}

}  // namespace editfuzz
