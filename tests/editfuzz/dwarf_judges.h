#pragma once
// The judges of the DWARF editor's edit fuzzer (dwarf_harness.cpp), for the tests that show each a
// file with the defect it exists to see.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/editfuzz/editfuzz.h"

namespace DWE {
class DWARF_EDITOR;
}
namespace OFE {
class OBJECT_FILE;
}

namespace editfuzz {

// What a save of the editor's model writes, as sorted lines of text: each unit and its version,
// each entry (its path of child indexes and its tag) and each of its attributes, each line
// program's directories, files and rows, each frame description's rules, each unit's macros.
// What the save derives (listed in dwarf_harness.cpp) is left out, or given as the save gives it
// when `as_saved` is false (the model before its save).
std::vector<std::string> dwarf_model(DWE::DWARF_EDITOR* ed, bool as_saved);
// What the file at `path` holds that `model` (dwarf_model of the model it was saved from) does
// not, and the reverse: "" when they are the same, else the first differences.
std::string dwarf_model_differences(const std::vector<std::string>& model, const std::string& path);
// The file at `path` read anew and saved again, unedited, with relocations or not and with the
// strings in .debug_str or not (the editor's settings of the first save), to `again`: "" when that
// writes the same bytes, else what differs: other DWARF, or other bytes beyond the order in which
// the save makes its sections, section symbols, relocation sections and group members anew (the
// file's model, model_view, the same and only the symbol, string, relocation and group tables
// written otherwise). For that order alone, `otherwise` receives the sections written otherwise.
std::string dwarf_resave_difference(const std::string& path, bool relocatable, bool use_debug_str, const std::string& again,
                                    std::string* otherwise = nullptr);
// The DWARF of the file at `second` against that of `first` (both read as saved): "" when the same,
// else what differs.
std::string dwarf_files_differences(const std::string& first, const std::string& second);
// The file as model_view sees it, less what a DWARF save writes and derives (the DWARF sections,
// their relocations, the symbols and groups the editor makes): what a DWARF save leaves as it was.
std::vector<std::string> outside_dwarf_view(OFE::OBJECT_FILE* f);
// What differs between the views of a model before and after a DWARF save ("" when nothing does;
// a section symbol the save made for its relocations is derived).
std::string outside_dwarf_differences(const std::vector<std::string>& before, const std::vector<std::string>& after);
// The addresses an entry's attribute holds, as the model holds them: a plain address (DW_AT_low_pc,
// DW_AT_high_pc, ...) as one range of it alone, a range or location list as its ranges (empty ones
// left out). In a relocatable file each address is relative to a code section ("NAME" or "NAME#2"
// for the second of a name), "" for an absolute one.
struct DWARF_RANGE {
  std::string section;
  uint64_t low = 0, high = 0;
};
struct DWARF_ADDRESS_FACT {
  std::string key;  // "entry PATH DW_AT_..."
  bool list = false;
  std::vector<DWARF_RANGE> ranges;
};
// Those of every entry of the model; an address whose symbol the save chooses (made in memory, in
// a relocatable file), a list holding a range that ends before it begins, and the range list of an
// entry that has DW_AT_low_pc and DW_AT_high_pc (which llvm-dwarfdump shows as those), are left
// out, counted in *left_out.
std::vector<DWARF_ADDRESS_FACT> dwarf_address_facts(DWE::DWARF_EDITOR* ed, unsigned* left_out = nullptr);
// The addresses of a saved file as llvm-dwarfdump decodes them (a relocatable file after the link
// of `in.link`, each section where the link placed it) against `model` (dwarf_address_facts of
// the model it was saved from): "" when they are the same, else the first differences; any
// address past 4 GiB in a unit of 4-byte addresses is one. *not_compared receives why the file
// could not be compared (it does not link, llvm-dwarfdump is missing...), the answer then "".
std::string dwarf_address_differences(const std::vector<DWARF_ADDRESS_FACT>& model, const INPUT& in,
                                      const std::string& path, std::string* not_compared);
// For the judges' tests: called with the file's model right after every save of its DWARF the
// harness makes, as part of that save (a defect planted there is the save's).
extern std::function<void(OFE::OBJECT_FILE*)> planted_in_dwarf_saves;
// Why the editor refuses a save on purpose, for a refusal the harness's edits provoke (its
// message); null for a refusal not on the list.
const char* dwarf_refusal_reason(const std::string& message);

}  // namespace editfuzz
