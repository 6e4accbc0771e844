/*
 * Reads, edits and writes back the two ELF symbol version tables: the versions a file defines and
 * those it needs from other files. The constructors follow the section's linked records and turn
 * them into entry objects, which the edits then change or mark as deleted. Moving to state 1
 * purges the marked entries, recomputes counts and links, and writes the records out again. Edits
 * call max_state(0) first, because the records are written only when the state is below 1. Both
 * tables take new version indexes from one counter kept by the file, so the two must be loaded
 * before an index is handed out.
 */
#include "objfile/OBJEDIT04/ver_tables.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

namespace {


// Walks one chain of records in a section: each position must hold a whole record inside the
// data and be visited once. Reports the first fault and answers false.
class CHAIN_WALK {
 public:
  // One object serves one chain, since the set of visited offsets lives as long as the object
  // does.
  CHAIN_WALK(ELF_FILE* ef, ELF_SECTION* s, const char* what) : ef_m(ef), s_m(s), what_m(what) {}
  bool visit(uint64_t pos, uint32_t record_size, uint32_t data_size) {
    // The sum is done in 64 bits. In 32 bits, offset 0xfffffff8 plus a 20-byte record would wrap
    // to 12 and pass the test.
    if (pos + record_size > data_size) {
      ef_m->set_error(OFE_ILLEGAL, "%s record at offset 0x%llx lies outside the \"%s\" section", what_m,
                      static_cast<unsigned long long>(pos), s_m->name());
      return false;
    }
    // A failed insert means this offset was visited before. As no offset can come twice, a chain
    // in a finite section must end.
    if (!seen_m.insert(pos).second) {
      ef_m->set_error(OFE_ILLEGAL, "%s chain of the \"%s\" section loops back to offset 0x%llx", what_m, s_m->name(),
                      static_cast<unsigned long long>(pos));
      return false;
    }
    return true;
  }

 private:
  ELF_FILE* ef_m;
  ELF_SECTION* s_m;
  const char* what_m;
  std::set<uint64_t> seen_m;
};

// Label and value pairs laid out left to right, `pairs` pairs a row.
class PAIR_ROWS {
 public:
  // Cells are numbered across the whole table, four to a row, so two pairs fill a row: cell 6 is
  // row 1, column 2. A start row of 3 begins at cell 12.
  PAIR_ROWS(TEXT_TABLE& t, int row = 0) : t_m(t), cell_m(row * 4) {}
  template <class... A>
  void put(const char* label, const char* fmt, A... args) {
    t_m.set_text(cell_m / 4, cell_m % 4, "%s", label);
    ++cell_m;
    t_m.set_text(cell_m / 4, cell_m % 4, fmt, args...);
    ++cell_m;
  }
  void new_row() { cell_m = (cell_m + 3) / 4 * 4; }
  int row() const { return (cell_m + 3) / 4; }

 private:
  TEXT_TABLE& t_m;
  int cell_m;
};

void setup(TEXT_TABLE& t, int wide_cols) {
  t.set_indent(7);
  t.set_padding(2);
  for (int c = 0; c < wide_cols; ++c) t.set_col_width(c, 15);
}

// The section named by sh_link of s, making and linking ".dynstr" when s has none.
ELF_STRING_TABLE* linked_strings(ELF_SECTION* s, OF_STATE_MACHINE* table, bool create) {
  ELF_FILE* ef = s->efile();
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  // The result is dropped. The call is made for its effect on the file, and sh_link is read afresh
  // below so that a link set by it is seen.
  if (create && s->sh_link() == 0 && s->in_dynamic_db() && ef->has_dynamic_db()) ef->dynamic_db()->string_table();
  if (create && s->sh_link() == 0 && !(s->in_dynamic_db() && ef->has_dynamic_db())) {
    // An existing ".dynstr" is reused. A new one is made only when the lookup finds none, and the
    // table's state is lowered just in that case.
    OF_SECTION* strsec = st->section_name(".dynstr", 0);
    if (!strsec) {
      table->max_state(0);
      strsec = st->new_section(".dynstr");
    }
    if (strsec) s->section_header().sh_link = static_cast<Elf32_Word>(strsec->id());
  }
  uint32_t link = s->sh_link();
  // Link 0 and a link at or beyond the section count both give null, so a bad sh_link from a file
  // never reaches the section lookup.
  ELF_SECTION* t = link != 0 && link < st->scnnum() ? st->elf_section(link) : nullptr;
  return t ? t->string_table_api() : nullptr;
}

// Turns a missing table or a failed lookup into an empty text, so load can go on with the record
// and needs no null check of its own.
const char* string_at(ELF_STRING_TABLE* st, unsigned long offset) {
  const char* s = st ? st->get_string(offset) : nullptr;
  return s ? s : "";
}

// Keeps the counter one above the highest index seen: index 5 with counter 3 moves it to 6, while
// index 2 leaves it alone.
void raise_counter(ELF_FILE* ef, unsigned index) {
  if (index >= ef->version_counter()) ef->set_version_counter(static_cast<uint16_t>(index + 1));
}

// `lowest`: 1 for a definition (the first of a file is its own, index 1), 2 for a needed version
// (index 1 is every unversioned global symbol's).
uint16_t take_counter(ELF_FILE* ef, uint16_t lowest) {
  // An index handed out must be free in both tables: both are read first.
  ef->load_version_tables();
  // With a counter of 1 and a lowest of 2, this returns 2 and leaves 3. Taking an index moves the
  // counter up, so deleting an entry does not bring its index back into use.
  uint16_t v = std::max(ef->version_counter(), lowest);
  ef->set_version_counter(static_cast<uint16_t>(v + 1));
  return v;
}

}  // namespace

