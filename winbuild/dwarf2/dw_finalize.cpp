// The operations on a compile unit's entry tree as a whole: the steps that
// prepare units for writing (producer and line-table attributes, register
// entries, references) and the queries of the container (symbols, scopes,
// branches, callees, frame sizes), with display names of symbols.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/dwarf2/demangle.h"
#include "winbuild/dwarf2/dw_die.h"
#include "winbuild/dwarf2/types_dwarf.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

const char kProducer[] = "Varnel debug library 1.0 (build 1) Korrin simulator project";

// Labels and other entries with an address do not count as functions here. max_stack_size is
// stricter than this test and takes DW_TAG_subprogram alone.
bool is_function_tag(uint16_t tag) { return tag == DW_TAG_subprogram || tag == DW_TAG_asm_range; }

// The section of an address attribute: its relocation's symbol's section
// for a static symbol, else the file's section holding the address.
COFF_SECTION* section_of_address(DW_DIE_ATTR* attr, COFF_FILE* file) {
  // Once the relocation names a symbol, the symbol settles the answer: one of another storage
  // class than C_STAT gives null, and the lookup by address is not tried. That lookup serves
  // values without a relocation or whose relocation has no symbol.
  if (attr->reloc) {
    COFF_SYMBOL* s = attr->reloc->reloc_symbol();
    if (s) return s->storage_class() == C_STAT ? s->section() : nullptr;
  }
  return file ? file->section_at(attr->number()) : nullptr;
}

}  // namespace

// Replaces the unit's DW_AT_stmt_list and DW_AT_producer. Both are removed first, so a unit for
// which no line program is found ends without DW_AT_stmt_list instead of keeping a stale offset.
void DW_DIE::set_producer_attribute(const LINE_CU* own_program) {
  if (tag != DW_TAG_compile_unit) umsg()->die("DW_DIE::set_producer_attribute", "expecting compile unit tag");
  remove_attr(DW_AT_stmt_list);
  DWARF_DEBUG* container = info->container;
  // Signed and wider than 32 bits so that -1 can mean "no line program" while 0 stays a valid
  // offset, that of the first program in the section.
  int64_t offset = -1;
  // The first function that is no veneer and has a DW_AT_low_pc decides for the whole unit. The
  // break ends the search even when its lookup gave -1, so later functions are not asked.
  for (DW_DIE* c = first_child; c; c = c->sibling) {
    if (!is_function_tag(c->tag) || c->has_attr(DW_AT_veneer)) continue;
    DW_DIE_ATTR* low = c->find_attr(DW_AT_low_pc);
    if (!low) continue;
    COFF_SECTION* section = section_of_address(low, info->file);
    offset = container && container->line_section ? container->line->program_offset(low->number(), section) : -1;
    break;
  }
  // A unit whose first function has no row of its own (or that has no function left) keeps the
  // line program it was read with, which its entries' file numbers count in.
  if (offset < 0 && own_program && container && container->line_section) offset = own_program->line_offset;
  if (offset >= 0) {
    DW_DIE_ATTR* a = add_attribute(DW_AT_stmt_list, DW_FORM_data4, static_cast<uint64_t>(offset));
    if (container && container->line_section) {
      // The value is an offset into the line section, so it is relocated against that section's
      // symbol. The relocation built here is a local; copy_reloc gives the attribute one from the
      // entry zone that outlives this call.
      COFF_RELOC r;
      r.type = R_RELLONG;
      r.set_symbol(container->line_section->symbol());
      a->reloc = copy_reloc(&r);
    }
  }
  remove_attr(DW_AT_producer);
  add_attribute(DW_AT_producer, DW_FORM_string, kProducer);
}

// Enters the register names of the unit's direct DW_TAG_assign_register children in unit->regs.
// The register number is what loc_expr makes of the location, and an entry lacking either location
// or name is passed over.
void DW_DIE::fill_register_table(INFO_CU* unit) {
  for (DW_DIE* c = first_child; c; c = c->sibling) {
    if (c->tag != DW_TAG_assign_register) continue;
    DW_DIE_ATTR* loc = c->find_attr(DW_AT_location);
    DW_DIE_ATTR* name = c->find_attr(DW_AT_name);
    if (!loc || !name) continue;
    uint32_t number = loc->loc_expr(0);
    const char* text = name->text();
    unit->regs.add(number, info->copy_text(text, std::strlen(text)));
  }
}

// ---- references ---------------------------------------------------------------------------

