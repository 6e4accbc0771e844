// ELF sections and the ELF section table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_section.h"

class XMLGEN;

namespace OFE {

class ELF_FILE;
class ELF_LAYOUT;
class ELF_SEGMENT;
class ELF_STRING_TABLE;
class ELF_SEG_ATTR_TABLE;
class ELF_DYNAMIC_TABLE;
class ELF_VERDEF_TABLE;
class ELF_VERNEED_TABLE;
class ELF_SYMBOL_TABLE;
class ELF_SYMBOL_HASH;
class ELF_GNU_HASH;
class ELF_RELOC_TABLE;
class ELF_GROUP_TABLE;
class ELF_SYMALIAS_TABLE;
class ELF_VX_FLAGS_TABLE;
class OF_BUILD_ATTR_TABLE;

enum : uint32_t {
  SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_HASH = 5, SHT_DYNAMIC = 6,
  SHT_NOTE = 7, SHT_NOBITS = 8, SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11, SHT_INIT_ARRAY = 14,
  SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16, SHT_GROUP = 17, SHT_SYMTAB_SHNDX = 18,
  SHT_GNU_HASH = 0x6ffffff6, SHT_GNU_verdef = 0x6ffffffd, SHT_GNU_verneed = 0x6ffffffe, SHT_GNU_versym = 0x6fffffff,
  SHT_VX_ATTRIBUTES = 0x70000003, SHT_VX_SEG_ATTR = 0x7f000004, SHT_VX_SH_FLAGS = 0x7f000005,
  SHT_VX_SYMALIAS = 0x7f000006
};

enum : uint32_t {
  SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4, SHF_MERGE = 0x10, SHF_STRINGS = 0x20,
  SHF_INFO_LINK = 0x40, SHF_LINK_ORDER = 0x80, SHF_OS_NONCONFORMING = 0x100, SHF_GROUP = 0x200, SHF_TLS = 0x400
};

class ELF_SECTION : public OF_SECTION {
 public:
  ELF_SECTION(ELF_SECTION_TABLE* table, unsigned id);
  ~ELF_SECTION() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  unsigned long load_addr() override;
  void set_load_addr(unsigned long addr) override;
  unsigned long run_addr() override { return header_m.sh_addr; }
  void set_run_addr(unsigned long addr) override;
  bool initialized() override { return header_m.sh_type != SHT_NULL && header_m.sh_type != SHT_NOBITS; }
  unsigned long align() override { return header_m.sh_addralign; }
  void set_align(unsigned long alignment) override;
  unsigned long max_align() override { return ~0ul; }
  bool allocated() override { return (header_m.sh_flags & SHF_ALLOC) != 0; }
  void set_allocated(bool on) override;
  bool loaded() override { return allocated(); }
  bool exec() override { return (header_m.sh_flags & SHF_EXECINSTR) != 0; }
  void set_exec() override;
  bool data() override { return progbits_type() && !exec(); }
  void set_data() override;
  void set_const_data() override;
  bool bss() override { return nobits_type() && allocated() && !exec(); }
  void set_bss() override;
  unsigned long unit_size() override { return obj_unit_size() ? obj_unit_size() : 8; }
  unsigned long obj_unit_size() override { return 0; }
  void set_obj_unit_size(unsigned long bits) override { set_unit_size(bits); }
  unsigned long size() override;
  void set_size(unsigned long n) override;
  unsigned long sh_id() override { return id(); }
  unsigned long file_offset() override { return header_m.sh_offset; }
  bool is_build_attr() override { return build_attr_type(); }
  OF_GROUP_TABLE* group_api() override;
  void clear() override;
  unsigned reloc_table_num() override;
  OF_RELOC_TABLE* reloc_table(unsigned i) override;
  OF_RELOC* new_reloc(bool rela) override;
  int save() override;
  void set_group(OF_GROUP_TABLE* group) override;
  void clear_group() override;
  void generate_text_info(TEXT_TABLE& out) override;
  // The header and marks; a typed table the save made goes at the roll back.
  void keep_in(OF_JOURNAL& journal) override;

