/*
 * Holds the catalogue of numbered messages and turns a diagnostic object into wrapped text on a
 * stream. A full report runs print_header, then print with the record's text, then flush, which
 * ends the line, counts errors and may end the program. The column counter cols_left links these
 * steps: print lowers it, start_new_line refills it, and flush takes a full count to mean that
 * nothing was printed. Severities live in the shared catalogue, so an override also reaches
 * diagnostics that already exist.
 */
#include "base/DIAG/diag.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

const char kDiagFile[] = "DIAG/diag.cpp";

enum : bool { NI = false, IN = true };  // internal flag
// Records 99921 to 99926 carry N, which makes override_severity pass over them and keeps the "-D"
// suffix out of their headers.
enum : bool { D = false, N = true };    // non-discretionary flag

}  // namespace

// Lookup goes by number, so the order is free, but the record numbered 0 must stay last because
// the loops over the table stop there. Each text is used as a printf format, so its conversions
// must match the payload type: 99900 takes an unsigned long, 99920 to 99926 take one string.
DIAG_INFO DIAG_INFO_ENTRY[] = {
    {6000, "pointer \"%s\" should not be NULL at this point", SEV_FATAL, IN, D},
    {6001, "cannot open file \"%s\":  %s", SEV_FATAL, NI, D},
    {6002, "%s option conflicts with previous option %s", SEV_ERROR, NI, D},
    {6003, "invalid parameter %s to option %s", SEV_ERROR, NI, D},
    {6004, "cannot open file \"%s\"", SEV_FATAL, NI, D},
    {6005, "\"%s\" is not a valid archive file", SEV_FATAL, NI, D},
    {6006, "invalid option:  %s", SEV_FATAL, NI, D},
    {6007, "pointer \"%s\" should be NULL at this point", SEV_FATAL, IN, D},
    {24000, "option is invalid", SEV_ERROR, NI, D},
    {24001, "out of memory", SEV_FATAL, NI, D},
    {24002, "option %s conflicts with previous option %s", SEV_ERROR, NI, D},
    {24003, "option %s overrides preceding option %s", SEV_WARNING, NI, D},
    {24004, "option %s clears preceding option %s", SEV_REMARK, NI, D},
    {24005, "option object: bad parm_type [A1]", SEV_ERROR, NI, D},
    {24006, "Attempt to clear PERSISTENT option %s ignored", SEV_WARNING, NI, D},
    {24007, "unhandled clause in setarg() [%lu]", SEV_FATAL, NI, D},
    {24008, "unhandled option handler [%lu]", SEV_FATAL, NI, D},
    {24009, "list handler for non-list option [%lu]", SEV_FATAL, NI, D},
    {24010, "option %s is missing its parameter '%s'", SEV_ERROR, NI, D},
    {24011, "argument to option %s (%s) is out of range", SEV_ERROR, NI, D},
    {24012, "argument to option %s (%s) is out of range (must be a non-negative_number)", SEV_ERROR, NI,
     D},
    {24013, "argument to option %s (%s) is out of range (must be a number from %lu to %lu", SEV_ERROR,
     NI, D},
    {24014, "corruption in option handler", SEV_FATAL, NI, D},
    {24015, "bad argument to option %s: should be one of {%s}", SEV_ERROR, NI, D},
    {24016,
     "Case insensitivity of options has been deprecated; %s must be written as %s in future releases",
     SEV_WARNING, NI, D},
    {24017, "Option %s is not valid without %s (ignored)", SEV_WARNING, NI, D},
    {24018, "Option %s is not valid without %s", SEV_ERROR, NI, D},
    {24019, "garbage following option -%s ignored", SEV_WARNING, NI, D},
    {24020, "option %s was set in previous files, but not in \"%s\"", SEV_ERROR, NI, D},
    {24021, "option %s is set in \"%s\", but not in previous files", SEV_ERROR, NI, D},
    {24022, "option %s is set in \"%s\", and is incompatible with the previously seen option %s",
     SEV_ERROR, NI, D},
    {24023, "option %s in file \"%s\" conflicts with previous option %s", SEV_ERROR, NI, D},
    {99900, "error limit reached; %lu errors detected", SEV_FATAL, NI, D},
    {99920, "%s", SEV_DEBUG, IN, D},
    {99921, "%s", SEV_REMARK, NI, N},
    {99922, "%s", SEV_WARNING, NI, N},
    {99923, "%s", SEV_ERROR, NI, N},
    {99924, "%s", SEV_ERROR, IN, N},
    {99925, "%s", SEV_FATAL, NI, N},
    {99926, "%s", SEV_FATAL, IN, N},
    {0, nullptr, SEV_SUPPRESSED, NI, D},
};

