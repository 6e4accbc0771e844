/*
 * Implements the parts of sections and section tables that do not depend on the file format;
 * derived classes supply addresses, sizes, allocation and loading. A section buffers its contents
 * in a data map or, once direct writing is switched on, sends them straight to the output file.
 * The table loads sections on first access and replaces a deleted one with a shared placeholder,
 * so indexes hold until a purge closes the gaps, renumbers the survivors and has references
 * elsewhere patched through the translation map. Edits go through the state checks of the base
 * class, which also mark the object as changed.
 */
#include "objfile/OBJEDIT04/of_section.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/FILEIO/fhm.h"
#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

namespace OFE {

// ---------------------------------------------------------------- OF_SECTION

OF_SECTION::OF_SECTION(OF_SECTION_TABLE* table, unsigned id)
    : OF_STATE_MACHINE(table->ofile(), 0), section_table_m(table), id_m(id) {
  raw_data_m.set_error_sink(table->ofile());
}

OF_SECTION::~OF_SECTION() { delete[] name_m; }

void OF_SECTION::set_name(const char* name) {
  max_state(1);
  delete[] name_m;
  name_m = nullptr;
  if (name) {
    size_t n = std::strlen(name);
    name_m = new char[n + 1];
    std::memcpy(name_m, name, n + 1);
  }
}

void OF_SECTION::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(raw_data_m, id_m, unit_size_m, symbol_m, symbol_index_m, group_m, direct_write_m);
  // The name as text (a renaming frees the one it replaces); a name the save left alone stays.
  journal.keep_undo([this, had = name_m != nullptr, kept = std::string(name())] {
    // Nothing is done when the name already matches what was kept, so pointers obtained from
    // name() stay valid in that case.
    if (had ? name_m && kept == name_m : !name_m) return;
    delete[] name_m;
    name_m = nullptr;
    if (had) {
      name_m = new char[kept.size() + 1];
      std::memcpy(name_m, kept.c_str(), kept.size() + 1);
    }
  });
}

// The section's own symbol: the first symbol of type section that lies in this section, else a new
// local one made for it. The symbol found is kept while the symbol table still holds it at its
// index (a purge renumbers or removes symbols; the walk then runs again).
OF_SYMBOL* OF_SECTION::symbol() {
  OF_SYMBOL_TABLE* table = ofile()->symbol_table();
  if (!table) return nullptr;
  if (symbol_m && table->symbol(symbol_index_m) == symbol_m && symbol_m->type() == OFST_SECTION &&
      symbol_m->section() == this)
    return symbol_m;
  symbol_m = nullptr;
  for (unsigned i = 0; i < table->symnum(); i = table->next_symbol_id(i)) {
    OF_SYMBOL* s = table->symbol(i);
    if (s && s->type() == OFST_SECTION && s->section() == this) {
      symbol_m = s;
      symbol_index_m = i;
      return s;
    }
  }
  OF_SYMBOL* s = table->new_symbol();
  if (!s) return nullptr;
  s->set_name(name());
  s->set_section(this);
  if (ELF_SYMBOL* e = ofile()->format() == OFF_ELF ? s->ELF_api() : nullptr) {
    e->set_binding(OFSB_LOCAL);
    e->set_type(STT_SECTION);
  } else if (VXCOFF_SYMBOL* c = ofile()->format() == OFF_VXCOFF ? s->VXCOFF_api() : nullptr) {
    c->set_storage_class(C_STAT);
    c->set_auxnum(1);
  }
  s->set_section(this);
  symbol_m = s;
  symbol_index_m = s->id();
  return s;
}

void OF_SECTION::set_unit_size(unsigned long bits) {
  max_state(1);
  unit_size_m = bits;
}

void OF_SECTION::set_group(OF_GROUP_TABLE* group) { group_m = group; }
void OF_SECTION::clear_group() { group_m = nullptr; }

DATA_MAP& OF_SECTION::raw_data() {
  validate_initialized();
  return raw_data_m;
}

// Tests only the first six characters, so ".debug_info" and ".debug_line" both count. The name
// must be set before this gives a useful answer; an unnamed section yields "" and is not DWARF.
bool OF_SECTION::is_dwarf() const { return std::strncmp(name(), ".debug", 6) == 0; }

