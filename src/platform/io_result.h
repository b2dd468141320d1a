// Result codes of file operations: 0 for success, otherwise the DOS/Windows numbering on every
// platform (POSIX errno values are mapped onto it in platform/posix/errno_codes.cpp, Windows
// error codes in platform/windows/system_text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace amassor {

// A result code, which the compiler does not let a caller drop unseen: every call that returns
// one is checked, or its result cast to void where it is of no use. It converts to and from the
// bare 16-bit code, so codes compare, switch and print as numbers.
struct [[nodiscard]] IoResult {
  std::uint16_t value = 0;

  constexpr IoResult() = default;
  constexpr IoResult(std::uint16_t code) : value(code) {}
  constexpr operator std::uint16_t() const { return value; }
};

inline constexpr IoResult kIoOk = 0;
inline constexpr IoResult kIoFileNotFound = 2;
inline constexpr IoResult kIoPathNotFound = 3;
inline constexpr IoResult kIoTooManyOpenFiles = 4;
inline constexpr IoResult kIoAccessDenied = 5;
inline constexpr IoResult kIoInvalidHandle = 6;
inline constexpr IoResult kIoSharingViolation = 32;
inline constexpr IoResult kIoLockViolation = 33;
inline constexpr IoResult kIoFileExists = 80;
inline constexpr IoResult kIoReadFault = 100;
inline constexpr IoResult kIoWriteFault = 101;
inline constexpr IoResult kIoDiskFull = 112;
inline constexpr IoResult kIoNameTooLong = 206;
// A wait ended because the program is to end (a close signal arrived meanwhile).
inline constexpr IoResult kIoAborted = 995;

// One row of a backend's table from its system's error numbers to result codes.
template <typename Error>
struct SystemErrorCode {
  Error error;
  IoResult code;
};

// The result code the table gives `error`; `otherwise` for an error it does not name.
template <typename Error, std::size_t N>
constexpr IoResult LookUpSystemError(const SystemErrorCode<Error> (&table)[N], Error error,
                                     IoResult otherwise) {
  for (const SystemErrorCode<Error>& row : table) {
    if (row.error == error) return row.code;
  }
  return otherwise;
}

}  // namespace amassor
