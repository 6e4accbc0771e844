// Writing a .debug_info section: preparing the units (line and macro offsets, siblings, one
// shared abbreviation table, offsets), the lists the entries hold, and the encoding of units,
// entries and values with the relocations a relocatable file needs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/DIAG/user_msg_api.h"
#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "dwarf/DWARF04/dw_str.h"
#include "dwarf/DWARF04/dw_writer.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace DWE {

using OFE::OF_SECTION;

void DW_INFO::forget_models(int kind) {
  switch (kind) {
    case DWK_ABBREV:
      debug_abbrev_m = nullptr;
      for (DW_INFO_CU* cu : cus_m) cu->forget_abbrev_table();
      break;
    case DWK_STR: debug_str_m = nullptr; break;
    case DWK_LOC: debug_loc_m = nullptr; break;
    case DWK_RANGES: debug_ranges_m = nullptr; break;
    case DWK_ARANGES: aranges_section_m = nullptr; break;
    case DWK_PUBNAMES: pubnames_section_m = nullptr; break;
    case DWK_PUBTYPES: pubtypes_section_m = nullptr; break;
    case DWK_LINE:
      for (DW_INFO_CU* cu : cus_m) cu->set_debug_line(nullptr);
      break;
    case DWK_MACINFO:
      for (DW_INFO_CU* cu : cus_m) cu->set_debug_macinfo(nullptr);
      break;
    default: break;
  }
}

void DW_INFO::delete_die_tree(DW_INFO_DIE* die) {
  for (unsigned i = 0; i < editor_m->infonum(); ++i) editor_m->debug_info(i)->load_all_dies_into_mem();
  // The line and macro programs find their units through the units' entries: they are paired now,
  // while the entries are there.
  for (unsigned i = 0; i < editor_m->linenum(); ++i) editor_m->debug_line(i);
  for (unsigned i = 0; i < editor_m->macinfonum(); ++i) editor_m->debug_macinfo(i);
  die->make_orphan();
  std::vector<DW_INFO_DIE*> stack{die};
  while (!stack.empty()) {
    DW_INFO_DIE* d = stack.back();
    stack.pop_back();
    d->debug_info()->unindex_die(d);
    for (DW_INFO_DIE* c = d->children(); c; c = c->next_sib()) stack.push_back(c);
  }
}

void DW_INFO::drop_empty_units() {
  std::vector<DW_INFO_CU*> kept;
  for (DW_INFO_CU* cu : cus_m) {
    if (!cu->roots().empty()) {
      kept.push_back(cu);
      continue;
    }
    if (DW_LINE_CU* line = cu->debug_line()) line->debug_line()->remove_cu(line);
    if (DW_MACINFO_CU* mac = cu->debug_macinfo()) mac->debug_macinfo()->remove_cu(mac);
    cu->clear_pubnames();
    cu->clear_aranges();
    dropped_cus_m.push_back(cu);
  }
  cus_m.swap(kept);
}

void DW_INFO::add_lookup_sections_to(OFE::OF_GROUP_TABLE* group) {
  for (OF_SECTION* s : {pubnames_section_m, pubtypes_section_m, aranges_section_m})
    if (s && s->group() != group) group->add_member(s);
}

void DW_INFO::unindex_die(DW_INFO_DIE* die) {
  auto it = die_index_m.find(die->offset());
  if (it != die_index_m.end() && it->second == die) die_index_m.erase(it);
}

// ---------------------------------------------------------------- lists

