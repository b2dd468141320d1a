// Standard streams on Windows: a closed standard handle is no number that a later open can
// take over (handles are not handed out lowest first), so there is nothing to fill in.
#include "platform/standard_streams.h"

namespace amassor {

void OpenClosedStandardStreams() noexcept {}

}  // namespace amassor
