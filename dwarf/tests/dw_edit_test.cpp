// Editing entries made in memory: new, copied and moved entries, attributes, tags, siblings and
// shared declarations; digests of sections; type keys and the cycle-safe comparison that merges
// equal types.
#include <gtest/gtest.h>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_section.h"

using namespace DWE;

namespace {

// An editor over an empty file with one new .debug_info section of version 3.
struct BUILT {
  dwtest::MEMFILE file;
  std::unique_ptr<DWARF_EDITOR> editor;
  DW_INFO* info = nullptr;
  BUILT() {
    editor.reset(new DWARF_EDITOR(file.of.get()));
    editor->load();
    editor->set_dwarf_version(3);
    info = editor->new_debug_info(nullptr);
  }
  // A unit with its compile-unit entry (producer text given).
  DW_INFO_DIE* unit(const char* producer = "GNU C 12") {
    DW_INFO_CU* cu = info->new_cu();
    DW_INFO_DIE* root = cu->new_die(nullptr);
    root->set_tag(DW_TAG_compile_unit);
    root->new_attr(DW_AT_producer, AV_STRING, 0, producer);
    return root;
  }
  static DW_INFO_DIE* child(DW_INFO_DIE* parent, uint16_t tag, const char* name = nullptr) {
    DW_INFO_DIE* d = parent->cu()->new_die(parent);
    d->set_tag(tag);
    if (name) d->new_attr(DW_AT_name, AV_STRING, 0, name);
    return d;
  }
};

TEST(Editing, EntriesAttributesAndTags) {
  BUILT b;
  DW_INFO_DIE* root = b.unit();
  DW_INFO_DIE* s = BUILT::child(root, 0x13, "S");
  DW_INFO_DIE* m1 = BUILT::child(s, 0x0D, "a");
  DW_INFO_DIE* m2 = BUILT::child(s, 0x0D, "b");
  EXPECT_EQ(s->children(), m1);
  EXPECT_EQ(m1->next_sib(), m2);
  EXPECT_TRUE(root->modified());
  // A child that has a parent cannot get a second one.
  root->add_child(m1);
  EXPECT_EQ(b.editor->error_code(), 3);
  EXPECT_STREQ(b.editor->error_msg(), "a DIE cannot have more than one parent");
  EXPECT_EQ(m1->parent(), s);
  b.editor->clear_error();
  // Illegal tags and attributes of a GNU unit.
  DW_INFO_DIE* v = BUILT::child(root, DW_TAG_VX_branch);
  EXPECT_EQ(v->tag(), 0);
  EXPECT_STREQ(b.editor->error_msg(), "illegal tag encoding 0x4088 passed to set_tag()");
  b.editor->clear_error();
  EXPECT_EQ(v->new_attr(DW_AT_VX_trampoline, AV_FLAG, 1), nullptr);
  EXPECT_STREQ(b.editor->error_msg(), "illegal attribute encoding \"DW_AT_user_0x2010\" passed to new_attr()");
  // Deleting an attribute keeps the list's ends right.
  DW_INFO_DIE::ATTR* name = nullptr;
  ASSERT_TRUE(s->has_attr(DW_AT_name, &name));
  DW_INFO_DIE::ATTR* size = s->new_attr(0x0B, AV_UCONST, 8);
  s->delete_attr(name);
  EXPECT_EQ(s->attrs(), size);
  s->delete_attr(size);
  EXPECT_EQ(s->attrs(), nullptr);
  // Copies hang their children under the copy only.
  DW_INFO_DIE* copy = root->cu()->copy_die_tree(s, root);
  EXPECT_NE(copy, s);
  EXPECT_STREQ(copy->children()->name(false), "a");
  EXPECT_EQ(copy->children()->parent(), copy);
  EXPECT_EQ(root->cu()->roots().size(), 1u);
  // A second top-level entry makes the digest report.
  b.editor->clear_error();
  root->cu()->new_die(nullptr)->set_tag(0x24);
  b.info->calc_md5();
  EXPECT_STREQ(b.editor->error_msg(), "Root DIE list has more than one member");
}

TEST(Editing, MovingSiblingsAndSharedDeclarations) {
  BUILT b;
  DW_INFO_DIE* root = b.unit();
  DW_INFO_DIE* s = BUILT::child(root, 0x13, "S");
  BUILT::child(s, 0x0D, "a");
  DW_INFO_DIE* t = BUILT::child(root, 0x13, "T");
  DW_INFO_DIE* u = BUILT::child(root, 0x24, "int");
  BUILT::child(t, 0x0D, "x");
  // Siblings: only entries with children get one; the last of them refers to nothing.
  root->cu()->gen_siblings();
  DW_INFO_DIE::ATTR* sib = nullptr;
  ASSERT_TRUE(s->has_attr(DW_AT_sibling, &sib));
  EXPECT_EQ(sib->die(), t);
  ASSERT_TRUE(t->has_attr(DW_AT_sibling, &sib));
  EXPECT_EQ(sib->die(), u);
  EXPECT_FALSE(u->has_attr(DW_AT_sibling));
  EXPECT_FALSE(root->has_attr(DW_AT_sibling));
  // Moving an entry under its own parent keeps its place.
  root->cu()->move_die_tree(t, root);
  EXPECT_EQ(s->next_sib(), t);
  // Moving into another section whose offsets are taken gives new offsets.
  DW_INFO* other = b.editor->new_debug_info("other");
  DW_INFO_DIE* other_root = other->new_cu()->new_die(nullptr);
  other_root->set_tag(DW_TAG_compile_unit);
  DW_INFO_DIE* filler = BUILT::child(other_root, 0x24, "filler");
  ASSERT_EQ(other->die(t->offset()), nullptr);
  const uint32_t taken = filler->offset();
  DW_INFO_DIE* moved = BUILT::child(root, 0x24, "moved");
  while (moved->offset() < taken) moved = BUILT::child(root, 0x24, "moved");
  if (moved->offset() == taken) {
    other_root->cu()->move_die_tree(moved, other_root);
    EXPECT_NE(moved->offset(), taken);
    EXPECT_EQ(other->die(moved->offset()), moved);
    EXPECT_EQ(b.info->die(taken), nullptr);
  }
  // Entries of one shape share one declaration.
  b.editor->new_debug_abbrev(nullptr)->new_table();
  b.info->prepare_for_writing();
  EXPECT_EQ(s->decl(), t->decl());
  EXPECT_NE(s->decl(), u->decl());
}

// Two units holding the same self-referring structure: struct S { struct S* next; int v; }.
struct TWO_UNITS {
  BUILT b;
  DW_INFO_DIE* s[2];
  DW_INFO_DIE* p[2];
  DW_INFO_DIE* i[2];
  explicit TWO_UNITS(const char* second_int = "int", uint64_t second_line = 7) {
    for (int k = 0; k < 2; ++k) {
      DW_INFO_DIE* root = b.unit(k ? "GNU C other" : "GNU C 12");
      i[k] = BUILT::child(root, 0x24, k ? second_int : "int");
      s[k] = BUILT::child(root, 0x13, "S");
      s[k]->new_attr(DW_AT_decl_line, AV_UCONST, k ? second_line : 7);
      p[k] = BUILT::child(root, 0x0F);
      p[k]->new_attr(DW_AT_type, AV_DIEREF, 0, s[k]);
      DW_INFO_DIE* next = BUILT::child(s[k], 0x0D, "next");
      next->new_attr(DW_AT_type, AV_DIEREF, 0, p[k]);
      DW_INFO_DIE* v = BUILT::child(s[k], 0x0D, "v");
      v->new_attr(DW_AT_type, AV_DIEREF, 0, i[k]);
    }
  }
};

TEST(TypeIdentity, RecursiveStructuresCompareEqualAndMerge) {
  TWO_UNITS t;
  EXPECT_STREQ(t.s[0]->type_name(), "13_S");
  EXPECT_STREQ(t.p[0]->type_name(), "f_13_S");
  EXPECT_TRUE(DW_INFO_DIE::type_cmp(t.s[0], t.s[1]));
  EXPECT_EQ(t.s[0]->merged_into(), t.s[1]);
  EXPECT_EQ(t.p[0]->merged_into(), t.p[1]);  // the pointer inside the cycle merges with it
  EXPECT_EQ(t.i[0]->merged_into(), t.i[1]);
  // Equal types of different units merge through the editor (the first one is kept), and
  // references follow.
  TWO_UNITS u;
  EXPECT_EQ(u.b.editor->merge_types(), 0);
  DW_INFO_DIE::ATTR* type = nullptr;
  ASSERT_TRUE(u.p[1]->has_attr(DW_AT_type, &type));
  EXPECT_EQ(type->die(), u.s[0]);
  EXPECT_EQ(u.b.info->die(u.s[1]->offset()), nullptr);  // the duplicate left the section
  EXPECT_EQ(u.b.info->die(u.s[0]->offset()), u.s[0]);
}

TEST(TypeIdentity, WhatMakesTypesDiffer) {
  TWO_UNITS names("long");  // base types named differently are different types
  EXPECT_FALSE(DW_INFO_DIE::type_cmp(names.i[0], names.i[1]));
  EXPECT_FALSE(DW_INFO_DIE::type_cmp(names.s[0], names.s[1]));
  EXPECT_EQ(names.s[0]->merged_into(), nullptr);
  TWO_UNITS lines("int", 99);  // DW_AT_decl_line is not compared
  EXPECT_TRUE(DW_INFO_DIE::type_cmp(lines.s[0], lines.s[1]));
  // An unnamed structure is keyed by its members' names.
  BUILT b;
  DW_INFO_DIE* root = b.unit();
  DW_INFO_DIE* anon = BUILT::child(root, 0x13);
  BUILT::child(anon, 0x0D, "a");
  BUILT::child(anon, 0x0D, "b");
  EXPECT_STREQ(anon->type_name(), "13__a_b");
}

TEST(Digests, WhatChangesASectionsDigest) {
  auto digest = [](const char* producer, uint64_t decl_file, bool padded) {
    BUILT b;
    DW_INFO_DIE* root = b.unit(producer);
    if (padded) BUILT::child(root, 0x24, "pad");
    DW_INFO_DIE* v = BUILT::child(root, DW_TAG_variable, "v");
    v->new_attr(DW_AT_decl_file, AV_UCONST, decl_file);
    b.info->calc_md5();
    MD5sum::digest_t d = b.info->md5().digest();
    return std::string(reinterpret_cast<const char*>(d.bytes), 16);
  };
  const std::string base = digest("GNU C 12", 1, false);
  EXPECT_EQ(digest("another compiler", 1, false), base);  // producers are not fed
  EXPECT_EQ(digest("GNU C 12", 5, false), base);          // nor file numbers
  EXPECT_NE(digest("GNU C 12", 1, true), base);           // but the section's own offsets are
}

}  // namespace
