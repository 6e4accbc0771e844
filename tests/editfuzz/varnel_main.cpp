// editfuzz_varnel: the edit fuzzer of Varnel's COFF and DWARF 2 library (tests/editfuzz/editfuzz.h
// says how to run it).
#include "tests/editfuzz/harnesses.h"

int main(int argc, char** argv) { return editfuzz::run_main(editfuzz::varnel_runner(), argc, argv); }
