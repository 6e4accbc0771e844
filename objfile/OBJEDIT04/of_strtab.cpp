/*
 * Finds strings in a byte stream of NUL-terminated text and appends those it lacks. add_string
 * tries the exact-match index strings_m, then the tails of held strings through tails_m, and
 * writes new bytes when both fail. Both indexes are built from the bytes on first need and hold
 * offsets, so clear and unload must empty them together with the flag tails_made_m.
 * OF_STRING_TABLE puts the state machine in front: its changing calls go through max_state(0)
 * before the base class does the work.
 */
#include "objfile/OBJEDIT04/of_strtab.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_journal.h"

namespace OFE {

const char* OF_STRING_TABLE_MANAGER::bytes(uint32_t* n) { return reinterpret_cast<const char*>(data_m->all_bytes(n)); }

const char* OF_STRING_TABLE_MANAGER::get_string(unsigned long offset) {
  uint32_t size = 0;
  const char* base = bytes(&size);
  if (!base || offset >= size) return nullptr;
  const char* p = base + offset;
  // The search for the terminator stops at the end of the data, so a caller can use the result as
  // a C string without running past the table.
  if (!std::memchr(p, 0, size - offset)) return nullptr;
  return p;
}

// Modified bytes stay in memory because the file does not hold them. The indexes are dropped
// either way, since they can be rebuilt from the bytes.
bool OF_STRING_TABLE_MANAGER::unload() {
  if (!data_m->modified()) data_m->unload();
  strings_m.clear();
  tails_m.clear();
  tails_made_m = false;
  return true;
}

void OF_STRING_TABLE_MANAGER::clear() {
  data_m->clear();
  strings_m.clear();
  tails_m.clear();
  tails_made_m = false;
}

// Runs when there are bytes and the index is still empty. For a string held twice the later offset
// wins: with "a", "b", "a" from offset 0, "a" maps to 4.
void OF_STRING_TABLE_MANAGER::index_strings() {
  if (data_m->size() == 0 || !strings_m.empty()) return;
  for_each_string([this](uint32_t off, const char* s) { strings_m[s] = off; });
}

// Looks for a held string that ends with s. With "printf" at offset 4 (length 6) and s "intf"
// (length 4), the answer is 4 + 6 - 4 = 6, the place of the "i".
bool OF_STRING_TABLE_MANAGER::find_tail(const char* s, uint32_t* offset) {
  if (!tails_made_m) {
    // Set before the scan, so a table without strings is not scanned again on the next call.
    // Strings appended later do not enter tails_m.
    tails_made_m = true;
    for_each_string([this](uint32_t off, const char* t) {
      if (*t) tails_m.emplace_back(off, static_cast<uint32_t>(std::strlen(t)));
    });
    if (tails_m.empty()) return false;
    uint32_t size = 0;
    const char* base = bytes(&size);
    std::sort(tails_m.begin(), tails_m.end(),
              [base](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
                const char *pa = base + a.first + a.second, *pb = base + b.first + b.second;
                for (uint32_t i = 0; i < a.second && i < b.second; ++i) {
                  unsigned char ca = static_cast<unsigned char>(*--pa), cb = static_cast<unsigned char>(*--pb);
                  if (ca != cb) return ca < cb;
                }
                // Where one string is the tail of the other, the shorter sorts first. The
                // lower_bound below compares by the same rule, and the two must stay alike.
                return a.second < b.second;
              });
  }
  if (tails_m.empty()) return false;
  uint32_t size = 0;
  const char* base = bytes(&size);
  uint32_t len = static_cast<uint32_t>(std::strlen(s));
  // The first string not below s read backwards; it ends with s when any string does.
  auto it = std::lower_bound(tails_m.begin(), tails_m.end(), len,
                             [base, s](const std::pair<uint32_t, uint32_t>& a, uint32_t n) {
                               const char* pa = base + a.first + a.second;
                               const char* ps = s + n;
                               for (uint32_t i = 0; i < a.second && i < n; ++i) {
                                 unsigned char ca = static_cast<unsigned char>(*--pa), cs = static_cast<unsigned char>(*--ps);
                                 if (ca != cs) return ca < cs;
                               }
                               return a.second < n;
                             });
  if (it == tails_m.end() || it->second < len) return false;
  uint32_t at = it->first + it->second - len;
  // The entry found may merely sort after s without ending in it, so the bytes decide.
  if (std::memcmp(base + at, s, len) != 0) return false;
  *offset = at;
  return true;
}

unsigned long OF_STRING_TABLE_MANAGER::add_string(const char* s) {
  if (!s) s = "";
  index_strings();
  auto it = strings_m.find(s);
  if (it != strings_m.end()) return it->second;
  uint32_t tail = 0;
  if (find_tail(s, &tail)) {
    // Remembered under its own text, so the next request for s is answered by the map.
    strings_m.emplace(s, tail);
    return tail;
  }
  uint32_t off = data_m->size();
  // An empty table starts at first_offset: if that is 1, the first string goes to offset 1, not 0.
  if (off < first_offset()) off = static_cast<uint32_t>(first_offset());
  data_m->seek(off);
  data_m->string_write(s);
  strings_m[s] = off;
  return off;
}

// Answers from the index alone: it neither builds it nor tries tails, so a table that has bytes
// but no index yet gives false.
bool OF_STRING_TABLE_MANAGER::find_string(const char* s, unsigned long* offset) {
  if (!s) return false;
  if (data_m->size() != 0 && strings_m.empty()) return false;
  auto it = strings_m.find(s);
  if (it == strings_m.end()) return false;
  *offset = it->second;
  return true;
}

unsigned long OF_STRING_TABLE_MANAGER::keep_string(unsigned long offset, const char* s) {
  if (!s) s = "";
  const char* held = get_string(offset);
  return held && std::strcmp(held, s) == 0 ? offset : add_string(s);
}

int OF_STRING_TABLE_MANAGER::save_text(FHM_FILE* file) {
  if (data_m->size() == 0) return 0;
  FILE* fp = file->fp();
  std::fputs("\n String Table", fp);
  const char* n = name();
  if (n && n[0]) std::fprintf(fp, " \"%s\"", n);
  std::fputs("\n\n", fp);
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(2);
  t.set_col_align(0, 2);
  t.set_text(0, 0, "offset");
  t.set_text(0, 1, "string");
  t.set_text(1, 0, "------");
  t.set_text(1, 1, "------");
  int row = 2;
  for_each_string([&t, &row](uint32_t off, const char* s) {
    t.set_text(row, 0, "%d", static_cast<int>(off));
    size_t len = std::strlen(s);
    const char* lead = "\"";
    // Long strings are cut into rows of 60 characters: 130 characters give rows of 60, 60 and 10,
    // and exactly 60 stay on one row. The offset stands on the first row, the closing quote on the
    // last.
    while (len > 60) {
      t.set_text(row++, 1, "%s%.60s", lead, s);
      s += 60;
      len -= 60;
      lead = " ";
    }
    t.set_text(row++, 1, "%s%s\"", lead, s);
  });
  t.print(file->fp());
  return 0;
}

// ---------------------------------------------------------------- OF_STRING_TABLE

void OF_STRING_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(strings_m, tails_m, tails_made_m);
}

