// Conversion of COFF symbolic debug information to DWARF: compile units,
// subprograms, lexical blocks, variables and types from the symbol table;
// line programs from the COFF line numbers; one frame description per
// function from its ".bf" save mask and frame size. The conversion fills the
// DWARF models exactly as reading the sections would.
#include <cstring>
#include <new>
#include <vector>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

COFF_SYMBOL* sym(const SLIST::NODE* n) { return COFF_SYMBOL_TABLE::symbol_of(n); }

// A symbol is the start of a function's records.
bool function_symbol(const SLIST::NODE* n) { return sym(n)->is_function(); }

// The end of a function's records, never behind the function itself.
SLIST::NODE* function_end(SLIST::NODE* n) { return COFF_SYMBOL_TABLE::forward(n, sym(n)->find_ef()); }

// The relocation that makes an address relative to the symbol's section: R_RELLONG against the
// section's symbol (none without a section), displacement 0.
COFF_RELOC section_reloc(COFF_SYMBOL* s) {
  COFF_RELOC r;
  r.type = R_RELLONG;
  r.disp = 0;
  r.set_symbol(s->section() ? s->section()->symbol() : nullptr);
  return r;
}

// The registers whose numbers the frame conversion uses: entry i is register i.
const int32_t kConversionTable[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

}  // namespace

// ---- information entries ------------------------------------------------------------------

void DEBUG_INFO::import_coff() {
  COFF_SYMBOL_TABLE* t = file->symbol_table();
  SLIST::NODE* n = t->first();
  while (n) {
    // Symbols ahead of the first C_FILE record belong to no unit and are stepped over. No step
    // follows a unit that has been read, because read_coff_compile_unit leaves n at the next
    // C_FILE symbol or at null.
    if (sym(n)->storage_class() != C_FILE) {
      n = COFF_SYMBOL_TABLE::walk_next(n);
      continue;
    }
    INFO_CU* cu = new INFO_CU(this);
    cu->set_default_registers();
    if (pkg) pkg->count_unit();
    DW_DIE* entry = DW_DIE::create(this);
    cu->root = DW_DIE::create(this, DW_TAG_root);
    cu->version = 2;
    cu->address_size = 4;
    cu->root->add_child(entry);
    if (entry->read_coff_compile_unit(&n)) {
      cu->collect();
      COFF_RELOC length;
      length.type = RM_DWARF_LENGTH;
      cu->length_reloc = entry->copy_reloc(&length);
      units.append(cu);
    } else {
      delete cu;
    }
  }
}

bool DW_DIE::read_coff_compile_unit(SLIST::NODE** node) {
  if (!info) umsg()->die("DW_DIE::read_coff_compile_unit", "missing DEBUG_INFO object");
  COFF_SYMBOL* file_sym = sym(*node);
  tag = DW_TAG_compile_unit;
  set_producer_attribute();
  add_string(DW_AT_name, file_sym->name());
  add_attribute(DW_AT_language, DW_LANG_C);
  add_attribute(DW_AT_coff_debug, 1);
  add_attribute(DW_AT_VX_VERSION, 1);
  SLIST::NODE* n = (*node)->next;
  // Both readers move n past what they consumed, so the loop has no step of its own. It stops at
  // the next C_FILE symbol, where import_coff starts the next unit.
  while (n && sym(n)->storage_class() != C_FILE) {
    if (function_symbol(n)) {
      DW_DIE* f = create(info);
      f->read_coff_function(&n);
      add_child(f);
    } else if (!read_coff_sym(&n, this)) {
      *node = n;
      return false;
    }
  }
  *node = n;
  return true;
}

