/*
 * Reads the entries of a DWARF info section into a tree of nodes with typed attributes, lets
 * callers edit and check that tree, and writes it back or dumps it as text or XML. Reading goes
 * down from read_entry(), which finds the abbreviation for an entry, has each attribute decode its
 * own value and then recurses into the children. Writing takes three passes in a fixed order:
 * build_abbrevs() sorts attributes and sets codes, assign_offsets() places entries by the sizes
 * these give, and write() puts out the bytes and stops if a position differs. Nodes, blocks, texts
 * and relocation copies all take their memory from the owning DEBUG_INFO, so nothing here frees
 * them singly.
 */
#include "winbuild/dwarf2/dw_die.h"

#include <cstring>
#include <new>
#include <string>

#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/dwarf2/abbrev_table.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// Deeper nesting than this is not read (the readers and writers recurse by depth).
const int kMaxDepth = 1000;

// These index xtags, so a new tag needs a place here before X_COUNT and an assign() in
// make_tags().
enum { X_DIE, X_TAG, X_ATTRIBUTE, X_TYPE, X_FORM, X_VALUE, X_ADDR_CLASS, X_ADDR, X_CONST, X_STRING, X_REF,
       X_FLAG, X_BLOCK, X_TYPE_REF, X_COUNT };
XMLTAG xtags[X_COUNT];
bool xtags_made = false;

// Fills the tag table on the first call and does nothing afterwards. Each tag points at its parent
// inside the same static array, which gives the nesting: an attribute lies in a die, a value in an
// attribute.
void make_tags() {
  if (xtags_made) return;
  xtags_made = true;
  XMLTAG* unit = DEBUG_INFO::unit_tag();
  xtags[X_DIE].assign("die", "DWARF debugging information entry (DIE)", unit);
  xtags[X_TAG].assign("tag", "Tag name", &xtags[X_DIE]);
  xtags[X_ATTRIBUTE].assign("attribute", "Attribute of a DWARF DIE", &xtags[X_DIE]);
  xtags[X_TYPE].assign("type", "Attribute type", &xtags[X_ATTRIBUTE]);
  xtags[X_FORM].assign("form", "Attribute form", &xtags[X_ATTRIBUTE]);
  xtags[X_VALUE].assign("value", "Attribute value", &xtags[X_ATTRIBUTE]);
  xtags[X_ADDR_CLASS].assign("addr_class", "Address class", &xtags[X_VALUE]);
  xtags[X_ADDR].assign("addr", "Machine address", &xtags[X_VALUE]);
  xtags[X_CONST].assign("const", "Constant", &xtags[X_VALUE]);
  xtags[X_STRING].assign("string", "String", &xtags[X_VALUE]);
  xtags[X_REF].assign("ref", "Reference", &xtags[X_VALUE]);
  xtags[X_FLAG].assign("flag", "Flag", &xtags[X_VALUE]);
  xtags[X_BLOCK].assign("block", "Data block", &xtags[X_VALUE]);
  xtags[X_TYPE_REF].assign("type_ref", "Type reference", &xtags[X_VALUE]);
}

void indent_by(FILE* fp, int indent) {
  for (int i = 0; i < indent; ++i) std::fputs("   ", fp);
}

}  // namespace

// Answers false, meaning little-endian, as soon as one link of the chain from attribute to file is
// missing.
bool DW_DIE_ATTR::big_endian() const { return entry && entry->info && entry->info->file && entry->info->file->big_endian(); }

// The list receives pointers into the static table, not copies. The tags are built first, so a
// schema can be listed before any entry has been dumped.
void register_die_xml_tags(XMLTAG_LIST& list) {
  make_tags();
  for (XMLTAG& t : xtags) list.push_back(&t);
}

// ---- attributes ---------------------------------------------------------------------------

const char* DW_DIE_ATTR::text() const {
  // For an inline string the value is no number but a pointer to text held in memory, put there by
  // read() or add_attribute().
  if (form == DW_FORM_string) return value ? reinterpret_cast<const char*>(static_cast<uintptr_t>(value)) : "";
  if (form != DW_FORM_strp) return "";
  // An offset into the file's string section, which this library keeps as it is.
  COFF_SECTION* str = entry && entry->info && entry->info->file ? entry->info->file->section_named(".debug_str") : nullptr;
  if (!str || value >= str->data_size()) return "";
  const char* base = reinterpret_cast<const char*>(str->raw_data());
  // The search for the NUL is bounded by what is left of the section, so a text without an end
  // gives an empty string instead of running past the data.
  const void* nul = std::memchr(base + value, 0, str->data_size() - value);
  return nul ? base + value : "";
}

// Takes the start of the attribute's value and moves it to the four address bytes a relocation
// applies to. In a block only a leading DW_OP_addr counts. With DW_FORM_block1 at 0x20 the length
// is at 0x20, the operation at 0x21 and the address at 0x22, hence 2. On false the offset is left
// as it was.
bool DW_DIE_ATTR::address_offset(uint32_t* offset) {
  if (attribute == DW_AT_stmt_list || form == DW_FORM_addr || form == DW_FORM_ref_addr) return true;
  DW_BLOCK* b = block();
  if (!b || b->length == 0 || b->data[0] != DW_OP_addr) return false;
  switch (form) {
    case DW_FORM_block1: *offset += 2; break;
    case DW_FORM_block2: *offset += 3; break;
    case DW_FORM_block4: *offset += 5; break;
    // The length prefix varies here: a length of 5 takes one byte, so the address starts 2 bytes
    // in.
    default: *offset += static_cast<uint32_t>(uleb128_size(b->length)) + 1; break;
  }
  return true;
}

