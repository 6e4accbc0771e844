/*
 * Implements a section of a COFF object: its header, its raw data, its relocations and its line
 * number entries, with loading on demand, editing, writing and two forms of dump. The header read
 * leaves file offsets and counts behind; the first use of a table or of the data follows them,
 * fills a list or buffer and then clears the offset. That offset field later takes the place in
 * the output file, so old contents must be in memory before a new offset is set. Relocations and
 * line entries live in per-section zones and hold a symbol index until they are asked for their
 * symbol. Data is read and written through one cursor, which both directions share.
 */
#include "winbuild/coff/coff_section.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/coff/pfio.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

// The message object is fetched anew at each use rather than kept in a variable here.
USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// ---- relocation type names ----------------------------------------------------------------

struct RELOC_NAME {
  uint16_t code;
  const char* name;
};

// Searched from front to back by reloc_type_name, so the order of the rows does not matter for
// correctness. A code without a row is still printable, as its decimal number.
const RELOC_NAME kRelocNames[] = {
    {0x0000, "R_ABS"}, {0x0001, "R_DIR16"}, {0x0002, "R_REL16"}, {0x0004, "R_DIR24"}, {0x0005, "R_REL24"},
    {0x0006, "R_DIR32"}, {0x000E, "R_RRRELREG"}, {0x000F, "R_RELBYTE"}, {0x0010, "R_RELWORD"},
    {0x0011, "R_RELLONG"}, {0x0012, "R_PCRBYTE"}, {0x0013, "R_PCRWORD"}, {0x0014, "R_PCRLONG"},
    {0x0015, "R_PCR24"}, {0x0016, "R_PCR23H"}, {0x0017, "R_PCR24W"}, {0x0018, "R_OCRLONG"},
    {0x0019, "R_ZQVPCR16"}, {0x001A, "R_ZQVOPR32"}, {0x001B, "R_ZQVPCA16"}, {0x001C, "R_OCBD32"},
    {0x001D, "R_RRNREG"}, {0x0020, "R_PARTLS16"}, {0x0021, "R_PARTMS8"}, {0x0028, "R_PARTLS7"},
    {0x0029, "R_PARTMS9"}, {0x002A, "R_REL13"}, {0x002B, "R_REL23"}, {0x002C, "R_RELXPC"},
    {0x002D, "R_HIEXT"}, {0x0030, "R_SUBSCRIPT <DEPRECATED>"}, {0x0031, "R_HIWORD"}, {0x0032, "R_LABCOD"},
    {0x0034, "R_PPBASE"}, {0x0035, "R_PPLBASE"}, {0x0038, "R_PP15"}, {0x0039, "R_PP15W"},
    {0x003A, "R_PP15H"}, {0x003B, "R_PP16B"}, {0x003C, "R_PPL15"}, {0x003D, "R_PPL15W"},
    {0x003E, "R_PPL15H"}, {0x003F, "R_PPL16B"}, {0x0040, "R_PPN15"}, {0x0041, "R_PPN15W"},
    {0x0042, "R_PPN15H"}, {0x0043, "R_PPN16B"}, {0x0044, "R_PPLN15"}, {0x0045, "R_PPLN15W"},
    {0x0046, "R_PPLN15H"}, {0x0047, "R_PPLN16B"}, {0x004F, "R_MPPCR"}, {0x0050, "R_KRNBASE"},
    {0x0051, "R_KRNDIR15"}, {0x0052, "R_KRNPCR21"}, {0x0053, "R_KRNPCR10"}, {0x0054, "R_KRNLO16"},
    {0x0055, "R_KRNHI16"}, {0x0056, "R_KRNSECT"}, {0x0057, "R_KRNS16"}, {0x0058, "R_MJWHIBYTE"},
    {0x0059, "R_MJWMIDBYTE"}, {0x005A, "R_MJWVECADR"}, {0x005B, "R_MJWADR24"}, {0x005D, "R_PARTLS6"},
    {0x005E, "R_PARTMID10"}, {0x005F, "R_REL22"}, {0x0060, "R_PARTMS6"}, {0x0061, "R_PARTMS16"},
    {0x0062, "R_YFXPCR16"}, {0x0063, "R_YFXPCR8"}, {0x0064, "R_YFXPTR"}, {0x0065, "R_YFXHI16"},
    {0x0066, "R_YFXLOPTR"}, {0x0067, "R_YFXNWORD"}, {0x0068, "R_YFXNBYTE"}, {0x0070, "R_KRNPCR7"},
    {0x0071, "R_KRNPCR12"}, {0x0072, "R_KRNPCR12H"}, {0x0073, "R_KRNPCR7J"}, {0x0074, "R_KRNPCR8J"},
    {0x0075, "R_KRNPCR10J"}, {0x0076, "R_KRNALIGN"}, {0x0077, "R_KRNFPHEAD"}, {0x0078, "R_WQB_DMA"},
    {0x007A, "R_WQB_MDP"}, {0x007B, "R_WQB_PDP"}, {0x007C, "R_WQB_REL23"}, {0x0080, "R_HJZBASE"},
    {0x0081, "R_HJZDIR12"}, {0x0082, "R_HJZLO16"}, {0x0083, "R_HJZHI16"}, {0x0084, "R_HJZSECT"},
    {0x0088, "R_WQB_k8"}, {0x0089, "R_WQB_k16"}, {0x008A, "R_WQB_K8"}, {0x008B, "R_WQB_K16"},
    {0x008C, "R_WQB_l8"}, {0x008D, "R_WQB_l16"}, {0x008E, "R_WQB_L8"}, {0x008F, "R_WQB_L16"},
    {0x0090, "R_WQB_k4"}, {0x0091, "R_WQB_k5"}, {0x0092, "R_WQB_K5"}, {0x0093, "R_WQB_k6"},
    {0x0094, "R_WQB_k12"}, {0x0095, "R_WQB_ABS16"}, {0x0100, "R_KRNNOCMP"}, {0x4000, "RE_ADD"},
    {0x4001, "RE_SUB"}, {0x4002, "RE_NEG"}, {0x4003, "RE_MPY"}, {0x4004, "RE_DIV"}, {0x4005, "RE_MOD"},
    {0x4006, "RE_SR"}, {0x4007, "RE_ASR"}, {0x4008, "RE_SL"}, {0x4009, "RE_AND"}, {0x400A, "RE_OR"},
    {0x400B, "RE_XOR"}, {0x400C, "RE_NOTB"}, {0x400D, "RE_ULDFLD"}, {0x400E, "RE_SLDFLD"},
    {0x400F, "RE_USTFLD"}, {0x4010, "RE_SSTFLD"}, {0x4011, "RE_PUSH"}, {0x4012, "RE_PUSHSK"},
    {0x4013, "RE_PUSHUK"}, {0x4014, "RE_PUSHPC"}, {0x4015, "RE_DUP"}, {0x4016, "RE_XSTFLD"},
    {0x5000, "RM_RANGE"}, {0x5001, "RM_OBJ"}, {0x5002, "RM_DWARF_LENGTH"}, {0xC011, "RE_PUSHSV"},
};

// ---- XML tags -----------------------------------------------------------------------------

enum {
  // These values index both kSectionTags and stags, so the order here must be the order of the
  // rows in kSectionTags. S_COUNT must stay last, because it sizes both arrays.
  S_SECTION, S_NAME, S_PHYSICAL_ADDR, S_VIRTUAL_ADDR, S_RAW_DATA_SIZE, S_PAGE, S_RELOC_COUNT, S_LINE_COUNT,
  S_ADDR_SIZE, S_ALIGNMENT, S_REGULAR, S_DUMMY, S_NOLOAD, S_COPY, S_TEXT, S_DATA, S_BSS, S_BLOCK, S_PASS,
  S_CLINK, S_VECTOR, S_PADDED, S_ICODE, S_COMMON, S_FILE_OFFSETS, S_RAW_DATA_PTR, S_RELOC_PTR, S_LINE_PTR,
  S_LINE_NUMBERS, S_FUNCTION, S_FUNCTION_NAME, S_RELOCATIONS, S_COUNT
};
enum {
  // Indexes kRelocTags and rtags in the same way; a new entry needs its row at the same position.
  R_ENTRY, R_TYPE, R_VIRTUAL_ADDR, R_DISP, R_INTERNAL, R_SYMBOL_RELATIVE, R_MATH_RELATIVE, R_VALUE, R_OFFSET,
  R_FIELD_SIZE, R_WORD_SIZE, R_COUNT
};
enum { L_ENTRY, L_LINE, L_ADDR, L_COUNT };

