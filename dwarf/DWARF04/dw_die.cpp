// Information entries: loading and unloading, decoding values by form into value classes, the
// choice of forms for writing, and the sizes of encoded entries.
#include <cstring>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_writer.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

namespace {

// Loads since the memory bound last ran, and loads in progress (shared by every editor).
uint32_t loads_since_check = 0;
// Greater than 1 while loading one entry has caused another to load.
uint32_t load_nesting = 0;

}  // namespace

// Frees the entry's own loaded values. Its children are not deleted here.
DW_INFO_DIE::~DW_INFO_DIE() { free_loaded_info(); }

DW_INFO* DW_INFO_DIE::debug_info() const { return cu_m->debug_info(); }
DWARF_EDITOR* DW_INFO_DIE::dw_edit() const { return cu_m->dw_edit(); }
OFE::OBJECT_FILE* DW_INFO_DIE::ofile() const { return cu_m->ofile(); }
OFE::OF_SECTION* DW_INFO_DIE::section() const { return cu_m->section(); }

// Appends at the end of the sibling list. An entry that already has a parent is refused with an
// error and left where it is, since relinking it would corrupt the old parent's list.
void DW_INFO_DIE::add_child(DW_INFO_DIE* child) {
  if (child->parent_m) {
    dw_edit()->set_error(DWE_ILLEGAL, "a DIE cannot have more than one parent");
    return;
  }
  child->parent_m = this;
  child->next_sib_m = nullptr;
  child->prev_sib_m = last_child_m;
  if (last_child_m)
    last_child_m->next_sib_m = child;
  else
    children_m = child;
  last_child_m = child;
}

// The loaded record wins over the declaration, so a change made to it shows here before the
// declaration is replaced. With neither, the tag is 0.
uint16_t DW_INFO_DIE::tag() const {
  if (loaded_m) return loaded_m->tag;
  return decl_m ? decl_m->tag() : 0;
}

uint32_t DW_INFO_DIE::abbrev_code() const {
  if (loaded_m) return loaded_m->abbrev_code;
  return decl_m ? decl_m->abbrev_code() : 0;
}

// The flag lives in the loaded record, so the entry has to be loaded first. From then on unload()
// refuses to drop it.
void DW_INFO_DIE::set_modified() {
  load();
  loaded_m->flags |= DIE_MODIFIED;
}

// An entry whose declaration has no attributes is answered without loading it. The list belongs to
// the loaded record and goes away when that is freed.
DW_INFO_DIE::ATTR* DW_INFO_DIE::attrs() {
  if (!loaded_m && (!decl_m || !decl_m->attributes())) return nullptr;
  load();
  return loaded_m->attrs;
}

// Decodes the entry's values from the section on first use. The order matters: all attributes are
// read, then the unit's base is noted, and the passes at the end work on the finished list.
int DW_INFO_DIE::load() {
  if (loaded_m) return 0;
  ++loads_since_check;
  ++load_nesting;
  // Runs the bound from the 100th load on, and just in an outermost load: during a nested one, an
  // entry further up the call stack is half loaded and must not be freed. If the count passes 99
  // while nested, the next outermost load does it.
  if (load_nesting == 1 && loads_since_check > 99) {
    loads_since_check = 0;
    debug_info()->unload_dies();
  }
  DWARF_EDITOR* editor = dw_edit();
  // Set before any attribute is read, because alloc_attr calls load() again and must find the
  // record in place and return at once.
  loaded_m = new LOADED_INFO();
  editor->loaded_dies().push_back(this);
  loaded_m->decl = decl_m;
  if (!decl_m || decl_m->abbrev_code() == 0) {
    editor->set_error(DWE_INTERNAL, "Non-null DIE found with abbreviation code zero");
    // The early return must lower the count too, or no later load would count as outermost and the
    // bound would stop running.
    --load_nesting;
    return 1;
  }
  loaded_m->abbrev_code = decl_m->abbrev_code();
  loaded_m->tag = decl_m->tag();
  DW_READER in = debug_info()->reader();
  in.seek(offset_m);
  // Reading stops at the unit's end, so a damaged value cannot run on into the next unit.
  in.set_limit(cu_m->end());
  // Skips the abbreviation code, which decl_m already stands for.
  in.uleb();
  for (const DW_ABBREV_DECL::ABBREV_ATTR* spec = decl_m->attributes(); spec; spec = spec->next) {
    ATTR* a = alloc_attr();
    a->code = spec->attr_id;
    a->form = spec->form;
    load_attr_value(a, in);
  }
  // The unit's own entry supplies the base address for location lists. DW_AT_low_pc may come after
  // a list attribute, which is why lists are normalized in a later pass and not as they are read.
  // Without that attribute the base is 0.
  if (cu_m->cu_die() == this) {
    ATTR* low = nullptr;
    for (ATTR* a = loaded_m->attrs; a; a = a->next)
      if (a->code == DW_AT_low_pc) low = a;
    cu_m->note_read_base(low ? low->value : 0, low ? low->symbol : nullptr);
  }
  attach_views();
  normalize_lists();
  bind_expression_refs();
  resolve_refd_section();
  --load_nesting;
  return 0;
}

