// Mapping symbols: symbols whose names mark what kind of contents (instruction set, data pointer
// mode, coprocessor code) starts at their address. The machine databases that have them keep one
// sorted list of these records and answer "which mode holds at this address" from it.
#pragma once

#include <algorithm>
#include <vector>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace OFE {

// One mapping symbol: the format of its file (1 VX-COFF, 2 ELF; 0 where the database has one
// format only), its value, its section and the mode it starts.
template <class MODE>
struct SECT_INFO {
  int format;
  unsigned long address;
  OF_SECTION* section;
  MODE mode;
};

// Order of mapping records: records without a section first, then by section id, then by address.
inline int mapping_sym_cmp_func(const OF_SECTION* sa, unsigned long aa, const OF_SECTION* sb, unsigned long ab) {
  unsigned long ia = sa ? sa->id() + 1ul : 0ul, ib = sb ? sb->id() + 1ul : 0ul;
  if (ia != ib) return ia < ib ? -1 : 1;
  if (aa != ab) return aa < ab ? -1 : 1;
  return 0;
}

// Calls fn with each symbol of the file that is defined in a section, in symbol-table order: the
// symbols a mapping symbol can be among.
template <class FN>
void for_each_section_symbol(OBJECT_FILE* of, FN fn) {
  OF_SYMBOL_TABLE* st = of->symbol_table();
  for (unsigned i = 0; st && i < st->symnum(); i = st->next_symbol_id(i)) {
    OF_SYMBOL* s = st->symbol(i);
    if (s && s->kind() == OFSK_DEFINED && s->refs_section()) fn(s);
  }
}

template <class MODE>
class MAPPING_SYMS {
 public:
  void clear() { records_m.clear(); }
  void add(int format, unsigned long address, OF_SECTION* section, MODE mode) {
    records_m.push_back(SECT_INFO<MODE>{format, address, section, mode});
  }
  void sort() {
    std::stable_sort(records_m.begin(), records_m.end(), [](const SECT_INFO<MODE>& a, const SECT_INFO<MODE>& b) {
      return mapping_sym_cmp_func(a.section, a.address, b.section, b.address) < 0;
    });
  }
  // The last record in sorted order that is not after (address, section); null when there is none.
  const SECT_INFO<MODE>* find_insert_pred(unsigned long address, const OF_SECTION* section) const {
    auto after = std::upper_bound(records_m.begin(), records_m.end(), 0, [&](int, const SECT_INFO<MODE>& r) {
      return mapping_sym_cmp_func(section, address, r.section, r.address) < 0;
    });
    return after == records_m.begin() ? nullptr : &*(after - 1);
  }
  // The mode of the region that holds (address, section): the predecessor's mode when it lies in
  // the same section, else `none`.
  MODE mode_at(unsigned long address, const OF_SECTION* section, MODE none) const {
    const SECT_INFO<MODE>* p = find_insert_pred(address, section);
    return p && p->section == section ? p->mode : none;
  }
  const std::vector<SECT_INFO<MODE>>& records() const { return records_m; }
  size_t size() const { return records_m.size(); }

 private:
  std::vector<SECT_INFO<MODE>> records_m;
};

}  // namespace OFE
