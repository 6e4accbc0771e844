/*
 * Reads a COFF file into headers, sections and a symbol table, changes these in memory, and writes
 * the result or dumps it as text or XML. read() decodes the headers, builds the sections in file
 * order and hands them to the symbol table; the string table waits until string_at() asks for it,
 * so the stream has to stay open. layout() assigns file offsets in the same order in which write()
 * puts the parts out, and the two must change together. read() reports failure through the
 * object's own error count, while write() compares the shared message object's count before and
 * after.
 */
#include "winbuild/coff/coff_file.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/FILEIO/output_file.h"
#include "winbuild/coff/pfio.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

enum {
  T_VX_COFF, T_XML_VERSION, T_FILE_HEADER, T_VERSION, T_TARGET_ID, T_SECTION_COUNT, T_SYMBOL_COUNT,
  T_RELOC_STRIP, T_EXEC, T_LNNO_STRIP, T_LOCALSYM_STRIP, T_SYM_MERGE, T_CPU_FLAGS, T_ENDIAN,
  T_BYTE_SWAPPED, T_FILE_LENGTH, T_OPT_HEADER, T_MAGIC, T_TOOL_VERSION, T_TEXT_SIZE, T_TEXT_START,
  T_DATA_SIZE, T_DATA_START, T_BSS_SIZE, T_ENTRY_POINT, T_STRING_TABLE, T_STRING_TABLE_SIZE, T_STRING,
  T_COUNT
};

struct TAG_ROW {
  const char* name;
  int parent;
  const char* doc;
};

// The rows stand in the order of the enum above, since the same index selects a row here and its
// tag in tags. A parent is an index into this table too, with -1 for the root.
const TAG_ROW kTagRows[T_COUNT] = {
    {"vx_coff", -1, "VX COFF file"},
    {"xml_version", T_VX_COFF, "Version of the COFF XML language"},
    {"file_header", T_VX_COFF, "COFF file header"},
    {"version", T_FILE_HEADER, "Version ID; structure version of this COFF file"},
    {"target_id", T_FILE_HEADER, "Target ID; magic number identifying the target machine"},
    {"section_count", T_FILE_HEADER, "Number of section headers"},
    {"symbol_count", T_FILE_HEADER, "Number of entries in the symbol table"},
    {"reloc_strip", T_FILE_HEADER, "True if relocation information was stripped from this file"},
    {"exec", T_FILE_HEADER, "True if this file is executable"},
    {"lnno_strip", T_FILE_HEADER, "True if line numbers were stripped from this file"},
    {"localsym_strip", T_FILE_HEADER, "True if local symbols were stripped from this file"},
    {"sym_merge", T_FILE_HEADER, "True if debug type-symbols were merged"},
    {"cpu_flags", T_FILE_HEADER, "CPU flags"},
    {"endian", T_FILE_HEADER, "Endianness of target machine"},
    {"byte_swapped", T_FILE_HEADER, "Endianness of build host is opposite of current host"},
    {"file_length", T_FILE_HEADER, "Size of this file"},
    {"optional_file_header", T_VX_COFF, "Optional file header"},
    {"magic", T_OPT_HEADER, "Optional file header magic number (0x0108)"},
    {"tool_version", T_OPT_HEADER, "Tool version stamp"},
    {"text_size", T_OPT_HEADER, "Size of executable code"},
    {"text_start", T_OPT_HEADER, "Beginning address of executable code"},
    {"data_size", T_OPT_HEADER, "Size of initialized data"},
    {"data_start", T_OPT_HEADER, "Beginning address of initialized data"},
    {"bss_size", T_OPT_HEADER, "Size of uninitialized data"},
    {"entry_point", T_OPT_HEADER, "Entry point of executable program"},
    {"string_table", T_VX_COFF, "String table"},
    {"string_table_size", T_STRING_TABLE, "Size of string table"},
    {"string", T_STRING_TABLE, "String table entry"},
};

XMLTAG tags[T_COUNT];
bool tags_made = false;
XMLTAG* root_parent = nullptr;

// Hash of a text key: the sum of its characters.
unsigned text_sum_hash(const SHASH::KEY* keyref, unsigned nbuckets) {
  const char* s = reinterpret_cast<const char*>(*keyref);
  // The sum ignores the order of the characters, so "ab" and "ba" both give 97 + 98 = 195 and
  // share a bucket; str_cmp has to tell them apart. A null text gives 0.
  unsigned h = 0;
  for (; s && *s; ++s) h += static_cast<unsigned char>(*s);
  return h % nbuckets;
}

