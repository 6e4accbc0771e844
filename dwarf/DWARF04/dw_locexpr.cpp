// Location expressions: the table of the operations the editor understands and the five
// operations on expressions that the section models share.
#include <cinttypes>
#include <cstdio>
#include <string>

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
const OP_FAMILY kFamilies[] = {{0x30, OPND_NONE, "DW_OP_lit"}, {0x50, OPND_NONE, "DW_OP_reg"}, {0x70, OPND_SLEB, "DW_OP_breg"}};

// The operation index by code: 149 records, null for codes outside the table.
struct OP_INDEX {
  DW_LOCOP family_ops[96];
  std::string family_names[96];
  const DW_LOCOP* by_code[256] = {};
  OP_INDEX() {
    for (const DW_LOCOP& op : kNamedOps) by_code[op.code] = &op;
    int k = 0;
    for (const OP_FAMILY& f : kFamilies)
      for (int i = 0; i < 32; ++i, ++k) {
        family_names[k] = std::string(f.prefix) + std::to_string(i);
        family_ops[k] = DW_LOCOP{static_cast<uint8_t>(f.first + i), f.opnd, OPND_NONE, family_names[k].c_str()};
        by_code[f.first + i] = &family_ops[k];
      }
  }
};

const OP_INDEX& op_index() {
  static const OP_INDEX* index = new OP_INDEX();
  return *index;
}

// Size of an operand of fixed width; 0 for LEB128 operands and none.
unsigned fixed_size(uint8_t kind) {
  switch (kind) {
    case OPND_U1: case OPND_S1: case OPND_PICK: case OPND_SIZE: return 1;
    case OPND_U2: case OPND_S2: case OPND_REF2: return 2;
    case OPND_ADDR: case OPND_U4: case OPND_S4: case OPND_REF4: return 4;
    case OPND_U8: case OPND_S8: return 8;
    default: return 0;
  }
}

// Skips one operand; false when it does not fit.
bool skip_operand(DW_READER& in, uint8_t kind) {
  if (kind == OPND_ULEB) return in.uleb(), !in.failed();
  if (kind == OPND_SLEB) return in.sleb(), !in.failed();
  return in.skip(fixed_size(kind));
}

}  // namespace

const DW_LOCOP* DWARF_EDITOR::opnode_info(uint8_t op) { return op_index().by_code[op]; }

bool DWARF_EDITOR::legal_locop(uint8_t op) const {
  if (op == DW_OP_addr || op == DW_OP_deref || (op >= 0x08 && op <= DW_OP_nop)) return true;
  return op >= DW_OP_push_object_address && op <= DW_OP_call_ref && dwarf_version_m == 3;
}

const char* DWARF_EDITOR::op_name(uint8_t op) {
  if (const DW_LOCOP* rec = opnode_info(op)) return rec->name;
  static char buffer[32];
  std::snprintf(buffer, sizeof buffer, "DW_OP_user_0x%02x", op);
  return buffer;
}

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
    if (!rec) {
      text += " (unsupported operation)";
      break;
    }
    bool stop = false;
    for (uint8_t kind : {rec->opnd1, rec->opnd2}) {
      buf[0] = '\0';
      switch (kind) {
        case OPND_NONE: break;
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
          int64_t v = kind == OPND_S4 ? static_cast<int32_t>(in.u32()) : in.sleb();
          if (hex)
            std::snprintf(buf, sizeof buf, " 0x%" PRIx64, static_cast<uint64_t>(v));
          else
            std::snprintf(buf, sizeof buf, " %" PRId64, v);
          break;
        }
        case OPND_U8: case OPND_S8:
          in.skip(8);
          std::snprintf(buf, sizeof buf, kind == OPND_U8 ? " (8-bit unsigned data; not supported)"
                                                         : " (8-bit signed data; not supported)");
          break;
        case OPND_SIZE:
          in.skip(1);
          std::snprintf(buf, sizeof buf, " (deref not supported) ...");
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

void DWARF_EDITOR::new_locop(DATA_MAP& expr, uint8_t op, int64_t a, int64_t b) {
  expr.seek(expr.size());
  expr.UINT8_write(op);
  const DW_LOCOP* rec = opnode_info(op);
  if (!rec) return;
  const int64_t args[2] = {a, b};
  int next = 0;
  for (uint8_t kind : {rec->opnd1, rec->opnd2}) {
    if (kind == OPND_NONE || next > 1) continue;
    const int64_t v = args[next++];
    switch (kind) {
      case OPND_ADDR: case OPND_U4: case OPND_S4: case OPND_REF4: expr.UINT32_write(static_cast<uint32_t>(v)); break;
      case OPND_U1: case OPND_S1: case OPND_PICK: case OPND_SIZE: expr.UINT8_write(static_cast<uint8_t>(v)); break;
      case OPND_U2: case OPND_S2: case OPND_REF2: expr.UINT16_write(static_cast<uint16_t>(v)); break;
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

bool DWARF_EDITOR::block_refs_addr(uint8_t form, DATA_MAP& expr, uint32_t* offset, uint32_t* value) {
  uint32_t prefix = 0;
  switch (form) {
    case DW_FORM_block1: prefix = 1; break;
    case DW_FORM_block2: prefix = 2; break;
    case DW_FORM_block4: prefix = 4; break;
    case DW_FORM_block: prefix = DATA_MAP::ULEB128_size(expr.size()); break;
    default: break;
  }
  *offset = 0;
  DW_READER in(expr);
  while (!in.at_end()) {
    const DW_LOCOP* rec = opnode_info(in.u8());
    if (!rec) return false;
    for (uint8_t kind : {rec->opnd1, rec->opnd2}) {
      if (kind == OPND_ADDR || kind == OPND_REF4) {
        const uint32_t at = in.tell();
        const uint32_t v = in.u32();
        if (in.failed()) return false;
        *offset = at + prefix;
        *value = v;
        return true;
      }
      if (!skip_operand(in, kind)) return false;
    }
  }
  return false;
}

}  // namespace DWE
