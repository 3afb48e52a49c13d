/*
 * Checks the engine's number, string and record arrays through the calls a program makes: DIM,
 * REDIM, element access, copy and delete. Shape tests compare sizes, strides and storage directly,
 * while content tests write through element_at and read back either the same way or by raw slot,
 * which pins the layout with the first index running fastest. Calls that must fail end the
 * process, so they run in a death-test child whose whole report is compared with the expected
 * text. Number arrays also have inline storage, so several tests move them between it and the
 * heap.
 */
#include "runtime/arrays.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A record of three Numbers, like the game's card record.
struct Triple {
  // No field has an initialiser, so the zeros the tests find in a fresh record are the work of DIM
  // and REDIM.
  Number first, second, third;
};

// Array errors end the program: they are checked in a death-test child whose
// standard output (with the debug report on) goes to the captured error stream.
void prepare_child() {
  // Flush before the redirection: text still buffered here would otherwise come out in the
  // captured stream and break the exact comparison.
  fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // Set in the child only, so the parent's flag keeps its value for later tests.
  theDebugReport = 1;
}

// The error code is the only part that varies. The match is on the full text, so any extra or
// missing line in the child's output fails the test.
std::string report_for(int code) {
  return "shutdown\n-End On Line\n" + std::to_string(code) + "\n-1\n0\n0\nexit\n";
}

// The comma operator makes prepare_child run first, inside the child. The cast to void lets the
// statement be a call with or without a result. The expected exit status is 0 even for an error,
// so only the report tells one code from another.
#define EXPECT_RUNTIME_ERROR(statement, code)                                          \
  EXPECT_EXIT((prepare_child(), (void)(statement)), testing::ExitedWithCode(0),        \
              testing::Eq(report_for(code)))

// Leaves the inner indexes at their defaults and goes by size[0], so an empty array gives an empty
// vector without calling element_at, which would end the program.
std::vector<Number> first_dimension(NumberArray& a) {
  std::vector<Number> v;
  for (int i = 0; i < a.size[0]; ++i) v.push_back(*a.element_at(i));
  return v;
}

// DIMs the array to the number of values first, so whatever it held before is gone.
void fill_first_dimension(NumberArray& a, std::vector<Number> values) {
  dim_number_array(a, static_cast<Number>(values.size()), 0, 0, 0);
  for (size_t i = 0; i < values.size(); ++i) *a.element_at(static_cast<int>(i)) = values[i];
}

TEST(NumberArray, DimShapes) {
  struct Case {
    Number r[4];
    int size[4];
    int dims;
    int strides[3];
    int capacity;
    bool inline_storage;
  };
  // For zero or positive counts the capacity is the next multiple of 8 above the count, even when
  // the count is itself a multiple: 15 gives 16, 16 gives 24, 162 gives 168. Up to 16 slots stay
  // inline. A size of 0 after the first counts as 1 here, so {7, 0, 0, 2} needs 14 elements and
  // gets 16 slots, although its later strides are 0.
  const Case cases[] = {
      {{5, 0, 0, 0}, {5, 0, 0, 0}, 1, {5, 0, 0}, 8, true},
      {{9, 18, 0, 0}, {9, 18, 0, 0}, 2, {9, 162, 0}, 168, false},
      {{16, 0, 0, 0}, {16, 0, 0, 0}, 1, {16, 0, 0}, 24, false},
      {{15, 0, 0, 0}, {15, 0, 0, 0}, 1, {15, 0, 0}, 16, true},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, {0, 0, 0}, 8, true},
      {{0.5, 3, 0, 0}, {0, 3, 0, 0}, 2, {0, 0, 0}, 8, true},    // empty
      {{3, -2, 0, 0}, {3, -2, 0, 0}, 2, {3, -6, 0}, 8, true},
      {{4, 0.5, 0, 0}, {4, 0, 0, 0}, 2, {4, 0, 0}, 8, true},
      {{2.5, 2.5, 0, 0}, {2, 2, 0, 0}, 2, {2, 4, 0}, 8, true},  // count 6, not 4
      {{2, 3, 4, 5}, {2, 3, 4, 5}, 4, {2, 6, 24}, 128, false},
      {{7, 0, 0, 2}, {7, 0, 0, 2}, 4, {7, 0, 0}, 16, true},
      {{std::nan(""), 4, 0, 0}, {0, 4, 0, 0}, 2, {0, 0, 0}, 8, true},  // NaN counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r[0] << "," << c.r[1] << "," << c.r[2] << "," << c.r[3]);
    NumberArray a;
    dim_number_array(a, c.r[0], c.r[1], c.r[2], c.r[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.size[k], c.size[k]) << k;
    EXPECT_EQ(a.dims, c.dims);
    EXPECT_EQ(a.stride1, c.strides[0]);
    EXPECT_EQ(a.stride2, c.strides[1]);
    EXPECT_EQ(a.stride3, c.strides[2]);
    EXPECT_EQ(a.capacity, c.capacity);
    EXPECT_EQ(a.uses_inline(), c.inline_storage);
    // Goes up to the capacity rather than the element count, so the spare slots must be zero too.
    for (int i = 0; i < a.capacity; ++i) EXPECT_EQ(a.data[i], 0.0) << i;
  }
}

