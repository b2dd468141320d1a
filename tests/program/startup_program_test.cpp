// The built program's start-up: the parameters that end a run before any console (two
// parameters, --help, --version), a drop run without settings, and files named like requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program_info.h"
#include "console/program_end.h"
#include "settings/run_rec.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/settings_lines.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

// The built program, copied into a folder of its own (its settings live beside it).
class StartupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(AMASSOR_BINARY, dir / "amassor");
    std::filesystem::permissions(dir / "amassor", std::filesystem::perms::owner_all);
  }
  // How the program is started in its folder with the parameters, its output in "out" and
  // "err" there.
  testing::Launch Launching(const std::vector<std::string>& parameters) {
    testing::Launch launch;
    launch.program = "./amassor";
    launch.parameters = parameters;
    launch.cwd = dir.path().string();
    launch.outputFile = dir / "out";
    launch.errorFile = dir / "err";
    return launch;
  }
  // Runs the program in its folder with the parameters and the input; the exit code.
  int Run(const std::vector<std::string>& parameters, const std::string& input) {
    testing::Launch launch = Launching(parameters);
    launch.input = testing::Input::bytes;
    launch.inputBytes = input;
    return testing::RunProgram(launch, 20).exitCode;
  }
  testing::TempFolder dir;
};

TEST_F(StartupProgramTest, TwoParametersNeitherReadNorWriteTheSettingsFile) {
  WriteWhole(dir / "a.pgn", "1. e4\r\n");
  WriteWhole(dir / "b.pgn", "1. d4\r\n");
  EXPECT_EQ(Run({"a.pgn", "b.pgn"}, "\n"), 0);
  EXPECT_FALSE(dir.Exists("Amassor.INI"));

  const std::string damaged = "not a settings line\r\n";  // would give a notice if it were read
  WriteWhole(dir / "Amassor.INI", damaged);
  EXPECT_EQ(Run({"a.pgn", "b.pgn"}, "x\n"), kExitFatalBox & 0xFF);
  EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), damaged);
  EXPECT_EQ(ReadWhole(dir / "out").find("defaults will be set"), std::string::npos);
  EXPECT_NE(ReadWhole(dir / "err").find("Amassor was given more than one input parameter"),
            std::string::npos);
}

TEST_F(StartupProgramTest, ADropRunWithoutSettingsStoresTheDefaults) {
  WriteWhole(dir / "a.pgn", "1. e4\r\n");
  EXPECT_EQ(Run({dir / "a.pgn"}, "\n"), 0);
  const std::string out = ReadWhole(dir / "out");
  EXPECT_NE(out.find(" Before you can begin drag/drop operations, you must run this program"),
            std::string::npos);
  // The stored destination is the default name, by itself; set-up still not done.
  EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), testing::SettingsBytes(testing::Defaults()));
  EXPECT_FALSE(dir.Exists("Amassed.pgn"));
}

// `--help` and `--version` as the one parameter, with no file of that name: the text goes to
// standard output as it is, even on a terminal (no title, no geometry, no other sequence),
// the exit code is 0 and no settings file is made or read.
TEST_F(StartupProgramTest, HelpAndVersionAreWrittenBeforeAnyConsoleAndTouchNothing) {
  const std::string folder = dir.path().string() + "/";
  struct Case {
    const char* parameter;
    std::string text;
  };
  const Case cases[] = {
      {"--version", "Amassor 1.5\n"},
      {"--help", UsageText(folder)},
  };
  ASSERT_EQ(cases[1].text.rfind("Usage: amassor [FILE]\n", 0), 0u);
  for (const Case& c : cases) {
    for (const bool withSettings : {false, true}) {
      const std::string damaged = "not a settings line\r\n";
      if (withSettings) WriteWhole(dir / "Amassor.INI", damaged);
      EXPECT_EQ(Run({c.parameter}, ""), 0) << c.parameter;
      EXPECT_EQ(ReadWhole(dir / "out"), c.text) << c.parameter;
      EXPECT_EQ(ReadWhole(dir / "err"), "") << c.parameter;
      EXPECT_EQ(dir.Exists("Amassor.INI"), withSettings) << c.parameter;
      if (withSettings) {
        EXPECT_EQ(ReadWhole(dir / "Amassor.INI"), damaged) << c.parameter;
      }
      std::filesystem::remove(dir / "Amassor.INI");
    }
    // On a terminal of its own: the same text, the terminal's line ends aside, and nothing else.
    testing::Launch onTerminal = Launching({c.parameter});
    onTerminal.output = testing::Output::terminal;
    const testing::ProgramResult shown = testing::RunProgram(onTerminal, 20);
    ASSERT_EQ(shown.exitCode, 0) << c.parameter;
    std::string terminalText = c.text;
    for (std::size_t at = 0; (at = terminalText.find('\n', at)) != std::string::npos; at += 2) {
      terminalText.insert(at, 1, '\r');
    }
    EXPECT_EQ(shown.output, terminalText) << c.parameter;
    EXPECT_FALSE(dir.Exists("Amassor.INI")) << c.parameter;
  }
}

// The usage names the program's folder as the console shows outside text: a control character
// in it (here an escape sequence that would clear the screen) is a "?" and reaches no terminal.
TEST_F(StartupProgramTest, TheUsageShowsTheFoldersControlCharactersAsQuestionMarks) {
  const std::filesystem::path odd = dir / "odd\x1b[2Jname";
  std::filesystem::create_directory(odd);
  std::filesystem::copy_file(dir / "amassor", odd / "amassor");
  testing::Launch launch = Launching({"--help"});
  launch.program = "odd\x1b[2Jname/amassor";
  launch.input = testing::Input::null;
  ASSERT_EQ(testing::RunProgram(launch, 20).exitCode, 0);
  const std::string out = ReadWhole(dir / "out");
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("program's folder, " + dir.path().string() + "/odd?[2Jname/;"),
            std::string::npos)
      << out;
}

// A file that is named like the request is a file like any other: it is dropped.
TEST_F(StartupProgramTest, AFileNamedLikeARequestIsDropped) {
  for (const char* name : {"--help", "--version"}) {
    WriteWhole(dir / name, "1. e4\r\n");
    EXPECT_EQ(Run({name}, "\n"), 0) << name;
    EXPECT_NE(ReadWhole(dir / "out")
                  .find(" Before you can begin drag/drop operations, you must run this program"),
              std::string::npos)
        << ReadWhole(dir / "out");
    EXPECT_TRUE(dir.Exists("Amassor.INI")) << name;
    std::filesystem::remove(dir / "Amassor.INI");
    std::filesystem::remove(dir / name);
  }
}

}  // namespace
}  // namespace amassor
