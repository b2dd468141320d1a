// Short-string utilities: finding characters, trimming and collapsing blanks, upper-casing,
// comparing without regard to case, resizing, and replacing the first occurrence of a text.
// They work in place or on fixed-size copies and never allocate. A blank is code 32, a tab
// code 9; positions count from 1; upper case changes only a to z.
#pragma once

#include <cstdint>

#include "common/short_string.h"

namespace amassor {

// Position of the first ch at or after start, or -1 (also for start < 1, start past the end,
// or an empty s).
std::int16_t FindCharFrom(char ch, std::int16_t start, const ShortString<255>& s);
// Position of the last ch in s, or 0.
std::int16_t LastPos(char ch, const ShortString<255>& s);

// Remove the blanks (not tabs) at the start, or at the end, of s.
void TrimLeft(ShortString<255>& s);
void TrimRight(ShortString<255>& s);
// Upper case of one character: only a to z change.
inline char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Changes a to z into A to Z; every other character stays.
void UpperCase(ShortString<255>& s);
// Every run of two or more blanks becomes one blank, at the ends too; tabs are not touched.
void CollapseBlanks(ShortString<255>& s);
// True when s has no tab, no blank at either end and no two blanks side by side.
bool BlanksAreTidy(const ShortString<255>& s);
// Tabs become blanks, blanks at both ends go, runs of blanks become one. Characters are
// stored only from the first change on.
void SqueezeBlanks(ShortString<255>& s);
// SqueezeBlanks, but only when BlanksAreTidy says the string needs it.
void TidyBlanks(ShortString<255>& s);
// Tabs to blanks, trimmed, collapsed, upper-cased: a typed answer made comparable.
void TidyAnswer(ShortString<255>& s);
// -1, 0 or 1, comparing without regard to the case of a to z.
std::int16_t CompareNoCase(ShortString<255> a, ShortString<255> b);
// Sets the length to n (at most 255; a negative n is taken as 0), filling new positions with
// blanks or with fill.
void ResizeWithBlanks(ShortString<255>& s, std::int16_t n);
void ResizeWithChar(ShortString<255>& s, std::int16_t n, char fill);
// Replaces the first occurrence of pattern in s by replacement (cut at 255 characters); false
// when there is none or the pattern is empty. One character for one is a single store.
bool SubstituteFirst(ShortString<255> replacement, ShortString<255> pattern, ShortString<255>& s);

// The same operations on strings of smaller capacity (the caller's variable keeps at most N).
template <int N>
void TidyBlanks(ShortString<N>& s) {
  ShortString<255> w = s;
  TidyBlanks(w);
  s = w;
}
template <int N>
void TidyAnswer(ShortString<N>& s) {
  ShortString<255> w = s;
  TidyAnswer(w);
  s = w;
}
template <int N>
void ResizeWithBlanks(ShortString<N>& s, std::int16_t n) {
  ShortString<255> w = s;
  ResizeWithBlanks(w, n);
  s = w;
}
template <int N>
void ResizeWithChar(ShortString<N>& s, std::int16_t n, char fill) {
  ShortString<255> w = s;
  ResizeWithChar(w, n, fill);
  s = w;
}

}  // namespace amassor
