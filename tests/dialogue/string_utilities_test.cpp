// Tables of cases for the short-string utilities, blanks and tabs written out.
#include "dialogue/string_utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace amassor {
namespace {

using S = ShortString<255>;

// A negative count would turn into a huge unsigned size and make the string constructor throw, so
// callers pass zero or more.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Positions count from 1 and the search includes the start itself: 'B' from 2 in "ABCB" gives 2,
// from 3 gives 4. A miss is -1, and so is a start below 1 or past the end, even where the
// character does occur in the string.
TEST(FindCharFrom, PositionsAndMisses) {
  struct Case {
    char ch;
    int start;
    std::string s;
    int want;
  };
  const std::vector<Case> cases = {
      {'B', 3, "ABCB", 4}, {'B', 2, "ABCB", 2}, {'B', 1, "ABCB", 2}, {'A', 1, "ABCB", 1},
      {'B', 4, "ABCB", 4}, {'B', 0, "ABCB", -1}, {'B', -7, "ABCB", -1}, {'B', 5, "ABCB", -1},
      {'B', 1, "", -1},     {'Z', 1, "ABCB", -1}, {'A', 2, "ABCB", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindCharFrom(c.ch, static_cast<std::int16_t>(c.start), S(c.s)), c.want)
        << c.ch << " from " << c.start << " in '" << c.s << "'";
  }
}

// Positions count from 1 here too, which leaves 0 free to mean "not found"; FindCharFrom reports a
// miss as -1, so the two results can't be tested the same way.
TEST(LastPos, LastOccurrenceOrZero) {
  EXPECT_EQ(LastPos('\\', S("C:\\GAMES\\X.PGN")), 9);
  EXPECT_EQ(LastPos('\\', S("X.PGN")), 0);
  EXPECT_EQ(LastPos('\\', S("")), 0);
  EXPECT_EQ(LastPos('/', S("/")), 1);
  // The highest position a 255-character string has; a result kept in a signed byte could not hold
  // it.
  EXPECT_EQ(LastPos('x', S(std::string(255, 'x'))), 255);
  // A smaller variable is read through a copy.
  const ShortString<127> path = "/home/ann/chess/Amassed.pgn";
  EXPECT_EQ(LastPos('/', path), 16);
}

// Only the blank character is trimmed. A tab stops the trimming and shields the blanks behind it:
// "\t A" keeps its inner blank, and "A\t " loses the last blank but keeps the tab.
TEST(Trim, BlanksOnlyAtTheEnds) {
  struct Case {
    std::string in, left, right;
  };
  const std::vector<Case> cases = {
      {"\t A", "\t A", "\t A"},
      {"   ", "", ""},
      {"", "", ""},
      {"  A B  ", "A B  ", "  A B"},
      {"A\t ", "A\t ", "A\t"},
      {"A", "A", "A"},
  };
  for (const auto& c : cases) {
    S left(c.in), right(c.in);
    TrimLeft(left);
    TrimRight(right);
    EXPECT_EQ(left.str(), c.left) << "'" << c.in << "'";
    EXPECT_EQ(right.str(), c.right) << "'" << c.in << "'";
  }
}

TEST(UpperCase, OnlyAToZ) {
  // The characters ` { @ [ are the direct neighbours of a, z, A and Z, so a range that is off by
  // one shows here. The bytes E9 and C9 differ by 20 hex, just as ASCII cases do, yet must stay as
  // they are.
  S s = "az AZ 09 {`@[ \xe9\xc9";
  UpperCase(s);
  EXPECT_EQ(s.str(), "AZ AZ 09 {`@[ \xe9\xc9");
}

// Runs at the ends shrink to one blank but are not trimmed away, so a string of blanks alone
// becomes " " and not "". A tab is no blank here and parts two runs: "A \t B" stays whole.
TEST(CollapseBlanks, EveryRunBecomesOneBlank) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {" A   B ", " A B "},
      {Blanks(40), " "},
      {Blanks(33), " "},
      {Blanks(34), " "},
      {Blanks(2), " "},
      {Blanks(255), " "},
      {"A" + Blanks(7) + "B" + Blanks(9) + "C" + Blanks(66), "A B C "},
      {"A\t\tB", "A\t\tB"},
      {"A \t B", "A \t B"},
      {"", ""},
      {"A B C", "A B C"},
  };
  for (const auto& c : cases) {
    S s(c.in);
    CollapseBlanks(s);
    EXPECT_EQ(s.str(), c.want) << "'" << c.in << "'";
  }
}

