// The .debug_macinfo model: DW_MACINFO (one section) and DW_MACINFO_CU (the macro entries of one
// compile unit: definitions, undefinitions, source-file starts and ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"

class DATA_MAP;
class FHM_FILE;
class XMLGEN;

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
}

namespace DWE {

class DWARF_EDITOR;
class DW_INFO_CU;
class DW_LINE_CU;
class DW_MACINFO;
class DW_READER;

enum : uint8_t {
  DW_MACINFO_define = 1,
  DW_MACINFO_undef = 2,
  DW_MACINFO_start_file = 3,
  DW_MACINFO_end_file = 4,
  DW_MACINFO_vendor_ext = 255
};

// One macro entry: the type, a line number or constant, and a file index or the macro text.
struct Dwarf32_MacEntry {
  uint8_t mactype = 0;
  uint64_t op1 = 0;
  uint64_t op2 = 0;  // file index (start_file)
  std::string text;  // define, undef, vendor_ext
  static bool has_text(uint8_t type) {
    return type == DW_MACINFO_define || type == DW_MACINFO_undef || type == DW_MACINFO_vendor_ext;
  }
};

class DW_MACINFO_CU : public OALLOC<DW_MACINFO_CU> {
 public:
  explicit DW_MACINFO_CU(DW_MACINFO* owner) : debug_macinfo_m(owner) {}
  int load(DW_READER& in);
  int save(DATA_MAP& out);
  void add_mentry(uint8_t type, uint64_t op1, uint64_t op2, const char* text = nullptr);
  void update_file_refs(DW_LINE_CU* old_unit, DW_LINE_CU* new_unit);
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);
  static const char* macinfo_type_name(uint8_t type);

  DW_MACINFO* debug_macinfo() const { return debug_macinfo_m; }
  OFE::OF_SECTION* section() const;
  uint32_t offset() const { return offset_m; }
  void set_offset(uint32_t offset) { offset_m = offset; }
  const std::vector<Dwarf32_MacEntry>& entries() const { return entries_m; }

 private:
  DW_MACINFO* debug_macinfo_m;
  uint32_t offset_m = 0;
  std::vector<Dwarf32_MacEntry> entries_m;
};

class DW_MACINFO {
 public:
  DW_MACINFO(DWARF_EDITOR* editor, OFE::OF_SECTION* section);
  ~DW_MACINFO();
  DW_MACINFO(const DW_MACINFO&) = delete;
  DW_MACINFO& operator=(const DW_MACINFO&) = delete;

  int load();
  int save();
  DW_MACINFO_CU* new_cu(DW_INFO_CU* info_cu);
  // Takes a unit's macro information out of the section and destroys it.
  void remove_cu(DW_MACINFO_CU* cu);
  uint32_t cunum() const { return static_cast<uint32_t>(cus_m.size()); }
  DW_MACINFO_CU* cu(uint32_t i) const { return i < cus_m.size() ? cus_m[i] : nullptr; }
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);
  DWARF_EDITOR* dw_edit() const { return editor_m; }
  OFE::OF_SECTION* section() const { return section_m; }
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SECTION* code_section() const { return code_section_m; }
  void set_code_section(OFE::OF_SECTION* s) { code_section_m = s; }

 private:
  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
  OFE::OF_SECTION* code_section_m = nullptr;
  std::vector<DW_MACINFO_CU*> cus_m;
  std::vector<DW_INFO_CU*> owners_m;  // the compile unit of each unit, or null
};

}  // namespace DWE
