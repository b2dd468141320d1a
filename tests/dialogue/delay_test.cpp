// The wall-clock delay against a fake clock that advances with every yield.
#include "dialogue/delay.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::FakeClock;
using testing::ScriptedConsole;

// The delay on a console with nothing pending.
void Delay(Clock& clock, std::int16_t tenths) {
  ScriptedConsole sc;
  amassor::Delay(sc.console, clock, tenths);
}

constexpr long long kHour = 3600LL * 1000;

long long At(int hour, int minute, int second, int hundredths) {
  return ((hour * 60LL + minute) * 60 + second) * 1000 + hundredths * 10LL;
}

// Every pass reads the clock once and then yields 200 times; the first reading comes alone.
// With a pass of P ms, a wait of t tenths lasts from t * 100 - 100 + P (stamps are cut to
// tenths) up to t * 100 + 2P (the reading that ends it comes up to one pass late, and its
// yields follow).
void ExpectPassShape(const FakeClock& clock) {
  EXPECT_EQ(clock.yields % 200, 0);
  EXPECT_EQ(clock.reads, 1 + clock.yields / 200);
}

TEST(Delay, TwoSecondsAcrossTheHour) {
  FakeClock clock(10, 59, 59, 50);  // one millisecond per yield: a pass is 0.2 s
  Delay(clock, 20);
  // Readings at +0 (alone), +0, +0.2, ... +2.0 s: the eleventh pass's reading shows 20 tenths
  // and its 200 yields end the wait 2.2 s after the start, at 11:00:01.7.
  EXPECT_EQ(clock.millis() - At(10, 59, 59, 50), 2200);
  EXPECT_EQ(clock.reads, 12);
  EXPECT_EQ(clock.yields, 2200);
}

TEST(Delay, NegativeWaitsAsLongAsPositive) {
  FakeClock plus(10, 59, 59, 50), minus(10, 59, 59, 50);
  Delay(plus, 20);
  Delay(minus, -20);
  EXPECT_EQ(minus.millis(), plus.millis());
  EXPECT_EQ(minus.reads, plus.reads);
  EXPECT_EQ(minus.yields, plus.yields);
}

TEST(Delay, ZeroReadsOnceAndYieldsNothing) {
  FakeClock clock(10, 59, 59, 50);
  Delay(clock, 0);
  EXPECT_EQ(clock.reads, 1);
  EXPECT_EQ(clock.yields, 0);
}

TEST(Delay, AnyNonZeroWaitMakesAtLeastOnePass) {
  FakeClock clock(12, 0, 0, 0);
  Delay(clock, 1);
  EXPECT_GE(clock.yields, 200);
  EXPECT_GE(clock.millis() - At(12, 0, 0, 0), 100);
  ExpectPassShape(clock);
}

TEST(Delay, LongestWaitWrapsTheStampAndStillEnds) {
  // 32,768 tenths from minute 59: the minute runs past 60 + 49, where the stamp passes 65,535.
  FakeClock clock(10, 59, 0, 0, 50);  // 50 ms per yield: a pass is 10 s
  Delay(clock, -32768);
  const long long waited = clock.millis() - At(10, 59, 0, 0);
  EXPECT_GE(waited, 3276800 - 100 + 10000);
  EXPECT_LE(waited, 3276800 + 20000);
  EXPECT_LT(waited, kHour);
  ExpectPassShape(clock);
}

TEST(Delay, StartsMidHourAndMidnight) {
  struct Case {
    int hour, minute, second, hundredths;
    std::int16_t tenths;
  };
  const Case cases[] = {
      {23, 59, 58, 0, 30}, {0, 0, 0, 0, 600}, {14, 30, 0, 0, 9000}, {9, 59, 59, 99, 15},
  };
  for (const auto& c : cases) {
    FakeClock clock(c.hour, c.minute, c.second, c.hundredths, 5);  // a pass is 1 s
    const long long start = At(c.hour, c.minute, c.second, c.hundredths);
    Delay(clock, c.tenths);
    const long long waited = clock.millis() - start;
    EXPECT_GE(waited, c.tenths * 100LL - 100 + 1000) << c.hour << ":" << c.minute;
    EXPECT_LE(waited, c.tenths * 100LL + 2000) << c.hour << ":" << c.minute;
    ExpectPassShape(clock);
  }
}

TEST(Delay, PendingInterruptOrClosedWindowEndsTheWaitWithinTwentyYields) {
  ScriptedConsole sc;
  FakeClock clock(12, 0, 0, 0);
  const int code = sc.Run([&](Console& con) {
    con.Write("flash");
    sc.backend.InterruptAtNextWrite();  // Ctrl+C typed during the wait
    amassor::Delay(con, clock, 32767);
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(sc.end.window, WindowAfter::inactive);
  EXPECT_EQ(clock.yields, 20);
}

}  // namespace
}  // namespace amassor
