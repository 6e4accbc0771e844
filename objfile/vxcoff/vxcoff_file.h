// One VX-COFF object file, in any of the three format versions and either byte order.
//
// Reading: OBJECT_FILE::new_OBJECT_FILE recognises the file and answers a VXCOFF_FILE (reach it
// with OBJECT_FILE::VXCOFF_api). The headers are read at once, sections and symbols when first
// asked for. Writing: edit while open, then save_obj, which locks (names placed, symbols ordered
// and linked, images rebuilt), formats (gap-free layout) and writes the file.
//
//   OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, 3, OFM_KORRIN);
//   VXCOFF_FILE* vx = of->VXCOFF_api();
//   vx->file_header().f_opthdr = VXCOFF_AOUTHDR_SIZE;   // an executable has an optional header
//   OF_SECTION* text = of->section_table()->new_section(".text");
//   text->set_exec(); text->write_to_raw_data(code, n, 0);
//   of->set_entry_point(0x8000); of->set_file_type(2); of->save_obj("prog.out");
#pragma once

#include <cstdint>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/vxcoff/vxcoff_records.h"

namespace OFE {

class VXCOFF_SECTION_TABLE;
class VXCOFF_SYMBOL_TABLE;
class VXCOFF_STRING_TABLE;

// File-header flags.
enum : uint16_t {
  F_RELFLG = 0x0001,
  F_EXEC = 0x0002,
  F_LNNO = 0x0004,
  F_LSYMS = 0x0008,
  F_VERS0 = 0x0000,
  F_VERS1 = 0x0010,
  F_VERS2 = 0x0020,
  F_VERS3 = 0x0040,
  F_VERS4 = 0x0080,
  F_LITTLE = 0x0100,
  F_BIG = 0x0200,
  F_SYMMERGE = 0x1000,
  F_ICODE = 0x2000
};

// Magic numbers of the format versions (the version-1 file header starts with the target id).
enum : uint16_t { VXCOFF_MAGIC_V0 = 0xc0, VXCOFF_MAGIC_V1 = 0xc1, VXCOFF_MAGIC_V2 = 0xc2, VXCOFF_AOUT_MAGIC = 0x108 };

class VXCOFF_FILE : public OBJECT_FILE {
 public:
  explicit VXCOFF_FILE(const OF_FILE_HANDLE& handle);
  ~VXCOFF_FILE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  int format_version() override { return file_handle_m.format_version; }
  int file_type() override;
  void set_file_type(int type) override;
  long time_stamp() override { return static_cast<long>(header_m.f_timdat); }
  void set_time_stamp(long t) override;
  void set_unsafe_to_execute() override;
  int machine() override { return OF_MACHINE_from_VXCOFF(target_magic()); }
  bool has_entry_point() override { return has_aout_header(); }
  unsigned long entry_point() override { return aout_m.entry; }
  unsigned long set_entry_point(unsigned long addr) override;
  int machine_endian() override;
  void set_machine_endian(int e) override;
  int control_endian() override { return control_endian_m; }
  const char* vendor() override { return "VX"; }
  bool producer_major_version(unsigned long* v) override;
  bool producer_minor_version(unsigned long* v) override;
  void set_producer(const char* name, unsigned long major, unsigned long minor, unsigned long patch) override;
  uint32_t vx_header_flags() override { return header_m.f_flags; }
  void set_vx_header_flags(uint32_t flags) override;
  void clear() override;
  bool represents_groups_with_sections() override { return true; }
  bool build_attributes_exist() override;
  OF_BUILD_ATTR_TABLE* build_attributes() override;
  OF_SECTION_TABLE* section_table() override;
  OF_SYMBOL_TABLE* symbol_table() override;
  using OBJECT_FILE::save_text;
  using OBJECT_FILE::save_xml;
  int save_text(FHM_FILE* file) override;
  int save_xml(XMLGEN& xml) override;
  bool is_icode_present() override;
  int load(const OF_FILE_HANDLE& handle) override;
  int load_and_clear_string_table() override;
  void generate_file_info(TEXT_TABLE& out) override;
  virtual const char* f_flag_name(uint32_t bit);
  virtual VXCOFF_SECTION_TABLE* alloc_section_table();
  virtual VXCOFF_SYMBOL_TABLE* alloc_symbol_table();
  virtual VXCOFF_STRING_TABLE* alloc_string_table();

