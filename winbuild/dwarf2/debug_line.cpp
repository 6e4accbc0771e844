/*
 * Decodes DWARF line number programs into sequences of rows, answers address lookups and records
 * coverage values on those rows, and encodes the rows back into opcodes. DEBUG_LINE walks the
 * section, passes over the formats it does not read and hands each remaining program to a LINE_CU,
 * whose read() runs the state machine. Rows, file records and texts live in one zone owned by
 * DEBUG_LINE, whose unique_ptr vectors own the units and sequences that the lists link together.
 * Lookups go through units, sequences and rows in list order and stop at the first match. Writing
 * checks the rows first, because the encoder only steps forward, then emits the opcodes and fills
 * in the length fields afterwards.
 */
#include "winbuild/dwarf2/debug_line.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/dw_passed_over.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

enum { DW_LNS_copy = 1, DW_LNS_advance_pc, DW_LNS_advance_line, DW_LNS_set_file, DW_LNS_set_column,
       DW_LNS_negate_stmt, DW_LNS_set_basic_block, DW_LNS_const_add_pc, DW_LNS_fixed_advance_pc };
enum { DW_LNE_end_sequence = 1, DW_LNE_set_address, DW_LNE_define_file };

const char* const kStandardNames[] = {nullptr, "DW_LNS_copy", "DW_LNS_advance_pc", "DW_LNS_advance_line",
                                      "DW_LNS_set_file", "DW_LNS_set_column", "DW_LNS_negate_stmt",
                                      "DW_LNS_set_basic_block", "DW_LNS_const_add_pc", "DW_LNS_fixed_advance_pc"};
const char* const kExtendedNames[] = {nullptr, "DW_LNE_end_sequence", "DW_LNE_set_address", "DW_LNE_define_file"};

// The operand counts of the standard opcodes 1 to 9 in a header this library writes (entry 0 unused).
const uint8_t kStandardOpcodeLengths[10] = {0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
// The first opcode above the standard ones the writer uses (DW_LNS_copy to DW_LNS_fixed_advance_pc).
const uint8_t kWrittenOpcodeBase = 10;

// These values index ltags, so the order here and the assignments in make_tags() have to agree;
// L_COUNT sizes the array.
enum { L_SECTION, L_NAME, L_UNIT, L_ENTRY, L_ADDR, L_FILE_NAME, L_LINE, L_COLUMN, L_COUNT };
XMLTAG ltags[L_COUNT];
// Both register_xml_tags() and the DEBUG_LINE constructor call make_tags(), so this flag keeps the
// shared tags from being assigned a second time.
bool ltags_made = false;

void make_tags() {
  if (ltags_made) return;
  ltags_made = true;
  ltags[L_SECTION].assign("section", "DWARF section", DWARF_DEBUG::root_tag());
  ltags[L_NAME].assign("name", "Name of this section", &ltags[L_SECTION]);
  ltags[L_UNIT].assign("compile_unit", "Compile unit", &ltags[L_SECTION]);
  ltags[L_ENTRY].assign("line_entry", "Line number entry", &ltags[L_UNIT]);
  ltags[L_ADDR].assign("addr", "PC address", &ltags[L_ENTRY]);
  ltags[L_FILE_NAME].assign("file_name", "Name of source file", &ltags[L_ENTRY]);
  ltags[L_LINE].assign("line", "Source line number", &ltags[L_ENTRY]);
  ltags[L_COLUMN].assign("column", "Source column number", &ltags[L_ENTRY]);
}

// Compares instead of subtracting, since the difference of two unsigned addresses may not fit an
// int: 0x80000000 less 0 would come out negative.
int row_cmp(const void* a, const void* b) {
  uint32_t x = static_cast<const LINE_ROW*>(a)->address, y = static_cast<const LINE_ROW*>(b)->address;
  return x < y ? -1 : (x > y ? 1 : 0);
}

const char* file_name_of(const LINE_ROW* r) { return r->file && r->file->name ? r->file->name : ""; }

}  // namespace

const char* dw_lns_name(uint32_t opcode) { return opcode >= 1 && opcode <= 9 ? kStandardNames[opcode] : nullptr; }
const char* dw_lne_name(uint32_t opcode) { return opcode >= 1 && opcode <= 3 ? kExtendedNames[opcode] : nullptr; }

void DEBUG_LINE::register_xml_tags(XMLTAG_LIST& list) {
  make_tags();
  for (XMLTAG& t : ltags) list.push_back(&t);
}

LINE_SEQUENCE::LINE_SEQUENCE(LINE_CU* u) : rows(nullptr), unit(u) { rows.set_cmp_func(row_cmp); }

// ---- one program --------------------------------------------------------------------------

LINE_CU::LINE_CU(DEBUG_LINE* o) : sequences(nullptr), owner(o) {}

LINE_CU::~LINE_CU() { sequences.clear(); }

