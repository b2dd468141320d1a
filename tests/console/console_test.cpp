// The console over the scripted backend: the screen model (wrapping, scrolling, stepping back),
// the control-character filter, integers, line reading with its limits, the window's title and
// the program's ends.
#include "console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_kit.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::kReturnedNormally;
using testing::ScriptedConsole;

const ConsoleGeometry kGeometry{100, 100, 0, 0, 639, 415};

// A console set up as the program sets it up: 100 x 100.
struct Console100 : ScriptedConsole {
  explicit Console100(std::string keys = {}) : ScriptedConsole(std::move(keys)) {
    console.SetGeometry(kGeometry);
  }
};

TEST(ConsoleScreen, WrapsAtTheHundredthColumn) {
  Console100 sc;
  sc.Run([](Console& con) { con.Write(std::string(150, 'x')); });
  ASSERT_EQ(sc.Rows().size(), 2u);
  EXPECT_EQ(sc.Rows()[0], std::string(100, 'x'));
  EXPECT_EQ(sc.Rows()[1], std::string(50, 'x'));
  // The backend is told of the wrap as a line end after the hundredth character.
  EXPECT_EQ(sc.backend.output, std::string(100, 'x') + "\n" + std::string(50, 'x'));
  // Exactly a hundred characters leave the cursor at the start of the next line.
  Console100 full;
  full.Run([](Console& con) { con.Write(std::string(100, 'y')); });
  EXPECT_EQ(full.console.screen().cursorRow(), 1);
  EXPECT_EQ(full.console.screen().cursorColumn(), 0);
}

TEST(ConsoleScreen, ScrollsPastTheHundredthLineDroppingTheOldest) {
  Console100 sc;
  sc.Run([](Console& con) {
    for (int i = 0; i < 105; ++i) con.WriteLn("line ", i);
  });
  const std::vector<std::string> rows = sc.Rows();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front(), "line 6");
  EXPECT_EQ(rows[98], "line 104");
  EXPECT_EQ(rows[99], "");  // the cursor's empty line
  EXPECT_EQ(sc.console.screen().cursorRow(), 99);
}

TEST(ConsoleScreen, BackspaceBlanksAndStopsAtTheFirstColumn) {
  Console100 sc;
  sc.Run([](Console& con) {
    con.Write("ab\b\b\bc");
    con.WriteLn();
    con.Write("xyz\b");
  });
  EXPECT_EQ(sc.Rows(), (std::vector<std::string>{"c", "xy"}));
  EXPECT_EQ(std::count(sc.backend.output.begin(), sc.backend.output.end(), '\b'), 3);
  EXPECT_EQ(sc.console.screen().cursorColumn(), 2);
}

TEST(ConsoleScreen, BellRingsAndShowsNothing) {
  Console100 sc;
  sc.Run([](Console& con) { con.Write("a\ab", '\a'); });
  EXPECT_EQ(sc.Rows(), std::vector<std::string>{"ab"});
  EXPECT_EQ(sc.backend.bells, 2);
  EXPECT_EQ(sc.console.screen().cursorColumn(), 2);
}

TEST(ConsoleFilter, ControlCharactersAndSequencesShowNothing) {
  // A file name may hold anything; none of it may reach the terminal as a control.
  const std::string evil = "games\x1b]0;evil\x07.pgn\x1b[2J\tx\ny\rz\x7f\x01\x1a";
  Console100 sc;
  sc.Run([&](Console& con) { con.WriteLn(" File ", evil, " done"); });
  EXPECT_EQ(sc.Rows()[0], " File games]0;evil.pgn[2Jxyz done");
  // The backend got text without a single control byte, one bell call and the line end.
  EXPECT_EQ(sc.backend.output, " File games]0;evil\a.pgn[2Jxyz done\n");
  EXPECT_EQ(sc.backend.bells, 1);  // the BEL inside the name still rings, as any BEL written
}

