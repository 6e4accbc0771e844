#pragma once
// The exchange between DWARF 2 information entries and the type package: the export of a
// compile unit's type entries into TYPE records (types of different units merged), the rewrite
// of references into direct type references, the cross-unit check of external declarations,
// and the import of the still-needed types back into entries before the section is written.
//
// The exchange works on the entry model through MODEL, an object with these members (DIE and
// ATTR are the model's entry and attribute types; attribute values hold pointers at full width):
//   int tag(DIE *); uint32_t offset(DIE *); DIE *first_child(DIE *); DIE *next_sibling(DIE *);
//   ATTR *find_attr(DIE *, int code); ATTR *first_attr(DIE *); ATTR *next_attr(ATTR *);
//   int attr_code(ATTR *); int form(ATTR *); uintptr_t value(ATTR *);
//   const char *text(ATTR *);                    the text of a string form, null for any other
//   void set_value(ATTR *, int form, uintptr_t value);
//   uint32_t loc_expr(ATTR *, uint32_t start);   value of a location expression (or constant)
//   ATTR *add_attribute(DIE *, int code, int form, uintptr_t value);
//                                                form 0: the attribute's default form; a string
//                                                value is a const char * that the model copies
//   void add_data(ATTR *, int op, uint32_t operand);   appends to a block value
//   DIE *new_entry(int tag); void add_child(DIE *parent, DIE *child);
//   void remove_child(DIE *parent, DIE *child); void adopt_children(DIE *to, DIE *from);
//   DIE *die_at(uint32_t offset);                the entry at a section offset, or null
//   bool is_type_tag(int tag); const char *form_name(int form);
//   std::string simple_name(const char *symbol); display form of a symbol name
// Messages go through Varnel's reporter.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "winbuild/dwarf2/demangle.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

// DWARF 2 codes the exchange reads and writes, with the vendor tags and attributes and the
// in-memory forms of this library.
namespace TPDW {
enum {
  TAG_array_type = 0x01,
  TAG_class_type = 0x02,
  TAG_enumeration_type = 0x04,
  TAG_formal_parameter = 0x05,
  TAG_member = 0x0d,
  TAG_pointer_type = 0x0f,
  TAG_reference_type = 0x10,
  TAG_compile_unit = 0x11,
  TAG_structure_type = 0x13,
  TAG_subroutine_type = 0x15,
  TAG_typedef = 0x16,
  TAG_union_type = 0x17,
  TAG_unspecified_parameters = 0x18,
  TAG_inheritance = 0x1c,
  TAG_ptr_to_member_type = 0x1f,
  TAG_subrange_type = 0x21,
  TAG_base_type = 0x24,
  TAG_const_type = 0x26,
  TAG_enumerator = 0x28,
  TAG_friend = 0x2a,
  TAG_packed_type = 0x2d,
  TAG_subprogram = 0x2e,
  TAG_variable = 0x34,
  TAG_volatile_type = 0x35,
  TAG_far_type = 0x4080,
  TAG_near_type = 0x4081,
  TAG_ioport_type = 0x4083,
  TAG_restrict_type = 0x4084,
  TAG_onchip_type = 0x4085,
  TAG_root = 0xF000,  // the container of a unit's top-level entries
};
enum {
  AT_sibling = 0x01,
  AT_name = 0x03,
  AT_byte_size = 0x0b,
  AT_bit_offset = 0x0c,
  AT_bit_size = 0x0d,
  AT_language = 0x13,
  AT_prototyped = 0x27,
  AT_const_value = 0x1c,
  AT_containing_type = 0x1d,
  AT_upper_bound = 0x2f,
  AT_accessibility = 0x32,
  AT_address_class = 0x33,
  AT_data_member_location = 0x38,
  AT_declaration = 0x3c,
  AT_encoding = 0x3e,
  AT_external = 0x3f,
  AT_friend = 0x41,
  AT_specification = 0x47,
  AT_type = 0x49,
  AT_virtuality = 0x4c,
  AT_vtable_elem_location = 0x4d,
  AT_symbol_name = 0x2001,
  AT_asm = 0x200c,
};
enum {
  FORM_default = 0,  // the attribute's default form
  FORM_flag = 0x0c,
  FORM_ref_addr = 0x10,
  FORM_type_ref = 0x80,
  FORM_die_ref = 0x81,
  FORM_mfunc_ref = 0x82,
};
enum { OP_constu = 0x10, OP_plus_uconst = 0x23 };
enum { LANG_C = 2, LANG_CPLUSPLUS = 4 };
enum { ATE_boolean = 2, ATE_float = 4, ATE_signed = 5, ATE_signed_char = 6, ATE_unsigned = 7,
       ATE_unsigned_char = 8 };
}  // namespace TPDW

// A member function declared by a class entry: the class and its record; or, with no member
// function, a static data member (whose definition names its declaration the same way). The class
// becomes the canonical one when the references are rewritten; `owner` stays the class that holds
// the record.
struct TP_MFUNC_PAIR {
  TYPE *cls;
  TP_MEMBER_FUNC *mfunc;
  TYPE *owner;
  TP_STATIC_MEMBER *smember;
};

template <class MODEL>
class TYPE_EXCHANGE {
 public:
  typedef typename MODEL::DIE DIE;
  typedef typename MODEL::ATTR ATTR;

  // One external declaration seen by the cross-unit check.
  struct DECLARATION {
    DIE *cu;
    DIE *entry;
    TYPE *type;
    std::string file;
  };

  TYPE_EXCHANGE(MODEL &model, TYPE_PKG &pkg) : m_(model), pkg_(pkg) {}

  // ---- export ----

  // Exports every unit in order (each one advancing the package's unit counter), then forgets
  // the offsets of the exported entries.
  void export_types(const std::vector<DIE *> &roots) {
    for (DIE *root : roots) {
      pkg_.count_unit();
      export_unit(root);
    }
    type_by_offset.clear();
  }

  void export_unit(DIE *root) {
    cplusplus_unit_ = false;
    for (DIE *c = m_.first_child(root); c != nullptr; c = m_.next_sibling(c))
      if (m_.tag(c) == TPDW::TAG_compile_unit) cplusplus_unit_ = language(c) == TPDW::LANG_CPLUSPLUS;
    export_tree(root);
    prune_types(root);
    rewrite_type_refs(root);
  }

