// The .debug_frame model: the call-frame interpreter, rule states, the writer with merged CIEs and
// chosen alignment factors, and the text and XML dumps.
#include "dwarf/DWARF04/dw_frame.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_writer.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

using OFE::OF_SECTION;

namespace {

// Call-frame instructions.
enum : uint8_t {
  // The first three opcodes live in the top two bits of the byte and carry an operand in the low
  // six. The other opcodes take a whole byte below 0x40, with their operands in the bytes that
  // follow.
  DW_CFA_advance_loc = 0x40,
  DW_CFA_offset = 0x80,
  DW_CFA_restore = 0xC0,
  DW_CFA_nop = 0x00,
  DW_CFA_set_loc = 0x01,
  DW_CFA_advance_loc1 = 0x02,
  DW_CFA_advance_loc2 = 0x03,
  DW_CFA_advance_loc4 = 0x04,
  DW_CFA_offset_extended = 0x05,
  DW_CFA_restore_extended = 0x06,
  DW_CFA_undefined = 0x07,
  DW_CFA_same_value = 0x08,
  DW_CFA_register = 0x09,
  DW_CFA_remember_state = 0x0A,
  DW_CFA_restore_state = 0x0B,
  DW_CFA_def_cfa = 0x0C,
  DW_CFA_def_cfa_register = 0x0D,
  DW_CFA_def_cfa_offset = 0x0E,
  DW_CFA_def_cfa_expression = 0x0F,
  DW_CFA_expression = 0x10,
  DW_CFA_offset_extended_sf = 0x11,
  DW_CFA_def_cfa_sf = 0x12,
  DW_CFA_def_cfa_offset_sf = 0x13,
  // These two values lie in the range DWARF leaves to vendors, so their meaning depends on who
  // produced the code. load_cfis decodes them only when the compile unit's vendor is DWV_VX.
  DW_CFA_VX_soffset_extended = 0x1C,
  DW_CFA_VX_def_cfa_soffset = 0x1D,
};

// Stands for a register that has no slot in a state. loc() hands out a reference to it, so it has
// to outlive the states; it is compared with real rules like any other.
const DW_FRAME::DW_REG_LOC kNoRule;

// Entries are written in the 32-bit format with 4-byte addresses. Each one, its length field
// included, fills a whole number of addresses, so that the next one starts aligned: readers (and
// linkers, which pad the sections they join to their alignment) rely on it.
const uint32_t kAddressSize = 4;

// Ends the entry that starts at `start` with DW_CFA_nop up to a multiple of the address size.
void pad_entry(DATA_MAP& out, uint32_t start) {
  while ((out.tell() - start) % kAddressSize != 0) out.UINT8_write(DW_CFA_nop);
}

// Turns a tag number into the reference the XMLGEN calls take. The pointer is dereferenced
// unchecked, so an id must be one that xmltag() knows, and the tag_begin and tag_end of one
// element must be given the same id.
XMLTAG& tag(unsigned id) { return *OFE::OBJECT_FILE::xmltag(id); }

}  // namespace

// ---------------------------------------------------------------- rules and states

bool DW_FRAME::DW_REG_LOC::operator==(const DW_REG_LOC& o) const {
  // Only the fields that the rule's type uses are compared. Two RL_SAME rules are equal whatever
  // their scalar holds, and two RL_EXPR rules are equal when their bytes are.
  if (tp != o.tp) return false;
  if (tp == RL_UNINIT || tp == RL_UNDEF || tp == RL_SAME) return true;
  if (tp == RL_EXPR) return expr == o.expr;
  return scalar == o.scalar;
}

// Reading past the last slot is allowed and means "no rule", so callers can walk two states of
// different sizes with one index. The reference points into reg_locs when there is a slot, and a
// later set_loc that grows the vector invalidates it.
const DW_FRAME::DW_REG_LOC& DW_FRAME::DW_FRAME_STATE::loc(uint64_t reg) const {
  return reg < reg_locs.size() ? reg_locs[reg] : kNoRule;
}

void DW_FRAME::DW_FRAME_STATE::set_loc(uint64_t reg, const DW_REG_LOC& rule) {
  // Register numbers come from the file: a number no machine has is not given a slot.
  if (reg > 0xFFFF) return;
  // Slots are created on demand: setting register 31 in an empty state makes 32 slots, of which 0
  // to 30 hold default rules.
  if (reg_locs.size() <= reg) reg_locs.resize(reg + 1);
  reg_locs[reg] = rule;
}

// A shorthand for rules that need no expression. The scalar is a byte offset from the CFA for
// RL_MEM, a register number for RL_REG, and 0 for the types that ignore it.
void DW_FRAME::DW_FRAME_STATE::set_loc(uint64_t reg, int type, int64_t scalar) {
  DW_REG_LOC rule;
  rule.tp = type;
  rule.scalar = scalar;
  set_loc(reg, rule);
}

// cfa_reg and cfa_offset keep their old values. They carry no meaning while cfa_is_expr is set,
// and equiv_cfa leaves them out of the comparison then.
void DW_FRAME::DW_FRAME_STATE::set_cfa_expr(const uint8_t* bytes, size_t n) {
  cfa_is_expr = true;
  cfa_expr.assign(bytes, bytes + n);
}

bool DW_FRAME::DW_FRAME_STATE::equiv_cfa(const DW_FRAME_STATE& a, const DW_FRAME_STATE& b) {
  // A change between an expression and a register rule is a change whichever side it is on.
  if (a.cfa_is_expr != b.cfa_is_expr) return false;
  if (a.cfa_is_expr) return a.cfa_expr == b.cfa_expr;
  return a.cfa_reg == b.cfa_reg && a.cfa_offset == b.cfa_offset;
}

bool DW_FRAME::DW_FRAME_STATE::operator==(const DW_FRAME_STATE& o) const {
  if (address != o.address || !equiv_cfa(*this, o)) return false;
  // The longer of the two vectors sets the range and loc() fills the gap, so a state with trailing
  // empty slots equals a shorter one with the same rules.
  const size_t n = std::max(reg_locs.size(), o.reg_locs.size());
  for (size_t i = 0; i < n; ++i)
    if (loc(i) != o.loc(i)) return false;
  return true;
}

bool DW_FRAME::CIE::operator==(const CIE& o) const {
  // A CIE kept as bytes equals only another with the same bytes; if just one side has raw bytes,
  // the comparison fails because the other's are empty. For decoded CIEs the alignment factors are
  // left out, as save() computes them afresh after merging.
  if (!raw.empty() || !o.raw.empty()) return raw == o.raw;
  return header.version == o.header.version && std::strcmp(header.augmentation, o.header.augmentation) == 0 &&
         header.return_address_register == o.header.return_address_register && initial_state == o.initial_state;
}

// ---------------------------------------------------------------- model

DW_FRAME::DW_FRAME(DWARF_EDITOR* editor, OF_SECTION* section) : editor_m(editor), section_m(section) {
  // A section that is absent or empty gives an empty model, to be filled through new_cie and
  // new_fde. The status of load() is dropped here, so problems are known only through the editor's
  // set_error.
  if (section_m && section_m->size() != 0) load();
}

