// GrowArray: the engine's growable array.
//
// Used as a plain record: users read and write items[i] and count directly and
// call grow_to(count + 1) (or append) before adding. The first block holds
// first_capacity (512) elements; after that capacity grows in steps of 128, to
// the smallest multiple of the step greater than the count asked for. The block
// never shrinks. Every element of the block is constructed, so elements beyond
// count hold fresh default values.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

#include "runtime/runtime_error.h"

template <typename T>
struct GrowArray {
  T* items = nullptr;             // null while nothing was ever added (or after clear)
  int32_t count = 0;              // elements in use, at 0 .. count - 1
  int32_t capacity = 0;           // elements in the block; 0 while items is null
  int32_t step = 128;             // growth step
  int32_t first_capacity = 512;   // size of the first block

  GrowArray() = default;
  ~GrowArray() { clear(); }

  // Copies are deep (elements by value); moves take the block over.
  GrowArray(const GrowArray& other) : step(other.step), first_capacity(other.first_capacity) {
    copy_from(other);
  }
  GrowArray& operator=(const GrowArray& other) {
    if (this != &other) {
      clear();
      step = other.step;
      first_capacity = other.first_capacity;
      copy_from(other);
    }
    return *this;
  }
  GrowArray(GrowArray&& other) noexcept { take(other); }
  GrowArray& operator=(GrowArray&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }

  // Makes room for n elements: nothing when n < capacity, else a new block of
  // first_capacity (n <= first_capacity) or step * (n / step + 1) elements,
  // into which the first count elements move. A size that cannot be allocated
  // ends the program with runtime error 7 (see allocation_failed).
  void grow_to(int32_t n) {
    if (n < capacity) return;
    const int64_t wanted = block_for(n);
    if (wanted == 0) allocation_failed();
    T* block = new (std::nothrow) T[static_cast<size_t>(wanted)];
    if (block == nullptr) allocation_failed();
    for (int32_t i = 0; i < count; ++i) block[i] = std::move(items[i]);
    delete[] items;
    items = block;
    capacity = static_cast<int32_t>(wanted);
  }

  // Elements of the block grow_to(n) makes when n is not below capacity; 0
  // when it can make none (a step that is not positive, or a block past the
  // int range).
  int64_t block_for(int64_t n) const {
    if (step <= 0) return 0;
    const int64_t wanted = n <= first_capacity ? first_capacity : int64_t{step} * (n / step + 1);
    return wanted > INT32_MAX ? 0 : wanted;
  }

  // grow_to(count + 1), then items[count] = value, then count + 1.
  // A value that lies inside the block itself is copied before the block moves.
  void append(const T& value) {
    if (count + 1 >= capacity && std::less_equal<const T*>()(items, &value) &&
        std::less<const T*>()(&value, items + capacity)) {
      T kept(value);
      grow_to(count + 1);
      items[count] = std::move(kept);
    } else {
      grow_to(count + 1);
      items[count] = value;
    }
    ++count;
  }

  // Destroys every element of the block (last to first) and releases it.
  void clear() {
    delete[] items;
    items = nullptr;
    capacity = 0;
    count = 0;
  }

 private:
  void copy_from(const GrowArray& other) {
    if (other.items == nullptr) return;
    T* block = new (std::nothrow) T[static_cast<size_t>(other.capacity)];
    if (block == nullptr) allocation_failed();
    for (int32_t i = 0; i < other.count; ++i) block[i] = other.items[i];
    items = block;
    count = other.count;
    capacity = other.capacity;
  }
  void take(GrowArray& other) {
    items = other.items;
    count = other.count;
    capacity = other.capacity;
    step = other.step;
    first_capacity = other.first_capacity;
    other.items = nullptr;
    other.count = 0;
    other.capacity = 0;
  }
};
