#pragma once
// The XML writer of Varnel's library. It keeps the stack of open elements,
// indents each line by three blanks per open element and writes ids as
// hexadecimal numbers in single quotes. Element names come from XMLTAG records
// (name, documentation, parent element) that each module fills once.

#include <cstdio>
#include <vector>

namespace VARNEL {

class XMLTAG {
 public:
  XMLTAG() {}
  // The texts are not copied: they must live as long as the tag (literals).
  void assign(const char* name, const char* doc, XMLTAG* parent);
  void set_parent(XMLTAG* parent) { parent_m = parent; }
  const char* name() const { return name_m; }
  const char* doc() const { return doc_m; }
  XMLTAG* parent() const { return parent_m; }
  // Length of the longest tag name made so far (the documentation layout reads it).
  static int max_taglen;

 private:
  const char* name_m = "";
  const char* doc_m = "";
  XMLTAG* parent_m = nullptr;
};

// A collection of tags, for the documentation of the XML language.
typedef std::vector<XMLTAG*> XMLTAG_LIST;

class XMLGEN {
 public:
  explicit XMLGEN(FILE* fp) : file_m(fp) {}
  void set_file(FILE* fp) { file_m = fp; }
  FILE* file() const { return file_m; }
  int depth() const { return static_cast<int>(scopes_m.size()); }

  void tag_begin(XMLTAG& tag);
  void tag_begin_id(XMLTAG& tag, unsigned long id);
  void tag_end(XMLTAG& tag);
  void tag_value(XMLTAG& tag, unsigned long value);
  void tag_value(XMLTAG& tag, const char* text);
  void tag_bflag(XMLTAG& tag, bool flag) {
    if (flag) tag_value(tag, "true");
  }
  void tag_empty_ref(XMLTAG& tag, unsigned long id);

 private:
  const char* checked_name(XMLTAG& tag);
  void indent();

  FILE* file_m;
  std::vector<XMLTAG*> scopes_m;
};

}  // namespace VARNEL
