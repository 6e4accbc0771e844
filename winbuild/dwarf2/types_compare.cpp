// Type comparison: strict identity (registration), sameness across compile units with
// merging, C/C++ compatibility and equal machine layout.

#include <cstdint>
#include <utility>
#include <vector>

#include "winbuild/dwarf2/types_pkg.h"

namespace VARNEL {

namespace {

// Gives every deep comparison of two classes its own mark (never 0).
uint32_t compare_counter = 0;

// Marks are handed out in sequence, skipping 0, which class_rule() reads as "not being compared",
// and -1. After 0xFFFFFFFE the next increment would read as -1, so counting restarts at 1. The
// counter is unsigned so that its wrap is well defined.
int32_t next_compare_mark() {
  ++compare_counter;
  if (static_cast<int32_t>(compare_counter) == 0 || static_cast<int32_t>(compare_counter) == -1)
    compare_counter = 1;
  return static_cast<int32_t>(compare_counter);
}

// One fake name is enough to make a name mismatch meaningless. enum_rule() and class_rule() then
// decide by content, and class_rule() refuses the pair if there is no content to compare.
bool either_fake(const std::string &a, const std::string &b) {
  return tp_is_fake_name(a.c_str()) || tp_is_fake_name(b.c_str());
}

// exact_types() asks for the same order, enum_rule() accepts any. {A=1, B=2} against {B=2, A=1}
// fails the first and passes the second.
bool same_enumerators(TYPE *x, TYPE *y, bool any_order) {
  TP_LIST<TP_ENUMERATOR> &ex = x->enumerators();
  TP_LIST<TP_ENUMERATOR> &ey = y->enumerators();
  if (ex.count() != ey.count()) return false;
  if (!any_order) {
    // Testing only a for the end is enough because the counts were found equal above.
    for (TP_ENUMERATOR *a = ex.head, *b = ey.head; a != nullptr; a = a->next, b = b->next)
      if (a->value != b->value || a->name != b->name) return false;
    return true;
  }
  // Looks up each enumerator of x in y. With equal counts and distinct names inside an enum, one
  // direction settles both.
  for (TP_ENUMERATOR *a = ex.head; a != nullptr; a = a->next) {
    bool found = false;
    for (TP_ENUMERATOR *b = ey.head; b != nullptr && !found; b = b->next)
      found = a->name == b->name && a->value == b->value;
    if (!found) return false;
  }
  return true;
}

// Walks two lists in step: equal lengths and `match` on every pair.
template <class E, class MATCH>
bool lists_match(const TP_LIST<E> &a, const TP_LIST<E> &b, MATCH match) {
  // Pairs are visited strictly from the head, and the first mismatch ends the walk.
  // function_rule() relies on this order to recognise the first parameter.
  const E *x = a.head;
  const E *y = b.head;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next)
    if (!match(x, y)) return false;
  // Lists of 2 and 3 entries leave y on the third entry, so the result is false.
  return x == nullptr && y == nullptr;
}

bool is_cplusplus(TYPE *a, TYPE *b) { return a->cplusplus() || b->cplusplus(); }

}  // namespace

// Different kinds agree only for class against struct. A union matches only a union, and a typedef
// or qualified type never matches another kind here, so callers that want to look through one must
// do so beforehand.
bool kinds_compatible(TYPE *a, TYPE *b) {
  if (a->kind() == b->kind()) return true;
  if (a->is_typedef() || a->is_qualified_kind() || b->is_typedef() || b->is_qualified_kind())
    return false;
  return a->is_csu() && b->is_csu() && a->is_union() == b->is_union();
}

// Expects kinds_compatible() to have passed, since it mostly inspects a. An incomplete array or
// class has no final size yet, so it is let through whatever the other side measures.
bool sizes_compatible(TYPE *a, TYPE *b) {
  if (a->is_typedef() || a->is_qualified_kind()) return true;
  if ((a->is_array() || a->is_csu()) && (!a->is_complete() || !b->is_complete())) return true;
  return a->size() == b->size() && a->align() == b->align();
}

