// The Windows walk of a name from folder handles (under Wine): what a walk reaches; the file
// opened, made, renamed to, erased and listed relative to the walked folder, never by the name
// again (the folder moved away after the walk still gets them); the owner rules for a file in
// a folder others may add to, with a file given to another user by the host (Wine maps another
// Unix user's files to another owner); and, since Wine can make no reparse point, symbolic
// links and junctions shown to the walk through the call table: each judged by its owner and
// its folder, followed by the target read from its handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/windows_api.h"
#include "support/call_faults.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/windows/wine_host.h"

// After <windows.h>: security descriptors as text.
#include <sddl.h>

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::ReadWhole;
using testing::WriteWhole;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The final path of a handle's object, in lower case, without the long form's "\\?\".
std::wstring FinalPath(HANDLE h) {
  wchar_t buffer[1024];
  const DWORD n = kSystemCalls.GetFinalPathNameByHandleW(h, buffer, 1024, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 1024) return {};
  std::wstring path(buffer, n);
  if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  return Lower(path);
}

std::wstring FinalPath(const fs::path& path) {
  const HANDLE h =
      CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring final = FinalPath(h);
  CloseHandle(h);
  return final;
}

// The process user's SID as text.
std::wstring UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(8) unsigned char buffer[256];
  DWORD length = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
  CloseHandle(token);
  LPWSTR text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid = text != nullptr ? text : L"";
  LocalFree(text);
  return sid;
}

constexpr const wchar_t* kStranger = L"S-1-5-21-7-7-7-1077";
constexpr const wchar_t* kInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1856292015-2328931436";

// What the system reports of some entries in place of what Wine has: a symbolic link or a
// junction standing at an existing file or folder of the name, and the owner and access list
// of an entry (as security descriptor text). Everything else goes to the calls it replaced.
class FakeEntries {
 public:
  struct Link {
    std::wstring target;  // the substitute name as the system keeps it ("\??\C:\x", "..\x")
    bool relative = false;
    bool junction = false;
  };

  FakeEntries() : saved_(systemCalls) {
    active_ = this;
    systemCalls.GetFileInformationByHandleEx = Information;
    systemCalls.DeviceIoControl = Control;
    systemCalls.GetSecurityInfo = Security;
  }
  ~FakeEntries() {
    systemCalls = saved_;
    active_ = nullptr;
  }
  FakeEntries(const FakeEntries&) = delete;
  FakeEntries& operator=(const FakeEntries&) = delete;

  void AddLink(const fs::path& at, Link link) { links_[FinalPath(at)] = std::move(link); }
  void SetSecurity(const fs::path& at, std::wstring descriptor) {
    security_[FinalPath(at)] = std::move(descriptor);
  }
  void FailSecurityOf(const fs::path& at) { security_[FinalPath(at)] = L""; }