void LINE_CU::set_default_header() {
  version = 2;
  min_inst_length = 4;
  default_is_stmt = 1;
  line_base = 0;
  line_range = 10;
  opcode_base = kWrittenOpcodeBase;
  // Clears all 256 entries first, so that those from 10 up do not keep lengths from an earlier
  // header.
  std::memset(std_opcode_lengths, 0, sizeof std_opcode_lengths);
  std::memcpy(std_opcode_lengths, kStandardOpcodeLengths, sizeof kStandardOpcodeLengths);
}

LINE_FILE* LINE_CU::add_file(const char* name, uint32_t dir, uint32_t mtime, uint32_t length) {
  LINE_FILE* f = static_cast<LINE_FILE*>(owner->alloc(sizeof(LINE_FILE)));
  // File numbers start at 1, so the record at index 0 gets number 1 and file_record() subtracts 1
  // again.
  f->number = static_cast<int32_t>(files.size() + 1);
  f->name = owner->copy_text(name ? name : "", name ? std::strlen(name) : 0);
  f->dir = dir;
  f->mtime = mtime;
  f->length = length;
  files.push_back(f);
  // file_record() checks its argument against file_count, so the count has to follow the vector;
  // otherwise a new file could not be looked up.
  file_count = static_cast<uint32_t>(files.size());
  return f;
}

// The new sequence is owned by the DEBUG_LINE but is not yet in the unit's list. The caller
// appends it once it is complete, as read() does at DW_LNE_end_sequence.
LINE_SEQUENCE* LINE_CU::new_sequence() {
  LINE_SEQUENCE* s = new LINE_SEQUENCE(this);
  owner->owned_sequences.emplace_back(s);
  return s;
}

LINE_ROW* LINE_CU::new_row(LINE_SEQUENCE* seq, LINE_FILE* f, uint32_t addr, uint32_t ln, uint32_t col) {
  LINE_ROW* r = static_cast<LINE_ROW*>(owner->alloc(sizeof(LINE_ROW)));
  r->file = f;
  r->address = addr;
  r->line = ln;
  r->column = col;
  r->sequence = seq;
  seq->rows.append(r);
  return r;
}

// Only unlinks the sequence; the object stays alive in owned_sequences, so pointers to it remain
// valid. The return right after erase() keeps the loop from following the next pointer of the
// erased node.
void LINE_CU::remove_sequence(LINE_SEQUENCE* seq) {
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next)
    if (n->item == seq) {
      sequences.erase(n);
      return;
    }
}

// Looks ahead only: it counts texts up to the empty one that ends the table, then seeks back so
// that read() can go over the same bytes. The ending byte is left for read() to consume.
uint32_t LINE_CU::count_include_dirs(COFF_SECTION* s) {
  size_t here = s->tell();
  uint32_t n = 0;
  for (;;) {
    size_t len;
    s->read_text(&len);
    if (len == 0) break;
    ++n;
  }
  s->seek(here);
  return n;
}

uint32_t LINE_CU::count_files(COFF_SECTION* s) {
  size_t here = s->tell();
  uint32_t n = 0;
  for (;;) {
    size_t len;
    s->read_text(&len);
    if (len == 0) break;
    // Each file entry is a name followed by three ULEB128 numbers (directory, time, length). They
    // must be stepped over to land on the next name.
    s->read_uleb128();
    s->read_uleb128();
    s->read_uleb128();
    ++n;
  }
  s->seek(here);
  return n;
}

