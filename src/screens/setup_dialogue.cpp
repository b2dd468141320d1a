// The stand-alone set-up dialogue: the banner, editing and testing the destination name, the
// existing-file question, the help screens, and the erase of a destination to be overwritten.
#include "screens/setup_dialogue.h"

#include <string>
#include <string_view>

#include "dialogue/delay.h"
#include "dialogue/field_editor.h"
#include "dialogue/file_checks.h"
#include "dialogue/prompts.h"
#include "platform/dir_search.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "drop/erase_destination.h"
#include "drop/drop_log.h"
#include "drop/undo_record.h"
#include "drop/kept_beside.h"
#include "run/paths.h"
#include "run/refusals.h"
#include "settings/settings_file.h"

namespace amassor {

namespace {

constexpr const char* kFieldLabel = "Drag/Drop Destination file";
// The internet chess server named on the second help screen.
constexpr const char* kChessServer = "FICS";

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

void SetupDialogue(Console& console, RunState& state, RunRec& record, Clock& clock) {
  ShowBanner(console);
  console.WriteLn(Blanks(18), " (at any time enter H for Help)");
  EditDestination(console, state, record, clock);
  if (record.existingChoice == 'O') {
    // Erased as a drop would meet it: only once no drop is appending to it.
    const std::string collection = InProgramFolder(console, state, record.destination);
    const IoResult erased = EraseDestination(console, clock, collection);
    console.WriteLn();
    // A new collection starts a new log.
    if (erased == kIoOk) EraseDropLog(collection);
    if (erased == kIoOk) {
      console.WriteLn(" File ", NameText(record.destination), " deleted");
    } else if (erased == kIoFileNotFound || erased == kIoPathNotFound) {
      // Nothing to overwrite: no such file.
      console.WriteLn(" File ", NameText(record.destination), " is clear for appending.");
    } else {
      // The file is still there with its games, and the drops will append to it.
      console.WriteLn(" File ", NameText(record.destination),
                      " could not be deleted; files will be appended to it.");
      record.existingChoice = 'A';
    }
  }
}

void ShowBanner(Console& console) {
  console.WriteLn();
  console.WriteLn(Blanks(13), "               Amassor");
  console.WriteLn(Blanks(13), "             Version 1.5");
  console.WriteLn(Blanks(13), "Drag/Drop Accumulation of PGN & Text Files");
  console.WriteLn();
  console.WriteLn(Blanks(13), "__________________________________________");
}

void EditDestination(Console& console, RunState& state, RunRec& record, Clock& clock) {
  // The name is edited whole; CheckDestination lets through only a name the record can store
  // whole, so no assignment below cuts it.
  std::string name = record.destination.str();
  // Each return to editing (default name, help) is a new pass of this loop.
  for (;;) {
    name = FileNameOf(name);
    const std::string startingName = name;
    CheckDestination(console, state, record, kFieldLabel, name);
    if (name.size() != 1) break;
    const char command = name[0];
    if (command == '*') {
      name = kDefaultDestination;
    } else if (command == 'Q') {
      Quit(console);
    } else if (command == 'H') {
      ShowHelp(console);
      name = startingName;
    } else {
      break;
    }
  }
  record.destination = StoredDestination(state, name);
  if (record.existingChoice == 'C') {
    console.WriteLn();
    console.WriteLn(" Cancel requested. Erasing Amassor.INI");
    const SettingsLockWait wait{console, clock};
    (void)EraseSettings(state.settingsPath, &wait);
    Delay(console, clock, 30);
    Quit(console);
  }
}

void CheckDestination(Console& console, const RunState& state, RunRec& record,
                      ShortString<63> label, std::string& name) {
  for (;;) {
    if (name == "*") return;
    EditField(console, label, name);
    // The trial file could not be made in the program's own folder for want of permission.
    bool ownFolderUnwritable = false;
    // Commands are the caller's to act on; they are never tested as file names.
    if (name == "*" || name == "H" || name == "Q") return;
    if (StoredDestination(state, name).size() > static_cast<std::size_t>(StoredName::capacity)) {
      // The settings record cannot store the name whole, and a cut name is another file.
      record.destinationExists = 0;
    } else if (NamesAPattern(name)) {
      // A pattern names no one file (and one starting with an asterisk would be a fatal
      // "bad file name"): such a name is never usable, and the user may edit or exclude it.
      record.destinationExists = 0;
    } else if (NamesAReservedDevice(name)) {
      // The name opens a device (on Windows), not a file: no drop could append to it.
      record.destinationExists = 0;
    } else if (!name.empty() &&
               (NamesAProgramFile(state, InProgramFolder(console, state, name)) ||
                IsKeptBesideCollection(InProgramFolder(console, state, name)))) {
      // The program's own settings file (or its lock file), or a file it keeps beside a
      // collection, cannot take the games.
      record.destinationExists = 0;
    } else if (!name.empty()) {
      bool exists = false;
      IoResult trial = kIoOk;
      const bool usable =
          FileNameUsable(console, InProgramFolder(console, state, name), exists, &trial);
      record.destinationExists = exists ? 1 : 0;
      ownFolderUnwritable = trial == kIoAccessDenied && InProgramsOwnFolder(state, name);
      if (usable) {
        if (exists) {
          Beep(console);
          record.existingChoice = AskExistingFile(console, name);
        }
        return;
      }
    }
    console.WriteLn();
    if (name.empty()) {
      console.Write(" Type an * to clear a file name. Try again ? y/n > ");
    } else if (ownFolderUnwritable) {
      console.Write(" ", kOwnFolderUnwritable[0], NameText(state.programDirectory),
                    kOwnFolderUnwritable[1], " Try again? y/n > ");
    } else {
      console.Write(" File ", NameText(name), " has bad path. Try again? y/n > ");
    }
    console.Flush();
    if (AskYes(console)) continue;  // edit the same name again
    console.WriteLn();
    console.Write(" Exclude this file? y/n > ");
    console.Flush();
    if (AskYes(console)) {
      name = "*";
      return;
    }
    Quit(console);
  }
}

void ShowHelp(Console& console) {
  console.ClearScreen();
  const std::string server = kChessServer;
  const std::string firstScreen[] = {
      "",
      " In this stand-alone run, " + std::string("Amassor") + " works only to establish an",
      " output file for drag/drop operations. Having run it once, the",
      " procedure is then to drag and drop PGN games (or any ASCII file)",
      " onto it's icon. This will accumulate the individual files into a",
      " single output file which you will specify (below).",
      "",
      " Run instruction:",
      "",
      "    Windows 3.1 - use File Manager. Move this program to the directory",
      "       where the combined file will be built. Select a PGN or TXT",
      "       file, click down on it, and drag, to release over AMASSOR.EXE.",
      "",
      "    Norton Desktop - create a desktop icon for this program. Drag &",
      "       drop PGN and TXT files onto it.",
      "",
      "    Win95 - same as Win 3.1 but you may also create Shortcuts to Amassor",
      "       and place them on your desktop or in other chess directories. The",
      "       output will always be accumulated where Amassor.exe resides.",
  };
  for (const std::string& line : firstScreen) console.WriteLn(line);
  PressEnterToContinue(console);

  const std::string secondScreen[] = {
      "",
      " Note: drag/drop ALWAYS APPENDS. If you wish to start a new output file,",
      " start the program as you have done now and establish a file name to be",
      " created, appended, or overwritten. You will always warned of overwrites.",
      "",
      " As files are appended, one blank line is written to the top of each",
      " file. No consideration is given to files already having blank lines.",
      " To obtain best formatting of chess games that have been collected,",
      " occasionally run the accumulated output through TIDYUP.EXE.",
      "",
      " For " + server + " games and others that do not have all PGN fields completed,",
      " edit the file with QUILLPAD.EXE. Following is a short Quillpad tutorial:",
      "",
      "    1). open PGN file with Quillpad",
      "    2). lx Site",
      "    3). r /?/" + server + " Blitz 5 0/        (this changes Site names only)",
      "    4). px",
      "    5). lx Date                          (etc.)",
      "   ...",
      "    9). sav                              (saves the changes)",
      "",
      " Use Quillpad's built-in help (H) for many other features.",
  };
  for (const std::string& line : secondScreen) console.WriteLn(line);
  PressEnterToContinue(console);
}

}  // namespace amassor
