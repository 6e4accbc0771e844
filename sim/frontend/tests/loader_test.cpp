// The program loader on executables made with the ELF writer: what it finds, how it merges ranges,
// and how it refuses files it cannot run. Also the example program of the README, end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/loader.h"
#include "sim/frontend/tests/loader_fixture.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

using simtest::run_simulator;

class LoaderTest : public simtest::LoaderTestBase {
 protected:
  // A small program: code at 0x1000 (a constant, NOPs), data at 0x2000.
  static elfw::ElfWriter program(bool little = true, uint32_t isa = 6, bool cio = true) {
    elfw::ElfWriter elf(little, isa);
    const uint32_t text = elf.add_code(".text", 0x1000, {enc::mvk_s(0, 1, 5), enc::nop(), enc::nop(), enc::nop()});
    elf.add_data(".data", 0x2000, {1, 2, 3, 4, 5, 6, 7, 8});
    if (cio) elf.add_symbol("C$$IO$$", 0x1004, text);
    elf.add_symbol("C$$EXIT", 0x100C, text);
    elf.set_entry(0x1000);
    return elf;
  }
  std::string write(const elfw::ElfWriter& elf, const char* name = "p.out") {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(elf.write(path));
    return path;
  }
  std::string write_image(std::vector<uint8_t> image) {
    const std::string path = dir_ + "/patched.out";
    simtest::write_file(path, std::string(image.begin(), image.end()));
    return path;
  }
};

using Outputs = simtest::LoadOutputs;
using simtest::load;

TEST_F(LoaderTest, FindsEntrySymbolsAndCopiesSections) {
  for (bool little : {true, false}) {
    elfw::ElfWriter elf = program(little);
    elf.add_symbol("_CIOBUF_", 0x2000, 2);
    program_info* info = program_info_create();
    const Outputs o = load(write(elf), info);
    EXPECT_EQ(o.pc, 0x1000u);
    EXPECT_EQ(o.little, little ? 1u : 0u);
    EXPECT_EQ(o.cio, 0x1004u);
    EXPECT_EQ(o.exit, 0x100Cu);
    EXPECT_EQ(o.ciobuf, 0x2000u);
    EXPECT_EQ(o.args, 0xFFFFFFFFu);
    EXPECT_EQ(o.args_size, 0u);
    EXPECT_EQ(isa_features, 0x11u);
    EXPECT_EQ((creg.CSR >> 8) & 1, little ? 1u : 0u);
    // Code through the fetch path, data through the element access (in the target's order).
    const uint8_t* code = mem_fetch_pointer(0x1000);
    ASSERT_NE(code, nullptr);
    uint32_t word = 0;
    mem_access(&word, MEM_READ32, 0x1000);
    EXPECT_EQ(word, enc::mvk_s(0, 1, 5));
    uint32_t data = 0;
    mem_access(&data, MEM_READ32, 0x2004);
    EXPECT_EQ(data, little ? 0x08070605u : 0x05060708u);
    ASSERT_EQ(program_section_count(info), 2u);
    EXPECT_STREQ(program_section_name(info, 0), ".text");
    EXPECT_EQ(program_section_index(info, 0x2007), 1u);
    EXPECT_EQ(program_section_index(info, 0x2008), 2u);
    EXPECT_EQ(program_code_size(info), 16u);
    EXPECT_EQ(program_is_function_entry(info, 0x1004), 0);
    mem_init(0);
    program_info_release(info);
  }
}

TEST_F(LoaderTest, BufferSymbolPrefersTheDoubleUnderscoreName) {
  elfw::ElfWriter elf = program();
  elf.add_symbol("_CIOBUF_", 0x2000, 2);
  elf.add_symbol("__CIOBUF_", 0x2004, 2, 1);
  elf.add_symbol("__c_args__", 0x2000, 2);
  program_info* info = program_info_create();
  const Outputs o = load(write(elf), info);
  EXPECT_EQ(o.ciobuf, 0x2004u);
  EXPECT_EQ(o.args, 0x2000u);
  mem_init(0);
  program_info_release(info);
}

