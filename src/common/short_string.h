// ShortString<N>: a text of 0 to N single-byte characters held with its length byte, laid out
// as one length byte followed by N character bytes (so it can sit inside a stored record).
// Assigning a longer value keeps its first N characters. Positions count from 1 in At().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace amassor {

template <int N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a ShortString holds at most 255 characters");
  static constexpr int capacity = N;

  std::uint8_t length;
  char chars[static_cast<std::size_t>(N)];

  ShortString() noexcept : length(0) { std::memset(chars, 0, static_cast<std::size_t>(N)); }
  ShortString(std::string_view s) noexcept : ShortString() { Assign(s); }  // NOLINT: implicit by design
  ShortString(const char* s) noexcept : ShortString(std::string_view(s)) {}  // NOLINT
  ShortString(const std::string& s) noexcept : ShortString(std::string_view(s)) {}  // NOLINT
  template <int M>
  ShortString(const ShortString<M>& other) noexcept : ShortString() {  // NOLINT
    Assign(other.view());
  }
  ShortString(const ShortString&) noexcept = default;
  ShortString& operator=(const ShortString&) noexcept = default;

  template <int M>
  ShortString& operator=(const ShortString<M>& other) noexcept {
    Assign(other.view());
    return *this;
  }
  ShortString& operator=(std::string_view s) noexcept {
    Assign(s);
    return *this;
  }
  ShortString& operator=(const char* s) noexcept {
    Assign(std::string_view(s));
    return *this;
  }
  ShortString& operator=(const std::string& s) noexcept {
    Assign(std::string_view(s));
    return *this;
  }

  // Sets the value to the first N characters of s. Bytes past the new length (the slack) are
  // left as they were, as assignment to a stored string field does.
  void Assign(std::string_view s) noexcept {
    const std::size_t n = std::min<std::size_t>(s.size(), N);
    if (n) std::memmove(chars, s.data(), n);
    length = static_cast<std::uint8_t>(n);
  }

  // Appends as much of s as fits.
  ShortString& operator+=(std::string_view s) noexcept {
    const std::size_t room = static_cast<std::size_t>(N - length);
    const std::size_t n = std::min(room, s.size());
    if (n) std::memmove(chars + length, s.data(), n);
    length = static_cast<std::uint8_t>(length + n);
    return *this;
  }
  ShortString& operator+=(char c) noexcept { return *this += std::string_view(&c, 1); }
  template <int M>
  ShortString& operator+=(const ShortString<M>& s) noexcept {
    return *this += s.view();
  }

  int size() const noexcept { return length; }
  bool empty() const noexcept { return length == 0; }
  // The character at position pos, counting from 1; pos must be within 1..N.
  char& At(int pos) noexcept { return chars[pos - 1]; }
  char At(int pos) const noexcept { return chars[pos - 1]; }
  // Sets the length byte as it stands (0..N); the characters are not touched.
  void SetLength(int n) noexcept { length = static_cast<std::uint8_t>(std::clamp(n, 0, N)); }

  std::string_view view() const noexcept {
    return std::string_view(chars, static_cast<std::size_t>(std::min<int>(length, N)));
  }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT

  friend bool operator==(const ShortString& a, std::string_view b) noexcept { return a.view() == b; }
  template <int M>
  friend bool operator==(const ShortString& a, const ShortString<M>& b) noexcept {
    return a.view() == b.view();
  }
};

}  // namespace amassor