void LINE_CU::read(COFF_SECTION* s, COFF_FILE* f) {
  // The offset identifies the program in messages, in the XML id and in program_offset(), and is
  // the base for the end computed below.
  line_offset = static_cast<uint32_t>(s->tell());
  unit_length = s->read_u32();
  version = s->read_u16();
  header_length = s->read_u32();
  min_inst_length = s->read_u8();
  default_is_stmt = s->read_u8();
  line_base = static_cast<int8_t>(s->read_u8());
  line_range = s->read_u8();
  opcode_base = s->read_u8();
  // Entry 0 is unused because opcode 0 introduces the extended opcodes. An opcode_base of 10 means
  // nine lengths follow, and the largest base, 255, still stays inside the 256 entries.
  for (uint32_t i = 1; i < opcode_base; ++i) std_opcode_lengths[i] = s->read_u8();
  // unit_length does not count its own 4 bytes: a program at 0x10 with length 0x30 ends at 0x44.
  // The sum is made in 64 bits so that a huge length cannot wrap to a small end and pass the check
  // below.
  uint64_t end = static_cast<uint64_t>(line_offset) + 4 + unit_length;
  if (end > s->data_size()) {
    umsg()->apperror("line program at 0x%x runs past the end of %s", line_offset, s->section_name());
    end = s->data_size();
  }
  dir_count = count_include_dirs(s);
  for (uint32_t i = 0; i < dir_count; ++i) {
    size_t len;
    const char* t = s->read_text(&len);
    include_dirs.push_back(owner->copy_text(t, len));
  }
  // Consumes the empty text that ends the directory table, which count_include_dirs() saw but did
  // not count. The same is done after the file table.
  s->read_u8();
  uint32_t nfiles = count_files(s);
  for (uint32_t i = 0; i < nfiles; ++i) {
    size_t len;
    const char* t = s->read_text(&len);
    std::string name(t, len);
    uint32_t dir = s->read_uleb128(), mtime = s->read_uleb128(), length = s->read_uleb128();
    add_file(name.c_str(), dir, mtime, length);
  }
  s->read_u8();
  // line_range is a divisor for the special opcodes and DW_LNS_const_add_pc, so the opcodes cannot
  // be run with 0. The unit keeps its header and files but gets no sequences, and the seek lets
  // the next program be read.
  if (line_range == 0) {
    umsg()->apperror("line program at 0x%x has a line range of 0", line_offset);
    s->seek(static_cast<size_t>(end));
    return;
  }

  // The register values DWARF prescribes at the start of a sequence. They are set before the first
  // opcode and again after each DW_LNE_end_sequence, and write() assumes the same values for file,
  // line and column.
  auto reset = [this] {
    address = 0;
    file = 1;
    line = 1;
    column = 0;
    is_stmt = default_is_stmt;
    basic_block = 0;
  };
  reset();
  LINE_SEQUENCE* cur = nullptr;
  auto append_row = [&] {
    // The first row fixes the start of the sequence, even when advances came between
    // DW_LNE_set_address and that row.
    if (cur->rows.is_empty()) cur->start = address;
    new_row(cur, file_record(file), address, line, column);
    basic_block = 0;
  };
  while (s->tell() < end) {
    // Made when an opcode is met, not when the previous sequence ends, so a program that stops
    // right after DW_LNE_end_sequence leaves no empty sequence behind.
    if (!cur) cur = new_sequence();
    uint8_t op = s->read_u8();
    // A special opcode moves line and address together and adds a row. With opcode_base 10,
    // line_base 0, line_range 10 and 4-byte instructions, opcode 75 gives adjusted 65: the line
    // grows by 65 % 10 = 5 and the address by 65 / 10 * 4 = 24.
    if (op >= opcode_base) {
      uint32_t adjusted = op - opcode_base;
      // The step is worked out signed because line_base can be negative; the unsigned addition
      // then wraps modulo 2^32, which subtracts as intended.
      line += static_cast<uint32_t>(static_cast<int32_t>(adjusted % line_range) + line_base);
      address += (adjusted / line_range) * min_inst_length;
      append_row();
      continue;
    }
    switch (op) {
      case 0: {
        uint32_t len = s->read_uleb128();
        // The length of an extended opcode counts the sub-opcode byte too, so the end is taken
        // before that byte is read.
        size_t after = s->tell() + len;
        uint8_t sub = s->read_u8();
        if (sub == DW_LNE_end_sequence) {
          // Only here does a sequence enter the unit's list. Its end is the address reached so
          // far, which is the first one past its code and gets no row of its own.
          cur->end = address;
          sequences.append(cur);
          cur = nullptr;
          reset();
        } else if (sub == DW_LNE_set_address) {
          // The relocation is looked up by the position of the address operand, so this has to
          // happen before read_u32() moves past it.
          COFF_RELOC* r = s->find_reloc(static_cast<uint32_t>(s->tell()), R_RELLONG);
          uint32_t a = s->read_u32();
          address = a;
          if (cur->rows.is_empty()) cur->start = a;
          // A sequence has room for one relocation, which write() attaches to its opening
          // DW_LNE_set_address. A second relocated address could not be kept.
          if (r && cur->reloc)
            umsg()->die("LINE_CU::read", "DW_LNE_set_address not currently supported in the middle of a sequence");
          if (r) {
            // The sequence keeps its own copy, placed in the zone, so it does not depend on the
            // section's relocation object and needs no delete.
            cur->reloc = new (owner->alloc(sizeof(COFF_RELOC))) COFF_RELOC();
            cur->reloc->copy_reloc(r);
            COFF_SYMBOL* sym = r->reloc_symbol();
            // The section comes from the relocation's symbol only when that is a static one;
            // another storage class leaves it null. Without a relocation or a symbol, the section
            // is found by the address itself.
            if (sym) cur->section = sym->storage_class() == C_STAT ? sym->section() : nullptr;
            else cur->section = f ? f->section_at(a) : nullptr;
          } else {
            cur->section = f ? f->section_at(a) : nullptr;
          }
          if (!cur->section) umsg()->apperror("creating a sectionless line entry for address 0x%08d", a);
        } else if (sub == DW_LNE_define_file) {
          size_t tlen;
          const char* t = s->read_text(&tlen);
          std::string name(t, tlen);
          uint32_t dir = s->read_uleb128(), mtime = s->read_uleb128(), length = s->read_uleb128();
          // Joins the same table as the header's files and takes the next number, so a later
          // DW_LNS_set_file can select it.
          add_file(name.c_str(), dir, mtime, length);
        } else if (after <= end) {
          s->seek(after);  // an extended opcode this reader does not know: its length skips it
        }
        break;
      }
      case DW_LNS_copy: append_row(); break;
      // The operand counts instructions, not bytes: 3 with a min_inst_length of 4 advances the
      // address by 12.
      case DW_LNS_advance_pc: address += s->read_uleb128() * min_inst_length; break;
      case DW_LNS_advance_line: line += static_cast<uint32_t>(s->read_sleb128()); break;
      case DW_LNS_set_file: file = s->read_uleb128(); break;
      case DW_LNS_set_column: column = s->read_uleb128(); break;
      case DW_LNS_negate_stmt: is_stmt = !is_stmt; break;
      case DW_LNS_set_basic_block: basic_block = 1; break;
      // Advances the address as special opcode 255 would, without adding a row or changing the
      // line. With opcode_base 10, line_range 10 and 4-byte instructions that is 245 / 10 * 4 =
      // 96.
      case DW_LNS_const_add_pc: address += ((255 - opcode_base) / line_range) * min_inst_length; break;
      // This operand is a plain 16-bit byte count that is not scaled by min_inst_length, which is
      // why emit_step() uses it for steps that are no whole number of instructions.
      case DW_LNS_fixed_advance_pc: address += s->read_u16(); break;
      default:
        // A standard opcode of a newer producer: its operands are ULEB128 numbers.
        for (uint32_t i = 0; i < std_opcode_lengths[op]; ++i) s->read_uleb128();
        break;
    }
  }
  // Row addresses stay as read: rounding them to the instruction length would move code.
  s->seek(static_cast<size_t>(end));
}

