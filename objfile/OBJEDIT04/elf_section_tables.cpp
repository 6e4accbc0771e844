// The typed tables of ELF sections (symbols, hash, relocations, groups, build attributes, symbol
// aliases, extended section flags): made on first request, locked and renumbered with their section.
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symalias.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/seg_attr.h"
#include "objfile/OBJEDIT04/ver_tables.h"

namespace OFE {

// ================================================================ ELF_SECTION

ELF_SYMBOL_TABLE* ELF_SECTION::symbol_table_api() {
  // The type is tested on each call, before the stored pointer: a section that is no longer a
  // symbol table gives null even if its table was made earlier. Otherwise the first call makes the
  // table and later calls return the same one. The other typed accessors follow this pattern.
  if (!symtab_or_dynsym_type()) return nullptr;
  if (!symbol_table_m) symbol_table_m = new ELF_SYMBOL_TABLE(this);
  return symbol_table_m;
}

ELF_SYMBOL_HASH* ELF_SECTION::symbol_hash_api() {
  if (!hash_type()) return nullptr;
  if (!symbol_hash_m) symbol_hash_m = new ELF_SYMBOL_HASH(this);
  return symbol_hash_m;
}

ELF_GNU_HASH* ELF_SECTION::gnu_hash_api() {
  if (!gnu_hash_type()) return nullptr;
  if (!gnu_hash_m) gnu_hash_m = new ELF_GNU_HASH(this);
  return gnu_hash_m;
}

// Gives null when sh_link is 0 (no link), lies past the last section, or names a section that is
// not a symbol table; the last case is caught by symbol_table_api().
ELF_SYMBOL_TABLE* ELF_SECTION::linked_symbol_table() {
  const uint32_t link = sh_link();
  ELF_SECTION_TABLE* table = elf_table();
  ELF_SECTION* s = link != 0 && link < table->scnnum() ? table->elf_section(link) : nullptr;
  return s ? s->symbol_table_api() : nullptr;
}

ELF_RELOC_TABLE* ELF_SECTION::reloc_table_api() {
  if (!rel_or_rela_type()) return nullptr;
  if (!reloc_table_m) reloc_table_m = new ELF_RELOC_TABLE(this);
  return reloc_table_m;
}

ELF_GROUP_TABLE* ELF_SECTION::elf_group_api() {
  if (!group_type()) return nullptr;
  if (!group_table_m) group_table_m = new ELF_GROUP_TABLE(this);
  return group_table_m;
}

// The same table as elf_group_api(), seen through its general type, so null for a section that is
// not a group.
OF_GROUP_TABLE* ELF_SECTION::group_api() { return elf_group_api(); }

OF_BUILD_ATTR_TABLE* ELF_SECTION::build_attr_table_api() {
  if (!build_attr_type()) return nullptr;
  if (!build_attr_m) {
    build_attr_m = new ELF_BUILD_ATTR_TABLE(this);
    // The pointer is stored before load() runs, so a request for this table made during loading
    // finds this object instead of making a second one.
    build_attr_m->load();
  }
  return build_attr_m;
}

ELF_SYMALIAS_TABLE* ELF_SECTION::symalias_api() {
  if (!symalias_type()) return nullptr;
  if (!symalias_m) {
    symalias_m = new ELF_SYMALIAS_TABLE(this);
    symalias_m->load();
  }
  return symalias_m;
}

ELF_VX_FLAGS_TABLE* ELF_SECTION::vx_sh_flags_api() {
  if (!vx_sh_flags_type()) return nullptr;
  if (!vx_flags_table_m) {
    vx_flags_table_m = new ELF_VX_FLAGS_TABLE(this);
    vx_flags_table_m->load();
  }
  return vx_flags_table_m;
}

// Locks only the tables that exist; none is made for the sake of locking. Results are combined
// with OR, so one nonzero result makes the whole nonzero, yet the remaining tables are still
// locked.
int ELF_SECTION::lock_typed_tables() {
  int result = 0;
  if (symbol_table_m) result |= symbol_table_m->set_state(1);
  if (symbol_hash_m) result |= symbol_hash_m->set_state(1);
  if (gnu_hash_m) result |= gnu_hash_m->set_state(1);
  if (reloc_table_m) result |= reloc_table_m->set_state(1);
  if (group_table_m) result |= group_table_m->set_state(1);
  if (build_attr_m) result |= build_attr_m->set_state(1);
  if (symalias_m) result |= symalias_m->set_state(1);
  if (vx_flags_table_m) result |= vx_flags_table_m->set_state(1);
  return result;
}

void ELF_SECTION::reopen_typed_tables() {
  if (symbol_table_m) symbol_table_m->reset_state(0);
  if (symbol_hash_m) symbol_hash_m->reset_state(0);
  if (gnu_hash_m) gnu_hash_m->reset_state(0);
  if (reloc_table_m) reloc_table_m->reset_state(0);
  if (group_table_m) group_table_m->reset_state(0);
  if (build_attr_m) build_attr_m->reset_state(0);
  if (symalias_m) symalias_m->reset_state(0);
  if (vx_flags_table_m) vx_flags_table_m->reset_state(0);
}

void ELF_SECTION::release_group_members() {
  // The members of a group read from the file learn it from its table, which is read first: each
  // member then leaves the group and loses SHF_GROUP.
  if (group_type()) elf_group_api();
  // Tests the pointer, not the type: a table made while the section was a group still releases its
  // members after the type has changed.
  if (group_table_m) group_table_m->release_members();
}

// The section itself comes first, then whichever of its tables exist. ELF_SECTION_TABLE::keep_in()
// saves the contents of each entry, so a new kind of table has to be added here as well as to
// keep_in() below.
std::vector<OF_STATE_MACHINE*> ELF_SECTION::parts() {
  std::vector<OF_STATE_MACHINE*> out = {this};
  auto add = [&out](OF_STATE_MACHINE* m) {
    if (m) out.push_back(m);
  };
  add(string_table_m);
  add(seg_attr_table_m);
  add(dynamic_table_m);
  add(verdef_table_m);
  add(verneed_table_m);
  add(symbol_table_m);
  add(symbol_hash_m);
  add(gnu_hash_m);
  add(reloc_table_m);
  add(group_table_m);
  add(build_attr_m);
  add(symalias_m);
  add(vx_flags_table_m);
  return out;
}

void ELF_SECTION::keep_in(OF_JOURNAL& journal) {
  OF_SECTION::keep_in(journal);
  journal.keep(header_m, load_addr_m, vx_flags_m, in_dynamic_db_m, in_segment_m, read_from_file_m, loaded_extent_m,
               loaded_addr_m, loaded_size_m, placed_m, placed_addr_m, reloc_tables_m);
  // These calls record the table pointers, including null ones for tables not made yet. The
  // contents of the tables are kept separately, through parts().
  journal.keep_made(string_table_m);
  journal.keep_made(seg_attr_table_m);
  journal.keep_made(dynamic_table_m);
  journal.keep_made(verdef_table_m);
  journal.keep_made(verneed_table_m);
  journal.keep_made(symbol_table_m);
  journal.keep_made(symbol_hash_m);
  journal.keep_made(gnu_hash_m);
  journal.keep_made(reloc_table_m);
  journal.keep_made(group_table_m);
  journal.keep_made(build_attr_m);
  journal.keep_made(symalias_m);
  journal.keep_made(vx_flags_table_m);
}

// The answer covers the raw bytes and five of the tables. A table that was never made counts as
// unchanged, and asking does not make it.
bool ELF_SECTION::holds_edits() {
  return raw_data_map().modified() || (verdef_table_m && verdef_table_m->changed()) ||
         (verneed_table_m && verneed_table_m->changed()) || (dynamic_table_m && dynamic_table_m->changed()) ||
         (symbol_table_m && symbol_table_m->changed()) || (reloc_table_m && reloc_table_m->changed());
}

void ELF_SECTION::delete_typed_tables() {
  // The file forgets what it cached of this section.
  efile()->forget_section(this, symalias_m);
  // Deletion comes after forget_section(), which is handed symalias_m and so needs it still alive.
  // Each pointer is cleared so that a second call does no harm and a later request makes a new
  // table. The string, segment attribute, dynamic and version tables are not touched here.
  delete symbol_table_m;
  symbol_table_m = nullptr;
  delete symbol_hash_m;
  symbol_hash_m = nullptr;
  delete gnu_hash_m;
  gnu_hash_m = nullptr;
  delete reloc_table_m;
  reloc_table_m = nullptr;
  delete group_table_m;
  group_table_m = nullptr;
  delete build_attr_m;
  build_attr_m = nullptr;
  delete symalias_m;
  symalias_m = nullptr;
  delete vx_flags_table_m;
  vx_flags_table_m = nullptr;
}

OF_RELOC* ELF_SECTION::new_reloc(bool rela) {
  max_state(0);
  ELF_SECTION_TABLE* table = elf_table();
  // Fills reloc_tables_m from the sections present; without it an existing relocation section
  // would be overlooked and a second one made.
  table->find_reloc_tables();
  for (OF_RELOC_TABLE* t : reloc_tables_m) {
    ELF_RELOC_TABLE* e = static_cast<ELF_RELOC_TABLE*>(t);
    // Both kinds may apply to one section, and their entries differ in size, so only a table of
    // the requested kind is reused; the first match wins.
    if (e->section()->rela_type() == rela) return t->new_reloc();
  }
  // A new relocation section for this section, linked to the file's symbol table.
  std::string name = std::string(rela ? ".rela" : ".rel") + this->name();
  // For a section ".text" the new one is named ".rela.text" or ".rel.text".
  ELF_SECTION* r = static_cast<ELF_SECTION*>(table->new_section(name.c_str()));
  // The type must be set before reloc_table_api() is called below, which returns null for other
  // types.
  r->set_type(rela ? SHT_RELA : SHT_REL);
  r->set_entsize(rela ? ELF32_RELA_SIZE : ELF32_REL_SIZE);
  // sh_info names the section to be relocated; find_reloc_tables() reads the same field to pair
  // the two.
  r->set_sh_info(id());
  // The returned table is not used: the file is asked for its symbol table before the id of that
  // table's section is read.
  efile()->symbol_table();
  r->set_sh_link(static_cast<uint32_t>(efile()->symtab_section_id()));
  ELF_RELOC_TABLE* t = r->reloc_table_api();
  // The scan has already run and will not repeat while relocs_built_m is set, so the new table is
  // entered by hand; the next new_reloc() of this kind then finds it.
  reloc_tables_m.push_back(t);
  // The relocations of a group member are in its group.
  if (OF_GROUP_TABLE* g = group()) g->add_member(r);
  return t->new_reloc();
}

// ================================================================ ELF_SECTION_TABLE

void ELF_SECTION_TABLE::keep_in(OF_JOURNAL& journal) {
  // Every section is read first, as the lock reads them: what reading one reports is said once.
  load_all_sections_into_mem();
  OF_SECTION_TABLE::keep_in(journal);
  journal.keep(shentsize_m, groups_resolved_m, e_shoff_m, generate_section_headers_m, relocs_built_m, loose_relocs_m);
  // Deleted sections are left out; for the others parts() supplies the section and its tables.
  for (OF_SECTION* s : sections_m)
    if (s && !is_deleted(s))
      for (OF_STATE_MACHINE* part : static_cast<ELF_SECTION*>(s)->parts()) part->keep_in(journal);
}

// Pairs relocation sections with their targets in one scan, repeated only once relocs_built_m is
// cleared. The flag is set before the scan, so a nested call returns at once.
void ELF_SECTION_TABLE::find_reloc_tables() {
  if (relocs_built_m) return;
  relocs_built_m = true;
  // Every list is emptied before any is filled, because the scan appends: a repeated scan would
  // otherwise enter tables twice.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i)) s->clear_reloc_tables();
  loose_relocs_m.clear();
  // The null section has no relocations: a table with sh_info 0 (a linked file's dynamic
  // relocations) relocates no section.
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* r = elf_section(i);
    if (!r || !r->rel_or_rela_type()) continue;
    uint32_t target = r->sh_info();
    // With 10 sections, a relocation section at index 7 with sh_info 3 joins the list of section
    // 3, and with sh_info 0 the loose list. With sh_info 7 (itself) or 12 (out of range) it joins
    // neither.
    ELF_SECTION* s = target != 0 && target != i && target < scnnum() ? elf_section(target) : nullptr;
    if (s)
      s->add_reloc_table(r->reloc_table_api());
    else if (target == 0)
      loose_relocs_m.push_back(r->reloc_table_api());
  }
}

