// The .debug_info model: reading units and the shape of their entry trees, the index of entries
// by offset, resolving values that point into other sections, and the memory bound on loaded
// entries.
#include <cstdio>
#include <cstring>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_str.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace DWE {

using OFE::OF_SECTION;

// ---------------------------------------------------------------- section

DW_INFO::DW_INFO(DWARF_EDITOR* editor, OF_SECTION* section) : editor_m(editor), section_m(section) {
  // A null or empty section leaves the model without units, ready for new_cu(). The status of
  // load() goes no further than this call; what went wrong is left in the editor's error and in
  // note_skipped().
  if (section_m && section_m->size() != 0) load();
}

// The editor's list of loaded entries spans every DW_INFO, so this model's entries are taken out
// first, while their units still exist.
DW_INFO::~DW_INFO() {
  std::list<DW_INFO_DIE*>& loaded = editor_m->loaded_dies();
  for (auto it = loaded.begin(); it != loaded.end();) it = (*it)->debug_info() == this ? loaded.erase(it) : ++it;
  for (DW_INFO_CU* cu : cus_m) delete cu;
  for (DW_INFO_CU* cu : dropped_cus_m) delete cu;
}

OFE::OBJECT_FILE* DW_INFO::ofile() const { return section_m->ofile(); }

// The bytes may have been released by unload_data(), so they are loaded again before a reader is
// built on them. The position is whatever the map last had; a caller that needs the start must
// seek to it.
DW_READER DW_INFO::reader() {
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  return DW_READER(data);
}

// Bytes changed in memory are kept; only an unmodified map is released, and reader() brings it
// back.
void DW_INFO::unload_data() {
  DATA_MAP& data = section_m->raw_data_map();
  if (!data.modified()) data.unload();
}

// Returns 0 on success. Without an abbreviation section no entry can be decoded, so nothing is
// read and the result is 1. Units skipped for their version or address size count as success, and
// reading goes on behind them.
int DW_INFO::load() {
  if (editor_m->abbrevnum() == 0) return 1;
  // The whole section, from its start: whoever read its bytes before (a dump of the file, a copy)
  // may have left its position anywhere.
  DW_READER in = reader();
  in.seek(0);
  int status = 0;
  while (!in.at_end()) {
    const uint32_t at = in.tell();
    DW_INFO_CU* unit = new DW_INFO_CU(this);
    cus_m.push_back(unit);
    status |= unit->load(in);
    // A unit reports failure only when its header or length does not fit the section. Its end is
    // then unknown and so is the start of the next unit, which is why the loop stops instead of
    // skipping one unit. The failed unit stays in cus_m.
    if (status != 0) {
      editor_m->set_error(DWE_SYNTAX,
                          "failed to read .debug_info compile unit at offset 0x%08lx; skipping remainder of "
                          ".debug_info section",
                          static_cast<unsigned long>(at));
      note_skipped();
      in.seek(in.limit());
      break;
    }
  }
  section_m->raw_data_map().seek(in.tell());
  // A COMDAT group of the editor's own (named with its prefix) holds types that other files may
  // hold too; a subsection that joined the group of its function's code is no such section.
  if (OFE::OF_GROUP_TABLE* group = section_m->group()) {
    const char* name = group->name() ? group->name() : "";
    in_group_m = group->comdat_flag() &&
                 std::strncmp(name, DWARF_EDITOR::producer_prefix(), std::strlen(DWARF_EDITOR::producer_prefix())) == 0;
    base_types_m = in_group_m && std::strstr(name, "$base_types") != nullptr;
  }
  symbol_m = section_symbol();
  unload_data();
  return status;
}

