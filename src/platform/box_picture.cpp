// The box's pure layout: the message word-wrapped, the frame, the buttons; and what a dialog's
// items give the box and the stream form.
#include "platform/box_picture.h"

#include <algorithm>

#include "common/text_scan.h"

namespace amassor::kit {

namespace {

// The shown characters of a text, one cell each (see ScanText).
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  ScanText(
      text, [&](std::string_view c) { out.emplace_back(c); }, [](unsigned char) {});
  return out;
}

using Line = std::vector<std::string>;  // characters

std::string Join(const Line& line) {
  std::string s;
  for (const auto& c : line) s += c;
  return s;
}

// Greedy word wrap at width characters; a word longer than a line is cut.
std::vector<Line> Wrap(const std::vector<std::string>& chars, std::size_t width) {
  std::vector<Line> lines;
  Line current;
  Line word;
  auto flushWord = [&] {
    if (word.empty()) return;
    // The 1 is the blank that would join the word to the line: at width 10, "hello" and "world"
    // need 5 + 1 + 5 = 11, so "world" starts a new line.
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(current);
      current.clear();
    }
    if (!current.empty()) current.emplace_back(" ");
    for (const auto& c : word) {
      // Reached within a word just when the word alone is longer than a line: at width 4,
      // "abcdefghij" becomes "abcd", "efgh" and "ij".
      if (current.size() == width) {
        lines.push_back(current);
        current.clear();
      }
      current.push_back(c);
    }
    word.clear();
  };
  for (const auto& c : chars) {
    // A run of blanks flushes an empty word after the first one, which does nothing, so runs
    // shrink to one blank and leading or trailing blanks vanish.
    if (c == " ") {
      flushWord();
    } else {
      word.push_back(c);
    }
  }
  flushWord();
  if (!current.empty()) lines.push_back(current);
  // An empty message still yields one empty line, so the box keeps a text row.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace

std::size_t PictureWidth(const std::vector<std::string>& lines) {
  // Counts characters rather than bytes, as a line-drawing character takes several bytes in UTF-8.
  // The first line can stand for the rest because BoxPicture pads them all to one width.
  return lines.empty() ? 0 : Characters(lines.front()).size();
}

BoxContent ContentOf(const Dialog& dialog) {
  BoxContent content;
  for (const auto& item : dialog.items()) {
    if (item.kind == ItemKind::button) {
      content.buttons.push_back(item.text);
    } else if (!item.text.empty()) {
      if (!content.message.empty()) content.message += ' ';
      content.message += item.text;
    }
  }
  content.caption = dialog.caption();
  if (!dialog.iconPicture().empty()) content.caption = dialog.iconPicture() + " " + content.caption;
  return content;
}

// The text of a dialog as one line for standard error.
std::string StreamText(const Dialog& dialog) {
  std::string text;
  for (const auto& item : dialog.items()) {
    if (item.kind != ItemKind::text || item.text.empty()) continue;
    if (!text.empty()) text += ' ';
    text += item.text;
  }
  return WithoutControls(text);
}

Command DefaultCommand(const Dialog& dialog) {
  for (const auto& item : dialog.items()) {
    // Template order decides, not item numbers: the first button listed wins, whatever its number.
    if (item.kind == ItemKind::button) return item.command;
  }
  return Command::ok;
}

std::vector<std::string> BoxPicture(std::string_view caption, std::string_view message,
                                    const std::vector<std::string>& buttons, int columns, int rows,
                                    bool unicode) {
  const std::string horizontal = unicode ? "\u2500" : "-";
  const std::string vertical = unicode ? "\u2502" : "|";
  const std::string topLeft = unicode ? "\u250c" : "+";
  const std::string topRight = unicode ? "\u2510" : "+";
  const std::string bottomLeft = unicode ? "\u2514" : "+";
  const std::string bottomRight = unicode ? "\u2518" : "+";

  const std::size_t width = static_cast<std::size_t>(std::clamp(columns, 8, 60));
  const std::size_t inner = width - 2;
  const std::size_t textWidth = inner - 4;

  std::vector<Line> text = Wrap(Characters(message), textWidth);
  const std::size_t maxText = static_cast<std::size_t>(std::max(1, rows - 5));
  if (text.size() > maxText) text.resize(maxText);

  auto row = [&](const Line& content, std::size_t indent) {
    std::string s = vertical;
    s.append(indent, ' ');
    s += Join(content);
    s.append(inner - std::min(inner, indent + content.size()), ' ');
    s += vertical;
    return s;
  };

  std::vector<std::string> lines;
  // Top edge: "+- caption ----+", the caption cut to fit.
  Line title = Characters(caption);
  if (title.size() > inner - 3) title.resize(inner > 3 ? inner - 3 : 0);
  std::string top = topLeft + horizontal;
  std::size_t used = 1;
  if (!title.empty()) {
    top += " " + Join(title) + " ";
    used += title.size() + 2;
  }
  for (; used < inner; ++used) top += horizontal;
  top += topRight;
  lines.push_back(top);

  lines.push_back(row({}, 0));
  for (const auto& t : text) lines.push_back(row(t, 2));
  lines.push_back(row({}, 0));

  Line bar;
  for (const auto& b : buttons) {
    if (!bar.empty()) {
      bar.emplace_back(" ");
      bar.emplace_back(" ");
      bar.emplace_back(" ");
    }
    for (auto& c : Characters("[ " + b + " ]")) bar.push_back(c);
  }
  if (bar.size() > inner) bar.resize(inner);
  lines.push_back(row(bar, (inner - bar.size()) / 2));

  std::string bottom = bottomLeft;
  for (std::size_t i = 0; i < inner; ++i) bottom += horizontal;
  bottom += bottomRight;
  lines.push_back(bottom);
  return lines;
}

}  // namespace amassor::kit