namespace {

// The encoder of one row step: line delta d and address delta `delta`, special opcodes from
// `opcode_base` (the one written in the header).
void emit_step(COFF_SECTION* s, const LINE_CU* u, uint8_t opcode_base, int64_t d, uint32_t delta) {
  // The opcode that adds the row has to come last in each branch below, because the row takes
  // whatever line and address the registers hold at that moment.
  uint32_t unit = u->min_inst_length;
  bool aligned = unit != 0 && delta % unit == 0;
  if (!aligned) {
    // An address step that is no whole number of instructions is given exactly.
    if (unit != 0 && delta / unit) {
      s->write_u8(DW_LNS_advance_pc);
      s->write_uleb128(delta / unit);
    }
    uint32_t rest = unit ? delta % unit : delta;
    // A remainder below the instruction length fits one piece. With a length of 0 the whole step
    // arrives here and is cut into pieces of at most 0xFFFF, the largest 16-bit operand.
    while (rest > 0) {
      uint32_t piece = rest > 0xFFFF ? 0xFFFF : rest;
      s->write_u8(DW_LNS_fixed_advance_pc);
      s->write_u16(static_cast<uint16_t>(piece));
      rest -= piece;
    }
    if (d) {
      s->write_u8(DW_LNS_advance_line);
      s->write_sleb128(static_cast<int32_t>(d));
    }
    s->write_u8(DW_LNS_copy);
    return;
  }
  uint64_t a = delta / unit;
  int64_t base = u->line_base, range = u->line_range, opbase = opcode_base;
  // Gives the special opcode for line step dd and an address step of aa instructions, or -1 if
  // none exists. With base 0, range 10 and opbase 10, dd 3 and aa 2 give 3 + 20 + 10 = 33, which
  // read() turns back into 23 % 10 = 3 and 23 / 10 = 2. The 64-bit arithmetic keeps a large aa
  // from wrapping into the valid range, and a range of 0 gives -1 for any dd.
  auto special = [&](int64_t dd, uint64_t aa) -> int64_t {
    if (dd - base < 0 || dd - base >= range) return -1;
    uint64_t op = static_cast<uint64_t>(dd - base) + static_cast<uint64_t>(range) * aa + static_cast<uint64_t>(opbase);
    return op <= 255 ? static_cast<int64_t>(op) : -1;
  };
  int64_t op = special(d, a);
  if (op >= 0) {
    s->write_u8(static_cast<uint8_t>(op));
    return;
  }
  // The line step did not fit, so it gets its own opcode and the special opcode carries the
  // address. With the default header, a step of 30 lines and 5 instructions becomes
  // DW_LNS_advance_line 30 and opcode 0 + 50 + 10 = 60.
  op = special(0, a);
  if (op >= 0) {
    if (d) {
      s->write_u8(DW_LNS_advance_line);
      s->write_sleb128(static_cast<int32_t>(d));
    }
    s->write_u8(static_cast<uint8_t>(op));
    return;
  }
  // Now the other way round: the address gets its own opcode and the line goes into the special
  // one. With the default header, 3 lines and 40 instructions become DW_LNS_advance_pc 40 and
  // opcode 13.
  op = special(d, 0);
  if (op >= 0) {
    if (a) {
      s->write_u8(DW_LNS_advance_pc);
      s->write_uleb128(static_cast<uint32_t>(a));
    }
    s->write_u8(static_cast<uint8_t>(op));
    return;
  }
  // Neither step fits a special opcode, as with 30 lines and 40 instructions under the default
  // header, so both are written out and DW_LNS_copy adds the row.
  if (d) {
    s->write_u8(DW_LNS_advance_line);
    s->write_sleb128(static_cast<int32_t>(d));
  }
  if (a) {
    s->write_u8(DW_LNS_advance_pc);
    s->write_uleb128(static_cast<uint32_t>(a));
  }
  s->write_u8(DW_LNS_copy);
}

}  // namespace

