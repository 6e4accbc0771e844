/*
 * Holds the compile units of one .debug_info section as trees of entries and takes them from
 * reading through to writing. Reading builds a tree for each unit, gathers its symbols and
 * registers, and hands its types to the type package when that is in use. Queries go from an
 * address to a symbol, from there to its unit, and then to the unit's entry. Finalizing brings
 * types back, renews register entries, turns references into entry links, and then fixes codes and
 * offsets; size and write depend on it having succeeded. Entries and copied texts live in one zone
 * that must outlast the units.
 */
#include "winbuild/dwarf2/debug_info.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// The position in this array is the register number, and the numbering does not follow the names:
// B13 is 29, DP 30, SP 31, FP 32, A16 37. The array must have DW_REG_COUNT names, because a
// missing one would be a null pointer that add_register passes to strlen.
const char* const kRegisterNames[DW_REG_COUNT] = {
    "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11", "A12", "A13", "A14", "A15",
    "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "B10", "B11", "B12", "B13", "DP", "SP",
    "FP", "PC", "IRP", "IFR", "NRP", "A16", "A17", "A18", "A19", "A20", "A21", "A22", "A23", "A24", "A25",
    "A26", "A27", "A28", "A29", "A30", "A31", "B16", "B17", "B18", "B19", "B20", "B21", "B22", "B23", "B24",
    "B25", "B26", "B27", "B28", "B29", "B30", "B31", "AMR", "CSR", "ISR", "ICR", "IER", "ISTP", "FADCR",
    "FAUCR", "FMCR", "GFPGFR", "DIER", "TSCL", "TSCH", "ARP", "ILC", "RILC", "DNUM", "SSR", "GPLYA", "GPLYB",
    "TSR", "ITSR", "NTSR", "EFR", "ECR", "IERR", "CIE_RETA"};

// Hash of a text key: the sum of its characters.
unsigned text_sum_hash(const SHASH::KEY* keyref, unsigned nbuckets) {
  const char* s = reinterpret_cast<const char*>(*keyref);
  // Names with the same characters in another order collide: A12 and A21 both sum to 164. The
  // table's string comparison tells them apart. A null key hashes to 0.
  unsigned h = 0;
  for (; s && *s; ++s) h += static_cast<unsigned char>(*s);
  return h % nbuckets;
}

// The enumerators index itags, and I_COUNT sizes it, so a new tag goes before I_COUNT and needs an
// assign call in make_xml_tags.
enum { I_SECTION, I_NAME, I_UNIT, I_VERSION, I_ADDR_SIZE, I_COUNT };
XMLTAG itags[I_COUNT];
bool itags_made = false;

// The caller owns the map; the one made for coff_types is deleted in the destructor of DEBUG_INFO.
SHASH* scalar_map() { return new SHASH(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521); }

}  // namespace

// Returns null for a number of 96 or more.
const char* default_register_name(uint32_t number) { return number < DW_REG_COUNT ? kRegisterNames[number] : nullptr; }

void DEBUG_INFO::make_xml_tags() {
  // The tags are static and shared by every DEBUG_INFO, so they are assigned once. Children keep
  // the address of their parent's slot in itags, which therefore must not move.
  if (itags_made) return;
  itags_made = true;
  itags[I_SECTION].assign("section", "DWARF section", DWARF_DEBUG::root_tag());
  itags[I_NAME].assign("name", "Name of this section", &itags[I_SECTION]);
  itags[I_UNIT].assign("compile_unit", "Compile unit", &itags[I_SECTION]);
  itags[I_VERSION].assign("version", "DWARF version", &itags[I_UNIT]);
  itags[I_ADDR_SIZE].assign("addr_size", "Size of one machine address (octets)", &itags[I_UNIT]);
}

XMLTAG* DEBUG_INFO::unit_tag() {
  make_xml_tags();
  return &itags[I_UNIT];
}

void DEBUG_INFO::register_xml_tags(XMLTAG_LIST& list) {
  make_xml_tags();
  for (XMLTAG& t : itags) list.push_back(&t);
  register_die_xml_tags(list);
}

// ---- compile units ------------------------------------------------------------------------

