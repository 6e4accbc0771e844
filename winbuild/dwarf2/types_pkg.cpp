// The type package: records, constructors, makers, registration, statistics and deletion.

#include "winbuild/dwarf2/types_pkg.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace VARNEL {

// One set of counters for the whole process, shared by the live packages. db_stats raises the type
// counters when a type is registered, and deleting a type lowers none of them, so they tell how
// many were created, not how many exist. The memory figure does go down again, in tp_release.
TP_STATS tp_stats;

namespace {

// Root of the one type tree that the packages share. The constructor creates it when no other
// package is live and the destructor deletes it with the last one, so it is null in between.
TYPE *root_type = nullptr;
// Live packages in order of construction; types of a destroyed package move to the oldest
// survivor, so no type keeps a pointer to a package that is gone.
std::vector<TYPE_PKG *> &live_packages() {
  // A function-local static is built on first use, so a package constructed during static
  // initialization already finds a working list.
  static std::vector<TYPE_PKG *> packages;
  return packages;
}
// Shared by all packages and not reset when one is destroyed, so generated names stay distinct
// across packages.
unsigned fake_counter = 0;

// An array rather than a pointer, because tp_is_fake_name takes the prefix length from sizeof: 7
// bytes with the terminator, 6 without.
const char fake_prefix[] = "$$fake";

// Names of classes, enumerations and typedefs: none, or one that was generated before, gets a
// fresh generated name.
std::string record_name(const char *name) {
  if (name == nullptr || name[0] == '\0' || tp_is_fake_name(name)) return tp_fake_name();
  return name;
}

// Default sizes and alignments of the integer kinds.
struct INT_SIZE {
  int size;
  int align;
};
// Indexed by integer kind in {size, alignment} bits. The order must match the IK_ constants and
// the pointer tables in the constructor and in int_type; the long at index 8, for example, takes
// 40 bits and is aligned to 64.
const INT_SIZE int_sizes[IK_LAST + 1] = {{8, 8},   {8, 8},   {8, 8},   {16, 16},
                                         {16, 16}, {16, 16}, {32, 32}, {32, 32},
                                         {40, 64}, {40, 64}, {64, 64}, {64, 64}};
// The constructor passes the same numbers as literals, so a change here must be made there too, or
// reset_sizes would give other sizes than construction did.
const INT_SIZE flt_sizes[FK_LAST + 1] = {{32, 32}, {64, 64}, {64, 64}};

// Frees the list records only; the types they point to belong to the type tree and are deleted
// there.
template <class E>
void delete_heap_list(TP_LIST<E> &list) {
  for (E *e = list.head; e != nullptr;) {
    // The link has to be read before the record that holds it is freed.
    E *next = e->next;
    delete e;
    e = next;
  }
  list.head = list.tail = nullptr;
}

// Re-homes every type of the tree under t whose package is `from`.
void rehome(TYPE *t, TYPE_PKG *from, TYPE_PKG *to) {
  std::vector<TYPE *> stack{t};
  while (!stack.empty()) {
    TYPE *cur = stack.back();
    stack.pop_back();
    if (cur->pkg() == from) cur->set_pkg(to);
    // The walk goes on below types of other packages too, because a type can be derived from one
    // that another package registered. An explicit stack keeps long derivation chains off the call
    // stack.
    for (TYPE *d = cur->derived(); d != nullptr; d = d->next_derived()) stack.push_back(d);
  }
}

}  // namespace

// Does not return. Callers rely on this and carry on after the call as if the bad case were ruled
// out, for instance by indexing a table with the kind just checked.
void tp_internal_error(const char *msg) {
  std::fprintf(stderr, "TP>> internal error: %s\n", msg);
  std::fflush(stderr);
  std::exit(1);
}

void *tp_alloc(size_t bytes) {
  // A request for zero bytes still asks for one, since calloc may answer null for zero and that
  // would be taken for exhausted memory. The block comes back zeroed.
  void *block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block == nullptr) tp_internal_error("Out of memory: tp_alloc()");
  tp_stats.memory += static_cast<int32_t>(bytes);
  return block;
}

// The caller must pass the size it gave to tp_alloc, or the memory statistic drifts. A null block
// changes nothing, not even the statistic.
void tp_release(void *block, size_t bytes) {
  if (block == nullptr) return;
  tp_stats.memory -= static_cast<int32_t>(bytes);
  std::free(block);
}

