// The wall-clock delay: waits a number of tenths of a second while letting other programs run.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace amassor {

// Waits |tenths| tenths of a second by the clock, reading it once per 200 yields.
void Delay(Clock& clock, std::int16_t tenths);

}  // namespace amassor
