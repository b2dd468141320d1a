// The one text console that all dialogue goes through: writing (with the control-character
// filter, wrapping and scrolling of the screen model), line reading with a capacity, clearing,
// and the ends of the program. Output reaches the window at the end of each write statement,
// and pending window events (Ctrl+C, a closed window) are acted on then and during reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/short_string.h"
#include "common/text_scan.h"
#include "console/program_end.h"
#include "console/screen_model.h"
#include "platform/console_backend.h"

namespace amassor {

// An integer written right-aligned in a field of at least `width` characters.
struct Aligned {
  long long value;
  int width;
};

// A name from outside the program (a file name, a path, a stored destination), written with
// every control character shown as one "?" (see ScanNameText); the program's own texts
// are written as they are (7 beeps, 8 steps back, other controls show nothing).
struct NameText {
  NameText(std::string_view t) : text(t) {}  // NOLINT: implicit, like the other parts
  NameText(const std::string& t) : text(t) {}  // NOLINT
  template <int N>
  NameText(const ShortString<N>& t) : text(t.view()) {}  // NOLINT
  std::string_view text;
};

class Console {
 public:
  // Characters kept on one typed line at most (a UTF-8 sequence, or a byte of none, is one).
  static constexpr int kMaxLineKept = 126;

  Console(ConsoleBackend& backend, std::string programPath);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Geometry to apply when the window opens (ignored once it is open).
  void SetGeometry(const ConsoleGeometry& geometry);
  const ConsoleGeometry& geometry() const { return geometry_; }

  // One write statement: every argument in turn (texts, single characters, integers, Aligned,
  // NameText),
  // then the output is shown and pending window events are handled.
  template <typename... Parts>
  void Write(const Parts&... parts) {
    EnsureOpen();
    (Put(parts), ...);
    EndStatement();
  }
  // A write statement that ends with a line end.
  template <typename... Parts>
  void WriteLn(const Parts&... parts) {
    EnsureOpen();
    (Put(parts), ...);
    PutLineEnd();
    EndStatement();
  }
  void Flush();
  // Acts on a pending Ctrl+C or closed window (ending the program) without writing anything:
  // for waits that read nothing, such as the delay.
  void HandlePendingEvents();
  // Whether a Ctrl+C or closed window is pending, without acting on it: the event is kept for
  // the next write statement, read or HandlePendingEvents, which act on it. For code that may
  // not end the program where it stands.
  bool EndPending();
  // A write statement whose output may stay held in the window's buffer until a later Flush
  // (frequent progress marks): pending window events are still acted on at once.
  template <typename... Parts>
  void WriteHeld(const Parts&... parts) {
    EnsureOpen();
    (Put(parts), ...);
    HandlePendingEvents();
  }

  // Reads one typed line; the first N bytes of kept characters are stored, the rest of the
  // line and its end are discarded. A character of several bytes that does not fit whole is
  // not kept.
  template <int N>
  void ReadLine(ShortString<N>& answer) {
    const std::string line = ReadLineText();
    answer = WholeCharactersWithin(line, static_cast<std::size_t>(N));
  }
  // Reads and discards everything up to and including the next line end.
  void SkipLine() { (void)ReadLineText(); }
  // The kept characters of one typed line: at most maxCharacters of them (and never more than
  // kMaxLineKept), a UTF-8 sequence or a byte of no sequence being one. Only kept characters
  // are echoed, so the line shows what is taken. A byte 32 to 255 that is not part of valid
  // UTF-8 (typed in a code page) is kept as it is.
  std::string ReadLineText(int maxCharacters = kMaxLineKept);

  // Blanks the whole buffer; the cursor goes to the top left.
  void ClearScreen();
  // Destroys the window and ends the program with exit code 0.
  [[noreturn]] void CloseConsoleAndEnd();

  // Called once by main (or a test harness) with the way the program ends. An open window left
  // inactive is first handed the screen's rows and cursor to repaint.
  void Finish(const ProgramEnd& end);
  // The drop's append is complete: tells a runner that started this run (see ConsoleBackend).
  void ReportAppendComplete() { backend_.TellRunnerAppended(); }

  bool isOpen() const { return open_; }
  const std::string& programPath() const { return programPath_; }
  const ScreenModel& screen() const { return screen_; }

 private:
  void EnsureOpen();
  void FollowWidth();
  void EndStatement();
  void HandleEvent(const Key& key);

  void Put(std::string_view text);
  void Put(const char* text) { Put(std::string_view(text)); }
  void Put(const std::string& text) { Put(std::string_view(text)); }
  template <int N>
  void Put(const ShortString<N>& text) {
    Put(text.view());
  }
  void Put(char c) { Put(std::string_view(&c, 1)); }
  void Put(const NameText& text);
  void Put(const Aligned& number);
  template <typename Int, typename = std::enable_if_t<std::is_integral_v<Int>>>
  void Put(Int value) {
    Put(Aligned{static_cast<long long>(value), 0});
  }
  void PutLineEnd();
  void PutCharacter(std::string_view character);
  void PutBackspace(bool overWrap);

  ConsoleBackend& backend_;
  std::string programPath_;
  ConsoleGeometry geometry_;
  ScreenModel screen_;
  bool open_ = false;
  bool finished_ = false;
  Key heldEvent_;  // an end seen by EndPending, not acted on yet
  bool wrapsShown_ = true;  // the output has columns: a wrap is a line break there too
  bool midLine_ = false;    // the output's cursor is not at the start of a line
};

}  // namespace amassor
