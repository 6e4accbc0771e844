#include "objfile/OBJEDIT04/object_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/user_msg_api.h"
#include "base/FILEIO/fhm.h"
#include "base/FILEIO/output_file.h"
#include "base/FILEIO/pfio.h"
#include "base/CONTAINERS/text_table.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/vxcoff/vxcoff_file.h"

namespace OFE {

unsigned long OBJECT_FILE::next_serial_m = 0;

// ---------------------------------------------------------------- construction

OBJECT_FILE::OBJECT_FILE(const OF_FILE_HANDLE& handle)
    : OF_STATE_MACHINE(nullptr, 0), file_handle_m(handle), host_endian_m(DATA_MAP::host_endian()) {
  ofile_m = this;
  machine_db_m = OF_MACHINE_DB::machine_db(this, handle.machine);
}

OBJECT_FILE::~OBJECT_FILE() {
  clear_error();
  close_owned_file();
  reltypes_m = nullptr;
  delete machine_db_m;
  delete disp_flags_m;
}

void OBJECT_FILE::close_owned_file() {
  if (file_handle_m.owns_file && file_handle_m.file) fhm_close(file_handle_m.file);
  file_handle_m.file = nullptr;
  file_handle_m.owns_file = false;
}

// ---------------------------------------------------------------- recognition and factories

void OBJECT_FILE::determine_file_properties(OF_FILE_HANDLE& h) {
  if (!h.file) return;
  FILE* fp = h.file->fp();
  if (!fp) return;
  long start = pftell(fp, true);
  if (start < 0) return;
  h.start_offset = static_cast<unsigned long>(start);
  if (h.size == 0) {
    pfseek(fp, 0, SEEK_END, true);
    long end = pftell(fp, true);
    h.size = end > start ? static_cast<unsigned long>(end - start) : 0;
    pfseek(fp, start, SEEK_SET, true);
  }
  // Only the bytes of the object itself count; a short file leaves the rest zero.
  unsigned char b[24] = {};
  size_t avail = h.size < sizeof b ? static_cast<size_t>(h.size) : sizeof b;
  if (avail) {
    pfseek(fp, start, SEEK_SET, true);
    size_t got = std::fread(b, 1, avail, fp);
    (void)got;
  }
  auto le16 = [&b](int o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); };
  auto be16 = [&b](int o) { return static_cast<uint16_t>((b[o] << 8) | b[o + 1]); };
  auto rd32 = [&b](int o, bool big) {
    return big ? (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3]
               : (uint32_t(b[o + 3]) << 24) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 1]) << 8) | b[o];
  };
  if (b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') {
    h.format = OFF_ELF;
    h.endianness = b[5] == 1 ? 1 : b[5] == 2 ? 2 : 0;  // any other EI_DATA names no byte order
  } else {
    uint16_t L = le16(0), B = be16(0);
    if (L == 0xC2) { h.format = OFF_VXCOFF; h.format_version = 3; h.endianness = 1; }
    else if (B == 0xC2) { h.format = OFF_VXCOFF; h.format_version = 3; h.endianness = 2; }
    else if (L == 0xC1) { h.format = OFF_VXCOFF; h.format_version = 2; h.endianness = 1; }
    else if (B == 0xC1) { h.format = OFF_VXCOFF; h.format_version = 2; h.endianness = 2; }
    else if (L >= 0x90 && L <= 0xA3) {
      h.format = OFF_VXCOFF; h.format_version = 1; h.endianness = 1; h.machine = OF_MACHINE_from_VXCOFF(L);
    } else if (B >= 0x90 && B <= 0xA3) {
      h.format = OFF_VXCOFF; h.format_version = 1; h.endianness = 2; h.machine = OF_MACHINE_from_VXCOFF(B);
    }
  }
  bool big = h.endianness == 2;
  if (h.format == OFF_ELF) {
    h.format_version = OF_FORMAT_VER_from_ELF(rd32(20, big));
    h.machine = OF_MACHINE_from_ELF(big ? be16(18) : le16(18));
  } else if (h.format == OFF_VXCOFF && (h.format_version == 2 || h.format_version == 3)) {
    h.machine = OF_MACHINE_from_VXCOFF(big ? be16(20) : le16(20));
  }
  pfseek(fp, start, SEEK_SET, true);
}

