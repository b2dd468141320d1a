// Directory search: whether an ordinary file matches a name, where '*' and '?' in its last
// component act as patterns. Directories never match (the search's archive attribute finds
// ordinary files only; on POSIX hidden names follow the same rules as others).
#pragma once

#include <string_view>

#include "platform/file_names.h"
#include "platform/io_result.h"

namespace amassor {

// kIoOk when an ordinary file matches; kIoFileNotFound, kIoPathNotFound or another code
// otherwise.
IoResult FindFirstFile(std::string_view name);

// True when the name holds a pattern character ('*' or '?').
inline bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// True when the name's last component holds a pattern character: only there does the search
// take '*' and '?' as patterns; in a folder part ("~/Chess*/x.pgn") they are the folder's own.
inline bool NamesAPattern(std::string_view name) {
  const std::size_t separator = name.rfind(kPathSeparator);
  return HasWildcard(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

}  // namespace amassor
