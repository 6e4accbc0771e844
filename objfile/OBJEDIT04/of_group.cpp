/*
 * Keeps the membership of section groups as a list of section ids and, for ELF files, reads and
 * writes the section data that encodes it. The ELF constructor fills the list and points the
 * listed sections back at their group. Deleting a member just marks its slot in deleted_m, which
 * runs parallel to member_ids_m, so slot numbers hold until a purge closes the gaps and drops the
 * marks. Moving to the locked state purges first, then writes flags and ids. The signature symbol
 * is held in the section header's sh_link and sh_info, not in the table.
 */
#include "objfile/OBJEDIT04/of_group.h"

#include <cstdio>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

namespace {
// In a renumbering map, the value of an old index that has no new one.
const unsigned long NO_INDEX = ~0ul;
}  // namespace

// ================================================================ OF_GROUP_TABLE

OF_GROUP_TABLE::OF_GROUP_TABLE(OF_SECTION* group_section) : OF_STATE_MACHINE(group_section->ofile(), 0) {}

int OF_GROUP_TABLE::progress_to_state(int target) {
  if (state() >= target || target != OF_STATE_LOCKED) return 0;
  // Members deleted from the group leave its list here, as they left the group (their flags).
  purge_deleted_members();
  lock_group_table();
  return 0;
}

// The ids, marks and count describe the same slots, so they are kept together; restoring one
// without the others would pair marks with the wrong members.
void OF_GROUP_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(member_ids_m, deleted_m, memnum_m);
}

// The id is resolved at each call, so a section deleted from the section table reads as null while
// its slot remains. The marks in deleted_m are not consulted here; callers that need live members
// test them too.
OF_SECTION* OF_GROUP_TABLE::member(unsigned i) {
  if (i >= memnum_m) return nullptr;
  OF_SECTION_TABLE* table = ofile()->section_table();
  uint32_t id = member_ids_m[i];
  if (id >= table->scnnum()) return nullptr;
  OF_SECTION* s = table->section(id);
  return table->is_deleted(s) ? nullptr : s;
}

// deleted_m may be shorter than the member list, and a slot past its end counts as not deleted.
bool OF_GROUP_TABLE::has_live_members() {
  for (unsigned i = 0; i < memnum_m; ++i)
    if (!(i < deleted_m.size() && deleted_m[i]) && member(i)) return true;
  return false;
}

unsigned OF_GROUP_TABLE::add_member(OF_SECTION* section) {
  max_state(0);
  // Taken before the recursion below, which advances memnum_m. Adding section 5 with relocation
  // section 6 to an empty group fills slots 0 and 1 and returns 0.
  unsigned index = memnum_m;
  member_ids_m[memnum_m] = section->id();
  ++memnum_m;
  section->set_group(this);
  // An ELF member's relocation sections are members for its sake: they join with it, as they
  // leave with it (a group whose section is relocated from outside it is a file linkers reject).
  if (ofile()->format() != OFF_ELF) return index;
  for (unsigned i = 0; i < section->reloc_table_num(); ++i) {
    OF_RELOC_TABLE* t = section->reloc_table(i);
    ELF_RELOC_TABLE* e = t ? t->ELF_api() : nullptr;
    ELF_SECTION* r = e ? e->section() : nullptr;
    if (!r || r->group() == this) continue;
    // A section is in one group at most: the relocations follow the section they relocate.
    if (OF_GROUP_TABLE* other = r->group()) other->delete_member(r);
    add_member(r);
  }
  return index;
}

bool OF_GROUP_TABLE::is_live_member(uint32_t id) {
  for (unsigned i = 0; i < memnum_m; ++i)
    if (member_ids_m[i] == id && !(i < deleted_m.size() && deleted_m[i]) && member(i)) return true;
  return false;
}

