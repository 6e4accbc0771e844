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


}  // namespace editfuzz
