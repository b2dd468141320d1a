// The field editor: its screens pass by pass, the commands, and how a typed line is laid over
// the field (dot rule, trailing blanks, asterisks, tidying, restoring the entry value).
#include "dialogue/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/prompts.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::ScriptedConsole;

const char* const kLabel = "Drag/Drop Destination file";
const std::string kHeader = " Underwrite with changes or press Enter to accept.";
const std::string kHint1 = " (use asterisks (*) to blank-out, delete, collapse, and shorten)";
const std::string kHint2 = " (fill the entire field with spaces to restore the original text)";
const std::string kTrailer = " (press Enter if ok)";
// One blank, 26 blanks for the label, then " > ": 28 blanks and "> ".
const std::string kPrompt = std::string(28, ' ') + "> ";

std::string Display(const std::string& field, bool trailer) {
  return std::string(" Drag/Drop Destination file > ") + field + (trailer ? kTrailer : "");
}

struct Edited {
  int exitCode;
  std::string field;
  std::vector<std::string> rows;
};

Edited Edit(const std::string& field, const std::string& keys) {
  ScriptedConsole sc(keys);
  std::string f(field);
  const int code = sc.Run([&](Console& con) {
    SetupConsole(con);  // the program's 100 x 100 screen
    EditField(con, kLabel, f);
  });
  return {code, f, sc.Rows()};
}

TEST(EditField, EnterInPassOneShowsOnlyTheHeaderTheFieldAndThePrompt) {
  const Edited e = Edit("Amassed.pgn", "\n");
  EXPECT_EQ(e.exitCode, testing::kReturnedNormally);
  EXPECT_EQ(e.field, "Amassed.pgn");
  const std::vector<std::string> expected = {"", kHeader, "", Display("Amassed.pgn", false),
                                             kPrompt, ""};
  EXPECT_EQ(e.rows, expected);
  // The prompt's '>' stands in column 29 under the display line's; typing starts in column 31,
  // under the field's first character.
  EXPECT_EQ(e.rows[3].find('>'), 28u);
  EXPECT_EQ(e.rows[4].find('>'), 28u);
  EXPECT_EQ(e.rows[3].find("Amassed"), 30u);
}

TEST(EditField, WorkedExampleShorteningAName) {
  const Edited e = Edit("Amassed.pgn", "Games.pgn\n\n");
  EXPECT_EQ(e.field, "Games.pgn");
  const std::vector<std::string> expected = {
      "", kHeader,
      "", Display("Amassed.pgn", false), kPrompt + "Games.pgn",
      "", Display("Games.pgn", true), kPrompt,
      "",
  };
  EXPECT_EQ(e.rows, expected);
}

TEST(EditField, WorkedExampleOvertypingDeletingRestoringAndACommand) {
  const std::string nineBlanks(9, ' ');
  const Edited e = Edit("Amassed.pgn", "  x\n**\n" + nineBlanks + "\nh\n");
  EXPECT_EQ(e.field, "H");
  const std::vector<std::string> expected = {
      "", kHeader,
      "", Display("Amassed.pgn", false), kPrompt + "  x",
      "", Display("Amxssed.pgn", true), kPrompt + "**",
      "", kHint1,
      "", Display("xssed.pgn", true), kPrompt + nineBlanks,
      "", Display("Amassed.pgn", true), kPrompt + "h",
      "",
  };
  EXPECT_EQ(e.rows, expected);
}

TEST(EditField, OneCharacterCommandsEndAtOnce) {
  struct Case {
    const char* keys;
    const char* field;
  };
  for (const Case c : {Case{"h\n", "H"}, Case{"H\n", "H"}, Case{"q\n", "Q"}, Case{"Q\n", "Q"},
                       Case{"*\n", "*"}, Case{"x\nq\n", "Q"}, Case{"**\n*\n", "*"}}) {
    // Nothing after the command is read: a further read would find the script empty.
    const Edited e = Edit("Amassed.pgn", c.keys);
    EXPECT_EQ(e.exitCode, testing::kReturnedNormally) << c.keys;
    EXPECT_EQ(e.field, c.field) << c.keys;
  }
}

