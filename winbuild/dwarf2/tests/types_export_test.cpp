// Export of DWARF type entries into the type package, the rewrite of references and the
// cross-unit check of external declarations, on entry trees built as the reader makes them.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "winbuild/dwarf2/tests/types_dwarf_model.h"
#include "winbuild/dwarf2/tests/types_test_util.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;

namespace {

using W = TEST_DWARF;
typedef TEST_DIE DIE;
using namespace TPDW;

// Messages with continuation lines joined.
std::string joined(const std::string &text) { return std::regex_replace(text, std::regex("\n +"), " "); }

// Common ground for the export tests: w holds the hand-built entry tree, pkg receives the types,
// and x reads the one and fills the other. A test builds a unit, adds type entries below its
// compile unit entry, exports, then looks up what each entry became. Types are compared by pointer
// wherever the package has a single object for them, and by printed text elsewhere.
class TypeExport : public ::testing::Test {
 protected:
  // x is built from w and the package, so both have to exist first. Members are initialized in the
  // order of their declarations, whatever this list says, so w and pkg must stay declared above x.
  // Destruction runs the other way round, and x goes before the things it was built from.
  TypeExport() : pkg(new_package()), x(w, *pkg) {}
  // Gives the entry a name and a size but no encoding. A base type made here can therefore be
  // recognized only by a name the package has itself: "signed char" is found, while "char" ends as
  // void. Tests that need the encoding build their entries by hand.
  DIE *base(DIE *cu, const char *name, uint32_t bytes) {
    return w.entry(cu, TAG_base_type, {{AT_name, W::str(name)}, {AT_byte_size, W::num(bytes)}});
  }
  // Exports one unit and keeps the map of exported entries.
  void export_one(DIE *root) {
    // Calling export_unit directly leaves type_by_offset filled, which is what of() reads. A full
    // export_types leaves that map empty, as the first test checks, so of() would find nothing
    // after it. The unit is counted by hand here because export_types is bypassed.
    pkg->count_unit();
    x.export_unit(root);
  }
  // Finds the package type made for an entry through the entry's offset, and gives null where the
  // export recorded none. It is of use only after export_one. Tests that follow the result without
  // an assertion count on the entry having been exported.
  TYPE *of(DIE *type_entry) {
    auto it = x.type_by_offset.find(type_entry->offset);
    return it != x.type_by_offset.end() ? it->second : nullptr;
  }
  TEST_DWARF w;
  PKG pkg;
  TYPE_EXCHANGE<TEST_DWARF> x;
};

TEST_F(TypeExport, EqualStructsOfTwoUnitsBecomeOne) {
  DIE *roots[2];
  DIE *vars[2];
  DIE *cus[2];
  // Both units get the same int, the same struct S with one member at offset 0, and a variable of
  // that type. The entries are distinct objects at distinct places, so a single resulting TYPE can
  // come only from merging equal contents.
  for (int k = 0; k < 2; ++k) {
    roots[k] = w.unit(k == 0 ? "a.c" : "b.c", LANG_C, &cus[k]);
    DIE *i = base(cus[k], "int", 4);
    DIE *s = w.entry(cus[k], TAG_structure_type, {{AT_name, W::str("S")}, {AT_byte_size, W::num(4)}});
    w.entry(s, TAG_member,
            {{AT_symbol_name, W::str("a")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
    vars[k] = w.entry(cus[k], TAG_variable, {{AT_name, W::str("v")}, {AT_type, W::ref(s)}});
  }
  // Both roots go into one call, since the second S can be merged only into a package that already
  // holds the first. Afterwards each variable names a TYPE directly, which is why type_of still
  // works although the struct entries have left the tree.
  x.export_types({roots[0], roots[1]});
  TYPE *first = w.type_of(vars[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(to_text(first), "struct S");
  EXPECT_EQ(w.type_of(vars[1]), first) << "the second unit's S merged into the first's";
  EXPECT_EQ(w.children(cus[0]), std::vector<DIE *>{vars[0]}) << "type entries are gone";
  EXPECT_EQ(w.children(cus[1]), std::vector<DIE *>{vars[1]});
  EXPECT_TRUE(x.type_by_offset.empty());
  TP_DATA_MEMBER *a = first->data_members().head;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "a");
  EXPECT_EQ(a->type, pkg->t_int);
  EXPECT_EQ(a->access, ACC_PUBLIC) << "no accessibility in a struct: public";
  EXPECT_EQ(first->epoch(), 1u);
}

TEST_F(TypeExport, EntriesOfEachKind) {
  DIE *cu;
  DIE *root = w.unit("k.cpp", LANG_CPLUSPLUS, &cu);
  DIE *i = base(cu, "int", 4);
  DIE *c = base(cu, "signed char", 1);
  // Same size as the entry before it, but "char" is not one of the package's own names and no
  // encoding is given, so nothing is left to identify it by and the table below expects void.
  DIE *odd = base(cu, "char", 1);
  DIE *cvi = w.entry(cu, TAG_const_type, {{AT_type, W::ref(i)}});
  // Volatile over const over int takes two qualifier entries but must give one type with both bits
  // set. The text prints const first whatever the nesting, so the bits are also compared on their
  // own further down.
  DIE *vcvi = w.entry(cu, TAG_volatile_type, {{AT_type, W::ref(cvi)}});
  DIE *far = w.entry(cu, TAG_far_type, {{AT_type, W::ref(c)}});
  DIE *ptr = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(c)}});
  // Prints as "char *" just like the pointer before it. Only the size tells them apart, 16 bits
  // against the 32 that a pointer without an address class gets, and so the sizes are checked
  // outside the table.
  DIE *ptr16 = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(c)}, {AT_address_class, W::num(16)}});
  DIE *ref = w.entry(cu, TAG_reference_type, {{AT_type, W::ref(i)}, {AT_address_class, W::num(32)}});
  DIE *vptr = w.entry(cu, TAG_pointer_type, {});
  DIE *td = w.entry(cu, TAG_typedef, {{AT_name, W::str("word")}, {AT_type, W::ref(i)}, {AT_language, W::num(4)}});
  // Each subrange holds the last valid index, so upper bounds 1 and 2 mean 2 and 3 elements. The
  // first subrange is the outermost dimension: the result is an array of 2 whose element type is
  // an array of 3 int, printed "int[2][3]".
  DIE *grid = w.entry(cu, TAG_array_type, {{AT_type, W::ref(i)}});
  w.entry(grid, TAG_subrange_type, {{AT_upper_bound, W::num(1)}});
  w.entry(grid, TAG_subrange_type, {{AT_upper_bound, W::num(2)}});
  DIE *open = w.entry(cu, TAG_array_type, {{AT_type, W::ref(c)}});
  // A subrange without an upper bound makes an array of unknown length. It prints as "char[]", has
  // a count of 0 and is not complete, so the count must not be taken for a real length of zero.
  w.entry(open, TAG_subrange_type, {});
  DIE *fn = w.entry(cu, TAG_subroutine_type, {{AT_type, W::ref(i)}, {AT_language, W::num(4)}});
  // The parameter's type is the reference entry, and the export marks the parameter as passed by
  // reference. The pointer parameter after it must not be marked. The unspecified parameters entry
  // sets the ellipsis and is not counted, so the list has two parameters.
  w.entry(fn, TAG_formal_parameter, {{AT_type, W::ref(ref)}});
  w.entry(fn, TAG_formal_parameter, {{AT_type, W::ref(ptr)}});
  w.entry(fn, TAG_unspecified_parameters, {});
  DIE *cls = w.entry(cu, TAG_class_type, {{AT_name, W::str("K")}, {AT_byte_size, W::num(4)}});
  w.entry(cls, TAG_member,
          {{AT_symbol_name, W::str("m")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
  DIE *ptm = w.entry(cu, TAG_ptr_to_member_type, {{AT_type, W::ref(i)}, {AT_containing_type, W::ref(cls)}});
  DIE *decl = w.entry(cu, TAG_structure_type, {{AT_name, W::str("Opaque")}, {AT_declaration, W::flag()}});
  // No name is given, so the package makes one up. The test asks only whether tp_is_fake_name
  // recognizes it and leaves the text of the name open.
  DIE *anon = w.entry(cu, TAG_union_type, {{AT_byte_size, W::num(4)}});
  export_one(root);

  // Pairs each entry with the short text of its type. That text leaves out details: the function
  // prints as "int()" in spite of its two parameters and ellipsis, and an incomplete struct prints
  // like a complete one. The checks after the loop cover what the text can't show.
  const struct {
    DIE *entry;
    const char *text;
  } rows[] = {
      {i, "int"},
      {c, "char"},
      {odd, "void"},  // only the package's own names are base types
      {vcvi, "const volatile int"},
      {far, "far char"},
      {ptr, "char *"},
      {ptr16, "char *"},
      {ref, "int &"},
      {vptr, "void *"},
      {td, "word"},
      {grid, "int[2][3]"},
      {open, "char[]"},
      {fn, "int()"},
      {ptm, "int class K::*"},
      {decl, "struct Opaque"},
  };
  for (const auto &r : rows) {
    ASSERT_NE(of(r.entry), nullptr) << r.text;
    EXPECT_STREQ(to_text(of(r.entry)), r.text);
  }
  EXPECT_EQ(of(vcvi)->qual_bits(), TQ_CONST | TQ_VOLATILE);
  EXPECT_EQ(of(ptr)->size(), 32) << "a pointer without an address class is 32 bits";
  EXPECT_EQ(of(ptr16)->size(), 16);
  EXPECT_EQ(of(vptr), pkg->t_void_ptr);
  EXPECT_TRUE(of(td)->cplusplus());
  TYPE *g = of(grid);
  EXPECT_EQ(g->array_count(), 2);
  EXPECT_EQ(g->elem_type()->array_count(), 3);
  EXPECT_EQ(g->elem_type()->elem_type(), pkg->t_int);
  EXPECT_FALSE(of(open)->is_complete());
  EXPECT_EQ(of(open)->array_count(), 0);
  TYPE *f = of(fn);
  EXPECT_TRUE(f->ellipsis());
  EXPECT_TRUE(f->prototyped());
  EXPECT_TRUE(f->cplusplus());
  ASSERT_EQ(f->params().count(), 2);
  EXPECT_TRUE(f->params().head->by_ref);
  EXPECT_FALSE(f->params().head->next->by_ref);
  EXPECT_EQ(of(ptm)->member_class(), of(cls));
  EXPECT_FALSE(of(decl)->is_complete());
  EXPECT_TRUE(tp_is_fake_name(of(anon)->name()));
  EXPECT_TRUE(of(cls)->is_complete());
}

// Base types the package has no name for (other compilers' "char", "long int", ...) are its
// types of the same encoding and size; none of those: void.
TEST_F(TypeExport, BaseTypesOfOtherNamesByEncodingAndSize) {
  DIE *cu;
  DIE *root = w.unit("n.c", LANG_C, &cu);
  // A name the package has is tried first, and so "int" stays int even at 2 bytes. Otherwise
  // encoding and size decide: the two "char" rows differ only in encoding and give different
  // kinds. The package's long is the 5-byte type, which is why "long int" at 4 bytes gives int. A
  // size or encoding without a match, such as a 4-byte boolean, gives void.
  const struct {
    const char *name;
    uint32_t bytes;
    uint32_t encoding;
    TYPE *want;
  } rows[] = {
      {"char", 1, ATE_signed_char, pkg->int_type(IK_SCHAR)},
      {"char", 1, ATE_unsigned_char, pkg->int_type(IK_UCHAR)},
      {"_Bool", 1, ATE_boolean, pkg->int_type(IK_BOOL)},
      {"short int", 2, ATE_signed, pkg->int_type(IK_SHORT)},
      {"short unsigned int", 2, ATE_unsigned, pkg->int_type(IK_USHORT)},
      {"long int", 4, ATE_signed, pkg->t_int},
      {"long unsigned int", 4, ATE_unsigned, pkg->int_type(IK_UINT)},
      {"long long int", 8, ATE_signed, pkg->int_type(IK_LLONG)},
      {"long long unsigned int", 8, ATE_unsigned, pkg->int_type(IK_ULLONG)},
      {"__int40_t", 5, ATE_signed, pkg->int_type(IK_LONG)},
      {"float32", 4, ATE_float, pkg->t_float},
      {"float64", 8, ATE_float, pkg->t_double},
      {"long double", 8, ATE_float, pkg->t_ldouble},  // a name the package has wins
      {"int", 2, ATE_signed, pkg->t_int},
      {"__int128", 16, ATE_signed, pkg->t_void},
      {"__float128", 16, ATE_float, pkg->t_void},
      {"wide bool", 4, ATE_boolean, pkg->t_void},
      {"odd", 3, 0x80, pkg->t_void},
  };
  // Runs parallel to the table: entry k belongs to row k, and the loop at the end relies on that.
  // A row skipped here would shift the expectations of the rows after it.
  std::vector<DIE *> entries;
  for (const auto &r : rows)
    entries.push_back(w.entry(cu, TAG_base_type, {{AT_name, W::str(r.name)}, {AT_byte_size, W::num(r.bytes)},
                                                 {AT_encoding, W::num(r.encoding)}}));
  export_one(root);
  for (size_t k = 0; k < entries.size(); ++k) EXPECT_EQ(of(entries[k]), rows[k].want) << rows[k].name;
}

TEST_F(TypeExport, EnumerationsTakeAnUnderlyingTypeBySize) {
  DIE *cu;
  DIE *root = w.unit("e.c", LANG_C, &cu);
  // The underlying type is the unsigned kind of the same size. 5 bytes select unsigned long, and
  // 16 bytes, wider than the other rows, fall back to unsigned long long. All these enumerations
  // share the name E, yet each entry must keep the type of its own size.
  const struct {
    uint32_t bytes;
    int ikind;
  } sizes[] = {{1, IK_UCHAR}, {2, IK_USHORT}, {4, IK_UINT}, {5, IK_ULONG}, {8, IK_ULLONG}, {16, IK_ULLONG}};
  std::vector<DIE *> entries;
  for (const auto &s : sizes) {
    DIE *e = w.entry(cu, TAG_enumeration_type, {{AT_name, W::str("E")}, {AT_byte_size, W::num(s.bytes)}});
    // The value is stored as the unsigned 32-bit number 4294967294 and must be read back as -2.
    // Enumerators are thus sign-extended even though the underlying type chosen for the
    // enumeration is unsigned.
    w.entry(e, TAG_enumerator, {{AT_name, W::str("A")}, {AT_const_value, W::num(static_cast<uint32_t>(-2))}});
    w.entry(e, TAG_enumerator, {{AT_name, W::str("B")}, {AT_const_value, W::num(7)}});
    entries.push_back(e);
  }
  // A declaration has neither size nor enumerators to go by. It gets unsigned int as underlying
  // type and stays incomplete with an empty list.
  DIE *declared = w.entry(cu, TAG_enumeration_type, {{AT_name, W::str("D")}, {AT_declaration, W::num(1)}});
  export_one(root);
  for (size_t k = 0; k < entries.size(); ++k) {
    TYPE *e = of(entries[k]);
    EXPECT_EQ(e->underlying_type()->int_kind(), sizes[k].ikind) << sizes[k].bytes;
    EXPECT_TRUE(e->is_complete());
    ASSERT_EQ(e->enumerators().count(), 2);
    EXPECT_EQ(e->enumerators().head->value, -2);
    EXPECT_EQ(e->enumerators().head->next->name, "B");
  }
  EXPECT_FALSE(of(entries[0])->is_bool()) << "a one-byte enumeration is no bool";
  EXPECT_EQ(of(declared)->underlying_type(), pkg->t_uint);
  EXPECT_FALSE(of(declared)->is_complete());
  EXPECT_TRUE(of(declared)->enumerators().empty());
}

TEST_F(TypeExport, ClassMembersAndMemberFunctions) {
  DIE *cu;
  DIE *root = w.unit("c.cpp", LANG_CPLUSPLUS, &cu);
  DIE *i = base(cu, "int", 4);
  DIE *b = w.entry(cu, TAG_class_type, {{AT_name, W::str("Base")}, {AT_byte_size, W::num(4)}});
  w.entry(b, TAG_member, {{AT_symbol_name, W::str("x")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
  DIE *k = w.entry(cu, TAG_class_type, {{AT_name, W::str("K")}, {AT_byte_size, W::num(12)}});
  // The pointer to K exists before K's members, since one of them has this type. Reading K then
  // leads through the pointer back to K itself, and the test expects the member's pointer to lead
  // to the same TYPE object, not to a copy.
  DIE *kp = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(k)}});
  w.entry(k, TAG_inheritance, {{AT_type, W::ref(b)}, {AT_data_member_location, W::loc(0)},
                                {AT_accessibility, W::num(1)}, {AT_virtuality, W::num(1)}});
  w.entry(k, TAG_member, {{AT_symbol_name, W::str("next")}, {AT_type, W::ref(kp)},
                          {AT_data_member_location, W::loc(4)}, {AT_accessibility, W::num(2)}});
  // Byte 8 and bit offset 5 combine to a position counted in bits from the start of the class: 8 *
  // 8 + 5 = 69. The neighbouring member at byte 4 lands at 32 in the same way.
  w.entry(k, TAG_member, {{AT_symbol_name, W::str("bits")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(8)},
                          {AT_bit_offset, W::num(5)}, {AT_bit_size, W::num(3)}});
  // No location is given, and in a class that alone makes the member static, although the entry
  // carries no declaration flag. It must not turn up among the data members.
  w.entry(k, TAG_member, {{AT_symbol_name, W::str("count")}, {AT_type, W::ref(i)}, {AT_accessibility, W::num(1)}});
  w.entry(k, TAG_friend, {{AT_friend, W::ref(b)}});
  DIE *nested = w.entry(k, TAG_enumeration_type, {{AT_name, W::str("Mode")}, {AT_byte_size, W::num(4)}});
  // Virtuality 2 means pure virtual, and the export sets is_virtual along with pure_virtual. The
  // vtable slot comes from the location expression. No accessibility is given, so the function is
  // private, the default of a class.
  DIE *get = w.entry(k, TAG_subprogram, {{AT_symbol_name, W::str("get__1KFv")}, {AT_type, W::ref(i)},
                                         {AT_declaration, W::flag()}, {AT_external, W::flag()},
                                         {AT_virtuality, W::num(2)}, {AT_vtable_elem_location, W::loc(3)}});
  w.entry(get, TAG_formal_parameter, {{AT_type, W::ref(kp)}});
  DIE *def = w.entry(cu, TAG_subprogram, {{AT_specification, W::ref(get)}, {AT_symbol_name, W::str("get__1KFv")}});
  export_one(root);
  TYPE *t = of(k);
  ASSERT_NE(t, nullptr);
  TP_BASE_CLASS *base_class = t->base_classes().head;
  ASSERT_NE(base_class, nullptr);
  EXPECT_EQ(base_class->type, of(b));
  EXPECT_EQ(base_class->access, ACC_PUBLIC);
  EXPECT_TRUE(base_class->is_virtual);
  TP_DATA_MEMBER *next = t->find_member("next");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->bit_offset, 32);
  EXPECT_EQ(next->access, ACC_PROTECTED);
  EXPECT_EQ(next->type->type_pointed_to(), t);
  TP_DATA_MEMBER *bits = t->find_member("bits");
  ASSERT_NE(bits, nullptr);
  EXPECT_TRUE(bits->is_bitfield);
  EXPECT_EQ(bits->bit_offset, 69);
  EXPECT_EQ(bits->bit_size, 3);
  ASSERT_EQ(t->static_members().count(), 1);
  EXPECT_EQ(t->static_members().head->name, "count");
  ASSERT_EQ(t->friends().count(), 1);
  EXPECT_EQ(t->friends().head->type, of(b));
  ASSERT_EQ(t->nested_types().count(), 1);
  EXPECT_EQ(t->nested_types().head->type, of(nested));
  TP_MEMBER_FUNC *mf = t->member_funcs().head;
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(mf->name, "get__1KFv");
  EXPECT_TRUE(mf->pure_virtual);
  EXPECT_TRUE(mf->is_virtual);
  EXPECT_TRUE(mf->external);
  EXPECT_EQ(mf->vtable_loc, 3);
  EXPECT_EQ(mf->access, ACC_PRIVATE);
  EXPECT_STREQ(to_text(mf->type, true, false), "int(class K *)");
  // The definition's specification now names the declaration's member function.
  TEST_ATTR *spec = w.find_attr(def, AT_specification);
  // The attribute's value is a pointer to a pair only in this form, so the form is asserted before
  // the cast. The pair links the definition to the class and to the member function inside it,
  // which keeps the link usable when the declaration's entry is gone.
  ASSERT_EQ(spec->form, FORM_mfunc_ref);
  TP_MFUNC_PAIR *pair = reinterpret_cast<TP_MFUNC_PAIR *>(spec->value);
  EXPECT_EQ(pair->cls, t);
  EXPECT_EQ(pair->mfunc, mf);
}

// Compilers give the members of a union no location: each is a data member at offset 0. A member
// of a union that is a declaration (C++'s static member), and a member of a struct without a
// location, are static members.
TEST_F(TypeExport, UnionMembersWithoutALocationLieAtOffsetZero) {
  DIE *cu;
  DIE *root = w.unit("u.cpp", LANG_CPLUSPLUS, &cu);
  DIE *i = base(cu, "int", 4);
  DIE *f = base(cu, "float", 4);
  DIE *u = w.entry(cu, TAG_union_type, {{AT_name, W::str("u")}, {AT_byte_size, W::num(4)}});
  w.entry(u, TAG_member, {{AT_name, W::str("i")}, {AT_type, W::ref(i)}});
  w.entry(u, TAG_member, {{AT_name, W::str("f")}, {AT_type, W::ref(f)}});
  w.entry(u, TAG_member, {{AT_name, W::str("at0")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
  // Without a location the storage unit starts at byte 0, and only the bit offset counts: 0 * 8 +
  // 29 = 29. The missing location must not make a bit-field of a union static.
  w.entry(u, TAG_member, {{AT_name, W::str("bits")}, {AT_type, W::ref(i)}, {AT_bit_offset, W::num(29)},
                          {AT_bit_size, W::num(3)}});
  w.entry(u, TAG_member, {{AT_name, W::str("shared")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()},
                          {AT_external, W::flag()}});
  DIE *s = w.entry(cu, TAG_structure_type, {{AT_name, W::str("s")}, {AT_byte_size, W::num(4)}});
  w.entry(s, TAG_member, {{AT_name, W::str("v")}, {AT_type, W::ref(u)}, {AT_data_member_location, W::loc(0)}});
  w.entry(s, TAG_member, {{AT_name, W::str("count")}, {AT_type, W::ref(i)}});
  export_one(root);
  TYPE *ut = of(u), *st = of(s);
  ASSERT_NE(ut, nullptr);
  ASSERT_NE(st, nullptr);
  // For a member that is no bit-field, the size is that of its type in bits, so the member v of
  // the 4-byte union type has 32. No entry here gives an accessibility, and the loop expects
  // public for both kinds of record.
  const struct {
    TYPE *in;
    const char *name;
    TYPE *type;
    int32_t bit_offset, bit_size;
    bool bitfield;
  } data[] = {
      {ut, "i", pkg->t_int, 0, 32, false},   {ut, "f", pkg->t_float, 0, 32, false}, {ut, "at0", pkg->t_int, 0, 32, false},
      {ut, "bits", pkg->t_int, 29, 3, true}, {st, "v", ut, 0, 32, false},
  };
  for (const auto &d : data) {
    SCOPED_TRACE(d.name);
    TP_DATA_MEMBER *m = d.in->find_member(d.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, d.type);
    EXPECT_EQ(m->bit_offset, d.bit_offset);
    EXPECT_EQ(m->bit_size, d.bit_size);
    EXPECT_EQ(m->is_bitfield, d.bitfield);
    EXPECT_EQ(m->access, ACC_PUBLIC);
  }
  EXPECT_EQ(ut->data_members().count(), 4);
  ASSERT_EQ(ut->static_members().count(), 1);
  EXPECT_EQ(ut->static_members().head->name, "shared");
  EXPECT_EQ(st->data_members().count(), 1);
  ASSERT_EQ(st->static_members().count(), 1);
  EXPECT_EQ(st->static_members().head->name, "count");
}

TEST_F(TypeExport, DamagedReferencesGiveVoid) {
  UmsgCapture capture;
  DIE *cu;
  DIE *root = w.unit("d.c", LANG_C, &cu);
  DIE *loop = w.entry(cu, TAG_pointer_type, {});
  // The pointer is made to point at itself, which can be done only once the entry exists. The two
  // entries after it carry a form the reader doesn't support and an offset at which this small
  // tree has no entry.
  w.set(loop, AT_type, W::ref(loop));
  DIE *bad_form = w.entry(cu, TAG_pointer_type, {{AT_type, TEST_DWARF::VALUE{0x13, 0}}});
  DIE *dangling = w.entry(cu, TAG_typedef, {{AT_name, W::str("T")}, {AT_type, TEST_DWARF::VALUE{FORM_ref_addr, 99999}}});
  export_one(root);
  EXPECT_EQ(of(loop), pkg->t_void_ptr);
  EXPECT_EQ(of(bad_form), pkg->t_void_ptr);
  // Only the target is replaced by void; the typedef itself is still made. The pointers with
  // damaged targets likewise become plain void pointers, and the export runs on to its end in all
  // three cases.
  EXPECT_EQ(of(dangling)->aliased_type(), pkg->t_void);
  std::string err = joined(capture.err());
  char expected[64];
  std::snprintf(expected, sizeof expected, "circular type reference at 0x%08x", loop->offset);
  // Searched for within the captured text, not compared with the whole of it, so other messages
  // and their order don't matter here. The offset is printed with eight hex digits to match the
  // exact entry that refers to itself.
  EXPECT_NE(err.find(expected), std::string::npos) << err;
  EXPECT_NE(err.find(">> warning: unsupported attribute form:  form 0x13"), std::string::npos) << err;
}

// A pointer to a struct, read before the struct, that the struct's members lead back to: a member
// whose type takes that pointer as a parameter. The struct is known by then, so the pointer is
// read once more and the parameter keeps its type (an entry that reaches itself through no class
// is damaged input: DamagedReferencesGiveVoid).
TEST_F(TypeExport, AnEntryReachedAgainThroughAClassKeepsItsType) {
  UmsgCapture capture;
  DIE *cu;
  DIE *root = w.unit("r.c", LANG_C, &cu);
  // Made first and without a type, because the struct it points to comes later in the tree.
  // Reading starts here and goes through the struct, its member, the function pointer and the
  // function type to the parameter, which names this same pointer again.
  DIE *rp = w.entry(cu, TAG_pointer_type, {});
  DIE *r = w.entry(cu, TAG_structure_type, {{AT_name, W::str("R")}, {AT_byte_size, W::num(4)}});
  w.set(rp, AT_type, W::ref(r));
  DIE *fn = w.entry(cu, TAG_subroutine_type, {});
  w.entry(fn, TAG_formal_parameter, {{AT_type, W::ref(rp)}});
  DIE *fp = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(fn)}});
  w.entry(r, TAG_member, {{AT_name, W::str("cleanup")}, {AT_type, W::ref(fp)}, {AT_data_member_location, W::loc(0)}});
  export_one(root);
  TYPE *record = of(r);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(of(rp)->type_pointed_to(), record);
  TP_DATA_MEMBER *cleanup = record->data_members().head;
  ASSERT_NE(cleanup, nullptr);
  EXPECT_EQ(cleanup->type, of(fp));
  TP_PARAM *param = of(fn)->params().head;
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->type, of(rp)) << to_text(param->type);
  // The empty capture matters as much as the types: a loop that passes through a class is ordinary
  // input, so no circular reference may be reported for it.
  EXPECT_EQ(capture.err(), "");
}