OBJECT_FILE* OBJECT_FILE::construct_for(const OF_FILE_HANDLE& handle) {
  switch (handle.format) {
    case OFF_ELF: return new ELF_FILE(handle);
    case OFF_VXCOFF: return new VXCOFF_FILE(handle);
    default: return nullptr;
  }
}

OBJECT_FILE* OBJECT_FILE::new_OBJECT_FILE(OF_FILE_HANDLE handle, ERROR_HANDLER handler) {
  if (handle.file) determine_file_properties(handle);
  OBJECT_FILE* of = construct_for(handle);
  if (!of) {
    if (handle.owns_file && handle.file) fhm_close(handle.file);
    return nullptr;
  }
  if (handler) of->set_error_handler(handler);
  if (handle.file) of->load_failed_m = of->checked_load(handle) < 0;
  of->serial_m = next_serial_m++;
  return of;
}

OBJECT_FILE* OBJECT_FILE::new_OBJECT_FILE(const char* file_name, ERROR_HANDLER handler) {
  OF_FILE_HANDLE h;
  if (file_name) h.name = file_name;
  h.file = file_name ? fhm_open(file_name, "rb") : nullptr;
  h.owns_file = h.file != nullptr;
  return new_OBJECT_FILE(h, handler);
}

OBJECT_FILE* OBJECT_FILE::new_OBJECT_FILE(FHM_FILE* file, unsigned long size, const char* name,
                                          ERROR_HANDLER handler) {
  OF_FILE_HANDLE h;
  h.file = file;
  if (name) h.name = name;
  h.size = size;
  h.owns_file = false;
  if (file && size == 0) {
    long pos = pftell(file->fp(), true);
    if (pos != 0) {
      USER_MSG::get_umsg_obj()->error(
          "a file size must be specified when reading an archive member; OBJECT_FILE not created");
      return nullptr;
    }
  }
  return new_OBJECT_FILE(h, handler);
}

OBJECT_FILE* OBJECT_FILE::new_OBJECT_FILE(int format, int format_version, int machine, ERROR_HANDLER handler) {
  OF_FILE_HANDLE h;
  h.format = format;
  h.format_version = format_version;
  h.machine = machine;
  h.endianness = static_cast<int>(DATA_MAP::host_endian());
  return new_OBJECT_FILE(h, handler);
}

// ---------------------------------------------------------------- load and save

int OBJECT_FILE::load_obj(FHM_FILE* file) {
  if (!file) return -1;
  OF_FILE_HANDLE h;
  h.file = file;
  h.name = file->name();
  determine_file_properties(h);
  int result = checked_load(h);
  load_failed_m = result < 0;
  return result;
}

int OBJECT_FILE::load_obj(const char* file_name) {
  FHM_FILE* f = file_name ? fhm_open(file_name, "rb") : nullptr;
  if (!f) return -1;
  OF_FILE_HANDLE h;
  h.file = f;
  h.name = file_name;
  h.owns_file = true;
  determine_file_properties(h);
  int result = checked_load(h);
  load_failed_m = result < 0;
  return result;
}

int OBJECT_FILE::checked_load(const OF_FILE_HANDLE& handle) {
  // Sizes come from the file: one that asks for more memory than the host has is an error of the
  // file, not the end of the program.
  try {
    return load(handle);
  } catch (const std::bad_alloc&) {
    set_error(OFE_FILE_ACCESS, "\"%s\" needs more memory than this host has to be read", handle.name.c_str());
    return -1;
  }
}

bool OBJECT_FILE::refuse_save() {
  if (load_failed_m) {
    set_error(OFE_ILLEGAL,
              "\"%s\" could not be loaded; saving what was read of it would lose the rest, so it is not saved", name());
    return true;
  }
  if (data_lost_m) {
    set_error(OFE_ILLEGAL, "data of \"%s\" could not be read; saving what was read of it would lose it, so it is not saved",
              name());
    return true;
  }
  return false;
}

