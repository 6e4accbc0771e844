/*
 * Writes indented XML to a stdio stream and prints documentation lines for the element records.
 * tag_gen is the centre: it indents through tprintf and sends attribute values and content through
 * value, which escapes text with xmlesc before it reaches the stream. An element opened in one
 * call and closed in a later one sits on scopes_m meanwhile, and depth_m moves with that stack to
 * set the indentation. Separately, dump_docs compares a tag only with the one printed before it,
 * so tags must arrive in the order of XMLTAG::cmp for repeats to be noticed.
 */
#include "base/XML/xmlgen.h"

#include <cstdint>
#include <cstring>

#include "base/CHECKSUM/crcgen.h"
#include "base/DIAG/user_msg_api.h"

int XMLTAG::max_taglen_m = 0;

namespace {
// The tag of the last printed row, shared by dump_docs calls on all tags. It is a bare pointer, so
// that tag must still exist at the next call.
const XMLTAG* last_documented = nullptr;

// Parents are compared by name, not by address, which agrees with the order cmp gives. Two tags
// without a parent share a context too.
bool same_context(const XMLTAG* a, const XMLTAG* b) {
  if (!a->parent() || !b->parent()) return !a->parent() && !b->parent();
  return std::strcmp(a->parent()->name(), b->parent()->name()) == 0;
}
}  // namespace

// ---- XMLTAG -------------------------------------------------------------------

void XMLTAG::assign(const char* name, const char* description, XMLTAG* parent) {
  // Null becomes the empty text, so name_m can always be read as a string; an empty name is what
  // integrity_check takes as unassigned.
  name_m = name ? name : "";
  description_m = description ? description : "";
  parent_m = parent;
  int len = static_cast<int>(std::strlen(name_m));
  if (len > max_taglen_m) max_taglen_m = len;
}

void XMLTAG::integrity_check() {
  if (name_m[0] == '\0') {
    USER_MSG::get_umsg_obj()->apperror("using uninitialized XML tag");
    name_m = "reserved";
    description_m = "reserved";
  }
}

// Both arguments point to XMLTAG records themselves, so an array sorted with this must hold
// records and not pointers to them.
int XMLTAG::cmp(const void* pa, const void* pb) {
  const XMLTAG* a = static_cast<const XMLTAG*>(pa);
  const XMLTAG* b = static_cast<const XMLTAG*>(pb);
  int r = std::strcmp(a->name_m, b->name_m);
  if (r != 0) return r;
  if (!a->parent_m) return b->parent_m ? -1 : 0;
  if (!b->parent_m) return 1;
  return std::strcmp(a->parent_m->name_m, b->parent_m->name_m);
}

void XMLTAG::dump_docs(FILE* fp, int format) {
  const XMLTAG* prev = last_documented;
  bool prev_same_name = prev && std::strcmp(prev->name_m, name_m) == 0;
  if (prev_same_name && same_context(prev, this)) {
    if (std::strcmp(prev->description_m, description_m) == 0) return;
    USER_MSG::get_umsg_obj()->die(
        "XMLTAG::dump",
        "Documentation inconsistency; found two tags with the same name and context, but with different "
        "descriptions: %s/%s",
        parent_m ? parent_m->name_m : "NULL", name_m);
    return;
  }
  if (format == 0) {
    std::fprintf(fp, "\"<%s>\",", name_m);
    if (parent_m) std::fprintf(fp, "\"<%s>\"", parent_m->name_m);
    std::fprintf(fp, ",\"%s\"\n", description_m);
  } else {
    // Rows that follow one of the same name but another parent leave the first cell blank, so the
    // table shows the name once per group.
    if (!prev_same_name) std::fprintf(fp, "\\texttt{$<$%s$>$}", name_m);
    std::fputc('&', fp);
    if (parent_m) std::fprintf(fp, "\\texttt{$<$%s$>$}", parent_m->name_m);
    std::fprintf(fp, "&%s\\\\\n", description_m);
  }
  std::fflush(fp);
  last_documented = this;
}

