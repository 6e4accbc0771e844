// Writing the DWARF of a file back in its fixed order, the lookup of the unit that covers an
// address, section groups, and whole-file clean-ups (sorting, merged types, dropped declarations).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "dwarf/DWARF04/dw_str.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_file.h"

namespace DWE {

using OFE::OF_SECTION;

void DWARF_EDITOR::remove_dwarf_sections(int kind, bool delete_sections) {
  if (kind == DWK_INFO)
    for (DW_SECTION* r : tables_m[DWK_INFO]) destroy_model(r);
  for (DW_SECTION* r : tables_m[kind]) {
    destroy_model(r);
    if (delete_sections) ofile_m->section_table()->delete_section(r->section->id());
    delete r;
  }
  tables_m[kind].clear();
  // The .debug_info models must not keep the models that are gone.
  if (kind != DWK_INFO)
    for (DW_SECTION* r : tables_m[DWK_INFO])
      if (r->model) static_cast<DW_INFO*>(r->model)->forget_models(kind);
}

int DWARF_EDITOR::save_locs() {
  int status = 0;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    if (!info->has_locs()) continue;
    DW_LOC* locs = new_debug_loc(section_name_suffix(DWK_INFO, info->section()->name()));
    locs->set_code_section(info->code_section());
    status |= info->save_locs(locs);
  }
  for (unsigned i = 0; i < locnum(); ++i) status |= debug_loc(i)->save();
  return status;
}

int DWARF_EDITOR::save_ranges() {
  int status = 0;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    if (!info->has_ranges()) continue;
    DW_RANGES* ranges = new_debug_ranges(section_name_suffix(DWK_INFO, info->section()->name()));
    ranges->set_code_section(info->code_section());
    status |= info->save_ranges(ranges);
  }
  for (unsigned i = 0; i < rangesnum(); ++i) status |= debug_ranges(i)->save();
  return status;
}

namespace {

// Calls f(entry, attribute, entry, unit) for every reference of an entry in the DWARF to an entry
// (or a unit) that is no longer in it: deleted, or in a unit left without entries, which is not
// written. Written, such a reference would name an offset of the old layout.
template <class F> void for_each_stale_reference(DWARF_EDITOR* editor, F f) {
  std::unordered_set<const DW_INFO_DIE*> dies;
  std::unordered_set<const DW_INFO_CU*> units;
  std::vector<DW_INFO_DIE*> order;
  for (unsigned i = 0; i < editor->infonum(); ++i) {
    DW_INFO* info = editor->debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c)
      if (!info->cu(c)->roots().empty()) units.insert(info->cu(c));
    info->for_each_die([&](DW_INFO_DIE* d) {
      dies.insert(d);
      order.push_back(d);
    });
  }
  auto gone = [&](const DW_INFO_DIE* d) { return d && !dies.count(d); };
  for (DW_INFO_DIE* d : order)
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (gone(a->die())) f(d, a, a->die(), nullptr);
      if (a->unit() && !units.count(a->unit())) f(d, a, nullptr, a->unit());
      if (a->expr_dies)
        for (DW_INFO_DIE* t : *a->expr_dies)
          if (gone(t)) f(d, a, t, nullptr);
      if (a->value_class == AV_LOCLIST && a->list())
        for (DW_LOC_LIST::ENTRY* e : a->list()->entries())
          for (DW_INFO_DIE* t : e->expr_dies)
            if (gone(t)) f(d, a, t, nullptr);
    }
}

// A sibling attribute only says where its entry's subtree ends: when the entry it named is gone,
// it is written as the offset after the subtree, which is where the next sibling now begins.
bool is_sibling_link(const DW_INFO_DIE::ATTR* a) { return a->code == DW_AT_sibling && a->value_class == AV_DIEREF; }

}  // namespace