INFO_CU::INFO_CU(DEBUG_INFO* i)
    : regs(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521), reg_ids(text_sum_hash, SHASH::str_cmp, 521),
      symbols(nullptr), info(i) {}

INFO_CU::~INFO_CU() { symbols.clear(); }

// Searches only the top level of the tree, and the first compile-unit entry wins. Most steps on a
// unit start from this entry and use the result without testing it for null.
DW_DIE* INFO_CU::cu_die() {
  for (DW_DIE* c = root ? root->first_child : nullptr; c; c = c->sibling)
    if (c->tag == DW_TAG_compile_unit) return c;
  umsg()->die("INFO_CU:cu_die", "could not find DW_TAG_compile_unit entry");
  return nullptr;
}

// The 11 octets are the unit's header: length 4, version 2, abbreviation offset 4, address size 1.
// A tree of 100 octets gives a unit of 111.
uint32_t INFO_CU::size() { return root->tree_size() + 11; }

const char* INFO_CU::register_name(int32_t number) {
  if (number < 0) return "UNKNOWN";
  SLIST::NODE* n = regs.find(static_cast<uint32_t>(number));
  return n ? static_cast<const char*>(SHASH::data_of(n)) : "UNKNOWN";
}

int32_t INFO_CU::get_regid(const char* name) {
  SLIST::NODE* n = reg_ids.find(static_cast<const void*>(name));
  // The node is tested, not its data: the number is stored in the data pointer itself, so register
  // 0 is found with null data.
  if (!n) {
    umsg()->die("INFO_CU::get_regid", "register %s not found", name);
    return -1;
  }
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(SHASH::data_of(n)));
}

void INFO_CU::add_register(uint32_t number, const char* name) {
  // One copy in the zone serves as the value in regs and as the key in reg_ids. The key is a
  // pointer to the text, so the text must live as long as the table.
  char* copy = info->copy_text(name, std::strlen(name));
  regs.add(number, copy);
  reg_ids.add(static_cast<const void*>(copy), reinterpret_cast<void*>(static_cast<uintptr_t>(number)));
}

void INFO_CU::set_default_registers() {
  for (uint32_t n = 0; n < DW_REG_COUNT; ++n) add_register(n, kRegisterNames[n]);
}

void INFO_CU::collect() {
  DW_DIE* cu = cu_die();
  cu->collect_symbols(symbols);
  // Registers added through add_register are already in both tables. Only an empty regs is filled
  // from the entries, and reg_ids is then built as its inverse from the same text pointers.
  if (regs.size() == 0) {
    cu->fill_register_table(this);
    for (SLIST::NODE* n = regs.begin(); n; n = regs.next(n)) {
      SHASH::LITEM* it = SHASH::item_of(n);
      reg_ids.add(static_cast<const void*>(it->data), reinterpret_cast<void*>(static_cast<uintptr_t>(it->key)));
    }
  }
}

DW_DIE* INFO_CU::build_register_entries() {
  // The holder is a detached root that only carries the new entries; finalize moves its children
  // under the compile-unit entry.
  DW_DIE* holder = DW_DIE::create(info, DW_TAG_root);
  for (SLIST::NODE* n = regs.begin(); n; n = regs.next(n)) {
    SHASH::LITEM* it = SHASH::item_of(n);
    uint32_t number = static_cast<uint32_t>(it->key);
    DW_DIE* r = holder->new_child(DW_TAG_assign_register);
    r->add_attribute(DW_AT_name, DW_FORM_string, static_cast<const char*>(it->data));
    DW_DIE_ATTR* loc = r->add_attribute(DW_AT_location, DW_FORM_block1, static_cast<uint64_t>(0));
    // DWARF has one-octet operations for registers 0 to 31 only. SP, number 31, becomes DW_OP_reg0
    // + 31 = 0x6F, while FP, number 32, needs DW_OP_regx followed by the operand 32.
    if (number <= 31)
      loc->add_data(static_cast<uint8_t>(DW_OP_reg0 + number));
    else
      loc->add_data(DW_OP_regx, number);
  }
  return holder;
}