struct TAG_ROW {
  const char* name;
  // The value is an index into the row's own table. What -1 stands for depends on the table:
  // make_xml_tags hangs such a row of kRelocTags under the relocations tag and one of kLineTags
  // under the line_numbers tag.
  int parent;  // -1: the file's root tag
  const char* doc;
};

// A parent stands before its children in this table, so its tag has been assigned by the time a
// child is linked to it. Keep that order when adding rows.
const TAG_ROW kSectionTags[S_COUNT] = {
    {"section", -1, "COFF section"},
    {"name", S_SECTION, "Name of this section"},
    {"physical_addr", S_SECTION, "Physical (run) address of section"},
    {"virtual_addr", S_SECTION, "Virtual (load) address of section"},
    {"raw_data_size", S_SECTION, "Size of raw data (octets)"},
    {"page", S_SECTION, "Memory page"},
    {"reloc_count", S_SECTION, "Number of relocation entries"},
    {"line_count", S_SECTION, "Number of line number entries"},
    {"addr_size", S_SECTION, "Size of one machine address (octets)"},
    {"alignment", S_SECTION, "Alignment factor"},
    {"regular", S_SECTION, "True if this section is a regular section"},
    {"dummy", S_SECTION, "True if this section is a dummy section"},
    {"noload", S_SECTION, "True if this section is a no-load section"},
    {"copy", S_SECTION, "True if this section is a copy section"},
    {"text", S_SECTION, "True if this section contains code"},
    {"data", S_SECTION, "True if this section contains initialized data"},
    {"bss", S_SECTION, "True if this section contains uninitialized data"},
    {"block", S_SECTION, "True if alignment is used as blocking factor"},
    {"pass", S_SECTION, "True if this section is passed through unchanged"},
    {"clink", S_SECTION, "True if this section is conditionally linked"},
    {"vector", S_SECTION, "True if this section contains a vector table (Pellan only)"},
    {"padded", S_SECTION, "True if this section has been padded (Pellan only)"},
    {"icode", S_SECTION, "True if this section has I-Code associated with it"},
    {"common", S_SECTION, "True if duplicate sections with this name should be combined"},
    {"file_offsets", S_SECTION, "File offsets associated with this section"},
    {"raw_data_ptr", S_FILE_OFFSETS, "File offset of raw data"},
    {"reloc_ptr", S_FILE_OFFSETS, "File offset of relocation entries"},
    {"line_ptr", S_FILE_OFFSETS, "File offset of line number entries"},
    {"line_numbers", S_SECTION, "Line number entries"},
    {"function", S_LINE_NUMBERS, "Line number entries for one function"},
    {"name", S_FUNCTION, "Name of the current function"},
    {"relocations", S_SECTION, "Relocation entries"},
};

const TAG_ROW kRelocTags[R_COUNT] = {
    {"reloc_entry", -1, "Relocation entry"},
    {"type", R_ENTRY, "Type of relocation"},
    {"virtual_addr", R_ENTRY, "Virtual address to be relocated"},
    {"disp", R_ENTRY, "Extra address encoding information"},
    {"internal", R_ENTRY, "True if this relocation is internal"},
    {"symbol_relative", R_ENTRY, "Relocation is relative to the specified symbol"},
    {"math_relative", R_ENTRY, "True if this relocation is math relative"},
    {"value", R_ENTRY, "Value"},
    {"offset", R_ENTRY, "Offset of the field from relocatable address"},
    {"field_size", R_ENTRY, "Size of the field to relocate"},
    {"word_size", R_ENTRY, "Number of address-sized units containing the relocation field"},
};

const TAG_ROW kLineTags[L_COUNT] = {
    {"line_entry", -1, "Line number entry"},
    {"line", L_ENTRY, "Source line number"},
    {"addr", L_ENTRY, "PC address"},
};

// One set of tags serves all sections; make_xml_tags fills the three arrays once, and children
// keep pointers into them.
XMLTAG stags[S_COUNT];
XMLTAG rtags[R_COUNT];
XMLTAG ltags[L_COUNT];
bool tags_made = false;

// Guards of the lazy loads: none of them may start again from inside itself.
bool reading_data = false;
// There is one flag per kind of load, not one per section. Loading the relocations of one section
// while those of another are being read therefore ends in die() as well.
bool reading_relocs = false;
bool reading_lines = false;

// Last relocation address the text dump printed.
uint32_t last_dumped_reloc_addr = 0xFFFFFFFF;

}  // namespace

// An unknown code is formatted into a static buffer, so the returned text lasts only until the
// next unknown code is asked for. Use or copy it before calling again. The table has 0x0000 as
// R_ABS, so zero is a known type and not a missing one.
const char* reloc_type_name(uint16_t type) {
  for (const RELOC_NAME& r : kRelocNames)
    if (r.code == type) return r.name;
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%u", type);
  return buf;
}

// Called from the constructor, from tag registration and from the xml methods of single entries,
// since any of these may come first. Later calls cost one test.
void COFF_SECTION::make_xml_tags() {
  if (tags_made) return;
  // Raised before the work starts, so that a call arriving from inside the loop below would return
  // at once instead of assigning the tags twice.
  tags_made = true;
  XMLTAG* root = COFF_FILE::root_tag();
  for (int i = 0; i < S_COUNT; ++i)
    stags[i].assign(kSectionTags[i].name, kSectionTags[i].doc,
                    kSectionTags[i].parent < 0 ? root : &stags[kSectionTags[i].parent]);
  for (int i = 0; i < R_COUNT; ++i)
    rtags[i].assign(kRelocTags[i].name, kRelocTags[i].doc,
                    kRelocTags[i].parent < 0 ? &stags[S_RELOCATIONS] : &rtags[kRelocTags[i].parent]);
  for (int i = 0; i < L_COUNT; ++i)
    ltags[i].assign(kLineTags[i].name, kLineTags[i].doc,
                    kLineTags[i].parent < 0 ? &stags[S_LINE_NUMBERS] : &ltags[kLineTags[i].parent]);
}

void COFF_SECTION::register_xml_tags(XMLTAG_LIST& list) {
  // The tags must have their names and parents before their addresses are handed out.
  make_xml_tags();
  for (XMLTAG& t : stags) list.push_back(&t);
  for (XMLTAG& t : rtags) list.push_back(&t);
  for (XMLTAG& t : ltags) list.push_back(&t);
}

// ---- relocations --------------------------------------------------------------------------

void COFF_RELOC::decode(const uint8_t* r, bool swap) {
  // Layout of a record: address in bytes 0 to 3, a four-byte word at 4, a two-byte field at 8 and
  // the type at 10. The bytes from 4 to 9 mean different things for different types, so the type
  // has to be settled before they are interpreted or swapped.
  uint32_t addr, word;
  uint16_t d, t;
  std::memcpy(&addr, r, 4);
  std::memcpy(&word, r + 4, 4);
  std::memcpy(&d, r + 8, 2);
  std::memcpy(&t, r + 10, 2);
  if (swap) {
    bswap_field(t);
    bswap_field(addr);
  }
  type = t;
  vaddr = addr;
  if (symbol_class(type)) {
    if (swap) {
      bswap_field(word);
      bswap_field(d);
    }
    // Only the index is kept here. The symbol itself is looked up by reloc_symbol, which spares
    // the symbol table from being needed while relocations are being read.
    symbol_index = static_cast<int32_t>(word);
    disp = d;
    symbol = nullptr;
  } else if (field_class(type)) {
    // These are three single bytes, so they are taken straight from the record and byte order does
    // not touch them. Swapping the whole word would put them in the wrong places.
    field_offset = r[4];
    field_size = r[5];
    word_size = r[6];
  } else {
    if (swap) bswap_field(word);
    value = word;
  }
}

void COFF_RELOC::encode(uint8_t* r) {
  // Clears the bytes that the type at hand does not use, so that the output does not carry
  // leftovers of the caller's buffer.
  std::memset(r, 0, RELSZ);
  std::memcpy(r, &vaddr, 4);
  std::memcpy(r + 10, &type, 2);
  if (symbol_class(type)) {
    COFF_SYMBOL* s = reloc_symbol();
    // The index is asked of the symbol at the time of writing, so it follows any renumbering since
    // the file was read. A relocation without a symbol is written with -1, the same mark
    // reloc_symbol reads as "no symbol".
    int32_t index = s ? s->index() : -1;
    std::memcpy(r + 4, &index, 4);
    std::memcpy(r + 8, &disp, 2);
  } else if (field_class(type)) {
    r[4] = field_offset;
    r[5] = field_size;
    r[6] = word_size;
  } else {
    std::memcpy(r + 4, &value, 4);
  }
}

