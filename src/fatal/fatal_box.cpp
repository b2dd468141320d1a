// The fatal box: FatalBoxApplication and FatalBoxDialog over the window kit, and ShowFatalBox,
// which shows one message in it and ends the program with exit code 999.
#include "fatal/fatal_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/text_scan.h"
#include "console/program_end.h"
#include "fatal/fatal_box_dialog.h"
#include "fatal/fatald.h"

namespace amassor {

// Shows one message in a dialog box, or on standard error when there is no box, and then ends the
// program. ShowFatalBox must set this shared name before it starts the application, because the
// box takes its template, window class and icon names from it.
std::string dialogName;

FatalBoxDialog::FatalBoxDialog(kit::Dialog* parent, std::string templateName)
    : kit::Dialog(parent, std::move(templateName)) {}

FatalBoxDialog::~FatalBoxDialog() = default;

std::string FatalBoxDialog::GetClassName() { return dialogName; }

void FatalBoxDialog::GetWindowClass(kit::WindowClass& wc) {
  kit::Dialog::GetWindowClass(wc);
  wc.iconName = dialogName;
}

void FatalBoxDialog::SetupWindow() { kit::Dialog::SetupWindow(); }

void FatalBoxDialog::SetMessageText(std::int16_t item, const char* text) {
  messageItem = item;
  // The bound leaves room for the terminator, and a null text becomes an empty message. Keeping a
  // copy in the member buffer means messageText does not depend on the caller's storage.
  const std::size_t n = text == nullptr ? 0 : ::strnlen(text, sizeof messageBuffer - 1);
  if (n) std::memcpy(messageBuffer, text, n);
  messageBuffer[n] = '\0';
  messageText = messageBuffer;
  SetItemText(messageItem, messageText);
  ShowWithBeep();
}

void FatalBoxDialog::ShowWithBeep() {
  if (Show(kit::ShowState::normal)) kit::MessageBeep();
}

void FatalBoxApplication::InitMainWindow() {
  SetMainWindow(std::make_unique<FatalBoxDialog>(nullptr, dialogName));
}

void RegisterFatalBoxResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  kit::RegisterTemplate(resources::FataldTemplate());
  kit::RegisterIcon(resources::kFataldName, resources::kFataldIcon);
}

void ShowFatalBox(std::string_view message) {
  char text[256];
  // A string_view need not end in a zero, so at most 255 bytes are copied and the terminator
  // always fits in the 256-byte array.
  const std::size_t n = std::min<std::size_t>(message.size(), 255);
  if (n) std::memcpy(text, message.data(), n);
  text[n] = '\0';
  dialogName = "FATALD";
  RegisterFatalBoxResources();
  {
    FatalBoxApplication application("Amassor");
    application.Start();
    // A halt requested during start ends the program with the application's own status, without
    // showing the message.
    if (application.HaltRequested()) EndProgram(application.Status(), WindowAfter::inactive);
    if (FatalBoxDialog* box = application.Box()) {
      box->SetMessageText(2, text);
      application.Run();
    } else {
      // Continued without a box: the message would otherwise be lost.
      const std::string shown = WithoutControls(text);
      std::fprintf(stderr, "%s\n", shown.c_str());
      std::fflush(stderr);
    }
  }
  // The block above has closed by now, so the application object is destroyed before the program
  // ends.
  EndProgram(kExitFatalBox, WindowAfter::inactive);
}

}  // namespace amassor
