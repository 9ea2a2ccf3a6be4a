"""A UTF-8 catalogue in many scripts, browsed with tomeloom --catalogue in a
real terminal: Cyrillic, Greek, Polish, Czech, Chinese and a combining mark in
the author menu and its box, typed with Unicode case folding, in the frame's
title, in "$tmp.txt" byte for byte, and a record kept under a Cyrillic name."""

import os
import shutil
import tempfile
import time
import unittest

from tmux_harness import Session, expected_style, program

AUTHOR_HELP = " Esc - exit to menu     Enter - Author lists"
VIEWER_HELP = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return"
MAIN_HELP = "Esc - quit to WIN95"
MARKER = "\u221a\u207f"
CLOSE = b"\xff\x1e"

CYRILLIC_200 = "ж" * 200
TAG_FAR = "Ж" * 50 + " [A] end"  # [A] at character 52, past byte 59

# (heading, book lines, menu text, the columns the menu text takes)
RECORDS = [
    ("Станислав Лем (1921-2006), Польша", ["   Солярис [C] [1961]", "   " + CYRILLIC_200, TAG_FAR],
     " Станислав Лем", 14),
    ("ΝΙΚΟΣ ΚΑΖΑΝΤΖΑΚΗΣ (1883-1957)", ["   Ο Καπετάν Μιχάλης [1953]"], " Νικος Καζαντζακης", 18),
    ("Łucja Wróbel (b. 1960), Polska", ["   Łódź w nocy [NF]"], " Łucja Wróbel", 13),
    ("Karel Čapek (1890-1938), Česko", ["   Válka s mloky [1936] aka Čapek"], " Karel Čapek", 12),
    ("刘慈欣 (b. 1963), 中国", ["   三体 [C] [1972]"], " 刘慈欣", 7),
    ("Zoe\u0308 Quill (b. 1970)", ["   Nai\u0308ve Orbit [O]"], " Zoe\u0308 Quill", 10),
]
WIDTH = max(columns for _, _, _, columns in RECORDS)


def catalogue_bytes():
    lines = ["MY SHELF", "in every script"]
    for heading, books, _, _ in RECORDS:
        lines += [heading] + books + [MARKER]
    return ("\n".join(lines) + "\n").encode("utf-8")


def selection(index):
    """ "$tmp.txt" of a record: its own UTF-8 bytes, the escapes, CR LF."""
    heading, books, _, _ = RECORDS[index]
    lines = [line.encode("utf-8") for line in [heading] + books]
    tagged = {
        "   Солярис [C] [1961]": "   Солярис [".encode() + b"\xff\x1dC" + CLOSE + b"] [\xff\x1b1961" + CLOSE + b"]",
        TAG_FAR: ("Ж" * 50 + " [").encode() + b"\xff\x1aA" + CLOSE + b"] end",
        "   Ο Καπετάν Μιχάλης [1953]": "   Ο Καπετάν Μιχάλης [".encode() + b"\xff\x1b1953" + CLOSE + b"]",
        "   Łódź w nocy [NF]": "   Łódź w nocy [".encode() + b"\xff\x1fNF" + CLOSE + b"]",
        "   Válka s mloky [1936] aka Čapek": "   Válka s mloky [".encode() + b"\xff\x1b1936" + CLOSE + b"] \xff\x9faka " +
        CLOSE + "Čapek".encode(),
        "   三体 [C] [1972]": "   三体 [".encode() + b"\xff\x1dC" + CLOSE + b"] [\xff\x1b1972" + CLOSE + b"]",
        "   Nai\u0308ve Orbit [O]": "   Nai\u0308ve Orbit [".encode() + b"\xff\x0eO" + CLOSE + b"]",
    }
    out = b"".join(tagged.get(line.decode(), line) + b"\r\n" for line in lines)
    return out + b"\xff\x1c[End of record]\r\n"


