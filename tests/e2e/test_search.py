"""tomeloom-view's search and less's keys in a real terminal: forward, backward,
n and N, a text not found, smart case and the marks in reverse colours on a
file larger than the viewer's window; regular expressions, a bad one's
message and the prompt's recall of earlier texts; a search through a huge
file stopped by Esc and by Ctrl+C while it shows its progress."""

import os
import unittest

from tmux_harness import Session, expected_style, program, view_help_row, work_folder

LINES = 40000
WORDS = {5000: "needle", 15000: "Needle", 25000: "NEEDLE and needle", 35000: "Needle"}
FAR_LINE = 30000  # its word lies past the window's right edge


def line(number):
    text = "L%07d %s" % (number, "abcdefghij" * 3)
    if number in WORDS:
        text += " " + WORDS[number]
    if number == FAR_LINE:
        text += " " + "-" * 100 + " faraway"
    return text


def top_line(screen):
    """The number of the line on the page's first row, when the page is not shifted."""
    text = screen.text(2, 2, 9)
    return int(text[1:]) if text.startswith("L") and text[1:].isdigit() else None


def marked(screen, row):
    """The text of the cells of a page row that show in reverse colours."""
    return "".join(screen.cell(c, row).char for c in range(2, 80)
                   if screen.cell(c, row).style() in (expected_style(0x61), expected_style(0x41)))


class SearchALargeFile(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "big.txt"), "w", newline="") as f:
            for n in range(1, LINES + 1):
                f.write(line(n) + "\r\n")
        self.assertGreater(os.path.getsize(os.path.join(self.folder, "big.txt")), 30000)
        self.session = self.enterContext(Session([program("tomeloom-view"), "big.txt"], cwd=self.folder))
        self.session.wait_for_text("L0000021")
        self.session.settle()

    def search(self, text):
        self.session.send_text(text)
        self.session.wait_until(lambda s: s.text(25).startswith(text), what="the prompt " + text)
        self.session.send("Enter")

    def expect_top(self, number):
        screen = self.session.wait_until(lambda s: top_line(s) == number, what="line %d on top" % number)
        screen = self.session.settle()
        for row in range(2, 24):
            self.assertEqual(screen.text(row, 2, 79), line(number + row - 2)[:78].ljust(78), "row %d" % row)
        self.assertEqual(screen.text(25), view_help_row())
        return screen

    def test_forward_backward_and_again(self):
        s = self.session
        self.search("/needle")  # no capital: any case
        screen = self.expect_top(5000)
        self.assertEqual(marked(screen, 2), "needle")
        self.assertEqual(screen.cell(42, 2).style(), expected_style(0x61))  # fore- and background swapped
        self.assertEqual(screen.cell(41, 2).style(), expected_style(0x1E))
        s.send_text("n")
        self.assertEqual(marked(self.expect_top(15000), 2), "Needle")
        s.send_text("n")
        self.assertEqual(marked(self.expect_top(25000), 2), "NEEDLEneedle")  # every match on the row
        s.send_text("N")
        self.expect_top(15000)

        self.search("?needle")  # a new text backward from the page's last line, as in less
        self.expect_top(15000)
        s.send_text("n")
        self.expect_top(5000)
        s.send_text("N")  # the other way: forward
        self.expect_top(15000)
        s.send_text("G")
        self.expect_top(LINES - 21)
        s.send_text("n")  # the way of the last search: backward
        self.expect_top(35000)

    def test_a_capital_matches_exactly(self):
        s = self.session
        self.search("/Needle")
        self.assertEqual(marked(self.expect_top(15000), 2), "Needle")
        s.send_text("n")
        self.expect_top(35000)
        s.send_text("n")
        screen = s.wait_for_text("Not found")
        self.assertEqual(screen.text(25), " Not found".ljust(80))
        self.expect_top_unchanged(screen, 35000)
        s.send_text("j")  # the message goes with the next key
        self.expect_top(35001)

    def expect_top_unchanged(self, screen, number):
        self.assertEqual(top_line(screen), number)
        self.assertEqual(screen.text(3, 2, 79), line(number + 1)[:78].ljust(78))

    def test_not_found_leaves_the_page(self):
        s = self.session
        s.send("NPage")
        before = self.expect_top(23)
        self.search("/zebra")
        screen = s.wait_for_text("Not found")
        for row in range(2, 25):
            self.assertEqual(screen.text(row), before.text(row), "row %d" % row)
        s.send_escape()  # takes the message away and quits
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_a_match_past_the_right_edge_is_brought_into_view(self):
        s = self.session
        self.search("/faraway")
        text = line(FAR_LINE)
        at = text.index("faraway")
        offset = at - at % 39  # in steps of half the window, as Ctrl+Right goes
        screen = s.wait_until(lambda sc: sc.text(2, 2, 79) == text[offset:offset + 78].ljust(78),
                              what="the line shifted to show the match")
        self.assertEqual(marked(screen, 2), "faraway")
        s.send("Home")
        self.expect_top(FAR_LINE)

    def test_the_prompt_edits_and_esc_leaves_it(self):
        s = self.session
        s.send_text("/nedle")
        s.wait_until(lambda sc: sc.text(25).startswith("/nedle"), what="the prompt")
        self.assertEqual(s.cursor(), (True, 7, 25))
        s.send("Left", "Left", "Left", "Left")
        s.send_text("e")
        s.wait_until(lambda sc: sc.text(25).startswith("/needle"), what="the letter put in")
        s.send("End", "BSpace")
        s.wait_until(lambda sc: sc.text(25).startswith("/needl "), what="the last letter gone")
        s.send_escape()
        self.expect_top(1)
        self.assertEqual(s.cursor()[1:], (2, 24))
        s.send_text("n")  # nothing was searched: nothing to repeat
        self.expect_top(1)

    def test_less_keys(self):
        s = self.session
        for key, top in (("j", 2), ("Space", 24), ("b", 2), ("k", 1), ("G", LINES - 21), ("g", 1)):
            with self.subTest(key=key):
                s.send(key)
                self.expect_top(top)
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])


