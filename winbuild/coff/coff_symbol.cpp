/*
 * Loads the symbol table of a COFF object file, lets callers search, edit and strip it, and writes
 * it back or prints it as text or XML. attach() merely notes where the symbols lie; the first call
 * that needs them goes through read_symbols(), which builds one list node per symbol and then
 * turns the indexes held in auxiliary entries into node links. Editing works on those links, so
 * indexes may go stale until count() renumbers the list and store_links() puts fresh numbers back.
 * For output, prepare_write() has to run before write(), which sends records as they stand.
 * Symbols, names and auxiliary data live in the table's memory zone and go when it is deleted.
 */
#include "winbuild/coff/coff_symbol.h"

#include <cstring>
#include <new>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/pfio.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// Indexed directly by storage class 1 to 29, so a name's position is its class number; slot 0 is a
// filler that storage_class_name() never returns.
const char* const kClassNames[] = {
    nullptr, "C_AUTO", "C_EXT", "C_STAT", "C_REG", "C_EXTREF", "C_LABEL", "C_ULABEL", "C_MOS", "C_ARG",
    "C_STRTAG", "C_MOU", "C_UNTAG", "C_TPDEF", "C_USTATIC", "C_ENTAG", "C_MOE", "C_REGPARM", "C_FIELD",
    "C_UEXT", "C_STATLAB", "C_EXTLAB", "C_VREG", "C_SYSTEM", "C_STATREG", "C_EXTREG", "C_EXTREFREG",
    "C_VARARG", "C_EXTDEF", "C_USTATREG"};
// Holds classes 100 to 110, shifted down by 100.
const char* const kHighClassNames[] = {"C_BLOCK", "C_FCN", "C_EOS", "C_FILE", "C_LINE", "C_ALIAS",
                                       "C_PREF", "C_GRPTAG", "C_SMOG", "C_EMOG", "C_EOG"};

// These values index both kSymbolTags and ytags, so a new entry needs a row at the same position
// in kSymbolTags. Y_COUNT has to stay last because it sizes both arrays.
enum {
  Y_SYMBOL, Y_INDEX, Y_NAME, Y_KIND, Y_SECTION, Y_STORAGE_TYPE, Y_STORAGE_CLASS, Y_AUX_COUNT, Y_VALUE,
  Y_FILE_NAME, Y_SIZE_IN_BITS, Y_NEXT_SYMBOL, Y_LINE, Y_LINE_COUNT, Y_REGISTER_MASK, Y_FRAME_SIZE,
  Y_START_SYMBOL, Y_TAG_INDEX, Y_SIZE_IN_ADDRS, Y_LINE_PTR, Y_DIMENSION, Y_DIM_NUM, Y_DIM_BOUND, Y_LENGTH,
  Y_RELOC_COUNT, Y_SEC_LINE_COUNT, Y_COUNT
};

struct TAG_ROW {
  const char* name;
  int parent;  // -1: "symbol_table"
  const char* doc;
};

const TAG_ROW kSymbolTags[Y_COUNT] = {
    {"symbol", -1, "Symbol table entry"},
    {"index", Y_SYMBOL, "Index of this symbol in the symbol table"},
    {"name", Y_SYMBOL, "Name of this symbol"},
    {"kind", Y_SYMBOL, "Kind of symbol (defined, undefined, absolute, symbolic debug)"},
    {"section", Y_SYMBOL, "Section containing the definition of this symbol"},
    {"storage_type", Y_SYMBOL, "Storage type of this symbol"},
    {"storage_class", Y_SYMBOL, "Storage class of this symbol"},
    {"aux_count", Y_SYMBOL, "Number of auxiliary entries for this symbol"},
    {"value", Y_SYMBOL, "Value"},
    {"file_name", Y_SYMBOL, "Name of source file"},
    {"size_in_bits", Y_SYMBOL, "Size of symbol (bits)"},
    {"next_symbol", Y_SYMBOL, "Index of next symbol after mutli-symbol entity"},
    {"line", Y_SYMBOL, "First source line associated with this symbol"},
    {"line_count", Y_SYMBOL, "Number of line number entries"},
    {"register_mask", Y_SYMBOL, "Mask of saved SOE registers"},
    {"frame_size", Y_SYMBOL, "Size of function frame"},
    {"start_symbol", Y_SYMBOL, "First symbol in multi-symbol entity"},
    {"tag_index", Y_SYMBOL, "Reference to user-defined type"},
    {"size_in_addrs", Y_SYMBOL, "Number of machine-address-sized units in function"},
    {"line_ptr", Y_SYMBOL, "File offset of line number entries"},
    {"dimension", Y_SYMBOL, "Array dimension"},
    {"dim_num", Y_DIMENSION, "Dimension number"},
    {"dim_bound", Y_DIMENSION, "Dimension upper-bound"},
    {"length", Y_SYMBOL, "Length of section"},
    {"reloc_count", Y_SYMBOL, "Number of relocation entries"},
    {"line_count", Y_SYMBOL, "Number of line number entries"},
};

XMLTAG table_tag;
XMLTAG ytags[Y_COUNT];
bool tags_made = false;

// One flag for the whole program, not one per table: starting to load a second table while another
// is still loading also counts as recursion.
bool reading_symbols = false;

bool is_tag_class(uint8_t c) { return c == C_STRTAG || c == C_UNTAG || c == C_ENTAG; }
// A COFF type keeps its basic type in the low four bits and the first derivation in the next two.
// For example 0x24 has basic type 4 and gives (0x24 >> 4) & 3 = 2, a function.
uint16_t derived1(uint16_t type) { return (type >> 4) & 3; }
// Struct, union and enum types are the ones that refer to a tag, so the dump and XML code uses
// this to decide whether to show the tag index.
bool csu_basic(uint16_t type) {
  uint16_t b = type & 0xF;
  return b == T_STRUCT || b == T_UNION || b == T_ENUM;
}

