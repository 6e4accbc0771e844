#pragma once
// Test support: the typed entries llvm-dwarfdump finds in a file's .debug_info, for comparing the
// entries this library wrote with those it read.

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/run_command.h"

namespace dw_test {

// A type's text with the base types named as the type package names its types of the same
// encoding and size, for a target whose long is 32 bits ("long int" is "int", "char" is "signed
// char", "short unsigned int" is "unsigned short", ...), each qualifier once.
inline std::string package_base_names(std::string text) {
  static const std::pair<std::regex, const char*> names[] = {
      {std::regex(R"(\blong long unsigned int\b)"), "unsigned long long"},
      {std::regex(R"(\blong long int\b)"), "long long"},
      {std::regex(R"(\blong unsigned int\b)"), "unsigned int"},
      {std::regex(R"(\bshort unsigned int\b)"), "unsigned short"},
      {std::regex(R"(\bshort int\b)"), "short"},
      {std::regex(R"(\blong int\b)"), "int"},
      {std::regex(R"(\bunsigned char\b)"), "unsigned @"},
      {std::regex(R"(\bsigned char\b)"), "signed @"},
      {std::regex(R"(\bchar\b)"), "signed @"},
      {std::regex("@"), "char"},
      // One qualifier of a kind: a const array of const elements is an array of const elements.
      {std::regex(R"(\bconst const\b)"), "const"},
  };
  for (const auto& n : names) text = std::regex_replace(text, n.first, n.second);
  return text;
}

// What llvm-dwarfdump shows of a file's .debug_info.
inline std::string debug_info_text(const std::string& object) {
  return run_command("llvm-dwarfdump --debug-info '" + object + "' 2>/dev/null");
}

// The lines of that text, read without regular expressions (the dumps are long).
namespace dump_lines {

// An entry's first line ("0x0000002b:   DW_TAG_member"): the depth (blanks after the offset) and
// the tag, or "NULL".
inline bool entry(const std::string& line, size_t* depth, std::string* tag) {
  if (line.size() < 12 || line.compare(0, 2, "0x") != 0 || line[10] != ':' || line[11] != ' ') return false;
  const size_t start = line.find_first_not_of(' ', 11);
  if (start == std::string::npos) return false;
  *depth = start - 11;
  *tag = line.substr(start, line.find_first_of(" \t", start) - start);
  return tag->compare(0, 7, "DW_TAG_") == 0 || *tag == "NULL";
}

// An attribute's line (blanks, the attribute's name, blanks, its value in parentheses): the
// value, where the line shows the attribute `name`.
inline bool attribute(const std::string& line, const std::string& name, std::string* value) {
  const size_t at = line.find_first_not_of(" \t");
  if (at == 0 || at == std::string::npos || line.compare(at, name.size(), name) != 0) return false;
  const size_t open = line.find_first_not_of(" \t", at + name.size());
  const size_t close = line.rfind(')');
  if (open == std::string::npos || open == at + name.size() || line[open] != '(' || close == std::string::npos ||
      close < open)
    return false;
  *value = line.substr(open + 1, close - open - 1);
  return true;
}

// The quoted text of a value (a name), "" where there is none.
inline std::string quoted(const std::string& value) {
  const size_t first = value.find('"'), last = value.rfind('"');
  return first != std::string::npos && last > first ? value.substr(first + 1, last - first - 1) : "";
}

// The name llvm-dwarfdump gives the type a DW_AT_type value names (the quoted text after the
// offset), "?" where it gives none (a reference it cannot follow).
inline std::string type_name(const std::string& value) {
  return value.find('"') != std::string::npos ? quoted(value) : "?";
}

}  // namespace dump_lines

// One "tag name : type" text per entry that has a DW_AT_type, sorted, from a debug_info_text. The
// type is the name llvm-dwarfdump gives the entry the attribute names ("?" where it finds none: a
// reference it cannot follow). The type entries themselves and what they hold (members, the
// parameters of subroutine types) are left out unless `with_types`: the type package keeps one
// entry for each type, shared among units, so their number changes.
inline std::vector<std::string> typed_entries_in(const std::string& text, bool with_types = false) {
  std::istringstream dump(text);
  auto is_type_tag = [](const std::string& tag) {
    return (tag.size() > 5 && tag.compare(tag.size() - 5, 5, "_type") == 0) || tag == "DW_TAG_typedef";
  };
  std::vector<std::string> out;
  std::vector<std::pair<size_t, bool>> open;  // depth of each enclosing entry, and whether it is a type
  std::string tag, name, type, line, value;
  bool in_type = false;
  auto flush = [&]() {
    if (!type.empty() && (with_types || !in_type)) out.push_back(tag + " " + name + " : " + type);
    tag.clear();
    name.clear();
    type.clear();
  };
  size_t depth = 0;
  std::string entry_tag;
  while (std::getline(dump, line)) {
    if (dump_lines::entry(line, &depth, &entry_tag)) {
      flush();
      while (!open.empty() && open.back().first >= depth) open.pop_back();
      if (entry_tag == "NULL") continue;
      tag = entry_tag;
      in_type = is_type_tag(tag);
      for (const auto& o : open) in_type = in_type || o.second;
      open.emplace_back(depth, is_type_tag(tag));
    } else if (dump_lines::attribute(line, "DW_AT_name", &value)) {
      name = dump_lines::quoted(value);
    } else if (dump_lines::attribute(line, "DW_AT_type", &value)) {
      type = dump_lines::type_name(value);
    }
  }
  flush();
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> typed_entries(const std::string& object, bool with_types = false) {
  return typed_entries_in(debug_info_text(object), with_types);
}

// One "container . member : type access place" text per member of a struct, union or class,
// sorted, each once, from a debug_info_text. The container is its tag and name (none for an
// anonymous one); the type is the name llvm-dwarfdump gives the entry DW_AT_type names ("?" where
// it finds none); the access is the member's DW_AT_accessibility, or where it has none the default
// for its container: public in a struct or union, private in a class. The place is "static" for a
// declaration (DW_AT_declaration), else "offset" and the byte offset of DW_AT_data_member_location in
// decimal (a constant or a DW_OP_plus_uconst expression alike), or "no offset" where it has none.
inline std::vector<std::string> member_entries_in(const std::string& text) {
  std::istringstream dump(text);
  struct ENTRY {
    size_t depth = 0;
    std::string tag, name, type, access, place = "no offset";
  };
  std::vector<ENTRY> open;  // the entries enclosing the current one
  ENTRY entry;
  bool in_entry = false;
  std::vector<std::string> out;
  auto finish = [&]() {
    if (!in_entry) return;
    in_entry = false;
    if (entry.tag == "DW_TAG_member" && !open.empty()) {
      const std::string& container = open.back().tag;
      const bool is_class = container == "DW_TAG_class_type";
      if (is_class || container == "DW_TAG_structure_type" || container == "DW_TAG_union_type") {
        const std::string access =
            !entry.access.empty() ? entry.access : is_class ? "DW_ACCESS_private" : "DW_ACCESS_public";
        out.push_back(container + " " + open.back().name + " . " + entry.name + " : " +
                      (entry.type.empty() ? "?" : entry.type) + " " + access + " " + entry.place);
      }
    }
    open.push_back(entry);
  };
  std::string line, value, tag;
  size_t depth = 0;
  while (std::getline(dump, line)) {
    if (dump_lines::entry(line, &depth, &tag)) {
      finish();
      while (!open.empty() && open.back().depth >= depth) open.pop_back();
      if (tag == "NULL") continue;
      entry = ENTRY();
      entry.depth = depth;
      entry.tag = tag;
      in_entry = true;
    } else if (!in_entry) {
      continue;
    } else if (dump_lines::attribute(line, "DW_AT_name", &value)) {
      entry.name = dump_lines::quoted(value);
    } else if (dump_lines::attribute(line, "DW_AT_type", &value)) {
      entry.type = dump_lines::type_name(value);
    } else if (dump_lines::attribute(line, "DW_AT_accessibility", &value)) {
      entry.access = value;
    } else if (dump_lines::attribute(line, "DW_AT_declaration", &value)) {
      entry.place = "static";
    } else if (dump_lines::attribute(line, "DW_AT_data_member_location", &value) && entry.place != "static") {
      const size_t hex = value.rfind("0x");
      entry.place = hex == std::string::npos ? "offset " + value : "offset " + std::to_string(std::stoul(value.substr(hex), nullptr, 16));
    }
  }
  finish();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// One "DW_TAG_subroutine_type return (parameters) prototyped" text per subroutine type, sorted,
// each once, from a debug_info_text: the return type ("void" without one) and the parameters' types
// are the names llvm-dwarfdump gives them ("?" where it finds none), "..." for unspecified
// parameters, and the last word says whether the entry has DW_AT_prototyped ("unprototyped" where
// it has none).
inline std::vector<std::string> subroutine_types_in(const std::string& text) {
  std::istringstream dump(text);
  std::vector<std::string> out;
  bool open = false;  // inside a subroutine type or its children
  size_t open_depth = 0;
  std::string ret, params, child, line, value, tag;
  bool prototyped = false;
  auto finish = [&]() {
    if (open) out.push_back("DW_TAG_subroutine_type " + ret + " (" + params + ") " + (prototyped ? "prototyped" : "unprototyped"));
    open = false;
  };
  size_t depth = 0;
  while (std::getline(dump, line)) {
    if (dump_lines::entry(line, &depth, &tag)) {
      if (open && depth <= open_depth) finish();
      if (tag == "DW_TAG_subroutine_type") {
        open = true;
        open_depth = depth;
        ret = "void";
        params.clear();
        prototyped = false;
      }
      child = open && depth > open_depth ? tag : "";
      if (child == "DW_TAG_unspecified_parameters") params += std::string(params.empty() ? "" : ", ") + "...";
    } else if (!open) {
      continue;
    } else if (dump_lines::attribute(line, "DW_AT_type", &value)) {
      if (child.empty())
        ret = dump_lines::type_name(value);
      else if (child == "DW_TAG_formal_parameter")
        params += (params.empty() ? "" : ", ") + dump_lines::type_name(value);
    } else if (child.empty() && dump_lines::attribute(line, "DW_AT_prototyped", &value)) {
      prototyped = value != "false" && value != "0x00";
    }
  }
  finish();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// What only one of two sorted lists of texts holds, one line each ("" when they are the same).
inline std::string text_differences(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<std::string> missing, added;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(added));
  std::string text;
  for (const std::string& t : missing) text += "  lost:  " + t + "\n";
  for (const std::string& t : added) text += "  added: " + t + "\n";
  return text;
}

// typed_entries texts with the package's base type names, sorted again.
inline std::vector<std::string> with_package_base_names(std::vector<std::string> texts) {
  for (std::string& t : texts) t = package_base_names(t);
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace dw_test