int DWARF_EDITOR::check_references() {
  bool refused = false;
  for_each_stale_reference(this, [&](DW_INFO_DIE* d, DW_INFO_DIE::ATTR* a, DW_INFO_DIE* entry, DW_INFO_CU* unit) {
    if (refused || (entry && is_sibling_link(a) && a->die() == entry)) return;
    refused = true;
    // (The entry that is gone is named through the unit of the one that refers: its own unit may
    // be gone too, with the section model a split into subsections replaced.)
    if (entry)
      set_error(DWE_ILLEGAL, "the entry at offset 0x%08x (%s) of section \"%s\" refers through %s to the entry that "
                "was at offset 0x%08x (%s), which is no longer in the DWARF; the DWARF cannot be saved",
                d->offset(), d->tag_name(d->tag()), d->section()->name(), d->attr_id_name(a->code),
                entry->offset(), d->tag_name(entry->tag()));
    else
      set_error(DWE_ILLEGAL, "the entry at offset 0x%08x (%s) of section \"%s\" refers through %s to the unit that "
                "was at offset 0x%08x, which has no entries left; the DWARF cannot be saved",
                d->offset(), d->tag_name(d->tag()), d->section()->name(), d->attr_id_name(a->code), unit->offset());
  });
  return refused ? 1 : 0;
}

void DWARF_EDITOR::drop_stale_siblings() {
  std::vector<DW_INFO_DIE::ATTR*> stale;
  for_each_stale_reference(this, [&](DW_INFO_DIE*, DW_INFO_DIE::ATTR* a, DW_INFO_DIE* entry, DW_INFO_CU*) {
    if (entry && is_sibling_link(a) && a->die() == entry) stale.push_back(a);
  });
  for (DW_INFO_DIE::ATTR* a : stale) a->ptr = nullptr;
}

namespace {

// Why an expression that names entries cannot be written again for the entries of `unit` (null
// when it can): an operation not understood, a branch into an operation, a reference by unit
// offset to an entry of another unit.
const char* expression_fault(DWARF_EDITOR* editor, DW_INFO_CU* unit, const DATA_MAP* expr,
                             const std::vector<DW_INFO_DIE*>& dies) {
  if (!expr || dies.empty()) return nullptr;
  DATA_MAP scratch;
  scratch.set_endian(expr->get_endian());
  size_t k = 0;
  bool foreign = false;
  const bool whole = editor->transcode_expression(expr->mempool(), expr->size(), &scratch, [&](const DW_EXPR_OPERAND& o) {
    if (o.kind == EXPR_ADDR) return o.value;
    DW_INFO_DIE* target = k < dies.size() ? dies[k] : nullptr;
    ++k;
    if (target && o.kind != EXPR_SECTION_REF && target->cu() != unit) foreign = true;
    return o.value;
  });
  if (!whole) return "cannot be written again (an operation it does not know, or a branch into an operation)";
  if (foreign) return "refers by unit offset to an entry of another unit";
  return nullptr;
}

}  // namespace

