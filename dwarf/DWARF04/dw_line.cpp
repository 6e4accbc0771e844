// The .debug_line model: programs run through the line-number state machine into rows, row
// lookup by address, file and directory names, and the text and XML dumps.
#include "dwarf/DWARF04/dw_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/user_msg_api.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_writer.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

using OFE::OF_SECTION;

// A null section gets key 0 and so sorts before a section with id 0, whose key is 1. The pointers
// are compared just to break a tie between two sections with the same id, so two different
// sections are not taken for one.
bool DW_SECTION_ORDER::operator()(OF_SECTION* a, OF_SECTION* b) const {
  const unsigned x = a ? a->id() + 1 : 0, y = b ? b->id() + 1 : 0;
  return x != y ? x < y : a < b;
}

// ---------------------------------------------------------------- units

DW_LINE_CU::DW_LINE_CU(DW_LINE* owner, DW_INFO_CU* info_cu) : debug_line_m(owner), debug_info_cu_m(info_cu) {
  // Directory 0 is implied by the format and not stored in the table. This empty placeholder keeps
  // the indexes equal to the directory numbers; dir_name() finds the real name elsewhere.
  include_directories_m.emplace_back();
  // File numbers start at 1, so a placeholder record takes slot 0 and a number from a row can
  // index the vector directly.
  FILE_RECORD* unknown = new FILE_RECORD();
  unknown->name = "(unknown)";
  file_names_m.push_back(unknown);
}

// The unit owns its file records and its sequences. A sequence handed out by take_sequence() is no
// longer in the map and so is not freed here.
DW_LINE_CU::~DW_LINE_CU() {
  for (FILE_RECORD* f : file_names_m) delete f;
  for (auto& s : sequences_m) delete s.second;
}

OF_SECTION* DW_LINE_CU::section() const { return debug_line_m->section(); }

// Reader and writer both start each sequence from here. They must agree on these values, because
// save() writes just the differences from them. The header's default_is_stmt has to be set first.
void DW_LINE_CU::reset_state(Dwarf32_LState& regs) const {
  regs = Dwarf32_LState();
  regs.is_stmt = header_m.default_is_stmt != 0;
}