TEST_F(LoaderTest, RangesMergeWithin32KAndGrowByEightBytes) {
  auto r = [](uint32_t s, uint32_t e, int k) { return memory_range{s, e, k, nullptr}; };
  // Data ranges 0x7FFF apart merge; 0x8000 apart they stay separate.
  std::vector<memory_range> m = loader_merge_ranges({r(0x1000, 0x1FFF, 1), r(0x1FFF + 0x7FFF, 0xA000, 1)}, 3);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].end, 0xA000u);
  m = loader_merge_ranges({r(0x1000, 0x1FFF, 1), r(0x1FFF + 0x8000, 0xA000, 1)}, 3);
  EXPECT_EQ(m.size(), 2u);
  // Code and data never merge; with ISA version 7 the code range grows into the gap of 3.
  m = loader_merge_ranges({r(0x203, 0x2FF, 1), r(0x100, 0x1FF, 0)}, 7);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].end, 0x202u);
  EXPECT_EQ(m[1].end, 0x2FFu + 8);
  m = loader_merge_ranges({r(0x100, 0x1FF, 0), r(0x203, 0x2FF, 1)}, 3);
  EXPECT_EQ(m[0].end, 0x1FFu);
  // Attributes that do not allow it keep ranges apart.
  mem_clear_attribute_ranges();
  mem_add_attribute_range(0, 0xFFFFFFFFu, 0, 0);
  m = loader_merge_ranges({r(0x1000, 0x1FFF, 1), r(0x2000, 0x2FFF, 1)}, 6);
  EXPECT_EQ(m.size(), 2u);
}

TEST_F(LoaderTest, RefusesFilesItCannotRun) {
  struct Case {
    std::string path;
    int status;
    const char* message;
  };
  std::vector<uint8_t> other_machine = program().image();
  other_machine[18] = 40;  // another machine
  elfw::ElfWriter no_entry = program();
  no_entry.set_entry(0);
  simtest::write_file(dir_ + "/text.out", "not an object file\n");
  // Every file that is not a Korrin program gives status 2: text, another machine's 32-bit ELF and
  // a 64-bit ELF (the simulator itself).
  const Case cases[] = {
      {dir_ + "/text.out", 2, "Unrecognized file format or non-existent \""},
      {write_image(other_machine), 2, "This is not an Korrin executable\n"},
      {KORRIN_SIMULATOR, 2, "invalid object file format: ELF class 2 is not supported"},
      {write(program(true, 0), "v0.out"), 1, "Cannot determine ISA version\n"},
      {write(program(true, 2), "v2.out"), 1, "Unsupported ISA version K5000\n"},
      {write(program(true, 9), "v9.out"), 1, "Unsupported ISA version"},
      {write(no_entry, "noentry.out"), 1, "No entry point\n"},
  };
  for (const Case& c : cases) {
    simtest::RunResult r = run_simulator({"-q", c.path});
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.path << ": " << r.err;
  }
}

