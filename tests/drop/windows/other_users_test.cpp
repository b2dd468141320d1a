// Drops that meet another user's file (under Wine, the host giving the file to another Unix
// user): a settings file another user put in a program folder others may write to is not obeyed
// and not written, and another user's file under the collection's name there is no collection;
// in a folder only its owner may write to, both are used as before. Skipped where the host
// cannot give a file away (no Wine, or not run as root).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/program_end.h"
#include "support/drop_files.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/scripted_console.h"
#include "support/settings_lines.h"
#include "support/windows/wine_host.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::ReadWhole;
using testing::WriteWhole;

const std::string kPrivate = "[Event \"mine\"]\r\n";
const std::string kAppended = kPrivate + "\r\n[Event \"new\"]\r\n";

class OtherUsersDrop : public testing::DropFolderTest {
 protected:
  void SetUp() override {
    DropFolderTest::SetUp();
    fs::create_directory(dir_ / "program");
    fs::create_directory(dir_ / "scratch");
    WriteWhole(Path("new.pgn"), "[Event \"new\"]\r\n");
  }
  std::string Program(const std::string& leaf) const { return Path("program\\" + leaf); }
  // A bypassed drop of new.pgn by the program in program\: its exit code, the console's output
  // and the box's message.
  int Drop(std::string& output, std::string& box) {
    testing::ScriptedConsole sc("\n\n\n", Program("amassor.exe"));
    testing::FakeClock clock;
    ::testing::internal::CaptureStderr();
    const int code = sc.Run([&](Console& c) {
      MainRoutine(c, {Program("amassor.exe"), Path("new.pgn")}, clock);
    });
    box = ::testing::internal::GetCapturedStderr();
    output = sc.backend.output;
    return code;
  }
  bool GiveAway(const std::string& name) {
    return testing::GiveToAnotherUser(name, dir_ / "scratch");
  }
  void SetMode(const std::string& name, const char* mode) {
    ASSERT_TRUE(testing::SetHostMode(name, mode, dir_ / "scratch")) << name;
  }
  static std::string Unwrapped(std::string text) {
    std::erase(text, '\n');
    return text;
  }
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(OtherUsersDrop, ASettingsFileAnotherUserPutInASharedFolderIsNotObeyed) {
  // The other user's settings send the drop, without a question, into the user's own file.
  WriteWhole(Path("Mine.pgn"), kPrivate);
  const std::string planted =
      testing::SettingsBytes(testing::SetUpRecord(Path("Mine.pgn"), true, 0));
  WriteWhole(Program("Amassor.INI"), planted);
  if (!GiveAway(Program("Amassor.INI"))) {
    GTEST_SKIP() << "giving a file to another user needs Wine on a host run as root";
  }
  const std::string notice = "\a\n Amassor.INI in " + Path("program") +
                             "\\ belongs to another user; it was not used. Move Amassor to a "
                             "folder of your own.\n\n Press Enter to continue... ";
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "a folder everyone may write to"
                        : "a folder only its owner may write to");
    SetMode(Path("program"), shared ? "0777" : "0755");
    WriteWhole(Path("Mine.pgn"), kPrivate);
    const std::vector<std::string> before = Entries(Path("program"));
    std::string output, box;
    const int code = Drop(output, box);
    if (!shared) {
      EXPECT_EQ(output.find("belongs to another user"), std::string::npos) << output;
      EXPECT_EQ(ReadWhole(Path("Mine.pgn")), kAppended) << output << box;
      continue;
    }
    EXPECT_NE(code, kExitFatalBox) << box;
    // The console wraps the notice at its width: compared without line ends.
    EXPECT_EQ(Unwrapped(output).rfind(Unwrapped(notice), 0), 0u) << output;
    EXPECT_NE(output.find(" Before you can begin drag/drop operations"), std::string::npos)
        << output;
    EXPECT_EQ(ReadWhole(Path("Mine.pgn")), kPrivate);
    EXPECT_EQ(ReadWhole(Program("Amassor.INI")), planted);
    // Nothing written beside it but the settings lock (a file of its own on Windows, made when
    // missing): no temporary file, no new settings.
    std::vector<std::string> after = Entries(Path("program"));
    std::erase(after, "Amassor.lock");
    EXPECT_EQ(after, before) << output;
  }
}

TEST_F(OtherUsersDrop, AnotherUsersFileInASharedFolderIsNoCollection) {
  fs::create_directory(dir_ / "shared");
  WriteWhole(Program("Amassor.INI"),
             testing::SettingsBytes(testing::SetUpRecord(Path("shared\\All.pgn"), true, 0)));
  WriteWhole(Path("shared\\All.pgn"), kPrivate);
  const struct {
    const char* what;
    bool given;  // the collection given to another user
    const char* folderMode;
    bool refused;
  } cases[] = {
      {"the user's own file, folder everyone may write to", false, "0777", false},
      {"another user's file, folder only its owner may write to", true, "0755", false},
      {"another user's file, folder everyone may write to", true, "0777", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWhole(Path("shared\\All.pgn"), kPrivate);
    if (c.given && !GiveAway(Path("shared\\All.pgn"))) {
      GTEST_SKIP() << "giving a file to another user needs Wine on a host run as root";
    }
    SetMode(Path("shared"), c.folderMode);
    std::string output, box;
    const int code = Drop(output, box);
    if (c.refused) {
      EXPECT_EQ(code, kExitFatalBox) << output;
      EXPECT_EQ(box.rfind("An I/O error has occurred at 345. The result code is 5", 0), 0u) << box;
      EXPECT_EQ(ReadWhole(Path("shared\\All.pgn")), kPrivate);
    } else {
      EXPECT_NE(code, kExitFatalBox) << box;
      EXPECT_EQ(ReadWhole(Path("shared\\All.pgn")), kAppended) << output;
    }
  }
}

}  // namespace
}  // namespace amassor
