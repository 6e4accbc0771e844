#pragma once
// OALLOC<T>: per-type pool allocator used as a base class.
//
//   class FOO : public OALLOC<FOO> { ... };
//
// gives FOO a class-specific operator new/delete that carve FOO-sized objects
// out of large blocks and keep released objects on a LIFO free list. Blocks are
// never returned to the heap. Objects of other sizes (classes derived from T
// allocated through T's operator) go to the global heap.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "base/CONTAINERS/pool_blocks.h"

template <class T>
class OALLOC {
 public:
  OALLOC() {}

  static void* operator new(size_t size) {
    if (oa_disabled_m || size != sizeof(T)) return ::operator new(size);
    static_assert(sizeof(T) >= sizeof(void*), "pooled objects must hold a pointer");
    ++total_alloc_cnt_m;
    ++curr_alloc_cnt_m;
    if (oa_stats_m) oa_print_stats();
    if (oa_free_list_m) {
      void* obj = oa_free_list_m;
      oa_free_list_m = *static_cast<void**>(obj);
      return obj;
    }
    size_t n;
    if (mempool_sz_m <= 0xFFFFFF)
      n = static_cast<size_t>(curr_alloc_cnt_m);
    else
      n = 0x1000000 / sizeof(T);
    if (n < 32) n = 32;
    char* block = static_cast<char*>(::operator new(n * sizeof(T)));
    keep_pool_block(block);
    mempool_sz_m += n * sizeof(T);
    // Objects 1 .. n-1 go onto the free list in address order.
    void* next = nullptr;
    for (size_t i = n - 1; i >= 1; --i) {
      void* obj = block + i * sizeof(T);
      *static_cast<void**>(obj) = next;
      next = obj;
    }
    oa_free_list_m = next;
    return block;
  }

  static void operator delete(void* p, size_t size) {
    if (!p) return;
    if (oa_disabled_m || size != sizeof(T)) {
      ::operator delete(p);
      return;
    }
    *static_cast<void**>(p) = oa_free_list_m;
    oa_free_list_m = p;
    --curr_alloc_cnt_m;
    if (oa_stats_m) oa_print_stats();
  }

  static void oa_print_stats() {
    std::fprintf(stderr, "%s:%10ld:%10ld:%10ld\n", oa_name_m ? oa_name_m : "(unnamed pool)",
                 static_cast<long>(curr_alloc_cnt_m), static_cast<long>(total_alloc_cnt_m),
                 static_cast<long>(mempool_sz_m));
  }

  static inline const char* oa_name_m = nullptr;
  static inline bool oa_stats_m = false;
  static inline bool oa_disabled_m = false;
  static inline void* oa_free_list_m = nullptr;
  // 64-bit counts: a long run makes more than 2^31 allocations of one type.
  static inline int64_t total_alloc_cnt_m = 0;
  static inline int64_t curr_alloc_cnt_m = 0;
  // Bytes taken from the heap for blocks. Kept in a size_t so that pools past
  // 4 GiB do not wrap and fall back to geometric growth.
  static inline size_t mempool_sz_m = 0;
};