  void export_tree(DIE *d) {
    if (m_.is_type_tag(m_.tag(d))) {
      export_type(d);
      return;
    }
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c)) export_tree(c);
  }

  void prune_types(DIE *d) {
    for (DIE *c = m_.first_child(d); c != nullptr;) {
      DIE *next = m_.next_sibling(c);
      if (m_.is_type_tag(m_.tag(c)))
        m_.remove_child(d, c);
      else
        prune_types(c);
      c = next;
    }
  }

  void rewrite_type_refs(DIE *d) {
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c)) rewrite_type_refs(c);
    for (ATTR *a = m_.first_attr(d); a != nullptr; a = m_.next_attr(a)) {
      if (m_.attr_code(a) == TPDW::AT_sibling) continue;  // a link the writer makes from the tree
      if (m_.attr_code(a) == TPDW::AT_specification) {
        auto it = mfunc_by_offset.find(static_cast<uint32_t>(m_.value(a)));
        if (it != mfunc_by_offset.end()) {
          TP_MFUNC_PAIR *pair = it->second;
          resolve_type(pair->cls);
          pair->cls = pair->cls->canonical();
          m_.set_value(a, TPDW::FORM_mfunc_ref, reinterpret_cast<uintptr_t>(pair));
          continue;
        }
      }
      if (m_.form(a) != TPDW::FORM_ref_addr) continue;
      auto it = type_by_offset.find(static_cast<uint32_t>(m_.value(a)));
      if (it == type_by_offset.end()) continue;  // a reference to an entry that is no type
      resolve_type(it->second);
      m_.set_value(a, TPDW::FORM_type_ref, reinterpret_cast<uintptr_t>(it->second->canonical()));
    }
  }

  TYPE *type_at_offset(uint32_t offset) {
    auto it = type_by_offset.find(offset);
    if (it != type_by_offset.end()) return it->second;
    DIE *d = m_.die_at(offset);
    return d != nullptr ? export_type(d) : pkg_.t_void;
  }

  // The type an attribute of an entry names; void without the attribute.
  TYPE *attr_type(DIE *d, int code) {
    ATTR *a = m_.find_attr(d, code);
    if (a == nullptr) return pkg_.t_void;
    switch (m_.form(a)) {
      case TPDW::FORM_ref_addr: return type_at_offset(static_cast<uint32_t>(m_.value(a)));
      case TPDW::FORM_type_ref: return reinterpret_cast<TYPE *>(m_.value(a));
      default:
        USER_MSG::get_umsg_obj()->warning(1, "unsupported attribute form:  %s",
                                          m_.form_name(m_.form(a)));
        return pkg_.t_void;
    }
  }

  // A function type from a subprogram or subroutine-type entry's children (not frozen). A C
  // function declared without parameters (void (*)()) has no prototype: the entry says so by
  // lacking DW_AT_prototyped. C++ functions always have one, and its compilers do not say so: an
  // entry without DW_AT_prototyped has one when the language it names is C++, or, naming none, when
  // its unit is of C++. (The import names the language of every function type it writes, into
  // whichever unit, so that a C type written into a C++ unit stays a C type.)
  TYPE *subroutine_type(DIE *d, TYPE *ret) {
    bool cplusplus = language(d) == TPDW::LANG_CPLUSPLUS;
    bool names_language = m_.find_attr(d, TPDW::AT_language) != nullptr;
    bool prototyped = cplusplus || (!names_language && cplusplus_unit_) || flag(d, TPDW::AT_prototyped);
    if (ret == nullptr) ret = attr_type(d, TPDW::AT_type);
    bool ellipsis = false;
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c))
      ellipsis = ellipsis || m_.tag(c) == TPDW::TAG_unspecified_parameters;
    TYPE *f = pkg_.mk_function(ret, cplusplus, prototyped, ellipsis, 0, 0, 0);
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c)) {
      if (m_.tag(c) != TPDW::TAG_formal_parameter) continue;
      TYPE *t = attr_type(c, TPDW::AT_type);
      f->add_param(t, t->is_reference());
    }
    return f;
  }

  // An entry may be reached again while it is being exported: through the members of a class it
  // leads to (a pointer to a struct whose member's type takes that pointer as a parameter). The
  // class is known by then, so exporting the entry once more ends there. An entry that reaches
  // itself without a class in between is damaged input: void.
  TYPE *export_type(DIE *d) {
    uint32_t offset = m_.offset(d);
    auto known = type_by_offset.find(offset);
    if (known != type_by_offset.end()) return known->second;
    auto started = in_export_.find(offset);
    if (started != in_export_.end() && started->second == classes_in_export_) {
      USER_MSG::get_umsg_obj()->warning(1, "circular type reference at 0x%08x", offset);
      return pkg_.t_void;
    }
    const bool again = started != in_export_.end();
    in_export_[offset] = classes_in_export_;
    TYPE *t = make_type(d);
    // Reached again through a class while it was being made (a typedef of a struct whose members
    // point to the typedef), the entry was made then, and what the class holds names that type:
    // it stands for the entry. A second type of the same entry would be written as a second entry.
    auto made = type_by_offset.find(offset);
    if (!again && made != type_by_offset.end() && made->second != t) {
      // (Registered, it stays in the package, named by nothing: no entry is written for it.)
      if (t->id() == 0) pkg_.delete_type_tree(t, false, false);
      in_export_.erase(offset);
      return made->second;
    }
    pkg_.type_frozen(&t);
    type_by_offset[offset] = t;  // from here on the entry is known: the outer export forgets it
    if (!again) in_export_.erase(offset);
    return t;
  }

  // Ties a freshly exported type to an equal type of an earlier unit.
  bool resolve_type(TYPE *t) {
    if (t->id() == 0) return false;
    if (t->resolved() || t->is_void()) return true;
    if (!resolve_type(TYPE_PKG::base_type(t))) return false;
    TYPE *base = TYPE_PKG::base_type(t)->canonical();
    if (t->kind() == K_PTR_TO_MEMBER && !resolve_type(t->member_class())) return false;
    if (base->resolved() || base->is_void()) t->set_resolved(true);
    for (TYPE *s = base->derived(); s != nullptr; s = s->next_derived())
      if (s != t && same_type(t, s)) return true;
    return false;
  }

  // ---- the cross-unit check ----

  void resolve_types(const std::vector<DIE *> &cu_entries, bool check) {
    for (DIE *cu : cu_entries) resolve_extrefs(cu, check);
    extern_symbols.clear();
  }

  void resolve_extrefs(DIE *cu, bool check) {
    if (m_.tag(cu) != TPDW::TAG_compile_unit)
      USER_MSG::get_umsg_obj()->die("DW_DIE::resolve_extrefs", "%s",
                                    "this function is only meant to be called for compile unit DIEs");
    cplusplus_unit_ = language(cu) == TPDW::LANG_CPLUSPLUS;
    const char *cu_name = string_attr(cu, TPDW::AT_name);
    std::string file = cu_name != nullptr ? cu_name : "unknown file";
    for (DIE *d = m_.first_child(cu); d != nullptr;) {
      DIE *next = m_.next_sibling(d);
      check_declaration(cu, d, file, check);
      d = next;
    }
  }

  bool is_check_exempt(const DECLARATION &n, const DECLARATION &p) {
    static const char *const exempt[] = {"_main",  "___add_dtor", "___anew",    "___adelete",
                                         "___canew", "___pcanew",  "___acctor", "___cadelete"};
    if (n.type->is_function()) {
      const char *symbol = string_attr(n.entry, TPDW::AT_symbol_name);
      for (const char *e : exempt)
        if (symbol != nullptr && std::string(symbol) == e) return true;
      if (m_.find_attr(n.entry, TPDW::AT_asm) != nullptr) return true;
    }
    if (p.type->is_function() && m_.find_attr(p.entry, TPDW::AT_asm) != nullptr) return true;
    return has_record_parameter(p.type) || has_record_parameter(n.type);
  }

  // Marks every type that an in-memory reference of the tree names as needed.
  void mark_used_types(DIE *d) {
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c)) mark_used_types(c);
    for (ATTR *a = m_.first_attr(d); a != nullptr; a = m_.next_attr(a)) {
      if (m_.form(a) == TPDW::FORM_type_ref && m_.value(a) != 0)
        reinterpret_cast<TYPE *>(m_.value(a))->set_needed(true);
      if (m_.form(a) == TPDW::FORM_mfunc_ref && m_.value(a) != 0)
        mark_declaring_class(reinterpret_cast<TP_MFUNC_PAIR *>(m_.value(a)));
    }
  }

  // A definition names its member's declaration, which the class's entry holds: the member's
  // type and its class are needed (a static member's definition may be the only thing that names
  // its class). A complete class's entry is that of the class it was merged into, which holds the
  // same members; an incomplete class (a declaration holding some of its members) has an entry of
  // its own, since another declaration of that name, or the definition it was merged into, need
  // not be the same class (the package keeps no scopes).
  static void mark_declaring_class(TP_MFUNC_PAIR *pair) {
    if (pair->mfunc != nullptr && pair->mfunc->type != nullptr) pair->mfunc->type->set_needed(true);
    if (pair->smember != nullptr && pair->smember->type != nullptr) pair->smember->type->set_needed(true);
    if (pair->owner != nullptr && !pair->owner->is_complete())
      pair->owner->set_needed(true);
    else if (pair->cls != nullptr)
      pair->cls->canonical()->set_needed(true);
  }

  // The entry made for the declaration of the member a definition names.
  DIE *declaration_entry(const TP_MFUNC_PAIR *pair) {
    return pair->mfunc != nullptr ? declaration_entry(pair, pair->mfunc, entry_by_mfunc, &TYPE::member_funcs)
                                  : declaration_entry(pair, pair->smember, entry_by_member, &TYPE::static_members);
  }
  // The record may belong to a class that was merged into an equal class of an earlier unit,
  // whose entry was made from that class's records: then the one at the same place of its list
  // (the merge compared the two lists record by record), under the same name.
  template <class RECORD>
  DIE *declaration_entry(const TP_MFUNC_PAIR *pair, const RECORD *record,
                         const std::unordered_map<const RECORD *, DIE *> &entries, TP_LIST<RECORD> &(TYPE::*list)()) {
    if (record == nullptr) return nullptr;
    auto it = entries.find(record);
    if (it != entries.end()) return it->second;
    if (pair->owner == nullptr || pair->cls == nullptr) return nullptr;
    TYPE *cls = pair->cls->canonical();
    if (!pair->owner->is_csu() || !cls->is_csu() || cls == pair->owner || !pair->owner->is_complete() ||
        !cls->is_complete())
      return nullptr;
    const RECORD *mine = (pair->owner->*list)().head;
    const RECORD *kept = (cls->*list)().head;
    for (; mine != nullptr && kept != nullptr && mine != record; mine = mine->next) kept = kept->next;
    if (mine != record || kept == nullptr || kept->name != mine->name) return nullptr;
    it = entries.find(kept);
    return it != entries.end() ? it->second : nullptr;
  }

  // ---- import ----

  // A fresh container entry holding one entry (or chain) per needed type of the whole tree.
  DIE *tp_import_all() {
    DIE *container = m_.new_entry(TPDW::TAG_root);
    import_parent_ = container;
    TYPE *root = tp_root();
    if (root != nullptr) {
      if (root->needed()) tp_import_one_type(root);
      for (TYPE *t = root->derived(); t != nullptr; t = t->next_derived()) tp_import_subtree(t);
    }
    import_parent_ = nullptr;
    return container;
  }

  void tp_import_subtree(TYPE *t) {
    if (t->needed()) tp_import_one_type(t);
    for (TYPE *d = t->derived(); d != nullptr; d = d->next_derived()) tp_import_subtree(d);
  }

  void tp_import_one_type(TYPE *t) {
    if (t->imported()) return;
    t->set_imported(true);
    DIE *entry = nullptr;
    switch (t->kind()) {
      case K_VOID: return;
      case K_INT:
      case K_FLTPT: entry = tp_import_base_type(t); break;
      case K_POINTER: entry = import_pointer(t); break;
      case K_REFERENCE: entry = import_reference(t); break;
      case K_QUALIFIED: entry = import_qualified(t); break;
      case K_TYPEDEF: entry = import_typedef(t); break;
      case K_ARRAY: entry = import_array(t); break;
      case K_PTR_TO_MEMBER: entry = import_ptr_to_member(t); break;
      case K_FUNCTION: entry = import_function(t); break;
      case K_ENUM: entry = import_enum(t); break;
      case K_CLASS:
      case K_STRUCT:
      case K_UNION: entry = import_class(t); break;
      default: break;
    }
    if (entry == nullptr)
      USER_MSG::get_umsg_obj()->die("DW_DIE::tp_import_one_type", "%s", "Failed to import TYPE node");
    if (m_.tag(entry) == TPDW::TAG_root) {
      entry_by_type[t] = m_.first_child(entry);
      m_.adopt_children(import_parent_, entry);
    } else {
      entry_by_type[t] = entry;
      m_.add_child(import_parent_, entry);
    }
  }

  DIE *tp_import_base_type(TYPE *t) {
    static const struct {
      const char *name;
      int encoding;
    } bases[] = {{"bool", TPDW::ATE_boolean},         {"signed char", TPDW::ATE_signed_char},
                 {"unsigned char", TPDW::ATE_unsigned_char}, {"wchar_t", TPDW::ATE_signed_char},
                 {"short", TPDW::ATE_signed},         {"unsigned short", TPDW::ATE_unsigned},
                 {"int", TPDW::ATE_signed},           {"unsigned int", TPDW::ATE_unsigned},
                 {"long", TPDW::ATE_signed},          {"unsigned long", TPDW::ATE_unsigned},
                 {"long long", TPDW::ATE_signed},     {"unsigned long long", TPDW::ATE_unsigned},
                 {"float", TPDW::ATE_float},          {"double", TPDW::ATE_float},
                 {"long double", TPDW::ATE_float}};
    int ek = t->ekind();
    if (ek < 0 || ek > EK_LDOUBLE)
      USER_MSG::get_umsg_obj()->die("DW_DIE::tp_import_base_type", "%s", "bad base type kind");
    DIE *e = m_.new_entry(TPDW::TAG_base_type);
    add_string(e, TPDW::AT_name, bases[ek].name);
    m_.add_attribute(e, TPDW::AT_encoding, TPDW::FORM_default, bases[ek].encoding);
    int size = t->size();
    int align = t->align();
    int rounded = align > 0 ? (size + align - 1) / align * align : size;
    m_.add_attribute(e, TPDW::AT_byte_size, TPDW::FORM_default, static_cast<uint32_t>(rounded / 8));
    if (rounded != size) {
      m_.add_attribute(e, TPDW::AT_bit_size, TPDW::FORM_default, static_cast<uint32_t>(size));
      m_.add_attribute(e, TPDW::AT_bit_offset, TPDW::FORM_default,
                       static_cast<uint32_t>(rounded - size));
    }
    return e;
  }

  // Marks a type and everything it is built from as needed (marks stay set).
  static void mark_needed(TYPE *t) {
    TYPE *c = t->canonical();
    if (c->mark() != 0) return;
    c->set_mark(-1);
    c->set_needed(true);
    mark_needed(TYPE_PKG::base_type(c));
    switch (t->kind()) {
      case K_PTR_TO_MEMBER: mark_needed(t->member_class()); break;
      case K_FUNCTION:
        for (TP_PARAM *p = t->params().head; p != nullptr; p = p->next) mark_needed(p->type);
        break;
      case K_CLASS:
      case K_STRUCT:
      case K_UNION: {
        TP_CLASS *r = t->u.cls;
        for (TP_DATA_MEMBER *m = r->members.head; m != nullptr; m = m->next) mark_needed(m->type);
        for (TP_STATIC_MEMBER *m = r->statics.head; m != nullptr; m = m->next) mark_needed(m->type);
        for (TP_MEMBER_FUNC *m = r->mfuncs.head; m != nullptr; m = m->next) mark_needed(m->type);
        for (TP_BASE_CLASS *b = r->bases.head; b != nullptr; b = b->next) mark_needed(b->type);
        for (TP_NAME_TYPE *n = r->name_types.head; n != nullptr; n = n->next) mark_needed(n->type);
        for (TP_TYPE_ENTRY *f = r->friends.head; f != nullptr; f = f->next) mark_needed(f->type);
        for (TP_TYPE_ENTRY *n = r->nested.head; n != nullptr; n = n->next) mark_needed(n->type);
        for (TP_TYPE_FLAG *f = r->type_flags2.head; f != nullptr; f = f->next) mark_needed(f->type);
        break;
      }
      default: break;
    }
  }

  static void mark_needed_tree(TYPE *t) {
    for (TYPE *d = t->derived(); d != nullptr; d = d->next_derived()) mark_needed_tree(d);
    if (t->needed() && t->mark() == 0) mark_needed(t);
  }

  static void mark_named_types(TYPE *t) {
    for (TYPE *d = t->derived(); d != nullptr; d = d->next_derived()) mark_named_types(d);
    bool named = t->is_typedef() || t->kind() == K_ENUM || (t->kind() >= K_CLASS && t->kind() <= K_UNION);
    bool flagged = (t->is_typedef() || t->is_csu()) && t->rep()->record_flag() != 0;
    if (named && !flagged) t->set_needed(true);
  }

  // Maps of the reader that the exchange fills.
  std::unordered_map<uint32_t, TYPE *> type_by_offset;
  std::unordered_map<uint32_t, TP_MFUNC_PAIR *> mfunc_by_offset;  // also static data members
  std::map<std::string, DECLARATION *> extern_symbols;
  std::unordered_map<TYPE *, DIE *> entry_by_type;
  std::map<std::string, DIE *> entry_by_mfunc_name;
  // The entries of every member function's and static data member's declaration.
  std::unordered_map<const TP_MEMBER_FUNC *, DIE *> entry_by_mfunc;
  std::unordered_map<const TP_STATIC_MEMBER *, DIE *> entry_by_member;

 private:
  int language(DIE *d) {
    ATTR *a = m_.find_attr(d, TPDW::AT_language);
    return a != nullptr ? static_cast<int>(m_.value(a)) : 0;
  }
  // A name given in another form (damage) is no name.
  const char *string_attr(DIE *d, int code) {
    ATTR *a = m_.find_attr(d, code);
    return a != nullptr ? m_.text(a) : nullptr;
  }
  bool has(DIE *d, int code) { return m_.find_attr(d, code) != nullptr; }
  uint32_t number(DIE *d, int code, uint32_t otherwise = 0) {
    ATTR *a = m_.find_attr(d, code);
    return a != nullptr ? static_cast<uint32_t>(m_.value(a)) : otherwise;
  }
  bool flag(DIE *d, int code) { return (number(d, code) & 0xff) != 0; }
  uint32_t location(DIE *d, int code) {
    ATTR *a = m_.find_attr(d, code);
    return a != nullptr ? m_.loc_expr(a, 0) : 0;
  }
  // DW_AT_accessibility 1, 2, 3 as public, protected, private. Without it, a member of a class
  // (or a base class of one) is private, of a struct or union public, as DWARF has it.
  int access(DIE *d, TYPE *owner) {
    uint32_t v = number(d, TPDW::AT_accessibility);
    if (v >= 1 && v <= 3) return static_cast<int>(v - 1);
    return owner->kind() == K_CLASS ? ACC_PRIVATE : ACC_PUBLIC;
  }
  std::string name_or_fake(DIE *d, int code) {
    const char *name = string_attr(d, code);
    return name != nullptr ? name : tp_fake_name();
  }
  // A member's name is its symbol name; without one, the name the source gives (compilers that
  // write no symbol names name members by DW_AT_name alone); without either, a generated name
  // (`generate`) or none.
  struct MEMBER_NAME {
    std::string text;
    bool source;
  };
  MEMBER_NAME member_name(DIE *d, bool generate) {
    if (const char *symbol = string_attr(d, TPDW::AT_symbol_name)) return {symbol, false};
    if (const char *name = string_attr(d, TPDW::AT_name)) return {name, true};
    return {generate ? tp_fake_name() : std::string(), false};
  }
  void add_string(DIE *e, int code, const std::string &text) {
    m_.add_attribute(e, code, TPDW::FORM_default, reinterpret_cast<uintptr_t>(text.c_str()));
  }
  void add_type(DIE *e, int code, TYPE *t) {
    m_.add_attribute(e, code, TPDW::FORM_type_ref, reinterpret_cast<uintptr_t>(t));
  }
  void add_location(DIE *e, int code, int op, uint32_t operand) {
    ATTR *a = m_.add_attribute(e, code, TPDW::FORM_default, 0);
    m_.add_data(a, op, operand);
  }
  void add_language(DIE *e, TYPE *t) {
    m_.add_attribute(e, TPDW::AT_language, TPDW::FORM_default,
                     t->cplusplus() ? TPDW::LANG_CPLUSPLUS : TPDW::LANG_C);
  }

  TYPE *make_type(DIE *d) {
    static const struct {
      int tag;
      int bit;
    } qualifier_tags[] = {{TPDW::TAG_const_type, TQ_CONST},       {TPDW::TAG_volatile_type, TQ_VOLATILE},
                          {TPDW::TAG_packed_type, TQ_PACKED},     {TPDW::TAG_near_type, TQ_NEAR},
                          {TPDW::TAG_far_type, TQ_FAR},           {TPDW::TAG_ioport_type, TQ_IOPORT},
                          {TPDW::TAG_restrict_type, TQ_RESTRICT}, {TPDW::TAG_onchip_type, TQ_ONCHIP}};
    int tag = m_.tag(d);
    for (const auto &q : qualifier_tags)
      if (q.tag == tag) return pkg_.mk_qualified(attr_type(d, TPDW::AT_type), q.bit);
    switch (tag) {
      case TPDW::TAG_base_type: return base_type_of(d);
      case TPDW::TAG_pointer_type:
      case TPDW::TAG_reference_type: {
        TYPE *target = attr_type(d, TPDW::AT_type);
        int size = static_cast<int>(number(d, TPDW::AT_address_class, 32));
        return tag == TPDW::TAG_pointer_type ? pkg_.mk_ptr(target, size, 32)
                                             : pkg_.mk_ref(target, size, 32);
      }
      case TPDW::TAG_typedef: {
        TYPE *aliased = attr_type(d, TPDW::AT_type);
        return pkg_.mk_typedef(string_attr(d, TPDW::AT_name),
                               language(d) == TPDW::LANG_CPLUSPLUS, aliased, 0);
      }
      case TPDW::TAG_ptr_to_member_type: {
        TYPE *member = attr_type(d, TPDW::AT_type);
        TYPE *cls = attr_type(d, TPDW::AT_containing_type);
        return pkg_.mk_ptr_to_member(member, cls, 32, 32);
      }
      case TPDW::TAG_subroutine_type: return subroutine_type(d, nullptr);
      case TPDW::TAG_array_type: return make_array(d);
      case TPDW::TAG_enumeration_type: return make_enum(d);
      case TPDW::TAG_class_type:
      case TPDW::TAG_structure_type:
      case TPDW::TAG_union_type: return make_class(d);
      default: return pkg_.t_void;  // string, set, file and thrown types are not converted
    }
  }

  // The package's type of the name; a name it does not have (other compilers name them "char",
  // "long int", "short unsigned int" and so on) is the package's type of the same encoding and
  // size, so that what the entries' types were is not lost. Neither: void.
  TYPE *base_type_of(DIE *d) {
    TYPE *named = base_type_named(string_attr(d, TPDW::AT_name));
    if (!named->is_void()) return named;
    static const int signed_kinds[] = {IK_SCHAR, IK_SHORT, IK_INT, IK_LONG, IK_LLONG};
    static const int unsigned_kinds[] = {IK_UCHAR, IK_USHORT, IK_UINT, IK_ULONG, IK_ULLONG};
    const int bits = static_cast<int>(number(d, TPDW::AT_byte_size) * 8);
    auto sized = [&](const int *kinds, size_t n) {
      for (size_t i = 0; i < n; ++i)
        if (pkg_.int_type(kinds[i])->size() == bits) return pkg_.int_type(kinds[i]);
      return pkg_.t_void;
    };
    switch (number(d, TPDW::AT_encoding)) {
      case TPDW::ATE_boolean: return pkg_.int_type(IK_BOOL)->size() == bits ? pkg_.int_type(IK_BOOL) : pkg_.t_void;
      case TPDW::ATE_signed_char:
      case TPDW::ATE_signed: return sized(signed_kinds, std::size(signed_kinds));
      case TPDW::ATE_unsigned_char:
      case TPDW::ATE_unsigned: return sized(unsigned_kinds, std::size(unsigned_kinds));
      case TPDW::ATE_float:
        for (TYPE *t : {pkg_.t_float, pkg_.t_double, pkg_.t_ldouble})
          if (t->size() == bits) return t;
        return pkg_.t_void;
      default: return pkg_.t_void;
    }
  }

  TYPE *base_type_named(const char *name) {
    static const char *const names[] = {
        "bool", "signed char", "unsigned char", "wchar_t", "short", "unsigned short", "int",
        "unsigned int", "long", "unsigned long", "long long", "unsigned long long"};
    if (name == nullptr) return pkg_.t_void;
    std::string n = name;
    for (int k = 0; k <= IK_LAST; ++k)
      if (n == names[k]) return pkg_.int_type(k);
    if (n == "float") return pkg_.t_float;
    if (n == "double") return pkg_.t_double;
    if (n == "long double") return pkg_.t_ldouble;
    return pkg_.t_void;
  }

  // The dimensions are the subrange children; an array without any is one open dimension.
  TYPE *make_array(DIE *d) {
    bool cplusplus = language(d) == TPDW::LANG_CPLUSPLUS;
    TYPE *elem = attr_type(d, TPDW::AT_type);
    std::vector<DIE *> dims;
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c))
      if (m_.tag(c) == TPDW::TAG_subrange_type) dims.push_back(c);
    if (dims.empty()) return pkg_.mk_array_of(elem, cplusplus, 0, false);
    for (size_t k = dims.size(); k-- > 0;) {
      ATTR *ub = m_.find_attr(dims[k], TPDW::AT_upper_bound);
      if (ub != nullptr)
        elem = pkg_.mk_array_of(elem, cplusplus, static_cast<int>(static_cast<uint32_t>(m_.value(ub)) + 1u), true);
      else
        elem = pkg_.mk_array_of(elem, cplusplus, 0, false);
    }
    return elem;
  }

  // The underlying type follows the size: unsigned char up to 8 bits (one byte is no bool),
  // then unsigned short, unsigned int, unsigned long and unsigned long long (also for a wider
  // enumeration, which no integer type holds).
  TYPE *make_enum(DIE *d) {
    std::string name = name_or_fake(d, TPDW::AT_name);
    if (number(d, TPDW::AT_declaration) == 1) return pkg_.mk_enum(name.c_str(), pkg_.t_uint);
    uint32_t bits = number(d, TPDW::AT_byte_size) * 8;
    TYPE *under = bits <= 8    ? pkg_.t_uchar
                  : bits <= 16 ? pkg_.t_ushort
                  : bits <= 32 ? pkg_.t_uint
                  : bits <= 40 ? pkg_.t_ulong
                               : pkg_.t_ullong;
    TYPE *e = pkg_.mk_enum(name.c_str(), under);
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c)) {
      const char *enumerator = string_attr(c, TPDW::AT_name);
      e->add_enumerator(enumerator != nullptr ? enumerator : "",
                        static_cast<int32_t>(number(c, TPDW::AT_const_value)));
    }
    e->set_is_complete(true);
    return e;
  }

  TYPE *make_class(DIE *d) {
    std::string name = name_or_fake(d, TPDW::AT_name);
    int size = static_cast<int>(number(d, TPDW::AT_byte_size) * 8);
    bool declaration = has(d, TPDW::AT_declaration);
    int tag = m_.tag(d);
    TYPE *t = tag == TPDW::TAG_class_type     ? pkg_.mk_class(name.c_str(), size, 0, !declaration)
              : tag == TPDW::TAG_union_type   ? pkg_.mk_union(name.c_str(), size, 0, !declaration)
                                              : pkg_.mk_struct(name.c_str(), size, 0, !declaration);
    // A declaration may hold the declarations of members that its unit defines (compilers write
    // them so where the class's definition is in another unit): those are read, so that the
    // definitions name them; the class stays incomplete.
    std::vector<DIE *> members;
    for (DIE *c = m_.first_child(d); c != nullptr; c = m_.next_sibling(c))
      if (!declaration || is_declared_member(t, c)) members.push_back(c);
    if (declaration && members.empty()) return t;
    type_by_offset[m_.offset(d)] = t;
    ++classes_in_export_;
    for (DIE *c : members) add_member(t, c);
    --classes_in_export_;
    return t;
  }

  // A member function or static data member, which a definition elsewhere may name.
  bool is_declared_member(TYPE *t, DIE *c) {
    return m_.tag(c) == TPDW::TAG_subprogram || (m_.tag(c) == TPDW::TAG_member && is_static_member(t, c));
  }

  // A member without a location is static, except in a union: compilers give the members of a
  // union none, as each lies at offset 0, and one there is static only when it says it is a
  // declaration.
  bool is_static_member(TYPE *t, DIE *c) {
    if (has(c, TPDW::AT_data_member_location)) return false;
    return !t->is_union() || has(c, TPDW::AT_declaration);
  }

  void add_member(TYPE *t, DIE *c) {
    switch (m_.tag(c)) {
      case TPDW::TAG_member: {
        const MEMBER_NAME name = member_name(c, true);
        TYPE *type = attr_type(c, TPDW::AT_type);
        if (is_static_member(t, c)) {
          TP_STATIC_MEMBER *s = t->add_static_member(name.text.c_str(), type, access(c, t));
          s->source_name = name.source;
          pairs_.push_back(TP_MFUNC_PAIR{t, nullptr, t, s});  // its definition names it
          mfunc_by_offset[m_.offset(c)] = &pairs_.back();
          return;
        }
        int32_t bit_offset = static_cast<int32_t>(location(c, TPDW::AT_data_member_location) * 8);
        TP_DATA_MEMBER *m;
        if (has(c, TPDW::AT_bit_offset) || has(c, TPDW::AT_bit_size)) {
          m = t->add_data_member(name.text.c_str(), type, access(c, t),
                                 bit_offset + static_cast<int32_t>(number(c, TPDW::AT_bit_offset)),
                                 true, static_cast<int32_t>(number(c, TPDW::AT_bit_size)));
        } else {
          m = t->add_data_member(name.text.c_str(), type, access(c, t), bit_offset, false, type->size());
        }
        m->source_name = name.source;
        return;
      }
      case TPDW::TAG_inheritance:
        t->add_base_class(attr_type(c, TPDW::AT_type),
                          static_cast<int32_t>(location(c, TPDW::AT_data_member_location)),
                          access(c, t), number(c, TPDW::AT_virtuality) != 0);
        return;
      case TPDW::TAG_friend: t->add_friend(attr_type(c, TPDW::AT_friend)); return;
      case TPDW::TAG_subprogram: {
        const MEMBER_NAME name = member_name(c, false);
        TYPE *ftype = subroutine_type(c, nullptr);
        pkg_.type_frozen(&ftype);
        TP_MEMBER_FUNC *mf = t->add_member_func(name.text.c_str(), ftype, access(c, t));
        mf->source_name = name.source;
        mf->external = flag(c, TPDW::AT_external);
        if (has(c, TPDW::AT_virtuality)) {
          uint32_t v = number(c, TPDW::AT_virtuality);
          mf->vtable_loc = static_cast<int32_t>(location(c, TPDW::AT_vtable_elem_location));
          mf->is_virtual = v == 1 || v == 2;
          mf->pure_virtual = v == 2;
        }
        pairs_.push_back(TP_MFUNC_PAIR{t, mf, t, nullptr});
        mfunc_by_offset[m_.offset(c)] = &pairs_.back();
        return;
      }
      default:
        // Nested types; a child of another kind is no part of the class's type.
        if (m_.is_type_tag(m_.tag(c))) t->add_nested_type(type_at_offset(m_.offset(c)));
        return;
    }
  }

  bool has_record_parameter(TYPE *t) {
    if (!t->is_function()) return false;
    for (TP_PARAM *p = t->params().head; p != nullptr; p = p->next)
      if (p->type->is_csu()) return true;
    return false;
  }

  void check_declaration(DIE *cu, DIE *d, const std::string &file, bool check) {
    int tag = m_.tag(d);
    if (tag != TPDW::TAG_variable && tag != TPDW::TAG_subprogram) return;
    ATTR *spec = m_.find_attr(d, TPDW::AT_specification);
    if (spec == nullptr && number(d, TPDW::AT_external) != 1) return;
    const char *symbol = string_attr(d, TPDW::AT_symbol_name);
    if (symbol == nullptr) return;  // nothing to match it by
    TYPE *type;
    if (tag == TPDW::TAG_subprogram) {
      TYPE *ret = nullptr;
      const TP_MFUNC_PAIR *pair = spec != nullptr && m_.form(spec) == TPDW::FORM_mfunc_ref
                                      ? reinterpret_cast<TP_MFUNC_PAIR *>(m_.value(spec))
                                      : nullptr;
      if (pair != nullptr && pair->mfunc != nullptr) ret = pair->mfunc->type->return_type();
      type = subroutine_type(d, ret);
      pkg_.type_frozen(&type);
    } else {
      ATTR *a = m_.find_attr(d, TPDW::AT_type);
      type = a != nullptr && m_.form(a) == TPDW::FORM_type_ref ? reinterpret_cast<TYPE *>(m_.value(a))
                                                               : pkg_.t_void;
    }
    declarations_.push_back(DECLARATION{cu, d, type, file});
    DECLARATION *n = &declarations_.back();
    auto found = extern_symbols.find(symbol);
    if (found == extern_symbols.end()) {
      extern_symbols[symbol] = n;
      return;
    }
    DECLARATION *p = found->second;
    if (!same_type(n->type, p->type) && check && !is_check_exempt(*n, *p)) report_mismatch(symbol, *n, *p);
    if (flag(d, TPDW::AT_declaration)) {
      m_.remove_child(cu, d);
    } else {
      found->second = n;
      m_.remove_child(p->cu, p->entry);
    }
  }

  void report_mismatch(const char *symbol, const DECLARATION &n, const DECLARATION &p) {
    std::string shown = demangle_symbol(symbol[0] != '\0' ? symbol + 1 : symbol, 1);
    std::string p_type = demangle_symbol(to_text(p.type, false), 1);
    std::string n_type = demangle_symbol(to_text(n.type, false), 1);
    USER_MSG *msg = USER_MSG::get_umsg_obj();
    if (p_type != n_type)
      msg->warning(5,
                   "type mismatch:  symbol %s is declared in %s with type %s but is declared in %s "
                   "with type %s",
                   shown.c_str(), p.file.c_str(), p_type.c_str(), n.file.c_str(), n_type.c_str());
    else
      msg->warning(5, "type mismatch:  declaration for symbol %s in %s conflicts with declaration in %s",
                   shown.c_str(), p.file.c_str(), n.file.c_str());
    for (const DECLARATION *d : {&n, &p}) {
      TYPE *t = d->type;
      if (t->is_function() && t->return_type()->kind() == K_INT && t->return_type()->ekind() == IK_INT &&
          t->params().empty())
        msg->remark("are you missing an extern or #include for %s in %s?", shown.c_str(), d->file.c_str());
    }
  }

  // ---- makers of the import ----

  DIE *import_pointer(TYPE *t) {
    TYPE *target = t->type_pointed_to();
    tp_import_one_type(target);
    DIE *e = m_.new_entry(TPDW::TAG_pointer_type);
    // Only a pointer to void itself has no type: one to a typedef of void names the typedef.
    if (target->kind() != K_VOID) add_type(e, TPDW::AT_type, target);
    m_.add_attribute(e, TPDW::AT_address_class, TPDW::FORM_default, static_cast<uint32_t>(t->size()));
    return e;
  }

  DIE *import_reference(TYPE *t) {
    TYPE *target = t->referred_type();
    tp_import_one_type(target);
    DIE *e = m_.new_entry(TPDW::TAG_reference_type);
    add_type(e, TPDW::AT_type, target);
    m_.add_attribute(e, TPDW::AT_address_class, TPDW::FORM_default, static_cast<uint32_t>(t->size()));
    return e;
  }

  DIE *import_qualified(TYPE *t) {
    static const struct {
      int bit;
      int tag;
    } chain[] = {{TQ_VOLATILE, TPDW::TAG_volatile_type}, {TQ_PACKED, TPDW::TAG_packed_type},
                 {TQ_ONCHIP, TPDW::TAG_onchip_type},     {TQ_RESTRICT, TPDW::TAG_restrict_type},
                 {TQ_IOPORT, TPDW::TAG_ioport_type},     {TQ_CONST, TPDW::TAG_const_type},
                 {TQ_NEAR, TPDW::TAG_near_type},         {TQ_FAR, TPDW::TAG_far_type}};
    TYPE *base = t->qualified_base();
    tp_import_one_type(base);
    int bits = t->qualifiers(true);
    DIE *container = m_.new_entry(TPDW::TAG_root);
    DIE *previous = nullptr;
    for (const auto &link : chain) {
      if (!(bits & link.bit)) continue;
      DIE *e = m_.new_entry(link.tag);
      if (previous != nullptr)
        m_.add_attribute(previous, TPDW::AT_type, TPDW::FORM_die_ref, reinterpret_cast<uintptr_t>(e));
      m_.add_child(container, e);
      previous = e;
    }
    if (previous != nullptr && base->kind() != K_VOID) add_type(previous, TPDW::AT_type, base);
    return container;
  }

  DIE *import_typedef(TYPE *t) {
    TP_TYPEDEF *rec = t->typedef_rec();
    tp_import_one_type(rec->aliased);
    DIE *e = m_.new_entry(TPDW::TAG_typedef);
    add_string(e, TPDW::AT_name, rec->name);
    add_type(e, TPDW::AT_type, rec->aliased);
    add_language(e, t);
    return e;
  }

  DIE *import_array(TYPE *t) {
    TYPE *elem = t;
    while (elem->is_array()) elem = elem->elem_type();
    tp_import_one_type(elem);
    DIE *e = m_.new_entry(TPDW::TAG_array_type);
    add_type(e, TPDW::AT_type, elem);
    if (t->is_complete())
      m_.add_attribute(e, TPDW::AT_byte_size, TPDW::FORM_default, static_cast<uint32_t>(t->size() / 8));
    add_language(e, t);
    for (TYPE *level = t; level->is_array(); level = level->elem_type()) {
      DIE *dim = m_.new_entry(TPDW::TAG_subrange_type);
      int count = level->array_count();
      if (count > 0)
        m_.add_attribute(dim, TPDW::AT_upper_bound, TPDW::FORM_default, static_cast<uint32_t>(count - 1));
      m_.add_child(e, dim);
    }
    return e;
  }

  DIE *import_ptr_to_member(TYPE *t) {
    TYPE *cls = t->member_class();
    TYPE *member = t->type_pointed_to();
    tp_import_one_type(cls);
    tp_import_one_type(member);
    DIE *e = m_.new_entry(TPDW::TAG_ptr_to_member_type);
    add_type(e, TPDW::AT_containing_type, cls);
    add_type(e, TPDW::AT_type, member);
    return e;
  }

  void add_params(DIE *e, TYPE *f) {
    for (TP_PARAM *p = f->params().head; p != nullptr; p = p->next) {
      tp_import_one_type(p->type);
      DIE *param = m_.new_entry(TPDW::TAG_formal_parameter);
      add_type(param, TPDW::AT_type, p->type);
      m_.add_child(e, param);
    }
    if (f->ellipsis()) m_.add_child(e, m_.new_entry(TPDW::TAG_unspecified_parameters));
  }

  DIE *import_function(TYPE *t) {
    TYPE *ret = t->return_type();
    tp_import_one_type(ret);
    DIE *e = m_.new_entry(TPDW::TAG_subroutine_type);
    if (ret->kind() != K_VOID) add_type(e, TPDW::AT_type, ret);
    if (t->prototyped()) m_.add_attribute(e, TPDW::AT_prototyped, TPDW::FORM_flag, 1);
    add_params(e, t);
    add_language(e, t);
    return e;
  }

  DIE *import_enum(TYPE *t) {
    TP_ENUM *rec = t->enum_rec();
    DIE *e = m_.new_entry(TPDW::TAG_enumeration_type);
    if (!tp_is_fake_name(rec->name.c_str())) add_string(e, TPDW::AT_name, rec->name);
    if (!rec->complete) {
      m_.add_attribute(e, TPDW::AT_declaration, TPDW::FORM_default, 1);
      return e;
    }
    m_.add_attribute(e, TPDW::AT_byte_size, TPDW::FORM_default, static_cast<uint32_t>(t->size() / 8));
    for (TP_ENUMERATOR *en = rec->enumerators.head; en != nullptr; en = en->next) {
      DIE *c = m_.new_entry(TPDW::TAG_enumerator);
      add_string(c, TPDW::AT_name, en->name);
      m_.add_attribute(c, TPDW::AT_const_value, TPDW::FORM_default, static_cast<uint32_t>(en->value));
      m_.add_child(e, c);
    }
    return e;
  }

  DIE *import_class(TYPE *t) {
    static const int tags[] = {TPDW::TAG_class_type, TPDW::TAG_structure_type, TPDW::TAG_union_type};
    TP_CLASS *rec = t->class_rec();
    DIE *e = m_.new_entry(tags[t->kind() - K_CLASS]);
    bool named = !tp_is_fake_name(rec->name.c_str());
    if (named) add_string(e, TPDW::AT_name, rec->name);
    if (!rec->complete) {
      // With the declarations of the members its unit defines, if it was read with any.
      m_.add_attribute(e, TPDW::AT_declaration, TPDW::FORM_default, 1);
      import_static_members(e, rec);
      import_member_functions(e, rec);
      return e;
    }
    m_.add_attribute(e, TPDW::AT_byte_size, TPDW::FORM_default, static_cast<uint32_t>(t->size() / 8));
    for (TP_BASE_CLASS *b = rec->bases.head; b != nullptr; b = b->next) {
      tp_import_one_type(b->type);
      DIE *c = new_member_entry(e, TPDW::TAG_inheritance);
      add_type(c, TPDW::AT_type, b->type);
      add_access(c, b->access);
      m_.add_attribute(c, TPDW::AT_virtuality, TPDW::FORM_default, b->is_virtual ? 1 : 0);
      add_location(c, TPDW::AT_data_member_location, TPDW::OP_plus_uconst, static_cast<uint32_t>(b->offset));
    }
    for (TP_DATA_MEMBER *m = rec->members.head; m != nullptr; m = m->next) {
      tp_import_one_type(m->type);
      DIE *c = new_member_entry(e, TPDW::TAG_member);
      add_names(c, m->name, m->source_name, false);
      add_type(c, TPDW::AT_type, m->type);
      uint32_t byte_offset = static_cast<uint32_t>(m->bit_offset) / 8;
      if (m->is_bitfield) {
        int width = m->type->size();
        int within = width > 0 ? m->bit_offset % width : m->bit_offset % 8;
        m_.add_attribute(c, TPDW::AT_bit_offset, TPDW::FORM_default, static_cast<uint32_t>(within));
        m_.add_attribute(c, TPDW::AT_bit_size, TPDW::FORM_default, static_cast<uint32_t>(m->bit_size));
        byte_offset = static_cast<uint32_t>(m->bit_offset - within) / 8;
      }
      add_location(c, TPDW::AT_data_member_location, TPDW::OP_plus_uconst, byte_offset);
      add_access(c, m->access);
    }
    import_static_members(e, rec);
    import_member_functions(e, rec);
    for (TP_TYPE_ENTRY *f = rec->friends.head; f != nullptr; f = f->next) {
      tp_import_one_type(f->type);
      DIE *c = new_member_entry(e, TPDW::TAG_friend);
      add_type(c, TPDW::AT_friend, f->type);
    }
    return e;
  }

  void import_static_members(DIE *e, TP_CLASS *rec) {
    for (TP_STATIC_MEMBER *s = rec->statics.head; s != nullptr; s = s->next) {
      tp_import_one_type(s->type);
      DIE *c = new_member_entry(e, TPDW::TAG_member);
      if (add_names(c, s->name, s->source_name, false)) {
        m_.add_attribute(c, TPDW::AT_declaration, TPDW::FORM_default, 1);
        m_.add_attribute(c, TPDW::AT_external, TPDW::FORM_default, 1);
      }
      add_type(c, TPDW::AT_type, s->type);
      add_access(c, s->access);
      entry_by_member[s] = c;
    }
  }

  void import_member_functions(DIE *e, TP_CLASS *rec) {
    for (TP_MEMBER_FUNC *f = rec->mfuncs.head; f != nullptr; f = f->next) {
      TYPE *ret = f->type->return_type();
      tp_import_one_type(ret);
      DIE *c = new_member_entry(e, TPDW::TAG_subprogram);
      add_names(c, f->name, f->source_name, true);
      m_.add_attribute(c, TPDW::AT_declaration, TPDW::FORM_default, 1);
      // Said, as for function types: the class may be written into a unit of C.
      if (f->type->prototyped()) m_.add_attribute(c, TPDW::AT_prototyped, TPDW::FORM_flag, 1);
      if (f->pure_virtual || f->is_virtual) {
        m_.add_attribute(c, TPDW::AT_virtuality, TPDW::FORM_default, f->pure_virtual ? 2 : 1);
        add_location(c, TPDW::AT_vtable_elem_location, TPDW::OP_constu, static_cast<uint32_t>(f->vtable_loc));
      }
      add_access(c, f->access);
      if (f->external) m_.add_attribute(c, TPDW::AT_external, TPDW::FORM_default, 1);
      if (ret->kind() != K_VOID) add_type(c, TPDW::AT_type, ret);
      add_params(c, f->type);
      if (!f->source_name) entry_by_mfunc_name[f->name] = c;  // definitions name it by its symbol
      entry_by_mfunc[f] = c;  // or, without one, by its record
    }
  }

  DIE *new_member_entry(DIE *parent, int tag) {
    DIE *c = m_.new_entry(tag);
    m_.add_child(parent, c);
    return c;
  }
  void add_access(DIE *c, int access_value) {
    m_.add_attribute(c, TPDW::AT_accessibility, TPDW::FORM_default, static_cast<uint32_t>(access_value + 1));
  }
  // A symbol name as DW_AT_name (display form) and DW_AT_symbol_name, a generated one as neither
  // unless `always`; a name the source gave (`source`) as DW_AT_name as it stands. Answers
  // whether the names were written.
  bool add_names(DIE *c, const std::string &name, bool source, bool always) {
    if (source) {
      add_string(c, TPDW::AT_name, name);
      return true;
    }
    if (!always && tp_is_fake_name(name.c_str())) return false;
    add_string(c, TPDW::AT_name, m_.simple_name(name.c_str()));
    add_string(c, TPDW::AT_symbol_name, name);
    return true;
  }

  MODEL &m_;
  TYPE_PKG &pkg_;
  // The entries being exported, each with the number of classes whose members were being read
  // when its export began.
  std::unordered_map<uint32_t, unsigned> in_export_;
  unsigned classes_in_export_ = 0;
  std::deque<TP_MFUNC_PAIR> pairs_;
  bool cplusplus_unit_ = false;  // the unit being exported or checked is one of C++
  std::deque<DECLARATION> declarations_;
  DIE *import_parent_ = nullptr;
};

}  // namespace VARNEL
