// Machine databases of the Pellan DSP family and of Pellan+ (VX-COFF only). A setting is read from
// the "VX" build attributes first, then from a capability symbol, then from the header code in bits
// 4 to 7 of the VX-COFF header flags. Data sections are addressed in 16-bit words in DWARF.
#pragma once

#include "objfile/OBJEDIT04/mapping_syms.h"
#include "objfile/OBJEDIT04/small_mach.h"

namespace OFE {

namespace PELLANPLUS_TYPES {
enum PELLANPLUS_DPM : int { DPM_NONE = 0, DPM_WORD = 1, DPM_BYTE = 2, DPM_INVALID = 3 };
}  // namespace PELLANPLUS_TYPES

extern const OFBA_TAG OFBA_VX_PELLAN_TAG_DB[];
extern const OFBA_TAG OFBA_VX_PELLANPLUS_TAG_DB[];
extern const OF_RELOC_TEMPLATE OF_PELLAN_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_PELLAN_ELF_RELOC_TYPE_DB[];
extern const OF_RELOC_TYPE OF_PELLAN_VXCOFF_RELOC_TYPE_DB[];

// What the two Pellan databases share: the unit size they are told, the calling-convention and
// memory-model settings and their capability symbols, and the halved DWARF addresses of data.
class PELLAN_FAMILY_DB : public SMALL_MACHINE_DB {
 public:
  using SMALL_MACHINE_DB::SMALL_MACHINE_DB;

  unsigned long unit_size() override { return unit_size_m; }
  void set_unit_size(uint8_t bits) { unit_size_m = bits; }

  static const char* capability_call_conv_name() { return "$VX_capability$P9100$CallingConvention"; }
  static const char* capability_memory_model_name() { return "$VX_capability$P9100$MemoryModel"; }
  unsigned long get_call_conv();
  unsigned long get_memory_model();
  virtual const char* call_conv_name(unsigned long value) = 0;
  const char* memory_model_name(unsigned long value);

 protected:
  // The settings as the header code says (0: the code says nothing of them).
  virtual unsigned long header_call_conv() { return 0; }
  virtual unsigned long header_memory_model() { return 0; }
  const char* vx_tag_text(unsigned long tag, unsigned long value) override;
  // Writes the capability symbols of a calling convention and a memory model (0: left alone).
  void set_setting_symbols(unsigned long call_conv, unsigned long memory_model);
  // Offsets into allocated data sections count 16-bit words.
  bool halves_data_addresses(OF_SECTION* section);

  uint8_t unit_size_m = 8;
};

class PELLAN_MACHINE_DB : public PELLAN_FAMILY_DB {
 public:
  explicit PELLAN_MACHINE_DB(OBJECT_FILE* ofile);

  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override;
  unsigned long dwarf_address(OF_SECTION* section, unsigned long offset) override;
  unsigned long vxcoff_fh_isa() override;

  static const char* capability_rev2_name() { return "$VX_capability_requires_rev2"; }
  static const char* capability_rev3_name() { return "$VX_capability_requires_rev3"; }
  unsigned long get_instruction_set();
  const char* instruction_set_name(unsigned long value);
  const char* call_conv_name(unsigned long value) override;
  void set_vxcoff_fh(unsigned long isa, unsigned long call_conv, unsigned long memory_model);
  void set_magic_symbols(unsigned long call_conv, unsigned long memory_model, unsigned long instruction_set);

 protected:
  void set_isa_header(unsigned long version) override;
  unsigned long header_call_conv() override;
  unsigned long header_memory_model() override;
};

class PELLANPLUS_MACHINE_DB : public PELLAN_FAMILY_DB {
 public:
  explicit PELLANPLUS_MACHINE_DB(OBJECT_FILE* ofile);

  int of_update_section_refs(OF_SECTION_TABLE* table) override;
  int of_process_new_symbol(OF_SYMBOL* symbol) override;
  bool vxcoff_fh_cpu_info(VXCOFF_FILE* file, TEXT_TABLE& table) override;
  unsigned long dwarf_address(OF_SECTION* section, unsigned long offset) override;
  int find_mapping_syms() override;
  unsigned long vxcoff_fh_isa() override;

  unsigned long get_data_ptr_mode();
  // The data pointer mode at an address: the "$w"/"$b" region's, else the file's.
  unsigned long get_data_ptr_mode(unsigned long address, OF_SECTION* section);
  const char* data_ptr_mode_name(unsigned long value);
  unsigned long get_hllsrc_present();
  const char* call_conv_name(unsigned long value) override;
  void set_vxcoff_fh(unsigned long isa, unsigned long data_ptr_mode, unsigned long hllsrc);
  void set_magic_symbols(unsigned long call_conv, unsigned long memory_model);

 protected:
  const char* vx_tag_text(unsigned long tag, unsigned long value) override;
  void set_isa_header(unsigned long version) override;

 private:
  MAPPING_SYMS<PELLANPLUS_TYPES::PELLANPLUS_DPM> mapping_syms_m;
  bool mapping_syms_found_m = false;
};

}  // namespace OFE
