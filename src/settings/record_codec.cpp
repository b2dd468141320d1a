// The record line codec: escapes, run compression and expansion, and ReplaceFirst.
#include "settings/record_codec.h"

#include <cstring>
#include <vector>

namespace amassor {
namespace {

constexpr int kEscapes = 6;
// The run length each escape stands for: e0 one zero byte, e1..e5 runs.
constexpr int kRunLength[kEscapes] = {1, 256, 33, 8, 4, 2};
constexpr int kLongestRun = 256;

// The length of a NUL-terminated text, looking at no more than `limit` bytes (limit when no
// zero byte was found among them).
std::size_t BoundedLength(const char* text, std::size_t limit) {
  const void* end = std::memchr(text, '\0', limit);
  return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : limit;
}

}  // namespace

bool ReplaceFirst(const char* newText, const char* oldText, char* text, char* work) {
  const std::size_t oldLength = std::strlen(oldText);
  if (oldLength == 0) return false;
  char* at = std::strstr(text, oldText);
  if (at == nullptr) return false;
  const std::size_t newLength = std::strlen(newText);
  char* rest = at + oldLength;
  const std::size_t restLength = std::strlen(rest);
  if (newLength <= oldLength || work == nullptr) {
    // In place: the rest (with its zero) moves to follow the new text directly.
    std::memmove(at + newLength, rest, restLength + 1);
    std::memcpy(at, newText, newLength);
    return true;
  }
  const std::size_t before = static_cast<std::size_t>(at - text);
  std::memcpy(work, text, before);
  std::memcpy(work + before, newText, newLength);
  std::memcpy(work + before + newLength, rest, restLength + 1);
  std::memcpy(text, work, before + newLength + restLength + 1);
  return true;
}

const char* EncodeRecordLine(std::uint8_t* buffer, std::uint16_t length) {
  if (length < kEscapes + 1) return nullptr;
  const std::size_t last = length - 1u;  // the terminator's position; the data area ends before it

  bool present[256] = {};
  for (std::size_t i = kEscapes; i < last; ++i) present[buffer[i]] = true;

  for (int i = 0; i < kEscapes; ++i) buffer[i] = 255;
  int chosen = 0;
  for (int v = 1; v <= 254 && chosen < kEscapes; ++v) {
    if (v == 10 || v == 13 || present[v]) continue;
    buffer[chosen++] = static_cast<std::uint8_t>(v);
  }
  if (chosen == 0) return nullptr;

  const std::uint8_t e0 = buffer[0];
  for (std::size_t i = kEscapes; i < last; ++i) {
    if (buffer[i] == 0) buffer[i] = e0;
  }
  buffer[last] = 0;

  char* line = reinterpret_cast<char*>(buffer);
  char pattern[kLongestRun + 1];
  for (int m = 1; m < chosen; ++m) {
    std::memset(pattern, static_cast<char>(e0), static_cast<std::size_t>(kRunLength[m]));
    pattern[kRunLength[m]] = '\0';
    const char escape[2] = {static_cast<char>(buffer[m]), '\0'};
    while (ReplaceFirst(escape, pattern, line, nullptr)) {
    }
  }
  return line;
}

bool DecodeRecordLine(const char* line, std::uint8_t* record, std::uint16_t length) {
  if (length < kEscapes + 1) return false;
  const std::size_t maxLength = length - 1u;
  std::size_t current = BoundedLength(line, length);
  if (current < kEscapes || current > maxLength) return false;

  // The working text and ReplaceFirst's work buffer. No replacement is made that would take
  // the text past maxLength characters, so maxLength + 1 bytes would do; both have room for
  // twice the record.
  std::vector<char> text(2u * length);
  std::vector<char> work(2u * length);
  std::memcpy(text.data(), line, current + 1);

  const char e0 = text[0];
  char replacement[kLongestRun + 1];
  for (int m = kEscapes - 1; m >= 1; --m) {
    const char escape[2] = {text[static_cast<std::size_t>(m)], '\0'};
    const std::size_t runLength = static_cast<std::size_t>(kRunLength[m]);
    std::memset(replacement, e0, runLength);
    replacement[runLength] = '\0';
    // Only the data area, from position 6 on, is expanded; the escape area stays.
    while (std::strchr(text.data() + kEscapes, escape[0]) != nullptr) {
      // Checked before replacing: a text that would grow past maxLength can never decode.
      if (current + runLength - 1 > maxLength) return false;
      ReplaceFirst(replacement, escape, text.data() + kEscapes, work.data());
      current += runLength - 1;
    }
  }
  if (current != maxLength) return false;

  std::memcpy(record, text.data(), length);
  for (int i = 0; i < kEscapes; ++i) record[i] = 0;
  const auto escapeZero = static_cast<std::uint8_t>(e0);
  for (std::size_t i = kEscapes; i < maxLength; ++i) {
    if (record[i] == escapeZero) record[i] = 0;
  }
  record[maxLength] = 0;
  return true;
}

}  // namespace amassor
