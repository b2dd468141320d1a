// Under Wine: the host's side of a file, for tests of what Wine shows of another user. Wine gives
// a file of another Unix user an owner that is not the running user (its anonymous logon), and a
// folder an access list made from its mode; the host (as root) can give a file to another user.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/windows/windows_api.h"

namespace amassor::testing {

// The host's path of a name; "" where no Wine is underneath.
inline std::string HostPath(const std::filesystem::path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  char* name = unixName(path.wstring().c_str());
  if (name == nullptr) return {};
  std::string host = name;
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

// Runs a shell command on the host; true once it has succeeded, which the file `done` (a
// Windows name, made by the command's end) tells: Wine gives no host program's exit code, nor
// waits for its end.
inline bool RunOnHost(const std::string& command, const std::filesystem::path& done) {
  std::error_code ignored;
  std::filesystem::remove(done, ignored);
  const std::string host = HostPath(done);
  if (host.empty()) return false;
  const std::string line = "sh -c \"" + command + " && touch '" + host + "'\"";
  std::wstring wide(line.begin(), line.end());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &process)) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  for (int i = 0; i < 200 && !std::filesystem::exists(done); ++i) Sleep(25);
  const bool ran = std::filesystem::exists(done);
  std::filesystem::remove(done, ignored);
  return ran;
}

// Gives the file to the host's user nobody; false where that cannot be done (no Wine, or the
// host's user is not root). `scratch` is a folder the marker of the command's end may go in.
inline bool GiveToAnotherUser(const std::filesystem::path& file,
                              const std::filesystem::path& scratch) {
  const std::string host = HostPath(file);
  return !host.empty() && RunOnHost("chown nobody '" + host + "'", scratch / "given.mark");
}

// Sets the host's mode of a file or folder ("0777").
inline bool SetHostMode(const std::filesystem::path& path, const std::string& mode,
                        const std::filesystem::path& scratch) {
  const std::string host = HostPath(path);
  return !host.empty() && RunOnHost("chmod " + mode + " '" + host + "'", scratch / "mode.mark");
}

}  // namespace amassor::testing