void DW_DIE::refs_to_section_offsets(uint32_t unit_offset) {
  // With a unit at 0x100, a DW_FORM_ref4 value of 0x2c becomes 0x12c in DW_FORM_ref_addr. The
  // change of form also marks the value as done: a second call no longer matches it and cannot add
  // the unit's offset twice.
  for (DW_DIE* c = first_child; c; c = c->sibling) c->refs_to_section_offsets(unit_offset);
  for (SLIST::NODE* n = attrs.begin(); n; n = n->next) {
    DW_DIE_ATTR* a = attr_of(n);
    if (a->form != DW_FORM_ref1 && a->form != DW_FORM_ref2 && a->form != DW_FORM_ref4 && a->form != DW_FORM_ref_udata)
      continue;
    a->value = static_cast<uint32_t>(a->value + unit_offset);
    a->form = DW_FORM_ref_addr;
  }
}

// Has to run while the offsets in the references still match those of the entries, since
// reference_target finds an entry by its offset. Afterwards the references are pointers, and
// entries may move or change size freely.
void DW_DIE::refs_to_entries(INFO_CU* unit) {
  for (DW_DIE* c = first_child; c; c = c->sibling) c->refs_to_entries(unit);
  for (SLIST::NODE* n = attrs.begin(); n; n = n->next) {
    DW_DIE_ATTR* a = attr_of(n);
    if (a->attribute == DW_AT_sibling) {
      // Where the entry's subtree ends, which the offsets give (assign_offsets).
      a->form = DW_FORM_ref_addr;
      // The old number is about to be replaced, so the relocation that belonged to it goes too.
      a->reloc = nullptr;
      continue;
    }
    // Null also for attributes that are no references, so names, numbers and blocks pass through
    // here unchanged.
    DW_DIE* d = reference_target(a, unit->unit_offset);
    if (!d) continue;  // a reference to no entry keeps its number
    a->form = DW_FORM_die_ref;
    a->set_pointer(d);
    a->reloc = nullptr;
  }
}

// Turns type and member function references into DW_FORM_die_ref, children first. Each type or
// member referred to must have an entry by now, because a failed lookup is a fatal error.
// mark_used_types has to come before this step, as it recognizes only the forms replaced here.
void DW_DIE::resolve_internal_refs() {
  for (DW_DIE* c = first_child; c; c = c->sibling) c->resolve_internal_refs();
  for (SLIST::NODE* n = attrs.begin(); n; n = n->next) {
    DW_DIE_ATTR* a = attr_of(n);
    if (a->form == DW_FORM_type_ref) {
      TYPE* t = a->type_ref();
      // Only the node's item is cleared, so the loop can still go on through n->next. The node
      // itself is left to the purge after the loop.
      if (t && t->kind() == K_VOID) {
        // DWARF says "no type" by leaving the attribute out: void has no entry. (A qualified
        // void, or a typedef of void, has one.)
        n->item = nullptr;
        continue;
      }
      DW_DIE* d = t ? entry_of_type(info, t) : nullptr;
      if (!d) {
        umsg()->apperror("cannot resolve the DW_AT_type attribute for this DIE:");
        print_entry(stderr, 0);
        umsg()->apperror("the type information for %s was not found ", t ? to_text(t, false) : "NULL");
        umsg()->fatal("unrecoverable error; exiting");
      }
      a->form = DW_FORM_die_ref;
      a->set_pointer(d);
    } else if (a->form == DW_FORM_mfunc_ref) {
      DW_DIE* d = nullptr;
      DW_DIE_ATTR* sym = find_attr(DW_AT_symbol_name);
      if (sym && sym->is_string()) {
        // The key is the symbol name up to its last '$': "f__1AFv$3" is looked up as "f__1AFv",
        // and "a$b$2" as "a$b". A '$' in first place is part of the name and does not cut it to
        // nothing.
        std::string key = sym->text();
        size_t dollar = key.rfind('$');
        if (dollar != std::string::npos && dollar != 0) key.resize(dollar);
        d = entry_of_mfunc(info, key.c_str());
      }
      // Without a symbol name (compilers of other tool chains write none), or one that names no
      // declaration, the member the definition was read with (a member function, or a static
      // data member) names it.
      if (!d && a->pointer()) d = entry_of_mfunc(info, static_cast<const TP_MFUNC_PAIR*>(a->pointer()));
      if (!d) {
        umsg()->apperror("cannot resolve the DW_AT_specification attribute for this DIE:");
        print_entry(stderr, 0);
        umsg()->apperror("the prototype for this member function was not found");
        umsg()->fatal("unrecoverable error; exiting");
      }
      a->form = DW_FORM_die_ref;
      a->set_pointer(d);
    }
  }
  // Meant for the nodes emptied for void. Other walks over attrs use each item without a null
  // test, so no emptied node may stay behind.
  attrs.purge();
}

