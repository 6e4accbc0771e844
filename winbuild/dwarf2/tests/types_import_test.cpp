// Import of the needed types of the package back into DWARF entries, and a round trip: entries
// exported into the package, imported again and exported into a second package print alike.

#include <gtest/gtest.h>

#include <string>

#include "winbuild/dwarf2/tests/types_dwarf_model.h"
#include "winbuild/dwarf2/tests/types_test_util.h"

using namespace VARNEL;

namespace {

using W = TEST_DWARF;
typedef TEST_DIE DIE;
using namespace TPDW;

// Works in the opposite direction to the export tests: types are made directly in pkg, and x
// writes entries for them into w, which starts out empty. Each test marks the types it wants,
// imports, and examines the entries found through entry_by_type or as children of the entry
// returned.
class TypeImport : public ::testing::Test {
 protected:
  // w and pkg are declared before x and so are ready when x is built from them. The order of the
  // declarations decides this, not the order in this list.
  TypeImport() : pkg(new_package()), x(w, *pkg) {}
  // Marks the given types and writes them along with the types they refer to, so a test names only
  // the outermost ones. The entry returned has as children just what this call wrote; types
  // written by an earlier call are found with entry_of.
  DIE *import(std::vector<TYPE *> needed) {
    for (TYPE *t : needed) t->set_needed(true);
    return x.tp_import_all();
  }
  // Gives null for a type that has no entry yet. The map keeps entries from earlier imports too,
  // so a hit doesn't prove that the latest import wrote the entry.
  DIE *entry_of(TYPE *t) {
    auto it = x.entry_by_type.find(t);
    return it != x.entry_by_type.end() ? it->second : nullptr;
  }
  // A missing attribute gives a number no test expects, so a comparison fails with a readable
  // value and nothing is read through a null pointer. To test that an attribute is absent, use
  // has() instead.
  uint32_t number(DIE *d, int code) {
    TEST_ATTR *a = w.find_attr(d, code);
    return a != nullptr ? static_cast<uint32_t>(a->value) : 0xdeadbeef;
  }
  bool has(DIE *d, int code) { return w.find_attr(d, code) != nullptr; }
  TEST_DWARF w;
  PKG pkg;
  TYPE_EXCHANGE<TEST_DWARF> x;
};

TEST_F(TypeImport, QualifierChains) {
  TYPE *cvi = pkg->mk_qualified(pkg->t_int, TQ_CONST | TQ_VOLATILE);
  DIE *top = import({cvi});
  std::vector<DIE *> entries = w.children(top);
  // One TYPE with two qualifiers needs two entries, volatile outside and const inside, and int
  // makes the third. The map leads from the qualified type to the outermost entry of the chain.
  ASSERT_EQ(entries.size(), 3u);
  DIE *vol = entry_of(cvi);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(vol->tag, TAG_volatile_type);
  TEST_ATTR *link = w.find_attr(vol, AT_type);
  // The inner const entry is a mere step of the chain, so the outer one refers to it by entry, not
  // by type. The form is asserted before the cast because it decides what the value points to. The
  // last link, from const to int, names a TYPE again.
  ASSERT_EQ(link->form, FORM_die_ref);
  DIE *cst = reinterpret_cast<DIE *>(link->value);
  EXPECT_EQ(cst->tag, TAG_const_type);
  EXPECT_EQ(w.type_of(cst), pkg->t_int);
  DIE *int_entry = entry_of(pkg->t_int);
  ASSERT_NE(int_entry, nullptr);
  EXPECT_EQ(int_entry->tag, TAG_base_type);
  EXPECT_EQ(entries[0], int_entry) << "referred types come first";
}

TEST_F(TypeImport, VoidPointers) {
  TYPE *cvoid = pkg->mk_qualified(pkg->t_void, TQ_CONST);
  TYPE *cvp = pkg->mk_ptr(cvoid);
  import({pkg->t_void_ptr, cvp});
  DIE *vp = entry_of(pkg->t_void_ptr);
  // Void has no entry of its own to refer to: the type attribute is simply left out. For a pointer
  // to const void the same omission moves one step inward, to the const entry, while the pointer
  // does name the qualified type.
  EXPECT_FALSE(has(vp, AT_type));
  EXPECT_EQ(number(vp, AT_address_class), 32u);
  DIE *p = entry_of(cvp);
  EXPECT_EQ(w.type_of(p), cvoid);
  DIE *chain = entry_of(cvoid);
  EXPECT_EQ(chain->tag, TAG_const_type);
  EXPECT_FALSE(has(chain, AT_type));
}

// A typedef of void keeps its name where it is pointed to or qualified: the pointer and the chain
// name the typedef (a read would otherwise give `void *` for `V *`, `const void` for `const V`).
TEST_F(TypeImport, PointersToATypedefOfVoidNameTheTypedef) {
  TYPE *v = pkg->mk_typedef("V", false, pkg->t_void, 0);
  TYPE *vp = pkg->mk_ptr(v);
  // Covers the second path on which the name could be lost. The first pointer leads straight to
  // the typedef, while this one reaches it through a const entry, which must name V and not omit
  // its type as it would for plain void.
  TYPE *cv = pkg->mk_qualified(v, TQ_CONST);
  TYPE *cvp = pkg->mk_ptr(cv);
  import({vp, cvp});
  EXPECT_EQ(w.type_of(entry_of(vp)), v);
  DIE *chain = entry_of(cv);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->tag, TAG_const_type);
  EXPECT_EQ(w.type_of(chain), v);
  DIE *typedef_entry = entry_of(v);
  ASSERT_NE(typedef_entry, nullptr);
  EXPECT_EQ(w.string_of(typedef_entry, AT_name), "V");
}

