/*
 * Binds the common build attribute table to the raw data of one VX-COFF section, and heads its
 * text dump with that section's name unless the table is empty.
 */
#include "objfile/vxcoff/vxcoff_battr.h"

#include <cstdio>

#include "base/FILEIO/fhm.h"
#include "objfile/vxcoff/vxcoff_section.h"

namespace OFE {

VXCOFF_BUILD_ATTR_TABLE::VXCOFF_BUILD_ATTR_TABLE(VXCOFF_SECTION* section)
    : OF_BUILD_ATTR_TABLE(section->ofile(), &section->raw_data_map()), section_m(section) {}

int VXCOFF_BUILD_ATTR_TABLE::save_text(FHM_FILE* file) {
  if (vscnnum() == 0) return 0;
  std::fprintf(file->fp(), "\n Build Attributes in \"%s\"\n", section_m->name());
  return OF_BUILD_ATTR_TABLE::save_text(file);
}

}  // namespace OFE
