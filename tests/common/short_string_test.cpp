// ShortString: the stored layout, assignment that keeps the first N characters and leaves the
// slack alone, appending what fits, positions from 1, and a length byte out of range.
#include "common/short_string.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace amassor {
namespace {

static_assert(sizeof(ShortString<7>) == 8);
static_assert(sizeof(ShortString<127>) == 128);
static_assert(offsetof(ShortString<63>, chars) == 1);

TEST(ShortString, AssigningKeepsTheFirstCapacityCharacters) {
  const struct {
    const char* value;
    const char* kept;
  } cases[] = {{"", ""}, {"abc", "abc"}, {"abcde", "abcde"}, {"abcdef", "abcde"},
               {"a much longer text", "a muc"}};
  for (const auto& c : cases) {
    ShortString<5> s = c.value;
    EXPECT_EQ(s.view(), c.kept) << c.value;
    EXPECT_EQ(s.size(), static_cast<int>(std::strlen(c.kept)));
    ShortString<5> t;
    t = std::string(c.value);
    EXPECT_TRUE(t == s);
    const ShortString<3> narrow = s;  // between capacities the shorter one cuts
    EXPECT_EQ(narrow.view(), std::string(c.kept).substr(0, 3));
  }
}

TEST(ShortString, AShorterValueLeavesTheSlackAsItWas) {
  ShortString<7> s = "version";
  s = "v1";
  EXPECT_EQ(s.view(), "v1");
  EXPECT_EQ(std::string(s.chars, 7), "v1rsion");  // stored records keep these bytes
  ShortString<7> fresh;
  EXPECT_EQ(std::string(fresh.chars, 7), std::string(7, '\0'));
}

TEST(ShortString, AppendingAddsWhatFits) {
  ShortString<5> s = "ab";
  s += "cd";
  EXPECT_EQ(s.view(), "abcd");
  s += "efgh";
  EXPECT_EQ(s.view(), "abcde");
  s += 'z';
  EXPECT_EQ(s.view(), "abcde");
  ShortString<9> longer = "12";
  longer += s;
  EXPECT_EQ(longer.view(), "12abcde");
}

TEST(ShortString, PositionsCountFromOneAndTheLengthByteIsKeptInRange) {
  ShortString<5> s = "chess";
  EXPECT_EQ(s.At(1), 'c');
  EXPECT_EQ(s.At(5), 's');
  s.At(1) = 'C';
  EXPECT_EQ(s.view(), "Chess");
  s.SetLength(9);
  EXPECT_EQ(s.size(), 5);
  s.SetLength(-1);
  EXPECT_TRUE(s.empty());
  // A length byte read from a damaged record may exceed the capacity: the text is cut there.
  s.length = 200;
  EXPECT_EQ(s.view(), "Chess");
}

}  // namespace
}  // namespace amassor
