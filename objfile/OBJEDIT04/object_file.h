// Format-independent root of one object file held in memory.
//
// Reading a program:
//   OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE("prog.out");   // null: not an object file
//   if (of->error_is_set()) ... of->error_text() ...
//   OF_SECTION_TABLE* t = of->section_table();
//   for (unsigned i = 0; i < t->scnnum(); ++i) {
//     OF_SECTION* s = t->section(i);            // read on first request
//     s->name(), s->allocated(), s->initialized(), s->load_addr(), s->run_addr(), s->size();
//     DATA_MAP& bytes = s->raw_data_map();      // the section's bytes, read on first use
//   }
//   of->entry_point(); of->machine(); of->machine_endian();
//   delete of;
// Editing and writing: change the model while it is open, then save_obj(name), which locks,
// formats and writes the file; reopen_for_editing() makes it editable again.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_state.h"

class FHM_FILE;
class TEXT_TABLE;
class XMLGEN;
class XMLTAG;
class STRFLAGS;

namespace OFE {

class ELF_FILE;
class VXCOFF_FILE;
class OF_MACHINE_DB;
class OF_SECTION_TABLE;
class OF_SYMBOL_TABLE;
class OF_BUILD_ATTR_TABLE;
class OFBA_ATTR;
struct OF_RELOC_TYPE;
struct OF_MACHINE_RELTYPES;

// Model machine codes (OF_MACHINE).
enum OF_MACHINE : int {
  OFM_NONE = 0,
  OFM_ARM = 1,
  OFM_NIVO = 2,
  OFM_MARO = 3,
  OFM_TASKO = 4,
  OFM_PELLAN = 5,
  OFM_KORRIN = 6,
  OFM_PELLANPLUS = 7,
  OFM_WELO = 8,
  OFM_OSTRA = 9
};

enum OF_FORMAT : int { OFF_UNKNOWN = 0, OFF_VXCOFF = 1, OFF_ELF = 2 };

// Error codes recorded with set_error.
enum OF_ERROR : int {
  OFE_NONE = 0,
  OFE_FORMAT = 1,
  OFE_FILE_ACCESS = 2,
  OFE_CORRUPT = 3,
  OFE_WARNING = 4,
  OFE_ILLEGAL = 5,
  OFE_TRUNCATED = 6,
  OFE_INTERNAL = 7,
  OFE_DEVELOPMENT = 8
};

// Where an object file lives. Copied by value.
struct OF_FILE_HANDLE {
  FHM_FILE* file = nullptr;      // pooled file, null for a file built in memory
  std::string name;              // the caller's name for the file ("" when none)
  int format = 0;                // OF_FORMAT
  int format_version = 0;        // 1..3 VX-COFF 0..2, 4 ELF 1
  int endianness = 0;            // 1 little, 2 big, 0 unknown
  int machine = 0;               // OF_MACHINE
  unsigned long start_offset = 0;
  unsigned long size = 0;        // 0: up to the end of the file until recognition fills it in
  bool owns_file = false;
};

// Display flags of the text dumps.
class OF_DISPFLAGS;

// Errors are the file's own: each is handed to the file's error handler once and counted for this
// file alone (nothing ends the process, however many a damaged file has); the pending error, with
// its code and text, is the first of the most serious kind reported. Reads of the file's data out of
// range are reported the same way.
class OBJECT_FILE : public OF_STATE_MACHINE, public DATA_MAP::ERROR_SINK {
 public:
  typedef void (*ERROR_HANDLER)(OBJECT_FILE* ofile, int code, const char* text);

  explicit OBJECT_FILE(const OF_FILE_HANDLE& handle);
  ~OBJECT_FILE() override;

  OBJECT_FILE(const OBJECT_FILE&) = delete;
  OBJECT_FILE& operator=(const OBJECT_FILE&) = delete;

