#pragma once
// Diagnostic package: numbered, severity-classed messages printed with a
// header, wrapped at the line width, counted, and ending the program on fatal
// errors or when too many errors were seen.

#include <cstdio>
#include <string>
#include <vector>

enum DIAG_SEVERITY : int {
  SEV_SUPPRESSED = 0,
  SEV_NO_ERROR = 1,
  SEV_DEBUG = 2,
  SEV_REMARK = 3,
  SEV_WARNING = 4,
  SEV_ERROR = 5,
  SEV_FATAL = 6,
};

// One record of the catalogue.
struct DIAG_INFO {
  int number;          // 0 ends the catalogue
  const char *text;    // printf format the payload is printed through
  int severity;        // current severity (overrides change it in place)
  bool internal;       // about the library itself
  bool non_discretionary;
};

// The catalogue, ended by a record numbered 0.
extern DIAG_INFO DIAG_INFO_ENTRY[];

// A position in a user's file that a diagnostic is about.
class DIAG_SRCINFO {
 public:
  virtual const char *file() const = 0;  // may be null
  virtual unsigned line() const = 0;     // 0: no line
  virtual unsigned column() const = 0;   // 0: no column
  virtual bool approx() const = 0;
  virtual ~DIAG_SRCINFO() = default;
};

// A stored source position. Keeps the file pointer, not a copy of the name.
class DIAG_SRCINFO_DATA : public DIAG_SRCINFO {
 public:
  explicit DIAG_SRCINFO_DATA(const DIAG_SRCINFO &src)
      : file_(src.file()), line_(src.line()), column_(src.column()), approx_(src.approx()) {}
  DIAG_SRCINFO_DATA(const char *file, unsigned line, unsigned column = 0, bool approx = false)
      : file_(file), line_(line), column_(column), approx_(approx) {}
  const char *file() const override { return file_; }
  unsigned line() const override { return line_; }
  unsigned column() const override { return column_; }
  bool approx() const override { return approx_; }

 private:
  const char *file_;
  unsigned line_;
  unsigned column_;
  bool approx_;
};

class DIAGNOSTIC {
 public:
  DIAGNOSTIC(DIAG_INFO &info, const char *ipos_file, unsigned ipos_line);
  DIAGNOSTIC(const DIAGNOSTIC &other);
  DIAGNOSTIC &operator=(const DIAGNOSTIC &) = delete;
  virtual ~DIAGNOSTIC();

  virtual DIAGNOSTIC *alloc() const = 0;
  // Prints the diagnostic; the base prints only the header.
  virtual int report();

  DIAGNOSTIC &set_src(const DIAG_SRCINFO *src);

  int print_header();
  int print(const char *format, ...) __attribute__((format(printf, 2, 3)));
  int flush();
  void start_new_line();
  void show_annotated_source();

  const char *sev_str() const;
  FILE *fp() const;
  bool suppress() const;
  bool is_discretionary() const;
  const DIAG_INFO &diag_info() const { return *info; }

  static int get_error_count() { return error_count_m; }
  static bool wrapping() { return wrap_enabled_m; }
  static void set_wrapping(bool on) { wrap_enabled_m = on; }
  static void push_indent(int indent);
  static void pop_indent();
  static void push_debug_mode(bool on);
  static void pop_debug_mode();
  static DIAG_INFO *get_info(int number);
  static void override_severity(int number, DIAG_SEVERITY severity);
  static void override_severity(DIAG_SEVERITY from, DIAG_SEVERITY to);
  static void override_severity(const char *list, DIAG_SEVERITY severity);
  static std::string srcinfo_str(const DIAG_SRCINFO *src);
  static const char *last_printable_char(const char *text, int width);

  // Class-wide settings.
  static bool display_code_m;
  static bool display_ipos_m;
  static bool wrap_headers_m;
  static bool wrap_enabled_m;
  static bool verbose_m;
  static bool remarks_m;
  static bool debug_m;
  static bool warnings_m;
  static bool debug_mode_m;
  static std::vector<bool> debug_mode_stack_m;
  static FILE *fp_m;
  static int error_count_m;
  static int max_errors_m;
  static int indent_m;
  static std::vector<int> indent_stack_m;
  static int wrap_indent_m;
  static int diag_cols_m;

 protected:
  // Prints the record's text with the payload, then ends the line.
  template <typename T>
  int report_payload(T payload) {
    int n = print_header();
    n += print(info->text, payload);
    flush();
    return n;
  }

 private:
  int vprint(const char *format, va_list ap);

  DIAG_INFO *info;
  int cols_left;
  DIAG_SRCINFO *srcinfo;
  const char *ipos_file;
  unsigned ipos_line;
};

namespace DIAG {

// The record of a catalogue number; the number must be in the catalogue.
DIAG_INFO &record(int number);

#define KORRIN_DIAG_TEXT_CLASS(NAME, NUMBER)                                           \
  class NAME : public DIAGNOSTIC {                                                     \
   public:                                                                             \
    NAME(const char *ipos_file, unsigned ipos_line, char *text)                        \
        : DIAGNOSTIC(record(NUMBER), ipos_file, ipos_line), text(text) {}              \
    NAME(const NAME &other) = default;                                                 \
    DIAGNOSTIC *alloc() const override { return new NAME(*this); }                     \
    int report() override { return report_payload(text); }                            \
                                                                                       \
   private:                                                                            \
    char *text;                                                                        \
  };

KORRIN_DIAG_TEXT_CLASS(gdie, 99926)
KORRIN_DIAG_TEXT_CLASS(gfatal, 99925)
KORRIN_DIAG_TEXT_CLASS(gapperror, 99924)
KORRIN_DIAG_TEXT_CLASS(gerror, 99923)
KORRIN_DIAG_TEXT_CLASS(gwarning, 99922)
KORRIN_DIAG_TEXT_CLASS(gremark, 99921)
KORRIN_DIAG_TEXT_CLASS(gdebug, 99920)
#undef KORRIN_DIAG_TEXT_CLASS

class max_errors : public DIAGNOSTIC {
 public:
  max_errors(const char *ipos_file, unsigned ipos_line, unsigned long limit)
      : DIAGNOSTIC(record(99900), ipos_file, ipos_line), limit(limit) {}
  max_errors(const max_errors &other) = default;
  DIAGNOSTIC *alloc() const override { return new max_errors(*this); }
  int report() override { return report_payload(limit); }

 private:
  unsigned long limit;
};

}  // namespace DIAG
