/*
 * Holds the symbols of an object file, makes their objects on demand, renumbers them and prints
 * them. symbol(i) fills an empty slot through load_symbol_into_mem, so a null slot means not read
 * yet. Deleting takes two steps: delete_symbol marks, purge_deleted_symbols closes the gaps.
 * Inserting and purging both build a map from old to new ids, fold it into translations_m with
 * update_translations, and then call patch_symbol_refs, which lets the users of symbol ids follow
 * and resets the translations. One symbol may take several slots, so walks step with
 * next_symbol_id rather than by one.
 */
#include "objfile/OBJEDIT04/of_symbol.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace OFE {

// ================================================================ OF_SYMBOL

OF_SYMBOL::OF_SYMBOL(OF_SYMBOL_TABLE* table, unsigned id) : symbol_table_m(table), id_m(id) {}

OF_SYMBOL::~OF_SYMBOL() { delete[] name_m; }

OBJECT_FILE* OF_SYMBOL::ofile() const { return symbol_table_m->ofile(); }

int OF_SYMBOL::state() const { return symbol_table_m->state(); }

int OF_SYMBOL::max_state(int s) { return symbol_table_m->max_state(s); }

void OF_SYMBOL::keep_in(OF_JOURNAL& journal) { journal.keep(id_m, resolved_by_m, flags_m); }

// The symbol owns a private copy of the name, and a pointer obtained earlier from name() is no
// longer valid after this call. Null removes the name, which then reads as an empty string.
void OF_SYMBOL::set_name(const char* name) {
  symbol_table_m->max_state(0);
  delete[] name_m;
  name_m = nullptr;
  if (name) {
    size_t n = std::strlen(name);
    name_m = new char[n + 1];
    std::memcpy(name_m, name, n + 1);
  }
}

// Gives null instead of a section that no longer counts: an index at or past scnnum, or a section
// marked deleted but still in its table, is treated like no section.
OF_SECTION* OF_SYMBOL::section() {
  if (!refs_section() || retired()) return nullptr;
  OF_SECTION_TABLE* table = symbol_table_m->section_table();
  unsigned id = section_id();
  if (!table || id >= table->scnnum()) return nullptr;
  OF_SECTION* s = table->section(id);
  return table->is_deleted(s) ? nullptr : s;
}

void OF_SYMBOL::set_section(OF_SECTION* section) {
  max_state(1);
  // The symbol stores a section index, which has meaning within its own file, so a section of
  // another file is ignored without an error.
  if (!section || section->ofile() != ofile()) return;
  set_section_id(section->id());
}

// An unresolved symbol answers itself. If A is resolved by B and B by C, A gives C; if A and B are
// resolved by each other, A gives B.
OF_SYMBOL* OF_SYMBOL::resolved_by_final() {
  OF_SYMBOL* s = this;
  // Stops at the end of the chain or when the chain comes back to this symbol. A chain that loops
  // without passing this symbol again is cut after as many steps as the table has symbols.
  unsigned long limit = static_cast<unsigned long>(symbol_table_m->symnum()) + 1;
  while (s->resolved_by() && limit-- > 0) {
    OF_SYMBOL* next = s->resolved_by();
    if (next == this) break;
    s = next;
  }
  return s;
}

void OF_SYMBOL::set_final_value(bool on) {
  if (on)
    flags_m |= 1;
  else
    flags_m &= static_cast<uint8_t>(~1u);
}

void OF_SYMBOL::set_alias(bool on) {
  if (on)
    flags_m |= 2;
  else
    flags_m &= static_cast<uint8_t>(~2u);
}

// Past the last symbol the id is no longer below symnum, and symbol() turns that into null, which
// ends a walk.
OF_SYMBOL* OF_SYMBOL::next_symbol() { return symbol_table_m->symbol(symbol_table_m->next_symbol_id(id_m)); }

const char* OF_SYMBOL::kind_name(int kind) {
  switch (kind) {
    case 1: return "undefined";
    case 2: return "defined";
    case 3: return "absolute";
    case 4: return "common";
    case 5: return "debug";
    default: return "unknown";
  }
}

const char* OF_SYMBOL::binding_name(int binding) {
  switch (binding) {
    case 1: return "local";
    case 2: return "global";
    case 3: return "weak";
    default: return "unknown";
  }
}

const char* OF_SYMBOL::type_name(int type) {
  switch (type) {
    case 0: return "none";
    case 1: return "object";
    case 2: return "function";
    case 3: return "section";
    case 4: return "file";
    case 5: return "common";
    default: return "unknown";
  }
}

