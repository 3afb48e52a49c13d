/*
 * Pins down how GrowArray allocates, grows, copies, moves and releases its block. Appending raises
 * count and then applies the growth rule of grow_to, so the block is replaced as soon as count
 * reaches capacity, leaving a spare slot. Slots beyond count are live, default-constructed
 * objects, which the string and Tracked tests rely on. The last test checks the exit taken when a
 * block cannot be had.
 */
#include "runtime/grow_array.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "runtime/basic_string.h"

namespace {

TEST(GrowArray, StartsWithoutABlock) {
  GrowArray<int> a;
  EXPECT_EQ(a.items, nullptr);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.step, 128);
  EXPECT_EQ(a.first_capacity, 512);
  a.clear();  // nothing to release
  EXPECT_EQ(a.items, nullptr);
  EXPECT_EQ(a.count, 0);
}

TEST(GrowArray, GrowthRule) {
  struct Case {
    int32_t n;
    int32_t capacity;
  };
  // Up to 512 the first capacity applies. Beyond it, n is rounded down to a multiple of 128 and
  // 128 is added: 513 gives 512 + 128 = 640, and 640 gives 768.
  const Case cases[] = {{0, 512}, {1, 512}, {512, 512}, {513, 640}, {640, 768},
                        {1000, 1024}, {1024, 1152}, {1151, 1152}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    GrowArray<int> a;
    a.grow_to(c.n);
    EXPECT_EQ(a.capacity, c.capacity);
    EXPECT_EQ(a.count, 0);
  }
  GrowArray<int> a;
  a.grow_to(700);
  int* block = a.items;
  a.grow_to(767);  // below the capacity: nothing happens
  EXPECT_EQ(a.items, block);
  // A negative size counts as below the capacity, so it neither shrinks nor replaces the block.
  a.grow_to(-5);
  EXPECT_EQ(a.items, block);
}

TEST(GrowArray, AppendsOneAtATime) {
  GrowArray<int> a;
  a.append(0);
  EXPECT_EQ(a.capacity, 512);
  EXPECT_EQ(a.count, 1);
  for (int i = 1; i < 511; ++i) a.append(i);
  EXPECT_EQ(a.capacity, 512);
  int* first_block = a.items;
  a.append(511);  // count reaches the capacity: a new block of 512
  EXPECT_EQ(a.capacity, 512);
  EXPECT_NE(a.items, first_block);
  // Count is now 513, past the first capacity, so the step rule takes over and gives 640.
  a.append(512);
  EXPECT_EQ(a.capacity, 640);
  for (int i = 513; i < 640; ++i) a.append(i);
  EXPECT_EQ(a.capacity, 768);
  ASSERT_EQ(a.count, 640);
  for (int i = 0; i < a.count; ++i) ASSERT_EQ(a.items[i], i);
}

TEST(GrowArray, StringsAreCopiedAndFreshSlotsAreEmpty) {
  GrowArray<BasicString> a;
  for (int i = 0; i < 600; ++i) a.append(BasicString(i));
  // A user removes the last elements by lowering count; they are still in the block.
  a.count = 500;
  a.grow_to(640);  // reaches 640: a new block of 768
  EXPECT_EQ(a.capacity, 768);
  EXPECT_STREQ(a.items[499].c_str(), "499");
  // Slots 500 to 599 held text in the old block. They must come out empty, since growth carries
  // over just the first count elements.
  for (int i = 500; i < a.capacity; ++i) ASSERT_STREQ(a.items[i].c_str(), "") << i;

  GrowArray<BasicString> copy(a);
  // Changing the copy must leave the source alone, which shows that the two do not share a block.
  copy.items[0].assign_cstr("changed");
  EXPECT_STREQ(a.items[0].c_str(), "0");
  EXPECT_EQ(copy.count, 500);
  EXPECT_EQ(copy.capacity, 768);

  GrowArray<BasicString> moved(std::move(copy));
  EXPECT_EQ(copy.items, nullptr);
  EXPECT_STREQ(moved.items[0].c_str(), "changed");
  // Assigns over an array that already holds elements; "changed" must give way to the source's
  // "0".
  moved = a;
  EXPECT_STREQ(moved.items[0].c_str(), "0");
}

TEST(GrowArray, AppendingItsOwnElementAcrossAGrowth) {
  GrowArray<BasicString> a;
  for (int i = 0; i < 511; ++i) a.append(BasicString("item"));
  a.items[0].assign_cstr("head");
  // The argument lives in the block being replaced, so its value has to be taken before that block
  // is released.
  a.append(a.items[0]);  // count reaches 512: the block moves while the value is read
  a.append(a.items[0]);  // and again at 513
  EXPECT_EQ(a.capacity, 640);
  EXPECT_STREQ(a.items[511].c_str(), "head");
  EXPECT_STREQ(a.items[512].c_str(), "head");
}

// Counts live objects, to see that clearing destroys every slot of the block.
struct Tracked {
  static int live;
  Tracked() { ++live; }
  Tracked(const Tracked&) { ++live; }
  // Assignment neither creates nor destroys an object, so the count stays as it is.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(GrowArray, ClearDestroysTheWholeBlock) {
  {
    GrowArray<Tracked> a;
    a.append(Tracked());
    // The temporary is already gone; the 512 are the slots of the block, of which one is in use.
    EXPECT_EQ(Tracked::live, 512);
    for (int i = 0; i < 600; ++i) a.append(Tracked());
    // 601 elements need a block of 640. A total of exactly 640 also shows that the replaced blocks
    // were destroyed.
    EXPECT_EQ(Tracked::live, 640);
    a.clear();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.count, 0);
    a.append(Tracked());
  }
  EXPECT_EQ(Tracked::live, 0);  // the destructor clears too
}

// By the growth rule INT32_MAX would need a capacity of 2147483648, one more than int32_t can
// hold. The whole report is compared, with error code 7 in its text and exit status 0.
TEST(GrowArrayDeathTest, UnallocatableSizeEndsWithCodeSeven) {
  GrowArray<int> a;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        theDebugReport = 1;
        a.grow_to(INT32_MAX);
      },
      testing::ExitedWithCode(0), testing::Eq("shutdown\n-End On Line\n7\n-1\n0\n0\nexit\n"));
}

}  // namespace