  // Tables and images.
  VXCOFF_SECTION_TABLE* vx_section_table();
  VXCOFF_SYMBOL_TABLE* vx_symbol_table();
  VXCOFF_STRING_TABLE* string_table();
  DATA_MAP& string_image() { return strtab_image_m; }
  DATA_MAP& symbol_image() { return symtab_image_m; }

  // Headers.
  VXCoff_filehdr& file_header() { return header_m; }
  VXCoff_aouthdr& aout_header() { return aout_m; }
  bool has_aout_header() const { return header_m.f_opthdr == VXCOFF_AOUTHDR_SIZE; }
  bool relflg_flag() const { return (header_m.f_flags & F_RELFLG) != 0; }
  bool exec_flag() const { return (header_m.f_flags & F_EXEC) != 0; }
  bool lnno_flag() const { return (header_m.f_flags & F_LNNO) != 0; }
  bool lsyms_flag() const { return (header_m.f_flags & F_LSYMS) != 0; }
  bool symmerge_flag() const { return (header_m.f_flags & F_SYMMERGE) != 0; }
  bool icode_flag() const { return (header_m.f_flags & F_ICODE) != 0; }
  int aout_magic() const { return aout_m.magic; }
  int vstamp() const { return aout_m.vstamp; }
  unsigned long tsize() const { return aout_m.tsize; }
  unsigned long dsize() const { return aout_m.dsize; }
  unsigned long bsize() const { return aout_m.bsize; }
  unsigned long text_start() const { return aout_m.text_start; }
  unsigned long data_start() const { return aout_m.data_start; }
  void set_flags(uint32_t bits);
  void set_vstamp(int v);
  void set_vstamp_info(unsigned long major, unsigned long minor);
  void vstamp_info(unsigned long* major, unsigned long* minor);
  uint16_t target_magic() const { return format_version_code() == 1 ? header_m.f_magic : header_m.f_target_id; }
  uint16_t vxcoff_magic();
  unsigned long file_header_size();
  // Bytes of one relocation entry in this file's format version (0 for an unknown version).
  unsigned long reloc_entry_size();
  // The id + 1 of the build-attribute section (0: not looked up or purged); the section table
  // keeps it right when sections are renumbered.
  uint32_t battr_section() const { return battr_scn_m; }
  void set_battr_section(uint32_t id_plus_one) { battr_scn_m = id_plus_one; }

  void clear_data();
  int reopen_vxcoff_file();
  int lock_vxcoff_file();
  // Reports what would make the lock or the layout refuse the file (a group without its signature,
  // scopes that do not balance, build attributes that cannot be written, sections that would share
  // memory), found on what the lock would make of the model, and answers -1 when there is any;
  // changes nothing.
  int check_before_lock();
  int format_vxcoff_file();
  int save_vxcoff_headers();
  int save_vxcoff_file();
  int load_string_table();
  // Where the string table lies when the file has no symbol table: after the last block of raw
  // data, relocations or line numbers.
  unsigned long KVTsq38896_strtbl_offset();
  // Reports "invalid file format version" and answers false for a version other than 1, 2 and 3.
  bool check_format_version();

 private:
  int format_version_code() const { return file_handle_m.format_version; }
  bool region_in_file(unsigned long offset, unsigned long size) const;

  VXCoff_filehdr header_m{};
  VXCoff_aouthdr aout_m{};
  VXCOFF_SECTION_TABLE* section_table_m = nullptr;
  VXCOFF_SYMBOL_TABLE* symbol_table_m = nullptr;
  VXCOFF_STRING_TABLE* string_table_m = nullptr;
  DATA_MAP strtab_image_m;
  DATA_MAP symtab_image_m;
  uint32_t battr_scn_m = 0;
  int32_t control_endian_m;
  int32_t xml_version_m = 4;
};

}  // namespace OFE
