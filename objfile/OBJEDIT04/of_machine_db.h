// Per-architecture knowledge of the object-file model. The base class gives the generic answer to
// every question; each machine's database overrides what its architecture does differently.
#pragma once

#include <cstdint>

#include "objfile/OBJEDIT04/of_reloc.h"

class FHM_FILE;
class TEXT_TABLE;

namespace OFE {

class OBJECT_FILE;
class OF_SECTION;
class OF_SECTION_TABLE;
class OF_SYMBOL;
class OF_SYMBOL_TABLE;
class OFBA_VENDOR_SCN;
struct OFBA_TAG;
struct OFBA_AVAL;
class VXCOFF_FILE;
class ELF_FILE;
class ELF_SECTION;
class ELF_SECTION_TABLE;
class ELF_SEGMENT;
class ELF_DYNAMIC_TABLE;
class ELF_DYNAMIC_DB;
class ELF_LAYOUT;
class ARM_MACHINE_DB;

// One row of a special-section table: the type, entry size and flags a section of that name gets.
struct ELF_SPECIAL_SECTION {
  const char* name;
  uint32_t sh_type;
  uint32_t sh_entsize;
  uint32_t sh_flags;
};

class OF_MACHINE_DB {
 public:
  explicit OF_MACHINE_DB(OBJECT_FILE* ofile) : ofile_m(ofile) {}
  static OF_MACHINE_DB* machine_db(OBJECT_FILE* ofile, int machine);

  virtual int machine() { return 0; }
  virtual uint16_t vxcoff_magic() { return 0; }
  virtual uint16_t elf_magic() { return 0; }
  virtual unsigned long unit_size() { return 8; }
  virtual void mach_info(FHM_FILE* out);
  virtual unsigned long isa_version() { return 0; }
  virtual const char* isa_version_name(unsigned long /*version*/) { return "(unknown)"; }
  virtual void set_isa_version(unsigned long /*version*/, bool /*cache_only*/) {}
  virtual unsigned long rts_vendor();
  virtual bool of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text);
  virtual uint32_t seg_attr_p_type() { return 0; }
  virtual bool is_bound(OF_SECTION* /*section*/) { return false; }
  virtual bool is_readonly(OF_SECTION* /*section*/) { return false; }
  virtual ~OF_MACHINE_DB() = default;
  virtual int of_update_section_refs(OF_SECTION_TABLE* /*table*/) { return 0; }
  virtual int of_update_symbol_refs(OF_SYMBOL_TABLE* /*table*/) { return 0; }
  virtual int of_process_new_symbol(OF_SYMBOL* /*symbol*/) { return 0; }
  virtual int of_build_tag_hash(OFBA_VENDOR_SCN* vscn);
  virtual bool of_supports_build_attributes(OBJECT_FILE* /*ofile*/, bool* /*supported*/) { return false; }
  virtual bool ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types);
  virtual int ofba_attr_load() { return 0; }
  virtual int ofba_attr_save() { return 0; }
  virtual const char* ofba_abi_scn_name() { return "VX"; }
  virtual void ofba_tag_valid_in_section(const char* /*vendor*/, unsigned long /*tag*/) {}
  virtual bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table);
  virtual bool elf_ei_osabi_name(ELF_FILE* /*file*/, unsigned /*osabi*/, bool /*form*/, const char** /*text*/) {
    return false;
  }
  virtual bool elf_special_section_name(ELF_SECTION_TABLE* /*table*/, const char* /*name*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual bool elf_gnu_symver(ELF_FILE* file, bool* gnu);
  virtual int elf_set_gnu_symver(ELF_FILE* /*file*/, bool /*on*/) { return 0; }
  virtual bool elf_e_flag_name(ELF_FILE* /*file*/, uint32_t /*bit*/, bool /*form*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual bool elf_p_type_name(ELF_SEGMENT* /*segment*/, uint32_t /*p_type*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual bool elf_p_flag_name(ELF_SEGMENT* /*segment*/, uint32_t /*bit*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual int elf_lock_section_table(ELF_SECTION_TABLE* /*table*/) { return 0; }
  virtual int elf_lock_symbol_table() { return 0; }
  virtual int elf_lock_dynamic_table() { return 0; }
  virtual bool elf_sh_type_name(ELF_SECTION* /*section*/, uint32_t /*sh_type*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual bool elf_sh_flag_name(ELF_SECTION* /*section*/, uint32_t /*bit*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual bool elf_vx_sh_flag_name(ELF_SECTION* /*section*/, uint32_t /*bit*/, const char** out) {
    *out = nullptr;
    return false;
  }
  virtual int elf_build_phattrtag_db() { return 0; }
  virtual int elf_build_dyntag_db(ELF_DYNAMIC_TABLE* /*table*/) { return 0; }
  virtual int elf_gen_dynamic_tags(ELF_DYNAMIC_DB* /*db*/) { return 0; }
  // Gives the machine's dynamic entries the values of the file that `plan` lays out (into the plan).
  virtual int elf_format_dynamic_tags(ELF_DYNAMIC_DB* /*db*/, ELF_LAYOUT& /*plan*/) { return 0; }
  // Adds or replaces rows of the special-section table through the callback.
  virtual int elf_build_special_section_hash(ELF_SECTION_TABLE* /*table*/) { return 0; }
  virtual bool elf_supports_vx_sh_flags() { return false; }
  virtual uint32_t elf_vx_sh_flags_type() { return 0; }
  virtual bool elf_supports_vx_symalias() { return false; }
  virtual uint32_t elf_symalias_type() { return 0; }
  virtual int rel_build_type_table(OF_RTEMPL_TABLE& templates);
  virtual unsigned long dwarf_address(OF_SECTION* /*section*/, unsigned long offset) { return offset; }
  virtual int find_mapping_syms() { return 0; }

  int rel_add_machine_reloc_types(OF_RTEMPL_TABLE& templates, const OF_RELOC_TYPE* rows);
  OBJECT_FILE* ofile() const { return ofile_m; }
  // The database as the ARM one when it is (machine 1), else null.
  ARM_MACHINE_DB* ARM_api();

 protected:
  // After a renumbering of the ELF section table: gives unwind-index sections (type 0x70000001) whose
  // link is not renumbered with the section headers the new index of their code section.
  void translate_unwind_links(OF_SECTION_TABLE* table);
  // After set_isa_version: a version that the file cannot hold (neither an attribute nor a header
  // code records it) is reported to the caller instead of passing for the version it reads back as.
  void check_isa_recorded(unsigned long version, unsigned long read_back);
  // Enters the rows of a static tag table after checking each (id free and above 3, vendor that of
  // the subsection); a wrong row is reported through the file's error and left out. 0, or -1.
  int enter_checked_tag_rows(OFBA_VENDOR_SCN* vscn, const OFBA_TAG* rows, const char* table_name);

  OBJECT_FILE* ofile_m;
};

}  // namespace OFE
