// The shape rule shared by the three array kinds.
#include <cstdint>

#include "runtime/arrays.h"

namespace {

// a * b, held to the int range: the strides of a shape with a negative or huge
// size are never used for an access (every access to it fails), but they must
// be computed without overflow.
int32_t clamped_product(int32_t a, int32_t b) {
  const int64_t p = static_cast<int64_t>(a) * b;
  if (p > INT32_MAX) return INT32_MAX;
  if (p < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(p);
}

}  // namespace

ArrayShape array_shape(const Number requested[4]) {
  Number r[4];
  for (int k = 0; k < 4; ++k) r[k] = requested[k] != requested[k] ? 0.0 : requested[k];

  ArrayShape shape{};
  shape.empty = r[0] < 1;
  if (shape.empty) r[0] = 0;

  Number product = r[0];
  for (int k = 1; k < 4; ++k) product *= r[k] < 1 ? 1.0 : r[k];
  // The count is int(product); a product beyond the int range would wrap the
  // block size, so it is an allocation failure.
  if (product > static_cast<Number>(INT32_MAX)) raise_runtime_error(kErrorAllocation);
  shape.count = number_to_int(product);

  for (int k = 0; k < 4; ++k) shape.size[k] = number_to_int(r[k]);
  shape.dims = r[3] != 0 ? 4 : r[2] != 0 ? 3 : r[1] != 0 ? 2 : r[0] != 0 ? 1 : 0;
  shape.strides[0] = shape.size[0];
  shape.strides[1] = clamped_product(shape.strides[0], shape.size[1]);
  shape.strides[2] = clamped_product(shape.strides[1], shape.size[2]);
  return shape;
}

int32_t array_slots(int64_t count, int32_t granule, size_t element_size) {
  const int64_t slots = (count / granule + 1) * granule;
  if (slots > INT32_MAX || static_cast<uint64_t>(slots) > SIZE_MAX / element_size)
    raise_runtime_error(kErrorAllocation);
  return static_cast<int32_t>(slots);
}
