#include "viewer/wrap_layout.h"

#include <algorithm>

namespace tomeloom {

uint32_t WrappedRowEnd(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t from, int width) {
  if (from >= length) return length;
  const uint32_t rest = length - from;
  const uint32_t columns = static_cast<uint32_t>(std::max(width, 1));
  const uint8_t* row = bytes + from;
  uint32_t end;
  if (code == RowCode::kCp437) {
    end = std::min(rest, columns);
    // An escape is three bytes for one cell: it stays whole, on this row or the next.
    for (uint32_t i = 0; i < end;) {
      if (row[i] != kColourEscape) {
        ++i;
      } else if (i + 3 > end && end < rest) {
        end = i;
      } else {
        i += 3;
      }
    }
  } else {
    end = StopWithin(code, row, rest, columns, rest).offset;
  }
  // Only a character wider than the row, or escapes alone, stop where it
  // starts: it then takes a row of its own.
  for (uint32_t wider = columns + 1; end == 0 && wider <= columns + 64; ++wider) {
    end = StopWithin(code, row, rest, wider, rest).offset;
  }
  return from + std::max<uint32_t>(end, 1);
}

void WrapRows(RowCode code, const uint8_t* bytes, uint32_t length, int width, std::vector<uint32_t>& breaks) {
  breaks.clear();
  uint32_t from = 0;
  do {
    breaks.push_back(from);
    from = WrappedRowEnd(code, bytes, length, from, width);
  } while (from < length);
  breaks.push_back(length);
}

void SliceStyledText(const StyledText& text, uint32_t from, uint32_t to, StyledText& out) {
  to = std::min<uint32_t>(to, static_cast<uint32_t>(text.shown.size()));
  from = std::min(from, to);
  out.shown.assign(text.shown, from, to - from);
  out.source.assign(text.source.begin() + from, text.source.begin() + to + 1);
  out.runs.clear();
  out.end_style = text.end_style;
  if (from == to || text.runs.empty()) return;
  auto run = std::upper_bound(text.runs.begin(), text.runs.end(), from,
                              [](uint32_t at, const StyleRun& r) { return at < r.begin; });
  --run;
  out.runs.push_back({0, run->style});
  for (++run; run != text.runs.end() && run->begin < to; ++run) out.runs.push_back({run->begin - from, run->style});
}

}  // namespace tomeloom