void COFF_RELOC::read_reloc(COFF_FILE* file) {
  // The buffer starts as zeros, so bytes a short read fails to deliver are decoded as zero and not
  // as stack contents.
  uint8_t r[RELSZ] = {};
  pfread(r, RELSZ, 1, file->stream(), false);
  // The table is needed later by reloc_symbol, which turns the index into a symbol.
  symtab = file->symbol_table();
  decode(r, file->byte_swapped());
}

void COFF_RELOC::write_reloc(FILE* fp) {
  uint8_t r[RELSZ];
  encode(r);
  pfwrite(r, RELSZ, 1, fp, false);
}

// Resolves the index on first use and remembers the result. An index of -1 means either an
// internal relocation or an entry already resolved, so the pointer must be tested before the
// index.
COFF_SYMBOL* COFF_RELOC::reloc_symbol() {
  if (!symbol_class(type)) return nullptr;
  if (symbol) return symbol;
  if (symbol_index == -1) return nullptr;
  SLIST::NODE* n = symtab ? symtab->find_index(symbol_index) : nullptr;
  if (!n) umsg()->apperror("Couldn't find symbol index %u in symbol table", static_cast<unsigned>(symbol_index));
  symbol = COFF_SYMBOL_TABLE::symbol_of(n);
  // The index is given up whether or not a symbol was found. A bad index is thus reported once,
  // and later calls take the entry for one without a symbol.
  symbol_index = -1;
  return symbol;
}

void COFF_RELOC::set_symbol(COFF_SYMBOL* sym) {
  // Types that carry no symbol ignore the call, since for them the same record bytes hold field
  // sizes or a value.
  if (!symbol_class(type)) return;
  symbol = sym;
  symbol_index = -1;
}

void COFF_RELOC::set_vaddr(uint32_t address) {
  vaddr = address;
  // The list may keep a table sorted by address for searching. Changing the address makes that
  // table stale, so it is dropped; code that assigns vaddr directly has to take care of this
  // itself.
  if (owner) owner->clear_sorted_table();
}

// Copies all that the record says but not owner: the target stays a member of its own list. Symbol
// pointer and index travel together, so a copy of an unresolved entry can still be resolved
// through the copied symtab.
void COFF_RELOC::copy_reloc(const COFF_RELOC* from) {
  vaddr = from->vaddr;
  type = from->type;
  field_offset = from->field_offset;
  field_size = from->field_size;
  word_size = from->word_size;
  value = from->value;
  disp = from->disp;
  symbol = from->symbol;
  symtab = from->symtab;
  symbol_index = from->symbol_index;
}

void COFF_RELOC::dump_reloc(FILE* fp) {
  // A blank line separates groups of relocations with different addresses, so the steps of one
  // expression at one address stay together. dump_relocs resets the remembered address to
  // 0xFFFFFFFF, which sets the first group apart too.
  if (vaddr != last_dumped_reloc_addr) std::fputc('\n', fp);
  last_dumped_reloc_addr = vaddr;
  if (symbol_class(type)) {
    COFF_SYMBOL* s = reloc_symbol();
    // No symbol means an internal relocation. Calling reloc_symbol here may resolve the entry, so
    // even a dump can change its index field.
    if (s)
      std::fprintf(fp, "  %s - ", s->name());
    else
      std::fputs("  INTERNAL RELOCATION - ", fp);
  } else if (is_expr_operator()) {
    std::fputs("  RELOC EXPR OPERATOR - ", fp);
  } else if (type == RE_PUSHSK) {
    // The same stored word is shown signed here and as unsigned hexadecimal in the next case:
    // 0xFFFFFFFF appears as -1 for RE_PUSHSK and as 0xffffffff for RE_PUSHUK.
    std::fprintf(fp, "  %ld - ", static_cast<long>(static_cast<int32_t>(value)));
  } else if (type == RE_PUSHUK || type == RE_PUSHPC) {
    std::fprintf(fp, "  0x%08lx - ", static_cast<unsigned long>(value));
  } else if (type == RE_DUP) {
    std::fputs("  RELOC EXPR STACK OPERATOR - ", fp);
  } else if (is_field_operator()) {
    std::fprintf(fp, "  off: %d, fsz: %d, wsz: %d - ", field_offset, field_size, word_size);
  } else if (type == RM_RANGE) {
    std::fprintf(fp, "  RAW DATA RANGE sz: %d - ", static_cast<int>(value));
  } else if (type == RM_DWARF_LENGTH) {
    std::fprintf(fp, "  DWARF LENTGH FIELD sz: %d - ", static_cast<int>(value));
  }
  std::fprintf(fp, "virtual address 0x%lx, type %s", static_cast<unsigned long>(vaddr), reloc_type_name(type));
  if (disp) std::fprintf(fp, ", disp = 0%04xH", disp);
  std::fputc('\n', fp);
}

void COFF_RELOC::xml(XMLGEN& x) {
  // An entry can be printed on its own, so the tags are made here if nothing has made them yet.
  COFF_SECTION::make_xml_tags();
  x.tag_begin(rtags[R_ENTRY]);
  x.tag_value(rtags[R_TYPE], reloc_type_name(type));
  x.tag_value(rtags[R_VIRTUAL_ADDR], static_cast<unsigned long>(vaddr));
  if (disp) x.tag_value(rtags[R_DISP], static_cast<unsigned long>(disp));
  if (symbol_class(type)) {
    COFF_SYMBOL* s = reloc_symbol();
    if (s)
      x.tag_value(rtags[R_SYMBOL_RELATIVE], s->name());
    else
      x.tag_bflag(rtags[R_INTERNAL], true);
  }
  if (is_expr_operator()) x.tag_bflag(rtags[R_MATH_RELATIVE], true);
  if (is_field_operator()) {
    x.tag_value(rtags[R_OFFSET], static_cast<unsigned long>(field_offset));
    x.tag_value(rtags[R_FIELD_SIZE], static_cast<unsigned long>(field_size));
    x.tag_value(rtags[R_WORD_SIZE], static_cast<unsigned long>(word_size));
  }
  // Of the range markers, RM_OBJ is the one left out, here as in the text dump, which prints no
  // operand for it either.
  if (type == RE_PUSHSK || type == RE_PUSHUK || type == RE_PUSHPC || (is_range_marker() && type != RM_OBJ))
    x.tag_value(rtags[R_VALUE], static_cast<unsigned long>(value));
  x.tag_end(rtags[R_ENTRY]);
}

// ---- line numbers -------------------------------------------------------------------------

void COFF_LNNO::decode(const uint8_t* r, bool swap) {
  LINENO rec;
  decode_record(rec, r, swap);
  line = rec.line;
  if (line != 0) {
    addr = rec.addr_or_index;
  } else {
    symbol_index = static_cast<int32_t>(rec.addr_or_index);
    symbol = nullptr;
  }
}

void COFF_LNNO::read_line(COFF_FILE* file) {
  uint8_t r[LINESZ] = {};
  pfread(r, LINESZ, 1, file->stream(), false);
  symtab = file->symbol_table();
  decode(r, file->byte_swapped());
}

// Unlike a relocation, an entry whose lookup fails keeps its index. The lookup can be tried again
// later, and function_name can still print the number.
COFF_SYMBOL* COFF_LNNO::line_symbol() {
  if (symbol) return symbol;
  if (symbol_index == -1 || !symtab) return nullptr;
  symbol = COFF_SYMBOL_TABLE::symbol_of(symtab->find_index(symbol_index));
  if (symbol) symbol_index = -1;
  return symbol;
}

void COFF_LNNO::encode(uint8_t* r) {
  LINENO rec;
  COFF_SYMBOL* s = is_function_start() ? line_symbol() : nullptr;
  if (s) {
    rec.line = 0;
    rec.addr_or_index = static_cast<uint32_t>(s->index());
  } else {
    rec.line = line;
    rec.addr_or_index = addr;
  }
  encode_record(rec, r);
}

void COFF_LNNO::write_line(FILE* fp) {
  uint8_t r[LINESZ];
  encode(r);
  pfwrite(r, LINESZ, 1, fp, false);
}

