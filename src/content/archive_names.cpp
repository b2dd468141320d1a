// Member names and the lines that list them (content/archive_names.h).
#include "content/archive_names.h"

#include <cstdint>

#include "common/text_scan.h"

namespace amassor {

namespace {

// Code page 437's characters for the bytes 0x80 to 0xFF (below them it is ASCII).
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Folds only A to Z, whatever the locale; the bytes of UTF-8 characters beyond ASCII must match
// exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One line of items after `head`, as many as fit `width` columns, each item a name shown as
// text from outside followed by `suffix`; the count of the rest after them. A first item that
// does not fit alone is cut, its suffix kept.
std::string ListLine(std::string_view head, const std::vector<std::string>& names,
                     std::string_view suffix, std::size_t width) {
  std::string line(head);
  const auto more = [&](std::size_t rest) {
    return rest > 0 ? " and " + std::to_string(rest) + " more" : std::string();
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string shown = NameAsShown(names[i]);
    std::string next = line + (i > 0 ? ", " : "") + shown + std::string(suffix);
    const std::string tail = more(names.size() - i - 1);
    // The count of the names still to come is reserved before a name is accepted, so the line can
    // stop after any accepted one. For a.pgn, b.pgn and c.pgn in 27 columns, the first takes 14
    // plus 11 for " and 2 more" and fits; the second would need 21 plus 11, so the line ends as "
    // Inside: a.pgn and 2 more". Sizes are in bytes.
    if (next.size() + tail.size() <= width) {
      line = std::move(next);
      continue;
    }
    // This fits: the pass before tested the same line with the same count.
    if (i > 0) return line + more(names.size() - i);
    // The 3 is for the dots. For one left-out name in 40 columns, head and suffix take 11 each,
    // which leaves the name 15. With no room left the fixed parts are still written, past `width`
    // if need be.
    const std::size_t fixed = head.size() + suffix.size() + tail.size() + 3;
    const std::size_t room = width > fixed ? width - fixed : 0;
    return std::string(head) + std::string(WholeCharactersWithin(shown, room)) + "..." +
           std::string(suffix) + tail;
  }
  return line;
}

}  // namespace

bool IsPgnName(std::string_view name) {
  // A name that is nothing but ".pgn" counts too, unlike a bare ".001" in IsFirstPieceName.
  return name.size() >= 4 && EqualNoCase(name.substr(name.size() - 4), ".pgn");
}

bool IsSystemMember(std::string_view name) {
  // Each part of the path in turn; the last is the file's own name.
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A part followed by a slash is a folder and is compared with __MACOSX alone, in that exact
    // case: "a/__MACOSX/b.pgn" matches at its second part. The file patterns apply to the last
    // part only, so a folder named "._x" does not hide what is in it.
    if (slash != std::string_view::npos) {
      if (part == "__MACOSX") return true;
      start = slash + 1;
      continue;
    }
    return part.substr(0, 2) == "._" || EqualNoCase(part, ".DS_Store") ||
           EqualNoCase(part, "Thumbs.db") || EqualNoCase(part, "desktop.ini");
  }
}

bool IsFirstPieceName(std::string_view name) {
  return name.size() > 4 && name.substr(name.size() - 4) == ".001";
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // char may be signed, and a negative value would index before the table.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    unsigned char utf8[4];
    // The byte 0x81 takes entry 1, U+00FC, and becomes the two bytes C3 BC.
    out.append(reinterpret_cast<const char*>(utf8), EncodeUtf8(kCp437High[b - 0x80], utf8));
  }
  return out;
}

std::string InsideLine(const std::vector<std::string>& names, std::size_t width) {
  return ListLine(" Inside: ", names, "", width);
}

std::string StreamInsideLine(ContentKind kind) {
  const std::string head = " Inside: ";
  switch (kind) {
    case ContentKind::kGzip:
      return head + "a gzip stream";
    case ContentKind::kBzip2:
      return head + "a bzip2 stream";
    case ContentKind::kXz:
      return head + "an xz stream";
    case ContentKind::kLzma:
      return head + "an lzma stream";
    case ContentKind::kZstd:
      return head + "a zstd stream";
    case ContentKind::kLzip:
      return head + "an lzip stream";
    case ContentKind::kCompress:
      return head + "a compress stream";
    default:
      return head + "a compressed stream";
  }
}

std::string LeftOutLine(const std::vector<std::string>& names, std::size_t width) {
  if (names.empty()) return std::string();
  return ListLine(" Left out: ", names, " (not text)", width);
}

// `out` counts only when the result is true: on false it keeps the characters converted before the
// bad unit.
bool WideToUtf8(const wchar_t* wide, std::string& out) {
  out.clear();
  for (const wchar_t* w = wide; *w != L'\0'; ++w) {
    std::uint32_t cp = static_cast<std::uint32_t>(*w);
    if constexpr (sizeof(wchar_t) == 2) {
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        // Reading one unit ahead stays inside the string: at worst it is the terminator, which is
        // no low surrogate and fails the test.
        const std::uint32_t low = static_cast<std::uint32_t>(w[1]);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++w;
      }
    }
    // Catches a low surrogate with no high one before it and, where wchar_t has 32 bits, any
    // surrogate or value past Unicode's end.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    unsigned char bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), EncodeUtf8(cp, bytes));
  }
  return true;
}

}  // namespace amassor
