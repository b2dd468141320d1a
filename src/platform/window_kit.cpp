// The window kit's object model, the same on every platform: the registries of templates, icons
// and window classes, the Dialog and the Application; running a dialog and the start-up
// question, shown by the backend (platform/dialog_presentation.h) or, where it shows none,
// written to standard error. The box or window itself and MessageBeep are the backend's.
#include "platform/window_kit.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <string>

#include "platform/box_picture.h"
#include "platform/dialog_presentation.h"
#include "platform/standard_streams.h"

namespace amassor::kit {

namespace {

// The map is made at the first call, so code that registers from its own static initializer finds
// it ready. std::less<> lets a string_view be looked up without building a string.
std::map<std::string, DialogTemplate, std::less<>>& Templates() {
  static std::map<std::string, DialogTemplate, std::less<>> templates;
  return templates;
}

std::map<std::string, std::string, std::less<>>& Icons() {
  static std::map<std::string, std::string, std::less<>> icons;
  return icons;
}

std::map<std::string, WindowClass, std::less<>>& Classes() {
  static std::map<std::string, WindowClass, std::less<>> classes;
  return classes;
}

DialogDisplay display = DialogDisplay::automatic;
void (*beforeStreamText)(void*) = nullptr;
void* beforeStreamContext = nullptr;

void BeforeStreamText() {
  if (beforeStreamText != nullptr) beforeStreamText(beforeStreamContext);
}

}  // namespace

// ---- Registries -----------------------------------------------------------------------------

void RegisterTemplate(DialogTemplate dialogTemplate) {
  // The name is copied first because the template is moved into the map whole: the key and the
  // stored template's own name both need it.
  std::string name = dialogTemplate.name;
  Templates().insert_or_assign(std::move(name), std::move(dialogTemplate));
}

const DialogTemplate* FindTemplate(std::string_view name) {
  const auto it = Templates().find(name);
  return it == Templates().end() ? nullptr : &it->second;
}

bool UnregisterTemplate(std::string_view name) {
  const auto it = Templates().find(name);
  if (it == Templates().end()) return false;
  // Pointers that FindTemplate gave for this template end here. Dialogs already created are
  // unaffected, since Create copied the caption and items.
  Templates().erase(it);
  return true;
}

void RegisterIcon(std::string name, std::string picture) {
  Icons().insert_or_assign(std::move(name), std::move(picture));
}

const std::string* FindIcon(std::string_view name) {
  const auto it = Icons().find(name);
  return it == Icons().end() ? nullptr : &it->second;
}

bool IsClassRegistered(std::string_view name) { return Classes().find(name) != Classes().end(); }

void RegisterWindowClass(const WindowClass& wc) {
  // The first registration wins, and nothing here removes or replaces a class, so pointers from
  // FindWindowClass stay valid.
  if (!IsClassRegistered(wc.name)) Classes().emplace(wc.name, wc);
}

const WindowClass* FindWindowClass(std::string_view name) {
  const auto it = Classes().find(name);
  return it == Classes().end() ? nullptr : &it->second;
}

// ---- Dialog ---------------------------------------------------------------------------------

Dialog::Dialog(Dialog* parent, std::string templateName)
    : parent_(parent), templateName_(std::move(templateName)) {}

// This also runs for a dialog that was never created or that CloseWindow already took down, so the
// backend's DestroySystemWindow must accept both.
Dialog::~Dialog() { DestroySystemWindow(*this); }

// Dialogs that keep this name share one class, and the first one created settles its icon. A
// subclass with an icon of its own needs a name of its own.
std::string Dialog::GetClassName() { return "AmassorDialog"; }

void Dialog::GetWindowClass(WindowClass& wc) {
  wc.iconName.clear();
  wc.framed = true;
}

void Dialog::SetupWindow() {}

void Dialog::HandleCommand(Command command) {
  switch (command) {
    case Command::ok:
    case Command::cancel:
    case Command::close:
      CloseWindow();
      break;
    default:
      break;
  }
}

int Dialog::Create() {
  try {
    const DialogTemplate* t = FindTemplate(templateName_);
    if (t == nullptr) return kErrorInvalidWindow;
    const std::string className = GetClassName();
    if (!IsClassRegistered(className)) {
      WindowClass wc;
      wc.name = className;
      GetWindowClass(wc);
      // Set again because an override of GetWindowClass may have changed it; under another name
      // the lookup below would find nothing.
      wc.name = className;
      RegisterWindowClass(wc);
    }
    const WindowClass* wc = FindWindowClass(className);
    icon_.clear();
    if (wc != nullptr && !wc->iconName.empty()) {
      if (const std::string* picture = FindIcon(wc->iconName)) icon_ = *picture;
    }
    caption_ = t->caption;
    items_ = t->items;
    // Called after caption, icon and items are in place, since the backend is handed only the
    // dialog. On failure created_ stays false and Show cannot make it visible.
    if (const int made = MakeSystemWindow(*this); made != kStatusOk) return made;
  } catch (const std::bad_alloc&) {
    return kErrorOutOfMemory;
  }
  // Set before SetupWindow, so an override can already call Show there. SetupWindow lies outside
  // the try: a bad_alloc it throws reaches Create's caller.
  created_ = true;
  SetupWindow();
  return kStatusOk;
}

void Dialog::SetItemText(int item, const char* text) {
  for (auto& it : items_) {
    if (it.number != item) continue;
    std::string_view t(text == nullptr ? "" : text);
    // A negative maxLength counts as 0; converted to size_t unchanged it would be huge and cut
    // nothing. With maxLength 5, "Warning" becomes "Warni".
    it.text.assign(t.substr(0, static_cast<std::size_t>(std::max(it.maxLength, 0))));
    UpdateSystemWindow(*this);
    return;
  }
}

std::string Dialog::GetItemText(int item) const {
  for (const auto& it : items_) {
    if (it.number == item) return it.text;
  }
  return {};
}

bool Dialog::Show(ShowState state) {
  const bool was = visible_;
  // A dialog not yet created, or already closed, stays hidden whatever state is asked for.
  visible_ = created_ && !closed_ && state != ShowState::hidden;
  UpdateSystemWindow(*this);
  return was;
}

void Dialog::CloseWindow() {
  // Nothing resets this flag, so a closed dialog cannot be shown again, even after another Create.
  closed_ = true;
  visible_ = false;
  DestroySystemWindow(*this);
}

// ---- Application ----------------------------------------------------------------------------

Application::Application(std::string name) : name_(std::move(name)) {}

Application::~Application() = default;

void Application::Start() {
  status_ = kStatusOk;
  halt_ = false;
  try {
    InitMainWindow();
  } catch (const std::bad_alloc&) {
    // Drops a window that InitMainWindow may have set before it threw. The check below then treats
    // this like an InitMainWindow that set none: kErrorOutOfMemory.
    mainWindow_.reset();
  }
  if (!mainWindow_) {
    Fail(kErrorOutOfMemory);
    return;
  }
  const int made = mainWindow_->Create();
  if (made != kStatusOk) {
    // Dropped before the question is asked, so Error sees no main window and a later Run returns
    // the status at once.
    mainWindow_.reset();
    Fail(made);
    return;
  }
  mainWindow_->Show(StartShowState());
}

void Application::Fail(int code) {
  status_ = code;
  // Yes only clears the halt; the status keeps the code, so after a missing template Run still
  // returns -1.
  halt_ = !Error(code);
}

bool Application::Error(int code) { return AskErrorContinue(code); }

int Application::Run() {
  // The window may already be closed, for example by its own SetupWindow; there is then nothing to
  // wait for.
  if (mainWindow_ && !mainWindow_->IsClosed()) RunDialog(*mainWindow_);
  return status_;
}

// ---- Presentation choice --------------------------------------------------------------------

void SetDialogDisplay(DialogDisplay d) { display = d; }

void SetBeforeStreamText(void (*hook)(void* context), void* context) {
  beforeStreamText = hook;
  beforeStreamContext = context;
}

DialogDisplay CurrentDialogDisplay() { return display; }

// ---- Presentation -----------------------------------------------------------------------------

void RunDialog(Dialog& dialog) {
  if (PresentDialog(dialog)) return;
  // Runs before the text is written, so that a line left open on standard output can be ended
  // first.
  BeforeStreamText();
  WriteStandardError(StreamText(dialog) + "\n");
  // Goes through the virtual HandleCommand, so a subclass's handling of close runs here as well.
  dialog.HandleCommand(Command::close);
  if (!dialog.IsClosed()) dialog.CloseWindow();  // nobody is there to answer it
}

bool AskErrorContinue(int code) {
  const std::string caption = "Application Error";
  const std::string message = "Error code = " + std::to_string(code) + ". Continue?";
  // Tests whether there was an answer, not what it was: a No is returned as false, and only an
  // empty result falls through to standard error.
  if (const std::optional<bool> answer = AskYesNo(caption, message)) return *answer;
  BeforeStreamText();
  WriteStandardError(caption + ": " + message + "\n");
  // Without a window only streamAnswersYes gives Yes. Under automatic and stream the answer is No,
  // which makes Application::Fail request a halt.
  return CurrentDialogDisplay() == DialogDisplay::streamAnswersYes;
}

}  // namespace amassor::kit
