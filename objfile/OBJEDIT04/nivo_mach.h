// Machine databases of the Nivo microcontrollers (ELF and VX-COFF, with the "nivoabi" attribute
// subsection), of the Ostra processors (ELF and VX-COFF, five ISA generations) and the minimal Welo
// database (made only when asked for by machine kind: its VX-COFF target id is Ostra's).
#pragma once

#include "objfile/OBJEDIT04/small_mach.h"

namespace OFE {

extern const OFBA_TAG OFBA_NIVOABI_TAG_DB[];
extern const OFBA_TAG OFBA_VX_NIVO_TAG_DB[];
extern const OFBA_TAG OFBA_VX_OSTRA_TAG_DB[];
extern const OFBA_TAG OFBA_VX_WELO_TAG_DB[];
extern const OF_RELOC_TEMPLATE OF_NIVO_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_NIVO_ELF_RELOC_TYPE_DB[];
extern const OF_RELOC_TYPE OF_NIVO_VXCOFF_RELOC_TYPE_DB[];
extern const OF_RELOC_TEMPLATE OF_OSTRA_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_OSTRA_ELF_RELOC_TYPE_DB[];

class NIVO_MACHINE_DB : public SMALL_MACHINE_DB {
 public:
  explicit NIVO_MACHINE_DB(OBJECT_FILE* ofile);

  void set_isa_version(unsigned long version, bool cache_only) override;
  bool of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) override;
  int of_build_tag_hash(OFBA_VENDOR_SCN* vscn) override;
  bool ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) override;
  const char* ofba_abi_scn_name() override { return "nivoabi"; }
  bool elf_supports_vx_sh_flags() override { return true; }
  bool elf_supports_vx_symalias() override { return true; }
  unsigned long find_isa_version() override;
  unsigned long vxcoff_fh_isa() override;

  static const char* code_model_name(unsigned long value);
  static const char* data_model_name(unsigned long value);
  unsigned long abi_version();
  const char* abi_version_name(unsigned long value);
  unsigned long get_code_model();
  unsigned long get_data_model();
  void set_vxcoff_fh_isa(unsigned long version);

 protected:
  const char* vx_tag_text(unsigned long tag, unsigned long value) override;
  void set_isa_header(unsigned long version) override;

 private:
  // File-scope "nivoabi" attribute of an ELF file with build attributes: true (and its value) when present.
  bool nivoabi_tag(unsigned long tag, unsigned long* value);
};

class OSTRA_MACHINE_DB : public SMALL_MACHINE_DB {
 public:
  explicit OSTRA_MACHINE_DB(OBJECT_FILE* ofile);

  bool of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) override;
  unsigned long vxcoff_fh_isa() override;
  // Versions 1 to 5 are coded as version minus 1 in bits 4 to 7; other versions leave the flags.
  void set_vxcoff_fh_isa(unsigned long version);

 protected:
  const char* vx_tag_text(unsigned long tag, unsigned long value) override;
  void set_isa_header(unsigned long version) override { set_vxcoff_fh_isa(version); }
};

class WELO_MACHINE_DB : public OF_MACHINE_DB {
 public:
  explicit WELO_MACHINE_DB(OBJECT_FILE* ofile) : OF_MACHINE_DB(ofile) {}

  int machine() override { return 8; }
  uint16_t vxcoff_magic() override { return 0xa2; }
  uint16_t elf_magic() override { return 0; }
  unsigned long unit_size() override { return 8; }
  int of_build_tag_hash(OFBA_VENDOR_SCN* vscn) override;
  bool of_supports_build_attributes(OBJECT_FILE*, bool* supported) override {
    *supported = true;
    return true;
  }
  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override;
};

}  // namespace OFE