int OBJECT_FILE::check_memory_overlaps(const std::function<OF_SECTION::MEMORY(OF_SECTION*)>& memory_of) {
  // A relocatable file's sections have no addresses yet.
  if (file_type() != 2 && file_type() != 3) return 0;
  // The memory a section takes: where it runs, and where a loader writes its bytes when that is
  // elsewhere. Addresses and sizes are in the file's address units.
  struct FOOTPRINT {
    OF_SECTION* section;
    bool load;  // the memory its bytes are loaded into, not the one it runs in
    uint64_t begin, end;
    bool as_read;
  };
  OF_SECTION_TABLE* table = section_table();
  std::vector<FOOTPRINT> placed;
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OF_SECTION* s = table->section(i);
    if (!s || table->is_deleted(s) || !s->takes_memory()) continue;
    const OF_SECTION::MEMORY m = memory_of(s);
    const uint64_t size = s->size();
    placed.push_back(FOOTPRINT{s, false, m.run, m.run + size, m.run_as_read});
    if (s->initialized() && m.load != m.run) placed.push_back(FOOTPRINT{s, true, m.load, m.load + size, m.load_as_read});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const FOOTPRINT& a, const FOOTPRINT& b) { return a.begin < b.begin; });
  int result = 0;
  std::vector<const FOOTPRINT*> open;  // footprints that reach past the start of the one looked at
  for (const FOOTPRINT& f : placed) {
    auto behind = [&f](const FOOTPRINT* o) { return o->end <= f.begin; };
    open.erase(std::remove_if(open.begin(), open.end(), behind), open.end());
    for (const FOOTPRINT* o : open) {
      if (o->section == f.section || (o->as_read && f.as_read)) continue;
      const char* second = f.load == o->load ? "" : f.load ? "load addresses " : "run addresses ";
      set_error(OFE_CORRUPT,
                "sections \"%s\" (%saddresses 0x%lx to 0x%lx) and \"%s\" (%s0x%lx to 0x%lx) would share memory; the "
                "sections of a linked file cannot move, so the file is not saved",
                o->section->name(), o->load ? "load " : "", static_cast<unsigned long>(o->begin),
                static_cast<unsigned long>(o->end), f.section->name(), second, static_cast<unsigned long>(f.begin),
                static_cast<unsigned long>(f.end));
      result = -1;
    }
    open.push_back(&f);
  }
  return result;
}

void OBJECT_FILE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(file_handle_m.size, icode_present_m);
}

bool OBJECT_FILE::ready_to_write(unsigned long errors) {
  if (refuse_save()) return false;
  // Nothing is written yet when these fail, and the model is as it was before the save: what the
  // lock changed (tables purged, ordered, renumbered and written anew) goes back as the journal
  // kept it, and an ELF file is laid out on a plan that the model takes only when the whole file is
  // accepted. The caller who has seen the error may mend the model, or undo the edit, and save it
  // again, finding every table, entry and index where it left it. A step that went through with
  // errors is refused as well.
  const int before = state_m;
  journal_m.forget();
  keep_in(journal_m);
  const bool ready = set_state(1) == 0 && serious_errors_m == errors && !refuse_save() && set_state(2) == 0 &&
                     serious_errors_m == errors;
  if (!ready) abandon_save(before);
  return ready;
}

void OBJECT_FILE::abandon_save(int state_before) {
  if (state_m > state_before) reset_state(state_before);
  journal_m.roll_back();
}

void OBJECT_FILE::reopen_after_failed_save(int state_before) {
  // Nothing written yet (the output could not be opened): as after a refusal.
  if (journal_m.holds()) {
    abandon_save(state_before);
    return;
  }
  // The save's steps wrote part of the model (or all of it) somewhere that is not kept: back to
  // open, as after a save, so that it can be edited and saved again. What was written stays
  // readable where the model's data now lie.
  if (state_before > OF_STATE_FORMATTED || state_m < OF_STATE_FORMATTED) return;
  state_m = OF_STATE_SAVED;
  reset_state(OF_STATE_OPEN);
}

