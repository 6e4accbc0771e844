#pragma once
// One object file of the COFF format, version 2: file header, optional
// header, string table, sections and symbol table. `read` takes the headers
// and section headers; raw data, relocations, line numbers, symbols and the
// string table are read from the input stream the first time they are needed,
// so the stream stays open as long as the object lives. `write` lays the file
// out anew and writes it strictly in sequence, always little-endian.

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvthash.h"
#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"
#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class DWARF_DEBUG;

// File header flags.
enum : uint16_t {
  F_RELFLG = 0x0001,
  F_EXEC = 0x0002,
  F_LNNO = 0x0004,
  F_LSYMS = 0x0008,
  F_VERSION = 0x00F0,
  F_LITTLE = 0x0100,
  F_BIG = 0x0200,
  F_SYMMERGE = 0x1000,
  F_ICODE = 0x2000,
};

enum : uint16_t { COFF_VERSION_2 = 0x00C2, COFF_TARGET_KORRIN = 0x99, OPT_MAGIC = 0x0108 };

class COFF_FILE {
 public:
  explicit COFF_FILE(bool no_target_check = false);
  virtual ~COFF_FILE();
  COFF_FILE(const COFF_FILE&) = delete;
  COFF_FILE& operator=(const COFF_FILE&) = delete;

  virtual int32_t read(FILE* fp, bool import);
  virtual int open(const char* name, bool import);
  virtual int32_t write(FILE* fp);
  virtual int32_t write_file(const char* name);
  virtual bool read_headers();
  virtual void prepare_write() { layout(); }
  virtual void layout();
  virtual COFF_SECTION* new_section(const char* name);
  virtual void remove_section(COFF_SECTION* section);
  virtual void strip_coff_debug();
  virtual void strip_relocations();
  virtual void measure_length(FILE* fp);
  virtual void drop_removed_refs();
  virtual bool has_dwarf_sections();
  virtual void sections(SLIST& list);
  virtual void sections_at(SLIST& list, uint32_t address);
  virtual void sections_named(SLIST& list, const char* name);
  virtual COFF_SECTION* section_at(uint32_t address);
  virtual COFF_SECTION* section_named(const char* name);
  virtual bool big_endian() const { return big_endian_m; }
  virtual bool byte_swapped() const { return byte_swapped_m; }
  virtual uint16_t version() const { return hdr_m.version; }
  virtual uint16_t section_count() const { return hdr_m.nscns; }
  virtual uint32_t timestamp() const { return hdr_m.timdat; }
  virtual uint32_t symbol_offset() const { return hdr_m.symptr; }
  virtual uint32_t symbol_count() const { return hdr_m.nsyms; }
  virtual uint16_t opt_header_size() const { return hdr_m.opthdr; }
  virtual uint16_t flags() const { return hdr_m.flags; }
  virtual uint16_t target_id() const { return hdr_m.target_id; }
  virtual void set_flags(uint16_t bits) { hdr_m.flags |= bits; }
  virtual void clear_flags(uint16_t bits) { hdr_m.flags &= static_cast<uint16_t>(~bits); }
  virtual int32_t opt_magic() const;
  virtual int32_t tool_version() const;
  virtual int32_t text_size() const;
  virtual int32_t data_size() const;
  virtual int32_t bss_size() const;
  virtual int32_t entry_point() const;
  virtual int32_t text_start() const;
  virtual int32_t data_start() const;
  virtual const char* string_at(uint32_t offset);
  virtual uint32_t add_string(const char* text);
  virtual void dump(FILE* fp);
  virtual void dump_strings(FILE* fp);
  virtual void xml(XMLGEN& x);
  virtual void xml_strings(XMLGEN& x);
  virtual COFF_SYMBOL_TABLE* symbol_table() { return &symbols_m; }
  virtual void code_coverage_update(uint32_t address, uint32_t count);
  virtual void write_coverage(const char* name);

  // The file's DWARF container, made on the first call.
  DWARF_DEBUG* dwarf();

  FILE* stream() const { return stream_m; }
  uint32_t start() const { return start_m; }
  uint32_t file_length() const { return file_length_m; }
  const char* file_name() const { return file_name_m; }
  void count_error() { ++error_count_m; }
  int32_t error_count() const { return error_count_m; }
  uint32_t strtab_size() const { return strtab_size_m; }
  // Header editing for files made in memory.
  FILHDR& header() { return hdr_m; }
  AOUTHDR& opt_header() { return opt_m; }
  SLIST& section_list() { return sections_m; }
  static COFF_SECTION* section_of(const SLIST::NODE* n) {
    return n ? static_cast<COFF_SECTION*>(n->item) : nullptr;
  }

  static void register_xml_tags(XMLTAG_LIST& list);
  static void set_xml_parent(XMLTAG* parent);
  static XMLTAG* root_tag();
  static void make_xml_tags();

 private:
  // The links to the DWARF container (coff_dwarf.cpp).
  void delete_dwarf();
  // The DWARF container, if any, forgets a section that leaves the file.
  void dwarf_forget_section(COFF_SECTION* section);
  void request_coff_import();
  static void register_dwarf_xml_tags(XMLTAG_LIST& list);
  void discard_strtab();
  void load_strtab();
  int32_t opt_field(int32_t value) const { return hdr_m.opthdr == 0 ? -1 : value; }

  uint32_t xml_version_m = 2;
  DWARF_DEBUG* debug_m = nullptr;
  char* file_name_m = nullptr;
  FILE* stream_m = nullptr;
  uint32_t file_length_m = 0;
  uint32_t start_m = 0;
  bool owns_stream_m = false;
  bool big_endian_m = false;
  bool byte_swapped_m = false;
  FILHDR hdr_m = {};
  AOUTHDR opt_m = {};
  SLIST sections_m;
  COFF_SYMBOL_TABLE symbols_m;
  int32_t error_count_m = 0;
  uint32_t strtab_size_m = 0;
  uint32_t strtab_initial_size_m = 0;
  uint32_t strtab_capacity_m = 0;
  uint8_t* strtab_m = nullptr;
  SHASH* strtab_index_m;
  MZONE* offset_zone_m;
  bool no_target_check_m;
  bool strtab_failed_m = false;
};

}  // namespace VARNEL
