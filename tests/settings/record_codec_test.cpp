// The record line codec: the default line byte for byte, the choice of escapes, run
// compression, the decoder's length checks and its self-feeding escapes, ReplaceFirst, and
// round trips of random records.
#include "settings/record_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "settings/run_rec.h"
#include "support/settings_lines.h"

namespace amassor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using amassor::testing::Defaults;
using amassor::testing::Image;
using amassor::testing::kDefaultLine;
using amassor::testing::kSetUpLine;
using amassor::testing::L;

// The line EncodeRecordLine makes from a copy of these record bytes ("" for no line).
std::string Encode(Bytes record) {
  const char* line = EncodeRecordLine(record.data(), static_cast<std::uint16_t>(record.size()));
  return line ? std::string(line) : std::string();
}

TEST(RecordCodec, DefaultRecordEncodesToTheKnownLineAndBack) {
  ASSERT_EQ(kDefaultLine.size(), 35u);
  EXPECT_EQ(Encode(Image(Defaults())), kDefaultLine);

  RunRec decoded;
  std::memset(RecordBytes(decoded), 0xEE, kRunRecSize);
  ASSERT_TRUE(DecodeRecordLine(kDefaultLine.c_str(), RecordBytes(decoded), kRunRecSize));
  EXPECT_EQ(Image(decoded), Image(Defaults()));
}

// The settings lines the tests expect are worked out by hand; the codec must agree with them.
TEST(RecordCodec, TheHandWorkedSettingsLinesAgreeWithTheCodec) {
  RunRec record;
  DefaultSettings(record);
  RunRec scratch = record;
  const char* line = EncodeRecordLine(RecordBytes(scratch), kRunRecSize);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), kDefaultLine);
  record.setupDone = 1;
  scratch = record;
  line = EncodeRecordLine(RecordBytes(scratch), kRunRecSize);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), kSetUpLine);
}