void DW_DIE::read_coff_function(SLIST::NODE** node) {
  COFF_SYMBOL* fn = sym(*node);
  // The back of this stack is the parent for the next symbol. The function's own entry stays at
  // the bottom, since a closing record pops a scope only while more than one is open.
  std::vector<DW_DIE*> scopes{this};
  tag = DW_TAG_subprogram;
  add_string(DW_AT_name, simple_name(fn->name(), true));
  add_string(DW_AT_symbol_name, fn->name());
  add_attribute(DW_AT_low_pc, fn->value());
  // The upper bound is the first address behind the function: a value of 0x100 with 0x40 in aux
  // word 4 gives 0x140. The line and frame conversions take the function's length from the same
  // word.
  add_attribute(DW_AT_high_pc, static_cast<uint32_t>(fn->value() + fn->aux_word(4)));
  COFF_RELOC r = section_reloc(fn);
  attach_reloc(DW_AT_low_pc, &r);
  attach_reloc(DW_AT_high_pc, &r);
  range_relocs = static_cast<DW_RANGE_RELOCS*>(info->alloc(sizeof(DW_RANGE_RELOCS)));
  COFF_RELOC obj;
  obj.type = RM_OBJ;
  obj.set_symbol(r.symbol);
  range_relocs->obj = copy_reloc(&obj);
  COFF_RELOC range;
  range.type = RM_RANGE;
  range_relocs->range = copy_reloc(&range);
  if (fn->storage_class() == C_EXT) add_attribute(DW_AT_external, 1);
  TYPE* t = info->coff_type(fn);
  // DWARF expresses a void return by the absence of DW_AT_type. Otherwise the attribute carries
  // the TYPE pointer itself as an integer, so the type has to live as long as the entry.
  if (t && !t->is_void()) add_attribute(DW_AT_type, DW_FORM_type_ref, reinterpret_cast<uintptr_t>(t));

  SLIST::NODE* end = function_end(*node);
  // Without an end record the limit is INT32_MAX and the walk runs to the end of the list. The
  // index test backs up the node test: read_coff_sym can jump over several records at a tag, and a
  // jump beyond the end node still stops the loop.
  int32_t end_index = end ? sym(end)->index() : INT32_MAX;
  SLIST::NODE* n = (*node)->next;
  while (n && n != end && sym(n)->index() < end_index) {
    COFF_SYMBOL* s = sym(n);
    if (s->storage_class() == C_BLOCK) {
      if (std::strcmp(s->name(), ".bb") == 0) {
        DW_DIE* block = create(info, DW_TAG_lexical_block);
        block->add_attribute(DW_AT_low_pc, s->value());
        // The block ends at the value of its closing record, the symbol before its end link.
        SLIST::NODE* close = s->end_link() && s->end_link()->prev ? s->end_link()->prev : nullptr;
        block->add_attribute(DW_AT_high_pc, close ? sym(close)->value() : s->value());
        COFF_RELOC br = section_reloc(s);
        block->attach_reloc(DW_AT_low_pc, &br);
        block->attach_reloc(DW_AT_high_pc, &br);
        // The block is hung below the current scope before it becomes the current scope itself, so
        // nested blocks give nested entries.
        scopes.back()->add_child(block);
        scopes.push_back(block);
      } else if (scopes.size() > 1) {
        scopes.pop_back();
      }
      n = n->next;
    } else {
      read_coff_sym(&n, scopes.back());
    }
  }
  *node = end;
}

// Turns a symbol into an entry below parent. The node is moved on before the first return, so
// callers make progress on symbols that give no entry; those count as success too.
bool DW_DIE::read_coff_sym(SLIST::NODE** node, DW_DIE* parent) {
  SLIST::NODE* n = *node;
  COFF_SYMBOL* s = sym(n);
  *node = n->next;
  if (s->is_section_symbol()) return true;
  // A tag's members are skipped together with the tag. Its type is built on demand, when coff_type
  // meets a symbol that refers to it.
  if (s->is_tag()) {
    *node = COFF_SYMBOL_TABLE::walk_next(n);
    return true;
  }
  uint8_t c = s->storage_class();
  if (c == C_LABEL && parent->tag != DW_TAG_subprogram && parent->tag != DW_TAG_lexical_block) return true;
  uint16_t entry_tag;
  switch (c) {
    case C_AUTO: case C_EXT: case C_STAT: case C_REG: entry_tag = DW_TAG_variable; break;
    case C_LABEL: entry_tag = DW_TAG_label; break;
    case C_ARG: case C_REGPARM: case C_VARARG: entry_tag = DW_TAG_formal_parameter; break;
    default: return true;
  }
  // An address that DWARF read from the file describes already.
  if (info->unit_at(s->value(), s->section())) return true;
  DW_DIE* e = create(info, entry_tag);
  e->add_string(DW_AT_name, simple_name(s->name(), true));
  e->add_string(DW_AT_symbol_name, s->name());
  if (c == C_LABEL) {
    e->add_attribute(DW_AT_low_pc, s->value());
    COFF_RELOC r = section_reloc(s);
    e->attach_reloc(DW_AT_low_pc, &r);
    parent->add_child(e);
    return true;
  }
  TYPE* t = info->coff_type(s);
  if (t && !t->is_void()) e->add_attribute(DW_AT_type, DW_FORM_type_ref, reinterpret_cast<uintptr_t>(t));
  DW_DIE_ATTR* loc = e->add_attribute(DW_AT_location, static_cast<uint64_t>(0));
  switch (c) {
    case C_AUTO: case C_ARG: case C_VARARG:
      // The value of these symbols is an offset from register 31, which has meaning only inside a
      // function or block. Those entries carry low_pc, while the unit entry made from a C_FILE
      // symbol does not.
      if (!parent->has_attr(DW_AT_low_pc))
        umsg()->die("DW_DIE::read_coff_sym", "missing address specification for variable");
      loc->add_data(DW_OP_breg31, s->value());
      break;
    case C_REG: case C_REGPARM:
      // DWARF has one-byte opcodes for registers 0 to 31, so register 5 becomes DW_OP_reg0 + 5.
      // Higher numbers go in as the operand of DW_OP_regx.
      if (s->value() <= 31)
        loc->add_data(static_cast<uint8_t>(DW_OP_reg0 + s->value()));
      else
        loc->add_data(DW_OP_regx, s->value());
      break;
    default:  // C_STAT, C_EXT
      loc->add_data(DW_OP_addr, s->value());
      break;
  }
  parent->add_child(e);
  if (c == C_VARARG) parent->new_child(DW_TAG_unspecified_parameters);
  // The address form is the one that moves with a section; register numbers and frame offsets need
  // no relocation.
  if ((c == C_STAT || c == C_EXT) && s->kind() == SYM_DEFINED) {
    COFF_RELOC r = section_reloc(s);
    e->attach_reloc(DW_AT_location, &r);
  }
  if (s->kind() == SYM_UNDEFINED) {
    e->remove_attr(DW_AT_location);
    e->add_attribute(DW_AT_declaration, 1);
  }
  if (c == C_EXT) e->add_attribute(DW_AT_external, 1);
  return true;
}