DW_LOC_LIST* DW_INFO::factor_loclist(DW_INFO_CU* cu, DW_LOC_LIST* list, OF_SECTION* code, unsigned* left_out) {
  DW_LOC_LIST* copy = list->copy();
  copy->set_refd_section(code);
  const std::vector<DW_LOC_LIST::ENTRY*> entries = copy->entries();
  // In memory the addresses are absolute: the base-address entries are the save's, made where the
  // list needs them, and those the list holds say nothing (a read drops them again).
  auto first = std::find_if(entries.begin(), entries.end(), [](DW_LOC_LIST::ENTRY* e) { return !e->is_base() && !e->is_end(); });
  if (first == entries.end()) {
    for (DW_LOC_LIST::ENTRY* e : entries) delete e;
    copy->replace_entries({});  // written as its end alone
    return copy;
  }
  // With relocations, an address made in memory (no symbol) lies in the code section of the list.
  const bool relocatable = editor_m->relocatable_output();
  if (relocatable && code)
    for (DW_LOC_LIST::ENTRY* e : entries)
      if (!e->is_base() && !e->is_end() && !e->range_symbol) e->range_symbol = code->symbol();
  // Addresses are written relative to the base address in force: the unit's DW_AT_low_pc at
  // first. A unit without one gets a base-address entry at the front, which is how a reader finds
  // the base again. A base lies at or below every address written against it (a reader adds the
  // offset without wrapping): the lowest address of the entries from `from` on that take it.
  auto lowest = [&](std::vector<DW_LOC_LIST::ENTRY*>::const_iterator from, OFE::OF_SYMBOL* symbol) {
    uint64_t low = UINT64_MAX;
    for (auto it = from; it != entries.end(); ++it) {
      const DW_LOC_LIST::ENTRY* e = *it;
      if (e->is_base() || e->is_end() || (relocatable && e->range_symbol != symbol)) continue;
      low = std::min({low, e->low_pc_m, e->high_pc_m});
    }
    return low;
  };
  DW_INFO_DIE* root = cu->cu_die();
  DW_INFO_DIE::ATTR* low = nullptr;
  uint64_t base = 0;
  OFE::OF_SYMBOL* base_symbol = nullptr;
  std::vector<DW_LOC_LIST::ENTRY*> out;
  auto new_base = [&](uint64_t address, OFE::OF_SYMBOL* symbol, bool fixed) {
    DW_LOC_LIST::ENTRY* b = new DW_LOC_LIST::ENTRY();
    b->make_base(address);
    b->range_symbol = symbol;
    b->fixed = fixed;
    out.push_back(b);
    base = address;
    base_symbol = symbol;
  };
  if (root && root->has_attr(DW_AT_low_pc, &low)) {
    base = low->value;
    base_symbol = low->symbol;
    // An address made in memory is relocated against the section the unit describes (as the
    // writer relocates the attribute): so is the base it gives.
    if (relocatable && !low->symbol_known && root->refd_section()) base_symbol = root->refd_section()->symbol();
  } else {
    new_base(lowest(first, (*first)->range_symbol), (*first)->range_symbol, false);
  }
  // With relocations, an entry in another section than the base's either carries relocations of
  // its own (where the base is an absolute 0, as compilers write it) or gets a base-address entry.
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    DW_LOC_LIST::ENTRY* e = *it;
    // A pair of zeros before the last entry, written where it stands, would end the list: it is
    // left out (an empty range covers no address), and the ranges after it are kept.
    auto leave_out = [&]() {
      ++*left_out;
      delete e;
    };
    if (e->is_end()) {
      if (e == entries.back())
        out.push_back(e);
      else
        leave_out();
      continue;
    }
    if (e->is_base()) {
      delete e;
      continue;
    }
    const uint64_t at = e->low_pc_m;
    OFE::OF_SYMBOL* const symbol = e->range_symbol;
    if (!relocatable || e->range_symbol == base_symbol) {
      // Below the base in force (the unit's, or that of the ranges before it): a base of its own.
      if (std::min(e->low_pc_m, e->high_pc_m) < base) new_base(lowest(it, base_symbol), base_symbol, false);
      e->low_pc_m -= base;
      e->high_pc_m -= base;
      e->range_symbol = nullptr;
    } else if (!(base == 0 && !base_symbol)) {
      new_base(0, e->range_symbol, false);
      e->range_symbol = nullptr;
    }
    // An empty range at the base in force would be written as that pair of zeros: it goes under an
    // absolute base of 0, with relocations of its own (as compilers write such ranges) or at its
    // address; at address 0 without a symbol it cannot be written at all.
    if (e->low_pc_m == 0 && e->high_pc_m == 0 && !e->range_symbol) {
      if (at == 0 && !(relocatable && symbol)) {
        leave_out();
        continue;
      }
      new_base(0, nullptr, true);
      e->low_pc_m = e->high_pc_m = at;
      e->range_symbol = relocatable ? symbol : nullptr;
    }
    out.push_back(e);
  }
  copy->replace_entries(out);
  return copy;
}