// Reverses the auxiliary fields of a byte-swapped file by layout.
void swap_aux(uint8_t* aux, AUX_LAYOUT layout) {
  // Fields go through memcpy because the auxiliary entry is a plain byte buffer; this avoids
  // alignment and aliasing trouble.
  auto word = [aux](unsigned off) {
    uint32_t v;
    std::memcpy(&v, aux + off, 4);
    bswap_field(v);
    std::memcpy(aux + off, &v, 4);
  };
  auto half = [aux](unsigned off) {
    uint16_t v;
    std::memcpy(&v, aux + off, 2);
    bswap_field(v);
    std::memcpy(aux + off, &v, 2);
  };
  switch (layout) {
    case AUX_TAG: word(4); word(12); break;
    case AUX_BLOCK: half(4); word(12); break;
    case AUX_BF: half(4); word(12); half(6); word(0); word(8); break;
    case AUX_FCN: half(4); word(12); break;
    case AUX_EOS: case AUX_TYPED: word(4); word(0); break;
    // A file entry holds characters, which have no byte order.
    case AUX_FILE: break;
    case AUX_FUNCTION: word(0); word(4); word(8); word(12); break;
    case AUX_ARRAY: word(0); word(4); half(8); half(10); half(12); half(14); break;
    case AUX_SECTION: word(0); half(4); half(6); break;
  }
}

}  // namespace

// Guards walks that jump along links. A target with a higher index is taken as is, but one that
// points back or to the same symbol is replaced by the next node, so the walk moves on and cannot
// loop. From index 10, a link to 25 is followed while a link to 4 gives from->next. A null target
// is passed through and ends the walk.
SLIST::NODE* COFF_SYMBOL_TABLE::forward(SLIST::NODE* from, SLIST::NODE* to) {
  if (!to || symbol_of(to)->index() > symbol_of(from)->index()) return to;
  return from->next;
}

// Steps over the members of a struct, union or enum by jumping from the tag to its end link, so a
// caller sees the tag but not its contents.
SLIST::NODE* COFF_SYMBOL_TABLE::walk_next(SLIST::NODE* n) {
  COFF_SYMBOL* s = symbol_of(n);
  if (s->is_tag() && s->end_link()) return forward(n, s->end_link());
  return n->next;
}

// Class 0, 30 to 99 and anything above 110 give the invalid text. Class 101, for instance, reads
// kHighClassNames[1], "C_FCN".
const char* storage_class_name(uint8_t c) {
  if (c >= 1 && c <= 29) return kClassNames[c];
  if (c >= 100 && c <= 110) return kHighClassNames[c - 100];
  return "INVALID STORAGE CLASS";
}

// ---- one symbol ---------------------------------------------------------------------------

COFF_SYMBOL* COFF_SYMBOL::make(MZONE* zone, COFF_FILE* file) {
  COFF_SYMBOL* s = new (zone->alloc(sizeof(COFF_SYMBOL))) COFF_SYMBOL();
  s->file_m = file;
  s->zone_m = zone;
  s->name_m = "";
  return s;
}

// Takes its own copy in the zone, with null treated as an empty name. The name field of the raw
// record is left alone here; prepare_write() fills it from name_m.
void COFF_SYMBOL::set_name(const char* name) {
  size_t len = std::strlen(name ? name : "");
  char* copy = static_cast<char*>(zone_m->alloc(len + 1));
  std::memcpy(copy, name ? name : "", len);
  name_m = copy;
}

// Name and auxiliary data are duplicated so that edits to the copy don't reach the original, while
// section and links still refer to the same objects. The copy has no node, so find_bf() and other
// searches that start at node_m find nothing until it is appended.
COFF_SYMBOL* COFF_SYMBOL::clone() {
  COFF_SYMBOL* c = new (zone_m->alloc(sizeof(COFF_SYMBOL))) COFF_SYMBOL(*this);
  c->set_name(name_m);
  if (aux_m) {
    c->aux_m = static_cast<uint8_t*>(zone_m->alloc(20));
    std::memcpy(c->aux_m, aux_m, 20);
  }
  c->node_m = nullptr;
  return c;
}

// Tests just the low four bits of the class and the low six bits of the type, that is, the basic
// type and first derivation.
bool COFF_SYMBOL::is_section_symbol() const { return (record_m.sclass & 0xF) == C_STAT && (record_m.type & 0x3F) == 0; }

// A typedef can name a function type without being a function, hence the class test.
bool COFF_SYMBOL::is_function() const { return derived1(record_m.type) == DT_FCN && record_m.sclass != C_TPDEF; }

bool COFF_SYMBOL::is_tag() const { return is_tag_class(record_m.sclass); }

// Worked out afresh from class, type and name on each call, so changing any of them changes how
// the same bytes are read. The order counts: classes with a layout of their own are tested before
// the type, and the section layout is what remains for type 0. The .bf case needs name_m to be set
// already.
AUX_LAYOUT COFF_SYMBOL::aux_layout() const {
  uint8_t c = record_m.sclass;
  if (is_tag_class(c)) return AUX_TAG;
  if (c == C_BLOCK) return AUX_BLOCK;
  if (c == C_FCN) return std::strcmp(name_m, ".bf") == 0 ? AUX_BF : AUX_FCN;
  if (c == C_EOS) return AUX_EOS;
  if (c == C_FILE) return AUX_FILE;
  if (is_function()) return AUX_FUNCTION;
  if (derived1(record_m.type) == DT_ARY) return AUX_ARRAY;
  if (record_m.type != 0) return AUX_TYPED;
  return AUX_SECTION;
}

