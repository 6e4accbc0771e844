/*
 * Keeps cell texts as pointers into the table's own string set and lays them out in a row-major
 * array that grows on demand. The setters call set_min_size, which reallocates when needed and
 * raises the row and column counts. Printing measures the columns that have no width yet, then
 * pads or cuts each cell to fit. Copying and appending store the other table's texts anew, so no
 * cell depends on another table's life.
 */
#include "base/CONTAINERS/text_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// ---- STR_STORAGE ----------------------------------------------------------

const char* STR_STORAGE::sstr_value(const char* text) {
  if (!text) return empty_m.c_str();
  // Inserting into a std::set never moves its elements, so pointers returned earlier stay good.
  return strings_m.insert(text).first->c_str();
}

const char* STR_STORAGE::sstr_vprintf(const char* format, va_list ap) {
  if (!format) return empty_m.c_str();
  char* buf = nullptr;
  int n = vasprintf(&buf, format, ap);
  // After a failure buf holds nothing defined, so it must not be freed.
  if (n < 0) return empty_m.c_str();
  const char* s = strings_m.insert(std::string(buf, static_cast<size_t>(n))).first->c_str();
  std::free(buf);
  return s;
}

// ---- TEXT_TABLE -------------------------------------------------------------

TEXT_TABLE::TEXT_TABLE(const TEXT_TABLE& other) { *this = other; }

TEXT_TABLE::~TEXT_TABLE() { clear(); }

// Leaves storage_m alone, so text pointers handed out earlier can still be read after the cells
// are gone.
void TEXT_TABLE::clear() {
  delete[] cells_m;
  delete[] widths_m;
  delete[] aligns_m;
  cells_m = nullptr;
  widths_m = nullptr;
  aligns_m = nullptr;
  nrows_m = ncols_m = row_cap_m = col_cap_m = 0;
  indent_m = padding_m = 0;
  border_m = false;
}

namespace {
// Grows a capacity by a factor until it is above index.
int grown_capacity(int old, int start, int factor, int index) {
  // Row index 1000 takes a start of 128 to 1024. The product is kept in a long long so that it can
  // pass INT_MAX without overflowing before the check below.
  long long cap = old ? old : start;
  while (cap <= index) cap *= factor;
  return cap > INT_MAX ? index + 1 : static_cast<int>(cap);
}
}  // namespace

// Takes indices, not counts: (0, 3) ensures one row and four columns. Negative indices change
// nothing.
void TEXT_TABLE::set_min_size(int row, int col) {
  if (row < 0 || col < 0) return;
  if (row_cap_m <= row || col_cap_m <= col) {
    int rcap = grown_capacity(row_cap_m, 128, 8, row);
    int ccap = grown_capacity(col_cap_m, 16, 4, col);
    // The trailing parentheses zero the arrays: an unset cell is null, width 0 means "measure when
    // printing" and alignment 0 is left.
    const char** cells = new const char*[static_cast<size_t>(rcap) * ccap]();
    int* widths = new int[ccap]();
    int* aligns = new int[ccap]();
    // A new column capacity changes the row stride, so cells move one by one: going from 16 to 64
    // columns, cell (2, 3) moves from slot 35 to slot 131.
    for (int r = 0; r < row_cap_m; ++r)
      for (int c = 0; c < col_cap_m; ++c) cells[static_cast<size_t>(r) * ccap + c] = cells_m[static_cast<size_t>(r) * col_cap_m + c];
    for (int c = 0; c < col_cap_m; ++c) {
      widths[c] = widths_m[c];
      aligns[c] = aligns_m[c];
    }
    delete[] cells_m;
    delete[] widths_m;
    delete[] aligns_m;
    cells_m = cells;
    widths_m = widths;
    aligns_m = aligns;
    row_cap_m = rcap;
    col_cap_m = ccap;
  }
  if (nrows_m < row + 1) nrows_m = row + 1;
  if (ncols_m < col + 1) ncols_m = col + 1;
}

void TEXT_TABLE::set_col_align(int col, int align) {
  set_min_size(0, col);
  if (col >= 0) aligns_m[col] = align;
}

void TEXT_TABLE::set_col_width(int col, int width) {
  set_min_size(0, col);
  if (col >= 0) widths_m[col] = width;
}

void TEXT_TABLE::set_text(int row, int col, const char* format, ...) {
  const char* text = nullptr;
  if (format) {
    va_list ap;
    va_start(ap, format);
    text = storage_m.sstr_vprintf(format, ap);
    va_end(ap);
  }
  set_min_size(row, col);
  if (row >= 0 && col >= 0) cells_m[static_cast<size_t>(row) * col_cap_m + col] = text;
}

const char* TEXT_TABLE::text(int row, int col) const {
  if (row < 0 || col < 0 || row >= nrows_m || col >= ncols_m) return nullptr;
  return cells_m[static_cast<size_t>(row) * col_cap_m + col];
}

