// The segment-attribute, dynamic and symbol-version tables of ELF sections: creation on first use,
// locking, dumps and release.
#include <cstdio>

#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/seg_attr.h"
#include "objfile/OBJEDIT04/ver_tables.h"

namespace OFE {

// Gives the section's segment attributes, or null when the section is of another type. The first
// call builds the table and reads its records at once; the result of load() is dropped, so a
// section without readable data still gets a table, just an empty one.
ELF_SEG_ATTR_TABLE* ELF_SECTION::seg_attr_table_api() {
  if (!seg_attr_type()) return nullptr;
  if (!seg_attr_table_m) {
    seg_attr_table_m = new ELF_SEG_ATTR_TABLE(this);
    seg_attr_table_m->load();
  }
  return seg_attr_table_m;
}

ELF_DYNAMIC_TABLE* ELF_SECTION::dynamic_table_api() {
  if (!dynamic_type()) return nullptr;
  if (!dynamic_table_m) dynamic_table_m = new ELF_DYNAMIC_TABLE(this);
  return dynamic_table_m;
}

ELF_VERDEF_TABLE* ELF_SECTION::verdef_table_api() {
  if (!verdef_type()) return nullptr;
  if (!verdef_table_m) verdef_table_m = new ELF_VERDEF_TABLE(this);
  return verdef_table_m;
}

ELF_VERNEED_TABLE* ELF_SECTION::verneed_table_api() {
  if (!verneed_type()) return nullptr;
  if (!verneed_table_m) verneed_table_m = new ELF_VERNEED_TABLE(this);
  return verneed_table_m;
}

// Moves the tables that exist to state 1. For segment attributes this is the step that rewrites
// the section's bytes from the entries.
void ELF_SECTION::lock_linkage_tables() {
  // Tables that were never asked for keep the section's data as read.
  if (seg_attr_table_m) seg_attr_table_m->set_state(1);
  if (dynamic_table_m) dynamic_table_m->set_state(1);
  if (verdef_table_m) verdef_table_m->set_state(1);
  if (verneed_table_m) verneed_table_m->set_state(1);
}

// Puts the same table objects back to state 0 without deleting them, so pointers to them stay
// good, unlike after clear_linkage_tables().
void ELF_SECTION::reopen_linkage_tables() {
  if (seg_attr_table_m) seg_attr_table_m->reset_state(0);
  if (dynamic_table_m) dynamic_table_m->reset_state(0);
  if (verdef_table_m) verdef_table_m->reset_state(0);
  if (verneed_table_m) verneed_table_m->reset_state(0);
}

// Pointers handed out earlier dangle after this. Each member is set to null so that the next
// accessor call builds a new table instead of returning a deleted one.
void ELF_SECTION::clear_linkage_tables() {
  delete seg_attr_table_m;
  seg_attr_table_m = nullptr;
  delete dynamic_table_m;
  dynamic_table_m = nullptr;
  delete verdef_table_m;
  verdef_table_m = nullptr;
  delete verneed_table_m;
  verneed_table_m = nullptr;
}

int ELF_SECTION::save_xml_linkage_tables(XMLGEN& xml) {
  int result = 0;
  // The type test has to come before the call, because the accessor returns null for other
  // sections and its result is used unchecked. Results are combined with OR, so a nonzero one is
  // not lost to a later 0.
  if (ofile_m->disp_flag("dynamic") && dynamic_type()) result |= dynamic_table_api()->save_xml(xml);
  if (ofile_m->disp_flag("symver")) {
    if (verdef_type()) result |= verdef_table_api()->save_xml(xml);
    if (verneed_type()) result |= verneed_table_api()->save_xml(xml);
  }
  return result;
}

void ELF_SECTION_TABLE::save_text_linkage_tables(FILE* stream) {
  if (efile_m->disp_flag("dynamic"))
    for (unsigned i = 0; i < scnnum(); ++i)
      if (ELF_SECTION* s = elf_section(i))
        if (ELF_DYNAMIC_TABLE* t = s->dynamic_table_api()) t->save_text(stream);
  // Segment attributes are dumped whatever the display flags say; a table without entries prints
  // nothing.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i))
      if (ELF_SEG_ATTR_TABLE* t = s->seg_attr_table_api()) t->save_text(stream);
  if (efile_m->disp_flag("symver")) {
    for (unsigned i = 0; i < scnnum(); ++i)
      if (ELF_SECTION* s = elf_section(i))
        if (ELF_VERDEF_TABLE* t = s->verdef_table_api()) t->save_text(stream);
    for (unsigned i = 0; i < scnnum(); ++i)
      if (ELF_SECTION* s = elf_section(i))
        if (ELF_VERNEED_TABLE* t = s->verneed_table_api()) t->save_text(stream);
  }
}

}  // namespace OFE