// ---- exact_types ----

bool exact_types(TYPE *a, TYPE *b) {
  // Repeated at the pointer case below, because continuing the loop does not pass through this
  // line again.
  if (a->frozen() != b->frozen()) return false;
  for (;;) {
    // Identity is the only way two classes can be equal here, as the class case further down
    // returns false. That also keeps the comparison from running round a class that refers to
    // itself.
    if (a == b) return true;
    if (a->kind() != b->kind() || a->size() != b->size() || a->align() != b->align() ||
        a->cplusplus() != b->cplusplus())
      return false;
    switch (a->kind()) {
      case K_VOID: return true;
      case K_INT:
        return a->u.ikind == b->u.ikind && a->x.i.predefined == b->x.i.predefined &&
               a->is_bool() == b->is_bool() && a->is_boolean_flagged() == b->is_boolean_flagged();
      case K_FLTPT: return a->u.fkind == b->u.fkind;
      case K_FIXED:
        return exact_types(a->u.type, b->u.type) && a->x.fraction_bits == b->x.fraction_bits;
      case K_POINTER:
      case K_REFERENCE:
        // Follows the pointer chain by looping, so long chains do not deepen the call stack.
        a = a->u.type;
        b = b->u.type;
        if (a->frozen() != b->frozen()) return false;
        continue;
      case K_QUALIFIED:
        return a->x.quals == b->x.quals &&
               exact_types(a->u.type->strip_qualifiers(), b->u.type->strip_qualifiers());
      case K_TYPEDEF:
        return a->u.td->name == b->u.td->name && a->u.td->flag == b->u.td->flag &&
               exact_types(a->u.td->aliased, b->u.td->aliased);
      case K_ARRAY:
        return a->u.arr->complete == b->u.arr->complete && a->u.arr->count == b->u.arr->count &&
               exact_types(a->elem_type(), b->elem_type());
      case K_PTR_TO_MEMBER:
        return exact_types(a->u.type, b->u.type) && exact_types(a->x.cls, b->x.cls);
      case K_FUNCTION: {
        TP_FUNCTION *fa = a->u.fn;
        TP_FUNCTION *fb = b->u.fn;
        if (fa->func_flags != fb->func_flags || fa->ellipsis != fb->ellipsis ||
            fa->prototyped != fb->prototyped || !exact_types(fa->ret, fb->ret))
          return false;
        return lists_match(fa->params, fb->params, [](const TP_PARAM *p, const TP_PARAM *q) {
          return p->by_ref == q->by_ref && exact_types(p->type, q->type);
        });
      }
      case K_ENUM:
        // Stricter than enum_rule(): fake names get no exception, the underlying type counts, and
        // so does the order of enumerators.
        return a->u.en->name == b->u.en->name &&
               exact_types(a->u.en->underlying, b->u.en->underlying) &&
               same_enumerators(a, b, false);
      case K_CLASS:
      case K_STRUCT:
      case K_UNION: return false;
      default: tp_internal_error("unhandled type kind: exact_types()");
    }
  }
}

// ---- merge_into and same_type ----

void merge_into(TYPE *newer, TYPE *older) {
  // The first test prevents a cycle of merge links, the second lets links run only from a later
  // epoch to an earlier one. Types of equal epoch are therefore never merged.
  if (older->canonical() == newer || older->epoch() >= newer->epoch()) return;
  // Two needed types must each keep their own id. Otherwise the needed one's id wins, or the older
  // one's if neither is needed, and both end up sharing it.
  if (newer->needed() && older->needed()) return;
  if (newer->needed())
    older->set_id(newer->id());
  else
    newer->set_id(older->id());
  newer->set_merged_into(older);
}

