/*
 * Keeps entries and attributes as linked nodes and serves them through small accessors, so code
 * that walks or edits a DWARF tree can run on one built in memory. A tree grows from unit()
 * through entry() and set(), which end in new_entry() and add_attribute(). new_entry() gives each
 * entry its offset and records it, so die_at() can follow the offsets that ref() stores. The model
 * owns all nodes for its whole life; taking an entry out of a tree only unlinks it.
 */
#pragma once
// Test support: a small in-memory model of DWARF 2 information entries for the exchange with
// the type package, and a builder of entry trees as the reader makes them (offsets assigned,
// references by section offset).

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "winbuild/dwarf2/demangle.h"
#include "winbuild/dwarf2/types_dwarf.h"

namespace VARNEL {

// The form decides which field counts. With the string form, value points into this node's own
// text, so a copied node would still point at the original's characters.
struct TEST_ATTR {
  int code = 0;
  int form = 0;
  uintptr_t value = 0;
  std::string text;            // string values
  std::vector<uint8_t> block;  // block values
  TEST_ATTR *next = nullptr;
};

// The single sibling link means an entry can be in only one parent's list at a time. The last_
// pointers let additions keep their order without walking the list.
struct TEST_DIE {
  int tag = 0;
  uint32_t offset = 0;
  TEST_ATTR *first_attr = nullptr;
  TEST_ATTR *last_attr = nullptr;
  TEST_DIE *first_child = nullptr;
  TEST_DIE *last_child = nullptr;
  TEST_DIE *sibling = nullptr;
};

enum { TEST_FORM_string = 0x08, TEST_FORM_block1 = 0x0a, TEST_FORM_data1 = 0x0b,
       TEST_FORM_flag = 0x0c, TEST_FORM_sdata = 0x0d, TEST_FORM_data4 = 0x06 };

class TEST_DWARF {
 public:
  typedef TEST_DIE DIE;
  typedef TEST_ATTR ATTR;