// The two index maps own their entries. The cie pointer inside an FDE is borrowed, so a CIE must
// stay indexed as long as an FDE of this model points to it.
DW_FRAME::~DW_FRAME() {
  for (auto& c : cie_index_m) delete c.second;
  for (auto& f : fde_index_m) delete f.second;
}

// A model built with a null section must not get here, as the section is dereferenced.
OFE::OBJECT_FILE* DW_FRAME::ofile() const { return section_m->ofile(); }

// The list is in key order. Keys of loaded entries are their section offsets, and entries made
// later get higher keys, so a freshly loaded model lists its FDEs in section order with additions
// at the end. The pointers still belong to the model.
std::vector<DW_FRAME::FDE*> DW_FRAME::fdes() const {
  std::vector<FDE*> list;
  for (auto& f : fde_index_m) list.push_back(f.second);
  return list;
}

std::vector<DW_FRAME::CIE*> DW_FRAME::cies() const {
  std::vector<CIE*> list;
  for (auto& c : cie_index_m) list.push_back(c.second);
  return list;
}

uint16_t DW_FRAME::dwarf_version() const {
  // Without a CIE the editor's version decides. Otherwise the CIE with the lowest key speaks for
  // the whole section.
  if (cie_index_m.empty()) return editor_m->dwarf_version();
  const uint8_t v = cie_index_m.begin()->second->header.version;
  // DWARF 2 frame sections carry CIE version 1, so 1 is reported as 2. From 3 on the number is
  // passed through.
  return v <= 2 ? 2 : v;
}

DW_FRAME::CIE* DW_FRAME::new_cie() {
  CIE* c = new CIE();
  // Until it is written the entry has no real offset, so the next free key stands in for one.
  // save_cie replaces the field with the position in the output.
  c->offset = next_cie_key_m++;
  c->header.id = 0xFFFFFFFF;
  // The counterpart of the mapping in dwarf_version(): an editor version of 2 or less becomes CIE
  // version 1. The alignment factors are not chosen here, since they depend on the rows of the
  // FDEs and are worked out in save().
  c->header.version = editor_m->dwarf_version() > 2 ? static_cast<uint8_t>(editor_m->dwarf_version()) : 1;
  cie_index_m[c->offset] = c;
  return c;
}

DW_FRAME::FDE* DW_FRAME::new_fde(CIE* cie, uint64_t initial_location) {
  FDE* f = new FDE();
  f->offset = next_fde_key_m++;
  // The initial state is a copy, so a later change to the CIE's state does not reach this FDE. The
  // address range, the code section and the rows are left for the caller to fill in.
  f->initial_state = cie->initial_state;
  f->initial_state.address = initial_location;
  f->cie = cie;
  f->header.id = cie->offset;
  f->header.initial_location = initial_location;
  fde_index_m[f->offset] = f;
  return f;
}

void DW_FRAME::move_fde(uint32_t key, DW_FRAME* to) {
  auto it = fde_index_m.find(key);
  // An unknown key and a move to the same model are both silently ignored.
  if (it == fde_index_m.end() || to == this) return;
  FDE* f = it->second;
  fde_index_m.erase(it);
  // It keeps its key, unless the other model has an FDE under that key.
  if (to->fde_index_m.count(f->offset)) f->offset = to->next_fde_key_m;
  to->fde_index_m[f->offset] = f;
  // Keeps the next key above every key taken in, so a later new_fde on the target does not
  // overwrite the moved entry. An FDE arriving under key 0x40 when the next key is 0x10 raises it
  // to 0x41.
  if (to->next_fde_key_m <= f->offset) to->next_fde_key_m = f->offset + 1;
  // Its CIE goes with it: the other model gets a copy of its own (equal CIEs merge when written).
  bool owned = false;
  // Ownership is tested by pointer, not by value. Two FDEs that shared a CIE therefore bring two
  // copies along, and remove_duplicate_cies joins them when the target is saved.
  for (const auto& c : to->cie_index_m) owned = owned || c.second == f->cie;
  if (!f->cie || owned) return;
  // The original CIE stays with the source model, where other FDEs may use it and where it will be
  // deleted. Pointing at it from here would leave a dangling pointer once that model is gone.
  CIE* copy = to->new_cie();
  copy->header = f->cie->header;
  copy->initial_state = f->cie->initial_state;
  copy->raw = f->cie->raw;
  f->cie = copy;
  f->header.id = copy->offset;
}

// ---------------------------------------------------------------- reading

int DW_FRAME::load() {
  DATA_MAP& data = section_m->raw_data();
  data.load();
  DW_READER in(data);
  int status = 0;
  // CIEs are read in the first pass and FDEs in the second, because an FDE may stand before the
  // CIE it refers to and load_fde needs that CIE's factors and initial state.
  for (int pass = 1; pass <= 2; ++pass) {
    in.clear_limit();
    in.clear_failed();
    in.seek(0);
    while (in.fits(8)) {
      const uint32_t at = in.tell();
      const uint32_t length = in.u32();
      // Computed in 64 bits so that a length near 0xFFFFFFFF cannot wrap round to a small offset
      // and pass the test below.
      const uint64_t end = static_cast<uint64_t>(at) + 4 + length;
      if (length < 4 || end > in.size()) {
        // Both passes stop at the same bad record, so the error is reported in the first one
        // alone. Records before it are kept.
        if (pass == 1)
          editor_m->set_error(DWE_SYNTAX, "call frame record at offset 0x%08x in section %s runs past the section's end",
                              at, section_m->name());
        break;
      }
      // The limit confines the entry's reads to its own bytes. It is lifted and the reader put at
      // the computed end afterwards, so an entry that was read short or badly does not shift the
      // next one.
      in.set_limit(end);
      const uint32_t id = in.u32();
      // In .debug_frame the word after the length is 0xFFFFFFFF for a CIE. In an FDE it is the
      // section offset of the CIE, which is how cie_index_m is keyed during loading.
      if (pass == 1 && id == 0xFFFFFFFF) status |= load_cie(in, at, end);
      if (pass == 2 && id != 0xFFFFFFFF) status |= load_fde(in, at, end, id);
      in.clear_limit();
      in.seek(end);
    }
  }
  return status;
}

int DW_FRAME::load_cie(DW_READER& in, uint32_t offset, uint64_t end) {
  CIE* c = new CIE();
  c->offset = offset;
  c->header.length = static_cast<uint32_t>(end - offset - 4);
  c->header.id = 0xFFFFFFFF;
  c->header.version = in.u8();
  c->header.augmentation = DWARF_EDITOR::alloc_string(in.str());
  // Indexed before its instructions are read, since load_cfis calls dwarf_version(), which looks
  // at the first CIE in the index.
  cie_index_m[offset] = c;
  if (next_cie_key_m <= offset) next_cie_key_m = offset + 1;
  if (*c->header.augmentation) {
    // The meaning of an augmentation is its producer's: the CIE and its FDEs are kept as bytes.
    in.seek(offset + 4);
    if (const uint8_t* p = in.bytes(end - offset - 4)) c->raw.assign(p, p + (end - offset - 4));
    return 0;
  }
  c->header.code_alignment_factor = in.uleb();
  c->header.data_alignment_factor = in.sleb();
  // The register is a single byte before CIE version 3 and a ULEB128 from then on. save_cie makes
  // the same distinction.
  c->header.return_address_register = c->header.version < 3 ? in.u8() : in.uleb();
  // A CIE describes no locations, so no rows are collected, and there is no earlier state for a
  // restore to return to. What remains after its instructions is the initial state for its FDEs.
  return load_cfis(in, nullptr, nullptr, c->header, end, &c->initial_state, DWV_OTHER);
}

