/*
 * Implements the part of relocation entries and their tables that does not depend on the file
 * format; derived classes supply the loading, allocation and field access. A table owns its
 * entries in relocs_m, fills slots on demand through reloc(), and keeps each entry's id equal to
 * its slot once a purge or sort is done. Deletion only sets a mark, and purge_deleted_relocs later
 * compacts the table and retires what it removes. Lookup by offset sorts the table first and then
 * uses a hash that is rebuilt whenever hash_stale_m is set, so code that moves, adds or removes
 * entries must set that flag.
 */
#include "objfile/OBJEDIT04/of_reloc.h"

#include <cstdio>
#include <string>

#include "base/CONTAINERS/kvthash.h"
#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace OFE {

namespace {
// In the map given to update_symbol_refs, this value says that the symbol was deleted.
const unsigned long NO_INDEX_RELOC = ~0ul;
}  // namespace

// ================================================================ OF_RELOC

OBJECT_FILE* OF_RELOC::ofile() const { return reloc_table_m->ofile(); }
int OF_RELOC::state() const { return reloc_table_m->state(); }
int OF_RELOC::max_state(int s) { return reloc_table_m->max_state(s); }

void OF_RELOC::delete_reloc() { reloc_table_m->delete_reloc(id()); }

void OF_RELOC::keep_in(OF_JOURNAL& journal) { journal.keep(type_m, id_m); }
// The retired test is needed because a retired id is all ones, which lies beyond the table's marks
// and would read there as not deleted.
bool OF_RELOC::is_deleted() { return retired() || reloc_table_m->is_deleted(id()); }

unsigned OF_RELOC::field_size() {
  OF_RELOC_TYPE* t = type();
  return t ? t->field_size() : 0;
}
unsigned OF_RELOC::field_offset() {
  OF_RELOC_TYPE* t = type();
  return t ? t->field_offset() : 0;
}
unsigned OF_RELOC::container_size() {
  OF_RELOC_TYPE* t = type();
  return t ? t->container_size() : 0;
}
unsigned OF_RELOC::scale() {
  OF_RELOC_TYPE* t = type();
  return t ? t->scale() : 0;
}
// Without a type the mask is all ones, so masking with it clears nothing.
uint32_t OF_RELOC::pc_mask() {
  OF_RELOC_TYPE* t = type();
  return t ? t->pc_mask() : 0xffffffffu;
}

// Gives an empty string instead of null, so callers can pass the result straight to a "%s" format.
const char* OF_RELOC::r_type_name() {
  OF_RELOC_TYPE* t = type();
  return t && t->name ? t->name : "";
}

const char* OF_RELOC::sym_name() {
  // A type the machine does not describe still names its symbol (an ELF entry carries its index).
  if (!is_symrel() && !carries_symbol_index()) return "(none)";
  if (is_internal()) return "(internal)";
  OF_SYMBOL* s = symbol();
  return s ? s->name() : "";
}

// Turns an offset counted in units of unit_size bits into bytes. Offset 6 with 16-bit units gives
// 96 bits, so byte 12; without a section the unit is 8 bits and the offset stays as it is.
uint32_t OF_RELOC::raw_data_offset() {
  OF_SECTION* s = reloc_table_m->section_relocated();
  unsigned long unit = s ? s->unit_size() : 8;
  return static_cast<uint32_t>(static_cast<uint32_t>(scnrel_offset()) * static_cast<uint32_t>(unit)) >> 3;
}

bool OF_RELOC::sym_is_unresolved() {
  if (!is_symrel() || is_internal()) return false;
  OF_SYMBOL* s = symbol();
  return s && s->resolved_by_final()->kind() == OFSK_UNDEFINED;
}

// Whether the symbol is undefined is judged at the end of its resolution chain, but the binding is
// read from the symbol the entry names.
bool OF_RELOC::sym_is_unresolved_weak() {
  if (!sym_is_unresolved()) return false;
  return symbol()->binding() == OFSB_WEAK;
}

// Reports an error when the entry's symbol resolves to one without a final value. Entries that may
// lack one are passed over first: unresolved weak symbols, debug symbols, and relocations in
// ungrouped DWARF sections or in "$BRID".
void OF_RELOC::check_symrel_final_value() {
  if (!is_symrel() || is_internal()) return;
  OF_SYMBOL* s = symbol();
  if (!s || sym_is_unresolved_weak()) return;
  if (s->kind() == OFSK_DEBUG) return;
  OF_SECTION* rs = reloc_table_m->section_relocated();
  if (rs && rs->is_dwarf() && !rs->group()) return;
  if (rs && std::string(rs->name()) == "$BRID") return;
  OF_SYMBOL* end = s->resolved_by_final();
  if (!end->final_value())
    ofile()->set_error(OFE_ILLEGAL, "relocation at address 0x%08x in section \"%s\" is symbol relative, but the symbol \"%s\" "
                          "does not have final value",
                       static_cast<unsigned>(offset()), rs ? rs->name() : "", end->name());
}