// GCC's location views: DW_AT_GNU_locviews names the view pairs in .debug_loc that go with the
// entries of the location list. They are read into the list, and written again before the list.
void DW_INFO_DIE::attach_views() {
  ATTR* views = nullptr;
  ATTR* location = nullptr;
  for (ATTR* a = loaded_m->attrs; a; a = a->next) {
    // The loader reads this attribute as a plain constant, as it has no case of its own there, so
    // both classes are accepted.
    if (a->code == DW_AT_GNU_locviews && (a->value_class == AV_UCONST || a->value_class == AV_SECOFFSET))
      views = a;
    else if (a->value_class == AV_LOCLIST && a->list() && (!location || a->code == DW_AT_location))
      location = a;
  }
  if (!views) return;
  DW_LOC* locs = debug_info()->debug_loc();
  // The offset is tested against 32 bits before the cast, which would otherwise cut it down to
  // some other place in .debug_loc.
  if (!location || !locs || views->value > 0xFFFFFFFFu ||
      !locs->read_views(static_cast<uint32_t>(views->value), location->list())) {
    dw_edit()->set_error(DWE_SYNTAX, "the location views at offset 0x%08llx named by the entry at offset 0x%08x cannot be read",
                         static_cast<unsigned long long>(views->value), offset_m);
    return;
  }
  // As a plain constant, an offset such as 0x40 would be given DW_FORM_data1 by set_attr_form. As
  // a section offset it gets DW_FORM_data4, with room for any offset.
  views->value_class = AV_SECOFFSET;
}

// Finds the entries that an expression's operands name and appends them to out, one per reference
// in operand order. Returns false if a reference leads nowhere, after reporting it. An empty
// expression counts as bound.
bool DW_INFO_DIE::bind_expression(DATA_MAP* expr, OFE::OF_SECTION* holder, uint32_t position,
                                  std::vector<DW_INFO_DIE*>& out) {
  if (!expr || expr->size() == 0) return true;
  bool bound = true;
  dw_edit()->transcode_expression(expr->mempool(), expr->size(), nullptr, [&](const DW_EXPR_OPERAND& o) {
    // Addresses name no entry and add nothing to out. The callback returns each value as it came,
    // since this walk is made to look at the operands, not to change them.
    if (o.kind == EXPR_ADDR) return o.value;
    DW_INFO_DIE* target = nullptr;
    if (o.kind == EXPR_SECTION_REF)
      target = cu_m->section_die_ref(holder, position + o.at, static_cast<uint32_t>(o.value));
    else if (o.value != 0 || o.kind == EXPR_UNIT_REF)
      target = cu_m->die(static_cast<uint32_t>(cu_m->offset() + o.value));
    // An unsigned LEB128 unit offset of 0 names no entry (the generic type).
    if (!target && !(o.kind == EXPR_UNIT_REF_LEB && o.value == 0)) {
      dw_edit()->set_error(DWE_SYNTAX,
                           "an expression of the entry at offset 0x%08x refers to offset 0x%llx, where no entry is",
                           offset_m, static_cast<unsigned long long>(o.value));
      bound = false;
    }
    // Null is pushed as well, so that the nth element still belongs to the nth reference.
    out.push_back(target);
    return o.value;
  });
  return bound;
}

