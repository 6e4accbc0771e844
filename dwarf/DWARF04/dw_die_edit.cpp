// Editing information entries: new, copied and moved entries, attributes and tags, sibling
// attributes, sorting, abbreviation declarations for writing, and references that follow merged
// types or changed file tables.
#include <algorithm>
#include <vector>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace DWE {

// ---------------------------------------------------------------- units

DW_INFO_DIE* DW_INFO_CU::new_die(DW_INFO_DIE* parent) {
  DW_INFO* info = debug_info_m;
  DW_INFO_DIE* d = dw_edit()->adopt_die(new DW_INFO_DIE(this, info->next_offset()));
  d->loaded_m = new DW_INFO_DIE::LOADED_INFO();
  d->loaded_m->flags = DW_INFO_DIE::DIE_MODIFIED;
  info->note_offset(d->offset());
  info->index_die(d);
  if (!parent) {
    roots_m.push_back(d);
  } else {
    parent->add_child(d);
    parent->set_modified();
  }
  return d;
}

namespace {

// An entry that changes units takes its DW_AT_decl_file along: the index is renumbered from the file
// table of the line program of the unit it comes from into that of the unit it goes to (the file
// added there when it is missing). Where either unit has no line program yet (the subsections being
// made get theirs afterwards, and renumber then), the value stays.
void carry_file_ref(DW_INFO_DIE* d, DW_INFO_CU* from, DW_INFO_CU* to) {
  DW_INFO_DIE::ATTR* a = nullptr;
  if (from == to || !d->has_attr(DW_AT_decl_file, &a)) return;
  // The line programs find their units through the units' entries: they are paired now.
  DWARF_EDITOR* editor = to->dw_edit();
  for (unsigned i = 0; i < editor->linenum(); ++i) editor->debug_line(i);
  DW_LINE_CU* old_lines = from->debug_line();
  DW_LINE_CU* new_lines = to->debug_line();
  if (!old_lines || !new_lines || old_lines == new_lines) return;
  d->set_modified();
  a->value = new_lines->import_file(old_lines, a->value);
}

}  // namespace

DW_INFO_DIE* DW_INFO_CU::copy_die(DW_INFO_DIE* source, DW_INFO_DIE* parent) {
  DW_INFO_DIE* c = new_die(parent);
  source->load();
  c->set_tag(source->tag());
  c->loaded_m->refd_section = source->loaded_m->refd_section;
  for (DW_INFO_DIE::ATTR* a = source->attrs(); a; a = a->next) {
    DW_INFO_DIE::ATTR* n = c->alloc_attr();
    n->code = a->code;
    n->form = a->form;
    n->value_class = a->value_class;
    n->value = a->value;
    n->ptr = a->ptr;
    n->symbol = a->symbol;
    n->symbol_known = a->symbol_known;
    if (a->expr_dies) n->expr_dies = new std::vector<DW_INFO_DIE*>(*a->expr_dies);
    // Blocks and lists belong to their attribute: the copy gets its own.
    if (DATA_MAP* b = a->block()) n->ptr = new DATA_MAP(*b);
    if (DW_LOC_LIST* l = a->list()) n->ptr = l->copy();
  }
  carry_file_ref(c, source->cu(), this);
  return c;
}

namespace {

// Whether `d` is `tree` or lies in its subtree.
bool in_subtree(const DW_INFO_DIE* d, const DW_INFO_DIE* tree) {
  for (; d; d = d->parent())
    if (d == tree) return true;
  return false;
}

}  // namespace

DW_INFO_DIE* DW_INFO_CU::copy_die_tree(DW_INFO_DIE* source, DW_INFO_DIE* parent) {
  // A copy hung inside its source would be copied again while the source's children are walked.
  if (in_subtree(parent, source)) {
    dw_edit()->set_error(DWE_ILLEGAL, "a DIE cannot be copied under itself or one of its descendants");
    return nullptr;
  }
  DW_INFO_DIE* c = copy_die(source, parent);
  for (DW_INFO_DIE* child = source->children(); child; child = child->next_sib()) copy_die_tree(child, c);
  return c;
}

