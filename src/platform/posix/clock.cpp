// Placeholder system clock; replaced by the real one.
#include "platform/clock.h"

#include <ctime>

namespace amassor {
namespace {
class SystemClockImpl final : public Clock {
 public:
  TimeOfDay Now() override { return {}; }
  void Yield() override {}
};
}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace amassor
