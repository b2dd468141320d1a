// The system clock on POSIX: the local time of day from the real-time clock, and a yield that
// gives the processor away by sleeping, so a polling wait costs almost no processor time.
#include "platform/clock.h"

#include <time.h>

namespace amassor {
namespace {

class SystemClockImpl final : public BatchedYieldClock {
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

  void SleepBatch() override {
    // An interruption by a signal simply ends the sleep early.
    const timespec pause{0, kBatchMicroseconds * 1000};
    nanosleep(&pause, nullptr);
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace amassor