// ---- types --------------------------------------------------------------------------------

TYPE* DEBUG_INFO::coff_type(COFF_SYMBOL* s) {
  // The low four bits of the type word name the basic type; above them lie six two-bit
  // derivations, slot 0 being the outermost. The base is found first and then wrapped from slot 5
  // down to slot 0. With DT_ARY in slot 0 and DT_PTR in slot 1 over T_INT, the pointer to int is
  // made first, then the array of such pointers.
  uint16_t type = s->type();
  if (type == 0x00A0) return pkg->t_void;
  TYPE* t = nullptr;
  uint16_t basic = type & 0xF;
  switch (basic) {
    case T_VOID: t = pkg->t_void; break;
    case T_SCHAR: case T_CHAR: t = pkg->t_schar; break;
    case T_SHORT: t = pkg->t_short; break;
    case T_INT: t = pkg->t_int; break;
    case T_LONG: t = pkg->t_long; break;
    case T_FLOAT: t = pkg->t_float; break;
    case T_DOUBLE: t = pkg->t_double; break;
    case T_LDOUBLE: t = pkg->t_ldouble; break;
    case T_UCHAR: t = pkg->t_uchar; break;
    case T_USHORT: t = pkg->t_ushort; break;
    case T_UINT: t = pkg->t_uint; break;
    case T_ULONG: t = pkg->t_ulong; break;
    default: {  // struct, union, enum
      uint32_t tag_index = s->aux_word(0);
      if (tag_index != 0) {
        SLIST::NODE* tag_node = file->symbol_table()->find_index(static_cast<int32_t>(tag_index));
        // Only a tag names a type; any other symbol leaves the type without a base.
        if (tag_node && sym(tag_node)->is_tag()) {
          read_coff_type(tag_node);
          t = static_cast<TYPE*>(SHASH::data_of(coff_types->find(tag_index)));
        }
      }
      // Without a usable tag the derivations still need a base, so an empty type with a made-up
      // name stands in. Basic values not listed above end up here too, as a struct unless they are
      // T_ENUM or T_UNION.
      if (!t) {
        if (basic == T_ENUM)
          t = pkg->mk_enum(fake_name(), pkg->t_uint);
        else if (basic == T_UNION)
          t = pkg->mk_union(fake_name());
        else
          t = pkg->mk_struct(fake_name());
      }
      break;
    }
  }
  // Dimensions are stored outermost first, but the wrapping starts at the innermost array, so the
  // arrays are counted ahead and the index runs downwards. For int a[2][3] the count is 2: slot 1
  // takes dimension 1 and makes int[3], slot 0 takes dimension 0 and makes two of those.
  int arrays = 0;
  for (int i = 0; i < 6; ++i)
    if (((type >> (4 + 2 * i)) & 3) == DT_ARY) ++arrays;
  for (int i = 5; i >= 0; --i) {
    uint16_t d = (type >> (4 + 2 * i)) & 3;
    if (d == DT_NON) continue;
    // The call gets the address of t and may put another type there, so t is frozen before the
    // next type is built on it.
    pkg->type_frozen(&t);
    if (d == DT_PTR) {
      t = pkg->mk_ptr(t);
    } else if (d == DT_FCN) {
      // A function pointer such as int (*p)() has DT_PTR in slot 0 and DT_FCN in slot 1, so it
      // does reach mk_function.
      if (i == 0) continue;  // a function symbol's type is its return type
      t = pkg->mk_function(t, false, true, false, 0, 0, 0);
    } else {
      --arrays;
      // Dimensions 0 to 3 are read from the symbol; array levels further in are made open.
      if (arrays < 4) {
        uint16_t dim = s->dimension(static_cast<unsigned>(arrays));
        t = pkg->mk_array_of(t, false, dim, dim > 0);
      } else {
        t = pkg->mk_open_array(t, false);
      }
    }
  }
  pkg->type_frozen(&t);
  return t;
}