// A typedef of a struct whose member points to the typedef, the pointer read first (as a save
// writes them): the typedef is reached again through the struct while it is being read, and the
// type made then is the entry's one type, which the pointer and the member name. (A second typedef
// made for the same entry would be written as a second entry.)
TEST_F(TypeExport, ATypedefReachedAgainThroughItsStructIsOneType) {
  UmsgCapture capture;
  DIE *cu;
  DIE *root = w.unit("f.c", LANG_C, &cu);
  // The pointer comes first, so reading goes from it to the typedef, the struct, the member and
  // back to the pointer. The typedef is then asked for while its own reading is unfinished, which
  // is the case this order is meant to produce.
  DIE *tp = w.entry(cu, TAG_pointer_type, {});
  DIE *t = w.entry(cu, TAG_typedef, {{AT_name, W::str("FILE_T")}});
  DIE *s = w.entry(cu, TAG_structure_type, {{AT_name, W::str("S")}, {AT_byte_size, W::num(4)}});
  w.set(tp, AT_type, W::ref(t));
  w.set(t, AT_type, W::ref(s));
  w.entry(s, TAG_member, {{AT_name, W::str("next")}, {AT_type, W::ref(tp)}, {AT_data_member_location, W::loc(0)}});
  export_one(root);
  TYPE *file_t = of(t);
  ASSERT_NE(file_t, nullptr);
  EXPECT_EQ(of(tp)->type_pointed_to(), file_t);
  TP_DATA_MEMBER *next = of(s)->data_members().head;
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->type, of(tp)) << to_text(next->type);
  EXPECT_EQ(capture.err(), "");
}