// The standard ELF hash. The name must not be null, and its bytes are read as unsigned so that
// those above 0x7f add a positive amount. For "ab", h goes from 0x61 to 0x610 + 0x62 = 0x672.
unsigned long ver_elf_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h << 4) + *p;
    // The top four bits are folded into bits 4 to 7 and then cleared, so the result fits in 28
    // bits: 0x10000005 becomes 0x15.
    uint32_t g = h & 0xf0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// ================================================================ definitions

const char* ELF_VERDEF::vd_flag_name(unsigned flag) {
  // The buffer is shared by all calls, so the text for an unlisted flag lasts until the next such
  // call. The whole value is compared, hence callers pass one bit at a time: 3 would give
  // "VER_FLG_0x0003", not two names.
  static char buf[24];
  if (flag == VER_FLG_BASE) return "VER_FLG_BASE";
  if (flag == VER_FLG_WEAK) return "VER_FLG_WEAK";
  std::snprintf(buf, sizeof buf, "VER_FLG_0x%04hx", static_cast<unsigned short>(flag));
  return buf;
}

const char* ELF_VERDEF::vd_version_name(unsigned version) {
  // This buffer is separate from the one for flags, so a version name and a flag name can be held
  // together. Version 2 gives "VER_DEF_0x0002".
  static char buf[24];
  if (version == 0) return "VER_DEF_NONE";
  if (version == 1) return "VER_DEF_CURRENT";
  std::snprintf(buf, sizeof buf, "VER_DEF_0x%04hx", static_cast<unsigned short>(version));
  return buf;
}

// The id is the entry's position in the table's list, and a purge renumbers it.
ELF_VERDEF::ELF_VERDEF(ELF_VERDEF_TABLE* table, unsigned long id) : table_m(table), id_m(id) {}

void ELF_VERDEF::set_version(unsigned v) {
  table_m->max_state(0);
  record_m.vd_version = static_cast<uint16_t>(v);
}
void ELF_VERDEF::set_ndx(unsigned n) {
  table_m->max_state(0);
  record_m.vd_ndx = static_cast<uint16_t>(n);
}
// A hash set here lasts until the first name is added or deleted, as both recompute it.
void ELF_VERDEF::set_hash(unsigned long h) {
  table_m->max_state(0);
  record_m.vd_hash = static_cast<uint32_t>(h);
}

// Returns the position of the new name. Names and their string table offsets are parallel vectors
// and must grow and shrink together; offset 0 stands until load or the writing step fills it in.
unsigned long ELF_VERDEF::add_name(const char* s) {
  table_m->max_state(0);
  names_m.emplace_back(s ? s : "(null)");
  name_offsets_m.push_back(0);
  // The hash belongs to the first name, which is the version's own; later names do not affect it.
  // As load adds names through here too, the computed hash replaces the one read from the record.
  if (names_m.size() == 1) record_m.vd_hash = static_cast<uint32_t>(ver_elf_hash(names_m[0].c_str()));
  return names_m.size() - 1;
}

void ELF_VERDEF::delete_name(unsigned long i) {
  table_m->max_state(0);
  if (i >= names_m.size()) return;
  names_m.erase(names_m.begin() + static_cast<long>(i));
  name_offsets_m.erase(name_offsets_m.begin() + static_cast<long>(i));
  // The next name has moved up to be the version's own, so the hash must follow it.
  if (i == 0) record_m.vd_hash = names_m.empty() ? 0 : static_cast<uint32_t>(ver_elf_hash(names_m[0].c_str()));
}

void ELF_VERDEF_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(deleted_m, cleared_m, made_base_m);
  journal.keep_entries(entries_m, retired_m, [this](ELF_VERDEF* d) { retired_m.keep(d, d->id_m); });
  // The list holds pointers, so keeping it alone would not cover changes made inside an entry. The
  // fields of each entry are therefore kept as well.
  for (ELF_VERDEF* d : entries_m) journal.keep(d->record_m, d->names_m, d->name_offsets_m, d->id_m);
}

ELF_VERDEF_TABLE::ELF_VERDEF_TABLE(ELF_SECTION* section) : OF_STATE_MACHINE(section->efile(), 0), section_m(section) {
  load();
  clear_changed();  // reading the file's entries is no edit
}

ELF_VERDEF_TABLE::~ELF_VERDEF_TABLE() {
  // Purge and clear hand the entries they take off the list to retired_m, so only those still
  // listed are deleted here.
  for (ELF_VERDEF* d : entries_m) delete d;
}

ELF_FILE* ELF_VERDEF_TABLE::efile() const { return section_m->efile(); }

// Takes no index and does not lower the state, which suits load: there the index comes from the
// record. Callers that want a new version use new_verdef.
ELF_VERDEF* ELF_VERDEF_TABLE::append_verdef() {
  ELF_VERDEF* d = new ELF_VERDEF(this, entries_m.size());
  d->record_m.vd_version = 1;
  entries_m.push_back(d);
  return d;
}