// Needs the final offsets: a reference to an entry at 0x40 becomes DW_FORM_ref_addr with value
// 0x40, and the pointer is gone. Any later change of offsets would leave these numbers stale. A
// null reference is written as 0.
void DW_DIE::refs_to_offsets() {
  for (DW_DIE* c = first_child; c; c = c->sibling) c->refs_to_offsets();
  for (SLIST::NODE* n = attrs.begin(); n; n = n->next) {
    DW_DIE_ATTR* a = attr_of(n);
    if (a->form != DW_FORM_die_ref) continue;
    DW_DIE* d = a->die_ref();
    a->form = DW_FORM_ref_addr;
    a->value = d ? d->die_offset : 0;
  }
}

// Flags the types this subtree refers to, and the declaring classes of its member function
// references. It sees only the unresolved in-memory forms, so it finds nothing once
// resolve_internal_refs has run.
void DW_DIE::mark_used_types() {
  for (DW_DIE* c = first_child; c; c = c->sibling) c->mark_used_types();
  for (SLIST::NODE* n = attrs.begin(); n; n = n->next) {
    DW_DIE_ATTR* a = attr_of(n);
    if (a->form == DW_FORM_type_ref && a->type_ref()) {
      a->type_ref()->set_needed(true);
    } else if (a->form == DW_FORM_mfunc_ref && a->pointer()) {
      mark_declaring_class(static_cast<TP_MFUNC_PAIR*>(a->pointer()));
    }
  }
}

// ---- queries ------------------------------------------------------------------------------

void DW_DIE::collect_symbols(SLIST& list) {
  // Looks at direct children only, so variables inside functions are not listed. Declarations are
  // left out because they define no symbol here.
  for (DW_DIE* c = first_child; c; c = c->sibling)
    if ((is_function_tag(c->tag) || c->tag == DW_TAG_variable) && !c->has_attr(DW_AT_declaration))
      list.append(new (info->alloc(sizeof(DWARF_SYMBOL))) DWARF_SYMBOL(c));
}

// Builds a tree of the entries that have a DW_AT_low_pc. An entry without one adds no level: what
// its descendants yield moves up into the caller's list, and so under the nearest ancestor with an
// address.
void DW_DIE::collect_scopes(SLIST& list, DW_DIE* parent) {
  DWARF_ADDRESS_ENTRY* entry = nullptr;
  if (has_attr(DW_AT_low_pc)) {
    entry = new DWARF_ADDRESS_ENTRY(this, parent);
    info->address_entries.emplace_back(entry);
    list.append(entry);
  }
  SLIST local(nullptr);
  for (DW_DIE* c = first_child; c; c = c->sibling) c->collect_scopes(local, this);
  if (entry) entry->children.merge(&local);
  list.merge(&local);
}

// `function` is the nearest enclosing function and is replaced when the walk enters another one.
// Children are walked before the entry itself is added, so nested branches precede the branch
// around them.
void DW_DIE::collect_branches(SLIST& list, DW_DIE* function) {
  if (is_function_tag(tag)) function = this;
  for (DW_DIE* c = first_child; c; c = c->sibling) c->collect_branches(list, function);
  if (tag == DW_TAG_branch) {
    DWARF_BRANCH* b = new (info->alloc(sizeof(DWARF_BRANCH))) DWARF_BRANCH(this);
    if (function) b->function = new (info->alloc(sizeof(DWARF_SYMBOL))) DWARF_SYMBOL(function);
    list.append(b);
  }
}

namespace {
void add_callees(DW_DIE* scope, SLIST& list) {
  for (DW_DIE* c = scope->first_child; c; c = c->sibling) {
    if (c->tag == DW_TAG_branch) {
      if (c->has_attr(DW_AT_call)) {
        if (!c->has_attr(DW_AT_name)) continue;
        const char* name = c->attr_text(DW_AT_name);
        // Keeps the names sorted and single: with "a" and "c" in the list, "b" stops at "c" and
        // goes in there, while a second "c" compares equal and is skipped.
        SLIST::NODE* n = list.begin();
        while (n && std::strcmp(static_cast<const char*>(n->item), name) < 0) n = n->next;
        if (n && std::strcmp(static_cast<const char*>(n->item), name) == 0) continue;
        if (n)
          list.insert(const_cast<char*>(name), n);
        else
          list.append(const_cast<char*>(name));
      } else if (c->has_attr(DW_AT_indirect)) {
        // Each indirect call adds its own marker at the tail, unsorted. '%' sorts below letters
        // and '_', so the search for such a name steps over markers.
        list.append(const_cast<char*>("%%INDIRECT_CALL"));
      }
    } else if (c->tag == DW_TAG_lexical_block) {
      add_callees(c, list);
    }
  }
}
}  // namespace

