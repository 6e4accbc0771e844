// Build-attribute records: reading, editing, writing and dumping, and the object file's access to
// file-scope attributes (producer and ISA version).
#include "objfile/OBJEDIT04/of_build_attr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/user_msg_api.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

namespace {


// Each vendor's tag table is seeded with these rows in build_tag_hash. The tables keep pointers to
// the rows, so the array must have static storage. The empty vendor name means that
// is_pseudo_vendor is false for them, so their own arg_types answers OFBA_ARG_UNKNOWN.
const OFBA_TAG common_tags[] = {
    {OFBA_TAG_FILE, "Tag_File", ""},
    {OFBA_TAG_SECTION, "Tag_Section", ""},
    {OFBA_TAG_SYMBOL, "Tag_Symbol", ""},
};

// Tells whether the odd/even rule for value types and the modulo 128 rule in OFBA_TAG apply to a
// vendor's tags. A null name counts as no.
bool is_pseudo_vendor(const char* v) {
  return v && (std::strcmp(v, "aeabi") == 0 || std::strcmp(v, "krxabi") == 0 || std::strcmp(v, "nivoabi") == 0 ||
               std::strcmp(v, "VX") == 0);
}

// The vendors of the processor ABIs (as opposed to a tool maker's own attributes).
bool is_abi_vendor(const char* v) {
  return v && (std::strcmp(v, "aeabi") == 0 || std::strcmp(v, "krxabi") == 0 || std::strcmp(v, "nivoabi") == 0);
}

// Marks an index that has no counterpart in a translation map. translate_idx_map writes it in one
// pass and drops it in the next, so it does not stay in a list.
const unsigned long NO_INDEX = ~0ul;

// One process-wide tag table per (vendor name, machine).
std::map<std::pair<std::string, int>, OFBA_TAG_TABLE>& vendor_tag_db() {
  // The map is allocated once and never freed, so pointers into it stay good even during static
  // destruction. Sections hold the address of an entry in tags_m, which works because std::map
  // does not move its entries when others are added.
  static auto* db = new std::map<std::pair<std::string, int>, OFBA_TAG_TABLE>;
  return *db;
}

// The warnings given while a tag table was built, by the table's key.
std::map<std::pair<std::string, int>, std::string>& vendor_tag_warnings() {
  static auto* w = new std::map<std::pair<std::string, int>, std::string>;
  return *w;
}

// The readers never pass the end of the list or subsection they read (`end`, clipped to the data):
// before a ULEB128 number or a NUL-terminated string is read, its last byte must lie before it.
bool ends_before(DATA_MAP& data, unsigned long end, bool leb) {
  // The scan looks at the memory pool directly, so the buffer has to be loaded first. The read
  // position is not moved, and without a pool the answer is false.
  data.load_buffer_into_mem();
  const uint8_t* base = data.mempool();
  unsigned long limit = std::min<unsigned long>({end, data.size(), data.mempoolsz()});
  // A ULEB128 number ends at the first byte whose top bit is clear. For the bytes E5 8E 26 the
  // scan passes two bytes and succeeds at the third, provided that one lies before the limit. A
  // string ends at its first zero byte.
  for (unsigned long p = data.tell(); base && p < limit; ++p)
    if (leb ? (base[p] & 0x80) == 0 : base[p] == 0) return true;
  return false;
}

// Checks a field of n bytes at the read position. The end is exclusive: with an end of 100, a
// 4-byte field fits at offset 96 but not at 97. The sum is formed in unsigned long.
bool fixed_fits(const DATA_MAP& data, unsigned long end, unsigned n) {
  return static_cast<unsigned long>(data.tell()) + n <= std::min<unsigned long>(end, data.size());
}

// A value that would run past the end of its list or subsection: the section is damaged.
void report_overrun(OBJECT_FILE* ofile, const char* vendor, const char* what, unsigned long at) {
  ofile->set_error(OFE_CORRUPT, "build attributes of vendor \"%s\": the %s at offset %lu runs past the end of its data",
                   vendor, what, at);
}

// Machine endianness 2 selects big-endian data; any other value is taken as little-endian.
int data_endian(OBJECT_FILE* ofile) { return ofile->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE; }

}  // namespace

// ================================================================ OFBA_TAG

unsigned OFBA_TAG::arg_types() const {
  // For these vendors the lowest bit of the tag number gives the value type: tag 5 is odd and
  // holds a string, tag 8 is even and holds a number. Tags of other vendors have no such rule, so
  // their type must come from the machine database.
  if (!is_pseudo_vendor(vendor)) return OFBA_ARG_UNKNOWN;
  return (id & 1) ? OFBA_ARG_STRING : OFBA_ARG_NUMBER;
}

// Decides whether an unknown tag matters to a reader: OFBA_ATTR::load returns -1 for an unknown
// tag when this is true. Tag 70 gives 70 and may be ignored, while tag 130 gives 130 % 128 = 2 and
// may not. Tags of vendors outside the rule count as mattering.
bool OFBA_TAG::is_compatibility() const {
  if (!is_pseudo_vendor(vendor)) return true;
  return id % 128 < 64;
}

// ================================================================ OFBA_ATTR

OBJECT_FILE* OFBA_ATTR::ofile() const { return attrlist_m->ofile(); }
DATA_MAP* OFBA_ATTR::raw_data() const { return attrlist_m->raw_data(); }
// The call climbs from attribute to list to vendor section to table, and the table is where the
// state machine sits. Editing methods at each level call it with 0 before they change anything.
int OFBA_ATTR::max_state(int s) { return attrlist_m->max_state(s); }

// A new tag can change the attribute's place in the list, so the list is marked unsorted and the
// next attr_tag or save sorts it again.
void OFBA_ATTR::set_tag(const OFBA_TAG* t) {
  tag_m = t;
  attrlist_m->set_unsorted();
}

// A number that the vendor's table lacks leaves the attribute with a null tag. Such an attribute
// cannot be encoded, and check_tags refuses to lock the table while one exists. Callers that want
// an unknown number must use create_tag, as battr_create does.
void OFBA_ATTR::set_tag(unsigned long n) { set_tag(attrlist_m->vscn()->tag(n)); }

unsigned OFBA_ATTR::arg_types() {
  if (!tag_m) return OFBA_ARG_UNKNOWN;
  unsigned types = 0;
  // The machine database has the first say on a tag's value type. The tag's own numbering rule is
  // the fallback for tags it does not answer for.
  if (ofile()->machine_db()->ofba_arg_types(tag_m, &types)) return types;
  return tag_m->arg_types();
}

// Gives the machine database's text for a numeric value, as save_text prints in parentheses. The
// result is null for attributes of any other type and for values without a text.
const char* OFBA_ATTR::value() {
  if (arg_types() != OFBA_ARG_NUMBER) return nullptr;
  const char* text = nullptr;
  if (ofile()->machine_db()->of_tag_value(tag_m, &value_m, &text)) return text;
  return nullptr;
}

