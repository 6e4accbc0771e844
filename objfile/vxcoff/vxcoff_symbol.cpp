/*
 * Holds the symbols of a VX-COFF file, reads them from the raw image on request and writes them
 * back in their final order. A symbol takes one slot plus one for each auxiliary entry, and
 * relocations, line numbers, groups and auxiliary entries refer to symbols by slot, so a change of
 * numbering has to run through the translation map and patch_symbol_refs. At the lock the table
 * loads everything, drops null symbols, sorts, recomputes the links between scopes, assigns names
 * and only then rebuilds the image. Edits made after the lock are written straight into that
 * image.
 */
#include "objfile/vxcoff/vxcoff_symbol.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_group.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_strtab.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

namespace {
// A null symbol has no name that matches, so callers can pass the result of a lookup unchecked.
bool named(OF_SYMBOL* s, const char* name) { return s && std::strcmp(s->name(), name) == 0; }
bool is_tag_class(int c) { return c == C_STRTAG || c == C_UNTAG || c == C_ENTAG; }
// A function symbol opens a scope that its ".ef" closes.
bool opens_scope(VXCOFF_SYMBOL* s) {
  const int c = s->storage_class();
  // Typedefs and external references can have a function type too, but no body and so no ".ef"
  // follows them. Counting them as openers would leave scopes on the stack of link_scopes that
  // nothing closes.
  return s->derived_type(1) == DT_FCN && c != C_TPDEF && c != C_EXTREF;
}
}  // namespace

// ================================================================ VXCOFF_SYMBOL

VXCOFF_SYMBOL::VXCOFF_SYMBOL(VXCOFF_SYMBOL_TABLE* table, unsigned id) : OF_SYMBOL(table, id) {}

// The symbol owns its auxiliary entries; resize_symbol and load create them, and delete_coff_debug
// may free them earlier, setting the pointer to null.
VXCOFF_SYMBOL::~VXCOFF_SYMBOL() { delete auxinfo_m; }

VXCOFF_SYMBOL_TABLE* VXCOFF_SYMBOL::vx_table() const { return static_cast<VXCOFF_SYMBOL_TABLE*>(symbol_table_m); }
VXCOFF_FILE* VXCOFF_SYMBOL::cfile() const { return vx_table()->cfile(); }

void VXCOFF_SYMBOL::after_edit() {
  // Before the lock the image need not follow each edit, because lock_symbol_table rebuilds it
  // from the symbols. Afterwards it is what gets saved, so every setter that ends here must write
  // its change through.
  if (state() == OF_STATE_LOCKED) patch_raw_data();
}

void VXCOFF_SYMBOL::set_value(unsigned long v) {
  max_state(1);
  syment_m.n_value = static_cast<uint32_t>(v);
  after_edit();
}

bool VXCOFF_SYMBOL::refs_section() {
  uint16_t n = syment_m.n_scnum;
  return n != N_UNDEF && n != N_ABS && n != N_DEBUG;
}

void VXCOFF_SYMBOL::set_section_id(unsigned id) {
  max_state(1);
  // Section ids count from 0 and n_scnum counts from 1, so section 0 is stored as 1. The values
  // N_UNDEF, N_ABS and N_DEBUG share the field, which is why refs_section must be asked before the
  // number is taken for a section.
  syment_m.n_scnum = static_cast<uint16_t>(id + 1);
  after_edit();
}

int VXCOFF_SYMBOL::kind() {
  if (refs_section()) return OFSK_DEFINED;
  switch (syment_m.n_scnum) {
    case N_UNDEF: return OFSK_UNDEFINED;
    case N_ABS: return OFSK_ABSOLUTE;
    case N_DEBUG: return OFSK_DEBUG;
    default: return OFSK_UNKNOWN;
  }
}

void VXCOFF_SYMBOL::set_kind(int k) {
  max_state(1);
  switch (k) {
    case OFSK_UNDEFINED: syment_m.n_scnum = N_UNDEF; break;
    case OFSK_ABSOLUTE: syment_m.n_scnum = N_ABS; break;
    case OFSK_DEBUG: syment_m.n_scnum = N_DEBUG; break;
    case OFSK_DEFINED:
      // "Defined" is not a value of its own but any real section number, which this call does not
      // have. The section number stays as it was.
      ofile()->set_error(OFE_ILLEGAL, "To mark a symbol as being defined, you must use set_section() to set its section "
                            "reference");
      break;
    default: ofile()->set_error(OFE_ILLEGAL, "Invalid symbol kind %x", static_cast<unsigned>(k)); break;
  }
  after_edit();
}

int VXCOFF_SYMBOL::binding() {
  switch (storage_class()) {
    case C_NULL: return OFSB_UNKNOWN;
    case C_EXT:
    case C_EXTREF:
    case C_UEXT:
    case C_EXTLAB:
    case C_SYSTEM:
    case C_EXTREG:
    case C_EXTREFREG:
    case C_EXTDEF:
    case C_EMOG: return OFSB_GLOBAL;
    default: return OFSB_LOCAL;
  }
}

void VXCOFF_SYMBOL::set_binding(int b) {
  switch (b) {
    // A load label stays a load label when its binding changes: C_EXTLAB and C_STATLAB turn into
    // each other. Any other class is reduced to plain C_STAT or C_EXT, so the former class is
    // lost.
    case OFSB_LOCAL: set_storage_class(storage_class() == C_EXTLAB ? C_STATLAB : C_STAT); break;
    case OFSB_GLOBAL: set_storage_class(storage_class() == C_STATLAB ? C_EXTLAB : C_EXT); break;
    case OFSB_WEAK: ofile()->set_error(OFE_ILLEGAL, "Weak symbol binding not supported for VX-COFF"); break;
    default: ofile()->set_error(OFE_ILLEGAL, "Invalid symbol binding value 0x%x", static_cast<unsigned>(b)); break;
  }
}

int VXCOFF_SYMBOL::type() {
  // The order decides here. A file symbol is recognised by its class before its auxiliary entry is
  // looked at, and a section symbol must be found before the last test, since it refers to a
  // section as well and would pass for an object.
  if (storage_class() == C_FILE) return OFST_FILE;
  if (aux_type() == AUX_SCN) return OFST_SECTION;
  if (refs_section() && storage_class() != C_LABEL) return OFST_OBJECT;
  return OFST_NONE;
}

bool VXCOFF_SYMBOL::is_load_label() { return storage_class() == C_STATLAB || storage_class() == C_EXTLAB; }

void VXCOFF_SYMBOL::set_vxcoff_type(unsigned t) {
  max_state(1);
  syment_m.n_type = static_cast<uint16_t>(t);
  after_edit();
}

void VXCOFF_SYMBOL::set_basic_type(unsigned t) {
  max_state(1);
  // The low four bits are the basic type and the bits above them hold the derived types, so a
  // larger value must not reach them. 17 is reported and stored as 17 & 15 = 1.
  if (t > 15) ofile()->set_error(OFE_TRUNCATED, "Fundamental type %d truncated to four bits", static_cast<int>(t));
  syment_m.n_type = static_cast<uint16_t>((syment_m.n_type & ~0xfu) | (t & 0xf));
  after_edit();
}