// A symbol without auxiliary data reads as 0, so callers can't tell a missing entry from a stored
// zero.
uint32_t COFF_SYMBOL::aux_word(unsigned off) const {
  if (!aux_m) return 0;
  uint32_t v;
  std::memcpy(&v, aux_m + off, 4);
  return v;
}

// Creates the auxiliary entry on demand. Doing so makes the symbol take two table indexes instead
// of one, so later symbols need renumbering by count().
void COFF_SYMBOL::set_aux_word(unsigned off, uint32_t v) {
  if (!aux_m) add_aux();
  std::memcpy(aux_m + off, &v, 4);
}

uint16_t COFF_SYMBOL::aux_half(unsigned off) const {
  if (!aux_m) return 0;
  uint16_t v;
  std::memcpy(&v, aux_m + off, 2);
  return v;
}

void COFF_SYMBOL::set_aux_half(unsigned off, uint16_t v) {
  if (!aux_m) add_aux();
  std::memcpy(aux_m + off, &v, 2);
}

// An existing buffer and a non-zero count are kept, which makes repeated calls harmless.
void COFF_SYMBOL::add_aux() {
  if (!aux_m) aux_m = static_cast<uint8_t*>(zone_m->alloc(20));
  if (record_m.numaux == 0) record_m.numaux = 1;
}

// The buffer is only let go, not freed; its memory returns with the zone.
void COFF_SYMBOL::drop_aux() {
  aux_m = nullptr;
  record_m.numaux = 0;
}

void COFF_SYMBOL::read(COFF_FILE* file, COFF_SECTION** sections) {
  FILE* fp = file->stream();
  long pos = pftell(fp, false);
  // Records are 18 bytes and auxiliary entries use up index numbers too, so the index follows from
  // the file position: 54 bytes past the start of the table is index 3.
  index_m = static_cast<int32_t>((pos - static_cast<long>(file->symbol_offset()) - static_cast<long>(file->start())) / 18);
  uint8_t buf[20] = {};
  if (pfread(buf, SYMESZ, 1, fp, false) != 1) umsg()->fatal("failed to read symbol table");
  decode_record(record_m, buf, file->byte_swapped());
  int16_t scn = record_m.scnum;
  // Section numbers are 1-based, with -2 and -1 reserved for debug and absolute symbols. Zero,
  // other negatives and numbers beyond the section count end up as undefined, so section_m is
  // never taken from outside the array.
  if (scn == -2)
    kind_m = SYM_DEBUG;
  else if (scn == -1)
    kind_m = SYM_ABSOLUTE;
  else if (scn >= 1 && scn <= file->section_count() && sections) {
    kind_m = SYM_DEFINED;
    section_m = sections[scn - 1];
  } else {
    kind_m = SYM_UNDEFINED;
  }
  if (!record_m.name.in_strtab()) {
    // A name of exactly eight characters fills the field with no terminator; the ninth byte
    // supplies it.
    char name[9] = {};
    std::memcpy(name, record_m.name.bytes, 8);
    set_name(name);
  } else {
    const char* s = file->string_at(record_m.name.offset());
    // A bad string table offset is counted as an error in the file, and loading goes on with a
    // placeholder name.
    if (!s) {
      s = "unknown";
      file->count_error();
    }
    set_name(s);
  }
  if (record_m.numaux > 0) {
    aux_m = static_cast<uint8_t*>(zone_m->alloc(20));
    if (pfread(aux_m, AUXESZ, 1, fp, false) != 1) umsg()->fatal("failed to read auxiliary entry");
    // Swapping has to wait until the record is decoded and the name set, because aux_layout() uses
    // class, type and name to tell which bytes form which field.
    if (file->byte_swapped()) swap_aux(aux_m, aux_layout());
  }
  // Has to happen during loading, while index_m is still the index from the file; count() may
  // change it later.
  if (kind_m == SYM_DEFINED && is_function()) line_block_m = section_m->function_lines(static_cast<uint32_t>(index_m));
}

void COFF_SYMBOL::write(FILE* fp) {
  // The section number is derived again from the kind, since sections may have been renumbered
  // since loading.
  switch (kind_m) {
    case SYM_DEBUG: record_m.scnum = -2; break;
    case SYM_ABSOLUTE: record_m.scnum = -1; break;
    case SYM_UNDEFINED: record_m.scnum = 0; break;
    case SYM_DEFINED: record_m.scnum = static_cast<int16_t>(section_m->number()); break;
    default: umsg()->die("COFF_SYMBOL::write", "unknown symbol kind");
  }
  uint8_t buf[SYMESZ];
  encode_record(record_m, buf);
  if (pfwrite(buf, SYMESZ, 1, fp, false) != 1) umsg()->fatal("failed to write symbol table");
  if (record_m.numaux > 0) {
    uint8_t zero[AUXESZ] = {};
    // A record that claims an auxiliary entry but has no data gets a zeroed one, so the number of
    // records written still matches the count in the symbol.
    if (pfwrite(aux_m ? aux_m : zero, AUXESZ, 1, fp, false) != 1) umsg()->fatal("failed to write auxiliary entry");
  }
}

