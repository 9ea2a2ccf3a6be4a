"""What tomeloom's screens must hold, cell by cell, worked out from the
catalogue table and "$tmp.txt": a grid of 80 x 25 (glyph, attribute) that is
drawn over step by step as the program draws over its own screen, and compared
with a capture.

    grid = Grid.title_screen().main_menu(1)
    grid.author_menu(selected=1)
    state = ViewerState(Record.read(folder))
    grid.viewer(state, entry=1)
    grid.page(state.press("NPage"))
    grid.main_menu(3).field("*.TXT")
    differences(screen, grid, colours=16, erased_in_colour=False)

Run drives tomeloom in tmux from screen to screen and waits at each step for
the screen its grid holds (run.expect).
"""

import functools
import os
import time

from tmux_harness import Session, expected_style, program, source_dir, work_folder

COLUMNS = 80
ROWS = 25

BANNER = " Tomeloom - a keyboard-driven browser of a science-fiction authors catalogue"
TITLE_HELP = " Esc exit to WIN 95"
MAIN_HELP = " Esc - quit to WIN95  :-)"
AUTHOR_HELP = " Esc - exit to menu     Enter - Author lists"
VIEWER_HELP = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return"
MAIN_ENTRIES = ("Authors names", "Go top ", "Save last select ", "Quit")
ERROR = "      Error      "

# The viewer's window inside the frame.
VIEW_LEFT, VIEW_TOP, VIEW_WIDTH, VIEW_HEIGHT = 2, 3, 78, 21
HALF_WIDTH = VIEW_WIDTH // 2
AUTHOR_ROWS = 17
FIELD_COLUMN, FIELD_ROW, FIELD_WIDTH = 15, 9, 12
ERASES_IN_COLOUR = ("xterm-256color", "xterm")
# Keys that the field only beeps at.
FIELD_IGNORES = ("Up", "Down", "F1", "F2", "F4", "NPage", "PPage", "Tab", "IC", "C-NPage", "C-Left")

_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    """The character a code page 437 byte shows as."""
    if byte < 0x20:
        return _LOW[byte]
    if byte == 0x7F:
        return "⌂"
    return bytes([byte]).decode("cp437")


@functools.lru_cache(maxsize=1)
def catalogue_entries():
    """The author menu's 260 texts, padded as the menu pads them."""
    with open(os.path.join(source_dir(), "data", "catalogue.tsv"), encoding="ascii") as f:
        texts = [row.split("\t")[0] for row in f.read().splitlines()]
    width = max(len(t) for t in texts)
    return tuple(t.ljust(width) for t in texts)


class Record:
    """The lines of a file as the viewer steps through them (CR LF ends each)."""

    def __init__(self, data):
        self.size = len(data)
        self.lines = data.split(b"\r\n")
        if self.lines and self.lines[-1] == b"":
            self.lines.pop()
        self.offsets = [0]
        for line in self.lines:
            self.offsets.append(self.offsets[-1] + len(line) + 2)

    @classmethod
    def read(cls, folder, name="$tmp.txt"):
        with open(os.path.join(folder, name), "rb") as f:
            return cls(f.read())

    @property
    def last_top(self):
        """The top of the last full page."""
        return max(0, len(self.lines) - VIEW_HEIGHT)

    def line(self, index):
        return self.lines[index] if 0 <= index < len(self.lines) else b""


class ViewerState:
    """The page's first line and the sideways offset, moved as the keys move them."""

    def __init__(self, record, top=0, offset=0):
        self.record = record
        self.top = top
        self.offset = offset

    def press(self, key):
        r = self.record
        if key == "Down":
            self.top = min(self.top + 1, max(self.top, r.last_top))
        elif key == "Up":
            self.top = max(self.top - 1, 0)
        elif key == "NPage":
            self.top = min(self.top + VIEW_HEIGHT, max(self.top, r.last_top))
        elif key == "PPage":
            self.top = max(self.top - VIEW_HEIGHT, 0)
        elif key == "C-NPage":
            self.top = r.last_top
        elif key == "C-PPage":
            self.top = 0
        elif key == "Right":
            self.offset += 1
        elif key == "Left":
            self.offset = max(self.offset - 1, 0)
        elif key == "C-Right":
            self.offset += HALF_WIDTH
        elif key == "C-Left":
            self.offset = self.offset - HALF_WIDTH if self.offset > HALF_WIDTH else 0
        elif key == "Home":
            self.offset = 0
        elif key == "End":
            n = len(r.line(self.top))
            self.offset = n - VIEW_WIDTH if n > VIEW_WIDTH else 0
        else:
            raise ValueError("no viewer key %r" % key)
        return self


