// The console's text buffer model.
#include "console/screen_model.h"

#include <algorithm>

namespace amassor {

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      wrap_(columns_),
      nextWrap_(columns_),
      cells_(static_cast<std::size_t>(columns_ * rows_), 0),
      wrappedAt_(static_cast<std::size_t>(rows_), 0) {}

void ScreenModel::SetWrapWidth(int width) {
  // A row already begun keeps its width; the new one waits for NextRow or Clear.
  nextWrap_ = std::clamp(width, 1, columns_);
  if (col_ == 0) wrap_ = nextWrap_;
}

PutWrap ScreenModel::Put(std::string_view character) {
  const bool wrappedBefore = TakePendingWrap();
  std::uint32_t v = 0;
  // The first byte goes lowest: C3 A9 is stored as 0xA9C3. Zero is left to mean a blank cell.
  for (std::size_t i = 0; i < character.size() && i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(character[i])) << (8 * i);
  }
  Cell(row_, col_) = v;
  if (++col_ >= wrap_) {
    // With a wrap at 80 in 100 columns, the 80th character leaves col_ at 80 and the break
    // pending; in 80 columns the row breaks at once.
    if (wrap_ < columns_) {
      wrapPending_ = true;
    } else {
      NextRow(col_);
      return PutWrap::after;
    }
  }
  return wrappedBefore ? PutWrap::before : PutWrap::none;
}

bool ScreenModel::TakePendingWrap() {
  if (!wrapPending_) return false;
  NextRow(col_);
  return true;
}

void ScreenModel::LineEnd() { NextRow(0); }

// wrappedAt is the width at which the row above filled, or 0 after a line end; StepBack needs it
// to return there.
void ScreenModel::NextRow(int wrappedAt) {
  wrapPending_ = false;
  col_ = 0;
  wrap_ = nextWrap_;
  if (row_ + 1 < rows_) {
    ++row_;
  } else {
    std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns_, cells_.end(), 0);
    std::move(wrappedAt_.begin() + 1, wrappedAt_.end(), wrappedAt_.begin());
    wrappedAt_.front() = 0;  // the row above the top one is gone
  }
  wrappedAt_[static_cast<std::size_t>(row_)] = wrappedAt;
}

StepBackResult ScreenModel::StepBack(bool overWrap) {
  // The cursor stands one past the last filled cell, so cancelling the break and stepping back
  // once lands on that character.
  if (wrapPending_) {
    wrapPending_ = false;
    --col_;
    Cell(row_, col_) = 0;
    return StepBackResult::rowEnd;
  }
  if (col_ > 0) {
    --col_;
    Cell(row_, col_) = 0;
    return StepBackResult::inRow;
  }
  int& wrappedAt = wrappedAt_[static_cast<std::size_t>(row_)];
  // In a one-row buffer NextRow marks row 0 itself as wrapped, so the row_ test keeps the cursor
  // from going to row -1.
  if (!overWrap || wrappedAt == 0 || row_ == 0) return StepBackResult::none;
  col_ = wrappedAt - 1;
  wrappedAt = 0;
  --row_;
  Cell(row_, col_) = 0;
  // Retyping the erased character then fills the row at the same column, even if nextWrap_ has
  // changed.
  wrap_ = col_ + 1;  // the row keeps the width it wrapped at
  return StepBackResult::overWrap;
}

void ScreenModel::Clear() {
  std::fill(cells_.begin(), cells_.end(), 0);
  std::fill(wrappedAt_.begin(), wrappedAt_.end(), 0);
  row_ = 0;
  col_ = 0;
  wrapPending_ = false;
  wrap_ = nextWrap_;
}

std::string ScreenModel::Row(int r) const {
  std::string out;
  if (r < 0 || r >= rows_) return out;
  // Only untouched or erased cells are trimmed; a written space is 0x20 and stays.
  int end = columns_;
  while (end > 0 && Cell(r, end - 1) == 0) --end;
  for (int c = 0; c < end; ++c) {
    std::uint32_t v = Cell(r, c);
    if (v == 0) {
      out += ' ';
      continue;
    }
    for (; v != 0; v >>= 8) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::vector<std::string> ScreenModel::Rows() const {
  // Starting at the cursor's row keeps it in the result even when it is blank.
  int last = row_;
  for (int r = rows_ - 1; r > last; --r) {
    if (!Row(r).empty()) {
      last = r;
      break;
    }
  }
  std::vector<std::string> out;
  for (int r = 0; r <= last; ++r) out.push_back(Row(r));
  return out;
}

}  // namespace amassor