TEST(EditField, UnderwritingRules) {
  struct Case {
    const char* field;
    std::string typed;  // one pass, then Enter
    const char* result;
  };
  const Case cases[] = {
      {"Amassed.pgn", "x", "xmassed.pgn"},         // not a command: overtypes the first character
      {"Amassed.pgn", "**", "assed.pgn"},          // asterisks delete
      {"Amassed.pgn", "     ", "ed.pgn"},          // 5 trailing blanks blank out 5 characters
      {"Amassed.pgn", "  *  x", "Am ssxd.pgn"},    // inner blanks keep what is above them
      {"Amassed.pgn", "X.PGN", "X.PGN"},           // dot rule: replaces the whole field
      {"Amassed.pgn", "X.PG", "X.PGsed.pgn"},      // no full stop at n - 3: overtypes 4
      {"Amassed.pgn", ".abc", ".abc"},             // n = 4: the full stop at position 1 counts
      {"Amassed.pgn", "ab.c", "ab.csed.pgn"},      // a full stop elsewhere does not
      {"Amassed.pgn", "abc", "abcssed.pgn"},       // n < 4: never the dot rule
      {"A.b", "Games.pgn", "Games.pgn"},           // longer than the field: no dot rule needed
      {"Amassed.pgn", std::string(11, ' ') + ".old", "Amassed.pgn.old"},  // extends the field
      {"Amassed.pgn", "**** ", "ed.pgn"},          // a trailing blank after asterisks blanks too
      {"Big Old Game", "    ***", "Big Game"},     // runs of blanks collapse to one
      {"Big Old Game", "*** ", "Old Game"},        // no blank left at either end
      {"Amassed.pgn", "Games.pgn ", "Games.pgn n"},  // n = 10: no full stop at 7; one blank
  };
  for (const Case& c : cases) {
    const Edited e = Edit(c.field, c.typed + "\n\n");
    EXPECT_EQ(e.field, c.result) << '"' << c.field << "\" under \"" << c.typed << '"';
  }
}

// A character typed stands under a character shown, whatever the number of bytes of either:
// an accented letter takes one cell on the display line and one in the typed line.
TEST(EditField, UnderwritingGoesByCharactersNotBytes) {
  struct Case {
    const char* field;
    std::string typed;
    const char* result;
  };
  const Case cases[] = {
      {"Amassed.pgn", "\xC3\xA9", "\xC3\xA9massed.pgn"},              // é replaces the A only
      {"M\xC3\xBCller.pgn", "      .txt", "M\xC3\xBCller.txt"},       // under Müller's .pgn
      {"M\xC3\xBC.pgn", " x", "Mx.pgn"},                              // x replaces the whole ü
      {"Ann.pgn", "  \xC3\xBC", "An\xC3\xBC.pgn"},                    // ü under the second n
      {"Partien M\xC3\xBCller.pgn", "\xC3\x9C.PGN", "\xC3\x9C.PGN"},  // dot rule, in characters
      {"M\xC3\xBCller.pgn", " *", "M ller.pgn"},                      // an asterisk blanks ü
      {"\xE2\x82\xAC.pgn", "     x", "\xE2\x82\xAC.pgnx"},          // € is one cell of five
  };
  for (const Case& c : cases) {
    const Edited e = Edit(c.field, c.typed + "\n\n");
    EXPECT_EQ(e.field, c.result) << '"' << c.field << "\" under \"" << c.typed << '"';
  }
}

// The capacity of 63 counts characters as the screen shows them (a UTF-8 sequence, or a
// stray byte, is one), in the typed line and in the field, whatever their bytes; it never
// cuts a character in two.
TEST(EditField, CapacityCountsCharacters) {
  std::string u40;
  for (int i = 0; i < 40; ++i) u40 += "\xC3\xBC";
  std::string e63;
  for (int i = 0; i < 63; ++i) e63 += "\xE2\x82\xAC";  // 63 euro signs, 189 bytes
  struct Case {
    std::string field;
    std::string typed;
    std::string result;
  };
  const Case cases[] = {
      {"a.pgn", std::string(62, 'g') + "\xC3\xA9", std::string(62, 'g') + "\xC3\xA9"},
      {std::string(62, 'n') + "\xC3\xA9x.pgn", "x", "x" + std::string(61, 'n') + "\xC3\xA9"},
      {"Amassed.pgn", u40 + ".pgn", u40 + ".pgn"},     // 44 characters in 84 bytes, whole
      {"Amassed.pgn", e63 + "xyz", e63},               // typing stops at 63 characters
      {"Amassed.pgn", "\xDC" "bung.pgn", "\xDC" "bung.pgn"},  // a byte of a code page is one
      {std::string(63, 'n'), "\xDC", "\xDC" + std::string(62, 'n')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Edit(c.field, c.typed + "\n\n").field, c.result) << ::testing::PrintToString(c.typed);
  }
}

