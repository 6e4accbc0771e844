#pragma once
// The C/C++ type package of Varnel's library (namespace VARNEL): one graph of TYPE records
// holding the types of the program being simulated, shared between compile units, compared,
// printed and exchanged with DWARF.
//
// Every registered type hangs in the "based list" of its base type (a pointer under its target,
// an array under its element, a function under its return type, ...); the process-wide root, a
// void type, is the top, and all packages share it. Structural types exist once per base: a
// maker that builds a type equal to a registered one gets the registered one back. Classes and
// enumerations are never shared that way; the cross-unit comparison merges them instead.
// All sizes and alignments are in bits. Inconsistencies end the program (tp_internal_error).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace VARNEL {

class TYPE;
class TYPE_PKG;

// One line "TP>> internal error: <msg>" on stderr, then exit status 1.
[[noreturn]] void tp_internal_error(const char *msg);

// Zero-filled block counted in the package's memory counter ("Out of memory: tp_alloc()" when
// the heap is exhausted); tp_release gives it back and uncounts it.
void *tp_alloc(size_t bytes);
void tp_release(void *block, size_t bytes);

// Records allocated through the package's counted allocator.
class TP_ALLOC {
 public:
  static void *operator new(size_t bytes) { return tp_alloc(bytes); }
  static void operator delete(void *block, size_t bytes) { tp_release(block, bytes); }
};

// Identity number of a registered type (0 while unregistered).
class UID : public TP_ALLOC {
 public:
  uint32_t id() const { return id_m; }
  void set_id(uint32_t id) { id_m = id; }

 protected:
  uint32_t id_m = 0;
};

enum KIND {
  K_VOID = 0,
  K_INT = 1,
  K_FLTPT = 2,
  K_FIXED = 3,
  K_POINTER = 4,
  K_REFERENCE = 5,
  K_QUALIFIED = 6,
  K_TYPEDEF = 7,
  K_ARRAY = 8,
  K_PTR_TO_MEMBER = 9,
  K_FUNCTION = 10,
  K_ENUM = 11,
  K_CLASS = 12,
  K_STRUCT = 13,
  K_UNION = 14,
  K_LAST = K_UNION
};

enum INT_KIND {
  IK_BOOL = 0,
  IK_SCHAR = 1,
  IK_UCHAR = 2,
  IK_WCHAR = 3,
  IK_SHORT = 4,
  IK_USHORT = 5,
  IK_INT = 6,
  IK_UINT = 7,
  IK_LONG = 8,
  IK_ULONG = 9,
  IK_LLONG = 10,
  IK_ULLONG = 11,
  IK_LAST = IK_ULLONG
};

enum FLT_KIND { FK_FLOAT = 0, FK_DOUBLE = 1, FK_LDOUBLE = 2, FK_LAST = FK_LDOUBLE };

// Qualifier bits of a qualified type.
enum : uint8_t {
  TQ_CONST = 0x01,
  TQ_VOLATILE = 0x02,
  TQ_PACKED = 0x04,
  TQ_NEAR = 0x08,
  TQ_FAR = 0x10,
  TQ_IOPORT = 0x20,
  TQ_RESTRICT = 0x40,
  TQ_ONCHIP = 0x80
};

enum ACCESS { ACC_PUBLIC = 0, ACC_PROTECTED = 1, ACC_PRIVATE = 2 };

// External kinds (TYPE::ekind): integer kinds 0-11 as themselves, then these.
enum EXT_KIND {
  EK_FLOAT = 12,
  EK_DOUBLE = 13,
  EK_LDOUBLE = 14,
  EK_FIXED = 15,
  EK_POINTER = 16,
  EK_REFERENCE = 17,
  EK_ARRAY = 18,
  EK_PTR_TO_MEMBER = 19,
  EK_FUNCTION = 20,
  EK_ENUM = 21,
  EK_CLASS = 22,
  EK_STRUCT = 23,
  EK_UNION = 24,
  EK_VOID = 25
};

// A singly linked list appended at its end, in insertion order. The list does not own its
// elements: the record that holds it frees them.
template <class E>
struct TP_LIST {
  E *head = nullptr;
  E *tail = nullptr;

  void append(E *e) {
    e->next = nullptr;
    if (tail != nullptr)
      tail->next = e;
    else
      head = e;
    tail = e;
  }
  int count() const {
    int n = 0;
    for (const E *e = head; e != nullptr; e = e->next) ++n;
    return n;
  }
  bool empty() const { return head == nullptr; }
};

