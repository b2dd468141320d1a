// The content test (content/content_kind.h).
#include "content/content_kind.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "content/little_endian.h"

namespace amassor {

namespace {

bool StartsWith(const unsigned char* p, std::size_t size, std::string_view magic) {
  return size >= magic.size() && std::memcmp(p, magic.data(), magic.size()) == 0;
}

// A NUL character among the UTF-16 units that follow the byte-order mark.
bool HasNulUnit(const unsigned char* p, std::size_t size) {
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    if (p[i] == 0 && p[i + 1] == 0) return true;
  }
  return false;
}

using namespace std::string_view_literals;

// The legacy .lzma header as libarchive's reader takes it: its properties byte, and a
// dictionary that the usual writers make (a power of two from 4 KiB to 128 MiB; or, in a
// stream of the usual properties and no size given, a whole number of MiB from 3 to 63).
bool IsLzmaHeader(const unsigned char* p, std::size_t size) {
  if (size < 14 || p[0] > (4 * 5 + 4) * 9 + 8) return false;
  const bool usual = p[0] == 0x5D || p[0] == 0x5E;
  bool unsized = true;
  for (int i = 5; i < 13; ++i) unsized = unsized && p[i] == 0xFF;
  const std::uint32_t dictionary = Le32(p + 1);
  for (std::uint32_t d = 1u << 12; d <= 1u << 27; d <<= 1) {
    if (dictionary == d) return true;
  }
  return usual && unsized && dictionary >= (3u << 20) && dictionary <= 0x03F00000 &&
         dictionary % (1u << 20) == 0;
}

// A tar header of any age, by its checksum: the sum of its 512 bytes with the checksum's own
// eight taken as blanks, in octal at offset 148. One that holds no NUL would be text.
bool IsTarHeader(const unsigned char* p, std::size_t size) {
  if (size < 512 || std::memchr(p, 0, 512) == nullptr || p[0] == 0) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : p[i];
  std::uint32_t stored = 0;
  std::size_t i = 148;
  while (i < 156 && p[i] == ' ') ++i;
  const std::size_t digitsFrom = i;
  while (i < 156 && p[i] >= '0' && p[i] <= '7') stored = stored * 8 + (p[i++] - '0');
  if (i == digitsFrom) return false;
  while (i < 156 && (p[i] == ' ' || p[i] == 0)) ++i;
  return i == 156 && stored == sum;
}

}  // namespace

const char* UnreadFormatName(const unsigned char* first, std::size_t size) {
  const unsigned char* p = first;
  if (StartsWith(p, size, "\x04\x22\x4D\x18"sv) || StartsWith(p, size, "\x02\x21\x4C\x18"sv)) {
    return "LZ4";
  }
  if (size >= 0x8006 && std::memcmp(p + 0x8001, "CD001", 5) == 0) return "ISO 9660";
  if (StartsWith(p, size, "MSCF\0\0\0\0"sv)) return "CAB";
  // An LHA header: its method "-lh5-" (or "-lz..") from the third byte.
  if (size >= 21 && p[2] == '-' && p[3] == 'l' && (p[4] == 'h' || p[4] == 'z') && p[6] == '-') {
    return "LHA";
  }
  if (StartsWith(p, size, "xar!"sv)) return "XAR";
  if (StartsWith(p, size, "070707"sv) || StartsWith(p, size, "070701"sv) ||
      StartsWith(p, size, "070702"sv) || StartsWith(p, size, "\xC7\x71"sv) ||
      StartsWith(p, size, "\x71\xC7"sv)) {
    return "cpio";
  }
  if (StartsWith(p, size, "!<arch>\n"sv)) return "ar";
  if (StartsWith(p, size, "\xED\xAB\xEE\xDB"sv)) return "RPM";
  return nullptr;
}

ContentKind SniffContent(const unsigned char* first, std::size_t size) {
  if (size > kSniffSize) size = kSniffSize;
  const unsigned char* p = first;
  // The formats by their signatures; a zip may begin with an empty archive's end record or a
  // split archive's marker.
  if (StartsWith(p, size, "PK\x03\x04"sv) || StartsWith(p, size, "PK\x05\x06"sv) ||
      StartsWith(p, size, "PK\x07\x08"sv)) {
    return ContentKind::kZip;
  }
  if (StartsWith(p, size, "7z\xBC\xAF\x27\x1C"sv)) return ContentKind::kSevenZip;
  if (StartsWith(p, size, "\x1F\x8B"sv)) return ContentKind::kGzip;
  if (StartsWith(p, size, "BZh"sv) && size >= 4 && p[3] >= '1' && p[3] <= '9') {
    return ContentKind::kBzip2;
  }
  if (StartsWith(p, size,
                 "\xFD"
                 "7zXZ\x00"sv))
    return ContentKind::kXz;
  // A zstd frame, or a skippable frame before one (as pzstd writes its frames' sizes).
  if (StartsWith(p, size, "\x28\xB5\x2F\xFD"sv)) return ContentKind::kZstd;
  if (size >= 8 && (p[0] & 0xF0) == 0x50 && p[1] == 0x2A && p[2] == 0x4D && p[3] == 0x18) {
    return ContentKind::kZstd;
  }
  if (StartsWith(p, size, "LZIP"sv) && size >= 6 && p[4] <= 1 && (p[5] & 0x1F) >= 12 &&
      (p[5] & 0x1F) <= 29) {
    return ContentKind::kLzip;
  }
  if (StartsWith(p, size, "\x1F\x9D"sv)) return ContentKind::kCompress;
  if (StartsWith(p, size, "Rar!\x1A\x07\x00"sv) || StartsWith(p, size, "Rar!\x1A\x07\x01\x00"sv)) {
    return ContentKind::kRar;
  }
  if (IsLzmaHeader(p, size)) return ContentKind::kLzma;
  if (size >= 262 && std::memcmp(p + 257, "ustar", 5) == 0) return ContentKind::kTar;
  if (IsTarHeader(p, size)) return ContentKind::kTar;
  // UTF-16 text holds no NUL character, as no other text does (UTF-32's little-endian mark
  // begins as UTF-16's).
  if (StartsWith(p, size, "\xFF\xFE"sv) || StartsWith(p, size, "\xFE\xFF"sv)) {
    if (HasNulUnit(p, size)) return ContentKind::kBinary;
    return p[0] == 0xFF ? ContentKind::kUtf16Le : ContentKind::kUtf16Be;
  }
  if (std::memchr(p, 0, size) == nullptr) return ContentKind::kPlain;
  return UnreadFormatName(p, size) != nullptr ? ContentKind::kUnread : ContentKind::kBinary;
}

}  // namespace amassor
