// The window kit: making windows from templates and classes, the failure question, the stream
// presentation, the control-character filter and the box's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/box_picture.h"
#include "platform/window_kit.h"

namespace amassor::kit {
namespace {

// Characters of a line (a UTF-8 sequence counts as one).
std::size_t CharCount(const std::string& s) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 and they are
  // skipped: the two bytes C3 A9 count as one character.
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The last number of an item is its text limit: item 4 keeps 8 characters, which the item test
// relies on.
DialogTemplate Sample() {
  return {"SAMPLE",
          "Sample",
          {{4, ItemKind::text, "first", Command::none, 8},
           {5, ItemKind::text, "", Command::none, 255},
           {1, ItemKind::button, "OK", Command::ok, 255}}};
}

// Counts the calls of its overrides, so a test can tell whether Create described the window class
// or reused a registered one. Set className before Create, since GetClassName returns whatever it
// holds at that moment.
class CountingDialog : public Dialog {
 public:
  using Dialog::Dialog;
  std::string GetClassName() override { return className; }
  void GetWindowClass(WindowClass& wc) override {
    // The base description comes first, so that the icon name set after it is the one that stands.
    Dialog::GetWindowClass(wc);
    wc.iconName = "SAMPLEICON";
    ++classDescriptions;
  }
  void SetupWindow() override { ++setups; }
  std::string className = "SampleClass";
  int classDescriptions = 0;
  int setups = 0;
};

class SampleApplication : public Application {
 public:
  // With makeWindow false, InitMainWindow leaves the main window unset, which Start reports as
  // kErrorOutOfMemory; an unregistered template name gives kErrorInvalidWindow instead.
  SampleApplication(std::string templateName, bool makeWindow = true)
      : Application("Sample"), templateName_(std::move(templateName)), makeWindow_(makeWindow) {}

 protected:
  void InitMainWindow() override {
    if (makeWindow_) SetMainWindow(std::make_unique<CountingDialog>(nullptr, templateName_));
  }

 private:
  std::string templateName_;
  bool makeWindow_;
};

class WindowKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stream display sends questions and dialog text to stderr, where the tests capture them.
    SetDialogDisplay(DialogDisplay::stream);
    RegisterTemplate(Sample());
    RegisterIcon("SAMPLEICON", "<s>");
  }
  void TearDown() override {
    UnregisterTemplate("SAMPLE");
    // The display mode outlives a test, and one test switches it to streamAnswersYes, so it is put
    // back here.
    SetDialogDisplay(DialogDisplay::automatic);
  }
};

TEST_F(WindowKitTest, FailedStartUpAsksTheQuestionAndNoHalts) {
  struct Case {
    const char* templateName;
    bool makeWindow;
    int code;
  };
  const Case cases[] = {{"NOSUCH", true, kErrorInvalidWindow}, {"SAMPLE", false, kErrorOutOfMemory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SampleApplication app(c.templateName, c.makeWindow);
    ::testing::internal::CaptureStderr();
    app.Start();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Application Error: Error code = " + std::to_string(c.code) + ". Continue?\n");
    EXPECT_EQ(app.Status(), c.code);
    EXPECT_TRUE(app.HaltRequested());
    EXPECT_EQ(app.MainWindow(), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app.Run(), c.code);  // no window: nothing to run
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  // A yes to the question keeps the error code in Status but requests no halt.
  SetDialogDisplay(DialogDisplay::streamAnswersYes);
  SampleApplication app("NOSUCH");
  ::testing::internal::CaptureStderr();
  app.Start();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app.Status(), kErrorInvalidWindow);
  EXPECT_FALSE(app.HaltRequested());
}

TEST_F(WindowKitTest, ClassIsRegisteredOnceWithItsOwnDescription) {
  CountingDialog a(nullptr, "SAMPLE");
  // No other test here uses this class name; the check that it is still unregistered depends on
  // that.
  a.className = "KitTestClass";
  ASSERT_FALSE(IsClassRegistered("KitTestClass"));
  ASSERT_EQ(a.Create(), kStatusOk);
  EXPECT_EQ(a.classDescriptions, 1);
  EXPECT_EQ(a.setups, 1);
  const WindowClass* wc = FindWindowClass("KitTestClass");
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->iconName, "SAMPLEICON");
  EXPECT_EQ(a.iconPicture(), "<s>");

  // Declared after its parent a, so it is destroyed before it.
  CountingDialog b(&a, "SAMPLE");
  b.className = "KitTestClass";
  ASSERT_EQ(b.Create(), kStatusOk);
  EXPECT_EQ(b.classDescriptions, 0);  // already registered
  EXPECT_EQ(b.parent(), &a);
}