// Reads one unit, header and program, from the reader's current position. The result is 0 on every
// path; problems are reported through the editor. Apart from the early return, the reader ends up
// just past the unit with its limit cleared.
int DW_LINE_CU::load(DW_READER& in) {
  DWARF_EDITOR* editor = debug_line_m->editor();
  offset_m = in.tell();
  header_m.unit_length = in.u32();
  // Added in 64 bits, so that a length near 0xFFFFFFFF cannot wrap round and pass the size check
  // below.
  const uint64_t unit_end = static_cast<uint64_t>(in.tell()) + header_m.unit_length;
  if (in.failed() || unit_end > in.size()) {
    editor->set_error(DWE_SYNTAX, "line number program at offset %08lx in section \"%s\" extends past the section's end",
                      static_cast<unsigned long>(offset_m), section()->name());
    return 0;
  }
  // The loops below run until at_end(), so the limit is what stops them at the end of this unit
  // and not of the section.
  in.set_limit(unit_end);
  header_m.version = in.u16();
  header_m.header_len = in.u32();
  header_m.minimum_instruction_length = in.u8();
  header_m.default_is_stmt = in.u8();
  header_m.line_base = in.s8();
  header_m.line_range = in.u8();
  header_m.opcode_base = in.u8();
  // Opcode 0 introduces extended opcodes and has no entry, hence the shift by one: an opcode_base
  // of 13 gives 12 lengths, with that of opcode 1 at index 0.
  for (unsigned op = 1; op < header_m.opcode_base; ++op) header_m.standard_opcode_lengths[op - 1] = in.u8();
  for (;;) {
    const char* dir = in.str();
    if (!*dir) break;
    include_directories_m.emplace_back(dir);
  }
  for (;;) {
    const char* name = in.str();
    if (!*name) break;
    FILE_RECORD* f = new FILE_RECORD();
    f->name = name;
    f->dir_idx = static_cast<uint32_t>(in.uleb());
    f->mod_tstamp = in.uleb();
    f->file_length = in.uleb();
    file_names_m.push_back(f);
  }
  // line_range is a divisor for the special opcodes and for DW_LNS_const_add_pc below, so zero has
  // to be replaced before the program runs.
  if (header_m.line_range == 0) {
    editor->set_error(DWE_SYNTAX,
                      "line range of zero found for the compile unit at offset %08lx in section \"%s\"; treating "
                      "line range as 1",
                      static_cast<unsigned long>(offset_m), section()->name());
    header_m.line_range = 1;
  }
  const unsigned min_len = header_m.minimum_instruction_length;
  const unsigned opcode_base = header_m.opcode_base;
  Dwarf32_LState regs;
  std::vector<Dwarf32_LState> rows;
  // Each pass runs one sequence, from fresh registers to its end row or to the end of the unit.
  while (!in.at_end()) {
    reset_state(regs);
    rows.clear();
    // Offset of the operand of the last DW_LNE_set_address in this sequence, or -1 if there was
    // none. lseq_add() uses it to find the code section that the address refers to.
    int64_t address_position = -1;
    // Adds the registers as a row, then clears those that describe a single row. File, line,
    // column, is_stmt and isa carry over to the next one.
    auto append = [&]() {
      rows.push_back(regs);
      regs.basic_block = regs.prologue_end = regs.epilogue_begin = 0;
      regs.discriminator = 0;
    };
    while (!in.at_end() && !regs.end_sequence) {
      const uint32_t op_at = in.tell();
      const uint8_t op = in.u8();
      // Tested before the switch, since opcode_base decides where special opcodes begin: with a
      // base of 10, opcode 10 is special and not DW_LNS_set_prologue_end. Example with base 13,
      // line_base -5 and line_range 14: opcode 75 gives a = 62, so the address moves by 62 / 14 =
      // 4 instructions and the line by -5 + 62 % 14 = 1.
      if (op >= opcode_base) {
        const uint8_t a = static_cast<uint8_t>(op - opcode_base);
        regs.address += static_cast<uint64_t>(a / header_m.line_range) * min_len;
        regs.line += header_m.line_base + a % header_m.line_range;
        append();
        continue;
      }
      switch (op) {
        case DW_LNS_extended: {
          // The length counts the sub-opcode byte as well as the operands, so a length of zero has
          // no sub-opcode to read.
          const uint64_t len = in.uleb();
          if (len == 0 || !in.fits(len)) {
            in.skip(len);
            break;
          }
          // Worked out before the operands are read. The seek after the chain then lands on the
          // next opcode however many bytes a branch has used, which is also how unknown
          // sub-opcodes are stepped over.
          const uint32_t next = in.tell() + static_cast<uint32_t>(len);
          const uint8_t sub = in.u8();
          if (sub == DW_LNE_end_sequence) {
            regs.end_sequence = 1;
            append();
          } else if (sub == DW_LNE_set_address) {
            address_position = in.tell();
            // The operand's width follows from the length: 5 means a 4-byte address, 9 an 8-byte
            // one. At most 8 bytes are read.
            regs.address = in.uint(len - 1 > 8 ? 8 : static_cast<unsigned>(len - 1));
          } else if (sub == DW_LNE_define_file) {
            FILE_RECORD* f = new FILE_RECORD();
            f->name = in.str();
            f->dir_idx = static_cast<uint32_t>(in.uleb());
            f->mod_tstamp = in.uleb();
            f->file_length = in.uleb();
            file_names_m.push_back(f);
          } else if (sub == DW_LNE_set_discriminator) {
            regs.discriminator = static_cast<uint32_t>(in.uleb());
          } else if (!has_unkept_opcode_m) {
            // Its meaning is its producer's: the program is read on without it, and a save is refused.
            has_unkept_opcode_m = true;
            // Just the first such opcode is remembered, with the offset of the zero byte that
            // introduces it.
            unkept_opcode_m = sub;
            unkept_opcode_offset_m = op_at;
          }
          in.seek(next);
          break;
        }
        case DW_LNS_copy: append(); break;
        case DW_LNS_advance_pc: regs.address += in.uleb() * min_len; break;
        case DW_LNS_advance_line: regs.line += static_cast<int32_t>(in.sleb()); break;
        case DW_LNS_set_file: regs.file = static_cast<uint32_t>(in.uleb()); break;
        case DW_LNS_set_column: regs.column = static_cast<uint32_t>(in.uleb()); break;
        case DW_LNS_negate_stmt: regs.is_stmt = !regs.is_stmt; break;
        case DW_LNS_set_basic_block: regs.basic_block = 1; break;
        // Advances the address as special opcode 255 would, but leaves the line alone and adds no
        // row. With opcode_base 13 and line_range 14 that is 242 / 14 = 17 instructions.
        case DW_LNS_const_add_pc: regs.address += static_cast<uint64_t>((255 - opcode_base) / header_m.line_range) * min_len; break;
        // The one address advance whose operand is a plain 16-bit number of bytes, not scaled by
        // the minimum instruction length.
        case DW_LNS_fixed_advance_pc: regs.address += in.u16(); break;
        case DW_LNS_set_prologue_end: regs.prologue_end = 1; break;
        case DW_LNS_set_epilogue_begin: regs.epilogue_begin = 1; break;
        case DW_LNS_set_isa: regs.isa = static_cast<uint32_t>(in.uleb()); break;
        // A standard opcode below opcode_base that is not known here. The header says how many
        // LEB128 operands it has, so they can be skipped and the program stays in step.
        default:
          for (unsigned i = 0; i < header_m.standard_opcode_lengths[op - 1]; ++i) in.uleb();
          break;
      }
    }
    // Also reached when the unit ends without an end-of-sequence row; the rows read so far are
    // kept.
    lseq_add(rows, address_position);
  }
  if (in.failed())
    editor->set_error(DWE_SYNTAX, "line number program at offset %08lx in section \"%s\" is truncated",
                      static_cast<unsigned long>(offset_m), section()->name());
  in.clear_limit();
  // Moves to the end given by the unit's length, wherever the program itself stopped, so that a
  // damaged program does not shift the position of what follows.
  in.seek(unit_end);
  return 0;
}

// Files the rows of one sequence under the code section they describe. Rows with no
// DW_LNE_set_address have no section to look up and go under the null key.
void DW_LINE_CU::lseq_add(std::vector<Dwarf32_LState>& rows, int64_t address_position) {
  if (rows.empty()) return;
  DWARF_EDITOR* editor = debug_line_m->editor();
  OF_SECTION* code = address_position < 0
                         ? nullptr
                         : editor->find_refd_code_section(section(), static_cast<uint32_t>(address_position), rows[0].address);
  // A lone end row covers no addresses. save() writes such a sequence for a unit without rows, so
  // dropping it here lets an empty program read back as empty.
  if (rows.size() == 1 && rows[0].end_sequence) return;
  // A reference to the map's slot: a missing key is inserted as null and then filled in place.
  DW_LINE_SEQUENCE*& seq = sequences_m[code];
  if (!seq) {
    seq = new DW_LINE_SEQUENCE();
    seq->code_section = code;
  }
  // Several sequences for the same section are joined into one vector. End rows can therefore
  // occur in its middle, and code that pairs neighbouring rows has to check for them.
  seq->line_entries.insert(seq->line_entries.end(), rows.begin(), rows.end());
}

// Appends one row to the section's sequence, creating it if needed. The address may equal that of
// the last row but not be lower, even when the last row is an end row; a lower one is reported and
// dropped.
void DW_LINE_CU::add_lentry(OF_SECTION* section, const Dwarf32_LState& row) {
  DW_LINE_SEQUENCE*& seq = sequences_m[section];
  if (!seq) {
    seq = new DW_LINE_SEQUENCE();
    seq->code_section = section;
  }
  std::vector<Dwarf32_LState>& rows = seq->line_entries;
  if (!rows.empty() && row.address < rows.back().address) {
    debug_line_m->editor()->set_error(
        DWE_SYNTAX, "address values within a line sequence may not decrease; ignoring request to add line number entry");
    return;
  }
  Dwarf32_LState r = row;
  // An end row describes no code of its own. It takes file, line, column and isa from the row
  // before it, so save() finds no change in them and has no opcodes to write for them.
  if (r.end_sequence) {
    r.is_stmt = r.basic_block = r.prologue_end = r.epilogue_begin = 0;
    r.discriminator = 0;
    if (!rows.empty()) {
      r.file = rows.back().file;
      r.line = rows.back().line;
      r.column = rows.back().column;
      r.isa = rows.back().isa;
    }
  }
  rows.push_back(r);
}

