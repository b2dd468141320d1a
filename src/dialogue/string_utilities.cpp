// Short-string utilities. Everything works in place or on the fixed-size copies the by-value
// arguments make; nothing touches the heap.
#include "dialogue/string_utilities.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace amassor {
namespace {

// Searches, trims, compares and resizes strings of up to 255 characters, in place. At counts
// positions from 1 while chars counts from 0, so position i is chars[i - 1]. Blanks are tidied in
// two ways: typed answers pass through repeated substitutions, trims and upper-casing, other text
// through a check and then one squeezing pass that keeps its case.
constexpr char kBlank = ' ';
constexpr char kTab = '\t';

bool IsBlankOrTab(char c) { return c == kBlank || c == kTab; }

bool HasBlankPair(const ShortString<255>& s) {
  // Stops one short of the end because the body looks at i + 1; strings of zero or one character
  // never enter the loop.
  for (int i = 1; i < s.size(); ++i) {
    if (s.At(i) == kBlank && s.At(i + 1) == kBlank) return true;
  }
  return false;
}

// Replaces every occurrence of `run` blanks by one blank, longest first.
void ReplaceBlankRuns(ShortString<255>& s, const ShortString<255>& one, const ShortString<255>& run) {
  // Ends because a run is longer than its replacement: each success shortens s.
  while (SubstituteFirst(one, run, s)) {
  }
}

}  // namespace

std::int16_t FindCharFrom(char ch, std::int16_t start, const ShortString<255>& s) {
  // A start just past the end gives -1, which LastPos relies on to stop after a match in the final
  // position.
  if (start < 1 || s.empty() || start > s.size()) return -1;
  for (int i = start; i <= s.size(); ++i) {
    if (s.At(i) == ch) return static_cast<std::int16_t>(i);
  }
  return -1;
}

std::int16_t LastPos(char ch, const ShortString<255>& s) {
  if (s.empty()) return 0;
  std::int16_t last = 0;
  for (;;) {
    // In "a.b.c" the searches for '.' give 2, then 4, then -1, so 4 is returned.
    const std::int16_t found = FindCharFrom(ch, static_cast<std::int16_t>(last + 1), s);
    if (found < 0) return last;
    last = found;
  }
}

void TrimLeft(ShortString<255>& s) {
  int blanks = 0;
  while (blanks < s.size() && s.At(blanks + 1) == kBlank) ++blanks;
  if (blanks == 0) return;
  const int rest = s.size() - blanks;
  // The two ranges overlap, hence memmove and not memcpy.
  if (rest > 0) std::memmove(s.chars, s.chars + blanks, static_cast<std::size_t>(rest));
  s.SetLength(rest);
}

void TrimRight(ShortString<255>& s) {
  int n = s.size();
  while (n > 0 && s.At(n) == kBlank) --n;
  s.SetLength(n);
}

void UpperCase(ShortString<255>& s) {
  for (int i = 1; i <= s.size(); ++i) s.At(i) = UpCase(s.At(i));
}

void CollapseBlanks(ShortString<255>& s) {
  if (!HasBlankPair(s)) return;
  static const ShortString<255> one(" ");
  static const ShortString<255> run33(std::string_view("                                 ", 33));
  static const ShortString<255> run8("        ");
  static const ShortString<255> run4("    ");
  static const ShortString<255> run2("  ");
  // The longer runs only save substitutions; the pass with two blanks is what guarantees single
  // ones. Ten blanks become three with run8, stay three with run4, and go to two and then one with
  // run2.
  ReplaceBlankRuns(s, one, run33);
  ReplaceBlankRuns(s, one, run8);
  ReplaceBlankRuns(s, one, run4);
  ReplaceBlankRuns(s, one, run2);
}

bool BlanksAreTidy(const ShortString<255>& s) {
  if (s.empty()) return true;
  if (IsBlankOrTab(s.At(1)) || IsBlankOrTab(s.At(s.size()))) return false;
  for (int i = 1; i <= s.size(); ++i) {
    if (s.At(i) == kTab) return false;
    if (i > 1 && s.At(i) == kBlank && s.At(i - 1) == kBlank) return false;
  }
  return true;
}

