/*
 * Keeps an abbreviation table as a list of declarations, filled from a section or built by a
 * caller, and writes it back in the same form. Both ways of filling it go through new_decl, which
 * hands out one pending declaration, and add_decl, which moves that declaration into the list.
 * Declarations, attribute specifications and the code map all lie in the table's zone and end with
 * it. Lookup by code needs build_decl_map to have run: read does so at its end, while add_decl
 * leaves the map as it was.
 */
#include "winbuild/dwarf2/abbrev_table.h"

#include <new>

#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/dwarf2/dw_names.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {
// Orders by attribute, then by form, so two specifications compare equal only when both match;
// find_attr_spec depends on that to find an existing pair.
int spec_cmp(const void* a, const void* b) {
  const ABBREV_ATTR* x = static_cast<const ABBREV_ATTR*>(a);
  const ABBREV_ATTR* y = static_cast<const ABBREV_ATTR*>(b);
  if (x->attribute != y->attribute) return x->attribute < y->attribute ? -1 : 1;
  if (x->form != y->form) return x->form < y->form ? -1 : 1;
  return 0;
}
}  // namespace

uint32_t ABBREV_ATTR::size() const { return static_cast<uint32_t>(uleb128_size(form) + uleb128_size(attribute)); }

void ABBREV_ATTR::dump(FILE* fp) const { std::fprintf(fp, "   %-28s  %s\n", dw_at_name(attribute), dw_form_name(form)); }

// The attribute list is tied to the table's zone, so init must have run on the table first.
ABBREV_DECL::ABBREV_DECL(ABBREV_TABLE* t) : attrs(t->zone()), table(t) {}

void ABBREV_DECL::add_attr(uint16_t attribute, uint8_t form) { attrs.append(table->attr_spec(attribute, form)); }

uint32_t ABBREV_DECL::size() const {
  // The 1 is the has_children byte, and the 2 added at the end is the zero pair that closes the
  // attribute list. Code 1, tag 0x11 and one attribute 3 with form 8 take 1 + 1 + 1 + 2 + 2 = 7
  // bytes.
  uint32_t n = static_cast<uint32_t>(uleb128_size(code) + uleb128_size(tag) + 1);
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next) n += attr(a)->size();
  return n + 2;
}

// The code is left out of the comparison, because a pending declaration may not have one yet. The
// order of the attributes counts.
bool ABBREV_DECL::equals(const ABBREV_DECL* o) const {
  if (tag != o->tag || has_children != o->has_children || attrs.size() != o->attrs.size()) return false;
  for (SLIST::NODE *a = attrs.begin(), *b = o->attrs.begin(); a && b; a = a->next, b = b->next) {
    const ABBREV_ATTR* x = attr(a);
    const ABBREV_ATTR* y = o->attr(b);
    if (x->attribute != y->attribute || x->form != y->form) return false;
  }
  return true;
}

void ABBREV_DECL::dump(FILE* fp) const {
  std::fprintf(fp, "\n");
  std::fprintf(fp, "Abbreviation Code  :  0x%04x\n", code);
  std::fprintf(fp, "Tag                :  0x%04x (%s)\n", tag, dw_tag_text(tag));
  std::fprintf(fp, "Has Children       :  0x%04x\n", has_children);
  for (SLIST::NODE* a = attrs.begin(); a; a = a->next) attr(a)->dump(fp);
}

ABBREV_TABLE::ABBREV_TABLE() : decls_m(nullptr) { init(); }

ABBREV_TABLE::ABBREV_TABLE(COFF_SECTION* section, uint32_t offset) : decls_m(nullptr) {
  // Virtual calls made in a constructor reach this class's own init and read, not a derived
  // class's.
  init();
  read(section, offset);
}

ABBREV_TABLE::~ABBREV_TABLE() {
  // The declarations were built by placement new and their destructors are not run, so their lists
  // are cleared by hand. The zone goes last, since the declarations lie in it.
  for (SLIST::NODE* n = decls_m.begin(); n; n = n->next) static_cast<ABBREV_DECL*>(n->item)->attrs.clear();
  if (pending_m) pending_m->attrs.clear();
  decls_m.clear();
  delete specs_m;
  delete zone_m;
}

void ABBREV_TABLE::init() {
  zone_m = new MZONE(32768, __FILE__, __LINE__);
  decls_m.set_mzone(zone_m);
  specs_m = new SLIST(zone_m);
  specs_m->set_cmp_func(spec_cmp);
  offset_m = 0;
  next_code_m = 1;
  decl_map_m = nullptr;
  map_size_m = 0;
  pending_m = nullptr;
}

void ABBREV_TABLE::read(COFF_SECTION* s, uint32_t offset) {
  offset_m = offset;
  if (offset >= s->data_size()) {
    // An offset from the input: the cursor is not moved (and the buffer not grown) that far.
    USER_MSG::get_umsg_obj()->apperror("abbreviation table offset 0x%x lies beyond the end of %s", offset,
                                       s->section_name());
    build_decl_map();
    return;
  }
  s->seek(offset);
  uint32_t code = s->read_uleb128();
  while (code != 0) {
    ABBREV_DECL* d = new_decl();
    // A code set here is kept; add_decl numbers only a declaration whose code is 0.
    d->code = code;
    d->tag = static_cast<uint16_t>(s->read_uleb128());
    d->has_children = s->read_u8() != 0;
    for (;;) {
      uint32_t attribute = s->read_uleb128();
      uint32_t form = s->read_uleb128();
      if (attribute == 0 && form == 0) break;
      d->add_attr(static_cast<uint16_t>(attribute), static_cast<uint8_t>(form));
    }
    // No sharing here: entries refer to the codes in the section, so two identical declarations
    // must both keep theirs.
    add_decl(false);
    code = s->read_uleb128();
  }
  build_decl_map();
}