 private:
  static BOOL WINAPI Information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                 DWORD size) {
    const BOOL ok = active_->saved_.GetFileInformationByHandleEx(h, kind, info, size);
    if (ok && kind == FileAttributeTagInfo && active_->links_.count(FinalPath(h)) != 0) {
      auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info);
      const Link& link = active_->links_.at(FinalPath(h));
      tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      tag->ReparseTag = link.junction ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
    }
    return ok;
  }

  // A reparse point's data: the header, a link's flags, then the substitute name and an empty
  // print name.
  static BOOL WINAPI Control(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                             DWORD outSize, LPDWORD got, LPOVERLAPPED at) {
    const auto found = active_->links_.find(FinalPath(h));
    if (code != FSCTL_GET_REPARSE_POINT || found == active_->links_.end()) {
      if (code == FSCTL_GET_REPARSE_POINT) {
        SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return FALSE;
      }
      return active_->saved_.DeviceIoControl(h, code, in, inSize, out, outSize, got, at);
    }
    const Link& link = found->second;
    std::vector<unsigned char> data(20, 0);
    const DWORD tag = link.junction ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
    const WORD nameBytes = static_cast<WORD>(link.target.size() * sizeof(wchar_t));
    std::memcpy(data.data(), &tag, 4);
    std::memcpy(data.data() + 10, &nameBytes, 2);  // the substitute name's length
    if (link.junction) {
      data.resize(16);
    } else {
      const DWORD flags = link.relative ? SYMLINK_FLAG_RELATIVE : 0;
      std::memcpy(data.data() + 16, &flags, 4);
    }
    const std::size_t names = data.size();
    data.resize(names + nameBytes + 2 * sizeof(wchar_t));
    std::memcpy(data.data() + names, link.target.data(), nameBytes);
    if (data.size() > outSize) {
      SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    std::memcpy(out, data.data(), data.size());
    *got = static_cast<DWORD>(data.size());
    return TRUE;
  }

  static DWORD WINAPI Security(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted,
                               PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                               PSECURITY_DESCRIPTOR* descriptor) {
    const auto found = active_->security_.find(FinalPath(h));
    if (found == active_->security_.end()) {
      return active_->saved_.GetSecurityInfo(h, type, wanted, owner, group, dacl, sacl, descriptor);
    }
    if (found->second.empty()) return ERROR_ACCESS_DENIED;
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(found->second.c_str(),
                                                              SDDL_REVISION_1, &made, nullptr)) {
      return GetLastError();
    }
    BOOL defaulted = FALSE, present = FALSE;
    if (owner != nullptr) GetSecurityDescriptorOwner(made, owner, &defaulted);
    if (dacl != nullptr) {
      GetSecurityDescriptorDacl(made, &present, dacl, &defaulted);
      if (!present) *dacl = nullptr;
    }
    *descriptor = made;
    return ERROR_SUCCESS;
  }

  static inline FakeEntries* active_ = nullptr;
  SystemCalls saved_;
  std::map<std::wstring, Link> links_;
  std::map<std::wstring, std::wstring> security_;
};

class WindowsWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    user_ = UserSid();
    ASSERT_FALSE(user_.empty());
  }
  std::string Name(const std::string& leaf) const { return dir.path().string() + "\\" + leaf; }
  fs::path Path(const std::string& leaf) const { return dir.path() / leaf; }
  std::string Folder(const std::string& leaf) const { return Name(leaf) + "\\"; }
  // The system's own name of a folder of the test as a link keeps it ("\??\C:\...").
  std::wstring Absolute(const std::string& leaf) const { return L"\\??\\" + Path(leaf).wstring(); }
  // A security descriptor owned by `owner`; shared: everyone may add entries to it.
  std::wstring Descriptor(const std::wstring& owner, bool shared) const {
    return L"O:" + owner + L"D:(A;;FA;;;" + user_ + L")(A;;FA;;;SY)" +
           (shared ? L"(A;;FA;;;WD)" : L"(A;;0x1200a9;;;WD)");
  }

  testing::TempFolder dir;
  std::wstring user_;
};