bool LINE_CU::writable() {
  bool ok = true;
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next) {
    LINE_SEQUENCE* seq = sequence_of(n);
    // A step back would be written as an advance of 2^32 less the step.
    char why[96] = "";
    // Starting from the sequence's start lets the first row be checked by the same comparison as
    // the later ones. The loop stops at the first problem, so a sequence is reported once.
    uint32_t prev = seq->start;
    for (SLIST::NODE* rn = seq->rows.begin(); rn && !why[0]; rn = rn->next) {
      const uint32_t at = LINE_SEQUENCE::row_of(rn)->address;
      if (at < prev && rn == seq->rows.begin())
        std::snprintf(why, sizeof why, "has a row at 0x%08x, before its start", at);
      else if (at < prev)
        std::snprintf(why, sizeof why, "has a row at 0x%08x after one at 0x%08x", at, prev);
      else if (at > seq->end)
        std::snprintf(why, sizeof why, "has a row at 0x%08x, past its end", at);
      prev = at;
    }
    // Rows that passed the loop already prove that start is not above end, so this matters for a
    // sequence without rows.
    if (!why[0] && seq->end < seq->start) std::snprintf(why, sizeof why, "ends before it starts");
    if (!why[0]) continue;
    umsg()->apperror("the line number program at 0x%x cannot be written: its sequence of %s from 0x%08x to 0x%08x %s",
                     line_offset, seq->section ? seq->section->section_name() : "no section", seq->start, seq->end,
                     why);
    ok = false;
  }
  return ok;
}

