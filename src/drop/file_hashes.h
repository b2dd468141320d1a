// What a dropped file is known by in the drop log: its fingerprint (its size and a hash of its
// first and last MiB, or of all of it when it is no longer than two MiB) and a hash of its whole
// content. Both are taken from the bytes the copy reads as it reads them (DroppedFileHashes),
// or by positional reads where the copy read other bytes (an archive's, which libarchive reads)
// or where they are wanted before it. Lines the log got before these hashes hold the first ones (a
// BLAKE2b fingerprint, the four-lane ContentHash); those are still taken where such a line is to be
// compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "copy/input_tap.h"
#include "copy/stream_hash.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/xxh3_hash.h"

namespace amassor {

// Which hashes: `current` an XXH3-128 fingerprint (16 bytes) and the StreamHash of the content;
// `first` a BLAKE2b fingerprint (32 bytes) and the ContentHash.
enum class HashKind : std::uint8_t { current, first };

struct DropFingerprint {
  std::uint64_t size = 0;
  HashValue hash{};  // XXH3's 16 bytes then zeros, or BLAKE2b's 32
  HashKind kind = HashKind::current;
  friend bool operator==(const DropFingerprint&, const DropFingerprint&) = default;
  // How many bytes of `hash` are the fingerprint's.
  std::size_t hashBytes() const { return kind == HashKind::current ? kXxh3HashBytes : kHashBytes; }
};

// The fingerprint of the open file, read at absolute positions (its read position stays).
IoResult FingerprintOf(File& file, DropFingerprint& fingerprint, HashKind kind = HashKind::current);

// The content hash of the file's first `size` bytes, read at absolute positions; fewer when
// the file is shorter.
IoResult ContentHashOf(File& file, std::uint64_t size, HashKind kind, std::uint64_t& value);

// A fast 64-bit hash of bytes given piece by piece (four lanes of multiply and rotate over
// 32-byte stripes): the content hash of the first kind, and what tells a collection file from
// another. Not made to stand against a forger.
class ContentHash {
 public:
  ContentHash();
  void Update(const void* data, std::size_t size);
  std::uint64_t Value() const;

 private:
  void Stripe(const unsigned char* p);
  std::uint64_t lanes_[4];
  unsigned char pending_[32] = {};
  std::size_t pendingLength_ = 0;
  std::uint64_t total_ = 0;
};

// The fingerprint's hash of a file of `size` bytes, given the file's bytes with their offsets:
// what falls outside the first and last MiB is passed over.
class FingerprintHash {
 public:
  FingerprintHash(std::uint64_t size, HashKind kind);
  // Bytes at `offset` of the file, in file order.
  void Take(std::uint64_t offset, const unsigned char* data, std::size_t size);
  // The fingerprint; the object is spent afterwards.
  DropFingerprint Final();

 private:
  void Update(const unsigned char* data, std::size_t size);

  std::uint64_t size_;
  HashKind kind_;
  Xxh3Hash128 xxh3_;
  Blake2b blake_;
};

// Both hashes of the current kind of a file of `size` bytes, taken from its bytes as the copy
// reads them (an InputTap).
class DroppedFileHashes final : public InputTap {
 public:
  explicit DroppedFileHashes(std::uint64_t size)
      : size_(size), fingerprint_(size, HashKind::current) {}
  void Take(const unsigned char* data, std::size_t size) override {
    fingerprint_.Take(content_.total(), data, size);
    content_.Update(data, size);
  }
  // Whether the copy read exactly the `size` bytes: only then are the hashes the file's.
  bool complete() const { return content_.total() == size_; }
  DropFingerprint Fingerprint() { return fingerprint_.Final(); }  // once
  std::uint64_t Content() const { return content_.Value(); }

 private:
  std::uint64_t size_;
  FingerprintHash fingerprint_;
  StreamHash content_;
};

}  // namespace amassor