void SqueezeBlanks(ShortString<255>& s) {
  // Reading and writing positions start together; a character is stored only where it
  // changes (a tab turned into a blank, or anything after the first dropped blank).
  int write = 0;
  // Starting as if after a blank drops the leading ones. For " a\t b " the loop stores "a b " and
  // the step after it takes off the last blank, leaving length 3.
  bool afterBlank = true;
  for (int read = 0; read < s.size(); ++read) {
    const char c = s.chars[read];
    if (IsBlankOrTab(c)) {
      if (afterBlank) continue;
      afterBlank = true;
      if (write != read || c != kBlank) s.chars[write] = kBlank;
    } else {
      afterBlank = false;
      if (write != read) s.chars[write] = c;
    }
    ++write;
  }
  if (afterBlank && write > 0) --write;  // the last character written was a blank
  s.SetLength(write);
}

void TidyBlanks(ShortString<255>& s) {
  if (!BlanksAreTidy(s)) SqueezeBlanks(s);
}

void TidyAnswer(ShortString<255>& s) {
  static const ShortString<255> blank(" ");
  static const ShortString<255> tab("\t");
  // Tabs go first, since the trims and the collapse below know only blanks.
  while (SubstituteFirst(blank, tab, s)) {
  }
  TrimRight(s);
  TrimLeft(s);
  CollapseBlanks(s);
  UpperCase(s);
}

std::int16_t CompareNoCase(ShortString<255> a, ShortString<255> b) {
  UpperCase(a);
  UpperCase(b);
  const int common = a.size() < b.size() ? a.size() : b.size();
  for (int i = 1; i <= common; ++i) {
    // Compared as unsigned, so codes above 127 sort after ASCII even where char is signed.
    const auto x = static_cast<unsigned char>(a.At(i));
    const auto y = static_cast<unsigned char>(b.At(i));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With equal beginnings the shorter string comes first: "ab" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

void ResizeWithChar(ShortString<255>& s, std::int16_t n, char fill) {
  // A negative length would wrap to a long string of stale bytes; it is taken as 0.
  const int length = n > 255 ? 255 : (n < 0 ? 0 : n);
  const int old = s.size();
  s.SetLength(length);
  for (int i = old + 1; i <= length; ++i) s.At(i) = fill;
}

void ResizeWithBlanks(ShortString<255>& s, std::int16_t n) { ResizeWithChar(s, n, kBlank); }

// The by-value copies let a caller pass s itself as pattern or replacement.
bool SubstituteFirst(ShortString<255> replacement, ShortString<255> pattern, ShortString<255>& s) {
  if (pattern.empty()) return false;
  const std::size_t found = s.view().find(pattern.view());
  if (found == std::string_view::npos) return false;
  const int p = static_cast<int>(found);  // 0-based
  if (replacement.size() == 1 && pattern.size() == 1) {
    s.chars[p] = replacement.chars[0];
    return true;
  }
  // Delete the pattern, insert the replacement; whatever passes 255 characters is cut.
  const int tailFrom = p + pattern.size();
  const int tailTo = p + replacement.size();
  const int newLength = std::min(255, s.size() - pattern.size() + replacement.size());
  // With 254 characters, a one-character pattern at p = 0 and a replacement of three, newLength is
  // 255 and tailTo 3, so 252 of the 253 tail characters stay.
  const int tailKept = std::max(0, newLength - tailTo);
  // The tail moves before the replacement is written, as a longer replacement would overwrite its
  // beginning.
  if (tailKept > 0) std::memmove(s.chars + tailTo, s.chars + tailFrom, static_cast<std::size_t>(tailKept));
  // Near the limit the replacement is cut too: at p = 254 only one character of it fits.
  const int replacementKept = std::min(replacement.size(), newLength - p);
  if (replacementKept > 0) {
    std::memcpy(s.chars + p, replacement.chars, static_cast<std::size_t>(replacementKept));
  }
  s.SetLength(newLength);
  return true;
}

}  // namespace amassor