int DWARF_EDITOR::check_values() {
  bool refused = false;
  auto refuse = [&](const char* format, auto... args) {
    if (!refused) set_error(DWE_ILLEGAL, format, args...);
    refused = true;
  };
  // The line programs find their units through the units' entries: pair them before asking a unit
  // for its program.
  for (unsigned i = 0; i < linenum(); ++i) debug_line(i);
  for (unsigned i = 0; i < infonum() && !refused; ++i)
    debug_info(i)->for_each_die([&](DW_INFO_DIE* d) {
      // An entry without a tag (new, or given one set_tag refused) would be written with an
      // abbreviation of tag 0, which no reader parses.
      if (d->tag() == 0)
        refuse("the entry at offset 0x%08x of section \"%s\" has no tag (tag 0: none was set, or set_tag refused "
               "the one given); the DWARF cannot be saved", d->offset(), d->section()->name());
      for (DW_INFO_DIE::ATTR* a = d->attrs(); a && !refused; a = a->next) {
        const char* section_name = d->section()->name();
        // A file index names an entry of the unit's line program; an entry edited into a unit that
        // has none (moved or copied there) would name a file no reader finds.
        if (a->code == DW_AT_decl_file && a->value != 0 && d->modified() && !d->cu()->debug_line())
          refuse("the entry at offset 0x%08x (%s) of section \"%s\" names file %u through %s, but its compile unit "
                 "(at offset 0x%08x) has no line number program; the DWARF cannot be saved",
                 d->offset(), d->tag_name(d->tag()), section_name, static_cast<unsigned>(a->value),
                 d->attr_id_name(a->code), d->cu()->offset());
        if (a->value_class == AV_DIEREF && !a->die() && a->code != DW_AT_sibling)
          refuse("the entry at offset 0x%08x (%s) of section \"%s\" refers through %s to no entry; the DWARF cannot "
                 "be saved", d->offset(), d->tag_name(d->tag()), section_name, d->attr_id_name(a->code));
        else if ((a->value_class == AV_LOCLIST || a->value_class == AV_RANGELIST) && !a->list())
          refuse("attribute %s of the entry at offset 0x%08x of section \"%s\" has no %s list to write; the DWARF "
                 "cannot be saved", d->attr_id_name(a->code), d->offset(), section_name,
                 a->value_class == AV_LOCLIST ? "location" : "range");
        else if (a->code == DW_AT_GNU_locviews && a->value_class == AV_SECOFFSET && !d->views_list())
          refuse("the location views (DW_AT_GNU_locviews) of the entry at offset 0x%08x of section \"%s\" belong "
                 "to no location list of it; the DWARF cannot be saved", d->offset(), section_name);
        const char* fault = a->expr_dies ? expression_fault(this, d->cu(), a->block(), *a->expr_dies) : nullptr;
        if (a->value_class == AV_LOCLIST && a->list())
          for (DW_LOC_LIST::ENTRY* e : a->list()->entries())
            if (!fault) fault = expression_fault(this, d->cu(), e->block_m, e->expr_dies);
        if (fault)
          refuse("the expression of %s of the entry at offset 0x%08x of section \"%s\" %s; the DWARF cannot be saved",
                 d->attr_id_name(a->code), d->offset(), section_name, fault);
      }
    });
  // Rows of a sequence go forward: its program advances the address, never back.
  for (unsigned i = 0; i < linenum() && !refused; ++i) {
    DW_LINE* line = debug_line(i);
    for (uint32_t c = 0; c < line->cunum() && !refused; ++c) {
      DW_LINE_CU* cu = line->cu(c);
      const unsigned long at = cu->offset();
      const unsigned unit = cu->debug_info_cu() ? cu->debug_info_cu()->offset() : 0;
      for (const auto& seq : cu->sequences()) {
        const char* code = seq.first ? seq.first->name() : "<unknown>";
        const std::vector<Dwarf32_LState>& rows = seq.second->line_entries;
        for (size_t r = 1; r < rows.size() && !refused; ++r)
          if (!rows[r - 1].end_sequence && rows[r].address < rows[r - 1].address)
            refuse("the line number program at offset %08lx in section \"%s\" (compile unit at offset 0x%08x): row %zu "
                   "of the sequence for code section \"%s\" is at address 0x%08llx, below the row before it at "
                   "0x%08llx; the DWARF cannot be saved", at, line->section()->name(), unit, r, code,
                   static_cast<unsigned long long>(rows[r].address),
                   static_cast<unsigned long long>(rows[r - 1].address));
        if (!refused && !rows.empty() && !rows.back().end_sequence)
          refuse("the line number program at offset %08lx in section \"%s\" (compile unit at offset 0x%08x): the "
                 "sequence for code section \"%s\" does not end with a DW_LNE_end_sequence instruction; the DWARF "
                 "cannot be saved", at, line->section()->name(), unit, code);
        if (refused) break;
      }
    }
  }
  // So do the rows of a frame description; the offsets they hold must be writable.
  for (unsigned i = 0; i < framenum() && !refused; ++i) {
    DW_FRAME* frame = debug_frame(i);
    uint64_t location = 0;
    if (!frame->signed_offsets_writable(&location))
      refuse("the frame description entry for address 0x%08llx in section \"%s\" holds a signed offset (a CFA "
             "below its register, or a register saved on the other side of the CFA), which a frame of CIE version 1 "
             "holds only in the maker's vendor instructions, and its unit is not of the maker's compilers; the DWARF "
             "cannot be saved", static_cast<unsigned long long>(location), frame->section()->name());
    for (DW_FRAME::FDE* f : frame->fdes()) {
      if (!f->raw.empty()) continue;
      uint64_t before = f->initial_state.address;
      for (size_t r = 0; r < f->table.size() && !refused; ++r) {
        if (f->table[r].address < before)
          refuse("row %zu of the frame description entry for address 0x%08llx in section \"%s\" is at address "
                 "0x%08llx, below the row before it at 0x%08llx; the DWARF cannot be saved", r,
                 static_cast<unsigned long long>(f->header.initial_location), frame->section()->name(),
                 static_cast<unsigned long long>(f->table[r].address), static_cast<unsigned long long>(before));
        before = f->table[r].address;
      }
      if (refused) break;
    }
  }
  return refused ? 1 : 0;
}

