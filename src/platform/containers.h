// The growable containers: GrowArray of plain elements and TextList, a list of
// 8-bit strings stored back to back, some with a UTF-16 twin.
//
// Capacity grows to capacity + capacity / 4 + 32 (at least what is needed), which
// keeps small appends cheap without over-allocating small arrays. A failed
// enlargement ends the run with "Not enough memory" (exit code 8); no container
// reports a memory failure to its caller.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/base.h"
#include "platform/error.h"

template <typename T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>, "GrowArray holds plain elements");

 public:
  GrowArray() = default;
  explicit GrowArray(int n) {
    if (n > 0) {
      data_ = static_cast<T*>(malloc(size_t(n) * sizeof(T)));
      if (data_ == nullptr) ReportOutOfMemory();
      size_ = capacity_ = n;
    }
  }
  ~GrowArray() { free(data_); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  void Grow(int n) {
    int need = size_ + n;
    if (capacity_ < need) {
      int cap = capacity_ + capacity_ / 4 + 32;
      if (cap < need) cap = need;
      T* p = static_cast<T*>(realloc(data_, size_t(cap) * sizeof(T)));
      if (p == nullptr) ReportOutOfMemory();
      data_ = p;
      capacity_ = cap;
    }
    size_ = need;
  }
  void SetSize(int n) {
    if (capacity_ < n) Grow(n - size_);
    else size_ = n;
  }
  void Append(const T& v) {
    Grow(1);
    data_[size_ - 1] = v;
  }
  void Append(const T* v, int n) {
    int at = size_;
    Grow(n);
    if (n > 0) memcpy(data_ + at, v, size_t(n) * sizeof(T));
  }
  void CopyFrom(const GrowArray& other) {
    Clear();
    SetSize(other.size_);
    if (size_ > 0) memcpy(data_, other.data_, size_t(size_) * sizeof(T));
  }
  void Clear() {
    free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  int Size() const { return size_; }
  int Capacity() const { return capacity_; }
  T& operator[](int i) { return data_[i]; }
  const T& operator[](int i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

class TextList {
 public:
  TextList() { Clear(); }

  // Appends a string (and its twin when one is given and not empty); returns the
  // string's byte offset.
  int Add(const char* text, const char16* twin = nullptr);
  void Rewind() { readPos_ = twinPos_ = ownerPos_ = 0; }
  // The next string and its twin (none when it has none); false at the end.
  bool GetNext(const char** text, const char16** twin);
  // Bounded copies of the next string and, when wide is given, of its twin or "".
  bool GetNext(char* text, char16* wide, int size);
  void Clear();
  int Count() const { return count_; }

 private:
  GrowArray<char> text_;
  GrowArray<char16> twins_;
  GrowArray<int32_t> owners_;
  int readPos_ = 0, twinPos_ = 0, ownerPos_ = 0, count_ = 0;
};