void OFBA_ATTR::copy(OFBA_ATTR* other) {
  max_state(0);
  set_tag(other->tag());
  // The source attribute's types decide which fields are carried over, because its file may use
  // another machine database than this one. The tag row itself is shared by pointer, not
  // duplicated.
  switch (other->arg_types()) {
    case OFBA_ARG_NUMBER: set_uval(other->uval()); break;
    case OFBA_ARG_NUMBER_STRING:
      set_uval(other->uval());
      set_str(other->str());
      break;
    case OFBA_ARG_STRING: set_str(other->str()); break;
    default: break;
  }
}

int OFBA_ATTR::tag_cmp(const OFBA_ATTR* a, const OFBA_ATTR* b) {
  // Attributes without a tag row sort last; sort_attrs reports them. The ABI's conformance tag
  // leads its list wherever its number would place it (readers look for it first).
  auto key = [](const OFBA_ATTR* x) -> unsigned long {
    // The key is the tag number plus one, which leaves 0 free for the conformance tag: tag 0 gets
    // key 1 and tag 5 gets key 6. The largest value is reserved for attributes without a tag.
    if (!x->tag()) return ~0ul;
    if (x->tag()->id == OFBA_TAG_CONFORMANCE && is_abi_vendor(x->attrlist()->vscn()->vendor_name())) return 0;
    return x->tag()->id + 1;
  };
  unsigned long ta = key(a), tb = key(b);
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

// Reads one tag and its value. It returns 0 when all went well, -1 when the tag is unknown but
// matters (the value is still read), -2 when the value cannot be interpreted, and -3 when the data
// would run past the end. OFBA_ATTR_LIST::load depends on these codes to decide whether to keep
// the attribute and whether to go on.
int OFBA_ATTR::load(DATA_MAP& data, unsigned long end) {
  OFBA_VENDOR_SCN* v = attrlist_m->vscn();
  if (!ends_before(data, end, true)) {
    report_overrun(ofile(), v->vendor_name(), "attribute tag", data.tell());
    return -3;
  }
  unsigned long n = data.ULEB128_read();
  int result = 0;
  const OFBA_TAG* t = v->tag(n);
  if (!t) {
    // An unknown number gets a made-up row, so that the attribute can still be named in dumps and
    // written back.
    t = v->create_tag(n);
    if (t->is_compatibility()) result = -1;
  }
  // The tag must be in place before arg_types is called, since that works from tag_m.
  tag_m = t;
  unsigned types = arg_types();
  // Without a value type there is no telling how many bytes the value takes, so the next attribute
  // cannot be found either.
  if (types == OFBA_ARG_UNKNOWN) return -2;
  // When the machine database answers true, nothing more is read here. save has the matching exit
  // after it has written the tag.
  if (ofile()->machine_db()->ofba_attr_load()) return result;
  bool number = types == OFBA_ARG_NUMBER || types == OFBA_ARG_NUMBER_STRING;
  if (number && !ends_before(data, end, true)) {
    report_overrun(ofile(), v->vendor_name(), "number", data.tell());
    return -3;
  }
  if (types == OFBA_ARG_NUMBER_STRING) {
    // The string follows the number.
    uint32_t at = data.tell();
    // The number is read here just to find where the string starts. For the bytes 01 67 6E 75 00
    // the string check must begin at the second byte. The seek then goes back, so that the switch
    // below reads number and string from the start.
    data.ULEB128_read();
    bool fits = ends_before(data, end, false);
    data.seek(at);
    if (!fits) {
      report_overrun(ofile(), v->vendor_name(), "string", at);
      return -3;
    }
  }
  if (types == OFBA_ARG_STRING && !ends_before(data, end, false)) {
    report_overrun(ofile(), v->vendor_name(), "string", data.tell());
    return -3;
  }
  switch (types) {
    case OFBA_ARG_NUMBER: value_m.uval = data.ULEB128_read(); break;
    case OFBA_ARG_NUMBER_STRING:
      value_m.uval = data.ULEB128_read();
      value_m.str = data.string_read();
      break;
    case OFBA_ARG_STRING: value_m.str = data.string_read(); break;
    case OFBA_ARG_NONE: break;
    default:
      // The library reports this instead of ending the process: the rest of the list cannot be read.
      USER_MSG::get_umsg_obj()->apperror("INTERNAL ERROR: build attribute type is unexpected for tag %lu\n", n);
      ofile()->set_error(OFE_INTERNAL, "build attribute type is unexpected for tag %lu", n);
      return -2;
  }
  return result;
}

void OFBA_ATTR::save(DATA_MAP& data) {
  // An attribute without a tag writes nothing. On the way through lock_build_attr_table this does
  // not arise, because check_tags has already refused such a table.
  if (!tag_m) return;
  unsigned types = arg_types();
  // Every attribute the list holds is written, zero values and empty texts included: an explicit
  // zero is data (it can differ from the tag's default, or mark a choice a reader checks).
  data.ULEB128_write(static_cast<uint32_t>(tag_m->id));
  if (ofile()->machine_db()->ofba_attr_save()) return;
  switch (types) {
    case OFBA_ARG_NUMBER: data.ULEB128_write(static_cast<uint32_t>(value_m.uval)); break;
    case OFBA_ARG_NUMBER_STRING:
      data.ULEB128_write(static_cast<uint32_t>(value_m.uval));
      data.string_write(value_m.str.c_str());
      break;
    case OFBA_ARG_STRING: data.string_write(value_m.str.c_str()); break;
    default: break;
  }
}

// ================================================================ OFBA_ATTR_LIST

OFBA_ATTR_LIST::OFBA_ATTR_LIST(OFBA_VENDOR_SCN* vscn, unsigned id)
    : tag_m(vscn->tag(OFBA_TAG_FILE)), vscn_m(vscn), id_m(id) {}

// The list owns its attributes. Pointers from new_attr, attr_tag or attr become invalid when the
// list or the attribute is deleted.
OFBA_ATTR_LIST::~OFBA_ATTR_LIST() {
  for (OFBA_ATTR* a : attrs_m) delete a;
}

OBJECT_FILE* OFBA_ATTR_LIST::ofile() const { return vscn_m->ofile(); }
DATA_MAP* OFBA_ATTR_LIST::raw_data() const { return vscn_m->raw_data(); }
int OFBA_ATTR_LIST::max_state(int s) { return vscn_m->max_state(s); }

void OFBA_ATTR_LIST::set_tag(unsigned long t) { tag_m = vscn_m->tag(t); }

// A position past the end gives 0, the same value that terminates an index list in the section
// data.
unsigned long OFBA_ATTR_LIST::idx_map(unsigned i) { return i < idx_m.size() ? idx_m[i] : 0; }

void OFBA_ATTR_LIST::update_idx_map(unsigned i, unsigned long v) {
  if (i < idx_m.size()) idx_m[i] = v;
}

// Returns the position of the new index within this list, not the index itself.
unsigned OFBA_ATTR_LIST::add_idx_map(unsigned long v) {
  max_state(0);
  unsigned i = static_cast<unsigned>(idx_m.size());
  idx_m.push_back(v);
  vscn_m->build_attributes()->set_modified();
  return i;
}

// Later entries move down by one, so a caller that deletes several should go from the back. A
// position out of range is ignored.
void OFBA_ATTR_LIST::delete_idx_map(unsigned i) {
  max_state(0);
  if (i >= idx_m.size()) return;
  idx_m.erase(idx_m.begin() + i);
  vscn_m->build_attributes()->set_modified();
}

// Returns how many section indexes the list holds, not a section number. For a list of another
// scope it sets an error and returns 0.
unsigned OFBA_ATTR_LIST::scnnum() {
  if (scope() == OFBA_TAG_SECTION) return idx_map_num();
  ofile()->set_error(OFE_ILLEGAL, "cannot access section indexes in a %s attribute list", tag_m ? tag_m->name : "");
  return 0;
}

unsigned OFBA_ATTR_LIST::symnum() {
  if (scope() == OFBA_TAG_SYMBOL) return idx_map_num();
  ofile()->set_error(OFE_ILLEGAL, "cannot access symbol indexes in a %s attribute list", tag_m ? tag_m->name : "");
  return 0;
}

// Stores the symbol's id and returns its position in the list. Position 0 is also the result on
// failure, so the error state is what tells the two apart.
unsigned OFBA_ATTR_LIST::add_symbol(OF_SYMBOL* sym) {
  if (scope() != OFBA_TAG_SYMBOL || !sym) {
    ofile()->set_error(OFE_ILLEGAL, "cannot add symbol index in a %s attribute list", tag_m ? tag_m->name : "");
    return 0;
  }
  return add_idx_map(sym->id());
}

unsigned OFBA_ATTR_LIST::add_section(OF_SECTION* scn) {
  if (scope() != OFBA_TAG_SECTION || !scn) {
    ofile()->set_error(OFE_ILLEGAL, "cannot add section index in a %s attribute list", tag_m ? tag_m->name : "");
    return 0;
  }
  return add_idx_map(scn->id());
}

OF_SYMBOL* OFBA_ATTR_LIST::symbol(unsigned i) {
  if (scope() != OFBA_TAG_SYMBOL) {
    ofile()->set_error(OFE_ILLEGAL, "cannot access symbol index in a %s attribute list", tag_m ? tag_m->name : "");
    return nullptr;
  }
  OF_SYMBOL_TABLE* st = ofile()->symbol_table();
  // A position past the list comes back from idx_map as 0 and therefore selects entry 0 of the
  // symbol table. Null is returned for a stored index at or beyond the symbol count, or when the
  // file has no symbol table.
  unsigned long idx = idx_map(i);
  return st && idx < st->symnum() ? st->symbol(static_cast<unsigned>(idx)) : nullptr;
}

OF_SECTION* OFBA_ATTR_LIST::section(unsigned i) {
  if (scope() != OFBA_TAG_SECTION) {
    ofile()->set_error(OFE_ILLEGAL, "cannot access section index in a %s attribute list", tag_m ? tag_m->name : "");
    return nullptr;
  }
  OF_SECTION_TABLE* table = ofile()->section_table();
  unsigned long idx = idx_map(i);
  if (!table || idx >= table->scnnum()) return nullptr;
  OF_SECTION* s = table->section(static_cast<unsigned>(idx));
  // A deleted section still has a slot in the table but is reported as null, so the dumps print an
  // empty name for it.
  return table->is_deleted(s) ? nullptr : s;
}

// The attribute goes to the back whatever its tag will be, hence the reset of sorted_m. The list
// keeps ownership, and the caller is expected to set a tag before the table is locked.
OFBA_ATTR* OFBA_ATTR_LIST::new_attr() {
  max_state(0);
  unsigned id = attrnum();
  OFBA_ATTR* a = alloc_attr(id);
  attrs_m.push_back(a);
  vscn_m->build_attributes()->set_modified();
  sorted_m = false;
  return a;
}

void OFBA_ATTR_LIST::delete_attr(unsigned i) {
  max_state(0);
  if (i >= attrs_m.size()) return;
  delete attrs_m[i];
  attrs_m.erase(attrs_m.begin() + i);
  // An attribute's id is its position in the list, so those behind the gap are renumbered. Their
  // order does not change, and sorted_m can stay as it is.
  for (unsigned k = i; k < attrs_m.size(); ++k) attrs_m[k]->set_id(k);
  vscn_m->build_attributes()->set_modified();
}

void OFBA_ATTR_LIST::copy(OFBA_ATTR_LIST* other) {
  max_state(0);
  // The tag is looked up by number in this section's own table, because the other list may belong
  // to a file for another machine. The attributes are appended to those already here, and the
  // index list is not copied.
  tag_m = other->tag() ? vscn_m->tag(other->tag()->id) : nullptr;
  for (unsigned i = 0; i < other->attrnum(); ++i) new_attr()->copy(other->attr(i));
}

// Puts the attributes in tag order. The sort is stable, so attributes with the same tag keep the
// order in which they were added. Ids are positions and are reassigned afterwards.
void OFBA_ATTR_LIST::sort_attrs() {
  if (sorted_m) return;
  // Attributes without a tag row go last; the lock refuses to write them.
  std::stable_sort(attrs_m.begin(), attrs_m.end(),
                   [](const OFBA_ATTR* a, const OFBA_ATTR* b) { return OFBA_ATTR::tag_cmp(a, b) < 0; });
  for (unsigned i = 0; i < attrs_m.size(); ++i) attrs_m[i]->set_id(i);
  sorted_m = true;
}

OFBA_ATTR* OFBA_ATTR_LIST::attr_tag(unsigned long t, unsigned first) {
  if (attrs_m.empty()) return nullptr;
  // A lookup may reorder the list, so positions and ids taken before the call may no longer match.
  sort_attrs();
  // The bounds are signed because hi becomes -1 when the search moves left of position 0.
  long lo = first, hi = static_cast<long>(attrs_m.size()) - 1;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    const OFBA_TAG* mt = attrs_m[static_cast<size_t>(mid)]->tag();
    unsigned long id = mt ? mt->id : ~0ul;
    if (id == t) {
      // Several attributes may carry the same tag, and the search can land on any of them.
      // Stepping back gives the first of the run.
      while (mid > 0 && attrs_m[static_cast<size_t>(mid - 1)]->tag() &&
             attrs_m[static_cast<size_t>(mid - 1)]->tag()->id == t)
        --mid;
      return attrs_m[static_cast<size_t>(mid)];
    }
    if (id < t)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// Renumbers the indexes through an old-to-new map and removes those whose target is gone. With
// indexes 1, 2, 3 and a map that sends 1 to 1, 2 to NO_INDEX and 3 to 2, the list becomes 1, 2. An
// index beyond the map is treated as gone too.
void OFBA_ATTR_LIST::translate_idx_map(const RECORD_MAP<unsigned long>& map) {
  for (unsigned i = 0; i < idx_map_num(); ++i) {
    unsigned long old = idx_map(i);
    update_idx_map(i, old < map.size() ? map[old] : NO_INDEX);
  }
  RECORD_MAP<unsigned long> kept;
  for (unsigned long v : idx_m)
    if (v != 0 && v != NO_INDEX && v != 0xfffffffful) kept.push_back(v);
  idx_m = kept;
}

// Hands over the members that sorting, index translation and saving change: the attribute order,
// the indexes, the size and the sorted flag.
void OFBA_ATTR_LIST::keep_in(OF_JOURNAL& journal) { journal.keep(attrs_m, idx_m, size_m, sorted_m); }

// Section renumbering concerns just the lists whose indexes name sections. Symbol indexes are left
// to update_symbol_refs.
void OFBA_ATTR_LIST::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  if (scope() == OFBA_TAG_SECTION) translate_idx_map(map);
}

void OFBA_ATTR_LIST::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  if (scope() == OFBA_TAG_SYMBOL) translate_idx_map(map);
}

