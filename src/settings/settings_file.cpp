// The settings file: loading reads the file as one raw block (the line may hold any byte but
// zero, CR and LF included), saving writes the line and CR LF to a temporary file beside the
// settings file and renames it over, so a failed save leaves the old file whole. Every change
// of the file is made while holding the settings lock (platform/files.h, LockFolder), and is a
// read-modify-write of the file as it is then: two runs that meet never undo each other's
// settings. The settings file's name is walked from a folder handle (platform/files.h,
// WalkName), every link on the way judged before it is followed, and the file is read, its
// temporary file made and renamed relative to the folder the walk reached: a settings file that
// is a symbolic link (settings shared by several program folders) is saved through the link,
// the file it leads to replaced under its folder's lock, and the link stays a link. A settings
// file another user could have placed is neither obeyed nor written through.
#include "settings/settings_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "dialogue/prompts.h"
#include "fatal/fatal_error.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "settings/record_codec.h"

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
  return separator == std::string_view::npos ? std::string_view() : settingsPath.substr(0, separator + 1);
}

// The notice for a settings file that another user could have placed: it is not used.
void TellForeign(Console& console, std::string_view settingsPath) {
  const std::string_view folder = FolderOf(settingsPath);
  Beep(console);
  console.WriteLn();
  console.WriteLn(" ", NameText(settingsPath.substr(folder.size())), " in ", NameText(folder),
                  " belongs to another user; it was not used. Move Amassor to a folder of your own.");
  PressEnterToContinue(console);
}

constexpr const char* kNewVersion = " defaults will be set (new version)";
constexpr const char* kBadIni = " defaults will be set (bad .INI)";

// The longest file SaveSettings writes: a line of 148 characters (a record whose data holds no
// zero byte) and CR LF.
constexpr std::uint64_t kLongestFile = kRunRecSize + 1;

// The settings file's bytes as read, with room for the zero that ends the line.
struct FileImage {
  std::uint8_t bytes[kLongestFile + 1];
  std::size_t size = 0;
};

enum class ReadOutcome { read, missing, foreign, tooLong, readFailed };

// Reads the settings file the walk reached, without following a link (the walk has followed
// those that may be followed).
ReadOutcome ReadWalkedSettings(const WalkedName& where, FileImage& image) {
  File file;
  bool created = false;
  // Only a regular file is read: a folder or a pipe of that name counts as no file.
  if (OpenInWalkedFolder(where, WalkedAccess::read, file, created) != kIoOk) {
    return ReadOutcome::missing;
  }
  // Another user could have put it there, choosing where this user's drops go.
  if (PlacedByAnotherUser(where, file)) return ReadOutcome::foreign;
  std::uint64_t size = 0;
  if (file.Size(size) != kIoOk) return ReadOutcome::missing;
  // Longer than any file the program writes: damaged. It is not read at all, so the buffer is
  // never overrun.
  if (size > kLongestFile) return ReadOutcome::tooLong;
  std::size_t got = 0;
  const IoResult code = file.Read(image.bytes, static_cast<std::size_t>(size), got);
  (void)file.Close();
  if (code != kIoOk || got < size) return ReadOutcome::readFailed;
  image.size = static_cast<std::size_t>(size);
  return ReadOutcome::read;
}

// Walks the settings file's name: a link that is not to be followed (another user's, in a
// folder shared with the sticky bit: its settings would choose where this user's drops go, and
// a save would write wherever it leads) leaves no settings file to use.
ReadOutcome ReadSettingsFile(std::string_view settingsPath, FileImage& image) {
  WalkedName where;
  if (WalkName(settingsPath, true, where) != kIoOk) return ReadOutcome::missing;
  return ReadWalkedSettings(where, image);
}

enum class DecodeOutcome { decoded, newVersion, badIni };

// Decodes the file's line into the record (untouched unless decoded). The line is the file
// without its last two bytes (the line end, not looked at); a zero byte ends it earlier.
DecodeOutcome DecodeSettingsFile(FileImage image, RunRec& record) {
  const std::size_t lineLength = image.size >= 2 ? image.size - 2 : 0;
  image.bytes[lineLength] = 0;
  const char* line = reinterpret_cast<const char*>(image.bytes);
  if (std::strstr(line, kVersionMark) == nullptr) return DecodeOutcome::newVersion;
  RunRec decoded;
  if (!DecodeRecordLine(line, RecordBytes(decoded), kRunRecSize)) return DecodeOutcome::badIni;
  CleanSettings(decoded);
  record = decoded;
  return DecodeOutcome::decoded;
}


