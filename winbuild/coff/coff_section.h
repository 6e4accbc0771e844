#pragma once
// One section of a COFF version 2 file: its 48-byte header, raw data,
// relocation entries and line-number entries, read lazily from the file.
// The raw data doubles as a growable byte buffer with a cursor through which
// the DWARF readers and writers read and write numbers in the target's byte
// order and in LEB128.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvthash.h"
#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class COFF_FILE;
class COFF_SECTION;
class COFF_SYMBOL;
class COFF_SYMBOL_TABLE;

// Section flags.
enum : uint32_t {
  STYP_DSECT = 0x1,
  STYP_NOLOAD = 0x2,
  STYP_COPY = 0x10,
  STYP_TEXT = 0x20,
  STYP_DATA = 0x40,
  STYP_BSS = 0x80,
  STYP_ALIGN = 0xF00,
  STYP_BLOCK = 0x1000,
  STYP_PASS = 0x2000,
  STYP_CLINK = 0x4000,
  STYP_VECTOR = 0x8000,
  STYP_PADDED = 0x10000,
  STYP_ICODE = 0x20000,
  STYP_COMMON = 0x80000,
};

// Relocation types this library makes or classifies.
enum : uint16_t {
  R_RELLONG = 0x11,
  RE_ADD = 0x4000,
  RE_NOTB = 0x400C,
  RE_ULDFLD = 0x400D,
  RE_SSTFLD = 0x4010,
  RE_PUSH = 0x4011,
  RE_PUSHSK = 0x4012,
  RE_PUSHUK = 0x4013,
  RE_PUSHPC = 0x4014,
  RE_DUP = 0x4015,
  RE_XSTFLD = 0x4016,
  RM_RANGE = 0x5000,
  RM_OBJ = 0x5001,
  RM_DWARF_LENGTH = 0x5002,
  RE_PUSHSV = 0xC011,
};

// The name of a relocation type, or its decimal number (in one buffer that
// the next call overwrites).
const char* reloc_type_name(uint16_t type);

class COFF_RELOC {
 public:
  COFF_RELOC() {}
  virtual ~COFF_RELOC() {}
  virtual void xml(XMLGEN& x);

  static bool symbol_class(uint16_t type) {
    return type < 0x4000 || type == RE_PUSH || type == RE_PUSHSV || type == RM_OBJ;
  }
  static bool field_class(uint16_t type) { return (type >= RE_ULDFLD && type <= RE_SSTFLD) || type == RE_XSTFLD; }

  void read_reloc(COFF_FILE* file);
  void decode(const uint8_t* record, bool swap);
  void encode(uint8_t* record);
  void write_reloc(FILE* fp);
  void dump_reloc(FILE* fp);
  void copy_reloc(const COFF_RELOC* from);

  COFF_SYMBOL* reloc_symbol();
  void set_symbol(COFF_SYMBOL* sym);
  void set_vaddr(uint32_t address);
  // A symbol relocation (the types that carry a symbol index).
  bool refers_to_symbol() const { return symbol_class(type); }
  bool is_expr_operator() const { return type >= RE_ADD && type <= RE_NOTB; }
  bool is_stack_operator() const { return type >= RE_PUSH && type <= RE_DUP; }
  bool is_range_marker() const { return type >= RM_RANGE && type <= RM_DWARF_LENGTH; }
  bool is_field_operator() const { return field_class(type); }

  uint32_t vaddr = 0;
  uint16_t type = 0;
  uint8_t field_offset = 0;
  uint8_t field_size = 0;
  uint8_t word_size = 0;
  uint32_t value = 0;
  uint16_t disp = 0;
  COFF_SYMBOL* symbol = nullptr;
  COFF_SYMBOL_TABLE* symtab = nullptr;
  SLIST* owner = nullptr;
  int32_t symbol_index = -1;
};

class COFF_LNNO {
 public:
  COFF_LNNO() {}
  virtual ~COFF_LNNO() {}
  virtual void xml(XMLGEN& x);

