// The system clock on POSIX: the local time of day from the real-time clock, and a yield that
// sleeps for a few tens of microseconds so a polling wait costs almost no processor time.
#include "platform/clock.h"

#include <time.h>

namespace amassor {
namespace {

// Long enough to give the processor away, short enough that 200 of them stay far below the
// tenth of a second the delay measures.
constexpr long kYieldNanoseconds = 50'000;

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

  void Yield() override {
    // One short sleep; an interruption by a signal simply ends it early.
    const timespec pause{0, kYieldNanoseconds};
    nanosleep(&pause, nullptr);
  }
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace amassor
