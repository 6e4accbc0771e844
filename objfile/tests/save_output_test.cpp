// Saves that fail leave their destination as it was and say so: damaged files, a full disk, a
// folder that takes no file, an input that shrank under the model. Every failed save is tried in
// place, to a new name and over another file; the folder holds the same files afterwards (no
// temporary is left) and each file the same bytes. Saves that answer 0 read back clean.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/tests/of_damage.h"
#include "objfile/tests/of_test_util.h"
#include "tests/support/child_process.h"

namespace {

using namespace OFE;

std::string shared_program(const std::string& name) { return std::string(KORRIN_SHARED_DIR) + "/programs/" + name; }

std::string corpus_file(const std::string& label) {
  for (const oftest::SAMPLE& s : oftest::corpus())
    if (s.label == label) return s.path;
  return "";
}

// A new, empty folder of its own for each use.
std::string fresh_folder(const std::string& name) {
  std::string dir = oftest::temp_dir() + "/" + name;
  oftest::run("rm -rf " + dir + " && mkdir -p " + dir);
  return dir;
}

// The names a folder holds, hidden ones too.
std::set<std::string> folder_names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// What a folder holds, file by file, so that a failed save can be shown to have changed nothing.
std::vector<std::pair<std::string, std::string>> folder_contents(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : folder_names(dir)) out.push_back({name, oftest::read_file(dir + "/" + name)});
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kThere = "the file that was there";

// ---------------------------------------------------------------- damaged and shrinking inputs

struct DAMAGE {
  const char* what;
  std::function<std::string(const std::string& dir)> make;  // the damaged input in dir ("" to skip)
  const char* load_error;                                    // what the load reports ("" for nothing)
  const char* save_error;                                    // what the failed save reports
  std::function<void(const std::string& input)> after_load;  // done to the input once it is loaded
};

// The ELF section header field at `field` of section `name` set to `value`, in a copy in dir.
std::function<std::string(const std::string&)> section_field(std::function<std::string()> file, const char* name,
                                                             unsigned field, uint32_t value) {
  return [=](const std::string& dir) {
    std::string in = file();
    return in.empty() ? "" : oftest::with_section_field(in, name, field, value, dir + "/input");
  };
}

const unsigned SH_ADDR = 12, SH_OFFSET = 16, SH_SIZE = 20;

// A copy in dir of the corpus's program without section headers whose dynamic entry `tag` holds
// `value`; with `past_end`, an address its last loadable segment maps past the end of the file.
std::function<std::string(const std::string&)> dynamic_entry(int32_t tag, uint32_t value, bool past_end = false) {
  return [=](const std::string& dir) -> std::string {
    std::string in = corpus_file("i386_pie_nosh");
    if (in.empty()) return "";
    uint32_t v = value;
    if (past_end) {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
      for (unsigned i = 0; i < segs->segnum(); ++i)
        if (ELF_SEGMENT* s = segs->segment(i))
          if (s->load_type() && s->file_offset() + s->mem_size() > of->file_length() + 16)
            v = static_cast<uint32_t>(s->run_addr() + (of->file_length() + 16 - s->file_offset()));
      delete of;
      if (v == value) return "";
    }
    return oftest::with_dynamic_entry(in, tag, v, dir + "/input");
  };
}

std::vector<DAMAGE> damages() {
  const char* const segment_error =
      "program segment contains a section whose vaddr (0x00000000) is less than the program segments (0x00008000)";
  return {
      {"a program header's file size grown (sort.out, offset 69: 0x45 -> 0x7f)",
       [](const std::string& dir) { return oftest::patched_copy(shared_program("k3000-le/sort.out"), 69, "\x7f", dir + "/input"); },
       "", segment_error, nullptr},
      {"a debug section moved to offset 0 (intmath.out .debug_line)",
       section_field([] { return shared_program("k1000-le/intmath.out"); }, ".debug_line", SH_OFFSET, 0), "",
       segment_error, nullptr},
      {"an ARM object's symbol table larger than the file",
       section_field([] { return corpus_file("arm_le.o"); }, ".symtab", SH_SIZE, 0x40000000),
       "(0x40000000 bytes at offset", "could not be read", nullptr},
      {"an i386 program's .text at address 0xffffffff",
       section_field([] { return corpus_file("i386_pie"); }, ".text", SH_ADDR, 0xffffffffu), "",
       "section \".text\" would take addresses 0xffffffff to 0x", nullptr},
      {"a VX-COFF section's data pointer past the end",
       [](const std::string& dir) {
         std::string converted = dir + "/converted";
         int st = 0;
         oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + shared_program("k3000-le/hello.out") + " " + converted,
                     &st);
         // Version 2 headers (48 bytes) after the 22-byte file header and the optional header;
         // s_scnptr of the first section.
         std::string in = st == 0 ? oftest::patched_copy(converted, 22 + 28 + 20, oftest::word_bytes(0x7ffffff0u, false),
                                                         dir + "/input")
                                  : "";
         std::remove(converted.c_str());
         return in;
       },
       "lies outside the file", "could not be read", nullptr},
      // The dynamic linking information of a program without section headers is read from where its
      // entries point.
      {"the dynamic strings of a program without section headers running past the end of the file",
       dynamic_entry(10 /* DT_STRSZ */, 0x100000),
       "the .dynstr data of the dynamic section (0x100000 bytes at offset", "could not be read", nullptr},
      {"the dynamic symbols of a program without section headers past the end of the file",
       dynamic_entry(6 /* DT_SYMTAB */, 0, true), "the .dynsym data of the dynamic section", "could not be read",
       nullptr},
      {"the needed versions of a program without section headers past the end of the file",
       dynamic_entry(0x6ffffffe /* DT_VERNEED */, 0, true), "the .gnu.version_r data of the dynamic section",
       "could not be read", nullptr},
      {"the dynamic strings of a program without section headers in no segment",
       dynamic_entry(5 /* DT_STRTAB */, 0x7ff00000),
       "the .dynstr data of the dynamic section (at address 0x7ff00000) lies in no segment of the file",
       "could not be read", nullptr},
      {"a program that shrank after it was loaded",
       [](const std::string& dir) { return oftest::patched_copy(shared_program("k3000-le/hello.out"), 0, "", dir + "/input"); },
       "", "the file ends before them",
       [](const std::string& input) { truncate(input.c_str(), 0x1000); }},
  };
}