int OF_GROUP_TABLE::delete_member(OF_SECTION* section) {
  max_state(0);
  // An ELF relocation section is a member for the sake of the section it relocates: it does not
  // leave while that section stays (a group holding a section relocated from outside it is a file
  // linkers reject).
  ELF_SECTION* e = ofile()->format() == OFF_ELF ? section->ELF_api() : nullptr;
  // sh_info of a relocation section is the id of the section it relocates.
  if (e && e->rel_or_rela_type() && is_live_member(e->sh_info())) {
    ofile()->set_error(OFE_ILLEGAL,
                       "the relocation section %s cannot leave group %s while the section it relocates stays in it",
                       section->name(), name());
    return -1;
  }
  // The slot is marked before the relocation sections are visited: the recursive call would refuse
  // them while this section still counted as live. If an id is listed twice, both slots are
  // marked.
  for (unsigned i = 0; i < memnum_m; ++i)
    if (member_ids_m[i] == section->id()) {
      deleted_m.set_min_size(memnum_m);
      deleted_m[i] = true;
      section->clear_group();
    }
  // The relocation sections of the section that are members leave with it.
  if (!e) return 0;
  for (unsigned i = 0; i < memnum_m; ++i) {
    OF_SECTION* m = member(i);
    ELF_SECTION* r = m ? m->ELF_api() : nullptr;
    if (r && r->rel_or_rela_type() && r->sh_info() == section->id() && !(i < deleted_m.size() && deleted_m[i]))
      delete_member(r);
  }
  return 0;
}

// Clears the sections' pointers to this group and leaves the member list alone. A section that
// already points to another group keeps that pointer.
void OF_GROUP_TABLE::release_members() {
  OF_SECTION* self = section_api();
  for (unsigned i = 0; i < memnum_m; ++i) {
    OF_SECTION* m = member(i);
    if (m && m != self && m->group() == this) m->clear_group();
  }
}

void OF_GROUP_TABLE::purge_deleted_members() {
  max_state(0);
  // Slots are plain ids that own nothing, so the two callbacks have no work to do. The marks are
  // cleared afterwards because they refer to the old slot positions.
  memnum_m = purge_marked(
      member_ids_m, memnum_m, [this](unsigned i) { return i < deleted_m.size() && deleted_m[i]; },
      [](uint32_t, unsigned) {}, [](uint32_t, unsigned, unsigned) {});
  deleted_m.clear();
}

// The map is indexed by old section id and gives the new one. With members 3, 4 and 7 and a map of
// 3 to 2, 4 to NO_INDEX and 7 to 5, the group ends up with 2 and 5. An id beyond the map is
// dropped like one mapped to NO_INDEX.
void OF_GROUP_TABLE::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  for (unsigned i = 0; i < memnum_m; ++i) {
    uint32_t old = member_ids_m[i];
    unsigned long t = old < map.size() ? map[old] : NO_INDEX;
    if (t == NO_INDEX) {
      deleted_m.set_min_size(memnum_m);
      deleted_m[i] = true;
    }
    // For a dropped member this stores a truncated NO_INDEX, which the purge below removes with
    // its slot.
    member_ids_m[i] = static_cast<uint32_t>(t);
  }
  purge_deleted_members();
}

int OF_GROUP_TABLE::save_xml(XMLGEN& xml) {
  if (memnum_m == 0) return 0;
  xml.tag_begin(xml_tag(XT_GROUP));
  xml.tag_begin(xml_tag(XT_FLAGS));
  if (comdat_flag()) xml.tag_value(xml_tag(XT_FLAGS_FLAG), comdat_flag_name());
  xml.tag_end(xml_tag(XT_FLAGS));
  xml.tag_begin(xml_tag(XT_MEMBERS));
  for (unsigned i = 0; i < memnum_m; ++i)
    if (OF_SECTION* s = member(i)) save_group_member_xml(xml, s);
  xml.tag_end(xml_tag(XT_MEMBERS));
  xml.tag_end(xml_tag(XT_GROUP));
  return 0;
}

