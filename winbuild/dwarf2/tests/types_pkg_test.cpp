// The type package's records, makers, registration, statistics and the life of the shared root.

#include <gtest/gtest.h>

#include <string>

#include "winbuild/dwarf2/tests/types_test_util.h"

using namespace VARNEL;

namespace {

// Sizes and alignments are in bits. The two can differ: long is 40 bits wide but aligned to 64, so
// the table lists them apart and both are checked.
TEST(TypePkg, PredefinedTypesAndSizes) {
  PKG pkg = new_package();
  static const struct {
    int ikind;
    int size;
    int align;
  } ints[] = {{IK_BOOL, 8, 8},    {IK_SCHAR, 8, 8},    {IK_UCHAR, 8, 8},    {IK_WCHAR, 16, 16},
              {IK_SHORT, 16, 16}, {IK_USHORT, 16, 16}, {IK_INT, 32, 32},    {IK_UINT, 32, 32},
              {IK_LONG, 40, 64},  {IK_ULONG, 40, 64},  {IK_LLONG, 64, 64},  {IK_ULLONG, 64, 64}};
  for (const auto &c : ints) {
    TYPE *t = pkg->int_type(c.ikind);
    // ASSERT rather than EXPECT, because the next lines dereference t and a null would crash the
    // run instead of failing the test.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind(), K_INT);
    EXPECT_EQ(t->int_kind(), c.ikind);
    EXPECT_EQ(t->size(), c.size) << c.ikind;
    EXPECT_EQ(t->align(), c.align) << c.ikind;
    EXPECT_TRUE(t->predefined());
    EXPECT_EQ(pkg->mk_int(c.ikind, true), t) << "the maker finds the predefined type";
  }
  EXPECT_EQ(pkg->t_float->size(), 32);
  EXPECT_EQ(pkg->t_double->size(), 64);
  EXPECT_EQ(pkg->t_ldouble->size(), 64);
  EXPECT_EQ(pkg->mk_fltpt(FK_DOUBLE), pkg->t_double);
  EXPECT_EQ(pkg->t_void->kind(), K_VOID);
  EXPECT_EQ(pkg->t_void->align(), 8);
  EXPECT_NE(pkg->t_void, tp_root());
  EXPECT_EQ(pkg->t_void_ptr->type_pointed_to(), pkg->t_void);
  EXPECT_EQ(pkg->mk_ptr(pkg->t_void), pkg->t_void_ptr);
  // A non-predefined int and a boolean-flagged int are types of their own.
  TYPE *plain = pkg->mk_int(IK_INT, false);
  EXPECT_NE(plain, pkg->t_int);
  TYPE *flagged = pkg->mk_boolean(pkg->t_uchar);
  // The flag sits beside the integer kind: the type still reports IK_UCHAR, yet is_bool() holds.
  // Code that compares int_kind() with IK_BOOL would therefore miss it.
  EXPECT_TRUE(flagged->boolean_flag());
  EXPECT_EQ(flagged->int_kind(), IK_UCHAR);
  EXPECT_TRUE(flagged->is_bool());
  EXPECT_EQ(pkg->mk_boolean(pkg->t_uchar), flagged);
  // reset_sizes brings changed sizes back.
  pkg->t_long->set_size(32);
  // One size and one alignment are spoiled, on different types, so that reset_sizes has to restore
  // both properties: long goes from 32 back to 40, the alignment of double from 32 back to 64.
  pkg->t_double->set_align(32);
  pkg->reset_sizes();
  EXPECT_EQ(pkg->t_long->size(), 40);
  EXPECT_EQ(pkg->t_double->align(), 64);
}

// Both packages are alive at once and share one root, so a type can be compared by address
// whichever package handed it out.
TEST(TypePkg, SecondPackageGetsTheSameRecords) {
  PKG first = new_package();
  PKG second = new_package();
  EXPECT_EQ(second->t_int, first->t_int);
  EXPECT_EQ(second->t_void, first->t_void);
  EXPECT_EQ(second->t_void_ptr, first->t_void_ptr);
  // The compiler may evaluate the two calls in either order. Whichever runs first makes the
  // pointer type and the other has to find it.
  EXPECT_EQ(second->mk_ptr(second->t_int), first->mk_ptr(first->t_int));
}

// Makers of structural types look for an equal record before making one, so equal arguments give
// the same pointer. A different element count, typedef name or parameter list gives a different
// one.
TEST(TypePkg, StructuralTypesExistOncePerBase) {
  PKG pkg = new_package();
  TYPE *ci = pkg->mk_qualified(pkg->t_int, TQ_CONST);
  EXPECT_EQ(pkg->mk_qualified(pkg->t_int, TQ_CONST), ci);
  // Adding a qualifier that is already there, or none at all, gives back the type passed in.
  EXPECT_EQ(pkg->mk_qualified(ci, TQ_CONST), ci);
  EXPECT_EQ(pkg->mk_qualified(ci, 0), ci);
  // Qualifiers are merged into one record directly over the unqualified base. Adding volatile to
  // const int gives a record with both bits over int, so the order in which they are added cannot
  // matter.
  TYPE *cvi = pkg->mk_qualified(ci, TQ_VOLATILE);
  EXPECT_EQ(cvi->kind(), K_QUALIFIED);
  EXPECT_EQ(cvi->qual_bits(), TQ_CONST | TQ_VOLATILE);
  EXPECT_EQ(cvi->qualified_base(), pkg->t_int) << "never a volatile over a const";
  EXPECT_EQ(cvi->rep(), pkg->t_int);
  EXPECT_EQ(pkg->mk_qualified(pkg->mk_qualified(pkg->t_int, TQ_VOLATILE), TQ_CONST), cvi);

  // The size is count times element size, 10 * 32 = 320 bits, and the alignment is the element's.
  // With 0x7fffffff elements, as below, the product is 2^36 - 32, whose low 32 bits read as -32.
  TYPE *a = pkg->mk_array_of(pkg->t_int, false, 10, true);
  EXPECT_EQ(a->size(), 320);
  EXPECT_EQ(a->align(), 32);
  EXPECT_EQ(pkg->mk_array_of(pkg->t_int, false, 10, true), a);
  EXPECT_NE(pkg->mk_array_of(pkg->t_int, false, 11, true), a);
  // A count from damaged debug information whose size in bits no 32-bit field holds wraps.
  EXPECT_EQ(pkg->mk_array_of(pkg->t_int, false, 0x7fffffff, true)->size(), -32);
  // An open array reports size 0, so a caller has to ask is_complete() before relying on the size.
  TYPE *open = pkg->mk_open_array(pkg->t_int, false);
  EXPECT_FALSE(open->is_complete());
  EXPECT_EQ(open->size(), 0);

  TYPE *td = pkg->mk_typedef("size_t", false, pkg->t_uint);
  EXPECT_EQ(pkg->mk_typedef("size_t", false, pkg->t_uint), td);
  EXPECT_NE(pkg->mk_typedef("word", false, pkg->t_uint), td);
  EXPECT_EQ(td->rep(), pkg->t_uint);
  EXPECT_EQ(td->size(), 32);

  TYPE *f1 = make_function(*pkg, pkg->t_int, false, true, {pkg->t_int, pkg->t_schar});
  TYPE *f2 = make_function(*pkg, pkg->t_int, false, true, {pkg->t_int, pkg->t_schar});
  EXPECT_EQ(f1, f2);
  EXPECT_NE(make_function(*pkg, pkg->t_int, false, true, {pkg->t_int}), f1);

  TYPE *fx = pkg->mk_fixed(pkg->t_short, 15);
  EXPECT_EQ(fx->size(), 16);
  EXPECT_EQ(fx->fraction_bits(), 15);
  EXPECT_EQ(fx->underlying_type(), pkg->t_short);
  EXPECT_EQ(pkg->mk_fixed(pkg->t_short, 15), fx);

  // Classes and enumerations are never shared by registration.
  TYPE *s1 = make_record(*pkg, K_STRUCT, "S", {{"a", pkg->t_int}});
  TYPE *s2 = make_record(*pkg, K_STRUCT, "S", {{"a", pkg->t_int}});
  EXPECT_NE(s1, s2);
  EXPECT_NE(s1->id(), s2->id());
  // Member ordinals count from 1, not 0.
  EXPECT_EQ(s1->data_members().head->ordinal, 1);
}

TEST(TypePkg, MakingIntTwiceCountsNothing) {
  PKG pkg = new_package();
  TYPE *first = pkg->mk_int_type(IK_INT, false, 32, 32, true);
  // The counters are read after the first call, so it makes no difference whether that call made a
  // record or found one. Only the repeat has to leave them alone.
  int32_t types = tp_stats.types;
  int32_t memory = tp_stats.memory;
  EXPECT_EQ(pkg->mk_int_type(IK_INT, false, 32, 32, true), first);
  EXPECT_EQ(tp_stats.types, types);
  EXPECT_EQ(tp_stats.memory, memory);
}

TEST(TypePkg, StatisticsCountEachKind) {
  PKG pkg = new_package();
  // The counters are global and making the package has already raised them, so the checks below
  // compare differences with this copy.
  TP_STATS before = tp_stats;
  TYPE *s = pkg->mk_struct("Counted", 32, 32, true);
  // Members and enumerators have to be added before type_frozen, since changing a frozen type is
  // an internal error.
  s->add_data_member("m", pkg->t_int, ACC_PUBLIC, 0, false, 32);
  pkg->type_frozen(&s);
  TYPE *e = pkg->mk_enum("Colour", pkg->t_uint);
  e->add_enumerator("RED", 0);
  e->set_is_complete(true);
  pkg->type_frozen(&e);
  make_function(*pkg, s, true, true, {e});
  pkg->mk_array_of(s, true, 2, true);
  pkg->mk_ptr(s);
  pkg->mk_qualified(s, TQ_CONST);
  pkg->mk_typedef("Alias", true, s);
  pkg->mk_fixed(pkg->t_int, 3);
  TYPE *r = pkg->mk_ref(s);
  EXPECT_EQ(r->kind(), K_REFERENCE);
  pkg->mk_ptr_to_member(pkg->t_int, s, 32, 32);
  // The ten are the struct, enum, function, array, pointer, qualified type, typedef, fixed type,
  // reference and pointer to member. The eight counters below add up to 8, so two of the ten
  // appear in the total alone. The fixed type is the one counted as basic.
  EXPECT_EQ(tp_stats.types - before.types, 10);
  EXPECT_EQ(tp_stats.classes - before.classes, 1);
  EXPECT_EQ(tp_stats.enums - before.enums, 1);
  EXPECT_EQ(tp_stats.functions - before.functions, 1);
  EXPECT_EQ(tp_stats.arrays - before.arrays, 1);
  EXPECT_EQ(tp_stats.pointers - before.pointers, 1);
  EXPECT_EQ(tp_stats.qualified - before.qualified, 1);
  EXPECT_EQ(tp_stats.typedefs - before.typedefs, 1);
  EXPECT_EQ(tp_stats.basics - before.basics, 1);

  // A reference adds one to "Types created" only.
  TP_STATS mid = tp_stats;
  pkg->mk_ref(pkg->t_double);
  EXPECT_EQ(tp_stats.types, mid.types + 1);
  EXPECT_EQ(tp_stats.pointers + tp_stats.classes + tp_stats.basics + tp_stats.qualified,
            mid.pointers + mid.classes + mid.basics + mid.qualified);

  // The expected text is filled in from the live counters, so the test pins labels, spacing and
  // the order of the values without depending on particular numbers.
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                "***********TYPE PACKAGE STATISTICS************\n"
                "** Types created            :  %d\n"
                "** Class types created      :  %d\n"
                "** Enumeration types created:  %d\n"
                "** Function types created   :  %d\n"
                "** Array types created      :  %d\n"
                "** Pointer types created    :  %d\n"
                "** Qualifiers created       :  %d\n"
                "** Typedef types created    :  %d\n"
                "** Basic types created      :  %d\n"
                "** Memory used              :  %d bytes\n"
                "**********************************************\n",
                tp_stats.types, tp_stats.classes, tp_stats.enums, tp_stats.functions,
                tp_stats.arrays, tp_stats.pointers, tp_stats.qualified, tp_stats.typedefs,
                tp_stats.basics, tp_stats.memory);
  EXPECT_EQ(captured([&](FILE *f) { pkg->print_stats(f); }), expected);
}