// Tidy means no tab, no blank at either end and no two blanks together. The empty string meets all
// three.
TEST(BlanksAreTidy, Judgement) {
  struct Case {
    std::string s;
    bool tidy;
  };
  const std::vector<Case> cases = {
      {"", true},      {"A B", true},    {"A", true},      {"A B C", true},
      {"A  B", false}, {" A", false},    {"A ", false},    {"A\tB", false},
      {"\tA", false},  {"A\t", false},   {" ", false},     {"\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BlanksAreTidy(S(c.s)), c.tidy) << "'" << c.s << "'";
}

// Unlike CollapseBlanks, both routines treat a tab as a blank and drop the blanks at the ends, so
// a string of nothing but blanks and tabs becomes empty. They work in place, hence one copy for
// each.
TEST(SqueezeBlanks, SqueezeAndTidyAgree) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"\t A  B \t", "A B"},
      {Blanks(32), ""},
      {"A", "A"},
      {"", ""},
      {" \t \t", ""},
      {"A\tB", "A B"},
      {"A \t B", "A B"},
      {"  lead", "lead"},
      {"trail   ", "trail"},
      {"one two  three\t\tfour", "one two three four"},
      {"A B", "A B"},
  };
  for (const auto& c : cases) {
    S squeezed(c.in), tidied(c.in);
    SqueezeBlanks(squeezed);
    TidyBlanks(tidied);
    EXPECT_EQ(squeezed.str(), c.want) << "'" << c.in << "'";
    EXPECT_EQ(tidied.str(), c.want) << "'" << c.in << "'";
    EXPECT_TRUE(BlanksAreTidy(squeezed)) << "'" << c.in << "'";
  }
}

TEST(SqueezeBlanks, LeavesBytesPastTheNewLengthAlone) {
  // Only the kept characters are rewritten; the old tail stays in the slack.
  S s = "AB  C";
  SqueezeBlanks(s);
  EXPECT_EQ(s.str(), "AB C");
  // Index 4 held the C of the five-character text. The squeezed text has four characters, at
  // indexes 0 to 3, so this is the first byte beyond it.
  EXPECT_EQ(s.chars[4], 'C');
}

TEST(TidyBlanks, SmallerVariable) {
  ShortString<63> s = "  New   Games .pgn ";
  TidyBlanks(s);
  EXPECT_EQ(s.str(), "New Games .pgn");
}

// Tabs have to count as blanks before the ends are trimmed and runs collapsed: "a\t \tb" is then a
// run of three blanks and ends as "A B". Bytes outside a to z pass through unchanged.
TEST(TidyAnswer, TabsTrimCollapseUpper) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {" \tb  ", "B"},
      {"help  me", "HELP ME"},
      {"\t\ty\t", "Y"},
      {"a\t \tb", "A B"},
      {"", ""},
      {Blanks(126), ""},
      {"\xe9t\xe9", "\xe9T\xe9"},
  };
  for (const auto& c : cases) {
    S s(c.in);
    TidyAnswer(s);
    EXPECT_EQ(s.str(), c.want) << "'" << c.in << "'";
  }
  ShortString<127> small = " \t help\t\tme ";
  TidyAnswer(small);
  EXPECT_EQ(small.str(), "HELP ME");
}

// The result is exactly -1, 0 or 1. A string that is the beginning of a longer one sorts before
// it. Accented bytes are not folded, so E9 sorts after C9, and 80 hex sorts after "a", which
// signed characters would reverse.
TEST(CompareNoCase, OrderIgnoringAToZCase) {
  struct Case {
    std::string a, b;
    int want;
  };
  const std::vector<Case> cases = {
      {"abc", "ABC", 0},   {"abc", "abd", -1}, {"ab", "abc", -1},         {"b", "ABC", 1},
      {"", "", 0},         {"", "a", -1},      {"a", "", 1},              {"ABD", "abc", 1},
      {"\xe9", "\xc9", 1}, {"\xc9", "\xe9", -1}, {"\x80", "a", 1},        // unsigned bytes
      {"C:\\Games\\A.PGN", "c:\\games\\a.pgn", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareNoCase(S(c.a), S(c.b)), c.want) << "'" << c.a << "' vs '" << c.b << "'";
  }
  S a = "abc";
  CompareNoCase(a, S("x"));
  EXPECT_EQ(a.str(), "abc");  // the caller's value is not changed
}