  // Header.
  Elf32_Shdr& section_header() { return header_m; }
  ELF_FILE* efile() const;
  ELF_SECTION_TABLE* elf_table() const;
  uint32_t type() const { return header_m.sh_type; }
  uint32_t flags() const { return header_m.sh_flags; }
  uint32_t sh_link() const { return header_m.sh_link; }
  uint32_t sh_info() const { return header_m.sh_info; }
  void set_null();
  uint32_t set_flags(uint32_t bits);
  uint32_t clear_flags(uint32_t bits);
  void set_type(uint32_t type);
  void set_sh_link(uint32_t v);
  void set_sh_info(uint32_t v);
  void set_entsize(uint32_t v);
  uint32_t vx_flags() const { return vx_flags_m; }
  void set_vx_flags(uint32_t f) { vx_flags_m = f; }
  bool in_dynamic_db() const { return in_dynamic_db_m; }
  void set_in_dynamic_db(bool on) { in_dynamic_db_m = on; }
  bool in_segment() const { return in_segment_m; }
  // The program segment that places the section (null when none does); whether that segment is
  // ROM (it carries the attributes of both kinds, 2 read-only and 1 bound).
  ELF_SEGMENT* segment();
  bool is_in_rom();
  bool alloc_flag() { return allocated(); }
  bool execinstr_flag() { return exec(); }
  // The section was read from the input file (not made since).
  bool read_from_file() const { return read_from_file_m; }
  void set_in_segment(bool on) { in_segment_m = on; }
  // The memory the section took when it was read (its address and size then): places that
  // sections of the input shared are theirs to share in the output as well.
  void note_loaded_extent() {
    loaded_addr_m = header_m.sh_addr;
    loaded_size_m = header_m.sh_size;
    loaded_extent_m = true;
  }
  // Whether the section holds changes a caller made: bytes written, or the tables of versions,
  // dynamic entries, symbols or relocations changed (their entries are what a caller edits).
  bool holds_edits();
  // The address and size the section had when it was read (those it has for a section made since).
  // What is read of the file after an edit (its segments, its dynamic linking information) finds
  // the sections where the file had them.
  uint32_t loaded_addr() const { return loaded_extent_m ? loaded_addr_m : header_m.sh_addr; }
  // Whether the section was made since the file was read (neither read from it nor found by its
  // dynamic entries).
  bool made_since_read() const { return !loaded_extent_m; }
  uint32_t loaded_size() const { return loaded_extent_m ? loaded_size_m : header_m.sh_size; }
  // The address the section has unless the caller gave it one: where the last save that placed it
  // itself put it (a dynamic linking table that grew or was made), else where the file had it (none,
  // 0, for a section made since the file was read).
  uint32_t own_addr() const { return placed_m ? placed_addr_m : loaded_extent_m ? loaded_addr_m : 0; }
  // Whether the section takes room in its program's memory: allocated and not empty. Thread-local
  // bss takes none in its segment's memory image (the sections after it use its addresses).
  bool takes_memory() override {
    return !null_type() && allocated() && header_m.sh_size != 0 && !(nobits_type() && (flags() & SHF_TLS));
  }
  bool keeps_loaded_extent() const override { return keeps_loaded_extent_at(header_m.sh_addr); }
  // A load address follows the run address (through the segment that places the section) unless
  // the caller gave one.
  bool keeps_loaded_load_extent() const override { return keeps_loaded_extent() && load_addr_m == 0; }
  // Whether the section, run at `addr`, takes the memory it took when it was read.
  bool keeps_loaded_extent_at(uint32_t addr) const {
    return loaded_extent_m && addr == loaded_addr_m && header_m.sh_size == loaded_size_m;
  }
  // Where a loader writes the section's bytes when it runs at `run`, `headers` being the program
  // headers of the file's segments: a section that a segment places is loaded as far into the
  // loadable segment whose memory holds `run`, or, when none does, into `holder`, the loadable
  // segment that places the section, itself or through a segment it holds (a save grows it over the
  // section), when `run` is not below it; else at
  // the address the caller gave, else at `run`.
  uint32_t load_addr_at(uint32_t run, const std::vector<const Elf32_Phdr*>& headers,
                        const Elf32_Phdr* holder = nullptr) const;
  // The memory the section takes run at `run` (load_addr_at for its load address).
  MEMORY memory_at(uint32_t run, const std::vector<const Elf32_Phdr*>& headers) const;

  // Type tests.
  bool null_type() const { return header_m.sh_type == SHT_NULL; }
  bool progbits_type();
  bool symtab_type() const { return header_m.sh_type == SHT_SYMTAB; }
  bool dynsym_type() const { return header_m.sh_type == SHT_DYNSYM; }
  bool symtab_or_dynsym_type() const { return symtab_type() || dynsym_type(); }
  bool strtab_type() const { return header_m.sh_type == SHT_STRTAB; }
  bool rela_type() const { return header_m.sh_type == SHT_RELA; }
  bool rel_type() const { return header_m.sh_type == SHT_REL; }
  bool rel_or_rela_type() const { return rel_type() || rela_type(); }
  bool hash_type() const { return header_m.sh_type == SHT_HASH; }
  bool gnu_hash_type() const { return header_m.sh_type == SHT_GNU_HASH; }
  bool dynamic_type() const { return header_m.sh_type == SHT_DYNAMIC; }
  bool nobits_type() const { return header_m.sh_type == SHT_NOBITS; }
  bool group_type() const { return header_m.sh_type == SHT_GROUP; }
  bool seg_attr_type() const { return header_m.sh_type == SHT_VX_SEG_ATTR; }
  bool vx_sh_flags_type();
  bool symalias_type();
  bool build_attr_type();
  bool verdef_type();
  bool verneed_type();
  // The entry size a table section is read with: sh_entsize when it is the record's size or a
  // multiple of it up to 256 bytes, the record's size when sh_entsize is 0; any other value is
  // damage (reported as such the first time, `what` naming the table: a table a refused save read
  // is read again at the next, and the caller has seen the report) and the record's size is used.
  uint32_t table_entry_size(uint32_t record_size, const char* what);
  // Whether sh_link and sh_info hold section indexes (renumbered with the sections).
  bool link_is_section_index() const;
  bool info_is_section_index() const;