// Decodes one value from the section's current position and leaves the position behind it, where
// the next attribute begins. The relocation is looked up last, because its place in a block
// depends on the decoded form and contents.
void DW_DIE_ATTR::read(COFF_SECTION* s, const ABBREV_ATTR* spec) {
  attribute = spec->attribute;
  form = spec->form;
  // The indirect form names the real one in front of the value (repeated indirection is read through).
  for (int i = 0; form == DW_FORM_indirect && i < 8; ++i) form = static_cast<uint8_t>(s->read_uleb128());
  // Taken after any indirect form code, so that it marks the value itself, which is what
  // address_offset() counts from.
  uint32_t start = static_cast<uint32_t>(s->tell());
  DEBUG_INFO* info = entry->info;
  switch (form) {
    case DW_FORM_addr: case DW_FORM_data4: case DW_FORM_ref_addr: case DW_FORM_ref4: case DW_FORM_strp:
      value = s->read_u32();
      break;
    case DW_FORM_data2: case DW_FORM_ref2: value = s->read_u16(); break;
    case DW_FORM_data1: case DW_FORM_ref1: case DW_FORM_flag: value = s->read_u8(); break;
    // Kept as the 32-bit pattern without widening the sign: -1 is held as 0xFFFFFFFF, with the
    // upper half of value zero.
    case DW_FORM_sdata: value = static_cast<uint32_t>(s->read_sleb128()); break;
    case DW_FORM_udata: case DW_FORM_ref_udata: value = s->read_uleb128(); break;
    case DW_FORM_data8: case DW_FORM_ref8: {
      // read_u32() handles the byte order within each half, so only the order of the halves is
      // left to settle. Halves read as 1 and then 2 give 0x0000000100000002 on big-endian and
      // 0x0000000200000001 on little-endian.
      uint64_t a = s->read_u32(), b = s->read_u32();
      value = s->big_endian() ? (a << 32) | b : (b << 32) | a;
      break;
    }
    case DW_FORM_string: {
      size_t len;
      const char* t = s->read_text(&len);
      set_pointer(info->copy_text(t, len));
      break;
    }
    case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: case DW_FORM_block: {
      uint32_t len = form == DW_FORM_block1 ? s->read_u8()
                     : form == DW_FORM_block2 ? s->read_u16()
                     : form == DW_FORM_block4 ? s->read_u32()
                                              : s->read_uleb128();
      // The position is compared first because the subtraction is unsigned and would wrap to a
      // huge count if it stood past the end.
      size_t avail = s->tell() < s->data_size() ? s->data_size() - s->tell() : 0;
      // An overlong block is reported and cut to the bytes present: a length of 100 with 10 bytes
      // left becomes 10.
      if (len > avail) {
        umsg()->apperror("block of %u bytes runs past the end of %s", len, s->section_name());
        len = static_cast<uint32_t>(avail);
      }
      DW_BLOCK* b = static_cast<DW_BLOCK*>(info->alloc(sizeof(DW_BLOCK)));
      b->length = len;
      // An empty block still asks for one byte, so the allocator is never called with a size of
      // zero.
      b->data = static_cast<uint8_t*>(info->alloc(len ? len : 1));
      s->read_bytes(b->data, len);
      set_pointer(b);
      break;
    }
    default:
      // The length of an unknown form cannot be told, so its bytes are not skipped and the
      // position stays where the value begins.
      umsg()->apperror("unsupported attribute form 0x%x", form);
      value = 0;
      return;
  }
  uint32_t off = start;
  if (address_offset(&off)) {
    // The entry keeps its own copy of the relocation, since write() later changes its address.
    COFF_RELOC* r = s->find_reloc(off, R_RELLONG);
    if (r) reloc = entry->copy_reloc(r);
  }
}

// For forms that have bytes in the file, this must agree exactly with what write() puts out:
// assign_offsets() adds these sizes up, and one byte of difference makes the position check in
// DW_DIE::write() fail.
uint32_t DW_DIE_ATTR::size() {
  switch (form) {
    case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: case DW_FORM_block: {
      uint32_t len = block() ? block()->length : 0;
      if (form == DW_FORM_block1) return len + 1;
      if (form == DW_FORM_block2) return len + 2;
      if (form == DW_FORM_block4) return len + 4;
      // The prefix grows with the length: a block of 127 bytes takes 128 in all, one of 128 bytes
      // takes 130.
      return len + static_cast<uint32_t>(uleb128_size(len));
    }
    case DW_FORM_data2: case DW_FORM_ref2: return 2;
    case DW_FORM_data8: case DW_FORM_ref8: return 8;
    case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1: return 1;
    // The extra byte is the terminating NUL.
    case DW_FORM_string: return static_cast<uint32_t>(std::strlen(text())) + 1;
    case DW_FORM_sdata: return static_cast<uint32_t>(sleb128_size(sdata()));
    case DW_FORM_udata: case DW_FORM_ref_udata: return static_cast<uint32_t>(uleb128_size(number()));
    case DW_FORM_addr: case DW_FORM_data4: case DW_FORM_ref_addr: case DW_FORM_ref4: case DW_FORM_strp:
    case DW_FORM_type_ref: case DW_FORM_die_ref: case DW_FORM_mfunc_ref: case DW_FORM_symbol_ref:
      return 4;
    default:
      umsg()->die("DW_DIE_ATTR::size", "Unsupported form %08x", form);
      return 0;
  }
}