// Takes the first C_FCN symbol at or after this one, so a call on a .bf symbol returns that symbol
// itself; strip_debug() relies on this through find_ef().
COFF_SYMBOL* COFF_SYMBOL::find_bf() {
  for (SLIST::NODE* n = node_m; n; n = n->next) {
    COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(n);
    if (s->storage_class() != C_FCN) continue;
    // The lookup can change the table: when the signed difference is below 32, the found symbol
    // takes this symbol's value. With a function at 0x100, a .bf at 0x110 (difference 16) is moved
    // to 0x100, while one at 0x120 (difference 32) keeps its value.
    if (s->value() != value() && static_cast<int32_t>(s->value() - value()) < 32) s->set_value(value());
    return s;
  }
  umsg()->apperror(".bf symbol for this function symbol not found; check symbol values");
  dump(stderr);
  return nullptr;
}

uint16_t COFF_SYMBOL::bf_line() {
  COFF_SYMBOL* bf = find_bf();
  return bf ? bf->aux_half(4) : 0;
}

uint16_t COFF_SYMBOL::bf_line_count() {
  COFF_SYMBOL* bf = find_bf();
  return bf ? bf->aux_half(6) : 0;
}

uint32_t COFF_SYMBOL::bf_save_mask() {
  COFF_SYMBOL* bf = find_bf();
  return bf ? bf->aux_word(0) : 0;
}

uint32_t COFF_SYMBOL::bf_frame_size() {
  COFF_SYMBOL* bf = find_bf();
  return bf ? bf->aux_word(8) : 0;
}

// Normally answers with the end link of the .bf symbol. Failing that, it reports an error and
// settles for the next file, function or section symbol, which is where the function's symbols
// must have ended. Null means the list ran out first.
SLIST::NODE* COFF_SYMBOL::find_ef() {
  COFF_SYMBOL* bf = find_bf();
  // An unset link is stored as index 0, which resolves to the table's first symbol, so index 0 is
  // treated as no link.
  if (bf && bf->end_link_m && COFF_SYMBOL_TABLE::symbol_of(bf->end_link_m)->index() != 0) return bf->end_link_m;
  umsg()->error("failed to locate the .ef symbol for this function symbol:");
  dump(stderr);
  for (SLIST::NODE* n = node_m ? node_m->next : nullptr; n; n = n->next) {
    COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(n);
    if (s->storage_class() == C_FILE || s->is_function() ||
        ((s->storage_class() & 0xF) == C_STAT && (s->type() & 0x3F) == 0))
      return n;
  }
  return nullptr;
}

void COFF_SYMBOL::collect_function_lines(SLIST& list) {
  if (!line_block_m || !section()) return;
  // One entry is added to the .bf count because a COFF function's line entries open with one that
  // identifies the function symbol rather than a line.
  section()->collect_lines(list, line_block_m, static_cast<uint32_t>(bf_line_count()) + 1);
}

// Gives, for example, "12 (main)" when the index can be looked up and just "12" otherwise. The
// result sits in a static buffer that the next call overwrites, so use it before calling again.
// The name is cut at 500 characters to fit.
const char* COFF_SYMBOL::index_text(int32_t index) {
  static char buf[600];
  COFF_SYMBOL_TABLE* table = file_m ? file_m->symbol_table() : nullptr;
  if (kind_m == SYM_DEFINED && table && index >= 0 && static_cast<uint32_t>(index) <= file_m->symbol_count()) {
    COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(table->find_index(index));
    if (s) {
      std::snprintf(buf, sizeof buf, "%ld (%.500s)", static_cast<long>(index), s->name());
      return buf;
    }
  }
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(index));
  return buf;
}

void COFF_SYMBOL::dump(FILE* fp) {
  std::fprintf(fp, " <%ld> \"%s\" :\n", static_cast<long>(index_m), name_m);
  switch (kind_m) {
    case SYM_DEBUG: std::fputs("      SYMBOLIC DEBUG SYMBOL", fp); break;
    case SYM_ABSOLUTE: std::fputs("      ABSOLUTE SYMBOL", fp); break;
    case SYM_UNDEFINED: std::fputs("      UNDEFINED EXTERNAL SYMBOL", fp); break;
    case SYM_DEFINED: std::fprintf(fp, "      Defined in section \"%s\"", COFF_SECTION::name_of(section_m)); break;
    default: umsg()->die("COFF_SYMBOL::dump", "unknown symbol kind");
  }
  std::fprintf(fp, ", Type = 0x%x, Class = %s\n", record_m.type, storage_class_name(record_m.sclass));
  std::fprintf(fp, "      Has %d aux entries, ", record_m.numaux);
  std::fprintf(fp, "its value is 0x%lx.\n\n", static_cast<unsigned long>(record_m.value));
  if (has_aux()) dump_aux(fp);
}

