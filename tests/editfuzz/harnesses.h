#pragma once
// The harnesses of the edit fuzzers, one runner each: a program runs one
// (editfuzz::run_main(editfuzz::elf_runner(), argc, argv)), a test replays a reproducer through it
// (editfuzz::run_replay(editfuzz::elf_runner(), line)).
#include "tests/editfuzz/editfuzz.h"

namespace OFE {
class OBJECT_FILE;
}

namespace editfuzz {

const RUNNER& elf_runner();
const RUNNER& vxcoff_runner();
const RUNNER& varnel_runner();
const RUNNER& dwarf_runner();

// The VX-COFF harness's judge of a saved file of version 3: what Varnel's COFF reader (written apart
// from the object-file library) reads otherwise than the library does, "" when nothing (the lines
// of each, as view_differences shows them: "model" the library's, "read back" Varnel's).
std::string varnel_reads_otherwise(const std::string& path);

// The ELF harness's judges of the symbol versions of a saved file, read back ("" when they find
// nothing): a need entry left without needed versions (a loader reads one of each entry); a dynamic
// symbol (found by its name, when one symbol alone has it) whose version is not `version` ("" for
// none).
std::string need_entry_without_versions(OFE::OBJECT_FILE* back);
std::string symbol_version_differs(OFE::OBJECT_FILE* back, const std::string& symbol, const std::string& version);
// A hash table (SHT_HASH or SHT_GNU_HASH) deleted, which the save makes anew: the file read back
// has one, loaded, of the dynamic symbols, and its dynamic entry names its address.
std::string remade_hash_table_wrong(OFE::OBJECT_FILE* back, uint32_t type);

// The ELF harness's judges of a saved file by its consumers, each answering its findings (none when
// it has nothing to judge here); `notes` hears what was left unjudged and why.
// llvm-readelf -a -W's complaints of the file that it did not have of the input:
std::vector<std::string> llvm_readelf_news(const std::string& path, const BASELINE& base);
// Whether llvm-readelf says it decoding unwind tables, the ARM ones or the call frames of .eh_frame
// (not held against edits that break them or move what relocates them):
bool llvm_unwind_complaint(const std::string& line);
// The loader, of an i386 shared library saved at `path` from `model` (RTLD_NOW where the input loaded
// so; every defined export of the model found by dlsym, or dlvsym under its version, at its value;
// none the edits took out found):
std::vector<std::string> loader_judgement(const INPUT& in, const BASELINE& base, OFE::OBJECT_FILE* model, const std::string& path,
                                          const std::string& dir, bool meaning_kept, std::vector<std::string>* notes = nullptr);
// GNU ld, linking the program of the corpus against the library (it links where it linked against
// the input, and runs as that did):
std::vector<std::string> link_judgement(const INPUT& in, const BASELINE& base, OFE::OBJECT_FILE* model, const std::string& path,
                                        const std::string& dir, bool meaning_kept, std::vector<std::string>* notes = nullptr);
// What those consumers said of an input (BASELINE::consumers), the harness's baseline function.
void elf_consumers_baseline(const INPUT& in, BASELINE& b, const std::string& dir);


}  // namespace editfuzz