// Bracketed family labels of the target ids the text dump knows.
const char* family_label(uint16_t id) {
  switch (id) {
    case 0x90: return "[FAMILY-90]\n";
    case 0x91: return "[FAMILY-91]\n";
    case 0x92: return "[FAMILY-92]\n";
    case 0x93: return "[FAMILY-93]\n";
    case 0x94: return "[FAMILY-94]\n";
    case 0x95: return "[FAMILY-95]\n";
    case 0x96: return "[FAMILY-96]\n";
    case 0x97: return "[FAMILY-97]\n";
    case 0x98: return "[FAMILY-98]\n";
    case 0x99: return "[KRN]\n";
    case 0x9A: return "[FAMILY-9A]\n";
    case 0x9C: return "[FAMILY-9C]\n";
    case 0x9D: return "[FAMILY-9D]\n";
    case 0xA0: return "[FAMILY-A0]\n";
    default: return "[ERROR]\n";
  }
}

// Besides 0xC0 to 0xC2 this accepts 0x90 to 0xA0, where the version field holds the target id
// itself, which is how dump() and xml() take it.
bool version_valid(uint16_t v) { return v == 0xC0 || v == 0xC1 || v == 0xC2 || (v >= 0x90 && v <= 0xA0); }

}  // namespace

// ---- tags ---------------------------------------------------------------------------------

void COFF_FILE::make_xml_tags() {
  if (tags_made) return;
  tags_made = true;
  for (int i = 0; i < T_COUNT; ++i)
    tags[i].assign(kTagRows[i].name, kTagRows[i].doc, kTagRows[i].parent < 0 ? root_parent : &tags[kTagRows[i].parent]);
}

XMLTAG* COFF_FILE::root_tag() {
  make_xml_tags();
  return &tags[T_VX_COFF];
}

void COFF_FILE::set_xml_parent(XMLTAG* parent) {
  make_xml_tags();
  root_parent = parent;
  // The tags may have been made with the former parent, so a new value in root_parent alone would
  // not reach the root tag.
  tags[T_VX_COFF].set_parent(parent);
}

void COFF_FILE::register_xml_tags(XMLTAG_LIST& list) {
  make_xml_tags();
  for (int i = 0; i < T_COUNT; ++i) list.push_back(&tags[i]);
  COFF_SECTION::register_xml_tags(list);
  COFF_SYMBOL_TABLE::register_xml_tags(list);
  register_dwarf_xml_tags(list);
}

// ---- life ---------------------------------------------------------------------------------

COFF_FILE::COFF_FILE(bool no_target_check) : sections_m(nullptr), no_target_check_m(no_target_check) {
  make_xml_tags();
  symbols_m.set_file(this);
  // The zone holds the offset records and key copies that the string index points to, so it has to
  // outlive the index.
  offset_zone_m = new MZONE(1024, __FILE__, __LINE__);
  strtab_index_m = new SHASH(text_sum_hash, SHASH::str_cmp, 4099);
}

COFF_FILE::~COFF_FILE() {
  // The DWARF container goes first, while the sections it may refer to still exist.
  delete_dwarf();
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) delete section_of(n);
  sections_m.clear();
  std::free(strtab_m);
  std::free(file_name_m);
  // A stream passed to read() stays with its caller; open() marks the stream it opened as owned.
  if (owns_stream_m && stream_m) pfclose(stream_m, false);
  delete strtab_index_m;
  delete offset_zone_m;
}

// ---- reading ------------------------------------------------------------------------------

int COFF_FILE::open(const char* name, bool import) {
  std::free(file_name_m);
  file_name_m = name ? strdup(name) : nullptr;
  FILE* fp = pfopen(name, "rb", false);
  if (!fp) return -1;
  // Ownership is noted before reading, so the destructor closes the stream after a failed read
  // too.
  owns_stream_m = true;
  if (read(fp, import) != 0) {
    umsg()->error("errors reading '%s'; file may be corrupt", name);
    return -1;
  }
  return 0;
}