// A shared program made unusable in one way each, at test time: every copy is refused with one
// message that names the file and what is wrong (never a crash, a hang or a run over zero words),
// with status 1 while the file is still a Korrin program and 2 once it is none (another machine, a
// 64-bit ELF). Fields are patched in the file's own byte order.
TEST_F(LoaderTest, RefusesDamagedProgramFiles) {
  for (const char* folder : {"k3000-le", "k3000-be"}) {
    const std::string original = simtest::read_file(simtest::shared_program(folder, "hello.out"));
    ASSERT_GT(original.size(), 1000u) << folder;
    const bool little = original[5] == 1;
    auto get32 = [little](const std::string& d, size_t at) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(d[at + i])) << 8 * (little ? i : 3 - i);
      return v;
    };
    auto put = [little](std::string d, size_t at, uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) d[at + i] = char(value >> 8 * (little ? i : bytes - 1 - i));
      return d;
    };
    const uint32_t shoff = get32(original, 32);
    const size_t text_header = shoff + 2 * 40;  // section 2 is .text in every shared program
    std::string no_buffer = original;
    const size_t buffer_name = no_buffer.find(std::string("_CIOBUF_\0", 9));
    ASSERT_NE(buffer_name, std::string::npos);
    no_buffer[buffer_name + 7] = 'X';
    struct Case {
      const char* name;
      std::string image;
      const char* message;
      int status;
    };
    const Case cases[] = {
        {"data-offset.out", put(original, text_header + 16, uint32_t(original.size()) + 0x1000, 4),
         "corrupted object file: data of section 2 ", 1},
        {"data-size.out", put(original, text_header + 20, 0x100000, 4), "corrupted object file: data of section 2 ", 1},
        {"phdrs.out", put(original, 28, 0x100000, 4), "corrupted object file: program header table ", 1},
        {"shdrs.out", put(original, 32, uint32_t(original.size()) + 10, 4),
         "corrupted object file: section header table ", 1},
        {"truncated.out", original.substr(0, original.size() / 2), "corrupted object file: section header table ", 1},
        {"no-buffer.out", no_buffer, "it has C$$IO$$ but no C I/O buffer (__CIOBUF_ or _CIOBUF_)", 1},
        // Too short for the header, but its machine field names Korrin.
        {"header-only.out", original.substr(0, 30), "corrupted object file: file of 30 bytes is too short", 1},
        {"elf64.out", put(original, 4, 2, 1), "invalid object file format: ELF class 2 is not supported", 2},
        // Another machine's program, damaged the same way.
        {"other-truncated.out", put(original.substr(0, original.size() / 2), 18, 62, 2),
         "corrupted object file: section header table ", 2},
    };
    for (const Case& c : cases) {
      const std::string path = dir_ + "/" + c.name;
      simtest::write_file(path, c.image);
      simtest::RunResult r = run_simulator({"-q", path});
      EXPECT_EQ(r.status, c.status) << folder << " " << c.name << ": " << r.err;
      const std::string prefix = "Error: cannot load \"" + path + "\": " + c.message;
      EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << folder << " " << c.name << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << folder << " " << c.name << ": " << r.err;
      EXPECT_EQ(r.out, "") << folder << " " << c.name;
    }
    // Another machine is refused as the loader always did (status 2).
    const std::string other = dir_ + "/other.out";
    simtest::write_file(other, put(original, 18, 62, 2));
    simtest::RunResult r = run_simulator({"-q", other});
    EXPECT_EQ(r.status, 2) << folder;
    EXPECT_EQ(r.err, "This is not an Korrin executable\n") << folder;
  }
}

// A shared program whose first load segment shrinks to 0x100 bytes while the second gets the physical
// address 0x28 (a data range that holds all of .text): with a file size larger than the memory size
// the segment is refused; with both 0x100, .text (21 KB) is copied byte by byte where memory holds it,
// never as one block through the 264-byte code segment at its first byte.
TEST_F(LoaderTest, SectionsAreCopiedOnlyIntoSegmentsThatHoldThem) {
  for (const char* folder : {"k3000-le", "k3000-be"}) {
    const std::string original = simtest::read_file(simtest::shared_program(folder, "hello.out"));
    ASSERT_GT(original.size(), 1000u) << folder;
    const bool little = original[5] == 1;
    auto get32 = [little](const std::string& d, size_t at) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(d[at + i])) << 8 * (little ? i : 3 - i);
      return v;
    };
    auto put32 = [little](std::string& d, size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) d[at + i] = char(value >> 8 * (little ? i : 3 - i));
    };
    const uint32_t phoff = get32(original, 28), shoff = get32(original, 32);
    const uint32_t filesz = get32(original, phoff + 16);
    ASSERT_GT(filesz, 0x100u) << folder;
    std::string damaged = original;
    put32(damaged, phoff + 20, 0x100);       // first segment: p_memsz
    put32(damaged, phoff + 32 + 12, 0x28);   // second segment: p_paddr
    const std::string refused = dir_ + "/memsz.out";
    simtest::write_file(refused, damaged);
    simtest::RunResult r = run_simulator({"-q", refused});
    EXPECT_EQ(r.status, 1) << folder;
    char size_text[16];
    std::snprintf(size_text, sizeof size_text, "0x%x", filesz);
    EXPECT_EQ(r.err, "Error: cannot load \"" + refused + "\": load segment 0 has a file size (" + size_text +
                         ") larger than its memory size (0x100)\n")
        << folder;
    EXPECT_EQ(r.out, "") << folder;

    put32(damaged, phoff + 16, 0x100);  // first segment: p_filesz
    const std::string path = dir_ + "/straddles.out";
    simtest::write_file(path, damaged);
    program_info* info = program_info_create();
    load(path, info);
    const size_t text = shoff + 2 * 40;  // section 2 is .text in every shared program
    const uint32_t address = get32(original, text + 12), offset = get32(original, text + 16),
                   size = get32(original, text + 20);
    ASSERT_GT(size, 0x108u) << folder;
    uint32_t differing = 0;
    for (uint32_t i = 0; i < size; ++i) {
      uint8_t b = 0;
      mem_access(&b, MEM_READ8, address + i);
      differing += b != uint8_t(original[offset + i]);
    }
    EXPECT_EQ(differing, 0u) << folder;
    mem_init(0);
    program_info_release(info);
  }
}

