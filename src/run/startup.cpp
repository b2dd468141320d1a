// Start-up, run selection and the end of run.
#include "run/startup.h"

#include "dialogue/delay.h"
#include "dialogue/prompts.h"
#include "dialogue/short_strings.h"
#include "fatal/fatal_error.h"
#include "platform/command_line.h"
#include "platform/standard_streams.h"
#include "run/drop_run.h"
#include "run/options_menu.h"
#include "run/paths.h"
#include "run/setup_dialogue.h"
#include "settings/settings_file.h"

namespace amassor {

namespace {

// " The <what> could not be stored in <path>. Press Enter to exit... ", then the wait.
void ReportNotStored(Console& console, const char* what, const ShortString<127>& settingsPath) {
  console.WriteLn();
  console.Write(" The ", what, " could not be stored in ", OutsideText(settingsPath),
                ". Press Enter to exit... ");
  console.Flush();
  console.SkipLine();
}

}  // namespace

void ReportSetupNotStored(Console& console, const ShortString<127>& settingsPath) {
  ReportNotStored(console, "set-up", settingsPath);
}

void ReportOptionsNotStored(Console& console, const ShortString<127>& settingsPath) {
  ReportNotStored(console, "options", settingsPath);
}

bool GetParameters(Console& console, const std::vector<std::string>& parameters, RunState& state) {
  if (parameters.size() > 2) FatalError(console, " Amassor was given more than one input parameter");
  const std::string programPath = parameters.empty() ? std::string() : parameters[0];
  if (programPath == kUnusableParameter) {
    FatalError(console, std::string(kNameNotUnicodeMessage) + " (" + kProgramPathName + ")");
  }
  if (programPath.size() > 127) RefuseLongName(console, kProgramPathName, programPath);
  state.programPath = programPath;
  if (parameters.size() < 2) return false;
  if (parameters[1] == kUnusableParameter) {
    FatalError(console, std::string(kNameNotUnicodeMessage) + " (" + kDroppedFileName + ")");
  }
  if (parameters[1].size() > 127) RefuseLongName(console, kDroppedFileName, parameters[1]);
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
  // A settings path that would not fit comes of a program's folder that is too long.
  if (state.programDirectory.view().size() + std::string_view(kSettingsFileName).size() > 127) {
    RefuseLongName(console, kProgramPathName, state.programPath.view());
  }
  state.settingsPath = JoinOrRefuse(console, kProgramPathName, state.programDirectory.view(),
                                    kSettingsFileName);

  RunRec record;
  const bool loaded = LoadSettings(console, state.settingsPath.view(), record);
  if (!loaded) DefaultSettings(record);
  const RunRec found = record;

  // A drop run stores a bare destination resolved; a name with a folder part stays as stored
  // and is taken in the program's folder each time it is used.
  if (dropRun && LastSeparator(record.destination) == 0) {
    record.destination = InProgramFolder(console, state, record.destination);
  }
  // The resolved destination is stored; a file that could not be used is replaced whole, so
  // it exists afterwards (with set-up not done) even if the run ends early.
  (void)StoreSettingsChanges(state.settingsPath.view(), found, record, 0, !loaded);
  // A close signal that came meanwhile (it also ends a wait for the settings lock) ends the run
  // before it creates or changes any file.
  console.HandlePendingEvents();
  const RunRec atStart = record;

  if (dropRun) {
    DropRun(console, state, record, clock);
  } else {
    record.setupDone = 0;
    record.bypassPrompts = 0;
    SetupDialogue(console, state, record, clock);
  }

  // The end of run, the same for both kinds of run.
  bool standAlone = false;
  bool optionsChosen = false;
  if (record.setupDone != 0) {
    console.WriteLn();
    ReportAppended(console, state, record.destination);
    if (record.bypassPrompts != 0) {
      Delay(console, clock, record.flashTime);
    } else {
      const RunRec before = record;
      OptionsMenu(console, state, record, clock);
      optionsChosen = record.bypassPrompts != before.bypassPrompts ||
                      record.flashTime != before.flashTime;
    }
  } else {
    standAlone = true;
    record.setupDone = 1;
    console.WriteLn();
    console.WriteLn(" Files will be appended to:");
    console.WriteLn();
    // The name the drops will use.
    console.WriteLn("    ", OutsideText(InProgramFolder(console, state, record.destination)));
    console.WriteLn();
    console.Write(" Done. Press Enter to exit, then begin drag/drop operations... ");
    console.Flush();
    console.SkipLine();
  }
  CleanSettings(record);
  // Only what this run changed is stored, onto the settings as they are now: a set-up decides
  // its fields whatever another run stored meanwhile; a drop stores the options menu's choices.
  const StoreOutcome stored =
      standAlone ? StoreSettingsChanges(state.settingsPath.view(), atStart, record, kSetUpFields, true)
                 : StoreSettingsChanges(state.settingsPath.view(), atStart, record, 0, false);
  const bool saved = stored == StoreOutcome::written || stored == StoreOutcome::unchanged;
  // Without the stored set-up every later drop would stop with the set-up notice; without the
  // stored options the next drop would ask again as if none had been chosen. (No usable
  // settings file left at the end of a drop means a set-up cancelled meanwhile: nothing is
  // written then.)
  if (!saved && standAlone) ReportSetupNotStored(console, state.settingsPath);
  if (!saved && optionsChosen) ReportOptionsNotStored(console, state.settingsPath);
  Quit(console);
}

int RunProgram(int argc, char** argv) {
  // Before anything is opened: a closed input must not become the console's wake-up pipe.
  OpenClosedStandardStreams();
  auto backend = MakeSystemConsoleBackend();
  const std::vector<std::string> parameters = CommandLineParameters(argc, argv);
  Console console(*backend, parameters.empty() ? std::string() : parameters[0]);
  try {
    MainRoutine(console, parameters, SystemClock());
  } catch (const ProgramEnd& end) {
    console.Finish(end);
    return end.exitCode;
  }
}

}  // namespace amassor
