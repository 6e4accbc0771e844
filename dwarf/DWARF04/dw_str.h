// The .debug_str model: the object-file library's string table over the section's bytes.
#pragma once

#include "objfile/OBJEDIT04/of_strtab.h"

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
}

namespace DWE {

class DWARF_EDITOR;

class DW_STR : public OFE::OF_STRING_TABLE_MANAGER {
 public:
  DW_STR(DWARF_EDITOR* editor, OFE::OF_SECTION* section);
  const char* name() override;
  int save_xml(XMLGEN& xml);
  DWARF_EDITOR* dw_edit() const { return editor_m; }
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SECTION* section() const { return section_m; }

 private:
  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
};

}  // namespace DWE