void OF_GROUP_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_text(0, 0, "id");
  t.set_text(0, 1, "section name");
  t.set_text(1, 0, "--");
  t.set_text(1, 1, "------------");
  for (unsigned i = 0; i < memnum_m; ++i) {
    OF_SECTION* s = member(i);
    // Rows 0 and 1 hold the headings, so member i goes to row i + 2. A member whose section cannot
    // be resolved keeps its row, with an empty name and its stored id.
    t.set_text(static_cast<int>(i) + 2, 0, "%ld", static_cast<long>(i));
    t.set_text(static_cast<int>(i) + 2, 1, "%s", s ? s->name() : "");
    t.set_text(static_cast<int>(i) + 2, 2, "(%lu)", s ? s->sh_id() : static_cast<unsigned long>(member_ids_m[i]));
  }
  t.set_col_align(0, TEXT_TABLE::ALIGN_RIGHT);
  // The columns already in out are appended to the new ones before the result replaces it.
  t.append_cols(out);
  out = t;
}

int OF_GROUP_TABLE::save_text(FHM_FILE* file) {
  if (memnum_m == 0) return 0;
  FILE* fp = file->fp();
  std::fprintf(fp, "\n Group Table for Section \"%s\"\n\n", name());
  std::fprintf(fp, "   Flags  :  %s\n", comdat_flag() ? comdat_flag_name() : "none");
  OF_SYMBOL* s = symbol();
  std::fprintf(fp, "   Symbol :  %s\n", s ? s->name() : "(none)");
  std::fprintf(fp, "\n");
  TEXT_TABLE t;
  generate_text_info(t);
  t.print(fp);
  return 0;
}

// ================================================================ ELF_GROUP_TABLE

void ELF_GROUP_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_GROUP_TABLE::keep_in(journal);
  journal.keep(member_size_m, flags_m);
}

ELF_GROUP_TABLE::ELF_GROUP_TABLE(ELF_SECTION* section) : OF_GROUP_TABLE(section), section_m(section) {
  member_size_m = section->table_entry_size(4, "group section");
  unsigned long size = section->size();
  // Data too short for the flag word leaves the group empty, and keeps the subtraction below from
  // wrapping.
  if (size < member_size_m) return;
  DATA_MAP& d = section->raw_data_map();
  d.seek(0);
  flags_m = d.UINT32_read();
  // The first entry is the flag word, not a member: 16 bytes with entries of 4 make 3 members.
  memnum_m = static_cast<uint32_t>(size / member_size_m - 1);
  ELF_SECTION_TABLE* table = section->elf_table();
  for (unsigned i = 0; i < memnum_m; ++i) {
    uint32_t id = d.UINT32_read();
    member_ids_m[i] = id;
    // Id 0, the group's own id and ids beyond the section table stay in the list but are not
    // linked to the group.
    if (id != 0 && id != section->id() && id < table->scnnum())
      if (ELF_SECTION* m = table->elf_section(id)) m->set_group(this);
  }
}

const char* ELF_GROUP_TABLE::name() { return section_m->name(); }
void ELF_GROUP_TABLE::set_name(const char* name) { section_m->set_name(name); }
OBJECT_FILE* ELF_GROUP_TABLE::ofile() { return section_m->ofile(); }
OF_SECTION* ELF_GROUP_TABLE::section_api() { return section_m; }
uint32_t ELF_GROUP_TABLE::sh_link() { return section_m->sh_link(); }
void ELF_GROUP_TABLE::set_sh_link(uint32_t v) { section_m->set_sh_link(v); }
uint32_t ELF_GROUP_TABLE::sh_info() { return section_m->sh_info(); }
void ELF_GROUP_TABLE::set_sh_info(uint32_t v) { section_m->set_sh_info(v); }

void ELF_GROUP_TABLE::set_comdat_flag() {
  max_state(0);
  flags_m |= GRP_COMDAT;
}

