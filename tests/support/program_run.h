// The built program run as the system runs it, started the one way every test of the program
// starts it: a copy of the program, its parameters each passed whole, a working folder, its
// standard input on a fifo the test types into, a file of given bytes, the null device or
// closed, its output collected in a file outside the program's folder (or on a pipe of one page
// the test holds, or on a pseudo-terminal of its own), as this user or as an ordinary one, with a
// file size limit when asked. Waits are bounded waits for a condition (a text in the output, the
// process's end, the program blocked on its output), never fixed sleeps; a program still running
// at the bound is killed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "settings/run_rec.h"
#include "support/temp_folder.h"

namespace amassor::testing {

// How the program's standard input is given.
enum class Input {
  fifo,    // a fifo the test types into (RunningProgram::Type) and closes (CloseInput)
  null,    // the null device
  closed,  // no standard input at all
  bytes,   // a file holding Launch::inputBytes
};

// Where the program's standard output and error go.
enum class Output {
  file,      // a file (Launch::outputFile, or one of the run's own): RunningProgram::Output
  held,      // one pipe of one page, filled beforehand but for Launch::room bytes, so that the
             // program blocks in its output once it has written those (BlockedOnOutput); the
             // test reads it to the end with Output
  terminal,  // a pseudo-terminal of its own (also its standard input and controlling terminal)
  closed,    // standard output and error closed
};

// What is started, and how.
struct Launch {
  std::string program;                  // the program's path (a copy of the built program)
  std::vector<std::string> parameters;  // each passed whole
  std::string cwd;                      // the working folder; this process's when empty
  Input input = Input::fifo;
  std::string inputBytes;  // with Input::bytes; with Input::fifo, what RunProgram types
  Output output = Output::file;
  std::string outputFile;  // with Output::file: where; a file of the run's own when empty
  std::string errorFile;   // standard error apart from standard output, when given (not on
                           // a terminal, which is all three standard streams)
  std::size_t room = 0;    // with Output::held
  // As an ordinary user (when the tests run as root, so that permissions hold for it); the
  // folder handOver, when given, and everything in it are handed to that user first (see
  // AsOrdinaryUser).
  bool ordinaryUser = false;
  std::string handOver;
  long long fileSizeLimit = -1;      // a limit on the size of files it writes, when >= 0
  long long addressSpaceLimit = -1;  // a limit on its address space in bytes, when >= 0
};

// One started program.
class RunningProgram {
 public:
  RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&& other) noexcept;
  // A program still running is killed.
  ~RunningProgram();

  int pid() const { return pid_; }
  const std::string& outputPath() const { return outputFile_; }

  // Types keys into the program's input fifo (or its terminal).
  void Type(const std::string& keys);
  // Ends the input: the program sees its end (a closed window) at its next read.
  void CloseInput();
  // Everything the program has written so far (to a held pipe or a terminal: everything it
  // writes, read to the end of its output; a held pipe's filling left out).
  std::string Output();
  // Waits until the output holds `text` (true) or the program has ended or the bound passed.
  bool WaitForOutput(const std::string& text, int seconds = 60);
  // Waits (at most 60 s) until the program sleeps in a write to its held output pipe; false
  // when it ended or never blocked.
  bool BlockedOnOutput() const;
  // Waits for the end: the exit code, 128 + the signal for a killed program, or -1 when it
  // had not ended within the bound (it is killed then).
  int Wait(int seconds = 60);
  // Whether the process has ended (it is left to Wait to collect).
  bool Ended() const;
  // After Wait: the signal that ended the program, 0 when it exited.
  int signal() const { return signal_; }

 private:
  friend RunningProgram StartProgram(const Launch& launch);
  // Reads what the held pipe or the terminal has for us, to its end when `toEnd`.
  void Drain(bool toEnd);

  int pid_ = -1;
  int input_ = -1;   // the fifo's writing end, or the terminal
  int output_ = -1;  // the held pipe's or the terminal's reading end
  Launch launch_;
  std::string outputFile_;
  std::string collected_;  // read from the held pipe or the terminal
  std::size_t fill_ = 0;
  int signal_ = 0;
  std::unique_ptr<TempFolder> scratch_;  // the fifo, the input file, the output file
};

// Starts the program as `launch` says.
RunningProgram StartProgram(const Launch& launch);

// Runs the program to its end (bound: `seconds`), its input closed (on a fifo, once
// Launch::inputBytes is typed): its exit code, as Wait gives it, and its output.
struct ProgramResult {
  int exitCode;
  std::string output;
};
ProgramResult RunProgram(Launch launch, int seconds = 60);

// The program in a folder of its own, with a second folder for fifos and outputs.
class ProgramFolder {
 public:
  ProgramFolder();

  // Writes the settings file as a run stores it (cleaned, encoded, CR LF).
  void StoreSettings(const RunRec& record) const;
  // Settings of a completed set-up with the given destination, bypass and flash.
  static RunRec SetUp(const std::string& destination, bool bypass, int flashTime = 0);
  // The settings file's record; false when there is none that loads.
  bool Settings(RunRec& record) const;

  // How this program is started with these parameters in `cwd` (the program's folder when
  // empty), its output in a file of the work folder.
  Launch Launching(const std::vector<std::string>& parameters, const std::string& cwd = "");
  // Starts the program with these parameters in `cwd` (the program's folder when empty).
  // With ordinaryUser (when the tests run as root) the program runs as an ordinary user, so
  // permissions hold for it; the folder is handed to that user first (see AsOrdinaryUser).
  RunningProgram Start(const std::vector<std::string>& parameters, Input input = Input::fifo,
                       const std::string& cwd = "", bool closeOutputs = false,
                       bool ordinaryUser = false);
  // Runs the program to its end with all its input typed at once; the exit code.
  int Run(const std::vector<std::string>& parameters, const std::string& keys,
          std::string* output = nullptr, const std::string& cwd = "");

  const std::string& program() const { return program_; }

  TempFolder folder;  // the program's folder
  TempFolder work;    // fifos and outputs

 private:
  std::string program_;
  int runs_ = 0;
};

}  // namespace amassor::testing
