// The Itanium C++ ABI scheme (the subset this library reads): encodings, special names, nested
// and local names, types, template arguments, literals, expressions and substitutions.
//
// Reads never pass the name's terminating NUL. Every substitution candidate keeps the text it
// stands for, so a substitution is written without decoding its text again.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winbuild/dwarf2/demangle_reader.h"

namespace VARNEL {

namespace {

using READ = DEMANGLE_READER;

// Text of a type in two parts around the place of a declarator name.
struct ABI_TEXT {
  // The shape tells a pointer wrapped around this type where its mark goes: functions and arrays
  // need parentheses around the mark, names and pointers do not. A pointer to int() has first "int
  // (*" and second ")()".
  enum SHAPE { NAME, POINTER, ARRAY, FUNCTION };
  SHAPE shape = NAME;
  std::string first;
  std::string second;
  bool word = false;  // first ends in a word: a blank goes before a following declarator
  // Kept apart from second so that the qualifiers of a function type can go between the two: the
  // parameters, then " const", then the rest of the return type.
  std::string fn_params;  // functions: the parameter list and what follows the qualifiers
  std::string fn_tail;

  std::string text() const { return first + second; }
};

// Kinds of substitution candidates.
enum { CAND_TEMPLATE_NAME = 0, CAND_PREFIX = 1, CAND_TEMPLATE_PREFIX = 2, CAND_TYPE = 3,
       CAND_TEMPLATE_PARAM = 4 };

// The text stays split in two parts, so a pointer built over a substituted function type still
// gets its mark inside. With S_ standing for int(), PS_ gives "int (*)()".
struct CANDIDATE {
  size_t pos;
  int kind;
  int count;
  ABI_TEXT text;
  std::string last;  // name of the last component (for a constructor that follows)
};

// Process-wide table of candidates, emptied by every decoding.
std::vector<CANDIDATE> &candidates() {
  static std::vector<CANDIDATE> table;
  return table;
}

// For expression(), one operand goes after text, two go around it and three form the conditional;
// codes with 0, and the cast, have branches of their own. close ends the operator, as "]" does for
// "[". Operator function names use text and close but not the operand count.
struct ABI_OPERATOR {
  const char *code;
  const char *text;
  const char *close;
  int operands;
};

const ABI_OPERATOR abi_operators[] = {
    {"aN", "&=", "", 2},      {"aS", "=", "", 2},       {"aa", "&&", "", 2},
    {"ad", "&", "", 1},       {"an", "&", "", 2},       {"cl", "()", "", 0},
    {"cm", ",", "", 2},       {"co", "~", "", 1},       {"cv", "cast", "", 1},
    {"dV", "/=", "", 2},      {"da", "delete[] ", "", 2}, {"de", "*", "", 1},
    {"dl", "delete ", "", 2}, {"dv", "/", "", 2},       {"eO", "^=", "", 2},
    {"eo", "^", "", 2},       {"eq", "==", "", 2},      {"ge", ">=", "", 2},
    {"gt", ">", "", 2},       {"ix", "[", "]", 2},      {"lS", "<<=", "", 2},
    {"le", "<=", "", 2},      {"ls", "<<", "", 2},      {"lt", "<", "", 2},
    {"mI", "-=", "", 2},      {"mL", "*=", "", 2},      {"mi", "-", "", 2},
    {"ml", "*", "", 2},       {"mm", "--", "", 2},      {"na", "new[] ", "", 2},
    {"ne", "!=", "", 2},      {"ng", "-", "", 1},       {"nt", "!", "", 1},
    {"nw", "new ", "", 2},    {"pL", "+=", "", 2},      {"pl", "+", "", 2},
    {"pm", "->*", "", 2},     {"pp", "++", "", 2},      {"ps", "+", "", 1},
    {"pt", "->", "", 2},      {"qu", "?", "", 3},       {"rM", "%=", "", 2},
    {"rS", ">>=", "", 2},     {"rm", "%", "", 2},       {"rs", ">>", "", 2},
    {"sr", "::", "", 0},      {"st", "sizeof(", ")", 0}, {"sz", "sizeof(", ")", 1},
    {"oR", "|=", "", 2},      {"oo", "||", "", 2},      {"or", "|", "", 2},
};

const ABI_OPERATOR *find_operator(char a, char b) {
  // Case matters: "oR" is "|=" while "or" is "|".
  for (const ABI_OPERATOR &op : abi_operators)
    if (op.code[0] == a && op.code[1] == b) return &op;
  return nullptr;
}

const char *builtin_name(char c) {
  switch (c) {
    case 'a': return "signed char";
    case 'b': return "bool";
    case 'c': return "char";
    case 'd': return "double";
    case 'e': return "long double";
    case 'f': return "float";
    case 'h': return "unsigned char";
    case 'i': return "int";
    case 'j': return "unsigned int";
    case 'l': return "long";
    case 'm': return "unsigned long";
    case 's': return "short";
    case 't': return "unsigned short";
    case 'v': return "void";
    case 'w': return "wchar_t";
    case 'x': return "long long";
    case 'y': return "unsigned long long";
    default: return nullptr;
  }
}

// What a name tells the encoding that follows it.
struct NAME_INFO {
  std::string text;
  std::string last;  // last unqualified component
  bool is_template = false;
  bool ctor_dtor = false;
  bool conversion = false;
  int fquals = 0;      // const 1, volatile 2, restrict 4
  char variant = ' ';  // constructor or destructor variant

