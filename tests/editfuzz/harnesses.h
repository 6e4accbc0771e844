#pragma once
// The harnesses of the edit fuzzers, one runner each: a program runs one
// (editfuzz::run_main(editfuzz::elf_runner(), argc, argv)), a test replays a reproducer through it
// (editfuzz::run_replay(editfuzz::elf_runner(), line)).
#include "tests/editfuzz/editfuzz.h"

namespace editfuzz {

const RUNNER& elf_runner();
const RUNNER& vxcoff_runner();
const RUNNER& varnel_runner();
const RUNNER& dwarf_runner();


}  // namespace editfuzz
