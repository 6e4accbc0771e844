/*
 * Replays kept undo steps newest first.
 */
#include "objfile/OBJEDIT04/of_journal.h"

namespace OFE {

void OF_JOURNAL::roll_back() {
  for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
  undo_.clear();
}

// The modified flag is captured beside the bytes and set explicitly, since assignment alone may
// not restore it.
void OF_JOURNAL::keep_field(DATA_MAP& data) {
  keep_undo([&data, kept = data, edited = data.modified()] {
    data = kept;
    if (edited)
      data.set_flag(DATA_MAP::F_MODIFIED);
    else
      data.clear_flag(DATA_MAP::F_MODIFIED);
  });
}

}  // namespace OFE
