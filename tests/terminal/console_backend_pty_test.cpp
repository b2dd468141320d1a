// The system console backend on a pseudo-terminal of its own: a child process leads a new
// session whose terminal is the pty (so it owns its window), runs a Console over
// MakeSystemConsoleBackend and reports how it ended; the test plays the user at the pty's
// other end. Covers the exact bytes written, the typeahead of 64 keys, Ctrl+C among typed-ahead
// keys, the lone Escape's time-out, SIGTERM, the inactive wait until hang-up, and the terminal
// given back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "console/console.h"

namespace amassor {
namespace {

using std::chrono::milliseconds;

std::string note;  // what the child's body wants reported, besides the way it ended

class PtyConsole {
 public:
  // Starts the child running body on a Console titled programPath with the 100 x 100 geometry.
  explicit PtyConsole(const std::function<void(Console&)>& body,
                      const std::string& programPath = "/x") {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    int report[2];
    if (::pipe(report) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      ::close(report[0]);
      ::setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
      termios t{};
      ::tcgetattr(fd, &t);
      t.c_oflag &= static_cast<tcflag_t>(~OPOST);  // the bytes as written, for exact checks
      ::tcsetattr(fd, TCSANOW, &t);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      if (fd > 1) ::close(fd);
      termios before{};
      ::tcgetattr(0, &before);
      std::string ended = "returned";
      {
        auto backend = MakeSystemConsoleBackend();
        Console console(*backend, programPath);
        console.SetGeometry({100, 100, 0, 0, 639, 415});
        try {
          body(console);
          console.Finish({0, WindowAfter::closed});
        } catch (const ProgramEnd& end) {
          ended = std::to_string(end.exitCode) +
                  (end.window == WindowAfter::inactive ? " inactive" : " closed");
          console.Finish(end);
        }
      }
      termios after{};
      if (::tcgetattr(0, &after) != 0) {
        ended += " gone";
      } else if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag) {
        ended += " raw";
      }
      ended += note.empty() ? "" : " [" + note + "]";
      (void)!::write(report[1], ended.data(), ended.size());
      ::_exit(0);
    }
    ::close(report[1]);
    report_ = report[0];
  }

  ~PtyConsole() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (report_ >= 0) ::close(report_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void Send(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }

  // Reads the child's output until it holds `part` (at most 5 s); true when it did.
  bool WaitForOutput(const std::string& part) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output_.find(part) == std::string::npos) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{master_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return output_; }

  // Closes the terminal: the child's session gets a hang-up.
  void HangUp() {
    ::close(master_);
    master_ = -1;
  }

