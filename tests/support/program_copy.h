// The built program as a user has it: copied into a folder of its own (where it keeps its
// settings file), and run as an ordinary user, for whom permissions hold even when the tests
// run as root.
#pragma once

#include <filesystem>
#include <string>

namespace amassor::testing {

// Copies the built program into folder as "amassor"; gives the copy's full path.
std::string CopyProgramInto(const std::filesystem::path& folder);

// A command prefix (for sh) that runs what follows as an ordinary user without the superuser's
// override of permissions when the tests run as root, and "" otherwise. The folder (left
// traversable by everyone) and everything in it are first handed to that user, modes unchanged.
std::string AsOrdinaryUser(const std::filesystem::path& folder);

}  // namespace amassor::testing