unsigned VXCOFF_SYMBOL::derived_type(unsigned i) const {
  if (i < 1 || i > 6) return DT_NON;
  // Six two-bit fields lie above the four bits of the basic type, the first one outermost for the
  // tests in this file. For n_type 0x24 the first field is (0x24 >> 4) & 3 = 2 and the second is
  // (0x24 >> 6) & 3 = 0.
  return (syment_m.n_type >> (4 + 2 * (i - 1))) & 3u;
}

void VXCOFF_SYMBOL::set_derived_type(unsigned i, unsigned d) {
  max_state(1);
  // An index outside 1 to 6 leaves the type as it is, matching derived_type, which answers DT_NON
  // for it.
  if (i >= 1 && i <= 6) {
    unsigned shift = 4 + 2 * (i - 1);
    syment_m.n_type = static_cast<uint16_t>((syment_m.n_type & ~(3u << shift)) | (d << shift));
  }
  after_edit();
}

void VXCOFF_SYMBOL::set_storage_class(int c) {
  max_state(1);
  syment_m.n_sclass = static_cast<int8_t>(c);
  after_edit();
}

int VXCOFF_SYMBOL::aux_type() {
  // The kind is not stored in the file; it follows from class, type and version, and it picks the
  // union member that is read, written and dumped. Changing the class or type of a symbol that has
  // auxiliary entries therefore changes how their bytes are interpreted.
  if (syment_m.n_numaux == 0) return AUX_NONE;
  const int c = storage_class();
  const int v = cfile()->format_version();
  // In other versions a C_FILE symbol gets past this line and its entry is judged by the type
  // tests below.
  if ((v == 1 || v == 2) && c == C_FILE) return AUX_FILE;
  if (c == C_TPDEF) return AUX_SYM;
  if (is_tag_class(c)) return AUX_TAG;
  if (c == C_LABEL) return AUX_NONE;
  if (c == C_BLOCK || c == C_FCN) return AUX_BLOCK;
  if (c == C_EOS) return AUX_EOS;
  // The class tests above come first because a typedef, tag or block symbol keeps its layout
  // whatever its type says. From here on only the outermost derived type counts: a function
  // returning a pointer is AUX_FUNC.
  if (derived_type(1) == DT_FCN) return AUX_FUNC;
  if (derived_type(1) == DT_ARY) return AUX_ARRAY;
  // Reached only by classes without a layout of their own, so an entry on an untyped symbol is
  // taken for the section's length and counts.
  if (syment_m.n_type == 0) return AUX_SCN;
  return AUX_SYM;
}

uint32_t* VXCOFF_SYMBOL::tagndx() {
  // The result points into the entry itself, so that patch_symbol_refs and link_scopes can rewrite
  // the index in place. It is null when the symbol has no entry or its kind has no tag index, and
  // callers must test for that. AUX_EOS and AUX_SYM share the eos member.
  VXCoff_auxent* a = aux(0);
  if (!a) return nullptr;
  switch (aux_type()) {
    case AUX_EOS:
    case AUX_SYM: return &a->eos.x_tagndx;
    case AUX_FUNC: return &a->func.x_tagndx;
    case AUX_ARRAY: return &a->array.x_tagndx;
    default: return nullptr;
  }
}

uint32_t* VXCOFF_SYMBOL::endndx() {
  // Like tagndx, this gives a place to write to. The index names the slot after the end of the
  // scope, not its last symbol, and null means the kind has no such field.
  VXCoff_auxent* a = aux(0);
  if (!a) return nullptr;
  switch (aux_type()) {
    case AUX_TAG: return &a->tag.x_endndx;
    case AUX_FUNC: return &a->func.x_endndx;
    case AUX_BLOCK: return &a->block.x_endndx;
    default: return nullptr;
  }
}

bool VXCOFF_SYMBOL::calc_aux_entry_fields() {
  // The flag lives with the auxiliary entries, so a symbol without them answers false and
  // update_aux_entries leaves it alone.
  return auxnum() != 0 && auxinfo_m && auxinfo_m->calc_aux_entry_fields_m;
}

void VXCOFF_SYMBOL::set_calc_aux_entry_fields(bool on) {
  if (auxinfo_m) auxinfo_m->calc_aux_entry_fields_m = on;
}

unsigned long VXCOFF_SYMBOL::size() {
  // The unit depends on the kind: tags, ends of structures, arrays and plain symbols count bits,
  // as the dumps below show, while functions and sections do not.
  VXCoff_auxent* a = aux(0);
  if (!a) return 0;
  switch (aux_type()) {
    case AUX_TAG: return a->tag.x_size;
    case AUX_EOS:
    case AUX_SYM: return a->eos.x_size;
    case AUX_FUNC: return a->func.x_fsize;
    case AUX_ARRAY: return a->array.x_size;
    case AUX_SCN: return a->scn.x_scnlen;
    default: return 0;
  }
}

void VXCOFF_SYMBOL::set_size(unsigned long n) {
  max_state(1);
  VXCoff_auxent* a = aux(0);
  uint32_t v = static_cast<uint32_t>(n);
  // Without an entry there is no field to hold a size, so the kind is forced to AUX_NONE and the
  // call ends in the error below instead of touching a null entry.
  int kind = a ? aux_type() : AUX_NONE;
  switch (kind) {
    case AUX_TAG: a->tag.x_size = v; break;
    case AUX_EOS:
    case AUX_SYM: a->eos.x_size = v; break;
    case AUX_FUNC: a->func.x_fsize = v; break;
    case AUX_ARRAY: a->array.x_size = v; break;
    case AUX_SCN: a->scn.x_scnlen = v; break;
    default:
      ofile()->set_error(OFE_ILLEGAL, "Cannot set size of symbols with storage class %s", storage_class_name(storage_class()));
      break;
  }
  after_edit();
}

// More or fewer entries move every symbol that follows, so the table has to do the work.
void VXCOFF_SYMBOL::set_auxnum(unsigned n) { vx_table()->resize_symbol(this, n); }

// ---------------------------------------------------------------- reading and writing

void VXCOFF_SYMBOL::read_aux(DATA_MAP& image, VXCoff_auxent& e, int kind, bool swap) {
  // The caller works out the kind once and passes it in, because all entries of one symbol share
  // it. AUX_SYM is read into the eos member, where tagndx and size look for it; write_aux must use
  // the same members.
  switch (kind) {
    case AUX_TAG: read_VXCoff_aux_tag(image, e.tag, swap); break;
    case AUX_EOS: read_VXCoff_aux_eos(image, e.eos, swap); break;
    case AUX_FUNC: read_VXCoff_aux_func(image, e.func, swap); break;
    case AUX_BLOCK: read_VXCoff_aux_block(image, e.block, swap); break;
    case AUX_ARRAY: read_VXCoff_aux_array(image, e.array, swap); break;
    case AUX_SYM: read_VXCoff_aux_sym(image, e.eos, swap); break;
    case AUX_FILE: read_VXCoff_aux_file(image, e.file); break;
    case AUX_SCN: read_VXCoff_aux_scn(image, e.scn, swap); break;
    default: read_VXCoff_auxent(image, e); break;  // a label's entries: kept as they stand
  }
}

