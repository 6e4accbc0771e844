#include <cstdio>

#include "base/build_info.h"

int main() {
  std::printf("%s: base library demo\n", korrin_build_name());
  return 0;
}