unsigned long ELF_VERDEF_TABLE::live_verdefs() const {
  unsigned long left = 0;
  for (size_t i = 0; i < entries_m.size(); ++i) left += !deleted_m.marked(static_cast<unsigned>(i));
  return left;
}

ELF_VERDEF* ELF_VERDEF_TABLE::new_verdef() {
  max_state(0);
  // A table whose every entry is gone, or goes at the next purge, is one without any: the file's
  // own definition comes first again, the one deleted with the others taken back (the table holds
  // one definition of index 1), or a new one.
  if (live_verdefs() == 0) {
    ELF_FILE* ef = efile();
    // Loaded first: no index of the other table is taken for it.
    ef->load_version_tables();
    // Reserves index 1 for the file's own definition. In a file without versions the counter
    // becomes 2, and the caller's definition below gets 2 and leaves 3.
    raise_counter(ef, VER_NDX_GLOBAL);
    ELF_VERDEF* base = nullptr;
    for (size_t i = 0; i < entries_m.size() && !base; ++i)
      if ((entries_m[i]->record_m.vd_flags & VER_FLG_BASE) && (entries_m[i]->record_m.vd_ndx & 0x7fffu) == VER_NDX_GLOBAL) {
        // Taking back the marked entry keeps its names and record, and avoids a second definition
        // with index 1.
        deleted_m.unmark(static_cast<unsigned>(i));
        base = entries_m[i];
      }
    if (!base) {
      base = append_verdef();
      base->record_m.vd_flags = VER_FLG_BASE;
      base->record_m.vd_ndx = VER_NDX_GLOBAL;
      // The shared object's own name is preferred. Without one the file name is used with its
      // directories cut off: "out/libx.so" gives "libx.so". When there is no slash, npos + 1 is 0
      // and the whole name stays.
      std::string name = ef->has_dynamic_db() ? ef->dynamic_db()->soname() : "";
      if (name.empty()) {
        name = ef->name();
        name = name.substr(name.find_last_of('/') + 1);
      }
      base->add_name(name.c_str());
    }
    // Remembered, whether made or taken back, so that delete_verdef can remove it along with the
    // caller's last version.
    made_base_m = base;
  }
  // The caller gets this entry and not the file's own, so the first call on an empty table adds
  // two.
  ELF_VERDEF* d = append_verdef();
  d->record_m.vd_ndx = take_counter(efile(), VER_NDX_GLOBAL);
  return d;
}

void ELF_VERDEF_TABLE::delete_verdef(unsigned long i) {
  max_state(0);
  if (i >= entries_m.size()) return;
  // The entry is just marked and stays in the list until the purge, so the positions of the others
  // still hold while a caller deletes several.
  deleted_m.mark(static_cast<unsigned>(i));
  // The file's own definition made for the caller's goes with the last of them: a table of no
  // version but the file's own is none, and the file is saved without it, as it came.
  const auto base = std::find(entries_m.begin(), entries_m.end(), made_base_m);
  // made_base_m may be null or point to an entry already taken off the list, so it is used only
  // after being found there.
  if (base == entries_m.end()) return;
  const unsigned b = static_cast<unsigned>(base - entries_m.begin());
  // With the file's own definition and one other, deleting the other leaves a live count of 1, and
  // the file's own is marked too. With two others, the count is 2 and it stays.
  if (!deleted_m.marked(b) && live_verdefs() == 1) deleted_m.mark(b);
}

void ELF_VERDEF_TABLE::purge_deleted_verdefs() {
  max_state(0);
  // Dropped even when nothing is marked. Since the marked entries leave the list as well,
  // deleted_versions has to be asked before a purge, not after it.
  cleared_m.clear();
  if (!deleted_m.pending()) return;
  // The first callback retires an entry that goes, the second gives one that stays its new
  // position: with entry 1 of three removed, entry 2 gets id 1.
  purge_marked(
      entries_m, static_cast<unsigned>(entries_m.size()), deleted_m,
      [this](ELF_VERDEF*& d, unsigned) { retired_m.keep(d, d->id_m); },
      [](ELF_VERDEF* d, unsigned, unsigned now) { d->id_m = now; });
}

void ELF_VERDEF_TABLE::deleted_versions(std::map<unsigned, std::string>& out) const {
  // An index a definition left holds (the file's own, made again after a clear took the one
  // before) is not lost.
  std::set<unsigned> held;
  for (size_t i = 0; i < entries_m.size(); ++i)
    if (!deleted_m.marked(static_cast<unsigned>(i))) held.insert(entries_m[i]->record_m.vd_ndx & 0x7fffu);
  // The insert leaves a name already in the map alone, whereas the loop below assigns. For an
  // index found in both, the name of the marked entry wins over that of the cleared one.
  for (const auto& c : cleared_m)
    if (!held.count(c.first)) out.insert(c);
  for (size_t i = 0; i < entries_m.size(); ++i) {
    const unsigned ndx = entries_m[i]->record_m.vd_ndx & 0x7fffu;
    if (deleted_m.marked(static_cast<unsigned>(i)) && !held.count(ndx))
      out[ndx] = entries_m[i]->names_m.empty() ? "" : entries_m[i]->names_m[0];
  }
}

