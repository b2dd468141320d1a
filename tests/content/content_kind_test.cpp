// What a dropped file is from its first bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/content_kind.h"

namespace amassor {
namespace {

ContentKind Sniff(const std::string& bytes) {
  return SniffContent(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(SniffContentTest, KindsByTheirFirstBytes) {
  std::string tar(512, '\0');
  std::memcpy(tar.data(), "games.pgn", 9);
  std::memcpy(tar.data() + 257,
              "ustar\0"
              "00",
              8);
  // A tar header of before "ustar": only its checksum tells it (here the sum of its bytes with
  // the checksum's eight as blanks).
  std::string v7(512, '\0');
  std::memcpy(v7.data(), "games.pgn", 9);
  std::memcpy(v7.data() + 100, "0000644", 7);
  std::memcpy(v7.data() + 148, "        ", 8);
  unsigned sum = 0;
  for (const char c : v7) sum += static_cast<unsigned char>(c);
  const std::string octal = [sum] {
    std::string o;
    for (unsigned v = sum; v > 0; v /= 8) o.insert(o.begin(), static_cast<char>('0' + v % 8));
    return std::string(6 - o.size(), '0') + o;
  }();
  std::memcpy(v7.data() + 148, octal.data(), 6);
  v7[154] = '\0';
  std::string v7Wrong = v7;
  v7Wrong[0] = 'h';
  // A block of text: no NUL, no tar whatever its bytes add up to.
  std::string block(600, 'x');
  // An ISO 9660 image: its first volume descriptor at 32 KiB.
  std::string iso(0x8800, '\0');
  std::memcpy(iso.data() + 0x8000,
              "\x01"
              "CD001\x01",
              7);
  // The legacy .lzma header: properties, dictionary, the size (all ones: not given).
  const auto lzma = [](unsigned char props, std::uint32_t dictionary, bool sized) {
    std::string h(1, static_cast<char>(props));
    for (int i = 0; i < 4; ++i) h += static_cast<char>((dictionary >> (8 * i)) & 0xFF);
    h += sized ? std::string("\x10\0\0\0\0\0\0\0", 8) : std::string(8, '\xFF');
    return h + std::string("\0\x21", 2);
  };
  std::string nulLate(kSniffSize + 10, 'a');
  nulLate[kSniffSize] = '\0';  // past the bytes looked at
  std::string nulInside(kSniffSize, 'a');
  nulInside[kSniffSize - 1] = '\0';
  const struct {
    std::string bytes;
    ContentKind kind;
  } cases[] = {
      {"[Event \"x\"]\r\n", ContentKind::kPlain},
      {"", ContentKind::kPlain},
      {"\xEF\xBB\xBF[Event", ContentKind::kPlain},
      {std::string("PK\x03\x04\x14\0", 6), ContentKind::kZip},
      {std::string("PK\x05\x06\0\0", 6), ContentKind::kZip},
      {"PK\x03", ContentKind::kPlain},  // too short for the signature
      {std::string("7z\xBC\xAF\x27\x1C\0\x04", 8), ContentKind::kSevenZip},
      {std::string("\x1F\x8B\x08\0", 4), ContentKind::kGzip},
      {"BZh91AY&SY", ContentKind::kBzip2},
      {"BZhx", ContentKind::kPlain},
      {std::string("\xFD"
                   "7zXZ\0\0\x04",
                   8),
       ContentKind::kXz},
      {std::string("\x28\xB5\x2F\xFD\x24\0", 6), ContentKind::kZstd},
      // A skippable frame first (any of its sixteen magic numbers).
      {std::string("\x50\x2A\x4D\x18\x04\0\0\0", 8), ContentKind::kZstd},
      {std::string("\x5F\x2A\x4D\x18\0\0\0\0", 8), ContentKind::kZstd},
      {std::string("\x60\x2A\x4D\x18\0\0\0\0", 8), ContentKind::kBinary},
      {std::string("\x5D\0\0\x80\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 14), ContentKind::kLzma},
      // Every .lzma header libarchive's reader takes, and none it does not.
      {lzma(0x5E, 1u << 20, false), ContentKind::kLzma},      // xz's -e
      {lzma(0x00, 1u << 12, true), ContentKind::kLzma},       // other properties, a size given
      {lzma(224, 1u << 27, true), ContentKind::kLzma},        // the largest
      {lzma(0x5D, 3u << 20, false), ContentKind::kLzma},      // a whole number of MiB
      {lzma(0x5D, 3u << 20, true), ContentKind::kBinary},     // ... only with no size given
      {lzma(0x5D, 192u << 20, false), ContentKind::kBinary},  // over libarchive's largest
      {lzma(225, 1u << 20, false), ContentKind::kBinary},     // no such properties
      {std::string("LZIP\x01\x0C\0", 7), ContentKind::kLzip},
      {std::string("LZIP\x02\x0C\0", 7), ContentKind::kBinary},  // no such version
      {std::string("\x1F\x9D\x90[\0", 5), ContentKind::kCompress},
      {std::string("Rar!\x1A\x07\0\xCF\x90\x73\0\0", 12), ContentKind::kRar},
      {std::string("Rar!\x1A\x07\x01\0\x33\x92\xB5\xE5", 12), ContentKind::kRar},
      {tar, ContentKind::kTar},
      {v7, ContentKind::kTar},
      {v7Wrong, ContentKind::kBinary},
      {block, ContentKind::kPlain},
      // Formats known by their signatures, not read.
      {std::string("\x04\x22\x4D\x18\x64\x40\xA7\0", 8), ContentKind::kUnread},
      {iso, ContentKind::kUnread},
      {std::string("MSCF\0\0\0\0\x40\0", 10), ContentKind::kUnread},
      {std::string("\x20\x00-lh5-\x10\0\0\0\x20\0\0\0\0\0\0\0\x20\x01", 22), ContentKind::kUnread},
      {std::string("xar!\0\x1C\0\x01", 8), ContentKind::kUnread},
      {std::string("070701000000\0", 13), ContentKind::kUnread},
      {std::string("!<arch>\ngames.pgn/\0", 20), ContentKind::kUnread},
      {std::string("\xED\xAB\xEE\xDB\x03\0\0\0", 8), ContentKind::kUnread},
      // ... unless they hold no NUL: text that begins so stays text.
      {"!<arch>\ngames.pgn/     0  0  0  644  10  `\n", ContentKind::kPlain},
      {"070701 is a number", ContentKind::kPlain},
      {std::string("\xFF\xFE[\0E\0", 6), ContentKind::kUtf16Le},
      {std::string("\xFE\xFF\0[\0E", 6), ContentKind::kUtf16Be},
      // A NUL character counts as in any text: UTF-32's marks begin as UTF-16's do.
      {std::string("\xFF\xFE\0\0[\0\0\0", 8), ContentKind::kBinary},
      {std::string("\xFF\xFE[\0\0\0E\0", 8), ContentKind::kBinary},
      {std::string("\xFE\xFF\0[\0\0", 6), ContentKind::kBinary},
      {std::string("\xFF\xFE[\0\0", 5), ContentKind::kUtf16Le},  // an odd last byte
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), ContentKind::kBinary},
      {nulInside, ContentKind::kBinary},
      {nulLate, ContentKind::kPlain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sniff(c.bytes), c.kind) << testing::PrintToString(c.bytes.substr(0, 16));
  }
}

}  // namespace
}  // namespace amassor
