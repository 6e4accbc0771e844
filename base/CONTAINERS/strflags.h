#pragma once
// STRFLAGS: named boolean switches, each registered with a description and a
// default value, then looked up and set by name (exact, case-sensitive).

#include <map>
#include <string>

class STRFLAGS {
 public:
  struct FLAG {
    std::string name;
    std::string description;
    bool value = false;
  };

  STRFLAGS() {}

  // Creates or overwrites the named flag.
  void register_flag(const std::string& name, const std::string& description, bool value);
  // The flag's record; null when missing and create is false, else a new one.
  FLAG* flag_data(const std::string& name, bool create);
  // The flag's value; false for a name never registered.
  bool flag(const std::string& name) const;
  // Sets a registered flag; false (and nothing changes) for an unknown name.
  bool set_flag(const std::string& name, bool value);
  void set_all_flags(bool value);

 private:
  std::map<std::string, FLAG> flags_m;
};