void DW_INFO_CU::adopt_stale_die(DW_INFO_DIE* die) { die->cu_m = this; }

DW_INFO_DIE* DW_INFO_CU::move_die_tree(DW_INFO_DIE* die, DW_INFO_DIE* new_parent) {
  // An entry under itself would be its own ancestor, cut off from its unit.
  if (in_subtree(new_parent, die)) {
    dw_edit()->set_error(DWE_ILLEGAL, "a DIE cannot be moved under itself or one of its descendants");
    return nullptr;
  }
  // Every entry is read first, as for a deletion: one read later would find its references to
  // entries by the offsets the move takes from them.
  DWARF_EDITOR* editor = dw_edit();
  for (unsigned i = 0; i < editor->infonum(); ++i) editor->debug_info(i)->load_all_dies_into_mem();
  DW_INFO* from = die->debug_info();
  from->unindex_die(die);
  die->set_modified();
  carry_file_ref(die, die->cu_m, this);
  die->cu_m = this;
  DW_INFO* to = debug_info_m;
  if (to->die(die->offset())) die->offset_m = to->next_offset();
  to->note_offset(die->offset());
  to->index_die(die);
  if (!new_parent || new_parent != die->parent()) {
    die->make_orphan();
    if (!new_parent) {
      roots_m.push_back(die);
    } else {
      new_parent->add_child(die);
      new_parent->set_modified();
    }
  }
  for (DW_INFO_DIE* c = die->children(); c; c = c->next_sib()) move_die_tree(c, die);
  return die;
}

void DW_INFO_CU::remove_root(DW_INFO_DIE* die) {
  roots_m.erase(std::remove(roots_m.begin(), roots_m.end(), die), roots_m.end());
}

void DW_INFO_CU::gen_siblings() {
  for (size_t i = 0; i < roots_m.size(); ++i) {
    DW_INFO_DIE* d = roots_m[i];
    DW_INFO_DIE::ATTR* a = nullptr;
    if (d->has_attr(DW_AT_sibling, &a)) d->delete_attr(a);
    if (!d->children()) continue;
    if (i + 1 < roots_m.size()) d->new_attr(DW_AT_sibling, AV_DIEREF, 0, roots_m[i + 1]);
    d->gen_child_siblings();
  }
}

void DW_INFO_CU::relink_siblings() {
  std::vector<DW_INFO_DIE*> stack(roots_m.rbegin(), roots_m.rend());
  while (!stack.empty()) {
    DW_INFO_DIE* d = stack.back();
    stack.pop_back();
    DW_INFO_DIE::ATTR* sibling = nullptr;
    if (d->has_attr(DW_AT_sibling, &sibling)) {
      DW_INFO_DIE* next = d->next_sib();
      if (!d->parent()) {
        // After the last top-level entry comes the end of the unit, which no reference names.
        auto it = std::find(roots_m.begin(), roots_m.end(), d);
        next = it + 1 < roots_m.end() ? *(it + 1) : nullptr;
        if (!next) {
          d->delete_attr(sibling);
          sibling = nullptr;
        }
      }
      if (sibling) d->new_attr(DW_AT_sibling, AV_DIEREF, 0, next);
    }
    for (DW_INFO_DIE* c = d->last_child(); c; c = c->prev_sib()) stack.push_back(c);
  }
}

void DW_INFO_CU::gen_decls() {
  for (DW_INFO_DIE* d : roots_m) d->gen_decl();
}

void DW_INFO_CU::update_file_refs(DW_LINE_CU* old_unit) {
  for (DW_INFO_DIE* d : roots_m) d->update_file_refs(old_unit, debug_line_m);
}

// ---------------------------------------------------------------- entries

void DW_INFO_DIE::orphan() {
  if (parent_m) {
    if (prev_sib_m)
      prev_sib_m->next_sib_m = next_sib_m;
    else
      parent_m->children_m = next_sib_m;
    if (next_sib_m)
      next_sib_m->prev_sib_m = prev_sib_m;
    else
      parent_m->last_child_m = prev_sib_m;
  } else {
    cu_m->remove_root(this);
  }
  parent_m = next_sib_m = prev_sib_m = nullptr;
}

