// The settings file: loading reads the file as one raw block (the line may hold any byte but
// zero, CR and LF included), saving writes the line and CR LF to a temporary file beside the
// settings file and renames it over, so a failed save leaves the old file whole. Every change
// of the file is made while holding the settings lock (platform/files.h, LockFolder), and is a
// read-modify-write of the file as it is then: two runs that meet never undo each other's
// settings. A settings file that is a symbolic link (settings shared by several program
// folders) is saved through the link: the file it leads to is replaced, with its temporary
// file beside it and under its folder's lock, and the link stays a link.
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

enum class ReadOutcome { read, missing, tooLong, readFailed };

ReadOutcome ReadSettingsFile(std::string_view settingsPath, FileImage& image) {
  File file;
  // Only a regular file is read: a folder or a pipe of that name counts as no file, and so does
  // a link that is not to be followed (another user's, in a folder shared with the sticky bit:
  // its settings would choose where this user's drops go).
  if (CheckLinksMayBeFollowed(settingsPath) != kIoOk) return ReadOutcome::missing;
  if (File::OpenReadRegular(settingsPath, file) != kIoOk) return ReadOutcome::missing;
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

// The settings as the file holds them now, silently; false when there are none to use.
bool ReadCurrentSettings(std::string_view settingsPath, FileImage& image, RunRec& record) {
  return ReadSettingsFile(settingsPath, image) == ReadOutcome::read &&
         DecodeSettingsFile(image, record) == DecodeOutcome::decoded;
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

// The folder that holds the settings file ("" for the current one).
std::string_view FolderOf(std::string_view settingsPath) {
  const std::size_t separator = settingsPath.rfind(kPathSeparator);
  return separator == std::string_view::npos ? std::string_view() : settingsPath.substr(0, separator + 1);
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
IoResult LockOnConsole(std::string_view folder, File& lock, const SettingsLockWait& wait) {
  IoResult locked = TryLockFolder(folder, kSettingsLockFileName, lock);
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
    locked = TryLockFolder(folder, kSettingsLockFileName, lock);
  } while (locked == kIoLockViolation);
  if (shown) wait.console.WriteLn();
  return locked;
}

// The settings lock, held for the life of the object where the file system has locks. While
// it is held no other run is saving, so every temporary settings file in the folder was left
// by a run that was killed, and is removed.
class SettingsLock {
 public:
  explicit SettingsLock(std::string_view settingsPath, const SettingsLockWait* wait = nullptr) {
    const std::string_view folder = FolderOf(settingsPath);
    const IoResult locked = wait != nullptr ? LockOnConsole(folder, lock_, *wait)
                                            : LockFolder(folder, kSettingsLockFileName, lock_);
    // The wait for another run's lock was ended by a signal to end the program: nothing is
    // written without the lock then. (Any other failure means no locks here, and the file is
    // used as it would be without them.)
    interrupted_ = locked == kIoAborted;
    if (locked != kIoOk) return;
    const std::string_view settingsName = settingsPath.substr(folder.size());
    std::vector<std::string> names;
    if (ListFolder(folder, names) != kIoOk) return;
    for (const std::string& name : names) {
      if (IsTemporarySettingsName(name, settingsName)) (void)EraseFile(std::string(folder) + name);
    }
  }

  bool interrupted() const { return interrupted_; }

 private:
  File lock_;
  bool interrupted_ = false;
};

// Writes the bytes to a temporary file beside the settings file and renames it over; the old
// file stays whole when anything fails. The caller holds the settings lock.
bool ReplaceSettingsFile(std::string_view settingsPath, const FileImage& image) {
  // A settings file that exists but may not be written stays as it is, as it would if it were
  // rewritten in place. So does a name that holds no regular file (a device, a pipe, a
  // folder): a linked settings file may lead anywhere, and renaming over the link's target
  // would put a file in the place of, say, the system's null device.
  {
    File existing;
    if (File::OpenReadWriteRegular(settingsPath, existing) == kIoAccessDenied) return false;
  }
  File temp;
  std::string tempName;
  if (CreateTempBeside(settingsPath, temp, tempName) != kIoOk) return false;
  bool written = temp.Write(image.bytes, image.size) == kIoOk;
  written = temp.Sync() == kIoOk && written;
  written = temp.Close() == kIoOk && written;
  written = written && RenameReplace(tempName, settingsPath) == kIoOk;
  if (!written) (void)EraseFile(tempName);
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
  if (CheckLinksMayBeFollowed(linkedPath) != kIoOk) return StoreOutcome::failed;
  const std::string settingsPath = FollowLinks(linkedPath);
  const SettingsLock lock(settingsPath, wait);
  if (lock.interrupted()) return StoreOutcome::failed;
  FileImage current;
  RunRec stored;
  RunRec merged = record;
  if (ReadCurrentSettings(settingsPath, current, stored)) {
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
  return ReplaceSettingsFile(settingsPath, image) ? StoreOutcome::written : StoreOutcome::failed;
}

IoResult EraseSettings(std::string_view settingsPath, const SettingsLockWait* wait) {
  const SettingsLock lock(settingsPath, wait);
  if (lock.interrupted()) return kIoAborted;
  return EraseFile(settingsPath);
}

}  // namespace amassor
