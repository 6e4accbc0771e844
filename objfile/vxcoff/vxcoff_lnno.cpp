/*
 * Holds one section's line entries in memory as runs, each a function entry followed by the
 * entries of its code. They are loaded from the section's image on construction and edited or
 * marked for deletion while the table is open; the lock then purges, sorts and writes them back.
 * The format step stores each run's file position in its function's symbol, so it needs the final
 * order and file offset. An entry's id is its slot in the table, a name index leads from a
 * function to its entry, and the number of entries is kept in the section header.
 */
#include "objfile/vxcoff/vxcoff_lnno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/CONTAINERS/kvthash.h"
#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

namespace {
// Stands in a symbol map for a symbol that was removed.
const unsigned long NO_INDEX = ~0ul;
}  // namespace

// ================================================================ VXCOFF_LNNO

VXCOFF_FILE* VXCOFF_LNNO::cfile() const { return table_m->cfile(); }
int VXCOFF_LNNO::state() const { return table_m->state(); }
int VXCOFF_LNNO::max_state(int s) { return table_m->max_state(s); }

int VXCOFF_LNNO::load(DATA_MAP& map) { return read_VXCoff_lineno(map, lineno_m, cfile()->swap_control_data()); }
int VXCOFF_LNNO::save(DATA_MAP& map) { return write_VXCoff_lineno(map, lineno_m, cfile()->swap_control_data()); }

// The id gives the place in the image: entry 3 starts at byte 18. A retired entry has no place
// there, so it must return before the seek.
void VXCOFF_LNNO::patch_raw_data() {
  max_state(1);
  if (retired()) return;
  table_m->image()->seek(static_cast<uint32_t>(id_m * VXCOFF_LINENO_SIZE));
  save(*table_m->image());
}

// The index shares its field with the code address, so this is meant for function entries; on a
// line entry it would overwrite the address.
void VXCOFF_LNNO::set_symndx(unsigned long n) {
  max_state(1);
  lineno_m.l_addr = static_cast<uint32_t>(n);
  OF_SYMBOL* s = retired() ? nullptr : cfile()->symbol_table()->symbol(static_cast<unsigned>(n));
  if (s) {
    SHASH* index = table_m->active_funcs();
    // A name already in the index keeps its item, so setting the same symbol again adds no
    // duplicate.
    if (!index->find(s->name())) index->add(OBJECT_FILE::alloc_string(s->name()), this);
  }
  // Once locked, the image has been built and would keep the old index without this.
  if (state() == OF_STATE_LOCKED) patch_raw_data();
}

// ================================================================ VXCOFF_LNNO_TABLE

VXCOFF_LNNO_TABLE::VXCOFF_LNNO_TABLE(VXCOFF_SECTION* section, DATA_MAP* image)
    : OF_STATE_MACHINE(section->ofile(), 0), section_m(section), cfile_m(section->cfile()), image_m(image) {
  unsigned long off = image->file_offset();
  // Offsets are kept relative to the start of the object file, which need not be the start of the
  // file on disk.
  file_offset_m = static_cast<uint32_t>(off >= cfile_m->start_offset() ? off - cfile_m->start_offset() : 0);
  load_all_lnnos_into_mem();
}

VXCOFF_LNNO_TABLE::~VXCOFF_LNNO_TABLE() {
  for (VXCOFF_LNNO* e : lnnos_m) delete e;
  delete active_funcs_m;
}

unsigned long VXCOFF_LNNO_TABLE::lnnonum() const { return section_m->section_header().nlnno(); }
void VXCOFF_LNNO_TABLE::set_count(unsigned long n) { section_m->section_header().set_nlnno(n); }

// Created on first use; function_entry tests the pointer itself, so a mere query does not create
// an index.
SHASH* VXCOFF_LNNO_TABLE::active_funcs() {
  if (!active_funcs_m) active_funcs_m = new SHASH(SHASH::str_hash, SHASH::str_cmp, 521);
  return active_funcs_m;
}

// Where long has 64 bits, the range check stops a large index from being cut down to a valid one:
// 0x100000001 would become symbol 1.
OF_SYMBOL* VXCOFF_LNNO_TABLE::symbol_at(unsigned long index) {
  return index <= 0xfffffffful ? cfile_m->symbol_table()->symbol(static_cast<unsigned>(index)) : nullptr;
}