bool DIAGNOSTIC::display_code_m = false;
bool DIAGNOSTIC::display_ipos_m = false;
bool DIAGNOSTIC::wrap_headers_m = false;
bool DIAGNOSTIC::wrap_enabled_m = true;
bool DIAGNOSTIC::verbose_m = false;
bool DIAGNOSTIC::remarks_m = false;
bool DIAGNOSTIC::debug_m = false;
bool DIAGNOSTIC::warnings_m = true;
// While this is on, flush neither counts errors nor ends the program, even for a fatal diagnostic.
bool DIAGNOSTIC::debug_mode_m = false;
std::vector<bool> DIAGNOSTIC::debug_mode_stack_m;
FILE *DIAGNOSTIC::fp_m = nullptr;
int DIAGNOSTIC::error_count_m = 0;
// flush tests for a count above this limit, so with 100 it is the 101st counted error that ends
// the run.
int DIAGNOSTIC::max_errors_m = 100;
int DIAGNOSTIC::indent_m = 0;
std::vector<int> DIAGNOSTIC::indent_stack_m;
int DIAGNOSTIC::wrap_indent_m = 3;
// With these defaults and no indent, a continuation line has 79 - 0 - 3 = 76 columns for text.
int DIAGNOSTIC::diag_cols_m = 79;

