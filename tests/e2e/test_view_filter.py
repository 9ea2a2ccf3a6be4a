"""tomeloom-view's filter in a real terminal: &TEXT shows the lines that hold
it, &!TEXT those that do not, & alone every line again; on a file larger
than the viewer's window and on git's coloured log in a repository made
here; a filter's scan through a huge file stopped by Esc."""

import os
import subprocess
import unittest

from tmux_harness import Session, program, view_help_row, work_folder

LINES = 40000
WORDS = {5000: "needle", 15000: "Needle", 25000: "NEEDLE", 39990: "needle"}


def line(number):
    text = "L%07d %s" % (number, "abcdefghij" * 3)
    return text + " " + WORDS[number] if number in WORDS else text


def rows(screen, first=2, last=23):
    return [screen.text(row, 2, 79).rstrip() for row in range(first, last + 1)]


class FilterAFile(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        with open(os.path.join(self.folder, "big.txt"), "w", newline="") as f:
            for n in range(1, LINES + 1):
                f.write(line(n) + "\r\n")
        self.session = self.enterContext(Session([program("tomeloom-view"), "big.txt"], cwd=self.folder))
        self.session.wait_for_text("L0000021")
        self.session.settle()

    def filter(self, text):
        self.session.send_text(text)
        self.session.wait_until(lambda s: s.text(25).startswith(text), what="the prompt " + text)
        self.session.send("Enter")

    def test_only_the_lines_that_match(self):
        s = self.session
        self.filter("&needle")
        want = [line(n) for n in sorted(WORDS)] + [""] * 18
        screen = s.wait_until(lambda sc: rows(sc) == want, what="the four lines that hold needle")
        self.assertEqual(screen.text(25), view_help_row())
        marker = screen.text(24).index("░")
        self.assertLess(marker, 15)  # the bar tells the real place of the first line, 5000 of 40000
        s.send_text("G")  # the page reaches the end already: it stays
        self.assertEqual(rows(s.settle()), want)
        s.send_text("/Needle")
        s.send("Enter")  # the search goes through the lines shown
        s.wait_until(lambda sc: rows(sc)[0] == line(15000), what="the match on top")
        self.filter("&")  # every line again, from the first line of the page
        s.wait_until(lambda sc: rows(sc) == [line(n) for n in range(15000, 15022)], what="every line")

    def test_the_lines_that_do_not_match(self):
        s = self.session
        self.filter("&!L000")  # lines from 10000 on
        s.wait_until(lambda sc: rows(sc) == [line(n) for n in range(10000, 10022)], what="lines from 10000")
        s.send("Down")
        s.wait_until(lambda sc: rows(sc)[0] == line(10001), what="a line on")
        s.send("Up", "Up")  # no shown line above the first
        screen = s.wait_until(lambda sc: rows(sc)[0] == line(10000), what="back at the first")
        self.assertEqual(s.settle().lines(), screen.lines())
        s.send_text("G")
        s.wait_until(lambda sc: rows(sc) == [line(n) for n in range(LINES - 21, LINES + 1)], what="the end")
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_filter_that_shows_nothing_says_so(self):
        s = self.session
        self.filter("&zebra")
        screen = s.wait_for_text("Nothing matches")
        self.assertEqual(rows(screen), [""] * 22)
        s.send("Down")  # the filter stays: nothing to move through
        screen = s.wait_until(lambda sc: sc.text(25) == view_help_row(), what="the message gone")
        self.assertEqual(rows(screen), [""] * 22)
        self.filter("&")
        s.wait_until(lambda sc: rows(sc) == [line(n) for n in range(1, 23)], what="every line")


class FilterGitsColouredLog(unittest.TestCase):
    def test_commit_lines_of_git_log(self):
        folder = self.enterContext(work_folder(with_catalogue=False))
        env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=folder, GIT_AUTHOR_NAME="Ann",
                   GIT_AUTHOR_EMAIL="ann@example.org", GIT_COMMITTER_NAME="Ann",
                   GIT_COMMITTER_EMAIL="ann@example.org")
        repo = os.path.join(folder, "repo")
        subprocess.run(["git", "init", "-q", repo], env=env, check=True, capture_output=True)
        for n in range(1, 13):
            with open(os.path.join(repo, "notes.txt"), "a") as f:
                f.write("note %d\n" % n)
            for command in (["git", "add", "notes.txt"], ["git", "commit", "-q", "-m", "Note %d" % n]):
                subprocess.run(command, cwd=repo, env=env, check=True, capture_output=True)
        hashes = subprocess.run(["git", "log", "--format=%H"], cwd=repo, env=env, check=True,
                                capture_output=True, text=True).stdout.split()
        s = self.enterContext(Session(["sh", "-c", "git log -p --color=always"], cwd=repo,
                                      env={"GIT_PAGER": program("tomeloom-view") + " --frame", "HOME": folder,
                                           "GIT_CONFIG_NOSYSTEM": "1", "LESS": None}))
        s.wait_for_text("Note 12")
        s.send_text("&^commit")  # an expression sees the shown text, not git's escapes
        s.send("Enter")
        want = ["commit " + h for h in hashes]
        screen = s.wait_until(lambda sc: all(r.startswith(w) for r, w in zip(rows(sc), want)) and rows(sc)[12] == "",
                              what="the commit lines")
        column, row = screen.find("commit ")
        self.assertEqual(screen.cell(column, row).fg, 3)  # in git's yellow still
        s.send_text("&!^(commit|Author|Date|diff|index|new|---|\\+\\+\\+|@@| |$)")
        s.send("Enter")
        s.wait_until(lambda sc: rows(sc)[:12] == ["+note %d" % n for n in range(12, 0, -1)], what="the added lines")
        s.send_text("&33m")
        s.send("Enter")
        s.wait_for_text("Nothing matches")
        s.send_text("&")
        s.send("Enter")
        # Every line again, the page's first line kept: the last one shown.
        s.wait_until(lambda sc: rows(sc)[0] == "+note 12" and rows(sc)[2].startswith(want[1]), what="every line again")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


