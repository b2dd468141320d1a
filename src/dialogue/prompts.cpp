// Console set-up and prompts.
#include "dialogue/prompts.h"
#include "dialogue/string_utilities.h"

namespace amassor {

// Sets the window's size and asks a dialogue's short questions. An answer is read as a line and
// judged only by its upper-cased first character, so "yes" and "Y" count the same. The text of a
// y/n question must already be on the console, as its reader prints nothing.
void SetupConsole(Console& console) {
  ConsoleGeometry g;
  g.columns = 100;
  g.rows = 100;
  g.x = 0;
  g.y = 0;
  g.width = 639;
  g.height = 415;
  console.SetGeometry(g);
}

void Quit(Console& console) { console.CloseConsoleAndEnd(); }

void Beep(Console& console) { console.Write('\a'); }

bool AskYes(Console& console) {
  ShortString<3> answer;
  console.ReadLine(answer);
  if (answer.empty()) return false;
  const char first = UpCase(answer.At(1));
  if (first == 'Q') Quit(console);
  return first == 'Y';
}

char AskExistingFile(Console& console, ShortString<255> name) {
  console.WriteLn();
  console.WriteLn(" The file ", NameText(name), " already exists");
  console.WriteLn();
  console.WriteLn(" Enter option...");
  console.WriteLn();
  console.WriteLn("   a - append (default)");
  console.WriteLn("   o - overwrite");
  console.WriteLn("   c - cancel");
  console.Write(" > ");
  console.Flush();
  ShortString<9> answer;
  console.ReadLine(answer);
  // Enter alone becomes "A", so position 1 exists below. "over" gives O, while "x" or a leading
  // blank gives C, which leaves the file alone.
  if (answer.empty()) answer = "A";
  const char first = UpCase(answer.At(1));
  return (first == 'A' || first == 'C' || first == 'O') ? first : 'C';
}

void PressEnterToContinue(Console& console) {
  console.WriteLn();
  console.Write(" Press Enter to continue... ");
  console.Flush();
  console.SkipLine();
}

}  // namespace amassor