ELF_SYMBOL* OF_SYMBOL::ELF_api() {
  if (ofile()->format() == OFF_ELF) return static_cast<ELF_SYMBOL*>(this);
  ofile()->set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

VXCOFF_SYMBOL* OF_SYMBOL::VXCOFF_api() {
  // VX-COFF symbols derive from OF_SYMBOL first, so the address is the same.
  if (ofile()->format() == OFF_VXCOFF) return reinterpret_cast<VXCOFF_SYMBOL*>(this);
  ofile()->set_error(OFE_CORRUPT, "attempting to get VX-COFF interface for non-VX-COFF file");
  return nullptr;
}

void OF_SYMBOL::generate_text_info(TEXT_TABLE& out) {
  // The common rows are built in a table of their own, so that they do not overwrite rows 0 and 1
  // of what out already holds.
  TEXT_TABLE t;
  t.set_text(0, 0, "Value:");
  t.set_text(0, 1, "0x%08x", static_cast<unsigned>(value()));
  t.set_text(0, 2, "Kind:");
  t.set_text(0, 3, "%s", kind_name(kind()));
  t.set_text(1, 0, "Binding:");
  t.set_text(1, 1, "%s", binding_name(binding()));
  t.set_text(1, 2, "Type:");
  t.set_text(1, 3, "%s", type_name(type()));
  t.append_rows(out);
  out = t;
}

// ================================================================ OF_SYMBOL_TABLE

OF_SYMBOL_TABLE::OF_SYMBOL_TABLE(OBJECT_FILE* ofile, DATA_MAP* data) : OF_STATE_MACHINE(ofile, 0), data_m(data) {}

OF_SYMBOL_TABLE::~OF_SYMBOL_TABLE() { clear_data(); }

// Frees the symbol objects in the slots without translating any reference to them. Symbols already
// moved to retired_m are left there for their holders.
void OF_SYMBOL_TABLE::clear_data() {
  if (symnum_m != 0)
    for (OF_SYMBOL* s : symbols_m) delete s;
  symbols_m.clear();
  deleted_m.clear();
  deleted_pending_m = false;
  symnum_m = 0;
}

// The bitmap grows when something is deleted, so an index beyond it means not deleted.
bool OF_SYMBOL_TABLE::is_deleted(unsigned i) { return i < deleted_m.size() && deleted_m[i]; }

void OF_SYMBOL_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(translations_m, deleted_m, symnum_m, deleted_pending_m);
  journal.keep_entries(symbols_m, retired_m, [this](OF_SYMBOL* s) { retired_m.keep(s, s->id_m); });
  for (OF_SYMBOL* s : symbols_m)
    if (s) s->keep_in(journal);
}

OF_SYMBOL* OF_SYMBOL_TABLE::symbol(unsigned i) {
  if (i >= symnum()) return nullptr;
  // Slots are added up to the symbol count before the access, because symnum_m can be ahead of
  // what symbols_m holds.
  symbols_m.set_min_size(symnum_m);
  if (!symbols_m[i]) load_symbol_into_mem(i);
  return symbols_m[i];
}

// The search includes start and loads the symbols it passes. To find a further symbol of the same
// name, pass the next_symbol_id of the last hit.
OF_SYMBOL* OF_SYMBOL_TABLE::symbol_name(const char* name, unsigned start) {
  if (!name) return nullptr;
  for (unsigned i = start; i < symnum(); i = next_symbol_id(i)) {
    OF_SYMBOL* s = symbol(i);
    if (s && std::strcmp(s->name(), name) == 0) return s;
    // Ends the walk when next_symbol_id does not move forward, which would otherwise loop forever.
    // The other walks over the table carry the same test.
    if (next_symbol_id(i) <= i) break;
  }
  return nullptr;
}

OF_SYMBOL* OF_SYMBOL_TABLE::new_symbol() {
  max_state(0);
  unsigned n = symnum_m;
  OF_SYMBOL* s = alloc_symbol(n);
  symbols_m[n] = s;
  // A new symbol starts with the identity translation, since nothing refers to it by an older id.
  translations_m[n] = n;
  symnum_m = n + 1;
  // Told last, when the symbol is in its slot and counted, so the machine database can reach it
  // through the table.
  ofile_m->machine_db()->of_process_new_symbol(s);
  return s;
}

