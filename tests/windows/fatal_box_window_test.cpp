// The fatal box as a real window (the test programs carry the program's resources): made from
// the FATALD template in the FATALD class with the FATALD icon, showing the whole message in
// item 2, closed by Enter (OK) and by Escape (Cancel), and the program's end is 999. Runs
// under Wine with an X server (scripts/wine-session); the keys are posted to the box as the
// keyboard would send them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "console/program_end.h"
#include "fatal/fatal_box.h"
#include "platform/window_kit.h"

namespace amassor {
namespace {

struct Seen {
  std::wstring text;      // item 2
  std::wstring caption;
  bool hasIcon = false;   // the class's icon
  bool showsIcon = false; // the template's icon control shows one
  bool visible = false;
  bool found = false;
  bool closedByKey = false;
};

// This process's visible top-level window of a class (or a caption), or nullptr.
HWND OwnWindow(const wchar_t* className, const wchar_t* caption) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, className, caption)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// Waits (bounded) for the box, reads it, then presses `key` on it.
void AnswerBox(WPARAM key, Seen& seen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  HWND box = nullptr;
  while (std::chrono::steady_clock::now() < end) {
    box = OwnWindow(L"FATALD", nullptr);
    if (box != nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (box == nullptr) return;
  seen.found = true;
  seen.visible = IsWindowVisible(box) != 0;
  wchar_t buffer[512] = {};
  GetDlgItemTextW(box, 2, buffer, 512);
  seen.text = buffer;
  GetWindowTextW(box, buffer, 512);
  seen.caption = buffer;
  seen.hasIcon = GetClassLongPtrW(box, GCLP_HICON) != 0;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0) {
      seen.showsIcon = true;
    }
  }
  PostMessageW(box, WM_KEYDOWN, key, 0);
  PostMessageW(box, WM_KEYUP, key, 0);
  const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < closeBy && IsWindow(box)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  seen.closedByKey = !IsWindow(box);
  if (!seen.closedByKey) PostMessageW(box, WM_CLOSE, 0, 0);  // so the test ends either way
}

class FatalBoxWindow : public ::testing::TestWithParam<WPARAM> {
 protected:
  void SetUp() override { kit::SetDialogDisplay(kit::DialogDisplay::automatic); }
};

TEST_P(FatalBoxWindow, ShowsTheWholeMessageAndClosesOnItsKey) {
  std::string message = "An I/O error has occurred at 345. The result code is 5 ";
  while (message.size() < 255) message += static_cast<char>('a' + message.size() % 26);
  Seen seen;
  std::thread answer(AnswerBox, GetParam(), std::ref(seen));
  int exitCode = -1;
  try {
    ShowFatalBox(message);
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  answer.join();
  ASSERT_TRUE(seen.found) << "no visible window of the class FATALD";
  EXPECT_EQ(seen.text, std::wstring(message.begin(), message.end()));
  EXPECT_EQ(seen.caption, L"Amassor");
  EXPECT_TRUE(seen.hasIcon);
  EXPECT_TRUE(seen.showsIcon) << "the box shows its icon";
  EXPECT_TRUE(seen.closedByKey);
  EXPECT_EQ(exitCode, kExitFatalBox);
  EXPECT_EQ(OwnWindow(L"FATALD", nullptr), nullptr) << "the box is gone";
}

std::string KeyName(const ::testing::TestParamInfo<WPARAM>& key) {
  return key.param == VK_RETURN ? "Enter" : "Escape";
}

INSTANTIATE_TEST_SUITE_P(EnterAndEscape, FatalBoxWindow,
                         ::testing::Values(WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}), KeyName);

TEST(FatalBoxWindowMissing, ATemplateThatCannotBeMadeAsksTheQuestion) {
  // A template the program's resources lack: the window cannot be made (-1), and the answer
  // No to "Error code = -1. Continue?" ends the program with -1.
  kit::SetDialogDisplay(kit::DialogDisplay::automatic);
  kit::RegisterTemplate({"NOSUCHBOX", "x", {}});
  std::atomic<bool> answered{false};
  std::thread answer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (HWND question = OwnWindow(nullptr, L"Application Error")) {
        wchar_t text[128] = {};
        // The message box's text is its static control 0xFFFF.
        GetDlgItemTextW(question, 0xFFFF, text, 128);
        answered = std::wstring(text) == L"Error code = -1. Continue?";
        PostMessageW(question, WM_COMMAND, IDNO, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  struct Box final : kit::Application {
    using kit::Application::Application;
    void InitMainWindow() override { SetMainWindow(std::make_unique<kit::Dialog>(nullptr, "NOSUCHBOX")); }
  } application("Amassor");
  application.Start();
  answer.join();
  kit::UnregisterTemplate("NOSUCHBOX");
  EXPECT_TRUE(answered);
  EXPECT_TRUE(application.HaltRequested());
  EXPECT_EQ(application.Status(), kit::kErrorInvalidWindow);
}

}  // namespace
}  // namespace amassor
