// A fresh temporary folder for one test, removed with everything in it afterwards (its
// permissions are given back first, so a test may make it read-only).
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace amassor::testing {

class TempFolder {
 public:
  TempFolder() {
    // A name nobody else uses (six random letters and digits, as mkdtemp makes them):
    // create_directory fails on one that exists.
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "amassor-test-";
      for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
      const std::filesystem::path candidate = base / name;
      if (std::filesystem::create_directory(candidate, ec)) {
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        path_ = candidate;
        return;
      }
    }
  }
  ~TempFolder() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full name of `name` inside the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  bool Exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }
  // The names of the folder's entries. On Windows a folder takes no lock, so the settings
  // lock is a file of its own that stays in the folder ("Amassor.lock"): left out here.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
      std::string name = e.path().filename().string();
#ifdef _WIN32
      if (name == "Amassor.lock") continue;
#endif
      names.push_back(std::move(name));
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace amassor::testing
