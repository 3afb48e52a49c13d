// StringArray: DIM and element access.
#include <new>

#include "runtime/arrays.h"

// Stores string arrays in heap blocks. A non-empty DIM that fits the current capacity keeps the
// block and empties its strings; otherwise the block is replaced by newly constructed ones.
StringArray::StringArray()
    : data(nullptr), stride1(0), stride2(0), stride3(0), size(), dims(0), capacity(0) {}

StringArray::~StringArray() { release_storage(); }

void StringArray::release_storage() {
  delete[] data;  // destroys the elements from the last to the first
  data = nullptr;
}

BasicString* StringArray::element_at(int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  return data + checked_slot(*this, i0, i1, i2, i3);
}

void dim_string_array(StringArray& a, Number r0, Number r1, Number r2, Number r3) {
  const Number r[4] = {r0, r1, r2, r3};
  const ArrayShape shape = array_shape(r);
  const int32_t slots = array_slots(shape.count, 64, sizeof(BasicString));
  if (shape.empty || slots > a.capacity) {
    a.release_storage();
    a.capacity = slots;
    a.data = new (std::nothrow) BasicString[static_cast<size_t>(slots)];
  } else {
    // Slots past this count may keep old text; no index of the new shape reaches them, and a later
    // DIM that does clears them first.
    for (int32_t i = 0; i < slots; ++i) a.data[i].assign(BasicString());
  }
  if (a.data == nullptr) raise_runtime_error(kErrorAllocation);
  apply_shape(a, shape);
}
