// The console's text buffer: columns x rows cells, a cursor, wrapping at the wrap width (the
// buffer's width, or a narrower terminal's) and scrolling past the last row (the oldest row is
// lost). A cell holds one character: one byte, or the bytes of one UTF-8 sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace amassor {

// Where a step back went.
enum class StepBackResult {
  none,      // the cursor was at the start of a line: nothing moved
  inRow,     // one column back in the same row
  overWrap,  // onto the last cell of the previous row, which the cursor had wrapped from
};

class ScreenModel {
 public:
  ScreenModel(int columns = 80, int rows = 25);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorRow() const { return row_; }     // 0-based
  int cursorColumn() const { return col_; }  // 0-based
  // The width the current row wraps at (at most columns()).
  int wrapWidth() const { return wrap_; }

  // Lines wrap at `width` cells (clamped to 1..columns()) from the next line on; at the start
  // of a line at once.
  void SetWrapWidth(int width);

  // Puts one character (1 to 4 bytes) at the cursor and advances it; reports whether the
  // cursor wrapped to the next line after it.
  bool Put(std::string_view character);
  // Moves the cursor to the start of the next line, scrolling when it was on the last row.
  void LineEnd();
  // Steps the cursor back one column and blanks that cell. At the first column nothing moves,
  // unless overWrap is set and the cursor came to this row by a wrap: then it steps back onto
  // the previous row's last cell and blanks it.
  StepBackResult StepBack(bool overWrap);
  void Clear();

  // Row r (0-based) as text, up to its last written cell: blanks that were written stay, cells
  // never written (or blanked by StepBack or Clear) at the right end do not.
  std::string Row(int r) const;
  // The rows from the first to the last non-empty one, or up to the cursor's row if later.
  std::vector<std::string> Rows() const;

 private:
  std::uint32_t& Cell(int r, int c) { return cells_[static_cast<std::size_t>(r * columns_ + c)]; }
  std::uint32_t Cell(int r, int c) const { return cells_[static_cast<std::size_t>(r * columns_ + c)]; }
  // To the start of the next row (scrolling on the last); `wrappedAt` is the number of cells
  // of the row left when it wrapped, 0 for a line end.
  void NextRow(int wrappedAt);

  int columns_;
  int rows_;
  int wrap_;
  int nextWrap_;
  int row_ = 0;
  int col_ = 0;
  std::vector<std::uint32_t> cells_;  // bytes of the character, first byte lowest; 0 = blank
  // For each row: the cells of the row above when the cursor wrapped from it into this row,
  // or 0 when this row began with a line end (or the row above is gone).
  std::vector<int> wrappedAt_;
};

}  // namespace amassor
