// Build attributes of a VX-COFF file, kept in the section "$build.attributes" in the common
// layout. Index maps of section and symbol lists hold every entry shifted by one.
#pragma once

#include "objfile/OBJEDIT04/of_build_attr.h"

namespace OFE {

class VXCOFF_SECTION;

class VXCOFF_BA_ATTR_LIST : public OFBA_ATTR_LIST {
 public:
  VXCOFF_BA_ATTR_LIST(OFBA_VENDOR_SCN* vscn, unsigned id) : OFBA_ATTR_LIST(vscn, id) {}
  unsigned long idx_map(unsigned i) override { return OFBA_ATTR_LIST::idx_map(i) - 1; }
  void update_idx_map(unsigned i, unsigned long v) override { OFBA_ATTR_LIST::update_idx_map(i, v + 1); }
  unsigned add_idx_map(unsigned long v) override { return OFBA_ATTR_LIST::add_idx_map(v + 1); }
};

class VXCOFF_BA_VENDOR_SCN : public OFBA_VENDOR_SCN {
 public:
  VXCOFF_BA_VENDOR_SCN(OF_BUILD_ATTR_TABLE* table, unsigned id) : OFBA_VENDOR_SCN(table, id) {}
  OFBA_ATTR_LIST* alloc_attrlist(unsigned id) override { return new VXCOFF_BA_ATTR_LIST(this, id); }
};

class VXCOFF_BUILD_ATTR_TABLE : public OF_BUILD_ATTR_TABLE {
 public:
  explicit VXCOFF_BUILD_ATTR_TABLE(VXCOFF_SECTION* section);
  OFBA_VENDOR_SCN* alloc_vscn(unsigned id) override { return new VXCOFF_BA_VENDOR_SCN(this, id); }
  int save_text(FHM_FILE* file) override;
  VXCOFF_SECTION* section() const { return section_m; }

 private:
  VXCOFF_SECTION* section_m;
};

}  // namespace OFE