void OBJECT_FILE::write_failed(int error) {
  if (!write_failed_m)
    set_error(OFE_FILE_ACCESS, "an error occurred while writing \"%s\": %s", name(), std::strerror(error ? error : EIO));
  write_failed_m = true;
}

bool OBJECT_FILE::write_output(const void* bytes, unsigned long n) {
  FILE* fp = file_handle_m.file ? file_handle_m.file->fp() : nullptr;
  if (fp && (n == 0 || std::fwrite(bytes, 1, n, fp) == n)) return true;
  write_failed(fp ? errno : EBADF);
  return false;
}

bool OBJECT_FILE::seek_output(unsigned long offset) {
  FILE* fp = file_handle_m.file ? file_handle_m.file->fp() : nullptr;
  if (fp && offset <= static_cast<unsigned long>(LONG_MAX) && std::fseek(fp, static_cast<long>(offset), SEEK_SET) == 0)
    return true;
  write_failed(fp ? (offset > static_cast<unsigned long>(LONG_MAX) ? EFBIG : errno) : EBADF);
  return false;
}

int OBJECT_FILE::save(const OF_FILE_HANDLE& handle) {
  if (refuse_save()) return -1;
  if (set_state(2) != 0) return -1;
  if (file_handle_m.file != handle.file) close_owned_file();
  file_handle_m.file = handle.file;
  file_handle_m.name = handle.name;
  file_handle_m.start_offset = handle.start_offset;
  file_handle_m.owns_file = handle.owns_file;
  write_failed_m = false;
  if (handle.file && seek_output(handle.start_offset)) {
    static const unsigned char zeros[4096] = {};
    for (unsigned long left = handle.size; left > 0;) {
      unsigned long n = left < sizeof zeros ? left : sizeof zeros;
      if (!write_output(zeros, n)) break;
      left -= n;
    }
  }
  zero_init_m = true;
  if (set_state(3) != 0) return -1;
  if (handle.file) {
    FILE* fp = handle.file->fp();
    if (!fp || std::fflush(fp) != 0) write_failed(fp ? errno : EBADF);
  }
  return write_failed_m ? -1 : 0;
}

int OBJECT_FILE::save_obj(const char* file_name) {
  // The layout is made, and checked, before the output opens; the file is written beside the
  // destination, which it replaces only when every step and every write succeeded. A save that
  // fails anywhere leaves the destination (perhaps the very file the model was read from) as it
  // was, and answers -1: so does one that recorded any error on the way.
  const int state_before = state_m;
  const unsigned long errors = serious_errors_m;
  if (!ready_to_write(errors)) return -1;
  OUTPUT_FILE out(file_name);
  if (!out.open("wb+")) {
    set_error(OFE_FILE_ACCESS, "failed to open \"%s\" for writing: %s", file_name ? file_name : "", out.reason().c_str());
    reopen_after_failed_save(state_before);
    return -1;
  }
  // From here on the model is written: the way back to what it held before the save goes.
  journal_m.forget();
  OF_FILE_HANDLE h = file_handle_m;
  h.file = out.file();
  h.name = file_name;
  h.start_offset = 0;
  h.size = 0;
  h.owns_file = true;
  output_readable_m = out.readable();
  bool saved = save(h) == 0 && serious_errors_m == errors;
  if (saved && !out.commit()) {
    set_error(OFE_FILE_ACCESS, "an error occurred while writing \"%s\": %s", file_name, out.reason().c_str());
    saved = false;
  }
  // The model keeps the stream: its data may lie in what was written (the destination now, or
  // after a failure a file without a name that it alone still reads).
  if (file_handle_m.file == h.file) out.release();
  if (!saved) {
    // Each failure was reported where it happened, with its reason; this says so only for one
    // that was not.
    if (serious_errors_m == errors) set_error(OFE_FILE_ACCESS, "an error occurred while writing \"%s\"", file_name);
    reopen_after_failed_save(state_before);
    return -1;
  }
  return 0;
}