// ---- XMLGEN -------------------------------------------------------------------

XMLGEN::XMLGEN(FILE* fp, int depth) : depth_m(depth), file_m(fp), scopes_m(nullptr) {}

// Writes depth_m * indent_m blanks in pieces of at most 255, the filled part of the buffer: depth
// 100 gives 300 blanks, written as 255 and 45. A depth of zero or less gives none.
int XMLGEN::write_indent() {
  static char blanks[256];
  if (blanks[0] != ' ') std::memset(blanks, ' ', 255);
  int n = depth_m > 0 ? depth_m * indent_m : 0;
  int written = n;
  while (n > 0) {
    int piece = n > 255 ? 255 : n;
    std::fwrite(blanks, 1, static_cast<size_t>(piece), file_m);
    n -= piece;
  }
  return written;
}

int XMLGEN::tprintf(const char* format, ...) {
  int n = write_indent();
  va_list ap;
  va_start(ap, format);
  int m = std::vfprintf(file_m, format, ap);
  va_end(ap);
  return n + (m > 0 ? m : 0);
}

namespace {

// The length of the character at p (n bytes left) when it is well-formed UTF-8 and a character
// XML 1.0 can hold (tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD,
// U+10000 to U+10FFFF); 0 otherwise.
size_t xml_char_length(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  // Tests i against n before reading p[i], so a character cut off at the end of the text counts as
  // malformed and nothing past it is read.
  auto tail = [&](size_t i, unsigned char low, unsigned char high) { return i < n && p[i] >= low && p[i] <= high; };
  if (c >= 0xC2 && c <= 0xDF) return tail(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // No overlong forms (E0), no surrogates (ED), not U+FFFE or U+FFFF (EF BF BE, EF BF BF).
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    if (!tail(1, low, high) || !tail(2, 0x80, 0xBF)) return 0;
    return c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE ? 0 : 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Only a quick filter: tab, line feed and well-formed UTF-8 also stop the scan in xmlesc, whose
// loop then copies them unchanged.
bool needs_escape(unsigned char c) {
  return c < 0x20 || c >= 0x80 || c == '&' || c == '\'' || c == '>' || c == '<' || c == '"';
}

}  // namespace

// The five special characters become entities; a carriage return a character reference (a
// reader turns a raw one into a line feed); a byte that XML 1.0 cannot hold in any form (a
// control character other than tab, line feed and carriage return, or a byte of no well-formed
// UTF-8 character, U+FFFE and U+FFFF included) the text "\xNN", so that the document stays
// well-formed and the byte is still shown.
std::string& XMLGEN::xmlesc(std::string& s) {
  size_t at = 0;
  while (at < s.size() && !needs_escape(static_cast<unsigned char>(s[at]))) ++at;
  if (at == s.size()) return s;
  std::string out(s, 0, at);
  out.reserve(s.size() + 16);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  while (at < s.size()) {
    const char c = s[at];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '>': out += "&gt;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#xD;"; break;
      default: {
        const size_t n = xml_char_length(p + at, s.size() - at);
        // Only the byte at hand is replaced, and the scan resumes at the next one. The surrogate
        // bytes ED A0 80 thus become the text \xed\xa0\x80, one group for each byte.
        if (n == 0) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(p[at]));
          out += hex;
        } else {
          out.append(s, at, n);
          // The shared step below adds the last one, so a two-byte character such as C3 A9 moves
          // the position by 2 in all.
          at += n - 1;
        }
      }
    }
    ++at;
  }
  s = out;
  return s;
}

int XMLGEN::print_value(int kind, va_list* ap) { return value(kind, ap, true); }

