"""Unicode cells on the terminal: Cyrillic, wide CJK and a combining mark, each
in its columns, and no half of a wide glyph at a row's end; and characters
typed beyond ASCII as Unicode keys (a program of the tests' own puts the cells
in the console and takes the keys)."""

import os
import unittest

from tmux_harness import Session, build_dir, expected_style, work_folder


class UnicodeCells(unittest.TestCase):
    def test_each_shows_in_its_columns(self):
        with work_folder(with_catalogue=False) as folder:
            command = [os.path.join(build_dir(), "tests", "unicode_cells")]
            with Session(command, cwd=folder) as s:
                s.wait_for_text("|")
                screen = s.settle()
                rows = s.plain_rows()
                self.assertEqual(rows[0], "Жук|")
                self.assertEqual(rows[1], "日本|")
                self.assertEqual(rows[2], "e\u0301|")
                self.assertEqual(rows[3], " " * 78 + "|")
                # The bars stand in the columns the cells gave them.
                self.assertEqual(screen.cell(4, 1).char, "|")
                self.assertEqual(screen.cell(2, 1).style(), expected_style(0x1E))
                self.assertEqual(screen.cell(79, 4).char, "|")
                # Characters typed beyond ASCII reach a program that takes them.
                s.send_text("Жé日ł")
                s.wait_until(lambda _: s.plain_rows()[5] == "Жé日ł|", what="the typed characters")
                s.send("Escape")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])


if __name__ == "__main__":
    unittest.main()
