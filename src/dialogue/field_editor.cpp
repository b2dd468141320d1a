// The overtype field editor. Each pass shows the field, reads the line typed under it and
// overlays that line on the field: a character replaces the one above it, a blank keeps it,
// an asterisk blanks it; the blanks that result are then tidied away.
#include "dialogue/field_editor.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_scan.h"
#include "dialogue/prompts.h"
#include "dialogue/short_strings.h"

namespace amassor {

namespace {

constexpr int kFieldCapacity = 63;

bool IsCommand(char c) { return c == '*' || c == 'H' || c == 'Q' || c == 'h' || c == 'q'; }

// The characters of a text as the display line shows them, one cell each: a whole UTF-8
// sequence, or one byte of anything else (a control character shows as one "?" cell). Typed
// characters stand under cells, not bytes, so a name with an accented letter is edited where
// the user sees it.
std::vector<std::string> Cells(std::string_view text) {
  std::vector<std::string> cells;
  const auto add = [&](std::string_view c) { cells.emplace_back(c); };
  ForEachCharacter(text, add, add);
  return cells;
}

// The field after the typed line has been laid over it and the blanks tidied (possibly empty).
std::string Underwrite(const ShortString<127>& field, const ShortString<63>& typedLine) {
  std::vector<std::string> f = Cells(field.view());
  std::vector<std::string> typed = Cells(typedLine.view());
  const std::size_t n = typed.size();

  // A name with a three-character extension typed over a longer one replaces all of it.
  if (n >= 4 && f.size() > n && typed[n - 4] == ".") typed.resize(f.size(), "*");
  // Blanks at the end of the typed line blank out what stands above them.
  for (std::size_t i = n; i >= 1 && typed[i - 1] == " "; --i) typed[i - 1] = "*";

  const std::size_t m = std::max(f.size(), typed.size());
  f.resize(m, " ");
  typed.resize(m, " ");
  std::string overlaid;
  for (std::size_t i = 0; i < m; ++i) {
    if (typed[i] == "*") {
      overlaid += ' ';
    } else if (typed[i] != " ") {
      overlaid += typed[i];
    } else {
      overlaid += f[i];
    }
  }
  // At most 127 bytes of field and 63 typed: the overlay fits.
  ShortString<255> tidied = overlaid;
  TidyBlanks(tidied);
  return tidied.str();
}

}  // namespace

void EditField(Console& console, ShortString<63> label, ShortString<127>& field) {
  const ShortString<127> entryValue = field;
  std::uint16_t pass = 0;
  ShortString<63> trailer;

  console.WriteLn();
  console.WriteLn(" Underwrite with changes or press Enter to accept.");
  for (;;) {
    ++pass;
    if (pass == 3 || pass == 5 || pass == 7) {
      console.WriteLn();
      console.WriteLn(" (use asterisks (*) to blank-out, delete, collapse, and shorten)");
      if (pass != 3) {
        console.WriteLn(" (fill the entire field with spaces to restore the original text)");
      }
    }
    console.WriteLn();
    console.WriteLn(" ", label, " > ", OutsideText(field), trailer);
    trailer = " (press Enter if ok)";
    // The prompt's " > " stands under the display line's, so typing starts under the field.
    console.Write(" ", std::string(static_cast<std::size_t>(label.size()), ' '), " > ");
    console.Flush();

    ShortString<63> typed;
    console.ReadLine(typed);
    if (typed.empty()) return;
    if (typed.size() == 1 && IsCommand(typed.At(1))) {
      field = std::string(1, UpCase(typed.At(1)));
      return;
    }
    const std::string edited = Underwrite(field, typed);
    if (edited.empty()) {
      field = entryValue;
    } else {
      field = WholeCharactersWithin(edited, kFieldCapacity);
    }
  }
}

}  // namespace amassor
