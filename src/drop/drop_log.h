// The drop log: a plain UTF-8 text file beside each collection (`<collection>.log`), one line
// per drop once it is on the disk and one per drop taken back. A drop never needs it: a missing
// or unreadable log is started anew, a damaged one of this user's is kept aside as
// `<collection>.log.bad`, and another user's is neither read nor written. A line holds the
// fingerprint of the dropped file, which a later drop of the same download is known by, and the
// hash of its whole content (drop/file_hashes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drop/file_hashes.h"
#include "platform/files.h"

namespace amassor {

// One drop as its line in the log holds it.
struct LoggedDrop {
  std::int64_t utc = 0;         // when it was on the disk: seconds since 1970, UTC
  std::uint64_t at = 0;         // where it began in the collection
  std::uint64_t bytes = 0;      // how many bytes it appended
  std::uint64_t games = 0;
  std::uint64_t lines = 0;
  DropFingerprint fingerprint;  // of the dropped file (an archive: the archive file)
  std::uint64_t content = 0;    // the hash of all its bytes, of the fingerprint's kind
  std::uint64_t collection = 0; // the CollectionKey of the collection it went to
  std::string name;             // the dropped file's name as given
};

// The log's name for a collection.
std::string DropLogName(std::string_view collection);

// What a collection's log holds: the drops not taken back since, oldest first. `usable` is
// false for another user's log (or what is no regular file of this user's): it is not read,
// and no line is to be written to it.
struct DropLogContents {
  std::vector<LoggedDrop> drops;
  bool usable = true;
  bool damaged = false;  // a line could not be read: the log is to be started anew
};
DropLogContents ReadDropLog(std::string_view collection);

// What tells the collection file from a later one of the same name (erased and made again,
// replaced): a hash of its identity and origin; 0 when the file cannot say.
std::uint64_t CollectionKey(File& collection);

// Whether a drop of the log into this very collection file (`key`) that its `length` bytes can
// still hold has a fingerprint of this kind and size: only then can FindDrop find one.
bool MayHoldDrop(const DropLogContents& log, HashKind kind, std::uint64_t size, std::uint64_t key,
                 std::uint64_t length);

// The newest drop of the log with this fingerprint into this very collection file (`key`)
// that its `length` bytes can still hold (one cut back since holds less), or nullptr.
const LoggedDrop* FindDrop(const DropLogContents& log, const DropFingerprint& fingerprint,
                           std::uint64_t key, std::uint64_t length);

// Adds a line for a drop, or for a drop taken back (`takenBack`), at the end of the
// collection's log, under a lock of the log's own. A damaged log of this user's (a line it cannot read) is
// renamed `<collection>.log.bad` first and the log started anew; another user's is left as it
// is. Whatever fails, the drop is not affected: nothing is reported.
void LogDrop(std::string_view collection, const LoggedDrop& drop, bool takenBack);

// A log line's time shown in local time, "YYYY-MM-DD HH:MM".
std::string LocalTimeShown(std::int64_t utc);

// The time now, seconds since 1970, UTC.
std::int64_t UtcNow();

// The set-up's overwrite of a collection starts its log anew: this user's log goes.
void EraseDropLog(std::string_view collection);

}  // namespace amassor