void COFF_SYMBOL::dump_aux(FILE* fp) {
  bool tag_line = csu_basic(record_m.type);
  switch (aux_layout()) {
    case AUX_TAG:
      std::fprintf(fp, "      Struct size       : %ld\n", static_cast<long>(aux_word(4)));
      std::fprintf(fp, "      Next symbol index : %s\n", index_text(static_cast<int32_t>(aux_word(12))));
      break;
    case AUX_BLOCK:
    case AUX_BF:
    case AUX_FCN:
      std::fprintf(fp, "      Line number       : %d\n", aux_half(4));
      if (name_m[0] && name_m[1] == 'b')
        std::fprintf(fp, "      Next symbol index : %s\n", index_text(static_cast<int32_t>(aux_word(12))));
      if (aux_layout() == AUX_BF) {
        std::fprintf(fp, "      # line entries    : %d\n", aux_half(6));
        std::fprintf(fp, "      Register save mask: %08lx\n", static_cast<unsigned long>(aux_word(0)));
        std::fprintf(fp, "      Frame size        : %ld\n", static_cast<long>(aux_word(8)));
      }
      break;
    case AUX_EOS:
      std::fprintf(fp, "      Struct size : %ld\n", static_cast<long>(aux_word(4)));
      if (tag_line) std::fprintf(fp, "      Tag index   : %s\n", index_text(static_cast<int32_t>(aux_word(0))));
      break;
    case AUX_FILE: {
      // The name may fill all 18 bytes, so the extra zero byte ends the string.
      char name[19] = {};
      std::memcpy(name, aux_m, 18);
      std::fprintf(fp, "      File name : \"%s\"\n", name);
      break;
    }
    case AUX_FUNCTION:
      if (tag_line) std::fprintf(fp, "      Tag index         : %s\n", index_text(static_cast<int32_t>(aux_word(0))));
      std::fprintf(fp, "      Function size     : %ld\n", static_cast<long>(aux_word(4)));
      std::fprintf(fp, "      Line number ptr   : 0x%lx\n", static_cast<unsigned long>(aux_word(8)));
      std::fprintf(fp, "      Next symbol index : %s\n", index_text(static_cast<int32_t>(aux_word(12))));
      break;
    case AUX_ARRAY:
      if (tag_line) std::fprintf(fp, "      Tag index   : %s\n", index_text(static_cast<int32_t>(aux_word(0))));
      std::fprintf(fp, "      Array size  : %ld\n", static_cast<long>(aux_word(4)));
      std::fputs("      Dimensions  : ", fp);
      for (unsigned i = 0; i < 4; ++i) std::fprintf(fp, "[%d]", dimension(i));
      std::fputc('\n', fp);
      break;
    case AUX_TYPED:
      std::fprintf(fp, "      Symbol size : %ld\n", static_cast<long>(aux_word(4)));
      if (tag_line) std::fprintf(fp, "      Tag index   : %s\n", index_text(static_cast<int32_t>(aux_word(0))));
      break;
    case AUX_SECTION:
      std::fprintf(fp, "     Section length  : %ld\n", static_cast<long>(aux_word(0)));
      std::fprintf(fp, "     # reloc entries : %d\n", aux_half(4));
      std::fprintf(fp, "     # line entries  : %d\n", aux_half(6));
      break;
  }
  std::fputc('\n', fp);
}

void COFF_SYMBOL::xml(XMLGEN& x) {
  // Indexed by kind_m, so the order has to follow the numeric values of the SYM_ constants.
  static const char* const kinds[] = {"symbolic debug", "absolute", "undefined", "defined"};
  x.tag_begin(ytags[Y_SYMBOL]);
  x.tag_value(ytags[Y_INDEX], static_cast<unsigned long>(index_m));
  x.tag_value(ytags[Y_NAME], name_m);
  x.tag_value(ytags[Y_KIND], kind_m >= 0 && kind_m <= 3 ? kinds[kind_m] : "unknown");
  if (kind_m == SYM_DEFINED) x.tag_value(ytags[Y_SECTION], COFF_SECTION::name_of(section_m));
  x.tag_value(ytags[Y_STORAGE_TYPE], static_cast<unsigned long>(record_m.type));
  x.tag_value(ytags[Y_STORAGE_CLASS], storage_class_name(record_m.sclass));
  x.tag_value(ytags[Y_AUX_COUNT], static_cast<unsigned long>(record_m.numaux));
  x.tag_value(ytags[Y_VALUE], static_cast<unsigned long>(record_m.value));
  if (has_aux()) xml_aux(x);
  x.tag_end(ytags[Y_SYMBOL]);
}

void COFF_SYMBOL::xml_aux(XMLGEN& x) {
  bool tag_line = csu_basic(record_m.type);
  auto value = [&x](int tag, uint32_t v) { x.tag_value(ytags[tag], static_cast<unsigned long>(v)); };
  switch (aux_layout()) {
    case AUX_TAG:
      value(Y_SIZE_IN_BITS, aux_word(4));
      value(Y_NEXT_SYMBOL, aux_word(12));
      break;
    case AUX_BLOCK:
    case AUX_BF:
    case AUX_FCN:
      value(Y_LINE, aux_half(4));
      if (name_m[0] == '.' && name_m[1] == 'b') value(Y_NEXT_SYMBOL, aux_word(12));
      if (aux_layout() == AUX_BF) {
        value(Y_LINE_COUNT, aux_half(6));
        value(Y_REGISTER_MASK, aux_word(0));
        value(Y_FRAME_SIZE, aux_word(8));
      }
      break;
    case AUX_EOS:
      value(Y_SIZE_IN_BITS, aux_word(4));
      if (tag_line) value(Y_START_SYMBOL, aux_word(0));
      break;
    case AUX_FILE: {
      char name[19] = {};
      std::memcpy(name, aux_m, 18);
      x.tag_value(ytags[Y_FILE_NAME], name);
      break;
    }
    case AUX_FUNCTION:
      if (tag_line) value(Y_TAG_INDEX, aux_word(0));
      value(Y_SIZE_IN_ADDRS, aux_word(4));
      value(Y_LINE_PTR, aux_word(8));
      value(Y_NEXT_SYMBOL, aux_word(12));
      break;
    case AUX_ARRAY:
      if (tag_line) value(Y_TAG_INDEX, aux_word(0));
      value(Y_SIZE_IN_BITS, aux_word(4));
      for (unsigned i = 0; i < 4; ++i) {
        x.tag_begin(ytags[Y_DIMENSION]);
        // Dimensions are numbered from 1 in the output, though dimension() counts from 0.
        value(Y_DIM_NUM, i + 1);
        value(Y_DIM_BOUND, dimension(i));
        x.tag_end(ytags[Y_DIMENSION]);
      }
      break;
    case AUX_TYPED:
      value(Y_SIZE_IN_BITS, aux_word(4));
      if (tag_line) value(Y_TAG_INDEX, aux_word(0));
      break;
    case AUX_SECTION:
      value(Y_LENGTH, aux_word(0));
      value(Y_RELOC_COUNT, aux_half(4));
      value(Y_SEC_LINE_COUNT, aux_half(6));
      break;
  }
}

