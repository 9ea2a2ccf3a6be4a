"""tomeloom-view shows text as programs write it for a terminal: a manual
page's backspace overstrike as bold and underline, git's and ls's SGR colours
as colours, and every other escape sequence dropped, never sent on; a search
finds what is shown, not what the escapes hold."""

import os
import subprocess
import unittest

from tmux_harness import Session, program, work_folder

TOP = 2  # the page's first row, inside the frame
LEFT = 2


def row_of(screen, text):
    found = screen.find(text)
    return found[1] if found else None


class ViewMarkup(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))

    def test_man_shows_bold_and_underline_and_finds_overstruck_text(self):
        s = self.enterContext(Session(["sh", "-c", "man ls"], cwd=self.folder,
                                      env={"MANPAGER": program("tomeloom-view") + " --frame", "MANWIDTH": "70"}))
        screen = s.wait_for_text("list directory contents")
        for row in range(1, screen.height + 1):
            self.assertNotIn("^H", screen.text(row))
            self.assertNotIn("◘", screen.text(row))
        column, row = screen.find("NAME")
        self.assertTrue(all(screen.cell(column + i, row).bold for i in range(4)))
        self.assertFalse(screen.cell(column, row + 1).bold)
        # "ls [OPTION]... [FILE]...": ls bold, OPTION underlined, the brackets plain.
        column, row = screen.find("ls [OPTION]")
        self.assertTrue(screen.cell(column, row).bold)
        self.assertTrue(all(screen.cell(column + 4 + i, row).underline for i in range(6)))
        self.assertFalse(screen.cell(column + 3, row).underline)
        self.assertFalse(screen.cell(column + 3, row).bold)
        s.send("/", *"almost-all", "Enter")
        screen = s.wait_until(lambda sc: "almost-all" in sc.text(TOP), what="the match on top")
        column = screen.text(TOP).find("almost-all") + 1
        self.assertTrue(screen.cell(column, TOP).bold)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_git_log_colours_and_no_match_inside_an_escape(self):
        env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=self.folder, GIT_AUTHOR_NAME="Ann",
                   GIT_AUTHOR_EMAIL="ann@example.org", GIT_COMMITTER_NAME="Ann",
                   GIT_COMMITTER_EMAIL="ann@example.org")
        repo = os.path.join(self.folder, "repo")
        subprocess.run(["git", "init", "-q", repo], env=env, check=True, capture_output=True)
        with open(os.path.join(repo, "notes.txt"), "w") as f:
            f.write("".join("note %d\n" % n for n in range(1, 41)))
        for command in (["git", "add", "notes.txt"], ["git", "commit", "-q", "-m", "Forty notes"]):
            subprocess.run(command, cwd=repo, env=env, check=True, capture_output=True)
        s = self.enterContext(Session(["sh", "-c", "git log -p --color=always"], cwd=repo,
                                      env={"GIT_PAGER": program("tomeloom-view") + " --frame", "HOME": self.folder,
                                           "GIT_CONFIG_NOSYSTEM": "1", "LESS": None}))
        screen = s.wait_for_text("Forty notes")
        for row in range(1, screen.height + 1):
            self.assertNotIn("^[", screen.text(row))
            self.assertNotIn("←[", screen.text(row))
        column, row = screen.find("commit ")
        self.assertEqual(screen.cell(column, row).fg, 3)  # git's yellow
        column, row = screen.find("+note 1")
        self.assertEqual(screen.cell(column, row).fg, 2)  # an added line in green
        self.assertEqual(screen.cell(column + 1, row).fg, 2)
        column, row = screen.find("diff --git")
        self.assertTrue(screen.cell(column, row).bold)
        s.send("/", *"33m", "Enter")
        s.wait_for_text("Not found")
        s.send("/", *"note 30", "Enter")
        screen = s.wait_until(lambda sc: sc.text(TOP).startswith("+note 30", LEFT - 1), what="the match on top")
        self.assertEqual(screen.cell(LEFT, TOP).fg, 2)
        s.send("End")  # the longest shown line fits: End moves nothing
        self.assertTrue(s.settle().text(TOP).startswith("+note 30", LEFT - 1))
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_no_file_or_name_changes_the_terminals_title_or_screen(self):
        text = (b"before\n\x1b]2;HIJACKED\x07\x1b]0;HIJACKED\x1b\\\x1b[2J\x1b[H\x1bPq#0;2\x1b\\\x1b[6n"
                b"\x1b[?1049l\x1bc\x1b[31mred\x1b[m after\n")
        name = "\x1b]2;HIJACKED\x07.txt"
        with open(os.path.join(self.folder, "sequences.txt"), "wb") as f:
            f.write(text)
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(text)
        for command in ([program("tomeloom-view"), "sequences.txt"], [program("tomeloom-view"), name],
                        ["sh", "-c", 'exec "$0" --frame < sequences.txt', program("tomeloom-view")]):
            with self.subTest(command=command[-1]):
                with Session(command, cwd=self.folder, record=True) as s:
                    title = s._display("#{pane_title}")
                    screen = s.wait_for_text("red after")
                    self.assertEqual(screen.text(TOP, LEFT, LEFT + 5), "before")
                    self.assertEqual(screen.text(TOP + 1, LEFT, LEFT + 9), "red after ")
                    self.assertEqual(screen.cell(LEFT, TOP + 1).fg, 1)
                    s.send("q")
                    self.assertEqual(s.wait_exit(), 0)
                    self.assertEqual(s._display("#{pane_title}"), title)
                    self.assertNotIn("HIJACKED", s._display("#{pane_title}"))
                    recorded = s.recorded_output()
                    for sequence in (b"\x1b]2;HIJACKED", b"\x1b]0;HIJACKED", b"\x1bPq", b"\x1bc"):
                        self.assertNotIn(sequence, recorded)


if __name__ == "__main__":
    unittest.main()
