// The checks a run makes under the destination's lock: whether the name still names the file
// it opened, and the erase of a file it created, only while that file is still its own and
// empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dialogue/named_file.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace amassor {
namespace {

using testing::ReadWhole;
using testing::WriteWhole;

TEST(NamedFile, TheNameMustStillNameTheOpenFileAndItMustBeEmpty) {
  testing::TempFolder dir;
  const std::string name = dir / "Amassed.pgn";
  const struct {
    const char* what;
    std::function<void()> meanwhile;  // after the open
    IoResult named;                   // CheckStillNamed
    bool erased;                      // EraseIfStillOursAndEmpty
    std::string left;                 // what the name holds afterwards ("-": nothing)
  } cases[] = {
      {"untouched", [] {}, kIoOk, true, "-"},
      {"written to", [&] { WriteWhole(dir / "Amassed.pgn", "games\r\n"); }, kIoOk, false, "games\r\n"},
#ifndef _WIN32
      // Where an erase takes the name away at once. On Windows the name of an erased file that
      // is still open stays until its last handle goes (opening it fails with "delete pending",
      // which the file layer reports as "file not found"); Wine even opens it as before and
      // shows no sign of the pending delete, so these cases cannot be made there.
      {"erased", [&] { ASSERT_EQ(::unlink(name.c_str()), 0); }, kIoFileNotFound, false, "-"},
      {"replaced",
       [&] {
         ASSERT_EQ(::unlink(name.c_str()), 0);
         WriteWhole(dir / "Amassed.pgn", "");
       },
       kIoFileNotFound, false, ""},
#endif
  };
  for (const auto& c : cases) {
    File file;
    ASSERT_EQ(File::CreateNewReadWrite(name, file), kIoOk) << c.what;
    c.meanwhile();
    EXPECT_EQ(CheckStillNamed(name, file), c.named) << c.what;
    EXPECT_EQ(EraseIfStillOursAndEmpty(name, file), c.erased) << c.what;
    // Windows takes an erased file's name away when its last handle goes.
    ASSERT_EQ(file.Close(), kIoOk) << c.what;
    EXPECT_EQ(dir.Exists("Amassed.pgn") ? ReadWhole(dir / "Amassed.pgn") : "-", c.left) << c.what;
    (void)::unlink(name.c_str());
  }
}

}  // namespace
}  // namespace amassor
