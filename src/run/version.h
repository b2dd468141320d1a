// The program's version as the banner shows it; the build sets it from the project's version.
// (The settings file's version mark is a storage format of its own: kVersionMark.)
#pragma once

namespace amassor {

#ifndef AMASSOR_VERSION
#error "AMASSOR_VERSION is set by the build"
#endif
inline constexpr const char* kProgramVersion = AMASSOR_VERSION;

}  // namespace amassor