// A list is a ULEB128 scope tag, a 4-byte size, for section and symbol scope a zero-terminated run
// of indexes, and then the attributes up to the end. Each exit first moves the reader to the end
// of the list or of the subsection, so the caller can go on from there.
int OFBA_ATTR_LIST::load(DATA_MAP& data, unsigned long end) {
  uint32_t start = data.tell();
  if (!ends_before(data, end, true)) {
    report_overrun(ofile(), vscn_m->vendor_name(), "list tag", start);
    data.seek(static_cast<uint32_t>(end));
    return -1;
  }
  unsigned long t = data.ULEB128_read();
  if (!fixed_fits(data, end, 4)) {
    report_overrun(ofile(), vscn_m->vendor_name(), "list size", data.tell());
    data.seek(static_cast<uint32_t>(end));
    return -1;
  }
  uint32_t size = data.UINT32_read();
  size_m = size;
  // With a size of 0 there is no way to find the next list, so the rest of the subsection is
  // skipped.
  if (size == 0) {
    data.seek(static_cast<uint32_t>(end));
    return -1;
  }
  // The size counts from the list's tag byte and is clipped to the subsection: a list at offset 20
  // with size 30 in a subsection ending at 45 is read up to 45.
  unsigned long list_end = std::min<unsigned long>(static_cast<unsigned long>(start) + size, end);
  tag_m = vscn_m->tag(t);
  // A list with an unfamiliar scope cannot be interpreted, but its size still lets the reader step
  // over it to the next one.
  if (!tag_m || (t != OFBA_TAG_FILE && t != OFBA_TAG_SECTION && t != OFBA_TAG_SYMBOL)) {
    data.seek(static_cast<uint32_t>(list_end));
    return -1;
  }
  if (t == OFBA_TAG_SECTION || t == OFBA_TAG_SYMBOL) {
    while (data.tell() < list_end) {
      if (!ends_before(data, list_end, true)) {
        report_overrun(ofile(), vscn_m->vendor_name(), "index", data.tell());
        data.seek(static_cast<uint32_t>(list_end));
        return -1;
      }
      unsigned long v = data.ULEB128_read();
      // Zero ends the index list and is not stored. save writes it again.
      if (v == 0) break;
      idx_m.push_back(v);
    }
  }
  int result = 0;
  while (data.tell() < list_end) {
    OFBA_ATTR* a = alloc_attr(attrnum());
    attrs_m.push_back(a);
    int r = a->load(data, list_end);
    if (r == -3) {  // the attribute runs past the list: it is not kept
      attrs_m.pop_back();
      delete a;
      data.seek(static_cast<uint32_t>(list_end));
      return -1;
    }
    // The attribute stays in the list with its tag, but the length of its value is unknown, so the
    // rest of the list is skipped.
    if (r == -2) {
      data.seek(static_cast<uint32_t>(list_end));
      return -1;
    }
    // The results are 0 or -1 at this point, so a single -1 makes the whole result -1 while
    // reading continues.
    result |= r;
  }
  data.seek(static_cast<uint32_t>(list_end));
  return result;
}

