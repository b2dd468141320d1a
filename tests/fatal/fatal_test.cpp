// FatalError's console transcript, CheckIO, and the fatal box over the window kit (its
// dialogs presented on standard error, so nothing waits for keys).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fatal/fatal_box.h"
#include "fatal/fatal_box_dialog.h"
#include "fatal/fatal_error.h"
#include "platform/window_kit.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

using testing::kReturnedNormally;
using testing::ScriptedConsole;

// Each test drives a fatal path to its end and checks what the user would see and what the shell
// would get. Ending the program is a thrown ProgramEnd carrying the exit code and the window's
// state. ScriptedConsole::Run turns it into a return value and sc.end, while EndOf catches it for
// calls that need no console. The fixture presents dialogs on standard error, so captured standard
// error shows whether a box came up and with what text.
class FatalTest : public ::testing::Test {
 protected:
  void SetUp() override { kit::SetDialogDisplay(kit::DialogDisplay::stream); }
  // The display setting outlives the fixture, so it goes back to automatic or later tests in the
  // same process would inherit the stream.
  void TearDown() override { kit::SetDialogDisplay(kit::DialogDisplay::automatic); }
};

// Runs body, which must end the program; returns the ProgramEnd.
ProgramEnd EndOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end;
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value is still needed;
  // kReturnedNormally marks it as no real exit code.
  ADD_FAILURE() << "the program did not end";
  return {kReturnedNormally, WindowAfter::closed};
}