  // ---- factories ----
  static OBJECT_FILE* new_OBJECT_FILE(OF_FILE_HANDLE handle, ERROR_HANDLER handler = nullptr);
  static OBJECT_FILE* new_OBJECT_FILE(const char* file_name, ERROR_HANDLER handler = nullptr);
  static OBJECT_FILE* new_OBJECT_FILE(FHM_FILE* file, unsigned long size, const char* name,
                                      ERROR_HANDLER handler = nullptr);
  static OBJECT_FILE* new_OBJECT_FILE(int format, int format_version, int machine,
                                      ERROR_HANDLER handler = nullptr);
  // Recognition of a file (fills format, version, byte order, machine, start offset and size).
  static void determine_file_properties(OF_FILE_HANDLE& handle);

  // ---- virtual interface ----
  int progress_to_state(int target) override = 0;
  int revert_to_state(int target) override = 0;
  // The file's own fields (its length, what it found of its contents); the formats add their tables.
  void keep_in(OF_JOURNAL& journal) override;
  virtual int format_version() = 0;
  virtual int file_type() = 0;
  virtual void set_file_type(int type) = 0;
  virtual long time_stamp() = 0;
  virtual void set_time_stamp(long t) = 0;
  virtual void set_unsafe_to_execute() = 0;
  virtual int machine() = 0;
  virtual bool has_entry_point() = 0;
  virtual unsigned long entry_point() = 0;
  virtual unsigned long set_entry_point(unsigned long addr) = 0;
  virtual int machine_endian() = 0;
  virtual void set_machine_endian(int e) = 0;
  virtual int control_endian() = 0;
  virtual const char* vendor() = 0;
  // Producer and build-attribute access; the attribute records themselves are built elsewhere.
  virtual const char* producer_name();
  virtual bool producer_major_version(unsigned long* v);
  virtual bool producer_minor_version(unsigned long* v);
  virtual bool producer_patch_version(unsigned long* v);
  virtual void set_producer(const char* name, unsigned long major, unsigned long minor, unsigned long patch);
  // File-scope build attributes by vendor and tag: integer and text values (0 and "" when absent).
  virtual unsigned long battr_uval(const char* vendor, unsigned long tag);
  virtual const char* battr_str(const char* vendor, unsigned long tag);
  virtual unsigned long vx_battr_uval(unsigned long tag) { return battr_uval("VX", tag); }
  virtual const char* vx_battr_str(unsigned long tag) { return battr_str("VX", tag); }
  virtual unsigned long abi_battr_uval(unsigned long tag);
  virtual const char* abi_battr_str(unsigned long tag);
  // File-scope attributes themselves (null when there is none or build attributes are not supported);
  // the _create forms add the vendor subsection, the file-scope list and the attribute when missing.
  virtual OFBA_ATTR* battr(const char* vendor, unsigned long tag);
  virtual OFBA_ATTR* battr_create(const char* vendor, unsigned long tag);
  virtual OFBA_ATTR* vx_battr(unsigned long tag);
  virtual OFBA_ATTR* vx_battr_create(unsigned long tag);
  virtual OFBA_ATTR* abi_battr(unsigned long tag);
  virtual OFBA_ATTR* abi_battr_create(unsigned long tag);
  // ISA version, as the machine database reads it from the file (0 when it cannot tell).
  unsigned long isa_version();
  const char* isa_version_name(unsigned long version);
  void set_isa_version(unsigned long version, bool cache_only);
  // Creates (or finds) a file-scope attribute and sets its integer value.
  virtual void vx_battr_set_uval(unsigned long tag, unsigned long value);
  virtual void abi_battr_set_uval(unsigned long tag, unsigned long value);
  // Flags word of a VX-COFF file header (0 for other formats).
  virtual uint32_t vx_header_flags() { return 0; }
  virtual void set_vx_header_flags(uint32_t /*flags*/) {}
  virtual void clear();
  virtual bool represents_groups_with_sections() { return false; }
  virtual bool build_attributes_supported();
  virtual bool build_attributes_exist() = 0;
  virtual OF_BUILD_ATTR_TABLE* build_attributes() = 0;
  virtual OF_SECTION_TABLE* section_table() = 0;
  virtual OF_SYMBOL_TABLE* symbol_table() = 0;
  virtual int save_text(const char* file_name);
  virtual int save_text(FHM_FILE* file);
  virtual int save_xml(const char* file_name);
  virtual int save_xml(FHM_FILE* file);
  virtual int save_xml(XMLGEN& xml) = 0;
  virtual bool is_icode_present() = 0;
  virtual bool has_dynamic_linkage() { return false; }
  virtual bool is_file_zero_init() { return zero_init_m; }
  virtual int load(const OF_FILE_HANDLE& handle) = 0;
  virtual int save(const OF_FILE_HANDLE& handle);
  virtual int load_and_clear_string_table() = 0;
  virtual void generate_file_info(TEXT_TABLE& out);