VXCOFF_LNNO* VXCOFF_LNNO_TABLE::lnno(unsigned long i) {
  // The header's count and the entries in memory can differ, so both limits are checked.
  if (i >= lnnonum() || i >= lnnos_m.size()) {
    cfile_m->set_error(OFE_ILLEGAL, "request for line number entry %ld which does not exist", static_cast<long>(i));
    return nullptr;
  }
  return lnnos_m[i];
}

VXCOFF_LNNO* VXCOFF_LNNO_TABLE::alloc_lnno(unsigned long i) { return new VXCOFF_LNNO(this, i); }

// Line entries do not name their function in the file. Each takes it from the last function entry
// before it; those with no such entry, or after one whose symbol is not found, keep func 0.
void VXCOFF_LNNO_TABLE::load_all_lnnos_into_mem() {
  if (!cfile_m->loaded_from_file()) return;
  const unsigned long n = lnnonum();
  lnnos_m.set_min_size(static_cast<size_t>(n));
  OF_SYMBOL* f = nullptr;
  for (unsigned long i = 0; i < n; ++i) {
    if (lnnos_m[i]) continue;
    image_m->seek(static_cast<uint32_t>(i * VXCOFF_LINENO_SIZE));
    VXCOFF_LNNO* e = alloc_lnno(i);
    e->load(*image_m);
    lnnos_m[i] = e;
    if (e->is_function()) {
      f = symbol_at(e->symndx());
      if (f) active_funcs()->add(OBJECT_FILE::alloc_string(f->name()), e);
    }
    if (f) e->set_func(f->id());
  }
}

// The new entry is all zero apart from its function, so it counts as a function entry until the
// caller sets a line number in its record.
VXCOFF_LNNO* VXCOFF_LNNO_TABLE::new_lnno(OF_SYMBOL* function) {
  max_state(0);
  if (!function) return nullptr;
  unsigned long n = lnnonum();
  VXCOFF_LNNO* e = alloc_lnno(n);
  e->set_func(function->id());
  lnnos_m[n] = e;
  set_count(n + 1);
  sorted_m = false;
  return e;
}

// Only marks the entry. Ids and count stay as they are until the purge, so a caller can delete
// several entries by id in one pass.
void VXCOFF_LNNO_TABLE::delete_lnno(unsigned long i) {
  max_state(0);
  if (i >= lnnonum()) return;
  deleted_m.set_min_size(lnnonum());
  deleted_m[i] = true;
}

// Closes the gaps left by marked entries and gives the survivors their new slots as ids. With
// entry 1 of 4 marked, old 2 and 3 become 1 and 2 and the count becomes 3.
void VXCOFF_LNNO_TABLE::purge_deleted_lnnos() {
  max_state(0);
  bool dropped = false;
  unsigned k = purge_marked(
      lnnos_m, static_cast<unsigned>(std::min<unsigned long>(lnnonum(), lnnos_m.size())),
      [this](unsigned i) { return i < deleted_m.size() && deleted_m[i]; },
      [this, &dropped](VXCOFF_LNNO*& e, unsigned) {
        // Kept rather than freed, since a caller may still hold a pointer to it.
        if (e) retired_m.keep(e, e->id_m);
        dropped = true;
      },
      [](VXCOFF_LNNO* e, unsigned, unsigned now) {
        if (e) e->set_id(now);
      });
  set_count(k);
  deleted_m.clear();
  // Index items of the entries taken out would find entries the table no longer holds.
  if (dropped && active_funcs_m) {
    active_funcs_m->clear();
    for (VXCOFF_LNNO* e : lnnos_m)
      if (e && e->is_function())
        if (OF_SYMBOL* f = symbol_at(e->symndx())) active_funcs_m->add(OBJECT_FILE::alloc_string(f->name()), e);
  }
}

// Unlike a purge this frees the entries, so pointers to them must not be used afterwards.
void VXCOFF_LNNO_TABLE::clear() {
  max_state(0);
  for (VXCOFF_LNNO* e : lnnos_m) delete e;
  lnnos_m.clear();
  deleted_m.clear();
  if (active_funcs_m) active_funcs_m->clear();
  set_count(0);
}

// ---------------------------------------------------------------- order