bool LINE_CU::write(COFF_SECTION* s, bool with_relocs) {
  // Checked before the first byte goes out, so a refusal leaves the section untouched. The
  // unsigned address steps computed below rely on the order this establishes.
  if (!writable()) return false;
  uint32_t start = static_cast<uint32_t>(s->tell());
  line_offset = start;
  if (with_relocs) {
    COFF_RELOC* r = s->new_reloc();
    r->type = RM_DWARF_LENGTH;
    r->vaddr = start;
    r->value = 4;
  }
  // This length and the one after the version are not known yet. Placeholders keep their room
  // until the header and the whole program have been written.
  s->write_u32(0xDEAD);
  s->write_u16(version);
  s->write_u32(0xDEAD);
  s->write_u8(min_inst_length);
  s->write_u8(default_is_stmt);
  s->write_u8(static_cast<uint8_t>(line_base));
  s->write_u8(line_range);
  // The opcodes written are the standard ones 1 to 9: a program read with a smaller opcode_base,
  // where some of them are special opcodes, is written with 10, the opcodes its header lacked
  // counted as standard.
  const uint8_t written_base = opcode_base < kWrittenOpcodeBase ? kWrittenOpcodeBase : opcode_base;
  s->write_u8(written_base);
  // Opcodes the header knew keep their own lengths and the added ones take the standard lengths. A
  // program read with opcode_base 4 writes its entries 1 to 3 and then 4 to 9 from
  // kStandardOpcodeLengths.
  for (uint32_t i = 1; i < written_base; ++i)
    s->write_u8(i < opcode_base ? std_opcode_lengths[i] : kStandardOpcodeLengths[i]);
  for (const char* d : include_dirs) s->write_string(d);
  s->write_u8(0);
  // The table also holds files that came from DW_LNE_define_file, since add_file() put them in the
  // same vector. That is why no such opcode is written below.
  for (LINE_FILE* f : files) {
    s->write_string(f->name);
    s->write_uleb128(f->dir);
    s->write_uleb128(f->mtime);
    s->write_uleb128(f->length);
  }
  s->write_u8(0);
  size_t here = s->tell();
  // header_length counts from the byte after its own field. The 10 bytes left out are unit_length
  // (4), version (2) and header_length (4), which also puts the field itself at start + 6.
  header_length = static_cast<uint32_t>(here - start - 10);
  s->seek(start + 6);
  s->write_u32(header_length);
  // Back to the end of the header; without this the first sequence would overwrite the tables.
  s->seek(here);

  for (SLIST::NODE* n = sequences.begin(); n; n = n->next) {
    LINE_SEQUENCE* seq = sequence_of(n);
    uint32_t seq_start = static_cast<uint32_t>(s->tell());
    COFF_RELOC* range = nullptr;
    // These two relocations mark the bytes of this sequence and tie them to its section's symbol.
    // The size for RM_RANGE is known only after DW_LNE_end_sequence, so the pointer is kept until
    // then.
    if (with_relocs && seq->reloc && seq->section) {
      COFF_RELOC* obj = s->new_reloc();
      obj->type = RM_OBJ;
      obj->vaddr = seq_start;
      obj->set_symbol(seq->section->symbol());
      range = s->new_reloc();
      range->type = RM_RANGE;
      range->vaddr = seq_start;
    }
    s->write_u8(0);
    // The length covers the sub-opcode byte and the 4-byte address.
    s->write_u8(5);
    s->write_u8(DW_LNE_set_address);
    if (with_relocs && seq->reloc) {
      COFF_RELOC* r = s->new_reloc();
      r->copy_reloc(seq->reloc);
      // The copy still describes the place it was read from, so its address is set to the operand
      // about to be written, the position where read() looks for it.
      r->set_vaddr(static_cast<uint32_t>(s->tell()));
    }
    s->write_u32(seq->start);
    // Mirrors the reader's registers after DW_LNE_set_address, so only differences from them need
    // an opcode.
    uint32_t prev_file = 1, prev_line = 1, prev_col = 0, prev_addr = seq->start;
    bool first = true;
    for (SLIST::NODE* rn = seq->rows.begin(); rn; rn = rn->next) {
      LINE_ROW* r = LINE_SEQUENCE::row_of(rn);
      // A row without a numbered file is written as file 1, the register's initial value.
      uint32_t fnum = r->file && r->file->number > 0 ? static_cast<uint32_t>(r->file->number) : 1;
      if (!first && fnum == prev_file && r->line == prev_line && r->column == prev_col && r->address == prev_addr)
        continue;
      first = false;
      if (fnum != prev_file) {
        s->write_u8(DW_LNS_set_file);
        s->write_uleb128(fnum);
      }
      if (r->column != prev_col) {
        s->write_u8(DW_LNS_set_column);
        s->write_uleb128(r->column);
      }
      // File and column have to be set before this call, since its last opcode adds the row. The
      // line difference is signed and 64 bits wide because lines may go back: from 9 to 5 is -4.
      emit_step(s, this, written_base, static_cast<int64_t>(r->line) - static_cast<int64_t>(prev_line),
                r->address - prev_addr);
      prev_file = fnum;
      prev_line = r->line;
      prev_col = r->column;
      prev_addr = r->address;
    }
    // The distance from the last row to the sequence's end, so that DW_LNE_end_sequence is met at
    // the right address. No line opcode or DW_LNS_copy is used, as no further row is wanted.
    uint32_t rest = seq->end - prev_addr;
    if (rest) {
      uint32_t unit = min_inst_length;
      if (unit && rest / unit) {
        s->write_u8(DW_LNS_advance_pc);
        s->write_uleb128(rest / unit);
      }
      for (uint32_t left = unit ? rest % unit : rest; left > 0;) {
        uint32_t piece = left > 0xFFFF ? 0xFFFF : left;
        s->write_u8(DW_LNS_fixed_advance_pc);
        s->write_u16(static_cast<uint16_t>(piece));
        left -= piece;
      }
    }
    s->write_u8(0);
    s->write_u8(1);
    s->write_u8(DW_LNE_end_sequence);
    if (range) range->value = static_cast<uint32_t>(s->tell() - seq_start);
  }
  here = s->tell();
  // Like the reader, leaves out the 4 bytes of the length field itself.
  unit_length = static_cast<uint32_t>(here - start - 4);
  s->seek(start);
  s->write_u32(unit_length);
  s->seek(here);
  return true;
}

// Finds a row only at exactly this address: with rows at 0x100 and 0x108, a query for 0x104 gives
// null. The section must match as well, because the same address may occur in several sections.
// The row itself is returned, which lets coverage_update() change it.
LINE_ROW* LINE_CU::source_position(uint32_t addr, COFF_SECTION* section) {
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next) {
    LINE_SEQUENCE* seq = sequence_of(n);
    if (seq->section != section) continue;
    for (SLIST::NODE* r = seq->rows.begin(); r; r = r->next)
      if (LINE_SEQUENCE::row_of(r)->address == addr) return LINE_SEQUENCE::row_of(r);
  }
  return nullptr;
}

