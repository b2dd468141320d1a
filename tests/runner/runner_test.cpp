// The runner's rules over scripted runs: which runs are made, what the runner says, whether it
// waits for Enter, and its exit code.
#include "runner/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace amassor {
namespace {

// Plays scripted ends of runs to RunFilesInTurn and checks which files it runs, what it says, how
// often it waits and what it returns. The runner gets its runs, its two stop flags and its window
// through RunnerServices, whose callbacks here share the local variables of one pass of the loop.
// The run callback records the file and may raise a flag, which the runner can then ask for. A
// case lists just the runs it expects, so a list shorter than its files means an early stop.
struct ScriptedRun {
  RunnerRunEnd end;
  bool interruptAfter = false;  // a Ctrl+C that no run read comes after this run
  bool closeAfter = false;      // the window is closed during this run
};

// The values are whether the program started, its exit code, and the words it reported, one to a
// line. "appended" means the file was taken; a last word of "closed" lets the next file run.
const RunnerRunEnd kAppended{true, 0, "appended\nclosed\n"};
const RunnerRunEnd kDeclined{true, 0, "closed\n"};
const RunnerRunEnd kCtrlCAtQuestion{true, 255, "inactive\n"};
const RunnerRunEnd kCtrlCAfterAppend{true, 255, "appended\ninactive\n"};
// Has the same exit code as kDeclined, so only the word "inactive" tells the runner to stop.
const RunnerRunEnd kFatalEnter{true, 0, "inactive\n"};
const RunnerRunEnd kFatalBox{true, 999, "inactive\n"};
const RunnerRunEnd kNotStarted{false, 0, ""};
const RunnerRunEnd kKilled{true, 1, ""};
// Without a closing word the batch stops, but "appended" still keeps this file off the list.
const RunnerRunEnd kKilledAfterAppend{true, 1, "appended\n"};

// Ends every report and has no newline after it, so the cursor stays behind the prompt.
constexpr const char* kPress = " Press Enter to close this window... ";

TEST(Runner, RunsInTurnAndNamesEveryFileNotAppended) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<ScriptedRun> runs;  // one per run made
    std::string said;               // "" when nothing is said
    // 0 when the batch went through, declined files included; 1 for any stop, even a Ctrl+C that
    // comes after the last append.
    int exitCode;
  };
  const std::vector<std::string> abc = {"a.pgn", "b.pgn", "c.pgn"};
  // The list of files starts at the run that stopped the batch, or at the next file if that run
  // had appended. With a, b and c, a Ctrl+C at the second question names b and c, but one after
  // the second append names only c. When no file is left to name, the report is just a blank line
  // and the prompt.
  const Case cases[] = {
      {"each appended", abc, {{kAppended}, {kAppended}, {kAppended}}, "", 0},
      {"a declined file does not stop the rest",
       abc,
       {{kAppended}, {kDeclined}, {kAppended}},
       "",
       0},
      {"Ctrl+C at the second question",
       abc,
       {{kAppended}, {kCtrlCAtQuestion}},
       "\n Amassor stopped; these 2 files were not appended:\n    b.pgn\n    c.pgn\n\n" +
           std::string(kPress),
       1},
      {"Ctrl+C at the first question",
       abc,
       {{kCtrlCAtQuestion}},
       "\n Amassor stopped; these 3 files were not appended:\n    a.pgn\n    b.pgn\n    c.pgn\n\n" +
           std::string(kPress),
       1},
      {"Ctrl+C at the second options menu or flash: appended",
       abc,
       {{kAppended}, {kCtrlCAfterAppend}},
       "\n Amassor stopped; this file was not appended:\n    c.pgn\n\n" + std::string(kPress),
       1},
      {"Ctrl+C in the last run after its append",
       {"a.pgn", "b.pgn"},
       {{kAppended}, {kCtrlCAfterAppend}},
       "\n" + std::string(kPress),
       1},
      {"Ctrl+C at the last run's question",
       {"a.pgn", "b.pgn"},
       {{kAppended}, {kCtrlCAtQuestion}},
       "\n Amassor stopped; this file was not appended:\n    b.pgn\n\n" + std::string(kPress),
       1},
      {"a fatal error answered with Enter (exit code 0)",
       {"missing.pgn", "a.pgn"},
       {{kFatalEnter}},
       "\n Amassor stopped; these 2 files were not appended:\n    missing.pgn\n    a.pgn\n\n" +
           std::string(kPress),
       1},
      {"the fatal box",
       {"a.pgn", "b.pgn"},
       {{kFatalBox}},
       "\n Amassor stopped; these 2 files were not appended:\n    a.pgn\n    b.pgn\n\n" +
           std::string(kPress),
       1},
      {"the program could not be started",
       {"a.pgn", "b.pgn"},
       {{kNotStarted}},
       "\n Amassor stopped; these 2 files were not appended:\n    a.pgn\n    b.pgn\n\n" +
           std::string(kPress),
       1},
      {"a run that ended with no word",
       abc,
       {{kAppended}, {kKilled}},
       "\n Amassor stopped; these 2 files were not appended:\n    b.pgn\n    c.pgn\n\n" +
           std::string(kPress),
       1},
      {"a run killed after its append",
       abc,
       {{kAppended}, {kKilledAfterAppend}},
       "\n Amassor stopped; this file was not appended:\n    c.pgn\n\n" + std::string(kPress),
       1},
      {"Ctrl+C between two runs",
       abc,
       {{kAppended, true}},
       "\n Amassor stopped; these 2 files were not appended:\n    b.pgn\n    c.pgn\n\n" +
           std::string(kPress),
       1},
      {"Ctrl+C after the last run",
       {"a.pgn", "b.pgn"},
       {{kAppended}, {kAppended, true}},
       "\n" + std::string(kPress),
       1},
      {"the window closed", abc, {{kAppended}, {kDeclined, false, true}}, "", 1},
      {"a name's control characters shown as ?",
       {"x\x01y.pgn", "z\x1b.pgn"},
       {{kCtrlCAtQuestion}},
       "\n Amassor stopped; these 2 files were not appended:\n    x?y.pgn\n    z?.pgn\n\n" +
           std::string(kPress),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ran;
    std::string said;
    bool interrupted = false;
    bool closed = false;
    int waits = 0;
    RunnerServices services;
    services.run = [&](const std::string& file) {
      // The size before the push is this run's index, so the second call gets the second scripted
      // end.
      const std::size_t i = ran.size();
      ran.push_back(file);
      // A surplus run fails the test but still gets an answer, so nothing is read past the end of
      // the script.
      if (i >= c.runs.size()) {
        ADD_FAILURE() << "an unexpected run of " << file;
        return kAppended;
      }
      // Once raised, a flag stays raised for the rest of the case.
      interrupted = interrupted || c.runs[i].interruptAfter;
      closed = closed || c.runs[i].closeAfter;
      return c.runs[i].end;
    };
    services.interrupted = [&] { return interrupted; };
    services.windowClosed = [&] { return closed; };
    // Joins the pieces, so the runner may split its report over any number of writes.
    services.write = [&](std::string_view text) { said += text; };
    services.waitForEnter = [&] { ++waits; };
    EXPECT_EQ(RunFilesInTurn(c.files, services), c.exitCode);
    EXPECT_EQ(ran.size(), c.runs.size()) << "runs made";
    // Bounded by both lists, since a surplus run could make ran the longer one.
    for (std::size_t i = 0; i < ran.size() && i < c.files.size(); ++i)
      EXPECT_EQ(ran[i], c.files[i]);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(waits, c.said.empty() ? 0 : 1) << "waits for Enter after a report only";
  }
}

}  // namespace
}  // namespace amassor
