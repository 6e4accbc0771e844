// The edit fuzzers' framework: reproducers, the generator, the judges, and how the driver reports
// a harness whose sequences crash, hang or find something.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objfile/tests/of_test_util.h"
#include "tests/support/test_files.h"
#include "tests/editfuzz/editfuzz.h"
#include "tests/editfuzz/harnesses.h"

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
};

bool draw_act(TOY&, RNG&, ARGS& args) {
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
  for (const char* label : {"quiet", "crash", "hang", "finds"}) {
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

// Runs the toy harness on the one input, with a time limit of a second.
RUN run_toy(const std::string& input) {
  const std::string findings = oftest::temp_dir() + "/findings_" + input;
  const std::string out = oftest::temp_dir() + "/toy_" + input + ".txt";
  std::string args[] = {"editfuzz_toy", "3", "5", input, "--findings", findings, "--time-limit", "1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  std::fflush(stdout);
  // The driver prints to the standard output: it goes to a file for the test to read.
  const int saved = dup(1);
  FILE* f = std::fopen(out.c_str(), "w");
  dup2(fileno(f), 1);
  TABLE_RUNNER<TOY> runner(toy);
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
    EXPECT_NE(first.find(" act now"), std::string::npos) << first;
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
      dwarf_runner(), "dwarf dw_i386_O0_dw2_g3.o 1 dienew 0x5 0x34 dw_new_1;save fresh 1;reopen;attrset 0x3 0x0 dw_text_2;"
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

}  // namespace
}  // namespace editfuzz
