// Machine database of the Korrin DSP family.
#pragma once

#include <cstdint>

#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_machine_db.h"

namespace OFE {

// A dynamic-section entry that the machine adds to the tag database.
enum : uint32_t {
  // The values from 0x70000000 lie in the processor-specific range of ELF dynamic tags, those from
  // 0x6000000d in the OS-specific range. The latter two are generated for the bare-metal OSABI
  // alone.
  DT_KORRIN_DSBT_BASE = 0x70000000,
  DT_KORRIN_DSBT_SIZE = 0x70000001,
  DT_KORRIN_PREEMPTMAP = 0x70000002,
  DT_KORRIN_DSBT_INDEX = 0x70000003,
  DT_KORRIN_GSYM_OFFSET = 0x6000000d,
  DT_KORRIN_GSTR_OFFSET = 0x6000000f
};

extern const OFBA_TAG OFBA_VX_TAG_DB[];
// The declarations give no array size, so loops must stop at the end row: OF_TABLE_END in the tag,
// template and type tables, a null name in the special sections.
extern const OFBA_TAG OFBA_KRXABI_TAG_DB[];
extern const OFBA_TAG OFBA_VX_KORRIN_TAG_DB[];
extern const OF_RELOC_TEMPLATE OF_KORRIN_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_KORRIN_ELF_RELOC_TYPE_DB[];
extern const OF_RELOC_TYPE OF_KORRIN_VXCOFF_RELOC_TYPE_DB[];
extern const ELF_SPECIAL_SECTION KORRIN_SPECIAL_SECTIONS[];
// The Korrin rows of the dynamic tag database (ended by a row whose tag is all ones).
extern const EDYN_TAG KORRIN_DYNTAG_DB[];

// Works on the one OBJECT_FILE given to the constructor, and many answers depend on its format.
// Queries may read the file or fill the DSBT cache, which is why they are not const.
class KORRIN_MACHINE_DB : public OF_MACHINE_DB {
 public:
  explicit KORRIN_MACHINE_DB(OBJECT_FILE* ofile) : OF_MACHINE_DB(ofile) {}
  ~KORRIN_MACHINE_DB() override = default;

