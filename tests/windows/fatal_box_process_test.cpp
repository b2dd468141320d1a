// The program's fatal box as the system makes it from the manifest: while the box of a real
// amassor.exe is up, its window is per-monitor (v2) DPI aware and the program's process has the
// common controls of version 6 loaded (the box's button and text drawn by them); closing the
// box ends the program with 999.
#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/windows/windows_api.h"
// After <windows.h>: the modules of another process.
#include <psapi.h>
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (owner == search.process && IsWindowVisible(window) && lstrcmpW(name, L"FATALD") == 0) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

// The folder of the process's comctl32.dll, lower case ("" when none is loaded). Version 6 is
// the side-by-side assembly's, in a folder named after it
// (...\winsxs\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.0.<build>_...), on
// Windows as under Wine (whose file's own version resource says 5.81 for both).
std::wstring CommonControlsFolder(HANDLE process) {
  HMODULE modules[512];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return L"";
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameExW(process, modules[i], path, MAX_PATH) == 0) continue;
    const fs::path file(path);
    if (lstrcmpiW(file.filename().c_str(), L"comctl32.dll") != 0) continue;
    std::wstring folder = file.parent_path().wstring();
    for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towlower(c));
    return folder;
  }
  return L"";
}

TEST(WindowsFatalBoxProcess, PerMonitorV2AwareWithCommonControls6) {
  testing::TempFolder folder;
  const fs::path program = folder.path() / "amassor.exe";
  fs::copy_file(AMASSOR_BINARY, program);
  ASSERT_TRUE(testing::WriteWhole(folder.path() / "answer", "x\r\n"));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW((folder.path() / "answer").c_str(), GENERIC_READ, FILE_SHARE_READ,
                          &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW((folder.path() / "output").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION child{};
  // Two parameters and an answer with text: the fatal box.
  std::wstring command = L"\"" + program.wstring() + L"\" a.pgn b.pgn";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                             nullptr, folder.path().c_str(), &startup, &child));
  CloseHandle(in);
  CloseHandle(out);
  Search search{child.dwProcessId, nullptr};
  for (int i = 0; i < 600 && search.found == nullptr; ++i) {
    if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) break;
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(search.found, nullptr)
      << "no box; output: " << testing::ReadWhole(folder.path() / "output");
  if (search.found != nullptr) {
    // The calls of Windows 10 1607 and later, looked up (the program itself runs on 7).
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto windowContext = reinterpret_cast<DPI_AWARENESS_CONTEXT(WINAPI*)(HWND)>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
    const auto equal =
        reinterpret_cast<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT)>(
            reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
    ASSERT_NE(windowContext, nullptr);
    ASSERT_NE(equal, nullptr);
    const auto awareness = reinterpret_cast<int(WINAPI*)(DPI_AWARENESS_CONTEXT)>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_NE(awareness, nullptr);
    const DPI_AWARENESS_CONTEXT context = windowContext(search.found);
    EXPECT_EQ(awareness(context), 2) << "the box is not per-monitor aware";  // PER_MONITOR_AWARE
    // Version 2 where the system has it (Windows 10 1703 and later; Wine 8 has none, and shows
    // every window per-monitor aware, manifest or not).
    const auto valid = reinterpret_cast<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>(
        reinterpret_cast<void*>(GetProcAddress(user32, "IsValidDpiAwarenessContext")));
    if (valid != nullptr && valid(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      EXPECT_TRUE(equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
          << "the box is per-monitor aware, but not version 2";
    }
    const std::wstring controls = CommonControlsFolder(child.hProcess);
    EXPECT_NE(controls.find(L"\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
              std::wstring::npos)
        << "comctl32 from " << std::string(controls.begin(), controls.end());
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(child.hProcess, 60'000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end";
    TerminateProcess(child.hProcess, 1);
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 999u);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace amassor