  // Only template functions carry their return type in the encoding, and constructors, destructors
  // and conversions omit it even as templates. A wrong answer here would make encoding() take the
  // return type for the first parameter, or the reverse.
  bool no_return_type() const { return ctor_dtor || conversion || !is_template; }
};

// The order of the words is fixed, whatever order the name used: 5 gives "const restrict".
std::string qualifier_text(int quals) {
  std::vector<std::string> words;
  if (quals & 1) words.push_back("const");
  if (quals & 2) words.push_back("volatile");
  if (quals & 4) words.push_back("restrict");
  return READ::join(words, " ");
}

class ABI : public DEMANGLE_READER {
 public:
  ABI(const char *text, size_t length) : DEMANGLE_READER(text, length) {}

  bool encoding(size_t &i, bool full, std::string &out);

 private:
  // A candidate's place in the table is the number that S_, S0_, S1_ and so on refer to. The order
  // of the record() calls is therefore part of the scheme: one call added, dropped or moved
  // changes what later substitutions mean.
  void record(size_t pos, int kind, int count, const ABI_TEXT &text, const std::string &last) {
    std::vector<CANDIDATE> &table = candidates();
    if (table.size() == table.capacity()) table.reserve(table.size() + 500);
    table.push_back(CANDIDATE{pos, kind, count, text, last});
  }
  static ABI_TEXT name_text(const std::string &text) {
    ABI_TEXT t;
    t.first = text;
    t.word = true;
    return t;
  }

