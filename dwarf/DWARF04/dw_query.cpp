// Entry queries (addresses, positions, names, global symbols, referenced sections), unit queries,
// and the public-name and address-range tables built from the entries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace DWE {

using OFE::OF_SECTION;

// ---------------------------------------------------------------- entries

bool DW_INFO_DIE::has_attr(uint16_t code, ATTR** out) {
  // The result is cleared first, so after a failed search the caller holds null and not the
  // attribute of an earlier call that used the same variable.
  if (out) *out = nullptr;
  // The first attribute with the code wins if an entry carries it twice.
  for (ATTR* a = attrs(); a; a = a->next)
    if (a->code == code) {
      if (out) *out = a;
      return true;
    }
  return false;
}

// A direct DW_AT_low_pc takes precedence over a range list. The result 0 stands both for address 0
// and for no address at all, so callers that must tell them apart ask has_pcrange() first.
uint64_t DW_INFO_DIE::low_pc() {
  ATTR* a = nullptr;
  if (has_attr(DW_AT_low_pc, &a)) return a->value;
  if (has_attr(DW_AT_ranges, &a)) return a->list() ? a->list()->low_pc() : 0;
  return 0;
}

uint64_t DW_INFO_DIE::high_pc() {
  ATTR* a = nullptr;
  // The value is taken as an end address, not as a length from the low address; build_aranges()
  // relies on this when it subtracts the two.
  if (has_attr(DW_AT_high_pc, &a)) return a->value;
  if (has_attr(DW_AT_ranges, &a)) return a->list() ? a->list()->high_pc() : 0;
  return 0;
}

bool DW_INFO_DIE::has_pcrange() { return has_attr(DW_AT_ranges) || has_attr(DW_AT_low_pc); }

bool DW_INFO_DIE::contains_pc(uint64_t address) {
  ATTR* low = nullptr;
  ATTR* high = nullptr;
  ATTR* ranges = nullptr;
  has_attr(DW_AT_low_pc, &low);
  has_attr(DW_AT_high_pc, &high);
  // A low address with no high one covers a single address.
  if (low && !high) return address == low->value;
  // The end is exclusive: with low 0x100 and high 0x120, address 0x11F is inside and 0x120 is not.
  // The range list is consulted just when there is no low address.
  if (low && high) return low->value <= address && address < high->value;
  if (has_attr(DW_AT_ranges, &ranges) && ranges->list()) return ranges->list()->contains_pc(address);
  return false;
}

PSN DW_INFO_DIE::position(bool search_parent) {
  PSN psn;
  ATTR* a = nullptr;
  if (cu_m->vendor() == DWV_VX && has_attr(DW_AT_VX_begin_file, &a)) {
    psn.file = a->string();
    if (has_attr(DW_AT_VX_begin_line, &a)) psn.line = static_cast<uint32_t>(a->value);
    if (has_attr(DW_AT_VX_begin_column, &a)) psn.column = static_cast<uint32_t>(a->value);
    return psn;
  }
  DWARF_EDITOR* editor = dw_edit();
  // The results are dropped; the calls are made for their effect on the line sections before the
  // unit is asked for its line information below.
  for (unsigned i = 0; i < editor->linenum(); ++i) editor->debug_line(i);
  DW_LINE_CU* lines = cu_m->debug_line();
  if (lines && has_attr(DW_AT_decl_file, &a)) {
    psn.file = lines->file_name(a->value, false);
    if (has_attr(DW_AT_decl_line, &a)) psn.line = static_cast<uint32_t>(a->value);
    if (has_attr(DW_AT_decl_column, &a)) psn.column = static_cast<uint32_t>(a->value);
    return psn;
  }
  // Addresses in a relocatable file can repeat from section to section, so the row is looked up by
  // address and section together. An entry that gets this far returns here even when no row
  // matches, without asking its parent.
  if (lines && has_pcrange() && refd_section()) {
    if (const Dwarf32_LState* row = lines->find_lentry(low_pc(), refd_section())) {
      psn.file = lines->file_name(row->file, false);
      psn.line = static_cast<uint32_t>(row->line);
      psn.column = row->column;
    }
    return psn;
  }
  if (search_parent && parent_m) {
    psn = parent_m->position(true);
    if (psn.line != 0) return psn;
  }
  if (search_parent) psn.file = cu_m->file_name();
  return psn;
}