REGEX_LINES = 30000
REGEX_WORDS = {10000: "NEEDLE_START", 20000: "NEEDLE_MIDDLE", 29900: "NEEDLE_END here", 29950: "needle_end"}


def regex_line(number):
    text = "L%07d %s" % (number, "abcdefghij" * 3)
    return text + " " + REGEX_WORDS[number] if number in REGEX_WORDS else text


class SearchForARegularExpression(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "big.txt"), "w", newline="") as f:
            for n in range(1, REGEX_LINES + 1):
                f.write(regex_line(n) + "\n")
        self.session = self.enterContext(Session([program("tomeloom-view"), "big.txt"], cwd=self.folder))
        self.session.wait_for_text("L0000021")
        self.session.settle()

    def prompt(self, text):
        self.session.send_text(text)
        self.session.wait_until(lambda s: s.text(25).startswith(text), what="the prompt " + text)

    def expect_top(self, number):
        screen = self.session.wait_until(lambda s: top_line(s) == number, what="line %d on top" % number)
        screen = self.session.settle()
        for row in range(2, 24):
            self.assertEqual(screen.text(row, 2, 79), regex_line(number + row - 2)[:78].ljust(78), "row %d" % row)
        self.assertEqual(screen.text(25), view_help_row())
        return screen

    def test_found_both_ways_and_marked(self):
        s = self.session
        self.prompt("/NEEDLE_(END|MIDDLE)")
        s.send("Enter")
        self.assertEqual(marked(self.expect_top(20000), 2), "NEEDLE_MIDDLE")
        s.send_text("n")  # a capital: exact, so needle_end is not one
        self.assertEqual(marked(self.expect_top(29900), 2), "NEEDLE_END")
        self.prompt("?NEEDLE_(END|MIDDLE)")  # from the page's last line: its first is one
        s.send("Enter")
        self.expect_top(29900)
        s.send_text("n")
        self.expect_top(20000)
        self.prompt("/needle_(end|start)$")  # no capital: any case; $ at the line's end
        s.send("Enter")
        self.expect_top(29950)
        s.send_text("N")
        self.assertEqual(marked(self.expect_top(10000), 2), "NEEDLE_START")

    def test_a_bad_expression_says_why_and_keeps_the_last_search(self):
        s = self.session
        self.prompt("/NEEDLE_(END|MIDDLE)")
        s.send("Enter")
        before = self.expect_top(20000)
        self.prompt("/NEEDLE_(END")
        s.send("Enter")
        screen = s.wait_for_text("Bad pattern")
        self.assertEqual(screen.text(25), " Bad pattern: missing closing parenthesis (at character 12)".ljust(80))
        self.assertEqual(screen.lines()[:24], before.lines()[:24])
        s.send_text("n")  # the message goes, and n is the last good search's
        self.assertEqual(marked(self.expect_top(29900), 2), "NEEDLE_END")

    def test_up_and_down_recall_earlier_texts(self):
        s = self.session
        for text in ("/NEEDLE_S", "/NEEDLE_(END|MIDDLE)", "/zebra["):
            self.prompt(text)
            s.send("Enter")
        s.wait_for_text("Bad pattern")
        self.prompt("?xy")
        s.send("Up")
        s.wait_until(lambda sc: sc.text(25) == "?zebra[".ljust(80), what="the last text")
        s.send("Up", "Up")
        s.wait_until(lambda sc: sc.text(25) == "?NEEDLE_S".ljust(80), what="the first text")
        self.assertEqual(s.cursor(), (True, 10, 25))  # at its end
        s.send("Up")  # no further
        s.send("Down", "Down", "Down")
        s.wait_until(lambda sc: sc.text(25) == "?xy".ljust(80), what="the text being typed")
        s.send("Up", "Up", "Up", "Up", "Enter")  # backward from line 20000
        self.assertEqual(marked(self.expect_top(10000), 2), "NEEDLE_S")


