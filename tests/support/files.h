// Files read and written whole by tests, on every platform: a file's bytes, a file made to hold
// exactly these bytes, and bytes added at a file's end. Names pass as std::filesystem paths, so
// a Windows test gets the wide name the system opens.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>
#include "support/files.h"

namespace amassor::testing {

// The bytes of the file ("" when it is missing or cannot be read).
inline std::string ReadWhole(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return bytes.str();
}

namespace files_detail {
inline bool WriteOpened(const std::filesystem::path& name, std::string_view bytes,
                        std::ios::openmode mode) {
  std::ofstream out(name, std::ios::binary | mode);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}
}  // namespace files_detail

// Makes the file (made when missing) hold exactly these bytes; false when it could not be
// opened or written whole.
inline bool WriteWhole(const std::filesystem::path& name, std::string_view bytes) {
  return files_detail::WriteOpened(name, bytes, std::ios::trunc);
}

// Adds these bytes at the file's end (made when missing); false when it could not be opened or
// written whole.
inline bool AppendBytes(const std::filesystem::path& name, std::string_view bytes) {
  return files_detail::WriteOpened(name, bytes, std::ios::app);
}

}  // namespace amassor::testing