// sh_link names the symbol table's section and sh_info the symbol in it; sh_info 0 means no
// signature. A link that is out of range or leads to no symbol table gives null.
OF_SYMBOL* ELF_GROUP_TABLE::symbol() {
  if (sh_info() == 0) return nullptr;
  ELF_SECTION_TABLE* table = section_m->elf_table();
  uint32_t link = sh_link();
  ELF_SECTION* s = link < table->scnnum() ? table->elf_section(link) : nullptr;
  ELF_SYMBOL_TABLE* st = s ? s->symbol_table_api() : nullptr;
  return st ? st->symbol(sh_info()) : nullptr;
}

// Both header fields change together, since a symbol index means nothing without its table. The
// symbol must belong to an ELF symbol table, as the cast is unchecked.
void ELF_GROUP_TABLE::set_symbol(OF_SYMBOL* symbol) {
  max_state(0);
  if (!symbol) {
    set_sh_link(0);
    set_sh_info(0);
    return;
  }
  ELF_SYMBOL_TABLE* st = static_cast<ELF_SYMBOL_TABLE*>(symbol->symbol_table());
  set_sh_link(st->section()->id());
  set_sh_info(symbol->id());
}

void ELF_GROUP_TABLE::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  uint32_t info = sh_info();
  if (info == 0) return;
  if (info >= map.size()) return;  // the map says nothing about this index
  unsigned long t = map[info];
  if (t == NO_INDEX) {
    // The group cannot be written without its signature: said here, where it is lost, with the
    // member that tells which group it was.
    OF_SECTION* first = nullptr;
    for (unsigned i = 0; i < memnum() && !first; ++i) first = member(i);
    ofile_m->set_error(OFE_CORRUPT,
                       "the signature symbol of group section \"%s\" (holding \"%s\") was deleted; a group cannot be "
                       "saved without one",
                       name(), first ? first->name() : "");
    // Leaves sh_info at 0, which lock_group_table reports again instead of writing the group.
    set_symbol(nullptr);
    return;
  }
  ELF_SECTION_TABLE* table = section_m->elf_table();
  uint32_t link = sh_link();
  ELF_SECTION* s = link < table->scnnum() ? table->elf_section(link) : nullptr;
  ELF_SYMBOL_TABLE* st = s ? s->symbol_table_api() : nullptr;
  OF_SYMBOL* sym = st ? st->symbol(static_cast<unsigned>(t)) : nullptr;
  if (sym)
    set_symbol(sym);
  else
    set_sh_info(static_cast<uint32_t>(t));  // the table is being renumbered: keep the new index
}

void ELF_GROUP_TABLE::lock_group_table() {
  max_state(0);
  // Without a signature the section data is left as it was.
  if (sh_info() == 0) {
    ofile_m->set_error(OFE_CORRUPT, "a symbol has not been specified for the group section %s", name());
    return;
  }
  section_m->set_entsize(member_size_m);
  DATA_MAP& d = section_m->raw_data_map();
  d.clear();
  // The byte order is set before the first write so that the words come out in the machine's
  // order; 2 stands for big-endian.
  d.set_endian(section_m->efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  d.UINT32_write(flags_m);
  // Deleted members were purged before the lock, so each remaining slot is written, in the layout
  // the constructor reads.
  for (unsigned i = 0; i < memnum_m; ++i) d.UINT32_write(member_ids_m[i]);
}

// Supplies the ELF form of one member for the loop in save_xml, which passes only members that
// resolve to a section.
void ELF_GROUP_TABLE::save_group_member_xml(XMLGEN& xml, OF_SECTION* member) {
  xml.tag_begin(xml_tag(XT_MEMBERS_SECTION_252));
  xml.tag_value(xml_tag(XT_SECTION_INDEX_253), static_cast<unsigned long>(member->id()));
  xml.tag_value(xml_tag(XT_SECTION_SH_NAME_STRING), member->name());
  xml.tag_end(xml_tag(XT_MEMBERS_SECTION_252));
}

}  // namespace OFE
