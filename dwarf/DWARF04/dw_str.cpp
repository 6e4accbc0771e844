// The .debug_str model.
#include "dwarf/DWARF04/dw_str.h"

#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

DW_STR::DW_STR(DWARF_EDITOR* editor, OFE::OF_SECTION* section)
    : OF_STRING_TABLE_MANAGER(&section->raw_data_map()), editor_m(editor), section_m(section) {
  data_m->load();
}

const char* DW_STR::name() { return section_m->name(); }

OFE::OBJECT_FILE* DW_STR::ofile() const { return section_m->ofile(); }

}  // namespace DWE