// Adds one entry for each sequence, followed by the entries of its rows, which also become its
// children. The entries are owned by the DEBUG_LINE and live as long as it does, and each call
// makes new ones.
void LINE_CU::collect_lines(SLIST& list) {
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next) {
    LINE_SEQUENCE* seq = sequence_of(n);
    DWARF_ADDRESS_ENTRY* e = new DWARF_ADDRESS_ENTRY(seq);
    owner->address_entries.emplace_back(e);
    list.append(e);
    for (SLIST::NODE* r = seq->rows.begin(); r; r = r->next) {
      DWARF_ADDRESS_ENTRY* re = new DWARF_ADDRESS_ENTRY(LINE_SEQUENCE::row_of(r));
      owner->address_entries.emplace_back(re);
      e->children.append(re);
      list.append(re);
    }
  }
}

bool LINE_CU::coverage_update(uint32_t addr, COFF_SECTION* section, uint32_t value) {
  LINE_ROW* r = source_position(addr, section);
  if (!r) return false;
  if (!r->has_value) {
    // The first value sets both limits and later ones widen them: 7, then 3, then 9 leaves low 3
    // and high 9.
    r->low = r->high = value;
    r->has_value = true;
  } else {
    if (value < r->low) r->low = value;
    if (value > r->high) r->high = value;
  }
  return true;
}

void LINE_CU::print_coverage(FILE* fp) {
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next)
    for (SLIST::NODE* rn = sequence_of(n)->rows.begin(); rn; rn = rn->next) {
      LINE_ROW* r = LINE_SEQUENCE::row_of(rn);
      std::fprintf(fp, "%s:%ld", file_name_of(r), static_cast<long>(r->line));
      std::fprintf(fp, ":%ld", static_cast<long>(r->low));
      // A single value prints as file:line:7, a spread as file:line:3..9.
      if (r->high != r->low) std::fprintf(fp, "..%ld", static_cast<long>(r->high));
      std::fputc('\n', fp);
    }
}

void LINE_CU::xml(XMLGEN& x) {
  x.tag_begin_id(ltags[L_UNIT], line_offset);
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next)
    for (SLIST::NODE* rn = sequence_of(n)->rows.begin(); rn; rn = rn->next) {
      LINE_ROW* r = LINE_SEQUENCE::row_of(rn);
      x.tag_begin(ltags[L_ENTRY]);
      x.tag_value(ltags[L_ADDR], static_cast<unsigned long>(r->address));
      x.tag_value(ltags[L_FILE_NAME], file_name_of(r));
      x.tag_value(ltags[L_LINE], static_cast<unsigned long>(r->line));
      x.tag_value(ltags[L_COLUMN], static_cast<unsigned long>(r->column));
      x.tag_end(ltags[L_ENTRY]);
    }
  x.tag_end(ltags[L_UNIT]);
}

void LINE_CU::dump(FILE* fp) {
  for (SLIST::NODE* n = sequences.begin(); n; n = n->next)
    for (SLIST::NODE* rn = sequence_of(n)->rows.begin(); rn; rn = rn->next) {
      LINE_ROW* r = LINE_SEQUENCE::row_of(rn);
      std::fprintf(fp, "%08lx %-15s %6ld %4ld\n", static_cast<unsigned long>(r->address), file_name_of(r),
                   static_cast<long>(r->line), static_cast<long>(r->column));
    }
}

// ---- the section --------------------------------------------------------------------------

DEBUG_LINE::DEBUG_LINE(COFF_FILE* f) : units(nullptr), file(f) {
  make_tags();
  // Has to exist before a unit is read or filled, since file records, rows, texts and relocation
  // copies are all taken from it.
  zone = new MZONE(0x100000, __FILE__, __LINE__);
}

DEBUG_LINE::~DEBUG_LINE() {
  // The lists go first, then the entries, units and sequences they point to, and the zone last,
  // because sequences and entries refer to rows and relocations stored in it.
  units.clear();
  address_entries.clear();
  owned_units.clear();
  owned_sequences.clear();
  delete zone;
}

// The copy belongs to the zone, so a name outlives the temporary string LINE_CU::read() passes to
// add_file().
const char* DEBUG_LINE::copy_text(const char* text, size_t len) {
  char* c = static_cast<char*>(zone->alloc(len + 1));
  if (len) std::memcpy(c, text, len);
  return c;
}

void DEBUG_LINE::forget_section(COFF_SECTION* section) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next)
    for (SLIST::NODE* q = unit_of(n)->sequences.begin(); q; q = q->next) {
      LINE_SEQUENCE* seq = LINE_CU::sequence_of(q);
      COFF_SYMBOL* s = seq->reloc ? seq->reloc->reloc_symbol() : nullptr;
      // A sequence can be tied to the section directly or only through its relocation's symbol, so
      // both are tested. It stays in its unit with its rows, and write() then gives it no
      // relocations.
      if (seq->section == section || (s && s->section() == section)) {
        seq->section = nullptr;
        seq->reloc = nullptr;
      }
    }
}

LINE_CU* DEBUG_LINE::new_unit() {
  LINE_CU* u = new LINE_CU(this);
  owned_units.emplace_back(u);
  units.append(u);
  return u;
}