  // ---- loading and saving ----
  int load_obj(FHM_FILE* file);
  int load_obj(const char* file_name);
  int save_obj(const char* file_name);
  int save_obj(FHM_FILE* file);
  int reopen_for_editing();

  // ---- raw file bytes ----
  void get_file_data(DATA_MAP& map, unsigned long offset, unsigned long size);
  void put_file_data(DATA_MAP& map, unsigned long offset);
  // Writes to the output file at its position and moves it: true, or false after the failure was
  // recorded (error 2, naming the file and the system's reason). Every write of a save counts: one
  // that fails fails the save.
  bool write_output(const void* bytes, unsigned long n);
  bool seek_output(unsigned long offset);
  void write_failed(int error);
  // The output file holds every byte the last save wrote, where the layout put it, and can be
  // read back: the model's data may be read from there (false for a device, a pipe, a save whose
  // write failed).
  bool written_whole() const { return output_readable_m && !write_failed_m; }

  // ---- errors ----
  void set_error(int code, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  void vset_error(int code, const char* format, va_list args);
  bool error_is_set() const { return error_code_m != 0; }
  int error_code() const { return error_code_m; }
  // How many errors this file has reported since it was made or its errors were last cleared.
  unsigned long error_count() const { return error_count_m; }
  void data_map_error(const char* text) override;
  void data_map_read_error(const char* text) override;
  // Records an error of data that the file holds but the model could not read: while the model
  // lacks them it is not saved, also after the error is cleared.
  void set_unread_data_error(int code, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  const char* error_text() const { return error_text_m.c_str(); }
  void clear_error();
  void set_error_handler(ERROR_HANDLER handler);

  ELF_FILE* ELF_api();
  VXCOFF_FILE* VXCOFF_api();

  // ---- queries ----
  int format() const { return file_handle_m.format; }
  const OF_FILE_HANDLE& file_handle() const { return file_handle_m; }
  OF_MACHINE_DB* machine_db() const { return machine_db_m; }
  OF_DISPFLAGS* disp_flags() const { return disp_flags_m; }
  bool disp_flag(const char* name) const;
  OF_DISPFLAGS* make_disp_flags();  // creates the display flags with the text defaults when missing
  OBJECT_FILE* ofile() { return this; }
  bool loaded_from_file() const { return file_handle_m.file != nullptr; }
  unsigned long host_endian() const { return host_endian_m; }
  bool swap_control_data() { return host_endian() != static_cast<unsigned long>(control_endian()); }
  bool verbose_save_text() const { return verbose_text_m; }
  void set_verbose_save_text(bool v) { verbose_text_m = v; }
  bool safe_to_execute() const { return safe_to_execute_m; }
  void set_icode_present_flag(int v) { icode_present_m = v; }
  int icode_present_flag() const { return icode_present_m; }
  const char* name() const;
  unsigned long file_length() const { return file_handle_m.size; }
  void set_file_length(unsigned long n) { file_handle_m.size = n; }
  unsigned long start_offset() const { return file_handle_m.start_offset; }
  unsigned long serial() const { return serial_m; }

  static XMLTAG* xmltag(unsigned id);
  static const char* alloc_string(const char* text);

  // ---- relocation types (shared per machine and format) ----
  OF_RELOC_TYPE* reloc_type(unsigned long template_id);
  OF_RELOC_TYPE* reloc_type(const char* template_name);
  OF_RELOC_TYPE* machine_reloc_type(const char* type_name);
  OF_RELOC_TYPE* machine_reloc_type(unsigned long type_number);
  void remap_reloc_type(unsigned long template_a, unsigned long template_b);
  OF_MACHINE_RELTYPES* machine_reltypes() { build_reloc_type_table(); return reltypes_m; }
  OF_MACHINE_RELTYPES* machine_reltypes_raw() { return reltypes_m; }  // while the table is being built

  // ---- names (static tables) ----
  static const char* format_name(int format);
  static const char* format_version_name(int format_version);
  static const char* file_type_name(int file_type);
  static const char* error_code_name(int code);
  static const char* endian_name(int endianness);
  const char* machine_name(int machine);
  static const char* vendor_name(const char* key);
  static int OF_FORMAT_VER_from_ELF(unsigned long e_version);
  static unsigned long OF_FORMAT_VER_to_ELF(int format_version);
  static int OF_MACHINE_from_ELF(uint16_t e_machine);
  static uint16_t OF_MACHINE_to_ELF(int machine);
  static int OF_MACHINE_from_VXCOFF(uint16_t target_id);
  static uint16_t OF_MACHINE_to_VXCOFF(int machine);

 protected:
  void build_reloc_type_table();
  // Allocated sections of a linked file that would share memory they did not share when the file
  // was read (a section grown over the next one, .bss included, or moved onto another, by the
  // address it runs at or the one its bytes are loaded at): code reaches them by address, and a
  // loader writes each section's bytes at its load address, so neither can move. A section loaded
  // at one address and run at another may cover itself. Each section is where `memory_of` places
  // it in the file about to be written (the model's places, OF_SECTION::memory, or those of a
  // format's plan of the file); the formats run this on their layout, before a byte is written.
  // Each pair is reported; -1 when any was found.
  int check_memory_overlaps(const std::function<OF_SECTION::MEMORY(OF_SECTION*)>& memory_of);

  OF_FILE_HANDLE file_handle_m;
  unsigned long host_endian_m;
  int error_code_m = 0;
  unsigned long error_count_m = 0;
  std::string error_text_m;
  ERROR_HANDLER error_handler_m = nullptr;
  bool verbose_text_m = false;
  bool safe_to_execute_m = true;
  OF_MACHINE_RELTYPES* reltypes_m = nullptr;
  OF_MACHINE_DB* machine_db_m = nullptr;
  OF_DISPFLAGS* disp_flags_m = nullptr;
  int icode_present_m = -1;
  bool zero_init_m = false;
  unsigned long serial_m = 0;
  // The file's load failed: what the model holds is not the file, and it is never saved.
  bool load_failed_m = false;
  // Data of the file could not be read (it lies outside the file, the file became shorter, the
  // host could not hold it): the model is never saved.
  bool data_lost_m = false;
  // Errors other than warnings and truncations, counted also when a pending error keeps them from
  // being recorded: a save answers success only when it added none.
  unsigned long serious_errors_m = 0;
  // A write of the last save failed (recorded once, with its reason).
  bool write_failed_m = false;
  // What the last save wrote can be read back from its output (not so from a device or a pipe).
  bool output_readable_m = true;
  // What the model held when the save under way began, until it starts to write.
  OF_JOURNAL journal_m;

 private:
  void close_owned_file();
  int checked_load(const OF_FILE_HANDLE& handle);
  // Locks and lays out the model for a save whose count of errors stood at `errors`: false, with
  // nothing written and the model as it was, when it may not be saved or either step recorded an
  // error.
  bool ready_to_write(unsigned long errors);
  // A save given up before it wrote anything: the model goes back to the state it had and to what
  // it held then (journal_m).
  void abandon_save(int state_before);
  // The text (xml false) or XML dump into a named file, which it replaces only when written whole.
  int save_dump(const char* file_name, bool xml);
  void reopen_after_failed_save(int state_before);
  // Reports and answers true when the model may not be saved.
  bool refuse_save();
  static OBJECT_FILE* construct_for(const OF_FILE_HANDLE& handle);
  static unsigned long next_serial_m;
};

}  // namespace OFE
