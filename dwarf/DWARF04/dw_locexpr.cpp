// Location expressions: the table of the operations the editor understands and the five
// operations on expressions that the section models share.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_writer.h"

namespace DWE {

namespace {

// Operations with their operand kinds, in increasing code. The literal, register and
// base-register families are generated into the index below.
const DW_LOCOP kNamedOps[] = {
    {0x03, OPND_ADDR, OPND_NONE, "DW_OP_addr"},
    {0x06, OPND_NONE, OPND_NONE, "DW_OP_deref"},
    {0x08, OPND_U1, OPND_NONE, "DW_OP_const1u"},
    {0x09, OPND_S1, OPND_NONE, "DW_OP_const1s"},
    {0x0a, OPND_U2, OPND_NONE, "DW_OP_const2u"},
    {0x0b, OPND_S2, OPND_NONE, "DW_OP_const2s"},
    {0x0c, OPND_U4, OPND_NONE, "DW_OP_const4u"},
    {0x0d, OPND_S4, OPND_NONE, "DW_OP_const4s"},
    {0x0e, OPND_U8, OPND_NONE, "DW_OP_const8u"},
    {0x0f, OPND_S8, OPND_NONE, "DW_OP_const8s"},
    {0x10, OPND_ULEB, OPND_NONE, "DW_OP_constu"},
    {0x11, OPND_SLEB, OPND_NONE, "DW_OP_consts"},
    {0x12, OPND_NONE, OPND_NONE, "DW_OP_dup"},
    {0x13, OPND_NONE, OPND_NONE, "DW_OP_drop"},
    {0x14, OPND_NONE, OPND_NONE, "DW_OP_over"},
    {0x15, OPND_PICK, OPND_NONE, "DW_OP_pick"},
    {0x16, OPND_NONE, OPND_NONE, "DW_OP_swap"},
    {0x17, OPND_NONE, OPND_NONE, "DW_OP_rot"},
    {0x18, OPND_NONE, OPND_NONE, "DW_OP_xderef"},
    {0x19, OPND_NONE, OPND_NONE, "DW_OP_abs"},
    {0x1a, OPND_NONE, OPND_NONE, "DW_OP_and"},
    {0x1b, OPND_NONE, OPND_NONE, "DW_OP_div"},
    {0x1c, OPND_NONE, OPND_NONE, "DW_OP_minus"},
    {0x1d, OPND_NONE, OPND_NONE, "DW_OP_mod"},
    {0x1e, OPND_NONE, OPND_NONE, "DW_OP_mul"},
    {0x1f, OPND_NONE, OPND_NONE, "DW_OP_neg"},
    {0x20, OPND_NONE, OPND_NONE, "DW_OP_not"},
    {0x21, OPND_NONE, OPND_NONE, "DW_OP_or"},
    {0x22, OPND_NONE, OPND_NONE, "DW_OP_plus"},
    {0x23, OPND_ULEB, OPND_NONE, "DW_OP_plus_uconst"},
    {0x24, OPND_NONE, OPND_NONE, "DW_OP_shl"},
    {0x25, OPND_NONE, OPND_NONE, "DW_OP_shr"},
    {0x26, OPND_NONE, OPND_NONE, "DW_OP_shra"},
    {0x27, OPND_NONE, OPND_NONE, "DW_OP_xor"},
    {0x28, OPND_S2, OPND_NONE, "DW_OP_bra"},
    {0x29, OPND_NONE, OPND_NONE, "DW_OP_eq"},
    {0x2a, OPND_NONE, OPND_NONE, "DW_OP_ge"},
    {0x2b, OPND_NONE, OPND_NONE, "DW_OP_gt"},
    {0x2c, OPND_NONE, OPND_NONE, "DW_OP_le"},
    {0x2d, OPND_NONE, OPND_NONE, "DW_OP_lt"},
    {0x2e, OPND_NONE, OPND_NONE, "DW_OP_ne"},
    {0x2f, OPND_S2, OPND_NONE, "DW_OP_skip"},
    {0x90, OPND_ULEB, OPND_NONE, "DW_OP_regx"},
    {0x91, OPND_SLEB, OPND_NONE, "DW_OP_fbreg"},
    {0x92, OPND_ULEB, OPND_SLEB, "DW_OP_bregx"},
    {0x93, OPND_ULEB, OPND_NONE, "DW_OP_piece"},
    {0x94, OPND_SIZE, OPND_NONE, "DW_OP_deref_size"},
    {0x95, OPND_SIZE, OPND_NONE, "DW_OP_xderef_size"},
    {0x96, OPND_NONE, OPND_NONE, "DW_OP_nop"},
    {0x97, OPND_NONE, OPND_NONE, "DW_OP_push_object_address"},
    {0x98, OPND_REF2, OPND_NONE, "DW_OP_call2"},
    {0x99, OPND_REF4, OPND_NONE, "DW_OP_call4"},
    {0x9a, OPND_REF4, OPND_NONE, "DW_OP_call_ref"},
};

// Families of 32 operations: first code, operand kind, name prefix.
struct OP_FAMILY {
  uint8_t first;
  uint8_t opnd;
  const char* prefix;
};
// Three families of 32 fill exactly the 96 slots of the arrays in OP_INDEX, so a further family
// needs larger arrays.
const OP_FAMILY kFamilies[] = {{0x30, OPND_NONE, "DW_OP_lit"}, {0x50, OPND_NONE, "DW_OP_reg"}, {0x70, OPND_SLEB, "DW_OP_breg"}};

// The operation index by code: 149 records, null for codes outside the table.
struct OP_INDEX {
  // The records point into family_names and by_code points into the records, so an index must stay
  // where it was built: a copy would still refer to the original.
  DW_LOCOP family_ops[96];
  std::string family_names[96];
  const DW_LOCOP* by_code[256] = {};
  OP_INDEX() {
    for (const DW_LOCOP& op : kNamedOps) by_code[op.code] = &op;
    int k = 0;
    for (const OP_FAMILY& f : kFamilies)
      for (int i = 0; i < 32; ++i, ++k) {
        // The name has to be in place before its c_str() is taken, and must not change afterwards.
        // For code 0x75, i is 5 and k is 69, giving "DW_OP_breg5".
        family_names[k] = std::string(f.prefix) + std::to_string(i);
        family_ops[k] = DW_LOCOP{static_cast<uint8_t>(f.first + i), f.opnd, OPND_NONE, family_names[k].c_str()};
        by_code[f.first + i] = &family_ops[k];
      }
  }
};

// Built on first use and never destroyed, so records and their names stay valid until the program
// ends.
const OP_INDEX& op_index() {
  static const OP_INDEX* index = new OP_INDEX();
  return *index;
}

}  // namespace

const DW_LOCOP* DWARF_EDITOR::opnode_info(uint8_t op) { return op_index().by_code[op]; }

// Judges the code alone, not its operands. The span from 0x08 to DW_OP_nop has no gaps: named
// operations and the three families fill it.
bool DWARF_EDITOR::legal_locop(uint8_t op) const {
  if (op == DW_OP_addr || op == DW_OP_deref || (op >= 0x08 && op <= DW_OP_nop)) return true;
  return op >= DW_OP_push_object_address && op <= DW_OP_call_ref && dwarf_version_m == 3;
}

// A name from the table stays valid, but the text for an unknown code sits in one shared buffer
// that the next unknown code overwrites.
const char* DWARF_EDITOR::op_name(uint8_t op) {
  if (const DW_LOCOP* rec = opnode_info(op)) return rec->name;
  static char buffer[32];
  std::snprintf(buffer, sizeof buffer, "DW_OP_user_0x%02x", op);
  return buffer;
}

// The result points into a static string that the next call clears, so it must be used or copied
// before then.
const char* DWARF_EDITOR::expression(DATA_MAP& expr, bool hex) {
  static std::string text;
  text.clear();
  DW_READER in(expr);
  char buf[64];
  while (!in.at_end()) {
    if (in.tell() != 0) text += " ";
    const uint8_t code = in.u8();
    const DW_LOCOP* rec = opnode_info(code);
    text += op_name(code);
    // Without a record the length of the operands is unknown, so the start of the next operation
    // cannot be found and the text ends here.
    if (!rec) {
      text += " (unsupported operation)";
      break;
    }
    bool stop = false;
    for (uint8_t kind : {rec->opnd1, rec->opnd2}) {
      buf[0] = '\0';
      switch (kind) {
        case OPND_NONE: break;
        // The two modes differ in padding: address 0x1000 prints as 0x1000 with hex set and as
        // 0x00001000 otherwise.
        case OPND_ADDR: {
          uint32_t v = in.u32();
          std::snprintf(buf, sizeof buf, hex ? " 0x%" PRIx32 : " 0x%08" PRIx32, v);
          break;
        }
        case OPND_U1: case OPND_PICK: {
          unsigned v = in.u8();
          std::snprintf(buf, sizeof buf, hex ? " 0x%x" : " %u", v);
          break;
        }
        case OPND_U2: {
          unsigned v = in.u16();
          std::snprintf(buf, sizeof buf, hex ? " 0x%x" : " %u", v);
          break;
        }
        case OPND_S1: case OPND_S2: {
          // The narrow cast extends the sign: the byte 0xff prints as -1, or as 0xffffffff in hex.
          int v = kind == OPND_S1 ? static_cast<int8_t>(in.u8()) : static_cast<int16_t>(in.u16());
          if (hex)
            std::snprintf(buf, sizeof buf, " 0x%x", static_cast<unsigned>(v));
          else
            std::snprintf(buf, sizeof buf, " %d", v);
          break;
        }
        case OPND_U4: case OPND_ULEB: {
          uint64_t v = kind == OPND_U4 ? in.u32() : in.uleb();
          std::snprintf(buf, sizeof buf, hex ? " 0x%" PRIx64 : " %" PRIu64, v);
          break;
        }
        case OPND_S4: case OPND_SLEB: {
          // Widened with its sign to 64 bits, so the 4-byte value 0xfffffffe prints as -2, or as
          // 0xfffffffffffffffe in hex.
          int64_t v = kind == OPND_S4 ? static_cast<int32_t>(in.u32()) : in.sleb();
          if (hex)
            std::snprintf(buf, sizeof buf, " 0x%" PRIx64, static_cast<uint64_t>(v));
          else
            std::snprintf(buf, sizeof buf, " %" PRId64, v);
          break;
        }
        case OPND_U8: case OPND_S8:
          // The value is not shown, but its 8 bytes are stepped over so that the following
          // operations are read from the right place.
          in.skip(8);
          std::snprintf(buf, sizeof buf, kind == OPND_U8 ? " (8-bit unsigned data; not supported)"
                                                         : " (8-bit signed data; not supported)");
          break;
        case OPND_SIZE:
          in.skip(1);
          std::snprintf(buf, sizeof buf, " (deref not supported) ...");
          // Ends the text for the whole expression; operations after this one are not printed.
          stop = true;
          break;
        case OPND_REF2: {
          unsigned v = in.u16();
          std::snprintf(buf, sizeof buf, hex ? " DIE_REF(0x%x)" : " DIE_REF(%u)", v);
          break;
        }
        case OPND_REF4: {
          uint32_t v = in.u32();
          std::snprintf(buf, sizeof buf, hex ? " DIE_REF(0x%" PRIx32 ")" : " DIE_REF(%" PRIu32 ")", v);
          break;
        }
      }
      text += buf;
      if (stop) break;
    }
    if (stop) break;
  }
  return text.c_str();
}

// Appends at the end of the expression wherever its position stood. A code without a record is
// written alone and its arguments are ignored.
void DWARF_EDITOR::new_locop(DATA_MAP& expr, uint8_t op, int64_t a, int64_t b) {
  expr.seek(expr.size());
  expr.UINT8_write(op);
  const DW_LOCOP* rec = opnode_info(op);
  if (!rec) return;
  const int64_t args[2] = {a, b};
  int next = 0;
  for (uint8_t kind : {rec->opnd1, rec->opnd2}) {
    // Arguments are used up in order by the operands that exist, so a single operand takes a.
    if (kind == OPND_NONE || next > 1) continue;
    const int64_t v = args[next++];
    switch (kind) {
      case OPND_ADDR: case OPND_U4: case OPND_S4: case OPND_REF4: expr.UINT32_write(static_cast<uint32_t>(v)); break;
      case OPND_U1: case OPND_S1: case OPND_PICK: case OPND_SIZE: expr.UINT8_write(static_cast<uint8_t>(v)); break;
      case OPND_U2: case OPND_S2: case OPND_REF2: expr.UINT16_write(static_cast<uint16_t>(v)); break;
      // An 8-byte operand takes both arguments, a as the first 4 bytes written and b as the last
      // 4. The caller therefore has to pass the halves in the order the byte order of the
      // expression requires.
      case OPND_U8: case OPND_S8:
        expr.UINT32_write(static_cast<uint32_t>(v));
        expr.UINT32_write(static_cast<uint32_t>(next < 2 ? args[next++] : 0));
        break;
      case OPND_ULEB: write_uleb(expr, static_cast<uint64_t>(v)); break;
      case OPND_SLEB: write_sleb(expr, v); break;
      default: break;
    }
  }
}

// Finds the first address operand by walking the expression without writing it. *value is set only
// when one is found. The result of the walk is ignored, so an address ahead of an unknown
// operation is still found, while one behind it is not.
bool DWARF_EDITOR::block_refs_addr(uint8_t form, DATA_MAP& expr, uint32_t* offset, uint32_t* value) {
  // The offset is counted from the start of the attribute's value, so the length in front of the
  // expression is added. A leading DW_OP_addr has its operand at 1, which gives 2 for
  // DW_FORM_block1 and 5 for DW_FORM_block4; other forms add nothing.
  uint32_t prefix = 0;
  switch (form) {
    case DW_FORM_block1: prefix = 1; break;
    case DW_FORM_block2: prefix = 2; break;
    case DW_FORM_block4: prefix = 4; break;
    case DW_FORM_block: prefix = DATA_MAP::ULEB128_size(expr.size()); break;
    default: break;
  }
  *offset = 0;
  bool found = false;
  // The smaller of the two sizes keeps the walk within the bytes held in memory.
  transcode_expression(expr.mempool(), std::min(expr.size(), expr.mempoolsz()), nullptr,
                       [&](const DW_EXPR_OPERAND& o) {
                         if (o.kind == EXPR_ADDR && !found) {
                           found = true;
                           *offset = o.at + prefix;
                           *value = static_cast<uint32_t>(o.value);
                         }
                         // The visitor has to return a value; with no output map it is not written
                         // anywhere.
                         return o.value;
                       });
  return found;
}

namespace {

// How the operands of one operation are laid out, for walking and writing expressions.
enum WALK_SHAPE : uint8_t {
  W_NONE,        // no operand
  W_U1,          // 1 byte
  W_U2,          // 2 bytes
  W_U4,          // 4 bytes
  W_U8,          // 8 bytes
  W_ULEB,        // unsigned LEB128
  W_SLEB,        // signed LEB128
  W_ULEB_ULEB,   // two unsigned LEB128
  W_ULEB_SLEB,   // unsigned then signed LEB128
  W_BRANCH,      // a 2-byte branch offset
  W_ADDR,        // an address
  W_UNIT2,       // a unit offset in 2 bytes
  W_UNIT4,       // a unit offset in 4 bytes
  W_SECTION,     // a .debug_info offset
  W_SECTION_SLEB,// a .debug_info offset and a signed LEB128
  W_BLOCK,       // an unsigned LEB128 length and that many bytes
  W_NESTED,      // an unsigned LEB128 length and an expression
  W_TYPED_CONST, // a unit offset (LEB128), a 1-byte length and that many bytes
  W_ULEB_UNIT,   // an unsigned LEB128, then a unit offset (LEB128)
  W_U1_UNIT,     // 1 byte, then a unit offset (LEB128)
  W_UNIT_LEB,    // a unit offset (LEB128)
  // The operand layout is not known, which makes the walk fail.
  W_UNKNOWN
};

// Covers more codes than the named table, for instance 0xa3 or 0xf5, so an expression can be
// rewritten even where op_name has no name for an operation. An operation given a shape here needs
// no record in that table.
WALK_SHAPE walk_shape(uint8_t op) {
  if ((op >= 0x30 && op <= 0x4f) || (op >= 0x50 && op <= 0x6f)) return W_NONE;  // literals, registers
  if (op >= 0x70 && op <= 0x8f) return W_SLEB;                                     // base registers
  switch (op) {
    case 0x03: return W_ADDR;
    case 0x08: case 0x09: case 0x15: case 0x94: case 0x95: return W_U1;
    case 0x0a: case 0x0b: return W_U2;
    case 0x0c: case 0x0d: return W_U4;
    case 0x0e: case 0x0f: return W_U8;
    case 0x10: case 0x23: case 0x90: case 0x93: case 0xa1: case 0xa2: case 0xfb: case 0xfc: return W_ULEB;
    case 0x11: case 0x91: return W_SLEB;
    case 0x92: return W_ULEB_SLEB;
    case 0x9d: return W_ULEB_ULEB;
    case 0x28: case 0x2f: return W_BRANCH;
    case 0x98: return W_UNIT2;
    case 0x99: case 0xfa: return W_UNIT4;
    case 0x9a: case 0xfd: return W_SECTION;
    case 0xa0: case 0xf2: return W_SECTION_SLEB;
    case 0x9e: return W_BLOCK;
    case 0xa3: case 0xf3: return W_NESTED;
    case 0xa4: case 0xf4: return W_TYPED_CONST;
    case 0xa5: case 0xf5: return W_ULEB_UNIT;
    case 0xa6: case 0xa7: case 0xf6: return W_U1_UNIT;
    case 0xa8: case 0xa9: case 0xf7: case 0xf9: return W_UNIT_LEB;
    case 0x06: case 0x96: case 0x97: case 0x9b: case 0x9c: case 0x9f: case 0xe0: case 0xf0: return W_NONE;
    // Operations from 0x12 to 0x2e have no operand unless a case above says otherwise, as for
    // 0x15, 0x23 and 0x28.
    default: return op >= 0x12 && op <= 0x2e ? W_NONE : W_UNKNOWN;
  }
}

// Hands each address and entry reference to the visitor and writes what it returns in place of the
// value read; other operands are copied byte for byte. Without an output map it only visits.
struct TRANSCODER {
  DWARF_EDITOR::EXPR_VISIT visit;

