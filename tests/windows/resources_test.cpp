// The built amassor.exe's resources, read from the program file itself at run time: the icon
// group ICON_1 with one 32 x 32, 16-colour image, the first (and only) icon group, so the one
// the shell shows for the program; the fatal box's icon FATALD, an icon file kept as data; its dialog
// template FATALD naming the class FATALD, with item 2 a static text that sends no
// notifications, an OK default button, and no other control numbered 2 (IDCANCEL); and the
// version resource saying 1.5.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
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

// The program's icon group and the box's icon file have the same header: a count at 4, then
// each image's width, height and colours (a group's entries are 14 bytes, a file's 16).
TEST_F(ProgramResources, IconsHoldOne32x32SixteenColourImage) {
  const std::pair<const wchar_t*, const wchar_t*> icons[] = {
      {L"ICON_1", MAKEINTRESOURCEW(14)},  // RT_GROUP_ICON
      {L"FATALD", MAKEINTRESOURCEW(10)},  // RT_RCDATA: an .ico file
  };
  for (const auto& [name, type] : icons) {
    SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
    const auto group = Bytes(name, type);
    ASSERT_GE(group.size(), 6u + 14u);
    EXPECT_EQ(Word(group, 2), 1) << "icons";
    EXPECT_EQ(Word(group, 4), 1) << "one image";
    EXPECT_EQ(group[6], 32);  // width
    EXPECT_EQ(group[7], 32);  // height
    EXPECT_EQ(group[8], 16);  // colours
  }
}

// The names of the program's icon groups, in the order of its resource directory.
BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  auto& list = *reinterpret_cast<std::vector<std::wstring>*>(names);
  list.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name))
                                      : std::wstring(name));
  return TRUE;
}

// An icon drawn on white into 32 x 32 pixels of 32 bits, for comparing two icons' pictures.
std::vector<std::uint32_t> Picture(HICON icon) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 32;
  info.bmiHeader.biHeight = -32;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<std::uint32_t> pixels;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 32, 32};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    pixels.assign(p, p + 32 * 32);
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  return pixels;
}

// An icon from an image's bytes (an icon file's image, or an RT_ICON resource).
HICON IconFromImage(const unsigned char* image, std::size_t size) {
  return CreateIconFromResourceEx(const_cast<PBYTE>(image), static_cast<DWORD>(size), TRUE,
                                  0x00030000, 32, 32, LR_DEFAULTCOLOR);
}

TEST_F(ProgramResources, TheShellShowsIcon1AsTheProgramsIcon) {
  std::vector<std::wstring> groups;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(14), AddName, reinterpret_cast<LONG_PTR>(&groups));
  ASSERT_EQ(groups, std::vector<std::wstring>{L"ICON_1"}) << "ICON_1 is the only icon group";

  // What the shell takes: the program file's icon number 0.
  const std::wstring file = ProgramFile();
  EXPECT_EQ(ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0), 1u) << "icons in the file";
  HICON shown = nullptr;
  ASSERT_EQ(ExtractIconExW(file.c_str(), 0, &shown, nullptr, 1), 1u);
  ASSERT_NE(shown, nullptr);

  // ICON_1's image, from the group's entry (its last word is the RT_ICON's number).
  const auto group = Bytes(L"ICON_1", MAKEINTRESOURCEW(14));
  ASSERT_GE(group.size(), 6u + 14u);
  const auto image = Bytes(MAKEINTRESOURCEW(Word(group, 6 + 12)), MAKEINTRESOURCEW(3));  // RT_ICON
  ASSERT_FALSE(image.empty());
  HICON program = IconFromImage(image.data(), image.size());
  ASSERT_NE(program, nullptr);
  // The box's stop sign, from its icon file's first image.
  const auto box = Bytes(L"FATALD", MAKEINTRESOURCEW(10));
  ASSERT_GE(box.size(), 22u);
  const std::size_t offset = Dword(box, 18);
  ASSERT_LE(offset + Dword(box, 14), box.size());
  HICON stop = IconFromImage(box.data() + offset, Dword(box, 14));
  ASSERT_NE(stop, nullptr);

  const auto shownPicture = Picture(shown);
  ASSERT_EQ(shownPicture.size(), 32u * 32u);
  EXPECT_EQ(shownPicture, Picture(program)) << "the shell shows ICON_1";
  EXPECT_NE(shownPicture, Picture(stop)) << "not the fatal box's icon";
  DestroyIcon(shown);
  DestroyIcon(program);
  DestroyIcon(stop);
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
