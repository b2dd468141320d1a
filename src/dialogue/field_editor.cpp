// The overtype field editor. Each pass shows the field, reads the line typed under it and
// overlays that line on the field: a character replaces the one above it, a blank keeps it,
// an asterisk blanks it; the blanks that result are then tidied away.
#include "dialogue/field_editor.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "dialogue/prompts.h"
#include "dialogue/short_strings.h"

namespace amassor {

namespace {

constexpr int kFieldCapacity = 63;

bool IsCommand(char c) { return c == '*' || c == 'H' || c == 'Q' || c == 'h' || c == 'q'; }

// The field after the typed line has been laid over it and the blanks tidied (possibly empty).
ShortString<255> Underwrite(const ShortString<127>& field, const ShortString<63>& typedLine) {
  ShortString<255> f = field;
  ShortString<255> typed = typedLine;
  const int n = typed.size();

  // A name with a three-character extension typed over a longer one replaces all of it.
  if (n >= 4 && f.size() > n && typed.At(n - 3) == '.') {
    ResizeWithChar(typed, static_cast<std::int16_t>(f.size()), '*');
  }
  // Blanks at the end of the typed line blank out what stands above them.
  for (int i = n; i >= 1 && typed.At(i) == ' '; --i) typed.At(i) = '*';

  const int m = std::max(f.size(), typed.size());
  ResizeWithBlanks(f, static_cast<std::int16_t>(m));
  ResizeWithBlanks(typed, static_cast<std::int16_t>(m));
  for (int i = 1; i <= m; ++i) {
    if (typed.At(i) == '*') {
      f.At(i) = ' ';
    } else if (typed.At(i) != ' ') {
      f.At(i) = typed.At(i);
    }
  }
  TidyBlanks(f);
  return f;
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
    const ShortString<255> edited = Underwrite(field, typed);
    if (edited.empty()) {
      field = entryValue;
    } else {
      field = edited.view().substr(0, kFieldCapacity);
    }
  }
}

}  // namespace amassor