// List elements. Data members come from the counted allocator, the others from the heap.
struct TP_PARAM {
  TYPE *type = nullptr;
  bool by_ref = false;  // the parameter's type is a reference
  TP_PARAM *next = nullptr;
};

struct TP_ENUMERATOR {
  int32_t value = 0;
  std::string name;
  int32_t word = 0;
  TP_ENUMERATOR *next = nullptr;
};

struct TP_BASE_CLASS {
  TYPE *type = nullptr;
  int32_t offset = 0;  // byte offset of the base in the object
  int access = ACC_PUBLIC;
  bool is_virtual = false;
  TP_BASE_CLASS *next = nullptr;
};

struct TP_DATA_MEMBER : TP_ALLOC {
  int32_t ordinal = 0;  // 1, 2, 3... in list order, set at registration
  TYPE *type = nullptr;
  std::string name;
  int access = ACC_PUBLIC;
  int32_t bit_offset = 0;
  bool is_bitfield = false;
  int32_t bit_size = 0;
  void *pointer = nullptr;  // null from every maker
  int32_t word = 0;
  // A member's name is its symbol name, from which the name shown is derived; where the debug
  // information gave no symbol name, it is the name the source gives, shown as it is.
  bool source_name = false;
  TP_DATA_MEMBER *next = nullptr;
};

struct TP_STATIC_MEMBER {
  TYPE *type = nullptr;
  std::string name;
  int access = ACC_PUBLIC;
  bool source_name = false;  // as for a data member
  TP_STATIC_MEMBER *next = nullptr;
};

struct TP_MEMBER_FUNC {
  TYPE *type = nullptr;  // the function type
  std::string name;
  int access = ACC_PUBLIC;
  int32_t vtable_loc = 0;
  uint8_t flag = 0;
  bool external = false;
  bool is_virtual = false;
  bool pure_virtual = false;
  bool source_name = false;  // as for a data member
  TP_MEMBER_FUNC *next = nullptr;
};

// Friends and nested types.
struct TP_TYPE_ENTRY {
  TYPE *type = nullptr;
  TP_TYPE_ENTRY *next = nullptr;
};

// The class record's two lists of (type, flag) entries.
struct TP_TYPE_FLAG {
  TYPE *type = nullptr;
  uint8_t flag = 0;
  TP_TYPE_FLAG *next = nullptr;
};

// The class record's list of (name, type) entries.
struct TP_NAME_TYPE {
  std::string name;
  TYPE *type = nullptr;
  TP_NAME_TYPE *next = nullptr;
};

// Per-kind records, from the counted allocator.
struct TP_TYPEDEF : TP_ALLOC {
  TYPE *aliased = nullptr;
  std::string name;
  uint8_t flag = 0;
};

struct TP_ARRAY : TP_ALLOC {
  TYPE *elem = nullptr;
  int32_t count = 0;
  bool complete = false;
};

struct TP_FUNCTION : TP_ALLOC {
  TYPE *ret = nullptr;
  TP_LIST<TP_PARAM> params;
  int32_t func_flags = 0;
  bool ellipsis = false;
  bool prototyped = false;
};

struct TP_ENUM : TP_ALLOC {
  TYPE *underlying = nullptr;
  std::string name;
  TP_LIST<TP_ENUMERATOR> enumerators;
  bool complete = false;
};

struct TP_CLASS : TP_ALLOC {
  bool complete = false;
  uint8_t flag = 0;
  std::string name;
  int32_t word = 0;
  TP_LIST<TP_BASE_CLASS> bases;
  TP_LIST<TP_TYPE_FLAG> type_flags;
  TP_LIST<TP_NAME_TYPE> name_types;
  TP_LIST<TP_TYPE_ENTRY> friends;
  TP_LIST<TP_TYPE_ENTRY> nested;
  TP_LIST<TP_DATA_MEMBER> members;
  TP_LIST<TP_STATIC_MEMBER> statics;
  TP_LIST<TP_MEMBER_FUNC> mfuncs;
  TP_LIST<TP_TYPE_FLAG> type_flags2;
};

class TYPE : public UID {
 public:
  // The void type (the only kind this constructor accepts).
  explicit TYPE(KIND kind);
  virtual ~TYPE();
  TYPE(const TYPE &) = delete;
  TYPE &operator=(const TYPE &) = delete;

