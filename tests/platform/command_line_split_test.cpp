// Splitting a Windows command line by the Windows quoting rules (pure: tested on every
// platform).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line_split.h"

namespace amassor {
namespace {

TEST(WindowsCommandLine, SplitsByTheQuotingRules) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> words;
  };
  const Case cases[] = {
      {L"amassor.exe", {L"amassor.exe"}},
      {L"C:\\Chess\\amassor.exe new.pgn", {L"C:\\Chess\\amassor.exe", L"new.pgn"}},
      // Explorer quotes the program and a dropped name that holds a blank.
      {L"\"C:\\My Chess\\amassor.exe\" \"C:\\Users\\Ann Lee\\new games.pgn\"",
       {L"C:\\My Chess\\amassor.exe", L"C:\\Users\\Ann Lee\\new games.pgn"}},
      // The program's name ends at its closing quote, with no escapes (its backslash stays).
      {L"\"C:\\x\\\"a.pgn", {L"C:\\x\\", L"a.pgn"}},
      {L"amassor \t a.pgn   b.pgn ", {L"amassor", L"a.pgn", L"b.pgn"}},
      {L"amassor a\"b c\"d", {L"amassor", L"ab cd"}},
      {L"amassor \"\"", {L"amassor", L""}},
      {L"amassor a\\\\b", {L"amassor", L"a\\\\b"}},          // backslashes alone stay
      {L"amassor \"a\\\\\" b", {L"amassor", L"a\\", L"b"}},  // 2n and a quote: n, the quote closes
      {L"amassor a\\\"b", {L"amassor", L"a\"b"}},            // 2n + 1: n and a literal quote
      {L"amassor \"a\"\"b\"", {L"amassor", L"a\"b"}},        // "" inside quotes
      {L"amassor \"unclosed name", {L"amassor", L"unclosed name"}},
      {L"amassor caf\u00e9.pgn", {L"amassor", L"caf\u00e9.pgn"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.words)
        << std::string(c.line.begin(), c.line.end());
  }
}

}  // namespace
}  // namespace amassor