void OF_RELOC::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_text(0, 0, "Offset:");
  t.set_text(0, 1, "0x%08x", static_cast<unsigned>(offset()));
  if (carries_symbol_index()) {
    OF_SYMBOL* s = symbol();
    t.set_text(0, 2, "Symbol:");
    t.set_text(0, 3, "%s (%lu)", sym_name(), s ? static_cast<unsigned long>(s->id()) : sym_id());
  }
  // What out already held is appended after the rows built here, and the result then replaces out.
  t.append_rows(out);
  out = t;
}

// The format check is what makes the downcast valid. On a mismatch the error is recorded and null
// returned, so callers must test the result.
ELF_RELOC* OF_RELOC::ELF_api() {
  if (ofile()->format() == OFF_ELF) return static_cast<ELF_RELOC*>(this);
  ofile()->set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

VXCOFF_RELOC* OF_RELOC::VXCOFF_api() {
  // VX-COFF relocations derive from OF_RELOC alone, so the address is the same.
  if (ofile()->format() == OFF_VXCOFF) return reinterpret_cast<VXCOFF_RELOC*>(this);
  ofile()->set_error(OFE_CORRUPT, "attempting to get VX-COFF interface for non-VX-COFF file");
  return nullptr;
}

// ================================================================ OF_RELOC_TABLE

OF_RELOC_TABLE::OF_RELOC_TABLE(OBJECT_FILE* ofile, DATA_MAP* data) : OF_STATE_MACHINE(ofile, 0), data_m(data) {}

OF_RELOC_TABLE::~OF_RELOC_TABLE() { clear_data(); }

// Frees the loaded entries but leaves relnum_m alone, so reloc() can fill the slots again on
// demand. Pointers to these entries die here, while entries already retired are kept.
void OF_RELOC_TABLE::clear_data() {
  delete offset_hash_m;
  offset_hash_m = nullptr;
  for (OF_RELOC* r : relocs_m) delete r;
  relocs_m.clear();
  sorted_m = false;
  deleted_pending_m = false;
  hash_stale_m = true;
  modified_m = false;
}

// The bit map grows only when something is marked, so an index beyond it means not deleted.
bool OF_RELOC_TABLE::is_deleted(unsigned i) { return i < deleted_m.size() && deleted_m[i]; }

void OF_RELOC_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  // The offset index is made again from the entries put back.
  journal.keep_undo([this] { hash_stale_m = true; });
  journal.keep(deleted_m, relnum_m, sorted_m, deleted_pending_m, modified_m, loaded_relnum_m, count_edited_m);
  journal.keep_entries(relocs_m, retired_m, [this](OF_RELOC* r) { retired_m.keep(r, r->id_m); });
  // Slots that were never loaded are null and have nothing to keep.
  for (OF_RELOC* r : relocs_m)
    if (r) r->keep_in(journal);
}

// The slots are grown to the full count before loading, since relocs_m can be shorter than
// relnum_m after clear_data. The table keeps ownership of the entry returned.
OF_RELOC* OF_RELOC_TABLE::reloc(unsigned i) {
  if (i >= relnum()) return nullptr;
  relocs_m.set_min_size(relnum_m);
  load_reloc_into_mem(i);
  return relocs_m[i];
}

// The entry goes to the end, with its slot as its id, whatever its offset will be; hence the table
// no longer counts as sorted and the offset hash is stale.
OF_RELOC* OF_RELOC_TABLE::new_reloc() {
  max_state(0);
  OF_RELOC* r = alloc_reloc(relnum_m);
  relocs_m[relnum_m] = r;
  ++relnum_m;
  sorted_m = false;
  hash_stale_m = true;
  modified_m = true;
  count_edited_m = true;
  return r;
}

// Records an edit of the entry count as well as the mark; mark_deleted alone leaves count_edited_m
// untouched, for entries dropped without a user edit.
void OF_RELOC_TABLE::delete_reloc(unsigned i) {
  max_state(0);
  if (i >= relnum_m) return;
  count_edited_m = true;
  mark_deleted(i);
}