int OBJECT_FILE::save_obj(FHM_FILE* file) {
  if (!file) return -1;
  const int state_before = state_m;
  const unsigned long errors = serious_errors_m;
  if (!ready_to_write(errors)) return -1;
  journal_m.forget();
  OF_FILE_HANDLE h = file_handle_m;
  h.file = file;
  h.name = file->name();
  long pos = pftell(file->fp(), true);
  h.start_offset = pos > 0 ? static_cast<unsigned long>(pos) : 0;
  h.size = 0;
  h.owns_file = false;
  // The caller's stream is written where it stands; what was written is read back only from a
  // regular file.
  struct stat st;
  FILE* fp = file->fp();
  output_readable_m = fp && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
  bool saved = save(h) == 0 && serious_errors_m == errors;
  if (!saved) {
    if (serious_errors_m == errors) set_error(OFE_FILE_ACCESS, "%s", "");
    reopen_after_failed_save(state_before);
    return -1;
  }
  return 0;
}

int OBJECT_FILE::reopen_for_editing() {
  min_state(3);
  if (file_handle_m.file) file_handle_m.file->evict();
  reset_state(0);
  return 0;
}

// ---------------------------------------------------------------- raw file bytes

void OBJECT_FILE::get_file_data(DATA_MAP& map, unsigned long offset, unsigned long size) {
  max_state(0);
  if (!file_handle_m.file) {
    set_error(OFE_INTERNAL, "illegal call to OBJECT_FILE::get_file_data() when the OBJECT_FILE object was not read from an "
                 "input file");
    return;
  }
  map.set_data(file_handle_m.file, static_cast<uint32_t>(file_handle_m.start_offset + offset),
               static_cast<uint32_t>(size));
  map.set_error_sink(this);
}

void OBJECT_FILE::put_file_data(DATA_MAP& map, unsigned long offset) {
  if (!file_handle_m.file) {
    set_error(OFE_INTERNAL, "illegal call to OBJECT_FILE::put_file_data() when a valid output file pointer is not present");
    return;
  }
  if (!map.has_data()) return;
  uint32_t n = map.size();
  const unsigned long at = file_handle_m.start_offset + offset;
  map.seek(0);
  bool written = seek_output(at);
  if (written && n && map.save_data(file_handle_m.file->fp(), n) != 0) {
    write_failed(errno);
    written = false;
  }
  // Flushed before the map reads from the file: bytes a failing flush drops must not be taken
  // for written ones.
  if (written && output_readable_m && std::fflush(file_handle_m.file->fp()) != 0) {
    write_failed(errno);
    written = false;
  }
  // The map now holds what was written, unchanged since: read from where it was written when it
  // can be read back from there, else (a device, a pipe, a failed write) its own copy of the bytes.
  int endian = map.get_endian();
  if (written && output_readable_m) {
    map.set_data(file_handle_m.file, static_cast<uint32_t>(at), n);
  } else {
    std::vector<uint8_t> bytes(n, 0);
    map.seek(0);
    if (n) map.read(bytes.data(), n);
    map.set_data(bytes.data(), n);
  }
  map.set_endian(endian);
}

// ---------------------------------------------------------------- errors

namespace {
bool more_serious(int pending, int code) {
  auto minor = [](int c) { return c == OFE_WARNING || c == OFE_TRUNCATED; };
  if (minor(pending)) return !minor(code);
  if (pending == OFE_DEVELOPMENT) return !minor(code) && code != OFE_DEVELOPMENT;
  return false;
}
}  // namespace

void OBJECT_FILE::set_error(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vset_error(code, format, args);
  va_end(args);
}

void OBJECT_FILE::vset_error(int code, const char* format, va_list args) {
  if (code != OFE_NONE) ++error_count_m;
  if (code != OFE_NONE && code != OFE_WARNING && code != OFE_TRUNCATED) ++serious_errors_m;
  char buf[4095];
  std::vsnprintf(buf, sizeof buf, format ? format : "", args);
  // The pending error gives way only to a more serious one. Each file keeps its own copy of the
  // text, so a later error of another file cannot change it.
  if (error_code_m == 0 || more_serious(error_code_m, code)) {
    error_code_m = code;
    error_text_m = buf;
  }
  // The handler hears every report once, pending or not.
  if (code != 0 && error_handler_m) error_handler_m(this, code, buf);
}

