// What the collection's drop log holds of one drop: the newest earlier drop of the same file,
// found before the question, and the line the append's commit adds once the drop is on the disk.
#pragma once

#include <cstdint>
#include <string_view>

#include "copy/copy_lines.h"
#include "drop/drop_log.h"
#include "drop/file_hashes.h"
#include "platform/files.h"

namespace amassor {

class DropLogEntry {
 public:
  // Reads the log of `collection`: the newest drop there whose fingerprint is the dropped
  // file's (`source`), into this very collection file (`key`) that its `length` bytes can still
  // hold, or nullptr (none, no usable log, or the file could not be read for it).
  const LoggedDrop* Earlier(File& source, std::string_view collection, std::uint64_t key,
                            std::uint64_t length);
  // Whether the dropped file's bytes, all of them, hash as the earlier drop's did.
  bool SameWholeFile(File& source, const LoggedDrop& earlier);

  // Whether the copy is to take the dropped file's hashes for the line (a DroppedFileHashes as
  // its tap): the log is usable and the copy reads the file's `sourceSize` bytes, no more.
  bool WantsHashesFromCopy(std::uint64_t sourceSize) const {
    return log_.usable && sourceSize != kNoReadLimit;
  }
  // After that copy: its hashes, when it read exactly the file's bytes.
  void TakeFromCopy(DroppedFileHashes& hashes);

  // Before both files close: what the line keeps of the collection, and of the dropped file
  // where the copy took nothing (it read other bytes than the file's: an archive's).
  void BeforeClose(File& source, File& collection);
  // Once the drop is on the disk: adds its line to the log of `collection` (the drop took it
  // from `at` to `end` bytes) when the dropped file's hashes were taken and the log is usable.
  // True, with the line in `logged`, when it was added; whatever fails there is not reported.
  bool Add(std::string_view collection, std::string_view dropped, std::uint64_t at,
           std::uint64_t end, const CopyCounts& counts, LoggedDrop& logged);

 private:
  DropLogContents log_;              // the collection's log, read by Earlier
  bool hashed_ = false;              // the dropped file's hashes for its log line are taken:
  DropFingerprint fingerprint_;      // its fingerprint
  std::uint64_t contentHash_ = 0;    // the hash of all its bytes
  std::uint64_t collectionKey_ = 0;  // the collection's CollectionKey before its close
};

}  // namespace amassor
