/*
 * Reads, edits and rewrites the entries of a dynamic section. Entries are read from the section's
 * bytes one at a time when first asked for, and each points to a vocabulary row saying whether its
 * word is a value, an address or unused. Edits change the records in memory, and a deletion only
 * marks an index until a purge renumbers the rest. The lock (state 1) drops marked entries, ends
 * the table with one DT_NULL, turns strings into string table offsets, writes the bytes anew and
 * reports missing mandatory tags. Later edits patch the written bytes in place.
 */
#include "objfile/OBJEDIT04/dyn_table.h"

#include <cstring>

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

constexpr uint32_t IGN = EDYN_IGNORED, VAL = EDYN_VAL, PTR = EDYN_PTR, UNS = EDYN_UNSPECIFIED;
// UNSP equals none of the named presence values. The lock compares only with EDYN_MANDATORY, so a
// row carrying UNSP is not demanded of a file.
constexpr uint32_t NO = EDYN_REQ_IGNORED, MAN = EDYN_MANDATORY, OPT = EDYN_OPTIONAL, UNSP = 3;

// The generic tags: value member, then presence in executables and in shared objects.
const EDYN_TAG generic_tags[] = {
    {"DT_NULL", 0, IGN, MAN, MAN},
    {"DT_NEEDED", 1, VAL, OPT, OPT},
    {"DT_PLTRELSZ", 2, VAL, OPT, OPT},
    {"DT_PLTGOT", 3, PTR, OPT, OPT},
    {"DT_HASH", 4, PTR, MAN, MAN},
    {"DT_STRTAB", 5, PTR, MAN, MAN},
    {"DT_SYMTAB", 6, PTR, MAN, MAN},
    {"DT_RELA", 7, PTR, MAN, OPT},
    {"DT_RELASZ", 8, VAL, MAN, OPT},
    {"DT_RELAENT", 9, VAL, MAN, OPT},
    {"DT_STRSZ", 10, VAL, MAN, MAN},
    {"DT_SYMENT", 11, VAL, MAN, MAN},
    {"DT_INIT", 12, PTR, OPT, OPT},
    {"DT_FINI", 13, PTR, OPT, OPT},
    {"DT_SONAME", 14, VAL, NO, OPT},
    {"DT_RPATH", 15, VAL, OPT, NO},
    {"DT_SYMBOLIC", 16, IGN, NO, OPT},
    {"DT_REL", 17, PTR, MAN, OPT},
    {"DT_RELSZ", 18, VAL, MAN, OPT},
    {"DT_RELENT", 19, VAL, MAN, OPT},
    {"DT_PLTREL", 20, VAL, OPT, OPT},
    {"DT_DEBUG", 21, PTR, OPT, NO},
    {"DT_TEXTREL", 22, IGN, OPT, OPT},
    {"DT_JMPREL", 23, PTR, OPT, OPT},
    {"DT_BIND_NOW", 24, IGN, OPT, OPT},
    {"DT_INIT_ARRAY", 25, PTR, OPT, OPT},
    {"DT_FINI_ARRAY", 26, PTR, OPT, OPT},
    {"DT_INIT_ARRAYSZ", 27, VAL, OPT, OPT},
    {"DT_FINI_ARRAYSZ", 28, VAL, OPT, OPT},
    {"DT_RUNPATH", 29, VAL, OPT, OPT},
    {"DT_FLAGS", 30, VAL, OPT, OPT},
    {"DT_ENCODING", 32, UNS, UNSP, UNSP},
    {"DT_PREINIT_ARRAY", 32, PTR, OPT, NO},
    {"DT_PREINIT_ARRAYSZ", 33, VAL, OPT, NO},
    {"", -1, UNS, OPT, NO},
};

// These rows join the vocabulary only when the file uses GNU symbol versions. Otherwise tag_info
// makes up a row of unspecified kind for such a tag, unless the machine database supplies one, and
// val() and ptr() then refuse it. The row with -1 ends the table and is not registered.
const EDYN_TAG gnu_version_tags[] = {
    {"DT_VERSYM", DT_VERSYM, PTR, OPT, OPT},
    {"DT_VERDEF", DT_VERDEF, PTR, OPT, OPT},
    {"DT_VERDEFNUM", DT_VERDEFNUM, VAL, OPT, OPT},
    {"DT_VERNEED", DT_VERNEED, PTR, OPT, OPT},
    {"DT_VERNEEDNUM", DT_VERNEEDNUM, VAL, OPT, OPT},
    {"", -1, UNS, OPT, NO},
};


}  // namespace