void ABBREV_TABLE::build_decl_map() {
  decl_map_m = nullptr;
  map_size_m = 0;
  uint32_t largest = 0;
  for (SLIST::NODE* n = decls_m.begin(); n; n = n->next) {
    uint32_t c = static_cast<ABBREV_DECL*>(n->item)->code;
    if (c > largest) largest = c;
  }
  if (largest == 0) return;
  if (largest > kMaxCode) {
    // Entries keep their codes in 16 bits: a larger code is never looked up.
    USER_MSG::get_umsg_obj()->apperror("abbreviation code 0x%x is larger than 0x%x", largest, kMaxCode);
    largest = kMaxCode;
  }
  map_size_m = largest + 1;
  decl_map_m = static_cast<ABBREV_DECL**>(zone_m->alloc(map_size_m * sizeof(ABBREV_DECL*)));
  for (SLIST::NODE* n = decls_m.begin(); n; n = n->next) {
    ABBREV_DECL* d = static_cast<ABBREV_DECL*>(n->item);
    // Codes above the clamped limit get no slot, though their declarations stay in the list. If
    // two declarations have the same code, the later one is found.
    if (d->code < map_size_m) decl_map_m[d->code] = d;
  }
}

ABBREV_DECL* ABBREV_TABLE::find_decl(uint32_t code) {
  if (!decl_map_m) {
    USER_MSG::get_umsg_obj()->die("ABBREV_TABLE::find_decl", "decl_map is not available");
    return nullptr;
  }
  return code < map_size_m ? decl_map_m[code] : nullptr;
}

ABBREV_DECL* ABBREV_TABLE::new_decl() {
  // A declaration that was never added, or that matched a shared one, is handed out again. Its tag
  // and has_children keep their old values, so the caller has to set both.
  if (pending_m) {
    pending_m->code = 0;
    pending_m->attrs.clear();
    return pending_m;
  }
  pending_m = new (zone_m->alloc(sizeof(ABBREV_DECL))) ABBREV_DECL(this);
  return pending_m;
}

uint32_t ABBREV_TABLE::add_decl(bool share) {
  ABBREV_DECL* p = pending_m;
  if (!p) return 0;
  if (share)
    for (SLIST::NODE* n = decls_m.begin(); n; n = n->next) {
      ABBREV_DECL* d = static_cast<ABBREV_DECL*>(n->item);
      // The pending declaration stays pending on a match, and the next new_decl reuses it.
      if (d->equals(p)) return d->code;
    }
  decls_m.append(p);
  pending_m = nullptr;
  if (p->code == 0) p->code = next_code_m++;
  return p->code;
}

ABBREV_ATTR* ABBREV_TABLE::find_attr_spec(uint16_t attribute, uint8_t form) {
  ABBREV_ATTR key = {attribute, form};
  SLIST::NODE* n = specs_m->find(&key);
  return n ? static_cast<ABBREV_ATTR*>(n->item) : nullptr;
}

// One object stands for each pair in the whole table, so changing it through one declaration would
// change the others that use it.
ABBREV_ATTR* ABBREV_TABLE::attr_spec(uint16_t attribute, uint8_t form) {
  ABBREV_ATTR* a = find_attr_spec(attribute, form);
  if (a) return a;
  a = static_cast<ABBREV_ATTR*>(zone_m->alloc(sizeof(ABBREV_ATTR)));
  a->attribute = attribute;
  a->form = form;
  specs_m->append(a);
  return a;
}

uint32_t ABBREV_TABLE::size() {
  // Starts at 1 for the zero code that write puts after the last declaration.
  uint32_t n = 1;
  for (SLIST::NODE* d = decls_m.begin(); d; d = d->next) n += static_cast<ABBREV_DECL*>(d->item)->size();
  return n;
}

void ABBREV_TABLE::write(COFF_SECTION* s) {
  offset_m = static_cast<uint32_t>(s->tell());
  for (SLIST::NODE* n = decls_m.begin(); n; n = n->next) {
    ABBREV_DECL* d = static_cast<ABBREV_DECL*>(n->item);
    s->write_uleb128(d->code);
    s->write_uleb128(d->tag);
    s->write_u8(d->has_children ? 1 : 0);
    for (SLIST::NODE* a = d->attrs.begin(); a; a = a->next) {
      s->write_uleb128(d->attr(a)->attribute);
      s->write_uleb128(d->attr(a)->form);
    }
    s->write_uleb128(0);
    s->write_uleb128(0);
  }
  s->write_uleb128(0);
}

void ABBREV_TABLE::dump() {
  for (SLIST::NODE* n = decls_m.begin(); n; n = n->next) static_cast<ABBREV_DECL*>(n->item)->dump(stdout);
}

}  // namespace VARNEL
