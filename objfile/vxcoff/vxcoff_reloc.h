// VX-COFF relocation entries (10 bytes in format version 1, 12 in versions 2 and 3) and the
// relocation table of one section. Bytes 4 to 7 of an entry take the symbol form, the field form
// or the value form, as the entry's type says.
#pragma once

#include <cstdint>

#include "base/CONTAINERS/oalloc.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/vxcoff/vxcoff_records.h"

class XMLGEN;

namespace OFE {

class VXCOFF_FILE;
class VXCOFF_SECTION;
class VXCOFF_RELOC_TABLE;

class VXCOFF_RELOC : public OF_RELOC, public OALLOC<VXCOFF_RELOC> {
 public:
  VXCOFF_RELOC(VXCOFF_RELOC_TABLE* table, unsigned id);
  ~VXCOFF_RELOC() override = default;

  OF_RELOC_TYPE* type() override { return type_m; }
  void set_type(OF_RELOC_TYPE* type) override;
  OF_SYMBOL* symbol() override;
  void set_symbol(OF_SYMBOL* symbol) override;
  unsigned long offset() override;
  void set_offset(unsigned long v) override;
  bool offset_is_scnrel() override { return false; }
  unsigned long scnrel_offset() override;
  void set_scnrel_offset(unsigned long v) override;
  bool is_internal() override;
  void set_internal() override;
  unsigned field_size() override;
  unsigned field_offset() override;
  unsigned container_size() override;
  void generate_text_info(TEXT_TABLE& out) override;
  void patch_raw_data() override;
  unsigned long sym_id() override;
  void set_sym_id(unsigned long id) override;

  VXCOFF_FILE* cfile() const;
  VXCOFF_RELOC_TABLE* vx_table() const;
  unsigned field_wordsz();
  unsigned long spc();
  unsigned long uval();
  uint16_t disp();
  void set_uval(unsigned long v);
  int load(DATA_MAP& map);
  int save(DATA_MAP& map);
  int save_xml(XMLGEN& xml);

 private:
  int version() const;
  bool is_fldrel() { return (ofrt_flags(type()) & OFRT_IS_FLDREL) != 0; }
  // The setters' tail: from the lock on, the entry is written back into the image at once.
  void after_edit();

  // The entry in host order: version 1 uses the reloc0 view, versions 2 and 3 the reloc1 view.
  union {
    VXCoff_reloc0 r0;
    VXCoff_reloc1 r1;
  } reloc_m;
};

class VXCOFF_RELOC_TABLE : public OF_RELOC_TABLE {
 public:
  VXCOFF_RELOC_TABLE(VXCOFF_SECTION* section, DATA_MAP* image);
  ~VXCOFF_RELOC_TABLE() override = default;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }
  OF_SECTION* section_relocated() override;
  void load_all_relocs_into_mem() override;
  unsigned long reloc_size() override;
  OF_RELOC* alloc_reloc(unsigned id) override;
  void load_reloc_into_mem(unsigned i) override;
  const char* section_name() override;
  OF_SYMBOL_TABLE* reloc_symbol_table() override;

  VXCOFF_FILE* cfile() const;
  VXCOFF_SECTION* section() const { return section_m; }
  VXCOFF_RELOC* vx_reloc(unsigned i) { return static_cast<VXCOFF_RELOC*>(reloc(i)); }
  static unsigned long reloc_size_in(int version);
  void lock_reloc_table();
  int save_xml(XMLGEN& xml);

 private:
  VXCOFF_SECTION* section_m;
};

}  // namespace OFE