// Lengths out of range are clamped, not refused: 300 becomes 255, so "AB" gains 253 characters,
// and -1 becomes 0, which empties the string.
TEST(Resize, GrowFillsShrinkCuts) {
  S s = "AB";
  ResizeWithBlanks(s, 5);
  EXPECT_EQ(s.str(), "AB   ");
  s = "ABCDE";
  ResizeWithBlanks(s, 2);
  EXPECT_EQ(s.str(), "AB");
  s = "AB";
  ResizeWithChar(s, 4, '*');
  EXPECT_EQ(s.str(), "AB**");
  s = "AB";
  ResizeWithChar(s, 0, '*');
  EXPECT_EQ(s.str(), "");
  s = "AB";
  ResizeWithChar(s, 300, '-');
  EXPECT_EQ(s.str(), "AB" + std::string(253, '-'));
  s = "AB";
  ResizeWithBlanks(s, -1);
  EXPECT_EQ(s.str(), "");
}

TEST(Resize, RegrowFillsStaleSlack) {
  // Positions past the old length are filled even when they still hold old characters.
  S s = "ABCDE";
  // Shrinking may leave "CDE" beyond the new end. Growing back to 4 has to write blanks over the C
  // and D, or the old text would reappear as "ABCD".
  ResizeWithBlanks(s, 2);
  ResizeWithBlanks(s, 4);
  EXPECT_EQ(s.str(), "AB  ");
}

// The size of 63 fills the variable exactly: 4 characters of "name" and 59 full stops.
TEST(Resize, SmallerVariableKeepsItsCapacity) {
  ShortString<63> s = "name";
  ResizeWithChar(s, 63, '.');
  EXPECT_EQ(s.str(), "name" + std::string(59, '.'));
  ResizeWithBlanks(s, 3);
  EXPECT_EQ(s.str(), "nam");
}

// The arguments are replacement, pattern, then the string changed in place. One call replaces one
// occurrence, and the result tells whether there was one, so a caller can repeat until false. That
// ends only if the replacement doesn't bring the pattern back.
TEST(SubstituteFirst, TabsOneAtATime) {
  S s = "A\tB\t";
  EXPECT_TRUE(SubstituteFirst(S(" "), S("\t"), s));
  EXPECT_EQ(s.str(), "A B\t");
  EXPECT_TRUE(SubstituteFirst(S(" "), S("\t"), s));
  EXPECT_EQ(s.str(), "A B ");
  EXPECT_FALSE(SubstituteFirst(S(" "), S("\t"), s));
  EXPECT_EQ(s.str(), "A B ");
}

TEST(SubstituteFirst, Table) {
  struct Case {
    std::string replacement, pattern, s;
    bool replaced;
    std::string want;
  };
  // An empty pattern matches nothing, even in an empty string. Replacing a pattern with itself
  // still counts as replaced. The text put in is not searched again: "foo" with "long" for "o"
  // gives "flongo", its last "o" untouched.
  const std::vector<Case> cases = {
      {"x", "", "abc", false, "abc"},
      {"", "", "", false, ""},
      {"x", "a", "", false, ""},
      {"X", "b", "abcb", true, "aXcb"},
      {"", "bc", "abcd", true, "ad"},
      {" ", "   ", "a   b   c", true, "a b   c"},
      {"long", "o", "foo", true, "flongo"},
      {"yz", "abc", "abc", true, "yz"},
      {"q", "abc", "xxabc", true, "xxq"},
      {"abc", "abc", "zabcz", true, "zabcz"},
      {"x", "abcd", "abc", false, "abc"},
  };
  for (const auto& c : cases) {
    S s(c.s);
    EXPECT_EQ(SubstituteFirst(S(c.replacement), S(c.pattern), s), c.replaced)
        << "'" << c.replacement << "' for '" << c.pattern << "' in '" << c.s << "'";
    EXPECT_EQ(s.str(), c.want) << "'" << c.replacement << "' for '" << c.pattern << "' in '" << c.s << "'";
  }
}

TEST(SubstituteFirst, GrowthIsCutAt255) {
  // Putting ten digits in place of the X would need 250 + 10 + 3 = 263 characters. The cut at 255
  // leaves five digits and drops the rest along with the tail "bcd".
  S s(std::string(250, 'a') + "X" + "bcd");
  ASSERT_EQ(s.size(), 254);
  EXPECT_TRUE(SubstituteFirst(S("0123456789"), S("X"), s));
  EXPECT_EQ(s.str(), std::string(250, 'a') + "01234");
  s = std::string(254, 'a') + "X";
  EXPECT_TRUE(SubstituteFirst(S("12"), S("X"), s));
  EXPECT_EQ(s.str(), std::string(254, 'a') + "1");
}

// With pattern and string both 255 long, position 1 is the only place a match can start, and
// removing it must leave length 0.
TEST(SubstituteFirst, PatternAsLongAsTheString) {
  S s(Blanks(255));
  EXPECT_TRUE(SubstituteFirst(S(""), S(Blanks(255)), s));
  EXPECT_EQ(s.str(), "");
}

}  // namespace
}  // namespace amassor