void INFO_CU::xml(XMLGEN& x) {
  x.tag_begin(itags[I_UNIT]);
  x.tag_value(itags[I_VERSION], static_cast<unsigned long>(version));
  x.tag_value(itags[I_ADDR_SIZE], static_cast<unsigned long>(address_size));
  root->xml(x);
  x.tag_end(itags[I_UNIT]);
}

// ---- the section --------------------------------------------------------------------------

DEBUG_INFO::DEBUG_INFO(COFF_FILE* f, DWARF_DEBUG* c)
    : units(nullptr), die_by_offset(SHASH::UINT32_hash, SHASH::UINT32_cmp, 10007), file(f), container(c) {
  make_xml_tags();
  die_zone = new MZONE(0x100000, __FILE__, __LINE__);
  uses_type_package = DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE);
  // Without this option pkg, exchange and coff_types stay null, and the type steps return early by
  // testing uses_type_package.
  if (uses_type_package) {
    pkg = new TYPE_PKG();
    exchange = new_exchange(this);
    coff_types = scalar_map();
  }
}

DEBUG_INFO::~DEBUG_INFO() {
  delete abbrevs;
  // The units go before the zone, because the keys of their register tables point to texts in it.
  for (SLIST::NODE* n = units.begin(); n; n = n->next) delete unit_of(n);
  units.clear();
  delete_exchange(exchange);
  delete coff_types;
  delete pkg;
  // The entries live in the zone, but their attribute lists own what their sorting made.
  for (DW_DIE* d : entries) d->~DW_DIE();
  delete die_zone;
}

char* DEBUG_INFO::copy_text(const char* text, size_t len) {
  // The extra octet is the terminator: the zone hands out zero-filled memory, so only the text
  // itself is copied. The copy is freed with the zone, not by the caller.
  char* c = static_cast<char*>(die_zone->alloc(len + 1));
  if (len) std::memcpy(c, text, len);
  return c;
}

void DEBUG_INFO::register_die(DW_DIE* die, uint32_t offset) {
  // A second entry at the same offset replaces the first, so each offset has one node.
  SLIST::NODE* n = die_by_offset.find(offset);
  if (n)
    die_by_offset.update(n, die);
  else
    die_by_offset.add(offset, die);
}

DW_DIE* DEBUG_INFO::die_at(uint32_t offset) { return static_cast<DW_DIE*>(SHASH::data_of(die_by_offset.find(offset))); }

namespace {
// True when the relocation's symbol is defined in the given section; a null relocation or one
// without a symbol matches nothing.
bool against(const COFF_RELOC* r, const COFF_SECTION* section) {
  COFF_SYMBOL* s = r ? const_cast<COFF_RELOC*>(r)->reloc_symbol() : nullptr;
  return s && s->section() == section;
}
}  // namespace

void DEBUG_INFO::forget_section(COFF_SECTION* section) {
  const bool strings = file && file->section_named(".debug_str") == section;
  for (DW_DIE* d : entries) {
    for (SLIST::NODE* n = d->attrs.begin(); n; n = n->next) {
      DW_DIE_ATTR* a = DW_DIE::attr_of(n);
      if (against(a->reloc, section)) a->reloc = nullptr;
      if (strings && a->form == DW_FORM_strp) {
        // The text is fetched while the form is still DW_FORM_strp and copied into the zone, so
        // the attribute no longer depends on the section. The form changes last, to match the new
        // value.
        const char* text = a->text();
        a->set_pointer(copy_text(text, std::strlen(text)));
        a->form = DW_FORM_string;
      }
    }
    if (d->range_relocs && against(d->range_relocs->obj, section)) d->range_relocs->obj = nullptr;
  }
}

// Returns the compile-unit entry for the caller to fill, not the root. The unit is already in the
// list, which owns it.
DW_DIE* DEBUG_INFO::new_unit() {
  INFO_CU* cu = new INFO_CU(this);
  cu->root = DW_DIE::create(this, DW_TAG_root);
  DW_DIE* entry = cu->root->new_child(DW_TAG_compile_unit);
  units.append(cu);
  return entry;
}

