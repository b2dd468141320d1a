// How names meet the system: the reserved device names and the system's length limit.
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace amassor {
namespace {

TEST(FileNames, ReservedDeviceNames) {
  struct Case {
    const char* part;
    bool reserved;
  };
  const Case cases[] = {
      {"CON", true},          {"con", true},      {"Aux.pgn", true},
      {"NUL.tar.gz", true},   {"con .txt", true}, {"PRN.", true},
      {"COM1", true},         {"com9.pgn", true}, {"LPT1.PGN", true},
      {"lpt9", true},         {"COM0", false},    {"LPT10", false},
      {"CONSOLE.pgn", false}, {"AUXX", false},    {"xNUL", false},
      {"COM", false},         {"", false},        {".pgn", false},
      {"Amassed.pgn", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReservedDeviceName(c.part), c.reserved) << c.part;
  // Only the last part of a name counts, and only on Windows.
  const bool windows = AMASSOR_WINDOWS_NAMES != 0;
  EXPECT_EQ(NamesAReservedDevice("C:\\Chess\\aux.pgn"), windows);
  EXPECT_EQ(NamesAReservedDevice("sub/NUL"), windows);
  EXPECT_EQ(NamesAReservedDevice("C:con"), windows);
  EXPECT_FALSE(NamesAReservedDevice("aux\\games.pgn"));
  EXPECT_FALSE(NamesAReservedDevice("Amassed.pgn"));
}

// The limit is the system's, far past the old 127 characters: on POSIX PATH_MAX with its
// ending zero byte, on Windows the long-path form's 32,767 UTF-16 units.
TEST(FileNames, TheSystemsLengthLimit) {
  const std::string root = AMASSOR_WINDOWS_NAMES ? "C:\\" : "/";
  EXPECT_TRUE(NameFitsSystem(root + std::string(300, 'n')));
  EXPECT_TRUE(NameFitsSystem(root + std::string(4000, 'n')));
  EXPECT_FALSE(NameFitsSystem(root + std::string(40000, 'n')));
  if (AMASSOR_WINDOWS_NAMES == 0) {
    EXPECT_FALSE(NameFitsSystem(root + std::string(4095, 'n')));
    EXPECT_TRUE(NameFitsSystem(root + std::string(4094, 'n')));
  }
}

}  // namespace
}  // namespace amassor