  // Walks [in's position, end), one expression; the operand positions are counted from `base`.
  // Written anew, the expression's branches are aimed at the new places of their targets, which
  // move when operands before them change size.
  bool walk(DW_READER& in, uint32_t end, uint32_t base, DATA_MAP* out) {
    // Branch arithmetic is relative to the start of this expression, which for a nested one lies
    // in the middle of the input.
    const uint32_t in_start = in.tell();
    const uint32_t out_start = out ? out->tell() : 0;
    std::map<uint32_t, uint32_t> moved;  // operation offset as read -> as written
    struct BRANCH {
      uint32_t operand_at;  // where its operand is written
      int64_t target;       // the offset it branches to, as read
    };
    std::vector<BRANCH> branches;
    while (in.tell() < end && !in.failed()) {
      // Noted before the opcode is written, so a branch target maps to the opcode itself.
      if (out) moved[in.tell() - in_start] = out->tell() - out_start;
      const uint8_t op = in.u8();
      if (out) out->UINT8_write(op);
      // Nested walks are given the same base, so the visitor sees positions counted from the start
      // of the outermost expression.
      const uint32_t at = in.tell() - base;
      // Copying the raw bytes keeps an LEB128 number at the length it was read with, even if it
      // could be shorter.
      auto copy = [&](uint32_t from) {
        if (out && in.tell() > from) out->write(in.data() + from, in.tell() - from);
      };
      // The visitor is not called for a value that could not be read. Its answer is cut to the
      // size of the operand, which never changes for this kind.
      auto fixed = [&](uint8_t kind, unsigned size) {
        const uint64_t v = size == 2 ? in.u16() : in.u32();
        if (in.failed()) return;
        const uint64_t w = visit(DW_EXPR_OPERAND{kind, at, v});
        if (out) size == 2 ? out->UINT16_write(static_cast<uint16_t>(w)) : out->UINT32_write(static_cast<uint32_t>(w));
      };
      // This is where an expression can change size: a reference going from 0x7f to 0x80 grows
      // from one byte to two, and everything behind it moves.
      auto unit_leb = [&]() {
        const uint32_t where = in.tell() - base;
        const uint64_t v = in.uleb();
        if (in.failed()) return;
        const uint64_t w = visit(DW_EXPR_OPERAND{EXPR_UNIT_REF_LEB, where, v});
        if (out) write_uleb(*out, w);
      };
      const uint32_t from = in.tell();
      switch (walk_shape(op)) {
        case W_NONE: break;
        case W_U1: in.skip(1); copy(from); break;
        case W_U2: in.skip(2); copy(from); break;
        case W_U4: in.skip(4); copy(from); break;
        case W_U8: in.skip(8); copy(from); break;
        case W_ULEB: in.uleb(); copy(from); break;
        case W_SLEB: in.sleb(); copy(from); break;
        case W_ULEB_ULEB: in.uleb(); in.uleb(); copy(from); break;
        case W_ULEB_SLEB: in.uleb(); in.sleb(); copy(from); break;
        case W_BRANCH: {
          const int16_t skip = static_cast<int16_t>(in.u16());
          if (in.failed() || !out) break;
          // The offset counts from the end of the 2-byte operand. For an operation at 4 the
          // operand ends at 7, so a skip of -7 targets 0.
          branches.push_back(BRANCH{out->tell(), static_cast<int64_t>(in.tell() - in_start) + skip});
          // Holds the two bytes until the loop below knows where the target went; a forward target
          // is not written yet.
          out->UINT16_write(static_cast<uint16_t>(skip));
          break;
        }
        case W_ADDR: fixed(EXPR_ADDR, 4); break;
        case W_UNIT2: fixed(EXPR_UNIT_REF, 2); break;
        case W_UNIT4: fixed(EXPR_UNIT_REF, 4); break;
        case W_SECTION: fixed(EXPR_SECTION_REF, 4); break;
        case W_SECTION_SLEB: {
          fixed(EXPR_SECTION_REF, 4);
          const uint32_t rest = in.tell();
          in.sleb();
          copy(rest);
          break;
        }
        case W_BLOCK: in.skip(in.uleb()); copy(from); break;
        case W_NESTED: {
          const uint64_t n = in.uleb();
          const uint32_t start = in.tell();
          // Has to precede the cast below: a length that does not fit in the input would otherwise
          // be cut to 32 bits and give a wrong end.
          if (!in.fits(n)) return false;
          // The nested expression is written into a map of its own because its length goes in
          // front of it and is only known once its references are rewritten. Its branches are also
          // settled there, against its own operations.
          DATA_MAP nested;
          if (out) nested.set_endian(out->get_endian());
          if (!walk(in, start + static_cast<uint32_t>(n), base, out ? &nested : nullptr)) return false;
          if (out) {
            write_uleb(*out, nested.size());
            if (nested.size()) out->write(nested.mempool(), nested.size());
          }
          break;
        }
        case W_TYPED_CONST: {
          unit_leb();
          // The reference has been written by unit_leb, so copying starts after it and takes only
          // the length byte and the constant.
          const uint32_t rest = in.tell();
          in.skip(in.u8());
          copy(rest);
          break;
        }
        case W_ULEB_UNIT: {
          in.uleb();
          // Copied before unit_leb runs, which keeps the operands in order and the reference out
          // of the raw copy.
          copy(from);
          unit_leb();
          break;
        }
        case W_U1_UNIT: {
          in.skip(1);
          copy(from);
          unit_leb();
          break;
        }
        case W_UNIT_LEB: unit_leb(); break;
        // The next operation cannot be located. The output may already hold the operations before
        // this one, so on false a caller must not use it.
        case W_UNKNOWN: return false;
      }
    }
    if (in.failed()) return false;
    if (!out) return true;
    // Enters the end of the expression as a target, since a branch may go there although no
    // operation starts at it.
    moved[in.tell() - in_start] = out->tell() - out_start;
    // A branch goes to the start of an operation or to the end of its expression; one that goes
    // anywhere else has no place in the expression written.
    const uint32_t written_end = out->tell();
    for (const BRANCH& b : branches) {
      // A negative target is refused before the cast, which would turn it into a large offset.
      auto it = b.target < 0 ? moved.end() : moved.find(static_cast<uint32_t>(b.target));
      if (it == moved.end()) return false;
      // Measured again from the end of the operand as written: an operand at 10 with its target
      // now at 20 gets 20 - 12 = 8.
      const int64_t skip = static_cast<int64_t>(it->second) - (b.operand_at + 2 - out_start);
      // Rewritten references can push a target out of reach of the signed 2-byte operand, and then
      // the expression cannot be written.
      if (skip < INT16_MIN || skip > INT16_MAX) return false;
      out->seek(b.operand_at);
      out->UINT16_write(static_cast<uint16_t>(static_cast<int16_t>(skip)));
    }
    // Patching moved the position back, so it is returned to the end for whatever is written next.
    out->seek(written_end);
    return true;
  }
};

}  // namespace

// With an output map, the input is read in that map's byte order, so both must agree; otherwise
// the editor's order is used. The result is false for an unknown operation, for operands cut
// short, and for a branch that cannot be aimed again.
bool DWARF_EDITOR::transcode_expression(const uint8_t* bytes, uint32_t size, DATA_MAP* out, const EXPR_VISIT& visit) {
  DW_READER in(bytes, size, out ? out->get_endian() : (is_big_endian() ? DATA_MAP::BIG : DATA_MAP::LITTLE));
  TRANSCODER t{visit};
  return t.walk(in, size, 0, out);
}

}  // namespace DWE