ELF_VERDEF* ELF_VERDEF_TABLE::verdef_ndx(unsigned v) const {
  // Bit 15 (hidden) aside: a hidden local or global index is no definition's either.
  v &= 0xffff;
  // Tested before bit 15 is removed, because a reserved value such as 0xff01 would otherwise turn
  // into the ordinary index 0x7f01. By contrast 0x8003 passes and is looked up as 3.
  if (v >= 0xff00) return nullptr;
  v &= 0x7fff;
  if (v <= 1) return nullptr;
  // Entries marked for deletion are still found until the purge.
  for (ELF_VERDEF* d : entries_m)
    if (d->record_m.vd_ndx == v) return d;
  return nullptr;
}

void ELF_VERDEF_TABLE::clear() {
  max_state(0);
  section_m->raw_data_map().clear();
  // The marks are positions in a list that is about to be emptied, and would otherwise apply to
  // entries added later.
  deleted_m.clear();
  for (ELF_VERDEF* d : entries_m) {
    // The names are noted before the list goes, including those of entries already marked, so
    // deleted_versions can still report them.
    cleared_m[d->record_m.vd_ndx & 0x7fffu] = d->names_m.empty() ? "" : d->names_m[0];
    retired_m.keep(d, d->id_m);
  }
  entries_m.clear();
}

void ELF_VERDEF_TABLE::create_string_table() { linked_strings(section_m, this, true); }

// Asking is enough to create the string section when none is linked, so code that wants no such
// side effect must not call this.
ELF_STRING_TABLE* ELF_VERDEF_TABLE::string_table() { return linked_strings(section_m, this, true); }

void ELF_VERDEF_TABLE::load() {
  ELF_FILE* ef = efile();
  // A section made in memory has no records to read, and its table starts out empty.
  if (!ef->loaded_from_file()) return;
  DATA_MAP& data = section_m->raw_data();
  uint32_t size = data.size();
  bool swap = ef->swap_control_data();
  ELF_STRING_TABLE* strings = nullptr;
  CHAIN_WALK defs(ef, section_m, "version definition");
  uint32_t p = 0;
  // The size does not change in the loop. It guards against an empty section, and the walk ends at
  // a zero vd_next or at a fault.
  while (size != 0) {
    // After a fault the entries read so far stay in the table; the error is set on the file.
    if (!defs.visit(p, ELF32_VERDEF_SIZE, size)) return;
    ELF_VERDEF* d = append_verdef();
    data.seek(static_cast<uint32_t>(p));
    read_Elf32_Verdef(data, d->record_m, swap);
    // Moves the counter past the indexes in use, so that a new definition cannot repeat one.
    raise_counter(ef, d->record_m.vd_ndx);
    if (d->record_m.vd_cnt != 0) {
      // Fetched at the first definition with names, because string_table may add a section to a
      // file that needs none.
      if (!strings) strings = string_table();
      CHAIN_WALK aux(ef, section_m, "version definition auxiliary");
      uint32_t q = p + d->record_m.vd_aux;  // offsets are relative and wrap like the data positions
      // The names are followed by their links until a zero vda_next. vd_cnt tells only whether
      // there are any.
      for (;;) {
        if (!aux.visit(q, ELF32_VERDAUX_SIZE, size)) return;
        Elf32_Verdaux a;
        data.seek(static_cast<uint32_t>(q));
        read_Elf32_Verdaux(data, a, swap);
        // add_name grows the offsets before its result is used as the position, so the slot
        // exists. The file's offset is kept there for keep_string at writing time.
        d->name_offsets_m[d->add_name(string_at(strings, a.vda_name))] = a.vda_name;
        if (a.vda_next == 0) break;
        q += a.vda_next;
      }
    }
    if (d->record_m.vd_next == 0) break;
    // vd_next and vd_aux both count from the start of the definition, while vda_next counts from
    // the auxiliary record that holds it.
    p += d->record_m.vd_next;
  }
}

void ELF_VERDEF_TABLE::lock_verdef_table() {
  max_state(0);
  // Must come before the layout: vd_next and sh_info below depend on the final list.
  purge_deleted_verdefs();
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  data.clear();
  // An empty table asks for no strings, which keeps a ".dynstr" from being created for nothing.
  ELF_STRING_TABLE* strings = entries_m.empty() ? nullptr : string_table();
  bool swap = efile()->swap_control_data();
  for (size_t i = 0; i < entries_m.size(); ++i) {
    ELF_VERDEF* d = entries_m[i];
    uint32_t n = static_cast<uint32_t>(d->names_m.size());
    d->record_m.vd_cnt = static_cast<uint16_t>(n);
    d->record_m.vd_aux = n ? uint32_t(ELF32_VERDEF_SIZE) : 0u;
    // Each definition is followed directly by its names. With records of 20 and 8 bytes, two names
    // give vd_aux 20 and vd_next 20 + 2 * 8 = 36. The last entry gets 0, which ends the chain on
    // reading.
    d->record_m.vd_next = i + 1 < entries_m.size() ? ELF32_VERDEF_SIZE + ELF32_VERDAUX_SIZE * n : 0;
    write_Elf32_Verdef(data, d->record_m, swap);
    for (uint32_t j = 0; j < n; ++j) {
      Elf32_Verdaux a{};
      // The old offset goes in with the text, and the offset that comes back is stored for the
      // next write.
      a.vda_name = strings ? static_cast<uint32_t>(strings->keep_string(d->name_offsets_m[j], d->names_m[j].c_str())) : 0;
      d->name_offsets_m[j] = a.vda_name;
      a.vda_next = j + 1 < n ? uint32_t(ELF32_VERDAUX_SIZE) : 0u;
      write_Elf32_Verdaux(data, a, swap);
    }
  }
  // The section header counts the entries (readers walk that many).
  section_m->section_header().sh_info = static_cast<Elf32_Word>(entries_m.size());
}

