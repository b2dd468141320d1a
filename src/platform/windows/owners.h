// Who owns a file and who else may make entries in a folder, read from their open handles: the
// Windows counterparts of a POSIX file's owner and of a folder's sticky and write bits. A folder
// has no sticky bit: what counts is whether its access list lets anyone but the running user,
// the folder's owner and the system's own accounts add a file or a folder to it.
#pragma once

#include "platform/windows/windows_api.h"

namespace amassor::windows {

// The owner (and, when asked for, the access list) of the object of an open handle, which
// must have READ_CONTROL access. `read` tells whether they could be read.
class Security {
 public:
  Security(HANDLE h, bool withAccessList);
  ~Security();
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;

  bool read() const { return read_; }
  DWORD error() const { return error_; }
  PSID owner() const { return owner_; }
  PACL accessList() const { return accessList_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID owner_ = nullptr;
  PACL accessList_ = nullptr;
  bool read_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// Whether the SID is the process's user, or the owner the process gives the files it makes (an
// administrator's are the Administrators group's).
bool IsProcessUser(PSID sid);
// Whether the SID is one of the system's own accounts: SYSTEM, the Administrators group, the
// installer service (TrustedInstaller). Like root on POSIX, they could write anywhere anyway.
bool IsSystemAccount(PSID sid);
// Whether the folder's access list (read with it) lets another add an entry to it: a missing
// list lets everyone; otherwise an allowing entry, not only for the folder's children, that
// gives adding a file or a folder (or all or write access) to a SID that is not the process's
// user, not the folder's owner and not a system account. Entries that deny are not weighed: a
// folder is judged as shared rather than as private when in doubt.
bool OthersMayCreate(const Security& folder);

// Whether the file's owner is the process's user (IsProcessUser); false when it cannot be read.
bool OwnedByProcessUser(HANDLE file);

}  // namespace amassor::windows
