// Start-up: the parameters, the program's paths, and the ends that come before any run.
#include "run/startup.h"

#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "support/fake_clock.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::ScriptedConsole;

// Checks how a path is split in two, how the parameter list fills a RunState, and how a bad list
// ends a run before any work starts. Each call goes through ScriptedConsole::Run, which feeds the
// scripted keys and gives back the exit code, or kReturnedNormally when the call simply returned.
// The state and the drop flag live outside the lambda, so they can be checked after the run. Fatal
// errors are read from Rows(), where row 0 is blank and row 1 holds the message.
std::string P(std::string path) {  // a path written with '/' in the platform's spelling
  for (char& c : path) {
    if (c == '/') c = kPathSeparator;
  }
  return path;
}

TEST(Paths, DirectoryAndFileNameParts) {
  struct Case {
    std::string path, directory, fileName;
  };
  // The directory keeps its trailing separator, so the two parts joined give back the path:
  // "/dir/" splits into "/dir/" and an empty name.
  const Case cases[] = {
      {P("/opt/tools/amassor"), P("/opt/tools/"), "amassor"},
      {"Amassed.pgn", "", "Amassed.pgn"},
      {P("sub/all.pgn"), P("sub/"), "all.pgn"},
      {P("/dir/"), P("/dir/"), ""},
      {"", "", ""},
      {P("/a b/c d.pgn"), P("/a b/"), "c d.pgn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryOf(c.path).view(), c.directory) << c.path;
    EXPECT_EQ(FileNameOf(c.path).view(), c.fileName) << c.path;
  }
  // Only the platform's separator separates.
  const std::string other = kPathSeparator == '/' ? "C:\\GAMES\\X.PGN" : "dir/x.pgn";
  // With no separator of this platform in it, the whole text is the file name.
  EXPECT_EQ(DirectoryOf(other).view(), "");
  EXPECT_EQ(FileNameOf(other).view(), other);
}

TEST(GetParameters, NoneOneOrMore) {
  {
    ScriptedConsole sc;
    RunState state;
    // Starts as the opposite of the expected result, so the false below must come from the call.
    bool drop = true;
    EXPECT_EQ(sc.Run([&](Console& con) { drop = GetParameters(con, {"/p/amassor"}, state); }),
              testing::kReturnedNormally);
    EXPECT_FALSE(drop);
    EXPECT_EQ(state.programPath.view(), "/p/amassor");
    EXPECT_TRUE(state.droppedName.empty());
  }
  {
    ScriptedConsole sc;
    RunState state;
    bool drop = false;
    sc.Run([&](Console& con) { drop = GetParameters(con, {"/p/amassor", "/g/My Games.pgn"}, state); });
    EXPECT_TRUE(drop);
    EXPECT_EQ(state.droppedName.view(), "/g/My Games.pgn");  // a blank does not split a name
    // Taking over a dropped name shows nothing, so the console is still unopened.
    EXPECT_FALSE(sc.console.isOpen());
  }
}

TEST(GetParameters, TwoParametersAreAFatalError) {
  struct Case {
    const char* answer;
    int exitCode;
  };
  // Only a bare Enter gives 0. Any text before it, even one blank, gives kExitFatalBox, and input
  // that ends without a line counts as an interruption.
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
    // Stops here on a short transcript, because begin() + 3 below would otherwise pass the end.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3), expected);
    EXPECT_EQ(sc.end.window, c.exitCode == kExitInterrupted ? WindowAfter::closed : WindowAfter::inactive);
  }
}

TEST(GetParameters, RefusesNamesTooLongToKeepWhole) {
  // As a dropped name these 128 bytes are one too many; behind "/p/" they make 131.
  const std::string longName(128, 'n');
  for (const auto& parameters : {std::vector<std::string>{"/p/" + longName},
                                 std::vector<std::string>{"/p/amassor", longName}}) {
    ScriptedConsole sc("\n");
    RunState state;
    EXPECT_EQ(sc.Run([&](Console& con) { GetParameters(con, parameters, state); }), 0);
    EXPECT_EQ(sc.Rows()[1], std::string("Terminating Error: ") + kNameTooLongMessage);
  }
  ScriptedConsole sc;
  RunState state;
  // 3 + 124 = 127 bytes, the longest name that is still kept whole.
  const std::string fits = "/p/" + std::string(124, 'n');
  EXPECT_EQ(sc.Run([&](Console& con) { GetParameters(con, {fits}, state); }), testing::kReturnedNormally);
  EXPECT_EQ(state.programPath.view(), fits);
}

TEST(MainRoutine, TwoParametersReadAndWriteNoSettingsFile) {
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