// Removes the sequence from the unit and passes ownership to the caller; null if the section has
// none.
DW_LINE_CU::DW_LINE_SEQUENCE* DW_LINE_CU::take_sequence(OF_SECTION* section) {
  auto it = sequences_m.find(section);
  if (it == sequences_m.end()) return nullptr;
  DW_LINE_SEQUENCE* seq = it->second;
  sequences_m.erase(it);
  return seq;
}

// Takes ownership of the sequence and files it under its own code_section, so a caller can change
// that field after take_sequence() to move the rows to another section. If that section already
// has rows, these are added after them and seq is deleted, so the caller must not use the pointer
// afterwards.
void DW_LINE_CU::put_sequence(DW_LINE_SEQUENCE* seq) {
  DW_LINE_SEQUENCE*& slot = sequences_m[seq->code_section];
  if (slot) {
    slot->line_entries.insert(slot->line_entries.end(), seq->line_entries.begin(), seq->line_entries.end());
    delete seq;
  } else {
    slot = seq;
  }
}

// Uses find() and not operator[], which would leave a null sequence in the map for the loops
// elsewhere to dereference.
DW_LINE_CU::DW_LINE_SEQUENCE* DW_LINE_CU::sequence(OF_SECTION* section) const {
  auto it = sequences_m.find(section);
  return it == sequences_m.end() ? nullptr : it->second;
}

// With rows at 0x10 and 0x18 and an end row at 0x20, address 0x1C gives the row at 0x18 and 0x20
// gives null. If two rows share an address, the first covers nothing and the later one is found.
// The result points into the vector, so adding rows can invalidate it.
const Dwarf32_LState* DW_LINE_CU::find_lentry(uint64_t address, OF_SECTION* section) const {
  const DW_LINE_SEQUENCE* seq = sequence(section);
  if (!seq) return nullptr;
  const std::vector<Dwarf32_LState>& rows = seq->line_entries;
  // A row covers the addresses up to the next row of its own sequence; the end-of-sequence row
  // closes the sequence, so no row reaches into the next one.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const Dwarf32_LState& r = rows[i];
    if (r.end_sequence) continue;
    if (r.address <= address && address < rows[i + 1].address) return &r;
  }
  return nullptr;
}

const char* DW_LINE_CU::dir_name(uint32_t index) {
  if (index >= dirnum()) return "(unknown)";
  if (index > 0) return include_directories_m[index].c_str();
  // Directory 0 is the compilation directory, which is held by the DW_AT_comp_dir attribute of the
  // compile unit's root entry. A program without a compile unit has no name for it.
  DW_INFO_DIE* root = debug_info_cu_m ? debug_info_cu_m->cu_die() : nullptr;
  DW_INFO_DIE::ATTR* a = nullptr;
  if (!root || !root->has_attr(DW_AT_comp_dir, &a) || !a->string()) return "(unknown)";
  return a->string();
}

const char* DW_LINE_CU::file_name(uint64_t index, bool full) {
  const FILE_RECORD* f = index == 0 ? nullptr : file(index);
  if (!f) return "(unknown)";
  const std::string& name = f->name;
  // A name with a colon or a leading slash or backslash counts as absolute and is returned without
  // a directory.
  if (!full || name.find(':') != std::string::npos || name[0] == '/' || name[0] == '\\') return name.c_str();
  // The joined path is built in one static buffer, so it holds just until the next call that joins
  // a path, on whatever unit. Longer paths are cut to 4095 characters. The other results point to
  // storage that is not overwritten this way.
  static char buffer[4096];
  const char* dir = dir_name(f->dir_idx);
  // The separator follows the style of the directory: "C:\src" and "a.c" give "C:\src\a.c", while
  // "/src" gives "/src/a.c".
  const char* separator = std::strchr(dir, '\\') ? "\\" : "/";
  std::snprintf(buffer, sizeof buffer, "%s%s%s", dir, separator, name.c_str());
  return buffer;
}

// Returns the number of the first file with this name, adding a record if there is none.
// Directories are not compared. The search starts at 1 so that the placeholder in slot 0 cannot
// match.
uint32_t DW_LINE_CU::file_id(const char* name) {
  for (uint32_t i = 1; i < filenum(); ++i)
    if (file_names_m[i]->name == name) return i;
  FILE_RECORD* f = new FILE_RECORD();
  f->name = name;
  file_names_m.push_back(f);
  return filenum() - 1;
}

uint64_t DW_LINE_CU::import_file(DW_LINE_CU* other, uint64_t index) {
  // An index that names no file of the other table (0, or past its end, however wide) names none
  // here either: it is kept as it is, never turned into a file of that name.
  const FILE_RECORD* f = other ? other->file(index) : nullptr;
  // Index 0 needs its own test because slot 0 of the other table does hold a record, the
  // "(unknown)" placeholder, which must not be imported as a file.
  if (!f || index == 0) return index;
  for (uint32_t i = 1; i < filenum(); ++i)
    if (file_names_m[i]->name == f->name) return i;
  FILE_RECORD* copy = new FILE_RECORD(*f);
  file_names_m.push_back(copy);
  return filenum() - 1;
}

// Translates the file numbers in the rows from the other unit's table to this one, adding files as
// needed. Run it once per move: a second run would take the new numbers for old ones and translate
// them again.
void DW_LINE_CU::update_file_refs(DW_LINE_CU* other) {
  for (auto& s : sequences_m)
    for (Dwarf32_LState& r : s.second->line_entries) r.file = static_cast<uint32_t>(import_file(other, r.file));
}