// Mirrors read() form by form. With with_relocs set, it also adds a relocation to the section for
// a value that holds an address or an absolute reference.
void DW_DIE_ATTR::write(COFF_SECTION* s, bool with_relocs) {
  uint32_t start = static_cast<uint32_t>(s->tell());
  switch (form) {
    case DW_FORM_addr: case DW_FORM_data4: case DW_FORM_ref4: case DW_FORM_ref_addr: case DW_FORM_strp:
      s->write_u32(number());
      break;
    case DW_FORM_data2: case DW_FORM_ref2: s->write_u16(static_cast<uint16_t>(value)); break;
    case DW_FORM_data1: case DW_FORM_flag: case DW_FORM_ref1: s->write_u8(static_cast<uint8_t>(value)); break;
    case DW_FORM_sdata: s->write_sleb128(sdata()); break;
    case DW_FORM_udata: case DW_FORM_ref_udata: s->write_uleb128(number()); break;
    case DW_FORM_data8: case DW_FORM_ref8:
      // The high half goes first on big-endian, matching the way read() joins the two words.
      s->write_u32(static_cast<uint32_t>(s->big_endian() ? value >> 32 : value));
      s->write_u32(static_cast<uint32_t>(s->big_endian() ? value : value >> 32));
      break;
    case DW_FORM_string: s->write_string(text()); break;
    case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: case DW_FORM_block: {
      DW_BLOCK* b = block();
      uint32_t len = b ? b->length : 0;
      if (form == DW_FORM_block1)
        s->write_u8(static_cast<uint8_t>(len));
      else if (form == DW_FORM_block2)
        s->write_u16(static_cast<uint16_t>(len));
      else if (form == DW_FORM_block4)
        s->write_u32(len);
      else
        s->write_uleb128(len);
      if (len) s->write_bytes(b->data, len);
      break;
    }
    default:
      break;  // the in-memory forms have no bytes
  }
  // An absolute reference is an offset into the section, which has to be adjusted when sections
  // are combined, so it gets a relocation even if none was read or attached. It stays on the
  // attribute, and a second write reuses it.
  if (form == DW_FORM_ref_addr && with_relocs && !reloc) {
    COFF_RELOC r;
    r.type = R_RELLONG;
    reloc = entry->copy_reloc(&r);
  }
  uint32_t off = start;
  if (with_relocs && reloc && address_offset(&off)) {
    // The address is set anew because the value may now lie elsewhere than where it was read. The
    // section gets a copy of its own.
    reloc->vaddr = off;
    s->new_reloc()->copy_reloc(reloc);
  }
}

// Appends one operation to a block attribute. The operand is a, encoded as the operation demands;
// b is used only by DW_OP_bregx, as the offset that follows the register number. A register
// operation takes neither.
void DW_DIE_ATTR::add_data(uint8_t op, uint32_t a, int32_t b) {
  if (!is_block()) {
    umsg()->apperror("Attempting to add data to a %s attribute, which does not have a DW_FORM_block form",
                     dw_at_name(attribute));
    return;
  }
  // Large enough for the longest case, DW_OP_bregx: one operation byte and two LEB128 numbers of
  // at most 5 bytes each, 11 in all.
  uint8_t bytes[16];
  size_t n = 0;
  bytes[n++] = op;
  bool big = big_endian();
  if (op == DW_OP_addr) {
    write_u32(bytes + n, a, big);
    n += 4;
  } else if (op == DW_OP_constu || op == DW_OP_plus_uconst || op == DW_OP_regx) {
    n += encode_uleb128(bytes + n, a);
  } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
  } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
    n += encode_sleb128(bytes + n, static_cast<int32_t>(a));
  } else if (op == DW_OP_bregx) {
    n += encode_uleb128(bytes + n, a);
    n += encode_sleb128(bytes + n, b);
  } else {
    umsg()->die("DW_DIE_ATTR::add_data", "unsupported operation 0x%x", op);
    return;
  }
  DW_BLOCK* blk = block();
  // An attribute made by add_attribute() has no block yet, so the first operation creates it.
  if (!blk) {
    blk = static_cast<DW_BLOCK*>(entry->info->alloc(sizeof(DW_BLOCK)));
    set_pointer(blk);
  }
  // Growing means taking a larger piece and copying, as the old one cannot be extended. A 5-byte
  // DW_OP_addr block followed by DW_OP_plus_uconst 8 becomes 7 bytes. The old piece stays with the
  // DEBUG_INFO.
  uint8_t* grown = static_cast<uint8_t*>(entry->info->alloc(blk->length + n));
  if (blk->length) std::memcpy(grown, blk->data, blk->length);
  std::memcpy(grown + blk->length, bytes, n);
  blk->data = grown;
  blk->length += static_cast<uint32_t>(n);
}

// Reduces a location expression to one number, with a single running result in place of a stack.
// DW_OP_plus_uconst adds to it, while the other supported operations replace it. From a start of
// 0x100, DW_OP_plus_uconst 8 gives 0x108. Without a block the start comes back unchanged.
uint32_t DW_DIE_ATTR::loc_expr(uint32_t start) {
  uint32_t result = start;
  DW_BLOCK* b = block();
  if (!b) return result;
  bool big = big_endian();
  const uint8_t* p = b->data;
  const uint8_t* end = b->data + b->length;
  while (p < end) {
    uint8_t op = *p++;
    uint32_t v;
    if (op == DW_OP_addr) {
      // An address cut short by the end of the block ends the evaluation with the result so far.
      if (end - p < 4) break;
      result = read_u32(p, big);
      p += 4;
    } else if (op == DW_OP_constu || op == DW_OP_regx) {
      p += decode_uleb128(p, end, &v);
      result = v;
    } else if (op == DW_OP_plus_uconst) {
      p += decode_uleb128(p, end, &v);
      result += v;
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      result = op - DW_OP_reg0;
    } else {
      umsg()->die("DW_DIE_ATTR::loc_expr", "unsupported operation 0x%x", op);
      break;
    }
  }
  return result;
}

