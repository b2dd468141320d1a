// The built program run as a user runs it: copied into a folder of its own, started from other
// folders, in folders it may not write to (as an ordinary user, also when the tests run as
// root), and stopped in the middle of an append; files checked byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "run/run_state.h"
#include "settings/record_codec.h"
#include "settings/run_rec.h"
#include "settings/settings_file.h"
#include "support/scripted_console.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;

// The user the tests drop to when they run as root: root ignores permissions.
constexpr uid_t kOrdinaryUser = 65534;

std::string Quoted(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct RunResult {
  int exitCode;
  std::string output;
};

// A work folder holding the program's own folder "p" (the program and its settings file) and
// whatever folders a test runs it from.
class ProgramRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(work_.path().empty());
    fs::create_directory(programFolder());
    fs::copy_file(AMASSOR_BINARY, program());
  }

  fs::path programFolder() const { return work_.path() / "p"; }
  std::string program() const { return (programFolder() / "amassor").string(); }
  std::string settingsPath() const { return (programFolder() / kSettingsFileName).string(); }
  std::string Path(const std::string& name) const { return work_ / name; }

  // Stores the record in the program's settings file as a run stores it.
  void StoreSettings(RunRec record) const {
    CleanSettings(record);
    ASSERT_TRUE(SaveSettings(settingsPath(), record));
  }
  // A record with the set-up done, prompts asked, the destination given.
  static RunRec SetUpRecord(const std::string& destination) {
    RunRec record;
    DefaultSettings(record);
    record.setupDone = 1;
    record.destination = destination;
    return record;
  }
  // The record in the program's settings file (false when it is missing or does not load).
  bool StoredSettings(RunRec& record) const {
    testing::ScriptedConsole sc;
    bool loaded = false;
    sc.Run([&](Console& con) { loaded = LoadSettings(con, settingsPath(), record); });
    return loaded;
  }

  // Runs the program from folder with the parameters (each passed whole) and the typed input.
  // asUser: as an ordinary user without the superuser's override of permissions (the whole work
  // folder is then handed to that user first).
  RunResult Run(const fs::path& folder, const std::vector<std::string>& parameters,
                const std::string& input, bool asUser = false) {
    work_.Put("in", input);
    std::string command = "cd " + Quoted(folder.string()) + " && timeout 60 ";
    if (asUser && ::geteuid() == 0) {
      HandToOrdinaryUser();
      command += "setpriv --reuid=" + std::to_string(kOrdinaryUser) +
                 " --regid=" + std::to_string(kOrdinaryUser) + " --clear-groups ";
    }
    command += Quoted(program());
    for (const std::string& parameter : parameters) command += " " + Quoted(parameter);
    command += " <" + Quoted(Path("in")) + " >" + Quoted(Path("out")) + " 2>" + Quoted(Path("err"));
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, work_.Get("out")};
  }

  // The work folder and everything in it owned by the ordinary user; the modes stay.
  void HandToOrdinaryUser() const {
    std::error_code ec;
    ASSERT_EQ(::chmod(work_.path().c_str(), 0755), 0);
    ASSERT_EQ(::lchown(work_.path().c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    for (auto it = fs::recursive_directory_iterator(work_.path(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      ASSERT_EQ(::lchown(it->path().c_str(), kOrdinaryUser, kOrdinaryUser), 0) << it->path();
    }
  }

  testing::TempFolder work_;
};

// After the options menu a save that fails is reported, and the program waits for Enter so that
// a window closing at the end does not hide it; nothing chosen, nothing to report.
TEST_F(ProgramRuns, OptionsThatCannotBeStoredAreReported) {
  fs::create_directory(Path("data"));
  RunRec record = SetUpRecord(Path("data/All.pgn"));
  record.flashTime = 5;
  StoreSettings(record);
  work_.Put("new.pgn", "[Event \"x\"]\r\n");
  const std::string before = work_.Get("p/Amassor.INI");
  ASSERT_EQ(::chmod(programFolder().c_str(), 0555), 0);

  const std::string report = "\n The options could not be stored in " + settingsPath() +
                             ". Press Enter to exit... \n";
  struct Case {
    const char* answers;  // typed at the menu
    bool reported;
  } cases[] = {
      {"b\n\n", true},    // bypass chosen
      {"d\n\n\n", true},  // the flash shortened to 1 tenth
      {"\n", false},      // nothing chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    const RunResult run = Run(work_.path(), {Path("new.pgn")}, std::string("y\n") + c.answers, true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find(report) != std::string::npos, c.reported) << run.output;
    if (c.reported) {
      EXPECT_EQ(run.output.substr(run.output.size() - report.size()), report);
    }
    EXPECT_EQ(work_.Get("p/Amassor.INI"), before);
  }
}

}  // namespace
}  // namespace amassor