void DEBUG_INFO::read_coff_type(SLIST::NODE* node) {
  COFF_SYMBOL* s = sym(node);
  uint32_t index = static_cast<uint32_t>(s->index());
  if (coff_types->find(index)) return;
  TYPE* t;
  switch (s->storage_class()) {
    case C_TPDEF:
      t = pkg->mk_typedef(s->name(), false, coff_type(s));
      pkg->type_frozen(&t);
      return;
    case C_STRTAG: t = pkg->mk_struct(s->name(), static_cast<int>(s->aux_word(4)), 0, true); break;
    case C_UNTAG: t = pkg->mk_union(s->name(), static_cast<int>(s->aux_word(4)), 0, true); break;
    case C_ENTAG: t = pkg->mk_enum(s->name(), pkg->t_uint); break;
    default:
      umsg()->die("DEBUG_INFO::read_coff_type", "unknown coff type for symbol index %d", static_cast<int>(index));
      return;
  }
  // The type is registered before its members are read. A member that points to its own struct
  // comes back here through coff_type, finds the index and uses the unfinished type; without the
  // entry the two methods would call each other without end.
  coff_types->add(index, t);
  for (SLIST::NODE* n = node->next; n && sym(n)->storage_class() != C_EOS; n = n->next) {
    COFF_SYMBOL* m = sym(n);
    uint8_t c = m->storage_class();
    if (c != C_MOS && c != C_MOU && c != C_MOE && c != C_FIELD)
      umsg()->die("DEBUG_INFO::read_coff_type", "Invalid member type");
    if (c == C_MOE)
      t->add_enumerator(m->name(), static_cast<int32_t>(m->value()));
    else
      t->add_data_member(m->name(), coff_type(m), ACC_PUBLIC, static_cast<int32_t>(m->value()), c == C_FIELD,
                         static_cast<int32_t>(m->aux_word(4)));
  }
  pkg->type_frozen(&t);
  // Freezing may have changed t, so the table gets the final pointer for later lookups.
  coff_types->update(coff_types->find(index), t);
}

// ---- lines --------------------------------------------------------------------------------

void DEBUG_LINE::import_coff() {
  SLIST::NODE* n = file->symbol_table()->first();
  while (n) {
    if (sym(n)->storage_class() == C_FILE)
      new_unit()->start_coff_program(&n);
    else
      n = COFF_SYMBOL_TABLE::walk_next(n);
  }
}

void LINE_CU::start_coff_program(SLIST::NODE** node) {
  const char* name = owner->file->symbol_table()->source_file_of(sym(*node));
  set_default_header();
  // The source file becomes file record 1, the number that add_coff_function uses for its rows.
  add_file(name, 0, 0, 0);
  file = 0;
  SLIST::NODE* n = (*node)->next;
  while (n && sym(n)->storage_class() != C_FILE) {
    if (function_symbol(n))
      add_coff_function(&n);
    else
      n = COFF_SYMBOL_TABLE::walk_next(n);
  }
  *node = n;
}

void LINE_CU::add_coff_function(SLIST::NODE** node) {
  COFF_SYMBOL* fn = sym(*node);
  uint32_t base = fn->bf_line();
  LINE_SEQUENCE* seq = new_sequence();
  seq->start = fn->value();
  seq->end = fn->value() + fn->aux_word(4);
  if (fn->section()) {
    COFF_RELOC r = section_reloc(fn);
    seq->reloc = new (owner->alloc(sizeof(COFF_RELOC))) COFF_RELOC();
    seq->reloc->copy_reloc(&r);
    seq->section = fn->section();
  }
  SLIST lines(nullptr);
  fn->collect_function_lines(lines);
  file = 1;
  column = 0;
  for (SLIST::NODE* l = lines.begin(); l; l = l->next) {
    COFF_LNNO* e = static_cast<COFF_LNNO*>(l->item);
    // In the COFF line table a function's start entry names its symbol in place of an address, so
    // it makes no row.
    if (e->is_function_start()) continue;
    new_row(seq, file_record(1), e->addr, base + e->line - 1, 0);
  }
  sequences.append(seq);
  *node = function_end(*node);
}

