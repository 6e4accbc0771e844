// Build-attribute vocabulary used by the machine databases, and the interface of the
// build-attribute table that the object file hands out.
#pragma once

#include <map>
#include <string>

#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/of_state.h"

class FHM_FILE;
class XMLGEN;

namespace OFE {

class OBJECT_FILE;

// One tag of a vendor subsection: its number, name and vendor.
struct OFBA_TAG {
  unsigned long id;   // all ones ends a table
  const char* name;
  const char* vendor;
};

// The value of one attribute.
struct OFBA_AVAL {
  unsigned long uval = 0;
  const char* str = nullptr;
};

// A vendor subsection: its vendor name and its tag table (tag number to tag row).
class OFBA_VENDOR_SCN {
 public:
  virtual ~OFBA_VENDOR_SCN() = default;
  const char* vendor_name() const { return vendor_m.c_str(); }
  void set_vendor_name(const char* name) { vendor_m = name ? name : ""; }
  std::map<unsigned long, const OFBA_TAG*>& tag_map() { return tags_m; }

 protected:
  std::string vendor_m;
  std::map<unsigned long, const OFBA_TAG*> tags_m;
};

// The build-attribute table of a file.
class OF_BUILD_ATTR_TABLE : public OF_STATE_MACHINE {
 public:
  explicit OF_BUILD_ATTR_TABLE(OBJECT_FILE* ofile) : OF_STATE_MACHINE(ofile, 0) {}
  int progress_to_state(int) override { return 0; }
  int revert_to_state(int) override { return 0; }
  virtual unsigned vscnnum() = 0;
  virtual OFBA_VENDOR_SCN* vscn(unsigned i) = 0;
  virtual void update_section_refs(const RECORD_MAP<unsigned long>& map) = 0;
  virtual int save_text(FHM_FILE* file) = 0;
  virtual int save_xml(XMLGEN& xml) = 0;
};

}  // namespace OFE
