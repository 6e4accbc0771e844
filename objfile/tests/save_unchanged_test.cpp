// Files saved through the library without edits must still work: readelf accepts them, their
// sections, symbols, relocations, dynamic entries, versions and segments are the input's (offsets
// aside), saved host programs still run with the same output, saved shared objects still load, saved
// objects still link, and saved Korrin programs still run in the simulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Runs a program of the machine (the caller has checked that one can run here).
std::string run_program(const std::string& path, const std::string& library_dir, const std::string& machine = "i386") {
  std::string env = library_dir.empty() ? "" : "LD_LIBRARY_PATH=" + library_dir + " ";
  int st = 0;
  std::string out = oftest::run(env + oftest::launcher(machine).value_or("") + path, &st);
  return out + "[status " + std::to_string(st) + "]";
}

bool has_section_headers(const std::string& path) {
  return oftest::run("readelf -h " + path).find("Number of section headers:         0") == std::string::npos;
}

// The file bytes of every program segment, by type and address (the file header, the program
// header table, which segments may hold, `blank` bytes from file offset `at`, and the section
// indexes of the `symbols` bytes of dynamic symbols from file offset `symtab`, as zeros: they are
// compared as listings).
std::vector<std::string> segment_bytes(const std::string& path, unsigned long at = 0, unsigned long blank = 0,
                                       unsigned long symtab = 0, unsigned long symbols = 0) {
  std::string image = oftest::read_file(path);
  for (unsigned long i = at; i < image.size() && i < at + blank; ++i) image[i] = 0;
  const unsigned long sym_size = 16, st_shndx = 14;
  for (unsigned long e = symtab; e + sym_size <= symtab + symbols && e + sym_size <= image.size(); e += sym_size)
    image[e + st_shndx] = image[e + st_shndx + 1] = 0;
  std::string header = oftest::run("readelf -h " + path);
  auto field = [&header](const char* name) {
    size_t at = header.find(name);
    return at == std::string::npos ? 0ul : std::stoul(header.substr(header.find(':', at) + 1), nullptr, 0);
  };
  unsigned long phoff = field("Start of program headers"), phsize = field("Size of program headers") * field("Number of program headers");
  for (unsigned long i = 0; i < image.size() && i < 52; ++i) image[i] = 0;
  for (unsigned long i = phoff; i < image.size() && i < phoff + phsize; ++i) image[i] = 0;
  std::vector<std::string> out;
  for (const oftest::PHDR& p : oftest::readelf_segments(path).segments) {
    std::string bytes = p.offset <= image.size() ? image.substr(p.offset, p.filesz) : "";
    out.push_back(p.type + " " + std::to_string(p.vaddr) + " " + std::to_string(p.filesz) + " " +
                  std::to_string(std::hash<std::string>()(bytes)) + " " + std::to_string(bytes.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A file without section headers: readelf finds its relocations (with the versions of their
// symbols) and its dynamic entries through the dynamic segment; every segment keeps its bytes, but
// for the dynamic entries, which a save writes in its own order (they are compared as entries).
// The save describes the sections it found where the segments hold them (readelf's mapping of
// sections to segments is the saved file's alone), and the defined dynamic symbols, whose section
// indexes named sections of the table that is gone, name the sections the save writes that hold them.
void expect_same_segment_listings(const std::string& in, const std::string& out) {
  std::vector<std::string> in_complaints = oftest::readelf_complaints(in);
  for (const std::string& c : oftest::readelf_complaints(out)) {
    EXPECT_NE(std::find(in_complaints.begin(), in_complaints.end(), c), in_complaints.end()) << c;
  }
  auto header = [](const std::string& path) {
    std::vector<std::string> lines = oftest::header_texts(path);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find("Size of section headers") != std::string::npos; }),
                lines.end());
    return lines;
  };
  expect_same(header(in), header(out), "file headers");
  expect_same(oftest::reloc_texts_of(oftest::run("readelf -r -D -W " + in)),
              oftest::reloc_texts_of(oftest::run("readelf -r -D -W " + out)), "dynamic relocations");
  std::vector<std::string> in_needed, out_needed;
  expect_same(oftest::dynamic_texts(in, &in_needed), oftest::dynamic_texts(out, &out_needed), "dynamic entries");
  EXPECT_EQ(in_needed, out_needed);
  auto headers_only = [](std::vector<std::string> texts) {
    for (std::string& t : texts) t = t.substr(0, t.find(' ', t.find("in-page=")));
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  expect_same(headers_only(oftest::segment_texts(in)), headers_only(oftest::segment_texts(out)), "segments");
  unsigned long dynamic_at = 0, dynamic_size = 0, dynsym_at = 0, dynsym_size = 0;
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(out)) {
    if (r.type == "DYNAMIC") dynamic_at = r.offset, dynamic_size = r.size;
    if (r.type == "DYNSYM") dynsym_at = r.offset, dynsym_size = r.size;
  }
  expect_same(segment_bytes(in, dynamic_at, dynamic_size, dynsym_at, dynsym_size),
              segment_bytes(out, dynamic_at, dynamic_size, dynsym_at, dynsym_size), "segment bytes");
  EXPECT_EQ(oftest::run("readelf --dyn-syms -W " + out + " | grep -c 'bad section index'"), "0\n");
}

class SaveUnchanged : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveUnchanged, StillWorks) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  const SAMPLE* s = sample(GetParam());
  if (!s) GTEST_SKIP() << "the tools for " << GetParam() << " are missing";
  std::string error;
  std::string out = save_unchanged(*s, &error);
  ASSERT_TRUE(error.empty()) << error;
  if (has_section_headers(s->path))
    expect_same_listings(s->path, out);
  else
    expect_same_segment_listings(s->path, out);
  std::string shared = s->path.substr(0, s->path.rfind('/'));
  if (s->machine == "i386" && !oftest::i386_launcher()) {
    GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
  }
  if (s->runs && oftest::launcher(s->machine)) {
    EXPECT_EQ(run_program(s->path, shared, s->machine), run_program(out, shared, s->machine));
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
                                           "arm_newlib.elf", "arm_pic.o", "arm_pic.so", "arm_tls.elf", "libtails.so",
                                           "i386_usetails", "i386_pie_nosh", "i386_static_nosh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// What a save wrote saves again after the library has only read it: its text and XML dumps read
// every dynamic entry and version (the dumps make those tables), and a dump after the save reads
// them anew. Reading is no edit: no error, and the second save answers 0 with the same dynamic
// entries. (A file saved from one without section headers has its dynamic sections where no
// segment maps them; the dump's tables counted as edits of them, which the save could not carry.)
TEST(SaveUnchangedTwice, WhatWasSavedSavesAgainAfterItsDumps) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  int n = 0;
  for (const char* label : {"i386_pie", "i386_pie_nosh", "i386_static_nosh", "libvers.so", "i386_uselib"}) {
    const SAMPLE* s = sample(label);
    if (!s) continue;
    SCOPED_TRACE(label);
    std::string error;
    const std::string first = save_unchanged(*s, &error);
    ASSERT_TRUE(error.empty()) << error;
    OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(first.c_str());
    ASSERT_NE(of, nullptr);
    const std::string null = oftest::temp_dir() + "/dump" + std::to_string(n);
    EXPECT_EQ(of->save_text(null.c_str()), 0);
    EXPECT_EQ(of->save_xml(null.c_str()), 0);
    const std::string second = first + ".again" + std::to_string(n++);
    EXPECT_EQ(of->save_obj(second.c_str()), 0) << of->error_text();
    EXPECT_EQ(of->save_text(null.c_str()), 0);
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
    std::vector<std::string> needed_first, needed_second;
    EXPECT_EQ(oftest::dynamic_texts(first, &needed_first), oftest::dynamic_texts(second, &needed_second));
  }
}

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

// ---------------------------------------------------------------- the host's libraries

// Every ELF file (archives aside) of the host's 32-bit library folders and of the ARM tool
// chain's library folders, where they exist: regular files (links aside) that begin with the ELF
// magic. Found once per process (its size names the test).
const std::vector<std::string>& host_elf_files() {
  static std::vector<std::string>* files = [] {
    static std::vector<std::string>* found = new std::vector<std::string>;
    for (const char* dir : {"/usr/lib32", "/usr/libx32", "/usr/lib/arm-none-eabi", "/usr/lib/gcc/arm-none-eabi"}) {
      nftw(
          dir,
          [](const char* path, const struct stat* st, int kind, struct FTW*) {
            if (kind != FTW_F || !S_ISREG(st->st_mode) || st->st_size < 52) return 0;
            char magic[4] = {};
            int fd = open(path, O_RDONLY);
            if (fd < 0) return 0;
            ssize_t n = read(fd, magic, 4);
            close(fd);
            if (n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) found->push_back(path);
            return 0;
          },
          16, FTW_PHYS);
    }
    std::sort(found->begin(), found->end());
    return found;
  }();
  return *files;
}

// Each file saved without edits: readelf says nothing of the saved file it did not say of the
// input, and shows the same relocations and version tables. A file the library cannot read (a
// 64-bit program among the tool chain's) is not saved: the save fails with an error and writes
// nothing. One test over all of them (they are many and small); the count is in its name.
class SaveUnchangedHostFiles : public ::testing::TestWithParam<size_t> {};

TEST_P(SaveUnchangedHostFiles, EveryElfFile) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  const std::vector<std::string>& files = host_elf_files();
  if (files.empty()) GTEST_SKIP() << "none of the library folders is here";
  std::string dir = oftest::temp_dir() + "/host";
  mkdir(dir.c_str(), 0755);
  std::string out = dir + "/saved", errors = dir + "/readelf.err";
  // A readelf listing of a file with its complaints apart.
  auto listing = [&errors](const std::string& options, const std::string& path, std::vector<std::string>* complaints) {
    std::string text = oftest::run("readelf " + options + " -W " + path + " 2>" + errors);
    for (const std::string& line : oftest::split_lines(oftest::read_file(errors)))
      if (!line.empty()) complaints->push_back(line);
    return text;
  };
  auto start = std::chrono::steady_clock::now();
  size_t saved = 0, refused = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::remove(out.c_str());
    OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(of, nullptr);
    bool wide = oftest::read_file(path).substr(4, 1) == "\x02";
    int result = of->save_obj(out.c_str());
    std::string error = of->error_is_set() ? of->error_text() : "";
    delete of;
    if (wide) {
      EXPECT_EQ(result, -1);
      EXPECT_NE(error, "");
      EXPECT_FALSE(oftest::file_exists(out));
      ++refused;
      continue;
    }
    ASSERT_EQ(result, 0) << error;
    EXPECT_EQ(error, "");
    ++saved;
    // All of readelf on the saved file; the input's relocations and versions, and all of it only
    // when the saved file has complaints to compare with the input's.
    std::vector<std::string> in_complaints, out_complaints;
    std::string out_text = listing("-a", out, &out_complaints);
    std::string in_text = listing(out_complaints.empty() ? "-r -V" : "-a", path, &in_complaints);
    for (const std::string& c : out_complaints)
      EXPECT_NE(std::find(in_complaints.begin(), in_complaints.end(), c), in_complaints.end()) << c;
    expect_same(oftest::reloc_texts_of(in_text), oftest::reloc_texts_of(out_text), "relocations");
    expect_same(oftest::split_lines(oftest::version_text_of(in_text)),
                oftest::split_lines(oftest::version_text_of(out_text)), "versions");
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu files saved, %zu refused, in %.1f s\n", saved, refused, seconds);
}

// The count in the test's name takes a walk over the folders, done when the test list is made and
// in a process that may run this test; one given the exact names of other tests skips it.
size_t host_elf_file_count() {
  std::string filter = GTEST_FLAG_GET(filter);
  bool may_run = filter.find_first_of("*?") != std::string::npos || filter.find("SaveUnchangedHostFiles") != std::string::npos;
  return may_run ? host_elf_files().size() : 0;
}

INSTANTIATE_TEST_SUITE_P(Folders, SaveUnchangedHostFiles, ::testing::Values(host_elf_file_count()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(info.param) + "_files";
                         });

}  // namespace