// One pass over the symbol table: a symbol with the editor's prefix returns at once, while the
// first section symbol is only held as a fallback, so a prefixed one further down still wins. Null
// means neither exists, and symbol(true) will then make one.
OFE::OF_SYMBOL* DW_INFO::section_symbol() const {
  OFE::OF_SYMBOL_TABLE* symbols = ofile()->symbol_table();
  if (!symbols) return nullptr;
  // The symbol an earlier save made and named for the section (not of the section kind: a section
  // symbol can be neither named nor global in every format) comes first; else its section symbol.
  const size_t prefix = std::strlen(DWARF_EDITOR::producer_prefix());
  OFE::OF_SYMBOL* found = nullptr;
  for (unsigned i = 0; i < symbols->symnum(); ++i) {
    OFE::OF_SYMBOL* s = symbols->symbol(i);
    OF_SECTION* sec = s ? s->section() : nullptr;
    // Only a symbol at the very start of the section can stand for it, since offsets into the
    // section are counted from there.
    if (!sec || sec->id() != section_m->id() || s->value() != section_m->run_addr()) continue;
    const char* name = s->name();
    if (name && std::strncmp(name, DWARF_EDITOR::producer_prefix(), prefix) == 0) return s;
    if (!found && s->type() == OFE::OFST_SECTION) found = s;
  }
  return found;
}

// Matches the first byte of a unit's header only; an offset inside a unit gives null.
DW_INFO_CU* DW_INFO::cu_offset(uint32_t offset) const {
  for (DW_INFO_CU* cu : cus_m)
    if (cu->offset() == offset) return cu;
  return nullptr;
}

// The unit gets its offset only from update_offsets(). It belongs to cus_m and is deleted with the
// model.
DW_INFO_CU* DW_INFO::new_cu() {
  DW_INFO_CU* cu = new DW_INFO_CU(this);
  cu->version_m = editor_m->dwarf_version();
  cu->addr_size_m = 4;
  cus_m.push_back(cu);
  return cu;
}

// Finds an entry by the exact offset at which it starts; an offset into the middle of one gives
// null.
DW_INFO_DIE* DW_INFO::die(uint32_t offset) const {
  auto it = die_index_m.find(offset);
  return it == die_index_m.end() ? nullptr : it->second;
}

// If the offset is already taken, the entry that came first stays; reindex_die() instead replaces
// it.
void DW_INFO::index_die(DW_INFO_DIE* die) { die_index_m.emplace(die->offset(), die); }

// The old slot is cleared only if it still holds this entry, because a neighbour may have moved
// into it during renumbering. If A goes from 20 to 30 and then B from 30 to 40, A has already
// replaced B at 30; B's move must leave that slot alone and only fill 40.
void DW_INFO::reindex_die(DW_INFO_DIE* die, uint32_t old_offset) {
  auto it = die_index_m.find(old_offset);
  if (it != die_index_m.end() && it->second == die) die_index_m.erase(it);
  die_index_m[die->offset()] = die;
}

// A symbol made here is the signature of the section's group and names the section from outside
// the group. For a COMDAT group it is global, so that the references of the other files' copies
// find the copy the linker keeps; otherwise it stays local (its name need not be unique).
OFE::OF_SYMBOL* DW_INFO::symbol(bool create) {
  // Without create the result may be null. A symbol found by load() or made here is kept, so later
  // calls return the same one.
  if (!symbol_m && create) {
    symbol_m = ofile()->symbol_table()->new_symbol();
    if (symbol_m) {
      symbol_m->set_binding(in_group_m ? OFE::OFSB_GLOBAL : OFE::OFSB_LOCAL);
      symbol_m->set_section(section_m);
    }
  }
  return symbol_m;
}

bool DW_INFO::use_debug_str() const { return in_group_m || editor_m->use_debug_str(); }

// The name comes from the first unit alone; null when there is no unit, no unit entry or no name
// attribute.
const char* DW_INFO::cu_file() {
  DW_INFO_DIE* root = cus_m.empty() ? nullptr : cus_m[0]->cu_die();
  DW_INFO_DIE::ATTR* name = nullptr;
  if (!root || !root->has_attr(DW_AT_name, &name)) return nullptr;
  return name->string();
}

// The position is that of the reference inside this section. It matters only when the kind may
// have several sections; under the single-section rule the first one is the answer.
OF_SECTION* DW_INFO::referenced_section(int kind, uint32_t position) {
  if (editor_m->single_section_rule(kind)) return editor_m->section(kind, 0);
  return editor_m->find_refd_dwarf_section(section_m, position);
}

