/* The C program of the DWARF tests on unions: the compiler gives a union's members no location. */
union u {
  int i;
  float f;
  unsigned char b[4];
};

struct s {
  int tag;
  union u v;
} gs;

int main(void) { return gs.tag + gs.v.i; }