// ---------------------------------------------------------------- entry

ELF_DYNAMIC::ELF_DYNAMIC(ELF_DYNAMIC_TABLE* table, uint32_t id) : table_m(table), id_m(id) {
  // A new entry starts as DT_NULL, so info_m is not null even before a tag is set. This call also
  // builds the table's vocabulary if nothing has needed it yet.
  info_m = table->tag_info(0);
}

ELF_FILE* ELF_DYNAMIC::efile() const { return table_m->efile(); }
// An entry has no state of its own: the table's state decides whether it may be edited, and
// whether an edit must also reach the section's bytes.
int ELF_DYNAMIC::state() const { return table_m->state(); }
int ELF_DYNAMIC::max_state(int s) { return table_m->max_state(s); }

// For these four tags the value word is an offset in the linked string table. Loading resolves it
// to text, and the lock stores the text and puts the resulting offset back in the record.
bool ELF_DYNAMIC::uses_string_val() const {
  int32_t t = record_m.d_tag;
  return t == DT_NEEDED || t == DT_SONAME || t == DT_RPATH || t == DT_RUNPATH;
}

// Answers 0 with an error recorded when the tag's row is not of the value kind, so a 0 alone does
// not tell a refused read from a stored zero.
Elf32_Word ELF_DYNAMIC::val() {
  if (info_m->d_untype == EDYN_VAL) return record_m.d_un.d_val;
  efile()->set_error(OFE_ILLEGAL, "invalid attempt to access the val field of a %s dynamic entry", info_m->d_tag_name);
  return 0;
}

Elf32_Addr ELF_DYNAMIC::ptr() {
  if (info_m->d_untype == EDYN_PTR) return record_m.d_un.d_val;
  efile()->set_error(OFE_ILLEGAL, "invalid attempt to access the ptr field of a %s dynamic entry", info_m->d_tag_name);
  return 0;
}

const char* ELF_DYNAMIC::str() const { return uses_string_val() && string_m ? string_m->c_str() : ""; }

// Only the tag and its row change; the value word stays. On a new entry this has to come before
// set_val or set_ptr, because DT_NULL is of the ignored kind and both setters would refuse it.
void ELF_DYNAMIC::set_tag(int32_t t) {
  max_state(1);
  record_m.d_tag = t;
  info_m = table_m->tag_info(t);
  if (state() == 1) patch_raw_data();
}

void ELF_DYNAMIC::set_val(Elf32_Word v) {
  max_state(1);
  if (info_m->d_untype != EDYN_VAL) {
    efile()->set_error(OFE_ILLEGAL, "invalid attempt to set the val field of a %s dynamic entry", info_m->d_tag_name);
    return;
  }
  record_m.d_un.d_val = v;
  if (state() == 1) patch_raw_data();
}

// Unlike set_val and set_ptr, this does not look at the tag's kind, so it also works for tags of
// unspecified kind.
void ELF_DYNAMIC::set_word(Elf32_Word v) {
  max_state(1);
  record_m.d_un.d_val = v;
  if (state() == 1) patch_raw_data();
}

void ELF_DYNAMIC::set_ptr(Elf32_Addr a) {
  max_state(1);
  if (info_m->d_untype != EDYN_PTR) {
    efile()->set_error(OFE_ILLEGAL, "invalid attempt to set the ptr field of a %s dynamic entry", info_m->d_tag_name);
    return;
  }
  record_m.d_un.d_val = a;
  if (state() == 1) patch_raw_data();
}

// Asks for state 0 where the other setters accept 1: the lock is what turns the text into an
// offset, so a string changed after it would not reach the value word. A null pointer is stored as
// an empty string.
void ELF_DYNAMIC::set_str(const char* s) {
  max_state(0);
  string_m.reset(new std::string(s ? s : ""));
}