TEST(TypePkg, NamesOfAnonymousRecordsAreGenerated) {
  PKG pkg = new_package();
  // Numbering starts from the current counter because earlier tests may have used some numbers. If
  // it is 5, the struct becomes $$fake5, the union $$fake6, the enum $$fake7 and the typedef
  // $$fake8.
  unsigned next = tp_fake_count();
  TYPE *s = pkg->mk_struct(nullptr);
  EXPECT_EQ(std::string(s->name()), "$$fake" + std::to_string(next));
  TYPE *u = pkg->mk_union("");
  EXPECT_EQ(std::string(u->name()), "$$fake" + std::to_string(next + 1));
  // A name that already looks generated is not kept. The enum takes the next free number, just as
  // if it had no name.
  TYPE *e = pkg->mk_enum("$$fake0", pkg->t_uint);
  EXPECT_EQ(std::string(e->name()), "$$fake" + std::to_string(next + 2));
  TYPE *t = pkg->mk_typedef(nullptr, false, pkg->t_int);
  EXPECT_EQ(std::string(t->name()), "$$fake" + std::to_string(next + 3));
  TYPE *c = pkg->mk_class("Named");
  EXPECT_EQ(std::string(c->name()), "Named");
  // Unfrozen records belong to the tree once frozen.
  for (TYPE *t : {s, u, e, c}) pkg->type_frozen(&t);
}

