// Terminal key decoding and the stream rules of piped input, as tables: bytes in (split into
// the chunks a read might deliver), keys out.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace amassor {
namespace {

// Keys as text: a character as its byte, <E> Enter, <B> Backspace, <C> Ctrl+C, <I> ignored.
std::string Render(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& key : keys) {
    switch (key.kind) {
      case KeyKind::character:
        // The cast keeps the bits, so the two keys of a UTF-8 character join up again as the same
        // two bytes.
        out += static_cast<char>(key.byte);
        break;
      case KeyKind::enter:
        out += "<E>";
        break;
      case KeyKind::backspace:
        out += "<B>";
        break;
      case KeyKind::interrupt:
        out += "<C>";
        break;
      case KeyKind::ignored:
        out += "<I>";
        break;
      case KeyKind::none:
        // No expected text here contains this or the closed mark, so a decoder that delivered
        // either kind would show up as a mismatch.
        out += "<none>";
        break;
      case KeyKind::closed:
        out += "<closed>";
        break;
    }
  }
  return out;
}

// A chunk "" stands for the timeout after which a waiting Escape is taken alone.
struct DecoderCase {
  // Also becomes the test's name, so it must be unique and hold only letters, digits and spaces.
  const char* name;
  // Each chunk is one Feed call, which lets a case split a sequence at any byte.
  std::vector<std::string> chunks;
  // The expected keys in Render's notation.
  std::string keys;
};

// A whole sequence comes out as one <I>, and what follows it is decoded afresh: Escape [ 1 5 ~ x
// gives <I>x. A line feed is dropped only directly after a carriage return, so CR CR LF gives two
// Enters and CR x LF gives Enter, x, Enter.
const DecoderCase kDecoderCases[] = {
    {"characters", {"ab ~"}, "ab ~"},
    {"utf8 bytes each a character", {"\xc3\xa9"}, "\xc3\xa9"},
    {"high bytes are characters", {"\x9b\xff"}, "\x9b\xff"},
    {"cr", {"\r"}, "<E>"},
    {"lf", {"\n"}, "<E>"},
    {"cr lf once", {"\r\n"}, "<E>"},
    {"cr lf split over reads", {"\r", "\n"}, "<E>"},
    {"lf cr twice", {"\n\r"}, "<E><E>"},
    {"cr cr lf twice", {"\r\r\n"}, "<E><E>"},
    {"lf lf twice", {"\n\n"}, "<E><E>"},
    {"cr x lf twice", {"\rx\n"}, "<E>x<E>"},
    {"del and bs", {"\x7f\x08"}, "<B><B>"},
    {"ctrl c", {"\x03"}, "<C>"},
    {"other controls", {std::string("\x01\x09\x1a\x00", 4)}, "<I><I><I><I>"},
    {"cursor key", {"\x1b[A"}, "<I>"},
    {"modified cursor key", {"\x1b[1;5C"}, "<I>"},
    {"function key", {"\x1b[15~x"}, "<I>x"},
    {"sequence split over reads", {"\x1b", "[", "1;2", "B", "y"}, "<I>y"},
    {"ss3 key", {"\x1bOP"}, "<I>"},
    {"osc ended by bel", {"\x1b]0;evil\x07z"}, "<I>z"},
    {"osc ended by st", {"\x1b]0;evil\x1b\\z"}, "<I>z"},
    {"dcs string", {"\x1bPq#0;1\x1b\\"}, "<I>"},
    {"alt and letter", {"\x1bx"}, "<I>"},
    {"alt and backspace", {"\x1b\x7f"}, "<I>"},
    {"alt and utf8 character whole", {"\x1b\xc3\xa9k"}, "<I>k"},
    {"lone escape after timeout", {"\x1b", "", "a"}, "<I>a"},
    {"unfinished csi after timeout", {"\x1b[", "", "A"}, "<I>A"},
    {"escape escape sequence", {"\x1b\x1b[A"}, "<I><I>"},
    // Enter and Ctrl+C are never swallowed by a sequence.
    {"ctrl c inside csi", {"\x1b[12\x03"}, "<I><C>"},
    {"enter inside csi", {"\x1b[1\r"}, "<I><E>"},
    {"ctrl c after escape", {"\x1b\x03"}, "<I><C>"},
    {"enter after ss3", {"\x1bO\r"}, "<I><E>"},
    {"enter inside an endless string", {"\x1b]typed text\r"}, "<I><E>"},
    {"ctrl c inside a string", {"\x1b]", "abc", "\x03"}, "<I><C>"},
    {"del inside csi is backspace", {"\x1b[\x7f"}, "<I><B>"},
    {"character breaks csi", {"\x1b[\xc3"}, "<I>\xc3"},
    {"escape inside string starts anew", {"\x1b]x\x1b[A"}, "<I><I>"},
};

class KeyDecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoderTable, Keys) {
  // One decoder serves all chunks of a case, because an open sequence or a carriage return must be
  // remembered from one read to the next.
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& chunk : GetParam().chunks) {
    if (chunk.empty()) {
      decoder.FlushLoneEscape(keys);
    } else {
      decoder.Feed(chunk, keys);
    }
  }
  EXPECT_EQ(Render(keys), GetParam().keys);
  // Holds for each row, so a new row must finish its sequence or end with an empty chunk.
  EXPECT_FALSE(decoder.pending());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyDecoderTable, ::testing::ValuesIn(kDecoderCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& test) {
                           std::string name;
                           for (const char* c = test.param.name; *c != '\0'; ++c) {
                             // GoogleTest does not accept spaces in parameterized test names: "cr
                             // lf once" becomes "cr_lf_once".
                             name += (*c == ' ') ? '_' : *c;
                           }
                           return name;
                         });

TEST(KeyDecoder, PendingOnlyWhileASequenceIsOpen) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  EXPECT_FALSE(decoder.pending());
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(decoder.pending());
  // The bracket and the digit leave the sequence open; the ~ fed below ends it.
  decoder.Feed("[2", keys);
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(keys.empty());  // nothing is given before the sequence ends
  decoder.Feed("~", keys);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(Render(keys), "<I>");
  decoder.FlushLoneEscape(keys);  // nothing waits: no key
  EXPECT_EQ(Render(keys), "<I>");
}

// The window kit's box closes on a lone Escape only: the flush says which it was.
TEST(KeyDecoder, TheFlushTellsALoneEscapeFromAnUnfinishedSequence) {
  // Two Escapes count as lone because the first is given as an ignored key when the second
  // arrives, which then waits by itself. With no bytes, or after a plain letter, nothing waits and
  // the flush returns false.
  const struct {
    const char* bytes;
    bool lone;
  } cases[] = {{"", false}, {"\x1b", true}, {"\x1b\x1b", true}, {"\x1b[", false},
               {"\x1b[1;5", false}, {"\x1bO", false}, {"\x1b]title", false}, {"a", false}};
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.Feed(c.bytes, keys);
    EXPECT_EQ(decoder.FlushLoneEscape(keys), c.lone) << Render(keys);
    // Whatever the flush returned, it must leave no sequence open.
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(KeyDecoder, CharacterBytesCarryTheirValue) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  // Both ends of printable ASCII, then both ends of the high bytes.
  decoder.Feed(std::string("\x20\x7e\x80\xff", 4), keys);
  // Stops the test here on a wrong count, since the lines below index four keys.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].byte, 0x20);
  EXPECT_EQ(keys[1].byte, 0x7e);
  EXPECT_EQ(keys[2].byte, 0x80);
  // Fails if the byte is ever widened as a signed char, which would make it -1.
  EXPECT_EQ(keys[3].byte, 0xff);
}

struct StreamCase {
  // Read up to its ending zero, so a zero byte cannot be part of a case.
  const char* bytes;
  std::string keys;
};

TEST(StreamKeyDecoder, LineEndsControlsAndNoSequences) {
  const StreamCase cases[] = {
      {"a\r\nb\rc\nd", "a<E>b<E>c<E>d"},
      {"\r\r\n\n", "<E><E><E>"},
      {"\n\r", "<E><E>"},
      {"x\x08y\x7f", "x<B>y<B>"},
      {"\x03", "<C>"},
      {"\x1b[A", "<I>[A"},  // piped input has no key sequences: the Escape alone is ignored
      {"\x01\x1a\t", "<I><I><I>"},
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const StreamCase& c : cases) {
    StreamKeyDecoder decoder;
    std::vector<Key> keys;
    for (const char* p = c.bytes; *p != '\0'; ++p) {
      // The cast keeps bytes such as 0xc3 from turning negative where char is signed.
      const Key key = decoder.Decode(static_cast<unsigned char>(*p));
      // Decode returns one key for each byte, and none stands for a byte that yields no key. In CR
      // CR LF LF the first line feed belongs to the second carriage return and gives none, so four
      // bytes make three Enters.
      if (key.kind != KeyKind::none) keys.push_back(key);
    }
    EXPECT_EQ(Render(keys), c.keys) << "bytes: " << ::testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace amassor
