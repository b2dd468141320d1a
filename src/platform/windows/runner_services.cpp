// The runner's system calls on Windows: each run a child process in this console (it inherits
// the console, the standard handles and the write end of a pipe, whose handle value
// AMASSOR_RUNNER_FD gives it); the runner reads the run's words from the pipe's other end
// until the run closes it by ending. Ctrl+C and Ctrl+Break that no run reads as a key reach the
// control handler here; a closing console ends the runner (returning FALSE hands the event to
// the system), and each run ends by itself.
#include "platform/runner_services.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/windows/handle_writes.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<bool> closing{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = true;
    return TRUE;
  }
  closing = true;
  return FALSE;
}

// A parameter as the program's command line parser reads it back (the Windows rules: a run of
// backslashes is doubled before a quote, including the closing one).
std::wstring Quoted(const std::wstring& parameter) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : parameter) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& parameters,
                         bool& spelled) {
  std::wstring line = Quoted(program);
  spelled = true;
  for (const std::string& parameter : parameters) {
    std::wstring wide;
    if (!windows::SystemText(parameter, wide)) spelled = false;
    line += L" " + Quoted(wide);
  }
  return line;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void Write(std::string_view text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(out)) {
    std::wstring wide;
    if (windows::SystemText(crlf, wide)) (void)windows::WriteConsoleWhole(out, wide);
  } else if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    (void)windows::WriteHandleWhole(out, crlf);
  }
}

// Reads one line of the console (line input and echo, as the last run left them) or of the
// standard input, up to its end; the end of the input ends it too.
void WaitForEnter() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(in)) {
    DWORD mode = 0;
    (void)GetConsoleMode(in, &mode);
    (void)SetConsoleMode(in, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    wchar_t buffer[256];
    DWORD n = 0;
    while (!closing && ReadConsoleW(in, buffer, 256, &n, nullptr) && n > 0) {
      if (std::wstring_view(buffer, n).find(L'\n') != std::wstring_view::npos) break;
    }
    (void)SetConsoleMode(in, mode);
    return;
  }
  char c = 0;
  DWORD n = 0;
  while (in != nullptr && in != INVALID_HANDLE_VALUE && ReadFile(in, &c, 1, &n, nullptr) &&
         n == 1 && c != '\n' && c != '\r') {
  }
}

RunnerRunEnd RunOne(const std::wstring& program, const std::string& file) {
  RunnerRunEnd end;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return end;
  (void)SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const std::wstring value =
      std::to_wstring(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(writeEnd)));
  (void)SetEnvironmentVariableW(L"AMASSOR_RUNNER_FD", value.c_str());
  bool spelled = false;
  std::wstring line = CommandLine(program, {file}, spelled);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = spelled && CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                                                 TRUE, 0, nullptr, nullptr, &startup, &child);
  (void)SetEnvironmentVariableW(L"AMASSOR_RUNNER_FD", nullptr);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return end;
  }
  end.started = true;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
    end.words.append(buffer, n);
  CloseHandle(readEnd);
  (void)WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  (void)GetExitCodeProcess(child.hProcess, &code);
  end.exitCode = code;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return end;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  (void)windows::SystemText(text, wide);
  return wide;
}

}  // namespace

RunnerServices SystemRunnerServices(const std::string& program) {
  (void)SetConsoleCtrlHandler(OnControl, TRUE);
  RunnerServices services;
  const std::wstring wide = Wide(program);
  services.run = [wide](const std::string& file) { return RunOne(wide, file); };
  services.interrupted = [] { return interrupted.load(); };
  services.windowClosed = [] { return closing.load(); };
  services.write = Write;
  services.waitForEnter = WaitForEnter;
  return services;
}

int RunProgramAlone(const std::string& program, const std::vector<std::string>& parameters) {
  (void)SetConsoleCtrlHandler(OnControl, TRUE);
  const std::wstring wide = Wide(program);
  bool spelled = false;
  std::wstring line = CommandLine(wide, parameters, spelled);
  // A console opened for the runner is handed over: the program gets a console of its own.
  DWORD list[2];
  const bool own = GetConsoleProcessList(list, 2) == 1;
  if (own) (void)FreeConsole();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(wide.c_str(), line.data(), nullptr, nullptr, own ? FALSE : TRUE,
                      own ? CREATE_NEW_CONSOLE : 0, nullptr, nullptr, &startup, &child)) {
    return 1;
  }
  (void)WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  (void)GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

}  // namespace amassor