// ---------------------------------------------------------------- section

DW_LINE::DW_LINE(DWARF_EDITOR* editor, OF_SECTION* section) : editor_m(editor), section_m(section) {
  if (section_m && section_m->size() != 0) load();
}

// The compile units are still used here to clear their back pointers, so they must be alive at
// this point. A back pointer is cleared only if it still names this unit, since new_cu() may have
// replaced it with a later one.
DW_LINE::~DW_LINE() {
  for (DW_LINE_CU* cu : cus_m) {
    if (cu->debug_info_cu() && cu->debug_info_cu()->debug_line() == cu) cu->debug_info_cu()->set_debug_line(nullptr);
    delete cu;
  }
}

// The new unit belongs to this object. If the compile unit already had a line program, its pointer
// now names the new one, while the old program stays in the list.
DW_LINE_CU* DW_LINE::new_cu(DW_INFO_CU* info_cu) {
  DW_LINE_CU* cu = new DW_LINE_CU(this, info_cu);
  cus_m.push_back(cu);
  if (info_cu) info_cu->set_debug_line(cu);
  return cu;
}

// A unit that is not in this section's list is left alone and not deleted. Otherwise the pointer
// is dead on return.
void DW_LINE::remove_cu(DW_LINE_CU* cu) {
  auto it = std::find(cus_m.begin(), cus_m.end(), cu);
  if (it == cus_m.end()) return;
  cus_m.erase(it);
  if (cu->debug_info_cu() && cu->debug_info_cu()->debug_line() == cu) cu->debug_info_cu()->set_debug_line(nullptr);
  delete cu;
}

// Works in two passes: first the programs that compile units refer to, which links the two, then a
// walk through the section for the rest. The compile units have to be loaded already, or their
// programs would be read without a link to them.
int DW_LINE::load() {
  DATA_MAP& data = section_m->raw_data();
  data.load();
  DW_READER in(data);
  for (unsigned i = 0; i < editor_m->infonum(); ++i) {
    DW_INFO* info = editor_m->debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c) {
      DW_INFO_CU* unit = info->cu(c);
      // With several line sections, each one loads just the programs of the units that refer to
      // it.
      if (unit->find_debug_section(DW_AT_stmt_list) != section_m) continue;
      DW_INFO_DIE* root = unit->roots().empty() ? nullptr : unit->roots()[0];
      DW_INFO_DIE::ATTR* a = nullptr;
      if (!root || !root->has_attr(DW_AT_stmt_list, &a) || a->value_class != AV_SECOFFSET) continue;
      if (a->value >= in.size()) {
        editor_m->set_error(DWE_SYNTAX, "line number program offset 0x%08llx of the compile unit at offset 0x%08x is "
                            "outside section \"%s\"",
                            static_cast<unsigned long long>(a->value), unit->offset(), section_m->name());
        continue;
      }
      in.clear_limit();
      in.seek(a->value);
      // Two compile units that name the same offset each get their own copy of the program.
      new_cu(unit)->load(in);
    }
  }
  // Programs that no compile unit names are kept too.
  std::set<uint32_t> read;
  // Offsets of the programs already read, so that the walk below steps over them and does not load
  // them twice.
  for (DW_LINE_CU* cu : cus_m) read.insert(cu->offset());
  in.clear_limit();
  in.seek(0);
  while (in.fits(4)) {
    const uint32_t at = in.tell();
    const uint64_t end = static_cast<uint64_t>(at) + 4 + in.u32();
    // If a length runs past the section's end, the start of the next program cannot be known, so
    // the walk stops.
    if (end > in.size()) break;
    if (!read.count(at)) {
      // load() reads the length field itself, so the reader goes back to the start of the unit.
      in.seek(at);
      new_cu(nullptr)->load(in);
    }
    in.clear_limit();
    // The end is at least 4 bytes past the start, even for a length of zero, so the walk makes
    // progress on each pass.
    in.seek(end);
  }
  return 0;
}

// ---------------------------------------------------------------- writing