// Describes only the first operation of a block. The text lies in a static buffer that the next
// call overwrites, so it must be used or copied before then. A missing or empty block gives an
// empty text.
const char* DW_DIE_ATTR::op_text(const DW_BLOCK* b, bool big) {
  static char buf[64];
  buf[0] = '\0';
  if (!b || b->length == 0) return buf;
  const uint8_t* p = b->data + 1;
  const uint8_t* end = b->data + b->length;
  uint8_t op = b->data[0];
  uint32_t u = 0, u2 = 0;
  int32_t s = 0;
  if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
    std::snprintf(buf, sizeof buf, "DW_OP_reg%d", op - DW_OP_reg0);
  } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
    decode_sleb128(p, end, &s);
    std::snprintf(buf, sizeof buf, "DW_OP_breg%d 0x%08lx", op - DW_OP_breg0, static_cast<unsigned long>(static_cast<uint32_t>(s)));
  } else if (op == DW_OP_addr) {
    // A short address is filled up with zero bytes rather than read past the block: on
    // little-endian the two bytes 34 12 print as 0x00001234.
    uint8_t w[4] = {};
    std::memcpy(w, p, end - p < 4 ? static_cast<size_t>(end - p) : 4);
    std::snprintf(buf, sizeof buf, "DW_OP_addr 0x%08lx", static_cast<unsigned long>(read_u32(w, big)));
  } else if (op == DW_OP_constu || op == DW_OP_plus_uconst || op == DW_OP_regx) {
    decode_uleb128(p, end, &u);
    const char* name = op == DW_OP_constu ? "DW_OP_plus_constu" : op == DW_OP_plus_uconst ? "DW_OP_plus_uconst" : "DW_OP_plus_regx";
    std::snprintf(buf, sizeof buf, "%s 0x%08lx", name, static_cast<unsigned long>(u));
  } else if (op == DW_OP_bregx) {
    p += decode_uleb128(p, end, &u2);
    decode_sleb128(p, end, &s);
    std::snprintf(buf, sizeof buf, "DW_OP_plus_bregx 0x%08lx 0x%08lx", static_cast<unsigned long>(u2),
                  static_cast<unsigned long>(static_cast<uint32_t>(s)));
  } else {
    std::snprintf(buf, sizeof buf, "DW_OP_0x%02x", op);
  }
  return buf;
}

void DW_DIE_ATTR::print(FILE* fp, int indent) {
  indent_by(fp, indent);
  std::fprintf(fp, " %s ", dw_at_name(attribute));
  // An address class is shown by name whatever its form, so it is handled before the form is
  // looked at.
  if (attribute == DW_AT_address_class) {
    std::fprintf(fp, "%s\n", dw_ac_name(number()));
    return;
  }
  indent_by(fp, indent);
  switch (form) {
    case DW_FORM_addr: std::fprintf(fp, "0x%04lx", static_cast<unsigned long>(number())); break;
    case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: case DW_FORM_block:
      std::fprintf(fp, " { %s }", op_text(block(), big_endian()));
      break;
    case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_sdata: case DW_FORM_udata:
      std::fprintf(fp, "0x%x", number());
      break;
    case DW_FORM_data8: std::fputs("DW_FORM_data8 not supported", fp); break;
    case DW_FORM_string: case DW_FORM_strp: std::fprintf(fp, "%s", text()); break;
    case DW_FORM_flag: std::fputs(value ? "true" : "false", fp); break;
    case DW_FORM_ref_addr: case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref_udata:
      std::fprintf(fp, "[%08x]", number());
      break;
    case DW_FORM_ref8: std::fputs("DW_FORM_ref8 not supported", fp); break;
    case DW_FORM_type_ref: std::fputs(type_ref() ? to_text(type_ref(), false) : "NULL", fp); break;
    // The remaining in-memory references print no value, only the line end.
    default: break;
  }
  std::fputc('\n', fp);
}

void DW_DIE_ATTR::xml(XMLGEN& x) {
  // The dump may run without register_die_xml_tags() having been called, so the tags are made sure
  // of here.
  make_tags();
  x.tag_begin(xtags[X_ATTRIBUTE]);
  x.tag_value(xtags[X_TYPE], dw_at_name(attribute));
  x.tag_value(xtags[X_FORM], dw_form_name(form));
  x.tag_begin(xtags[X_VALUE]);
  if (attribute == DW_AT_address_class) {
    x.tag_value(xtags[X_ADDR_CLASS], dw_ac_name(number()));
  } else {
    switch (form) {
      case DW_FORM_addr: x.tag_value(xtags[X_ADDR], static_cast<unsigned long>(number())); break;
      case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: case DW_FORM_block:
        x.tag_value(xtags[X_BLOCK], op_text(block(), big_endian()));
        break;
      case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_sdata: case DW_FORM_udata:
        x.tag_value(xtags[X_CONST], static_cast<unsigned long>(number()));
        break;
      case DW_FORM_string: case DW_FORM_strp: x.tag_value(xtags[X_STRING], text()); break;
      case DW_FORM_flag: x.tag_bflag(xtags[X_FLAG], value != 0); break;
      case DW_FORM_ref_addr: case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref_udata:
        x.tag_empty_ref(xtags[X_REF], static_cast<unsigned long>(number()));
        break;
      case DW_FORM_type_ref: x.tag_value(xtags[X_TYPE_REF], type_ref() ? to_text(type_ref(), false) : "NULL"); break;
      // An unsupported form is reported, but control still reaches the closing tags below, which
      // keeps the output well nested.
      default: umsg()->apperror("unsupported attribute form"); break;
    }
  }
  x.tag_end(xtags[X_VALUE]);
  x.tag_end(xtags[X_ATTRIBUTE]);
}

// ---- entries ------------------------------------------------------------------------------

namespace {
// Orders attributes by code alone, ignoring form and value. attach_reloc() relies on this to
// search with a key that has nothing but a code.
int attr_cmp(const void* a, const void* b) {
  uint16_t x = static_cast<const DW_DIE_ATTR*>(a)->attribute;
  uint16_t y = static_cast<const DW_DIE_ATTR*>(b)->attribute;
  return x < y ? -1 : (x > y ? 1 : 0);
}
}  // namespace

