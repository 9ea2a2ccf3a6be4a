"""less's keys in tomeloom-view on a real terminal: counts before the moves,
g, G, % and marks on a numbered file (seq 1 1000), the help screen and back,
v running an editor of the test's own and the file read again after it,
v refused for standard input, and Q quitting with 0."""

import os
import stat
import subprocess
import unittest

from tmux_harness import Session, program, work_folder

LINES = 1000
PAGE = 22  # rows 2 to 23 of an 80 x 25 frame
LAST_PAGE_TOP = LINES - PAGE + 1

EDITOR = """#!/bin/sh
# Records its arguments and whether it has the terminal in its usual modes,
# then appends a line to the file it was given.
for word in "$@"; do printf '%s\\n' "$word"; done > "$0.args"
stty -a | grep -q -- ' icanon' && echo cooked > "$0.modes"
echo "appended by the editor" >> "$2"
"""


def top_line(screen):
    """The number on the page's first row, the frame's row 2."""
    text = screen.text(2, 2, 12).strip()
    return int(text) if text.isdigit() else None


class LessKeys(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        self.file = os.path.join(self.folder, "numbered.txt")
        with open(self.file, "w") as f:
            subprocess.run(["seq", "1", str(LINES)], stdout=f, check=True)

    def start(self, env=None):
        s = self.enterContext(Session([program("tomeloom-view"), "numbered.txt"], cwd=self.folder, env=env))
        s.wait_until(lambda screen: top_line(screen) == 1, what="line 1 on top")
        return s

    def expect_top(self, s, keys, top):
        s.send_text(keys)
        s.wait_until(lambda screen: top_line(screen) == top, what="line %d on top after %r" % (top, keys))

    def test_counts_moves_percent_and_marks(self):
        s = self.start()
        steps = [
            ("5j", 6), ("3f", 9), ("10 ", 19), ("12d", 31), ("d", 43), ("u", 31), ("2k", 29), ("y", 28),
            ("f", 28 + PAGE), ("b", 28), ("100g", 100), ("ma", 100), ("G", LAST_PAGE_TOP), ("g", 1),
            ("'a", 100), ("''", 1), ("''", 100), ("40G", 40), ("50%", 514), ("0%", 1), ("'$", LAST_PAGE_TOP),
            ("'^", 1), ("2000j", LAST_PAGE_TOP), ("500<", 500), ("5", 500),
        ]
        for keys, top in steps:
            with self.subTest(keys=keys):
                self.expect_top(s, keys, top)
        # The count 5 typed last is shown nowhere, and Esc forgets it.
        self.assertIsNone(s.capture().find("5j"))
        s.send("Escape")
        self.expect_top(s, "j", 501)
        s.send("C-d")
        s.wait_until(lambda screen: top_line(screen) == 513, what="Ctrl+D as d, with d's half page of 12")
        s.send("C-b")
        s.wait_until(lambda screen: top_line(screen) == 513 - PAGE, what="Ctrl+B a page back")
        top = 513 - PAGE
        # Each control key as the terminal sends it, IEXTEN's Ctrl+V too.
        for key, step in (("C-v", PAGE), ("C-f", PAGE), ("C-e", 1), ("C-n", 1), ("Enter", 1), ("C-j", 1),
                          ("C-y", -1), ("C-p", -1), ("C-k", -1), ("C-u", -12)):
            top += step
            s.send(key)
            s.wait_until(lambda screen: top_line(screen) == top, what="line %d on top after %s" % (top, key))
        s.send_text("Q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_resize_while_a_mark_is_asked_for_keeps_the_question(self):
        s = self.start()
        self.expect_top(s, "30j", 31)
        for keys, prompt in (("m", "mark: "), ("'", "goto mark: ")):
            with self.subTest(keys=keys):
                s.send_text(keys)
                s.wait_until(lambda screen: screen.text(25).startswith(prompt), what="the question %r" % prompt)
                s.resize(90, 30)
                s.wait_until(lambda screen: screen.height == 30 and screen.text(30).startswith(prompt),
                             what="the question on the new page")
                s.send_text("b")
                s.resize(80, 25)
                s.wait_until(lambda screen: screen.height == 25 and top_line(screen) == 31,
                             what="the page back at 80 x 25")
                s.wait_until(lambda screen: not screen.text(25).startswith(prompt), what="the question gone")
        # The letter given after the resize marked the page, and ' found it.
        self.expect_top(s, "G", LAST_PAGE_TOP)
        self.expect_top(s, "'b", 31)
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_h_shows_the_help_and_q_comes_back(self):
        s = self.start()
        self.expect_top(s, "30j", 31)
        s.send_text("h")
        screen = s.wait_for_text("The keys of tomeloom-view")
        self.assertEqual(screen.text(1)[7:25], "tomeloom-view help")  # the frame names what it shows
        for key in ("Ctrl+E", "Ctrl+D", "% p"):
            self.assertIsNotNone(screen.find(key), key)
        s.send_text("=")
        s.wait_until(lambda sc: sc.text(25).startswith("tomeloom-view help lines 1-"), what="= naming the help")
        s.send_text("G")
        screen = s.wait_for_text("tomeloom-view --help")
        for key in (":e FILE", ":n :p", "Ctrl+Z", "q Q ZZ Esc"):
            self.assertIsNotNone(screen.find(key), key)
        s.send_text("q")
        screen = s.wait_until(lambda screen: top_line(screen) == 31, what="the file where it was")
        self.assertEqual(screen.text(1)[7:19], "numbered.txt")
        self.assertEqual(screen.text(25)[-6:-1], "UTF-8")
        self.expect_top(s, "j", 32)
        s.send_text("ZZ")
        self.assertEqual(s.wait_exit(), 0)

    def test_v_runs_the_editor_at_the_top_line_and_reads_the_file_again(self):
        editor = os.path.join(self.folder, "editor")
        with open(editor, "w") as f:
            f.write(EDITOR)
        os.chmod(editor, os.stat(editor).st_mode | stat.S_IXUSR)
        s = self.start(env={"EDITOR": editor, "VISUAL": None})
        self.expect_top(s, "20j", 21)
        s.send_text("v")
        s.wait_until(lambda screen: top_line(screen) == 21 and os.path.exists(editor + ".args"),
                     what="the page back after the editor")
        with open(editor + ".args") as f:
            self.assertEqual(f.read().split("\n"), ["+21", "numbered.txt", ""])
        self.assertTrue(os.path.exists(editor + ".modes"), "the editor had the terminal in its usual modes")
        s.send_text("G")
        s.wait_for_text("appended by the editor")
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_missing_editor_is_told_and_the_pager_goes_on(self):
        for editor in ("/nonexistent/editor", "/nonexistent/редактор"):  # its name as written
            with self.subTest(editor=editor):
                s = self.start(env={"VISUAL": editor + " -w"})
                s.send_text("v")
                s.wait_for_text("Cannot run the editor %s: No such file or directory" % editor)
                self.expect_top(s, "j", 2)
                s.send_text("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_v_on_standard_input_runs_nothing(self):
        marker = os.path.join(self.folder, "ran")
        s = self.enterContext(Session(["sh", "-c", "seq 1 1000 | %s" % program("tomeloom-view")], cwd=self.folder,
                                      env={"EDITOR": "touch %s" % marker}))
        s.wait_for_text("22")
        s.send_text("v")
        s.wait_for_text("Cannot edit standard input")
        self.assertFalse(os.path.exists(marker))
        s.send_text("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
