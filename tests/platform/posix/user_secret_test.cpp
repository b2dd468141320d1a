// The user's secret on POSIX: made on first use, mode 600 in a folder of mode 700, the same at
// every later use and for runs that make it at once; refused wherever someone else could read
// it or put another in its place; found under $XDG_CONFIG_HOME or else ~/.config.
#include "platform/user_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/posix/child_process.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;

// Sets the configuration variables for one test and gives them back afterwards.
class UserSecretTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  static unsigned Mode(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }
  std::string Secret() const { return dir_ / "config/amassor/undo-key"; }

  testing::TempFolder dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UserSecretTest, MadeOnFirstUseAndTheSameAfterwards) {
  HashKey first{}, second{};
  ASSERT_TRUE(LoadUserSecret(first));
  EXPECT_EQ(Mode(dir_ / "config"), 0700u);
  EXPECT_EQ(Mode(dir_ / "config/amassor"), 0700u);
  EXPECT_EQ(Mode(Secret()), 0600u);
  EXPECT_EQ(fs::file_size(Secret()), first.size());
  const std::vector<std::string> names = [&] {
    std::vector<std::string> list;
    for (const auto& e : fs::directory_iterator(dir_.path() / "config/amassor")) {
      list.push_back(e.path().filename().string());
    }
    return list;
  }();
  EXPECT_EQ(names, std::vector<std::string>{"undo-key"});  // no temporary file left
  ASSERT_TRUE(LoadUserSecret(second));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, HashKey{});
}

// Runs that make the secret at once all end with the one that was made first.
TEST_F(UserSecretTest, RunsThatMakeItAtOnceShareOne) {
  constexpr int kRuns = 8;
  pid_t children[kRuns];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HashKey key{};
      _exit(LoadUserSecret(key) ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HashKey key{};
  ASSERT_TRUE(LoadUserSecret(key));
  EXPECT_EQ(testing::ReadWhole(Secret()), std::string(key.begin(), key.end()));
}

// Wherever someone else could read the secret or put another in its place, or it is not whole,
// there is none; nothing the user has is changed.
TEST_F(UserSecretTest, NoSecretWhereOthersCouldReadOrReplaceIt) {
  const struct {
    const char* what;
    std::function<void(const std::string& folder, const std::string& secret)> make;
    bool rootOnly;
  } cases[] = {
      {"a folder others may write to",
       [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0777); }, false},
      {"a folder others may read",
       [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0750); }, false},
      {"a secret others may read",
       [](const std::string&, const std::string& secret) { ::chmod(secret.c_str(), 0640); }, false},
      {"a secret that is a link",
       [](const std::string& folder, const std::string& secret) {
         fs::rename(secret, folder + "/elsewhere");
         fs::create_symlink(folder + "/elsewhere", secret);
       },
       false},
      {"a secret with a second name",
       [](const std::string& folder, const std::string& secret) {
         fs::create_hard_link(secret, folder + "/second");
       },
       false},
      {"a secret cut short",
       [](const std::string&, const std::string& secret) { fs::resize_file(secret, 16); }, false},
      {"a folder in the place of the secret",
       [](const std::string&, const std::string& secret) {
         fs::remove(secret);
         fs::create_directory(secret);
       },
       false},
      {"another user's secret",
       [](const std::string&, const std::string& secret) {
         ASSERT_EQ(::chown(secret.c_str(), 65534, 65534), 0);
       },
       true},
      {"another user's folder",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && ::geteuid() != 0) continue;  // only the superuser gives files away
    fs::remove_all(dir_.path() / "config");
    HashKey made{};
    ASSERT_TRUE(LoadUserSecret(made)) << c.what;
    c.make(dir_ / "config/amassor", Secret());
    HashKey key{};
    EXPECT_FALSE(LoadUserSecret(key)) << c.what;
  }
}

// Without XDG_CONFIG_HOME (or with a relative one) the secret is kept under ~/.config; where
// no folder can be made there is none.
TEST_F(UserSecretTest, FoundUnderHomeOrNowhere) {
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  fs::create_directory(dir_.path() / "home");
  for (const bool unset : {true, false}) {
    fs::remove_all(dir_.path() / "home/.config");
    if (unset) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    }
    HashKey key{};
    EXPECT_TRUE(LoadUserSecret(key)) << unset;
    EXPECT_TRUE(fs::exists(dir_.path() / "home/.config/amassor/undo-key")) << unset;
  }
  ASSERT_TRUE(testing::WriteWhole(dir_ / "a-file", ""));
  ::setenv("XDG_CONFIG_HOME", (dir_ / "a-file").c_str(), 1);
  HashKey key{};
  EXPECT_FALSE(LoadUserSecret(key));
  // An ordinary user whose configuration folder lies where they may not write.
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  fs::create_directory(dir_.path() / "config");
  ::chmod((dir_ / "config").c_str(), 0755);
  const int status = testing::ChildStatus([] {
    if (!testing::BecomeUser(65534, 65534)) return 2;
    HashKey theirs{};
    return LoadUserSecret(theirs) ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace amassor