unsigned ELF_SECTION_TABLE::loose_reloc_table_num() {
  find_reloc_tables();
  return static_cast<unsigned>(loose_relocs_m.size());
}

OF_RELOC_TABLE* ELF_SECTION_TABLE::loose_reloc_table(unsigned i) {
  find_reloc_tables();
  // An index past the end gives null.
  return i < loose_relocs_m.size() ? loose_relocs_m[i] : nullptr;
}

// Requests every group's table once for the effect of making it, since members learn their group
// from there. The null section at index 0 is skipped.
void ELF_SECTION_TABLE::resolve_group_refs() {
  if (groups_resolved_m) return;
  groups_resolved_m = true;
  for (unsigned i = 1; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i))
      if (s->group_type()) s->elf_group_api();
}

void ELF_SECTION_TABLE::delete_empty_groups() {
  // Makes the table of each group before any group is judged empty.
  resolve_group_refs();
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    // Members deleted from the group, or whose sections were deleted, do not count. The caller
    // may still hold the group.
    if (s && s->group_type() && !s->elf_group_api()->has_live_members()) retire_section(i);
  }
}

void ELF_SECTION_TABLE::patch_typed_section_refs(const RECORD_MAP<unsigned long>& map) {
  // Groups first: the symbols of deleted sections go with them, and a group that loses its
  // signature so says which section it holds by the new numbering.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i))
      if (s->group_type())
        if (ELF_GROUP_TABLE* g = s->elf_group_api()) g->update_section_refs(map);
  // A separate pass, so that all groups are done before the first symbol table changes. In a
  // single loop a symbol table at index 2 would be renumbered before a group at index 5 had been
  // updated.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i))
      if (s->symtab_or_dynsym_type())
        if (ELF_SYMBOL_TABLE* st = s->symbol_table_api()) st->update_section_refs(map);
}

}  // namespace OFE
