/*
 * Hands out zeroed memory from zones, each a linked list of pools with the newest first. alloc
 * cuts blocks from the front of the newest pool only; avail_m counts its uncut tail, so the next
 * block starts at size minus avail_m. Fresh pools are zeroed by ralloc, and reset clears the used
 * part of the pool it keeps, which is why alloc does no clearing. Constructor and destructor
 * maintain the registry that zreport and zdump_zones walk.
 */
#include "base/ZALLOC/zalloc.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

MZONE** zonelist = nullptr;
int zl_avail = 0;
size_t cur_alloced = 0;
size_t max_alloced = 0;
int64_t MZONE::next_id = 0;

namespace {

// Guards against programming errors in callers; active in every build.
void zone_assert(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ZALLOC/zalloc: assertion failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
  }
}

[[noreturn]] void out_of_memory() {
  std::fputs("OUT OF MEMORY - APPLICATION ABORTED\n", stderr);
  std::exit(1);
}

void register_zone(MZONE* zone) {
  // The array has room up to the next multiple of 64, so a count of 64 means it is full and the
  // next zone moves it to one of 128.
  if (zl_avail % 64 == 0) {
    MZONE** grown = new MZONE*[zl_avail + 64];
    if (zl_avail) std::memcpy(grown, zonelist, zl_avail * sizeof(MZONE*));
    delete[] zonelist;
    zonelist = grown;
  }
  zonelist[zl_avail++] = zone;
}

void unregister_zone(MZONE* zone) {
  for (int i = 0; i < zl_avail; ++i) {
    if (zonelist[i] == zone) {
      // The last entry fills the gap, so the registry does not keep the order of creation.
      zonelist[i] = zonelist[zl_avail - 1];
      --zl_avail;
      return;
    }
  }
}

void add_alloced(size_t n) {
  cur_alloced += n;
  if (cur_alloced > max_alloced) max_alloced = cur_alloced;
}

// Addresses are shown as 0x and the hex digits of the pointer.
uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

DEPENDENT_OBJECT::~DEPENDENT_OBJECT() {}

void* ralloc(size_t size) {
  zone_assert(size != 0, "size != 0");
  void* p = std::calloc(1, size);
  if (!p) out_of_memory();
  return p;
}

// A null ptr gives a zeroed block as ralloc does, but bytes gained by growing an existing block
// are not cleared.
void* rrealloc(void* ptr, size_t size) {
  if (!ptr) return ralloc(size);
  zone_assert(size != 0, "size != 0");
  void* p = std::realloc(ptr, size);
  if (!p) out_of_memory();
  return p;
}

MZONE::MZONE(unsigned min_alloc, const char* file, int line)
    : min_alloc_m(min_alloc), id_m(next_id++), file_m(file), line_m(line) {
  register_zone(this);
}

MZONE::~MZONE() {
  // Dependents are deleted while the pools still exist, so their destructors can still read zone
  // memory.
  dependents_m.clear();
  while (pool_m) {
    MZONE_POOL* next = pool_m->next;
    cur_alloced -= pool_m->size;
    std::free(pool_m->mem);
    std::free(pool_m);
    pool_m = next;
  }
  unregister_zone(this);
}

void* MZONE::alloc(size_t n) {
  zone_assert(n != 0, "size != 0");
  // avail_m starts at 0, so the first request makes a pool before pool_m is read. When a new pool
  // is made, the rest of the older one goes unused.
  if (avail_m < n) {
    size_t size = n > min_alloc_m ? n : min_alloc_m;
    MZONE_POOL* p = static_cast<MZONE_POOL*>(ralloc(sizeof(MZONE_POOL)));
    p->mem = static_cast<char*>(ralloc(size));
    p->size = size;
    p->next = pool_m;
    pool_m = p;
    avail_m = size;
    add_alloced(size);
  }
  char* block = pool_m->mem + (pool_m->size - avail_m);
  // Unused pool memory must be zero; a set byte here shows that something wrote beyond its own
  // block.
  zone_assert(*block == 0, "(* (char *) retptr) == 0");
  // Steps keep offsets at multiples of 8: a request of 10 takes 16 bytes, one of 16 takes 24. A
  // remainder of 7 or less is given up, since the rounded step could exceed it and wrap the
  // unsigned count.
  if (avail_m - n <= 7)
    avail_m = 0;
  else
    avail_m -= (n & ~static_cast<size_t>(7)) + 8;
  cur_size_m += n;
  if (cur_size_m > max_size_m) max_size_m = cur_size_m;
  return block;
}

void MZONE::reset() {
  dependents_m.clear();
  if (!pool_m) return;
  MZONE_POOL* old = pool_m->next;
  while (old) {
    MZONE_POOL* next = old->next;
    cur_alloced -= old->size;
    std::free(old->mem);
    std::free(old);
    old = next;
  }
  // Bytes beyond the used part were never handed out and are still zero. max_size_m is kept as the
  // peak over all resets.
  std::memset(pool_m->mem, 0, pool_m->size - avail_m);
  avail_m = pool_m->size;
  pool_m->next = nullptr;
  cur_size_m = 0;
}

void MZONE::add_dependent(DEPENDENT_OBJECT* obj) {
  if (obj) dependents_m.push_back(obj);
}

int MZONE::pool_count() const {
  int n = 0;
  for (const MZONE_POOL* p = pool_m; p; p = p->next) ++n;
  return n;
}

void MZONE::dump(bool detail) const {
  // Skips zones that never served a request; a zone emptied by reset still appears.
  if (max_size_m == 0) return;
  std::printf("--> Zone 0x%" PRIxPTR "\n", addr(this));
  std::printf("size   :  %s bytes\n", zsize_text(cur_size_m));
  std::printf("# pools:  %d\n", pool_count());
  if (line_m != 0) std::printf("created:  %s : %d\n", file_m ? file_m : "", line_m);
  if (!detail) return;
  std::printf("       size:      %u\n", min_alloc_m);
  std::printf("       avail:     %zu\n", avail_m);
  std::printf("       pool:    0x%" PRIxPTR "\n", addr(pool_m));
  std::printf("       cur_size:  %zu\n", cur_size_m);
  std::printf("       max_size:  %zu\n", max_size_m);
  for (const MZONE_POOL* p = pool_m; p; p = p->next) {
    std::printf("...       size:  %zu\n", p->size);
    std::printf("          pool:0x%" PRIxPTR "\n", addr(p->mem));
    std::printf("          next:0x%" PRIxPTR "\n", addr(p->next));
  }
}

// Units are decimal and cut off, not rounded: 1999 gives "1K" and 999999 gives "999K".
const char* zsize_text(size_t count) {
  static char buf[32];
  if (count > 999999)
    std::snprintf(buf, sizeof buf, "%zuM", count / 1000000);
  else if (count > 999)
    std::snprintf(buf, sizeof buf, "%zuK", count / 1000);
  else
    std::snprintf(buf, sizeof buf, "%zu", count);
  return buf;
}

void zdump_zones(bool detail) {
  for (int i = 0; i < zl_avail; ++i) zonelist[i]->dump(detail);
}

void zreport() {
  std::printf("\nMemory zone usage\n-----------------\n");
  std::printf("Maximum allocated  :  %s bytes\n", zsize_text(max_alloced));
  std::printf("Currently allocated:  %s bytes\n\n", zsize_text(cur_alloced));
  zdump_zones(false);
}

// A size of zero becomes 1 because alloc stops the program on zero.
void* operator new(size_t size, MZONE* zone) { return zone->alloc(size ? size : 1); }
void* operator new[](size_t size, MZONE* zone) { return zone->alloc(size ? size : 1); }
