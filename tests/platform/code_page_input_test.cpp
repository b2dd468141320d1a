// Input read in a code page: each line is UTF-8 when the whole line is valid UTF-8, else the
// code page's from its first byte to its last; with a made-up code page for the rules, and with
// the real code pages 850, 866, 932 and 1252 (the system's on Windows, iconv's elsewhere).
#include "platform/code_page_input.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/code_pages.h"

namespace amassor {
namespace {

// A code page for the rules: each byte 0x80 and up is "<XX>", and 0x81 leads a pair.
std::string Decode(std::string_view bytes) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += std::string("<") + kHex[b >> 4] + kHex[b & 15] + ">";
  }
  return out;
}
bool Lead(unsigned char b) { return b == 0x81; }

TEST(CodePageInput, EachLineIsUtf8WholeOrTheCodePagesWhole) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"\xDC"
       "bung.pgn\r\n",
       "<DC>bung.pgn\r\n"},
      {"\xC3\x9C"
       "bung.pgn\r\n",
       "\xC3\x9C"
       "bung.pgn\r\n"},  // UTF-8 stays
      {"a\xE9\xE9z\n", "a<E9><E9>z\n"},
      {"\xC0\xAF\xED\xA0\x80\n", "<C0><AF><ED><A0><80>\n"},  // overlong, surrogate
      {"\x81\x40x\n", "<81><40>x\n"},                        // a two-byte character
      {"x\x81\n", "x<81>\n"},                                // a lead byte that ends its line
      // One byte that is no UTF-8 makes the whole line the code page's, valid runs included.
      {"\xE2\x82\xAC\x80\n", "<E2><82><AC><80>\n"},
      {"\xC3\xA8\xB0\r", "<C3><A8><B0>\r"},
      // Each line is judged apart, whichever line end closes it (byte 3 is Ctrl+C).
      {"\xE2\x82\xAC\n\x80\r\n\xC3\xA9\r\xE9\x03\xC3\xA9\x03",
       "\xE2\x82\xAC\n<80>\r\n\xC3\xA9\r<E9>\x03\xC3\xA9\x03"},
      {"plain\r\n", "plain\r\n"},
  };
  for (const Case& c : cases) {
    CodePageInput input;
    EXPECT_EQ(input.Take(c.bytes, Decode, Lead), c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(input.Finish(Decode, Lead), "");
    // Read a byte at a time, a line comes out whole at its end.
    CodePageInput bytewise;
    std::string text;
    for (const char b : c.bytes) text += bytewise.Take(std::string_view(&b, 1), Decode, Lead);
    EXPECT_EQ(text, c.text) << ::testing::PrintToString(c.bytes);
  }
  // A line waits for its end; one the input's end leaves open is given by Finish.
  CodePageInput input;
  EXPECT_EQ(input.Take("x\xE2\x82", Decode, Lead), "");
  EXPECT_EQ(input.Take("\xAC!\ny\xE9", Decode, Lead), "x\xE2\x82\xAC!\n");
  EXPECT_EQ(input.Take("z", Decode, Lead), "");
  EXPECT_EQ(input.Finish(Decode, Lead), "y<E9>z");
  EXPECT_EQ(input.Finish(Decode, Lead), "");
  EXPECT_EQ(input.Take("\xC3\xA9", Decode, Lead), "");
  EXPECT_EQ(input.Finish(Decode, Lead), "\xC3\xA9");
}

struct Word {
  const char* bytes;  // in the code page
  const char* text;   // UTF-8
};
struct CodePageWords {
  unsigned number;
  std::vector<Word> words;
};

