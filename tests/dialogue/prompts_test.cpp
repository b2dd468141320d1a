// The prompts: y/n answers, the existing-file question, the pause, the beep and Quit.
#include "dialogue/prompts.h"

#include <gtest/gtest.h>

#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::ScriptedConsole;

TEST(AskYes, JudgesTheFirstCharacter) {
  struct Case {
    const char* typed;
    bool yes;
  };
  // The first character alone decides, in either case: "yes" passes on its y, while " y" fails
  // because a leading blank is not skipped. An empty line counts as no.
  for (const Case c : {Case{"", false}, Case{"y", true}, Case{"Y", true}, Case{"yes", true},
                       Case{"YES", true}, Case{"n", false}, Case{"no", false}, Case{"x", false},
                       Case{" y", false}}) {
    ScriptedConsole sc(std::string(c.typed) + "\n");
    // Starts as the opposite of the expected answer, so a call that left it unset would fail the
    // check.
    bool answer = !c.yes;
    EXPECT_EQ(sc.Run([&](Console& con) { answer = AskYes(con); }), testing::kReturnedNormally);
    EXPECT_EQ(answer, c.yes) << '"' << c.typed << '"';
  }
}

// A first letter q in either case ends the run inside AskYes: Run gives 0 instead of
// kReturnedNormally, and no answer comes back.
TEST(AskYes, QuitsOnQ) {
  for (const char* typed : {"q\n", "Quit\n"}) {
    ScriptedConsole sc(typed);
    EXPECT_EQ(sc.Run([](Console& con) { AskYes(con); }), 0);
    EXPECT_EQ(sc.end.window, WindowAfter::closed);
  }
}

TEST(AskYes, ReadsThreeCharactersAndDiscardsTheRestOfTheLine) {
  ScriptedConsole sc("yesterday\nn\n");
  bool first = false, second = true;
  sc.Run([&](Console& con) {
    first = AskYes(con);
    second = AskYes(con);
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

TEST(AskExistingFile, ShowsTheQuestionAndTakesTheFirstLetter) {
  struct Case {
    const char* typed;
    char choice;
  };
  // Enter alone takes the default, append. Whatever starts with neither a nor o cancels, including
  // " a" with its leading blank and "q", which here returns 'C' normally instead of ending the
  // program as in AskYes.
  for (const Case c : {Case{"", 'A'}, Case{"a", 'A'}, Case{"append", 'A'}, Case{"o", 'O'},
                       Case{"Overwrite", 'O'}, Case{"c", 'C'}, Case{"x", 'C'}, Case{"q", 'C'},
                       Case{" a", 'C'}, Case{"overwritexyz", 'O'}}) {
    ScriptedConsole sc(std::string(c.typed) + "\n");
    char choice = '?';
    EXPECT_EQ(sc.Run([&](Console& con) { choice = AskExistingFile(con, "Amassed.pgn"); }),
              testing::kReturnedNormally)
        << c.typed;
    EXPECT_EQ(choice, c.choice) << '"' << c.typed << '"';
  }

  ScriptedConsole sc("o\n");
  sc.Run([](Console& con) { AskExistingFile(con, "Amassed.pgn"); });
  // The typed o is echoed behind the " > " prompt, and the Enter after it leaves the cursor on the
  // empty last row.
  const std::vector<std::string> expected = {
      "",
      " The file Amassed.pgn already exists",
      "",
      " Enter option...",
      "",
      "   a - append (default)",
      "   o - overwrite",
      "   c - cancel",
      " > o",
      "",
  };
  EXPECT_EQ(sc.Rows(), expected);
}

// The pause must consume its whole line: were "some text" left over, AskYes would judge its s and
// answer no instead of reading the y.
TEST(PressEnterToContinue, DiscardsWhatWasTypedBeforeEnter) {
  ScriptedConsole sc("some text\ny\n");
  bool yes = false;
  sc.Run([&](Console& con) {
    con.Write("x");
    PressEnterToContinue(con);
    yes = AskYes(con);
  });
  EXPECT_TRUE(yes);
  EXPECT_EQ(sc.Rows()[0], "x");
  // The x was written without a line end, yet the prompt stands on the next row, so the pause
  // starts a new line itself.
  EXPECT_EQ(sc.Rows()[1], " Press Enter to continue... some text");
}

TEST(Beep, RingsWithoutMovingTheCursor) {
  ScriptedConsole sc;
  sc.Run([](Console& con) {
    con.Write("ab");
    Beep(con);
    con.Write("c");
  });
  EXPECT_EQ(sc.backend.bells, 1);
  // The c lands directly behind "ab", so the bell takes no cell.
  EXPECT_EQ(sc.Rows()[0], "abc");
}

TEST(SetupConsole, SetsTheGeometryBeforeTheWindowOpens) {
  ScriptedConsole sc;
  sc.Run([](Console& con) {
    SetupConsole(con);
    // The first write opens the window, so the geometry has to be set before it.
    con.Write("x");
  });
  EXPECT_EQ(sc.backend.openedGeometry.columns, 100);
  EXPECT_EQ(sc.backend.openedGeometry.rows, 100);
  EXPECT_EQ(sc.backend.openedGeometry.x, 0);
  EXPECT_EQ(sc.backend.openedGeometry.y, 0);
  EXPECT_EQ(sc.backend.openedGeometry.width, 639);
  EXPECT_EQ(sc.backend.openedGeometry.height, 415);
}

TEST(Quit, ClosesTheWindowWithExitCodeZero) {
  ScriptedConsole sc;
  EXPECT_EQ(sc.Run([](Console& con) {
    con.Write("x");
    Quit(con);
  }),
            0);
  EXPECT_EQ(sc.backend.finishedAs, WindowAfter::closed);
}

}  // namespace
}  // namespace amassor
