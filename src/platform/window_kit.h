// Our small window kit: an application object that makes its main window and runs an
// event loop until that window closes; modeless dialog windows made from named templates, with
// a window class registered under a name and an icon of a given name; numbered items whose text
// can be set; the default beep; and the "Error code = %d. Continue?" question asked when a
// window cannot be made.
//
// On a terminal (standard input and output both terminals) a dialog is drawn as a framed window
// over the text already there and read in raw mode; otherwise its message goes to standard
// error and it closes at once. The only user of the kit is the fatal box. The object model is
// portable (platform/window_kit.cpp); the presentation is the backend's; the box's pure layout
// is in platform/box_picture.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace amassor::kit {

// Error codes of the kit, as the Application's status and the question's %d.
inline constexpr int kStatusOk = 0;
inline constexpr int kErrorInvalidWindow = -1;  // template missing, or the window cannot be made
inline constexpr int kErrorOutOfMemory = -2;

// ---- Resources ------------------------------------------------------------------------------

enum class ItemKind { text, button };

// What a button does when pressed (Enter gives ok, Escape cancel, a hang-up close).
enum class Command { none, ok, cancel, close, yes, no };

struct TemplateItem {
  int number = 0;
  ItemKind kind = ItemKind::text;
  std::string text;                 // initial text; a button's label
  Command command = Command::none;  // buttons only
  int maxLength = 255;              // the most characters the item holds
};

struct DialogTemplate {
  std::string name;
  std::string caption;
  std::vector<TemplateItem> items;
};

// Adds (or replaces) a named dialog template.
void RegisterTemplate(DialogTemplate dialogTemplate);
// The template of that name, or nullptr.
const DialogTemplate* FindTemplate(std::string_view name);
// Removes a template; true when there was one.
bool UnregisterTemplate(std::string_view name);

// Adds (or replaces) a named icon: a short picture of a few characters shown in the caption.
void RegisterIcon(std::string name, std::string picture);
// The icon's picture, or nullptr when no icon has that name.
const std::string* FindIcon(std::string_view name);

// The description a window class is registered with.
struct WindowClass {
  std::string name;
  std::string iconName;  // empty: no icon
  bool framed = true;
};

// True when a window class of that name is registered.
bool IsClassRegistered(std::string_view name);
// Registers the class under wc.name (a class already registered is left as it is).
void RegisterWindowClass(const WindowClass& wc);
// The registered class of that name, or nullptr.
const WindowClass* FindWindowClass(std::string_view name);

// ---- Windows --------------------------------------------------------------------------------

enum class ShowState { hidden, normal };  // normal: restored to its regular size and activated

// The show state the program was started with (normal on a terminal or pipe).
ShowState StartShowState();

class Dialog {
 public:
  Dialog(Dialog* parent, std::string templateName);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // The name the window class is registered under.
  virtual std::string GetClassName();
  // The class description used when the class is registered: framed, no icon.
  virtual void GetWindowClass(WindowClass& wc);
  // Called once the window is made from its template; the base does nothing more.
  virtual void SetupWindow();
  // What a command does; ok, cancel and close close the window.
  virtual void HandleCommand(Command command);

  // Makes the window: registers its class if need be, then takes caption and items from the
  // template. Returns kStatusOk, kErrorInvalidWindow (no such template) or kErrorOutOfMemory.
  int Create();

  // Sets the text of a numbered item (cut to the item's length); an unknown item is ignored.
  void SetItemText(int item, const char* text);
  // The item's text; empty for an unknown item.
  std::string GetItemText(int item) const;
  // Shows or hides the window; returns whether it was visible before.
  bool Show(ShowState state);
  bool IsVisible() const { return visible_; }
  // Closes the window for good (it disappears; the event loop ends if it is the main window).
  void CloseWindow();
  bool IsClosed() const { return closed_; }
  bool IsCreated() const { return created_; }

  Dialog* parent() const { return parent_; }
  const std::string& templateName() const { return templateName_; }
  const std::string& caption() const { return caption_; }
  const std::vector<TemplateItem>& items() const { return items_; }
  // The picture of the class's icon (empty when none).
  const std::string& iconPicture() const { return icon_; }

 private:
  Dialog* parent_;
  std::string templateName_;
  std::string caption_;
  std::string icon_;
  std::vector<TemplateItem> items_;
  bool created_ = false;
  bool visible_ = false;
  bool closed_ = false;
};

class Application {
 public:
  explicit Application(std::string name);
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Start-up: InitMainWindow, then the main window is made and shown with the start show
  // state. When that fails, Error(code) is asked; the status becomes the code.
  void Start();
  // The event loop: runs until the main window closes. Returns the status.
  int Run();

  // The main window, or nullptr when there is none (not made, or start-up failed).
  Dialog* MainWindow() const { return mainWindow_.get(); }
  // kStatusOk, or the error code of a failed start-up.
  int Status() const { return status_; }
  // True when a failed start-up was answered No: the program ends with Status() as exit code.
  bool HaltRequested() const { return halt_; }
  const std::string& name() const { return name_; }

 protected:
  // Makes the main window object (not yet the window): SetMainWindow.
  virtual void InitMainWindow() = 0;
  // The failure of start-up: asks "Error code = %d. Continue?"; true for Yes.
  virtual bool Error(int code);
  void SetMainWindow(std::unique_ptr<Dialog> window) { mainWindow_ = std::move(window); }

 private:
  void Fail(int code);

  std::string name_;
  std::unique_ptr<Dialog> mainWindow_;
  int status_ = kStatusOk;
  bool halt_ = false;
};

// ---- Platform services ----------------------------------------------------------------------

// The system's default beep (on a terminal, the bell; otherwise nothing).
void MessageBeep();

// "Error code = <code>. Continue?" titled "Application Error", with a stop icon and Yes / No.
// On a terminal y or n answers it (a hang-up: No); otherwise the question goes to standard
// error and the answer is No. True for Yes.
bool AskErrorContinue(int code);

// How dialogs are presented: chosen from the terminals (automatic), or always as a stream to
// standard error so that tests never wait for keys; streamAnswersYes is a stream whose
// questions are answered Yes.
enum class DialogDisplay { automatic, stream, streamAnswersYes };
void SetDialogDisplay(DialogDisplay display);
DialogDisplay CurrentDialogDisplay();

// Called before a dialog's text or question goes to standard error in place of a window, so that
// whoever writes standard output (the console) can end a line it left open there: where both
// outputs meet (a log, one pipe), the text then starts a line of its own. nullptr: none.
void SetBeforeStreamText(void (*hook)(void* context), void* context);

// Runs one dialog until it is closed: the event loop of an Application.
void RunDialog(Dialog& dialog);

// A dialog's window of the system, where the backend's dialogs are such windows (Windows;
// elsewhere they do nothing). MakeSystemWindow runs when Create has taken the template: kStatusOk,
// or kErrorInvalidWindow when the window cannot be made. UpdateSystemWindow makes the window's
// item texts and visibility those of the object; DestroySystemWindow takes the window away.
int MakeSystemWindow(Dialog& dialog);
void UpdateSystemWindow(Dialog& dialog);
void DestroySystemWindow(Dialog& dialog);

}  // namespace amassor::kit