// An id outside the table gives a null target, which stops the loop at once and returns false.
bool OF_SECTION::refs_section(unsigned id) {
  OF_SECTION* target = section_table_m->section(id);
  for (unsigned i = 0; target && i < reloc_table_num(); ++i)
    if (OF_RELOC_TABLE* t = reloc_table(i))
      if (t->refs_section(target)) return true;
  return false;
}

void OF_SECTION::unload_relocs() {
  for (unsigned i = 0; i < reloc_table_num(); ++i)
    if (OF_RELOC_TABLE* t = reloc_table(i)) t->unload();
}

void OF_SECTION::clear_relocs() {
  for (unsigned i = 0; i < reloc_table_num(); ++i)
    if (OF_RELOC_TABLE* t = reloc_table(i)) t->clear();
}

// Group membership is worked out on demand: group_m may not be filled in until the table has
// resolved its group references, so read it through this method rather than directly.
OF_GROUP_TABLE* OF_SECTION::group() {
  section_table_m->resolve_group_refs();
  return group_m;
}

// Sizes are counted in the target's address units, while file contents are counted in octets. With
// 16-bit units, 0x10 units become 0x10 * (16 / 8) = 0x20 octets.
unsigned long OF_SECTION::units_to_octets(unsigned long n) { return n * (unit_size() / 8); }

unsigned long OF_SECTION::dwarf_address(unsigned long offset) {
  return ofile_m->machine_db()->dwarf_address(this, offset);
}


void OF_SECTION::set_direct_write() {
  validate_direct_write();
  direct_write_m = true;
}

// Only warns; the access still goes ahead. Use raw_data_map() to reach the data without this
// check.
void OF_SECTION::validate_initialized() {
  if (!initialized())
    ofile_m->set_error(OFE_WARNING,
                       "accessing the raw data of section \"%s\" which is uninitialized according to its section "
                       "attributes; changes to raw data may be lost",
                       name());
}

// Returns how many of the n bytes fit into the section. With a size of 0x20 octets, writing 0x10
// bytes at 0x18 reports an error and returns 8; an offset of 0x20 or more returns 0, which callers
// take as nothing to write.
unsigned long OF_SECTION::check_raw_data_ABW(unsigned long offset, unsigned long n) {
  unsigned long limit = size_in_octets();
  if (offset + n <= limit) return n;
  ofile_m->set_error(OFE_ILLEGAL, "writing 0x%lx bytes to offset 0x%lx in section \"%s\" exceeds its formatted size (0x%lx)", n,
                     offset, name(), limit);
  return offset >= limit ? 0 : limit - offset;
}

// A direct write bypasses raw_data_m, so the section must have reached the saved state and must
// hold no buffered data that would compete with the bytes in the file.
void OF_SECTION::validate_direct_write() {
  min_state(3);
  if (raw_data_m.has_data())
    ofile_m->set_error(OFE_ILLEGAL, "illegal direct write to raw data for section %s in file %s ", name(), ofile_m->name());
}

// When the output file starts out filled with zeroes, writing zeroes would change nothing, so such
// data can be skipped. Otherwise every write is needed.
bool OF_SECTION::is_write_required(DATA_MAP& data) {
  if (!ofile_m->is_file_zero_init()) return true;
  return !data.contains_all_zeroes();
}

bool OF_SECTION::is_write_required(const unsigned char* data, unsigned long n) {
  if (!ofile_m->is_file_zero_init()) return true;
  for (unsigned long i = 0; i < n; ++i)
    if (data[i]) return true;
  return false;
}