  // The child's report (at most 5 s), then it is reaped.
  std::string Report() {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return text + " (no report in time)";
      pollfd fd{report_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(report_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return text;
  }

  // True when the child has not ended within `ms`.
  bool StillRunningAfter(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
    return ::waitpid(pid_, nullptr, WNOHANG) == 0;
  }

 private:
  int master_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

TEST(ConsoleBackendPty, WritesExactlyTheseBytes) {
  PtyConsole pty([](Console& con) {
    con.Write("go");
    con.WriteLn();
    con.Write("ab\b", '\a', "\x1b[2J");
    con.ClearScreen();
    con.Write("end");
  });
  ASSERT_TRUE(pty.started());
  EXPECT_EQ(pty.Report(), "returned");
  pty.WaitForOutput("\x1b[23;0t");
  // Owning its terminal, the program places and sizes the window; the old title is kept on the
  // terminal's stack, the program's path becomes the title, and at the regular end the old
  // title comes back. Control characters written show nothing.
  EXPECT_EQ(pty.output(),
            "\x1b[3;0;0t\x1b[4;415;639t\x1b[22;0t\x1b]0;/x\ago\r\nab\b \b\a[2J\x1b[H\x1b[2Jend"
            "\x1b[23;0t");
}

// What one write statement puts on the terminal between the title and the title given back.
std::string BytesWritten(const std::function<void(Console&)>& body,
                         const std::string& programPath = "/x") {
  PtyConsole pty(body, programPath);
  if (!pty.started()) return "(no child)";
  const std::string report = pty.Report();
  if (report != "returned") return "(child " + report + ")";
  pty.WaitForOutput("\x1b[23;0t");
  const std::string& out = pty.output();
  const std::size_t from = out.find("\x1b[22;0t");
  const std::size_t to = out.rfind("\x1b[23;0t");
  if (from == std::string::npos || to == std::string::npos || to < from) return "(bad frame)";
  return out.substr(from + 7, to - from - 7);
}

TEST(ConsoleBackendPty, OwnTextsAndOutsideTextReachTheTerminalByTheirRules) {
  struct Case {
    const char* text;
    const char* own;      // the program's own text: 7 beeps, 8 steps back, others show nothing
    const char* outside;  // a name: every control character is one "?"
  };
  const Case cases[] = {
      {"evil.pgn\b\b\b\bgood.pgn", "evil.pgn\b \b\b \b\b \b\b \bgood.pgn", "evil.pgn????good.pgn"},
      {"a\ab", "a\ab", "a?b"},
      {"a\tb\nc\rd", "abcd", "a?b?c?d"},
      {"x\x1b]0;t\x07y", "x]0;t\ay", "x?]0;t?y"},
      {"del\x7f.", "del.", "del?."},
      {"nel\xc2\x85.", "nel.", "nel?."},         // C1 as UTF-8: one cell
      {"csi\x9b" "2J", "csi2J", "csi?2J"},           // a stray C1 byte
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},         // valid UTF-8 passes whole
      {"\xff\xa0", "\xff\xa0", "\xff\xa0"},            // stray bytes above C1 stay as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    EXPECT_EQ(BytesWritten([&](Console& con) { con.Write(text); }),
              std::string("\x1b]0;/x\a") + c.own);
    EXPECT_EQ(BytesWritten([&](Console& con) { con.Write(NameText(text)); }),
              std::string("\x1b]0;/x\a") + c.outside);
  }
  // A NUL inside a name is a control character too.
  EXPECT_EQ(BytesWritten([](Console& con) {
              con.Write(NameText(std::string_view("a\0b", 3)), ShortString<9>("c"));
            }),
            "\x1b]0;/x\aa?bc");
  // The program's path in the title is outside text: its controls cannot end the title early
  // or ring.
  EXPECT_EQ(BytesWritten([](Console& con) { con.Write("go"); }, "/opt/a\ab\x1b]0;x\x9c/amassor"),
            "\x1b]0;/opt/a?b?]0;x?/amassor\ago");
}

// Gives the terminal `columns` columns; the console reads them at its next write.
void SetColumns(int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
}

TEST(ConsoleBackendPty, NarrowTerminalWrapsAtItsWidthAndBackspaceStepsBackOverTheWrap) {
  note.clear();
  PtyConsole pty([](Console& con) {
    SetColumns(40);
    con.Write(std::string(30, '>'));
    note = con.ReadLineText();
    SetColumns(20);  // a resize: from the next line on
    con.WriteLn(std::string(25, 'b'));
  });
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitForOutput(std::string(30, '>')));
  pty.Send(std::string(15, 'a'));
  ASSERT_TRUE(pty.WaitForOutput(std::string(5, 'a')));
  pty.Send(std::string(6, '\x7f') + "c\r");
  EXPECT_EQ(pty.Report(), "returned [" + std::string(9, 'a') + "c]");
  pty.WaitForOutput("\x1b[23;0t");
  std::string backOverRow;
  for (int i = 0; i < 5; ++i) backOverRow += "\b \b";
  // The wrap is a line end before the 41st character; the sixth Backspace goes up a row, to
  // the 40th column, and erases it; the c typed there fills the row again, and the Enter's
  // line end is the row's only one (the terminal keeps its cursor on the last column until
  // then); the next line wraps at the new width.
  EXPECT_EQ(pty.output().substr(pty.output().find("\x1b]0;/x\a")),
            "\x1b]0;/x\a" + std::string(30, '>') + std::string(10, 'a') + "\r\n" +
                std::string(5, 'a') + backOverRow + "\x1b[A\x1b[40G\x1b[Kc\r\n" +
                std::string(20, 'b') + "\r\n" + std::string(5, 'b') + "\r\n\x1b[23;0t");
}

TEST(ConsoleBackendPty, TypeaheadKeepsSixtyFourKeys) {
  note.clear();
  PtyConsole pty([](Console& con) {
    con.Write("go");
    std::this_thread::sleep_for(milliseconds(300));  // busy while the user types ahead
    con.Write("!");
    note = con.ReadLineText();
  });
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitForOutput("go"));
  pty.Send(std::string(70, 'k') + "\r");  // the last six and the Enter are dropped
  ASSERT_TRUE(pty.WaitForOutput("!" + std::string(64, 'k')));
  pty.Send("\x7fz\r");
  EXPECT_EQ(pty.Report(), "returned [" + std::string(63, 'k') + "z]");
}

