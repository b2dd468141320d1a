// The settings file's bytes: read from and written to the folder its name's walk reached, and
// turned into a record and back. The file is one line holding the encoded settings record,
// then CR LF; the line may hold any byte but zero, CR and LF included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "settings/run_rec.h"

namespace amassor {

// The longest file the program writes: a line of 148 characters (a record whose data holds no
// zero byte) and CR LF.
inline constexpr std::uint64_t kLongestSettingsFile = kRunRecSize + 1;

// The settings file's bytes as read, with room for the zero that ends the line.
struct FileImage {
  std::uint8_t bytes[kLongestSettingsFile + 1];
  std::size_t size = 0;
};

enum class ReadOutcome { read, missing, foreign, tooLong, readFailed };

// Reads the settings file the walk reached, without following a link (the walk has followed
// those that may be followed). Only a regular file is read (anything else is missing), and
// one another user could have placed is foreign and not read.
ReadOutcome ReadWalkedSettings(const WalkedName& where, FileImage& image);

// Walks the settings file's name, then reads it as ReadWalkedSettings does: a link that is not
// to be followed leaves no settings file to use.
ReadOutcome ReadSettingsFile(std::string_view settingsPath, FileImage& image);

enum class DecodeOutcome { decoded, newVersion, badIni };

// Decodes the file's line into the record (untouched unless decoded), cleaned.
DecodeOutcome DecodeSettingsFile(FileImage image, RunRec& record);

// The file's bytes for the record: its line and CR LF; false when the codec gives no line.
bool EncodeSettingsFile(const RunRec& record, FileImage& image);

// Writes the bytes to a temporary file in the walked folder and renames it over the walked
// entry, both relative to that folder; the old file stays whole when anything fails. The caller
// holds the settings lock.
bool ReplaceSettingsFile(const WalkedName& where, const FileImage& image);

}  // namespace amassor
