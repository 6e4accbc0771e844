// The first unit of the C++ program of the DWARF tests (member_functions.h).
#include "member_functions.h"

Counter::Counter() : count(0) {}
int Counter::add(int n) { return count += n; }
int Util::half(int n) { return n / 2; }
int ns::Counter::add(int n) { return n + step; }

int main() {
  Counter c;
  c.add(1);
  c.add(static_cast<short>(2));
  ns::Counter o = {0, 1, 2};
  return c.get() + Counter::twice(3) + o.add(1) + o.next() + Util::half(8);
}
