// What a dropped file is known by (drop/file_hashes.h).
#include "drop/file_hashes.h"

#include <algorithm>
#include <cstring>

namespace amassor {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// `r` must stay between 1 and 63, since a shift by 64 is undefined; the callers here pass 1 to 31.
std::uint64_t RotateLeft(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
  return RotateLeft(lane + input * kPrime2, 31) * kPrime1;
}
// Built byte by byte, so the value is the same on any byte order and `p` needs no alignment: bytes
// 02 01 and six zeros give 0x0102.
std::uint64_t Little64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// What the positional reads read into.
unsigned char g_buffer[256 * 1024];

// Reads the file's bytes [offset, offset + size) and gives them to `take` with their offsets;
// fewer where the file ends first when `shortOk`, else that is a read fault.
template <typename Take>
IoResult ReadRange(File& file, std::uint64_t offset, std::uint64_t size, bool shortOk, Take take) {
  // The buffer is shared by every read, so `take` must be done with the bytes when it returns: the
  // next read overwrites them.
  unsigned char* const buffer = g_buffer;
  while (size > 0) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof g_buffer));
    const IoResult code = file.ReadAt(offset, buffer, want, got);
    if (code != kIoOk) return code;
    // Without this stop the loop would not end, as `size` no longer shrinks.
    if (got == 0) return shortOk ? kIoOk : kIoReadFault;  // shorter than its size said
    take(offset, buffer, got);
    offset += got;
    size -= got;
  }
  return kIoOk;
}

}  // namespace

// Unsigned arithmetic wraps, so the sum and `0 - kPrime1` are well defined. Other starting values
// would no longer match the content hashes in log lines of the first kind.
ContentHash::ContentHash() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentHash::Stripe(const unsigned char* p) {
  for (int i = 0; i < 4; ++i) lanes_[i] = Round(lanes_[i], Little64(p + 8 * i));
}

// The hash does not depend on how the bytes are cut into pieces. With 20 bytes pending, a piece of
// 50 gives 12 to fill the stripe, 32 go straight from the input, and 6 are left pending.
void ContentHash::Update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (pendingLength_ > 0) {
    const std::size_t take = std::min(size, sizeof pending_ - pendingLength_);
    std::memcpy(pending_ + pendingLength_, p, take);
    pendingLength_ += take;
    p += take;
    size -= take;
    // The piece is used up here; going on would set `pendingLength_` to 0 and lose the pending
    // bytes.
    if (pendingLength_ < sizeof pending_) return;
    Stripe(pending_);
    pendingLength_ = 0;
  }
  for (; size >= 32; p += 32, size -= 32) Stripe(p);
  std::memcpy(pending_, p, size);
  pendingLength_ = size;
}

// Changes no member, so it can be asked for midway and more bytes added after it. The 0 to 31
// pending bytes go in as whole 8-byte words, then singly: 13 pending make one word and five bytes.
std::uint64_t ContentHash::Value() const {
  std::uint64_t h = RotateLeft(lanes_[0], 1) + RotateLeft(lanes_[1], 7) +
                    RotateLeft(lanes_[2], 12) + RotateLeft(lanes_[3], 18);
  for (const std::uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
  h += total_;
  std::size_t i = 0;
  for (; i + 8 <= pendingLength_; i += 8) {
    h = RotateLeft(h ^ Round(0, Little64(pending_ + i)), 27) * kPrime1 + kPrime4;
  }
  for (; i < pendingLength_; ++i) h = RotateLeft(h ^ (pending_[i] * kPrime5), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

FingerprintHash::FingerprintHash(std::uint64_t size, HashKind kind) : size_(size), kind_(kind) {
  unsigned char sizeBytes[8];
  for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<unsigned char>(size >> (8 * i));
  // The size goes in ahead of the file's bytes, so it is part of the hash too.
  Update(sizeBytes, sizeof sizeBytes);
}

void FingerprintHash::Update(const unsigned char* data, std::size_t size) {
  if (kind_ == HashKind::current) {
    xxh3_.Update(data, size);
  } else {
    blake_.Update(data, size);
  }
}

void FingerprintHash::Take(std::uint64_t offset, const unsigned char* data, std::size_t size) {
  // The parts hashed: all of a file of two MiB at most, else the first and the last MiB.
  const bool whole = size_ <= 2 * kMiB;
  // For a whole file the second part is empty, so nothing is hashed twice. For 5 MiB the parts are
  // [0, 1) and [4, 5) MiB; a 256 KiB piece at 3.875 MiB gives only its last 128 KiB.
  const std::uint64_t parts[2][2] = {{0, whole ? size_ : kMiB},
                                     {whole ? size_ : size_ - kMiB, size_}};
  for (const auto& part : parts) {
    const std::uint64_t from = std::max(part[0], offset);
    const std::uint64_t to = std::min(part[1], offset + size);
    if (from < to) Update(data + (from - offset), static_cast<std::size_t>(to - from));
  }
}

DropFingerprint FingerprintHash::Final() {
  DropFingerprint fingerprint;
  fingerprint.size = size_;
  fingerprint.kind = kind_;
  if (kind_ == HashKind::current) {
    const Xxh3HashValue xxh3 = xxh3_.Value();
    // The bytes after these stay zero, which the comparison of whole fingerprints relies on.
    std::copy(xxh3.begin(), xxh3.end(), fingerprint.hash.begin());
  } else {
    fingerprint.hash = blake_.Final();
  }
  return fingerprint;
}

IoResult FingerprintOf(File& file, DropFingerprint& fingerprint, HashKind kind) {
  std::uint64_t size = 0;
  IoResult code = file.Size(size);
  if (code != kIoOk) return code;
  FingerprintHash hash(size, kind);
  const auto take = [&](std::uint64_t at, const unsigned char* p, std::size_t n) {
    hash.Take(at, p, n);
  };
  // The same limit as in `FingerprintHash::Take`, which still picks the bytes; this only avoids
  // reading the middle.
  if (size <= 2 * kMiB) {
    code = ReadRange(file, 0, size, false, take);
  } else {
    code = ReadRange(file, 0, kMiB, false, take);
    if (code == kIoOk) code = ReadRange(file, size - kMiB, kMiB, false, take);
  }
  if (code != kIoOk) return code;
  fingerprint = hash.Final();
  return kIoOk;
}

IoResult ContentHashOf(File& file, std::uint64_t size, HashKind kind, std::uint64_t& value) {
  ContentHash first;
  StreamHash current;
  // A file that has become shorter is no error here: the hash is then of the bytes there are.
  const IoResult code =
      ReadRange(file, 0, size, true, [&](std::uint64_t, const unsigned char* p, std::size_t n) {
        if (kind == HashKind::current) {
          current.Update(p, n);
        } else {
          first.Update(p, n);
        }
      });
  if (code != kIoOk) return code;
  value = kind == HashKind::current ? current.Value() : first.Value();
  return kIoOk;
}

}  // namespace amassor
