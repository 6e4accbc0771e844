// Location and range lists: the list type, and reading the two list sections.
#include "dwarf/DWARF04/dw_loc.h"

#include "base/DATA_MAP/data_map.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

// ---------------------------------------------------------------- lists

DW_LOC_LIST::ENTRY::~ENTRY() { delete block_m; }

DATA_MAP* DW_LOC_LIST::ENTRY::block() {
  if (is_base() || is_end()) return nullptr;
  if (!block_m) {
    block_m = new DATA_MAP();
    block_m->set_endian(llist_m && llist_m->big_endian() ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  }
  return block_m;
}

DW_LOC_LIST::DW_LOC_LIST(const DW_LOC_LIST& other)
    : offset_m(other.offset_m), refd_section_m(other.refd_section_m), big_endian_m(other.big_endian_m) {
  for (const ENTRY* e : other.entries_m) {
    ENTRY* n = new_entry(false);
    n->low_pc_m = e->low_pc_m;
    n->high_pc_m = e->high_pc_m;
    if (e->block_m) n->block_m = new DATA_MAP(*e->block_m);
  }
}

DW_LOC_LIST::~DW_LOC_LIST() {
  for (ENTRY* e : entries_m) delete e;
}

DW_LOC_LIST::ENTRY* DW_LOC_LIST::new_entry(bool at_front) {
  ENTRY* e = new ENTRY();
  e->llist_m = this;
  if (at_front)
    entries_m.insert(entries_m.begin(), e);
  else
    entries_m.push_back(e);
  return e;
}

namespace {

// Calls f(low, high) for every address entry, with the base address in force applied.
template <class F> void for_each_range(const std::vector<DW_LOC_LIST::ENTRY*>& entries, F f) {
  uint64_t base = 0;
  for (const DW_LOC_LIST::ENTRY* e : entries) {
    if (e->is_end()) break;
    if (e->is_base()) {
      base = e->high_pc_m;
      continue;
    }
    f(e->low_pc_m + base, e->high_pc_m + base);
  }
}

}  // namespace

uint64_t DW_LOC_LIST::low_pc() const {
  bool any = false;
  uint64_t low = 0;
  for_each_range(entries_m, [&](uint64_t l, uint64_t) {
    if (!any || l < low) low = l;
    any = true;
  });
  return low;
}

uint64_t DW_LOC_LIST::high_pc() const {
  uint64_t high = 0;
  for_each_range(entries_m, [&](uint64_t, uint64_t h) {
    if (h > high) high = h;
  });
  return high;
}

bool DW_LOC_LIST::contains_pc(uint64_t address) const {
  bool found = false;
  for_each_range(entries_m, [&](uint64_t l, uint64_t h) {
    if (l <= address && address < h) found = true;
  });
  return found;
}

int DW_LOC_LIST::cmp(const DW_LOC_LIST* a, const DW_LOC_LIST* b) {
  return a->offset_m < b->offset_m ? -1 : a->offset_m > b->offset_m ? 1 : 0;
}

// ---------------------------------------------------------------- sections

DW_LIST_SECTION::DW_LIST_SECTION(DWARF_EDITOR* editor, OFE::OF_SECTION* section, bool with_expressions)
    : editor_m(editor), section_m(section), with_expressions_m(with_expressions) {
  if (section_m && section_m->size() != 0) load();
}

DW_LIST_SECTION::~DW_LIST_SECTION() {
  for (auto& l : lists_m) delete l.second;
  for (auto& l : tails_m) delete l.second;
}

OFE::OBJECT_FILE* DW_LIST_SECTION::ofile() const { return section_m->ofile(); }

DW_LOC_LIST* DW_LIST_SECTION::read_list(DW_READER& in, bool* truncated) {
  DW_LOC_LIST* list = new DW_LOC_LIST(in.endian() == DATA_MAP::BIG);
  list->set_offset(in.tell());
  while (!in.at_end()) {
    DW_LOC_LIST::ENTRY* e = list->new_entry(false);
    const uint32_t at = in.tell();
    e->low_pc_m = in.u32();
    const uint32_t high_at = in.tell();
    e->high_pc_m = in.u32();
    if (count_m <= at) count_m = at + 1;
    if (e->is_base()) {
      code_section_m = editor_m->find_refd_code_section(section_m, high_at, e->high_pc_m);
    } else if (with_expressions_m && !e->is_end()) {
      const uint16_t n = in.u16();
      if (const uint8_t* p = in.bytes(n)) e->block()->write(p, n);
    }
    if (in.failed()) *truncated = true;
    if (e->is_end()) break;
  }
  return list;
}

int DW_LIST_SECTION::load() {
  DATA_MAP& data = section_m->raw_data();
  data.load();
  DW_READER in(data);
  bool truncated = false;
  while (!in.at_end()) {
    DW_LOC_LIST* list = read_list(in, &truncated);
    lists_m.emplace(list->offset(), list);
  }
  if (truncated)
    editor_m->set_error(DWE_SYNTAX, "the last list of section \"%s\" is truncated", section_m->name());
  return 0;
}

DW_LOC_LIST* DW_LIST_SECTION::list(uint32_t offset) {
  auto it = lists_m.find(offset);
  if (it != lists_m.end()) return it->second;
  auto tail = tails_m.find(offset);
  if (tail != tails_m.end()) return tail->second;
  // Compilers share the tail of one list with another: the offset may name an entry inside a list.
  it = lists_m.upper_bound(offset);
  if (it == lists_m.begin()) return nullptr;
  --it;
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  DW_READER in(data);
  in.seek(it->first);
  while (!in.at_end() && in.tell() < offset) {
    const uint32_t low = in.u32();
    const uint32_t high = in.u32();
    if (low == 0 && high == 0) return nullptr;
    if (low != DW_LOC_LIST::BASE_MARK && with_expressions_m) in.skip(in.u16());
  }
  if (in.tell() != offset || in.failed()) return nullptr;
  bool truncated = false;
  const uint32_t count = count_m;
  DW_LOC_LIST* list = read_list(in, &truncated);
  count_m = count;
  tails_m.emplace(offset, list);
  return list;
}

void DW_LIST_SECTION::add_list(DW_LOC_LIST* l) {
  if (!l) return;
  l->set_offset(count_m++);
  lists_m[l->offset()] = l;
}

}  // namespace DWE
