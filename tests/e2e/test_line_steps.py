"""Line steps in a real terminal: the terminal host moves the rows that the
viewer shifted and draws only the row that comes in, and the terminal's own
scrolling carries the rest. After every step the whole screen, characters and
colours, must be the page that the file gives at that point, under a
description without erasing in colour, one with it (where blanks may be left
erased rather than written), and one of 8 colours."""

import os
import unittest

from tmux_harness import Session, expected_style, program, work_folder

LINES = 300
# (TERM, colours, erases in colour)
TERMS = (("tmux-256color", 16, False), ("xterm-256color", 16, True), ("screen", 8, False))
TEXT = "The quick brown fox jumps over the lazy dog, then over the fence again; "


def line_bytes(number):
    """Lines of every length from 0 to 119 bytes; some carry colour escapes."""
    length = (number * 37) % 120
    text = ("%04d " % number + TEXT * 2)[:length].encode("ascii")
    if number % 7 == 0 and length > 20:
        text = text[:10] + b"\xff\x1c" + text[10:]  # light red on blue from there
    if number % 11 == 0 and length > 40:
        text = text[:30] + b"\xff\x1b" + text[30:]
    return text


def page_row(data):
    """(characters, attributes) of the 78 cells that a line leaves on its row
    in code page 437: its first 78 bytes, blank-filled to 78, written over a
    blank row; the colour of an escape holds for the blanks after the text too."""
    cut = (data + b" " * 78)[:78]
    chars = []
    attrs = []
    attribute = 0x1E
    i = 0
    while i < len(cut):
        if cut[i] == 0xFF:
            if i + 2 >= len(cut):
                break
            attribute = cut[i + 1]
            chars.append(chr(cut[i + 2]))
            i += 3
        else:
            chars.append(chr(cut[i]))
            i += 1
        attrs.append(attribute)
    while len(chars) < 78:
        chars.append(" ")
        attrs.append(0x1E)
    return "".join(chars), attrs


class LineSteps(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        self.lines = [line_bytes(n) for n in range(1, LINES + 1)]
        with open(os.path.join(self.folder, "steps.txt"), "wb") as f:
            for data in self.lines:
                f.write(data + b"\r\n")
        self.offsets = [0]
        for data in self.lines:
            self.offsets.append(self.offsets[-1] + len(data) + 2)

    def assert_style(self, cell, attribute, where):
        want = expected_style(attribute, self.colours)
        if self.erases and cell.char == " " and cell.fg is None and cell.bg in (want.bg, None):
            return  # an erased blank: capture-pane drops its colours, no one sees them
        self.assertEqual(cell.style(), want, where)

    def expect_page(self, screen, top, frame):
        """top is the 0-based index of the line on the page's first row."""
        for row in range(2, 24):
            text, attrs = page_row(self.lines[top + row - 2])
            where = "row %d with line %d at the top" % (row, top + 1)
            self.assertEqual(screen.text(row, 2, 79), text, where)
            for column in range(2, 80):
                self.assert_style(screen.cell(column, row), attrs[column - 2], "%s, column %d" % (where, column))
            self.assertEqual(screen.text(row, 1, 1) + screen.text(row, 80, 80), "║║", where)
            self.assert_style(screen.cell(1, row), 0x1F, where)
            self.assert_style(screen.cell(80, row), 0x1F, where)
        marker = 2 + min(77, int(self.offsets[top] / self.offsets[-1] * 78))  # as the viewer works it out
        bar = "".join("░" if column == marker else "▓" for column in range(2, 80))
        self.assertEqual(screen.text(24, 2, 79), bar, "the bar with line %d at the top" % (top + 1))
        for row in (1, 25):
            self.assertEqual(screen.text(row), frame.text(row), "row %d" % row)

    def step(self, session, key, top):
        session.send(key)
        expected = page_row(self.lines[top])[0][:4]
        return session.wait_until(lambda s: s.text(2, 2, 5) == expected and s.text(3, 2, 5) ==
                                  page_row(self.lines[top + 1])[0][:4],
                                  what="line %d at the top after %s" % (top + 1, key))

    def test_every_step_leaves_the_page_the_file_gives(self):
        for term, self.colours, self.erases in TERMS:
            with self.subTest(term=term), Session([program("tomeloom-view"), "--encoding=cp437", "steps.txt"],
                                                  cwd=self.folder,
                                                  term=term) as s:
                s.wait_for_text("0001")
                frame = s.settle()
                self.expect_page(frame, 0, frame)
                top = 0
                keys = ["Down"] * 30 + ["Up"] * 12 + ["NPage", "Down", "Down", "Up", "PPage", "Up"]
                for key in keys:
                    top += {"Down": 1, "Up": -1, "NPage": 22, "PPage": -22}[key]
                    self.step(s, key, top)
                    self.expect_page(s.settle(), top, frame)
                s.send_escape()
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])


if __name__ == "__main__":
    unittest.main()