bool PSN::less_than(const PSN* a, const PSN* b) {
  const char* fa = a ? (a->file ? a->file : "NO_FILE") : "NO_PSN_FILE";
  const char* fb = b ? (b->file ? b->file : "NO_FILE") : "NO_PSN_FILE";
  const int c = std::strcmp(fa, fb);
  if (c != 0) return c < 0;
  const uint32_t la = a ? a->line : 0, lb = b ? b->line : 0;
  if (la != lb) return la < lb;
  return (a ? a->column : 0) < (b ? b->column : 0);
}

int DW_INFO_DIE::die_cmp(DW_INFO_DIE* a, DW_INFO_DIE* b) {
  const PSN pa = a->position(true);
  // position() may hand back texts of one buffer: keep a copy of the first file name.
  const std::string fa = pa.file ? pa.file : "";
  // The key points into fa, which must outlive both comparisons. A null file stays null instead of
  // becoming an empty text, so that less_than() still sees it as missing.
  PSN ka = pa;
  ka.file = pa.file ? fa.c_str() : nullptr;
  const PSN pb = b->position(true);
  if (PSN::less_than(&ka, &pb)) return -1;
  if (PSN::greater_than(&ka, &pb)) return 1;
  return 0;
}

// The result points into a static string that the next call overwrites, so a caller comparing or
// storing names must copy each one first, as build_pubnames() does.
const char* DW_INFO_DIE::name(bool qualified) {
  static std::string text;
  // The declaration an entry specifies names it, and a qualified name takes the names of the
  // enclosing types. Both walks are bounded, so that a file whose references go round in a
  // circle cannot hold the query.
  text.clear();
  DW_INFO_DIE* d = this;
  for (int level = 0; d && level < 256; ++level) {
    ATTR* a = nullptr;
    // Following the specification also moves the walk to where the declaration stands. A member
    // function defined at unit level thereby gets the type that encloses its declaration as
    // parent, and so its qualified name.
    for (int steps = 0; steps < 64 && d->has_attr(DW_AT_specification, &a) && a->die(); ++steps) d = a->die();
    std::string base;
    if (d->has_attr(DW_AT_name, &a) && a->string())
      base = a->string();
    else if (d->cu_m->vendor() == DWV_VX && d->has_attr(DW_AT_VX_symbol_name, &a) && a->string())
      base = a->string();
    // Each level is put in front of what was gathered so far: f inside B inside A grows from "f"
    // to "B::f" to "A::B::f". The walk ends at the first parent that is_type() refuses.
    text = level == 0 ? base : base + "::" + text;
    if (!qualified || !d->parent_m || !d->parent_m->is_type()) break;
    d = d->parent_m;
  }
  return text.c_str();
}

// Accepts functions and variables that sit directly under the unit and are not mere declarations.
// DW_AT_external is not consulted, so file-local ones pass too.
bool DW_INFO_DIE::is_global_sym() {
  if (is_cu_die() || has_attr(DW_AT_declaration)) return false;
  if (parent_m) {
    const uint16_t ptag = parent_m->tag();
    // A partial unit counts as a top level from version 3 on, the version that introduced it.
    if (ptag != DW_TAG_compile_unit && !(ptag == DW_TAG_partial_unit && cu_m->dwarf_version() >= 3)) return false;
  }
  const uint16_t t = tag();
  if (t == DW_TAG_subprogram || t == DW_TAG_variable) return true;
  return t == DW_TAG_VX_asm_range && cu_m->vendor() == DWV_VX;
}

bool DW_INFO_DIE::is_cu_die() { return cu_m->cu_die() == this; }

bool DW_INFO_DIE::is_type() {
  switch (tag()) {
    case 0x01: case 0x02: case 0x04: case 0x0F: case 0x10: case 0x12: case 0x13: case 0x15: case 0x16: case 0x17:
    case 0x1F: case 0x20: case 0x21: case 0x24: case 0x26: case 0x29: case 0x2D: case 0x31: case 0x35: case 0x37:
    case 0x38: case 0x3B: case 0x3E:
      return true;
    // These codes lie in the user range, where another maker may give them another meaning, so
    // they count as types just for this vendor.
    case 0x4080: case 0x4081: case 0x4083: case 0x4084: case 0x4085:
      return cu_m->vendor() == DWV_VX;
    default:
      return false;
  }
}

// Entries without a section of their own inherit that of the nearest ancestor that has one, so a
// block inside a function reports the function's section. Null means that no entry up to the root
// has one.
OF_SECTION* DW_INFO_DIE::refd_section() {
  load();
  if (loaded_m->refd_section) return loaded_m->refd_section;
  return parent_m ? parent_m->refd_section() : nullptr;
}

