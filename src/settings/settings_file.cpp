// The settings file: loading reads the file as one raw block (the line may hold any byte but
// zero, CR and LF included), saving writes the line and CR LF to a temporary file beside the
// settings file and renames it over, so a failed save leaves the old file whole.
#include "settings/settings_file.h"

#include <cstring>
#include <string>

#include "dialogue/prompts.h"
#include "fatal/fatal_error.h"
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

}  // namespace

// The longest file SaveSettings writes: a line of 148 characters (a record whose data holds no
// zero byte) and CR LF.
constexpr std::uint64_t kLongestFile = kRunRecSize + 1;

bool LoadSettings(Console& console, std::string_view settingsPath, RunRec& record) {
  std::uint8_t buffer[kLongestFile];
  std::uint64_t size = 0;
  {
    File file;
    // Only a regular file is read: a folder or a pipe of that name counts as no file.
    if (File::OpenReadRegular(settingsPath, file) != kIoOk) return false;
    if (file.Size(size) != kIoOk) return false;
    if (size > kLongestFile) {
      // Longer than any file the program writes: damaged. It is not read at all, so the
      // buffer is never overrun.
      (void)file.Close();
      TellDefaults(console, kBadIni);
      return false;
    }
    std::size_t got = 0;
    const IoResult code = file.Read(buffer, static_cast<std::size_t>(size), got);
    (void)file.Close();
    if (code != kIoOk || got < size) FatalError(console, "INI logic #7489");
  }

  // The file without its last two bytes (the line end, not looked at); a zero byte ends the
  // line earlier.
  const std::size_t lineLength = size >= 2 ? static_cast<std::size_t>(size) - 2 : 0;
  buffer[lineLength] = 0;
  const char* line = reinterpret_cast<const char*>(buffer);

  if (std::strstr(line, kVersionMark) == nullptr) {
    TellDefaults(console, kNewVersion);
    return false;
  }
  if (!DecodeRecordLine(line, RecordBytes(record), kRunRecSize)) {
    TellDefaults(console, kBadIni);
    return false;
  }
  CleanSettings(record);
  return true;
}

bool SaveSettings(std::string_view settingsPath, const RunRec& record) {
  // Encoding turns the record it is given into the line: it works on a copy, with room for the
  // line end after the longest line.
  std::uint8_t scratch[kRunRecSize + 2];
  std::memcpy(scratch, RecordBytes(record), kRunRecSize);
  const char* line = EncodeRecordLine(scratch, kRunRecSize);
  if (line == nullptr) return false;
  std::size_t length = std::strlen(line);
  scratch[length++] = '\r';
  scratch[length++] = '\n';

  // A settings file that exists but may not be written stays as it is, as it would if it were
  // rewritten in place.
  {
    File existing;
    if (File::OpenReadWrite(settingsPath, existing) == kIoAccessDenied) return false;
  }

  File temp;
  std::string tempName;
  if (CreateTempBeside(settingsPath, temp, tempName) != kIoOk) return false;
  bool written = temp.Write(scratch, length) == kIoOk;
  written = temp.Sync() == kIoOk && written;
  written = temp.Close() == kIoOk && written;
  written = written && RenameReplace(tempName, settingsPath) == kIoOk;
  if (!written) (void)EraseFile(tempName);
  return written;
}

}  // namespace amassor