void DEBUG_INFO::read(COFF_SECTION* s, COFF_SECTION* abbrev_section) {
  while (!s->at_end()) {
    uint32_t start = static_cast<uint32_t>(s->tell());
    const DW_INITIAL_LENGTH length = read_initial_length(s);
    const uint32_t unit_length = length.length;
    uint64_t end = length.end;
    // The header that follows the length, and the forms of the entries, are those of versions 2
    // and 3 of the 32-bit format only: a unit of another version or format is passed over whole.
    if (length.reserved) {
      char state[64];
      std::snprintf(state, sizeof state, "has the reserved length 0x%08x, which is not read", unit_length);
      passed_over.add("compile unit", start, state, "a reserved length", true);
      // A reserved length does not tell where the unit ends, so no later unit can be located and
      // reading stops. The two cases below know the end and go on with the next unit.
      break;
    }
    if (length.dwarf64) {
      passed_over.add("compile unit", start, "is 64-bit DWARF, which is not read", "64-bit DWARF");
      s->seek(static_cast<size_t>(end));
      continue;
    }
    uint16_t version = s->read_u16();
    if (version != 2 && version != 3) {
      passed_over.add("compile unit", start, "has DWARF version " + std::to_string(version) + ", which is not read",
                      "DWARF version " + std::to_string(version));
      s->seek(static_cast<size_t>(end));
      continue;
    }
    INFO_CU* cu = new INFO_CU(this);
    units.append(cu);
    cu->unit_offset = start;
    // A relocation on the length field is copied into the zone, where write later finds it and
    // moves it to the unit's new position.
    COFF_RELOC* lr = s->find_reloc(start, RM_DWARF_LENGTH);
    if (lr) {
      cu->length_reloc = new (alloc(sizeof(COFF_RELOC))) COFF_RELOC();
      cu->length_reloc->copy_reloc(lr);
    }
    cu->unit_length = unit_length;
    cu->version = version;
    uint32_t abbrev_offset = s->read_u32();
    cu->address_size = s->read_u8();
    // With a start of 0x100 and a length of 0x20 the unit should end at 0x124. A smaller end means
    // the section is shorter than the length says; this is reported, and reading goes on up to the
    // end there is.
    if (end < static_cast<uint64_t>(start) + 4 + unit_length)
      umsg()->apperror("compile unit at 0x%x runs past the end of %s", start, s->section_name());
    abbrevs = new ABBREV_TABLE(abbrev_section, abbrev_offset);
    DW_DIE* first = DW_DIE::create(this);
    first->read(s, abbrevs);
    cu->root = DW_DIE::create(this, DW_TAG_root);
    cu->root->add_child(first);
    // Called for its check alone: a unit whose first entry is not a compile unit is reported here,
    // before the rest is read.
    cu->cu_die();
    while (s->tell() < end) {
      DW_DIE* e = DW_DIE::create(this);
      e->read(s, abbrevs);
      // Null entries at the top level carry no data and are left out of the tree.
      if (!e->is_null()) cu->root->add_child(e);
    }
    cu->root->refs_to_section_offsets(start);
    cu->collect();
    // The table is needed only while this unit's entries are read, since each unit names its own
    // abbreviation offset. Writing uses one new table for all units.
    delete abbrevs;
    abbrevs = nullptr;
  }
  // The type entries of each unit go to the type package, which shares them across units.
  export_types();
}

// ---- type-package steps -------------------------------------------------------------------

void DEBUG_INFO::resolve_types(bool check) {
  if (!uses_type_package) return;
  // Runs over every unit before any type is marked, so the marks below are set on trees whose
  // cross-unit references have been dealt with.
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->cu_die()->resolve_extrefs(check);
  forget_extern_symbols(this);
  // The marks live on the types, which every package of the process shares;
  // the entries made for them belong to this object alone.
  reset_type_flags();
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->root->mark_used_types();
  import_types();
}

void DEBUG_INFO::import_types() {
  if (!uses_type_package || units.is_empty()) return;
  // Among the children of the first unit's compile-unit entry: a unit has that one entry at its
  // top, and a reader sees nothing that follows its subtree.
  DW_DIE* holder = tp_import_all(this);
  // Moves the imported entries out of their holder; a null holder means there is nothing to add.
  if (holder) unit_of(units.begin())->cu_die()->adopt_children(holder);
}

