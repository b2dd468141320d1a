// The console on pipes: the built program with its answers piped in and its output in a file.
// The transcript shows each answer where it was typed; end of input and Ctrl+C end with 255; no
// escape sequence reaches an output that is not a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/posix/program_copy.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

struct Result {
  int status;
  std::string out;
};

class ConsoleOnPipes : public ::testing::Test {
 protected:
  // Runs the program, copied into the folder (its settings file goes there), with
  // `parameters`, the input piped in; output and status.
  Result Run(const std::string& input, const std::string& parameters = "a b") {
    folder_.Put("in", input);
    const std::string command = "cd '" + folder_.path().string() + "' && timeout 20 '" +
                                testing::CopyProgramInto(folder_.path()) + "' " + parameters +
                                " <in >out 2>err";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder_.Get("out")};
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
    const Result r = Run(c.input);
    const std::string label = ::testing::PrintToString(c.input);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.transcript) << label;
  }
}

TEST_F(ConsoleOnPipes, LinesLongerThanTheBufferAreWrittenWhole) {
  // A stand-alone run: 63 characters typed over the destination's name make its display line
  // 113 characters long; a pipe has no columns, so it gets no line break inside.
  const std::string name(63, 'z');
  const Result r = Run(name + "\nq\n", "");
  EXPECT_NE(r.out.find("\n Drag/Drop Destination file > " + name + " (press Enter if ok)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ConsoleOnPipes, NoEscapeSequencesAndAFormFeedForClearScreen) {
  // A stand-alone run: "h" shows the help, which begins by clearing the screen.
  const Result r = Run("h\n\n\n\nq\n", "");
  EXPECT_NE(r.out.find('\f'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace amassor