  // Constructors of the other kinds. Simple kinds come back frozen; arrays, functions,
  // enumerations and classes are left unfrozen for their maker or importer to finish.
  static TYPE *new_int(int ikind, int size, int align, bool predefined, bool boolean);
  static TYPE *new_fixed(TYPE *underlying, int fraction_bits, int size, int align);
  static TYPE *new_fltpt(int fkind, int size, int align);
  static TYPE *new_typedef(TYPE *aliased, bool cplusplus, const char *name, int size, int align,
                           uint8_t flag);
  static TYPE *new_pointer(int kind, TYPE *target, int size, int align);
  static TYPE *new_qualified(TYPE *base, uint8_t quals, int size, int align);
  static TYPE *new_ptr_to_member(TYPE *member, TYPE *cls, int size, int align);
  static TYPE *new_array(TYPE *elem, bool cplusplus, int count, int size, int align, bool complete);
  static TYPE *new_function(TYPE *ret, bool cplusplus, int func_flags, bool prototyped,
                            bool ellipsis, int size, int align);
  static TYPE *new_enum(const char *name, TYPE *underlying, int size, int align);
  static TYPE *new_class(int kind, const char *name, int size, int align, bool complete,
                         int32_t word, uint8_t flag);

  // Makes the kind's record (typedef, array, function, enumeration, class).
  void create_subparts();

  // Plain getters and setters.
  int kind() const { return kind_m; }
  void set_kind(int k) { kind_m = k; }
  int size() const { return size_m; }
  void set_size(int s) { size_m = s; }
  int align() const { return align_m; }
  void set_align(int a) { align_m = a; }
  TYPE_PKG *pkg() const { return pkg_m; }
  void set_pkg(TYPE_PKG *p) { pkg_m = p; }
  bool frozen() const { return frozen_m != 0; }
  void set_frozen(bool f) { frozen_m = f; }
  bool resolved() const { return resolved_m != 0; }
  void set_resolved(bool r) { resolved_m = r; }
  TYPE *rep() const { return rep_m; }
  bool imported() const { return imported_m != 0; }
  void set_imported(bool i) { imported_m = i; }
  bool needed() const { return needed_m != 0; }
  void set_needed(bool n) { needed_m = n; }
  uint32_t epoch() const { return epoch_m; }
  void set_epoch(uint32_t e) { epoch_m = e; }
  int32_t mark() const { return mark_m; }
  void set_mark(int32_t m) { mark_m = m; }
  TYPE *merged_into() const { return merged_into_m; }
  void set_merged_into(TYPE *t) { merged_into_m = t; }
  bool cplusplus() const { return cplusplus_m != 0; }
  void set_cplusplus(bool c) { cplusplus_m = c; }
  TYPE *derived() const { return derived_m; }
  TYPE *next_derived() const { return next_derived_m; }

  // Guarded accessors: own kind (get), representative (getr); failures are internal errors.
  TYPE *get(int kind);
  TYPE *getr(int kind);
  TYPE *get_csu();
  TYPE *getr_csu();
  void getd(int kind);
  TYPE *type_pointed_to();
  TYPE *underlying_type();
  const char *name();

