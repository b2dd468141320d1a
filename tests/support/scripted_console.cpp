// The scripted console for tests.
#include "support/scripted_console.h"

namespace amassor::testing {

// Stands in for the window and the keyboard: keys come from a byte string read by index, and what
// the console asks for is recorded in public fields for the test to check. ScriptedConsole::Run
// turns a ProgramEnd thrown by the body into a finished console and an exit code.
void ScriptedBackend::Open(std::string_view t, const ConsoleGeometry& geometry) {
  ++opens;
  title = t;
  openedGeometry = geometry;
}

Key ScriptedBackend::ReadKey() {
  // Running out is not final: keys added by a later Type are read from here on.
  if (next_ >= keys_.size()) return {KeyKind::closed, 0};
  // Without the unsigned cast, a byte such as 0xE9 could be negative and count as an ignored key.
  const auto b = static_cast<unsigned char>(keys_[next_++]);
  if (b == '\n' || b == '\r') return {KeyKind::enter, 0};
  if (b == 8 || b == 127) return {KeyKind::backspace, 0};
  if (b == 3) return {KeyKind::interrupt, 0};
  if (b < 32) return {KeyKind::ignored, 0};
  return {KeyKind::character, b};
}

Key ScriptedBackend::PendingEvent() {
  // One request gives one interrupt.
  if (interruptPending_) {
    interruptPending_ = false;
    return {KeyKind::interrupt, 0};
  }
  return {};
}

void ScriptedBackend::Repaint(const std::vector<std::string>& rows, int cursorRow,
                              int cursorColumn) {
  ++repaints;
  repaintedBeforeFinish = !finished;
  repaintedRows = rows;
  repaintedCursorRow = cursorRow;
  repaintedCursorColumn = cursorColumn;
}

void ScriptedBackend::Finish(WindowAfter after, bool, std::string_view inactiveTitle) {
  finished = true;
  finishedAs = after;
  finishedTitle = inactiveTitle;
}

ScriptedConsole::ScriptedConsole(std::string keys, std::string programPath)
    : console(backend, std::move(programPath)) {
  backend.Type(keys);
}

int ScriptedConsole::Run(const std::function<void(Console&)>& body) {
  try {
    body(console);
  } catch (const ProgramEnd& e) {
    ended = true;
    end = e;
    console.Finish(e);
    return e.exitCode;
  }
  return kReturnedNormally;
}

}  // namespace amassor::testing
