#pragma once
// SLIST: doubly linked list of untyped item pointers in caller-controlled
// order. With a compare function the list can be sorted and searched: lookups
// bisect a table of the nodes in compare order, built lazily and kept valid
// until an operation disturbs the order. Nodes come from a process-wide pool;
// the sorted table lives in an allocation zone (the list makes one on first use
// unless it was given one). The list never owns its items.

#include <cstdint>
#include <cstdio>

#include "base/ZALLOC/zalloc.h"

// Makes zones that remember which code created them.
class mz_factory {
 public:
  mz_factory(const char* file, int line) : file_m(file), line_m(line) {}
  MZONE* operator()(unsigned min_alloc) const { return new MZONE(min_alloc, file_m, line_m); }

 private:
  const char* file_m;
  int line_m;
};

class SLIST {
 public:
  typedef int (*CMP_FUNC)(const void* a, const void* b);

  class NODE {
   public:
    void* item;
    NODE* next;
    NODE* prev;
    SLIST* list;
    uint32_t index;  // link position when the sorted table was last built
    SLIST* mylist() const { return list; }
  };

  explicit SLIST(MZONE* zone = nullptr);
  virtual ~SLIST();
  SLIST(const SLIST&) = delete;
  SLIST& operator=(const SLIST&) = delete;

  virtual void set_cmp_func(CMP_FUNC f);
  virtual void set_find_cmp_func(CMP_FUNC f);
  virtual void set_mzone(MZONE* zone);
  virtual bool is_cmp_func(CMP_FUNC f) const { return cmp_m == f; }
  virtual void premerge(const SLIST* other);
  virtual void merge(const SLIST* other);
  virtual NODE* prepend(void* item);
  virtual NODE* append(void* item);
  virtual void insert(void* item, NODE* before);
  virtual void insert_sorted(void* item);
  virtual void move_node(NODE* node, NODE* before);
  virtual void swap_nodes(NODE* a, NODE* b);
  virtual void* remove_first();
  virtual void* remove_last();
  virtual void sort(bool force = false);
  virtual void clear();
  virtual void erase(void* item);
  virtual void erase(NODE* node);
  virtual void purge();
  virtual void uniq();
  virtual void copy(const SLIST* other);
  virtual void set_node_modified(NODE* node);
  virtual void link_node(NODE* node, NODE* before);
  virtual void unlink_node(NODE* node);
  virtual void erase_node(NODE* node);
  virtual void build_sorted_table();
  virtual void clear_sorted_table();
  virtual void grow_sorted_table(int32_t n);
  virtual void qsort(NODE** table, int32_t n);
  virtual int stable_itemcmp(const NODE* a, const NODE* b);
  virtual bool find_index(const void* item, int32_t& index, CMP_FUNC f);
  virtual void adjust_mempoolsz();
  virtual NODE* alloc_node(void* item);
  virtual NODE* begin() const { return head_m; }
  virtual NODE* end() const { return tail_m; }
  virtual NODE* next(const NODE* n) const { return n->next; }
  virtual NODE* prev(const NODE* n) const { return n->prev; }
  virtual uint32_t size() const { return count_m; }
  virtual bool is_empty() const { return count_m == 0; }
  virtual NODE* find_first(const void* item);
  virtual NODE* find_next(const NODE* node);
  virtual NODE* find_insert_succ(const void* item);
  virtual NODE* find_insert_pred(const void* item);
  virtual NODE* find(const void* item);
  virtual MZONE* mzone();
  virtual void dump(FILE* fp) const;

  NODE* add(void* item) { return append(item); }
  static int ptr_cmp(const void* a, const void* b);

  // Inspection, mainly for tests.
  bool is_sorted() const { return sorted_m; }
  bool table_valid() const { return table_valid_m; }
  int32_t table_capacity() const { return table_cap_m; }
  bool owns_zone() const { return owns_zone_m; }
  static uint32_t nodes_allocated();

  static NODE* free_node_list;

 private:
  void release_node(NODE* node);

  NODE* head_m = nullptr;
  NODE* tail_m = nullptr;
  NODE** table_m = nullptr;
  MZONE* zone_m;
  CMP_FUNC cmp_m = nullptr;
  CMP_FUNC find_cmp_m = nullptr;
  uint32_t count_m = 0;
  int32_t table_cap_m = 0;
  bool sorted_m = true;
  bool table_valid_m = false;
  bool owns_zone_m = false;
};