void VXCOFF_SYMBOL::write_aux(DATA_MAP& image, const VXCoff_auxent& e, int kind, bool swap) {
  switch (kind) {
    case AUX_TAG: write_VXCoff_aux_tag(image, e.tag, swap); break;
    case AUX_EOS: write_VXCoff_aux_eos(image, e.eos, swap); break;
    case AUX_FUNC: write_VXCoff_aux_func(image, e.func, swap); break;
    case AUX_BLOCK: write_VXCoff_aux_block(image, e.block, swap); break;
    case AUX_ARRAY: write_VXCoff_aux_array(image, e.array, swap); break;
    case AUX_SYM: write_VXCoff_aux_sym(image, e.eos, swap); break;
    case AUX_FILE: write_VXCoff_aux_file(image, e.file); break;
    case AUX_SCN: write_VXCoff_aux_scn(image, e.scn, swap); break;
    default: write_VXCoff_auxent(image, e); break;
  }
}

// Every auxiliary entry is read and written, each with the reader of the symbol's kind, so that a
// symbol with several entries keeps all of them through a rewrite.
void VXCOFF_SYMBOL::load(DATA_MAP& image, unsigned slots_left) {
  const bool swap = cfile()->swap_control_data();
  read_VXCoff_syment(image, syment_m, swap);
  unsigned n = syment_m.n_numaux;
  // A count that runs past the table is cut, in the symbol too, so that next_symbol_id does not
  // step beyond the image. With 3 entries claimed and 1 slot left, 2 are reported as missing and
  // n_numaux becomes 1.
  if (n > slots_left) {
    ofile()->set_error(OFE_CORRUPT, "symbol %u has %u auxiliary entries beyond the end of the symbol table",
                       static_cast<unsigned>(id()), n - slots_left);
    n = slots_left;
    syment_m.n_numaux = static_cast<uint8_t>(n);
  }
  if (n == 0) return;
  auxinfo_m = new AUXINFO(n);
  // The kind can be asked only now: aux_type relies on the entry just read and on the corrected
  // count.
  const int kind = aux_type();
  for (unsigned i = 0; i < n; ++i) read_aux(image, *auxinfo_m->aux(i), kind, swap);
}

void VXCOFF_SYMBOL::patch_raw_data() {
  max_state(1);
  if (retired()) return;
  DATA_MAP* image = vx_table()->raw_data();
  const bool swap = cfile()->swap_control_data();
  // The entry goes to the slot given by the id, and the auxiliary entries follow without a further
  // seek, since they occupy the next slots. The id must therefore be final before the image is
  // written.
  image->seek(static_cast<uint32_t>(id() * VXCOFF_SYMENT_SIZE));
  write_VXCoff_syment(*image, syment_m, swap);
  const int kind = aux_type();
  for (unsigned i = 0; i < auxnum(); ++i) {
    VXCoff_auxent* e = aux(i);
    if (e)
      write_aux(*image, *e, kind, swap);
    else
      write_VXCoff_auxent(*image, VXCoff_auxent{});
  }
}

// ---------------------------------------------------------------- names of values

const char* VXCOFF_SYMBOL::basic_type_name(unsigned t) {
  static const char* const names[] = {"void", "signed char", "char", "short", "int", "long", "float", "double",
                                      "struct", "union", "enum", "long double", "unsigned char", "unsigned short",
                                      "unsigned int", "unsigned long"};
  // Only the low byte is looked at: 0x104 gives 4 and thus "int".
  t &= 0xff;
  if (t < 16) return names[t];
  if (t == 128) return "(null)";
  return "T_UNKNOWN";
}

const char* VXCOFF_SYMBOL::derived_type_name(unsigned d) {
  switch (d) {
    case DT_NON: return "none";
    case DT_PTR: return "pointer";
    case DT_FCN: return "function";
    case DT_ARY: return "array";
    default: return "DT_UNKNOWN";
  }
}

const char* VXCOFF_SYMBOL::storage_class_name(int c) {
  static const char* const low[] = {"C_NULL",   "C_AUTO",   "C_EXT",     "C_STAT",     "C_REG",       "C_EXTREF",
                                    "C_LABEL",  "C_ULABEL", "C_MOS",     "C_ARG",      "C_STRTAG",    "C_MOU",
                                    "C_UNTAG",  "C_TPDEF",  "C_USTATIC", "C_ENTAG",    "C_MOE",       "C_REGPARM",
                                    "C_FIELD",  "C_UEXT",   "C_STATLAB", "C_EXTLAB",   "C_VREG",      "C_SYSTEM",
                                    "C_STATREG", "C_EXTREG", "C_EXTREFREG", "C_VARARG", "C_EXTDEF",    "C_USTATREG"};
  static const char* const high[] = {"C_BLOCK", "C_FCN",   "C_EOS",  "C_FILE", "C_LINE", "C_ALIAS",
                                     "C_PREF",  "C_GRPTAG", "C_SMOG", "C_EMOG", "C_EOG"};
  // The classes form two runs, 0 to 29 and 100 to 110, with one table for each. The cast undoes
  // the sign of the stored byte, so that -1 becomes 255 and ends as "C_UNKNOWN"; 103 is looked up
  // as high[3], "C_FILE".
  unsigned u = static_cast<unsigned char>(c);
  if (u < sizeof low / sizeof low[0]) return low[u];
  if (u >= 100 && u - 100 < sizeof high / sizeof high[0]) return high[u - 100];
  return "C_UNKNOWN";
}

// ---------------------------------------------------------------- dumps