// written_at is not copied, because it records where one particular entry was placed in the
// output.
void COFF_LNNO::copy_line(const COFF_LNNO* from) {
  line = from->line;
  symbol = from->symbol;
  addr = from->addr;
  symtab = from->symtab;
  symbol_index = from->symbol_index;
}

namespace {
// The name printed for a function-start entry; its index when no symbol has it.
const char* function_name(COFF_LNNO* l, char* buf, size_t len) {
  int32_t index = l->symbol_index;
  COFF_SYMBOL* s = l->line_symbol();
  if (s) return s->name();
  std::snprintf(buf, len, "<symbol %d>", static_cast<int>(index));
  return buf;
}
}  // namespace

void COFF_LNNO::dump_line(FILE* fp) {
  if (is_function_start()) {
    char buf[32];
    std::fprintf(fp, "<> Line Number Entries for \"%s\" :\n", function_name(this, buf, sizeof buf));
  } else {
    std::fprintf(fp, "    .ln %d maps to 0x%lx\n", line, static_cast<unsigned long>(addr));
  }
}

void COFF_LNNO::xml(XMLGEN& x) {
  COFF_SECTION::make_xml_tags();
  x.tag_begin(ltags[L_ENTRY]);
  x.tag_value(ltags[L_LINE], static_cast<unsigned long>(line));
  x.tag_value(ltags[L_ADDR], static_cast<unsigned long>(addr));
  x.tag_end(ltags[L_ENTRY]);
}

// ---- the section --------------------------------------------------------------------------

int COFF_SECTION::reloc_cmp(const void* a, const void* b) {
  // The addresses are compared and not subtracted, since the difference of two unsigned 32-bit
  // values need not fit an int: 0x80000000 minus 0 would come out negative and sort the larger
  // address first.
  uint32_t x = static_cast<const COFF_RELOC*>(a)->vaddr;
  uint32_t y = static_cast<const COFF_RELOC*>(b)->vaddr;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Sets up empty lists and the two zones from which relocations and line entries are allocated. The
// comparison function set here is what sort and find_first on the relocation list go by.
COFF_SECTION::COFF_SECTION(COFF_FILE* file)
    : file_m(file),
      relocs_m(nullptr),
      lines_m(nullptr),
      function_lines_m(SHASH::UINT32_hash, SHASH::UINT32_cmp, 521) {
  make_xml_tags();
  relocs_m.set_cmp_func(reloc_cmp);
  reloc_zone_m = new MZONE(10000, __FILE__, __LINE__);
  line_zone_m = new MZONE(7000, __FILE__, __LINE__);
}

COFF_SECTION::~COFF_SECTION() {
  // The lists are emptied first because their entries live in the zones deleted below, and the
  // list members themselves are destroyed only after this body has run.
  relocs_m.clear();
  lines_m.clear();
  std::free(data_m);
  std::free(name_m);
  delete reloc_zone_m;
  delete line_zone_m;
}

// Gives an empty string for a section without a name, so callers can compare and print without a
// null test.
const char* COFF_SECTION::section_name() const { return name_m ? name_m : ""; }

const char* COFF_SECTION::name_of(const COFF_SECTION* s) { return s ? s->section_name() : ""; }

// The old name is freed before the new one is copied, so the argument must not be the section's
// own current name. Null leaves the section unnamed.
void COFF_SECTION::set_name(const char* name) {
  std::free(name_m);
  name_m = name ? strdup(name) : nullptr;
}

// A section without a file counts as little-endian, which decides how the multi-byte cursor
// methods work on it.
bool COFF_SECTION::big_endian() const { return file_m && file_m->big_endian(); }

bool COFF_SECTION::is_debug() const { return std::strncmp(section_name(), ".debug_", 7) == 0; }

// Takes one section header from the stream's current position, so the stream must already stand at
// it. The contents stay in the file: clearing the three flags makes the first use of each load it.
void COFF_SECTION::read_scn() {
  if (!file_m || !file_m->stream()) umsg()->die("COFF_SECTION::read_scn", "missing input file");
  read_header();
  data_loaded_m = relocs_loaded_m = lines_loaded_m = false;
}

void COFF_SECTION::read_header() {
  uint8_t buf[SCNHSZ];
  if (pfread(buf, SCNHSZ, 1, file_m->stream(), false) != 1) umsg()->fatal("failed to read section header; aborting");
  SCNHDR h;
  decode_record(h, buf, file_m->byte_swapped());
  // A section of size 0 has nothing to fetch, and a raw-data offset of 0 makes read_raw_data
  // return without touching the stream.
  if (h.size == 0) h.scnptr = 0;
  // A name of exactly eight characters fills the header field without a terminator; the ninth byte
  // here supplies it.
  char name[9] = {};
  if (!h.name.in_strtab()) {
    std::memcpy(name, h.name.bytes, 8);
    set_name(name);
  } else {
    const char* s = file_m->string_at(h.name.offset());
    // An offset that gives no string does not stop the load. The section gets a placeholder name
    // and the file's error count goes up.
    if (!s) {
      s = "unknown";
      file_m->count_error();
    }
    set_name(s);
  }
  std::free(data_m);
  data_m = nullptr;
  cursor_m = capacity_m = 0;
  // A width that is no whole number of bytes counts as one byte.
  unit_m = h.width ? h.width / 8 : 1;
  // Catches widths below 8, which the division turns into 0. A width of 16 gives 2, while 0, 4 and
  // 8 all give 1. The unit must not be 0, because sizes are converted with it.
  if (unit_m == 0) unit_m = 1;
  // The header counts address units, while data_size_m counts bytes. The product is formed in 64
  // bits and capped: 0x90000000 units of 2 bytes would be 0x120000000 and become 0xFFFFFFFF.
  // read_raw_data later cuts the size to what the file holds.
  uint64_t bytes = static_cast<uint64_t>(unit_m) * h.size;
  data_size_m = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
  paddr_m = h.paddr;
  vaddr_m = h.vaddr;
  flags_m = h.flags;
  page_m = h.page;
  reloc_count_m = h.nreloc;
  line_count_m = h.nlnno;
  // The field with "in" in its name keeps the offset found in the input for the dumps. The other
  // is cleared once the contents are loaded and then reused for the output offset.
  raw_ptr_m = raw_ptr_in_m = h.scnptr;
  reloc_ptr_m = reloc_ptr_in_m = h.relptr;
  line_ptr_m = line_ptr_in_m = h.lnnoptr;
}

namespace {
// How many records of `size` bytes the file holds from `offset` on, at most `count`;
// reports a table that runs past the end of the file.
uint32_t records_in_file(COFF_FILE* file, uint32_t offset, uint32_t count, uint32_t size, const char* what,
                         const char* section) {
  // Computed in 64 bits so that a large offset from a damaged header cannot wrap round to a place
  // inside the file.
  uint64_t start = static_cast<uint64_t>(file->start()) + offset;
  // Only whole records count: with 30 bytes left and records of 12 bytes the answer is 2. A start
  // at or past the end of the file gives 0.
  uint64_t avail = file->file_length() > start ? (file->file_length() - start) / size : 0;
  if (count <= avail) return count;
  USER_MSG::get_umsg_obj()->apperror("%s of section %s run past the end of the file", what, section);
  return static_cast<uint32_t>(avail);
}
}  // namespace

// Brings the data into memory once. Afterwards data_m is null only if the section had no raw-data
// offset, which is how load_data tells missing data from empty data.
void COFF_SECTION::read_raw_data() {
  if (data_loaded_m) return;
  if (raw_ptr_m == 0) {
    // No offset means nothing to read. The size is left as it is, so a section can have a size and
    // yet no data, as uninitialised ones do.
    data_loaded_m = true;
    return;
  }
  if (reading_data) umsg()->die("COFF_SECTION::read_raw_data()", "infinite recursion detected");
  reading_data = true;
  FILE* fp = file_m->stream();
  // A lazy load can happen while other code is reading the same stream in sequence, so its
  // position is saved here and put back at the end.
  long here = pftell(fp, false);
  pfseek(fp, static_cast<long>(file_m->start() + raw_ptr_m), SEEK_SET, false);
  uint64_t start = static_cast<uint64_t>(file_m->start()) + raw_ptr_m;
  if (start + data_size_m > file_m->file_length()) {
    umsg()->apperror("raw data of section %s runs past the end of the file", section_name());
    // The size shrinks to the bytes really there. With 100 bytes announced and 60 left in the
    // file, data_size_m becomes 60, and it is this size that the cursor methods and the writer use
    // from then on.
    data_size_m = file_m->file_length() > start ? static_cast<uint32_t>(file_m->file_length() - start) : 0;
  }
  // At least one byte is allocated so that data_m is not null for an empty result. The zero fill
  // gives defined contents should the read fall short.
  data_m = static_cast<uint8_t*>(std::calloc(data_size_m ? data_size_m : 1, 1));
  if (!data_m) throw std::bad_alloc();
  capacity_m = data_size_m;
  cursor_m = 0;
  if (data_size_m) pfread(data_m, data_size_m, 1, fp, false);
  // The input offset has served its purpose. Clearing it leaves the field free for set_raw_ptr.
  raw_ptr_m = 0;
  data_loaded_m = true;
  reading_data = false;
  if (here >= 0) pfseek(fp, here, SEEK_SET, false);
}

void COFF_SECTION::read_relocs() {
  if (relocs_loaded_m) return;
  if (reading_relocs) umsg()->die("COFF_SECTION::read_relocs()", "infinite recursion detected");
  // Entries added before the file's own are read would end up mixed with them. That is why
  // new_reloc loads first and why a list already filled is treated as a programming error.
  if (!relocs_m.is_empty()) umsg()->die("COFF_SECTION::read_relocs", "relocation list should be empty at this point");
  reading_relocs = true;
  FILE* fp = file_m->stream();
  long here = pftell(fp, false);
  // The count is limited before the loop, so a damaged header cannot cause a flood of allocations
  // for records the file does not hold.
  uint32_t count = records_in_file(file_m, reloc_ptr_m, reloc_count_m, RELSZ, "relocation entries", section_name());
  pfseek(fp, static_cast<long>(file_m->start() + reloc_ptr_m), SEEK_SET, false);
  for (uint32_t i = 0; i < count; ++i) {
    COFF_RELOC* r = new (reloc_zone_m->alloc(sizeof(COFF_RELOC))) COFF_RELOC();
    r->owner = &relocs_m;
    relocs_m.append(r);
    r->read_reloc(file_m);
  }
  // From here on the list is the record of what exists; the offset and count from the header are
  // cleared so that they are not taken for entries still to be read.
  reloc_ptr_m = 0;
  reloc_count_m = 0;
  relocs_loaded_m = true;
  reading_relocs = false;
  if (here >= 0) pfseek(fp, here, SEEK_SET, false);
}

// Works like read_relocs and also builds the index from function symbol to the first node of its
// line block. Entries of one function follow its start entry directly, so that single node is
// enough to reach them.
void COFF_SECTION::read_lnnos() {
  if (lines_loaded_m) return;
  if (reading_lines) umsg()->die("COFF_SECTION::read_lnnos()", "infinite recursion detected");
  if (!lines_m.is_empty()) umsg()->die("COFF_SECTION::read_lnnos", "line number list should be empty at this point");
  reading_lines = true;
  FILE* fp = file_m->stream();
  long here = pftell(fp, false);
  uint32_t count = records_in_file(file_m, line_ptr_m, line_count_m, LINESZ, "line number entries", section_name());
  pfseek(fp, static_cast<long>(file_m->start() + line_ptr_m), SEEK_SET, false);
  for (uint32_t i = 0; i < count; ++i) {
    COFF_LNNO* l = new (line_zone_m->alloc(sizeof(COFF_LNNO))) COFF_LNNO();
    SLIST::NODE* node = lines_m.append(l);
    l->read_line(file_m);
    if (l->is_function_start()) {
      // A freshly decoded function start has no symbol pointer, so the key is normally the symbol
      // index as the input file has it. function_lines must be asked with that same numbering.
      uint32_t key = static_cast<uint32_t>(l->symbol ? l->symbol->index() : l->symbol_index);
      function_lines_m.add(key, node);
    }
  }
  line_ptr_m = 0;
  line_count_m = 0;
  lines_loaded_m = true;
  reading_lines = false;
  if (here >= 0) pfseek(fp, here, SEEK_SET, false);
}

// Turns the stored symbol indexes into pointers. Entries that hold a pointer are written with the
// symbol's current index, so this has to run before the symbol table is renumbered, while the
// stored indexes still match it.
void COFF_SECTION::resolve_symbols() {
  read_relocs();
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next) static_cast<COFF_RELOC*>(n->item)->reloc_symbol();
  read_lnnos();
  for (SLIST::NODE* n = lines_m.begin(); n; n = n->next) {
    COFF_LNNO* l = static_cast<COFF_LNNO*>(n->item);
    if (!l->symbol && l->symbol_index != -1) {
      l->line_symbol();
      l->symbol_index = 0;
    }
  }
}

