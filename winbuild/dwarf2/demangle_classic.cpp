// The classic mangling scheme: special symbols, external names with their classes and function
// types, operator codes, template argument lists, constants and "__CPR" decompression.
//
// The decoder reads through an input end: every read at or beyond it yields NUL, and a
// length-prefixed segment narrows the end to the segment. Source text is built in strings and
// written through the bounded output once the whole name decoded.

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "winbuild/dwarf2/demangle_reader.h"

namespace VARNEL {

namespace {

using READ = DEMANGLE_READER;

bool is_digit(char c) { return READ::is_digit(c); }
bool is_alpha(char c) { return READ::is_lower(c) || READ::is_upper(c); }
std::string join(const std::vector<std::string> &items, const char *separator) {
  return READ::join(items, separator);
}

// Twenty digits are enough for a 64-bit value, so the 32-byte buffer leaves room to spare.
std::string decimal(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu", value);
  return text;
}

struct OPERATOR {
  const char *code;
  const char *text;
};

// Three-letter codes come first so that they are tried before the two-letter ones.
const OPERATOR classic_operators[] = {
    {"apl", "+="},     {"ami", "-="},          {"amu", "*="},       {"adv", "/="},
    {"amd", "%="},     {"aer", "^="},          {"aad", "&="},       {"ars", ">>="},
    {"als", "<<="},    {"nwa", "new[]"},       {"dla", "delete[]"}, {"aor", "|="},
    {"nw", "new"},     {"dl", "delete"},       {"pl", "+"},         {"mi", "-"},
    {"ml", "*"},       {"dv", "/"},            {"md", "%"},         {"er", "^"},
    {"ad", "&"},       {"co", "~"},            {"nt", "!"},         {"as", "="},
    {"lt", "<"},       {"gt", ">"},            {"ls", "<<"},        {"rs", ">>"},
    {"eq", "=="},      {"ne", "!="},           {"le", "<="},        {"ge", ">="},
    {"aa", "&&"},      {"pp", "++"},           {"mm", "--"},        {"cm", ","},
    {"rm", "->*"},     {"rf", "->"},           {"cl", "()"},        {"vc", "[]"},
    {"qs", "?"},       {"cs", "cast"},         {"sz", "sizeof("},   {"af", "__alignof__("},
    {"uu", "__uuidof("}, {"or", "|"},          {"oo", "||"},
};

// These operators are followed by a type, or by 'e' for an expression, before the operand count.
// operator_expression() uses this to know when to read that type and to close the parenthesis that
// texts such as "sizeof(" leave open.
bool takes_type_operand(const OPERATOR *op) {
  return std::strcmp(op->code, "cs") == 0 || std::strcmp(op->code, "sz") == 0 ||
         std::strcmp(op->code, "af") == 0 || std::strcmp(op->code, "uu") == 0;
}

// Text of a type in two parts around the place of a declarator name.
struct TYPE_TEXT {
  // The shape tells the pointer cases of type() when parentheses are needed. Around a FUNCTION or
  // ARRAY target the mark is wrapped, as in "int (*)[10]"; around other targets it simply follows,
  // as in "char **".
  enum SHAPE { BASE, POINTER, ARRAY, FUNCTION };
  SHAPE shape = BASE;
  std::string first;
  std::string second;
  // The blank is left to the code that appends, not stored in first: "char" has word set and
  // becomes "char *", while "char *" has it clear and becomes "char **".
  bool word = false;  // first ends in a word: a blank goes before a following declarator
  // Functions: the return type (when the type carries one), parameters and qualifiers.
  bool has_ret = false;
  // The return type is kept apart from the parameters because external() has to place the
  // function's name between them.
  std::string ret_first;
  std::string ret_second;
  bool ret_word = false;
  std::string params;
  std::string quals;

  std::string text() const { return first + second; }
};

// Pairs of a parameter name and its argument text, such as "T1" and "int", in the order they
// appear in " [with T1=int]".
typedef std::vector<std::pair<std::string, std::string>> BINDINGS;

// A simple name and the template arguments it carried.
struct SIMPLE {
  std::string text;
  // Set once a "__ps__" list has been printed after the name; a "__pt__" or "__tm__" list that
  // follows is then parsed but not printed.
  bool ps = false;
  bool pt = false;
  bool tm = false;
  BINDINGS bindings;
};

// A possibly qualified class name, outermost component first. The flags are ORed and the bindings
// concatenated over the components, so external() can treat the whole class as one template
// context.
struct CLASS_NAME {
  std::vector<std::string> comps;
  bool pt = false;
  bool tm = false;
  BINDINGS bindings;

  std::string text() const { return join(comps, "::"); }
  // The innermost component, which is the part that spells constructor and destructor names: for
  // A::B the constructor is printed as A::B::B.
  std::string last() const { return comps.empty() ? std::string() : comps.back(); }
};

class CLASSIC : public DEMANGLE_READER {
 public:
  CLASSIC(const char *text, size_t length) : DEMANGLE_READER(text, length) {}

  bool top(size_t &i, bool full, std::string &out);
  size_t end() const { return end_; }

 private:
  // How far an ordinary name runs in simple_name(). STOP_ALL ends it at a "__" that introduces a
  // signature or class; COMPONENT lets "__" be part of the name and ends it just at template
  // markers and "__S", because there a length prefix already bounds the text.
  enum MODE { STOP_ALL, COMPONENT };

  // Narrows the input end for a length-prefixed segment, restoring it on leaving.
  struct LIMIT {
    // The end can shrink but not grow, so a nested segment cannot reach past the one around it.
    // Restoring in the destructor covers the early returns on failure as well.
    LIMIT(CLASSIC &c, size_t end) : c_(c), saved_(c.end_) {
      if (end < c.end_) c.end_ = end;
    }
    ~LIMIT() { c_.end_ = saved_; }
    CLASSIC &c_;
    size_t saved_;
  };
  bool number(size_t &i, unsigned long &value);
  bool length(size_t &i, unsigned long &n);
  const OPERATOR *operator_at(size_t i) const;
  // Inside a length-prefixed segment a marker counts only when more text follows it, so a name
  // that merely ends in "__pt__" is not treated as having an argument list.
  bool template_marker(size_t i, const char *marker, bool given_length) const {
    return starts(i, marker) && (!given_length || i + std::strlen(marker) < end_);
  }

