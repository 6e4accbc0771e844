// VX-COFF sections: the section header in the layout of the file's format version, the section
// with its relocation, line-number, group and build-attribute tables, and the section table, which
// reads the headers in one block, makes sections on first request and lays the file out.
#pragma once

#include <cstdint>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/vxcoff/vxcoff_records.h"

class XMLGEN;

namespace OFE {

class VXCOFF_FILE;
class VXCOFF_RELOC_TABLE;
class VXCOFF_LNNO_TABLE;
class VXCOFF_GROUP_TABLE;
class VXCOFF_BUILD_ATTR_TABLE;
class VXCOFF_SECTION_TABLE;

// Section flags (16 bits in format versions 1 and 2, 32 bits in version 3).
enum : uint32_t {
  STYP_REG = 0x000000,
  STYP_DSECT = 0x000001,
  STYP_NOLOAD = 0x000002,
  STYP_GROUP = 0x000004,
  STYP_PAD = 0x000008,
  STYP_COPY = 0x000010,
  STYP_TEXT = 0x000020,
  STYP_DATA = 0x000040,
  STYP_BSS = 0x000080,
  STYP_ALIGN_MASK = 0x000f00,
  STYP_BLOCK = 0x001000,
  STYP_PASS = 0x002000,
  STYP_CLINK = 0x004000,
  STYP_VECTOR = 0x008000,
  STYP_PADDED = 0x010000,
  STYP_ICODE = 0x020000,
  STYP_LGT = 0x040000,
  STYP_IS_GROUP = 0x080000,
  STYP_IN_GROUP = 0x100000,
  STYP_TYPE_MASK = 0x0000ff
};

// Bytes of one line-number entry.
const unsigned long VXCOFF_LNNO_ENTRY_SIZE = VXCOFF_LINENO_SIZE;
// The most sections a VX-COFF file can hold.
const unsigned long VXCOFF_MAX_SECTIONS = 0xfffd;

class VXCOFF_SCNHDR {
 public:
  explicit VXCOFF_SCNHDR(VXCOFF_FILE* file);

  VXCOFF_FILE* cfile() const { return cfile_m; }
  // The name: versions 1 and 2 answer one shared buffer that the next call overwrites; version 3
  // answers a long name from the string table. Null for an unknown version.
  const char* name();
  void set_name(const char* name);
  unsigned long paddr() const;
  void set_paddr(unsigned long v);
  unsigned long vaddr() const;
  void set_vaddr(unsigned long v);
  unsigned long size() const;
  void set_size(unsigned long v);
  unsigned long scnptr() const;
  void set_scnptr(unsigned long v);
  unsigned long relptr() const;
  void set_relptr(unsigned long v);
  unsigned long lnnoptr() const;
  void set_lnnoptr(unsigned long v);
  unsigned long nreloc() const;
  void set_nreloc(unsigned long v);
  unsigned long nlnno() const;
  void set_nlnno(unsigned long v);
  unsigned long flags() const;
  void set_flags(unsigned long v);
  unsigned long mwidth() const;
  void set_mwidth(unsigned long v);
  unsigned long page() const;
  int load(DATA_MAP& map);
  int save(DATA_MAP& map);

 private:
  int version() const;
  bool v3() const { return version() == 3; }
  void report_invalid() const;

  VXCOFF_FILE* cfile_m;
  union {
    VXCoff_scnhdr0 v0;
    VXCoff_scnhdr2 v2;
  } h_m;
};

class VXCOFF_SECTION : public OF_SECTION {
 public:
  VXCOFF_SECTION(VXCOFF_SECTION_TABLE* table, unsigned id);
  ~VXCOFF_SECTION() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  void set_name(const char* name) override;
  unsigned long load_addr() override { return header_m.vaddr(); }
  void set_load_addr(unsigned long addr) override;
  unsigned long run_addr() override { return header_m.paddr(); }
  void set_run_addr(unsigned long addr) override;
  bool initialized() override;
  unsigned long align() override { return 1ul << ((header_m.flags() & STYP_ALIGN_MASK) >> 8); }
  void set_align(unsigned long alignment) override;
  unsigned long max_align() override { return 0x8000; }
  bool block() override { return block_flag(); }
  bool allocated() override { return (flags() & (STYP_COPY | STYP_DSECT)) == 0; }
  void set_allocated(bool on) override;
  bool loaded() override { return allocated() && !noload_flag(); }
  bool exec() override { return text_flag(); }
  void set_exec() override { set_type_bit(STYP_TEXT); }
  bool data() override { return data_flag(); }
  void set_data() override { set_type_bit(STYP_DATA); }
  void set_const_data() override { set_data(); }
  bool bss() override { return bss_flag(); }
  void set_bss() override { set_type_bit(STYP_BSS); }
  unsigned long unit_size() override;
  unsigned long obj_unit_size() override { return header_m.mwidth(); }
  void set_obj_unit_size(unsigned long bits) override;
  unsigned long size() override;
  void set_size(unsigned long n) override;
  unsigned long sh_id() override { return static_cast<unsigned long>(id()) + 1; }
  unsigned long file_offset() override { return header_m.scnptr(); }
  bool is_build_attr() override;
  OF_GROUP_TABLE* group_api() override;
  void clear() override;
  unsigned reloc_table_num() override;
  OF_RELOC_TABLE* reloc_table(unsigned i) override;
  OF_RELOC* new_reloc(bool rela) override;
  int save() override;
  void set_group(OF_GROUP_TABLE* group) override;
  void clear_group() override;
  void generate_text_info(TEXT_TABLE& out) override;
  bool takes_memory() override { return allocated() && size() != 0; }
  bool keeps_loaded_extent() const override {
    return loaded_extent_m && header_m.paddr() == loaded_paddr_m && header_m.size() == loaded_size_m;
  }
  bool keeps_loaded_load_extent() const override {
    return loaded_extent_m && header_m.vaddr() == loaded_vaddr_m && header_m.size() == loaded_size_m;
  }
  virtual VXCOFF_RELOC_TABLE* alloc_reloc_table();
  virtual VXCOFF_LNNO_TABLE* alloc_lnno_table();