namespace {

// The list of an attribute as the file holds it, with a warning naming the list when an empty range
// of it cannot be written.
DW_LOC_LIST* factored(DW_INFO* info, DW_INFO_DIE* d, DW_INFO_DIE::ATTR* a) {
  unsigned left_out = 0;
  DW_LOC_LIST* copy = info->factor_loclist(d->cu(), a->list(), d->refd_section(), &left_out);
  if (left_out)
    USER_MSG::get_umsg_obj()->warning(
        0, "the %s list of %s of the entry at offset 0x%08x in section \"%s\" holds %u empty range%s at address 0 "
        "before its end, which a reader would take for the end of the list; left out (an empty range covers no "
        "address)", a->value_class == AV_LOCLIST ? "location" : "range", d->attr_id_name(a->code), d->offset(),
        d->section()->name(), left_out, left_out == 1 ? "" : "s");
  return copy;
}

bool has_list(DW_INFO* info, int value_class) {
  bool found = false;
  info->for_each_die([&](DW_INFO_DIE* d) {
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a && !found; a = a->next)
      if (a->value_class == value_class && a->list()) found = true;
  });
  return found;
}

}  // namespace

bool DW_INFO::has_ranges() { return has_list(this, AV_RANGELIST); }
bool DW_INFO::has_locs() { return has_list(this, AV_LOCLIST); }

int DW_INFO::save_ranges(DW_RANGES* ranges) {
  debug_ranges_m = ranges;
  for_each_die([&](DW_INFO_DIE* d) {
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->value_class != AV_RANGELIST || !a->list()) continue;
      DW_LOC_LIST* copy = factored(this, d, a);
      ranges->add_rangelist(copy);
      written_lists_m.emplace_back(a->list(), copy);
    }
  });
  return 0;
}

int DW_INFO::save_locs(DW_LOC* locs) {
  debug_loc_m = locs;
  for_each_die([&](DW_INFO_DIE* d) {
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->value_class != AV_LOCLIST || !a->list()) continue;
      DW_LOC_LIST* copy = factored(this, d, a);
      // Views are written for the list the entry's DW_AT_GNU_locviews names, and for no other (a
      // read finds none for it).
      if (copy->has_views() && !(d->has_attr(DW_AT_GNU_locviews) && d->views_list() == a->list())) copy->set_has_views(false);
      copy->set_unit(d->cu());
      for (DW_LOC_LIST::ENTRY* e : copy->entries()) e->refd_section = d->refd_section();
      locs->add_loclist(copy);
      written_lists_m.emplace_back(a->list(), copy);
    }
  });
  return 0;
}

void DW_INFO::sync_list_offsets() {
  for (auto& w : written_lists_m) {
    w.first->set_offset(w.second->offset());
    w.first->set_views_offset(w.second->views_offset());
    // The expressions as written (entry references with their new offsets); the written copy
    // holds the same address entries in the same order, with base-address entries among them.
    size_t k = 0;
    const auto& written = w.second->entries();
    for (DW_LOC_LIST::ENTRY* e : w.first->entries()) {
      if (e->is_base() || e->is_end()) continue;
      while (k < written.size() && (written[k]->is_base() || written[k]->is_end())) ++k;
      if (k >= written.size()) break;
      DW_LOC_LIST::ENTRY* c = written[k++];
      if (!e->expr_dies.empty() && c->block_m) {
        delete e->block_m;
        e->block_m = new DATA_MAP(*c->block_m);
      }
    }
  }
  written_lists_m.clear();
}

// ---------------------------------------------------------------- preparing

namespace {

// Sets a section-offset attribute of the unit entry, adding it when missing.
void set_secoffset(DW_INFO_DIE* root, uint16_t code, uint32_t offset) {
  DW_INFO_DIE::ATTR* a = nullptr;
  if (root->has_attr(code, &a)) {
    root->set_modified();
    a->value_class = AV_SECOFFSET;
    a->value = offset;
  } else {
    root->new_attr(code, AV_SECOFFSET, offset);
  }
}

}  // namespace