int VXCOFF_LNNO_TABLE::lnno_cmp(VXCOFF_LNNO* a, VXCOFF_LNNO* b) {
  // Runs are ordered by the function's address, then by its name when two addresses are equal. A
  // function whose symbol is missing counts as address 0 with an empty name.
  if (a->func() != b->func()) {
    OF_SYMBOL* fa = symbol_at(a->func());
    OF_SYMBOL* fb = symbol_at(b->func());
    uint32_t va = fa ? static_cast<uint32_t>(fa->value()) : 0, vb = fb ? static_cast<uint32_t>(fb->value()) : 0;
    if (va != vb) return va < vb ? -1 : 1;
    int c = std::strcmp(fa ? fa->name() : "", fb ? fb->name() : "");
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Within a run the function entry has to come first: lnnonum counts from it onwards. It must be
  // tested before the addresses, because its address field holds a symbol index.
  if (a->is_function() != b->is_function()) return a->is_function() ? -1 : 1;
  if (a->paddr() != b->paddr()) return a->paddr() < b->paddr() ? -1 : 1;
  if (a->lnno() != b->lnno()) return a->lnno() < b->lnno() ? -1 : 1;
  return 0;
}

// Ids and deletion marks move with the entries; otherwise a later patch would write to the wrong
// slot or a purge would take out the wrong entry. The image is not touched here.
void VXCOFF_LNNO_TABLE::swap_lnnos(unsigned long i, unsigned long j) {
  max_state(1);
  VXCOFF_LNNO* a = lnnos_m[i];
  VXCOFF_LNNO* b = lnnos_m[j];
  lnnos_m[i] = b;
  lnnos_m[j] = a;
  if (b) b->set_id(i);
  if (a) a->set_id(j);
  if (deleted_m.size() > i && deleted_m.size() > j) {
    bool di = deleted_m[i], dj = deleted_m[j];
    deleted_m[i] = dj;
    deleted_m[j] = di;
  }
}

// Partitions around the middle entry, exchanging from both ends; the smaller part is sorted by
// recursion and the larger one in the loop, so the depth stays logarithmic.
void VXCOFF_LNNO_TABLE::lnno_qsort(unsigned long first, unsigned long count) {
  max_state(1);
  while (count > 1) {
    long lo = static_cast<long>(first), i = lo, j = lo + static_cast<long>(count) - 1;
    long p = lo + static_cast<long>(count / 2);
    while (i < j) {
      while (lnno_cmp(lnnos_m[i], lnnos_m[p]) < 0) ++i;
      while (lnno_cmp(lnnos_m[j], lnnos_m[p]) > 0) --j;
      if (i < j) {
        swap_lnnos(static_cast<unsigned long>(i), static_cast<unsigned long>(j));
        // The scans compare with whatever lies at p, so p has to follow the pivot when a swap
        // moves it: with p and i at 2 and j at 5, the pivot now lies at 5.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      } else {
        ++i;
        --j;
        break;
      }
    }
    const long end = lo + static_cast<long>(count) - 1;
    // A part of a single entry counts as 0, as there is nothing left to order in it. With lo 0 and
    // j 3 the left part has 4 entries.
    const unsigned long left = j > lo ? static_cast<unsigned long>(j - lo + 1) : 0;
    const unsigned long right = end > i ? static_cast<unsigned long>(end - i + 1) : 0;
    if (left < right) {
      lnno_qsort(first, left);
      first = static_cast<unsigned long>(i);
      count = right;
    } else {
      lnno_qsort(static_cast<unsigned long>(i), right);
      count = left;
    }
  }
}

// The flag starts out true, so loaded entries keep the order of the file until new_lnno clears it.
void VXCOFF_LNNO_TABLE::sort_lnnos() {
  max_state(1);
  if (sorted_m) return;
  lnnos_m.set_min_size(static_cast<size_t>(lnnonum()));
  lnno_qsort(0, lnnonum());
  sorted_m = true;
  // The swaps changed only memory, so a locked image is rewritten entry by entry at the new ids.
  if (state() == OF_STATE_LOCKED)
    for (unsigned long i = 0; i < lnnonum(); ++i)
      if (lnnos_m[i]) lnnos_m[i]->patch_raw_data();
}

// ---------------------------------------------------------------- per-function queries

VXCOFF_LNNO* VXCOFF_LNNO_TABLE::function_entry(OF_SYMBOL* function) {
  if (!function || !active_funcs_m) return nullptr;
  // Items stay under a name when their entry was given another symbol; only an entry that still
  // names this symbol counts. Two functions of one name each find their own run.
  for (SHASH::NODE* n = active_funcs_m->find_first(function->name()); n; n = active_funcs_m->find_next(n)) {
    VXCOFF_LNNO* e = static_cast<VXCOFF_LNNO*>(SHASH::data_of(n));
    // The last two tests make sure that the entry still sits in its slot, since its id is used as
    // a position by the callers.
    if (e && e->is_function() && e->symndx() == function->id() && e->id() < lnnonum() && lnnos_m[e->id()] == e)
      return e;
  }
  return nullptr;
}

// Sorting comes first because it changes ids, and the id gives the offset. The answer 0 means that
// the function has no entry here.
unsigned long VXCOFF_LNNO_TABLE::file_offset(OF_SYMBOL* function) {
  sort_lnnos();
  VXCOFF_LNNO* e = function_entry(function);
  return e ? file_offset_m + e->id() * VXCOFF_LINENO_SIZE : 0;
}

// Counts the line entries after the function entry, without the entry itself: with the function at
// 4, its lines at 5 to 7 and another function at 8, the answer is 3.
unsigned long VXCOFF_LNNO_TABLE::lnnonum(OF_SYMBOL* function) {
  sort_lnnos();
  VXCOFF_LNNO* e = function_entry(function);
  if (!e) return 0;
  unsigned long n = 0;
  for (unsigned long i = e->id() + 1; i < lnnonum(); ++i, ++n)
    if (!lnnos_m[i] || lnnos_m[i]->func() != function->id()) break;
  return n;
}

// ---------------------------------------------------------------- states

int VXCOFF_LNNO_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == 1) lock_lnno_table();
  if (target == 2) format_lnno_table();
  return 0;
}

