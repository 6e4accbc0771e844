#pragma once
// XML writer for the library's dumps. XMLGEN keeps the nesting of open
// elements, indents by depth, escapes text, formats values of a few kinds and
// checks that elements are closed in order. Elements are named by XMLTAG
// records (name, description, parent element). No XML declaration is written.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/CONTAINERS/kvtlist.h"

class XMLTAG {
 public:
  XMLTAG() {}

  // The texts are not copied: they must live as long as the tag (literals).
  void assign(const char* name, const char* description, XMLTAG* parent);
  void set_parent(XMLTAG* parent) { parent_m = parent; }
  const char* name() const { return name_m; }
  const char* description() const { return description_m; }
  XMLTAG* parent() const { return parent_m; }

  static int& max_taglen() { return max_taglen_m; }
  // An unassigned tag is reported and renamed "reserved".
  void integrity_check();
  // Orders tags by name, then by their parents' names (no parent first).
  static int cmp(const void* a, const void* b);
  // One documentation line: format 0 comma-separated, 1 a LaTeX table row.
  void dump_docs(FILE* fp, int format);

  static int max_taglen_m;

 private:
  const char* name_m = "";
  const char* description_m = "";
  XMLTAG* parent_m = nullptr;
};

class XMLGEN {
 public:
  // Value kinds of element content and attribute values.
  enum {
    XV_NONE = 0,    // nothing
    XV_HEX = 1,     // unsigned long, "0x%lx"
    XV_SIGNED = 2,  // long, "%ld"
    XV_UNSIGNED = 3,  // unsigned long, "%lu"
    XV_TEXT = 4,    // const char*, escaped
    XV_BASE64 = 5   // const void* bytes, unsigned long count
  };
  // Flags of tag_gen.
  enum { XT_OPEN = 1, XT_CLOSE = 2, XT_EMPTY = 4 };

  explicit XMLGEN(FILE* fp, int depth = 0);
  ~XMLGEN() {}
  XMLGEN(const XMLGEN&) = delete;
  XMLGEN& operator=(const XMLGEN&) = delete;

  FILE* set_file(FILE* fp) { return file_m = fp; }
  FILE* file() const { return file_m; }
  int depth() const { return depth_m; }

  // Writes one element or one half of it. The variable arguments are, for
  // each of nattrs attributes, its name (const char*), its value kind (int)
  // and the value's arguments; then the content value's arguments.
  int tag_gen(unsigned flags, int kind, XMLTAG* tag, int nattrs, ...);
  // Indentation of the current depth, then the formatted text.
  int tprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int print_value(int kind, va_list* ap);
  static std::string& xmlesc(std::string& s);

  void tag_begin(XMLTAG& tag) { tag_gen(XT_OPEN, XV_NONE, &tag, 0); }
  void tag_begin_id(XMLTAG& tag, const char* id) { tag_gen(XT_OPEN, XV_NONE, &tag, 1, "id", XV_TEXT, id); }
  void tag_begin_id(XMLTAG& tag, unsigned long id) { tag_gen(XT_OPEN, XV_NONE, &tag, 1, "id", XV_HEX, id); }
  void tag_end(XMLTAG& tag) { tag_gen(XT_CLOSE, XV_NONE, &tag, 0); }
  void tag_value(XMLTAG& tag, unsigned long value) { tag_gen(XT_OPEN | XT_CLOSE, XV_HEX, &tag, 0, value); }
  void tag_value(XMLTAG& tag, const char* text) { tag_gen(XT_OPEN | XT_CLOSE, XV_TEXT, &tag, 0, text); }
  void tag_value(XMLTAG& tag, const void* bytes, unsigned long count) {
    tag_gen(XT_OPEN | XT_CLOSE, XV_BASE64, &tag, 0, bytes, count);
  }
  void tag_empty_ref(XMLTAG& tag, const char* id) { tag_gen(XT_EMPTY, XV_NONE, &tag, 1, "idref", XV_TEXT, id); }
  void tag_empty_ref(XMLTAG& tag, unsigned long id) { tag_gen(XT_EMPTY, XV_NONE, &tag, 1, "idref", XV_HEX, id); }
  void tag_bflag(XMLTAG& tag, bool flag) {
    if (flag) tag_value(tag, "true");
  }

 private:
  int write_indent();
  int value(int kind, va_list* ap, bool write);

  int depth_m;
  int indent_m = 3;
  FILE* file_m;
  SLIST scopes_m;  // open elements, innermost last
};
