// Splitting a Windows command line: pure code, so it is tested on every platform.
#include "platform/command_line_split.h"

namespace amassor {

namespace {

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

}  // namespace amassor
