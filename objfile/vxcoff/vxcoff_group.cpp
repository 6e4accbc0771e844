/*
 * Keeps a section group in step with the raw data of the section that carries it. Construction
 * decodes the words and points the member sections it can find back at the group. Edits then
 * change only the fields, and the lock writes all words anew from them, so a renumbering of
 * symbols has to reach update_symbol_refs before the lock or the written index is stale.
 */
#include "objfile/vxcoff/vxcoff_group.h"

#include "base/DATA_MAP/data_map.h"
#include "base/DEBUG/debug_options.h"
#include "base/XML/xmlgen.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

namespace {
// With this option set, member words hold section ids instead of section numbers.
register_option mot_debug("debug:mot");
// Marks a removed symbol in the maps from old to new index.
const unsigned long NO_INDEX = ~0ul;

// Without the option, id 4 is stored as 5. A stored 0 decodes to 0xffffffff, which the
// constructor's range check keeps from being looked up.
uint32_t id_to_word(uint32_t id) { return mot_debug ? id : id + 1; }
uint32_t word_to_id(uint32_t word) { return mot_debug ? word : word - 1; }
}  // namespace

VXCOFF_GROUP_TABLE::VXCOFF_GROUP_TABLE(VXCOFF_SECTION* section) : OF_GROUP_TABLE(section), section_m(section) {
  unsigned long size = section->size();
  DATA_MAP& d = section->raw_data_map();
  if (size < 8 || d.size() < 8) return;
  d.seek(0);
  comdat_m = d.UINT32_read() != 0;
  symndx_m = d.UINT32_read();
  // Members are read only as far as the raw data hold them.
  unsigned long count = size / 4 - 2;
  // Size 24 promises 4 members, but 16 bytes held give only 2.
  unsigned long held = d.size() >= 8 ? (d.size() - 8) / 4 : 0;
  if (count > held) count = held;
  OF_SECTION_TABLE* table = section->section_table();
  for (unsigned long i = 0; i < count; ++i) {
    uint32_t id = word_to_id(d.UINT32_read());
    member_ids_m[memnum_m++] = id;
    if (id < table->scnnum()) {
      OF_SECTION* m = table->section(id);
      if (m && !table->is_deleted(m)) m->set_group(this);
    }
  }
}

const char* VXCOFF_GROUP_TABLE::name() { return section_m->name(); }
void VXCOFF_GROUP_TABLE::set_name(const char* name) { section_m->set_name(name); }
OBJECT_FILE* VXCOFF_GROUP_TABLE::ofile() { return section_m->ofile(); }
OF_SECTION* VXCOFF_GROUP_TABLE::section_api() { return section_m; }

// Index 0 stands for no signature, so symbol 0 cannot serve as one.
OF_SYMBOL* VXCOFF_GROUP_TABLE::symbol() {
  if (symndx_m == 0) return nullptr;
  return section_m->cfile()->symbol_table()->symbol(symndx_m);
}

void VXCOFF_GROUP_TABLE::set_symbol(OF_SYMBOL* symbol) {
  max_state(0);
  symndx_m = symbol ? symbol->id() : 0;
}

void VXCOFF_GROUP_TABLE::set_comdat_flag() {
  max_state(0);
  comdat_m = true;
}

// Without a signature this returns before the clear, so the old raw data stay as they were.
void VXCOFF_GROUP_TABLE::lock_group_table() {
  max_state(0);
  if (!symbol()) {
    ofile_m->set_error(OFE_CORRUPT, "a symbol has not been specified for the group section %s", name());
    return;
  }
  DATA_MAP& d = section_m->raw_data_map();
  int endian = d.get_endian();
  d.clear();
  d.set_endian(endian);
  d.UINT32_write(comdat_m ? 1 : 0);
  d.UINT32_write(symndx_m);
  for (unsigned i = 0; i < memnum(); ++i) d.UINT32_write(id_to_word(member_id(i)));
}

// An index past the end of the map is left as it is; a removed symbol leaves the group without a
// signature.
void VXCOFF_GROUP_TABLE::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  if (symndx_m == 0 || symndx_m >= map.size()) return;
  unsigned long t = map[symndx_m];
  if (t == NO_INDEX) {
    set_symbol(nullptr);
    return;
  }
  // The table may be in the middle of its renumbering: keep the new index itself.
  symndx_m = static_cast<uint32_t>(t);
}

void VXCOFF_GROUP_TABLE::save_group_member_xml(XMLGEN& xml, OF_SECTION* member) {
  xml.tag_begin(vxtag(VXT_GROUP_MEMBER_SECTION));
  xml.tag_value(vxtag(VXT_GROUP_MEMBER_INDEX), member->sh_id());
  xml.tag_value(vxtag(VXT_GROUP_MEMBER_NAME), member->name());
  xml.tag_end(vxtag(VXT_GROUP_MEMBER_SECTION));
}

}  // namespace OFE