TEST_F(TypeImport, ArraysOfArrays) {
  // Two nested array types are written as one array entry with two subranges, the outer dimension
  // first. The counts 2 and 3 become the upper bounds 1 and 2, the element type is int itself, and
  // the size is 2 * 3 * 4 = 24 bytes.
  TYPE *grid = pkg->mk_array_of(pkg->mk_array_of(pkg->t_int, false, 3, true), false, 2, true);
  import({grid});
  DIE *a = entry_of(grid);
  EXPECT_EQ(a->tag, TAG_array_type);
  EXPECT_EQ(w.type_of(a), pkg->t_int);
  EXPECT_EQ(number(a, AT_byte_size), 24u);
  EXPECT_EQ(number(a, AT_language), static_cast<uint32_t>(LANG_C));
  std::vector<DIE *> dims = w.children(a);
  ASSERT_EQ(dims.size(), 2u);
  EXPECT_EQ(number(dims[0], AT_upper_bound), 1u);
  EXPECT_EQ(number(dims[1], AT_upper_bound), 2u);
  // An open array keeps its one subrange entry, which marks the dimension, but neither a bound nor
  // a byte size can be given. The comparison at the end asks the package for const short again and
  // relies on getting the same object for the same request.
  TYPE *open = pkg->mk_open_array(pkg->mk_qualified(pkg->t_short, TQ_CONST), false);
  import({open});
  DIE *o = entry_of(open);
  EXPECT_FALSE(has(o, AT_byte_size));
  EXPECT_FALSE(has(w.children(o)[0], AT_upper_bound));
  EXPECT_EQ(w.type_of(o), pkg->mk_qualified(pkg->t_short, TQ_CONST));
}

TEST_F(TypeImport, RecordsBitFieldsAndNames) {
  TYPE *s = pkg->mk_struct("Bits", 64, 32, true);
  s->add_data_member("head", pkg->t_int, ACC_PUBLIC, 0, false, 32);
  // Bit 37 is split for the entry into a byte location and a rest: the int that holds it starts at
  // bit 32, which is byte 4, and 37 - 32 leaves a bit offset of 5. The export joins the two parts
  // again as 4 * 8 + 5.
  s->add_data_member("flags", pkg->t_int, ACC_PROTECTED, 37, true, 3);
  s->add_static_member("count", pkg->t_int, ACC_PRIVATE);
  // Ends the building of the type: members are added before this call, and the type is used after
  // it. It receives the address of the pointer, so the lines below must go on with s and not with
  // a copy taken earlier.
  pkg->type_frozen(&s);
  TYPE *anon = make_record(*pkg, K_UNION, nullptr, {{"u", pkg->t_int}});
  // Given only a name and no size, the class stays incomplete. It is written as a declaration
  // without children, which an export reads back as an incomplete type.
  TYPE *decl = pkg->mk_class("Later");
  pkg->type_frozen(&decl);
  import({s, anon, decl});
  DIE *e = entry_of(s);
  EXPECT_EQ(e->tag, TAG_structure_type);
  EXPECT_EQ(w.string_of(e, AT_name), "Bits");
  EXPECT_EQ(number(e, AT_byte_size), 8u);
  std::vector<DIE *> members = w.children(e);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(w.string_of(members[1], AT_name), "flags");
  EXPECT_EQ(w.string_of(members[1], AT_symbol_name), "flags");
  EXPECT_EQ(number(members[1], AT_bit_offset), 5u);
  EXPECT_EQ(number(members[1], AT_bit_size), 3u);
  EXPECT_EQ(w.loc_expr(w.find_attr(members[1], AT_data_member_location), 0), 4u);
  EXPECT_EQ(number(members[1], AT_accessibility), 2u);
  EXPECT_EQ(w.loc_expr(w.find_attr(members[0], AT_data_member_location), 0), 0u);
  // A static member has no place in the record, so it is written without a location and marked as
  // an external declaration. It follows the data members.
  EXPECT_EQ(number(members[2], AT_declaration), 1u);
  EXPECT_EQ(number(members[2], AT_external), 1u);
  EXPECT_FALSE(has(members[2], AT_data_member_location));
  EXPECT_FALSE(has(entry_of(anon), AT_name)) << "generated names are not written";
  EXPECT_EQ(w.string_of(w.children(entry_of(anon))[0], AT_name), "u");
  DIE *later = entry_of(decl);
  EXPECT_EQ(number(later, AT_declaration), 1u);
  EXPECT_EQ(w.children(later).size(), 0u);
}