TEST(NumberArray, ElementsLieAtTheirSlots) {
  NumberArray a;
  dim_number_array(a, 9, 18, 0, 0);
  // Slot 8 + 9 * 17 = 161, the last of the 162 elements.
  EXPECT_EQ(a.element_at(8, 17), a.data + 161);
  dim_number_array(a, 2, 3, 4, 5);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 5; ++l) *a.element_at(i, j, k, l) = i + 10 * j + 100 * k + 1000 * l;
  // Undoes slot = i + 2j + 6k + 24l. Slot 119 gives i = 1, j = 2, k = 3, l = 4, so it must hold
  // 4321.
  for (int slot = 0; slot < 120; ++slot)
    EXPECT_EQ(a.data[slot], slot % 2 + 10 * (slot / 2 % 3) + 100 * (slot / 6 % 4) + 1000 * (slot / 24));
  // A dimension of size 0 takes index 0.
  dim_number_array(a, 4, 0.5, 0, 0);
  EXPECT_EQ(a.element_at(3, 0), a.data + 3);
}

TEST(NumberArray, RedimKeepsTheCommonElements) {
  NumberArray a;
  fill_first_dimension(a, {1, 2, 3, 4, 5});
  redim_number_array(a, 3, 0, 0, 0);
  EXPECT_EQ(first_dimension(a), (std::vector<Number>{1, 2, 3}));
  // Filled again because the shrink above dropped 4 and 5, and the growing case needs all five.
  fill_first_dimension(a, {1, 2, 3, 4, 5});
  redim_number_array(a, 8, 0, 0, 0);
  EXPECT_EQ(first_dimension(a), (std::vector<Number>{1, 2, 3, 4, 5, 0, 0, 0}));

  dim_number_array(a, 2, 3, 0, 0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) *a.element_at(i, j) = 1 + i + 10 * j;
  redim_number_array(a, 3, 2, 0, 0);
  // Elements are kept by index, not by slot: (0, 1) holds 11 and moves from slot 2 to slot 3 as
  // the first size grows from 2 to 3. Row 2 is new and therefore zero, and the old third column is
  // dropped.
  const Number expected[3][2] = {{1, 11}, {2, 12}, {0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(*a.element_at(i, j), expected[i][j]) << i << "," << j;
}

TEST(NumberArray, RedimAcrossInlineAndHeapStorage) {
  struct Case {
    int from, to;
    bool inline_after;
  };
  // Shrinking from 20 to 5 stays on the heap although 5 elements would fit inline, while 3 to 12
  // needs 16 slots and never leaves inline storage.
  const Case cases[] = {{20, 30, false}, {20, 5, false}, {5, 20, false}, {3, 12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    NumberArray a;
    std::vector<Number> values;
    for (int i = 0; i < c.from; ++i) values.push_back(i + 1);
    fill_first_dimension(a, values);
    redim_number_array(a, c.to, 0, 0, 0);
    // Builds the expected result the way REDIM should: cut off at the new size, or padded with
    // zeros.
    values.resize(c.to, 0.0);
    EXPECT_EQ(first_dimension(a), values);
    EXPECT_EQ(a.uses_inline(), c.inline_after);
    EXPECT_GE(a.capacity, c.to);
  }
}

TEST(NumberArray, RedimIntoEmptyAndFromNeverDimmed) {
  NumberArray a;
  // REDIM has to work as a first DIM too, giving zeroed elements.
  redim_number_array(a, 3, 0, 0, 0);  // no storage before: nothing to keep
  EXPECT_EQ(first_dimension(a), (std::vector<Number>{0, 0, 0}));
  fill_first_dimension(a, {4, 5});
  redim_number_array(a, 0, 0, 0, 0);
  EXPECT_EQ(a.size[0], 0);
  EXPECT_EQ(a.dims, 0);
  EXPECT_TRUE(a.uses_inline());
}

TEST(NumberArray, AssignCopiesShapeAndElements) {
  NumberArray source;
  dim_number_array(source, 3, 2, 0, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) *source.element_at(i, j) = i + 3 * j + 1;
  NumberArray copy;
  // Twenty nines put the target on the heap with more slots than the source needs, so any left
  // over from before would show up in slots 6 and above.
  fill_first_dimension(copy, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  copy.assign(source);
  EXPECT_EQ(copy.size[0], 3);
  EXPECT_EQ(copy.size[1], 2);
  EXPECT_EQ(copy.dims, 2);
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(copy.data[slot], slot + 1);
  for (int slot = 6; slot < copy.capacity; ++slot) EXPECT_EQ(copy.data[slot], 0);
  EXPECT_NE(copy.data, source.data);

  NumberArray constructed(source);  // the copy constructor keeps its own inline storage
  EXPECT_TRUE(constructed.uses_inline());
  EXPECT_EQ(*constructed.element_at(2, 1), 6);

  // A version that cleared the target before reading the source would lose everything here.
  copy.assign(copy);  // assigning to itself keeps the elements
  EXPECT_EQ(*copy.element_at(2, 1), 6);
}

TEST(NumberArray, CopyAndDeleteElements) {
  NumberArray a;
  fill_first_dimension(a, {10, 20, 30, 40});
  delete_array_element(a, 1);
  EXPECT_EQ(first_dimension(a), (std::vector<Number>{10, 30, 40}));
  EXPECT_EQ(a.size[0], 3);
  // Index 2 is now the last element, so nothing has to move down and only the size shrinks.
  delete_array_element(a, 2);
  EXPECT_EQ(first_dimension(a), (std::vector<Number>{10, 30}));

  // In two dimensions a whole row of the first dimension goes.
  dim_number_array(a, 3, 2, 0, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) *a.element_at(i, j) = 10 * i + j;
  // The destination comes before the source: row 0, holding 0 and 1, overwrites row 2. Deleting
  // row 0 afterwards moves 10 and 11 to row 0 and the copied pair to row 1.
  copy_array_element(a, 2, 0, copy_number_element);
  EXPECT_EQ(*a.element_at(2, 0), 0);
  EXPECT_EQ(*a.element_at(2, 1), 1);
  delete_array_element(a, 0);
  EXPECT_EQ(a.size[0], 2);
  EXPECT_EQ(*a.element_at(0, 0), 10);
  EXPECT_EQ(*a.element_at(0, 1), 11);
  EXPECT_EQ(*a.element_at(1, 1), 1);

  delete_array_element(a, 0);
  delete_array_element(a, 0);  // the last element: the array is empty
  EXPECT_EQ(a.size[0], 0);
}

TEST(NumberArray, ListAndDimensionSize) {
  NumberArray a;
  const Number values[] = {3.5, -1, 7};
  dim_number_array_list(a, 3, values);
  EXPECT_EQ(first_dimension(a), (std::vector<Number>{3.5, -1, 7}));
  dim_number_array_list(a, 0, nullptr);
  EXPECT_EQ(a.size[0], 0);

  dim_number_array(a, 9, 18, 0, 0);
  // The dimension number is truncated, so 1.9 asks for dimension 1, and NaN counts as 0. Numbers
  // outside 0 to 3 answer 0 instead of raising an error.
  const Number queries[][2] = {{0, 9}, {1, 18}, {1.9, 18}, {2, 0}, {4, 0}, {-1, 0}, {NAN, 9}};
  for (const auto& q : queries) EXPECT_EQ(a.dimension_size(q[0]), q[1]) << q[0];
}

TEST(ArraysDeathTest, IndexErrorsEndWithCodeNine) {
  struct Case {
    const char* name;
    Number r[4];
    int index[4];
  };
  // Each index is checked against its own dimension, not against the storage: {4, 0.5} with index
  // (0, 1) would land in slot 4 of 8, yet must fail. An inner dimension of size 0 still takes
  // index 0, but a first dimension of size 0 takes none, and neither does a negative size.
  const Case cases[] = {
      {"past the end", {5, 0, 0, 0}, {5, 0, 0, 0}},
      {"negative", {5, 0, 0, 0}, {-1, 0, 0, 0}},
      {"past the second", {9, 18, 0, 0}, {8, 18, 0, 0}},
      {"past the fourth", {2, 3, 4, 5}, {1, 2, 3, 5}},
      {"negative inner", {9, 18, 0, 0}, {0, -1, 0, 0}},
      {"empty", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"empty with inner size", {0.5, 3, 0, 0}, {0, 0, 0, 0}},
      {"negative size", {3, -2, 0, 0}, {0, 0, 0, 0}},
      {"non-zero index into a size-0 dimension", {5, 0, 0, 0}, {0, 1, 0, 0}},
      {"non-zero index into a fractional dimension", {4, 0.5, 0, 0}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumberArray numbers;
    dim_number_array(numbers, c.r[0], c.r[1], c.r[2], c.r[3]);
    // The DIM above runs in the parent and must succeed. Only the access runs in the child, so the
    // loop goes on to the other array kinds after each error.
    EXPECT_RUNTIME_ERROR(numbers.element_at(c.index[0], c.index[1], c.index[2], c.index[3]), 9);
    StringArray strings;
    dim_string_array(strings, c.r[0], c.r[1], c.r[2], c.r[3]);
    EXPECT_RUNTIME_ERROR(strings.element_at(c.index[0], c.index[1], c.index[2], c.index[3]), 9);
    RecordArray<Triple> records;
    dim_record_array(records, c.r[0], c.r[1], c.r[2], c.r[3]);
    EXPECT_RUNTIME_ERROR(records.element_at(c.index[0], c.index[1], c.index[2], c.index[3]), 9);
  }
  NumberArray never_dimmed;
  EXPECT_RUNTIME_ERROR(never_dimmed.element_at(0), 9);
}

TEST(ArraysDeathTest, SizesBeyondTheIntRangeEndWithCodeSeven) {
  // The largest int is 2147483647, and 65536 * 32768 is one more. The product has to be tested
  // before it is narrowed to int, or it could wrap to a small or negative count.
  const Number cases[][4] = {
      {65536, 32768, 0, 0},     // 2^31 elements
      {1e5, 1e5, 0, 0},
      {2, 2, 2, 1e9},
      {2147483647, 0, 0, 0},    // the count fits, its slot count does not
      {INFINITY, 0, 0, 0},
      {3, INFINITY, 0, 0},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << "," << r[2] << "," << r[3]);
    NumberArray numbers;
    EXPECT_RUNTIME_ERROR(dim_number_array(numbers, r[0], r[1], r[2], r[3]), 7);
    StringArray strings;
    EXPECT_RUNTIME_ERROR(dim_string_array(strings, r[0], r[1], r[2], r[3]), 7);
    RecordArray<Triple> records;
    EXPECT_RUNTIME_ERROR(dim_record_array(records, r[0], r[1], r[2], r[3]), 7);
  }
}

TEST(ArraysDeathTest, DeleteOutsideTheFirstDimensionEndsWithCodeEight) {
  // With four elements, 4 is the first index past the end.
  for (int index : {4, -1, 100}) {
    SCOPED_TRACE(index);
    NumberArray a;
    fill_first_dimension(a, {10, 20, 30, 40});
    EXPECT_RUNTIME_ERROR(delete_array_element(a, index), 8);
  }
  NumberArray empty;
  // An empty array has no valid index, so even 0 fails, and with code 8 rather than the 9 of an
  // element access.
  EXPECT_RUNTIME_ERROR(delete_array_element(empty, 0), 8);
}

TEST(StringArray, DimKeepsTheBlockAndClearsItsElements) {
  StringArray a;
  dim_string_array(a, 5, 0, 0, 0);
  EXPECT_EQ(a.capacity, 64);
  EXPECT_EQ(a.dims, 1);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(a.element_at(i)->c_str(), "");
  a.element_at(4)->assign_cstr("four");
  // Slot 63 lies beyond the five elements but inside the block of 64, so it shows whether the next
  // DIM clears the whole block or only the part in use.
  a.data[63].assign_cstr("last slot");
  BasicString* block = a.data;

  dim_string_array(a, 10, 0, 0, 0);
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.size[0], 10);
  for (int i = 0; i < 64; ++i) EXPECT_STREQ(a.data[i].c_str(), "") << i;

  a.element_at(2)->assign_cstr("two");
  dim_string_array(a, 8, 10, 0, 0);  // 80 elements need a new block of 128
  EXPECT_EQ(a.capacity, 128);
  EXPECT_EQ(a.dims, 2);
  EXPECT_STREQ(a.element_at(2, 0)->c_str(), "");
  a.element_at(7, 9)->assign_cstr("corner");
  // Slot 7 + 8 * 9 = 79, the last of the 80 elements.
  EXPECT_EQ(a.element_at(7, 9), a.data + 79);

  dim_string_array(a, 0, 0, 0, 0);  // an empty DIM always replaces the block
  EXPECT_EQ(a.capacity, 64);
  EXPECT_EQ(a.dims, 0);
}

TEST(RecordArray, DimAndRedim) {
  RecordArray<Triple> a;
  dim_record_array(a, 4, 0, 0, 0);
  EXPECT_EQ(a.capacity, 64);
  for (int i = 0; i < 4; ++i) {
    Triple* t = a.element_at(i);
    EXPECT_EQ(t->first + t->second + t->third, 0);
    *t = Triple{Number(i), 10.0 + i, 20.0 + i};
  }
  redim_record_array(a, 2, 0, 0, 0);
  EXPECT_EQ(a.size[0], 2);
  EXPECT_EQ(a.element_at(1)->third, 21);
  // Going from one dimension to two, the old elements land at inner index 0. Record 2 was dropped
  // by the shrink to 2, so (2, 0) comes back as zero rather than with its old value.
  redim_record_array(a, 3, 2, 0, 0);
  EXPECT_EQ(a.element_at(0, 0)->second, 10);
  EXPECT_EQ(a.element_at(1, 0)->second, 11);
  EXPECT_EQ(a.element_at(1, 1)->second, 0);
  EXPECT_EQ(a.element_at(2, 0)->first, 0);

  a.element_at(2, 1)->first = 5;
  dim_record_array(a, 3, 2, 0, 0);  // DIM keeps the block and zeroes the records
  EXPECT_EQ(a.element_at(2, 1)->first, 0);
  // 100 records exceed the 64 slots, so the block is replaced by one of 128.
  dim_record_array(a, 100, 0, 0, 0);
  EXPECT_EQ(a.capacity, 128);
}

}  // namespace
