// What a dropped file holds, told from its first bytes (never from its name).
#pragma once

#include <cstddef>

namespace amassor {

// How many of the first bytes the content test looks at (a NUL among them: a binary).
inline constexpr std::size_t kSniffSize = 64 * 1024;

enum class ContentKind {
  kPlain,    // text: copied as it stands
  kUtf16Le,  // text with a UTF-16 byte-order mark
  kUtf16Be,
  kZip,
  kSevenZip,
  kTar,   // an uncompressed tar archive
  kGzip,  // a compressed stream: a tar archive or one file inside
  kBzip2,
  kXz,
  kLzma,
  kZstd,
  kLzip,
  kCompress,  // the Unix compress program's .Z
  kRar,       // RAR 4 or RAR 5
  kUnread,    // a binary in a format recognised but not read (UnreadFormatName names it)
  kBinary,    // anything else with a NUL among the first kSniffSize bytes
};

// The kind of content whose first bytes (at most kSniffSize; all of it when shorter) are these.
ContentKind SniffContent(const unsigned char* first, std::size_t size);

// The name of the format of a binary that is recognised by its signature but not read (LZ4,
// ISO 9660, CAB, LHA, XAR, cpio, ar, RPM), as a refusal shows it; nullptr for any other.
const char* UnreadFormatName(const unsigned char* first, std::size_t size);

inline bool IsText(ContentKind kind) {
  return kind == ContentKind::kPlain || kind == ContentKind::kUtf16Le ||
         kind == ContentKind::kUtf16Be;
}
inline bool IsArchive(ContentKind kind) {
  return !IsText(kind) && kind != ContentKind::kBinary && kind != ContentKind::kUnread;
}
// An archive read as a stream through a compression filter (or a tar), not by an index.
inline bool IsStreamKind(ContentKind kind) {
  return IsArchive(kind) && kind != ContentKind::kZip && kind != ContentKind::kSevenZip &&
         kind != ContentKind::kRar;
}

}  // namespace amassor