TEST(ConsoleFilter, C1IsFilteredAndValidUtf8PassesWhole) {
  struct Case {
    std::string written;
    std::string shown;
    int cells;
  };
  const Case cases[] = {
      {"a\xc2\x9b" "1m" "b", "a1mb", 4},              // U+009B, the 8-bit CSI, decoded from UTF-8
      {"a\x9b" "b\x85" "c", "abc", 3},                // stray C1 bytes
      {"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e", 3},
      {"\xc2\xa0!", "\xc2\xa0!", 2},                  // U+00A0 is the first shown after C1
      {"\xe9t\xe9", "\xe9t\xe9", 3},                  // Latin-1 bytes shown as they are
      {"\xc0\xafx", "\xc0\xafx", 3},                  // an overlong form is no sequence
  };
  for (const Case& c : cases) {
    Console100 sc;
    sc.Run([&](Console& con) { con.Write(c.written); });
    const std::string label = ::testing::PrintToString(c.written);
    EXPECT_EQ(sc.Rows()[0], c.shown) << label;
    EXPECT_EQ(sc.console.screen().cursorColumn(), c.cells) << label;
  }
}

TEST(ConsoleWrite, IntegersRightAlignedNeverCut) {
  Console100 sc;
  sc.Run([](Console& con) {
    con.WriteLn('[', Aligned{42, 5}, ']');
    con.WriteLn('[', Aligned{123456, 3}, ']');
    con.WriteLn('[', Aligned{-7, 4}, ']');
    con.WriteLn('[', 0, ']', 65535, ' ', -1, ' ', Aligned{9, 0});
  });
  EXPECT_EQ(sc.Rows(), (std::vector<std::string>{"[   42]", "[123456]", "[  -7]", "[0]65535 -1 9", ""}));
}

TEST(ConsoleRead, KeepsAtMost126CharactersAndTheCapacity) {
  Console100 sc(std::string(130, 'a') + "\n" + "yesterday\nno\n");
  std::string line;
  ShortString<3> first;
  ShortString<3> second;
  EXPECT_EQ(sc.Run([&](Console& con) {
    line = con.ReadLineText();
    con.ReadLine(first);
    con.ReadLine(second);
  }), kReturnedNormally);
  EXPECT_EQ(line, std::string(126, 'a'));
  EXPECT_EQ(first, "yes");  // the rest of the line and its end are discarded
  EXPECT_EQ(second, "no");
  // Only the kept characters are echoed: 100 on the first row, 26 wrapped onto the next.
  const std::vector<std::string> rows = sc.Rows();
  EXPECT_EQ(rows[0], std::string(100, 'a'));
  EXPECT_EQ(rows[1], std::string(26, 'a'));
  EXPECT_EQ(rows[2], "yesterday");
  EXPECT_EQ(rows[3], "no");
}

TEST(ConsoleRead, BackspaceDropsTheLastCharacterWholeOnScreenToo) {
  struct Case {
    std::string typed;
    std::string kept;
    std::string shown;
  };
  const Case cases[] = {
      {"ab\x7f" "c\n", "ac", "ac"},
      {"a\xc3\xa9\x7f" "b\n", "ab", "ab"},              // two bytes, one character
      {"\xf0\x9d\x84\x9e\x08!\n", "!", "!"},           // four bytes, one character
      {"\x7f\x7fx\n", "x", "x"},                       // nothing to drop
      {"x\x01\x1a\x1b" "y\n", "xy", "xy"},             // other control keys are ignored
      {"\xc2\x9b" "z\n", "z", "z"},                    // a typed C1 is not kept
  };
  for (const Case& c : cases) {
    Console100 sc(c.typed);
    std::string kept;
    sc.Run([&](Console& con) { kept = con.ReadLineText(); });
    const std::string label = ::testing::PrintToString(c.typed);
    EXPECT_EQ(kept, c.kept) << label;
    EXPECT_EQ(sc.Rows()[0], c.shown) << label;
    EXPECT_EQ(sc.console.screen().cursorRow(), 1) << label;  // Enter moved to the next line
  }
}