// The entries that the expressions of the attributes and of their location lists name.
void DW_INFO_DIE::bind_expression_refs() {
  for (ATTR* a = loaded_m->attrs; a; a = a->next) {
    if (DATA_MAP* block = a->block()) {
      std::vector<DW_INFO_DIE*> dies;
      // The position is where the value starts, and the expression follows its length field. A
      // DW_FORM_block1 value at 0x40 has its expression at 0x41, while DW_FORM_block with 200
      // bytes has a two-byte length and starts at 0x42.
      const uint32_t prefix = a->form == DW_FORM_block1 ? 1
                              : a->form == DW_FORM_block2 ? 2
                              : a->form == DW_FORM_block4 ? 4
                                                          : uleb_size(block->size());
      bind_expression(block, section(), a->position + prefix, dies);
      // Allocated just for expressions with references, and freed by free_owned.
      if (!dies.empty()) a->expr_dies = new std::vector<DW_INFO_DIE*>(dies);
    } else if (a->value_class == AV_LOCLIST && a->list()) {
      // Expressions of a list lie in the location section, so positions are relative to that
      // section and not to the entry's own.
      DW_LOC* locs = debug_info()->debug_loc();
      for (DW_LOC_LIST::ENTRY* e : a->list()->entries())
        if (e->block_m) bind_expression(e->block_m, locs ? locs->section() : nullptr, e->expr_position, e->expr_dies);
    }
  }
}

void DW_INFO_DIE::normalize_lists() {
  uint64_t base = 0;
  OFE::OF_SYMBOL* base_symbol = nullptr;
  // The base is the same for all lists of the unit, so it is fetched at the first list and not at
  // all for entries without one.
  bool base_known = false;
  for (ATTR* a = loaded_m->attrs; a; a = a->next) {
    if (!a->list()) continue;
    if (!base_known) {
      // Lists hold addresses relative to the unit's base address as the file holds it (its
      // DW_AT_low_pc as read: an edit of it since changes nothing the file says).
      cu_m->read_base(&base, &base_symbol);
      base_known = true;
    }
    debug_info()->normalize_loclist(cu_m, a->list(), base, base_symbol);
  }
}

// Returns 1 and keeps the record if the entry was modified, because the edits exist nowhere else.
// Otherwise the values can be read again from the section.
int DW_INFO_DIE::unload() {
  if (modified()) return 1;
  free_loaded_info();
  return 0;
}

// Deletes what the attribute points to but not the attribute. A list equal to keep is spared, for
// a caller that still needs it.
void DW_INFO_DIE::ATTR::free_owned(const void* keep) {
  delete block();
  if (list() != keep) delete list();
  delete expr_dies;
}

void DW_INFO_DIE::free_loaded_info() {
  if (!loaded_m) return;
  for (ATTR* a = loaded_m->attrs; a;) {
    ATTR* next = a->next;
    a->free_owned();
    delete a;
    a = next;
  }
  delete loaded_m;
  loaded_m = nullptr;
}

// Appends an empty attribute to the loaded record, which keeps the attributes in the order of the
// declaration.
DW_INFO_DIE::ATTR* DW_INFO_DIE::alloc_attr() {
  load();
  ATTR* a = new ATTR();
  if (loaded_m->attrs_tail)
    loaded_m->attrs_tail->next = a;
  else
    loaded_m->attrs = a;
  loaded_m->attrs_tail = a;
  return a;
}