  // One accessor per field of the kind records.
  TYPE *aliased_type() { return get(K_TYPEDEF)->u.td->aliased; }
  TP_TYPEDEF *typedef_rec() { return get(K_TYPEDEF)->u.td; }
  TYPE *qualified_base() { return get(K_QUALIFIED)->u.type; }
  uint8_t qual_bits() { return get(K_QUALIFIED)->x.quals; }
  int int_kind() { return getr(K_INT)->u.ikind; }
  bool predefined() { return getr(K_INT)->x.i.predefined != 0; }
  bool boolean_flag() { return getr(K_INT)->x.i.boolean != 0; }
  int fltpt_kind() { return getr(K_FLTPT)->u.fkind; }
  int fraction_bits() { return getr(K_FIXED)->x.fraction_bits; }
  TYPE *referred_type() { return getr(K_REFERENCE)->u.type; }
  TYPE *member_class() { return getr(K_PTR_TO_MEMBER)->x.cls; }
  TP_ARRAY *array_rec() { return getr(K_ARRAY)->u.arr; }
  int array_count() { return array_rec()->count; }
  TP_FUNCTION *function_rec() { return getr(K_FUNCTION)->u.fn; }
  TYPE *return_type() { return function_rec()->ret; }
  TP_LIST<TP_PARAM> &params() { return function_rec()->params; }
  bool ellipsis() { return function_rec()->ellipsis; }
  bool prototyped() { return function_rec()->prototyped; }
  int func_flags() { return function_rec()->func_flags; }
  TP_ENUM *enum_rec() { return getr(K_ENUM)->u.en; }
  TP_LIST<TP_ENUMERATOR> &enumerators() { return enum_rec()->enumerators; }
  TP_CLASS *class_rec() { return getr_csu()->u.cls; }
  TP_LIST<TP_BASE_CLASS> &base_classes() { return class_rec()->bases; }
  TP_LIST<TP_TYPE_FLAG> &type_flags() { return class_rec()->type_flags; }
  TP_LIST<TP_NAME_TYPE> &name_types() { return class_rec()->name_types; }
  TP_LIST<TP_TYPE_ENTRY> &friends() { return class_rec()->friends; }
  TP_LIST<TP_TYPE_ENTRY> &nested_types() { return class_rec()->nested; }
  TP_LIST<TP_DATA_MEMBER> &data_members() { return class_rec()->members; }
  TP_LIST<TP_STATIC_MEMBER> &static_members() { return class_rec()->statics; }
  TP_LIST<TP_MEMBER_FUNC> &member_funcs() { return class_rec()->mfuncs; }
  TP_LIST<TP_TYPE_FLAG> &type_flags2() { return class_rec()->type_flags2; }

  // List appenders; class and enumeration lists need an unfrozen type.
  void add_param(TYPE *type, bool by_ref);
  void add_enumerator(const char *name, int32_t value);
  void add_base_class(TYPE *base, int32_t offset, int access, bool is_virtual);
  TP_DATA_MEMBER *add_data_member(const char *name, TYPE *type, int access, int32_t bit_offset,
                                  bool is_bitfield, int32_t bit_size);
  TP_STATIC_MEMBER *add_static_member(const char *name, TYPE *type, int access);
  TP_MEMBER_FUNC *add_member_func(const char *name, TYPE *type, int access);
  void add_friend(TYPE *type);
  void add_nested_type(TYPE *type);
  void check_nfrozen();
  void set_is_complete(bool complete);

  // Kind predicates (on the representative unless noted).
  bool is_void() const { return rep_m->kind_m == K_VOID; }
  bool is_integer() const { return rep_m->kind_m == K_INT; }
  bool is_int_kind(int ikind) const { return is_integer() && rep_m->u.ikind == ikind; }
  bool is_float() const { return rep_m->kind_m == K_FLTPT && rep_m->u.fkind == FK_FLOAT; }
  bool is_double() const { return rep_m->kind_m == K_FLTPT && rep_m->u.fkind == FK_DOUBLE; }
  bool is_long_double() const { return rep_m->kind_m == K_FLTPT && rep_m->u.fkind == FK_LDOUBLE; }
  bool is_fltpt() const { return rep_m->kind_m == K_FLTPT; }
  bool is_fixed() const { return rep_m->kind_m == K_FIXED; }
  bool is_pointer() const { return rep_m->kind_m == K_POINTER; }
  bool is_ptr_to_member() const { return rep_m->kind_m == K_PTR_TO_MEMBER; }
  bool is_reference() const { return rep_m->kind_m == K_REFERENCE; }
  bool is_array() const { return rep_m->kind_m == K_ARRAY; }
  bool is_function() const { return rep_m->kind_m == K_FUNCTION; }
  bool is_enum() const { return rep_m->kind_m == K_ENUM; }
  bool is_union() const { return rep_m->kind_m == K_UNION; }
  bool is_csu() const { return rep_m->kind_m >= K_CLASS && rep_m->kind_m <= K_UNION; }
  bool is_scalar() const;
  bool is_tagged() const { return is_enum() || is_csu(); }
  bool is_typedef() const { return kind_m == K_TYPEDEF; }
  bool is_qualified_kind() const { return kind_m == K_QUALIFIED; }

