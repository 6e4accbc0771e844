// The way back from a save that is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/of_purge.h"

namespace OFE {

// A save locks the model before it lays the file out and judges it: the locks purge what was
// deleted, put the tables in the order a file holds them, renumber what refers to their entries and
// write the tables made from the model (dynamic entries, relocations, versions, strings). So that a
// refused save leaves the model as the caller left it, every object of the model keeps here, before
// the first lock, what it holds (OF_STATE_MACHINE::keep_in); a refused save rolls the journal back,
// the last kept first, and an accepted one forgets it.
//
// What is kept is put back into the very objects that held it: the save retires what it takes out
// of a table and destroys nothing the model held before it, so every object kept is there to take
// it back.
class OF_JOURNAL {
 public:
  // Keeps what the fields hold now, to be assigned again.
  template <class... F>
  void keep(F&... fields) {
    (keep_field(fields), ...);
  }
  // Keeps a table of owned entries: which entry stands at each index (none where the table has read
  // none yet) and how many it has retired. At the roll back the entries retired since that stand in
  // the table again leave the retired ones, and those the save read or made there go to `retire`
  // (which keeps each alive, as the table's retired entries: what it read of its file is read again
  // from the bytes kept).
  template <class T, class ENTRIES, class RETIRE>
  void keep_entries(ENTRIES& entries, RETIRED_ENTRIES<T>& retired, RETIRE retire) {
    keep_undo([&entries, &retired, retire, kept = entries, count = retired.count()] {
      const std::set<const void*> in(kept.begin(), kept.end());
      retired.give_back(count, [&in](T* e) { return in.count(e) != 0; });
      for (auto* e : entries)
        if (e && !in.count(e)) retire(e);
      entries = kept;
    });
  }
  // Keeps an object that its owner makes on first use: one the save made goes at the roll back
  // (nothing kept refers to it).
  template <class T>
  void keep_made(T*& made) {
    keep_undo([&made, kept = made] {
      if (made != kept) delete made;
      made = kept;
    });
  }
  void keep_undo(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

  bool holds() const { return !undo_.empty(); }
  // Puts back what was kept, the last first, and empties the journal.
  void roll_back();
  void forget() { undo_.clear(); }

 private:
  template <class T>
  void keep_field(T& field) {
    keep_undo([&field, kept = field] { field = kept; });
  }
  template <class T, size_t N>
  void keep_field(T (&field)[N]) {
    for (T& f : field) keep_field(f);
  }
  // A map's bytes, and whether they hold an edit (which no unload may drop).
  void keep_field(DATA_MAP& data);

  std::vector<std::function<void()>> undo_;
};

}  // namespace OFE