// Runs for each unit before its first abbrev_table() call, which caches a table taken from
// debug_abbrev_m. When nothing is found, the abbreviation section of an earlier unit stays in
// place.
void DW_INFO::resolve_debug_abbrev(uint32_t position) {
  if (editor_m->single_section_rule(DWK_ABBREV)) {
    if (editor_m->abbrevnum() != 0) debug_abbrev_m = editor_m->debug_abbrev(0);
    return;
  }
  if (DW_ABBREV* found = editor_m->abbrev_for(editor_m->find_refd_dwarf_section(section_m, position)))
    debug_abbrev_m = found;
}

// ---------------------------------------------------------------- memory bound

uint32_t DW_INFO::dies_loaded() {
  uint32_t loaded = 0, total = 0;
  for (const auto& e : die_index_m) {
    ++total;
    if (e.second->is_loaded()) ++loaded;
  }
  std::printf("%d of %d DIES are loaded\n", static_cast<int>(loaded), static_cast<int>(total));
  return loaded;
}

// Trimming starts at 5000 loaded entries and goes down to 2000, so the work comes in batches and
// not at every call: with exactly 5000 in the list, 3000 leave it. The list is the editor's, so
// entries of other sections are released too.
void DW_INFO::unload_dies() {
  std::list<DW_INFO_DIE*>& loaded = editor_m->loaded_dies();
  if (loaded.size() < 5000) return;
  for (auto it = loaded.begin(); it != loaded.end() && loaded.size() > 2000;) {
    DW_INFO_DIE* d = *it;
    // A modified entry leaves the list but keeps its contents, since the section's bytes no longer
    // describe it. It stops counting towards the bound.
    if (d->modified()) {
      it = loaded.erase(it);
    } else if (!d->is_cu_die() && !d->is_global_sym()) {
      d->free_loaded_info();
      it = loaded.erase(it);
    } else {
      ++it;
    }
  }
  // Reached with work to do only if the first pass could not get down to 2000. What remains are
  // unit entries and global symbols, and one leaves the list only when its unload() returns 0.
  for (auto it = loaded.begin(); it != loaded.end() && loaded.size() > 2000;) {
    if ((*it)->unload() == 0) it = loaded.erase(it);
    else ++it;
  }
}

// Marking an entry as modified is what pins it: unload_dies() then takes it off the list without
// freeing it.
void DW_INFO::load_all_dies_into_mem() {
  // Entries that come later (new, moved in) come loaded and modified: once is enough.
  if (all_pinned_m) return;
  for (const auto& e : die_index_m) e.second->set_modified();
  all_pinned_m = true;
}

// Turns entries relative to a base into entries with full addresses and folds the base entries
// away. Run it once per list: an entry that ends up without a symbol would have the base added
// again.
void DW_INFO::normalize_loclist(DW_INFO_CU* cu, DW_LOC_LIST* list, uint64_t base, OFE::OF_SYMBOL* base_symbol) {
  if (!list) return;
  // Addresses are the unit's size: an offset below the base (written so from an address below it)
  // comes back as that address.
  const unsigned size = cu ? cu->addr_size() : 0;
  // For 4-byte addresses the mask is 0xffffffff: base 0x1000 plus offset 0xfffffff0 gives
  // 0x100000ff0, cut to 0xff0. Size 8 and an unknown size take all ones, as a shift by 64 bits is
  // undefined.
  const uint64_t mask = size && size < 8 ? (uint64_t{1} << (8 * size)) - 1 : ~uint64_t{0};
  for (DW_LOC_LIST::ENTRY* e : list->entries()) {
    if (e->is_end()) break;
    if (e->is_base()) {
      // A base entry carries the new base in its high address. It replaces the unit's base, symbol
      // included, for the entries after it until the next base entry.
      base = e->high_pc_m;
      base_symbol = e->range_symbol;
      continue;
    }
    // An entry with a relocation of its own holds its address as it is.
    if (e->range_symbol) continue;
    e->range_symbol = base_symbol;
    e->low_pc_m = (e->low_pc_m + base) & mask;
    e->high_pc_m = (e->high_pc_m + base) & mask;
  }
  // Base entries go only after the loop, which needs them in their places to know which entries
  // they govern.
  list->remove_entries([](DW_LOC_LIST::ENTRY* e) { return e->is_base(); });
}