// State 1 means that the section data matches the entries. A table already there is not written
// again.
int ELF_VERDEF_TABLE::progress_to_state(int target) {
  if (state() < target && target == 1) lock_verdef_table();
  return 0;
}

// Nothing is undone, because the entries stay in memory and the data is built from them again on
// the next move to state 1.
int ELF_VERDEF_TABLE::revert_to_state(int) { return 0; }

int ELF_VERDEF_TABLE::save_xml(XMLGEN& xml) {
  if (entries_m.empty()) return 0;
  xml.tag_begin(xml_tag(XT_VERDEF_TABLE));
  for (ELF_VERDEF* d : entries_m) {
    const Elf32_Verdef& r = d->record_m;
    xml.tag_begin(xml_tag(XT_ELF32_VERDEF));
    xml.tag_value(xml_tag(XT_VD_VERSION), ELF_VERDEF::vd_version_name(r.vd_version));
    xml.tag_value(xml_tag(XT_VD_NDX), static_cast<unsigned long>(r.vd_ndx));
    // Uses the current number of names, since vd_cnt in the record is brought up to date only when
    // the table is written.
    xml.tag_value(xml_tag(XT_VD_CNT), d->namenum());
    xml.tag_value(xml_tag(XT_VD_HASH), static_cast<unsigned long>(r.vd_hash));
    if (r.vd_flags) {
      xml.tag_begin(xml_tag(XT_VD_FLAGS));
      // Splits the flags into single bits, the form vd_flag_name expects: flags of 3 give two
      // elements. With no flags, an empty element is written instead.
      for (int b = 0; b < 16; ++b)
        if (r.vd_flags & (1u << b)) xml.tag_value(xml_tag(XT_VD_FLAGS_FLAG), ELF_VERDEF::vd_flag_name(1u << b));
      xml.tag_end(xml_tag(XT_VD_FLAGS));
    } else {
      xml.tag_value(xml_tag(XT_VD_FLAGS), "");
    }
    for (unsigned long j = 0; j < d->namenum(); ++j) {
      xml.tag_begin(xml_tag(XT_ELF32_VERDAUX));
      xml.tag_value(xml_tag(XT_VDA_NAME), d->name(j));
      xml.tag_end(xml_tag(XT_ELF32_VERDAUX));
    }
    xml.tag_end(xml_tag(XT_ELF32_VERDEF));
  }
  xml.tag_end(xml_tag(XT_VERDEF_TABLE));
  return 0;
}

int ELF_VERDEF_TABLE::save_text(FILE* stream) {
  if (entries_m.empty()) return 0;
  std::fprintf(stream, "\n Version Definition Records in \"%s\"\n\n", section_m->name());
  for (ELF_VERDEF* d : entries_m) {
    const Elf32_Verdef& r = d->record_m;
    std::fprintf(stream, "    <%ld>\n", static_cast<long>(d->id()));
    TEXT_TABLE t;
    setup(t, 1);
    PAIR_ROWS rows(t);
    rows.put("Version:", "%s", ELF_VERDEF::vd_version_name(r.vd_version));
    rows.put("Index:", "%hd", static_cast<short>(r.vd_ndx));
    rows.put("Hash Value:", "%ld", static_cast<long>(r.vd_hash));
    rows.put("# Aux Entries:", "%ld", static_cast<long>(d->namenum()));
    rows.put("Flags:", "0x%04hx", static_cast<unsigned short>(r.vd_flags));
    // The five pairs above fill ten cells, so the first flag lands in row 2, column 2, right
    // beside "Flags:".
    for (int b = 0; b < 16; ++b)
      if (r.vd_flags & (1u << b)) rows.put("Flag:", "%s", ELF_VERDEF::vd_flag_name(1u << b));
    t.print(stream);
    std::fprintf(stream, "\n");
    TEXT_TABLE names;
    setup(names, 1);
    for (unsigned long j = 0; j < d->namenum(); ++j) {
      int row = static_cast<int>(j);
      names.set_text(row, 0, "Version Name %ld:", static_cast<long>(j));
      names.set_text(row, 1, "%s", d->name(j));
      // The first name is the version's own, the one the hash is made from.
      if (j == 0) names.set_text(row, 2, "(default)");
    }
    names.print(stream);
    std::fprintf(stream, "\n");
  }
  return 0;
}

// ================================================================ needs

const char* ELF_VNDEP::vna_flag_name(unsigned flag) { return ELF_VERDEF::vd_flag_name(flag); }

const char* ELF_VERNEED::vn_version_name(unsigned version) {
  static char buf[24];
  if (version == 0) return "VER_DEF_NONE";
  if (version == 1) return "VER_DEF_CURRENT";
  std::snprintf(buf, sizeof buf, "VER_DEF_0x%04hx", static_cast<unsigned short>(version));
  return buf;
}