// The file's bytes for the record: its line and CR LF; false when the codec gives no line.
bool EncodeSettingsFile(const RunRec& record, FileImage& image) {
  // Encoding turns the record it is given into the line: it works on a copy, with room for the
  // line end after the longest line.
  std::uint8_t scratch[kRunRecSize + 2];
  std::memcpy(scratch, RecordBytes(record), kRunRecSize);
  const char* line = EncodeRecordLine(scratch, kRunRecSize);
  if (line == nullptr) return false;
  std::size_t length = std::strlen(line);
  std::memcpy(image.bytes, line, length);
  image.bytes[length++] = '\r';
  image.bytes[length++] = '\n';
  image.size = length;
  return true;
}

// Whether an entry of the settings folder is a temporary settings file as CreateTempBeside
// names them: the settings file's name, ".", a number, maybe "-" and a second number, ".tmp".
// Nothing else is taken for one (a collection named "Amassor.INI.old.tmp" is the user's).
bool IsTemporarySettingsName(std::string_view entry, std::string_view settingsName) {
  if (entry.size() <= settingsName.size() + 1 || entry.substr(0, settingsName.size()) != settingsName ||
      entry[settingsName.size()] != '.') {
    return false;
  }
  std::string_view rest = entry.substr(settingsName.size() + 1);
  constexpr std::string_view kSuffix = ".tmp";
  if (rest.size() <= kSuffix.size() || rest.substr(rest.size() - kSuffix.size()) != kSuffix) return false;
  rest.remove_suffix(kSuffix.size());
  const auto isNumber = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return isNumber(rest);
  return isNumber(rest.substr(0, dash)) && isNumber(rest.substr(dash + 1));
}

// Clock yields between two tries for the settings lock (about a tenth of a second), and how
// long a wait lasts before it is shown.
constexpr int kYieldsPerLockTry = 200;
constexpr std::int64_t kQuietWaitMilliseconds = 500;

// Takes the lock of the settings folder, waiting on the console while another run holds it.
IoResult LockOnConsole(const WalkedName& where, File& lock, const SettingsLockWait& wait) {
  IoResult locked = LockWalkedFolder(where, kSettingsLockFileName, lock, false);
  if (locked != kIoLockViolation) return locked;
  const std::int64_t start = wait.clock.Milliseconds();
  bool shown = false;
  do {
    for (int i = 0; i < kYieldsPerLockTry; ++i) wait.clock.Yield();
    // Ctrl+C, a closed window or a termination signal end the program here.
    wait.console.HandlePendingEvents();
    if (!shown && wait.clock.Milliseconds() - start >= kQuietWaitMilliseconds) {
      wait.console.WriteLn();
      wait.console.Write(kSettingsWaitText);
      wait.console.Flush();
      shown = true;
    }
    locked = LockWalkedFolder(where, kSettingsLockFileName, lock, false);
  } while (locked == kIoLockViolation);
  if (shown) wait.console.WriteLn();
  return locked;
}

// The lock of the walked settings folder, held for the life of the object where the file
// system has locks. While it is held no other run is saving, so every temporary settings file
// in the folder was left by a run that was killed, and is removed.
class SettingsLock {
 public:
  explicit SettingsLock(const WalkedName& where, const SettingsLockWait* wait = nullptr) {
    const IoResult locked = wait != nullptr ? LockOnConsole(where, lock_, *wait)
                                            : LockWalkedFolder(where, kSettingsLockFileName, lock_, true);
    // The wait for another run's lock was ended by a signal to end the program: nothing is
    // written without the lock then. (Any other failure means no locks here, and the file is
    // used as it would be without them.)
    interrupted_ = locked == kIoAborted;
    if (locked != kIoOk) return;
    std::vector<std::string> names;
    if (ListWalkedFolder(where, names) != kIoOk) return;
    for (const std::string& name : names) {
      if (IsTemporarySettingsName(name, where.entry())) (void)EraseIn(where, name);
    }
  }

  bool interrupted() const { return interrupted_; }

