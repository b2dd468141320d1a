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

// The system's clock.
Clock& SystemClock();

}  // namespace amassor
