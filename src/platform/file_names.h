// How the file system spells names: the one character that separates directories, and whether
// letter case tells names apart. The build picks the platform (AMASSOR_WINDOWS_NAMES).
#pragma once

#include <cstddef>
#include <string_view>

#ifndef AMASSOR_WINDOWS_NAMES
#define AMASSOR_WINDOWS_NAMES 0
#endif

namespace amassor {

// The backslash on Windows; the slash on POSIX, where it plays every role of the backslash.
inline constexpr char kPathSeparator = AMASSOR_WINDOWS_NAMES ? '\\' : '/';
// Windows compares file names without regard to the case of a to z; POSIX compares exactly.
inline constexpr bool kFileNamesIgnoreCase = AMASSOR_WINDOWS_NAMES != 0;

// Whether a name locates its file without a folder to start from: on POSIX a name that begins
// with the slash; on Windows one that begins with the backslash (the current drive's root, or
// \\server\share) or with a drive letter and its colon. Every other name is relative.
constexpr bool IsAbsoluteName(std::string_view name) {
  if (!name.empty() && name[0] == kPathSeparator) return true;
  if (AMASSOR_WINDOWS_NAMES == 0 || name.size() < 2 || name[1] != ':') return false;
  const char drive = name[0];
  return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

// Whether the system can take a name of this length whole: on POSIX one shorter than PATH_MAX
// (which counts the name's ending zero byte); on Windows one whose long-path form ("\\?\"
// and the full path) holds fewer than 32,767 UTF-16 units. A name past that limit would have
// to be cut, and a cut name names another file.
bool NameFitsSystem(std::string_view name);

// Whether a file name (one part, no folder) is one of the devices Windows keeps in every
// folder: CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9, in any letter case, alone or with
// an extension, blanks before the extension included ("aux.pgn", "NUL", "con .txt").
constexpr bool IsReservedDeviceName(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  const auto is = [&](std::string_view device) {
    if (base.size() != device.size()) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (upper(base[i]) != device[i]) return false;
    }
    return true;
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL")) return true;
  if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
  const std::string_view stem = base.substr(0, 3);
  const auto stemIs = [&](std::string_view device) {
    return upper(stem[0]) == device[0] && upper(stem[1]) == device[1] &&
           upper(stem[2]) == device[2];
  };
  return stemIs("COM") || stemIs("LPT");
}

// Whether the last part of a name is a reserved device (see IsReservedDeviceName) to the
// system: such a name opens the device, never a file. Only on Windows (where the system also
// takes the slash and a drive's colon as the end of a folder part); on POSIX these are
// ordinary names.
constexpr bool NamesAReservedDevice(std::string_view name) {
  if (AMASSOR_WINDOWS_NAMES == 0) return false;
  const std::size_t cut = name.find_last_of("\\/:");
  return IsReservedDeviceName(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace amassor
