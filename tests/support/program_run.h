// The built program run as the system runs it: copied into a temporary folder of its own with a
// settings file beside it, started with its input on a fifo the test types into (or on the
// null device, or closed), its output collected in a file of a second folder, so that the
// program's folder holds only what the program leaves there. Waits are bounded waits for a
// condition (a text in the output, the process's end), never fixed sleeps.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/posix/program_copy.h"
#include "support/scripted_console.h"
#include "support/temp_folder.h"

namespace amassor::testing {

// How the program's standard input is given.
enum class Input { fifo, null, closed };

// One started program.
class RunningProgram {
 public:
  RunningProgram() = default;
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  RunningProgram(RunningProgram&& other) noexcept { *this = std::move(other); }
  RunningProgram& operator=(RunningProgram&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(input_, other.input_);
    std::swap(output_, other.output_);
    return *this;
  }
  ~RunningProgram() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  const std::string& outputPath() const { return output_; }

  // Types keys into the program's input fifo.
  void Type(const std::string& keys) {
    if (input_ >= 0) (void)!::write(input_, keys.data(), keys.size());
  }
  // Ends the input: the program sees its end (a closed window) at its next read.
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Everything the program has written so far.
  std::string Output() const {
    std::string text;
    const int fd = ::open(output_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  }
  // Waits until the output holds `text` (true) or the program has ended or the bound passed.
  bool WaitForOutput(const std::string& text, int seconds = 60) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (Output().find(text) != std::string::npos) return true;
      if (Ended()) return Output().find(text) != std::string::npos;
      Pause();
    }
    return false;
  }
  // Waits for the end: the exit code, 128 + the signal for a killed program, or -1 when it
  // had not ended within the bound (it is killed then).
  int Wait(int seconds = 60) {
    if (pid_ <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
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
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

  // Whether the process has ended (it is left to Wait to collect).
  bool Ended() const {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }
 private:
  friend class ProgramFolder;
  // The step of the bounded waits' polling.
  static void Pause() {
    const timespec step{0, 2'000'000};
    ::nanosleep(&step, nullptr);
  }
  pid_t pid_ = -1;
  int input_ = -1;
  std::string output_;
};

// The program in a folder of its own.
class ProgramFolder {
 public:
  ProgramFolder() : program_(folder / "amassor") {
    std::filesystem::copy_file(AMASSOR_BINARY, program_);
  }

  // Writes the settings file as a run stores it (cleaned, encoded, CR LF).
  void StoreSettings(RunRec record) const {
    CleanSettings(record);
    const char* line = EncodeRecordLine(RecordBytes(record), kRunRecSize);
    folder.Put("Amassor.INI", std::string(line) + "\r\n");
  }
  // Settings of a completed set-up with the given destination, bypass and flash.
  static RunRec SetUp(const std::string& destination, bool bypass, int flashTime = 0) {
    RunRec record;
    DefaultSettings(record);
    record.destination = destination;
    record.setupDone = 1;
    record.bypassPrompts = bypass ? 1 : 0;
    record.flashTime = static_cast<std::int16_t>(flashTime);
    return record;
  }
  // The settings file's record; false when there is none that loads.
  bool Settings(RunRec& record) const {
    ScriptedConsole sc;
    DefaultSettings(record);
    bool loaded = false;
    sc.Run([&](Console& con) { loaded = LoadSettings(con, folder / "Amassor.INI", record); });
    return loaded;
  }

  // Starts the program with these parameters in `cwd` (the program's folder when empty).
  // With ordinaryUser (when the tests run as root) the program runs as an ordinary user, so
  // permissions hold for it; the folder is handed to that user first (see AsOrdinaryUser).
  RunningProgram Start(const std::vector<std::string>& parameters, Input input = Input::fifo,
                       const std::string& cwd = "", bool closeOutputs = false,
                       bool ordinaryUser = false) {
    const bool dropRoot = ordinaryUser && ::geteuid() == 0;
    if (dropRoot) (void)AsOrdinaryUser(folder.path());
    RunningProgram run;
    run.output_ = work / ("out" + std::to_string(++runs_));
    const std::string fifo = work / ("in" + std::to_string(runs_));
    if (input == Input::fifo) {
      ::mkfifo(fifo.c_str(), 0600);
      // Held open for reading and writing, so neither side's open waits for the other.
      run.input_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    }
    std::vector<std::string> args{program_};
    args.insert(args.end(), parameters.begin(), parameters.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string where = cwd.empty() ? folder.path().string() : cwd;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(where.c_str()) != 0) ::_exit(126);
      const int out = ::open(run.output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (input == Input::fifo) {
        ::dup2(::open(fifo.c_str(), O_RDONLY), 0);
      } else if (input == Input::null) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
      }
      ::dup2(out, 1);
      ::dup2(out, 2);
      for (int fd = 3; fd < 64; ++fd) ::close(fd);
      if (input == Input::closed) ::close(0);
      if (closeOutputs) {
        ::close(1);
        ::close(2);
      }
      if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(125);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    run.pid_ = pid;
    return run;
  }
  // Runs the program to its end with all its input typed at once; the exit code.
  int Run(const std::vector<std::string>& parameters, const std::string& keys,
          std::string* output = nullptr, const std::string& cwd = "") {
    RunningProgram run = Start(parameters, Input::fifo, cwd);
    run.Type(keys);
    run.CloseInput();
    const int code = run.Wait();
    if (output != nullptr) *output = run.Output();
    return code;
  }

  const std::string& program() const { return program_; }

  TempFolder folder;  // the program's folder
  TempFolder work;    // fifos and outputs

 private:
  std::string program_;
  int runs_ = 0;
};

}  // namespace amassor::testing