DW_DIE::DW_DIE(DEBUG_INFO* i) : info(i), attrs(nullptr) { attrs.set_cmp_func(attr_cmp); }

// Builds the entry in memory of the DEBUG_INFO and adds it to that object's list of entries, but
// not to the tree; the caller links it with add_child(). Entries that are never linked, or are
// removed later, stay in the list.
DW_DIE* DW_DIE::create(DEBUG_INFO* info, uint16_t tag) {
  DW_DIE* d = new (info->alloc(sizeof(DW_DIE))) DW_DIE(info);
  d->tag = tag;
  info->entries.push_back(d);
  return d;
}

// The copy is independent of the source, which may belong to a section or be a local object.
COFF_RELOC* DW_DIE::copy_reloc(const COFF_RELOC* from) {
  COFF_RELOC* r = new (info->alloc(sizeof(COFF_RELOC))) COFF_RELOC();
  r->copy_reloc(from);
  return r;
}

// Reads one entry with its whole subtree. The depth is the number of ancestors above the call and
// bounds the recursion.
void DW_DIE::read_entry(COFF_SECTION* s, ABBREV_TABLE* abbrevs, int depth) {
  if (!info) umsg()->die("DW_DIE::read", "missing DEBUG_INFO object");
  // The count on entry is compared at the end, so errors from this entry or its descendants stop
  // the run, while earlier ones do not.
  int32_t errors = umsg()->get_error_count();
  die_offset = static_cast<uint32_t>(s->tell());
  info->register_die(this, die_offset);
  abbrev_code = static_cast<uint16_t>(s->read_uleb128());
  // Code 0 is the mark that ends a list of children. It has no tag or attributes, so it returns
  // before the checks.
  if (abbrev_code == 0) return;
  ABBREV_DECL* decl = abbrevs->find_decl(abbrev_code);
  if (!decl) {
    umsg()->apperror("cannot find abbreviation table entry for code 0x%x", abbrev_code);
    tag = 0;
  } else {
    tag = decl->tag;
    if (tag == DW_TAG_subprogram) {
      // The RM_OBJ and RM_RANGE relocations sit at the first byte of a subprogram entry, not at an
      // attribute, so they are fetched by the entry's offset and kept for write().
      COFF_RELOC* obj = s->find_reloc(die_offset, RM_OBJ);
      COFF_RELOC* range = s->find_reloc(die_offset, RM_RANGE);
      if (obj || range) {
        // The memory is raw, so both members are set even when only one relocation was found.
        range_relocs = static_cast<DW_RANGE_RELOCS*>(info->alloc(sizeof(DW_RANGE_RELOCS)));
        range_relocs->obj = obj ? copy_reloc(obj) : nullptr;
        range_relocs->range = range ? copy_reloc(range) : nullptr;
      }
    }
    // The values carry no labels in the section: their order and forms come from the declaration
    // alone, so this list must be followed exactly.
    for (SLIST::NODE* a = decl->attrs.begin(); a; a = a->next) {
      DW_DIE_ATTR* attr = new (info->alloc(sizeof(DW_DIE_ATTR))) DW_DIE_ATTR(this);
      attr->read(s, decl->attr(a));
      attrs.append(attr);
    }
    if (decl->has_children) {
      if (depth >= kMaxDepth) {
        umsg()->apperror("DWARF entries nested deeper than %d levels at offset 0x%x", kMaxDepth, die_offset);
      } else {
        // The list ends at a null entry or, if that is missing, at the end of the section. The
        // null entry is not linked in; write() makes the mark anew.
        while (!s->at_end()) {
          DW_DIE* child = create(info);
          child->read_entry(s, abbrevs, depth + 1);
          if (child->is_null()) break;
          add_child(child);
        }
      }
    }
  }
  check();
  if (umsg()->get_error_count() > errors) umsg()->fatal("errors occurred while processing DWARF information");
}

// Counts the abbreviation code and the attributes, without children. The code must be final by
// now, since 127 takes one byte and 128 takes two. The root has no bytes of its own.
uint32_t DW_DIE::own_size() {
  if (is_root()) return 0;
  uint32_t n = static_cast<uint32_t>(uleb128_size(abbrev_code));
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next) n += attr_of(a)->size();
  return n;
}

uint32_t DW_DIE::tree_size() {
  uint32_t n = own_size();
  for (DW_DIE* c = first_child; c; c = c->sibling) n += c->tree_size();
  // One byte for the null entry that closes the children. An entry of 10 bytes with children of 4
  // and 6 comes to 21.
  if (first_child && !is_root()) n += 1;
  return n;
}

// Places entries in the order write() emits them and returns the first offset after the subtree. A
// 10-byte entry at 0x0B with children of 4 and 6 bytes puts these at 0x15 and 0x19; they end at
// 0x1F and the closing null byte makes the result 0x20.
uint32_t DW_DIE::assign_offsets(uint32_t offset) {
  if (!is_root()) {
    die_offset = offset;
    info->register_die(this, offset);
    offset += own_size();
  }
  for (DW_DIE* c = first_child; c; c = c->sibling) offset = c->assign_offsets(offset);
  if (first_child && !is_root()) offset += 1;
  // A sibling link names where the entry's subtree ends: its next sibling, or the null entry that
  // ends its parent's children.
  DW_DIE_ATTR* link = is_root() ? nullptr : find_attr(DW_AT_sibling);
  // The link can be set after the sizes were added up because DW_FORM_ref_addr takes 4 bytes
  // whatever its value. In the example above it becomes 0x20. Links of other forms keep their
  // value.
  if (link && link->form == DW_FORM_ref_addr) link->value = offset;
  return offset;
}

