/*
 * Turns the call-frame data of a .debug_frame section into tables of rows, one table for each
 * function, and answers queries, dumps and rewrites the section from them. Reading runs the
 * instructions of an entry over a current state and stores a copy of it at each advance; the state
 * a CIE ends with is where each of its FDEs begins. Writing goes the other way: emit_row compares
 * a row with the previous one, held in previous_m, and writes only the difference. The working
 * lists hold plain pointers, while the owned_ lists keep the objects, so something taken out of a
 * table can still be pointed to. Reading also raises max_register, which write uses to decide how
 * many registers a CIE names.
 */
#include "winbuild/dwarf2/debug_frame.h"

#include <algorithm>
#include <cstring>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// Indexed directly by opcode in cfa_instr_name, so the order has to follow the opcode values from
// DW_CFA_nop, 0, to DW_CFA_def_cfa_offset, 14.
const char* const kCfaNames[] = {
    "DW_CFA_nop", "DW_CFA_set_loc", "DW_CFA_advance_loc1", "DW_CFA_advance_loc2", "DW_CFA_advance_loc4",
    "DW_CFA_offset_extended", "DW_CFA_restore_extended", "DW_CFA_undefined", "DW_CFA_same_value",
    "DW_CFA_register", "DW_CFA_remember_state", "DW_CFA_restore_state", "DW_CFA_def_cfa",
    "DW_CFA_def_cfa_register", "DW_CFA_def_cfa_offset"};

// Indexes into ftags. F_COUNT has to stay last, as it sizes the array.
enum { F_SECTION, F_NAME, F_FDE, F_FDE_NAME, F_INITIAL_LOCATION, F_RA_REGISTER, F_TABLE, F_ROW, F_ADDR,
       F_REGISTER, F_MEMORY, F_REG_SOURCE, F_DESTINATION, F_MEM_SOURCE, F_INDIRECT, F_OFFSET, F_COUNT };
XMLTAG ftags[F_COUNT];
bool ftags_made = false;

void make_tags() {
  // Both the constructor and register_xml_tags come here, in either order; the first call fills
  // the tags and later ones leave them alone.
  if (ftags_made) return;
  ftags_made = true;
  ftags[F_SECTION].assign("section", "DWARF section", DWARF_DEBUG::root_tag());
  ftags[F_NAME].assign("name", "Name of this section", &ftags[F_SECTION]);
  ftags[F_FDE].assign("fde", "A DWARF frame description entry (FDE)", &ftags[F_SECTION]);
  ftags[F_FDE_NAME].assign("name", "Name of function referred to by the FDE", &ftags[F_FDE]);
  ftags[F_INITIAL_LOCATION].assign("initial_location", "Start of function referred to by the FDE", &ftags[F_FDE]);
  ftags[F_RA_REGISTER].assign("return_address_register", "Register used to pass the return address of this function",
                              &ftags[F_FDE]);
  ftags[F_TABLE].assign("table", "FDE table", &ftags[F_FDE]);
  ftags[F_ROW].assign("row", "Table row", &ftags[F_TABLE]);
  ftags[F_ADDR].assign("addr", "PC address", &ftags[F_ROW]);
  ftags[F_REGISTER].assign("register", "SOE register is saved to register", &ftags[F_ROW]);
  ftags[F_MEMORY].assign("memory", "SOE register is saved to memory", &ftags[F_ROW]);
  ftags[F_REG_SOURCE].assign("source", "Source register", &ftags[F_REGISTER]);
  ftags[F_DESTINATION].assign("destination", "Destination register", &ftags[F_REGISTER]);
  ftags[F_MEM_SOURCE].assign("source", "Source register", &ftags[F_MEMORY]);
  ftags[F_INDIRECT].assign("indirect_register", "Indirect register used for calculating destination address",
                           &ftags[F_MEMORY]);
  ftags[F_OFFSET].assign("offset", "Offset of destination address from indirect register", &ftags[F_MEMORY]);
}

// The result points into the list, so it holds only until the list is changed.
const CFA_RULE* rule_of(const std::vector<CFA_RULE>& list, uint32_t reg) {
  for (const CFA_RULE& r : list)
    if (r.reg == reg) return &r;
  return nullptr;
}

bool has_reg(const std::vector<CFA_RULE>& list, uint32_t reg) { return rule_of(list, reg) != nullptr; }

bool same_rules(const std::vector<CFA_RULE>& a, const std::vector<CFA_RULE>& b) {
  if (a.size() != b.size()) return false;
  // Comparing position by position is enough because add_rule keeps a list sorted by register and
  // remove_reg keeps that order: equal sets of rules stand in equal order.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].reg != b[i].reg || a[i].value != b[i].value) return false;
  return true;
}