void DEBUG_INFO::export_types() {
  if (!uses_type_package) return;
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    pkg->count_unit();
    export_unit(unit_of(n));
  }
  // Called once, after the last unit has been exported, not after each unit.
  forget_exported(this);
}

const char* DEBUG_INFO::fake_name() {
  std::string name = tp_fake_name();
  return copy_text(name.c_str(), name.size());
}

// ---- finalizing and writing ---------------------------------------------------------------

namespace {

// Calls f(entry) for every entry of a tree (the root's children and below), parents first.
template <class F> void for_each_entry(DW_DIE* root, F f) {
  // An explicit stack replaces recursion, so a deep tree does not use up the call stack. Children
  // are pushed in order and then reversed, so the first is popped first: for A with child A1,
  // followed by B, the order is A, A1, B. The root itself is not visited.
  std::vector<DW_DIE*> stack;
  for (DW_DIE* c = root->first_child; c; c = c->sibling) stack.push_back(c);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    DW_DIE* d = stack.back();
    stack.pop_back();
    f(d);
    const size_t at = stack.size();
    for (DW_DIE* c = d->first_child; c; c = c->sibling) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  }
}

}  // namespace

bool DEBUG_INFO::writable() {
  // Evaluated before the stale references are counted, so that both kinds of reason are reported
  // even when the first already prevents writing.
  const bool ok = passed_over.writable(".debug_info");
  return stale_references() == 0 && ok;
}

size_t DEBUG_INFO::stale_references() {
  // A reference to an entry that is no longer in a tree would be written as the offset that entry
  // had. (A sibling link is made from the tree.)
  std::unordered_set<const DW_DIE*> placed;
  // The set is filled from all units before any reference is checked, because a reference may lead
  // to an entry of a later unit.
  for (SLIST::NODE* n = units.begin(); n; n = n->next)
    for_each_entry(unit_of(n)->root, [&](DW_DIE* d) { placed.insert(d); });
  size_t stale = 0;
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    INFO_CU* cu = unit_of(n);
    for_each_entry(cu->root, [&](DW_DIE* d) {
      for (SLIST::NODE* a = d->attrs.begin(); a; a = a->next) {
        const DW_DIE_ATTR* attr = DW_DIE::attr_of(a);
        if (attr->attribute == DW_AT_sibling) continue;
        const DW_DIE* target = d->reference_target(attr, cu->unit_offset);
        if (!target || placed.count(target)) continue;
        // Only the first stale reference is described in full. With four of them, that message is
        // followed by one saying that 3 more exist.
        if (stale++ == 0) {
          std::string tag = dw_tag_text(d->tag);
          umsg()->apperror("the entry at 0x%08x (%s) refers through %s to the entry that was at 0x%08x (%s), which is "
                           "no longer in the tree; the DWARF sections cannot be written",
                           d->die_offset, tag.c_str(), dw_at_name(attr->attribute), target->die_offset,
                           dw_tag_text(target->tag));
        }
      }
    });
  }
  if (stale > 1) umsg()->apperror("%zu more references name entries that are no longer in the tree", stale - 1);
  return stale;
}

uint32_t DEBUG_INFO::build_abbrevs() {
  // The previous table is replaced, so a pointer to it must not be kept across this call.
  delete abbrevs;
  abbrevs = new ABBREV_TABLE();
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->root->build_abbrevs(abbrevs);
  return abbrevs->size();
}