void DW_LINE_CU::update_line_range() {
  // Minimum instruction length: the common divisor of all address steps, at most 255.
  uint32_t step = 0;
  for (const auto& s : sequences_m) {
    const std::vector<Dwarf32_LState>& rows = s.second->line_entries;
    for (size_t i = 1; i < rows.size(); ++i) {
      // The row after an end row starts a new sequence with its own DW_LNE_set_address, so the
      // distance between the two is not a step to encode.
      if (rows[i - 1].end_sequence) continue;
      const uint64_t d = rows[i].address - rows[i - 1].address;
      if (d) step = step ? DWARF_EDITOR::gcd(step, static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
    }
  }
  // Without any address step there is no divisor yet; 1 avoids a division by zero here and in
  // save().
  if (step == 0) step = 1;
  // The header field is one byte. A larger step is replaced by its largest divisor up to 255,
  // which still divides all the steps: 1024 becomes 128, and the prime 257 becomes 1.
  while (step > 255) {
    uint32_t divisor = 255;
    while (step % divisor) --divisor;
    step = divisor;
  }
  header_m.minimum_instruction_length = static_cast<uint8_t>(step);
  uint64_t limit = 255;
  int64_t smallest = 0, largest = 0;
  for (const auto& s : sequences_m) {
    const std::vector<Dwarf32_LState>& rows = s.second->line_entries;
    for (size_t i = 1; i < rows.size(); ++i) {
      if (rows[i - 1].end_sequence) continue;
      // (An advance past what a special opcode holds leaves no room; rows that go back are refused
      // before a save writes anything.)
      const uint64_t advance = (rows[i].address - rows[i - 1].address) / step;
      // The widest line_range with which a special opcode can still hold this advance whatever
      // line step goes with it: line_range * (advance + 1) must fit in the 256 - opcode_base
      // opcodes. With opcode_base 13 and an advance of 4 that is 243 / 5 = 48. Once 0, the limit
      // stays 0.
      limit = advance >= 255 ? 0 : std::min<uint64_t>(limit, (256 - header_m.opcode_base) / (advance + 1));
      // (An end row is written without its line: it ends at the line of the row before it.)
      const int64_t d = rows[i].end_sequence ? 0 : static_cast<int64_t>(rows[i].line) - rows[i - 1].line;
      // Steps outside a signed byte are left out, since line_base could not hold them; save()
      // writes those with DW_LNS_advance_line. Both bounds start at 0, so a step of 0 is within
      // them.
      if (d >= -128 && d < smallest) smallest = d;
      if (d <= 127 && d > largest) largest = d;
    }
  }
  const int64_t need = largest - smallest + 2;
  // If the wanted line steps fit, the whole limit is used: steps from -2 to 5 need 9, so a limit
  // of 48 gives line_base -2 and line_range 48. Otherwise the range is a compromise halfway
  // between need and limit, starting at 0: need 9 and limit 4 give 6.
  if (static_cast<int64_t>(limit) >= need) {
    header_m.line_range = static_cast<uint8_t>(limit);
    header_m.line_base = static_cast<int8_t>(smallest);
  } else {
    header_m.line_range = static_cast<uint8_t>((need + static_cast<int64_t>(limit)) / 2);
    header_m.line_base = 0;
  }
  if (header_m.line_range == 0) header_m.line_range = 1;
}

// Returns the special opcode for this pair of advances, or 0 if none can hold it; 0 is free for
// this because it introduces extended opcodes. It is the inverse of the decoding in load(). With
// line_base -2, line_range 48 and opcode_base 13, line +1 and address +4 give 3 + 192 + 13 = 208.
uint8_t DW_LINE_CU::SPECIAL(int64_t line_advance, uint64_t address_advance) const {
  const int64_t base = header_m.line_base;
  if (line_advance < base || line_advance > base + header_m.line_range - 1) return 0;
  const uint64_t op = static_cast<uint64_t>(line_advance - base) + header_m.line_range * address_advance + header_m.opcode_base;
  // The bound on address_advance also rejects huge values whose product above could have wrapped
  // round into the valid range.
  return address_advance <= 255 && op >= header_m.opcode_base && op <= 255 ? static_cast<uint8_t>(op) : 0;
}

// Writes the unit at the map's current position. The header and offset in memory are replaced by
// the written ones, so they no longer describe the program as it was loaded.
int DW_LINE_CU::save(DATA_MAP& out) {
  DWARF_EDITOR* editor = debug_line_m->editor();
  OF_SECTION* here = section();
  offset_m = out.tell();
  header_m.version = editor->dwarf_version();
  header_m.default_is_stmt = 1;
  // Version 2 defines the standard opcodes 1 to 9, later versions 1 to 12.
  header_m.opcode_base = header_m.version == 2 ? 10 : 13;
  const uint8_t lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 12; ++i) header_m.standard_opcode_lengths[i] = lengths[i];
  // Needs the opcode_base set above, and sets the three header fields that are written below and
  // that SPECIAL() depends on.
  update_line_range();
  if (editor->make_marker_relocs())
    editor->set_marker_length(editor->new_reloc(here, offset_m, OFRM_DWARF_LENGTH, nullptr), 4);
  // Placeholder for the unit length, patched once the whole program has been written.
  out.UINT32_write(0);
  out.UINT16_write(header_m.version);
  const uint32_t header_length_at = out.tell();
  out.UINT32_write(0);
  out.UINT8_write(header_m.minimum_instruction_length);
  out.UINT8_write(header_m.default_is_stmt);
  out.INT8_write(header_m.line_base);
  out.UINT8_write(header_m.line_range);
  out.UINT8_write(header_m.opcode_base);
  for (unsigned op = 1; op < header_m.opcode_base; ++op) out.UINT8_write(header_m.standard_opcode_lengths[op - 1]);
  for (uint32_t i = 1; i < dirnum(); ++i) out.string_write(include_directories_m[i].c_str());
  out.UINT8_write(0);
  // Records are written in table order without the placeholder, so the file numbers held in the
  // rows stay right.
  for (uint32_t i = 1; i < filenum(); ++i) {
    const FILE_RECORD* f = file_names_m[i];
    out.string_write(f->name.c_str());
    write_uleb(out, f->dir_idx);
    write_uleb(out, f->mod_tstamp);
    write_uleb(out, f->file_length);
  }
  out.UINT8_write(0);
  // Counts from just after its own field: 4 bytes of unit length, 2 of version and 4 of header
  // length come before that.
  header_m.header_len = out.tell() - offset_m - 10;
  patch_u32(out, header_length_at, header_m.header_len);

  const uint64_t min_len = header_m.minimum_instruction_length;
  // A program whose opcode_base is 10 (version 2) has no opcodes for the prologue_end,
  // epilogue_begin and isa registers: a reader takes the bytes 0x0A to 0x0C for special opcodes,
  // each of which appends a row. Those registers are left out of it.
  const bool flag_opcodes = header_m.opcode_base > DW_LNS_set_isa;
  bool left_out[3] = {false, false, false};  // prologue_end, epilogue_begin, isa
  bool written = false;
  for (const auto& s : sequences_m) {
    OF_SECTION* code = s.first;
    const std::vector<Dwarf32_LState>& held = s.second->line_entries;
    // An end row that ends no row (the first of a sequence, or one right after another end) would
    // be a sequence of its end alone, which a reader drops: it is not written.
    std::vector<Dwarf32_LState> rows;
    for (size_t i = 0; i < held.size(); ++i)
      if (!held[i].end_sequence || (!rows.empty() && !rows.back().end_sequence)) rows.push_back(held[i]);
    if (!held.empty() && !held.back().end_sequence)
      editor->set_error(DWE_SYNTAX, "line sequence for code section \"%s\" does not end with a DW_LNE_end_sequence instruction",
                        code ? code->name() : "<unknown>");
    if (rows.empty()) continue;
    written = true;
    // Mirrors the registers a reader would have at this point in the output. Opcodes are written
    // for the differences between it and the next row, so whatever is written must be reflected
    // here too.
    Dwarf32_LState regs;
    reset_state(regs);
    const uint32_t start = out.tell();
    OFE::OF_RELOC* end_marker = nullptr;
    if (editor->make_marker_relocs() && code) {
      editor->new_reloc(here, start, OFRM_OBJ, code->symbol());
      // The length of the range is not known yet; it is set once the sequence has been written.
      end_marker = editor->new_reloc(here, start, OFRM_RANGE, nullptr);
    }
    bool address_set = false;
    for (const Dwarf32_LState& r : rows) {
      if (!address_set) {
        // The first row's address is given in full, so its advance further down comes out as 0.
        regs.address = r.address;
        out.UINT8_write(DW_LNS_extended);
        // Length 5: one byte of sub-opcode and four of address.
        out.UINT8_write(5);
        out.UINT8_write(DW_LNE_set_address);
        // The relocation has to name the operand itself, so it is made after the opcode bytes and
        // before the address is written.
        if (editor->relocatable_output() && code) editor->new_reloc(here, out.tell(), OFR_RELLONG, code->symbol());
        out.UINT32_write(static_cast<uint32_t>(r.address));
        address_set = true;
      }
      if (r.file != regs.file) {
        out.UINT8_write(DW_LNS_set_file);
        write_uleb(out, r.file);
        regs.file = r.file;
      }
      if (r.column != regs.column) {
        out.UINT8_write(DW_LNS_set_column);
        write_uleb(out, r.column);
        regs.column = r.column;
      }
      // The opcode toggles the register and has no operand, so one too many or too few would
      // invert the flag in the rows that follow.
      if (r.is_stmt != regs.is_stmt) {
        out.UINT8_write(DW_LNS_negate_stmt);
        regs.is_stmt = r.is_stmt;
      }
      if (r.basic_block && !regs.basic_block) out.UINT8_write(DW_LNS_set_basic_block);
      if (!flag_opcodes) {
        left_out[0] = left_out[0] || r.prologue_end;
        left_out[1] = left_out[1] || r.epilogue_begin;
        // In this branch regs.isa keeps its reset value, so the test picks out rows whose isa
        // differs from the default.
        left_out[2] = left_out[2] || r.isa != regs.isa;
      } else {
        if (r.prologue_end && !regs.prologue_end) out.UINT8_write(DW_LNS_set_prologue_end);
        if (r.epilogue_begin && !regs.epilogue_begin) out.UINT8_write(DW_LNS_set_epilogue_begin);
        if (r.isa != regs.isa) {
          out.UINT8_write(DW_LNS_set_isa);
          write_uleb(out, r.isa);
          regs.isa = r.isa;
        }
      }
      // A reader clears the discriminator after each row, so it is written again for every row
      // that has one, even if it has not changed.
      if (r.discriminator) {
        out.UINT8_write(DW_LNS_extended);
        // The length covers the sub-opcode and the operand: a discriminator of 200 takes two
        // LEB128 bytes, which gives 3.
        write_uleb(out, 1 + uleb_size(r.discriminator));
        out.UINT8_write(DW_LNE_set_discriminator);
        write_uleb(out, r.discriminator);
      }
      // Nothing is lost in the division, because update_line_range() chose a length that divides
      // the address steps within each sequence.
      const uint64_t a = (r.address - regs.address) / min_len;
      const int64_t l = static_cast<int64_t>(r.line) - regs.line;
      // An end row needs just its address. The reader's registers start afresh after it, so regs
      // is reset as well and the next row gets a new DW_LNE_set_address.
      if (r.end_sequence) {
        if (a) {
          out.UINT8_write(DW_LNS_advance_pc);
          write_uleb(out, a);
        }
        out.UINT8_write(DW_LNS_extended);
        out.UINT8_write(1);
        out.UINT8_write(DW_LNE_end_sequence);
        reset_state(regs);
        address_set = false;
        continue;
      }
      // Tries the shortest form first: one special opcode for both advances, then one of them by
      // its own opcode and the other by a special opcode, and last both separately with
      // DW_LNS_copy to add the row. With line_base -2, line_range 48 and opcode_base 13, line +100
      // and address +4 become DW_LNS_advance_line 100 and special opcode 207.
      if (uint8_t op = SPECIAL(l, a)) {
        out.UINT8_write(op);
      } else if ((op = SPECIAL(0, a)) != 0) {
        out.UINT8_write(DW_LNS_advance_line);
        write_sleb(out, l);
        out.UINT8_write(op);
      } else if ((op = SPECIAL(l, 0)) != 0) {
        out.UINT8_write(DW_LNS_advance_pc);
        write_uleb(out, a);
        out.UINT8_write(op);
      } else {
        if (l) {
          out.UINT8_write(DW_LNS_advance_line);
          write_sleb(out, l);
        }
        if (a) {
          out.UINT8_write(DW_LNS_advance_pc);
          write_uleb(out, a);
        }
        out.UINT8_write(DW_LNS_copy);
      }
      regs.address = r.address;
      regs.line = r.line;
      regs.basic_block = regs.prologue_end = regs.epilogue_begin = 0;
    }
    if (end_marker) editor->set_marker_length(end_marker, out.tell() - start);
  }
  // A unit with no rows to write still gets one instruction, a lone end of sequence, which
  // lseq_add() drops on reading.
  if (!written) {
    out.UINT8_write(DW_LNS_extended);
    out.UINT8_write(1);
    out.UINT8_write(DW_LNE_end_sequence);
  }
  // The length does not count its own 4 bytes: a unit from 0x40 to 0x90 has length 0x4C.
  header_m.unit_length = out.tell() - offset_m - 4;
  patch_u32(out, offset_m, header_m.unit_length);
  // Reported once for the unit, after the rows have been gathered into left_out, and not for each
  // row.
  report_left_out(left_out);
  return 0;
}

