// The shape shared by the smaller machine databases (Pellan, Maro, Tasko, Nivo, Ostra): fixed
// answers and tables given as one description, the ISA version from the "VX" attribute tag 256 or
// the code in bits 4 to 7 of the VX-COFF header flags, the "VX" tag rows and value texts, and the
// relocation templates and types. Each family adds its own settings and header codes.
#pragma once

#include <cstdint>

#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_machine_db.h"

namespace OFE {

// One ISA version and its name; a table ends with a null name.
struct MACH_ISA_NAME {
  unsigned long version;
  const char* name;
};

struct SMALL_MACH_DESC {
  int machine;
  uint16_t vxcoff_magic;
  uint16_t elf_magic;
  unsigned long unit_size;
  const MACH_ISA_NAME* isa_names;
  const OFBA_TAG* vx_tags;             // rows of the "VX" subsection
  const OF_RELOC_TEMPLATE* templates;  // the machine's own; a row may replace a common one of its id
  const OF_RELOC_TYPE* elf_types;      // null: none
  const OF_RELOC_TYPE* vxcoff_types;   // null: the common VX-COFF types only
  bool isa_override;                   // set_isa_version with cache_only keeps the version as the answer
};

// Enters the rows of a database's own tag table into a vendor subsection's map.
void enter_tag_rows(OFBA_VENDOR_SCN* vscn, const OFBA_TAG* rows);
// The name of a version in an ISA table, "(unknown)" when it has none.
const char* isa_table_name(const MACH_ISA_NAME* rows, unsigned long version);

class SMALL_MACHINE_DB : public OF_MACHINE_DB {
 public:
  SMALL_MACHINE_DB(OBJECT_FILE* ofile, const SMALL_MACH_DESC& desc) : OF_MACHINE_DB(ofile), desc_m(desc) {}

  int machine() override { return desc_m.machine; }
  uint16_t vxcoff_magic() override { return desc_m.vxcoff_magic; }
  uint16_t elf_magic() override { return desc_m.elf_magic; }
  unsigned long unit_size() override { return desc_m.unit_size; }
  unsigned long isa_version() override;
  const char* isa_version_name(unsigned long version) override;
  void set_isa_version(unsigned long version, bool cache_only) override;
  bool of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) override;
  int of_build_tag_hash(OFBA_VENDOR_SCN* vscn) override;
  bool of_supports_build_attributes(OBJECT_FILE*, bool* supported) override {
    *supported = true;
    return true;
  }
  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override;
  int rel_build_type_table(OF_RTEMPL_TABLE& templates) override;

  virtual unsigned long find_isa_version();
  // The ISA version that bits 4 to 7 of the VX-COFF header flags code (0: none, or not VX-COFF).
  virtual unsigned long vxcoff_fh_isa() = 0;

 protected:
  // The text of a value of one of the machine's "VX" tags (null: none).
  virtual const char* vx_tag_text(unsigned long tag, unsigned long value) = 0;
  // Writes the header code of an ISA version into a VX-COFF file.
  virtual void set_isa_header(unsigned long version) = 0;

  bool is_elf();
  bool is_vxcoff();
  // Bits 4 to 7 of the VX-COFF header flags; 0 for a file of another format.
  uint32_t header_code();
  // Replaces bits 4 to 7 of the VX-COFF header flags (nothing for other formats).
  void set_header_code(uint32_t code);
  // File-scope value of a "VX" tag; 0 when the file has no build attributes or no such tag.
  unsigned long vx_tag(unsigned long tag);
  // A symbol of the file by name, or null.
  OF_SYMBOL* find_symbol(const char* name);
  // The capability symbol of that name, appended as an absolute symbol when the file has none.
  OF_SYMBOL* capability_symbol(const char* name);

  const SMALL_MACH_DESC& desc_m;
  uint32_t isa_version_m = 0;  // override; only databases with desc_m.isa_override set it
};

}  // namespace OFE