uint32_t DEBUG_INFO::finalize(bool check) {
  if (units.is_empty()) umsg()->die("DEBUG_INFO::finalize", "no compile units");
  resolve_types(check);
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    INFO_CU* cu = unit_of(n);
    DW_DIE* holder = cu->build_register_entries();
    DW_DIE* entry = cu->cu_die();
    // The old register entries go before the new ones are adopted; the other way round, the new
    // ones would be removed as well.
    entry->remove_register_children();
    entry->adopt_children(holder);
  }
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->cu_die()->set_producer_attribute(unit_of(n)->line_program);
  // References between entries follow their entries when the offsets change.
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->root->refs_to_entries(unit_of(n));
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->root->resolve_internal_refs();
  // What the steps above took out of the trees (register entries made anew, declarations the
  // cross-unit check keeps once) may still be named: then the section cannot be made.
  if (stale_references() != 0) {
    // Clears the flag of an earlier successful call too, so size and write refuse to work on trees
    // that cannot be written.
    finalized = false;
    return 0;
  }
  // The keys are the offsets from before; the entries are about to get new ones.
  die_by_offset.clear();
  // The codes first, so that the offsets count each entry's final code.
  build_abbrevs();
  // Offsets count from the start of the section, and a tree begins 11 octets after its unit's
  // header. The first unit is at 0 with its tree at 11; if that tree ends at 111, the second unit
  // is at 111 and its tree at 122.
  uint32_t offset = 11;
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    unit_of(n)->unit_offset = offset - 11;
    offset = unit_of(n)->root->assign_offsets(offset) + 11;
  }
  // A separate pass, because a reference can be turned into an offset only when its target has
  // one, and the target may be in a later unit.
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->root->refs_to_offsets();
  if (exchange) forget_imported(this);
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->root->check_tree();
  // This second table is the one write puts out. The offsets already count the entries' codes, so
  // the new codes must take the same space.
  uint32_t result = build_abbrevs();
  finalized = true;
  return result;
}

uint32_t DEBUG_INFO::size() {
  if (!finalized)
    umsg()->die("DEBUG_INFO::size", "you must finialize the DEBUG_INFO object before we know its size");
  uint32_t n = 0;
  for (SLIST::NODE* u = units.begin(); u; u = u->next) n += unit_of(u)->size();
  return n;
}

uint32_t DEBUG_INFO::size_abbrev() {
  if (!finalized)
    umsg()->die("DEBUG_INFO::size_abbrev", "you must finialize the DEBUG_INFO object before we know its size");
  return abbrevs->size();
}

void DEBUG_INFO::write(COFF_SECTION* s, COFF_SECTION* abbrev_section, bool with_relocs) {
  if (!finalized) umsg()->die("DEBUG_INFO::write", "you must finialize the DEBUG_INFO object before we can write it");
  // All units share this table, so it is written once, ahead of them.
  abbrevs->write(abbrev_section);
  // The output section and the relocation choice are left in the object, as the trees' write is
  // passed the section alone.
  out_section = s;
  write_relocs = with_relocs;
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    INFO_CU* cu = unit_of(n);
    uint32_t start = static_cast<uint32_t>(s->tell());
    if (with_relocs && cu->length_reloc) {
      // The copied relocation still has the position from reading, so it is moved to this unit's
      // length field before it is added.
      cu->length_reloc->vaddr = start;
      cu->length_reloc->value = 4;
      s->new_reloc()->copy_reloc(cu->length_reloc);
    }
    // The length does not count its own 4 octets, so it is 7 more than the tree where size adds
    // 11: for a tree of 100 octets it is 107.
    s->write_u32(cu->root->tree_size() + 7);
    s->write_u16(cu->version);
    if (with_relocs) {
      COFF_RELOC* r = s->new_reloc();
      r->type = R_RELLONG;
      // Taken after the length and version are written, so it is the position of the abbreviation
      // offset: for a unit at 0x40 that is 0x46.
      r->vaddr = static_cast<uint32_t>(s->tell());
      r->set_symbol(abbrev_section->symbol());
    }
    // Zero because the shared table is at the start of its section; the relocation against that
    // section's symbol supplies the rest.
    s->write_u32(0);
    s->write_u8(cu->address_size);
    cu->root->write(s);
  }
}

// ---- queries ------------------------------------------------------------------------------

// The first symbol at the address and section, and its unit. A function
// whose address cannot be taken matches nothing (a query never fails).
DWARF_SYMBOL* DEBUG_INFO::find_symbol(uint32_t address, COFF_SECTION* section, INFO_CU** unit) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next)
    for (SLIST::NODE* s = unit_of(n)->symbols.begin(); s; s = s->next) {
      DWARF_SYMBOL* sym = static_cast<DWARF_SYMBOL*>(s->item);
      uint32_t a;
      // The address must equal the symbol's own. With a function at 0x400, a query for 0x404 finds
      // neither symbol nor unit, and the queries built on this one then give their unknown
      // answers. The variable is read only after known_address has succeeded.
      if (sym->known_address(&a) && a == address && sym->section() == section) {
        if (unit) *unit = unit_of(n);
        return sym;
      }
    }
  return nullptr;
}

