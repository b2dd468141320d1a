// A clock for tests: starts at a chosen time of day, and every Yield advances it by a fixed
// step, so waits finish at once in real time while their length can be checked.
#pragma once

#include "platform/clock.h"

namespace amassor::testing {

class FakeClock final : public Clock {
 public:
  // Starts at hour:minute:second.hundredths; each Yield adds stepMillis milliseconds.
  FakeClock(int hour = 12, int minute = 0, int second = 0, int hundredths = 0, int stepMillis = 1)
      : millis_(((hour * 60 + minute) * 60 + second) * 1000LL + hundredths * 10LL), step_(stepMillis) {}

  TimeOfDay Now() override {
    ++reads;
    const long long t = millis_ % (24LL * 3600 * 1000);
    return TimeOfDay{static_cast<int>(t / 3600000), static_cast<int>(t / 60000 % 60),
                     static_cast<int>(t / 1000 % 60), static_cast<int>(t / 10 % 100)};
  }
  std::int64_t Milliseconds() override { return millis_; }
  void Yield() override {
    ++yields;
    millis_ += step_;
  }

  // Milliseconds passed since the start of the day.
  long long millis() const { return millis_; }

  int reads = 0;
  int yields = 0;

 private:
  long long millis_;
  int step_;
};

}  // namespace amassor::testing
