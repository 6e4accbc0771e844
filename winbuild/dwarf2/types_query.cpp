// The read side of the type package: guarded accessors, queries through typedefs, qualifiers
// and arrays, and the declarator printer.

#include <cstdio>
#include <string>
#include <vector>

#include "winbuild/dwarf2/types_pkg.h"

namespace VARNEL {

// ---- guarded accessors ----

TYPE *TYPE::get(int kind) {
  // Tests the type's own kind, so a typedef of an int fails get(K_INT) while getr(K_INT) asks the
  // representative instead. Accessors read the union u through these checks, because only the kind
  // tells which union member is valid.
  if (kind_m != kind) tp_internal_error("Bad kind:  TYPE::get()");
  return this;
}

TYPE *TYPE::getr(int kind) {
  if (rep_m->kind_m != kind) tp_internal_error("Bad kind:  TYPE::getr()");
  return rep_m;
}

TYPE *TYPE::get_csu() {
  if (kind_m < K_CLASS || kind_m > K_UNION) tp_internal_error("Bad kind:  TYPE::get_csu()");
  return this;
}

TYPE *TYPE::getr_csu() {
  if (!is_csu()) tp_internal_error("Bad kind:  TYPE::getr_csu()");
  return rep_m;
}

void TYPE::getd(int kind) {
  // Looks through typedefs but stops at a qualifier, so a const int fails getd(K_INT). There is no
  // result: returning at all means the check passed.
  if (strip_typedefs()->kind_m != kind) tp_internal_error("Bad kind:  TYPE::getd()");
}

TYPE *TYPE::type_pointed_to() {
  // References are refused here; referred_type() serves them. For a pointer to member the result
  // is the member's type, and the class comes from member_class().
  if (rep_m->kind_m != K_POINTER && rep_m->kind_m != K_PTR_TO_MEMBER)
    tp_internal_error("Bad kind:  TYPE::type_pointed_to");
  return rep_m->u.type;
}

TYPE *TYPE::underlying_type() {
  if (rep_m->kind_m == K_FIXED) return rep_m->u.type;
  if (rep_m->kind_m == K_ENUM) return rep_m->u.en->underlying;
  tp_internal_error("Bad kind:  TYPE::underlying_type");
}

const char *TYPE::name() {
  // Only qualifiers are removed, not typedefs, so a const-qualified typedef T answers "T" and not
  // the name of what it aliases. The returned pointer refers into the record's string and lasts
  // only while that string is unchanged. Kinds without a name end the program, so callers must
  // check the kind first.
  TYPE *t = strip_qualifiers();
  switch (t->kind_m) {
    case K_TYPEDEF: return t->u.td->name.c_str();
    case K_ENUM: return t->u.en->name.c_str();
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: return t->u.cls->name.c_str();
    default: tp_internal_error("Bad kind:  TYPE::name");
  }
}

uint8_t TYPE::record_flag() const {
  switch (kind_m) {
    case K_TYPEDEF: return u.td->flag;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: return u.cls->flag;
    default: return 0;
  }
}

// ---- queries ----

bool TYPE::is_scalar() const {
  switch (rep_m->kind_m) {
    case K_INT:
    case K_FLTPT:
    case K_FIXED:
    case K_POINTER:
    case K_REFERENCE:
    case K_PTR_TO_MEMBER:
    case K_ENUM: return true;
    default: return false;
  }
}

TYPE *TYPE::strip_typedefs() {
  // Stops at the first qualified type, even if another typedef lies beneath it; strip_qualifiers
  // is the mirror image and stops at a typedef. Code that must see through both has to alternate
  // them, as qualifiers() does by recursion.
  TYPE *t = this;
  while (t->kind_m == K_TYPEDEF) t = t->u.td->aliased;
  return t;
}

TYPE *TYPE::strip_qualifiers() {
  TYPE *t = this;
  while (t->kind_m == K_QUALIFIED) t = t->u.type;
  return t;
}

int TYPE::qualifiers(bool through_arrays) {
  // Collects the bits of every qualifier layer. For a const-qualified T, where T is a typedef of
  // volatile int, the outer layer gives 0x01, the recursion strips T and gives 0x02, and the
  // result is 0x03.
  TYPE *t = strip_typedefs();
  if (through_arrays) {
    while (t->kind_m == K_ARRAY) t = t->elem_type()->strip_typedefs();
  }
  if (t->kind_m != K_QUALIFIED) return 0;
  return t->x.quals | t->u.type->qualifiers(through_arrays);
}

bool TYPE::is_qualified() {
  // Finds the first layer that is neither typedef nor array; it is the presence of a qualified
  // type that counts, not its bits.
  TYPE *t = strip_typedefs();
  while (t->kind_m == K_ARRAY) t = t->elem_type()->strip_typedefs();
  return t->kind_m == K_QUALIFIED;
}

bool TYPE::is_complete() {
  switch (rep_m->kind_m) {
    case K_ARRAY: return rep_m->u.arr->complete;
    case K_ENUM: return rep_m->u.en->complete;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: return rep_m->u.cls->complete;
    // Everything without a completeness flag counts as complete, void included.
    default: return true;
  }
}

bool TYPE::is_bool() {
  // Accepts both the bool kind and any integer carrying the boolean flag, whereas
  // is_boolean_flagged() accepts the flag alone.
  return rep_m->kind_m == K_INT && (rep_m->u.ikind == IK_BOOL || rep_m->x.i.boolean != 0);
}

bool TYPE::is_boolean_flagged() {
  TYPE *t = strip_typedefs();
  return t->kind_m == K_INT && t->x.i.boolean != 0;
}

namespace {

// The integer kind after replacing an enumeration by its underlying type, or -1.
int integer_kind_of(TYPE *t) {
  if (t->is_enum()) t = t->underlying_type();
  // The -1 makes is_signed() and is_unsigned() answer false, but makes rank() end the program.
  if (!t->is_integer()) return -1;
  return t->rep()->u.ikind;
}

}  // namespace

bool TYPE::is_signed() {
  if (is_fltpt()) return true;
  // IK_BOOL and IK_WCHAR appear neither here nor in is_unsigned(), so for them both answers are
  // false; one answer must not be taken as the negation of the other.
  switch (integer_kind_of(this)) {
    case IK_SCHAR:
    case IK_SHORT:
    case IK_INT:
    case IK_LONG:
    case IK_LLONG: return true;
    default: return false;
  }
}

bool TYPE::is_unsigned() {
  switch (integer_kind_of(this)) {
    case IK_UCHAR:
    case IK_USHORT:
    case IK_UINT:
    case IK_ULONG:
    case IK_ULLONG: return true;
    default: return false;
  }
}

int TYPE::rank() {
  // Indexed by INT_KIND, so it must follow that enum's order. Signed and unsigned variants share a
  // rank: IK_INT (6) and IK_UINT (7) both give 3.
  static const int ranks[IK_LAST + 1] = {0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
  int k = integer_kind_of(this);
  if (k < 0 || k > IK_LAST) tp_internal_error("Bad type: TYPE::rank()");
  return ranks[k];
}

int TYPE::ekind() {
  TYPE *r = rep_m;
  switch (r->kind_m) {
    case K_INT:
      if (r->u.ikind < 0 || r->u.ikind > IK_LAST) tp_internal_error("Bad kind: TYPE::ekind()");
      return r->u.ikind;
    case K_FLTPT:
      if (r->u.fkind < 0 || r->u.fkind > FK_LAST) tp_internal_error("Bad fkind: TYPE::ekind()");
      // Relies on FLT_KIND and the EK_ floating kinds having the same order: FK_LDOUBLE is 2, and
      // 12 + 2 is EK_LDOUBLE.
      return EK_FLOAT + r->u.fkind;
    case K_FIXED: return EK_FIXED;
    case K_POINTER: return EK_POINTER;
    case K_REFERENCE: return EK_REFERENCE;
    case K_ARRAY: return EK_ARRAY;
    case K_PTR_TO_MEMBER: return EK_PTR_TO_MEMBER;
    case K_FUNCTION: return EK_FUNCTION;
    case K_ENUM: return EK_ENUM;
    case K_CLASS: return EK_CLASS;
    case K_STRUCT: return EK_STRUCT;
    case K_UNION: return EK_UNION;
    case K_VOID: return EK_VOID;
    default: tp_internal_error("unhandled type kind: TYPE::ekind()");
  }
}

TYPE *TYPE::elem_type() {
  if (rep_m->kind_m != K_ARRAY) tp_internal_error("Bad kind:  TYPE::elem_type()");
  if (pkg_m == nullptr) tp_internal_error("orphan type:  TYPE::elem_type()");
  // A qualifier on an array belongs to its elements, so it is moved down: for a const-qualified
  // typedef of int[3] the element is const int. The call must pass false, since qualifiers(true)
  // would come back into elem_type() without end.
  TYPE *elem = rep_m->u.arr->elem;
  return pkg_m->mk_qualified(elem, qualifiers(false), elem->size(), elem->align());
}

TYPE *TYPE::type_qualified() {
  if (!is_qualified()) tp_internal_error("bad type:  TYPE::type_qualified()");
  // An array's qualifiers may sit on its elements, so removing a layer is not enough and the array
  // is rebuilt without them. unqualify() calls back here only with a non-array type, which ends
  // the mutual recursion.
  if (is_array()) {
    if (pkg_m == nullptr) tp_internal_error("orphan type:  TYPE::type_qualified()");
    return pkg_m->unqualify(this, qualifiers(true));
  }
  // Only the outermost layer is peeled off at first, which keeps a typedef beneath it:
  // const-qualified T with T an alias of int gives T, not int.
  TYPE *t;
  if (kind_m == K_QUALIFIED)
    t = u.type;
  else if (kind_m == K_TYPEDEF)
    t = u.td->aliased;
  else
    tp_internal_error("bad type:  TYPE::type_qualified()");
  while (t->is_qualified()) t = t->rep();
  return t;
}

TYPE *TYPE::canonical() {
  // Merges can chain, so the links are followed to the last type; they must never form a cycle.
  TYPE *t = this;
  while (t->merged_into_m != nullptr) t = t->merged_into_m;
  return t;
}

TP_DATA_MEMBER *TYPE::find_member(const char *member_name) {
  // Searches the class's own members only, not its bases, and returns the first match, still owned
  // by the class record. A type that is no class, struct or union ends the program, and the name
  // must not be null.
  for (TP_DATA_MEMBER *m = data_members().head; m != nullptr; m = m->next)
    if (m->name == member_name) return m;
  return nullptr;
}

// ---- queries of the package ----

TYPE *TYPE_PKG::base_type(TYPE *t) {
  switch (t->kind()) {
    case K_VOID:
    case K_INT:
    case K_FLTPT:
    case K_FIXED:
    case K_ENUM:
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: return tp_root();
    case K_POINTER:
    case K_PTR_TO_MEMBER: return t->rep()->u.type;
    case K_REFERENCE: return t->u.type;
    case K_QUALIFIED: return t->u.type;
    case K_TYPEDEF: return t->u.td->aliased;
    // Goes through the element maker, so this query can create a type and needs an array that has
    // a package.
    case K_ARRAY: return t->elem_type();
    case K_FUNCTION: return t->u.fn->ret;
    default: tp_internal_error("bad kind:  TYPE_PKG::base_type()");
  }
}

TYPE *TYPE_PKG::unqualify(TYPE *t, int bits) {
  // All qualifiers are taken off and those not in bits are put back: 0x03 with bits 0x01 leaves
  // 0x02. The type must be qualified, because type_qualified() ends the program otherwise.
  int remaining = t->qualifiers(true) & ~bits;
  if (!t->is_array()) return mk_qualified(t->type_qualified(), remaining);
  TYPE *inner = t;
  while (inner->is_array()) inner = inner->elem_type();
  return replace_array_elem(t, inner, mk_qualified(inner->type_qualified(), remaining));
}

TYPE *TYPE_PKG::replace_array_elem(TYPE *array, TYPE *old_elem, TYPE *new_elem) {
  // Descends to old_elem, then rebuilds each array level on the way back. Replacing const int by
  // int in const int[2][3] makes int[3] first and int[2][3] from it. Sizes are copied from the old
  // levels, so both elements must have the same size.
  if (exact_types(array, old_elem)) return new_elem;
  if (!array->is_array()) tp_internal_error("replace_array_elem:  can't find element");
  TYPE *elem = replace_array_elem(array->elem_type(), old_elem, new_elem);
  TP_ARRAY *rec = array->rep()->u.arr;
  return mk_array(elem, new_elem->cplusplus(), rec->count, array->size(), array->align(),
                  rec->complete);
}

// ---- printing ----

namespace {

std::string number(int value, const char *format = "%d") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Classes whose members are being printed, so a class that contains itself prints its
// members once.
std::vector<TYPE *> &classes_in_print() {
  // One list serves all nested print() calls, since they have no parameter to carry it; each push
  // there is paired with a pop.
  static std::vector<TYPE *> open;
  return open;
}

std::string text_of(TYPE *t, bool expand, bool xml) {
  std::string prefix, suffix;
  t->print(prefix, suffix, expand, xml);
  // Names are printed with a trailing space to separate a following declarator; at the end it is
  // surplus, so "int " and "[3]" join as "int[3]".
  if (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  return prefix + suffix;
}

bool array_or_function(TYPE *t) { return t->is_array() || t->is_function(); }

}  // namespace

void TYPE::print(std::string &prefix, std::string &suffix, bool expand, bool xml) {
  static const char *const int_names[IK_LAST + 1] = {
      "bool ", "char ", "unsigned char ", "wchar_t ", "short ", "unsigned short ", "int ",
      "unsigned ", "long ", "unsigned long ", "long long ", "unsigned long long "};
  static const char *const flt_names[FK_LAST + 1] = {"float ", "double ", "long double "};
  // The strings are cleared on entry, so a nested call can reuse the caller's pair, but anything
  // to be kept must be added after that call.
  prefix.clear();
  suffix.clear();
  switch (kind_m) {
    case K_VOID: prefix = "void "; break;
    case K_INT:
      if (u.ikind < 0 || u.ikind > IK_LAST) tp_internal_error("Bad kind: TYPE::print()");
      prefix = int_names[u.ikind];
      break;
    case K_FLTPT:
      if (u.fkind < 0 || u.fkind > FK_LAST) tp_internal_error("Bad fkind: TYPE::print()");
      prefix = flt_names[u.fkind];
      break;
    case K_FIXED:
      u.type->print(prefix, suffix, expand, xml);
      suffix += " [FxtPt:" + number(x.fraction_bits) + "] ";
      break;
    case K_POINTER:
    case K_REFERENCE: {
      TYPE *target = u.type;
      // Turning expansion off prints a pointed-to class by name only, which also ends the
      // recursion for a class that points to itself.
      target->print(prefix, suffix, false, false);
      std::string mark = "*";
      if (kind_m == K_REFERENCE) mark = xml ? number('&', "&#x%x;") : "&";
      // Parentheses keep the mark bound before the suffix: a pointer to int[3] turns "int " and
      // "[3]" into "int (*" and ")[3]".
      if (array_or_function(target)) {
        prefix += "(" + mark;
        suffix = ")" + suffix;
      } else {
        prefix += mark;
      }
      break;
    }
    case K_QUALIFIED: {
      static const struct {
        uint8_t bit;
        const char *text;
      } quals[] = {{TQ_CONST, "const "},    {TQ_VOLATILE, "volatile "}, {TQ_PACKED, "packed "},
                   {TQ_NEAR, "near "},      {TQ_FAR, "far "},           {TQ_RESTRICT, "restrict "},
                   {TQ_IOPORT, "ioport "},  {TQ_ONCHIP, "onchip "}};
      std::string q;
      for (const auto &entry : quals)
        if (x.quals & entry.bit) q += entry.text;
      TYPE *base = strip_qualifiers();
      base->print(prefix, suffix, expand, xml);
      // Qualifiers go before a named type, as in "const int", but after the mark of a pointer, as
      // in "int * const".
      switch (base->kind_m) {
        case K_VOID:
        case K_INT:
        case K_FLTPT:
        case K_ENUM:
        case K_CLASS:
        case K_STRUCT:
        case K_UNION:
        case K_TYPEDEF: prefix = q + prefix; break;
        default: prefix += " " + q; break;
      }
      break;
    }
    case K_TYPEDEF:
      if (expand) {
        u.td->aliased->print(prefix, suffix, expand, xml);
        // The expansion must be saved in the suffix before the prefix is replaced by the name: a
        // typedef T of int reads "T[int ]".
        suffix = "[" + prefix + suffix + "]";
      }
      prefix = u.td->name + " ";
      break;
    case K_ARRAY: {
      elem_type()->print(prefix, suffix, expand, xml);
      std::string bound = u.arr->complete ? number(u.arr->count) : "";
      // The outer bound goes in front of the element's suffix, so two elements of int[3] read
      // "int[2][3]". An incomplete array shows "[]".
      suffix = "[" + bound + "]" + suffix;
      break;
    }
    case K_PTR_TO_MEMBER: {
      std::string cls = text_of(x.cls, false, xml);
      u.type->print(prefix, suffix, expand, xml);
      if (array_or_function(u.type)) {
        prefix += "(" + cls + "::*";
        suffix = ")" + suffix;
      } else {
        prefix += cls + "::*";
      }
      break;
    }
    case K_FUNCTION: {
      u.fn->ret->print(prefix, suffix, expand, xml);
      std::string list = "(";
      // Without expansion the parentheses stay empty even when the function has parameters.
      if (expand) {
        for (TP_PARAM *p = u.fn->params.head; p != nullptr; p = p->next) {
          if (p != u.fn->params.head) list += ", ";
          list += text_of(p->type, expand, xml);
        }
      }
      list += ")";
      suffix = list + suffix;
      break;
    }
    case K_ENUM:
      prefix = "enum " + u.en->name + " ";
      if (expand) {
        for (TP_ENUMERATOR *e = u.en->enumerators.head; e != nullptr; e = e->next)
          prefix += "\n    " + e->name + " = " + number(e->value);
      }
      break;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: {
      static const char *const keys[] = {"class ", "struct ", "union "};
      prefix = keys[kind_m - K_CLASS] + u.cls->name + " ";
      std::vector<TYPE *> &open = classes_in_print();
      bool already_open = false;
      for (TYPE *c : open) already_open = already_open || c == this;
      // A class met again inside its own members prints just its keyword and name.
      if (expand && !already_open) {
        open.push_back(this);
        for (TP_DATA_MEMBER *m = u.cls->members.head; m != nullptr; m = m->next) {
          prefix += "\n   " + m->name;
          // The test guards the unsigned subtraction, which would wrap to a huge count for names
          // longer than 16 characters.
          if (m->name.size() < 16) prefix.append(16 - m->name.size(), ' ');
          prefix += number(m->bit_offset, "off:%3d ");
          if (m->is_bitfield) prefix += number(m->bit_size, "bitfld(%2d) ");
          prefix += " (" + text_of(m->type, expand, xml) + ")";
        }
        open.pop_back();
      }
      break;
    }
    default: tp_internal_error("bad type kind: TYPE::print()");
  }
}

const char *to_text(TYPE *t, bool expand, bool xml) {
  static std::string result;
  result = text_of(t, expand, xml);
  return result.c_str();
}

// With a single flag, that flag is xml, not expand.
const char *to_text(TYPE *t, bool xml) { return to_text(t, false, xml); }

void list_derived(TYPE *t) {
  // Each text is printed before the next to_text() call overwrites the shared buffer.
  for (TYPE *d = t->derived(); d != nullptr; d = d->next_derived())
    std::printf("%d:%s\n", static_cast<int>(d->id()), to_text(d, false, false));
}

}  // namespace VARNEL
