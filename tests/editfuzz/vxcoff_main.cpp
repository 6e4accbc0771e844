// editfuzz_vxcoff: the VX-COFF edit fuzzer (tests/editfuzz/editfuzz.h says how to run it).
#include "tests/editfuzz/harnesses.h"

int main(int argc, char** argv) { return editfuzz::run_main(editfuzz::vxcoff_runner(), argc, argv); }
