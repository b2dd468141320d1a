// The window kit's presentation on Windows: a dialog is a real window. Its class is registered
// with the system under the dialog's class name (the system's dialog window procedure, the
// class's icon from the program's resources), the window is made from the dialog template
// resource of the dialog's template name, its icon control showing the class's icon, and a
// message loop runs it until it closes. Enter
// presses the default button (OK), Escape gives Cancel, the window's Close button Close. When
// dialogs are shown as a stream (tests), no window is made (the kit writes the message to
// standard error).
#include "platform/dialog_presentation.h"

#include <map>
#include <optional>
#include <string>

#include "platform/box_picture.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor::kit {

namespace {

bool WithWindows() { return CurrentDialogDisplay() == DialogDisplay::automatic; }

// The window of each dialog object that has one.
std::map<const Dialog*, HWND>& Windows() {
  static std::map<const Dialog*, HWND> windows;
  return windows;
}

HWND WindowOf(const Dialog& dialog) {
  const auto it = Windows().find(&dialog);
  return it == Windows().end() ? nullptr : it->second;
}

std::wstring Wide(std::string_view text) {
  std::wstring wide;
  if (!windows::SystemText(text, wide)) wide.clear();
  return wide;
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    return TRUE;
  }
  auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // Item 2 is a static text that sends no notifications, so a command 2 is always the
      // Cancel command (IDCANCEL), from Escape.
      if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) dialog->HandleCommand(Command::ok);
        if (LOWORD(wParam) == IDCANCEL) dialog->HandleCommand(Command::cancel);
      }
      return TRUE;
    case WM_CLOSE:
      dialog->HandleCommand(Command::close);
      return TRUE;
    default:
      return FALSE;
  }
}

// The icon of a name in the program's resources: an icon group of that name, or else an icon
// file's bytes kept as raw data (RT_RCDATA) of that name, made into an icon from its first image.
// The fatal box's icon is kept as data: a PE file sorts named resources by name, and the shell
// shows the first icon group as the program's icon, which must be the program's own (ICON_1),
// not the box's (FATALD). Made once per name; null when there is no such icon.
HICON NamedIcon(const std::wstring& name) {
  static std::map<std::wstring, HICON> made;
  if (const auto it = made.find(name); it != made.end()) return it->second;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  HICON icon = LoadIconW(instance, name.c_str());
  HRSRC found = icon == nullptr ? FindResourceW(instance, name.c_str(), MAKEINTRESOURCEW(10))
                                : nullptr;  // RT_RCDATA
  if (found != nullptr) {
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
    const DWORD size = SizeofResource(instance, found);
    const auto word = [&](DWORD at) { return static_cast<DWORD>(data[at] | (data[at + 1] << 8)); };
    const auto dword = [&](DWORD at) { return word(at) | (word(at + 2) << 16); };
    // An icon file: reserved 0, type 1, a count, then 16-byte entries whose last two
    // double words are the image's size and offset.
    if (data != nullptr && size >= 22 && word(0) == 0 && word(2) == 1 && word(4) >= 1) {
      const DWORD bytes = dword(14);
      const DWORD offset = dword(18);
      if (offset <= size && bytes <= size - offset) {
        icon = CreateIconFromResourceEx(const_cast<BYTE*>(data + offset), bytes, TRUE, 0x00030000,
                                        0, 0, LR_DEFAULTCOLOR);
      }
    }
  }
  made[name] = icon;
  return icon;
}

// Gives every icon control of a dialog window (a static control of the icon style) an icon.
void SetIconControls(HWND window, HICON icon) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
    if (lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
      SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
  }
}

// Registers the system's window class for a class of the kit: the system's dialog window
// procedure with the class's icon. False when it cannot be registered.
bool RegisterSystemClass(const WindowClass& wc) {
  const std::wstring name = Wide(wc.name);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, name.c_str(), &existing)) return true;
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = DefDlgProcW;
  c.cbWndExtra = DLGWINDOWEXTRA;
  c.hInstance = instance;
  const std::wstring icon = Wide(wc.iconName);
  if (!icon.empty()) c.hIcon = NamedIcon(icon);
  c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  c.lpszClassName = name.c_str();
  return RegisterClassExW(&c) != 0;
}

}  // namespace

ShowState StartShowState() {
  STARTUPINFOW info{};
  info.cb = sizeof info;
  GetStartupInfoW(&info);
  if ((info.dwFlags & STARTF_USESHOWWINDOW) != 0 && info.wShowWindow == SW_HIDE) {
    return ShowState::hidden;
  }
  return ShowState::normal;
}

int MakeSystemWindow(Dialog& dialog) {
  if (!WithWindows()) return kStatusOk;
  const WindowClass* wc = FindWindowClass(dialog.GetClassName());
  if (wc == nullptr || !RegisterSystemClass(*wc)) return kErrorInvalidWindow;
  // The current common controls (version 6, which the manifest asks for) draw the box's
  // button and text in the system's look, scaled for the monitor's DPI.
  static const bool commonControls = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&controls) != 0;
  }();
  (void)commonControls;
  const std::wstring resource = Wide(dialog.templateName());
  HWND parent = dialog.parent() != nullptr ? WindowOf(*dialog.parent()) : nullptr;
  // Made hidden (the template has no WS_VISIBLE); Show makes it visible.
  HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), resource.c_str(), parent,
                                   DialogProcedure, reinterpret_cast<LPARAM>(&dialog));
  if (window == nullptr) return kErrorInvalidWindow;
  if (!wc->iconName.empty()) {
    if (HICON icon = NamedIcon(Wide(wc->iconName)); icon != nullptr) SetIconControls(window, icon);
  }
  Windows()[&dialog] = window;
  UpdateSystemWindow(dialog);
  return kStatusOk;
}

void UpdateSystemWindow(Dialog& dialog) {
  HWND window = WindowOf(dialog);
  if (window == nullptr) return;
  for (const auto& item : dialog.items()) {
    if (item.kind == ItemKind::text && GetDlgItem(window, item.number) != nullptr) {
      SetDlgItemTextW(window, item.number, Wide(item.text).c_str());
    }
  }
  const bool shown = IsWindowVisible(window) != 0;
  if (dialog.IsVisible() && !shown) {
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
  } else if (dialog.IsVisible()) {
    ShowWindow(window, SW_RESTORE);  // restored and activated again
    SetForegroundWindow(window);
  } else if (shown) {
    ShowWindow(window, SW_HIDE);
  }
}

void DestroySystemWindow(Dialog& dialog) {
  HWND window = WindowOf(dialog);
  if (window == nullptr) return;
  Windows().erase(&dialog);
  SetWindowLongPtrW(window, DWLP_USER, 0);
  DestroyWindow(window);
}

void MessageBeep() {
  if (WithWindows()) ::MessageBeep(MB_OK);
}

bool PresentDialog(Dialog& dialog) {
  if (WindowOf(dialog) == nullptr) return false;
  MSG message{};
  while (!dialog.IsClosed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (HWND box = WindowOf(dialog); box != nullptr && IsDialogMessageW(box, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!dialog.IsClosed()) dialog.CloseWindow();
  return true;
}

std::optional<bool> AskYesNo(std::string_view caption, std::string_view message) {
  if (!WithWindows()) return std::nullopt;
  return MessageBoxW(nullptr, Wide(message).c_str(), Wide(caption).c_str(),
                     MB_YESNO | MB_ICONSTOP | MB_SETFOREGROUND) == IDYES;
}

}  // namespace amassor::kit