// A section or symbol list is written even without attributes, because its indexes are data too. A
// file-scope list without attributes is left out.
bool OFBA_ATTR_LIST::holds_data() const {
  return !attrs_m.empty() || scope() == OFBA_TAG_SECTION || scope() == OFBA_TAG_SYMBOL;
}

void OFBA_ATTR_LIST::save(DATA_MAP& data) {
  if (!holds_data()) return;
  uint32_t start = data.tell();
  data.ULEB128_write(static_cast<uint32_t>(scope()));
  uint32_t size_at = data.tell();
  // The size is not known yet, so a zero holds its place and is overwritten once the attributes
  // are written.
  data.UINT32_write(0);
  if (scope() == OFBA_TAG_SECTION || scope() == OFBA_TAG_SYMBOL) {
    for (unsigned long v : idx_m) data.ULEB128_write(static_cast<uint32_t>(v));
    data.ULEB128_write(0);
  }
  sort_attrs();
  for (OFBA_ATTR* a : attrs_m) a->save(data);
  uint32_t end = data.tell();
  // The size covers the tag and the size field as well, matching what load expects. A one-byte
  // list tag, the 4-byte size and one attribute of two bytes give 7.
  size_m = end - start;
  data.seek(size_at);
  data.UINT32_write(static_cast<uint32_t>(size_m));
  // The position must return to the end, or the next list would overwrite this one's attributes.
  data.seek(end);
}

void OFBA_ATTR_LIST::save_text(FILE* fp) {
  std::fprintf(fp, "\n         %s:", tag_m ? tag_m->name : "");
  if (scope() == OFBA_TAG_SECTION || scope() == OFBA_TAG_SYMBOL) {
    bool sections = scope() == OFBA_TAG_SECTION;
    if (!idx_m.empty()) {
      std::fprintf(fp, sections ? "\n            Sections:\n" : "\n            Symbols:\n");
      TEXT_TABLE t;
      t.set_indent(13);
      t.set_padding(2);
      for (unsigned i = 0; i < idx_m.size(); ++i) {
        unsigned long v = idx_m[i];
        if (sections) {
          OF_SECTION* s = section(i);
          // For OFF_VXCOFF the printed section number is one higher than the stored index, so
          // index 3 shows as 4. The name is still looked up with the stored index.
          t.set_text(static_cast<int>(i), 0, "%ld", static_cast<long>(v + (ofile()->format() == OFF_VXCOFF ? 1 : 0)));
          t.set_text(static_cast<int>(i), 1, "(%s)", s ? s->name() : "");
        } else {
          OF_SYMBOL* s = symbol(i);
          t.set_text(static_cast<int>(i), 0, "%ld", static_cast<long>(v));
          t.set_text(static_cast<int>(i), 1, "(%s)", s ? s->name() : "");
        }
      }
      t.set_col_align(1, TEXT_TABLE::ALIGN_FREE);
      t.print(fp);
    }
  }
  if (!attrs_m.empty()) {
    std::fprintf(fp, "\n            Attributes:\n");
    TEXT_TABLE t;
    t.set_indent(13);
    t.set_padding(2);
    int row = 0;
    for (OFBA_ATTR* a : attrs_m) {
      t.set_text(row, 0, "%s", a->tag() ? a->tag()->name : "");
      switch (a->arg_types()) {
        case OFBA_ARG_NUMBER: {
          t.set_text(row, 1, "%ld", static_cast<long>(a->uval()));
          // Column 2 holds either the machine database's text for the number, in parentheses, or
          // the string of a number-and-string attribute.
          if (const char* v = a->value()) t.set_text(row, 2, "(%s)", v);
          break;
        }
        case OFBA_ARG_NUMBER_STRING:
          t.set_text(row, 1, "%ld", static_cast<long>(a->uval()));
          t.set_text(row, 2, "%s", a->str());
          break;
        case OFBA_ARG_STRING: t.set_text(row, 1, "%s", a->str()); break;
        default: break;
      }
      ++row;
    }
    t.set_col_align(2, TEXT_TABLE::ALIGN_FREE);
    t.print(fp);
  }
}

