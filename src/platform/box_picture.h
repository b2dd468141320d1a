// What a dialog shows, worked out without any I/O, for every backend that draws boxes as text
// and for tests: the framed box's lines, and the dialog's message and buttons.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_kit.h"

namespace amassor::kit {

// The caption (the class's icon picture in front), the text items joined by blanks, and the
// buttons' labels of a made dialog.
struct BoxContent {
  std::string caption;
  std::string message;
  std::vector<std::string> buttons;
};
BoxContent ContentOf(const Dialog& dialog);

// The text of a dialog as one line for standard error, free of control characters.
std::string StreamText(const Dialog& dialog);

// The command of the dialog's first button (what Enter does); ok when it has none.
Command DefaultCommand(const Dialog& dialog);

// The lines of a framed box for a terminal of columns x rows: caption in the top edge,
// message word-wrapped, then the buttons' labels as "[ OK ]". Every line has the same number of
// characters. unicode chooses line-drawing characters over + - |.
std::vector<std::string> BoxPicture(std::string_view caption, std::string_view message,
                                    const std::vector<std::string>& buttons, int columns,
                                    int rows, bool unicode);

// The number of characters in each line of a box picture.
std::size_t PictureWidth(const std::vector<std::string>& lines);

}  // namespace amassor::kit