// Whether two rows say the same about the frame (their locations aside).
bool same_frame(const CFA_ROW& a, const CFA_ROW& b) {
  return a.cfa_register == b.cfa_register && a.cfa_offset == b.cfa_offset && same_rules(a.rules, b.rules) &&
         same_rules(a.same_value, b.same_value);
}

void remove_reg(std::vector<CFA_RULE>& list, uint32_t reg) {
  list.erase(std::remove_if(list.begin(), list.end(), [reg](const CFA_RULE& r) { return r.reg == reg; }), list.end());
}

// The section holding an FDE's or a sequence's address: a static symbol's
// section when a relocation with a symbol applies, else the section with the address.
COFF_SECTION* section_for(COFF_RELOC* r, COFF_FILE* file, uint32_t address) {
  if (r) {
    COFF_SYMBOL* s = r->reloc_symbol();
    // A symbol that is not static gives no section at all; the address is not tried as a second
    // choice.
    if (s) return s->storage_class() == C_STAT ? s->section() : nullptr;
  }
  return file ? file->section_at(address) : nullptr;
}

}  // namespace

const char* cfa_instr_name(uint8_t op) {
  // When one of the top two bits is set, they alone are the opcode and the low six bits are its
  // operand, so 0x44 is DW_CFA_advance_loc with a delta of 4. They have to be tested before the
  // whole byte is used as an index.
  switch (op & 0xC0) {
    case DW_CFA_advance_loc: return "DW_CFA_advance_loc";
    case DW_CFA_offset: return "DW_CFA_offset";
    case DW_CFA_restore: return "DW_CFA_restore";
    default: break;
  }
  if (op <= DW_CFA_def_cfa_offset) return kCfaNames[op];
  if (op == DW_CFA_soffset_extended) return "DW_CFA_soffset_extended";
  if (op == DW_CFA_def_cfa_soffset) return "DW_CFA_def_cfa_soffset";
  umsg()->die("DEBUG_FRAME::cfa_instr_name", "unrecognized CFA instruction 0x%02x\n", op);
  return "";
}

void DEBUG_FRAME::register_xml_tags(XMLTAG_LIST& list) {
  make_tags();
  for (XMLTAG& t : ftags) list.push_back(&t);
}

DEBUG_FRAME::DEBUG_FRAME(COFF_FILE* f, DWARF_DEBUG* c) : file(f), container(c) { make_tags(); }

DEBUG_FRAME::~DEBUG_FRAME() {}

CFA_ROW* DEBUG_FRAME::keep(CFA_ROW* row) {
  owned_rows.emplace_back(row);
  return row;
}

// A register has one rule in a list: a new rule for it replaces the one it had.
void DEBUG_FRAME::add_rule(std::vector<CFA_RULE>& list, uint32_t kind, uint32_t reg, int32_t value) {
  if (!register_ok(reg)) return;
  // The search finds the place that keeps the list sorted by register, which same_rules relies on.
  // With rules for 14 and 20, a rule for 16 goes between them, and a new one for 20 overwrites the
  // old.
  auto at = std::lower_bound(list.begin(), list.end(), reg, [](const CFA_RULE& x, uint32_t r) { return x.reg < r; });
  if (at != list.end() && at->reg == reg)
    *at = CFA_RULE{kind, reg, value};
  else
    list.insert(at, CFA_RULE{kind, reg, value});
  if (reg > max_register) max_register = reg;
}

// Register numbers beyond any target's are damage: a rule for one would make
// the writer name every register up to it.
bool DEBUG_FRAME::register_ok(uint32_t reg) {
  if (reg <= kMaxRegister) return true;
  umsg()->apperror("call-frame register %u is out of range; its rule is dropped", reg);
  return false;
}

void DEBUG_FRAME::forget_section(COFF_SECTION* section) {
  // Rows of a CIE need no visit: read_fde sets the section only on its own copy of the CIE's
  // state.
  for (CFA_FDE* fde : fdes) {
    if (fde->section == section) fde->section = nullptr;
    for (CFA_ROW* r : fde->rows)
      if (r->section == section) r->section = nullptr;
  }
}

// Stores a copy, so later instructions can go on changing the state without touching rows already
// in the table.
void DEBUG_FRAME::push_row(std::vector<CFA_ROW*>& rows, const CFA_ROW& state) { rows.push_back(keep(new CFA_ROW(state))); }

// ---- reading ------------------------------------------------------------------------------