void DW_INFO::prepare_for_writing() {
  // A section without units is written empty (and goes): it needs no abbreviations.
  if (cus_m.empty()) {
    debug_abbrev_m = nullptr;
    debug_str_m = nullptr;
    prepared_m = true;
    return;
  }
  // The digest and the group name are those of the section as this save writes it: an earlier
  // save's would name other contents after an edit (and two different sections one COMDAT group).
  md5_m.init();
  group_name_m = nullptr;
  const std::string suffix = editor_m->section_name_suffix(DWK_INFO, section_m->name());
  debug_abbrev_m = editor_m->abbrev_for_suffix(suffix.c_str());
  debug_abbrev_m->new_table();
  debug_str_m = use_debug_str() ? editor_m->str_for_suffix(suffix.c_str()) : nullptr;
  for (DW_INFO_CU* cu : cus_m) {
    DW_INFO_DIE* root = cu->cu_die();
    if (!root) continue;
    if (DW_LINE_CU* line = cu->debug_line()) set_secoffset(root, DW_AT_stmt_list, line->offset());
    if (DW_MACINFO_CU* mac = cu->debug_macinfo()) set_secoffset(root, DW_AT_macro_info, mac->offset());
    if (const char* tool = editor_m->tool_name()) {
      DW_INFO_DIE::ATTR* a = nullptr;
      if (root->has_attr(DW_AT_producer, &a)) {
        root->set_modified();
        if (a->block()) delete a->block();
        if (a->list()) delete a->list();
        a->value_class = AV_STRING;
        a->ptr = const_cast<char*>(DWARF_EDITOR::alloc_string(tool));
      } else {
        root->new_attr(DW_AT_producer, AV_STRING, 0, tool);
      }
    }
  }
  // Siblings are written from the tree: made anew above version 2, the compiler's kept at 2.
  for (DW_INFO_CU* cu : cus_m) {
    if (editor_m->dwarf_version() > 2)
      cu->gen_siblings();
    else
      cu->relink_siblings();
  }
  for (int round = 0; round < 16; ++round) {
    for (DW_INFO_CU* cu : cus_m) cu->gen_decls();
    uint32_t at = 0;
    for (DW_INFO_CU* cu : cus_m) at = cu->update_offsets(at);
    if (!rewrite_expression_refs()) break;
  }
  // The lookup sections written after this one refer to it through its section symbol: made now
  // (when the file has none), it takes its place among the symbols before those of the sections
  // written next and is named by save(), as the file read again would have it, so that the file
  // saved again is written the same.
  if (!symbol_m && editor_m->relocatable_output() && ofile()->format() == OFE::OFF_ELF) symbol_m = section_m->symbol();
  prepared_m = true;
}

const char* DW_INFO::group_name() {
  if (group_name_m) return group_name_m;
  if (!prepared_m)
    editor_m->set_error(DWE_ILLEGAL, "DW_INFO::group_name() called before DW_INFO object was prepared for writing");
  std::string name = std::string(DWARF_EDITOR::producer_prefix()) + ".debug_info.";
  if (const char* file = cu_file())
    name += std::string(file) + ".";
  else if (base_types_m)
    name += "$base_types.";
  calc_md5();
  const MD5sum::digest_t digest = md5_m.digest();
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    name += hex;
  }
  group_name_m = alloc_string(name.c_str());
  return group_name_m;
}

// ---------------------------------------------------------------- writing

int DW_INFO::save() {
  section_m->clear();
  editor_m->discard_relocs(section_m);  // the old ones name offsets of the old layout
  DATA_MAP& out = section_m->raw_data_map();
  if (symbol_m) {
    symbol_m->set_name(group_name());
    symbol_m->set_section(section_m);
    symbol_m->set_value(out.tell());
  }
  uint64_t total = 0;
  for (DW_INFO_CU* cu : cus_m) total += cu->size();
  out.set_min_bufsize(total);
  int status = 0;
  for (DW_INFO_CU* cu : cus_m) status |= cu->save(out);
  return status;
}