TYPE *tp_root() { return root_type; }
int tp_live_packages() { return static_cast<int>(live_packages().size()); }

std::string tp_fake_name() {
  char text[32];
  // The first name is the prefix followed by 0. With a 32-bit counter the longest is 6 + 10
  // characters plus the terminator, which fits well into 32 bytes.
  std::snprintf(text, sizeof text, "%s%u", fake_prefix, fake_counter++);
  return text;
}

unsigned tp_fake_count() { return fake_counter; }

bool tp_is_fake_name(const char *name) {
  // Only the prefix is compared, so a name counts as generated whatever follows it, digits or not.
  return name != nullptr && std::strncmp(name, fake_prefix, sizeof fake_prefix - 1) == 0;
}

// ---- TYPE: construction and destruction ----

TYPE::TYPE(int kind, int size, int align) : kind_m(kind), size_m(size), align_m(align) {
  // The payload must be cleared before create_subparts runs; clearing it afterwards would lose the
  // record just allocated. Kinds without a heap record start with a null payload, which their
  // factory then fills.
  u.td = nullptr;
  x.cls = nullptr;
  // A type represents itself by default. new_typedef and new_qualified replace this with the
  // representative of the type they wrap.
  rep_m = this;
  create_subparts();
}

TYPE::TYPE(KIND kind) : kind_m(kind), size_m(0), align_m(8) {
  if (kind != K_VOID) tp_internal_error("Bad type kind:  TYPE::TYPE(KIND)");
  u.td = nullptr;
  x.cls = nullptr;
  rep_m = this;
  frozen_m = 1;
}

// Allocates the heap record for the kinds that need one. The destructor switches over the same
// kinds, so a kind added here needs its matching delete there.
void TYPE::create_subparts() {
  switch (kind_m) {
    case K_TYPEDEF: u.td = new TP_TYPEDEF; break;
    case K_ARRAY: u.arr = new TP_ARRAY; break;
    case K_FUNCTION: u.fn = new TP_FUNCTION; break;
    case K_ENUM: u.en = new TP_ENUM; break;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: u.cls = new TP_CLASS; break;
    default:
      if (kind_m < 0 || kind_m > K_LAST) tp_internal_error("bad kind: TYPE::create_subparts");
      break;
  }
}

// Frees what the type owns: its record and the entries of its lists. It neither deletes related
// types nor takes the type out of its base's derived list, so a type that is linked must go
// through unlink_type first unless the base is being deleted as well.
TYPE::~TYPE() {
  switch (kind_m) {
    case K_TYPEDEF: delete u.td; break;
    case K_ARRAY: delete u.arr; break;
    case K_FUNCTION:
      if (u.fn != nullptr) delete_heap_list(u.fn->params);
      delete u.fn;
      break;
    case K_ENUM:
      if (u.en != nullptr) delete_heap_list(u.en->enumerators);
      delete u.en;
      break;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION:
      if (TP_CLASS *c = u.cls) {
        delete_heap_list(c->bases);
        delete_heap_list(c->type_flags);
        delete_heap_list(c->name_types);
        delete_heap_list(c->friends);
        delete_heap_list(c->nested);
        delete_heap_list(c->members);  // counted records: TP_ALLOC's delete
        delete_heap_list(c->statics);
        delete_heap_list(c->mfuncs);
        delete_heap_list(c->type_flags2);
      }
      delete u.cls;
      break;
    default: break;
  }
}