void ELF_DYNAMIC::patch_raw_data() {
  max_state(1);
  // A retired entry's id is all ones, which gives no position in the section. For a live one the
  // position is id times entry size: entry 3 of 8-byte entries is written at byte 24.
  if (retired()) return;
  DATA_MAP& data = table_m->section()->raw_data_map();
  data.seek(id_m * table_m->dynamic_size());
  write_Elf32_Dyn(data, record_m, efile()->swap_control_data());
}

// ---------------------------------------------------------------- table

void ELF_DYNAMIC_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(deleted_m, dynnum_m, dynamic_size_m);
  journal.keep_entries(dynamics_m, retired_m, [this](ELF_DYNAMIC* d) { retired_m.keep(d, d->id_m); });
  // A null slot is an entry of the file that has not been read yet, so it has no record to keep.
  for (ELF_DYNAMIC* d : dynamics_m)
    if (d) journal.keep(d->record_m, d->info_m, d->id_m);
}

ELF_DYNAMIC_TABLE::ELF_DYNAMIC_TABLE(OF_SECTION* section) : OF_STATE_MACHINE(section->ofile(), 0), section_m(section) {
  // An entry size of zero leaves the table empty, with the default entry size. Otherwise the count
  // is rounded down: 164 bytes of 8-byte entries give 20 entries, and the last 4 bytes belong to
  // none.
  if (elf_section()->section_header().sh_entsize != 0) {
    dynamic_size_m = elf_section()->table_entry_size(ELF32_DYN_SIZE, "dynamic section");
    dynnum_m = static_cast<uint32_t>(section->size() / dynamic_size_m);
  }
}

ELF_DYNAMIC_TABLE::~ELF_DYNAMIC_TABLE() {
  // Retired entries are not among these: clear() hands its entries to retired_m and then empties
  // the vector, so none is deleted here as well.
  for (ELF_DYNAMIC* d : dynamics_m) delete d;
}

ELF_SECTION* ELF_DYNAMIC_TABLE::elf_section() const { return static_cast<ELF_SECTION*>(section_m); }
ELF_FILE* ELF_DYNAMIC_TABLE::efile() const { return static_cast<ELF_FILE*>(section_m->ofile()); }

// A later row for the same value replaces the earlier one. Of the two generic rows for 32,
// DT_PREINIT_ARRAY therefore stands, and a machine database can override a generic row. Only the
// pointer is kept, so the row must outlive the table.
void ELF_DYNAMIC_TABLE::add_tag_row(const EDYN_TAG* row) { tags_m[row->d_tag_value] = row; }

