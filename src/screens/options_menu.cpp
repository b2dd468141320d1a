// The options menu: bypass, a longer or shorter flash, and the options' help screen.
#include "screens/options_menu.h"

#include "dialogue/delay.h"
#include "dialogue/prompts.h"
#include "dialogue/string_utilities.h"

namespace amassor {

namespace {

// The names shown by the flash test, by flashTime modulo 16.
constexpr const char* FlashNames[16] = {
    "TIDYUP", "Cobwin", "Tamrix",   "Brevanto", "Ordlane", "Pellit",   "Amassor", "Larkmoor",
    "Quorbi", "Quillpad", "DUMAL", "Venlow",   "Quorbi",  "Tressle", "Sallowin", "Ombrel",
};

constexpr const char* kContactEmail = "amassor@example.org";

// The longest flash: i stops here instead of wrapping to a negative wait.
constexpr int kMaxFlashTime = 32767;

// True for "H", "HE", "HEL" and "HELP", in capitals only. The empty answer is ruled out first,
// because an empty beginning would equal it.
bool IsBeginningOfHelp(std::string_view answer) {
  return !answer.empty() && answer.size() <= 4 && std::string_view("HELP").substr(0, answer.size()) == answer;
}

}  // namespace

// Repeats until an answer other than D, H or I. The choices are left in record for the caller.
void OptionsMenu(Console& console, RunState& state, RunRec& record, Clock& clock,
                 const AppendedDrop* drop) {
  // Governs both the offer line and the U answer, so a U typed without an offer just leaves the
  // menu.
  const bool takeBack = drop != nullptr && !drop->collection.empty();
  for (;;) {
    console.WriteLn();
    console.WriteLn(" Options (or press Enter to exit)");
    console.WriteLn();
    console.WriteLn(" > b - bypass all prompts on next run");
    console.WriteLn(" > i - increment time of bypass \"flash\"");
    console.WriteLn(" > d - decrement time of bypass \"flash\"");
    if (takeBack) console.WriteLn(NameText(TakeBackOffer(*drop)));
    console.Write(" > ");
    console.Flush();
    console.ReadLine(state.optionsAnswer);
    TidyAnswer(state.optionsAnswer);
    // Gives At(1) a character to read; X matches no option, so a plain Enter reaches the last test
    // and returns.
    if (state.optionsAnswer.empty()) state.optionsAnswer = "X";

    const char first = state.optionsAnswer.At(1);
    if (first == 'U' && takeBack) {
      TakeBackDrop(console, clock, *drop);
      console.WriteLn();
      console.WriteLn();
      console.Write(" Press Enter to exit... ");
      console.Flush();
      console.SkipLine();
      return;
    }
    if (first == 'B') record.bypassPrompts = 1;
    // Help needs a true beginning of the word, while the last test looks at the first letter
    // alone: "HX" shows no help but brings the menu back.
    if (IsBeginningOfHelp(state.optionsAnswer.view())) ShowOptionsHelp(console);
    if (first == 'I') {
      // Added up as an int so that the sum can pass the 16-bit range before it is capped: 32765 +
      // 5 gives 32770, stored as 32767.
      const int longer = static_cast<std::int16_t>(record.flashTime) + 5;
      record.flashTime = static_cast<std::int16_t>(longer > kMaxFlashTime ? kMaxFlashTime : longer);
      FlashTest(console, clock, record.flashTime);
    }
    if (first == 'D') {
      const int shorter = static_cast<std::int16_t>(record.flashTime) - 4;
      record.flashTime = static_cast<std::int16_t>(shorter < 1 ? 1 : shorter);
      FlashTest(console, clock, record.flashTime);
    }
    if (first != 'D' && first != 'H' && first != 'I') return;
  }
}

// Waits for the very flashTime just chosen, so the user sees its real length. A value of 20 shows
// entry 4, and -3 shows entry 13.
void FlashTest(Console& console, Clock& clock, std::int16_t flashTime) {
  console.ClearScreen();
  console.WriteLn();
  console.Write(" ***FLASH TEST*** ");
  console.Flush();
  // A non-negative remainder: a settings file can hold a negative flashTime.
  const int index = ((flashTime % 16) + 16) % 16;
  console.Write(FlashNames[index]);
  console.Flush();
  console.WriteLn(" ", kContactEmail);
  Delay(console, clock, flashTime);
  console.ClearScreen();
}

void ShowOptionsHelp(Console& console) {
  console.ClearScreen();
  console.WriteLn();
  console.WriteLn(" The B-Bypass option, if selected, means that you do not have to answer");
  console.WriteLn(" to any prompts on the next drop run. Instead, the append operation");
  console.WriteLn(" will be echoed on your screen in a momentary \"flash.\" To increase the");
  console.WriteLn(" duration of the flash, select I-Increment; to make it shorter, select");
  console.WriteLn(" D-Decrement. Bypassing, incrementing, and decremented do not effect");
  console.WriteLn(" the output in any way.");
  PressEnterToContinue(console);
}

}  // namespace amassor
