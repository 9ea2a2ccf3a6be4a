"""tomeloom-view on UTF-8 files in a real terminal: characters in their widths,
TAB stops, controls and stray bytes made visible, sideways moves in display
columns, pieces of long lines cut between characters, and a search that folds
case; a code page 437 file beside them keeps its glyphs; the encoding is chosen
from the file and the locale or by --encoding."""

import os
import unittest

from tmux_harness import Session, expected_style, program, view_help_row, work_folder

MARKED = expected_style(0x61)  # the text's 0x1E with fore- and background swapped


def page_text(screen, row):
    """A page row's text between the frame's sides (wide characters are one
    item of the capture, so the text is cut at the right side's glyph)."""
    return screen.text(row)[1:].rstrip().rstrip("║").rstrip()


class Utf8Page(unittest.TestCase):
    LINES = [
        "Привет, мир! Ελληνικά, Zoë, Łódź, Čapek",  # one column a character
        "中文字符 wide 星艦",                         # two columns each
        "a\tb\tc\t|",                                 # TAB stops every 8
        "x\x01y\x7fz\x1b",                            # controls as ^X, an ESC that begins nothing too
        "Cafe\u0301 n\u0303o",                        # combining marks stay on their letter
        "ÉCOLE and école",                            # for the search
        "МИР и мир, ΣΟΦΊΑ",
    ]

    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "u.txt"), "wb") as f:
            f.write("\n".join(self.LINES).encode() + b"\n")

    def test_characters_widths_tabs_and_controls(self):
        with Session([program("tomeloom-view"), "u.txt"], cwd=self.folder) as s:
            screen = s.wait_for_text("Привет")
            screen = s.settle()
            self.assertEqual(page_text(screen, 2), self.LINES[0])
            self.assertEqual(page_text(screen, 3), "中文字符 wide 星艦")
            self.assertEqual(page_text(screen, 4), "a       b       c       |")
            self.assertEqual(page_text(screen, 5), "x^Ay^?z^[")
            reversed_cells = [c for c in range(2, 12) if screen.cell(c, 5).reverse]
            self.assertEqual(reversed_cells, [3, 4, 6, 7, 9, 10])
            self.assertEqual(page_text(screen, 6), "Cafe\u0301 n\u0303o")
            self.assertEqual(screen.text(25), view_help_row(encoding="UTF-8"))
            s.send("Escape")
            self.assertEqual(s.wait_exit(), 0)

    def test_search_folds_case_and_marks_the_cells(self):
        def marked(screen, row):
            return [c for c in range(2, 30) if screen.cell(c, row).style() == MARKED]

        with Session([program("tomeloom-view"), "u.txt"], cwd=self.folder) as s:
            s.wait_for_text("Привет")
            s.settle()
            cases = [
                ("école", "ÉCOLE", [2, 3, 4, 5, 6, 12, 13, 14, 15, 16]),  # small letters: any case
                ("É", "ÉCOLE", [2]),                                       # a capital: exact
                ("мир и", "МИР", [2, 3, 4, 5, 6]),                          # line 1's "мир!" is not one
                ("σοφία", "МИР", [13, 14, 15, 16, 17]),
            ]
            for text, top, cells in cases:
                with self.subTest(text=text):
                    s.send("g")
                    s.send_text("/" + text)
                    s.send("Enter")
                    screen = s.wait_until(lambda sc: page_text(sc, 2).startswith(top), what=top + " on top")
                    screen = s.settle()
                    self.assertEqual(marked(screen, 2), cells)
            s.send_text("/Мир")
            s.send("Enter")
            s.wait_for_text("Not found")
            s.send("Escape")
            self.assertEqual(s.wait_exit(), 0)


