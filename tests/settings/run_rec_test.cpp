// The settings record: its layout, its defaults byte for byte, and cleaning.
#include "settings/run_rec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/settings_lines.h"

namespace amassor {
namespace {

using testing::DefaultImage;
using testing::Image;

TEST(RunRec, DefaultsOverArbitraryBytesGiveTheExactImage) {
  RunRec r;
  // A non-zero fill first, so that a byte DefaultSettings leaves unset, slack included, shows up
  // as a difference in the image.
  std::memset(RecordBytes(r), 0xA5, kRunRecSize);
  DefaultSettings(r);
  EXPECT_EQ(Image(r), DefaultImage());
  EXPECT_EQ(static_cast<int>(r.flashTime), 20);
  EXPECT_EQ(r.destinationExists, 0);
}

TEST(RunRec, FlashTimeIsStoredLeastSignificantByteFirst) {
  RunRec r;
  DefaultSettings(r);
  struct Case {
    std::int16_t value;
    std::uint8_t low, high;
  };
  // The two bytes sit at 146 and 147 of the record, just before the terminator at 148. For
  // example, 0x1234 gives 0x34 then 0x12, and -32768 (0x8000) gives 0x00 then 0x80; reading back
  // must restore the sign.
  for (const Case c : {Case{13, 13, 0}, Case{10, 10, 0}, Case{-1, 0xFF, 0xFF}, Case{0x1234, 0x34, 0x12},
                       Case{-32768, 0x00, 0x80}}) {
    r.flashTime = c.value;
    EXPECT_EQ(Image(r)[146], c.low) << c.value;
    EXPECT_EQ(Image(r)[147], c.high) << c.value;
    EXPECT_EQ(static_cast<std::int16_t>(r.flashTime), c.value);
  }
}

TEST(RunRec, CleanZeroesTheSlackOfAShortenedName) {
  RunRec r;
  DefaultSettings(r);
  r.destination = "LongerName15chr";
  r.destination = "Short";
  // Without this check the loop below could pass even if cleaning did nothing.
  ASSERT_EQ(r.destination.chars[10], '1');  // the old text is still in the slack
  CleanSettings(r);
  EXPECT_EQ(r.destination.view(), "Short");
  for (int i = 5; i < 127; ++i) EXPECT_EQ(r.destination.chars[i], 0) << i;
}

TEST(RunRec, CleanCutsOverlongLengthsAndClearsTheCodecSpace) {
  RunRec r;
  DefaultSettings(r);
  // Both lengths are set past their capacities of 7 and 127, as a decoded line can leave them;
  // cleaning has to cut them before view() is used.
  r.version.length = 9;
  std::memcpy(r.version.chars, "@1.5XYZ", 7);
  r.destination.length = 200;
  std::memset(r.destination.chars, 'd', 127);
  std::memset(r.escapes, 7, 6);
  r.terminator = 9;
  // Cleaning does not force the flags to 0 or 1: the 3 here and the 2 in setupDone must come
  // through unchanged.
  r.destinationExists = 3;
  r.existingChoice = 'O';
  r.bypassPrompts = 1;
  r.setupDone = 2;
  r.flashTime = -7;

  CleanSettings(r);
  EXPECT_EQ(r.version.length, 7);
  EXPECT_EQ(r.version.view(), "@1.5XYZ");
  EXPECT_EQ(r.destination.length, 127);
  EXPECT_EQ(r.destination.view(), std::string(127, 'd'));
  for (std::uint8_t e : r.escapes) EXPECT_EQ(e, 0);
  EXPECT_EQ(r.terminator, 0);
  EXPECT_EQ(r.destinationExists, 3);
  EXPECT_EQ(r.existingChoice, 'O');
  EXPECT_EQ(r.bypassPrompts, 1);
  EXPECT_EQ(r.setupDone, 2);
  EXPECT_EQ(static_cast<int>(r.flashTime), -7);

  // Cleaning an already clean record must change no byte.
  const auto once = Image(r);
  CleanSettings(r);
  EXPECT_EQ(Image(r), once);
}

}  // namespace
}  // namespace amassor