void OBJECT_FILE::data_map_error(const char* text) { set_error(OFE_CORRUPT, "%s", text); }

void OBJECT_FILE::data_map_read_error(const char* text) {
  data_lost_m = true;
  set_error(OFE_FILE_ACCESS, "%s", text);
}

void OBJECT_FILE::set_unread_data_error(int code, const char* format, ...) {
  data_lost_m = true;
  va_list args;
  va_start(args, format);
  vset_error(code, format, args);
  va_end(args);
}

void OBJECT_FILE::clear_error() {
  error_code_m = 0;
  error_count_m = 0;
  error_text_m.clear();
}

void OBJECT_FILE::set_error_handler(ERROR_HANDLER handler) {
  error_handler_m = handler;
  if (error_code_m != 0 && handler) handler(this, error_code_m, error_text_m.c_str());
}

ELF_FILE* OBJECT_FILE::ELF_api() {
  if (format() == OFF_ELF) return static_cast<ELF_FILE*>(this);
  set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

VXCOFF_FILE* OBJECT_FILE::VXCOFF_api() {
  if (format() == OFF_VXCOFF) return static_cast<VXCOFF_FILE*>(this);
  set_error(OFE_CORRUPT, "attempting to get VX-COFF interface for non-VX-COFF file");
  return nullptr;
}

void OBJECT_FILE::clear() {
  max_state(0);
  load_failed_m = false;
  data_lost_m = false;
  clear_error();
}

// ---------------------------------------------------------------- queries

const char* OBJECT_FILE::name() const {
  if (!file_handle_m.name.empty()) return file_handle_m.name.c_str();
  if (file_handle_m.file && file_handle_m.file->name()[0]) return file_handle_m.file->name();
  return "(unknown file)";
}

const char* OBJECT_FILE::alloc_string(const char* text) {
  static STR_STORAGE* store = new STR_STORAGE;
  return store->sstr_value(text ? text : "");
}

// ---------------------------------------------------------------- display flags and text dump

OF_DISPFLAGS::OF_DISPFLAGS() {
  static const char* const rows[][2] = {
      {"optheader", "COFF optional file header"}, {"battrs", "build attributes"},
      {"dynamic", "ELF .dynamic section"},        {"header", "file header"},
      {"groups", "ELF groups"},                   {"lnnos", "COFF line number entries"},
      {"rawdata", "section raw data"},            {"relocs", "relocation entries"},
      {"sections", "sections"},                   {"segments", "ELF segments"},
      {"strings", "string tables"},               {"symbols", "symbols"},
      {"symhash", "ELF symbol hash table"},       {"symver", "Symbol version information"},
  };
  for (const auto& r : rows) register_flag(r[0], r[1], true);
}

void OF_DISPFLAGS::set_ascii_defaults() {
  set_all_flags(true);
  set_flag("rawdata", false);
}

OF_DISPFLAGS* OBJECT_FILE::make_disp_flags() {
  if (!disp_flags_m) {
    disp_flags_m = new OF_DISPFLAGS;
    disp_flags_m->set_ascii_defaults();
  }
  return disp_flags_m;
}

bool OBJECT_FILE::disp_flag(const char* name) const { return disp_flags_m && disp_flags_m->flag(name); }

void OBJECT_FILE::generate_file_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(2);
  int r = 0;
  t.set_text(r, 0, "File Name:");
  t.set_text(r++, 1, "%s", name());
  t.set_text(r, 0, "Format:");
  t.set_text(r++, 1, "%s Version %s", format_name(format()), format_version_name(format_version()));
  t.set_text(r, 0, "File Type:");
  t.set_text(r++, 1, "%s", file_type_name(file_type()));
  long ts = time_stamp();
  if (ts != 0) {
    time_t tt = static_cast<time_t>(ts);
    char buf[64];
    struct tm tmv;
    localtime_r(&tt, &tmv);
    asctime_r(&tmv, buf);
    t.set_text(r, 0, "Time Stamp:");
    t.set_text(r++, 1, "%s", buf);
  }
  t.set_text(r, 0, "Machine:");
  t.set_text(r++, 1, "%s", machine_name(machine()));
  t.set_text(r, 0, "Machine Endian:");
  t.set_text(r++, 1, "%s", endian_name(machine_endian()));
  t.set_text(r, 0, "Entry Point:");
  t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(entry_point()));
  const char* v = vendor();
  if (v && v[0]) {
    t.set_text(r, 0, "Vendor:");
    t.set_text(r++, 1, "%s", vendor_name(v));
  }
  const char* producer = producer_name();
  if (producer && producer[0]) {
    t.set_text(r, 0, "Producer:");
    t.set_text(r++, 1, "%s", producer);
  }
  unsigned long major = 0, minor = 0, patch = 0;
  if (producer_major_version(&major)) {
    producer_minor_version(&minor);
    if (producer && producer[0])
      t.set_text(r, 0, "%s Version:", producer);
    else
      t.set_text(r, 0, "Tool Version:");
    if (producer_patch_version(&patch))
      t.set_text(r++, 1, "%lu.%lu.%lu", major, minor, patch);
    else
      t.set_text(r++, 1, "%lu.%lu.x", major, minor);
  }
  t.set_text(r, 0, "Number of Sections:");
  t.set_text(r++, 1, "%ld", static_cast<long>(section_table()->scnnum()));
  t.set_text(r, 0, "File Length:");
  t.set_text(r++, 1, "%lu", file_handle_m.size);
  if (file_handle_m.start_offset != 0) {
    t.set_text(r, 0, "File Offset in Archive:");
    t.set_text(r++, 1, "%lu", file_handle_m.start_offset);
  }
  t.append_rows(out);
  out = t;
}

