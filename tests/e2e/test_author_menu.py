"""The author menu in a real terminal: scrolled, an entry picked, and its record
found in "$tmp.txt" as the catalogue holds it."""

import os
import re
import unittest

from tmux_harness import Session, expected_style, program, source_dir, work_folder

AUTHOR_HELP = " Esc - exit to menu     Enter - Author lists"
END_OF_RECORD = b"\xff\x1c[End of record]\r\n"


def catalogue_table():
    with open(os.path.join(source_dir(), "data", "catalogue.tsv"), encoding="ascii") as f:
        return [(text, int(start)) for text, start in (row.split("\t") for row in f.read().splitlines())]


def record_lines(sf_bytes, start_line):
    """The record of the entry whose start line is given: from its heading up to
    the line before its end marker."""
    lines = sf_bytes.split(b"\r\n")
    record = []
    for line in lines[start_line - 2:]:
        if line[:2] == b"\xfb\xfc":
            return record
        record.append(line)
    return record


def without_escapes(data):
    return re.sub(rb"\xff.", b"", data, flags=re.DOTALL)


class AuthorMenu(unittest.TestCase):
    def test_scrolls_picks_and_extracts_the_record(self):
        table = catalogue_table()
        with work_folder() as folder, Session([program("tomeloom")], cwd=folder) as s:
            s.wait_for_text("Authors names")
            s.send("Enter")
            screen = s.wait_for_text(AUTHOR_HELP)
            self.assertEqual(screen.text(4, 8, 7 + len(table[0][0])), table[0][0])
            self.assertEqual(screen.cell(8, 4).style(), expected_style(0x3E))
            self.assertEqual(screen.cell(8, 21).char, "»")  # the more-marker
            # Twenty steps down: the list has scrolled by four entries.
            s.send(*["Down"] * 20)
            screen = s.wait_until(lambda sc: sc.text(4, 8, 7 + len(table[4][0])) == table[4][0],
                                  what="entry 5 at the top")
            self.assertEqual(screen.text(20, 8, 7 + len(table[20][0])), table[20][0])
            self.assertEqual(screen.cell(8, 20).style(), expected_style(0x3E))
            s.send("Enter")
            screen = s.wait_until(lambda sc: sc.text(2, 1, 1) == "╔", what="the record frame")
            self.assertEqual(screen.text(2, 8, 45), table[20][0].ljust(38))

            with open(os.path.join(folder, "sf.txt"), "rb") as f:
                expected = record_lines(f.read(), table[20][1])
            with open(os.path.join(folder, "$tmp.txt"), "rb") as f:
                selection = f.read()
            self.assertTrue(selection.endswith(END_OF_RECORD))
            shown = without_escapes(selection[:-len(END_OF_RECORD)]).split(b"\r\n")
            self.assertEqual(shown[:-1], [line[:255] for line in expected])
            self.assertEqual(shown[-1], b"")
            self.assertIn(b"\xff\x1b", selection)  # a year coloured

            # Back in the main menu, "Authors names" opens at the same entry.
            s.send_escape()
            s.wait_for_text("Esc - quit to WIN95")
            s.send("Enter")
            screen = s.wait_for_text(AUTHOR_HELP)
            self.assertEqual(screen.cell(8, 20).style(), expected_style(0x3E))
            self.assertEqual(screen.text(20, 8, 7 + len(table[20][0])), table[20][0])


if __name__ == "__main__":
    unittest.main()
