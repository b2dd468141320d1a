// Windows links its libraries statically here: there is no next definition to find.
#include "platform/next_definition.h"

namespace amassor {

void* NextDefinition(const char*) { return nullptr; }

}  // namespace amassor