void COFF_FILE::measure_length(FILE* fp) {
  long here = pftell(fp, false);
  pfseek(fp, 0, SEEK_END, false);
  long end = pftell(fp, false);
  file_length_m = end > 0 ? static_cast<uint32_t>(end) : 0;
  // The stream goes back to where it stood, since read() takes that position as the start of the
  // COFF image.
  if (here >= 0) pfseek(fp, here, SEEK_SET, false);
}

int32_t COFF_FILE::read(FILE* fp, bool import) {
  error_count_m = 0;
  measure_length(fp);
  long here = pftell(fp, false);
  // The image may begin inside a larger file: this position is the base for finding the headers
  // and the string table.
  start_m = here > 0 ? static_cast<uint32_t>(here) : 0;
  stream_m = fp;
  if (!read_headers()) return error_count_m + 1;
  uint32_t n = hdr_m.nscns;
  // The array lives in the symbol table's zone, so nothing is freed here. A file without sections
  // passes null.
  COFF_SECTION** array = n ? static_cast<COFF_SECTION**>(symbols_m.zone()->alloc(n * sizeof(COFF_SECTION*))) : nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    COFF_SECTION* s = new_section(nullptr);
    s->read_scn();
    array[i] = s;
  }
  symbols_m.attach(this, array, n);
  // The request sets an option of DWARF_DEBUG and not of this object, so it is not limited to this
  // file.
  if (import) request_coff_import();
  return error_count_m;
}

bool COFF_FILE::read_headers() {
  uint8_t buf[AOUTSZ];
  pfseek(stream_m, static_cast<long>(start_m), SEEK_SET, false);
  if (pfread(buf, FILHSZ, 1, stream_m, false) != 1) return false;
  // Taking the low byte first makes the test independent of the host: bytes C2 00 give 0x00C2, and
  // the same version in the other byte order, 00 C2, gives 0xC200. The header records are then
  // decoded with swapping.
  uint16_t version = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
  if (version == 0xC200)
    byte_swapped_m = true;
  else if (version != COFF_VERSION_2)
    umsg()->fatal("this application only supports COFF version 2");
  decode_record(hdr_m, buf, byte_swapped_m);
  if (!no_target_check_m && hdr_m.target_id != COFF_TARGET_KORRIN)
    umsg()->fatal("%s is not a valid QeltKrx COFF file", file_name_m ? file_name_m : "the specified file");
  big_endian_m = (hdr_m.flags & F_BIG) != 0;
  // An optional header is decoded just when its size is exactly AOUTSZ. A short read leaves opt_m
  // as it was and does not fail the file.
  if (hdr_m.opthdr != AOUTSZ) return true;
  if (pfread(buf, AOUTSZ, 1, stream_m, false) == 1) decode_record(opt_m, buf, byte_swapped_m);
  return true;
}

// ---- the string table ---------------------------------------------------------------------

void COFF_FILE::load_strtab() {
  // A loaded table is kept. After a failure strtab_failed_m keeps later calls from reading and
  // reporting again.
  if (strtab_m || strtab_failed_m || !stream_m) return;
  long here = pftell(stream_m, false);
  // The strings follow the symbol table with its 18-byte records: start 0, symptr 1000 and 10
  // symbols give 1180. The 64-bit sum cannot wrap, and the limit below keeps the offset within a
  // 32-bit long.
  uint64_t table = static_cast<uint64_t>(start_m) + hdr_m.symptr + 18ull * hdr_m.nsyms;
  uint8_t word[4];
  bool ok = false;
  if (table <= 0x7FFFFFFF && pfseek(stream_m, static_cast<long>(table), SEEK_SET, true) == 0 &&
      pfread(word, 4, 1, stream_m, true) == 1) {
    uint32_t size;
    std::memcpy(&size, word, 4);
    if (byte_swapped_m) bswap_field(size);
    // A size below 4 cannot count its own word.
    if (size >= 4 && file_length_m >= table + size) {
      strtab_m = static_cast<uint8_t*>(std::calloc(size + 1, 1));  // the NUL at [size] ends a last string
      // The buffer mirrors the table in the file, size word included, so string offsets index it
      // directly. The first 4 bytes stay 0 here, as the size is kept in strtab_size_m. A size of 4
      // means no strings, and then nothing more is read.
      if (strtab_m && (size == 4 || pfread(strtab_m + 4, size - 4, 1, stream_m, true) == 1)) {
        strtab_size_m = strtab_initial_size_m = strtab_capacity_m = size;
        ok = true;
      } else {
        std::free(strtab_m);
        strtab_m = nullptr;
        strtab_size_m = 0;
      }
    }
  }
  if (!ok) {
    strtab_failed_m = true;
    umsg()->apperror("the string table of %s cannot be read", file_name_m ? file_name_m : "the file");
  }
  if (here >= 0) pfseek(stream_m, here, SEEK_SET, false);
}