// The data of the section, for its contents to be read or written in place. A section that has a
// size but whose data the file does not hold (a raw-data pointer of 0) has no contents to give:
// the file is damaged. (The loader asks for no contents of uninitialised sections.)
void COFF_SECTION::load_data() {
  read_raw_data();
  if (!data_m && data_size_m != 0)
    umsg()->fatal("section %s has a size of %u bytes, but the file holds no data for it (its raw-data pointer is 0)",
                  section_name(), static_cast<unsigned>(data_size_m));
}

// The pointer stays good only until the data is grown or reset, since both free the buffer. It may
// be written through, but not past the section's size.
uint8_t* COFF_SECTION::raw_data() {
  load_data();
  return data_m;
}

void COFF_SECTION::set_raw_ptr(uint32_t offset) {
  // The old data must be fetched first: raw_ptr_m still holds its input offset, and the next line
  // overwrites it. The two setters below load their tables for the same reason.
  read_raw_data();
  raw_ptr_m = offset;
}

void COFF_SECTION::set_reloc_ptr(uint32_t offset) {
  read_relocs();
  reloc_ptr_m = offset;
}

void COFF_SECTION::set_line_ptr(uint32_t offset) {
  read_lnnos();
  line_ptr_m = offset;
}

// Brings all of the section's contents into memory as a side effect, so after this call the
// section no longer depends on its input offsets.
void COFF_SECTION::set_write_offsets(uint32_t raw, uint32_t reloc, uint32_t line) {
  set_raw_ptr(raw);
  set_reloc_ptr(reloc);
  set_line_ptr(line);
}

// ---- the data cursor ----------------------------------------------------------------------

void COFF_SECTION::grow_to(size_t capacity) {
  // Memory beyond the copied data is zero, so a gap left by seeking forward and writing reads back
  // as zeros. Only the capacity changes; the callers set the size.
  uint8_t* grown = static_cast<uint8_t*>(std::calloc(capacity ? capacity : 1, 1));
  if (!grown) throw std::bad_alloc();
  if (data_m) std::memcpy(grown, data_m, data_size_m < capacity ? data_size_m : capacity);
  std::free(data_m);
  data_m = grown;
  capacity_m = capacity;
}

// Makes the n bytes at the cursor writable. A write inside the present data leaves the size alone,
// while one that reaches further extends the size to its end. The size is raised before any byte
// is stored, so callers must fill the room they ask for.
void COFF_SECTION::ensure_room(size_t n) {
  load_data();
  size_t p = cursor_m;
  if (p + n <= data_size_m) return;
  if (p + n < capacity_m) {
    data_size_m = static_cast<uint32_t>(p + n);
    return;
  }
  // Grows in steps of growth_m to keep reallocation rare, plus the distance by which the cursor
  // lies beyond the capacity. With a step of 0x80000, no capacity yet and 4 bytes to write at 0,
  // the new capacity is 0x80000.
  grow_to(capacity_m + static_cast<size_t>(growth_m) * (n / growth_m + 1) + (p > capacity_m ? p - capacity_m : 0));
  data_size_m = static_cast<uint32_t>(p + n);
}

// The cursor may go beyond the end of the data. That enlarges the buffer if needed but not the
// size, which only a write extends; reads there are reported as overruns.
void COFF_SECTION::seek(size_t position) {
  load_data();
  if (position > capacity_m) grow_to(position);
  cursor_m = position;
}

void COFF_SECTION::overrun() {
  // One message per section is enough: after the first overrun the cursor lies past the end, and
  // reads that go on from there would fail in the same way.
  if (overrun_reported_m) return;
  overrun_reported_m = true;
  umsg()->apperror("reading past the end of the data of section %s", section_name());
}