// Each damaged file, loaded and saved in place, to a new name and over another file: the save
// answers -1 with its error (the load's error cleared first: a model that lacks data stays
// unsaved), and the folder holds what it held.
TEST(SaveOutput, FailedSavesLeaveTheDestinationAsItWas) {
  int n = 0;
  for (const DAMAGE& d : damages()) {
    SCOPED_TRACE(d.what);
    for (const char* where : {"in place", "new name", "over another file"}) {
      SCOPED_TRACE(where);
      std::string dir = fresh_folder("failed" + std::to_string(n++));
      std::string input = d.make(dir);
      if (input.empty()) GTEST_SKIP() << "the compilers of the corpus are missing";
      std::string destination = input;
      if (std::string(where) == "new name") destination = dir + "/new.out";
      if (std::string(where) == "over another file") {
        destination = dir + "/other.out";
        oftest::write_file(destination, kThere);
      }
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input.c_str());
      ASSERT_NE(of, nullptr);
      // The errors, one after the other: the load's (sections are read when first used, so the
      // first save may be the one that finds the damage), the save's, the save's once more after
      // the error was cleared: the answer stays.
      std::string errors = of->error_text();
      of->clear_error();
      if (d.after_load) d.after_load(input);
      const auto before = folder_contents(dir);
      for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(of->save_obj(destination.c_str()), -1);
        EXPECT_NE(of->error_code(), 0);
        errors += std::string("\n") + of->error_text();
        of->clear_error();
      }
      delete of;
      EXPECT_TRUE(has(errors, d.load_error)) << errors;
      EXPECT_TRUE(has(errors, d.save_error)) << errors;
      EXPECT_EQ(folder_contents(dir), before);
    }
  }
}

// ---------------------------------------------------------------- write errors