  int tag(DIE *d) { return d->tag; }
  uint32_t offset(DIE *d) { return d->offset; }
  DIE *first_child(DIE *d) { return d->first_child; }
  DIE *next_sibling(DIE *d) { return d->sibling; }
  // The first match wins. add_attribute() does not look for duplicates, so a second attribute with
  // the same code is reached only by walking the list.
  ATTR *find_attr(DIE *d, int code) {
    for (ATTR *a = d->first_attr; a != nullptr; a = a->next)
      if (a->code == code) return a;
    return nullptr;
  }
  ATTR *first_attr(DIE *d) { return d->first_attr; }
  ATTR *next_attr(ATTR *a) { return a->next; }
  int attr_code(ATTR *a) { return a->code; }
  int form(ATTR *a) { return a->form; }
  uintptr_t value(ATTR *a) { return a->value; }
  const char *text(ATTR *a) { return a->form == TEST_FORM_string ? a->text.c_str() : nullptr; }
  // Leaves text and block as they were; text() goes by the form, so it gives null once the form is
  // no longer a string.
  void set_value(ATTR *a, int form, uintptr_t value) {
    a->form = form;
    a->value = value;
  }
  // A form other than block1 is taken as a plain constant and start is ignored. In a block every
  // operation is read with one ULEB128 operand: plus_uconst adds it, any other operation replaces
  // the result. With start 4 and plus_uconst followed by 0xC8 0x01, the operand is 72 + (1 << 7) =
  // 200 and the result 204. An empty block returns start.
  uint32_t loc_expr(ATTR *a, uint32_t start) {
    if (a->form != TEST_FORM_block1) return static_cast<uint32_t>(a->value);
    uint32_t result = start;
    for (size_t i = 0; i < a->block.size();) {
      uint8_t op = a->block[i++];
      uint32_t operand = 0;
      for (int shift = 0; i < a->block.size(); shift += 7) {
        uint8_t b = a->block[i++];
        operand |= static_cast<uint32_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) break;
      }
      if (op == TPDW::OP_plus_uconst)
        result += operand;
      else
        result = operand;
    }
    return result;
  }
  ATTR *add_attribute(DIE *d, int code, int form, uintptr_t value) {
    attrs_.emplace_back();
    ATTR *a = &attrs_.back();
    a->code = code;
    a->form = form != 0 ? form : default_form(code);
    // The caller's characters are copied and value is redirected to the copy, so the argument need
    // not outlive the call, but it must not be null.
    if (a->form == TEST_FORM_string) {
      a->text = reinterpret_cast<const char *>(value);
      a->value = reinterpret_cast<uintptr_t>(a->text.c_str());
    } else {
      a->value = value;
    }
    if (d->last_attr != nullptr)
      d->last_attr->next = a;
    else
      d->first_attr = a;
    d->last_attr = a;
    return a;
  }
  void add_data(ATTR *a, int op, uint32_t operand) {
    a->block.push_back(static_cast<uint8_t>(op));
    // Writes seven bits at a time, lowest first, with the high bit set while more follow: 300
    // becomes 0xAC 0x02. The body runs before the test so that 0 still produces one byte.
    do {
      uint8_t b = operand & 0x7f;
      operand >>= 7;
      a->block.push_back(static_cast<uint8_t>(b | (operand != 0 ? 0x80 : 0)));
    } while (operand != 0);
  }
  // Offsets run 11, 27, 43 and so on in order of creation, not of position in the tree, and stay
  // with an entry when it moves.
  DIE *new_entry(int tag) {
    dies_.emplace_back();
    DIE *d = &dies_.back();
    d->tag = tag;
    d->offset = next_offset_;
    next_offset_ += 16;
    by_offset_[d->offset] = d;
    return d;
  }
  void add_child(DIE *parent, DIE *child) {
    // The child must not still be in another list, since clearing its link would cut off the
    // siblings after it there.
    child->sibling = nullptr;
    if (parent->last_child != nullptr)
      parent->last_child->sibling = child;
    else
      parent->first_child = child;
    parent->last_child = child;
  }
  // Does nothing if the entry is not a child of this parent. A removed entry can still be found by
  // die_at().
  void remove_child(DIE *parent, DIE *child) {
    DIE *previous = nullptr;
    for (DIE *c = parent->first_child; c != nullptr; previous = c, c = c->sibling) {
      if (c != child) continue;
      (previous != nullptr ? previous->sibling : parent->first_child) = c->sibling;
      if (parent->last_child == c) parent->last_child = previous;
      c->sibling = nullptr;
      return;
    }
  }
  void adopt_children(DIE *to, DIE *from) {
    for (DIE *c = from->first_child; c != nullptr;) {
      // Read before add_child(), which clears the link this loop follows.
      DIE *next = c->sibling;
      add_child(to, c);
      c = next;
    }
    from->first_child = from->last_child = nullptr;
  }
  DIE *die_at(uint32_t offset) {
    auto it = by_offset_.find(offset);
    return it != by_offset_.end() ? it->second : nullptr;
  }
  bool is_type_tag(int tag) {
    static const int tags[] = {0x01, 0x02, 0x04, 0x0f, 0x10, 0x12, 0x13, 0x15, 0x16, 0x17, 0x1f,
                               0x20, 0x24, 0x26, 0x29, 0x2d, 0x31, 0x35, 0x4080, 0x4081, 0x4083,
                               0x4084, 0x4085};
    for (int t : tags)
      if (t == tag) return true;
    return false;
  }
  const char *form_name(int form) {
    // The buffer is shared by all calls, so a result lasts only until the next one.
    static char text[32];
    std::snprintf(text, sizeof text, "form 0x%x", form);
    return text;
  }
  std::string simple_name(const char *symbol) {
    const char *s = symbol;
    if (*s == '_' || *s == '$') ++s;
    std::string text = demangle_symbol(s, 1);
    // Cuts the parameter list off; without a parenthesis find() gives npos and the whole text is
    // kept.
    return text.substr(0, text.find('('));
  }