void OFBA_ATTR_LIST::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_ATTRIBUTE_SECTION));
  xml.tag_value(xml_tag(XT_ATTRIBUTE_SECTION_TAG), tag_m ? tag_m->name : "");
  // This is the size from the last load or save; it is not recomputed for the dump.
  xml.tag_value(xml_tag(XT_SIZE), size_m);
  if (scope() == OFBA_TAG_SECTION && !idx_m.empty()) {
    xml.tag_begin(xml_tag(XT_SECTION_LIST));
    for (unsigned i = 0; i < idx_m.size(); ++i) {
      OF_SECTION* s = section(i);
      xml.tag_begin(xml_tag(XT_SECTION_LIST_SECTION));
      // The index is written as stored, without the adjustment that the text dump makes for
      // OFF_VXCOFF.
      xml.tag_value(xml_tag(XT_SECTION_ID), idx_m[i]);
      xml.tag_value(xml_tag(XT_SECTION_LIST_SECTION_NAME), s ? s->name() : "");
      xml.tag_end(xml_tag(XT_SECTION_LIST_SECTION));
    }
    xml.tag_end(xml_tag(XT_SECTION_LIST));
  }
  if (scope() == OFBA_TAG_SYMBOL && !idx_m.empty()) {
    xml.tag_begin(xml_tag(XT_SYMBOL_LIST));
    for (unsigned i = 0; i < idx_m.size(); ++i) {
      OF_SYMBOL* s = symbol(i);
      xml.tag_begin(xml_tag(XT_SYMBOL_LIST_SYMBOL));
      xml.tag_value(xml_tag(XT_SYMBOL_ID), idx_m[i]);
      xml.tag_value(xml_tag(XT_SYMBOL_LIST_SYMBOL_NAME), s ? s->name() : "");
      xml.tag_end(xml_tag(XT_SYMBOL_LIST_SYMBOL));
    }
    xml.tag_end(xml_tag(XT_SYMBOL_LIST));
  }
  if (!attrs_m.empty()) {
    xml.tag_begin(xml_tag(XT_ATTRIBUTE_LIST));
    for (OFBA_ATTR* a : attrs_m) {
      xml.tag_begin(xml_tag(XT_ATTRIBUTE_LIST_ATTRIBUTE));
      xml.tag_value(xml_tag(XT_ATTRIBUTE_TAG), a->tag() ? a->tag()->name : "");
      unsigned types = a->arg_types();
      // An attribute of unknown type still gets an arguments element, but an empty one.
      if (types != OFBA_ARG_NONE) {
        xml.tag_begin(xml_tag(XT_ARGUMENTS));
        if (types == OFBA_ARG_NUMBER || types == OFBA_ARG_NUMBER_STRING) xml.tag_value(xml_tag(XT_ARGUMENTS_CONST), a->uval());
        if (types == OFBA_ARG_NUMBER_STRING || types == OFBA_ARG_STRING) xml.tag_value(xml_tag(XT_ARGUMENTS_STRING), a->str());
        xml.tag_end(xml_tag(XT_ARGUMENTS));
      }
      xml.tag_end(xml_tag(XT_ATTRIBUTE_LIST_ATTRIBUTE));
    }
    xml.tag_end(xml_tag(XT_ATTRIBUTE_LIST));
  }
  xml.tag_end(xml_tag(XT_ATTRIBUTE_SECTION));
}

// ================================================================ OFBA_VENDOR_SCN

OFBA_VENDOR_SCN::~OFBA_VENDOR_SCN() {
  for (OFBA_ATTR_LIST* l : lists_m) delete l;
}

OBJECT_FILE* OFBA_VENDOR_SCN::ofile() const { return table_m->ofile(); }
DATA_MAP* OFBA_VENDOR_SCN::raw_data() const { return table_m->raw_data(); }
int OFBA_VENDOR_SCN::max_state(int s) { return table_m->max_state(s); }

void OFBA_VENDOR_SCN::set_vendor_name(const char* name) {
  vendor_m = name ? name : "";
  // The tag table is chosen by vendor name, so the old table is dropped and the next lookup
  // fetches the one for the new name.
  tags_m = nullptr;
}

// Connects the section to the shared table for its vendor and machine, filling that table on first
// use. A table that already exists is reused, and the warning recorded when it was built is raised
// again, so that each file relying on it reports the problem.
void OFBA_VENDOR_SCN::build_tag_hash() {
  std::pair<std::string, int> key(vendor_m, ofile()->machine());
  auto& db = vendor_tag_db();
  auto it = db.find(key);
  if (it != db.end()) {
    tags_m = &it->second;
    auto w = vendor_tag_warnings().find(key);
    if (w != vendor_tag_warnings().end()) ofile()->set_error(OFE_WARNING, "%s", w->second.c_str());
    return;
  }
  // The entry must exist and tags_m must point to it before the machine database is called with
  // this section. A tag_map call from there then gets this table instead of starting another
  // build.
  tags_m = &db[key];
  for (const OFBA_TAG& row : common_tags) (*tags_m)[row.id] = &row;
  ofile()->machine_db()->of_build_tag_hash(this);
}

OFBA_TAG_TABLE& OFBA_VENDOR_SCN::tag_map() {
  // Without an owning table there is no object file to give a machine, so such a section works
  // with a private tag table.
  if (!tags_m && !table_m) tags_m = &own_tags_m;
  if (!tags_m) build_tag_hash();
  return *tags_m;
}

const OFBA_TAG* OFBA_VENDOR_SCN::tag(unsigned long n) {
  OFBA_TAG_TABLE& t = tag_map();
  auto it = t.find(n);
  return it == t.end() ? nullptr : it->second;
}

// The table is keyed by number, so a name needs a scan of the rows. Rows without a name are
// skipped.
const OFBA_TAG* OFBA_VENDOR_SCN::tag_name(const char* name) {
  if (!name) return nullptr;
  for (const auto& entry : tag_map())
    if (entry.second->name && std::strcmp(entry.second->name, name) == 0) return entry.second;
  return nullptr;
}