  void read_line(COFF_FILE* file);
  void decode(const uint8_t* record, bool swap);
  COFF_SYMBOL* line_symbol();
  void encode(uint8_t* record);
  void write_line(FILE* fp);
  void dump_line(FILE* fp);
  bool is_function_start() const { return symbol != nullptr || symbol_index > 0; }
  void copy_line(const COFF_LNNO* from);

  uint16_t line = 0;
  COFF_SYMBOL* symbol = nullptr;
  uint32_t addr = 0;
  uint32_t written_at = 0;
  COFF_SYMBOL_TABLE* symtab = nullptr;
  int32_t symbol_index = -1;
};

class COFF_SECTION {
 public:
  explicit COFF_SECTION(COFF_FILE* file);
  virtual ~COFF_SECTION();
  COFF_SECTION(const COFF_SECTION&) = delete;
  COFF_SECTION& operator=(const COFF_SECTION&) = delete;

  // Copies up to len bytes from the cursor (no further than the data end)
  // and advances; the count copied.
  virtual size_t read_bytes(void* dest, size_t len);
  virtual void read_scn();
  virtual void read_header();
  virtual void read_raw_data();
  virtual void read_relocs();
  virtual void read_lnnos();
  virtual void resolve_symbols();
  virtual void ensure_room(size_t n);
  virtual void write_header(FILE* fp);
  virtual void write_raw_data(FILE* fp);
  virtual void write_relocs(FILE* fp);
  virtual void write_lnnos(FILE* fp);
  virtual const char* section_name() const;
  virtual bool big_endian() const;
  virtual bool is_bss() const { return flags_m & STYP_BSS; }
  virtual bool is_debug() const;
  virtual bool has_raw_data() const { return data_m != nullptr || raw_ptr_m != 0; }
  virtual uint32_t data_size() const { return data_size_m; }
  virtual uint32_t unit_size() const { return unit_m ? data_size_m / unit_m : data_size_m; }
  virtual COFF_SYMBOL* symbol();
  virtual void collect_lines(SLIST& list, SLIST::NODE* node, uint32_t n);
  virtual SLIST::NODE* function_lines(uint32_t symbol_index);
  virtual uint32_t alignment() const { return (flags_m >> 8) & 0xF; }
  virtual uint8_t* raw_data();
  virtual uint32_t paddr() const { return paddr_m; }
  virtual uint32_t vaddr() const { return vaddr_m; }
  virtual uint32_t reloc_count() const { return relocs_loaded_m ? relocs_m.size() : reloc_count_m; }
  virtual uint32_t line_count() const { return lines_loaded_m ? lines_m.size() : line_count_m; }
  virtual uint32_t flags() const { return flags_m; }
  virtual uint32_t width() const { return unit_m * 8; }
  virtual uint16_t page() const { return page_m; }
  virtual uint32_t raw_ptr_in() const { return raw_ptr_in_m; }
  virtual void set_file(COFF_FILE* file) { file_m = file; }
  virtual void set_name(const char* name);
  virtual void set_unit(uint32_t unit) { unit_m = (unit & 0xFF) ? (unit & 0xFF) : 1; }
  virtual void set_alignment(uint32_t value) { flags_m = (flags_m & ~STYP_ALIGN) | ((value & 0xF) << 8); }
  virtual void set_flags(uint32_t bits) { flags_m |= bits; }
  virtual void clear_flags(uint32_t bits) { flags_m &= ~bits; }
  virtual void set_raw_ptr(uint32_t offset);
  virtual void set_reloc_ptr(uint32_t offset);
  virtual void set_line_ptr(uint32_t offset);
  virtual void drop_removed_refs();
  virtual void reset_data(bool keep_tables);
  virtual void seek(size_t position);
  virtual size_t tell() const { return cursor_m; }
  virtual bool at_end() const { return cursor_m >= data_size_m; }
  virtual uint32_t read_uleb128();
  virtual int32_t read_sleb128();
  virtual uint32_t read_u32();
  virtual uint16_t read_u16();
  virtual uint8_t read_u8();
  // A heap copy (delete[]) of the text at the cursor; the cursor moves past its NUL.
  virtual char* read_string();
  virtual uint32_t count_strings();
  virtual void write_uleb128(uint32_t v);
  virtual void write_sleb128(int32_t v);
  virtual void write_u32(uint32_t v);
  virtual void write_u16(uint16_t v);
  virtual void write_u8(uint8_t v);
  virtual void write_text(const char* text, size_t len);
  virtual void write_string(const char* text);
  virtual size_t read_from_stream(FILE* fp, size_t n);
  virtual void write_bytes(const void* src, size_t n);
  virtual void xml(XMLGEN& x);
  virtual void xml_lines(XMLGEN& x);
  virtual void xml_relocs(XMLGEN& x);
  virtual void dump(FILE* fp);
  virtual void dump_lines(FILE* fp);
  virtual void dump_relocs(FILE* fp);
  virtual COFF_RELOC* find_reloc(uint32_t address, uint16_t type);
  virtual void relocs_at(SLIST& list, uint32_t address);
  virtual void copy_relocs(SLIST& list);
  virtual COFF_RELOC* new_reloc();
  virtual COFF_LNNO* new_line();
  virtual void erase_reloc(COFF_RELOC* reloc);
  virtual void discard_relocs();
  virtual void discard_lines();
  virtual void drop_relocs_into(COFF_SECTION* section);

