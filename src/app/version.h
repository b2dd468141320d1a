// The program's version as --version and the Windows version resource give it; the build sets
// it from the project's version. The set-up banner's "Version 1.5" is a fixed text of its own,
// and the settings file's version mark a storage format of its own (kVersionMark): neither
// follows the project's version.
#pragma once

namespace amassor {

#ifndef AMASSOR_VERSION
#error "AMASSOR_VERSION is set by the build"
#endif
inline constexpr const char* kProgramVersion = AMASSOR_VERSION;

}  // namespace amassor