TEST_F(TypeImport, BaseTypesWiderThanTheirBits) {
  import({pkg->t_long, pkg->t_uchar, pkg->t_double, pkg->t_bool});
  // This package's long has 40 significant bits in 8 bytes of storage. Size and storage differ, so
  // both are written, with 64 - 40 = 24 as the bit offset. Types that fill their storage, such as
  // unsigned char, get the byte size alone.
  DIE *l = entry_of(pkg->t_long);
  EXPECT_EQ(w.string_of(l, AT_name), "long");
  EXPECT_EQ(number(l, AT_encoding), 5u);
  EXPECT_EQ(number(l, AT_byte_size), 8u);
  EXPECT_EQ(number(l, AT_bit_size), 40u);
  EXPECT_EQ(number(l, AT_bit_offset), 24u);
  DIE *uc = entry_of(pkg->t_uchar);
  EXPECT_EQ(number(uc, AT_encoding), 8u);
  EXPECT_EQ(number(uc, AT_byte_size), 1u);
  EXPECT_FALSE(has(uc, AT_bit_size));
  EXPECT_EQ(number(entry_of(pkg->t_double), AT_encoding), 4u);
  EXPECT_EQ(number(entry_of(pkg->t_bool), AT_encoding), 2u);
}

TEST_F(TypeImport, EachTypeOnce) {
  TYPE *p = pkg->mk_ptr(pkg->t_int);
  DIE *first = import({p});
  EXPECT_EQ(w.children(first).size(), 2u);
  // Imports again with no new type marked. The empty result shows that the exchange remembers
  // across calls what it has written; without that, each later import would add a second entry for
  // the same type.
  DIE *again = x.tp_import_all();
  EXPECT_EQ(w.children(again).size(), 0u) << "imported types are not written again";
  TYPE *pp = pkg->mk_ptr(p);
  DIE *more = import({pp});
  ASSERT_EQ(w.children(more).size(), 1u);
  // The new pointer still names p, whose entry came from the first call. References between the
  // results of separate imports are by type, so they hold although the entries lie under different
  // parents.
  EXPECT_EQ(w.type_of(w.children(more)[0]), p);
}

// A function type says whether it is prototyped: DW_AT_prototyped (a flag) on the subroutine type
// of a prototyped one, none on one that is not.
TEST_F(TypeImport, SubroutineTypesSayWhetherTheyArePrototyped) {
  TYPE *proto = make_function(*pkg, pkg->t_int, false, true, {pkg->t_short});
  // Differs from the first function in the prototyped argument and has no parameters. The missing
  // attribute, not a flag of value 0, is what says "not prototyped", so a plain test for its
  // presence is enough to tell the two apart.
  TYPE *old_style = make_function(*pkg, pkg->t_int, false, false, {});
  import({proto, old_style});
  DIE *p = entry_of(proto);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tag, TAG_subroutine_type);
  TEST_ATTR *flag = w.find_attr(p, AT_prototyped);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->form, FORM_flag);
  EXPECT_EQ(flag->value, 1u);
  EXPECT_EQ(w.type_of(w.children(p)[0]), pkg->t_short);
  DIE *o = entry_of(old_style);
  ASSERT_NE(o, nullptr);
  EXPECT_FALSE(has(o, AT_prototyped));
}

TEST_F(TypeImport, ClassesWithMemberFunctions) {
  TYPE *k = pkg->mk_class("K", 32, 32, true);
  // The pointer is made before the class has members because "self" needs it. The import meets K
  // again through this pointer while K is being written, and must then refer to the class instead
  // of entering it a second time.
  TYPE *kp = pkg->mk_ptr(k);
  k->add_base_class(make_record(*pkg, K_CLASS, "B", {}), 0, ACC_PROTECTED, true);
  k->add_data_member("self", kp, ACC_PRIVATE, 0, false, 32);
  TP_MEMBER_FUNC *pure = k->add_member_func("f__1KFv", make_function(*pkg, pkg->t_void, true, true, {}), ACC_PUBLIC);
  // Both flags are set, as the export does for a pure virtual function. In the entry they become
  // the single virtuality 2, while the virtual base class further up is written with 1.
  pure->pure_virtual = pure->is_virtual = true;
  pure->vtable_loc = 2;
  // The last argument asks for an ellipsis. It becomes an entry for unspecified parameters after
  // the one for int, so this function has two children though it has one real parameter.
  TP_MEMBER_FUNC *plain = k->add_member_func("g__1KFi", make_function(*pkg, pkg->t_int, true, true, {pkg->t_int}, true), ACC_PUBLIC);
  plain->external = true;
  k->add_friend(pkg->t_int);
  pkg->type_frozen(&k);
  import({k});
  DIE *e = entry_of(k);
  std::vector<DIE *> c = w.children(e);
  // The order is fixed: base class, data member, the two member functions, friend. The checks
  // below pick entries by position, so a kind of member added to this test would shift their
  // indexes.
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0]->tag, TAG_inheritance);
  EXPECT_EQ(number(c[0], AT_virtuality), 1u);
  EXPECT_EQ(number(c[0], AT_accessibility), 2u);
  EXPECT_EQ(c[1]->tag, TAG_member);
  EXPECT_EQ(w.type_of(c[1]), kp) << "a class that points to itself ends the recursion";
  EXPECT_EQ(c[2]->tag, TAG_subprogram);
  EXPECT_EQ(w.string_of(c[2], AT_name), w.simple_name("f__1KFv")) << "the display form";
  EXPECT_EQ(w.string_of(c[2], AT_symbol_name), "f__1KFv");
  EXPECT_EQ(number(c[2], AT_virtuality), 2u);
  EXPECT_EQ(w.loc_expr(w.find_attr(c[2], AT_vtable_elem_location), 0), 2u);
  // The function returns void, and that shows as an absent type attribute. In the same way
  // external is written only where it is set, as on the second function.
  EXPECT_FALSE(has(c[2], AT_type));
  EXPECT_FALSE(has(c[2], AT_external));
  EXPECT_EQ(w.type_of(c[3]), pkg->t_int);
  EXPECT_EQ(number(c[3], AT_external), 1u);
  std::vector<DIE *> params = w.children(c[3]);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1]->tag, TAG_unspecified_parameters);
  EXPECT_EQ(c[4]->tag, TAG_friend);
  EXPECT_EQ(w.type_of(c[4], AT_friend), pkg->t_int);
  // Member functions can also be looked up by symbol name, and the map must lead to the very entry
  // under the class. The pointer type checked next was never marked by the test; it has an entry
  // only because the member "self" uses it.
  EXPECT_EQ(x.entry_by_mfunc_name.at("g__1KFi"), c[3]);
  EXPECT_NE(entry_of(kp), nullptr);
}