int DW_FRAME::load_fde(DW_READER& in, uint32_t offset, uint64_t end, uint32_t cie_pointer) {
  // The offset of the initial-location field is kept because find_refd_code_section is asked about
  // that place, to learn which code section the address belongs to. The raw branch below also
  // measures from it.
  const uint32_t location_at = in.tell();
  const uint64_t initial_location = in.u32();
  const uint64_t address_range = in.u32();
  auto cie = cie_index_m.find(cie_pointer);
  // Without its CIE an FDE has no factors or initial state to be decoded with. It is left out of
  // the model and load() goes on with the next record.
  if (cie == cie_index_m.end()) {
    editor_m->set_error(DWE_SYNTAX, "Invalid CIE reference 0x%08x for the FDE at offset 0x%08x in the %s section()",
                        cie_pointer, offset, section_m->name());
    return 1;
  }
  FDE* f = new FDE();
  f->offset = offset;
  f->header.length = static_cast<uint32_t>(end - offset - 4);
  f->header.id = cie_pointer;
  f->header.initial_location = initial_location;
  f->header.address_range = address_range;
  f->section = editor_m->find_refd_code_section(section_m, location_at, initial_location);
  f->cie = cie->second;
  fde_index_m[offset] = f;
  if (next_fde_key_m <= offset) next_fde_key_m = offset + 1;
  // When the CIE was kept as bytes, the FDE's instructions are too. These raw bytes begin after
  // the address range, 8 bytes past location_at, so save_fde can still write the pointer, location
  // and range itself.
  if (!f->cie->raw.empty()) {
    if (const uint8_t* p = in.bytes(end - in.tell())) f->raw.assign(p, p + (end - location_at - 8));
    return 0;
  }
  f->initial_state = f->cie->initial_state;
  f->initial_state.address = initial_location;
  // The vendor of the unit that covers the address decides whether the vendor instructions are
  // understood. An address outside any known unit is treated as DWV_OTHER.
  DW_INFO_CU* unit = editor_m->find_info_compile_unit(initial_location, f->section);
  const uint32_t vendor = unit ? unit->vendor() : DWV_OTHER;
  DW_FRAME_STATE last;
  const int status = load_cfis(in, &f->table, &f->initial_state, f->cie->header, end, &last, vendor);
  // load_cfis stores a row only when the location moves on, so the state in force at the end is
  // still outstanding. Adding it here means a decoded FDE has at least one row.
  f->table.push_back(last);
  return status;
}

// Runs the instructions over one current state. With factor 4 and start 0x1000, the sequence
// def_cfa_offset 16, advance_loc 2, offset r31 stores a row for 0x1000 with the new CFA offset;
// the state for 0x1008, with r31 added, is handed back in final_state. A null rows or initial
// marks the run for a CIE.
int DW_FRAME::load_cfis(DW_READER& in, std::vector<DW_FRAME_STATE>* rows, const DW_FRAME_STATE* initial,
                        const Dwarf32_FHdr& cie, uint64_t end, DW_FRAME_STATE* final_state, uint32_t vendor) {
  DW_FRAME_STATE cur = initial ? *initial : DW_FRAME_STATE();
  std::vector<DW_FRAME_STATE> remembered;
  const uint64_t caf = cie.code_alignment_factor;
  const int64_t daf = cie.data_alignment_factor;
  const unsigned version = dwarf_version();
  // The row is stored before the address changes: instructions since the previous advance describe
  // the old location, and it is complete only now.
  auto advance = [&](uint64_t k) {
    if (rows) rows->push_back(cur);
    cur.address += k;
  };
  // Gives a copy of the rule the CIE set up, for the restore instructions. In a CIE's own run it
  // is the empty rule.
  auto initial_rule = [&](uint64_t reg) { return initial ? initial->loc(reg) : kNoRule; };
  // Reports an instruction that does not belong to the section's version. It is only a note: the
  // instruction is still carried out.
  auto version_note = [&](const char* name, bool dwarf3_op) {
    if (dwarf3_op ? version <= 2 : version > 2)
      editor_m->set_error(DWE_SYNTAX, "%s is DWARF %d specific; this DWARF information should only contain version %u "
                          "instructions",
                          name, dwarf3_op ? 3 : 2, version);
  };
  while (in.tell() < end && !in.at_end()) {
    const uint32_t at = in.tell();
    const uint8_t b = in.u8();
    // Splits the byte into opcode and operand. 0x87 gives opcode 0x80 with register 7, and 0x42
    // gives an advance of 2 code units; a byte below 0x40 is its own opcode.
    const uint8_t op = b >= 0x40 ? (b & 0xC0) : b;
    const uint8_t x = b & 0x3F;
    switch (op) {
      case DW_CFA_advance_loc: advance(x * caf); break;
      // Offsets are stored divided by the data alignment factor: an operand of 2 with factor -4
      // means the register is saved at CFA-8.
      case DW_CFA_offset: cur.set_loc(x, RL_MEM, static_cast<int64_t>(in.uleb()) * daf); break;
      case DW_CFA_restore: cur.set_loc(x, initial_rule(x)); break;
      case DW_CFA_nop: break;
      case DW_CFA_set_loc: {
        const uint64_t a = in.u32();
        // Rows must be in increasing address order. On a step backwards the rest of the entry is
        // given up, but the state reached so far is still handed back, so the caller's last row is
        // meaningful.
        if (a < cur.address) {
          editor_m->set_error(DWE_SYNTAX, "address specified in DW_CFA_set_loc (0x%08" PRIx64
                              ") is less than the current address (0x%08" PRIx64 ")",
                              a, cur.address);
          in.seek(end);
          *final_state = cur;
          return 1;
        }
        if (rows) rows->push_back(cur);
        cur.address = a;
        break;
      }
      case DW_CFA_advance_loc1: advance(in.u8() * caf); break;
      case DW_CFA_advance_loc2: advance(in.u16() * caf); break;
      case DW_CFA_advance_loc4: advance(in.u32() * caf); break;
      case DW_CFA_offset_extended: {
        // Read into a variable first, because C++ does not fix the order in which function
        // arguments are evaluated. Two reads within one call could swap register and offset. The
        // same holds for the other two-operand cases.
        const uint64_t reg = in.uleb();
        cur.set_loc(reg, RL_MEM, static_cast<int64_t>(in.uleb()) * daf);
        break;
      }
      case DW_CFA_restore_extended: {
        const uint64_t reg = in.uleb();
        cur.set_loc(reg, initial_rule(reg));
        break;
      }
      case DW_CFA_undefined: cur.set_loc(in.uleb(), RL_UNDEF, 0); break;
      case DW_CFA_same_value: cur.set_loc(in.uleb(), RL_SAME, 0); break;
      case DW_CFA_register: {
        const uint64_t reg = in.uleb();
        cur.set_loc(reg, RL_REG, static_cast<int64_t>(in.uleb()));
        break;
      }
      case DW_CFA_remember_state: remembered.push_back(cur); break;
      case DW_CFA_restore_state: {
        // The remembered copy includes the address, but a restore brings back rules and not the
        // location. State remembered at 0x1000 and restored at 0x1020 must continue from 0x1020.
        const uint64_t address = cur.address;
        if (remembered.empty()) {
          editor_m->set_error(DWE_SYNTAX, "encountered a DW_CFA_restore_state instruction with no prior "
                              "DW_CFA_remember_state instruction; restoring the initial state (%s + 0x%x)",
                              section_m->name(), at);
          cur = initial ? *initial : DW_FRAME_STATE();
        } else {
          cur = remembered.back();
          remembered.pop_back();
        }
        cur.address = address;
        break;
      }
      case DW_CFA_def_cfa:
        cur.cfa_reg = in.uleb();
        cur.cfa_offset = static_cast<int64_t>(in.uleb());
        cur.cfa_is_expr = false;
        cur.cfa_expr.clear();
        break;
      case DW_CFA_def_cfa_register:
        // Only the register changes; the offset stays in force. Dropping the expression makes the
        // CFA register plus offset again.
        cur.cfa_reg = in.uleb();
        cur.cfa_is_expr = false;
        cur.cfa_expr.clear();
        break;
      case DW_CFA_def_cfa_offset: cur.cfa_offset = static_cast<int64_t>(in.uleb()); break;
      case DW_CFA_def_cfa_expression: {
        const uint64_t n = in.uleb();
        // If the bytes cannot be had, the CFA remains as it was.
        if (const uint8_t* p = in.bytes(n)) cur.set_cfa_expr(p, n);
        break;
      }
      case DW_CFA_expression: {
        const uint64_t reg = in.uleb();
        const uint64_t n = in.uleb();
        DW_REG_LOC rule;
        rule.tp = RL_EXPR;
        if (const uint8_t* p = in.bytes(n)) rule.expr.assign(p, p + n);
        cur.set_loc(reg, rule);
        break;
      }
      case DW_CFA_offset_extended_sf: {
        version_note("DW_CFA_soffset_extended_sf", true);
        const uint64_t reg = in.uleb();
        cur.set_loc(reg, RL_MEM, in.sleb() * daf);
        break;
      }
      case DW_CFA_def_cfa_sf:
        version_note("DW_CFA_def_cfa_sf", true);
        cur.cfa_reg = in.uleb();
        // The signed forms are factored by the data alignment factor, unlike DW_CFA_def_cfa and
        // DW_CFA_def_cfa_offset, whose offsets are plain bytes. With factor -4 an operand of 2
        // gives -8.
        cur.cfa_offset = in.sleb() * daf;
        cur.cfa_is_expr = false;
        cur.cfa_expr.clear();
        break;
      case DW_CFA_def_cfa_offset_sf:
        version_note("DW_CFA_def_cfa_offset_sf", true);
        cur.cfa_offset = in.sleb() * daf;
        break;
      default:
        if (vendor == DWV_VX && op == DW_CFA_VX_soffset_extended) {
          version_note("DW_CFA_VX_soffset_extended", false);
          const uint64_t reg = in.uleb();
          cur.set_loc(reg, RL_MEM, in.sleb() * daf);
        } else if (vendor == DWV_VX && op == DW_CFA_VX_def_cfa_soffset) {
          version_note("DW_CFA_VX_def_cfa_soffset", false);
          // This offset is signed but not factored, in contrast to the register form above.
          // save_table_row writes it unscaled to match.
          cur.cfa_offset = in.sleb();
        } else if ((op >= 0x14 && op <= 0x1B) || vendor == DWV_VX) {
          editor_m->set_error(DWE_SYNTAX, "unrecognized call frame instruction 0x%x; cannot read remainder of this "
                              "section (%s + 0x%x)",
                              b, section_m->name(), at);
          // The operand length of an unknown instruction is not known, so decoding cannot resume
          // after it. Moving to the end finishes the loop with the state reached so far.
          in.seek(end);
        }
        break;
    }
  }
  *final_state = cur;
  return 0;
}