// Typed bytes that are not valid UTF-8 (a pipe or a terminal in a single-byte code page) are
// kept as the bytes they are, each one character: none of 32 to 255 vanishes. They are echoed
// as a name holding them is shown (0x80 to 0x9F as "?").
TEST(ConsoleRead, BytesOfNoUtf8SequenceAreKeptAsTheyAre) {
  struct Case {
    std::string typed;
    std::string kept;
    std::string shown;
  };
  const Case cases[] = {
      {"\xdc" "bung.pgn\n", "\xdc" "bung.pgn", "\xdc" "bung.pgn"},  // a lead byte, then ASCII
      {"\x80" "x\xff\n", "\x80" "x\xff", "?x\xff"},                  // cp1252's euro sign
      {"\xe2\x82" "x\n", "\xe2\x82" "x", "\xe2?x"},                // a sequence cut short
      {"\xc0\xaf\xed\xa0\x80\n", "\xc0\xaf\xed\xa0\x80", "\xc0\xaf\xed\xa0?"},  // overlong, surrogate
      {"a\xe9\n", "a\xe9", "a\xe9"},                                // a lead byte before Enter
      {"a\xe9\x7f" "b\n", "ab", "ab"},                               // Backspace takes it whole
      {"\xc3\xa9\xdc\n", "\xc3\xa9\xdc", "\xc3\xa9\xdc"},          // valid, then a stray
  };
  for (const Case& c : cases) {
    Console100 sc(c.typed);
    std::string kept;
    sc.Run([&](Console& con) { kept = con.ReadLineText(); });
    const std::string label = ::testing::PrintToString(c.typed);
    EXPECT_EQ(kept, c.kept) << label;
    EXPECT_EQ(sc.Rows()[0], c.shown) << label;
  }
  // A capacity in characters counts each such byte as one.
  Console100 sc("\xdc\xdc\xdc" "abc\n");
  std::string kept;
  sc.Run([&](Console& con) { kept = con.ReadLineText(4); });
  EXPECT_EQ(kept, "\xdc\xdc\xdc" "a");
  EXPECT_EQ(sc.Rows()[0], "\xdc\xdc\xdc" "a");
}

TEST(ConsoleRead, BackspaceStepsBackOverEveryWrap) {
  // Columns 1 to 30 taken by a prompt, then 90 characters typed: on a 100-column window one
  // wrap, on a 40-column one rows of 10, 40 and 40 typed characters, two wraps and the last
  // row filled with its wrap still to come (no character followed), each stepped back over.
  for (const int columns : {100, 40}) {
    SCOPED_TRACE(columns);
    Console100 sc(std::string(90, 'a') + std::string(85, '\x7f') + "b\n");
    sc.backend.columns = columns;
    std::string kept;
    sc.Run([&](Console& con) {
      con.Write(std::string(30, '>'));
      kept = con.ReadLineText();
    });
    EXPECT_EQ(kept, "aaaaab");
    EXPECT_EQ(sc.Rows(), (std::vector<std::string>{std::string(30, '>') + "aaaaab", ""}));
    // Every wrap taken reached the window as a line end, and every Backspace as one step back.
    const auto count = [&](char c) {
      return std::count(sc.backend.output.begin(), sc.backend.output.end(), c);
    };
    EXPECT_EQ(count('\n'), columns == 100 ? 2 : 3);  // the wraps and the Enter
    EXPECT_EQ(count('\b'), 85);
  }
  // Byte 8 in a text still stops at the first column of a row it wrapped into.
  Console100 text;
  text.backend.columns = 40;
  text.Run([](Console& con) { con.Write(std::string(40, 'x'), "\b\by"); });
  EXPECT_EQ(text.Rows(), (std::vector<std::string>{std::string(40, 'x'), "y"}));
}

TEST(ConsoleScreen, ANarrowWindowWrapsAtItsWidthFromTheNextLine) {
  Console100 sc;
  sc.backend.columns = 40;
  sc.Run([&](Console& con) {
    con.Write(std::string(50, 'a'));
    sc.backend.columns = 30;  // a resize: the row being written keeps its width
    con.Write(std::string(35, 'b'));
    con.WriteLn();
    con.Write(std::string(35, 'c'));
    sc.backend.columns = 120;  // wider than the buffer: the buffer's 100 columns
    con.WriteLn();
    con.Write(std::string(110, 'd'));
  });
  EXPECT_EQ(sc.Rows(), (std::vector<std::string>{std::string(40, 'a'),
                                                 std::string(10, 'a') + std::string(30, 'b'),
                                                 std::string(5, 'b'), std::string(30, 'c'),
                                                 std::string(5, 'c'), std::string(100, 'd'),
                                                 std::string(10, 'd')}));
}