  // The text at the cursor without copying: its address and length (which
  // stops at the data end when the NUL is missing); the cursor moves past it.
  const char* read_text(size_t* len);
  COFF_FILE* file() const { return file_m; }
  // The lists, loaded first.
  SLIST& relocs() {
    read_relocs();
    return relocs_m;
  }
  SLIST& lines() {
    read_lnnos();
    return lines_m;
  }
  uint16_t number() const { return number_m; }
  void set_number(uint16_t n) { number_m = n; }
  uint32_t unit() const { return unit_m; }
  uint32_t reloc_ptr() const { return reloc_ptr_m; }
  uint32_t line_ptr() const { return line_ptr_m; }
  uint32_t raw_ptr() const { return raw_ptr_m; }
  // Layout for writing: the file offsets the next write uses.
  void set_write_offsets(uint32_t raw, uint32_t reloc, uint32_t line);
  void set_paddr(uint32_t a) { paddr_m = a; }
  void set_vaddr(uint32_t a) { vaddr_m = a; }
  void set_page(uint16_t p) { page_m = p; }
  void set_section_symbol(COFF_SYMBOL* s) { section_symbol_m = s; }

  // The name of a section, or the empty text for no section.
  static const char* name_of(const COFF_SECTION* s);
  static int reloc_cmp(const void* a, const void* b);
  static void make_xml_tags();
  static void register_xml_tags(XMLTAG_LIST& list);

 private:
  void load_data();
  bool need(size_t n);
  void overrun();
  void grow_to(size_t capacity);

  COFF_FILE* file_m;
  char* name_m = nullptr;
  SLIST relocs_m;
  SLIST lines_m;
  SHASH function_lines_m;
  uint8_t* data_m = nullptr;
  size_t cursor_m = 0;
  size_t capacity_m = 0;
  uint32_t data_size_m = 0;
  uint32_t unit_m = 1;
  uint32_t paddr_m = 0;
  uint32_t vaddr_m = 0;
  uint32_t flags_m = 0;
  uint16_t page_m = 0;
  COFF_SYMBOL* section_symbol_m = nullptr;
  uint32_t growth_m = 0x80000;
  MZONE* reloc_zone_m;
  MZONE* line_zone_m;
  uint32_t raw_ptr_m = 0;
  uint32_t reloc_ptr_m = 0;
  uint32_t line_ptr_m = 0;
  bool data_loaded_m = true;
  bool relocs_loaded_m = true;
  bool lines_loaded_m = true;
  bool overrun_reported_m = false;
  uint32_t reloc_count_m = 0;
  uint32_t line_count_m = 0;
  uint16_t number_m = 0;
  uint32_t raw_ptr_in_m = 0;
  uint32_t reloc_ptr_in_m = 0;
  uint32_t line_ptr_in_m = 0;
};

}  // namespace VARNEL
