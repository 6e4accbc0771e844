/*
 * Keeps switches in an ordered map keyed by name; registering creates entries through flag_data,
 * while set_flag looks up without creating, so a misspelt name adds nothing.
 */
#include "base/CONTAINERS/strflags.h"

STRFLAGS::FLAG* STRFLAGS::flag_data(const std::string& name, bool create) {
  auto it = flags_m.find(name);
  if (it != flags_m.end()) return &it->second;
  if (!create) return nullptr;
  return &flags_m.emplace(name, FLAG()).first->second;
}

void STRFLAGS::register_flag(const std::string& name, const std::string& description, bool value) {
  FLAG* f = flag_data(name, true);
  f->name = name;
  f->description = description;
  f->value = value;
}

// Searches the map directly, since flag_data is not const and can insert.
bool STRFLAGS::flag(const std::string& name) const {
  auto it = flags_m.find(name);
  return it != flags_m.end() && it->second.value;
}

bool STRFLAGS::set_flag(const std::string& name, bool value) {
  FLAG* f = flag_data(name, false);
  if (!f) return false;
  f->value = value;
  return true;
}

void STRFLAGS::set_all_flags(bool value) {
  for (auto& e : flags_m) e.second.value = value;
}