bool DWARF_EDITOR::has_reloc_type(unsigned long template_id) {
  OFE::OF_MACHINE_RELTYPES* types = ofile_m->machine_reltypes();
  auto it = types->by_template.find(template_id);
  return it != types->by_template.end() && !it->second.empty();
}

int DWARF_EDITOR::check_writable(bool relocatable) {
  // What was read with errors (a unit of another version, a damaged list) cannot be written whole.
  if (error_is_set()) return 1;
  for (unsigned i = 0; i < infonum(); ++i)
    if (!debug_info(i)->read_whole()) {
      set_error(DWE_ILLEGAL, "section \"%s\" was not read whole (a unit of a DWARF version other than 2 or 3, or a "
                "damaged unit); it cannot be written back", section(DWK_INFO, i)->name());
      return 1;
    }
  // The sections a .debug_info section refers to are made one for each; in a linked ELF file the
  // references find them by offset alone, in the first section of their kind.
  if (!several_sections_allowed())
    for (int kind : {DWK_INFO, DWK_LINE, DWK_MACINFO})
      if (section_count(kind) > 1) {
        set_error(DWE_ILLEGAL, "a linked ELF file names its DWARF sections by offset alone, and this one holds %u %s "
                  "sections; the DWARF cannot be saved", section_count(kind), kind_name(kind));
        return 1;
      }
  if (check_references() != 0 || check_values() != 0) return 1;
  // An extended line opcode the editor does not model would be dropped from its program.
  for (unsigned i = 0; i < linenum(); ++i) {
    DW_LINE* line = debug_line(i);
    for (uint32_t c = 0; c < line->cunum(); ++c) {
      DW_LINE_CU* cu = line->cu(c);
      if (!cu->has_unkept_opcode()) continue;
      set_error(DWE_ILLEGAL, "the line number program at offset %08lx in section \"%s\" holds extended opcode 0x%02x "
                "(at offset 0x%08lx), which the editor does not write; the DWARF cannot be saved",
                static_cast<unsigned long>(cu->offset()), line->section()->name(), cu->unkept_opcode(),
                static_cast<unsigned long>(cu->unkept_opcode_offset()));
      return 1;
    }
  }
  // DWARF sections the editor does not model refer to the ones it writes anew (.debug_macro to
  // .debug_str and .debug_line, .debug_types to .debug_abbrev, ...): they would be left pointing
  // at what is gone.
  OFE::OF_SECTION_TABLE* table = ofile_m->section_table();
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OF_SECTION* s = table->section(i);
    if (!s || table->is_deleted(s) || !s->is_dwarf() || s->group_api()) continue;
    bool known = false;
    for (int kind = 0; kind < DWK_COUNT && !known; ++kind)
      for (DW_SECTION* r : tables_m[kind])
        if (r->section == s) known = true;
    if (!known) {
      set_error(DWE_ILLEGAL, "section \"%s\" is not one the editor writes, and it refers to the sections the "
                "editor writes anew; the DWARF cannot be saved", s->name());
      return 1;
    }
  }
  const bool relocatable_file = ofile_m->file_type() == 1;
  // The relocations the writers make are the 32-bit section-relative ones (and the VX-COFF
  // markers); a relocation of another kind (thread-local offsets, say) would be lost.
  if (relocatable)
    for (int kind = 0; kind < DWK_COUNT; ++kind)
      for (DW_SECTION* r : tables_m[kind])
        for (unsigned t = 0; t < r->section->reloc_table_num(); ++t) {
          OFE::OF_RELOC_TABLE* rt = r->section->reloc_table(t);
          for (unsigned long k = 0; rt && k < rt->relnum(); ++k) {
            OFE::OF_RELOC* reloc = rt->reloc(static_cast<unsigned>(k));
            const unsigned long id = reloc && reloc->type() ? reloc->type()->id() : 0;
            if (id == OFR_RELLONG || id == OFRM_RANGE || id == OFRM_OBJ || id == OFRM_DWARF_LENGTH) continue;
            set_error(DWE_ILLEGAL, "relocation %s at offset 0x%lx of section \"%s\" is not one the editor writes; "
                      "the DWARF cannot be saved", reloc ? reloc->r_type_name() : "(none)",
                      reloc ? static_cast<unsigned long>(reloc->offset()) : 0ul, r->section->name());
            return 1;
          }
        }
  if (relocatable) {
    std::vector<unsigned long> templates{OFR_RELLONG};
    if (make_marker_relocs()) templates.insert(templates.end(), {OFRM_RANGE, OFRM_OBJ, OFRM_DWARF_LENGTH});
    for (unsigned long t : templates)
      if (!has_reloc_type(t)) {
        set_error(DWE_ILLEGAL, "the file's machine (%s) has no relocation type for template 0x%lx; the DWARF "
                  "cannot be written with relocations", ofile_m->machine_name(ofile_m->machine()), t);
        return 1;
      }
  } else if (relocatable_file) {
    // Without relocations the references to code and to the other DWARF sections of a relocatable
    // file would no longer follow the sections when the file is linked.
    for (int kind = 0; kind < DWK_COUNT; ++kind)
      for (DW_SECTION* r : tables_m[kind])
        for (unsigned t = 0; t < r->section->reloc_table_num(); ++t) {
          OFE::OF_RELOC_TABLE* table = r->section->reloc_table(t);
          if (table && table->relnum() != 0) {
            set_error(DWE_ILLEGAL, "section \"%s\" of a relocatable file has relocations that a save without "
                      "relocations would drop; save it with relocations", r->section->name());
            return 1;
          }
        }
    // Subsections (the split made, or read) name one another by relocations alone: the relocations
    // are made at the save, and a reader could not find a unit's abbreviations without them.
    for (int kind : {DWK_INFO, DWK_ABBREV, DWK_LINE, DWK_MACINFO, DWK_FRAME})
      if (section_count(kind) > 1) {
        set_error(DWE_ILLEGAL, "the DWARF of a relocatable file is split into %u %s sections, which name one another "
                  "by the relocations a save without relocations would drop; save it with relocations",
                  section_count(kind), kind_name(kind));
        return 1;
      }
  }
  return 0;
}