const EDYN_TAG* ELF_DYNAMIC_TABLE::tag_info(int32_t t) {
  if (!tags_built_m) {
    // Set before the rows are added, so that a call to tag_info while the machine database adds
    // its own does not start the building again.
    tags_built_m = true;
    for (const EDYN_TAG* r = generic_tags; r->d_tag_value != -1; ++r) add_tag_row(r);
    if (efile()->gnu_symver())
      for (const EDYN_TAG* r = gnu_version_tags; r->d_tag_value != -1; ++r) add_tag_row(r);
    efile()->machine_db()->elf_build_dyntag_db(this);
  }
  auto it = tags_m.find(t);
  if (it != tags_m.end()) return it->second;
  // The row and its name live together in one heap object, because d_tag_name points into the
  // string beside it. Growing made_up_m moves only the owning pointers, so rows already handed to
  // entries stay valid.
  auto made = std::make_unique<std::pair<std::string, EDYN_TAG>>();
  char name[16];
  std::snprintf(name, sizeof name, "DT_0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(t)));
  made->first = name;
  uint32_t kind;
  // The comparison is signed, so tags from 0x80000000 up count as below 31 and are unspecified
  // too. Outside these ranges an odd tag holds a value and an even one an address: an unregistered
  // 0x70000001 is a value, 0x70000002 an address.
  if (t <= 31 || (t >= 0x6ffff001 && t <= 0x6fffffff))
    kind = EDYN_UNSPECIFIED;
  else
    kind = (t & 1) ? EDYN_VAL : EDYN_PTR;
  made->second = EDYN_TAG{made->first.c_str(), t, kind, OPT, OPT};
  const EDYN_TAG* row = &made->second;
  made_up_m.push_back(std::move(made));
  add_tag_row(row);
  return row;
}

// Null past the end. An entry marked by delete_dynamic is still handed out under its old index
// until the purge.
ELF_DYNAMIC* ELF_DYNAMIC_TABLE::dynamic(uint32_t i) {
  if (i >= dynnum_m) return nullptr;
  load_dynamic_into_mem(i);
  return i < dynamics_m.size() ? dynamics_m[i] : nullptr;
}

ELF_DYNAMIC* ELF_DYNAMIC_TABLE::new_dynamic() {
  max_state(0);
  ELF_DYNAMIC* d = new ELF_DYNAMIC(this, dynnum_m);
  // Pads with null slots for file entries not read yet, so that an entry's index equals its id.
  // With 20 entries in the file and none read, the new one lands in slot 20.
  if (dynamics_m.size() < dynnum_m) dynamics_m.resize(dynnum_m, nullptr);
  dynamics_m.push_back(d);
  ++dynnum_m;
  return d;
}

void ELF_DYNAMIC_TABLE::delete_dynamic(uint32_t i) {
  max_state(0);
  if (i >= dynnum_m) return;
  deleted_m.mark(i);
}

void ELF_DYNAMIC_TABLE::purge_deleted_dynamics() {
  max_state(0);
  if (!deleted_m.pending()) return;
  // Unread entries must come in before the renumbering, since a load finds its record by index. If
  // entry 1 of five goes, entry 2 becomes 1, and a later load of index 1 would read the deleted
  // record.
  load_all_dynamics_into_mem();
  dynnum_m = purge_marked(
      dynamics_m, dynnum_m, deleted_m,
      [this](ELF_DYNAMIC*& d, unsigned) {
        if (d) retired_m.keep(d, d->id_m);
      },
      [this](ELF_DYNAMIC*& d, unsigned old, unsigned now) {
        if (!d) d = new ELF_DYNAMIC(this, old);  // a file built in memory has every entry already
        d->id_m = now;
      });
}

void ELF_DYNAMIC_TABLE::load_dynamic_into_mem(uint32_t i) {
  if (!efile()->loaded_from_file()) return;
  if (i < dynamics_m.size() && dynamics_m[i]) return;
  if (i >= dynnum_m) return;
  ELF_DYNAMIC* d = new ELF_DYNAMIC(this, i);
  if (dynamics_m.size() <= i) dynamics_m.resize(i + 1, nullptr);
  // The slot is filled before the string is looked up, so a request for the same index in the
  // meantime finds this entry instead of making a second one.
  dynamics_m[i] = d;
  DATA_MAP& data = section_m->raw_data();
  data.seek(i * dynamic_size_m);
  read_Elf32_Dyn(data, d->record_m, efile()->swap_control_data());
  d->info_m = tag_info(d->record_m.d_tag);
  if (d->uses_string_val()) {
    // Read, not edited: the setter's state check and change mark are the caller's edits' alone.
    ELF_STRING_TABLE* st = string_table();
    const char* s = st ? st->get_string(d->record_m.d_un.d_val) : nullptr;
    d->string_m.reset(new std::string(s ? s : ""));
  }
}

void ELF_DYNAMIC_TABLE::load_all_dynamics_into_mem() {
  if (!efile()->loaded_from_file()) return;
  for (uint32_t i = 0; i < dynnum_m; ++i) load_dynamic_into_mem(i);
}

void ELF_DYNAMIC_TABLE::create_string_table() {
  ELF_SECTION* s = elf_section();
  // A link already set is kept, whatever section it names.
  if (s->sh_link() != 0) return;
  ELF_FILE* ef = efile();
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  if (s->in_dynamic_db() && ef->has_dynamic_db()) {
    // The dynamic linking database makes and links its own string table.
    ef->dynamic_db()->string_table();
    return;
  }
  OF_SECTION* strsec = nullptr;
  // Only a section named ".dynamic" shares an existing ".dynstr"; one of another name gets a new
  // string section.
  if (std::strcmp(s->name(), ".dynamic") == 0) strsec = st->section_name(".dynstr", 0);
  if (!strsec) {
    max_state(0);
    strsec = st->new_section(".dynstr");
  }
  if (strsec) s->section_header().sh_link = static_cast<Elf32_Word>(strsec->id());
}

ELF_STRING_TABLE* ELF_DYNAMIC_TABLE::string_table() {
  create_string_table();
  ELF_SECTION_TABLE* st = efile()->elf_section_table();
  uint32_t link = elf_section()->sh_link();
  ELF_SECTION* s = link < st->scnnum() ? st->elf_section(link) : nullptr;
  return s ? s->string_table_api() : nullptr;
}

void ELF_DYNAMIC_TABLE::clear() {
  max_state(0);
  section_m->raw_data_map().clear();
  // Marks are indexes. Left in place, a mark on entry 3 would delete whichever new entry came to
  // be number 3.
  deleted_m.clear();
  for (ELF_DYNAMIC* d : dynamics_m)
    if (d) retired_m.keep(d, d->id_m);
  dynamics_m.clear();
  dynnum_m = 0;
}

// Compares addresses, not tags: a registered row of unspecified kind is not made up, and the lock
// zeroes the value of its entries.
bool ELF_DYNAMIC_TABLE::made_up(const EDYN_TAG* row) const {
  for (const auto& m : made_up_m)
    if (&m->second == row) return true;
  return false;
}

void ELF_DYNAMIC_TABLE::lock_dynamic_table() {
  max_state(0);
  load_all_dynamics_into_mem();
  // Runs before the purge and the required tag check, so entries the machine database changes here
  // are still covered by both.
  efile()->machine_db()->elf_lock_dynamic_table();
  for (uint32_t i = 0; i < dynnum_m; ++i) {
    ELF_DYNAMIC* d = dynamic(i);
    if (!d) continue;
    // Each DT_NULL goes, since a loader stops at the first, and one is added after the purge. A
    // table of 15 entries and 5 terminators is written as 16 entries. Marking leaves the indexes
    // alone, so the loop can go on.
    if (d->tag() == DT_NULL)
      delete_dynamic(i);
    else if (d->info_m->d_untype == EDYN_IGNORED || (d->info_m->d_untype == EDYN_UNSPECIFIED && !made_up(d->info_m)))
      d->record_m.d_un.d_val = 0;  // a tag outside the tables keeps the value it came with
  }
  purge_deleted_dynamics();
  new_dynamic()->set_tag(DT_NULL);

  int type = efile()->file_type();
  bool required[34] = {};
  // No row was registered for 31, so a missing row is skipped. The lookup does not build the
  // vocabulary itself; making the DT_NULL entry above has seen to that.
  for (int t = 0; t <= 33; ++t) {
    auto it = tags_m.find(t);
    if (it == tags_m.end()) continue;
    // File types 2 and 3 are ELF's executable and shared object. For other types nothing is
    // required.
    if ((type == 2 && it->second->d_exec_req == EDYN_MANDATORY) ||
        (type == 3 && it->second->d_shared_req == EDYN_MANDATORY))
      required[t] = true;
  }
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  // The old bytes can go because the file's entries were read into memory at the start of the
  // lock.
  data.clear();
  bool swap = efile()->swap_control_data();
  ELF_STRING_TABLE* strings = nullptr;
  for (uint32_t i = 0; i < dynnum_m; ++i) {
    ELF_DYNAMIC* d = dynamics_m[i];
    if (d->uses_string_val()) {
      // Fetched at the first string entry only, because string_table() creates and links a string
      // section when there is none.
      if (!strings) strings = string_table();
      // The offset must be settled before the record is written below. The old word goes along
      // with the text, and the answer replaces it.
      if (strings) d->set_val(static_cast<Elf32_Word>(strings->keep_string(d->record_m.d_un.d_val, d->str())));
    }
    data.seek(i * dynamic_size_m);
    write_Elf32_Dyn(data, d->record_m, swap);
    int32_t t = d->tag();
    if (t >= 0 && t <= 33) {
      required[t] = false;
      // Either family of relocation tags satisfies the other, and their numbers lie 10 apart:
      // DT_REL (17) also clears DT_RELA (7), and DT_RELAENT (9) clears DT_RELENT (19).
      if (t == DT_RELA || t == DT_RELASZ || t == DT_RELAENT) required[t + 10] = false;
      if (t == DT_REL || t == DT_RELSZ || t == DT_RELENT) required[t - 10] = false;
    }
  }
  // A GNU hash table serves the dynamic linker instead of DT_HASH.
  for (uint32_t i = 0; i < dynnum_m; ++i)
    if (dynamics_m[i]->tag() == DT_GNU_HASH) required[DT_HASH] = false;
  // A file without dynamic relocations has no table for these tags to name, and its loader looks
  // for none: their absence is only noted, and the file is saved.
  auto relocation_tag = [](int t) {
    return t == DT_RELA || t == DT_RELASZ || t == DT_RELAENT || t == DT_REL || t == DT_RELSZ || t == DT_RELENT;
  };
  for (int t = 0; t <= 33; ++t)
    if (required[t])
      efile()->set_error(relocation_tag(t) ? OFE_WARNING : OFE_CORRUPT,
                         "a \"%s\" tag does not exist in the \"%s\" section; this tag is mandatory for %s files",
                         tags_m[t]->d_tag_name, section_m->name(), OBJECT_FILE::file_type_name(type));
  // The constructor counts entries only when this field is nonzero, so a section made in memory
  // needs it to be read back as a table.
  elf_section()->section_header().sh_entsize = dynamic_size_m;
}

int ELF_DYNAMIC_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == 1) lock_dynamic_table();
  // A missing mandatory tag does not show in the answer; the lock records it with set_error.
  return 0;
}