void VXCOFF_SYMBOL::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  int row = 0, col = 0;
  auto label = [&](const char* text) {
    // A row holds two pairs of label and value, four columns, and the fifth cell starts a new row.
    // Only labels wrap, so each label must be followed by exactly one value.
    if (col >= 4) {
      ++row;
      col = 0;
    }
    t.set_text(row, col++, "%s", text);
  };
  auto value_s = [&](const char* text) { t.set_text(row, col++, "%s", text); };
  auto value_l = [&](const char* format, long v) { t.set_text(row, col++, format, v); };
  label("Storage Class:");
  value_s(storage_class_name(storage_class()));
  label("Basic Type:");
  value_s(basic_type_name(basic_type()));
  for (unsigned i = 1; i <= 6; ++i) {
    unsigned d = derived_type(i);
    if (d == DT_NON) continue;
    char text[32];
    std::snprintf(text, sizeof text, "Derived Type %d:", static_cast<int>(i));
    label(text);
    value_s(derived_type_name(d));
  }
  VXCoff_auxent* a = aux(0);
  const bool structured = is_structured();
  // A missing entry is treated as AUX_NONE, because the cases below dereference it.
  switch (a ? aux_type() : AUX_NONE) {
    case AUX_TAG:
      label("CSU Size:"); value_l("%ld bits", a->tag.x_size);
      label("Next Symbol:"); value_l("%ld", a->tag.x_endndx);
      break;
    case AUX_EOS:
      label("CSU Size:"); value_l("%ld bits", a->eos.x_size);
      label("Tag Index:"); value_l("%ld", a->eos.x_tagndx);
      break;
    case AUX_FUNC:
      if (structured) { label("Tag Index:"); value_l("%ld", a->func.x_tagndx); }
      label("Size:"); value_l("%ld", a->func.x_fsize);
      label("Line Offset:"); value_l("0x%lx", a->func.x_lnnoptr);
      label("Next Symbol:"); value_l("%ld", a->func.x_endndx);
      break;
    case AUX_BLOCK:
      label("Line Number:"); value_l("%ld", a->block.x_lnno);
      // The prefix takes in both ".bf" and ".bb", the symbols that open a scope; their closing
      // partners have no next symbol to show. The fields after it are shown for ".bf" alone.
      if (std::strncmp(name(), ".b", 2) == 0) { label("Next Symbol:"); value_l("%ld", a->block.x_endndx); }
      if (std::strcmp(name(), ".bf") == 0) {
        label("# Line Entries:"); value_l("%ld", a->block.x_lncnt);
        label("Register Mask:"); t.set_text(row, col++, "0x%08x", static_cast<unsigned>(a->block.x_regmask));
        label("Frame Size:"); value_l("%ld", a->block.x_framesize);
      }
      break;
    case AUX_ARRAY: {
      if (structured) { label("Tag Index:"); value_l("%ld", a->array.x_tagndx); }
      label("Size:"); value_l("%ld bits", a->array.x_size);
      label("Dimensions:");
      const uint16_t* d = a->array.x_dimen;
      t.set_text(row, col++, "[%d][%d][%d][%d]", d[0], d[1], d[2], d[3]);
      break;
    }
    case AUX_SYM:
      label("Size:"); value_l("%ld bits", a->eos.x_size);
      if (structured) { label("Tag Index:"); value_l("%ld", a->eos.x_tagndx); }
      break;
    case AUX_FILE: {
      // A file name may fill all 18 bytes and then has no terminator, so it is copied and closed
      // before it is used as a string.
      char text[19];
      std::memcpy(text, a->file.x_fname, 18);
      text[18] = '\0';
      label("File Name:");
      value_s(text);
      break;
    }
    case AUX_SCN:
      label("Section Length:"); value_l("%ld", a->scn.x_scnlen);
      label("# Relocs:"); value_l("%ld", a->scn.x_nreloc);
      label("# Line Entries:"); value_l("%ld", a->scn.x_nlinno);
      break;
    default: break;
  }
  t.append_rows(out);
  out = t;
  OF_SYMBOL::generate_text_info(out);
}

int VXCOFF_SYMBOL::save_xml(XMLGEN& xml) {
  auto val = [&xml](VXCOFF_XMLTAG tag, unsigned long v) { xml.tag_value(vxtag(tag), v); };
  xml.tag_begin(vxtag(VXT_SYMBOL));
  val(VXT_SY_INDEX, id());
  xml.tag_value(vxtag(VXT_SY_NAME), name());
  switch (kind()) {
    case OFSK_UNDEFINED: xml.tag_value(vxtag(VXT_SY_KIND), "undefined"); break;
    case OFSK_ABSOLUTE: xml.tag_value(vxtag(VXT_SY_KIND), "absolute"); break;
    case OFSK_DEBUG: xml.tag_value(vxtag(VXT_SY_KIND), "symbolic debug"); break;
    case OFSK_DEFINED: {
      xml.tag_value(vxtag(VXT_SY_KIND), "defined");
      OF_SECTION* s = section();
      // A defined symbol whose section cannot be found still gets the element, with an empty name.
      xml.tag_value(vxtag(VXT_SY_SECTION), s ? s->name() : "");
      break;
    }
    default: break;
  }
  val(VXT_SY_STORAGE_TYPE, vxcoff_type());
  xml.tag_value(vxtag(VXT_SY_STORAGE_CLASS), storage_class_name(storage_class()));
  val(VXT_SY_AUX_COUNT, auxnum());
  val(VXT_SY_VALUE, value());
  VXCoff_auxent* a = aux(0);
  const bool structured = is_structured();
  switch (a ? aux_type() : AUX_NONE) {
    case AUX_TAG:
      val(VXT_SY_SIZE_IN_BITS, a->tag.x_size);
      val(VXT_SY_NEXT_SYMBOL, a->tag.x_endndx);
      break;
    case AUX_EOS:
      val(VXT_SY_SIZE_IN_BITS, a->eos.x_size);
      if (structured) val(VXT_SY_START_SYMBOL, a->eos.x_tagndx);
      break;
    case AUX_FUNC:
      if (structured) val(VXT_SY_TAG_INDEX, a->func.x_tagndx);
      val(VXT_SY_SIZE_IN_ADDRS, a->func.x_fsize);
      val(VXT_SY_LINE_PTR, a->func.x_lnnoptr);
      val(VXT_SY_NEXT_SYMBOL, a->func.x_endndx);
      break;
    case AUX_BLOCK:
      val(VXT_SY_LINE, a->block.x_lnno);
      if (std::strncmp(name(), ".b", 2) == 0) val(VXT_SY_NEXT_SYMBOL, a->block.x_endndx);
      if (std::strcmp(name(), ".bf") == 0) {
        val(VXT_SY_LINE_COUNT, a->block.x_lncnt);
        val(VXT_SY_REGISTER_MASK, a->block.x_regmask);
        val(VXT_SY_FRAME_SIZE, a->block.x_framesize);
      }
      break;
    case AUX_ARRAY:
      if (structured) val(VXT_SY_TAG_INDEX, a->array.x_tagndx);
      val(VXT_SY_SIZE_IN_BITS, a->array.x_size);
      // All four dimensions are written, including those with a bound of 0, so a reader always
      // finds the same number of elements.
      for (unsigned j = 0; j < 4; ++j) {
        xml.tag_begin(vxtag(VXT_SY_DIMENSION));
        val(VXT_SY_DIM_NUM, j);
        val(VXT_SY_DIM_BOUND, a->array.x_dimen[j]);
        xml.tag_end(vxtag(VXT_SY_DIMENSION));
      }
      break;
    case AUX_SYM:
      val(VXT_SY_SIZE_IN_BITS, a->eos.x_size);
      if (structured) val(VXT_SY_TAG_INDEX, a->eos.x_tagndx);
      break;
    case AUX_FILE: {
      char text[19];
      std::memcpy(text, a->file.x_fname, 18);
      text[18] = '\0';
      xml.tag_value(vxtag(VXT_SY_FILE_NAME), text);
      break;
    }
    case AUX_SCN:
      val(VXT_SY_LENGTH, a->scn.x_scnlen);
      val(VXT_SY_RELOC_COUNT, a->scn.x_nreloc);
      val(VXT_SY_SCN_LINE_COUNT, a->scn.x_nlinno);
      break;
    default: break;
  }
  xml.tag_end(vxtag(VXT_SYMBOL));
  return 0;
}

// ================================================================ VXCOFF_SYMBOL_TABLE