  // ---- building trees ----

  struct VALUE {
    int form;
    uintptr_t value;
  };
  // Holds only the pointer; the text must live until set() has copied it.
  static VALUE str(const char *text) { return VALUE{TEST_FORM_string, reinterpret_cast<uintptr_t>(text)}; }
  static VALUE num(uint32_t n) { return VALUE{TEST_FORM_data4, n}; }
  static VALUE ref(DIE *d) { return VALUE{TPDW::FORM_ref_addr, d->offset}; }
  static VALUE flag() { return VALUE{TEST_FORM_flag, 1}; }
  static VALUE loc(uint32_t bytes) { return VALUE{TEST_FORM_block1, bytes}; }

  DIE *entry(DIE *parent, int tag, const std::vector<std::pair<int, VALUE>> &attributes = {}) {
    DIE *d = new_entry(tag);
    for (const auto &a : attributes) set(d, a.first, a.second);
    if (parent != nullptr) add_child(parent, d);
    return d;
  }
  // A block1 value carries a byte count, not an address. loc(8) becomes plus_uconst with operand
  // 8, which loc_expr() turns back into 8 from a start of 0.
  void set(DIE *d, int code, VALUE v) {
    ATTR *a = add_attribute(d, code, v.form, v.form == TEST_FORM_block1 ? 0 : v.value);
    if (v.form == TEST_FORM_block1) add_data(a, TPDW::OP_plus_uconst, static_cast<uint32_t>(v.value));
  }
  // A unit: a root container holding one compile-unit entry.
  DIE *unit(const char *name, int language, DIE **cu) {
    DIE *root = new_entry(TPDW::TAG_root);
    *cu = entry(root, TPDW::TAG_compile_unit,
                {{TPDW::AT_name, str(name)}, {TPDW::AT_language, num(static_cast<uint32_t>(language))}});
    return root;
  }
  std::vector<DIE *> children(DIE *d) {
    std::vector<DIE *> out;
    for (DIE *c = d->first_child; c != nullptr; c = c->sibling) out.push_back(c);
    return out;
  }
  std::string string_of(DIE *d, int code) {
    ATTR *a = find_attr(d, code);
    return a != nullptr ? a->text : std::string();
  }
  // Only FORM_type_ref holds a TYPE pointer. A reference still in offset form gives null instead
  // of being cast.
  TYPE *type_of(DIE *d, int code = TPDW::AT_type) {
    ATTR *a = find_attr(d, code);
    return a != nullptr && a->form == TPDW::FORM_type_ref ? reinterpret_cast<TYPE *>(a->value) : nullptr;
  }

 private:
  // Used when add_attribute() is given form 0; codes not listed get data4.
  static int default_form(int code) {
    switch (code) {
      case 0x02: case 0x38: case 0x40: case 0x4d: return TEST_FORM_block1;
      case 0x03: case 0x25: case 0x2001: return TEST_FORM_string;
      case 0x13: case 0x32: case 0x3e: case 0x4c: case 0x200b: return TEST_FORM_data1;
      case 0x1d: case 0x41: case 0x47: case 0x49: return TPDW::FORM_ref_addr;
      case 0x3c: case 0x3f: case 0x2000: case 0x2002: case 0x2010: return TEST_FORM_flag;
      default: return TEST_FORM_data4;
    }
  }

  // Deques, because adding at the end never moves existing elements. The raw links between nodes,
  // the map and the string values pointing into text all rely on that.
  std::deque<DIE> dies_;
  std::deque<ATTR> attrs_;
  std::map<uint32_t, DIE *> by_offset_;
  uint32_t next_offset_ = 11;
};

}  // namespace VARNEL