  // Qualifiers, looking through typedefs (and array element types when asked).
  int qualifiers(bool through_arrays);
  bool is_const() { return (qualifiers(true) & TQ_CONST) != 0; }
  bool is_volatile() { return (qualifiers(true) & TQ_VOLATILE) != 0; }
  bool is_packed() { return (qualifiers(true) & TQ_PACKED) != 0; }
  bool is_near() { return (qualifiers(true) & TQ_NEAR) != 0; }
  bool is_far() { return (qualifiers(true) & TQ_FAR) != 0; }
  bool is_ioport() { return (qualifiers(true) & TQ_IOPORT) != 0; }
  bool is_restrict() { return (qualifiers(true) & TQ_RESTRICT) != 0; }
  bool is_onchip() { return (qualifiers(true) & TQ_ONCHIP) != 0; }
  bool is_qualified();
  TYPE *strip_typedefs();
  TYPE *strip_qualifiers();
  bool is_complete();
  bool is_bool();
  bool is_boolean_flagged();
  bool is_signed();
  bool is_unsigned();
  int rank();
  int ekind();
  TYPE *elem_type();
  TYPE *type_qualified();
  TYPE *canonical();
  TP_DATA_MEMBER *find_member(const char *name);
  // The record flag byte that takes part in typedef comparison: a typedef's own, a class's
  // second flag byte, 0 for other kinds.
  uint8_t record_flag() const;

  // Declarator printing: the text of the type is prefix + suffix.
  void print(std::string &prefix, std::string &suffix, bool expand, bool xml);

  // Per-kind value and extras (see the kind table of the package).
  union {
    int32_t ikind;   // K_INT
    int32_t fkind;   // K_FLTPT
    TYPE *type;      // K_FIXED underlying, K_POINTER/K_REFERENCE target, K_QUALIFIED base,
                     // K_PTR_TO_MEMBER member type
    TP_TYPEDEF *td;  // K_TYPEDEF
    TP_ARRAY *arr;   // K_ARRAY
    TP_FUNCTION *fn; // K_FUNCTION
    TP_ENUM *en;     // K_ENUM
    TP_CLASS *cls;   // K_CLASS, K_STRUCT, K_UNION
  } u;
  union {
    struct {
      uint8_t predefined;
      uint8_t boolean;
    } i;                    // K_INT
    uint8_t fraction_bits;  // K_FIXED
    uint8_t quals;          // K_QUALIFIED
    TYPE *cls;              // K_PTR_TO_MEMBER: the class
  } x;

 private:
  friend class TYPE_PKG;
  TYPE(int kind, int size, int align);  // clears, makes the record; not frozen

  int32_t kind_m = K_VOID;
  int32_t size_m = 0;
  int32_t align_m = 0;
  TYPE_PKG *pkg_m = nullptr;
  uint8_t frozen_m = 0;
  uint8_t resolved_m = 0;
  TYPE *rep_m = nullptr;
  uint8_t imported_m = 0;
  uint8_t needed_m = 0;
  uint32_t epoch_m = 0;
  int32_t mark_m = 0;
  TYPE *merged_into_m = nullptr;
  uint8_t cplusplus_m = 0;
  TYPE *derived_m = nullptr;
  TYPE *next_derived_m = nullptr;
};

// The package: the predefined types, the unit counter and the identity numbers.
class TYPE_PKG : public TP_ALLOC {
 public:
  TYPE_PKG();
  ~TYPE_PKG();
  TYPE_PKG(const TYPE_PKG &) = delete;
  TYPE_PKG &operator=(const TYPE_PKG &) = delete;

  // Predefined types.
  TYPE *t_bool = nullptr;
  TYPE *t_schar = nullptr;
  TYPE *t_uchar = nullptr;
  TYPE *t_wchar = nullptr;
  TYPE *t_short = nullptr;
  TYPE *t_ushort = nullptr;
  TYPE *t_int = nullptr;
  TYPE *t_uint = nullptr;
  TYPE *t_long = nullptr;
  TYPE *t_ulong = nullptr;
  TYPE *t_llong = nullptr;
  TYPE *t_ullong = nullptr;
  TYPE *t_float = nullptr;
  TYPE *t_double = nullptr;
  TYPE *t_ldouble = nullptr;
  TYPE *t_void = nullptr;
  TYPE *t_void_ptr = nullptr;

  // The predefined integer type of a kind (0-11).
  TYPE *int_type(int ikind) const;
  uint32_t unit_counter() const { return unit_counter_m; }
  uint32_t next_id() const { return next_id_m; }

