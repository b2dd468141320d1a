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
  // Starts the child running body on a Console titled "/x" with the 100 x 100 geometry.
  explicit PtyConsole(const std::function<void(Console&)>& body) {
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
        Console console(*backend, "/x");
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