void DW_DIE::write(COFF_SECTION* s) {
  if (is_root()) {
    for (DW_DIE* c = first_child; c; c = c->sibling) c->write(s);
    return;
  }
  // References were resolved to the assigned offsets, so an entry at another position would make
  // them point wrongly. The run ends here rather than leave such a section.
  if (s->tell() != die_offset) {
    umsg()->apperror("die_ref (%08x) does not match section position (%08x)", die_offset,
                     static_cast<unsigned>(s->tell()));
    print_entry(stderr, 0);
    umsg()->fatal("cannot continue; aborting");
  }
  size_t start = s->tell();
  s->write_uleb128(abbrev_code);
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next) attr_of(a)->write(s, info->write_relocs);
  for (DW_DIE* c = first_child; c; c = c->sibling) c->write(s);
  if (first_child) s->write_u8(0);
  // Only a definition that came with such relocations gets them again; a declaration has none
  // written.
  if (info->write_relocs && tag == DW_TAG_subprogram && !has_attr(DW_AT_declaration) && range_relocs) {
    if (range_relocs->obj) {
      range_relocs->obj->vaddr = die_offset;
      s->new_reloc()->copy_reloc(range_relocs->obj);
    }
    if (range_relocs->range) {
      range_relocs->range->vaddr = die_offset;
      // This must come after the children and their closing byte, as the value is the length of
      // the whole subtree: 21 for an entry of 10 bytes with children of 4 and 6.
      range_relocs->range->value = static_cast<uint32_t>(s->tell() - start);
      s->new_reloc()->copy_reloc(range_relocs->range);
    }
  }
}

DW_DIE_ATTR* DW_DIE::find_attr(uint16_t attribute) {
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next)
    if (attr_of(a)->attribute == attribute) return attr_of(a);
  return nullptr;
}

// An absent attribute and one that holds 0 give the same answer; use has_attr() where the
// difference matters.
uint32_t DW_DIE::attr_number(uint16_t attribute) {
  DW_DIE_ATTR* a = find_attr(attribute);
  return a ? a->number() : 0;
}

const char* DW_DIE::attr_text(uint16_t attribute) {
  DW_DIE_ATTR* a = find_attr(attribute);
  return a ? a->text() : "";
}

// Follows only references that need no unit: a direct pointer or an absolute offset. For
// unit-relative forms the result is null, and reference_target() is the one to call.
DW_DIE* DW_DIE::referenced(uint16_t attribute) {
  DW_DIE_ATTR* a = find_attr(attribute);
  if (!a) return nullptr;
  if (a->form == DW_FORM_die_ref) return a->die_ref();
  if (a->form == DW_FORM_ref_addr && a->value <= 0xFFFFFFFFu) return info->die_at(static_cast<uint32_t>(a->value));
  return nullptr;
}

// Also resolves the short forms, which count from the start of the unit: 0x2B in a unit at 0x100
// means the entry at 0x12B.
DW_DIE* DW_DIE::reference_target(const DW_DIE_ATTR* a, uint32_t unit_offset) {
  uint64_t target;
  switch (a->form) {
    case DW_FORM_die_ref: return a->die_ref();
    case DW_FORM_ref_addr: target = a->value; break;
    case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4: case DW_FORM_ref_udata:
      // The sum is made in 64 bits so that an overflow shows: 0xFFFFFFF0 plus 0x20 gives
      // 0x100000010 and a null result, not the entry at 0x10.
      target = static_cast<uint64_t>(unit_offset) + a->value;
      break;
    default: return nullptr;
  }
  return target <= 0xFFFFFFFFu ? info->die_at(static_cast<uint32_t>(target)) : nullptr;
}

// The items are blanked first and the nodes dropped afterwards by purge(), so the loop does not
// step on from a node that is gone.
void DW_DIE::remove_attr(uint16_t attribute) {
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next)
    if (attr_of(a)->attribute == attribute) a->item = nullptr;
  attrs.purge();
}

void DW_DIE::erase_attr(DW_DIE_ATTR* attr) {
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next)
    if (a->item == attr) {
      attrs.erase(a);
      // The loop must not go on, since the node it would advance from has been erased.
      return;
    }
}

// An entry has one attribute of a code: the one it has already takes a new form and value (its
// relocation, which belonged to the old value, goes); else a new one is appended.
DW_DIE_ATTR* DW_DIE::attribute_slot(uint16_t attribute, uint8_t form) {
  DW_DIE_ATTR* a = find_attr(attribute);
  if (a) {
    a->reloc = nullptr;
  } else {
    a = new (info->alloc(sizeof(DW_DIE_ATTR))) DW_DIE_ATTR(this);
    a->attribute = attribute;
    attrs.append(a);
  }
  // The form decides whether value is a number or a pointer, so the two are reset together; a
  // pointer left from the old form must not be taken for a number.
  a->form = form;
  a->value = 0;
  return a;
}

// Sets a numeric attribute, replacing one of the same code. A string form is passed on with the
// value taken as a pointer to the text.
DW_DIE_ATTR* DW_DIE::add_attribute(uint16_t attribute, uint8_t form, uint64_t value) {
  switch (form) {
    case DW_FORM_addr: case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_sdata:
    case DW_FORM_udata: case DW_FORM_ref_addr: case DW_FORM_ref1: case DW_FORM_ref2: case DW_FORM_ref4:
    case DW_FORM_ref_udata: case DW_FORM_type_ref: case DW_FORM_die_ref: case DW_FORM_mfunc_ref:
      break;
    // A flag takes one byte in the file, so only the low 8 bits are kept.
    case DW_FORM_flag: value &= 0xFF; break;
    // A block starts out empty whatever value was given; add_data() fills it.
    case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: case DW_FORM_block: value = 0; break;
    case DW_FORM_string: case DW_FORM_strp:
      return add_attribute(attribute, form, reinterpret_cast<const char*>(static_cast<uintptr_t>(value)));
    default:
      umsg()->die("DW_DIE::add_attribute", "Unsupported form %d", form);
      return nullptr;
  }
  DW_DIE_ATTR* a = attribute_slot(attribute, form);
  a->value = value;
  return a;
}