void DEBUG_FRAME::read(COFF_SECTION* s) {
  s->seek(0);
  while (!s->at_end()) {
    size_t start = s->tell();
    uint32_t length = s->read_u32();
    uint32_t id = s->read_u32();
    // This id marks a CIE. It is skipped here because read_fde fetches the CIE it needs through
    // read_cie, so a CIE that no FDE names is not loaded.
    if (id == 0xFFFFFFFF) {
      // The length does not count its own four bytes: an entry at 0x10 with length 0xC is followed
      // by one at 0x20. The sum is made in 64 bits so that a huge length cannot wrap round to an
      // earlier place, and it is cut to the section's end, which ends the loop.
      uint64_t next = static_cast<uint64_t>(start) + 4 + length;
      s->seek(static_cast<size_t>(next < s->data_size() ? next : s->data_size()));
      continue;
    }
    // read_fde works out the entry's end from the cursor, so it has to begin at the length word
    // again.
    s->seek(start);
    read_fde(s);
  }
}

void DEBUG_FRAME::read_fde(COFF_SECTION* s) {
  uint32_t start = static_cast<uint32_t>(s->tell());
  CFA_FDE* fde = new CFA_FDE();
  owned_fdes.emplace_back(fde);
  fde->length = s->read_u32();
  uint32_t cie_ptr = s->read_u32();
  // The place of the field is noted before it is read, because the relocation that applies to it
  // is looked up by this offset.
  uint32_t loc_field = static_cast<uint32_t>(s->tell());
  fde->initial_location = s->read_u32();
  fde->address_range = s->read_u32();
  uint64_t end = static_cast<uint64_t>(start) + 4 + fde->length;
  if (end > s->data_size()) {
    umsg()->apperror("frame description entry at 0x%x runs past the end of %s", start, s->section_name());
    end = s->data_size();
  }
  fde->section = section_for(s->find_reloc(loc_field, R_RELLONG), file, fde->initial_location);
  fde->cie = read_cie(s, cie_ptr);
  if (!fde->cie) {
    umsg()->apperror(
        "failed to read CIE entry for the FDE entry located at offset 0x%08x in the .debug_frame section; "
        "discarding FDE entry -- DWARF information in object file will be incomplete",
        start);
    // The rejected entry stays in owned_fdes but does not reach fdes. Moving to its end lets read
    // go on with the next one.
    s->seek(static_cast<size_t>(end));
    return;
  }
  // The initial location stays as read: rounding it to the code alignment would move the function.
  CFA_ROW state = fde->cie->initial;
  // A CIE's rows count locations from 0, so the copy of its final state is moved to the start of
  // the function.
  state.location += fde->initial_location;
  state.section = fde->section;
  state.fde = fde;
  CFI_read(s, fde->rows, state, fde->cie->code_align, static_cast<uint32_t>(end));
  // Rows are pushed at advances: what the instructions after the last advance set (the saves of
  // a prologue, typically) is the table's last row, unless they changed nothing or the location
  // has left the function.
  const uint64_t range_end = uint64_t(fde->initial_location) + fde->address_range;
  // For a function at 0x100 with range 0x20, an advance of 4 followed by a new CFA offset stores
  // the row for 0x100 and leaves the changed state at 0x104, which is added here. Had the advance
  // gone to 0x120, nothing would be added. A table with no rows gets one in either case.
  if (fde->rows.empty() || (!same_frame(*fde->rows.back(), state) && state.location < range_end))
    push_row(fde->rows, state);
  for (CFA_ROW* r : fde->rows) r->fde = fde;
  fdes.push_back(fde);
}

CFA_CIE* DEBUG_FRAME::read_cie(COFF_SECTION* s, uint32_t offset) {
  // FDEs that name the same offset share one CIE object, which is what lets remove_fde tell by
  // pointer whether a CIE is still in use.
  for (CFA_CIE* c : cies)
    if (c->offset == offset) return c;
  // The cursor is put back here on each path that moves it, since read_fde goes on from this place
  // with the FDE's own instructions.
  size_t here = s->tell();
  if (offset >= s->data_size()) return nullptr;
  s->seek(offset);
  uint32_t length = s->read_u32();
  uint32_t id = s->read_u32();
  if (id != 0xFFFFFFFF) {
    umsg()->apperror(
        "attempting to read a DWARF CIE entry at an offset in the .debug_frame section that does not contain one "
        "(offset = 0x%08x)",
        offset);
    s->seek(here);
    return nullptr;
  }
  CFA_CIE* cie = new CFA_CIE();
  owned_cies.emplace_back(cie);
  cie->offset = offset;
  cie->version = s->read_u8();
  size_t len;
  const char* aug = s->read_text(&len);
  // The CIE gets its own terminated copy, kept in owned_texts, and so does not depend on the text
  // from read_text staying valid.
  char* copy = new char[len + 1];
  std::memcpy(copy, aug, len);
  copy[len] = '\0';
  owned_texts.emplace_back(copy);
  cie->augmentation = copy;
  cie->code_align = s->read_uleb128();
  cie->data_align = s->read_sleb128();
  cie->ra_register = s->read_u8();
  if (cie->ra_register > max_register) max_register = cie->ra_register;
  cie->initial = CFA_ROW();
  uint64_t end = static_cast<uint64_t>(offset) + 4 + length;
  if (end > s->data_size()) end = s->data_size();
  // initial is passed as the running state, so afterwards it holds what the CIE's instructions
  // have set, ready for the FDEs to copy. rows gets something only if those instructions advance
  // the location.
  CFI_read(s, cie->rows, cie->initial, cie->code_align, static_cast<uint32_t>(end));
  s->seek(here);
  cies.push_back(cie);
  return cie;
}

