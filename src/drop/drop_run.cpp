// The drop run: the set-up guard, the copying lines, the confirmation, the dots of the copy and
// the summary. The append itself, all or nothing, is drop/append.h's.
#include "drop/drop_run.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "copy/copy_lines.h"
#include "dialogue/delay.h"
#include "dialogue/prompts.h"
#include "drop/append.h"
#include "run/paths.h"

namespace amassor {

namespace {

// The console's output is shown at most this often during the copy: a dot per thousand lines
// flushed at once would cost a write for every dot.
constexpr std::int64_t kDotShowMillis = 50;

// Shows one dot per thousand lines; the dots reach the window at most every kDotShowMillis
// (and at the copy's end). A pending Ctrl+C, closed window or termination signal ends the
// program at once, at the next dot or input check (the caller puts the destination back first).
class DotProgress final : public CopyProgress {
 public:
  DotProgress(Console& console, Clock& clock)
      : console_(console), clock_(clock), shownAt_(clock.Milliseconds()) {}
  void Thousand() override {
    console_.WriteHeld(".");
    held_ = true;
    ShowWhenDue();
  }
  void Check() override {
    console_.HandlePendingEvents();
    ShowWhenDue();
  }
  bool EndPending() override { return console_.EndPending(); }

 private:
  void ShowWhenDue() {
    if (!held_) return;
    const std::int64_t now = clock_.Milliseconds();
    if (now - shownAt_ < kDotShowMillis) return;
    console_.Flush();
    shownAt_ = now;
    held_ = false;
  }

  Console& console_;
  Clock& clock_;
  std::int64_t shownAt_;
  bool held_ = false;
};

template <typename Int>
Int Saturated(std::uint64_t value) {
  return static_cast<Int>(std::min<std::uint64_t>(value, std::numeric_limits<Int>::max()));
}

// The questions before the append: another binary is asked about (under bypass it is
// refused), and so is the same download dropped again (under bypass, once every byte is seen
// to be the same, it is not appended again). Returns when the append goes ahead; an answer of
// no ends the program.
void AskBeforeAppending(Console& console, Clock& clock, const RunRec& record, Appender& append,
                        DroppedContent::Verdict verdict, const std::string& dropped,
                        const std::string& destinationName) {
  const auto decline = [&]() {
    console.WriteLn();
    console.Write(" Return to stand-alone run and make corrections. The program will exit... ");
    console.Flush();
    console.SkipLine();
    Quit(console);
  };
  const bool bypass = record.bypassPrompts != 0;
  const bool binary = verdict == DroppedContent::Verdict::kBinary;
  if (binary) {
    if (bypass) append.RefuseContent(append.content().binaryRefusal());
    console.WriteLn();
    console.WriteLn();
    console.Write(append.content().binaryQuestion());
    console.Flush();
    if (!AskYes(console)) decline();
  }
  // The same download dropped again: asked about, or under bypass (once every byte is seen to
  // be the same) not appended again.
  const LoggedDrop* earlier = append.EarlierDrop();
  if (earlier != nullptr && bypass && append.SameWholeFile(*earlier)) {
    append.CloseUnchanged();
    console.WriteLn();
    console.Write(" ", NameText(dropped), " was appended on ", LocalTimeShown(earlier->utc),
                  " already; it was not appended again.");
    console.WriteLn();
    Delay(console, clock, record.flashTime);
    Quit(console);
  }
  if (!bypass) {
    // After the binary question's answer the next row has begun already.
    if (!binary) console.WriteLn();
    if (earlier != nullptr) {
      console.WriteLn(" ", NameText(dropped), " was appended to ",
                      NameText(FileNameOf(destinationName)), " on ", LocalTimeShown(earlier->utc),
                      " already.");
    }
    console.WriteLn();
    console.Write(earlier != nullptr ? " Append it again? y/n > " : " Is this correct? y/n > ");
    console.Flush();
    if (!AskYes(console)) decline();
    console.WriteLn();
  }
}

}  // namespace

AppendedDrop DropRun(Console& console, RunState& state, RunRec& record, Clock& clock) {
  if (record.setupDone == 0) {
    console.WriteLn();
    console.WriteLn(" Before you can begin drag/drop operations, you must run this program");
    console.WriteLn(" once as a stand-alone to set a destination file.");
    console.WriteLn();
    console.Write(" Press Enter to exit... ");
    console.Flush();
    console.SkipLine();
    Quit(console);
  }
  return AppendDroppedFile(console, state, record, clock);
}

AppendedDrop AppendDroppedFile(Console& console, RunState& state, RunRec& record, Clock& clock) {
  const std::string& dropped = state.droppedName;
  const std::string destinationName = InProgramFolder(console, state, record.destination);
  Appender append(console, clock, state, dropped, destinationName);
  append.Open();

  state.linesAppended = 1;
  state.gamesAppended = 0;

  console.WriteLn();
  console.WriteLn(" Amassor is copying,");
  console.WriteLn();
  console.Write(" ", NameText(dropped), " to ", NameText(destinationName));
  console.Flush();

  // What the dropped file holds: an archive's members are named under the copying line, and
  // another binary gets a question of its own first (under bypass it is refused).
  DotProgress dots(console, clock);
  const DroppedContent::Verdict verdict = append.Examine(dots);
  for (const std::string& line : {append.content().insideLine(), append.content().leftOutLine()}) {
    if (line.empty()) continue;
    console.WriteLn();
    console.Write(line);
    console.Flush();
  }
  AskBeforeAppending(console, clock, record, append, verdict, dropped, destinationName);

  // Under bypass the copying line is still open: a notice of the lock ends it first.
  append.Lock(record.bypassPrompts != 0);
  append.Begin();
  const CopyCounts counts = append.Copy(dots);
  append.Commit(counts);
  console.ReportAppendComplete();

  state.linesAppended = Saturated<std::int32_t>(counts.lines);
  state.gamesAppended = Saturated<std::uint32_t>(counts.games);
  for (const EndMarkStop& stop : counts.endMarks) {
    state.endMarks.push_back(
        {append.content().MemberName(stop.member), stop.line, stop.bytesAfter});
  }
  console.WriteLn();
  return append.appended();
}

void ReportAppended(Console& console, const RunState& state, std::string_view destination) {
  if (state.gamesAppended > 0) {
    console.WriteLn(" ", state.gamesAppended, " games appended to ",
                    NameText(FileNameOf(destination)));
  } else {
    console.WriteLn(" ", state.linesAppended, " lines appended to ",
                    NameText(FileNameOf(destination)));
  }
  // What an end mark kept out, where more than padding followed it.
  for (const EndMarkNote& note : state.endMarks) {
    console.WriteLn(" The copy stopped at an end-of-file mark (0x1A) in line ", note.line, " of ",
                    NameText(note.name), "; the ", note.bytesAfter,
                    " bytes after it were not appended.");
  }
}

}  // namespace amassor
