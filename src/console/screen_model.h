// The console's text buffer: columns x rows cells, a cursor, wrapping at the wrap width (the
// buffer's width, or a narrower terminal's) and scrolling past the last row (the oldest row is
// lost). A cell holds one character: one byte, or the bytes of one UTF-8 sequence.
//
// A row as wide as the buffer wraps at once, as the console window of old did. A row filled
// at a narrower terminal's width wraps as the terminal does: the cursor stays after the last
// cell until the next character, which goes to the next row; a line end there ends the row
// once, so a line exactly as wide as the terminal is followed by no empty row.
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
  rowEnd,    // onto the last cell of a filled row whose wrap was still to come
};

// Where a character put wrapped the cursor to the next row.
enum class PutWrap {
  none,
  after,   // after the character: it filled a row as wide as the buffer
  before,  // before the character: the row it follows was filled, its wrap still to come
};

class ScreenModel {
 public:
  ScreenModel(int columns = 80, int rows = 25);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorRow() const { return row_; }     // 0-based
  // 0-based; the wrap width while a filled row's wrap is still to come.
  int cursorColumn() const { return col_; }
  // Whether the cursor stands after a filled row whose wrap is still to come.
  bool wrapPending() const { return wrapPending_; }
  // The width the current row wraps at (at most columns()).
  int wrapWidth() const { return wrap_; }

  // Lines wrap at `width` cells (clamped to 1..columns()) from the next line on; at the start
  // of a line at once.
  void SetWrapWidth(int width);

  // Puts one character (1 to 4 bytes) at the cursor and advances it; reports where the cursor
  // wrapped to the next line.
  PutWrap Put(std::string_view character);
  // Takes a wrap still to come now (the cursor goes to the next row's start); true when there
  // was one.
  bool TakePendingWrap();
  // Moves the cursor to the start of the next line, scrolling when it was on the last row.
  void LineEnd();
  // Steps the cursor back one column and blanks that cell (after a filled row whose wrap is
  // still to come, that row's last cell). At the first column nothing moves, unless overWrap is
  // set and the cursor came to this row by a wrap: then it steps back onto the previous row's
  // last cell and blanks it.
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
  bool wrapPending_ = false;  // col_ is wrap_: the row is filled, its wrap still to come
  std::vector<std::uint32_t> cells_;  // bytes of the character, first byte lowest; 0 = blank
  // For each row: the cells of the row above when the cursor wrapped from it into this row,
  // or 0 when this row began with a line end (or the row above is gone).
  std::vector<int> wrappedAt_;
};

}  // namespace amassor
