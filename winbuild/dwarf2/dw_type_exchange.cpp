// The exchange of types between the entries of a DEBUG_INFO and its type
// package: the type package's exchange works on an entry model, which this
// adapter gives it over DW_DIE and DW_DIE_ATTR.
#include <cstring>
#include <string>

#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/types_dwarf.h"

namespace VARNEL {

namespace {

// Keeps no state but the DEBUG_INFO pointer, which new entries and lookups by offset need. The
// casts bring the exchange's int codes down to the widths the entries take.
class DW_MODEL {
 public:
  typedef DW_DIE DIE;
  typedef DW_DIE_ATTR ATTR;

  explicit DW_MODEL(DEBUG_INFO* info) : info_(info) {}

  int tag(DIE* d) { return d->tag; }
  uint32_t offset(DIE* d) { return d->die_offset; }
  DIE* first_child(DIE* d) { return d->first_child; }
  DIE* next_sibling(DIE* d) { return d->sibling; }
  ATTR* find_attr(DIE* d, int code) { return d->find_attr(static_cast<uint16_t>(code)); }
  ATTR* first_attr(DIE* d) { return d->attrs.begin() ? DW_DIE::attr_of(d->attrs.begin()) : nullptr; }
  // An attribute knows its entry but not its list node, so each step searches the entry's list
  // from the start. Null comes back after the last attribute, and also for one that is not in the
  // list.
  ATTR* next_attr(ATTR* a) {
    for (SLIST::NODE* n = a->entry->attrs.begin(); n; n = n->next)
      if (n->item == a) return n->next ? DW_DIE::attr_of(n->next) : nullptr;
    return nullptr;
  }
  int attr_code(ATTR* a) { return a->attribute; }
  int form(ATTR* a) { return a->form; }
  uintptr_t value(ATTR* a) { return static_cast<uintptr_t>(a->value); }
  // A DW_FORM_strp value is an offset into .debug_str.
  const char* text(ATTR* a) { return a->is_string() ? a->text() : nullptr; }
  void set_value(ATTR* a, int form, uintptr_t value) {
    a->form = static_cast<uint8_t>(form);
    a->value = value;
    // The relocation belonged to the old value; left in place, it would still be tied to the new
    // one.
    a->reloc = nullptr;
  }
  // Only a block is read as an expression, with start handed on; other forms give their plain
  // number and ignore start.
  uint32_t loc_expr(ATTR* a, uint32_t start) { return a->is_block() ? a->loc_expr(start) : a->number(); }
  ATTR* add_attribute(DIE* d, int code, int form, uintptr_t value) {
    uint16_t attribute = static_cast<uint16_t>(code);
    // Form 0 asks for the attribute's default form.
    uint8_t f = form != 0 ? static_cast<uint8_t>(form) : DW_DIE_ATTR::default_form(attribute);
    return d->add_attribute(attribute, f, static_cast<uint64_t>(value));
  }
  void add_data(ATTR* a, int op, uint32_t operand) { a->add_data(static_cast<uint8_t>(op), operand); }
  DIE* new_entry(int tag) { return DW_DIE::create(info_, static_cast<uint16_t>(tag)); }
  void add_child(DIE* parent, DIE* child) { parent->add_child(child); }
  void remove_child(DIE* parent, DIE* child) { parent->remove_child(child); }
  void adopt_children(DIE* to, DIE* from) { to->adopt_children(from); }
  DIE* die_at(uint32_t offset) { return info_->die_at(offset); }
  bool is_type_tag(int tag) { return VARNEL::is_type_tag(static_cast<uint32_t>(tag)); }
  const char* form_name(int form) { return dw_form_name(static_cast<uint32_t>(form)); }
  std::string simple_name(const char* symbol) { return DW_DIE::simple_name(symbol, false); }

 private:
  DEBUG_INFO* info_;
};

}  // namespace

struct DW_EXCHANGE {
  // Members are initialised in the order of their declaration, so model must stay ahead of x,
  // which is built from it. The package pointer is dereferenced here and must already be set.
  explicit DW_EXCHANGE(DEBUG_INFO* info) : model(info), x(model, *info->pkg) {}
  DW_MODEL model;
  TYPE_EXCHANGE<DW_MODEL> x;
};

// The caller owns the result and releases it with delete_exchange.
DW_EXCHANGE* new_exchange(DEBUG_INFO* info) { return new DW_EXCHANGE(info); }

void delete_exchange(DW_EXCHANGE* exchange) { delete exchange; }

void export_unit(INFO_CU* unit) {
  if (unit->info->exchange) unit->info->exchange->x.export_unit(unit->root);
}

void forget_exported(DEBUG_INFO* info) {
  if (info->exchange) info->exchange->x.type_by_offset.clear();
}

void forget_extern_symbols(DEBUG_INFO* info) {
  if (info->exchange) info->exchange->x.extern_symbols.clear();
}

void DW_DIE::resolve_extrefs(bool check) {
  if (info->exchange) info->exchange->x.resolve_extrefs(this, check);
}

DW_DIE* tp_import_all(DEBUG_INFO* info) { return info->exchange ? info->exchange->x.tp_import_all() : nullptr; }

DW_DIE* entry_of_type(DEBUG_INFO* info, TYPE* type) {
  if (!info->exchange) return nullptr;
  // The map is searched with find because operator[] would add a null entry for each unknown type.
  auto& map = info->exchange->x.entry_by_type;
  auto it = map.find(type);
  return it != map.end() ? it->second : nullptr;
}

DW_DIE* entry_of_mfunc(DEBUG_INFO* info, const char* symbol_name) {
  if (!info->exchange) return nullptr;
  auto& map = info->exchange->x.entry_by_mfunc_name;
  auto it = map.find(symbol_name);
  return it != map.end() ? it->second : nullptr;
}

DW_DIE* entry_of_mfunc(DEBUG_INFO* info, const TP_MFUNC_PAIR* pair) {
  return info->exchange ? info->exchange->x.declaration_entry(pair) : nullptr;
}

void mark_declaring_class(TP_MFUNC_PAIR* pair) { TYPE_EXCHANGE<DW_MODEL>::mark_declaring_class(pair); }

namespace {
// derived() leads to the first derived type and next_derived() to its siblings, so the recursion
// covers the whole tree below t and goes as deep as that tree.
void clear_flags(TYPE* t) {
  t->set_needed(false);
  t->set_imported(false);
  for (TYPE* d = t->derived(); d; d = d->next_derived()) clear_flags(d);
}
}  // namespace

// The flags sit on the types and not in an exchange, so one walk from the root clears them
// whichever DEBUG_INFO set them.
void reset_type_flags() {
  if (tp_root()) clear_flags(tp_root());
}

void forget_imported(DEBUG_INFO* info) {
  if (!info->exchange) return;
  // From here on entry_of_type gives null for each type until the map is filled again; the
  // exchange itself stays.
  info->exchange->x.entry_by_type.clear();
  info->exchange->x.entry_by_mfunc.clear();
  info->exchange->x.entry_by_member.clear();
}

}  // namespace VARNEL