class CatalogueInEveryScript(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tomeloom-scripts-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.work = os.path.join(self.top, "work")
        os.mkdir(self.work)
        self.path = os.path.join(self.top, "полка.txt")
        with open(self.path, "wb") as f:
            f.write(catalogue_bytes())
        self.s = Session([program("tomeloom"), "--catalogue", self.path], cwd=self.work)
        self.addCleanup(self.s.close)
        self.s.wait_for_text("Authors names", timeout=20)

    def open_author_menu(self):
        self.s.send("Enter")
        return self.s.wait_for_text(AUTHOR_HELP)

    def highlighted_row(self, screen):
        return next((r for r in range(4, 4 + len(RECORDS)) if screen.cell(9, r).style() == expected_style(0x3E)),
                    None)

    def test_menu_box_title_and_record_of_every_script(self):
        screen = self.open_author_menu()
        right = 8 + WIDTH
        self.assertEqual(screen.text(3, 7, right), "┌" + "─" * WIDTH + "┐")
        for i, (_, _, text, columns) in enumerate(RECORDS):
            row = 4 + i
            self.assertEqual(screen.text(row, 8, right - 1), text + " " * (WIDTH - columns), text)
            # The box's sides stand in the same columns on every row.
            self.assertEqual(screen.cell(7, row).char, "│", text)
            self.assertEqual(screen.cell(right, row).char, "│", text)
        self.assertEqual(screen.text(4 + len(RECORDS), 7, right), "└" + "─" * WIDTH + "┘")

        for i, (_, _, text, columns) in enumerate(RECORDS):
            with self.subTest(text):
                if i > 0:
                    self.open_author_menu()  # at the entry chosen last
                    self.s.send("Down")
                self.s.wait_until(lambda sc: self.highlighted_row(sc) == 4 + i, what="the entry highlighted")
                self.s.send("Enter")
                screen = self.s.wait_until(lambda sc: sc.text(25).startswith(VIEWER_HELP), what="the viewer")
                self.assertEqual(screen.text(2, 1, 7), "╔══════")
                self.assertEqual(screen.text(2, 8, 7 + WIDTH), text + " " * (WIDTH - columns))
                self.assertEqual(screen.text(2, 8 + WIDTH, 80), "═" * (72 - WIDTH) + "╗")
                # The record in its own letters, as far as the viewer's 78 columns go.
                heading, books, _, _ = RECORDS[i]
                for row, line in enumerate([heading] + books, start=3):
                    self.assertEqual(screen.text(row, 2, 79).rstrip(), line[:78], row)
                with open(os.path.join(self.work, "$tmp.txt"), "rb") as f:
                    self.assertEqual(f.read(), selection(i))
                self.s.send("Escape")
                self.s.wait_for_text(MAIN_HELP)
        self.s.send("Escape")
        self.assertEqual(self.s.wait_exit(), 0)
        self.assertEqual(self.s.terminal_restored(), [])

    def test_typing_folds_case_and_a_save_takes_a_cyrillic_name(self):
        self.open_author_menu()
        self.s.send_text("ł")
        self.s.wait_until(lambda sc: self.highlighted_row(sc) == 6, what="Łucja highlighted")
        time.sleep(1.1)  # a pause begins a new text
        self.s.send_text("с")
        self.s.wait_until(lambda sc: self.highlighted_row(sc) == 4, what="Станислав highlighted")
        time.sleep(1.1)
        self.s.send_text("νι")
        self.s.wait_until(lambda sc: self.highlighted_row(sc) == 5, what="Νικος highlighted")
        time.sleep(1.1)
        self.s.send_text("č")  # no name begins with it: the highlight stays
        time.sleep(0.3)
        self.assertEqual(self.highlighted_row(self.s.settle()), 5)
        self.s.send("Up", "Enter")
        self.s.wait_until(lambda sc: sc.text(25).startswith(VIEWER_HELP), what="the viewer")
        self.s.send("Escape")
        self.s.wait_for_text(MAIN_HELP)

        self.s.send("Down", "Down", "Enter")
        self.s.wait_until(lambda sc: sc.text(9, 15, 26) == "*.TXT       ", what="the save field")
        self.s.send_text("ЛЕМ")
        self.s.send("DC")
        self.s.wait_until(lambda sc: sc.text(9, 15, 26) == "ЛЕМ.TXT     ", what="the typed name")
        self.s.send("Enter")
        self.s.wait_for_text("Save last select ")
        kept = os.path.join(self.work, "ЛЕМ.TXT")
        self.s.wait_until(lambda sc: os.path.exists(kept), what="the record kept")
        self.assertFalse(os.path.exists(os.path.join(self.work, "$tmp.txt")))
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), selection(0))
        self.s.send("Escape")
        self.assertEqual(self.s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
