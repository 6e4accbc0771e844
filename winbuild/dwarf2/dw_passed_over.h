#pragma once
// What the DWARF readers of this library pass over: a compile unit or a line-number program of a
// version or a format they do not read (DWARF 4 and 5, 64-bit DWARF). Each one is reported as it
// is passed over and kept, so that a write, which would leave it out, refuses instead.

#include <cstdint>
#include <string>
#include <vector>

namespace VARNEL {

class COFF_SECTION;

// The initial length of a unit or program at the section's cursor, which it moves past: where the
// unit ends (clipped to the section's data), and whether it is of 64-bit DWARF (0xffffffff and a
// 64-bit length) or has one of the reserved lengths 0xfffffff0 to 0xfffffffe (no end known).
struct DW_INITIAL_LENGTH {
  uint64_t end;
  bool dwarf64;
  bool reserved;
  uint32_t length;  // the 32-bit field as read
};
DW_INITIAL_LENGTH read_initial_length(COFF_SECTION* section);

class DW_PASSED_OVER {
 public:
  // Reports a part passed over ("compile unit at 0x67 has DWARF version 4, which is not read; it is
  // passed over") and keeps it: `kind` as "compile unit", `state` as "has DWARF version 4, which is
  // not read",
  // `reason` as the save names it ("DWARF version 4"); `rest` says that the rest of the section
  // goes with it.
  void add(const char* kind, uint32_t offset, const std::string& state, const std::string& reason, bool rest = false);
  bool empty() const { return parts_.empty(); }
  // As a write asks: reports each part passed over ("the compile unit at 0x67 of .debug_info (DWARF
  // version 4) was not read; the DWARF sections cannot be written"), the first ten by name and
  // then how many more; false when there is any.
  bool writable(const char* section) const;

 private:
  struct PART {
    std::string kind;
    uint32_t offset;
    std::string reason;
  };
  std::vector<PART> parts_;
};

}  // namespace VARNEL