// Raises the warning for this file and records it under the table's key, from where build_tag_hash
// repeats it for later users. A second warning for the same key replaces the first.
void OFBA_VENDOR_SCN::tag_table_warning(OBJECT_FILE* of, const char* text) {
  vendor_tag_warnings()[std::make_pair(vendor_m, of->machine())] = text;
  of->set_error(OFE_WARNING, "%s", text);
}

const OFBA_TAG* OFBA_VENDOR_SCN::create_tag(unsigned long n) {
  char name[32];
  // Tag number 70 becomes "Tag_0x46". Even a 64-bit number needs 6 + 16 characters and the
  // terminator, 23 bytes, so the buffer is large enough.
  std::snprintf(name, sizeof name, "Tag_0x%lx", n);
  // Tags live as long as the shared tag tables: for the rest of the process.
  OFBA_TAG* t = new OFBA_TAG{n, OBJECT_FILE::alloc_string(name), OBJECT_FILE::alloc_string(vendor_m.c_str())};
  // The row goes into the table shared by the sections with this vendor and machine, replacing a
  // row with the same number if there is one.
  tag_map()[n] = t;
  return t;
}

OFBA_ATTR_LIST* OFBA_VENDOR_SCN::new_attrlist() {
  max_state(0);
  OFBA_ATTR_LIST* l = alloc_attrlist(attrlistnum());
  lists_m.push_back(l);
  table_m->set_modified();
  return l;
}

void OFBA_VENDOR_SCN::delete_attrlist(unsigned i) {
  max_state(0);
  if (i >= lists_m.size()) return;
  delete lists_m[i];
  lists_m.erase(lists_m.begin() + i);
  // List ids are positions, so the lists behind the removed one are renumbered.
  for (unsigned k = i; k < lists_m.size(); ++k) lists_m[k]->set_id(k);
  table_m->set_modified();
}

void OFBA_VENDOR_SCN::copy(OFBA_VENDOR_SCN* other) {
  max_state(0);
  for (unsigned i = 0; i < other->attrlistnum(); ++i) {
    OFBA_ATTR_LIST* l = other->attrlist(i);
    // Section and symbol lists are left behind because their indexes count entries in the other
    // file's tables.
    if (l->scope() == OFBA_TAG_SECTION || l->scope() == OFBA_TAG_SYMBOL) continue;
    new_attrlist()->copy(l);
  }
}

void OFBA_VENDOR_SCN::keep_in(OF_JOURNAL& journal) {
  journal.keep(size_m);
  for (OFBA_ATTR_LIST* l : lists_m) l->keep_in(journal);
}

void OFBA_VENDOR_SCN::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  for (OFBA_ATTR_LIST* l : lists_m) l->update_section_refs(map);
}

void OFBA_VENDOR_SCN::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  for (OFBA_ATTR_LIST* l : lists_m) l->update_symbol_refs(map);
}

// A subsection is a 4-byte length, a NUL-terminated vendor name and a run of lists. When the
// length itself cannot be used, the reader goes to the end of all data; for a later problem it
// goes to the end of this subsection, so the ones after it can still be read.
int OFBA_VENDOR_SCN::load(DATA_MAP& data) {
  uint32_t start = data.tell();
  uint32_t total = data.size();
  if (!fixed_fits(data, total, 4)) {
    report_overrun(ofile(), "", "subsection length", start);
    data.seek(total);
    return -1;
  }
  uint32_t length = data.UINT32_read();
  size_m = length;
  // Comparing with the bytes left avoids adding an unchecked length to the offset. With 100 bytes
  // in total and a start of 60, a length of 41 is refused and 40 is accepted.
  if (length == 0 || length > total || length > total - start) {
    ofile()->set_error(OFE_CORRUPT, "build attributes: the subsection at offset %lu has a length of %lu, beyond its data",
                       static_cast<unsigned long>(start), static_cast<unsigned long>(length));
    data.seek(total);
    return -1;
  }
  unsigned long end = static_cast<unsigned long>(start) + length;
  // The vendor name must end inside the subsection (and inside the bytes held in memory).
  const uint8_t* base = data.mempool();
  uint32_t name_at = data.tell();
  unsigned long limit = std::min<unsigned long>(end, data.mempoolsz());
  const void* nul = base && name_at < limit ? std::memchr(base + name_at, 0, limit - name_at) : nullptr;
  if (!nul) {
    report_overrun(ofile(), "", "vendor name", name_at);
    data.seek(static_cast<uint32_t>(end));
    return -1;
  }
  // The name has to be set before the lists are read, because it selects the table in which their
  // tags are looked up.
  set_vendor_name(reinterpret_cast<const char*>(base + name_at));
  data.seek(static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - base + 1));
  int result = 0;
  while (data.tell() < end) {
    OFBA_ATTR_LIST* l = alloc_attrlist(attrlistnum());
    // The list is added before it is loaded, so a list that fails to load stays in the section
    // with whatever was read of it.
    lists_m.push_back(l);
    uint32_t before = data.tell();
    result |= l->load(data, end);
    if (data.tell() <= before) {  // no progress: the rest of the subsection cannot be read
      data.seek(static_cast<uint32_t>(end));
      result = -1;
    }
  }
  data.seek(static_cast<uint32_t>(end));
  return result;
}

void OFBA_VENDOR_SCN::save(DATA_MAP& data) {
  // A subsection is its length, its vendor name and at least one list: one with no list to write
  // (a damaged one read up to its name or not at all, or one whose lists are all empty) is left
  // out rather than written as a subsection readers take for corrupt.
  bool any = false;
  for (OFBA_ATTR_LIST* l : lists_m) any |= l->holds_data();
  if (!any) return;
  uint32_t start = data.tell();
  data.UINT32_write(0);
  data.string_write(vendor_m.c_str());
  for (OFBA_ATTR_LIST* l : lists_m) l->save(data);
  uint32_t end = data.tell();
  // The length includes its own 4 bytes and the name with its terminator. For the vendor "aeabi"
  // and one list of 7 bytes that is 4 + 6 + 7 = 17.
  size_m = end - start;
  data.seek(start);
  data.UINT32_write(static_cast<uint32_t>(size_m));
  data.seek(end);
}

void OFBA_VENDOR_SCN::save_text(FILE* fp) {
  std::fprintf(fp, "\n    <%ld>  Vendor Name:  \"%s\" (%s)\n", static_cast<long>(id_m), vendor_m.c_str(),
               OBJECT_FILE::vendor_name(vendor_m.c_str()));
  if (lists_m.empty()) {
    std::fprintf(fp, "\n            (empty)\n");
    return;
  }
  for (OFBA_ATTR_LIST* l : lists_m) l->save_text(fp);
}

void OFBA_VENDOR_SCN::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_VENDOR_SECTION));
  xml.tag_value(xml_tag(XT_SECTION_LENGTH), size_m);
  xml.tag_value(xml_tag(XT_VENDOR_NAME), vendor_m.c_str());
  for (OFBA_ATTR_LIST* l : lists_m) l->save_xml(xml);
  xml.tag_end(xml_tag(XT_VENDOR_SECTION));
}

// ================================================================ OF_BUILD_ATTR_TABLE

