// The console clock: virtual (a step per read, the whole of every sleep) and real.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include "platform/console.h"
#include "platform/sim/sim_control.h"

namespace {

// Tests the console's time of day, sleeps and microsecond counter on both the virtual and the real
// clock. Reading the time of day moves the virtual clock by one step and sleeping moves it by the
// requested time, while now_us() only looks. The expected sums rest on this, so an extra
// time_of_day call in a test changes them. Each test starts from a reset clock at zero.
uint64_t micros(const timeval& tv) { return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec); }

class SimClock : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
};

TEST_F(SimClock, ResetGivesTheVirtualClockAtZero) {
  EXPECT_TRUE(sim::virtual_clock());
  EXPECT_EQ(sim::now_us(), 0u);
  timeval tv;
  ASSERT_EQ(console::time_of_day(&tv), 0);
  // A fixed time of day at power-on, so runs repeat: 2006-03-09 14:05:07 UTC.
  EXPECT_EQ(tv.tv_sec, 1141913107);
  // The read has already moved the clock by the default step of 10 microseconds when it reports
  // the time.
  EXPECT_EQ(tv.tv_usec, 10);
}

TEST_F(SimClock, EachReadAdvancesByTheStep) {
  for (uint64_t step : {10u, 1u, 250u}) {
    sim::reset();
    sim::set_clock_read_step_us(step);
    timeval a, b;
    console::time_of_day(&a);
    console::time_of_day(&b);
    EXPECT_EQ(micros(b) - micros(a), step);
    EXPECT_EQ(sim::now_us(), 2 * step);
  }
}

TEST_F(SimClock, SleepsCostTheirWholeAmountOfConsoleTimeAndNoRealTime) {
  timeval before, after;
  console::time_of_day(&before);
  // An hour: the test would not finish if this slept for real.
  timespec hour{3600, 0}, remain{5, 5};
  ASSERT_EQ(console::sleep_for(&hour, &remain), 0);
  EXPECT_EQ(remain.tv_sec, 0);
  EXPECT_EQ(remain.tv_nsec, 0);
  timespec second{1, 0};
  ASSERT_EQ(console::sleep_for(&second, nullptr), 0);
  // 1500 ns adds 1 microsecond to the total expected below.
  timespec bit{0, 1500};
  ASSERT_EQ(console::sleep_for(&bit, nullptr), 0);
  console::time_of_day(&after);
  EXPECT_EQ(micros(after) - micros(before), 3601000000u + 1u + 10u);  // + the sub-microsecond and one read step
  sim::advance_clock_us(42);
  // The leading 10 is the step of the first time_of_day call, which the difference above leaves
  // out.
  EXPECT_EQ(sim::now_us(), 10u + 3601000001u + 10u + 42u);
}

TEST_F(SimClock, BadSleepRequestsFailAsNanosleepDoes) {
  struct Case {
    timespec request;
    int error;
  } cases[] = {{{0, -1}, EINVAL}, {{0, 1000000000}, EINVAL}, {{-1, 0}, EINVAL}};
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(console::sleep_for(&c.request, nullptr), -1);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(console::sleep_for(nullptr, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  // A refused sleep costs no console time.
  EXPECT_EQ(sim::now_us(), 0u);
}

TEST_F(SimClock, RealClockGoesOnFromTheVirtualTimeAndGivesTheHostTimeOfDay) {
  sim::advance_clock_us(5000000);
  sim::set_virtual_clock(false);
  EXPECT_FALSE(sim::virtual_clock());
  EXPECT_GE(sim::now_us(), 5000000u);
  timeval host, console_tv;
  gettimeofday(&host, nullptr);
  ASSERT_EQ(console::time_of_day(&console_tv), 0);
  // The host is read first, so the console's time cannot be earlier. The one-minute limit below
  // leaves room for a slow machine.
  EXPECT_GE(micros(console_tv), micros(host));
  EXPECT_LT(micros(console_tv) - micros(host), 60000000u);
  const uint64_t real_now = sim::now_us();
  sim::set_virtual_clock(true);
  // Going back to the virtual clock must not make time run backwards.
  EXPECT_GE(sim::now_us(), real_now);
}

}  // namespace