int DWARF_EDITOR::save(bool relocatable) {
  int status = 0;
  // Every model is made (and every entry loaded and kept) before anything is taken apart, so that
  // what cannot be read is known before anything changes.
  for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->load_all_dies_into_mem();
  for (unsigned i = 0; i < linenum(); ++i) debug_line(i);
  for (unsigned i = 0; i < macinfonum(); ++i) debug_macinfo(i);
  for (unsigned i = 0; i < framenum(); ++i) debug_frame(i);
  if (check_writable(relocatable) != 0) return 1;
  relocatable_output_m = relocatable;
  drop_stale_siblings();
  for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->drop_empty_units();
  addr_ranges_m.clear();  // it holds the units' ranges, which the writing makes anew
  for (int kind : {DWK_ABBREV, DWK_STR, DWK_ARANGES, DWK_PUBNAMES, DWK_PUBTYPES, DWK_LOC, DWK_RANGES})
    remove_dwarf_sections(kind, true);
  if (subsections_made_m) build_groups();
  for (unsigned i = 0; i < linenum(); ++i) status |= debug_line(i)->save();
  for (unsigned i = 0; i < macinfonum(); ++i) status |= debug_macinfo(i)->save();
  // The entries get their offsets before the lists are written: location expressions name entries.
  for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->prepare_for_writing();
  status |= save_locs();
  status |= save_ranges();
  for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->sync_list_offsets();
  for (unsigned i = 0; i < infonum(); ++i) status |= debug_info(i)->save();
  for (unsigned i = 0; i < abbrevnum(); ++i) status |= debug_abbrev(i)->save();
  for (unsigned i = 0; i < framenum(); ++i) status |= debug_frame(i)->save();
  // The lookup sections are made again at every version: a version 2 file keeps them too.
  status |= save_aranges();
  status |= save_pubnames();
  // Sections left empty go, and so do their records.
  OFE::OF_SECTION_TABLE* table = ofile_m->section_table();
  for (int kind = 0; kind < DWK_COUNT; ++kind) {
    std::vector<DW_SECTION*> kept;
    for (DW_SECTION* r : tables_m[kind]) {
      if (r->section->size() != 0) {
        kept.push_back(r);
        continue;
      }
      destroy_model(r);
      if (kind != DWK_INFO)
        for (DW_SECTION* info : tables_m[DWK_INFO])
          if (info->model) static_cast<DW_INFO*>(info->model)->forget_models(kind);
      table->delete_section(r->section->id());
      delete r;
    }
    tables_m[kind].swap(kept);
  }
  // Group sections (named after the .debug_info subsection of their group) are filled when the
  // file is written: they stay.
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OF_SECTION* s = table->section(i);
    if (s && !table->is_deleted(s) && s->is_dwarf() && s->size() == 0 && !s->group_api()) table->delete_section(i);
  }
  table->purge_deleted_sections();
  add_group_members();
  // An error a writer recorded (a reference that could not be written) fails the save.
  return status | (error_is_set() ? 1 : 0);
}

