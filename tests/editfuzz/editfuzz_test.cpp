// The edit fuzzers' framework: reproducers, the generator, the judges, and how the driver reports
// a harness whose sequences crash, hang or find something.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/tests/of_test_util.h"
#include "objfile/vxcoff/tests/vxcoff_fixture.h"
#include "objfile/vxcoff/tests/vxcoff_samples.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "tests/support/test_files.h"
#include "tests/editfuzz/corpus.h"
#include "tests/editfuzz/dwarf_judges.h"
#include "tests/editfuzz/editfuzz.h"
#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/model_view.h"
#include "tests/editfuzz/of_session.h"
#include "tests/editfuzz/varnel_judges.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace editfuzz {
namespace {

TEST(EditFuzzLines, ReproducersReadBackAsWritten) {
  struct CASE {
    LINE line;
    const char* text;
  } cases[] = {
      {{"elf", "i386_pie", 0x9f2c, {{"symadd", {"symtab", "foo", ".text", "0x10"}}, {"save", {"fresh"}}}},
       "elf i386_pie 9f2c symadd symtab foo .text 0x10;save fresh"},
      {{"vxcoff", "k3000-le/hello_v1", 0, {{"reopen", {}}}}, "vxcoff k3000-le/hello_v1 0 reopen"},
      // Blanks, ';', '%' and bytes outside printable ASCII are escaped; the empty word is "%".
      {{"elf", "a b", 1, {{"secren", {word("x;y z"), word(""), word("50%"), word("\x01\xff")}}}},
       "elf a%20b 1 secren x%3By%20z % 50%25 %01%FF"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.line.text(), c.text);
    LINE back;
    std::string why;
    ASSERT_TRUE(parse_line(c.text, &back, &why)) << why;
    EXPECT_EQ(back.text(), c.text);
    EXPECT_EQ(back.input, c.line.input);
    ASSERT_EQ(back.ops.size(), c.line.ops.size());
    for (size_t i = 0; i < back.ops.size(); ++i)
      for (size_t j = 0; j < back.ops[i].args.size(); ++j) EXPECT_EQ(unword(back.ops[i].args[j]), unword(c.line.ops[i].args[j]));
  }
  for (const char* bad : {"", "elf", "elf input", "elf input 12z symadd"}) {
    LINE line;
    std::string why;
    EXPECT_FALSE(parse_line(bad, &line, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(number("0x1f"), 0x1fu);
  EXPECT_EQ(number("31"), 31u);
  EXPECT_EQ(number("x"), 0u);
}

// A reproducer names its seed; the same seed must draw the same sequence on every host and after
// every change of the library, so the generator is fixed to the bit.
TEST(EditFuzzLines, GeneratorIsFixed) {
  RNG r(0);
  EXPECT_EQ(r.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(r.next(), 0x6e789e6aa1b965f4ull);
  RNG a(sequence_seed(7, 3)), b(sequence_seed(7, 3)), c(sequence_seed(7, 4));
  EXPECT_EQ(a.next(), b.next());
  EXPECT_NE(sequence_seed(7, 3), sequence_seed(7, 4));
  for (int i = 0; i < 1000; ++i) EXPECT_LT(c.below(7), 7u);
}

TEST(EditFuzzJudges, RefusedSaveLeavesItsDestination) {
  const std::string dir = oftest::temp_dir(), path = dir + "/judged";
  struct CASE {
    const char* what;
    std::optional<std::string> before, after;
    bool kept;
  } cases[] = {
      {"absent, still absent", std::nullopt, std::nullopt, true},
      {"absent, then made", std::nullopt, std::string("x"), false},
      {"the same bytes", std::string("abc"), std::string("abc"), true},
      {"other bytes", std::string("abc"), std::string("abd"), false},
      {"shortened", std::string("abc"), std::string("ab"), false},
      {"removed", std::string("abc"), std::nullopt, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (c.after) oftest::write_file(path, *c.after);
    EXPECT_EQ(destination_kept(path, c.before).empty(), c.kept) << destination_kept(path, c.before);
  }
}

// ---------------------------------------------------------------- the driver

// A harness whose one operation does what the input's label says: nothing, crash, hang or a
// finding of its own.
class TOY : public SESSION {
 public:
  TOY(const INPUT& in, const BASELINE& base, const std::string& dir) : SESSION(in, base, dir) {}
  bool open() override { return true; }
  std::string fingerprint() override { return std::to_string(changes); }
  unsigned changes = 0;  // what the model would hold
};

// The input "draws" has a draw that changes what the model holds.
bool draw_act(TOY& s, RNG&, ARGS& args) {
  if (s.input.label == "draws") ++s.changes;
  args = {"now"};
  return true;
}

void apply_act(TOY& s, const ARGS&) {
  if (s.input.label == "crash") raise(SIGSEGV);
  if (s.input.label == "hang")
    for (;;) pause();
  if (s.input.label == "finds") s.finding("the toy found this");
}

std::vector<INPUT> toy_corpus() {
  std::vector<INPUT> out;
  for (const char* label : {"quiet", "crash", "hang", "finds", "draws"}) {
    INPUT in;
    in.label = label;
    in.format = "toy";
    out.push_back(in);
  }
  return out;
}

const HARNESS<TOY> toy = {"toy", toy_corpus, {{"act", 1, draw_act, apply_act}}, "act"};

struct RUN {
  int status;
  std::string output, finding;
};

// Runs the toy harness on the one input, with a time limit of a second for the one that hangs (a
// crash reported by a sanitizer may take longer on a busy machine).
RUN run_toy(const std::string& input, const HARNESS<TOY>& harness = toy, const std::vector<std::string>& more = {}) {
  const std::string findings = oftest::temp_dir() + "/findings_" + input;
  const std::string out = oftest::temp_dir() + "/toy_" + input + ".txt";
  std::vector<std::string> args = {"editfuzz_toy", "3", "5", input, "--findings", findings, "--time-limit", input == "hang" ? "1" : "60"};
  args.insert(args.end(), more.begin(), more.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  std::fflush(stdout);
  // The driver prints to the standard output: it goes to a file for the test to read.
  const int saved = dup(1);
  FILE* f = std::fopen(out.c_str(), "w");
  dup2(fileno(f), 1);
  TABLE_RUNNER<TOY> runner(harness);
  RUN r;
  r.status = run_main(runner, static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(f);
  r.output = oftest::read_file(out);
  for (const auto& file : ktest::directory_files(findings))
    if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".txt") == 0) r.finding += file.second;
  return r;
}

TEST(EditFuzzDriver, CrashesHangsAndFindingsAreKeptAsReproducers) {
  struct CASE {
    const char* input;
    int status;
    const char* says;  // in the finding's report
  } cases[] = {
      {"quiet", 0, ""},
      {"crash", 1, "crash: "},
      {"hang", 1, "hang: the sequence took more than 1 s"},
      {"finds", 1, "after \"act now\": the toy found this"},
      // A draw reads; one that changed the model would make a replay, which does not draw, do
      // other than the run.
      {"draws", 1, "the harness's draw of \"act\" changed the model"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.input);
    const RUN r = run_toy(c.input);
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status == 0) {
      EXPECT_EQ(r.finding, "");
      EXPECT_NE(r.output.find("3 sequences"), std::string::npos) << r.output;
      continue;
    }
    // Three sequences, three findings, each a reproducer that names the harness, the input and
    // the operation, printed and kept.
    EXPECT_NE(r.output.find("3 findings"), std::string::npos) << r.output;
    EXPECT_NE(r.finding.find(c.says), std::string::npos) << r.finding;
    const std::string first = r.finding.substr(0, r.finding.find('\n'));
    EXPECT_EQ(first.compare(0, 5 + std::strlen(c.input), std::string("toy ") + c.input + " "), 0) << first;
    // (A draw that changed the model ends the sequence before its operation is applied.)
    if (std::string(c.input) != "draws") {
      EXPECT_NE(first.find(" act now"), std::string::npos) << first;
    }
    EXPECT_NE(r.output.find("FINDING " + first), std::string::npos) << r.output;
    if (std::string(c.input) == "finds") {
      TABLE_RUNNER<TOY> runner(toy);
      LINE line;
      std::string why;
      ASSERT_TRUE(parse_line(first, &line, &why)) << why;
      const FINDINGS again = run_replay(runner, first);
      EXPECT_EQ(again.texts.size(), line.ops.size());
      for (const std::string& t : again.texts) EXPECT_EQ(t, c.says);
    }
  }
}

// A run counts what each family of operations drew, and one given --every-family fails when a
// family drew nothing (an operation whose draw never applies).
bool draw_never(TOY&, RNG&, ARGS&) { return false; }

TEST(EditFuzzDriver, ARunDrawsEveryFamilyOrSaysWhichNot) {
  HARNESS<TOY> families = {"toy", toy_corpus, {{"act", 1, draw_act, apply_act}, {"idle", 1, draw_never, apply_act}}, "act"};
  families.families = {{"acts", {"act"}}, {"idles", {"idle"}}};
  const RUN counted = run_toy("quiet", families);
  EXPECT_EQ(counted.status, 0) << counted.output;
  EXPECT_NE(counted.output.find("families drawn: acts "), std::string::npos) << counted.output;
  EXPECT_NE(counted.output.find(" idles 0;"), std::string::npos) << counted.output;
  const RUN every = run_toy("quiet", families, {"--every-family"});
  EXPECT_EQ(every.status, 1) << every.output;
  EXPECT_NE(every.output.find("no operation of these families was drawn: idles"), std::string::npos) << every.output;
  families.families.pop_back();
  EXPECT_EQ(run_toy("quiet", families, {"--every-family"}).status, 0);
}

// A reproducer of each harness replays in the test's own process (here: one that passes).
TEST(EditFuzzDriver, HarnessesReplayReproducers) {
  if (!oftest::have_tool("gcc") || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc or readelf";
  const FINDINGS f = run_replay(
      elf_runner(), "elf i386_obj.o 1 symadd symtab ef_sym_1 .text 0x0 1 0x2 0x4;secadd .ef_data_2 note 0x20 0x7;save fresh");
  EXPECT_TRUE(f.texts.empty()) << f.texts.front();
  const FINDINGS vx = run_replay(vxcoff_runner(), "vxcoff sample_v3_be 1 symadd _ef_1 .text 0x8004 2;secadd .ef2 0x10 0x3;"
                                                  "save fresh;reopen;secren 0x1 .ef3;save self");
  EXPECT_TRUE(vx.texts.empty()) << vx.texts.front();
  const FINDINGS unknown = run_replay(elf_runner(), "elf no_such_input 1 save fresh");
  ASSERT_EQ(unknown.texts.size(), 1u);
  EXPECT_NE(unknown.texts[0].find("no input labelled"), std::string::npos);
  const FINDINGS varnel = run_replay(
      varnel_runner(), "varnel k3000-le/hello 1 die_new 0x0 0x0 0x34 efz_entry1;save norelocs nocheck fresh;reopen;"
                       "attr_set 0x0 0x0 0x0 efz_name2;save norelocs check existing");
  EXPECT_TRUE(varnel.texts.empty()) << varnel.texts.front();
  const FINDINGS dwarf = run_replay(
      dwarf_runner(), "dwarf dw_i386_O0_dw2_g3.o 1 dienew 0x5 0x34 dw_new_1;save fresh 1;reload;attrset 0x3 0x0 dw_text_2;"
                      "save existing 1");
  EXPECT_TRUE(dwarf.texts.empty()) << dwarf.texts.front();
}

// A symbol of a section deleted earlier in the sequence, then renamed or given a value: the save
// takes out a local one and a function with its scope, and leaves any other undefined. The read-back
// expects that (the harness expected the symbol where it was, undefined, and reported a finding).
TEST(EditFuzzDriver, VxcoffSymbolsOfADeletedSectionAsTheSaveLeavesThem) {
  const char* lines[] = {
      // _helper, a static function of .text
      "vxcoff sample_v2_be 1adace60294782b secdel 0x0;symadd _ef_a_symbol_with_a_long_name_1 .data 0x9002 2;"
      "symadd _ef_a_symbol_with_a_long_name_2 .cinit 0xd 2;symren 0xc _ef_a_much_longer_name_for_a_renamed_symbol_3;"
      "save fresh",
      // _main, an external function of .text
      "vxcoff sample_v2_be 1 secdel 0x0;symren 0x2 _ef_renamed_main;save fresh",
      "vxcoff sample_v1_le 1 secdel 0x0;symval 0x2 0x44;save existing",
      // _global_data_long_name, external data of .data
      "vxcoff sample_v2_be 1 secdel 0x1;symren 0x21 _ef_renamed_1;save fresh",
      "vxcoff sample_v3_le 1 secdel 0x1;symval 0x21 0x40;save fresh",
  };
  for (const char* line : lines) {
    const FINDINGS f = run_replay(vxcoff_runner(), line);
    EXPECT_TRUE(f.texts.empty()) << line << "\n" << f.texts.front();
  }
}

// A refused VX-COFF save leaves the model as it was: a section deleted, another moved onto a
// third's memory (refused), moved back by its index, saves (the purge of the deleted section no
// longer renumbers the sections at the refusal); a group whose signature was deleted keeps it
// (refused) and is mended by deleting the group; a group whose only member was deleted goes with the
// save, which the model view expects.
TEST(EditFuzzDriver, VxcoffRefusedSavesLeaveTheModelAsItWas) {
  struct CASE {
    const char* line;
    std::vector<std::string> tallies;  // what the sequence counted, each by its start
  } cases[] = {
      {"vxcoff k3000-be/bench_v2 e9a9f58a84c130c3 secdel 0x0;secload 0x1 0x1d428;save fresh;secload 0x1 0x8100;save fresh",
       {"refused: ", "saved", "saved after the refused edits were undone"}},
      // grp_sig (slot 0x24) signs .grp (section 6); .grptxt (section 5) is its only member.
      {"vxcoff sample_v3_le 1 symdel 0x24;save fresh;grpdel 0x6;save fresh",
       {"refused: ", "saved", "saved after the refused edits were undone"}},
      {"vxcoff sample_v3_be 1 secdel 0x0;symdel 0x24;save fresh;grpdel 0x6;save fresh",
       {"refused: ", "saved", "saved after the refused edits were undone"}},
      {"vxcoff sample_v3_le 1 secdel 0x5;save fresh", {"saved"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    SEQUENCE_HOOKS hooks;
    std::vector<std::string> tallies;
    hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
    const FINDINGS f = run_replay(vxcoff_runner(), c.line, hooks);
    EXPECT_TRUE(f.texts.empty()) << f.texts.front();
    ASSERT_EQ(tallies.size(), c.tallies.size());
    for (size_t i = 0; i < tallies.size(); ++i) EXPECT_EQ(tallies[i].compare(0, c.tallies[i].size(), c.tallies[i]), 0) << tallies[i];
  }
}

// ---------------------------------------------------------------- the judges of saved files

// A session of the object-file harnesses with its judges in reach, and a harness of edits a user
// should not make, to show that the judges see what each is there to see.
class PROBE : public OF_SESSION {
 public:
  PROBE(const INPUT& in, const BASELINE& base, const std::string& dir) : OF_SESSION(in, base, dir) {}
  using OF_SESSION::judge_elf;
  using OF_SESSION::judge_run;
  // A defect of the library's saves planted: what each save writes is changed so before it is
  // judged (the file holds other than the model).
  std::function<void(const std::string& path)> plant;
  // A defect planted: each save is refused with this message ("" none), and, `refusal_adds`, adds
  // a section to the model as it refuses.
  std::string refuse_with;
  bool refusal_adds = false;

 protected:
  int save_model(const std::string& dest) override {
    if (refuse_with.empty()) return OF_SESSION::save_model(dest);
    if (refusal_adds)
      static_cast<OFE::ELF_SECTION*>(of->section_table()->new_section(".planted"))->set_type(OFE::SHT_PROGBITS);
    messages().push_back({OFE::OFE_CORRUPT, refuse_with});
    return -1;
  }
  void judge_peers(const std::string& path) override {
    if (of && of->format() == OFE::OFF_ELF) judge_elf(path);
  }
  void model_saved() override {
    if (plant) plant(last_saved());
  }
};

// The input of the ELF corpus labelled so, with what the peers say of it; null when it could not
// be made here.
const INPUT* elf_input(const std::string& label) {
  static std::vector<INPUT> corpus = elf_corpus();
  for (const INPUT& in : corpus)
    if (in.label == label) return &in;
  return nullptr;
}

// A copy of a file with its bytes changed at `at`.
std::string patched(const std::string& from, const std::string& name, size_t at, const std::string& bytes) {
  std::string b = oftest::read_file(from);
  b.replace(at, bytes.size(), bytes);
  const std::string to = oftest::temp_dir() + "/" + name;
  oftest::write_file(to, b);
  chmod(to.c_str(), 0755);
  return to;
}

// A little-endian 32-bit field of a file's bytes.
unsigned long u32_at(const std::string& b, size_t at) {
  unsigned long v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::string le32(unsigned long v) {
  std::string w(4, '\0');
  for (int i = 0; i < 4; ++i) w[i] = static_cast<char>(v >> (8 * i));
  return w;
}

// The file offset of the header of the section named so in a little-endian 32-bit ELF file.
size_t section_header_at(const std::string& path, const std::string& name) {
  const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(path);
  const std::string b = oftest::read_file(path);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return u32_at(b, 32) + i * 40;
  return 0;
}

std::string views_differ(const std::string& model_path, const std::string& file) {
  OFE::OBJECT_FILE* model = OFE::OBJECT_FILE::new_OBJECT_FILE(model_path.c_str());
  OFE::OBJECT_FILE* back = OFE::OBJECT_FILE::new_OBJECT_FILE(file.c_str());
  VIEW_OPTIONS written;
  written.as_written = true;
  const std::string d = model && back ? view_differences(model_view(model), model_view(back, written)) : "(not read)";
  delete model;
  delete back;
  return d;
}

std::string all(const FINDINGS& f) {
  std::string text;
  for (const std::string& t : f.texts) text += t + "\n";
  return text;
}

// The readelf judge hears what readelf says on its standard error: a file whose section headers lie
// past its end is a complaint the input did not have (the judge once heard nothing at all).
TEST(EditFuzzJudges, ReadelfComplaintsAreHeard) {
  const INPUT* in = elf_input("i386_nopie");
  if (!in || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 program or no readelf";
  const std::string dir = oftest::temp_dir() + "/readelf_judge";
  mkdir(dir.c_str(), 0755);
  const BASELINE base = make_baseline(*in, dir);
  EXPECT_EQ(readelf_news(in->path, base), std::vector<std::string>());
  const std::string b = oftest::read_file(in->path);
  const std::string bad = patched(in->path, "headers_past_the_end", 32, le32(b.size() + 0x1000));
  EXPECT_FALSE(readelf_news(bad, base).empty());
  PROBE s(*in, base, dir);
  ASSERT_TRUE(s.open());
  s.judge_elf(bad);
  EXPECT_NE(all(s.findings()).find("readelf: "), std::string::npos) << all(s.findings());
}

// The whole-model judge: the model as it stood compared with a file that lost a section, one whose
// unedited bytes changed, and one with a second dynamic symbol table (which readelf names too).
TEST(EditFuzzJudges, WholeModelSeesWhatTheFileLostOrChanged) {
  const INPUT* in = elf_input("i386_nopie");
  if (!in || !oftest::have_tool("objcopy") || !oftest::have_tool("readelf")) GTEST_SKIP() << "no program, objcopy or readelf";
  EXPECT_EQ(views_differ(in->path, in->path), "");

  // A section lost.
  const std::string lost = oftest::temp_dir() + "/section_lost";
  oftest::run("objcopy --remove-section=.comment " + in->path + " " + lost);
  const std::string without = views_differ(in->path, lost);
  EXPECT_NE(without.find("model:     section .comment "), std::string::npos) << without;

  // One byte of .rodata changed (the program's text).
  const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(in->path);
  unsigned long rodata = 0;
  for (const oftest::SECTION_ROW& r : rows)
    if (r.name == ".rodata") rodata = r.offset;
  ASSERT_NE(rodata, 0ul);
  const std::string changed = views_differ(in->path, patched(in->path, "byte_changed", rodata + 8, "#"));
  EXPECT_NE(changed.find("model:     section .rodata "), std::string::npos) << changed;
  EXPECT_NE(changed.find("read back: section .rodata "), std::string::npos) << changed;

  // The static symbol table made a second dynamic one.
  const size_t symtab = section_header_at(in->path, ".symtab");
  ASSERT_NE(symtab, 0u);
  const std::string twice = patched(in->path, "two_dynsyms", symtab + 4, le32(OFE::SHT_DYNSYM));
  const std::string second = views_differ(in->path, twice);
  EXPECT_NE(second.find("read back: section .symtab type=b "), std::string::npos) << second;
  const std::vector<std::string> news = readelf_news(twice, make_baseline(*in, oftest::temp_dir()));
  std::string said;
  for (const std::string& n : news) said += n + "\n";
  EXPECT_NE(said.find("multiple dynamic symbol tables"), std::string::npos) << said;
}

// The model compared with itself across a refused save sees each section at the index a caller
// holds: the same model whose sections were renumbered (a deletion purged, as a lock purges it) is
// another, for every section that moved.
TEST(EditFuzzJudges, ModelComparedWithItselfSeesSectionsRenumbered) {
  const INPUT* in = elf_input("i386_nopie");
  if (!in) GTEST_SKIP() << "no gcc -m32 program";
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(in->path.c_str());
  ASSERT_TRUE(of);
  VIEW_OPTIONS itself;
  itself.objects = true;
  const std::vector<std::string> before = model_view(of, itself);
  OFE::OF_SECTION_TABLE* t = of->section_table();
  OFE::OF_SECTION* comment = t->section_name(".comment");
  OFE::OF_SECTION* symtab = t->section_name(".symtab");
  ASSERT_TRUE(comment && symtab);
  ASSERT_LT(comment->id(), symtab->id());
  t->delete_section(comment->id());
  const std::vector<std::string> pending = model_view(of, itself);
  t->purge_deleted_sections();
  const std::string moved = view_differences(pending, model_view(of, itself));
  delete of;
  EXPECT_NE(view_differences(before, pending).find("objects of section .comment"), std::string::npos);
  EXPECT_NE(moved.find("model:     objects of section .symtab: index="), std::string::npos) << moved;
  EXPECT_EQ(moved.find("section .symtab type"), std::string::npos) << moved;
}

// A program that prints otherwise than the input did is a finding of the run judge.
TEST(EditFuzzJudges, ProgramThatPrintsOtherwise) {
  const INPUT* in = elf_input("i386_nopie");
  if (!in || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 program or no readelf";
  const std::string dir = oftest::temp_dir() + "/run_judge";
  mkdir(dir.c_str(), 0755);
  const BASELINE base = make_baseline(*in, dir);
  if (!base.runs) GTEST_SKIP() << "nothing runs gcc -m32 programs here";
  const std::string b = oftest::read_file(in->path);
  const size_t at = b.find("hello from a saved program");
  ASSERT_NE(at, std::string::npos);
  PROBE s(*in, base, dir);
  ASSERT_TRUE(s.open());
  s.judge_run(in->path);
  EXPECT_TRUE(s.findings().texts.empty()) << all(s.findings());
  s.judge_run(patched(in->path, "prints_otherwise", at, "jello"));
  EXPECT_NE(all(s.findings()).find("the program's output changed"), std::string::npos) << all(s.findings());
}

// What readelf says decoding unwind tables is held against a save unless an edit broke them on
// purpose: an ARM object whose exception index lost the relocation that names its table entry.
TEST(EditFuzzJudges, UnwindComplaintsAreHeardUnlessAnEditBrokeTheTables) {
  const INPUT* in = elf_input("arm_cpp_le.o");
  if (!in || !oftest::have_tool("readelf")) GTEST_SKIP() << "no ARM C++ object or no readelf";
  const std::string dir = oftest::temp_dir() + "/unwind_judge", broken = dir + "/broken.o";
  mkdir(dir.c_str(), 0755);
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(in->path.c_str());
  ASSERT_NE(f, nullptr);
  OFE::OF_SECTION* rel = f->section_table()->section_name(".rel.ARM.exidx.text._Z4useri");
  OFE::OF_SECTION* index_section = f->section_table()->section_name(".ARM.exidx.text._Z4useri");
  ASSERT_TRUE(rel && index_section && index_section->reloc_table_num() == 1);
  ASSERT_GE(index_section->reloc_table(0)->relnum(), 2u);
  const unsigned index = rel->id();
  index_section->reloc_table(0)->reloc(1)->delete_reloc();
  ASSERT_EQ(f->save_obj(broken.c_str()), 0) << f->error_text();
  delete f;
  const BASELINE base = make_baseline(*in, dir);
  PROBE heard(*in, base, dir);
  ASSERT_TRUE(heard.open());
  heard.judge_elf(broken);
  EXPECT_NE(all(heard.findings()).find("ARM compact model"), std::string::npos) << all(heard.findings());
  PROBE broke(*in, base, dir);
  ASSERT_TRUE(broke.open());
  broke.may_break_unwind_tables();
  broke.judge_elf(broken);
  EXPECT_EQ(all(broke.findings()).find("readelf: "), std::string::npos) << all(broke.findings());
  // The harness says so of the edit itself.
  const FINDINGS replayed = run_replay(elf_runner(), "elf arm_cpp_le.o 1 reldel " + word(index) + " 0x1;save fresh");
  EXPECT_TRUE(replayed.texts.empty()) << all(replayed);
  // A relocation of a kind readelf does not expect in an unwinding table, added on purpose, or
  // moved in one renamed first (known then as the data an exception index names).
  for (const char* line : {"elf arm_cpp_le.o 1 reladd .ARM.extab.text._Z4useri 0x1c 0x8 0xf rel;save fresh",
                           "elf arm_cpp_be.o 1 reladd .ARM.extab.text._Z4useri 0x2c 0x8 0x11 rel;save fresh",
                           "elf arm_cpp_be.o e3da04eb736066a4 secren 0x8 .ef_a_much_longer_section_name_3;relmove 0x9 0x1 "
                           "0x4;save fresh"}) {
    const FINDINGS added = run_replay(elf_runner(), line);
    EXPECT_TRUE(added.texts.empty()) << line << ": " << all(added);
  }
}

// A section deleted whose local symbol signs a group takes the signature with it: the save refuses
// the group without one, for an edit the harness undoes by deleting the group (the refusal is the
// secdel's, not "no edit since the last save"); the group deleted, the model saves.
TEST(EditFuzzJudges, ASectionDeletedWithAGroupsSignatureIsMendedByDeletingTheGroup) {
  const INPUT* in = elf_input("i386_obj.o");
  if (!in) GTEST_SKIP() << "no gcc -m32 object";
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(in->path.c_str());
  ASSERT_NE(f, nullptr);
  OFE::OF_SECTION* code = f->section_table()->section_name(".text.first");
  ASSERT_NE(code, nullptr);
  const unsigned code_index = code->id(), group_index = f->section_table()->scnnum();
  unsigned first_index = 0;
  OFE::OF_SYMBOL_TABLE* t = f->symbol_table();
  for (unsigned i = 1; i < t->symnum() && !first_index; ++i)
    if (std::string(t->symbol(i)->name()) == "first") first_index = i;
  ASSERT_NE(first_index, 0u);
  delete f;
  const std::string made = "elf i386_obj.o 1 grpadd .ef.group.1 " + word(first_index) + " .comment;secdel " + word(code_index);
  const FINDINGS refused = run_replay(elf_runner(), made + ";save fresh;grpdel " + word(group_index) + ";save fresh");
  EXPECT_EQ(all(refused).find("no edit since the last save can cause that"), std::string::npos) << all(refused);
  const FINDINGS undone = run_replay(elf_runner(), made + ";grpdel " + word(group_index) + ";save fresh");
  EXPECT_TRUE(undone.texts.empty()) << all(undone);
}

// A group whose signature is deleted is mended by deleting it, and with it the local symbols of its
// section: a group signed by one of them (its section symbol here) goes too, where the mend deleted
// the first alone and the save was refused again for the second.
TEST(EditFuzzJudges, AGroupDeletedByAMendTakesTheGroupsItsSymbolsSign) {
  if (!elf_input("ef_arm_O0_dw2_be.o")) GTEST_SKIP() << "no arm-none-eabi-gcc object";
  // Group 0x11 is signed by symbol 0x4c; 0x6f is its section symbol, which signs the group made.
  const std::string edits =
      "elf ef_arm_O0_dw2_be.o 9d63b7e69bff8c63 symren symtab 0x14 ef_a_much_longer_name_for_a_renamed_symbol_1;grpadd "
      ".ef.group.2 0x6f .debug_abbrev .data;reladd .comment 0x2 0x10 0x4a rel;reladd .debug_line 0x2 0x48 0x7c "
      "rela;symdel symtab 0x4c;save existing;";
  const FINDINGS first_alone = run_replay(elf_runner(), edits + "grpdel 0x11;save existing");
  EXPECT_NE(all(first_alone).find("the save is refused again after the edits its refusal named were undone"), std::string::npos)
      << all(first_alone);
  const FINDINGS both = run_replay(elf_runner(), edits + "grpdel 0x11;grpdel 0x7d;save existing");
  EXPECT_TRUE(both.texts.empty()) << all(both);
  // Drawn anew from the sequence's seed, the mend the harness asks for is both deletions.
  std::string sequence;
  SEQUENCE_HOOKS hooks;
  hooks.op_started = [&sequence](const OP& op) { sequence += op.text() + ";"; };
  const FINDINGS drawn = run_replay(elf_runner(), "elf ef_arm_O0_dw2_be.o 9d63b7e69bff8c63", hooks);
  EXPECT_TRUE(drawn.texts.empty()) << all(drawn);
  if (sequence.find("symdel symtab 0x4c") != std::string::npos) {
    EXPECT_NE(sequence.find("grpdel 0x11"), std::string::npos) << sequence;
    EXPECT_NE(sequence.find("grpdel 0x7d"), std::string::npos) << sequence;
  }
}

// A dynamic entry's address is named by the sections that start there, whichever comes first in the
// table: .note.gnu.build-id moved onto .got.plt, which DT_PLTGOT names, and a refused save whose
// lock put the two in another order (as it did) changed nothing of the model.
TEST(EditFuzzJudges, TheSectionsADynamicEntryNamesAreNamedInAnyOrder) {
  if (!elf_input("ef_plt_only")) GTEST_SKIP() << "no gcc -m32 program";
  const FINDINGS f = run_replay(
      elf_runner(), "elf ef_plt_only 1 segadd 0x4 0x3;secaddr 0x7 0x80482f6;secaddr 0xa 0x804da94;dynamic;secaddr 0x2 0x804bff4;save fresh");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// The lines of what the model holds its segments to be made of see a loadable segment that no
// longer holds a section, but not a segment deleted that the lock (a refused save's too) took out,
// handing the sections it held to the loadable segment that held it.
TEST(EditFuzzJudges, ADeletedSegmentsSectionsAreItsHoldersInTheModelsView) {
  const INPUT* in = elf_input("i386_nopie");
  if (!in) GTEST_SKIP() << "no gcc -m32 program";
  VIEW_OPTIONS objects;
  objects.objects = true;
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(in->path.c_str());
  ASSERT_NE(f, nullptr);
  OFE::ELF_SEGMENT_TABLE* segs = f->ELF_api()->segment_table();
  OFE::ELF_SEGMENT* note = segs->segment_type(OFE::PT_NOTE);
  ASSERT_NE(note, nullptr);
  segs->delete_segment(note->id());
  const std::vector<std::string> deleted = model_view(f, objects);
  segs->purge_deleted_segments();
  EXPECT_EQ(view_differences(deleted, model_view(f, objects)), "");
  // A section taken out of the loadable segment that held the note.
  OFE::ELF_SEGMENT* holder = segs->segment_section(f->section_table()->section_name(".note.ABI-tag")->id());
  ASSERT_NE(holder, nullptr);
  for (unsigned j = 0; j < holder->seg_object_num(); ++j)
    if (holder->seg_object(j)->kind == OFE::ELF_SEGMENT::SEG_OBJECT::SECTION &&
        f->section_table()->section(static_cast<unsigned>(holder->seg_object(j)->reference)) ==
            f->section_table()->section_name(".note.ABI-tag")) {
      holder->delete_seg_object(j);
      break;
    }
  EXPECT_NE(view_differences(deleted, model_view(f, objects)).find(".note.ABI-tag"), std::string::npos);
  delete f;
}

// A relocation against a local symbol whose section is deleted goes with the symbol at the save, and
// the harness expects it no more, whichever came first; one whose symbol stays is found.
TEST(EditFuzzJudges, ARelocationOfALocalSymbolOfADeletedSectionGoesWithIt) {
  if (!elf_input("i386_obj.o")) GTEST_SKIP() << "no gcc -m32 object";
  // "first" (3), a local function of .text.first (7); R_386_32 at the start of .text.main.
  const FINDINGS gone = run_replay(elf_runner(), "elf i386_obj.o 1 reladd .text.main 0x1 0x0 0x3 rel;secdel 0x7;save fresh");
  EXPECT_TRUE(gone.texts.empty()) << all(gone);
  const FINDINGS kept = run_replay(elf_runner(), "elf i386_obj.o 1 reladd .text.main 0x1 0x0 0x3 rel;secdel 0x11;save fresh");
  EXPECT_TRUE(kept.texts.empty()) << all(kept);
  // The section deleted first: a relocation added or moved later against its symbol goes too (a
  // relocation of .LANCHOR2, of .data, moved onto the place of one of .LANCHOR0 was expected).
  const FINDINGS after = run_replay(elf_runner(), "elf i386_obj.o 1 secdel 0x7;reladd .text.main 0x1 0x0 0x3 rel;save fresh");
  EXPECT_TRUE(after.texts.empty()) << all(after);
  if (elf_input("ef_arm_thumb_le.o")) {
    const FINDINGS moved = run_replay(
        elf_runner(), "elf ef_arm_thumb_le.o 2a06e2782709897a symadd symtab ef_sym_1 .comment 0x25 2 0x0 0x2c;symval symtab "
                      "0x14 0x61a5e28f;symadd symtab ef_sym_2 .text._start 0x7 3 0x1 0x4;reldel 0x7 0x0;secdel 0x2;secren 0x1 "
                      ".ef_ren_3;relmove 0x5 0x4 0x4;symadd symtab ef_sym_4 *UND* 0x0 2 0x2 0xe;save self");
    EXPECT_TRUE(moved.texts.empty()) << all(moved);
  }
}

// A section symbol given a name is renamed like any other: a relocation that names it follows the
// new name (it was expected under the name it had when it was added).
TEST(EditFuzzJudges, ARelocationFollowsItsSectionSymbolRenamed) {
  if (!elf_input("ef_tls.o")) GTEST_SKIP() << "no gcc -m32 object";
  // Symbol 2 is the section symbol of .text.
  for (const char* line : {"elf ef_tls.o 1 reladd .eh_frame 0x2 0x0 0x2 rel;symren symtab 0x2 ef_x;save existing",
                           "elf ef_tls.o 1 symren symtab 0x2 ef_y;reladd .eh_frame 0x2 0x0 0x2 rel;symren symtab 0x2 ef_x;save "
                           "existing"}) {
    const FINDINGS f = run_replay(elf_runner(), line);
    EXPECT_TRUE(f.texts.empty()) << line << ": " << all(f);
  }
}

// A relocation added against a local symbol that no section defines is one no link resolves (ld -r
// says the symbol is undefined): the object's relocatable link is not held against the save.
TEST(EditFuzzJudges, ARelocationOfALocalUndefinedSymbolBreaksTheLink) {
  if (!elf_input("ef_arm_thumb_le.o")) GTEST_SKIP() << "no arm-none-eabi-gcc object";
  const FINDINGS f = run_replay(elf_runner(), "elf ef_arm_thumb_le.o 1 symadd symtab ef_sym_2 *UND* 0x0 1 0x1 0x16;reladd "
                                              ".data 0xa 0x0 0x17 rel;save self");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// A relocation of another kind added to a member of a group made earlier makes a relocation
// section, which joins the group at the save: the group expected holds it too, until the member goes.
TEST(EditFuzzJudges, ARelocationSectionMadeForAGroupMemberJoinsTheGroup) {
  if (!elf_input("i386_obj.o")) GTEST_SKIP() << "no gcc -m32 object";
  // "first" (3) signs a group of .text.main, which has REL relocations; a RELA one makes .rela.text.main.
  const FINDINGS joined = run_replay(
      elf_runner(), "elf i386_obj.o 1 grpadd .ef.group.1 0x3 .text.main;reladd .text.main 0x1 0x0 0x3 rela;save fresh");
  EXPECT_TRUE(joined.texts.empty()) << all(joined);
  // The member deleted, its relocation section leaves the group with it, and the emptied group goes
  // (the relocation section was still expected in it).
  if (elf_input("ef_arm_thumb_le.o")) {
    const FINDINGS left = run_replay(elf_runner(), "elf ef_arm_thumb_le.o 1 grpadd .ef.group.1 0x6 .text.thumb_or_arm;secdel 0x4;save fresh");
    EXPECT_TRUE(left.texts.empty()) << all(left);
  }
  // A relocation section made for a member does not leave the group by itself while its section
  // stays (ld -r rejects a group holding a section relocated from outside it): the leave is refused.
  if (elf_input("arm_pic.o")) {
    const FINDINGS stays = run_replay(elf_runner(), "elf arm_pic.o 1 grpadd .ef.group.1 0x1c .text .rodata.str1.4;reladd "
                                                    ".rodata.str1.4 0x3 0x9 0x14 rela;grpleave 0xd 0x3;save self");
    EXPECT_TRUE(stays.texts.empty()) << all(stays);
  }
}

// With the dynamic entries in the view, a dynamic string table moved onto the start of .init and
// then grown is placed anew by the save: the entry naming .init's address names .init alone, in
// the model as in the file.
TEST(EditFuzzJudges, ADynamicTablePlacedAnewNamesNoAddress) {
  if (!elf_input("ef_usemulti")) GTEST_SKIP() << "no gcc -m32 program";
  const FINDINGS placed = run_replay(elf_runner(), "elf ef_usemulti 1 dynamic;secaddr 0x6 0x1000;symren dynsym 0x9 ef_renamed_1;save fresh");
  EXPECT_TRUE(placed.texts.empty()) << all(placed);
}

// The PLT relocations of a static program emptied (the last section of its first loadable segment):
// the save read back saves again to the same bytes.
TEST(EditFuzzJudges, AStaticProgramsEmptiedPltRelocationsSaveAgainAsTheyWere) {
  if (!elf_input("i386_static")) GTEST_SKIP() << "no gcc -m32 -static program";
  const FINDINGS f = run_replay(elf_runner(), "elf i386_static 1 dyndel 0x3;save fresh");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// collide SECTION ONTO: a section of a program moved onto another's memory, which the save refuses
// (a refusal of the list); its undo moves it onto a third section, so that the mend fails.
// untagged: a build attribute given a tag its vendor does not know, which the save refuses for a
// reason no edit of the harnesses gives.
void apply_collide(PROBE& s, const ARGS& a) {
  if (!s.editable() || a.size() < 2) return;
  OFE::OF_SECTION_TABLE* t = s.of->section_table();
  OFE::OF_SECTION* x = t->section_name(unword(a[0]).c_str());
  OFE::OF_SECTION* onto = t->section_name(unword(a[1]).c_str());
  if (!x || !onto) return;
  s.undoable({{"collide", {a[0], word(".rodata")}}}, "secaddr");
  x->set_run_addr(onto->run_addr());
}

void apply_untagged(PROBE& s, const ARGS&) {
  if (!s.editable() || !s.of->build_attributes_exist()) return;
  OFE::OF_BUILD_ATTR_TABLE* t = s.of->build_attributes();
  for (unsigned v = 0; v < t->vscnnum(); ++v)
    for (unsigned l = 0; l < t->vscn(v)->attrlistnum(); ++l)
      if (OFE::OFBA_ATTR* at = t->vscn(v)->attrlist(l)->attr(0)) {
        at->set_tag(0x7ffffful);
        t->set_modified();
        return;
      }
}

// loud: a section added by a session that judges, not by one that replays its operations to
// compare (as a save that depends on what was read of the model, or on a refusal before it, writes
// otherwise than a fresh read given the same edits).
void apply_loud(PROBE& s, const ARGS&) {
  if (!s.editable() || s.quiet) return;
  OFE::OF_SECTION* x = s.of->section_table()->new_section(".loud");
  if (s.of->format() == OFE::OFF_ELF) {
    static_cast<OFE::ELF_SECTION*>(x)->set_type(OFE::SHT_PROGBITS);
  } else {
    x->set_data();
    x->set_allocated(false);
  }
}

// loudneeded: a library the program needs added by a session that judges alone.
void apply_loudneeded(PROBE& s, const ARGS&) {
  OFE::ELF_FILE* e = s.editable() && !s.quiet && s.of->format() == OFE::OFF_ELF ? s.of->ELF_api() : nullptr;
  if (e && e->segment_table()->segment_type(OFE::PT_DYNAMIC, 0)) e->dynamic_db()->add_needed_lib("libm.so.6");
}

// loadat SECTION ADDRESS: a section given a load address (a refusal of the list when it falls
// onto another's; undone by the load address it had).
void apply_loadat(PROBE& s, const ARGS& a) {
  OFE::OF_SECTION* x = s.editable() && a.size() >= 2 ? s.of->section_table()->section_name(unword(a[0]).c_str()) : nullptr;
  if (!x) return;
  s.undoable({{"loadat", {a[0], word(x->load_addr())}}}, "secload");
  x->set_load_addr(number(a[1]));
}

// shared SECTION OTHER: a section of a program moved where it is (a legal move), and from now on
// every save refused as if it and OTHER, at the addresses they have, would share memory (the
// library's defect planted).
void apply_shared(PROBE& s, const ARGS& a) {
  if (!s.editable() || a.size() < 2) return;
  OFE::OF_SECTION_TABLE* t = s.of->section_table();
  OFE::OF_SECTION* x = t->section_name(unword(a[0]).c_str());
  OFE::OF_SECTION* other = t->section_name(unword(a[1]).c_str());
  if (!x || !other) return;
  s.undoable({{"shared", {a[0], a[1]}}}, "secaddr");
  x->set_run_addr(x->run_addr());
  char text[300];
  std::snprintf(text, sizeof text,
                "sections \"%s\" (addresses 0x%lx to 0x%lx) and \"%s\" (0x%lx to 0x%lx) would share memory; the "
                "sections of a linked file cannot move, so the file is not saved",
                x->name(), x->run_addr(), x->run_addr() + x->size(), other->name(), other->run_addr(),
                other->run_addr() + other->size());
  s.refuse_with = text;
}

// grown [adds]: from now on every save refused as if dynamic entries were added where the dynamic
// section has no room; with "adds", the refusal adds a section to the model (the library's defect
// planted).
void apply_grown(PROBE& s, const ARGS& a) {
  s.refuse_with = "the dynamic section grew from 0x100 to 0x108 bytes, and no room is there; the file is not saved";
  s.refusal_adds = !a.empty() && a[0] == "adds";
}

// stray: from now on, one stray byte after every file a save writes (the library's defect planted).
void apply_stray(PROBE& s, const ARGS&) {
  s.plant = [](const std::string& path) { std::ofstream(path, std::ios::app) << 'x'; };
}

// relocshift: every save writes the address of the first relocation entry of the file 4 bytes
// further on (the library's defect planted).
void apply_relocshift(PROBE& s, const ARGS&) {
  s.plant = [](const std::string& path) {
    OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    OFE::VXCOFF_FILE* vx = f ? f->VXCOFF_api() : nullptr;
    size_t at = 0;
    bool big = false;
    for (unsigned i = 0; vx && i < vx->section_table()->scnnum() && !at; ++i) {
      OFE::VXCOFF_SECTION* x = vx->vx_section_table()->vx_section(i);
      if (x && x->section_header().nreloc()) at = x->section_header().relptr();
      big = vx->control_endian() == 2;
    }
    delete f;
    if (!at) return;
    std::string b = oftest::read_file(path);
    for (int k = big ? 3 : 0, carry = 4; carry && k >= 0 && k < 4; k += big ? -1 : 1) {
      const int v = static_cast<unsigned char>(b[at + k]) + carry;
      b[at + k] = static_cast<char>(v & 0xff);
      carry = v >> 8;
    }
    oftest::write_file(path, b);
  };
}

// The probe's corpus: the ELF corpus and the VX-COFF fixture samples and objects.
std::vector<INPUT> probe_corpus() {
  std::vector<INPUT> all = elf_corpus();
  for (const INPUT& in : vxcoff_corpus())
    if (in.label.compare(0, 7, "sample_") == 0 || in.label.compare(0, 4, "obj_") == 0) all.push_back(in);
  return all;
}

bool never(PROBE&, RNG&, ARGS&) { return false; }

const TABLE_RUNNER<PROBE>& probe_runner() {
  static const HARNESS<PROBE> h = [] {
    HARNESS<PROBE> t{"probe",
                     probe_corpus,
                     {{"collide", 1, never, apply_collide},
                      {"untagged", 1, never, apply_untagged},
                      {"loud", 1, never, apply_loud},
                      {"loudneeded", 1, never, apply_loudneeded},
                      {"loadat", 1, never, apply_loadat},
                      {"relocshift", 1, never, apply_relocshift},
                      {"shared", 1, never, apply_shared},
                      {"grown", 1, never, apply_grown},
                      {"stray", 1, never, apply_stray}},
                     "save"};
    for (const OP_KIND<PROBE>& k : of_ops<PROBE>()) t.ops.push_back(k);
    return t;
  }();
  static const TABLE_RUNNER<PROBE> runner(h);
  return runner;
}

// ---------------------------------------------------------------- symbol versions

// The index of a dynamic symbol as readelf lists it, as a word of a reproducer ("" when none).
std::string dynsym_index(const std::string& path, const std::string& name) {
  for (const std::string& line : oftest::split_lines(oftest::run("readelf --dyn-syms -W " + path))) {
    const std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 8 && w[7].substr(0, w[7].find('@')) == name) return word(std::stoul(w[0]));
  }
  return "";
}

// Where readelf puts a section in the file (0 when it has none of that name).
unsigned long section_offset(const std::string& path, const std::string& name) {
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(path))
    if (r.name == name) return r.offset;
  return 0;
}

std::string judged(const std::string& path, const std::function<std::string(OFE::OBJECT_FILE*)>& judge) {
  OFE::OBJECT_FILE* back = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  const std::string said = back ? judge(back) : "(not read)";
  delete back;
  return said;
}

// A hash table deleted while the other kind is there is made anew by the save: each such edit,
// alone, with a symbol renamed, or with the dynamic strings grown (which places the tables anew),
// replays clean. The judge of the table made anew sees one whose dynamic entry names another address
// (0, as a save once wrote) and one that is not there (its type changed); the model's view expects
// the table made anew where the model no longer has it, and so differs from a file without it.
TEST(EditFuzzJudges, AHashTableDeletedIsMadeAnewByTheSave) {
  const INPUT* in = elf_input("ef_libvers_both.so");
  if (!in || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 library or no readelf";
  for (const char* line : {"elf ef_libvers_both.so 2c272ae3b8386edf dyndel 0x2;save fresh",
                           "elf ef_libvers_both.so 9598a221a48e6128 dyndel 0x3;symren dynsym 0x7 ef_renamed_1;save fresh",
                           "elf ef_libvers_both.so 1 needed libm.so.6;dyndel 0x2;needadd libc.so.6 GLIBC_2.1.3 -;save existing"}) {
    SCOPED_TRACE(line);
    const FINDINGS f = run_replay(elf_runner(), line);
    EXPECT_TRUE(f.texts.empty()) << all(f);
  }
  auto hash = [](OFE::OBJECT_FILE* back) { return remade_hash_table_wrong(back, OFE::SHT_HASH); };
  auto gnu_hash = [](OFE::OBJECT_FILE* back) { return remade_hash_table_wrong(back, OFE::SHT_GNU_HASH); };
  EXPECT_EQ(judged(in->path, hash), "");
  EXPECT_EQ(judged(in->path, gnu_hash), "");
  const std::string b = oftest::read_file(in->path);
  const unsigned long dynamic = section_offset(in->path, ".dynamic");
  ASSERT_NE(dynamic, 0ul);
  size_t entry = dynamic;
  while (u32_at(b, entry) != 0 && u32_at(b, entry) != 4) entry += 8;
  ASSERT_EQ(u32_at(b, entry), 4ul);
  const std::string at_zero = patched(in->path, "hash_entry_at_zero.so", entry + 4, le32(0));
  EXPECT_NE(judged(at_zero, hash).find("names 0x0, not .hash at"), std::string::npos) << judged(at_zero, hash);
  const size_t header = section_header_at(in->path, ".hash");
  ASSERT_NE(header, 0u);
  const std::string missing = patched(in->path, "hash_not_there.so", header + 4, le32(OFE::SHT_PROGBITS));
  EXPECT_EQ(judged(missing, hash), "the save made no hash table anew");

  OFE::OBJECT_FILE* model = OFE::OBJECT_FILE::new_OBJECT_FILE(in->path.c_str());
  ASSERT_NE(model, nullptr);
  OFE::OF_SECTION* deleted = model->section_table()->section_name(".hash");
  ASSERT_NE(deleted, nullptr);
  model->section_table()->delete_section(deleted->id());
  VIEW_OPTIONS remade;
  remade.dynamic_tables_placed = true;
  remade.remade_hash_tables = {OFE::SHT_HASH};
  const std::vector<std::string> view = model_view(model, remade);
  delete model;
  auto differs = [&view, &remade](const std::string& path) {
    OFE::OBJECT_FILE* back = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    VIEW_OPTIONS written = remade;
    written.as_written = true;
    const std::string d = back ? view_differences(view, model_view(back, written)) : "(not read)";
    delete back;
    return d;
  };
  EXPECT_EQ(differs(in->path).find("section .hash"), std::string::npos) << differs(in->path);
  EXPECT_NE(differs(missing).find("model:     section .hash type=5 "), std::string::npos) << differs(missing);
}

// The judges of symbol versions see what they are there to see: a need entry whose count was made 0
// (a loader reads one version of it all the same), and a symbol that has another version than the
// one it was given.
TEST(EditFuzzJudges, NeedsWithoutVersionsAndSymbolsOfOtherVersions) {
  const INPUT* program = elf_input("i386_nopie");
  const INPUT* library = elf_input("libvers.so");
  if (!program || !library || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 program and library, or no readelf";
  auto needs = [](OFE::OBJECT_FILE* back) { return need_entry_without_versions(back); };
  EXPECT_EQ(judged(program->path, needs), "");
  const unsigned long verneed = section_offset(program->path, ".gnu.version_r");
  ASSERT_NE(verneed, 0ul);
  const std::string uncounted = patched(program->path, "need_without_versions", verneed + 2, std::string(2, '\0'));
  EXPECT_NE(judged(uncounted, needs).find("the need entry of libc.so.6 has no versions"), std::string::npos);

  auto lib_value_of = [](const char* version) {
    return [version](OFE::OBJECT_FILE* back) { return symbol_version_differs(back, "lib_value", version); };
  };
  EXPECT_EQ(judged(library->path, lib_value_of("VERS_1")), "");
  const std::string index = dynsym_index(library->path, "lib_value");
  const unsigned long versym = section_offset(library->path, ".gnu.version");
  ASSERT_FALSE(index.empty());
  ASSERT_NE(versym, 0ul);
  // Index 3 is VERS_2's (the file's own definition, VERS_1, VERS_2).
  const std::string other = patched(library->path, "symbol_of_another_version", versym + 2 * number(index), std::string("\3\0", 2));
  EXPECT_NE(judged(other, lib_value_of("VERS_1")).find("has version \"VERS_2\", not VERS_1"), std::string::npos);
}

// The ELF harness's edits of versions, done right, pass its judges (readelf, the model read back,
// the programs run, the libraries loaded by their users): a definition added to a library that has
// none and given to a symbol, a need added to one, another need added to a library without
// .gnu.version_r, a program's definition added and then all the needed versions of its C library
// deleted (the entry goes).
TEST(EditFuzzDriver, VersionEditsPassTheJudges) {
  const INPUT* tls = elf_input("libeftls.so");
  const INPUT* vers = elf_input("libvers.so");
  const INPUT* program = elf_input("i386_nopie");
  if (!tls || !vers || !program || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 programs and libraries";
  const std::vector<std::string> lines = {
      "elf libeftls.so 1 veradd EF_VERS_1 " + dynsym_index(tls->path, "tls_bump") + ";needadd libc.so.6 GLIBC_2.3 " +
          dynsym_index(tls->path, "___tls_get_addr") + ";save fresh",
      "elf libvers.so 1 needadd libc.so.6 GLIBC_2.1.3 -;save fresh;reopen;vnadel 0x0 all;save fresh",
      "elf i386_nopie 1 veradd EF_VERS_1 " + dynsym_index(program->path, "_IO_stdin_used") +
          ";save fresh;vnadel 0x0 all;save fresh",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const FINDINGS f = run_replay(elf_runner(), line);
    EXPECT_TRUE(f.texts.empty()) << all(f);
  }
}

// A refusal that none of the library's deliberate refusals names is a finding; so is a refusal of
// the list that the undoing of its edits does not mend (the save refused again).
TEST(EditFuzzJudges, RefusalsOffTheListAndFailedMends) {
  if (!elf_input("i386_nopie") || !elf_input("arm_le.o")) GTEST_SKIP() << "no gcc -m32 program or ARM object";
  const FINDINGS off = run_replay(probe_runner(), "probe arm_le.o 1 untagged;save fresh");
  EXPECT_NE(all(off).find("none of the library's deliberate refusals: build attribute"), std::string::npos) << all(off);
  // The reproducer holds what the run applied after the refusal at the session's asking.
  const FINDINGS mend = run_replay(probe_runner(), "probe i386_nopie 1 collide .data .text;save fresh;collide .data .rodata;save fresh");
  EXPECT_NE(all(mend).find("the save is refused again after the edits its refusal named were undone"), std::string::npos)
      << all(mend);
  // Both refusals state a cause the model bears out: .data lies on .text's memory, then on .rodata's.
  EXPECT_EQ(all(mend).find("does not bear out its cause"), std::string::npos) << all(mend);
}

// A refusal of the list is accepted only when its stated cause holds in the model: a legal move
// (a section moved where it is) refused with the wording of sections that would share memory, which
// the sections named do not, is a finding (the library's defect planted).
TEST(EditFuzzJudges, ARefusalWhoseCauseTheModelDoesNotBearOutIsAFinding) {
  if (!elf_input("i386_nopie")) GTEST_SKIP() << "no gcc -m32 program";
  const FINDINGS legal = run_replay(probe_runner(), "probe i386_nopie 1 shared .data .rodata;save fresh");
  EXPECT_NE(all(legal).find("would share memory; the sections of a linked file cannot move"), std::string::npos) << all(legal);
  EXPECT_NE(all(legal).find("but the model does not bear out its cause (0x"), std::string::npos) << all(legal);
  EXPECT_NE(all(legal).find("share no memory"), std::string::npos) << all(legal);
}

// A refused save that changed the model is a finding, also in a program without section headers
// whose dynamic linking information was not read before it (the save reads it, which makes the
// sections of its tables: those alone are no change), where it once went unchecked.
TEST(EditFuzzJudges, ARefusedSaveThatChangedAModelWithoutSectionHeadersIsAFinding) {
  if (!elf_input("i386_pie_nosh")) GTEST_SKIP() << "no gcc -m32 program";
  for (const char* label : {"i386_pie_nosh", "i386_pie"}) {
    SCOPED_TRACE(label);
    const std::string line = std::string("probe ") + label + " 1 ";
    const FINDINGS kept = run_replay(probe_runner(), line + "grown;save fresh");
    EXPECT_EQ(all(kept).find("the refused save changed the model"), std::string::npos) << all(kept);
    const FINDINGS changed = run_replay(probe_runner(), line + "grown adds;save fresh");
    EXPECT_NE(all(changed).find("the refused save changed the model"), std::string::npos) << all(changed);
    EXPECT_NE(all(changed).find(".planted"), std::string::npos) << all(changed);
  }
}

// A refusal whose edits registered no undo (a PLT relocation deleted, the symbol of a VX-COFF
// function deleted) is mended by rebuilding the model without them: the save after the rebuild
// writes what a fresh read given the same operations writes, and the sequence goes on.
TEST(EditFuzzJudges, EditsWithoutAnUndoAreUndoneByARebuild) {
  struct CASE {
    const char* harness;
    std::string line;
  };
  std::vector<CASE> cases = {
      // _main, an external function of .text, whose scope symbols then delimit none.
      {"vxcoff", "vxcoff sample_v2_be 1 symdel 0x2;save fresh;rebuild 0x0;save fresh;reopen;stamp 0x1234;save fresh"},
  };
  if (const INPUT* in = elf_input("i386_nopie")) {
    unsigned plt = 0;
    const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(in->path);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == ".rel.plt") plt = static_cast<unsigned>(i);
    ASSERT_NE(plt, 0u);
    cases.push_back({"elf", "elf i386_nopie 1 secadd .ef_data_1 progbits 0x10 0x1;reldel " + word(plt) +
                                " 0x0;save fresh;rebuild 0x1;save fresh;reopen;secadd .ef_data_2 progbits 0x8 0x2;save fresh"});
  }
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.line);
    SEQUENCE_HOOKS hooks;
    std::vector<std::string> tallies;
    hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
    const FINDINGS f = run_replay(std::string(c.harness) == "elf" ? elf_runner() : vxcoff_runner(), c.line, hooks);
    EXPECT_TRUE(f.texts.empty()) << all(f);
    const std::vector<std::string> want = {"refused: ", "refused, and the model rebuilt without the edits", "saved",
                                           "saved after the refused edits were undone", "saved"};
    ASSERT_EQ(tallies.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(tallies[i].compare(0, want[i].size(), want[i]), 0) << tallies[i];
  }
}

// A group's only member deleted: the group goes with the symbols defined in its section, its local
// signature among them, whose new value the read-back then no longer expects (it did: a finding).
TEST(EditFuzzJudges, AGroupEmptiedByASectionDeletedTakesItsSignatureWithIt) {
  if (!elf_input("ef_arm_O0_dw2_be.o")) GTEST_SKIP() << "no arm-none-eabi-gcc object";
  const FINDINGS f = run_replay(elf_runner(),
                                "elf ef_arm_O0_dw2_be.o fd94004aaae671ce symren symtab 0x6a ef_renamed_1;secren 0x5b .ef_ren_2;"
                                "symval symtab 0x3f 0xacba;secadd .ef_data_3 note 0xb9 0x37;secdel 0x37;save existing");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// A segment deleted and another made over sections that two loadable segments place apart: the
// refusal is so, though the model holds as many segments as the file read (a finding when the
// check counted them).
TEST(EditFuzzJudges, ASegmentDeletedAndAnotherAddedAreSegmentsEdited) {
  if (!elf_input("ef_now_relro_nopie")) GTEST_SKIP() << "no gcc -m32 program";
  const FINDINGS f = run_replay(elf_runner(),
                                "elf ef_now_relro_nopie dc33e1cc22084042 segdel 0x8;dynstr ef1;segadd 0x60000001 0x2 0x12;"
                                "symren symtab 0x35 ef_a_much_longer_name_for_a_renamed_symbol_2;symval dynsym 0x7 0x3d05;"
                                "symadd dynsym ef_sym_3 *ABS* 0x3c9 2 0x0 0x1a;dynflags 0x8;save self");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// A library read without section headers keeps the section indexes of its exported symbols, which
// name no section of the model; sections added until the saved file's table reaches those indexes,
// the symbols name none of its sections either (they read back in the section names' table), and
// an index that names none in the saved file is not written otherwise by the next save.
TEST(EditFuzzJudges, SymbolsOfAFileWithoutSectionHeadersNameNoSectionTheSaveAdds) {
  if (!elf_input("libvers.so_nosh")) GTEST_SKIP() << "no versioned gcc -m32 library";
  for (const char* line : {
           "elf libvers.so_nosh 331d91f5205ab30e secadd .ef_data_1 progbits 0x63 0x16;secadd .ef_data_2 progbits 0x59 "
           "0xf6;secadd .ef_data_3 note 0x8b 0xe1;dynamic;verdel 0x2;verdel 0x1;reldel 0x8 0x4;save fresh",
           "elf libvers.so_nosh f609b42b6481240a dynamic;secadd .ef_data_1 note 0x74 0x77;symdel dynsym 0x1;veradd "
           "EF_VERS_2 0x9;dynflags 0x8;secadd .ef_data_3 progbits 0xc4 0xde;save self",
           "elf libvers.so_nosh e7b28cc42088c99e secadd .ef_data_1 progbits 0x8 0x3a;secadd .ef_data_2 progbits 0xb1 "
           "0xb1;save existing;reload;dynamic;segdel 0x5;strgrow 0x4 0x6b %;strgrow 0x4 0x8 %;save existing",
           // The model itself names no section for them (it named the section that came to stand at
           // their index).
           "elf libvers.so_nosh a040d1b73d45c728 secadd .ef_data_1 progbits 0x4d 0x70;secadd .ef_data_2 progbits 0x57 0xbd;"
           "secadd .ef_data_3 note 0x6 0x9e;dynamic;dynstr ef_a_rather_long_string_for_the_dynamic_string_table_4;"
           "secren 0x3 .ef_ren_5;secadd .ef_data_6 progbits 0x52 0x4b;save fresh",
       }) {
    const FINDINGS replayed = run_replay(elf_runner(), line);
    EXPECT_TRUE(replayed.texts.empty()) << line << ": " << all(replayed);
  }
}

// ---------------------------------------------------------------- the file's consumers

// The GNU hash function (the bucket of a name).
uint32_t gnu_hash_of(const std::string& name) {
  uint32_t h = 5381;
  for (unsigned char c : name) h = h * 33 + c;
  return h;
}

std::string le16(unsigned long v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }

// A library of the corpus with what its consumers said of it, the model read from it and a folder.
struct CONSUMED {
  const INPUT* in = nullptr;
  BASELINE base;
  OFE::OBJECT_FILE* model = nullptr;
  std::string dir;
  explicit CONSUMED(const char* label) : in(elf_input(label)) {
    if (!in) return;
    dir = oftest::temp_dir() + "/consumers_" + label;
    mkdir(dir.c_str(), 0755);
    base = make_baseline(*in, dir);
    elf_runner().complete_baseline(*in, base, dir);
    model = OFE::OBJECT_FILE::new_OBJECT_FILE(in->path.c_str());
  }
  ~CONSUMED() { delete model; }
  std::string loader(const std::string& file) {
    return joined(loader_judgement(*in, base, model, file, dir, true));
  }
  std::string linker(const std::string& file) { return joined(link_judgement(*in, base, model, file, dir, true)); }
  static std::string joined(const std::vector<std::string>& v) {
    std::string text;
    for (const std::string& t : v) text += t + "\n";
    return text;
  }
};

// The loader judge looks up every export of a library (of GNU hash style, with data in .rodata and
// .data, in two versions): the input passes; a GNU hash whose bucket of ef_sum was emptied drops it
// (dlvsym finds no ef_sum@EFDATA_1); an export written with an absolute section index is found at its
// value unrelocated, not at the library's base plus its value. The link judge sees the latter too: the
// program GNU ld links against it calls ef_sum where it is not, and no longer prints what it printed.
TEST(EditFuzzJudges, TheLoaderAndGnuLdSeeExportsTheLibraryLost) {
  CONSUMED c("libefdata.so");
  if (!c.in || !oftest::have_tool("readelf") || !oftest::have_tool("ld.bfd")) GTEST_SKIP() << "no gcc -m32 library, readelf or ld.bfd";
  if (c.base.consumers.count("loader") == 0) GTEST_SKIP() << "nothing runs gcc -m32 programs here";
  ASSERT_TRUE(c.model);
  EXPECT_NE(c.base.consumers["loader"].find("loads now"), std::string::npos) << c.base.consumers["loader"];
  EXPECT_NE(c.base.consumers["link"].find("links\n"), std::string::npos) << c.base.consumers["link"];
  EXPECT_EQ(c.loader(c.in->path), "");
  EXPECT_EQ(c.linker(c.in->path), "");

  const std::string b = oftest::read_file(c.in->path);
  const unsigned long hash = section_offset(c.in->path, ".gnu.hash");
  ASSERT_NE(hash, 0ul);
  const unsigned long buckets = u32_at(b, hash), first = u32_at(b, hash + 4), bloom = u32_at(b, hash + 8);
  const std::string index = dynsym_index(c.in->path, "ef_sum");
  ASSERT_FALSE(index.empty());
  ASSERT_GE(number(index), first);
  // The chain's hash of ef_sum changed (its end bit kept): the loader walks past it.
  const size_t chain = hash + 16 + 4 * bloom + 4 * buckets + 4 * (number(index) - first);
  ASSERT_EQ(u32_at(b, chain) | 1, gnu_hash_of("ef_sum") | 1);
  const std::string dropped = patched(c.in->path, "gnu_hash_drops_ef_sum", chain, le32(u32_at(b, chain) ^ 2));
  EXPECT_NE(c.loader(dropped).find("the export ef_sum@EFDATA_1 is not found (dlvsym)"), std::string::npos) << c.loader(dropped);

  const unsigned long dynsym = section_offset(c.in->path, ".dynsym");
  const std::string absolute = patched(c.in->path, "ef_sum_absolute", dynsym + 16 * number(index) + 14, le16(0xfff1));
  EXPECT_NE(c.loader(absolute).find("the export ef_sum@EFDATA_1 is found at"), std::string::npos) << c.loader(absolute);
  EXPECT_NE(c.linker(absolute).find("the program linked against the library prints other output"), std::string::npos)
      << c.linker(absolute);
}

// The llvm-readelf judge hears what llvm-readelf says and readelf does not: a library whose version
// definitions (or version symbols) begin one byte off their alignment.
TEST(EditFuzzJudges, LlvmReadelfComplaintsAreHeard) {
  CONSUMED c("libefdata.so");
  if (!c.in || !oftest::have_tool("llvm-readelf")) GTEST_SKIP() << "no gcc -m32 library or llvm-readelf";
  EXPECT_EQ(llvm_readelf_news(c.in->path, c.base), std::vector<std::string>());
  for (const char* table : {".gnu.version_d", ".gnu.version"}) {
    SCOPED_TRACE(table);
    const size_t header = section_header_at(c.in->path, table);
    ASSERT_NE(header, 0u);
    const std::string b = oftest::read_file(c.in->path);
    const std::string unaligned = patched(c.in->path, std::string("unaligned") + table, header + 16, le32(u32_at(b, header + 16) + 1));
    std::string said;
    for (const std::string& n : llvm_readelf_news(unaligned, c.base)) said += n + "\n";
    EXPECT_NE(said.find("misaligned"), std::string::npos) << said;
    EXPECT_EQ(said.find(unaligned), std::string::npos) << said;
  }
}

// An unedited save of each library of GNU hash style passes the consumers' judges.
TEST(EditFuzzJudges, LibrariesSavedUneditedPassTheirConsumers) {
  for (const char* label : {"libefdata.so", "libvers.so", "libefmulti.so"}) {
    if (!elf_input(label)) continue;
    const FINDINGS f = run_replay(elf_runner(), std::string("elf ") + label + " 1 save fresh");
    EXPECT_TRUE(f.texts.empty()) << label << ": " << all(f);
  }
}

// The saved-again judge sees a save that writes one stray byte after the file, on a program with
// section headers and on one without (whose saves it once did not judge); the same sequence
// without the stray byte is no finding.
TEST(EditFuzzJudges, AStrayByteAfterASavedFileIsSeen) {
  for (const char* label : {"i386_pie", "i386_pie_nosh"}) {
    if (!elf_input(label)) continue;
    SCOPED_TRACE(label);
    const std::string line = std::string("probe ") + label + " 1 ";
    const FINDINGS clean = run_replay(probe_runner(), line + "save fresh");
    EXPECT_TRUE(clean.texts.empty()) << all(clean);
    const FINDINGS f = run_replay(probe_runner(), line + "stray;save fresh");
    EXPECT_NE(all(f).find("the saved file, read back and saved again unedited, is written with other bytes"),
              std::string::npos)
        << all(f);
  }
  if (!elf_input("i386_pie_nosh")) GTEST_SKIP() << "no gcc -m32 program";
}

// The load address of a section of the VX-COFF fixture sample of version 3.
unsigned long section_load_address(const char* name) {
  const std::string sample = oftest::temp_dir() + "/load_sample_v3.out";
  oftest::write_file(sample, vxfix::write_file(vxfix::sample(3, false)));
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(sample.c_str());
  OFE::OF_SECTION* x = f ? f->section_table()->section_name(name) : nullptr;
  const unsigned long at = x ? x->load_addr() : 0;
  delete f;
  return at;
}

// A save that writes otherwise than a fresh read of the file given the same operations (with
// nothing read of the model but what they read; after a mend, without the refused save) is a
// finding: what was read of the model, or a refusal, changed what the save writes.
TEST(EditFuzzJudges, SavesThatAFreshReadDoesNotMake) {
  if (!elf_input("i386_nopie")) GTEST_SKIP() << "no gcc -m32 program";
  const FINDINGS cold = run_replay(probe_runner(), "probe i386_nopie 1 loud;save fresh");
  EXPECT_NE(all(cold).find("a fresh read of the file given the same operations, with nothing else read of it, saves other bytes"),
            std::string::npos)
      << all(cold);
  EXPECT_NE(all(cold).find("section .loud"), std::string::npos) << all(cold);
  // A VX-COFF sample's .data loaded onto .text, refused, loaded back (the mend), and a section the
  // fresh read does not get.
  const FINDINGS mend = run_replay(probe_runner(), "probe sample_v3_le 1 loadat .data 0x8000;save fresh;loadat .data " +
                                                       word(section_load_address(".data")) + ";loud;save fresh");
  EXPECT_NE(all(mend).find("writes other bytes than the same operations on a fresh read of the file"), std::string::npos)
      << all(mend);
}

// The fresh read given the same operations makes the edits of the dynamic linking information as
// the session did (it once knew no program headers, and made none of them): a program given a needed
// library, flags and a dynamic string saves as the fresh read does, and a needed library that only
// the judging session added is a finding.
TEST(EditFuzzJudges, AFreshReadMakesTheDynamicEditsToo) {
  if (!elf_input("i386_pie")) GTEST_SKIP() << "no gcc -m32 program";
  const FINDINGS same =
      run_replay(elf_runner(), "elf i386_pie 1 dynamic;needed libm.so.6;dynflags 0x8;dynstr ef1;save fresh;reopen;dynstr ef2;save self");
  EXPECT_TRUE(same.texts.empty()) << all(same);
  const FINDINGS loud = run_replay(probe_runner(), "probe i386_pie 1 loudneeded;save fresh");
  EXPECT_NE(all(loud).find("a fresh read of the file given the same operations, with nothing else read of it, saves other bytes"),
            std::string::npos)
      << all(loud);
  EXPECT_NE(all(loud).find("dynamic needed"), std::string::npos) << all(loud);
}

// A refusal of the list mended: the edit undone as the harness registered it, the save again
// answers 0 and writes what a fresh read of the file with the same edits writes, and the sequence
// goes on (a VX-COFF sample: a section loaded onto another's load addresses, then moved back).
TEST(EditFuzzJudges, RefusalsOfTheListMendAndTheSequenceGoesOn) {
  const std::string sample = oftest::temp_dir() + "/mend_sample_v3.out";
  oftest::write_file(sample, vxfix::write_file(vxfix::sample(3, false)));
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(sample.c_str());
  ASSERT_TRUE(f);
  std::vector<unsigned> loaded;
  for (unsigned i = 0; i < f->section_table()->scnnum(); ++i)
    if (f->section_table()->section(i)->loaded() && f->section_table()->section(i)->size()) loaded.push_back(i);
  ASSERT_GE(loaded.size(), 2u);
  const unsigned long onto = f->section_table()->section(loaded[0])->load_addr(),
                      back = f->section_table()->section(loaded[1])->load_addr();
  delete f;
  const std::string moved = "secload " + word(loaded[1]) + " ";
  SEQUENCE_HOOKS hooks;
  std::vector<std::string> tallies;
  hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
  const FINDINGS mended = run_replay(vxcoff_runner(), "vxcoff sample_v3_le 1 " + moved + word(onto) + ";save fresh;" + moved +
                                                          word(back) + ";save fresh;reopen;stamp 0x1234;save fresh", hooks);
  EXPECT_TRUE(mended.texts.empty()) << all(mended);
  const std::vector<std::string> want = {"refused: " , "saved", "saved after the refused edits were undone", "saved"};
  ASSERT_EQ(tallies.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(tallies[i].compare(0, want[i].size(), want[i]), 0) << tallies[i];
}

// A save that writes a relocation of a converted VX-COFF object 4 bytes off its place (a defect
// planted in what each save writes) is a finding of the whole-model judge, in every version and
// byte order; without the defect the same saves are judged sound.
TEST(EditFuzzJudges, ARelocationWrittenOffItsPlaceInAConvertedVxcoffObject) {
  std::vector<std::string> labels;
  for (const INPUT& in : vxcoff_corpus())
    if (in.label.compare(0, 4, "obj_") == 0) labels.push_back(in.label);
  if (labels.empty()) GTEST_SKIP() << "no ARM compiler: no converted VX-COFF objects";
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    const FINDINGS sound = run_replay(probe_runner(), "probe " + label + " 1 save fresh");
    EXPECT_TRUE(sound.texts.empty()) << all(sound);
    const FINDINGS planted = run_replay(probe_runner(), "probe " + label + " 1 relocshift;save fresh");
    EXPECT_NE(all(planted).find("the saved file, read back, holds other than the model at the save:"), std::string::npos)
        << all(planted);
    EXPECT_NE(all(planted).find("read back: reloc of "), std::string::npos) << all(planted);
  }
}

// Varnel's COFF reader is the VX-COFF harness's judge of a file of version 3: it reads a sample as
// the library does, and sees a symbol whose count of auxiliary entries was changed.
TEST(EditFuzzJudges, VarnelReadsAVxcoffFileOtherwise) {
  const std::string good = oftest::temp_dir() + "/sample_v3.out";
  oftest::write_file(good, vxfix::write_file(vxfix::sample(3, false)));
  EXPECT_EQ(varnel_reads_otherwise(good), "");
  // The first symbol with one auxiliary entry claims two (18-byte entries; the count is the last
  // byte of each).
  const std::string b = oftest::read_file(good);
  const unsigned long symptr = u32_at(b, 8), nsyms = u32_at(b, 12);
  size_t at = 0;
  for (unsigned long i = 0; i < nsyms && !at; ++i)
    if (b[symptr + i * 18 + 17] == 1) at = symptr + i * 18 + 17;
  ASSERT_NE(at, 0u);
  const std::string differs = varnel_reads_otherwise(patched(good, "sample_v3_aux", at, std::string(1, '\2')));
  EXPECT_NE(differs, "");
}

// A run without a tool a judge needs, or with an input whose recipe failed, is no pass: a skip
// (77), and a failure under CI (CI=true), naming what was missing.
TEST(EditFuzzDriver, MissingToolsAndInputsFailUnderCi) {
  static const HARNESS<TOY> needs = {"toy", toy_corpus, {{"act", 1, draw_act, apply_act}}, "act", {"editfuzz-no-such-tool"}};
  const char* was = std::getenv("CI");
  const std::string saved = was ? was : "";
  struct CASE {
    const char* ci;
    bool tool_missing;
    int status;
  } cases[] = {{"", true, 77}, {"true", true, 1}, {"", false, 77}, {"true", false, 1}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string("CI=") + c.ci + (c.tool_missing ? ", a tool missing" : ", an input not made"));
    setenv("CI", c.ci, 1);
    if (!c.tool_missing) corpus_failure("toy_input: its recipe failed (false)");
    std::string args[] = {"editfuzz_toy", "1", "5", "quiet", "--findings", oftest::temp_dir() + "/findings_ci"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    std::fflush(stdout);
    const std::string out = oftest::temp_dir() + "/toy_ci.txt";
    const int keep = dup(1);
    FILE* f = std::fopen(out.c_str(), "w");
    dup2(fileno(f), 1);
    const int status = c.tool_missing ? run_main(TABLE_RUNNER<TOY>(needs), static_cast<int>(argv.size()), argv.data())
                                      : run_main(TABLE_RUNNER<TOY>(toy), static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    dup2(keep, 1);
    close(keep);
    std::fclose(f);
    forget_corpus_failures();
    ktest::forget_missing_tools();
    const std::string said = oftest::read_file(out);
    EXPECT_EQ(status, c.status) << said;
    EXPECT_NE(said.find(c.tool_missing ? "editfuzz-no-such-tool" : "toy_input"), std::string::npos) << said;
    EXPECT_NE(said.find(c.status == 1 ? "a failure under CI" : "(skipped)"), std::string::npos) << said;
  }
  if (was)
    setenv("CI", saved.c_str(), 1);
  else
    unsetenv("CI");
}

}  // namespace
}  // namespace editfuzz

// ================================================================ the DWARF and Varnel judges
//
// Each judge of the DWARF and Varnel harnesses is shown a saved file with the one defect it exists
// to see (and, where it matters, one without, which it must let pass).

namespace editfuzz {
namespace {

// An input of the DWARF harness's corpus by its label ("" when it cannot be made here).
std::string dwarf_input(const std::string& label) {
  for (const INPUT& in : dwarf_corpus())
    if (in.label == label) return in.path;
  return "";
}

// The bytes of section `name` of a little-endian 32-bit ELF file: where they begin, and how many.
bool elf_section(const std::string& file, const std::string& name, size_t* offset, size_t* size) {
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (file.size() < 52 || file.compare(0, 4, "\x7f" "ELF") != 0) return false;
  const size_t shoff = u32(32), shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
  if (shoff + shnum * shentsize > file.size()) return false;
  const size_t names = u32(shoff + shstrndx * shentsize + 16);
  for (size_t i = 0; i < shnum; ++i) {
    const size_t h = shoff + i * shentsize;
    if (file.compare(names + u32(h), name.size() + 1, name.c_str(), name.size() + 1) != 0) continue;
    *offset = u32(h + 16);
    *size = u32(h + 20);
    return true;
  }
  return false;
}

// The input `label` saved by the editor after `edit` (which may leave the model as it is), to `out`.
bool save_edited(const std::string& in, const std::string& out, const std::function<void(DWE::DWARF_EDITOR*)>& edit) {
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  if (!f) return false;
  bool saved = false;
  {
    DWE::DWARF_EDITOR ed(f);
    ed.load();
    edit(&ed);
    saved = ed.save(true) == 0;
  }
  saved = saved && f->save_obj(out.c_str()) == 0;
  delete f;
  return saved;
}

// What dwarf_model says of the model of a file as it is read.
std::vector<std::string> model_of(const std::string& path) {
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  std::vector<std::string> model;
  {
    DWE::DWARF_EDITOR ed(f);
    ed.load();
    model = dwarf_model(&ed, false);
  }
  delete f;
  return model;
}

// The rows of the first line sequence of the first line program.
std::vector<DWE::Dwarf32_LState>* first_rows(DWE::DWARF_EDITOR* ed) {
  DWE::DW_LINE* line = ed->linenum() ? ed->debug_line(0) : nullptr;
  if (!line || !line->cunum() || line->cu(0)->sequences().empty()) return nullptr;
  return &line->cu(0)->sequences().begin()->second->line_entries;
}

// The sequence's runs through the harness's runner on a file of one's own, with its tallies.
struct RUN_ON {
  FINDINGS findings;
  std::vector<std::string> tallies;
};
RUN_ON run_dwarf_on(const std::string& path, const std::string& ops, const std::string& kind = "obj") {
  INPUT in;
  in.label = "test_input";
  in.path = path;
  in.format = "elf";
  in.kind = kind;
  in.machine = "i386";
  const std::string dir = oftest::temp_dir() + "/run_on_" + std::to_string(std::hash<std::string>()(path + ops));
  shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/sequence'");
  BASELINE base = make_baseline(in, dir);
  dwarf_runner().complete_baseline(in, base, dir);
  LINE line;
  std::string why;
  parse_line("dwarf test_input 1 " + ops, &line, &why);
  RUN_ON r;
  SEQUENCE_HOOKS hooks;
  hooks.tally = [&r](const std::string& t) { r.tallies.push_back(t); };
  r.findings = dwarf_runner().run(in, base, dir + "/sequence", line, false, hooks);
  return r;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

// A unit's DW_AT_stmt_list deleted before its line program was read: the unit keeps the program (the
// writer names it again), as it does when the program was read first; its entries that name files
// save (the save was refused, the unit taken to have no line program).
TEST(EditFuzzDwarfJudges, AUnitKeepsItsLineProgramWhenItsOffsetGoesBeforeItIsRead) {
  for (const char* line : {"dwarf dw_i386_fsections_dw3.o 1 attrdel 0x0 0x10;save self 1",
                           "dwarf dw_i386_fsections_dw3.o 1 rowadd 0x0 0x1 0x9 0x2;attrdel 0x0 0x10;save self 1"}) {
    const FINDINGS replayed = run_replay(dwarf_runner(), line);
    EXPECT_TRUE(replayed.texts.empty()) << line << ": " << all(replayed);
  }
}

TEST(EditFuzzDwarfJudges, TheModelReadBackSeesALineRowAddedOrLost) {
  const std::string in = dwarf_input("dw_i386_O0_dw2_g3.o");
  if (in.empty()) GTEST_SKIP() << "no gcc";
  const std::string dir = oftest::temp_dir();
  const std::vector<std::string> model = model_of(in);
  // The file saved from the model as it stands holds it.
  ASSERT_TRUE(save_edited(in, dir + "/same.o", [](DWE::DWARF_EDITOR*) {}));
  EXPECT_EQ(dwarf_model_differences(model, dir + "/same.o"), "");
  // A row more, or one less.
  ASSERT_TRUE(save_edited(in, dir + "/added.o", [](DWE::DWARF_EDITOR* ed) {
    std::vector<DWE::Dwarf32_LState>* rows = first_rows(ed);
    DWE::Dwarf32_LState row = (*rows)[1];
    row.line += 7;
    rows->insert(rows->begin() + 2, row);
  }));
  const std::string added = dwarf_model_differences(model, dir + "/added.o");
  EXPECT_NE(added.find("added: lines 0 sequence"), std::string::npos) << added;
  ASSERT_TRUE(save_edited(in, dir + "/lost.o", [](DWE::DWARF_EDITOR* ed) { first_rows(ed)->erase(first_rows(ed)->begin() + 3); }));
  const std::string lost = dwarf_model_differences(model, dir + "/lost.o");
  EXPECT_NE(lost.find("lost:  lines 0 sequence"), std::string::npos) << lost;
}

TEST(EditFuzzDwarfJudges, TheModelReadBackSeesAnAttributeChanged) {
  const std::string in = dwarf_input("dw_i386_O0_dw2_g3.o");
  if (in.empty()) GTEST_SKIP() << "no gcc";
  const std::string dir = oftest::temp_dir();
  const std::vector<std::string> model = model_of(in);
  ASSERT_TRUE(save_edited(in, dir + "/renamed.o", [](DWE::DWARF_EDITOR* ed) {
    bool done = false;
    ed->debug_info(0)->for_each_die([&](DWE::DW_INFO_DIE* d) {
      DWE::DW_INFO_DIE::ATTR* a = nullptr;
      if (!done && d->tag() == DWE::DW_TAG_variable && d->has_attr(DWE::DW_AT_name, &a)) {
        d->new_attr(DWE::DW_AT_name, DWE::AV_STRING, 0, "renamed_by_the_test");
        done = true;
      }
    });
  }));
  const std::string changed = dwarf_model_differences(model, dir + "/renamed.o");
  EXPECT_NE(changed.find("added: entry "), std::string::npos) << changed;
  EXPECT_NE(changed.find("DW_AT_name=s:renamed_by_the_test"), std::string::npos) << changed;
  EXPECT_NE(changed.find("lost:  entry "), std::string::npos) << changed;
}

// A second save of the file read anew writes the same DWARF: the editor's own save does, byte for
// byte. A file the compiler wrote (version 3 line rows in a version 2 file) is written with other
// DWARF, and so is a file whose attribute was changed: findings.
TEST(EditFuzzDwarfJudges, ASecondSaveWritesTheSameDwarf) {
  const std::string in = dwarf_input("dw_i386_O0_dw2_g3.o");
  if (in.empty()) GTEST_SKIP() << "no gcc";
  const std::string dir = oftest::temp_dir();
  ASSERT_TRUE(save_edited(in, dir + "/saved.o", [](DWE::DWARF_EDITOR*) {}));
  std::string otherwise;
  EXPECT_EQ(dwarf_resave_difference(dir + "/saved.o", true, false, dir + "/again.o", &otherwise), "");
  EXPECT_EQ(otherwise, "");
  const std::string compilers = dwarf_resave_difference(in, true, false, dir + "/again2.o", &otherwise);
  EXPECT_NE(compilers.find("the file holds other DWARF ("), std::string::npos) << compilers;
  EXPECT_NE(compilers.find("lost:  lines 0 sequence"), std::string::npos) << compilers;
  ASSERT_TRUE(save_edited(in, dir + "/changed.o", [](DWE::DWARF_EDITOR* ed) {
    bool done = false;
    ed->debug_info(0)->for_each_die([&](DWE::DW_INFO_DIE* d) {
      DWE::DW_INFO_DIE::ATTR* a = nullptr;
      if (!done && d->tag() == DWE::DW_TAG_variable && d->has_attr(DWE::DW_AT_name, &a)) {
        d->new_attr(DWE::DW_AT_name, DWE::AV_STRING, 0, "changed_by_the_test");
        done = true;
      }
    });
  }));
  const std::string other = dwarf_files_differences(dir + "/saved.o", dir + "/changed.o");
  EXPECT_NE(other.find("DW_AT_name=s:changed_by_the_test"), std::string::npos) << other;
}

// A DWARF save writes the DWARF and nothing else. A defect planted in every save of the DWARF that
// moves the symbol main of a linked program by one is a finding of the save that makes it, and of
// the second save of a file read anew; the same saves without it are not. A second save that writes
// the same file in another order (the groups, relocation sections and symbols a save makes anew
// for subsections) is counted, not found.
TEST(EditFuzzDwarfJudges, ADwarfSaveThatMovesASymbolOfALinkedProgramIsAFinding) {
  const std::string in = dwarf_input("dw_i386_O2_dw2_pie");
  const std::string object = dwarf_input("dw_i386_O2_dw3.o");
  if (in.empty() || object.empty() || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc or readelf";
  const RUN_ON clean = run_dwarf_on(in, "save fresh 0", "exe");
  EXPECT_TRUE(clean.findings.texts.empty()) << joined(clean.findings.texts);
  const std::string dir = oftest::temp_dir();
  ASSERT_TRUE(save_edited(object, dir + "/split.o", [](DWE::DWARF_EDITOR* ed) {
    ed->set_subsections_enabled(true);
    ed->make_subsections();
  }));
  std::string otherwise;
  EXPECT_EQ(dwarf_resave_difference(dir + "/split.o", true, false, dir + "/split_again.o", &otherwise), "");
  EXPECT_NE(otherwise, "") << "the subsections' groups are written in another order";
  planted_in_dwarf_saves = [](OFE::OBJECT_FILE* f) {
    OFE::OF_SYMBOL_TABLE* t = f->symbol_table();
    for (unsigned i = 0; t && i < t->symnum(); i = t->next_symbol_id(i))
      if (OFE::OF_SYMBOL* s = t->symbol(i))
        if (std::string(s->name()) == "main") s->set_value(s->value() + 1);
  };
  const RUN_ON moved = run_dwarf_on(in, "save fresh 0", "exe");
  const std::string again = dwarf_resave_difference(dir + "/split.o", true, false, dir + "/split_moved.o");
  planted_in_dwarf_saves = nullptr;
  const std::string all = joined(moved.findings.texts);
  EXPECT_NE(all.find("the DWARF save changed the file outside its DWARF"), std::string::npos) << all;
  EXPECT_NE(all.find("symbol symtab main value="), std::string::npos) << all;
  EXPECT_NE(again.find("the same DWARF is written with other bytes"), std::string::npos) << again;
  EXPECT_NE(again.find("symbol symtab main value="), std::string::npos) << again;
}

// listedit ... expr replaces the whole expression of a list entry (it overwrote the first byte and
// left the operands of what was there as operations of their own, which llvm-dwarfdump and the
// editor could not read): the save holds the new expression and nothing is found.
TEST(EditFuzzDwarfJudges, AListEntryGivenAnExpressionHoldsItWhole) {
  const std::string in = dwarf_input("dw_i386_two_units_dw3.o");
  if (in.empty() || !oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no gcc or llvm-dwarfdump";
  // The first entry whose location list begins with an expression that names entries (a value of
  // a parameter at the call, by its type entry), by its index in the harness's walk of the entries.
  OFE::OBJECT_FILE* f = OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  ASSERT_NE(f, nullptr);
  long index = -1;
  {
    DWE::DWARF_EDITOR ed(f);
    ed.load();
    long k = 0;
    for (unsigned i = 0; i < ed.infonum(); ++i)
      ed.debug_info(i)->for_each_die([&](DWE::DW_INFO_DIE* d) {
        DWE::DW_INFO_DIE::ATTR* a = nullptr;
        if (index < 0 && d->has_attr(DWE::DW_AT_location, &a) && a->list() && !a->list()->entries().empty() &&
            !a->list()->entries()[0]->expr_dies.empty())
          index = k;
        ++k;
      });
  }
  delete f;
  ASSERT_GE(index, 0);
  const RUN_ON r = run_dwarf_on(in, "listedit " + word(static_cast<unsigned long>(index)) + " 0x2 0x0 expr 0x3;save fresh 1");
  EXPECT_TRUE(r.findings.texts.empty()) << joined(r.findings.texts);
}

TEST(EditFuzzDwarfJudges, VerifyErrorsAreCountedByKind) {
  // One error of a new kind for one of another that went: a finding, though the total is the same.
  const std::vector<std::string> more = more_verify_errors({{"error: kind B", 1}}, {{"error: kind A", 1}});
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0], "1 x error: kind B (the input: 0)");
  EXPECT_TRUE(more_verify_errors({{"error: kind A", 1}}, {{"error: kind A", 2}}).empty());
  const std::string in = dwarf_input("dw_i386_O0_dw2_g3.o");
  if (in.empty() || !oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no gcc or llvm-dwarfdump";
  // A saved file whose entry names a file its line program has not.
  const std::string out = oftest::temp_dir() + "/decl_file.o";
  ASSERT_TRUE(save_edited(in, out, [](DWE::DWARF_EDITOR* ed) {
    bool done = false;
    ed->debug_info(0)->for_each_die([&](DWE::DW_INFO_DIE* d) {
      DWE::DW_INFO_DIE::ATTR* a = nullptr;
      if (!done && d->has_attr(DWE::DW_AT_decl_file, &a)) {
        d->new_attr(DWE::DW_AT_decl_file, DWE::AV_UCONST, 99);
        done = true;
      }
    });
  }));
  const auto before = dwarf_verify_error_kinds(in), after = dwarf_verify_error_kinds(out);
  ASSERT_TRUE(before && after);
  const std::vector<std::string> news = more_verify_errors(*after, *before);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_NE(news[0].find("DW_AT_decl_file with an invalid file index #"), std::string::npos) << news[0];
}

// The first extended line opcode of a sequence (its DW_LNE_set_address) made one the editor does
// not keep, or its last end of a sequence made three rows more: a file whose save the editor
// refuses for a reason the edits do not provoke, and one refused for a reason they do, which no
// undo mends.
std::string patched_line_program(const std::string& in, const std::string& out, bool unkept) {
  std::string file = oftest::read_file(in);
  size_t at = 0, size = 0;
  if (!elf_section(file, ".debug_line", &at, &size)) return "";
  const std::string program = file.substr(at, size);
  if (unkept) {
    const size_t set_address = program.find(std::string("\x00\x05\x02", 3));
    if (set_address == std::string::npos) return "";
    file[at + set_address + 2] = '\x80';
  } else {
    const size_t end = program.rfind(std::string("\x00\x01\x01", 3));
    if (end == std::string::npos) return "";
    file[at + end] = '\x01';  // DW_LNS_copy three times
  }
  oftest::write_file(out, file);
  return out;
}

TEST(EditFuzzDwarfJudges, ARefusalNotOnTheListIsAFinding) {
  const std::string in = dwarf_input("dw_i386_O0_dw2_g3.o");
  if (in.empty() || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc or readelf";
  EXPECT_NE(dwarf_refusal_reason("illegal tag encoding 0x7fff passed to set_tag()"), nullptr);
  const std::string path = patched_line_program(in, oftest::temp_dir() + "/unkept_opcode.o", true);
  ASSERT_FALSE(path.empty());
  const RUN_ON r = run_dwarf_on(path, "save fresh 1");
  const std::string all = joined(r.findings.texts);
  EXPECT_NE(all.find("refused the save for a reason not on the list"), std::string::npos) << all;
  EXPECT_NE(all.find("holds extended opcode 0x80"), std::string::npos) << all;
  EXPECT_EQ(dwarf_refusal_reason("the line number program ... holds extended opcode 0x80 (at offset 0x00000020), which "
                                 "the editor does not write; the DWARF cannot be saved"),
            nullptr);
}

TEST(EditFuzzDwarfJudges, AFailedMendIsAFindingAndAMendedSaveGoesOn) {
  const std::string in = dwarf_input("dw_i386_O0_dw2_g3.o");
  if (in.empty() || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc or readelf";
  // Refused for a sequence without its end, which no edit of the sequence made: nothing to undo.
  const std::string path = patched_line_program(in, oftest::temp_dir() + "/no_end.o", false);
  ASSERT_FALSE(path.empty());
  const RUN_ON failed = run_dwarf_on(path, "save fresh 1");
  const std::string all = joined(failed.findings.texts);
  EXPECT_NE(all.find("a failed mend"), std::string::npos) << all;
  EXPECT_NE(all.find("does not end with a DW_LNE_end_sequence"), std::string::npos) << all;
  // A tag the unit has not, refused, undone, and the sequence goes on to a second save.
  const RUN_ON mended =
      run_dwarf_on(in, "dienew 0x5 0x7fff dw_new_1;save fresh 1;reload;attrset 0x3 0x0 dw_text_2;save fresh 1");
  EXPECT_TRUE(mended.findings.texts.empty()) << joined(mended.findings.texts);
  const std::string tallies = joined(mended.tallies);
  EXPECT_NE(tallies.find("mended: illegal tag encoding"), std::string::npos) << tallies;
  EXPECT_NE(tallies.find("mended: written as a fresh read with the same edits writes it"), std::string::npos) << tallies;
  EXPECT_EQ(std::count(mended.tallies.begin(), mended.tallies.end(), std::string("saved")), 2) << tallies;
}

// A refused save is mended by giving an entry back the attributes it had, which the harness does
// behind the editor's back after deleting the edited ones: deleting DW_AT_low_pc of a function of a
// PIE unit of ranges based at 0 left it with no section of its own, and a save left the function out
// of .debug_aranges where a read of the file put it back. Undone, the entry has the section its
// address lies in, as a read finds it. The editor itself gives an entry without an address none:
// a fresh read of the saved file does too (the other two sequences, where an entry that kept its
// section wrote other .debug_aranges and relocations than the file read anew).
TEST(EditFuzzDwarfJudges, AnEntryGivenBackItsAttributesHasTheSectionItsAddressLiesIn) {
  for (const char* line : {
           "dwarf dw_i386_O2_dw2_pie 2e48d7dd8931860e fderow 0x1 0x0 address 0x1314;save fresh 0;reopen;dienew 0x3 0xd "
           "dw_new_1;attrset 0x2 0xe 0x29;rangelist 0x49 0x3;listedit 0x39 0x55 0x1 base 0x7;save fresh 0",
           "dwarf dw_clang_O1_dw3 2bd40c8f58ade36e listedit 0x4a 0x2 0x1 drop 0xd;attrset 0x1f 0xa 0x13;attrdel 0x1f "
           "0x27;attrset 0x19 0x3 0x44;rangelist 0x43 0x4;fileadd 0x0 dw_file_1.c;attrset 0x0 0xd 0x186;save fresh 0",
           "dwarf dw_thumb_be_O2_dw3.elf 1 attrdel 0x22 0x11;save fresh 1",
       }) {
    const std::string label = std::string(line).substr(6, std::string(line).find(' ', 6) - 6);
    if (dwarf_input(label).empty()) continue;
    const FINDINGS f = run_replay(dwarf_runner(), line);
    EXPECT_TRUE(f.texts.empty()) << line << ": " << all(f);
  }
  if (dwarf_input("dw_i386_O2_dw2_pie").empty()) GTEST_SKIP() << "no gcc -m32";
}

// A tool named, the file saved and read anew: a unit made then has no producer (this editor was
// given no tool), where every unit was still expected to name the tool.
TEST(EditFuzzDwarfJudges, AUnitMadeAfterTheFileWasReadAnewNamesNoTool) {
  const std::string line = "dwarf dw_clang_fsections_dw2.o 1 tool dw%20tool%201;save self 1;reload;unitnew dw_unit_2.c 1 0;save existing 1";
  if (dwarf_input("dw_clang_fsections_dw2.o").empty()) GTEST_SKIP() << "no clang";
  const FINDINGS f = run_replay(dwarf_runner(), line);
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// The roots of the unit-wide and type subsections keep no address of the unit they were copied
// from: a lexical block copied under one has no section, as a read of the file finds (it took the
// unit's code section from the root, and the first save wrote address ranges a second did not).
TEST(EditFuzzDwarfJudges, AnEntryCopiedUnderATypeSubsectionsRootHasNoSection) {
  if (dwarf_input("dw_arm_be_O0_dw2_g3.o").empty()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  const FINDINGS f = run_replay(dwarf_runner(), "dwarf dw_arm_be_O0_dw2_g3.o 1 dienew 0x15 0xb dw_new_1;subsections;normalize;"
                                                "diecopy 0x39 0x0;save fresh 1");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// A file number wider than 32 bits names no file: split into subsections, the entry keeps it whole
// (its high half was lost on the way to the new line tables, and the file said another value).
TEST(EditFuzzDwarfJudges, AFileNumberPast32BitsKeepsItsValueThroughSubsections) {
  if (dwarf_input("dw_i386_O2_dw2_strict.o").empty()) GTEST_SKIP() << "no gcc -m32";
  const FINDINGS f = run_replay(dwarf_runner(), "dwarf dw_i386_O2_dw2_strict.o 1 attrset 0x1d 0xe 0xb3ba0a73b3cb055a;"
                                                "subsections;save existing 1");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// An entry moved under one that refers to it ("int" under the const type of "int", a namespace under
// a const type of a pointer to a class in it): the file holds the tree the model holds, but
// llvm-dwarfdump, naming the type by the entries above it, names it again without end and dies
// part way through the dump. The address judge counts the save as not compared, with why, where it
// found every later address missing; the input, which the dump reads whole, is not taken for such
// a file, and a range the save writes wrong is still a finding there
// (ARangeListWrittenFromABaseAboveALaterRangeIsAFinding).
TEST(EditFuzzDwarfJudges, ATypeUnderAnEntryThatNamesItIsNotComparedWithWhy) {
  if (dwarf_input("dw_i386_split_O2_dw3").empty() || dwarf_input("dw_thumb_cpp_le_O1_dw3.elf").empty() ||
      !oftest::have_tool("llvm-dwarfdump"))
    GTEST_SKIP() << "no gcc -m32, arm cross compiler or llvm-dwarfdump";
  struct CASE {
    const char* line;
    const char* input;
  };
  for (const CASE& c : {CASE{"dwarf dw_i386_split_O2_dw3 1 diemove 0xa 0xb;save fresh 0", "dw_i386_split_O2_dw3"},
                        CASE{"dwarf dw_thumb_cpp_le_O1_dw3.elf 1 diemove 0xeb 0x3a;diemove 0xbb 0x8e;diemove 0xf4 0x66;"
                             "attrset 0xb6 0x10 0x5f;rowadd 0x0 0x0 0x0 0x9;dienew 0x38 0xb dw_new_1;diemove 0x1 0x78;"
                             "attrset 0x81 0xf 0x1;save existing 0",
                             "dw_thumb_cpp_le_O1_dw3.elf"}}) {
    EXPECT_FALSE(oftest::dwarf_dumper_recurses_on(dwarf_input(c.input))) << c.input;
    std::vector<std::string> tallies;
    SEQUENCE_HOOKS hooks;
    hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
    const FINDINGS f = run_replay(dwarf_runner(), c.line, hooks);
    EXPECT_TRUE(f.texts.empty()) << c.line << ": " << all(f);
    EXPECT_GE(std::count(tallies.begin(), tallies.end(),
                         std::string("addresses not compared with llvm-dwarfdump's: llvm-dwarfdump names a type by the "
                                     "entries above it and dies (an entry under one that names it)")),
              1)
        << c.line << ": " << joined(tallies);
  }
}

// A range list written from a base above a later range: its first entry made a base-address entry
// above every range of the list, the others written relative to it, as a save of the editor might
// write them. llvm-dwarfdump decodes the later ranges past 4 GiB (it adds the base without
// wrapping), and other ranges than the model's: the address judge finds both. The same saves
// without the defect pass it, the object's after the harness's link.
TEST(EditFuzzDwarfJudges, ARangeListWrittenFromABaseAboveALaterRangeIsAFinding) {
  if (dwarf_input("dw_i386_split_O2_dw2").empty() || dwarf_input("dw_i386_split_O2_dw3.o").empty() ||
      !oftest::have_tool("llvm-dwarfdump"))
    GTEST_SKIP() << "no gcc -m32 or llvm-dwarfdump";
  for (const char* line : {"dwarf dw_i386_split_O2_dw2 1 save fresh 0", "dwarf dw_i386_split_O2_dw3.o 1 save fresh 1"}) {
    std::vector<std::string> tallies;
    SEQUENCE_HOOKS hooks;
    hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
    const FINDINGS clean = run_replay(dwarf_runner(), line, hooks);
    EXPECT_TRUE(clean.texts.empty()) << line << ": " << all(clean);
    EXPECT_EQ(std::count(tallies.begin(), tallies.end(), std::string("addresses compared with llvm-dwarfdump's")), 1)
        << line << ": " << joined(tallies);
  }
  unsigned planted = 0;
  planted_in_dwarf_saves = [&planted](OFE::OBJECT_FILE* f) {
    OFE::OF_SECTION_TABLE* t = f->section_table();
    for (unsigned i = 0; t && i < t->scnnum(); ++i) {
      OFE::OF_SECTION* s = t->section(i);
      if (!s || t->is_deleted(s) || std::string(s->name()) != ".debug_ranges") continue;
      DATA_MAP& m = s->raw_data_map();
      m.load();
      uint8_t* b = m.mempool();
      auto get = [b](size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24; };
      auto put = [b](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
      };
      // The first list of three ranges or more, none of them a base-address entry.
      for (size_t list = 0, at = 0; b && at + 8 <= m.mempoolsz(); at += 8) {
        if (get(at) != 0 || get(at + 4) != 0) continue;
        const size_t n = (at - list) / 8;
        bool based = false;
        uint32_t base = 0;
        for (size_t k = 0; k < n; ++k) {
          based = based || get(list + 8 * k) == 0xffffffff;
          base = std::max(base, get(list + 8 * k) + 0x10);
        }
        if (n >= 3 && !based) {
          for (size_t k = 1; k < n; ++k) {
            put(list + 8 * k, get(list + 8 * k) - base);
            put(list + 8 * k + 4, get(list + 8 * k + 4) - base);
          }
          put(list, 0xffffffff);
          put(list + 4, base);
          ++planted;
          return;
        }
        list = at + 8;
      }
    }
  };
  const FINDINGS found = run_replay(dwarf_runner(), "dwarf dw_i386_split_O2_dw2 1 save fresh 0");
  planted_in_dwarf_saves = nullptr;
  ASSERT_GE(planted, 1u);  // (the save, and the second save of the file read anew)
  const std::string text = all(found);
  EXPECT_NE(text.find("llvm-dwarfdump decodes other addresses than the model saved"), std::string::npos) << text;
  EXPECT_NE(text.find("past 4 GiB in a unit of 4-byte addresses: entry 0/"), std::string::npos) << text;
}

// A save after an edit of what the DWARF means (an entry given a file its line program has not) is
// verified by llvm-dwarfdump, the error kinds such an edit explains not held against it; a save
// llvm-dwarfdump cannot verify is counted with why.
TEST(EditFuzzDwarfJudges, EverySaveIsVerifiedOrCountedWithWhy) {
  if (dwarf_input("dw_i386_O0_dw2_g3.o").empty() || dwarf_input("dw_i386_split_O2_dw2").empty() ||
      !oftest::have_tool("llvm-dwarfdump"))
    GTEST_SKIP() << "no gcc -m32 or llvm-dwarfdump";
  struct CASE {
    const char* line;
    const char* counted;
  };
  for (const CASE& c : {CASE{"dwarf dw_i386_O0_dw2_g3.o 1 attrset 0x5 0xe 0x63;save fresh 1",
                             "verified by llvm-dwarfdump, after an edit of what the DWARF means"},
                        CASE{"dwarf dw_i386_O0_dw2_g3.o 1 save fresh 1", "verified by llvm-dwarfdump"},
                        CASE{"dwarf dw_i386_split_O2_dw2 1 save fresh 0",
                             "not verified by llvm-dwarfdump: the verifier loops on a call site outside a subprogram"}}) {
    std::vector<std::string> tallies;
    SEQUENCE_HOOKS hooks;
    hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
    const FINDINGS f = run_replay(dwarf_runner(), c.line, hooks);
    EXPECT_TRUE(f.texts.empty()) << c.line << ": " << all(f);
    EXPECT_EQ(std::count(tallies.begin(), tallies.end(), std::string(c.counted)), 1) << c.line << ": " << joined(tallies);
  }
}

// A refusal that names compress (a deletion, after it, of an entry others still name) is mended
// by undoing both: compress gives back what it merged and deleted, and the save goes on.
TEST(EditFuzzDwarfJudges, ARefusalNamingCompressIsMendedByItsUndo) {
  if (dwarf_input("dw_i386_O0_dw2_g3.o").empty()) GTEST_SKIP() << "no gcc -m32";
  std::vector<std::string> tallies;
  SEQUENCE_HOOKS hooks;
  hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
  const FINDINGS f = run_replay(dwarf_runner(), "dwarf dw_i386_O0_dw2_g3.o 1 compress;diedel 0x3;save fresh 1", hooks);
  EXPECT_TRUE(f.texts.empty()) << all(f);
  const std::string counted = joined(tallies);
  EXPECT_NE(counted.find("mended: which is no longer in the DWARF"), std::string::npos) << counted;
  EXPECT_NE(counted.find("mended: written as a fresh read with the same edits writes it"), std::string::npos) << counted;
  EXPECT_EQ(counted.find("cannot be undone"), std::string::npos) << counted;
}

// ---------------------------------------------------------------- Varnel

// An input of the Varnel harness's corpus, made (converted) when needed: "" when it cannot be.
std::string varnel_input(const std::string& label) {
  for (const INPUT& in : varnel_runner().corpus())
    if (in.label == label) {
      make_baseline(in, oftest::temp_dir());
      return oftest::file_exists(in.path) ? in.path : "";
    }
  return "";
}

TEST(EditFuzzVarnelJudges, TheCoffModelReadBackSeesASymbolRenamed) {
  const std::string in = varnel_input("k3000-le/hello");
  if (in.empty()) GTEST_SKIP() << "no hello program";
  const std::string dir = oftest::temp_dir();
  const std::vector<std::string> model = varnel_coff_model(in);
  ASSERT_FALSE(model.empty());
  VARNEL::USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  {
    VARNEL::COFF_FILE f(false);
    ASSERT_EQ(f.open(in.c_str(), false), 0);
    ASSERT_EQ(f.write_file((dir + "/same.out").c_str()), 0);
  }
  EXPECT_EQ(varnel_coff_differences(model, dir + "/same.out"), "");
  {
    VARNEL::COFF_FILE f(false);
    ASSERT_EQ(f.open(in.c_str(), false), 0);
    VARNEL::COFF_SYMBOL_TABLE* t = f.symbol_table();
    for (SLIST::NODE* n = t->first(); n; n = t->next(n)) {
      VARNEL::COFF_SYMBOL* s = VARNEL::COFF_SYMBOL_TABLE::symbol_of(n);
      if (s->name() && std::string(s->name()) == "_main") s->set_name("_renamed_by_the_test");
    }
    ASSERT_EQ(f.write_file((dir + "/renamed.out").c_str()), 0);
  }
  const std::string changed = varnel_coff_differences(model, dir + "/renamed.out");
  EXPECT_NE(changed.find("lost:  symbol "), std::string::npos) << changed;
  EXPECT_NE(changed.find(" _main value "), std::string::npos) << changed;
  EXPECT_NE(changed.find(" _renamed_by_the_test value "), std::string::npos) << changed;
}

TEST(EditFuzzVarnelJudges, ASecondSaveWritesTheSameBytes) {
  const std::string in = varnel_input("k3000-le/hello");
  if (in.empty()) GTEST_SKIP() << "no hello program";
  const std::string dir = oftest::temp_dir();
  VARNEL::USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  {
    VARNEL::COFF_FILE f(false);
    ASSERT_EQ(f.open(in.c_str(), false), 0);
    ASSERT_TRUE(f.dwarf()->write(false, false));
    ASSERT_EQ(f.write_file((dir + "/saved.out").c_str()), 0);
  }
  EXPECT_EQ(varnel_resave_difference(dir + "/saved.out", false, false, dir + "/again.out"), "");
  // A file whose bytes a save does not give back: the one saved, a byte of its code changed after.
  std::string bytes = oftest::read_file(dir + "/saved.out");
  const std::vector<std::string> model = varnel_coff_model(dir + "/saved.out");
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
  oftest::write_file(dir + "/changed.out", bytes);
  const std::string changed = varnel_coff_differences(model, dir + "/changed.out");
  EXPECT_FALSE(changed.empty());
}

// A save's type entries, read anew and written again, come in the order of the type package's tree
// (which the read builds in the order of the file): the judge takes that when the next read and
// write gives the bytes back and the rest of the file is what it was. What a second save loses
// outside the type entries it still sees: a call-frame CIE that no description names, which a read
// passes over.
TEST(EditFuzzVarnelJudges, AResaveMayOrderTypeEntriesAnewButLosesNothingElse) {
  VARNEL::USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  const std::string dir = oftest::temp_dir();
  const std::string arm = varnel_input("arm_le_thumb_dwarf3_O1");
  if (arm.empty()) {
    std::printf("no ARM program: the type entries written in another order are not shown\n");
  } else {
    {
      VARNEL::COFF_FILE f(false);
      ASSERT_EQ(f.open(arm.c_str(), false), 0);
      ASSERT_TRUE(f.dwarf()->write(false, false));
      ASSERT_EQ(f.write_file((dir + "/types.out").c_str()), 0);
    }
    EXPECT_EQ(varnel_resave_difference(dir + "/types.out", false, false, dir + "/types_again.out"), "");
  }
  const std::string in = varnel_input("k3000-le/hello");
  if (in.empty()) GTEST_SKIP() << "no hello program";
  {
    VARNEL::COFF_FILE f(false);
    ASSERT_EQ(f.open(in.c_str(), false), 0);
    ASSERT_FALSE(f.dwarf()->frame->fdes.empty());
    f.dwarf()->frame->fdes.clear();
    ASSERT_TRUE(f.dwarf()->write(false, false));
    ASSERT_EQ(f.write_file((dir + "/cie_only.out").c_str()), 0);
  }
  const std::string lost = varnel_resave_difference(dir + "/cie_only.out", false, false, dir + "/cie_again.out");
  EXPECT_NE(lost.find("read anew and saved again unedited, the file is written otherwise"), std::string::npos) << lost;
  EXPECT_NE(lost.find(" .debug_frame "), std::string::npos) << lost;
}

// A line sequence whose first row was released begins before its rows: a read takes it to begin at
// its next row, so the file read anew is written with the same rows from another set address. The
// judge takes that when told the model holds such a sequence, and not otherwise; and a file whose
// type entries take two reads and writes to settle (a type reference removed from a C++ program's
// entry, types merging) is no finding either.
TEST(EditFuzzVarnelJudges, LinesAndTypesThatSettleOnceReadAnewAreNoFinding) {
  const std::string in = varnel_input("arm_le_dwarf2_O0");
  if (in.empty()) GTEST_SKIP() << "no ARM program";
  const std::string dir = oftest::temp_dir();
  VARNEL::USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  {
    VARNEL::COFF_FILE f(false);
    ASSERT_EQ(f.open(in.c_str(), false), 0);
    SLIST list(nullptr);
    f.dwarf()->collect_address_entries(list);
    // The first row of a sequence whose next row lies further on.
    VARNEL::DWARF_ADDRESS_ENTRY* first_row = nullptr;
    for (SLIST::NODE* n = list.begin(); n && !first_row; n = n->next) {
      auto* e = static_cast<VARNEL::DWARF_ADDRESS_ENTRY*>(n->item);
      if (e->kind != VARNEL::DWARF_ADDRESS_ENTRY::LINE_ROW_ENTRY) continue;
      auto* row = static_cast<VARNEL::LINE_ROW*>(e->object);
      SLIST::NODE* head = row->sequence->rows.begin();
      if (VARNEL::LINE_SEQUENCE::row_of(head) == row && head->next &&
          VARNEL::LINE_SEQUENCE::row_of(head->next)->address != row->address)
        first_row = e;
    }
    ASSERT_NE(first_row, nullptr);
    first_row->release();
    ASSERT_TRUE(f.dwarf()->write(false, false));
    ASSERT_EQ(f.write_file((dir + "/row_released.out").c_str()), 0);
  }
  EXPECT_NE(varnel_resave_difference(dir + "/row_released.out", false, false, dir + "/row_again.out"), "");
  EXPECT_EQ(varnel_resave_difference(dir + "/row_released.out", false, false, dir + "/row_again.out", true), "");
  if (varnel_input("arm_le_clang_dwarf2_O0").empty()) {
    std::printf("no clang ARM program: type entries that take two saves to settle are not shown\n");
    return;
  }
  EXPECT_EQ(all(run_replay(varnel_runner(), "varnel arm_le_clang_dwarf2_O0 1 save relocs nocheck fresh;"
                                            "attr_remove 0x0 0x1a 0x49;save norelocs nocheck fresh")),
            "");
}

// An entry removed while another names it is put back to mend the refused write; once the types
// were exported after the removal, it may name type entries the export took into the package, so
// its removal cannot be undone: the write stays refused, which is no finding.
TEST(EditFuzzVarnelJudges, AnEntryRemovedBeforeAnExportIsNotPutBack) {
  const std::string start = "varnel k3000-be/hello 1 attr_ref 0x0 0x0 0x0 0x1;save norelocs check fresh;"
                            "die_remove 0x0 0x0 child 0x0;";
  struct CASE {
    const char* between;
    const char* tally;
  } cases[] = {
      {"", "mended: no longer in the tree"},
      {"export;", "write refused, not mended: \"die_remove\" cannot be undone"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.between);
    SEQUENCE_HOOKS hooks;
    std::vector<std::string> tallies;
    hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
    const FINDINGS f =
        run_replay(varnel_runner(), start + c.between + "save norelocs check existing", hooks);
    EXPECT_TRUE(f.texts.empty()) << all(f);
    EXPECT_NE(std::find(tallies.begin(), tallies.end(), c.tally), tallies.end()) << joined(tallies);
  }
}

// A scope released lets go of the scopes it holds before it leaves the tree: a reference to one of
// them is the release's doing (it was sought in what the released scope held after the release, and
// the refusal was no edit's), which cannot be undone.
TEST(EditFuzzVarnelJudges, AReferenceToAScopeHeldByAReleasedScopeIsTheReleasesDoing) {
  SEQUENCE_HOOKS hooks;
  std::vector<std::string> tallies;
  hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
  const FINDINGS f = run_replay(varnel_runner(),
                                "varnel k5000-le/hello 6d54d9db6ff7c552 line_file 0x0 efz_file1.c 0x0;section_remove "
                                "0x1;line_row 0x0 0x0 0x8139 0x14b 0x18 0x1;attr_ref 0x0 0x0 0x0 0x1;section_remove "
                                "0xa;release 0x0;type_var 0x0 1 efz_var2;save norelocs nocheck fresh",
                                hooks);
  EXPECT_TRUE(f.texts.empty()) << all(f);
  EXPECT_NE(std::find(tallies.begin(), tallies.end(), "write refused, not mended: \"release\" cannot be undone"),
            tallies.end())
      << joined(tallies);
}

// A section's symbol removed, a write with relocations names the section through a symbol of the
// table (found or made anew): it named the one removed, and the relocations against
// .debug_abbrev were lost from the file written.
TEST(EditFuzzVarnelJudges, RelocationsOfASectionWhoseSymbolWasRemovedAreWritten) {
  const FINDINGS f = run_replay(varnel_runner(), "varnel k7000-le/float 1 save norelocs check fresh;symbol_remove 0xc6;save relocs check fresh");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// A typedef's type removed makes it a typedef of void: a pointer to it still names it when the file
// is read anew and written again (it was written as a plain void pointer, `uint32_t *` read back
// as `void *`).
TEST(EditFuzzVarnelJudges, APointerToATypedefOfVoidKeepsTheTypedef) {
  const FINDINGS f = run_replay(varnel_runner(), "varnel k1000-le/intmath 1 save norelocs nocheck fresh;die_new 0x0 0x27 0x5 "
                                                 "efz_entry1;attr_remove 0x0 0x33 0x49;save relocs check fresh");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// A unit's low address removed leaves the offset pairs of its location lists without a base, which
// llvm-dwarfdump --verify says: the edit's doing, not held against the write.
TEST(EditFuzzVarnelJudges, LocationListsOfAUnitWithoutItsLowAddressAreNotVerified) {
  const FINDINGS f = run_replay(varnel_runner(), "varnel arm_le_clang_thumb_dwarf3_O2_fsections 1 attr_remove 0x0 0x0 0x11;save norelocs nocheck fresh");
  EXPECT_TRUE(f.texts.empty()) << all(f);
}

// The .debug_abbrev section removed: the write of the units refuses, the removal is undone (the
// section given back at its place) and the write made again, as a fresh read with the same edits
// and undo makes it; the sequence goes on to a second save.
TEST(EditFuzzVarnelJudges, TheRemovalOfDebugAbbrevIsUndoneWhenTheWriteRefusesIt) {
  if (varnel_input("arm_le_dwarf2_O0").empty()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  std::vector<std::string> tallies;
  SEQUENCE_HOOKS hooks;
  hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
  const FINDINGS f = run_replay(varnel_runner(),
                                "varnel arm_le_dwarf2_O0 1 section_remove 8;save relocs check fresh;attr_remove 0x0 0x3 0x3;"
                                "save relocs nocheck existing",
                                hooks);
  EXPECT_TRUE(f.texts.empty()) << all(f);
  const std::string counted = joined(tallies);
  EXPECT_NE(counted.find("mended: has no .debug_abbrev section"), std::string::npos) << counted;
  EXPECT_NE(counted.find("mended: written as a fresh read with the same edits writes it"), std::string::npos) << counted;
  EXPECT_EQ(std::count(tallies.begin(), tallies.end(), std::string("saved")), 2) << counted;
}

// The .debug_info section removed: the write writes no DWARF, so the file saved gives llvm-dwarfdump
// none to read; that save is counted as not verified, with why, and is no finding.
TEST(EditFuzzVarnelJudges, AFileWhoseDebugInfoWasRemovedIsNotPutToLlvmDwarfdump) {
  if (varnel_input("arm_le_thumb_dwarf3_O1").empty()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  std::vector<std::string> tallies;
  SEQUENCE_HOOKS hooks;
  hooks.tally = [&tallies](const std::string& t) { tallies.push_back(t); };
  const FINDINGS f = run_replay(varnel_runner(),
                                "varnel arm_le_thumb_dwarf3_O1 c3510b516c270fda type_var 0x1 6.t.f0 efz_var1;"
                                "die_remove 0x2 0xb child 0x2;die_remove 0x1 0xf child 0x1;section_remove 0x7;"
                                "save norelocs check fresh",
                                hooks);
  EXPECT_TRUE(f.texts.empty()) << all(f);
  const std::string counted = joined(tallies);
  EXPECT_NE(counted.find("not verified by llvm-dwarfdump: its .debug_info was removed"), std::string::npos) << counted;
}

// The Varnel harness asks for llvm-dwarfdump before any sequence, in the driver's own process: a
// run without it ends at once, naming it, as a skip, and as a failure under CI.
TEST(EditFuzzVarnelJudges, LlvmDwarfdumpMissingEndsTheRun) {
  const std::string empty = oftest::temp_dir() + "/no_tools";
  shell("mkdir -p '" + empty + "'");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* ci = std::getenv("CI");
  const std::string ci_was = ci ? ci : "";
  for (const char* under_ci : {"true", "false"}) {
    SCOPED_TRACE(under_ci);
    const std::string out = oftest::temp_dir() + "/varnel_no_tools.txt";
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* f = std::fopen(out.c_str(), "w");
    dup2(fileno(f), 1);
    setenv("PATH", empty.c_str(), 1);
    setenv("CI", under_ci, 1);
    std::string args[] = {"editfuzz_varnel", "1", "1", "--findings", oftest::temp_dir() + "/varnel_no_tools"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    const int status = run_main(varnel_runner(), static_cast<int>(argv.size()), argv.data());
    setenv("PATH", path.c_str(), 1);
    if (ci)
      setenv("CI", ci_was.c_str(), 1);
    else
      unsetenv("CI");
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(f);
    ktest::forget_missing_tools();
    const std::string said = oftest::read_file(out);
    EXPECT_EQ(status, std::string(under_ci) == "true" ? 1 : 77) << said;
    EXPECT_NE(said.find("missing: llvm-dwarfdump"), std::string::npos) << said;
    EXPECT_EQ(said.find("sequences"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace editfuzz
