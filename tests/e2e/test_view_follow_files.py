"""tomeloom-view following a file or a pipe (F, +F): lines appended show without
a key, a rotated or cut log is followed from its start, Ctrl+C stops and other
keys are dropped; several files with :n, :p, :x and :e; a FILE named while
standard input is a pipe; and -F writing man's overstrike as bold and
underline."""

import os
import time
import unittest

from tmux_harness import Session, program, work_folder

WAITING = " Waiting for data... (Ctrl+C stops)"


def page(screen, rows=22):
    return [screen.text(row, 2, 79).rstrip() for row in range(2, 2 + rows)]


class Follow(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        self.log = os.path.join(self.folder, "app.log")
        self.write(self.log, "w", ["line %d" % n for n in range(1, 101)])

    def write(self, path, mode, lines):
        with open(path, mode) as f:
            f.write("".join(line + "\n" for line in lines))

    def start(self, *args):
        s = self.enterContext(Session([program("tomeloom-view"), *args], cwd=self.folder))
        s.wait_for_text("line 1")
        return s

    def following(self, s):
        return s.wait_until(lambda sc: sc.text(25).rstrip() == WAITING.rstrip(), what="the following row")

    def test_lines_appended_show_at_the_bottom_without_a_key(self):
        s = self.start("app.log")
        s.send("F")
        screen = self.following(s)
        self.assertEqual(page(screen), ["line %d" % n for n in range(79, 101)])
        for n in (1, 2, 3):
            self.write(self.log, "a", ["appended %d" % n])
            screen = s.wait_for_text("appended %d" % n, timeout=2.0)
            self.assertEqual(page(screen)[-1], "appended %d" % n)
            self.assertEqual(screen.text(25).rstrip(), WAITING.rstrip())
        # Keys typed while following do nothing, q and Esc's neighbours too.
        s.send("q", "g", "k", "Up", "PgUp")
        self.write(self.log, "a", ["after the keys"])
        screen = s.wait_for_text("after the keys")
        self.assertEqual(page(screen)[-2:], ["appended 3", "after the keys"])
        self.assertEqual(screen.text(25).rstrip(), WAITING.rstrip())
        # Ctrl+C stops following and leaves the page; q then ends with 0.
        s.send("C-c")
        screen = s.wait_until(lambda sc: "Waiting" not in sc.text(25), what="the help row back")
        self.assertEqual(page(screen)[-1], "after the keys")
        self.write(self.log, "a", ["not followed"])
        s.send("k")
        screen = s.wait_until(lambda sc: page(sc)[-1] == "appended 3", what="a line up")
        self.assertNotIn("not followed", screen.joined())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_a_rotated_log_is_followed_from_the_start_of_the_new_one(self):
        s = self.start("+F", "app.log")
        self.following(s)
        # Moved away: what is still written to the old file shows.
        os.rename(self.log, self.log + ".1")
        self.write(self.log + ".1", "a", ["last of the old"])
        s.wait_for_text("last of the old")
        self.write(self.log, "w", ["new 1", "new 2"])
        screen = s.wait_until(lambda sc: page(sc)[:3] == ["new 1", "new 2", ""], what="the new log")
        self.write(self.log, "a", ["new 3"])
        screen = s.wait_for_text("new 3")
        self.assertEqual(page(screen)[:4], ["new 1", "new 2", "new 3", ""])
        self.assertEqual(screen.text(25).rstrip(), WAITING.rstrip())
        # Cut short in place, as copytruncate does: from its start again.
        with open(self.log, "w") as f:
            f.write("cut 1\n")
        screen = s.wait_until(lambda sc: page(sc)[:2] == ["cut 1", ""], what="the cut log")
        s.send_escape()
        screen = s.wait_until(lambda sc: "Waiting" not in sc.text(25), what="the help row back")
        self.assertEqual(page(screen)[0], "cut 1")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_follow_from_the_environment(self):
        for env in ({"TOMELOOM_VIEW": "+F"}, {"TOMELOOM_VIEW": None, "LESS": "-R +F"}):
            with self.subTest(env=env):
                s = self.enterContext(Session([program("tomeloom-view"), "app.log"], cwd=self.folder, env=env))
                self.assertEqual(page(self.following(s))[-1], "line 100")
                s.send("C-c")
                s.wait_until(lambda sc: "Waiting" not in sc.text(25), what="the help row back")
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_a_pipe_is_followed_until_its_end(self):
        fifo = os.path.join(self.folder, "fifo")
        os.mkfifo(fifo)
        s = self.enterContext(Session(["sh", "-c", 'exec "$0" --frame < fifo', program("tomeloom-view")],
                                      cwd=self.folder))
        with open(fifo, "w") as writer:
            writer.write("".join("piped %d\n" % n for n in range(1, 31)))
            writer.flush()
            s.wait_for_text("piped 1")
            s.send("F")
            screen = self.following(s)
            self.assertEqual(page(screen)[-1], "piped 30")
            writer.write("piped more\n")
            writer.flush()
            screen = s.wait_for_text("piped more", timeout=2.0)
            self.assertEqual(page(screen)[-1], "piped more")
        # The end of the input ends the following; the page stays.
        screen = s.wait_until(lambda sc: sc.text(25).rstrip() == " End of the input", what="the end")
        self.assertEqual(page(screen)[-1], "piped more")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


class SeveralFiles(unittest.TestCase):
    def setUp(self):
        self.folder = self.enterContext(work_folder(with_catalogue=False))
        for name in ("a", "b", "c", "extra"):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("this is %s\n" % name)

    def title(self, screen):
        return screen.text(1, 8, 45).rstrip()

    def expect(self, s, name, title):
        screen = s.wait_for_text("this is %s" % name)
        self.assertEqual(self.title(screen), title)
        return screen

    def test_next_previous_first_and_examine(self):
        s = self.enterContext(Session([program("tomeloom-view"), "a", "b", "c"], cwd=self.folder))
        self.expect(s, "a", "a (1 of 3)")
        s.send_text(":n")
        self.expect(s, "b", "b (2 of 3)")
        s.send_text(":n")
        self.expect(s, "c", "c (3 of 3)")
        s.send_text(":n")
        screen = s.wait_until(lambda sc: sc.text(25).rstrip() == " No next file", what="the message")
        self.assertEqual(self.title(screen), "c (3 of 3)")
        s.send_text(":p")
        self.expect(s, "b", "b (2 of 3)")
        s.send_text(":x")
        self.expect(s, "a", "a (1 of 3)")
        s.send_text(":p")
        s.wait_until(lambda sc: sc.text(25).rstrip() == " No previous file", what="the message")
        # :e asks for a name on the bottom row, with the usual editing.
        s.send_text(":e")
        s.wait_until(lambda sc: sc.text(25).rstrip() == "Examine:", what="the prompt")
        s.send_text("extar")
        s.send("Left", "BSpace", "End")
        s.send_text("a")
        s.wait_until(lambda sc: sc.text(25).rstrip() == "Examine: extra", what="the name typed")
        s.send("Enter")
        self.expect(s, "extra", "extra (2 of 4)")
        s.send_text(":n")
        self.expect(s, "b", "b (3 of 4)")
        # A name that cannot be opened: a message, and the file stays.
        s.send_text(":e")
        s.send_text("nowhere")
        s.send("Enter")
        screen = s.wait_until(lambda sc: "nowhere" in sc.text(25), what="the message")
        self.assertEqual(screen.text(25).rstrip(), " nowhere: No such file or directory")
        self.assertEqual(self.title(screen), "b (3 of 4)")
        self.assertEqual(screen.text(2, 2, 10), "this is b")
        # Esc at the prompt leaves it; q quits them all.
        s.send_text(":e")
        s.send_escape()
        s.wait_until(lambda sc: "Examine" not in sc.text(25), what="the prompt gone")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])

    def test_marks_belong_to_the_file_they_were_set_in(self):
        for name in ("one", "two"):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("".join("%s %d\n" % (name, n) for n in range(1, 101)))
        s = self.enterContext(Session([program("tomeloom-view"), "one", "two"], cwd=self.folder))
        s.wait_for_text("one 1")
        s.send_text("50g")
        s.wait_until(lambda sc: sc.text(2, 2, 10).rstrip() == "one 50", what="line 50 on top")
        s.send_text("ma")
        s.send_text(":n")
        s.wait_until(lambda sc: sc.text(2, 2, 10).rstrip() == "two 1", what="the second file")
        s.send_text("'a")
        screen = s.wait_until(lambda sc: sc.text(25).rstrip() == " Mark not set", what="the message")
        self.assertEqual(screen.text(2, 2, 10).rstrip(), "two 1")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_file_that_cannot_be_opened_is_passed_over(self):
        s = self.enterContext(Session(["sh", "-c", '"$0" gone a missing b; printf "<%s>" $?', program("tomeloom-view")],
                                      cwd=self.folder))
        self.expect(s, "a", "a (2 of 4)")
        s.send_text(":n")
        screen = self.expect(s, "b", "b (4 of 4)")
        self.assertEqual(screen.text(25).rstrip(), " missing: No such file or directory")
        s.send_text(":x")  # the first that opens
        self.expect(s, "a", "a (2 of 4)")
        s.send_escape()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.terminal_restored(), [])
        lines = s.output_lines()
        self.assertEqual(lines[0], "tomeloom-view: cannot open 'gone': No such file or directory")
        self.assertEqual(lines[-1], "<0>")

    def test_a_file_named_with_standard_input_a_pipe_takes_the_keys_from_the_terminal(self):
        s = self.enterContext(Session(["sh", "-c", 'echo ignored | "$0" a; printf "<%s>" $?', program("tomeloom-view")],
                                      cwd=self.folder))
        screen = self.expect(s, "a", "a")
        self.assertNotIn("ignored", screen.joined())
        s.send("F")
        s.wait_until(lambda sc: "Waiting" in sc.text(25), what="following")
        s.send("C-c")
        s.wait_until(lambda sc: "Waiting" not in sc.text(25), what="the help row back")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.output_lines()[-1], "<0>")


class InlineOverstrike(unittest.TestCase):
    def test_f_writes_man_overstrike_as_bold_and_underline(self):
        with work_folder(with_catalogue=False) as folder:
            with open(os.path.join(folder, "page.txt"), "wb") as f:
                f.write(b"N\bNA\bAM\bME\bE\n     _\bl_\bs - list, x\b\bbad\b\n")
            s = self.enterContext(Session(["sh", "-c", '"$0" -F page.txt; printf "<%s>" $?',
                                           program("tomeloom-view")], cwd=folder))
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(s.output_lines(), ["NAME", "     ls - list, x^H^Hbad^H", "<0>"])
            screen = s.capture()
            self.assertTrue(all(screen.cell(c, 1).bold for c in range(1, 5)))
            self.assertTrue(all(screen.cell(c, 2).underline and not screen.cell(c, 2).bold for c in (6, 7)))
            self.assertFalse(screen.cell(9, 2).underline)
            self.assertFalse(any(screen.cell(c, 2).bold or screen.cell(c, 2).underline for c in range(16, 25)))


if __name__ == "__main__":
    unittest.main()