int DW_INFO_CU::save(DATA_MAP& out) {
  DWARF_EDITOR* editor = dw_edit();
  offset_m = out.tell();
  for (int i = 0; i < 11; ++i) out.UINT8_write(0);
  for (DW_INFO_DIE* d : roots_m) d->save(out);
  const uint32_t end = out.tell();
  unit_length_m = end - offset_m - 4;
  version_m = editor->dwarf_version();
  abbrev_offset_m = 0;
  out.seek(offset_m);
  if (editor->make_marker_relocs()) editor->new_reloc(section(), offset_m, OFRM_DWARF_LENGTH, nullptr);
  out.UINT32_write(unit_length_m);
  out.UINT16_write(version_m);
  DW_ABBREV* abbrev = debug_info_m->debug_abbrev();
  if (editor->relocatable_output() && abbrev)
    editor->new_reloc(section(), out.tell(), OFR_RELLONG, abbrev->section()->symbol());
  out.UINT32_write(abbrev_offset_m);
  out.UINT8_write(addr_size_m);
  out.seek(end);
  return 0;
}

int DW_INFO_DIE::save(DATA_MAP& out) {
  load();
  DWARF_EDITOR* editor = dw_edit();
  offset_m = out.tell();
  loaded_m->abbrev_code = loaded_m->decl ? loaded_m->decl->abbrev_code() : 0;
  OF_SECTION* refd = loaded_m->refd_section;
  if (refd && editor->make_marker_relocs()) {
    bool ancestor_has_it = false;
    for (DW_INFO_DIE* p = parent_m; p && !ancestor_has_it; p = p->parent_m)
      ancestor_has_it = p->is_loaded() && p->loaded_m->refd_section == refd;
    if (!ancestor_has_it) {
      editor->new_reloc(section(), offset_m, OFRM_OBJ, refd->symbol());
      editor->set_marker_length(editor->new_reloc(section(), offset_m, OFRM_RANGE, nullptr), tree_size());
    }
  }
  write_uleb(out, loaded_m->abbrev_code);
  for (ATTR* a = loaded_m->attrs; a; a = a->next) save_attr(out, a);
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->save(out);
  if (children_m) out.UINT8_write(0);
  return 0;
}

uint64_t DW_INFO::section_ref_value(OF_SECTION* here, DW_INFO_DIE* target) {
  uint64_t offset = target->offset();
  DW_INFO* info = target->debug_info();
  if (info->in_group() && info->section() != here && info->symbol(false)) offset -= info->symbol(false)->value();
  return offset;
}

void DW_INFO::add_die_ref_reloc(OF_SECTION* here, uint32_t at, DW_INFO_DIE* target) {
  DWARF_EDITOR* editor = target->dw_edit();
  DW_INFO* info = target->debug_info();
  if (editor->scnref_needs_global_sym(here, info->section())) {
    editor->new_reloc(here, at, OFR_RELLONG, info->symbol(true));
  } else if (target->ofile()->format() == OFE::OFF_VXCOFF && info->section() == here) {
    if (OFE::OF_RELOC* r = editor->new_reloc(here, at, OFR_RELLONG, nullptr)) r->set_internal();
  } else {
    editor->new_reloc(here, at, OFR_RELLONG, info->section()->symbol());
  }
}

bool DW_INFO_CU::rewrite_expression(DATA_MAP*& expr, const std::vector<DW_INFO_DIE*>& dies, OF_SECTION* here) {
  if (!expr || dies.empty()) return false;
  DATA_MAP* out = new DATA_MAP();
  out->set_endian(expr->get_endian());
  size_t k = 0;
  const bool whole = dw_edit()->transcode_expression(expr->mempool(), expr->size(), out, [&](const DW_EXPR_OPERAND& o) {
    if (o.kind == EXPR_ADDR) return o.value;
    DW_INFO_DIE* target = k < dies.size() ? dies[k] : nullptr;
    ++k;
    if (!target) return o.value;
    if (o.kind == EXPR_SECTION_REF) return DW_INFO::section_ref_value(here, target);
    if (target->cu() != this)
      dw_edit()->set_error(DWE_ILLEGAL,
                           "an expression refers by unit offset to the entry at offset 0x%08x of another unit",
                           target->offset());
    return static_cast<uint64_t>(target->offset() - offset_m);
  });
  if (!whole) {
    dw_edit()->set_error(DWE_INTERNAL, "an expression with entry references cannot be written again");
    delete out;
    return false;
  }
  const bool resized = out->size() != expr->size();
  delete expr;
  expr = out;
  expr->seek(0);
  return resized;
}

