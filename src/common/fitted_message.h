// A message of at most 255 bytes made of the program's own words and names from outside: where
// the pieces are longer, the names are cut, never the words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/short_string.h"
#include "common/text_scan.h"

namespace amassor {

// The end of `text`, at most `limit` bytes long, that begins between two characters.
inline std::string_view WholeCharactersAtTheEnd(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t start = text.size();
  bool found = false;
  const auto take = [&](std::string_view c) {
    const auto at = static_cast<std::size_t>(c.data() - text.data());
    if (!found && at >= text.size() - limit) {
      start = at;
      found = true;
    }
  };
  ForEachCharacter(text, take, take);
  return text.substr(start);
}

// One piece of a message: its own words, or a name from outside (already shown as text).
struct MessagePiece {
  std::string text;
  bool name = false;
};

// The pieces as one message of at most 255 bytes, the most a message holds: where they are
// longer, the longest name keeps its end (the file's own name, after its folders) behind "...",
// then the next, so the message's own words are always whole.
inline ShortString<255> FittedMessage(std::vector<MessagePiece> pieces) {
  constexpr std::size_t kLimit = 255;
  const auto total = [&pieces] {
    std::size_t n = 0;
    for (const MessagePiece& p : pieces) n += p.text.size();
    return n;
  };
  while (total() > kLimit) {
    MessagePiece* longest = nullptr;
    for (MessagePiece& p : pieces) {
      if (p.name && (longest == nullptr || p.text.size() > longest->text.size())) longest = &p;
    }
    if (longest == nullptr) break;
    const std::size_t over = total() - kLimit + 3;
    const std::size_t keep = longest->text.size() > over ? longest->text.size() - over : 0;
    longest->text = "..." + std::string(WholeCharactersAtTheEnd(longest->text, keep));
    longest->name = false;
  }
  std::string text;
  for (const MessagePiece& p : pieces) text += p.text;
  return ShortString<255>(text);
}

}  // namespace amassor