// The block takes the byte order of the edited file, so that numbers of several bytes are read and
// written in it correctly.
DATA_MAP* DW_INFO_DIE::alloc_attr_value_block(uint32_t size) {
  DATA_MAP* block = new DATA_MAP();
  block->set_endian(dw_edit()->is_big_endian() ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  block->set_min_bufsize(size);
  return block;
}

// Reads one value by its form and sets the class that tells which of value and ptr holds it. The
// reader must stand at the value and is left at the next one.
void DW_INFO_DIE::load_attr_value(ATTR* a, DW_READER& in) {
  // The form in the entry replaces the indirect one, and the position is taken after it, so that
  // it points at the value itself.
  if (a->form == DW_FORM_indirect) a->form = static_cast<uint8_t>(in.uleb());
  const uint32_t position = in.tell();
  a->position = position;
  auto block = [&](uint64_t n) {
    DATA_MAP* b = alloc_attr_value_block(static_cast<uint32_t>(n));
    // If the reader cannot supply the bytes, the block stays empty but the attribute still has
    // one.
    if (const uint8_t* p = in.bytes(n)) b->write(p, static_cast<uint32_t>(n));
    b->seek(0);
    a->value_class = AV_BLOCK;
    a->ptr = b;
  };
  auto number = [&](int cls, uint64_t v) {
    a->value_class = cls;
    a->value = v;
  };
  DWARF_EDITOR* editor = dw_edit();
  switch (a->form) {
    case DW_FORM_addr:
      number(AV_ADDR, in.uint(cu_m->addr_size()));
      // The symbol is looked up by the place of the address in the section, not by its number.
      a->symbol = editor->address_symbol(section(), position, &a->symbol_known);
      break;
    case DW_FORM_block2: block(in.u16()); break;
    case DW_FORM_block4: block(in.u32()); break;
    case DW_FORM_block: block(in.uleb()); break;
    case DW_FORM_block1: block(in.u8()); break;
    case DW_FORM_data1: number(AV_UCONST, in.u8()); break;
    case DW_FORM_data2: number(AV_UCONST, in.u16()); break;
    case DW_FORM_data4: {
      const uint32_t v = in.u32();
      switch (a->code) {
        case DW_AT_import: a->value_class = AV_CUREF; a->ptr = cu_m->cu_ref(position, v); break;
        // Every attribute of the location class names a location list by this form, not only
        // DW_AT_location (DW_AT_frame_base of optimised code, for one).
        case DW_AT_location: case 0x19: case 0x2A: case 0x40: case 0x46: case 0x48: case 0x4A: case 0x4D:
          a->value_class = AV_LOCLIST;
          a->ptr = cu_m->loc_ref(position, v);
          break;
        case DW_AT_ranges: a->value_class = AV_RANGELIST; a->ptr = cu_m->rng_ref(position, v); break;
        case DW_AT_stmt_list: case DW_AT_macro_info: number(AV_SECOFFSET, v); break;
        default: number(AV_UCONST, v); break;
      }
      break;
    }
    case DW_FORM_data8: {
      const uint64_t v = in.uint(8);
      number(a->code == DW_AT_stmt_list || a->code == DW_AT_macro_info ? AV_SECOFFSET : AV_UCONST, v);
      break;
    }
    case DW_FORM_string:
      a->value_class = AV_STRING;
      a->ptr = const_cast<char*>(DWARF_EDITOR::alloc_string(in.str()));
      break;
    // Any nonzero byte becomes 1, so flags compare equal whatever value the file used.
    case DW_FORM_flag: number(AV_FLAG, in.u8() != 0); break;
    case DW_FORM_sdata: number(AV_SCONST, static_cast<uint64_t>(in.sleb())); break;
    case DW_FORM_strp: {
      const uint32_t v = in.u32();
      // Null means the offset is outside the string section. The attribute is kept without text,
      // and attr_size and attr_value_cmp treat that as an empty string.
      const char* s = cu_m->str_ref(position, v);
      if (!s)
        dw_edit()->set_error(DWE_SYNTAX,
                             "string offset 0x%08x of the entry at offset 0x%08x is not in .debug_str; the attribute "
                             "has no text",
                             v, offset_m);
      a->value_class = AV_STRING;
      a->ptr = s ? const_cast<char*>(DWARF_EDITOR::alloc_string(s)) : nullptr;
      break;
    }
    case DW_FORM_udata: number(AV_UCONST, in.uleb()); break;
    case DW_FORM_ref_addr:
      a->value_class = AV_DIEREF;
      a->ptr = cu_m->die_ref(position, in.u32());
      break;
    case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref8: case DW_FORM_ref_udata: {
      const uint64_t v = a->form == DW_FORM_ref1   ? in.u8()
                         : a->form == DW_FORM_ref2 ? in.u16()
                         : a->form == DW_FORM_ref4 ? in.u32()
                         : a->form == DW_FORM_ref8 ? in.uint(8)
                                                   : in.uleb();
      // Unit-relative: a reference of 0x2D in a unit at 0x100 names the entry at 0x12D. The sum is
      // made in 64 bits so that one too large for a section offset gives null and does not wrap
      // round to another entry.
      const uint64_t target = cu_m->offset() + v;
      a->value_class = AV_DIEREF;
      a->ptr = target <= 0xFFFFFFFFu ? cu_m->die(static_cast<uint32_t>(target)) : nullptr;
      break;
    }
    default: a->value_class = AV_INVALID; break;
  }
  // A block may contain an address too, and its symbol is found at the place off bytes past the
  // start of the value.
  uint32_t off = 0, address = 0;
  if (a->value_class == AV_BLOCK && ofile()->file_type() == 1 &&
      editor->block_refs_addr(a->form, *a->block(), &off, &address))
    a->symbol = editor->address_symbol(section(), position + off, &a->symbol_known);
}

// Chooses the form for writing from the class and the present value, so it has to run again after
// either changes. The form is part of the declaration's shape, and a new one can call for another
// declaration.
void DW_INFO_DIE::set_attr_form(ATTR* a) {
  switch (a->value_class) {
    case AV_ADDR: a->form = DW_FORM_addr; break;
    case AV_BLOCK: {
      const uint32_t n = a->block() ? a->block()->size() : 0;
      a->form = n < 0x100 ? DW_FORM_block1 : n < 0x10000 ? DW_FORM_block2 : DW_FORM_block;
      break;
    }
    case AV_UCONST:
      // 200 takes data1 and 300 takes data2. 70000 goes to udata, where it needs three bytes and
      // not the four of data4.
      a->form = a->value < 0x100 ? DW_FORM_data1 : a->value < 0x10000 ? DW_FORM_data2 : DW_FORM_udata;
      break;
    case AV_SCONST: a->form = DW_FORM_sdata; break;
    case AV_FLAG: a->form = DW_FORM_flag; break;
    case AV_CUOFFSET:
      a->form = a->value < 0x100 ? DW_FORM_ref1 : a->value < 0x10000 ? DW_FORM_ref2 : DW_FORM_ref_udata;
      break;
    case AV_SECOFFSET:
      // These attributes carry their section offset as data4, the form from which load_attr_value
      // recognizes most of them. Other section offsets are written as references.
      a->form = a->code == DW_AT_stmt_list || a->code == DW_AT_macro_info || a->code == DW_AT_location ||
                        a->code == DW_AT_ranges || a->code == DW_AT_GNU_locviews
                    ? DW_FORM_data4
                    : DW_FORM_ref_addr;
      break;
    case AV_DIEREF: {
      DW_INFO_DIE* target = a->die();
      // Both forms take four bytes, so the entry's size does not depend on where the target ends
      // up. The unit-relative one can reach entries of the same unit alone.
      a->form = dw_edit()->cu_relative_refs() && (!target || target->cu() == cu_m) ? DW_FORM_ref4 : DW_FORM_ref_addr;
      break;
    }
    case AV_STRING: a->form = debug_info()->use_debug_str() ? DW_FORM_strp : DW_FORM_string; break;
    default: a->form = DW_FORM_data4; break;
  }
}

// Gives the bytes the value takes in its present form, length prefix included. Offsets are laid
// out from these sizes, so they must agree with what is written.
uint32_t DW_INFO_DIE::attr_size(const ATTR* a) const {
  const uint32_t block_size = a->block() ? a->block()->size() : 0;
  switch (a->form) {
    case DW_FORM_addr: return cu_m->addr_size();
    case DW_FORM_block2: return block_size + 2;
    case DW_FORM_block4: return block_size + 4;
    case DW_FORM_block1: return block_size + 1;
    case DW_FORM_block: return uleb_size(block_size) + block_size;
    case DW_FORM_data2: case DW_FORM_ref2: return 2;
    case DW_FORM_data4: case DW_FORM_strp: case DW_FORM_ref_addr: case DW_FORM_ref4: return 4;
    case DW_FORM_data8: case DW_FORM_ref8: return 8;
    case DW_FORM_string: return static_cast<uint32_t>(std::strlen(a->string() ? a->string() : "")) + 1;
    case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1: return 1;
    case DW_FORM_sdata: return sleb_size(a->sval());
    case DW_FORM_udata: return uleb_size(a->value);
    case DW_FORM_ref_udata:
      // This size depends on the target's distance from the unit's start, so it can change when
      // entries move.
      if (a->value_class == AV_DIEREF) return uleb_size(a->die() ? a->die()->offset() - cu_m->offset() : 0);
      return uleb_size(a->value);
    default: return 0;
  }
}

// Values are counted from the loaded record. An entry that is not loaded counts with its
// abbreviation code alone, so load it first for the full size.
uint32_t DW_INFO_DIE::size() const {
  const DW_ABBREV_DECL* d = decl();
  uint32_t n = uleb_size(d ? d->abbrev_code() : 0);
  if (loaded_m) {
    for (const ATTR* a = loaded_m->attrs; a; a = a->next) n += attr_size(a);
  }
  return n;
}

uint32_t DW_INFO_DIE::tree_size() const {
  uint32_t n = size();
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) n += c->tree_size();
  // A list of children ends with a null entry of one byte. A 10-byte entry with two 5-byte
  // children gives 21.
  if (children_m) n += 1;
  return n;
}