TEST_F(WindowsWalk, AWalkEndsAtTheFolderThatHoldsTheEntry) {
  fs::create_directories(Path("games\\old"));
  WriteWhole(Name("games\\Amassed.pgn"), "x");
  struct Case {
    std::string name;
    IoResult code;
    std::string folder;  // the walked folder's path
    std::string entry;
    bool exists, regular;
  };
  const std::string games = Folder("games");
  const Case cases[] = {
      {Name("games\\Amassed.pgn"), kIoOk, games, "Amassed.pgn", true, true},
      {Name("games/old/../Amassed.pgn"), kIoOk, games, "Amassed.pgn", true, true},
      // The last component's trailing dots and blanks are dropped, as by every Windows call.
      {Name("games\\Amassed.pgn. "), kIoOk, games, "Amassed.pgn", true, true},
      {Name("games\\New.pgn"), kIoOk, games, "New.pgn", false, false},
      {Name("games\\old"), kIoOk, games, "old", true, false},
      {Name("games\\missing\\New.pgn"), kIoPathNotFound, "", "", false, false},
      {Name("games\\Amassed.pgn\\New.pgn"), kIoPathNotFound, "", "", false, false},
      {Folder("games"), kIoOk, dir.path().string() + "\\", "games", true, false},
      {Path("").root_path().string(), kIoAccessDenied, "", "", false, false},
      {"", kIoFileNotFound, "", "", false, false},
  };
  for (const Case& c : cases) {
    WalkedName where;
    EXPECT_EQ(WalkName(c.name, true, where), c.code) << c.name;
    if (c.code != kIoOk) continue;
    EXPECT_EQ(where.folderPath(), c.folder) << c.name;
    EXPECT_EQ(where.entry(), c.entry) << c.name;
    EXPECT_EQ(where.exists(), c.exists) << c.name;
    EXPECT_EQ(where.regular(), c.regular) << c.name;
    EXPECT_FALSE(where.linkRefused()) << c.name;
  }
  // A relative name is walked from the current folder.
  const fs::path before = fs::current_path();
  fs::current_path(Path("games"));
  WalkedName relative;
  EXPECT_EQ(WalkName("old\\..\\Amassed.pgn", true, relative), kIoOk);
  fs::current_path(before);
  EXPECT_EQ(relative.folderPath(), games);
  EXPECT_TRUE(relative.regular());
  // A device is something there that is no regular file, and is opened as none.
  WalkedName device;
  ASSERT_EQ(WalkName("NUL", true, device), kIoOk);
  EXPECT_TRUE(device.exists());
  EXPECT_FALSE(device.regular());
  File file;
  bool created = false;
  EXPECT_EQ(OpenInWalkedFolder(device, WalkedAccess::readWriteOrCreate, file, created),
            kIoAccessDenied);
  EXPECT_FALSE(file.isOpen());
}

