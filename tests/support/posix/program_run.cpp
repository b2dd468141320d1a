// The built program started in a child process: fork, the standard streams set up, the limits
// and the user chosen, exec; and the bounded waits for what it does.
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "console/console.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/posix/child_process.h"
#include "support/posix/program_copy.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"

namespace amassor::testing {

namespace {

// The step of the bounded waits' polling.
void Pause() {
  // Two milliseconds. A signal may cut the sleep short, which does no harm: the waits that call it
  // loop against a steady clock and do not count steps.
  const timespec step{0, 2'000'000};
  ::nanosleep(&step, nullptr);
}

// What the child does between fork and exec; only calls that are safe there. Ends the child
// with 125 to 127 when a step fails.
[[noreturn]] void Child(const Launch& launch, char* const* argv, const char* fifo,
                        const char* inputFile, const char* outputFile, const char* errorFile,
                        int heldWrite, const char* terminal, bool dropRoot) {
  // The output and error files are opened after this step, so a relative name among them is looked
  // up from cwd, while Output() reads its file from the parent's own folder.
  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
  int in = -1;
  int out = -1;
  int err = -1;
  if (launch.output == Output::terminal) {
    // A session of its own, whose controlling terminal the pseudo-terminal becomes.
    if (::setsid() < 0) ::_exit(126);
    in = ::open(terminal, O_RDWR);
    // TIOCSCTTY is granted only to a session leader that has no controlling terminal yet, so
    // setsid has to come first.
    if (in < 0 || ::ioctl(in, TIOCSCTTY, 0) != 0) ::_exit(126);
    out = in;
  } else if (launch.output == Output::held) {
    // The pipe's end was made close-on-exec; the dup2 onto 1 and 2 below gives copies without that
    // flag, which live through execv.
    out = heldWrite;
  } else if (launch.output == Output::file) {
    out = ::open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) ::_exit(126);
  }
  // Without an error file both streams share one open file and so one offset: they follow each
  // other in it and do not overwrite.
  err = out;
  if (errorFile != nullptr && launch.output != Output::terminal) {
    err = ::open(errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0) ::_exit(126);
  }
  if (launch.output != Output::terminal) {
    if (launch.input == Input::fifo) {
      in = ::open(fifo, O_RDONLY);
    } else if (launch.input == Input::null) {
      in = ::open("/dev/null", O_RDONLY);
    } else if (launch.input == Input::bytes) {
      in = ::open(inputFile, O_RDONLY);
    }
    // Input::closed is the one choice that may leave in at -1; the descriptor is then closed
    // further down.
    if (launch.input != Input::closed && in < 0) ::_exit(126);
  }
  if (in >= 0 && ::dup2(in, 0) < 0) ::_exit(126);
  if (out >= 0 && (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)) ::_exit(126);
  // Drops the originals behind the dup2 calls and what else was inherited below 1024. It runs
  // after dup2, which still needs those originals.
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  if (in < 0) ::close(0);
  if (out < 0) {
    ::close(1);
    ::close(2);
  }
  // A negative value means no limit, 0 is a real one. Soft and hard limit are set alike, so an
  // ordinary user's program cannot raise it again.
  if (launch.fileSizeLimit >= 0) {
    const rlim_t size = static_cast<rlim_t>(launch.fileSizeLimit);
    const rlimit limit{size, size};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    ::signal(SIGXFSZ, SIG_DFL);  // as a fresh session has it: the signal would kill
  }
  if (launch.addressSpaceLimit >= 0) {
    const rlim_t size = static_cast<rlim_t>(launch.addressSpaceLimit);
    const rlimit limit{size, size};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
  }
  // Comes last, so that the folder change and the opens above are made with the test's own rights;
  // from here on just execv has to succeed as the ordinary user.
  if (dropRoot && !BecomeUser(kOrdinaryUser, kOrdinaryUser)) ::_exit(125);
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace

RunningProgram::RunningProgram() = default;

RunningProgram::RunningProgram(RunningProgram&& other) noexcept { *this = std::move(other); }

// Swaps every member, so nothing is closed or killed here: what this object held passes to other,
// whose destructor ends it. The move constructor relies on this too, leaving its source with the
// default members.
RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  std::swap(pid_, other.pid_);
  std::swap(input_, other.input_);
  std::swap(output_, other.output_);
  std::swap(launch_, other.launch_);
  std::swap(outputFile_, other.outputFile_);
  std::swap(collected_, other.collected_);
  std::swap(fill_, other.fill_);
  std::swap(signal_, other.signal_);
  std::swap(scratch_, other.scratch_);
  return *this;
}

// A program not yet collected is killed and then waited for, so that no zombie stays. Wait sets
// pid_ to -1 once it has collected the child, so a number the system may have given to another
// process is not signalled.
RunningProgram::~RunningProgram() {
  CloseInput();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) ::close(output_);
}

