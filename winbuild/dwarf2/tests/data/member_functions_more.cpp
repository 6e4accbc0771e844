// The second unit of the C++ program of the DWARF tests (member_functions.h).
#include "member_functions.h"

int Counter::add(short n) { return count -= n; }
int Counter::twice(int n) { return 2 * n; }
int Counter::total = 3;
int Counter::get() const { return count + total; }
int ns::Counter::next() const { return start + step; }
