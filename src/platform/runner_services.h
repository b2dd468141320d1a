// The system's side of the runner for several files dropped at once (runner/runner.h): running
// the program once per file in this console with a pipe of its own for the run's words, Ctrl+C
// and a closing window, the console's text and Enter. The services are made on Windows only: on
// Linux the desktop launcher's runner is a shell script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace amassor {

// One run of the program as the runner saw it.
struct RunnerRunEnd {
  bool started = false;        // false: the program could not be started
  std::uint32_t exitCode = 0;  // its exit code
  std::string words;           // what it wrote on the runner's pipe
};

struct RunnerServices {
  // Runs the program for one file and waits for its end.
  std::function<RunnerRunEnd(const std::string& file)> run;
  // A Ctrl+C came while no run read it; the window is being closed (both stay true once so).
  std::function<bool()> interrupted;
  std::function<bool()> windowClosed;
  // Writes text to the console (line ends as "\n"); reads one line (Enter) and discards it.
  std::function<void(std::string_view)> write;
  std::function<void()> waitForEnter;
};

// The services for running `program` (a full path) once per file.
RunnerServices SystemRunnerServices(const std::string& program);

// With no file or one, the runner is the program itself: runs it with those parameters in a
// console of its own where the runner had one of its own (so that the program owns its window),
// else in the runner's, and gives its exit code.
int RunProgramAlone(const std::string& program, const std::vector<std::string>& parameters);

}  // namespace amassor