// ---- the cross-unit check ----

class TypeCheck : public TypeExport {
 protected:
  // A unit with the base types int and signed char.
  DIE *unit(const char *file, DIE **cu) {
    DIE *root = w.unit(file, LANG_C, cu);
    roots.push_back(root);
    cus.push_back(*cu);
    ints.push_back(base(*cu, "int", 4));
    chars.push_back(base(*cu, "signed char", 1));
    return root;
  }
  // The source name is the symbol without its first character, so "_x" gives "x", the form the
  // messages print. The symbol passed in must therefore start with the underscore and can't be
  // empty. The declaration flag is added only on request; without it the entry counts as the
  // definition.
  DIE *variable(DIE *cu, const char *symbol, DIE *type, bool declaration) {
    DIE *v = w.entry(cu, TAG_variable, {{AT_name, W::str(symbol + 1)}, {AT_symbol_name, W::str(symbol)},
                                        {AT_type, W::ref(type)}, {AT_external, W::num(1)}});
    if (declaration) w.set(v, AT_declaration, W::flag());
    return v;
  }
  // A null return type leaves the type attribute out, which stands for void. An empty parameter
  // list adds no parameter entries, and that is also how a function declared without a parameter
  // list looks.
  DIE *function(DIE *cu, const char *symbol, DIE *ret, std::vector<DIE *> params, bool declaration) {
    DIE *f = w.entry(cu, TAG_subprogram, {{AT_name, W::str(symbol + 1)}, {AT_symbol_name, W::str(symbol)},
                                          {AT_external, W::num(1)}});
    if (ret != nullptr) w.set(f, AT_type, W::ref(ret));
    if (declaration) w.set(f, AT_declaration, W::flag());
    for (DIE *p : params) w.entry(f, TAG_formal_parameter, {{AT_type, W::ref(p)}});
    return f;
  }
  // The export has to come first: it turns the types of both units into types of one package, and
  // only then can declarations from different units be compared. Warnings from both streams are
  // joined into one string, so a test for silence covers both.
  std::string check() {
    UmsgCapture capture;
    x.export_types(roots);
    x.resolve_types(cus, true);
    return joined(capture.err() + capture.out());
  }
  std::vector<DIE *> roots, cus, ints, chars;
};