// True when n bytes lie at the cursor; otherwise the read is reported, the
// cursor moves on and the caller answers 0.
bool COFF_SECTION::need(size_t n) {
  load_data();
  if (cursor_m + n <= data_size_m) return true;
  overrun();
  // Moving on keeps the cursor in step with the layout the caller expects. With 10 bytes of data
  // and the cursor at 8, read_u32 answers 0 and leaves the cursor at 12, so loops that run up to a
  // position still end.
  cursor_m += n;
  return false;
}

// Takes as many bytes as there are and returns their number. In contrast to the fixed-size reads,
// a short result is not reported and the rest of dest is left untouched; the caller has to compare
// the count.
size_t COFF_SECTION::read_bytes(void* dest, size_t len) {
  load_data();
  size_t avail = cursor_m < data_size_m ? data_size_m - cursor_m : 0;
  size_t n = len < avail ? len : avail;
  if (n) std::memcpy(dest, data_m + cursor_m, n);
  cursor_m += n;
  return n;
}

uint32_t COFF_SECTION::read_uleb128() {
  if (!need(1)) return 0;
  uint32_t v;
  // need only made sure of the first byte, as the length of the number is not known beforehand.
  // The end of the data goes to the decoder as its limit, and its result moves the cursor.
  cursor_m += decode_uleb128(data_m + cursor_m, data_m + data_size_m, &v);
  return v;
}

int32_t COFF_SECTION::read_sleb128() {
  if (!need(1)) return 0;
  int32_t v;
  cursor_m += decode_sleb128(data_m + cursor_m, data_m + data_size_m, &v);
  return v;
}

uint32_t COFF_SECTION::read_u32() {
  if (!need(4)) return 0;
  uint32_t v = VARNEL::read_u32(data_m + cursor_m, big_endian());
  cursor_m += 4;
  return v;
}

uint16_t COFF_SECTION::read_u16() {
  if (!need(2)) return 0;
  uint16_t v = VARNEL::read_u16(data_m + cursor_m, big_endian());
  cursor_m += 2;
  return v;
}

uint8_t COFF_SECTION::read_u8() {
  if (!need(1)) return 0;
  return data_m[cursor_m++];
}

// Returns a pointer into the section's data with the length set apart, so nothing is copied. The
// pointer dies when the buffer is grown or reset, and the text has no terminator if the data ended
// first; go by len.
const char* COFF_SECTION::read_text(size_t* len) {
  load_data();
  if (cursor_m >= data_size_m) {
    // Called for its effects only: it reports the overrun and moves the cursor on, while the
    // caller receives an empty string.
    need(1);
    *len = 0;
    return "";
  }
  const char* s = reinterpret_cast<const char*>(data_m + cursor_m);
  const void* nul = std::memchr(s, 0, data_size_m - cursor_m);
  if (nul) {
    *len = static_cast<size_t>(static_cast<const char*>(nul) - s);
    // Steps over the terminator as well, so the next read starts at the following item.
    cursor_m += *len + 1;
  } else {
    *len = data_size_m - cursor_m;
    cursor_m = data_size_m;
    overrun();
  }
  return s;
}

// Makes a terminated copy that the caller owns and must release with delete[]. It stays valid when
// the section's data changes, unlike the result of read_text.
char* COFF_SECTION::read_string() {
  size_t len;
  const char* s = read_text(&len);
  char* copy = new char[len + 1];
  std::memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

// Counts the strings from the cursor up to an empty one or the end of the data, without moving the
// cursor. The bytes "ab", 0, "c", 0, 0 give 2. A last string without a terminator is counted too.
uint32_t COFF_SECTION::count_strings() {
  load_data();
  if (data_size_m == 0 || cursor_m + 1 >= data_size_m) return 0;
  uint32_t n = 0;
  size_t p = cursor_m;
  while (p < data_size_m && data_m[p] != 0) {
    ++n;
    const void* nul = std::memchr(data_m + p, 0, data_size_m - p);
    if (!nul) break;
    p = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data_m) + 1;
  }
  return n;
}

void COFF_SECTION::write_uleb128(uint32_t v) {
  // A 32-bit value takes at most five bytes in this encoding, seven bits to a byte, so eight are
  // enough here and in the signed version.
  uint8_t buf[8];
  write_bytes(buf, encode_uleb128(buf, v));
}

void COFF_SECTION::write_sleb128(int32_t v) {
  uint8_t buf[8];
  write_bytes(buf, encode_sleb128(buf, v));
}

void COFF_SECTION::write_u32(uint32_t v) {
  uint8_t buf[4];
  VARNEL::write_u32(buf, v, big_endian());
  write_bytes(buf, 4);
}

void COFF_SECTION::write_u16(uint16_t v) {
  uint8_t buf[2];
  VARNEL::write_u16(buf, v, big_endian());
  write_bytes(buf, 2);
}

void COFF_SECTION::write_u8(uint8_t v) { write_bytes(&v, 1); }

// The terminator is added here, so len must not include it. A zero inside the text would make
// read_text stop early.
void COFF_SECTION::write_text(const char* text, size_t len) {
  write_bytes(text, len);
  write_u8(0);
}

void COFF_SECTION::write_string(const char* text) { write_text(text ? text : "", text ? std::strlen(text) : 0); }

// All the write methods of the cursor come through here except read_from_stream. src must not
// point into this section's own data, because making room may free the old buffer before the copy.
void COFF_SECTION::write_bytes(const void* src, size_t n) {
  if (n == 0) return;
  ensure_room(n);
  std::memcpy(data_m + cursor_m, src, n);
  cursor_m += n;
}

// Reads straight into the section's buffer at the cursor and returns the number of bytes got; the
// cursor moves by that number and not by n.
size_t COFF_SECTION::read_from_stream(FILE* fp, size_t n) {
  if (n == 0) return 0;
  ensure_room(n);
  size_t got = pfread(data_m + cursor_m, 1, n, fp, false);
  cursor_m += got;
  return got;
}

void COFF_SECTION::reset_data(bool keep_tables) {
  // The step is at least 0x80000 and otherwise the old size, so contents rebuilt to about their
  // former size need few reallocations. It must be taken before the size is cleared below.
  growth_m = data_size_m > 0x80000 ? data_size_m : 0x80000;
  std::free(data_m);
  data_m = nullptr;
  cursor_m = capacity_m = 0;
  data_size_m = 0;
  raw_ptr_m = 0;
  // Marks the data as loaded so that the old contents are not fetched from the file again. With
  // keep_tables, tables not yet read can still be loaded, since their offsets are untouched.
  data_loaded_m = true;
  if (!keep_tables) {
    discard_lines();
    discard_relocs();
  }
}

// ---- tables -------------------------------------------------------------------------------

COFF_SYMBOL* COFF_SECTION::symbol() {
  if (section_symbol_m) return section_symbol_m;
  COFF_SYMBOL_TABLE* table = file_m->symbol_table();
  for (SLIST::NODE* n = table->first(); n; n = n->next) {
    COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(n);
    if (s->is_section_symbol() && s->section() == this && s->value() == vaddr_m) {
      section_symbol_m = s;
      return s;
    }
  }
  section_symbol_m = table->new_section_symbol(this);
  return section_symbol_m;
}

// Appends at most n entries beginning with node and stops early at the end of the list. The
// entries are shared with the section, not copied, and list is not cleared first.
void COFF_SECTION::collect_lines(SLIST& list, SLIST::NODE* node, uint32_t n) {
  for (uint32_t i = 0; node && i < n; ++i, node = node->next) list.append(node->item);
}

SLIST::NODE* COFF_SECTION::function_lines(uint32_t symbol_index) {
  read_lnnos();
  return static_cast<SLIST::NODE*>(SHASH::data_of(function_lines_m.find(symbol_index)));
}

// Returns the first relocation at an address with the wanted type, or null. Type 0 accepts
// whatever comes first, so R_ABS, whose code is 0, cannot be asked for by itself.
COFF_RELOC* COFF_SECTION::find_reloc(uint32_t address, uint16_t type) {
  read_relocs();
  if (relocs_m.is_empty()) return nullptr;
  // The search goes by address and needs the list in order. This reorders the section's own list,
  // so a caller walking it must not call in here halfway.
  relocs_m.sort();  // stable: equal addresses keep their order
  COFF_RELOC key;
  key.vaddr = address;
  SLIST::NODE* n = relocs_m.find_first(&key);
  for (; n; n = n->next) {
    COFF_RELOC* r = static_cast<COFF_RELOC*>(n->item);
    if (r->vaddr != address) break;
    if (type == 0 || r->type == type) return r;
  }
  return nullptr;
}