// ---------------------------------------------------------------- writing

void DW_FRAME::remove_duplicate_cies() {
  // Keeps the first of each group of equal CIEs in key order, and notes for each other one which
  // CIE takes its place. Each CIE is compared with the survivors so far, so the work grows with
  // the number of distinct CIEs.
  std::vector<CIE*> survivors;
  std::map<CIE*, CIE*> replaced;
  for (auto& item : cie_index_m) {
    CIE* c = item.second;
    CIE* same = nullptr;
    for (CIE* s : survivors)
      if (*s == *c) {
        same = s;
        break;
      }
    if (same)
      replaced[c] = same;
    else
      survivors.push_back(c);
  }
  // The FDEs are turned to the survivors before the duplicates are deleted; the other order would
  // leave them pointing at freed memory.
  for (auto& f : fde_index_m) {
    auto it = replaced.find(f.second->cie);
    if (it != replaced.end()) f.second->cie = it->second;
  }
  for (auto& r : replaced) delete r.first;
  // The index still holds the deleted pointers, so it is rebuilt from the survivors.
  cie_index_m.clear();
  for (CIE* c : survivors) cie_index_m[c->offset] = c;
}

// Picks factors that divide every address step and every stored offset of the FDEs using this CIE,
// so that the divisions in save_table_row leave no remainder. A CIE kept as bytes has its factors
// inside those bytes and is skipped.
void DW_FRAME::calculate_alignment_factors(CIE* cie) {
  if (!cie->raw.empty()) return;
  uint64_t caf = 1;
  int64_t daf = 1;
  bool caf_set = false, daf_set = false, negative = false;
  auto note_offset = [&](int64_t v) {
    if (v == 0) return;
    if (v < 0) negative = true;
    // The factor is gathered as a magnitude and gets its sign at the end. Offsets -8 and -12 give
    // 4 and then -4, so they are written as 2 and 3, which fit the short unsigned form. Zero is
    // skipped, since any factor divides it.
    daf = daf_set ? DWARF_EDITOR::gcd(daf, v) : (v < 0 ? -v : v);
    daf_set = true;
  };
  // Negative CFA offsets are written factored, so they divide the factor too.
  auto note_state = [&](const DW_FRAME_STATE& s) {
    for (const DW_REG_LOC& r : s.reg_locs)
      if (r.tp == RL_MEM) note_offset(r.scalar);
    if (!s.cfa_is_expr && s.cfa_offset < 0) note_offset(s.cfa_offset);
  };
  note_state(cie->initial_state);
  for (auto& item : fde_index_m) {
    FDE* f = item.second;
    if (f->cie != cie) continue;
    // The first row is written as an advance from the description's initial location.
    const uint64_t lead = f->table.empty() ? 0 : f->table[0].address - f->initial_state.address;
    if (lead) {
      caf = caf_set ? DWARF_EDITOR::gcd(static_cast<int64_t>(caf), static_cast<int64_t>(lead)) : lead;
      caf_set = true;
    }
    for (size_t i = 0; i < f->table.size(); ++i) {
      const bool last = i + 1 == f->table.size();
      // The last row has no successor and so adds no step.
      const uint64_t step = last ? 0 : f->table[i + 1].address - f->table[i].address;
      if (!caf_set) {
        // A single-row FDE writes no advance from row to row, so any factor would serve it; its
        // address range is taken. A one-row function of 0x20 bytes gives 32, which a later FDE
        // with steps of 8 brings down to 8.
        caf = last ? f->header.address_range : step;
        caf_set = true;
      } else if (!last) {
        caf = DWARF_EDITOR::gcd(static_cast<int64_t>(caf), static_cast<int64_t>(step));
      }
      note_state(f->table[i]);
    }
    // Rows that share one address have a step of 0, and a factor of 0 could not be divided by. The
    // range, or else 1, takes its place.
    if (caf == 0) caf = f->header.address_range ? f->header.address_range : 1;
  }
  if (negative) daf = -daf;
  cie->header.code_alignment_factor = caf ? caf : 1;
  cie->header.data_alignment_factor = daf;
}

