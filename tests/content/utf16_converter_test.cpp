// The UTF-16 conversion: its bytes, characters split between windows, and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "content/utf16_converter.h"

namespace amassor {
namespace {

// Gathers the windows a converter passes on, checking their slack.
class Gather final : public WindowVisitor {
 public:
  bool Visit(const ReadWindow& window) override {
    bytes.append(reinterpret_cast<const char*>(window.data), window.size);
    // Only the last window has to end in zeros. The slack of earlier windows holds text, which
    // SlackCheck below compares.
    if (window.last) {
      for (std::size_t i = 0; i < kWindowSlack; ++i) EXPECT_EQ(window.data[window.size + i], 0);
    }
    ++windows;
    // Zero means no limit. With stopAfter = 1 the first window raises the count to 1, 1 < 1 is
    // false, and the converter is told to stop at once.
    return stopAfter == 0 || windows < stopAfter;
  }
  std::string bytes;
  int windows = 0;
  int stopAfter = 0;
};

std::string Utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
  std::string out;
  // Shifting instead of copying memory keeps the result independent of the host's byte order:
  // U+265E gives 26 5E big-endian and 5E 26 little-endian.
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
  // The buffer is reused, so after a short last piece the bytes past n are left over from the
  // piece before. The output is right only if the converter goes by the size.
  std::vector<unsigned char> window(step + kWindowSlack);
  for (std::size_t at = 0; at < in.size(); at += step) {
    const std::size_t n = std::min(step, in.size() - at);
    std::memcpy(window.data(), in.data() + at, n);
    // The last flag stays false even for the final piece, so only Finish() tells the converter
    // that the input has ended.
    if (!converter.Visit({window.data(), n, false})) break;
  }
  // Finish() can itself find a fault, such as a high half or an odd byte still waiting for the
  // rest, so faulted() is asked again afterwards.
  if (!converter.faulted()) converter.Finish();
  return converter.faulted() ? "FAULT" : gather.bytes;
}

TEST(Utf16ConverterTest, BothByteOrdersWhateverTheWindows) {
  // The characters take 1, 2, 3 and 4 bytes in UTF-8. U+1F600 is the pair D83D DE00, which a step
  // of 2 splits between its halves, while odd steps also split single units.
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
    // A step of 3 cuts through two-byte units. PrintToString keeps NULs and other raw bytes
    // readable in the message.
    EXPECT_EQ(Convert(c.in, false, 3), c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf16ConverterTest, LongTextGoesOutInWindowsWithTheNextBytesAsSlack) {
  std::u16string text;
  // The values run from 0x400 to 0x4C7, all within UTF-8's two-byte range, so 400000 bytes must
  // come out.
  for (int i = 0; i < 200000; ++i) text += static_cast<char16_t>(0x400 + i % 200);  // 2 bytes each
  const std::string in = Utf16(text, false);
  // Each window's slack must be the bytes that follow it.
  class SlackCheck final : public WindowVisitor {
   public:
    bool Visit(const ReadWindow& window) override {
      // Nothing is pending before the first window.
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
  // One window went in, so the cuts are the converter's own.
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
  // This tells a visitor's stop from bad text.
  EXPECT_FALSE(converter.faulted());
  EXPECT_EQ(gather.windows, 1);
}

}  // namespace
}  // namespace amassor
