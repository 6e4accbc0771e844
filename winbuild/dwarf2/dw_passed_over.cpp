/*
 * Keeps a list of the DWARF parts that went unread, so that a later write can be refused with the
 * reason for each, and works out where a unit ends from its length field.
 */
#include "winbuild/dwarf2/dw_passed_over.h"

#include "winbuild/coff/coff_section.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

DW_INITIAL_LENGTH read_initial_length(COFF_SECTION* s) {
  const uint64_t start = s->tell();
  DW_INITIAL_LENGTH r = {0, false, false, s->read_u32()};
  // The length does not count its own field: at 0x10, a length of 0x20 ends at 0x34. Both special
  // ranges below replace this end.
  uint64_t end = start + 4 + r.length;
  if (r.length == 0xFFFFFFFFu) {
    const uint64_t first = s->read_u32(), second = s->read_u32();
    // The halves are stored in the section's byte order, so the first one read is the high half
    // only in a big-endian section.
    const uint64_t length = s->big_endian() ? first << 32 | second : second << 32 | first;
    r.dwarf64 = true;
    // A sum that would wrap past 64 bits becomes the greatest end instead, which the clip below
    // brings down to the data's size.
    end = length > UINT64_MAX - (start + 12) ? UINT64_MAX : start + 12 + length;
  } else if (r.length >= 0xFFFFFFF0u) {
    r.reserved = true;
    end = UINT64_MAX;
  }
  r.end = end < s->data_size() ? end : s->data_size();
  return r;
}

void DW_PASSED_OVER::add(const char* kind, uint32_t offset, const std::string& state, const std::string& reason,
                         bool rest) {
  USER_MSG::get_umsg_obj()->apperror("%s at 0x%x %s; %s", kind, offset, state.c_str(),
                                     rest ? "it and the rest of its section are passed over" : "it is passed over");
  parts_.push_back(PART{kind, offset, reason});
}

bool DW_PASSED_OVER::writable(const char* section) const {
  const size_t named = 10;
  for (size_t i = 0; i < parts_.size() && i < named; ++i)
    USER_MSG::get_umsg_obj()->apperror("the %s at 0x%x of %s (%s) was not read; the DWARF sections cannot be written",
                                       parts_[i].kind.c_str(), parts_[i].offset, section, parts_[i].reason.c_str());
  if (parts_.size() > named)
    USER_MSG::get_umsg_obj()->apperror("%zu more parts of %s were not read either", parts_.size() - named, section);
  return parts_.empty();
}

}  // namespace VARNEL
