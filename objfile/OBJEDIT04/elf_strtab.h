// String table of an ELF string-table section.
#pragma once

#include "objfile/OBJEDIT04/of_strtab.h"

class XMLGEN;

namespace OFE {

class ELF_SECTION;

class ELF_STRING_TABLE : public OF_STRING_TABLE {
 public:
  explicit ELF_STRING_TABLE(ELF_SECTION* section);
  const char* name() override;
  void clear() override;  // leaves the empty string at offset 0
  int progress_to_state(int) override { return 0; }
  int revert_to_state(int) override { return 0; }
  int save_xml(XMLGEN& xml);
  ELF_SECTION* section() const { return section_m; }

 private:
  ELF_SECTION* section_m;
};

}  // namespace OFE
