// The viewer's window onto a file of any size: Capacity bytes of it in memory
// (BufferCapacity unless the viewer asks for more), and the positions of the
// lines being stepped over.
//
// A position p names the boundary just before Data[p]; positions run from 0 to
// ValidLength + 2. A line ends with LF, or with CR LF, whose two bytes are its
// line end; a CR not followed by LF is text. A file of at most BufferCapacity
// bytes is held whole and its lines are lines, however long. In a larger file
// a line of more than kLineBreakLength bytes (its line end not counted) is
// shown as pieces of that many bytes, the last piece holding the rest and the
// line end; every piece counts as a line. In a UTF-8 file a piece ends
// before the character, cluster or colour escape that its last byte would
// cut, so it may be a few bytes shorter. The end of the file is ValidLength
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
#include "viewer/text_encoding.h"

namespace tomeloom {

// The window of the system's pages, and the size up to which a file's lines
// are never cut into pieces, whatever the window holds.
constexpr int BufferCapacity = 30000;
// The most a window can hold: enough for the largest page of the largest
// screen (see viewer_screen).
constexpr int kMaxBufferCapacity = 1210000;

// Pieces this long keep every step of the viewer inside the window: 2 x 24 + 1
// of them with their line ends, the most that one key steps over on a page of
// 24 rows, are shorter than the half window that a refill drops, so the page
// top is never dropped with it; a higher page asks for a larger window. They
// are wider than a screen of 300 columns, so a piece fills its row there; a
// wider screen shows each piece on a row of its own, the rest of it blank.
constexpr int kLineBreakLength = 300;

// How far before a line's last byte a backward step looks for the line's
// start, to cut a long line into the same pieces as the forward step does. A
// line longer than this is cut, on the way up, into pieces counted back from
// its end instead.
constexpr int kLineStartSearch = 6000;

struct ViewerBufferState {
  // File bytes from offset BufferOffset on; static storage, the only file data
  // the viewer holds. Only the first Capacity bytes are ever used, so the rest
  // costs no memory.
  uint8_t Data[kMaxBufferCapacity];
  BlockFile File;       // the shown file, opened for reading only; its name is kept whole
  int32_t Capacity;     // the window's size: BufferCapacity to kMaxBufferCapacity
  int32_t HalfLength;   // ValidLength / 2: the most one refill moves the window
  int32_t LineStart;    // start of the line last stepped over
  int32_t ValidLength;  // bytes of Data that hold file data: min(FileSize, Capacity)
  int32_t PageTop;      // start of the first line on the page
  int32_t ScanPos;      // where a step starts and leaves off
  int32_t LineEnd;      // just after the line end of the line last stepped over
  int64_t FileSize;     // taken at opening and again at every jump and slide
  int64_t BufferOffset;  // file offset of Data[0]
  bool EndInBuffer;     // BufferOffset + ValidLength == FileSize
  bool StartInBuffer;   // BufferOffset == 0
  bool AtBottom;        // the last forward step reached the end of the file
  bool AtTop;           // the last backward step reached the file's first line
  TextEncoding Encoding;  // how the pieces of long lines are cut; code page 437 at opening
};
extern ViewerBufferState ViewerBuffer;

// Opens the file for reading with a window of capacity bytes (clamped to
// BufferCapacity..kMaxBufferCapacity) and loads its start (JumpToStart). The
// name is used whole: code page 437 bytes, or a host name as the command line
// gives it. A failure to open, size, seek, read or close ends the program
// (FatalIoCheck).
void OpenViewerBuffer(const ShortString& name, int32_t capacity = BufferCapacity);
void OpenViewerBuffer(std::string_view host_name, int32_t capacity = BufferCapacity);
void CloseViewerBuffer();

// The file opened again by its name, in place of the one open (a log that
// was rotated or cut short), with its encoding kept, and the window at its
// start; false, the open file kept, when the name opens no regular file now.
bool ReopenViewerBuffer();

// A window of another capacity (clamped as above) for the open file, which is
// measured again; the page's first line stays where it is in the file and
// becomes PageTop = ScanPos, its neighbours read as the new window allows.
void ChangeBufferCapacity(int32_t capacity);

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

// Whether the file's first kEncodingSample bytes (all of it when it is
// shorter) are UTF-8 (Utf8Sample). Called right after opening, while the
// window holds the file's start; what lies past the window is read in small
// blocks, so the window keeps its size in memory.
bool FileStartIsUtf8();
void SetBufferEncoding(TextEncoding encoding);

// Whether UTF-8 pieces of long lines are also kept from cutting an escape
// sequence (ESC ...) or a backspace overstrike in two, as a viewer that reads
// them as markup wants. ViewFile sets it for each file it shows.
void SetPiecesKeepMarkup(bool keep);

}  // namespace tomeloom