void DW_INFO_DIE::set_refd_section(OF_SECTION* section) {
  load();
  loaded_m->refd_section = section;
}

bool DW_INFO_DIE::takes_refd_section(uint16_t t) {
  const bool standard = t == DW_TAG_compile_unit || t == DW_TAG_partial_unit || t == DW_TAG_subprogram ||
                        t == DW_TAG_variable;
  const bool vendor = t == DW_TAG_VX_func_ppinfo || t == DW_TAG_VX_asm_range;
  // The vendor tags also need a parent, so a root entry with such a tag is refused.
  return standard || (vendor && parent_m && cu_m->vendor() == DWV_VX);
}

// Returns 1 when the tag takes no section of its own, and 0 otherwise, even if none was found. It
// reads loaded_m without calling load(), so the entry must be loaded beforehand.
int DW_INFO_DIE::resolve_refd_section() {
  if (!takes_refd_section(tag())) return 1;
  DWARF_EDITOR* editor = dw_edit();
  ATTR* low = nullptr;
  ATTR* ranges = nullptr;
  uint32_t loc_position = 0, loc_address = 0;
  bool has_loc_address = false;
  // Unlike has_attr(), this loop keeps the last attribute of each kind if one is repeated.
  for (ATTR* a = loaded_m->attrs; a; a = a->next) {
    if (a->code == DW_AT_low_pc) low = a;
    if (a->code == DW_AT_ranges) ranges = a;
    if (a->code == DW_AT_location && a->block()) {
      uint32_t off = 0;
      if (editor->block_refs_addr(a->form, *a->block(), &off, &loc_address)) {
        // The offset found is relative to the block; adding the attribute's position gives the
        // place of the address operand in the section, which the data section lookup below needs.
        loc_position = attr_position(a) + off;
        has_loc_address = true;
      }
    }
  }
  OF_SECTION* found = nullptr;
  // A range list takes precedence over the low address. While the list is not attached, the root's
  // section stands in for it, except for the root itself, which would otherwise be asking for its
  // own answer.
  if (ranges) {
    if (!ranges->list()) {
      DW_INFO_DIE* root = cu_m->cu_die();
      if (root && root != this) found = root->refd_section();
    } else {
      found = ranges->list()->refd_section();
    }
  }
  // A unit's DW_AT_low_pc may name a data section (the unit the editor makes for the data of a
  // section when it splits a file into subsections); any other entry's names code.
  const bool unit = tag() == DW_TAG_compile_unit || tag() == DW_TAG_partial_unit;
  const unsigned selector = unit ? DWREF_CODE | DWREF_DATA : DWREF_CODE;
  // The symbol the address was read with names its section (the relocation at its position is the
  // file's as read: a save lays the section out anew).
  if (!found && low && low->symbol_known) {
    OF_SECTION* s = low->symbol ? low->symbol->section() : nullptr;
    // The section must be allocated and of a kind the selector admits, so a function whose symbol
    // lies in a data section gets nothing from it. A known symbol that fails here is not followed
    // by the position lookup, which serves addresses read without one.
    if (s && s->allocated() && (selector & (s->exec() ? DWREF_CODE : DWREF_DATA))) found = s;
  } else if (!found && low) {
    found = editor->find_refd_section(section(), attr_position(low), low->value, selector);
  }
  // The address in a location expression is the last resort, which is how a variable with neither
  // low address nor ranges gets its section.
  if (!found && has_loc_address) found = editor->find_refd_data_section(section(), loc_position, loc_address);
  // When nothing was found, a section set earlier stays as it is.
  if (found) loaded_m->refd_section = found;
  return 0;
}

// ---------------------------------------------------------------- units

uint32_t DW_INFO_CU::vendor() {
  if (vendor_m != DWV_UNKNOWN) return vendor_m;
  // The answer is stored before the root is read, so a nested call made meanwhile returns
  // DWV_OTHER instead of starting the search again. It also stays the final answer for a unit
  // without a producer text.
  vendor_m = DWV_OTHER;
  DW_INFO_DIE* root = cu_die();
  DW_INFO_DIE::ATTR* a = nullptr;
  if (root && root->has_attr(DW_AT_producer, &a) && a->string()) {
    const char* p = a->string();
    // The tests run in order and the first match decides. The "VX " mark must open the text, while
    // the others may stand anywhere in it.
    if (std::strncmp(p, "VX ", 3) == 0 || std::strstr(p, "Vexcor Incorporated"))
      vendor_m = DWV_VX;
    else if (std::strstr(p, "RVCT"))
      vendor_m = DWV_ARM;
    else if (std::strstr(p, "GNU"))
      vendor_m = DWV_GNU;
  }
  return vendor_m;
}

