// NumberArray: DIM, element access, re-DIM, copy, element removal, list fill.
#include <cstring>
#include <new>

#include "runtime/arrays.h"

// Holds a number array's storage and the operations that resize, copy and shrink it. Sizes are
// first turned into a shape by dim_number_array, which picks inline or heap storage, zeroes it and
// lets apply_shape record the result. Assignment and list fill run that DIM and then copy values
// in, while re-DIM builds a second array and takes over its contents, and deletion shifts elements
// down before a re-DIM.
NumberArray::NumberArray()
    : data(nullptr), inline_items(), stride1(0), stride2(0), stride3(0), size(), dims(0),
      capacity(0) {}

NumberArray::NumberArray(const NumberArray& other) : NumberArray() { assign(other); }

NumberArray& NumberArray::operator=(const NumberArray& other) {
  assign(other);
  return *this;
}

NumberArray::~NumberArray() { release_storage(); }

void NumberArray::release_storage() {
  if (data != inline_items) delete[] data;
  data = nullptr;
}

Number* NumberArray::element_at(int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  return data + checked_slot(*this, i0, i1, i2, i3);
}

void NumberArray::assign(const NumberArray& other) {
  // Assigning an array to itself keeps it (the DIM below would clear the source).
  if (&other == this) return;
  dim_number_array(*this, other.size[0], other.size[1], other.size[2], other.size[3]);
  Number count = size[0];
  // An unused dimension has size 0 and counts as one here: sizes 3, 4, 0, 0 give 12 numbers.
  for (int k = 1; k < 4; ++k) count *= size[k] < 1 ? 1 : size[k];
  const int32_t c = number_to_int(count);
  if (c > 0) std::memcpy(data, other.data, sizeof(Number) * static_cast<size_t>(c));
}

Number NumberArray::dimension_size(Number d) const {
  const int32_t k = number_to_int(d);
  return k >= 0 && k <= 3 ? size[k] : 0;
}

void dim_number_array(NumberArray& a, Number r0, Number r1, Number r2, Number r3) {
  const Number r[4] = {r0, r1, r2, r3};
  const ArrayShape shape = array_shape(r);
  // Rounds up past the count to a multiple of 8: 10 elements take 16 slots and stay inline, 16
  // take 24 and go to the heap.
  const int32_t slots = array_slots(shape.count, 8, sizeof(Number));
  if (shape.empty || slots > a.capacity) {
    a.release_storage();
    a.capacity = slots;
    a.data = slots <= 16 ? a.inline_items : new (std::nothrow) Number[static_cast<size_t>(slots)];
  }
  if (a.data == nullptr) raise_runtime_error(kErrorAllocation);
  std::memset(a.data, 0, sizeof(Number) * static_cast<size_t>(a.capacity));
  apply_shape(a, shape);
}

void redim_number_array(NumberArray& a, Number r0, Number r1, Number r2, Number r3) {
  const Number r[4] = {r0, r1, r2, r3};
  NumberArray fresh;
  dim_number_array(fresh, r0, r1, r2, r3);
  copy_common_elements(a, fresh, r);
  // Inline storage is part of the object and dies with fresh, so it has to be copied; only two
  // heap blocks can change hands.
  if (a.uses_inline() || fresh.uses_inline()) {
    a.assign(fresh);
    return;
  }
  take_over_storage(a, fresh);  // both live on the heap
}

void copy_number_element(Number* destination, const Number* source) { *destination = *source; }

void copy_array_element(NumberArray& a, int32_t dst, int32_t src, ElementCopy copy) {
  visit_inner_indexes(a.size[1], a.size[2], a.size[3], [&](int32_t j, int32_t k, int32_t l) {
    Number* to = a.element_at(dst, j, k, l);
    copy(to, a.element_at(src, j, k, l));
  });
}

void delete_array_element(NumberArray& a, int32_t i) {
  if (i < 0 || i >= a.size[0]) raise_runtime_error(kErrorDeleteIndex);
  // Ascending order reads each element before it is overwritten: removing index 1 from 10, 20, 30
  // gives 10, 30, 30, and the re-DIM drops the last.
  for (int32_t j = i; j < a.size[0] - 1; ++j) copy_array_element(a, j, j + 1, copy_number_element);
  redim_number_array(a, a.size[0] - 1, a.size[1], a.size[2], a.size[3]);
}

void dim_number_array_list(NumberArray& a, int32_t count, const Number* values) {
  dim_number_array(a, count, 0, 0, 0);
  for (int32_t i = 0; i < count; ++i) *a.element_at(i) = values[i];
}