// ---------------------------------------------------------------- units

DW_INFO_CU::~DW_INFO_CU() {
  // The entries in roots_m are not deleted here; parse_die() handed them to the editor through
  // adopt_die().
  clear_pubnames();
  clear_aranges();
}

DWARF_EDITOR* DW_INFO_CU::dw_edit() const { return debug_info_m->dw_edit(); }

// The first call wins, so reading the unit entry again later cannot change the base that the
// unit's lists were read with.
void DW_INFO_CU::note_read_base(uint64_t base, OFE::OF_SYMBOL* symbol) {
  if (read_base_known_m) return;
  read_base_known_m = true;
  read_base_m = base;
  read_base_symbol_m = symbol;
}

void DW_INFO_CU::read_base(uint64_t* base, OFE::OF_SYMBOL** symbol) {
  // The compile-unit entry notes it when it is read (an entry made in memory reads nothing).
  if (!read_base_known_m)
    if (DW_INFO_DIE* root = cu_die()) root->load();
  *base = read_base_m;
  *symbol = read_base_symbol_m;
}
OFE::OBJECT_FILE* DW_INFO_CU::ofile() const { return debug_info_m->ofile(); }
OF_SECTION* DW_INFO_CU::section() const { return debug_info_m->section(); }

// The flag is separate from the pointer so that a missing table is remembered too and not searched
// for at every entry.
DW_ABBREV_TABLE* DW_INFO_CU::abbrev_table() {
  if (!abbrev_table_found_m) {
    DW_ABBREV* abbrev = debug_info_m->debug_abbrev();
    abbrev_table_m = abbrev ? abbrev->table_offset(abbrev_offset_m) : nullptr;
    abbrev_table_found_m = true;
  }
  return abbrev_table_m;
}

