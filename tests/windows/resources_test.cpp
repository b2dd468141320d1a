// The built amassor.exe's resources, read from the program file itself at run time: the icon
// group ICON_1 with one 32 x 32, 16-colour image; the fatal box's icon FATALD; its dialog
// template FATALD naming the class FATALD, with item 2 a static text that sends no
// notifications, an OK default button, and no other control numbered 2 (IDCANCEL); and the
// version resource saying 1.5.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program file's name for Windows: Wine shows the Unix root as drive Z:.
std::wstring ProgramFile() {
  std::wstring name = L"Z:";
  for (const char c : std::string(AMASSOR_BINARY)) name += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return name;
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryExW(ProgramFile().c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot load " << AMASSOR_BINARY;
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }
  // The bytes of a resource, empty when it is missing.
  std::vector<unsigned char> Bytes(const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    return std::vector<unsigned char>(data, data + SizeofResource(module, found));
  }
  HMODULE module = nullptr;
};

std::uint16_t Word(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Dword(const std::vector<unsigned char>& b, std::size_t at) {
  return Word(b, at) | (static_cast<std::uint32_t>(Word(b, at + 2)) << 16);
}

// A name or ordinal field of a dialog template: 0xFFFF and an ordinal, a string, or nothing.
std::wstring NameField(const std::vector<unsigned char>& b, std::size_t& at) {
  std::wstring s;
  if (Word(b, at) == 0xFFFF) {
    s = L"#" + std::to_wstring(Word(b, at + 2));
    at += 4;
    return s;
  }
  while (Word(b, at) != 0) {
    s += static_cast<wchar_t>(Word(b, at));
    at += 2;
  }
  at += 2;
  return s;
}

TEST_F(ProgramResources, IconGroupsHoldOne32x32SixteenColourImage) {
  for (const wchar_t* name : {L"ICON_1", L"FATALD"}) {
    const auto group = Bytes(name, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u + 14u);
    EXPECT_EQ(Word(group, 4), 1) << "one image";
    EXPECT_EQ(group[6], 32);  // width
    EXPECT_EQ(group[7], 32);  // height
    EXPECT_EQ(group[8], 16);  // colours
  }
}

TEST_F(ProgramResources, FatalBoxTemplateNamesItsClassAndKeepsTwoForTheText) {
  const auto t = Bytes(L"FATALD", MAKEINTRESOURCEW(5));  // RT_DIALOG
  ASSERT_GE(t.size(), 18u);
  ASSERT_NE(Word(t, 2), 0xFFFF) << "a classic DLGTEMPLATE";
  const std::uint32_t style = Dword(t, 0);
  EXPECT_EQ(style & WS_POPUP, static_cast<std::uint32_t>(WS_POPUP));
  const int count = Word(t, 8);
  std::size_t at = 18;
  (void)NameField(t, at);                    // menu
  EXPECT_EQ(NameField(t, at), L"FATALD");   // class
  (void)NameField(t, at);                    // caption
  if (style & DS_SETFONT) {
    at += 2;
    (void)NameField(t, at);
  }
  int texts = 0, okButtons = 0;
  for (int i = 0; i < count; ++i) {
    at = (at + 3) & ~static_cast<std::size_t>(3);
    const std::uint32_t itemStyle = Dword(t, at);
    const int id = static_cast<std::int16_t>(Word(t, at + 16));
    at += 18;
    const std::wstring kind = NameField(t, at);
    (void)NameField(t, at);  // text
    at += 2u + static_cast<std::size_t>(Word(t, at));  // creation data
    if (id == 2) {
      ++texts;
      EXPECT_EQ(kind, L"#130") << "item 2 is a static control";
      EXPECT_EQ(itemStyle & SS_NOTIFY, 0u) << "item 2 sends no notifications";
    }
    if (id == IDOK) {
      ++okButtons;
      EXPECT_EQ(kind, L"#128");
      EXPECT_EQ(itemStyle & 0xF, static_cast<std::uint32_t>(BS_DEFPUSHBUTTON)) << "Enter presses OK";
    }
  }
  EXPECT_EQ(texts, 1) << "no control but the text uses 2";
  EXPECT_EQ(okButtons, 1);
}

TEST_F(ProgramResources, VersionSaysOnePointFive) {
  const auto v = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_GE(v.size(), 40u + 52u);
  // VS_FIXEDFILEINFO follows the header and its key "VS_VERSION_INFO", aligned.
  std::size_t at = 6 + 2 * (std::wcslen(L"VS_VERSION_INFO") + 1);
  at = (at + 3) & ~static_cast<std::size_t>(3);
  ASSERT_EQ(Dword(v, at), 0xFEEF04BDu);
  EXPECT_EQ(Dword(v, at + 8), (1u << 16) | 5u);  // file version 1.5
  // The string table's FileVersion: the key, its padding, then the value.
  std::wstring text;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) text += static_cast<wchar_t>(Word(v, i));
  std::size_t key = text.find(L"FileVersion");
  ASSERT_NE(key, std::wstring::npos);
  key += std::wcslen(L"FileVersion");
  while (key < text.size() && text[key] == L'\0') ++key;
  EXPECT_EQ(text.substr(key, 4), std::wstring(L"1.5") + L'\0');
}

}  // namespace