class FieldState:
    """The save field's text and cursor position (1-based), moved as the keys
    move them; a key is a tmux key name or one typed character."""

    def __init__(self, text="*.TXT"):
        self.text = text.ljust(FIELD_WIDTH)[:FIELD_WIDTH]
        self.position = 1

    @property
    def cursor(self):
        return FIELD_COLUMN + self.position - 1, FIELD_ROW

    def press(self, key):
        t, p = self.text, self.position
        if key == "Left":
            self.position = max(p - 1, 1)
        elif key == "Right":
            self.position = min(p + 1, FIELD_WIDTH)
        elif key == "Home":
            self.position = 1
        elif key == "End":
            self.position = t.index(" ") + 1 if " " in t else FIELD_WIDTH
        elif key == "BSpace":
            if p > 1:
                self.text = t[:p - 2] + t[p - 1:] + " "
                self.position = p - 1
        elif key == "DC":
            self.text = t[:p - 1] + t[p:] + " "
        elif key == "M-F1":
            self.press("=")
        elif key in FIELD_IGNORES:
            pass  # a beep
        elif len(key) == 1:
            self.text = (t[:p - 1] + key + t[p - 1:])[:FIELD_WIDTH]
            self.position = min(p + 1, FIELD_WIDTH)
        else:
            raise ValueError("no field key %r" % key)
        return self


class Grid:
    def __init__(self):
        self.cells = [[(" ", 0x07)] * COLUMNS for _ in range(ROWS)]

    def copy(self):
        other = Grid()
        other.cells = [list(row) for row in self.cells]
        return other

    def put(self, column, row, text, attribute):
        """Text as it shows, clipped at the right edge."""
        for i, ch in enumerate(text):
            if column + i <= COLUMNS:
                self.cells[row - 1][column - 1 + i] = (ch, attribute)
        return self

    def write_at(self, column, row, data, attribute):
        """The screen writer: 0xFF and an attribute switch the colour, and the
        byte after them is always a character; the bytes are counted up to the
        right edge, and an escape needs three of them."""
        count = min(len(data), COLUMNS - column + 1)
        i = 0
        at = column
        while i < count:
            b = data[i]
            if b == 0xFF:
                if i + 2 >= count:
                    break
                attribute = data[i + 1]
                b = data[i + 2]
                i += 3
            else:
                i += 1
            self.cells[row - 1][at - 1] = (glyph(b), attribute)
            at += 1
        return self

    def help_line(self, text):
        return self.put(1, 25, text.ljust(COLUMNS), 0x70)

    @classmethod
    def title_screen(cls):
        grid = cls()
        for row in range(1, ROWS + 1):
            grid.put(1, row, "▓" * COLUMNS, 0x17)
        grid.put(1, 1, BANNER.ljust(COLUMNS), 0x70)
        return grid.help_line(TITLE_HELP)

    def menu(self, x, y, entries, selected, visible, first=None):
        """A list menu of entries (already padded) with its frame and shadow;
        first: the entry in the top row, where the list has scrolled since it
        opened."""
        width = len(entries[0])
        rows = min(len(entries), visible)
        if first is None:
            first = selected - visible + 1 if selected > visible else 1
        self.put(x + 1, y + rows + 2, " " * (width + 2), 0x08)
        for r in range(y + 1, y + rows + 2):
            self.put(x + width + 1, r, "  ", 0x08)
        self.put(x - 1, y, "┌" + "─" * width + "┐", 0x7C)
        self.put(x - 1, y + rows + 1, "└" + "─" * width + "┘", 0x7C)
        for r in range(y + 1, y + rows + 1):
            self.put(x - 1, r, "│", 0x7C)
            self.put(x + width, r, "│", 0x7C)
        if len(entries) > visible:
            self.put(x, y + rows + 1, "»", 0x70)
        for i in range(rows):
            number = first + i
            self.put(x, y + 1 + i, entries[number - 1], 0x3E if number == selected else 0x70)
        return self

    def main_menu(self, selected=1):
        self.help_line(MAIN_HELP)
        width = max(len(e) for e in MAIN_ENTRIES)
        return self.menu(10, 6, [e.ljust(width) for e in MAIN_ENTRIES], selected, 5)

    def author_menu(self, selected=1, first=None):
        self.help_line(AUTHOR_HELP)
        return self.menu(8, 3, catalogue_entries(), selected, 17, first)

    def frame(self, title):
        for row in range(2, 24):
            self.put(1, row, "║", 0x1F)
            self.put(80, row, "║", 0x1F)
        self.put(1, 2, "╔" + "═" * 78 + "╗", 0x1F)
        return self.put(8, 2, title, 0x1C)

    def page(self, state):
        """The viewer's rows and position bar for a ViewerState."""
        record = state.record
        for i in range(VIEW_HEIGHT):
            line = record.line(state.top + i)
            n = min(len(line) - state.offset, VIEW_WIDTH)
            text = line[state.offset:state.offset + n].replace(b"\t", b" ") if n > 0 else b""
            row = VIEW_TOP + i
            self.put(VIEW_LEFT, row, " " * VIEW_WIDTH, 0x1E)
            self.write_at(VIEW_LEFT, row, text.ljust(VIEW_WIDTH), 0x1E)
        t = record.offsets[min(state.top, len(record.lines))]
        marker = min(VIEW_WIDTH - 1, int(t / record.size * VIEW_WIDTH)) if record.size else 0
        self.put(VIEW_LEFT, VIEW_TOP + VIEW_HEIGHT, "▓" * VIEW_WIDTH, 0x70)
        return self.put(VIEW_LEFT + marker, VIEW_TOP + VIEW_HEIGHT, "░", 0x70)

    def viewer(self, state, entry):
        """The frame with the entry's title, the help line and the page."""
        self.frame(catalogue_entries()[entry - 1])
        self.help_line(VIEWER_HELP)
        return self.page(state)

    def field(self, text):
        return self.put(FIELD_COLUMN, FIELD_ROW, text.ljust(FIELD_WIDTH)[:FIELD_WIDTH], 0x6F)

    def error(self):
        return self.put(10, 9, ERROR, 0x4F)