// Runs the instructions from the cursor to end. A row is stored when the location is about to
// move, with the location at which it starts; what is set after the last advance is left in state
// for the caller. Operands are read even when add_rule then drops the rule, or the next opcode
// would be taken from the middle of an operand.
void DEBUG_FRAME::CFI_read(COFF_SECTION* s, std::vector<CFA_ROW*>& rows, CFA_ROW& state, uint32_t code_align,
                           uint32_t end) {
  std::vector<CFA_ROW> stack;
  while (s->tell() < end) {
    uint8_t op = s->read_u8();
    uint8_t low = op & 0x3F;
    uint32_t reg, u;
    switch (op & 0xC0) {
      case DW_CFA_advance_loc:
        // The row is stored before the location moves. With a code alignment of 4, the byte 0x42
        // stores the current row and then moves on by 2 * 4 = 8.
        push_row(rows, state);
        state.location += low * code_align;
        continue;
      case DW_CFA_offset:
        // The offset is kept as read, not yet multiplied by the data alignment. dump and xml do
        // that, and emit_row writes the number back unchanged.
        add_rule(state.rules, RULE_OFFSET, low, static_cast<int32_t>(s->read_uleb128()));
        continue;
      case DW_CFA_restore:
        remove_reg(state.rules, low);
        continue;
      default:
        break;
    }
    // The three opcodes with an operand in the low bits have gone back to the loop by now, so the
    // top two bits are zero here.
    switch (op) {
      case DW_CFA_advance_loc1: case DW_CFA_advance_loc2: case DW_CFA_advance_loc4:
        push_row(rows, state);
        u = op == DW_CFA_advance_loc1 ? s->read_u8() : op == DW_CFA_advance_loc2 ? s->read_u16() : s->read_u32();
        state.location += u * code_align;
        break;
      case DW_CFA_set_loc:
        push_row(rows, state);
        // The operand is an address and not a scaled distance, so it replaces the location, which
        // must not go backwards.
        u = s->read_u32();
        if (u < state.location) umsg()->die("DEBUG_FRAME::CFI_read", "address value cannot be decremented");
        state.location = u;
        break;
      case DW_CFA_offset_extended:
        reg = s->read_uleb128();
        add_rule(state.rules, RULE_OFFSET, reg, static_cast<int32_t>(s->read_uleb128()));
        break;
      case DW_CFA_soffset_extended:
        reg = s->read_uleb128();
        add_rule(state.rules, RULE_OFFSET, reg, s->read_sleb128());
        break;
      case DW_CFA_register:
        reg = s->read_uleb128();
        add_rule(state.rules, RULE_REGISTER, reg, static_cast<int32_t>(s->read_uleb128()));
        break;
      case DW_CFA_same_value:
        // Same-value registers have a list of their own. Saving such a register adds to rules and
        // leaves it in this list, so it can stand in both.
        add_rule(state.same_value, RULE_SAME_VALUE, s->read_uleb128(), 0);
        break;
      case DW_CFA_undefined:
        // The register has no rule at all afterwards: neither same value nor saved.
        reg = s->read_uleb128();
        remove_reg(state.same_value, reg);
        remove_reg(state.rules, reg);
        // The register counts although it has no rule left, so that write, which names registers
        // up to max_register, still reaches it.
        if (reg > max_register && register_ok(reg)) max_register = reg;
        break;
      case DW_CFA_restore_extended:
        remove_reg(state.rules, s->read_uleb128());
        break;
      case DW_CFA_def_cfa:
        state.cfa_register = s->read_uleb128();
        state.cfa_offset = static_cast<int32_t>(s->read_uleb128());
        break;
      case DW_CFA_def_cfa_register: state.cfa_register = s->read_uleb128(); break;
      case DW_CFA_def_cfa_offset: state.cfa_offset = static_cast<int32_t>(s->read_uleb128()); break;
      case DW_CFA_def_cfa_soffset: state.cfa_offset = s->read_sleb128(); break;
      case DW_CFA_remember_state: stack.push_back(state); break;
      case DW_CFA_restore_state:
        if (stack.empty()) {
          umsg()->die("DEBUG_FRAME::CFI_read", "empty state stack");
          break;
        }
        // Only the description of the frame comes back. The location stays where it is, because
        // the restored frame applies from the current address on; taking the whole saved row would
        // move the table backwards.
        state.cfa_register = stack.back().cfa_register;
        state.cfa_offset = stack.back().cfa_offset;
        state.rules = stack.back().rules;
        state.same_value = stack.back().same_value;
        stack.pop_back();
        break;
      // DW_CFA_nop, which pads entries, comes here and changes nothing.
      default:
        break;
    }
  }
}

