// Writes the greeting program as a COFF file (the program of Varnel's smoke tests).
//
//   make_varnel_example OUTPUT
#include <cstdio>

#include "winbuild/loader/tests/varnel_programs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  varnel_test::greeting_program("Hello from a Korrin COFF program, printed through C I/O.\n").write(argv[1]);
  return 0;
}
