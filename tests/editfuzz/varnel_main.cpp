// editfuzz_varnel: the edit fuzzer of Varnel's COFF and DWARF 2 library (tests/editfuzz/editfuzz.h
// says how to run it). With --fresh it is the fresh process the harness reads a saved file in
// (varnel_judges.h).
#include <cstring>

#include "tests/editfuzz/harnesses.h"
#include "tests/editfuzz/varnel_judges.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--fresh") == 0) return editfuzz::varnel_fresh_main(argc, argv);
  return editfuzz::run_main(editfuzz::varnel_runner(), argc, argv);
}
