/*
 * Keeps the segment attributes of an ELF file as editable entries and writes them back as
 * fixed-size records. The database finds or creates the section, and the section's table reads the
 * records and describes their tags. In state 0 an edit changes only the entry in memory. Moving
 * the table to state 1 drops entries of tag 0, renumbers the rest and writes them with one new
 * terminator; from then on set_tag and set_seg patch the section's bytes directly. Locking the
 * database locks the table first and removes the section if no entry is left.
 */
#include "objfile/OBJEDIT04/seg_attr.h"

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_purge.h"

namespace OFE {

// ---------------------------------------------------------------- attribute

ELF_SEG_ATTR::ELF_SEG_ATTR(ELF_SEG_ATTR_TABLE* table, unsigned long id) : table_m(table), id_m(id) {
  info_m = table->tag_info(0);
}

ELF_FILE* ELF_SEG_ATTR::efile() const { return table_m->efile(); }
// An attribute has no state of its own: it follows its table, so locking the table changes how all
// its entries handle edits.
int ELF_SEG_ATTR::state() const { return table_m->state(); }
int ELF_SEG_ATTR::max_state(int s) { return table_m->max_state(s); }

unsigned long ELF_SEG_ATTR::val() {
  if (info_m && info_m->kind == 1) return record_m.pha_value;
  efile()->set_error(OFE_ILLEGAL, "invalid access to val field of a %s seg_attr entry", name());
  return 0;
}

// The tag is cut to 16 bits, so 0x10001 is stored as 1, and tag_info() masks it the same way. The
// description is replaced along with the tag because val() and the dump decide by its kind.
void ELF_SEG_ATTR::set_tag(unsigned tag) {
  max_state(1);
  record_m.pha_tag = static_cast<uint16_t>(tag);
  info_m = table_m->tag_info(tag);
  if (state() == 1) patch_raw_data();
}

void ELF_SEG_ATTR::set_seg(unsigned seg) {
  max_state(1);
  record_m.pha_seg_id = static_cast<uint16_t>(seg);
  if (state() == 1) patch_raw_data();
}

void ELF_SEG_ATTR::patch_raw_data() {
  max_state(1);
  // A retired entry has an id of all ones, which would give a meaningless offset below. For a live
  // one the id is the record index: id 3 with 8-byte records is at byte 24.
  if (retired()) return;
  DATA_MAP& data = table_m->section()->raw_data_map();
  data.seek(static_cast<uint32_t>(id_m * table_m->attr_size()));
  write_Elf32_PHattr(data, record_m, efile()->swap_control_data());
}

// ---------------------------------------------------------------- table

ELF_SEG_ATTR_TABLE::ELF_SEG_ATTR_TABLE(ELF_SECTION* section) : OF_STATE_MACHINE(section->efile(), 0), section_m(section) {}

ELF_SEG_ATTR_TABLE::~ELF_SEG_ATTR_TABLE() {
  for (ELF_SEG_ATTR* a : attrs_m) delete a;
}

ELF_FILE* ELF_SEG_ATTR_TABLE::efile() const { return section_m->efile(); }

ELF_SEG_ATTR* ELF_SEG_ATTR_TABLE::attr_tag_seg(unsigned tag, unsigned seg) const {
  for (ELF_SEG_ATTR* a : attrs_m)
    if (a->tag() == (tag & 0xffff) && a->seg() == (seg & 0xffff)) return a;
  return nullptr;
}

ELF_SEG_ATTR* ELF_SEG_ATTR_TABLE::alloc_attr(unsigned long id) { return new ELF_SEG_ATTR(this, id); }

ELF_SEG_ATTR* ELF_SEG_ATTR_TABLE::new_attr() {
  max_state(0);
  // The id is the index the entry is about to take, so it must be read before the push.
  ELF_SEG_ATTR* a = alloc_attr(attrs_m.size());
  attrs_m.push_back(a);
  return a;
}

// Only marks the entry. Indexes and ids stay as they are until purge_deleted_attrs(), which lets a
// caller delete while looping; an index past the end is ignored.
void ELF_SEG_ATTR_TABLE::delete_attr(unsigned long i) {
  max_state(0);
  if (i >= attrs_m.size()) return;
  deleted_m.mark(static_cast<unsigned>(i));
}

void ELF_SEG_ATTR_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(deleted_m);
  journal.keep_entries(attrs_m, retired_m, [this](ELF_SEG_ATTR* a) { retired_m.keep(a, a->id_m); });
  for (ELF_SEG_ATTR* a : attrs_m) journal.keep(a->record_m, a->info_m, a->id_m);
}