// Stores the contents of data at the given octet offset, either in the buffer or in the output
// file. In the open state the buffer may take any length; from the locked state on, of this
// section or of its object file, the write is cut to the formatted size.
void OF_SECTION::write_to_raw_data(DATA_MAP& data, unsigned long offset) {
  validate_initialized();
  unsigned long n = data.size();
  if (state() > 0) {
    n = check_raw_data_ABW(offset, n);
    // This shortens the caller's own map, so that the bytes that do not fit are gone from it after
    // the call as well.
    data.set_size(static_cast<uint32_t>(n));
  }
  if (n == 0) return;
  data.seek(0);
  if (direct_write_m) {
    // Comes before the validation, so an all-zero block that needs no writing raises no
    // direct-write error either.
    if (!is_write_required(data)) return;
    validate_direct_write();
    FHM_FILE* out = ofile_m->file_handle().file;
    // The position in the file is the sum of three parts: where the object starts in the file,
    // where the section starts in the object, and the offset within the section.
    if (!out || !ofile_m->seek_output(ofile_m->start_offset() + file_offset() + offset)) return;
    if (data.save_data(out, static_cast<uint32_t>(n)) != 0) ofile_m->write_failed(errno);
    return;
  }
  raw_data_m.seek(static_cast<uint32_t>(offset));
  raw_data_m.write(data, static_cast<uint32_t>(n));
}

// Same course as the overload for data maps, but the caller's bytes are left untouched: only the
// local count n is reduced.
void OF_SECTION::write_to_raw_data(const unsigned char* bytes, unsigned long n, unsigned long offset) {
  validate_initialized();
  if (state() > 0) n = check_raw_data_ABW(offset, n);
  if (n == 0) return;
  if (direct_write_m) {
    if (!is_write_required(bytes, n)) return;
    validate_direct_write();
    FHM_FILE* out = ofile_m->file_handle().file;
    if (!out || !ofile_m->seek_output(ofile_m->start_offset() + file_offset() + offset)) return;
    ofile_m->write_output(bytes, n);
    return;
  }
  raw_data_m.seek(static_cast<uint32_t>(offset));
  raw_data_m.write(bytes, static_cast<uint32_t>(n));
}

void OF_SECTION::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  unsigned long relocs = 0;
  for (unsigned i = 0, n = reloc_table_num(); i < n; ++i)
    if (OF_RELOC_TABLE* rt = reloc_table(i)) relocs += rt->relnum();
  t.set_text(0, 0, "Load Address:");
  t.set_text(0, 1, "0x%08lx", load_addr());
  t.set_text(0, 2, "Run Address:");
  t.set_text(0, 3, "0x%08lx", run_addr());
  t.set_text(1, 0, "Size:");
  t.set_text(1, 1, "0x%lx", size());
  t.set_text(1, 2, "Alignment:");
  t.set_text(1, 3, "%ld", static_cast<long>(align()));
  t.set_text(2, 0, "Loaded Onto Device:");
  t.set_text(2, 1, "%s", loaded() ? "Yes" : "No");
  t.set_text(2, 2, "Address Unit Size:");
  t.set_text(2, 3, "%ld bits", static_cast<long>(unit_size()));
  t.set_text(3, 0, "File Offset:");
  t.set_text(3, 1, "0x%08lx", file_offset());
  t.set_text(3, 2, "# Relocs:");
  t.set_text(3, 3, "%ld", static_cast<long>(relocs));
  // What the caller had already put into out is added to t first, because the assignment below
  // replaces out as a whole.
  t.append_rows(out);
  out = t;
}

// ---------------------------------------------------------------- OF_SECTION_TABLE

namespace {
bool purge_in_progress = false;  // one re-entry guard for the whole process
}

OF_SECTION_TABLE::OF_SECTION_TABLE(OBJECT_FILE* ofile) : OF_STATE_MACHINE(ofile, 0) {}

OF_SECTION_TABLE::~OF_SECTION_TABLE() {
  // The derived destructor has already cleared its sections; the placeholder is its own object.
  delete deleted_section_m;
}

// Does no state check, which clear() adds on top. The placeholder may stand in many slots at once,
// so it is skipped here and survives for later deletions; deleting it per slot would free it
// repeatedly.
void OF_SECTION_TABLE::clear_data() {
  for (OF_SECTION*& s : sections_m) {
    if (s && s != deleted_section_m) delete s;
    s = nullptr;
  }
  sections_m.clear();
  translations_m.clear();
  scnnum_m = 0;
  deleted_pending_m = false;
  translated_pending_m = false;
  all_loaded_m = false;
}