OF_SYMBOL* OF_SYMBOL_TABLE::new_symbol_at(unsigned i) {
  max_state(0);
  if (i >= symnum_m) return new_symbol();
  // An unread slot is filled by its index, and the shift below changes the indexes. Everything
  // must be in memory before anything moves.
  load_all_symbols_into_mem();
  unsigned n = symnum_m;
  unsigned last = next_symbol_id(i) - i + n - 1;
  RECORD_MAP<unsigned long> map;
  for (unsigned k = 0; k < n; ++k) map[k] = k;
  symbols_m.set_min_size(last + 1);
  // Goes from the top down so that a pointer is copied before its slot is overwritten. With four
  // one-slot symbols and i = 1, last is 4, the loop moves 3 to 4, 2 to 3 and 1 to 2, and the map
  // reads 0, 2, 3, 4.
  for (unsigned k = last; k > i; --k) {
    symbols_m[k] = symbols_m[k - 1];
    map[k - 1] = k;
  }
  symnum_m = last + 1;
  OF_SYMBOL* s = alloc_symbol(i);
  symbols_m[i] = s;
  for (unsigned k = static_cast<unsigned>(translations_m.size()); k < symnum_m; ++k) translations_m[k] = k;
  for (unsigned k = i; k < symnum_m; k = next_symbol_id(k)) {
    if (symbols_m[k]) symbols_m[k]->id_m = k;
    if (next_symbol_id(k) <= k) break;
  }
  // The translations must take in this map before patch_symbol_refs, which hands them out and then
  // resets them.
  update_translations(map);
  patch_symbol_refs();
  return s;
}

// Only marks the symbol. It keeps its id and can still be reached through symbol(i) until the
// purge, so a caller can delete several by their present ids and renumber once.
void OF_SYMBOL_TABLE::delete_symbol(unsigned i) {
  max_state(0);
  if (i >= symnum_m) return;
  deleted_m.set_min_size(symnum_m);
  deleted_m[i] = true;
  deleted_pending_m = true;
}

void OF_SYMBOL_TABLE::purge_deleted_symbols() {
  max_state(0);
  if (!deleted_pending_m) return;
  // Loaded first for the same reason as in new_symbol_at: the slots are about to change their
  // numbers.
  load_all_symbols_into_mem();
  unsigned n = symnum_m;
  // A symbol takes the slots up to the next symbol's id (its auxiliary records); its object sits in
  // the first slot.
  RECORD_MAP<unsigned long> map;
  unsigned head = 0;
  // The first callback notes the first slot of the symbol being judged, and the next two use it to
  // touch the object once while mapping all its slots. With symbols at 0, 1 (slots 1 and 2) and 3,
  // deleting 1 maps 0 to 0, 1 and 2 to NO_INDEX, and 3 to 1, leaving a count of 2.
  unsigned k = purge_marked(
      symbols_m, n,
      [this, &head](unsigned i) {
        head = i;
        return is_deleted(i);
      },
      [this, &map, &head](OF_SYMBOL*& s, unsigned old) {
        map[old] = NO_INDEX;
        if (old == head && s) retired_m.keep(s, s->id_m);
        s = nullptr;
      },
      [&map, &head](OF_SYMBOL* s, unsigned old, unsigned now) {
        map[old] = now;
        if (old == head && s) s->id_m = now;
      },
      [this](unsigned i) { return next_symbol_id(i); });
  update_translations(map);
  deleted_m.clear();
  deleted_m.set_min_size(n);
  // Set before patch_symbol_refs, which sizes the translations by this count.
  symnum_m = k;
  patch_symbol_refs();
  deleted_pending_m = false;
}

void OF_SYMBOL_TABLE::unload_symbol(unsigned i) {
  if (!ofile_m->loaded_from_file() || i >= symnum_m || i >= symbols_m.size()) return;
  OF_SYMBOL* s = symbols_m[i];
  // A resolved symbol stays in memory, because a newly made object starts with no resolved_by and
  // the link would be lost.
  if (!s || s->resolved_by()) return;
  delete s;
  symbols_m[i] = nullptr;
}

void OF_SYMBOL_TABLE::unload() {
  for (unsigned i = 0; i < symnum_m; ++i) unload_symbol(i);
}

// Goes through marking and purging instead of clear_data, so that references to the symbols are
// translated to NO_INDEX and the objects are retired, not freed.
void OF_SYMBOL_TABLE::clear() {
  max_state(0);
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    delete_symbol(i);
    if (next_symbol_id(i) <= i) break;
  }
  purge_deleted_symbols();
}

// Chains one more renumbering onto those already gathered. If an earlier step took 3 to 1 and this
// map takes 1 to NO_INDEX, entry 3 becomes NO_INDEX and stays so. An id beyond the map counts as
// gone.
void OF_SYMBOL_TABLE::update_translations(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  for (unsigned long& t : translations_m)
    if (t != NO_INDEX) t = t < map.size() ? map[t] : NO_INDEX;
}