// The result is not null even when the name is missing, so callers can print or compare it
// directly. Use has_file_name() to learn whether the attribute exists.
const char* DW_INFO_CU::file_name() {
  DW_INFO_DIE* root = cu_die();
  DW_INFO_DIE::ATTR* a = nullptr;
  if (!root || !root->has_attr(DW_AT_name, &a) || !a->string()) return "(unknown)";
  return a->string();
}

bool DW_INFO_CU::has_file_name() {
  DW_INFO_DIE* root = cu_die();
  return root && root->has_attr(DW_AT_name);
}

bool DW_INFO_CU::has_pcrange() {
  DW_INFO_DIE* root = cu_die();
  return root && root->has_pcrange();
}

DW_INFO_DIE* DW_INFO_CU::find_function(uint64_t address, OF_SECTION* section) {
  DW_INFO_DIE* root = cu_die();
  if (!root) return nullptr;
  // Looks at direct children of the root and does not descend into nested entries.
  for (DW_INFO_DIE* c = root->children(); c; c = c->next_sib()) {
    const uint16_t t = c->tag();
    if (t != DW_TAG_subprogram && !(t == DW_TAG_VX_asm_range && vendor() == DWV_VX)) continue;
    // The section must match as well as the address, since functions in different sections of a
    // relocatable file may all start at 0.
    if (c->refd_section() != section || !c->has_pcrange()) continue;
    // A function with a low address but no high one is not found, because high_pc() then returns 0
    // and no address is below that.
    if (c->low_pc() <= address && address < c->high_pc()) return c;
  }
  return nullptr;
}

void DW_INFO_CU::load_reg_map() {
  if (reg_map_loaded_m) return;
  // Marked as done before the work, so a unit of another vendor, or one without a root, is
  // examined once and keeps an empty map.
  reg_map_loaded_m = true;
  DW_INFO_DIE* root = cu_die();
  if (vendor() != DWV_VX || !root) return;
  for (DW_INFO_DIE* c = root->children(); c; c = c->next_sib()) {
    if (c->tag() != DW_TAG_VX_assign_register) continue;
    DW_INFO_DIE::ATTR* name = nullptr;
    DW_INFO_DIE::ATTR* loc = nullptr;
    if (!c->has_attr(DW_AT_name, &name) || !c->has_attr(DW_AT_location, &loc)) continue;
    uint32_t reg = 0;
    if (DATA_MAP* block = loc->block(); block && block->size() > 0) {
      const uint8_t op = *block->mempool();
      if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
        // The short operators carry the register in the opcode itself: DW_OP_reg0 + 5 names
        // register 5.
        reg = op - DW_OP_reg0;
      } else if (op == DW_OP_regx) {
        uint32_t v = 0;
        // The register number must lie inside the block.
        const uint8_t* p = block->mempool();
        // Reads an unsigned LEB128 number starting after the opcode byte: seven bits a byte,
        // lowest first, with the top bit set while more follow. The bytes 0x85 0x01 give 5 + (1 <<
        // 7) = 133.
        uint32_t n = block->size(), i = 1, shift = 0;
        while (i < n) {
          const uint8_t b = p[i++];
          // Shifting a 32-bit value by 32 or more is undefined, so further bytes of an overlong
          // number are read past without adding to it.
          if (shift < 32) v |= static_cast<uint32_t>(b & 0x7F) << shift;
          shift += 7;
          if (!(b & 0x80)) break;
        }
        reg = v;
      }
    }
    // The map keeps the pointer and not a copy, so the attribute's text must live as long as the
    // map. A later entry for the same register replaces the earlier name.
    reg_names_m[reg] = name->string() ? name->string() : "";
  }
}

const char* DW_INFO_CU::reg_name(uint32_t reg) {
  load_reg_map();
  auto it = reg_names_m.find(reg);
  if (it != reg_names_m.end()) return it->second;
  // Three buffers are used in turn, so up to three made-up names can appear in one expression; the
  // fourth such call overwrites the first.
  static char buffers[3][16];
  static int next = 0;
  char* b = buffers[next];
  next = (next + 1) % 3;
  std::snprintf(b, sizeof buffers[0], "R%lu", static_cast<unsigned long>(reg));
  return b;
}