VXCOFF_SYMBOL_TABLE::VXCOFF_SYMBOL_TABLE(VXCOFF_FILE* file, DATA_MAP* image) : OF_SYMBOL_TABLE(file, image) {
  unsigned long off = image->file_offset();
  // The offset is kept relative to the start of the object file, which may itself lie inside a
  // larger one. An image placed before that start gives 0.
  file_offset_m = static_cast<uint32_t>(off >= file->start_offset() ? off - file->start_offset() : 0);
  symnum_m = file->file_header().f_nsyms;
  // While this count is not 0, slot i of the table is also slot i of the image, and symbols can be
  // read on request. leave_image ends that. The translations start as the identity, since nothing
  // has moved yet.
  image_slots_m = symnum_m;
  translations_m.set_size(symnum_m);
  for (uint32_t i = 0; i < symnum_m; ++i) translations_m[i] = i;
}

VXCOFF_FILE* VXCOFF_SYMBOL_TABLE::cfile() const { return static_cast<VXCOFF_FILE*>(ofile_m); }
OF_SECTION_TABLE* VXCOFF_SYMBOL_TABLE::section_table() { return cfile()->section_table(); }
OF_SYMBOL* VXCOFF_SYMBOL_TABLE::alloc_symbol(unsigned id) { return new VXCOFF_SYMBOL(this, id); }

unsigned VXCOFF_SYMBOL_TABLE::next_symbol_id(unsigned i) {
  VXCOFF_SYMBOL* s = i < symnum() ? vx_symbol(i) : nullptr;
  // A symbol at slot 5 with 2 auxiliary entries is followed by slot 8. A slot that holds no symbol
  // counts as one, so a walk always advances.
  return i + (s ? s->auxnum() : 0) + 1;
}

void VXCOFF_SYMBOL_TABLE::load_symbol_into_mem(unsigned i) {
  if (!ofile_m->loaded_from_file() || i >= symnum_m || i >= image_slots_m || !data_m->has_data()) return;
  symbols_m.set_min_size(symnum_m);
  if (symbols_m[i]) return;
  // Only a slot where a symbol starts holds one: the image's slots are walked from the start once.
  if (starts_m.size() != image_slots_m) {
    starts_m.assign(image_slots_m, false);
    for (uint32_t k = 0; k < image_slots_m;) {
      starts_m[k] = true;
      // The last byte of the 18-byte entry is the number of auxiliary entries. A count of 2 in
      // slot 0 makes slot 3 the next start, and slots 1 and 2 stay marked as no symbol.
      data_m->seek(static_cast<uint32_t>(k * VXCOFF_SYMENT_SIZE + 17));
      k += 1u + data_m->UINT8_read();
    }
  }
  // An index that points into auxiliary entries stays without a symbol; reading one there would
  // turn auxiliary bytes into a name and a class.
  if (!starts_m[i]) return;
  VXCOFF_SYMBOL* s = static_cast<VXCOFF_SYMBOL*>(alloc_symbol(i));
  data_m->seek(static_cast<uint32_t>(i * VXCOFF_SYMENT_SIZE));
  s->load(*data_m, image_slots_m - i - 1);
  const VXCoff_name& n = s->syment().n_name;
  // Names longer than eight bytes lie in the string table. An offset that finds no string gives an
  // empty name, so the symbol itself is kept.
  if (n.in_string_table()) {
    const char* text = cfile()->string_table()->get_string(n.offset());
    s->set_name(text ? text : "");
  } else {
    s->set_name(n.inline_text().c_str());
  }
  symbols_m[i] = s;
}

void VXCOFF_SYMBOL_TABLE::load_all_symbols_into_mem() {
  if (!ofile_m->loaded_from_file() || !data_m->has_data()) return;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) symbol(i);
  // With all symbols in memory the raw bytes are no longer needed, unless they were changed and
  // would be lost.
  if (!data_m->modified()) data_m->unload();
}

// ---------------------------------------------------------------- renumbering

void VXCOFF_SYMBOL_TABLE::renumber(const std::vector<VXCOFF_SYMBOL*>& order) {
  RECORD_MAP<OF_SYMBOL*> slots;
  RECORD_MAP<unsigned long> map;
  BIT_MAP deleted;
  const unsigned old_num = symnum_m;
  // Every old slot starts as NO_INDEX, so symbols left out of the order map to nothing. Take A in
  // slots 0 and 1 and B in slot 2, ordered B, A: then map[2] = 0, map[0] = 1, map[1] = 2.
  for (unsigned i = 0; i < old_num; ++i) map[i] = NO_INDEX;
  unsigned k = 0;
  for (VXCOFF_SYMBOL* s : order) {
    const unsigned old = s->id();
    const unsigned width = s->auxnum() + 1;
    for (unsigned j = 0; j < width; ++j) {
      slots[k + j] = j == 0 ? s : nullptr;
      if (old + j < old_num) map[old + j] = k + j;
    }
    // The deletion marks follow the symbols to their new slots. The old number is used here, as
    // deleted_m still has the old numbering until it is replaced below.
    if (is_deleted(old)) deleted[k] = true;
    s->set_slot(k);
    k += width;
  }
  // The translations must be in place before patch_symbol_refs, which reads them, and the new
  // slots as well, since it walks the table by the new numbers.
  update_translations(map);
  symbols_m = slots;
  symnum_m = k;
  deleted_m = deleted;
  leave_image();
  patch_symbol_refs();
}

void VXCOFF_SYMBOL_TABLE::resize_symbol(VXCOFF_SYMBOL* s, unsigned n) {
  const unsigned c = s->auxnum();
  // The count is stored in a byte, so more than 255 entries cannot be represented and the request
  // is ignored.
  if (n == c || n > 255) return;
  if (!s->auxinfo_m)
    s->auxinfo_m = new VXCOFF_SYMBOL::AUXINFO(n);
  else
    s->auxinfo_m->resize(n);
  max_state(0);
  // Nothing follows the last symbol, so only the length of the table changes and no reference
  // needs patching. In a table of 10 slots, a symbol at 8 going from 1 to 3 entries gives 12.
  if (s->id() + c + 1 == symnum_m) {
    s->syment_m.n_numaux = static_cast<uint8_t>(n);
    symnum_m = symnum_m + n - c;
    return;
  }
  // The image can no longer be read by slot once symbols have moved, so everything is fetched
  // first.
  load_all_symbols_into_mem();
  std::vector<VXCOFF_SYMBOL*> order;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i))
    if (VXCOFF_SYMBOL* v = vx_symbol(i)) order.push_back(v);
  // Slots up to the symbol keep their places; the ones after its old auxiliary slots move by the
  // difference; its new auxiliary slots are empty.
  RECORD_MAP<OF_SYMBOL*> slots;
  RECORD_MAP<unsigned long> map;
  const unsigned old_num = symnum_m;
  for (unsigned i = 0; i < old_num; ++i) map[i] = NO_INDEX;
  unsigned k = 0;
  for (VXCOFF_SYMBOL* v : order) {
    const unsigned old = v->id();
    const unsigned old_width = v->auxnum() + 1;
    // If a symbol at 4 grows from 1 to 3 entries, slots 4 and 5 map to themselves and the next
    // symbol moves from 6 to 8. If it shrinks, the slots it gives up keep NO_INDEX.
    const unsigned width = (v == s ? n : v->auxnum()) + 1;
    for (unsigned j = 0; j < width; ++j) {
      slots[k + j] = j == 0 ? v : nullptr;
      if (j < old_width && old + j < old_num) map[old + j] = k + j;
    }
    v->set_slot(k);
    k += width;
  }
  // The count changes only after the loop, which needs the old width of the symbol to know which
  // old slots were its own.
  s->syment_m.n_numaux = static_cast<uint8_t>(n);
  update_translations(map);
  symbols_m = slots;
  symnum_m = k;
  leave_image();
  patch_symbol_refs();
}

