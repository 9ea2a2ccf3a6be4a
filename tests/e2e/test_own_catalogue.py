"""A catalogue of one's own, browsed with tomeloom --catalogue FILE in a real
terminal: catalogues of 1 to 100000 records in UTF-8 and code page 437 with
every line end, the author menu's keys, a save, and files that cannot be
browsed, refused before the terminal is touched."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import own_catalogues
from tmux_harness import Session, expected_style, program

AUTHOR_HELP = " Esc - exit to menu     Enter - Author lists"
VIEWER_HELP = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return"
END_OF_RECORD = b"\xff\x1c[End of record]\r\n"


def without_escapes(data):
    return re.sub(rb"\xff.", b"", data, flags=re.DOTALL)


class OwnCatalogue(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="tomeloom-own-")
        self.addCleanup(shutil.rmtree, self.top, True)
        # The catalogue in a folder of its own, the program started elsewhere.
        self.shelf = os.path.join(self.top, "my shelf")
        self.work = os.path.join(self.top, "work")
        os.mkdir(self.shelf)
        os.mkdir(self.work)

    def write(self, name, data):
        path = os.path.join(self.shelf, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def session(self, path):
        s = Session([program("tomeloom"), "--catalogue", path], cwd=self.work)
        self.addCleanup(s.close)
        s.wait_for_text("Authors names", timeout=20)
        return s

    def open_author_menu(self, s):
        s.send("Enter")
        return s.wait_for_text(AUTHOR_HELP)

    def assert_first_page(self, screen, entries):
        rows = min(17, len(entries))
        width = max(len(e.text) for e in entries)
        for i in range(rows):
            self.assertEqual(screen.text(4 + i, 8, 7 + width), entries[i].text.ljust(width), i)
        self.assertEqual(screen.cell(8, 4).style(), expected_style(0x3E))
        bottom = screen.text(4 + rows, 7, 8 + width)
        self.assertEqual(bottom, ("└»" if len(entries) > 17 else "└─") + "─" * (width - 1) + "┘")

    def assert_record_shown(self, screen, entry, width):
        self.assertEqual(screen.text(2, 8, 7 + width), entry.text.ljust(width))
        for i, line in enumerate(entry.shown()[:20]):
            self.assertEqual(screen.text(3 + i, 2, 79).rstrip(), line[:78], i)

    def test_menus_and_last_records_of_every_kind(self):
        cases = [
            (1, b"\n", "utf-8"),
            (17, b"\r\n", "cp437"),
            (18, b"\n", "utf-8"),
            (18, b"\r", "utf-8"),
            (5000, b"\n", "utf-8"),
            (100000, b"\r\n", "cp437"),
        ]
        for records, line_end, encoding in cases:
            with self.subTest(records=records, line_end=line_end, encoding=encoding):
                data, entries = own_catalogues.make(records, line_end, encoding)
                path = self.write("catalogue %d.txt" % records, data)
                width = max(len(e.text) for e in entries)
                s = self.session(path)
                self.assert_first_page(self.open_author_menu(s), entries)
                s.send("C-NPage")
                s.wait_until(lambda sc: sc.cell(8, 3 + min(17, records)).style() ==
                             expected_style(0x3E), what="the last entry highlighted")
                s.send("Enter")
                screen = s.wait_until(lambda sc: sc.text(25).startswith(VIEWER_HELP),
                                      what="the viewer")
                self.assert_record_shown(screen, entries[-1], width)
                with open(os.path.join(self.work, "$tmp.txt"), "rb") as f:
                    selection = f.read()
                self.assertEqual(without_escapes(selection),
                                 b"".join(line + b"\r\n" for line in entries[-1].selection()) +
                                 without_escapes(END_OF_RECORD))
                self.assertNotIn("$tmp.txt", os.listdir(self.shelf))
                s.send_escape()
                s.send_escape()
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])
                s.close()

    def test_paging_typing_and_saving_in_the_author_menu(self):
        data, entries = own_catalogues.make(5000, b"\n", "utf-8")
        width = max(len(e.text) for e in entries)
        s = self.session(self.write("mine.txt", data))
        self.open_author_menu(s)
        s.send("NPage")
        screen = s.wait_until(lambda sc: sc.text(4, 8, 7 + width) == entries[17].text.ljust(width),
                              what="entry 18 on the top row")
        self.assertEqual(screen.cell(8, 4).style(), expected_style(0x3E))
        # Typing "stan" goes to the next Stanisław after entry 18.
        target = next(i for i in range(18, len(entries)) if entries[i].text.startswith(" Stanis"))
        s.send_text("stan")
        screen = s.wait_until(lambda sc: any(sc.text(r, 8, 7 + width) == entries[target].text.ljust(width)
                                             and sc.cell(8, r).style() == expected_style(0x3E)
                                             for r in range(4, 21)),
                              what="the Stanisław entry highlighted")
        s.send("Enter")
        screen = s.wait_until(lambda sc: sc.text(25).startswith(VIEWER_HELP), what="the viewer")
        self.assert_record_shown(screen, entries[target], width)
        self.assertIn("Stanisław", screen.text(2))

        s.send_escape()
        s.wait_for_text("Esc - quit to WIN95")
        s.send("Down", "Down", "Enter")
        s.wait_until(lambda sc: sc.text(9, 15, 26) == "*.TXT       ", what="the save field")
        s.send_text("KEPT.TXT")
        s.send(*["DC"] * 5)
        s.wait_until(lambda sc: sc.text(9, 15, 26).rstrip() == "KEPT.TXT", what="the typed name")
        s.send("Enter")
        s.wait_for_text("Save last select ")
        with open(os.path.join(self.work, "KEPT.TXT"), "rb") as f:
            kept = f.read()
        self.assertFalse(os.path.exists(os.path.join(self.work, "$tmp.txt")))
        self.assertTrue(kept.endswith(END_OF_RECORD))
        self.assertNotIn(b"\n", kept.replace(b"\r\n", b""))  # CR LF only
        self.assertEqual(without_escapes(kept),
                         b"".join(line + b"\r\n" for line in entries[target].selection()) +
                         without_escapes(END_OF_RECORD))
        self.assertIn("Stanisław".encode(), kept)
        s.send_escape()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_file_that_cannot_be_browsed_is_refused_before_the_terminal(self):
        data, _ = own_catalogues.make(3)
        no_marker = data.replace(own_catalogues.MARKER.encode(), b"---")
        fifo = os.path.join(self.shelf, "fifo")
        os.mkfifo(fifo)
        cases = [
            ("not a catalogue", self.write("notes.txt", b"Shopping\nmilk\neggs\n"),
             "notes.txt line 3: the record that begins here has no end marker"),
            ("no end marker", self.write("cut.txt", no_marker),
             "cut.txt line 3: the record that begins here has no end marker"),
            ("a folder", self.shelf, "' is a folder, not a catalogue file"),
            ("a missing file", os.path.join(self.shelf, "none.txt"),
             "none.txt' cannot be read: No such file or directory"),
            ("a FIFO", fifo, "fifo' is not a regular file"),
        ]
        for what, path, message in cases:
            with self.subTest(what):
                # Without a terminal at all: a program that needed one would end with 126.
                done = subprocess.run([program("tomeloom"), "-c", path], capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=20)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr.decode())
                self.assertEqual(done.stdout, b"")
                # In a terminal: the message, and not one byte of screen control.
                s = Session([program("tomeloom"), "--catalogue", path], cwd=self.work, record=True)
                self.addCleanup(s.close)
                self.assertEqual(s.wait_exit(), 1)
                output = s.recorded_output()
                self.assertIn(message.encode(), output)
                self.assertNotIn(b"\x1b", output)
                self.assertEqual(s.terminal_restored(), [])
                s.close()
        self.assertEqual(os.listdir(self.work), [])

    def test_a_change_while_it_is_browsed_is_indexed_again(self):
        data, entries = own_catalogues.make(30)
        path = self.write("mine.txt", data)
        width = max(len(e.text) for e in entries)
        s = self.session(path)
        self.open_author_menu(s)
        # The first record's first book line grows: every later record moves on.
        first_book = entries[0].lines[1].encode()
        with open(path, "wb") as f:
            f.write(data.replace(first_book, first_book + b" and a longer title", 1))
        s.send("Down", "Down", "Enter")
        screen = s.wait_until(lambda sc: sc.text(25).startswith(VIEWER_HELP), what="the viewer")
        self.assert_record_shown(screen, entries[2], width)
        # Now it cannot be browsed: the program ends as a start on it would.
        with open(path, "wb") as f:
            f.write(data.replace(own_catalogues.MARKER.encode(), b"---"))
        s.send_escape()
        s.wait_for_text("Esc - quit to WIN95")
        s.send("Enter")
        self.assertEqual(s.wait_exit(), 1)
        self.assertEqual(s.terminal_restored(), [])
        told = s.output_lines()
        self.assertIn("mine.txt line 3: the record that begins here has no end marker", "\n".join(told))
        self.assertEqual(told[-1], "tomeloom: %s changed while it was browsed and now has 1 error(s), "
                                   "so it cannot be browsed" % path)

    def test_a_fifo_or_a_device_put_in_its_place(self):
        for what in ("a FIFO", "a link to /dev/zero"):
            with self.subTest(what):
                data, _ = own_catalogues.make(5)
                path = self.write("mine.txt", data)
                s = self.session(path)
                self.open_author_menu(s)
                os.remove(path)
                if what == "a FIFO":
                    os.mkfifo(path)
                else:
                    os.symlink("/dev/zero", path)
                s.send("Enter")  # the pick opens it again: at once, as a file missing
                self.assertEqual(s.wait_exit(), 5)
                self.assertEqual(s.terminal_restored(), [])
                self.assertRegex(s.output_lines()[-1], r"^Runtime error 005 at 0001:[0-9A-F]{4}\.$")
                s.close()
                os.remove(path)

    def test_check_tells_warnings_and_a_summary(self):
        data, _ = own_catalogues.make(17, b"\r\n", "utf-8")
        long_name = "Edwin Kestrel Gristho & Lucian Sorrel Crastley - joint works"
        data = data.replace("Jürgen Flémax2 ".encode(), long_name.encode() + b" ", 1)
        path = self.write("mine.txt", data)
        done = subprocess.run([program("tomeloom"), "--check", "--catalogue", path],
                              capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(), path + ": 17 records in UTF-8; 0 error(s), 1 warning(s)\n")
        self.assertIn("is cut to 38", done.stderr.decode())
        index = subprocess.run([program("tomeloom-index"), path], capture_output=True, timeout=20)
        self.assertEqual(index.returncode, 0)
        self.assertEqual(index.stderr, done.stderr)  # the same messages as tomeloom-index
        self.assertEqual(len(index.stdout.splitlines()), 17)
        for args, message in [(["--catalogue"], "--catalogue wants a FILE"),
                              (["--check"], "--check goes with --catalogue FILE"),
                              (["-c", path, "-c", path], "one --catalogue only"),
                              (["-c", path, "--header", "x"], "--header wants a number")]:
            with self.subTest(args=args):
                done = subprocess.run([program("tomeloom")] + args, capture_output=True, timeout=20)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())

    def test_check_says_when_its_summary_cannot_be_written(self):
        # Exit code 1 would say the file has errors: a lost summary has a code of its own.
        data, _ = own_catalogues.make(17, b"\r\n", "utf-8")
        path = self.write("mine.txt", data)
        for redirect, why in ((">/dev/full", "No space left on device"), (">&-", "Bad file descriptor")):
            with self.subTest(redirect=redirect):
                done = subprocess.run(["sh", "-c", 'exec "$0" "$@" ' + redirect, program("tomeloom"), "--check",
                                       "-c", path], capture_output=True, timeout=20)
                self.assertEqual(done.returncode, 74, done.stderr)
                self.assertEqual(done.stderr.decode(), "tomeloom: the summary of the check of '%s' cannot be "
                                 "written to standard output: %s\n" % (path, why))


if __name__ == "__main__":
    unittest.main()
