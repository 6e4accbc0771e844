/*
 * Writes XML elements line by line to a stdio file. Each writer resolves the tag's name through
 * checked_name, indents by the number of open elements and prints. tag_begin and tag_begin_id push
 * the tag, and tag_end must be given the same tag to pop it; the value and reference writers leave
 * the stack alone.
 */
#include "winbuild/loader/xmlgen.h"

#include <cstring>
#include <string>

#include "base/XML/xmlgen.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

int XMLTAG::max_taglen = 0;

// Null texts become empty strings, so strlen is valid here and checked_name can spot a nameless
// tag by its first character.
void XMLTAG::assign(const char* name, const char* doc, XMLTAG* parent) {
  name_m = name ? name : "";
  doc_m = doc ? doc : "";
  parent_m = parent;
  int len = static_cast<int>(std::strlen(name_m));
  if (len > max_taglen) max_taglen = len;
}

const char* XMLGEN::checked_name(XMLTAG& tag) {
  if (tag.name()[0] != '\0') return tag.name();
  USER_MSG::get_umsg_obj()->apperror("using uninitialized XML tag");
  return "reserved";
}

void XMLGEN::indent() {
  for (size_t i = 0; i < scopes_m.size(); ++i) std::fputs("   ", file_m);
}

namespace {
// Text content, escaped as the base library's writer escapes it.
void put_escaped(FILE* fp, const char* text) {
  std::string s = text ? text : "";
  std::fputs(::XMLGEN::xmlesc(s).c_str(), fp);
}
}  // namespace

void XMLGEN::tag_begin(XMLTAG& tag) {
  const char* name = checked_name(tag);
  indent();
  std::fprintf(file_m, "<%s>\n", name);
  // Pushed after printing, so the opening line keeps its parent's depth and the children go one
  // deeper.
  scopes_m.push_back(&tag);
}

void XMLGEN::tag_begin_id(XMLTAG& tag, unsigned long id) {
  const char* name = checked_name(tag);
  indent();
  std::fprintf(file_m, "<%s id='0x%lx'>\n", name, id);
  scopes_m.push_back(&tag);
}

void XMLGEN::tag_end(XMLTAG& tag) {
  const char* name = checked_name(tag);
  if (scopes_m.empty()) {
    USER_MSG::get_umsg_obj()->apperror("closing scope <%s> when there is no scope open", name);
  } else {
    XMLTAG* current = scopes_m.back();
    if (current != &tag)
      USER_MSG::get_umsg_obj()->apperror("closing scope <%s> when the current scope is <%s>", name,
                                         current->name());
    scopes_m.pop_back();
  }
  // Indenting after the pop lines the closing tag up with its opening one: with two elements open,
  // the inner one closes behind three blanks.
  indent();
  std::fprintf(file_m, "</%s>\n", name);
}

void XMLGEN::tag_value(XMLTAG& tag, unsigned long value) {
  const char* name = checked_name(tag);
  indent();
  std::fprintf(file_m, "<%s>0x%lx</%s>\n", name, value, name);
}

void XMLGEN::tag_value(XMLTAG& tag, const char* text) {
  const char* name = checked_name(tag);
  indent();
  std::fprintf(file_m, "<%s>", name);
  put_escaped(file_m, text);
  std::fprintf(file_m, "</%s>\n", name);
}

void XMLGEN::tag_empty_ref(XMLTAG& tag, unsigned long id) {
  const char* name = checked_name(tag);
  indent();
  std::fprintf(file_m, "<%s idref='0x%lx'/>\n", name, id);
}

}  // namespace VARNEL
