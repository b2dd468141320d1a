// The system clock on Windows: the local time of day, and the yields' batched sleep waited on a
// high-resolution waitable timer. Sleep(9) would last a whole scheduler tick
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

// One batch's wait, in 100-nanosecond units; negative: relative to now.
constexpr LONGLONG kBatchDuration = -10LL * BatchedYieldClock::kBatchMicroseconds;

class SystemClockImpl final : public BatchedYieldClock {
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

  void SleepBatch() override {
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
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace amassor