// ---- frames -------------------------------------------------------------------------------

void DEBUG_FRAME::import_coff() {
  max_register = DW_REG_RA;
  SLIST::NODE* n = file->symbol_table()->first();
  while (n) {
    if (function_symbol(n))
      add_coff_fde(&n);
    else
      n = COFF_SYMBOL_TABLE::walk_next(n);
  }
}

void DEBUG_FRAME::add_coff_fde(SLIST::NODE** node) {
  COFF_SYMBOL* fn = sym(*node);
  uint32_t mask = fn->bf_save_mask();
  uint32_t frame = fn->bf_frame_size();
  // The first function makes the common entry and later functions share it.
  if (!coff_cie) {
    coff_cie = new CFA_CIE();
    owned_cies.emplace_back(coff_cie);
    coff_cie->offset = 0xFFFFFFFF;
    coff_cie->version = 1;
    coff_cie->augmentation = "";
    coff_cie->code_align = 4;
    coff_cie->data_align = -4;
    coff_cie->ra_register = DW_REG_RA;
    coff_cie->initial.cfa_register = DW_REG_SP;
    cies.push_back(coff_cie);
  }
  CFA_FDE* fde = new CFA_FDE();
  owned_fdes.emplace_back(fde);
  fde->cie = coff_cie;
  fde->initial_location = fn->value();
  fde->address_range = fn->aux_word(4);
  fde->section = fn->section();
  CFA_ROW state = coff_cie->initial;
  state.location += fde->initial_location;
  state.section = fde->section;
  state.fde = fde;
  set_coff_rules(state, fde, mask, frame);
  fdes.push_back(fde);
  *node = function_end(*node);
}

// Describes the whole function with a single row that starts at its first address. The CFA is the
// register set in the initial row plus the frame size.
void DEBUG_FRAME::set_coff_rules(CFA_ROW& state, CFA_FDE* fde, uint32_t mask, uint32_t frame_size) {
  uint32_t at = fde->initial_location;
  for (int32_t reg : kConversionTable)
    if (reg >= 0) add_rule(state.same_value, RULE_SAME_VALUE, static_cast<uint32_t>(reg), 0);
  state.cfa_offset = static_cast<int32_t>(frame_size);
  DEBUG_INFO* info = container->info;
  add_rule(state.rules, RULE_REGISTER, DW_REG_RA, info->get_regid("B3", at, fde->section));
  int32_t slot = 0;
  int32_t a15 = conversion_index_of("A15", at, fde->section);
  // A15 takes slot 0 when it is saved. Its bit is then cleared, so the loop below cannot give it a
  // second slot.
  if (a15 >= 0 && (mask & (1u << a15))) {
    add_rule(state.rules, RULE_OFFSET, static_cast<uint32_t>(kConversionTable[a15]), 0);
    slot = 1;
    mask &= ~(1u << a15);
  }
  int32_t from = conversion_index_of("DP", at, fde->section);
  int32_t to = conversion_index_of("A0", at, fde->section);
  // The registers from DP down to A0 take the next slots, higher index first: with A15 saved and
  // bits 12 and 10 set within that range, index 12 gets slot 1 and index 10 gets slot 2. If DP is
  // not found, from is -1 and the loop does not run; if A0 is not found, the test against 0 ends
  // it.
  for (int32_t i = from; i >= to && i >= 0; --i)
    if (mask & (1u << i)) add_rule(state.rules, RULE_OFFSET, static_cast<uint32_t>(kConversionTable[i]), slot++);
  push_row(fde->rows, state);
}

int32_t DEBUG_FRAME::conversion_index(int32_t reg) {
  // The table maps each index to itself, so this returns reg for 0 to 31 and -1 for other numbers.
  for (int32_t i = 0; i < 32; ++i)
    if (kConversionTable[i] == reg) return i;
  return -1;
}

int32_t DEBUG_FRAME::conversion_index_of(const char* name, uint32_t address, COFF_SECTION* section) {
  return conversion_index(container->info->get_regid(name, address, section));
}

}  // namespace VARNEL