// A character of several bytes is one key: 32 accented characters, Enter and 31 more fill the
// typeahead; the rest and the second Enter are dropped.
TEST(ConsoleBackendPty, TypeaheadCountsACharacterOnce) {
  note.clear();
  PtyConsole pty([](Console& con) {
    con.Write("go");
    std::this_thread::sleep_for(milliseconds(300));
    con.Write("!");
    note = con.ReadLineText() + "|";
    note += con.ReadLineText();
  });
  const auto accented = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xc3\xa9";  // é
    return text;
  };
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitForOutput("go"));
  pty.Send(accented(32) + "\r" + accented(34) + "\r");
  ASSERT_TRUE(pty.WaitForOutput("\r\n" + accented(31))) << pty.output();
  pty.Send("z\r");
  EXPECT_EQ(pty.Report(), "returned [" + accented(32) + "|" + accented(31) + "z]");
}

TEST(ConsoleBackendPty, CtrlCTypedAheadActsAtTheNextWriteThenTheWindowWaitsForHangUp) {
  PtyConsole pty([](Console& con) {
    con.Write("go");
    std::this_thread::sleep_for(milliseconds(300));
    con.Write("!");
  });
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitForOutput("go"));
  pty.Send(std::string(70, 'k') + "\x03");  // behind a full typeahead, still seen
  ASSERT_TRUE(pty.WaitForOutput("\x1b]0;(Inactive /x)\a"));
  pty.Send("abc\r\x03");  // keys do nothing now
  EXPECT_TRUE(pty.StillRunningAfter(300)) << "the inactive window did not wait";
  pty.HangUp();
  EXPECT_EQ(pty.Report(), "255 inactive gone");
}

TEST(ConsoleBackendPty, LoneEscapeIsToldFromASequenceByTime) {
  note.clear();
  PtyConsole pty([](Console& con) {
    con.Write("go");
    note = con.ReadLineText() + "|";
    note += con.ReadLineText();
  });
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitForOutput("go"));
  pty.Send("\x1b[A\x1bOPa\r");  // a cursor key and F1, each one ignored key
  ASSERT_TRUE(pty.WaitForOutput("a\r\n"));
  pty.Send("\x1b");  // Escape alone, then the same bytes later: typed characters
  std::this_thread::sleep_for(milliseconds(200));
  pty.Send("[A\r");
  EXPECT_EQ(pty.Report(), "returned [a|[A]");
}

TEST(ConsoleBackendPty, TerminationSignalIsAClosedWindow) {
  PtyConsole pty([](Console& con) {
    con.Write("go");
    (void)con.ReadLineText();
  });
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.WaitForOutput("go"));
  pty.Send("ab");
  ASSERT_TRUE(pty.WaitForOutput("goab"));
  ::kill(pty.pid(), SIGTERM);
  EXPECT_EQ(pty.Report(), "255 closed");  // the terminal given back, the title too
  EXPECT_TRUE(pty.WaitForOutput("\x1b[23;0t"));
}

}  // namespace
}  // namespace amassor