OF_BUILD_ATTR_TABLE::OF_BUILD_ATTR_TABLE(OBJECT_FILE* ofile, DATA_MAP* data)
    : OF_STATE_MACHINE(ofile, 0), data_m(data) {}

OF_BUILD_ATTR_TABLE::~OF_BUILD_ATTR_TABLE() {
  for (OFBA_VENDOR_SCN* v : vscns_m) delete v;
}

// The search begins at position start, so a caller can go on behind an earlier match to find a
// further section of the same vendor.
OFBA_VENDOR_SCN* OF_BUILD_ATTR_TABLE::vscn_name(const char* name, unsigned start) {
  if (!name) return nullptr;
  for (unsigned i = start; i < vscns_m.size(); ++i)
    if (std::strcmp(vscns_m[i]->vendor_name(), name) == 0) return vscns_m[i];
  return nullptr;
}

OFBA_VENDOR_SCN* OF_BUILD_ATTR_TABLE::new_vscn(const char* name) {
  max_state(0);
  OFBA_VENDOR_SCN* v = alloc_vscn(vscnnum());
  v->set_vendor_name(name);
  vscns_m.push_back(v);
  modified_m = true;
  return v;
}

// Appends a new vendor section even when one with that name is already present; the two are not
// merged.
OFBA_VENDOR_SCN* OF_BUILD_ATTR_TABLE::vscn_copy(OFBA_VENDOR_SCN* other) {
  max_state(0);
  OFBA_VENDOR_SCN* v = new_vscn(other->vendor_name());
  v->copy(other);
  return v;
}

void OF_BUILD_ATTR_TABLE::delete_vscn(unsigned i) {
  max_state(0);
  if (i >= vscns_m.size()) return;
  delete vscns_m[i];
  vscns_m.erase(vscns_m.begin() + i);
  for (unsigned k = i; k < vscns_m.size(); ++k) vscns_m[k]->set_id(k);
  modified_m = true;
}

// Looks in the first section of that vendor, goes through its file-scope lists in order and
// returns the first hit. Attributes that apply to single sections or symbols are passed over. The
// lookup may sort the lists it visits.
OFBA_ATTR* OF_BUILD_ATTR_TABLE::attr_file_tag(const char* vendor, unsigned long t) {
  OFBA_VENDOR_SCN* v = vscn_name(vendor);
  if (!v) return nullptr;
  for (unsigned i = 0; i < v->attrlistnum(); ++i) {
    OFBA_ATTR_LIST* l = v->attrlist(i);
    if (l->scope() != OFBA_TAG_FILE) continue;
    if (OFBA_ATTR* a = l->attr_tag(t)) return a;
  }
  return nullptr;
}

void OF_BUILD_ATTR_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(format_version_m, modified_m);
  for (OFBA_VENDOR_SCN* v : vscns_m) v->keep_in(journal);
}

void OF_BUILD_ATTR_TABLE::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  for (OFBA_VENDOR_SCN* v : vscns_m) v->update_section_refs(map);
}

void OF_BUILD_ATTR_TABLE::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  for (OFBA_VENDOR_SCN* v : vscns_m) v->update_symbol_refs(map);
}

int OF_BUILD_ATTR_TABLE::load() {
  // There is nothing to read in a file that was not loaded from disk or whose section is empty;
  // both give -1.
  if (!ofile_m->loaded_from_file() || data_m->size() == 0) return -1;
  // The sections are read once. A further call changes nothing and keeps any edits made since.
  if (!vscns_m.empty()) return 0;
  data_m->seek(0);
  format_version_m = data_m->UINT8_read();
  int result = 0;
  // The loop ends because each vendor load moves the reader on by a length of at least 1, or
  // straight to the end of the data when the length cannot be used.
  while (!data_m->eod()) {
    OFBA_VENDOR_SCN* v = alloc_vscn(vscnnum());
    // A placeholder until load reads the real name. It remains on a section whose name could not
    // be read, which then shows up under it in the dumps.
    v->set_vendor_name("anon");
    vscns_m.push_back(v);
    result |= v->load(*data_m);
  }
  return result;
}

int OF_BUILD_ATTR_TABLE::save() {
  max_state(0);
  // The lengths and sizes are 4-byte integers, so the byte order must be that of the target
  // machine before anything is written.
  data_m->set_endian(data_endian(ofile_m));
  // Writing starts at the end of the existing data. lock_build_attr_table clears the data first,
  // so that the new contents replace the old ones.
  data_m->seek(data_m->size());
  data_m->UINT8_write(format_version_m);
  for (OFBA_VENDOR_SCN* v : vscns_m) v->save(*data_m);
  return 0;
}

int OF_BUILD_ATTR_TABLE::lock_build_attr_table() {
  max_state(0);
  // The check comes before the clear: if an attribute cannot be written, the section data is left
  // as it was.
  if (check_tags() != 0) return -1;
  data_m->clear();
  return save();
}

int OF_BUILD_ATTR_TABLE::check_tags() {
  // An attribute without a tag (set_tag of a number the vendor's table lacks) has no encoding: the
  // section is not written without it, and the file is not saved.
  int result = 0;
  for (OFBA_VENDOR_SCN* v : vscns_m)
    for (unsigned l = 0; l < v->attrlistnum(); ++l)
      for (unsigned a = 0; a < v->attrlist(l)->attrnum(); ++a)
        if (!v->attrlist(l)->attr(a)->tag()) {
          ofile_m->set_error(OFE_ILLEGAL,
                             "build attribute %u of list %u of vendor \"%s\" has no tag the vendor knows, so it "
                             "cannot be written; the file is not saved",
                             a, l, v->vendor_name());
          // The loops go on after a hit, so each attribute without a tag gets its own error
          // message.
          result = -1;
        }
  return result;
}

int OF_BUILD_ATTR_TABLE::progress_to_state(int target) {
  // Work is due just when the table moves up to the locked state; other transitions succeed
  // without doing anything.
  if (state() < target && target == OF_STATE_LOCKED) return lock_build_attr_table();
  return 0;
}

int OF_BUILD_ATTR_TABLE::save_text(FHM_FILE* file) {
  if (vscns_m.empty()) return 0;
  FILE* fp = file->fp();
  // The version byte is printed as a character here, while the XML dump writes it as a number: 'A'
  // there becomes 65.
  std::fprintf(fp, "\n    Format Version:  '%c'\n", format_version_m);
  for (OFBA_VENDOR_SCN* v : vscns_m) v->save_text(fp);
  return 0;
}

int OF_BUILD_ATTR_TABLE::save_xml(XMLGEN& xml) {
  if (vscns_m.empty()) return 0;
  xml.tag_begin(xml_tag(XT_BUILD_ATTRIBUTES));
  xml.tag_value(xml_tag(XT_FORMAT_VERSION), static_cast<unsigned long>(format_version_m));
  for (OFBA_VENDOR_SCN* v : vscns_m) v->save_xml(xml);
  xml.tag_end(xml_tag(XT_BUILD_ATTRIBUTES));
  return 0;
}