// A row filled at a narrower terminal's width breaks when the next character comes, as the
// terminal's own cursor waits on its last column until then: a line end right after it is the
// line's only break (no empty row follows), and a Backspace typed there takes back the row's
// last character. A row as wide as the buffer (100) wraps at once, as before: a line end then
// adds an empty row.
TEST(ConsoleScreen, ARowFilledAtANarrowTerminalsWidthBreaksAtTheNextCharacter) {
  struct Case {
    const char* what;
    int columns;
    std::string keys;
    std::function<void(Console&)> body;
    std::string output;
    std::vector<std::string> rows;
  };
  const std::string x40(40, 'x');
  const std::string x100(100, 'x');
  const Case cases[] = {
      {"a line end after a filled row", 40, "",
       [&](Console& con) {
         con.WriteLn(x40);
         con.WriteLn();
         con.Write("y");
       },
       x40 + "\n\ny", {x40, "", "y"}},
      {"a character after a filled row", 40, "", [&](Console& con) { con.Write(x40, "y"); },
       x40 + "\ny", {x40, "y"}},
      {"a filled row in two writes", 40, "",
       [&](Console& con) {
         con.Write(std::string(39, 'x'));
         con.Write("x");
         con.WriteLn();
       },
       x40 + "\n", {x40, ""}},
      {"Backspace after a typed character filled the row", 40, "a\x7fz\n",
       [&](Console& con) {
         con.Write(std::string(39, 'x'));
         (void)con.ReadLineText();
       },
       std::string(39, 'x') + "a\bz\n", {std::string(39, 'x') + "z", ""}},
      {"a row as wide as the buffer", 120, "",
       [&](Console& con) {
         con.WriteLn(x100);
         con.Write("y");
       },
       x100 + "\n\ny", {x100, "", "y"}},
  };
  for (const Case& c : cases) {
    Console100 sc(c.keys);
    sc.backend.columns = c.columns;
    sc.Run(c.body);
    EXPECT_EQ(sc.backend.output, c.output) << c.what;
    EXPECT_EQ(sc.Rows(), c.rows) << c.what;
  }
}

TEST(ConsoleScreen, APipeGetsNoLineBreaksOfTheConsolesOwn) {
  Console100 sc;
  sc.backend.columns = 0;
  sc.Run([](Console& con) {
    con.Write(std::string(150, 'x'));
    con.WriteLn();
  });
  EXPECT_EQ(sc.backend.output, std::string(150, 'x') + "\n");
  // The buffer itself still wraps at its 100 columns.
  EXPECT_EQ(sc.Rows(), (std::vector<std::string>{std::string(100, 'x'), std::string(50, 'x'), ""}));
}

TEST(ConsoleRead, A126CharacterLineStillTakesBackspace) {
  Console100 sc(std::string(126, 'a') + "bc\x7f" "d\n");
  std::string kept;
  sc.Run([&](Console& con) { kept = con.ReadLineText(); });
  EXPECT_EQ(kept, std::string(125, 'a') + "d");
}

TEST(ConsoleEnd, AnEndMidLineEndsTheLineOutsideAWindowOfItsOwn) {
  struct Case {
    bool owns;
    int columns;
    std::string written;
    std::string output;  // what the backend got after the first line, its end included
  };
  const std::string w80(80, 'w'), p100(100, 'p');
  const Case cases[] = {
      {false, 80, "abc", "abc\n"},    // a shell's terminal
      {false, 0, "abc", "abc\n"},     // a pipe
      {false, 0, "a\b", "a\b\n"},    // stepped back on a pipe: the byte is still on its line
      {false, 80, "a\b", "a\b"},      // on a terminal the cursor is back at the start
      {false, 80, w80, w80 + "\n"},   // wrapped: at the start of the next line already
      {false, 0, p100, p100 + "\n"},  // no wrap on a pipe
      {false, 80, "", ""},
      {true, 80, "abc", "abc"},       // a window of its own stays as it is
  };
  for (const Case& c : cases) {
    for (const WindowAfter window : {WindowAfter::closed, WindowAfter::inactive}) {
      SCOPED_TRACE(::testing::PrintToString(c.written) + (c.owns ? " owned " : " ") +
                   std::to_string(c.columns));
      Console100 sc;
      sc.backend.ownsWindow = c.owns;
      sc.backend.columns = c.columns;
      sc.Run([&](Console& con) {
        con.WriteLn("x");
        con.Write(c.written);
        EndProgram(kExitInterrupted, window);
      });
      EXPECT_EQ(sc.backend.output, "x\n" + c.output);
    }
  }
}

