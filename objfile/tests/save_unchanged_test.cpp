// Files saved through the library without edits must still work: readelf accepts them, their
// sections, symbols, relocations, dynamic entries, versions and segments are the input's (offsets
// aside), saved host programs still run with the same output, saved shared objects still load, saved
// objects still link, and saved Korrin programs still run in the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/tests/of_test_util.h"

namespace {

using oftest::SAMPLE;

// The order rules of program headers: PT_PHDR and PT_INTERP before every PT_LOAD, the PT_LOAD
// segments by ascending address (the order of the others is the library's to choose).
void expect_segment_order(const std::string& path) {
  oftest::PROGRAM_HEADERS ph = oftest::readelf_segments(path);
  bool load_seen = false;
  unsigned long last_load = 0;
  for (const oftest::PHDR& p : ph.segments) {
    if (p.type == "PHDR" || p.type == "INTERP") {
      EXPECT_FALSE(load_seen) << p.type << " after a LOAD in " << path;
    }
    if (p.type != "LOAD") continue;
    if (load_seen) {
      EXPECT_GT(p.vaddr, last_load) << path;
    }
    load_seen = true;
    last_load = p.vaddr;
  }
}

// ---------------------------------------------------------------- saving

std::string save_unchanged(const SAMPLE& s, std::string* error) {
  std::string dir = oftest::temp_dir() + "/saved";
  mkdir(dir.c_str(), 0755);
  std::string label = s.label;
  std::replace(label.begin(), label.end(), '/', '_');
  std::string out = dir + "/" + label;
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(s.path.c_str());
  if (!of) {
    *error = "not recognised";
    return "";
  }
  int result = of->save_obj(out.c_str());
  if (result != 0 || of->error_is_set())
    *error = "save " + std::to_string(result) + ", error " + std::to_string(of->error_code()) + ": " +
             of->error_text();
  delete of;
  chmod(out.c_str(), 0755);
  return out;
}

const SAMPLE* sample(const std::string& label) {
  static std::vector<SAMPLE> all = oftest::corpus();
  for (const SAMPLE& s : all)
    if (s.label == label) return &s;
  return nullptr;
}

// Two listings are equal; on failure only the lines that differ are shown.
void expect_same(const std::vector<std::string>& in, const std::vector<std::string>& out, const char* what) {
  if (in == out) return;
  std::string only_in, only_out;
  for (const std::string& l : in)
    if (std::find(out.begin(), out.end(), l) == out.end()) only_in += "\n  - " + l;
  for (const std::string& l : out)
    if (std::find(in.begin(), in.end(), l) == in.end()) only_out += "\n  + " + l;
  ADD_FAILURE() << what << " differ (input -, saved +):" << only_in << only_out
                << (only_in.empty() && only_out.empty() ? "\n  (same lines, other order or count)" : "");
}

// Everything readelf shows of the saved file equals the input's, and readelf has nothing more to say.
void expect_same_listings(const std::string& in, const std::string& out) {
  std::vector<std::string> in_complaints = oftest::readelf_complaints(in);
  for (const std::string& c : oftest::readelf_complaints(out)) {
    EXPECT_NE(std::find(in_complaints.begin(), in_complaints.end(), c), in_complaints.end()) << c;
  }
  expect_same(oftest::header_texts(in), oftest::header_texts(out), "file headers");
  std::vector<oftest::SECTION_ROW> in_rows = oftest::readelf_sections(in), out_rows = oftest::readelf_sections(out);
  expect_same(oftest::section_texts(in_rows), oftest::section_texts(out_rows), "sections");
  expect_same(oftest::symbol_texts(in, in_rows, ".symtab"), oftest::symbol_texts(out, out_rows, ".symtab"), ".symtab");
  expect_same(oftest::symbol_texts(in, in_rows, ".dynsym"), oftest::symbol_texts(out, out_rows, ".dynsym"), ".dynsym");
  expect_same(oftest::reloc_texts(in), oftest::reloc_texts(out), "relocations");
  std::vector<std::string> in_needed, out_needed;
  expect_same(oftest::dynamic_texts(in, &in_needed), oftest::dynamic_texts(out, &out_needed), "dynamic entries");
  EXPECT_EQ(in_needed, out_needed);
  expect_same(oftest::split_lines(oftest::version_text(in)), oftest::split_lines(oftest::version_text(out)), "versions");
  std::vector<std::string> in_segments = oftest::segment_texts(in), out_segments = oftest::segment_texts(out);
  std::sort(in_segments.begin(), in_segments.end());
  std::sort(out_segments.begin(), out_segments.end());
  expect_same(in_segments, out_segments, "segments");
  expect_segment_order(out);
}

// Runs an i386 program (the caller has checked that one can run here).
std::string run_program(const std::string& path, const std::string& library_dir) {
  std::string env = library_dir.empty() ? "" : "LD_LIBRARY_PATH=" + library_dir + " ";
  int st = 0;
  std::string out = oftest::run(env + oftest::i386_launcher().value_or("") + path, &st);
  return out + "[status " + std::to_string(st) + "]";
}

class SaveUnchanged : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveUnchanged, StillWorks) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  const SAMPLE* s = sample(GetParam());
  if (!s) GTEST_SKIP() << "the tools for " << GetParam() << " are missing";
  std::string error;
  std::string out = save_unchanged(*s, &error);
  ASSERT_TRUE(error.empty()) << error;
  expect_same_listings(s->path, out);
  std::string shared = s->path.substr(0, s->path.rfind('/'));
  if (s->machine == "i386" && !oftest::i386_launcher()) {
    GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
  }
  if (s->runs) {
    EXPECT_EQ(run_program(s->path, shared), run_program(out, shared));
  }
  if (s->kind == "so") {
    // The programs of the corpus that load this library run the same with the saved copy.
    std::string dir = oftest::temp_dir() + "/lib";
    mkdir(dir.c_str(), 0755);
    oftest::run("cp " + out + " " + dir + "/" + s->label);
    for (const SAMPLE& user : oftest::corpus()) {
      if (user.needs == s->label) {
        EXPECT_EQ(run_program(user.path, shared), run_program(user.path, dir)) << user.label;
      }
    }
  }
  if (s->kind == "obj" && s->machine == "i386") {
    // The saved object links into a program that runs as the original's does.
    int st = 0;
    std::string log = oftest::run("gcc -m32 -o " + out + ".exe " + out, &st);
    EXPECT_EQ(st, 0) << log;
    oftest::run("gcc -m32 -o " + out + ".orig.exe " + s->path);
    EXPECT_EQ(run_program(out + ".orig.exe", ""), run_program(out + ".exe", ""));
  }
  if (s->kind == "obj" && s->machine == "arm" && oftest::have_tool("arm-none-eabi-ld")) {
    int st = 0;
    bool big = oftest::run("readelf -h " + out).find("big endian") != std::string::npos;
    std::string log = oftest::run("arm-none-eabi-ld -r " + std::string(big ? "-EB " : "") + "-o " + out + ".r.o " + out, &st);
    EXPECT_EQ(st, 0) << log;
    EXPECT_TRUE(oftest::readelf_complaints(out + ".r.o").empty());
    // Unwind tables still decode against their code sections.
    EXPECT_EQ(oftest::readelf_complaints(s->path, "-u"), oftest::readelf_complaints(out, "-u"));
    EXPECT_EQ(oftest::run("readelf -u " + s->path + " | grep -v '^Unwind section' | grep -c 0x"),
              oftest::run("readelf -u " + out + " | grep -v '^Unwind section' | grep -c 0x"));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SaveUnchanged,
                         ::testing::Values("i386_pie", "i386_nopie", "i386_static", "i386_static_pie", "libvers.so",
                                           "i386_uselib", "i386_obj.o", "i386_stabs.o", "x32_vers.so", "arm_cpp_le.o", "arm_cpp_be.o", "arm_le.o",
                                           "arm_be.o", "arm_thumb_be.o", "arm_le.elf", "arm_be.elf", "arm_be8.elf",
                                           "arm_newlib.elf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The host's own 32-bit C library, saved, still serves a program.
TEST(SaveUnchangedHost, SavedCLibraryStillLoads) {
  const char* libc = "/usr/lib32/libc.so.6";
  const SAMPLE* prog = sample("i386_pie");
  if (!oftest::file_exists(libc) || !prog) GTEST_SKIP() << "no 32-bit C library or compiler";
  SAMPLE s{"libc.so.6", libc, "so", "i386", false, ""};
  std::string error;
  std::string out = save_unchanged(s, &error);
  ASSERT_TRUE(error.empty()) << error;
  expect_same_listings(libc, out);
  std::string dir = oftest::temp_dir() + "/libc";
  mkdir(dir.c_str(), 0755);
  oftest::run("cp " + out + " " + dir + "/libc.so.6");
  EXPECT_EQ(run_program(prog->path, ""), run_program(prog->path, dir));
}

// Every shared Korrin program saved without edits reads the same, and a saved program runs in the
// simulator as the original does.
TEST(SaveUnchangedKorrin, EverySharedProgram) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  std::string simulator = std::string(KORRIN_BINARY_DIR) + "/bin/simulator";
  int checked = 0;
  for (const SAMPLE& s : oftest::corpus()) {
    if (s.machine != "korrin") continue;
    SCOPED_TRACE(s.label);
    std::string error;
    std::string out = save_unchanged(s, &error);
    ASSERT_TRUE(error.empty()) << error;
    expect_same_listings(s.path, out);
    ++checked;
    std::string folder = s.label.substr(0, s.label.find('/'));
    std::string name = s.label.substr(folder.size() + 1, s.label.size() - folder.size() - 5);
    if ((name == "hello" || name == "strings") && oftest::file_exists(simulator)) {
      int st_in = 0, st_out = 0;
      std::string in_run = oftest::run(simulator + " -q " + s.path, &st_in);
      std::string out_run = oftest::run(simulator + " -q " + out, &st_out);
      EXPECT_EQ(in_run, out_run);
      EXPECT_EQ(st_in, st_out);
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
