/*
 * Keeps two separate tables: the registered option names, and a name-to-value table searched by
 * binary search. A register_option object stores only its name, so reading or assigning it goes
 * through the value table at that moment. Comma-separated lists are split into fields, and each is
 * stored as "kind:name", the key form that the pass_ lookups rebuild. Registering a name gives it
 * no value, and a value can be set for a name that was never registered.
 */
#include "base/DEBUG/debug_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ZALLOC/zalloc.h"

// Zero-initialised before any constructor runs, so registration works
// whatever the order in which modules construct their objects.
char** register_option::options = nullptr;
int register_option::num = 0;

assoc_entry* assoc_array = nullptr;
int assoc_top = 0;
// Counter advanced by grow_table, not the allocated capacity: it rises by one per new entry, while
// the storage grows by 100 entries at a time.
int assoc_size = 0;

namespace {

char* copy_text(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(ralloc(n));
  std::memcpy(p, s, n);
  return p;
}

// Serves both the sort and the binary search, which must agree on the order.
int entry_cmp(const void* a, const void* b) {
  return std::strcmp(static_cast<const assoc_entry*>(a)->name, static_cast<const assoc_entry*>(b)->name);
}

int name_cmp(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// Composed names are built in a string, so a long kind or name is never cut.
std::string compose(const char* kind, const char* name) {
  std::string s = kind;
  s += name ? name : "";
  return s;
}

}  // namespace

// Duplicate names share one stored copy. name_m points at the text rather than at a slot of
// options, so it survives the array being reallocated here or sorted by dump.
register_option::register_option(const char* name) {
  if (!name) name = "";
  for (int i = 0; i < num; ++i) {
    if (std::strcmp(options[i], name) == 0) {
      name_m = options[i];
      return;
    }
  }
  options = static_cast<char**>(rrealloc(options, static_cast<size_t>(num + 1) * sizeof(char*)));
  options[num] = copy_text(name);
  name_m = options[num];
  ++num;
}

register_option& register_option::operator=(int value) {
  process_debug_option(name_m, value);
  return *this;
}

register_option::operator bool() const {
  const assoc_entry* e = assoc_find(name_m);
  return e && e->value != 0;
}

// A name with no entry reads as 0, the same as one explicitly set to 0.
register_option::operator int() const {
  const assoc_entry* e = assoc_find(name_m);
  return e ? e->value : 0;
}

bool register_option::is_registered(const char* name) {
  if (!name) return false;
  for (int i = 0; i < num; ++i)
    if (std::strcmp(options[i], name) == 0) return true;
  return false;
}

void register_option::dump() {
  std::puts("Registered options are:");
  if (num > 1) std::qsort(options, static_cast<size_t>(num), sizeof(char*), name_cmp);
  for (int i = 0; i < num; ++i) std::printf("--%s\n", options[i]);
}

// Reallocates only when the old count is a multiple of 100: count 0 makes room for 100 elements,
// count 100 for 200. The counter must therefore advance by exactly one per added element.
void grow_table(void** array, int* counter, size_t elsize) {
  int c = (*counter)++;
  if (c % 100 != 0) return;
  size_t bytes = static_cast<size_t>(c + 100) * elsize;
  *array = *array ? rrealloc(*array, bytes) : ralloc(bytes);
}

assoc_entry* assoc_find(const char* name) {
  if (!assoc_array || !name) return nullptr;
  assoc_entry key = {const_cast<char*>(name), 0};
  return static_cast<assoc_entry*>(
      std::bsearch(&key, assoc_array, static_cast<size_t>(assoc_top), sizeof(assoc_entry), entry_cmp));
}

void process_debug_option(const char* name, int value) {
  if (!name) return;
  if (assoc_entry* e = assoc_find(name)) {
    e->value = value;
    return;
  }
  if (assoc_top >= assoc_size) {
    void* array = assoc_array;
    grow_table(&array, &assoc_size, sizeof(assoc_entry));
    assoc_array = static_cast<assoc_entry*>(array);
  }
  assoc_array[assoc_top].name = copy_text(name);
  assoc_array[assoc_top].value = value;
  ++assoc_top;
  // Restores the order assoc_find relies on. Entries move here, so a pointer from an earlier
  // assoc_find must not be kept across an insertion.
  std::qsort(assoc_array, static_cast<size_t>(assoc_top), sizeof(assoc_entry), entry_cmp);
}

int pass_debug(const char* name) {
  const assoc_entry* e = assoc_find(compose("debug:", name).c_str());
  return e ? e->value : 0;
}

int pass_enable(const char* name) {
  const assoc_entry* e = assoc_find(compose("enable:", name).c_str());
  return e ? e->value : 0;
}

bool pass_disable(const char* name) {
  const assoc_entry* e = assoc_find(compose("disable:", name).c_str());
  return e && e->value != 0;
}

// With kind "debug", the list "a=3,b" sets "debug:a" to 3 and "debug:b" to 1. An empty field sets
// the bare "debug:" to 1.
void process_debug_option_list(const char* kind, const char* list) {
  if (!list) return;
  std::string prefix = compose(kind ? kind : "", ":");
  char* copy = copy_text(list);
  char* rest = copy;
  while (char* field = KSTR::strsep(&rest, ",")) {
    int value = 1;
    if (char* eq = std::strchr(field, '=')) {
      *eq = '\0';
      // Base 0 accepts hex and octal, so "0x10" gives 16 and "010" gives 8; text without a leading
      // number gives 0.
      value = static_cast<int>(std::strtol(eq + 1, nullptr, 0));
    }
    process_debug_option((prefix + field).c_str(), value);
  }
  std::free(copy);
}

// Cuts the caller's buffer in place, so it must be writable. Adjacent delimiters yield empty
// fields, and the last field leaves *stringp null, which ends the next call.
char* KSTR::strsep(char** stringp, const char* delim) {
  if (!stringp || !*stringp) return nullptr;
  char* s = *stringp;
  char* d = std::strpbrk(s, delim);
  if (d) {
    *d = '\0';
    *stringp = d + 1;
  } else {
    *stringp = nullptr;
  }
  return s;
}