// ---- the table ----------------------------------------------------------------------------

void COFF_SYMBOL_TABLE::make_xml_tags() {
  if (tags_made) return;
  tags_made = true;
  table_tag.assign("symbol_table", "Symbol table", COFF_FILE::root_tag());
  for (int i = 0; i < Y_COUNT; ++i)
    ytags[i].assign(kSymbolTags[i].name, kSymbolTags[i].doc,
                    kSymbolTags[i].parent < 0 ? &table_tag : &ytags[kSymbolTags[i].parent]);
}

void COFF_SYMBOL_TABLE::register_xml_tags(XMLTAG_LIST& list) {
  make_xml_tags();
  list.push_back(&table_tag);
  for (XMLTAG& t : ytags) list.push_back(&t);
}

// Null items sort before real symbols. Order depends on the index alone, so find_index() can
// search with a key symbol that has nothing else filled in.
int COFF_SYMBOL_TABLE::index_cmp(const void* a, const void* b) {
  const COFF_SYMBOL* x = static_cast<const COFF_SYMBOL*>(a);
  const COFF_SYMBOL* y = static_cast<const COFF_SYMBOL*>(b);
  if (!x) return y ? -1 : 0;
  if (!y) return 1;
  return x->index() < y->index() ? -1 : (x->index() > y->index() ? 1 : 0);
}

COFF_SYMBOL_TABLE::COFF_SYMBOL_TABLE() : symbols_m(nullptr) {
  make_xml_tags();
  symbols_m.set_cmp_func(index_cmp);
  zone_m = new MZONE(0x80000, __FILE__, __LINE__);
}

// strip_symbols(false) empties the list without reading a table that was never loaded. It comes
// before the zone is deleted because the listed symbols live there.
COFF_SYMBOL_TABLE::~COFF_SYMBOL_TABLE() {
  strip_symbols(false);
  delete zone_m;
}

SLIST::NODE* COFF_SYMBOL_TABLE::append(COFF_SYMBOL* s) {
  s->node_m = symbols_m.append(s);
  return s->node_m;
}

// Copies the section pointer array into the zone, so the caller's array may go away before the
// delayed read. The sections themselves are not copied and must still exist then.
void COFF_SYMBOL_TABLE::attach(COFF_FILE* file, COFF_SECTION** sections, uint32_t nsections) {
  file_m = file;
  pending_offset_m = file->symbol_offset();
  pending_count_m = file->symbol_count();
  pending_nsections_m = nsections;
  pending_sections_m = nullptr;
  if (nsections) {
    pending_sections_m = static_cast<COFF_SECTION**>(zone_m->alloc(nsections * sizeof(COFF_SECTION*)));
    std::memcpy(pending_sections_m, sections, nsections * sizeof(COFF_SECTION*));
  }
  loaded_m = false;
}

void COFF_SYMBOL_TABLE::read_symbols() {
  if (loaded_m) return;
  if (reading_symbols) umsg()->die("COFF_SYMBOL_TABLE::read_symbols()", "infinite recursion detected");
  reading_symbols = true;
  FILE* fp = file_m->stream();
  long here = pftell(fp, false);
  pfseek(fp, static_cast<long>(file_m->start() + pending_offset_m), SEEK_SET, false);
  for (uint32_t done = 0; done < pending_count_m;) {
    COFF_SYMBOL* s = COFF_SYMBOL::make(zone_m, file_m);
    append(s);
    s->read(file_m, pending_sections_m);
    // An auxiliary entry counts as a table entry of its own, and the pending count includes it.
    done += s->has_aux() ? 2 : 1;
  }
  // Must be set before resolve_links(), which itself calls read_symbols() and find_index();
  // otherwise those calls would start loading again.
  loaded_m = true;
  pending_offset_m = pending_count_m = 0;
  pending_sections_m = nullptr;
  reading_symbols = false;
  resolve_links();
  // Puts the stream back where the caller had it, since loading can be triggered in the middle of
  // other reading. A negative position means it could not be determined.
  if (here >= 0) pfseek(fp, here, SEEK_SET, false);
}

// Before loading, this just returns the count from the file. Afterwards it also renumbers: three
// symbols of which the first and third have auxiliary entries get indexes 0, 2 and 3, and the
// total is 5.
uint32_t COFF_SYMBOL_TABLE::count() {
  if (!loaded_m) return pending_count_m;
  uint32_t total = 0;
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    s->set_index(static_cast<int32_t>(total));
    total += s->has_aux() ? 2 : 1;
  }
  // Lookups by index depend on the sort order, which is out of date once the indexes change.
  symbols_m.clear_sorted_table();
  return total;
}

SLIST::NODE* COFF_SYMBOL_TABLE::first() {
  read_symbols();
  return symbols_m.begin();
}

SLIST::NODE* COFF_SYMBOL_TABLE::find_index(int32_t index) {
  read_symbols();
  COFF_SYMBOL key;
  key.index_m = index;
  return symbols_m.find(&key);
}

void COFF_SYMBOL_TABLE::symbols_at(uint32_t value, COFF_SECTION* section, SLIST& list) {
  read_symbols();
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    if (s->value() == value && s->section_m == section) list.append(s);
  }
}