// ---------------------------------------------------------------- address index

DW_INFO_CU* DWARF_EDITOR::find_info_compile_unit(uint64_t address, OF_SECTION* section) {
  if (addr_ranges_m.empty()) {
    for (unsigned i = 0; i < infonum(); ++i) {
      DW_INFO* info = debug_info(i);
      info->build_aranges();
      for (uint32_t c = 0; c < info->cunum(); ++c)
        for (DW_ADDR_RANGE* r : info->cu(c)->aranges()) addr_ranges_m.push_back(r);
    }
    std::stable_sort(addr_ranges_m.begin(), addr_ranges_m.end(),
                     [](const DW_ADDR_RANGE* a, const DW_ADDR_RANGE* b) { return DW_ADDR_RANGE::cmp(a, b) < 0; });
  }
  for (DW_ADDR_RANGE* r : addr_ranges_m)
    if (r->section == section && r->low <= address && (address < r->low + r->length || r->low == address)) return r->cu;
  return nullptr;
}

// ---------------------------------------------------------------- groups

void DWARF_EDITOR::build_groups() {
  if (ofile_m->file_type() != 1) return;
  if (infonum() == 1 && std::strcmp(section(DWK_INFO, 0)->name(), ".debug_info") == 0) return;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    // A section an earlier save put in a group stays in it.
    if (info->section()->group()) continue;
    OFE::OF_GROUP_TABLE* group = info->code_section() ? info->code_section()->group() : nullptr;
    if (!group) {
      group = ofile_m->section_table()->new_group(info->section()->name());
      if (!group) continue;
      group->set_symbol(info->symbol(true));
    }
    group->add_member(info->section());
  }
}