void DW_LINE_CU::report_left_out(const bool left_out[3]) const {
  // Both name tables are indexed like left_out in save(): prologue_end, epilogue_begin, isa. The
  // three orders have to be changed together.
  static const char* const opcodes[3] = {"DW_LNS_set_prologue_end", "DW_LNS_set_epilogue_begin", "DW_LNS_set_isa"};
  static const char* const values[3] = {"prologue_end flags", "epilogue_begin flags", "isa values"};
  std::vector<int> which;
  for (int i = 0; i < 3; ++i)
    if (left_out[i]) which.push_back(i);
  if (which.empty()) return;
  // "a", "a and b", "a, b and c".
  auto list = [&](const char* const* names) {
    std::string text;
    for (size_t k = 0; k < which.size(); ++k) {
      if (k) text += k + 1 == which.size() ? " and " : ", ";
      text += names[which[k]];
    }
    return text;
  };
  USER_MSG::get_umsg_obj()->warning(
      0, "%s %s DWARF 3 specific; the line number program at offset %08lx in section \"%s\" is written at version %u, "
      "without the %s of its rows",
      list(opcodes).c_str(), which.size() == 1 ? "is" : "are", static_cast<unsigned long>(offset_m), section()->name(),
      header_m.version, list(values).c_str());
}

