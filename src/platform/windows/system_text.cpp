// UTF-8 and UTF-16 for names and texts, and the Windows error table.
#include "platform/windows/system_text.h"

#include "platform/file_names.h"
#include "platform/windows/windows_api.h"

namespace amassor::windows {

bool SystemText(std::string_view bytes, std::wstring& wide) {
  wide.clear();
  if (bytes.find('\0') != std::string_view::npos) return false;
  if (bytes.empty()) return true;
  if (bytes.size() > 0x7fffffff) return false;
  const int size = static_cast<int>(bytes.size());
  // Strict UTF-8 first; what is not UTF-8 was written in the ANSI code page.
  UINT page = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
  if (n <= 0) {
    page = CP_ACP;
    flags = 0;
    n = MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
  }
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), n) == n;
}

bool SystemName(std::string_view name, std::wstring& wide) {
  if (!SystemText(name, wide)) return false;
  // Below the plain form's limit for a folder (a file in it adds up to 12 units), the name is
  // used as it stands; so is one that is in the long-path form already.
  if (wide.size() < 248 || wide.rfind(L"\\\\?\\", 0) == 0) return true;
  // The long-path form takes no relative part, no "." or ".." and no slash: the full path
  // has none of them.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return true;
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return true;
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    wide = L"\\\\?\\" + full;
  }
  return true;
}

bool ProgramText(std::wstring_view wide, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  if (wide.size() > 0x7fffffff) return false;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return false;
  bytes.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, bytes.data(), n,
                             nullptr, nullptr) == n;
}

std::string CodePageCharacter(unsigned codePage, std::string_view bytes) {
  if (codePage == CP_UTF8 || bytes.empty() || bytes.size() > 2) return std::string(bytes);
  wchar_t wide[4];
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                    static_cast<int>(bytes.size()), wide, 4);
  std::string text;
  if (n <= 0 || !ProgramText(std::wstring_view(wide, static_cast<std::size_t>(n)), text)) {
    return std::string(bytes);
  }
  return text;
}

bool CodePageLeadByte(unsigned codePage, unsigned char byte) {
  return codePage != CP_UTF8 && IsDBCSLeadByteEx(codePage, byte) != 0;
}

}  // namespace amassor::windows

namespace amassor {

bool NameFitsSystem(std::string_view name) {
  std::wstring wide;
  if (!windows::SystemName(name, wide)) return true;  // refused by the call that uses it
  // The long form of a name that is still short: the limit counts the whole of it.
  if (wide.rfind(L"\\\\?\\", 0) != 0) return wide.size() + 4 < 32767;
  return wide.size() < 32767;
}

}  // namespace amassor

namespace amassor::windows {

IoResult IoResultFromSystemError(std::uint32_t error, IoResult otherwise) {
  static constexpr SystemErrorCode<DWORD> kTable[] = {
      {ERROR_FILE_NOT_FOUND, kIoFileNotFound},
      {ERROR_PATH_NOT_FOUND, kIoPathNotFound},
      {ERROR_INVALID_NAME, kIoPathNotFound},
      {ERROR_BAD_PATHNAME, kIoPathNotFound},
      {ERROR_DIRECTORY, kIoPathNotFound},
      {ERROR_INVALID_DRIVE, kIoPathNotFound},
      {ERROR_BAD_NETPATH, kIoPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, kIoTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, kIoAccessDenied},
      {ERROR_WRITE_PROTECT, kIoAccessDenied},
      {ERROR_DELETE_PENDING, kIoAccessDenied},
      {ERROR_INVALID_HANDLE, kIoInvalidHandle},
      {ERROR_SHARING_VIOLATION, kIoSharingViolation},
      {ERROR_LOCK_VIOLATION, kIoLockViolation},
      {ERROR_FILE_EXISTS, kIoFileExists},
      {ERROR_ALREADY_EXISTS, kIoFileExists},
      {ERROR_READ_FAULT, kIoReadFault},
      {ERROR_WRITE_FAULT, kIoWriteFault},
      {ERROR_HANDLE_DISK_FULL, kIoDiskFull},
      {ERROR_DISK_FULL, kIoDiskFull},
      {ERROR_FILENAME_EXCED_RANGE, kIoNameTooLong},
  };
  return LookUpSystemError(kTable, static_cast<DWORD>(error), otherwise);
}

}  // namespace amassor::windows