TEST(TypePkg, SignedUnsignedAndPromotions) {
  PKG pkg = new_package();
  TYPE *vus = pkg->mk_qualified(pkg->t_ushort, TQ_VOLATILE);
  // Signedness is changed on the base type and the qualifiers are put back, so volatile unsigned
  // short gives the same record as volatile short built directly.
  TYPE *vs = pkg->mk_signed(vus);
  EXPECT_EQ(vs, pkg->mk_qualified(pkg->t_short, TQ_VOLATILE));
  EXPECT_EQ(pkg->mk_signed(pkg->t_float), pkg->t_float);
  EXPECT_EQ(pkg->mk_unsigned(pkg->mk_qualified(pkg->t_short, TQ_CONST)),
            pkg->mk_qualified(pkg->t_ushort, TQ_CONST));
  EXPECT_EQ(pkg->mk_unsigned(pkg->t_schar), pkg->t_uchar);
  EXPECT_EQ(pkg->mk_unsigned(pkg->t_uint), pkg->t_uint);
  // The boolean and wide character types come back unchanged, as float does from mk_signed above.
  EXPECT_EQ(pkg->mk_unsigned(pkg->t_bool), pkg->t_bool);
  EXPECT_EQ(pkg->mk_unsigned(pkg->t_wchar), pkg->t_wchar);
  EXPECT_EQ(pkg->mk_signed(pkg->t_ullong), pkg->t_llong);
  TYPE *e = pkg->mk_enum("E", pkg->t_uint);
  e->set_is_complete(true);
  pkg->type_frozen(&e);
  // An enumeration is converted through its underlying type: unsigned int here, so the result is
  // plain int and no longer an enumeration.
  EXPECT_EQ(pkg->mk_signed(e), pkg->t_int);

  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_uint), pkg->t_uint);
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_ushort), pkg->t_int);
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_uchar), pkg->t_int);
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_short), pkg->t_int);
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_wchar), pkg->t_int);
  // The boolean type promotes to itself, so a caller cannot take the result to be at least as wide
  // as int.
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_bool), pkg->t_bool);
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_long), pkg->t_long);
  EXPECT_EQ(pkg->mk_integral_promotions(pkg->t_double), pkg->t_double);
  EXPECT_EQ(pkg->mk_integral_promotions(e), pkg->t_uint);
  // An unsigned type as wide as int promotes to unsigned int, a narrower one to int.
  TYPE *wide = pkg->mk_int_type(IK_USHORT, false, 32, 32, false);
  // Width decides, not kind. The same IK_USHORT gave int at 16 bits, where int holds all its
  // values, but at 32 bits its upper half would not fit.
  EXPECT_EQ(pkg->mk_integral_promotions(wide), pkg->t_uint);
}

