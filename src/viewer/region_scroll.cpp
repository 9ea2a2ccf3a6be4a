#include "viewer/region_scroll.h"

// One block copy per row, straight in the cell array; no retrace wait. Rows are
// copied from the top down for a move up and from the bottom up for a move
// down, so every source row is read before it is overwritten. The console is
// told which rows moved, so that the host can scroll the terminal by as much
// rather than find the moved text again.

#include <cstring>

#include "platform/console.h"

namespace tomeloom {

namespace {

struct Region {
  int x1, y1, x2, y2, n;
};

Region Take(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t n) {
  return {TakenColumn(x1), TakenRow(y1), TakenColumn(x2), TakenRow(y2), TakenRow(n)};
}

bool OnScreen(const Region& r) {
  return r.x1 >= 1 && r.x1 <= r.x2 && r.x2 <= ScreenColumns() && r.y1 >= 1 && r.y1 <= r.y2 &&
         r.y2 <= ScreenRows() && r.n >= 1;
}

// Rows lie a screen's width of cells apart, whatever the width.
int Index(int column, int row) { return (row - 1) * ScreenColumns() + (column - 1); }

void CopyRow(const Region& r, int from_row, int to_row) {
  std::memmove(&VideoCells[Index(r.x1, to_row)], &VideoCells[Index(r.x1, from_row)],
               static_cast<size_t>(r.x2 - r.x1 + 1) * sizeof VideoCells[0]);
}

}  // namespace

void ScrollRegionUp(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t n) {
  Region r = Take(x1, y1, x2, y2, n);
  if (!OnScreen(r) || r.y1 - r.n < 1) return;
  for (int row = r.y1; row <= r.y2; ++row) CopyRow(r, row, row - r.n);
  NoteRowsScrolled(r.x1 - 1, r.y1 - r.n - 1, r.x2 - 1, r.y2 - 1, -r.n);
}

void ScrollRegionDown(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t n) {
  Region r = Take(x1, y1, x2, y2, n);
  if (!OnScreen(r) || r.y2 + r.n > ScreenRows()) return;
  for (int row = r.y2; row >= r.y1; --row) CopyRow(r, row, row + r.n);
  NoteRowsScrolled(r.x1 - 1, r.y1 - 1, r.x2 - 1, r.y2 + r.n - 1, r.n);
}

}  // namespace tomeloom