void VXCOFF_LNNO_TABLE::lock_lnno_table() {
  max_state(0);
  // The byte order is read before the clear and set again after it, so the entries are written in
  // the order the image had.
  int endian = image_m->get_endian();
  image_m->clear();
  image_m->set_endian(endian);
  // Purging first keeps marked entries out of both the sort and the image.
  purge_deleted_lnnos();
  sort_lnnos();
  image_m->seek(0);
  for (unsigned long i = 0; i < lnnonum(); ++i)
    if (lnnos_m[i]) lnnos_m[i]->save(*image_m);
}

// The table's file offset must be set before this runs, as the symbols receive absolute results:
// offset 0x400 and entry 10 give 0x43c.
void VXCOFF_LNNO_TABLE::format_lnno_table() {
  max_state(1);
  VXCOFF_SYMBOL_TABLE* symbols = cfile_m->vx_symbol_table();
  for (unsigned long i = 0; i < lnnonum(); ++i) {
    VXCOFF_LNNO* e = lnnos_m[i];
    if (!e || !e->is_function()) continue;
    OF_SYMBOL* s = symbol_at(e->symndx());
    VXCOFF_SYMBOL* vs = s ? static_cast<VXCOFF_SYMBOL*>(s) : nullptr;
    if (!vs || vs->aux_type() != AUX_FUNC || !vs->aux(0)) continue;
    vs->aux(0)->func.x_lnnoptr = static_cast<uint32_t>(file_offset_m + VXCOFF_LINENO_SIZE * i);
    // A locked symbol table has its image built already, so the changed auxiliary entry is written
    // into it as well.
    if (symbols->state() == OF_STATE_LOCKED) vs->patch_raw_data();
  }
}

// Takes a map from old to new symbol index. Entries of a removed function are deleted, and indexes
// past the end of the map stay unchanged.
void VXCOFF_LNNO_TABLE::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  for (unsigned long i = 0; i < lnnonum() && i < lnnos_m.size(); ++i) {
    VXCOFF_LNNO* e = lnnos_m[i];
    if (!e) continue;
    unsigned long f = e->func() < map.size() ? map[e->func()] : e->func();
    if (f == NO_INDEX) {
      delete_lnno(i);
      continue;
    }
    e->set_func(f);
    if (e->is_function() && e->symndx() < map.size() && map[e->symndx()] != NO_INDEX)
      e->set_symndx(map[e->symndx()]);
  }
  // Purging waits until the loop is done, because it would shift the entries still to be visited.
  if (state() == OF_STATE_OPEN) purge_deleted_lnnos();
}