// Nothing needs undoing: the records stay in memory, and the next lock drops the DT_NULL and
// rewrites the bytes.
int ELF_DYNAMIC_TABLE::revert_to_state(int) { return 0; }

// ---------------------------------------------------------------- dumps

void ELF_DYNAMIC_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_col_align(0, 2);
  t.set_text(0, 0, "id");
  t.set_text(0, 1, "tag");
  t.set_text(0, 2, "value");
  t.set_text(1, 0, "--");
  t.set_text(1, 1, "---");
  t.set_text(1, 2, "-----");
  for (uint32_t i = 0; i < dynnum_m; ++i) {
    ELF_DYNAMIC* d = dynamic(i);
    if (!d) continue;
    // Rows 0 and 1 hold the headings.
    int row = static_cast<int>(i) + 2;
    t.set_text(row, 0, "%ld", static_cast<long>(d->id()));
    t.set_text(row, 1, "%s", d->info_m->d_tag_name);
    if (d->uses_string_val())
      t.set_text(row, 2, "%s", d->str());
    else if (d->info_m->d_untype == EDYN_VAL)
      t.set_text(row, 2, "%ld", static_cast<long>(d->record_m.d_un.d_val));
    else if (d->info_m->d_untype == EDYN_PTR)
      t.set_text(row, 2, "0x%08lx", static_cast<unsigned long>(d->record_m.d_un.d_val));
  }
  t.append_cols(out);
  out = t;
}

