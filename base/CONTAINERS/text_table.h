#pragma once
// TEXT_TABLE lays out text in rows and columns for the text dumps: cells hold
// printf-formatted texts; columns have widths and alignments; the table has an
// indent and either a padding between columns or a border. Cell texts live in
// the table's STR_STORAGE, where equal texts share one copy.

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>

// A set of strings in which equal texts share one copy; a stored text keeps
// its address for the storage's life.
class STR_STORAGE {
 public:
  STR_STORAGE() {}
  const char* sstr_value(const char* text);
  // The stored formatted text; the stored empty string for a null format or a
  // failed formatting.
  const char* sstr_vprintf(const char* format, va_list ap);
  size_t count() const { return strings_m.size(); }

 private:
  std::set<std::string> strings_m;
  std::string empty_m;
};

class TEXT_TABLE {
 public:
  enum { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_FREE = 3 };

  TEXT_TABLE() {}
  TEXT_TABLE(const TEXT_TABLE& other);
  ~TEXT_TABLE();
  TEXT_TABLE& operator=(const TEXT_TABLE& other);

  void set_indent(int indent) { indent_m = indent; }
  void set_padding(int padding) { padding_m = padding; }
  void set_border(bool border) { border_m = border; }
  int ncols() const { return ncols_m; }
  int nrows() const { return nrows_m; }
  int row_capacity() const { return row_cap_m; }
  int col_capacity() const { return col_cap_m; }

  void clear();
  void set_min_size(int row, int col);
  void set_col_align(int col, int align);
  void set_col_width(int col, int width);
  int col_width(int col) const { return col >= 0 && col < ncols_m ? widths_m[col] : 0; }
  int col_align(int col) const { return col >= 0 && col < ncols_m ? aligns_m[col] : 0; }
  void set_text(int row, int col, const char* format, ...) __attribute__((format(printf, 4, 5)));
  const char* text(int row, int col) const;
  void append_cols(const TEXT_TABLE& other);
  void append_rows(const TEXT_TABLE& other);
  void print(FILE* fp);

 private:
  void copy_cells(const TEXT_TABLE& other, int row0, int col0);
  void print_cell(FILE* fp, const char* text, int width, int align) const;

  int nrows_m = 0;
  int ncols_m = 0;
  int row_cap_m = 0;
  int col_cap_m = 0;
  const char** cells_m = nullptr;
  int* widths_m = nullptr;
  int* aligns_m = nullptr;
  int indent_m = 0;
  int padding_m = 0;
  bool border_m = false;
  STR_STORAGE storage_m;
};