// Another program moves the folder away after the walk and puts a new one under its name: the
// open, the new file, the listing, the lock and the identity all still go to the folder walked,
// which no name was looked up for again. (Wine renames and erases by the path a folder was
// opened by, so a rename or an erase in a folder moved since cannot be shown under Wine: they
// are shown in a folder that stays.)
TEST_F(WindowsWalk, WhatIsDoneWithAWalkedEntryIsDoneInTheFolderWalked) {
  fs::create_directory(Path("tools"));
  WriteWhole(Name("tools\\Amassor.INI"), "old line\r\n");
  WalkedName where;
  ASSERT_EQ(WalkName(Name("tools\\Amassor.INI"), true, where), kIoOk);
  ASSERT_TRUE(MoveFileW(Path("tools").wstring().c_str(), Path("moved").wstring().c_str()));
  fs::create_directory(Path("tools"));
  WriteWhole(Name("tools\\Amassor.INI"), "planted\r\n");

  File existing;
  bool created = false;
  ASSERT_EQ(OpenInWalkedFolder(where, WalkedAccess::read, existing, created), kIoOk);
  char text[32] = {};
  std::size_t got = 0;
  ASSERT_EQ(existing.Read(text, sizeof text, got), kIoOk);
  EXPECT_EQ(std::string(text, got), "old line\r\n");
  ASSERT_EQ(existing.Close(), kIoOk);

  File temp;
  std::string tempEntry;
  ASSERT_EQ(CreateTempIn(where, temp, tempEntry), kIoOk);
  ASSERT_EQ(temp.Close(), kIoOk);
  EXPECT_TRUE(fs::exists(Path("moved") / tempEntry));
  std::vector<std::string> names;
  ASSERT_EQ(ListWalkedFolder(where, names), kIoOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Amassor.INI", tempEntry}));

  File lock;
  ASSERT_EQ(LockWalkedFolder(where, "Amassor.lock", lock, false), kIoOk);
  EXPECT_TRUE(fs::exists(Path("moved\\Amassor.lock")));
  EXPECT_FALSE(fs::exists(Path("tools\\Amassor.lock")));
  ASSERT_EQ(lock.Close(), kIoOk);

  FileIdentity identity, moved;
  ASSERT_EQ(EntryIdentity(where, identity), kIoOk);
  ASSERT_EQ(NameIdentity(Name("moved\\Amassor.INI"), moved), kIoOk);
  EXPECT_EQ(identity, moved);

  // A new file is made there exclusively.
  WalkedName fresh;
  ASSERT_EQ(WalkName(Name("moved\\Amassed.pgn"), true, fresh), kIoOk);
  ASSERT_TRUE(MoveFileW(Path("moved").wstring().c_str(), Path("again").wstring().c_str()));
  File made;
  ASSERT_EQ(OpenInWalkedFolder(fresh, WalkedAccess::readWriteOrCreate, made, created), kIoOk);
  EXPECT_TRUE(created);
  ASSERT_EQ(made.Close(), kIoOk);
  EXPECT_TRUE(fs::exists(Path("again\\Amassed.pgn")));
  File twice;
  EXPECT_EQ(CreateNewIn(fresh, "Amassed.pgn", twice), kIoFileExists);
  EXPECT_EQ(ReadWhole(Name("tools\\Amassor.INI")), "planted\r\n");
  EXPECT_EQ(fs::directory_iterator(Path("tools"))->path().filename(), "Amassor.INI");

  // The rename replaces the walked entry, and the erase takes it, in the walked folder.
  WalkedName settings;
  ASSERT_EQ(WalkName(Name("tools\\Amassor.INI"), true, settings), kIoOk);
  ASSERT_EQ(CreateTempIn(settings, temp, tempEntry), kIoOk);
  ASSERT_EQ(temp.Write("new line\r\n", 10), kIoOk);
  ASSERT_EQ(temp.Close(), kIoOk);
  ASSERT_EQ(RenameInto(settings, tempEntry), kIoOk);
  EXPECT_EQ(ReadWhole(Name("tools\\Amassor.INI")), "new line\r\n");
  EXPECT_FALSE(fs::exists(Path("tools") / tempEntry));
  ASSERT_EQ(EraseIn(settings, settings.entry()), kIoOk);
  EXPECT_FALSE(fs::exists(Path("tools\\Amassor.INI")));
  EXPECT_EQ(EraseIn(settings, settings.entry()), kIoFileNotFound);
}

// The walk's and its uses' calls fail with their codes through the call table, and a rename that
// fails leaves the file it was to replace as it was.
TEST_F(WindowsWalk, TheWalkedFolderCallsFailWithTheirCodes) {
  fs::create_directory(Path("tools"));
  WriteWhole(Name("tools\\Amassor.INI"), "old");
  WriteWhole(Name("tools\\Amassor.INI.1.tmp"), "new");
  WalkedName where;
  ASSERT_EQ(WalkName(Name("tools\\Amassor.INI"), true, where), kIoOk);
  std::vector<std::string> names;
  {
    testing::SystemCallFaults faults(
        {.failAt = 1, .only = "RenameRelative", .error = testing::CallError::diskFull});
    EXPECT_EQ(RenameInto(where, "Amassor.INI.1.tmp"), kIoDiskFull);
  }
  EXPECT_EQ(ReadWhole(Name("tools\\Amassor.INI")), "old");
  {
    testing::SystemCallFaults faults({.failAt = 2,
                                      .only = "GetFileInformationByHandleEx",
                                      .error = testing::CallError::deviceFault});
    EXPECT_EQ(ListWalkedFolder(where, names), kIoReadFault);
    EXPECT_TRUE(names.empty()) << "a listing cut short is no listing";
  }
  {
    testing::SystemCallFaults faults({.failAt = 1,
                                      .only = "SetFileInformationByHandle",
                                      .error = testing::CallError::accessDenied});
    EXPECT_EQ(EraseIn(where, "Amassor.INI.1.tmp"), kIoAccessDenied);
  }
  EXPECT_TRUE(fs::exists(Path("tools\\Amassor.INI.1.tmp")));
  {
    testing::SystemCallFaults faults(
        {.failAt = 3, .only = "OpenRelative", .error = testing::CallError::deviceFault});
    WalkedName failed;
    EXPECT_EQ(WalkName(Name("tools\\Amassor.INI"), true, failed), kIoReadFault);
  }
  EXPECT_EQ(RenameInto(where, "Amassor.INI.1.tmp"), kIoOk);
  EXPECT_EQ(ReadWhole(Name("tools\\Amassor.INI")), "new");
}

// Symbolic links and junctions, shown to the walk by the call table: each is judged before it
// is followed, by its owner and by who may add entries to the folder it is in.
TEST_F(WindowsWalk, ALinkIsFollowedOnlyWhenItsOwnerMayBeTrustedInItsFolder) {
  fs::create_directories(Path("shared\\games"));
  fs::create_directory(Path("private"));
  WriteWhole(Name("private\\Amassed.pgn"), "mine");
  struct Case {
    const wchar_t* linkOwner;  // nullptr: its owner cannot be read
    bool sharedFolder;
    const wchar_t* folderOwner;
    bool followed;
  };
  const std::wstring user = user_;
  const Case cases[] = {
      {kStranger, true, L"SY", false},
      {kStranger, false, L"SY", true},
      {nullptr, true, L"SY", false},
      {user.c_str(), true, L"SY", true},
      {L"SY", true, kStranger, true},
      {L"BA", true, kStranger, true},
      {kInstaller, true, kStranger, true},
      {kStranger, true, kStranger, true},  // the folder's owner's link
  };
  for (const Case& c : cases) {
    const std::string what = "link owner " +
                             std::string(c.linkOwner == nullptr ? "unknown" : "given") +
                             (c.sharedFolder ? ", shared" : ", private");
    for (const bool junction : {false, true}) {
      FakeEntries fake;
      fake.AddLink(Path("shared\\games"), {Absolute("private"), false, junction});
      if (c.linkOwner == nullptr) {
        fake.FailSecurityOf(Path("shared\\games"));
      } else {
        fake.SetSecurity(Path("shared\\games"), Descriptor(c.linkOwner, false));
      }
      fake.SetSecurity(Path("shared"), Descriptor(c.folderOwner, c.sharedFolder));
      WalkedName where;
      File file;
      bool created = false;
      const IoResult code = OpenWalkedRegular(Name("shared\\games\\Amassed.pgn"),
                                              WalkedAccess::readWrite, where, file, created);
      if (c.followed) {
        EXPECT_EQ(code, kIoOk) << what;
        EXPECT_EQ(where.folderPath(), Folder("private")) << what;
        EXPECT_FALSE(where.throughLastLink()) << what;
      } else {
        EXPECT_EQ(code, kIoAccessDenied) << what;
        EXPECT_TRUE(where.linkRefused()) << what;
        EXPECT_FALSE(file.isOpen()) << what;
      }
    }
  }
  EXPECT_EQ(ReadWhole(Name("private\\Amassed.pgn")), "mine");
}

// A settings file that is a link: the walk goes on through its target (relative or absolute),
// and the new file is renamed into the target's folder, the link staying; a link not followed
// is the entry itself, and is what is erased. A loop of links ends the walk.
TEST_F(WindowsWalk, ALastLinkLeadsTheRenameToItsTargetAndStays) {
  fs::create_directories(Path("program"));
  fs::create_directories(Path("elsewhere\\kept"));
  WriteWhole(Name("program\\Amassor.INI"), "the link's own object");
  WriteWhole(Name("elsewhere\\kept\\Settings.INI"), "old");
  for (const bool relative : {true, false}) {
    FakeEntries fake;
    fake.AddLink(Path("program\\Amassor.INI"),
                 {relative ? L"..\\elsewhere\\.\\kept\\Settings.INI"
                           : Absolute("elsewhere\\kept\\Settings.INI"),
                  relative, false});
    WalkedName where;
    ASSERT_EQ(WalkName(Name("program\\Amassor.INI"), true, where), kIoOk);
    EXPECT_TRUE(where.throughLastLink());
    EXPECT_EQ(where.folderPath(), Folder("elsewhere\\kept"));
    EXPECT_EQ(where.entry(), "Settings.INI");
    File temp;
    std::string tempEntry;
    ASSERT_EQ(CreateTempIn(where, temp, tempEntry), kIoOk);
    ASSERT_EQ(temp.Write("new", 3), kIoOk);
    ASSERT_EQ(temp.Close(), kIoOk);
    ASSERT_EQ(RenameInto(where, tempEntry), kIoOk);
    EXPECT_EQ(ReadWhole(Name("elsewhere\\kept\\Settings.INI")), "new");
    EXPECT_EQ(ReadWhole(Name("program\\Amassor.INI")), "the link's own object");
    WriteWhole(Name("elsewhere\\kept\\Settings.INI"), "old");

    // Not followed, the link is the entry: no regular file, and the one erased.
    WalkedName itself;
    ASSERT_EQ(WalkName(Name("program\\Amassor.INI"), false, itself), kIoOk);
    EXPECT_EQ(itself.entry(), "Amassor.INI");
    EXPECT_TRUE(itself.exists());
    EXPECT_FALSE(itself.regular());
    // A link that took the entry's name since the walk is no file to open: walked again.
    File opened;
    bool created = false;
    EXPECT_EQ(OpenInWalkedFolder(itself, WalkedAccess::read, opened, created), kIoPathNotFound);
  }
  {
    // A link to nothing is no place to make a collection in.
    FakeEntries fake;
    fake.AddLink(Path("program\\Amassor.INI"), {Absolute("elsewhere\\New.pgn"), false, false});
    WalkedName where;
    File file;
    bool created = false;
    EXPECT_EQ(OpenWalkedRegular(Name("program\\Amassor.INI"), WalkedAccess::readWriteOrCreate,
                                where, file, created),
              kIoFileNotFound);
    EXPECT_FALSE(fs::exists(Path("elsewhere\\New.pgn")));
  }
  {
    FakeEntries fake;
    fake.AddLink(Path("program\\Amassor.INI"), {L"Amassor.INI", true, false});
    WalkedName where;
    EXPECT_EQ(WalkName(Name("program\\Amassor.INI"), true, where), kIoPathNotFound);
    EXPECT_EQ(EraseByWalk(Name("program\\Amassor.INI")), kIoOk);
    EXPECT_FALSE(fs::exists(Path("program\\Amassor.INI")));
  }
  EXPECT_EQ(ReadWhole(Name("elsewhere\\kept\\Settings.INI")), "old");
}

// A file of this user's, as the undo record and the drop log are opened: one whose owner the
// file system keeps none of (FAT, a USB stick) counts as this user's; another user's does not.
TEST_F(WindowsWalk, AFileWhoseOwnerIsNotKeptCountsAsTheUsersOwn) {
  WriteWhole(Name("Amassed.pgn.log"), "line");
  struct Case {
    std::wstring owner;  // "": the file system keeps none
    bool own;
  };
  const Case cases[] = {{user_, true}, {L"", true}, {kStranger, false}, {L"SY", false}};
  for (const Case& c : cases) {
    FakeEntries fake;
    if (c.owner.empty()) {
      fake.FailSecurityOf(Path("Amassed.pgn.log"));
    } else {
      fake.SetSecurity(Path("Amassed.pgn.log"), Descriptor(c.owner, false));
    }
    const std::string what(c.owner.begin(), c.owner.end());
    File file;
    EXPECT_EQ(File::OpenOwnRegular(Name("Amassed.pgn.log"), file) == kIoOk, c.own) << what;
    (void)file.Close();
    EXPECT_EQ(File::IsOwnRegular(Name("Amassed.pgn.log")), c.own) << what;
  }
}

// The running user's own file, and a file of the system's accounts, may stand anywhere; another
// user's file counts as placed by that user where others may add entries to the folder.
TEST_F(WindowsWalk, AnotherUsersFileInAFolderOthersMayAddToIsNotTheUsers) {
  fs::create_directory(Path("folder"));
  WriteWhole(Name("folder\\Amassor.INI"), "line");
  struct Case {
    std::wstring fileOwner;  // "": the file system keeps none (FAT)
    bool sharedFolder;
    bool placed;  // PlacedByAnotherUser, and the collection refused
  };
  const Case cases[] = {
      {kStranger, true, true}, {kStranger, false, false}, {user_, true, false},
      {L"SY", true, false},    {L"BA", true, false},      {kInstaller, true, false},
      {L"", true, false},
  };
  for (const Case& c : cases) {
    FakeEntries fake;
    if (c.fileOwner.empty()) {
      fake.FailSecurityOf(Path("folder\\Amassor.INI"));
    } else {
      fake.SetSecurity(Path("folder\\Amassor.INI"), Descriptor(c.fileOwner, false));
    }
    fake.SetSecurity(Path("folder"), Descriptor(L"SY", c.sharedFolder));
    WalkedName where;
    File file;
    bool created = false;
    ASSERT_EQ(OpenWalkedRegular(Name("folder\\Amassor.INI"), WalkedAccess::readWrite, where, file,
                                created),
              kIoOk);
    const std::string what(c.fileOwner.begin(), c.fileOwner.end());
    EXPECT_EQ(PlacedByAnotherUser(where, file), c.placed) << what << c.sharedFolder;
    EXPECT_EQ(CheckWalkedOwner(where, file), c.placed ? kIoAccessDenied : kIoOk)
        << what << c.sharedFolder;
  }
  // The folder's owner's file is not refused as a collection (it owns the folder anyway), but
  // is not obeyed as settings either.
  FakeEntries fake;
  fake.SetSecurity(Path("folder\\Amassor.INI"), Descriptor(kStranger, false));
  fake.SetSecurity(Path("folder"), Descriptor(kStranger, true));
  WalkedName where;
  File file;
  bool created = false;
  ASSERT_EQ(
      OpenWalkedRegular(Name("folder\\Amassor.INI"), WalkedAccess::readWrite, where, file, created),
      kIoOk);
  EXPECT_EQ(CheckWalkedOwner(where, file), kIoOk);
  EXPECT_TRUE(PlacedByAnotherUser(where, file));
}

// The same with Wine's own owners and access lists: a file the host gave to another user, in a
// folder everyone may write to (mode 0777) or only its owner (0755).
TEST_F(WindowsWalk, WinesOwnersOfAnotherUsersFilesAreJudgedAlike) {
  fs::create_directory(Path("folder"));
  WriteWhole(Name("folder\\Amassor.INI"), "line");
  WriteWhole(Name("folder\\Mine.INI"), "line");
  if (!testing::GiveToAnotherUser(Path("folder\\Amassor.INI"), dir.path())) {
    GTEST_SKIP() << "giving a file to another user needs Wine on a host run as root";
  }
  for (const bool shared : {true, false}) {
    ASSERT_TRUE(testing::SetHostMode(Path("folder"), shared ? "0777" : "0755", dir.path()));
    for (const bool mine : {false, true}) {
      WalkedName where;
      File opened;
      bool created = false;
      ASSERT_EQ(OpenWalkedRegular(Name(mine ? "folder\\Mine.INI" : "folder\\Amassor.INI"),
                                  WalkedAccess::read, where, opened, created),
                kIoOk);
      const bool placed = shared && !mine;
      EXPECT_EQ(PlacedByAnotherUser(where, opened), placed) << shared << mine;
      EXPECT_EQ(CheckWalkedOwner(where, opened), placed ? kIoAccessDenied : kIoOk)
          << shared << mine;
    }
  }
}

}  // namespace
}  // namespace amassor