void OF_RELOC_TABLE::mark_deleted(unsigned i) {
  if (i >= relnum_m) return;
  // The map covers every entry from the first mark on, because swap_relocs exchanges marks only
  // when both indexes lie inside it.
  deleted_m.set_min_size(relnum_m);
  deleted_m[i] = true;
  deleted_pending_m = true;
  modified_m = true;
}

void OF_RELOC_TABLE::purge_deleted_relocs() {
  max_state(0);
  if (!deleted_pending_m) return;
  // Everything is loaded before slots move: reloc() loads by slot number, and an empty slot that
  // had moved would no longer stand for the same entry.
  load_all_relocs_into_mem();
  // With four entries and entry 1 marked, entries 0, 2 and 3 get the ids 0, 1 and 2 and k is 3,
  // while the old entry 1 gets the retired id and stays readable.
  unsigned k = purge_marked(
      relocs_m, relnum_m, [this](unsigned i) { return is_deleted(i); },
      [this](OF_RELOC*& r, unsigned) {
        if (r) retired_m.keep(r, r->id_m);
      },
      [](OF_RELOC* r, unsigned, unsigned now) {
        if (r) r->id_m = now;
      });
  relnum_m = k;
  sorted_m = false;
  hash_stale_m = true;
  // The marks were set by the old numbering, so none may carry over to the compacted table.
  deleted_m.clear();
  deleted_m.set_min_size(k);
  deleted_pending_m = false;
}

// Equal offsets fall back to the id, which keeps entries at one offset in their former order
// although quicksort is not stable. This relies on ids staying unchanged until the sort has
// finished.
int OF_RELOC_TABLE::reloc_cmp(OF_RELOC* a, OF_RELOC* b) {
  uint32_t oa = static_cast<uint32_t>(a->offset()), ob = static_cast<uint32_t>(b->offset());
  if (oa != ob) return oa < ob ? -1 : 1;
  if (a->id() != b->id()) return a->id() < b->id() ? -1 : 1;
  return 0;
}

// The deletion mark travels with its entry. The ids are left as they are; sort_relocs assigns them
// afterwards.
void OF_RELOC_TABLE::swap_relocs(unsigned i, unsigned j) {
  max_state(1);
  std::swap(relocs_m[i], relocs_m[j]);
  if (deleted_m.size() > i && deleted_m.size() > j) {
    bool di = deleted_m[i], dj = deleted_m[j];
    deleted_m[i] = dj;
    deleted_m[j] = di;
  }
}

