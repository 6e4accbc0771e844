// One 32-bit ELF object file: relocatable file, executable or shared object.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace OFE {

class ELF_LAYOUT;
class ELF_SECTION;
class OF_SECTION;
class ELF_SECTION_TABLE;
class ELF_SEGMENT_TABLE;
class ELF_SEG_ATTR_DB;
class ELF_DYNAMIC_DB;
class ELF_VX_FLAGS_TABLE;
class ELF_SYMALIAS_TABLE;

class ELF_FILE : public OBJECT_FILE {
 public:
  explicit ELF_FILE(const OF_FILE_HANDLE& handle);
  ~ELF_FILE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  // The header and what the file found of itself, with every table: the section table (its sections
  // and their tables), the segment table and the dynamic linking information; one the save made
  // goes at the roll back.
  void keep_in(OF_JOURNAL& journal) override;
  int format_version() override { return OF_FORMAT_VER_from_ELF(header_m.e_version); }
  int file_type() override { return header_m.e_type >= 1 && header_m.e_type <= 4 ? header_m.e_type : 0; }
  void set_file_type(int type) override;
  long time_stamp() override { return 0; }
  void set_time_stamp(long) override { max_state(1); }
  void set_unsafe_to_execute() override { safe_to_execute_m = false; }
  int machine() override;
  bool has_entry_point() override { return header_m.e_entry != 0; }
  unsigned long entry_point() override { return header_m.e_entry; }
  unsigned long set_entry_point(unsigned long addr) override;
  int machine_endian() override;
  void set_machine_endian(int e) override;
  int control_endian() override { return machine_endian(); }
  const char* vendor() override;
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
  bool has_dynamic_linkage() override;
  int load(const OF_FILE_HANDLE& handle) override;
  int load_and_clear_string_table() override;
  void generate_file_info(TEXT_TABLE& out) override;

  // Header.
  Elf32_Ehdr& file_header() { return header_m; }
  unsigned ei_osabi() const { return header_m.e_ident[EI_OSABI]; }
  unsigned ei_abiversion() const { return header_m.e_ident[EI_ABIVERSION]; }
  uint32_t flags() const { return header_m.e_flags; }
  uint32_t set_flags(uint32_t bits);
  uint32_t clear_flags(uint32_t bits);
  void set_ei_osabi(unsigned char osabi);
  void set_elf_id();
  static unsigned long align_file_offset(unsigned long offset, unsigned long address, unsigned long alignment);

  // Tables.
  ELF_SECTION_TABLE* elf_section_table();
  ELF_SECTION_TABLE* alloc_section_table();
  ELF_SEGMENT_TABLE* segment_table();
  ELF_SEGMENT_TABLE* alloc_segment_table();
  bool has_dynamic_db() const { return dynamic_db_m != nullptr; }
  // The dynamic linking database; made (and read, for a loaded file) on first use, only for
  // executables and shared objects.
  ELF_DYNAMIC_DB* dynamic_db();
  bool has_seg_attr_db();
  ELF_SEG_ATTR_DB* seg_attr_db();
  // Whether the segment attributes of the section hold the attribute (1 bound, 2 read-only).
  bool section_seg_attr(OF_SECTION* section, unsigned attr);
  unsigned long symtab_section_id() const { return symtab_scn_id_m; }
  unsigned long battr_section_id() const { return battr_scn_id_m; }
  void set_symtab_section_id(unsigned long id) { symtab_scn_id_m = static_cast<uint32_t>(id); }
  void set_battr_section_id(unsigned long id) { battr_scn_id_m = static_cast<uint32_t>(id); }
  ELF_SECTION* vx_sh_flags_section(bool create);
  // The flags table of the vendor section-flags section and the symbol alias table, found (or,
  // with create, made) as vx_sh_flags_section finds its section; null when there is none.
  ELF_VX_FLAGS_TABLE* vx_sh_flags_api(bool create);
  ELF_SYMALIAS_TABLE* symalias_table(bool create);
  // Drops the file's cached references into a section that is cleared or destroyed.
  void forget_section(ELF_SECTION* section, ELF_SYMALIAS_TABLE* alias);
  bool gnu_symver();
  bool vx_sh_flags_supported();
  uint32_t vx_sh_flags_type();
  bool symalias_supported();
  uint32_t symalias_type();
  bool generate_section_headers();
  void set_generate_section_headers(bool on);
  bool header_in_segment() const { return header_in_segment_m; }
  void set_header_in_segment(bool on) { header_in_segment_m = on; }
  uint16_t version_counter() const { return version_counter_m; }
  void set_version_counter(uint16_t v) { version_counter_m = v; }
  // The version indexes the last renumbering of the version tables gave (old index to new; the
  // deleted ones to their names): a table of dynamic symbols locked after those tables takes them.
  struct VERSION_RENUMBERING {
    std::map<unsigned, unsigned> indexes;
    std::map<unsigned, std::string> gone;
  };
  VERSION_RENUMBERING& version_renumbering() { return version_renumbering_m; }
  // Reads the version definitions and needs of a file read from disk (once), so that the version
  // counter stands above every index the file uses.
  void load_version_tables();
  void clear_data();

