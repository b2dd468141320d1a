// The fatal box's two classes over the window kit: the application whose main window is the
// box, and the box itself, a modeless dialog with one message item.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_kit.h"

namespace amassor {

class FatalBoxDialog final : public kit::Dialog {
 public:
  FatalBoxDialog(kit::Dialog* parent, std::string templateName);
  ~FatalBoxDialog() override;

  // The window class is registered under dialogName.
  std::string GetClassName() override;
  // The kit's dialog description with the icon named dialogName.
  void GetWindowClass(kit::WindowClass& wc) override;
  // The kit's set-up, nothing added.
  void SetupWindow() override;

  // Keeps the item number and a copy of the text (at most 255 characters) in messageBuffer,
  // sets the item's text to it, then ShowWithBeep.
  void SetMessageText(std::int16_t item, const char* text);
  // Shows the box restored and activated; beeps when it was visible already.
  void ShowWithBeep();

  std::int16_t messageItem = 0;
  char* messageText = nullptr;  // points into messageBuffer once a text is set
  char messageBuffer[256] = {};
};

class FatalBoxApplication final : public kit::Application {
 public:
  using kit::Application::Application;

  // The main window, or nullptr when it could not be made.
  FatalBoxDialog* Box() const { return static_cast<FatalBoxDialog*>(MainWindow()); }

 protected:
  // The main window: a FatalBoxDialog with no parent, from the template named by dialogName.
  void InitMainWindow() override;
};

// Makes the fatal box's template and icon known to the kit; the first call only, so that they
// are there as if built into the program (a test may remove them again).
void RegisterFatalBoxResources();

}  // namespace amassor