// Replaces the contents of list with pointers to the section's own entries. They remain valid
// until discard_relocs resets the zone. The walk covers the whole list, so it works without
// sorting.
void COFF_SECTION::relocs_at(SLIST& list, uint32_t address) {
  read_relocs();
  list.clear();
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next)
    if (static_cast<COFF_RELOC*>(n->item)->vaddr == address) list.append(n->item);
  list.set_cmp_func(reloc_cmp);
}

void COFF_SECTION::copy_relocs(SLIST& list) {
  read_relocs();
  list.clear();
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next) list.append(n->item);
  list.set_cmp_func(reloc_cmp);
}

COFF_RELOC* COFF_SECTION::new_reloc() {
  // The file's entries must be in the list first; otherwise a later read_relocs would find the
  // list filled and die.
  read_relocs();
  COFF_RELOC* r = new (reloc_zone_m->alloc(sizeof(COFF_RELOC))) COFF_RELOC();
  r->owner = &relocs_m;
  r->symtab = file_m ? file_m->symbol_table() : nullptr;
  relocs_m.append(r);
  return r;
}

// Appends an empty entry at the end of the list. It is not entered in function_lines_m, so
// function_lines does not find a function start made this way.
COFF_LNNO* COFF_SECTION::new_line() {
  read_lnnos();
  COFF_LNNO* l = new (line_zone_m->alloc(sizeof(COFF_LNNO))) COFF_LNNO();
  l->symtab = file_m ? file_m->symbol_table() : nullptr;
  lines_m.append(l);
  return l;
}

// Takes the entry out of the list, or does nothing if it is not there. Its memory stays in the
// zone until the zone is reset.
void COFF_SECTION::erase_reloc(COFF_RELOC* reloc) {
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next)
    if (n->item == reloc) {
      relocs_m.erase(n);
      return;
    }
}

void COFF_SECTION::discard_relocs() {
  relocs_m.clear();
  // Frees the memory of all relocations at once, so pointers to them held elsewhere, for instance
  // in lists from copy_relocs, must no longer be used.
  reloc_zone_m->reset();
  reloc_ptr_m = reloc_count_m = 0;
  // Counts as loaded, so relocations that were still unread in the file are dropped along with the
  // others.
  relocs_loaded_m = true;
}

void COFF_SECTION::discard_lines() {
  // Function symbols of this section lose their links into the list.
  COFF_SYMBOL_TABLE* table = file_m ? file_m->symbol_table() : nullptr;
  if (table && table->loaded())
    for (SLIST::NODE* n = table->first(); n; n = n->next) {
      COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(n);
      // The link would otherwise point to a node that is cleared a few lines further on.
      if (s->section() == this) s->set_line_block(nullptr);
    }
  lines_m.clear();
  function_lines_m.clear();
  line_zone_m->reset();
  line_ptr_m = line_count_m = 0;
  lines_loaded_m = true;
}

// Drops the relocations whose symbol lies in the given section. Entries are only marked with a
// null item during the walk and the list is purged afterwards, so the walk's own links stay
// intact.
void COFF_SECTION::drop_relocs_into(COFF_SECTION* section) {
  read_relocs();
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = static_cast<COFF_RELOC*>(n->item)->reloc_symbol();
    if (s && s->section() == section) n->item = nullptr;
  }
  relocs_m.purge();
}

void COFF_SECTION::drop_removed_refs() {
  read_lnnos();
  SLIST::NODE* n = lines_m.begin();
  while (n) {
    COFF_LNNO* l = static_cast<COFF_LNNO*>(n->item);
    COFF_SYMBOL* f = l->is_function_start() ? l->line_symbol() : nullptr;
    if (f && f->removed()) {
      // The lookup key goes before the nodes do, so that function_lines cannot return a node that
      // purge has taken away.
      function_lines_m.erase(static_cast<uint32_t>(f->index()));
      n->item = nullptr;
      // The lines after a function start belong to that function, so they go with it up to the
      // next start. The outer loop then examines that start itself, since the next function may be
      // removed as well.
      for (n = n->next; n && !static_cast<COFF_LNNO*>(n->item)->is_function_start(); n = n->next) n->item = nullptr;
      continue;
    }
    n = n->next;
  }
  lines_m.purge();

  read_relocs();
  n = relocs_m.begin();
  while (n) {
    COFF_RELOC* r = static_cast<COFF_RELOC*>(n->item);
    COFF_SYMBOL* s = r->reloc_symbol();
    if (s && s->removed()) {
      n->item = nullptr;
      // The entries that follow can be further steps of the same expression and make no sense
      // without its symbol. For removed A, two operators, then an entry with symbol B, the first
      // three go, and the test begins again at B.
      for (n = n->next; n; n = n->next) {
        COFF_RELOC* next = static_cast<COFF_RELOC*>(n->item);
        if (next->refers_to_symbol() && next->reloc_symbol()) break;
        n->item = nullptr;
      }
      continue;
    }
    n = n->next;
  }
  relocs_m.purge();
  // A section symbol removed is one no longer in the table: the next asked for is found or made anew.
  if (section_symbol_m && section_symbol_m->removed()) section_symbol_m = nullptr;
}

// ---- writing ------------------------------------------------------------------------------

void COFF_SECTION::write_header(FILE* fp) {
  SCNHDR h = {};
  const char* name = section_name();
  size_t len = std::strlen(name);
  if (len <= 8)
    std::memcpy(h.name.bytes, name, len);
  else
    h.name.set_offset(file_m->add_string(name));
  h.paddr = paddr_m;
  h.vaddr = vaddr_m;
  // Converts back from bytes to address units: 10 bytes in units of 2 are written as 5.
  h.size = unit_m ? data_size_m / unit_m : data_size_m;
  h.scnptr = raw_ptr_m;
  h.relptr = reloc_ptr_m;
  h.lnnoptr = line_ptr_m;
  h.nreloc = reloc_count();
  h.nlnno = line_count();
  h.flags = flags_m;
  // Debug sections state a width of 8 outright, and other byte-wide sections are written as 0. A
  // unit of 2 gives 16. Reading maps both 0 and 8 back to a unit of 1.
  h.width = is_debug() ? 8 : (unit_m == 1 ? 0 : static_cast<uint8_t>(unit_m * 8));
  h.page = page_m;
  uint8_t buf[SCNHSZ];
  encode_record(h, buf);
  pfwrite(buf, SCNHSZ, 1, fp, false);
}

// Sections without data write nothing and are not checked. For the others, the file must already
// stand at the offset that the header names.
void COFF_SECTION::write_raw_data(FILE* fp) {
  read_raw_data();
  if (data_size_m == 0 || !has_raw_data()) return;
  long pos = pftell(fp, false);
  // The output is written in sequence without seeking, so a mismatch means that the layout and the
  // bytes written so far disagree. Going on would produce a file whose headers point to the wrong
  // places.
  if (pos != static_cast<long>(raw_ptr_m))
    umsg()->die("COFF_SECTION::write_raw_data", "%s:  raw data pointer in section (0x%08x) doesn't match actual file offset (0x%08x)",
                section_name(), raw_ptr_m, static_cast<unsigned>(pos));
  pfwrite(data_m, data_size_m, 1, fp, false);
}

void COFF_SECTION::write_relocs(FILE* fp) {
  read_relocs();
  // The table goes out in address order. The sort is stable, which keeps the steps of an
  // expression at one address in their sequence.
  relocs_m.sort();
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next) static_cast<COFF_RELOC*>(n->item)->write_reloc(fp);
}

void COFF_SECTION::write_lnnos(FILE* fp) {
  read_lnnos();
  for (SLIST::NODE* n = lines_m.begin(); n; n = n->next) {
    COFF_LNNO* l = static_cast<COFF_LNNO*>(n->item);
    long pos = pftell(fp, false);
    // Remembers where the entry lands in the output, before it is written. A failed position query
    // is stored as 0.
    l->written_at = pos > 0 ? static_cast<uint32_t>(pos) : 0;
    l->write_line(fp);
  }
}

// ---- dumps --------------------------------------------------------------------------------

