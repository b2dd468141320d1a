// Start-up, run selection and the end of run.
#include "app/startup.h"

#include <optional>

#include "dialogue/delay.h"
#include "dialogue/prompts.h"
#include "dialogue/string_utilities.h"
#include "fatal/fatal_error.h"
#include "platform/command_line.h"
#include "platform/standard_streams.h"
#include "drop/drop_run.h"
#include "screens/options_menu.h"
#include "run/paths.h"
#include "run/refusals.h"
#include "app/program_info.h"
#include "screens/setup_dialogue.h"
#include "settings/settings_file.h"

namespace amassor {

namespace {

// " The <what> could not be stored in <path>. Press Enter to exit... ", then the wait.
void ShowNotStored(Console& console, const char* what, std::string_view settingsPath) {
  console.Write(" The ", what, " could not be stored in ", NameText(settingsPath),
                ". Press Enter to exit... ");
  console.Flush();
  console.SkipLine();
}

// The same on a line of its own, after an empty one.
void ReportNotStored(Console& console, const char* what, std::string_view settingsPath) {
  console.WriteLn();
  ShowNotStored(console, what, settingsPath);
}

bool Stored(StoreOutcome outcome) {
  return outcome == StoreOutcome::written || outcome == StoreOutcome::unchanged;
}

// The end of run, the same for both kinds of run: the summary and the options menu or flash
// after a drop, or the set-up's last screen, and the store of what the run changed since
// `atStart`. The program then ends (Quit).
[[noreturn]] void EndOfRun(Console& console, RunState& state, RunRec& record,
                           const RunRec& atStart, Clock& clock, const AppendedDrop& drop) {
  const SettingsLockWait settingsWait{console, clock};
  bool optionsChosen = false;
  if (record.setupDone != 0) {
    console.WriteLn();
    ReportAppended(console, state, record.destination);
    if (record.bypassPrompts != 0) {
      Delay(console, clock, record.flashTime);
    } else {
      const RunRec before = record;
      OptionsMenu(console, state, record, clock, &drop);
      optionsChosen = record.bypassPrompts != before.bypassPrompts ||
                      record.flashTime != before.flashTime;
    }
  } else {
    record.setupDone = 1;
    console.WriteLn();
    console.WriteLn(" Files will be appended to:");
    console.WriteLn();
    // The name the drops will use.
    console.WriteLn("    ", NameText(InProgramFolder(console, state, record.destination)));
    // The set-up is stored before it says it is done, so that a window closed (or Ctrl+C) at
    // the last question keeps it; after Enter nothing is left to write. Only what this run
    // changed is stored, onto the settings as they are now: a set-up decides its fields
    // whatever another run stored meanwhile. The store comes before the empty line above the
    // last line, so that a wait for the settings lock, shown on a line of its own after an
    // empty one, still leaves that empty line above "Done".
    CleanSettings(record);
    const bool stored = Stored(
        SaveSettings(state.settingsPath, atStart, record, kSetUpFields, true, &settingsWait));
    console.WriteLn();
    if (stored) {
      console.Write(" Done. Press Enter to exit, then begin drag/drop operations... ");
      console.Flush();
      console.SkipLine();
    } else {
      // Without the stored set-up every later drop would stop with the set-up notice.
      ShowNotStored(console, "set-up", state.settingsPath);
    }
    Quit(console);
  }
  CleanSettings(record);
  // A drop stores the options menu's choices, onto the settings as they are now. Without them
  // the next drop would ask again as if none had been chosen. (No usable settings file left at
  // the end of a drop means a set-up cancelled meanwhile: nothing is written then.)
  const StoreOutcome stored =
      SaveSettings(state.settingsPath, atStart, record, 0, false, &settingsWait);
  if (!Stored(stored) && optionsChosen) ReportOptionsNotStored(console, state.settingsPath);
  Quit(console);
}

}  // namespace

void ReportOptionsNotStored(Console& console, std::string_view settingsPath) {
  ReportNotStored(console, "options", settingsPath);
}

bool GetParameters(Console& console, const std::vector<std::string>& parameters, RunState& state) {
  if (parameters.size() > 2) FatalError(console, " Amassor was given more than one input parameter");
  const std::string programPath = parameters.empty() ? std::string() : parameters[0];
  if (programPath == kUnusableParameter) {
    FatalError(console, std::string(kNameNotUnicodeMessage) + " (" + kProgramPathName + ")");
  }
  RefuseUnlessFits(console, kProgramPathName, programPath);
  state.programPath = programPath;
  if (parameters.size() < 2) return false;
  if (parameters[1] == kUnusableParameter) {
    FatalError(console, std::string(kNameNotUnicodeMessage) + " (" + kDroppedFileName + ")");
  }
  RefuseUnlessFits(console, kDroppedFileName, parameters[1]);
  state.droppedName = parameters[1];
  return true;
}

void MainRoutine(Console& console, const std::vector<std::string>& parameters, Clock& clock) {
  SetupConsole(console);
  RunState state;
  const bool dropRun = GetParameters(console, parameters, state);
  // Both kinds of run keep their settings beside the program, so that a set-up started from any
  // folder configures the drops; the current folder is never changed.
  state.programDirectory = DirectoryOf(state.programPath);
  state.settingsPath =
      JoinOrRefuse(console, kSettingsPathName, state.programDirectory, kSettingsFileName);

  // Every store of this run waits on the console while another run holds the settings.
  const SettingsLockWait settingsWait{console, clock};
  RunRec record;
  const bool loaded = LoadSettings(console, state.settingsPath, record);
  if (!loaded) DefaultSettings(record);
  const RunRec found = record;

  // A destination in the program's own folder is kept by its bare name (a full path stored
  // by an older version, or typed, included), so a copied or moved program folder appends to
  // its own collection; any other stays as stored.
  const std::string stored = StoredDestination(state, record.destination.view());
  if (stored != record.destination.view()) record.destination = stored;
  // The destination so kept is stored; a file that could not be used is replaced whole, so
  // it exists afterwards (with set-up not done) even if the run ends early.
  (void)SaveSettings(state.settingsPath, found, record, 0, !loaded, &settingsWait);
  // A close signal that came meanwhile (it also ends a wait for the settings lock) ends the run
  // before it creates or changes any file.
  console.HandlePendingEvents();
  const RunRec atStart = record;

  AppendedDrop drop;
  if (dropRun) {
    drop = DropRun(console, state, record, clock);
  } else {
    record.setupDone = 0;
    record.bypassPrompts = 0;
    SetupDialogue(console, state, record, clock);
  }

  EndOfRun(console, state, record, atStart, clock, drop);
}

int RunProgram(int argc, char** argv) {
  // Before anything is opened: a closed input must not become the console's wake-up pipe.
  OpenClosedStandardStreams();
  const std::vector<std::string> parameters = CommandLineParameters(argc, argv);
  // Asked what the program is (`--help`, `--version`): the answer goes to standard output
  // before any console is set up, and nothing else is touched.
  if (const std::optional<std::string> information = InformationAsked(parameters)) {
    return WriteStandardOutput(*information) ? 0 : 1;
  }
  auto backend = MakeSystemConsoleBackend();
  Console console(*backend, parameters.empty() ? std::string() : parameters[0]);
  try {
    MainRoutine(console, parameters, SystemClock());
  } catch (const ProgramEnd& end) {
    console.Finish(end);
    return end.exitCode;
  }
}

}  // namespace amassor