class SidewaysInColumns(unittest.TestCase):
    """Right, Left, Ctrl+Right and End move by display columns; a wide
    character cut by the left edge shows as a blank."""

    def test_moves(self):
        wide = "中" * 60  # 120 columns
        with work_folder(with_catalogue=False) as folder:
            with open(os.path.join(folder, "w.txt"), "w", encoding="utf-8") as f:
                f.write(wide + "\nпр" + "и" * 100 + "\n")
            with Session([program("tomeloom-view"), "w.txt"], cwd=folder) as s:
                s.wait_for_text("中中")
                screen = s.settle()
                self.assertEqual(page_text(screen, 2), "中" * 39)  # 78 columns
                self.assertEqual(page_text(screen, 3), ("пр" + "и" * 100)[:78])
                steps = [
                    (["Right"], " " + "中" * 38, ("пр" + "и" * 100)[1:79]),
                    (["Right"], "中" * 39, ("пр" + "и" * 100)[2:80]),
                    (["Left"], " " + "中" * 38, ("пр" + "и" * 100)[1:79]),
                    (["C-Right"], "中" * 39, ("пр" + "и" * 100)[40:118]),  # half the window: 39
                    (["End"], "中" * 39, ("пр" + "и" * 100)[42:]),  # the first line's last column at the edge
                    (["Home"], "中" * 39, ("пр" + "и" * 100)[:78]),
                ]
                for keys, first, second in steps:
                    s.send(*keys)
                    screen = s.settle()
                    self.assertEqual(page_text(screen, 2), first, keys)
                    self.assertEqual(page_text(screen, 3), second, keys)
                s.send("Escape")
                self.assertEqual(s.wait_exit(), 0)


class PiecesOfLongLines(unittest.TestCase):
    """In a file over the window's size a long line is shown as pieces of
    bytes; in UTF-8 none ends inside a character."""

    def test_pieces_end_between_characters(self):
        with work_folder(with_catalogue=False) as folder:
            long_line = "a" + "中" * 300  # 901 bytes: 300-byte pieces would cut a character
            with open(os.path.join(folder, "p.txt"), "wb") as f:
                f.write((long_line + "\n").encode())
                for n in range(4000):
                    f.write(("строка %05d\n" % n).encode())
                # Past the first 64 KiB, which chose UTF-8: shown, never dropped.
                f.write(b"bad \xc3 byte \xe2\x82 end\n")
            self.assertGreater(os.path.getsize(os.path.join(folder, "p.txt")), 65536)
            with Session([program("tomeloom-view"), "p.txt"], cwd=folder) as s:
                s.wait_for_text("строка 00000")
                screen = s.settle()
                self.assertEqual(page_text(screen, 2), "a" + "中" * 38)
                for row in (3, 4):
                    self.assertEqual(page_text(screen, row), "中" * 39, row)
                self.assertEqual(page_text(screen, 5), "中")  # pieces of 99 + 100 + 100 + 1 characters
                self.assertEqual(page_text(screen, 6), "строка 00000")
                # Down and back up find the same pieces.
                s.send("Down", "Down", "Up", "Up")
                screen = s.settle()
                self.assertEqual(page_text(screen, 3), "中" * 39)
                self.assertEqual(page_text(screen, 6), "строка 00000")
                # A byte that is no part of a character: its code page 437 glyph, in reverse.
                s.send("C-PageDown")
                screen = s.wait_for_text("bad")
                row = screen.find("bad")[1]
                self.assertEqual(page_text(screen, row), "bad ├ byte Γé end")
                self.assertEqual([c for c in range(2, 20) if screen.cell(c, row).reverse], [6, 13, 14])
                s.send("Escape")
                self.assertEqual(s.wait_exit(), 0)