void COFF_SECTION::dump(FILE* fp) {
  std::fprintf(fp, "\n\n DEFINITION OF SECTION \"%s\"\n", section_name());
  std::fprintf(fp, " --------------------------------\n\n");
  std::fprintf(fp, "   Physical addr = 0x%lx, Virtual addr = 0x%lx,", static_cast<unsigned long>(paddr_m),
               static_cast<unsigned long>(vaddr_m));
  std::fprintf(fp, " Size = 0x%lx,", static_cast<unsigned long>(unit_size()));
  if (page_m) std::fprintf(fp, " Page %d", page_m);
  std::fprintf(fp, "\n   Number of relocation entries = %ld, ", static_cast<long>(reloc_count()));
  std::fprintf(fp, " line number entries = %ld\n", static_cast<long>(line_count()));
  std::fprintf(fp, "   Flags = 0x%lx, ", static_cast<unsigned long>(flags_m));
  int w = static_cast<int>(width());
  // Byte-wide sections show a width of 0 unless they hold debug data, matching what write_header
  // puts in the file.
  if (w == 8 && !is_debug()) w = 0;
  std::fprintf(fp, " Memory Width = %d bits\n", w);
  std::fprintf(fp, "  [ Alignment = %d units, ", 1 << alignment());
  std::fputs("Type = ", fp);
  uint32_t f = flags_m;
  // The low eight flag bits give the kind of section, and none set means a regular one. The flags
  // tested after this block are independent of the kind and can appear with either.
  if ((f & 0xFF) == 0) {
    std::fputs("REGULAR ", fp);
  } else {
    if (f & STYP_DSECT) std::fputs("DUMMY ", fp);
    if (f & STYP_NOLOAD) std::fputs("NOLOAD ", fp);
    if (f & STYP_COPY) std::fputs("COPY ", fp);
    if (f & STYP_TEXT) std::fputs("TEXT ", fp);
    if (f & STYP_DATA) std::fputs("DATA ", fp);
    if (f & STYP_BSS) std::fputs("BSS ", fp);
  }
  if (f & STYP_BLOCK) std::fputs("BLOCK ", fp);
  if (f & STYP_PASS) std::fputs("PASS ", fp);
  if (f & STYP_CLINK) std::fputs("CLINK ", fp);
  if (f & STYP_VECTOR) std::fputs("VECTOR ", fp);
  if (f & STYP_PADDED) std::fputs("PADDED ", fp);
  if (f & STYP_ICODE) std::fputs("ICODE ", fp);
  if (f & STYP_COMMON) std::fputs("COMMON ", fp);
  if (f & 0xFFF00000u) std::fprintf(fp, "(and something unknown [0x%lx])", static_cast<unsigned long>(f & 0xFFF00000u));
  std::fputs("]\n", fp);
  // The dump shows the offsets found in the input, because the working ones are cleared by loading
  // and later hold output offsets.
  std::fprintf(fp, "\n   File pointers : Raw data at 0x%lx\n", static_cast<unsigned long>(raw_ptr_in_m));
  std::fprintf(fp, "                 : Relocation at 0x%lx\n", static_cast<unsigned long>(reloc_ptr_in_m));
  std::fprintf(fp, "                 : Line # entries at 0x%lx\n", static_cast<unsigned long>(line_ptr_in_m));
  dump_lines(fp);
  dump_relocs(fp);
}

void COFF_SECTION::dump_lines(FILE* fp) {
  // With no entries there is nothing to load or print, not even a heading.
  if (line_count() == 0) return;
  read_lnnos();
  std::fprintf(fp, "\n\n LINE NUMBER ENTRIES FOR SECTION \"%s\"\n", section_name());
  std::fprintf(fp, " -----------------------------------------\n\n");
  for (SLIST::NODE* n = lines_m.begin(); n; n = n->next) static_cast<COFF_LNNO*>(n->item)->dump_line(fp);
}

void COFF_SECTION::dump_relocs(FILE* fp) {
  if (reloc_count() == 0) return;
  read_relocs();
  std::fprintf(fp, "\n\n RELOCATION LIST FOR SECTION \"%s\"\n", section_name());
  std::fprintf(fp, " -------------------------------------\n\n");
  // Forgets the address left over from the section dumped before, so that the grouping starts
  // afresh.
  last_dumped_reloc_addr = 0xFFFFFFFF;
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next) static_cast<COFF_RELOC*>(n->item)->dump_reloc(fp);
}

void COFF_SECTION::xml(XMLGEN& x) {
  x.tag_begin(stags[S_SECTION]);
  if (page_m) x.tag_value(stags[S_PAGE], static_cast<unsigned long>(page_m));
  x.tag_value(stags[S_NAME], section_name());
  x.tag_value(stags[S_PHYSICAL_ADDR], static_cast<unsigned long>(paddr_m));
  x.tag_value(stags[S_VIRTUAL_ADDR], static_cast<unsigned long>(vaddr_m));
  // This size is in bytes, whereas the text dump prints unit_size().
  x.tag_value(stags[S_RAW_DATA_SIZE], static_cast<unsigned long>(data_size_m));
  x.tag_value(stags[S_RELOC_COUNT], static_cast<unsigned long>(reloc_count()));
  x.tag_value(stags[S_LINE_COUNT], static_cast<unsigned long>(line_count()));
  x.tag_value(stags[S_ADDR_SIZE], static_cast<unsigned long>((width() / 8) & 0x1F));
  x.tag_value(stags[S_ALIGNMENT], static_cast<unsigned long>(1u << alignment()));
  uint32_t f = flags_m;
  if ((f & 0xFF) == 0) {
    x.tag_bflag(stags[S_REGULAR], true);
  } else {
    x.tag_bflag(stags[S_DUMMY], f & STYP_DSECT);
    x.tag_bflag(stags[S_NOLOAD], f & STYP_NOLOAD);
    x.tag_bflag(stags[S_COPY], f & STYP_COPY);
    x.tag_bflag(stags[S_TEXT], f & STYP_TEXT);
    x.tag_bflag(stags[S_DATA], f & STYP_DATA);
    x.tag_bflag(stags[S_BSS], f & STYP_BSS);
  }
  x.tag_bflag(stags[S_BLOCK], f & STYP_BLOCK);
  x.tag_bflag(stags[S_PASS], f & STYP_PASS);
  x.tag_bflag(stags[S_CLINK], f & STYP_CLINK);
  x.tag_bflag(stags[S_VECTOR], f & STYP_VECTOR);
  x.tag_bflag(stags[S_PADDED], f & STYP_PADDED);
  x.tag_bflag(stags[S_ICODE], f & STYP_ICODE);
  x.tag_bflag(stags[S_COMMON], f & STYP_COMMON);
  x.tag_begin(stags[S_FILE_OFFSETS]);
  x.tag_value(stags[S_RAW_DATA_PTR], static_cast<unsigned long>(raw_ptr_in_m));
  x.tag_value(stags[S_RELOC_PTR], static_cast<unsigned long>(reloc_ptr_in_m));
  x.tag_value(stags[S_LINE_PTR], static_cast<unsigned long>(line_ptr_in_m));
  x.tag_end(stags[S_FILE_OFFSETS]);
  xml_lines(x);
  xml_relocs(x);
  x.tag_end(stags[S_SECTION]);
}

// The flat list is turned into nested tags: each function start opens a function tag that holds
// the line entries after it. Lines before the first start stand directly under line_numbers.
void COFF_SECTION::xml_lines(XMLGEN& x) {
  if (line_count() == 0) return;
  read_lnnos();
  x.tag_begin(stags[S_LINE_NUMBERS]);
  bool open = false;
  for (SLIST::NODE* n = lines_m.begin(); n; n = n->next) {
    COFF_LNNO* l = static_cast<COFF_LNNO*>(n->item);
    if (l->is_function_start()) {
      // Nothing in the list marks the end of a function, so the next start closes the one before.
      if (open) x.tag_end(stags[S_FUNCTION]);
      x.tag_begin(stags[S_FUNCTION]);
      open = true;
      char buf[32];
      x.tag_value(stags[S_FUNCTION_NAME], function_name(l, buf, sizeof buf));
    } else {
      l->xml(x);
    }
  }
  // The last function has no successor to close it. The flag stays false if there was no function
  // start at all, and then there is no tag to end.
  if (open) x.tag_end(stags[S_FUNCTION]);
  x.tag_end(stags[S_LINE_NUMBERS]);
}

// Entries come out in the list's present order, which is that of the file until something has
// sorted the list.
void COFF_SECTION::xml_relocs(XMLGEN& x) {
  if (reloc_count() == 0) return;
  read_relocs();
  x.tag_begin(stags[S_RELOCATIONS]);
  for (SLIST::NODE* n = relocs_m.begin(); n; n = n->next) static_cast<COFF_RELOC*>(n->item)->xml(x);
  x.tag_end(stags[S_RELOCATIONS]);
}

}  // namespace VARNEL
