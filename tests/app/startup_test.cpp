// Start-up: the parameters, the program's paths, and the ends that come before any run.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/command_line.h"
#include "platform/file_names.h"
#include "platform/window_kit.h"
#include "app/program_info.h"
#include "run/refusals.h"
#include "settings/record_codec.h"
#include "support/fake_clock.h"
#include "support/scripted_console.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ScriptedConsole;

std::string P(std::string path) {  // a path written with '/' in the platform's spelling
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

// While it lives, fatal boxes are shown on standard error, so that none waits for keys.
struct BoxOnStream {
  BoxOnStream() { kit::SetDialogDisplay(kit::DialogDisplay::stream); }
  ~BoxOnStream() { kit::SetDialogDisplay(kit::DialogDisplay::automatic); }
  BoxOnStream(const BoxOnStream&) = delete;
  BoxOnStream& operator=(const BoxOnStream&) = delete;
};

TEST(Paths, DirectoryAndFileNameParts) {
  struct Case {
    std::string path, directory, fileName;
  };
  const Case cases[] = {
      {P("/opt/tools/amassor"), P("/opt/tools/"), "amassor"},
      {"Amassed.pgn", "", "Amassed.pgn"},
      {P("sub/all.pgn"), P("sub/"), "all.pgn"},
      {P("/dir/"), P("/dir/"), ""},
      {"", "", ""},
      {P("/a b/c d.pgn"), P("/a b/"), "c d.pgn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(FileNameOf(c.path), c.fileName) << c.path;
  }
  // Only the platform's separator separates.
  const std::string other = kPathSeparator == '/' ? "C:\\GAMES\\X.PGN" : "dir/x.pgn";
  EXPECT_EQ(DirectoryOf(other), "");
  EXPECT_EQ(FileNameOf(other), other);
}

TEST(GetParameters, NoneOneOrMore) {
  const BoxOnStream box;
  {
    ScriptedConsole sc;
    RunState state;
    bool drop = true;
    EXPECT_EQ(sc.Run([&](Console& con) { drop = GetParameters(con, {"/p/amassor"}, state); }),
              testing::kReturnedNormally);
    EXPECT_FALSE(drop);
    EXPECT_EQ(state.programPath, "/p/amassor");
    EXPECT_TRUE(state.droppedName.empty());
  }
  {
    ScriptedConsole sc;
    RunState state;
    bool drop = false;
    sc.Run([&](Console& con) { drop = GetParameters(con, {"/p/amassor", "/g/My Games.pgn"}, state); });
    EXPECT_TRUE(drop);
    EXPECT_EQ(state.droppedName, "/g/My Games.pgn");  // a blank does not split a name
    EXPECT_FALSE(sc.console.isOpen());
  }
}

TEST(GetParameters, TwoParametersAreAFatalError) {
  const BoxOnStream box;
  struct Case {
    const char* answer;
    int exitCode;
  };
  for (const Case c : {Case{"\n", 0}, Case{"x\n", kExitFatalBox}, Case{" \n", kExitFatalBox},
                       Case{"", kExitInterrupted}}) {
    ScriptedConsole sc(c.answer);
    RunState state;
    EXPECT_EQ(sc.Run([&](Console& con) { GetParameters(con, {"/p/amassor", "a.pgn", "b.pgn"}, state); }),
              c.exitCode);
    const std::vector<std::string> expected = {
        "", "Terminating Error:  Amassor was given more than one input parameter",
        std::string("Press Enter to Halt...") + (c.answer[0] == 'x' ? "x" : c.answer[0] == ' ' ? " " : ""),
    };
    const std::vector<std::string> rows = sc.Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3), expected);
    EXPECT_EQ(sc.end.window, c.exitCode == kExitInterrupted ? WindowAfter::closed : WindowAfter::inactive);
  }
}

// The longest k for which make(k) is a name the system takes whole.
template <typename Make>
std::size_t LongestFitting(Make make) {
  std::size_t fits = 1;
  std::size_t past = 70000;  // past every system's limit
  while (past - fits > 1) {
    const std::size_t mid = (fits + past) / 2;
    (NameFitsSystem(make(mid)) ? fits : past) = mid;
  }
  return fits;
}

