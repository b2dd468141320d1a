// Files dropped on a shortcut to amassor-run.exe (the shell runs the shortcut's target with the
// files as its parameters): two and three files are appended in turn, each run a drop of one
// file (bypass on, so that no run asks), and the runs end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/windows_api.h"
// After <windows.h>: the shell's links and ShellExecuteEx.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;

// Runs a program with its standard input from `input` and its output to `output` in the
// folder; gives its exit code (-1 when it could not be run or did not end).
long RunWithInput(const fs::path& folder, const std::wstring& command, const std::string& input) {
  EXPECT_TRUE(testing::WriteWhole(folder / "input", input));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW((folder / "input").c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW((folder / "output").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, &inherit,
                           OPEN_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION child{};
  std::wstring line = command;
  long code = -1;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                     folder.c_str(), &startup, &child)) {
    DWORD exitCode = 0;
    if (WaitForSingleObject(child.hProcess, 60'000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(child.hProcess, &exitCode)) {
      code = static_cast<long>(exitCode);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  return code;
}

// Makes a shortcut (.lnk) to the program; false when the shell cannot.
bool MakeShortcut(const fs::path& target, const fs::path& link) {
  IShellLinkW* shellLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shellLink)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  const bool made =
      SUCCEEDED(shellLink->SetPath(target.c_str())) &&
      SUCCEEDED(shellLink->SetWorkingDirectory(target.parent_path().c_str())) &&
      SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Save(link.c_str(), TRUE));
  if (file != nullptr) file->Release();
  shellLink->Release();
  return made;
}

// Whether an amassor.exe or amassor-run.exe still runs.
bool ProgramsRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running;
       more = Process32NextW(snapshot, &entry)) {
    running = lstrcmpiW(entry.szExeFile, L"amassor.exe") == 0 ||
              lstrcmpiW(entry.szExeFile, L"amassor-run.exe") == 0;
  }
  CloseHandle(snapshot);
  return running;
}

std::string Game(const std::string& name) {
  return "[Event \"" + name + "\"]\r\n\r\n1. e4 e5 *\r\n";
}

TEST(WindowsRunnerShortcut, FilesDroppedOnItAreAppendedInTurn) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  testing::TempFolder temp;
  const fs::path folder = temp.path();
  const fs::path built = fs::path(AMASSOR_BINARY).parent_path();
  for (const char* exe : {"amassor.exe", "amassor-run.exe"}) {
    fs::copy_file(built / exe, folder / exe);
  }
  const std::wstring program = L"\"" + (folder / "amassor.exe").wstring() + L"\"";
  // The set-up, then one drop that switches bypass on at its options menu.
  ASSERT_EQ(RunWithInput(folder, program, "\r\n\r\n"), 0);
  ASSERT_TRUE(testing::WriteWhole(folder / "first.pgn", Game("first")));
  ASSERT_EQ(RunWithInput(folder, program + L" first.pgn", "y\r\nb\r\n"), 0);
  const fs::path link = folder / "Amassor for several files.lnk";
  ASSERT_TRUE(MakeShortcut(folder / "amassor-run.exe", link));

  std::string expected = "\r\n" + Game("first");
  const std::vector<std::vector<std::string>> drops = {{"b two", "a"}, {"c", "d", "e"}};
  for (const auto& files : drops) {
    std::wstring parameters;
    for (const std::string& name : files) {
      ASSERT_TRUE(testing::WriteWhole(folder / (name + ".pgn"), Game(name)));
      parameters += L"\"" + (folder / (name + ".pgn")).wstring() + L"\" ";
      expected += "\r\n" + Game(name);
    }
    // The shell opens the shortcut with the files (through a process of its own under Wine,
    // so no handle of the runner comes back): the collection is waited for, then the runs' end.
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOASYNC;
    execute.lpFile = link.c_str();
    execute.lpParameters = parameters.c_str();
    execute.lpDirectory = folder.c_str();
    execute.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&execute)) << files.size() << " files";
    std::string collection;
    for (int i = 0; i < 1200 && collection != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      collection = testing::ReadWhole(folder / "Amassed.pgn");
    }
    EXPECT_EQ(collection, expected) << files.size() << " files";
    for (int i = 0; i < 600 && ProgramsRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(ProgramsRunning()) << "the runs did not end after " << files.size() << " files";
  }
  CoUninitialize();
}

}  // namespace
}  // namespace amassor