// A fixed-point type has no counterpart among the entries, and marking one as needed ends the
// program with exit code 1 instead of leaving it out silently. Everything is built inside the
// statement, since that runs in the process that is to exit.
TEST(TypeImportDeathTest, FixedPointHasNoEntry) {
  EXPECT_EXIT(
      {
        TEST_DWARF w;
        PKG pkg = new_package();
        TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
        pkg->mk_fixed(pkg->t_short, 15)->set_needed(true);
        x.tp_import_all();
      },
      ::testing::ExitedWithCode(1), "DW_DIE::tp_import_one_type: Failed to import TYPE node");
}

TEST_F(TypeImport, MarkingHelpers) {
  TYPE *s = make_record(*pkg, K_STRUCT, "M", {{"p", pkg->mk_ptr(pkg->t_double)}});
  TYPE *f = make_function(*pkg, pkg->t_void, false, true, {s});
  // The mark spreads from the function to its parameter, on to the struct's member, the pointer
  // and finally double. Int is reached by nothing here and stays unmarked. Asking for the pointer
  // to double again gives the same object, so its mark can be read that way.
  TYPE_EXCHANGE<TEST_DWARF>::mark_needed(f);
  EXPECT_TRUE(f->needed());
  EXPECT_TRUE(s->needed());
  EXPECT_TRUE(pkg->mk_ptr(pkg->t_double)->needed());
  EXPECT_TRUE(pkg->t_double->needed());
  EXPECT_FALSE(pkg->t_int->needed());
  TYPE *td = pkg->mk_typedef("Named", false, pkg->t_int);
  TYPE *e = pkg->mk_enum("Lone", pkg->t_uint);
  pkg->type_frozen(&e);
  // Marks the named types below the root and doesn't follow them: the typedef and the enumeration
  // get the mark, but int, the typedef's target, does not. It is enough to mark the name, because
  // an import also writes what a needed type refers to.
  TYPE_EXCHANGE<TEST_DWARF>::mark_named_types(tp_root());
  EXPECT_TRUE(td->needed());
  EXPECT_TRUE(e->needed());
  EXPECT_FALSE(pkg->t_int->needed());
}