def differences(screen, grid, colours=16, erased_in_colour=False, first_row=1):
    """Where the capture's top-left 80 x 25 differs from the grid; [] when it
    does not. erased_in_colour: the terminal's description erases in colour
    (bce), and capture-pane gives blanks erased so without their foreground
    (and at times without their background), which no one can see on a blank.
    first_row: the grid's row at the top of the capture (2 on 24 rows, where
    the terminal's row r shows the console's row r + 1)."""
    found = []
    for r, row in enumerate(grid.cells, 1):
        if r < first_row:
            continue
        for c, (ch, attribute) in enumerate(row, 1):
            cell = screen.cell(c, r - first_row + 1)
            want = expected_style(attribute, colours)
            if cell.char != ch:
                found.append("column %d row %d: %r, expected %r" % (c, r, cell.char, ch))
            elif cell.style() != want and not (
                    erased_in_colour and ch == " " and cell.fg is None and cell.bg in (want.bg, None)):
                found.append("column %d row %d %r: %s, expected %s" % (c, r, ch, cell.style(), want))
    return found


class AuthorMenuState:
    """The author menu's highlight and top row, moved as the list moves them."""

    def __init__(self, selected=1):
        self.selected = selected
        self.first = selected - AUTHOR_ROWS + 1 if selected > AUTHOR_ROWS else 1

    def press(self, key):
        if key in ("Down", "C-x"):
            self.selected = min(self.selected + 1, len(catalogue_entries()))
            if self.selected > self.first + AUTHOR_ROWS - 1:
                self.first += 1
        elif key in ("Up", "C-e"):
            self.selected = max(self.selected - 1, 1)
            if self.selected < self.first:
                self.first -= 1
        return self


