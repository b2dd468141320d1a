// The wall-clock delay: polls the time of day, yielding the processor between readings, until
// enough tenths of a second have passed.
#include "dialogue/delay.h"

namespace amassor {
namespace {

// Yields between two readings of the clock.
constexpr int kYieldsPerReading = 200;
// Yields between two looks at the console's events: with the system clock's yields about a
// hundredth of a second.
constexpr int kYieldsPerEventCheck = 20;

// Tenths of a second since the start of the hour, modulo 65,536. The minute may run past 59
// (see Delay), so the stamp wraps; only differences of stamps are used.
std::uint16_t TimeStamp(int minute, int second, int hundredths) {
  return static_cast<std::uint16_t>((minute * 60 + second) * 10 + hundredths / 10);
}

}  // namespace

void Delay(Console& console, Clock& clock, std::int16_t tenths) {
  // -32768 has no positive 16-bit signed partner; as unsigned it is 32,768 tenths.
  const auto limit = static_cast<std::uint16_t>(tenths < 0 ? -static_cast<int>(tenths) : tenths);
  const TimeOfDay first = clock.Now();
  const int startMinute = first.minute;
  const std::uint16_t start = TimeStamp(first.minute, first.second, first.hundredths);
  std::uint16_t now = start;
  while (static_cast<std::uint16_t>(now - start) < limit) {
    const TimeOfDay reading = clock.Now();
    for (int i = 1; i <= kYieldsPerReading; ++i) {
      clock.Yield();
      if (i % kYieldsPerEventCheck == 0) console.HandlePendingEvents();
    }
    // A minute smaller than the start's means the hour has turned; the longest wait is
    // shorter than an hour, so one turn is all there can be.
    const int minute = reading.minute < startMinute ? reading.minute + 60 : reading.minute;
    now = TimeStamp(minute, reading.second, reading.hundredths);
  }
}

}  // namespace amassor