void DW_INFO_CU::add_expression_relocs(DATA_MAP& expr, const std::vector<DW_INFO_DIE*>& dies, OF_SECTION* here,
                                       uint32_t position) {
  size_t k = 0;
  dw_edit()->transcode_expression(expr.mempool(), expr.size(), nullptr, [&](const DW_EXPR_OPERAND& o) {
    if (o.kind == EXPR_ADDR) return o.value;
    DW_INFO_DIE* target = k < dies.size() ? dies[k] : nullptr;
    ++k;
    if (target && o.kind == EXPR_SECTION_REF) DW_INFO::add_die_ref_reloc(here, position + o.at, target);
    return o.value;
  });
}

// Blocks with entry references are written with the entries' new offsets; a reference in unsigned
// LEB128 may change the block's size, and with it the offsets: until nothing changes.
bool DW_INFO::rewrite_expression_refs() {
  bool resized = false;
  for_each_die([&](DW_INFO_DIE* d) {
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next)
      if (a->expr_dies) {
        DATA_MAP* block = a->block();
        if (d->cu()->rewrite_expression(block, *a->expr_dies, section_m)) resized = true;
        a->ptr = block;
      }
  });
  return resized;
}

DW_LOC_LIST* DW_INFO_DIE::views_list() {
  DW_LOC_LIST* found = nullptr;
  for (ATTR* a = attrs(); a; a = a->next)
    if (a->value_class == AV_LOCLIST && a->list() && a->list()->has_views() && (!found || a->code == DW_AT_location))
      found = a->list();
  return found;
}

namespace {

// The offset an entry reference writes: unit-relative for the ref forms, section-relative otherwise.
uint64_t target_offset(DW_INFO_DIE* from, DW_INFO_DIE::ATTR* a) {
  DW_INFO_DIE* target = a->die();
  if (!target) {
    if (a->code == DW_AT_sibling) return from->offset() + from->tree_size();
    from->dw_edit()->set_error(DWE_INTERNAL, "NULL die references are not allowed");
    return 0;
  }
  return DW_INFO::section_ref_value(from->section(), target);
}

}  // namespace

int DW_INFO_DIE::save_attr(DATA_MAP& out, ATTR* a) {
  add_attr_reloc(out, a);
  const uint8_t addr_size = cu_m->addr_size();
  DATA_MAP* block = a->block();
  const uint32_t block_size = block ? block->size() : 0;
  auto write_block = [&]() {
    if (block_size) out.write(block->mempool(), block_size);
  };
  uint64_t v = a->value;
  if (a->value_class == AV_DIEREF) {
    v = target_offset(this, a);
    if (a->form != DW_FORM_ref_addr) v -= cu_m->offset();
  } else if (a->value_class == AV_LOCLIST || a->value_class == AV_RANGELIST) {
    // A list that is not there has no offset: 0 would name another list.
    if (!a->list())
      dw_edit()->set_error(DWE_INTERNAL, "attribute %s of the entry at offset 0x%08x has no %s list to write",
                           attr_id_name(a->code), offset_m, a->value_class == AV_LOCLIST ? "location" : "range");
    v = a->list() ? a->list()->offset() : 0;
  } else if (a->value_class == AV_SECOFFSET && a->code == DW_AT_GNU_locviews) {
    DW_LOC_LIST* list = views_list();
    if (!list)
      dw_edit()->set_error(DWE_INTERNAL, "the location views of the entry at offset 0x%08x have no location list",
                           offset_m);
    v = list ? list->views_offset() : 0;
  } else if (a->value_class == AV_CUREF) {
    v = a->unit() ? a->unit()->offset() : 0;
  }
  switch (a->form) {
    case DW_FORM_addr: out.UINT_write(v, addr_size); break;
    case DW_FORM_block2: out.UINT16_write(static_cast<uint16_t>(block_size)); write_block(); break;
    case DW_FORM_block4: out.UINT32_write(block_size); write_block(); break;
    case DW_FORM_block1: out.UINT8_write(static_cast<uint8_t>(block_size)); write_block(); break;
    case DW_FORM_block: write_uleb(out, block_size); write_block(); break;
    case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1: out.UINT8_write(static_cast<uint8_t>(v)); break;
    case DW_FORM_data2: case DW_FORM_ref2: out.UINT16_write(static_cast<uint16_t>(v)); break;
    case DW_FORM_data4: case DW_FORM_ref4: case DW_FORM_ref_addr: out.UINT32_write(static_cast<uint32_t>(v)); break;
    case DW_FORM_data8: case DW_FORM_ref8: out.UINT64_write(v); break;
    case DW_FORM_string: out.string_write(a->string() ? a->string() : ""); break;
    case DW_FORM_sdata: write_sleb(out, a->sval()); break;
    case DW_FORM_udata: case DW_FORM_ref_udata: write_uleb(out, v); break;
    case DW_FORM_strp: {
      DW_STR* str = debug_info()->debug_str();
      out.UINT32_write(str ? static_cast<uint32_t>(str->add_string(a->string() ? a->string() : "")) : 0);
      break;
    }
    default: break;
  }
  return 0;
}

