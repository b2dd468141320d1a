// What a dropped file is from its first bytes, and the UTF-16 conversion: its bytes, characters
// split between windows, and the faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// Gathers the windows a converter passes on, checking their slack.
class Gather final : public WindowVisitor {
 public:
  bool Visit(const ReadWindow& window) override {
    bytes.append(reinterpret_cast<const char*>(window.data), window.size);
    if (window.last) {
      for (std::size_t i = 0; i < kWindowSlack; ++i) EXPECT_EQ(window.data[window.size + i], 0);
    }
    ++windows;
    return stopAfter == 0 || windows < stopAfter;
  }
  std::string bytes;
  int windows = 0;
  int stopAfter = 0;
};

std::string Utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
  std::string out;
  auto put = [&](char16_t u) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  if (mark) put(0xFEFF);
  for (char16_t u : text) put(u);
  return out;
}

// Converts `in` in windows of `step` bytes; gives the output, or "FAULT".
std::string Convert(const std::string& in, bool bigEndian, std::size_t step) {
  Gather gather;
  Utf16Converter converter(bigEndian, gather);
  std::vector<unsigned char> window(step + kWindowSlack);
  for (std::size_t at = 0; at < in.size(); at += step) {
    const std::size_t n = std::min(step, in.size() - at);
    std::memcpy(window.data(), in.data() + at, n);
    if (!converter.Visit({window.data(), n, false})) break;
  }
  if (!converter.faulted()) converter.Finish();
  return converter.faulted() ? "FAULT" : gather.bytes;
}

TEST(Utf16ConverterTest, BothByteOrdersWhateverTheWindows) {
  const std::u16string text = u"[Event \"Caf\u00E9\"]\r\n\u265E \U0001F600 end";
  const std::string utf8 = "[Event \"Caf\xC3\xA9\"]\r\n\xE2\x99\x9E \xF0\x9F\x98\x80 end";
  for (bool bigEndian : {false, true}) {
    const std::string in = Utf16(text, bigEndian);
    for (std::size_t step : {1u, 2u, 3u, 5u, 64u, 4096u}) {
      EXPECT_EQ(Convert(in, bigEndian, step), utf8) << bigEndian << " step " << step;
    }
  }
}

TEST(Utf16ConverterTest, FaultsAndEdges) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {Utf16(u"", false), ""},
      {Utf16(std::u16string(1, char16_t{0xD800}), false), "FAULT"},         // high at the end
      {Utf16(std::u16string(1, char16_t{0xDC00}) + u"a", false), "FAULT"},  // a lone low half
      {Utf16(std::u16string{char16_t{0xD83D}, u'a'}, false), "FAULT"},      // high, then no low
      {Utf16(u"ab", false) + "x", "FAULT"},                                 // an odd byte
      {Utf16(std::u16string(1, char16_t{0}), false), std::string(1, '\0')},
      // Only the first mark is the byte-order mark; a later one is a character.
      {Utf16(std::u16string(1, char16_t{0xFEFF}), false), "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.in, false, 3), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf16ConverterTest, LongTextGoesOutInWindowsWithTheNextBytesAsSlack) {
  std::u16string text;
  for (int i = 0; i < 200000; ++i) text += static_cast<char16_t>(0x400 + i % 200);  // 2 bytes each
  const std::string in = Utf16(text, false);
  // Each window's slack must be the bytes that follow it.
  class SlackCheck final : public WindowVisitor {
   public:
    bool Visit(const ReadWindow& window) override {
      if (!pending.empty()) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.data), pending.size()), pending);
      }
      bytes.append(reinterpret_cast<const char*>(window.data), window.size);
      pending.assign(reinterpret_cast<const char*>(window.data) + window.size, kWindowSlack);
      ++windows;
      return true;
    }
    std::string bytes, pending;
    int windows = 0;
  } check;
  Utf16Converter converter(false, check);
  std::vector<unsigned char> window(in.size() + kWindowSlack);
  std::memcpy(window.data(), in.data(), in.size());
  ASSERT_TRUE(converter.Visit({window.data(), in.size(), true}));
  ASSERT_TRUE(converter.Finish());
  EXPECT_GT(check.windows, 1);
  EXPECT_EQ(check.bytes.size(), text.size() * 2);
}

TEST(Utf16ConverterTest, AVisitorThatStopsEndsTheConversionWithoutAFault) {
  std::u16string text(300000, u'a');
  const std::string in = Utf16(text, true);
  Gather gather;
  gather.stopAfter = 1;
  Utf16Converter converter(true, gather);
  std::vector<unsigned char> window(in.size() + kWindowSlack);
  std::memcpy(window.data(), in.data(), in.size());
  EXPECT_FALSE(converter.Visit({window.data(), in.size(), true}));
  EXPECT_FALSE(converter.Finish());
  EXPECT_FALSE(converter.faulted());
  EXPECT_EQ(gather.windows, 1);
}

}  // namespace
}  // namespace amassor