const char* COFF_FILE::string_at(uint32_t offset) {
  load_strtab();
  // An offset at or behind the size gives null, which callers must expect. The pointer leads into
  // the buffer itself and dies when add_string() grows the table or discard_strtab() frees it.
  if (strtab_m && offset < strtab_size_m) return reinterpret_cast<const char*>(strtab_m + offset);
  return nullptr;
}

uint32_t COFF_FILE::add_string(const char* text) {
  // The table grows in steps of 40 percent of the size read from the file, such as 400 for 1000
  // bytes, or of 4096 if none was read.
  uint32_t step = strtab_initial_size_m ? static_cast<uint32_t>(0.4 * strtab_initial_size_m) : 4096;
  if (step == 0) step = 1;
  if (!strtab_m) {
    strtab_capacity_m = step + 4;
    strtab_m = static_cast<uint8_t*>(std::calloc(strtab_capacity_m + 1, 1));
    if (!strtab_m) throw std::bad_alloc();
    // The first four bytes are kept for the size word, so the first string gets offset 4.
    strtab_size_m = 4;
  }
  // A text added before shares its offset. Strings loaded from the file are not in this index, so
  // the same text can then stand in the table twice.
  SLIST::NODE* found = strtab_index_m->find(static_cast<const void*>(text));
  if (found) return *static_cast<uint32_t*>(SHASH::data_of(found));
  size_t len = std::strlen(text);
  if (strtab_capacity_m < strtab_size_m + len + 1) {
    // The capacity is counted in 64 bits so that the steps cannot wrap. With steps of 4096, a
    // capacity of 4100, 4090 bytes in use and a text of 20 characters, 4111 bytes are needed and
    // the capacity becomes 8196.
    uint64_t cap = strtab_capacity_m;
    while (cap < strtab_size_m + len + 1) cap += step;
    uint8_t* grown = static_cast<uint8_t*>(std::calloc(cap + 1, 1));
    if (!grown) throw std::bad_alloc();
    std::memcpy(grown, strtab_m, strtab_size_m);
    std::free(strtab_m);
    strtab_m = grown;
    strtab_capacity_m = static_cast<uint32_t>(cap);
  }
  uint32_t offset = strtab_size_m;
  std::memcpy(strtab_m + offset, text, len + 1);
  strtab_size_m += static_cast<uint32_t>(len + 1);
  uint32_t* record = static_cast<uint32_t*>(offset_zone_m->alloc(sizeof(uint32_t)));
  *record = offset;
  // The key is a copy because the caller's text may go away and the table itself moves when it
  // grows.
  char* key = static_cast<char*>(offset_zone_m->alloc(len + 1));
  std::memcpy(key, text, len + 1);
  strtab_index_m->add(static_cast<const void*>(key), record);
  return offset;
}

void COFF_FILE::discard_strtab() {
  std::free(strtab_m);
  strtab_m = nullptr;
  strtab_size_m = 0;
  strtab_capacity_m = 0;
  // The index is emptied before the zone that holds its keys and records. strtab_initial_size_m
  // stays, so later additions grow in the same steps as before.
  strtab_index_m->clear();
  offset_zone_m->reset();
}

// ---- optional header ----------------------------------------------------------------------

int32_t COFF_FILE::opt_magic() const { return opt_field(static_cast<int16_t>(opt_m.magic)); }
int32_t COFF_FILE::tool_version() const { return opt_field(opt_m.vstamp); }
int32_t COFF_FILE::text_size() const { return opt_field(static_cast<int32_t>(opt_m.tsize)); }
int32_t COFF_FILE::data_size() const { return opt_field(static_cast<int32_t>(opt_m.dsize)); }
int32_t COFF_FILE::bss_size() const { return opt_field(static_cast<int32_t>(opt_m.bsize)); }
int32_t COFF_FILE::entry_point() const { return opt_field(static_cast<int32_t>(opt_m.entry)); }
int32_t COFF_FILE::text_start() const { return opt_field(static_cast<int32_t>(opt_m.text_start)); }
int32_t COFF_FILE::data_start() const { return opt_field(static_cast<int32_t>(opt_m.data_start)); }