bool DW_FRAME::signed_offsets_writable(uint64_t* location) {
  // DWARF 3 has its own signed instructions, so the question arises only for version 2, where a
  // negative factored offset needs the vendor's. save() does not ask it; a caller that cares has
  // to do so first.
  if (dwarf_version() > 2) return true;
  for (auto& c : cie_index_m) {
    CIE* cie = c.second;
    if (!cie->raw.empty()) continue;
    // As calculate_alignment_factors finds the factor's sign: negative when any offset is.
    std::vector<const DW_FRAME_STATE*> states{&cie->initial_state};
    std::vector<FDE*> fdes;
    for (auto& f : fde_index_m)
      if (f.second->cie == cie) {
        fdes.push_back(f.second);
        for (const DW_FRAME_STATE& row : f.second->table) states.push_back(&row);
      }
    bool negative = false, cfa_below = false, above = false;
    for (const DW_FRAME_STATE* st : states) {
      if (!st->cfa_is_expr && st->cfa_offset < 0) negative = cfa_below = true;
      for (const DW_REG_LOC& r : st->reg_locs)
        if (r.tp == RL_MEM) {
          negative = negative || r.scalar < 0;
          above = above || r.scalar > 0;
        }
    }
    // With only negative register offsets the factor is negative too and the quotients are
    // positive. With offsets -8 and +4 the factor is -4, and +4 becomes -1, which needs a signed
    // instruction. A CFA offset below zero needs one in any case.
    if (!cfa_below && !(negative && above)) continue;
    // Written with the maker's vendor instructions, which only its own compilers' units read.
    for (FDE* f : fdes) {
      DW_INFO_CU* unit = editor_m->find_info_compile_unit(f->header.initial_location, f->section);
      if (!unit || unit->vendor() != DWV_VX) {
        *location = f->header.initial_location;
        return false;
      }
    }
  }
  return true;
}

int DW_FRAME::save() {
  section_m->clear();
  editor_m->discard_relocs(section_m);  // the old ones name offsets of the old layout
  // With no FDEs the section is left empty, even if the model still has CIEs.
  if (fde_index_m.empty()) return 0;
  remove_duplicate_cies();
  // Done after merging, because a surviving CIE then serves the FDEs of its duplicates as well,
  // and its factors must divide their steps and offsets too.
  for (auto& c : cie_index_m) calculate_alignment_factors(c.second);
  DATA_MAP& out = section_m->raw_data_map();
  int status = 0;
  // All CIEs go out before the first FDE: save_cie sets the final offset that save_fde writes as
  // the CIE pointer.
  for (auto& c : cie_index_m) status |= save_cie(out, c.second);
  for (auto& f : fde_index_m) status |= save_fde(out, f.second);
  return status;
}

int DW_FRAME::save_cie(DATA_MAP& out, CIE* cie) {
  cie->offset = out.tell();
  if (!cie->raw.empty()) {
    // A placeholder for the length, which is known only after padding and is patched in below. It
    // counts the bytes after the length field, hence the 4 subtracted.
    out.UINT32_write(0);
    out.write(cie->raw.data(), static_cast<uint32_t>(cie->raw.size()));
    pad_entry(out, cie->offset);
    patch_u32(out, cie->offset, out.tell() - cie->offset - 4);
    return 0;
  }
  out.UINT32_write(0);
  out.UINT32_write(0xFFFFFFFF);
  out.UINT8_write(cie->header.version);
  out.string_write(cie->header.augmentation);
  write_uleb(out, cie->header.code_alignment_factor);
  write_sleb(out, cie->header.data_alignment_factor);
  if (cie->header.version < 3)
    out.UINT8_write(static_cast<uint8_t>(cie->header.return_address_register));
  else
    write_uleb(out, cie->header.return_address_register);
  // With no previous state the row writes no location, a full CFA definition and each rule that is
  // set.
  const int status = save_table_row(out, cie->header, cie->initial_state, nullptr, nullptr);
  pad_entry(out, cie->offset);
  cie->header.length = out.tell() - cie->offset - 4;
  patch_u32(out, cie->offset, cie->header.length);
  return status;
}

int DW_FRAME::save_fde(DATA_MAP& out, FDE* fde) {
  const bool relocatable = editor_m->relocatable_output();
  fde->offset = out.tell();
  OFE::OF_RELOC* end_marker = nullptr;
  // The markers tie this entry to the section of the code it describes. The range marker's length
  // is filled in at the end, when the padded size is known.
  if (fde->section && editor_m->make_marker_relocs()) {
    editor_m->new_reloc(section_m, fde->offset, OFRM_OBJ, fde->section->symbol());
    end_marker = editor_m->new_reloc(section_m, fde->offset, OFRM_RANGE, nullptr);
  }
  out.UINT32_write(0);
  fde->header.id = fde->cie->offset;
  // Each relocation is made before its field is written, while out.tell() still gives the field's
  // own offset.
  if (relocatable) {
    if (ofile()->format() == OFE::OFF_VXCOFF) {
      if (OFE::OF_RELOC* r = editor_m->new_reloc(section_m, out.tell(), OFR_RELLONG, nullptr)) r->set_internal();
    } else {
      editor_m->new_reloc(section_m, out.tell(), OFR_RELLONG, section_m->symbol());
    }
  }
  out.UINT32_write(fde->header.id);
  if (relocatable && fde->section) editor_m->new_reloc(section_m, out.tell(), OFR_RELLONG, fde->section->symbol());
  out.UINT32_write(static_cast<uint32_t>(fde->header.initial_location));
  // The range is a length and not an address, so it gets no relocation.
  out.UINT32_write(static_cast<uint32_t>(fde->header.address_range));
  int status = 0;
  if (!fde->raw.empty()) {
    out.write(fde->raw.data(), static_cast<uint32_t>(fde->raw.size()));
  } else {
    // The rows alone: the description covers its address range without a row at its end.
    const DW_FRAME_STATE* prev = &fde->initial_state;
    for (size_t k = 0; k < fde->table.size(); ++k) {
      const DW_FRAME_STATE& row = fde->table[k];
      // Of rows at one address the last holds, and a reader finds only it: the others are not
      // written (their instructions would only be read as part of it).
      if (k + 1 < fde->table.size() && fde->table[k + 1].address == row.address) continue;
      status |= save_table_row(out, fde->cie->header, row, prev, &fde->initial_state);
      // Moves on only for rows that were written, so the next difference also takes in whatever
      // the skipped rows changed.
      prev = &row;
    }
  }
  pad_entry(out, fde->offset);
  if (end_marker) editor_m->set_marker_length(end_marker, out.tell() - fde->offset);
  fde->header.length = out.tell() - fde->offset - 4;
  patch_u32(out, fde->offset, fde->header.length);
  return status;
}