void RunningProgram::Type(const std::string& keys) {
  if (input_ >= 0) (void)!::write(input_, keys.data(), keys.size());
}

void RunningProgram::CloseInput() {
  // A terminal's one descriptor is its input and its output: it stays open for reading.
  if (input_ >= 0 && input_ != output_) ::close(input_);
  // From here on Type does nothing. On a terminal this is the whole effect: the program sees no
  // end of input.
  input_ = -1;
}

// Moves what the program wrote from output_ into collected_. With toEnd it blocks until the other
// side is closed; without, it takes what is there now and returns.
void RunningProgram::Drain(bool toEnd) {
  if (output_ < 0) return;
  char buffer[4096];
  for (;;) {
    pollfd ready{output_, POLLIN, 0};
    if (!toEnd && ::poll(&ready, 1, 0) <= 0) return;
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) {
      // The end of the pipe, or of the terminal (EIO once no one holds its other side).
      if (n < 0 && errno == EINTR) continue;
      if (toEnd || n == 0 || errno == EIO) {
        ::close(output_);
        // Later calls return at once, and collected_ keeps what was read.
        output_ = -1;
      }
      return;
    }
    collected_.append(buffer, static_cast<std::size_t>(n));
  }
}

// For a held pipe this blocks until no one has its writing end open; for a terminal it gives what
// has come so far; otherwise it reads the output file anew. The fill that StartProgram put into
// the pipe is cut off the front, and min keeps substr in range when less than that was read.
std::string RunningProgram::Output() {
  if (launch_.output == Output::held || launch_.output == Output::terminal) {
    Drain(launch_.output == Output::held);
    return collected_.substr(std::min(fill_, collected_.size()));
  }
  return ReadWhole(outputFile_);
}

bool RunningProgram::WaitForOutput(const std::string& text, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (Output().find(text) != std::string::npos) return true;
    // Looks once more, since the program may have written the text between the search above and
    // its end.
    if (Ended()) return Output().find(text) != std::string::npos;
    Pause();
  }
  return false;
}

bool RunningProgram::BlockedOnOutput() const {
  return pid_ > 0 && output_ >= 0 && WaitUntilBlockedOnPipeWrite(pid_);
}

// Gives the exit code, or 128 plus the signal's number (SIGKILL, 9, gives 137). -1 stands for a
// program that never started, was already collected, or was killed here at the deadline.
int RunningProgram::Wait(int seconds) {
  if (pid_ <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    // A terminal is read while the program runs, so that it never waits for room to write.
    if (launch_.output == Output::terminal) Drain(false);
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) break;
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    Pause();
  }
  pid_ = -1;
  // Takes what was written between the last drain and the end.
  if (launch_.output == Output::terminal) Drain(false);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (!WIFSIGNALED(status)) return -1;
  signal_ = WTERMSIG(status);
  return 128 + signal_;
}

bool RunningProgram::Ended() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child to be collected by Wait or the destructor. With WNOHANG waitid also
  // returns 0 when nothing has ended; si_pid, zeroed above, tells the two apart.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