// One object stands for every deleted section and is recognised by its address. It is made on
// first use because alloc_section is supplied by the derived class and cannot be called from this
// base constructor.
OF_SECTION* OF_SECTION_TABLE::deleted_section() {
  if (!deleted_section_m) {
    deleted_section_m = alloc_section(0);
    // The placeholder's name is no caller's: a format's limits on names do not apply to it.
    deleted_section_m->OF_SECTION::set_name("__VX_deleted_section");
  }
  return deleted_section_m;
}


// Loads the section on first access. The result can still be null if i is out of range or loading
// leaves the slot empty, and it can be the placeholder, so callers that walk the table check for
// both where it matters.
OF_SECTION* OF_SECTION_TABLE::section(unsigned i) {
  if (i >= scnnum()) return nullptr;
  sections_m.set_min_size(scnnum());
  if (!sections_m[i]) load_section_into_mem(i);
  return sections_m[i];
}

// To find the next section of the same name, pass the index after the last match as start. Deleted
// slots are skipped, since the placeholder has a name of its own.
OF_SECTION* OF_SECTION_TABLE::section_name(const char* name, unsigned start) {
  if (!name) return nullptr;
  for (unsigned i = start; i < scnnum(); ++i) {
    OF_SECTION* s = section(i);
    if (s && !is_deleted(s) && std::strcmp(s->name(), name) == 0) return s;
  }
  return nullptr;
}

OF_SECTION* OF_SECTION_TABLE::section_addr(unsigned long addr, unsigned start) {
  for (unsigned i = start; i < scnnum(); ++i) {
    OF_SECTION* s = section(i);
    if (!s || is_deleted(s) || !s->allocated()) continue;
    unsigned long a = s->run_addr();
    // Comparing the distance with the size avoids computing a + size, which could wrap at the top
    // of the address space. For a section at 0x1000 of size 0x100, 0x10ff matches and 0x1100 does
    // not; an empty section matches nothing.
    if (addr >= a && addr - a < s->size()) return s;
  }
  return nullptr;
}

OF_SECTION* OF_SECTION_TABLE::section_load_addr(unsigned long addr, unsigned start) {
  for (unsigned i = start; i < scnnum(); ++i) {
    OF_SECTION* s = section(i);
    if (!s || is_deleted(s) || !s->allocated()) continue;
    unsigned long a = s->load_addr();
    if (addr >= a && addr - a < s->size()) return s;
  }
  return nullptr;
}

// Unallocated sections take part here, since they occupy the file as well. The extent is the
// number of bytes in the raw data, not size(), so a section that holds no bytes is not found;
// raw_data() also warns about each uninitialized section it passes.
OF_SECTION* OF_SECTION_TABLE::section_offset(unsigned long off, unsigned start) {
  for (unsigned i = start; i < scnnum(); ++i) {
    OF_SECTION* s = section(i);
    if (!s || is_deleted(s)) continue;
    unsigned long a = s->file_offset();
    if (off >= a && off - a < s->raw_data().size()) return s;
  }
  return nullptr;
}

// The new section goes at the end, with its index, its id and its translation all equal to the old
// count.
OF_SECTION* OF_SECTION_TABLE::new_section(const char* name) {
  max_state(0);
  unsigned n = scnnum_m;
  OF_SECTION* s = alloc_section(n);
  sections_m[n] = s;
  translations_m[n] = n;
  if (name) s->set_name(name);
  scnnum_m = n + 1;
  s->raw_data_map().set_endian(ofile_m->machine_endian() == 2 ? 2 : 1);
  // Has to follow set_name, because the test reads the name. Debug sections take no room in target
  // memory and are addressed in octets whatever the machine's unit size.
  if (s->is_dwarf()) {
    s->set_allocated(false);
    s->set_obj_unit_size(8);
  }
  return s;
}

// Destroys the section at once but leaves its slot occupied by the placeholder, so the other
// sections keep their indexes until purge_deleted_sections runs. Deleting the same index again is
// harmless and returns 0; an index past the end returns -1.
int OF_SECTION_TABLE::delete_section(unsigned i) {
  max_state(0);
  if (i >= scnnum_m) return -1;
  OF_SECTION* placeholder = deleted_section();
  OF_SECTION*& entry = sections_m[i];
  if (entry == placeholder) return 0;
  delete entry;
  entry = placeholder;
  deleted_pending_m = true;
  return 0;
}