TEST_F(TypeCheck, MismatchedTypesAreReportedAndTheDefinitionKept) {
  DIE *a, *b;
  unit("a.c", &a);
  unit("b.c", &b);
  DIE *decl = variable(a, "_x", ints[0], true);
  // The definition comes in the later unit on purpose. The entry kept must be the definition and
  // not simply the one seen first, and the names in the message still follow the order of the
  // units.
  DIE *def = variable(b, "_x", chars[1], false);
  std::string messages = check();
  EXPECT_EQ(messages,
            ">> warning: type mismatch:  symbol x is declared in a.c with type int but is declared in "
            "b.c with type char\n");
  EXPECT_EQ(w.children(a), std::vector<DIE *>{}) << "the declaration " << decl << " is dropped";
  EXPECT_EQ(w.children(b), std::vector<DIE *>{def});
  EXPECT_TRUE(x.extern_symbols.empty());
}

TEST_F(TypeCheck, TypesThatPrintAlikeButDiffer) {
  DIE *a, *b;
  unit("a.c", &a);
  unit("b.c", &b);
  // Both structs print as "struct S" but differ in the name and type of their member, so they stay
  // two types. A message quoting the two types would show the same text twice; the other wording,
  // which names only the files, is expected instead.
  DIE *sa = w.entry(a, TAG_structure_type, {{AT_name, W::str("S")}, {AT_byte_size, W::num(4)}});
  w.entry(sa, TAG_member, {{AT_symbol_name, W::str("a")}, {AT_type, W::ref(ints[0])}, {AT_data_member_location, W::loc(0)}});
  DIE *sb = w.entry(b, TAG_structure_type, {{AT_name, W::str("S")}, {AT_byte_size, W::num(4)}});
  w.entry(sb, TAG_member, {{AT_symbol_name, W::str("b")}, {AT_type, W::ref(ints[1])}, {AT_data_member_location, W::loc(0)}});
  DIE *first = variable(a, "_s", sa, false);
  DIE *second = variable(b, "_s", sb, true);
  EXPECT_EQ(check(), ">> warning: type mismatch:  declaration for symbol s in a.c conflicts with declaration in b.c\n");
  EXPECT_EQ(w.children(a), std::vector<DIE *>{first});
  EXPECT_EQ(w.children(b), std::vector<DIE *>{}) << second;
}

