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
#include "dialogue/string_utilities.h"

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

// The cells joined, tidied as TidyBlanks tidies (tabs become blanks, blanks at both ends go,
// a run of blanks becomes one), over cells so that no byte limit applies.
std::string TidiedCells(const std::vector<std::string>& cells) {
  std::string out;
  bool afterBlank = true;
  for (const std::string& c : cells) {
    const bool blank = c == " " || c == "\t";
    if (blank && afterBlank) continue;
    out += blank ? std::string(" ") : c;
    afterBlank = blank;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The field after the typed line has been laid over it and the blanks tidied (possibly empty).
std::string Underwrite(std::string_view field, std::string_view typedLine) {
  std::vector<std::string> f = Cells(field);
  std::vector<std::string> typed = Cells(typedLine);
  const std::size_t n = typed.size();

  // A name with a three-character extension typed over a longer one replaces all of it.
  if (n >= 4 && f.size() > n && typed[n - 4] == ".") typed.resize(f.size(), "*");
  // Blanks at the end of the typed line blank out what stands above them.
  for (std::size_t i = n; i >= 1 && typed[i - 1] == " "; --i) typed[i - 1] = "*";

  const std::size_t m = std::max(f.size(), typed.size());
  f.resize(m, " ");
  typed.resize(m, " ");
  std::vector<std::string> overlaid(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (typed[i] == "*") {
      overlaid[i] = " ";
    } else if (typed[i] != " ") {
      overlaid[i] = typed[i];
    } else {
      overlaid[i] = f[i];
    }
  }
  return TidiedCells(overlaid);
}

}  // namespace

void EditField(Console& console, ShortString<63> label, std::string& field) {
  const std::string entryValue = field;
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
    console.WriteLn(" ", label, " > ", NameText(field), trailer);
    trailer = " (press Enter if ok)";
    // The prompt's " > " stands under the display line's, so typing starts under the field.
    console.Write(" ", std::string(static_cast<std::size_t>(label.size()), ' '), " > ");
    console.Flush();

    const std::string typed = console.ReadLineText(kFieldCapacity);
    if (typed.empty()) return;
    if (typed.size() == 1 && IsCommand(typed[0])) {
      field = std::string(1, UpCase(typed[0]));
      return;
    }
    const std::string edited = Underwrite(field, typed);
    if (edited.empty()) {
      field = entryValue;
    } else {
      field = FirstCharacters(edited, kFieldCapacity);
    }
  }
}

}  // namespace amassor