// ---- writing ------------------------------------------------------------------------------

void DEBUG_FRAME::emit_advance(COFF_SECTION* s, uint32_t delta, uint32_t, CFA_CIE* cie) {
  if (delta == 0) return;
  // The distance is written in units of the code alignment, where 0 counts as 1 to avoid dividing
  // by zero. The shortest form that fits is chosen: 0x200 bytes at alignment 4 are 128 units, too
  // many for the six bits in the opcode, so DW_CFA_advance_loc1 and the byte 0x80 are written.
  uint32_t d = delta / (cie && cie->code_align ? cie->code_align : 1);
  if (d == 0) return;
  if (d < 64) {
    s->write_u8(static_cast<uint8_t>(DW_CFA_advance_loc | d));
  } else if (d < 256) {
    s->write_u8(DW_CFA_advance_loc1);
    s->write_u8(static_cast<uint8_t>(d));
  } else if (d < 65536) {
    s->write_u8(DW_CFA_advance_loc2);
    s->write_u16(static_cast<uint16_t>(d));
  } else {
    s->write_u8(DW_CFA_advance_loc4);
    s->write_u32(d);
  }
}

// Writes what turns the previous row into this one, then keeps this one for the next call. With a
// null section nothing is written: the call only sets the row to compare with, or none if row is
// null. write does this before the rows of each entry, which would otherwise be compared with the
// last row of the entry before.
void DEBUG_FRAME::emit_row(COFF_SECTION* s, bool, const CFA_ROW* row, CFA_CIE* cie) {
  if (!s) {
    has_previous_m = row != nullptr;
    if (row) previous_m = *row;
    return;
  }
  const CFA_ROW* prev = has_previous_m ? &previous_m : nullptr;
  if (!prev)
    emit_advance(s, row->location, row->location, cie);
  else if (prev->location != row->location)
    emit_advance(s, row->location - prev->location, row->location, cie);
  bool same_reg = prev && prev->cfa_register == row->cfa_register;
  bool same_off = prev && prev->cfa_offset == row->cfa_offset;
  // Only the part of the CFA that changed is written, and nothing if neither did: going from
  // offset 0 to 16 on the same register takes DW_CFA_def_cfa_offset and 16, two bytes.
  if (prev && same_reg && !same_off) {
    if (row->cfa_offset < 0) {
      s->write_u8(DW_CFA_def_cfa_soffset);
      s->write_sleb128(row->cfa_offset);
    } else {
      s->write_u8(DW_CFA_def_cfa_offset);
      s->write_uleb128(static_cast<uint32_t>(row->cfa_offset));
    }
  } else if (prev && same_off && !same_reg) {
    s->write_u8(DW_CFA_def_cfa_register);
    s->write_uleb128(row->cfa_register);
  } else if (!prev || (!same_reg && !same_off)) {
    // The offset in DW_CFA_def_cfa is unsigned, so a negative one has to be split into a register
    // instruction and a signed offset instruction.
    if (row->cfa_offset < 0) {
      s->write_u8(DW_CFA_def_cfa_register);
      s->write_uleb128(row->cfa_register);
      s->write_u8(DW_CFA_def_cfa_soffset);
      s->write_sleb128(row->cfa_offset);
    } else {
      s->write_u8(DW_CFA_def_cfa);
      s->write_uleb128(row->cfa_register);
      s->write_uleb128(static_cast<uint32_t>(row->cfa_offset));
    }
  }
  for (const CFA_RULE& r : row->same_value)
    if (!prev || !has_reg(prev->same_value, r.reg)) {
      s->write_u8(DW_CFA_same_value);
      s->write_uleb128(r.reg);
    }
  if (prev)
    for (const CFA_RULE& r : prev->same_value)
      if (!has_reg(row->same_value, r.reg)) {
        s->write_u8(DW_CFA_undefined);
        s->write_uleb128(r.reg);
      }
  for (const CFA_RULE& r : row->rules) {
    const CFA_RULE* before = prev ? rule_of(prev->rules, r.reg) : nullptr;
    if (before && before->kind == r.kind && before->value == r.value) continue;
    // The form depends on the values. A negative offset needs the signed form whatever its
    // register; otherwise a register up to 63 fits into the opcode byte. Register 14 with offset 2
    // becomes 0x8E 0x02, while register 70 needs DW_CFA_offset_extended.
    if (r.kind == RULE_REGISTER) {
      s->write_u8(DW_CFA_register);
      s->write_uleb128(r.reg);
      s->write_uleb128(static_cast<uint32_t>(r.value));
    } else if (r.value < 0) {
      s->write_u8(DW_CFA_soffset_extended);
      s->write_uleb128(r.reg);
      s->write_sleb128(r.value);
    } else if (r.reg > 63) {
      s->write_u8(DW_CFA_offset_extended);
      s->write_uleb128(r.reg);
      s->write_uleb128(static_cast<uint32_t>(r.value));
    } else {
      s->write_u8(static_cast<uint8_t>(DW_CFA_offset | r.reg));
      s->write_uleb128(static_cast<uint32_t>(r.value));
    }
  }
  if (prev)
    for (const CFA_RULE& r : prev->rules)
      if (!has_reg(row->rules, r.reg)) {
        // The same six-bit limit applies here. CFI_read takes either form as the removal of the
        // register's rule.
        if (r.reg > 63) {
          s->write_u8(DW_CFA_restore_extended);
          s->write_uleb128(r.reg);
        } else {
          s->write_u8(static_cast<uint8_t>(DW_CFA_restore | r.reg));
        }
      }
  previous_m = *row;
  has_previous_m = true;
}

