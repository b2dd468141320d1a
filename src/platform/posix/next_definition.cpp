// The next definition of a function on POSIX: dlsym with RTLD_NEXT.
#include "platform/next_definition.h"

#include <dlfcn.h>

namespace amassor {

void* NextDefinition(const char* name) { return ::dlsym(RTLD_NEXT, name); }

}  // namespace amassor