// The address must equal a function's DW_AT_low_pc; one inside its body matches nothing. The first
// match ends the search, and without a match the list stays as it was.
void DW_DIE::callees_at(uint32_t address, SLIST& list) {
  for (DW_DIE* c = first_child; c; c = c->sibling) {
    if (!is_function_tag(c->tag)) continue;
    DW_DIE_ATTR* low = c->find_attr(DW_AT_low_pc);
    if (!low || low->number() != address) continue;
    add_callees(c, list);
    return;
  }
}

// Reads the frame size from the subprogram's DW_AT_frame_base. The bytes 0x7f 0x58 are
// DW_OP_breg15 with the SLEB128 offset -40, which gives a size of 40. When the size is unknown the
// result is false and *size is 0, so only the result tells that from a frame of size 0.
bool DW_DIE::max_stack_size(uint32_t address, uint32_t* size) {
  for (DW_DIE* c = first_child; c; c = c->sibling) {
    if (c->tag != DW_TAG_subprogram) continue;
    DW_DIE_ATTR* low = c->find_attr(DW_AT_low_pc);
    if (!low || low->number() != address) continue;
    DW_DIE_ATTR* base = c->find_attr(DW_AT_frame_base);
    DW_BLOCK* b = base ? base->block() : nullptr;
    if (!b) break;
    const uint8_t* p = b->data;
    const uint8_t* end = b->data + b->length;
    // An empty block gives operation 0, which is no register-plus-offset operation and so ends as
    // unknown.
    uint8_t op = p < end ? *p++ : 0;
    // The size is the offset of a frame base that is a register plus an offset. Any other frame
    // base (DW_OP_call_frame_cfa, a register, none at all) says nothing of it: unknown.
    const bool breg = (op >= DW_OP_breg0 && op <= DW_OP_breg31) || op == DW_OP_bregx;
    if (!breg) break;
    // DW_OP_bregx carries its register as a ULEB128 operand ahead of the offset; DW_OP_breg0-31
    // have it in the opcode. Without this skip the register number would be read as the offset.
    if (op == DW_OP_bregx) {
      uint32_t reg;
      p += decode_uleb128(p, end, &reg);
    }
    int32_t offset = 0;
    decode_sleb128(p, end, &offset);
    // Negated in 64 bits because the lowest int32_t has no positive counterpart in 32 bits; it
    // gives 2147483648.
    if (size) *size = offset < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(offset)) : static_cast<uint32_t>(offset);
    return true;
  }
  if (size) *size = 0;
  return false;
}

// The result lives in one static string that the next call overwrites, so a caller needing two
// names must copy the first. A null name is treated as "".
const char* DW_DIE::simple_name(const char* name, bool strip_scope) {
  static std::string result;
  if (!name) name = "";
  if (std::strncmp(name, "$O$", 3) == 0 || std::strncmp(name, "$C$", 3) == 0) {
    result = name;
    return result.c_str();
  }
  const char* p = name;
  // At most one prefix character is dropped before the next test, so "_$P$T0" is answered as
  // "$P$T0" without demangling.
  if (*p == '_' || *p == '$') ++p;
  if (std::strncmp(p, "$P$", 3) == 0) {
    result = p;
    return result.c_str();
  }
  result = demangle_symbol(p, 1);
  // The parameter list must go before the scope is stripped, since its types can hold colons too:
  // "A::f(B::C)" becomes "A::f" and then "f". Cutting at the last colon first would leave "C)".
  size_t paren = result.find('(');
  if (paren != std::string::npos) result.resize(paren);
  if (strip_scope) {
    size_t colon = result.rfind(':');
    if (colon != std::string::npos) result.erase(0, colon + 1);
  }
  size_t dollar = result.find('$');
  if (dollar != std::string::npos) result.resize(dollar);
  return result.c_str();
}

void DW_DIE::add_accessibility(DW_DIE* entry, int access) {
  // DWARF numbers its access codes from 1, so 0, 1 and 2 become 1, 2 and 3. Any other value is
  // stored unchanged.
  int value = access >= 0 && access <= 2 ? access + 1 : access;
  entry->add_attribute(DW_AT_accessibility, DW_FORM_data1, static_cast<uint64_t>(value));
}

}  // namespace VARNEL