// A dialog shown as text on standard error (no window for it) follows text the console left
// on an open line: the console ends that line first, so that where both outputs meet (a log,
// one pipe) the dialog's text starts a line of its own. A line already ended gets no empty one,
// and a console no longer there is left alone.
TEST(ConsoleEnd, ADialogOnStandardErrorStartsALineOfItsOwn) {
  const struct {
    std::string written;
    std::string output;  // what the backend has when the dialog's text is written
  } cases[] = {
      {" Nothing was appended: a.pgn is as it was.", " Nothing was appended: a.pgn is as it was.\n"},
      {"ended\n", "ended\n"},
      {"", ""},
  };
  kit::SetDialogDisplay(kit::DialogDisplay::stream);
  for (const auto& c : cases) {
    Console100 sc;
    sc.backend.ownsWindow = false;
    sc.backend.columns = 0;
    std::string before;
    sc.Run([&](Console& con) {
      con.Write(c.written);
      con.Flush();
      ::testing::internal::CaptureStderr();
      (void)kit::AskErrorContinue(-1);
      (void)::testing::internal::GetCapturedStderr();
      before = sc.backend.output;
    });
    EXPECT_EQ(before, c.output) << c.written;
  }
  {
    auto gone = std::make_unique<Console100>();
    gone->Run([](Console& con) { con.Write("open"); });
  }
  ::testing::internal::CaptureStderr();
  (void)kit::AskErrorContinue(-1);  // no console to end a line of
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Application Error: Error code = -1. Continue?\n");
  kit::SetDialogDisplay(kit::DialogDisplay::automatic);
}

TEST(ConsoleEnd, CtrlCInARead) {
  Console100 sc("ab\x03" "cd\n");
  EXPECT_EQ(sc.Run([](Console& con) { (void)con.ReadLineText(); }), kExitInterrupted);
  EXPECT_EQ(sc.end.window, WindowAfter::inactive);
  EXPECT_TRUE(sc.backend.finished);
  EXPECT_EQ(sc.backend.finishedAs, WindowAfter::inactive);
  EXPECT_EQ(sc.backend.finishedTitle, "(Inactive /opt/chess/amassor)");
}

TEST(ConsoleEnd, CtrlCAtTheEndOfAWrite) {
  Console100 sc;
  bool after = false;
  EXPECT_EQ(sc.Run([&](Console& con) {
    con.Write("first");
    sc.backend.InterruptAtNextWrite();
    con.Write(" second");
    after = true;
  }), kExitInterrupted);
  EXPECT_FALSE(after);
  EXPECT_EQ(sc.end.window, WindowAfter::inactive);
  EXPECT_EQ(sc.Rows()[0], "first second");  // the statement is shown before the event acts
}

TEST(ConsoleEnd, ClosedWindowInARead) {
  Console100 sc("abc");  // the keys end before Enter
  EXPECT_EQ(sc.Run([](Console& con) { (void)con.ReadLineText(); }), kExitInterrupted);
  EXPECT_EQ(sc.end.window, WindowAfter::closed);
  EXPECT_EQ(sc.backend.finishedAs, WindowAfter::closed);
}

TEST(ConsoleEnd, CloseConsoleAndEndIsARegularEnd) {
  Console100 sc;
  EXPECT_EQ(sc.Run([](Console& con) {
    con.Write("bye");
    con.CloseConsoleAndEnd();
  }), 0);
  EXPECT_EQ(sc.end.window, WindowAfter::closed);
  EXPECT_TRUE(sc.backend.finished);
}