// The CIEs have to be written first: the loop sets each one's offset to its new place, and the
// FDEs then store that offset.
void DEBUG_FRAME::write(COFF_SECTION* s, bool with_relocs) {
  for (CFA_CIE* cie : cies) {
    uint32_t start = static_cast<uint32_t>(s->tell());
    cie->offset = start;
    // The length is not known yet; this word is overwritten once the end is reached. An entry from
    // 0x40 to 0x58 gets 0x14, as the word itself does not count.
    s->write_u32(0xDEAD);
    s->write_u32(0xFFFFFFFF);
    s->write_u8(cie->version);
    s->write_string(cie->augmentation);
    s->write_uleb128(cie->code_align);
    s->write_sleb128(cie->data_align);
    s->write_u8(cie->ra_register);
    emit_row(nullptr, false, nullptr, cie);
    const CFA_ROW& base = cie->rows.empty() ? cie->initial : *cie->rows.front();
    // Each register up to max_register that does not start as same value is named as undefined:
    // with max_register 3 and same values for 1 and 2, these are 0 and 3. This has to come before
    // the rows, since DW_CFA_undefined also drops a saved rule when it is read.
    for (uint32_t reg = 0; reg <= max_register; ++reg)
      if (!has_reg(base.same_value, reg)) {
        s->write_u8(DW_CFA_undefined);
        s->write_uleb128(reg);
      }
    for (CFA_ROW* r : cie->rows) emit_row(s, with_relocs, r, cie);
    // The CIE's final state can differ from its last row, and the FDEs start from it. If the two
    // are alike, this writes nothing.
    emit_row(s, with_relocs, &cie->initial, cie);
    size_t end = s->tell();
    s->seek(start);
    s->write_u32(static_cast<uint32_t>(end - start - 4));
    // Without going back to the end, the next entry would be written over this one.
    s->seek(end);
    if (with_relocs) {
      COFF_RELOC* r = s->new_reloc();
      r->type = RM_DWARF_LENGTH;
      r->vaddr = start;
      r->value = 4;
    }
  }
  for (CFA_FDE* fde : fdes) {
    uint32_t start = static_cast<uint32_t>(s->tell());
    s->write_u32(0xDEAD);
    s->write_u32(fde->cie->offset);
    s->write_u32(fde->initial_location);
    s->write_u32(fde->address_range);
    // The comparison starts from the state that read_fde also starts from, so the first row yields
    // only what the function itself changes.
    CFA_ROW moved = fde->cie->initial;
    moved.location = fde->initial_location;
    emit_row(nullptr, false, &moved, fde->cie);
    for (CFA_ROW* r : fde->rows) emit_row(s, with_relocs, r, fde->cie);
    uint32_t last = fde->rows.empty() ? fde->initial_location : fde->rows.back()->location;
    uint32_t range_end = fde->initial_location + fde->address_range;
    // Carries the table on to the end of the function. When read again, this advance stores the
    // last row and leaves an unchanged frame, so read_fde adds no second copy.
    if (last < range_end) emit_advance(s, range_end - last, range_end, fde->cie);
    size_t end = s->tell();
    s->seek(start);
    s->write_u32(static_cast<uint32_t>(end - start - 4));
    s->seek(end);
    if (with_relocs) {
      COFF_SYMBOL* section_symbol = fde->section ? fde->section->symbol() : nullptr;
      COFF_RELOC* r = s->new_reloc();
      r->type = R_RELLONG;
      // The words of an entry are the length at 0, the CIE offset at 4 and the initial location at
      // 8. read_fde looks for a relocation at this last field to find the section.
      r->vaddr = start + 8;
      r->set_symbol(section_symbol);
      r = s->new_reloc();
      r->type = R_RELLONG;
      r->vaddr = start + 4;
      r = s->new_reloc();
      r->type = RM_DWARF_LENGTH;
      r->vaddr = start;
      r->value = 4;
      r = s->new_reloc();
      r->type = RM_OBJ;
      r->vaddr = start;
      r->set_symbol(section_symbol);
      r = s->new_reloc();
      r->type = RM_RANGE;
      r->vaddr = start;
      // Unlike the stored length, this counts the length word too.
      r->value = static_cast<uint32_t>(end - start);
    }
  }
}

