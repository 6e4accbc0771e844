// Splitting a compiler's single DWARF sections into subsections: one .debug_info subsection per
// code or data section its entries describe, type subsections per declaring file and for base
// types, and the line, macro and frame subsections that go with them.
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

#include "base/DEBUG/debug_options.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace DWE {

using OFE::OF_SECTION;

namespace {

register_option pass_disable_dwarf_comdat("disable:dwarf_comdat");

// The attributes a unit-wide root keeps.
bool kept_by_unit_root(uint16_t code) {
  return code == DW_AT_name || code == DW_AT_language || code == DW_AT_comp_dir || code == DW_AT_producer ||
         code == 0x200B;
}

}  // namespace

namespace {

// A suffix no .debug_info subsection has yet: the one asked for, else with "$types" (the types of
// the unit's own file would take the name of the unit-wide subsection), else with a number.
std::string distinct_suffix(DWARF_EDITOR* editor, const char* suffix) {
  auto taken = [&](const std::string& s) {
    const std::string name = editor->build_section_name(DWK_INFO, s.c_str());
    for (unsigned i = 0; i < editor->infonum(); ++i)
      if (name == editor->section(DWK_INFO, i)->name()) return true;
    return false;
  };
  std::string candidate = suffix ? suffix : "";
  if (!taken(candidate)) return candidate;
  const std::string base = candidate + "$types";
  candidate = base;
  for (int n = 2; taken(candidate); ++n) candidate = base + std::to_string(n);
  return candidate;
}

}  // namespace

DW_INFO* DWARF_EDITOR::new_debug_info_subsection(DW_INFO_DIE* entry, const char* suffix) {
  DW_INFO* info = new_debug_info(distinct_suffix(this, suffix).c_str());
  DW_INFO_CU* cu = info->new_cu();
  cu->copy_die(entry, nullptr);
  return info;
}

int DWARF_EDITOR::make_subsections() {
  if (!subsections_enabled_m) return 0;
  if (!several_sections_allowed()) {
    set_error(DWE_ILLEGAL, "calling DWARF_EDITOR::make_subsections() is illegal for a linked ELF file, whose DWARF "
              "names the sections it refers to by offset alone");
    return 1;
  }
  for (int kind : {DWK_INFO, DWK_LINE, DWK_FRAME, DWK_LOC, DWK_MACINFO})
    if (section_count(kind) > 1) {
      set_error(DWE_ILLEGAL, "calling DWARF_EDITOR::make_subsections() is illegal when subsections already exist");
      return 1;
    }
  DW_INFO* info = infonum() ? debug_info(0) : nullptr;
  DW_LINE* line = linenum() ? debug_line(0) : nullptr;
  DW_FRAME* frame = framenum() ? debug_frame(0) : nullptr;
  DW_MACINFO* macinfo = macinfonum() ? debug_macinfo(0) : nullptr;
  if ((info && info->cunum() > 1) || (line && line->cunum() > 1)) {
    set_error(DWE_ILLEGAL,
              "calling DWARF_EDITOR::make_subsections() is illegal when DWARF section contain more than one compile unit");
    return 1;
  }
  if (info) info->load_all_dies_into_mem();
  // The old sections go from the file; their models stay until the subsections are made.
  std::vector<DW_SECTION*> old_records;
  for (int kind : {DWK_INFO, DWK_LINE, DWK_FRAME, DWK_LOC, DWK_MACINFO}) {
    for (DW_SECTION* r : tables_m[kind]) {
      ofile_m->section_table()->delete_section(r->section->id());
      old_records.push_back(r);
    }
    tables_m[kind].clear();
  }
  addr_ranges_m.clear();
  if (OFE::OF_SYMBOL_TABLE* symbols = ofile_m->symbol_table()) {
    const size_t prefix = std::strlen(producer_prefix());
    for (unsigned i = 0; i < symbols->symnum(); ++i) {
      OFE::OF_SYMBOL* s = symbols->symbol(i);
      if (s && std::strncmp(s->name(), producer_prefix(), prefix) == 0) symbols->delete_symbol(i);
    }
    symbols->purge_deleted_symbols();
  }
  int status = 0;
  if (info) status |= make_debug_info_subsections(info, line);
  if (macinfo) status |= make_debug_macinfo_subsections(macinfo);
  if (line) status |= make_debug_line_subsections(line);
  if (frame) status |= make_debug_frame_subsections(frame);
  localize_unit_refs();
  // Entries deleted from the old unit stay in memory while references name them (a save refuses
  // those): they go to the unit that takes the whole unit's place before the old unit goes, where
  // they named it after it was gone (and a dump of such a reference read freed memory).
  std::unordered_set<const DW_INFO_CU*> old_units;
  for (DW_SECTION* r : old_records)
    if (r->kind == DWK_INFO && r->model) {
      const DW_INFO* old = static_cast<DW_INFO*>(r->model);
      for (uint32_t c = 0; c < old->cunum(); ++c) old_units.insert(old->cu(c));
      old_units.insert(old->dropped_cus().begin(), old->dropped_cus().end());
    }
  DW_INFO_CU* whole = infonum() && debug_info(0)->cunum() ? debug_info(0)->cu(0) : nullptr;
  if (whole)
    for (DW_INFO_DIE* d : dies_m)
      if (old_units.count(d->cu())) whole->adopt_stale_die(d);
  // The old models go: lines, macros and frames first (they refer to the old units).
  addr_ranges_m.clear();
  for (int kind : {DWK_LINE, DWK_MACINFO, DWK_FRAME, DWK_LOC, DWK_INFO})
    for (DW_SECTION* r : old_records)
      if (r->kind == kind) destroy_model(r);
  for (DW_SECTION* r : old_records) delete r;
  ofile_m->section_table()->purge_deleted_sections();
  subsections_made_m = true;
  return status;
}