// ---------------------------------------------------------------- dumps

void VXCOFF_LNNO_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(2);
  t.set_col_align(3, TEXT_TABLE::ALIGN_RIGHT);
  static const char* const head[] = {"file", "function", "address", "line"};
  static const char* const rule[] = {"----", "--------", "-------", "----"};
  for (int c = 0; c < 4; ++c) {
    t.set_text(0, c, "%s", head[c]);
    t.set_text(1, c, "%s", rule[c]);
  }
  VXCOFF_SYMBOL_TABLE* symbols = cfile_m->vx_symbol_table();
  VXCOFF_SYMBOL* f = nullptr;
  VXCOFF_SYMBOL* b = nullptr;
  OF_SYMBOL* file = nullptr;
  int row = 2;
  for (unsigned long i = 0; i < lnnonum() && i < lnnos_m.size(); ++i) {
    VXCOFF_LNNO* e = lnnos_m[i];
    if (!e) continue;
    if (e->is_function()) {
      unsigned long start = 0;
      // The search for the file symbol resumes where the previous function's symbols end, provided
      // the functions come in ascending order; otherwise it starts again at symbol 0. If the range
      // holds no file symbol, the previous one still applies.
      if (f && e->func() > f->id())
        if (uint32_t* next = f->endndx())
          if (*next > f->id()) start = *next;
      f = static_cast<VXCOFF_SYMBOL*>(symbol_at(e->func()));
      b = f ? symbols->vx_symbol(symbols->next_symbol_id(f->id())) : nullptr;
      if (f)
        for (unsigned long k = start; k < f->id() && k < symbols->symnum(); k = symbols->next_symbol_id(static_cast<unsigned>(k))) {
          OF_SYMBOL* s = symbols->symbol(static_cast<unsigned>(k));
          if (s && s->type() == OFST_FILE) file = s;
        }
      continue;
    }
    t.set_text(row, 0, "%s", file ? file->name() : "");
    t.set_text(row, 1, "%s", f ? f->name() : "(none)");
    t.set_text(row, 2, "0x%08x", static_cast<unsigned>(e->paddr()));
    if (b && std::strcmp(b->name(), ".bf") == 0 && b->aux(0))
      t.set_text(row, 3, "%ld", static_cast<long>(e->lnno()) + b->aux(0)->block.x_lnno - 1);
    ++row;
  }
  t.append_cols(out);
  out = t;
}

int VXCOFF_LNNO_TABLE::save_text(FHM_FILE* file) {
  TEXT_TABLE t;
  generate_text_info(t);
  t.print(file->fp());
  return 0;
}

int VXCOFF_LNNO_TABLE::save_xml(XMLGEN& xml) {
  if (lnnonum() == 0) return 0;
  xml.tag_begin(vxtag(VXT_LINE_NUMBERS));
  // Tells whether a function tag awaits its end. It is closed by the next function entry or after
  // the loop, and line entries ahead of the first function stand directly under the outer tag.
  bool open = false;
  for (unsigned long i = 0; i < lnnonum() && i < lnnos_m.size(); ++i) {
    VXCOFF_LNNO* e = lnnos_m[i];
    if (!e) continue;
    if (e->is_function()) {
      if (open) xml.tag_end(vxtag(VXT_LN_FUNCTION));
      xml.tag_begin(vxtag(VXT_LN_FUNCTION));
      OF_SYMBOL* s = symbol_at(e->symndx());
      xml.tag_value(vxtag(VXT_LN_NAME), s ? s->name() : "");
      open = true;
      continue;
    }
    xml.tag_begin(vxtag(VXT_LN_LINE_ENTRY));
    xml.tag_value(vxtag(VXT_LN_LINE), static_cast<unsigned long>(e->lnno()));
    // The address is held sign-extended; without the inner cast 0x80001000 would be written as
    // 0xffffffff80001000 where long has 64 bits.
    xml.tag_value(vxtag(VXT_LN_ADDR), static_cast<unsigned long>(static_cast<uint32_t>(e->paddr())));
    xml.tag_end(vxtag(VXT_LN_LINE_ENTRY));
  }
  if (open) xml.tag_end(vxtag(VXT_LN_FUNCTION));
  xml.tag_end(vxtag(VXT_LINE_NUMBERS));
  return 0;
}

}  // namespace OFE