// Follows a renumbering of the sections. A symbol whose section remains gets the new index. If the
// section is gone, a local symbol is deleted, while a global or weak one becomes undefined, as its
// name may still be referred to.
void OF_SYMBOL_TABLE::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    OF_SYMBOL* s = symbol(i);
    if (s && s->refs_section()) {
      unsigned long t = map[s->section_id()];
      if (s->section_id() < map.size() && t != NO_INDEX) {
        s->set_section_id(static_cast<unsigned>(t));
      } else if (s->binding() == OFSB_LOCAL) {
        delete_symbol(i);
      } else {
        s->set_kind(OFSK_UNDEFINED);
      }
    }
    if (next_symbol_id(i) <= i) break;
  }
  // The purge renumbers symbols and asks for max_state(0), so it is run here only while the table
  // is open.
  if (state() == OF_STATE_OPEN) purge_deleted_symbols();
}

void OF_SYMBOL_TABLE::patch_symbol_refs() {
  max_state(1);
  if (ofile_m->build_attributes_exist())
    if (OF_BUILD_ATTR_TABLE* ba = ofile_m->build_attributes()) ba->update_symbol_refs(translations_m);
  ofile_m->machine_db()->of_update_symbol_refs(this);
  // From here on the old ids are forgotten. Both updates above have to come first, since they work
  // from the translations being reset.
  translations_m.set_size(symnum_m);
  for (unsigned i = 0; i < symnum_m; ++i) {
    translations_m[i] = i;
    // In the locked state the loaded symbols write their changes into the raw data here; unread
    // slots have no object to write from.
    if (state() == OF_STATE_LOCKED && i < symbols_m.size() && symbols_m[i]) symbols_m[i]->patch_raw_data();
  }
}

int OF_SYMBOL_TABLE::save_text(FHM_FILE* file) {
  if (symnum() == 0) return 0;
  FILE* fp = file->fp();
  std::fprintf(fp, "\n Symbol Table");
  if (name()[0]) std::fprintf(fp, " \"%s\"", name());
  std::fprintf(fp, "\n\n");
  // The verbose form prints a block for each symbol with the rows of generate_text_info, the short
  // form one table with a line per symbol.
  if (ofile_m->verbose_save_text()) {
    for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
      OF_SYMBOL* s = symbol(i);
      if (s) {
        std::fprintf(fp, "    <%ld> \"%s\"", static_cast<long>(s->id()), s->name());
        if (OF_SECTION* sec = s->section())
          std::fprintf(fp, " (defined in section \"%s\" (%lu))", sec->name(), sec->sh_id());
        std::fprintf(fp, "\n");
        TEXT_TABLE t;
        s->generate_text_info(t);
        t.set_indent(7);
        t.set_padding(2);
        t.set_col_align(3, TEXT_TABLE::ALIGN_FREE);
        t.print(fp);
        std::fprintf(fp, "\n");
      }
      if (next_symbol_id(i) <= i) break;
    }
    return 0;
  }
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  static const char* const head[] = {"id", "name", "value", "kind", "section", "binding", "type"};
  static const char* const rule[] = {"--", "----", "-----", "----", "-------", "-------", "----"};
  for (int c = 0; c < 7; ++c) {
    t.set_text(0, c, "%s", head[c]);
    t.set_text(1, c, "%s", rule[c]);
  }
  int row = 2;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    if (OF_SYMBOL* s = symbol(i)) {
      t.set_text(row, 0, "%ld", static_cast<long>(s->id()));
      t.set_text(row, 1, "%s", s->name()[0] ? s->name() : "(no name)");
      t.set_text(row, 2, "0x%08x", static_cast<unsigned>(s->value()));
      t.set_text(row, 3, "%s", OF_SYMBOL::kind_name(s->kind()));
      OF_SECTION* sec = s->section();
      // "N/A" means the symbol has no section, "(no name)" that its section has an empty name.
      t.set_text(row, 4, "%s", sec ? (sec->name()[0] ? sec->name() : "(no name)") : "N/A");
      t.set_text(row, 5, "%s", OF_SYMBOL::binding_name(s->binding()));
      t.set_text(row, 6, "%s", OF_SYMBOL::type_name(s->type()));
      ++row;
    }
    if (next_symbol_id(i) <= i) break;
  }
  t.set_col_align(0, TEXT_TABLE::ALIGN_RIGHT);
  t.set_col_width(1, 15);
  t.set_col_width(4, 15);
  t.print(fp);
  return 0;
}

}  // namespace OFE
