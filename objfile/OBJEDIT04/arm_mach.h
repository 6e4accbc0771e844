// Machine database of ARM objects (ELF and VX-COFF): the ARM ELF names, the "aeabi" and "VX" build
// attributes with their value texts, relocation templates and types, the mapping symbols that say
// which instruction set is in use at an address, and the BE-8 code swap.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "objfile/OBJEDIT04/mapping_syms.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_machine_db.h"

namespace OFE {

struct EDYN_TAG;

namespace ARM_TYPES {
enum SECTION_MODE : int { SM_NONE = 0, SM_ARM = 1, SM_THUMB = 2, SM_DATA = 3, SM_CODE16 = 4, SM_CODE32 = 5 };
}  // namespace ARM_TYPES

extern const OFBA_TAG OFBA_ARM_EABI_TAG_DB[];
extern const OFBA_TAG OFBA_VX_ARM_TAG_DB[];
extern const OF_RELOC_TEMPLATE OF_ARM_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_ARM_ELF_RELOC_TYPE_DB[];
extern const OF_RELOC_TYPE OF_ARM_VXCOFF_RELOC_TYPE_DB[];
extern const ELF_SPECIAL_SECTION ARM_SPECIAL_SECTIONS[];
extern const EDYN_TAG ARM_DYNTAG_DB[];

class ARM_MACHINE_DB : public OF_MACHINE_DB {
 public:
  typedef SECT_INFO<ARM_TYPES::SECTION_MODE> MAPPING_RECORD;

  explicit ARM_MACHINE_DB(OBJECT_FILE* ofile) : OF_MACHINE_DB(ofile) {}
  ~ARM_MACHINE_DB() override = default;

  int machine() override { return 1; }
  uint16_t vxcoff_magic() override { return 0x97; }
  uint16_t elf_magic() override { return 40; }
  unsigned long unit_size() override { return 8; }
  void mach_info(FHM_FILE* out) override;
  unsigned long isa_version() override;
  const char* isa_version_name(unsigned long version) override;
  void set_isa_version(unsigned long version, bool cache_only) override;
  bool of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) override;
  int of_update_section_refs(OF_SECTION_TABLE* table) override;
  int of_update_symbol_refs(OF_SYMBOL_TABLE* table) override;
  int of_process_new_symbol(OF_SYMBOL* symbol) override;
  int of_build_tag_hash(OFBA_VENDOR_SCN* vscn) override;
  bool of_supports_build_attributes(OBJECT_FILE*, bool* supported) override {
    *supported = true;
    return true;
  }
  bool ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) override;
  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override;
  bool elf_ei_osabi_name(ELF_FILE* file, unsigned osabi, bool form, const char** text) override;
  bool elf_special_section_name(ELF_SECTION_TABLE* table, const char* name, const char** out) override;
  bool elf_gnu_symver(ELF_FILE* file, bool* gnu) override;
  int elf_set_gnu_symver(ELF_FILE* file, bool on) override;
  bool elf_e_flag_name(ELF_FILE* file, uint32_t bit, bool form, const char** out) override;
  bool elf_p_flag_name(ELF_SEGMENT* segment, uint32_t bit, const char** out) override;
  int elf_lock_section_table(ELF_SECTION_TABLE* table) override;
  bool elf_sh_type_name(ELF_SECTION* section, uint32_t sh_type, const char** out) override;
  bool elf_sh_flag_name(ELF_SECTION* section, uint32_t bit, const char** out) override;
  int elf_build_dyntag_db(ELF_DYNAMIC_TABLE* table) override;
  int elf_gen_dynamic_tags(ELF_DYNAMIC_DB* db) override;
  int elf_build_special_section_hash(ELF_SECTION_TABLE* table) override;
  bool elf_supports_vx_sh_flags() override { return true; }
  uint32_t elf_vx_sh_flags_type() override { return 1; }
  bool elf_supports_vx_symalias() override { return true; }
  int rel_build_type_table(OF_RTEMPL_TABLE& templates) override;
  int find_mapping_syms() override;

  // Mode of the code or data at an address of a section; mode of the function that starts there.
  ARM_TYPES::SECTION_MODE section_mode_addr(unsigned long address, OF_SECTION* section);
  ARM_TYPES::SECTION_MODE func_mode_addr(unsigned long address, OF_SECTION* section);
  static const char* section_mode_name(int mode);
  const char* mapping_sym_name(int mode);
  const MAPPING_SYMS<ARM_TYPES::SECTION_MODE>& mapping_syms() {
    find_mapping_syms();
    return mapping_syms_m;
  }

  // Swaps the code regions of one section (or of every section) between BE-8 and BE-32 order.
  void swap_be8_code(OF_SECTION* section);

  bool use_coff_func_syms();
  bool global_code_sym_def(OF_SYMBOL* symbol);

  unsigned long find_isa_version();
  unsigned long find_isa_profile();
  unsigned long find_vfp_arch();
  unsigned long be_enc();
  unsigned long eabi_version();
  static const char* isa_profile_name(unsigned long profile);
  static const char* vfp_arch_name(unsigned long arch);
  static const char* be_enc_name(unsigned long enc);
  void set_isa_profile(unsigned long profile, bool cache_only);
  void set_be_enc(unsigned long value);
  void set_eabi_version(unsigned long version);

  // VX-COFF header flags of ARM files.
  unsigned long vxcoff_fh_isa();
  bool vxcoff_fh_dmode();
  bool vxcoff_fh_arm9abi();
  bool vxcoff_fh_vxabi();
  void set_vxcoff_fh_isa(unsigned long version);

  bool basym_val_exists(const char* text);
  OFBA_VENDOR_SCN* get_aeabi_vendor_section();

 private:
  bool is_elf();
  bool is_vxcoff();
  // True (and the value) when the file has build attributes and the attribute exists.
  bool battr_value(const char* vendor, unsigned long tag, unsigned long* value);
  bool same_file(OF_SECTION* section, unsigned long address);

  MAPPING_SYMS<ARM_TYPES::SECTION_MODE> mapping_syms_m;
  MAPPING_SYMS<ARM_TYPES::SECTION_MODE> func_mapping_syms_m;
  bool mapping_syms_found_m = false;
  std::unique_ptr<std::set<std::string>> basym_hash_m;
  bool basym_hash_built_m = false;
  uint32_t isa_version_m = 0;
  uint32_t isa_profile_m = 0;
};

}  // namespace OFE