  VXCOFF_SCNHDR& section_header() { return header_m; }
  VXCOFF_FILE* cfile() const;
  VXCOFF_SECTION_TABLE* vx_table() const;
  VXCOFF_RELOC_TABLE* vx_reloc_table();
  VXCOFF_LNNO_TABLE* lnno_table();
  bool has_lnno_table() const { return lnno_table_m != nullptr; }
  DATA_MAP& reloc_image() { return reloc_image_m; }
  DATA_MAP& lnno_image() { return lnno_image_m; }
  unsigned long relnum();
  unsigned long lnnonum();

  // Flags without the alignment field, and one predicate per flag.
  unsigned long flags() const { return header_m.flags() & ~static_cast<unsigned long>(STYP_ALIGN_MASK); }
  bool reg_flag() const { return (flags() & STYP_TYPE_MASK) == 0; }
  bool dsect_flag() const { return (flags() & STYP_DSECT) != 0; }
  bool noload_flag() const { return (flags() & STYP_NOLOAD) != 0; }
  bool copy_flag() const { return (flags() & STYP_COPY) != 0; }
  bool text_flag() const { return (flags() & STYP_TEXT) != 0; }
  bool data_flag() const { return (flags() & STYP_DATA) != 0; }
  bool bss_flag() const { return (flags() & STYP_BSS) != 0; }
  bool block_flag() const { return (flags() & STYP_BLOCK) != 0; }
  bool pass_flag() const { return (flags() & STYP_PASS) != 0; }
  bool clink_flag() const { return (flags() & STYP_CLINK) != 0; }
  bool vector_flag() const { return (flags() & STYP_VECTOR) != 0; }
  bool padded_flag() const { return (flags() & STYP_PADDED) != 0; }
  bool icode_flag() const { return (flags() & STYP_ICODE) != 0; }
  bool is_group_flag() const { return (flags() & STYP_IS_GROUP) != 0; }
  bool in_group_flag() const { return (flags() & STYP_IN_GROUP) != 0; }
  unsigned long page() const { return header_m.page(); }
  void set_flags(unsigned long bits);
  void clear_flags(unsigned long bits);
  static const char* s_flag_name(unsigned long bit);

  VXCOFF_BUILD_ATTR_TABLE* build_attr_table_api();
  VXCOFF_GROUP_TABLE* group_table_api();
  bool display_metadata();
  int save_xml(XMLGEN& xml);
  int reopen_section();
  int lock_section();
  void clear_data();
  // Binds the relocation and line-number images to their regions of the input file.
  void bind_images(unsigned long reloc_bytes, unsigned long lnno_bytes);
  // Remembers the run and load addresses and the size the section was read with.
  void note_loaded_extent() {
    loaded_paddr_m = header_m.paddr();
    loaded_vaddr_m = header_m.vaddr();
    loaded_size_m = header_m.size();
    loaded_extent_m = true;
  }

 private:
  void set_type_bit(unsigned long bit);

  VXCOFF_SCNHDR header_m;
  VXCOFF_RELOC_TABLE* reloc_table_m = nullptr;
  DATA_MAP reloc_image_m;
  VXCOFF_LNNO_TABLE* lnno_table_m = nullptr;
  DATA_MAP lnno_image_m;
  VXCOFF_GROUP_TABLE* group_table_m = nullptr;
  VXCOFF_BUILD_ATTR_TABLE* battr_table_m = nullptr;
  bool loaded_extent_m = false;
  unsigned long loaded_paddr_m = 0, loaded_vaddr_m = 0, loaded_size_m = 0;
};

class VXCOFF_SECTION_TABLE : public OF_SECTION_TABLE {
 public:
  explicit VXCOFF_SECTION_TABLE(VXCOFF_FILE* file);
  ~VXCOFF_SECTION_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  OF_SECTION* new_section(const char* name) override;
  int delete_section(unsigned i) override;
  void purge_deleted_sections() override;
  unsigned long section_header_size() override;
  OF_GROUP_TABLE* new_group(const char* name) override;
  unsigned long file_offset() override { return file_offset_m; }
  OF_SECTION* alloc_section(unsigned id) override;
  int load(unsigned long offset, unsigned long entry_size, unsigned long count) override;
  void load_section_into_mem(unsigned i) override;
  int save_text(FHM_FILE* file) override;
  void patch_section_refs() override;
  void resolve_group_refs() override;

  VXCOFF_FILE* cfile() const;
  VXCOFF_SECTION* vx_section(unsigned i);
  int format_section_table();
  int lock_section_table();
  // The sections that leave the file at its lock: groups left without members, and every section
  // deleted. The file runs it before it locks its symbols, which follow the renumbering (the
  // symbols of a deleted section are deleted or become undefined).
  void drop_deleted_sections();
  // Whether section `i` leaves the file at the lock: deleted, or a group left without members.
  bool leaves_at_lock(unsigned i);
  int save();
  int save_xml(XMLGEN& xml);
  void load_all_lnnos_into_mem();

 private:
  DATA_MAP header_image_m;
  bool groups_resolved_m = false;
  uint32_t file_offset_m = 0;
};

}  // namespace OFE
