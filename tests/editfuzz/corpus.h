#pragma once
// The edit fuzzers' corpus, built at test time once per build tree: the object-file tests' corpus
// (objfile/tests/of_test_util.h) and more of the same kinds (gcc -m32 objects and programs at -O0
// and -O2 with DWARF 2 and 3 and -g3, PIE and static, shared libraries with each hash style (one of
// data objects in .rodata and .data), C++ with COMDAT groups, arm-none-eabi-gcc objects and programs
// in both byte orders, and each kind of program and library again without its section header
// table), the shared Korrin programs, and their VX-COFF conversions in versions 1 to 3 with the
// fixture samples of the VX-COFF tests.
#include <string>
#include <vector>

#include "tests/editfuzz/editfuzz.h"

namespace editfuzz {

std::vector<INPUT> elf_corpus();
// What the ELF harness's judges of a saved shared library run, made with the corpus ("" when it could
// not be made): the program that loads a library and looks names up in it (RTLD_NOW, dlsym and
// dlvsym), and, for an i386 library of the corpus, the object GNU ld links against it into a program
// (one that takes the address of an exported function and reads exported data where the library
// has any).
std::string elf_loader_probe();
std::string elf_link_user(const INPUT& library);
std::vector<INPUT> vxcoff_corpus();
// The DWARF editor's: gcc -m32 and clang -m32 objects and programs (C and C++: namespaces,
// templates, classes with methods), arm-none-eabi-gcc objects and programs of both byte orders in
// ARM and Thumb code linked with a runtime of their own, at -O0 to -O2 with DWARF 2 and 3 (macros in
// some, the GNU extensions in others, a section for each function in others), and Korrin programs
// of both byte orders. A recipe that fails while its tool is here is reported (corpus_failure).
std::vector<INPUT> dwarf_corpus();

}  // namespace editfuzz
