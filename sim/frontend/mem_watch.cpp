/*
 * Turns the lines of a watch file into a fixed table of points, then prints a line for the points
 * that a write touches. read_mem_watch_file fills mem_watch_points from index 0, and
 * mem_watch_count says how many entries are in use. mem_watch_check walks those entries after a
 * write, reads the touched values back from memory and has mem_watch_line build the text, into
 * which expand_one_integer puts the value.
 */
#include "sim/frontend/mem_watch.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/run_files.h"
#include "sim/memsys/mem_model.h"
#include "sim/frontend/sim_messages.h"

MemWatchPoint mem_watch_points[MEM_WATCH_CAPACITY];
uint32_t mem_watch_count = 0;

void mem_watch_reset() {
  for (uint32_t i = 0; i < mem_watch_count; ++i) mem_watch_points[i] = MemWatchPoint();
  mem_watch_count = 0;
}

namespace {

// The next line of the watch file into `line` (its line end kept, like fgets); false at the end
// of the file. A line longer than MEM_WATCH_MAX_LINE characters or a file longer than
// MEM_WATCH_MAX_FILE bytes ends the run.
bool read_watch_line(FILE* f, const char* name, char* line, unsigned* line_number, unsigned* file_size) {
  unsigned length = 0;
  int c;
  while ((c = getc(f)) != EOF) {
    if (++*file_size > MEM_WATCH_MAX_FILE)
      startup_fail(-1, "Error: memory watch file %s is larger than %u bytes\n", name, MEM_WATCH_MAX_FILE);
    if (c == '\n') break;
    // Tested after the line end and before the store, so 511 characters plus a line end pass and a
    // 512th character ends the run. With the line end and terminator the buffer then needs 513
    // bytes, which is what the caller provides.
    if (length == MEM_WATCH_MAX_LINE)
      startup_fail(-1, "Error: memory watch file %s: line %u is longer than %u characters\n", name,
                   *line_number + 1, MEM_WATCH_MAX_LINE);
    line[length++] = static_cast<char>(c);
  }
  // A last line without a line end is still returned; only an empty rest means the end.
  if (c == EOF && length == 0) return false;
  if (c == '\n') line[length++] = '\n';
  line[length] = '\0';
  ++*line_number;
  return true;
}

}  // namespace

void read_mem_watch_file(const char* name) {
  if (!name) startup_fail(-1, "NULL memory watch filename!\n");
  FILE* f = fopen(name, "r");
  if (!f) startup_fail(-1, "Cannot open memory watch file %s\n", name);
  note_run_input(f, RunInput::WATCH_FILE);

  mem_watch_count = 0;
  char line[MEM_WATCH_MAX_LINE + 2];  // the characters, the line end and the terminator
  unsigned line_number = 0, file_size = 0;
  while (read_watch_line(f, name, line, &line_number, &file_size)) {
    if (mem_watch_count >= MEM_WATCH_CAPACITY)
      startup_fail(-1, "Error: Too many memory watch points (> %u)\n", MEM_WATCH_CAPACITY);
    // Each field is a part of the line, so it fits a buffer of the line's size.
    char label[512], location[512], format[512];
    unsigned size = 0;
    int fields = sscanf(line, "%511s %511s %u %511s", label, location, &size, format);
    // sscanf gives EOF, a negative number, for a line of blanks. Fields end at white space, so a
    // format cannot contain a blank.
    if (fields <= 0) continue;  // blank line
    if (fields < 4) startup_fail(-1, "Error: Incomplete memory watch line: %s", line);

    MemWatchPoint& point = mem_watch_points[mem_watch_count++];
    point.label = label;
    point.format = format;
    point.size = size;
    // Base 0 takes the C prefixes: 0x100 is 256 and 010 is 8. A location that does not start with
    // a digit is treated as a symbol name.
    if (isdigit(static_cast<unsigned char>(location[0])))
      point.address = static_cast<uint32_t>(strtoul(location, nullptr, 0));
    else
      point.address = symbol_lookup_name(location, false);
    printf("watching %08x sz: %u\n", point.address, point.size);
  }
  fclose(f);
}

namespace {

// Length of an integer conversion starting at text[at] == '%', or 0 when there is none.
size_t integer_conversion(const std::string& text, size_t at, std::string* spec) {
  size_t p = at + 1;
  std::string out = "%";
  while (p < text.size() && strchr("-+ #0", text[p])) out += text[p++];
  size_t digits = 0;
  while (p < text.size() && isdigit(static_cast<unsigned char>(text[p]))) {
    out += text[p++];
    if (++digits > 3) return 0;  // widths above 999 are not a conversion
  }
  if (p < text.size() && text[p] == '.') {
    out += text[p++];
    digits = 0;
    while (p < text.size() && isdigit(static_cast<unsigned char>(text[p]))) {
      out += text[p++];
      if (++digits > 3) return 0;
    }
  }
  while (p < text.size() && strchr("hlLqjzt", text[p])) ++p;  // the value is 32 bits
  if (p >= text.size() || !strchr("diouxXc", text[p])) return 0;
  out += text[p];
  *spec = out;
  return p + 1 - at;
}

}  // namespace

// Example with value 7: "50%% v=%lu %d" becomes "50% v=7 %d". The doubled sign shrinks to one, %lu
// is expanded, and the later %d is copied because expanded is already set.
std::string expand_one_integer(const std::string& text, uint32_t value) {
  std::string result;
  bool expanded = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    std::string spec;
    size_t length = expanded ? 0 : integer_conversion(text, i, &spec);
    if (length == 0) {
      result += '%';
      continue;
    }
    // Width and precision have at most three digits each, so the longest piece is about a thousand
    // characters and fits.
    char piece[2100];
    char conversion = spec.back();
    if (conversion == 'd' || conversion == 'i')
      snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(static_cast<int32_t>(value)));
    else if (conversion == 'c')
      snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(value & 0xFF));
    else
      snprintf(piece, sizeof piece, spec.c_str(), static_cast<unsigned>(value));
    result += piece;
    expanded = true;
    // The loop adds the last step itself.
    i += length - 1;
  }
  return result;
}

std::string mem_watch_line(const MemWatchPoint& point, uint32_t pc, uint64_t core_cycles, uint32_t value) {
  char place[96];
  snprintf(place, sizeof place, " at PC %08x in core cycle %" PRIu64, pc, core_cycles);
  std::string text = point.label;
  if (text.size() < 15) text.append(15 - text.size(), ' ');
  text += ' ';
  text += point.format;
  text += place;
  text += '\n';
  return expand_one_integer(text, value);
}

void mem_watch_check(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < mem_watch_count; ++i) {
    const MemWatchPoint& point = mem_watch_points[i];
    // A point at 0x100 of size 4 covers 0x100 to 0x103, so a write of 0x103 to 0x104 touches it.
    // Size 0 is tested first because size - 1 would wrap.
    if (point.size == 0 || point.address > last || point.address + (point.size - 1) < first) continue;
    uint32_t value = 0;
    if (point.size == 1) {
      uint8_t byte = 0;
      mem_access_plain(&byte, 0, point.address);
      value = byte;
    } else if (point.size == 2) {
      uint16_t half = 0;
      mem_access_plain(&half, 1, point.address);
      value = half;
    } else if (point.size == 4) {
      mem_access_plain(&value, 2, point.address);
    } else {
      continue;
    }
    fputs(mem_watch_line(point, get_current_pc(), core_cycle_count, value).c_str(), stdout);
    fflush(stdout);
  }
}
