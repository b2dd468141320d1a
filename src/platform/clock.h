// Clock and scheduling: the time of day, and yielding the processor to other programs.
#pragma once

#include <cstdint>

namespace amassor {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// The wall clock, replaceable so tests can start at a chosen time and advance it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  // Milliseconds from an arbitrary start that never goes back (not the time of day): for
  // spacing out work.
  virtual std::int64_t Milliseconds() = 0;
  // Lets other programs run for a moment (a short sleep).
  virtual void Yield() = 0;
};

// The system clocks' yield: 450 us on average, slept in batches. 200 yields, one pass of the
// delay between two readings of the clock, take 90 ms, so a delay ends within 0.2 s of its time.
// Every wake-up from a sleep costs some microseconds of processor time, so every 20th yield
// sleeps for all 20 (9 ms) and the others return at once: a two-second flash wakes about 220
// times rather than 4,400. A backend gives the batch's sleep.
class BatchedYieldClock : public Clock {
 public:
  static constexpr int kYieldsPerSleep = 20;
  static constexpr long kBatchMicroseconds = 9'000;

  void Yield() final {
    if (++yields_ < kYieldsPerSleep) return;
    yields_ = 0;
    SleepBatch();
  }

 protected:
  // Sleeps about kBatchMicroseconds; may end early (a signal).
  virtual void SleepBatch() = 0;

 private:
  int yields_ = 0;
};

// The system's clock.
Clock& SystemClock();

}  // namespace amassor