void OF_RELOC_TABLE::reloc_qsort(long lo, long hi) {
  // Quicksort over [lo, hi] with the middle pivot; the smaller side recurses, the larger loops.
  while (lo < hi) {
    // The pivot is held as a pointer to the entry, so it stays the same even when its slot is
    // swapped.
    OF_RELOC* pivot = relocs_m[static_cast<size_t>(lo + (hi - lo) / 2)];
    long i = lo, j = hi;
    while (i <= j) {
      while (reloc_cmp(relocs_m[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (reloc_cmp(relocs_m[static_cast<size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) swap_relocs(static_cast<unsigned>(i), static_cast<unsigned>(j));
        ++i;
        --j;
      }
    }
    // Recursing only into the smaller side keeps the depth logarithmic. If 0..9 splits into 0..2
    // and 3..9, the call handles 0..2 and the loop goes on with lo = 3.
    if (j - lo < hi - i) {
      reloc_qsort(lo, j);
      lo = i;
    } else {
      reloc_qsort(i, hi);
      hi = j;
    }
  }
}

void OF_RELOC_TABLE::sort_relocs() {
  max_state(1);
  if (sorted_m) return;
  // All entries must be present, because the comparison reads their offsets.
  for (unsigned i = 0; i < relnum_m; ++i) reloc(i);
  relocs_m.set_min_size(relnum_m);
  // Entries that could not be made (none for a loaded table) sort as nothing: drop them first.
  unsigned k = 0;
  for (unsigned i = 0; i < relnum_m; ++i)
    if (relocs_m[i]) relocs_m[k++] = relocs_m[i];
  relnum_m = k;
  relocs_m.set_size(k);
  if (k > 1) reloc_qsort(0, static_cast<long>(k) - 1);
  for (unsigned i = 0; i < relnum_m; ++i) {
    // Ids change only now, after the comparisons that used them. In a locked table the raw data is
    // patched too, so that it follows the new order.
    relocs_m[i]->id_m = i;
    if (state() == OF_STATE_LOCKED) relocs_m[i]->patch_raw_data();
  }
  sorted_m = true;
  hash_stale_m = true;
}

// Maps the low 32 bits of an offset to an entry. Several entries may share an offset, and a lookup
// then yields just one of them. A changed offset is seen only after the hash is marked stale, as
// set_unsorted does.
SHASH* OF_RELOC_TABLE::offset_hash() {
  if (!offset_hash_m) offset_hash_m = new SHASH(SHASH::UINT32_hash, SHASH::UINT32_cmp, 3511);
  if (hash_stale_m) {
    offset_hash_m->clear();
    for (unsigned i = 0; i < relnum(); ++i)
      if (OF_RELOC* r = reloc(i)) offset_hash_m->add(static_cast<uint32_t>(r->offset()), r);
    hash_stale_m = false;
  }
  return offset_hash_m;
}

// Finds the first entry at off whose id is at least start and whose type matches; a null type
// matches any. Passing the last id plus one as start continues a search. With offsets 4, 8, 8, 12,
// looking for 8 gives entry 1 from start 0, entry 2 from start 2, and null from start 3.
OF_RELOC* OF_RELOC_TABLE::reloc_offset_type(unsigned long off, OF_RELOC_TYPE* type, unsigned start) {
  if (relnum() == 0) return nullptr;
  sort_relocs();
  OF_RELOC* r = static_cast<OF_RELOC*>(SHASH::data_of(offset_hash()->find(static_cast<uint32_t>(off))));
  if (!r) return nullptr;
  uint32_t o = static_cast<uint32_t>(off);
  // The entries at one offset are contiguous once sorted: go to the first of them not below start.
  unsigned i = r->id();
  while (i > start && i > 0 && static_cast<uint32_t>(reloc(i - 1)->offset()) == o) --i;
  while (i < start && i + 1 < relnum() && static_cast<uint32_t>(reloc(i + 1)->offset()) == o) ++i;
  // The run of entries at this offset ended before start was reached.
  if (i < start) return nullptr;
  for (; i < relnum(); ++i) {
    OF_RELOC* c = reloc(i);
    if (static_cast<uint32_t>(c->offset()) != o) return nullptr;
    if (!type || c->type() == type) return c;
  }
  return nullptr;
}

// Tells whether a relocation here names a symbol that refers to the given section. Without a
// symbol table or a section the answer is false.
bool OF_RELOC_TABLE::refs_section(OF_SECTION* section) {
  OF_SYMBOL_TABLE* st = reloc_symbol_table();
  if (!st || !section) return false;
  for (unsigned i = 0; i < relnum(); ++i) {
    OF_RELOC* r = reloc(i);
    if (!r || !r->carries_symbol_index()) continue;
    // An index beyond the symbol table counts as no symbol instead of being looked up.
    OF_SYMBOL* s = r->sym_id() < st->symnum() ? st->symbol(static_cast<unsigned>(r->sym_id())) : nullptr;
    if (s && s->refs_section() && s->section() == section) return true;
  }
  return false;
}

// Counted from the object's start_offset, not from the beginning of the underlying file.
unsigned long OF_RELOC_TABLE::file_offset() { return data_m->file_offset() - ofile_m->start_offset(); }

// Entries are dropped only if they can be read again: the object came from a file and the table is
// unmodified. The count stays, so reloc() reloads them later; pointers held by callers do not
// survive.
void OF_RELOC_TABLE::unload() {
  if (!ofile_m->loaded_from_file() || modified_m) return;
  clear_data();
  if (!data_m->modified()) data_m->unload();
}

// Unlike unload, this also sets the count to 0, so no entry is read back.
void OF_RELOC_TABLE::clear() {
  max_state(0);
  clear_data();
  relnum_m = 0;
  count_edited_m = true;
}

// The map is indexed by old symbol number and gives the new one. With the map {0, all ones, 1}, an
// entry using symbol 2 now uses 1, one using symbol 1 is deleted, and one using symbol 5 is left
// alone.
void OF_RELOC_TABLE::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  for (unsigned i = 0; i < relnum(); ++i) {
    OF_RELOC* r = reloc(i);
    if (!r || !r->carries_symbol_index()) continue;
    // An index the map does not cover is left as it is; only an explicit all-ones entry deletes.
    unsigned long old = r->sym_id();
    if (old >= map.size()) continue;
    unsigned long t = map[old];
    if (t == NO_INDEX_RELOC) {
      // The symbol was deleted: the entry cannot be written without it and goes, said aloud.
      ofile_m->set_error(OFE_WARNING,
                         "the relocation at offset 0x%08lx in section \"%s\" uses a deleted symbol; it is deleted "
                         "with it",
                         r->offset(), section_name());
      // This only marks the entry, so the slots stay put while the loop runs.
      delete_reloc(i);
    } else if (t != old) {
      r->set_sym_id(t);
      modified_m = true;
    }
  }
  // The purge waits for the end of the walk and runs only in an open table; in another state the
  // marks stay pending.
  if (state() == OF_STATE_OPEN) purge_deleted_relocs();
}

void OF_RELOC_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  static const char* const head[] = {"id", "type", "offset", "sym", "name"};
  static const char* const rule[] = {"--", "----", "------", "---", "----"};
  for (int c = 0; c < 5; ++c) {
    t.set_text(0, c, "%s", head[c]);
    t.set_text(1, c, "%s", rule[c]);
  }
  int row = 2;
  for (unsigned i = 0; i < relnum(); ++i) {
    OF_RELOC* r = reloc(i);
    if (!r) continue;
    t.set_text(row, 0, "%lu", static_cast<unsigned long>(r->id()));
    t.set_text(row, 1, "%s", r->r_type_name());
    t.set_text(row, 2, "0x%08x", static_cast<unsigned>(r->offset()));
    if (r->is_symrel() || r->carries_symbol_index()) {
      // An internal symbol-relative entry normally carries no index, so its number stays blank
      // while the name column shows "(internal)".
      if (r->carries_symbol_index()) {
        OF_SYMBOL* s = r->symbol();
        t.set_text(row, 3, "%lu", s ? static_cast<unsigned long>(s->id()) : r->sym_id());
      }
      t.set_text(row, 4, "%s", r->sym_name());
    } else {
      t.set_text(row, 3, "N/A");
    }
    // The row advances only for entries that exist, so a missing one leaves no gap.
    ++row;
  }
  t.set_col_align(0, TEXT_TABLE::ALIGN_RIGHT);
  t.set_col_align(3, TEXT_TABLE::ALIGN_RIGHT);
  t.set_col_width(4, 25);
  t.append_cols(out);
  out = t;
}

int OF_RELOC_TABLE::save_text(FHM_FILE* file) {
  // An empty table prints nothing, not even the column heads.
  if (relnum() == 0) return 0;
  FILE* fp = file->fp();
  if (!ofile_m->verbose_save_text()) {
    TEXT_TABLE t;
    generate_text_info(t);
    t.print(fp);
    return 0;
  }
  for (unsigned i = 0; i < relnum(); ++i) {
    OF_RELOC* r = reloc(i);
    if (!r) continue;
    const OF_RELOC_TYPE none{};
    // An entry without a type uses the empty one, for which every predicate is false; unless
    // internal, it ends up in the last case below.
    const OF_RELOC_TYPE& ty = r->type() ? *r->type() : none;
    unsigned long tid = ty.id();
    const char* what;
    // The order matters: internal entries are named first whatever their type, and the markers
    // with a particular id must be tested before the general marker case, which would otherwise
    // take them.
    if (r->is_internal())
      what = "Internal Relocation";
    else if (ty.is_marker() && tid == 0x11b)
      what = "DWARF Length Field";
    else if (ty.is_marker() && tid == 0x119)
      what = "Raw Data Range Marker";
    else if (ty.is_marker())
      what = "Raw Data Marker";
    else if (ty.is_fldrel())
      what = "Relocation Expression Field Operator";
    else if (ty.is_const())
      what = "Relocation Expression Constant Operand";
    else if (ty.is_mathrel())
      what = "Relocation Expression Arithmetic Operator";
    else if (ty.is_pushrel() && tid == 0x117)
      what = "Relocation Expression Stack Operator";
    else
      what = "Symbol-Relative Relocation";
    std::fprintf(fp, "    <%ld> %s - %s\n", static_cast<long>(r->id()), r->r_type_name(), what);
    TEXT_TABLE t;
    r->generate_text_info(t);
    t.set_indent(7);
    t.set_padding(2);
    t.print(fp);
    std::fprintf(fp, "\n");
  }
  return 0;
}

ELF_RELOC_TABLE* OF_RELOC_TABLE::ELF_api() {
  if (ofile_m->format() == OFF_ELF) return static_cast<ELF_RELOC_TABLE*>(this);
  ofile_m->set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

// The cast leaves the address unchanged, so it depends on the VX-COFF table having its
// OF_RELOC_TABLE part at the very start.
VXCOFF_RELOC_TABLE* OF_RELOC_TABLE::VXCOFF_api() {
  if (ofile_m->format() == OFF_VXCOFF) return reinterpret_cast<VXCOFF_RELOC_TABLE*>(this);
  ofile_m->set_error(OFE_CORRUPT, "attempting to get VX-COFF interface for non-VX-COFF file");
  return nullptr;
}

}  // namespace OFE
