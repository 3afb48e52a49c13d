#include "platform/engine_assert.h"

#include <gtest/gtest.h>

namespace {
void check_positive(int n) { ENGINE_ASSERT(n > 0); }
}  // namespace

TEST(EngineAssert, PassingConditionReturns) { check_positive(1); }

TEST(EngineAssertDeathTest, FailingConditionStopsWithConditionAndFunction) {
  EXPECT_DEATH(check_positive(0), "void \\{anonymous\\}::check_positive\\(int\\): Assertion `n > 0' failed\\.");
}