  bool special(size_t &i, std::string &out, bool &matched);
  bool external(size_t &i, std::string &out);
  bool simple_name(size_t &i, MODE mode, bool given_length, const std::string *cls, SIMPLE &out);
  bool template_args(size_t &i, std::vector<std::string> &args, std::vector<bool> &constants);
  bool class_name(size_t &i, CLASS_NAME &out);
  bool component(size_t &i, CLASS_NAME &out);
  bool length_name(size_t &i, std::string &out, SIMPLE &info);
  bool vtable_class(size_t &i, std::string &out);
  bool template_param(size_t &i, bool constant, std::string &out);
  bool type(size_t &i, TYPE_TEXT &t);
  bool params(size_t &i, std::string &out);
  bool constant(size_t &i, std::string &out);
  bool literal(size_t &i, std::string &chars);
  bool operator_expression(size_t &i, std::string &out);
};

// Reads a decimal number and leaves i on the first character after it. Testing against (ULONG_MAX
// - 9) / 10 before multiplying guarantees that value * 10 + 9 still fits, whatever the next digit
// is.
bool CLASSIC::number(size_t &i, unsigned long &value) {
  if (!is_digit(at(i))) return fail();
  value = 0;
  while (is_digit(at(i))) {
    if (value > (ULONG_MAX - 9) / 10) return fail();
    value = value * 10 + static_cast<unsigned long>(at(i) - '0');
    ++i;
  }
  return true;
}

// Reads a length prefix and proves that the segment fits. Comparing with end_ - i instead of i + n
// avoids a wrap for a huge n, and callers rely on it when they compute i + n.
bool CLASSIC::length(size_t &i, unsigned long &n) {
  if (!number(i, n)) return false;
  if (n > end_ - i) return fail();
  return true;
}

// Returns the first table entry that matches as a prefix, so table order decides. With two-letter
// codes first, "adv" would be found as "ad" and read as "&" instead of "/=".
const OPERATOR *CLASSIC::operator_at(size_t i) const {
  for (const OPERATOR &op : classic_operators)
    if (starts(i, op.code)) return &op;
  return nullptr;
}

// ---- template arguments, parameters and constants ----

bool CLASSIC::template_args(size_t &i, std::vector<std::string> &args,
                            std::vector<bool> &constants) {
  // Reads a count, '_' and then the arguments. The constants vector grows in step with args, so
  // constants[k] tells whether args[k] was a value or a type.
  DEPTH depth(*this);
  if (failed_) return false;
  unsigned long n;
  if (!number(i, n)) return false;
  if (at(i) != '_' || n == 0 || n > end_ - i) return fail();
  // The count includes the underscore, on which i still stands. In "3_ic" the list ends three
  // characters after the start of "_ic", which gives the arguments int and char; a count of 1 is
  // an empty list.
  size_t list_end = i + n;
  ++i;
  LIMIT limit(*this, list_end);
  while (i < list_end) {
    std::string arg;
    if (at(i) == 'X') {
      ++i;
      if (!constant(i, arg)) return false;
      constants.push_back(true);
    } else {
      TYPE_TEXT t;
      if (!type(i, t)) return false;
      arg = t.text();
      constants.push_back(false);
    }
    args.push_back(arg);
    if (too_long(arg)) return false;
  }
  // An argument has to finish exactly on the counted end. The limit keeps reads inside the list,
  // and this test rejects a cursor that stands anywhere else.
  return i == list_end || fail();
}

// Reads 'Z', an index, an optional '_' and level, an optional "__tm__" list and a closing 'Z'.
// "Z1Z" becomes T1 for a type or N1 for a constant, and "Z2_2Z" becomes U2 or O2.
bool CLASSIC::template_param(size_t &i, bool constant, std::string &out) {
  if (at(i) != 'Z') return fail();
  ++i;
  unsigned long n;
  unsigned long level = 1;
  if (!number(i, n)) return false;
  if (at(i) == '_' && is_digit(at(i + 1))) {
    ++i;
    if (!number(i, level)) return false;
  }
  std::string args;
  if (starts(i, "__tm__")) {
    i += 6;
    std::vector<std::string> list;
    std::vector<bool> constants;
    if (!template_args(i, list, constants)) return false;
    args = "<" + join(list, ", ") + ">";
  }
  // Level 0 has to be refused before level - 1 is used as an index into the letter strings below.
  if (at(i) != 'Z' || level == 0) return fail();
  ++i;
  char text[64];
  // Levels 1 to 3 have a letter of their own. Deeper levels put the level into the name, so index
  // 1 at level 4 gives T_4_1.
  if (level < 4)
    std::snprintf(text, sizeof text, "%c%lu", (constant ? "NOP" : "TUV")[level - 1], n);
  else
    std::snprintf(text, sizeof text, constant ? "N_%lu_%lu" : "T_%lu_%lu", level, n);
  out = text + args;
  return true;
}

// Reads a length and that many characters. The length is one digit, two digits closed by '_', or a
// number between two underscores: "210" gives "10", and "_3_123" gives "123".
bool CLASSIC::literal(size_t &i, std::string &chars) {
  unsigned long n;
  if (is_digit(at(i))) {
    // The two-digit form is tested first and is recognised by the underscore in third place;
    // without one, the second digit already belongs to the characters.
    if (is_digit(at(i + 1)) && at(i + 2) == '_') {
      n = static_cast<unsigned long>((at(i) - '0') * 10 + (at(i + 1) - '0'));
      i += 3;
    } else {
      n = static_cast<unsigned long>(at(i) - '0');
      ++i;
    }
  } else if (at(i) == '_') {
    ++i;
    if (!number(i, n) || at(i) != '_') return fail();
    ++i;
  } else {
    return fail();
  }
  if (n > end_ - i) return fail();
  for (unsigned long k = 0; k < n; ++k) {
    char c = at(i + k);
    // An underscore or NUL inside the counted characters means the length does not match the text,
    // so the literal is refused.
    if (c == '\0' || c == '_') return fail();
  }
  chars.assign(s_ + i, n);
  i += n;
  return true;
}

// Reads one constant, optionally preceded by a type that starts with 'C'. The next character picks
// the form: a digit for the address of a named entity, 'L' for a literal, "LM" for a member
// pointer, 'Z' for a template parameter and 'O' for an expression.
bool CLASSIC::constant(size_t &i, std::string &out) {
  DEPTH depth(*this);
  if (failed_) return false;
  size_t type_at = 0;
  bool typed = false;
  TYPE_TEXT ctype;
  if (at(i) == 'C') {
    type_at = i;
    typed = true;
    if (!type(i, ctype)) return false;
  }
  // Remembered because i moves on; the bool test below needs to know that the type was exactly two
  // characters long.
  size_t type_end = i;
  // The type's text without its leading 'C'.
  auto plain_type = [&](std::string &text) {
    // Parses the type a second time, one character in and with its own cursor, so "CiL15" prints
    // as "(int)5" and not "(const int)5".
    size_t j = type_at + 1;
    TYPE_TEXT t;
    if (!type(j, t)) return false;
    text = t.text();
    return true;
  };
  char c = at(i);
  if (is_digit(c)) {
    unsigned long n;
    if (!length(i, n)) return false;
    size_t seg_end = i + n;
    std::string name;
    {
      LIMIT limit(*this, seg_end);
      if (!external(i, name)) return false;
    }
    // The nested name must use up its whole segment; otherwise the length prefix and the name
    // disagree.
    if (i != seg_end) return fail();
    out = "&" + name;
    return true;
  }
  if (c == 'L' && at(i + 1) == 'M') {
    i += 2;
    unsigned long index;
    std::string chars;
    if (!number(i, index) || at(i) != '_' || at(i + 1) != 'L') return fail();
    i += 2;
    if (!literal(i, chars) || at(i) != '_') return fail();
    ++i;
    // The class is not repeated in the constant itself. It is taken from the type read earlier,
    // which therefore has to be 'C' followed by a member pointer 'M'.
    if (!typed || at(type_at + 1) != 'M') return fail();
    size_t j = type_at + 2;
    CLASS_NAME cls;
    if (!class_name(j, cls)) return false;
    // A leading 'n' means that a length-prefixed member name follows. Indexing an empty string at
    // 0 yields NUL, so empty characters simply fall through to the other forms.
    if (chars[0] == 'n') {
      unsigned long n;
      if (!length(i, n)) return false;
      size_t seg_end = i + n;
      std::string member;
      {
        LIMIT limit(*this, seg_end);
        if (!external(i, member)) return false;
      }
      if (i != seg_end) return fail();
      out = "&" + cls.text() + "::" + member;
      return true;
    }
    if (at(i) != '0') return fail();
    ++i;
    if (chars == "0") {
      std::string text;
      if (!plain_type(text)) return false;
      out = "(" + text + ")0";
    } else {
      out = "&" + cls.text() + "::virtual-function-" + chars;
    }
    return true;
  }
  if (c == 'L') {
    ++i;
    std::string chars;
    if (!literal(i, chars)) return false;
    if (!typed) return fail();
    std::string text;
    if (!plain_type(text)) return false;
    // Exactly "Cb" is printed as a word: "CbL11" gives true, and a value made up of zeros gives
    // false.
    if (type_end == type_at + 2 && at(type_at + 1) == 'b') {
      out = chars.find_first_not_of('0') != std::string::npos ? "true" : "false";
      return true;
    }
    // Letters stand in for characters that cannot occur in a symbol name, so "CdL31d5" gives
    // "(double)1.5" and "CiL2n3" gives "(int)-3".
    for (char &ch : chars) {
      if (ch == 'd') ch = '.';
      else if (ch == 'n') ch = '-';
      else if (ch == 'p') ch = '+';
    }
    out = "(" + text + ")" + chars;
    return true;
  }
  if (c == 'Z') return template_param(i, true, out);
  if (c == 'O') return operator_expression(i, out);
  return fail();
}

// Reads the operator, a type if it takes one, a one-digit operand count, the operands and a
// closing 'O'. "Opl2Z1ZZ2ZO" gives "(N1+N2)". The outer parentheses keep the grouping when
// expressions nest.
bool CLASSIC::operator_expression(size_t &i, std::string &out) {
  ++i;  // 'O'
  const OPERATOR *op = operator_at(i);
  if (op == nullptr) return fail();
  i += std::strlen(op->code);
  bool cast = std::strcmp(op->code, "cs") == 0;
  std::string head = op->text;
  if (takes_type_operand(op)) {
    std::string ty;
    if (at(i) == 'e') {
      ++i;
      ty = "expr";
    } else {
      TYPE_TEXT t;
      if (!type(i, t)) return false;
      ty = t.text();
    }
    // A cast gets a fresh "(" in place of its table text, so "csi1Z1Z" gives "(int)N1"; the others
    // already end in "(" and just need the type and ")".
    head = (cast ? std::string("(") : head) + ty + ")";
  }
  if (!is_digit(at(i))) return fail();
  int n = at(i) - '0';
  ++i;
  std::vector<std::string> operands;
  for (int k = 0; k < n; ++k) {
    std::string operand;
    if (!constant(i, operand)) return false;
    operands.push_back(operand);
  }
  if (at(i) != 'O') return fail();
  ++i;
  std::string text;
  // Having no operands is normal for operators applied to a type, such as "sizeof(int)", where the
  // head is already the full text.
  if (n == 0) {
    text = head;
  } else if (n == 1) {
    text = (takes_type_operand(op) ? head : std::string(op->text)) + operands[0];
  } else if (std::strcmp(op->code, "vc") == 0) {
    text = operands[0] + "[" + operands[1] + "]";
  } else {
    text = operands[0] + op->text + operands[1];
    // The third operand belongs to "?", which gives "a?b:c".
    if (n >= 3) text += ":" + operands[2];
  }
  out = "(" + text + ")";
  return true;
}

// ---- names ----

bool CLASSIC::simple_name(size_t &i, MODE mode, bool given_length, const std::string *cls,
                          SIMPLE &out) {
  // Reads a constructor, destructor, conversion, operator, unnamed or ordinary name and then its
  // template lists. The special spellings are tried first, because the ordinary scan would accept
  // their leading "__" as part of a name.
  DEPTH depth(*this);
  if (failed_) return false;
  size_t start = i;
  const OPERATOR *op = nullptr;
  if (starts(i, "__ct") || starts(i, "__dt")) {
    bool dtor = at(i + 2) == 'd';
    // Without a class the encoded "__ct" or "__dt" is kept as it stands; external() parses the
    // name again once the class is known.
    if (cls != nullptr)
      out.text = (dtor ? "~" : "") + *cls;
    else
      out.text.assign(s_ + i, 4);
    i += 4;
  } else if (starts(i, "__op")) {
    i += 4;
    TYPE_TEXT t;
    if (!type(i, t)) return false;
    out.text = "operator " + t.text();
  } else if (starts(i, "__") && (op = operator_at(i + 2)) != nullptr &&
             (i + 2 + std::strlen(op->code) >= end_ ||
              starts(i + 2 + std::strlen(op->code), "__"))) {
    // Reached only when the code is followed by the end or by "__". "__pl__3Foo" is therefore
    // operator +, while "__plus" goes on to the ordinary scan.
    out.text = std::string("operator ") + op->text;
    i += 2 + std::strlen(op->code);
  } else if (given_length && starts(i, "__N")) {
    out.text = "<unnamed>";
    // The rest of the segment is skipped, which relies on the caller having narrowed end_ to the
    // segment.
    i = end_;
    return true;
  } else {
    size_t j = i;
    while (j < end_) {
      // No stop is tested at the first character, so a name may itself begin with "__" and a
      // successful scan consumes at least one character.
      if (j > start) {
        if (mode == STOP_ALL) {
          // A third underscore moves the stop one place on: "a___Fv" splits into "a_" and "__Fv".
          // A trailing "__" with nothing behind it stays in the name.
          if (at(j) == '_' && at(j + 1) == '_' && at(j + 2) != '_' && at(j + 2) != '\0') break;
        } else if (starts(j, "__tm") || starts(j, "__ps") || starts(j, "__pt") ||
                   starts(j, "__S")) {
          break;
        }
      }
      ++j;
    }
    if (j == i) return fail();
    out.text.assign(s_ + i, j - i);
    i = j;
  }
  if (template_marker(i, "__ps__", given_length)) {
    i += 6;
    std::vector<std::string> args;
    std::vector<bool> constants;
    if (!template_args(i, args, constants)) return false;
    out.text += "<" + join(args, ", ") + ">";
    out.ps = true;
  }
  if (starts(i, "__S")) i += 3;
  bool pt = template_marker(i, "__pt__", given_length);
  bool tm = template_marker(i, "__tm__", given_length);
  if (pt || tm) {
    i += 6;
    std::vector<std::string> args;
    std::vector<bool> constants;
    if (!template_args(i, args, constants)) return false;
    if (tm) {
      std::vector<std::string> names;
      for (size_t k = 0; k < args.size(); ++k) {
        // The number is the position among types and constants together, so a type followed by a
        // value gives T1 and N2. The text shows these names, and the bindings keep the real
        // arguments for the "[with ...]" suffix.
        std::string name = (constants[k] ? "N" : "T") + decimal(k + 1);
        names.push_back(name);
        out.bindings.emplace_back(name, args[k]);
      }
      if (!out.ps) out.text += "<" + join(names, ", ") + ">";
      out.tm = true;
    } else {
      if (!out.ps) out.text += "<" + join(args, ", ") + ">";
      out.pt = true;
    }
    if (starts(i, "__S")) i += 3;
  }
  return !too_long(out.text);
}

// Reads a length and a name that must fill it exactly. The name may be local to a function,
// written as the name, "__L", a block number, "__" and the enclosing function's external name.
bool CLASSIC::length_name(size_t &i, std::string &out, SIMPLE &info) {
  unsigned long n;
  if (!length(i, n)) return false;
  size_t seg_end = i + n;
  LIMIT limit(*this, seg_end);
  // Eight characters is the shortest local form: one for the name, three for "__L", one digit, two
  // underscores and one for the enclosing name.
  if (n >= 8) {
    for (size_t pos = i + 1; pos + 3 + 3 <= seg_end; ++pos) {
      if (!starts(pos, "__L")) continue;
      std::string local(s_ + i, pos - i);
      size_t j = pos + 3;
      unsigned long block;
      std::string enclosing;
      if (!number(j, block) || !starts(j, "__")) return fail();
      j += 2;
      if (!external(j, enclosing)) return false;
      if (j != seg_end) return fail();
      out = enclosing;
      // Block 0 is left out: "a__L0__foo" gives "foo::a", and with block 2 it gives "foo[block
      // 2]::a".
      if (block != 0) out += "[block " + decimal(block) + "]";
      out += "::" + local;
      i = seg_end;
      return true;
    }
  }
  if (!simple_name(i, COMPONENT, true, nullptr, info)) return false;
  if (i != seg_end) return fail();
  out = info.text;
  return true;
}

bool CLASSIC::component(size_t &i, CLASS_NAME &out) {
  std::string text;
  if (is_digit(at(i))) {
    SIMPLE info;
    if (!length_name(i, text, info)) return false;
    out.pt = out.pt || info.pt;
    out.tm = out.tm || info.tm;
    out.bindings.insert(out.bindings.end(), info.bindings.begin(), info.bindings.end());
  } else if (at(i) == 'Z') {
    if (!template_param(i, false, text)) return false;
  } else {
    return fail();
  }
  out.comps.push_back(text);
  return true;
}

// Reads a single component, or 'Q', a count, '_' and that many components: "Q2_1A1B" gives A::B.
bool CLASSIC::class_name(size_t &i, CLASS_NAME &out) {
  DEPTH depth(*this);
  if (failed_) return false;
  if (at(i) != 'Q') return component(i, out);
  ++i;
  unsigned long count;
  if (!number(i, count) || count == 0 || at(i) != '_') return fail();
  ++i;
  for (unsigned long k = 0; k < count; ++k)
    if (!component(i, out)) return false;
  return !too_long(out.text());
}

// Reads one class of a virtual table symbol, either in 'Q' form or as a length-prefixed list. In
// the list, "__" between parts prints as " in ", so "10Q2_1A1B__C" gives "A::B in C".
bool CLASSIC::vtable_class(size_t &i, std::string &out) {
  DEPTH depth(*this);
  if (failed_) return false;
  out.clear();
  if (at(i) == 'Q') {
    CLASS_NAME cls;
    if (!class_name(i, cls)) return false;
    out = cls.text();
  } else {
    unsigned long n;
    if (!length(i, n)) return false;
    size_t seg_end = i + n;
    LIMIT limit(*this, seg_end);
    bool first = true;
    do {
      if (!first) {
        i += 2;
        out += " in ";
      }
      first = false;
      if (at(i) == 'Q') {
        CLASS_NAME cls;
        if (!class_name(i, cls)) return false;
        out += cls.text();
      } else {
        SIMPLE name;
        if (!simple_name(i, COMPONENT, true, nullptr, name)) return false;
        out += name.text;
      }
    } while (seg_end - i >= 3 && starts(i, "__"));
    if (i != seg_end) return fail();
  }
  // The segment limit has ended by now, so this looks at the text behind it. The digits after
  // "__A" are skipped and not printed.
  if (starts(i, "__A") && is_digit(at(i + 3))) {
    i += 3;
    while (is_digit(at(i))) ++i;
    out += " (ambiguous)";
  }
  return true;
}

// ---- types ----

bool CLASSIC::type(size_t &i, TYPE_TEXT &t) {
  DEPTH depth(*this);
  if (failed_) return false;
  std::vector<std::string> quals;
  std::string sign;
  for (;;) {
    char c = at(i);
    if (c == 'C')
      quals.push_back("const");
    else if (c == 'V')
      quals.push_back("volatile");
    else if (c == 'E')
      quals.push_back("far");
    else if (c == 'I')
      quals.push_back("ioport");
    else if (c == 'O')
      quals.push_back("onchip");
    else if (c == 'S')
      sign = "signed ";
    else if (c == 'U')
      sign = "unsigned ";
    else
      break;
    ++i;
  }
  std::string q = join(quals, " ");
  std::string q_before = q.empty() ? "" : q + " ";
  static const char base_letters[] = "bcdfilLrsvw";
  static const char *const base_names[] = {"bool",  "char",      "double",      "float",
                                           "int",   "long",      "long long",   "long double",
                                           "short", "void",      "wchar_t"};
  char c = at(i);
  // strchr() also finds the terminating NUL, which would give an index past base_names, so the end
  // of input is excluded first.
  const char *base = c != '\0' ? std::strchr(base_letters, c) : nullptr;
  if (base != nullptr || c == 'm') {
    std::string name;
    ++i;
    if (base != nullptr) {
      name = base_names[base - base_letters];
    } else {
      char d = at(i);
      ++i;
      if (d == '1') name = "__int8";
      else if (d == '2') name = "__int16";
      else if (d == '4') name = "__int32";
      else if (d == '8') name = "__int64";
      else return fail();
    }
    t.shape = TYPE_TEXT::BASE;
    t.first = q_before + sign + name;
    t.word = true;
    return true;
  }
  // A sign makes sense only before a base type, so "signed" or "unsigned" in front of a class,
  // pointer or function is refused.
  if (!sign.empty()) return fail();
  if (is_digit(c) || c == 'Q' || c == 'Z') {
    CLASS_NAME cls;
    if (!class_name(i, cls)) return false;
    t.shape = TYPE_TEXT::BASE;
    t.first = q_before + cls.text();
    t.word = true;
    return true;
  }
  if (c == 'P' || c == 'R') {
    ++i;
    TYPE_TEXT in;
    if (!type(i, in)) return false;
    // The pointer's own qualifiers go after the mark, while those of the target are already in its
    // text: "PCc" gives "const char *" and "CPc" gives "char *const".
    std::string head = in.first + (in.word ? " " : "");
    const char *mark = c == 'P' ? "*" : "&";
    if (in.shape == TYPE_TEXT::FUNCTION || in.shape == TYPE_TEXT::ARRAY) {
      // The inner second half, which holds the parameters or bounds, ends up behind the closing
      // parenthesis: "PFi_v" gives "void (*" and ")(int)".
      t.first = head + "(" + mark + q;
      t.second = ")" + in.second;
    } else {
      t.first = head + mark + q;
      t.second = in.second;
    }
    t.shape = TYPE_TEXT::POINTER;
    t.word = !q.empty();
    return !too_long(t.first) && !too_long(t.second);
  }
  if (c == 'A') {
    ++i;
    std::string bound;
    // An underscore here announces a bound that is a constant expression: "A_Z1Z_i" gives
    // "int[N1]".
    if (at(i) == '_') {
      ++i;
      if (!constant(i, bound)) return false;
    } else {
      unsigned long n;
      size_t from = i;
      if (!number(i, n)) return false;
      bound.assign(s_ + from, i - from);
    }
    if (at(i) != '_') return fail();
    ++i;
    // A zero bound stands for an unspecified one, so "A0_c" gives "char[]".
    if (bound == "0") bound.clear();
    TYPE_TEXT elem;
    if (!type(i, elem)) return false;
    t.shape = TYPE_TEXT::ARRAY;
    t.first = q_before + elem.first;
    t.word = elem.word;
    // The own bound goes in front of the element's, which keeps the order of nested arrays:
    // "A2_A3_i" gives "int[2][3]".
    t.second = "[" + bound + "]" + elem.second;
    return !too_long(t.second);
  }
  if (c == 'F') {
    ++i;
    if (at(i) == 'K') ++i;
    if (!params(i, t.params)) return false;
    if (at(i) == '_') {
      ++i;
      TYPE_TEXT ret;
      if (!type(i, ret)) return false;
      t.has_ret = true;
      t.ret_first = ret.first;
      t.ret_second = ret.second;
      t.ret_word = ret.word;
    }
    t.shape = TYPE_TEXT::FUNCTION;
    t.quals = q;
    t.first = t.ret_first;
    t.word = t.ret_word;
    // The second half of the return type goes behind the parameters, as a function that returns a
    // function pointer needs.
    t.second = t.params + (q.empty() ? "" : " " + q) + t.ret_second;
    return !too_long(t.second);
  }
  if (c == 'M') {
    ++i;
    CLASS_NAME cls;
    if (!class_name(i, cls)) return false;
    TYPE_TEXT member;
    if (!type(i, member)) return false;
    std::string head = member.first + (member.word ? " " : "");
    // Same wrapping as for pointers, with the class in front of the star: "M1AFi_v" gives "void
    // (A::*)(int)" and "M1Ai" gives "int A::*".
    if (member.shape == TYPE_TEXT::FUNCTION || member.shape == TYPE_TEXT::ARRAY) {
      t.first = head + "(" + cls.text() + "::*" + q;
      t.second = ")" + member.second;
    } else {
      t.first = head + cls.text() + "::*" + q;
      t.second = member.second;
    }
    t.shape = TYPE_TEXT::POINTER;
    t.word = !q.empty();
    return !too_long(t.first);
  }
  return fail();
}

// Reads parameters up to 'F', '_', 'e' or the end, and leaves all but the 'e' for the caller. A
// 'v' gives "()", and 'e' after other parameters adds ", ...".
bool CLASSIC::params(size_t &i, std::string &out) {
  std::vector<std::string> items;
  std::vector<bool> referable;
  bool ellipsis = false;
  size_t total = 0;
  // Appends copies of an earlier parameter, numbered from 1. Copies take up a number but cannot be
  // referred to themselves: in "iT1cT3" the third parameter is the char, and T2 would fail.
  auto repeat = [&](unsigned long ref, unsigned long times) {
    if (ref < 1 || ref > items.size() || !referable[ref - 1]) return fail();
    std::string text = items[ref - 1];
    for (unsigned long k = 0; k < times; ++k) {
      items.push_back(text);
      referable.push_back(false);
      total += text.size() + 2;
      // A few characters can ask for many copies of a long text, so the running total is checked
      // inside the loop, before the list can grow far.
      if (total > DEMANGLE_MAX_TEXT) return fail();
    }
    return true;
  };
  char c = at(i);
  if (c == 'v') {
    ++i;
  } else {
    if (c == '\0' || c == 'e' || c == 'F' || c == '_') return fail();
    while ((c = at(i)) != '\0' && c != 'F' && c != '_' && c != 'e') {
      if (c == 'T') {
        if (!is_digit(at(i + 1))) return fail();
        unsigned long ref = static_cast<unsigned long>(at(i + 1) - '0');
        i += 2;
        if (!repeat(ref, 1)) return false;
      } else if (c == 'N') {
        if (!is_digit(at(i + 1)) || !is_digit(at(i + 2))) return fail();
        // The first digit is the number of copies and the second the parameter: "iN21" gives (int,
        // int, int).
        unsigned long times = static_cast<unsigned long>(at(i + 1) - '0');
        unsigned long ref = static_cast<unsigned long>(at(i + 2) - '0');
        i += 3;
        if (!repeat(ref, times)) return false;
      } else {
        TYPE_TEXT t;
        if (!type(i, t)) return false;
        items.push_back(t.text());
        referable.push_back(true);
        total += items.back().size() + 2;
        if (total > DEMANGLE_MAX_TEXT) return fail();
      }
    }
  }
  if (at(i) == 'e') {
    ++i;
    ellipsis = true;
  }
  out = "(" + join(items, ", ");
  if (ellipsis) out += items.empty() ? "..." : ", ...";
  out += ")";
  return true;
}

// ---- external names and special symbols ----

bool CLASSIC::external(size_t &i, std::string &out) {
  // Decodes a full name: the simple name, then "__" and a class, a function type or both. The
  // class comes after the name, yet "__ct" and "__dt" need it, so the name is parsed once as a
  // probe to find its end and again from name_at when the class is known.
  DEPTH depth(*this);
  if (failed_) return false;
  bool stf = false;
  if (starts(i, "__STF__")) {
    i += 7;
    stf = true;
  }
  size_t name_at = i;
  SIMPLE probe;
  if (!simple_name(i, STOP_ALL, false, nullptr, probe)) return false;
  auto with_bindings = [](std::string text, const BINDINGS &bindings, bool tm, bool pt) {
    // The suffix explains parameter names that the text still contains. When some part printed its
    // actual arguments through "__pt__", or nothing was bound, it is left out.
    if (!tm || pt || bindings.empty()) return text;
    text += " [with ";
    for (size_t k = 0; k < bindings.size(); ++k) {
      if (k != 0) text += ", ";
      text += bindings[k].first + "=" + bindings[k].second;
    }
    return text + "]";
  };
  if (at(i) == '\0') {
    out = with_bindings(probe.text, probe.bindings, probe.tm, probe.pt);
    // After the "__STF__" prefix the remaining input counts as used, so the callers' checks for
    // leftover text pass.
    if (stf) i = end_;
    return true;
  }
  if (!starts(i, "__")) return fail();
  i += 2;
  if (at(i) == 'L') {
    ++i;
    unsigned long block;
    if (!number(i, block) || !starts(i, "__")) return fail();
    i += 2;
    std::string enclosing;
    if (!external(i, enclosing)) return false;
    // The enclosing function is decoded recursively and printed first: "x__L2__f__Fv" gives
    // "f()[block 2]::x".
    out = enclosing;
    if (block != 0) out += "[block " + decimal(block) + "]";
    out += "::" + probe.text;
    return !too_long(out);
  }
  CLASS_NAME cls;
  bool member = false;
  std::string cls_last;
  if (at(i) != 'F') {
    if (!class_name(i, cls)) return false;
    cls_last = cls.last();
    member = true;
    // A class with no function type behind it names a data member or similar entity: "x__3Foo"
    // gives Foo::x.
    if (at(i) == '\0' || starts(i, "__")) {
      size_t j = name_at;
      SIMPLE name;
      if (!simple_name(j, STOP_ALL, false, &cls_last, name)) return false;
      BINDINGS all = cls.bindings;
      all.insert(all.end(), name.bindings.begin(), name.bindings.end());
      out = with_bindings(cls.text() + "::" + name.text, all, cls.tm || name.tm, cls.pt || name.pt);
      if (stf) i = end_;
      return !too_long(out);
    }
  }
  // Both 'S' and 'O' have to be consumed before type() is called, since type() would read them as
  // "signed" and "onchip".
  if (at(i) == 'S') ++i;
  std::string overridden;
  if (at(i) == 'O') {
    ++i;
    CLASS_NAME ov;
    if (!class_name(i, ov)) return false;
    overridden = ov.text();
  }
  TYPE_TEXT fn;
  if (!type(i, fn)) return false;
  if (fn.shape != TYPE_TEXT::FUNCTION) return fail();
  // Second parse of the name, now with the class. The bindings are taken from this result and not
  // from the probe, so they are listed once.
  size_t j = name_at;
  SIMPLE name;
  if (!simple_name(j, STOP_ALL, false, member ? &cls_last : nullptr, name)) return false;
  std::string text;
  // A return type is printed around the whole declarator: "f__Fv_PFi_v" gives "void (*f())(int)".
  if (fn.has_ret) text = fn.ret_first + (fn.ret_word ? " " : "");
  if (member) text += cls.text() + "::";
  text += name.text;
  if (!overridden.empty()) text += " [overriding function in " + overridden + "] ";
  text += fn.params;
  if (!fn.quals.empty()) text += " " + fn.quals;
  text += fn.ret_second;
  // Class bindings come before those of the member, so the suffix lists the outer template's
  // arguments first.
  BINDINGS all = cls.bindings;
  all.insert(all.end(), name.bindings.begin(), name.bindings.end());
  out = with_bindings(text, all, cls.tm || name.tm, cls.pt || name.pt);
  if (stf) i = end_;
  return !too_long(out);
}

// Handles symbols that describe something else, such as tables, flags and type information. When
// no prefix fits, it returns true with matched false and i unmoved, so the caller can try the
// other forms.
bool CLASSIC::special(size_t &i, std::string &out, bool &matched) {
  static const struct {
    const char *prefix;
    const char *text;
  } flags[] = {{"__CBI__", "can-be-instantiated flag for "},
               {"__DNI__", "do-not-instantiate flag for "},
               {"__TIR__", "template-instantiation-request flag for "},
               {"__LSG__", "initialization guard variable for "}};
  matched = true;
  if (starts(i, "__vtbl__")) {
    i += 8;
    std::string cls;
    if (!vtable_class(i, cls)) return false;
    out = "virtual function table for " + cls;
    // Further classes say in which base or object the table lies: "__vtbl__1A__1B" gives "virtual
    // function table for A in B".
    while (starts(i, "__")) {
      i += 2;
      if (!vtable_class(i, cls)) return false;
      out += " in " + cls;
    }
    return true;
  }
  for (const auto &flag : flags) {
    if (!starts(i, flag.prefix)) continue;
    i += std::strlen(flag.prefix);
    std::string name;
    if (!external(i, name)) return false;
    out = flag.text + name;
    return true;
  }
  if (starts(i, "__TID_") || starts(i, "__T_")) {
    bool id = starts(i, "__TID_");
    i += id ? 6 : 4;
    TYPE_TEXT t;
    if (!type(i, t)) return false;
    out = (id ? "type identifier for " : "typeinfo for ") + t.text();
    return true;
  }
  if (starts(i, "__VFE__")) {
    i += 7;
    TYPE_TEXT t;
    if (!type(i, t)) return false;
    if (!starts(i, "__")) return fail();
    i += 2;
    std::string name;
    if (!external(i, name)) return false;
    out = "surrogate in class " + t.text() + " for " + name;
    return true;
  }
  matched = false;
  return true;
}

// Picks the kind of symbol. Special prefixes come first and only in full mode, because the general
// name scan would take them for ordinary identifiers. The tests at offset 0 expect i to be 0 on
// entry.
bool CLASSIC::top(size_t &i, bool full, std::string &out) {
  if (full) {
    bool matched;
    if (!special(i, out, matched)) return false;
    if (matched) return true;
  }
  bool class_form = starts(0, "__Q");
  if (!class_form && starts(0, "__") && is_digit(at(2))) {
    size_t j = 2;
    while (is_digit(at(j))) ++j;
    if (is_alpha(at(j))) {
      // A bare class name is told from other text after digits by a later "__", as in
      // "__12Foo__pt__2_i", which gives Foo<int>.
      for (size_t k = j + 1; k + 1 < end_ && !class_form; ++k) class_form = starts(k, "__");
    }
  }
  if (class_form) {
    i = 2;
    CLASS_NAME cls;
    if (!class_name(i, cls)) return false;
    out = cls.text();
    return true;
  }
  if (starts(0, "__STV__")) {
    size_t j = 7;
    while (j < end_ && !starts(j, "__")) ++j;
    // The text between the prefix and the next "__" is the result, so a missing "__" is an error.
    if (j >= end_) return fail();
    out.assign(s_ + 7, j - 7);
    i = end_;
    return true;
  }
  if (starts(0, "__") && is_digit(at(2))) {
    size_t j = 2;
    while (is_digit(at(j))) ++j;
    if (is_alpha(at(j))) {
      // There is no further "__" behind the digits here, so the rest is copied without decoding.
      out.assign(s_ + j, end_ - j);
    } else if (at(j) == '_' && is_digit(at(j + 1))) {
      ++j;
      while (is_digit(at(j))) ++j;
      if (at(j) != '_') return fail();
      ++j;
      out.assign(s_ + j, end_ - j);
    } else {
      return fail();
    }
    i = end_;
    return true;
  }
  if (full) return external(i, out);
  // In short mode the signature is left unread: "f__Fi" gives "f", and i stays on the "__" for
  // decode_classic() to check.
  SIMPLE name;
  if (!simple_name(i, STOP_ALL, false, nullptr, name)) return false;
  out = name.text;
  return true;
}

// Expands a "__CPR" name: "__CPR", the expanded length n, "__", then the compressed text where
// "JJ" is one 'J' and 'J', a position and 'J' repeat the length-prefixed name found at that
// position of the expanded text.
bool decompress(const char *name, size_t name_length, size_t n, size_t i, std::string &out) {
  auto at = [&](size_t k) { return k < name_length ? name[k] : '\0'; };
  while (i < name_length) {
    char c = at(i);
    if (c != 'J') {
      out += c;
      ++i;
    } else if (at(i + 1) == 'J') {
      out += 'J';
      i += 2;
    } else {
      ++i;
      if (!is_digit(at(i))) return false;
      size_t pos = 0;
      while (is_digit(at(i))) {
        pos = pos * 10 + static_cast<size_t>(at(i) - '0');
        // Checked per digit, so the position stays small and cannot overflow; the length below is
        // bounded in the same way.
        if (pos > n) return false;
        ++i;
      }
      if (at(i) != 'J') return false;
      ++i;
      if (pos >= out.size() || !is_digit(out[pos])) return false;
      size_t k = pos;
      size_t length = 0;
      while (k < out.size() && is_digit(out[k])) {
        length = length * 10 + static_cast<size_t>(out[k] - '0');
        if (length > n) return false;
        ++k;
      }
      if (length > out.size() - k) return false;
      // The copy takes in the digits as well as the name, so the repeated piece is again a valid
      // length-prefixed name.
      out += out.substr(pos, k + length - pos);
    }
    if (out.size() > n) return false;
  }
  // The announced length must be met exactly; a shorter result is as wrong as a longer one.
  return out.size() == n;
}

}  // namespace

DecodeResult decode_classic(const char *name, char *buf, size_t size, int full) {
  DecodeState state(buf, size);
  size_t length = std::strlen(name);
  size_t k = 0;
  // Leading underscores are skipped so that their own "__" does not make a plain identifier look
  // encoded. A name starting with "__Q" is exempt, as there the underscores are the encoding.
  if (std::strncmp(name, "__Q", 3) != 0)
    while (name[k] == '_') ++k;
  // With no "__" left there is nothing to decode, and the name is written unchanged, which is not
  // an error.
  if (std::strstr(name + k, "__") == nullptr) {
    state.put(std::string(name, length));
    return state.finish();
  }
  const char *text = name;
  std::string expanded;
  size_t extra = 0;
  if (std::strncmp(name, "__CPR", 5) == 0) {
    size_t i = 5;
    size_t n = 0;
    bool ok = is_digit(name[i]);
    while (ok && is_digit(name[i])) {
      n = n * 10 + static_cast<size_t>(name[i] - '0');
      ok = n <= length;
      ++i;
    }
    ok = ok && name[i] == '_' && name[i + 1] == '_';
    if (!ok) {
      state.raise_error();
      return state.finish();
    }
    // Beyond this test size is greater than n + 1, so the subtraction below cannot wrap and leaves
    // at least one byte for output.
    if (n + 1 >= size) {
      state.overflow = true;
      return state.finish(n + 1);
    }
    // Room for the expanded text and its NUL is taken off the output size and passed to finish()
    // as extra, although the expansion itself is held in a string here.
    state.out_size = size - (n + 1);
    extra = n + 1;
    if (!decompress(name, length, n, i + 2, expanded)) {
      state.raise_error();
      return state.finish(extra);
    }
    // text now points into expanded, which must stay unchanged until decoding is over.
    text = expanded.c_str();
    length = expanded.size();
  }
  CLASSIC decoder(text, length);
  std::string out;
  size_t i = 0;
  bool ok = decoder.top(i, full != 0, out);
  // Leftover input means the name was not understood. Short mode accepts it when it starts with
  // "__", since the signature is skipped there on purpose.
  if (ok && i < length && !(full == 0 && i + 1 < length && text[i] == '_' && text[i + 1] == '_'))
    ok = false;
  if (ok && out.size() > DEMANGLE_MAX_TEXT) ok = false;
  if (ok)
    state.put(out);
  else
    state.raise_error();
  return state.finish(extra);
}

}  // namespace VARNEL