// Prepares all that the child needs before the fork, since strings and files cannot be made safely
// between fork and exec. When the terminal or pipe cannot be set up, run comes back without a
// process, and its Wait gives -1.
RunningProgram StartProgram(const Launch& launch) {
  RunningProgram run;
  run.launch_ = launch;
  run.scratch_ = std::make_unique<TempFolder>();
  const bool dropRoot = launch.ordinaryUser && ::geteuid() == 0;
  if (dropRoot && !launch.handOver.empty()) AsOrdinaryUser(launch.handOver);

  const std::string fifo = *run.scratch_ / "in";
  const std::string inputFile = *run.scratch_ / "input";
  if (launch.output == Output::terminal) {
    run.output_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (run.output_ < 0 || ::grantpt(run.output_) != 0 || ::unlockpt(run.output_) != 0) return run;
    run.input_ = run.output_;
  } else if (launch.input == Input::fifo) {
    ::mkfifo(fifo.c_str(), 0600);
    // Held open for reading and writing, so neither side's open waits for the other.
    run.input_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  } else if (launch.input == Input::bytes) {
    WriteWhole(*run.scratch_ / "input", launch.inputBytes);
  }
  const char* terminal = launch.output == Output::terminal ? ::ptsname(run.output_) : nullptr;
  // Copied, because ptsname returns a buffer that its next call may overwrite.
  const std::string terminalName = terminal != nullptr ? terminal : "";

  int held[2] = {-1, -1};
  if (launch.output == Output::held) {
    if (::pipe2(held, O_CLOEXEC) != 0) return run;
    const int page = ::fcntl(held[1], F_SETPIPE_SZ, 4096);
    // The kernel may round the size up, so the fill is reckoned from the size it reports. With
    // 4096 and a room of 100, 3996 bytes are filled in and the program can write 100 before it
    // blocks. The room must be smaller than the pipe.
    if (page <= 0 || static_cast<std::size_t>(page) <= launch.room) return run;
    run.fill_ = static_cast<std::size_t>(page) - launch.room;
    const std::string fill(run.fill_, 'f');
    if (::write(held[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) return run;
    run.output_ = held[0];
  }
  run.outputFile_ = launch.outputFile.empty() ? *run.scratch_ / "out" : launch.outputFile;

  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.parameters.begin(), launch.parameters.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete by now and stay unchanged
  // until the fork.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    Child(launch, argv.data(), fifo.c_str(), inputFile.c_str(), run.outputFile_.c_str(),
          launch.errorFile.empty() ? nullptr : launch.errorFile.c_str(), held[1],
          terminalName.c_str(), dropRoot);
  }
  // While the parent kept this end open, reading the pipe would never come to its end.
  if (held[1] >= 0) ::close(held[1]);
  run.pid_ = pid;
  return run;
}

ProgramResult RunProgram(Launch launch, int seconds) {
  RunningProgram run = StartProgram(launch);
  if (launch.input == Input::fifo) run.Type(launch.inputBytes);
  run.CloseInput();
  ProgramResult result{};
  // A program with more to write than the pipe has room for would otherwise block until Wait
  // killed it. The second Output() below gives the same text again from collected_.
  if (launch.output == Output::held) result.output = run.Output();  // read to its end first
  result.exitCode = run.Wait(seconds);
  result.output = run.Output();
  return result;
}

ProgramFolder::ProgramFolder() : program_(folder / "amassor") {
  std::filesystem::copy_file(AMASSOR_BINARY, program_);
}

void ProgramFolder::StoreSettings(const RunRec& record) const {
  WriteWhole(folder / "Amassor.INI", SettingsBytes(record));
}

RunRec ProgramFolder::SetUp(const std::string& destination, bool bypass, int flashTime) {
  return SetUpRecord(destination, bypass, flashTime);
}

bool ProgramFolder::Settings(RunRec& record) const {
  ScriptedConsole sc;
  // Set first, so that record has defined values whatever the loading does.
  DefaultSettings(record);
  bool loaded = false;
  sc.Run([&](Console& con) { loaded = LoadSettings(con, folder / "Amassor.INI", record); });
  return loaded;
}

Launch ProgramFolder::Launching(const std::vector<std::string>& parameters,
                                const std::string& cwd) {
  Launch launch;
  launch.program = program_;
  launch.parameters = parameters;
  launch.cwd = cwd.empty() ? folder.path().string() : cwd;
  // Each launch gets its own file (out1, out2, ...), so a later run does not truncate the output
  // of one still in use.
  launch.outputFile = work / ("out" + std::to_string(++runs_));
  return launch;
}

RunningProgram ProgramFolder::Start(const std::vector<std::string>& parameters, Input input,
                                    const std::string& cwd, bool closeOutputs, bool ordinaryUser) {
  Launch launch = Launching(parameters, cwd);
  launch.input = input;
  if (closeOutputs) launch.output = Output::closed;
  launch.ordinaryUser = ordinaryUser;
  if (ordinaryUser) launch.handOver = folder.path().string();
  return StartProgram(launch);
}

int ProgramFolder::Run(const std::vector<std::string>& parameters, const std::string& keys,
                       std::string* output, const std::string& cwd) {
  RunningProgram run = Start(parameters, Input::fifo, cwd);
  run.Type(keys);
  run.CloseInput();
  const int code = run.Wait();
  // Read after Wait, when the program has written all it will.
  if (output != nullptr) *output = run.Output();
  return code;
}

}  // namespace amassor::testing
