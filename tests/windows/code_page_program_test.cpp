// The program under Windows with its answers piped in, in a console whose input code page is
// 850, 866, 932 or 1252, or with no console (the ANSI code page): a name typed in the set-up
// in that code page is stored whole, as the UTF-8 text it spells, and shown so.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;

// Runs the program in `folder` with `input` as its standard input and gives its output; with a
// console of its own whose input code page is codePage, or with none when codePage is 0.
std::string RunPiped(const fs::path& folder, unsigned codePage, const std::string& input) {
  const fs::path program = folder / "amassor.exe";
  std::error_code ec;
  if (!fs::exists(program)) fs::copy_file(AMASSOR_BINARY, program, ec);
  EXPECT_TRUE(testing::WriteWhole(folder / "input", input));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW((folder / "input").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                          &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW((folder / "output").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  DWORD flags = DETACHED_PROCESS;
  if (codePage != 0) {
    // A console of this process's own that the program shares, with the code page asked for.
    (void)FreeConsole();
    EXPECT_TRUE(AllocConsole());
    EXPECT_TRUE(SetConsoleCP(codePage)) << codePage;
    flags = 0;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION child{};
  std::wstring command = L"\"" + program.wstring() + L"\"";
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags,
                                      nullptr, folder.wstring().c_str(), &startup, &child);
  EXPECT_TRUE(started);
  if (started) {
    if (WaitForSingleObject(child.hProcess, 60'000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the program did not end";
      TerminateProcess(child.hProcess, 1);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  if (codePage != 0) (void)FreeConsole();
  return testing::ReadWhole(folder / "output");
}

// The destination the settings file in the folder holds.
std::string StoredDestination(const fs::path& folder) {
  std::string line = testing::ReadWhole(folder / "Amassor.INI");
  if (line.size() < 2) return "(no settings file)";
  line.resize(line.size() - 2);
  RunRec record{};
  if (!DecodeRecordLine(line.c_str(), RecordBytes(record), kRunRecSize)) return "(undecodable)";
  return record.destination.str();
}

TEST(WindowsCodePageInput, NamesTypedInTheConsolesCodePageAreStoredWhole) {
  struct Case {
    unsigned codePage;  // 0: no console, the ANSI code page (1252 here)
    const char* typed;  // in the code page
    const char* name;   // UTF-8
  };
  const Case cases[] = {
      {850,
       "\x9A"
       "bung.pgn",
       "\xC3\x9C"
       "bung.pgn"},
      {866, "\x98\xA0\xE5\xAC\xA0\xE2\xEB.pgn",
       "\xD0\xA8\xD0\xB0\xD1\x85\xD0\xBC\xD0\xB0\xD1\x82\xD1\x8B.pgn"},  // Шахматы.pgn
      {932, "\xC3\xA8\xB0\xD1.pgn",
       "\xEF\xBE\x83\xEF\xBD\xA8\xEF\xBD\xB0\xEF\xBE\x91.pgn"},  // ﾃｨｰﾑ.pgn
      {1252,
       "JOS\xC9\x96MAR\xCD"
       "A.pgn",
       "JOS\xC3\x89\xE2\x80\x93MAR\xC3\x8D"
       "A.pgn"},  // JOSÉ–MARÍA.pgn
      {0,
       "JOS\xC9\x96MAR\xCD"
       "A.pgn",
       "JOS\xC3\x89\xE2\x80\x93MAR\xC3\x8D"
       "A.pgn"},
      {866, "\xD0\xA8\xD0\xB0\xD1\x85.pgn", "\xD0\xA8\xD0\xB0\xD1\x85.pgn"},  // UTF-8 stays
  };
  ASSERT_EQ(GetACP(), 1252u) << "the no-console case expects the ANSI code page 1252";
  for (const Case& c : cases) {
    testing::TempFolder folder;
    // The name typed over the offered one, Enter at its check, Enter at "Done".
    const std::string output =
        RunPiped(folder.path(), c.codePage, std::string(c.typed) + "\r\n\r\n\r\n");
    const std::string shown = "\\" + std::string(c.name) + "\r\n\r\n Done.";
    EXPECT_NE(output.find(shown), std::string::npos)
        << "code page " << c.codePage << ": " << c.name << "\n"
        << output;
    EXPECT_EQ(StoredDestination(folder.path()), c.name) << "code page " << c.codePage;
  }
}

}  // namespace
}  // namespace amassor