// Names are held whole up to the system's own limit (far past the old 127 characters); only a
// name past it is refused, naming which name it is and showing its first 40 characters (a
// UTF-8 sequence is one) as outside text is shown.
TEST(GetParameters, RefusesOnlyNamesPastTheSystemsLimit) {
  const BoxOnStream box;
  const auto named = [](std::size_t n) { return P("/p/") + std::string(n, 'n'); };
  const std::size_t longest = LongestFitting(named);
  ASSERT_GE(longest, 4000u);  // PATH_MAX on Linux; 32,767 UTF-16 units on Windows
  const std::string tooLong = named(longest + 1);
  std::string accented;
  for (int i = 0; i < 40000; ++i) accented += "\xC3\xBC";
  struct Case {
    std::vector<std::string> parameters;
    std::string named;
  };
  const Case cases[] = {
      {{tooLong}, "the program's path: " + tooLong.substr(0, 40)},
      {{P("/p/amassor"), tooLong}, "the dropped file: " + tooLong.substr(0, 40)},
      {{P("/p/amassor"), "\a\b\x1b[2J" + tooLong}, "the dropped file: ???[2J" + tooLong.substr(0, 34)},
      {{P("/p/amassor"), accented}, "the dropped file: " + accented.substr(0, 80)},
  };
  for (const Case& c : cases) {
    ScriptedConsole sc("\n");
    RunState state;
    EXPECT_EQ(sc.Run([&](Console& con) { GetParameters(con, c.parameters, state); }), 0);
    const std::vector<std::string> rows = sc.Rows();
    ASSERT_GE(rows.size(), 3u);
    // The message is longer than a row: it goes on in the next.
    EXPECT_EQ(rows[1] + rows[2], std::string("Terminating Error: ") + kNameTooLongMessage + " (" +
                                     c.named + "...)");
    EXPECT_EQ(sc.backend.bells, 0);
  }
  // Names up to the limit are kept whole, byte for byte.
  for (const std::size_t n : {std::size_t{124}, std::size_t{300}, longest}) {
    ScriptedConsole sc;
    RunState state;
    const std::string fits = named(n);
    const std::string dropped = named(n) + "\xC3\xBC";
    EXPECT_EQ(sc.Run([&](Console& con) { GetParameters(con, {fits, n == longest ? fits : dropped}, state); }),
              testing::kReturnedNormally);
    EXPECT_EQ(state.programPath, fits);
    EXPECT_EQ(state.droppedName, n == longest ? fits : dropped);
  }
}

// A program path the system takes whose settings file's path (its folder and "Amassor.INI")
// it does not: the message names the settings file, the path that does not fit.
TEST(MainRoutine, ASettingsPathPastTheLimitIsNamedAsTheSettingsFile) {
  const BoxOnStream box;
  const auto program = [](std::size_t n) { return P("/p/") + std::string(n, 'd') + P("/amassor"); };
  const std::size_t longest = LongestFitting(program);
  const std::string programPath = program(longest);
  const std::string settingsPath = P("/p/") + std::string(longest, 'd') + P("/Amassor.INI");
  ASSERT_FALSE(NameFitsSystem(settingsPath));
  ScriptedConsole sc("\n");
  testing::FakeClock clock;
  EXPECT_EQ(sc.Run([&](Console& con) { MainRoutine(con, {programPath}, clock); }), 0);
  const std::vector<std::string> rows = sc.Rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[1] + rows[2], std::string("Terminating Error: ") + kNameTooLongMessage +
                                   " (the settings file: " + settingsPath.substr(0, 40) + "...)");
}

// A name the system could not hand over as bytes (a Windows name that is not valid Unicode) is
// refused by name, not used as some other name.
TEST(GetParameters, RefusesNamesTheSystemCouldNotHandOver) {
  const BoxOnStream box;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{kUnusableParameter}, "the program's path"},
      {{"/p/amassor", kUnusableParameter}, "the dropped file"},
  };
  for (const auto& testCase : cases) {
    // Named references, not a structured binding: clang before 16 cannot capture a binding.
    const std::vector<std::string>& parameters = testCase.first;
    const std::string& named = testCase.second;
    ScriptedConsole sc("\n");
    RunState state;
    EXPECT_EQ(sc.Run([&](Console& con) { GetParameters(con, parameters, state); }), 0);
    const std::vector<std::string> rows = sc.Rows();
    ASSERT_GE(rows.size(), 3u);
    // The message is longer than a row: it goes on in the next.
    EXPECT_EQ(rows[1] + rows[2],
              std::string("Terminating Error: ") + kNameNotUnicodeMessage + " (" + named + ")");
  }
}

TEST(MainRoutine, TwoParametersReadAndWriteNoSettingsFile) {
  const BoxOnStream box;
  // The program's directory does not exist: a settings file could not be written anyway,
  // but the run must not even try; what matters here is the transcript and the exit code.
  ScriptedConsole sc("\n", "/nonexistent-amassor-dir/amassor");
  testing::FakeClock clock;
  EXPECT_EQ(sc.Run([&](Console& con) {
    MainRoutine(con, {"/nonexistent-amassor-dir/amassor", "a", "b"}, clock);
  }),
            0);
  EXPECT_EQ(sc.Rows()[1], "Terminating Error:  Amassor was given more than one input parameter");
  EXPECT_EQ(sc.backend.finishedTitle, "(Inactive /nonexistent-amassor-dir/amassor)");
}

}  // namespace
}  // namespace amassor
