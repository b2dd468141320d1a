// Shared pieces of the copy's, the drop run's and the built program's tests: the copy as the
// reading rules describe it byte by byte, and a fixture with a temporary folder of its own whose
// fatal boxes go to standard error. Files are read and written whole through support/files.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/mapped_reader.h"
#include "platform/window_kit.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor::testing {

namespace fs = std::filesystem;

inline const std::string kBom = "\xEF\xBB\xBF";

// The copy as the drop run's reading rules describe it, one byte at a time: what it appends
// after the separator, and its line and game counts (the separator not included).
struct Expected {
  std::string bytes;
  std::uint64_t lines = 0;
  std::uint64_t games = 0;
};
inline Expected ReferenceCopy(const std::string& in) {
  Expected x;
  std::size_t i = in.compare(0, 3, kBom) == 0 ? 3 : 0;
  do {
    std::string line;
    while (i < in.size() && in[i] != '\r' && in[i] != '\n' && in[i] != '\x1A') line += in[i++];
    if (i < in.size() && in[i] == '\r') {
      ++i;
      if (i < in.size() && in[i] == '\n') ++i;
    } else if (i < in.size() && in[i] == '\n') {
      ++i;
    }
    x.bytes += line + "\r\n";
    ++x.lines;
    if (line.find("[Event \"") != std::string::npos) ++x.games;
  } while (i < in.size() && in[i] != '\x1A');
  return x;
}

// A folder of its own for each test (removed afterwards), fatal boxes shown on standard
// error, and the mapped reading back on at the end.
class DropFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
    kit::SetDialogDisplay(kit::DialogDisplay::stream);
  }
  void TearDown() override {
    SetFileMappingForTesting(true);
    kit::SetDialogDisplay(kit::DialogDisplay::automatic);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  TempFolder folder_;
  fs::path dir_;
};

}  // namespace amassor::testing