OF_STRING_TABLE::OF_STRING_TABLE(OBJECT_FILE* ofile, DATA_MAP* data)
    : OF_STRING_TABLE_MANAGER(data), OF_STATE_MACHINE(ofile, 0) {}

unsigned long OF_STRING_TABLE::add_string(const char* s) {
  max_state(0);
  return OF_STRING_TABLE_MANAGER::add_string(s);
}

bool OF_STRING_TABLE::find_string(const char* s, unsigned long* offset) {
  return OF_STRING_TABLE_MANAGER::find_string(s, offset);
}

void OF_STRING_TABLE::clear() {
  max_state(0);
  OF_STRING_TABLE_MANAGER::clear();
}

bool OF_STRING_TABLE::unload() {
  // A table that was not loaded from a file keeps its bytes and indexes, as there is nothing to
  // read them back from.
  if (ofile_m->loaded_from_file()) return OF_STRING_TABLE_MANAGER::unload();
  return true;
}

ELF_STRING_TABLE* OF_STRING_TABLE::ELF_api() {
  // The downcast relies on the string tables of an ELF file being created as ELF_STRING_TABLE.
  if (ofile_m->format() == OFF_ELF) return static_cast<ELF_STRING_TABLE*>(this);
  ofile_m->set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

}  // namespace OFE
