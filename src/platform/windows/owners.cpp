// Owners and shared folders on Windows, from the security descriptors of open handles.
#include "platform/windows/owners.h"

#include <initializer_list>

#include "platform/windows/system_calls.h"

namespace amassor::windows {

Security::Security(HANDLE h, bool withAccessList) {
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | (withAccessList ? DACL_SECURITY_INFORMATION : 0);
  error_ =
      systemCalls.GetSecurityInfo(h, SE_FILE_OBJECT, wanted, &owner_, nullptr,
                                  withAccessList ? &accessList_ : nullptr, nullptr, &descriptor_);
  read_ = error_ == ERROR_SUCCESS && owner_ != nullptr;
  if (!read_ && error_ == ERROR_SUCCESS) error_ = ERROR_INVALID_SECURITY_DESCR;
}

Security::~Security() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

bool IsProcessUser(PSID sid) {
  bool own = false;
  HANDLE token = nullptr;
  if (sid == nullptr || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    // Room for the largest SID (68 bytes) and what goes before it.
    alignas(8) unsigned char buffer[256];
    DWORD length = 0;
    if (!GetTokenInformation(token, kind, buffer, sizeof buffer, &length)) continue;
    const PSID mine = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
    own = own || EqualSid(sid, mine) != 0;
  }
  CloseHandle(token);
  return own;
}

namespace {

// S-1-5-80-956008885-3418522649-1831038044-1856292015-2328931436: the installer service.
bool IsInstallerService(PSID sid) {
  static constexpr DWORD kParts[] = {80, 956008885, 3418522649, 1831038044, 1856292015, 2328931436};
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
  static constexpr BYTE kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
  if (authority == nullptr || *GetSidSubAuthorityCount(sid) != 6) return false;
  for (int i = 0; i < 6; ++i) {
    if (authority->Value[i] != kNtAuthority[i]) return false;
  }
  for (DWORD i = 0; i < 6; ++i) {
    if (*GetSidSubAuthority(sid, i) != kParts[i]) return false;
  }
  return true;
}

}  // namespace

bool IsSystemAccount(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return false;
  return IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsInstallerService(sid);
}

bool OthersMayCreate(const Security& folder) {
  const PACL list = folder.accessList();
  if (list == nullptr) return true;
  constexpr ACCESS_MASK kAdds = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kAdds) == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (IsProcessUser(sid) || IsSystemAccount(sid)) continue;
    if (folder.owner() != nullptr && EqualSid(sid, folder.owner())) continue;
    return true;
  }
  return false;
}

// A file whose owner cannot be read (a file system that keeps none, as FAT on a USB stick) is
// not known to be another user's, as CheckWalkedOwner judges a collection: else the undo record
// and the drop log of a collection there would never be taken for this user's.
bool OwnedByProcessUser(HANDLE file) {
  const Security security(file, false);
  return !security.read() || IsProcessUser(security.owner());
}

}  // namespace amassor::windows