class Run:
    """One run of tomeloom in its own folder and terminal, with the screen it
    must show at each step."""

    def __init__(self, test, term="tmux-256color", colours=16, command_prefix=(), folder=None, **options):
        self.test = test
        self.term = term
        self.colours = colours
        self.folder = folder or test.enterContext(work_folder())
        # On 24 rows the console's first row, the banner, is left out.
        self.first_row = 2 if options.get("height") == ROWS - 1 else 1
        self.session = Session([*command_prefix, program("tomeloom")], cwd=self.folder, term=term, **options)
        test.addCleanup(self.session.close)
        self.session.wait_for_text("Quit")
        self.grid = Grid.title_screen().main_menu(1)
        self.menu = None
        self.viewer = None
        self.field = None
        self.entry = None
        self.author_cursor = 1  # where the author menu opens
        self.where = "main menu"
        self.expect("the main menu")

    def differences(self, screen):
        return differences(screen, self.grid, self.colours, self.term in ERASES_IN_COLOUR, self.first_row)

    def cursor(self, column, row):
        """The terminal's cursor as it shows the console's at (column, row)."""
        return True, column, row - self.first_row + 1

    def expect(self, what, timeout=5.0):
        """Waits for the screen that the grid holds; fails naming where it differs."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.session.capture()
            found = self.differences(screen)
            if not found:
                return screen
            if time.monotonic() > deadline:
                self.test.fail("%s under TERM=%s: %d cells differ:\n%s\nThe screen shows:\n%s" % (
                    what, self.term, len(found), "\n".join(found[:8]), screen.joined()))
            time.sleep(0.03)

    def expect_settled(self, what):
        """The grid, and still the grid once the program waits for a key."""
        self.expect(what)
        found = self.differences(self.session.settle())
        self.test.assertEqual(found[:8], [], "%s under TERM=%s" % (what, self.term))
        self.test.assertFalse(self.session.exited(), "the program ended: %s" % what)

    def send(self, key):
        if len(key) == 1 or not key.isascii():
            self.session.send_text(key)
        else:
            self.session.send(key)

    # -- getting to each screen --

    def to_author_menu(self):
        self.session.send("Enter")
        self.menu = AuthorMenuState(self.author_cursor)
        self.grid.author_menu(self.menu.selected, self.menu.first)
        self.where = "author menu"
        self.expect("the author menu")

    def leave_author_menu(self):
        self.session.send_escape()
        self.author_cursor = 1
        self.grid.main_menu(1)
        self.where = "main menu"
        self.expect("the main menu after Esc")

    def choose(self):
        """Enter in the author menu: the record of the entry in the viewer."""
        self.entry = self.author_cursor = self.menu.selected
        self.session.send("Enter")
        self.session.wait_for_text("Esc-return")
        self.viewer = ViewerState(Record.read(self.folder))
        self.grid.viewer(self.viewer, self.entry)
        self.where = "viewer"
        self.expect("the record of entry %d" % self.entry)

    def to_viewer(self, entry=1):
        self.to_author_menu()
        for _ in range(entry - 1):
            self.menu.press("Down")
        self.session.send(*["Down"] * (entry - 1))
        self.grid.author_menu(self.menu.selected, self.menu.first)
        self.choose()

    def leave_viewer(self):
        self.session.send_escape()
        self.grid.main_menu(1)
        self.where = "main menu"
        self.expect("the main menu over the record")

    def to_field(self):
        """A record viewed, then "Save last select ": the field over the menu."""
        self.to_viewer()
        self.leave_viewer()
        self.open_field()

    def open_field(self):
        """"Save last select " from the main menu, once a record has been shown."""
        self.session.send("Down", "Down", "Enter")
        self.grid.main_menu(3)
        self.field = FieldState()
        self.grid.field(self.field.text)
        self.where = "save field"
        self.expect("the save field")
        self.test.assertEqual(self.session.cursor(), self.cursor(*self.field.cursor))

    def quit(self):
        """Esc until the program ends: it must end with 0 and give the terminal back."""
        if self.where == "viewer":
            self.leave_viewer()
        elif self.where == "author menu":
            self.leave_author_menu()
        self.session.send_escape()
        self.test.assertEqual(self.session.wait_exit(), 0)
        self.test.assertEqual(self.session.terminal_restored(), [])

    def files(self):
        found = {}
        for name in sorted(os.listdir(self.folder)):
            with open(os.path.join(self.folder, name), "rb") as f:
                found[name] = f.read()
        return found