// Definitions of member functions and of static data members without symbol names (as other tool
// chains write them) name their declarations through the records they were read with. Class K is
// defined alike in two units, so the second unit's K is merged into the first's, whose entry holds
// the declarations; the second unit defines only static members, so nothing makes an entry of its
// K: its definitions name the declarations at the same places of the first K's entry. Class D is
// only declared, in the second unit, holding the members that unit defines: it is written with
// those declarations, however little else names it.
TEST(TypeDefinitions, NameTheDeclarationsOfTheirMembers) {
  TEST_DWARF w;
  PKG pkg = new_package();
  TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
  DIE *roots[2], *cus[2];
  std::vector<DIE *> defs;  // f(short) of the first unit; s and count of the second; D's g and total
  for (int k = 0; k < 2; ++k) {
    roots[k] = w.unit(k == 0 ? "a.cpp" : "b.cpp", LANG_CPLUSPLUS, &cus[k]);
    DIE *i = w.entry(cus[k], TAG_base_type, {{AT_name, W::str("int")}, {AT_byte_size, W::num(4)}});
    DIE *sh = w.entry(cus[k], TAG_base_type, {{AT_name, W::str("short")}, {AT_byte_size, W::num(2)}});
    DIE *klass = w.entry(cus[k], TAG_structure_type, {{AT_name, W::str("K")}, {AT_byte_size, W::num(4)}});
    DIE *kp = w.entry(cus[k], TAG_pointer_type, {{AT_type, W::ref(klass)}});
    w.entry(klass, TAG_member, {{AT_name, W::str("x")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
    DIE *count = w.entry(klass, TAG_member, {{AT_name, W::str("count")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()}});
    // Two overloads that share a name and have no symbol name, with only the second parameter to
    // tell them apart. The first unit defines the short one, so a match by name alone could pick
    // the wrong declaration.
    DIE *f[2];
    for (int n = 0; n < 2; ++n) {
      f[n] = w.entry(klass, TAG_subprogram, {{AT_name, W::str("f")}, {AT_declaration, W::flag()}});
      w.entry(f[n], TAG_formal_parameter, {{AT_type, W::ref(kp)}});
      w.entry(f[n], TAG_formal_parameter, {{AT_type, W::ref(n == 0 ? i : sh)}});
    }
    DIE *st = w.entry(klass, TAG_subprogram, {{AT_name, W::str("s")}, {AT_declaration, W::flag()}});
    w.entry(st, TAG_formal_parameter, {{AT_type, W::ref(i)}});
    // The first unit stops after its one definition, which ends up at index 0 of defs. The second
    // unit adds s, count, g and total in that order as 1 to 4, and the checks below use those
    // numbers.
    if (k == 0) {
      defs.push_back(w.entry(cus[k], TAG_subprogram, {{AT_specification, W::ref(f[1])}}));
      continue;
    }
    defs.push_back(w.entry(cus[k], TAG_subprogram, {{AT_specification, W::ref(st)}}));
    defs.push_back(w.entry(cus[k], TAG_variable, {{AT_specification, W::ref(count)}}));
    DIE *d = w.entry(cus[k], TAG_structure_type, {{AT_name, W::str("D")}, {AT_declaration, W::flag()}});
    DIE *g = w.entry(d, TAG_subprogram, {{AT_name, W::str("g")}, {AT_declaration, W::flag()}});
    w.entry(g, TAG_formal_parameter, {{AT_type, W::ref(i)}});
    DIE *total = w.entry(d, TAG_member, {{AT_name, W::str("total")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()}});
    defs.push_back(w.entry(cus[k], TAG_subprogram, {{AT_specification, W::ref(g)}}));
    defs.push_back(w.entry(cus[k], TAG_variable, {{AT_specification, W::ref(total)}}));
  }
  x.export_types({roots[0], roots[1]});
  std::vector<TP_MFUNC_PAIR *> pairs;
  for (DIE *def : defs) {
    TEST_ATTR *spec = w.find_attr(def, AT_specification);
    // Holds for the two variables as well: a definition of a static data member gets the same kind
    // of pair as that of a member function. The form is asserted for each definition before its
    // value is taken as a pointer.
    ASSERT_EQ(spec->form, FORM_mfunc_ref);
    pairs.push_back(reinterpret_cast<TP_MFUNC_PAIR *>(spec->value));
  }
  // The owner is the record as its own unit gave it, while cls is the record it was merged into.
  // For the second unit's K the two differ, and a definition has to be led from the one to the
  // other to find an entry.
  TYPE *k1 = pairs[0]->owner, *k2 = pairs[1]->owner, *d = pairs[3]->owner;
  ASSERT_TRUE(k1->is_complete());
  EXPECT_NE(k2, k1);
  EXPECT_EQ(pairs[1]->cls, k1) << "the second unit's K merged into the first's";
  EXPECT_FALSE(d->is_complete());
  // Marking runs over the exported units and comes before the import, which writes needed types
  // only. The second K gets no entry, so its definitions can be resolved only through the first
  // K's entry.
  for (DIE *root : roots) x.mark_used_types(root);
  x.tp_import_all();
  EXPECT_EQ(x.entry_by_type.count(k2), 0u);
  ASSERT_EQ(x.entry_by_type.count(k1), 1u);
  const std::vector<DIE *> k_members = w.children(x.entry_by_type[k1]);
  ASSERT_EQ(k_members.size(), 5u);  // x, count, f(int), f(short), s
  // The members are written as data, static, then functions, so f(short) is at index 3. Its first
  // parameter is the pointer to K, and the second, at index 1, shows that the right overload was
  // chosen.
  EXPECT_EQ(x.declaration_entry(pairs[0]), k_members[3]);
  EXPECT_EQ(w.type_of(w.children(k_members[3])[1]), pkg->t_short);
  EXPECT_EQ(x.declaration_entry(pairs[1]), k_members[4]);
  EXPECT_EQ(w.string_of(k_members[4], AT_name), "s");
  EXPECT_EQ(x.declaration_entry(pairs[2]), k_members[1]);
  EXPECT_EQ(w.string_of(k_members[1], AT_name), "count");
  // D: incomplete, written with the declarations its unit defines.
  ASSERT_EQ(x.entry_by_type.count(d), 1u);
  DIE *d_entry = x.entry_by_type[d];
  EXPECT_NE(w.find_attr(d_entry, AT_declaration), nullptr);
  const std::vector<DIE *> d_members = w.children(d_entry);
  // The unit gave g before total, but static members are written ahead of member functions, so
  // their places are swapped. The pairs must still lead to the right entries, which rules out
  // matching by the position in the source.
  ASSERT_EQ(d_members.size(), 2u);  // total, g
  EXPECT_EQ(x.declaration_entry(pairs[3]), d_members[1]);
  EXPECT_EQ(w.string_of(d_members[1], AT_name), "g");
  EXPECT_EQ(x.declaration_entry(pairs[4]), d_members[0]);
  EXPECT_EQ(w.string_of(d_members[0], AT_name), "total");
}

// Turns the in-memory references of a tree into section offsets, as finalization does.
void resolve_refs(TEST_DWARF &w, TYPE_EXCHANGE<TEST_DWARF> &x, DIE *d) {
  for (DIE *c = d->first_child; c != nullptr; c = c->sibling) resolve_refs(w, x, c);
  for (TEST_ATTR *a = d->first_attr; a != nullptr; a = a->next) {
    if (a->form == FORM_type_ref) {
      auto it = x.entry_by_type.find(reinterpret_cast<TYPE *>(a->value));
      ASSERT_NE(it, x.entry_by_type.end());
      w.set_value(a, FORM_ref_addr, it->second->offset);
    } else if (a->form == FORM_die_ref) {
      w.set_value(a, FORM_ref_addr, reinterpret_cast<DIE *>(a->value)->offset);
    }
  }
}

// A unit exported into a package, the types it needs written back into it (`written` looks at
// the exchange that wrote them), and exported again into a second package; `exported` looks at
// what each export made.
template <class EXPORTED, class WRITTEN>
void round_trip(TEST_DWARF &w, DIE *root, DIE *cu, EXPORTED exported, WRITTEN written) {
  {
    // The first package lives only within this block, so everything that needs its types has to
    // happen inside. After the last step the tree refers to types by offset alone and can be read
    // by a second exchange that knows nothing of the first.
    PKG pkg = new_package();
    TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
    x.export_types({root});
    exported();
    // Must follow the export, when the variables name package types, and precede the import, which
    // writes marked types only. A type that nothing in the unit uses isn't carried into the second
    // pass.
    x.mark_used_types(root);
    DIE *types = x.tp_import_all();
    written(x);
    // The written entries are moved below the compile unit, where the second export looks for
    // them, as the original type entries were removed by the first. Only then are the references
    // in the whole tree turned into offsets.
    w.adopt_children(cu, types);
    resolve_refs(w, x, root);
  }
  PKG pkg = new_package();
  TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
  x.export_types({root});
  // The same callback runs on both results, so it has to reach the types through entries that
  // survive, such as variables, and not through type entries, which are replaced in between.
  exported();
}

TEST(TypeRoundTrip, ExportImportExportPrintsAlike) {
  TEST_DWARF w;
  DIE *cu;
  DIE *root = w.unit("r.c", LANG_C, &cu);
  DIE *i = w.entry(cu, TAG_base_type, {{AT_name, W::str("int")}, {AT_byte_size, W::num(4)}});
  DIE *c = w.entry(cu, TAG_base_type, {{AT_name, W::str("unsigned char")}, {AT_byte_size, W::num(1)}});
  DIE *s = w.entry(cu, TAG_structure_type, {{AT_name, W::str("Node")}, {AT_byte_size, W::num(12)}});
  DIE *sp = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(s)}, {AT_address_class, W::num(32)}});
  DIE *ci = w.entry(cu, TAG_const_type, {{AT_type, W::ref(i)}});
  DIE *arr = w.entry(cu, TAG_array_type, {{AT_type, W::ref(c)}});
  w.entry(arr, TAG_subrange_type, {{AT_upper_bound, W::num(3)}});
  w.entry(s, TAG_member, {{AT_symbol_name, W::str("next")}, {AT_type, W::ref(sp)}, {AT_data_member_location, W::loc(0)}, {AT_accessibility, W::num(1)}});
  w.entry(s, TAG_member, {{AT_symbol_name, W::str("key")}, {AT_type, W::ref(ci)}, {AT_data_member_location, W::loc(4)}, {AT_accessibility, W::num(1)}});
  w.entry(s, TAG_member, {{AT_symbol_name, W::str("tag")}, {AT_type, W::ref(arr)}, {AT_data_member_location, W::loc(8)}, {AT_accessibility, W::num(1)}});
  DIE *td = w.entry(cu, TAG_typedef, {{AT_name, W::str("node_t")}, {AT_type, W::ref(s)}});
  DIE *e = w.entry(cu, TAG_enumeration_type, {{AT_name, W::str("Kind")}, {AT_byte_size, W::num(4)}});
  w.entry(e, TAG_enumerator, {{AT_name, W::str("ONE")}, {AT_const_value, W::num(1)}});
  DIE *fn = w.entry(cu, TAG_subroutine_type, {{AT_type, W::ref(sp)}});
  w.entry(fn, TAG_formal_parameter, {{AT_type, W::ref(td)}});
  DIE *fp = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(fn)}, {AT_address_class, W::num(32)}});
  // The three variables keep the types in use and are the handles by which both passes find them.
  // Between them they reach the typedef and its struct, the enumeration, and the pointer to a
  // function.
  DIE *v1 = w.entry(cu, TAG_variable, {{AT_name, W::str("head")}, {AT_type, W::ref(td)}});
  DIE *v2 = w.entry(cu, TAG_variable, {{AT_name, W::str("kind")}, {AT_type, W::ref(e)}});
  DIE *v3 = w.entry(cu, TAG_variable, {{AT_name, W::str("walk")}, {AT_type, W::ref(fp)}});

  std::vector<std::string> before;
  std::vector<std::string> after;
  {
    PKG pkg = new_package();
    TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
    x.export_types({root});
    // The types are kept as text because they belong to a package that ends with this block, and a
    // second package makes other objects. Equal text is therefore the measure of equality between
    // the passes.
    for (DIE *v : {v1, v2, v3}) before.push_back(to_text(w.type_of(v), true, false));
    x.mark_used_types(root);
    DIE *types = x.tp_import_all();
    w.adopt_children(cu, types);
    resolve_refs(w, x, root);
  }
  {
    PKG pkg = new_package();
    TYPE_EXCHANGE<TEST_DWARF> x(w, *pkg);
    x.export_types({root});
    for (DIE *v : {v1, v2, v3}) after.push_back(to_text(w.type_of(v), true, false));
    TYPE *node = w.type_of(v1)->aliased_type();
    ASSERT_EQ(node->data_members().count(), 3);
    EXPECT_EQ(node->find_member("tag")->bit_offset, 64);
    EXPECT_EQ(node->find_member("key")->access, ACC_PUBLIC);
  }
  EXPECT_EQ(before, after);
  // Offsets in this text are in bits: the byte locations 0, 4 and 8 appear as 0, 32 and 64. The
  // array of upper bound 3 prints with its count, 4. The fixed text also guards against both
  // passes being wrong in the same way.
  EXPECT_EQ(before[0], "node_t[struct Node \n"
                       "   next            off:  0  (struct Node *)\n"
                       "   key             off: 32  (const int)\n"
                       "   tag             off: 64  (unsigned char[4])]");
  EXPECT_EQ(before[2], "struct Node *(*)()");
}

