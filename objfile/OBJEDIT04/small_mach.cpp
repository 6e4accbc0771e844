/*
 * Answers a machine database's questions about ISA version, tag texts and relocation tables from
 * one constant description, and leaves the family's own codes and texts to virtual calls. The
 * version comes from the attribute tag first and from the header flags second. Setting it writes
 * both places where the file has them, then compares what was asked with what reads back.
 */
#include "objfile/OBJEDIT04/small_mach.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

namespace OFE {

// The map keeps pointers into the rows, so the rows must outlive it. A row replaces an entry
// already present under its id.
void enter_tag_rows(OFBA_VENDOR_SCN* vscn, const OFBA_TAG* rows) {
  for (const OFBA_TAG* r = rows; r->id != OF_TABLE_END; ++r) vscn->tag_map()[r->id] = r;
}

// The first row that matches wins. A null table and an unlisted version both give "(unknown)".
const char* isa_table_name(const MACH_ISA_NAME* rows, unsigned long version) {
  for (const MACH_ISA_NAME* r = rows; r && r->name; ++r)
    if (r->version == version) return r->name;
  return "(unknown)";
}

bool SMALL_MACHINE_DB::is_elf() { return ofile_m->format() == OFF_ELF; }
bool SMALL_MACHINE_DB::is_vxcoff() { return ofile_m->format() == OFF_VXCOFF; }

uint32_t SMALL_MACHINE_DB::header_code() { return is_vxcoff() ? ofile_m->vx_header_flags() & 0xf0u : 0; }

void SMALL_MACHINE_DB::set_header_code(uint32_t code) {
  if (!is_vxcoff()) return;
  // The code comes already in place, not shifted down: flags 0x1234 with code 0x50 become 0x1254,
  // while a code of 0x5 would be masked to 0.
  ofile_m->set_vx_header_flags((ofile_m->vx_header_flags() & ~0xf0u) | (code & 0xf0u));
}

unsigned long SMALL_MACHINE_DB::vx_tag(unsigned long tag) {
  return ofile_m->build_attributes_exist() ? ofile_m->vx_battr_uval(tag) : 0;
}

OF_SYMBOL* SMALL_MACHINE_DB::find_symbol(const char* name) {
  OF_SYMBOL_TABLE* st = ofile_m->symbol_table();
  return st ? st->symbol_name(name, 0) : nullptr;
}

OF_SYMBOL* SMALL_MACHINE_DB::capability_symbol(const char* name) {
  if (OF_SYMBOL* s = find_symbol(name)) return s;
  OF_SYMBOL_TABLE* st = ofile_m->symbol_table();
  OF_SYMBOL* s = st ? st->new_symbol() : nullptr;
  if (!s) return nullptr;
  s->set_name(name);
  s->set_kind(OFSK_ABSOLUTE);
  if (VXCOFF_SYMBOL* c = s->VXCOFF_api()) {
    c->set_storage_class(2);
    c->set_basic_type(0);
  }
  return s;
}

unsigned long SMALL_MACHINE_DB::isa_version() {
  // Zero means that no override is set, so the file is asked.
  if (desc_m.isa_override && isa_version_m != 0) return isa_version_m;
  return find_isa_version();
}

unsigned long SMALL_MACHINE_DB::find_isa_version() {
  // A tag value of 0 counts as absent and lets the header decide.
  if (unsigned long v = vx_tag(256)) return v;
  return is_vxcoff() ? vxcoff_fh_isa() : 0;
}

const char* SMALL_MACHINE_DB::isa_version_name(unsigned long version) {
  if (version == 0) version = isa_version();
  return isa_table_name(desc_m.isa_names, version);
}

void SMALL_MACHINE_DB::set_isa_version(unsigned long version, bool cache_only) {
  // Without isa_override a cache_only request is not kept apart: it falls through and changes the
  // file.
  if (desc_m.isa_override && cache_only) {
    isa_version_m = static_cast<uint32_t>(version);
    return;
  }
  if (ofile_m->build_attributes_supported()) ofile_m->vx_battr_set_uval(256, version);
  if (is_vxcoff()) set_isa_header(version);
  // Reads back through find_isa_version, not isa_version, because an override set earlier would
  // hide what the file holds.
  check_isa_recorded(version, find_isa_version());
}

bool SMALL_MACHINE_DB::of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) {
  *text = nullptr;
  if (tag && tag->vendor && std::strcmp(tag->vendor, "VX") == 0) *text = vx_tag_text(tag->id, value ? value->uval : 0);
  if (!*text) {
    // The base class gets a local copy: the caller's value stays untouched and a null value
    // becomes a default one.
    OFBA_AVAL copy;
    if (value) copy = *value;
    OF_MACHINE_DB::of_tag_value(tag, &copy, text);
  }
  return *text != nullptr;
}

int SMALL_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  // The common rows go in first so that the machine's own can replace them.
  OF_MACHINE_DB::of_build_tag_hash(vscn);
  if (std::strcmp(vscn->vendor_name(), "VX") == 0) enter_tag_rows(vscn, desc_m.vx_tags);
  return 0;
}

bool SMALL_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  if (!is_vxcoff()) return false;
  int row = table.nrows();
  table.set_text(row, 0, "CPU Generation:");
  // Shows the version from the header alone, which may differ from isa_version when the tag or an
  // override gives another.
  table.set_text(row, 1, "%s", isa_table_name(desc_m.isa_names, vxcoff_fh_isa()));
  return true;
}

// The machine's template rows go into the table after the common ones, so where a machine repeats a
// common template id its own row is the one answer for that id.
int SMALL_MACHINE_DB::rel_build_type_table(OF_RTEMPL_TABLE& templates) {
  for (const OF_RELOC_TEMPLATE* t = desc_m.templates; t->id != OF_TABLE_END; ++t) templates[t->id] = t;
  if (is_elf()) {
    if (desc_m.elf_types) rel_add_machine_reloc_types(templates, desc_m.elf_types);
  } else if (is_vxcoff()) {
    // Common types come before the machine's own. A file of any other format gets just the
    // templates.
    rel_add_machine_reloc_types(templates, OF_COMMON_VXCOFF_RELOC_TYPE_DB);
    if (desc_m.vxcoff_types) rel_add_machine_reloc_types(templates, desc_m.vxcoff_types);
  }
  return 1;
}

}  // namespace OFE
