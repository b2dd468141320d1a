// The settings file: loaded, saved and erased. Every change of the file is made while holding
// the settings lock (settings_lock.h), and is a read-modify-write of the file as it is then
// (field_merge.h): two runs that meet never undo each other's settings. The settings file's
// name is walked from a folder handle (platform/files.h, WalkName), every link on the way
// judged before it is followed, and the file is read, its temporary file made and renamed
// relative to the folder the walk reached (settings_io.h): a settings file that is a symbolic
// link (settings shared by several program folders) is saved through the link, the file it
// leads to replaced under its folder's lock, and the link stays a link. A settings file another
// user could have placed is neither obeyed nor written through.
#include "settings/settings_file.h"

#include <cstring>

#include "dialogue/prompts.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "settings/settings_io.h"
#include "settings/temporary_sweep.h"

namespace amassor {
namespace {

// The notice for a file that cannot be used; the caller then takes the defaults.
void TellDefaults(Console& console, const char* why) {
  Beep(console);
  console.WriteLn();
  console.WriteLn(why);
  PressEnterToContinue(console);
}

// The folder that holds the settings file ("" for the current one).
std::string_view FolderOf(std::string_view settingsPath) {
  const std::size_t separator = settingsPath.rfind(kPathSeparator);
  return separator == std::string_view::npos ? std::string_view()
                                             : settingsPath.substr(0, separator + 1);
}

// What is said of a settings file that another user could have placed, after its name and
// folder.
constexpr const char* kForeignNotUsed =
    " belongs to another user; it was not used. Move Amassor to a folder of your own.";

// The notice for a settings file that another user could have placed: it is not used.
void TellForeign(Console& console, std::string_view settingsPath) {
  const std::string_view folder = FolderOf(settingsPath);
  Beep(console);
  console.WriteLn();
  console.WriteLn(" ", NameText(settingsPath.substr(folder.size())), " in ", NameText(folder),
                  kForeignNotUsed);
  PressEnterToContinue(console);
}

constexpr const char* kNewVersion = " defaults will be set (new version)";
constexpr const char* kBadIni = " defaults will be set (bad .INI)";

// Once the settings lock is held, removes the temporary settings files that killed runs left;
// false when a signal to end the program ended the wait for the lock (nothing is written then).
bool SweepWhenLocked(const WalkedName& where, const SettingsLock& lock) {
  if (lock.interrupted()) return false;
  if (lock.held()) SweepTemporarySettings(where);
  return true;
}

}  // namespace

bool LoadSettings(Console& console, std::string_view settingsPath, RunRec& record) {
  FileImage image;
  switch (ReadSettingsFile(settingsPath, image)) {
    case ReadOutcome::missing:
      return false;
    case ReadOutcome::foreign:
      TellForeign(console, settingsPath);
      return false;
    case ReadOutcome::tooLong:
      TellDefaults(console, kBadIni);
      return false;
    case ReadOutcome::readFailed:
      FatalError(console, "INI logic #7489");
    case ReadOutcome::read:
      break;
  }
  switch (DecodeSettingsFile(image, record)) {
    case DecodeOutcome::newVersion:
      TellDefaults(console, kNewVersion);
      return false;
    case DecodeOutcome::badIni:
      TellDefaults(console, kBadIni);
      return false;
    case DecodeOutcome::decoded:
      break;
  }
  return true;
}

StoreOutcome SaveSettings(std::string_view linkedPath, const RunRec& loaded, const RunRec& record,
                          unsigned decided, bool replaceUnusable, const SettingsLockWait* wait) {
  // Another user's link in a folder shared with the sticky bit may lead to any file of this
  // user's: nothing is written through it, nor over it.
  WalkedName where;
  if (WalkName(linkedPath, true, where) != kIoOk) return StoreOutcome::failed;
  const SettingsLock lock(where, wait);
  if (!SweepWhenLocked(where, lock)) return StoreOutcome::failed;
  FileImage current;
  RunRec stored;
  RunRec merged = record;
  const ReadOutcome read = ReadWalkedSettings(where, current);
  // Another user's settings file is not written through, nor replaced.
  if (read == ReadOutcome::foreign) return StoreOutcome::failed;
  if (read == ReadOutcome::read && DecodeSettingsFile(current, stored) == DecodeOutcome::decoded) {
    merged = MergeSettings(stored, loaded, record, decided);
  } else if (!replaceUnusable) {
    return StoreOutcome::noFile;
  } else {
    current.size = 0;  // nothing usable to compare with
  }
  CleanSettings(merged);
  FileImage image;
  if (!EncodeSettingsFile(merged, image)) return StoreOutcome::failed;
  if (image.size == current.size && std::memcmp(image.bytes, current.bytes, image.size) == 0) {
    return StoreOutcome::unchanged;
  }
  return ReplaceSettingsFile(where, image) ? StoreOutcome::written : StoreOutcome::failed;
}

IoResult EraseSettings(std::string_view settingsPath, const SettingsLockWait* wait) {
  // The name itself goes (a link as the settings file is erased, not what it leads to), never
  // another user's settings file.
  WalkedName where;
  const IoResult walked = WalkName(settingsPath, false, where);
  if (walked != kIoOk) return walked;
  const SettingsLock lock(where, wait);
  if (!SweepWhenLocked(where, lock)) return kIoAborted;
  File existing;
  bool created = false;
  if (OpenInWalkedFolder(where, WalkedAccess::read, existing, created) == kIoOk &&
      PlacedByAnotherUser(where, existing)) {
    return kIoAccessDenied;
  }
  return EraseIn(where, where.entry());
}

}  // namespace amassor