// The other table must not be this one: set_min_size raises the counts that the loops test. The
// append methods therefore copy the table first when given itself.
void TEXT_TABLE::copy_cells(const TEXT_TABLE& other, int row0, int col0) {
  for (int r = 0; r < other.nrows_m; ++r) {
    for (int c = 0; c < other.ncols_m; ++c) {
      const char* t = other.text(r, c);
      set_min_size(row0 + r, col0 + c);
      cells_m[static_cast<size_t>(row0 + r) * col_cap_m + col0 + c] = t ? storage_m.sstr_value(t) : nullptr;
    }
  }
}

// Only texts are taken over; the added columns start with width 0 and left alignment.
void TEXT_TABLE::append_cols(const TEXT_TABLE& other) {
  if (&other == this) {
    TEXT_TABLE copy(other);
    copy_cells(copy, 0, ncols_m);
    return;
  }
  copy_cells(other, 0, ncols_m);
}

void TEXT_TABLE::append_rows(const TEXT_TABLE& other) {
  if (&other == this) {
    TEXT_TABLE copy(other);
    copy_cells(copy, nrows_m, 0);
    return;
  }
  copy_cells(other, nrows_m, 0);
}

TEXT_TABLE& TEXT_TABLE::operator=(const TEXT_TABLE& other) {
  if (&other == this) return *this;
  clear();
  indent_m = other.indent_m;
  padding_m = other.padding_m;
  border_m = other.border_m;
  for (int c = 0; c < other.ncols_m; ++c) {
    set_col_width(c, other.widths_m[c]);
    set_col_align(c, other.aligns_m[c]);
  }
  copy_cells(other, 0, 0);
  return *this;
}

// Width 8 turns "abcdefghij" into "abcde...", while a width of 3 or less just cuts. Centering 4
// characters in 7 puts 1 space before and 2 after. Free cells are written as they are.
void TEXT_TABLE::print_cell(FILE* fp, const char* text, int width, int align) const {
  if (align == ALIGN_FREE) {
    if (text) std::fputs(text, fp);
    return;
  }
  int len = text ? static_cast<int>(std::strlen(text)) : 0;
  std::string out;
  if (width < 0) width = 0;
  if (len > width) {
    out.assign(text, static_cast<size_t>(width));
    if (width > 3) out.replace(static_cast<size_t>(width - 3), 3, "...");
  } else {
    int before = 0;
    if (align == ALIGN_RIGHT)
      before = width - len;
    else if (align == ALIGN_CENTER)
      before = (width - len) / 2;
    out.assign(static_cast<size_t>(before), ' ');
    if (text) out += text;
    out.append(static_cast<size_t>(width - len - before), ' ');
  }
  // Swapping each control character for one space keeps the row on one line and the width
  // unchanged.
  for (char& ch : out)
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  std::fwrite(out.data(), 1, out.size(), fp);
}

// A measured width is stored in the table, so it also serves later prints.
void TEXT_TABLE::print(FILE* fp) {
  for (int c = 0; c < ncols_m; ++c) {
    if (widths_m[c] != 0) continue;
    int longest = 0;
    if (aligns_m[c] != ALIGN_FREE) {
      for (int r = 0; r < nrows_m; ++r) {
        const char* t = text(r, c);
        int len = t ? static_cast<int>(std::strlen(t)) : 0;
        if (len > longest) longest = len;
      }
    }
    widths_m[c] = longest;
  }
  std::string border = "+";
  for (int c = 0; c < ncols_m; ++c) {
    // The 2 extra dashes match the space on either side of a cell: widths 3 and 5 give
    // +-----+-------+.
    border.append(static_cast<size_t>(widths_m[c] > 0 ? widths_m[c] : 0) + 2, '-');
    border += '+';
  }
  std::string indent(static_cast<size_t>(indent_m > 0 ? indent_m : 0), ' ');
  std::string padding(static_cast<size_t>(padding_m > 0 ? padding_m : 0), ' ');
  if (border_m) std::fprintf(fp, "%s%s\n", indent.c_str(), border.c_str());
  for (int r = 0; r < nrows_m; ++r) {
    std::fputs(indent.c_str(), fp);
    if (border_m) std::fputs("| ", fp);
    for (int c = 0; c < ncols_m; ++c) {
      if (c > 0) std::fputs(border_m ? " | " : padding.c_str(), fp);
      int align = aligns_m[c];
      if (align < ALIGN_LEFT || align > ALIGN_FREE) align = ALIGN_LEFT;
      print_cell(fp, text(r, c), widths_m[c], align);
    }
    if (border_m) std::fputs(" |", fp);
    std::fputc('\n', fp);
    if (border_m) std::fprintf(fp, "%s%s\n", indent.c_str(), border.c_str());
  }
}
