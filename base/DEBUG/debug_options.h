#pragma once
// Process-wide registry of named debug switches. A module declares, at
// namespace scope,
//
//   static register_option mot_debug("debug:mot");
//
// and asks `if (mot_debug)` or `int(mot_debug)`. Values live in a separate
// table sorted by name, filled by process_debug_option,
// register_option::operator= and process_debug_option_list; an option without
// a stored value reads as false and 0.

#include <cstddef>

class register_option {
 public:
  explicit register_option(const char* name);

  register_option& operator=(int value);
  explicit operator bool() const;
  operator int() const;
  const char* name() const { return name_m; }

  static bool is_registered(const char* name);
  // Prints "Registered options are:" and every registered name, sorted.
  static void dump();

  // Registered names: heap copies, one per distinct name, in registration order.
  static char** options;
  static int num;

 private:
  const char* name_m;
};

// One entry of the value table.
struct assoc_entry {
  char* name;
  int value;
};

extern assoc_entry* assoc_array;
extern int assoc_top;
extern int assoc_size;

void process_debug_option(const char* name, int value);
// Sets options "kind:name" from a comma-separated list of name or name=value
// fields (values in C notation; a bare name sets 1).
void process_debug_option_list(const char* kind, const char* list);
int pass_debug(const char* name);
int pass_enable(const char* name);
bool pass_disable(const char* name);
assoc_entry* assoc_find(const char* name);
// Adds one to *counter; when the old count was a multiple of 100, (re)allocates
// *array to hold 100 more elements of elsize bytes.
void grow_table(void** array, int* counter, size_t elsize);

namespace KSTR {
// Splits *stringp at the first of the delimiters (the library's own strsep):
// returns the field and moves *stringp past the delimiter, or to null after
// the last field; null once *stringp is null.
char* strsep(char** stringp, const char* delim);
}  // namespace KSTR