void OF_SECTION_TABLE::retire_section(unsigned i) {
  max_state(0);
  OF_SECTION* s = section(i);
  // Calling deleted_section() here also creates the placeholder if there was none, which the next
  // assignment relies on.
  if (!s || s == deleted_section()) return;
  sections_m[i] = deleted_section_m;
  deleted_pending_m = true;
  retired_m.keep(s, s->id_m);
}

void OF_SECTION_TABLE::purge_deleted_sections() {
  max_state(0);
  if (!deleted_pending_m) return;
  // deleted_pending_m stays true until the end, so a nested call made while references are being
  // patched gets this far and is turned away here.
  if (purge_in_progress) {
    ofile_m->set_error(OFE_INTERNAL, "recursive call detected to a method that does not support recursive calls");
    return;
  }
  purge_in_progress = true;
  // Sections are loaded by index, so those still only in the file have to be brought in before the
  // indexes change.
  load_all_sections_into_mem();
  // A deleted section is already destroyed; its place holds the marker.
  RECORD_MAP<unsigned long> map;
  // Moves the remaining sections down over the gaps and records old to new indexes. With section 1
  // of 0 to 3 deleted, the map becomes 0 to 0, 1 to NO_INDEX, 2 to 1 and 3 to 2, and k is 3.
  unsigned k = purge_marked(
      sections_m, scnnum_m, [this](unsigned i) { return sections_m[i] == deleted_section_m; },
      [&map](OF_SECTION*, unsigned old) { map[old] = NO_INDEX; },
      [&map](OF_SECTION* s, unsigned old, unsigned now) {
        if (s) s->set_id(now);
        map[old] = now;
      });
  // Must run while scnnum_m still holds the old count, because it walks the translations of all
  // former indexes. patch_section_refs in turn needs the new count to rebuild them.
  update_translations(map);
  scnnum_m = k;
  patch_section_refs();
  deleted_pending_m = false;
  purge_in_progress = false;
}

void OF_SECTION_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(scnnum_m, translations_m, deleted_pending_m, translated_pending_m, all_loaded_m);
  journal.keep_made(deleted_section_m);
  journal.keep_entries(sections_m, retired_m, [this](OF_SECTION* s) {
    if (s != deleted_section_m) retired_m.keep(s, s->id_m);
  });
}

// The calls to section() are made for their side effect of loading. A file that was not read from
// disk returns early and leaves all_loaded_m false.
void OF_SECTION_TABLE::load_all_sections_into_mem() {
  if (!ofile_m->loaded_from_file()) return;
  for (unsigned i = 0; i < scnnum(); ++i) section(i);
  all_loaded_m = true;
}

void OF_SECTION_TABLE::clear() {
  max_state(0);
  clear_data();
}

void OF_SECTION_TABLE::update_translations(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  for (unsigned i = 0; i < scnnum_m; ++i) {
    unsigned long& t = translations_m[i];
    // Applies the new map on top of earlier ones: if a section had already moved from 3 to 2 and
    // the map now sends 2 to 1, the entry for 3 becomes 1. A section once removed stays at
    // NO_INDEX.
    if (t != NO_INDEX) t = t < map.size() ? map[t] : NO_INDEX;
  }
  translated_pending_m = true;
}

// Passes the pending renumbering to the holders of section indexes outside this table, then resets
// it. The reset must come last, because both updates work from the old-to-new translations.
void OF_SECTION_TABLE::patch_section_refs() {
  max_state(1);
  if (!translated_pending_m) return;
  if (ofile_m->build_attributes_exist())
    if (OF_BUILD_ATTR_TABLE* ba = ofile_m->build_attributes()) ba->update_section_refs(translations_m);
  ofile_m->machine_db()->of_update_section_refs(this);
  // Clearing first drops the entries beyond the new count; the loop then makes each remaining
  // index translate to itself.
  translations_m.clear();
  for (unsigned i = 0; i < scnnum_m; ++i) translations_m[i] = i;
  translated_pending_m = false;
}