namespace {

// Returns true even if merge_into() declined, so it can close an && chain. It must stay last, so
// that nothing is linked before every other test has passed.
bool merged(TYPE *x, TYPE *y) {
  merge_into(x, y);
  return true;
}

// At least one side is a typedef. If only one is, its aliased type is compared with the other
// side, so an alias of int is the same as int itself.
bool typedef_rule(TYPE *x, TYPE *y) {
  if (!y->is_typedef()) return same_type(x->u.td->aliased, y);
  if (!x->is_typedef()) return same_type(x, y->u.td->aliased);
  // Names must agree only within one language; between C and C++ two different names may stand for
  // the same type.
  if (x->cplusplus() == y->cplusplus() && x->u.td->name != y->u.td->name) return false;
  if (x->rep()->record_flag() != y->rep()->record_flag()) return false;
  if (!same_type(x->u.td->aliased, y->u.td->aliased)) return false;
  // Size 0 marks a size not yet known, and it is filled in from the other side: 0 against 64
  // leaves both at 64.
  if (x->size() == 0)
    x->set_size(y->size());
  else if (y->size() == 0)
    y->set_size(x->size());
  // x is merged into y only if y's aliased type is complete. The answer stays true either way,
  // since the aliased types have already matched.
  if (y->u.td->aliased->is_complete())
    merge_into(x, y);
  else if (x->u.td->aliased->is_complete())
    merge_into(y, x);
  return true;
}

// The first parameters of two prototypes: a parameter qualified exactly const on one side
// only compares as its unqualified type.
bool first_params_same(TYPE *a, TYPE *b) {
  bool qa = a->is_qualified();
  bool qb = b->is_qualified();
  if (qa == qb) return same_type(a, b);
  // q refers to whichever local pointer is qualified, so replacing it changes what the final
  // same_type() compares but nothing in the caller. const P against P passes, while volatile P
  // against P is refused.
  TYPE *&q = qa ? a : b;
  if (q->qualifiers(true) != TQ_CONST) return false;
  q = TYPE_PKG::base_type(q);
  return same_type(a, b);
}

// Gives the type an argument has after C's default integer promotions. The new type is made in the
// parameter's own package, so a type without one is an internal error.
TYPE *promoted(TYPE *t) {
  if (t->pkg() == nullptr) tp_internal_error("Unregistered type:  mk_integral_promotions()");
  return t->pkg()->mk_integral_promotions(t);
}

bool function_rule(TYPE *x, TYPE *y) {
  TP_FUNCTION *fx = x->u.fn;
  TP_FUNCTION *fy = y->u.fn;
  if (fx->func_flags != fy->func_flags || !same_type(fx->ret, fy->ret)) return false;
  // C rules for a missing prototype. If both lack one, the parameters say nothing. If one has it,
  // it may not end in an ellipsis, and each parameter must equal its promoted form: int passes,
  // short fails because it would arrive as int.
  if (!is_cplusplus(x, y) && !(fx->prototyped && fy->prototyped)) {
    if (!fx->prototyped && !fy->prototyped) return true;
    if (fx->ellipsis || fy->ellipsis) return false;
    TP_FUNCTION *proto = fx->prototyped ? fx : fy;
    for (TP_PARAM *p = proto->params.head; p != nullptr; p = p->next)
      if (!same_type(p->type, promoted(p->type))) return false;
    return true;
  }
  if (fx->ellipsis != fy->ellipsis) return false;
  bool first = true;
  // The flag is captured by reference and outlives each call of the lambda, so only the first pair
  // gets the relaxed const rule.
  return lists_match(fx->params, fy->params, [&first](const TP_PARAM *p, const TP_PARAM *q) {
    if (p->by_ref != q->by_ref) return false;
    bool same = first ? first_params_same(p->type, q->type) : same_type(p->type, q->type);
    first = false;
    return same;
  });
}

// Sizes and alignments have already matched in same_type(), so an incomplete enum needs only an
// agreeing or fake name to be accepted.
bool enum_rule(TYPE *x, TYPE *y) {
  if (!either_fake(x->u.en->name, y->u.en->name) && x->u.en->name != y->u.en->name) return false;
  if (!x->is_complete() || !y->is_complete()) return merged(x, y);
  x->getr(K_ENUM);
  y->getr(K_ENUM);
  if (!same_enumerators(x, y, true)) return false;
  // The same guards as in merge_into(). When one applies, the enums still count as the same but
  // stay unlinked.
  if (x == y->canonical() || y->epoch() >= x->epoch() || (x->needed() && y->needed())) return true;
  x->set_merged_into(y);
  if (x->needed())
    y->set_id(x->id());
  else
    x->set_id(y->id());
  return true;
}

// Cheap fields are tested before same_type() in each entry, so most mismatches are found without
// recursion. All lists are compared in order. For a member's pointer only its presence matters,
// and a bit size is read only for bit-fields.
bool class_members_same(TP_CLASS *cx, TP_CLASS *cy) {
  return lists_match(cx->members, cy->members,
                     [](const TP_DATA_MEMBER *a, const TP_DATA_MEMBER *b) {
                       return a->name == b->name && a->bit_offset == b->bit_offset &&
                              a->access == b->access &&
                              (a->pointer != nullptr) == (b->pointer != nullptr) &&
                              a->is_bitfield == b->is_bitfield &&
                              (!a->is_bitfield || a->bit_size == b->bit_size) &&
                              same_type(a->type, b->type);
                     }) &&
         lists_match(cx->statics, cy->statics,
                     [](const TP_STATIC_MEMBER *a, const TP_STATIC_MEMBER *b) {
                       return a->name == b->name && a->access == b->access &&
                              same_type(a->type, b->type);
                     }) &&
         lists_match(cx->bases, cy->bases,
                     [](const TP_BASE_CLASS *a, const TP_BASE_CLASS *b) {
                       return a->is_virtual == b->is_virtual && a->access == b->access &&
                              same_type(a->type, b->type);
                     }) &&
         lists_match(cx->name_types, cy->name_types,
                     [](const TP_NAME_TYPE *a, const TP_NAME_TYPE *b) {
                       return a->name == b->name && same_type(a->type, b->type);
                     }) &&
         lists_match(cx->friends, cy->friends,
                     [](const TP_TYPE_ENTRY *a, const TP_TYPE_ENTRY *b) {
                       return same_type(a->type, b->type);
                     }) &&
         lists_match(cx->nested, cy->nested,
                     [](const TP_TYPE_ENTRY *a, const TP_TYPE_ENTRY *b) {
                       return same_type(a->type, b->type);
                     }) &&
         lists_match(cx->mfuncs, cy->mfuncs,
                     [](const TP_MEMBER_FUNC *a, const TP_MEMBER_FUNC *b) {
                       return a->name == b->name && a->access == b->access &&
                              a->flag == b->flag && a->external == b->external &&
                              a->is_virtual == b->is_virtual &&
                              a->pure_virtual == b->pure_virtual && same_type(a->type, b->type);
                     });
}

bool class_rule(TYPE *x, TYPE *y) {
  // Differing marks mean that at least one of the classes is already being compared with some
  // other partner, so this pairing is refused.
  if (x->mark() != y->mark()) return false;
  // Take a list node N, with a pointer to N, from two units. Both get mark 1, the member leads
  // back to this same pair, and the equal marks end the recursion. The outer call still decides on
  // the remaining members.
  if (x->mark() != 0) return true;  // this pair is being compared further up
  TP_CLASS *cx = x->u.cls;
  TP_CLASS *cy = y->u.cls;
  if (!either_fake(cx->name, cy->name) && cx->name != cy->name) return false;
  if (cx->complete && cy->complete) {
    int32_t mark = next_compare_mark();
    x->set_mark(mark);
    y->set_mark(mark);
    // The result is kept so that both marks are cleared whether or not the members matched. A mark
    // left behind would distort later comparisons of either class.
    bool same = class_members_same(cx, cy);
    x->set_mark(0);
    y->set_mark(0);
    return same && merged(x, y);
  }
  // With a body missing the name is the only evidence, and a fake name is none.
  if (either_fake(cx->name, cy->name)) return false;
  if (cx->complete)
    merge_into(y, x);
  else
    merge_into(x, y);
  return true;
}

}  // namespace