DW_INFO_DIE::ATTR* DW_INFO_DIE::new_attr(uint16_t code, int value_class, uint64_t value, const void* ptr) {
  if (!cu_m->legal_attr(code)) {
    dw_edit()->set_error(DWE_ILLEGAL, "illegal attribute encoding \"%s\" passed to new_attr()", attr_id_name(code));
    return nullptr;
  }
  set_modified();
  // An entry has one attribute of a code: asked for a second, the first takes the new value.
  ATTR* a = nullptr;
  bool views_gone = false;
  if (has_attr(code, &a)) {
    views_gone = a->list() && a->list()->has_views() && a->list() != ptr;
    a->free_owned(ptr);
    ATTR* next = a->next;
    *a = ATTR();
    a->next = next;
  } else {
    a = alloc_attr();
  }
  a->code = code;
  a->form = 0;
  a->value_class = value_class;
  switch (value_class) {
    case AV_BLOCK: a->ptr = alloc_attr_value_block(10); break;
    case AV_FLAG: a->value = value != 0; break;
    case AV_STRING: a->ptr = const_cast<char*>(DWARF_EDITOR::alloc_string(static_cast<const char*>(ptr))); break;
    case AV_DIEREF: case AV_LOCLIST: case AV_RANGELIST: case AV_CUREF: a->ptr = const_cast<void*>(ptr); break;
    case AV_ADDR: case AV_UCONST: case AV_SCONST: case AV_CUOFFSET: case AV_SECOFFSET: a->value = value; break;
    default: a->value = 0; break;
  }
  if (views_gone) drop_views();
  follow_address_edit(code);
  return a;
}

void DW_INFO_DIE::follow_address_edit(uint16_t code) {
  // In a linked file the section an entry describes is the one that holds its address (a read finds
  // it so): found again when the address changes. (In an object a new address is relocated against
  // the section the entry has.)
  if (code != DW_AT_low_pc && code != DW_AT_ranges && code != DW_AT_location) return;
  if (ofile()->file_type() == 1) return;
  loaded_m->refd_section = nullptr;
  resolve_refd_section();
}

void DW_INFO_DIE::drop_views() {
  ATTR* views = nullptr;
  if (!views_list() && has_attr(DW_AT_GNU_locviews, &views) && views->value_class == AV_SECOFFSET) delete_attr(views);
}

void DW_INFO_DIE::delete_attr(ATTR* attr) {
  // A unit finds its line and macro programs by these offsets when they are read: read first, the
  // unit keeps them (and the writer names them again) whenever the attribute goes.
  if (attr && (attr->code == DW_AT_stmt_list || attr->code == DW_AT_macro_info)) {
    DWARF_EDITOR* editor = dw_edit();
    if (attr->code == DW_AT_stmt_list)
      for (unsigned i = 0; i < editor->linenum(); ++i) editor->debug_line(i);
    else
      for (unsigned i = 0; i < editor->macinfonum(); ++i) editor->debug_macinfo(i);
  }
  set_modified();
  ATTR* prev = nullptr;
  for (ATTR* a = loaded_m->attrs; a; prev = a, a = a->next) {
    if (a != attr) continue;
    (prev ? prev->next : loaded_m->attrs) = a->next;
    if (loaded_m->attrs_tail == a) loaded_m->attrs_tail = prev;
    const bool views_gone = a->list() && a->list()->has_views();
    const uint16_t code = a->code;
    a->free_owned();
    delete a;
    if (views_gone) drop_views();
    follow_address_edit(code);
    return;
  }
}

