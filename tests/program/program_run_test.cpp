// The launcher the program's tests start the built program with: each way of giving its input
// reaches the program as that kind of input, a run past its bound is ended and told apart from
// an exit, and a run as the ordinary user is that user's (the tests run as root in CI).
#include "support/program_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "console/program_end.h"
#include "support/posix/program_copy.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::Input;
using testing::Launch;
using testing::ProgramFolder;
using testing::RunningProgram;

// Two parameters: the program halts at once and waits for Enter, on any input.
const std::string kHalt = "Press Enter to Halt...";

TEST(ProgramRun, EachInputReachesTheProgramAsThatInput) {
  struct Case {
    const char* what;
    Input input;
    std::string bytes;
    int exitCode;
    std::string typed;  // what the transcript shows after the halt's prompt
  };
  const Case cases[] = {
      {"typed on the fifo", Input::fifo, "xy\n", kExitFatalBox & 0xFF, "xy\n"},
      {"the fifo closed unread", Input::fifo, "", kExitInterrupted, "\n"},
      {"a file of bytes", Input::bytes, "\n", 0, "\n"},
      {"an empty file", Input::bytes, "", kExitInterrupted, "\n"},
      {"the null device", Input::null, "", kExitInterrupted, "\n"},
      {"closed", Input::closed, "", kExitInterrupted, "\n"},
  };
  ProgramFolder p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch = p.Launching({"a", "b"});
    launch.input = c.input;
    launch.inputBytes = c.bytes;
    launch.errorFile = p.work / "err";  // the transcript alone in the output
    const testing::ProgramResult run = testing::RunProgram(launch);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    const std::size_t at = run.output.find(kHalt);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(at + kHalt.size()), c.typed);
  }
}

// A program that would wait for ever (its input held open, nothing typed) is killed at the
// bound: -1, no exit code and no signal of its own; one killed from outside tells the signal.
TEST(ProgramRun, ARunPastItsBoundIsEndedAndToldApart) {
  ProgramFolder p;
  RunningProgram waiting = p.Start({"a", "b"});
  ASSERT_TRUE(waiting.WaitForOutput(kHalt)) << waiting.Output();
  const int pid = waiting.pid();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(waiting.Wait(1), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_NE(::kill(pid, 0), 0);  // gone, and collected
  EXPECT_EQ(waiting.signal(), 0);

  RunningProgram killed = p.Start({"a", "b"});
  ASSERT_TRUE(killed.WaitForOutput(kHalt)) << killed.Output();
  ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  EXPECT_EQ(killed.signal(), SIGKILL);
}

// As the ordinary user, the settings file a stand-alone run leaves is that user's; as this
// user, this user's.
TEST(ProgramRun, ARunAsTheOrdinaryUserIsThatUsers) {
  for (const bool ordinary : {false, true}) {
    SCOPED_TRACE(ordinary ? "ordinary user" : "this user");
    ProgramFolder p;
    RunningProgram run = p.Start({}, Input::fifo, "", false, ordinary);
    run.Type("q\n");
    run.CloseInput();
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    struct stat info {};
    ASSERT_EQ(::stat((p.folder / "Amassor.INI").c_str(), &info), 0) << run.Output();
    const uid_t expected = ordinary && ::geteuid() == 0 ? testing::kOrdinaryUser : ::geteuid();
    EXPECT_EQ(info.st_uid, expected);
  }
}

}  // namespace
}  // namespace amassor
