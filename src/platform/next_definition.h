// The next definition of a function after the calling program's own, in the dynamic linker's
// search order: what a definition of the program's that takes the place of a shared library's
// calls on to.
#pragma once

namespace amassor {

// The address of the next definition of the function `name`; nullptr where there is none (or
// the system has no such search).
void* NextDefinition(const char* name);

}  // namespace amassor