// Takes the value's arguments from the list; writes them only when asked.
int XMLGEN::value(int kind, va_list* ap, bool write) {
  // The list comes by pointer so that what is read here also advances the caller's list. Numbers
  // are read as long or unsigned long, so callers must pass exactly that width. An unknown kind
  // reads nothing, and arguments after it would then be taken from the wrong place.
  switch (kind) {
    case XV_HEX: {
      unsigned long v = va_arg(*ap, unsigned long);
      return write ? std::fprintf(file_m, "0x%lx", v) : 0;
    }
    case XV_SIGNED: {
      long v = va_arg(*ap, long);
      return write ? std::fprintf(file_m, "%ld", v) : 0;
    }
    case XV_UNSIGNED: {
      unsigned long v = va_arg(*ap, unsigned long);
      return write ? std::fprintf(file_m, "%lu", v) : 0;
    }
    case XV_TEXT: {
      const char* t = va_arg(*ap, const char*);
      if (!write) return 0;
      std::string s = t ? t : "";
      return std::fprintf(file_m, "%s", xmlesc(s).c_str());
    }
    case XV_BASE64: {
      const uint8_t* data = static_cast<const uint8_t*>(va_arg(*ap, const void*));
      unsigned long count = va_arg(*ap, unsigned long);
      if (!write) return 0;
      int n = std::fprintf(file_m, "  ");
      if (!data) count = 0;
      for (unsigned long off = 0; off < count; off += 3) {
        // Base64 makes 4 characters of 3 bytes, so 57 bytes fill a line of 76. As off moves in
        // threes and 57 is 19 times 3, the test meets each line end exactly; 100 bytes break once,
        // before byte 57.
        if (off != 0 && off % 57 == 0) n += std::fprintf(file_m, "\n  ");
        n += std::fprintf(file_m, "%s", base64_encode(data + off, static_cast<size_t>(count - off)));
      }
      n += std::fprintf(file_m, "\n");
      return n;
    }
    default:
      return 0;
  }
}

int XMLGEN::tag_gen(unsigned flags, int kind, XMLTAG* tag, int nattrs, ...) {
  tag->integrity_check();
  bool open = flags & XT_OPEN, close = flags & XT_CLOSE, empty = flags & XT_EMPTY;
  bool line_break = kind == XV_NONE || kind == XV_BASE64;
  // Only a lone start or end tag touches the stack and the depth. A complete element written in
  // one call leaves both as they were.
  bool push = !empty && !(open && close);
  int n = 0;
  va_list ap;
  va_start(ap, nattrs);
  bool write_open = open || empty;
  if (write_open) n += tprintf("<%s", tag->name());
  for (int i = 0; i < nattrs; ++i) {
    const char* attr = va_arg(ap, const char*);
    int attr_kind = va_arg(ap, int);
    if (write_open) n += std::fprintf(file_m, " %s=\"", attr ? attr : "");
    // Attribute arguments are taken even when only an end tag is written, because the content's
    // arguments come after them in the list.
    n += value(attr_kind, &ap, write_open);
    if (write_open) n += std::fprintf(file_m, "\"");
  }
  if (write_open) {
    if (empty) n += std::fprintf(file_m, "/");
    n += std::fprintf(file_m, ">");
    if (line_break) n += std::fprintf(file_m, "\n");
    if (push) {
      ++depth_m;
      scopes_m.append(tag);
    }
  }
  if (kind != XV_NONE) {
    if (empty) USER_MSG::get_umsg_obj()->apperror("printing content after empty <%s> tag", tag->name());
    n += value(kind, &ap, true);
  }
  va_end(ap);
  if (close) {
    if (push) {
      // Compares record addresses, so an element must be closed with the same XMLTAG object that
      // opened it, not merely one of the same name.
      XMLTAG* current = static_cast<XMLTAG*>(scopes_m.remove_last());
      if (!current)
        USER_MSG::get_umsg_obj()->apperror("closing scope <%s> when there is no scope open", tag->name());
      else if (current != tag)
        USER_MSG::get_umsg_obj()->apperror("closing scope <%s> when the current scope is <%s>", tag->name(),
                                           current->name());
      // Lowered before the indentation is written, so the end tag lines up with its start tag.
      --depth_m;
    }
    if (line_break) n += write_indent();
    n += std::fprintf(file_m, "</%s>\n", tag->name());
  }
  return n;
}
