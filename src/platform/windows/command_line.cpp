// The command line on Windows: the whole line from GetCommandLineW, split by the Windows quoting
// rules (the ones CommandLineToArgvW and the C runtime follow), so that a dropped name holding a
// blank, which Explorer puts in quotes, is one parameter. Parameter 0 is the module's full
// path as the system reports it, not the name the program was started by.
#include "platform/command_line.h"

#include <string>

#include "platform/command_line_split.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {

namespace {

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::vector<std::string> CommandLineParameters(int, char**) {
  const wchar_t* line = GetCommandLineW();
  std::vector<std::wstring> words = SplitWindowsCommandLine(line == nullptr ? L"" : line);
  words[0] = ModulePath();
  std::vector<std::string> parameters;
  for (const std::wstring& word : words) {
    std::string bytes;
    if (!windows::ProgramText(word, bytes)) bytes = kUnusableParameter;
    parameters.push_back(std::move(bytes));
  }
  return parameters;
}

}  // namespace amassor