  int machine() override { return 6; }
  uint16_t vxcoff_magic() override { return 0x99; }
  uint16_t elf_magic() override { return 140; }
  unsigned long unit_size() override { return 8; }
  void mach_info(FHM_FILE* out) override;
  unsigned long isa_version() override;
  const char* isa_version_name(unsigned long version) override;
  void set_isa_version(unsigned long version, bool cache_only) override;
  bool of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) override;
  // The same value that elf_p_type_name prints as PT_KORRIN_PHATTR; the two have to change
  // together. It equals DT_KORRIN_DSBT_BASE, but segment types and dynamic tags are separate
  // number spaces.
  uint32_t seg_attr_p_type() override { return 0x70000000; }
  bool is_bound(OF_SECTION* section) override;
  bool is_readonly(OF_SECTION* section) override;
  int of_update_section_refs(OF_SECTION_TABLE* table) override;
  int of_build_tag_hash(OFBA_VENDOR_SCN* vscn) override;
  // Answers yes without consulting the file, so the format makes no difference here.
  bool of_supports_build_attributes(OBJECT_FILE*, bool* supported) override {
    *supported = true;
    return true;
  }
  bool ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) override;
  // Has to match the vendor string that the tag table and the comparisons in the source file use.
  const char* ofba_abi_scn_name() override { return "krxabi"; }
  void ofba_tag_valid_in_section(const char* vendor, unsigned long tag) override;
  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override;
  bool elf_ei_osabi_name(ELF_FILE* file, unsigned osabi, bool form, const char** text) override;
  bool elf_special_section_name(ELF_SECTION_TABLE* table, const char* name, const char** out) override;
  bool elf_e_flag_name(ELF_FILE* file, uint32_t bit, bool form, const char** out) override;
  bool elf_p_type_name(ELF_SEGMENT* segment, uint32_t p_type, const char** out) override;
  bool elf_sh_type_name(ELF_SECTION* section, uint32_t sh_type, const char** out) override;
  int elf_build_special_section_hash(ELF_SECTION_TABLE* table) override;
  // Dynamic entries: the Korrin tag rows; the DSBT and bare-metal symbol-table entries of a
  // generated dynamic section, and their values when the file is formatted.
  int elf_build_dyntag_db(ELF_DYNAMIC_TABLE* table) override;
  // Has to run before elf_format_dynamic_tags, which fills in existing entries and adds none.
  int elf_gen_dynamic_tags(ELF_DYNAMIC_DB* db) override;
  int elf_format_dynamic_tags(ELF_DYNAMIC_DB* db, ELF_LAYOUT& plan) override;
  void elf_gen_global_symtab_tags(ELF_DYNAMIC_DB* db);
  void elf_gen_dsbt_tags(ELF_DYNAMIC_DB* db);
  bool elf_supports_vx_sh_flags() override { return true; }
  bool elf_supports_vx_symalias() override { return true; }
  int rel_build_type_table(OF_RTEMPL_TABLE& templates) override;

  // ISA version.
  unsigned long find_isa_version();
  unsigned long vxcoff_fh_isa();
  void set_vxcoff_fh_isa(unsigned long version);

  // Attribute value queries (0 when the file says nothing) and their value names.
  unsigned long abi_version();
  // Like abi_version, this can return a format default instead of 0 when the attribute is missing.
  unsigned long long_precision_bits();
  unsigned long wchar_t_size();
  unsigned long pic_state();
  unsigned long pid_state();
  unsigned long array_object_alignment();
  unsigned long array_object_align_expected();
  unsigned long abi_enum_size();
  unsigned long stack_align_needed();
  unsigned long stack_align_preserved();
  unsigned long bitfield_layout();
  // Can return 1 on the evidence of the dynamic section alone.
  unsigned long dsbt_state();
  // In these methods, v = 0 means the value of the current file; other values are named as given.
  const char* abi_version_name(unsigned long v);
  const char* long_precision_bits_name(unsigned long v);
  const char* wchar_t_size_name(unsigned long v);
  const char* pic_name(unsigned long v);
  const char* pid_name(unsigned long v);
  const char* array_object_alignment_name(unsigned long v);
  const char* array_object_align_expected_name(unsigned long v);
  const char* abi_enum_size_name(unsigned long v);
  const char* stack_align_needed_name(unsigned long v);
  const char* stack_align_preserved_name(unsigned long v);
  const char* bitfield_layout_name(unsigned long v);
  const char* dsbt_name(unsigned long v);

  // DSBT values of the dynamic section.
  void elf_parse_dynamic_tags();
  // Returns -2 when there is no index, so test for that before using the result as a number.
  long dsbt_index();
  unsigned long dsbt_size();
  void set_dsbt_index(long v) { dsbt_index_m = static_cast<int32_t>(v); }
  void set_dsbt_size(unsigned long v) { dsbt_size_m = static_cast<uint32_t>(v); }
  bool dynamic_tags_parsed() const { return dynamic_tags_parsed_m; }
  // The two setters above do not set this flag. Without it, a later parse of a loaded file may
  // overwrite the values they stored with those of the dynamic section.
  void set_dynamic_tags_parsed() { dynamic_tags_parsed_m = true; }

  // ELF header predicates.
  bool is_baremetal_osabi();
  bool is_linux_osabi();
  bool is_e_flag_korrin_rel();

 private:
  bool is_elf();
  bool has_battrs();
  // Scans the file's dynamic section; false when the file has none.
  bool scan_dynamic(uint32_t tag, uint32_t* value);

  // 0 means no override; the version is then looked up in the file.
  uint32_t isa_version_m = 0;
  // -1 is not looked up yet, -2 is looked up and absent; other values are the index.
  int32_t dsbt_index_m = -1;
  // 0 covers both "not read yet" and "no size recorded"; dynamic_tags_parsed_m tells them apart.
  uint32_t dsbt_size_m = 0;
  bool dynamic_tags_parsed_m = false;
};

}  // namespace OFE
