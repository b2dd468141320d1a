// The system clock on Windows: the local time of day, and a yield that lasts 450 us on average,
// waited in batches on a high-resolution waitable timer: every 20th yield waits 9 ms for all
// 20 and the others return at once. So 200 yields, one pass of the delay between two readings
// of the clock, take 90 ms (a delay ends within 0.2 s of its time), and a two-second flash
// wakes about 220 times rather than thousands. Sleep(9) would last a whole scheduler tick
// (15.6 ms by default); where the high-resolution timer is missing (before Windows 10 1803),
// the tick is shortened to 1 ms with timeBeginPeriod for the program's life.
#include "platform/clock.h"

#include "platform/windows/windows_api.h"

#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace amassor {
namespace {

constexpr int kYieldsPerSleep = 20;
// One batch's wait, in 100-nanosecond units; negative: relative to now.
constexpr LONGLONG kBatchDuration = -90'000;

class SystemClockImpl final : public Clock {
 public:
  SystemClockImpl() {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    if (timer_ == nullptr) {
      timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
      periodSet_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
  }
  ~SystemClockImpl() override {
    if (timer_ != nullptr) CloseHandle(timer_);
    if (periodSet_) timeEndPeriod(1);
  }
  SystemClockImpl(const SystemClockImpl&) = delete;
  SystemClockImpl& operator=(const SystemClockImpl&) = delete;

  TimeOfDay Now() override {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return TimeOfDay{t.wHour, t.wMinute, t.wSecond > 59 ? 59 : t.wSecond, t.wMilliseconds / 10};
  }

  std::int64_t Milliseconds() override { return static_cast<std::int64_t>(GetTickCount64()); }

  void Yield() override {
    if (++yields_ < kYieldsPerSleep) return;
    yields_ = 0;
    LARGE_INTEGER due{};
    due.QuadPart = kBatchDuration;
    if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      (void)WaitForSingleObject(timer_, INFINITE);
    } else {
      Sleep(0);
    }
  }

 private:
  HANDLE timer_ = nullptr;
  bool periodSet_ = false;
  int yields_ = 0;
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace amassor
