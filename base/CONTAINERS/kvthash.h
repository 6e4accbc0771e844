#pragma once
// SHASH: hash table from a key (a 32-bit scalar or a pointer) to one data
// pointer per entry. Buckets are SLISTs kept in key order, so a lookup inside a
// bucket is a bisection; equal keys may be added more than once. Bookkeeping
// memory comes from an allocation zone, normally one the table makes and owns.
// Entries come from a process-wide item pool. Keys and data are the caller's.

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"

class SHASH {
 public:
  // The key word is wide enough for a pointer key.
  typedef uintptr_t KEY;

  struct LITEM {
    KEY* keyref;  // points at this item's own key word (or a caller's key)
    void* data;
    KEY key;
  };

  typedef unsigned (*HASH_FUNC)(const KEY* keyref, unsigned nbuckets);
  typedef SLIST::CMP_FUNC CMP_FUNC;  // compares two LITEMs
  typedef SLIST::NODE NODE;

  SHASH(MZONE* zone, HASH_FUNC hash, CMP_FUNC cmp, int nbuckets);
  SHASH(HASH_FUNC hash, CMP_FUNC cmp, int nbuckets);
  virtual ~SHASH();
  SHASH(const SHASH&) = delete;
  SHASH& operator=(const SHASH&) = delete;

  virtual void set_cmp_func(CMP_FUNC f);
  virtual void set_hash_func(HASH_FUNC f);
  virtual void add(const void* key, void* data);
  virtual void add(uint32_t key, void* data);
  virtual void update(NODE* node, void* data);
  virtual void clear();
  virtual void erase(const void* key);
  virtual void erase(uint32_t key);
  virtual void erase(NODE* node);
  virtual LITEM* alloc_list_item();
  virtual NODE* begin() const;
  virtual NODE* end() const;
  virtual NODE* next(const NODE* node) const;
  virtual NODE* prev(const NODE* node) const;
  virtual NODE* find(const void* key);
  virtual NODE* find(uint32_t key);
  virtual NODE* find_first(const void* key);
  virtual NODE* find_first(uint32_t key);
  virtual NODE* find_next(const NODE* node);
  virtual int size() const { return count_m; }
  virtual MZONE* mzone() const { return zone_m; }
  virtual void dump(FILE* fp) const;

  // The entry a node holds, and its data.
  static LITEM* item_of(const NODE* node) { return node ? static_cast<LITEM*>(node->item) : nullptr; }
  static void* data_of(const NODE* node) { return node ? item_of(node)->data : nullptr; }

  static unsigned str_hash(const KEY* keyref, unsigned nbuckets);
  static unsigned ptr_hash(const KEY* keyref, unsigned nbuckets);
  static unsigned UINT32_hash(const KEY* keyref, unsigned nbuckets);
  static int UINT32_cmp(const void* a, const void* b);
  static int str_cmp(const void* a, const void* b);

  static LITEM* free_litem_list;
  static uint32_t litems_allocated();

 private:
  enum { KIND_NONE = 0, KIND_POINTER = 1, KIND_SCALAR = 2 };

  void init_shash(MZONE* zone, HASH_FUNC hash, CMP_FUNC cmp, int nbuckets);
  void make_buckets();
  void drop_buckets();
  void add_key(KEY key, int kind, void* data);
  void check_kind(int kind, const char* where);
  NODE* find_key(KEY key);
  NODE* find_first_key(KEY key);
  void erase_key(KEY key);
  void release_item(LITEM* item);
  unsigned bucket_of(const KEY* keyref) const { return hash_m(keyref, static_cast<unsigned>(nbuckets_m)); }

  SLIST* buckets_m = nullptr;
  CMP_FUNC cmp_m = nullptr;
  HASH_FUNC hash_m = nullptr;
  int32_t count_m = 0;
  int32_t nbuckets_m = 0;
  MZONE* zone_m = nullptr;
  int kind_m = KIND_NONE;
  bool owns_zone_m = false;
};