// Returns 1 only when the unit's extent cannot be established. In all other cases, skipped or
// partly read units included, it returns 0 with the reader at the unit's end.
int DW_INFO_CU::load(DW_READER& in) {
  DWARF_EDITOR* editor = dw_edit();
  // The header takes 11 bytes: length 4, version 2, abbreviation offset 4, address size 1. The 7
  // bytes behind the length field are the least a valid unit_length can be.
  if (!in.fits(11)) return 1;
  offset_m = in.tell();
  unit_length_m = in.u32();
  version_m = in.u16();
  abbrev_offset_m = in.u32();
  addr_size_m = in.u8();
  // Only the 32-bit format is read, and a unit must lie inside its section.
  if (unit_length_m < 7 || static_cast<uint64_t>(offset_m) + unit_length_m + 4 > in.size()) return 1;
  // The length leaves out its own 4 bytes: a unit at 0x100 with length 0x20 needs a section of at
  // least 0x124 bytes. The check adds in 64 bits because a 32-bit sum could wrap and pass.
  const uint32_t unit_end = end();
  // Units of other versions (DWARF 4 and 5: other forms, another header) are skipped whole; the
  // editor neither reads nor writes them, and the file cannot be saved.
  if (version_m < 2 || version_m > 3) {
    editor->set_error(DWE_SYNTAX,
                      "the compile unit at offset 0x%08x is of DWARF version %u; only versions 2 and 3 are read; "
                      "skipping it",
                      offset_m, version_m);
    debug_info_m->note_skipped();
    in.seek(unit_end);
    return 0;
  }
  // The editor's version rises to the highest one read, and new_cu() gives it to new units.
  if (version_m > editor->dwarf_version()) editor->set_dwarf_version(version_m);
  // The abbreviation offset field lies 6 bytes into the header, behind length and version; a
  // relocation there tells which section is meant.
  debug_info_m->resolve_debug_abbrev(offset_m + 6);
  if (addr_size_m != 1 && addr_size_m != 2 && addr_size_m != 4 && addr_size_m != 8) {
    editor->set_error(DWE_SYNTAX, "unsupported address size %u in the compile unit at offset 0x%08x; skipping it",
                      addr_size_m, offset_m);
    debug_info_m->note_skipped();
    in.seek(unit_end);
    return 0;
  }
  // With the limit set, a damaged entry cannot read on into the next unit.
  in.set_limit(unit_end);
  // The stack holds the entries whose child lists are still open. An entry with children, one
  // without, then a null entry gives one root with one child and an empty stack again.
  std::vector<DW_INFO_DIE*> stack;
  while (!in.at_end()) {
    DW_INFO_DIE* d = parse_die(in);
    if (!d) {
      // Null entries at the top level, such as padding, find the stack empty and are passed over.
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    debug_info_m->index_die(d);
    if (stack.empty())
      roots_m.push_back(d);
    else
      stack.back()->add_child(d);
    if (d->decl()->has_children()) stack.push_back(d);
  }
  in.clear_limit();
  in.seek(unit_end);
  return 0;
}

// Reads only the shape: the declaration and offset are kept, the values are stepped over to find
// where the next entry starts. Null stands for both a null entry and an error; errors also set the
// editor's error and note_skipped().
DW_INFO_DIE* DW_INFO_CU::parse_die(DW_READER& in) {
  DWARF_EDITOR* editor = dw_edit();
  const uint32_t at = in.tell();
  const uint64_t code = in.uleb();
  if (code == 0) return nullptr;  // a null entry (or the unit's end)
  debug_info_m->note_offset(at);
  DW_ABBREV_TABLE* table = abbrev_table();
  if (!table) {
    editor->set_error(DWE_SYNTAX,
                      "failed to locate DWARF abbreviation table at offset 0x%08x; skipping remainder of compile "
                      "unit at offset 0x%08x",
                      abbrev_offset_m, offset_m);
    debug_info_m->note_skipped();
    in.seek(in.limit());
    return nullptr;
  }
  DW_ABBREV_DECL* decl = table->decl(code);
  if (!decl) {
    editor->set_error(DWE_SYNTAX,
                      "failed to locate DWARF abbreviation code %ld in the abbreviation table at offset 0x%08x; "
                      "skipping remainder of compile unit at offset 0x%08x",
                      static_cast<long>(code), abbrev_offset_m, offset_m);
    debug_info_m->note_skipped();
    in.seek(in.limit());
    return nullptr;
  }
  for (const DW_ABBREV_DECL::ABBREV_ATTR* a = decl->attributes(); a; a = a->next) {
    uint64_t form = a->form;
    // The real form stands in the entry itself, ahead of the value. If that is again
    // DW_FORM_indirect, it ends in the default case.
    if (form == DW_FORM_indirect) form = in.uleb();
    switch (form) {
      case DW_FORM_addr: in.skip(addr_size_m); break;
      // Block forms store their length first; reading it moves the reader to the contents, which
      // are then skipped.
      case DW_FORM_block2: in.skip(in.u16()); break;
      case DW_FORM_block4: in.skip(in.u32()); break;
      case DW_FORM_data2: case DW_FORM_ref2: in.skip(2); break;
      case DW_FORM_data4: case DW_FORM_strp: case DW_FORM_ref_addr: case DW_FORM_ref4: in.skip(4); break;
      case DW_FORM_data8: case DW_FORM_ref8: in.skip(8); break;
      case DW_FORM_string: in.str(); break;
      case DW_FORM_block: in.skip(in.uleb()); break;
      case DW_FORM_block1: in.skip(in.u8()); break;
      case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1: in.skip(1); break;
      case DW_FORM_sdata: in.sleb(); break;
      case DW_FORM_udata: case DW_FORM_ref_udata: in.uleb(); break;
      default:
        // Without its size the rest of the unit cannot be found.
        editor->set_error(DWE_SYNTAX,
                          "unsupported attribute form 0x%llx in the entry at offset 0x%08x; skipping remainder of "
                          "compile unit at offset 0x%08x",
                          static_cast<unsigned long long>(form), at, offset_m);
        debug_info_m->note_skipped();
        in.seek(in.limit());
        return nullptr;
    }
    // Checked after each value and before the entry is created, so a truncated entry reaches
    // neither the tree nor the index.
    if (in.failed()) {
      editor->set_error(DWE_SYNTAX, "the entry at offset 0x%08x runs past the end of the compile unit at offset 0x%08x",
                        at, offset_m);
      debug_info_m->note_skipped();
      return nullptr;
    }
  }
  DW_INFO_DIE* d = editor->adopt_die(new DW_INFO_DIE(this, at));
  d->set_decl(decl);
  return d;
}

// Counts the whole unit with its 11-byte header. The length field would hold 4 less: a single tree
// of 30 bytes gives 41 here and a unit_length of 37.
uint32_t DW_INFO_CU::size() const {
  uint32_t n = 11;
  for (DW_INFO_DIE* d : roots_m) n += d->tree_size();
  return n;
}

// Lays out the unit from start and returns the offset just past its last entry, where the next
// unit can begin. With start 0x100 the first entry lands at 0x10b.
uint32_t DW_INFO_CU::update_offsets(uint32_t start) {
  offset_m = start;
  uint32_t at = start + 11;
  for (DW_INFO_DIE* d : roots_m) at = d->update_offset(at);
  return at;
}

DW_INFO_DIE* DW_INFO_CU::die(uint32_t offset) const { return debug_info_m->die(offset); }

// A partial unit is accepted only from version 3 on, the version that introduced the tag.
DW_INFO_DIE* DW_INFO_CU::cu_die() const {
  for (DW_INFO_DIE* d : roots_m) {
    const uint16_t tag = d->tag();
    if (tag == DW_TAG_compile_unit || (tag == DW_TAG_partial_unit && version_m > 2)) return d;
  }
  return nullptr;
}

// Appends the direct children of each unit entry, without going deeper. A root that is not a unit
// entry counts as global itself. The vector is not cleared first.
void DW_INFO_CU::get_global_dies(std::vector<DW_INFO_DIE*>& out) const {
  for (DW_INFO_DIE* d : roots_m) {
    const uint16_t tag = d->tag();
    if (tag == DW_TAG_compile_unit || (tag == DW_TAG_partial_unit && version_m > 2)) {
      for (DW_INFO_DIE* c = d->children(); c; c = c->next_sib()) out.push_back(c);
    } else {
      out.push_back(d);
    }
  }
}

// ---------------------------------------------------------------- resolvers

const char* DW_INFO_CU::str_ref(uint32_t position, uint32_t value) {
  // The string section is looked up at the first reference and then kept for the whole .debug_info
  // section, so the position plays no part in later calls.
  DWARF_EDITOR* editor = dw_edit();
  if (editor->strnum() == 0) return nullptr;
  DW_STR* str = debug_info_m->debug_str();
  if (!str) {
    str = editor->str_for(debug_info_m->referenced_section(DWK_STR, position));
    debug_info_m->debug_str_m = str;
  }
  return str ? str->get_string(value) : nullptr;
}

DW_INFO_DIE* DW_INFO_CU::die_ref(uint32_t position, uint32_t value) { return section_die_ref(section(), position, value); }

// The holder is the section in which the reference is written, and position is its place there.
// With several .debug_info sections the stored value alone does not name the target, so a
// relocation must; without one the result is null.
DW_INFO_DIE* DW_INFO_CU::section_die_ref(OF_SECTION* holder, uint32_t position, uint32_t value) {
  DWARF_EDITOR* editor = dw_edit();
  if (editor->single_section_rule(DWK_INFO)) return debug_info_m->die(value);
  OFE::OF_RELOC* r = editor->find_symrel_reloc(holder, position);
  if (!r) return nullptr;
  if (r->is_internal()) return debug_info_m->die(value);
  // The symbol is the target section's own, or the global one through which a reference into a
  // section group goes.
  OFE::OF_SYMBOL* sym = r->symbol();
  OF_SECTION* target = sym ? sym->section() : nullptr;
  if (!target || !editor->info_for(target)) return nullptr;
  // Turns an address into an offset within the target: symbol value 0x1040 plus stored value 0x10,
  // less run address 0x1000, is 0x50.
  const uint32_t offset = static_cast<uint32_t>(sym->value() + value - target->run_addr());
  if (target == section()) return debug_info_m->die(offset);
  DW_INFO* other = editor->info_for(target);
  return other ? other->die(offset) : nullptr;
}

// The value must be the offset of a unit's header, not of its first entry. Unlike
// section_die_ref(), no symbol value is added.
DW_INFO_CU* DW_INFO_CU::cu_ref(uint32_t position, uint32_t value) {
  DWARF_EDITOR* editor = dw_edit();
  if (editor->single_section_rule(DWK_INFO)) return debug_info_m->cu_offset(value);
  OF_SECTION* target = editor->find_refd_dwarf_section(section(), position);
  if (target == section()) return debug_info_m->cu_offset(value);
  DW_INFO* other = editor->info_for(target);
  return other ? other->cu_offset(value) : nullptr;
}

// The caller gets a copy, so changes such as those of normalize_loclist() do not reach the list
// held by the section's model. Null when no section or list matches.
DW_LOC_LIST* DW_INFO_CU::rng_ref(uint32_t position, uint32_t value) {
  DWARF_EDITOR* editor = dw_edit();
  if (editor->rangesnum() == 0) return nullptr;
  DW_RANGES* ranges = editor->ranges_for(debug_info_m->referenced_section(DWK_RANGES, position));
  if (!ranges) return nullptr;
  debug_info_m->debug_ranges_m = ranges;
  DW_LOC_LIST* list = ranges->rangelist(value);
  return list ? list->copy() : nullptr;
}

// Works as rng_ref() does, for location lists, and also returns a copy.
DW_LOC_LIST* DW_INFO_CU::loc_ref(uint32_t position, uint32_t value) {
  DWARF_EDITOR* editor = dw_edit();
  if (editor->locnum() == 0) return nullptr;
  DW_LOC* locs = editor->loc_for(debug_info_m->referenced_section(DWK_LOC, position));
  if (!locs) return nullptr;
  debug_info_m->debug_loc_m = locs;
  DW_LOC_LIST* list = locs->loclist(value);
  return list ? list->copy() : nullptr;
}

// Serves only the line and macro attributes; any other gives null. A section, once found, is
// cached for the unit, while a failed search is repeated at the next call.
OF_SECTION* DW_INFO_CU::find_debug_section(uint16_t attr) {
  OF_SECTION** cache = attr == DW_AT_stmt_list ? &line_section_m : attr == DW_AT_macro_info ? &macinfo_section_m : nullptr;
  if (!cache) return nullptr;
  if (*cache) return *cache;
  DWARF_EDITOR* editor = dw_edit();
  const int kind = attr == DW_AT_stmt_list ? DWK_LINE : DWK_MACINFO;
  if (editor->section_count(kind) == 1) {
    *cache = editor->section(kind, 0);
  } else if (editor->single_section_rule(kind)) {
    *cache = ofile()->section_table()->section_name(DWARF_EDITOR::kind_name(kind));
  } else {
    // With several candidate sections, the place of the attribute's value in the unit entry
    // decides. Only a section offset can point into another section, so other value classes give
    // null.
    DW_INFO_DIE* root = cu_die();
    DW_INFO_DIE::ATTR* a = nullptr;
    if (!root || !root->has_attr(attr, &a) || a->value_class != AV_SECOFFSET) return nullptr;
    *cache = editor->find_refd_dwarf_section(section(), root->attr_position(a));
  }
  return *cache;
}

}  // namespace DWE
