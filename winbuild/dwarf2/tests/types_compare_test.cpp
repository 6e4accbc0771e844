// Type comparison: exact identity, sameness across compile units with merging, compatibility
// and machine layout.

#include <gtest/gtest.h>

#include "winbuild/dwarf2/tests/types_test_util.h"

using namespace VARNEL;

namespace {

// Freezing takes the pointer's address because it can swap in an equal type registered earlier, as
// ExactTypes shows for functions, so the pointer handed back must be the one read after that call.
TYPE *make_enum(TYPE_PKG &pkg, const char *name, const std::vector<std::pair<const char *, int>> &values) {
  TYPE *e = pkg.mk_enum(name, pkg.t_uint);
  for (const auto &v : values) e->add_enumerator(v.first, v.second);
  e->set_is_complete(true);
  pkg.type_frozen(&e);
  return e;
}

// Exactness is identity for records and functions, but content for enumerations. An open function
// type equals nothing registered, even with the same signature, until freezing redirects the
// pointer to the registered one.
TEST(TypeCompare, ExactTypes) {
  PKG pkg = new_package();
  TYPE *frozen = make_function(*pkg, pkg->t_int, false, true, {pkg->t_int});
  TYPE *open = pkg->mk_function(pkg->t_int, false, true, false, 0, 0, 0);
  open->add_param(pkg->t_int, false);
  EXPECT_FALSE(exact_types(frozen, open));
  pkg->type_frozen(&open);
  EXPECT_EQ(open, frozen) << "freezing finds the registered equal type";

  // Two records with the same name and no members stay distinct within a package, and the
  // difference carries through to pointers to them. Two pointers made to the same record are
  // exact.
  TYPE *s1 = make_record(*pkg, K_STRUCT, "S", {});
  TYPE *s2 = make_record(*pkg, K_STRUCT, "S", {});
  EXPECT_TRUE(exact_types(s1, s1));
  EXPECT_FALSE(exact_types(s1, s2));
  EXPECT_TRUE(exact_types(pkg->mk_ptr(s1), pkg->mk_ptr(s1)));
  EXPECT_FALSE(exact_types(pkg->mk_ptr(s1), pkg->mk_ptr(s2)));
  TYPE *e1 = make_enum(*pkg, "E", {{"A", 1}, {"B", 2}});
  TYPE *e2 = make_enum(*pkg, "E", {{"A", 1}, {"B", 2}});
  TYPE *e3 = make_enum(*pkg, "E", {{"B", 2}, {"A", 1}});
  EXPECT_TRUE(exact_types(e1, e2));
  EXPECT_FALSE(exact_types(e1, e3)) << "the order of enumerators counts";
  // The same integer kind made with the other flag is not exact, though the Compatibility test
  // accepts this very pair.
  EXPECT_FALSE(exact_types(pkg->t_int, pkg->mk_int(IK_INT, false)));
  EXPECT_FALSE(exact_types(pkg->mk_typedef("A", false, pkg->t_int),
                           pkg->mk_typedef("B", false, pkg->t_int)));
}

// Each count_unit() starts a later epoch, and merging needs the newer type to have one. Without
// the call between the two declarations of S the canonical() checks would fail, since equal epochs
// leave both types as they are.
TEST(TypeCompare, IncompleteAndCompleteStructsAcrossUnits) {
  PKG pkg = new_package();
  pkg->count_unit();
  TYPE *a = pkg->mk_struct("S");
  pkg->type_frozen(&a);
  pkg->count_unit();
  TYPE *b = pkg->mk_struct("S");
  pkg->type_frozen(&b);
  // A successful same_type also merges, so the checks of canonical() and id() depend on this call
  // having run first.
  EXPECT_TRUE(same_type(a, b));
  EXPECT_EQ(b->canonical(), a) << "the newer merges into the older";
  EXPECT_EQ(b->id(), a->id());

  pkg->count_unit();
  // The second member's name decides here: {x, y} against {x, z} fails and leaves c2 its own
  // canonical type, while c3 with {x, y} merges into c1.
  TYPE *c1 = make_record(*pkg, K_STRUCT, "T", {{"x", pkg->t_int}, {"y", pkg->t_int}});
  pkg->count_unit();
  TYPE *c2 = make_record(*pkg, K_STRUCT, "T", {{"x", pkg->t_int}, {"z", pkg->t_int}});
  EXPECT_FALSE(same_type(c1, c2));
  EXPECT_EQ(c2->canonical(), c2);
  TYPE *c3 = make_record(*pkg, K_STRUCT, "T", {{"x", pkg->t_int}, {"y", pkg->t_int}});
  EXPECT_TRUE(same_type(c1, c3));
  EXPECT_EQ(c3->canonical(), c1);
  // By now c1 has been through one failed and one successful comparison, and its mark must be back
  // at 0.
  EXPECT_EQ(c1->mark(), 0);
  EXPECT_EQ(c3->mark(), 0);
  // Generated names match any name; an incomplete generated one matches nothing.
  TYPE *anon = make_record(*pkg, K_STRUCT, nullptr, {{"x", pkg->t_int}, {"y", pkg->t_int}});
  EXPECT_TRUE(same_type(anon, c1));
  TYPE *anon_decl = pkg->mk_struct(nullptr);
  pkg->type_frozen(&anon_decl);
  EXPECT_FALSE(same_type(anon_decl, c1));
}

TEST(TypeCompare, ClassesThatPointToEachOther) {
  PKG pkg = new_package();
  // Builds one unit's A and B, each holding a pointer to the other. Both must exist before either
  // gets members, and A is frozen while B, which it points to, is still open.
  auto pair = [&](void) {
    pkg->count_unit();
    TYPE *a = pkg->mk_class("A", 32, 32, true);
    TYPE *b = pkg->mk_class("B", 32, 32, true);
    a->add_data_member("b", pkg->mk_ptr(b), ACC_PRIVATE, 0, false, 32);
    b->add_data_member("a", pkg->mk_ptr(a), ACC_PRIVATE, 0, false, 32);
    b->add_data_member("self", pkg->mk_ptr_to_member(pkg->t_int, b, 32, 32), ACC_PRIVATE, 0, false, 32);
    pkg->type_frozen(&a);
    pkg->type_frozen(&b);
    return std::make_pair(a, b);
  };
  // The order of these calls matters: the first pair gets the older epoch and so is the one the
  // second merges into.
  auto first = pair();
  auto second = pair();
  // One call on the two A types must also merge the B types, reached through member b, and must
  // end although B leads back to A and to itself.
  EXPECT_TRUE(same_type(first.first, second.first));
  EXPECT_EQ(second.first->canonical(), first.first);
  EXPECT_EQ(second.second->canonical(), first.second);
  EXPECT_TRUE(equiv_mtypes(first.first, second.first));
  EXPECT_TRUE(compatible_types(first.first, second.first, false));
}

// Unlike exact_types, same_type accepts enumerators in another order when names and values agree.
// e3 fails because A is 3 instead of 1, and e4 because the enumeration's own name differs.
TEST(TypeCompare, EnumerationsInAnyOrder) {
  PKG pkg = new_package();
  pkg->count_unit();
  TYPE *e1 = make_enum(*pkg, "E", {{"A", 1}, {"B", 2}});
  pkg->count_unit();
  TYPE *e2 = make_enum(*pkg, "E", {{"B", 2}, {"A", 1}});
  TYPE *e3 = make_enum(*pkg, "E", {{"A", 3}, {"B", 2}});
  TYPE *e4 = make_enum(*pkg, "F", {{"A", 1}, {"B", 2}});
  EXPECT_FALSE(same_type(e3, e1));
  EXPECT_FALSE(same_type(e4, e1));
  EXPECT_TRUE(same_type(e2, e1));
  EXPECT_EQ(e2->canonical(), e1);
  EXPECT_EQ(e2->id(), e1->id());
}

TEST(TypeCompare, OldStyleFunctionsInC) {
  PKG pkg = new_package();
  TYPE *none = make_function(*pkg, pkg->t_int, false, false, {});
  TYPE *with_short = make_function(*pkg, pkg->t_int, false, true, {pkg->t_short});
  TYPE *with_int = make_function(*pkg, pkg->t_int, false, true, {pkg->t_int});
  TYPE *with_dots = make_function(*pkg, pkg->t_int, false, true, {pkg->t_int}, true);
  // An old-style call passes promoted arguments. A short arrives as an int, so a prototype taking
  // short cannot match the empty list, while one taking int can. A variadic prototype never
  // matches it in C.
  EXPECT_FALSE(same_type(none, with_short));
  EXPECT_TRUE(same_type(none, with_int));
  EXPECT_FALSE(same_type(none, with_dots));
  EXPECT_FALSE(compatible_types(none, with_short, false));
  EXPECT_TRUE(compatible_types(none, with_int, false));
  // In C++ an empty list means no parameters.
  TYPE *cpp_none = make_function(*pkg, pkg->t_int, true, true, {});
  EXPECT_FALSE(same_type(cpp_none, with_int));
  // The first parameter may differ by a top-level const.
  TYPE *cint = pkg->mk_qualified(pkg->t_int, TQ_CONST);
  TYPE *with_cint = make_function(*pkg, pkg->t_int, true, true, {cint, pkg->t_int});
  TYPE *with_int2 = make_function(*pkg, pkg->t_int, true, true, {pkg->t_int, pkg->t_int});
  TYPE *second_cint = make_function(*pkg, pkg->t_int, true, true, {pkg->t_int, cint});
  EXPECT_TRUE(same_type(with_cint, with_int2));
  EXPECT_FALSE(same_type(second_cint, with_int2));
}

// Class and struct count as one kind, so a K declared with either keyword in different units
// merges. A union stays apart even with the same name and member, and a typedef is judged by its
// own kind rather than by the class it names.
TEST(TypeCompare, ClassStructAndUnionKinds) {
  PKG pkg = new_package();
  pkg->count_unit();
  TYPE *c = make_record(*pkg, K_CLASS, "K", {{"a", pkg->t_int}});
  pkg->count_unit();
  TYPE *s = make_record(*pkg, K_STRUCT, "K", {{"a", pkg->t_int}});
  TYPE *u = make_record(*pkg, K_UNION, "K", {{"a", pkg->t_int}});
  EXPECT_TRUE(kinds_compatible(c, s));
  EXPECT_FALSE(kinds_compatible(u, s));
  EXPECT_FALSE(same_type(u, c));
  EXPECT_TRUE(same_type(s, c));
  EXPECT_FALSE(kinds_compatible(pkg->mk_typedef("K", false, c), c));
}

TEST(TypeCompare, MergeIntoNeedsAnOlderType) {
  PKG pkg = new_package();
  // No unit is counted between a and b, so their epochs are equal and the merge must leave b's
  // number and target untouched.
  TYPE *a = make_record(*pkg, K_STRUCT, "M", {});
  TYPE *b = make_record(*pkg, K_STRUCT, "M", {});
  uint32_t id = b->id();
  merge_into(b, a);
  EXPECT_EQ(b->merged_into(), nullptr) << "equal epochs change nothing";
  EXPECT_EQ(b->id(), id);
  pkg->count_unit();
  TYPE *c = make_record(*pkg, K_STRUCT, "M", {});
  // Only c is marked needed, which is the case where the older type takes over the newer one's
  // number.
  c->set_needed(true);
  merge_into(c, a);
  EXPECT_EQ(c->merged_into(), a);
  EXPECT_EQ(a->id(), c->id()) << "the older takes the needed type's number";
  // Both needed: nothing.
  pkg->count_unit();
  TYPE *d = make_record(*pkg, K_STRUCT, "M", {});
  d->set_needed(true);
  // d is newer than a, so the epoch rule would allow this merge; only the two needed flags stop
  // it.
  a->set_needed(true);
  merge_into(d, a);
  EXPECT_EQ(d->merged_into(), nullptr);
}

TEST(TypeCompare, TypedefsAcrossUnits) {
  PKG pkg = new_package();
  pkg->count_unit();
  TYPE *s1 = make_record(*pkg, K_STRUCT, "R", {{"a", pkg->t_int}});
  TYPE *t1 = pkg->mk_typedef("Rt", false, s1);
  pkg->count_unit();
  TYPE *s2 = make_record(*pkg, K_STRUCT, "R", {{"a", pkg->t_int}});
  TYPE *t2 = pkg->mk_typedef("Rt", false, s2);
  TYPE *other = pkg->mk_typedef("Other", false, s2);
  // Both are C typedefs of equal records, so the name alone makes them differ.
  EXPECT_FALSE(same_type(other, t1));
  // Comparing the typedefs merges two levels at once: t2 into t1, and the record beneath, s2 into
  // s1.
  EXPECT_TRUE(same_type(t2, t1));
  EXPECT_EQ(t2->canonical(), t1);
  EXPECT_EQ(s2->canonical(), s1);
  // A C and a C++ typedef may differ in name.
  TYPE *cpp = pkg->mk_typedef("Renamed", true, s2);
  EXPECT_TRUE(same_type(cpp, t1));
  // Only one side a typedef: the aliased type is compared.
  EXPECT_TRUE(same_type(t2, s1));
}

// Machine equivalence looks at representation, not names. It is not transitive: bool matches both
// signed and unsigned char, yet those two do not match each other. Several pairs are tried both
// ways round, because the answer must not depend on the order.
TEST(TypeCompare, MachineLayouts) {
  PKG pkg = new_package();
  EXPECT_FALSE(equiv_mtypes(pkg->t_uint, pkg->t_int));
  EXPECT_FALSE(equiv_mtypes(pkg->t_int, pkg->t_uint));
  EXPECT_TRUE(equiv_mtypes(pkg->t_bool, pkg->t_uchar));
  EXPECT_TRUE(equiv_mtypes(pkg->t_uchar, pkg->t_bool));
  EXPECT_TRUE(equiv_mtypes(pkg->t_schar, pkg->t_bool));
  EXPECT_FALSE(equiv_mtypes(pkg->t_schar, pkg->t_uchar));
  EXPECT_TRUE(equiv_mtypes(pkg->mk_typedef("U", false, pkg->t_uint), pkg->t_uint));
  // An enumeration matches its underlying integer type, here even without enumerators.
  TYPE *e = pkg->mk_enum("E", pkg->t_uint);
  pkg->type_frozen(&e);
  EXPECT_TRUE(equiv_mtypes(e, pkg->t_uint));
  EXPECT_FALSE(equiv_mtypes(pkg->t_int, pkg->t_short));
  // What a data pointer points to does not matter, so int and double pointers match, but a data
  // pointer and a function pointer do not.
  EXPECT_TRUE(equiv_mtypes(pkg->mk_ptr(pkg->t_int), pkg->mk_ptr(pkg->t_double)));
  EXPECT_FALSE(equiv_mtypes(pkg->mk_ptr(pkg->t_int),
                            pkg->mk_ptr(make_function(*pkg, pkg->t_int, false, false, {}))));
  // Records match member by member on type, whatever the names: int and short fit int and short,
  // but a short against an unsigned short fails.
  TYPE *a = make_record(*pkg, K_STRUCT, "A", {{"x", pkg->t_int}, {"y", pkg->t_short}});
  TYPE *b = make_record(*pkg, K_STRUCT, "B", {{"p", pkg->t_int}, {"q", pkg->t_short}});
  TYPE *c = make_record(*pkg, K_STRUCT, "C", {{"p", pkg->t_int}, {"q", pkg->t_ushort}});
  EXPECT_TRUE(equiv_mtypes(a, b));
  EXPECT_FALSE(equiv_mtypes(a, c));
  // A record that holds itself (from a damaged file) is compared without endless recursion.
  TYPE *l1 = pkg->mk_struct("L1", 32, 32, true);
  // The member is held directly, not through a pointer, so comparing its type leads straight back
  // to the pair being compared.
  l1->add_data_member("self", l1, ACC_PUBLIC, 0, false, 32);
  pkg->type_frozen(&l1);
  TYPE *l2 = pkg->mk_struct("L2", 32, 32, true);
  l2->add_data_member("self", l2, ACC_PUBLIC, 0, false, 32);
  pkg->type_frozen(&l2);
  EXPECT_TRUE(equiv_mtypes(l1, l2));
}

TEST(TypeCompare, Compatibility) {
  PKG pkg = new_package();
  TYPE *ci = pkg->mk_qualified(pkg->t_int, TQ_CONST);
  // The last argument set to true lets a top-level qualifier differ; with false, const int and int
  // are incompatible.
  EXPECT_FALSE(compatible_types(ci, pkg->t_int, false));
  EXPECT_TRUE(compatible_types(ci, pkg->t_int, true));
  EXPECT_TRUE(compatible_types(pkg->mk_typedef("I", false, pkg->t_int), pkg->t_int, false));
  // The same flag difference separates the char types but not the int types, as in C, where char
  // and signed char are distinct while int and signed int are one type.
  EXPECT_FALSE(compatible_types(pkg->t_schar, pkg->mk_int(IK_SCHAR, false), false));
  EXPECT_TRUE(compatible_types(pkg->t_int, pkg->mk_int(IK_INT, false), false));
  TYPE *a3 = pkg->mk_array_of(pkg->t_int, false, 3, true);
  TYPE *open = pkg->mk_open_array(pkg->t_int, false);
  EXPECT_TRUE(compatible_types(a3, open, false)) << "C: an incomplete array fits";
  // The same pair of arrays made for C++ is refused.
  TYPE *a3c = pkg->mk_array_of(pkg->t_int, true, 3, true);
  TYPE *openc = pkg->mk_open_array(pkg->t_int, true);
  EXPECT_FALSE(compatible_types(a3c, openc, false));
  // s is frozen without ever being completed, and a pointer to it still fits a pointer to the
  // complete S.
  TYPE *s = pkg->mk_struct("S");
  pkg->type_frozen(&s);
  TYPE *t = make_record(*pkg, K_STRUCT, "S", {{"a", pkg->t_int}});
  EXPECT_TRUE(compatible_types(pkg->mk_ptr(s), pkg->mk_ptr(t), false));
  // A type still open is not compatible even with a frozen, incomplete struct of the same name.
  TYPE *unfrozen = pkg->mk_struct("S");
  EXPECT_FALSE(compatible_types(unfrozen, s, false));
  pkg->type_frozen(&unfrozen);
}

}  // namespace