// The fetch reads whole words: in a range that starts on an odd address the last word is no
// instruction (it would read up to 3 bytes past the range's store), for an -alloc range and for a
// code segment at 0x8001.
TEST_F(LoaderTest, FetchReadsOnlyWholeWordsOfOddRanges) {
  const std::string hello = simtest::shared_program("k1000-le", "hello.out");
  simtest::RunResult r = run_simulator({"-q", "-alloc", "0x400001", "16", "-entry_pt", "0x400010", hello});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "Warning: Accessed instruction address outside text at pc = 00400000\n-- Terminating simulation\n\n");
  EXPECT_EQ(r.err, "");

  std::string image = simtest::read_file(hello);
  ASSERT_EQ(image[5], 1);
  const uint32_t phoff = uint8_t(image[28]) | uint8_t(image[29]) << 8 | uint8_t(image[30]) << 16 |
                         uint32_t(uint8_t(image[31])) << 24;
  const uint32_t memsz = uint8_t(image[phoff + 20]) | uint8_t(image[phoff + 21]) << 8 |
                         uint8_t(image[phoff + 22]) << 16 | uint32_t(uint8_t(image[phoff + 23])) << 24;
  image[phoff + 8] = 0x01;  // first segment: p_vaddr 0x8001
  const std::string path = dir_ + "/odd.out";
  simtest::write_file(path, image);
  const uint32_t last_word = (0x8001 + memsz - 1) & ~3u;
  char entry[16], expected[96];
  std::snprintf(entry, sizeof entry, "0x%x", last_word);
  std::snprintf(expected, sizeof expected, "Warning: Accessed instruction address outside text at pc = %08x\n",
                last_word & ~0x1Fu);
  r = run_simulator({"-q", "-entry_pt", entry, path});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// What a default link makes (a 32 MB heap and a 1 MB stack: one 33 MB zero-filled data segment)
// loads without options. This one loops for ever; SIGTERM ends it at once with the status and 1.
TEST_F(LoaderTest, ThirtyThreeMegabyteProgramLoadsAndSigtermEndsItsRun) {
  elfw::ElfWriter elf(true, 6);
  const uint32_t text = elf.add_code(".text", 0x1000, {enc::b_disp(0, 0), enc::nop(5), enc::nop(), enc::nop()});
  elf.add_data(".cio", 0x2000, std::vector<uint8_t>(0x420));
  elf.add_bss(".sysmem", 0x10000, 33u << 20);
  elf.add_symbol("C$$IO$$", 0x100C, text);
  elf.add_symbol("_CIOBUF_", 0x2000, 2);
  elf.set_entry(0x1000);
  const std::string path = write(elf, "loops.out");
  const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
  const std::string command = "timeout --preserve-status 2 " + std::string(KORRIN_SIMULATOR) + " " + path + " >" +
                              out + " 2>" + err;
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << simtest::read_file(err);
  EXPECT_LT(seconds, 3.0);  // timeout sends SIGTERM after 2 s; the run ends at once
  const std::string text_out = simtest::read_file(out), text_err = simtest::read_file(err);
  EXPECT_NE(text_out.find("simulating Korrin-3 ISA"), std::string::npos) << text_out;
  EXPECT_NE(text_err.find("** Simulation currently at\n     Stall:      = "), std::string::npos) << text_err;
  EXPECT_NE(text_err.find("     Current  PC = 0000100"), std::string::npos) << text_err;
  EXPECT_NE(text_err.find("** Terminated\n"), std::string::npos) << text_err;
}