// Puts the pair in order first, then hands it to the rule for its kind. The rules call back here
// for component types, and matching pairs are linked along the way, so a later query can end early
// at the canonical type.
bool same_type(TYPE *a, TYPE *b) {
  TYPE *x;
  TYPE *y;
  for (;;) {
    b = b->canonical();
    // x becomes the side with the later epoch, or a on a tie, because merging goes from x to y.
    if (a->epoch() >= b->epoch()) {
      x = a;
      y = b;
    } else {
      x = b;
      y = a;
    }
    if (x == y) return true;
    TYPE *cx = x->canonical();
    if (cx == y) return true;
    // If x was merged earlier, its canonical type takes its place and the order is worked out
    // again, as the epochs may now compare differently.
    if (x->merged_into() == nullptr) break;
    a = cx;
    b = y;
  }
  // Must come before the kind check, which would refuse a typedef against any other kind.
  if (x->is_typedef() || y->is_typedef()) return typedef_rule(x, y);
  if (!kinds_compatible(x, y) || !sizes_compatible(x, y)) return false;
  switch (x->kind()) {
    case K_VOID: return true;
    case K_INT:
      return x->u.ikind == y->u.ikind && x->x.i.predefined == y->x.i.predefined &&
             x->is_bool() == y->is_bool() &&
             x->is_boolean_flagged() == y->is_boolean_flagged() && merged(x, y);
    case K_FLTPT: return x->u.fkind == y->u.fkind && merged(x, y);
    case K_FIXED:
      return x->x.fraction_bits == y->x.fraction_bits && same_type(x->u.type, y->u.type) &&
             merged(x, y);
    case K_POINTER:
    case K_REFERENCE: return same_type(x->u.type, y->u.type) && merged(x, y);
    case K_QUALIFIED:
      return x->x.quals == y->x.quals && same_type(x->u.type, y->u.type) && merged(x, y);
    case K_PTR_TO_MEMBER:
      return same_type(x->u.type, y->u.type) && same_type(x->x.cls, y->x.cls) && merged(x, y);
    case K_ARRAY: {
      TP_ARRAY *ax = x->u.arr;
      TP_ARRAY *ay = y->u.arr;
      // An array without a bound matches any count. The pair is linked only if the counts are
      // equal, so int[] and int[5] are the same type but each keeps its own entry.
      if (ax->complete && ay->complete && ax->count != ay->count) return false;
      if (!same_type(x->elem_type(), y->elem_type())) return false;
      if (ax->count == ay->count) merge_into(x, y);
      return true;
    }
    case K_FUNCTION: return function_rule(x, y);
    case K_ENUM: return enum_rule(x, y);
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: return class_rule(x, y);
    default: return false;
  }
}