void DEBUG_LINE::read(COFF_SECTION* s) {
  s->seek(0);
  while (!s->at_end()) {
    // The header of versions 2 and 3 of the 32-bit format is the only one read: a program of
    // another version (4 adds a field to it, 5 is another header) or format is passed over whole.
    const size_t start = s->tell();
    // Read ahead of LINE_CU::read() to learn the format and where the program ends, which is what
    // allows an unsupported one to be skipped.
    const DW_INITIAL_LENGTH length = read_initial_length(s);
    const uint32_t offset = static_cast<uint32_t>(start);
    if (length.reserved) {
      char state[64];
      std::snprintf(state, sizeof state, "has the reserved length 0x%08x, which is not read", length.length);
      passed_over.add("line number program", offset, state, "a reserved length", true);
      // A reserved length does not tell where the next program begins, so reading ends here
      // instead of skipping ahead.
      return;
    }
    if (length.dwarf64) {
      passed_over.add("line number program", offset, "is 64-bit DWARF, which is not read", "64-bit DWARF");
      s->seek(static_cast<size_t>(length.end));
      continue;
    }
    const uint16_t version = s->read_u16();
    if (version != 2 && version != 3) {
      const std::string v = "version " + std::to_string(version);
      passed_over.add("line number program", offset, "has " + v + ", which is not read", v);
      s->seek(static_cast<size_t>(length.end));
      continue;
    }
    // LINE_CU::read() parses the header from its first byte and takes its line_offset from the
    // current position, so the look ahead is undone.
    s->seek(start);
    new_unit()->read(s, file);
  }
}

bool DEBUG_LINE::writable() {
  bool ok = passed_over.writable(".debug_line");
  // The call stands before "&& ok" so that the remaining programs are still checked, and their
  // problems reported, after one has failed.
  for (SLIST::NODE* n = units.begin(); n; n = n->next) ok = unit_of(n)->writable() && ok;
  return ok;
}

bool DEBUG_LINE::write(COFF_SECTION* s, bool with_relocs) {
  // All programs are checked before any is written; otherwise a bad third one would leave the
  // first two in the section.
  if (!writable()) return false;
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->write(s, with_relocs);
  return true;
}

// The result points at the member answer, so the next successful call overwrites it; a caller that
// needs two positions at once has to copy the first.
SOURCE_POSITION* DEBUG_LINE::source_position(uint32_t address, COFF_SECTION* section) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next) {
    LINE_ROW* r = unit_of(n)->source_position(address, section);
    if (!r) continue;
    answer.file = file_name_of(r);
    answer.line = r->line;
    answer.column = r->column;
    return &answer;
  }
  return nullptr;
}

// The signed 64-bit result leaves room for -1 as "not found" beside any 32-bit offset.
int64_t DEBUG_LINE::program_offset(uint32_t address, COFF_SECTION* section) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next)
    if (unit_of(n)->source_position(address, section)) return unit_of(n)->line_offset;
  return -1;
}

void DEBUG_LINE::set_min_instruction_length(uint8_t n) {
  // Row addresses are byte addresses and stay as they are; only the encoding in a later write()
  // changes. A step of 8 bytes is 2 instructions of 4 or 4 of 2.
  for (SLIST::NODE* u = units.begin(); u; u = u->next) unit_of(u)->min_inst_length = n;
}

void DEBUG_LINE::collect_lines(SLIST& list) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->collect_lines(list);
}

bool DEBUG_LINE::coverage_update(uint32_t address, COFF_SECTION* section, uint32_t value) {
  // Stops at the first program with a row at the address, so a value is recorded on one row only.
  for (SLIST::NODE* n = units.begin(); n; n = n->next)
    if (unit_of(n)->coverage_update(address, section, value)) return true;
  return false;
}

void DEBUG_LINE::print_coverage(FILE* fp) {
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->print_coverage(fp);
}

void DEBUG_LINE::dump(FILE* fp) {
  std::fprintf(fp, "\n");
  std::fprintf(fp, "LINE INFORMATION (.debug_line)\n");
  std::fprintf(fp, "==============================\n");
  std::fprintf(fp, "\n");
  // The column widths match the row format in LINE_CU::dump(), so the two have to be changed
  // together.
  std::fprintf(fp, "%-8s %-15s %6s %4s\n", "addr", "file", "line", "col");
  std::fprintf(fp, "%-8s %-15s %6s %4s\n", "----", "----", "----", "---");
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->dump(fp);
  std::fprintf(fp, "\n");
}

void DEBUG_LINE::xml(XMLGEN& x) {
  x.tag_begin(ltags[L_SECTION]);
  x.tag_value(ltags[L_NAME], ".debug_line");
  for (SLIST::NODE* n = units.begin(); n; n = n->next) unit_of(n)->xml(x);
  x.tag_end(ltags[L_SECTION]);
}

}  // namespace VARNEL