int OBJECT_FILE::save_text(FHM_FILE* file) {
  make_disp_flags();
  if (!disp_flag("header")) return 0;
  std::fputs("\n Object File Information\n\n", file->fp());
  TEXT_TABLE t;
  generate_file_info(t);
  t.print(file->fp());
  return 0;
}

int OBJECT_FILE::save_text(const char* file_name) { return save_dump(file_name, false); }

int OBJECT_FILE::save_xml(const char* file_name) { return save_dump(file_name, true); }

int OBJECT_FILE::save_dump(const char* file_name, bool xml) {
  std::string message;
  int status = OUTPUT_FILE::write_whole(
      file_name, "w", [this, xml](FHM_FILE* f) { return xml ? save_xml(f) : save_text(f); }, &message);
  if (!message.empty()) set_error(OFE_FILE_ACCESS, "%s", message.c_str());
  return status;
}

int OBJECT_FILE::save_xml(FHM_FILE* file) {
  file->set_persistent(true);
  XMLGEN xml(file->fp());
  return save_xml(xml);
}

// ---------------------------------------------------------------- XML tags

namespace {
struct XMLTAG_ROW {
  unsigned id;
  unsigned parent;
  const char* name;
  const char* description;
};
const XMLTAG_ROW xml_tag_rows[] = {
#include "objfile/OBJEDIT04/of_xmltags_table.inc"
};
}  // namespace

XMLTAG* OBJECT_FILE::xmltag(unsigned id) {
  static XMLTAG xml_tags_m[371];
  static bool initialised = false;
  if (!initialised) {
    for (const XMLTAG_ROW& r : xml_tag_rows) {
      if (r.id > 370) break;
      xml_tags_m[r.id].assign(r.name, r.description, nullptr);
    }
    for (const XMLTAG_ROW& r : xml_tag_rows) {
      if (r.id > 370) break;
      if (r.parent != 0) xml_tags_m[r.id].set_parent(&xml_tags_m[r.parent]);
    }
    initialised = true;
  }
  return &xml_tags_m[id > 370 ? 0 : id];
}

}  // namespace OFE