TEST_F(TypeCheck, ImplicitDeclarationsGetARemark) {
  DIE *a, *b;
  unit("a.c", &a);
  unit("b.c", &b);
  // Returns int and takes no parameters, the shape of a function used without a declaration. That
  // shape brings the extra remark, which names the unit holding this entry, not the one with the
  // definition.
  function(a, "_f", ints[0], {}, true);
  function(b, "_f", nullptr, {ints[1]}, false);
  EXPECT_EQ(check(),
            ">> warning: type mismatch:  symbol f is declared in a.c with type int() but is declared in "
            "b.c with type void()\n"
            ">>  remark: are you missing an extern or #include for f in a.c?\n");
}

TEST_F(TypeCheck, ExemptDeclarationsAndAgreeingOnes) {
  DIE *a, *b;
  unit("a.c", &a);
  unit("b.c", &b);
  // The first three pairs differ in return type and must still pass in silence. What sets them
  // apart is the name main, a parameter that is a struct passed by value, and an asm flag, which
  // is set on the definition only. The last pair agrees, since the int entries of both units
  // become one type.
  function(a, "_main", ints[0], {}, false);
  function(b, "_main", nullptr, {ints[1], chars[1]}, true);
  DIE *sa = w.entry(a, TAG_structure_type, {{AT_name, W::str("P")}, {AT_byte_size, W::num(4)}});
  function(a, "_by_value", ints[0], {sa}, false);
  function(b, "_by_value", chars[1], {}, true);
  DIE *asm_fn = function(a, "_glue", ints[0], {}, false);
  w.set(asm_fn, AT_asm, W::flag());
  function(b, "_glue", chars[1], {}, true);
  variable(a, "_same", ints[0], false);
  variable(b, "_same", ints[1], true);
  EXPECT_EQ(check(), "");
  // The unchecked run keeps one entry per symbol all the same.
  for (DIE *c : w.children(b)) EXPECT_NE(c->tag, TAG_variable);
}

TEST_F(TypeCheck, WithoutTheCheckFlagNothingIsReported) {
  DIE *a, *b;
  unit("a.c", &a);
  unit("b.c", &b);
  // The same conflict as in the mismatch test, now with the flag off. The flag governs only the
  // reports: the declaration is dropped in favour of the definition as before.
  variable(a, "_x", ints[0], true);
  variable(b, "_x", chars[1], false);
  UmsgCapture capture;
  x.export_types(roots);
  x.resolve_types(cus, false);
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(w.children(a).size(), 0u);
}

// Uses no fixture, because the statement runs in a process of its own that is expected to end with
// exit code 1, and everything it needs is built inside. The pattern allows any white space between
// "be" and "called", as the message may be broken there into a continuation line.
TEST(TypeCheckDeathTest, OnlyCompileUnits) {
  EXPECT_EXIT(
      {
        TEST_DWARF w;
        PKG pkg = new_package();
        TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
        x.resolve_extrefs(w.new_entry(TAG_variable), true);
      },
      ::testing::ExitedWithCode(1),
      ">> internal error: DW_DIE::resolve_extrefs: this function is only meant to be\\s+called for "
      "compile unit DIEs");
}

}  // namespace