  // Typed tables, each made from the section on first request (null for a section of another type).
  ELF_STRING_TABLE* string_table_api();
  // Segment attributes, dynamic entries and symbol versions: made (and read) on first use for a
  // section of their type, null for any other section.
  ELF_SEG_ATTR_TABLE* seg_attr_table_api();
  ELF_DYNAMIC_TABLE* dynamic_table_api();
  ELF_VERDEF_TABLE* verdef_table_api();
  ELF_VERNEED_TABLE* verneed_table_api();
  ELF_SYMBOL_TABLE* symbol_table_api();
  // The symbol table when it has been made (null otherwise; nothing is made).
  ELF_SYMBOL_TABLE* made_symbol_table() const { return symbol_table_m; }
  ELF_SYMBOL_HASH* symbol_hash_api();
  ELF_GNU_HASH* gnu_hash_api();
  // The symbol table of the section sh_link names (that of a hash table, say); null when there is
  // none. Nothing is made for the section itself.
  ELF_SYMBOL_TABLE* linked_symbol_table();
  ELF_RELOC_TABLE* reloc_table_api();
  // The relocation table when it has been made (null otherwise; nothing is made).
  ELF_RELOC_TABLE* made_reloc_table() const { return reloc_table_m; }
  ELF_GROUP_TABLE* elf_group_api();
  OF_BUILD_ATTR_TABLE* build_attr_table_api();
  ELF_SYMALIAS_TABLE* symalias_api();
  ELF_VX_FLAGS_TABLE* vx_sh_flags_api();
  // The relocation tables that apply to this section (kept by the section table).
  void add_reloc_table(OF_RELOC_TABLE* table) { reloc_tables_m.push_back(table); }
  void clear_reloc_tables() { reloc_tables_m.clear(); }
  // Members of this group section forget their group (before the section is deleted or cleared).
  void release_group_members();

  // Names of types and flags for the dumps.
  const char* sh_type_name(uint32_t type);
  const char* sh_flag_name(uint32_t flag);
  const char* vx_sh_flag_name(uint32_t flag);

  // True when the section's table writes its names anew into its linked string table at the lock
  // step, so that the string table may be emptied first. No table built here does.
  bool rebuilds_linked_strings() const { return false; }

  bool display_metadata();
  int save_xml(XMLGEN& xml);
  void clear_data();

 private:
  // The tables of seg_attr_table_api and its kind: locking, reopening, dumps and release.
  void lock_linkage_tables();
  void reopen_linkage_tables();
  int save_xml_linkage_tables(XMLGEN& xml);
  void clear_linkage_tables();
  friend class ELF_SECTION_TABLE;
  friend class ELF_LAYOUT;

  int lock_section();
  // Lock, revert and delete the typed tables other than the string table.
  int lock_typed_tables();
  void reopen_typed_tables();
  void delete_typed_tables();
  // The section itself and each typed table made of it.
  std::vector<OF_STATE_MACHINE*> parts();
  void reopen_section();
  void rebind_to_output();
  // Applies a preset row of the special-section table.
  void apply_preset(const char* model, uint32_t clear_bits);

