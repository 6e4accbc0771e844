// Machine databases of the Maro control processors and of the Tasko DSPs (VX-COFF only, 16-bit
// addressable units). Maro packs its ISA generation, memory model and addressing mode into the
// VX-COFF header code and marks Kelu coprocessor code with "$c" symbols; Tasko keeps its memory
// model in the absolute symbol "__lflags" as well.
#pragma once

#include "objfile/OBJEDIT04/mapping_syms.h"
#include "objfile/OBJEDIT04/small_mach.h"

namespace OFE {

namespace MARO_TYPES {
enum SECTION_MODE : int { SM_NONE = 0, SM_KELU = 1 };
}  // namespace MARO_TYPES

extern const OFBA_TAG OFBA_VX_MARO_TAG_DB[];
extern const OFBA_TAG OFBA_VX_TASKO_TAG_DB[];
extern const OF_RELOC_TEMPLATE OF_MARO_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_MARO_ELF_RELOC_TYPE_DB[];
extern const OF_RELOC_TYPE OF_MARO_VXCOFF_RELOC_TYPE_DB[];
extern const OF_RELOC_TEMPLATE OF_TASKO_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_TASKO_ELF_RELOC_TYPE_DB[];
extern const OF_RELOC_TYPE OF_TASKO_VXCOFF_RELOC_TYPE_DB[];

class MARO_MACHINE_DB : public SMALL_MACHINE_DB {
 public:
  explicit MARO_MACHINE_DB(OBJECT_FILE* ofile);

  int find_mapping_syms() override;  // answers the number of "$c" symbols
  unsigned long vxcoff_fh_isa() override;

  unsigned long get_amode();
  unsigned long get_memory_model();
  const char* amode_name(unsigned long value);
  const char* memory_model_name(unsigned long value);
  // Writes the header code; Amode with the first generation (which has none) is refused with an error.
  void set_vxcoff_fh(unsigned long isa, unsigned long memory_model, unsigned long amode);
  bool is_kelu_section(OF_SECTION* section);
  bool needs_kelu_section_check();

 protected:
  const char* vx_tag_text(unsigned long tag, unsigned long value) override;
  void set_isa_header(unsigned long version) override;

 private:
  MAPPING_SYMS<MARO_TYPES::SECTION_MODE> mapping_syms_m;
  bool mapping_syms_found_m = false;
  uint32_t mapping_sym_count_m = 0;
};

class TASKO_MACHINE_DB : public SMALL_MACHINE_DB {
 public:
  explicit TASKO_MACHINE_DB(OBJECT_FILE* ofile);

  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override {
    return OF_MACHINE_DB::vxcoff_fh_cpu_info(file, table);
  }
  unsigned long vxcoff_fh_isa() override;

  static const char* capability_memory_model_name() { return "__lflags"; }
  unsigned long get_memory_model();
  const char* memory_model_name(unsigned long value);
  static bool is_muldef_ok(const char* name);
  void set_vxcoff_fh(unsigned long isa);
  void set_magic_symbols(unsigned long memory_model);

 protected:
  const char* vx_tag_text(unsigned long tag, unsigned long value) override;
  void set_isa_header(unsigned long version) override;
};

}  // namespace OFE