void DW_INFO_DIE::set_tag(uint16_t tag) {
  load();
  if (cu_m->legal_tag(tag)) {
    const uint16_t old = loaded_m->tag;
    loaded_m->tag = tag;
    // What the entry describes goes with its tag, as a read of it would find it: an entry of a tag
    // that names no section of its own takes its parent's.
    if (!takes_refd_section(tag))
      loaded_m->refd_section = nullptr;
    else if (!takes_refd_section(old) && !loaded_m->refd_section)
      resolve_refd_section();
    return;
  }
  dw_edit()->set_error(DWE_ILLEGAL, "illegal tag encoding 0x%04x passed to set_tag()", tag);
  loaded_m->tag = 0;
}

void DW_INFO_DIE::gen_child_siblings() {
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) {
    ATTR* a = nullptr;
    if (c->has_attr(DW_AT_sibling, &a)) c->delete_attr(a);
    if (!c->children_m) continue;
    c->new_attr(DW_AT_sibling, AV_DIEREF, 0, c->next_sib_m);
    c->gen_child_siblings();
  }
}

void DW_INFO_DIE::sort_attrs() {
  load();
  std::vector<ATTR*> list;
  for (ATTR* a = loaded_m->attrs; a; a = a->next) list.push_back(a);
  std::stable_sort(list.begin(), list.end(), [](const ATTR* a, const ATTR* b) { return attr_type_cmp(a, b) < 0; });
  loaded_m->attrs = loaded_m->attrs_tail = nullptr;
  for (ATTR* a : list) {
    a->next = nullptr;
    (loaded_m->attrs_tail ? loaded_m->attrs_tail->next : loaded_m->attrs) = a;
    loaded_m->attrs_tail = a;
  }
}

void DW_INFO_DIE::sort_children() {
  load();
  std::vector<DW_INFO_DIE*> list;
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) list.push_back(c);
  std::stable_sort(list.begin(), list.end(), [](DW_INFO_DIE* a, DW_INFO_DIE* b) { return die_cmp(a, b) < 0; });
  children_m = last_child_m = nullptr;
  for (DW_INFO_DIE* c : list) {
    c->prev_sib_m = last_child_m;
    c->next_sib_m = nullptr;
    (last_child_m ? last_child_m->next_sib_m : children_m) = c;
    last_child_m = c;
  }
}

void DW_INFO_DIE::gen_decl() {
  DW_ABBREV* abbrev = debug_info()->debug_abbrev();
  DW_ABBREV_TABLE* table = abbrev ? abbrev->table(0) : nullptr;
  load();
  if (table) {
    for (ATTR* a = loaded_m->attrs; a; a = a->next) set_attr_form(a);
    sort_attrs();
    DW_ABBREV_DECL* d = table->new_decl();
    d->set_tag(loaded_m->tag);
    d->set_has_children(children_m ? 1 : 0);
    for (ATTR* a = loaded_m->attrs; a; a = a->next) d->add_attribute(a->code, a->form);
    d = table->add_decl(d);
    loaded_m->decl = d;
    decl_m = d;
  }
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->gen_decl();
}

void DW_INFO_DIE::update_die_refs() {
  auto follow = [](DW_INFO_DIE*& target) {
    while (target && target->merged_into_m) target = target->merged_into_m;
  };
  for (ATTR* a = attrs(); a; a = a->next) {
    if (a->expr_dies)
      for (DW_INFO_DIE*& d : *a->expr_dies) follow(d);
    if (a->value_class == AV_LOCLIST && a->list())
      for (DW_LOC_LIST::ENTRY* e : a->list()->entries())
        for (DW_INFO_DIE*& d : e->expr_dies) follow(d);
    DW_INFO_DIE* target = a->die();
    if (!target) continue;
    follow(target);
    a->ptr = target;
  }
}

void DW_INFO_DIE::update_file_refs(DW_LINE_CU* old_unit, DW_LINE_CU* new_unit) {
  ATTR* a = nullptr;
  if (old_unit && new_unit && has_attr(DW_AT_decl_file, &a)) {
    set_modified();
    a->value = new_unit->import_file(old_unit, a->value);
  }
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->update_file_refs(old_unit, new_unit);
}

void DW_INFO::update_die_refs() {
  for_each_die([](DW_INFO_DIE* d) { d->update_die_refs(); });
}

}  // namespace DWE