SLIST::NODE* COFF_SYMBOL_TABLE::function_at(uint32_t address) {
  read_symbols();
  SLIST::NODE* n = symbols_m.begin();
  while (n) {
    COFF_SYMBOL* s = symbol_of(n);
    if (!s->is_function()) {
      n = n->next;
      continue;
    }
    // Computed in 64 bits so that a function reaching the top of the address space does not wrap:
    // 0xFFFFFFF0 plus 0x10 gives 0x100000000, and 0xFFFFFFFF still matches. The end is exclusive,
    // and a function without auxiliary data has size 0 and matches nothing.
    uint64_t lo = s->value(), hi = lo + s->aux_word(4);
    if (address >= lo && address < hi) return n;
    // Skips the symbols inside the function. A null result from find_ef() ends the search.
    n = forward(n, s->find_ef());
  }
  return nullptr;
}

// Walks backwards because a file symbol stands ahead of the symbols that come from that file. A
// symbol that is in no list gives null.
const char* COFF_SYMBOL_TABLE::source_file_of(COFF_SYMBOL* symbol) {
  read_symbols();
  for (SLIST::NODE* n = symbol ? symbol->node_m : nullptr; n; n = n->prev)
    if (symbol_of(n)->storage_class() == C_FILE) return symbol_of(n)->name();
  return nullptr;
}

// Loading first keeps the new symbol behind those from the file. Its index is settled by the next
// count().
COFF_SYMBOL* COFF_SYMBOL_TABLE::new_symbol() {
  read_symbols();
  COFF_SYMBOL* s = COFF_SYMBOL::make(zone_m, file_m);
  append(s);
  return s;
}

COFF_SYMBOL* COFF_SYMBOL_TABLE::new_section_symbol(COFF_SECTION* section) {
  COFF_SYMBOL* s = new_symbol();
  s->set_name(section->section_name());
  s->set_section(section);
  s->set_value(section->vaddr());
  // Type 0 with class C_STAT makes aux_layout() choose the section layout, which the offsets below
  // follow: length at 0, relocation count at 4, line count at 6.
  s->set_type(0);
  s->set_storage_class(C_STAT);
  s->add_aux();
  s->set_aux_word(0, section->unit_size());
  s->set_aux_half(4, static_cast<uint16_t>(section->reloc_count()));
  s->set_aux_half(6, static_cast<uint16_t>(section->line_count()));
  return s;
}

// The section must already have its symbol, whose address, length and counts are refreshed in
// place.
void COFF_SYMBOL_TABLE::update_section_symbol(COFF_SECTION* section) {
  COFF_SYMBOL* s = section->symbol();
  s->set_name(section->section_name());
  s->set_value(section->vaddr());
  s->set_aux_word(0, section->unit_size());
  s->set_aux_half(4, static_cast<uint16_t>(section->reloc_count()));
  s->set_aux_half(6, static_cast<uint16_t>(section->line_count()));
}

void COFF_SYMBOL_TABLE::remove_section_symbols(COFF_SECTION* section) {
  read_symbols();
  // Items are nulled during the walk and their nodes dropped together afterwards, so the walk
  // never steps from a deleted node.
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next)
    if (symbol_of(n)->section() == section) n->item = nullptr;
  symbols_m.purge();
}

void COFF_SYMBOL_TABLE::purge_removed() {
  read_symbols();
  // The file gets its turn first, while the marked symbols are still in the list.
  if (file_m) file_m->drop_removed_refs();
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next)
    if (symbol_of(n)->removed()) n->item = nullptr;
  symbols_m.purge();
}

// Marks the symbols from `from` up to `to` (exclusive; the list's end when null).
void COFF_SYMBOL_TABLE::mark_range(SLIST::NODE* from, SLIST::NODE* to) {
  for (SLIST::NODE* n = from; n && n != to; n = n->next) symbol_of(n)->set_removed(true);
}

// Marks tag definitions with their members, typedefs, and the run from each .bf to its end, then
// purges once. The node at the end of a range is not marked with it and is examined next; a null
// end marks the rest of the list.
void COFF_SYMBOL_TABLE::strip_debug() {
  read_symbols();
  SLIST::NODE* n = symbols_m.begin();
  while (n) {
    COFF_SYMBOL* s = symbol_of(n);
    if (s->is_tag()) {
      SLIST::NODE* end = forward(n, s->end_link());
      mark_range(n, end);
      n = end;
    } else if (s->storage_class() == C_TPDEF) {
      s->set_removed(true);
      n = n->next;
    } else if (s->storage_class() == C_FCN && std::strcmp(s->name(), ".bf") == 0) {
      SLIST::NODE* end = forward(n, s->find_ef());
      mark_range(n, end);
      n = end;
    } else {
      n = n->next;
    }
  }
  purge_removed();
  for (n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    if (s->type() != 0) s->set_type(T_INT);
    // Section symbols keep their auxiliary entry, since it holds length and counts rather than
    // debug data.
    if (!((s->storage_class() & 0xF) == C_STAT && (s->type() & 0x3F) == 0)) s->drop_aux();
    // Links may lead to nodes that have just been purged, so they are all cleared.
    s->set_end_link(nullptr);
    s->set_tag_link(nullptr);
  }
}