TEST(TypePkg, DeleteTypeTree) {
  PKG pkg = new_package();
  TYPE *s = make_record(*pkg, K_STRUCT, "Tree", {{"a", pkg->t_int}});
  TYPE *p = pkg->mk_ptr(s);
  ASSERT_EQ(s->derived(), p);
  // The second argument asks for recursion and the third for strictness. With both false, a type
  // that still has others built on it is quietly left alone.
  pkg->delete_type_tree(s, false, false);
  EXPECT_EQ(s->derived(), p) << "a type with derived types stays";
  EXPECT_EQ(pkg->mk_ptr(s), p);
  // Nothing is built on p, so even the strict form succeeds, and it also unlinks p from the
  // derived list of s. The pointer p must not be used afterwards.
  pkg->delete_type_tree(p, false, true);
  EXPECT_EQ(s->derived(), nullptr);
  TYPE *again = pkg->mk_ptr(s);
  // The new pointer type is checked against the list rather than against p, since a new record may
  // land at the old address.
  EXPECT_EQ(s->derived(), again);
}

// EXPECT_EXIT runs the statement in a child process and matches its error output. The package is
// made inside the statement, so the aborted delete leaves no half-changed state for later tests.
TEST(TypePkgDeathTest, StrictDeleteWithDerivedTypesIsAnInternalError) {
  EXPECT_EXIT(
      {
        PKG pkg = new_package();
        pkg->mk_ptr(pkg->t_int);
        pkg->delete_type_tree(pkg->t_int, false, true);
      },
      ::testing::ExitedWithCode(1),
      "TP>> internal error: Nonrecusive type tree delete with nonempty based list:  "
      "TYPE_PKG::delete_type_tree");
}