// Writes the instructions that turn prev into cur: the advance first, then the CFA, then the
// registers. The advance must lead, since a reader closes the previous row at it and counts what
// follows towards the new one. A null prev marks the initial state of a CIE.
int DW_FRAME::save_table_row(DATA_MAP& out, const Dwarf32_FHdr& cie, const DW_FRAME_STATE& cur,
                             const DW_FRAME_STATE* prev, const DW_FRAME_STATE* initial) {
  // Both factors are used as divisors below, so a zero is replaced by 1.
  const uint64_t caf = cie.code_alignment_factor ? cie.code_alignment_factor : 1;
  const int64_t daf = cie.data_alignment_factor ? cie.data_alignment_factor : 1;
  const bool v3 = dwarf_version() > 2;
  // Location.
  if (prev && cur.address != prev->address) {
    if (cur.address < prev->address) {
      editor_m->set_error(DWE_SYNTAX, "address values can only increase in an FDE entry");
    } else {
      // The shortest form that holds the factored distance is chosen. From 0x1000 to 0x1104 with
      // factor 4 the distance is 260 / 4 = 65, too large for the six bits of DW_CFA_advance_loc,
      // so DW_CFA_advance_loc1 is written with one operand byte.
      const uint64_t d = (cur.address - prev->address) / caf;
      if (d < 64) {
        out.UINT8_write(static_cast<uint8_t>(DW_CFA_advance_loc | d));
      } else if (d < 256) {
        out.UINT8_write(DW_CFA_advance_loc1);
        out.UINT8_write(static_cast<uint8_t>(d));
      } else if (d < 65536) {
        out.UINT8_write(DW_CFA_advance_loc2);
        out.UINT16_write(static_cast<uint16_t>(d));
      } else {
        out.UINT8_write(DW_CFA_advance_loc4);
        out.UINT32_write(static_cast<uint32_t>(d));
      }
    }
  }
  // CFA.
  auto negative_offset = [&](bool with_register) {
    // Dividing by a negative factor gives a positive operand: -16 with factor -8 is written as 2,
    // and load_cfis multiplies it back.
    if (v3 && cur.cfa_offset % daf == 0) {
      out.UINT8_write(with_register ? DW_CFA_def_cfa_sf : DW_CFA_def_cfa_offset_sf);
      if (with_register) write_uleb(out, cur.cfa_reg);
      write_sleb(out, cur.cfa_offset / daf);
    } else if (v3) {
      // An offset the factor does not divide: the CFA as register plus offset, as an expression.
      DATA_MAP e;
      e.UINT8_write(DW_OP_bregx);
      write_uleb(e, cur.cfa_reg);
      write_sleb(e, cur.cfa_offset);
      out.UINT8_write(DW_CFA_def_cfa_expression);
      write_uleb(out, e.size());
      out.write(e.mempool(), e.size());
    } else {
      // The vendor instruction sets the offset alone, so a new register needs an instruction of
      // its own before it.
      if (with_register) {
        out.UINT8_write(DW_CFA_def_cfa_register);
        write_uleb(out, cur.cfa_reg);
      }
      out.UINT8_write(DW_CFA_VX_def_cfa_soffset);
      write_sleb(out, cur.cfa_offset);
    }
  };
  if (!prev || !DW_FRAME_STATE::equiv_cfa(cur, *prev)) {
    if (cur.cfa_is_expr) {
      out.UINT8_write(DW_CFA_def_cfa_expression);
      write_uleb(out, cur.cfa_expr.size());
      if (!cur.cfa_expr.empty()) out.write(cur.cfa_expr.data(), static_cast<uint32_t>(cur.cfa_expr.size()));
    } else if (!prev || prev->cfa_is_expr || (cur.cfa_reg != prev->cfa_reg && cur.cfa_offset != prev->cfa_offset)) {
      // A full definition is needed when register and offset both change, and also after an
      // expression, which leaves a reader no register rule to amend. Non-negative offsets are
      // written in plain bytes, as load_cfis reads them.
      if (cur.cfa_offset >= 0) {
        out.UINT8_write(DW_CFA_def_cfa);
        write_uleb(out, cur.cfa_reg);
        write_uleb(out, static_cast<uint64_t>(cur.cfa_offset));
      } else {
        negative_offset(true);
      }
    } else if (cur.cfa_reg != prev->cfa_reg) {
      out.UINT8_write(DW_CFA_def_cfa_register);
      write_uleb(out, cur.cfa_reg);
    } else if (cur.cfa_offset >= 0) {
      out.UINT8_write(DW_CFA_def_cfa_offset);
      write_uleb(out, static_cast<uint64_t>(cur.cfa_offset));
    } else {
      negative_offset(false);
    }
  }
  // Registers.
  auto restore = [&](uint64_t i) {
    if (i < 64) {
      out.UINT8_write(static_cast<uint8_t>(DW_CFA_restore | i));
    } else {
      out.UINT8_write(DW_CFA_restore_extended);
      write_uleb(out, i);
    }
  };
  // The larger count is used so that registers which had a rule in prev but have no slot in cur
  // are visited too.
  const size_t n = std::max(cur.reg_locs.size(), prev ? prev->reg_locs.size() : 0);
  for (uint64_t i = 0; i < n; ++i) {
    const DW_REG_LOC& c = cur.loc(i);
    const DW_REG_LOC& p = prev ? prev->loc(i) : kNoRule;
    const DW_REG_LOC& init = initial ? initial->loc(i) : kNoRule;
    if (c.tp == RL_UNINIT) {
      // A register that lost its rule gets the initial rule back, or none at all.
      if (p.tp != RL_UNINIT) {
        // DW_CFA_restore returns a register to its initial rule, which here is no rule at all. If
        // the initial state does have one, a restore would bring it back, so the register is
        // declared undefined instead.
        if (init.tp == RL_UNINIT) {
          restore(i);
        } else {
          out.UINT8_write(DW_CFA_undefined);
          write_uleb(out, i);
        }
      }
      continue;
    }
    if (p.tp != RL_UNINIT && c == p) continue;
    // Going back to the initial rule is written as a restore, a single byte for registers below 64
    // in place of the rule with its operands.
    if (p.tp != RL_UNINIT && c == init) {
      restore(i);
      continue;
    }
    switch (c.tp) {
      case RL_UNDEF:
        out.UINT8_write(DW_CFA_undefined);
        write_uleb(out, i);
        break;
      case RL_SAME:
        out.UINT8_write(DW_CFA_same_value);
        write_uleb(out, i);
        break;
      case RL_REG:
        out.UINT8_write(DW_CFA_register);
        write_uleb(out, i);
        write_uleb(out, static_cast<uint64_t>(c.scalar));
        break;
      case RL_EXPR:
        out.UINT8_write(DW_CFA_expression);
        write_uleb(out, i);
        write_uleb(out, c.expr.size());
        if (!c.expr.empty()) out.write(c.expr.data(), static_cast<uint32_t>(c.expr.size()));
        break;
      case RL_MEM: {
        // An offset of -8 with factor -4 gives 2; for register 31 that is the two bytes 0x9F 0x02.
        // The short form has six bits for the register, so 64 and up take the extended one.
        const int64_t f = c.scalar / daf;
        if (f >= 0 && i < 64) {
          out.UINT8_write(static_cast<uint8_t>(DW_CFA_offset | i));
          write_uleb(out, static_cast<uint64_t>(f));
        } else if (f >= 0) {
          out.UINT8_write(DW_CFA_offset_extended);
          write_uleb(out, i);
          write_uleb(out, static_cast<uint64_t>(f));
        } else {
          // Both instructions take the same operands, a register and a signed factored offset, so
          // only the opcode depends on the version.
          out.UINT8_write(v3 ? DW_CFA_offset_extended_sf : DW_CFA_VX_soffset_extended);
          write_uleb(out, i);
          write_sleb(out, f);
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- dumps

const char* DW_FRAME::reg_name(uint64_t reg, DW_INFO_CU* unit) {
  if (unit) return unit->reg_name(static_cast<uint32_t>(reg));
  // The name is built in one shared buffer, so the next call without a unit overwrites it. Callers
  // that need two names at once copy the first into a string.
  static char buffer[32];
  std::snprintf(buffer, sizeof buffer, "R%lu", static_cast<unsigned long>(reg));
  return buffer;
}

std::string DW_FRAME::expr_text(const std::vector<uint8_t>& bytes, bool hex) {
  DATA_MAP e;
  // Operands of more than one byte inside the expression are in the section's byte order, so the
  // temporary map takes that order before it is read.
  e.set_endian(section_m->raw_data_map().get_endian());
  if (!bytes.empty()) e.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  e.seek(0);
  return editor_m->expression(e, hex);
}

// Also hands back the unit found for the address, which may be null; the dumps pass it on to
// reg_name. The name is empty when no function is known there.
const char* DW_FRAME::function_name(FDE* fde, DW_INFO_CU** unit) {
  *unit = editor_m->find_info_compile_unit(fde->header.initial_location, fde->section);
  DW_INFO_DIE* f = *unit ? (*unit)->find_function(fde->header.initial_location, fde->section) : nullptr;
  return f ? f->name(true) : "";
}

std::string DW_FRAME::state_text(const DW_FRAME_STATE& s, uint64_t reg, DW_INFO_CU* unit) {
  const DW_REG_LOC& r = s.loc(reg);
  char b[96];
  switch (r.tp) {
    case RL_UNDEF: return "undefined";
    case RL_SAME: return "same value";
    case RL_REG: return reg_name(static_cast<uint64_t>(r.scalar), unit);
    case RL_MEM:
      if (s.cfa_is_expr) {
        std::snprintf(b, sizeof b, "%+" PRId64, r.scalar);
        return "[" + expr_text(s.cfa_expr, false) + "]" + b;
      }
      // Folds the rule into the CFA definition: with the CFA at R1+16 and a register saved at
      // CFA-8, the text is "[R1]+8". An expression has no offset to fold, so the rule's own is
      // shown after it.
      std::snprintf(b, sizeof b, "%+" PRId64, s.cfa_offset + r.scalar);
      return std::string("[") + reg_name(s.cfa_reg, unit) + "]" + b;
    case RL_EXPR: return "[" + expr_text(r.expr, false) + "]";
    default: return "(unknown)";
  }
}

int DW_FRAME::save_text(FHM_FILE* file) {
  FILE* fp = file->fp();
  std::fprintf(fp, "\n DWARF Call Frame Information in Section %lu (\"%s\")\n\n",
               static_cast<unsigned long>(section_m->id()), section_m->name());
  for (auto& item : cie_index_m) {
    CIE* c = item.second;
    std::fprintf(fp, "\n    -------------------------------------------\n");
    std::fprintf(fp, "    Common Information Entry at Offset %08lx\n", static_cast<unsigned long>(c->offset));
    std::fprintf(fp, "    -------------------------------------------\n\n");
    TEXT_TABLE t;
    t.set_indent(4);
    t.set_padding(1);
    int row = 0;
    auto pair = [&](const char* label, const std::string& value) {
      t.set_text(row, 0, "%s", label);
      t.set_text(row++, 1, "%s", value.c_str());
    };
    char b[64];
    std::snprintf(b, sizeof b, "%lu", static_cast<unsigned long>(c->header.length));
    pair("Length:", b);
    std::snprintf(b, sizeof b, "0x%08x", c->header.id);
    pair("CIE ID:", b);
    std::snprintf(b, sizeof b, "%u", c->header.version);
    pair("Version:", b);
    pair("Augmentation:", std::string("\"") + c->header.augmentation + "\"");
    std::snprintf(b, sizeof b, "%lu", static_cast<unsigned long>(c->header.code_alignment_factor));
    pair("Code Alignment Factor:", b);
    std::snprintf(b, sizeof b, "%ld", static_cast<long>(c->header.data_alignment_factor));
    pair("Data Alignment Factor:", b);
    std::snprintf(b, sizeof b, "R%lu", static_cast<unsigned long>(c->header.return_address_register));
    pair("Return Address Register:", b);
    pair("Initial State:", "");
    t.print(fp);
    TEXT_TABLE s;
    s.set_indent(6);
    s.set_padding(1);
    const DW_FRAME_STATE& st = c->initial_state;
    s.set_text(0, 0, "CFA:");
    if (st.cfa_is_expr)
      s.set_text(0, 1, "[%s]", expr_text(st.cfa_expr, false).c_str());
    else
      s.set_text(0, 1, "R%lu%+ld", static_cast<unsigned long>(st.cfa_reg), static_cast<long>(st.cfa_offset));
    // Row 0 is taken by the CFA, so the registers start at 1.
    int srow = 1;
    for (uint64_t i = 0; i < st.reg_locs.size(); ++i) {
      if (st.reg_locs[i].tp == RL_UNINIT) continue;
      s.set_text(srow, 0, "R%lu:", static_cast<unsigned long>(i));
      // A CIE is not tied to a compile unit, so its registers are shown by number.
      s.set_text(srow++, 1, "%s", state_text(st, i, nullptr).c_str());
    }
    s.print(fp);
  }
  for (auto& item : fde_index_m) {
    FDE* f = item.second;
    DW_INFO_CU* unit = nullptr;
    const std::string function = function_name(f, &unit);
    std::fprintf(fp, "\n    ------------------------------------------\n");
    std::fprintf(fp, "    Frame Description Entry at Offset %08lx\n", static_cast<unsigned long>(f->offset));
    std::fprintf(fp, "    ------------------------------------------\n\n");
    TEXT_TABLE t;
    t.set_indent(4);
    t.set_padding(1);
    t.set_text(0, 0, "Function:");
    t.set_text(0, 1, "%s", function.c_str());
    t.set_text(1, 0, "Length:");
    t.set_text(1, 1, "%lu", static_cast<unsigned long>(f->header.length));
    t.set_text(2, 0, "CIE Pointer:");
    t.set_text(2, 1, "%08lx", static_cast<unsigned long>(f->header.id));
    t.set_text(3, 0, "Initial Location:");
    t.set_text(3, 1, "0x%08lx", static_cast<unsigned long>(f->header.initial_location));
    t.set_text(4, 0, "Address Range:");
    t.set_text(4, 1, "%lu", static_cast<unsigned long>(f->header.address_range));
    t.set_text(5, 0, "State Table:");
    t.print(fp);
    TEXT_TABLE s;
    s.set_indent(6);
    s.set_padding(0);
    int srow = 0;
    for (const DW_FRAME_STATE& r : f->table) {
      s.set_text(srow, 0, "0x%08lx ", static_cast<unsigned long>(r.address));
      bool any = false;
      for (uint64_t i = 0; i < r.reg_locs.size(); ++i) {
        // Rows list just the registers whose rule differs from the FDE's initial state, as the
        // rest can be seen under the CIE.
        if (r.reg_locs[i].tp == RL_UNINIT || r.reg_locs[i] == f->initial_state.loc(i)) continue;
        // The name first, held apart: the state's text may name a register through the same buffer.
        const std::string name = reg_name(i, unit);
        s.set_text(srow++, 1, "%s->%s", name.c_str(), state_text(r, i, unit).c_str());
        any = true;
      }
      // Each rule printed has already moved the table down a line. A row without any must do so
      // itself, or the next address would overwrite it.
      if (!any) ++srow;
    }
    s.print(fp);
  }
  return 0;
}

int DW_FRAME::save_xml(XMLGEN& xml) {
  auto rule_xml = [&](const DW_FRAME_STATE& s, uint64_t i, DW_INFO_CU* unit, bool in_row) {
    const DW_REG_LOC& r = s.loc(i);
    // Copied because reg_name may use its shared buffer again for the second register of the same
    // rule, as in the RL_REG case.
    const std::string name = reg_name(i, unit);
    switch (r.tp) {
      case RL_UNDEF:
        // Undefined and same-value rules are written for a CIE's initial state and left out of the
        // rows of an FDE.
        if (!in_row) xml.tag_value(tag(0x13F), name.c_str());
        break;
      case RL_SAME:
        if (!in_row) xml.tag_value(tag(0x13E), name.c_str());
        break;
      case RL_REG:
        xml.tag_begin(tag(0x149));
        xml.tag_value(tag(0x14A), name.c_str());
        xml.tag_value(tag(0x14B), reg_name(static_cast<uint64_t>(r.scalar), unit));
        xml.tag_end(tag(0x149));
        break;
      case RL_MEM:
        xml.tag_begin(tag(0x14C));
        xml.tag_value(tag(0x14D), name.c_str());
        if (s.cfa_is_expr) {
          xml.tag_value(tag(0x14E), expr_text(s.cfa_expr, true).c_str());
          // Signed values go through tag_gen with XV_SIGNED, while the tag_value calls here pass
          // numbers as unsigned long, which would show -8 as a huge number.
          xml.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &tag(0x150), 0, static_cast<long>(r.scalar));
        } else {
          xml.tag_value(tag(0x14F), reg_name(s.cfa_reg, unit));
          xml.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &tag(0x150), 0,
                      static_cast<long>(s.cfa_offset + r.scalar));
        }
        xml.tag_end(tag(0x14C));
        break;
      case RL_EXPR:
        xml.tag_begin(tag(0x151));
        xml.tag_value(tag(0x152), name.c_str());
        xml.tag_value(tag(0x153), expr_text(r.expr, true).c_str());
        xml.tag_end(tag(0x151));
        break;
      default: break;
    }
  };
  xml.tag_begin(tag(0x101));
  xml.tag_value(tag(0x102), section_m->name());
  for (auto& item : cie_index_m) {
    CIE* c = item.second;
    xml.tag_begin(tag(0x131));
    xml.tag_value(tag(0x132), static_cast<unsigned long>(c->header.length));
    xml.tag_value(tag(0x133), static_cast<unsigned long>(c->header.id));
    xml.tag_value(tag(0x134), static_cast<unsigned long>(c->header.version));
    xml.tag_value(tag(0x135), c->header.augmentation);
    xml.tag_value(tag(0x136), static_cast<unsigned long>(c->header.code_alignment_factor));
    xml.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &tag(0x137), 0,
                static_cast<long>(c->header.data_alignment_factor));
    xml.tag_value(tag(0x138), reg_name(c->header.return_address_register, nullptr));
    xml.tag_begin(tag(0x139));
    const DW_FRAME_STATE& st = c->initial_state;
    xml.tag_begin(tag(0x13A));
    if (st.cfa_is_expr) {
      xml.tag_value(tag(0x13B), expr_text(st.cfa_expr, true).c_str());
    } else {
      xml.tag_value(tag(0x13C), reg_name(st.cfa_reg, nullptr));
      xml.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &tag(0x13D), 0, static_cast<long>(st.cfa_offset));
    }
    xml.tag_end(tag(0x13A));
    // Slots without a rule can be passed in as well, since rule_xml writes nothing for them.
    for (uint64_t i = 0; i < st.reg_locs.size(); ++i) rule_xml(st, i, nullptr, false);
    xml.tag_end(tag(0x139));
    xml.tag_end(tag(0x131));
  }
  for (auto& item : fde_index_m) {
    FDE* f = item.second;
    DW_INFO_CU* unit = nullptr;
    const std::string function = function_name(f, &unit);
    xml.tag_begin(tag(0x140));
    xml.tag_value(tag(0x141), function.c_str());
    xml.tag_value(tag(0x142), static_cast<unsigned long>(f->header.id));
    xml.tag_value(tag(0x143), static_cast<unsigned long>(f->header.initial_location));
    xml.tag_value(tag(0x144), static_cast<unsigned long>(f->header.address_range));
    // The same register as in the CIE's element, but named here through the FDE's own unit when
    // there is one.
    xml.tag_value(tag(0x145), reg_name(f->cie->header.return_address_register, unit));
    xml.tag_begin(tag(0x146));
    for (const DW_FRAME_STATE& r : f->table) {
      xml.tag_begin(tag(0x147));
      xml.tag_value(tag(0x148), static_cast<unsigned long>(r.address));
      for (uint64_t i = 0; i < r.reg_locs.size(); ++i) {
        const DW_REG_LOC& rule = r.reg_locs[i];
        const DW_REG_LOC& init = f->initial_state.loc(i);
        if (rule.tp != RL_UNINIT && init.tp != RL_UNINIT && rule != init) rule_xml(r, i, unit, true);
      }
      xml.tag_end(tag(0x147));
    }
    xml.tag_end(tag(0x146));
    xml.tag_end(tag(0x140));
  }
  xml.tag_end(tag(0x101));
  return 0;
}

}  // namespace DWE