// Members as compilers that write no symbol names give them: named by DW_AT_name alone. The
// package keeps each name as the source gives it, writes it back as DW_AT_name as it stands (a
// symbol name "_next" would be shown as "next") with no symbol name, and the entries written
// export again to the same members.
TEST(TypeRoundTrip, MembersNamedBySourceNamesOnly) {
  TEST_DWARF w;
  DIE *cu;
  DIE *root = w.unit("m.cpp", LANG_CPLUSPLUS, &cu);
  DIE *i = w.entry(cu, TAG_base_type, {{AT_name, W::str("int")}, {AT_byte_size, W::num(4)}});
  DIE *s = w.entry(cu, TAG_structure_type, {{AT_name, W::str("S")}, {AT_byte_size, W::num(8)}});
  DIE *sp = w.entry(cu, TAG_pointer_type, {{AT_type, W::ref(s)}, {AT_address_class, W::num(32)}});
  w.entry(s, TAG_member, {{AT_name, W::str("_next")}, {AT_type, W::ref(sp)}, {AT_data_member_location, W::loc(0)}});
  w.entry(s, TAG_member, {{AT_name, W::str("__count")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(4)}});
  w.entry(s, TAG_member, {{AT_name, W::str("limit")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()}});
  DIE *get = w.entry(s, TAG_subprogram, {{AT_name, W::str("get")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()}});
  w.entry(get, TAG_formal_parameter, {{AT_type, W::ref(sp)}});
  // Where both are given, the symbol name is the member's name.
  w.entry(s, TAG_member, {{AT_name, W::str("x")}, {AT_symbol_name, W::str("_x")}, {AT_type, W::ref(i)},
                          {AT_data_member_location, W::loc(8)}});
  DIE *v = w.entry(cu, TAG_variable, {{AT_name, W::str("v")}, {AT_type, W::ref(s)}});

  // Run on the result of each export. The suffix puts the origin of each name into the compared
  // text, so a name that is right but taken from the wrong attribute fails too. An assertion that
  // fails in here ends only this function, not the test.
  auto check_record = [](TYPE *t) {
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->is_csu());
    std::vector<std::string> names;
    for (TP_DATA_MEMBER *m = t->data_members().head; m != nullptr; m = m->next)
      names.push_back(m->name + (m->source_name ? "" : " (symbol)"));
    EXPECT_EQ(names, (std::vector<std::string>{"_next", "__count", "_x (symbol)"}));
    ASSERT_EQ(t->static_members().count(), 1);
    EXPECT_EQ(t->static_members().head->name, "limit");
    EXPECT_TRUE(t->static_members().head->source_name);
    ASSERT_EQ(t->member_funcs().count(), 1);
    EXPECT_EQ(t->member_funcs().head->name, "get");
    EXPECT_TRUE(t->member_funcs().head->source_name);
  };
  round_trip(
      w, root, cu, [&] { check_record(w.type_of(v)); },
      [&](TYPE_EXCHANGE<TEST_DWARF> &x) {
        std::vector<DIE *> c = w.children(x.entry_by_type.at(w.type_of(v)));
        ASSERT_EQ(c.size(), 5u);
        // The order written is data members, static members, member functions, so "x" moves ahead
        // of "limit" although it was read last. It is the one member with a symbol name, "_x", and
        // the name shown is derived from that by dropping the underscore.
        const char *const names[] = {"_next", "__count", "x", "limit", "get"};
        for (size_t k = 0; k < c.size(); ++k) {
          SCOPED_TRACE(names[k]);
          EXPECT_EQ(w.string_of(c[k], AT_name), names[k]);
          EXPECT_EQ(w.find_attr(c[k], AT_symbol_name) != nullptr, k == 2) << "only a symbol name read is written";
        }
        EXPECT_EQ(w.string_of(c[2], AT_symbol_name), "_x");
        EXPECT_TRUE(x.entry_by_mfunc_name.empty()) << "a member function without a symbol name is found by none";
      });
}

