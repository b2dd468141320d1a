// The typeahead the system console backends share: how many keys it keeps, that a character's
// UTF-8 bytes count as one key and go in whole or not at all, and Ctrl+C at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_console.h"

namespace amassor {
namespace {

Key Char(unsigned char byte) { return {KeyKind::character, byte}; }

// The keys of a text: its bytes as characters, '\r' Enter, '\b' Backspace, '\x03' Ctrl+C,
// '\x1b' an ignored key.
std::vector<Key> KeysOf(const std::string& text) {
  std::vector<Key> keys;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      keys.push_back({KeyKind::enter, 0});
    } else if (c == '\b') {
      keys.push_back({KeyKind::backspace, 0});
    } else if (c == '\x03') {
      keys.push_back({KeyKind::interrupt, 0});
    } else if (c == '\x1b') {
      keys.push_back({KeyKind::ignored, 0});
    } else {
      keys.push_back(Char(byte));
    }
  }
  return keys;
}

// What a read takes out, in the notation of KeysOf.
std::string Drain(Typeahead& typeahead) {
  std::string text;
  while (!typeahead.empty()) {
    const Key key = typeahead.Take();
    switch (key.kind) {
      case KeyKind::enter:
        text += '\r';
        break;
      case KeyKind::backspace:
        text += '\b';
        break;
      case KeyKind::interrupt:
        text += '\x03';
        break;
      default:
        text += static_cast<char>(key.byte);
        break;
    }
  }
  return text;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(Typeahead, KeepsSixtyFourKeysACharacterBeingOne) {
  struct Case {
    const char* what;
    std::string typed;
    std::string kept;
  };
  const std::string e = "\xc3\xa9";         // é, two bytes
  const std::string euro = "\xe2\x82\xac";  // €, three bytes
  const std::string clef = "\xf0\x9d\x84\x9e";
  const Case cases[] = {
      {"ASCII past the limit", std::string(70, 'k') + "\r", std::string(64, 'k')},
      {"two-byte characters", Repeat(e, 70), Repeat(e, 64)},
      {"three- and four-byte characters", Repeat(euro + clef, 40), Repeat(euro + clef, 32)},
      {"the character at the limit whole", std::string(63, 'k') + euro + euro,
       std::string(63, 'k') + euro},
      {"Enter, Backspace and Ctrl+C count", Repeat("a\r\b\x03", 20), Repeat("a\r\b\x03", 16)},
      {"ignored keys are not kept", Repeat("\x1b", 100) + "ab", "ab"},
      {"a stray continuation byte is a key", std::string(64, '\xa9') + "z",
       std::string(64, '\xa9')},
  };
  for (const Case& c : cases) {
    Typeahead typeahead;
    EXPECT_EQ(typeahead.Add(KeysOf(c.typed), false).kind, KeyKind::none) << c.what;
    EXPECT_LE(typeahead.keys(), 64u) << c.what;
    EXPECT_EQ(Drain(typeahead), c.kept) << c.what;
    EXPECT_EQ(typeahead.keys(), 0u) << c.what;
  }
}

TEST(Typeahead, ACharacterSplitOverTwoReadsIsOneKey) {
  Typeahead typeahead;
  (void)typeahead.Add(KeysOf(std::string(63, 'k') + "\xe2"), false);
  EXPECT_EQ(typeahead.keys(), 64u);
  (void)typeahead.Add(KeysOf("\x82\xac"
                             "z"),
                      false);  // the rest of the €, then one too many
  EXPECT_EQ(Drain(typeahead), std::string(63, 'k') + "\xe2\x82\xac");
  // Taken out, there is room again.
  (void)typeahead.Add(KeysOf("xy"), false);
  EXPECT_EQ(Drain(typeahead), "xy");
}

TEST(Typeahead, ACharacterDroppedLosesAllItsBytes) {
  Typeahead typeahead;
  (void)typeahead.Add(KeysOf(std::string(64, 'k') + "\xe2"), false);
  (void)typeahead.Add(KeysOf("\x82\xac"), false);
  (void)typeahead.Take();  // room for one, but not for the dropped character's tail
  (void)typeahead.Add(KeysOf("z"), false);
  EXPECT_EQ(Drain(typeahead), std::string(63, 'k') + "z");
}

TEST(Typeahead, CtrlCActsAtOnceWhileTheProgramWorks) {
  Typeahead typeahead;
  EXPECT_EQ(typeahead
                .Add(KeysOf(std::string(70, 'k') + "\x03"
                                                   "ab"),
                     true)
                .kind,
            KeyKind::interrupt);  // behind a full typeahead, still seen
  EXPECT_EQ(Drain(typeahead), std::string(64, 'k'));
  EXPECT_EQ(typeahead
                .Add(KeysOf("a\x03"
                            "b"),
                     false)
                .kind,
            KeyKind::none);  // in a read: its turn
  EXPECT_EQ(Drain(typeahead),
            "a\x03"
            "b");
}

TEST(Typeahead, PipedInputIsNotBounded) {
  Typeahead typeahead(false);
  (void)typeahead.Add(KeysOf(std::string(5000, 'k')), false);
  EXPECT_EQ(typeahead.keys(), 5000u);
  EXPECT_EQ(Drain(typeahead), std::string(5000, 'k'));
}

}  // namespace
}  // namespace amassor