TEST(TypePkgDeathTest, InternalErrors) {
  // Each case pairs a call with the message it must end in. The messages are regular expressions,
  // hence the escaped parentheses and star.
  static const INTERNAL_ERROR_CASE cases[] = {
      {[](TYPE_PKG &) { TYPE t(K_INT); }, "Bad type kind:  TYPE::TYPE\\(KIND\\)"},
      {[](TYPE_PKG &p) { p.mk_int(12, true); }, "Bad kind: TYPE_PKG::mk_int"},
      {[](TYPE_PKG &p) { p.mk_fltpt(3); }, "Bad fltpt_kind: TYPE_PKG::mk_fltpt"},
      {[](TYPE_PKG &) { TYPE::new_class(K_ENUM, "x", 0, 0, false, 0, 0); },
       "Bad type kind:  TYPE::TYPE\\(KIND, const char \\*, int, int\\)"},
      {[](TYPE_PKG &p) { p.t_int->set_is_complete(true); }, "Bad kind:  TYPE::set_is_complete"},
      {[](TYPE_PKG &p) {
         // make_record hands back a type that is already frozen, so adding a friend is refused.
         TYPE *s = make_record(p, K_STRUCT, "Frozen", {});
         s->add_friend(p.t_int);
       },
       "Modifying frozen type:  TYPE::check_nfrozen"},
      {[](TYPE_PKG &p) {
         // TYPE::new_int makes a bare record without registering it in the package, which the
         // promotion code insists on.
         TYPE *t = TYPE::new_int(IK_INT, 32, 32, false, false);
         p.mk_integral_promotions(t);
       },
       "Unregistered type:  mk_integral_promotions\\(\\)"},
      {[](TYPE_PKG &p) { p.mk_unsigned(TYPE::new_int(12, 32, 32, false, false)); },
       "Bad kind: TYPE_PKG::mk_unsigned\\(\\)"},
      {[](TYPE_PKG &p) { p.mk_signed(TYPE::new_int(13, 32, 32, false, false)); },
       "Bad kind: TYPE_PKG::mk_signed\\(\\)"},
  };
  expect_internal_errors(cases);
}