// ---- compatible_types ----

bool compatible_types(TYPE *a, TYPE *b, bool ignore) {
  for (;;) {
    // Tested before identity, so an unfrozen type is not even compatible with itself.
    if (!a->frozen() || !b->frozen()) return false;
    if (a == b) return true;
    a = a->strip_typedefs();
    b = b->strip_typedefs();
    if (a == b) return true;
    // Peels one qualifier layer per pass, and only where it leaves size and alignment unchanged. A
    // qualifier that alters the layout stays and has to match in the switch below.
    if (ignore) {
      if (a->is_qualified_kind() && a->size() == a->u.type->size() &&
          a->align() == a->u.type->align()) {
        a = a->u.type;
        continue;
      }
      if (b->is_qualified_kind() && b->size() == b->u.type->size() &&
          b->align() == b->u.type->align()) {
        b = b->u.type;
        continue;
      }
    }
    if (!kinds_compatible(a, b)) return false;
    bool cplusplus = is_cplusplus(a, b);
    // For C arrays, enums and classes, sizes are compared only if both sides are complete, so
    // int[] can match int[5]. With C++ on either side, arrays are always checked.
    bool by_completeness = (a->is_array() && !cplusplus) || a->is_enum() || a->is_csu();
    if (!by_completeness || (a->is_complete() && b->is_complete())) {
      if (a->size() != b->size() || a->align() != b->align()) return false;
    }
    switch (a->kind()) {
      case K_VOID: return true;
      case K_INT:
        if (a->u.ikind != b->u.ikind) return false;
        // Only for the two char kinds does the predefined flag matter; exact_types() compares it
        // for every integer.
        if (a->u.ikind == IK_SCHAR || a->u.ikind == IK_UCHAR)
          return a->x.i.predefined == b->x.i.predefined;
        return true;
      case K_FLTPT: return a->u.fkind == b->u.fkind;
      case K_FIXED:
        return exact_types(a->u.type, b->u.type) && a->x.fraction_bits == b->x.fraction_bits;
      case K_POINTER:
      case K_REFERENCE:
        a = a->u.type;
        b = b->u.type;
        continue;
      case K_QUALIFIED:
        return a->x.quals == b->x.quals && compatible_types(a->u.type, b->u.type, ignore);
      case K_ARRAY:
        if (cplusplus) {
          if (a->u.arr->complete != b->u.arr->complete || a->u.arr->count != b->u.arr->count)
            return false;
        } else if (a->u.arr->complete && b->u.arr->complete &&
                   a->u.arr->count != b->u.arr->count) {
          return false;
        }
        a = a->elem_type();
        b = b->elem_type();
        continue;
      case K_PTR_TO_MEMBER:
        return compatible_types(a->u.type, b->u.type, ignore) &&
               compatible_types(a->x.cls, b->x.cls, ignore);
      case K_FUNCTION: {
        TP_FUNCTION *fa = a->u.fn;
        TP_FUNCTION *fb = b->u.fn;
        if (fa->func_flags != fb->func_flags || !compatible_types(fa->ret, fb->ret, ignore))
          return false;
        // C++ functions always compare parameter by parameter. The C cases below follow the same
        // steps as function_rule().
        if (cplusplus || (fa->prototyped && fb->prototyped)) {
          if (fa->ellipsis != fb->ellipsis) return false;
          return lists_match(fa->params, fb->params,
                             [ignore](const TP_PARAM *p, const TP_PARAM *q) {
                               return p->by_ref == q->by_ref &&
                                      compatible_types(p->type, q->type, ignore);
                             });
        }
        if (!fa->prototyped && !fb->prototyped) return true;
        if (fa->ellipsis || fb->ellipsis) return false;
        TP_FUNCTION *proto = fa->prototyped ? fa : fb;
        for (TP_PARAM *p = proto->params.head; p != nullptr; p = p->next)
          if (!compatible_types(p->type, promoted(p->type), ignore)) return false;
        return true;
      }
      case K_ENUM:
      case K_CLASS:
      case K_STRUCT:
      // Members are not compared: tagged types with equal names match once the kind and size
      // checks above have passed. The std::string makes this a comparison of text.
      case K_UNION: return std::string(a->name()) == b->name();
      default: tp_internal_error("unhandled type: compatible_types()");
    }
  }
}