// Scalar, pointer, qualified and typedef types leave their factories frozen, since nothing is
// added to them later, and can be registered at once. The array, function, enumeration and class
// factories return an open type.
TYPE *TYPE::new_int(int ikind, int size, int align, bool predefined, bool boolean) {
  TYPE *t = new TYPE(K_INT, size, align);
  t->u.ikind = ikind;
  t->x.i.predefined = predefined;
  t->x.i.boolean = boolean;
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_fixed(TYPE *underlying, int fraction_bits, int size, int align) {
  TYPE *t = new TYPE(K_FIXED, size, align);
  t->u.type = underlying;
  // Kept in 8 bits, so fraction_bits must lie between 0 and 255.
  t->x.fraction_bits = static_cast<uint8_t>(fraction_bits);
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_fltpt(int fkind, int size, int align) {
  TYPE *t = new TYPE(K_FLTPT, size, align);
  t->u.fkind = fkind;
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_typedef(TYPE *aliased, bool cplusplus, const char *name, int size, int align,
                        uint8_t flag) {
  TYPE *t = new TYPE(K_TYPEDEF, size, align);
  t->u.td->aliased = aliased;
  t->u.td->name = record_name(name);
  t->u.td->flag = flag;
  t->cplusplus_m = cplusplus;
  // Copying the representative instead of pointing at the aliased type collapses chains: a typedef
  // of a typedef of int reaches int in one step. The aliased type must therefore have its own
  // representative set already.
  t->rep_m = aliased->rep_m;
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_pointer(int kind, TYPE *target, int size, int align) {
  TYPE *t = new TYPE(kind, size, align);
  if (kind == K_POINTER || kind == K_REFERENCE) t->u.type = target;
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_qualified(TYPE *base, uint8_t quals, int size, int align) {
  TYPE *t = new TYPE(K_QUALIFIED, size, align);
  t->u.type = base;
  t->x.quals = quals;
  t->rep_m = base->rep_m;
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_ptr_to_member(TYPE *member, TYPE *cls, int size, int align) {
  TYPE *t = new TYPE(K_PTR_TO_MEMBER, size, align);
  t->u.type = member;
  t->x.cls = cls;
  t->frozen_m = 1;
  return t;
}

TYPE *TYPE::new_array(TYPE *elem, bool cplusplus, int count, int size, int align, bool complete) {
  TYPE *t = new TYPE(K_ARRAY, size, align);
  t->u.arr->elem = elem;
  t->u.arr->count = count;
  t->u.arr->complete = complete;
  t->cplusplus_m = cplusplus;
  return t;
}

TYPE *TYPE::new_function(TYPE *ret, bool cplusplus, int func_flags, bool prototyped, bool ellipsis,
                         int size, int align) {
  TYPE *t = new TYPE(K_FUNCTION, size, align);
  t->u.fn->ret = ret;
  t->u.fn->func_flags = func_flags;
  t->u.fn->prototyped = prototyped;
  t->u.fn->ellipsis = ellipsis;
  t->cplusplus_m = cplusplus;
  return t;
}

TYPE *TYPE::new_enum(const char *name, TYPE *underlying, int size, int align) {
  TYPE *t = new TYPE(K_ENUM, size, align);
  t->u.en->name = record_name(name);
  t->u.en->underlying = underlying;
  return t;
}

TYPE *TYPE::new_class(int kind, const char *name, int size, int align, bool complete,
                      int32_t word, uint8_t flag) {
  if (kind != K_CLASS && kind != K_STRUCT && kind != K_UNION)
    tp_internal_error("Bad type kind:  TYPE::TYPE(KIND, const char *, int, int)");
  TYPE *t = new TYPE(kind, size, align);
  t->u.cls->name = record_name(name);
  t->u.cls->complete = complete;
  t->u.cls->word = word;
  t->u.cls->flag = flag;
  return t;
}

// ---- TYPE: list appenders ----

void TYPE::check_nfrozen() {
  // A frozen type may have been registered and handed out to several users in place of equal ones,
  // so a late change would alter it for all of them.
  if (frozen_m) tp_internal_error("Modifying frozen type:  TYPE::check_nfrozen");
}

void TYPE::add_param(TYPE *type, bool by_ref) {
  TP_PARAM *p = new TP_PARAM;
  p->type = type;
  p->by_ref = by_ref;
  params().append(p);
}

void TYPE::add_enumerator(const char *name, int32_t value) {
  check_nfrozen();
  TP_ENUMERATOR *e = new TP_ENUMERATOR;
  e->value = value;
  e->name = name != nullptr ? name : "";
  enumerators().append(e);
}

// The entry only refers to the base; the derived class is not put into the base's derived list,
// since classes are registered under the root.
void TYPE::add_base_class(TYPE *base, int32_t offset, int access, bool is_virtual) {
  check_nfrozen();
  TP_BASE_CLASS *b = new TP_BASE_CLASS;
  b->type = base;
  b->offset = offset;
  b->access = access;
  b->is_virtual = is_virtual;
  base_classes().append(b);
}

// Returns the record so that the caller can fill in more; the type keeps ownership. The member's
// ordinal is not set here but in assign_uid, when the class is registered.
TP_DATA_MEMBER *TYPE::add_data_member(const char *name, TYPE *type, int access,
                                      int32_t bit_offset, bool is_bitfield, int32_t bit_size) {
  check_nfrozen();
  TP_DATA_MEMBER *m = new TP_DATA_MEMBER;
  m->name = name != nullptr ? name : "";
  m->type = type;
  m->access = access;
  m->bit_offset = bit_offset;
  m->is_bitfield = is_bitfield;
  m->bit_size = bit_size;
  data_members().append(m);
  return m;
}

TP_STATIC_MEMBER *TYPE::add_static_member(const char *name, TYPE *type, int access) {
  check_nfrozen();
  TP_STATIC_MEMBER *m = new TP_STATIC_MEMBER;
  m->name = name != nullptr ? name : "";
  m->type = type;
  m->access = access;
  static_members().append(m);
  return m;
}

TP_MEMBER_FUNC *TYPE::add_member_func(const char *name, TYPE *type, int access) {
  check_nfrozen();
  TP_MEMBER_FUNC *f = new TP_MEMBER_FUNC;
  f->name = name != nullptr ? name : "";
  f->type = type;
  f->access = access;
  member_funcs().append(f);
  return f;
}

void TYPE::add_friend(TYPE *type) {
  check_nfrozen();
  TP_TYPE_ENTRY *e = new TP_TYPE_ENTRY;
  e->type = type;
  friends().append(e);
}

void TYPE::add_nested_type(TYPE *type) {
  check_nfrozen();
  TP_TYPE_ENTRY *e = new TP_TYPE_ENTRY;
  e->type = type;
  nested_types().append(e);
}

void TYPE::set_is_complete(bool complete) {
  // The frozen check sits inside the legal branches, so a kind that has no completeness flag is
  // reported as a bad kind and not as a frozen type.
  switch (kind_m) {
    case K_ARRAY: check_nfrozen(); u.arr->complete = complete; break;
    case K_ENUM: check_nfrozen(); u.en->complete = complete; break;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: check_nfrozen(); u.cls->complete = complete; break;
    default: tp_internal_error("Bad kind:  TYPE::set_is_complete");
  }
}

// ---- TYPE_PKG: life of a package ----

TYPE_PKG::TYPE_PKG() {
  std::vector<TYPE_PKG *> &live = live_packages();
  live.push_back(this);
  // No other package is live, so the tree has to be started. The root has no base to be registered
  // under; it gets its id and package by hand and does not enter the statistics.
  if (live.size() == 1) {
    root_type = new TYPE(K_VOID);
    assign_uid(root_type);
    root_type->set_pkg(this);
  }
  // The void type must exist before the pointer to it, which is registered in its derived list. It
  // is a child of the root, not the root itself.
  t_void = mk_void();
  t_void_ptr = mk_ptr(t_void, 32, 32);
  // The slots are listed in the order of the IK_ constants, because the loop below uses the kind
  // as index.
  TYPE **ints[IK_LAST + 1] = {&t_bool,  &t_schar, &t_uchar, &t_wchar, &t_short, &t_ushort,
                              &t_int,   &t_uint,  &t_long,  &t_ulong, &t_llong, &t_ullong};
  for (int k = 0; k <= IK_LAST; ++k)
    *ints[k] = mk_int_type(k, true, int_sizes[k].size, int_sizes[k].align, false);
  t_float = mk_fltpt_type(FK_FLOAT, 32, 32);
  t_double = mk_fltpt_type(FK_DOUBLE, 64, 64);
  t_ldouble = mk_fltpt_type(FK_LDOUBLE, 64, 64);
}

TYPE_PKG::~TYPE_PKG() {
  std::vector<TYPE_PKG *> &live = live_packages();
  for (size_t i = 0; i < live.size(); ++i) {
    if (live[i] == this) {
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (live.empty()) {
    // Registered types of all packages hang below the root, so this one call frees them, including
    // those taken over from packages destroyed earlier.
    if (root_type != nullptr) delete_type_tree(root_type, true, false);
    root_type = nullptr;
  } else if (root_type != nullptr) {
    // Types outlive their package here, as other packages may have derived types from them or been
    // given them as equal types. This package has already left the list, so front() is a different
    // one.
    rehome(root_type, this, live.front());
  }
}

TYPE *TYPE_PKG::int_type(int ikind) const {
  TYPE *const ints[IK_LAST + 1] = {t_bool, t_schar, t_uchar, t_wchar, t_short, t_ushort,
                                   t_int,  t_uint,  t_long,  t_ulong, t_llong, t_ullong};
  return ikind >= 0 && ikind <= IK_LAST ? ints[ikind] : nullptr;
}

// ---- TYPE_PKG: makers ----

TYPE *TYPE_PKG::offer(TYPE *t, TYPE *base) { return register_type(t, base); }

TYPE *TYPE_PKG::mk_void() { return offer(new TYPE(K_VOID), root_type); }

TYPE *TYPE_PKG::mk_int(int ikind, bool predefined) {
  if (ikind < 0 || ikind > IK_LAST) tp_internal_error("Bad kind: TYPE_PKG::mk_int");
  return mk_int_type(ikind, predefined, int_sizes[ikind].size, int_sizes[ikind].align, false);
}

TYPE *TYPE_PKG::mk_int_type(int ikind, bool predefined, int size, int align, bool boolean) {
  return offer(TYPE::new_int(ikind, size, align, predefined, boolean), root_type);
}

// The integer kind and the predefined flag come from the K_INT type that getr returns, but size
// and alignment from t itself, so a wrapper with a size of its own keeps it.
TYPE *TYPE_PKG::mk_boolean(TYPE *t) {
  TYPE *r = t->getr(K_INT);
  return mk_int_type(r->u.ikind, r->x.i.predefined != 0, t->size(), t->align(), true);
}

TYPE *TYPE_PKG::mk_fltpt(int fkind) {
  if (fkind < 0 || fkind > FK_LAST) tp_internal_error("Bad fltpt_kind: TYPE_PKG::mk_fltpt");
  return mk_fltpt_type(fkind, flt_sizes[fkind].size, flt_sizes[fkind].align);
}

TYPE *TYPE_PKG::mk_fltpt_type(int fkind, int size, int align) {
  return offer(TYPE::new_fltpt(fkind, size, align), root_type);
}

TYPE *TYPE_PKG::mk_fixed(TYPE *underlying, int fraction_bits) {
  return mk_fixed(underlying, fraction_bits, underlying->size(), underlying->align());
}

TYPE *TYPE_PKG::mk_fixed(TYPE *underlying, int fraction_bits, int size, int align) {
  return offer(TYPE::new_fixed(underlying, fraction_bits, size, align), root_type);
}

TYPE *TYPE_PKG::mk_ptr(TYPE *target, int size, int align) {
  // The target serves as the base, so the search for an equal pointer covers only types derived
  // from that target.
  return offer(TYPE::new_pointer(K_POINTER, target, size, align), target);
}

TYPE *TYPE_PKG::mk_ref(TYPE *target, int size, int align) {
  return offer(TYPE::new_pointer(K_REFERENCE, target, size, align), target);
}

TYPE *TYPE_PKG::mk_qualified(TYPE *t, int quals) {
  return mk_qualified(t, quals, t->size(), t->align());
}

TYPE *TYPE_PKG::mk_qualified(TYPE *t, int quals, int size, int align) {
  int present = t->qualifiers(true);
  // Returns t itself when it already has all the requested qualifiers, or when none are requested;
  // size and align are then ignored.
  if ((quals & ~present) == 0) return t;
  // Gathers the qualifiers of directly nested qualified types and builds a single node on what
  // lies beneath. Adding volatile to a const int gives one type with both bits under int, not
  // volatile over const over int.
  while (t->is_qualified_kind()) {
    quals |= t->x.quals;
    t = t->u.type;
  }
  return offer(TYPE::new_qualified(t, static_cast<uint8_t>(quals), size, align), t);
}

TYPE *TYPE_PKG::mk_ptr_to_member(TYPE *member, TYPE *cls, int size, int align) {
  return offer(TYPE::new_ptr_to_member(member, cls, size, align), member);
}

TYPE *TYPE_PKG::mk_array(TYPE *elem, bool cplusplus, int count, int size, int align,
                         bool complete) {
  TYPE *t = TYPE::new_array(elem, cplusplus, count, size, align, complete);
  // Must come before offer, because register_type leaves an open type unregistered. The result may
  // be an older equal array, t having been deleted.
  t->set_frozen(true);
  return offer(t, elem);
}

// Ten elements of 32 bits give 320 bits. A count of 268435456 with the same element makes 2^33,
// which wraps to 0.
TYPE *TYPE_PKG::mk_array_of(TYPE *elem, bool cplusplus, int count, bool complete) {
  // Sizes are 32-bit counts of bits: a size past them (a count from damaged debug information)
  // wraps instead of overflowing.
  const int size = static_cast<int>(static_cast<uint32_t>(count) * static_cast<uint32_t>(elem->size()));
  return mk_array(elem, cplusplus, count, size, elem->align(), complete);
}

TYPE *TYPE_PKG::mk_open_array(TYPE *elem, bool cplusplus) {
  // An array of unknown bound has count, size and alignment 0 and is marked incomplete.
  return mk_array(elem, cplusplus, 0, 0, 0, false);
}

TYPE *TYPE_PKG::mk_function(TYPE *ret, bool cplusplus, bool prototyped, bool ellipsis,
                            int func_flags, int size, int align) {
  // The function type is still open, so offer only stamps its epoch. The caller adds the
  // parameters and then calls type_frozen, which gives it an id and a place in the tree.
  // Enumerations and classes follow the same course.
  return offer(TYPE::new_function(ret, cplusplus, func_flags, prototyped, ellipsis, size, align),
               ret);
}

TYPE *TYPE_PKG::mk_typedef(const char *name, bool cplusplus, TYPE *aliased, uint8_t flag) {
  return mk_typedef(name, cplusplus, aliased, aliased->size(), aliased->align(), flag);
}

TYPE *TYPE_PKG::mk_typedef(const char *name, bool cplusplus, TYPE *aliased, int size, int align,
                           uint8_t flag) {
  return offer(TYPE::new_typedef(aliased, cplusplus, name, size, align, flag), aliased);
}

TYPE *TYPE_PKG::mk_enum(const char *name, TYPE *underlying) {
  return mk_enum(name, underlying, underlying->size(), underlying->align());
}

TYPE *TYPE_PKG::mk_enum(const char *name, TYPE *underlying, int size, int align) {
  return offer(TYPE::new_enum(name, underlying, size, align), root_type);
}

TYPE *TYPE_PKG::mk_class(const char *name, int size, int align, bool complete, int32_t word,
                         uint8_t flag) {
  return offer(TYPE::new_class(K_CLASS, name, size, align, complete, word, flag), root_type);
}

TYPE *TYPE_PKG::mk_struct(const char *name, int size, int align, bool complete, int32_t word,
                          uint8_t flag) {
  return offer(TYPE::new_class(K_STRUCT, name, size, align, complete, word, flag), root_type);
}

TYPE *TYPE_PKG::mk_union(const char *name, int size, int align, bool complete, int32_t word,
                         uint8_t flag) {
  return offer(TYPE::new_class(K_UNION, name, size, align, complete, word, flag), root_type);
}

namespace {

// Signed and unsigned counterparts of the integer kinds; -1 where a kind has none.
const int unsigned_of[IK_LAST + 1] = {-1, IK_UCHAR, -1, -1, IK_USHORT, -1,
                                      IK_UINT, -1, IK_ULONG, -1, IK_ULLONG, -1};
// A kind that already has the wanted signedness is also -1, which makes mk_signed and mk_unsigned
// return such a type unchanged.
const int signed_of[IK_LAST + 1] = {-1, -1, IK_SCHAR, -1, -1, IK_SHORT,
                                    -1, IK_INT, -1, IK_LONG, -1, IK_LLONG};

}  // namespace

TYPE *TYPE_PKG::mk_signed(TYPE *t) {
  if (t->is_enum()) t = t->underlying_type();
  if (!t->is_integer()) return t;
  int k = t->rep()->u.ikind;
  if (k < 0 || k > IK_LAST) tp_internal_error("Bad kind: TYPE_PKG::mk_signed()");
  if (signed_of[k] < 0) return t;
  // The lookup by kind loses the qualifiers, so they are put back: a const unsigned int becomes
  // the package's int and then const int. Typedef names are not kept, and the size is that of the
  // package's own type.
  return mk_qualified(int_type(signed_of[k]), t->qualifiers(true));
}

TYPE *TYPE_PKG::mk_unsigned(TYPE *t) {
  if (t->is_enum()) t = t->underlying_type();
  if (!t->is_integer()) return t;
  int k = t->rep()->u.ikind;
  if (k < 0 || k > IK_LAST) tp_internal_error("Bad kind: TYPE_PKG::mk_unsigned()");
  if (unsigned_of[k] < 0) return t;
  return mk_qualified(int_type(unsigned_of[k]), t->qualifiers(true));
}

TYPE *TYPE_PKG::mk_integral_promotions(TYPE *t) {
  if (t->pkg() == nullptr) tp_internal_error("Unregistered type:  mk_integral_promotions()");
  // An enumeration is promoted as its underlying type, so even an unpromoted result is that type
  // and not the enumeration.
  if (t->is_enum()) t = t->underlying_type();
  if (!t->is_integer()) return t;
  switch (t->rep()->u.ikind) {
    case IK_UCHAR:
    case IK_USHORT:
    // An unsigned type as wide as int has values int cannot hold and becomes unsigned int, while a
    // narrower one fits into int. With a 32-bit int, a 16-bit unsigned short gives int. The size
    // is compared, not the kind, because sizes can be changed.
    case IK_UINT: return t->size() == t_int->size() ? t_uint : t_int;
    case IK_SCHAR:
    case IK_WCHAR:
    case IK_SHORT:
    case IK_INT: return t_int;
    default: return t;
  }
}

// Ends the building of an open type. Registration may delete it in favour of an equal one, so the
// caller must go on with the pointer stored back through tp and drop other copies of the old one.
void TYPE_PKG::type_frozen(TYPE **tp) {
  TYPE *t = *tp;
  if (t->frozen() && t->id() != 0) return;
  t->set_frozen(true);
  // The base chosen here decides which derived list holds the type. It has to agree with
  // base_type, through which unlink_type looks for it later.
  switch (t->kind()) {
    case K_ARRAY: t = register_type(t, t->u.arr->elem); break;
    case K_FUNCTION: t = register_type(t, t->u.fn->ret); break;
    case K_ENUM:
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: t = register_type(t, root_type); break;
    default:
      if (t->kind() < 0 || t->kind() > K_LAST) tp_internal_error("bad kind: type_frozen()");
      break;
  }
  *tp = t;
}

// Changes the basic types in place. Types made from them earlier keep the size they were given at
// creation; an array, for instance, is not recomputed.
void TYPE_PKG::reset_sizes() {
  for (int k = 0; k <= IK_LAST; ++k) {
    int_type(k)->set_size(int_sizes[k].size);
    int_type(k)->set_align(int_sizes[k].align);
  }
  TYPE *floats[FK_LAST + 1] = {t_float, t_double, t_ldouble};
  for (int k = 0; k <= FK_LAST; ++k) {
    floats[k]->set_size(flt_sizes[k].size);
    floats[k]->set_align(flt_sizes[k].align);
  }
  t_void_ptr->set_size(32);
  t_void_ptr->set_align(32);
}

// ---- TYPE_PKG: storage ----

TYPE *TYPE_PKG::register_type(TYPE *p, TYPE *base) {
  p->set_epoch(unit_counter_m);
  // Open types wait for type_frozen, and a nonzero id marks a type that is registered already; for
  // both, only the epoch is updated.
  if (!p->frozen() || p->id() != 0) return p;
  p->set_pkg(this);
  // Types that is_tagged accepts skip the search, so two equal definitions remain separate types.
  if (!p->is_tagged()) {
    for (TYPE *s = base->derived_m; s != nullptr; s = s->next_derived_m) {
      if (s == p || !exact_types(p, s)) continue;
      // A type can gain derived types while it is still open, such as a pointer to an unfinished
      // function type. Those refer to p, so p is then kept beside its equal instead of being
      // deleted.
      if (p->derived_m != nullptr) continue;
      unlink_type(p);
      delete p;
      return s;
    }
  }
  // Done only after the search, so a discarded duplicate uses up no id and is not counted.
  assign_uid(p);
  db_stats(p);
  p->next_derived_m = nullptr;
  if (base->derived_m == nullptr) {
    base->derived_m = p;
  } else {
    // Appending keeps the list in order of registration, so the search above meets the oldest
    // equal type first.
    TYPE *last = base->derived_m;
    while (last->next_derived_m != nullptr) last = last->next_derived_m;
    last->next_derived_m = p;
  }
  return p;
}

void TYPE_PKG::assign_uid(TYPE *t) {
  t->set_id(next_id_m++);
  // The range test needs K_CLASS, K_STRUCT and K_UNION to be neighbouring values. Members are
  // numbered from 1 in list order, so three members get 1, 2 and 3; the list is final by now
  // because the type is frozen.
  if (t->kind() >= K_CLASS && t->kind() <= K_UNION) {
    int32_t ordinal = 1;
    for (TP_DATA_MEMBER *m = t->u.cls->members.head; m != nullptr; m = m->next)
      m->ordinal = ordinal++;
  }
}

void TYPE_PKG::db_stats(TYPE *t) {
  switch (t->kind()) {
    case K_VOID:
    case K_INT:
    case K_FLTPT:
    case K_FIXED: ++tp_stats.basics; break;
    case K_POINTER: ++tp_stats.pointers; break;
    case K_QUALIFIED: ++tp_stats.qualified; break;
    case K_TYPEDEF: ++tp_stats.typedefs; break;
    case K_ARRAY: ++tp_stats.arrays; break;
    case K_FUNCTION: ++tp_stats.functions; break;
    case K_ENUM: ++tp_stats.enums; break;
    case K_CLASS:
    case K_STRUCT:
    case K_UNION: ++tp_stats.classes; break;
    case K_REFERENCE:
    // These two have no counter of their own and enter only the total, so the separate counters
    // can add up to less than it.
    case K_PTR_TO_MEMBER: break;
    default: tp_internal_error("bad type: TYPE_PKG::db_stats()");
  }
  ++tp_stats.types;
}

void TYPE_PKG::print_stats(FILE *out) {
  std::fprintf(out, "***********TYPE PACKAGE STATISTICS************\n");
  std::fprintf(out, "** Types created            :  %d\n", tp_stats.types);
  std::fprintf(out, "** Class types created      :  %d\n", tp_stats.classes);
  std::fprintf(out, "** Enumeration types created:  %d\n", tp_stats.enums);
  std::fprintf(out, "** Function types created   :  %d\n", tp_stats.functions);
  std::fprintf(out, "** Array types created      :  %d\n", tp_stats.arrays);
  std::fprintf(out, "** Pointer types created    :  %d\n", tp_stats.pointers);
  std::fprintf(out, "** Qualifiers created       :  %d\n", tp_stats.qualified);
  std::fprintf(out, "** Typedef types created    :  %d\n", tp_stats.typedefs);
  std::fprintf(out, "** Basic types created      :  %d\n", tp_stats.basics);
  // The amount held at this moment, not a peak or a running total, since tp_release subtracts.
  std::fprintf(out, "** Memory used              :  %d bytes\n", tp_stats.memory);
  std::fprintf(out, "**********************************************\n");
}

void TYPE_PKG::unlink_type(TYPE *t) {
  if (t == root_type) return;
  TYPE *base = base_type(t);
  if (base == nullptr) return;
  // Holds the address of the pointer that leads to t, so the first entry and later ones are
  // removed in the same way. A type that is not in the list, such as an unregistered duplicate,
  // leaves it unchanged.
  TYPE **link = &base->derived_m;
  while (*link != nullptr && *link != t) link = &(*link)->next_derived_m;
  if (*link == t) {
    *link = t->next_derived_m;
    t->next_derived_m = nullptr;
  }
}

void TYPE_PKG::delete_type_tree(TYPE *p, bool recursive, bool strict) {
  if (recursive) {
    // Derived types go first, and the next sibling is fetched before its predecessor is freed.
    // They are not unlinked one by one, because the type holding the list is deleted right after.
    // The strict flag has no effect in this mode.
    for (TYPE *d = p->derived_m; d != nullptr;) {
      TYPE *next = d->next_derived_m;
      delete_type_tree(d, true, false);
      d = next;
    }
    delete p;
    return;
  }
  // Derived types still point to p, so it cannot be deleted alone. A strict caller gets an
  // internal error; otherwise p quietly stays alive.
  if (p->derived_m != nullptr) {
    if (strict)
      tp_internal_error(
          "Nonrecusive type tree delete with nonempty based list:  TYPE_PKG::delete_type_tree");
    return;
  }
  unlink_type(p);
  delete p;
}

}  // namespace VARNEL