// ---------------------------------------------------------------- public names

int DW_PUBNAME::cmp(const DW_PUBNAME* a, const DW_PUBNAME* b) {
  const int c = std::strcmp(a->name, b->name);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The unit owns these records, so pointers obtained earlier from pubname() or pubtype() are dead
// after this call.
void DW_INFO_CU::clear_pubnames() {
  for (DW_PUBNAME* p : pubnames_m) delete p;
  for (DW_PUBNAME* p : pubtypes_m) delete p;
  pubnames_m.clear();
  pubtypes_m.clear();
}

void DW_INFO::build_pubnames() {
  // One record in any unit means the tables are taken as built, so new entries do not show up
  // until update_pubnames() runs. A file that yields no names is walked again on each call.
  for (DW_INFO_CU* cu : cus_m)
    if (cu->pubnamenum() || cu->pubtypenum()) return;
  std::vector<DW_INFO_DIE*> dies;
  for (DW_INFO_CU* cu : cus_m) cu->get_global_dies(dies);
  for (DW_INFO_DIE* d : dies) {
    const std::string name = d->name(true);
    if (name.empty() || d->has_attr(DW_AT_declaration) || d->tag() == DW_TAG_VX_assign_register) continue;
    DW_PUBNAME* p = new DW_PUBNAME();
    p->refd_section = d->refd_section();
    p->die = d;
    // The text is copied because name() reuses its buffer for the next entry, while the record has
    // to keep its own.
    p->name = alloc_string(name.c_str());
    (d->is_type() ? d->cu()->pubtypes_m : d->cu()->pubnames_m).push_back(p);
  }
}

uint32_t DW_INFO::pubnamenum() {
  build_pubnames();
  uint32_t n = 0;
  for (DW_INFO_CU* cu : cus_m) n += cu->pubnamenum();
  return n;
}

uint32_t DW_INFO::pubtypenum() {
  build_pubnames();
  uint32_t n = 0;
  for (DW_INFO_CU* cu : cus_m) n += cu->pubtypenum();
  return n;
}

// The index runs through all units in order. With units of 3 and 2 names, index 4 becomes 4 - 3 =
// 1, the second name of the second unit, and index 5 gives null.
DW_PUBNAME* DW_INFO::pubname(uint32_t i) {
  build_pubnames();
  for (DW_INFO_CU* cu : cus_m) {
    if (i < cu->pubnamenum()) return cu->pubname(i);
    i -= cu->pubnamenum();
  }
  return nullptr;
}

DW_PUBNAME* DW_INFO::pubtype(uint32_t i) {
  build_pubnames();
  for (DW_INFO_CU* cu : cus_m) {
    if (i < cu->pubtypenum()) return cu->pubtype(i);
    i -= cu->pubtypenum();
  }
  return nullptr;
}

bool DW_INFO::has_pubnames() { return pubnamenum() != 0; }
bool DW_INFO::has_pubtypes() { return pubtypenum() != 0; }

void DW_INFO::update_pubnames() {
  // Every unit must be emptied first, because build_pubnames() returns at once if it finds a
  // single record left.
  for (DW_INFO_CU* cu : cus_m) cu->clear_pubnames();
  build_pubnames();
}

// ---------------------------------------------------------------- address ranges

int DW_ADDR_RANGE::cmp(const DW_ADDR_RANGE* a, const DW_ADDR_RANGE* b) {
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  // Adding 1 to the id keeps 0 free for ranges without a section, which therefore sort ahead of
  // section 0.
  const unsigned sa = a->section ? a->section->id() + 1 : 0, sb = b->section ? b->section->id() + 1 : 0;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (a->low != b->low) return a->low < b->low ? -1 : 1;
  // At equal starts the longer range comes first, so a range that contains another precedes it;
  // the pruning in build_aranges() depends on this.
  if (a->length != b->length) return a->length > b->length ? -1 : 1;
  return 0;
}

// Meant for searching, not sorting: a is the key and b a range of the table, and they count as
// equal when a's start lies within b. For b at 0x100 with length 0x20, a key at 0x11F gives 0 and
// one at 0x120 gives 1.
int DW_ADDR_RANGE::find_cmp(const DW_ADDR_RANGE* a, const DW_ADDR_RANGE* b) {
  if (!a) return 0;
  if (!b) return 1;
  const unsigned sa = a->section ? a->section->id() + 1 : 0, sb = b->section ? b->section->id() + 1 : 0;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (b->low <= a->low && a->low < b->low + b->length) return 0;
  if (a->low != b->low) return a->low < b->low ? -1 : 1;
  if (a->length != b->length) return a->length > b->length ? -1 : 1;
  return 0;
}

void DW_INFO_CU::clear_aranges() {
  for (DW_ADDR_RANGE* r : aranges_m) delete r;
  aranges_m.clear();
}

void DW_INFO::build_aranges() {
  for (DW_INFO_CU* cu : cus_m)
    if (!cu->aranges_m.empty()) return;
  std::vector<DW_INFO_DIE*> dies;
  for (DW_INFO_CU* cu : cus_m) {
    cu->get_global_dies(dies);
    // The root is included so that a unit's own address range is listed too; function ranges lying
    // inside it are pruned at the end.
    if (DW_INFO_DIE* root = cu->cu_die()) dies.push_back(root);
  }
  for (DW_INFO_DIE* d : dies) {
    if (!d->has_pcrange()) continue;
    OF_SECTION* section = d->refd_section();
    if (!section) continue;
    // Each range goes to the unit of its own entry. The optional argument overrides the entry's
    // section for a single range of a list.
    auto add = [&](uint64_t low, uint64_t length, OF_SECTION* in = nullptr) {
      DW_ADDR_RANGE* r = new DW_ADDR_RANGE();
      r->section = in ? in : section;
      r->low = low;
      r->length = length;
      r->cu = d->cu();
      d->cu()->aranges_m.push_back(r);
    };
    DW_INFO_DIE::ATTR* a = nullptr;
    if (d->has_attr(DW_AT_low_pc, &a)) {
      // The low address is saved first because the next has_attr() call reuses the same pointer.
      // Without a high address the range has length 0.
      const uint64_t low = a->value;
      add(low, d->has_attr(DW_AT_high_pc, &a) ? a->value - low : 0);
    } else if (d->has_attr(DW_AT_ranges, &a) && a->list()) {
      // The list holds absolute addresses; base-address entries still apply when present.
      uint64_t base = 0;
      for (DW_LOC_LIST::ENTRY* e : a->list()->entries()) {
        if (e->is_end()) continue;  // (an empty range at 0 before the end covers nothing)
        if (e->is_base()) {
          // A base entry carries the new base in its high field and describes no range itself; it
          // holds for the entries after it until another one replaces it.
          base = e->high_pc_m;
          continue;
        }
        // In a relocatable file each entry knows the section it lies in.
        add(e->low_pc_m + base, e->high_pc_m - e->low_pc_m, e->range_symbol ? e->range_symbol->section() : nullptr);
      }
    }
  }
  for (DW_INFO_CU* cu : cus_m) {
    std::vector<DW_ADDR_RANGE*>& list = cu->aranges_m;
    // Sorting must come before the pruning: a container then stands ahead of what it contains, and
    // a single pass over the list is enough.
    std::stable_sort(list.begin(), list.end(),
                     [](const DW_ADDR_RANGE* a, const DW_ADDR_RANGE* b) { return DW_ADDR_RANGE::cmp(a, b) < 0; });
    // Drop ranges that lie inside another range of the same section, each compared with every
    // range that survived before it.
    std::vector<DW_ADDR_RANGE*> kept;
    for (DW_ADDR_RANGE* r : list) {
      bool inside = false;
      // With 0x100 to 0x140 kept, 0x110 to 0x120 is dropped, while 0x130 to 0x150 sticks out at
      // the end and stays. Of two identical ranges the second is dropped.
      for (DW_ADDR_RANGE* k : kept)
        if (k->section == r->section && k->low <= r->low && r->low + r->length <= k->low + k->length) {
          inside = true;
          break;
        }
      if (inside)
        delete r;
      else
        kept.push_back(r);
    }
    list.swap(kept);
  }
}

bool DW_INFO::has_aranges() {
  build_aranges();
  for (DW_INFO_CU* cu : cus_m)
    if (!cu->aranges_m.empty()) return true;
  return false;
}

void DW_INFO::update_aranges() {
  // As with the names, leftovers in any unit would make build_aranges() return early, so all units
  // are cleared before the rebuild.
  for (DW_INFO_CU* cu : cus_m) cu->clear_aranges();
  build_aranges();
}

}  // namespace DWE