ELF_VNDEP::ELF_VNDEP(ELF_VERNEED* verneed, unsigned long id) : verneed_m(verneed), id_m(id) {}
ELF_VERNEED_TABLE* ELF_VNDEP::verneed_table() const { return verneed_m->verneed_table(); }
ELF_FILE* ELF_VNDEP::efile() const { return verneed_table()->efile(); }

void ELF_VNDEP::set_hash(unsigned long h) {
  verneed_table()->max_state(0);
  record_m.vna_hash = static_cast<uint32_t>(h);
}
void ELF_VNDEP::set_other(unsigned v) {
  verneed_table()->max_state(0);
  record_m.vna_other = static_cast<uint16_t>(v);
}
void ELF_VNDEP::set_name(const char* s) {
  verneed_table()->max_state(0);
  name_m = s ? s : "";
  // Keeps the hash in step with the name, also during load, where it replaces the value just read
  // from the record.
  record_m.vna_hash = static_cast<uint32_t>(ver_elf_hash(name_m.c_str()));
}

ELF_VERNEED::ELF_VERNEED(ELF_VERNEED_TABLE* table, unsigned long id) : table_m(table), id_m(id) {}

ELF_VERNEED::~ELF_VERNEED() {
  for (ELF_VNDEP* v : deps_m) delete v;
  // Versions removed one by one are still owned here, because deleted_versions reads their names
  // and indexes.
  for (ELF_VNDEP* v : removed_m) delete v;
}

void ELF_VERNEED::set_version(unsigned v) {
  table_m->max_state(0);
  record_m.vn_version = static_cast<uint16_t>(v);
}
void ELF_VERNEED::set_file(const char* s) {
  table_m->max_state(0);
  file_m = s ? s : "";
}

// Leaves the index at its initial value: load reads it from the record, and new_vndep takes one
// from the counter.
ELF_VNDEP* ELF_VERNEED::append_vndep() {
  ELF_VNDEP* v = new ELF_VNDEP(this, deps_m.size());
  deps_m.push_back(v);
  return v;
}

ELF_VNDEP* ELF_VERNEED::new_vndep() {
  table_m->max_state(0);
  ELF_VNDEP* v = append_vndep();
  v->record_m.vna_other = take_counter(table_m->efile(), 2);
  return v;
}

void ELF_VERNEED::delete_vndep(unsigned long i) {
  table_m->max_state(0);
  if (i >= deps_m.size()) return;
  // Unlike whole entries, a needed version leaves its list at once. It moves to removed_m so that
  // it can still be reported.
  removed_m.push_back(deps_m[i]);
  deps_m.erase(deps_m.begin() + static_cast<long>(i));
  // Ids must equal positions: after removing 1 from 0, 1, 2, the version that had id 2 gets 1.
  for (size_t j = i; j < deps_m.size(); ++j) deps_m[j]->id_m = j;
}

void ELF_VERNEED_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(deleted_m, cleared_m);
  journal.keep_entries(entries_m, retired_m, [this](ELF_VERNEED* n) { retired_m.keep(n, n->id_m); });
  // Two levels are kept, since each entry owns a list of versions whose fields can change without
  // the entry itself changing.
  for (ELF_VERNEED* n : entries_m) {
    journal.keep(n->deps_m, n->removed_m, n->file_m, n->record_m, n->id_m);
    for (ELF_VNDEP* v : n->deps_m) journal.keep(v->record_m, v->name_m, v->id_m);
  }
}

ELF_VERNEED_TABLE::ELF_VERNEED_TABLE(ELF_SECTION* section)
    : OF_STATE_MACHINE(section->efile(), 0), section_m(section) {
  load();
  clear_changed();  // reading the file's entries is no edit
}

ELF_VERNEED_TABLE::~ELF_VERNEED_TABLE() {
  for (ELF_VERNEED* n : entries_m) delete n;
}

ELF_FILE* ELF_VERNEED_TABLE::efile() const { return section_m->efile(); }

ELF_VERNEED* ELF_VERNEED_TABLE::new_verneed() {
  max_state(0);
  // No index is taken here. An entry stands for a file, and the indexes belong to the versions
  // added beneath it.
  ELF_VERNEED* n = new ELF_VERNEED(this, entries_m.size());
  n->record_m.vn_version = 1;
  entries_m.push_back(n);
  return n;
}

void ELF_VERNEED_TABLE::delete_verneed(unsigned long i) {
  max_state(0);
  if (i >= entries_m.size()) return;
  // The entry and its versions stay reachable until the purge, so vndep_other can still return one
  // of them.
  deleted_m.mark(static_cast<unsigned>(i));
}

void ELF_VERNEED_TABLE::purge_deleted_verneeds() {
  max_state(0);
  cleared_m.clear();
  if (!deleted_m.pending()) return;
  purge_marked(
      entries_m, static_cast<unsigned>(entries_m.size()), deleted_m,
      [this](ELF_VERNEED*& d, unsigned) { retired_m.keep(d, d->id_m); },
      [](ELF_VERNEED* d, unsigned, unsigned now) { d->id_m = now; });
}

