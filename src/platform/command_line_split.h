// Splitting a Windows command line into its words by the Windows quoting rules (the ones
// CommandLineToArgvW and the C runtime follow). Pure, and the same on every platform; the
// Windows backend splits GetCommandLineW with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace amassor {

// Word 0 is the program's name (to the closing quote when quoted, else to the first blank);
// then blank-separated words where quotes group, 2n backslashes before a quote give n and the
// quote groups, 2n + 1 give n and a literal quote, and "" inside quotes is a literal quote.
std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view line);

}  // namespace amassor