DW_DIE_ATTR* DW_DIE::add_attribute(uint16_t attribute, uint8_t form, const char* text) {
  if (form != DW_FORM_string && form != DW_FORM_strp) return add_attribute(attribute, form, static_cast<uint64_t>(0));
  // New texts are held inline: the library has no string section to add to.
  DW_DIE_ATTR* a = attribute_slot(attribute, DW_FORM_string);
  text = text ? text : "";
  // The text is copied, so the caller's buffer need not outlive the call.
  a->set_pointer(info->copy_text(text, std::strlen(text)));
  return a;
}

// Gives an existing attribute a copy of the relocation. If the attribute is absent or the
// relocation is null, nothing happens, so the attribute has to be added first.
void DW_DIE::attach_reloc(uint16_t attribute, COFF_RELOC* reloc) {
  DW_DIE_ATTR key(this);
  key.attribute = attribute;
  SLIST::NODE* n = attrs.find(&key);
  if (n && reloc) attr_of(n)->reloc = copy_reloc(reloc);
}

// Appends at the tail, keeping the order in which children were added. A null child is ignored.
void DW_DIE::add_child(DW_DIE* child) {
  if (!child) return;
  if (child->sibling) umsg()->apperror("DW_DIE::add_child():  Attempting to add a DIE with siblings");
  // The chain is cut because last_child must be the true end of the list; entries trailing behind
  // it would be lost at the next append.
  child->sibling = nullptr;
  if (last_child)
    last_child->sibling = child;
  else
    first_child = child;
  last_child = child;
}

DW_DIE* DW_DIE::new_child(uint16_t t) {
  DW_DIE* c = create(info, t);
  add_child(c);
  return c;
}

// Moves the other entry's children behind this entry's own, in order and without walking them: A,
// B and then C, D become A, B, C, D.
void DW_DIE::adopt_children(DW_DIE* other) {
  if (!other || !other->first_child) return;
  if (last_child)
    last_child->sibling = other->first_child;
  else
    first_child = other->first_child;
  last_child = other->last_child;
  // The other entry must let go of the chain, or both would claim the same children.
  other->first_child = other->last_child = nullptr;
}

void DW_DIE::remove_child(DW_DIE* child) {
  DW_DIE* prev = nullptr;
  for (DW_DIE* c = first_child; c; prev = c, c = c->sibling) {
    if (c != child) continue;
    if (prev)
      prev->sibling = c->sibling;
    else
      first_child = c->sibling;
    // Removing the last child moves the tail back; for an only child that is null, which leaves
    // the list empty at both ends.
    if (last_child == c) last_child = prev;
    // Clearing the link lets the entry be added elsewhere without add_child() reporting siblings.
    c->sibling = nullptr;
    return;
  }
  umsg()->apperror("request to remove a child DIE that does not exist (0x%p)", static_cast<void*>(child));
}

void DW_DIE::remove_register_children() {
  DW_DIE* c = first_child;
  while (c) {
    // The successor is fetched first because remove_child() clears the sibling link.
    DW_DIE* next = c->sibling;
    if (c->tag == DW_TAG_assign_register) remove_child(c);
    c = next;
  }
}

// ---- checks -------------------------------------------------------------------------------

