#pragma once
// Deletion in the object-file tables only marks an entry; a purge later compacts the table. Every
// table purges through purge_marked, so the walk, the renumbering and the cut are written once, and
// keeps what it takes out in RETIRED_ENTRIES, since a caller may still hold it.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace OFE {

// The deletion marks of a table: which indexes are marked, and whether any is.
class DELETION_MARKS {
 public:
  void mark(unsigned i) {
    if (marks_.size() <= i) marks_.resize(i + 1, false);
    marks_[i] = true;
    pending_ = true;
  }
  // Takes the mark back (the table keeps its pending purge, which compacts nothing for it).
  void unmark(unsigned i) {
    if (i < marks_.size()) marks_[i] = false;
  }
  bool marked(unsigned i) const { return i < marks_.size() && marks_[i]; }
  bool pending() const { return pending_; }
  void clear() {
    marks_.clear();
    pending_ = false;
  }

 private:
  std::vector<bool> marks_;
  bool pending_ = false;
};

// One entry per index (the default span of purge_marked).
struct PURGE_ONE_SLOT {
  unsigned operator()(unsigned i) const { return i + 1; }
};

// Compacts the first `count` entries of `entries` (a vector or RECORD_MAP, grown to `count` when
// shorter: entries never read stay empty). The walk goes in index order; `span(i)` gives the index
// after the entry that starts at i (an entry may take several slots, like a symbol with auxiliary
// records); a span that does not advance, or runs past `count`, ends at `count`. When `marked(i)` is
// true every slot j of the span goes to `drop(slot, j)` (which frees what it owns); otherwise every
// slot j moves down to the next free position n and goes to `keep(slot, j, n)` first (which may
// replace it, renumber it and record the translation j -> n). The table is cut to the positions
// kept, and their number is returned.
template <class V, class MARKED, class DROP, class KEEP, class SPAN = PURGE_ONE_SLOT>
unsigned purge_marked(V& entries, unsigned count, MARKED marked, DROP drop, KEEP keep, SPAN span = SPAN()) {
  if (entries.size() < count) entries.resize(count);
  unsigned kept = 0;
  for (unsigned i = 0; i < count;) {
    unsigned end = span(i);
    if (end <= i || end > count) end = count;
    bool gone = marked(i);
    for (unsigned j = i; j < end; ++j) {
      if (gone) {
        drop(entries[j], j);
        continue;
      }
      keep(entries[j], j, kept);
      entries[kept++] = entries[j];
    }
    i = end;
  }
  entries.resize(kept);
  return kept;
}

// The same over a table's deletion marks, which are cleared once the table is compacted.
template <class V, class DROP, class KEEP>
unsigned purge_marked(V& entries, unsigned count, DELETION_MARKS& marks, DROP drop, KEEP keep) {
  unsigned kept = purge_marked(entries, count, [&marks](unsigned i) { return marks.marked(i); }, drop, keep);
  marks.clear();
  return kept;
}

// The id of an entry its table no longer holds: all ones, which no position of a table has.
template <class ID>
constexpr ID retired_id() {
  return static_cast<ID>(~ID(0));
}

// Entries a table took out (purged, cleared, or dropped at its lock) that a caller may still hold:
// they stay as they were until the table that owned them goes. Each gets the retired id, so that
// neither the entry nor its edits reach a file.
template <class T>
class RETIRED_ENTRIES {
 public:
  RETIRED_ENTRIES() = default;
  RETIRED_ENTRIES(const RETIRED_ENTRIES&) = delete;
  RETIRED_ENTRIES& operator=(const RETIRED_ENTRIES&) = delete;
  ~RETIRED_ENTRIES() {
    for (T* e : entries_) delete e;
  }
  // Takes `e` (not null) over; `id` is its id field.
  template <class ID>
  void keep(T* e, ID& id) {
    id = retired_id<ID>();
    entries_.push_back(e);
  }
  // The entries taken out, in the order they went.
  const std::vector<T*>& entries() const { return entries_; }
  size_t count() const { return entries_.size(); }
  // Of the entries taken out after the first `count`, those `back` names go back to the table (a
  // refused save puts the table back as it was): the table owns them again, with their ids.
  template <class BACK>
  void give_back(size_t count, BACK back) {
    entries_.erase(std::remove_if(entries_.begin() + static_cast<std::ptrdiff_t>(count), entries_.end(), back),
                   entries_.end());
  }

 private:
  std::vector<T*> entries_;
};

}  // namespace OFE