TEST_F(WindowKitTest, ItemsShowAndCommands) {
  CountingDialog d(nullptr, "SAMPLE");
  ASSERT_EQ(d.Create(), kStatusOk);
  EXPECT_EQ(d.caption(), "Sample");
  EXPECT_EQ(d.GetItemText(4), "first");
  d.SetItemText(4, "a longer text");
  EXPECT_EQ(d.GetItemText(4), "a longer");  // cut to the item's 8 characters
  // Setting the text of an unknown item is ignored, and reading it gives an empty string.
  d.SetItemText(99, "nowhere");
  EXPECT_EQ(d.GetItemText(99), "");

  EXPECT_FALSE(d.IsVisible());
  // Show returns whether the dialog was visible before the call.
  EXPECT_FALSE(d.Show(ShowState::normal));
  EXPECT_TRUE(d.Show(ShowState::normal));  // was visible already
  EXPECT_TRUE(d.IsVisible());
  d.HandleCommand(Command::yes);           // not one that closes a dialog
  EXPECT_FALSE(d.IsClosed());
  d.HandleCommand(Command::cancel);
  EXPECT_TRUE(d.IsClosed());
  EXPECT_FALSE(d.IsVisible());
}

TEST_F(WindowKitTest, WithoutTerminalTheRunWritesTheTextAndCloses) {
  SampleApplication app("SAMPLE");
  app.Start();
  ASSERT_EQ(app.Status(), kStatusOk);
  ASSERT_NE(app.MainWindow(), nullptr);
  EXPECT_TRUE(app.MainWindow()->IsVisible());
  // Only the control bytes 0x1b and 0x07 are dropped; the printable "[2J" stays. The output joins
  // the text items with a blank and omits the button.
  app.MainWindow()->SetItemText(5, "and \x1b[2Jsecond\x07");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.Run(), kStatusOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first and [2Jsecond\n");
  EXPECT_TRUE(app.MainWindow()->IsClosed());
}

TEST(WindowKitPicture, FramedCentredTextWithButtons) {
  const std::string message =
      "An I/O error has occurred at 345. The result code is 5 and this sentence makes it wrap";
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    const auto lines = BoxPicture("(!) Amassor", message, {"OK", "Cancel"}, 80, 24, unicode);
    ASSERT_GE(lines.size(), 6u);
    // Characters are counted, not bytes, because a Unicode frame character takes three bytes.
    for (const auto& l : lines) EXPECT_EQ(CharCount(l), 60u) << l;
    EXPECT_NE(lines.front().find(" (!) Amassor "), std::string::npos);
    EXPECT_NE(lines[lines.size() - 2].find("[ OK ]   [ Cancel ]"), std::string::npos);
    // The message's words, in order, across the wrapped lines.
    std::string joined;
    // Skips the top border and the row under it, and the last three rows, which include the
    // buttons and the bottom border. With 8 lines, rows 2 to 4 are read.
    for (std::size_t i = 2; i + 3 < lines.size(); ++i) {
      // Strips the frame character at each end: three bytes in Unicode, one in ASCII.
      std::string inner = lines[i].substr(unicode ? 3 : 1);
      inner.resize(inner.size() - (unicode ? 3 : 1));
      while (!inner.empty() && inner.back() == ' ') inner.pop_back();
      if (!joined.empty()) joined += ' ';
      // Drops the two-blank left margin. A wholly blank row would be empty by now and make substr
      // throw, so the loop must cover message rows only.
      joined += inner.substr(2);
    }
    EXPECT_EQ(joined, message);
    if (!unicode) {
      for (const auto& l : lines) {
        for (char c : l) {
          const auto ch = static_cast<unsigned char>(c);
          EXPECT_TRUE(ch >= 32 && ch < 127) << l;
        }
      }
      EXPECT_EQ(lines.front().substr(0, 2), "+-");
      EXPECT_EQ(lines.back(), "+" + std::string(58, '-') + "+");
    }
  }
}

TEST(WindowKitPicture, LongWordsNarrowAndShortTerminals) {
  const std::string word(255, 'w');
  const auto lines = BoxPicture("Amassor", word, {"OK"}, 80, 24, false);
  // Neither the caption nor the button contains a 'w', so the count covers the message alone.
  std::size_t ws = 0;
  for (const auto& l : lines) ws += static_cast<std::size_t>(std::count(l.begin(), l.end(), 'w'));
  EXPECT_EQ(ws, 255u);  // cut across lines, nothing lost

  // The caption has 30 characters, yet every row must stay exactly 20 wide.
  const auto narrow = BoxPicture("A long caption that cannot fit", "two words", {"OK"}, 20, 24, false);
  for (const auto& l : narrow) EXPECT_EQ(l.size(), 20u) << l;

  const auto shortScreen = BoxPicture("Amassor", std::string(200, 'x'), {"OK"}, 80, 7, false);
  EXPECT_EQ(shortScreen.size(), 7u);  // the message is cut to the lines there are
}

}  // namespace
}  // namespace amassor::kit
