// The BASIC arrays: up to four dimensions of Numbers, strings or fixed-size
// records.
//
// A DIM gives an array its shape and clears it; every element access checks
// each index and ends the program with runtime error 9 when one is out of
// range. Element [i0][i1][i2][i3] lies at slot
// i0 + i1 * stride1 + i2 * stride2 + i3 * stride3. A dimension whose stored
// size is 0 (not used, or declared between 0 and 1) only takes index 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "runtime/basic_string.h"
#include "runtime/number.h"
#include "runtime/runtime_error.h"

// The shape a DIM asks for, worked out by the shape rule.
struct ArrayShape {
  bool empty;         // r0 < 1: the storage is always replaced
  int32_t size[4];    // stored sizes (truncated; a negative size stays negative)
  int32_t dims;       // dimensions in use, 0 to 4
  int32_t strides[3]; // size0, size0 * size1, size0 * size1 * size2
  int64_t count;      // element count: int(r0 * m1 * m2 * m3)
};

// The shape rule for requested sizes r[0..3]. A NaN size counts as 0. An
// element count or a slot count beyond the int range, or a block whose byte
// size would not fit in memory, ends the program with runtime error 7.
ArrayShape array_shape(const Number r[4]);

// Slots for count elements in steps of granule: (count div granule + 1) * granule.
// Ends the program with runtime error 7 when the block of element_size bytes
// per slot cannot be sized.
int32_t array_slots(int64_t count, int32_t granule, size_t element_size);

// Calls visit(j, k, l) for every index combination of the dimensions 2 to 4
// with the extents n1, n2, n3: an extent of 0 contributes index 0 only, a
// negative one contributes nothing (and so nothing below it).
template <typename Visit>
void visit_inner_indexes(int32_t n1, int32_t n2, int32_t n3, Visit visit) {
  if (n1 < 0) return;
  for (int32_t j = 0; j < (n1 == 0 ? 1 : n1); ++j) {
    if (n2 < 0) continue;
    for (int32_t k = 0; k < (n2 == 0 ? 1 : n2); ++k) {
      if (n3 < 0) continue;
      for (int32_t l = 0; l < (n3 == 0 ? 1 : n3); ++l) visit(j, k, l);
    }
  }
}

// The index checks shared by the three array kinds: the slot of element
// [i0][i1][i2][i3], or runtime error 9 and the end of the program.
template <typename Array>
int64_t checked_slot(const Array& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  if (a.data == nullptr || i0 < 0 || i1 < 0 || i2 < 0 || i3 < 0 || i0 >= a.size[0])
    raise_runtime_error(kErrorArrayIndex);
  const int32_t inner[3] = {i1, i2, i3};
  for (int k = 1; k <= 3; ++k) {
    const int32_t index = inner[k - 1];
    if (a.size[k] == 0 ? index != 0 : index >= a.size[k]) raise_runtime_error(kErrorArrayIndex);
  }
  return static_cast<int64_t>(i0) + static_cast<int64_t>(i1) * a.stride1 +
         static_cast<int64_t>(i2) * a.stride2 + static_cast<int64_t>(i3) * a.stride3;
}

// Copies the shape's sizes, dims and strides into an array.
template <typename Array>
void apply_shape(Array& a, const ArrayShape& shape) {
  for (int k = 0; k < 4; ++k) a.size[k] = shape.size[k];
  a.dims = shape.dims;
  a.stride1 = shape.strides[0];
  a.stride2 = shape.strides[1];
  a.stride3 = shape.strides[2];
}

// Re-DIM's copy: every element of a that lies inside both its shape and the
// requested sizes r goes to the same place in fresh, through the index checks.
// The extent kept in dimension d is c_d = int(the smaller of r_d and size_d).
template <typename Array>
void copy_common_elements(Array& a, Array& fresh, const Number r[4]) {
  if (a.dims <= 0) return;
  int32_t c[4];
  for (int d = 0; d < 4; ++d) {
    const Number wanted = r[d] != r[d] ? 0.0 : r[d];
    const Number old = a.size[d];
    c[d] = number_to_int(wanted < old ? wanted : old);
  }
  for (int32_t i = 0; i < c[0]; ++i) {
    visit_inner_indexes(c[1], c[2], c[3], [&](int32_t j, int32_t k, int32_t l) {
      *fresh.element_at(i, j, k, l) = *a.element_at(i, j, k, l);
    });
  }
}

