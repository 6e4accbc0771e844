// editfuzz_dwarf: the DWARF editor's edit fuzzer (tests/editfuzz/editfuzz.h says how to run it).
#include "tests/editfuzz/harnesses.h"

int main(int argc, char** argv) { return editfuzz::run_main(editfuzz::dwarf_runner(), argc, argv); }
