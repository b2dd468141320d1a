// The UTF-8 scanner: which byte sequences are characters (overlong forms, surrogates, code
// points above U+10FFFF and cut sequences are not), and how texts are split into what a screen
// shows and what it must not see as a control.
#include "common/text_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace amassor {
namespace {

TEST(Utf8, SequencesAndTheirCodePoints) {
  const struct {
    const char* what;
    const char* bytes;
    std::size_t length;  // 0: no valid sequence starts here
    char32_t codePoint;
  } cases[] = {
      {"ASCII is no sequence", "A", 0, 0},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"the smallest of two", "\xC2\x80", 2, 0x80},
      {"three bytes", "\xE2\x94\x80", 3, 0x2500},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"overlong two (C0)", "\xC0\x80", 0, 0},
      {"overlong two (C1)", "\xC1\xBF", 0, 0},
      {"overlong three", "\xE0\x80\x80", 0, 0},
      {"overlong three, highest", "\xE0\x9F\xBF", 0, 0},
      {"the smallest of three", "\xE0\xA0\x80", 3, 0x800},
      {"overlong four", "\xF0\x80\x80\x80", 0, 0},
      {"overlong four, highest", "\xF0\x8F\xBF\xBF", 0, 0},
      {"the smallest of four", "\xF0\x90\x80\x80", 4, 0x10000},
      {"before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"first surrogate", "\xED\xA0\x80", 0, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 0},
      {"after the surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"the highest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"a lead byte past F4", "\xF5\x80\x80\x80", 0, 0},
      {"FF", "\xFF\x80", 0, 0},
      {"a stray continuation byte", "\x80\x80", 0, 0},
      {"cut after one of two", "\xC3", 0, 0},
      {"cut after two of three", "\xE2\x94", 0, 0},
      {"cut after three of four", "\xF0\x9F\x98", 0, 0},
      {"a continuation replaced", "\xE2\x41\x80", 0, 0},
      {"a lead byte for a continuation", "\xE2\x94\xC3\xA9", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(Utf8SequenceAt(c.bytes, 0, cp), c.length) << c.what;
    if (c.length > 0) {
      EXPECT_EQ(cp, c.codePoint) << c.what;
      EXPECT_EQ(static_cast<std::size_t>(Utf8Length(static_cast<unsigned char>(c.bytes[0]))),
                c.length)
          << c.what;
    }
  }
  // A sequence is judged where it starts, and only as far as the text goes.
  char32_t cp = 0;
  EXPECT_EQ(Utf8SequenceAt("x\xC3\xA9", 1, cp), 2u);
  EXPECT_EQ(Utf8SequenceAt(std::string_view("\xC3\xA9", 1), 0, cp), 0u);
}

TEST(TextScan, OwnTextsLoseTheirControlsAndOutsideTextShowsThemAsQuestionMarks) {
  const struct {
    const char* in;
    const char* own;      // WithoutControls
    const char* outside;  // NameAsShown
  } cases[] = {
      {"plain text", "plain text", "plain text"},
      {"tab\there\r\nnext", "tabherenext", "tab?here??next"},
      {"esc\x1b[31mred\x7f", "esc[31mred", "esc?[31mred?"},
      {"c1 \xc2\x85\xc2\x9b!", "c1 !", "c1 ?" "?!"},  // NEL and CSI as UTF-8: one cell each
      {"stray \x85\x9b!", "stray !", "stray ?" "?!"},  // raw C1 bytes in no sequence
      {"caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80"},
      {"latin \xe9t\xe9", "latin \xe9t\xe9", "latin \xe9t\xe9"},  // stray 0xA0..0xFF stay
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      // A surrogate's bytes are no character: each stands alone (0xA0..0xFF shown, 0x80 not).
      {"surrogate \xed\xa0\x80.", "surrogate \xed\xa0.", "surrogate \xed\xa0?."},
      {"cut \xe2\x94", "cut \xe2", "cut \xe2?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutControls(c.in), c.own) << c.in;
    EXPECT_EQ(NameAsShown(c.in), c.outside) << c.in;
  }
}

}  // namespace
}  // namespace amassor