// ---- sections -----------------------------------------------------------------------------

COFF_SECTION* COFF_FILE::new_section(const char* name) {
  // The file owns the section through sections_m and deletes it in remove_section() or in the
  // destructor. A null name leaves the name unset, which read() uses for a section it then fills
  // from the file.
  COFF_SECTION* s = new COFF_SECTION(this);
  if (name) s->set_name(name);
  sections_m.append(s);
  return s;
}

void COFF_FILE::remove_section(COFF_SECTION* section) {
  // The container, the relocations and the symbols let go of the section while it still exists; it
  // is taken off the list and deleted last. Deleting it earlier would leave pointers to freed
  // memory.
  dwarf_forget_section(section);
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->drop_relocs_into(section);
  symbols_m.remove_section_symbols(section);
  sections_m.erase(static_cast<void*>(section));
  delete section;
}

void COFF_FILE::sections(SLIST& list) {
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) list.append(n->item);
}

void COFF_FILE::sections_at(SLIST& list, uint32_t address) {
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) {
    COFF_SECTION* s = section_of(n);
    if (s->flags() & STYP_COPY) continue;
    // The end is computed in 64 bits, so a section at 0xFFFFFFF0 with size 0x10 ends at
    // 0x100000000 and not at 0. The end is exclusive, so an empty section matches no address.
    uint64_t lo = s->paddr(), hi = lo + s->unit_size();
    if (address >= lo && address < hi) list.append(s);
  }
}

void COFF_FILE::sections_named(SLIST& list, const char* name) {
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next)
    if (name && std::strcmp(section_of(n)->section_name(), name) == 0) list.append(n->item);
}

COFF_SECTION* COFF_FILE::section_at(uint32_t address) {
  SLIST list(nullptr);
  sections_at(list, address);
  // Where sections overlap, the first one in list order wins.
  return section_of(list.begin());
}

COFF_SECTION* COFF_FILE::section_named(const char* name) {
  SLIST list(nullptr);
  sections_named(list, name);
  return section_of(list.begin());
}

bool COFF_FILE::has_dwarf_sections() {
  // The prefix decides: ".debug_info" counts, a plain ".debug" does not.
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next)
    if (std::strncmp(section_of(n)->section_name(), ".debug_", 7) == 0) return true;
  return false;
}

void COFF_FILE::drop_removed_refs() {
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->drop_removed_refs();
}

void COFF_FILE::strip_relocations() {
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->discard_relocs();
}

void COFF_FILE::strip_coff_debug() {
  // Relocations are read and tied to their symbols before strip_debug() removes entries, since the
  // symbol indexes in the file count the table as it was.
  symbols_m.read_symbols();
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) {
    COFF_SECTION* s = section_of(n);
    s->discard_lines();
    s->read_relocs();
    s->resolve_symbols();
  }
  symbols_m.strip_debug();
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->discard_lines();
  set_flags(F_LNNO | F_LSYMS);
}

// ---- writing ------------------------------------------------------------------------------

