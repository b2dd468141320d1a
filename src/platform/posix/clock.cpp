// The system clock on POSIX: the local time of day from the real-time clock, and a yield that
// gives the processor away by sleeping, so a polling wait costs almost no processor time.
#include "platform/clock.h"

#include <time.h>

namespace amassor {
namespace {

// A yield lasts 450 us on average: 200 of them, one pass of the delay between two readings of
// the clock, take 90 ms, so a delay ends within 0.2 s of its time. Every wake-up from a sleep
// costs some microseconds of processor time, so the yields sleep in batches: every 20th sleeps
// for all 20 (9 ms) and the others return at once. A two-second flash then wakes about 220
// times rather than 4,400, and a signal still ends a sleep at once.
constexpr int kYieldsPerSleep = 20;
constexpr long kYieldNanoseconds = 450'000;

class SystemClockImpl final : public Clock {
 public:
  TimeOfDay Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t seconds = ts.tv_sec;
    if (localtime_r(&seconds, &local) == nullptr) return {};
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                     static_cast<int>(ts.tv_nsec / 10'000'000)};
  }

  std::int64_t Milliseconds() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }

  void Yield() override {
    if (++yields_ < kYieldsPerSleep) return;
    yields_ = 0;
    // An interruption by a signal simply ends the sleep early.
    const timespec pause{0, kYieldNanoseconds * kYieldsPerSleep};
    nanosleep(&pause, nullptr);
  }

 private:
  int yields_ = 0;
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace amassor