def wheel_down():
    """A wheel notch as an xterm reports it in SGR form."""
    return " ".join("%02x" % b for b in b"\x1b[<65;10;10M")


class StopALongSearch(unittest.TestCase):
    """A file of 40 GiB, all but its first lines a hole, so that it takes no
    room on the disk and a search through it runs long enough (a minute or
    more) to be stopped."""

    SIZE = 40 << 30

    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        path = os.path.join(self.folder, "huge.txt")
        with open(path, "wb") as f:
            for n in range(1, 101):
                f.write(b"line %d\r\n" % n)
            f.truncate(self.SIZE)
        if os.stat(path).st_blocks * 512 > 1 << 20:
            self.skipTest("the file system here keeps no holes")

    def start_search(self, s, rows=25, text="notthere"):
        s.send_text("/" + text)
        s.send("Enter")
        screen = s.wait_until(lambda sc: sc.text(rows).startswith(" Searching... ") and "%" in sc.text(rows),
                              what="the search's progress")
        percent = int(screen.text(rows).split("...")[1].split("%")[0])
        self.assertLess(percent, 100)

    def stop_with(self, *keys, text="notthere"):
        """keys typed during the search, the stop among them: the search stops,
        and no key typed during it acts on the page."""
        with Session([program("tomeloom-view"), "huge.txt"], cwd=self.folder) as s:
            s.wait_for_text("line 21")
            before = s.settle()
            self.start_search(s, text=text)
            for key in keys:
                if key == "wheel":
                    s.send_hex(wheel_down())
                else:
                    s.send(key)
            screen = s.wait_until(lambda sc: sc.text(25) == view_help_row(), what="the help line back")
            self.assertEqual(screen.lines()[:24], before.lines()[:24])
            self.assertEqual(s.settle().lines()[:24], before.lines()[:24])
            s.send_text("j")  # the viewer goes on
            s.wait_for_text("line 22")
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)  # Ctrl+C stopped the search, not the program
            self.assertEqual(s.terminal_restored(), [])

    def test_esc_stops_it(self):
        self.stop_with("Escape")

    def test_ctrl_c_stops_it(self):
        self.stop_with("C-c")

    def test_esc_behind_other_keys_stops_it(self):
        self.stop_with("j", "NPage", "Escape")

    def test_ctrl_c_behind_wheel_notches_stops_it(self):
        self.stop_with("wheel", "wheel", "C-c")

    def test_esc_and_ctrl_c_stop_a_regular_expression(self):
        self.stop_with("j", "Escape", text="not(the|a)re")
        self.stop_with("C-c", text="not(the|a)re")

    def test_a_new_size_is_laid_out_while_it_runs(self):
        with Session([program("tomeloom-view"), "huge.txt"], cwd=self.folder) as s:
            s.wait_for_text("line 21")
            self.start_search(s)
            s.resize(100, 30)
            # The frame at the new size, its bottom row showing the progress.
            screen = s.wait_until(lambda sc: sc.text(30).startswith(" Searching... ") and sc.text(28, 1, 1) == "║"
                                  and sc.text(28, 100, 100) == "║", what="the new size during the search")
            self.assertEqual(screen.text(2, 2, 9), "line 1  ")
            s.send_escape()
            screen = s.wait_until(lambda sc: sc.text(30).startswith(" Down/Up"), what="the help line back")
            self.assertEqual(screen.text(28, 2, 9), "line 27 ")
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.terminal_restored(), [])


if __name__ == "__main__":
    unittest.main()
