// Classes of the C++ program whose DWARF (g++, no linker symbol names on its entries) the tests of
// Varnel's DWARF writer read: member functions defined outside their classes in two units,
// overloads of one name, a static member function whose class nothing else names, a static data
// member, and two classes of one name in different scopes. Counter's definition is written in the
// unit of its first virtual function (member_functions_more.cpp); the other unit has a declaration
// of it holding the declarations of the members it defines.
struct Counter {
  int count;
  Counter();
  int add(int n);
  int add(short n);
  static int twice(int n);
  static int total;
  virtual int get() const;
};

struct Util {
  static int half(int n);
};

namespace ns {
struct Counter {
  int start, step, stop;
  int add(int n);
  int next() const;
};
}  // namespace ns