// ---- equiv_mtypes ----

namespace {

// Pairs of classes whose layouts are being compared, so a class reached again through its own
// members counts as equivalent instead of recursing without end.
std::vector<std::pair<TYPE *, TYPE *>> &layouts_in_compare() {
  static std::vector<std::pair<TYPE *, TYPE *>> open;
  return open;
}

// Sizes are already known to be equal. Only signed against unsigned is refused; bool and wchar,
// being neither, go with both.
bool equiv_integers(TYPE *a, TYPE *b) {
  if (a->is_bool() || a->is_int_kind(IK_WCHAR)) return true;
  if (a->is_unsigned()) return b->is_unsigned() || b->is_bool() || b->is_int_kind(IK_WCHAR);
  if (a->is_signed()) return !b->is_unsigned();
  return true;
}

bool equiv_layouts(TYPE *a, TYPE *b) {
  std::vector<std::pair<TYPE *, TYPE *>> &open = layouts_in_compare();
  // Pairs are looked up in the order given. A class with a pointer to a member of itself leads
  // back here through its own class, finds the open pair and returns true.
  for (const auto &pair : open)
    if (pair.first == a && pair.second == b) return true;
  open.emplace_back(a, b);
  bool same = lists_match(a->u.cls->members, b->u.cls->members,
                          [](const TP_DATA_MEMBER *p, const TP_DATA_MEMBER *q) {
                            if (p->bit_offset != q->bit_offset ||
                                p->is_bitfield != q->is_bitfield ||
                                (p->pointer != nullptr) != (q->pointer != nullptr))
                              return false;
                            // For a bit-field, position and width fix the layout, so its declared
                            // type is not compared. Names and access are ignored for all members.
                            if (p->is_bitfield) return p->bit_size == q->bit_size;
                            return equiv_mtypes(p->type, q->type);
                          });
  // Nested calls pop their own entries first, so the last entry is this call's pair again.
  open.pop_back();
  return same;
}

}  // namespace

