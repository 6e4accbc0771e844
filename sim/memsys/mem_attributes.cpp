// Memory attribute ranges: a sorted partition of the address space that says where the loader
// may merge neighbouring sections into one segment.
#include <cstdio>
#include <cstdlib>

#include "sim/memsys/mem_model.h"

// Keeps a linked list of address ranges sorted by address, each node allocated on the heap and
// owned by the list. Adding a range splits the node that contains it, so a list seeded with the
// whole address space stays free of gaps and overlaps. The coverage query relies on that order, as
// it decides on the first node that reaches far enough.
mem_attribute_range* mem_attribute_list;

namespace {

mem_attribute_range* new_range(uint32_t first, uint32_t last, uint32_t attribute,
                               uint32_t mergeable, mem_attribute_range* next) {
  auto* n = static_cast<mem_attribute_range*>(std::malloc(sizeof(mem_attribute_range)));
  if (!n) {
    std::fprintf(stderr, "Internal memory allocation error file: %s\n", __FILE__);
    std::exit(1);
  }
  *n = {first, last, attribute, mergeable, next};
  return n;
}

[[noreturn]] void spans_failure(uint32_t first, uint32_t last, const mem_attribute_range& n) {
  std::fflush(stdout);
  std::fprintf(stderr, "Memory attribute initialization failure: [%08x,%08x] spans [%08x,%08x]\n",
               first, last, n.first, n.last);
  std::exit(1);
}

}  // namespace

void mem_add_attribute_range(uint32_t first, uint32_t last, uint32_t attribute,
                             uint32_t mergeable) {
  mem_attribute_range** link = &mem_attribute_list;
  mem_attribute_range* prev = nullptr;
  for (mem_attribute_range* n = mem_attribute_list; n; prev = n, n = n->next) {
    link = prev ? &prev->next : &mem_attribute_list;
    if (first > n->last) continue;
    // The new range must fit inside one node or in a gap. With nodes [0,FFF] and [1000,1FFF],
    // adding [800,17FF] fails because 17FF lies beyond FFF.
    if (last > n->last || (first < n->first && n->first <= last)) spans_failure(first, last, *n);
    if (last < n->first) {
      *link = new_range(first, last, attribute, mergeable, n);
      return;
    }
    if (first == n->first && last == n->last) {
      // The same range again: it takes the new words (splitting would leave an empty node).
      n->attribute = attribute;
      n->mergeable = mergeable;
    } else if (first == n->first) {
      *link = new_range(first, last, attribute, mergeable, n);
      // Cannot wrap, since last is below n->last here.
      n->first = last + 1;
    } else if (last < n->last) {
      // Splits into three: [1000,1FFF] inside [0,FFFFFFFF] leaves [0,FFF] and [2000,FFFFFFFF]
      // around it. The tail copies n->last and n->next, so it is made before they change.
      mem_attribute_range* tail = new_range(last + 1, n->last, n->attribute, n->mergeable, n->next);
      n->next = new_range(first, last, attribute, mergeable, tail);
      n->last = first - 1;
    } else {
      n->next = new_range(first, last, attribute, mergeable, n->next);
      n->last = first - 1;
    }
    return;
  }
  // Reached when the list is empty or every node lies below the new range.
  mem_attribute_range* node = new_range(first, last, attribute, mergeable, nullptr);
  if (prev)
    prev->next = node;
  else
    mem_attribute_list = node;
}

void mem_clear_attribute_ranges() {
  while (mem_attribute_list) {
    mem_attribute_range* next = mem_attribute_list->next;
    std::free(mem_attribute_list);
    mem_attribute_list = next;
  }
}

uint32_t mem_attribute_covers(uint32_t first1, uint32_t last1, uint32_t first2, uint32_t last2) {
  for (const mem_attribute_range* n = mem_attribute_list; n; n = n->next) {
    if (n->last < last1) continue;
    // Neighbouring mergeable nodes are not joined: with [0,FFF] and [1000,1FFF], the ranges
    // [800,FFF] and [1000,17FF] give 0.
    return (n->first <= first1 && n->first <= first2 && last1 <= n->last && last2 <= n->last &&
            n->mergeable)
               ? 1
               : 0;
  }
  return 0;
}
