// The built amassor.exe's resources, read from the program file itself at run time: the icon
// group ICON_1, the first (and only) icon group, so the one the shell shows for the program,
// with the 32 x 32, 16-colour image first and the same picture at 16, 48 and 256 pixels; the
// fatal box's icon FATALD, an icon file kept as data; its dialog template FATALD naming the
// class FATALD, with item 2 a static text that sends no notifications, an OK default button, and
// no other control numbered 2 (IDCANCEL); the version resource saying 1.5, with the maker and
// the copyright; and the application manifest, each of its settings.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The program file's name for Windows: Wine shows the Unix root as drive Z:.
std::wstring ProgramFile() {
  std::wstring name = L"Z:";
  for (const char c : std::string(AMASSOR_BINARY))
    name += c == '/' ? L'\\' : static_cast<wchar_t>(c);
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
// each image's width, height, colours and bits per pixel (a group's entries are 14 bytes, a
// file's 16; a width of 0 is 256).
TEST_F(ProgramResources, IconsHoldA32x32SixteenColourImageFirst) {
  struct Image {
    int size, colours, bits;
  };
  struct Icon {
    const wchar_t* name;
    const wchar_t* type;
    std::size_t entry;
    std::vector<Image> images;
  };
  const Icon icons[] = {
      {L"ICON_1", MAKEINTRESOURCEW(14), 14, {{32, 16, 4}, {16, 0, 32}, {48, 0, 32}, {0, 0, 32}}},
      {L"FATALD", MAKEINTRESOURCEW(10), 16, {{32, 16, 4}}},  // RT_RCDATA: an .ico file
  };
  for (const Icon& icon : icons) {
    SCOPED_TRACE(std::string(icon.name, icon.name + std::wcslen(icon.name)));
    const auto group = Bytes(icon.name, icon.type);
    ASSERT_GE(group.size(), 6u + icon.entry * icon.images.size());
    EXPECT_EQ(Word(group, 2), 1) << "icons";
    ASSERT_EQ(Word(group, 4), icon.images.size()) << "images";
    for (std::size_t i = 0; i < icon.images.size(); ++i) {
      const std::size_t at = 6 + icon.entry * i;
      EXPECT_EQ(group[at], icon.images[i].size) << i;      // width
      EXPECT_EQ(group[at + 1], icon.images[i].size) << i;  // height
      EXPECT_EQ(group[at + 2], icon.images[i].colours) << i;
      EXPECT_EQ(Word(group, at + 6), icon.images[i].bits) << i;
    }
  }
  // Each of ICON_1's images is there and makes an icon of its size.
  const auto group = Bytes(L"ICON_1", MAKEINTRESOURCEW(14));
  for (std::size_t i = 0; i < 4 && 6 + 14 * (i + 1) <= group.size(); ++i) {
    const int size = group[6 + 14 * i] == 0 ? 256 : group[6 + 14 * i];
    const auto image = Bytes(MAKEINTRESOURCEW(Word(group, 6 + 14 * i + 12)), MAKEINTRESOURCEW(3));
    ASSERT_FALSE(image.empty()) << size;
    HICON made =
        CreateIconFromResourceEx(const_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()),
                                 TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(made, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(made, &info)) << size;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    DestroyIcon(made);
  }
}

// The names of the program's icon groups, in the order of its resource directory.
BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  auto& list = *reinterpret_cast<std::vector<std::wstring>*>(names);
  list.push_back(IS_INTRESOURCE(name)
                     ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name))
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
  (void)NameField(t, at);                  // menu
  EXPECT_EQ(NameField(t, at), L"FATALD");  // class
  (void)NameField(t, at);                  // caption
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
    (void)NameField(t, at);                            // text
    at += 2u + static_cast<std::size_t>(Word(t, at));  // creation data
    if (id == 2) {
      ++texts;
      EXPECT_EQ(kind, L"#130") << "item 2 is a static control";
      EXPECT_EQ(itemStyle & SS_NOTIFY, 0u) << "item 2 sends no notifications";
    }
    if (id == IDOK) {
      ++okButtons;
      EXPECT_EQ(kind, L"#128");
      EXPECT_EQ(itemStyle & 0xF, static_cast<std::uint32_t>(BS_DEFPUSHBUTTON))
          << "Enter presses OK";
    }
  }
  EXPECT_EQ(texts, 1) << "no control but the text uses 2";
  EXPECT_EQ(okButtons, 1);
}

// The value of a string of the version resource's string table: the key, its padding, then
// the value up to its ending zero ("(missing)" when the key is not there).
std::wstring VersionString(const std::vector<unsigned char>& v, const wchar_t* name) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) text += static_cast<wchar_t>(Word(v, i));
  std::size_t key = text.find(std::wstring(name) + L'\0');
  if (key == std::wstring::npos) return L"(missing)";
  key += std::wcslen(name);
  while (key < text.size() && text[key] == L'\0') ++key;
  return text.substr(key, text.find(L'\0', key) - key);
}

