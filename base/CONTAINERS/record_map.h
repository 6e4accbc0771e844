#pragma once
// RECORD_MAP<T>: index-to-record table. Indexing beyond the end grows the
// table (new elements are value-initialised: null pointers, zero integers),
// so tables read from files can be filled by index in any order. The table
// never owns what its pointer elements point at.

#include <cstddef>
#include <stdexcept>
#include <vector>

template <class T>
class RECORD_MAP : public std::vector<T> {
 public:
  RECORD_MAP() = default;

  void set_min_size(size_t n) {
    if (this->std::vector<T>::size() < n) this->std::vector<T>::resize(n);
  }
  void set_size(size_t n) { this->std::vector<T>::resize(n); }

  // No table reaches the largest index (i + 1 would wrap to 0 and leave the
  // table as it is): such an index fails as any other that is too large.
  T& operator[](size_t i) {
    if (i >= this->std::vector<T>::max_size()) throw std::length_error("RECORD_MAP: index beyond any table");
    set_min_size(i + 1);
    return this->std::vector<T>::operator[](i);
  }
  // A const table cannot grow: an index beyond the end reads as null/0.
  T operator[](size_t i) const {
    return i < this->std::vector<T>::size() ? this->std::vector<T>::operator[](i) : T();
  }
};