// A window left inactive is handed its rows and cursor before it finishes (a dialog may have
// drawn over it); a closed one, or one never opened, is not.
TEST(ConsoleEnd, InactiveWindowIsRepaintedFromTheScreen) {
  Console100 sc("\x03");
  EXPECT_EQ(sc.Run([](Console& con) {
    con.WriteLn();
    con.WriteLn("Terminating Error:  one");
    con.Write("Press");
    (void)con.ReadLineText();
  }), kExitInterrupted);
  EXPECT_EQ(sc.backend.repaints, 1);
  EXPECT_TRUE(sc.backend.repaintedBeforeFinish);
  EXPECT_EQ(sc.backend.repaintedRows,
            (std::vector<std::string>{"", "Terminating Error:  one", "Press"}));
  EXPECT_EQ(sc.backend.repaintedCursorRow, 2);
  EXPECT_EQ(sc.backend.repaintedCursorColumn, 5);

  Console100 closed("abc");  // the keys end: the window is closed
  closed.Run([](Console& con) { (void)con.ReadLineText(); });
  EXPECT_EQ(closed.backend.repaints, 0);

  Console100 neverOpened;
  neverOpened.Run([](Console&) { EndProgram(999, WindowAfter::inactive); });
  EXPECT_TRUE(neverOpened.backend.finished);
  EXPECT_EQ(neverOpened.backend.repaints, 0);
}

TEST(ConsoleWindow, OpensOnceAtFirstUseWithThePathAsTitle) {
  Console100 sc;
  EXPECT_EQ(sc.backend.opens, 0);
  sc.Run([](Console& con) {
    con.Write("a");
    con.WriteLn("b");
    con.SetGeometry(ConsoleGeometry{});  // too late: the window is open
    con.Flush();
  });
  EXPECT_EQ(sc.backend.opens, 1);
  EXPECT_EQ(sc.backend.title, "/opt/chess/amassor");
  EXPECT_EQ(sc.backend.openedGeometry.columns, 100);
  EXPECT_EQ(sc.backend.openedGeometry.rows, 100);
  EXPECT_EQ(sc.backend.openedGeometry.width, 639);
  EXPECT_EQ(sc.backend.openedGeometry.height, 415);
  EXPECT_EQ(sc.console.geometry().columns, 100);
}

TEST(ConsoleWindow, TitleCarriesNoControls) {
  ScriptedConsole sc({}, "/tmp/odd\x1b]0;x\x07name/amassor");
  sc.console.SetGeometry(kGeometry);
  sc.Run([](Console& con) {
    con.Write("a");
    EndProgram(0, WindowAfter::inactive);
  });
  // The path comes from outside: each control character is one "?".
  EXPECT_EQ(sc.backend.title, "/tmp/odd?]0;x?name/amassor");
  EXPECT_EQ(sc.backend.finishedTitle, "(Inactive /tmp/odd?]0;x?name/amassor)");
}

TEST(ConsoleWindow, ClearScreenBlanksAndHomes) {
  Console100 sc;
  sc.Run([](Console& con) {
    for (int i = 0; i < 30; ++i) con.WriteLn("row ", i);
    con.Write("half");
    con.ClearScreen();
    con.Write("x");
  });
  EXPECT_EQ(sc.Rows(), std::vector<std::string>{"x"});
  EXPECT_EQ(sc.backend.clears, 1);
  EXPECT_EQ(sc.console.screen().cursorRow(), 0);
  EXPECT_EQ(sc.console.screen().cursorColumn(), 1);
}

TEST(ConsoleWindow, DefaultGeometryWithoutSetUp) {
  ScriptedConsole sc;
  sc.Run([](Console& con) { con.Write(std::string(85, 'z')); });
  EXPECT_EQ(sc.backend.openedGeometry.columns, 80);
  EXPECT_EQ(sc.backend.openedGeometry.rows, 25);
  EXPECT_EQ(sc.Rows()[1], std::string(5, 'z'));
}

}  // namespace
}  // namespace amassor