  // Makers: each returns the registered type (an older equal one when the new was a duplicate).
  TYPE *mk_void();
  TYPE *mk_int(int ikind, bool predefined);
  TYPE *mk_int_type(int ikind, bool predefined, int size, int align, bool boolean);
  TYPE *mk_boolean(TYPE *t);
  TYPE *mk_fltpt(int fkind);
  TYPE *mk_fltpt_type(int fkind, int size, int align);
  TYPE *mk_fixed(TYPE *underlying, int fraction_bits);
  TYPE *mk_fixed(TYPE *underlying, int fraction_bits, int size, int align);
  TYPE *mk_ptr(TYPE *target, int size = 32, int align = 32);
  TYPE *mk_ref(TYPE *target, int size = 32, int align = 32);
  TYPE *mk_qualified(TYPE *t, int quals);
  TYPE *mk_qualified(TYPE *t, int quals, int size, int align);
  TYPE *mk_ptr_to_member(TYPE *member, TYPE *cls, int size, int align);
  TYPE *mk_array(TYPE *elem, bool cplusplus, int count, int size, int align, bool complete);
  TYPE *mk_array_of(TYPE *elem, bool cplusplus, int count, bool complete);
  TYPE *mk_open_array(TYPE *elem, bool cplusplus);
  TYPE *mk_function(TYPE *ret, bool cplusplus, bool prototyped, bool ellipsis, int func_flags,
                    int size, int align);
  TYPE *mk_typedef(const char *name, bool cplusplus, TYPE *aliased, uint8_t flag = 0);
  TYPE *mk_typedef(const char *name, bool cplusplus, TYPE *aliased, int size, int align,
                   uint8_t flag);
  TYPE *mk_enum(const char *name, TYPE *underlying);
  TYPE *mk_enum(const char *name, TYPE *underlying, int size, int align);
  TYPE *mk_class(const char *name, int size = 0, int align = 0, bool complete = false,
                 int32_t word = 0, uint8_t flag = 0);
  TYPE *mk_struct(const char *name, int size = 0, int align = 0, bool complete = false,
                  int32_t word = 0, uint8_t flag = 0);
  TYPE *mk_union(const char *name, int size = 0, int align = 0, bool complete = false,
                 int32_t word = 0, uint8_t flag = 0);
  TYPE *mk_signed(TYPE *t);
  TYPE *mk_unsigned(TYPE *t);
  TYPE *mk_integral_promotions(TYPE *t);
  void type_frozen(TYPE **t);
  void reset_sizes();

  // Storage and identities.
  TYPE *register_type(TYPE *p, TYPE *base);
  void assign_uid(TYPE *t);
  void db_stats(TYPE *t);
  void print_stats(FILE *out);
  void unlink_type(TYPE *t);
  void delete_type_tree(TYPE *p, bool recursive, bool strict);
  void count_unit() { ++unit_counter_m; }

  // Queries that may make types through the package.
  static TYPE *base_type(TYPE *t);
  TYPE *unqualify(TYPE *t, int bits);
  TYPE *replace_array_elem(TYPE *array, TYPE *old_elem, TYPE *new_elem);

 private:
  TYPE *offer(TYPE *t, TYPE *base);

  uint32_t unit_counter_m = 0;
  uint32_t next_id_m = 1;
};

// Process-wide state of the package.
struct TP_STATS {
  int32_t memory = 0;  // bytes allocated through the counted allocator and not yet released
  int32_t types = 0;
  int32_t classes = 0;
  int32_t enums = 0;
  int32_t functions = 0;
  int32_t arrays = 0;
  int32_t pointers = 0;
  int32_t qualified = 0;
  int32_t typedefs = 0;
  int32_t basics = 0;
};
extern TP_STATS tp_stats;

// The shared root (a void type) while any package lives, else null; the live packages.
TYPE *tp_root();
int tp_live_packages();

// A new generated name "$$fake%u" (process-wide counter), and the counter's next value.
std::string tp_fake_name();
unsigned tp_fake_count();
// True when a name is one the package generated.
bool tp_is_fake_name(const char *name);

// Printing: the text in one process-wide buffer, overwritten by the next call.
const char *to_text(TYPE *t, bool expand, bool xml);
const char *to_text(TYPE *t, bool xml = false);
// One line "%d:%s\n" (id, text) per type of t's based list, on stdout.
void list_derived(TYPE *t);

// Comparison and merging.
bool kinds_compatible(TYPE *a, TYPE *b);
bool sizes_compatible(TYPE *a, TYPE *b);
bool exact_types(TYPE *a, TYPE *b);
bool same_type(TYPE *a, TYPE *b);
void merge_into(TYPE *newer, TYPE *older);
bool compatible_types(TYPE *a, TYPE *b, bool ignore);
bool equiv_mtypes(TYPE *a, TYPE *b);

}  // namespace VARNEL