// Memory ranges beyond anything the host has are refused before anything is allocated, and the
// message names -mem_limit. Alternating code and data segments over the whole address space keep
// the ranges apart (a code range and a data range never merge).
TEST_F(LoaderTest, MemoryBeyondTheHostIsRefused) {
  const uint64_t host = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE));
  const uint32_t segment = 0xFFF00000u;
  const uint32_t count = static_cast<uint32_t>(host / segment + 2);
  elfw::ElfWriter elf = program(true, 6, false);
  for (uint32_t i = 0; i < count; ++i) elf.add_bss(".big" + std::to_string(i), 0x100000, segment);
  std::vector<uint8_t> image = elf.image();
  // Program headers: the first two hold .text and .data; make every second big segment code.
  const uint32_t phoff = image[28] | image[29] << 8 | image[30] << 16 | uint32_t(image[31]) << 24;
  for (uint32_t i = 2; i < count + 2; i += 2) image[phoff + 32 * i + 24] |= 1;  // p_flags: PF_X
  const std::string path = write_image(image);
  simtest::RunResult r = run_simulator({"-q", path});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error: unable to allocate memory for "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("       attempted to allocate 4293918720 bytes\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more than this host has (" + std::to_string(host) + ") and more than -mem_limit (33554432)"),
            std::string::npos)
      << r.err;
}

TEST_F(LoaderTest, ProgramRunsToItsExitAddress) {
  // Code: A1 = 5, then C$$EXIT; -print_regs shows A1.
  simtest::RunResult r = run_simulator({"-q", "-print_regs", write(program(true, 6, false))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("A01 [00000005]"), std::string::npos) << r.out;
}

TEST_F(LoaderTest, JumpOutsideTheProgramEndsWithStatusOne) {
  // A branch 0x20000 bytes ahead (far outside every segment), its five delay slots as one NOP.
  elfw::ElfWriter elf(true, 6);
  const uint32_t text = elf.add_code(".text", 0x1000, {enc::b_disp(0, 0x8000), enc::nop(5), enc::nop(), enc::nop()});
  elf.add_symbol("C$$EXIT", 0x100C, text);
  elf.set_entry(0x1000);
  simtest::RunResult r = run_simulator({write(elf)});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Warning: Accessed instruction address outside text at pc = 00021000\n"
                       "-- Terminating simulation\n\nSimulation done:\n"),
            std::string::npos)
      << r.out;
  // The PC trace ends at the address the run reached.
  r = run_simulator({"-q", "-pc_trace", dir_ + "/p.out"}, dir_);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string trace = simtest::read_file(dir_ + "/p.pc_trace");
  EXPECT_NE(trace.find("\t00001000\t"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\t00021000\t"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("ffffffff\t<unknown>(<unknown>)\tffffffff"), std::string::npos) << trace;
}

TEST(ExampleProgram, PrintsItsGreetingAndTheReport) {
  const std::string example = std::string(KORRIN_BINARY_DIR) + "/sim/frontend/example.out";
  simtest::RunResult quiet = run_simulator({"-q", example});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "Hello from a Korrin program, printed through C I/O.\n");
  simtest::RunResult full = run_simulator({example});
  EXPECT_EQ(full.status, 0);
  EXPECT_NE(full.out.find("simulating Korrin-3 ISA\nHello from a Korrin program"), std::string::npos) << full.out;
  EXPECT_NE(full.out.find("Simulation done:\n\n  Total cycles:"), std::string::npos);
  EXPECT_NE(full.out.find("    Interrupt 15:             0\n"), std::string::npos);
}

}  // namespace
