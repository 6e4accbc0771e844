// Section groups of VX-COFF: a section flagged STYP_IS_GROUP whose raw data hold the group flags,
// the signature symbol's index and the member sections' numbers (32-bit words each).
#pragma once

#include <cstdint>

#include "objfile/OBJEDIT04/of_group.h"

namespace OFE {

class VXCOFF_SECTION;

class VXCOFF_GROUP_TABLE : public OF_GROUP_TABLE {
 public:
  explicit VXCOFF_GROUP_TABLE(VXCOFF_SECTION* section);
  ~VXCOFF_GROUP_TABLE() override = default;

  const char* name() override;
  void set_name(const char* name) override;
  OF_SYMBOL* symbol() override;
  void set_symbol(OF_SYMBOL* symbol) override;
  bool comdat_flag() override { return comdat_m; }
  void set_comdat_flag() override;
  OBJECT_FILE* ofile() override;
  OF_SECTION* section_api() override;
  const char* comdat_flag_name() override { return "COMDAT"; }
  void lock_group_table() override;
  void save_group_member_xml(XMLGEN& xml, OF_SECTION* member) override;

  VXCOFF_SECTION* section() const { return section_m; }
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);

 private:
  VXCOFF_SECTION* section_m;
  bool comdat_m = false;
  uint32_t symndx_m = 0;
};

}  // namespace OFE
