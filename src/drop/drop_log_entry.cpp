// The drop's line in the collection's log: the earlier drop found, the dropped file's hashes.
#include "drop/drop_log_entry.h"

namespace amassor {

const LoggedDrop* DropLogEntry::Earlier(File& source, std::string_view collection,
                                        std::uint64_t key, std::uint64_t length) {
  log_ = ReadDropLog(collection);
  std::uint64_t size = 0;
  if (!log_.usable || source.Size(size) != kIoOk) return nullptr;
  // The fingerprint is taken now only where a drop of the log could have it; else the copy
  // takes it from the bytes it reads. A line of the first kind wants a fingerprint of its kind;
  // every line of the current kind is newer than those.
  for (const HashKind kind : {HashKind::current, HashKind::first}) {
    DropFingerprint fingerprint;
    if (!MayHoldDrop(log_, kind, size, key, length) ||
        FingerprintOf(source, fingerprint, kind) != kIoOk) {
      continue;
    }
    const LoggedDrop* drop = FindDrop(log_, fingerprint, key, length);
    if (drop != nullptr) return drop;
  }
  return nullptr;
}

bool DropLogEntry::SameWholeFile(File& source, const LoggedDrop& earlier) {
  std::uint64_t content = 0;
  return ContentHashOf(source, earlier.fingerprint.size, earlier.fingerprint.kind, content) ==
             kIoOk &&
         content == earlier.content;
}

void DropLogEntry::TakeFromCopy(DroppedFileHashes& hashes) {
  hashed_ = hashes.complete();
  if (hashed_) {
    fingerprint_ = hashes.Fingerprint();
    contentHash_ = hashes.Content();
  }
}

void DropLogEntry::BeforeClose(File& source, File& collection) {
  collectionKey_ = CollectionKey(collection);
  if (!hashed_ && log_.usable) {
    hashed_ = FingerprintOf(source, fingerprint_) == kIoOk &&
              ContentHashOf(source, fingerprint_.size, HashKind::current, contentHash_) == kIoOk;
  }
}

bool DropLogEntry::Add(std::string_view collection, std::string_view dropped, std::uint64_t at,
                       std::uint64_t end, const CopyCounts& counts, LoggedDrop& logged) {
  // The log is never needed: whatever fails there is not reported.
  if (!hashed_ || !log_.usable) return false;
  LoggedDrop drop;
  drop.utc = UtcNow();
  drop.at = at;
  drop.bytes = end - at;
  drop.games = counts.games;
  drop.lines = counts.lines;
  drop.fingerprint = fingerprint_;
  drop.content = contentHash_;
  drop.collection = collectionKey_;
  drop.name = dropped;
  LogDrop(collection, drop, false);
  logged = drop;
  return true;
}

}  // namespace amassor