void ELF_SEG_ATTR_TABLE::purge_deleted_attrs() {
  max_state(0);
  if (!deleted_m.pending()) return;
  purge_marked(
      attrs_m, static_cast<unsigned>(attrs_m.size()), deleted_m,
      [this](ELF_SEG_ATTR*& a, unsigned) { retired_m.keep(a, a->id_m); },
      [](ELF_SEG_ATTR* a, unsigned, unsigned now) { a->id_m = now; });
}

void ELF_SEG_ATTR_TABLE::add_tag(const char* name, unsigned tag, int kind) {
  tags_m[tag & 0xffff] = PHATTR_TAG{name, tag & 0xffff, kind};
}

const PHATTR_TAG* ELF_SEG_ATTR_TABLE::tag_info(unsigned tag) {
  tag &= 0xffff;
  if (!tags_built_m) {
    // Set before the map is filled, so that a tag_info() call made during the filling does not
    // start it again.
    tags_built_m = true;
    add_tag("PHA_NULL", PHA_NULL, 0);
    add_tag("PHA_BOUND", PHA_BOUND, 0);
    add_tag("PHA_READONLY", PHA_READONLY, 0);
    efile()->machine_db()->elf_build_phattrtag_db();
  }
  auto it = tags_m.find(tag);
  if (it != tags_m.end()) return &it->second;
  char name[32];
  std::snprintf(name, sizeof name, "PHA_0x%lx", static_cast<unsigned long>(tag));
  // An unknown tag is added to the map, 0x1234 as "PHA_0x1234", and later lookups find the same
  // description. Entries keep the returned pointer, which stays valid because std::map does not
  // move its elements.
  add_tag(name, tag, 2);
  return &tags_m[tag];
}

int ELF_SEG_ATTR_TABLE::load() {
  if (!efile()->loaded_from_file()) return -1;
  DATA_MAP& data = section_m->raw_data();
  if (data.size() == 0) return -1;
  // Entries already present are kept, so a second load does not duplicate them.
  if (!attrs_m.empty()) return 0;
  bool swap = efile()->swap_control_data();
  data.seek(0);
  while (!data.eod()) {
    ELF_SEG_ATTR* a = new_attr();
    read_Elf32_PHattr(data, a->record_m, swap);
    // The terminator stays in the table as an entry, with the tag 0 description its constructor
    // gave it. Data that ends without one gives -1, but the entries read so far remain.
    if (a->record_m.pha_tag == 0) return 0;
    a->info_m = tag_info(a->record_m.pha_tag);
  }
  return -1;
}

int ELF_SEG_ATTR_TABLE::save() {
  max_state(0);
  DATA_MAP& data = section_m->raw_data_map();
  data.clear();
  bool swap = efile()->swap_control_data();
  for (ELF_SEG_ATTR* a : attrs_m) write_Elf32_PHattr(data, a->record_m, swap);
  return 0;
}

int ELF_SEG_ATTR_TABLE::lock_seg_attr_table() {
  max_state(0);
  section_m->raw_data_map().load();
  section_m->raw_data_map().clear();
  for (size_t i = 0; i < attrs_m.size(); ++i) {
    ELF_SEG_ATTR* a = attrs_m[i];
    if (a->tag() != 0) {
      const PHATTR_TAG* info = tag_info(a->tag());
      if (info->kind != 1) a->record_m.pha_value = 0;
    } else {
      // Drops the terminator that load() or an earlier lock left, so relocking does not pile them
      // up. The purge waits until the loop is over, since it shifts the indexes.
      delete_attr(i);
    }
  }
  purge_deleted_attrs();
  if (!attrs_m.empty()) {
    // A table holding tags 1, 0 ends as 1 and a new 0, two records. One holding only tag 0 ends
    // empty and gets no terminator, which is how lock_seg_attr_db() sees that it has no use.
    new_attr()->set_tag(0);
    save();
  }
  return 0;
}

int ELF_SEG_ATTR_TABLE::progress_to_state(int target) {
  if (state() < target && target == 1) lock_seg_attr_table();
  return 0;
}

int ELF_SEG_ATTR_TABLE::revert_to_state(int) { return 0; }