TEST(EditField, AnEmptiedFieldComesBackAsTheEntryValue) {
  // Blanks as long as the field, after earlier passes changed it.
  EXPECT_EQ(Edit("Amassed.pgn", "x\n**\n" + std::string(11, ' ') + "\n\n").field, "Amassed.pgn");
  // Asterisks over everything.
  EXPECT_EQ(Edit("Amassed.pgn", "***********\n\n").field, "Amassed.pgn");
  // A longer line of blanks, over a field that had grown.
  EXPECT_EQ(Edit("A.b", "Games.pgn\n" + std::string(20, ' ') + "\n\n").field, "A.b");
}

TEST(EditField, HintsOnPassesThreeFiveAndSevenOnly) {
  std::string keys;
  for (int i = 0; i < 9; ++i) keys += "x\n";
  const Edited e = Edit("Amassed.pgn", keys + "\n");
  std::vector<std::string> expected = {"", kHeader};
  for (int pass = 1; pass <= 10; ++pass) {
    if (pass == 3 || pass == 5 || pass == 7) {
      expected.insert(expected.end(), {"", kHint1});
      if (pass != 3) expected.push_back(kHint2);
    }
    const std::string field = pass == 1 ? "Amassed.pgn" : "xmassed.pgn";
    expected.insert(expected.end(), {"", Display(field, pass > 1), kPrompt + (pass < 10 ? "x" : "")});
  }
  expected.push_back("");
  EXPECT_EQ(e.rows, expected);
}

TEST(EditField, KeepsAtMost63Characters) {
  const std::string longLine(65, 'g');
  const Edited e = Edit("Amassed.pgn", longLine + "\n\n");
  EXPECT_EQ(e.field, std::string(63, 'g'));
  // The echo shows what the field takes, 63 (the display line wraps at 100).
  EXPECT_EQ(e.rows[4], kPrompt + std::string(63, 'g'));
  const std::string display = Display(std::string(63, 'g'), true);
  ASSERT_GE(e.rows.size(), 8u);
  EXPECT_EQ(e.rows[6], display.substr(0, 100));
  EXPECT_EQ(e.rows[7], display.substr(100));

  // A field of more than 63 characters on entry is kept whole when accepted as it is, and
  // an edit keeps its first 63.
  const std::string longName = std::string(60, 'n') + ".long.name";
  EXPECT_EQ(Edit(longName, "\n").field, longName);
  EXPECT_EQ(Edit(longName, "x\n\n").field, "x" + longName.substr(1, 62));
  EXPECT_EQ(Edit(longName, "x\n" + std::string(80, ' ') + "\n\n").field, longName);
}

TEST(EditField, TabsInTheFieldAreTidiedByAnEdit) {
  EXPECT_EQ(Edit("My\tGames.pgn", "m\n\n").field, "my Games.pgn");
}

TEST(EditField, ControlBytesInTheFieldKeepTheirColumns) {
  // Each control byte of the name takes one "?" cell, so what is typed stands over the byte it
  // replaces: the X typed under the fourth cell replaces the c behind the two steps back.
  const Edited e = Edit("ab\b\bcd.pgn", "    X\n\n");
  EXPECT_EQ(e.rows[3], Display("ab??cd.pgn", false));
  EXPECT_EQ(e.rows[4], kPrompt + "    X");
  EXPECT_EQ(e.field, "ab\b\bXd.pgn");
  EXPECT_EQ(e.rows[6], Display("ab??Xd.pgn", true));
}

TEST(EditField, AnEmptyFieldCanBeTypedInto) {
  const Edited e = Edit("", "New.pgn\n\n");
  EXPECT_EQ(e.field, "New.pgn");
  EXPECT_EQ(e.rows[3], Display("", false));  // " > " with its trailing blank
  EXPECT_EQ(Edit("", "\n").field, "");
}

}  // namespace
}  // namespace amassor
