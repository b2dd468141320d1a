// The runner for several files dropped at once (amassor-run.exe on Windows; the Linux desktop
// launcher's runner is a shell script that does the same): the program runs once per file, in
// turn, in the one console; each run tells the runner, on a pipe of its own, "appended" once its
// append is complete and last how it ended ("closed" or "inactive"). After a Ctrl+C, a fatal
// error, a failed run or a closed window no more runs start: the runner names every file not
// appended (the stopped run's own, unless it said "appended", and the ones not run) and, where
// the window is still there, waits for Enter. Portable: the system's part comes as services.
#pragma once

#include <string>
#include <vector>

#include "platform/runner_services.h"

namespace amassor {

// Whether a run stops the rest: it failed, or ended other than "closed".
bool RunnerRunStops(const RunnerRunEnd& end);
// Whether the run's append was complete: it said "appended".
bool RunnerRunAppended(const RunnerRunEnd& end);

// The report on the files not appended: an empty line, the heading and one line per file
// (each name free of control characters), an empty line; nothing when there is no file.
std::string NotAppendedReport(const std::vector<std::string>& files);

// Runs the files in turn; gives the runner's exit code: 0 when every file was run and none
// stopped the rest, else 1.
int RunFilesInTurn(const std::vector<std::string>& files, const RunnerServices& services);

}  // namespace amassor