  bool number(size_t &i, long &value, bool allow_negative);
  bool special(size_t &i, std::string &out);
  bool call_offset(size_t &i, std::string &out);
  bool name(size_t &i, NAME_INFO &n);
  bool nested(size_t &i, NAME_INFO &n);
  bool local(size_t &i, NAME_INFO &n);
  bool unqualified(size_t &i, std::string &text, bool &conversion);
  bool substitution(size_t &i, ABI_TEXT &text, std::string &last);
  bool template_param(size_t &i, std::string &text);
  bool template_args(size_t &i, std::string &out);
  bool type(size_t &i, ABI_TEXT &t);
  bool params(size_t &i, std::string &out);
  bool literal(size_t &i, std::string &out);
  bool expression(size_t &i, std::string &out);
};

// The cap is tested before each multiplication, so the largest result is 100000000 * 10 + 9 =
// 1000000009, which fits even a 32-bit long. A leading n is the minus sign, and at least one digit
// must follow.
bool ABI::number(size_t &i, long &value, bool allow_negative) {
  bool negative = false;
  if (allow_negative && at(i) == 'n') {
    negative = true;
    ++i;
  }
  if (!is_digit(at(i))) return fail();
  value = 0;
  while (is_digit(at(i))) {
    if (value > 100000000L) return fail();
    value = value * 10 + (at(i) - '0');
    ++i;
  }
  if (negative) value = -value;
  return true;
}

// ---- encodings and special names ----

bool ABI::encoding(size_t &i, bool full, std::string &out) {
  DEPTH depth(*this);
  if (failed_) return false;
  if (at(i) == 'T' || starts(i, "GV")) return special(i, out);
  NAME_INFO n;
  if (!name(i, n)) return false;
  // With nothing after the name this is a variable, which has no parameter list. An E closes an
  // encoding held inside a local name or a literal and is left for the caller to consume.
  if (at(i) == '\0' || at(i) == 'E') {
    out = n.text;
    return true;
  }
  std::string overriding;
  if (at(i) == 'O') {
    ++i;
    NAME_INFO o;
    if (!name(i, o)) return false;
    overriding = " [overriding " + o.text + "] ";
  }
  // The return type is read to get past it and then dropped, but its candidates stay in the table
  // because later substitutions count them. 3fooIiEvi gives "foo<int>(int)".
  if (!n.no_return_type()) {
    ABI_TEXT ret;
    if (!type(i, ret)) return false;
  }
  std::string list;
  // The parameters are parsed even when full is false, since i has to move past them; only the
  // output leaves them out.
  if (!params(i, list)) return false;
  out = n.text + overriding;
  if (full) {
    out += list;
    if (n.fquals != 0) out += " " + qualifier_text(n.fquals);
  }
  // The variants of one constructor or destructor would otherwise read alike, so each but variant
  // 1 gets a suffix. A blank means the name is neither.
  switch (n.variant) {
    case '0': out += " [deleting]"; break;
    case '2': out += " [subobject]"; break;
    case '3': out += " [allocating]"; break;
    case '9': out += " [internal]"; break;
    case '1':
    case ' ': break;
    default: return fail();
  }
  return !too_long(out);
}

// The text is appended, so a covariant thunk can collect two offsets in one string. "hn8_" gives
// "(offset -8) ". The v form holds two numbers, each closed by an underscore. number() keeps each
// value to ten digits, so the text fits the buffer.
bool ABI::call_offset(size_t &i, std::string &out) {
  long a;
  long b;
  char buffer[96];
  if (at(i) == 'h') {
    ++i;
    if (!number(i, a, true) || at(i) != '_') return fail();
    ++i;
    std::snprintf(buffer, sizeof buffer, "(offset %ld) ", a);
  } else if (at(i) == 'v') {
    ++i;
    if (!number(i, a, true) || at(i) != '_') return fail();
    ++i;
    if (!number(i, b, true) || at(i) != '_') return fail();
    ++i;
    std::snprintf(buffer, sizeof buffer, "(offset %ld, virtual offset %ld) ", a, b);
  } else {
    return fail();
  }
  out += buffer;
  return true;
}

// A guard is followed by the name of its variable, a table or typeinfo by a type, and a thunk by
// the complete encoding of the function it leads to.
bool ABI::special(size_t &i, std::string &out) {
  if (starts(i, "GV")) {
    i += 2;
    NAME_INFO n;
    if (!name(i, n)) return false;
    out = "Initialization guard variable for " + n.text;
    return true;
  }
  char c = at(i + 1);
  const char *lead = nullptr;
  switch (c) {
    case 'V': lead = "Virtual function table for "; break;
    case 'T': lead = "Virtual table table for "; break;
    case 'I': lead = "Typeinfo for "; break;
    case 'S': lead = "Typeinfo name for "; break;
    default: break;
  }
  if (lead != nullptr) {
    i += 2;
    ABI_TEXT t;
    if (!type(i, t)) return false;
    out = lead + t.text();
    return true;
  }
  std::string text;
  if (c == 'c') {
    // Two offsets follow Tc, each with its own h or v, so both letters are skipped. In Th and Tv
    // the second letter already begins the offset, so only the T is.
    i += 2;
    text = "Covariant thunk for ";
    if (!call_offset(i, text) || !call_offset(i, text)) return false;
  } else if (c == 'h' || c == 'v') {
    i += 1;
    text = "Thunk for ";
    if (!call_offset(i, text)) return false;
  } else {
    return fail();
  }
  std::string target;
  if (!encoding(i, true, target)) return false;
  out = text + target;
  return true;
}

// ---- names ----

bool ABI::name(size_t &i, NAME_INFO &n) {
  DEPTH depth(*this);
  if (failed_) return false;
  std::string prefix;
  if (at(i) == 'B') {
    ++i;
    // The length covers the whole segment, and the count inside it only the part that is shown. In
    // B12_4_file_abcd the 12 characters from the first underscore on are the segment; "file" goes
    // into the prefix and "_abcd" is skipped.
    long length;
    if (!number(i, length, false) || static_cast<size_t>(length) > end_ - i) return fail();
    size_t seg_end = i + static_cast<size_t>(length);
    size_t j = i;
    long count;
    if (at(j) != '_') return fail();
    ++j;
    if (!number(j, count, false) || count <= 0 || j >= seg_end || at(j) != '_') return fail();
    ++j;
    // j was below seg_end before the last step, so it is at most seg_end here and the subtraction
    // cannot wrap.
    if (static_cast<size_t>(count) > seg_end - j) return fail();
    prefix = "[static from " + std::string(s_ + j, static_cast<size_t>(count)) + "] ";
    i = seg_end;
  }
  char c = at(i);
  if (c == 'N') {
    if (!nested(i, n)) return false;
  } else if (c == 'Z') {
    if (!local(i, n)) return false;
  } else if (c == 'S' && at(i + 1) == 't') {
    size_t pos = i;
    i += 2;
    std::string unq;
    if (!unqualified(i, unq, n.conversion)) return false;
    n.text = "std::" + unq;
    n.last = unq;
    if (at(i) == 'I') {
      // The bare template name is recorded ahead of its arguments, because they may already refer
      // to it and add candidates of their own. In the type St6vectorIiE, S_ is std::vector, and
      // S0_, which type() adds afterwards, is std::vector<int>.
      record(pos, CAND_TEMPLATE_NAME, 1, name_text(n.text), n.last);
      std::string args;
      if (!template_args(i, args)) return false;
      n.text += args;
      n.is_template = true;
    }
  } else if (c == 'S' && at(i + 2) == 'I') {
    // The template name is already a candidate or a fixed abbreviation, so it is not recorded
    // again. SaIiE gives "std::allocator<int>".
    ABI_TEXT sub;
    if (!substitution(i, sub, n.last)) return false;
    if (at(i) != 'I') return fail();
    std::string args;
    if (!template_args(i, args)) return false;
    n.text = sub.text() + args;
    n.is_template = true;
  } else if (c == 'S') {
    return fail();
  } else {
    size_t pos = i;
    std::string unq;
    if (!unqualified(i, unq, n.conversion)) return false;
    n.text = unq;
    n.last = unq;
    if (at(i) == 'I') {
      record(pos, CAND_TEMPLATE_NAME, 1, name_text(unq), unq);
      std::string args;
      if (!template_args(i, args)) return false;
      n.text += args;
      n.is_template = true;
    }
  }
  n.text = prefix + n.text;
  return !too_long(n.text);
}

// Builds the name one component at a time and records each new prefix on the way. N3Foo3BarC1E
// records "Foo" and "Foo::Bar" and ends as "Foo::Bar::Bar".
bool ABI::nested(size_t &i, NAME_INFO &n) {
  size_t pos = i;
  ++i;  // 'N'
  for (;;) {
    // These qualifiers belong to the member function itself, and encoding() writes them after the
    // parameter list: NK3Foo3getEv gives "Foo::get() const".
    if (at(i) == 'r')
      n.fquals |= 4;
    else if (at(i) == 'V')
      n.fquals |= 2;
    else if (at(i) == 'K')
      n.fquals |= 1;
    else
      break;
    ++i;
  }
  int comps = 0;
  std::string text;
  std::string last;
  for (;;) {
    char c = at(i);
    if (c == 'E') {
      if (comps == 0) return fail();
      ++i;
      break;
    }
    if (c == '\0') return fail();
    std::string piece;
    bool substituted = false;
    // Cleared for each component, so that both flags describe the final one, which is what
    // no_return_type() asks about.
    n.ctor_dtor = false;
    n.conversion = false;
    if (c == 'S') {
      ABI_TEXT sub;
      if (!substitution(i, sub, last)) return false;
      // A substitution may begin a nested name but not end it, so another component or an argument
      // list has to follow.
      if (at(i) == 'E') return fail();
      piece = sub.text();
      substituted = true;
    } else if (c == 'T') {
      if (!template_param(i, piece)) return false;
      last = piece;
    } else if ((c == 'C' || c == 'D') && is_digit(at(i + 1))) {
      char v = at(i + 1);
      bool valid = c == 'C' ? (v == '1' || v == '2' || v == '3' || v == '9')
                            : (v == '0' || v == '1' || v == '2' || v == '9');
      // A constructor or destructor takes its name from the component before it, so it cannot come
      // first.
      if (!valid || comps == 0) return fail();
      // last holds no template arguments, so the constructor of Foo<int> reads "Foo<int>::Foo".
      piece = (c == 'D' ? "~" : "") + last;
      n.variant = v;
      n.ctor_dtor = true;
      i += 2;
    } else {
      if (!unqualified(i, piece, n.conversion)) return false;
      last = piece;
    }
    text += (comps == 0 ? "" : "::") + piece;
    ++comps;
    n.is_template = false;
    if (at(i) == 'I') {
      if (!substituted) record(pos, CAND_TEMPLATE_PREFIX, comps, name_text(text), last);
      std::string args;
      if (!template_args(i, args)) return false;
      text += args;
      n.is_template = true;
    }
    // The complete name is not recorded at E, because type() does that when the name serves as a
    // type. A bare substitution has its number already, but with arguments added it is a new
    // prefix and gets one.
    if (at(i) != 'E' && (!substituted || n.is_template))
      record(pos, CAND_PREFIX, comps, name_text(text), last);
    if (too_long(text)) return false;
  }
  n.text = text;
  n.last = last;
  return true;
}

bool ABI::local(size_t &i, NAME_INFO &n) {
  ++i;  // 'Z'
  std::string enclosing;
  // The enclosing function is written with its parameter list, which keeps overloads apart:
  // Z3foovE1x gives "foo()::x".
  if (!encoding(i, true, enclosing)) return false;
  if (at(i) != 'E') return fail();
  ++i;
  n.text = enclosing + "::";
  // A string literal has no name of its own, so a fixed word stands in for it.
  if (at(i) == 's') {
    ++i;
    n.text += "string";
  } else {
    NAME_INFO entity;
    if (!name(i, entity)) return false;
    n.text += entity.text;
    n.last = entity.last;
    // The flags come from the inner entity, because encoding() goes on to read the parameters of
    // that one and not of the enclosing function.
    n.is_template = entity.is_template;
    n.ctor_dtor = entity.ctor_dtor;
    n.conversion = entity.conversion;
    n.fquals = entity.fquals;
    n.variant = entity.variant;
  }
  if (at(i) == '_') {
    ++i;
    long instance;
    if (!number(i, instance, false)) return false;
    // The first instance has no suffix and _0 marks the second, hence the 2.
    n.text += " (instance " + std::to_string(instance + 2) + ")";
  }
  return true;
}

bool ABI::unqualified(size_t &i, std::string &text, bool &conversion) {
  char c = at(i);
  if (is_digit(c)) {
    // The length is checked against what is left of the name before any character is read or
    // copied.
    long length;
    if (!number(i, length, false) || length == 0 || static_cast<size_t>(length) > end_ - i)
      return fail();
    for (long k = 0; k < length; ++k) {
      char ch = at(i + static_cast<size_t>(k));
      if (!(is_digit(ch) || is_lower(ch) || is_upper(ch) || ch == '_')) return fail();
    }
    text.assign(s_ + i, static_cast<size_t>(length));
    i += static_cast<size_t>(length);
    // An unnamed namespace is encoded under a name that begins with these 11 characters; whatever
    // follows them is dropped.
    if (length > 10 && text.compare(0, 11, "_GLOBAL__N_") == 0) text = "<unnamed>";
    return true;
  }
  // This must come before the table lookup, where cv is listed as a cast. Here it names a
  // conversion function, and the target type follows.
  if (starts(i, "cv")) {
    i += 2;
    ABI_TEXT t;
    if (!type(i, t)) return false;
    text = "operator " + t.text();
    conversion = true;
    return true;
  }
  const ABI_OPERATOR *op = is_lower(c) ? find_operator(c, at(i + 1)) : nullptr;
  if (op == nullptr) return fail();
  i += 2;
  text = std::string("operator ") + op->text + op->close;
  return true;
}

// Besides the text, the caller gets the bare last component, which nested() needs for a
// constructor: NSsC1Ev ends in "::basic_string" although the text of Ss ends in template
// arguments.
bool ABI::substitution(size_t &i, ABI_TEXT &text, std::string &last) {
  static const struct {
    char code;
    const char *text;
    const char *last;
  } abbreviations[] = {
      {'a', "std::allocator", "allocator"},
      {'b', "std::basic_string", "basic_string"},
      {'s', "std::basic_string<char, std::char_traits<char>, std::allocator<char>>",
       "basic_string"},
      {'i', "std::basic_istream<char, std::char_traits<char>>", "basic_istream"},
      {'o', "std::basic_ostream<char, std::char_traits<char>>", "basic_ostream"},
      {'d', "std::basic_iostream<char, std::char_traits<char>>", "basic_iostream"},
      {'t', "std", "std"},
  };
  char c = at(i + 1);
  size_t index;
  if (c == '_') {
    index = 0;
    i += 2;
  } else if (is_digit(c) || is_upper(c)) {
    i += 1;
    // The number is in base 36, with capitals counting 10 to 35, and is shifted by one because S_
    // alone is index 0: S0_ is 1, SZ_ is 36 and S10_ is 37.
    size_t value = 0;
    while (is_digit(at(i)) || is_upper(at(i))) {
      char d = at(i);
      value = value * 36 + static_cast<size_t>(is_digit(d) ? d - '0' : d - 'A' + 10);
      // Testing after each digit keeps a long run of digits from overflowing the multiplication.
      if (value > 1000000) return fail();
      ++i;
    }
    if (at(i) != '_') return fail();
    ++i;
    index = value + 1;
  } else if (is_lower(c)) {
    i += 2;
    text = ABI_TEXT();
    for (const auto &abbreviation : abbreviations) {
      if (abbreviation.code != c) continue;
      text = name_text(abbreviation.text);
      last = abbreviation.last;
    }
    return true;
  } else {
    return fail();
  }
  const std::vector<CANDIDATE> &table = candidates();
  // Only candidates recorded so far can be referred to; a name cannot point ahead.
  if (index >= table.size()) return fail();
  text = table[index].text;
  last = table[index].last;
  return true;
}

bool ABI::template_param(size_t &i, std::string &text) {
  ++i;  // 'T'
  // n stays -1 for T_, so T_ gives T1, T0_ gives T2 and T1_ gives T3. The parameter's place is
  // written, not the argument bound to it.
  long n = -1;
  if (at(i) != '_' && !number(i, n, false)) return false;
  if (at(i) != '_') return fail();
  ++i;
  text = "T" + std::to_string(n + 2);
  return true;
}

bool ABI::template_args(size_t &i, std::string &out) {
  DEPTH depth(*this);
  if (failed_) return false;
  if (at(i) != 'I') return fail();
  ++i;
  std::vector<std::string> args;
  size_t total = 0;
  while (at(i) != 'E') {
    std::string arg;
    char c = at(i);
    if (c == '\0') return fail();
    // An expression after X is closed by an E that is consumed here, a literal consumes its own,
    // and a type needs none.
    if (c == 'X') {
      ++i;
      if (!expression(i, arg)) return false;
      if (at(i) != 'E') return fail();
      ++i;
    } else if (c == 'L') {
      if (!literal(i, arg)) return false;
    } else {
      ABI_TEXT t;
      if (!type(i, t)) return false;
      arg = t.text();
    }
    // The 2 counts the separator. The sum is checked as the arguments arrive, since a substitution
    // of a few characters can bring in a long text again and again.
    total += arg.size() + 2;
    if (total > DEMANGLE_MAX_TEXT) return fail();
    args.push_back(arg);
  }
  ++i;
  out = "<" + join(args, ", ") + ">";
  return true;
}

// ---- types ----

bool ABI::type(size_t &i, ABI_TEXT &t) {
  DEPTH depth(*this);
  if (failed_) return false;
  size_t start = i;
  int quals = 0;
  for (;;) {
    if (at(i) == 'r')
      quals |= 4;
    else if (at(i) == 'V')
      quals |= 2;
    else if (at(i) == 'K')
      quals |= 1;
    else
      break;
    ++i;
  }
  size_t base_pos = i;
  ABI_TEXT u;
  bool recordable = true;
  char c = at(i);
  if (is_lower(c)) {
    const char *builtin = builtin_name(c);
    if (builtin == nullptr) return fail();
    ++i;
    u = name_text(builtin);
    // An unqualified builtin type is never a substitution candidate; once qualified it is recorded
    // at the end of this function.
    recordable = false;
  } else if (c == 'P' || c == 'R') {
    ++i;
    ABI_TEXT in;
    if (!type(i, in)) return false;
    std::string head = in.first + (in.word ? " " : "");
    const char *mark = c == 'P' ? "*" : "&";
    // Without the parentheses the mark would belong to the element or return type: RA3_i gives
    // "int (&)[3]", while PPi needs none and gives "int **".
    if (in.shape == ABI_TEXT::FUNCTION || in.shape == ABI_TEXT::ARRAY) {
      u.first = head + "(" + mark;
      u.second = ")" + in.second;
    } else {
      u.first = head + mark;
      u.second = in.second;
    }
    u.shape = ABI_TEXT::POINTER;
  } else if (c == 'A') {
    ++i;
    std::string bound;
    // The bound stays text, so its size does not matter. It may also be an expression, or empty as
    // in A_i, which gives "int[]".
    if (is_digit(at(i))) {
      while (is_digit(at(i))) bound += at(i++);
    } else if (at(i) != '_') {
      if (!expression(i, bound)) return false;
    }
    if (at(i) != '_') return fail();
    ++i;
    ABI_TEXT elem;
    if (!type(i, elem)) return false;
    u.shape = ABI_TEXT::ARRAY;
    u.first = elem.first;
    u.word = elem.word;
    // The outer bound comes before those of the element: A2_A3_i gives "int[2][3]".
    u.second = "[" + bound + "]" + elem.second;
  } else if (c == 'F') {
    ++i;
    // The Y marks C linkage, which the written type does not show.
    if (at(i) == 'Y') ++i;
    ABI_TEXT ret;
    if (!type(i, ret)) return false;
    std::string list;
    if (!params(i, list)) return false;
    if (at(i) != 'E') return fail();
    ++i;
    u.shape = ABI_TEXT::FUNCTION;
    u.first = ret.first;
    u.word = ret.word;
    u.fn_params = list;
    u.fn_tail = ret.second;
    // The second part of the return type closes after the parameters. For a function returning a
    // pointer to int(), first is "int (*" and second is "())()", together "int (*())()".
    u.second = list + ret.second;
  } else if (c == 'M') {
    ++i;
    ABI_TEXT cls;
    ABI_TEXT member;
    if (!type(i, cls) || !type(i, member)) return false;
    // Works like a plain pointer with the class in front of the mark: M3Fooi gives "int Foo::*",
    // and M3FooKFivE gives "int (Foo::*)() const".
    std::string head = member.first + (member.word ? " " : "");
    if (member.shape == ABI_TEXT::FUNCTION || member.shape == ABI_TEXT::ARRAY) {
      u.first = head + "(" + cls.text() + "::*";
      u.second = ")" + member.second;
    } else {
      u.first = head + cls.text() + "::*";
      u.second = member.second;
    }
    u.shape = ABI_TEXT::POINTER;
  } else if (c == 'T') {
    std::string text;
    if (!template_param(i, text)) return false;
    if (at(i) == 'I') {
      // A template parameter that takes arguments is a candidate by itself first, and again with
      // its arguments at the end of this function.
      record(base_pos, CAND_TEMPLATE_PARAM, 1, name_text(text), text);
      std::string args;
      if (!template_args(i, args)) return false;
      text += args;
    }
    u = name_text(text);
  } else if (c == 'S' && at(i + 1) != 't') {
    std::string last;
    if (!substitution(i, u, last)) return false;
    recordable = false;  // already a candidate
    if (at(i) == 'I') {
      std::string args;
      if (!template_args(i, args)) return false;
      // With arguments this is a new type, so it is recorded although the template name came from
      // the table.
      u = name_text(u.text() + args);
      recordable = true;
    }
  } else {
    NAME_INFO n;
    if (!name(i, n)) return false;
    u = name_text(n.text);
  }
  // Checked before recording, so that no oversized text enters the table for later substitutions
  // to multiply.
  if (too_long(u.first) || too_long(u.second)) return false;
  if (recordable) record(base_pos, CAND_TYPE, 1, u, std::string());
  if (quals == 0) {
    t = u;
    return true;
  }
  std::string q = qualifier_text(quals);
  t = u;
  // The place of the qualifiers depends on the shape: after the mark of a pointer, so KPc gives
  // "char *const"; after the parameters of a function; and in front of anything else, so KA3_i
  // gives "const int[3]".
  if (u.shape == ABI_TEXT::POINTER) {
    t.first = u.first + q;
    t.word = true;
  } else if (u.shape == ABI_TEXT::FUNCTION) {
    t.second = u.fn_params + " " + q + u.fn_tail;
  } else {
    t.first = q + " " + u.first;
  }
  record(start, CAND_TYPE, 1, t, std::string());
  return true;
}

bool ABI::params(size_t &i, std::string &out) {
  // A v stands for an empty list only when it is the whole list, so the character after it has to
  // end the encoding. A list with nothing in it at all is an error.
  if (at(i) == 'v' && (at(i + 1) == '\0' || at(i + 1) == 'E')) {
    ++i;
    out = "()";
    return true;
  }
  if (at(i) == '\0' || at(i) == 'E') return fail();
  std::vector<std::string> items;
  size_t total = 0;
  while (at(i) != '\0' && at(i) != 'E') {
    if (at(i) == 'z') {
      ++i;
      items.push_back("...");
      // An ellipsis has to be the last parameter.
      if (at(i) != '\0' && at(i) != 'E') return fail();
      break;
    }
    ABI_TEXT t;
    if (!type(i, t)) return false;
    items.push_back(t.text());
    total += items.back().size() + 2;
    if (total > DEMANGLE_MAX_TEXT) return fail();
  }
  out = "(" + join(items, ", ") + ")";
  return true;
}

// ---- literals and expressions ----

bool ABI::literal(size_t &i, std::string &out) {
  ++i;  // 'L'
  if (starts(i, "_Z")) {
    i += 2;
    // Without the full form, a function used as an argument shows only its name: L_Z3foovE gives
    // "foo".
    if (!encoding(i, false, out)) return false;
    if (at(i) != 'E') return fail();
    ++i;
    return true;
  }
  char c = at(i);
  if (c == 'd' || c == 'e' || c == 'f' || c == 'g') {
    ++i;
    const char *type_name = c == 'g' ? "__float128" : builtin_name(c);
    size_t digits = 0;
    uint64_t bits = 0;
    // The value is spelled as the hex digits of its bit pattern, highest first. Only lower-case
    // letters count as digits, so the closing E ends the loop.
    for (;; ++i) {
      char h = at(i);
      int value;
      if (is_digit(h))
        value = h - '0';
      else if (h >= 'a' && h <= 'f')
        value = h - 'a' + 10;
      else
        break;
      ++digits;
      if (digits > 16) return fail();
      bits = (bits << 4) | static_cast<uint64_t>(value);
    }
    if (digits == 0 || digits % 2 != 0 || at(i) != 'E') return fail();
    ++i;
    char text[64];
    // Up to eight digits are taken as a float and more as a double. The bits are copied, not
    // converted: Lf40200000E gives "(float)2.5".
    if (digits / 2 > 4) {
      double value;
      std::memcpy(&value, &bits, sizeof value);
      std::snprintf(text, sizeof text, "%.*g", 15, value);
    } else {
      uint32_t low = static_cast<uint32_t>(bits);
      float value;
      std::memcpy(&value, &low, sizeof value);
      std::snprintf(text, sizeof text, "%.*g", 6, static_cast<double>(value));
    }
    std::string number_text = text;
    // A whole value prints without a point, so ".0" is added to keep it from reading as an
    // integer: "1" becomes "1.0", while "1e+20" stays.
    if (number_text.find('.') == std::string::npos && number_text.find('e') == std::string::npos)
      number_text += ".0";
    out = std::string("(") + type_name + ")" + number_text;
    return true;
  }
  ABI_TEXT t;
  if (!type(i, t)) return false;
  std::string value = "(" + t.text() + ")";
  // The sign is written as n, and the digits are copied as text, so no integer width limits them:
  // Lin5E gives "(int)-5".
  if (at(i) == 'n') {
    value += "-";
    ++i;
  }
  if (!is_digit(at(i))) return fail();
  while (is_digit(at(i))) value += at(i++);
  if (at(i) != 'E') return fail();
  ++i;
  out = value;
  return true;
}

bool ABI::expression(size_t &i, std::string &out) {
  DEPTH depth(*this);
  if (failed_) return false;
  char c = at(i);
  if (c == 'L') return literal(i, out);
  if (c == 'T') return template_param(i, out);
  static const struct {
    const char *marker;
    const char *text;
    bool of_type;
  } builtins[] = {{"v18alignofe", "__alignof__(", false},
                  {"v17alignof", "__alignof__(", true},
                  {"v19__uuidofe", "__uuidof(", false},
                  {"v18__uuidof", "__uuidof(", true}};
  // Each marker is v, the operand count 1, and a name with its length in front: v18alignofe holds
  // the eight letters "alignofe". The final e in such a name says that the operand is an
  // expression and not a type. No entry of the operator table begins with v, so these need a
  // lookup of their own.
  for (const auto &b : builtins) {
    if (!starts(i, b.marker)) continue;
    i += std::strlen(b.marker);
    std::string operand;
    if (b.of_type) {
      ABI_TEXT t;
      if (!type(i, t)) return false;
      operand = t.text();
    } else if (!expression(i, operand)) {
      return false;
    }
    out = b.text + operand + ")";
    return true;
  }
  const ABI_OPERATOR *op = find_operator(c, at(i + 1));
  if (op == nullptr) return fail();
  i += 2;
  std::string text;
  std::vector<std::string> operands;
  bool is_cast = std::strcmp(op->code, "cv") == 0;
  if (op->operands == 0) {
    // The operand here is a type, which the loop over expressions below could not read. The
    // closing parenthesis comes from op->close, so sti gives "(sizeof(int))".
    if (std::strcmp(op->code, "st") == 0) {
      ABI_TEXT t;
      if (!type(i, t)) return false;
      text = op->text + t.text();
    } else if (std::strcmp(op->code, "sr") == 0) {
      ABI_TEXT t;
      NAME_INFO n;
      if (!type(i, t) || !name(i, n)) return false;
      // A type and a name joined as a qualified name: sr1A1b gives "(A::b)".
      text = t.text() + "::" + n.text;
    } else {
      text = op->text;
    }
  } else if (is_cast) {
    ABI_TEXT t;
    std::string operand;
    if (!type(i, t) || !expression(i, operand)) return false;
    text = "(" + t.text() + ")" + operand;
  } else {
    // Operands are read in source order before anything is written. quT_Li1ELi2E gives
    // "(T1?(int)1:(int)2)".
    for (int k = 0; k < op->operands; ++k) {
      std::string operand;
      if (!expression(i, operand)) return false;
      operands.push_back(operand);
    }
    if (op->operands == 1)
      text = op->text + operands[0];
    else if (op->operands == 2)
      text = operands[0] + op->text + operands[1];
    else
      text = operands[0] + "?" + operands[1] + ":" + operands[2];
  }
  // Each operator expression gets its own parentheses, so nested ones keep their grouping without
  // any precedence rules: ixT_T0_ gives "(T1[T2])".
  out = "(" + text + op->close + ")";
  return !too_long(out);
}

}  // namespace

DecodeResult decode_abi(const char *name, char *buf, size_t size, int full) {
  DecodeState state(buf, size);
  // Substitution numbers count from the start of this name, so candidates of an earlier decoding
  // must be gone. The table is shared, so one decoding has to end before the next begins.
  candidates().clear();
  size_t length = std::strlen(name);
  // A name without this prefix is not an encoded one and is copied to the output without an error.
  if (std::strncmp(name, "_Z", 2) != 0) {
    state.put(std::string(name, length));
    return state.finish();
  }
  ABI decoder(name, length);
  std::string out;
  size_t i = 2;
  // The encoding has to use up the whole name; characters left over make it an error. Output is
  // written only after success, so a failure leaves an empty text and never half a name.
  bool ok = decoder.encoding(i, full != 0, out) && i == length;
  if (ok)
    state.put(out);
  else
    state.raise_error();
  return state.finish();
}

char *abi_demangle(const char *mangled, char *buf, size_t *length, int *status) {
  auto set_status = [status](int value) {
    if (status != nullptr) *status = value;
  };
  if (mangled == nullptr || (buf != nullptr && length == nullptr)) {
    set_status(-3);
    return nullptr;
  }
  char scratch[256];
  char *target = buf != nullptr ? buf : scratch;
  // A caller's buffer is used first, and *length has to give its size. Without one, the scratch
  // array saves an allocation for results that turn out invalid.
  size_t size = buf != nullptr ? *length : sizeof scratch;
  char *allocated = nullptr;
  DecodeResult r = decode_abi(mangled, target, size, 1);
  // Overflow also sets the error flag, so it is handled first. The required size covers the whole
  // text, so the second pass fits. While allocated is null, realloc acts as malloc.
  while (r.overflow) {
    char *grown = static_cast<char *>(std::realloc(allocated, r.required));
    if (grown == nullptr) {
      // A failed realloc leaves the old block in place, so it still has to be freed.
      std::free(allocated);
      set_status(-1);
      return nullptr;
    }
    allocated = grown;
    target = allocated;
    size = r.required;
    r = decode_abi(mangled, target, size, 1);
  }
  // Only the block allocated here is released on failure; the caller's buffer remains the
  // caller's.
  if (r.error) {
    std::free(allocated);
    set_status(-2);
    return nullptr;
  }
  set_status(0);
  if (allocated != nullptr) {
    if (buf != nullptr) {
      // The larger block replaces the caller's buffer, which therefore must come from malloc. It
      // is freed only now that the result is complete, and *length changes only in this case.
      std::free(buf);
      *length = size;
    }
    return allocated;
  }
  if (buf != nullptr) return buf;
  // The scratch array ends with this call, so the text moves to a block that the caller has to
  // free.
  size_t n = std::strlen(scratch) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (copy == nullptr) {
    set_status(-1);
    return nullptr;
  }
  std::memcpy(copy, scratch, n);
  return copy;
}

}  // namespace VARNEL