class StopALongFilterScan(unittest.TestCase):
    SIZE = 40 << 30

    def test_esc_stops_it_and_the_page_stays(self):
        folder = self.enterContext(work_folder(with_catalogue=False))
        path = os.path.join(folder, "huge.txt")
        with open(path, "wb") as f:
            for n in range(1, 101):
                f.write(b"line %d\r\n" % n)
            f.truncate(self.SIZE)
        if os.stat(path).st_blocks * 512 > 1 << 20:
            self.skipTest("the file system here keeps no holes")
        with Session([program("tomeloom-view"), "huge.txt"], cwd=folder) as s:
            s.wait_for_text("line 21")
            before = s.settle()
            s.send_text("&notthere")
            s.send("Enter")
            s.wait_until(lambda sc: sc.text(25).startswith(" Searching... "), what="the scan's progress")
            s.send("Escape")
            screen = s.wait_until(lambda sc: sc.text(25) == view_help_row(), what="the help line back")
            self.assertEqual(screen.lines()[:24], before.lines()[:24])
            s.send_text("j")  # no filter: every line
            s.wait_for_text("line 22")
            # A filter that shows the first lines: moving past them scans on, and Ctrl+C stops that.
            s.send_text("&line")
            s.send("Enter")
            s.wait_until(lambda sc: sc.text(2, 2, 8) == "line 2 ", what="the filtered page")
            s.send_text("G")
            s.wait_until(lambda sc: sc.text(25).startswith(" Searching... "), what="the scan back from the end")
            s.send("C-c")
            s.wait_until(lambda sc: sc.text(25) == view_help_row(), what="the help line back")
            self.assertEqual(s.settle().text(2, 2, 8), "line 2 ")
            s.send_text("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.terminal_restored(), [])


if __name__ == "__main__":
    unittest.main()