// a releases its storage and takes over fresh's storage and fields; fresh is
// left without storage.
template <typename Array>
void take_over_storage(Array& a, Array& fresh) {
  a.release_storage();
  a.data = fresh.data;
  for (int k = 0; k < 4; ++k) a.size[k] = fresh.size[k];
  a.dims = fresh.dims;
  a.stride1 = fresh.stride1;
  a.stride2 = fresh.stride2;
  a.stride3 = fresh.stride3;
  a.capacity = fresh.capacity;
  fresh.data = nullptr;
}

// ---------------------------------------------------------------------------

struct NumberArray {
  Number* data;             // inline_items while capacity <= 16, else a heap block
  Number inline_items[16];
  int32_t stride1;
  int32_t stride2;
  int32_t stride3;
  int32_t size[4];
  int32_t dims;
  int32_t capacity;

  NumberArray();
  NumberArray(const NumberArray& other);
  NumberArray& operator=(const NumberArray& other);
  ~NumberArray();

  // The element after the index checks (runtime error 9 on failure).
  Number* element_at(int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0);
  // Takes the other's shape (by DIM) and a copy of its elements.
  void assign(const NumberArray& other);
  // size[d] for int(d) from 0 to 3, else 0.
  Number dimension_size(Number d) const;

  bool uses_inline() const { return data == inline_items; }
  void release_storage();
};

// Routine that copies one element onto another.
using ElementCopy = void (*)(Number* destination, const Number* source);

void dim_number_array(NumberArray& a, Number r0, Number r1, Number r2, Number r3);
void redim_number_array(NumberArray& a, Number r0, Number r1, Number r2, Number r3);
void copy_number_element(Number* destination, const Number* source);
// Copies element [src][j][k][l] onto [dst][j][k][l] for every j, k, l.
void copy_array_element(NumberArray& a, int32_t dst, int32_t src, ElementCopy copy);
// Removes element i of the first dimension (runtime error 8 outside 0..size0 - 1).
void delete_array_element(NumberArray& a, int32_t i);
// One dimension of count elements holding values[0..count - 1].
void dim_number_array_list(NumberArray& a, int32_t count, const Number* values);

// ---------------------------------------------------------------------------

struct StringArray {
  BasicString* data;        // heap block of capacity strings; null before the first DIM
  int32_t stride1;
  int32_t stride2;
  int32_t stride3;
  int32_t size[4];
  int32_t dims;
  int32_t capacity;

  StringArray();
  StringArray(const StringArray&) = delete;
  StringArray& operator=(const StringArray&) = delete;
  ~StringArray();

  // The element after the index checks (runtime error 9 on failure).
  BasicString* element_at(int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0);
  void release_storage();
};

void dim_string_array(StringArray& a, Number r0, Number r1, Number r2, Number r3);

// ---------------------------------------------------------------------------

// An array of plain records (a fixed-size type of Numbers and other plain
// fields, such as the game's card record). New records are all zero bytes.
template <typename Record>
struct RecordArray {
  static_assert(std::is_trivially_copyable<Record>::value, "records are plain data");

  Record* data = nullptr;   // heap block of capacity records; null before the first DIM
  int32_t stride1 = 0;
  int32_t stride2 = 0;
  int32_t stride3 = 0;
  int32_t size[4] = {0, 0, 0, 0};
  int32_t dims = 0;
  int32_t capacity = 0;

  RecordArray() = default;
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;
  ~RecordArray() { release_storage(); }

  Record* element_at(int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0) {
    return data + checked_slot(*this, i0, i1, i2, i3);
  }
  void release_storage() {
    delete[] data;
    data = nullptr;
  }
};

template <typename Record>
void dim_record_array(RecordArray<Record>& a, Number r0, Number r1, Number r2, Number r3) {
  const Number r[4] = {r0, r1, r2, r3};
  const ArrayShape shape = array_shape(r);
  const int32_t slots = array_slots(shape.count, 64, sizeof(Record));
  if (shape.empty || slots > a.capacity) {
    a.release_storage();
    a.capacity = slots;
    a.data = new (std::nothrow) Record[static_cast<size_t>(slots)];
  }
  if (a.data == nullptr) raise_runtime_error(kErrorAllocation);
  std::memset(static_cast<void*>(a.data), 0, sizeof(Record) * static_cast<size_t>(slots));
  apply_shape(a, shape);
}

// New shape, keeping the records inside both the old and the new shape.
template <typename Record>
void redim_record_array(RecordArray<Record>& a, Number r0, Number r1, Number r2, Number r3) {
  const Number r[4] = {r0, r1, r2, r3};
  RecordArray<Record> fresh;
  dim_record_array(fresh, r0, r1, r2, r3);
  copy_common_elements(a, fresh, r);
  take_over_storage(a, fresh);
}