void VXCOFF_SYMBOL_TABLE::leave_image() {
  // With no image slots, load_symbol_into_mem returns at once, so a symbol not yet loaded would be
  // out of reach. The starts belong to the old numbering and go too.
  image_slots_m = 0;
  starts_m.clear();
}

OF_SYMBOL* VXCOFF_SYMBOL_TABLE::new_symbol_at(unsigned i) {
  const bool inserted = i < symnum_m;  // else appended: no slot moves
  OF_SYMBOL* s = OF_SYMBOL_TABLE::new_symbol_at(i);
  if (inserted) leave_image();
  return s;
}

void VXCOFF_SYMBOL_TABLE::purge_deleted_symbols() {
  max_state(0);
  if (!deleted_pending_m) return;
  // The line-number entries name functions by slot, so they are read while those numbers still fit
  // the table; afterwards patch_symbol_refs can translate them.
  cfile()->vx_section_table()->load_all_lnnos_into_mem();
  OF_SYMBOL_TABLE::purge_deleted_symbols();
  leave_image();
}

void VXCOFF_SYMBOL_TABLE::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  // A function whose section goes takes its scope along: its own symbol, whatever its binding, and
  // every symbol up to the ".ef" that closes it (".bf", ".bb", ".eb", its arguments and locals).
  // The scope symbols left would open a scope that nothing closes.
  for (unsigned i = 0; i < symnum();) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    unsigned next = next_symbol_id(i);
    // A section is gone if its id lies outside the map or maps to NO_INDEX. This runs before the
    // base class updates the references, while the symbols still carry their old section ids.
    const bool section_gone = s && s->refs_section() && (s->section_id() >= map.size() || map[s->section_id()] == NO_INDEX);
    if (section_gone && opens_scope(s)) next = delete_range(i, function_scope_end(i));
    i = next;
  }
  OF_SYMBOL_TABLE::update_section_refs(map);
}

unsigned VXCOFF_SYMBOL_TABLE::function_scope_end(unsigned i) {
  const unsigned next = next_symbol_id(i);
  // For a function at 10 and its ".bf" at 12, the search starts behind the ".bf". An ".ef" at 20
  // with one auxiliary entry makes the end 22, the first slot outside the scope. The end is found
  // by name, not by x_endndx, so it does not rely on links that may be out of date.
  if (named(vx_symbol(next), ".bf"))
    for (unsigned k = next_symbol_id(next); k < symnum(); k = next_symbol_id(k)) {
      VXCOFF_SYMBOL* e = vx_symbol(k);
      if (e && e->storage_class() == C_FCN && named(e, ".ef")) return next_symbol_id(k);
    }
  return next;  // without a ".bf" after it (or an ".ef" to close it), the symbol alone
}

void VXCOFF_SYMBOL_TABLE::patch_symbol_refs() {
  max_state(1);
  VXCOFF_SECTION_TABLE* sections = cfile()->vx_section_table();
  for (unsigned i = 0; i < sections->scnnum(); ++i) {
    VXCOFF_SECTION* s = sections->vx_section(i);
    if (!s) continue;
    if (s->reloc_table_num() != 0) s->vx_reloc_table()->update_symbol_refs(translations_m);
    if (s->lnnonum() != 0) s->lnno_table()->update_symbol_refs(translations_m);
    if (s->is_group_flag())
      if (VXCOFF_GROUP_TABLE* g = s->group_table_api()) g->update_symbol_refs(translations_m);
  }
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    uint32_t* tag = s ? s->tagndx() : nullptr;
    // Index 0 stands for no tag and is left alone. The next-symbol indices are not translated
    // here; update_aux_entries works them out again from the order of the symbols.
    if (tag && *tag != 0 && *tag < translations_m.size()) *tag = static_cast<uint32_t>(translations_m[*tag]);
  }
  OF_SYMBOL_TABLE::patch_symbol_refs();
}

// ---------------------------------------------------------------- preparing the file

unsigned VXCOFF_SYMBOL_TABLE::delete_range(unsigned from, unsigned end) {
  return walk_range(from, end, [this](unsigned k) { delete_symbol(k); });
}

unsigned VXCOFF_SYMBOL_TABLE::walk_range(unsigned from, unsigned end, const std::function<void(unsigned)>& f) {
  // Returns the slot where the caller's own walk goes on, so callers assign the result to their
  // index. An end beyond the table is cut to its length.
  if (end > symnum()) end = symnum();
  // A next-symbol index that does not lie beyond the symbol takes the symbol alone, and the walk
  // goes on after it.
  if (end <= from) {
    f(from);
    return next_symbol_id(from);
  }
  for (unsigned k = from; k < end; k = next_symbol_id(k)) f(k);
  return end;
}

void VXCOFF_SYMBOL_TABLE::delete_null_symbols() {
  max_state(0);
  for (unsigned i = 0; i < symnum();) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    unsigned next = next_symbol_id(i);
    // Dropping a C_NULL symbol alone would leave its ".bf" without an opener, so the whole scope
    // up to the end recorded in the ".bf" goes with it.
    if (!s || s->storage_class() != C_NULL) {
      i = next;
      continue;
    }
    VXCOFF_SYMBOL* bf = next < symnum() ? vx_symbol(next) : nullptr;
    if (named(bf, ".bf")) {
      uint32_t* e = bf->endndx();
      unsigned end = e ? *e : 0;
      // Without a recorded end the extent of the scope is unknown, so the walk stops;
      // planned_order stops at the same place and must be kept in step.
      if (end == 0) break;
      i = delete_range(i, end);
    } else {
      delete_symbol(i);
      i = next;
    }
  }
  purge_deleted_symbols();
}

void VXCOFF_SYMBOL_TABLE::sort_symbols() {
  max_state(1);
  load_all_symbols_into_mem();
  std::vector<VXCOFF_SYMBOL*> all;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i))
    if (VXCOFF_SYMBOL* s = vx_symbol(i)) all.push_back(s);
  // renumber needs every live symbol in the list, because whatever is missing from it loses its
  // slot. That is why all symbols are loaded and collected first.
  renumber(lock_order(all, [](VXCOFF_SYMBOL* s) { return s->kind() == OFSK_UNDEFINED; }));
}