// ---- queries ------------------------------------------------------------------------------

bool DEBUG_FRAME::frame_size(uint32_t address, COFF_SECTION* section, uint32_t* size) {
  for (CFA_FDE* fde : fdes) {
    if (fde->section != section) continue;
    // The end is exclusive and computed in 64 bits, so that a function at the very top of the
    // address space, such as 0xFFFFFFF0 with range 0x10, does not get an end of 0.
    uint64_t lo = fde->initial_location, hi = lo + fde->address_range;
    if (address < lo || address >= hi) continue;
    // The largest CFA offset, compared as the signed number it is.
    int32_t largest = 0;
    for (CFA_ROW* r : fde->rows) largest = std::max(largest, r->cfa_offset);
    if (size) *size = static_cast<uint32_t>(largest);
    return true;
  }
  return false;
}

void DEBUG_FRAME::collect_frames(SLIST& list) {
  for (CFA_FDE* fde : fdes) {
    // Each FDE is followed in the list by its rows, which are also its children. address_entries
    // keeps the entries, so the list only borrows them.
    DWARF_ADDRESS_ENTRY* e = new DWARF_ADDRESS_ENTRY(fde, this);
    address_entries.emplace_back(e);
    list.append(e);
    for (CFA_ROW* r : fde->rows) {
      DWARF_ADDRESS_ENTRY* re = new DWARF_ADDRESS_ENTRY(r);
      address_entries.emplace_back(re);
      e->children.append(re);
      list.append(re);
    }
  }
}

void DEBUG_FRAME::remove_fde(CFA_FDE* fde) {
  // Only the working list loses the entry; owned_fdes still keeps the object, so pointers to it
  // stay valid.
  fdes.erase(std::remove(fdes.begin(), fdes.end(), fde), fdes.end());
  // A CIE is read through the descriptions that name it: once none does, it goes with the last,
  // or it would be written where no read finds it.
  CFA_CIE* cie = fde->cie;
  if (!cie || std::any_of(fdes.begin(), fdes.end(), [cie](const CFA_FDE* f) { return f->cie == cie; })) return;
  cies.erase(std::remove(cies.begin(), cies.end(), cie), cies.end());
}

void DEBUG_FRAME::remove_row(CFA_ROW* row) {
  // A row without an FDE is in no function's table, so there is nothing to take it out of.
  if (!row->fde) return;
  std::vector<CFA_ROW*>& rows = row->fde->rows;
  rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
}

// ---- dumps --------------------------------------------------------------------------------

const char* DEBUG_FRAME::function_name(CFA_FDE* fde, bool) {
  // Without a container or its debug information no symbol can be found, and the fallback below is
  // used. The second parameter is ignored, so dump and xml get the same name.
  DWARF_SYMBOL* sym = container && container->info ? container->info->symbol_at(fde->initial_location, fde->section) : nullptr;
  if (sym && sym->has_name()) return sym->name();
  // Reported, and the dump goes on.
  umsg()->apperror("function not found for 0x%08x", fde->initial_location);
  return "UNKNOWN FUNCTION";
}

