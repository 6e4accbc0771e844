// Source of the mangled names the demangler is checked against c++filt with: classes with
// operators and virtual functions, nested namespaces, class and function templates, pointers to
// functions, arrays and members, local statics and repeated parameter types (substitutions).
// Compiled with g++ -c at test time; nothing here runs.

namespace std {
template <class T>
struct allocator {
  T *spare;
};
int version = 3;
}  // namespace std

namespace geo {

struct Point {
  int x;
  int y;
};

class Shape {
 public:
  Shape() : side(1) {}
  Shape(const Shape &other) : side(other.side) {}
  virtual ~Shape() {}
  virtual int area() const { return side * side; }
  Shape &operator=(const Shape &other) {
    side = other.side;
    return *this;
  }
  bool operator==(const Shape &other) const { return side == other.side; }
  Shape operator+(const Shape &other) const {
    Shape s(*this);
    s.side += other.side;
    return s;
  }
  int operator[](int index) const { return side + index; }
  int operator()(int a, char b) const { return a + b + side; }
  operator int() const { return side; }
  void move(const Point &from, const Point &to, Point *via) { side += from.x + to.y + via->x; }
  void scale(double, double) {}
  static int count;

 private:
  int side;
};
int Shape::count = 0;

class Square : public Shape {
 public:
  int area() const override { return 4; }
};

namespace detail {

template <class T>
struct Box {
  T value;
  T get() const { return value; }
  void put(const T &v) { value = v; }
  template <class U>
  U as() const {
    return U(value);
  }
};

template struct Box<int>;
template struct Box<Point>;
template struct Box<Box<char> >;
template long Box<int>::as<long>() const;

}  // namespace detail
}  // namespace geo

void take(geo::Point, geo::Point, const geo::Point *, geo::Point &) {}
void pointers(void (*)(int), int (*)[4], int geo::Point::*, int (geo::Shape::*)() const) {}
void strings(const char *, char *const, const volatile char *, unsigned char **) {}
void numbers(signed char, unsigned short, long long, unsigned long long, wchar_t, bool,
             long double, float) {}
void allocators(std::allocator<char> &, std::allocator<int>, std::allocator<char> *) {}
void boxes(geo::detail::Box<int> &, const geo::detail::Box<int> &, geo::detail::Box<geo::Point>) {}
void variadic(int, ...) {}

template <class T>
void tag(int) {}
template void tag<geo::Point>(int);
template void tag<geo::detail::Box<geo::Point> >(int);

template <int N>
int fixed(long v) {
  return static_cast<int>(v) + N;
}
template int fixed<3>(long);

template <bool B>
int flag() {
  return B ? 1 : 0;
}
template int flag<true>();

namespace {
int hidden(int x) { return x + 1; }
}  // namespace
int use_hidden() { return hidden(1); }

int counter() {
  static geo::Shape shape;
  return shape.area();
}

int use_all() {
  geo::Square sq;
  geo::Shape sh;
  geo::Shape sum = sq + sh;
  geo::Point p = {1, 2};
  sh.move(p, p, &p);
  sh.scale(1.0, 2.0);
  return sum.area() + (sq == sh) + sh[1] + sh(1, 'a') + static_cast<int>(sh);
}
