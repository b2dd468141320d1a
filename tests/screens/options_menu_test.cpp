// The options menu: which answers set bypass, change the flash, show help, and end the menu.
#include "screens/options_menu.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::FakeClock;
using testing::ScriptedConsole;

// Drives the options menu, its flash test and its help screen with scripted keys and a fake clock,
// so the flashes cost no real time. RunMenu plays one whole visit to the menu and returns what it
// left behind as a MenuRun. The table test counts marker lines in the raw output, because that
// still holds screens cleared later, while Rows() shows only what came after the last clear. The
// other tests compare complete screens.
const std::vector<std::string> kMenu = {
    "",
    " Options (or press Enter to exit)",
    "",
    " > b - bypass all prompts on next run",
    " > i - increment time of bypass \"flash\"",
    " > d - decrement time of bypass \"flash\"",
};

// Copied out of RunMenu, whose console and clock are gone once it returns.
struct MenuRun {
  int exitCode;
  RunRec record;
  std::string output;  // what reached the window: text, '\n', '\f' for a cleared screen
  int clears;
  long long waitedMillis;
};

// The keys must lead out of the menu: help, i and d come back to it, so they need a further answer
// after them.
MenuRun RunMenu(const std::string& keys, std::int16_t flashTime) {
  ScriptedConsole sc(keys);
  FakeClock clock(12, 0, 0, 0, 1);
  MenuRun run{};
  DefaultSettings(run.record);
  // Set after the defaults, so that the value under test is the one that stands.
  run.record.flashTime = flashTime;
  RunState state;
  const long long start = clock.millis();
  run.exitCode = sc.Run([&](Console& con) { OptionsMenu(con, state, run.record, clock); });
  run.output = sc.backend.output;
  run.clears = sc.backend.clears;
  run.waitedMillis = clock.millis() - start;
  return run;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

TEST(OptionsMenu, AnswersTable) {
  struct Case {
    const char* keys;
    std::int16_t flashBefore;
    bool bypass;
    // From 20, i gives 25 and d gives 16. The time stops at both ends: d takes 3 to 1 and then
    // leaves it at 1, and i takes 32765 only to 32767, the largest std::int16_t.
    std::int16_t flashAfter;
    int menus;       // how often the menu was shown
    int helps;       // help screens
    int flashTests;  // flash tests
  };
  // For bypass the first letter is enough, as "bye" shows. Help wants the word or a beginning of
  // it, in either case and with blanks around it; "hello" only brings the menu back. In the help
  // rows the first Enter sends the answer, the second leaves the help screen and the third leaves
  // the menu.
  const Case cases[] = {
      {"\n", 20, false, 20, 1, 0, 0},
      {"b\n", 20, true, 20, 1, 0, 0},
      {"B\n", 20, true, 20, 1, 0, 0},
      {"bye\n", 20, true, 20, 1, 0, 0},
      {"x\n", 20, false, 20, 1, 0, 0},
      {"e\n", 20, false, 20, 1, 0, 0},
      {"1\n", 20, false, 20, 1, 0, 0},
      {"u\n", 20, false, 20, 1, 0, 0},  // without a drop to take back
      {"h\n\n\n", 20, false, 20, 2, 1, 0},
      {"he\n\n\n", 20, false, 20, 2, 1, 0},
      {" hel \n\n\n", 20, false, 20, 2, 1, 0},
      {"HELP\n\n\n", 20, false, 20, 2, 1, 0},
      {"\thelp\n\n\n", 20, false, 20, 2, 1, 0},
      {"hello\n\n", 20, false, 20, 2, 0, 0},
      {"hx\n\n", 20, false, 20, 2, 0, 0},
      {"helpmeplease\n\n", 20, false, 20, 2, 0, 0},
      {"i\n\n", 20, false, 25, 2, 0, 1},
      {"d\n\n", 20, false, 16, 2, 0, 1},
      {"d\n\n", 3, false, 1, 2, 0, 1},
      {"d\nd\n\n", 3, false, 1, 3, 0, 2},
      {"i\nb\n", 20, true, 25, 2, 0, 1},
      {"i\n\n", 32765, false, 32767, 2, 0, 1},
  };
  for (const Case& c : cases) {
    const MenuRun run = RunMenu(c.keys, c.flashBefore);
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(run.exitCode, testing::kReturnedNormally);
    EXPECT_EQ(run.record.bypassPrompts != 0, c.bypass);
    EXPECT_EQ(static_cast<std::int16_t>(run.record.flashTime), c.flashAfter);
    EXPECT_EQ(Count(run.output, " Options (or press Enter to exit)"), c.menus);
    EXPECT_EQ(Count(run.output, " The B-Bypass option"), c.helps);
    EXPECT_EQ(Count(run.output, " ***FLASH TEST*** "), c.flashTests);
  }
}

TEST(OptionsMenu, TheMenuText) {
  ScriptedConsole sc("\n");
  FakeClock clock;
  RunRec record;
  DefaultSettings(record);
  RunState state;
  sc.Run([&](Console& con) { OptionsMenu(con, state, record, clock); });
  std::vector<std::string> expected = kMenu;
  // The prompt with its empty answer, then the row that Enter moved to.
  expected.push_back(" > ");
  expected.push_back("");
  EXPECT_EQ(sc.Rows(), expected);
}

TEST(FlashTest, ShowsTheNameForExactlyTheFlashTime) {
  struct Case {
    std::int16_t flashTime;
    const char* name;
  };
  for (const Case c : {Case{25, "Quillpad"}, Case{16, "TIDYUP"}, Case{1, "Cobwin"}, Case{6, "Amassor"},
                       Case{-3, "Tressle"}}) {
    ScriptedConsole sc;
    FakeClock clock(12, 0, 0, 0, 1);
    std::vector<std::string> shown;
    const long long start = clock.millis();
    sc.Run([&](Console& con) {
      FlashTest(con, clock, c.flashTime);
    });
    const std::string& out = sc.backend.output;
    // Cleared, the flash line, cleared again.
    const std::string line = std::string("\f\n ***FLASH TEST*** ") + c.name + " amassor@example.org\n\f";
    // Compares the whole output, so anything shown before or after the flash fails too.
    EXPECT_EQ(out, line) << c.flashTime;
    const long long waited = clock.millis() - start;
    // The sign is dropped: -3 must flash for three tenths, 300 ms.
    const int tenths = c.flashTime < 0 ? -c.flashTime : c.flashTime;
    // For 25 the wait must lie between 2500 and 2900 ms.
    EXPECT_GE(waited, tenths * 100LL) << c.flashTime;
    EXPECT_LE(waited, tenths * 100LL + 400) << c.flashTime;  // a clock reading per 200 yields
  }
}

TEST(ShowOptionsHelp, TheHelpScreen) {
  ScriptedConsole sc("\n");
  sc.Run([](Console& con) { ShowOptionsHelp(con); });
  const std::vector<std::string> expected = {
      "",
      " The B-Bypass option, if selected, means that you do not have to answer",
      " to any prompts on the next drop run. Instead, the append operation",
      " will be echoed on your screen in a momentary \"flash.\" To increase the",
      " duration of the flash, select I-Increment; to make it shorter, select",
      " D-Decrement. Bypassing, incrementing, and decremented do not effect",
      " the output in any way.",
      "",
      " Press Enter to continue... ",
      "",
  };
  EXPECT_EQ(sc.Rows(), expected);
  // Rows() still holds the full text, so this single clear came before it and none followed the
  // Enter.
  EXPECT_EQ(sc.backend.clears, 1);
}

}  // namespace
}  // namespace amassor