bool equiv_mtypes(TYPE *a, TYPE *b) {
  for (;;) {
    if (!a->frozen() || !b->frozen()) return false;
    if (a == b) return true;
    if (a->size() != b->size() || a->align() != b->align()) return false;
    // Typedefs and qualifiers give way to what they stand for, and enums to their underlying type,
    // so an enum over unsigned int is equivalent to unsigned int. Any replacement restarts the
    // loop, which repeats the frozen, identity and size checks on the new pair.
    TYPE *na = a->is_typedef() || a->is_qualified_kind() ? a->rep() : a;
    TYPE *nb = b->is_typedef() || b->is_qualified_kind() ? b->rep() : b;
    if (na->kind() == K_ENUM) na = na->u.en->underlying;
    if (nb->kind() == K_ENUM) nb = nb->u.en->underlying;
    if (na != a || nb != b) {
      a = na;
      b = nb;
      continue;
    }
    if (!kinds_compatible(a, b)) return false;
    switch (a->kind()) {
      case K_VOID: return true;
      case K_INT: return equiv_integers(a, b);
      case K_FLTPT: return a->u.fkind == b->u.fkind;
      case K_FIXED:
        return equiv_mtypes(a->u.type, b->u.type) && a->x.fraction_bits == b->x.fraction_bits;
      case K_POINTER:
      // The pointee matters only as function or data: int * and double * are equivalent, int * and
      // int (*)() are not. Classes linked by ordinary pointers therefore cause no recursion.
      case K_REFERENCE: return a->u.type->is_function() == b->u.type->is_function();
      case K_ARRAY:
        if (a->u.arr->count != b->u.arr->count) return false;
        a = a->elem_type();
        b = b->elem_type();
        continue;
      case K_PTR_TO_MEMBER:
        // Goes on with the class alone; the type of the member pointed to plays no part.
        a = a->x.cls;
        b = b->x.cls;
        continue;
      case K_FUNCTION: {
        TP_FUNCTION *fa = a->u.fn;
        TP_FUNCTION *fb = b->u.fn;
        // Whether a prototype was given is not looked at, unlike in the other comparisons. What
        // counts is the return type, flags, ellipsis and parameter list.
        if (fa->func_flags != fb->func_flags || !equiv_mtypes(fa->ret, fb->ret) ||
            fa->ellipsis != fb->ellipsis)
          return false;
        return lists_match(fa->params, fb->params, [](const TP_PARAM *p, const TP_PARAM *q) {
          return p->by_ref == q->by_ref && equiv_mtypes(p->type, q->type);
        });
      }
      case K_CLASS:
      case K_STRUCT:
      case K_UNION: return equiv_layouts(a, b);
      default: tp_internal_error("unhandled type kind: equiv_mtypes()");
    }
  }
}

}  // namespace VARNEL
