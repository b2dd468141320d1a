// Placeholder: replaced by the wall-clock delay.
#include "dialogue/delay.h"

namespace amassor {

void Delay(Clock&, std::int16_t) {}

}  // namespace amassor