void COFF_FILE::layout() {
  if (umsg()->get_error_count() > 0) clear_flags(F_EXEC);
  hdr_m.nscns = static_cast<uint16_t>(sections_m.size());
  hdr_m.nsyms = symbols_m.count();
  hdr_m.timdat = static_cast<uint32_t>(std::time(nullptr));
  // An optional header of another size than 28 is neither read nor written.
  uint32_t offset = FILHSZ + (hdr_m.opthdr == AOUTSZ ? AOUTSZ : 0) + SCNHSZ * hdr_m.nscns;
  // Raw data of the sections comes first, then their relocations, then their line numbers, then
  // the symbol table. With raw data of 100 and 20 bytes, the second section's data starts 100
  // bytes after the first's. A section without a part gets pointer 0 for it.
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) {
    COFF_SECTION* s = section_of(n);
    if (s->has_raw_data()) {
      s->set_raw_ptr(offset);
      offset += s->data_size();
    } else {
      s->set_raw_ptr(0);
    }
  }
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) {
    COFF_SECTION* s = section_of(n);
    if (s->reloc_count() > 0) {
      s->set_reloc_ptr(offset);
      offset += RELSZ * s->reloc_count();
      clear_flags(F_RELFLG);
    } else {
      s->set_reloc_ptr(0);
    }
  }
  bool long_names = false;
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) {
    COFF_SECTION* s = section_of(n);
    // A COFF section header has room for 8 characters of a name; a longer name goes into the
    // string table.
    if (std::strlen(s->section_name()) > 8) long_names = true;
    if (s->line_count() > 0) {
      s->set_line_ptr(offset);
      offset += LINESZ * s->line_count();
      clear_flags(F_LNNO);
    } else {
      s->set_line_ptr(0);
    }
  }
  // Symbols are read before the string table is thrown away, since their names may still have to
  // come from the old one. The count is taken again because reading can change it.
  symbols_m.read_symbols();
  hdr_m.nsyms = symbols_m.count();
  // The string table follows the symbol table: without symbols it still
  // needs the offset when section names live in it.
  hdr_m.symptr = hdr_m.nsyms > 0 || long_names ? offset : 0;
  discard_strtab();
  bool icode = false;
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next)
    if (std::strcmp(section_of(n)->section_name(), ".icode") == 0) icode = true;
  if (icode) {
    set_flags(F_ICODE);
    for (SLIST::NODE* n = sections_m.begin(); n; n = n->next)
      if (std::strcmp(section_of(n)->section_name(), ".icode") != 0) section_of(n)->set_flags(STYP_ICODE);
  }
}

int32_t COFF_FILE::write(FILE* fp) {
  // The answer counts the errors of this write alone: an error an earlier operation left in the
  // reporter's count says nothing of it.
  const int32_t errors_before = umsg()->get_error_count();
  prepare_write();
  uint8_t buf[AOUTSZ];
  hdr_m.version = COFF_VERSION_2;
  encode_record(hdr_m, buf);
  pfwrite(buf, FILHSZ, 1, fp, false);
  if (hdr_m.opthdr == AOUTSZ) {
    encode_record(opt_m, buf);
    pfwrite(buf, AOUTSZ, 1, fp, false);
  }
  uint16_t number = 1;
  // Numbers start at 1 in list order and are given before headers and symbols go out, because COFF
  // symbols refer to their section by number.
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->set_number(number++);
  // There is one pass for each kind of part, in the order layout() used. The offsets in the
  // headers hold only as long as this order is kept.
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->write_header(fp);
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->write_raw_data(fp);
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->write_relocs(fp);
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->write_lnnos(fp);
  // The header with its symbol count has been written by now, so a table that changed size since
  // then would no longer match it.
  if (symbols_m.count() != hdr_m.nsyms) umsg()->die("COFF_FILE::write", "symbol count mismatch");
  symbols_m.prepare_write();
  symbols_m.write(fp);
  if (strtab_m) {
    uint8_t word[4];
    // The size word counts itself and is taken from strtab_size_m, because the first 4 bytes of
    // the buffer are not kept up to date.
    std::memcpy(word, &strtab_size_m, 4);
    pfwrite(word, 4, 1, fp, false);
    pfwrite(strtab_m + 4, strtab_size_m - 4, 1, fp, false);
  }
  return umsg()->get_error_count() - errors_before;
}

int32_t COFF_FILE::write_file(const char* name) {
  // The file is written beside its destination and takes its place only when written whole: a
  // write that reported an error, a full disk or a folder that takes no file leaves the
  // destination as it was.
  OUTPUT_FILE out(name);
  if (!out.open("wb")) {
    umsg()->error("cannot open %s for writing:  %s", name ? name : "", out.reason().c_str());
    return -1;
  }
  const auto errors = umsg()->get_error_count();
  int32_t r = write(out.stream());
  // Returning without commit() is what leaves the destination alone. The result is the error count
  // of write(), or -1 if that is 0.
  if (umsg()->get_error_count() != errors) return r ? r : -1;
  if (!out.commit()) {
    umsg()->error("an error occurred while writing %s:  %s", name, out.reason().c_str());
    return -1;
  }
  return r;
}

// ---- dumps --------------------------------------------------------------------------------