// Operands of typed and call operations name an entry by its offset in the expression's own unit.
// An entry moved into another subsection (a base type, most often) gets a copy in the unit of
// each subsection whose expressions name it by unit offset.
void DWARF_EDITOR::localize_unit_refs() {
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c) {
      DW_INFO_CU* cu = info->cu(c);
      DW_INFO_DIE* root = cu->cu_die();
      if (!root) continue;
      std::map<DW_INFO_DIE*, DW_INFO_DIE*> copies;
      auto localize = [&](DATA_MAP* expr, std::vector<DW_INFO_DIE*>& dies) {
        if (!expr || dies.empty()) return;
        size_t k = 0;
        transcode_expression(expr->mempool(), expr->size(), nullptr, [&](const DW_EXPR_OPERAND& o) {
          if (o.kind == EXPR_ADDR || k >= dies.size()) return o.value;
          DW_INFO_DIE*& target = dies[k++];
          if (o.kind == EXPR_SECTION_REF || !target || target->cu() == cu) return o.value;
          DW_INFO_DIE*& copy = copies[target];
          if (!copy) copy = cu->copy_die_tree(target, root);
          target = copy;
          return o.value;
        });
      };
      std::vector<DW_INFO_DIE*> dies;
      dies.push_back(root);
      while (!dies.empty()) {
        DW_INFO_DIE* d = dies.back();
        dies.pop_back();
        for (DW_INFO_DIE* ch = d->children(); ch; ch = ch->next_sib()) dies.push_back(ch);
        for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
          if (a->expr_dies) localize(a->block(), *a->expr_dies);
          if (a->value_class == AV_LOCLIST && a->list())
            for (DW_LOC_LIST::ENTRY* e : a->list()->entries()) localize(e->block_m, e->expr_dies);
        }
      }
    }
  }
}

int DWARF_EDITOR::make_debug_info_subsections(DW_INFO* info, DW_LINE* line) {
  DW_INFO_CU* old = info->cu(0);
  DW_INFO_DIE* old_root = old ? old->cu_die() : nullptr;
  if (!old_root) return 0;
  const std::string file = info->cu_file() ? info->cu_file() : "";
  DW_INFO* unit_wide = new_debug_info(file.c_str());
  DW_INFO_DIE* root = unit_wide->new_cu()->copy_die(old_root, nullptr);
  for (DW_INFO_DIE::ATTR* a = root->attrs(); a;) {
    DW_INFO_DIE::ATTR* next = a->next;
    if (!kept_by_unit_root(a->code)) root->delete_attr(a);
    a = next;
  }
  // Its addresses gone, the unit-wide root describes no section, as a read of it finds (the type
  // subsections' roots are copies of it; the code subsections' roots are given theirs).
  root->set_refd_section(nullptr);
  int status = make_progdata_subsections(info, root);
  if (line) status |= make_type_subsections(root, line);
  return status;
}