void ELF_VERNEED_TABLE::deleted_versions(std::map<unsigned, std::string>& out) const {
  std::set<unsigned> left;
  // Gathers the indexes still in use, so one that was removed in one place but is held by a live
  // version elsewhere is not reported as lost.
  for (size_t i = 0; i < entries_m.size(); ++i)
    if (!deleted_m.marked(static_cast<unsigned>(i)))
      for (ELF_VNDEP* d : entries_m[i]->deps_m) left.insert(d->record_m.vna_other & 0x7fffu);
  auto note = [&](const ELF_VNDEP* d) {
    unsigned v = d->record_m.vna_other & 0x7fffu;
    if (!left.count(v)) out[v] = d->name_m;
  };
  for (const auto& c : cleared_m)
    if (!left.count(c.first)) out.insert(c);
  for (size_t i = 0; i < entries_m.size(); ++i) {
    // Removed versions count even when their entry stays. The current versions of an entry count
    // only when the entry itself is marked.
    for (ELF_VNDEP* d : entries_m[i]->removed_m) note(d);
    if (deleted_m.marked(static_cast<unsigned>(i)))
      for (ELF_VNDEP* d : entries_m[i]->deps_m) note(d);
  }
}

// Applies the same index rules as verdef_ndx: the reserved range first, then bit 15, then indexes
// 0 and 1. Versions moved to removed_m are not searched.
ELF_VNDEP* ELF_VERNEED_TABLE::vndep_other(unsigned v) const {
  v &= 0xffff;
  if (v >= 0xff00) return nullptr;
  v &= 0x7fff;
  if (v <= 1) return nullptr;
  for (ELF_VERNEED* n : entries_m)
    for (ELF_VNDEP* d : n->deps_m)
      if (d->record_m.vna_other == v) return d;
  return nullptr;
}

void ELF_VERNEED_TABLE::clear() {
  max_state(0);
  section_m->raw_data_map().clear();
  deleted_m.clear();
  for (ELF_VERNEED* n : entries_m) {
    // Both lists are noted, because once the entry is retired deleted_versions no longer reaches
    // its removed_m.
    for (const std::vector<ELF_VNDEP*>* list : {&n->deps_m, &n->removed_m})
      for (const ELF_VNDEP* d : *list) cleared_m[d->record_m.vna_other & 0x7fffu] = d->name_m;
    retired_m.keep(n, n->id_m);
  }
  entries_m.clear();
}

void ELF_VERNEED_TABLE::create_string_table() { linked_strings(section_m, this, true); }

ELF_STRING_TABLE* ELF_VERNEED_TABLE::string_table() { return linked_strings(section_m, this, true); }

void ELF_VERNEED_TABLE::load() {
  ELF_FILE* ef = efile();
  if (!ef->loaded_from_file()) return;
  DATA_MAP& data = section_m->raw_data();
  uint32_t size = data.size();
  bool swap = ef->swap_control_data();
  ELF_STRING_TABLE* strings = string_table();
  CHAIN_WALK needs(ef, section_m, "version need");
  uint32_t p = 0;
  while (size != 0) {
    if (!needs.visit(p, ELF32_VERNEED_SIZE, size)) return;
    ELF_VERNEED* n = new_verneed();
    // The record is read over the defaults set by new_verneed. The file name has to wait for it,
    // since vn_file is the offset of that name.
    data.seek(static_cast<uint32_t>(p));
    read_Elf32_Verneed(data, n->record_m, swap);
    n->set_file(string_at(strings, n->record_m.vn_file));
    if (n->record_m.vn_cnt != 0) {
      CHAIN_WALK aux(ef, section_m, "version need auxiliary");
      uint32_t q = p + n->record_m.vn_aux;
      for (;;) {
        if (!aux.visit(q, ELF32_VERNAUX_SIZE, size)) return;
        ELF_VNDEP* v = n->append_vndep();
        data.seek(static_cast<uint32_t>(q));
        read_Elf32_Vernaux(data, v->record_m, swap);
        // Needed versions share the index space with definitions, so they push the same counter
        // up.
        raise_counter(ef, v->record_m.vna_other);
        v->set_name(string_at(strings, v->record_m.vna_name));
        if (v->record_m.vna_next == 0) break;
        q += v->record_m.vna_next;
      }
    }
    if (n->record_m.vn_next == 0) break;
    p += n->record_m.vn_next;
  }
}