int ELF_DYNAMIC_TABLE::save_text(FILE* stream) {
  if (dynnum_m == 0) return 0;
  std::fprintf(stream, "\n Dynamic Information in \"%s\"\n\n", section_m->name());
  TEXT_TABLE t;
  generate_text_info(t);
  t.print(stream);
  return 0;
}

int ELF_DYNAMIC_TABLE::save_xml(XMLGEN& xml) {
  if (dynnum_m == 0) return 0;
  xml.tag_begin(xml_tag(XT_DYNAMIC_TABLE));
  for (uint32_t i = 0; i < dynnum_m; ++i) {
    ELF_DYNAMIC* d = dynamic(i);
    if (!d) continue;
    xml.tag_begin(xml_tag(XT_ELF32_DYN));
    xml.tag_value(xml_tag(XT_D_TAG), d->info_m->d_tag_name);
    if (d->info_m->d_untype == EDYN_VAL) {
      xml.tag_value(xml_tag(XT_D_VAL), static_cast<unsigned long>(d->record_m.d_un.d_val));
      // A string entry gives both its offset and its text. Entries of ignored or unspecified kind
      // give only their tag name.
      if (d->uses_string_val()) xml.tag_value(xml_tag(XT_D_STRING), d->str());
    } else if (d->info_m->d_untype == EDYN_PTR) {
      xml.tag_value(xml_tag(XT_D_PTR), static_cast<unsigned long>(d->record_m.d_un.d_val));
    }
    xml.tag_end(xml_tag(XT_ELF32_DYN));
  }
  xml.tag_end(xml_tag(XT_DYNAMIC_TABLE));
  return 0;
}

}  // namespace OFE
