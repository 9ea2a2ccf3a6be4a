"""tomeloom-view in a real terminal: a file of some megabytes paged through, moved
sideways and left with Esc; the messages for what it cannot show; and a record
shown by tomeloom itself."""

import os
import subprocess
import unittest

from tmux_harness import Session, expected_style, program, source_dir, view_help_row, work_folder

HELP_LINE = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return"
LINES = 40000
FILLER = "abcdefghij" * 12


def line(number):
    return "L%07d %s" % (number, FILLER)  # 129 characters


def first_page_top(screen):
    """The number of the line on the page's first row."""
    text = screen.text(2, 2, 9)
    return int(text[1:]) if text.startswith("L") else None


def bar_marker(screen):
    """The column of the position bar's marker on row 24, or None."""
    for column in range(2, 80):
        if screen.cell(column, 24).char == "░":
            return column
    return None


class ViewLargeFile(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        self.path = os.path.join(self.folder, "big.txt")
        with open(self.path, "w", newline="") as f:
            for n in range(1, LINES + 1):
                f.write(line(n) + "\r\n")
        self.size = os.path.getsize(self.path)
        self.assertGreater(self.size, 5_000_000)

    def expect_page(self, screen, top, offset=0):
        for row in range(2, 24):
            self.assertEqual(screen.text(row, 2, 79), line(top + row - 2)[offset:offset + 78].ljust(78),
                             "row %d" % row)

    def wait_top(self, session, top):
        return session.wait_until(lambda s: first_page_top(s) == top, what="line %d at the top" % top)

    def test_pages_through_and_exits_cleanly(self):
        with Session([program("tomeloom-view"), "big.txt"], cwd=self.folder) as s:
            screen = s.wait_for_text("L0000022")
            screen = s.settle()
            # The frame, its title, the page, the bar and the help line.
            self.assertEqual(screen.text(1, 1, 7), "╔══════")
            self.assertEqual(screen.text(1, 8, 45), "big.txt".ljust(38))
            self.assertEqual(screen.cell(8, 1).style(), expected_style(0x1C))
            self.assertEqual(screen.text(1, 46, 80), "═" * 34 + "╗")
            self.assertEqual(screen.cell(1, 12).char + screen.cell(80, 12).char, "║║")
            self.assertEqual(screen.cell(1, 12).style(), expected_style(0x1F))
            self.expect_page(screen, 1)
            self.assertEqual(screen.cell(2, 2).style(), expected_style(0x1E))
            self.assertEqual(screen.text(24), "╚░" + "▓" * 77 + "╝")
            self.assertEqual(screen.cell(40, 24).style(), expected_style(0x70))
            self.assertEqual(screen.text(25), view_help_row())
            self.assertEqual(screen.cell(70, 25).style(), expected_style(0x70))

            s.send("Down")
            self.expect_page(self.wait_top(s, 2), 2)
            s.send("NPage")
            self.expect_page(self.wait_top(s, 24), 24)
            s.send("Up")
            self.expect_page(self.wait_top(s, 23), 23)

            # The last full page, the marker at the bar's end.
            s.send("C-NPage")
            screen = self.wait_top(s, LINES - 21)
            self.expect_page(screen, LINES - 21)
            offset = (LINES - 22) * (len(line(1)) + 2)
            self.assertEqual(bar_marker(screen), 2 + min(77, offset * 78 // self.size))
            s.send("Down", "NPage")  # at the end: nothing moves
            self.expect_page(s.settle(), LINES - 21)
            s.send("Up")
            self.expect_page(self.wait_top(s, LINES - 22), LINES - 22)

            s.send("C-PPage")
            screen = self.wait_top(s, 1)
            self.expect_page(screen, 1)
            self.assertEqual(bar_marker(screen), 2)

            # Sideways: half the window at a time, and back.
            s.send("C-Right")
            screen = s.wait_until(lambda sc: sc.text(2, 2, 4) == line(1)[39:42], what="the page shifted by 39")
            self.expect_page(screen, 1, 39)
            s.send("C-Right")
            self.expect_page(s.wait_until(lambda sc: sc.text(2, 2, 4) == line(1)[78:81], what="shifted by 78"),
                             1, 78)
            s.send("C-Left")
            self.expect_page(s.wait_until(lambda sc: sc.text(2, 2, 4) == line(1)[39:42], what="back to 39"), 1, 39)
            s.send("Home")
            self.expect_page(s.wait_until(lambda sc: sc.text(2, 2, 9) == "L0000001", what="back to 0"), 1)

            s.send_escape()
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.terminal_restored(), [])

    def test_keys_as_other_terminals_send_them(self):
        with Session([program("tomeloom-view"), "big.txt"], cwd=self.folder) as s:
            s.wait_for_text("L0000021")
            s.settle()
            s.send_hex("1b 5b 36 3b 35 7e")  # Ctrl+PgDn, xterm style
            self.wait_top(s, LINES - 21)
            s.send_hex("1b 5b 35 3b 35 7e")  # Ctrl+PgUp
            self.wait_top(s, 1)
            s.send_hex("1b 4f 42")  # Down in keypad mode
            self.wait_top(s, 2)
            s.send_escape()
            self.assertEqual(s.wait_exit(), 0)


    def test_ctrl_c_in_the_viewer_does_nothing(self):
        # As in a pager: Esc and q afterwards end it with 0.
        for way_out in ("Escape", "q"):
            with self.subTest(way_out=way_out), Session([program("tomeloom-view"), "big.txt"], cwd=self.folder) as s:
                s.wait_for_text("L0000021")
                s.settle()
                s.send("C-c", "Down", "C-c")
                self.wait_top(s, 2)
                s.send(way_out)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])
                self.assertNotIn("^C", s.output_lines())