  // Names of header values: form true gives the constant's name, false its description.
  static const char* ei_class_name(unsigned value, bool form);
  static const char* ei_data_name(unsigned value, bool form);
  const char* ei_osabi_name(unsigned value, bool form);
  static const char* e_type_name(unsigned value, bool form);
  static const char* e_machine_name(unsigned value, bool form);
  const char* e_flag_name(uint32_t flag, bool form);

 private:
  int lock_elf_file();
  int format_elf_file();
  int save_elf_file();
  // Places the segments, the sections and the header tables, and fills the dynamic entries in, on
  // the plan of the save (the length of the file too). -1 (reported) when grown sections or the
  // program header table find no room.
  int lay_out(ELF_LAYOUT& plan);
  // The whole file the plan lays out, judged before a byte of it is written; each fault is
  // reported, -1 when any was found. Its parts: the file's bytes, which no two pieces share
  // (check_file_bytes); what a loader reads (check_loader_view: the memory of the sections and
  // segments, what each segment and each dynamic entry covers); the ranges every section and segment
  // takes (check_extents). (What the lock would drop of its own accord it refuses itself, before it
  // drops anything: relocations that lost their type.)
  int check_file_image(const ELF_LAYOUT& plan);
  // Addresses and file offsets are 32-bit words: a section or segment whose range would pass the
  // top of either wraps; and nothing may be written past the end of the file (the header tables
  // laid out last), where no header would say it lies.
  int check_extents(const ELF_LAYOUT& plan);
  // Every piece of the file (the header, the program and section header tables, each section with
  // bytes whatever its flags, the bytes segments write themselves) at file offsets no other takes:
  // with loaded, the pairs of allocated sections, else every other pair.
  int check_file_bytes(const ELF_LAYOUT& plan, bool loaded);
  // What a loader reads through the file's headers: the memory of the sections (no two share what
  // they did not share when read), each section's bytes where its segments map its addresses,
  // what the dynamic entries name (check_dynamic_entries), and each PLT relocation where the code
  // of its PLT entry finds it.
  int check_loader_view(const ELF_LAYOUT& plan);
  // The tables the dynamic entries name, as large as those say and where loadable segments map
  // them; the places they name beside those (start and exit code, its arrays, the global offset
  // table), each still in the section that lay there when the file was read.
  int check_dynamic_entries(const ELF_LAYOUT& plan);
  int reopen_elf_file();

  Elf32_Ehdr header_m{};
  ELF_SEGMENT_TABLE* segment_table_m = nullptr;
  ELF_SECTION_TABLE* section_table_m = nullptr;
  ELF_DYNAMIC_DB* dynamic_db_m = nullptr;
  int32_t xml_version_m = 1;
  uint32_t symtab_scn_id_m = 0;
  uint32_t battr_scn_id_m = 0;
  ELF_SECTION* vx_flags_section_m = nullptr;
  ELF_SYMALIAS_TABLE* symalias_m = nullptr;
  bool flags_searched_m = false;
  bool alias_searched_m = false;
  bool header_in_segment_m = false;
  bool gnu_symver_m = false;
  uint16_t version_counter_m = 1;
  VERSION_RENUMBERING version_renumbering_m;
  bool version_tables_loaded_m = false;
};

}  // namespace OFE