TEST_F(ProgramResources, VersionSaysOnePointFiveWithItsMakerAndCopyright) {
  const auto v = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_GE(v.size(), 40u + 52u);
  // VS_FIXEDFILEINFO follows the header and its key "VS_VERSION_INFO", aligned.
  std::size_t at = 6 + 2 * (std::wcslen(L"VS_VERSION_INFO") + 1);
  at = (at + 3) & ~static_cast<std::size_t>(3);
  ASSERT_EQ(Dword(v, at), 0xFEEF04BDu);
  EXPECT_EQ(Dword(v, at + 8), (1u << 16) | 5u);  // file version 1.5
  EXPECT_EQ(VersionString(v, L"FileVersion"), L"1.5");
  EXPECT_EQ(VersionString(v, L"ProductName"), L"Amassor");
  EXPECT_EQ(VersionString(v, L"CompanyName"), L"The Amassor developers");
  EXPECT_EQ(VersionString(v, L"LegalCopyright"), L"Copyright (C) The Amassor developers");
}

void CheckManifest(const std::string& xml);

// The application manifest (RT_MANIFEST 1, the one the system reads at the program's start),
// each setting by its element, of the program and of the runner beside it, amassor-run.exe,
// which also carries the program's icon and its own version resource.
TEST_F(ProgramResources, ManifestNamesEachSetting) {
  std::wstring runner = ProgramFile();
  runner = runner.substr(0, runner.rfind(L'\\') + 1) + L"amassor-run.exe";
  HMODULE runnerModule = LoadLibraryExW(runner.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(runnerModule, nullptr) << "no amassor-run.exe beside the program";
  HMODULE programModule = module;
  module = runnerModule;
  const auto runnerBytes = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  const auto runnerGroup = Bytes(L"ICON_1", MAKEINTRESOURCEW(14));
  const auto runnerVersion = Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  module = programModule;
  FreeLibrary(runnerModule);
  EXPECT_EQ(runnerGroup, Bytes(L"ICON_1", MAKEINTRESOURCEW(14))) << "the runner's icon";
  EXPECT_EQ(VersionString(runnerVersion, L"OriginalFilename"), L"amassor-run.exe");
  EXPECT_EQ(VersionString(runnerVersion, L"FileVersion"), L"1.5");
  EXPECT_EQ(VersionString(runnerVersion, L"CompanyName"), L"The Amassor developers");
  EXPECT_EQ(VersionString(runnerVersion, L"LegalCopyright"),
            L"Copyright (C) The Amassor developers");
  const std::pair<const char*, std::vector<unsigned char>> manifests[] = {
      {"amassor.exe", Bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))},
      {"amassor-run.exe", runnerBytes}};
  for (const auto& [name, bytes] : manifests) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(bytes.empty()) << "no manifest";
    CheckManifest(std::string(bytes.begin(), bytes.end()));
  }
}

// Each setting of a manifest, by its element.
void CheckManifest(const std::string& xml) {
  // The text of the first element of that name, and one of its attributes.
  const auto element = [&xml](const std::string& name) {
    const std::regex pattern("<" + name + "\\b([^>]*?)/?>(([^<]*)</" + name + ">)?");
    std::smatch match;
    return std::regex_search(xml, match, pattern)
               ? std::pair{match[1].str(), match[3].str()}
               : std::pair{std::string("(missing)"), std::string("(missing)")};
  };
  const auto attribute = [](const std::string& attributes, const std::string& name) {
    const std::regex pattern("\\b" + name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(attributes, match, pattern) ? match[1].str() : "(missing)";
  };
  // Windows 7, 8, 8.1, and 10 and 11.
  std::vector<std::string> systems;
  const std::regex supported("<supportedOS\\s+Id=\"([^\"]+)\"\\s*/>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), supported);
       it != std::sregex_iterator(); ++it) {
    systems.push_back((*it)[1].str());
  }
  EXPECT_EQ(systems, (std::vector<std::string>{"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}));
  EXPECT_EQ(element("longPathAware").second, "true");
  EXPECT_EQ(attribute(element("longPathAware").first, "xmlns"),
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
  EXPECT_EQ(element("dpiAwareness").second, "PerMonitorV2, PerMonitor");
  EXPECT_EQ(attribute(element("dpiAwareness").first, "xmlns"),
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
  EXPECT_EQ(element("dpiAware").second, "true/pm");
  EXPECT_EQ(attribute(element("dpiAware").first, "xmlns"),
            "http://schemas.microsoft.com/SMI/2005/WindowsSettings");
  EXPECT_EQ(attribute(element("requestedExecutionLevel").first, "level"), "asInvoker");
  EXPECT_EQ(attribute(element("requestedExecutionLevel").first, "uiAccess"), "false");
  // The common controls: the dependency's identity, the second assemblyIdentity.
  const std::regex controls("<dependentAssembly>\\s*<assemblyIdentity([^>]*)/>");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(xml, match, controls)) << xml;
  const std::string identity = match[1].str();
  EXPECT_EQ(attribute(identity, "name"), "Microsoft.Windows.Common-Controls");
  EXPECT_EQ(attribute(identity, "version"), "6.0.0.0");
  EXPECT_EQ(attribute(identity, "publicKeyToken"), "6595b64144ccf1df");
  EXPECT_EQ(attribute(identity, "processorArchitecture"), "*");
  // The program's own identity: its version is the program's.
  EXPECT_EQ(attribute(element("assemblyIdentity").first, "version"), "1.5.0.0");
}

}  // namespace