int ELF_SEG_ATTR_TABLE::save_text(FILE* stream) {
  if (attrs_m.empty()) return 0;
  std::fprintf(stream, "\n Segment Attributes in \"%s\"\n\n", section_m->name());
  TEXT_TABLE t;
  generate_text_info(t);
  t.print(stream);
  return 0;
}

void ELF_SEG_ATTR_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_col_align(0, 2);
  t.set_text(0, 0, "id");
  t.set_text(0, 1, "tag");
  t.set_text(0, 2, "seg");
  t.set_text(0, 3, "value");
  t.set_text(1, 0, "--");
  t.set_text(1, 1, "---");
  t.set_text(1, 2, "---");
  t.set_text(1, 3, "-----");
  int row = 2;
  for (ELF_SEG_ATTR* a : attrs_m) {
    t.set_text(row, 0, "%ld", static_cast<long>(a->id()));
    if (a->tag_info()) t.set_text(row, 1, "%s", a->name());
    // The terminator's row shows its id and name but no segment, and a value appears only for tags
    // of kind 1.
    if (a->tag() != 0) t.set_text(row, 2, "%d", static_cast<int>(a->seg()));
    if (a->tag_info() && a->tag_info()->kind == 1) t.set_text(row, 3, "%ld", static_cast<long>(a->record().pha_value));
    ++row;
  }
  t.append_cols(out);
  out = t;
}

// ---------------------------------------------------------------- database

ELF_SEG_ATTR_DB::ELF_SEG_ATTR_DB(ELF_FILE* efile) : OF_STATE_MACHINE(efile, 0), efile_m(efile) {}

void ELF_SEG_ATTR_DB::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(section_id_m);
}

ELF_SECTION* ELF_SEG_ATTR_DB::section() {
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  // An id of 0 means not known yet; the search starts at section 1, so 0 is never a real result.
  // If no section has the type, one is created, even when the caller only wanted to look.
  if (section_id_m) return st->elf_section(static_cast<unsigned>(section_id_m));
  for (unsigned i = 1; i < st->scnnum(); ++i) {
    ELF_SECTION* s = st->elf_section(i);
    if (s && s->type() == SHT_VX_SEG_ATTR) {
      section_id_m = i;
      return s;
    }
  }
  ELF_SECTION* s = static_cast<ELF_SECTION*>(st->new_section(".VX.phattrs"));
  if (!s) return nullptr;
  if (s->type() != SHT_VX_SEG_ATTR) s->set_type(SHT_VX_SEG_ATTR);
  s->set_align(4);
  section_id_m = s->id();
  return s;
}

ELF_SEG_ATTR_TABLE* ELF_SEG_ATTR_DB::table() {
  ELF_SECTION* s = section();
  return s ? s->seg_attr_table_api() : nullptr;
}

void ELF_SEG_ATTR_DB::update_section_refs(const std::vector<unsigned long>& translations) {
  if (section_id_m == 0) return;
  unsigned long t = section_id_m < translations.size() ? translations[section_id_m] : ~0ul;
  // Both forms of all ones mean the section is gone, as they differ where unsigned long has 64
  // bits. An id beyond the list counts as gone too, and 0 makes section() search again.
  section_id_m = (t == ~0ul || t == 0xffffffffu) ? 0 : t;
}

int ELF_SEG_ATTR_DB::lock_seg_attr_db() {
  max_state(0);
  ELF_SEG_ATTR_TABLE* t = table();
  if (!t) return 0;
  // Must come before the count: a table with just a terminator has one entry until this lock drops
  // it, and would otherwise keep its section.
  t->set_state(1);
  if (t->attr_num() != 0) return 0;
  ELF_SEGMENT_TABLE* segs = efile_m->segment_table();
  uint32_t type = efile_m->machine_db()->seg_attr_p_type();
  if (type != 0)
    if (ELF_SEGMENT* s = segs->segment_type(type, 0)) segs->delete_segment(s->id());
  segs->forget_seg_attr_db();
  // The caller may still hold the section, or its table.
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  int r = section_id_m < st->scnnum() ? 0 : -1;
  st->retire_section(static_cast<unsigned>(section_id_m));
  // The database is no longer the file's; it goes once the lock is over.
  segs->retire_seg_attr_db(this);
  return r;
}

int ELF_SEG_ATTR_DB::progress_to_state(int target) {
  if (state() < target && target == 1) return lock_seg_attr_db();
  return 0;
}

int ELF_SEG_ATTR_DB::revert_to_state(int) { return 0; }

}  // namespace OFE