TEST_F(FatalTest, EmptyAnswerEndsWithZeroAndNoBox) {
  ScriptedConsole sc("\n");
  ::testing::internal::CaptureStderr();
  const int code = sc.Run([](Console& c) { FatalError(c, "Cannot copy file to itself"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sc.end.window, WindowAfter::inactive);
  // The very first output: the window opens and its first line stays empty.
  EXPECT_EQ(sc.backend.opens, 1);
  // The fourth, empty row is where the cursor lands after Enter.
  EXPECT_EQ(sc.Rows(), (std::vector<std::string>{"", "Terminating Error: Cannot copy file to itself",
                                                 "Press Enter to Halt...", ""}));
}

TEST_F(FatalTest, AnyOtherAnswerShowsTheBoxAndEndsWith999) {
  struct Case {
    const char* keys;
    const char* shownAnswer;
  };
  // The shown text is the whole typed line, even past the answer's length. In the last case the
  // delete key meets an empty answer and leaves no trace, and a carriage return ends the line as a
  // line feed does.
  const Case cases[] = {
      {"x\n", "x"},
      {" \n", " "},
      {"abcdefgh\n", "abcdefgh"},  // longer than the answer's 5: still not empty
      {"\x7f" "q\r", "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedConsole sc(c.keys);
    ::testing::internal::CaptureStderr();
    const int code = sc.Run([](Console& con) { FatalError(con, "Could not open dropped file"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not open dropped file\n");
    EXPECT_EQ(code, 999);
    EXPECT_EQ(sc.end.window, WindowAfter::inactive);
    // Must be an ASSERT, since the next check indexes the third row.
    ASSERT_EQ(sc.Rows().size(), 4u);  // Enter moved the cursor to a fourth line
    EXPECT_EQ(sc.Rows()[2], std::string("Press Enter to Halt...") + c.shownAnswer);
  }
}

TEST_F(FatalTest, EndOfInputAtThePromptIsAClosedWindow) {
  ScriptedConsole sc("");
  ::testing::internal::CaptureStderr();
  const int code = sc.Run([](Console& c) { FatalError(c, "***bad file name"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Differs from an empty answer, which ends with 0 and leaves the window inactive.
  EXPECT_EQ(code, 255);
  EXPECT_EQ(sc.end.window, WindowAfter::closed);
}

TEST_F(FatalTest, CheckIOAfterSuccessReturnsAndWritesNothing) {
  ScriptedConsole sc;
  ::testing::internal::CaptureStderr();
  const int code = sc.Run([](Console&) { CheckIO(204, kIoOk); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(code, kReturnedNormally);
  EXPECT_FALSE(sc.console.isOpen());
}

TEST_F(FatalTest, CheckIOFailureGoesStraightToTheBox) {
  struct Case {
    std::int16_t site;
    IoResult code;
    const char* text;
  };
  // The extremes pin the number formats: 65535 must not come out as -1, and a negative site keeps
  // its sign.
  const Case cases[] = {
      {345, 5, "An I/O error has occurred at 345. The result code is 5"},
      {346, 112, "An I/O error has occurred at 346. The result code is 112"},
      {204, 65535, "An I/O error has occurred at 204. The result code is 65535"},
      {-7, 2, "An I/O error has occurred at -7. The result code is 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedConsole sc;
    ::testing::internal::CaptureStderr();
    const int code = sc.Run([&](Console&) { CheckIO(c.site, c.code); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.text) + "\n");
    EXPECT_EQ(code, 999);
    EXPECT_EQ(sc.end.window, WindowAfter::inactive);
    EXPECT_FALSE(sc.console.isOpen());  // nothing was written to the console
  }
}

TEST_F(FatalTest, MessageOf255CharactersReachesTheBoxWhole) {
  std::string message;
  // Cycling the alphabet (the last character, i = 254, is 'u') makes a lost or shifted character
  // show up in the comparison.
  for (int i = 0; i < 255; ++i) message += static_cast<char>('a' + i % 26);
  // A different name beforehand proves that ShowFatalBox itself sets FATALD.
  dialogName = "OTHER";
  ::testing::internal::CaptureStderr();
  const ProgramEnd end = EndOf([&] { ShowFatalBox(message); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
  EXPECT_EQ(end.exitCode, 999);
  EXPECT_EQ(end.window, WindowAfter::inactive);
  EXPECT_EQ(dialogName, "FATALD");

  // A longer text keeps its first 255 characters.
  ::testing::internal::CaptureStderr();
  // 258 characters go in and the last three are cut. The returned end is not needed, as EndOf
  // already fails the test if none comes.
  EndOf([&] { ShowFatalBox(message + "XYZ"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
}

TEST_F(FatalTest, ControlCharactersNeverReachTheOutput) {
  ::testing::internal::CaptureStderr();
  // Escape, bell, carriage return, line feed and the two-byte UTF-8 form of U+009B are dropped,
  // while printable neighbours such as "]0;" stay. The literal is split before "2J" because the 2
  // would otherwise be read as part of the hex escape.
  EndOf([] { ShowFatalBox("bad\x1b]0;owned\x07 name\r\n\xc2\x9b" "2J"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "bad]0;owned name2J\n");
}

TEST_F(FatalTest, BoxIsMadeFromTheFataldResources) {
  dialogName = "FATALD";
  RegisterFatalBoxResources();
  FatalBoxApplication application("Amassor");
  application.Start();
  ASSERT_EQ(application.Status(), kit::kStatusOk);
  FatalBoxDialog* box = application.Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parent(), nullptr);
  EXPECT_EQ(box->templateName(), "FATALD");
  EXPECT_TRUE(box->IsVisible());  // shown with the start show state
  EXPECT_EQ(box->caption(), "Amassor");
  const kit::WindowClass* wc = kit::FindWindowClass("FATALD");
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->iconName, "FATALD");
  EXPECT_FALSE(box->iconPicture().empty());

  const std::string text(255, 'm');
  box->SetMessageText(2, text.c_str());
  EXPECT_EQ(box->messageItem, 2);
  // Compares pointers: the text must lie in the box's own buffer, not in the caller's string.
  EXPECT_EQ(box->messageText, box->messageBuffer);
  EXPECT_EQ(std::string(box->messageText), text);
  EXPECT_EQ(box->GetItemText(2), text);
  EXPECT_TRUE(box->IsVisible());

  // Enter, Escape and the window's Close all close the box.
  for (kit::Command command : {kit::Command::ok, kit::Command::cancel, kit::Command::close}) {
    // A fresh box for each command, since the one before has been closed.
    FatalBoxDialog other(nullptr, "FATALD");
    ASSERT_EQ(other.Create(), kit::kStatusOk);
    other.HandleCommand(command);
    EXPECT_TRUE(other.IsClosed());
  }
}

// The box cannot be made: the kit's question, answered No (no terminal) or Yes.
class MissingTemplateTest : public FatalTest {
 protected:
  void SetUp() override {
    FatalTest::SetUp();
    RegisterFatalBoxResources();
    // Copied before the template is unregistered, so that TearDown can put it back; registering
    // first ensures there is one to copy.
    saved_ = *kit::FindTemplate("FATALD");
    kit::UnregisterTemplate("FATALD");
  }
  // The template registry is shared by the tests of the process, so without this later ones would
  // find no FATALD template.
  void TearDown() override {
    kit::RegisterTemplate(saved_);
    FatalTest::TearDown();
  }
  kit::DialogTemplate saved_;
};

TEST_F(MissingTemplateTest, AnsweredNoEndsWithTheErrorCode) {
  ::testing::internal::CaptureStderr();
  const ProgramEnd end = EndOf([] { ShowFatalBox("Cannot copy file to itself"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Application Error: Error code = -1. Continue?\n");
  // The kit's error code becomes the exit code in place of 999, and the fatal message itself is
  // not shown.
  EXPECT_EQ(end.exitCode, -1);
  EXPECT_EQ(end.window, WindowAfter::inactive);
}

TEST_F(MissingTemplateTest, AnsweredYesStillEndsWith999AndKeepsTheMessage) {
  // Replaces the mode chosen in SetUp; TearDown resets it.
  kit::SetDialogDisplay(kit::DialogDisplay::streamAnswersYes);
  ::testing::internal::CaptureStderr();
  const ProgramEnd end = EndOf([] { ShowFatalBox("Cannot copy file to itself"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Application Error: Error code = -1. Continue?\nCannot copy file to itself\n");
  EXPECT_EQ(end.exitCode, 999);
  EXPECT_EQ(end.window, WindowAfter::inactive);
}

}  // namespace
}  // namespace amassor