void DW_INFO_DIE::add_attr_reloc(DATA_MAP& out, ATTR* a) {
  DWARF_EDITOR* editor = dw_edit();
  if (!editor->relocatable_output()) return;
  const uint32_t at = out.tell();
  OF_SECTION* here = section();
  OF_SECTION* refd = loaded_m->refd_section;
  auto reloc = [&](uint32_t offset, OF_SECTION* target) {
    if (target) editor->new_reloc(here, offset, OFR_RELLONG, target->symbol());
  };
  if (a->form == DW_FORM_data4) {
    switch (a->code) {
      case DW_AT_stmt_list:
        if (cu_m->debug_line()) reloc(at, cu_m->debug_line()->section());
        return;
      case DW_AT_macro_info:
        if (cu_m->debug_macinfo()) reloc(at, cu_m->debug_macinfo()->section());
        return;
      default: break;
    }
    if (a->value_class == AV_LOCLIST || (a->value_class == AV_SECOFFSET && a->code == DW_AT_GNU_locviews)) {
      if (debug_info()->debug_loc()) reloc(at, debug_info()->debug_loc()->section());
      return;
    }
    switch (a->code) {
      case DW_AT_ranges:
        if (debug_info()->debug_ranges()) reloc(at, debug_info()->debug_ranges()->section());
        return;
      default: break;
    }
  }
  // An address read from a relocatable file is relocated as it was (against the same symbol, or
  // not at all); one made in memory against the section the entry, or its parent, describes.
  auto address_symbol = [&]() -> OFE::OF_SYMBOL* {
    if (a->symbol_known) return a->symbol;
    OF_SECTION* s = refd ? refd : refd_section();
    return s ? s->symbol() : nullptr;
  };
  switch (a->value_class) {
    case AV_ADDR:
      if (OFE::OF_SYMBOL* sym = address_symbol()) editor->new_reloc(here, at, OFR_RELLONG, sym);
      break;
    case AV_BLOCK: {
      uint32_t off = 0, value = 0;
      if (editor->block_refs_addr(a->form, *a->block(), &off, &value))
        if (OFE::OF_SYMBOL* sym = address_symbol()) editor->new_reloc(here, at + off, OFR_RELLONG, sym);
      if (a->expr_dies) {
        const uint32_t prefix = a->form == DW_FORM_block1 ? 1
                                : a->form == DW_FORM_block2 ? 2
                                : a->form == DW_FORM_block4 ? 4
                                                            : uleb_size(a->block()->size());
        cu_m->add_expression_relocs(*a->block(), *a->expr_dies, here, at + prefix);
      }
      break;
    }
    case AV_DIEREF: {
      if (a->form == DW_FORM_ref1 || a->form == DW_FORM_ref2 || a->form == DW_FORM_ref4 || a->form == DW_FORM_ref8 ||
          a->form == DW_FORM_ref_udata)
        break;
      DW_INFO_DIE* target = a->die();
      if (!target) {
        reloc(at, here);
        break;
      }
      DW_INFO::add_die_ref_reloc(here, at, target);
      break;
    }
    case AV_STRING:
      if (a->form == DW_FORM_strp && debug_info()->debug_str()) reloc(at, debug_info()->debug_str()->section());
      break;
    case AV_CUREF:
      if (a->unit()) reloc(at, a->unit()->section());
      break;
    default: break;
  }
}

}  // namespace DWE