void DWARF_EDITOR::add_group_members() {
  const bool vxcoff_with_relocs = ofile_m->format() == OFE::OFF_VXCOFF && ofile_m->VXCOFF_api() &&
                                  !ofile_m->VXCOFF_api()->relflg_flag();
  if (ofile_m->file_type() != 1 && !vxcoff_with_relocs) return;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    OFE::OF_GROUP_TABLE* group = info->section()->group();
    if (!group) continue;
    if (info->in_group()) {
      group->set_comdat_flag();
      group->set_name(info->group_name());
    } else if (!group->comdat_flag()) {
      group->set_name(info->group_name());
    }
    // (The line and macro sections are in it already after an earlier save.)
    auto add = [&](OF_SECTION* s) {
      if (s && s->group() != group) group->add_member(s);
    };
    if (info->debug_abbrev()) add(info->debug_abbrev()->section());
    if (info->debug_str()) add(info->debug_str()->section());
    if (info->debug_loc()) add(info->debug_loc()->section());
    if (info->debug_ranges()) add(info->debug_ranges()->section());
    for (uint32_t c = 0; c < info->cunum(); ++c) {
      if (DW_LINE_CU* line = info->cu(c)->debug_line()) add(line->section());
      if (DW_MACINFO_CU* mac = info->cu(c)->debug_macinfo()) add(mac->section());
    }
    info->add_lookup_sections_to(group);
  }
}

// ---------------------------------------------------------------- clean-ups

void DWARF_EDITOR::normalize() {
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c)
      if (DW_INFO_DIE* root = info->cu(c)->cu_die()) root->sort_children();
  }
}

int DWARF_EDITOR::compress() { return merge_types() | remove_extern_decls(); }

int DWARF_EDITOR::merge_types() {
  std::vector<DW_INFO_DIE*> types;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    info->load_all_dies_into_mem();
    info->type_dies(types);
  }
  std::unordered_multimap<std::string, DW_INFO_DIE*> by_key;
  std::vector<DW_INFO_DIE*> merged;
  for (DW_INFO_DIE* d : types) {
    if (d->merged_into()) continue;
    const std::string key = d->type_name();
    auto range = by_key.equal_range(key);
    for (auto it = range.first; it != range.second && !d->merged_into(); ++it) DW_INFO_DIE::type_cmp(d, it->second);
    if (d->merged_into())
      merged.push_back(d);
    else
      by_key.emplace(key, d);
  }
  for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->update_die_refs();
  for (DW_INFO_DIE* d : merged) d->debug_info()->delete_die_tree(d);
  return 0;
}

int DWARF_EDITOR::remove_extern_decls() {
  // A declaration that some entry still refers to (a definition's DW_AT_specification) stays.
  std::vector<DW_INFO_DIE*> referred;
  for (unsigned i = 0; i < infonum(); ++i)
    debug_info(i)->for_each_die([&](DW_INFO_DIE* d) {
      for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next)
        if (a->die()) referred.push_back(a->die());
    });
  std::sort(referred.begin(), referred.end());
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c) {
      DW_INFO_DIE* root = info->cu(c)->cu_die();
      if (!root) continue;
      for (DW_INFO_DIE* d = root->children(); d;) {
        DW_INFO_DIE* next = d->next_sib();
        if ((d->tag() == DW_TAG_variable || d->tag() == DW_TAG_subprogram) && d->has_attr(DW_AT_declaration) &&
            !std::binary_search(referred.begin(), referred.end(), d))
          info->delete_die_tree(d);
        d = next;
      }
    }
  }
  return 0;
}

}  // namespace DWE
