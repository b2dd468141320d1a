// The console on pipes: the built program with its answers piped in and its output in a file.
// The transcript shows each answer where it was typed; end of input and Ctrl+C end with 255; no
// escape sequence reaches an output that is not a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/posix/program_copy.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

class ConsoleOnPipes : public ::testing::Test {
 protected:
  // Runs the program, copied into the folder (its settings file goes there), with
  // `parameters`, the input piped in; exit code and output.
  testing::ProgramResult Run(const std::string& input, const std::vector<std::string>& parameters = {"a", "b"}) {
    testing::Launch launch;
    launch.program = testing::CopyProgramInto(folder_.path());
    launch.parameters = parameters;
    launch.cwd = folder_.path().string();
    launch.input = testing::Input::bytes;
    launch.inputBytes = input;
    launch.outputFile = folder_ / "out";
    launch.errorFile = folder_ / "err";
    return testing::RunProgram(launch, 20);
  }

  testing::TempFolder folder_;
};

const std::string kHalt =
    "\nTerminating Error:  Amassor was given more than one input parameter\nPress Enter to Halt...";

TEST_F(ConsoleOnPipes, AnswersAreEchoedWhereTyped) {
  struct Case {
    std::string input;
    int status;
    std::string transcript;
  };
  const Case cases[] = {
      {"\n", 0, kHalt + "\n"},
      {"\r\n", 0, kHalt + "\n"},
      {"\r", 0, kHalt + "\n"},
      {"xy\x7fz\n", 231, kHalt + "xy\b \bz\n"},  // Backspace steps back on the transcript too
      {"\x08\x08q\x1b[A\n", 231, kHalt + "q[A\n"},  // an Escape is one more ignored control
      // End of input: the window closed. Ended mid-line, the program ends the line.
      {"", 255, kHalt + "\n"},
      {"abc", 255, kHalt + "abc\n"},
      {"ab\x03\n", 255, kHalt + "ab\n"},  // Ctrl+C
  };
  for (const Case& c : cases) {
    const testing::ProgramResult r = Run(c.input);
    const std::string label = ::testing::PrintToString(c.input);
    EXPECT_EQ(r.exitCode, c.status) << label;
    EXPECT_EQ(r.output, c.transcript) << label;
  }
}

TEST_F(ConsoleOnPipes, LinesLongerThanTheBufferAreWrittenWhole) {
  // A stand-alone run: 63 characters typed over the destination's name make its display line
  // 113 characters long; a pipe has no columns, so it gets no line break inside.
  const std::string name(63, 'z');
  const testing::ProgramResult r = Run(name + "\nq\n", {});
  EXPECT_NE(r.output.find("\n Drag/Drop Destination file > " + name + " (press Enter if ok)\n"),
            std::string::npos)
      << r.output;
}

TEST_F(ConsoleOnPipes, NoEscapeSequencesAndAFormFeedForClearScreen) {
  // A stand-alone run: "h" shows the help, which begins by clearing the screen.
  const testing::ProgramResult r = Run("h\n\n\n\nq\n", {});
  EXPECT_NE(r.output.find('\f'), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace amassor
