#pragma once
// The judges of the DWARF editor's edit fuzzer (dwarf_harness.cpp), for the tests that show each a
// file with the defect it exists to see.
#include <string>
#include <vector>

namespace DWE {
class DWARF_EDITOR;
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
// writes the same DWARF, else what differs. Where the bytes differ but the DWARF read from both is
// the same (a symbol the save names or places otherwise, a line program encoded otherwise),
// `otherwise` receives the sections written otherwise.
std::string dwarf_resave_difference(const std::string& path, bool relocatable, bool use_debug_str, const std::string& again,
                                    std::string* otherwise = nullptr);
// The DWARF of the file at `second` against that of `first` (both read as saved): "" when the same,
// else what differs.
std::string dwarf_files_differences(const std::string& first, const std::string& second);
// Why the editor refuses a save on purpose, for a refusal the harness's edits provoke (its
// message); null for a refusal not on the list.
const char* dwarf_refusal_reason(const std::string& message);

}  // namespace editfuzz