void DEBUG_FRAME::dump(FILE* fp) {
  std::fprintf(fp, "\n");
  std::fprintf(fp, "FRAME INFORMATION (.debug_frame)\n");
  std::fprintf(fp, "================================\n");
  std::fprintf(fp, "\n");
  DEBUG_INFO* info = container ? container->info : nullptr;
  for (CFA_FDE* fde : fdes) {
    uint32_t loc = fde->initial_location;
    auto reg = [&](int32_t n) { return info ? info->register_name(n, loc, fde->section) : "UNKNOWN REGISTER"; };
    std::fprintf(fp, "FDE ENTRY FOR FUNCTION %s (0x%08lx)\n", function_name(fde, false), static_cast<unsigned long>(loc));
    std::fprintf(fp, "Return Reg:      %s\n\n", reg(fde->cie->ra_register));
    for (CFA_ROW* r : fde->rows) {
      std::fprintf(fp, "0x%08lx ", static_cast<unsigned long>(r->location));
      bool first = true;
      for (const CFA_RULE& rule : r->rules) {
        if (!first) std::fputs(", ", fp);
        first = false;
        // Copied into a string because reg may be called again before the name is printed.
        std::string source = reg(static_cast<int32_t>(rule.reg));
        // The saved offset is relative to the CFA, which itself is the CFA register plus
        // cfa_offset, so the two are added to get a place relative to the register. An offset of 2
        // with data alignment -4 and cfa_offset 16 gives -8 + 16 and is printed as +8.
        if (rule.kind == RULE_OFFSET)
          std::fprintf(fp, "%s -> [%s]%+02ld", source.c_str(), reg(static_cast<int32_t>(r->cfa_register)),
                       static_cast<long>(rule.value) * fde->cie->data_align + r->cfa_offset);
        else if (rule.kind == RULE_REGISTER)
          std::fprintf(fp, "%s -> %s", source.c_str(), reg(rule.value));
        else
          std::fprintf(fp, "%s -> UNKNOWN", source.c_str());
      }
      std::fputc('\n', fp);
    }
    std::fputc('\n', fp);
  }
}

// Tags are closed in the reverse order of opening, and the nesting has to match the parents given
// in make_tags.
void DEBUG_FRAME::xml(XMLGEN& x) {
  DEBUG_INFO* info = container ? container->info : nullptr;
  x.tag_begin(ftags[F_SECTION]);
  x.tag_value(ftags[F_NAME], ".debug_frame");
  for (CFA_FDE* fde : fdes) {
    uint32_t loc = fde->initial_location;
    auto reg = [&](int32_t n) { return info ? info->register_name(n, loc, fde->section) : "UNKNOWN REGISTER"; };
    x.tag_begin(ftags[F_FDE]);
    x.tag_value(ftags[F_FDE_NAME], function_name(fde, true));
    x.tag_value(ftags[F_INITIAL_LOCATION], static_cast<unsigned long>(loc));
    x.tag_value(ftags[F_RA_REGISTER], reg(fde->cie->ra_register));
    x.tag_begin(ftags[F_TABLE]);
    for (CFA_ROW* r : fde->rows) {
      x.tag_begin(ftags[F_ROW]);
      x.tag_value(ftags[F_ADDR], static_cast<unsigned long>(r->location));
      for (const CFA_RULE& rule : r->rules) {
        // Rules of other kinds produce no element here, whereas dump prints them as UNKNOWN.
        if (rule.kind == RULE_OFFSET) {
          x.tag_begin(ftags[F_MEMORY]);
          x.tag_value(ftags[F_MEM_SOURCE], reg(static_cast<int32_t>(rule.reg)));
          x.tag_value(ftags[F_INDIRECT], reg(static_cast<int32_t>(r->cfa_register)));
          // Computed in 64 bits and then cut to 32 unsigned bits, so a negative place is passed on
          // as its two's complement: -8 becomes 0xFFFFFFF8.
          const int64_t offset = int64_t(rule.value) * fde->cie->data_align + r->cfa_offset;
          x.tag_value(ftags[F_OFFSET], static_cast<unsigned long>(static_cast<uint32_t>(offset)));
          x.tag_end(ftags[F_MEMORY]);
        } else if (rule.kind == RULE_REGISTER) {
          x.tag_begin(ftags[F_REGISTER]);
          x.tag_value(ftags[F_REG_SOURCE], reg(static_cast<int32_t>(rule.reg)));
          x.tag_value(ftags[F_DESTINATION], reg(rule.value));
          x.tag_end(ftags[F_REGISTER]);
        }
      }
      x.tag_end(ftags[F_ROW]);
    }
    x.tag_end(ftags[F_TABLE]);
    x.tag_end(ftags[F_FDE]);
  }
  x.tag_end(ftags[F_SECTION]);
}

}  // namespace VARNEL