// Rewrites the section from the units in list order. Each unit gets a new offset on the way, so
// anything that refers to a program by offset must take it from the unit again afterwards.
int DW_LINE::save() {
  section_m->clear();
  editor_m->discard_relocs(section_m);  // the old ones name offsets of the old layout
  DATA_MAP& out = section_m->raw_data_map();
  for (DW_LINE_CU* cu : cus_m) cu->save(out);
  return 0;
}

int DW_LINE::save_text(FHM_FILE* file) {
  FILE* fp = file->fp();
  std::fprintf(fp, "\n DWARF Line Number Information in Section %lu (\"%s\")\n",
               static_cast<unsigned long>(section_m->id()), section_m->name());
  for (DW_LINE_CU* cu : cus_m) {
    const Dwarf32_LHdr& h = cu->header();
    std::fprintf(fp, "\n    --------------------------------------\n");
    std::fprintf(fp, "    Line Number Program at Offset %08lx\n", static_cast<unsigned long>(cu->offset()));
    std::fprintf(fp, "    --------------------------------------\n\n");
    std::fprintf(fp, "    Header Information\n\n");
    TEXT_TABLE head;
    head.set_indent(4);
    head.set_padding(1);
    int row = 0;
    head.set_text(row, 0, "Length:");
    head.set_text(row++, 1, "%lu", static_cast<unsigned long>(h.unit_length));
    head.set_text(row, 0, "Version:");
    head.set_text(row++, 1, "%u", h.version);
    head.set_text(row, 0, "Header Length:");
    head.set_text(row++, 1, "%u", h.header_len);
    head.set_text(row, 0, "Minimum Instruction Length:");
    head.set_text(row++, 1, "%u", h.minimum_instruction_length);
    head.set_text(row, 0, "Default is_stmt:");
    head.set_text(row++, 1, "%s", h.default_is_stmt ? "true" : "false");
    head.set_text(row, 0, "Line Base:");
    head.set_text(row++, 1, "%d", h.line_base);
    head.set_text(row, 0, "Line Range:");
    head.set_text(row++, 1, "%u", h.line_range);
    head.set_text(row, 0, "Opcode Base:");
    head.set_text(row++, 1, "%u", h.opcode_base);
    std::string lengths = "{ ";
    for (unsigned op = 1; op < h.opcode_base; ++op) {
      if (op > 1) lengths += ", ";
      lengths += std::to_string(h.standard_opcode_lengths[op - 1]);
    }
    lengths += " }";
    head.set_text(row, 0, "Standard Opcode Lengths:");
    head.set_text(row++, 1, "%s", lengths.c_str());
    head.print(fp);

    std::fprintf(fp, "\n    Include Directories\n\n");
    TEXT_TABLE dirs;
    dirs.set_indent(4);
    dirs.set_padding(1);
    dirs.set_col_align(0, TEXT_TABLE::ALIGN_RIGHT);
    dirs.set_text(0, 0, "id");
    dirs.set_text(0, 1, "name");
    dirs.set_text(1, 0, "--");
    dirs.set_text(1, 1, "----");
    // Table rows 0 and 1 hold the heading and its rule, so entry i goes to row i + 2. Directory 0
    // appears as the compilation directory, because the name comes from dir_name().
    for (uint32_t i = 0; i < cu->dirnum(); ++i) {
      dirs.set_text(i + 2, 0, "%ld", static_cast<long>(i));
      dirs.set_text(i + 2, 1, "%s", cu->dir_name(i));
    }
    dirs.print(fp);

    std::fprintf(fp, "\n    Files\n\n");
    TEXT_TABLE files;
    files.set_indent(4);
    files.set_padding(1);
    files.set_col_align(0, TEXT_TABLE::ALIGN_RIGHT);
    const char* fheads[] = {"id", "name", "directory", "last mod", "length"};
    const char* frules[] = {"--", "----", "---------", "---------", "---------"};
    for (int c = 0; c < 5; ++c) {
      files.set_text(0, c, "%s", fheads[c]);
      files.set_text(1, c, "%s", frules[c]);
    }
    for (uint32_t i = 0; i < cu->filenum(); ++i) {
      const DW_LINE_CU::FILE_RECORD* f = cu->file(i);
      const int r = static_cast<int>(i) + 2;
      files.set_text(r, 0, "%ld", static_cast<long>(i));
      files.set_text(r, 1, "%s", f->name.c_str());
      // The same test for an absolute name as in file_name(): the directory number has no meaning
      // for such a file.
      if (f->name.find(':') != std::string::npos || f->name[0] == '/' || f->name[0] == '\\')
        files.set_text(r, 2, "N/A");
      else
        files.set_text(r, 2, "%ld", static_cast<long>(f->dir_idx));
      if (f->mod_tstamp) {
        std::time_t t = static_cast<std::time_t>(f->mod_tstamp);
        char when[64] = "";
        // The time is shown in the local time zone, so the same input can give different text on
        // different machines. If it cannot be converted, the cell is left empty.
        if (std::tm* tm = std::localtime(&t)) std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", tm);
        files.set_text(r, 3, "%s", when);
      } else {
        files.set_text(r, 3, "(unknown)");
      }
      if (f->file_length)
        files.set_text(r, 4, "%ld", static_cast<long>(f->file_length));
      else
        files.set_text(r, 4, "(unknown)");
    }
    files.print(fp);

    std::fprintf(fp, "\n    Line Number Program\n\n");
    TEXT_TABLE prog;
    prog.set_indent(4);
    prog.set_padding(1);
    const bool v3 = h.version > 2;
    // Column 8 is isa, which exists from version 3 on; a version 2 table has no cells that far
    // right.
    for (int c : {1, 2, 3, 8}) prog.set_col_align(c, TEXT_TABLE::ALIGN_RIGHT);
    std::vector<const char*> heads = {"address", "file", "line", "col", "S", "B"};
    std::vector<const char*> rules = {"----------", "----", "----", "---", "-", "-"};
    if (v3) {
      heads.insert(heads.end(), {"P", "E", "isa"});
      rules.insert(rules.end(), {"-", "-", "---"});
    }
    // Added after the optional columns, so it is column 9 from version 3 on and column 6
    // otherwise. The cells below are counted with c in the same order as these headings.
    heads.push_back("section");
    rules.push_back("-------");
    for (size_t c = 0; c < heads.size(); ++c) {
      prog.set_text(0, static_cast<int>(c), "%s", heads[c]);
      prog.set_text(1, static_cast<int>(c), "%s", rules[c]);
    }
    int r = 2;
    for (const auto& s : cu->sequences())
      for (const Dwarf32_LState& e : s.second->line_entries) {
        int c = 0;
        prog.set_text(r, c++, "0x%08x", static_cast<unsigned>(e.address));
        prog.set_text(r, c++, "%ld", static_cast<long>(e.file));
        prog.set_text(r, c++, "%ld", static_cast<long>(e.line));
        prog.set_text(r, c++, "%ld", static_cast<long>(e.column));
        prog.set_text(r, c++, "%s", e.is_stmt ? "Y" : "N");
        prog.set_text(r, c++, "%s", e.basic_block ? "Y" : "N");
        if (v3) {
          prog.set_text(r, c++, "%s", e.prologue_end ? "Y" : "N");
          prog.set_text(r, c++, "%s", e.epilogue_begin ? "Y" : "N");
          prog.set_text(r, c++, "%lu", static_cast<unsigned long>(e.isa));
        }
        prog.set_text(r, c++, "%s", s.first ? s.first->name() : "(unknown)");
        // Goes in an extra column without a heading, to the right of the section name.
        if (e.end_sequence) prog.set_text(r, c, "(end)");
        ++r;
      }
    prog.print(fp);
    std::fprintf(fp, "\n");
  }
  return 0;
}