std::vector<VXCOFF_SYMBOL*> VXCOFF_SYMBOL_TABLE::lock_order(const std::vector<VXCOFF_SYMBOL*>& all,
                                                           const std::function<bool(VXCOFF_SYMBOL*)>& undefined) {
  std::vector<VXCOFF_SYMBOL*> order;
  auto first = [&undefined](VXCOFF_SYMBOL* s) {
    // Local symbols and defined functions come first. Both keep their relative order, which the
    // scope links depend on: a function must stay directly before its ".bf" and its locals. The
    // caller decides what counts as undefined, so that planned_order can ask about sections that
    // have not gone yet.
    return s->binding() == OFSB_LOCAL || (s->kind() == OFSK_DEFINED && !undefined(s) && s->derived_type(1) == DT_FCN);
  };
  auto last = [&undefined](VXCOFF_SYMBOL* s) { return s->binding() == OFSB_GLOBAL && undefined(s); };
  for (VXCOFF_SYMBOL* s : all)
    if (first(s)) order.push_back(s);
  // Every symbol that is neither in the first nor in the last group goes here, absolute and debug
  // functions included: no symbol may fall out of the table.
  for (VXCOFF_SYMBOL* s : all)
    if (!first(s) && !last(s)) order.push_back(s);
  for (VXCOFF_SYMBOL* s : all)
    if (!first(s) && last(s)) order.push_back(s);
  return order;
}

std::vector<VXCOFF_SYMBOL*> VXCOFF_SYMBOL_TABLE::planned_order(const std::function<bool(unsigned)>& section_goes) {
  // Foretells the order the lock will produce without deleting or moving anything. It repeats the
  // steps of update_section_refs, delete_null_symbols and sort_symbols on lists, so a change to
  // any of these has to be made here too.
  load_all_symbols_into_mem();
  // The purge of the sections (update_section_refs), when one goes: a function of a section that
  // goes takes its scope along, a local symbol of one goes, any other symbol of one becomes
  // undefined; then the table is purged.
  bool purged = false;
  for (unsigned i = 0; i < section_table()->scnnum() && !purged; ++i) purged = section_goes(i);
  std::vector<bool> dropped(symnum(), false);
  auto drop = [&dropped](unsigned k) { dropped[k] = true; };
  auto in_gone_section = [&section_goes](VXCOFF_SYMBOL* s) {
    return s && s->refs_section() && section_goes(s->section_id());
  };
  for (unsigned i = 0; i < symnum() && purged;) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    unsigned next = next_symbol_id(i);
    // Uses the same walk as delete_range, with a mark in place of the deletion, so both cover the
    // same symbols.
    if (in_gone_section(s) && opens_scope(s)) next = walk_range(i, function_scope_end(i), drop);
    i = next;
  }
  std::vector<VXCOFF_SYMBOL*> kept;
  std::vector<unsigned> slot;  // where each kept symbol lies when delete_null_symbols walks the table
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    if (!s) continue;
    if (purged && (is_deleted(i) || dropped[i] || (in_gone_section(s) && s->binding() == OFSB_LOCAL))) continue;
    // After a purge the table is closed up, so each slot follows from the symbol before it: 4 with
    // one auxiliary entry is followed by 6. kept.back() must still be that previous symbol, so the
    // slot is computed before the push. Without a purge the symbols lie where they are now.
    slot.push_back(purged ? (slot.empty() ? 0 : slot.back() + kept.back()->auxnum() + 1) : i);
    kept.push_back(s);
  }
  // delete_null_symbols: a C_NULL symbol goes, with the scope of the ".bf" after it.
  std::vector<VXCOFF_SYMBOL*> left;
  size_t p = 0;
  while (p < kept.size()) {
    VXCOFF_SYMBOL* s = kept[p];
    if (s->storage_class() != C_NULL) {
      left.push_back(kept[p++]);
      continue;
    }
    VXCOFF_SYMBOL* bf = p + 1 < kept.size() ? kept[p + 1] : nullptr;
    const uint32_t* e = named(bf, ".bf") ? bf->endndx() : nullptr;
    // Mirrors the early stop in delete_null_symbols: this symbol and all after it are kept by the
    // copy below the loop.
    if (named(bf, ".bf") && (!e || *e == 0)) break;
    const unsigned end = e ? *e : 0;
    // The C_NULL symbol is skipped in any case, then everything that lies before the end. With no
    // ".bf" the end is 0 and only the symbol itself goes.
    for (++p; p < kept.size() && slot[p] < end; ++p) {
    }
  }
  for (; p < kept.size(); ++p) left.push_back(kept[p]);
  // The purge that follows takes the symbols deleted before the lock.
  std::vector<VXCOFF_SYMBOL*> live;
  for (VXCOFF_SYMBOL* s : left)
    if (!is_deleted(s->id()) && !dropped[s->id()] && !(in_gone_section(s) && s->binding() == OFSB_LOCAL)) live.push_back(s);
  // A symbol of a section that goes will be undefined by the time the table is sorted, so it is
  // placed with the undefined ones already.
  return lock_order(live, [&in_gone_section](VXCOFF_SYMBOL* s) { return s->kind() == OFSK_UNDEFINED || in_gone_section(s); });
}

bool VXCOFF_SYMBOL_TABLE::link_scopes(const std::vector<VXCOFF_SYMBOL*>& order, bool link) {
  std::vector<size_t> stack;  // positions in `order` of the symbols whose scopes are open
  bool unbalanced = false;
  // The opening symbol at position `open` is linked to the symbol after the one at `close`.
  auto link_after = [this, &order, link](size_t open, size_t close) {
    // With `link` off the walk only checks the balance and changes nothing, so it can be run on an
    // order that the table does not have yet.
    if (!link) return;
    if (uint32_t* next = order[open]->endndx()) *next = next_symbol_id(order[close]->id());
  };
  auto pop = [&stack]() {
    const size_t s = stack.back();
    stack.pop_back();
    return s;
  };
  for (size_t i = 0; i < order.size() && !unbalanced; ++i) {
    VXCOFF_SYMBOL* s = order[i];
    const int c = s->storage_class();
    if (c == C_NULL) {
      // Such a symbol stands in the place of the function. It is pushed so that the ".ef" finds
      // its two entries.
      if (i + 1 < order.size() && named(order[i + 1], ".bf")) stack.push_back(i);
    } else if (c == C_FCN) {
      if (named(s, ".bf")) {
        stack.push_back(i);
      } else if (named(s, ".ef")) {
        // An ".ef" closes two scopes, the ".bf" and the function before it, so fewer than two open
        // ones mean the symbols do not match.
        if (stack.size() < 2) {
          unbalanced = true;
        } else {
          // For a function, ".bf" and ".ef" in positions 0, 1 and 2 the stack is [0, 1]: first the
          // ".bf" and then the function get the slot after the ".ef".
          link_after(pop(), i);
          link_after(pop(), i);
        }
      }
    } else if (c == C_BLOCK) {
      if (named(s, ".bb")) {
        stack.push_back(i);
      } else if (named(s, ".eb")) {
        if (stack.empty())
          unbalanced = true;
        else
          link_after(pop(), i);
      }
    } else if (is_tag_class(c)) {
      stack.push_back(i);
    } else {
      if (c == C_EOS) {
        if (stack.empty()) {
          unbalanced = true;
          break;
        }
        const size_t t = pop();
        link_after(t, i);
        // The end of a structure repeats what its tag says: the tag's slot, size and type. Size is
        // set only with an entry to hold it, as set_size would otherwise report an error.
        if (link) {
          VXCOFF_SYMBOL* tag = order[t];
          if (uint32_t* ti = s->tagndx()) *ti = tag->id();
          if (s->aux(0)) s->set_size(tag->size());
          s->set_vxcoff_type(tag->vxcoff_type());
        }
      }
      // Functions have ordinary storage classes and so arrive in this branch; they wait on the
      // stack for their ".ef".
      if (opens_scope(s)) stack.push_back(i);
    }
  }
  // A scope left open is as wrong as one closed too often.
  return stack.empty() && !unbalanced;
}