TEST(TypePkg, LastPackageGivesBackItsMemoryAndTheRootStartsAgain) {
  // A package left alive by another test would keep the root alive, and the identifier and memory
  // checks below would then fail for the wrong reason.
  ASSERT_EQ(tp_live_packages(), 0);
  int32_t memory = tp_stats.memory;
  {
    PKG pkg = new_package();
    EXPECT_EQ(tp_root()->id(), 1u);
    EXPECT_EQ(pkg->t_void->id(), 2u);
    // The graph mixes many kinds, with types built on other types, so that the teardown has to
    // give back the memory of each of them.
    TYPE *s = make_record(*pkg, K_CLASS, "C", {{"a", pkg->t_int}, {"b", pkg->t_schar}});
    make_function(*pkg, pkg->mk_ptr(s), true, true, {pkg->mk_ref(s)});
    pkg->mk_typedef("T", true, pkg->mk_array_of(s, true, 4, true));
    TYPE *e = pkg->mk_enum("E", pkg->t_uint);
    e->add_enumerator("A", 1);
    pkg->type_frozen(&e);
    // Without this check the comparison after the block would also pass if memory were not being
    // counted at all.
    EXPECT_GT(tp_stats.memory, memory);
  }
  // Leaving the block destroyed the only package. The root goes with it, so tp_root() is null
  // until another package is made, and identifiers then restart and may repeat earlier ones.
  EXPECT_EQ(tp_stats.memory, memory);
  EXPECT_EQ(tp_root(), nullptr);
  PKG fresh = new_package();
  EXPECT_EQ(tp_root()->id(), 1u);
  EXPECT_EQ(fresh->t_void->id(), 2u);
  EXPECT_EQ(fresh->next_id(), 19u) << "root, void, void *, 12 integers, 3 floats: 18 numbers";
}

TEST(TypePkg, TypesOfADestroyedPackageMoveToASurvivor) {
  // A plain new lets the test destroy this package at a chosen point while the second one is still
  // alive.
  TYPE_PKG *first = new TYPE_PKG;
  PKG second = new_package();
  TYPE *arr = first->mk_array_of(first->mk_qualified(first->t_int, TQ_CONST), false, 3, true);
  TYPE *carr = first->mk_qualified(first->mk_array_of(first->t_short, false, 2, true), TQ_CONST);
  // Confirms the starting owner, as otherwise the check after the delete would prove nothing about
  // a move.
  ASSERT_EQ(arr->pkg(), first);
  // The records outlive their package: arr and carr stay valid, and they and the root now name the
  // survivor as their package.
  delete first;
  EXPECT_EQ(arr->pkg(), second.get());
  EXPECT_EQ(tp_root()->pkg(), second.get());
  // Operations that make types through a type's package still work.
  TYPE *elem = carr->elem_type();
  // A const array passes its const on to the element, so elem_type() needs const short and gets it
  // through the array's own package. A pointer still naming the destroyed package would fail here.
  EXPECT_EQ(elem->qual_bits(), TQ_CONST);
  EXPECT_EQ(elem->pkg(), second.get());
  EXPECT_EQ(second->mk_integral_promotions(second->mk_qualified(second->t_short, TQ_CONST)),
            second->t_int);
  EXPECT_EQ(arr->elem_type(), second->mk_qualified(second->t_int, TQ_CONST));
}

}  // namespace
