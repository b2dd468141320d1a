// The built program as a user has it: copied into a folder of its own (where it keeps its
// settings file), and run as an ordinary user, for whom permissions hold even when the tests
// run as root.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace amassor::testing {

// The ordinary user, "nobody": no permission beyond what the files grant to others or to their
// owner.
inline constexpr uid_t kOrdinaryUser = 65534;

// Copies the built program into folder as "amassor"; gives the copy's full path.
std::string CopyProgramInto(const std::filesystem::path& folder);

// When the tests run as root, hands the folder (left traversable by everyone) and everything in
// it to the ordinary user, modes unchanged, so that a run as that user (without the superuser's
// override of permissions) meets them as its own; nothing otherwise.
void AsOrdinaryUser(const std::filesystem::path& folder);

// Runs body in a child process as that ordinary user when the tests run as root (folder handed
// over as by AsOrdinaryUser), as this user otherwise; true when body returned true. Failures
// of gtest assertions inside body are not seen by the parent: body reports through its result.
bool InChildAsOrdinaryUser(const std::filesystem::path& folder, const std::function<bool()>& body);

// Waits (up to 60 s) until process pid sleeps in a write to a full pipe, as the program does once
// the test stops reading its output; false when it ended or never blocked. Output written in
// one piece fits a pipe whole or waits whole, so how full the pipe is tells nothing.
bool WaitUntilBlockedOnPipeWrite(int pid);

}  // namespace amassor::testing