int DWARF_EDITOR::make_progdata_subsections(DW_INFO* info, DW_INFO_DIE* root) {
  std::map<OF_SECTION*, DW_INFO_DIE*> subsection_roots;
  std::vector<DW_INFO_DIE*> entries;
  info->cu(0)->get_global_dies(entries);
  for (DW_INFO_DIE* entry : entries) {
    OF_SECTION* section = entry->refd_section();
    if (!section) {
      root->cu()->move_die_tree(entry, root);
      continue;
    }
    DW_INFO_DIE*& sub_root = subsection_roots[section];
    if (!sub_root) {
      DW_INFO* sub = new_debug_info_subsection(root, section->name());
      sub->set_code_section(section);
      sub_root = sub->cu(0)->roots()[0];
      sub_root->set_refd_section(section);
      sub_root->new_attr(DW_AT_low_pc, AV_ADDR, section->dwarf_address(section->run_addr()));
      sub_root->new_attr(DW_AT_high_pc, AV_ADDR, section->dwarf_address(section->run_addr() + section->size()));
    }
    sub_root->cu()->move_die_tree(entry, sub_root);
  }
  return 0;
}

int DWARF_EDITOR::make_type_subsections(DW_INFO_DIE* root, DW_LINE* line) {
  if (pass_disable_dwarf_comdat) return 0;
  DW_LINE_CU* files = line->cu(0);
  DW_INFO_DIE* base_root = nullptr;
  std::map<uint64_t, DW_INFO_DIE*> file_roots;
  for (DW_INFO_DIE* child = root->children(); child;) {
    DW_INFO_DIE* next = child->next_sib();
    DW_INFO_DIE::ATTR* decl_file = nullptr;
    const uint16_t tag = child->tag();
    if (tag == 0x24 || tag == 0x3B) {
      if (!base_root) {
        DW_INFO* sub = new_debug_info_subsection(root, "$base_types");
        sub->set_in_group(true);
        sub->set_base_types(true);
        base_root = sub->cu(0)->roots()[0];
        DW_INFO_DIE::ATTR* name = nullptr;
        if (base_root->has_attr(DW_AT_name, &name)) base_root->delete_attr(name);
      }
      base_root->cu()->move_die_tree(child, base_root);
    } else if (child->is_type() && child->has_attr(DW_AT_decl_file, &decl_file)) {
      const uint64_t index = decl_file->value;
      DW_INFO_DIE*& file_root = file_roots[index];
      const char* file_name = files ? files->file_name(index, false) : nullptr;
      if (!file_root) {
        DW_INFO* sub = new_debug_info_subsection(root, file_name ? file_name : "");
        sub->set_in_group(true);
        file_root = sub->cu(0)->roots()[0];
        DW_INFO_DIE::ATTR* name = nullptr;
        if (file_root->has_attr(DW_AT_name, &name)) file_root->delete_attr(name);
        if (file_name) file_root->new_attr(DW_AT_name, AV_STRING, 0, file_name);
      }
      file_root->cu()->move_die_tree(child, file_root);
    }
    child = next;
  }
  return 0;
}

int DWARF_EDITOR::make_debug_line_subsections(DW_LINE* line) {
  DW_LINE_CU* old = line->cu(0);
  if (!old) return 0;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    DW_INFO_CU* cu = info->cu(0);
    if (!cu) continue;
    DW_LINE* sub = new_debug_line(section_name_suffix(DWK_INFO, info->section()->name()));
    DW_LINE_CU* unit = sub->new_cu(cu);
    unit->include_directories() = old->include_directories();
    if (info->code_section())
      if (DW_LINE_CU::DW_LINE_SEQUENCE* seq = old->take_sequence(info->code_section())) {
        unit->put_sequence(seq);
        unit->update_file_refs(old);
      }
    cu->update_file_refs(old);
    if (DW_MACINFO_CU* mac = cu->debug_macinfo()) mac->update_file_refs(old, unit);
  }
  return 0;
}

int DWARF_EDITOR::make_debug_macinfo_subsections(DW_MACINFO* macinfo) {
  DW_MACINFO_CU* old = macinfo->cu(0);
  if (!old) return 0;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    DW_INFO_CU* cu = info->cu(0);
    if (!cu) continue;
    DW_MACINFO* sub = new_debug_macinfo(section_name_suffix(DWK_INFO, info->section()->name()));
    sub->set_code_section(info->code_section());
    DW_MACINFO_CU* unit = sub->new_cu(cu);
    for (const Dwarf32_MacEntry& e : old->entries()) unit->add_mentry(e.mactype, e.op1, e.op2, e.text.c_str());
  }
  return 0;
}

int DWARF_EDITOR::make_debug_frame_subsections(DW_FRAME* frame) {
  std::map<OF_SECTION*, DW_FRAME*> by_section;
  for (DW_FRAME::FDE* fde : frame->fdes()) {
    DW_FRAME*& sub = by_section[fde->section];
    if (!sub) {
      sub = new_debug_frame(fde->section ? fde->section->name() : "");
      sub->set_code_section(fde->section);
    }
    frame->move_fde(fde->offset, sub);  // with a copy of its CIE
  }
  return 0;
}

}  // namespace DWE