  Elf32_Shdr header_m{};
  uint32_t load_addr_m = 0;
  uint32_t vx_flags_m = 0;
  bool in_dynamic_db_m = false;
  bool in_segment_m = false;
  bool read_from_file_m = false;
  bool loaded_extent_m = false;
  uint32_t loaded_addr_m = 0, loaded_size_m = 0;
  bool placed_m = false;
  uint32_t placed_addr_m = 0;
  bool entry_size_reported_m = false;
  RECORD_MAP<OF_RELOC_TABLE*> reloc_tables_m;
  ELF_STRING_TABLE* string_table_m = nullptr;
  ELF_SEG_ATTR_TABLE* seg_attr_table_m = nullptr;
  ELF_DYNAMIC_TABLE* dynamic_table_m = nullptr;
  ELF_VERDEF_TABLE* verdef_table_m = nullptr;
  ELF_VERNEED_TABLE* verneed_table_m = nullptr;
  ELF_SYMBOL_TABLE* symbol_table_m = nullptr;
  ELF_SYMBOL_HASH* symbol_hash_m = nullptr;
  ELF_GNU_HASH* gnu_hash_m = nullptr;
  ELF_RELOC_TABLE* reloc_table_m = nullptr;
  ELF_GROUP_TABLE* group_table_m = nullptr;
  OF_BUILD_ATTR_TABLE* build_attr_m = nullptr;
  ELF_SYMALIAS_TABLE* symalias_m = nullptr;
  ELF_VX_FLAGS_TABLE* vx_flags_table_m = nullptr;
};

class ELF_SECTION_TABLE : public OF_SECTION_TABLE {
 public:
  explicit ELF_SECTION_TABLE(ELF_FILE* efile);
  ~ELF_SECTION_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  OF_SECTION* new_section(const char* name) override;
  int delete_section(unsigned i) override;
  void purge_deleted_sections() override;
  unsigned long section_header_size() override { return shentsize_m; }
  OF_GROUP_TABLE* new_group(const char* name) override;
  unsigned long file_offset() override { return e_shoff_m; }
  void clear() override;
  OF_SECTION* alloc_section(unsigned id) override;
  int load(unsigned long offset, unsigned long entry_size, unsigned long count) override;
  void load_section_into_mem(unsigned i) override;
  int save_text(FHM_FILE* file) override;
  void patch_section_refs() override;
  void resolve_group_refs() override;
  // With every section and each table made of it (ELF_SECTION::parts).
  void keep_in(OF_JOURNAL& journal) override;

  ELF_FILE* efile() const { return efile_m; }
  ELF_SECTION* elf_section(unsigned i);
  unsigned long shentsize() const { return shentsize_m; }
  unsigned long shstrndx();
  void set_shstrndx(unsigned long index);
  void create_string_table();
  ELF_STRING_TABLE* string_table();
  const ELF_SPECIAL_SECTION* special_section(const char* name);
  const char* machine_special_section_name(const char* name);
  void build_special_section_hash();
  void add_special_section(const ELF_SPECIAL_SECTION* row);
  unsigned lookup_section_by_type(uint32_t type);
  unsigned lookup_section_by_type(bool (ELF_SECTION::*test)());
  unsigned lookup_sym_section_by_type(uint32_t link, uint32_t type);
  void find_reloc_tables();
  unsigned loose_reloc_table_num() override;
  OF_RELOC_TABLE* loose_reloc_table(unsigned i) override;
  // Renumbering of the section references that the typed tables hold (symbols, group members).
  void patch_typed_section_refs(const RECORD_MAP<unsigned long>& map);
  // As the base's, with the relocation lists made again.
  void retire_section(unsigned i);
  // The sections that exist for section i alone leave with it: the relocation sections that
  // relocate it, and the sections it orders (SHF_LINK_ORDER: an unwind index, say), with theirs.
  // Left behind they would describe nothing (an ordered section whose link is 0 is one a linker
  // rejects).
  void retire_dependents(unsigned i);
  // Drops the group sections that have no members left.
  void delete_empty_groups();
  // -1 when a section cannot be written as it stands (a group without its signature symbol).
  int lock_section_table();
  void lock_section_ordering();
  // Layout, on the plan of a save (ELF_LAYOUT): the file offsets of the sections that no segment
  // places, from `offset` on, and of the section header table; each answers where the file goes on.
  unsigned long format_sections(ELF_LAYOUT& plan, unsigned long offset);
  unsigned long format_section_headers(ELF_LAYOUT& plan, unsigned long offset);
  int save();
  void clear_data();
  int save_xml(XMLGEN& xml);
  // Text dumps of the dynamic, segment-attribute and version tables of every section.
  void save_text_linkage_tables(FILE* stream);
  bool generate_section_headers() const { return generate_section_headers_m; }
  // The file was read without a section header table (its sections are made from what its segments
  // and dynamic entries say): section indexes the file itself holds name no section of the model.
  bool read_without_headers() const { return read_without_headers_m; }
  void set_generate_section_headers(bool on);

 private:
  friend class ELF_LAYOUT;
  ELF_FILE* efile_m;
  unsigned long shentsize_m = ELF32_SHDR_SIZE;
  DATA_MAP header_data_m;
  bool groups_resolved_m = false;
  unsigned long e_shoff_m = 0;
  bool generate_section_headers_m = true;
  bool read_without_headers_m = false;
  bool special_built_m = false;
  std::map<std::string, const ELF_SPECIAL_SECTION*> special_m;
  bool relocs_built_m = false;
  std::vector<OF_RELOC_TABLE*> loose_relocs_m;
};

}  // namespace OFE