// Names and ordinary words as a console in that code page sends them.
const CodePageWords kCodePages[] = {
    {850,
     {
         {"\x9A"
          "bung.pgn",
          "\xC3\x9C"
          "bung.pgn"},
         {"Gr\x94\xE1"
          "e",
          "Gr\xC3\xB6\xC3\x9F"
          "e"},
         {"Er\x94"
          "ffnung",
          "Er\xC3\xB6"
          "ffnung"},
         {"K\x94nigsgambit", "K\xC3\xB6nigsgambit"},
         {"L\x84ufer", "L\xC3\xA4ufer"},
         {"T\x81rme", "T\xC3\xBCrme"},
         {"D\x84nisch", "D\xC3\xA4nisch"},
         {"\x90"
          "checs",
          "\xC3\x89"
          "checs"},
         {"Partie gagn\x82"
          "e",
          "Partie gagn\xC3\xA9"
          "e"},
         {"Ni\xA4o", "Ni\xC3\xB1o"},
         {"Ruy L\xA2pez", "Ruy L\xC3\xB3pez"},
         {"Spa\xE1", "Spa\xC3\x9F"},
     }},
    {866,
     {
         // "Шахматы.pgn": "ахм" is "\xA0\xE5\xAC", and "\xE5\xAC\xA0" would pass for UTF-8.
         {"\x98\xA0\xE5\xAC\xA0\xE2\xEB.pgn",
          "\xD0\xA8\xD0\xB0\xD1\x85\xD0\xBC\xD0\xB0\xD1\x82\xD1\x8B.pgn"},
         {"\x94\xA5\xE0\xA7\xEC", "\xD0\xA4\xD0\xB5\xD1\x80\xD0\xB7\xD1\x8C"},
         {"\x8B\xA0\xA4\xEC\xEF", "\xD0\x9B\xD0\xB0\xD0\xB4\xD1\x8C\xD1\x8F"},
         {"\x91\xAB\xAE\xAD", "\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xBD"},
         {"\x8A\xAE\xAD\xEC", "\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x8C"},
         {"\x8F\xA5\xE8\xAA\xA0", "\xD0\x9F\xD0\xB5\xD1\x88\xD0\xBA\xD0\xB0"},
         {"\x8A\xAE\xE0\xAE\xAB\xEC", "\xD0\x9A\xD0\xBE\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
         {"\x83\xA0\xAC\xA1\xA8\xE2", "\xD0\x93\xD0\xB0\xD0\xBC\xD0\xB1\xD0\xB8\xD1\x82"},
         {"\x9D\xAD\xA4\xE8\xAF\xA8\xAB\xEC",
          "\xD0\xAD\xD0\xBD\xD0\xB4\xD1\x88\xD0\xBF\xD0\xB8\xD0\xBB\xD1\x8C"},
         {"\x84\xA5\xA1\xEE\xE2", "\xD0\x94\xD0\xB5\xD0\xB1\xD1\x8E\xD1\x82"},
         {"\x92\xE3\xE0\xAD\xA8\xE0", "\xD0\xA2\xD1\x83\xD1\x80\xD0\xBD\xD0\xB8\xD1\x80"},
         {"\x8F\xA0\xE0\xE2\xA8\xEF", "\xD0\x9F\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD1\x8F"},
     }},
    {932,
     {
         // Half-width katakana: "ﾃｨ" is "\xC3\xA8", which would pass for UTF-8 "è".
         {"\xC1\xAA\xBD.pgn", "\xEF\xBE\x81\xEF\xBD\xAA\xEF\xBD\xBD.pgn"},
         {"\xC3\xA8\xB0\xD1.pgn", "\xEF\xBE\x83\xEF\xBD\xA8\xEF\xBD\xB0\xEF\xBE\x91.pgn"},
         {"\x8F\xAB\x8A\xFB", "\xE5\xB0\x86\xE6\xA3\x8B"},
         {"\x88\xCD\x8C\xE9", "\xE5\x9B\xB2\xE7\xA2\x81"},
         {"\x83`\x83"
          "F\x83X",
          "\xE3\x83\x81\xE3\x82\xA7\xE3\x82\xB9"},
         {"\x8A\xFB\x95\x88", "\xE6\xA3\x8B\xE8\xAD\x9C"},
         {"\x91\xCE\x8B\xC7", "\xE5\xAF\xBE\xE5\xB1\x80"},
         {"\x91\xE5\x89\xEF", "\xE5\xA4\xA7\xE4\xBC\x9A"},
         {"\x96\xBC\x90l\x90\xED", "\xE5\x90\x8D\xE4\xBA\xBA\xE6\x88\xA6"},
         // A second byte may be a backslash: it belongs to its character.
         {"\x83\x5C\x83t\x83g", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"},
         {"\x95\x5C", "\xE8\xA1\xA8"},
         {"\x8Bl\x82\xDF\x8F\xAB\x8A\xFB", "\xE8\xA9\xB0\xE3\x82\x81\xE5\xB0\x86\xE6\xA3\x8B"},
     }},
    {1252,
     {
         // A capital accented letter and a dash, a quote or ©: "\xC9\x96" would pass for UTF-8.
         {"JOS\xC9\x96MAR\xCD"
          "A.pgn",
          "JOS\xC3\x89\xE2\x80\x93MAR\xC3\x8D"
          "A.pgn"},
         {"\xD6\xA9 M\xFCller.pgn", "\xC3\x96\xC2\xA9 M\xC3\xBCller.pgn"},
         {"L\x92\xC9"
          "CHIQUIER",
          "L\xE2\x80\x99\xC3\x89"
          "CHIQUIER"},
         {"Caf\xE9", "Caf\xC3\xA9"},
         {"\xC6r\xF8", "\xC3\x86r\xC3\xB8"},
         {"Ni\xF1o", "Ni\xC3\xB1o"},
         {"Fa\xE7"
          "ade",
          "Fa\xC3\xA7"
          "ade"},
         {"Cr\xE8me", "Cr\xC3\xA8me"},
         {"\xDC"
          "ber",
          "\xC3\x9C"
          "ber"},
         {"D\xE9j\xE0 vu", "D\xC3\xA9j\xC3\xA0 vu"},
         {"\xC9T\xC9\x92"
          "24",
          "\xC3\x89T\xC3\x89\xE2\x80\x99"
          "24"},
         {"M\xFCller", "M\xC3\xBCller"},
     }},
};

TEST(CodePageInput, NamesAndWordsOfRealCodePagesAreReadWhole) {
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (const CodePageWords& page : kCodePages) {
    testing::CodePage codePage;
    ASSERT_TRUE(testing::OpenCodePage(page.number, codePage)) << page.number;
    // Each word alone, and all of them in one input with UTF-8 lines between them, read in
    // pieces of 5 bytes (a line and a character cut anywhere).
    std::string stream;
    std::string expected;
    int k = 0;
    for (const Word& word : page.words) {
      const std::string end = ends[k++ % 3];
      CodePageInput input;
      EXPECT_EQ(input.Take(std::string(word.bytes) + end, codePage.decode, codePage.leadByte),
                word.text + end)
          << "code page " << page.number << ": " << word.text;
      stream += std::string(word.bytes) + end + word.text + end;
      expected += std::string(word.text) + end + word.text + end;
    }
    CodePageInput input;
    std::string text;
    for (std::size_t at = 0; at < stream.size(); at += 5) {
      text +=
          input.Take(std::string_view(stream).substr(at, 5), codePage.decode, codePage.leadByte);
    }
    EXPECT_EQ(text, expected) << "code page " << page.number;
  }
}

// Code-page bytes that also form valid UTF-8 throughout cannot be told apart: cp1252 "Ã©" is
// read as the UTF-8 "é" it spells.
TEST(CodePageInput, ALineThatIsAlsoUtf8IsTakenAsUtf8) {
  testing::CodePage codePage;
  ASSERT_TRUE(testing::OpenCodePage(1252, codePage));
  CodePageInput input;
  EXPECT_EQ(input.Take("\xC3\xA9.pgn\r\n", codePage.decode, codePage.leadByte), "\xC3\xA9.pgn\r\n");
}

}  // namespace
}  // namespace amassor