namespace {

// Formatting buffer shared by every print; grows, never shrinks.
std::vector<char> &format_buffer() {
  // One buffer serves all diagnostics, so vprint must be done with the text before another print
  // starts. start_new_line can be called in between because it writes straight to the stream.
  static std::vector<char> buffer;
  return buffer;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// An unknown number is a programming error and aborts, so callers can bind the reference without a
// check.
DIAG_INFO &DIAG::record(int number) {
  DIAG_INFO *info = DIAGNOSTIC::get_info(number);
  if (info == nullptr) {
    std::fprintf(stderr, "\n\nINTERNAL ERROR IN DIAGNOSTIC PACKAGE (%s:%u):  ABORT UNDER VX_DEVELOP\n",
                 kDiagFile, static_cast<unsigned>(__LINE__));
    std::abort();
  }
  return *info;
}

DIAGNOSTIC::DIAGNOSTIC(DIAG_INFO &info, const char *ipos_file, unsigned ipos_line)
    : info(&info), cols_left(diag_cols_m), srcinfo(nullptr), ipos_file(ipos_file), ipos_line(ipos_line) {}

// The copy gets its own source position, since each destructor deletes the one it holds, and
// starts with a full line whatever the original has printed.
DIAGNOSTIC::DIAGNOSTIC(const DIAGNOSTIC &other)
    : info(other.info),
      cols_left(diag_cols_m),
      srcinfo(other.srcinfo ? new DIAG_SRCINFO_DATA(*other.srcinfo) : nullptr),
      ipos_file(other.ipos_file),
      ipos_line(other.ipos_line) {}

DIAGNOSTIC::~DIAGNOSTIC() { delete srcinfo; }

int DIAGNOSTIC::report() { return print_header(); }

// A null src keeps the position set earlier. The stored copy still points at the caller's file
// name, which must outlive the diagnostic.
DIAGNOSTIC &DIAGNOSTIC::set_src(const DIAG_SRCINFO *src) {
  if (src != nullptr) {
    delete srcinfo;
    srcinfo = new DIAG_SRCINFO_DATA(*src);
  }
  return *this;
}

const char *DIAGNOSTIC::sev_str() const {
  switch (info->severity) {
    case SEV_SUPPRESSED: return "(suppressed)";
    case SEV_NO_ERROR: return "(no error)";
    case SEV_DEBUG: return "debug";
    case SEV_REMARK: return "remark";
    case SEV_WARNING: return "warning";
    case SEV_ERROR: return "error";
    case SEV_FATAL: return "fatal error";
    default: return "(unknown)";
  }
}

// A stream set in fp_m wins for every severity. Otherwise remarks and debug output go to stdout,
// warnings and errors to stderr.
FILE *DIAGNOSTIC::fp() const {
  if (fp_m != nullptr) return fp_m;
  switch (info->severity) {
    case SEV_SUPPRESSED:
    case SEV_NO_ERROR:
    case SEV_DEBUG:
    case SEV_REMARK: return stdout;
    default: return stderr;
  }
}

// Errors and fatal errors have no switch here; an error goes quiet only when its record is
// overridden to SEV_SUPPRESSED.
bool DIAGNOSTIC::suppress() const {
  switch (info->severity) {
    case SEV_SUPPRESSED: return true;
    case SEV_DEBUG: return !debug_m;
    case SEV_REMARK: return !remarks_m;
    case SEV_WARNING: return !warnings_m;
    default: return false;
  }
}

bool DIAGNOSTIC::is_discretionary() const {
  return !info->internal && !info->non_discretionary && info->severity <= SEV_ERROR;
}

int DIAGNOSTIC::print_header() {
  if (suppress()) return 0;
  // Ends a line this object may have left open, so the header starts in the first column.
  flush();
  bool saved_wrap = wrap_enabled_m;
  // The header stays on one line by default, yet its characters still lower cols_left, so the
  // message after it wraps at the right column.
  if (!wrap_headers_m) wrap_enabled_m = false;
  int n = 0;
  for (int i = 0; i < indent_m; i++) n += print(" ");
  if (display_ipos_m || info->internal) n += print("%s:%u:", ipos_file ? ipos_file : "", ipos_line);
  std::string where = srcinfo_str(srcinfo);
  if (!where.empty()) n += print("%s: ", where.c_str());
  // With codes on, a warning numbered 24003 starts "warning #24003-D: ". Internal diagnostics show
  // position and number whatever the settings.
  if (display_code_m || info->internal) {
    n += print("%s%s #%u%s: ", info->internal ? "internal " : "", sev_str(), static_cast<unsigned>(info->number),
               is_discretionary() ? "-D" : "");
  } else {
    n += print("%s: ", sev_str());
  }
  if (!wrap_headers_m) wrap_enabled_m = saved_wrap;
  return n;
}

int DIAGNOSTIC::print(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vprint(format, ap);
  va_end(ap);
  return n;
}

// Formats the text, then writes it piece by piece, breaking at spaces, at newlines in the text
// and, for a word wider than a line, in mid-word. Returns the formatted length, without the breaks
// and indents added here, or 0 when suppressed or when formatting fails.
int DIAGNOSTIC::vprint(const char *format, va_list ap) {
  if (suppress()) return 0;
  if (format == nullptr) format = "";
  std::vector<char> &buffer = format_buffer();
  va_list again;
  // The first vsnprintf uses up ap, so the retry after growing the buffer needs its own copy.
  va_copy(again, ap);
  int length = std::vsnprintf(buffer.data(), buffer.size(), format, ap);
  if (length < 0) {
    va_end(again);
    return 0;
  }
  // The buffer starts empty, so the first call just measures: a text of 20 characters gives 20 >=
  // 0, and 21 bytes are allocated to fit the terminator.
  if (static_cast<size_t>(length) >= buffer.size()) {
    buffer.assign(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
  }
  va_end(again);

  FILE *out = fp();
  // An unwrapped header can drive cols_left below zero, and last_printable_char aborts on a
  // negative width when wrapping is on.
  if (wrap_enabled_m && cols_left <= 0) start_new_line();
  const char *p = buffer.data();
  const char *end = p + length;
  while (p < end) {
    const char *e = last_printable_char(p, cols_left);
    // No break fits in the rest of this line. If the text can be broken within a full continuation
    // line, move there first rather than split a word.
    if (e == p) {
      e = last_printable_char(p, diag_cols_m - indent_m - wrap_indent_m);
      if (e > p) start_new_line();
    }
    // Still no break, so cut at the columns left, taking at least one character so that the loop
    // advances.
    if (e == p) {
      long cut = cols_left > 1 ? cols_left : 1;
      if (cut > end - p) cut = end - p;
      e = p + cut - 1;
    }
    const char *next = e + 1;
    // A newline before the chosen end wins. The piece stops just ahead of it, and is empty when
    // the newline comes first.
    const char *newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
    if (newline != nullptr) {
      e = newline - 1;
      next = newline + 1;
    }
    int count = static_cast<int>(e + 1 - p);
    std::fprintf(out, "%.*s", count, p);
    cols_left -= count;
    p = next;
    while (p < end && is_space(*p)) p++;
    // The white space at the break was skipped above, so blank lines inside a text collapse, and
    // trailing space opens no empty line.
    if (p < end) start_new_line();
  }
  return length;
}

// Returns the last character to print within w columns, or s itself when no break is found. For
// "hello world" and w = 8 the scan starts at the "o" of "world", steps back over the space and
// returns the "o" of "hello". With wrapping off the whole text counts as fitting.
const char *DIAGNOSTIC::last_printable_char(const char *s, int w) {
  size_t length = std::strlen(s);
  const char *last = length ? s + length - 1 : s;
  if (!wrap_enabled_m) return last;
  if (w < 0) {
    std::fprintf(stderr, "\n\nINTERNAL ERROR IN DIAGNOSTIC PACKAGE (%s:%u):  ABORT UNDER VX_DEVELOP\n",
                 kDiagFile, static_cast<unsigned>(__LINE__));
    std::abort();
  }
  if (length < static_cast<size_t>(w)) return last;
  if (w == 0) return s;  // no column left: the caller cuts
  const char *p = s + w - 1;
  // The word ends exactly at the width, so nothing has to be moved to the next line.
  if (p[1] != '\0' && is_space(p[1])) return p;
  while (!is_space(*p) && p > s) p--;
  while (is_space(*p) && p > s) p--;
  return p;
}

void DIAGNOSTIC::start_new_line() {
  FILE *out = fp();
  std::fputc('\n', out);
  cols_left = diag_cols_m - indent_m - wrap_indent_m;
  std::fprintf(out, "%*s", indent_m + wrap_indent_m, "");
}

// Being the one place where errors are counted, it must follow the printing of a message. A
// suppressed diagnostic leaves cols_left full and so returns here without a trace.
int DIAGNOSTIC::flush() {
  if (cols_left >= diag_cols_m) return 0;
  cols_left = diag_cols_m;
  int n = std::fprintf(fp(), "\n");
  if (verbose_m) show_annotated_source();
  if (info->severity > SEV_WARNING && !debug_mode_m) error_count_m++;
  if (info->severity > SEV_ERROR && !debug_mode_m) {
    // abort need not write out buffered output, so all streams are flushed first.
    std::fflush(nullptr);
    if (info->internal) std::abort();
    std::exit(1);
  }
  if (error_count_m > max_errors_m && !debug_mode_m) {
    // The limit message is itself fatal, so its own flush exits with status 1 and this branch does
    // not repeat.
    DIAG::max_errors limit(kDiagFile, __LINE__, static_cast<unsigned long>(max_errors_m));
    limit.report();
  }
  return n;
}

void DIAGNOSTIC::show_annotated_source() {
  if (srcinfo == nullptr) return;
  const char *name = srcinfo->file();
  unsigned want = srcinfo->line();
  // Without a name or an exact line there is nothing reliable to quote.
  if (name == nullptr || *name == '\0' || want == 0 || srcinfo->approx()) return;
  FILE *in = std::fopen(name, "r");
  if (in == nullptr) return;
  std::string text;
  unsigned line = 1;
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (line == want) {
      text.push_back(static_cast<char>(c));
    } else if (line > want) {
      break;
    }
    if (c == '\n') line++;
  }
  std::fclose(in);
  if (text.empty()) return;
  FILE *out = fp();
  std::fwrite(text.data(), 1, text.size(), out);
  unsigned column = srcinfo->column();
  // The field width puts the caret under the column: column 5 gives four spaces and then "^".
  if (column != 0) std::fprintf(out, "%-*s^\n", static_cast<int>(column - 1), "");
}

// The new indent replaces the current one rather than adding to it; pop_indent brings the old
// value back, or 0 when the stack is empty.
void DIAGNOSTIC::push_indent(int indent) {
  indent_stack_m.push_back(indent_m);
  indent_m = indent;
}

void DIAGNOSTIC::pop_indent() {
  if (indent_stack_m.empty()) {
    indent_m = 0;
    return;
  }
  indent_m = indent_stack_m.back();
  indent_stack_m.pop_back();
}

void DIAGNOSTIC::push_debug_mode(bool on) {
  debug_mode_stack_m.push_back(debug_mode_m);
  debug_mode_m = on;
}

void DIAGNOSTIC::pop_debug_mode() {
  if (debug_mode_stack_m.empty()) {
    debug_mode_m = false;
    return;
  }
  debug_mode_m = debug_mode_stack_m.back();
  debug_mode_stack_m.pop_back();
}

// The index is built on the first call and points into the catalogue itself, so a severity changed
// through the result holds for all users of that number. Unknown numbers give null.
DIAG_INFO *DIAGNOSTIC::get_info(int number) {
  static std::map<int, DIAG_INFO *> *index = nullptr;
  if (index == nullptr) {
    index = new std::map<int, DIAG_INFO *>;
    for (DIAG_INFO *info = DIAG_INFO_ENTRY; info->number != 0; info++) (*index)[info->number] = info;
  }
  auto it = index->find(number);
  return it == index->end() ? nullptr : it->second;
}

void DIAGNOSTIC::override_severity(int number, DIAG_SEVERITY severity) {
  DIAG_INFO *info = get_info(number);
  if (info == nullptr || severity == SEV_NO_ERROR || severity == SEV_DEBUG) return;
  // A record raised to SEV_FATAL is caught by this test too, so a later override cannot lower it
  // again.
  if (info->non_discretionary || info->internal || info->severity == SEV_FATAL) return;
  info->severity = severity;
}

void DIAGNOSTIC::override_severity(DIAG_SEVERITY from, DIAG_SEVERITY to) {
  for (DIAG_INFO *info = DIAG_INFO_ENTRY; info->number != 0; info++) {
    if (info->severity == from) override_severity(info->number, to);
  }
}

// Characters other than digits and commas are skipped, and empty fields are ignored, so
// "24003,,24004" changes two records.
void DIAGNOSTIC::override_severity(const char *list, DIAG_SEVERITY severity) {
  if (list == nullptr) return;
  long number = 0;
  for (const char *p = list;; p++) {
    // The terminator closes the last number just as a comma does, so it is handled before the loop
    // ends.
    if (*p == ',' || *p == '\0') {
      if (number != 0) override_severity(static_cast<int>(number), severity);
      number = 0;
      if (*p == '\0') break;
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
      // Digits are dropped once the number has nine, so it stays at or below 999999999 and fits an
      // int.
      if (number < 100000000) number = number * 10 + (*p - '0');
    }
  }
}

std::string DIAGNOSTIC::srcinfo_str(const DIAG_SRCINFO *src) {
  std::string text;
  if (src == nullptr || src->file() == nullptr || *src->file() == '\0') return text;
  text = "\"";
  text += src->file();
  text += "\"";
  if (src->line() != 0) text += ", line " + std::to_string(src->line());
  if (src->approx()) text += " (approximate)";
  return text;
}