// A full disk fails the save with error 2, the file and the system's reason, and nothing on the
// standard error stream; the model, still whole, saves elsewhere afterwards as it would have at
// first. The text and XML dumps fail alike.
TEST(SaveOutput, AFullDiskFailsTheSaveWithTheSystemsReason) {
  std::string dir = fresh_folder("full");
  std::string vx = dir + "/hello.vx";
  int st = 0;
  oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + shared_program("k3000-le/hello.out") + " " + vx, &st);
  ASSERT_EQ(st, 0);
  for (const std::string& input : {shared_program("k3000-le/hello.out"), vx}) {
    SCOPED_TRACE(input);
    std::string direct = dir + "/direct", after = dir + "/after";
    OBJECT_FILE* first = OBJECT_FILE::new_OBJECT_FILE(input.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->save_obj(direct.c_str()), 0) << first->error_text();
    delete first;

    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input.c_str());
    ASSERT_NE(of, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(of->save_obj("/dev/full"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(of->error_code(), OFE_FILE_ACCESS);
    EXPECT_STREQ(of->error_text(), "an error occurred while writing \"/dev/full\": No space left on device");
    of->clear_error();
    for (bool xml : {false, true}) {
      EXPECT_EQ(xml ? of->save_xml("/dev/full") : of->save_text("/dev/full"), -1);
      EXPECT_EQ(of->error_code(), OFE_FILE_ACCESS);
      EXPECT_TRUE(has(of->error_text(), "\"/dev/full\": No space left on device")) << of->error_text();
      of->clear_error();
    }
    ASSERT_EQ(of->save_obj(after.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(after), oftest::read_file(direct));
    if (input != vx) {
      EXPECT_EQ(oftest::readelf_complaints(after), std::vector<std::string>());
    }
  }
  // The conversion tool: a status that is not 0 and one line naming the file and the reason.
  std::string out = oftest::run(std::string(KORRIN_ELF2VXCOFF) + " -v 3 " + shared_program("k3000-le/hello.out") +
                                    " /dev/full",
                                &st);
  EXPECT_NE(st, 0);
  EXPECT_EQ(oftest::split_lines(out).size(), 1u) << out;
  EXPECT_TRUE(has(out, "/dev/full") && has(out, "No space left on device")) << out;
  EXPECT_EQ(folder_names(dir), (std::set<std::string>{"after", "direct", "hello.vx"}));
}

// A folder that takes no new file: the save fails with error 2 and the system's reason, in place
// (a file there that the user may write) and to a new name; the conversion tool fails with one line.
TEST(SaveOutput, AReadOnlyFolderFailsTheSave) {
  std::string dir = fresh_folder("readonly");
  std::string kept = dir + "/kept.out";
  oftest::run("cp " + shared_program("k3000-le/hello.out") + " " + kept);
  chmod(kept.c_str(), 0666);
  chmod(dir.c_str(), 0555);
  const auto before = folder_contents(dir);
  const std::string elsewhere = fresh_folder("readonly_elsewhere");
  chmod(elsewhere.c_str(), 0777);
  const std::string writable = elsewhere + "/saved.out";
  std::optional<std::string> answer = ktest::in_child(ktest::unprivileged, [&] {
    std::string text;
    for (const std::string& destination : {kept, dir + "/new.out"}) {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(kept.c_str());
      if (!of) return std::string("no model\n");
      const int saved = of->save_obj(destination.c_str());
      text += std::to_string(saved) + " " + std::to_string(of->error_code()) + " " + of->error_text() + "\n";
      // The model is as it was: saved elsewhere, it is written.
      of->clear_error();
      if (of->save_obj(writable.c_str()) != 0) text += std::string("saved elsewhere: ") + of->error_text() + "\n";
      delete of;
    }
    int st = 0;
    std::string out = oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + kept + " " + dir + "/new.vx", &st);
    return text + "status " + std::to_string(st) + "\n" + out;
  });
  chmod(dir.c_str(), 0755);
  ASSERT_TRUE(answer) << "the unprivileged child gave no answer";
  std::vector<std::string> lines = oftest::split_lines(*answer);
  ASSERT_EQ(lines.size(), 4u) << *answer;
  EXPECT_EQ(lines[0], "-1 2 failed to open \"" + kept + "\" for writing: Permission denied");
  EXPECT_EQ(lines[1], "-1 2 failed to open \"" + dir + "/new.out\" for writing: Permission denied");
  EXPECT_NE(lines[2], "status 0");
  EXPECT_TRUE(has(lines[3], dir + "/new.vx") && has(lines[3], "Permission denied")) << lines[3];
  EXPECT_EQ(folder_contents(dir), before);
}

// A disk that fills while the file is written (a limit on the size of the files the process
// writes): the save fails with error 2 and the system's reason, in place and to a new name, for
// ELF and VX-COFF; the destination keeps its bytes and the half-written file is gone.
TEST(SaveOutput, ADiskThatFillsWhileWritingFailsTheSave) {
  std::string dir = fresh_folder("filling");
  std::string elf = dir + "/hello.out", vx = dir + "/hello.vx";
  int st = 0;
  oftest::run("cp " + shared_program("k3000-le/hello.out") + " " + elf + " && chmod u+w " + elf + " && " +
                  KORRIN_ELF2VXCOFF + " " + elf + " " + vx,
              &st);
  ASSERT_EQ(st, 0);
  const auto before = folder_contents(dir);
  // Files of at most 8 KiB; a write past that fails (EFBIG) instead of ending the process.
  auto limited = [] { return ktest::limit_file_size(8192); };
  std::optional<std::string> answer = ktest::in_child(limited, [&] {
    std::string text;
    for (const std::string& input : {elf, vx})
      for (const std::string& destination : {input, dir + "/new"}) {
        OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input.c_str());
        if (!of) return text + "no model\n";
        const int saved = of->save_obj(destination.c_str());
        text += std::to_string(saved) + " " + std::to_string(of->error_code()) + " " + of->error_text() + "\n";
        delete of;
      }
    return text;
  });
  ASSERT_TRUE(answer) << "the child under the file size limit did not end normally";
  std::vector<std::string> lines = oftest::split_lines(*answer);
  ASSERT_EQ(lines.size(), 4u) << *answer;
  const std::string names[] = {elf, dir + "/new", vx, dir + "/new"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(lines[i], "-1 2 an error occurred while writing \"" + names[i] + "\": File too large");
  EXPECT_EQ(folder_contents(dir), before);
}

// The conversion tool under `ulimit -f 8` (the signal of a write past the limit at its default
// action, as a shell leaves it): status 1 and one line naming the file and the system's reason,
// in place and to a new name; the destination keeps its bytes and no temporary is left.
TEST(SaveOutput, TheConversionToolFailsUnderAFileSizeLimit) {
  std::string dir = fresh_folder("ulimit");
  std::string kept = dir + "/kept.vx";
  oftest::write_file(kept, kThere);
  const auto before = folder_contents(dir);
  std::optional<std::string> answer = ktest::in_child([] { return ktest::limit_file_size_as_shell(8192); }, [&] {
    std::string text;
    for (const std::string& destination : {kept, dir + "/new.vx"}) {
      int st = 0;
      std::string out =
          oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + shared_program("k1000-le/hello.out") + " " + destination, &st);
      text += "status " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)) + "\n" + out;
    }
    return text;
  });
  ASSERT_TRUE(answer) << "the child under the file size limit gave no answer";
  std::vector<std::string> lines = oftest::split_lines(*answer);
  ASSERT_EQ(lines.size(), 4u) << *answer;
  const std::string names[] = {kept, dir + "/new.vx"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[2 * i], "status 1");
    EXPECT_TRUE(has(lines[2 * i + 1], "\"" + names[i] + "\"") && has(lines[2 * i + 1], ": File too large"))
        << lines[2 * i + 1];
  }
  EXPECT_EQ(folder_contents(dir), before);
}

