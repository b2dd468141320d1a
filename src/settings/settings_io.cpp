// The settings file's bytes. Loading reads the file as one raw block; saving writes the line
// and CR LF to a temporary file beside the settings file and renames it over, so a failed save
// leaves the old file whole. Both are made relative to the folder the name's walk reached
// (platform/files.h, WalkName): a settings file that is a symbolic link is read and replaced
// where it leads, and the link stays a link.
#include "settings/settings_io.h"

#include <cstring>
#include <string>

#include "settings/record_codec.h"

namespace amassor {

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
  if (size > kLongestSettingsFile) return ReadOutcome::tooLong;
  std::size_t got = 0;
  const IoResult code = file.Read(image.bytes, static_cast<std::size_t>(size), got);
  (void)file.Close();
  if (code != kIoOk || got < size) return ReadOutcome::readFailed;
  image.size = static_cast<std::size_t>(size);
  return ReadOutcome::read;
}

// A link that is not to be followed (another user's, in a folder shared with the sticky bit:
// its settings would choose where this user's drops go, and a save would write wherever it
// leads) ends the walk, and leaves no settings file.
ReadOutcome ReadSettingsFile(std::string_view settingsPath, FileImage& image) {
  WalkedName where;
  if (WalkName(settingsPath, true, where) != kIoOk) return ReadOutcome::missing;
  return ReadWalkedSettings(where, image);
}

// The line is the file without its last two bytes (the line end, not looked at); a zero byte
// ends it earlier.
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

}  // namespace amassor