void OF_SECTION_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_col_width(1, 25);
  t.set_col_align(0, 2);
  t.set_col_align(4, 2);
  t.set_col_align(5, 2);
  t.set_col_align(6, 1);
  static const char* const heads[] = {"id", "name", "load addr", "run addr", "size", "align", "alloc"};
  static const char* const rules[] = {"--", "----", "---------", "--------", "----", "-----", "-----"};
  for (int c = 0; c < 7; ++c) {
    t.set_text(0, c, "%s", heads[c]);
    t.set_text(1, c, "%s", rules[c]);
  }
  int row = 2;
  // Rows 0 and 1 hold the headings, so section i is on row i + 2. The row advances even for a
  // section that could not be loaded.
  for (unsigned i = 0; i < scnnum(); ++i, ++row) {
    OF_SECTION* s = section(i);
    if (!s) continue;
    t.set_text(row, 0, "%lu", s->sh_id());
    t.set_text(row, 1, "%s", s->name()[0] ? s->name() : "(no name)");
    t.set_text(row, 2, "0x%08lx", s->load_addr());
    t.set_text(row, 3, "0x%08lx", s->run_addr());
    t.set_text(row, 4, "0x%lx", s->size());
    t.set_text(row, 5, "%lu", s->align());
    t.set_text(row, 6, "%s", s->allocated() ? "Y" : "N");
  }
  t.append_cols(out);
  out = t;
}

int OF_SECTION_TABLE::save_text(FHM_FILE* file) {
  if (scnnum() == 0) return 0;
  FILE* fp = file->fp();
  if (ofile_m->disp_flag("sections")) {
    std::fputs("\n Section Information\n\n", fp);
    if (ofile_m->verbose_save_text()) {
      for (unsigned i = 0; i < scnnum(); ++i) {
        OF_SECTION* s = section(i);
        if (!s) continue;
        std::fprintf(fp, "    <%ld> \"%s\"\n", static_cast<long>(s->sh_id()), s->name()[0] ? s->name() : "(no name)");
        TEXT_TABLE t;
        s->generate_text_info(t);
        t.set_indent(7);
        t.set_padding(2);
        t.print(file->fp());
        std::fputs("\n", file->fp());
      }
    } else {
      TEXT_TABLE t;
      generate_text_info(t);
      t.print(file->fp());
    }
  }
  if (ofile_m->disp_flag("rawdata")) {
    for (unsigned i = 0; i < scnnum(); ++i) {
      OF_SECTION* s = section(i);
      // Tests initialized() first and reads through raw_data_map(), so the dump causes no
      // warnings, and a section without bytes gets no heading.
      if (!s || !s->initialized() || s->raw_data_map().size() == 0) continue;
      std::fprintf(file->fp(), "\n Raw Data for Section \"%s\"\n\n", s->name());
      DATA_MAP& d = s->raw_data_map();
      d.seek(0);
      d.save_text(file->fp(), d.size());
    }
  }
  if (ofile_m->disp_flag("relocs")) {
    // Tables that relocate no section are listed under the null section, by their own names.
    OF_SECTION* null_section = section(0);
    for (unsigned j = 0; j < loose_reloc_table_num(); ++j) {
      OF_RELOC_TABLE* rt = loose_reloc_table(j);
      if (!rt) continue;
      std::fprintf(file->fp(), "\n Relocation Table in Section %lu (\"%s\")\n\n",
                   null_section ? null_section->sh_id() : 0ul, rt->section_name());
      rt->save_text(file);
    }
    for (unsigned i = 0; i < scnnum(); ++i) {
      OF_SECTION* s = section(i);
      if (!s) continue;
      unsigned n = s->reloc_table_num();
      // Tables are numbered from 1 in the heading, so the first of two appears as 1/2. A missing
      // table is skipped but still counts in the total.
      for (unsigned j = 0; j < n; ++j) {
        OF_RELOC_TABLE* rt = s->reloc_table(j);
        if (!rt) continue;
        std::fprintf(file->fp(), "\n Relocation Table %ld/%ld for Section %lu (\"%s\")\n\n", static_cast<long>(j + 1),
                     static_cast<long>(n), s->sh_id(), s->name());
        rt->save_text(file);
      }
    }
  }
  return 0;
}

}  // namespace OFE
