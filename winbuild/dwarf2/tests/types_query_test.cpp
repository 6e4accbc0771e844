// Queries through typedefs, qualifiers and arrays, and the declarator printer.

#include <gtest/gtest.h>

#include <string>

#include "winbuild/dwarf2/tests/types_test_util.h"

using namespace VARNEL;

namespace {

// qualifiers(true) gathers bits through typedefs and array elements, while qualifiers(false)
// reports only the bits on the outermost type. The volatile here sits on the element, below both
// the typedef and the array, so only the deep query finds it.
TEST(TypeQuery, QualifiersThroughTypedefsAndArrays) {
  PKG pkg = new_package();
  TYPE *vi = pkg->mk_qualified(pkg->t_int, TQ_VOLATILE);
  TYPE *td = pkg->mk_typedef("VA", false, pkg->mk_array_of(vi, false, 4, true));
  EXPECT_EQ(td->qualifiers(true), TQ_VOLATILE);
  EXPECT_EQ(td->qualifiers(false), 0);
  TYPE *ctd = pkg->mk_qualified(td, TQ_CONST);
  // The deep result joins both layers; the shallow one holds just the const put on top of the
  // typedef.
  EXPECT_EQ(ctd->qualifiers(true), TQ_CONST | TQ_VOLATILE);
  EXPECT_EQ(ctd->qualifiers(false), TQ_CONST);
  EXPECT_TRUE(td->is_qualified());
  EXPECT_TRUE(td->is_volatile());
  EXPECT_FALSE(td->is_const());
  EXPECT_TRUE(ctd->is_const());
  EXPECT_FALSE(pkg->t_int->is_qualified());

  static const struct {
    uint8_t bit;
    bool (TYPE::*query)();
  } bits[] = {{TQ_CONST, &TYPE::is_const},     {TQ_VOLATILE, &TYPE::is_volatile},
              {TQ_PACKED, &TYPE::is_packed},   {TQ_NEAR, &TYPE::is_near},
              {TQ_FAR, &TYPE::is_far},         {TQ_IOPORT, &TYPE::is_ioport},
              {TQ_RESTRICT, &TYPE::is_restrict}, {TQ_ONCHIP, &TYPE::is_onchip}};
  // Tries every bit against every predicate, 64 pairs in all. A predicate has to hold for its own
  // bit and fail for the other seven, so two swapped bits cannot go unnoticed. The typedef forces
  // each predicate to look through a layer first.
  for (const auto &b : bits) {
    TYPE *q = pkg->mk_typedef("Q", false, pkg->mk_qualified(pkg->t_int, b.bit));
    for (const auto &other : bits) EXPECT_EQ((q->*other.query)(), other.bit == b.bit);
  }
}

TEST(TypeQuery, ElementTypeCarriesTheArraysQualifiers) {
  PKG pkg = new_package();
  // The const is applied to the array as a whole, and elem_type() has to hand it on to the
  // element.
  TYPE *carr = pkg->mk_qualified(pkg->mk_array_of(pkg->t_int, false, 3, true), TQ_CONST);
  TYPE *elem = carr->elem_type();
  EXPECT_EQ(elem->kind(), K_QUALIFIED);
  EXPECT_EQ(elem->qual_bits(), TQ_CONST);
  EXPECT_EQ(elem->qualified_base(), pkg->t_int);
  EXPECT_EQ(elem->pkg(), carr->pkg());
  // Pointer equality is intended: asking twice must yield the same type object, not an equal copy.
  EXPECT_EQ(carr->elem_type(), elem);
  // Without its qualifiers.
  TYPE *plain = carr->type_qualified();
  // Building the same array again gives back the existing type, so pointers can be compared
  // directly.
  EXPECT_EQ(plain, pkg->mk_array_of(pkg->t_int, false, 3, true));
  EXPECT_EQ(pkg->unqualify(carr, TQ_CONST), plain);
  TYPE *cvi = pkg->mk_qualified(pkg->t_int, TQ_CONST | TQ_VOLATILE);
  // unqualify() removes just the bits it is given, so const volatile int without const is still
  // volatile int. type_qualified() drops all of them, even below a typedef.
  EXPECT_EQ(pkg->unqualify(cvi, TQ_CONST), pkg->mk_qualified(pkg->t_int, TQ_VOLATILE));
  EXPECT_EQ(pkg->mk_typedef("CI", false, cvi)->type_qualified(), pkg->t_int);
  EXPECT_EQ(cvi->strip_qualifiers(), pkg->t_int);
  // Arrays of arrays keep their layout.
  TYPE *grid = pkg->mk_array_of(pkg->mk_array_of(cvi, false, 3, true), false, 2, true);
  // The const lies under two array layers. Both counts, 2 and 3, must survive while the innermost
  // int loses const and keeps volatile.
  TYPE *bare = pkg->unqualify(grid, TQ_CONST);
  EXPECT_EQ(bare->array_count(), 2);
  EXPECT_EQ(bare->elem_type()->array_count(), 3);
  EXPECT_EQ(bare->elem_type()->elem_type(), pkg->mk_qualified(pkg->t_int, TQ_VOLATILE));
}

TEST(TypeQuery, SignednessRankAndExternalKinds) {
  PKG pkg = new_package();
  // bool and wchar are neither signed nor unsigned, so a false is_signed() does not imply
  // unsigned. equiv_integers() depends on this third state.
  EXPECT_FALSE(pkg->t_bool->is_signed());
  EXPECT_FALSE(pkg->t_bool->is_unsigned());
  EXPECT_FALSE(pkg->t_wchar->is_signed());
  EXPECT_FALSE(pkg->t_wchar->is_unsigned());
  EXPECT_TRUE(pkg->t_double->is_signed());
  EXPECT_TRUE(pkg->t_schar->is_signed());
  // An enum takes its signedness and rank from its underlying type: unsigned int makes EU
  // unsigned, and long gives EL rank 4.
  TYPE *eu = pkg->mk_enum("EU", pkg->t_uint);
  pkg->type_frozen(&eu);
  EXPECT_TRUE(eu->is_unsigned());
  TYPE *el = pkg->mk_enum("EL", pkg->t_long);
  pkg->type_frozen(&el);
  EXPECT_EQ(pkg->t_wchar->rank(), 1);
  EXPECT_EQ(el->rank(), 4);
  EXPECT_EQ(pkg->t_bool->rank(), 0);
  EXPECT_EQ(pkg->t_ullong->rank(), 5);

  // Integers report their IK_ value and other kinds an EK_ value. A typedef is looked through, so
  // an alias of int reports IK_INT.
  EXPECT_EQ(pkg->t_ushort->ekind(), IK_USHORT);
  EXPECT_EQ(pkg->t_ldouble->ekind(), EK_LDOUBLE);
  EXPECT_EQ(pkg->t_void->ekind(), EK_VOID);
  EXPECT_EQ(pkg->mk_typedef("I", false, pkg->t_int)->ekind(), IK_INT);
  EXPECT_EQ(pkg->mk_ptr(pkg->t_int)->ekind(), EK_POINTER);
  EXPECT_EQ(eu->ekind(), EK_ENUM);
  EXPECT_EQ(make_record(*pkg, K_UNION, "U", {})->ekind(), EK_UNION);

  EXPECT_TRUE(pkg->mk_ptr(pkg->t_int)->is_scalar());
  EXPECT_TRUE(eu->is_scalar());
  EXPECT_FALSE(pkg->mk_array_of(pkg->t_int, false, 1, true)->is_scalar());
  EXPECT_TRUE(eu->is_tagged());
  EXPECT_EQ(pkg->mk_typedef("E", false, eu)->strip_typedefs(), eu);
}

TEST(TypeQueryDeathTest, WrongKindAccessesEndTheProgram) {
  // The messages are regular expressions, hence the escaped parentheses. The lambdas capture
  // nothing, which lets them convert to the plain function pointer in the case struct. The
  // data_members() case expects the message of getr_csu(), the accessor it goes through.
  static const INTERNAL_ERROR_CASE cases[] = {
      {[](TYPE_PKG &p) { p.mk_ptr(p.t_int)->rank(); }, "Bad type: TYPE::rank\\(\\)"},
      {[](TYPE_PKG &p) { p.t_int->get(K_POINTER); }, "Bad kind:  TYPE::get\\(\\)"},
      {[](TYPE_PKG &p) { p.t_int->getr(K_ENUM); }, "Bad kind:  TYPE::getr\\(\\)"},
      {[](TYPE_PKG &p) { p.t_int->name(); }, "Bad kind:  TYPE::name"},
      {[](TYPE_PKG &p) { p.t_int->elem_type(); }, "Bad kind:  TYPE::elem_type\\(\\)"},
      {[](TYPE_PKG &p) { p.t_int->type_pointed_to(); }, "Bad kind:  TYPE::type_pointed_to"},
      {[](TYPE_PKG &p) { p.t_int->underlying_type(); }, "Bad kind:  TYPE::underlying_type"},
      {[](TYPE_PKG &p) { p.t_int->type_qualified(); }, "bad type:  TYPE::type_qualified\\(\\)"},
      {[](TYPE_PKG &p) { p.t_int->getd(K_FLTPT); }, "Bad kind:  TYPE::getd\\(\\)"},
      {[](TYPE_PKG &p) { p.t_int->data_members(); }, "Bad kind:  TYPE::getr_csu\\(\\)"},
      {[](TYPE_PKG &p) {
         // This array is built directly instead of through the package, so it belongs to none, and
         // elem_type() must refuse it. Its size of 64 is two 32-bit elements.
         TYPE *a = TYPE::new_array(p.t_int, false, 2, 64, 32, true);
         a->elem_type();
       },
       "orphan type:  TYPE::elem_type\\(\\)"},
  };
  expect_internal_errors(cases);
}

TEST(TypeQuery, DeclaratorTexts) {
  PKG pkg = new_package();
  TYPE *i = pkg->t_int;
  TYPE *c = pkg->t_schar;
  TYPE *s = make_record(*pkg, K_STRUCT, "S", {{"a", i}});
  TYPE *fn = make_function(*pkg, i, false, false, {});
  TYPE *fn2 = make_function(*pkg, pkg->t_void, true, true, {i, pkg->mk_ptr(c)}, true);
  struct ROW {
    TYPE *type;
    // Also prints what lies behind the short form, such as the type under a typedef or a
    // function's parameters.
    bool expand;
    // Writes the reference sign as a character entity instead of a bare ampersand.
    bool xml;
    const char *text;
  };
  // Parentheses appear where a pointer or reference applies to an array or function, because the
  // suffix would otherwise bind first. Qualifiers of a pointer follow the star, others come before
  // the type name. Nested qualifiers print in a fixed order, whichever was added first.
  const ROW rows[] = {
      {pkg->mk_ptr(pkg->mk_array_of(i, false, 10, true)), false, false, "int (*)[10]"},
      {pkg->mk_ptr(fn), false, false, "int (*)()"},
      {pkg->mk_qualified(pkg->mk_ptr(c), TQ_CONST), false, false, "char * const"},
      {pkg->mk_qualified(c, TQ_CONST), false, false, "const char"},
      {pkg->mk_ref(pkg->mk_array_of(i, false, 3, true)), false, true, "int (&#x26;)[3]"},
      {pkg->mk_ref(pkg->mk_array_of(i, false, 3, true)), false, false, "int (&)[3]"},
      {pkg->mk_ref(i), false, true, "int &#x26;"},
      {pkg->mk_typedef("size_t", false, pkg->t_uint), false, false, "size_t"},
      {pkg->mk_typedef("size_t", false, pkg->t_uint), true, false, "size_t[unsigned ]"},
      {pkg->mk_qualified(pkg->mk_typedef("size_t", false, pkg->t_uint), TQ_VOLATILE), false,
       false, "volatile size_t"},
      {pkg->mk_open_array(pkg->t_double, false), false, false, "double[]"},
      {pkg->mk_array_of(pkg->mk_array_of(i, false, 3, true), false, 2, true), false, false,
       "int[2][3]"},
      {pkg->mk_ptr_to_member(i, s, 32, 32), false, false, "int struct S::*"},
      {pkg->mk_ptr_to_member(fn, s, 32, 32), false, false, "int (struct S::*)()"},
      {fn2, false, false, "void()"},
      {fn2, true, false, "void(int, char *)"},
      {pkg->mk_fixed(pkg->t_short, 15), false, false, "short [FxtPt:15] "},
      {pkg->mk_qualified(pkg->mk_qualified(pkg->t_ulong, TQ_RESTRICT), TQ_IOPORT | TQ_CONST),
       false, false, "const restrict ioport unsigned long"},
      {pkg->mk_ptr(pkg->mk_ptr(pkg->t_ullong)), false, false, "unsigned long long **"},
      {s, false, false, "struct S"},
      {pkg->t_void_ptr, false, false, "void *"},
  };
  // The row's expected text is added to a failure so that the failing row can be told apart.
  for (const ROW &r : rows) EXPECT_STREQ(to_text(r.type, r.expand, r.xml), r.text) << r.text;
}

TEST(TypeQuery, ExpandedRecords) {
  PKG pkg = new_package();
  TYPE *e = pkg->mk_enum("Colour", pkg->t_uint);
  e->add_enumerator("RED", 0);
  // A negative value must print with its sign even though the underlying type is unsigned.
  e->add_enumerator("BLUE", -3);
  e->set_is_complete(true);
  pkg->type_frozen(&e);
  EXPECT_STREQ(to_text(e, true, false), "enum Colour \n    RED = 0\n    BLUE = -3");
  EXPECT_STREQ(to_text(e, false, false), "enum Colour");

  TYPE *s = pkg->mk_struct("Packet", 64, 32, true);
  s->add_data_member("abcdefghijkl", pkg->t_int, ACC_PUBLIC, 0, false, 32);
  // Offsets and sizes count bits: this field covers bits 37 to 39. In the expected text names are
  // padded to 16 columns and numbers to two.
  s->add_data_member("flags", pkg->t_int, ACC_PUBLIC, 37, true, 3);
  pkg->type_frozen(&s);
  EXPECT_STREQ(to_text(s, true, false),
               "struct Packet \n"
               "   abcdefghijkl    off:  0  (int)\n"
               "   flags           off: 37 bitfld( 3)  (int)");
}

TEST(TypeQuery, SelfContainingRecordsPrintOnce) {
  PKG pkg = new_package();
  // A struct holding itself by value cannot come from C, but a damaged file can describe one.
  TYPE *s = pkg->mk_struct("Loop", 32, 32, true);
  // The member's type is the record still being built. Expansion must stop after one level, with
  // both members naming Loop in its short form.
  s->add_data_member("self", s, ACC_PUBLIC, 0, false, 32);
  s->add_data_member("next", pkg->mk_ptr(s), ACC_PUBLIC, 32, false, 32);
  pkg->type_frozen(&s);
  EXPECT_STREQ(to_text(s, true, false),
               "struct Loop \n"
               "   self            off:  0  (struct Loop)\n"
               "   next            off: 32  (struct Loop *)");
}

TEST(TypeQuery, FindMemberAndListDerived) {
  PKG pkg = new_package();
  TYPE *s = make_record(*pkg, K_STRUCT, "P", {{"x", pkg->t_int}, {"y", pkg->t_short}});
  // A fatal check, since the next lines dereference the result.
  ASSERT_NE(s->find_member("y"), nullptr);
  EXPECT_EQ(s->find_member("y")->type, pkg->t_short);
  // Ordinals start at 1, so the second member has 2.
  EXPECT_EQ(s->find_member("y")->ordinal, 2);
  EXPECT_EQ(s->find_member("z"), nullptr);
  TYPE *p = pkg->mk_ptr(s);
  TYPE *c = pkg->mk_qualified(s, TQ_CONST);
  // list_derived() writes to standard output, so the text is captured. The pointer was created
  // before the const type and is expected first.
  testing::internal::CaptureStdout();
  list_derived(s);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::to_string(p->id()) + ":struct P *\n" + std::to_string(c->id()) +
                     ":const struct P\n");
  // base_type() steps back from a derived type to the one it was made from; a record, derived from
  // nothing, leads to the root.
  EXPECT_EQ(TYPE_PKG::base_type(p), s);
  EXPECT_EQ(TYPE_PKG::base_type(c), s);
  EXPECT_EQ(TYPE_PKG::base_type(s), tp_root());
}

}  // namespace