// Drops symbols that have no use without a definition and repairs the links of those that stay.
// Marking, link repair and purging must keep this order, since the repair steps through marked
// nodes that purging deletes.
void COFF_SYMBOL_TABLE::prepare_conversion() {
  read_symbols();
  SLIST::NODE* n = symbols_m.begin();
  while (n) {
    COFF_SYMBOL* s = symbol_of(n);
    if (s->kind() == SYM_UNDEFINED && s->storage_class() == C_FCN && std::strcmp(s->name(), ".bf") == 0) {
      SLIST::NODE* end = forward(n, s->find_ef());
      mark_range(n, end);
      n = end;
    } else {
      n = n->next;
    }
  }
  for (n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    // Tests the derivation directly instead of is_function(), so typedefs of function types are
    // caught as well.
    if (s->storage_class() == 0 || (derived1(s->type()) == DT_FCN && s->kind() != SYM_DEFINED)) s->set_removed(true);
  }
  for (n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    if (s->removed()) continue;
    SLIST::NODE* e = s->end_link();
    if (e && symbol_of(e)->removed()) {
      while (e && symbol_of(e)->removed()) e = e->next;
      s->set_end_link(e);
    }
    SLIST::NODE* t = s->tag_link();
    if (t && symbol_of(t)->removed()) {
      // A tag link names one particular type, so no neighbour can stand in for it; the symbol
      // falls back to plain T_INT.
      s->set_tag_link(nullptr);
      if (s->type() != 0) s->set_type(T_INT);
    }
  }
  purge_removed();
}

// With keep set, all symbols go except the three whose names match exactly; otherwise the list is
// emptied without reading the file.
void COFF_SYMBOL_TABLE::strip_symbols(bool keep) {
  if (keep) {
    read_symbols();
    for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) {
      const char* name = symbol_of(n)->name();
      if (std::strcmp(name, "__CIOBUF_") != 0 && std::strcmp(name, "C$$IO$$") != 0 && std::strcmp(name, "C$$EXIT") != 0)
        n->item = nullptr;
    }
    symbols_m.purge();
  } else {
    symbols_m.clear();
  }
  // Marks the table as loaded even if it never was, so that a later call does not bring the
  // stripped symbols back from the file.
  loaded_m = true;
  pending_offset_m = pending_count_m = 0;
  pending_sections_m = nullptr;
}

// Turns indexes into node pointers that stay right when symbols are added or removed. It depends
// on the indexes still being those of the file.
void COFF_SYMBOL_TABLE::resolve_links() {
  read_symbols();
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    if (!s->has_aux()) continue;
    uint8_t c = s->storage_class();
    if (is_tag_class(c) || c == C_BLOCK || c == C_FCN) {
      s->set_end_link(find_index(static_cast<int32_t>(s->aux_word(12))));
    } else if (c == C_EOS) {
      s->set_tag_link(find_index(static_cast<int32_t>(s->aux_word(0))));
    } else if (c == C_FILE) {
    } else if (s->is_function()) {
      s->set_tag_link(find_index(static_cast<int32_t>(s->aux_word(0))));
      s->set_end_link(find_index(static_cast<int32_t>(s->aux_word(12))));
    } else if (derived1(s->type()) == DT_ARY || s->type() != 0) {
      s->set_tag_link(find_index(static_cast<int32_t>(s->aux_word(0))));
    }
  }
}

void COFF_SYMBOL_TABLE::store_links() {
  // Renumbers first, so the indexes stored below fit the present list. If a symbol with an
  // auxiliary entry was removed ahead of a target at index 9, that target is now stored as 7.
  count();
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    if (!s->has_aux()) continue;
    uint8_t c = s->storage_class();
    auto index_of = [](SLIST::NODE* link) { return link ? static_cast<uint32_t>(symbol_of(link)->index()) : 0u; };
    if (is_tag_class(c) || c == C_BLOCK || c == C_FCN) {
      s->set_aux_word(12, index_of(s->end_link()));
    } else if (c == C_FILE || s->type() == 0) {
    } else if (s->is_function()) {
      s->set_aux_word(0, index_of(s->tag_link()));
      s->set_aux_word(12, index_of(s->end_link()));
    } else {
      s->set_aux_word(0, index_of(s->tag_link()));
    }
  }
}

// Brings the raw records in line with the edited symbols. Line entries need their final positions
// by now, because written_at is copied into the function's auxiliary entry, and the string table
// may still grow here.
void COFF_SYMBOL_TABLE::prepare_write() {
  read_symbols();
  store_links();
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) {
    COFF_SYMBOL* s = symbol_of(n);
    if (s->kind() == SYM_DEFINED && s->is_function() && s->has_aux()) {
      COFF_LNNO* l = s->line_block() ? static_cast<COFF_LNNO*>(s->line_block()->item) : nullptr;
      s->set_aux_word(8, l ? l->written_at : 0);
    }
    NAME_FIELD& field = s->record().name;
    size_t len = std::strlen(s->name());
    // Names of up to eight characters go into the record itself, padded with zeros; longer ones go
    // to the string table and leave an offset.
    if (len <= 8) {
      std::memset(field.bytes, 0, 8);
      std::memcpy(field.bytes, s->name(), len);
    } else {
      field.set_offset(file_m->add_string(s->name()));
    }
  }
}

void COFF_SYMBOL_TABLE::write(FILE* fp) {
  read_symbols();
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) symbol_of(n)->write(fp);
}

void COFF_SYMBOL_TABLE::dump(FILE* fp) {
  read_symbols();
  // count() also renumbers the symbols, so the indexes shown match the current list.
  if (count() == 0) return;
  std::fprintf(fp, "\n\n DUMP OF SYMBOL TABLE \n");
  std::fprintf(fp, " --------------------\n\n");
  std::fflush(fp);
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) symbol_of(n)->dump(fp);
}

void COFF_SYMBOL_TABLE::xml(XMLGEN& x) {
  read_symbols();
  if (count() == 0) return;
  x.tag_begin(table_tag);
  for (SLIST::NODE* n = symbols_m.begin(); n; n = n->next) symbol_of(n)->xml(x);
  x.tag_end(table_tag);
}

}  // namespace VARNEL