// Members without DW_AT_accessibility: public in a struct or union, private in a class (also a
// base class named without it), as DWARF has it; written back with the access they were read
// with, and read again alike.
TEST(TypeRoundTrip, AccessWithoutTheAttributeFollowsTheContainer) {
  TEST_DWARF w;
  DIE *cu;
  DIE *root = w.unit("a.cpp", LANG_CPLUSPLUS, &cu);
  DIE *i = w.entry(cu, TAG_base_type, {{AT_name, W::str("int")}, {AT_byte_size, W::num(4)}});
  DIE *s = w.entry(cu, TAG_structure_type, {{AT_name, W::str("S")}, {AT_byte_size, W::num(4)}});
  w.entry(s, TAG_member, {{AT_name, W::str("a")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
  w.entry(s, TAG_member, {{AT_name, W::str("b")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()}});
  DIE *u = w.entry(cu, TAG_union_type, {{AT_name, W::str("U")}, {AT_byte_size, W::num(4)}});
  w.entry(u, TAG_member, {{AT_name, W::str("u")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(0)}});
  DIE *k = w.entry(cu, TAG_class_type, {{AT_name, W::str("K")}, {AT_byte_size, W::num(12)}});
  // The base class S is a struct, but the default follows the record that contains the entry. K is
  // a class, so the base is private, and so are its other members except "open", which states its
  // access.
  w.entry(k, TAG_inheritance, {{AT_type, W::ref(s)}, {AT_data_member_location, W::loc(0)}});
  w.entry(k, TAG_member, {{AT_name, W::str("k")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(4)}});
  w.entry(k, TAG_member, {{AT_name, W::str("open")}, {AT_type, W::ref(i)}, {AT_data_member_location, W::loc(8)},
                          {AT_accessibility, W::num(1)}});
  w.entry(k, TAG_member, {{AT_name, W::str("shared")}, {AT_type, W::ref(i)}, {AT_declaration, W::flag()}});
  w.entry(k, TAG_subprogram, {{AT_name, W::str("f")}, {AT_declaration, W::flag()}});
  std::vector<DIE *> vars;
  // One variable for each record, in the order struct, union, class. They keep the records in use
  // for the import, and their order is the order of the rows in both tables of expected values.
  for (DIE *t : {s, u, k}) vars.push_back(w.entry(cu, TAG_variable, {{AT_name, W::str("v")}, {AT_type, W::ref(t)}}));

  // Per record: the access of its base classes, data members, static members and member functions.
  auto accesses = [&]() {
    std::vector<std::string> out;
    for (DIE *v : vars) {
      TYPE *t = w.type_of(v);
      std::string text = t->class_rec()->name + ":";
      for (TP_BASE_CLASS *b = t->base_classes().head; b != nullptr; b = b->next) text += " base " + std::to_string(b->access);
      for (TP_DATA_MEMBER *m = t->data_members().head; m != nullptr; m = m->next) text += " " + m->name + " " + std::to_string(m->access);
      for (TP_STATIC_MEMBER *m = t->static_members().head; m != nullptr; m = m->next) text += " " + m->name + " " + std::to_string(m->access);
      for (TP_MEMBER_FUNC *m = t->member_funcs().head; m != nullptr; m = m->next) text += " " + m->name + " " + std::to_string(m->access);
      out.push_back(text);
    }
    return out;
  };
  const std::vector<std::string> expected = {"S: a 0 b 0", "U: u 0", "K: base 2 k 2 open 0 shared 2 f 2"};
  round_trip(
      w, root, cu, [&] { EXPECT_EQ(accesses(), expected); },
      [&](TYPE_EXCHANGE<TEST_DWARF> &x) {
        // DW_ACCESS_public 1, DW_ACCESS_private 3.
        const std::vector<std::vector<uint32_t>> want = {{1, 1}, {1}, {3, 3, 1, 3, 3}};
        for (size_t n = 0; n < vars.size(); ++n) {
          std::vector<uint32_t> written;
          for (DIE *c : w.children(x.entry_by_type.at(w.type_of(vars[n])))) {
            TEST_ATTR *a = w.find_attr(c, AT_accessibility);
            // A missing attribute is recorded as 0, a value that no expected row contains. The
            // access must thus be written out for each member, even where it equals the default of
            // the record and the input left it out.
            written.push_back(a != nullptr ? static_cast<uint32_t>(a->value) : 0);
          }
          EXPECT_EQ(written, want[n]) << n;
        }
      });
}

}  // namespace