class ViewChangingFile(unittest.TestCase):
    def test_a_growing_log_is_followed_and_a_cut_never_shown(self):
        def write(count):
            with open(path, "wb") as f:
                f.write(b"".join(b"entry %d\r\n" % n for n in range(1, count + 1)))

        def page(screen):
            return [screen.text(row, 2, 79).rstrip() for row in range(2, 24)]

        with work_folder(with_catalogue=False) as folder:
            path = os.path.join(folder, "log.txt")
            write(30)
            with Session([program("tomeloom-view"), "log.txt"], cwd=folder) as s:
                s.wait_for_text("entry 21")
                s.settle()
                write(60)
                s.send("C-NPage")
                screen = s.wait_for_text("entry 60")
                self.assertEqual(page(screen), ["entry %d" % n for n in range(39, 61)])
                write(5)
                s.send("C-NPage")
                screen = s.wait_until(lambda sc: sc.text(8, 2, 79).strip() == "", what="the cut file")
                self.assertEqual(page(screen), ["entry %d" % n for n in range(1, 6)] + [""] * 17)
                s.send_escape()
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.terminal_restored(), [])


class ViewMessages(unittest.TestCase):
    def run_view(self, *args, cwd=None, stdin=None):
        return subprocess.run([program("tomeloom-view"), *args], capture_output=True, text=True, timeout=30,
                              cwd=cwd, stdin=stdin)

    def run_on_a_terminal(self, *args, cwd=None, stdin=None):
        """With a terminal on standard output, as a pager has; stdout is what reached it."""
        leader, follower = os.openpty()
        try:
            done = subprocess.run([program("tomeloom-view"), *args], stdout=follower, stderr=subprocess.PIPE,
                                  text=True, timeout=30, cwd=cwd, stdin=stdin)
            os.set_blocking(leader, False)
            try:
                done.stdout = os.read(leader, 4096).decode()
            except BlockingIOError:
                done.stdout = ""
        finally:
            os.close(follower)
            os.close(leader)
        return done

    def test_what_it_cannot_show_gets_one_line_and_an_exit_code(self):
        with work_folder(with_catalogue=False) as folder:
            os.mkdir(os.path.join(folder, "a folder"))
            os.mkfifo(os.path.join(folder, "a pipe"))
            cases = [
                (["missing.txt"], 1, "tomeloom-view: cannot open 'missing.txt': No such file or directory"),
                (["a folder"], 1, "tomeloom-view: cannot open 'a folder': Is a directory"),
                (["a pipe"], 1, "tomeloom-view: cannot open 'a pipe': not a regular file"),
                # Several, none of which opens: each is told.
                (["missing.txt", "a folder"], 1, "tomeloom-view: cannot open 'missing.txt': No such file or directory"
                 "\ntomeloom-view: cannot open 'a folder': Is a directory"),
                (["-", "two"], 2, "tomeloom-view: standard input (-) is shown alone, without a FILE"),
                (["--bogus"], 2, "tomeloom-view: unknown option '--bogus'"),
                (["<", "a folder"], 1, "tomeloom-view: cannot open standard input: Is a directory"),
                (["-", "<", "a folder"], 1, "tomeloom-view: cannot open standard input: Is a directory"),
            ]
            for args, code, first_line in cases:
                with self.subTest(args=args):
                    stdin = None
                    if "<" in args:
                        stdin = os.open(os.path.join(folder, args[-1]), os.O_RDONLY)
                        self.addCleanup(os.close, stdin)
                        args = args[:args.index("<")]
                    done = self.run_on_a_terminal(*args, cwd=folder, stdin=stdin)
                    self.assertEqual(done.returncode, code)
                    self.assertEqual(done.stderr.splitlines()[:first_line.count("\n") + 1], first_line.splitlines())
                    self.assertEqual(done.stdout, "")

    def test_help_names_the_keys(self):
        done = self.run_view("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith("usage: tomeloom-view FILE"))
        for key in ("j Down", "mouse wheel", "f Space PgDn", "b PgUp", "G > Ctrl+PgDn", "g < Ctrl+PgUp",
                    "Ctrl+Right", "Home End", "/ PATTERN", "? PATTERN", "n N", "q Q ZZ Esc", "Backspace and Del",
                    "h H", "m LETTER"):
            self.assertIn(key, done.stdout)

    def test_a_missing_file_leaves_the_terminal_alone(self):
        with work_folder(with_catalogue=False) as folder:
            with Session([program("tomeloom-view"), "missing.txt"], cwd=folder) as s:
                self.assertEqual(s.wait_exit(), 1)
                self.assertEqual(s.terminal_restored(), [])
                self.assertIn("tomeloom-view: cannot open 'missing.txt': No such file or directory",
                              s.output_lines())

    def test_a_name_beyond_ascii_is_shown_in_the_title(self):
        with work_folder(with_catalogue=False) as folder:
            name = "Ångström ☺ notes.txt"
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write("first\r\nsecond\n")
            with Session([program("tomeloom-view"), name], cwd=folder) as s:
                screen = s.wait_for_text("second")
                self.assertEqual(screen.text(1, 8, 45), name.ljust(38))
                self.assertEqual(screen.text(3, 2, 8), "second ")
                s.send_escape()
                self.assertEqual(s.wait_exit(), 0)


class ShowRecordInTheProgram(unittest.TestCase):
    def test_a_chosen_author_is_shown_in_the_frame_and_paged_to_its_end(self):
        with open(os.path.join(source_dir(), "data", "catalogue.tsv"), encoding="ascii") as f:
            first_entry = f.readline().split("\t")[0]
        with work_folder() as folder:
            with Session([program("tomeloom")], cwd=folder) as s:
                s.wait_for_text("Authors names")
                s.settle()
                s.send("Enter")
                s.wait_for_text(first_entry.strip())
                s.settle()
                s.send("Enter")
                screen = s.wait_for_text("Esc-return")
                screen = s.settle()
                self.assertEqual(screen.text(2, 1, 7), "╔══════")
                self.assertEqual(screen.text(2, 8, 7 + len(first_entry)), first_entry)
                self.assertEqual(screen.cell(8, 2).style(), expected_style(0x1C))
                self.assertEqual(screen.text(25), HELP_LINE.ljust(80))
                self.assertEqual(bar_marker(screen), 2)
                s.send("C-NPage")
                screen = s.wait_for_text("[End of record]")
                row = screen.find("[End of record]")[1]
                column = screen.find("[End of record]")[0]
                self.assertEqual(screen.cell(column, row).style(), expected_style(0x1C))
                s.send_escape()
                s.wait_for_text("Authors names")
                self.assertTrue(os.path.exists(os.path.join(folder, "$tmp.txt")))


if __name__ == "__main__":
    unittest.main()
