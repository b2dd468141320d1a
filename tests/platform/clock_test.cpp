// The system clock: a time of day in range that follows the wall clock, and a delay by it.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "dialogue/delay.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

TEST(SystemClock, TimeOfDayIsInRange) {
  const TimeOfDay t = SystemClock().Now();
  EXPECT_GE(t.hour, 0);
  EXPECT_LE(t.hour, 23);
  EXPECT_GE(t.minute, 0);
  EXPECT_LE(t.minute, 59);
  EXPECT_GE(t.second, 0);
  EXPECT_LE(t.second, 59);
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
}

TEST(SystemClock, DelayWaitsByTheWallClock) {
  // Three tenths by stamps cut to tenths is more than two tenths of real time, wherever the
  // start falls within its tenth.
  testing::ScriptedConsole sc;
  const auto before = std::chrono::steady_clock::now();
  Delay(sc.console, SystemClock(), 3);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace amassor
