#pragma once
// Allocation zones: many small zero-filled blocks carved in order from large
// pools, given back all at once by MZONE::reset or by destroying the zone.
// Every live zone is registered so that zreport can show what zones hold.
// ralloc/rrealloc are allocation calls that stop the program when memory
// runs out instead of returning null.

#include <cstddef>
#include <cstdint>

#include <boost/ptr_container/ptr_list.hpp>

// An object whose life ends with a zone's memory (on reset or destruction).
class DEPENDENT_OBJECT {
 public:
  virtual ~DEPENDENT_OBJECT();
};

struct MZONE_POOL {
  char* mem;         // the pool's memory (zero-filled)
  size_t size;       // bytes in mem
  MZONE_POOL* next;  // the older pool
};

class MZONE {
 public:
  MZONE(unsigned min_alloc, const char* file, int line);
  ~MZONE();
  MZONE(const MZONE&) = delete;
  MZONE& operator=(const MZONE&) = delete;

  // A zero-filled block of at least n bytes (n != 0), 8-byte aligned. Never null.
  void* alloc(size_t n);
  // Empties the zone, keeping (and clearing) its newest pool; deletes dependents.
  void reset();
  void set_min_alloc(unsigned min_alloc) { min_alloc_m = min_alloc; }
  int64_t id() const { return id_m; }
  void dump(bool detail) const;

  // Hands an object to the zone; the zone deletes it on reset or destruction.
  void add_dependent(DEPENDENT_OBJECT* obj);

  unsigned min_alloc() const { return min_alloc_m; }
  size_t avail() const { return avail_m; }
  size_t cur_size() const { return cur_size_m; }
  size_t max_size() const { return max_size_m; }
  const MZONE_POOL* pool() const { return pool_m; }
  int pool_count() const;
  const char* file() const { return file_m; }
  int line() const { return line_m; }

  // 64-bit: zone numbers keep rising however many zones a long run creates.
  static int64_t next_id;

 private:
  unsigned min_alloc_m;
  size_t avail_m = 0;
  MZONE_POOL* pool_m = nullptr;
  size_t cur_size_m = 0;
  size_t max_size_m = 0;
  int64_t id_m;
  const char* file_m;
  int line_m;
  boost::ptr_list<DEPENDENT_OBJECT> dependents_m;
};

// Process-wide zone registry and counters.
extern MZONE** zonelist;
extern int zl_avail;
extern size_t cur_alloced;
extern size_t max_alloced;

void* ralloc(size_t size);
void* rrealloc(void* ptr, size_t size);

// Size text of a byte count ("999", "1K", "12M"); one static buffer, overwritten
// by each call.
const char* zsize_text(size_t count);
void zdump_zones(bool detail);
void zreport();

// Allocation from a zone. There is no matching delete: the memory comes back
// with the zone's reset or destruction.
void* operator new(size_t size, MZONE* zone);
void* operator new[](size_t size, MZONE* zone);
