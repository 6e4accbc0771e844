#pragma once
// The judges of the edit fuzzer of Varnel's COFF and DWARF 2 library (varnel_harness.cpp), for the
// tests that show each a file with the defect it exists to see.
#include <string>
#include <vector>

namespace editfuzz {

// The COFF sections (flags, addresses, bytes, relocations, line numbers) and symbols of a file
// (read in a fresh process), as lines of text, save for what a write derives (listed in
// varnel_harness.cpp); empty when the file is not read.
std::vector<std::string> varnel_coff_model(const std::string& path);
// What differs between `model` (varnel_coff_model of the model a file was written from) and the
// file at `path`: "" when nothing.
std::string varnel_coff_differences(const std::vector<std::string>& model, const std::string& path);
// The file at `path` read anew (in a fresh process: the library's type package is shared by every
// model of a process), its DWARF written (with relocations or not, its types checked or not) and
// the file written to `again`: "" when that writes the same bytes (but for the time stamp), or
// when it writes the type entries otherwise (varnel_harness.cpp says how; with `lines_read_anew`,
// the line programs too) and a few more reads and writes settle on bytes they give back; else what
// differs.
std::string varnel_resave_difference(const std::string& path, bool relocs, bool check, const std::string& again,
                                     bool lines_read_anew = false);

// The fresh process (editfuzz_varnel --fresh ...), in which the harness reads every file a sequence
// saved: a file read and written again (resave), read and told as the judges' lines of text (read),
// its DWARF sections put into an ELF object for llvm-dwarfdump (dwarf), or the twin of a sequence
// whose refused write was mended, taken through its actions (twin).
int varnel_fresh_main(int argc, char** argv);

}  // namespace editfuzz