int DW_LINE::save_xml(XMLGEN& xml) {
  OFE::OBJECT_FILE* of = section_m->ofile();
  auto tag = [](unsigned id) -> XMLTAG& { return *OFE::OBJECT_FILE::xmltag(id); };
  xml.tag_begin(tag(0x101));
  xml.tag_value(tag(0x102), section_m->name());
  for (DW_LINE_CU* cu : cus_m) {
    const Dwarf32_LHdr& h = cu->header();
    char id[64];
    // The section id and the unit's offset together tell this program apart from those in other
    // line sections.
    std::snprintf(id, sizeof id, "0x%lx:0x%lx", static_cast<unsigned long>(section_m->id()),
                  static_cast<unsigned long>(cu->offset()));
    xml.tag_begin_id(tag(0x103), id);
    xml.tag_value(tag(0x115), h.unit_length);
    xml.tag_value(tag(0x116), h.version);
    xml.tag_value(tag(0x117), h.header_len);
    xml.tag_value(tag(0x118), h.minimum_instruction_length);
    xml.tag_value(tag(0x119), h.default_is_stmt ? "true" : "false");
    // line_base can be negative, so it is passed explicitly as a signed value.
    xml.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &tag(0x11A), 0, static_cast<long>(h.line_base));
    xml.tag_value(tag(0x11B), h.line_range);
    xml.tag_value(tag(0x11C), h.opcode_base);
    xml.tag_begin(tag(0x11D));
    for (unsigned op = 1; op < h.opcode_base; ++op) {
      xml.tag_begin(tag(0x11E));
      xml.tag_value(tag(0x11F), op);
      xml.tag_value(tag(0x120), h.standard_opcode_lengths[op - 1]);
      xml.tag_end(tag(0x11E));
    }
    xml.tag_end(tag(0x11D));
    for (uint32_t i = 0; i < cu->dirnum(); ++i) {
      xml.tag_begin(tag(0x121));
      xml.tag_value(tag(0x122), i);
      xml.tag_value(tag(0x123), cu->dir_name(i));
      xml.tag_end(tag(0x121));
    }
    for (uint32_t i = 0; i < cu->filenum(); ++i) {
      const DW_LINE_CU::FILE_RECORD* f = cu->file(i);
      xml.tag_begin(tag(0x124));
      xml.tag_value(tag(0x125), i);
      xml.tag_value(tag(0x126), f->name.c_str());
      xml.tag_value(tag(0x127), f->dir_idx);
      xml.tag_value(tag(0x128), static_cast<unsigned long>(f->mod_tstamp));
      xml.tag_value(tag(0x129), static_cast<unsigned long>(f->file_length));
      xml.tag_end(tag(0x124));
    }
    for (const auto& s : cu->sequences())
      for (const Dwarf32_LState& e : s.second->line_entries) {
        xml.tag_begin(tag(0x12A));
        xml.tag_value(tag(0x12B), static_cast<unsigned long>(e.address));
        xml.tag_value(tag(0x12C), e.file);
        // Gives the bare name, without its directory; a file number with no record comes out as
        // "(unknown)".
        xml.tag_value(tag(0x12D), cu->file_name(e.file, false));
        xml.tag_value(tag(0x12E), static_cast<unsigned long>(e.line));
        xml.tag_value(tag(0x12F), e.column);
        // Present on end rows alone; other rows have no such tag.
        if (e.end_sequence) xml.tag_value(tag(0x130), 1ul);
        xml.tag_end(tag(0x12A));
      }
    xml.tag_end(tag(0x103));
  }
  xml.tag_end(tag(0x101));
  (void)of;
  return 0;
}

}  // namespace DWE