INFO_CU* DEBUG_INFO::unit_at(uint32_t address, COFF_SECTION* section) {
  INFO_CU* unit = nullptr;
  find_symbol(address, section, &unit);
  return unit;
}

DWARF_SYMBOL* DEBUG_INFO::symbol_at(uint32_t address, COFF_SECTION* section) {
  return find_symbol(address, section, nullptr);
}

const char* DEBUG_INFO::register_name(int32_t number, uint32_t address, COFF_SECTION* section) {
  INFO_CU* cu = unit_at(address, section);
  // Two texts tell the failures apart: UNKNOWN REGISTER when no unit matches the address, UNKNOWN
  // when the unit has no such number.
  return cu ? cu->register_name(number) : "UNKNOWN REGISTER";
}

int32_t DEBUG_INFO::get_regid(const char* name, uint32_t address, COFF_SECTION* section) {
  INFO_CU* cu = unit_at(address, section);
  if (!cu) {
    umsg()->die("DEBUG_INFO::get_regid", "address unknown");
    return -1;
  }
  return cu->get_regid(name);
}

const char* DEBUG_INFO::file_name(uint32_t address, COFF_SECTION* section) {
  INFO_CU* cu = unit_at(address, section);
  if (!cu) return "UNKNOWN";
  DW_DIE* entry = cu->cu_die();
  // UNKNOWN means that no unit matched, UNKNOWN FILE that the unit's entry has no name.
  return entry->has_attr(DW_AT_name) ? entry->attr_text(DW_AT_name) : "UNKNOWN FILE";
}

void DEBUG_INFO::callees_at(uint32_t address, COFF_SECTION* section, SLIST& list) {
  INFO_CU* cu = unit_at(address, section);
  // Without a unit the list is left as it was.
  if (cu) cu->cu_die()->callees_at(address, list);
}

bool DEBUG_INFO::max_stack_size(uint32_t address, COFF_SECTION* section, uint32_t* size) {
  INFO_CU* cu = unit_at(address, section);
  if (!cu) {
    // The size is set to 0 even on failure, so a caller that ignores the result does not read an
    // unset value; the pointer may be null.
    if (size) *size = 0;
    return false;
  }
  return cu->cu_die()->max_stack_size(address, size);
}

void DEBUG_INFO::get_symbols(SLIST& list) {
  // Appends the same symbol pointers the units hold, after whatever the list already contains.
  for (SLIST::NODE* n = units.begin(); n; n = n->next)
    for (SLIST::NODE* s = unit_of(n)->symbols.begin(); s; s = s->next) list.append(s->item);
}

void DEBUG_INFO::get_scopes(SLIST& list) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->cu_die()->collect_scopes(list, nullptr);
}

void DEBUG_INFO::get_branches(SLIST* list) {
  if (!list) return;
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->cu_die()->collect_branches(*list, nullptr);
}

// ---- dumps --------------------------------------------------------------------------------

void DEBUG_INFO::dump(FILE* fp, int indent) {
  std::fprintf(fp, "\n");
  std::fprintf(fp, "DWARF INFORMATION ENTRIES (.debug_info)\n");
  std::fprintf(fp, "=======================================\n");
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    INFO_CU* cu = unit_of(n);
    std::fprintf(fp, "\n");
    std::fprintf(fp, "DWARF version:             0x%04x\n", cu->version);
    std::fprintf(fp, "Address size:              0x%04x\n", cu->address_size);
    std::fprintf(fp, "\n");
    cu->root->dump(fp, indent);
  }
}

void DEBUG_INFO::xml(XMLGEN& x) {
  x.tag_begin(itags[I_SECTION]);
  x.tag_value(itags[I_NAME], ".debug_info");
  // Each unit's element is written between the section's begin and end, matching the parent given
  // to the unit tag.
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->xml(x);
  x.tag_end(itags[I_SECTION]);
}

}  // namespace VARNEL
