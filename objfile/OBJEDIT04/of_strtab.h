// String tables: NUL-terminated strings back to back in a byte stream, named by offset.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/DATA_MAP/data_map.h"

#include "objfile/OBJEDIT04/of_state.h"

class FHM_FILE;
class XMLGEN;

namespace OFE {

class OBJECT_FILE;
class OF_JOURNAL;
class ELF_STRING_TABLE;

class OF_STRING_TABLE_MANAGER {
 public:
  explicit OF_STRING_TABLE_MANAGER(DATA_MAP* data) : data_m(data) {}
  virtual ~OF_STRING_TABLE_MANAGER() = default;

  virtual const char* name() { return ""; }
  // The string at offset; null when the offset is outside the data or the string is not terminated.
  virtual const char* get_string(unsigned long offset);
  virtual bool unload();
  virtual void clear();
  // The offset of s: an equal string, or the tail of a longer one, that the table held when it
  // was read serves; otherwise s is appended.
  virtual unsigned long add_string(const char* s);
  virtual bool find_string(const char* s, unsigned long* offset);
  // The offset of s for a record that named it at `offset`: that offset while the table still
  // holds s there (a name stored as the tail of another keeps its place), else add_string.
  unsigned long keep_string(unsigned long offset, const char* s);
  virtual unsigned long first_offset() { return 0; }
  virtual int save_text(FHM_FILE* file);

  DATA_MAP* data() const { return data_m; }

 protected:
  // The table's bytes in memory, all of its size (DATA_MAP::all_bytes); *n of them.
  const char* bytes(uint32_t* n);
  // Calls f(offset, text) for every terminated string from first_offset on.
  template <class F> void for_each_string(F f);
  void index_strings();
  bool find_tail(const char* s, uint32_t* offset);

  std::map<std::string, uint32_t> strings_m;
  // The strings the table held when it was indexed, as (offset, length), ordered by their text
  // read backwards: the strings one string is the tail of are neighbours. Made on first need.
  std::vector<std::pair<uint32_t, uint32_t>> tails_m;
  bool tails_made_m = false;
  DATA_MAP* data_m;
};

class OF_STRING_TABLE : public OF_STRING_TABLE_MANAGER, public OF_STATE_MACHINE {
 public:
  OF_STRING_TABLE(OBJECT_FILE* ofile, DATA_MAP* data);
  ~OF_STRING_TABLE() override = default;

  unsigned long add_string(const char* s) override;
  bool find_string(const char* s, unsigned long* offset) override;
  void clear() override;
  bool unload() override;
  // The index of the strings (the bytes are their section's).
  void keep_in(OF_JOURNAL& journal) override;
  OBJECT_FILE* ofile() const { return ofile_m; }
  ELF_STRING_TABLE* ELF_api();
};

template <class F> void OF_STRING_TABLE_MANAGER::for_each_string(F f) {
  uint32_t pos = static_cast<uint32_t>(first_offset());
  if (pos >= data_m->size()) return;
  uint32_t size = 0;
  const char* base = bytes(&size);
  // An unterminated tail is not a string; nothing is read past the bytes the data hold.
  while (pos < size) {
    const void* nul = std::memchr(base + pos, 0, size - pos);
    if (!nul) break;
    uint32_t len = static_cast<uint32_t>(static_cast<const char*>(nul) - (base + pos));
    f(pos, base + pos);
    pos += len + 1;
  }
}

}  // namespace OFE