// Lays out the entry and everything below it from start, parent before children, and returns the
// offset after the tree. With the sizes above and start 0x0B, the children land at 0x15 and 0x1A
// and the result is 0x20.
uint32_t DW_INFO_DIE::update_offset(uint32_t start) {
  const uint32_t old = offset_m;
  offset_m = start;
  // The index of entries by offset must follow the move, and needs the old offset to find the
  // entry.
  if (old != start) debug_info()->reindex_die(this, old);
  uint32_t at = start + size();
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) at = c->update_offset(at);
  if (children_m) at += 1;
  return at;
}

uint32_t DW_INFO_DIE::attr_position(const ATTR* attr) {
  // An attribute read from the file keeps the position it was read at. One without a position is
  // placed by adding up the code and the attributes before it.
  if (attr->position) return attr->position;
  uint32_t at = offset_m + uleb_size(abbrev_code());
  for (ATTR* a = attrs(); a && a != attr; a = a->next) at += attr_size(a);
  return at;
}

int DW_INFO_DIE::attr_type_cmp(const ATTR* a, const ATTR* b) {
  if (a->code != b->code) return a->code < b->code ? -1 : 1;
  if (a->form != b->form) return a->form < b->form ? -1 : 1;
  return 0;
}

// Orders by class first, so values are compared just when they are of the same kind.
int DW_INFO_DIE::attr_value_cmp(const ATTR* a, const ATTR* b) {
  if (a->value_class != b->value_class) return a->value_class < b->value_class ? -1 : 1;
  switch (a->value_class) {
    case AV_ADDR: case AV_UCONST: case AV_FLAG:
      return a->value < b->value ? -1 : a->value > b->value ? 1 : 0;
    case AV_SCONST:
      return a->sval() < b->sval() ? -1 : a->sval() > b->sval() ? 1 : 0;
    case AV_BLOCK: {
      DATA_MAP* x = a->block();
      DATA_MAP* y = b->block();
      if (!x || !y) return x == y ? 0 : x ? 1 : -1;
      // The shorter block sorts first, whatever its bytes, and the comparison below can then use
      // one size for both.
      if (x->size() != y->size()) return x->size() < y->size() ? -1 : 1;
      const int c = x->size() ? std::memcmp(x->mempool(), y->mempool(), x->size()) : 0;
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case AV_STRING: {
      const int c = std::strcmp(a->string() ? a->string() : "", b->string() ? b->string() : "");
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // References, lists and offsets are not compared, so 0 here does not mean that two such values
    // are the same.
    default: return 0;
  }
}

}  // namespace DWE