void COFF_FILE::dump(FILE* fp) {
  uint16_t v = hdr_m.version;
  if (!version_valid(v)) {
    // Reported, and the caller goes on.
    std::fputs("      File is not a valid COFF file\n\n", stdout);
    return;
  }
  // Versions 0xC1 and 0xC2 come with a separate target id. For the others the version field is
  // taken as the target id and the version is shown as 0xC0: a field of 0x99 prints 0300 [COFF0]
  // and then 0231 [KRN].
  uint16_t coff_version = v == 0xC1 || v == 0xC2 ? v : 0xC0;
  uint16_t target = v == 0xC1 || v == 0xC2 ? hdr_m.target_id : v;
  std::fprintf(fp, "\n FILE HEADER RECORD INFORMATION :\n");
  std::fprintf(fp, " --------------------------------\n\n");
  std::fprintf(fp, "   COFF Version : 0%o (octal) ", coff_version);
  std::fputs(coff_version == 0xC0 ? "[COFF0]\n" : coff_version == 0xC1 ? "[COFF1]\n" : "[COFF2]\n", fp);
  std::fprintf(fp, "   Target id    : 0%o (octal) ", target);
  std::fputs(family_label(target), fp);
  std::fprintf(fp, "   Current file has %d sections and ", hdr_m.nscns);
  std::fprintf(fp, " %ld symbol definitions\n", static_cast<long>(hdr_m.nsyms));
  std::fprintf(fp, "   Object file flags = 0x%x\n", hdr_m.flags);
  uint16_t f = hdr_m.flags;
  if (f & F_RELFLG) std::fputs("      Relocation info stripped\n", fp);
  if (f & F_EXEC) std::fputs("      Executable (no unresolved refs)\n", fp);
  if (f & F_LNNO) std::fputs("      Line nunbers stripped\n", fp);
  if (f & F_LSYMS) std::fputs("      Local symbols stripped\n", fp);
  if (f & F_SYMMERGE) std::fputs("      Tags, etc were merged - no duplicates\n", fp);
  if (f & F_VERSION) std::fprintf(fp, "      CPU generation = 0x%x\n", f & F_VERSION);
  if (f & F_LITTLE) std::fputs("      Little endian (object code is LSB first)\n", fp);
  if (f & F_BIG) std::fputs("      Big endian (object code is MSB first)\n", fp);
  std::fprintf(fp, "   File is %s\n", byte_swapped_m ? "SWAPPED" : "NOT SWAPPED");
  std::fprintf(fp, "   File length = %ld bytes \n", static_cast<long>(file_length_m));
  if (hdr_m.opthdr != 0) {
    std::fprintf(fp, "\n OPTIONAL HEADER INFORMATION :\n");
    std::fprintf(fp, " -----------------------------\n\n");
    std::fprintf(fp, "   Magic = 0x%x      Version stamp = %d\n", opt_m.magic, opt_m.vstamp);
    std::fprintf(fp, "   Size of \".text\" section = 0x%lx bytes", static_cast<unsigned long>(opt_m.tsize));
    std::fprintf(fp, ", starting at address >0x%lx\n", static_cast<unsigned long>(opt_m.text_start));
    std::fprintf(fp, "   Size of \".data\" section = 0x%lx bytes", static_cast<unsigned long>(opt_m.dsize));
    std::fprintf(fp, ", starting at address >0x%lx\n", static_cast<unsigned long>(opt_m.data_start));
    std::fprintf(fp, "   Size of \".bss\" section  = 0x%lx bytes\n", static_cast<unsigned long>(opt_m.bsize));
    std::fprintf(fp, "   Entry point into module = 0x%lx\n", static_cast<unsigned long>(opt_m.entry));
  }
  std::fprintf(fp, "\n\n");
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->dump(fp);
  symbols_m.dump(fp);
  dump_strings(fp);
}

void COFF_FILE::dump_strings(FILE* fp) {
  // The table is loaded on demand, so it shows up here only if an earlier step asked for a string.
  // dump() therefore calls this after the sections and symbols.
  if (!strtab_m) return;
  std::fprintf(fp, "\n\n DUMP OF STRING TABLE  (%ld bytes) \n", static_cast<long>(strtab_size_m));
  std::fprintf(fp, " --------------------\n\n");
  // Strings begin behind the 4-byte size word and are separated by their NULs: "ab" at offset 4
  // puts the next string at 7. The extra NUL behind a loaded table stops a last string that has
  // none.
  for (uint32_t off = 4; off < strtab_size_m;) {
    const char* s = reinterpret_cast<const char*>(strtab_m + off);
    std::fprintf(fp, "    %s\n", s);
    off += static_cast<uint32_t>(std::strlen(s)) + 1;
  }
  std::fprintf(fp, "\n");
}