void VXCOFF_SYMBOL_TABLE::update_aux_entries() {
  max_state(1);
  std::vector<VXCOFF_SYMBOL*> order;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i))
    if (VXCOFF_SYMBOL* s = vx_symbol(i)) order.push_back(s);
  if (!link_scopes(order, true))
    ofile_m->set_error(OFE_CORRUPT, "debug symbols that delimit function and lexical block scopes are not balanced");

  // Carries the number of line entries from a function to the ".bf" that follows it, which has no
  // count of its own to ask for. This works because the function comes first in the walk.
  uint16_t lc = 0;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    if (!s) continue;
    VXCOFF_SECTION* sec = s->refs_section() ? static_cast<VXCOFF_SECTION*>(s->section()) : nullptr;
    // The file offset and count of a function's entries are asked for below, so the entries are
    // put in order beforehand.
    if (sec) sec->lnno_table()->sort_lnnos();
    VXCoff_auxent* a = s->aux(0);
    if (s->calc_aux_entry_fields() && a) {
      switch (s->aux_type()) {
        case AUX_FUNC:
          if (sec) {
            a->func.x_lnnoptr = static_cast<uint32_t>(sec->lnno_table()->file_offset(s));
            lc = static_cast<uint16_t>(sec->lnno_table()->lnnonum(s));
          }
          break;
        case AUX_BLOCK:
          if (named(s, ".bf")) a->block.x_lncnt = lc;
          break;
        case AUX_SCN:
          if (sec) {
            a->scn.x_scnlen = static_cast<uint32_t>(sec->size());
            a->scn.x_nreloc = static_cast<uint16_t>(sec->relnum());
            a->scn.x_nlinno = static_cast<uint16_t>(sec->lnnonum());
          }
          break;
        default: break;
      }
    }
    // Before the lock is complete the image is written later by lock_symbol_table; in a locked
    // table the new fields have to be written now.
    if (state() == OF_STATE_LOCKED) s->patch_raw_data();
  }
}

void VXCOFF_SYMBOL_TABLE::delete_coff_debug() {
  max_state(0);
  // The deletions below go by the next-symbol indices, so these are recomputed for the present
  // numbering first.
  update_aux_entries();
  for (unsigned i = 0; i < symnum();) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    unsigned next = next_symbol_id(i);
    // A tag goes with its members up to the end of the structure, and a ".bf" with everything
    // through its ".ef". The function symbol before the ".bf" has another class and stays.
    if (s && (is_tag_class(s->storage_class()) || s->storage_class() == C_FCN)) {
      uint32_t* e = s->endndx();
      unsigned end = e ? *e : 0;
      if (end == 0) break;
      i = delete_range(i, end);
      continue;
    }
    if (s && s->storage_class() == C_TPDEF) delete_symbol(i);
    i = next;
  }
  purge_deleted_symbols();
  std::vector<VXCOFF_SYMBOL*> order;
  for (unsigned i = 0; i < symnum();) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    // The next slot is taken before the auxiliary entries are dropped, since the symbols still lie
    // at their old distances until renumber runs.
    unsigned next = next_symbol_id(i);
    if (s) {
      // Any type that is not 0 becomes plain 4, "int" in basic_type_name, which removes references
      // to tags that are gone. Type 0 must stay, because it is what marks a section symbol's entry
      // as AUX_SCN.
      if (s->vxcoff_type() != 0) s->set_vxcoff_type(4);
      if (s->aux_type() != AUX_SCN && s->auxnum() != 0) {
        delete s->auxinfo_m;
        s->auxinfo_m = nullptr;
        // The count is cleared directly, without moving anything, so the table has gaps here. The
        // renumber after the loop closes them all in one pass, where set_auxnum would renumber for
        // each symbol.
        s->syment_m.n_numaux = 0;
      }
      order.push_back(s);
    }
    i = next;
  }
  renumber(order);
}

void VXCOFF_SYMBOL_TABLE::lock_symbol_table() {
  max_state(0);
  // The symbols must be in memory before the image is cleared, as they could not be read from it
  // any more. The byte order is saved around the clear so that the new image is written in the
  // same one.
  load_all_symbols_into_mem();
  int endian = data_m->get_endian();
  data_m->clear();
  data_m->set_endian(endian);
  // The order of these three matters. Purging and sorting both move symbols, and the auxiliary
  // entries hold slot numbers and ends of scopes, so they are worked out once the numbering is
  // final.
  delete_null_symbols();
  sort_symbols();
  update_aux_entries();
  VXCOFF_STRING_TABLE* strings = cfile()->string_table();
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i)) {
    VXCOFF_SYMBOL* s = vx_symbol(i);
    if (!s) continue;
    const size_t n = std::strlen(s->name());
    // Up to eight characters fit into the entry, without a terminator: "counter1" is stored there
    // and "counter10" goes to the string table. An empty name is sent to the string table as well.
    if (n != 0 && n <= 8)
      s->syment_m.n_name.set_inline(s->name());
    else
      s->syment_m.n_name.set_offset(static_cast<uint32_t>(strings->add_string(s->name())));
  }
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i))
    if (VXCOFF_SYMBOL* s = vx_symbol(i)) s->patch_raw_data();
}

int VXCOFF_SYMBOL_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  // The table is fixed at state 1, before the string table takes its place from the number of
  // slots at state 2. Only state 3 writes to the file.
  if (target == 1) lock_symbol_table();
  if (target == 3) return save();
  return 0;
}

int VXCOFF_SYMBOL_TABLE::save() {
  // A file without symbols has an empty image, and nothing is written for it.
  if (data_m->size() != 0) cfile()->put_file_data(*data_m, file_offset_m);
  return 0;
}

int VXCOFF_SYMBOL_TABLE::save_xml(XMLGEN& xml) {
  if (symnum() == 0) return 0;
  xml.tag_begin(vxtag(VXT_SYMBOL_TABLE));
  int result = 0;
  for (unsigned i = 0; i < symnum(); i = next_symbol_id(i))
    if (VXCOFF_SYMBOL* s = vx_symbol(i)) result |= s->save_xml(xml);
  xml.tag_end(vxtag(VXT_SYMBOL_TABLE));
  return result;
}

}  // namespace OFE