void DW_DIE::check() {
  // Every finding below is a warning and nothing in the entry is changed. The children are looked
  // at too, so the result is complete only once they are linked.
  USER_MSG* m = umsg();
  switch (tag) {
    case 0: case 0x06: case 0x07: case 0x09: case 0x0C: case 0x0E: case 0x14:
      m->warning(1, "unrecognized tag 0x%x", tag);
      break;
    case 0x03: case 0x08: case 0x12: case 0x19: case 0x1A: case 0x1B: case 0x1D: case 0x1E: case 0x20:
    case 0x22: case 0x23: case 0x25: case 0x29: case 0x2B: case 0x2C: case 0x2F: case 0x30: case 0x31:
    case 0x32: case 0x33:
      m->warning(1, "unsupported tag 0x%x", tag);
      break;
    default:
      if (tag > 0x35 && !(tag >= 0x4080 && tag <= 0x4089) && tag != DW_TAG_root)
        m->warning(1, "unrecognized tag 0x%x", tag);
  }
  if ((tag == DW_TAG_typedef || tag == DW_TAG_base_type || tag == DW_TAG_subprogram || tag == DW_TAG_variable) &&
      !has_attr(DW_AT_name))
    m->warning(1, "missing DW_AT_name attribute");
  if (tag == DW_TAG_array_type)
    for (DW_DIE* c = first_child; c; c = c->sibling) {
      if (c->tag == DW_TAG_enumeration_type) m->warning(1, "unsupported use of enumeration as array dimension");
      if (c->tag != DW_TAG_subrange_type) m->warning(1, "invalid array dimension tag 0x%x", c->tag);
    }
  if ((tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type) && !has_attr(DW_AT_address_class))
    m->warning(1, "missing DW_AT_address_class attribute for %s", dw_tag_text(tag));
  if (tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type) {
    // A declaration must lack a size and a complete type must have one, so both together and
    // neither are the two cases warned about.
    bool decl = has_attr(DW_AT_declaration), sized = has_attr(DW_AT_byte_size);
    if (decl && sized) m->warning(1, "incomplete CSU with DW_AT_byte_size");
    if (!decl && !sized) m->warning(1, "complete CSU with no DW_AT_byte_size");
    for (DW_DIE* c = first_child; c; c = c->sibling) {
      uint16_t t = c->tag;
      if (t != DW_TAG_member && t != DW_TAG_inheritance && t != DW_TAG_friend && t != DW_TAG_subprogram &&
          !is_type_tag(t))
        m->warning(1, "invalid CSU member tag 0x%x", t);
      if (t == DW_TAG_member) {
        bool off = c->has_attr(DW_AT_bit_offset), size = c->has_attr(DW_AT_bit_size);
        if (off && !size) m->warning(1, "missing DW_AT_bit_size attribute");
        if (size && !off) m->warning(1, "missing DW_AT_bit_offset attribute");
      }
      if (t == DW_TAG_subprogram) {
        if (c->has_attr(DW_AT_virtuality) && !c->has_attr(DW_AT_vtable_elem_location))
          m->warning(1, "virtual function missing DW_AT_vtable_elem_location");
        if (!c->has_attr(DW_AT_declaration)) m->warning(1, "function definitions in CSU declarations are not supported");
      }
    }
  }
  if (tag == DW_TAG_enumeration_type) {
    DW_DIE_ATTR* size = find_attr(DW_AT_byte_size);
    // The size is widened before the multiplication, which could wrap in 32 bits: 0x20000000 times
    // 8 would become 0. A size of 8 gives 64 and passes, 9 gives 72 and is warned about.
    if (size && static_cast<uint64_t>(size->number()) * 8 > 64)
      m->warning(1, "no integral type large enough for enumeration");
    if (!size && !has_attr(DW_AT_declaration)) m->warning(1, "missing DW_AT_byte_size for enumeration");
  }
  for (SLIST::NODE* n = attrs.begin(); n; n = n->next) {
    uint8_t f = attr_of(n)->form;
    switch (f) {
      case DW_FORM_data8: m->warning(1, "DW_FORM_data8 not supported"); break;
      case DW_FORM_ref8: m->warning(1, "DW_FORM_ref8 not supported"); break;
      case DW_FORM_type_ref: m->warning(1, "DW_FORM_type_ref for internal use only"); break;
      case DW_FORM_die_ref: m->warning(1, "DW_FORM_die_ref for internal use only"); break;
      case DW_FORM_mfunc_ref: m->warning(1, "DW_FORM_mfunc_ref for internal use only"); break;
      case DW_FORM_symbol_ref: m->warning(1, "DW_FORM_symbol_ref for internal use only"); break;
      default:
        if (!(f == DW_FORM_addr || (f >= DW_FORM_block2 && f <= DW_FORM_data4) ||
              (f >= DW_FORM_string && f <= DW_FORM_ref4) || f == DW_FORM_ref_udata))
          m->warning(1, "invalid attribute form 0x%x", f);
    }
  }
}

// Visits children before their parent. Reading checks each entry as it goes, so this serves trees
// that were built or changed in memory.
void DW_DIE::check_tree() {
  for (DW_DIE* c = first_child; c; c = c->sibling) c->check_tree();
  if (!is_root()) check();
}

// Gives each entry its abbreviation code, parents before children. It must run before
// assign_offsets(), as the code and its length enter into the sizes.
void DW_DIE::build_abbrevs(ABBREV_TABLE* table) {
  if (!is_root()) {
    ABBREV_DECL* d = table->new_decl();
    d->tag = tag;
    // This flag tells a reader to expect a list of children, so it has to match write(), which
    // closes such a list only if there is a first child.
    d->has_children = first_child != nullptr;
    // The entry's own list is sorted, not a copy, because write() emits values in list order and
    // the declaration must name them in that same order. Entries with the same attributes thus
    // also get like declarations.
    attrs.sort(true);
    for (SLIST::NODE* a = attrs.begin(); a; a = a->next) {
      // An entry reference is written as a reference to its offset.
      uint8_t form = attr_of(a)->form;
      if (form == DW_FORM_die_ref) form = DW_FORM_ref_addr;
      d->add_attr(attr_of(a)->attribute, form);
    }
    abbrev_code = static_cast<uint16_t>(table->add_decl(true));
  }
  for (DW_DIE* c = first_child; c; c = c->sibling) c->build_abbrevs(table);
}

// ---- dumps --------------------------------------------------------------------------------

void DW_DIE::print_entry(FILE* fp, int indent) {
  std::fputc('\n', fp);
  indent_by(fp, indent);
  std::fprintf(fp, "[%08x] %s\n", die_offset, dw_tag_text(tag));
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next) attr_of(a)->print(fp, indent);
}

// The root prints nothing and adds no indentation, so its children start at the level passed in.
void DW_DIE::dump(FILE* fp, int indent) {
  if (is_root()) {
    for (DW_DIE* c = first_child; c; c = c->sibling) c->dump(fp, indent);
    return;
  }
  print_entry(fp, indent);
  for (DW_DIE* c = first_child; c; c = c->sibling) c->dump(fp, indent + 1);
}

void DW_DIE::xml(XMLGEN& x) {
  make_tags();
  if (is_root()) {
    for (DW_DIE* c = first_child; c; c = c->sibling) c->xml(x);
    return;
  }
  // The id is the entry's offset, the same number a DW_FORM_ref_addr attribute gives as its
  // reference, so the two can be matched in the output.
  x.tag_begin_id(xtags[X_DIE], die_offset);
  x.tag_value(xtags[X_TAG], dw_tag_text(tag));
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next) attr_of(a)->xml(x);
  // Children are written before the closing tag, so the XML elements nest as the entries do.
  for (DW_DIE* c = first_child; c; c = c->sibling) c->xml(x);
  x.tag_end(xtags[X_DIE]);
}

}  // namespace VARNEL