// The table reads and writes the section's own data map and holds a pointer to it, so the section
// must outlive the table.
ELF_BUILD_ATTR_TABLE::ELF_BUILD_ATTR_TABLE(ELF_SECTION* section)
    : OF_BUILD_ATTR_TABLE(section->ofile(), &section->raw_data_map()), section_m(section) {}

// ================================================================ OBJECT_FILE access

bool OBJECT_FILE::build_attributes_supported() {
  bool supported = false;
  // The return value tells whether the machine database answered at all. No answer counts as no
  // support.
  if (machine_db_m->of_supports_build_attributes(this, &supported)) return supported;
  return false;
}

// A pure lookup: a missing vendor section or tag gives null and is not created. Use battr_create
// to add one.
OFBA_ATTR* OBJECT_FILE::battr(const char* vendor, unsigned long t) {
  if (!vendor || !build_attributes_supported() || !build_attributes_exist()) return nullptr;
  OF_BUILD_ATTR_TABLE* table = build_attributes();
  return table ? table->attr_file_tag(vendor, t) : nullptr;
}

// Finds or creates, step by step, the vendor section, a file-scope list in it and the attribute.
// Null is returned for a null vendor or when the file has no support for build attributes or no
// table.
OFBA_ATTR* OBJECT_FILE::battr_create(const char* vendor, unsigned long t) {
  if (!vendor || !build_attributes_supported()) return nullptr;
  OF_BUILD_ATTR_TABLE* table = build_attributes();
  if (!table) return nullptr;
  OFBA_VENDOR_SCN* v = table->vscn_name(vendor);
  if (!v) v = table->new_vscn(vendor);
  OFBA_ATTR_LIST* first = nullptr;
  for (unsigned i = 0; i < v->attrlistnum() && !first; ++i)
    if (v->attrlist(i)->scope() == OFBA_TAG_FILE) first = v->attrlist(i);
  if (!first) {
    first = v->new_attrlist();
    first->set_tag(OFBA_TAG_FILE);
  }
  // The search covers the vendor section's file-scope lists, not just the first, so an attribute
  // found in a later list is returned instead of being added a second time.
  if (OFBA_ATTR* a = table->attr_file_tag(vendor, t)) return a;
  OFBA_ATTR* a = first->new_attr();
  a->set_tag(t);
  // A number missing from the vendor's table gets a row of its own; otherwise the attribute would
  // stay without a tag and block the lock.
  if (!a->tag()) a->set_tag(v->create_tag(t));
  return a;
}

// Gives 0 when the attribute is missing or holds no number, so a stored 0 looks the same as no
// attribute. Callers that need the difference must use battr.
unsigned long OBJECT_FILE::battr_uval(const char* vendor, unsigned long t) {
  OFBA_ATTR* a = battr(vendor, t);
  if (!a) return 0;
  unsigned types = a->arg_types();
  return types == OFBA_ARG_NUMBER || types == OFBA_ARG_NUMBER_STRING ? a->uval() : 0;
}

// A missing attribute, or one without text, gives an empty string and not null.
const char* OBJECT_FILE::battr_str(const char* vendor, unsigned long t) {
  OFBA_ATTR* a = battr(vendor, t);
  if (!a) return "";
  unsigned types = a->arg_types();
  return types == OFBA_ARG_STRING || types == OFBA_ARG_NUMBER_STRING ? a->str() : "";
}

OFBA_ATTR* OBJECT_FILE::vx_battr(unsigned long t) {
  machine_db_m->ofba_tag_valid_in_section("VX", t);
  return battr("VX", t);
}

OFBA_ATTR* OBJECT_FILE::vx_battr_create(unsigned long t) {
  machine_db_m->ofba_tag_valid_in_section("VX", t);
  return battr_create("VX", t);
}

OFBA_ATTR* OBJECT_FILE::abi_battr(unsigned long t) {
  // The ABI's vendor name depends on the machine. A machine without one has no ABI attributes, and
  // the abi_ accessors then return null, 0 or an empty string.
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  if (!vendor) return nullptr;
  machine_db_m->ofba_tag_valid_in_section(vendor, t);
  return battr(vendor, t);
}

OFBA_ATTR* OBJECT_FILE::abi_battr_create(unsigned long t) {
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  if (!vendor) return nullptr;
  machine_db_m->ofba_tag_valid_in_section(vendor, t);
  return battr_create(vendor, t);
}

unsigned long OBJECT_FILE::abi_battr_uval(unsigned long t) {
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  return vendor ? battr_uval(vendor, t) : 0;
}

const char* OBJECT_FILE::abi_battr_str(unsigned long t) {
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  return vendor ? battr_str(vendor, t) : "";
}

// When no attribute can be had, for instance because the machine does not support them, the value
// is dropped without a message.
void OBJECT_FILE::vx_battr_set_uval(unsigned long t, unsigned long value) {
  if (OFBA_ATTR* a = vx_battr_create(t)) a->set_uval(value);
}

void OBJECT_FILE::abi_battr_set_uval(unsigned long t, unsigned long value) {
  if (OFBA_ATTR* a = abi_battr_create(t)) a->set_uval(value);
}

const char* OBJECT_FILE::producer_name() { return vx_battr_str(5); }

namespace {
// Versions are stored plus one, so that 0, which is also what a missing attribute yields, means no
// version. A stored 4 gives 3; a stored 0 wraps to 0xFFFFFFFF and returns false. The 32-bit cast
// makes the wrap the same for every width of unsigned long. The output is written in both cases.
bool version_of(unsigned long stored, unsigned long* v) {
  *v = static_cast<uint32_t>(stored - 1);
  return *v != 0xFFFFFFFFul;
}
}  // namespace

bool OBJECT_FILE::producer_major_version(unsigned long* v) { return version_of(vx_battr_uval(8), v); }
bool OBJECT_FILE::producer_minor_version(unsigned long* v) { return version_of(vx_battr_uval(10), v); }
bool OBJECT_FILE::producer_patch_version(unsigned long* v) { return version_of(vx_battr_uval(12), v); }

void OBJECT_FILE::set_producer(const char* name, unsigned long major, unsigned long minor, unsigned long patch) {
  if (!build_attributes_supported()) return;
  if (OFBA_ATTR* a = vx_battr_create(5)) a->set_str(name);
  // The offset of one matches version_of and lets version 0 be told from no version: 2.7.1 is
  // stored as 3, 8 and 2.
  if (OFBA_ATTR* a = vx_battr_create(8)) a->set_uval(major + 1);
  if (OFBA_ATTR* a = vx_battr_create(10)) a->set_uval(minor + 1);
  if (OFBA_ATTR* a = vx_battr_create(12)) a->set_uval(patch + 1);
}

unsigned long OBJECT_FILE::isa_version() { return machine_db_m->isa_version(); }
const char* OBJECT_FILE::isa_version_name(unsigned long version) { return machine_db_m->isa_version_name(version); }
void OBJECT_FILE::set_isa_version(unsigned long version, bool cache_only) {
  machine_db_m->set_isa_version(version, cache_only);
}

}  // namespace OFE
