// The scripted console for tests: the real Console over a backend that takes its keys from a
// script and keeps the screen model for reading rows back. When the script runs out, the
// window counts as closed (exit code 255), so a test never hangs on a missing answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/program_end.h"

namespace amassor::testing {

class ScriptedBackend final : public ConsoleBackend {
 public:
  // Keys as bytes: '\n' or '\r' is Enter, 8 or 127 Backspace, 3 Ctrl+C, other bytes below 32
  // are ignored keys.
  void Type(std::string_view keys) { keys_.append(keys); }
  // Ctrl+C pending at the next end of a write statement.
  void InterruptAtNextWrite() { interruptPending_ = true; }

  void Open(std::string_view title, const ConsoleGeometry& geometry) override;
  void Text(std::string_view text) override { output.append(text); }
  void LineEnd() override { output += '\n'; }
  void StepBack() override { output += '\b'; }
  void StepBackOverWrap(int) override { output += '\b'; }
  int Columns() override { return columns; }
  bool OwnsWindow() const override { return ownsWindow; }
  void Bell() override { ++bells; output += '\a'; }
  void Clear() override { ++clears; output += '\f'; }
  void Flush() override { ++flushes; }
  Key ReadKey() override;
  Key PendingEvent() override;
  void Repaint(const std::vector<std::string>& rows, int cursorRow, int cursorColumn) override;
  void Finish(WindowAfter after, bool opened, std::string_view inactiveTitle) override;

  // What reached the backend: text, '\n' for line ends, '\b', '\a' and '\f' for the rest.
  std::string output;
  // The window's width (0: a pipe) and whether the program owns it.
  int columns = kUnboundedColumns;
  bool ownsWindow = true;
  std::string title;
  ConsoleGeometry openedGeometry;
  int opens = 0;
  int bells = 0;
  int clears = 0;
  int flushes = 0;
  bool finished = false;
  WindowAfter finishedAs = WindowAfter::closed;
  std::string finishedTitle;
  // The last repaint asked for (repaints counts them; a repaint after Finish counts too).
  int repaints = 0;
  bool repaintedBeforeFinish = false;
  std::vector<std::string> repaintedRows;
  int repaintedCursorRow = -1;
  int repaintedCursorColumn = -1;

 private:
  std::string keys_;
  std::size_t next_ = 0;
  bool interruptPending_ = false;
};

// A console with a script of keys, and the way a run through it ended.
struct ScriptedConsole {
  explicit ScriptedConsole(std::string keys = {}, std::string programPath = "/opt/chess/amassor");

  // Runs body like main does: a ProgramEnd is caught and finishes the console. Returns the exit
  // code, or -1000 when body returned normally (without ending the program).
  int Run(const std::function<void(Console&)>& body);

  // The screen's rows, from the first to the last used one.
  std::vector<std::string> Rows() const { return console.screen().Rows(); }

  ScriptedBackend backend;
  Console console;
  bool ended = false;
  ProgramEnd end{0, WindowAfter::closed};
};

inline constexpr int kReturnedNormally = -1000;

}  // namespace amassor::testing