TEST(RecordCodec, EscapesAreTheSmallestFreeValuesPassingOver10And13) {
  struct Case {
    const char* what;
    Bytes dataValues;  // placed from position 6 on in an otherwise zero record
    Bytes escapes;
  };
  const Case cases[] = {
      {"nothing but zeros", {}, {1, 2, 3, 4, 5, 6}},
      {"1 to 9, 11, 12 used", {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}, {14, 15, 16, 17, 18, 19}},
      {"10 and 13 in the data change nothing", {10, 13}, {1, 2, 3, 4, 5, 6}},
      {"a gap", {1, 3, 5}, {2, 4, 6, 7, 8, 9}},
      {"255 is data, never an escape", {255, 254}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    Bytes record(kRunRecSize, 0);
    std::copy(c.dataValues.begin(), c.dataValues.end(), record.begin() + 6);
    const std::string line = Encode(record);
    ASSERT_GE(line.size(), 6u) << c.what;
    EXPECT_EQ(Bytes(line.begin(), line.begin() + 6), c.escapes) << c.what;
  }

  // In the settings record: a flashTime of 1 puts the value 1 into the data area.
  RunRec r = Defaults();
  r.flashTime = 1;
  const std::string line = Encode(Image(r));
  EXPECT_EQ(line.substr(0, 6), L({2, 3, 5, 6, 7, 8}));
}

TEST(RecordCodec, BytesOutsideTheDataAreaChooseNoEscape) {
  Bytes record(kRunRecSize, 0);
  record[0] = 1;  // escape area: overwritten
  record[148] = 2;  // terminator: not looked at
  EXPECT_EQ(Encode(record).substr(0, 6), L({1, 2, 3, 4, 5, 6}));
}

// A record whose data area holds every candidate value but `free` (none when free is 0).
Bytes CrowdedRecord(int free) {
  Bytes record;
  for (int v = 0; v < 6; ++v) record.push_back(0x42);
  for (int v = 1; v <= 254; ++v) {
    if (v != 10 && v != 13 && v != free) record.push_back(static_cast<std::uint8_t>(v));
  }
  for (int i = 0; i < 5; ++i) record.push_back(0);  // a run that stays uncompressed
  record.push_back(0x77);  // terminator position
  return record;
}

TEST(RecordCodec, NoFreeValueGivesNoLineAndOnlyFillsTheEscapeArea) {
  Bytes record = CrowdedRecord(0);
  Bytes expected = record;
  std::fill(expected.begin(), expected.begin() + 6, 255);
  EXPECT_EQ(EncodeRecordLine(record.data(), static_cast<std::uint16_t>(record.size())), nullptr);
  EXPECT_EQ(record, expected);
}

TEST(RecordCodec, OneFreeValueEscapesZerosWithoutCompressing) {
  Bytes record = CrowdedRecord(200);
  const std::string line = Encode(record);
  ASSERT_EQ(line.size(), record.size() - 1);
  EXPECT_EQ(line.substr(0, 6), L({200, 255, 255, 255, 255, 255}));
  EXPECT_EQ(line.substr(line.size() - 5), std::string(5, '\xC8'));
  // And it decodes back, the 255s of the escape area being harmless here.
  Bytes decoded(record.size(), 0xEE);
  ASSERT_TRUE(DecodeRecordLine(line.c_str(), decoded.data(), static_cast<std::uint16_t>(decoded.size())));
  Bytes expected = record;
  std::fill(expected.begin(), expected.begin() + 6, 0);
  expected.back() = 0;
  EXPECT_EQ(decoded, expected);
}

TEST(RecordCodec, RunsOfZerosBecomeTheLongestEscapesFirst) {
  struct Case {
    int run;
    std::vector<int> escapes;  // escape indices, in line order
  };
  const Case cases[] = {
      {1, {0}},          {2, {5}},          {3, {5, 0}},          {4, {4}},
      {7, {4, 5, 0}},    {8, {3}},          {32, {3, 3, 3, 3}},   {33, {2}},
      {34, {2, 0}},      {65, {2, 3, 3, 3, 3}},                   {66, {2, 2}},
      {117, {2, 2, 2, 3, 3, 5}},            {300, {1, 2, 3, 5, 0}}, {512, {1, 1}},
  };
  for (const Case& c : cases) {
    // 'x' bytes, the run from position 10 on, 'x' bytes again, in a record long enough for it.
    const std::size_t size = static_cast<std::size_t>(c.run) + 20;
    Bytes record(size, 'x');
    std::fill(record.begin() + 10, record.begin() + 10 + c.run, 0);
    std::string expected = L({1, 2, 3, 4, 5, 6}) + "xxxx";
    for (int e : c.escapes) expected += static_cast<char>(e + 1);
    expected += std::string(size - 1 - 10 - static_cast<std::size_t>(c.run), 'x');
    const std::string line = Encode(record);
    EXPECT_EQ(line, expected) << "run of " << c.run;

    Bytes decoded(size, 0xEE);
    ASSERT_TRUE(DecodeRecordLine(line.c_str(), decoded.data(), static_cast<std::uint16_t>(size)))
        << "run of " << c.run;
    Bytes original = record;
    std::fill(original.begin(), original.begin() + 6, 0);
    original.back() = 0;
    EXPECT_EQ(decoded, original) << "run of " << c.run;
  }
}

TEST(RecordCodec, LinesOfTheWrongLengthLeaveTheRecordUntouched) {
  const std::string esc = L({1, 2, 3, 5, 6, 7});
  struct Case {
    const char* what;
    std::string line;
  };
  const Case cases[] = {
      {"5 characters", esc.substr(0, 5)},
      {"empty", ""},
      {"escape area only (6)", esc},
      {"expands to 147", kDefaultLine.substr(0, 34)},
      {"expands to 149", kDefaultLine + L({1})},
      {"149 plain characters", esc + std::string(143, 'x')},
      {"grows past 148 while expanding", esc + std::string(20, '\x03') + "x"},
      {"escape 1 is e0 and feeds itself", L({1, 1, 3, 5, 6, 7}) + L({1}) + std::string(141, 'x')},
      {"escape 5 is e0 and feeds itself", L({1, 2, 3, 5, 6, 1}) + L({1}) + std::string(10, 'x')},
  };
  for (const Case& c : cases) {
    RunRec r = Defaults();
    r.flashTime = 77;
    const Bytes before = Image(r);
    EXPECT_FALSE(DecodeRecordLine(c.line.c_str(), RecordBytes(r), kRunRecSize)) << c.what;
    EXPECT_EQ(Image(r), before) << c.what;
  }
}

TEST(RecordCodec, DecodingReadsNoMoreThanTheRecordsLengthOfTheLine) {
  // 149 non-zero bytes and no terminator: rejected without reading past them (the sanitizer
  // build catches a read past the exactly sized buffer).
  const std::unique_ptr<char[]> line(new char[kRunRecSize]);
  std::memset(line.get(), 'x', kRunRecSize);
  RunRec r = Defaults();
  EXPECT_FALSE(DecodeRecordLine(line.get(), RecordBytes(r), kRunRecSize));
}

TEST(RecordCodec, AnEscapeOf255ExpandsEvery255InTheData) {
  // e5 is 255 (as when only five escapes were found): each 255 of the data is two zero bytes.
  const std::string line = L({1, 2, 3, 4, 5, 255}) + std::string(139, 'x') + L({255}) + "y";
  Bytes decoded(kRunRecSize, 0xEE);
  ASSERT_TRUE(DecodeRecordLine(line.c_str(), decoded.data(), kRunRecSize));
  Bytes expected(kRunRecSize, 'x');
  std::fill(expected.begin(), expected.begin() + 6, 0);
  expected[145] = 0;
  expected[146] = 0;
  expected[147] = 'y';
  expected[148] = 0;
  EXPECT_EQ(decoded, expected);
}

TEST(RecordCodec, ReplaceFirst) {
  struct Case {
    const char* what;
    const char* newText;
    const char* oldText;
    const char* text;
    bool withWork;
    bool replaced;
    const char* after;
  };
  const Case cases[] = {
      {"empty old text", "X", "", "abc", true, false, "abc"},
      {"not there", "X", "zz", "abc", true, false, "abc"},
      {"old longer than text", "X", "abcd", "abc", true, false, "abc"},
      {"2 by 1 in place", "X", "bc", "abcd", false, true, "aXd"},
      {"1 by 2 with work", "XY", "b", "abc", true, true, "aXYc"},
      {"only the leftmost", "X", "ab", "abab", false, true, "Xab"},
      {"by nothing", "", "b", "abc", false, true, "ac"},
      {"at the end", "XYZ", "c", "abc", true, true, "abXYZ"},
      {"longer without work is made in place", "XYZ", "a", "abc", false, true, "XYZbc"},
  };
  for (const Case& c : cases) {
    char text[32] = {};
    std::strcpy(text, c.text);
    char work[32];
    std::memset(work, 0x55, sizeof work);
    EXPECT_EQ(ReplaceFirst(c.newText, c.oldText, text, c.withWork ? work : nullptr), c.replaced) << c.what;
    EXPECT_STREQ(text, c.after) << c.what;
  }
}

TEST(RecordCodec, RandomRecordsRoundTrip) {
  std::mt19937 random(1492);
  for (int i = 0; i < 3000; ++i) {
    RunRec r;
    // Dense records (few zeros), sparse ones (mostly zeros) and cleaned settings records.
    const int zeroChance = i % 3 == 0 ? 5 : i % 3 == 1 ? 90 : 50;
    for (std::size_t k = 0; k < kRunRecSize; ++k) {
      RecordBytes(r)[k] = static_cast<int>(random() % 100) < zeroChance ? 0 : static_cast<std::uint8_t>(random());
    }
    const bool settings = i % 2 == 0;
    if (settings) {
      r.version = kVersionMark;
      CleanSettings(r);
    }
    std::memset(r.escapes, 0, sizeof r.escapes);
    r.terminator = 0;

    const std::string line = Encode(Image(r));
    ASSERT_GE(line.size(), 6u);
    ASSERT_LE(line.size(), settings ? 147u : 148u);
    RunRec back;
    std::memset(RecordBytes(back), 0xEE, kRunRecSize);
    ASSERT_TRUE(DecodeRecordLine(line.c_str(), RecordBytes(back), kRunRecSize)) << i;
    ASSERT_EQ(Image(back), Image(r)) << i;
  }
}

}  // namespace
}  // namespace amassor