void COFF_FILE::xml(XMLGEN& x) {
  uint16_t v = hdr_m.version;
  // An unknown version gives no output at all, not even the root tag.
  if (!version_valid(v)) return;
  uint16_t coff_version = v == 0xC1 || v == 0xC2 ? v : 0xC0;
  uint16_t target = v == 0xC1 || v == 0xC2 ? hdr_m.target_id : v;
  uint16_t f = hdr_m.flags;
  x.tag_begin(tags[T_VX_COFF]);
  x.tag_value(tags[T_XML_VERSION], static_cast<unsigned long>(xml_version_m));
  x.tag_begin(tags[T_FILE_HEADER]);
  x.tag_value(tags[T_VERSION], static_cast<unsigned long>(coff_version));
  x.tag_value(tags[T_TARGET_ID], static_cast<unsigned long>(target));
  x.tag_value(tags[T_SECTION_COUNT], static_cast<unsigned long>(hdr_m.nscns));
  x.tag_value(tags[T_SYMBOL_COUNT], static_cast<unsigned long>(hdr_m.nsyms));
  x.tag_bflag(tags[T_RELOC_STRIP], f & F_RELFLG);
  x.tag_bflag(tags[T_EXEC], f & F_EXEC);
  x.tag_bflag(tags[T_LNNO_STRIP], f & F_LNNO);
  x.tag_bflag(tags[T_LOCALSYM_STRIP], f & F_LSYMS);
  x.tag_bflag(tags[T_SYM_MERGE], f & F_SYMMERGE);
  x.tag_value(tags[T_CPU_FLAGS], static_cast<unsigned long>(f & F_VERSION));
  x.tag_bflag(tags[T_BYTE_SWAPPED], byte_swapped_m);
  x.tag_value(tags[T_FILE_LENGTH], static_cast<unsigned long>(file_length_m));
  // Little endian wins if both flags are set, and "unknown" is written if neither is.
  x.tag_value(tags[T_ENDIAN], (f & F_LITTLE) ? "little" : (f & F_BIG) ? "big" : "unknown");
  x.tag_end(tags[T_FILE_HEADER]);
  if (hdr_m.opthdr != 0) {
    x.tag_begin(tags[T_OPT_HEADER]);
    x.tag_value(tags[T_MAGIC], static_cast<unsigned long>(opt_m.magic));
    // The step through uint16_t keeps a negative stamp from being sign-extended: -1 is written as
    // 65535.
    x.tag_value(tags[T_TOOL_VERSION], static_cast<unsigned long>(static_cast<uint16_t>(opt_m.vstamp)));
    x.tag_value(tags[T_TEXT_SIZE], static_cast<unsigned long>(opt_m.tsize));
    x.tag_value(tags[T_TEXT_START], static_cast<unsigned long>(opt_m.text_start));
    x.tag_value(tags[T_DATA_SIZE], static_cast<unsigned long>(opt_m.dsize));
    x.tag_value(tags[T_DATA_START], static_cast<unsigned long>(opt_m.data_start));
    x.tag_value(tags[T_BSS_SIZE], static_cast<unsigned long>(opt_m.bsize));
    x.tag_value(tags[T_ENTRY_POINT], static_cast<unsigned long>(opt_m.entry));
    x.tag_end(tags[T_OPT_HEADER]);
  }
  for (SLIST::NODE* n = sections_m.begin(); n; n = n->next) section_of(n)->xml(x);
  symbols_m.xml(x);
  xml_strings(x);
  x.tag_end(tags[T_VX_COFF]);
}

void COFF_FILE::xml_strings(XMLGEN& x) {
  if (!strtab_m) return;
  x.tag_begin(tags[T_STRING_TABLE]);
  x.tag_value(tags[T_STRING_TABLE_SIZE], static_cast<unsigned long>(strtab_size_m));
  for (uint32_t off = 4; off < strtab_size_m;) {
    const char* s = reinterpret_cast<const char*>(strtab_m + off);
    x.tag_value(tags[T_STRING], s);
    off += static_cast<uint32_t>(std::strlen(s)) + 1;
  }
  x.tag_end(tags[T_STRING_TABLE]);
}

}  // namespace VARNEL