// A program whose symbol table says its entries are 0x7fffffff bytes long: the simulator refuses
// to load it, and the conversion tool refuses to convert it (status 1, one line naming the input
// and the damage); the destination stays as it was.
TEST(SaveOutput, TheConversionToolRefusesADamagedSymbolTable) {
  std::string dir = fresh_folder("damaged_symtab");
  const unsigned SH_ENTSIZE = 36;
  std::string input =
      oftest::with_section_field(shared_program("k1000-le/hello.out"), ".symtab", SH_ENTSIZE, 0x7fffffffu, dir + "/in.out");
  ASSERT_FALSE(input.empty());
  oftest::write_file(dir + "/kept.vx", kThere);
  const auto before = folder_contents(dir);
  for (const std::string& destination : {dir + "/kept.vx", dir + "/new.vx"}) {
    SCOPED_TRACE(destination);
    int st = 0;
    const std::string out = oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + input + " " + destination, &st);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    EXPECT_EQ(out, "elf2vxcoff: " + input +
                       ": corrupted object file: symbol table \".symtab\" has entries of 2147483647 bytes; 16 are used\n");
  }
  EXPECT_EQ(folder_contents(dir), before);
}

// ---------------------------------------------------------------- what a save that succeeds keeps

// A file replaced in place keeps its mode; a link keeps linking, the file it names takes the new
// bytes; a new file gets the mode the process gives new files. Each reads back clean.
TEST(SaveOutput, AReplacedFileKeepsItsModeAndItsLinks) {
  std::string dir = fresh_folder("kept");
  std::string prog = dir + "/prog.out", link = dir + "/link.out", fresh = dir + "/fresh.out";
  oftest::run("cp " + shared_program("k3000-le/hello.out") + " " + prog + " && ln -s prog.out " + link);
  chmod(prog.c_str(), 0750);
  auto save = [](const std::string& in, const std::string& out) {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    int r = of ? of->save_obj(out.c_str()) : -2;
    if (of && of->error_is_set()) ADD_FAILURE() << of->error_text();
    delete of;
    return r;
  };
  ASSERT_EQ(save(prog, prog), 0);
  ASSERT_EQ(save(link, link), 0);
  ASSERT_EQ(save(prog, fresh), 0);
  struct stat st;
  ASSERT_EQ(stat(prog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(folder_names(dir), (std::set<std::string>{"fresh.out", "link.out", "prog.out"}));
  for (const std::string& f : {prog, fresh}) EXPECT_EQ(oftest::readelf_complaints(f), std::vector<std::string>());
  EXPECT_EQ(oftest::read_file(prog), oftest::read_file(fresh));
}

// ---------------------------------------------------------------- sizes beyond the host

// A file whose section asks for more memory than the process may have: the read is an error of
// the file, never an uncaught allocation failure. The child runs under a memory limit, which a
// process under the address sanitizer cannot (its allocator ends the process instead of failing
// an allocation): the test is built where there is none, as in CI's Release stage.
#if !KORRIN_ADDRESS_SANITIZER
TEST(SaveOutput, ASectionLargerThanTheHostHoldsIsAnErrorOfTheFile) {
  std::string dir = fresh_folder("huge");
  // A debug section of 3 GiB, held by a sparse file that long.
  std::string in = oftest::with_section_field(shared_program("k3000-le/hello.out"), ".debug_str", SH_SIZE,
                                              0xc0000000u, dir + "/huge.out");
  ASSERT_FALSE(in.empty());
  ASSERT_EQ(truncate(in.c_str(), 0xc0100000l), 0);
  // The process may hold 1 GiB.
  auto limited = [] {
    rlimit limit{1ul << 30, 1ul << 30};
    return setrlimit(RLIMIT_AS, &limit) == 0;
  };
  std::optional<std::string> answer = ktest::in_child(limited, [&] {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    if (!of) return std::string("no model");
    std::string text;
    if (OF_SECTION* s = of->section_table()->section_name(".debug_str")) {
      s->raw_data_map().load();
      text += "size " + std::to_string(s->raw_data_map().size()) + "\n";  // what it holds: nothing
    }
    text += std::to_string(of->error_code()) + " " + of->error_text() + "\n";
    text += std::to_string(of->save_obj((dir + "/saved.out").c_str()));
    delete of;
    return text;
  });
  ASSERT_TRUE(answer) << "the child under the memory limit did not end normally";
  const std::string& text = *answer;
  EXPECT_TRUE(has(text, "size 0\n2 cannot hold the 0xc0000000 bytes")) << text;
  EXPECT_TRUE(has(text, "\n-1")) << text;
  EXPECT_FALSE(oftest::file_exists(dir + "/saved.out"));
}
#endif

}  // namespace
