#include "platform/engine_assert.h"

#include <gtest/gtest.h>

namespace {
void check_positive(int n) { ENGINE_ASSERT(n > 0); }
}  // namespace

// A holding condition is evaluated once and the code after it runs.
TEST(EngineAssert, PassingConditionIsEvaluatedOnceAndReturns) {
  int evaluations = 0;
  int after = 0;
  ENGINE_ASSERT(++evaluations == 1);
  after = 1;
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(after, 1);
  // An expression of type void, usable wherever a statement is.
  (ENGINE_ASSERT(evaluations > 0), ++after);
  EXPECT_EQ(after, 2);
  check_positive(1);
}

TEST(EngineAssertDeathTest, FailingConditionStopsWithConditionAndFunction) {
  EXPECT_DEATH(check_positive(0), "void \\{anonymous\\}::check_positive\\(int\\): Assertion `n > 0' failed\\.");
}
