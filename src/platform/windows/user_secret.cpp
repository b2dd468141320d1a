// The user's secret on Windows: %LOCALAPPDATA%\Amassor\undo-key, the folder and the file made
// with an access list that lets only the running user in (protected: nothing inherited from
// the folders above). A secret that is there is read only when its owner is the user. A new
// secret is written whole under a temporary name and moved to its name without replacing
// one that another run made meanwhile.
#include "platform/user_secret.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/system_text.h"
#include "platform/windows/windows_api.h"

namespace amassor {
namespace {

// The running user's SID, in a buffer of its own.
bool ProcessUser(std::vector<unsigned char>& buffer, PSID& sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) return false;
  sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return true;
}

// A security descriptor whose access list gives the user alone all rights, to the folder, the
// files made in it and their children.
struct OwnerOnly {
  std::vector<unsigned char> user;
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};

  bool Make() {
    PSID sid = nullptr;
    if (!ProcessUser(user, sid)) return false;
    acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    PACL list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return false;
    }
    attributes = {sizeof attributes, &descriptor, FALSE};
    return true;
  }
};

std::wstring LocalApplicationData() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer.data(), 32768);
  if (n == 0 || n >= 32768) return {};
  return std::wstring(buffer.data(), n);
}

bool ReadSecret(const std::wstring& name, HashKey& key) {
  std::string bytes;
  if (!windows::ProgramText(name, bytes)) return false;
  File file;
  std::uint64_t size = 0;
  std::size_t got = 0;
  return File::OpenOwnRegular(bytes, file) == kIoOk && file.Size(size) == kIoOk &&
         size == key.size() && file.ReadAt(0, key.data(), key.size(), got) == kIoOk &&
         got == key.size();
}

bool MakeSecret(const std::wstring& name, OwnerOnly& security) {
  HashKey fresh{};
  RandomBytes(fresh);
  const std::wstring temp = name + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  DeleteFileW(temp.c_str());
  const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &security.attributes, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool written =
      WriteFile(h, fresh.data(), static_cast<DWORD>(fresh.size()), &done, nullptr) &&
      done == fresh.size() && FlushFileBuffers(h);
  CloseHandle(h);
  // Without MOVEFILE_REPLACE_EXISTING: a secret another run made first is kept, and read.
  const bool moved = written && MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!moved) DeleteFileW(temp.c_str());
  return written;
}

}  // namespace

bool LoadUserSecret(HashKey& key) {
  const std::wstring base = LocalApplicationData();
  if (base.empty()) return false;
  OwnerOnly security;
  if (!security.Make()) return false;
  const std::wstring folder = base + L"\\Amassor";
  if (!CreateDirectoryW(folder.c_str(), &security.attributes) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  const std::wstring name = folder + L"\\undo-key";
  if (ReadSecret(name, key)) return true;
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  return MakeSecret(name, security) && ReadSecret(name, key);
}

}  // namespace amassor
