// The wall-clock delay: waits a number of tenths of a second while letting other programs run.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "platform/clock.h"

namespace amassor {

// Waits |tenths| tenths of a second by the clock, reading it once per 200 yields. Nothing is in
// progress during the wait: a pending Ctrl+C, closed window or termination signal ends the
// program then, as at a read.
void Delay(Console& console, Clock& clock, std::int16_t tenths);

}  // namespace amassor