 private:
  File lock_;
  bool interrupted_ = false;
};

// Writes the bytes to a temporary file in the walked folder and renames it over the walked
// entry, both relative to that folder; the old file stays whole when anything fails. The caller
// holds the settings lock.
bool ReplaceSettingsFile(const WalkedName& where, const FileImage& image) {
  // A settings file that exists but may not be written stays as it is, as it would if it were
  // rewritten in place. So does a name that holds no regular file (a device, a pipe, a
  // folder), or a link that took the name since the walk: a linked settings file may lead
  // anywhere, and what is renamed over is only ever the regular file the walk reached.
  {
    File existing;
    bool created = false;
    const IoResult opened = OpenInWalkedFolder(where, WalkedAccess::readWrite, existing, created);
    if (opened != kIoOk && opened != kIoFileNotFound) return false;
  }
  File temp;
  std::string tempEntry;
  if (CreateTempIn(where, temp, tempEntry) != kIoOk) return false;
  bool written = temp.Write(image.bytes, image.size) == kIoOk;
  written = temp.Sync() == kIoOk && written;
  written = temp.Close() == kIoOk && written;
  written = written && RenameInto(where, tempEntry) == kIoOk;
  if (!written) (void)EraseIn(where, tempEntry);
  return written;
}

// Copies the fields named in `fields` from `from` to `to`.
void CopyFields(const RunRec& from, RunRec& to, unsigned fields) {
  if ((fields & kFieldDestination) != 0) to.destination = from.destination;
  if ((fields & kFieldDestinationExists) != 0) to.destinationExists = from.destinationExists;
  if ((fields & kFieldExistingChoice) != 0) to.existingChoice = from.existingChoice;
  if ((fields & kFieldBypassPrompts) != 0) to.bypassPrompts = from.bypassPrompts;
  if ((fields & kFieldSetupDone) != 0) to.setupDone = from.setupDone;
  if ((fields & kFieldFlashTime) != 0) to.flashTime = from.flashTime;
}

// The fields whose values differ between the two records.
unsigned ChangedFields(const RunRec& a, const RunRec& b) {
  unsigned changed = 0;
  if (a.destination.view() != b.destination.view()) changed |= kFieldDestination;
  if (a.destinationExists != b.destinationExists) changed |= kFieldDestinationExists;
  if (a.existingChoice != b.existingChoice) changed |= kFieldExistingChoice;
  if (a.bypassPrompts != b.bypassPrompts) changed |= kFieldBypassPrompts;
  if (a.setupDone != b.setupDone) changed |= kFieldSetupDone;
  if (static_cast<std::int16_t>(a.flashTime) != static_cast<std::int16_t>(b.flashTime)) {
    changed |= kFieldFlashTime;
  }
  return changed;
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

StoreOutcome SaveSettings(std::string_view linkedPath, const RunRec& loaded,
                          const RunRec& record, unsigned decided, bool replaceUnusable,
                          const SettingsLockWait* wait) {
  // Another user's link in a folder shared with the sticky bit may lead to any file of this
  // user's: nothing is written through it, nor over it.
  WalkedName where;
  if (WalkName(linkedPath, true, where) != kIoOk) return StoreOutcome::failed;
  const SettingsLock lock(where, wait);
  if (lock.interrupted()) return StoreOutcome::failed;
  FileImage current;
  RunRec stored;
  RunRec merged = record;
  const ReadOutcome read = ReadWalkedSettings(where, current);
  // Another user's settings file is not written through, nor replaced.
  if (read == ReadOutcome::foreign) return StoreOutcome::failed;
  if (read == ReadOutcome::read && DecodeSettingsFile(current, stored) == DecodeOutcome::decoded) {
    unsigned fields = decided | ChangedFields(loaded, record);
    if ((decided & kFieldDestination) == 0 &&
        stored.destination.view() != loaded.destination.view()) {
      fields &= ~kFieldDestination;
    }
    merged = stored;
    CopyFields(record, merged, fields);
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
  if (lock.interrupted()) return kIoAborted;
  File existing;
  bool created = false;
  if (OpenInWalkedFolder(where, WalkedAccess::read, existing, created) == kIoOk &&
      PlacedByAnotherUser(where, existing)) {
    return kIoAccessDenied;
  }
  return EraseIn(where, where.entry());
}

}  // namespace amassor
