// The viewer's window onto a file of any size: BufferCapacity bytes of it in
// memory, and the positions of the lines being stepped over.
//
// A position p names the boundary just before Data[p]; positions run from 0 to
// ValidLength + 2. A line ends with LF, or with CR LF, whose two bytes are its
// line end; a CR not followed by LF is text. A file of at most BufferCapacity
// bytes is held whole and its lines are lines, however long. In a larger file
// a line of more than kLineBreakLength bytes (its line end not counted) is
// shown as pieces of that many bytes, the last piece holding the rest and the
// line end; every piece counts as a line. The end of the file is ValidLength
// after a last line that has its line end, ValidLength + 2 after one that has
// not (and in an empty file); a step from there gives an empty line.
//
// The file may grow or shrink while it is shown: its size is taken again at
// every jump and every slide of the window, and a window never holds bytes
// that the file no longer has. A read that fails ends the program.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/types.h"

namespace tomeloom {

constexpr int BufferCapacity = 30000;

// Pieces this long keep every step of the viewer inside the window: 2 x 24 + 1
// of them with their line ends, the most that one key steps over, are shorter
// than the half window that a refill drops, so the page top is never dropped
// with it.
constexpr int kLineBreakLength = 300;

// How far before a line's last byte a backward step looks for the line's
// start, to cut a long line into the same pieces as the forward step does. A
// line longer than this is cut, on the way up, into pieces counted back from
// its end instead.
constexpr int kLineStartSearch = 6000;

struct ViewerBufferState {
  // File bytes from offset BufferOffset on; static storage, the only file data
  // the viewer holds.
  uint8_t Data[BufferCapacity];
  BlockFile File;       // the shown file, opened for reading only; its name is kept whole
  int16_t HalfLength;   // ValidLength / 2: the most one refill moves the window
  int16_t LineStart;    // start of the line last stepped over
  int16_t ValidLength;  // bytes of Data that hold file data: min(FileSize, 30000)
  int16_t PageTop;      // start of the first line on the page
  int16_t ScanPos;      // where a step starts and leaves off
  int16_t LineEnd;      // just after the line end of the line last stepped over
  int64_t FileSize;     // taken at opening and again at every jump and slide
  int64_t BufferOffset;  // file offset of Data[0]
  bool EndInBuffer;     // BufferOffset + ValidLength == FileSize
  bool StartInBuffer;   // BufferOffset == 0
  bool AtBottom;        // the last forward step reached the end of the file
  bool AtTop;           // the last backward step reached the file's first line
};
extern ViewerBufferState ViewerBuffer;

// Opens the file for reading and loads its start (JumpToStart). The name is
// used whole: code page 437 bytes, or a host name as the command line gives it.
// A failure to open, size, seek, read or close ends the program (FatalIoCheck).
void OpenViewerBuffer(const ShortString& name);
void OpenViewerBuffer(std::string_view host_name);
void CloseViewerBuffer();

// The window at the file's start; PageTop = ScanPos = 0, AtTop set.
void JumpToStart();
// The window at the file's end, as large as the file is now (read only when
// the window is not there already); PageTop = ScanPos = ValidLength, AtBottom
// set.
void JumpToEnd();

// The window at the viewer's line that holds the file offset `offset`, a byte
// of the text of the line that begins at line_start: that line itself, or in a
// larger file the piece of it. PageTop = ScanPos = that line's start; AtTop
// set when it is the file's first line. The file is measured first, and read
// only when the window does not hold that line already.
void JumpToLine(int64_t line_start, int64_t offset);

// From ScanPos (a line start or the end), steps down over n >= 1 lines.
// ScanPos becomes the start of the line n below, or the end of the file with
// AtBottom set; LineStart..LineEnd bound the n-th line stepped over, or the
// empty line at the end when the file ends first. Clears AtTop.
void ForwardLines(int32_t n);
// From ScanPos (a line start or the end), steps up over n >= 1 lines. ScanPos
// becomes the start of the line n above, or 0 with AtTop set when the file's
// first line is reached first. After a one-line step LineStart..LineEnd bound
// the line now at ScanPos. Clears AtBottom.
void BackwardLines(int32_t n);

// Slide the window by up to HalfLength; the held positions (ScanPos,
// LineStart, PageTop) move along so that they name the same file bytes. A
// file that has shrunk under the window gets a window at its new end, and a
// position past that end becomes the end.
void RefillForward();
void RefillBackward();

// How many bytes of LineStart..LineEnd are text: the line end left out.
int32_t LineTextLength();

}  // namespace tomeloom