void ELF_VERNEED_TABLE::lock_verneed_table() {
  max_state(0);
  // An entry left without needed versions goes: a loader reads a needed version of each entry
  // whatever its count says.
  for (size_t i = 0; i < entries_m.size(); ++i)
    if (entries_m[i]->deps_m.empty()) deleted_m.mark(static_cast<unsigned>(i));
  // Runs after the marking above, so the entries written below each have at least one version.
  purge_deleted_verneeds();
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  data.clear();
  ELF_STRING_TABLE* strings = entries_m.empty() ? nullptr : string_table();
  bool swap = efile()->swap_control_data();
  for (size_t i = 0; i < entries_m.size(); ++i) {
    ELF_VERNEED* n = entries_m[i];
    uint32_t cnt = static_cast<uint32_t>(n->deps_m.size());
    n->record_m.vn_cnt = static_cast<uint16_t>(cnt);
    // keep_string gets the previous offset and the current text, so the offset stored always
    // belongs to the name as it is now.
    n->record_m.vn_file = strings ? static_cast<uint32_t>(strings->keep_string(n->record_m.vn_file, n->file())) : 0;
    if (cnt) n->record_m.vn_aux = ELF32_VERNEED_SIZE;
    // The versions lie right behind their entry. With both record types 16 bytes long, two
    // versions give 16 + 2 * 16 = 48, and the last entry gets 0.
    n->record_m.vn_next = i + 1 < entries_m.size() ? ELF32_VERNEED_SIZE + ELF32_VERNAUX_SIZE * cnt : 0;
    write_Elf32_Verneed(data, n->record_m, swap);
    for (uint32_t j = 0; j < cnt; ++j) {
      ELF_VNDEP* v = n->deps_m[j];
      v->record_m.vna_name = strings ? static_cast<uint32_t>(strings->keep_string(v->record_m.vna_name, v->name())) : 0;
      v->record_m.vna_next = j + 1 < cnt ? uint32_t(ELF32_VERNAUX_SIZE) : 0u;
      write_Elf32_Vernaux(data, v->record_m, swap);
    }
  }
  // The section header counts the entries (readers walk that many).
  section_m->section_header().sh_info = static_cast<Elf32_Word>(entries_m.size());
}

int ELF_VERNEED_TABLE::progress_to_state(int target) {
  if (state() < target && target == 1) lock_verneed_table();
  return 0;
}

int ELF_VERNEED_TABLE::revert_to_state(int) { return 0; }

int ELF_VERNEED_TABLE::save_xml(XMLGEN& xml) {
  if (entries_m.empty()) return 0;
  xml.tag_begin(xml_tag(XT_VERNEED_TABLE));
  for (ELF_VERNEED* n : entries_m) {
    xml.tag_begin(xml_tag(XT_ELF32_VERNEED));
    xml.tag_value(xml_tag(XT_VN_VERSION), ELF_VERNEED::vn_version_name(n->record_m.vn_version));
    // Counts the list itself, as vn_cnt may be out of date until the table is written.
    xml.tag_value(xml_tag(XT_VN_CNT), n->vndepnum());
    xml.tag_value(xml_tag(XT_VN_FILE), n->file());
    for (ELF_VNDEP* v : n->deps_m) {
      const Elf32_Vernaux& r = v->record_m;
      xml.tag_begin(xml_tag(XT_ELF32_VERNAUX));
      xml.tag_value(xml_tag(XT_VNA_HASH), static_cast<unsigned long>(r.vna_hash));
      if (r.vna_flags) {
        xml.tag_begin(xml_tag(XT_VNA_FLAGS));
        for (int b = 0; b < 16; ++b)
          if (r.vna_flags & (1u << b)) xml.tag_value(xml_tag(XT_VNA_FLAGS_FLAG), ELF_VNDEP::vna_flag_name(1u << b));
        xml.tag_end(xml_tag(XT_VNA_FLAGS));
      } else {
        xml.tag_value(xml_tag(XT_VNA_FLAGS), "");
      }
      xml.tag_value(xml_tag(XT_VNA_OTHER), static_cast<unsigned long>(r.vna_other));
      xml.tag_value(xml_tag(XT_VNA_NAME), v->name());
      xml.tag_end(xml_tag(XT_ELF32_VERNAUX));
    }
    xml.tag_end(xml_tag(XT_ELF32_VERNEED));
  }
  xml.tag_end(xml_tag(XT_VERNEED_TABLE));
  return 0;
}

int ELF_VERNEED_TABLE::save_text(FILE* stream) {
  if (entries_m.empty()) return 0;
  std::fprintf(stream, "\n Version Needed Records in \"%s\"\n\n", section_m->name());
  for (ELF_VERNEED* n : entries_m) {
    std::fprintf(stream, "    <%ld>\n", static_cast<long>(n->id()));
    TEXT_TABLE t;
    setup(t, 1);
    PAIR_ROWS rows(t);
    rows.put("Version:", "%s", ELF_VERNEED::vn_version_name(n->record_m.vn_version));
    rows.put("File:", "%s", n->file());
    rows.put("# Aux Entries:", "%ld", static_cast<long>(n->vndepnum()));
    t.print(stream);
    std::fprintf(stream, "\n");
    for (ELF_VNDEP* v : n->deps_m) {
      const Elf32_Vernaux& r = v->record_m;
      std::fprintf(stream, "       Dependency #%ld\n", static_cast<long>(v->id()));
      TEXT_TABLE d;
      setup(d, 2);
      PAIR_ROWS drows(d);
      drows.put("Hash Value:", "%ld", static_cast<long>(r.vna_hash));
      drows.put("Name:", "%s", v->name());
      drows.put("Other (Index):", "%hd", static_cast<short>(r.vna_other));
      drows.put("Flags:", "0x%04hx", static_cast<unsigned short>(r.vna_flags));
      // The four pairs above fill rows 0 and 1. Starting the flags at row 3 leaves row 2 without
      // text as a gap.
      PAIR_ROWS flags(d, 3);
      for (int b = 0; b < 16; ++b)
        if (r.vna_flags & (1u << b)) flags.put("Flag:", "%s", ELF_VNDEP::vna_flag_name(1u << b));
      d.print(stream);
      std::fprintf(stream, "\n");
    }
  }
  return 0;
}

}  // namespace OFE
