// The command line on Windows: the whole line from GetCommandLineW, split by the Windows quoting
// rules (the ones CommandLineToArgvW and the C runtime follow), so that a dropped name holding a
// blank, which Explorer puts in quotes, is one parameter. Parameter 0 is the module's full
// path as the system reports it, not the name the program was started by.
#include "platform/command_line.h"

#include <string>

#include "platform/windows/command_line_split.h"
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

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view line) {
  std::vector<std::wstring> words;
  std::size_t i = 0;
  // The program's own name: up to the closing quote when it starts with one (no escapes
  // there), else up to the first blank.
  std::wstring name;
  if (i < line.size() && line[i] == L'"') {
    ++i;
    while (i < line.size() && line[i] != L'"') name += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !IsBlank(line[i])) name += line[i++];
  }
  words.push_back(std::move(name));

  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == L'\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == L'\\') {
          ++backslashes;
          ++i;
        }
        if (i < line.size() && line[i] == L'"') {
          // 2n backslashes and a quote: n backslashes, the quote opens or closes;
          // 2n + 1: n backslashes and a literal quote.
          word.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            word += L'"';
            ++i;
          }
        } else {
          word.append(backslashes, L'\\');
        }
      } else if (line[i] == L'"') {
        ++i;
        if (quoted && i < line.size() && line[i] == L'"') {
          word += L'"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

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
