// How names meet the system: the reserved device names, the system's length limit, and input
// bytes read in a code page.
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/code_page_input.h"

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

// A code page for the tests: each byte 0x80 and up is "<XX>", and 0x81 leads a pair.
std::string Decode(std::string_view bytes) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += std::string("<") + kHex[b >> 4] + kHex[b & 15] + ">";
  }
  return out;
}
bool Lead(unsigned char b) { return b == 0x81; }

TEST(CodePageInput, Utf8PassesEveryOtherByteIsTheCodePages) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"\xDC"
       "bung.pgn\r\n",
       "<DC>bung.pgn\r\n"},
      {"\xC3\x9C"
       "bung.pgn\r\n",
       "\xC3\x9C"
       "bung.pgn\r\n"},  // UTF-8 stays
      {"a\xE9\xE9z", "a<E9><E9>z"},
      {"\xC0\xAF\xED\xA0\x80", "<C0><AF><ED><A0><80>"},  // overlong, surrogate
      {"\x81\x40x", "<81><40>x"},                        // a two-byte character
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC<80>"},
  };
  for (const Case& c : cases) {
    CodePageInput input;
    EXPECT_EQ(input.Take(c.bytes, Decode, Lead), c.text) << ::testing::PrintToString(c.bytes);
  }
  // A sequence cut by the end of a read is taken whole with the next one.
  CodePageInput input;
  EXPECT_EQ(input.Take("x\xE2\x82", Decode, Lead), "x");
  EXPECT_EQ(input.Take("\xAC!", Decode, Lead), "\xE2\x82\xAC!");
  EXPECT_EQ(input.Take("\xE2", Decode, Lead), "");
  EXPECT_EQ(input.Take("y", Decode, Lead), "<E2>y");
  EXPECT_EQ(input.Take("\x81", Decode, Lead), "");
  EXPECT_EQ(input.Take("\x41", Decode, Lead), "<81><41>");
}

}  // namespace
}  // namespace amassor