class ChoiceOfEncoding(unittest.TestCase):
    """The first 64 KiB and the locale choose; --encoding forces either; the
    help line names the mode. A code page 437 file keeps its glyphs."""

    def test_choice(self):
        cp437 = b"\xb0\xb1\xb2 caf\x82 \xff\x1eHello\r\n"  # ░▒▓ café, an escape
        utf8 = "░▒▓ café\n".encode()
        mojibake = utf8.decode("cp437").rstrip("\n")
        with work_folder(with_catalogue=False) as folder:
            for name, data in (("cp.txt", cp437), ("u8.txt", utf8)):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            cases = [
                (["cp.txt"], "C.UTF-8", "░▒▓ café Hello", "CP437"),
                (["u8.txt"], "C.UTF-8", "░▒▓ café", "UTF-8"),
                (["--encoding=cp437", "u8.txt"], "C.UTF-8", mojibake, "CP437"),
                (["--encoding=utf-8", "cp.txt"], "C.UTF-8", "░▒▓ café Hello", "UTF-8"),  # stray bytes
                (["u8.txt"], None, "░▒▓ café", "UTF-8"),  # no locale: C.UTF-8, as the terminal is written
                (["u8.txt"], "de_DE.ISO-8859-1", None, "CP437"),  # a terminal of another character set
            ]
            for args, locale, first_row, mode in cases:
                with self.subTest(args=args, locale=locale):
                    with Session([program("tomeloom-view")] + args, cwd=folder, locale=locale) as s:
                        screen = s.wait_until(lambda sc: mode in sc.text(25), what=mode)
                        screen = s.settle()
                        if first_row is not None:
                            self.assertEqual(page_text(screen, 2), first_row)
                        self.assertEqual(screen.text(25)[-6:-1], mode)
                        stray = [c for c in range(2, 10) if screen.cell(c, 2).reverse]
                        self.assertEqual(stray, [2, 3, 4, 9] if args[0] == "--encoding=utf-8" else [])
                        s.send("Escape")
                        self.assertEqual(s.wait_exit(), 0)

    def test_a_files_name_shows_as_written_whatever_the_files_code(self):
        """The title and the = line show the name the system gives, in any
        script, beside a code page 437 text as beside UTF-8; a 0xFF in a name
        is a byte of its own, no escape that would hide the next."""
        names = [("Привет 文件.txt", "Привет 文件.txt"), (b"a\xffBc.txt", "a\u00a0Bc.txt")]
        with work_folder(with_catalogue=False) as folder:
            for name, shown in names:
                path = os.path.join(os.fsencode(folder), name if isinstance(name, bytes) else name.encode())
                with open(path, "wb") as f:
                    f.write(b"\xb0\xb1\xb2 code page 437\r\n")
                with self.subTest(shown=shown):
                    with Session([program("tomeloom-view"), os.fsdecode(os.path.basename(path))], cwd=folder) as s:
                        screen = s.wait_until(lambda sc: "CP437" in sc.text(25), what="the page")
                        screen = s.settle()
                        self.assertEqual(screen.text(1)[7:7 + len(shown)], shown)
                        self.assertEqual(screen.text(2)[1:17], "░▒▓ code page 43")
                        s.send_text("=")
                        screen = s.wait_until(lambda sc: "byte" in sc.text(25), what="the = line")
                        self.assertEqual(screen.text(25).split(" lines")[0].strip(), shown)
                        s.send("Escape")
                        self.assertEqual(s.wait_exit(), 0)

    def test_a_pipe_is_read_as_what_has_arrived_says(self):
        with work_folder(with_catalogue=False) as folder:
            with Session(["sh", "-c", 'printf "Привет, 世界\\n" | exec "$0" --frame', program("tomeloom-view")],
                         cwd=folder) as s:
                screen = s.wait_for_text("Привет")
                screen = s.settle()
                self.assertEqual(page_text(screen, 2), "Привет, 世界")
                self.assertEqual(screen.text(25)[-6:-1], "UTF-8")
                s.send("Escape")
                self.assertEqual(s.wait_exit(), 0)

    def test_the_screen_and_the_search_read_escapes_alike(self):
        """After 0xFF 0x1E 0xFF the escape's character is the 0xFF: "Hello"
        is on screen, in the escape's colour, and the search finds it."""
        with work_folder(with_catalogue=False) as folder:
            with open(os.path.join(folder, "e.txt"), "wb") as f:
                f.write(b"first\r\n\xff\x1e\xffHello\r\nlast\r\n")
            with Session([program("tomeloom-view"), "--encoding=cp437", "e.txt"], cwd=folder) as s:
                s.wait_for_text("Hello")
                screen = s.settle()
                self.assertEqual(screen.text(3, 2, 7), "\u00a0Hello")
                self.assertEqual(screen.cell(3, 3).style(), expected_style(0x1E))
                s.send_text("/Hello")
                s.send("Enter")
                screen = s.wait_until(lambda sc: sc.text(2, 3, 7) == "Hello", what="the match on top")
                screen = s.settle()
                self.assertNotIn("Not found", screen.text(25))
                self.assertEqual([screen.cell(c, 2).style() for c in range(2, 9)],
                                 [expected_style(0x1E)] + [MARKED] * 5 + [expected_style(0x1E)])
                s.send("Escape")
                self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
